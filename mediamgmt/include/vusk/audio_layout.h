// The layout of an audio channel from its name: "Audio", a two-character
// layout code and the channel digits ("AudioST12"), or the digits before the
// code ("Audio12ST").
#pragma once

#include <cstdint>

// Twelve words: the channel count, the speaker mask, the constant 8, then one
// word per character code from ',' (so the words for the digits "0" to "7"
// are the 5th to the 12th), each holding the bits of the channels that name
// that digit.
struct VUSKAudioLayout {
    uint32_t channelCount;
    uint32_t speakerMask;
    uint32_t fieldCount;
    uint32_t words[9];
};
static_assert(sizeof(VUSKAudioLayout) == 48);

// The word of the record that a channel digit selects (0-based, counting all
// twelve words); -1 for a character that selects none.
int VUSKAudioLayoutWordOf(wchar_t digit);
// The layout number of a name (1 to 18), or 0 when it is not an audio layout name.
long VUSKAudioLayoutCode(const wchar_t* name);
// The record of a name; a name without a known layout gives 0 channels and empty words.
VUSKAudioLayout VUSKAudioLayoutFromName(const wchar_t* name);
// The record's word at a 0-based index (0 to 11).
uint32_t VUSKAudioLayoutWord(const VUSKAudioLayout& layout, int index);

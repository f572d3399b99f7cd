// The audio channel layouts that track and channel names carry as a
// two-character code ("AudioST12" is stereo): each layout's number, its
// channel count and its speaker mask (bits of the extensible wave format:
// 1 front left, 2 front right, 4 front centre, 8 low frequency, 0x10 back
// left, 0x20 back right, 0x40/0x80 front left/right of centre, 0x100 back
// centre, 0x200 side left, 0x400 side right).
#pragma once

namespace kestral {

struct AudioLayoutRow {
    wchar_t code[3];
    long number;
    long channels;
    long mask;
};

inline constexpr AudioLayoutRow kAudioLayouts[] = {
    {L"MN", 1, 1, 0},    {L"ST", 2, 2, 0x3},   {L"QD", 3, 4, 0x33},   {L"LC", 4, 4, 0x107}, {L"4S", 5, 4, 0},
    {L"51", 6, 6, 0x3F}, {L"61", 7, 7, 0x70F}, {L"71", 8, 8, 0xFF},   {L"8S", 9, 8, 0},     {L"2S", 10, 2, 0},
    {L"SC", 11, 3, 0x7}, {L"31", 12, 4, 0xF},  {L"41", 13, 5, 0x107}, {L"50", 14, 5, 0x37}, {L"3S", 15, 3, 0},
    {L"5S", 16, 5, 0},   {L"6S", 17, 6, 0},    {L"7S", 18, 7, 0},
};

// Row i is layout number i + 1, so a number indexes the table.
inline constexpr bool LayoutsInNumberOrder()
{
    long number = 1;
    for (const AudioLayoutRow& row : kAudioLayouts)
        if (row.number != number++)
            return false;
    return true;
}
static_assert(LayoutsInNumberOrder());

// The row of a two-character code, or null for an unknown one.
inline const AudioLayoutRow* FindAudioLayout(wchar_t first, wchar_t second)
{
    for (const AudioLayoutRow& row : kAudioLayouts)
        if (row.code[0] == first && row.code[1] == second)
            return &row;
    return nullptr;
}

// The layout number of a channel count and speaker mask: the row that has both,
// else, for a speaker mask that no row of that width has, the layout that usually
// stands for the width; 0 outside 1 to 8 channels.
inline long TrackFormatOfLayout(long channels, long mask)
{
    if (channels < 1 || channels > 8)
        return 0;
    for (const AudioLayoutRow& row : kAudioLayouts)
        if (row.channels == channels && row.mask == mask)
            return row.number;
    constexpr long kUsualLayout[9] = {0, 1, 2, 11, 4, 13, 6, 7, 8};
    return kUsualLayout[channels];
}

} // namespace kestral

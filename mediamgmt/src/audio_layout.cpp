#include <vusk/audio_layout.h>

#include <kestral/audio_layouts.h>

#include <cwchar>

namespace {

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// Four-one is front left, right and centre, low frequency and back centre:
// five speakers for five channels.
constexpr long kFourOneNumber = 13;
constexpr uint32_t kFourOneMask = 0x10F;

} // namespace

int VUSKAudioLayoutWordOf(wchar_t digit)
{
    if (digit >= L'0' && digit <= L'7')
        return static_cast<int>(digit) - 44;
    // The twelve words end at "7": the eighth channel of an eight-channel
    // name has no word past them and is kept in the eighth word.
    if (digit == L'8')
        return 7;
    return -1;
}

long VUSKAudioLayoutCode(const wchar_t* name)
{
    if (!name || std::wcsncmp(name, L"Audio", 5) != 0)
        return 0;
    const std::size_t length = std::wcslen(name);
    if (length < 7)
        return 0;
    const bool digitsAfter = (length > 7 && IsDigit(name[7])) || (length > 8 && IsDigit(name[8]));
    const wchar_t* code = name + (digitsAfter ? 5 : 7);
    if (!digitsAfter && length < 9)
        return 0;
    const kestral::AudioLayoutRow* row = kestral::FindAudioLayout(code[0], code[1]);
    return row ? row->number : 0;
}

VUSKAudioLayout VUSKAudioLayoutFromName(const wchar_t* name)
{
    VUSKAudioLayout layout{};
    layout.fieldCount = 8;
    const long number = VUSKAudioLayoutCode(name);
    if (number == 0)
        return layout;
    for (const kestral::AudioLayoutRow& row : kestral::kAudioLayouts)
        if (row.number == number) {
            layout.channelCount = static_cast<uint32_t>(row.channels);
            layout.speakerMask = number == kFourOneNumber ? kFourOneMask : static_cast<uint32_t>(row.mask);
        }
    const std::size_t length = std::wcslen(name);
    for (uint32_t i = 0; i < layout.channelCount && 7 + i < length; ++i) {
        const int word = VUSKAudioLayoutWordOf(name[7 + i]);
        if (word >= 3)
            layout.words[word - 3] |= 1u << i;
    }
    return layout;
}

uint32_t VUSKAudioLayoutWord(const VUSKAudioLayout& layout, int index)
{
    switch (index) {
    case 0: return layout.channelCount;
    case 1: return layout.speakerMask;
    case 2: return layout.fieldCount;
    default: return index >= 3 && index < 12 ? layout.words[index - 3] : 0;
    }
}

#include <sonvar/channel_config.h>

#include <cwchar>

namespace {

struct TrackFormatRow {
    const wchar_t* code;
    std::uint32_t channels;
    std::uint32_t mask;
};

// Indexed by track format code - 1.
constexpr TrackFormatRow kTrackFormats[18] = {
    {L"MN", 1, 0},     {L"ST", 2, 0x3},   {L"QD", 4, 0x33},  {L"LC", 4, 0x107}, {L"4S", 4, 0},  {L"51", 6, 0x3F},
    {L"61", 7, 0x70F}, {L"71", 8, 0xFF},  {L"8S", 8, 0},     {L"2S", 2, 0},     {L"SC", 3, 0x7}, {L"31", 4, 0xF},
    {L"41", 5, 0x107}, {L"50", 5, 0x37}, {L"3S", 3, 0},     {L"5S", 5, 0},     {L"6S", 6, 0},   {L"7S", 7, 0},
};

// The order in which names are matched: discrete forms before the speaker
// forms of the same width, as the names were first written.
constexpr int kMatchOrder[18] = {1, 10, 2, 5, 3, 4, 6, 7, 8, 9, 11, 15, 12, 13, 14, 16, 17, 18};

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

} // namespace

CAudioChannelConfig& CAudioChannelConfig::SetTrackFormat(int trackFormat)
{
    if (trackFormat < 1 || trackFormat > 18) {
        m_channels = 0;
        m_mask = 0;
    } else {
        m_channels = kTrackFormats[trackFormat - 1].channels;
        m_mask = kTrackFormats[trackFormat - 1].mask;
    }
    return *this;
}

int CAudioChannelConfig::GetTrackFormat(const Layout& layout)
{
    const std::int32_t mask = layout.mask;
    switch (layout.channels) {
    case 1:
        return 1;
    case 2:
        return mask == 0 ? 10 : 2;
    case 3:
        return mask == 0 ? 15 : 11;
    case 4:
        return mask == 0 ? 5 : mask == 0x33 ? 3 : mask == 0x0F ? 12 : 4;
    case 5:
        return mask == 0 ? 16 : mask == 0x37 ? 14 : 13;
    case 6:
        return mask == 0 ? 17 : 6;
    case 7:
        return mask == 0 ? 18 : 7;
    case 8:
        return mask == 0 ? 9 : 8;
    default:
        return 0;
    }
}

int AudioTrackFormatFromCode(const wchar_t* text)
{
    if (!text || !text[0] || !text[1])
        return 0;
    for (int code : kMatchOrder) {
        const wchar_t* letters = kTrackFormats[code - 1].code;
        if (text[0] == letters[0] && text[1] == letters[1])
            return code;
    }
    return 0;
}

int AudioTrackFormatFromName(const wchar_t* name)
{
    if (!name || std::wcsncmp(name, L"Audio", 5) != 0)
        return 0;
    // Indexes 5 to 8 are read below; eight characters (index 8 then being
    // the terminator) are the least that can hold a code and its digit.
    if (std::wcslen(name) < 8)
        return 0;
    const wchar_t* letters = IsDigit(name[7]) || IsDigit(name[8]) ? name + 5 : name + 7;
    return AudioTrackFormatFromCode(letters);
}

int AudioSampleRateFromCode(int code)
{
    static constexpr int kRates[12] = {96000, 48000, 44100, 32000, 29400, 24000,
                                       22050, 16000, 14700, 12000, 11025, 8000};
    return code >= 0 && code < 12 ? kRates[code] : 0;
}

int AudioFrameRateFamily(int timeFormat)
{
    switch (timeFormat) {
    case 7:
    case 15:
        return 7;
    case 8:
    case 16:
        return 8;
    case 9:
    case 10:
    case 17:
    case 18:
        return 10;
    case 13:
    case 14:
    case 32:
    case 33:
        return 14;
    case 19:
    case 20:
        return 19;
    case 21:
    case 22:
        return 22;
    case 23:
    case 24:
        return 24;
    case 25:
    case 26:
    case 27:
    case 28:
        return 26;
    case 29:
    case 30:
        return 30;
    default:
        return 12;
    }
}

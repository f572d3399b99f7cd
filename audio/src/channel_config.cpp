#include <sonvar/channel_config.h>

#include <kestral/audio_layouts.h>

#include <cwchar>

namespace {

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
        const kestral::AudioLayoutRow& row = kestral::kAudioLayouts[trackFormat - 1];
        m_channels = static_cast<std::uint32_t>(row.channels);
        m_mask = static_cast<std::uint32_t>(row.mask);
    }
    return *this;
}

int CAudioChannelConfig::GetTrackFormat(const Layout& layout)
{
    return static_cast<int>(kestral::TrackFormatOfLayout(layout.channels, layout.mask));
}

int AudioTrackFormatFromCode(const wchar_t* text)
{
    if (!text || !text[0] || !text[1])
        return 0;
    for (int code : kMatchOrder) {
        const wchar_t* letters = kestral::kAudioLayouts[code - 1].code;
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

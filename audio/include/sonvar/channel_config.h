// The channel layout of every audio object and its track format code (1 to
// 18), shared by the audio module and the writers of audio files, with the
// small tables of two-letter codes, sample-rate codes and frame-rate families.
#pragma once

#include <cstdint>

class CAudioChannelConfig {
public:
    // Channel count and speaker mask of a layout.
    struct Layout {
        std::int32_t channels;
        std::int32_t mask;
    };

    CAudioChannelConfig() = default;
    CAudioChannelConfig(std::uint32_t channels, std::uint32_t mask) : m_channels(channels), m_mask(mask) {}
    // The layout of a track format code; {0, 0} outside 1 to 18.
    explicit CAudioChannelConfig(int trackFormat) { SetTrackFormat(trackFormat); }

    bool operator==(const CAudioChannelConfig&) const = default;

    // Any code outside 1 to 18 gives {0, 0}.
    CAudioChannelConfig& SetTrackFormat(int trackFormat);
    // Decided by the channel count, then the mask; 0 for no known layout.
    int GetTrackFormat() const { return GetTrackFormat({static_cast<std::int32_t>(m_channels), static_cast<std::int32_t>(m_mask)}); }
    bool IsTrackFormat(int trackFormat) const { return *this == CAudioChannelConfig(trackFormat); }

    // 0 for a channel count outside 1 to 8.
    static int GetTrackFormat(const Layout& layout);

    std::uint32_t m_channels = 0;
    std::uint32_t m_mask = 0; // speaker bits as wave-format-extensible numbers them; 0 for discrete streams
};

// The code of the two-letter text ("MN", "ST", ...) at the start of a wide
// string, case-sensitive; 0 for none or a null string.
int AudioTrackFormatFromCode(const wchar_t* text);
// The code named by a track name that begins with "Audio": the two letters
// after "Audio" when a digit follows them, else the two after "Audio: ".
// 0 for other names and for names shorter than eight characters.
int AudioTrackFormatFromName(const wchar_t* name);
// Hz of a sample-rate code 0 to 11 (96000 down to 8000); 0 for any other.
int AudioSampleRateFromCode(int code);
// One representative time format per frame rate, so that drop-frame and
// non-drop-frame variants compare equal; 12 (explicit rate) for the rest.
int AudioFrameRateFamily(int timeFormat);

// What a parser reports of one source media file or image sequence: its clip name,
// picture, frame rate as a ratio, start positions (timecode with tape name, film
// edge code, frame number), audio layout and, for RED clips, stream, eye and start
// time. Grouping compares records to chain the files of one clip.
#pragma once

#include <quaymark/source_kind.h>

#include <kestral/time_value.h>
#include <tessel/edgecode.h>

#include <cstdint>
#include <string>

namespace Quaymark {

class CSourceFileInfo {
public:
    struct TimecodeInfo {
        static constexpr std::uint8_t kHasTapeName = 1;
        static constexpr std::uint8_t kDropFrame = 2;

        std::int32_t m_nHours = 0;
        std::int32_t m_nMinutes = 0;
        std::int32_t m_nSeconds = 0;
        std::int32_t m_nFrames = 0;
        std::wstring m_wsTapeName;
        std::uint8_t m_Flags = 0;
    };

    CSourceFileInfo();
    CSourceFileInfo(const CSourceFileInfo& other) = default;
    CSourceFileInfo& operator=(const CSourceFileInfo& other) = default;
    ~CSourceFileInfo() = default;

    // The clip name (the sequence prefix without a trailing "_", else the file name
    // without extension) and, for an image sequence, its start frame. A file that is
    // a clip of its own (`wholeBaseName`) is named by its whole base name.
    void SetNameFromPath(const wchar_t* path, bool wholeBaseName = false);
    void SetFrameRate(double framesPerSecond);
    void SetPixelAspectRatio(double ratio);
    double GetPixelAspectRatio() const { return m_dPixelAspect; }
    // 4:3 and 16:9 exactly, else hundredths; 0/100 for a picture without height.
    void GetAspectRatio(int& numerator, int& denominator) const;
    void SetStartTimecode(int hours, int minutes, int seconds, int frames, bool dropFrame);
    void GetStartTimecode(int& hours, int& minutes, int& seconds, int& frames, bool& dropFrame) const;
    void GetStartTimecodeTime(CKQTime& time) const;
    void SetTapeName(const wchar_t* name);
    bool GetEdgeCodeHeader(std::wstring& header) const;
    bool MatchesEdgeCodeHeader(const std::wstring& header) const;
    std::wstring GetStartDescription() const;
    void SetAudioChannelCount(int count) { m_nAudioChannels = count; }
    int GetAudioChannelCount() const { return m_nAudioChannels; }
    // Keeps a copy of the format, whose block belongs to the read that filled it.
    void SetAudioStreamFormat(int size, const void* format);
    // The record's size field and its kept copy of the format (all zero without sound).
    int GetAudioStreamFormatSize() const { return m_nAudioFormatSize; }
    const std::uint8_t* GetAudioStreamFormat() const { return m_AudioFormat; }
    void SetAudioChannelMap(int w0, int w1, int w2, int w3, int w4, int w5, int w6, int w7, int w8, int w9, int w10,
                            int w11);
    void GetAudioChannelMap(std::int32_t* out) const;
    void SetHasMetadata(bool has) { m_bHasMetadata = has; }
    void SetStartTime(const tagKQTIME& time) { m_StartTime = time; }
    tagKQTIME GetStartTime() const { return m_StartTime; }
    void SetEyeLetter(wchar_t eye) { m_chEye = eye; }

    bool IsSameSource(const CSourceFileInfo& other) const;
    bool IsStartBefore(const CSourceFileInfo& other) const;
    bool IsSameStart(const CSourceFileInfo& other) const;
    bool IsStartAfter(const CSourceFileInfo& other) const;
    bool IsStartBeforeOfKind(const CSourceFileInfo& other, int kind) const;
    bool IsNextStartOfKind(const CSourceFileInfo& other, int kind) const;
    void OffsetStart(int frames);

    bool operator==(const CSourceFileInfo& other) const;

    std::wstring m_wsName;
    TimecodeInfo m_Timecode;
    tagEDGECODE m_EdgeCode;
    std::uint32_t m_nStartFrame = 0;
    double m_dPixelAspect = 1.0;
    std::uint32_t m_nStartKinds = 0;
    std::int32_t m_nRateNumerator = -1;
    std::int32_t m_nRateDenominator = 1;
    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
    std::int32_t m_nFrameCount = 0;
    std::int32_t m_nBitsPerComponent = 0;
    std::int32_t m_nAudioChannels = 0;
    std::int32_t m_nFieldOrder = 2;
    std::int32_t m_nAudioFormatSize = 0;
    // A WAVEFORMATEX as the parser wrote it (18 bytes).
    std::uint8_t m_AudioFormat[18] = {};
    std::int32_t m_AudioChannelMap[12] = {};
    bool m_bHasMetadata = false;
    tagKQTIME m_StartTime;
    std::wstring m_wsStreamId;
    wchar_t m_chEye = L'm';
    // The parser that read this record answered neither the file-settings face nor
    // the RED face, so a clip of the file takes no parser values and need not open
    // the file again to learn it. Never stored: a record from elsewhere opens it.
    bool m_bReaderHasNoClipSettings = false;
    // The tape name came from a header text that held characters a batch or
    // project file cannot hold, and was kept without them. Never stored.
    bool m_bTapeNameCleaned = false;
    // The header's timecode was flagged drop frame at a rate that has none and
    // was kept as non-drop; these words say so. Never stored.
    std::wstring m_wsDropFrameSetAside;
    // The reader's words for a file whose header gives more than it holds (a
    // sound file cut short), read for what it holds; empty when it is whole.
    // Never stored.
    std::wstring m_wsReadInPart;
    // The words naming the sound tracks of the file that its clips leave out, and
    // why; empty when they take every one. Never stored.
    std::wstring m_wsSoundLeftOut;
    // The frame rate a sound file names for the timecode its time reference
    // counts in samples (an iXML chunk's), as a fraction in its lowest terms;
    // 0/0 where it names none of an output preset's rates. Never stored.
    std::int32_t m_nTimecodeRateNumerator = 0;
    std::int32_t m_nTimecodeRateDenominator = 0;
    // Where it names none, the words saying at which rate its start is counted. Never stored.
    std::wstring m_wsTimecodeRateCounted;

private:
    // The common start kinds of both records, when they are one source; else 0.
    std::uint32_t CommonKindsOfSameSource(const CSourceFileInfo& other) const;
};

} // namespace Quaymark

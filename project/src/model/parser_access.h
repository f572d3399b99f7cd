// How the project library reaches a media file's parser: the optional faces of a
// parser, the open of a file for reading, its one image stream, and the 32-bit
// fields of the R3D records that are exchanged as raw bytes.
#pragma once

#include <corbel/parser_interfaces.h>

#include <platform/com.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Quaymark {

// The mode in which the library opens every scanned source.
constexpr ULONG kScannedFileReadMode = 0x30000001;

// The record sizes the R3D parser face copies in and out.
constexpr std::size_t kRedDecodeSettingsSize = 296;
constexpr std::size_t kRedColorScienceSize = 40;

template <typename T> platform::ComPtr<T> QueryFace(IUnknown* object, REFIID iid)
{
    platform::ComPtr<T> face;
    if (object && FAILED(object->QueryInterface(iid, face.put_void())))
        face.reset();
    return face;
}

// The parser of the editing system's MXF media, and the movie parser that reads
// whatever FFmpeg's demuxers read (MPEG family).
extern const GUID kMXFParserClass;
extern const GUID kMovieParserClass;

// A new parser of the file's class, opened with the mode; the class is given back
// as well. An MXF file that the MXF parser cannot read for reading (one of a
// camera or another program rather than the editing system's own media) is
// opened by the movie parser. E_FAIL for a missing file (unless the file need not
// exist, as for a write), else the first failing call's own code.
HRESULT OpenParserForFile(const wchar_t* path, ULONG mode, platform::ComPtr<IKQMediaFileParser>& parser,
                          GUID* parserClass = nullptr, bool fileMustExist = true);

// The class of the parser that reads the file for OpenParserForFile: its
// extension's, or the movie parser's for an MXF file only that one reads
// (remembered per file, so that frame reads do not open the file again).
HRESULT FindReadingParserClass(const wchar_t* path, GUID* clsid);

// Says on the debug output which frame of which file could not be read, at
// which step ("opened", "decoded") and with which code, or that the file is gone,
// or, given the stream the frame was asked of, that the frame lies past its end.
void ReportFrameReadFailure(const std::wstring& path, int frame, const char* step, HRESULT hr,
                            IKQImageStreamParser* stream = nullptr);
// The words ReportFrameReadFailure gives for the failure; `readersOwn` is told
// whether they are the reader's of what the file holds (not a file gone, a
// frame past the end or the storage's failure).
std::string FrameReadFailureWords(const std::wstring& path, int frame, const char* step, HRESULT hr,
                                  IKQImageStreamParser* stream, bool* readersOwn);
// Says the failure as ReportFrameReadFailure does, in words already made.
void ReportFrameReadFailureWords(const std::wstring& path, int frame, const std::string& why, HRESULT hr);

// The parser's first image stream, the one a clip reads; E_FAIL when the file has none.
HRESULT GetSingleImageStream(IKQMediaFileParser* parser, platform::ComPtr<IKQImageStreamParser>& stream);

// A raw record of the R3D parser face with its 32-bit fields read and written
// little-endian at their byte offsets.
template <std::size_t Size> class RedRecord {
public:
    std::uint8_t* data() { return m_bytes.data(); }
    std::int32_t GetInt(std::size_t offset) const
    {
        static_assert(Size >= 4);
        if (offset > Size - 4)
            return 0;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_bytes[offset]) |
                                         static_cast<std::uint32_t>(m_bytes[offset + 1]) << 8 |
                                         static_cast<std::uint32_t>(m_bytes[offset + 2]) << 16 |
                                         static_cast<std::uint32_t>(m_bytes[offset + 3]) << 24);
    }
    void SetInt(std::size_t offset, std::int32_t value)
    {
        if (offset > Size - 4)
            return;
        const auto bits = static_cast<std::uint32_t>(value);
        // Through a pointer to the field: GCC 12 at -O2, with both records' sizes in one
        // unity batch, took the indexed writes of one for the other's and warned.
        std::uint8_t* const at = m_bytes.data() + offset;
        for (std::size_t i = 0; i < 4; ++i)
            at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }

private:
    // The parser copies the record as its own structure of 32-bit fields.
    alignas(std::uint32_t) std::array<std::uint8_t, Size> m_bytes{};
};

using RedDecodeSettingsRecord = RedRecord<kRedDecodeSettingsSize>;
using RedColorScienceRecord = RedRecord<kRedColorScienceSize>;

// Byte offsets of the decode-settings fields the clip properties carry.
constexpr std::size_t kRedWrittenFlagOffset = 12;
constexpr std::size_t kRedResolutionOffset = 20;
constexpr std::size_t kRedIsoOffset = 68;
constexpr std::size_t kRedDebayerOffset = 120;
constexpr std::size_t kRedOlpfOffset = 124;
constexpr std::size_t kRedChromaOffset = 128;
constexpr std::size_t kRedMinimumColorVersionOffset = 36;

// Right after a file is opened with its parser: an R3D parser's decode
// settings go back to the kit's defaults with the clip's own look on them,
// their timecode source becomes the absolute timecode, and the record is
// written back. Other parsers are left untouched; nothing is reported.
void RefreshR3DDecodeSettings(IKQMediaFileParser*& parser);

// The sound a clip takes from its file: every sound stream at the first one's
// rate, in stream order, their channels one after another, as cameras write one
// mono track per channel: eight channels at most, the first stream's first
// eight when it has more, its further ones (`channelsPastEight`) left out.
// `format` is the first stream's, with all the gathered channels; `length` is
// the first stream's, in sample frames, when `lengthResult` (what its stream
// answered) succeeded. The streams left out are in `leftOut`, by their number
// from 1, each with why. `channels` are those the clip takes of each stream,
// whose reads give those alone. `leads` are the sample frames by which each
// stream starts after its file's first picture by their time stamps (negative:
// before it), 0 where the file places none; `numbers` are their sound track
// numbers in the file, from 1. `readInPart` holds the readers'
// words for streams whose files hold less than their headers give, whose
// lengths count what is there.
struct ClipSound {
    std::vector<platform::ComPtr<IKQAudioStreamParser>> streams;
    std::vector<WORD> channels;    // of each stream
    std::vector<LONGLONG> lengths; // of each stream
    std::vector<LONGLONG> leads;   // of each stream
    std::vector<ULONG> numbers;    // of each stream
    WAVEFORMATEX format{};
    LONGLONG length = 0;
    HRESULT lengthResult = S_OK;
    DWORD channelsPastEight = 0;
    enum class LeftOut { kPastEightChannels, kOtherRate };
    std::vector<std::pair<ULONG, LeftOut>> leftOut;
    std::wstring readInPart;
    // The streams whose format no decoder reads, each with its reader's words for why.
    std::vector<std::pair<ULONG, std::wstring>> notDecoded;
};

// E_FAIL when the file has no sound, else the first failing call's code; S_OK
// with no stream taken when no decoder reads any of its sound's formats.
HRESULT GatherClipSound(IKQMediaFileParser* parser, ClipSound& sound);

// The words that name the sound streams a clip leaves out and why ("sound tracks
// 9, 10 and 11 are left out, as a clip's sound holds eight channels at most"), or
// nothing when it takes them all; with `channels`, the words of
// LeftOutChannelWords come first.
std::wstring LeftOutSoundWords(const ClipSound& sound, bool channels = true);
// The words that name the first stream's channels past eight ("channels 9 and 10
// of sound track 1 are left out, as a clip's sound holds eight channels at
// most"), or nothing when it has eight at most.
std::wstring LeftOutChannelWords(const ClipSound& sound);

// Releases an opened file's image stream, then its parser, leaving both null.
void ReleaseStreamAndParser(IKQImageStreamParser*& stream, IKQMediaFileParser*& parser);

// Loads the clip's ".rmd" side file, else its ".rsx" one; true when one loaded.
bool LoadRedSideFile(IKQParserFileSettings* settings, const std::wstring& clipPath);

} // namespace Quaymark

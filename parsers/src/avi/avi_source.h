// One opened media file and the decoder of one of its streams, through
// FFmpeg's libavformat and libavcodec.
#pragma once

#include "avi/avi_chunks.h"

#include <platform/guid.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace harlen {

// Times of the AVI source are counted in units of 100 ns.
inline constexpr std::int64_t kUnitsPerSecond = 10000000;

class AviSource {
public:
    enum class Kind { Video, Audio };

    AviSource() = default;
    ~AviSource();
    AviSource(const AviSource&) = delete;
    AviSource& operator=(const AviSource&) = delete;

    // Opens the file; false when FFmpeg cannot read it, with why in Refusal.
    bool Open(const std::string& path);
    // The words for why the last Open failed; empty when it did not say.
    const std::wstring& Refusal() const { return m_refusal; }
    // Opens the decoder of the file's best stream of that kind; false when there is none.
    bool OpenStream(Kind kind);
    bool HasStream(Kind kind) const;
    // Duration of the file in 100-nanosecond units.
    std::int64_t Duration() const;

    // Video: the coded raster, the rate as a fraction and the pixel layout.
    int Width() const;
    int Height() const;
    bool Rate(int* numerator, int* denominator) const;
    double PixelAspect() const;
    // The field shown first: 0 the top one, 1 the bottom one, 2 none (progressive).
    // Decodes the first picture where the stream's headers name no order.
    int FieldOrder();
    // Words where the stream's codec codes each picture on its own and its
    // first chunk decodes to no picture at the raster its header gives, but to
    // one of another raster (the chunk's own) where none is given; empty
    // otherwise. Leaves the stream at its start.
    std::wstring RasterPastOneChunk();
    // Words where the seconds the stream's rate gives its pictures are not those
    // of the PCM sound whose chunks the file lays between them (half as long or
    // less, or half as long again or more); empty where they agree, or the
    // file's sound does not run beside its pictures to tell.
    std::wstring RateAgainstSound() const;
    // Whether a picture decodes from the stream's chunks at all, read from its
    // start up to its first picture (a damaged first chunk of a coding whose
    // pictures refer to it leaves none up to the next key frame); true where
    // the stream cannot be sought to tell. Leaves the stream to be sought again.
    bool DecodesAPicture();
    std::int64_t FrameCount() const;
    // Whether the stream's frames are stored as raw pixels, and the bytes one such
    // frame takes (UINT64_MAX when its layout has no size).
    bool IsRawVideo() const;
    std::uint64_t RawFrameBytes() const;
    // The size of the file, 0 when it is not known.
    std::uint64_t FileBytes() const;
    // The pixel format the stream is delivered in, and whether it carries alpha.
    GUID DeliveredFormat(bool* alpha) const;
    // Decodes frame `index` into rows of the delivered format.
    bool ReadFrame(std::int64_t index, std::uint8_t* pixels, int rowBytes);

    // Audio.
    int Channels() const;
    int SampleRate() const;
    // The WAVE format tag of the stream's coding.
    std::uint16_t FormatTag() const;
    // Decodes `count` sample frames from `first` as 32-bit floats into `channelCount`
    // arrays, one a channel; returns the frames decoded (fewer at the end of the stream).
    std::int64_t ReadSamples(std::int64_t first, std::int64_t count, float* const* channels, int channelCount);
    // The sample frames of a PCM sound track that its chunks hold (a chunk the
    // file's end cuts to its last whole sample frame); -1 for another coding,
    // or where the file's chunks cannot be walked.
    std::int64_t HeldSampleFrames() const;
    // The sample frames of a sound track of another coding whose header counts
    // more than its chunks' bytes could hold (a file written to a pipe, whose
    // header was never put right), or less than the file lasts (a sound that
    // ends before its pictures): the span of its packets as the demuxer times
    // them, each chunk read; where the header's count stands, the file's span
    // to the nearest sample frame; -1 where the packets are not timed.
    std::int64_t CodedSampleFrames() const;

private:
    // Whether every picture stream's raster, as the header claims it, fits the frame rule.
    bool claimsFit();
    bool seekTo(std::int64_t timestamp);
    // The frames of a cut file, whose picture track's chunks end before those its
    // header counts: those it holds whole, read packet by packet up to the first
    // the file holds in part; -1 for a file that holds them all.
    std::int64_t wholeFramesOfCut() const;
    // Whether the demuxer's index of the stream lists its chunks (every frame
    // its header counts, for a picture track) and its last one lies whole in the file.
    bool indexHoldsEveryChunk(const AVStream* stream) const;
    // The frame whose picture frame `index` shows: the last one before it whose
    // chunk holds bytes, where its own chunk and those between are empty (as a
    // writer leaves a frame it doubles to keep its rate); `index` itself otherwise.
    std::int64_t shownFor(std::int64_t index) const;
    // Decodes the next frame of the stream into m_frame; false at the end or on an error.
    // A stream whose pictures the decoder puts back in their order numbers each
    // in m_picture, pictures of the frames before the one sought left out.
    bool decodeNext();
    // Holds the stream's packet just read to its chunk's bytes as the walk
    // found them, where a damaged size gave the demuxer more.
    void holdToWalkedChunk();
    // Seeks a stream whose pictures are put back in their order to the key
    // frame before that at or before `index`, so that the pictures shown before
    // that key frame decode as well; numbering then starts at that key frame.
    bool seekCounted(std::int64_t index);
    // The frame of the chunk a stamp of the stream's time base gives.
    std::int64_t frameOfStamp(std::int64_t stamp) const;
    // Reads PCM sound from the stream's chunks as the walk found them, each
    // chunk's samples at the place the samples before it give them, whatever
    // packets the demuxer makes of them; -1 where the sound is not so read.
    std::int64_t readHeldPcm(std::int64_t first, std::int64_t count, float* const* channels, int channelCount);
    // The file's chunks as its movi lists hold them, walked once; null where they cannot be walked.
    const AviChunks* chunks() const;
    // Says once where the stream's header claims more than its chunks hold.
    void sayClaimPastChunks(std::int64_t claimed, std::int64_t held, const char* unit) const;
    // Says once for each of the stream's chunks whose size is damaged how it is read.
    void sayDamagedChunks(const char* unit) const;

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scale = nullptr;
    int m_stream = -1;
    std::int64_t m_maxPixels = 0; // the most pixels a decoded frame may have
    std::wstring m_refusal;
    std::string m_path;
    int m_channels = 0;           // the sound's channels and rate as its stream was opened
    int m_rate = 0;
    std::int64_t m_nextFrame = -1; // the frame index that decoding continues with, -1 unknown
    bool m_draining = false;
    bool m_keep = false; // m_frame holds a decoded frame the next read takes up first
    // An AVI times its chunks in their decoding order alone: pictures the
    // decoder puts back in their order are numbered by their place in its
    // output, each packet stamped with its chunk's place to find the key frame.
    bool m_counted = false;
    std::int64_t m_picture = -1;   // the frame m_frame shows, where numbered
    std::int64_t m_outNext = -1;   // the frame of the decoder's next picture, -1 until the key frame's comes
    std::int64_t m_keyFrame = 0;   // the frame of the chunk of the key frame sought
    std::int64_t m_leading = 0;    // the pictures after it in the file that come out before it
    std::int64_t m_soundNext = -1; // the sample frame the sound's decoding continues with, -1 unknown
    // A coded sound packet its decoder refused since the last frame it gave, so
    // that the next frame starts where its stamp puts it, the span before it silent.
    bool m_soundRefused = false;
    bool m_soundSpanSaid = false;
    bool m_saidLater = false;
    bool m_saidRepeat = false;
    mutable AviChunks m_chunks;
    mutable int m_walked = 0; // 0 not yet, 1 walked, -1 failed
    // The sound stream's chunks, and those of a stream number the file has no
    // stream of (an id damaged in place) as silence in their places, where it
    // has one sound stream; built once.
    const AviChunks::Stream* soundChunks() const;
    mutable AviChunks::Stream m_sound;
    mutable int m_soundBuilt = 0; // 0 not yet, 1 built, -1 none
    int m_chunkFd = -1;           // the file, opened for reading the sound's chunks
    std::vector<std::uint8_t> m_chunkBytes;
};

} // namespace harlen

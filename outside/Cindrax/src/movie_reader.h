// A movie opened for reading: its video and audio tracks through libavformat
// and libavcodec, frames by number and samples by position.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVPixFmtDescriptor;

namespace cindrax {

struct MxfFrames;
struct MxfSoundDescriptor;
struct MxfSoundLayout;

struct VideoInfo {
    double rate = -1;
    double aspect = 1;
    int width = 0;
    int height = 0;
    int fieldOrder = 3;
    int alpha = 0;
    int frames = 0;
    int bitsPerComponent = 8;
};

struct AudioInfo {
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits = 0;
    std::uint32_t channelMask = 0;
    std::uint64_t samples = 0;
    // False for a sound format FFmpeg has no decoder for, which `tag` names
    // (its four-character code as the file gives it, 0 when it gives none).
    bool decodable = true;
    std::uint32_t tag = 0;
    // The sample frames by which the track's first sample follows the first
    // picture by both tracks' time stamps; negative when it comes before it,
    // the sample under the picture's time then being the first one it shows.
    std::int64_t lead = 0;
};

struct Timecode {
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    double rate = -1;
    bool dropFrame = false;
};

// Pixels of a decoded frame as the host takes them.
constexpr std::uint32_t kPixelARGB32 = 32;
constexpr std::uint32_t kPixelB64a = 0x62363461; // 'b64a'

class MovieReader;
struct SoundPacket;

// Memory that a movie's intra-only decoders on frame threads decode frames into
// as line planes, a slot a frame, so that a frame can be handed out where it was
// decoded. Both calls come from any of the decoders' threads.
class FrameRoom {
public:
    struct Slot {
        std::uint8_t* at = nullptr;
        std::size_t bytes = 0;
        std::uint32_t planes = 0; // the matrix of line planes a frame there is to be in
    };
    // A free slot for a frame `reader` is decoding; none (a null `at`) when it
    // has none to spare or does not decode for that reader now.
    virtual Slot Take(const MovieReader& reader) = 0;
    // The decoder has let go of the slot at `at`.
    virtual void Give(std::uint8_t* at) = 0;

protected:
    ~FrameRoom() = default;
};

// Opens a movie file for demuxing as a plain file, whatever its name looks like;
// a program stream's packet headers are held to the bytes they head as it is read.
bool OpenMovieFile(AVFormatContext** format, const std::string& path, int* result = nullptr);
// Closes a movie OpenMovieFile opened, with the reader of its bytes.
void CloseMovieFile(AVFormatContext** format);

class MovieReader {
public:
    ~MovieReader();
    // Null when the file cannot be opened as a movie; `readError` is then the
    // system's error (errno) of a read that failed, else 0, and `why` the words
    // for what was found wrong, FFmpeg's own where it gave them.
    static std::unique_ptr<MovieReader> Open(const std::string& path, int* readError, std::string* why);

    int VideoTracks() const { return static_cast<int>(m_video.size()); }
    // The frames of an MXF picture track as the walk of its packets places
    // them, which its reads decode; null where FFmpeg's demuxer reads them.
    const MxfFrames* FramesByPackets(int track) const;
    int AudioTracks() const { return static_cast<int>(m_audio.size()); }
    bool Video(int track, VideoInfo* info) const;
    bool Audio(int track, AudioInfo* info) const;
    bool GetTimecode(Timecode* timecode) const;
    std::string SourceName() const;

    // Has the intra-only decoders of the picture tracks opened from now on
    // (ProRes and DNxHD, whose frames are coded in many slices) run on frame
    // threads and decode their frames into `room`'s slots where a frame's line
    // planes lie there as the decoder writes them. The decoders of the tracks
    // that decode into the room given before are flushed first (their frame
    // threads waited for and their frames handed back) and decode into
    // buffers of their own from then on, so that no thread reaches that room
    // once the call returns: call it with null before a room goes.
    void DecodeInto(FrameRoom* room);
    // The bytes a slot of the room needs for a frame of the track, its decoder's
    // rows past the picture too; 0 when the track decodes into no room.
    std::size_t FrameRoomBytes(int track);
    // Drops the frames the decoders hold in the room's slots, those still being
    // decoded too, so that the room is the caller's again; the next frame read
    // is sought afresh.
    void DropFramesInRoom();

    // Decodes frame `n` of the track into `out` (rows top-down, `rowBytes`
    // apart) in `*pixelFormat`; false when the frame cannot be decoded or
    // does not fit in `room` bytes. With `planes` naming a matrix, a frame whose
    // own codes are of it comes as its 10-bit line planes ('y2lp'), a frame of
    // full chroma with its chroma thinned to 4:2:2 by the scaler; where its
    // decoder wrote them into a slot of the frame room and `placed` is given,
    // `*placed` is that slot and `out` is left as it is (null otherwise).
    // `*written`, when given, is the bytes the read used, of the slot or of `out`,
    // which lies outside the room's slots.
    bool ReadFrame(int track, int n, std::uint8_t* out, std::size_t room, std::uint32_t* pixelFormat,
                   std::uint32_t* rowBytes, std::uint32_t* width, std::uint32_t* height, std::uint32_t planes = 0,
                   std::size_t* written = nullptr, std::uint8_t** placed = nullptr);
    // Whether frames of the picture track can come as 10-bit line planes of the
    // decoder's own codes (its format is 4:2:2 or 4:2:0 Y'CbCr of 8 or 10 bits
    // without alpha); the others come through RGB, those of full chroma so that
    // a host that scales them filters its chroma from all of it, though a read
    // that asks for line planes has them.
    bool CodesFitLinePlanes(int track) const;
    // Whether frames of the picture track are Y'CbCr of full chroma (4:4:4 planes
    // of 8 to 16 bits), which a read that asks for planes of full chroma has as
    // their own 10-bit codes ('y4lp').
    bool CodesOfFullChroma(int track) const;
    // Decodes `count` samples from `position` into one float block per channel
    // (`planes[c]`); returns the samples there were, or -1 on failure (a read
    // of the file that failed among them: ReadError then names it).
    long ReadSamples(int track, std::uint64_t position, std::uint32_t count, float* const* planes);
    // The most channels a decoded frame of the sound track has held where that
    // is more than the track declares; 0 while none has (or for no such track).
    int WidestFrameChannels(int track) const;
    // The bytes past the last whole sample frame of the sound track's last
    // packet, which its reads left out, once a read reached it; 0 otherwise.
    int LastPacketBytesLeftOut(int track) const;
    // The system's error (errno) of the last read of the file that failed, 0
    // when none did: a failing disk is not the end of the movie.
    int ReadError() const { return m_readError.load(); }
    void ForgetReadError() { m_readError.store(0); }

private:
    struct Track;
    MovieReader() = default;
    // The steps of Open, in the order it takes them, each on the movie being
    // opened: false when the file is left out, `why` then saying why.
    static bool listTracks(MovieReader* movie, const std::string& path, std::string* why);
    static bool walkMxfPackets(MovieReader* movie, const std::string& path, std::string* why,
                               const std::vector<MxfSoundDescriptor>& descriptors);
    static bool placeMxfSoundAlone(MovieReader* movie, const std::string& path, std::string* why,
                                   const MxfSoundLayout& layout);
    static bool checkMovPictureTables(MovieReader* movie, const std::string& path, std::string* why);
    static bool checkMovSoundTables(MovieReader* movie, const std::string& path, std::string* why);
    static bool countStampedPictures(MovieReader* movie, const std::string& path, std::string* why, bool guessed,
                                     bool spanOfStamps);
    static bool checkFirstPictures(MovieReader* movie, const std::string& path, std::string* why, int* readError,
                                   bool spanOfStamps);
    bool openDecoder(Track& track);
    // Decodes the first picture of a program stream's picture track into its
    // `lastShown` (with `keep`; without, of any track, only tells); false when
    // none of its pictures decodes.
    bool firstPicture(Track& track, bool keep = true);
    // The field shown first of a picture track (as VideoInfo gives it), from its
    // container's word and its first picture.
    int fieldOrderOf(const Track& track);
    // Of a QuickTime picture track, the samples at its index's start that its
    // edit list leaves out and its decoder shows all the same, which then count
    // as its first frames (their first stamp its start); 0 where there are none.
    long long leftOutButShown(Track& track);
    // Has the track's decoder write the planes of its frames as line planes
    // into slots of the frame room, where they fit as they are.
    void placeDecodedFrames(Track& track);
    // True when the track's decoded frame lies in a slot of the frame room.
    bool holdsPlacedFrame(const Track& track) const;
    // Takes the track's demuxer back to the file's first byte and empties its
    // decoder; false when the format cannot be read from a byte position, unless
    // `anySample` takes it to the track's first sample by its index instead.
    bool rewindTrack(Track& track, bool anySample = false);
    // Counts the track's packets (one a frame) through a demuxer of its own; false when the file cannot be read to its
    // end.
    bool countFrames(Track& track);
    // The same count, handed out and not kept as the track's frame numbering;
    // of those packets the pictures at the start that its decoder leaves out,
    // and the earliest time stamp of those it decodes, where the first of them
    // has one (`shown` false otherwise).
    struct PacketCount {
        long long packets = 0;
        long long undecodable = 0;
        bool shown = false;
        long long firstShown = 0;
        // The stamp of the first picture it decodes, where it has one (`shown`).
        long long firstStamp = 0;
        // The stamps of the pictures it decodes, as they are shown, in order.
        std::vector<long long> shownStamps;
        // MPEG-2: the rate its pictures are shown at where they repeat fields, 0/1 otherwise.
        int shownRateNum = 0, shownRateDen = 1;
    };
    bool countPackets(const Track& track, PacketCount* count);
    // The start of the movie's timecode track read from the track itself, for a
    // track whose start the demuxer does not name; false without one.
    bool timecodeTrackStart(Timecode* timecode) const;
    // The frames between the start of the movie's timecode track and its first
    // picture (an empty edit's lead-in); 0 without a timecode track or lead-in.
    long long leadInFrames() const;
    // The steps of ReadFrame after the frame is sought: decodes frames of the
    // track (`counted`: numbered as they come out) until frame `n` is in its
    // frame; names the frame that shows the picture of frame `shown` in its
    // place; converts the decoded frame as the read asks, into line planes of
    // `lineBytes` a row or RGB of `stride` (`deep`: 'b64a').
    bool reachFrame(Track& track, int n, bool counted, double rate);
    void nameStandIn(Track& track, int n, long long shown);
    bool convertFrame(Track& track, std::uint8_t* out, std::size_t room, std::uint32_t* pixelFormat,
                      std::uint32_t* rowBytes, std::uint32_t* width, std::uint32_t* height, std::uint32_t planes,
                      std::size_t* written, std::uint8_t** placed);
    bool linePlanesOfFrame(Track& track, const AVPixFmtDescriptor* desc, bool otherMatrix, std::uint8_t* out,
                           std::size_t lineBytes);
    bool rgbOfFrame(Track& track, const AVPixFmtDescriptor* desc, bool deep, std::uint8_t* out, std::size_t stride);
    // Feeds the decoder until a frame comes out; false at the end or on failure.
    bool nextFrame(Track& track);
    // True where a program stream's sound decoder refused a packet before its
    // first frame came out (a cut that opens inside a coded frame), or after it
    // (the rest of a frame whose packet header was damaged), which is then
    // passed over and named once.
    bool passOverDamage(Track& track);
    // Whether the track's index holds a sample the file holds after the packet
    // read last, once a read met the file's end: one its table puts past the
    // end lies before it.
    bool heldSamplesFollow(Track& track);
    // Reads the MXF track's next coded frame from where its packet lies into
    // the track's packet, as the demuxer's reads answer.
    int readCodedFrame(Track& track);
    // Decodes frame `n` of an MXF track read by its packets into the track's
    // frame, from the frame a decode may start at before it unless the decoder
    // is there (`again`: the frame there is asked for anew); false when that
    // frame does not come out of the decoder.
    bool reachCodedFrame(Track& track, long long n, bool again);
    // Of an MXF track read by its packets whose frame `n` does not come out of
    // its decoder (its packet damaged, or a picture it leans on), decodes the
    // nearest frame before it that does (the first after it where none
    // before does) into the track's frame in its place, named, so that every
    // later frame keeps its place; false where none does or a read failed.
    bool standInForCodedFrame(Track& track, long long n);
    // Reads every sound track's packets through a demuxer of its own: each
    // track's length is that of its runs of stamps, which follow on from one
    // another by their samples, a damaged stamp (one its neighbours' sample count
    // puts elsewhere) is mended for its reads, and the track's rate is that of
    // its first samples. Leaves the tracks as they are when they cannot be read.
    void surveySound();
    // The steps of surveySound: reads the sound tracks' packets through the
    // survey's own demuxer, then takes a PCM or a coded track's length and
    // stamps from its packets (`declared`: their stamps as the file gives them).
    struct SoundSurvey;
    void readSoundSurveys(AVFormatContext* demuxer, AVPacket* packet, AVFrame* frame,
                          std::vector<SoundSurvey>& surveys);
    void placePcmSurvey(Track& track, SoundSurvey& survey, const std::vector<SoundPacket>& declared);
    void placeCodedSurvey(Track& track, SoundSurvey& survey, const std::vector<SoundPacket>& declared);
    // Mends the stamps of the track's packets (as the survey reads them) that lie
    // further from its pictures' stamps than all its sound lasts, named on standard error.
    void mendFarSoundStamps(Track& track, std::vector<SoundPacket>& packets);
    // Of a QuickTime movie whose samples its tables misplace (over another's,
    // outside its media data), as `misplacedWithout` the tracks it is given (by
    // their numbers from 1; the second list's chunks past the file's end read as
    // silence) says: where its pictures' lie in place without its sound's,
    // leaves out in words each sound track misplaced beside the pictures alone,
    // but one whose only misplaced chunks lie past the file's end, whose samples
    // there are read as silence. Gives the words for what is still misplaced, or none.
    std::string leaveOutMisplacedSound(
        const std::function<std::string(const std::vector<int>&, const std::vector<int>&)>& misplacedWithout);
    // Takes a PCM sound track's length from the last packet of its index, and
    // a coded one's from its packets where its stamps do not advance.
    void IndexedPcmEnd(Track& track);
    // Where a coded sound track's stamps do not advance, takes its length from
    // the coded frames its index holds, and reads them back to back.
    void codedStampsStill(Track& track);
    // Holds a QuickTime PCM sound track to its media's time scale where its
    // chunks' stamps count its sample frames a tick each, its sound description
    // gives another rate, and the scale has it last nearer as long as its edit
    // list (or its pictures) does; named on standard error.
    void holdPcmToItsMediaRate(Track& track, int frameBytes);
    // The samples of a sound track, at the rate it is read at.
    long long audioLength(const Track& track) const;
    // The sound track's start against the first picture's (AudioInfo's lead).
    long long leadOnPictures(const Track& track) const;
    // The sample position `at` that a sound frame's stamp gives, on the grid
    // of whole frames its stretch's first frame begins.
    long long onFramesGrid(const Track& track, long long stamp, long long at) const;
    // Places the gaps that the first picture track's stamps leave between its
    // pictures on each sound track's samples, which its reads leave out, and
    // names each on standard error.
    void cutSoundAtPictureGaps();
    // Gives each part of a join whose sound codes another count of channels,
    // or whose stamps step off the sound before and hold the step, the
    // silence before it, or the overlap left out, that puts it beside its
    // pictures where its stamps put it (`shown`: the first picture track's
    // stamps as its pictures are shown), and names each on standard error.
    void placeSoundJoins(const std::vector<long long>& shown);
    // The words that leave an MXF sound track out where the sample frame its
    // descriptor `told` gives (its channels and bits, as FFmpeg's demuxer
    // takes them) is not its own block align and its elements, of `frames`
    // where the walk read them, do not bear it out; empty otherwise, and said
    // once where they bear the channels and bits out over the block align.
    std::string contradictedMxfSound(const Track& t, const MxfSoundDescriptor& told, const MxfFrames* frames) const;
    // Reads the one sound track of an MXF file of sound alone, frame-wrapped,
    // at the rate its first elements of `layout` hold at its index's edit
    // rate, where its descriptor `told` gives another or none and its bytes a
    // second bear the elements out, and says so once.
    void holdFrameWrappedSoundRate(Track& t, const MxfSoundLayout& layout, const MxfSoundDescriptor& told);
    // Reads an MXF sound track at the rate its elements hold, where its
    // descriptor gives another or none, and says so once.
    void holdMxfSoundRate(Track& t, const MxfFrames& frames);
    // Reads an MXF sound track at `rate`, the rate its elements hold, and says so
    // once, `borneOut` naming what bears that rate out where more than its elements do.
    void holdToElementsRate(Track& t, int rate, const std::string& borneOut);
    // Reads an MXF sound track (sound track `number`, from 1) as the samples its
    // elements hold where FFmpeg's duration of it is its descriptor's container
    // duration short of them, and says so once.
    void holdMxfSoundPastItsDescriptor(Track& t, const MxfFrames& frames, std::size_t number);
    // Hands an MXF sound track its elements and their places where the walk of
    // the file's packets found damage: its sound is read from them.
    void placeMxfSound(Track& t, const MxfFrames& frames);
    // Hands an MXF sound track the walk's elements of its key `key` and their places.
    void placeMxfSoundElements(Track& t, const MxfFrames& frames, const std::array<std::uint8_t, 16>& key);
    // Of an OP-Atom sound file: its rate taken from its index and its bytes a
    // second where its descriptor's differs from both, and, where the element's
    // key or length is damaged or the index's edit units end inside a sample
    // frame, its samples read from where the element lies, a second's worth a
    // packet. The words that leave it out where its descriptor's channels and
    // bits contradict its own block align; empty otherwise.
    std::string placeClipWrappedSound(Track& t);
    // Reads an MXF sound track's next element the walk found whole into the
    // track's packet, stamped by the sample frames of the elements before it.
    int readSoundElement(Track& track);
    // The key of an MXF sound track's elements: its first packet's, or where
    // FFmpeg's demuxer gives none, the walk's sound track of its number.
    bool soundKeyOf(const Track& t, const MxfFrames& frames, std::array<std::uint8_t, 16>* key) const;
    // ReadSamples of the track's own positions, cuts and all.
    long readTrackSamples(Track& track, std::uint64_t position, std::uint32_t count, float* const* planes);
    // The steps of readTrackSamples, for a read of `count` samples from `want`:
    // the track made ready and sought; its kept samples trimmed to the position;
    // the silence owed before the held frame made as far as the read asks (true
    // once it is all made); the decoded frame's samples kept; the refused
    // packets before `end` named; the decoded frame placed by its stamp.
    bool startSamplesRead(Track& track, long long want);
    void trimPending(Track& track, long long want);
    bool payOwed(Track& track, long long want, std::uint32_t count);
    bool keepFrameSamples(Track& track);
    void nameLostSound(Track& track, long long end);
    bool placeDecodedSound(Track& track, long long want, long long reach);
    // Makes the converter of a sound track's samples at `from` to the rate it is
    // read at afresh (none where they are at it); false when it cannot be made.
    bool startResampler(Track& track, int from);
    // False where the decoded frame lies in a run of PCM packets whose stamps
    // step by another rate than their headers say, whose first such frame
    // names the run on standard error.
    bool soundAtStampedRate(Track& track);
    // Adds the decoded frame's samples (with `flush`, the converter's last ones)
    // to the track's pending samples, its declared channels each.
    bool keepSamples(Track& track, bool flush);
    // The decoded colour-difference frame of the track as full-range RGB: 'b64a'
    // words when `deep`, else ARGB bytes, `stride` bytes a row.
    bool colourDifferenceToRgb(Track& track, const AVPixFmtDescriptor* desc, std::uint8_t* out, std::size_t stride,
                               bool deep);

    // Converts the track's decoded frame at its own size into `to` with its levels
    // kept; an interlaced 4:2:0 frame field by field.
    bool ConvertKeepingLevels(Track& track, const AVPixFmtDescriptor* desc, int to, int flags,
                              std::uint8_t* const planes[4], const int strides[4]);
    // The decoded frame of full chroma as 10-bit 4:2:2 planes (0 to 2), its chroma
    // thinned by the scaler; false when the scaler cannot make them.
    bool ChromaThinned(Track& track, const AVPixFmtDescriptor* desc, int w, int h, const std::uint8_t* planes[3],
                       std::size_t strides[3]);
    // The chroma planes (1 and 2) of the decoded 4:2:0 frame at 4:2:2, interpolated
    // between lines; false when the scaler cannot make them.
    bool ChromaLinesInterpolated(Track& track, int w, int h, bool ten, const std::uint8_t* planes[3],
                                 std::size_t strides[3]);
    // The pixel format of a picture track's frames, as its decoder names it or
    // else its stream; null where neither does.
    const AVPixFmtDescriptor* TrackPixels(int track) const;

    std::string m_path;
    AVFormatContext* m_format = nullptr;
    std::vector<std::unique_ptr<Track>> m_video;
    std::vector<std::unique_ptr<Track>> m_audio;
    std::atomic<int> m_readError{0};
    FrameRoom* m_room = nullptr;
};

} // namespace cindrax

// The frames of an MXF file's picture track as their own KLV packets lie in
// the file, read from its keys and lengths rather than from its index, so that
// a damaged length or a missing index moves no frame into another's place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cindrax {

// A KLV packet's key and BER length, from the `got` bytes at its start.
struct KlvHead {
    std::array<std::uint8_t, 16> key{};
    std::uint64_t length = 0;
    unsigned bytes = 0; // the key's and the length's, before the value
};

// The one reader of an MXF packet's key and length for the movie reader: false
// where no key starts there (its first four bytes are not a SMPTE label's) or
// its BER length is none MXF writes (indefinite, or longer than 8 bytes).
bool ReadKlvHead(const std::uint8_t* head, std::size_t got, KlvHead* klv);

struct MxfFrames {
    // One coded frame (in the order the file holds them): where its value lies
    // and how long it is: of a packet whose own length cannot be believed (its
    // end lands on no key), up to the next packet the walk finds.
    struct Coded {
        std::int64_t at = 0;
        std::int64_t bytes = 0;
        long long shown = 0; // its place in the order the frames are shown
        bool key = false;    // a decode may start at it
    };
    std::vector<Coded> coded;
    // Of each frame in the order shown, the coded frame whose picture it shows
    // (a frame whose own picture is lost shows its neighbour's).
    std::vector<std::size_t> codedOf;
    // The frames shown from the first up to the first one the file does not hold whole.
    long long whole = 0;
    // True when the file ends inside a packet of the track (a cut copy).
    bool cut = false;
    // The edit units its header metadata's first picture descriptor gives its
    // essence container (its ContainerDuration); -1 where it gives none.
    long long containerDuration = -1;
    // The edit units each sound descriptor of its header metadata gives its
    // essence container, in the order they lie; none where they give none.
    std::vector<long long> soundContainerDurations;
    // The packets whose lengths could not be believed, each with where the walk read on, for the user.
    std::vector<std::string> damage;
    // The elements beside the pictures (sound) whose keys are damaged, each with its frame, for the user.
    std::vector<std::string> lostElements;
    // Of each element key beside the pictures that most content packages hold
    // (a sound track's), where the walk found damage: its elements in the
    // order of the file, each with where its value lies and its bytes, a
    // damaged one (its length ends on no key, or its key is damaged) silent
    // over the bytes it lies over, so that the sound after it keeps its
    // place whatever packets FFmpeg's demuxer makes of the file. Empty in a
    // file the walk found whole.
    struct SoundTrack {
        struct Element {
            std::int64_t at = 0;    // its key
            std::int64_t value = 0; // its samples
            std::int64_t bytes = 0;
            bool silent = false;
        };
        std::vector<Element> elements;
    };
    std::map<std::array<std::uint8_t, 16>, SoundTrack> sound;
    // Those keys in the order their first elements lie in the file.
    std::vector<std::array<std::uint8_t, 16>> soundKeys;
    // Of each element key beside the pictures in the content packages, the
    // lengths of its elements whose lengths end on a key, in the order of the
    // file: what a sound element holds an edit unit, whatever its descriptor says.
    std::map<std::array<std::uint8_t, 16>, std::vector<std::int64_t>> elementBytes;
    // The frame whose picture frame `n` shows: itself, or a neighbour where its own is lost.
    long long PictureOf(long long n) const
    {
        const std::size_t k = n >= 0 && static_cast<std::size_t>(n) < codedOf.size()
                                  ? codedOf[static_cast<std::size_t>(n)]
                                  : coded.size();
        return k < coded.size() ? coded[k].shown : n;
    }
};

// How a picture track's coded frames are put in the order they are shown.
enum class MxfFrameOrder {
    Intra,   // each frame is shown as it is coded
    Mpeg12,  // by the picture headers' temporal references, group by group
    Avc,     // AVC without reordered pictures: each shown as it is coded, a decode starting at an IDR picture
};

// Reads the frames of the one picture element of the MXF file at `path` whose
// first packet's key starts at byte `firstKey`. False (and `frames` empty) when
// the file does not hold its frames a packet each (clip-wrapped essence), when
// another picture element lies beside it, or when their order cannot be read.
bool ReadMxfFrames(const std::string& path, std::int64_t firstKey, MxfFrameOrder order, MxfFrames* frames);

// Where the key of the first picture element of the MXF file at `path` starts,
// as a walk of its packets from its header partition finds it, passing over a
// packet whose length ends on no key to the next one; -1 where it finds none.
std::int64_t MxfFirstPictureAt(const std::string& path);

// The elements of the one sound track of the MXF file at `path` that holds
// sound alone, an element an edit unit, as a walk of its packets finds them:
// each with where its value lies and its bytes, one whose key or length is
// damaged silent over the bytes it lies over, so that the sound after it keeps
// its place, its damage named in `frames->damage`. False where the walk finds
// no damage (FFmpeg's demuxer reads the file), the file holds pictures or
// another sound track, or fewer than two elements (clip-wrapped sound).
bool ReadMxfSoundElements(const std::string& path, MxfFrames* frames);

// Reads the frames of the one clip-wrapped picture element of the MXF file at
// `path` (OP-Atom's) by its index table's edit unit byte count, each frame
// shown as it is coded: the element is the one packet after the partition pack
// of its essence, whatever its key says, and its bytes are those up to the next
// packet the walk finds where its own length ends on none. Its damage is named
// in `frames->damage`, with each frame that does not begin as most do (its
// picture header damaged), which shows its neighbour's picture; the frames
// are each looked at where the element, or its first, second, middle or last
// frame, is damaged. False where none of those is damaged (FFmpeg's demuxer
// reads the element), the file holds other essence, the index gives no
// constant byte count, or that count does not share the element's bytes out
// in frames most of which begin alike.
bool ReadClipWrappedFrames(const std::string& path, MxfFrames* frames);

// What an MXF file says of a sample frame of its sound beside its sampling
// rate: the index table's edit unit bytes and edit rate (its numerator in the
// upper half); the sound descriptor's channels, bits a sample, block align and
// bytes a second: each 0 where the file gives none.
struct MxfSoundFrameWords {
    std::uint64_t unitBytes = 0, unitRate = 0;
    std::uint64_t channels = 0, bits = 0, blockAlign = 0, bytesASecond = 0;
};

// The samples of the one clip-wrapped sound element of the MXF file at `path`
// (OP-Atom's), found as ReadClipWrappedFrames finds a picture element: where
// its key and its samples lie, the bytes the file holds of them, and its damage
// in words, with what its sound descriptor and index table say of a sample
// frame. False where the file holds other essence.
struct MxfClipSound {
    std::int64_t at = 0;
    std::int64_t value = 0;
    std::int64_t bytes = 0;
    std::vector<std::string> damage;
    bool damaged = false; // its key or length is damaged: FFmpeg's demuxer cannot read it
    MxfSoundFrameWords words;
};
bool ReadClipWrappedSound(const std::string& path, MxfClipSound* sound);

// The bytes FFmpeg's demuxer reads in place of the file's own so that it finds
// the one clip-wrapped picture or sound element of the OP-Atom file at `path`
// (which ReadClipWrappedFrames or ReadClipWrappedSound places and names) where
// its key (its first 12 bytes, or a number that names none of the file's
// tracks where they name one essence track), its BER length's head byte, or a
// length that ends on no packet are damaged: the generic container's key head
// before the item, element and number of the file's own track, the head byte
// of the length that ends on the next packet, and the bytes up to that packet
// in the length's own bytes. None where the element is whole, is of no
// picture or sound track of the file, or cannot be placed, and of a picture
// element whose frames its index table's edit units do not place.
struct MxfKeyMend {
    std::int64_t at = 0;
    std::vector<std::uint8_t> bytes;
};
std::vector<MxfKeyMend> MxfClipWrappedMends(const std::string& path);
// The bytes FFmpeg's demuxer reads in place of the BodySID of each header or
// body partition pack of the MXF file at `path` (found from its footer
// partition back by their previous partitions' places) whose essence
// elements follow it but whose BodySID names none of the essence containers
// its header metadata's content storage lists, where every copy of it (the
// header's, a closed footer's) lists the same one: that one's, so that the
// essence is read by what it holds; each in words in `words`.
std::vector<MxfKeyMend> MxfBodySidMends(const std::string& path, std::vector<std::string>* words);
// The bytes FFmpeg's demuxer reads in place of the entry count and entry size
// of each index table segment of the MXF file at `path` (found in each
// partition from its footer partition back) whose entry array's bytes do not
// hold the entries they give: the count of entries of its size the bytes hold,
// or where that size shares none out, the size its count shares them in; each in words in `words`.
std::vector<MxfKeyMend> MxfIndexEntryMends(const std::string& path, std::vector<std::string>* words);
// Of an OP-Atom file whose picture element's key or length head is damaged
// and whose frames its index table's edit units do not place (which
// MxfClipWrappedMends therefore leaves unmended), that damage in words naming
// its byte; empty otherwise.
std::string MxfClipWrappedUnplaced(const std::string& path);

// Whether `key` is a D-10 sound element: SMPTE 331M's AES3 element, a 4-byte
// element header (flags, a 2-byte sample count, a channel-valid byte) before
// a 4-byte subframe word of each of eight channels a sample frame, whatever
// channels its descriptor uses.
bool IsAes3Element(const std::array<std::uint8_t, 16>& key);

// Whether the MXF file at `path` names the D-10 mapping (SMPTE 386M) among the
// essence containers of its header partition pack, whose MPEG pictures are
// I-pictures alone.
bool MxfHoldsD10Pictures(const std::string& path);

// The sample frames a sound element of `bytes` holds as its key's layout lays
// them out: an AES3 element's words of eight channels after its header, else
// `frameBytes` a sample frame; of an AES3 element that does not end on a
// sample frame, those it holds whole.
std::int64_t SoundElementFrames(const std::array<std::uint8_t, 16>& key, std::int64_t bytes, int frameBytes);

// The samples of the first `channels` (1 to 8) of an AES3 element of `bytes`
// (its header among them) into `out`, as little-endian PCM of 16 bits a sample
// (`bits` up to 16) or else 24, each word's audio bits as FFmpeg's demuxer
// takes them; gives the bytes written, the sample frames held whole.
std::size_t UnpackAes3(const std::uint8_t* element, std::size_t bytes, int channels, int bits, std::uint8_t* out);

// What a sound descriptor of an MXF file's header metadata (generic, AES3 or
// Broadcast Wave) says of a sample frame: its channels, bits a sample, block
// align and bytes a second, and its sampling rate (its numerator in the upper
// half), each 0 where it gives none.
struct MxfSoundDescriptor {
    std::uint64_t channels = 0, bits = 0, blockAlign = 0, bytesASecond = 0, rate = 0;
};

// The sound descriptors of the header metadata of the MXF file at `path`, in
// the order the file holds them (those of its footer, copies, left out), and
// where the essence after it starts with sound elements of one key whose
// lengths end on a key, up to three of them, their key and bytes with the
// edit rate of an index table segment before them (its numerator in the
// upper half; 0 where none lies there). None where it has no header partition.
struct MxfSoundLayout {
    std::vector<MxfSoundDescriptor> descriptors;
    std::array<std::uint8_t, 16> elementKey{};
    std::vector<std::int64_t> elementBytes;
    std::uint64_t unitRate = 0;
};
MxfSoundLayout ReadMxfSoundLayout(const std::string& path);

// Whether a sound descriptor's block align is not its channels' samples side
// by side, each of its bits a sample in whole bytes (false where it lacks one).
inline bool SoundFrameContradicted(std::uint64_t blockAlign, std::uint64_t channels, std::uint64_t bits)
{
    return blockAlign > 0 && channels > 0 && bits > 0 && blockAlign != channels * ((bits + 7) / 8);
}

} // namespace cindrax

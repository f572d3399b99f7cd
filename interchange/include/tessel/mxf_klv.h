// KLV primitives of the byte-level MXF layer: key classification, BER lengths,
// one field codec that reads, writes or measures a record, local tags, fill and
// instance identifiers. Plain functions over plain records; integer results.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes of the MXF layer (0 is success).
enum MxfResult : int {
    kMxfOk = 0,
    kMxfNeedMore = 1,      // fewer bytes than a length or field needs
    kMxfUnsupported = 2,   // operational pattern or essence kind not taken
    kMxfPastSet = 4,       // a local item runs past the end of its set
    kMxfNullArgument = 5,  // a required pointer is null
    kMxfOutputInUse = 6,   // an output already holds a record, or a size below the minimum
    kMxfIndefinite = 8,    // BER length 0x80
    kMxfTooSmall = 9,      // destination too small, or value too wide for the length field
    kMxfBadFieldSize = 10, // BER field size outside 1..9
    kMxfLayout = 11,       // unsupported layout (long BER over 8 bytes, entry sizes, label size)
    kMxfBatchPackages = 13,
    kMxfBatchSingleContainer = 14,
    kMxfBatchTracks = 15,
    kMxfBatchComponents = 16,
    kMxfCannotOpen = 17,
    kMxfNoMemory = 18,
    kMxfRunInTooLong = 19,
    kMxfNotIndexSegment = 20,
};

// Codes of MxfClassifyKey.
enum MxfKeyKind : int {
    kMxfKeyHeaderPartition = 0,
    kMxfKeyPrimer = 1,
    kMxfKeyPreface = 2,
    kMxfKeyContentStorage = 3,
    kMxfKeySourcePackage = 5,
    kMxfKeyTrack = 6,
    kMxfKeySequence = 7,
    kMxfKeySourceClip = 11,
    kMxfKeyTimecode = 13,
    kMxfKeyRGBADescriptor = 15,
    kMxfKeyCDCIDescriptor = 16,
    kMxfKeySoundDescriptor = 17,
    kMxfKeyMaterialPackage = 18,
    kMxfKeyIdentification = 20,
    kMxfKeyBodyPartition = 21,
    kMxfKeyFooterPartition = 22,
    kMxfKeyFill = 23,
    kMxfKeyIndexSegment = 24,
    kMxfKeyOther = 25,
};

constexpr std::size_t kMxfKeySize = 16;
extern const std::uint8_t kMxfIndexSegmentKey[16];
extern const std::uint8_t kMxfFillKey[16];

// Where a field routine reads, writes or measures. Measuring starts with a null
// base and size SIZE_MAX; pos then ends at the total size.
struct MxfCursor {
    std::uint8_t* base;
    std::size_t pos;
    std::size_t size;
};

MxfCursor MxfCursorForRead(const std::uint8_t* bytes, std::size_t size);
MxfCursor MxfCursorForWrite(std::uint8_t* bytes, std::size_t size);
MxfCursor MxfCursorForMeasure();

enum MxfCodecMode : int { kMxfRead = 0, kMxfWrite = 1, kMxfMeasure = 2 };

// A field routine moves size bytes between the cursor and memory, turning
// numbers between big-endian and host order when swap is set; 1 when the
// field would pass the end of the buffer (nothing is touched then).
using MxfFieldRoutine = int (*)(MxfCursor* cursor, void* field, std::size_t size, int swap);
int MxfReadField(MxfCursor* cursor, void* field, std::size_t size, int swap);
int MxfWriteField(MxfCursor* cursor, void* field, std::size_t size, int swap);
int MxfMeasureField(MxfCursor* cursor, void* field, std::size_t size, int swap);
MxfFieldRoutine MxfFieldCodec(int mode);

// Reverses 2, 4 or 8 bytes in place; other sizes are left alone.
void MxfSwapBytes(void* buffer, std::size_t size);

// The key code of the 16 bytes at cursor (kMxfKeyOther when fewer are available).
int MxfClassifyKey(const std::uint8_t* cursor, std::size_t available = kMxfKeySize);

// Decodes a BER length from available bytes; fieldSize gets the bytes it takes.
int MxfBerDecode(const std::uint8_t* cursor, std::size_t available, std::uint64_t* value, std::size_t* fieldSize);
// Writes value as a BER length of exactly fieldSize bytes (1 = short form).
int MxfBerEncode(std::uint8_t* destination, std::size_t destinationSize, std::size_t fieldSize, std::uint64_t value);

// Skips one item: with a key, a whole KLV (key, BER length, value); without,
// the 2-byte length and value of a local item whose tag was read. bytesLeft
// (the rest of the enclosing set, or null) shrinks by what was skipped; an
// item past it gives 4, past the buffer 1.
int MxfSkipItem(MxfCursor* cursor, int withKey, std::int64_t* bytesLeft);

// Reads, writes or measures a 2-byte local tag.
int MxfPutTag(MxfCursor* cursor, std::uint16_t* tag, int mode);

// Bytes of fill that bring position to the next multiple of kag: 0 when it is
// already there, else at least 20 (a fill key and a 4-byte length), a whole
// grid step more when the gap is smaller than that.
std::uint64_t MxfFillSize(std::uint64_t position, std::uint32_t kag);
// Writes a fill KLV of exactly size bytes at the cursor: the fill key, a
// 4-byte length and zero bytes; 6 below 20 bytes, 1 past the buffer.
int MxfWriteFill(std::uint64_t size, MxfCursor* cursor);

// A new random instance identifier (RFC 4122 version 4); safe on any thread.
void MxfNewInstanceUID(std::uint8_t out[16]);

void MxfFree(void* buffer);

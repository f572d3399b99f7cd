/*
 * Finds where an MXF file starts behind an optional run-in and turns its header into an
 * MxfHeaderDescription, or answers short questions about a file on disk. MxfReadHeader takes the
 * header in chunks: it locates the first partition key, cuts the bytes into packets by key and
 * length, and passes complete packets to ReadHeaderPacket, which fills the matching slot. What
 * must survive between calls (run-in count, searching flag, carried bytes) lives in the
 * description, so successive chunks need the same one. The functions that take a path read one
 * window from the key instead and keep no state.
 */
#include "tessel/mxf_index.h"
#include "tessel/mxf_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const std::uint8_t kPartitionKeyPrefix[12] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01};
const std::uint8_t kOperationalPatternPrefix[12] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01,
                                                    0x01, 0x01, 0x0d, 0x01, 0x02, 0x01};
// A carried packet may not grow past this; a set or pack is far smaller.
constexpr std::size_t kMaxCarry = 64u << 20;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct WindowFree {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using WindowPtr = std::unique_ptr<std::uint8_t, WindowFree>;

// Size of the whole packet at bytes (key, length, value), or a result code.
int PacketSize(const std::uint8_t* bytes, std::size_t available, std::size_t* size)
{
    if (available < kMxfKeySize + 1)
        return kMxfNeedMore;
    std::uint64_t value = 0;
    std::size_t lengthSize = 0;
    const int rc = MxfBerDecode(bytes + kMxfKeySize, available - kMxfKeySize, &value, &lengthSize);
    if (rc != kMxfOk)
        return rc;
    // This sum may wrap for a huge value, which is defined for an unsigned type; the check below
    // refuses such a value before the sum is used.
    const std::uint64_t total = kMxfKeySize + lengthSize + value;
    if (value > SIZE_MAX - kMxfKeySize - lengthSize)
        return kMxfLayout;
    *size = static_cast<std::size_t>(total);
    return kMxfOk;
}

// Tells a free slot from a filled one: the description starts zeroed, and a read copies the set's
// key into its slot.
bool AllZero(const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

// Reads the window at offset into buffer; the bytes read.
std::size_t ReadWindow(std::FILE* f, long offset, std::uint8_t* buffer)
{
    if (std::fseek(f, offset, SEEK_SET) != 0)
        return 0;
    return std::fread(buffer, 1, kMxfSearchWindow, f);
}

// Opens a file for reading with a search window beside it.
int OpenWithWindow(const char* path, FilePtr& f, WindowPtr& window)
{
    f.reset(std::fopen(path, "rb"));
    if (!f)
        return kMxfCannotOpen;
    window.reset(static_cast<std::uint8_t*>(std::malloc(kMxfSearchWindow)));
    return window ? kMxfOk : kMxfNoMemory;
}

// Releasing first matters because MxfSetCodec zeroes the record before it reads, which would lose
// the pointers to strings and batches the slot still owns.
int ReadIntoSlot(MxfCursor* c, int kind, void* slot)
{
    // A later set of the same slot replaces the earlier one.
    MxfSetRelease(kind, slot);
    return MxfSetCodec(c, kMxfRead, kind, slot);
}

// Expects a cursor over exactly one packet and picks the slot from its key. Keys without a case
// are skipped, while a sound descriptor or an operational pattern that is not accepted gives
// kMxfUnsupported.
int ReadHeaderPacket(MxfCursor* c, MxfHeaderDescription* d)
{
    const std::uint8_t* at = c->base + c->pos;
    const int key = MxfClassifyKey(at, c->size - c->pos);
    switch (key) {
    case kMxfKeyHeaderPartition: {
        int rc = MxfPartitionPackCodec(c, kMxfRead, &d->headerPartition);
        int kind = 0;
        int accepted = 0;
        if (rc == kMxfOk)
            rc = MxfClassifyOperationalPattern(&d->headerPartition, &kind, &accepted);
        return rc == kMxfOk && !accepted ? kMxfUnsupported : rc;
    }
    case kMxfKeySoundDescriptor: return kMxfUnsupported;
    case kMxfKeyPreface: return ReadIntoSlot(c, kMxfSetPreface, &d->preface);
    case kMxfKeyContentStorage: return ReadIntoSlot(c, kMxfSetContentStorage, &d->contentStorage);
    case kMxfKeyMaterialPackage: return ReadIntoSlot(c, kMxfSetMaterialPackage, &d->materialPackage);
    case kMxfKeyTrack:
        // The first track fills firstTrack and the next secondTrack; a third would replace the
        // second, since only the first slot is tested. Sequences follow the same scheme.
        return AllZero(d->firstTrack.head.key, 16) ? ReadIntoSlot(c, kMxfSetTrack, &d->firstTrack)
                                                   : ReadIntoSlot(c, kMxfSetTrack, &d->secondTrack);
    case kMxfKeySequence:
        return AllZero(d->firstSequence.head.key, 16) ? ReadIntoSlot(c, kMxfSetSequence, &d->firstSequence)
                                                      : ReadIntoSlot(c, kMxfSetSequence, &d->secondSequence);
    case kMxfKeySourceClip: return ReadIntoSlot(c, kMxfSetSourceClip, &d->sourceClip);
    case kMxfKeyTimecode: return ReadIntoSlot(c, kMxfSetTimecode, &d->timecode);
    case kMxfKeyCDCIDescriptor:
    case kMxfKeyRGBADescriptor: return ReadIntoSlot(c, kMxfSetPictureDescriptor, &d->descriptor);
    // Source packages are told apart only by arrival: the first goes to filePackage, the second to
    // tapePackage, and later ones are skipped rather than replacing either.
    case kMxfKeySourcePackage:
        if (AllZero(d->filePackage.head.key, 16))
            return ReadIntoSlot(c, kMxfSetSourcePackage, &d->filePackage);
        if (AllZero(d->tapePackage.head.key, 16))
            return ReadIntoSlot(c, kMxfSetSourcePackage, &d->tapePackage);
        return MxfSkipItem(c, 1, nullptr);
    case kMxfKeyIdentification: {
        // Starts zeroed and is read outside the list. A successful append hands its strings to the
        // description, so they are released here only on failure.
        MxfIdentification id{};
        int rc = MxfSetCodec(c, kMxfRead, kMxfSetIdentification, &id);
        if (rc == kMxfOk)
            rc = MxfAppendIdentification(d, &id);
        if (rc != kMxfOk)
            MxfSetRelease(kMxfSetIdentification, &id);
        return rc;
    }
    case kMxfKeyIndexSegment: {
        MxfIndexSegmentFree(d->indexSegment);
        d->indexSegment = nullptr;
        std::size_t used = 0;
        const int rc = MxfIndexSegmentParse(at, c->size - c->pos, &d->indexSegment, &used, nullptr, nullptr);
        c->pos += used;
        return rc;
    }
    case kMxfKeyBodyPartition: return MxfPartitionPackCodec(c, kMxfRead, &d->bodyPartition);
    default: return MxfSkipItem(c, 1, nullptr);
    }
}

} // namespace

// Looks for the 12 leading bytes of a partition key, whatever its last four are. offset is
// relative to bytes, while searched adds up over calls and is held against kMxfMaxRunIn. With 100
// bytes searched earlier and a key at offset 20, searched becomes 120; without a key it grows by
// byteCount.
int MxfFindRunIn(std::size_t* searched, const std::uint8_t* bytes, std::size_t byteCount, std::size_t* offset)
{
    if (!searched || !bytes || !offset)
        return kMxfNullArgument;
    if (*searched > kMxfMaxRunIn)
        return kMxfRunInTooLong;
    // Zero bytes in a run-in hide nothing: the whole run-in is searched.
    bool found = false;
    for (std::size_t i = 0; i + sizeof kPartitionKeyPrefix <= byteCount; ++i)
        if (std::memcmp(bytes + i, kPartitionKeyPrefix, sizeof kPartitionKeyPrefix) == 0) {
            *offset = i;
            *searched += i;
            found = true;
            break;
        }
    if (!found)
        *searched += byteCount;
    if (*searched > kMxfMaxRunIn)
        return kMxfRunInTooLong;
    return found ? kMxfOk : kMxfNeedMore;
}

// Runs the tests in order and reports the first that fails as a number; 1 means none failed and
// the pattern is accepted. With a matching prefix, op[12] and op[13] both 1 and op[15] zero, q =
// 0x05 gives 1, q = 0x07 gives 8 and q = 0x01 gives 9. kind may be null, accepted may not.
int MxfClassifyOperationalPattern(const MxfPartitionPack* pack, int* kind, int* accepted)
{
    if (!pack || !accepted)
        return kMxfNullArgument;
    const std::uint8_t* op = pack->operationalPattern;
    const std::uint8_t q = op[14];
    int k = 1;
    if (std::memcmp(op, kOperationalPatternPrefix, 12) != 0)
        k = 3;
    else if (op[12] > 3)
        k = 4;
    else if (op[13] > 1)
        k = 5;
    else if (!(q & 0x01))
        k = 7;
    else if (q & 0x02)
        k = 8;
    else if (!(q & 0x04))
        k = 9;
    else if (q & 0x08)
        k = 10;
    else if (q & 0xF0)
        k = 6;
    else if (op[15] != 0)
        k = 11;
    if (kind)
        *kind = k;
    *accepted = k == 1;
    return kMxfOk;
}

// A file without a partition key is an answer, not an error: kMxfOk with isMxf 0 and kind 0. kind
// becomes 2 once a key is found and keeps that value if the pack cannot be read; otherwise the
// classifier replaces it.
int MxfProbeFile(const char* path, int* isMxf, int* kind)
{
    if (!path || !isMxf)
        return kMxfNullArgument;
    FilePtr f;
    WindowPtr window;
    if (const int rc = OpenWithWindow(path, f, window); rc != kMxfOk)
        return rc;
    *isMxf = 0;
    if (kind)
        *kind = 0;
    const std::size_t got = ReadWindow(f.get(), 0, window.get());
    if (got == 0)
        return kMxfOk;
    std::size_t searched = 0;
    std::size_t offset = 0;
    const int found = MxfFindRunIn(&searched, window.get(), got, &offset);
    // A short window held the rest of the file, so no key can follow. Only a full window without a
    // key, still within the run-in limit, leaves the question open.
    if (found != kMxfOk)
        return found == kMxfRunInTooLong || got < kMxfSearchWindow ? kMxfOk : kMxfNeedMore;
    *isMxf = 1;
    if (!kind)
        return kMxfOk;
    *kind = 2;
    // Read again from the key on, so that a pack starting near the end of the first window is not
    // cut off.
    const std::size_t packBytes = ReadWindow(f.get(), static_cast<long>(offset), window.get());
    if (packBytes == 0)
        return kMxfPastSet;
    // It has to start zeroed, as the codec frees essenceContainers.items before it reads.
    MxfPartitionPack pack{};
    MxfCursor c = MxfCursorForRead(window.get(), packBytes);
    int rc = MxfPartitionPackCodec(&c, kMxfRead, &pack);
    if (rc == kMxfOk) {
        int accepted = 0;
        rc = MxfClassifyOperationalPattern(&pack, kind, &accepted);
    }
    std::free(pack.essenceContainers.items);
    return rc;
}

// Walks the packets in one window from the partition key and returns the 32 bytes under tag 0x4401
// from the first set with this key that yields them. kMxfNotIndexSegment stands both for no
// partition key and for nothing found in the window.
int MxfReadPackageUID(const char* path, const std::uint8_t key[16], std::uint8_t out[32])
{
    if (!path || !key || !out)
        return kMxfNullArgument;
    FilePtr f;
    WindowPtr window;
    if (const int rc = OpenWithWindow(path, f, window); rc != kMxfOk)
        return rc;
    std::size_t got = ReadWindow(f.get(), 0, window.get());
    std::size_t searched = 0;
    std::size_t offset = 0;
    if (MxfFindRunIn(&searched, window.get(), got, &offset) != kMxfOk)
        return kMxfNotIndexSegment;
    got = ReadWindow(f.get(), static_cast<long>(offset), window.get());
    MxfCursor c = MxfCursorForRead(window.get(), got);
    while (c.pos < c.size) {
        const std::uint8_t* at = c.base + c.pos;
        if (c.size - c.pos < kMxfKeySize || std::memcmp(at, key, 16) != 0) {
            if (MxfSkipItem(&c, 1, nullptr) != kMxfOk)
                break;
            continue;
        }
        std::size_t packet = 0;
        if (PacketSize(at, c.size - c.pos, &packet) != kMxfOk || packet > c.size - c.pos)
            break;
        std::uint64_t value = 0;
        std::size_t lengthSize = 0;
        // The result needs no check: PacketSize has decoded the same bytes and shown that the
        // value lies inside the window.
        MxfBerDecode(at + 16, c.size - c.pos - 16, &value, &lengthSize);
        MxfCursor items = MxfCursorForRead(at + 16 + lengthSize, static_cast<std::size_t>(value));
        std::int64_t left = static_cast<std::int64_t>(value);
        while (left > 0) {
            std::uint16_t tag = 0;
            if (MxfReadField(&items, &tag, 2, 1) != kMxfOk)
                break;
            left -= 2;
            if (tag == 0x4401) {
                std::uint16_t length = 0;
                if (MxfReadField(&items, &length, 2, 1) != kMxfOk || length != 32 ||
                    MxfReadField(&items, out, 32, 0) != kMxfOk)
                    break;
                return kMxfOk;
            }
            if (MxfSkipItem(&items, 0, &left) != kMxfOk)
                break;
        }
        c.pos += packet;
    }
    return kMxfNotIndexSegment;
}

int MxfReadMaterialPackageUID(const char* path, std::uint8_t out[32])
{
    std::uint8_t key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                            0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x36, 0x00};
    return MxfReadPackageUID(path, key, out);
}

int MxfReadSourcePackageUID(const char* path, std::uint8_t out[32])
{
    std::uint8_t key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                            0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x37, 0x00};
    return MxfReadPackageUID(path, key, out);
}

// Call it with successive chunks and the same description while it returns kMxfNeedMore; kMxfOk
// means the body partition was read. A null *description is created here and stays with the caller
// even after an error, to be freed with MxfHeaderDescriptionFree. consumed is added to, not set.
int MxfReadHeader(const std::uint8_t* bytes, std::size_t byteCount, MxfHeaderDescription** description,
                  std::size_t* consumed)
{
    if ((!bytes && byteCount) || !description || !consumed)
        return kMxfNullArgument;
    if (!*description) {
        *description = MxfHeaderDescriptionNew();
        if (!*description)
            return kMxfNoMemory;
        (*description)->searching = 1;
    }
    MxfHeaderDescription* d = *description;

    // The carried bytes (an unfinished packet, or the tail of a run-in that
    // may hold the start of a partition key) go in front of this chunk.
    if (d->carryLength > kMaxCarry || byteCount > kMaxCarry - d->carryLength)
        return kMxfLayout;
    WindowPtr joined;
    const std::uint8_t* data = bytes;
    std::size_t size = byteCount;
    if (d->carryLength) {
        joined.reset(static_cast<std::uint8_t*>(std::malloc(d->carryLength + byteCount)));
        if (!joined)
            return kMxfNoMemory;
        std::memcpy(joined.get(), d->carry, d->carryLength);
        if (byteCount)
            std::memcpy(joined.get() + d->carryLength, bytes, byteCount);
        data = joined.get();
        size = d->carryLength + byteCount;
        std::free(d->carry);
        d->carry = nullptr;
        d->carryLength = 0;
    }
    // Returns kMxfNeedMore on success, so callers can return its result directly. from points into
    // the chunk or into joined, never into d->carry, which is why the old carry can be freed
    // first.
    auto carry = [d](const std::uint8_t* from, std::size_t n) -> int {
        std::free(d->carry);
        d->carry = nullptr;
        d->carryLength = 0;
        if (n == 0)
            return kMxfNeedMore;
        d->carry = static_cast<std::uint8_t*>(std::malloc(n));
        if (!d->carry)
            return kMxfNoMemory;
        std::memcpy(d->carry, from, n);
        d->carryLength = n;
        return kMxfNeedMore;
    };

    MxfCursor c = MxfCursorForRead(data, size);
    if (d->searching) {
        std::size_t offset = 0;
        std::size_t searched = d->runIn;
        const int rc = MxfFindRunIn(&searched, data, size, &offset);
        if (rc == kMxfRunInTooLong)
            return rc;
        if (rc != kMxfOk) {
            // Keep the bytes that may begin a key cut by the chunk's end.
            const std::size_t keep = std::min(size, sizeof kPartitionKeyPrefix - 1);
            // Only bytes that can no longer begin a key count as run-in. A first chunk of 100
            // bytes without a key carries 11 and sets runIn to 89; if the key then turns up at
            // offset 5 of the joined bytes, runIn ends as 94, its position in the stream.
            d->runIn += size - keep;
            *consumed += byteCount;
            return carry(data + size - keep, keep);
        }
        d->runIn += offset;
        d->searching = 0;
        c.pos = offset;
    }
    int rc = kMxfNeedMore;
    while (c.pos < c.size) {
        std::size_t packet = 0;
        rc = PacketSize(c.base + c.pos, c.size - c.pos, &packet);
        if (rc == kMxfOk && packet > c.size - c.pos)
            rc = kMxfNeedMore;
        if (rc == kMxfNeedMore) {
            *consumed += byteCount;
            return carry(c.base + c.pos, c.size - c.pos);
        }
        if (rc != kMxfOk)
            break;
        // Each packet is read within its own bytes so no item can pass it.
        MxfCursor one = MxfCursorForRead(c.base + c.pos, packet);
        const int kind = MxfClassifyKey(one.base, packet);
        rc = ReadHeaderPacket(&one, d);
        c.pos += packet;
        if (rc != kMxfOk)
            break;
        if (kind == kMxfKeyBodyPartition)
            break;
        // Running out of bytes exactly at a packet's end still means the header goes on.
        rc = kMxfNeedMore;
    }
    // What is left of this chunk after the last packet read was not taken.
    *consumed += byteCount - (c.size - c.pos);
    return rc;
}

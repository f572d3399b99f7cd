#include "tessel/mxf_klv.h"

#include <aafsdk/klv.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sys/random.h>

const std::uint8_t kMxfIndexSegmentKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                                              0x0d, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
// The compliant (version 2) fill key; readers take the legacy one as well.
const std::uint8_t kMxfFillKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x02,
                                      0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};

namespace {

const std::uint8_t kPartitionPrefix[13] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01,
                                           0x01, 0x0d, 0x01, 0x02, 0x01, 0x01};
const std::uint8_t kSetPrefix[13] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x01, 0x01, 0x01};

struct KeyKindRow {
    std::uint8_t byte13;
    std::uint8_t byte14;
    int kind;
};

// Bytes 13 and 14 of the header-metadata set keys (byte 13 is 0x01 for all).
const KeyKindRow kSetKinds[] = {
    {0x01, 0x2f, kMxfKeyPreface},         {0x01, 0x18, kMxfKeyContentStorage},  {0x01, 0x37, kMxfKeySourcePackage},
    {0x01, 0x3b, kMxfKeyTrack},           {0x01, 0x0f, kMxfKeySequence},        {0x01, 0x11, kMxfKeySourceClip},
    {0x01, 0x14, kMxfKeyTimecode},        {0x01, 0x29, kMxfKeyRGBADescriptor},  {0x01, 0x28, kMxfKeyCDCIDescriptor},
    {0x01, 0x42, kMxfKeySoundDescriptor}, {0x01, 0x36, kMxfKeyMaterialPackage}, {0x01, 0x30, kMxfKeyIdentification},
};

// Bytes 13 and 14 of the fixed packs (partition packs and primer).
const KeyKindRow kPackKinds[] = {
    {0x02, 0x01, kMxfKeyHeaderPartition}, {0x02, 0x02, kMxfKeyHeaderPartition}, {0x05, 0x01, kMxfKeyPrimer},
    {0x03, 0x01, kMxfKeyBodyPartition},   {0x03, 0x02, kMxfKeyBodyPartition},   {0x04, 0x02, kMxfKeyFooterPartition},
};

bool HostIsLittle()
{
    return std::endian::native == std::endian::little;
}

} // namespace

MxfCursor MxfCursorForRead(const std::uint8_t* bytes, std::size_t size)
{
    // The read routine never writes through base.
    return MxfCursor{const_cast<std::uint8_t*>(bytes), 0, bytes ? size : 0};
}

MxfCursor MxfCursorForWrite(std::uint8_t* bytes, std::size_t size)
{
    return MxfCursor{bytes, 0, bytes ? size : 0};
}

MxfCursor MxfCursorForMeasure()
{
    return MxfCursor{nullptr, 0, SIZE_MAX};
}

void MxfSwapBytes(void* buffer, std::size_t size)
{
    if (!buffer || (size != 2 && size != 4 && size != 8))
        return;
    auto* b = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < size / 2; ++i) {
        const std::uint8_t t = b[i];
        b[i] = b[size - 1 - i];
        b[size - 1 - i] = t;
    }
}

int MxfReadField(MxfCursor* cursor, void* field, std::size_t size, int swap)
{
    if (!cursor || !field)
        return kMxfNullArgument;
    if (size > cursor->size - cursor->pos)
        return kMxfNeedMore;
    std::memcpy(field, cursor->base + cursor->pos, size);
    if (swap && HostIsLittle())
        MxfSwapBytes(field, size);
    cursor->pos += size;
    return kMxfOk;
}

int MxfWriteField(MxfCursor* cursor, void* field, std::size_t size, int swap)
{
    if (!cursor || !field)
        return kMxfNullArgument;
    if (size > cursor->size - cursor->pos)
        return kMxfNeedMore;
    std::uint8_t* at = cursor->base + cursor->pos;
    std::memcpy(at, field, size);
    if (swap && HostIsLittle())
        MxfSwapBytes(at, size);
    cursor->pos += size;
    return kMxfOk;
}

int MxfMeasureField(MxfCursor* cursor, void*, std::size_t size, int)
{
    if (!cursor)
        return kMxfNullArgument;
    cursor->pos += size;
    return kMxfOk;
}

MxfFieldRoutine MxfFieldCodec(int mode)
{
    switch (mode) {
    case kMxfRead: return MxfReadField;
    case kMxfWrite: return MxfWriteField;
    case kMxfMeasure: return MxfMeasureField;
    default: return nullptr;
    }
}

int MxfClassifyKey(const std::uint8_t* cursor, std::size_t available)
{
    if (!cursor || available < kMxfKeySize)
        return kMxfKeyOther;
    // The segment key and both fill keys (legacy version 1 and compliant version 2), each with its last bytes zero.
    if (aafsdk::klv::IsIndexKey(cursor) && cursor[15] == 0x00)
        return kMxfKeyIndexSegment;
    if (aafsdk::klv::IsFillKey(cursor) && cursor[13] == 0x00 && cursor[14] == 0x00 && cursor[15] == 0x00)
        return kMxfKeyFill;
    const KeyKindRow* rows = nullptr;
    std::size_t count = 0;
    if (std::memcmp(cursor, kSetPrefix, 13) == 0) {
        rows = kSetKinds;
        count = std::size(kSetKinds);
    } else if (std::memcmp(cursor, kPartitionPrefix, 13) == 0) {
        rows = kPackKinds;
        count = std::size(kPackKinds);
    }
    for (std::size_t i = 0; i < count; ++i)
        if (cursor[13] == rows[i].byte13 && cursor[14] == rows[i].byte14 && cursor[15] == 0x00)
            return rows[i].kind;
    return kMxfKeyOther;
}

int MxfBerDecode(const std::uint8_t* cursor, std::size_t available, std::uint64_t* value, std::size_t* fieldSize)
{
    if (!cursor || !value || !fieldSize)
        return kMxfNullArgument;
    std::uint64_t length = 0;
    unsigned used = 0;
    switch (aafsdk::klv::ReadBER(cursor, available, length, used)) {
    case aafsdk::klv::BERRead::Ok: break;
    case aafsdk::klv::BERRead::Truncated: return kMxfNeedMore;
    case aafsdk::klv::BERRead::Indefinite: return kMxfIndefinite;
    case aafsdk::klv::BERRead::TooLong: return kMxfLayout;
    }
    *value = length;
    *fieldSize = used;
    return kMxfOk;
}

int MxfBerEncode(std::uint8_t* destination, std::size_t destinationSize, std::size_t fieldSize, std::uint64_t value)
{
    if (fieldSize < 1 || fieldSize > 9)
        return kMxfBadFieldSize;
    if (!destination)
        return kMxfNullArgument;
    if (destinationSize < fieldSize)
        return kMxfTooSmall;
    // The short form holds 0..127 only; a larger byte would read as a long form.
    if (!aafsdk::klv::BERFits(value, static_cast<unsigned>(fieldSize)))
        return kMxfTooSmall;
    aafsdk::klv::StoreBER(destination, value, static_cast<unsigned>(fieldSize));
    return kMxfOk;
}

int MxfSkipItem(MxfCursor* cursor, int withKey, std::int64_t* bytesLeft)
{
    if (!cursor)
        return kMxfNullArgument;
    const std::size_t start = cursor->pos;
    std::uint64_t length = 0;
    if (withKey) {
        if (cursor->size - cursor->pos < kMxfKeySize)
            return kMxfNeedMore;
        std::size_t lengthSize = 0;
        const int rc = MxfBerDecode(cursor->base + cursor->pos + kMxfKeySize, cursor->size - cursor->pos - kMxfKeySize,
                                    &length, &lengthSize);
        if (rc != kMxfOk)
            return rc;
        cursor->pos += kMxfKeySize + lengthSize;
    } else {
        std::uint16_t local = 0;
        const int rc = MxfReadField(cursor, &local, 2, 1);
        if (rc != kMxfOk)
            return rc;
        length = local;
    }
    const std::size_t header = cursor->pos - start;
    if (bytesLeft && (*bytesLeft < 0 || static_cast<std::uint64_t>(*bytesLeft) < header ||
                      length > static_cast<std::uint64_t>(*bytesLeft) - header)) {
        cursor->pos = start;
        return kMxfPastSet;
    }
    if (length > cursor->size - cursor->pos) {
        cursor->pos = start;
        return kMxfNeedMore;
    }
    cursor->pos += static_cast<std::size_t>(length);
    if (bytesLeft)
        *bytesLeft -= static_cast<std::int64_t>(header + length);
    return kMxfOk;
}

int MxfPutTag(MxfCursor* cursor, std::uint16_t* tag, int mode)
{
    const MxfFieldRoutine routine = MxfFieldCodec(mode);
    if (!routine)
        return kMxfBadFieldSize;
    return routine(cursor, tag, 2, 1);
}

std::uint64_t MxfFillSize(std::uint64_t position, std::uint32_t kag)
{
    return aafsdk::klv::FillTo(position, kag);
}

int MxfWriteFill(std::uint64_t size, MxfCursor* cursor)
{
    if (!cursor)
        return kMxfNullArgument;
    if (size < aafsdk::klv::kFillMinimum)
        return kMxfOutputInUse;
    if (size - aafsdk::klv::kFillMinimum > 0xFFFFFF)
        return kMxfTooSmall;
    if (size > cursor->size - cursor->pos)
        return kMxfNeedMore;
    if (cursor->base)
        aafsdk::klv::StoreFill(cursor->base + cursor->pos, size);
    cursor->pos += static_cast<std::size_t>(size);
    return kMxfOk;
}

void MxfNewInstanceUID(std::uint8_t out[16])
{
    if (!out)
        return;
    std::size_t got = 0;
    while (got < 16) {
        const ssize_t n = getrandom(out + got, 16 - got, 0);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got < 16) {
        // Without the kernel's source, a per-thread generator seeded once
        // plus a process-wide counter still keeps identifiers apart.
        static std::atomic<std::uint64_t> counter{0};
        thread_local std::mt19937_64 engine{std::random_device{}()};
        const std::uint64_t a = engine() ^ counter.fetch_add(1, std::memory_order_relaxed);
        const std::uint64_t b = engine();
        for (int i = 0; i < 8; ++i) {
            out[i] = static_cast<std::uint8_t>(a >> (8 * i));
            out[8 + i] = static_cast<std::uint8_t>(b >> (8 * i));
        }
    }
    out[6] = static_cast<std::uint8_t>((out[6] & 0x0f) | 0x40);
    out[8] = static_cast<std::uint8_t>((out[8] & 0x3f) | 0x80);
}

void MxfFree(void* buffer)
{
    if (buffer)
        std::free(buffer);
}

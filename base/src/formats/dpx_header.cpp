#include "kestral/dpx_header.h"

#include <platform/byte_fields.h>

namespace kestral {
namespace {

std::uint16_t Load16(const std::uint8_t* p, bool big)
{
    return big ? platform::LoadBE16(p) : platform::LoadLE16(p);
}

std::uint32_t Load32(const std::uint8_t* p, bool big)
{
    return big ? platform::LoadBE32(p) : platform::LoadLE32(p);
}

bool ByteOrderOf(const std::uint8_t* bytes, std::uint32_t magic, bool* big)
{
    if (platform::LoadBE32(bytes) == magic)
        *big = true;
    else if (platform::LoadLE32(bytes) == magic)
        *big = false;
    else
        return false;
    return true;
}

} // namespace

bool DpxByteOrder(const std::uint8_t* bytes, bool* big)
{
    return ByteOrderOf(bytes, kDpxMagic, big);
}

bool CineonByteOrder(const std::uint8_t* bytes, bool* big)
{
    return ByteOrderOf(bytes, kCineonMagic, big);
}

int DpxOrientation(const DpxHeaderFields& fields)
{
    return fields.orientation == 0xFFFF ? 0 : fields.orientation;
}

int CineonOrientation(const CineonHeaderFields& fields)
{
    return fields.orientation == 0xFF ? 0 : fields.orientation;
}

bool ReadDpxFields(const std::uint8_t* bytes, std::size_t size, DpxHeaderFields* fields)
{
    bool big = true;
    if (size < kDpxGenericHeaderBytes || !DpxByteOrder(bytes, &big))
        return false;
    DpxHeaderFields f;
    f.bigEndian = big;
    f.imageOffset = Load32(bytes + 4, big);
    f.genericSize = Load32(bytes + 24, big);
    f.industrySize = Load32(bytes + 28, big);
    f.orientation = Load16(bytes + 768, big);
    f.elementCount = Load16(bytes + 770, big);
    f.width = Load32(bytes + 772, big);
    f.height = Load32(bytes + 776, big);
    for (std::size_t n = 0; n < 8; ++n) {
        const std::uint8_t* e = bytes + kDpxElementsAt + kDpxElementBytes * n;
        DpxElementFields& el = f.elements[n];
        el.descriptor = e[20];
        el.transfer = e[21];
        el.bitDepth = e[23];
        el.packing = Load16(e + 24, big);
        el.dataOffset = Load32(e + 28, big);
        el.endOfLinePadding = Load32(e + 32, big);
    }
    f.aspectHorizontal = Load32(bytes + 1628, big);
    f.aspectVertical = Load32(bytes + 1632, big);
    *fields = f;
    return true;
}

bool ReadCineonFields(const std::uint8_t* bytes, std::size_t size, bool withinGenericHeader, CineonHeaderFields* fields)
{
    bool big = true;
    if (size < kCineonInformationBytes || !CineonByteOrder(bytes, &big))
        return false;
    CineonHeaderFields f;
    f.bigEndian = big;
    f.imageOffset = Load32(bytes + 4, big);
    f.genericSize = Load32(bytes + 8, big);
    f.industrySize = Load32(bytes + 12, big);
    const std::size_t reach = withinGenericHeader && f.genericSize < size ? f.genericSize : size;
    const auto u8 = [&](std::size_t at) -> std::uint8_t { return at < reach ? bytes[at] : 0; };
    const auto u32 = [&](std::size_t at) -> std::uint32_t { return at + 4 <= reach ? Load32(bytes + at, big) : 0; };
    f.orientation = u8(192);
    f.channels = u8(193);
    f.bitDepth = u8(198);
    f.width = u32(200);
    f.height = u32(204);
    f.interleave = u8(680);
    f.packing = u8(681);
    f.sign = u8(682);
    f.sense = u8(683);
    f.endOfLinePadding = u32(684);
    *fields = f;
    return true;
}

} // namespace kestral

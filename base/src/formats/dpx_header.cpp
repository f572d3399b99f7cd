#include "kestral/dpx_header.h"

#include <platform/byte_fields.h>
#include <platform/declared_field.h>

#include <string>
#include <string_view>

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

// The header's fields the readers believe, each taken at its place in the file,
// whose first byte `bytes` is.
std::uint8_t Take8(std::string_view name, const std::uint8_t* bytes, std::size_t at)
{
    return platform::DeclaredU8(name, bytes + at, at);
}

std::uint16_t Take16(std::string_view name, const std::uint8_t* bytes, std::size_t at, bool big)
{
    return big ? platform::DeclaredBE16(name, bytes + at, at) : platform::DeclaredLE16(name, bytes + at, at);
}

std::uint32_t Take32(std::string_view name, const std::uint8_t* bytes, std::size_t at, bool big)
{
    return big ? platform::DeclaredBE32(name, bytes + at, at) : platform::DeclaredLE32(name, bytes + at, at);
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
    f.imageOffset = Take32("offset of the image data", bytes, 4, big);
    f.genericSize = Take32("size of the generic header", bytes, 24, big);
    f.industrySize = Take32("size of the industry header", bytes, 28, big);
    f.orientation = Load16(bytes + 768, big);
    f.elementCount = Take16("image elements", bytes, 770, big);
    f.width = Take32("pixels a line", bytes, 772, big);
    f.height = Take32("lines an element", bytes, 776, big);
    for (std::size_t n = 0; n < 8; ++n) {
        const std::size_t at = kDpxElementsAt + kDpxElementBytes * n;
        const std::uint8_t* e = bytes + at;
        DpxElementFields& el = f.elements[n];
        el.transfer = e[21];
        // The elements past the count are read, and believed by none.
        if (n >= f.elementCount) {
            el.descriptor = e[20];
            el.bitDepth = e[23];
            el.packing = Load16(e + 24, big);
            el.dataOffset = Load32(e + 28, big);
            el.endOfLinePadding = Load32(e + 32, big);
            continue;
        }
        const std::string of = " of element " + std::to_string(n + 1);
        el.descriptor = Take8("descriptor" + of, bytes, at + 20);
        el.bitDepth = Take8("bit depth" + of, bytes, at + 23);
        el.packing = Take16("packing" + of, bytes, at + 24, big);
        el.dataOffset = Take32("offset of the data" + of, bytes, at + 28, big);
        el.endOfLinePadding = Take32("end-of-line padding" + of, bytes, at + 32, big);
    }
    f.aspectHorizontal = Take32("horizontal pixel aspect", bytes, 1628, big);
    f.aspectVertical = Take32("vertical pixel aspect", bytes, 1632, big);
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
    f.imageOffset = Take32("offset of the image data", bytes, 4, big);
    f.genericSize = Take32("size of the generic header", bytes, 8, big);
    f.industrySize = Take32("size of the industry header", bytes, 12, big);
    const std::size_t reach = withinGenericHeader && f.genericSize < size ? f.genericSize : size;
    const auto u8 = [&](std::string_view name, std::size_t at) -> std::uint8_t {
        return at < reach ? Take8(name, bytes, at) : 0;
    };
    const auto byteAt = [&](std::size_t place) -> std::uint8_t { return place < reach ? bytes[place] : 0; };
    const auto u32 = [&](std::string_view name, std::size_t at) -> std::uint32_t {
        return at + 4 <= reach ? Take32(name, bytes, at, big) : 0;
    };
    f.orientation = byteAt(192);
    f.channels = u8("channels", 193);
    f.bitDepth = u8("bit depth of channel 1", 198);
    f.width = u32("pixels a line of channel 1", 200);
    f.height = u32("lines of channel 1", 204);
    f.interleave = byteAt(680);
    f.packing = u8("packing", 681);
    f.sign = byteAt(682);
    f.sense = byteAt(683);
    f.endOfLinePadding = u32("end-of-line padding", 684);
    *fields = f;
    return true;
}

} // namespace kestral

/*
 * Turns layer entries and settings into fixed-size byte blocks and back, with each field at a set
 * offset and numbers built byte by byte, so the layout does not depend on the host's byte order or
 * struct padding. ToBlock() and FromBlock() nest one entry at byte 20 through Store() and Load(),
 * so an offset changed on the writing side must change on the reading side too.
 */
#include "exr_records.h"

#include <bit>
#include <cstring>

namespace olvaris {
namespace {

void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

void PutName(std::uint8_t* p, const std::string& name)
{
    // At most 255 bytes go into the 256 cleared ones, so a zero always ends the name; a longer
    // name is cut.
    std::memset(p, 0, 256);
    std::memcpy(p, name.data(), std::min<std::size_t>(name.size(), 255));
}

std::string GetName(const std::uint8_t* p)
{
    std::size_t n = 0;
    while (n < 255 && p[n])
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

} // namespace

void LayerEntry::Store(std::uint8_t* b) const
{
    std::memset(b, 0, kLayerEntryBytes);
    PutName(b, displayName);
    for (int c = 0; c < 4; ++c) {
        // Each channel takes 257 bytes, a 256-byte name and then its flag: for c = 3 the name
        // starts at 1027 and the flag is at 1283, just before the pixel type at 1284.
        PutName(b + 256 + 257 * c, channel[c]);
        b[512 + 257 * c] = present[c] ? 1 : 0;
    }
    Put32(b + 1284, static_cast<std::uint32_t>(pixelType));
    Put32(b + 1288, static_cast<std::uint32_t>(xSampling));
    Put32(b + 1292, static_cast<std::uint32_t>(ySampling));
    b[1296] = linear ? 1 : 0;
    b[1300] = readAsRgba ? 1 : 0;
}

void LayerEntry::Load(const std::uint8_t* b)
{
    displayName = GetName(b);
    for (int c = 0; c < 4; ++c) {
        channel[c] = GetName(b + 256 + 257 * c);
        present[c] = b[512 + 257 * c] != 0;
    }
    pixelType = static_cast<std::int32_t>(Get32(b + 1284));
    xSampling = static_cast<std::int32_t>(Get32(b + 1288));
    ySampling = static_cast<std::int32_t>(Get32(b + 1292));
    linear = b[1296] != 0;
    readAsRgba = b[1300] != 0;
}

std::vector<std::uint8_t> ExrSettings::ToBlock() const
{
    std::vector<std::uint8_t> b(kSettingsBytes, 0);
    Put32(b.data(), version);
    const std::uint64_t e = std::bit_cast<std::uint64_t>(exposure);
    for (int i = 0; i < 8; ++i)
        b[8 + i] = static_cast<std::uint8_t>(e >> (8 * i));
    Put32(b.data() + 16, static_cast<std::uint32_t>(selectedIndex));
    selected.Store(b.data() + 20);
    Put32(b.data() + 1324, static_cast<std::uint32_t>(entryCount));
    Put32(b.data() + 1328, static_cast<std::uint32_t>(toneMapping));
    return b;
}

bool ExrSettings::FromBlock(const std::uint8_t* b, std::size_t size)
{
    if (!b || size < kSettingsBytes || Get32(b) != 1)
        return false;
    version = 1;
    std::uint64_t e = 0;
    // Runs from the highest byte down, since each step shifts the earlier bytes up by eight; b[8]
    // ends up lowest, as ToBlock() wrote it.
    for (int i = 7; i >= 0; --i)
        e = (e << 8) | b[8 + i];
    exposure = std::bit_cast<double>(e);
    selectedIndex = static_cast<std::int32_t>(Get32(b + 16));
    selected.Load(b + 20);
    entryCount = static_cast<std::int32_t>(Get32(b + 1324));
    toneMapping = static_cast<std::int32_t>(Get32(b + 1328));
    return true;
}

} // namespace olvaris

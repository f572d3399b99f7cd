// Takes one input as an OMF essence layout (line bytes, lines, extra-line
// bytes, field gap, dominance, the bytes a read delivered) followed by stored
// bytes, and weaves them as a read would: nothing is written past the frame
// or read past the delivered bytes, and the read window covers the frames.
#include "omf_parser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 12)
        return 0;
    auto u16 = [&](std::size_t at) { return static_cast<DWORD>(data[at] | data[at + 1] << 8); };
    zandor::OmfFieldLayout layout;
    layout.lineBytes = u16(0) % 4097;
    layout.height = u16(2) % 1200;
    layout.extraBytes = u16(4);
    layout.gap = data[6];
    layout.dominance = data[7] & 1;
    const DWORD sector = 1u << (data[8] % 13);
    const std::size_t delivered = std::min<std::size_t>(size - 12, u16(9));
    const std::uint8_t* stored = data + 12;

    const ULONGLONG frameBytes = zandor::OmfFrameBytes(layout);
    if (frameBytes > (8u << 20))
        return 0;
    // The frame's bytes and a guard after them.
    std::vector<BYTE> out(static_cast<std::size_t>(frameBytes) + 64, 0xA5);
    const bool woven = zandor::WeaveOmfFields(layout, stored, delivered, out.data());
    if (woven && zandor::OmfStride(layout) > delivered)
        std::abort();
    for (std::size_t i = static_cast<std::size_t>(frameBytes); i < out.size(); ++i)
        if (out[i] != 0xA5)
            std::abort();

    const ULONGLONG frame = data[11];
    const ULONGLONG count = 1 + data[10] % 4;
    const zandor::OmfReadWindow w =
        zandor::OmfWindowOf(u16(4) * 512ull, u16(2), zandor::OmfStride(layout), frame, count, sector);
    if (w.offset % sector || w.length % sector || w.firstFrameAt + zandor::OmfStride(layout) * count > w.length)
        std::abort();
    return 0;
}

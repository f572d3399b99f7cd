// Dropped bytes onto a colour chip: any payload is either taken whole (four
// finite doubles) or refused with the chip's colour kept.
#include <wickel/colour_chip.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray block(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    auto* chip = new CKQColorChipCtrl;
    chip->SetColor(0.1, 0.2, 0.3, 0.4);
    const BOOL taken = chip->Drop(block);
    const qbILColor& c = chip->Color();
    double rgba[4] = {0, 0, 0, 0};
    const bool readable = KQColorChipReadBlock(block, rgba);
    if (taken != (readable ? TRUE : FALSE))
        __builtin_trap();
    if (taken && (c.GetRed() != rgba[0] || c.GetGreen() != rgba[1] || c.GetBlue() != rgba[2] ||
                  c.GetAlpha() != rgba[3] || !std::isfinite(c.GetRed())))
        __builtin_trap();
    if (!taken && (c.GetRed() != 0.1 || c.GetAlpha() != 0.4))
        __builtin_trap(); // a refused drop keeps the colour
    chip->Release();
    return 0;
}

/*
 * Resizes a 32-bit-per-pixel image by copying the source pixel each output position lands on, with
 * no blending. KQScaleImage turns the two sizes into a pair of steppers per axis, KQ2DScaler walks
 * the rows and aims the one shared row scaler at them, and KQ1DScaler copies the pixels. Positions
 * advance by a whole step plus a fraction gathered in an integer accumulator, so floating point is
 * needed only during set-up.
 */
#include <glaver/scaler.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr DWORD kSourceDenominator = 1u << 24;

// Moves an index on by one output element.
void Advance(const tagKQSTEPPER& s, DWORD& accumulator, LONG& index)
{
    accumulator += s.fraction;
    index += s.step;
    if (accumulator >= s.denominator) {
        accumulator -= s.denominator;
        index += 1;
    }
}

// Splits the ratio into whole step and 24-bit fraction. For 5 pixels into 2 the ratio is 2.5,
// giving step 2 and fraction 8388608, so the output reads source pixels 0 and 2.
void SetUpAxis(LONG sourceLength, LONG destinationLength, tagKQSTEPPER& source, tagKQSTEPPER& destination)
{
    const double ratio = static_cast<double>(sourceLength) / destinationLength;
    const double step = std::floor(ratio + 1e-7);
    source.start = 0;
    source.count = sourceLength;
    source.limit = sourceLength;
    source.denominator = kSourceDenominator;
    source.step = static_cast<LONG>(step);
    source.fraction = static_cast<DWORD>(std::floor((ratio - step) * kSourceDenominator + 1e-7));
    destination.start = 0;
    destination.count = destinationLength;
    destination.limit = destinationLength;
    destination.denominator = 0xFFFFFFFF;
    destination.step = 1;
    // With a zero fraction the accumulator stays at 0 and never carries, so the destination moves
    // by exactly one.
    destination.fraction = 0;
}

} // namespace

extern "C" {

void KQ1DScaler(const tagKQ1DSCALER* scaler)
{
    const auto* source = static_cast<const uint32_t*>(scaler->source.base);
    auto* destination = static_cast<uint32_t*>(scaler->destination.base);
    LONG s = scaler->source.start, d = scaler->destination.start;
    DWORD sourceAccumulator = 0, destinationAccumulator = 0;
    while (static_cast<DWORD>(d) < static_cast<DWORD>(scaler->destination.limit)) {
        destination[d] = source[s];
        Advance(scaler->source, sourceAccumulator, s);
        Advance(scaler->destination, destinationAccumulator, d);
    }
}

void KQ2DScaler(tagKQ2DSCALER* scaler)
{
    const tagKQSTEPPER& rows = scaler->sourceRows;
    const tagKQSTEPPER& out = scaler->destinationRows;
    auto* sourceRow = static_cast<BYTE*>(rows.base);
    auto* destinationRow = static_cast<BYTE*>(out.base);
    DWORD sourceAccumulator = 0, destinationAccumulator = 0;
    for (LONG r = out.start; static_cast<DWORD>(r) < static_cast<DWORD>(out.limit);) {
        scaler->row.source.base = sourceRow;
        scaler->row.destination.base = destinationRow;
        KQ1DScaler(&scaler->row);
        // Here the carry logic of Advance works on byte pointers, because elementSize is the
        // length of a whole row.
        sourceRow += static_cast<std::ptrdiff_t>(rows.step) * rows.elementSize;
        sourceAccumulator += rows.fraction;
        if (sourceAccumulator >= rows.denominator) {
            sourceRow += rows.elementSize;
            sourceAccumulator -= rows.denominator;
        }
        destinationRow += static_cast<std::ptrdiff_t>(out.step) * out.elementSize;
        r += out.step;
        destinationAccumulator += out.fraction;
        if (destinationAccumulator >= out.denominator) {
            destinationRow += out.elementSize;
            destinationAccumulator -= out.denominator;
            r += 1;
        }
    }
}

void KQScaleImage(void* source, SIZE* sourceSize, void* destination, SIZE* destinationSize, const GUID& /*format*/)
{
    // A destination without pixels scales nothing (and divides by nothing).
    if (destinationSize->cx <= 0 || destinationSize->cy <= 0 || sourceSize->cx <= 0 || sourceSize->cy <= 0)
        return;
    tagKQ2DSCALER scaler{};
    SetUpAxis(sourceSize->cx, destinationSize->cx, scaler.row.source, scaler.row.destination);
    scaler.row.source.elementSize = scaler.row.destination.elementSize = 4;
    SetUpAxis(sourceSize->cy, destinationSize->cy, scaler.sourceRows, scaler.destinationRows);
    scaler.sourceRows.base = source;
    // Rows are taken as tightly packed: a 100-pixel row is 400 bytes, with no padding before the
    // next.
    scaler.sourceRows.elementSize = sourceSize->cx * 4;
    scaler.destinationRows.base = destination;
    scaler.destinationRows.elementSize = destinationSize->cx * 4;
    KQ2DScaler(&scaler);
}

} // extern "C"

// The alpha-only run-length coder. A coded plane is an 8-byte head (the
// plane's sample count and the byte count of the runs that follow, each
// 32-bit little-endian) and then, row by row, packets that never cross a row:
// a control byte c below 128 is followed by c + 1 literal samples, any other
// by one sample repeated c - 125 times (3 to 130). Samples are one byte, or
// two bytes low byte first for the 16-bit identifiers.
#include "codec_objects.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace uncompressed_codec {

namespace {

// The 8-bit and 16-bit ranges must stay adjacent, because IsAlphaRunLength tests only the first
// and the last identifier of the pair.
constexpr std::uint32_t kFirst8Bit = 3028;
constexpr std::uint32_t kLast8Bit = 3034;
constexpr std::uint32_t kFirst16Bit = 3035;
constexpr std::uint32_t kLast16Bit = 3041;

constexpr std::uint32_t kHeadSize = 8;
constexpr std::uint32_t kMaxLiterals = 128;
// Two equal samples gain little as a run, so they stay literals. Three is also the smallest length
// the control byte can express: 3 + 125 = 128, the first value above the literal range.
constexpr std::uint32_t kMinRun = 3;
// 130 + 125 = 255, the largest value a control byte can hold.
constexpr std::uint32_t kMaxRun = 130;
constexpr std::uint32_t kRunBias = 125; // control byte of a run of n: n + kRunBias
// Keeps plane sizes within 32 bits: 16384 * 16384 * 2 bytes is 536,870,912.
constexpr std::uint32_t kLargestSide = 16384;

constexpr Layout kLayout8[] = {{DF_ComponentType_8Bit, DF_ColorSpace_Mono, DF_ChromaSubSampling_Mono}};
constexpr Layout kLayout16[] = {{DF_ComponentType_16Bit, DF_ColorSpace_Mono, DF_ChromaSubSampling_Mono}};

bool is16Bit(std::uint32_t vcid)
{
    return vcid >= kFirst16Bit && vcid <= kLast16Bit;
}

// Shifting fixes the byte order whatever the machine, so heads can be exchanged between machines.
// getUInt32 is the exact inverse.
void putUInt32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t getUInt32(const std::uint8_t* at)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return value;
}

// Codes or decodes planes of one fixed size and sample width, in the direction chosen at
// construction. The fields do not change afterwards and no state passes from one frame to the
// next.
class AlphaRunLengthCoder final : public Coder {
public:
    AlphaRunLengthCoder(std::uint32_t width, std::uint32_t height, std::uint32_t sampleBytes, bool encoding)
        : m_width(width), m_height(height), m_sampleBytes(sampleBytes), m_encoding(encoding)
    {
    }

    zmbResult Code(const std::uint8_t* input, std::uint32_t inputSize, std::uint8_t* output, std::uint32_t capacity,
                   std::uint32_t, std::uint32_t* written, std::uint32_t* error) override
    {
        *written = 0;
        return m_encoding ? encode(input, inputSize, output, capacity, written, error)
                          : decode(input, inputSize, output, capacity, written, error);
    }

private:
    // Cannot overflow as long as the sides respect kLargestSide, which MakeAlphaRunLengthCoder
    // checks before it builds a coder.
    std::uint32_t planeBytes() const { return m_width * m_height * m_sampleBytes; }

    std::uint32_t sampleAt(const std::uint8_t* row, std::uint32_t x) const
    {
        if (m_sampleBytes == 1)
            return row[x];
        std::uint16_t value = 0;
        // The copy avoids an unaligned 16-bit read. The value is in this machine's order, and
        // putSample later splits it low byte first.
        std::memcpy(&value, row + 2 * x, 2);
        return value;
    }

    // Appends bytes while they fit; false once the room is used up.
    struct Writer {
        std::uint8_t* at;
        std::uint32_t room;
        std::uint32_t used = 0;
        bool put(std::uint32_t byte)
        {
            if (used >= room)
                return false;
            at[used++] = static_cast<std::uint8_t>(byte);
            return true;
        }
    };

    bool putSample(Writer& out, std::uint32_t sample) const
    {
        if (!out.put(sample & 0xFF))
            return false;
        return m_sampleBytes == 1 || out.put(sample >> 8);
    }

    // Writes the samples in [from, to) as packets of at most 128, and nothing for an empty range.
    // For instance, 300 samples become packets of 128, 128 and 44, with control bytes 127, 127 and
    // 43.
    bool putLiterals(Writer& out, const std::uint8_t* row, std::uint32_t from, std::uint32_t to) const
    {
        while (from < to) {
            std::uint32_t n = std::min(to - from, kMaxLiterals);
            if (!out.put(n - 1))
                return false;
            for (std::uint32_t x = from; x < from + n; ++x)
                if (!putSample(out, sampleAt(row, x)))
                    return false;
            from += n;
        }
        return true;
    }

    // Scans each row for runs of three or more and gathers what lies between them as literals. The
    // error is set to kDoesNotShrink before coding starts, so an early return for lack of room
    // carries it, and it is cleared only at the end. Such a return may leave part of the packets
    // in the output, with the written count still 0.
    zmbResult encode(const std::uint8_t* input, std::uint32_t inputSize, std::uint8_t* output, std::uint32_t capacity,
                     std::uint32_t* written, std::uint32_t* error) const
    {
        if (inputSize < planeBytes()) {
            *error = kBadInput;
            return ZMB_E_INVALIDARG;
        }
        *error = kDoesNotShrink;
        if (capacity < kHeadSize)
            return kOutputFull;
        Writer out{output + kHeadSize, capacity - kHeadSize};
        const std::uint32_t rowBytes = m_width * m_sampleBytes;
        for (std::uint32_t y = 0; y < m_height; ++y) {
            const std::uint8_t* row = input + static_cast<std::size_t>(y) * rowBytes;
            // Marks the first sample of the row not yet written. Samples from here up to x are
            // pending literals.
            std::uint32_t literalsFrom = 0;
            std::uint32_t x = 0;
            while (x < m_width) {
                const std::uint32_t sample = sampleAt(row, x);
                std::uint32_t run = 1;
                // A run stops at the row's end and at 130 samples. In a row of 131 equal samples,
                // the first 130 form a run and the last becomes a literal.
                while (x + run < m_width && run < kMaxRun && sampleAt(row, x + run) == sample)
                    ++run;
                // A short run is stepped over but stays pending, so it joins the neighbouring
                // literals in one packet.
                if (run < kMinRun) {
                    x += run;
                    continue;
                }
                // Pending literals must go out before the run to keep the samples in order. With
                // 8-bit samples, the row A A B B B B becomes 1, A, A, then 129, B.
                if (!putLiterals(out, row, literalsFrom, x) || !out.put(run + kRunBias) || !putSample(out, sample))
                    return kOutputFull;
                x += run;
                literalsFrom = x;
            }
            if (!putLiterals(out, row, literalsFrom, m_width))
                return kOutputFull;
        }
        // The head is filled in last, because the size of the runs is known only now. Its first
        // field counts samples, not bytes.
        putUInt32(output, m_width * m_height);
        putUInt32(output + 4, out.used);
        *written = kHeadSize + out.used;
        *error = kNoError;
        return ZMB_OK;
    }

    // Walks the runs of one coded plane, writing the samples when `plane` is
    // given; false at the first packet that overruns its row or the runs.
    bool walk(const std::uint8_t* runs, std::uint32_t size, std::uint8_t* plane) const
    {
        std::uint32_t at = 0;
        std::uint8_t* to = plane;
        auto copySample = [&](std::uint32_t from) {
            if (!to)
                return;
            // Samples go back to the plane in this machine's order.
            std::uint16_t value = runs[from];
            if (m_sampleBytes == 2)
                value = static_cast<std::uint16_t>(value | (runs[from + 1] << 8));
            if (m_sampleBytes == 1)
                *to = static_cast<std::uint8_t>(value);
            else
                std::memcpy(to, &value, 2);
            to += m_sampleBytes;
        };
        for (std::uint32_t y = 0; y < m_height; ++y) {
            std::uint32_t filled = 0;
            while (filled < m_width) {
                if (at >= size)
                    return false;
                const std::uint32_t control = runs[at++];
                const bool literal = control < kMaxLiterals;
                // A control byte of 4 means 5 literals, 128 means a run of 3 and 255 a run of 130.
                // A run stores a single sample, so only literals multiply their byte count.
                const std::uint32_t count = literal ? control + 1 : control - kRunBias;
                const std::uint32_t bytes = (literal ? count : 1) * m_sampleBytes;
                // Both limits are written as subtractions that cannot wrap, since filled is below
                // m_width and at is no greater than size. They are tested before any sample is
                // read.
                if (count > m_width - filled || bytes > size - at)
                    return false;
                // A literal packet moves on to the next stored sample at each step, while a run
                // reads the same one again.
                for (std::uint32_t i = 0; i < count; ++i)
                    copySample(literal ? at + i * m_sampleBytes : at);
                at += bytes;
                filled += count;
            }
        }
        // Bytes left over after the last row also make the plane invalid, so the declared size has
        // to match the packets exactly.
        return at == size;
    }

    zmbResult decode(const std::uint8_t* input, std::uint32_t inputSize, std::uint8_t* output, std::uint32_t capacity,
                     std::uint32_t* written, std::uint32_t* error) const
    {
        // Every check comes before the first byte is written, so a refused
        // frame leaves the destination as it was.
        *error = kBadInput;
        // The length test comes first so that the head is read only when all 8 bytes are present.
        if (inputSize < kHeadSize || getUInt32(input) != m_width * m_height)
            return ZMB_E_INVALIDARG;
        const std::uint32_t runBytes = getUInt32(input + 4);
        // The declared runs must fit behind the head. Input beyond them is accepted and ignored.
        if (runBytes > inputSize - kHeadSize || !walk(input + kHeadSize, runBytes, nullptr))
            return ZMB_E_INVALIDARG;
        if (capacity < planeBytes()) {
            *error = kOutputTooSmall;
            return ZMB_E_BUFFERTOOSMALL;
        }
        // The result needs no check, as the same runs have just passed the first walk. Input and
        // output must not overlap, because runs are still being read while samples are written.
        walk(input + kHeadSize, runBytes, output);
        *written = planeBytes();
        *error = kNoError;
        return ZMB_OK;
    }

    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint32_t m_sampleBytes;
    bool m_encoding;
};

} // namespace

bool IsAlphaRunLength(std::uint32_t vcid)
{
    return vcid >= kFirst8Bit && vcid <= kLast16Bit;
}

// Returns null with ZMB_E_INVALIDARG for an identifier outside the family, a component type or
// chroma sampling that does not match it, or a side that is 0 or above 16384. If allocation fails,
// null comes with ZMB_E_OUTOFMEMORY instead.
std::unique_ptr<Coder> MakeAlphaRunLengthCoder(IDataFormat* compressed, IDataFormat* uncompressed, bool encoding,
                                               zmbResult* result)
{
    *result = ZMB_E_INVALIDARG;
    std::uint32_t vcid = 0;
    compressed->GetUInt32(DF_ATTR_VCID, &vcid);
    if (!IsAlphaRunLength(vcid))
        return nullptr;
    // Taking the front is valid only because the identifier was checked above; for any other the
    // span is empty.
    const Layout& layout = AlphaRunLengthLayouts(vcid).front();
    DF_ComponentType_t component = DF_ComponentType_Unknown;
    DF_ChromaSubSampling_t chroma = DF_ChromaSubSampling_Unknown;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    uncompressed->GetComponentType(DF_ATTR_COMPONENTTYPE, &component);
    uncompressed->GetChromaSubSampling(DF_ATTR_CHROMASUBSAMPLING, &chroma);
    uncompressed->GetUInt32(DF_ATTR_WIDTH, &width);
    uncompressed->GetUInt32(DF_ATTR_HEIGHT, &height);
    if (component != layout.component || chroma != layout.chroma || width == 0 || height == 0 || width > kLargestSide ||
        height > kLargestSide)
        return nullptr;
    auto coder =
        std::unique_ptr<Coder>(new (std::nothrow) AlphaRunLengthCoder(width, height, is16Bit(vcid) ? 2 : 1, encoding));
    *result = coder ? ZMB_OK : ZMB_E_OUTOFMEMORY;
    return coder;
}

// The spans refer to constant arrays at namespace scope, so they remain valid after the call.
std::span<const Layout> AlphaRunLengthLayouts(std::uint32_t vcid)
{
    if (!IsAlphaRunLength(vcid))
        return {};
    return is16Bit(vcid) ? std::span<const Layout>(kLayout16) : std::span<const Layout>(kLayout8);
}

} // namespace uncompressed_codec

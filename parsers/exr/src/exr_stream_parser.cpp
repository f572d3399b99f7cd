#include "exr_stream_parser.h"

#include "exr_file_parser.h"

#include <corbel/lut_helpers.h>
#include <harlen/frame_limits.h>
#include <kestral/image_ids.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/file.h>
#include <platform/text.h>
#include <tolm/tolm.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfChromaticities.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfThreading.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

using namespace olvaris;

namespace {

// The lines of the display window made at a time (16 MB of floats at 16384 pixels a line).
constexpr long long kBandLines = 64;

// The lines made at a time from a file read as its halves or its floats: up to four times as
// many, as long as a band holds at most half a million pixels, a whole number of
// ZIP chunks, so that each band gives the service's threads more chunks and
// pieces of the curve to share out (2K frames: 256 lines, 8 MB of floats).
long long HalfBandLines(long long width)
{
    return std::clamp<long long>((1LL << 19) / width / 16 * 16, kBandLines, 4 * kBandLines);
}

struct ReleaseImage {
    IKQImage* p = nullptr;
    ~ReleaseImage()
    {
        if (p)
            p->Release();
    }
};

// The pixels of a line the curve takes at a time on one of the service's threads.
constexpr std::size_t kCurvePiece = 256;

// The lines of a band read from the file (`from`, `fromWidth` pixels a line, the
// display window's part from pixel `fromX`) and their place in the band of the
// frame (`to`, `toFloats` a line, from pixel `toX` of line `toY`): `span`
// pixels a line, each line cut into `pieces` pieces for the curve.
// The image library's 2.14 codes of a curve's values at every half, a colour's
// and an alpha's, so that a file of halves read into 16-bit RGB or RGBA takes
// each value's code by its bits: the bytes the library's conversion of the
// curve's floats gives them.
struct FixedCodes {
    std::vector<std::uint16_t> colours, alphas;
    std::size_t samples; // of a pixel: 3, or 4 with alpha
};

// The formats of 2.14 codes whose samples of a pixel lie R, G, B (and A) in a
// line from the top: 3 or 4 of them, else 0.
std::size_t CodeSamples(const GUID& format)
{
    if (!vemtIsFormatTopDown(format))
        return 0;
    return format == VEMTUID_RGB_S2_14 ? 3 : format == VEMTUID_RGBA_S2_14 || format == MFIF_RGBA_S2_14 ? 4 : 0;
}

// The codes of `table`'s values in `format` (one CodeSamples takes), made by the
// library's conversion of a float RGBA line of the curve at every half, kept for
// the last few tables; null where a colour's code would hang on its channel or
// its alpha, which a code by a value's bits alone cannot give.
std::shared_ptr<const FixedCodes> FixedCodesOf(const std::shared_ptr<const ToneTable>& table, const GUID& format)
{
    static std::mutex lock;
    struct Kept {
        std::weak_ptr<const ToneTable> of;
        GUID format;
        std::shared_ptr<const FixedCodes> codes;
    };
    static Kept kept[4];
    const std::lock_guard<std::mutex> hold(lock);
    for (const Kept& k : kept)
        if (k.of.lock() == table && k.format == format)
            return k.codes;
    const std::size_t samples = CodeSamples(format);
    constexpr LONG kHalves = 0x10000;
    // Every half in each place, then with the alphas reversed: a colour's code
    // must not change with the alpha beside it.
    std::vector<std::uint16_t> halves(4 * kHalves);
    std::vector<std::uint16_t> made[2];
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t h = 0; h < static_cast<std::size_t>(kHalves); ++h) {
            halves[4 * h] = halves[4 * h + 1] = halves[4 * h + 2] = static_cast<std::uint16_t>(h);
            halves[4 * h + 3] = static_cast<std::uint16_t>(pass == 0 ? h : kHalves - 1 - static_cast<LONG>(h));
        }
        ReleaseImage floats, codes;
        void* raw = nullptr;
        LONG rowBytes = 0;
        if (FAILED(qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&floats.p))) ||
            FAILED(floats.p->SetFormat(MFIF_RGBA_FLOAT)) || FAILED(floats.p->Allocate(kHalves, 1)) ||
            FAILED(floats.p->GetPixels(&raw)) || !raw)
            return nullptr;
        table->ApplyToHalves(halves.data(), static_cast<float*>(raw), static_cast<std::size_t>(kHalves));
        raw = nullptr;
        if (samples == 0 ||
            FAILED(qbILConvertImage(floats.p, IID_IKQImage, reinterpret_cast<void**>(&codes.p), format,
                                    qbILGetAllFlags(), QBIL_CHANNELS_ALL)) ||
            FAILED(codes.p->GetPixels(&raw)) || !raw || FAILED(codes.p->GetRowBytes(&rowBytes)) ||
            static_cast<std::size_t>(rowBytes) != 2 * samples * static_cast<std::size_t>(kHalves))
            return nullptr;
        const auto* p = static_cast<const std::uint16_t*>(raw);
        made[pass].assign(p, p + samples * static_cast<std::size_t>(kHalves));
    }
    auto codes = std::make_shared<FixedCodes>();
    codes->samples = samples;
    codes->colours.resize(kHalves);
    codes->alphas.resize(kHalves);
    for (std::size_t h = 0; h < static_cast<std::size_t>(kHalves); ++h) {
        const std::uint16_t* a = &made[0][samples * h];
        const std::uint16_t* b = &made[1][samples * h];
        if (a[1] != a[0] || a[2] != a[0] || b[0] != a[0] || b[1] != a[0] || b[2] != a[0] ||
            (samples == 4 && b[3] != made[0][4 * (static_cast<std::size_t>(kHalves) - 1 - h) + 3]))
            return nullptr;
        codes->colours[h] = a[0];
        codes->alphas[h] = samples == 4 ? a[3] : 0;
    }
    std::rotate(kept, kept + std::size(kept) - 1, kept + std::size(kept));
    kept[0] = {table, format, codes};
    return codes;
}

struct CurveBand {
    const ToneTable* table;
    const float* from;
    const std::uint16_t* halves; // in place of `from`, when the band was read as the file's halves
    bool floats;                 // whether `from` holds the file's own floats, any values
    float* to;
    const FixedCodes* codes;     // where the band is of 2.14 codes, `to` holding them, `toFloats` codes a line
    std::size_t fromWidth, toFloats, fromX, toX, toY, span, pieces;
};

// Half RGBA pixels into the 2.14 codes of their curve's values, RGB or RGBA.
void ApplyCodes(const FixedCodes& codes, const std::uint16_t* in, std::uint16_t* out, std::size_t pixels)
{
    const std::uint16_t* const colours = codes.colours.data();
    const std::uint16_t* const alphas = codes.alphas.data();
    if (codes.samples == 3) {
        for (std::size_t i = 0; i < pixels; ++i)
            for (int c = 0; c < 3; ++c)
                out[3 * i + c] = colours[in[4 * i + c]];
        return;
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c)
            out[4 * i + c] = colours[in[4 * i + c]];
        out[4 * i + 3] = alphas[in[4 * i + 3]];
    }
}

HRESULT CurvePieces(LONG first, LONG count, void* argument)
{
    const auto& b = *static_cast<const CurveBand*>(argument);
    for (auto piece = static_cast<std::size_t>(first); piece < static_cast<std::size_t>(first) + count; ++piece) {
        const std::size_t line = piece / b.pieces, x = piece % b.pieces * kCurvePiece;
        const std::size_t from = (line * b.fromWidth + b.fromX + x) * 4;
        const std::size_t samples = b.codes ? b.codes->samples : 4;
        const std::size_t at = (b.toY + line) * b.toFloats + (b.toX + x) * samples;
        float* const to = b.to + at;
        if (b.codes)
            ApplyCodes(*b.codes, b.halves + from, reinterpret_cast<std::uint16_t*>(b.to) + at,
                       std::min(kCurvePiece, b.span - x));
        else if (b.halves)
            b.table->ApplyToHalves(b.halves + from, to, std::min(kCurvePiece, b.span - x));
        else if (b.floats)
            b.table->ApplyBetweenHalves(b.from + from, to, std::min(kCurvePiece, b.span - x));
        else
            b.table->Apply(b.from + from, to, std::min(kCurvePiece, b.span - x));
    }
    return S_OK;
}

const Imf::Chromaticities kRec709(Imath::V2f(0.64f, 0.33f), Imath::V2f(0.30f, 0.60f), Imath::V2f(0.15f, 0.06f),
                                  Imath::V2f(0.3127f, 0.3290f));

// Whether the file's colours are in Rec. 709's primaries already.
bool InRec709(const Imf::Header& header)
{
    const Imf::Chromaticities source = Imf::hasChromaticities(header) ? Imf::chromaticities(header) : kRec709;
    return source.red == kRec709.red && source.green == kRec709.green && source.blue == kRec709.blue &&
           source.white == kRec709.white;
}

// Converts the frame buffer's colours from the file's primaries to Rec. 709;
// alpha is carried through.
void AdaptChromaticities(const Imf::Header& header, float* pixels, std::size_t count)
{
    if (InRec709(header))
        return;
    const Imf::Chromaticities& target = kRec709;
    const Imf::Chromaticities source = Imf::chromaticities(header);
    Imath::M44f m;
    if (source.red == Imath::V2f(1, 0) && source.green == Imath::V2f(0, 1) && source.blue == Imath::V2f(0, 0) &&
        source.white == Imath::V2f(0, 0))
        m = Imf::XYZtoRGB(target, 1.0f);
    else
        m = Imf::RGBtoXYZ(source, 1.0f) * Imf::XYZtoRGB(target, 1.0f);
    for (std::size_t i = 0; i < count; ++i) {
        float* p = pixels + 4 * i;
        Imath::V4f v(p[0], p[1], p[2], 1.0f);
        v = v * m;
        if (v.w != 0)
            p[0] = v.x / v.w, p[1] = v.y / v.w, p[2] = v.z / v.w;
    }
}

// The base of a slice whose buffer starts with file pixel (x0, y0): the library
// adds y x yStride + x x xStride to it to reach the buffer, so the difference is
// taken modulo the address space, as the library's sum is.
char* SliceBase(void* buffer, long long x0, long long y0, std::size_t xStride, std::size_t yStride)
{
    const std::uintptr_t offset = static_cast<std::uintptr_t>(x0) * xStride + static_cast<std::uintptr_t>(y0) * yStride;
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(buffer) - offset);
}

// The layer's channels into a frame buffer through `slice` (name, RGBA place,
// fill): the default image as the library's RGBA reading gives it, luminance
// alone as grey, colours the file lacks as 0 and a missing alpha opaque; another
// layer by the channels it names.
template <class Slice>
void SliceLayer(const LayerEntry& entry, bool luminance, const Slice& slice)
{
    if (entry.readAsRgba) {
        if (luminance) {
            slice("Y", kRed, 0.0);
        } else {
            slice("R", kRed, 0.0);
            slice("G", kGreen, 0.0);
            slice("B", kBlue, 0.0);
        }
        slice("A", kAlpha, 1.0);
    } else {
        for (int c = 0; c < 4; ++c)
            if (entry.present[c])
                slice(entry.channel[c], c, 0.0);
    }
}

// Lines y0 to y1 of the data window, whose first pixel is (x0, y0) and whose
// width is `width`, as float RGBA into `pixels`, the channels of `entry`. A file
// of chroma is opened once into `rgba` for all of its lines.
void ReadLines(Imf::InputFile& file, const std::string& name, const LayerEntry& entry,
               std::unique_ptr<Imf::RgbaInputFile>& rgba, float* pixels, long long x0, long long y0, std::size_t width,
               long long y1)
{
    constexpr std::size_t pixelBytes = 4 * sizeof(float);
    char* const base = SliceBase(pixels, x0, y0, pixelBytes, pixelBytes * width);
    const std::size_t count = width * static_cast<std::size_t>(y1 - y0 + 1);
    const Imf::ChannelList& channels = file.header().channels();
    const bool luminance = channels.findChannel("Y") != nullptr;
    const bool chroma = channels.findChannel("RY") != nullptr || channels.findChannel("BY") != nullptr;
    if (entry.readAsRgba && chroma) {
        // Chroma is rebuilt by the library's own RGBA reading, which delivers halves.
        std::vector<Imf::Rgba> halves(count);
        if (!rgba)
            rgba = std::make_unique<Imf::RgbaInputFile>(name.c_str(), Imf::globalThreadCount());
        rgba->setFrameBuffer(reinterpret_cast<Imf::Rgba*>(
                                 SliceBase(halves.data(), x0, y0, sizeof(Imf::Rgba), sizeof(Imf::Rgba) * width)),
                             1, width);
        rgba->readPixels(static_cast<int>(y0), static_cast<int>(y1));
        for (std::size_t i = 0; i < count; ++i) {
            pixels[4 * i] = halves[i].r, pixels[4 * i + 1] = halves[i].g;
            pixels[4 * i + 2] = halves[i].b, pixels[4 * i + 3] = halves[i].a;
        }
        if (!luminance)
            return;
        // Where the luminance is +inf the colour rebuilt from it is not a number;
        // such a pixel is as bright as its luminance says.
        std::vector<float> y(count);
        Imf::FrameBuffer luma;
        luma.insert("Y", Imf::Slice(Imf::FLOAT, SliceBase(y.data(), x0, y0, sizeof(float), sizeof(float) * width),
                                    sizeof(float), sizeof(float) * width));
        file.setFrameBuffer(luma);
        file.readPixels(static_cast<int>(y0), static_cast<int>(y1));
        for (std::size_t i = 0; i < count; ++i)
            if (std::isinf(y[i]) && y[i] > 0)
                pixels[4 * i] = pixels[4 * i + 1] = pixels[4 * i + 2] = y[i];
        return;
    }
    // Every other file is read as float, whatever its samples (half, float,
    // uint), so values past the half range keep their size.
    Imf::FrameBuffer frameBuffer;
    const auto slice = [&](const std::string& channel, int c, double fill) {
        frameBuffer.insert(
            channel, Imf::Slice(Imf::FLOAT, base + c * sizeof(float), pixelBytes, pixelBytes * width, 1, 1, fill));
    };
    SliceLayer(entry, luminance, slice);
    file.setFrameBuffer(frameBuffer);
    file.readPixels(static_cast<int>(y0), static_cast<int>(y1));
    if (entry.readAsRgba && luminance)
        for (std::size_t i = 0; i < count; ++i)
            pixels[4 * i + 1] = pixels[4 * i + 2] = pixels[4 * i];
}

// Whether the layer's lines can be read as the file's own samples of `type`
// (halves or floats): each channel read is one of every pixel, no colour comes
// from luminance or chroma and none needs other primaries, so the curve takes
// each value as the file holds it (a half's entry by its bits, the entry of the
// float a read as floats would give).
bool ReadsAs(const Imf::Header& header, const LayerEntry& entry, Imf::PixelType type)
{
    const Imf::ChannelList& channels = header.channels();
    if (entry.readAsRgba &&
        (channels.findChannel("Y") || channels.findChannel("RY") || channels.findChannel("BY")))
        return false;
    static const char* const kRgba[] = {"R", "G", "B", "A"};
    for (int c = 0; c < 4; ++c) {
        if (!entry.readAsRgba && !entry.present[c])
            continue;
        const Imf::Channel* channel = channels.findChannel(entry.readAsRgba ? kRgba[c] : entry.channel[c].c_str());
        if (channel && (channel->type != type || channel->xSampling != 1 || channel->ySampling != 1))
            return false;
    }
    return InRec709(header);
}

// Lines y0 to y1 of the data window as half RGBA into `pixels`, as ReadLines reads
// them as floats: a colour the file lacks 0, a missing alpha opaque when the layer
// is the default image, a channel the layer does not name left as it is.
void ReadHalfLines(Imf::InputFile& file, const LayerEntry& entry, std::uint16_t* pixels, long long x0, long long y0,
                   std::size_t width, long long y1)
{
    constexpr std::size_t pixelBytes = 4 * sizeof(std::uint16_t);
    char* const base = SliceBase(pixels, x0, y0, pixelBytes, pixelBytes * width);
    Imf::FrameBuffer frameBuffer;
    const auto slice = [&](const std::string& channel, int c, double fill) {
        frameBuffer.insert(channel, Imf::Slice(Imf::HALF, base + c * sizeof(std::uint16_t), pixelBytes,
                                               pixelBytes * width, 1, 1, fill));
    };
    SliceLayer(entry, false, slice);
    file.setFrameBuffer(frameBuffer);
    file.readPixels(static_cast<int>(y0), static_cast<int>(y1));
}

// Undoes the ZIP predictor in place: each byte is the previous one plus its
// difference, stored 128 above. Sixteen bytes at a time where the processor
// has SSE2, the library's own loop taking one.
void UndoPredictor(unsigned char* t, std::size_t n)
{
    std::size_t i = 1;
#if defined(__SSE2__)
    if (n > 16) {
        const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
        __m128i carry = _mm_set1_epi8(static_cast<char>(t[0]));
        for (; i + 16 <= n; i += 16) {
            __m128i x = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i)), bias);
            x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
            x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
            x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
            x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
            x = _mm_add_epi8(x, carry);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i), x);
            // The last byte in every place, the next block's start.
            const __m128i high = _mm_unpackhi_epi8(x, x);
            carry = _mm_shuffle_epi32(_mm_unpackhi_epi16(high, high), 0xff);
        }
    }
#endif
    for (; i < n; ++i)
        t[i] = static_cast<unsigned char>(t[i - 1] + t[i] - 128);
}

// The buffers of the bands a thread read its last frame into, kept for its next:
// a transcode reads its frames on a few threads, and a band's fresh pages cost
// every frame the kernel's faults and their clearing.
struct KeptBands {
    std::vector<float> floats;
    std::vector<std::uint16_t> halves;
    std::vector<char> bytes;
    std::vector<unsigned char> inflated;
};
thread_local KeptBands t_kept;

// The chunks of ZIP or uncompressed lines one band of a file of halves or of
// floats needs: the library reads each chunk's bytes from the file, they are
// inflated and laid into the band's half or float RGBA on the service's threads,
// as the library's own read of the samples lays them. A chunk whose bytes do not
// inflate to its lines marks the band for the library's read, whose words then
// say what is wrong.
struct ZipBand {
    // The chunks' bytes and their inflated lines in the thread's kept buffers.
    ZipBand()
    {
        bytes.swap(t_kept.bytes);
        inflated.swap(t_kept.inflated);
    }
    ~ZipBand()
    {
        bytes.swap(t_kept.bytes);
        inflated.swap(t_kept.inflated);
    }
    ZipBand(const ZipBand&) = delete;
    ZipBand& operator=(const ZipBand&) = delete;
    struct Chunk {
        std::size_t at, size; // its bytes in `bytes`
        long long top, lines; // its first line (file coordinates) and its lines
    };
    std::vector<char> bytes;
    std::vector<Chunk> chunks;
    std::vector<unsigned char> inflated; // `chunkBytes` a chunk
    std::size_t chunkBytes = 0, lineBytes = 0, width = 0;
    std::size_t channels = 0;               // in the file's list, every one in each line of a chunk
    std::size_t sampleBytes = 2;            // 2 for halves, 4 for floats
    int channelOf[4] = {-1, -1, -1, -1};    // each place of RGBA: its channel in the list, or -1
    // The bytes of a place no channel fills (its fill, or 0 for a place the layer
    // leaves as it is, which nothing else writes): a line of them as a stored
    // chunk's line holds them, and parted as an inflated chunk's (see InflateChunks).
    std::vector<unsigned char> constantStored[4], constantLow[4], constantHigh[4];
    void* samples = nullptr;                // the band's lines from `y0`, `width` pixels a line
    long long y0 = 0, y1 = 0;
    std::atomic<bool> failed{false};
};

// A line of half RGBA from each place's low and high bytes, `Step` bytes apart.
template <std::size_t Step>
void LayLine(const unsigned char* const lows[4], const unsigned char* const highs[4], std::size_t width,
             std::uint16_t* __restrict row)
{
    const unsigned char* __restrict r0 = lows[0];
    const unsigned char* __restrict r1 = highs[0];
    const unsigned char* __restrict g0 = lows[1];
    const unsigned char* __restrict g1 = highs[1];
    const unsigned char* __restrict b0 = lows[2];
    const unsigned char* __restrict b1 = highs[2];
    const unsigned char* __restrict a0 = lows[3];
    const unsigned char* __restrict a1 = highs[3];
    for (std::size_t x = 0; x < width; ++x) {
        row[4 * x] = static_cast<std::uint16_t>(r0[Step * x] | r1[Step * x] << 8);
        row[4 * x + 1] = static_cast<std::uint16_t>(g0[Step * x] | g1[Step * x] << 8);
        row[4 * x + 2] = static_cast<std::uint16_t>(b0[Step * x] | b1[Step * x] << 8);
        row[4 * x + 3] = static_cast<std::uint16_t>(a0[Step * x] | a1[Step * x] << 8);
    }
}

// A line of float RGBA, as bits, from each place's bytes: the first and third
// of a value in `lows`, `Next` bytes apart, the second and fourth in `highs`,
// a value every `Step` bytes.
template <std::size_t Step, std::size_t Next>
void LayFloatLine(const unsigned char* const lows[4], const unsigned char* const highs[4], std::size_t width,
                  std::uint32_t* __restrict row)
{
    static_assert((Step == 2 && Next == 1) || (Step == 4 && Next == 2), "an inflated chunk's bytes or a stored one's");
    const auto value = [](const unsigned char* __restrict low, const unsigned char* __restrict high, std::size_t x) {
        return static_cast<std::uint32_t>(low[Step * x] | high[Step * x] << 8 | low[Step * x + Next] << 16) |
               static_cast<std::uint32_t>(high[Step * x + Next]) << 24;
    };
    const unsigned char* __restrict r0 = lows[0];
    const unsigned char* __restrict r1 = highs[0];
    const unsigned char* __restrict g0 = lows[1];
    const unsigned char* __restrict g1 = highs[1];
    const unsigned char* __restrict b0 = lows[2];
    const unsigned char* __restrict b1 = highs[2];
    const unsigned char* __restrict a0 = lows[3];
    const unsigned char* __restrict a1 = highs[3];
    std::size_t x = 0;
#if defined(__SSE2__)
    // Four pixels at a time: each place's four values (interleaved from the two
    // halves of an inflated chunk, or as a stored chunk holds them, `highs` one
    // byte on), turned into four pixels of RGBA.
    const unsigned char* const places[4] = {r0, g0, b0, a0};
    const unsigned char* const others[4] = {r1, g1, b1, a1};
    for (; x + 4 <= width; x += 4) {
        __m128 v[4];
        for (int c = 0; c < 4; ++c) {
            const unsigned char* const low = places[c] + Step * x;
            v[c] = _mm_castsi128_ps(
                Step == 2 ? _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(low)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(others[c] + Step * x)))
                          : _mm_loadu_si128(reinterpret_cast<const __m128i*>(low)));
        }
        _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
        for (int p = 0; p < 4; ++p)
            _mm_storeu_ps(reinterpret_cast<float*>(row + 4 * (x + static_cast<std::size_t>(p))), v[p]);
    }
#endif
    for (; x < width; ++x) {
        row[4 * x] = value(r0, r1, x);
        row[4 * x + 1] = value(g0, g1, x);
        row[4 * x + 2] = value(b0, b1, x);
        row[4 * x + 3] = value(a0, a1, x);
    }
}

// The thread's own decompressor, kept for its next chunks; null where it could not
// be made. A chunk is inflated whole into room of its lines' size, which
// libdeflate does several times faster than zlib's streaming inflate.
libdeflate_decompressor* ThreadsInflater()
{
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    thread_local const std::unique_ptr<libdeflate_decompressor, Free> inflater(libdeflate_alloc_decompressor());
    return inflater.get();
}

// The rows the service is given for each chunk: it runs a band of rows on one
// thread only from this many rows, and each chunk is a thread's work.
constexpr LONG kRowsAChunk = 32;

HRESULT InflateChunks(LONG first, LONG count, void* argument)
{
    auto& b = *static_cast<ZipBand*>(argument);
    for (LONG row = (first + kRowsAChunk - 1) / kRowsAChunk * kRowsAChunk; row < first + count; row += kRowsAChunk) {
        const auto i = static_cast<std::size_t>(row / kRowsAChunk);
        const ZipBand::Chunk& chunk = b.chunks[i];
        const std::size_t bytes = static_cast<std::size_t>(chunk.lines) * b.lineBytes;
        const unsigned char* low;
        const unsigned char* high;
        std::size_t step;
        const bool stored = chunk.size >= bytes;
        if (stored) {
            // Kept as it is where inflating would not make it smaller (and in a file
            // of uncompressed lines): each value low byte first.
            low = reinterpret_cast<const unsigned char*>(b.bytes.data() + chunk.at);
            high = low + 1, step = b.sampleBytes;
        } else {
            unsigned char* const to = b.inflated.data() + i * b.chunkBytes;
            // With no count of the bytes made asked for, a chunk must make its lines
            // exactly; the stream's Adler-32 check is held to them as zlib holds it.
            libdeflate_decompressor* const inflater = ThreadsInflater();
            if (!inflater || libdeflate_zlib_decompress(inflater, b.bytes.data() + chunk.at, chunk.size, to, bytes,
                                                        nullptr) != LIBDEFLATE_SUCCESS) {
                b.failed = true;
                continue;
            }
            UndoPredictor(to, bytes);
            // The bytes at even places of the lines are the first half of the chunk,
            // those at odd places the second: a half's low and high byte, or the
            // first and third and the second and fourth of a float's.
            low = to, high = to + bytes / 2, step = b.sampleBytes / 2;
        }
        for (long long line = std::max(chunk.top, b.y0); line <= std::min(chunk.top + chunk.lines - 1, b.y1);
             ++line) {
            const std::size_t rowAt = static_cast<std::size_t>(line - b.y0) * b.width * 4;
            const std::size_t lineAt = static_cast<std::size_t>(line - chunk.top) * b.channels * b.width;
            const unsigned char* lows[4];
            const unsigned char* highs[4];
            for (int c = 0; c < 4; ++c) {
                const int from = b.channelOf[c];
                if (from >= 0) {
                    lows[c] = low + (lineAt + from * b.width) * step;
                    highs[c] = high + (lineAt + from * b.width) * step;
                } else {
                    lows[c] = stored ? b.constantStored[c].data() : b.constantLow[c].data();
                    highs[c] = stored ? b.constantStored[c].data() + 1 : b.constantHigh[c].data();
                }
            }
            if (b.sampleBytes == 2)
                (stored ? LayLine<2> : LayLine<1>)(lows, highs, b.width, static_cast<std::uint16_t*>(b.samples) + rowAt);
            else
                (stored ? LayFloatLine<4, 2> : LayFloatLine<2, 1>)(lows, highs, b.width,
                                                                   static_cast<std::uint32_t*>(b.samples) + rowAt);
        }
    }
    return S_OK;
}

// Whether the file's lines can be inflated here: lines in ZIP chunks or
// uncompressed, of samples of `type` alone (halves or floats), every channel of
// every pixel, in one part; every other file is read by the library.
bool InflatesHere(Imf::InputFile& file, const Imf::Header& header, Imf::PixelType type)
{
    if (header.hasTileDescription() || !file.isComplete() ||
        (header.compression() != Imf::ZIP_COMPRESSION && header.compression() != Imf::ZIPS_COMPRESSION &&
         header.compression() != Imf::NO_COMPRESSION))
        return false;
    if (header.hasType() && header.type() != Imf::SCANLINEIMAGE)
        return false;
    for (auto channel = header.channels().begin(); channel != header.channels().end(); ++channel)
        if (channel.channel().type != type || channel.channel().xSampling != 1 || channel.channel().ySampling != 1)
            return false;
    return header.channels().begin() != header.channels().end();
}

// Sets up `band` for a file InflatesHere takes: the places of its channels and
// fills as ReadHalfLines gives them to the library.
void PlaceChannels(const Imf::Header& header, const LayerEntry& entry, std::size_t width, std::size_t sampleBytes,
                   ZipBand& band)
{
    std::string names[4];
    std::uint32_t fills[4] = {0, 0, 0, 0};
    if (entry.readAsRgba) {
        names[0] = "R", names[1] = "G", names[2] = "B", names[3] = "A";
        fills[kAlpha] = sampleBytes == 2 ? Imath::half(1.0f).bits() : std::bit_cast<std::uint32_t>(1.0f);
    } else {
        for (int c = 0; c < 4; ++c)
            if (entry.present[c])
                names[c] = entry.channel[c];
    }
    // As the library's frame buffer, which keeps the last slice of a name, each
    // name fills only the last place that names it.
    const Imf::ChannelList& channels = header.channels();
    for (int c = 0; c < 4; ++c) {
        std::uint32_t constant = 0;
        if (!names[c].empty() && std::find(names + c + 1, names + 4, names[c]) == names + 4) {
            int index = 0;
            for (auto channel = channels.begin(); channel != channels.end(); ++channel, ++index)
                if (names[c] == channel.name())
                    band.channelOf[c] = index;
            if (band.channelOf[c] < 0)
                constant = fills[c];
        }
        // The value low byte first, a line of it; an inflated chunk has the bytes at
        // even places of its lines in its first half, those at odd places in its second.
        std::vector<unsigned char>& line = band.constantStored[c];
        line.resize(sampleBytes * width);
        for (std::size_t i = 0; i < line.size(); ++i)
            line[i] = static_cast<unsigned char>(constant >> (8 * (i % sampleBytes)) & 0xff);
        band.constantLow[c].resize(line.size() / 2);
        band.constantHigh[c].resize(line.size() / 2);
        for (std::size_t i = 0; i < line.size() / 2; ++i)
            band.constantLow[c][i] = line[2 * i], band.constantHigh[c][i] = line[2 * i + 1];
    }
    for (auto channel = channels.begin(); channel != channels.end(); ++channel)
        ++band.channels;
    band.width = width;
    band.sampleBytes = sampleBytes;
    band.lineBytes = band.channels * width * sampleBytes;
    band.chunkBytes = band.lineBytes * static_cast<std::size_t>(header.compression() == Imf::ZIP_COMPRESSION ? 16 : 1);
}

// Lines y0 to y1 of the data window (whose first line is `top` and last `bottom`)
// into `band`'s samples from the file's chunks; false where a chunk does not
// inflate to its lines, which the caller then reads through the library.
bool InflateLines(Imf::InputFile& file, ZipBand& band, long long top, long long bottom, long long y0, long long y1)
{
    const long long chunkLines = static_cast<long long>(band.chunkBytes / band.lineBytes);
    band.chunks.clear();
    band.y0 = y0, band.y1 = y1;
    band.failed = false;
    std::size_t at = 0;
    for (long long first = top + (y0 - top) / chunkLines * chunkLines; first <= y1; first += chunkLines) {
        const char* data = nullptr;
        int size = 0;
        try {
            file.rawPixelData(static_cast<int>(first), data, size);
        } catch (const std::exception&) {
            return false; // the library's read says why
        }
        if (!data || size <= 0)
            return false;
        band.bytes.resize(at + static_cast<std::size_t>(size));
        std::memcpy(band.bytes.data() + at, data, static_cast<std::size_t>(size));
        band.chunks.push_back({at, static_cast<std::size_t>(size), first, std::min(chunkLines, bottom - first + 1)});
        at += static_cast<std::size_t>(size);
    }
    band.inflated.resize(band.chunks.size() * band.chunkBytes);
    if (FAILED(CTolmMultiThreadingService::Tolm(InflateChunks, static_cast<LONG>(band.chunks.size()) * kRowsAChunk,
                                                &band)))
        return false;
    return !band.failed;
}

} // namespace

CKQEXRImageStreamParser::CKQEXRImageStreamParser(CKQEXRFileParser* parser, const LayerEntry& entry)
    : m_parser(parser), m_entry(entry)
{
    m_parser->AddRef();
}

CKQEXRImageStreamParser::~CKQEXRImageStreamParser()
{
    m_parser->Release();
}

STDMETHODIMP CKQEXRImageStreamParser::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKQImageStreamParser) {
        *ppv = static_cast<IKQImageStreamParser*>(this);
        AddRef();
        return S_OK;
    }
    return m_parser->QueryInterface(riid, ppv);
}

void CKQEXRImageStreamParser::ApplyExposure(const float* in, float* out, std::size_t pixels, float exposure,
                                            float gamma)
{
    ToneCurve(false, exposure, gamma).Apply(in, out, pixels);
}

double CKQEXRImageStreamParser::FindKneeFactor(double x, double y)
{
    return ToneCurve::FindKneeFactor(x, y);
}

void CKQEXRImageStreamParser::ApplyToneMapping(const float* in, float* out, std::size_t pixels, float exposure,
                                               float gamma)
{
    ToneCurve(true, exposure, gamma).Apply(in, out, pixels);
}

STDMETHODIMP CKQEXRImageStreamParser::ReadImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    const std::string name = ExrFileName(m_parser->GetFrameFileName(frame));
    ReleaseImage work;
    try {
        if (HRESULT hr = CheckExrFile(name); FAILED(hr))
            return hr;
        Imf::InputFile file(name.c_str(), Imf::globalThreadCount());
        // A table the library rebuilt from the chunks leaves it incomplete, which
        // the check above found whole.
        const Imf::Header header = file.header();
        // The frame is the display window; the data window's pixels land at their
        // place in it, and what the file does not hold is black.
        const Imath::Box2i data = header.dataWindow();
        const Imath::Box2i display = header.displayWindow();
        const long long x0 = data.min.x, y0 = data.min.y;
        const long long w = static_cast<long long>(data.max.x) - x0 + 1;
        const long long h = static_cast<long long>(data.max.y) - y0 + 1;
        const long long dx0 = display.min.x, dy0 = display.min.y;
        const long long width = static_cast<long long>(display.max.x) - dx0 + 1;
        const long long height = static_cast<long long>(display.max.y) - dy0 + 1;
        if (w < 1 || h < 1 || width < 1 || height < 1)
            return E_FAIL;
        // Both windows must fit the ceiling, and the data window's channels be
        // able to come from the file, before anything is allocated for them.
        std::uint64_t pixelBytes = 0;
        for (auto channel = header.channels().begin(); channel != header.channels().end(); ++channel)
            pixelBytes += channel.channel().type == Imf::HALF ? 2 : 4;
        struct stat info {};
        const std::uint64_t fileBytes = ::stat(name.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
        if (HRESULT hr =
                harlen::CheckClaimedFrame(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h),
                                          pixelBytes * static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h),
                                          fileBytes, header.compression() != Imf::NO_COMPRESSION);
            FAILED(hr))
            return hr;
        if (HRESULT hr = harlen::CheckClaimedFrame(static_cast<std::uint64_t>(width),
                                                   static_cast<std::uint64_t>(height), 0, 0, false);
            FAILED(hr))
            return hr;

        // The data window's lines within the display window are read whole (the
        // library fills a line across its data window), then their part within
        // the display window goes to its place.
        const long long xa = std::max(x0, dx0), xb = std::min<long long>(data.max.x, display.max.x);
        const long long ya = std::max(y0, dy0), yb = std::min<long long>(data.max.y, display.max.y);
        const bool meet = xa <= xb && ya <= yb;
        const std::size_t span = meet ? static_cast<std::size_t>(xb - xa + 1) : 0;

        // The frame is made a band of lines at a time: a frame of float RGBA is
        // the image itself, any other format is converted from a band of floats
        // into its place (the conversion goes line by line, so the bytes are
        // those of the whole frame converted at once). What the file does not
        // hold is 0, black and transparent.
        GUID format{};
        image->GetFormat(&format);
        const bool direct = format == VEMTUID_NULL || format == MFIF_RGBA_FLOAT;
        // A file of halves is read as its halves, which take half the room and no
        // conversion before the curve; any other as floats, and a file of floats
        // as its own, which the curve takes between the halves' entries.
        const bool asHalves = ReadsAs(header, m_entry, Imf::HALF);
        const bool asFloats = !asHalves && ReadsAs(header, m_entry, Imf::FLOAT);
        const long long bandLines =
            std::min<long long>(height, asHalves || asFloats ? HalfBandLines(width) : kBandLines);
        const float gamma = !vemtIsFormatYCC(format) && m_parser->LutPreset() == 3 ? 1.0f : 2.2f;
        const ExrSettings& settings = m_parser->Settings();
        const auto exposure = static_cast<float>(settings.exposure);
        const std::shared_ptr<const ToneTable> table = ToneTable::For(settings.toneMapping == 0, exposure, gamma);
        // A file of halves read into 16-bit RGBA takes each value's code by its bits
        // into a band of the caller's format, with no band of floats between.
        std::shared_ptr<const FixedCodes> codes;
        if (asHalves && !direct && CodeSamples(format) != 0)
            codes = FixedCodesOf(table, format);
        HRESULT hr = S_OK;
        if (format == VEMTUID_NULL) {
            hr = image->SetFormat(MFIF_RGBA_FLOAT);
        } else if (!direct) {
            hr = qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&work.p));
            for (const bool byCodes : {true, false}) {
                if (byCodes && !codes)
                    continue;
                if (SUCCEEDED(hr))
                    hr = work.p->SetFormat(byCodes ? format : MFIF_RGBA_FLOAT);
                if (SUCCEEDED(hr))
                    hr = work.p->Allocate(static_cast<LONG>(width), static_cast<LONG>(bandLines));
                LONG rowBytes = 0;
                // The codes lie a line after another, as the band's floats would.
                if (SUCCEEDED(hr) &&
                    (!byCodes || (SUCCEEDED(work.p->GetRowBytes(&rowBytes)) &&
                                  static_cast<std::size_t>(rowBytes) ==
                                      static_cast<std::size_t>(width) * 2 * codes->samples)))
                    break;
                codes.reset();
            }
        }
        if (FAILED(hr))
            return hr;
        // The image's row taker, where it takes the picture (a scale of it into the
        // codec's planes), takes each band in place of a frame of the whole picture.
        hr = direct ? image->Allocate(static_cast<LONG>(width), static_cast<LONG>(height))
                    : qbILBeginRows(image, static_cast<LONG>(width), static_cast<LONG>(height));
        if (FAILED(hr))
            return hr;
        const bool handedOn = hr == S_FALSE;
        void* raw = nullptr;
        (direct ? image : work.p)->GetPixels(&raw);
        if (!raw)
            return E_UNEXPECTED;
        const std::size_t lineFloats = static_cast<std::size_t>(width) * 4;
        const std::size_t bandValues = meet ? static_cast<std::size_t>(w) * static_cast<std::size_t>(bandLines) * 4 : 0;
        // The chunks' lines write every place of a band; the library's read is given
        // a band cleared once a frame, as it leaves a place the layer does not name
        // as it is.
        std::vector<float>& pixels = t_kept.floats;
        std::vector<std::uint16_t>& halves = t_kept.halves;
        if (asHalves)
            halves.resize(bandValues);
        else
            pixels.resize(bandValues);
        bool cleared = false;
        const auto clear = [&] {
            if (!cleared)
                asHalves ? std::fill(halves.begin(), halves.end(), std::uint16_t{0})
                         : std::fill(pixels.begin(), pixels.end(), 0.0f);
            cleared = true;
        };
        std::unique_ptr<ZipBand> zip;
        if ((asHalves || asFloats) && meet && InflatesHere(file, header, asHalves ? Imf::HALF : Imf::FLOAT)) {
            zip = std::make_unique<ZipBand>();
            PlaceChannels(header, m_entry, static_cast<std::size_t>(w), asHalves ? 2 : 4, *zip);
            zip->samples = asHalves ? static_cast<void*>(halves.data()) : static_cast<void*>(pixels.data());
        }
        std::unique_ptr<Imf::RgbaInputFile> rgba;
        bool bandHeld = true; // whether the work band may hold another band's pixels
        for (long long top = 0; top < height; top += bandLines) {
            const long long lines = std::min(bandLines, height - top);
            float* const band = static_cast<float*>(raw) + (direct ? static_cast<std::size_t>(top) * lineFloats : 0);
            // The data window's lines that fall in this band, in file coordinates.
            const long long la = std::max(ya, dy0 + top), lb = std::min(yb, dy0 + top + lines - 1);
            // A band the data window covers whole is written whole by the curve.
            const bool covered = meet && xa == dx0 && xb == display.max.x && la == dy0 + top &&
                                 lb == dy0 + top + lines - 1;
            if ((direct || bandHeld) && !covered) {
                if (codes) // the code of 0 is 0
                    std::fill_n(reinterpret_cast<std::uint16_t*>(band),
                                static_cast<std::size_t>(lines) * static_cast<std::size_t>(width) * codes->samples,
                                std::uint16_t{0});
                else
                    std::fill(band, band + static_cast<std::size_t>(lines) * lineFloats, 0.0f);
            }
            bandHeld = meet && la <= lb;
            if (bandHeld) {
                if (asHalves) {
                    if (!zip || !InflateLines(file, *zip, y0, data.max.y, la, lb)) {
                        // The library reads the rest of the frame: its line buffers are its own from here.
                        zip.reset();
                        clear();
                        ReadHalfLines(file, m_entry, halves.data(), x0, la, static_cast<std::size_t>(w), lb);
                    }
                } else if (!zip || !InflateLines(file, *zip, y0, data.max.y, la, lb)) {
                    zip.reset();
                    clear();
                    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(lb - la + 1);
                    ReadLines(file, name, m_entry, rgba, pixels.data(), x0, la, static_cast<std::size_t>(w), lb);
                    AdaptChromaticities(header, pixels.data(), count);
                }
                // The curve runs on the service's threads, a piece of a line each.
                const std::size_t pieces = (span + kCurvePiece - 1) / kCurvePiece;
                CurveBand curve{};
                curve.table = table.get();
                curve.from = pixels.data(), curve.halves = asHalves ? halves.data() : nullptr;
                curve.floats = asFloats;
                curve.codes = codes.get();
                curve.fromWidth = static_cast<std::size_t>(w);
                curve.fromX = static_cast<std::size_t>(xa - x0);
                curve.to = band;
                curve.toFloats = codes ? static_cast<std::size_t>(width) * codes->samples : lineFloats;
                curve.toX = static_cast<std::size_t>(xa - dx0), curve.toY = static_cast<std::size_t>(la - dy0 - top);
                curve.span = span, curve.pieces = pieces;
                hr = CTolmMultiThreadingService::Tolm(CurvePieces, static_cast<LONG>(pieces * (lb - la + 1)), &curve);
                if (FAILED(hr))
                    return hr;
            }
            if (!direct) {
                const qbILBox box{0, 0, static_cast<LONG>(width), static_cast<LONG>(lines)};
                const qbILPoint at{0, static_cast<LONG>(top)};
                hr = handedOn ? qbILPutRows(work.p, image, &box, static_cast<LONG>(top))
                              : CTolmMultiThreadingService::qbILConvertImageTolm(
                                    work.p, image, VEMTUID_NULL, qbILGetAllFlags(), &box, &at, QBIL_CHANNELS_ALL);
                if (FAILED(hr))
                    return hr;
            }
        }
        if (work.p) {
            image->SetImageFlag(2, FALSE);
            image->SetImageFlag(1, FALSE);
        }
        float ratio = header.pixelAspectRatio();
        if (ratio == 0)
            ratio = 1.0f;
        image->SetAspect(static_cast<double>(width) * ratio, static_cast<double>(height));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& failure) {
        // The library's words say which chunk or field it found wrong.
        return harlen::RefuseDamaged(L"its OpenEXR reader found: " + platform::FromUtf8(failure.what()));
    } catch (...) {
        return E_FAIL;
    }
}

STDMETHODIMP CKQEXRImageStreamParser::WriteImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    // Each frame goes to its own file of the sequence.
    const std::string name = ExrFileName(m_parser->GetFrameFileName(frame));
    if (name.empty())
        return E_INVALIDARG;
    ReleaseImage converted;
    HRESULT hr = qbILConvertImage(image, IID_IKQImage, reinterpret_cast<void**>(&converted.p), MFIF_RGBA_FLOAT,
                                  qbILGetAllFlags(), QBIL_CHANNELS_ALL);
    if (FAILED(hr))
        return hr;
    if (m_parser->LutOption() == 0) {
        // From the editing system's video levels to the file's linear light.
        for (int step = 0; step < 2; ++step) {
            IKQImage* result = nullptr;
            hr = step == 0
                     ? KQLUTHelperApplyReverseLut(KQGetPresetLUTId(LutPreset_LinearVideo), converted.p, &result, 1.0f)
                     : KQLUTHelperApplyForwardLut(KQGetPresetLUTId(LutPreset_ITU601_709), converted.p, &result);
            if (FAILED(hr) || !result) {
                if (result)
                    result->Release();
                return FAILED(hr) ? hr : E_FAIL;
            }
            converted.p->Release();
            converted.p = result;
        }
    }
    LONG w = 0, h = 0;
    converted.p->GetSize(&w, &h);
    if (w < 1 || h < 1)
        return E_INVALIDARG;
    GUID format{};
    converted.p->GetFormat(&format);
    void* raw = nullptr;
    converted.p->GetPixels(&raw);
    if (!raw)
        return E_INVALIDARG;
    if (format != MFIF_RGBA_FLOAT)
        return E_INVALIDARG;
    const auto* in = static_cast<const float*>(raw);
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<Imf::Rgba> halves;
    try {
        halves.resize(count);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    for (std::size_t i = 0; i < count; ++i)
        halves[i] = Imf::Rgba(in[4 * i], in[4 * i + 1], in[4 * i + 2], in[4 * i + 3]);

    // A hidden file of the writer's own making beside the target, which replaces it only
    // when complete. The library opens it by name: it is handed its descriptor's path,
    // which reaches that very file whatever another user puts under the partial name.
    platform::WholeFileWriter pending(platform::FromNativePath(name));
    if (!pending.Good())
        return E_FAIL;
    const std::string held = platform::DescriptorPath(pending.Descriptor());
    try {
        const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i(w - 1, h - 1));
        Imf::RgbaOutputFile out(held.c_str(), window, window, Imf::WRITE_RGBA,
                                static_cast<float>(m_parser->WritingPixelAspect()), Imath::V2f(0, 0), 1.0f,
                                Imf::INCREASING_Y, Imf::PIZ_COMPRESSION, Imf::globalThreadCount());
        out.setFrameBuffer(halves.data(), 1, static_cast<std::size_t>(w));
        out.writePixels(h);
    } catch (...) {
        return E_FAIL;
    }
    return pending.Commit() ? S_OK : E_FAIL;
}

STDMETHODIMP CKQEXRImageStreamParser::Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQEXRImageStreamParser::SetOption(ULONG, BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQEXRImageStreamParser::Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR)
{
    return E_NOTIMPL;
}

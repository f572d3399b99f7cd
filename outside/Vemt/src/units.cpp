// What the processing units compute: wrap, extract, copy, convert, fill, 1-D
// and 3-D LUTs, blends, premultiplication, fields and the common composite
// operations. The other composite operations and alpha generation are known
// but answer "not implemented" (see README.md).
#include "vemt_objects.h"

#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace vemt_lib {

using namespace VEMT;

namespace {

// Computes the results of the processing units on the host. RunUnit picks a function by the unit's
// id, and that function fetches its images, tables and settings from the Context by name. The
// functions that work pixel by pixel check the data and layouts first, let WorkBox choose the
// rectangle and then walk it. Images are reached through DataObject::Image(), which also brings a
// newer texture back to the host, so it is called before pixel addresses are taken. Three pixel
// layouts are handled here: four floats and a 10-bit word in two byte orders.
constexpr zmbResult kNotImplemented = static_cast<zmbResult>(0x80000001u);

// Ids that Service::CreateComponent turns into a Unit. A new unit needs an entry here as well as a
// branch in RunUnit; with the entry alone it can be created but answers kNotImplemented.
const _zmbUID* const kUnits[] = {&PU_Wrap,        &PU_Extract,       &PU_Copy,        &PU_Convert,  &PU_Fill,
                                 &PU_1dLut,       &PU_3dLut,         &PU_ColorBlend,  &PU_Blend,    &PU_Composite,
                                 &PU_Premultiply, &PU_GenerateAlpha, &PU_Deinterlace, &PU_Interlace};

enum class PixelLayout { None, Float4, Word10LE, Word10BE };

PixelLayout LayoutOf(const GUID& format)
{
    if (IsEqualGUID(format, VEMTUID_RGBA_FLOAT))
        return PixelLayout::Float4;
    if (IsEqualGUID(format, VEMTUID_RGB_10LE))
        return PixelLayout::Word10LE;
    if (IsEqualGUID(format, VEMTUID_RGB_10BE))
        return PixelLayout::Word10BE;
    // None stands for any other format, and callers treat it as a refusal.
    return PixelLayout::None;
}

PixelLayout LayoutOf(IKQImage* image)
{
    GUID format{};
    // An image that is missing or cannot tell its format counts as None, so callers need no null
    // check before this one.
    return image && SUCCEEDED(image->GetFormat(&format)) ? LayoutOf(format) : PixelLayout::None;
}

// Builds the word byte by byte, so the result depends neither on the machine's byte order nor on
// the alignment of p. The bytes 12 34 56 78 (hex) give 0x12345678 as Word10BE and 0x78563412 as
// Word10LE.
inline std::uint32_t LoadWord(const BYTE* p, PixelLayout layout)
{
    if (layout == PixelLayout::Word10BE)
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

// The exact inverse of LoadWord; a change to one needs the same change in the other.
inline void StoreWord(BYTE* p, std::uint32_t w, PixelLayout layout)
{
    if (layout == PixelLayout::Word10BE) {
        p[0] = BYTE(w >> 24), p[1] = BYTE(w >> 16), p[2] = BYTE(w >> 8), p[3] = BYTE(w);
    } else {
        p[0] = BYTE(w), p[1] = BYTE(w >> 8), p[2] = BYTE(w >> 16), p[3] = BYTE(w >> 24);
    }
}

inline std::uint32_t ToCode(float v)
{
    // Written as "not greater" so that NaN becomes 0 too, instead of reaching the integer cast
    // below.
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 1023;
    // Adding 0.5 rounds to the nearest code: 0.5 gives 511.5 + 0.5 and so code 512. Values of 1
    // and above were caught before, so the result cannot exceed 1023 and spill into the next
    // channel's bits.
    return static_cast<std::uint32_t>(v * 1023.0f + 0.5f);
}

// One pixel as four floats; 10-bit words carry an opaque alpha.
inline void ReadPixel(const BYTE* p, PixelLayout layout, float out[4])
{
    if (layout == PixelLayout::Float4) {
        std::memcpy(out, p, 16);
        return;
    }
    const std::uint32_t w = LoadWord(p, layout);
    // Red sits in bits 22 to 31, green in 12 to 21 and blue in 2 to 11; the two lowest bits are
    // ignored. Code 1023 becomes exactly 1.0.
    out[0] = float((w >> 22) & 0x3FF) / 1023.0f;
    out[1] = float((w >> 12) & 0x3FF) / 1023.0f;
    out[2] = float((w >> 2) & 0x3FF) / 1023.0f;
    out[3] = 1.0f;
}

inline void WritePixel(BYTE* p, PixelLayout layout, const float in[4])
{
    if (layout == PixelLayout::Float4) {
        std::memcpy(p, in, 16);
        return;
    }
    // Alpha is dropped and the two lowest bits become 0. ToCode clips to the range 0 to 1, while
    // the float layout above keeps values outside it.
    StoreWord(p, (ToCode(in[0]) << 22) | (ToCode(in[1]) << 12) | (ToCode(in[2]) << 2), layout);
}

inline std::size_t PixelBytes(PixelLayout layout)
{
    return layout == PixelLayout::Float4 ? 16 : 4;
}

// The rectangle to work on, in pixels of the output image: the region
// "ROI" (in the data's own coordinates) or everything, clipped to both images.
bool WorkBox(const Context& context, DataObject& in, DataObject& out, LONG box[4])
{
    LONG iw = 0, ih = 0, ow = 0, oh = 0;
    in.Image()->GetSize(&iw, &ih);
    out.Image()->GetSize(&ow, &oh);
    LONG left = 0, top = 0, right = std::min(iw, ow), bottom = std::min(ih, oh);
    std::int32_t roi[4];
    // With "PosX" 100, a region that starts at 150 and is 20 wide covers the columns 50 to 69 of
    // the output. A negative width or height counts as 0 and leaves an empty box.
    if (context.Rect("ROI", roi)) {
        const LONG x = roi[0] - out.Signed("PosX"), y = roi[1] - out.Signed("PosY");
        left = std::max<LONG>(left, x);
        top = std::max<LONG>(top, y);
        right = std::min<LONG>(right, x + std::max(0, roi[2]));
        bottom = std::min<LONG>(bottom, y + std::max(0, roi[3]));
    }
    box[0] = left, box[1] = top, box[2] = right, box[3] = bottom;
    // Right and bottom are exclusive. False means there is nothing to do, which the units report
    // as ZMB_OK and not as an error.
    return left < right && top < bottom;
}

// The pixel-walking faces of the input and output images.
bool PixelFaces(DataObject& in, DataObject& out, ComPtr<IKQImage2>& src, ComPtr<IKQImage2>& dst)
{
    return SUCCEEDED(in.Image()->QueryInterface(IID_IKQImage2, src.put_void())) &&
           SUCCEEDED(out.Image()->QueryInterface(IID_IKQImage2, dst.put_void()));
}

// A 1-D table: its samples as floats over [minimum, maximum], read with linear
// interpolation and held at its ends outside that range.
struct Curve {
    // Backs `samples` only for tables of doubles. For float tables `samples` points into the
    // DataObject's own bytes, so the table must outlive the curve and must not be allocated again
    // meanwhile.
    std::vector<float> own;
    const float* samples = nullptr;
    std::size_t count = 0;
    double minimum = 0.0;
    double maximum = 1.0;

    // Returns false for a missing object, for something that is not a table and for entries that
    // are neither float nor double. `low` and `high` are the input levels of the first and the
    // last sample.
    bool Load(DataObject* table, double low, double high)
    {
        if (!table || !(table->Descriptor().kind == KIND_LUT))
            return false;
        const ACParameterType type = EntryTypeOfFormat(table->Descriptor().format);
        const std::size_t size = ParameterSize(type);
        const auto& bytes = table->Table();
        if (size == 0 || bytes.empty())
            return false;
        // The smaller of the declared and the stored length, so a "ResX" changed after the
        // allocation cannot lead past the end of the table.
        count = std::min<std::size_t>(table->ResX(), bytes.size() / size);
        if (count == 0)
            return false;
        if (type == AC_PARAM_FLOAT) {
            samples = reinterpret_cast<const float*>(bytes.data());
        } else if (type == AC_PARAM_DOUBLE) {
            own.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                double d;
                std::memcpy(&d, bytes.data() + i * 8, 8);
                own[i] = static_cast<float>(d);
            }
            samples = own.data();
        } else {
            return false;
        }
        minimum = low;
        maximum = high;
        return true;
    }

    float operator()(float x) const
    {
        const double span = maximum - minimum;
        // With one sample, or with equal levels, there is nothing to interpolate, and the division
        // by span or the step to a neighbour would fail.
        if (count == 1 || !(std::fabs(span) > 0.0))
            return samples[0];
        double pos = (x - minimum) / span * double(count - 1);
        // Also catches NaN, which must not reach the cast to an index.
        if (!(pos > 0.0))
            return samples[0];
        if (pos >= double(count - 1))
            return samples[count - 1];
        // pos lies strictly between 0 and count - 1 here, so i + 1 is a valid sample. With 5
        // samples over 0 to 1, x = 0.3 gives pos 1.2, so i is 1 and the result lies a fifth of the
        // way from sample 1 to sample 2.
        const std::size_t i = static_cast<std::size_t>(pos);
        const float t = static_cast<float>(pos - double(i));
        return samples[i] + (samples[i + 1] - samples[i]) * t;
    }
};

zmbResult Run1dLut(Context& context)
{
    DataObject* in = context.Data("Image", true);
    DataObject* out = context.Data("Image", false);
    if (!in || !out || !in->Image() || !out->Image())
        return ZMB_E_INVALIDARG;
    // A mask would change the result, so a run with one is refused rather than computed without
    // it.
    if (context.Data("MaskI", true))
        return kNotImplemented;
    const PixelLayout inLayout = LayoutOf(in->Image()), outLayout = LayoutOf(out->Image());
    if (inLayout == PixelLayout::None || outLayout == PixelLayout::None)
        return ZMB_E_INVALIDARG;
    static const char* const names[4][3] = {{"RED_LUT", "LUT_MIN_LEVEL_RED", "LUT_MAX_LEVEL_RED"},
                                            {"GREEN_LUT", "LUT_MIN_LEVEL_GREEN", "LUT_MAX_LEVEL_GREEN"},
                                            {"BLUE_LUT", "LUT_MIN_LEVEL_BLUE", "LUT_MAX_LEVEL_BLUE"},
                                            {"ALPHA_LUT", "LUT_MIN_LEVEL_ALPHA", "LUT_MAX_LEVEL_ALPHA"}};
    Curve curves[4];
    for (int c = 0; c < 3; ++c) {
        // The three colour tables are required. Levels that are not set default to 0 and 1.
        if (!curves[c].Load(context.Data(names[c][0], true), context.Number(names[c][1], 0.0),
                            context.Number(names[c][2], 1.0)))
            return ZMB_E_INVALIDARG;
    }
    // The alpha table is optional: if it cannot be loaded, alpha passes through unchanged.
    const bool alpha = curves[3].Load(context.Data(names[3][0], true), context.Number(names[3][1], 0.0),
                                      context.Number(names[3][2], 1.0));
    LONG box[4];
    ComPtr<IKQImage2> src, dst;
    if (!WorkBox(context, *in, *out, box))
        return ZMB_OK;
    if (!PixelFaces(*in, *out, src, dst))
        return ZMB_E_FAIL;
    // The alpha table plays no part on this path, as the 10-bit layouts carry no alpha.
    if (inLayout != PixelLayout::Float4 && outLayout != PixelLayout::Float4) {
        // 10-bit in and out: one code table a channel, then a look-up a sample.
        std::uint16_t map[3][1024];
        // A channel has only 1024 possible input codes, so 3072 curve evaluations replace three
        // for every pixel. The two layouts may still differ in byte order, which LoadWord and
        // StoreWord handle.
        for (int c = 0; c < 3; ++c)
            for (int code = 0; code < 1024; ++code)
                map[c][code] = static_cast<std::uint16_t>(ToCode(curves[c](float(code) / 1023.0f)));
        for (LONG y = box[1]; y < box[3]; ++y) {
            const BYTE* s = src->GetPixelAddress(box[0], y);
            BYTE* d = dst->GetPixelAddress(box[0], y);
            if (!s || !d)
                return ZMB_E_FAIL;
            for (LONG x = box[0]; x < box[2]; ++x, s += 4, d += 4) {
                const std::uint32_t w = LoadWord(s, inLayout);
                StoreWord(d,
                          (std::uint32_t(map[0][(w >> 22) & 0x3FF]) << 22) |
                              (std::uint32_t(map[1][(w >> 12) & 0x3FF]) << 12) |
                              (std::uint32_t(map[2][(w >> 2) & 0x3FF]) << 2),
                          outLayout);
            }
        }
        return ZMB_OK;
    }
    const std::size_t inStep = PixelBytes(inLayout), outStep = PixelBytes(outLayout);
    for (LONG y = box[1]; y < box[3]; ++y) {
        const BYTE* s = src->GetPixelAddress(box[0], y);
        BYTE* d = dst->GetPixelAddress(box[0], y);
        if (!s || !d)
            return ZMB_E_FAIL;
        // The pixel passes through the local p, so input and output can be the same image. A
        // 10-bit input enters with alpha 1, and a 10-bit output drops whatever alpha results.
        for (LONG x = box[0]; x < box[2]; ++x, s += inStep, d += outStep) {
            float p[4];
            ReadPixel(s, inLayout, p);
            for (int c = 0; c < 3; ++c)
                p[c] = curves[c](p[c]);
            if (alpha)
                p[3] = curves[3](p[3]);
            WritePixel(d, outLayout, p);
        }
    }
    return ZMB_OK;
}

zmbResult Run3dLut(Context& context)
{
    DataObject* in = context.Data("Image", true);
    DataObject* out = context.Data("Image", false);
    DataObject* lut = context.Data("3D_LUT", true);
    if (!in || !out || !lut || !in->Image() || !out->Image())
        return ZMB_E_INVALIDARG;
    if (context.Data("MaskI", true))
        return kNotImplemented;
    if (LayoutOf(in->Image()) != PixelLayout::Float4 || LayoutOf(out->Image()) != PixelLayout::Float4)
        return ZMB_E_INVALIDARG;
    Curve table; // the samples only; a 3-D table is read as a cube below
    if (!table.Load(lut, 0.0, 1.0))
        return ZMB_E_INVALIDARG;
    std::size_t n = 0;
    // Finds the largest n whose cube of n * n * n colours with three floats each still fits. A
    // table of 24 floats gives n = 2. One of 100 floats gives n = 3, which needs only 81, so the
    // test below refuses it.
    while ((n + 1) * (n + 1) * (n + 1) * 3 <= table.count)
        ++n;
    // An edge of at least 2 is needed because every look-up also reads the next grid point along
    // each axis. "ResX" of the table therefore has to count single floats, for example 107811 for
    // an edge of 33.
    if (n < 2 || n * n * n * 3 != table.count)
        return ZMB_E_INVALIDARG;
    const double low = context.Number("LUT_MIN_LEVEL", 0.0), high = context.Number("LUT_MAX_LEVEL", 1.0);
    // Equal levels would divide by zero in locate, so the span becomes 1 instead.
    const double span = std::fabs(high - low) > 0.0 ? high - low : 1.0;
    LONG box[4];
    ComPtr<IKQImage2> src, dst;
    if (!WorkBox(context, *in, *out, box))
        return ZMB_OK;
    if (!PixelFaces(*in, *out, src, dst))
        return ZMB_E_FAIL;
    const float* cube = table.samples;
    const double last = double(n - 1);
    // Turns a channel value into the lower grid index i and the fraction t towards i + 1. With an
    // edge of 33 and levels 0 to 1, 0.5 gives i = 16 and t = 0.
    auto locate = [&](float v, std::size_t& i, float& t) {
        double pos = (v - low) / span * last;
        // NaN is replaced first, because std::clamp would pass it on to the integer cast. Values
        // outside the levels stick to the border of the cube.
        pos = std::clamp(std::isnan(pos) ? 0.0 : pos, 0.0, last);
        // Holding i at n - 2 keeps i + 1 inside the cube. The highest value then gives i = 31 and
        // t = 1 for an edge of 33, which still yields exactly the last grid point.
        i = std::min<std::size_t>(static_cast<std::size_t>(pos), n - 2);
        t = static_cast<float>(pos - double(i));
    };
    for (LONG y = box[1]; y < box[3]; ++y) {
        const float* s = reinterpret_cast<const float*>(src->GetPixelAddress(box[0], y));
        float* d = reinterpret_cast<float*>(dst->GetPixelAddress(box[0], y));
        if (!s || !d)
            return ZMB_E_FAIL;
        for (LONG x = box[0]; x < box[2]; ++x, s += 4, d += 4) {
            std::size_t ri, gi, bi;
            float rt, gt, bt;
            locate(s[0], ri, rt);
            locate(s[1], gi, gt);
            locate(s[2], bi, bt);
            const float a = s[3];
            // Trilinear: along blue, then green, then red.
            const std::size_t sb = 3, sg = n * 3, sr = n * n * 3;
            // Blue runs fastest and red slowest. With n = 2 the steps sb, sg and sr are 3, 6 and
            // 12 floats, so the grid point red 1, green 0, blue 1 starts at float 15.
            const float* e = cube + ((ri * n + gi) * n + bi) * 3;
            float result[3];
            for (int k = 0; k < 3; ++k) {
                const float c00 = e[k] + (e[sb + k] - e[k]) * bt;
                const float c01 = e[sg + k] + (e[sg + sb + k] - e[sg + k]) * bt;
                const float c10 = e[sr + k] + (e[sr + sb + k] - e[sr + k]) * bt;
                const float c11 = e[sr + sg + k] + (e[sr + sg + sb + k] - e[sr + sg + k]) * bt;
                const float c0 = c00 + (c01 - c00) * gt, c1 = c10 + (c11 - c10) * gt;
                result[k] = c0 + (c1 - c0) * rt;
            }
            // Written only after all reads of this pixel, so the unit can work in place. Alpha
            // passes through untouched.
            d[0] = result[0], d[1] = result[1], d[2] = result[2], d[3] = a;
        }
    }
    return ZMB_OK;
}

// Copy and convert: the image library's conversion into the output's own format.
zmbResult RunConvert(Context& context, const char* inName, const char* outName)
{
    DataObject* in = context.Data(inName, true);
    DataObject* out = context.Data(outName, false);
    if (!in || !out || !in->Image())
        return ZMB_E_INVALIDARG;
    // An output without pixels is allocated from its own size values and pixel format, so those
    // have to be set before the run. An existing image is kept and decides the target format.
    if (!out->Image()) {
        zmbResult r = out->Allocate();
        if (ZMBFailed(r))
            return r;
    }
    HRESULT hr = qbILConvertImage(in->Image(), out->Image(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr,
                                  QBIL_CHANNELS_ALL);
    return FAILED(hr) ? ZMB_E_FAIL : ZMB_OK;
}

zmbResult RunFill(Context& context)
{
    DataObject* out = context.Data("Image", false);
    if (!out || !out->Image())
        return ZMB_E_INVALIDARG;
    // Colour parts that are not set give opaque black.
    qbILColor colour(context.Number("RedC", 0.0), context.Number("GreenC", 0.0), context.Number("BlueC", 0.0),
                     context.Number("AlphaC", 1.0));
    LONG w = 0, h = 0;
    out->Image()->GetSize(&w, &h);
    qbILBox box{0, 0, w, h};
    std::int32_t roi[4];
    // The region is in the data's own coordinates, so the output's position is subtracted first.
    // Without "ROI" the whole image is filled.
    if (context.Rect("ROI", roi)) {
        box.left = roi[0] - out->Signed("PosX");
        box.top = roi[1] - out->Signed("PosY");
        box.right = box.left + roi[2];
        box.bottom = box.top + roi[3];
    }
    // Each bit selects one channel, and 15 sets the lowest four. Bits that the image library does
    // not know are masked out.
    const DWORD mask = static_cast<DWORD>(context.Number("CHANNELS_TO_FILL", 15.0)) & QBIL_CHANNELS_ALL;
    return FAILED(qbILFillImageWithColor(out->Image(), colour, mask, &box, nullptr)) ? ZMB_E_FAIL : ZMB_OK;
}

// ---- blends, premultiplication and fields, on RGBA float images

// The float pixel of an image at (x, y), null outside it.
float* FloatAt(IKQImage2* image, LONG x, LONG y)
{
    return reinterpret_cast<float*>(image->GetPixelAddress(x, y));
}

// Calls fn(first, second, out) for every pixel of the box: the pixels of the
// first image, of the second (or `fixed` without one) and of the output.
template <class Fn>
zmbResult EachFloatPixel(const LONG box[4], IKQImage2* first, IKQImage2* second, const float* fixed, IKQImage2* out,
                         Fn fn)
{
    // Walks the box from top to bottom. WorkBox clips it to the images it was given, the first one
    // and the output here, so a second image has to cover the box as well. A null address ends the
    // run with ZMB_E_FAIL, and the pixels done by then stay written.
    for (LONG y = box[1]; y < box[3]; ++y) {
        for (LONG x = box[0]; x < box[2]; ++x) {
            const float* a = FloatAt(first, x, y);
            const float* b = second ? FloatAt(second, x, y) : fixed;
            float* o = FloatAt(out, x, y);
            if (!a || !b || !o)
                return ZMB_E_FAIL;
            // fn writes into a temporary, so it can go on reading both inputs even when the output
            // is one of them.
            float result[4];
            fn(a, b, result);
            std::memcpy(o, result, sizeof result);
        }
    }
    return ZMB_OK;
}

bool AllFloat(std::initializer_list<DataObject*> data)
{
    // Null entries and images without pixels count as "not float", so callers can pass the results
    // of Context::Data unchecked.
    for (DataObject* d : data)
        if (!d || !d->Image() || LayoutOf(d->Image()) != PixelLayout::Float4)
            return false;
    return true;
}

ComPtr<IKQImage2> Face2(DataObject& d)
{
    ComPtr<IKQImage2> face;
    // A failed query leaves the pointer empty, so callers have to test the result.
    d.Image()->QueryInterface(IID_IKQImage2, face.put_void());
    return face;
}

// out = a (1 - f) + b f on the channels of "ChnlMaskg"; the other channels keep a.
// `b` null mixes with the context's colour instead.
zmbResult RunMix(Context& context, DataObject* a, DataObject* b, DataObject* out)
{
    if (!AllFloat({a, out}) || (b && !AllFloat({b})))
        return ZMB_E_INVALIDARG;
    // Clamping keeps the result between the two inputs. With a factor of 0.25, a = 0.8 and b = 0.4
    // give 0.6 + 0.1 = 0.7.
    const float f = static_cast<float>(std::clamp(context.Number("BlendFactor", 0.0), 0.0, 1.0));
    // Bit 0 is red, bit 1 green, bit 2 blue and bit 3 alpha, so a mask of 7 leaves the alpha of
    // `a` as it is.
    const unsigned mask = static_cast<unsigned>(context.Number("ChnlMaskg", 15.0)) & 15u;
    const float colour[4] = {float(context.Number("RedC", 0.0)), float(context.Number("GreenC", 0.0)),
                             float(context.Number("BlueC", 0.0)), float(context.Number("AlphaC", 1.0))};
    LONG box[4];
    if (!WorkBox(context, *a, *out, box))
        return ZMB_OK;
    auto fa = Face2(*a), fo = Face2(*out);
    // fb stays empty for a colour mix, and EachFloatPixel then takes `colour` as the second pixel
    // throughout.
    ComPtr<IKQImage2> fb = b ? Face2(*b) : ComPtr<IKQImage2>();
    if (!fa || !fo || (b && !fb))
        return ZMB_E_FAIL;
    return EachFloatPixel(box, fa.get(), fb.get(), colour, fo.get(), [&](const float* pa, const float* pb, float* r) {
        for (int c = 0; c < 4; ++c)
            r[c] = (mask & (1u << c)) ? pa[c] * (1.0f - f) + pb[c] * f : pa[c];
    });
}

// Colour times alpha (times the opacity), laid over the context's colour
// where the alpha leaves room; an already premultiplied input is only scaled.
zmbResult RunPremultiply(Context& context)
{
    DataObject* in = context.Data("Image", true);
    DataObject* out = context.Data("Image", false);
    if (!AllFloat({in, out}))
        return ZMB_E_INVALIDARG;
    const float opacity = static_cast<float>(context.Number("FOREGROUND_OPACITY", 1.0));
    const bool premultiplied = context.Number("FgPremult", 0.0) != 0.0;
    const unsigned mask = static_cast<unsigned>(context.Number("ChnlMaskg", 15.0)) & 15u;
    const float colour[3] = {float(context.Number("RedC", 0.0)), float(context.Number("GreenC", 0.0)),
                             float(context.Number("BlueC", 0.0))};
    LONG box[4];
    if (!WorkBox(context, *in, *out, box))
        return ZMB_OK;
    auto fi = Face2(*in), fo = Face2(*out);
    if (!fi || !fo)
        return ZMB_E_FAIL;
    // `colour` is passed as the fixed second pixel only because EachFloatPixel refuses a null one;
    // the lambda reads it through its capture. It has three entries, so fn must not read a fourth.
    return EachFloatPixel(box, fi.get(), nullptr, colour, fo.get(), [&](const float* p, const float*, float* r) {
        const float alpha = p[3] * opacity;
        for (int c = 0; c < 3; ++c) {
            // With opacity 0.5, a colour of 0.8 at alpha 0.5 gives alpha 0.25 and 0.8 * 0.25 =
            // 0.2. The premultiplied form of that pixel, 0.4, gives 0.4 * 0.5 = 0.2 as well. Three
            // quarters of the context's colour are then added in both cases.
            const float v = (premultiplied ? p[c] * opacity : p[c] * alpha) + colour[c] * (1.0f - alpha);
            r[c] = (mask & (1u << c)) ? v : p[c];
        }
        r[3] = (mask & 8u) ? alpha : p[3];
    });
}

// Every second row of the frame from row `first` into the field's rows, or
// back from the field into the frame when `fromFrame` is false.
zmbResult CopyField(DataObject& frame, DataObject& field, LONG first, bool fromFrame)
{
    if (!AllFloat({&frame, &field}))
        return ZMB_E_INVALIDARG;
    auto ff = Face2(frame), fd = Face2(field);
    if (!ff || !fd)
        return ZMB_E_FAIL;
    LONG fw = 0, fh = 0, dw = 0, dh = 0;
    frame.Image()->GetSize(&fw, &fh);
    field.Image()->GetSize(&dw, &dh);
    // Only the width that both images share is copied, at 16 bytes a pixel.
    const std::size_t bytes = std::size_t(std::min(fw, dw)) * 16;
    // `row` counts frame rows and k field rows. For a frame of 1080 rows and first = 1, the rows
    // 1, 3 up to 1079 match the field rows 0 to 539. The copy ends with whichever image runs out
    // first.
    for (LONG row = first, k = 0; row < fh && k < dh; row += 2, ++k) {
        BYTE* a = ff->GetRow(nullptr, row);
        BYTE* b = fd->GetRow(nullptr, k);
        if (!a || !b)
            return ZMB_E_FAIL;
        if (fromFrame)
            std::memcpy(b, a, bytes);
        else
            std::memcpy(a, b, bytes);
    }
    return ZMB_OK;
}

// "FIELD_MODE" 3: the first field into "Image" and the second into
// "ODD_FIELD"; 2: the first field only; 1: the second field into "Image".
zmbResult RunDeinterlace(Context& context)
{
    DataObject* in = context.Data("Image", true);
    DataObject* out = context.Data("Image", false);
    if (!in || !out)
        return ZMB_E_INVALIDARG;
    const int mode = static_cast<int>(context.Number("FIELD_MODE", 3.0));
    if (mode == 1)
        return CopyField(*in, *out, 1, true);
    zmbResult r = CopyField(*in, *out, 0, true);
    // Any mode other than 1 and 3 ends here, after the first field.
    if (ZMBFailed(r) || mode != 3)
        return r;
    // The first field is already in "Image" at this point, so a missing "ODD_FIELD" returns an
    // error although one output has been written.
    DataObject* odd = context.Data("ODD_FIELD", false);
    return odd ? CopyField(*in, *odd, 1, true) : ZMB_E_INVALIDARG;
}

zmbResult RunInterlace(Context& context)
{
    DataObject* even = context.Data("EVEN_FIELD", true);
    DataObject* odd = context.Data("ODD_FIELD", true);
    DataObject* out = context.Data("Image", false);
    if (!even || !odd || !out)
        return ZMB_E_INVALIDARG;
    // CopyField takes the frame first, so the output stands in the frame's place and `false` turns
    // the copy towards it. The even field fills rows 0, 2, 4 and the odd one rows 1, 3, 5. The
    // output must already have float pixels, as nothing is allocated here.
    zmbResult r = CopyField(*out, *even, 0, false);
    return ZMBFailed(r) ? r : CopyField(*out, *odd, 1, false);
}

// One sample of a composite: background b and foreground f of one channel,
// the foreground's alpha fa and the background's alpha ba. False for an
// operation the library does not compute.
bool CompositeSample(const char* op, float b, float f, float fa, float ba, float& out)
{
    // A null operation keeps the background and counts as computed. OVER expects a premultiplied
    // foreground: f = 0.3 with alpha 0.5 over b = 0.4 gives 0.3 + 0.4 * 0.5 = 0.5. Only ADD and
    // SUBSTRACT clip, at 1 and at 0; the others can leave that range when their inputs do.
    if (!op)
        out = b; // bypass
    else if (std::strcmp(op, "COMPOP_OVER") == 0)
        out = f + b * (1.0f - fa);
    else if (std::strcmp(op, "COMPOP_IN") == 0)
        out = f * ba;
    else if (std::strcmp(op, "COMPOP_OUT") == 0)
        out = f * (1.0f - ba);
    else if (std::strcmp(op, "COMPOP_ADD") == 0)
        out = std::min(1.0f, b + f);
    else if (std::strcmp(op, "COMPOP_ADDNOCLIP") == 0)
        out = b + f;
    else if (std::strcmp(op, "COMPOP_SUBSTRACT") == 0)
        out = std::max(0.0f, b - f);
    else if (std::strcmp(op, "COMPOP_DIFF") == 0)
        out = std::fabs(b - f);
    else if (std::strcmp(op, "COMPOP_MULT") == 0)
        out = b * f;
    else if (std::strcmp(op, "COMPOP_LIGHTER") == 0)
        out = std::max(b, f);
    else if (std::strcmp(op, "COMPOP_DARKER") == 0)
        out = std::min(b, f);
    else
        return false;
    return true;
}

// Colour channels by "BLENDING_MODE", alpha by "BLENDING_MODE_ALPHA", the
// result mixed with the background by "MIX"; channels outside "ChnlMaskg"
// keep the background. Premultiplied layers are taken as they come.
zmbResult RunComposite(Context& context)
{
    DataObject* back = context.Data("BackgroundI", true);
    DataObject* front = context.Data("ForegroundI", true);
    DataObject* out = context.Data("Image", false);
    if (!AllFloat({back, front, out}))
        return ZMB_E_INVALIDARG;
    if (context.Data("MaskI", true))
        return kNotImplemented;
    const char* colourOp = context.Text("BLENDING_MODE");
    const char* alphaOp = context.Text("BLENDING_MODE_ALPHA");
    float probe = 0.0f;
    // A trial call with zeros finds out whether both operations can be computed before any pixel
    // is written. This is why the loop below can ignore the return value.
    if (!CompositeSample(colourOp, 0, 0, 0, 0, probe) || !CompositeSample(alphaOp, 0, 0, 0, 0, probe))
        return kNotImplemented;
    const float mix = static_cast<float>(std::clamp(context.Number("MIX", 1.0), 0.0, 1.0));
    const unsigned mask = static_cast<unsigned>(context.Number("ChnlMaskg", 15.0)) & 15u;
    LONG box[4];
    if (!WorkBox(context, *back, *out, box))
        return ZMB_OK;
    auto fb = Face2(*back), ff = Face2(*front), fo = Face2(*out);
    if (!fb || !ff || !fo)
        return ZMB_E_FAIL;
    return EachFloatPixel(box, fb.get(), ff.get(), nullptr, fo.get(), [&](const float* b, const float* f, float* r) {
        for (int c = 0; c < 4; ++c) {
            float v = b[c];
            // The alpha channel goes through the same formulas with its own operation, so for c =
            // 3 the values f[c] and fa are equal, and b[c] and ba as well.
            CompositeSample(c < 3 ? colourOp : alphaOp, b[c], f[c], f[3], b[3], v);
            // At full mix v is taken as it is, which avoids the rounding of b + (v - b). Otherwise
            // b = 0.2 and v = 0.6 with a mix of 0.25 give 0.3.
            r[c] = (mask & (1u << c)) ? (mix >= 1.0f ? v : b[c] + (v - b[c]) * mix) : b[c];
        }
    });
}

zmbResult RunWrap(Context& context)
{
    IUnknown* buffer = context.Object("Buffer", true);
    DataObject* target = context.Data("Target", false);
    if (!buffer || !target)
        return ZMB_E_INVALIDARG;
    ComPtr<IKQImage> image;
    // The object is known only as IUnknown, so the query decides whether it is an image at all.
    if (FAILED(buffer->QueryInterface(IID_IKQImage, image.put_void())))
        return ZMB_E_NOINTERFACE;
    // Nothing is copied: the target refers to the wrapped image from now on.
    return target->AttachImage(image.get());
}

zmbResult RunExtract(Context& context)
{
    DataObject* source = context.Data("Src", true);
    if (!source || !source->Image())
        return ZMB_E_INVALIDARG;
    // Image() has brought the host pixels up to date before the image is handed out. The result is
    // an output object, so the caller gets it with GetObject("Buffer", 0). SetObject takes a void*
    // and reads it as IUnknown*, so the cast must be made here.
    return context.SetObject("Buffer", static_cast<IUnknown*>(source->Image()), 0);
}

} // namespace

bool IsKnownUnit(const _zmbUID& id)
{
    // Compares the ids by value, not by address, so a copy of an id from the caller is found too.
    return std::any_of(std::begin(kUnits), std::end(kUnits), [&](const _zmbUID* u) { return *u == id; });
}

// The two table units accept just the layouts that their own loops can read: all three for the 1-D
// table and only RGBA float for the 3-D one. For the rest the image library's answer counts.
bool UnitTakesFormat(const _zmbUID& unit, const GUID& pixelFormat)
{
    if (unit == PU_1dLut)
        return LayoutOf(pixelFormat) != PixelLayout::None;
    if (unit == PU_3dLut)
        return LayoutOf(pixelFormat) == PixelLayout::Float4;
    return qbILIsFormatConvertible(pixelFormat) != FALSE;
}

zmbResult RunUnit(const _zmbUID& id, Context& context)
{
    if (id == PU_1dLut)
        return Run1dLut(context);
    if (id == PU_3dLut)
        return Run3dLut(context);
    // Copy and convert do the same work and differ only in the names under which the context holds
    // the data.
    if (id == PU_Copy)
        return RunConvert(context, "Image", "Image");
    if (id == PU_Convert)
        return RunConvert(context, "DataIn", "DataOut");
    if (id == PU_Fill)
        return RunFill(context);
    if (id == PU_Wrap)
        return RunWrap(context);
    if (id == PU_Extract)
        return RunExtract(context);
    if (id == PU_Blend)
        return RunMix(context, context.Data("BackgroundI", true), context.Data("ForegroundI", true),
                      context.Data("Image", false));
    // Null in place of the second image makes RunMix use the context's colour.
    if (id == PU_ColorBlend)
        return RunMix(context, context.Data("Image", true), nullptr, context.Data("Image", false));
    if (id == PU_Premultiply)
        return RunPremultiply(context);
    if (id == PU_Composite)
        return RunComposite(context);
    if (id == PU_Deinterlace)
        return RunDeinterlace(context);
    if (id == PU_Interlace)
        return RunInterlace(context);
    // Reached by PU_GenerateAlpha, which is listed in kUnits but has no branch here.
    return kNotImplemented;
}

} // namespace vemt_lib

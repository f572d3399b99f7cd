// The processing operations of the image-processing front: each configures
// one unit of the library through its context and runs it.
#include "vemt_context.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace corbel_vemt;
using VEMT::IACData;

namespace {

// Compared with the red table's entry count in Apply1dLut. A table of exactly 8192 entries is used
// as it is, while 8193 entries in red cause all four tables to be resampled to this length.
constexpr ULONG kMaxCardLutEntries = 8192;

// The position in the array is the blending mode's value, so an entry must not be inserted,
// dropped or reordered unless the enumeration changes with it. Position 33 is deliberately a null
// pointer: that mode is in range but has no operation name, so anyone who looks up a name must be
// ready for null.
const char* const kCompositeNames[kQbILBlendingModeCount] = {"COMPOP_OVER",          "COMPOP_IN",
                                                             "COMPOP_OUT",           "COMPOP_ATOP",
                                                             "COMPOP_XOR",           "COMPOP_ADD",
                                                             "COMPOP_ADDNOCLIP",     "COMPOP_EXCLUSION",
                                                             "COMPOP_DARKADD",       "COMPOP_NEGATIVESUM",
                                                             "COMPOP_DIFF",          "COMPOP_SUBSTRACT",
                                                             "COMPOP_MULT",          "COMPOP_DIV",
                                                             "COMPOP_LINEARINTERP",  "COMPOP_SMOOTHINTERP",
                                                             "COMPOP_STEEPINTERP",   "COMPOP_OVERLAY",
                                                             "COMPOP_HARDLIGHT",     "COMPOP_SOFTLIGHT",
                                                             "COMPOP_COLORDODGE",    "COMPOP_COLORBURN",
                                                             "COMPOP_DODGEDINVBURN", "COMPOP_DARKDODGE",
                                                             "COMPOP_BRIGHTBURN",    "COMPOP_LIGHTER",
                                                             "COMPOP_DARKER",        "COMPOP_NONADD",
                                                             "COMPOP_INVNONADD",     "COMPOP_LIGHTNESS",
                                                             "COMPOP_COL",           "COMPOP_LUMA",
                                                             "COMPOP_CHROMA",        nullptr,
                                                             "COMPOP_BURNINVDODGED"};

// "ROI" from the region, or the full bounds of `boundsOf`.
HRESULT SetRegion(VEMT::IACContextInitialize* context, const qbILBbox2l* roi, IACData* boundsOf)
{
    long box[4] = {0, 0, 0, 0};
    if (roi) {
        // The order is offset x, offset y, width, height, not two corners. A region at (10, 20)
        // that is 100 wide and 50 high gives 10, 20, 100, 50. `boundsOf` is not looked at on this
        // path, which is why SetLutImages can pass null for it.
        box[0] = roi->GetOffsetX(), box[1] = roi->GetOffsetY(), box[2] = roi->GetSizeX(), box[3] = roi->GetSizeY();
    } else {
        HRESULT hr = Bounds(boundsOf, box);
        if (FAILED(hr))
            return hr;
    }
    return VEMTSetROI(context, box[0], box[1], box[2], box[3]);
}

// "MaskBox" and "MaskI" cleared, "MaskChnl" 0.
HRESULT ClearMasks(VEMT::IACContextInitialize* context)
{
    context->Clear("MaskBox");
    context->Clear("MaskI");
    return SetInt(context, "MaskChnl", 0);
}

// The images, region and matte of a LUT unit: "ROI" only when given; the
// masks cleared, then the matte and its channel when there is one.
HRESULT SetLutImages(VEMT::IACContextInitialize* context, IACData* input, IACData* dst, const qbILBbox2l* roi,
                     IACData* mask, ULONG maskChannel)
{
    // Source and destination share the slot name "Image"; the last argument tells them apart.
    // Throughout these operations 1 goes with data the unit reads and 0 with data it writes, so
    // swapping the two would turn the source into the target.
    HRESULT hr = context->SetData("Image", input, 1);
    if (FAILED(hr) || FAILED(hr = context->SetData("Image", dst, 0)))
        return hr;
    // Without a region nothing is written to "ROI" here, unlike the operations that call SetRegion
    // unconditionally and fall back to the bounds of an image.
    if (roi && FAILED(hr = SetRegion(context, roi, nullptr)))
        return hr;
    // The clearing has to come before the matte is set, since it empties "MaskI" and sets
    // "MaskChnl" to 0. In the other order a matte passed by the caller would be wiped before the
    // unit runs.
    ClearMasks(context);
    if (mask) {
        context->SetData("MaskI", mask, 1);
        SetInt(context, "MaskChnl", static_cast<std::int32_t>(maskChannel));
    }
    return S_OK;
}

// Reads a table's float level into a value preset to 0.
float Level(IACData* table, const char* name)
{
    float v = 0.0f;
    if (table)
        GetDataValue(table, name, v);
    return v;
}

// The table's entries as floats (float or double tables), empty otherwise.
std::vector<float> TableSamples(IACData* table)
{
    std::vector<float> out;
    ComPtr<VEMT::IACRawBuffer> raw;
    VEMT::ACDataDescriptor d{};
    // Each failure in this function ends in an empty vector rather than an error code, so callers
    // have to test the size. Apply1dLut does so and turns fewer than two samples into a failure.
    if (!table || FAILED(VEMTGetDescriptor(table, d)) ||
        FAILED(table->QueryInterface(VEMT::IID_IACRawBuffer, reinterpret_cast<void**>(raw.put()))) || !raw)
        return out;
    void* memory = nullptr;
    std::uint32_t bytes = 0;
    std::uint32_t entries = 0;
    GetDataValue(table, "ResX", entries);
    if (FAILED(raw->GetBuffer(&memory, &bytes)) || !memory)
        return out;
    const VEMT::ACParameterType type = VEMTParamTypeFromFormat(static_cast<ULONG>(d.format));
    // The element size also serves as the type marker: 4 for float, 8 for double, and 0 for types
    // that are not read. The early return on 0 also keeps the division below from dividing by
    // zero.
    const std::uint32_t size = type == VEMT::AC_PARAM_DOUBLE ? 8 : type == VEMT::AC_PARAM_FLOAT ? 4 : 0;
    if (size == 0)
        return out;
    // The count named by the table is limited to what the buffer can hold, so the loop stays
    // inside it. With ResX 32 and a float buffer of 100 bytes, 100 / 4 = 25 entries are read.
    entries = std::min(entries, bytes / size);
    out.resize(entries);
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (size == 4) {
            // Copying bytes instead of casting the pointer places no alignment demand on the
            // buffer.
            std::memcpy(&out[i], static_cast<const std::uint8_t*>(memory) + i * 4, 4);
        } else {
            double v;
            std::memcpy(&v, static_cast<const std::uint8_t*>(memory) + i * 8, 8);
            out[i] = static_cast<float>(v);
        }
    }
    return out;
}

} // namespace

const char* CVEMTHelper::CompositeOperationName(LONG mode)
{
    // Null has two meanings here: the mode is out of range, or it is the in-range mode without a
    // name. Composite checks the range itself beforehand, so there a null can only be the second
    // case.
    return mode >= 0 && mode < kQbILBlendingModeCount ? kCompositeNames[mode] : nullptr;
}

// Last step of the operations. A direct run goes through VEMTVerifyNExecute, needs no executor and
// ignores `flag`; otherwise the executor gets the unit together with `flag`. The unit's identifier
// is accepted but not used. Inputs, outputs and parameters must already be in the context when
// this is called.
HRESULT CVEMTHelper::RunUnit(const _zmbUID&, VEMT::IACContextInitialize* context, VEMT::IPU* unit, bool direct,
                             long flag)
{
    if (direct)
        return VEMTVerifyNExecute(context, unit);
    if (!m_executor)
        return E_UNEXPECTED;
    return m_executor->Execute(unit, context, static_cast<std::uint32_t>(flag));
}

// Binds four tables, one per channel, and runs the unit through the executor. All four are
// required, alpha included. Images on the graphics card get extra preparation first: a separate
// input when working in place, a nonzero flag, and tables cut to the permitted length.
HRESULT CVEMTHelper::Apply1dLut(IACData* src, IACData* dst, IACData* red, IACData* green, IACData* blue, IACData* alpha,
                                const qbILBbox2l* roi, IACData* mask, ULONG maskChannel, long flag)
{
    if (!m_executor)
        return E_UNEXPECTED;
    if (!src || !dst || !red || !green || !blue || !alpha)
        return KQ_VEMT_E_FAILURE;
    UnitRun run;
    HRESULT hr = run.Create(*this, VEMT::PU_1dLut);
    if (FAILED(hr))
        return hr;
    // `input` is what the unit reads and starts out as the source itself. It is exchanged for a
    // clone only when source and destination are the same image on the card, so that the unit does
    // not read pixels it is overwriting. In other domains the same image is passed for both.
    ComPtr<IACData> input(src);
    IACData* tables[4] = {red, green, blue, alpha};
    // Stays empty unless the tables are shortened, and the binding loop further down relies on
    // that to choose between original and replacement. It is declared at function level so that
    // the replacements outlive the card branch and still exist when the unit runs.
    ComPtr<IACData> reduced[4];
    if (InDomain(src, VEMT::DOMAIN_GraphicsCard)) {
        if (src == dst && FAILED(hr = CloneVEMTImage(src, input.put(), _zmbUID{}, nullptr)))
            return hr;
        // On the card a flag of 0 is never passed on; it becomes 1. Other values are kept as the
        // caller gave them.
        if (flag == 0)
            flag = 1;
        std::uint32_t count = 0;
        // Red alone decides whether resampling happens. Once it does, each of the four tables is
        // resampled from its own sample count, so all of them end up with 8192 entries even if
        // their lengths differed.
        GetDataValue(red, "ResX", count);
        if (count > kMaxCardLutEntries) {
            // Tables on the card hold at most 8192 entries: resample each over
            // its whole range so that the top of the curve is kept.
            const VEMT::ACAttribute attribute{VEMT::KIND_LUT, 2, VEMT::DOMAIN_SystemMemory};
            for (int c = 0; c < 4; ++c) {
                std::vector<float> samples = TableSamples(tables[c]);
                // Interpolation needs two neighbouring samples. With 0 or 1 the unsigned
                // `samples.size() - 2` below would wrap to a huge index. The same test catches
                // tables that TableSamples could not read.
                if (samples.size() < 2)
                    return KQ_VEMT_E_FAILURE;
                std::vector<float> small(kMaxCardLutEntries);
                // Dividing the intervals, not the entries, makes first fall on first and last on
                // last. For 65536 samples the step is 65535 / 8191, about 8.00085; plain 65536 /
                // 8192 = 8 would stop at sample 65528 and lose the top of the curve.
                const double step = double(samples.size() - 1) / double(kMaxCardLutEntries - 1);
                for (ULONG k = 0; k < kMaxCardLutEntries; ++k) {
                    const double pos = k * step;
                    // The lower neighbour is held at the second last sample so that `i + 1` stays
                    // valid. At k = 8191 with 65536 samples, pos is about 65535, i becomes 65534
                    // and t about 1, which yields the last sample.
                    const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(pos), samples.size() - 2);
                    const double t = pos - double(i);
                    small[k] = static_cast<float>(samples[i] + (samples[i + 1] - samples[i]) * t);
                }
                reduced[c].reset();
                *reduced[c].put() = WrapArrayInLUT(small.data(), kMaxCardLutEntries, 2, attribute.domain);
                if (!reduced[c])
                    return KQ_VEMT_E_FAILURE;
            }
        }
    }
    if (FAILED(hr = SetLutImages(run.context.get(), input.get(), dst, roi, mask, maskChannel)))
        return hr;
    static const char* const tableNames[4] = {"RED_LUT", "GREEN_LUT", "BLUE_LUT", "ALPHA_LUT"};
    static const char* const levelNames[4][2] = {{"LUT_MIN_LEVEL_RED", "LUT_MAX_LEVEL_RED"},
                                                 {"LUT_MIN_LEVEL_GREEN", "LUT_MAX_LEVEL_GREEN"},
                                                 {"LUT_MIN_LEVEL_BLUE", "LUT_MAX_LEVEL_BLUE"},
                                                 {"LUT_MIN_LEVEL_ALPHA", "LUT_MAX_LEVEL_ALPHA"}};
    for (int c = 0; c < 4; ++c) {
        // The levels come from the original tables even when a shortened one is bound. Resampling
        // covers the same range from end to end, so the original minimum and maximum still
        // describe it.
        const float low = Level(tables[c], "LUT_MIN_LEVEL"), high = Level(tables[c], "LUT_MAX_LEVEL");
        IACData* use = reduced[c] ? reduced[c].get() : tables[c];
        if (FAILED(hr = run.context->SetData(tableNames[c], use, 1)) ||
            FAILED(hr = SetFloat(run.context.get(), levelNames[c][0], low)) ||
            FAILED(hr = SetFloat(run.context.get(), levelNames[c][1], high)))
            return hr;
    }
    SetInt(run.context.get(), "INTERPOLATION_MODE", 1);
    SetInt(run.context.get(), "EXTRAPOLATION_MODE", 1);
    return RunUnit(VEMT::PU_1dLut, run.context.get(), run.unit.get(), false, flag);
}

// Convenience form for internal images: both are wrapped, then the main overload runs over them
// with no region and no matte. The wrappers are held in local pointers until that call returns. If
// either cannot be wrapped, the result is E_POINTER and nothing is run.
HRESULT CVEMTHelper::Apply1dLut(IUnknown* srcImage, IUnknown* dstImage, IACData* red, IACData* green, IACData* blue,
                                IACData* alpha, bool flag)
{
    ComPtr<IACData> src(WrapInternalImage(srcImage, nullptr, nullptr, nullptr), false);
    ComPtr<IACData> dst(WrapInternalImage(dstImage, nullptr, nullptr, nullptr), false);
    if (!src || !dst)
        return E_POINTER;
    return Apply1dLut(src.get(), dst.get(), red, green, blue, alpha, nullptr, nullptr, 0, flag ? 1 : 0);
}

// Follows the same path as the one-dimensional case but with a single table, which is bound at
// whatever size it has. A missing executor is reported before missing arguments, so E_UNEXPECTED
// says nothing about the images or the table.
HRESULT CVEMTHelper::Apply3dLut(IACData* src, IACData* dst, IACData* lut, const qbILBbox2l* roi, IACData* mask,
                                ULONG maskChannel, long flag)
{
    if (!m_executor)
        return E_UNEXPECTED;
    if (!src || !dst || !lut)
        return KQ_VEMT_E_FAILURE;
    UnitRun run;
    HRESULT hr = run.Create(*this, VEMT::PU_3dLut);
    if (FAILED(hr))
        return hr;
    ComPtr<IACData> input(src);
    if (InDomain(src, VEMT::DOMAIN_GraphicsCard)) {
        if (src == dst && FAILED(hr = CloneVEMTImage(src, input.put(), _zmbUID{}, nullptr)))
            return hr;
        if (flag == 0)
            flag = 1;
    }
    if (FAILED(hr = SetLutImages(run.context.get(), input.get(), dst, roi, mask, maskChannel)))
        return hr;
    // The level range is read from the table and handed to the unit as separate parameters,
    // because the unit's context receives it under its own names.
    if (FAILED(hr = run.context->SetData("3D_LUT", lut, 1)) ||
        FAILED(hr = SetFloat(run.context.get(), "LUT_MIN_LEVEL", Level(lut, "LUT_MIN_LEVEL"))) ||
        FAILED(hr = SetFloat(run.context.get(), "LUT_MAX_LEVEL", Level(lut, "LUT_MAX_LEVEL"))))
        return hr;
    return RunUnit(VEMT::PU_3dLut, run.context.get(), run.unit.get(), false, flag);
}

// Runs directly, not through the executor, and therefore works on a helper that has none. Without
// a region the bounds of the input are used.
HRESULT CVEMTHelper::ColorBlend(IACData* src, IACData* dst, double factor, const qbILColor& colour, ULONG mask,
                                const qbILBbox2l* roi)
{
    if (!src || !dst)
        return KQ_VEMT_E_NULLPOINTER;
    UnitRun run;
    HRESULT hr = run.Create(*this, VEMT::PU_ColorBlend);
    if (FAILED(hr))
        return hr;
    ComPtr<IACData> input(src);
    if (src == dst && InDomain(src, VEMT::DOMAIN_GraphicsCard) &&
        FAILED(hr = CloneVEMTImage(src, input.put(), _zmbUID{}, nullptr)))
        return hr;
    // The channel mask keeps the low three bits and always adds bit value 8, while the field mask
    // is passed unchanged. A mask of 5 gives channels 13 and fields 5; a mask of 0 still gives
    // channels 8.
    const long channels = static_cast<long>((mask & 7) | 8), fields = static_cast<long>(mask);
    if (FAILED(hr = run.context->SetData("Image", input.get(), 1)) ||
        FAILED(hr = run.context->SetData("Image", dst, 0)) ||
        FAILED(hr = SetRegion(run.context.get(), roi, input.get())) || FAILED(hr = ClearMasks(run.context.get())) ||
        FAILED(hr = VEMTSetChannelMask(run.context.get(), channels)) ||
        FAILED(hr = VEMTSetFieldMask(run.context.get(), fields)) ||
        FAILED(hr = VEMTSetInputColor(run.context.get(), colour.GetRed(), colour.GetGreen(), colour.GetBlue(),
                                      colour.GetAlpha())) ||
        FAILED(hr = SetDouble(run.context.get(), "BlendFactor", std::clamp(factor, 0.0, 1.0))))
        return hr;
    return RunUnit(VEMT::PU_ColorBlend, run.context.get(), run.unit.get(), true, 0);
}

// Mixes two inputs into a third image by one factor, run directly like ColorBlend. When no region
// is given, the background's bounds set the area, so the background decides the extent of the work
// and not the destination.
HRESULT CVEMTHelper::Blend(IACData* background, IACData* foreground, IACData* dst, double factor, ULONG mask,
                           const qbILBbox2l* roi)
{
    if (!background || !foreground || !dst)
        return KQ_VEMT_E_NULLPOINTER;
    UnitRun run;
    HRESULT hr = run.Create(*this, VEMT::PU_Blend);
    if (FAILED(hr))
        return hr;
    ComPtr<IACData> back(background), front(foreground);
    if (InDomain(background, VEMT::DOMAIN_GraphicsCard)) {
        if (background == dst)
            hr = CloneVEMTImage(background, back.put(), _zmbUID{}, nullptr);
        else if (foreground == dst)
            hr = CloneVEMTImage(foreground, front.put(), _zmbUID{}, nullptr);
        if (FAILED(hr))
            return hr;
    }
    const long channels = static_cast<long>((mask & 7) | 8), fields = static_cast<long>(mask);
    if (FAILED(hr = run.context->SetData("BackgroundI", back.get(), 1)) ||
        FAILED(hr = run.context->SetData("ForegroundI", front.get(), 1)) ||
        FAILED(hr = run.context->SetText("DominantI", "BackgroundI")) ||
        FAILED(hr = run.context->SetData("Image", dst, 0)) ||
        FAILED(hr = SetRegion(run.context.get(), roi, back.get())) || FAILED(hr = ClearMasks(run.context.get())) ||
        FAILED(hr = VEMTSetChannelMask(run.context.get(), channels)) ||
        FAILED(hr = VEMTSetFieldMask(run.context.get(), fields)) ||
        FAILED(hr = SetDouble(run.context.get(), "BlendFactor", std::clamp(factor, 0.0, 1.0))))
        return hr;
    return RunUnit(VEMT::PU_Blend, run.context.get(), run.unit.get(), true, 0);
}

// Runs in fixed stages: sort the layers into front and back, detach them from the destination,
// handle the plain copy, fill the context, run, and finally record the destination's premultiplied
// state. The two unnamed parameters have no effect.
HRESULT CVEMTHelper::Composite(IACData* layerA, IACData* layerB, IACData* dst, IACData* matte,
                               qbILBlendingMode colourMode, qbILBlendingMode alphaMode, double extraTransparency,
                               double mix, long transparencyOnBack, KQ_LAYER_PREMULT_STATE premultA,
                               KQ_LAYER_PREMULT_STATE premultB, long, long, long forcePremult, long clampValidRGBA,
                               KQColorModel colourModel, ULONG mask, const qbILBbox2l* roi, long flag)
{
    if (!layerA || !layerB || !dst)
        return E_POINTER;
    // A nonzero `transparencyOnBack` puts layerA in front; zero puts layerB there. The
    // premultiplied states must be swapped by the same test, or each state would describe the
    // other layer. With 0, the front is layerB with premultB and the back is layerA with premultA.
    const bool aInFront = transparencyOnBack != 0;
    ComPtr<IACData> front(aInFront ? layerA : layerB), back(aInFront ? layerB : layerA);
    const LONG frontState = aInFront ? premultA : premultB, backState = aInFront ? premultB : premultA;
    HRESULT hr = S_OK;
    if (InDomain(dst, VEMT::DOMAIN_GraphicsCard)) {
        // The two tests are independent, so if both layers are the destination each gets its own
        // clone. From here on `back` and `front` must be used, not layerA and layerB, which may
        // still be the image being written.
        if (back.get() == dst && FAILED(hr = CloneVEMTImage(dst, back.put(), _zmbUID{}, nullptr)))
            return hr;
        if (front.get() == dst && FAILED(hr = CloneVEMTImage(dst, front.put(), _zmbUID{}, nullptr)))
            return hr;
    }
    if (colourMode < 0 || colourMode >= kQbILBlendingModeCount)
        return E_INVALIDARG;
    // Needs both modes to be bypass. The back layer is then converted straight into the
    // destination; front layer, matte, region and mix take no part, and the premultiplied state
    // set at the end of this function is not reached.
    if (colourMode == QBIL_BLEND_BYPASS && alphaMode == QBIL_BLEND_BYPASS)
        return ConvertVEMTImage(back.get(), dst, false);
    if (alphaMode < 0 || alphaMode >= kQbILBlendingModeCount)
        return E_INVALIDARG;
    UnitRun run;
    if (FAILED(hr = run.Create(*this, VEMT::PU_Composite)))
        return hr;
    // A mode without a name is not an error: the text is simply not set and the context keeps what
    // it had for that parameter. The alpha mode below is treated the same way.
    if (const char* name = CompositeOperationName(colourMode);
        name && FAILED(hr = run.context->SetText("BLENDING_MODE", name)))
        return hr;
    if (const char* name = CompositeOperationName(alphaMode);
        name && FAILED(hr = run.context->SetText("BLENDING_MODE_ALPHA", name)))
        return hr;
    // Channels and fields both take the mask as given. Bit value 8 is not added here as it is in
    // Blend, so a caller who wants it must include it.
    const long channels = static_cast<long>(mask), fields = static_cast<long>(mask);
    if (FAILED(hr = run.context->SetData("BackgroundI", back.get(), 1)) ||
        FAILED(hr = run.context->SetData("ForegroundI", front.get(), 1)) ||
        FAILED(hr = run.context->SetText("DominantI", "BackgroundI")) ||
        FAILED(hr = run.context->SetData("Image", dst, 0)) ||
        FAILED(hr = SetInt(run.context.get(), "ClampValidRGBA", clampValidRGBA)) ||
        FAILED(hr = SetRegion(run.context.get(), roi, dst)) ||
        FAILED(hr = VEMTSetFieldMask(run.context.get(), fields)) ||
        FAILED(hr = VEMTSetChannelMask(run.context.get(), channels)))
        return hr;
    run.context->Clear("MaskBox");
    if (matte)
        run.context->SetData("MaskI", matte, 1);
    else
        run.context->Clear("MaskI");
    if (FAILED(hr = SetInt(run.context.get(), "MaskChnl", matte ? 8 : 0)) ||
        FAILED(hr = SetDouble(run.context.get(), "MIX", mix)) ||
        FAILED(hr = SetDouble(run.context.get(), "EXTRA_TRANSPARENCY", extraTransparency)) ||
        FAILED(hr = SetInt(run.context.get(), "TRANSPARENCY_APPLIED_TO_BACK", transparencyOnBack)) ||
        FAILED(hr = run.context->SetText("AlphaMode", "ALPHA_CALC")) ||
        FAILED(hr = SetInt(run.context.get(), "ColorModel", colourModel)) ||
        FAILED(hr = SetInt(run.context.get(), "FORCE_IMAGE_PREMULT", forcePremult)))
        return hr;
    // The front counts as premultiplied if its state is 1 or if VEMTIsFilledAlpha accepts the
    // image, whatever state the caller named.
    const int fgPremult = (VEMTIsFilledAlpha(front.get()) || frontState == 1) ? 1 : 0;
    // The back has one more way to count as premultiplied: `forcePremult` being 0. With a back
    // state of 0 and an image that is not filled, forcePremult 0 gives 1 and forcePremult 1 gives
    // 0.
    const int bgPremult = (forcePremult == 0 || VEMTIsFilledAlpha(back.get()) || backState == 1) ? 1 : 0;
    if (FAILED(hr = SetInt(run.context.get(), "FgPremult", fgPremult)) ||
        FAILED(hr = SetInt(run.context.get(), "BgPremult", bgPremult)))
        return hr;
    // Anything but 0 is a failure here, and the caller sees E_FAIL instead of the unit's own code.
    // The destination's premultiplied state is left alone in that case.
    if (RunUnit(VEMT::PU_Composite, run.context.get(), run.unit.get(), false, flag) != 0)
        return E_FAIL;
    // The destination is marked premultiplied when `forcePremult` is 0, or when both modes are
    // equal. With forcePremult 1, colour mode 0 and alpha mode 4 it is marked 0; with mode 0 for
    // both it is marked 1.
    VEMTSetPreMultAlpha(dst, forcePremult == 0 ? 1 : (alphaMode == colourMode ? 1 : 0));
    return S_OK;
}

// The three pointer parameters are optional. Null stands for a colour of four zeros, an opacity of
// 1.0 and a "FgPremult" of 0. Source and destination are bound exactly as given, with no clone,
// and the source's bounds apply when there is no region.
HRESULT CVEMTHelper::PremultiplyImage(IACData* src, IACData* dst, const qbILColor* colour, const double* opacity,
                                      const int* foregroundPremultiplied, ULONG mask, const qbILBbox2l* roi)
{
    if (!src || !dst)
        return KQ_VEMT_E_NULLPOINTER;
    UnitRun run;
    HRESULT hr = run.Create(*this, VEMT::PU_Premultiply);
    if (FAILED(hr))
        return hr;
    const long channels = static_cast<long>(mask), fields = static_cast<long>(mask);
    if (FAILED(hr = run.context->SetData("Image", src, 1)) || FAILED(hr = run.context->SetData("Image", dst, 0)) ||
        FAILED(hr = SetRegion(run.context.get(), roi, src)) || FAILED(hr = ClearMasks(run.context.get())) ||
        FAILED(hr = VEMTSetChannelMask(run.context.get(), channels)) ||
        FAILED(hr = VEMTSetFieldMask(run.context.get(), fields)) ||
        FAILED(hr = SetInt(run.context.get(), "FgPremult", foregroundPremultiplied ? *foregroundPremultiplied : 0)) ||
        FAILED(hr = SetDouble(run.context.get(), "FOREGROUND_OPACITY", opacity ? *opacity : 1.0)) ||
        FAILED(hr = colour ? VEMTSetInputColor(run.context.get(), colour->GetRed(), colour->GetGreen(),
                                               colour->GetBlue(), colour->GetAlpha())
                           : VEMTSetInputColor(run.context.get(), 0.0, 0.0, 0.0, 0.0)))
        return hr;
    return RunUnit(VEMT::PU_Premultiply, run.context.get(), run.unit.get(), true, 0);
}

HRESULT CVEMTHelper::GenerateAlpha(IACData* src, IACData* alphaInput, IACData* dst, long invertAlpha,
                                   qbILGenerateAlphaMode combineMode, vemtColorModel colourModel, ULONG mask,
                                   const qbILBbox2l* roi)
{
    return GenerateAlphaBody(src, alphaInput, dst, invertAlpha, combineMode, colourModel, mask, roi, false);
}

// Differs from GenerateAlpha only in asking for flag 0 instead of 1, and that request is dropped
// when the source is on the graphics card.
HRESULT CVEMTHelper::GenerateAlphaMT(IACData* src, IACData* alphaInput, IACData* dst, long invertAlpha,
                                     qbILGenerateAlphaMode combineMode, vemtColorModel colourModel, ULONG mask,
                                     const qbILBbox2l* roi)
{
    return GenerateAlphaBody(src, alphaInput, dst, invertAlpha, combineMode, colourModel, mask, roi, true);
}

// Common body of the two public variants. It needs the executor, since the choice between them
// travels only in the flag handed to RunUnit.
HRESULT CVEMTHelper::GenerateAlphaBody(IACData* src, IACData* alphaInput, IACData* dst, long invertAlpha,
                                       qbILGenerateAlphaMode combineMode, vemtColorModel colourModel, ULONG mask,
                                       const qbILBbox2l* roi, bool multiThreaded)
{
    if (!m_executor)
        return E_UNEXPECTED;
    if (!src || !alphaInput || !dst)
        return KQ_VEMT_E_NULLPOINTER;
    UnitRun run;
    HRESULT hr = run.Create(*this, VEMT::PU_GenerateAlpha);
    if (FAILED(hr))
        return hr;
    ComPtr<IACData> input(src), alpha(alphaInput);
    if (InDomain(src, VEMT::DOMAIN_GraphicsCard)) {
        if (src == dst && FAILED(hr = CloneVEMTImage(src, input.put(), _zmbUID{}, nullptr)))
            return hr;
        if (alphaInput == dst && FAILED(hr = CloneVEMTImage(alphaInput, alpha.put(), _zmbUID{}, nullptr)))
            return hr;
        // For a source on the card both variants end up running with flag 1. The source's domain
        // alone decides this, as well as whether inputs shared with the destination are cloned.
        multiThreaded = false;
    }
    const long channels = static_cast<long>((mask & 7) | 8), fields = static_cast<long>(mask);
    if (FAILED(hr = run.context->SetData("ForegroundI", input.get(), 1)) ||
        FAILED(hr = run.context->SetData("ALPHA_INPUT", alpha.get(), 1)) ||
        FAILED(hr = run.context->SetData("Image", dst, 0)) ||
        FAILED(hr = run.context->SetText("DominantI", "ForegroundI")) ||
        FAILED(hr = SetRegion(run.context.get(), roi, alpha.get())) || FAILED(hr = ClearMasks(run.context.get())) ||
        FAILED(hr = VEMTSetChannelMask(run.context.get(), channels)) ||
        FAILED(hr = VEMTSetFieldMask(run.context.get(), fields)) ||
        FAILED(hr = SetInt(run.context.get(), "ColorModel", colourModel)) ||
        FAILED(hr = SetInt(run.context.get(), "INVERT_ALPHA", invertAlpha)) ||
        FAILED(hr = SetInt(run.context.get(), "COMBINE_MODE", combineMode)))
        return hr;
    return RunUnit(VEMT::PU_GenerateAlpha, run.context.get(), run.unit.get(), false, multiThreaded ? 0 : 1);
}

// Splits one image into one or two fields. Either output may be null but not both, and the
// combination picks "FIELD_MODE": 3 for both, 2 for `first` alone, 1 for `second` alone.
HRESULT CVEMTHelper::DeinterlaceFields(IACData* src, IACData* first, IACData* second, qbILDeinterlaceMode mode,
                                       long flag)
{
    if (!m_executor)
        return E_UNEXPECTED;
    if (!src || (!first && !second))
        return KQ_VEMT_E_NULLPOINTER;
    UnitRun run;
    HRESULT hr = run.Create(*this, VEMT::PU_Deinterlace);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = run.context->SetData("Image", src, 1)) ||
        FAILED(hr = SetInt(run.context.get(), "DEINTERLACE_MODE", mode)))
        return hr;
    if (first && second) {
        // With two outputs `first` takes the main "Image" slot and `second` goes to "ODD_FIELD".
        // When `second` is the only output it moves to "Image", so its slot depends on whether
        // `first` is present.
        if (FAILED(hr = SetInt(run.context.get(), "FIELD_MODE", 3)) ||
            FAILED(hr = run.context->SetData("Image", first, 0)) ||
            FAILED(hr = run.context->SetData("ODD_FIELD", second, 0)))
            return hr;
    } else if (first) {
        if (FAILED(hr = SetInt(run.context.get(), "FIELD_MODE", 2)) ||
            FAILED(hr = run.context->SetData("Image", first, 0)))
            return hr;
    } else if (FAILED(hr = SetInt(run.context.get(), "FIELD_MODE", 1)) ||
               FAILED(hr = run.context->SetData("Image", second, 0))) {
        return hr;
    }
    return RunUnit(VEMT::PU_Deinterlace, run.context.get(), run.unit.get(), false, flag);
}

// Counterpart of DeinterlaceFields, but stricter: both fields are required. "ODD_FIELD" is an
// input here, whereas the splitting operation writes to a slot of that name. No region or mask is
// set on the context.
HRESULT CVEMTHelper::InterlaceFields(IACData* even, IACData* odd, IACData* dst, long flag)
{
    if (!m_executor)
        return E_UNEXPECTED;
    if (!even || !odd || !dst)
        return KQ_VEMT_E_NULLPOINTER;
    UnitRun run;
    HRESULT hr = run.Create(*this, VEMT::PU_Interlace);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = run.context->SetData("EVEN_FIELD", even, 1)) ||
        FAILED(hr = run.context->SetData("ODD_FIELD", odd, 1)) || FAILED(hr = run.context->SetData("Image", dst, 0)))
        return hr;
    return RunUnit(VEMT::PU_Interlace, run.context.get(), run.unit.get(), false, flag);
}

// Applying 1-D and 3-D LUTs to images through the image-processing front.
//
// Every result is made in an image of the helpers' own; a caller's image is
// written only once everything before has succeeded, so a failure leaves it
// as it was.
#include "lut_manager_access.h"

#include <corbel/vemt_helper.h>

#include <kestral/image_ids.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <tolm/tolm.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

using namespace corbel_lut;
using platform::ComPtr;

namespace {

constexpr int kForward = 1;
constexpr int kReverse = 0;
// Forward tables cover [0, 1]; a reverse table starts at its channel's first
// forward sample and spans 16 over its samples (alpha starts at -1).
constexpr double kReverseSpan = 16.0;

// The LUT components build their tables on first request; one lock keeps two
// threads from building the same LUT's tables at once.
std::mutex& TableLock()
{
    static std::mutex lock;
    return lock;
}

struct FrontRef {
    CVEMTHelper* front = CVEMTHelper::GetVEMTHelper();
    ~FrontRef()
    {
        if (front)
            front->Release();
    }
};

GUID FormatOf(IKQImage* image)
{
    GUID format{};
    if (image)
        image->GetFormat(&format);
    return format;
}

// A new image of the format holding the source's pixels.
HRESULT ConvertTo(IKQImage* source, const GUID& format, ComPtr<IKQImage>& out)
{
    return qbILConvertImageMT(source, IID_IKQImage, out.put_void(), format, qbILGetAllFlags(), QBIL_CHANNELS_ALL);
}

// The source's pixels into the existing target, in the target's own format
// (a plain copy when both share format and size: the hot path of a frame).
HRESULT ConvertInto(IKQImage* source, IKQImage* target)
{
    GUID a{}, b{};
    LONG aw = 0, ah = 0, bw = 0, bh = 0;
    void* from = nullptr;
    void* to = nullptr;
    ULONG fromBytes = 0, toBytes = 0;
    if (SUCCEEDED(source->GetFormat(&a)) && SUCCEEDED(target->GetFormat(&b)) && IsEqualGUID(a, b) &&
        SUCCEEDED(source->GetSize(&aw, &ah)) && SUCCEEDED(target->GetSize(&bw, &bh)) && aw == bw && ah == bh &&
        SUCCEEDED(source->GetPixels(&from)) && SUCCEEDED(target->GetPixels(&to)) && from && to &&
        SUCCEEDED(source->GetBufferSize(&fromBytes)) && SUCCEEDED(target->GetBufferSize(&toBytes)) &&
        fromBytes == toBytes) {
        if (from != to)
            std::memcpy(to, from, fromBytes);
        return S_OK;
    }
    return qbILConvertImageMT(source, target, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, QBIL_CHANNELS_ALL);
}

// A new image of the source's size and format, placed as the source is.
HRESULT BlankLike(IKQImage* source, const GUID& format, ComPtr<IKQImage>& out)
{
    LONG w = 0, h = 0;
    source->GetSize(&w, &h);
    HRESULT hr = qbILCreateAndAllocImage(IID_IKQImage, w, h, format, 0, out.put_void());
    if (FAILED(hr))
        return hr;
    double x = 0, y = 0, ww = 0, wh = 0;
    DWORD attributes = 0;
    source->GetPosition(&x, &y);
    source->GetAspect(&ww, &wh);
    source->GetAttributes(&attributes);
    out->SetPosition(x, y);
    out->SetAspect(ww, wh);
    out->SetAttributes(attributes);
    return S_OK;
}

// Frames of our own that never leave a helper, kept per thread and reused:
// a new frame a call would cost its allocation and page faults every frame.
class ScratchLease {
public:
    ScratchLease() = default;
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    ~ScratchLease()
    {
        if (m_busy)
            *m_busy = false;
    }

    // An image of the format at the size and placement of `like`.
    HRESULT Take(IKQImage* like, const GUID& format, ComPtr<IKQImage>& out)
    {
        struct Entry {
            ComPtr<IKQImage> image;
            GUID format;
            LONG width, height;
            bool busy;
        };
        constexpr std::size_t kKept = 4;
        thread_local std::vector<std::unique_ptr<Entry>> kept;
        LONG w = 0, h = 0;
        like->GetSize(&w, &h);
        Entry* found = nullptr;
        for (auto& e : kept)
            if (!e->busy && IsEqualGUID(e->format, format) && e->width == w && e->height == h)
                found = e.get();
        if (!found) {
            ComPtr<IKQImage> made;
            HRESULT hr = BlankLike(like, format, made);
            if (FAILED(hr))
                return hr;
            if (kept.size() >= kKept) {
                out = made; // not kept: more frames at once than the pool holds
                return S_OK;
            }
            kept.push_back(std::make_unique<Entry>(Entry{made, format, w, h, false}));
            found = kept.back().get();
        }
        found->busy = true;
        m_busy = &found->busy;
        double x = 0, y = 0, ww = 0, wh = 0;
        DWORD attributes = 0;
        like->GetPosition(&x, &y);
        like->GetAspect(&ww, &wh);
        like->GetAttributes(&attributes);
        found->image->SetPosition(x, y);
        found->image->SetAspect(ww, wh);
        found->image->SetAttributes(attributes);
        out = found->image;
        return S_OK;
    }

private:
    bool* m_busy = nullptr;
};

// "Linear Video" applied in place, forwards or in reverse.
HRESULT ApplyLinearVideo(int direction, IKQImage* image)
{
    const GUID id = KQGetPresetLUTId(LutPreset_LinearVideo);
    if (IsNullGuid(id))
        return E_FAIL;
    IKQImage* target = image;
    return direction == kForward ? KQLUTHelperApplyForwardLut(id, image, &target)
                                 : KQLUTHelperApplyReverseLut(id, image, &target, 1.0f);
}

// The LUT's tables in one direction, each wrapped as a LUT table of the front
// with its levels.
HRESULT ApplyOneDLutTables(int direction, I1DLUT* lut, IKQImage* src, IKQImage* dst, CVEMTHelper* front)
{
    if (!lut || !front)
        return KQ_LUT_E_FAILURE;
    float* tables[4] = {nullptr, nullptr, nullptr, nullptr};
    {
        std::lock_guard<std::mutex> hold(TableLock());
        zmbResult r = direction == kForward ? lut->GetForwardArrays(&tables[0], &tables[1], &tables[2], &tables[3])
                                            : lut->GetReverseArrays(&tables[0], &tables[1], &tables[2], &tables[3]);
        if (r != ZMB_OK || !tables[0] || !tables[1] || !tables[2])
            return KQ_LUT_E_FAILURE;
    }
    float* forward[4] = {nullptr, nullptr, nullptr, nullptr};
    if (direction == kReverse) {
        std::lock_guard<std::mutex> hold(TableLock());
        if (lut->GetForwardArrays(&forward[0], &forward[1], &forward[2], &forward[3]) != ZMB_OK || !forward[0])
            return KQ_LUT_E_FAILURE;
    }
    const ULONG entries = direction == kForward ? kLutForwardSamples : kLutReverseSamples;
    ComPtr<VEMT::IACData> data[4];
    for (int c = 0; c < 4; ++c) {
        // An absent alpha table passes alpha through.
        std::vector<float> identity;
        const float* samples = tables[c];
        double low = 0.0, high = 1.0;
        if (direction == kReverse) {
            low = c < 3 ? forward[c][0] : -1.0;
            high = low + kReverseSpan * (entries - 1) / entries;
        }
        if (!samples) {
            identity = {static_cast<float>(low), static_cast<float>(high)};
            samples = identity.data();
        }
        *data[c].put() = front->WrapArrayInLUT(samples, tables[c] ? entries : 2, 2, VEMT::DOMAIN_SystemMemory);
        if (!data[c])
            return KQ_LUT_E_FAILURE;
        float lowF = static_cast<float>(low), highF = static_cast<float>(high);
        data[c]->SetParameter("LUT_MIN_LEVEL", VEMT::AC_PARAM_FLOAT, &lowF, 4);
        data[c]->SetParameter("LUT_MAX_LEVEL", VEMT::AC_PARAM_FLOAT, &highF, 4);
    }
    return front->Apply1dLut(src, dst, data[0].get(), data[1].get(), data[2].get(), data[3].get(), false);
}

HRESULT ApplyOneDLut(int direction, ZMBPtr<ILUT>& lut, IKQImage* src, IKQImage** dst)
{
    if (!dst)
        return E_INVALIDARG;
    if (!lut || !src)
        return E_POINTER;
    FrontRef ref;
    if (!ref.front)
        return KQ_LUT_E_FAILURE;
    ZMBPtr<I1DLUT> oneD;
    if (lut->QueryInterface(IID_I1DLUT, oneD.put_void()) != ZMB_OK || !oneD)
        return KQ_LUT_E_FAILURE;
    GUID srcFormat{};
    HRESULT hr = src->GetFormat(&srcFormat);
    if (FAILED(hr))
        return hr;
    ComPtr<IKQImage> working(src);
    bool converted = false;
    ScratchLease workLease, targetLease;
    if (ref.front->IsImageDescriptorSupportedFor1dLut(1, VEMT::DOMAIN_SystemMemory, srcFormat) != 0) {
        // The float form never leaves: without a destination the result is converted back.
        if (FAILED(hr = workLease.Take(src, VEMTUID_RGBA_FLOAT, working)) ||
            FAILED(hr = ConvertInto(src, working.get())))
            return hr;
        converted = true;
        if (vemtIsFormatYCC(srcFormat) && FAILED(hr = ApplyLinearVideo(kReverse, working.get())))
            return hr;
    }
    IKQImage* given = *dst;
    GUID dstFormat{};
    if (given && FAILED(hr = given->GetFormat(&dstFormat)))
        return hr;
    const bool direct =
        given && ref.front->IsImageDescriptorSupportedFor1dLut(0, VEMT::DOMAIN_SystemMemory, dstFormat) == 0;
    ComPtr<IKQImage> target;
    if (direct)
        hr = targetLease.Take(working.get(), dstFormat, target);
    else if (converted)
        target = working; // our own image: the LUT works in place
    else if (given)
        hr = targetLease.Take(src, srcFormat, target);
    else
        hr = BlankLike(src, srcFormat, target); // handed out below
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = ApplyOneDLutTables(direction, oneD.get(), working.get(), target.get(), ref.front)))
        return hr;
    if (given) {
        if (!direct && vemtIsFormatYCC(dstFormat) && FAILED(hr = ApplyLinearVideo(kForward, target.get())))
            return hr;
        return ConvertInto(target.get(), given);
    }
    if (converted) {
        // The reverse "Linear Video" taken on the way in is undone on the way
        // back, as it is for a destination image: an identity LUT gives the frame back.
        if (vemtIsFormatYCC(srcFormat) && FAILED(hr = ApplyLinearVideo(kForward, target.get())))
            return hr;
        ComPtr<IKQImage> back;
        if (FAILED(hr = ConvertTo(target.get(), srcFormat, back)))
            return hr;
        *dst = back.detach();
        return S_OK;
    }
    *dst = target.detach();
    return S_OK;
}

// The manager's LUT of an identifier: the query's failure, E_FAIL when it is not held.
HRESULT FindManagedLut(const GUID& id, ZMBPtr<ILUT>& lut)
{
    HRESULT query = S_OK;
    auto manager = QueryLutManager(false, &query);
    if (!manager)
        return FAILED(query) ? query : E_FAIL;
    ILUT* found = nullptr;
    HRESULT hr = manager->FindLUT(id, &found);
    if (hr != S_OK || !found) {
        if (found)
            found->Release();
        return E_FAIL;
    }
    lut.attach(found);
    return S_OK;
}

} // namespace

HRESULT KQLUTHelperApplyForwardLut(ZMBPtr<ILUT>& lut, IKQImage* src, IKQImage** dst)
{
    return Guarded([&] { return ApplyOneDLut(kForward, lut, src, dst); });
}

HRESULT KQLUTHelperApplyForwardLut(const GUID& lutId, IKQImage* src, IKQImage** dst)
{
    ZMBPtr<ILUT> lut;
    HRESULT hr = FindManagedLut(lutId, lut);
    return FAILED(hr) ? hr : KQLUTHelperApplyForwardLut(lut, src, dst);
}

namespace {

HRESULT ApplyReverseLut(ZMBPtr<ILUT>& lut, IKQImage* src, IKQImage** dst, float scale)
{
    if (scale == 1.0f)
        return ApplyOneDLut(kReverse, lut, src, dst);
    if (!dst)
        return E_INVALIDARG;
    // Scaling hands back a new RGBA float image: the caller's image is not written.
    IKQImage* result = nullptr;
    HRESULT hr = ApplyOneDLut(kReverse, lut, src, &result);
    ComPtr<IKQImage> taken(result, false);
    if (FAILED(hr))
        return hr;
    ComPtr<IKQImage> scaled;
    if (FAILED(hr = ConvertTo(taken.get(), VEMTUID_RGBA_FLOAT, scaled)))
        return hr;
    LONG w = 0, h = 0;
    void* pixels = nullptr;
    scaled->GetSize(&w, &h);
    if (FAILED(scaled->GetPixels(&pixels)) || !pixels)
        return E_FAIL;
    float* v = static_cast<float*>(pixels);
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    for (std::size_t i = 0; i < count; ++i) {
        float s = static_cast<float>(static_cast<double>(scale) * v[i]);
        v[i] = s <= 0.0f ? 0.0f : (s >= scale ? scale : s);
    }
    if (*dst)
        (*dst)->Release();
    *dst = scaled.detach();
    return hr;
}

} // namespace

HRESULT KQLUTHelperApplyReverseLut(ZMBPtr<ILUT>& lut, IKQImage* src, IKQImage** dst, float scale)
{
    return Guarded([&] { return ApplyReverseLut(lut, src, dst, scale); });
}

HRESULT KQLUTHelperApplyReverseLut(const GUID& lutId, IKQImage* src, IKQImage** dst, float scale)
{
    ZMBPtr<ILUT> lut;
    HRESULT hr = FindManagedLut(lutId, lut);
    return FAILED(hr) ? hr : KQLUTHelperApplyReverseLut(lut, src, dst, scale);
}

namespace {

// Concatenates through the manager (`join` asks it) and applies the result forwards.
template <class Join> HRESULT ApplyJoined(Join join, IKQImage* src, IKQImage** dst)
{
    HRESULT query = S_OK;
    auto manager = QueryLutManager(false, &query);
    if (!manager)
        return FAILED(query) ? query : E_FAIL;
    ILUT* joined = nullptr;
    HRESULT hr = join(manager.get(), &joined);
    ZMBPtr<ILUT> lut;
    lut.attach(joined);
    if (hr != S_OK)
        return hr;
    if (!lut)
        return E_FAIL;
    return KQLUTHelperApplyForwardLut(lut, src, dst);
}

} // namespace

HRESULT KQLUTHelperApplyConcatenatedLut(ZMBPtr<ILUT>& first, ZMBPtr<ILUT>& second, IKQImage* src, IKQImage** dst)
{
    if (!first || !second)
        return E_POINTER;
    return ApplyJoined(
        [&](IKQLUTManager* m, ILUT** out) { return m->GetConcatenatedLUT(first.get(), second.get(), out, 0); }, src,
        dst);
}

HRESULT KQLUTHelperApplyConcatenatedLut(const GUID& firstId, const GUID& secondId, IKQImage* src, IKQImage** dst)
{
    return ApplyJoined([&](IKQLUTManager* m, ILUT** out) { return m->GetConcatenatedLUTById(firstId, secondId, out); },
                       src, dst);
}

namespace {

HRESULT Apply3DLut(ZMBPtr<I3DLUT>& lut, IKQImage* src, IKQImage** dst)
{
    if (!lut || !src || !dst)
        return KQ_LUT_E_BADARG;
    FrontRef ref;
    if (!ref.front)
        return KQ_LUT_E_FAILURE;
    const GUID srcFormat = FormatOf(src);
    IKQImage* given = *dst;
    const GUID dstFormat = FormatOf(given);
    ComPtr<IKQImage> working(src);
    bool converted = false;
    // Without a destination the float result is handed out, so it is a new
    // image; with one, the helpers' own frames serve.
    ScratchLease workLease, targetLease;
    if (!IsEqualGUID(srcFormat, VEMTUID_RGBA_FLOAT)) {
        const HRESULT made =
            given ? (SUCCEEDED(workLease.Take(src, VEMTUID_RGBA_FLOAT, working)) ? ConvertInto(src, working.get())
                                                                                 : E_OUTOFMEMORY)
                  : ConvertTo(src, VEMTUID_RGBA_FLOAT, working);
        if (FAILED(made))
            return KQ_LUT_E_FAILURE;
        converted = true;
        if (vemtIsFormatYCC(srcFormat) && FAILED(ApplyLinearVideo(kReverse, working.get())))
            return KQ_LUT_E_FAILURE;
    }
    // The table runs on an image of our own: in place on a converted source, else on a copy.
    ComPtr<IKQImage> target;
    if (converted)
        target = working;
    else if (given ? (FAILED(targetLease.Take(working.get(), VEMTUID_RGBA_FLOAT, target)) ||
                      FAILED(ConvertInto(working.get(), target.get())))
                   : FAILED(qbILCloneImage(working.get(), IID_IKQImage, target.put_void())))
        return KQ_LUT_E_FAILURE;
    float* samples = nullptr;
    std::uint32_t grid = 0;
    {
        std::lock_guard<std::mutex> hold(TableLock());
        if (lut->GetTable(&samples, &grid) != ZMB_OK || !samples || grid < 2)
            return KQ_LUT_E_FAILURE;
    }
    const ULONG entries = grid * grid * grid * 3;
    ComPtr<VEMT::IACData> table(ref.front->WrapArrayInLUT(samples, entries, 2, VEMT::DOMAIN_SystemMemory), false);
    ComPtr<VEMT::IACData> in(ref.front->WrapInternalImage(working.get(), nullptr, nullptr, nullptr), false);
    ComPtr<VEMT::IACData> out(
        target.get() == working.get()
            ? in
            : ComPtr<VEMT::IACData>(ref.front->WrapInternalImage(target.get(), nullptr, nullptr, nullptr), false));
    if (!table || !in || !out)
        return KQ_LUT_E_FAILURE;
    float low = 0.0f, high = 1.0f;
    table->SetParameter("LUT_MIN_LEVEL", VEMT::AC_PARAM_FLOAT, &low, 4);
    table->SetParameter("LUT_MAX_LEVEL", VEMT::AC_PARAM_FLOAT, &high, 4);
    if (FAILED(ref.front->Apply3dLut(in.get(), out.get(), table.get(), nullptr, nullptr, 15, 0)))
        return KQ_LUT_E_FAILURE;
    if (!given) {
        *dst = target.detach();
        return S_OK;
    }
    if (vemtIsFormatYCC(dstFormat) && FAILED(ApplyLinearVideo(kForward, target.get())))
        return KQ_LUT_E_FAILURE;
    return ConvertInto(target.get(), given);
}

} // namespace

HRESULT KQLUTHelperApply3DLut(ZMBPtr<I3DLUT>& lut, IKQImage* src, IKQImage** dst)
{
    return Guarded([&] { return Apply3DLut(lut, src, dst); });
}

HRESULT KQLUTHelperGetForwardArrays(ZMBPtr<I1DLUT>& lut, float** red, float** green, float** blue, float** alpha)
{
    if (!lut)
        return E_POINTER;
    std::lock_guard<std::mutex> hold(TableLock());
    return lut->GetForwardArrays(red, green, blue, alpha);
}

HRESULT KQLUTHelperGetReverseArrays(ZMBPtr<I1DLUT>& lut, float** red, float** green, float** blue, float** alpha)
{
    if (!lut)
        return E_POINTER;
    std::lock_guard<std::mutex> hold(TableLock());
    return lut->GetReverseArrays(red, green, blue, alpha);
}

/*
 * Provides the common base of image effects: it stores the images, regions, mask, transform and
 * context that a host hands over, and leaves the pixel work to derived classes. A host sets the
 * images and options, may call Verify to see that there is an output, and calls Cleanup to let the
 * images go. CKQImageEffectEx adds data aliases and time dependency, and CKQImageMIEffect extends
 * that with a table of inputs, while CKQImageTBEffect builds directly on CKQImageEffect. Each
 * QueryInterface answers for its own interfaces and passes the rest to its base class.
 */
#include "corbel/image_effect.h"

#include "../this_module.h"

#include <corbel/content.h>
#include <corbel/param_def.h>
#include <corbel/vemt_helper.h>
#include <kestral/time_value.h>
#include <zmb/zmb.h>

#include <cfloat>
#include <cstring>

namespace {

// The property map below stores the address of this handle, so it must be a variable that lives as
// long as the module.
HINSTANCE g_hImageEffectModule = corbel::ThisModule();

// The curve interpolation that "Mix Param" asks its curves for.
constexpr LONG kMixInterpolation = 2;

} // namespace

// clang-format off
KQ_BEGIN_PROPERTIES_MAP(CKQImageEffect, CKQPlugInEffect, &g_hImageEffectModule)
    KQ_PROPERTY_ENTRY(new CKQParamDefBoundedDouble(KQPROPID_MixParam, &g_hImageEffectModule, 0, KQCAPS_ANIMATABLE, VT_R8,
                                                   -DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, 100.0, 591, 591, 591, 0),
                      KQ_MEMBER_OFFSET(CKQImageEffect, m_dMix), 0xFFFFFFFF)
KQ_END_PROPERTIES_MAP()
// clang-format on

CKQImageEffect::CKQImageEffect() : m_rcMaskWorld{0.0, 0.0, DBL_MAX, DBL_MAX}, m_rcRoiWorld{0.0, 0.0, DBL_MAX, DBL_MAX}
{
    // Identity matrix: in a 4 by 4 array the diagonal lies at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i)
        m_transfo.m[i] = i % 5 == 0 ? 1.0 : 0.0;
    // The interpolation is set on the definition found in the property map, and only when
    // GetAttribute answers S_FALSE, so a value that is already there is left alone.
    if (CKQPropertiesMapEntry* row = GetPropertyEntryEx(KQPROPID_MixParam)) {
        if (IKQParamDef* definition = row->GetDefinition(0)) {
            CKQVariant attribute;
            if (definition->GetAttribute(KQATTR_Interpolation, attribute) == S_FALSE) {
                const CKQVariant interpolation(kMixInterpolation, VT_I4);
                definition->SetAttribute(KQATTR_Interpolation, interpolation);
            }
        }
    }
    // May be null. TakeImage then accepts only images that offer IKQImage. The native helper comes
    // from this object and is not released separately.
    m_pVemtHelper = CVEMTHelper::GetVEMTHelper();
    if (m_pVemtHelper)
        m_pVemtNative = m_pVemtHelper->GetNativeHelper();
}

namespace {
// Adds the reference that a copied pointer needs, and lets null through. The copy and the original
// each release their images in ReleaseImages, so without it the shared image would be released
// once too often.
template <class T> T* Shared(T* p)
{
    if (p)
        p->AddRef();
    return p;
}
} // namespace

CKQImageEffect::CKQImageEffect(const CKQImageEffect& other)
    : CKQPlugInEffect(other), IKQImageEffect(), IKQHWEffects(), IKQChildPropertyOwner(),
      m_guidInfoContext(other.m_guidInfoContext), m_transfo(other.m_transfo), m_dMix(other.m_dMix),
      m_rcMaskWorld(other.m_rcMaskWorld), m_rcRoiWorld(other.m_rcRoiWorld), m_ptRoiDestWorld(other.m_ptRoiDestWorld),
      m_ptInput2Offset(other.m_ptInput2Offset), m_pEffectHost(other.m_pEffectHost), m_pCoordMan(other.m_pCoordMan),
      m_pInput(Shared(other.m_pInput)), m_pInput2(Shared(other.m_pInput2)), m_pOutput(Shared(other.m_pOutput)),
      m_pMask(Shared(other.m_pMask)), m_pVemtInput(Shared(other.m_pVemtInput)),
      m_pVemtInput2(Shared(other.m_pVemtInput2)), m_pVemtOutput(Shared(other.m_pVemtOutput)),
      m_pVemtMask(Shared(other.m_pVemtMask)), m_pOutputData(other.m_pOutputData), m_pMaskData(other.m_pMaskData),
      m_pInputStart(other.m_pInputStart), m_pInput2Start(other.m_pInput2Start), m_pOutputStart(other.m_pOutputStart),
      m_pMaskStart(other.m_pMaskStart), m_nInputSkip(other.m_nInputSkip), m_nInput2Skip(other.m_nInput2Skip),
      m_nOutputSkip(other.m_nOutputSkip), m_nMaskSkip(other.m_nMaskSkip), m_bRoiSet(other.m_bRoiSet),
      m_rcMaskRaster(other.m_rcMaskRaster), m_rcRoiRaster(other.m_rcRoiRaster),
      m_ptRoiDestRaster(other.m_ptRoiDestRaster), m_ptInput2Raster(other.m_ptInput2Raster),
      m_dwMaskType(other.m_dwMaskType), m_dwProcessingMode(other.m_dwProcessingMode), m_rcProcess(other.m_rcProcess),
      m_dwAttributes(other.m_dwAttributes), m_pExecuteContext(other.m_pExecuteContext),
      m_pVemtHelper(Shared(other.m_pVemtHelper)), m_pVemtNative(other.m_pVemtNative)
{
    // An array member cannot be copied in the initialiser list. Of the pointers copied there,
    // those wrapped in Shared are counted; the host, coordinate manager, execute context and data
    // pointers are plain copies that refer to the same objects and buffers as the original.
    std::memcpy(m_bChannel, other.m_bChannel, sizeof m_bChannel);
    // The copy names the same content as long as nothing changes it.
    m_StateAliases = other.m_StateAliases;
}

CKQImageEffect::~CKQImageEffect()
{
    // Harmless after an earlier Cleanup, since ReleaseImages sets each slot it releases to null.
    ReleaseImages();
    m_mapParentedProps.RemoveAll();
}

void CKQImageEffect::ReleaseImages()
{
    // Each slot owns one reference. Setting it to null after the release is what allows this
    // method to run twice, once from Cleanup and again from the destructor.
    for (IKQImage** slot : {&m_pInput, &m_pInput2, &m_pOutput, &m_pMask})
        if (*slot) {
            (*slot)->Release();
            *slot = nullptr;
        }
    for (VEMT::IACData** slot : {&m_pVemtInput, &m_pVemtInput2, &m_pVemtOutput, &m_pVemtMask})
        if (*slot) {
            (*slot)->Release();
            *slot = nullptr;
        }
    // The helper goes together with the images. From here on TakeImage no longer tries the second
    // image interface.
    if (m_pVemtHelper) {
        m_pVemtHelper->Release();
        m_pVemtHelper = nullptr;
    }
}

STDMETHODIMP CKQImageEffect::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // Each interface is a separate base with its own address, so the cast has to pick the right
    // one. An id not listed here leaves this null and goes to the base class, which also answers
    // for IUnknown.
    IUnknown* face = nullptr;
    if (riid == IID_IKQEffect || riid == IID_IKQImageEffect)
        face = static_cast<IKQImageEffect*>(this);
    else if (riid == IID_IKQHWEffects)
        face = static_cast<IKQHWEffects*>(this);
    else if (riid == IID_IKQChildPropertyOwner)
        face = static_cast<IKQChildPropertyOwner*>(this);
    if (!face)
        return CKQPlugInEffect::QueryInterface(riid, ppv);
    *ppv = face;
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQImageEffect::GetInfo(tagKQFxInfo* info)
{
    return info ? S_OK : E_POINTER;
}

STDMETHODIMP CKQImageEffect::SetSampleRate(double rate)
{
    // NaN differs from everything, itself included.
    if (rate != m_dCurveAliasParam) {
        // The state aliases depend on the sample rate and are dropped when it changes. Setting the
        // same rate again keeps them, but a NaN passes the test on every call and so drops them
        // each time.
        m_dCurveAliasParam = rate;
        ReleaseStateAliases();
    }
    return S_OK;
}

STDMETHODIMP CKQImageEffect::GetImageEffectInfo(tagKQImgFxInfo* info)
{
    if (!info)
        return E_POINTER;
    // The caller must fill in cbSize before the call; another size is refused before the rest of
    // the structure is read.
    if (info->cbSize != KQIMGFXINFO_SIZE)
        return E_INVALIDARG;
    // Kept for GetInputOverscan, which puts it back into the structure for its own query. No other
    // field is read, and nothing is written to info.
    m_guidInfoContext = info->guidContext;
    return S_OK;
}

STDMETHODIMP CKQImageEffect::IsFormatSupported(VEMT::ACDataDescriptor)
{
    return S_FALSE;
}

STDMETHODIMP CKQImageEffect::IsFormatSupported(REFGUID format)
{
    // S_FALSE is a success code, so a caller must compare with S_OK; SUCCEEDED would accept every
    // format.
    return format == MFIF_RGBA_RAW_32 ? S_OK : S_FALSE;
}

STDMETHODIMP CKQImageEffect::Cleanup()
{
    ReleaseImages();
    return S_OK;
}

STDMETHODIMP CKQImageEffect::GetInputOverscan(double, double* left, double* top, double* right, double* bottom)
{
    if (!left || !top || !right || !bottom)
        return E_POINTER;
    // The margin is decided by asking GetImageEffectInfo. The structure starts zeroed, so an
    // implementation that leaves dwFlags alone, like the one above, yields 0.0 on all sides; one
    // that sets the unbounded flag yields 32767.0.
    tagKQImgFxInfo info{};
    info.cbSize = KQIMGFXINFO_SIZE;
    info.guidKind = KQIMGFXINFO_Overscan;
    info.guidContext = m_guidInfoContext;
    const bool unbounded = GetImageEffectInfo(&info) == S_OK && (info.dwFlags & KQIMGFXINFO_UNBOUNDED_OVERSCAN);
    *left = *top = *right = *bottom = unbounded ? 32767.0 : 0.0;
    return S_OK;
}

STDMETHODIMP CKQImageEffect::GetOutputOverscan(double, double* left, double* top, double* right, double* bottom)
{
    if (!left || !top || !right || !bottom)
        return E_POINTER;
    *left = *top = *right = *bottom = 0.0;
    return S_OK;
}

HRESULT CKQImageEffect::TakeImage(IUnknown* image, IKQImage*& slot, VEMT::IACData*& vemtSlot)
{
    // An image sits in one of the two slots, never in both, so both are emptied first. The old
    // image is gone even if the new one is then refused. The caller must hold its own reference to
    // the new image, because it may be the very object released here.
    if (slot) {
        slot->Release();
        slot = nullptr;
    }
    if (vemtSlot) {
        vemtSlot->Release();
        vemtSlot = nullptr;
    }
    // Null is a valid way to take an image away.
    if (!image)
        return S_OK;
    HRESULT hr = image->QueryInterface(IID_IKQImage, reinterpret_cast<void**>(&slot));
    if (FAILED(hr)) {
        slot = nullptr;
        // Without the processing front an image must be one of the image library's.
        if (m_pVemtHelper) {
            // Second choice, tried only when the object does not offer IKQImage. The result of
            // this query then replaces the first error; without a helper the first error is
            // returned.
            hr = image->QueryInterface(ZMBToGUID(VEMT::IID_IACData), reinterpret_cast<void**>(&vemtSlot));
            if (FAILED(hr))
                vemtSlot = nullptr;
        }
    }
    return hr;
}

STDMETHODIMP CKQImageEffect::SetInput(IUnknown* image)
{
    return TakeImage(image, m_pInput, m_pVemtInput);
}

STDMETHODIMP CKQImageEffect::SetOutput(IUnknown* image)
{
    return TakeImage(image, m_pOutput, m_pVemtOutput);
}

STDMETHODIMP CKQImageEffect::SetInput2(IUnknown* image)
{
    return TakeImage(image, m_pInput2, m_pVemtInput2);
}

STDMETHODIMP CKQImageEffect::SetChannelMask(ULONG mask)
{
    // The two middle bits are crossed: bit 0x4 drives channel 1 and bit 0x2 drives channel 2. A
    // mask of 0x3 therefore enables channels 0 and 2, and 0x5 enables channels 0 and 1.
    m_bChannel[0] = (mask & 0x1) != 0;
    m_bChannel[1] = (mask & 0x4) != 0;
    m_bChannel[2] = (mask & 0x2) != 0;
    m_bChannel[3] = (mask & 0x8) != 0;
    return S_OK;
}

STDMETHODIMP CKQImageEffect::SetPixelMask(double x, double y, double w, double h, IUnknown* mask, ULONG type)
{
    // The type must be exactly one of five single bits, so a combination such as 3 is refused. The
    // check comes first, so a refused call leaves the previous mask in place.
    if (type != 1 && type != 2 && type != 4 && type != 8 && type != 16)
        return E_INVALIDARG;
    if (m_pMask) {
        m_pMask->Release();
        m_pMask = nullptr;
    }
    if (m_pVemtMask) {
        m_pVemtMask->Release();
        m_pVemtMask = nullptr;
    }
    // The rectangle is stored even when no mask image is given; the mask type, in contrast,
    // changes only along with an image.
    m_rcMaskWorld = RectD{x, y, w, h};
    if (!mask)
        return S_OK;
    m_dwMaskType = type;
    // Unlike TakeImage, this accepts only IKQImage and does not fall back to the second interface.
    const HRESULT hr = mask->QueryInterface(IID_IKQImage, reinterpret_cast<void**>(&m_pMask));
    if (FAILED(hr))
        m_pMask = nullptr;
    return hr;
}

STDMETHODIMP CKQImageEffect::SetROI(double x, double y, double w, double h, double dx, double dy)
{
    m_rcRoiWorld = RectD{x, y, w, h};
    m_ptRoiDestWorld = PointD{dx, dy};
    // Records that a region was really given, as opposed to the boundless rectangle set by the
    // constructor.
    m_bRoiSet = TRUE;
    return S_OK;
}

STDMETHODIMP CKQImageEffect::SetInput2Offset(double dx, double dy)
{
    m_ptInput2Offset = PointD{dx, dy};
    return S_OK;
}

STDMETHODIMP CKQImageEffect::Verify()
{
    // An output in either form is enough. Inputs are not checked.
    return m_pOutput || m_pVemtOutput ? S_OK : E_POINTER;
}

STDMETHODIMP CKQImageEffect::SetTransfo4(const tagVWTRANSFO4* transform)
{
    if (!transform)
        return E_POINTER;
    // Copied by value, so the caller's matrix need not outlive the call.
    m_transfo = *transform;
    return S_OK;
}

STDMETHODIMP CKQImageEffect::SetProcessingMode(ULONG mode)
{
    m_dwProcessingMode = mode;
    return S_OK;
}

STDMETHODIMP CKQImageEffect::GetProcessingMode(ULONG* mode)
{
    if (!mode)
        return E_POINTER;
    *mode = m_dwProcessingMode;
    return S_OK;
}

STDMETHODIMP CKQImageEffect::SetExecuteContext(void* context)
{
    m_pExecuteContext = context;
    return S_OK;
}

STDMETHODIMP CKQImageEffect::SetEffectHost(IKQImageEffectHost* host)
{
    // Stored without a reference, like the execute context and the coordinate manager. The host
    // must outlive its use here, which includes GetCoordMan, where it is the way to the content.
    m_pEffectHost = host;
    return S_OK;
}

STDMETHODIMP CKQImageEffect::SetCoordMan(IKQCoordMan* coordinates)
{
    m_pCoordMan = coordinates;
    return S_OK;
}

STDMETHODIMP CKQImageEffect::GetCoordMan(IUnknown* image, IKQCoordMan** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IKQContent* content = nullptr;
    // Failing to find a content is not an error; the manager is then created with null.
    if (FAILED(KQGetContentFromNode(m_pEffectHost, IID_IKQContent, reinterpret_cast<void**>(&content))))
        content = nullptr;
    // A new manager is made for every call; the one given to SetCoordMan is not what is returned.
    // The reference added here passes to the caller, who has to release it.
    auto* manager = new CKQCoordMan(content);
    manager->AddRef();
    if (content)
        content->Release();
    // The image is optional. If it is null, of another kind or without a usable size, the manager
    // is returned without Init and the result is still S_OK.
    platform::ComPtr<IKQImage> picture;
    if (image && SUCCEEDED(image->QueryInterface(IID_IKQImage, picture.put_void())) && picture) {
        // Init receives pixels per world unit: an image of 720 by 480 pixels that is 4.0 by 3.0
        // units large gives 180 and 160. The test for sizes above zero prevents a division by
        // zero.
        LONG w = 0, h = 0;
        double ww = 0.0, wh = 0.0;
        // A picture without a world size has no factor to give.
        if (SUCCEEDED(picture->GetSize(&w, &h)) && SUCCEEDED(picture->GetAspect(&ww, &wh)) && ww > 0.0 && wh > 0.0)
            manager->Init(w / ww, h / wh);
    }
    *out = manager;
    return S_OK;
}

STDMETHODIMP CKQImageEffect::QueryProperty(REFGUID property, double time, KQVARIANT* value)
{
    if (!value)
        return E_POINTER;
    tagKQTIMEFORMAT format{};
    // The time has to be turned into seconds for GetValue, and that needs the content's frame
    // rate. If the rate is not available the call ends here, with the caller's value untouched.
    const HRESULT hr = KQContentGetFrameRate(&format);
    if (FAILED(hr))
        return hr;
    const CKQTime at(format, time, 1.0);
    CKQTimeParam params(at.GetSeconds());
    // Frees what the caller's variant held, so it must be initialised before the call.
    KQVariantClear(value);
    return GetValue(property, value, params);
}

void CKQImageEffect::SetAttributes(ULONG bits, bool set)
{
    // Only the named bits change. With attributes 0x3 and bits 0x6, setting gives 0x7 and clearing
    // gives 0x1.
    if (set)
        m_dwAttributes |= bits;
    else
        m_dwAttributes &= ~bits;
}

// ---------------------------------------------------------------- the extended effect

CKQImageEffectEx::~CKQImageEffectEx()
{
    // Runs before the base destructor releases the images.
    ReleaseStateAliases();
}

STDMETHODIMP CKQImageEffectEx::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    IUnknown* face = nullptr;
    if (riid == IID_IKQGraphDataAliases)
        face = static_cast<IKQGraphDataAliases*>(this);
    else if (riid == IID_IKQTimeDependency)
        face = static_cast<IKQTimeDependency*>(this);
    if (!face)
        return CKQImageEffect::QueryInterface(riid, ppv);
    *ppv = face;
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQImageEffectEx::GetOutputAliases(IUnknown*, double start, double stop, IKQEnumGraphDataAliases** out)
{
    return OutputAliases(start, stop, out);
}

STDMETHODIMP CKQImageEffectEx::GetTimeDependency(double* before, double* after)
{
    if (!before || !after)
        return E_POINTER;
    *before = *after = 0.0;
    return S_OK;
}

BOOL CKQImageEffectEx::IsEffectDynamic()
{
    // Turns the masked bit into a plain TRUE, so that callers may compare with it.
    return (m_dwAttributes & KQIMGFX_ATTR_DYNAMIC) ? TRUE : FALSE;
}

// ---------------------------------------------------------------- multiple inputs

STDMETHODIMP CKQImageMIEffect::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid != IID_IKQImageMIEffect)
        return CKQImageEffectEx::QueryInterface(riid, ppv);
    *ppv = static_cast<IKQImageMIEffect*>(this);
    AddRef();
    return S_OK;
}

namespace {

// Whether the map's count agrees with where its table ends.
bool MapAgrees(const KQIMAGEEFFECTINPUT_MAP& map)
{
    // The table ends at the first row in which either id is zero, and a null table has no rows.
    // Two filled rows before the end row agree with a count of 2 but not with 3. The loop is not
    // limited by the count, so the end row is required.
    ULONG rows = 0;
    for (const KQIMAGEEFFECTINPUT_ENTRY* e = map.pEntries; e && e->ulNameId != 0 && e->ulDescriptionId != 0; ++e)
        ++rows;
    return rows == map.ulCount;
}

} // namespace

STDMETHODIMP CKQImageMIEffect::GetNumInputs(ULONG* count)
{
    const KQIMAGEEFFECTINPUT_MAP* map = GetEffectInputMap();
    if (!count)
        return E_INVALIDARG;
    *count = 0;
    // An effect without a map has no inputs: the count is 0 and the result S_FALSE, not an error.
    if (!map)
        return S_FALSE;
    // A table whose count and end row disagree cannot be trusted for either.
    if (!MapAgrees(*map))
        return E_FAIL;
    *count = map->ulCount;
    return S_OK;
}

STDMETHODIMP CKQImageMIEffect::EnumInputs(IKQImageEffectEnumInputs** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Stricter than GetNumInputs: a missing map is a failure here, because there is nothing to
    // enumerate.
    const KQIMAGEEFFECTINPUT_MAP* map = GetEffectInputMap();
    if (!map || !MapAgrees(*map))
        return E_FAIL;
    // The nothrow form gives null when memory runs out, which becomes an error code rather than an
    // exception crossing the interface.
    auto* inputs = new (std::nothrow) CKQEnumEffectInputInfo(map);
    if (!inputs)
        return E_OUTOFMEMORY;
    *out = inputs;
    return S_OK;
}

// ---------------------------------------------------------------- time-based effect

STDMETHODIMP CKQImageTBEffect::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The fallback is CKQImageEffect, so this class does not itself offer the alias and time
    // dependency interfaces that CKQImageEffectEx adds.
    if (riid != IID_IKQImageTBEffect)
        return CKQImageEffect::QueryInterface(riid, ppv);
    *ppv = static_cast<IKQImageTBEffect*>(this);
    AddRef();
    return S_OK;
}

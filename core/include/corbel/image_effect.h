// The bases of image-processing effect plug-ins. An effect is not a media
// node: a host object wraps it, hands it its images (input, second input,
// output, pixel mask) in world units with a region of interest, a channel
// selection, a coordinate manager and itself, checks the setup with Verify
// and asks for frames with Execute. The base stores the setup and answers
// what every effect shares; the derived effect does the processing.
//
// PrepareData turns the world geometry into one processing rectangle in
// input pixels and into the first address and row skip of every image, so
// that a derived effect's Execute is a plain scan-line loop.
//
// CKQImageEffectEx also reports the data aliases of its output and its time
// dependency; CKQImageMIEffect describes more than two inputs; and
// CKQImageTBEffect maps times between its output and its input.
#pragma once

#include <corbel/alias_enumerator.h>
#include <corbel/anim_hierarchy.h>
#include <corbel/effect_inputs.h>
#include <corbel/plugin_effect.h>
#include <corbel/variant.h>
#include <corbel/world_conversion.h>
#include <kestral/collections/map_guid_to_ptr.h>
#include <oskel/oskel.h>
#include <vemt/vemt.h>

class CVEMTHelper;
struct IKQIdentify;
struct IKQHWDeviceRegistry;
struct HWEffectsInitInfo;
struct IKQMediaNode;

// {49CDBAF1-B730-11CF-82E2-00A024191BAD}
DEFINE_GUID(IID_IKQEffect, 0x49CDBAF1, 0xB730, 0x11CF, 0x82, 0xE2, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);
// {EC816080-B895-11CF-82E2-00A024191BAD}
DEFINE_GUID(IID_IKQImageEffect, 0xEC816080, 0xB895, 0x11CF, 0x82, 0xE2, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);
// {777EB13D-9DF1-42AC-A5EF-64819677EF11}
DEFINE_GUID(IID_IKQHWEffects, 0x777EB13D, 0x9DF1, 0x42AC, 0xA5, 0xEF, 0x64, 0x81, 0x96, 0x77, 0xEF, 0x11);
// {DA64DD3B-7E77-438C-9512-A316BD60D36A}
DEFINE_GUID(IID_IKQChildPropertyOwner, 0xDA64DD3B, 0x7E77, 0x438C, 0x95, 0x12, 0xA3, 0x16, 0xBD, 0x60, 0xD3, 0x6A);
// {AE7F62F1-E9C6-11D1-8FC6-00A024190344}
DEFINE_GUID(IID_IKQTimeDependency, 0xAE7F62F1, 0xE9C6, 0x11D1, 0x8F, 0xC6, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x44);
// {8D0246B1-8E12-11D1-94A3-00A0C911C625}
DEFINE_GUID(IID_IKQImageMIEffect, 0x8D0246B1, 0x8E12, 0x11D1, 0x94, 0xA3, 0x00, 0xA0, 0xC9, 0x11, 0xC6, 0x25);
// {5A670700-756B-11D0-82C7-00A0243F1013}
DEFINE_GUID(IID_IKQImageTBEffect, 0x5A670700, 0x756B, 0x11D0, 0x82, 0xC7, 0x00, 0xA0, 0x24, 0x3F, 0x10, 0x13);
// {998F2517-16AE-4C5F-9928-86118E40B76B}
DEFINE_GUID(IID_IKQEffectHostSourceSink, 0x998F2517, 0x16AE, 0x4C5F, 0x99, 0x28, 0x86, 0x11, 0x8E, 0x40, 0xB7, 0x6B);
// {6024B980-B7F4-11D0-82D3-00A0243F1013}: the kind of the record GetInputOverscan asks with
DEFINE_GUID(KQIMGFXINFO_Overscan, 0x6024B980, 0xB7F4, 0x11D0, 0x82, 0xD3, 0x00, 0xA0, 0x24, 0x3F, 0x10, 0x13);
// {CE7B30FC-D144-4DAD-9721-FA6E2AD27AD2}
DEFINE_GUID(KQPROPID_MixParam, 0xCE7B30FC, 0xD144, 0x4DAD, 0x97, 0x21, 0xFA, 0x6E, 0x2A, 0xD2, 0x7A, 0xD2);

// A 4 x 4 transform of doubles, rows after each other.
struct tagVWTRANSFO4 {
    double m[16];
};

// What an effect tells its host about itself; filled by the effect.
struct tagKQFxInfo {
    GUID guidKind;
    BYTE abReserved[16];
    GUID guidType;
    LONG alValues[4];
    LONG lValueType;
    union {
        const wchar_t* pszValue;
        IUnknown* pUnknown;
    };
};

// The image-effect information record: 76 bytes, the size first.
struct tagKQImgFxInfo {
    ULONG cbSize;
    GUID guidKind;
    GUID guidContext;
    BYTE abEffect[36];
    ULONG dwFlags;
};
constexpr ULONG KQIMGFXINFO_SIZE = 76;
static_assert(sizeof(tagKQImgFxInfo) == KQIMGFXINFO_SIZE);
// The effect reads pixels without bound around its output.
constexpr ULONG KQIMGFXINFO_UNBOUNDED_OVERSCAN = 0x8;

// The attribute bit that makes a CKQImageEffectEx dynamic.
constexpr ULONG KQIMGFX_ATTR_DYNAMIC = 0x10;

// The object that wraps an effect; the base asks it only for its content.
struct IKQImageEffectHost : IUnknown {
protected:
    ~IKQImageEffectHost() = default;
};

// What image and audio effects share.
struct IKQEffect : IUnknown {
    STDMETHOD(GetInfo)(tagKQFxInfo* info) PURE;
    STDMETHOD(SetSampleRate)(double rate) PURE;

protected:
    ~IKQEffect() = default;
};

struct IKQImageEffect : IKQEffect {
    STDMETHOD(GetImageEffectInfo)(tagKQImgFxInfo* info) PURE;
    STDMETHOD(IsFormatSupported)(VEMT::ACDataDescriptor descriptor) PURE;
    STDMETHOD(IsFormatSupported)(REFGUID format) PURE;
    STDMETHOD(SetDefaults)() PURE;
    STDMETHOD(Setup)() PURE;
    STDMETHOD(Cleanup)() PURE;
    STDMETHOD(GetInputBbox)(double time, double* x, double* y, double* w, double* h) PURE;
    STDMETHOD(GetInputOverscan)(double time, double* left, double* top, double* right, double* bottom) PURE;
    STDMETHOD(GetOutputOverscan)(double time, double* left, double* top, double* right, double* bottom) PURE;
    STDMETHOD(SetInput)(IUnknown* image) PURE;
    STDMETHOD(SetOutput)(IUnknown* image) PURE;
    STDMETHOD(SetChannelMask)(ULONG mask) PURE;
    STDMETHOD(SetPixelMask)(double x, double y, double w, double h, IUnknown* mask, ULONG type) PURE;
    STDMETHOD(SetROI)(double x, double y, double w, double h, double dx, double dy) PURE;
    STDMETHOD(SetQuality)(double quality) PURE;
    STDMETHOD(SetInput2)(IUnknown* image) PURE;
    STDMETHOD(SetInput2Offset)(double dx, double dy) PURE;
    STDMETHOD(Verify)() PURE;
    STDMETHOD(Execute)(double time) PURE;
    STDMETHOD(Clone)(REFGUID iid, IUnknown** out) PURE;
    STDMETHOD(CloneAtTime)(REFGUID iid, double time, IUnknown** out) PURE;
    STDMETHOD(SetDirection)(double dx, double dy) PURE;
    STDMETHOD(SetPressure)(double pressure) PURE;
    STDMETHOD(SetOriginalImage)(IUnknown* image) PURE;
    STDMETHOD(SetTransfo4)(const tagVWTRANSFO4* transform) PURE;
    STDMETHOD(SetProcessingMode)(ULONG mode) PURE;
    STDMETHOD(GetProcessingMode)(ULONG* mode) PURE;
    STDMETHOD(SetExecuteContext)(void* context) PURE;
    STDMETHOD(SetEffectHost)(IKQImageEffectHost* host) PURE;
    STDMETHOD(SetCoordMan)(IKQCoordMan* coordinates) PURE;
    STDMETHOD(GetCoordMan)(IUnknown* image, IKQCoordMan** out) PURE;
    STDMETHOD(BeginFrameRange)() PURE;
    STDMETHOD(EndFrameRange)() PURE;
    STDMETHOD(BeginFrame)(double time) PURE;
    STDMETHOD(EndFrame)() PURE;

protected:
    ~IKQImageEffect() = default;
};

// The hardware form of an effect.
struct IKQHWEffects : IUnknown {
    virtual IKQIdentify* STDMETHODCALLTYPE GetHWEffect(IKQHWDeviceRegistry* registry, HWEffectsInitInfo& info) = 0;
    // The property's value at a time in the project's frame-rate units.
    STDMETHOD(QueryProperty)(REFGUID property, double time, KQVARIANT* value) PURE;

protected:
    ~IKQHWEffects() = default;
};

// The owner of parented properties: told of their changes by the effect.
struct IKQParentPropertyOwner : IUnknown {
    STDMETHOD(ChildCurveChanged)(REFGUID property, IUnknown* curve) PURE;
    STDMETHOD(ChildValueChanged)(REFGUID property, const KQVARIANT* value) PURE;

protected:
    ~IKQParentPropertyOwner() = default;
};

// Properties of an effect whose values another object owns.
struct IKQChildPropertyOwner : IUnknown {
    STDMETHOD(UpdateChildProperty)(REFGUID property, IFCurve* curve, int replace) PURE;
    STDMETHOD(UpdateChildProperty)(REFGUID property, const KQVARIANT& value) PURE;
    STDMETHOD(AddParentedProperty)(REFGUID property, IKQParentPropertyOwner* owner) PURE;
    STDMETHOD(RemoveParentedProperty)(REFGUID property) PURE;

protected:
    ~IKQChildPropertyOwner() = default;
};

// The host's hook for source changes of the effect's properties.
struct IKQEffectHostSourceSink : IUnknown {
    STDMETHOD(SourceChanging)(void* data, const KQPARAMS* params, IKQMediaNode* source) PURE;
    STDMETHOD(SourceChanged)(void* data, const KQPARAMS* params, IKQMediaNode* source) PURE;

protected:
    ~IKQEffectHostSourceSink() = default;
};

struct IKQTimeDependency : IUnknown {
    STDMETHOD(GetTimeDependency)(double* before, double* after) PURE;

protected:
    ~IKQTimeDependency() = default;
};

struct IKQImageMIEffect : IUnknown {
    // E_INVALIDARG for a null count; S_FALSE and 0 without an input table.
    STDMETHOD(GetNumInputs)(ULONG* count) PURE;
    STDMETHOD(EnumInputs)(IKQImageEffectEnumInputs** out) PURE;

protected:
    ~IKQImageMIEffect() = default;
};

// Time mapping between an effect's output and its input; the same four
// operations serve audio effects.
struct IKQImageTBEffect : IUnknown {
    STDMETHOD(TransformToInputTimeSpan)(double start, double stop, double* inStart, double* inStop) PURE;
    STDMETHOD(TransformToOutputTimeSpan)(double start, double stop, double* outStart, double* outStop) PURE;
    STDMETHOD(TransformToInputTime)(double time, double* inTime) PURE;
    STDMETHOD(TransformToOutputTime)(double time, double* outTime) PURE;

protected:
    ~IKQImageTBEffect() = default;
};

// How the pixels of one image are addressed, built afresh from the image for
// each use (the image is not held).
struct tagKQIMAGELAYOUT {
    IKQImage2* pImage = nullptr;
    GUID guidFormat{};
    LONG lBytesPerPixel = 0;
    LONG lBytesPerComponent = 0;
    BOOL bTopDown = FALSE;
    BOOL bSplitField = FALSE;
    BOOL bSplitFieldEven = FALSE;
    BOOL bSeparateAlpha = FALSE;
    LONG lColumnOrigin = 0;
    LONG lRowOrigin = 0;
    LONG lPlane = 0;
    BYTE* pOrigin = nullptr;
    BYTE* pAlphaOrigin = nullptr;
    LONG lPixelStep = 0;
    LONG lRowStep1 = 0;
    LONG lRowStep2 = 0;
    LONG lAlphaPixelStep = 0;
    LONG lAlphaRowStep = 0;

    // Null for no image: every member stays zero.
    explicit tagKQIMAGELAYOUT(IKQImage2* image);
    // The address of pixel (x, y); null without an image.
    BYTE* PixelAddress(LONG x, LONG y) const;
};

class CKQImageEffect : public CKQPlugInEffect,
                       public IKQImageEffect,
                       public IKQHWEffects,
                       public IKQChildPropertyOwner {
    KQ_DECLARE_PROPERTIES_MAP()
public:
    struct RectD {
        double x, y, w, h;
    };
    struct PointD {
        double x, y;
    };
    struct RectL {
        LONG x, y, w, h;
    };
    struct PointL {
        LONG x, y;
    };

    CKQImageEffect();
    // Shares the images, the helper and the state aliases; the parented
    // properties are not copied.
    CKQImageEffect(const CKQImageEffect& other);
    ~CKQImageEffect() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQPlugInEffect::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQPlugInEffect::Release(); }

    // IKQEffect and IKQImageEffect
    STDMETHODIMP GetInfo(tagKQFxInfo* info) override;
    STDMETHODIMP SetSampleRate(double rate) override;
    STDMETHODIMP GetImageEffectInfo(tagKQImgFxInfo* info) override;
    STDMETHODIMP IsFormatSupported(VEMT::ACDataDescriptor descriptor) override;
    STDMETHODIMP IsFormatSupported(REFGUID format) override;
    STDMETHODIMP SetDefaults() override { return S_OK; }
    STDMETHODIMP Setup() override { return S_OK; }
    STDMETHODIMP Cleanup() override;
    STDMETHODIMP GetInputBbox(double, double*, double*, double*, double*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputOverscan(double time, double* left, double* top, double* right, double* bottom) override;
    STDMETHODIMP GetOutputOverscan(double time, double* left, double* top, double* right, double* bottom) override;
    STDMETHODIMP SetInput(IUnknown* image) override;
    STDMETHODIMP SetOutput(IUnknown* image) override;
    STDMETHODIMP SetChannelMask(ULONG mask) override;
    STDMETHODIMP SetPixelMask(double x, double y, double w, double h, IUnknown* mask, ULONG type) override;
    STDMETHODIMP SetROI(double x, double y, double w, double h, double dx, double dy) override;
    STDMETHODIMP SetQuality(double) override { return E_NOTIMPL; }
    STDMETHODIMP SetInput2(IUnknown* image) override;
    STDMETHODIMP SetInput2Offset(double dx, double dy) override;
    STDMETHODIMP Verify() override;
    STDMETHODIMP Execute(double) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(REFGUID, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP CloneAtTime(REFGUID, double, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP SetDirection(double, double) override { return E_NOTIMPL; }
    STDMETHODIMP SetPressure(double) override { return E_NOTIMPL; }
    STDMETHODIMP SetOriginalImage(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTransfo4(const tagVWTRANSFO4* transform) override;
    STDMETHODIMP SetProcessingMode(ULONG mode) override;
    STDMETHODIMP GetProcessingMode(ULONG* mode) override;
    STDMETHODIMP SetExecuteContext(void* context) override;
    STDMETHODIMP SetEffectHost(IKQImageEffectHost* host) override;
    STDMETHODIMP SetCoordMan(IKQCoordMan* coordinates) override;
    STDMETHODIMP GetCoordMan(IUnknown* image, IKQCoordMan** out) override;
    STDMETHODIMP BeginFrameRange() override { return S_OK; }
    STDMETHODIMP EndFrameRange() override { return S_OK; }
    STDMETHODIMP BeginFrame(double) override { return S_OK; }
    STDMETHODIMP EndFrame() override { return S_OK; }

    // IKQHWEffects: no hardware form.
    IKQIdentify* STDMETHODCALLTYPE GetHWEffect(IKQHWDeviceRegistry*, HWEffectsInitInfo&) override { return nullptr; }
    STDMETHODIMP QueryProperty(REFGUID property, double time, KQVARIANT* value) override;

    // IKQChildPropertyOwner
    STDMETHODIMP UpdateChildProperty(REFGUID property, IFCurve* curve, int replace) override;
    STDMETHODIMP UpdateChildProperty(REFGUID property, const KQVARIANT& value) override;
    STDMETHODIMP AddParentedProperty(REFGUID property, IKQParentPropertyOwner* owner) override;
    STDMETHODIMP RemoveParentedProperty(REFGUID property) override;

    // Reports changes of parented properties to their owners and source
    // changes to the host.
    HRESULT OnPropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params,
                              WORD capabilities, WORD classification) override;

    // Computes the processing rectangle and the addresses; always S_OK.
    virtual HRESULT PrepareData();
    // The output came as a data object of the processing library.
    virtual BOOL IsModeVEMT();

protected:
    // S_OK when the data object's pixel bounds are the rectangle, S_FALSE for
    // null data, else 0x80000008.
    HRESULT CompareImageBounds(VEMT::IACData* data, LONG left, LONG top, LONG right, LONG bottom);
    void SetAttributes(ULONG bits, bool set);
    ULONG GetAttributes() const { return m_dwAttributes; }

    CKQMapGUIDToPtr m_mapParentedProps{10};
    GUID m_guidInfoContext = GUID_NULL;
    tagVWTRANSFO4 m_transfo;
    double m_dMix = 100.0;
    RectD m_rcMaskWorld;
    RectD m_rcRoiWorld;
    PointD m_ptRoiDestWorld{0.0, 0.0};
    PointD m_ptInput2Offset{0.0, 0.0};
    IKQImageEffectHost* m_pEffectHost = nullptr; // weak
    IKQCoordMan* m_pCoordMan = nullptr;          // weak
    IKQImage* m_pInput = nullptr;
    IKQImage* m_pInput2 = nullptr;
    IKQImage* m_pOutput = nullptr;
    IKQImage* m_pMask = nullptr;
    VEMT::IACData* m_pVemtInput = nullptr;
    VEMT::IACData* m_pVemtInput2 = nullptr;
    VEMT::IACData* m_pVemtOutput = nullptr;
    VEMT::IACData* m_pVemtMask = nullptr;
    BYTE* m_pOutputData = nullptr;
    BYTE* m_pMaskData = nullptr;
    BYTE* m_pInputStart = nullptr;
    BYTE* m_pInput2Start = nullptr;
    BYTE* m_pOutputStart = nullptr;
    BYTE* m_pMaskStart = nullptr;
    LONG m_nInputSkip = 0;
    LONG m_nInput2Skip = 0;
    LONG m_nOutputSkip = 0;
    LONG m_nMaskSkip = 0;
    BOOL m_bRoiSet = FALSE;
    RectL m_rcMaskRaster{0, 0, 0, 0};
    RectL m_rcRoiRaster{0, 0, 0, 0};
    PointL m_ptRoiDestRaster{0, 0};
    PointL m_ptInput2Raster{0, 0};
    ULONG m_dwMaskType = 16;
    ULONG m_dwProcessingMode = 0;
    RectL m_rcProcess{0, 0, 0, 0};
    BOOL m_bChannel[4] = {TRUE, TRUE, TRUE, FALSE};
    ULONG m_dwAttributes = 0;
    void* m_pExecuteContext = nullptr;
    CVEMTHelper* m_pVemtHelper = nullptr;
    IZMBUnknown* m_pVemtNative = nullptr;

private:
    void ReleaseImages();
    HRESULT TakeImage(IUnknown* image, IKQImage*& slot, VEMT::IACData*& vemtSlot);
    // The raster rectangle of a world rectangle through the coordinate manager.
    RectL Raster(const RectD& world) const;
    RectL Raster(IKQImage* image, const PointD& shift) const;
    void PrepareAddresses();
    HRESULT UpdateCurve(REFGUID property, IFCurve* curve, int replace);
    // Calls the owner of a parented property with the container lock let go.
    void TellOwner(IKQParentPropertyOwner* owner, REFGUID property, const KQVARIANT* value);
};

// With the data aliases of its output and its time dependency.
class CKQImageEffectEx : public CKQImageEffect, public IKQGraphDataAliases, public IKQTimeDependency {
public:
    CKQImageEffectEx() = default;
    CKQImageEffectEx(const CKQImageEffectEx& other) : CKQImageEffect(other) {}
    ~CKQImageEffectEx() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQImageEffect::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQImageEffect::Release(); }

    // IKQGraphDataAliases
    STDMETHODIMP GetOutputAliases(IUnknown* port, double start, double stop, IKQEnumGraphDataAliases** out) override;
    STDMETHODIMP SetInputAliases(IUnknown*, double, double, IKQEnumGraphDataAliases*) override { return S_OK; }
    // IKQTimeDependency: none.
    STDMETHODIMP GetTimeDependency(double* before, double* after) override;

    BOOL IsEffectDynamic() override;
};

class CKQImageMIEffect : public CKQImageEffectEx, public IKQImageMIEffect {
public:
    CKQImageMIEffect() = default;
    CKQImageMIEffect(const CKQImageMIEffect& other) : CKQImageEffectEx(other) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQImageEffectEx::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQImageEffectEx::Release(); }

    STDMETHODIMP GetNumInputs(ULONG* count) override;
    STDMETHODIMP EnumInputs(IKQImageEffectEnumInputs** out) override;

    // The effect's input table, living as long as its class; none here.
    virtual const KQIMAGEEFFECTINPUT_MAP* GetEffectInputMap() { return nullptr; }
};

class CKQImageTBEffect : public CKQImageEffect, public IKQImageTBEffect {
public:
    CKQImageTBEffect() = default;
    CKQImageTBEffect(const CKQImageTBEffect& other) : CKQImageEffect(other) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQImageEffect::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQImageEffect::Release(); }

    // Every derived effect maps its own times.
    STDMETHODIMP TransformToInputTimeSpan(double, double, double*, double*) override { return E_NOTIMPL; }
    STDMETHODIMP TransformToOutputTimeSpan(double, double, double*, double*) override { return E_NOTIMPL; }
    STDMETHODIMP TransformToInputTime(double, double*) override { return E_NOTIMPL; }
    STDMETHODIMP TransformToOutputTime(double, double*) override { return E_NOTIMPL; }
};

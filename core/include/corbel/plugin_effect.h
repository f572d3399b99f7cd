// The common base of effect plug-ins, image and audio: a property container
// with data aliases and a time span that a host object wraps. The host sets
// itself as the effect's parent; edit braces and preset data go on to it.
//
// The saved form records the project's frame world size in a 'PLUG' chunk
// ahead of the property data, so that an effect loaded into a project of
// another world size can convert its geometry: derived effects convert
// values and animation keys from the old world with W2WAnimationConversion
// and W2WNonAnimationConversion.
#pragma once

#include <corbel/alias_enumerator.h>
#include <corbel/aliased_container.h>
#include <corbel/animation_curves.h>
#include <corbel/base_child.h>
#include <corbel/generic_objects.h>
#include <corbel/specify_pages.h>
#include <corbel/time_window.h>
#include <corbel/world_conversion.h>

// {E354BBD0-E882-11D3-A5BD-080036043572}
DEFINE_GUID(IID_IKQPluginEffectIT, 0xE354BBD0, 0xE882, 0x11D3, 0xA5, 0xBD, 0x08, 0x00, 0x36, 0x04, 0x35, 0x72);

// The interactive tool that drives an effect, if any.
struct IKQPluginEffectIT : IUnknown {
    STDMETHOD(GetToolCLSID)(GUID* tool) PURE;
    STDMETHOD(GetOperatorAssociatedWithTool)(REFGUID tool, IUnknown** op) PURE;

protected:
    ~IKQPluginEffectIT() = default;
};

// Which of the converter's scales and shifts a world-to-world conversion applies.
enum W2W_CONVERSION_MODE : LONG {
    W2W_SCALE_X = 0, // value x horizontal scale
    W2W_SIZE_X = 1,  // the same, for sizes
    W2W_POINT_X = 2, // value x horizontal scale + horizontal shift
    W2W_SCALE_Y = 3, // value x vertical scale
    W2W_POINT_Y = 4, // value x vertical scale + vertical shift
};

class CKQPlugInEffect;

// How the animatable variables of an effect report their changes to it.
// Embedded in an effect: its count is its own, its identity the effect's.
class CKQVarNotifySink : public IKQVarNotifySink {
public:
    explicit CKQVarNotifySink(CKQPlugInEffect* effect) : m_pEffect(effect) {}
    virtual ~CKQVarNotifySink() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP VarChanged(REFGUID variable, IUnknown* source) override;

private:
    CKQPlugInEffect* m_pEffect;
    ULONG m_ulRefs = 0;
};

class CKQPlugInEffect : public CKQAliasedPropertyContainer,
                        public CKQBaseChild,
                        public IKQGeneric,
                        public IKQTimeWindow,
                        public IKQTimeSpan,
                        public IKQPluginEffectIT {
public:
    // Chunk of the saved form: the project's frame world size.
    static constexpr ULONG k_dwPlugChunk = 0x504C5547;   // "PLUG"
    static constexpr ULONG k_dwPlugVersion = 0x30313031; // "0101"

    CKQPlugInEffect();
    // The parent, the sink's count and the converter's state are not copied.
    CKQPlugInEffect(const CKQPlugInEffect& other);
    ~CKQPlugInEffect() override;

    // The effect's faces first, then the container's, then IKQChild.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IKQGeneric. Term drops the animation map; the effect stays usable.
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override;

    // IKQTimeSpan
    STDMETHODIMP GetStart(double* start) override { return OnGetStartTime(start); }
    STDMETHODIMP SetStart(double start) override { return OnSetStartTime(start); }
    STDMETHODIMP GetDuration(double* duration) override { return OnGetDuration(duration); }
    STDMETHODIMP SetDuration(double duration) override { return OnSetDuration(duration); }

    // IKQTimeWindow. A start trim leaves the effect starting at 0.
    STDMETHODIMP TrimStart(double delta) override;
    STDMETHODIMP TrimEnd(double delta) override { return OnTrimEnd(delta); }
    STDMETHODIMP GetTrimMode(tagKQTRIMMODE* mode) override { return OnGetTrimMode(mode); }
    STDMETHODIMP SetTrimMode(tagKQTRIMMODE mode) override { return OnSetTrimMode(mode); }
    STDMETHODIMP Roll(double delta) override { return OnRoll(delta); }
    STDMETHODIMP CutAtTime(double time, BOOL flag) override { return OnCutAtTime(time, flag); }

    // IKQPluginEffectIT: no interactive tool drives the effect.
    STDMETHODIMP GetToolCLSID(GUID* tool) override;
    STDMETHODIMP GetOperatorAssociatedWithTool(REFGUID tool, IUnknown** op) override;

    // IPersistStream and IKQPresetPersistStream. A preset is the saved form
    // followed by a chunk, named by the class identifier, of the parent's
    // preset data.
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP LoadPreset(IStream* stream, ULONG flags) override;
    STDMETHODIMP SavePreset(IStream* stream, BOOL clearDirty, ULONG flags) override;

    // IKQEditBrace: the container's brace, then the parent's when it has one.
    STDMETHODIMP OpenBrace(ULONG modes) override;
    STDMETHODIMP CloseBrace() override;

    // E_NOTIMPL: effects that own animatable variables override it.
    virtual HRESULT VarChanged(REFGUID variable, IUnknown* source);
    // Converts the property's value, or every key of its curve, from the old world.
    virtual HRESULT W2WAnimationConversion(REFGUID property, W2W_CONVERSION_MODE mode);
    virtual HRESULT W2WNonAnimationConversion(W2W_CONVERSION_MODE mode, double value, double* out);

    const CKQW2WConverter& GetW2WConverter() const { return m_W2WConverter; }

protected:
    // The cached state aliases over start to stop, generated when there are
    // none, as a new enumerator.
    HRESULT OutputAliases(double start, double stop, IKQEnumGraphDataAliases** out);
    // value x scale + offset on the property's value or on its curve's keys.
    HRESULT AnimationConversion(REFGUID property, double scale, double offset);

    // The effect's property pages, answered as the COM object part's.
    CKQNestedSpecifyPropertyPages m_SpecifyPages{m_COMObject};
    CKQW2WConverter m_W2WConverter{1.0, 1.0, KQW2W_PROJECT_MODE, nullptr};
    CKQVarNotifySink m_VarNotifySink{this};

private:
    HRESULT LoadHost(IStream* stream, ULONG flags);
    HRESULT SaveHost(IStream* stream, BOOL clearDirty, ULONG flags);
    HRESULT ForwardBrace(bool open, ULONG modes);
    template <class Convert> HRESULT ConvertProperty(REFGUID property, Convert convert);
};

// The component base for classes whose properties live in the core module's
// GUID-keyed property containers: the faces and overridable operations of a
// framework component (user name, bitmap, dirty state, state and preset
// persistence, defaults), the time span, edit braces and property pages, and
// the reading of state that such a class wrote while it kept its properties
// in a dispatch table.
#pragma once

// The container's own properties-map macros come before the component's.
#include <corbel/aliased_container.h>

#include <pendra/component.h>
#include <pendra/component_ex.h>

#include <corbel/base_child.h>
#include <corbel/node_time.h>
#include <corbel/stream_helper.h>
#include <corbel/time_window.h>

#include <platform/gdi.h>
#include <platform/property_pages.h>
#include <platform/variant.h>

class COlePropertyContainer : public CKQAliasedPropertyContainer, public CKQComponentEx, public CKQBaseChild {
public:
    // The container's static properties map (no rows of its own).
    static KQPROPERTIES_MAP m_PropertiesMap;
    static CKQPropertiesMapEntry m_aPropertyEntries[];
    static ULONG m_uiStaticPropertyCount;
    ULONG GetNbStaticProperties() override;
    const KQPROPERTIES_MAP* GetPropertiesMap() override;
    const KQPROPERTIES_MAP* GetAssociatedPropertiesMap() override;

    COlePropertyContainer();
    COlePropertyContainer(const COlePropertyContainer& other);
    COlePropertyContainer& operator=(const COlePropertyContainer& other);
    ~COlePropertyContainer() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // The interface asked for, without a reference, or null.
    virtual IUnknown* GetInterface(REFIID riid);
    virtual HRESULT ExternalQueryInterface(REFIID riid, void** ppv);
    virtual ULONG ExternalAddRef();
    virtual ULONG ExternalRelease();
    virtual HRESULT FlushAllTempValues();
    virtual HRESULT SetDefaults(ULONG flags);
    virtual HRESULT OnArePropertiesAnimated();
    // 64 characters of task memory holding the display name.
    virtual HRESULT GetUserNameW(wchar_t** name);
    virtual HRESULT GetBitmap(HBITMAP* bitmap);
    virtual HRESULT OnIsDirty();
    virtual HRESULT OnGetSizeMax(ULARGE_INTEGER* size);
    virtual HRESULT OnLoadState(IStream* stream);
    virtual HRESULT OnSaveState(IStream* stream, BOOL clearDirty);
    virtual HRESULT OnIsPresetDirty();
    virtual HRESULT OnLoadPreset(IStream* stream, ULONG flags);
    virtual HRESULT OnSavePreset(IStream* stream, BOOL clearDirty, ULONG flags);
    virtual HRESULT OnGetPresetSizeMax(ULARGE_INTEGER* size);
    // State written in the dispatch-table layout ("OCEX" with "DMAP" records).
    virtual HRESULT OnLoadOleComEx(IStream* stream);
    // S_FALSE at the end of a record list; any other success goes on.
    virtual HRESULT LoadOleComExEntry(KQStreamHelper& helper, IStream* stream, ULONG topVersion);
    // A record of such a stream: a derived class maps the DISPID to its own
    // property; the base answers S_FALSE.
    virtual HRESULT LoadedValue(DISPID dispid, IUnknown* curve);
    virtual HRESULT LoadedValue(DISPID dispid, const VARIANT& value);

    using CKQAliasedPropertyContainer::OnGetSizeMax;
    using CKQAliasedPropertyContainer::OnIsDirty;

    // IKQProperties: the display name and the bitmap.
    STDMETHODIMP GetShortName(wchar_t* buffer, ULONG size) override;
    STDMETHODIMP GetThumbnail(HBITMAP* out) override;
    // IPersistStream and IKQPresetPersistStream.
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP IsPresetDirty() override;
    STDMETHODIMP LoadPreset(IStream* stream, ULONG flags) override;
    STDMETHODIMP SavePreset(IStream* stream, BOOL clearDirty, ULONG flags) override;
    STDMETHODIMP GetPresetSizeMax(ULARGE_INTEGER* size) override;

    CRITICAL_SECTION* GetLock() override;
    ULONG GetCurrentPersistState() const { return m_ulPersistState; }

private:
    class XKQLock final : public IKQLock {
    public:
        explicit XKQLock(COlePropertyContainer* owner) : m_pOwner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
        {
            return m_pOwner->ExternalQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->ExternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pOwner->ExternalRelease(); }
        STDMETHODIMP Lock() override;
        STDMETHODIMP Unlock() override;
        COlePropertyContainer* m_pOwner;
    };
    class XKQTimeSpan final : public IKQTimeSpan {
    public:
        explicit XKQTimeSpan(COlePropertyContainer* owner) : m_pOwner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
        {
            return m_pOwner->ExternalQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->ExternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pOwner->ExternalRelease(); }
        STDMETHODIMP GetStart(double* start) override;
        STDMETHODIMP SetStart(double start) override;
        STDMETHODIMP GetDuration(double* duration) override;
        STDMETHODIMP SetDuration(double duration) override;
        COlePropertyContainer* m_pOwner;
    };
    // Present, but no query leads to it.
    class XKQTimeTranslate final : public IKQTimeTranslate {
    public:
        explicit XKQTimeTranslate(COlePropertyContainer* owner) : m_pOwner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
        {
            return m_pOwner->ExternalQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->ExternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pOwner->ExternalRelease(); }
        STDMETHODIMP InnerToOuter(double inner, double* outer) override;
        STDMETHODIMP OuterToInner(double outer, double* inner) override;
        COlePropertyContainer* m_pOwner;
    };
    class XKqEffectTimeWindow final : public IKQTimeWindow {
    public:
        explicit XKqEffectTimeWindow(COlePropertyContainer* owner) : m_pOwner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
        {
            return m_pOwner->ExternalQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->ExternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pOwner->ExternalRelease(); }
        STDMETHODIMP TrimStart(double delta) override;
        STDMETHODIMP TrimEnd(double delta) override;
        STDMETHODIMP GetTrimMode(tagKQTRIMMODE* mode) override;
        STDMETHODIMP SetTrimMode(tagKQTRIMMODE mode) override;
        STDMETHODIMP Roll(double delta) override;
        STDMETHODIMP CutAtTime(double time, BOOL flag) override;
        COlePropertyContainer* m_pOwner;
    };
    class XKQEditBrace final : public IKQEditBrace {
    public:
        explicit XKQEditBrace(COlePropertyContainer* owner) : m_pOwner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
        {
            return m_pOwner->ExternalQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->ExternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pOwner->ExternalRelease(); }
        STDMETHODIMP GetNumBraces(ULONG* count) override;
        STDMETHODIMP_(ULONG) GetBraceModes() override;
        STDMETHODIMP OpenBrace(ULONG modes) override;
        STDMETHODIMP CloseBrace() override;
        COlePropertyContainer* m_pOwner;
    };
    class XSpecifyPropertyPages final : public ISpecifyPropertyPages {
    public:
        explicit XSpecifyPropertyPages(COlePropertyContainer* owner) : m_pOwner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
        {
            return m_pOwner->ExternalQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->ExternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pOwner->ExternalRelease(); }
        STDMETHODIMP GetPages(CAUUID* pages) override;
        COlePropertyContainer* m_pOwner;
    };

    XKQLock m_xKQLock{this};
    XKQTimeSpan m_xKQTimeSpan{this};
    XKQTimeTranslate m_xKQTimeTranslate{this};
    XKqEffectTimeWindow m_xKqEffectTimeWindow{this};
    XKQEditBrace m_xKQEditBrace{this};
    XSpecifyPropertyPages m_xSpecifyPropertyPages{this};
    // 0 for state operations; the preset flags ORed with 1 during preset ones.
    ULONG m_ulPersistState = 0;
    // The edit braces' guard: the container's own lock is no critical section.
    CRITICAL_SECTION m_csBraces;
};

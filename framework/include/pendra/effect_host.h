// The plug-in face of effect hosts: a host operator holds an effect plug-in
// and serves the graph on its behalf.
#pragma once

#include <corbel/object_identity.h>
#include <platform/com.h>

// The first of the two wrapper interfaces, whose first operation
// (GetInnerObject) is GetEffect here.
inline constexpr const GUID& IID_IKqManagePlugin = IID_IKQObjectWrapperV1;

// Because the identifier is shared with another interface, the slots have to match it: GetEffect
// comes first after the three of IUnknown, SetEffect second. Swapping them or putting a method in
// between still compiles, but a caller that knows the object by the other interface would then
// land in the wrong operation.
struct IKqManagePlugin : IUnknown {
    STDMETHOD(GetEffect)(REFIID riid, void** out) PURE;
    STDMETHOD(SetEffect)(IUnknown* plugin) PURE;

protected:
    // Protected and not virtual: nobody can delete the object through the interface, so its
    // lifetime is left to Release, and no destructor entry is added to the vtable, where it would
    // disturb the slot layout COM callers expect.
    ~IKqManagePlugin() = default;
};

#include <corbel/component_hierarchy.h>
#include <corbel/data_alias.h>
#include <corbel/property_container.h>
#include <corbel/specify_pages.h>
#include <corbel/time_window.h>
#include <pendra/ole_exception.h>
#include <platform/gdi.h>

struct IKQImage;

// {7BEB6F70-C763-11D2-8087-00A0C96E63E1}
DEFINE_GUID(IID_IKQOperatorExpansion, 0x7BEB6F70, 0xC763, 0x11D2, 0x80, 0x87, 0x00, 0xA0, 0xC9, 0x6E, 0x63, 0xE1);
// {4415211A-C761-11D2-BF69-00A0C982CE5D}
DEFINE_GUID(IID_IGPIInitialize, 0x4415211A, 0xC761, 0x11D2, 0xBF, 0x69, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);

// Not expandable.
constexpr HRESULT KQ_E_NOT_EXPANDABLE = static_cast<HRESULT>(0xD62E4002);

// The two queries hand their answer back through a BOOL, separate from the HRESULT, so a caller
// checks the result first and reads the flag afterwards.
struct IKQOperatorExpansion : IUnknown {
    STDMETHOD(ExpandOperator)(ULONG flags) PURE;
    STDMETHOD(CollapseOperator)() PURE;
    STDMETHOD(IsOperatorExpanded)(BOOL* expanded) PURE;
    STDMETHOD(IsOperatorExpandable)(BOOL* expandable) PURE;

protected:
    ~IKQOperatorExpansion() = default;
};

// Both calls take the same pair, a component and an object, so an ending can be matched to its
// beginning by the arguments alone; no token is returned in between.
struct IGPIInitialize : IUnknown {
    STDMETHOD(ItemInit)(const tagKQComponent& component, IUnknown* object) PURE;
    STDMETHOD(ItemTerm)(const tagKQComponent& component, IUnknown* object) PURE;

protected:
    ~IGPIInitialize() = default;
};

// Whether the Control key is held down; tests replace the query (null puts
// back the one that asks Qt).
using KQControlKeyQuery = bool (*)();
// The query is a plain function pointer, so a test can pass a function or a lambda without
// captures. It is not tied to a host: a replacement stays in force for later tests until null is
// passed.
void KQSetControlKeyQuery(KQControlKeyQuery query);

// The base of operators that host an effect plug-in: the host becomes the
// plug-in's parent, listens to its properties and hierarchy, and serves on its
// own identity the faces through which the system reaches the effect. The
// deriving class supplies the reference count and the interface lookup
// (answering the wrappers' faces) and overrides the On handlers.
class CBaseHost {
public:
    // A wrapper's m_host starts out null and its forwarders use it without a check, so the
    // wrappers have to be bound to this host before the address of one is given out.
    CBaseHost();
    // A copy hosts nothing.
    CBaseHost(const CBaseHost&);
    // Memberwise assignment would overwrite the m_host of the wrappers with the other host's
    // address, so calls on this object would be answered by that one, and it would duplicate the
    // raw plug-in pointers without taking references.
    CBaseHost& operator=(const CBaseHost&) = delete;
    // While this destructor runs the deriving part is already gone: a virtual call resolves to
    // CBaseHost, so an override of Trash is not reached from here, and the three pure virtuals
    // below must not be called. A deriving class that needs its own Trash or its reference count
    // during clean-up does that work in its own destructor.
    virtual ~CBaseHost();

    // The wrappers send their own QueryInterface here, so this one lookup decides which faces the
    // host shows. COM identity requires that a query for IUnknown gives the same pointer whichever
    // wrapper it was made on, and that a face reachable from one wrapper is reachable from the
    // others.
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    // Counts for the wrappers too: they are members of the host and have no life of their own, so
    // a caller holding nothing but a wrapper pointer keeps the whole host alive through this
    // count.
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    // Entered from m_xPropertyNotifySink with the arguments unchanged. The call is virtual, so a
    // deriving class's override receives the plug-in's notification without touching the sink.
    virtual HRESULT OnPropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params,
                                      WORD classification);
    virtual HRESULT OnPropertyAdded(REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params,
                                    WORD classification);
    virtual HRESULT OnPropertyRemoved(REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params,
                                      WORD classification);
    virtual HRESULT OnBeginChanges(REFGUID id, IUnknown* source);
    virtual HRESULT OnEndChanges(REFGUID id, IUnknown* source);
    virtual HRESULT OnExpandOperator(ULONG flags);
    virtual HRESULT OnCollapseOperator();
    virtual HRESULT OnIsOperatorExpanded(BOOL* expanded);
    virtual HRESULT OnIsOperatorExpandable(BOOL* expandable);
    virtual HRESULT OnItemInit(const tagKQComponent& component, IUnknown* object);
    virtual HRESULT OnItemTerm(const tagKQComponent& component, IUnknown* object);
    // None of the wrappers below leads here, as XKQSpecifyPropertyPages covers just the page
    // trees; a deriving class that offers the flat page list has to route it to this handler
    // itself.
    virtual HRESULT OnGetPages(CAUUID* pages);
    virtual HRESULT AddHostPages(IKQPropPageNode* node);
    virtual HRESULT OnGetSmallPageTreeRoot(IKQPropPageNode** root);
    virtual HRESULT OnGetLargePageTreeRoot(IKQPropPageNode** root);
    // There is no out parameter, so the answer is the HRESULT itself. Compare the code rather than
    // testing SUCCEEDED, which is true for S_OK and S_FALSE alike. OnHasSmallPages and
    // OnArePropertiesAnimated have the same shape.
    virtual HRESULT OnHasLargePages();
    virtual HRESULT OnHasSmallPages();
    virtual HRESULT OnOnGetKqThumbnail(IKQImage* image);
    virtual HRESULT OnGetEffect(REFIID riid, void** out);
    // May leave by a framework exception. XManagePlugin::SetEffect turns that into a result, but
    // code that calls this handler directly gets no such translation and has to be ready for the
    // exception.
    virtual HRESULT OnSetEffect(IUnknown* plugin);
    virtual HRESULT SetPlugInTimeSpan(double start, double duration);
    virtual HRESULT OnSetStartTime(double start);
    virtual HRESULT OnGetDuration(double* duration);
    virtual HRESULT OnSetDuration(double duration);
    // The trim mode is not an argument: it travels separately through OnSetTrimMode and
    // OnGetTrimMode, unlike IKqComponentVar::TrimStart, which is told the mode on each call. Set
    // the mode before trimming.
    virtual HRESULT OnTrimStart(double delta);
    virtual HRESULT OnTrimEnd(double delta);
    virtual HRESULT OnGetTrimMode(tagKQTRIMMODE* mode);
    virtual HRESULT OnSetTrimMode(tagKQTRIMMODE mode);
    virtual HRESULT OnComponentChanged(const tagKQComponent& component, IUnknown* source, WORD a, WORD b,
                                       const KQPARAMS* params);
    // No cookie comes back, so the sink pointer is what identifies the connection; a caller keeps
    // it to pass to UnadviseHierarchy.
    virtual HRESULT AdviseHierarchy(IUnknown* sink);
    virtual HRESULT UnadviseHierarchy(IUnknown* sink);
    virtual HRESULT OnArePropertiesAnimated();
    virtual HRESULT FlushAllTemporaryValues();
    // Lets the plug-in follow the host's duration, or takes the plug-in's
    // when both are zero.
    virtual HRESULT SyncHostAndPlugInTimeSpan(double reference, double* duration);
    // Carries neither a value nor a classification, unlike OnPropertyChanged, so a handler that
    // needs the new value has to fetch it.
    virtual HRESULT ManageNotificationFromClone(REFGUID property, IUnknown* sender, const KQPARAMS* params);
    // Lets go of the plug-in; runs once, also from the destructor.
    virtual void Trash();

    HRESULT SetEffectParent(IUnknown* parent);
    HRESULT GetEffectParent(REFIID riid, IUnknown** out);
    HRESULT GetPluginAliases(CKQDataAliasArray& aliases, GUID& identity);
    // Returns the time directly, with no HRESULT beside it, so a caller cannot tell a failure from
    // a valid time.
    double GetLocalTime();
    // Hands out the member as it is, without adding a reference, and null when nothing is hosted.
    // Code that keeps the pointer beyond the moment, or across a call that may change the effect,
    // needs its own AddRef.
    IUnknown* GetPlugIn() const { return m_pPlugIn; }

    // The plug-in hierarchy's operations, in the interface's order; E_UNEXPECTED without one.
    HRESULT OnGetRootComponent(tagKQComponent* root);
    // This and the operations after it are not virtual, and XComponentHierarchy calls them through
    // a CBaseHost pointer. A method of the same name in a deriving class would merely hide the one
    // here and would not be reached from the interface.
    HRESULT OnGetFirstChildComponent(const tagKQComponent& parent, tagKQComponent* child);
    HRESULT OnGetNextSiblingComponent(const tagKQComponent& component, tagKQComponent* next);
    HRESULT OnGetParentComponent(const tagKQComponent& component, tagKQComponent* parent);
    HRESULT OnIsDescendantOfComponent(tagKQComponent* list, const tagKQComponent& ancestor, BOOL* results, UINT count);
    HRESULT OnHasNestedHierarchy(const tagKQComponent& component, BOOL* has);
    HRESULT OnGetNestedHierarchy(const tagKQComponent& component, REFIID riid, void** out);
    HRESULT OnGetNestingOwnerCount(ULONG* count);
    HRESULT OnGetNestingOwner(ULONG index, REFIID riid, void** out, tagKQComponent* owner);
    HRESULT OnGetComponentNamePath(const tagKQComponent& component, const tagKQComponent& base, BOOL includeBase, int a,
                                   int b, wchar_t** path);
    HRESULT OnParseComponentNamePath(const wchar_t* path, const tagKQComponent& start, int a, tagKQComponent* found,
                                     wchar_t** rest);
    HRESULT OnGetHierarchyCLSID(GUID* clsid);
    HRESULT OnIsComponentConnectedToSource(const tagKQComponent& component, REFIID riid, BOOL* connected);
    HRESULT OnGetComponentSource(const tagKQComponent& component, REFIID riid, void** source);
    HRESULT OnSetComponentSource(const tagKQComponent& component, IKQMediaNode* node);
    HRESULT OnRemoveComponentSource(const tagKQComponent& component, IKQMediaNode** removed);
    HRESULT OnGetComponentAttribute(const tagKQComponent& component, REFGUID attribute, KQVARIANT* value);
    HRESULT OnSetComponentAttribute(const tagKQComponent& component, REFGUID attribute, const KQVARIANT* value,
                                    IUnknown* sink);
    HRESULT OnResetComponentAttribute(const tagKQComponent& component, REFGUID attribute, IUnknown* sink);
    HRESULT OnGetComponentTypeID(const tagKQComponent& component, GUID* type);
    HRESULT OnGetComponentCapabilities(const tagKQComponent& component, USHORT* capabilities);
    HRESULT OnSetComponentCapabilities(const tagKQComponent& component, USHORT capabilities, IUnknown* sink);
    HRESULT OnGetComponentValue(const tagKQComponent& component, double* time, KQVARIANT* value);
    HRESULT OnSetComponentValue(const tagKQComponent& component, double* time, const KQVARIANT* value, IUnknown* sink);
    HRESULT OnBeginComponentChanges();
    HRESULT OnEndComponentChanges();
    // No cookie is returned: OnUnadvise takes the component and the sink again, so a subscriber
    // has to keep both.
    HRESULT OnAdvise(const tagKQComponent& component, WORD a, WORD b, REFIID riid, IUnknown* sink);
    HRESULT OnUnadvise(const tagKQComponent& component, IUnknown* sink);

// The part common to the wrappers: IUnknown passed on to the host, and the back pointer. It is
// expanded under `public:`, which lets CBaseHost set m_host, since an enclosing class has no
// special access to a nested one. The pointer is not counted; a reference held by a member would
// keep the host alive forever.
#define KQ_HOST_WRAPPER_IUNKNOWN                                                                                       \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override                                                      \
    {                                                                                                                  \
        return m_host->QueryInterface(riid, ppv);                                                                      \
    }                                                                                                                  \
    STDMETHODIMP_(ULONG) AddRef() override                                                                             \
    {                                                                                                                  \
        return m_host->AddRef();                                                                                       \
    }                                                                                                                  \
    STDMETHODIMP_(ULONG) Release() override                                                                            \
    {                                                                                                                  \
        return m_host->Release();                                                                                      \
    }                                                                                                                  \
    CBaseHost* m_host = nullptr;

    // A reference the plug-in takes on this sink is counted on the host. As long as the plug-in
    // keeps it, the host's count cannot reach zero, so the connection has to be ended explicitly
    // rather than left to the host's destructor.
    class XPropertyNotifySink final : public IKQPropertyNotifySink {
    public:
        KQ_HOST_WRAPPER_IUNKNOWN
        STDMETHODIMP BeginChanges(REFGUID id, IUnknown* source) override { return m_host->OnBeginChanges(id, source); }
        STDMETHODIMP PropertyChanged(REFGUID id, const KQVARIANT* v, IUnknown* s, const KQPARAMS* p, WORD c) override
        {
            return m_host->OnPropertyChanged(id, v, s, p, c);
        }
        STDMETHODIMP PropertyAdded(REFGUID id, const KQVARIANT* v, IUnknown* s, const KQPARAMS* p, WORD c) override
        {
            return m_host->OnPropertyAdded(id, v, s, p, c);
        }
        STDMETHODIMP PropertyRemoved(REFGUID id, const KQVARIANT* v, IUnknown* s, const KQPARAMS* p, WORD c) override
        {
            return m_host->OnPropertyRemoved(id, v, s, p, c);
        }
        STDMETHODIMP EndChanges(REFGUID id, IUnknown* source) override { return m_host->OnEndChanges(id, source); }
    } m_xPropertyNotifySink;

    class XKQSpecifyPropertyPages final : public IKQSpecifyPropertyPages {
    public:
        KQ_HOST_WRAPPER_IUNKNOWN
        STDMETHODIMP GetLargePageTreeRoot(IKQPropPageNode** root) override
        {
            return m_host->OnGetLargePageTreeRoot(root);
        }
        STDMETHODIMP GetSmallPageTreeRoot(IKQPropPageNode** root) override
        {
            return m_host->OnGetSmallPageTreeRoot(root);
        }
        STDMETHODIMP HasSmallPages() override { return m_host->OnHasSmallPages(); }
        STDMETHODIMP HasLargePages() override { return m_host->OnHasLargePages(); }
    } m_xKQSpecifyPropertyPages;

    // The wrapper exists in every host, expandable or not; whether a caller can get at it is
    // decided by the deriving class's QueryInterface.
    class XKQOperatorExpansion final : public IKQOperatorExpansion {
    public:
        KQ_HOST_WRAPPER_IUNKNOWN
        STDMETHODIMP ExpandOperator(ULONG flags) override { return m_host->OnExpandOperator(flags); }
        STDMETHODIMP CollapseOperator() override { return m_host->OnCollapseOperator(); }
        STDMETHODIMP IsOperatorExpanded(BOOL* out) override { return m_host->OnIsOperatorExpanded(out); }
        STDMETHODIMP IsOperatorExpandable(BOOL* out) override { return m_host->OnIsOperatorExpandable(out); }
    } m_xKQOperatorExpansion;

    class XManagePlugin final : public IKqManagePlugin {
    public:
        KQ_HOST_WRAPPER_IUNKNOWN
        STDMETHODIMP GetEffect(REFIID riid, void** out) override { return m_host->OnGetEffect(riid, out); }
        STDMETHODIMP SetEffect(IUnknown* plugin) override
        {
            // COM callers can deal with result codes but not with C++ exceptions, so a failure
            // thrown while the effect is being set is converted before it crosses the interface.
            // The other forwarders have no such guard, which means the handlers they reach must
            // report failure by return value.
            return KQCatchFrameworkFailures([&] { return m_host->OnSetEffect(plugin); });
        }
    } m_xManagePlugin;

    class XGPIInitialize final : public IGPIInitialize {
    public:
        KQ_HOST_WRAPPER_IUNKNOWN
        STDMETHODIMP ItemInit(const tagKQComponent& c, IUnknown* o) override { return m_host->OnItemInit(c, o); }
        STDMETHODIMP ItemTerm(const tagKQComponent& c, IUnknown* o) override { return m_host->OnItemTerm(c, o); }
    } m_xGPIInitialize;

    // Shows the plug-in's hierarchy under the host's identity: a query on this pointer reaches the
    // host, not the plug-in. Since the wrapper is part of the host, its address stays the same
    // when another effect is set.
    class XComponentHierarchy final : public IKQComponentHierarchy {
    public:
        KQ_HOST_WRAPPER_IUNKNOWN
        STDMETHODIMP GetRootComponent(tagKQComponent* r) override { return m_host->OnGetRootComponent(r); }
        STDMETHODIMP GetFirstChildComponent(const tagKQComponent& p, tagKQComponent* c) override
        {
            return m_host->OnGetFirstChildComponent(p, c);
        }
        STDMETHODIMP GetNextSiblingComponent(const tagKQComponent& c, tagKQComponent* n) override
        {
            return m_host->OnGetNextSiblingComponent(c, n);
        }
        STDMETHODIMP GetParentComponent(const tagKQComponent& c, tagKQComponent* p) override
        {
            return m_host->OnGetParentComponent(c, p);
        }
        STDMETHODIMP IsDescendantOfComponent(tagKQComponent* l, const tagKQComponent& a, BOOL* r, UINT n) override
        {
            return m_host->OnIsDescendantOfComponent(l, a, r, n);
        }
        STDMETHODIMP HasNestedHierarchy(const tagKQComponent& c, BOOL* h) override
        {
            return m_host->OnHasNestedHierarchy(c, h);
        }
        STDMETHODIMP GetNestedHierarchy(const tagKQComponent& c, REFIID i, void** o) override
        {
            return m_host->OnGetNestedHierarchy(c, i, o);
        }
        STDMETHODIMP GetNestingOwnerCount(ULONG* n) override { return m_host->OnGetNestingOwnerCount(n); }
        // Here `c` is an output, the owning component, while in most neighbouring forwarders it is
        // the component asked about; `x` is the index.
        STDMETHODIMP GetNestingOwner(ULONG x, REFIID i, void** o, tagKQComponent* c) override
        {
            return m_host->OnGetNestingOwner(x, i, o, c);
        }
        // `i` is the includeBase flag here, not an interface identifier as in GetNestedHierarchy,
        // and `x` and `y` become `a` and `b`. BOOL is an int, so the compiler would not notice if
        // these three were passed in the wrong order.
        STDMETHODIMP GetComponentNamePath(const tagKQComponent& c, const tagKQComponent& b, BOOL i, int x, int y,
                                          wchar_t** p) override
        {
            return m_host->OnGetComponentNamePath(c, b, i, x, y, p);
        }
        STDMETHODIMP ParseComponentNamePath(const wchar_t* p, const tagKQComponent& s, int x, tagKQComponent* f,
                                            wchar_t** r) override
        {
            return m_host->OnParseComponentNamePath(p, s, x, f, r);
        }
        STDMETHODIMP GetHierarchyCLSID(GUID* c) override { return m_host->OnGetHierarchyCLSID(c); }
        STDMETHODIMP IsComponentConnectedToSource(const tagKQComponent& c, REFIID i, BOOL* b) override
        {
            return m_host->OnIsComponentConnectedToSource(c, i, b);
        }
        STDMETHODIMP GetComponentSource(const tagKQComponent& c, REFIID i, void** s) override
        {
            return m_host->OnGetComponentSource(c, i, s);
        }
        STDMETHODIMP SetComponentSource(const tagKQComponent& c, IKQMediaNode* n) override
        {
            return m_host->OnSetComponentSource(c, n);
        }
        STDMETHODIMP RemoveComponentSource(const tagKQComponent& c, IKQMediaNode** n) override
        {
            return m_host->OnRemoveComponentSource(c, n);
        }
        STDMETHODIMP GetComponentAttribute(const tagKQComponent& c, REFGUID a, KQVARIANT* v) override
        {
            return m_host->OnGetComponentAttribute(c, a, v);
        }
        // `s` is the sink passed along with the change, whereas in GetComponentSource the same
        // letter is the source handed back.
        STDMETHODIMP SetComponentAttribute(const tagKQComponent& c, REFGUID a, const KQVARIANT* v, IUnknown* s) override
        {
            return m_host->OnSetComponentAttribute(c, a, v, s);
        }
        STDMETHODIMP ResetComponentAttribute(const tagKQComponent& c, REFGUID a, IUnknown* s) override
        {
            return m_host->OnResetComponentAttribute(c, a, s);
        }
        STDMETHODIMP GetComponentTypeID(const tagKQComponent& c, GUID* t) override
        {
            return m_host->OnGetComponentTypeID(c, t);
        }
        STDMETHODIMP GetComponentCapabilities(const tagKQComponent& c, USHORT* x) override
        {
            return m_host->OnGetComponentCapabilities(c, x);
        }
        STDMETHODIMP SetComponentCapabilities(const tagKQComponent& c, USHORT x, IUnknown* s) override
        {
            return m_host->OnSetComponentCapabilities(c, x, s);
        }
        STDMETHODIMP GetComponentValue(const tagKQComponent& c, double* t, KQVARIANT* v) override
        {
            return m_host->OnGetComponentValue(c, t, v);
        }
        // The time goes by pointer in the setter as well as the getter, and is forwarded without
        // being read, so a null reaches the plug-in's side unfiltered.
        STDMETHODIMP SetComponentValue(const tagKQComponent& c, double* t, const KQVARIANT* v, IUnknown* s) override
        {
            return m_host->OnSetComponentValue(c, t, v, s);
        }
        STDMETHODIMP BeginComponentChanges() override { return m_host->OnBeginComponentChanges(); }
        STDMETHODIMP EndComponentChanges() override { return m_host->OnEndComponentChanges(); }
        // `a` and `b` are both WORD, so exchanging them would compile without a warning; keep the
        // order when editing.
        STDMETHODIMP Advise(const tagKQComponent& c, WORD a, WORD b, REFIID i, IUnknown* s) override
        {
            return m_host->OnAdvise(c, a, b, i, s);
        }
        STDMETHODIMP Unadvise(const tagKQComponent& c, IUnknown* s) override { return m_host->OnUnadvise(c, s); }
    } m_xComponentHierarchy;

    // The opposite direction to XComponentHierarchy: there callers ask about the plug-in's
    // components, here the host is the listener and is told of their changes. It ends in the
    // virtual OnComponentChanged, so a deriving class can react.
    class XComponentHierarchyNotifySink final : public IKQComponentHierarchyNotifySink {
    public:
        KQ_HOST_WRAPPER_IUNKNOWN
        STDMETHODIMP ComponentChanged(const tagKQComponent& c, IUnknown* s, WORD a, WORD b, const KQPARAMS* p) override
        {
            return m_host->OnComponentChanged(c, s, a, b, p);
        }
    } m_xComponentHierarchyNotifySink;

#undef KQ_HOST_WRAPPER_IUNKNOWN

protected:
    // A raw pointer, so destroying the host releases nothing by itself; that is why Trash has to
    // run on the destructor's path too.
    IUnknown* m_pPlugIn = nullptr;
    // Belongs to the object in m_pPlugIn and has to change together with it; otherwise the
    // component operations would go on talking to the previous plug-in.
    IKQComponentHierarchy* m_pPlugInHierarchy = nullptr;
    // A plain GDI handle: neither overwriting it nor destroying the host frees the bitmap, which
    // takes a DeleteObject call.
    HBITMAP m_hBitmap = nullptr;
    LONG m_lReserved[4] = {};
    BYTE m_bReserved = 0;
    bool m_bAlive = true;

private:
    // Needed by the copy constructor as much as by the default one, because a copy's wrappers must
    // point at the copy and not at the host it was made from. A wrapper added to this class has to
    // be bound as well, or its first call goes through a null m_host.
    void InitWrappers();
};

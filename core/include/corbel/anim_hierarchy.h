// Animation of the components of a component hierarchy: the curves made for
// a component when it gets its first key.
#pragma once

#include <corbel/component_hierarchy.h>
#include <platform/com.h>

// {5D029888-54AC-11D2-8D74-00A0C982A649}: the curve kind a component's curve gets (VT_I4)
DEFINE_GUID(KQATTR_CurveKind, 0x5D029888, 0x54AC, 0x11D2, 0x8D, 0x74, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {C7AD02A6-74BC-11D2-8D7D-00A0C982A649}: the interpolation of a standard curve (VT_I4)
DEFINE_GUID(KQATTR_Interpolation, 0xC7AD02A6, 0x74BC, 0x11D2, 0x8D, 0x7D, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);

// A new, unattached curve suited to the component: its bounds, its value at
// time 0 as the start value, its curve kind (Boolean parameters get kind 10)
// and interpolation. The caller attaches it.
HRESULT KQCreateCurveFromHierarchy(IKQComponentHierarchy* hierarchy, const tagKQComponent& component, const GUID& iid,
                                   void** out);
// The same for the component of a property (GUID and index).
HRESULT KQCreateCurveFromGUID(IKQPropComponent* components, const GUID& property, unsigned long index, const GUID& iid,
                              void** out);

#include <corbel/anim_object.h>

#include <utility>
#include <vector>

// {9B3A04F8-5C84-11D2-8D74-00A0C982A649}: the component face of the animation undo handler
DEFINE_GUID(IID_IKQAnimHierarchyUndo, 0x9B3A04F8, 0x5C84, 0x11D2, 0x8D, 0x74, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);

// Records the animation of one component before it changes. The operations
// stand in the places the undo handler serves them from.
struct IKQAnimHierarchyUndo : IUnknown {
    STDMETHOD(OpenComplexEvent)() PURE;
    STDMETHOD(CloseComplexEvent)() PURE;
    STDMETHOD(OpenEvent)
    (ULONG count, IKQComponentHierarchy** hierarchies, const tagKQComponent* components, tagKqUndoEvent** out) PURE;
    STDMETHOD(SetEventAltName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventFlags)(tagKqUndoEvent* event, ULONG flags) PURE;
    STDMETHOD(CloseEvent)(tagKqUndoEvent* event) PURE;
    STDMETHOD(CancelEvent)(tagKqUndoEvent* event) PURE;
    STDMETHOD(FlushEvents)() PURE;

protected:
    ~IKQAnimHierarchyUndo() = default;
};

// The object an animation proxy hierarchy hands every request to; each
// request names the hierarchy and its first component.
struct IKQAnimationProxy : IUnknown {
    // A null value keys the current one.
    STDMETHOD(SetKey)
    (IKQComponentHierarchy* h, const tagKQComponent& c, double time, KQVARIANT* value, double tolerance,
     tagKQAnimProxy_SetKeyType type, int reserved) PURE;
    STDMETHOD(RemoveKey)
    (IKQComponentHierarchy* h, const tagKQComponent& c, double time, double tolerance, int reserved) PURE;
    STDMETHOD(RemoveAnimation)(IKQComponentHierarchy* h, const tagKQComponent& c, double time, int reserved) PURE;
    // Selector 1 first, 2 last, 3 previous, 4 next.
    STDMETHOD(FindKey)
    (IKQComponentHierarchy* h, const tagKQComponent& c, double time, int selector, double tolerance,
     double* result) PURE;
    STDMETHOD(SetCurveType)(IKQComponentHierarchy* h, const tagKQComponent& c, unsigned type, int reserved) PURE;
    STDMETHOD(SetExpression)(IKQComponentHierarchy* h, const tagKQComponent& c, const wchar_t* text) PURE;
    STDMETHOD(LinkWith)(IKQComponentHierarchy* h, const tagKQComponent& c) PURE;
    STDMETHOD(SetLinkedKey)(IKQComponentHierarchy* h, const tagKQComponent& c) PURE;
    STDMETHOD(OpenExprEditor)(IKQComponentHierarchy* h, const tagKQComponent& c) PURE;
    STDMETHOD(GetState)(IKQComponentHierarchy* h, const tagKQComponent& c, double time, ULONG* state) PURE;
    STDMETHOD(ViewLinkedFcv)(IKQComponentHierarchy* h, const tagKQComponent& c) PURE;
    STDMETHOD(CopyAnimation)(IKQComponentHierarchy* h, const tagKQComponent& c) PURE;
    STDMETHOD(PasteAnimation)(IKQComponentHierarchy* h, const tagKQComponent& c) PURE;
    STDMETHOD(InspectOverride)(IKQComponentHierarchy* h, const tagKQComponent& c) PURE;

protected:
    ~IKQAnimationProxy() = default;
};

// The animation of one or more components of a hierarchy; operations on a
// single quantity act on the first component.
class CKQBaseAnimHierarchy : public CKQBaseAnimObjectEx {
public:
    CKQBaseAnimHierarchy() = default;
    CKQBaseAnimHierarchy(const CKQBaseAnimHierarchy& other);
    CKQBaseAnimHierarchy& operator=(const CKQBaseAnimHierarchy& other);
    ~CKQBaseAnimHierarchy() override;

    // Once per component, always with the same hierarchy.
    HRESULT Init(IKQComponentHierarchy* hierarchy, const tagKQComponent& component);

    short GetState(double t) override;
    ULONG GetStateEx(double t) override;
    void SetKeyEx(double t, tagKQAnim_SetKeyType type) override;
    void RemoveKey(double t) override;
    void RemoveAnimation(double t) override;
    int GetFirstKey(double* t) override;
    int GetLastKey(double* t) override;
    int GetNextKey(double t, double* next) override;
    int GetPrevKey(double t, double* previous) override;
    int SetCurveType(unsigned int type) override;
    tagEKQANIMOBJECTTYPE GetAnimObjType() override { return KQANIMOBJ_HIERARCHY; }
    double ConvertToLocalTime(double t) override;
    double ConvertToGlobalTime(double t) override;
    double GetLocalGlobalTimeOffset() override;
    int CopyKeyToClipDataObject(double t, CWriteMultiCurveClipData* data) override;
    int PasteKeyFromClipDataObject(double t, CReadMultiCurveClipData* data, int fallback) override;
    int GetStringIdentifier(wchar_t* buffer, unsigned long size) override;
    int GetEffectCLSID(GUID* clsid) override;
    int IsCutCopyEnabled(double t) override;
    HRESULT GetMetaCurve(IKQMetaCurve** curve) override;
    void* GetHashKey() override { return m_hierarchy; }
    void SetKeyWithValue(double t, double value, tagKQAnimProxy_SetKeyType type) override;
    HRESULT GetSource(const GUID& iid, void** source) override;
    HRESULT CreateSource(const GUID& iid, void** source) override;
    HRESULT GetValue(double* localTime, KQVARIANT* value) override;

    virtual ULONG GetComponentState(const tagKQComponent& component, double localTime, int extended);
    virtual const CKQVariant& GetComponentDefaultValue(const tagKQComponent& component);
    virtual void RegisterComponentUndo(const tagKQComponent&) {}

    static const CKQVariant s_vNoDefault;

protected:
    HRESULT SetComponentKey(const tagKQComponent& component, double localTime, double value, int registerUndo);
    HRESULT CreateComponentSource(const tagKQComponent& component, const GUID& iid, void** out);
    int GetComponentStringIdentifier(const tagKQComponent& component, wchar_t* buffer, unsigned long size);

    IKQComponentHierarchy* m_hierarchy = nullptr;
    std::vector<tagKQComponent> m_components;
};

// With undo per component.
class CKQLightAnimHierarchy : public CKQBaseAnimHierarchy {
public:
    CKQLightAnimHierarchy() = default;
    CKQLightAnimHierarchy(const CKQLightAnimHierarchy& other);
    CKQLightAnimHierarchy& operator=(const CKQLightAnimHierarchy& other);
    ~CKQLightAnimHierarchy() override;

    void RegisterUndo() override;
    void RegisterComponentUndo(const tagKQComponent& component) override;
    virtual HRESULT Init(IKQComponentHierarchy* hierarchy, const tagKQComponent& component, IKQAnimHierarchyUndo* undo);

protected:
    IKQAnimHierarchyUndo* m_undo = nullptr;
};

// With the components' default values, read once at Init.
class CKQAnimHierarchy : public CKQLightAnimHierarchy {
public:
    ULONG GetComponentState(const tagKQComponent& component, double localTime, int extended) override;
    const CKQVariant& GetComponentDefaultValue(const tagKQComponent& component) override;
    HRESULT Init(IKQComponentHierarchy* hierarchy, const tagKQComponent& component,
                 IKQAnimHierarchyUndo* undo) override;

private:
    std::vector<std::pair<tagKQComponent, CKQVariant>> m_defaults;
};

// Every request goes to an animation proxy.
class CKQAnimProxyHierarchy : public CKQBaseAnimHierarchy {
public:
    CKQAnimProxyHierarchy() = default;
    CKQAnimProxyHierarchy(const CKQAnimProxyHierarchy& other);
    CKQAnimProxyHierarchy& operator=(const CKQAnimProxyHierarchy& other);
    ~CKQAnimProxyHierarchy() override;

    HRESULT Init(IKQComponentHierarchy* hierarchy, const tagKQComponent& component, IKQAnimationProxy* proxy);

    short GetState(double t) override;
    ULONG GetStateEx(double t) override;
    void SetKeyEx(double t, tagKQAnim_SetKeyType type) override;
    void SetKeyWithValue(double t, double value, tagKQAnimProxy_SetKeyType type) override;
    void RemoveKey(double t) override;
    void RemoveAnimation(double t) override;
    void ReplaceAnimation(double, IUnknown*) override {}
    int GetFirstKey(double* t) override;
    int GetLastKey(double* t) override;
    int GetNextKey(double t, double* next) override;
    int GetPrevKey(double t, double* previous) override;
    int SetCurveType(unsigned int type) override;
    int OpenExprEditor() override;
    int SetExpression(const wchar_t* text) override;
    int LinkWith() override;
    int SetLinkedKey() override;
    int ViewLinkedFcv() override;
    int CopyAnimation() override;
    int PasteAnimation() override;
    int InspectOverride() override;
    void OpenBrace() override;
    void CloseBrace() override;
    void* GetHashKey() override { return this; }
    void RegisterUndo() override {}

private:
    int Find(double from, int selector, double* out);

    IKQAnimationProxy* m_proxy = nullptr;
};

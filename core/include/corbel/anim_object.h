// Animation objects: the handle through which key buttons, the property
// frame and the animation editor act on one animated quantity without
// knowing where its animation lives. The handles are plain objects owned by
// their creator; they hold counted references to what they act on.
#pragma once

#include <corbel/kq_anim.h>
#include <corbel/meta_curve.h>
#include <corbel/variant.h>
#include <platform/com.h>
#include <platform/sync.h> // its OpenEvent macro must reach IKQAnimationUndo as it reaches the callers

#include <string>
#include <vector>

class CWriteMultiCurveClipData;
class CReadMultiCurveClipData;
struct IKQProperties;
struct IKQAnimation;
struct tagKqUndoEvent;
struct IKQVarDoubleToDouble;

// What a handle is bound to.
enum tagEKQANIMOBJECTTYPE : LONG {
    KQANIMOBJ_CURVE = 0, // a property curve or a variable
    KQANIMOBJ_OLE = 1,   // properties of an OLE-style component
    KQANIMOBJ_QBPROPERTY = 2,
    KQANIMOBJ_HIERARCHY = 3,
    KQANIMOBJ_PROXY = 4,
    KQANIMOBJ_QBUSER = 5,
};

// How SetKeyEx decides whether to key.
enum tagKQAnim_SetKeyType : LONG {
    KQANIM_SETKEY_ALWAYS = 0,
    KQANIM_SETKEY_IFCHANGED = 1, // not while un-animated at the default value
    KQANIM_SETKEY_IFEDITED = 2,  // only over an unkeyed edit
    KQANIM_SETKEY_COMMAND = 3,   // the pages' set-key command; as 0
};

enum tagKQAnimProxy_SetKeyType : LONG {
    KQANIMPROXY_SETKEY_DEFAULT = 0,
};

// State word bits.
constexpr ULONG KQANIMSTATE_BOUND = 0x1;
constexpr ULONG KQANIMSTATE_ANIMATED = 0x2;
constexpr ULONG KQANIMSTATE_KEY = 0x4;
constexpr ULONG KQANIMSTATE_KEYBEFORE = 0x8;
constexpr ULONG KQANIMSTATE_KEYAFTER = 0x10;
constexpr ULONG KQANIMSTATE_VALID = 0x20;
constexpr ULONG KQANIMSTATE_TYPE1 = 0x80;
constexpr ULONG KQANIMSTATE_TYPE2 = 0x100;
constexpr ULONG KQANIMSTATE_TYPE3 = 0x200;
constexpr ULONG KQANIMSTATE_TEMPVALUE = 0x800;
constexpr ULONG KQANIMSTATE_ATDEFAULT = 0x4000;
constexpr ULONG KQANIMSTATE_EXPRESSION = 0x10000;
constexpr ULONG KQANIMSTATE_EXPRESSION_FIRST = 0x4000000;
constexpr ULONG KQANIMSTATE_EXPRESSION_SECOND = 0x20000000;

// {9907EBD1-C340-11D0-B68D-00A024191AE0}
DEFINE_GUID(IID_IKQAnimationUndo, 0x9907EBD1, 0xC340, 0x11D0, 0xB6, 0x8D, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {05F2D269-42DC-11D4-BDFC-009027319C01}: the animation undo event handler
DEFINE_GUID(CLSID_KQAnimationUndo, 0x05F2D269, 0x42DC, 0x11D4, 0xBD, 0xFC, 0x00, 0x90, 0x27, 0x31, 0x9C, 0x01);
// {BEF7BC28-BE91-44F4-AA2A-C4639B536809}: 1 while the whole animation is being replaced (VT_I4)
DEFINE_GUID(KQPARAM_WholeAnimation, 0xBEF7BC28, 0xBE91, 0x44F4, 0xAA, 0x2A, 0xC4, 0x63, 0x9B, 0x53, 0x68, 0x09);
// The two questions a handle asks of an expression-driven curve (the state
// probes of an animation variable).
// {38832DB5-5C1A-40CD-9D72-C98FAF2ABDBB}
DEFINE_GUID(KQREQUEST_ExpressionFirst, 0x38832DB5, 0x5C1A, 0x40CD, 0x9D, 0x72, 0xC9, 0x8F, 0xAF, 0x2A, 0xBD, 0xBB);
// {B08AA5AC-30E9-4EE3-AAC1-3352F2546078}
DEFINE_GUID(KQREQUEST_ExpressionSecond, 0xB08AA5AC, 0x30E9, 0x4EE3, 0xAA, 0xC1, 0x33, 0x52, 0xF2, 0x54, 0x60, 0x78);

// Records the animation of a property before it changes. The operations
// stand in the places the undo handler serves them from.
struct IKQAnimationUndo : IUnknown {
    STDMETHOD(OpenComplexEvent)() PURE;
    STDMETHOD(CloseComplexEvent)() PURE;
    STDMETHOD(SetEventAltName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventFlags)(tagKqUndoEvent* event, ULONG flags) PURE;
    STDMETHOD(CloseEvent)(tagKqUndoEvent* event) PURE;
    STDMETHOD(CancelEvent)(tagKqUndoEvent* event) PURE;
    STDMETHOD(FlushEvents)() PURE;
    STDMETHOD(OpenEvent)
    (ULONG count, IKQAnimation** animations, REFGUID property, const KQPARAMS* params, tagKqUndoEvent** out) PURE;

protected:
    ~IKQAnimationUndo() = default;
};

class CKqBaseAnimObject {
public:
    CKqBaseAnimObject() = default;
    CKqBaseAnimObject(const CKqBaseAnimObject&) = default;
    CKqBaseAnimObject& operator=(const CKqBaseAnimObject&) = default;
    virtual ~CKqBaseAnimObject() = default;

    virtual short GetState(double t) = 0;
    virtual void SetKeyEx(double t, tagKQAnim_SetKeyType type) = 0;
    virtual void RemoveKey(double t) = 0;
    // Removes every key and keeps the value at t as the constant.
    virtual void RemoveAnimation(double t) = 0;
    virtual void ReplaceAnimation(double t, IUnknown* source) = 0;
    virtual int GetFirstKey(double* t) = 0;
    virtual int GetLastKey(double* t) = 0;
    virtual int GetNextKey(double t, double* next) = 0;
    virtual int GetPrevKey(double t, double* previous) = 0;
    virtual int SetCurveType(unsigned int type) = 0;
    virtual int OpenExprEditor() = 0;
    virtual int SetExpression(const wchar_t* text) = 0;
    virtual int LinkWith() = 0;
    virtual int SetLinkedKey() = 0;
    virtual int ViewLinkedFcv() = 0;
    virtual ULONG GetStateEx(double t) = 0;
    virtual tagEKQANIMOBJECTTYPE GetAnimObjType() = 0;
    virtual int CopyAnimation() = 0;
    virtual int PasteAnimation() = 0;
    virtual int InspectOverride() = 0;
    virtual void OpenBrace() {}
    virtual void CloseBrace() {}
    virtual int IsKeyLocked(double, double, int, int) { return 0; }
    // The base converts nothing: bindings that know their timeline override.
    virtual double ConvertToLocalTime(double) { return 0.0; }
    virtual double ConvertToGlobalTime(double) { return 0.0; }
    virtual double GetLocalGlobalTimeOffset() { return 0.0; }
    virtual int CutKeyToClipDataObject(double t, CWriteMultiCurveClipData* data) = 0;
    virtual int CopyKeyToClipDataObject(double t, CWriteMultiCurveClipData* data) = 0;
    virtual int PasteKeyFromClipDataObject(double t, CReadMultiCurveClipData* data, int fallback) = 0;
    // The text that keys the quantity on the clipboard (341 characters).
    virtual int GetStringIdentifier(wchar_t* buffer, unsigned long size) = 0;
    virtual int GetEffectCLSID(GUID* clsid) = 0;
    virtual int IsCutCopyEnabled(double t) = 0;
    virtual HRESULT GetMetaCurve(IKQMetaCurve**) { return E_NOTIMPL; }
    // Identity of the animated thing in hash tables.
    virtual void* GetHashKey() { return this; }
};

// Destroys each non-null object; the array and its pointers stay as they are.
void KQDestructElements(CKqBaseAnimObject** objects, int count);

// An animation that lives in a curve reached through a source lookup. The
// curve's IKQVarDoubleToDouble2 face is "the curve", its IKQVarDoubleToDouble
// face "the variable".
class CKQBaseAnimObjectEx : public CKqBaseAnimObject {
public:
    CKQBaseAnimObjectEx() = default;
    CKQBaseAnimObjectEx(const CKQBaseAnimObjectEx&) = default;
    CKQBaseAnimObjectEx& operator=(const CKQBaseAnimObjectEx&) = default;

    short GetState(double t) override;
    void SetKeyEx(double t, tagKQAnim_SetKeyType type) override;
    void RemoveKey(double t) override;
    void RemoveAnimation(double t) override;
    void ReplaceAnimation(double, IUnknown*) override {}
    int GetFirstKey(double* t) override;
    int GetLastKey(double* t) override;
    int GetNextKey(double t, double* next) override;
    int GetPrevKey(double t, double* previous) override;
    int SetCurveType(unsigned int type) override;
    int OpenExprEditor() override { return 0; }
    int SetExpression(const wchar_t*) override { return 0; }
    int LinkWith() override { return 0; }
    int SetLinkedKey() override { return 0; }
    int ViewLinkedFcv() override { return 0; }
    ULONG GetStateEx(double t) override;
    tagEKQANIMOBJECTTYPE GetAnimObjType() override { return KQANIMOBJ_CURVE; }
    int CopyAnimation() override;
    int PasteAnimation() override;
    int InspectOverride() override { return 0; }
    int IsKeyLocked(double t0, double t1, int selector1, int selector2) override;
    double ConvertToLocalTime(double) override { return 0.0; }
    double ConvertToGlobalTime(double) override { return 0.0; }
    double GetLocalGlobalTimeOffset() override = 0;
    int CutKeyToClipDataObject(double t, CWriteMultiCurveClipData* data) override;
    int CopyKeyToClipDataObject(double t, CWriteMultiCurveClipData* data) override;
    int PasteKeyFromClipDataObject(double t, CReadMultiCurveClipData* data, int fallback) override;
    int GetStringIdentifier(wchar_t* buffer, unsigned long size) override = 0;
    int GetEffectCLSID(GUID* clsid) override = 0;
    int IsCutCopyEnabled(double t) override;
    HRESULT GetMetaCurve(IKQMetaCurve** curve) override = 0;

    virtual void SetKeyWithValue(double t, double value, tagKQAnimProxy_SetKeyType type);
    virtual HRESULT InternalSetKey(double localTime, double value, int registerUndo);
    // The quantity's default value, or null.
    virtual VARIANT* GetDefaultValue() { return nullptr; }
    // S_OK with a counted source, S_FALSE with null while not animated.
    virtual HRESULT GetSource(const GUID& iid, void** source) = 0;
    virtual HRESULT CreateSource(const GUID& iid, void** source) = 0;
    // A null time reads the current value.
    virtual HRESULT GetValue(double* localTime, KQVARIANT* value) = 0;
    virtual void RegisterUndo() = 0;

protected:
    // The value at the local time as a double.
    HRESULT ValueAt(double localTime, double* value);
};

// The animation of one property (GUID and parameter list) of a property
// container, kept by the container's animation face.
class CQBAnimObject : public CKQBaseAnimObjectEx {
public:
    CQBAnimObject() = default;
    CQBAnimObject(const CQBAnimObject& other);
    CQBAnimObject& operator=(const CQBAnimObject& other);
    ~CQBAnimObject() override;

    void RemoveAnimation(double t) override;
    void ReplaceAnimation(double t, IUnknown* source) override;
    tagEKQANIMOBJECTTYPE GetAnimObjType() override { return KQANIMOBJ_QBPROPERTY; }
    double ConvertToLocalTime(double t) override;
    double ConvertToGlobalTime(double t) override;
    double GetLocalGlobalTimeOffset() override;
    int GetStringIdentifier(wchar_t* buffer, unsigned long size) override;
    int GetEffectCLSID(GUID* clsid) override;
    HRESULT GetMetaCurve(IKQMetaCurve** curve) override;
    void* GetHashKey() override { return this; }
    HRESULT GetSource(const GUID& iid, void** source) override;
    HRESULT CreateSource(const GUID& iid, void** source) override;
    HRESULT GetValue(double* localTime, KQVARIANT* value) override;
    void RegisterUndo() override;

    virtual HRESULT Init(IKQProperties* container, const GUID& property, KQPARAMS* parameters, IKQAnimationUndo* undo);

private:
    void ReleaseAll();

    std::wstring m_name; // the parent component's path below the root, at most 260 characters
    IKQProperties* m_container = nullptr;
    IKQAnimation* m_animation = nullptr;
    GUID m_property = GUID_NULL;
    CKQParams m_params;
    IKQMetaCurve* m_metaCurve = nullptr;
    IKQAnimationUndo* m_undo = nullptr;
    LONG m_wholeAnimation = 0;
};

// The face of an animation object that lives elsewhere; key queries answer
// S_OK when they find a key.
struct IKQAnimObject : IUnknown {
    STDMETHOD(GetStateEx)(double t, ULONG* state) PURE;
    STDMETHOD(GetLastKey)(double* t) PURE;
    STDMETHOD(GetFirstKey)(double* t) PURE;
    STDMETHOD(GetPrevKey)(double t, double* previous) PURE;
    STDMETHOD(GetNextKey)(double t, double* next) PURE;
    STDMETHOD(RemoveAnimation)(double t) PURE;
    STDMETHOD(RemoveKey)(double t) PURE;
    STDMETHOD(SetCurveType)(unsigned type) PURE;
    STDMETHOD(SetKeyEx)(double t, tagKQAnim_SetKeyType type) PURE;
    STDMETHOD(ReplaceAnimation)(double t, IUnknown* source) PURE;
    STDMETHOD(CopyKeyToClipDataObject)(double t, CWriteMultiCurveClipData* data) PURE;
    STDMETHOD(PasteKeyFromClipDataObject)(double t, CReadMultiCurveClipData* data, int fallback) PURE;
    STDMETHOD(GetStringIdentifier)(wchar_t* buffer, unsigned long size) PURE;
    STDMETHOD(GetEffectCLSID)(GUID* clsid) PURE;
    STDMETHOD(IsCutCopyEnabled)(double t, int* enabled) PURE;

protected:
    ~IKQAnimObject() = default;
};

// The animation of one variable: it reads, removes and navigates keys.
class CKQAnimObject : public CKqBaseAnimObject {
public:
    CKQAnimObject() = default;
    CKQAnimObject(const CKQAnimObject& other);
    CKQAnimObject& operator=(const CKQAnimObject& other);
    ~CKQAnimObject() override;

    HRESULT Init(IKQVarDoubleToDouble* variable);

    short GetState(double t) override;
    void SetKeyEx(double, tagKQAnim_SetKeyType) override {}
    void RemoveKey(double t) override;
    void RemoveAnimation(double t) override;
    void ReplaceAnimation(double, IUnknown*) override {}
    int GetFirstKey(double* t) override;
    int GetLastKey(double* t) override;
    int GetNextKey(double t, double* next) override;
    int GetPrevKey(double t, double* previous) override;
    int SetCurveType(unsigned int) override { return 1; }
    int OpenExprEditor() override { return 0; }
    int SetExpression(const wchar_t*) override { return 0; }
    int LinkWith() override { return 0; }
    int SetLinkedKey() override { return 0; }
    int ViewLinkedFcv() override { return 0; }
    ULONG GetStateEx(double t) override;
    tagEKQANIMOBJECTTYPE GetAnimObjType() override { return KQANIMOBJ_CURVE; }
    int CopyAnimation() override { return 0; }
    int PasteAnimation() override { return 0; }
    int InspectOverride() override { return 0; }
    int CutKeyToClipDataObject(double, CWriteMultiCurveClipData*) override { return 0; }
    int CopyKeyToClipDataObject(double, CWriteMultiCurveClipData*) override { return 0; }
    int PasteKeyFromClipDataObject(double, CReadMultiCurveClipData*, int) override { return 0; }
    int GetStringIdentifier(wchar_t*, unsigned long) override { return 0; }
    int GetEffectCLSID(GUID*) override { return 0; }
    int IsCutCopyEnabled(double) override { return 0; }

private:
    IKQVarDoubleToDouble* m_variable = nullptr;
};

// Every request goes to another animation object.
class CKQProxyAnimObject : public CKqBaseAnimObject {
public:
    explicit CKQProxyAnimObject(IKQAnimObject* target);
    CKQProxyAnimObject(const CKQProxyAnimObject& other);
    CKQProxyAnimObject& operator=(const CKQProxyAnimObject& other);
    ~CKQProxyAnimObject() override;

    short GetState(double t) override;
    void SetKeyEx(double t, tagKQAnim_SetKeyType type) override;
    void RemoveKey(double t) override;
    void RemoveAnimation(double t) override;
    void ReplaceAnimation(double, IUnknown*) override {}
    int GetFirstKey(double* t) override;
    int GetLastKey(double* t) override;
    int GetNextKey(double t, double* next) override;
    int GetPrevKey(double t, double* previous) override;
    int SetCurveType(unsigned int type) override;
    int OpenExprEditor() override { return 0; }
    int SetExpression(const wchar_t*) override { return 0; }
    int LinkWith() override { return 0; }
    int SetLinkedKey() override { return 0; }
    int ViewLinkedFcv() override { return 0; }
    ULONG GetStateEx(double t) override;
    tagEKQANIMOBJECTTYPE GetAnimObjType() override { return KQANIMOBJ_PROXY; }
    int CopyAnimation() override { return 0; }
    int PasteAnimation() override { return 0; }
    int InspectOverride() override { return 0; }
    int CutKeyToClipDataObject(double t, CWriteMultiCurveClipData* data) override;
    int CopyKeyToClipDataObject(double t, CWriteMultiCurveClipData* data) override;
    int PasteKeyFromClipDataObject(double t, CReadMultiCurveClipData* data, int fallback) override;
    int GetStringIdentifier(wchar_t* buffer, unsigned long size) override;
    int GetEffectCLSID(GUID* clsid) override;
    int IsCutCopyEnabled(double t) override;

private:
    IKQAnimObject* m_target = nullptr;
};

// The animation of one meta-curve of a user curve, in the curve's own time.
class CQBUserAnimObject : public CKqBaseAnimObject {
public:
    CQBUserAnimObject() = default;
    CQBUserAnimObject(const CQBUserAnimObject& other);
    CQBUserAnimObject& operator=(const CQBUserAnimObject& other);
    ~CQBUserAnimObject() override;

    HRESULT Init(IKQMetaCurve* curve);

    short GetState(double t) override;
    void SetKeyEx(double t, tagKQAnim_SetKeyType type) override;
    void RemoveKey(double t) override;
    void RemoveAnimation(double t) override;
    void ReplaceAnimation(double, IUnknown*) override {}
    int GetFirstKey(double* t) override;
    int GetLastKey(double* t) override;
    int GetNextKey(double t, double* next) override;
    int GetPrevKey(double t, double* previous) override;
    int SetCurveType(unsigned int) override { return 0; }
    int OpenExprEditor() override { return 0; }
    int SetExpression(const wchar_t*) override { return 0; }
    int LinkWith() override { return 0; }
    int SetLinkedKey() override { return 0; }
    int ViewLinkedFcv() override { return 0; }
    ULONG GetStateEx(double t) override { return static_cast<ULONG>(static_cast<LONG>(GetState(t))); }
    tagEKQANIMOBJECTTYPE GetAnimObjType() override { return KQANIMOBJ_QBUSER; }
    int CopyAnimation() override { return 0; }
    int PasteAnimation() override { return 0; }
    int InspectOverride() override { return 0; }
    double ConvertToLocalTime(double t) override { return t; }
    double ConvertToGlobalTime(double t) override { return t; }
    int CutKeyToClipDataObject(double t, CWriteMultiCurveClipData* data) override;
    int CopyKeyToClipDataObject(double t, CWriteMultiCurveClipData* data) override;
    int PasteKeyFromClipDataObject(double t, CReadMultiCurveClipData* data, int fallback) override;
    int GetStringIdentifier(wchar_t* buffer, unsigned long size) override;
    int GetEffectCLSID(GUID* clsid) override;
    int IsCutCopyEnabled(double t) override;
    HRESULT GetMetaCurve(IKQMetaCurve** curve) override;

private:
    // The key times in order; false without a curve.
    bool Keys(std::vector<double>& times);
    int ToClip(double t, CWriteMultiCurveClipData* data, bool cut);

    IKQMetaCurve* m_curve = nullptr;
};

// The animation of one or more properties of one OLE-style component, every
// edit through the undo receiver.
class CKqAnimObject : public CKqBaseAnimObject {
public:
    // The receiver must not be null.
    explicit CKqAnimObject(IKqAnimUndo* undo);
    CKqAnimObject(const CKqAnimObject& other);
    CKqAnimObject& operator=(const CKqAnimObject& other);
    ~CKqAnimObject() override;

    // Once per property of the same component.
    HRESULT Init(DISPID dispatchId, IUnknown* component, const wchar_t* name);
    ULONG GetStateEx(double t, DISPID dispatchId);
    int GetPropertyStringIdentifier(int index, wchar_t* buffer, unsigned long size);

    short GetState(double t) override;
    void SetKeyEx(double t, tagKQAnim_SetKeyType type) override;
    void RemoveKey(double t) override;
    void RemoveAnimation(double t) override;
    void ReplaceAnimation(double t, IUnknown* source) override;
    int GetFirstKey(double* t) override;
    int GetLastKey(double* t) override;
    int GetNextKey(double t, double* next) override;
    int GetPrevKey(double t, double* previous) override;
    int SetCurveType(unsigned int type) override;
    int OpenExprEditor() override { return 0; }
    int SetExpression(const wchar_t*) override { return 0; }
    int LinkWith() override { return 0; }
    int SetLinkedKey() override { return 0; }
    int ViewLinkedFcv() override { return 0; }
    ULONG GetStateEx(double t) override;
    tagEKQANIMOBJECTTYPE GetAnimObjType() override { return KQANIMOBJ_OLE; }
    int CopyAnimation() override { return 0; }
    int PasteAnimation() override { return 0; }
    int InspectOverride() override { return 0; }
    int IsKeyLocked(double t0, double t1, int selector1, int selector2) override;
    double ConvertToLocalTime(double t) override;
    double ConvertToGlobalTime(double t) override;
    double GetLocalGlobalTimeOffset() override;
    int CutKeyToClipDataObject(double t, CWriteMultiCurveClipData* data) override;
    int CopyKeyToClipDataObject(double t, CWriteMultiCurveClipData* data) override;
    int PasteKeyFromClipDataObject(double t, CReadMultiCurveClipData* data, int fallback) override;
    int GetStringIdentifier(wchar_t* buffer, unsigned long size) override;
    int GetEffectCLSID(GUID* clsid) override;
    int IsCutCopyEnabled(double t) override;
    HRESULT GetMetaCurve(IKQMetaCurve** curve) override;
    void* GetHashKey() override { return m_animation; }

private:
    std::vector<DISPID> m_ids;
    std::wstring m_name;
    IKqAnim* m_animation = nullptr;
    IKqAnimUndo* m_undo = nullptr;
};

void KQDestructElements(CKqAnimObject** objects, int count);

// The animation object of a property that moves a position along a
// three-dimensional path. The path, its undo recorder and the notification
// sink belong to the owner's component; this object only forwards the key
// operations to them, records an undo step first and announces the change.
#pragma once

#include <corbel/anim_object.h>
#include <corbel/fcurve.h>
#include <platform/com.h>

// {52707127-F34E-11D0-A5D7-00A0C90681AB}
DEFINE_GUID(IID_IKQMotionPathAnim, 0x52707127, 0xF34E, 0x11D0, 0xA5, 0xD7, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0xAB);
// {0659DEE3-F5B2-11D0-A5D7-00A0C90681AB}
DEFINE_GUID(IID_IKQMotionPathUndo, 0x0659DEE3, 0xF5B2, 0x11D0, 0xA5, 0xD7, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0xAB);
// {E396D067-F5B8-11D0-A5D7-00A0C90681AB}: the motion-path undo recorder
DEFINE_GUID(CLSID_KQMotionPathUndo, 0xE396D067, 0xF5B8, 0x11D0, 0xA5, 0xD7, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0xAB);

// What GetAnimObjType answers for a motion path.
constexpr tagEKQANIMOBJECTTYPE KQANIMOBJ_MOTIONPATH = static_cast<tagEKQANIMOBJECTTYPE>(6);

// A position on the path.
struct tagKQMotionPathValue {
    double x;
    double y;
    double z;
};

// The owner's motion path; every operation names the animated property by
// its DISPID and answers S_OK on success. The trailing 1 the callers pass
// selects the owner's own time.
struct IKQMotionPathAnim : IUnknown {
    STDMETHOD(GetValue)(double t, LONG dispid, tagKQMotionPathValue* value) PURE;
    STDMETHOD(SetKey)(double t, LONG dispid, const tagKQMotionPathValue* value, LONG flags) PURE;
    STDMETHOD(RemoveKey)(double t, LONG dispid, LONG flags) PURE;
    STDMETHOD(RemoveAnimation)(LONG dispid) PURE;
    STDMETHOD(SetValue)(LONG dispid, const tagKQMotionPathValue* value) PURE;
    STDMETHOD(GetNextKey)(double t, LONG dispid, double* next, LONG flags) PURE;
    STDMETHOD(GetPrevKey)(double t, LONG dispid, double* previous, LONG flags) PURE;
    STDMETHOD(GetFirstKey)(LONG dispid, double* t) PURE;
    STDMETHOD(GetLastKey)(LONG dispid, double* t) PURE;
    STDMETHOD(GetState)(double t, LONG dispid, ULONG* state, LONG flags) PURE;
    STDMETHOD(SetCurveType)(LONG dispid, ULONG type) PURE;

protected:
    ~IKQMotionPathAnim() = default;
};

// Records the path of one property before it changes.
struct IKQMotionPathUndo : IUnknown {
    STDMETHOD(RecordState)(IKQMotionPathAnim* path, LONG dispid) PURE;

protected:
    ~IKQMotionPathUndo() = default;
};

class CKq3DMotionPathAnimObject : public CKqBaseAnimObject {
public:
    // The undo recorder is made here; without it edits are not undoable.
    CKq3DMotionPathAnimObject();
    CKq3DMotionPathAnimObject(const CKq3DMotionPathAnimObject&) = delete;
    CKq3DMotionPathAnimObject& operator=(const CKq3DMotionPathAnimObject&) = delete;
    ~CKq3DMotionPathAnimObject() override;

    // E_POINTER for a null owner; else the owner's motion path and sink, or
    // the first failure to get them (and then neither is kept).
    HRESULT Init(LONG dispid, IUnknown* owner);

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
    tagEKQANIMOBJECTTYPE GetAnimObjType() override { return KQANIMOBJ_MOTIONPATH; }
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
    void ReleaseFaces();
    void RecordUndo();
    // The owner's answer to the change.
    HRESULT Notify();

    IKQMotionPathAnim* m_path = nullptr;
    IKqAnimNotifySink* m_sink = nullptr;
    IKQMotionPathUndo* m_undo = nullptr;
    LONG m_dispid = -1;
};

// Destroys each non-null object; the array and its pointers stay as they are.
void KQDestructElements(CKq3DMotionPathAnimObject** objects, int count);

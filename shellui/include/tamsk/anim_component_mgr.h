// The engine behind a property inspector's animation commands: it turns the
// inspected objects into one animation object per animatable thing and
// applies every command to all of them, each modifying command as one undo
// step. It is embedded by value in its frame and used on that frame's thread.
#pragma once

#include <corbel/anim_hierarchy.h>
#include <corbel/anim_object.h>
#include <corbel/anim_undo.h>
#include <corbel/component_hierarchy.h>
#include <kestral/collections/map.h>
#include <kestral/collections/typed_ptr_list.h>
#include <platform/com.h>

struct IKQProperties;
struct tagKQPropTreeNode;

// {35FAD5F1-D568-11D2-A960-00A024190119}: the set-value proxy of a hierarchy
DEFINE_GUID(KQPROXY_AnimSetValue, 0x35FAD5F1, 0xD568, 0x11D2, 0xA9, 0x60, 0x00, 0xA0, 0x24, 0x19, 0x01, 0x19);
// {09DF14C8-FEF8-11D2-8DB1-00A0C982A649}
DEFINE_GUID(IID_IKQAnimationProxy, 0x09DF14C8, 0xFEF8, 0x11D2, 0x8D, 0xB1, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {E8335670-3B22-11D4-B739-00902776CFC8}
DEFINE_GUID(IID_IKQAnimObject, 0xE8335670, 0x3B22, 0x11D4, 0xB7, 0x39, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8);
// {AA559130-5102-11CF-811C-00AA006297E2}: a wrapper whose first operation (as
// IKQObjectWrapper's) hands out the wrapped object
DEFINE_GUID(IID_IKQEffectWrapper, 0xAA559130, 0x5102, 0x11CF, 0x81, 0x1C, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xE2);

// The manager's own additions to the objects' state bits and its context bits.
constexpr ULONG KQANIMMGR_STATE_NOTATKEY = 0x40;
constexpr SHORT KQANIMMGR_CONTEXT_PASTE = 0x1000;
constexpr SHORT KQANIMMGR_CONTEXT_CUTCOPY = 0x2000;

class CKQAnimComponentMgr {
public:
    CKQAnimComponentMgr();
    CKQAnimComponentMgr(const CKQAnimComponentMgr&) = delete;
    CKQAnimComponentMgr& operator=(const CKQAnimComponentMgr&) = delete;
    virtual ~CKQAnimComponentMgr();

    HRESULT Initialize() { return S_OK; }
    // Replaces the inspected objects (null entries kept) and rebuilds.
    HRESULT SetObjects(ULONG count, IUnknown** objects);
    // S_OK with at least one animation object afterwards, S_FALSE with none.
    HRESULT SetAnimationObjects();
    // A task-memory array with a reference per element; null for none.
    HRESULT GetInspectedObjects(ULONG* count, IUnknown*** objects);

    HRESULT GetState(double t, ULONG* state);
    void SetKey(double t, tagKQAnim_SetKeyType type);
    void SetCurveType(unsigned int type);
    void RemoveKey(double t);
    void RemoveAnimation(double t);
    void RemoveExpression(double t);
    HRESULT GetNextKey(double t, double* key);
    HRESULT GetPrevKey(double t, double* key);
    HRESULT GetFirstKey(double* key);
    HRESULT GetLastKey(double* key);
    HRESULT Cut(double t);
    HRESULT Copy(double t);
    HRESULT Paste(double t);
    HRESULT GetContextState(double t, SHORT* flags);

protected:
    IKQAnimationUndo* GetAnimationUndo();
    IKqAnimUndo* GetAnimUndo();
    IKQAnimHierarchyUndo* GetHierarchyUndo();
    HRESULT AddProperties(IKQProperties* properties);
    HRESULT AddProperties(tagKQPropTreeNode* node);
    HRESULT AddMarkedComponents(IKQComponentHierarchy* hierarchy, const wchar_t* marks);
    HRESULT ParseHierarchy(IKQComponentHierarchy* hierarchy, const tagKQComponent& component, int full);
    HRESULT CreateAnimObj(IKQComponentHierarchy* hierarchy, const tagKQComponent& component, int full,
                          CKQBaseAnimHierarchy** object);

    using AnimObjectMap = CKQMap<void*, void*, CKqBaseAnimObject*, CKqBaseAnimObject*>;

    IKQAnimationUndo* m_pAnimationUndo = nullptr;
    IKqAnimUndo* m_pAnimUndo = nullptr;
    IKQAnimHierarchyUndo* m_pHierarchyUndo = nullptr;
    CKQTypedPtrList<IUnknown*> m_InspectedObjects;
    AnimObjectMap m_AnimObjects;

    void ClearAnimObjects();
    // Stores the object under its key; an object already there stays and the new one goes.
    void Store(CKqBaseAnimObject* object);
    // Each object in map order.
    template <class F> void ForEach(F&& f) const
    {
        KQPOSITION position = m_AnimObjects.GetStartPosition();
        while (position) {
            void* key = nullptr;
            CKqBaseAnimObject* object = nullptr;
            m_AnimObjects.GetNextAssoc(position, key, object);
            if (object)
                f(object);
        }
    }
    // One undo event around each modifying command.
    virtual void OpenEvent();
    virtual void CloseEvent();

private:
    void ReleaseInspectedObjects();
};

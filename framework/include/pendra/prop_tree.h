// Property trees: an object shown as a tree of nodes (the object at the root,
// one node per property, a property holding an object carrying that object's
// own tree). Trees travel between modules in task memory, so a tree built in
// one module is freed in another; every node, name and child array is
// allocated with CoTaskMemAlloc.
#pragma once

#include <platform/cstring.h>
#include <platform/gdi.h>
#include <platform/variant.h>

struct IKQProperties;

struct tagKQPropTreeNode {
    VARIANT vValue;                 // owned
    HBITMAP hBitmap;                // not owned: copies share the handle
    wchar_t* pszName;               // property name; owned, may be null
    wchar_t* pszUserName;           // display name; owned, may be null
    tagKQPropTreeNode** ppChildren; // owned with each child; null when none
    tagKQPropTreeNode* pParent;     // not owned
    LONG lDISPID;                   // -1 when none
    SHORT sAnimationState;          // 0 plain, 1 animatable; +4 hidden
    USHORT usNbChildren;
};

// The animation states of a node.
constexpr SHORT KQPROPTREE_PLAIN = 0;
constexpr SHORT KQPROPTREE_ANIMATABLE = 1;
constexpr SHORT KQPROPTREE_HIDDEN = 4;

// What GetTreeDataFromIKQProperties puts into the tree.
constexpr ULONG KQPROPTREE_PROPERTY_IDS = 0x1;   // property names are the identifiers' text
constexpr ULONG KQPROPTREE_SHORT_NAMES = 0x2;    // user names are short names
constexpr ULONG KQPROPTREE_OBJECT_DISPID0 = 0x4; // an object child gets DISPID 0
constexpr ULONG KQPROPTREE_VALUES = 0x8;
constexpr ULONG KQPROPTREE_ANIMATION = 0x10;
constexpr ULONG KQPROPTREE_THUMBNAIL = 0x20;
constexpr ULONG KQPROPTREE_CHILDREN = 0x40;

// Frees a node and its subtree; E_INVALIDARG (nothing freed) for a node that
// counts children but has no array.
HRESULT KqReleasePropTreeNode(tagKQPropTreeNode* node);
HRESULT KqPropertyNodeInit(tagKQPropTreeNode* node);
// Deep copy into `dst`, whose previous contents are not freed; on failure
// `dst` is left empty and holds nothing.
HRESULT KqPropertyNodeCopy(tagKQPropTreeNode* dst, const tagKQPropTreeNode* src);
// Appends a deep copy of `child`; a parent keeps at most 65,535 children.
HRESULT KqAddPropTreeNodeChild(tagKQPropTreeNode* parent, const tagKQPropTreeNode* child);
HRESULT KqSetPropTreeNodeParent(tagKQPropTreeNode* node);
BOOL KqComparePropTreeNodes(const tagKQPropTreeNode* a, const tagKQPropTreeNode* b);
BOOL KqCompareVariants(const VARIANT& a, const VARIANT& b);
// Hides the last direct child named `groupName` and its direct children.
HRESULT KqHidePropertyTreeGroup(tagKQPropTreeNode* node, const CString& groupName);
HRESULT GetTreeDataFromIKQProperties(IUnknown* object, tagKQPropTreeNode** out, IKQProperties* properties, ULONG flags);
// "Group.Property": the user names down to the first node with `dispid`,
// without the starting node's own; 0 when found, 1 when not.
int FindPropTreeNodePath(LONG dispid, const tagKQPropTreeNode* node, CString& path);

// Marks, for its lifetime, an object whose tree the calling thread is
// building, so that an object met again below itself (a property that leads
// back to an owner) is shown as a plain value instead of being descended
// into without end.
class CKqTreeBuildScope {
public:
    explicit CKqTreeBuildScope(IUnknown* object);
    ~CKqTreeBuildScope();
    CKqTreeBuildScope(const CKqTreeBuildScope&) = delete;
    CKqTreeBuildScope& operator=(const CKqTreeBuildScope&) = delete;
    // Whether the object's tree is being built further up on this thread.
    static bool IsBeingBuilt(IUnknown* object);

private:
    IUnknown* m_pIdentity;
};

// A handle on a slot that holds a tree's root. The slot is the wrapper's own
// (allocated in task memory) or the caller's; the tree is freed only by
// Release or SafeRelease, never by the destructor. Members raise
// COleException, CMemoryException or a bare result code (pendra/ole_exception.h).
class CKqPropertyTreeNode {
public:
    CKqPropertyTreeNode();
    // Borrows the caller's slot.
    explicit CKqPropertyTreeNode(tagKQPropTreeNode** slot);
    // Copies make an own slot holding a deep copy of the source's tree.
    CKqPropertyTreeNode(const CKqPropertyTreeNode& other);
    explicit CKqPropertyTreeNode(const tagKQPropTreeNode& node);
    explicit CKqPropertyTreeNode(const tagKQPropTreeNode* node);
    // Takes over the other's slot; the other is left without one.
    CKqPropertyTreeNode(CKqPropertyTreeNode&& other) noexcept;
    virtual ~CKqPropertyTreeNode();

    // A deep copy, so that each wrapper's tree is freed once.
    CKqPropertyTreeNode& operator=(const CKqPropertyTreeNode& other);
    CKqPropertyTreeNode& operator=(CKqPropertyTreeNode&& other) noexcept;

    HRESULT Init(const wchar_t* propertyName, const wchar_t* userName, LONG dispid, const VARIANT* value,
                 SHORT animationState, HBITMAP bitmap);
    // Free the tree and leave the wrapper without a slot; the slot itself is
    // freed only when it is the wrapper's own.
    void Release();
    void SafeRelease();

    HRESULT AddChild(tagKQPropTreeNode* child);

    void SetPropertyName(const wchar_t* name);
    void SetUserName(const wchar_t* name);
    const wchar_t* GetPropertyName() const;
    const wchar_t* GetUserNameW() const;
    void SetDISPID(LONG dispid);
    LONG GetDISPID() const;
    void SetAnimationState(SHORT state);
    SHORT GetAnimationState() const;
    void SetBitmap(HBITMAP bitmap);
    HBITMAP GetBitmap() const;
    USHORT GetNbChildren() const;

    void SetValue(const VARIANT* value);
    void SetValue(const VARIANT& value);
    const VARIANT* GetValue() const;
    void GetValue(VARIANT& out) const;

    void SetValue(BYTE value);
    void SetValue(short value);
    void SetValue(LONG value);
    void SetValue(float value);
    void SetValue(double value);
    void SetValue(void* value);
    void SetValue(const CString& value);
    void SetValue(IUnknown* value);
    void GetValue(BYTE& out) const;
    void GetValue(short& out) const;
    void GetValue(LONG& out) const;
    void GetValue(float& out) const;
    void GetValue(double& out) const;
    void GetValue(void*& out) const;
    void GetValue(CString& out) const;
    // One reference added for the caller.
    void GetValue(IUnknown*& out) const;

    tagKQPropTreeNode* GetChild(USHORT index) const;
    tagKQPropTreeNode* GetChild(LONG dispid) const;
    tagKQPropTreeNode* GetChild(const CString& name) const;

    operator tagKQPropTreeNode*() const { return m_ppNode ? *m_ppNode : nullptr; }
    operator tagKQPropTreeNode**() const { return m_ppNode; }
    BOOL IsValid() const { return m_ppNode ? TRUE : FALSE; }

private:
    // The root; raises E_UNEXPECTED when there is none or it is malformed.
    tagKQPropTreeNode* Root() const;
    void MakeOwnCopyOf(const tagKQPropTreeNode* node);
    void DropOwnSlot();

    tagKQPropTreeNode** m_ppNode = nullptr;
    BOOL m_bOwnsSlot = FALSE;
};

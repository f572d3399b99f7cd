/*
 * Builds, copies, compares and frees trees of property nodes held in COM task memory, and produces
 * such a tree from an object's enumerated properties. The free functions work on raw nodes, and
 * CKqPropertyTreeNode is a thin wrapper around a slot, a pointer to a node pointer, that it either
 * allocated or borrows. GetTreeDataFromIKQProperties turns exceptions into HRESULTs around
 * BuildTree, which fills a root node, then adds one child per property and calls itself for
 * properties that are objects. A thread-local chain of the objects under construction stops
 * cycles. Nodes own their texts, value and children, and adding a child stores a deep copy, so the
 * caller still has to release its own.
 */
#include <pendra/ole_exception.h>
#include <pendra/prop_tree.h>

#include <corbel/animation_curves.h>
#include <corbel/property.h>
#include <corbel/property_container.h>
#include <corbel/variant.h>
#include <platform/guid.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <limits>
#include <utility>
#include <vector>

namespace {

// The DISPID of an animatable property travels as its index parameter.
constexpr const GUID& KQPARAM_DispatchId = KQPARAM_Index;

// 65535. The loops over children count with a USHORT, which can reach this value and still end.
constexpr std::size_t kMaxChildren = std::numeric_limits<USHORT>::max();

// The memory is raw. Run KqPropertyNodeInit or KqPropertyNodeCopy on it before anything releases
// the node, or garbage pointers would be freed.
tagKQPropTreeNode* AllocNode()
{
    return static_cast<tagKQPropTreeNode*>(CoTaskMemAlloc(sizeof(tagKQPropTreeNode)));
}

// A task-memory copy of `text`; null stays null. False when out of memory.
bool CopyText(const wchar_t* text, wchar_t** out)
{
    *out = nullptr;
    if (!text)
        return true;
    // The terminator is included: "ab" takes (2 + 1) * 2 = 6 bytes.
    std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (!copy)
        return false;
    std::memcpy(copy, text, bytes);
    *out = copy;
    return true;
}

// Case-sensitive. Two nulls match, but null and "" do not, unlike SameBstr, where a null and an
// empty string are equal.
bool SameText(const wchar_t* a, const wchar_t* b)
{
    if (!a || !b)
        return a == b;
    return std::wcscmp(a, b) == 0;
}

// Frees what a node holds (not the node); its children must already be gone.
void FreeNodeContents(tagKQPropTreeNode* node)
{
    CoTaskMemFree(node->ppChildren);
    CoTaskMemFree(node->pszName);
    CoTaskMemFree(node->pszUserName);
    node->ppChildren = nullptr;
    node->pszName = nullptr;
    node->pszUserName = nullptr;
    // The count goes to 0 together with the array, because a count without an array is treated as
    // a malformed node everywhere else.
    node->usNbChildren = 0;
}

// COM guarantees a stable pointer only for IID_IUnknown, so two different interface pointers can
// still be one object. Both are queried for IUnknown and those results compared; a failed query
// counts as different.
bool SameObject(IUnknown* a, IUnknown* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    IUnknown* ia = nullptr;
    IUnknown* ib = nullptr;
    bool same = SUCCEEDED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ia))) &&
                SUCCEEDED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ib))) && ia == ib;
    if (ia)
        ia->Release();
    if (ib)
        ib->Release();
    return same;
}

bool SameBstr(BSTR a, BSTR b)
{
    // Lengths are in bytes and come from the BSTR prefix, so embedded nulls take part in the
    // comparison. A null BSTR has length 0 and equals an empty one.
    UINT length = SysStringByteLen(a);
    if (length != SysStringByteLen(b))
        return false;
    return length == 0 || std::memcmp(a, b, length) == 0;
}

// Two safe arrays of the same shape and element type whose elements are equal.
bool SameSafeArray(SAFEARRAY* a, SAFEARRAY* b)
{
    if (a == b)
        return true;
    if (!a || !b || a->cDims != b->cDims || a->cbElements != b->cbElements)
        return false;
    VARTYPE ta = VT_EMPTY;
    VARTYPE tb = VT_EMPTY;
    // The element size alone is not enough: a 4-byte integer and a 4-byte float array would pass
    // the check above, so the element types must agree too.
    if (FAILED(SafeArrayGetVartype(a, &ta)) || FAILED(SafeArrayGetVartype(b, &tb)) || ta != tb)
        return false;
    std::size_t count = 1;
    for (USHORT d = 0; d < a->cDims; ++d) {
        // The lower bound is part of the shape: an array indexed 0..2 differs from one indexed
        // 1..3 even with the same three elements.
        if (a->rgsabound[d].cElements != b->rgsabound[d].cElements ||
            a->rgsabound[d].lLbound != b->rgsabound[d].lLbound)
            return false;
        // The total over all dimensions, as the data is one contiguous block: 2 by 3 gives 6
        // elements. A dimension of 0 elements gives 0, and the arrays are equal without reading
        // any data.
        count *= a->rgsabound[d].cElements;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const BYTE* ea = static_cast<const BYTE*>(a->pvData) + i * a->cbElements;
        const BYTE* eb = static_cast<const BYTE*>(b->pvData) + i * b->cbElements;
        // Variants, strings and interfaces hold pointers, so equal contents can have different
        // bytes and need their own comparison. Other types are compared as raw bytes.
        switch (ta) {
        case VT_VARIANT:
            if (!KqCompareVariants(*reinterpret_cast<const VARIANT*>(ea), *reinterpret_cast<const VARIANT*>(eb)))
                return false;
            break;
        case VT_BSTR:
            if (!SameBstr(*reinterpret_cast<BSTR const*>(ea), *reinterpret_cast<BSTR const*>(eb)))
                return false;
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (!SameObject(*reinterpret_cast<IUnknown* const*>(ea), *reinterpret_cast<IUnknown* const*>(eb)))
                return false;
            break;
        default:
            if (std::memcmp(ea, eb, a->cbElements) != 0)
                return false;
        }
    }
    return true;
}

// Depth first below `node`; on the way back each level puts its user name
// and "." in front.
bool FindPath(LONG dispid, const tagKQPropTreeNode* node, CString& path)
{
    // A malformed node, with a count but no array, is treated as holding no match.
    if (node->usNbChildren && !node->ppChildren)
        return false;
    for (USHORT i = 0; i < node->usNbChildren; ++i) {
        const tagKQPropTreeNode* child = node->ppChildren[i];
        if (!child)
            continue;
        // The DISPID of the starting node itself is never tested. A child is checked before its
        // descendants and the first match wins. With a child "Font" that has a child "Size", the
        // inner call returns "Size" and the outer one makes it "Font.Size".
        if (child->lDISPID == dispid) {
            path = CString(child->pszUserName);
            return true;
        }
        if (FindPath(dispid, child, path)) {
            path = CString(child->pszUserName) + L"." + path;
            return true;
        }
    }
    return false;
}

// The objects whose trees this thread is building, outermost first.
thread_local std::vector<IUnknown*> t_treeChain;

// The pointer that stands for the object as a whole, whichever interface was passed in. If the
// query fails, the pointer itself is used, so the chain still gets an entry.
IUnknown* Identity(IUnknown* object)
{
    IUnknown* identity = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
        return object;
    identity->Release(); // only compared
    return identity;
}

} // namespace

// Scopes must end in the reverse order of their creation, on the same thread, because the
// destructor simply removes the last entry. Local variables in a recursive function satisfy this.
CKqTreeBuildScope::CKqTreeBuildScope(IUnknown* object) : m_pIdentity(Identity(object))
{
    t_treeChain.push_back(m_pIdentity);
}

CKqTreeBuildScope::~CKqTreeBuildScope()
{
    t_treeChain.pop_back();
}

// Looks through the whole chain, not just the innermost object, so a cycle through several objects
// is found as well.
bool CKqTreeBuildScope::IsBeingBuilt(IUnknown* object)
{
    IUnknown* identity = Identity(object);
    return std::find(t_treeChain.begin(), t_treeChain.end(), identity) != t_treeChain.end();
}

// Overwrites the fields without freeing what they held. Use it on raw memory or on a node whose
// contents are already gone.
HRESULT KqPropertyNodeInit(tagKQPropTreeNode* node)
{
    if (!node)
        return E_POINTER;
    VariantInit(&node->vValue);
    node->hBitmap = nullptr;
    node->pszName = nullptr;
    node->pszUserName = nullptr;
    node->ppChildren = nullptr;
    node->pParent = nullptr;
    node->lDISPID = -1;
    node->sAnimationState = KQPROPTREE_PLAIN;
    node->usNbChildren = 0;
    return S_OK;
}

// Frees the node, everything it owns and all its descendants. A failure in a child does not stop
// the rest; the first error is remembered and returned. The bitmap handle is not deleted, since
// copies of a node share it.
HRESULT KqReleasePropTreeNode(tagKQPropTreeNode* node)
{
    if (!node)
        return E_POINTER;
    // Nothing has been freed at this point, so after E_INVALIDARG the node still exists.
    if (node->usNbChildren && !node->ppChildren)
        return E_INVALIDARG;
    HRESULT first = S_OK;
    for (USHORT i = 0; i < node->usNbChildren; ++i) {
        HRESULT hr = KqReleasePropTreeNode(node->ppChildren[i]);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    FreeNodeContents(node);
    HRESULT cleared = VariantClear(&node->vValue);
    CoTaskMemFree(node);
    if (FAILED(first))
        return first;
    return FAILED(cleared) ? cleared : S_OK;
}

// Deep copy into a node that is raw or empty, as its old contents are overwritten, not freed.
// Parent pointers are not copied: they would point into the source tree, so they stay null until
// KqSetPropTreeNodeParent runs.
HRESULT KqPropertyNodeCopy(tagKQPropTreeNode* dst, const tagKQPropTreeNode* src)
{
    if (!dst || !src)
        return E_POINTER;
    KqPropertyNodeInit(dst);
    if (src->usNbChildren && !src->ppChildren)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    if (!CopyText(src->pszName, &dst->pszName) || !CopyText(src->pszUserName, &dst->pszUserName))
        hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr))
        hr = VariantCopy(&dst->vValue, &src->vValue);
    if (SUCCEEDED(hr)) {
        dst->lDISPID = src->lDISPID;
        dst->sAnimationState = src->sAnimationState;
        // Only the handle is copied; both nodes then refer to the same bitmap.
        dst->hBitmap = src->hBitmap;
    }
    if (SUCCEEDED(hr) && src->usNbChildren) {
        std::size_t bytes = sizeof(tagKQPropTreeNode*) * src->usNbChildren;
        dst->ppChildren = static_cast<tagKQPropTreeNode**>(CoTaskMemAlloc(bytes));
        if (!dst->ppChildren)
            hr = E_OUTOFMEMORY;
        else
            std::memset(dst->ppChildren, 0, bytes);
        // The count grows with each finished child so that a failure frees
        // exactly what was copied.
        for (USHORT i = 0; SUCCEEDED(hr) && i < src->usNbChildren; ++i) {
            tagKQPropTreeNode* child = AllocNode();
            if (!child) {
                hr = E_OUTOFMEMORY;
                break;
            }
            // A null entry in the source makes this return E_POINTER, which fails the whole copy.
            hr = KqPropertyNodeCopy(child, src->ppChildren[i]);
            if (FAILED(hr)) {
                // A failed copy has already emptied the child, so only its memory block is left to
                // free.
                CoTaskMemFree(child);
                break;
            }
            dst->ppChildren[i] = child;
            dst->usNbChildren = static_cast<USHORT>(i + 1);
        }
    }
    // Undoes the partial copy and leaves dst as a freshly initialized node. Callers rely on this
    // and free just the block, without releasing the contents again.
    if (FAILED(hr)) {
        for (USHORT i = 0; i < dst->usNbChildren; ++i)
            KqReleasePropTreeNode(dst->ppChildren[i]);
        FreeNodeContents(dst);
        VariantClear(&dst->vValue);
        KqPropertyNodeInit(dst);
    }
    return hr;
}

// Appends a deep copy of `child`. The caller keeps its own node and must still release it.
HRESULT KqAddPropTreeNodeChild(tagKQPropTreeNode* parent, const tagKQPropTreeNode* child)
{
    if (!parent || !child)
        return E_POINTER;
    if (parent->usNbChildren && !parent->ppChildren)
        return E_INVALIDARG;
    // The count is 16 bits wide: one more child would wrap it to 0.
    if (parent->usNbChildren >= kMaxChildren)
        return E_INVALIDARG;
    std::size_t count = parent->usNbChildren + 1u;
    // The new array and the copy are both made before the parent is touched, so a failure leaves
    // the parent as it was.
    auto** children = static_cast<tagKQPropTreeNode**>(CoTaskMemAlloc(sizeof(tagKQPropTreeNode*) * count));
    if (!children)
        return E_OUTOFMEMORY;
    tagKQPropTreeNode* copy = AllocNode();
    if (!copy) {
        CoTaskMemFree(children);
        return E_OUTOFMEMORY;
    }
    HRESULT hr = KqPropertyNodeCopy(copy, child);
    if (FAILED(hr)) {
        CoTaskMemFree(copy);
        CoTaskMemFree(children);
        return hr;
    }
    for (USHORT i = 0; i < parent->usNbChildren; ++i)
        children[i] = parent->ppChildren[i];
    // With 3 children already there, count is 4 and the copy goes to index 3.
    children[count - 1] = copy;
    // Only the old pointer array is freed; the child nodes themselves have moved to the new array.
    CoTaskMemFree(parent->ppChildren);
    parent->ppChildren = children;
    parent->usNbChildren = static_cast<USHORT>(count);
    return S_OK;
}

// Sets the parent links of everything below `node`; the link of `node` itself is left alone. Run
// it once the tree is complete, because adding a child stores a copy whose links are null.
HRESULT KqSetPropTreeNodeParent(tagKQPropTreeNode* node)
{
    if (!node)
        return E_POINTER;
    if (node->usNbChildren && !node->ppChildren)
        return E_INVALIDARG;
    for (USHORT i = 0; i < node->usNbChildren; ++i) {
        tagKQPropTreeNode* child = node->ppChildren[i];
        if (!child)
            continue;
        child->pParent = node;
        KqSetPropTreeNodeParent(child);
    }
    return S_OK;
}

// Strict equality without conversion: a VT_I2 of 5 and a VT_I4 of 5 differ.
BOOL KqCompareVariants(const VARIANT& a, const VARIANT& b)
{
    if (&a == &b)
        return TRUE;
    if (a.vt != b.vt)
        return FALSE;
    // References are equal when they point to the same address; the targets are not read. This has
    // to come before the array test, because a variant can carry both flags and then holds a
    // reference, not an array pointer.
    if (a.vt & VT_BYREF)
        return a.byref == b.byref ? TRUE : FALSE;
    if (a.vt & VT_ARRAY)
        return SameSafeArray(a.parray, b.parray) ? TRUE : FALSE;
    bool same = false;
    switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL: same = true; break;
    case VT_I2:
    case VT_BOOL:
    // Types of equal width share one comparison of their raw bits through the union. For VT_BOOL
    // this means that VARIANT_TRUE (0xFFFF) and a stored 1 are different.
    case VT_UI2: same = a.uiVal == b.uiVal; break;
    case VT_I4:
    case VT_ERROR:
    case VT_UI4: same = a.ulVal == b.ulVal; break;
    case VT_R4: same = std::memcmp(&a.fltVal, &b.fltVal, sizeof(FLOAT)) == 0; break;
    case VT_R8:
        // Bit for bit, so +0 and -0 differ.
        same = std::memcmp(&a.dblVal, &b.dblVal, sizeof(DOUBLE)) == 0;
        break;
    case VT_CY:
    case VT_I8:
    case VT_UI8: same = a.ullVal == b.ullVal; break;
    // A numeric comparison, unlike VT_R8 above: here +0 and -0 are equal.
    case VT_DATE: same = a.date == b.date; break;
    case VT_BSTR: same = SameBstr(a.bstrVal, b.bstrVal); break;
    case VT_DISPATCH:
    case VT_UNKNOWN: same = SameObject(a.punkVal, b.punkVal); break;
    case VT_I1:
    case VT_UI1: same = a.bVal == b.bVal; break;
    // Types without a case above, such as VT_DECIMAL, compare as different unless both arguments
    // are the very same variant.
    default: same = false;
    }
    return same ? TRUE : FALSE;
}

// Compares the two nodes only: DISPID, both names and the value. Children, animation state and
// bitmap are not looked at.
BOOL KqComparePropTreeNodes(const tagKQPropTreeNode* a, const tagKQPropTreeNode* b)
{
    if (!a || !b)
        return a == b ? TRUE : FALSE;
    if (a->lDISPID != b->lDISPID || !SameText(a->pszName, b->pszName) || !SameText(a->pszUserName, b->pszUserName))
        return FALSE;
    return KqCompareVariants(a->vValue, b->vValue);
}

HRESULT KqHidePropertyTreeGroup(tagKQPropTreeNode* node, const CString& groupName)
{
    if (!node)
        return E_POINTER;
    if (!node->usNbChildren)
        return S_FALSE;
    if (!node->ppChildren)
        return E_INVALIDARG;
    tagKQPropTreeNode* group = nullptr;
    // Only direct children are searched, by pszName. The loop runs to the end, so with duplicate
    // names the last one is used.
    for (USHORT i = 0; i < node->usNbChildren; ++i) {
        tagKQPropTreeNode* child = node->ppChildren[i];
        if (child && child->pszName && groupName == child->pszName)
            group = child;
    }
    if (!group)
        return S_FALSE;
    if (group->usNbChildren && !group->ppChildren)
        return E_INVALIDARG;
    group->sAnimationState = KQPROPTREE_HIDDEN;
    for (USHORT i = 0; i < group->usNbChildren; ++i) {
        tagKQPropTreeNode* member = group->ppChildren[i];
        // The offset is added rather than assigned, so a hidden member still shows whether it was
        // plain or animatable. Members in another state are skipped, and deeper levels are not
        // touched.
        if (member && (member->sAnimationState == KQPROPTREE_PLAIN || member->sAnimationState == KQPROPTREE_ANIMATABLE))
            member->sAnimationState = static_cast<SHORT>(member->sAnimationState + KQPROPTREE_HIDDEN);
    }
    return S_OK;
}

// Returns 0 when the DISPID is found and 1 otherwise. The search writes to a local string, so
// `path` is unchanged when nothing is found.
int FindPropTreeNodePath(LONG dispid, const tagKQPropTreeNode* node, CString& path)
{
    if (!node)
        return 1;
    CString found;
    if (!FindPath(dispid, node, found))
        return 1;
    path = found;
    return 0;
}

// --- the wrapper

CKqPropertyTreeNode::CKqPropertyTreeNode()
{
    // An empty wrapper still has a slot, holding null, so that Init has somewhere to put the node.
    m_ppNode = static_cast<tagKQPropTreeNode**>(CoTaskMemAlloc(sizeof(tagKQPropTreeNode*)));
    if (!m_ppNode)
        AfxThrowMemoryException();
    *m_ppNode = nullptr;
    m_bOwnsSlot = TRUE;
}

// Borrows the caller's slot. A node created through this wrapper appears directly in the caller's
// variable and stays there after the wrapper is gone.
CKqPropertyTreeNode::CKqPropertyTreeNode(tagKQPropTreeNode** slot)
{
    if (!slot)
        AfxThrowOleException(E_POINTER);
    m_ppNode = slot;
}

CKqPropertyTreeNode::CKqPropertyTreeNode(const CKqPropertyTreeNode& other)
{
    MakeOwnCopyOf(static_cast<tagKQPropTreeNode*>(other));
}

CKqPropertyTreeNode::CKqPropertyTreeNode(const tagKQPropTreeNode& node)
{
    MakeOwnCopyOf(&node);
}

CKqPropertyTreeNode::CKqPropertyTreeNode(const tagKQPropTreeNode* node)
{
    if (!node)
        AfxThrowOleException(E_POINTER);
    MakeOwnCopyOf(node);
}

CKqPropertyTreeNode::CKqPropertyTreeNode(CKqPropertyTreeNode&& other) noexcept
    : m_ppNode(other.m_ppNode), m_bOwnsSlot(other.m_bOwnsSlot)
{
    // The source is left without a slot, not just without a node, so Init on it returns
    // E_UNEXPECTED.
    other.m_ppNode = nullptr;
    other.m_bOwnsSlot = FALSE;
}

CKqPropertyTreeNode::~CKqPropertyTreeNode()
{
    DropOwnSlot();
}

CKqPropertyTreeNode& CKqPropertyTreeNode::operator=(const CKqPropertyTreeNode& other)
{
    if (this == &other)
        return *this;
    // The copy is made first. If it throws, this object has not changed yet.
    CKqPropertyTreeNode copy(other);
    *this = std::move(copy);
    return *this;
}

CKqPropertyTreeNode& CKqPropertyTreeNode::operator=(CKqPropertyTreeNode&& other) noexcept
{
    if (this == &other)
        return *this;
    DropOwnSlot();
    m_ppNode = other.m_ppNode;
    m_bOwnsSlot = other.m_bOwnsSlot;
    other.m_ppNode = nullptr;
    other.m_bOwnsSlot = FALSE;
    return *this;
}

// A slot the wrapper allocated goes with it; the tree in it does not.
void CKqPropertyTreeNode::DropOwnSlot()
{
    if (m_bOwnsSlot)
        CoTaskMemFree(m_ppNode);
    m_ppNode = nullptr;
    m_bOwnsSlot = FALSE;
}

// Gives this wrapper a new slot with a deep copy of `node`, or an empty slot for null. Everything
// that can fail happens before the old slot is dropped.
void CKqPropertyTreeNode::MakeOwnCopyOf(const tagKQPropTreeNode* node)
{
    tagKQPropTreeNode* root = nullptr;
    if (node) {
        root = AllocNode();
        if (!root)
            AfxThrowMemoryException();
        HRESULT hr = KqPropertyNodeCopy(root, node);
        if (FAILED(hr)) {
            CoTaskMemFree(root);
            AfxThrowOleException(hr);
        }
    }
    auto** slot = static_cast<tagKQPropTreeNode**>(CoTaskMemAlloc(sizeof(tagKQPropTreeNode*)));
    if (!slot) {
        if (root)
            KqReleasePropTreeNode(root);
        AfxThrowMemoryException();
    }
    *slot = root;
    DropOwnSlot();
    m_ppNode = slot;
    m_bOwnsSlot = TRUE;
}

// The checked access used by the setters and the typed getters: it throws when there is no node or
// the node is malformed. Getters that have a sensible default test the pointer themselves instead.
tagKQPropTreeNode* CKqPropertyTreeNode::Root() const
{
    tagKQPropTreeNode* root = *this;
    if (!root || (root->usNbChildren && !root->ppChildren))
        AfxThrowOleException(E_UNEXPECTED);
    return root;
}

HRESULT CKqPropertyTreeNode::Init(const wchar_t* propertyName, const wchar_t* userName, LONG dispid,
                                  const VARIANT* value, SHORT animationState, HBITMAP bitmap)
{
    // The slot must exist and be empty; overwriting a node here would lose it.
    if (!m_ppNode || *m_ppNode)
        return E_UNEXPECTED;
    tagKQPropTreeNode* node = AllocNode();
    if (!node)
        return E_OUTOFMEMORY;
    // The node is initialized and put in the slot before the steps that can fail. After an error a
    // partly filled node therefore stays in the slot, valid enough to be released, and the caller
    // has to do that.
    KqPropertyNodeInit(node);
    *m_ppNode = node;
    if (!CopyText(propertyName, &node->pszName) || !CopyText(userName, &node->pszUserName))
        return E_OUTOFMEMORY;
    if (value) {
        HRESULT hr = VariantCopy(&node->vValue, value);
        if (FAILED(hr))
            return hr;
    }
    node->lDISPID = dispid;
    node->sAnimationState = animationState;
    node->hBitmap = bitmap;
    return S_OK;
}

void CKqPropertyTreeNode::Release()
{
    // A borrowed slot is the caller's memory: only an own slot is freed.
    SafeRelease();
}

// Frees the tree as well, which the destructor does not do. Afterwards the wrapper has no slot at
// all, so it cannot be filled again with Init.
void CKqPropertyTreeNode::SafeRelease()
{
    if (m_ppNode && *m_ppNode) {
        KqReleasePropTreeNode(*m_ppNode);
        *m_ppNode = nullptr;
    }
    DropOwnSlot();
}

// The child is copied, so the caller still owns the node it passed in.
HRESULT CKqPropertyTreeNode::AddChild(tagKQPropTreeNode* child)
{
    tagKQPropTreeNode* root = *this;
    if (!root)
        return E_UNEXPECTED;
    return KqAddPropTreeNodeChild(root, child);
}

void CKqPropertyTreeNode::SetPropertyName(const wchar_t* name)
{
    tagKQPropTreeNode* root = Root();
    wchar_t* copy = nullptr;
    // Copying before freeing keeps the old name if memory runs out, and allows passing the pointer
    // that GetPropertyName returned. A null name removes the text.
    if (!CopyText(name, &copy))
        AfxThrowMemoryException();
    CoTaskMemFree(root->pszName);
    root->pszName = copy;
}

void CKqPropertyTreeNode::SetUserName(const wchar_t* name)
{
    tagKQPropTreeNode* root = Root();
    wchar_t* copy = nullptr;
    if (!CopyText(name, &copy))
        AfxThrowMemoryException();
    CoTaskMemFree(root->pszUserName);
    root->pszUserName = copy;
}

// The text belongs to the node: it is valid until the name is changed or the tree is released.
// Null when there is no node.
const wchar_t* CKqPropertyTreeNode::GetPropertyName() const
{
    tagKQPropTreeNode* root = *this;
    return root ? root->pszName : nullptr;
}

const wchar_t* CKqPropertyTreeNode::GetUserNameW() const
{
    tagKQPropTreeNode* root = *this;
    return root ? root->pszUserName : nullptr;
}

void CKqPropertyTreeNode::SetDISPID(LONG dispid)
{
    Root()->lDISPID = dispid;
}

LONG CKqPropertyTreeNode::GetDISPID() const
{
    tagKQPropTreeNode* root = *this;
    // -1 is also what KqPropertyNodeInit sets, so an empty wrapper and a node without an id look
    // the same.
    return root ? root->lDISPID : -1;
}

void CKqPropertyTreeNode::SetAnimationState(SHORT state)
{
    Root()->sAnimationState = state;
}

SHORT CKqPropertyTreeNode::GetAnimationState() const
{
    tagKQPropTreeNode* root = *this;
    return root ? root->sAnimationState : KQPROPTREE_PLAIN;
}

void CKqPropertyTreeNode::SetBitmap(HBITMAP bitmap)
{
    Root()->hBitmap = bitmap;
}

HBITMAP CKqPropertyTreeNode::GetBitmap() const
{
    tagKQPropTreeNode* root = *this;
    return root ? root->hBitmap : nullptr;
}

USHORT CKqPropertyTreeNode::GetNbChildren() const
{
    tagKQPropTreeNode* root = *this;
    return root ? root->usNbChildren : 0;
}

void CKqPropertyTreeNode::SetValue(const VARIANT* value)
{
    tagKQPropTreeNode* root = Root();
    if (!value)
        AfxThrowOleException(E_POINTER);
    // VariantCopy clears the old value first and makes its own copy of strings and its own
    // reference to objects, so the caller keeps ownership of `value`.
    HRESULT hr = VariantCopy(&root->vValue, value);
    if (FAILED(hr))
        KQThrowResult(hr);
}

void CKqPropertyTreeNode::SetValue(const VARIANT& value)
{
    SetValue(&value);
}

const VARIANT* CKqPropertyTreeNode::GetValue() const
{
    tagKQPropTreeNode* root = *this;
    return root ? &root->vValue : nullptr;
}

void CKqPropertyTreeNode::GetValue(VARIANT& out) const
{
    // Earlier contents of `out` are overwritten, not cleared, so it may be uninitialized. The
    // caller clears the result.
    VariantInit(&out);
    HRESULT hr = VariantCopy(&out, &Root()->vValue);
    if (FAILED(hr))
        KQThrowResult(hr);
}

namespace {

// Sets a value built in a local variant and clears the local afterwards.
template <typename Fill> void SetBuilt(CKqPropertyTreeNode& node, VARTYPE vt, Fill fill)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    fill(v);
    // SetValue stores a copy, so the local has to be cleared on both ways out, including when the
    // wrapper has no node and SetValue throws.
    try {
        node.SetValue(&v);
    } catch (...) {
        VariantClear(&v);
        throw;
    }
    VariantClear(&v);
}

// The stored type must match exactly; nothing is converted. Reading a VT_I2 value through the LONG
// getter throws E_INVALIDARG.
const VARIANT& TypedValue(const tagKQPropTreeNode* root, VARTYPE vt)
{
    if (root->vValue.vt != vt)
        AfxThrowOleException(E_INVALIDARG);
    return root->vValue;
}

} // namespace

void CKqPropertyTreeNode::SetValue(BYTE value)
{
    SetBuilt(*this, VT_UI1, [&](VARIANT& v) { v.bVal = value; });
}

void CKqPropertyTreeNode::SetValue(short value)
{
    SetBuilt(*this, VT_I2, [&](VARIANT& v) { v.iVal = value; });
}

void CKqPropertyTreeNode::SetValue(LONG value)
{
    SetBuilt(*this, VT_I4, [&](VARIANT& v) { v.lVal = value; });
}

void CKqPropertyTreeNode::SetValue(float value)
{
    SetBuilt(*this, VT_R4, [&](VARIANT& v) { v.fltVal = value; });
}

void CKqPropertyTreeNode::SetValue(double value)
{
    SetBuilt(*this, VT_R8, [&](VARIANT& v) { v.dblVal = value; });
}

void CKqPropertyTreeNode::SetValue(void* value)
{
    SetBuilt(*this, VT_VOID, [&](VARIANT& v) { v.byref = value; });
}

void CKqPropertyTreeNode::SetValue(const CString& value)
{
    // Called for its check alone: an empty wrapper throws here, before a string is allocated.
    Root();
    BSTR text = SysAllocStringLen(value.c_str(), static_cast<UINT>(value.size()));
    if (!text)
        AfxThrowMemoryException();
    // The local variant in SetBuilt owns `text` from here on and frees it after the node has its
    // copy.
    SetBuilt(*this, VT_BSTR, [&](VARIANT& v) { v.bstrVal = text; });
}

void CKqPropertyTreeNode::SetValue(IUnknown* value)
{
    // The local variant borrows the reference; the copy in the node takes its own.
    VARIANT v;
    // SetBuilt is not used here because it clears its local, which would release a reference that
    // belongs to the caller.
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = value;
    SetValue(&v);
}

void CKqPropertyTreeNode::GetValue(BYTE& out) const
{
    out = TypedValue(Root(), VT_UI1).bVal;
}

void CKqPropertyTreeNode::GetValue(short& out) const
{
    out = TypedValue(Root(), VT_I2).iVal;
}

void CKqPropertyTreeNode::GetValue(LONG& out) const
{
    out = TypedValue(Root(), VT_I4).lVal;
}

void CKqPropertyTreeNode::GetValue(float& out) const
{
    out = TypedValue(Root(), VT_R4).fltVal;
}

void CKqPropertyTreeNode::GetValue(double& out) const
{
    out = TypedValue(Root(), VT_R8).dblVal;
}

void CKqPropertyTreeNode::GetValue(void*& out) const
{
    out = TypedValue(Root(), VT_VOID).byref;
}

void CKqPropertyTreeNode::GetValue(CString& out) const
{
    // The length comes from the BSTR, not from a terminator, so embedded nulls survive. A null
    // BSTR gives an empty string.
    BSTR text = TypedValue(Root(), VT_BSTR).bstrVal;
    out = text ? CString(text, SysStringLen(text)) : CString();
}

void CKqPropertyTreeNode::GetValue(IUnknown*& out) const
{
    // The caller gets its own reference and must release it; a stored null is returned as null.
    out = TypedValue(Root(), VT_UNKNOWN).punkVal;
    if (out)
        out->AddRef();
}

// The argument type picks the overload: a USHORT 2 is the third child, while a LONG 2 is the child
// whose DISPID is 2. An index out of range throws, whereas the lookups by DISPID and name return
// null. The returned node still belongs to the tree.
tagKQPropTreeNode* CKqPropertyTreeNode::GetChild(USHORT index) const
{
    tagKQPropTreeNode* root = *this;
    if (!root)
        return nullptr;
    root = Root();
    if (index >= root->usNbChildren)
        AfxThrowOleException(E_INVALIDARG);
    return root->ppChildren[index];
}

// Searches direct children only and returns the first match; FindPropTreeNodePath is the one that
// goes deeper.
tagKQPropTreeNode* CKqPropertyTreeNode::GetChild(LONG dispid) const
{
    tagKQPropTreeNode* root = *this;
    if (!root)
        return nullptr;
    root = Root();
    for (USHORT i = 0; i < root->usNbChildren; ++i)
        if (root->ppChildren[i] && root->ppChildren[i]->lDISPID == dispid)
            return root->ppChildren[i];
    return nullptr;
}

// Matches pszName, not the user name. For children built below, pszName is the GUID text when
// KQPROPTREE_PROPERTY_IDS is set, and the short name is in pszUserName.
tagKQPropTreeNode* CKqPropertyTreeNode::GetChild(const CString& name) const
{
    tagKQPropTreeNode* root = *this;
    if (!root)
        return nullptr;
    root = Root();
    for (USHORT i = 0; i < root->usNbChildren; ++i) {
        tagKQPropTreeNode* child = root->ppChildren[i];
        if (child && child->pszName && name == child->pszName)
            return child;
    }
    return nullptr;
}

// --- the tree of an IKQProperties object

namespace {

// One plain child from an enumerated property; S_FALSE when it is left out.
HRESULT BuildPlainChild(CKqPropertyTreeNode& child, const tagKqProperty& property, const wchar_t* idText,
                        IKQProperties* properties, ULONG flags)
{
    VARIANT value;
    VariantInit(&value);
    if (flags & KQPROPTREE_VALUES) {
        // A value that cannot be converted to an OLE variant drops the property: the child stays
        // empty, and BuildTree adds nothing for S_FALSE.
        if (FAILED(KQVariantCopyToOle(&value, &property.vValue)))
            return S_FALSE;
    }
    SHORT state = KQPROPTREE_PLAIN;
    LONG dispid = 0;
    IUnknown* animation = nullptr;
    if ((flags & KQPROPTREE_ANIMATION) && (property.usCapabilities & KQCAPS_ANIMATABLE)) {
        state = KQPROPTREE_ANIMATABLE;
        // A property that holds an object is marked animatable, but no animation source is looked
        // up for it.
        if (property.vValue.vt != VT_UNKNOWN) {
            IKQAnimation* animating = nullptr;
            if (SUCCEEDED(properties->QueryInterface(IID_IKQAnimation, reinterpret_cast<void**>(&animating)))) {
                // Only S_OK counts as a source. A pointer that comes with another result is
                // released and forgotten.
                if (animating->GetSource(property.guidDefinition, &property.params, IID_IKQVarDoubleToDouble,
                                         reinterpret_cast<void**>(&animation)) != S_OK &&
                    animation) {
                    animation->Release();
                    animation = nullptr;
                }
                animating->Release();
            } else {
                // An owner without IKQAnimation cannot animate its properties, so the child goes
                // back to plain.
                state = KQPROPTREE_PLAIN;
            }
        }
        KQVARIANT id;
        KQVariantInit(&id);
        // Without a 32-bit integer parameter the DISPID stays 0. Both accepted types have the same
        // width, so lVal can read either.
        if (KQParamsGetParameter(&property.params, KQPARAM_DispatchId, &id) == S_OK &&
            (id.vt == VT_I4 || id.vt == VT_UI4))
            dispid = id.lVal;
        KQVariantClear(&id);
    }
    // The animation source takes the place of the value, even when KQPROPTREE_VALUES is not set.
    if (animation) {
        VariantClear(&value);
        value.vt = VT_UNKNOWN;
        value.punkVal = animation; // the variant's reference
    }
    HRESULT hr = child.Init((flags & KQPROPTREE_PROPERTY_IDS) ? idText : L"", property.pszShortName, dispid,
                            (flags & KQPROPTREE_VALUES) || animation ? &value : nullptr, state, nullptr);
    // Init made its own copy, so this releases the converted value or the animation reference on
    // success and failure alike.
    VariantClear(&value);
    return hr;
}

// Builds the tree for one object and calls itself for nested ones. On failure a partial tree can
// remain in *out, and the caller must release it.
HRESULT BuildTree(IUnknown* object, tagKQPropTreeNode** out, IKQProperties* properties, ULONG flags)
{
    if (!out || !properties)
        return E_POINTER;
    *out = nullptr;
    // The wrapper borrows `out`, so the root is in the caller's variable as soon as Init has run.
    CKqPropertyTreeNode root(out);
    // Must exist before the properties are walked, so that a nested object pointing back to this
    // one is recognized.
    CKqTreeBuildScope building(properties);
    wchar_t shortName[64] = {};
    HBITMAP thumbnail = nullptr;
    VARIANT self;
    VariantInit(&self);
    if (flags & KQPROPTREE_SHORT_NAMES) {
        HRESULT hr = properties->GetShortName(shortName, 64);
        if (FAILED(hr))
            return hr;
        // Guarantees a terminator within the 64 characters, so at most 63 are used.
        shortName[63] = 0;
    }
    if (flags & KQPROPTREE_THUMBNAIL) {
        HRESULT hr = properties->GetThumbnail(&thumbnail);
        if (FAILED(hr))
            return hr;
    }
    if (flags & KQPROPTREE_VALUES) {
        if (!object)
            return E_POINTER;
        HRESULT hr = object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self.punkVal));
        if (FAILED(hr))
            return hr;
        // The type is set only after the query succeeded; until then the variant is empty and
        // there is nothing to clear.
        self.vt = VT_UNKNOWN;
    }
    HRESULT hr = root.Init(nullptr, (flags & KQPROPTREE_SHORT_NAMES) ? shortName : nullptr, -1,
                           (flags & KQPROPTREE_VALUES) ? &self : nullptr, KQPROPTREE_PLAIN, thumbnail);
    // The node has its own reference now; this drops the local one.
    VariantClear(&self);
    if (FAILED(hr) || !(flags & KQPROPTREE_CHILDREN))
        return hr;

    // Only these three tree flags are handed to the enumerator; the others are handled in this
    // function.
    ULONG enumFlags = 0x21 | (flags & (KQPROPTREE_SHORT_NAMES | KQPROPTREE_VALUES | KQPROPTREE_ANIMATION));
    IKQEnumProperties* enumerator = nullptr;
    // An object that offers no enumerator is not an error: the result is a root without children.
    if (FAILED(properties->EnumProperties(&enumerator, enumFlags)) || !enumerator)
        return S_OK;
    enumerator->Reset();
    hr = S_OK;
    for (;;) {
        tagKqProperty property;
        KQPropertyInit(&property);
        ULONG fetched = 0;
        if (enumerator->Next(1, &property, &fetched) != S_OK || fetched != 1) {
            // The property is cleared on every way out of an iteration, here as well as on the
            // skip and error paths, since Next may have filled in a value.
            KQPropertyClear(&property, 1);
            break;
        }
        wchar_t idText[40] = {};
        StringFromGUID2(property.guidDefinition, idText, 40);
        // Bit 0x8 of the attribute word keeps a property out of trees.
        if (property.usCapabilities & 0x8) {
            KQPropertyClear(&property, 1);
            continue;
        }
        tagKQPropTreeNode* built = nullptr;
        IKQProperties* inner = nullptr;
        if (property.vValue.vt == VT_UNKNOWN && property.vValue.punkVal) {
            HRESULT qi = property.vValue.punkVal->QueryInterface(IID_IKQProperties, reinterpret_cast<void**>(&inner));
            // E_NOINTERFACE just means an object without properties of its own, which becomes a
            // plain child. Another failure ends the build.
            if (FAILED(qi) && qi != E_NOINTERFACE) {
                KQPropertyClear(&property, 1);
                hr = qi;
                break;
            }
            // Breaks cycles. If A has a property holding B and B has one holding A, then A is
            // already in the chain while B is built, so it becomes a plain child there instead of
            // recursing forever.
            if (inner && CKqTreeBuildScope::IsBeingBuilt(inner)) {
                inner->Release();
                inner = nullptr;
            }
        }
        if (inner) {
            hr = BuildTree(property.vValue.punkVal, &built, inner, flags);
            inner->Release();
            if (SUCCEEDED(hr)) {
                // Exceptions are turned into an HRESULT here, so that the releases further down
                // still run.
                hr = KQCatchFrameworkFailures([&] {
                    CKqPropertyTreeNode child(&built);
                    // The nested call gave its root no property name and a DISPID of -1, since
                    // only this level knows which property the object came from.
                    if (flags & KQPROPTREE_PROPERTY_IDS)
                        child.SetPropertyName(idText);
                    if (flags & KQPROPTREE_OBJECT_DISPID0)
                        child.SetDISPID(0);
                    return S_OK;
                });
            }
        } else {
            CKqPropertyTreeNode child(&built);
            hr = KQCatchFrameworkFailures([&] { return BuildPlainChild(child, property, idText, properties, flags); });
        }
        // Only now is the property no longer needed: both branches above read its value.
        KQPropertyClear(&property, 1);
        // `built` is null when the child was left out. Otherwise a deep copy is added, so `built`
        // is released below whether or not this succeeds.
        if (SUCCEEDED(hr) && built)
            hr = root.AddChild(built);
        if (built)
            KqReleasePropTreeNode(built);
        if (FAILED(hr))
            break;
    }
    enumerator->Release();
    return hr;
}

} // namespace

HRESULT GetTreeDataFromIKQProperties(IUnknown* object, tagKQPropTreeNode** out, IKQProperties* properties, ULONG flags)
{
    HRESULT hr = KQCatchFrameworkFailures([&] { return BuildTree(object, out, properties, flags); });
    // Frees what a failed build left behind and resets the pointer, so the caller does not receive
    // a half-built tree.
    if (FAILED(hr) && out && *out) {
        KqReleasePropTreeNode(*out);
        *out = nullptr;
    }
    return hr;
}

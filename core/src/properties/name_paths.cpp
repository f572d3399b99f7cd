// Name paths: component parameter names joined by periods, and the text
// helpers that split and search them.
#include "corbel/component_hierarchy.h"
#include "corbel/property.h"

#include <cwchar>
#include <new>
#include <string>

// Resolves period-joined names to components and builds such names from components, across
// hierarchies nested in one another. Lookup goes downward: a path is parsed in one hierarchy, and
// what is left over continues from the root of the hierarchy nested in the component found. Path
// building goes upward: KQGetAncestors gathers a chain of records from the component's hierarchy
// to the reference hierarchy, and TakePath prepends one piece per record. There is no global
// state; functions hand each other lists of hierarchy and component records, each owning a counted
// reference that KQFreeComponentList gives back.
int KQReverseFind(const wchar_t* string, const wchar_t* token, int start)
{
    if (!string || !token || !*string || !*token)
        return -1;
    const int length = static_cast<int>(std::wcslen(string));
    const size_t tokenLength = std::wcslen(token);
    // A start of -1, or one past the end, means the last character. The search then moves left, so
    // the result is the rightmost match that begins at or before start. Any other negative start
    // skips the loop and gives -1.
    int position = start == -1 || start >= length ? length - 1 : start;
    for (; position >= 0; --position)
        if (std::wcsncmp(string + position, token, tokenLength) == 0)
            return position;
    return -1;
}

// Accepts a match only when it is a whole segment, bounded by the separator or by an end of the
// string. With "ab.abc.ab", token "ab" and separator '.', a start of -1 gives 7; a start of 6
// first meets "abc" at 3, rejects it because 'c' follows, and gives 0.
int KQReverseFindToken(const wchar_t* string, const wchar_t* token, wchar_t separator, int start)
{
    int r = KQReverseFind(string, token, start);
    // A null string or token already made r negative, so the loop below does not dereference
    // either one.
    const size_t tokenLength = token ? std::wcslen(token) : 0;
    while (r >= 0) {
        const wchar_t after = string[static_cast<size_t>(r) + tokenLength];
        const bool endsToken = after == separator || after == L'\0';
        if (r == 0)
            return endsToken ? 0 : -1;
        if (string[r - 1] == separator && endsToken)
            return r;
        // r is at least 1 here, so r - 1 cannot become -1, which KQReverseFind would take as a
        // request to start again from the end.
        r = KQReverseFind(string, token, r - 1);
    }
    return -1;
}

// Splits off the first segment: "a.b" yields "a" with rest at "b", while "a" yields "a" with rest
// at the terminator. rest points into the caller's path, so it is valid only as long as that
// string and must not be freed. An empty or null path gives S_FALSE, which passes SUCCEEDED, and
// leaves both outputs untouched.
HRESULT KQGetNamePath(const wchar_t* path, wchar_t** rest, wchar_t* segment, ULONG cchSegment)
{
    if (!rest || !segment)
        return E_POINTER;
    if (!path || !*path)
        return S_FALSE;
    const wchar_t* period = std::wcschr(path, L'.');
    const size_t length = period ? static_cast<size_t>(period - path) : std::wcslen(path);
    // The segment and its terminator must fit the caller's buffer.
    if (length >= cchSegment)
        return E_ABORT;
    std::wmemcpy(segment, path, length);
    segment[length] = L'\0';
    *rest = const_cast<wchar_t*>(period ? period + 1 : path + length);
    return S_OK;
}

// ---------------------------------------------------------------- paths across hierarchies

namespace {

// COM guarantees a stable pointer only for IUnknown, so two different interface pointers may still
// belong to one object. Two nulls count as equal, and a null never equals a real hierarchy.
bool SameHierarchy(IKQComponentHierarchy* a, IKQComponentHierarchy* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    IUnknown* ua = nullptr;
    IUnknown* ub = nullptr;
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
    const bool same = ua && ua == ub;
    if (ua)
        ua->Release();
    if (ub)
        ub->Release();
    return same;
}

// Returns a reference the caller must release, or null when the call fails, so callers treat an
// error and the absence of nesting alike.
IKQComponentHierarchy* Nested(IKQComponentHierarchy* h, const tagKQComponent& c)
{
    IKQComponentHierarchy* nested = nullptr;
    if (FAILED(h->GetNestedHierarchy(c, IID_IKQComponentHierarchy, reinterpret_cast<void**>(&nested))))
        return nullptr;
    return nested;
}

// Prepends because callers walk from the innermost hierarchy outward: with text "c.d" and a piece
// "a.b" the result is "a.b.c.d". The name is copied into piece first so that the COM allocation
// can be freed at once.
HRESULT TakePath(IKQComponentHierarchy* h, const tagKQComponent& c, const tagKQComponent& base, BOOL includeBase, int x,
                 int y, std::wstring& text)
{
    wchar_t* part = nullptr;
    HRESULT hr = h->GetComponentNamePath(c, base, includeBase, x, y, &part);
    if (FAILED(hr))
        return hr;
    const std::wstring piece = part ? part : L"";
    CoTaskMemFree(part);
    text = text.empty() ? piece : piece + L"." + text;
    return S_OK;
}

} // namespace

HRESULT KQAddHierarchyToComponentList(IKQComponentHierarchy* h, const tagKQComponent& c, KQComponentHierarchyList& list,
                                      BOOL atHead)
{
    auto* record = new (std::nothrow) tagComponentHierarchy{h, c};
    if (!record)
        return E_OUTOFMEMORY;
    if (!(atHead ? list.AddHead(record) : list.AddTail(record))) {
        delete record;
        return E_OUTOFMEMORY;
    }
    // The reference is taken only once the record is in the list, so the failure exits above have
    // nothing to release. A null hierarchy is allowed and is skipped again when the list is freed.
    if (h)
        h->AddRef();
    return S_OK;
}

// Releases the hierarchies and deletes the records before dropping the list's entries, which are
// only pointers to them. The list can be reused afterwards, and freeing an empty list does
// nothing.
void KQFreeComponentList(KQComponentHierarchyList& list)
{
    for (KQPOSITION p = list.GetHeadPosition(); p;) {
        tagComponentHierarchy* record = list.GetNext(p);
        if (record->hierarchy)
            record->hierarchy->Release();
        delete record;
    }
    list.RemoveAll();
}

HRESULT KQFindComponentAndListFromNamePath(IKQComponentHierarchy* h, const wchar_t* path, const tagKQComponent& start,
                                           KQComponentHierarchyList* list, wchar_t** rest)
{
    if (!h || !path || !rest)
        return E_POINTER;
    // h is replaced by nested hierarchies as the walk descends, so the caller's pointer gets a
    // reference of its own and each exit can release h the same way.
    h->AddRef();
    if (!*path) {
        h->Release();
        *rest = const_cast<wchar_t*>(path);
        return S_OK;
    }
    tagKQComponent current = start;
    const wchar_t* remaining = path;
    HRESULT hr;
    for (;;) {
        tagKQComponent found{};
        wchar_t* next = nullptr;
        // The parser consumes as much of the path as it can inside this hierarchy, and next marks
        // where it stopped. The fallback below relies on found naming the last component reached
        // even though the call reports failure.
        hr = h->ParseComponentNamePath(remaining, current, 1, &found, &next);
        // A segment that names no child of a leaf may name one in the leaf's
        // nested hierarchy.
        IKQComponentHierarchy* nested = nullptr;
        if (hr == DISP_E_MEMBERNOTFOUND && next && *next && (nested = Nested(h, found)) != nullptr)
            hr = S_OK;
        if (FAILED(hr)) {
            *rest = next ? next : const_cast<wchar_t*>(remaining);
            break;
        }
        if (list)
            KQAddHierarchyToComponentList(h, found, *list, FALSE);
        if (!nested)
            nested = Nested(h, found);
        // Path text is left over, so the walk has to go on inside the nested hierarchy, starting
        // from its root. h takes over the reference held by nested, which is why nested is not
        // released on this branch.
        if (next && *next) {
            if (!nested) {
                hr = DISP_E_MEMBERNOTFOUND;
                *rest = next;
                break;
            }
            h->Release();
            h = nested;
            hr = h->GetRootComponent(&current);
            if (FAILED(hr)) {
                *rest = next;
                break;
            }
            remaining = next;
            continue;
        }
        // The path ended on a component with a nested hierarchy, so that hierarchy's root is
        // appended after the component itself. The tail of the list is then the nested root, not
        // its owner.
        if (nested) {
            tagKQComponent root{};
            hr = nested->GetRootComponent(&root);
            if (SUCCEEDED(hr) && list)
                KQAddHierarchyToComponentList(nested, root, *list, FALSE);
            nested->Release();
        }
        h->Release();
        *rest = next;
        return hr;
    }
    // A failed lookup empties the whole list, including records the caller had put there before
    // the call.
    if (list)
        KQFreeComponentList(*list);
    h->Release();
    return hr;
}

HRESULT KQFindComponentFromNamePath(IKQComponentHierarchy* h, const wchar_t* path, const tagKQComponent& start,
                                    IKQComponentHierarchy** foundHierarchy, tagKQComponent* found, wchar_t** rest)
{
    if (!h || !path || !foundHierarchy || !found || !rest)
        return E_POINTER;
    KQComponentHierarchyList list(10);
    HRESULT hr = KQFindComponentAndListFromNamePath(h, path, start, &list, rest);
    if (SUCCEEDED(hr)) {
        // An empty path succeeds in the list lookup but records nothing, so here it becomes
        // E_FAIL.
        if (list.IsEmpty()) {
            hr = E_FAIL;
        } else {
            tagComponentHierarchy* last = list.GetTail();
            *foundHierarchy = last->hierarchy;
            // The caller receives its own reference, taken before the list is freed below, since
            // freeing it releases the one the record holds.
            if (last->hierarchy)
                last->hierarchy->AddRef();
            *found = last->component;
        }
    }
    KQFreeComponentList(list);
    return hr;
}

// Unlike KQFindComponentAndListFromNamePath, this records start first, cuts the path itself and
// parses one segment at a time. When enterNested is set and a component has a nested hierarchy,
// the nested root is recorded in place of that component. rest is written only on success.
HRESULT KQGetComponentListFromPath(IKQComponentHierarchy* h, const tagKQComponent& start, const wchar_t* path,
                                   BOOL enterNested, KQComponentHierarchyList& list, wchar_t** rest)
{
    if (!h || !path || !rest)
        return E_POINTER;
    if (!*path)
        return E_FAIL;
    KQAddHierarchyToComponentList(h, start, list, FALSE);
    tagKQComponent current = start;
    IKQComponentHierarchy* held = nullptr; // a nested hierarchy entered on the way
    const wchar_t* remaining = path;
    HRESULT result = S_OK;
    while (*remaining) {
        wchar_t segment[260];
        wchar_t* after = nullptr;
        HRESULT hr = KQGetNamePath(remaining, &after, segment, 260);
        if (FAILED(hr)) {
            KQFreeComponentList(list);
            result = hr;
            break;
        }
        tagKQComponent found{};
        wchar_t* left = nullptr;
        hr = h->ParseComponentNamePath(segment, current, 1, &found, &left);
        if (FAILED(hr)) {
            KQFreeComponentList(list);
            result = hr;
            break;
        }
        if (left && *left) {
            result = DISP_E_MEMBERNOTFOUND;
            break;
        }
        if (enterNested) {
            if (IKQComponentHierarchy* nested = Nested(h, found)) {
                tagKQComponent root{};
                hr = nested->GetRootComponent(&root);
                if (FAILED(hr)) {
                    nested->Release();
                    KQFreeComponentList(list);
                    result = hr;
                    break;
                }
                // held tracks only hierarchies entered here, because the h passed in is borrowed
                // and must not be released. The previous one can go now: its records in the list
                // keep references of their own.
                if (held)
                    held->Release();
                held = h = nested;
                found = root;
            }
        } else if (*after) {
            // Without enterNested only a single segment is accepted; text after it clears the list
            // and fails.
            KQFreeComponentList(list);
            result = DISP_E_MEMBERNOTFOUND;
            break;
        }
        current = found;
        KQAddHierarchyToComponentList(h, found, list, FALSE);
        remaining = after;
    }
    if (held)
        held->Release();
    if (SUCCEEDED(result))
        *rest = const_cast<wchar_t*>(remaining);
    return result;
}

// Walks depth first and collects leaves whose capabilities share a bit with mask. A leaf that owns
// a nested hierarchy is not recorded itself; relation decides whether its nested leaves are
// visited instead.
HRESULT KQGetChildComponent(IKQComponentHierarchy* h, const tagKQComponent& c, USHORT mask,
                            tagKQPSetRelationShip relation, KQComponentHierarchyList& list)
{
    tagKQComponent child{};
    if (h->GetFirstChildComponent(c, &child) == S_OK) {
        do
            KQGetChildComponent(h, child, mask, relation, list);
        while (h->GetNextSiblingComponent(tagKQComponent(child), &child) == S_OK);
        // Results of single children are dropped, since a leaf that fails the mask is normal.
        // Success means the list holds something, which includes records present before the call.
        return list.IsEmpty() ? E_FAIL : S_OK;
    }
    IKQComponentHierarchy* nested = Nested(h, c);
    if (!nested) {
        USHORT caps = 0;
        HRESULT hr = h->GetComponentCapabilities(c, &caps);
        if (FAILED(hr))
            return hr;
        if (!(caps & mask))
            return E_FAIL;
        return KQAddHierarchyToComponentList(h, c, list, FALSE);
    }
    HRESULT hr = E_FAIL;
    // Zero never enters a nested hierarchy and gives E_FAIL, -1 enters without asking, and other
    // values are bits tested against the component's attribute. With relation 2, an attribute of 6
    // is entered (6 & 2 is 2) and one of 4 is not.
    if (relation != 0) {
        bool allowed = relation == -1;
        if (!allowed) {
            KQVARIANT value;
            KQVariantInit(&value);
            allowed = h->GetComponentAttribute(c, KQATTR_NestedRelationship, &value) == S_OK && value.vt == VT_I4 &&
                      (value.lVal & relation);
            KQVariantClear(&value);
        }
        tagKQComponent root{};
        if (allowed && SUCCEEDED(hr = nested->GetRootComponent(&root)))
            hr = KQGetChildComponent(nested, root, mask, relation, list);
        else if (!allowed)
            hr = E_FAIL;
    }
    nested->Release();
    return hr;
}

// The same depth-first walk confined to h: leaves with a nested hierarchy are skipped, and bare
// components are stored, so this list holds no references to release.
HRESULT KQGetChildComponentList(IKQComponentHierarchy* h, const tagKQComponent& c, USHORT mask,
                                CKQList<tagKQComponent, tagKQComponent&>& list)
{
    tagKQComponent child{};
    if (h->GetFirstChildComponent(c, &child) == S_OK) {
        do
            KQGetChildComponentList(h, child, mask, list);
        while (h->GetNextSiblingComponent(tagKQComponent(child), &child) == S_OK);
        return list.IsEmpty() ? E_FAIL : S_OK;
    }
    BOOL has = FALSE;
    USHORT caps = 0;
    if ((SUCCEEDED(h->HasNestedHierarchy(c, &has)) && has) || FAILED(h->GetComponentCapabilities(c, &caps)) ||
        !(caps & mask))
        return E_FAIL;
    // The list takes its element by non-const reference, so the const argument has to be copied
    // first.
    tagKQComponent copy = c;
    return list.AddTail(copy) ? S_OK : E_OUTOFMEMORY;
}

// On success the list runs from h and c at the head to the reference hierarchy at the tail, in
// both modes. Each further record holds the owner component in which the previous hierarchy is
// nested.
HRESULT KQGetAncestors(IKQComponentHierarchy* h, const tagKQComponent& c, IKQComponentHierarchy* reference,
                       BOOL throughAllOwners, KQComponentHierarchyList& list)
{
    if (!h)
        return E_POINTER;
    if (throughAllOwners) {
        if (SameHierarchy(h, reference))
            return KQAddHierarchyToComponentList(h, c, list, TRUE);
        ULONG count = 0;
        HRESULT hr = h->GetNestingOwnerCount(&count);
        if (FAILED(hr))
            return hr;
        if (count == 0)
            return E_FAIL;
        HRESULT last = E_FAIL;
        for (ULONG i = 0; i < count; ++i) {
            IKQComponentHierarchy* owner = nullptr;
            tagKQComponent ownerComponent{};
            hr = h->GetNestingOwner(i, IID_IKQComponentHierarchy, reinterpret_cast<void**>(&owner), &ownerComponent);
            if (FAILED(hr))
                return hr;
            last = KQGetAncestors(owner, ownerComponent, reference, TRUE, list);
            owner->Release();
            // The first owner whose chain reaches reference wins and the rest are not tried.
            // Records are added at the head while the recursion unwinds, outermost first, which
            // leaves the innermost in front.
            if (SUCCEEDED(last))
                return KQAddHierarchyToComponentList(h, c, list, TRUE);
        }
        return last;
    }
    IKQComponentHierarchy* current = h;
    current->AddRef();
    tagKQComponent component = c;
    while (!SameHierarchy(current, reference)) {
        HRESULT hr = KQAddHierarchyToComponentList(current, component, list, FALSE);
        IKQComponentHierarchy* owner = nullptr;
        // Only owner 0 is followed in this mode. component is overwritten with the owner's
        // component, so the current pair must be recorded before this call.
        if (SUCCEEDED(hr))
            hr = current->GetNestingOwner(0, IID_IKQComponentHierarchy, reinterpret_cast<void**>(&owner), &component);
        current->Release();
        if (FAILED(hr)) {
            KQFreeComponentList(list);
            return hr;
        }
        current = owner;
    }
    HRESULT hr = KQAddHierarchyToComponentList(current, component, list, FALSE);
    current->Release();
    if (FAILED(hr))
        KQFreeComponentList(list);
    return hr;
}

// If c is "d" in a hierarchy nested in "a.b" of the reference, the pieces "d" and then "a.b" are
// taken, giving "a.b.d".
HRESULT KQCreatePathTo(IKQComponentHierarchy* h, const tagKQComponent& c, IKQComponentHierarchy* reference,
                       const tagKQComponent& referenceComponent, BOOL includeBase, int x, int y, BOOL throughAllOwners,
                       wchar_t** path)
{
    if (!h || !reference || !path)
        return E_POINTER;
    if (SameHierarchy(h, reference))
        return h->GetComponentNamePath(c, referenceComponent, includeBase, x, y, path);
    KQComponentHierarchyList list(10);
    HRESULT hr = KQGetAncestors(h, c, reference, throughAllOwners, list);
    if (FAILED(hr))
        return hr;
    std::wstring text;
    KQPOSITION p = list.GetHeadPosition();
    tagComponentHierarchy* first = list.GetHead();
    tagKQComponent root{};
    hr = first->hierarchy->GetRootComponent(&root);
    // When the component is the root of its own hierarchy, its record is skipped: the owner
    // component in the next record already stands for it in the path.
    if (SUCCEEDED(hr) && KQIsEqualComponent(root, first->component))
        list.GetNext(p);
    while (SUCCEEDED(hr) && p) {
        tagComponentHierarchy* record = list.GetNext(p);
        // Only the reference hierarchy's piece is measured from referenceComponent and obeys
        // includeBase. Pieces from nested hierarchies start below their own root, whose name is
        // left out.
        if (SameHierarchy(record->hierarchy, reference)) {
            hr = TakePath(record->hierarchy, record->component, referenceComponent, includeBase, x, y, text);
        } else {
            tagKQComponent top{};
            hr = record->hierarchy->GetRootComponent(&top);
            if (SUCCEEDED(hr))
                hr = TakePath(record->hierarchy, record->component, top, FALSE, x, y, text);
        }
    }
    KQFreeComponentList(list);
    if (FAILED(hr))
        return hr;
    return text.empty() ? E_FAIL : KQSafeWStringCopy(path, text.c_str());
}

// The path starts with the root name of the outermost hierarchy below reference, rather than with
// the owner component inside reference as in KQCreatePathTo. When h is the reference itself, the
// name is simply taken below its root.
HRESULT KQCreatePathRelativeTo(IKQComponentHierarchy* h, const tagKQComponent& c, IKQComponentHierarchy* reference,
                               int x, int y, BOOL throughAllOwners, wchar_t** path)
{
    if (!h || !reference || !path)
        return E_POINTER;
    if (SameHierarchy(h, reference)) {
        tagKQComponent root{};
        HRESULT hr = h->GetRootComponent(&root);
        return FAILED(hr) ? hr : h->GetComponentNamePath(c, root, FALSE, x, y, path);
    }
    KQComponentHierarchyList list(10);
    HRESULT hr = KQGetAncestors(h, c, reference, throughAllOwners, list);
    if (FAILED(hr))
        return hr;
    const int n = list.GetCount();
    std::wstring text;
    KQPOSITION p = list.GetHeadPosition();
    tagComponentHierarchy* first = list.GetHead();
    tagKQComponent root{};
    hr = first->hierarchy->GetRootComponent(&root);
    // k counts down to 0 at the last record before the reference's own, which is the tail and adds
    // no piece. With n = 3, k runs 1, 0 and the loop stops before the third record. n is at least
    // 2, because h differs from reference here.
    int k = n - 2;
    bool walk = true;
    if (SUCCEEDED(hr) && KQIsEqualComponent(root, first->component)) {
        // With two records the root is the only one that could supply a name, so it is named by
        // itself. In longer chains it is skipped as in KQCreatePathTo, and k starts one lower to
        // match.
        if (n == 2) {
            hr = TakePath(first->hierarchy, root, root, TRUE, x, y, text);
            walk = false;
        } else {
            list.GetNext(p);
            k = n - 3;
        }
    }
    while (SUCCEEDED(hr) && walk && p && k >= 0) {
        tagComponentHierarchy* record = list.GetNext(p);
        tagKQComponent top{};
        hr = record->hierarchy->GetRootComponent(&top);
        // The base name is included only at k == 0, so just the outermost piece carries its
        // hierarchy's root name.
        if (SUCCEEDED(hr))
            hr = TakePath(record->hierarchy, record->component, top, k == 0, x, y, text);
        --k;
    }
    KQFreeComponentList(list);
    if (FAILED(hr))
        return hr;
    return text.empty() ? E_FAIL : KQSafeWStringCopy(path, text.c_str());
}

HRESULT KQCreatePathToRoot(IKQComponentHierarchy* h, const tagKQComponent& c, IKQComponentHierarchy* reference,
                           BOOL includeBase, int x, int y, BOOL throughAllOwners, wchar_t** path)
{
    // Only reference is used before the call to KQCreatePathTo, which checks h and path itself.
    if (!reference)
        return E_POINTER;
    tagKQComponent root{};
    HRESULT hr = reference->GetRootComponent(&root);
    if (FAILED(hr))
        return hr;
    return KQCreatePathTo(h, c, reference, root, includeBase, x, y, throughAllOwners, path);
}

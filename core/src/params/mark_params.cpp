// Marked parameters: made from components, kept by the marked-parameter
// manager, resolved back to components.
#include <corbel/mark_params.h>

#include <corbel/generic_objects.h>
#include <corbel/param_def.h>
#include <corbel/selection_helpers.h>

#include <cstring>
#include <string>
#include <vector>

using platform::ComPtr;

namespace {

// The selected objects as hierarchies, released on destruction.
struct Selection {
    ~Selection()
    {
        for (ULONG i = 0; i < count; ++i)
            if (objects && objects[i])
                objects[i]->Release();
        // The array is a separate allocation from the objects it points to; CoTaskMemFree accepts
        // null, so an unfilled selection needs no check.
        CoTaskMemFree(objects);
    }
    ULONG count = 0;
    IKQComponentHierarchy** objects = nullptr;
};

// Runs the call on the marked-parameter manager, fetched anew each time and released on return. A
// failed lookup is returned as it is, a null manager becomes E_FAIL, and otherwise the call's own
// result comes back.
template <class Call> HRESULT WithManager(Call call)
{
    ComPtr<IKQMarkParamMgr> manager;
    HRESULT hr = KQQueryGenericObject(CLSID_KQMarkParamMgr, IID_IKQMarkParamMgr, manager.put_void());
    if (FAILED(hr))
        return hr;
    if (!manager)
        return E_FAIL;
    return call(manager.get());
}

// The root's parameter name and where it stands as a whole token of the text.
HRESULT FindRoot(IKQComponentHierarchy* h, const wchar_t* text, tagKQComponent* root, int* at)
{
    HRESULT hr = h->GetRootComponent(root);
    if (FAILED(hr))
        return hr;
    CKQVariant name;
    hr = h->GetComponentAttribute(*root, KQATTR_ParamName, name);
    if (FAILED(hr))
        return hr;
    // The name may arrive as either string type. Any other type, or an empty name, ends as
    // position -1 with S_OK, so callers must check the position as well as the result.
    const wchar_t* rootName = name.GetType() == VT_LPWSTR ? name.Get().pwszVal
                              : name.GetType() == VT_BSTR ? name.Get().bstrVal
                                                          : nullptr;
    *at = rootName && *rootName ? KQReverseFindToken(text, rootName, L'.', -1) : -1;
    return S_OK;
}

} // namespace

// Builds one path for each pairing of a listed component with a selected object, skipping pairings
// that yield none. The result is a run of terminated strings closed by an extra terminator, which
// the caller frees with CoTaskMemFree. S_FALSE means nothing was selected or no path came out.
HRESULT KQCreateMarkParameter(KQComponentHierarchyList& components, wchar_t** list)
{
    if (!list)
        return E_POINTER;
    if (components.IsEmpty())
        return E_INVALIDARG;
    *list = nullptr;
    Selection selection;
    HRESULT hr = KQGetCurrentSelectedObjects(KQSELCAT_MarkedParameters, 0, IID_IKQComponentHierarchy, &selection.count,
                                             reinterpret_cast<void**>(&selection.objects));
    if (FAILED(hr))
        return hr;
    if (selection.count == 0 || !selection.objects)
        return S_FALSE;
    std::vector<std::wstring> paths;
    for (KQPOSITION pos = components.GetHeadPosition(); pos;) {
        tagComponentHierarchy* pair = components.GetNext(pos);
        if (!pair)
            continue;
        for (ULONG i = 0; i < selection.count; ++i) {
            if (!selection.objects[i])
                continue;
            wchar_t* path = nullptr;
            if (SUCCEEDED(KQCreatePathToRoot(pair->hierarchy, pair->component, selection.objects[i], FALSE, 0, 0, TRUE,
                                             &path)) &&
                path)
                paths.emplace_back(path);
            // Freed on both outcomes, since the text has already been copied into the vector when
            // it was usable.
            CoTaskMemFree(path);
        }
    }
    if (paths.empty())
        return S_FALSE;
    // The starting 1 is the closing terminator, and each path adds its own: "A.B" and "C" need 1 +
    // 4 + 2 = 7 characters.
    std::size_t length = 1;
    for (const std::wstring& p : paths)
        length += p.size() + 1;
    auto* joined = static_cast<wchar_t*>(CoTaskMemAlloc(length * sizeof(wchar_t)));
    if (!joined)
        return E_OUTOFMEMORY;
    wchar_t* at = joined;
    for (const std::wstring& p : paths) {
        std::memcpy(at, p.c_str(), (p.size() + 1) * sizeof(wchar_t));
        at += p.size() + 1;
    }
    *at = L'\0';
    *list = joined;
    return S_OK;
}

// Wraps the single component in a temporary list for the overload above. The list is freed on
// success and failure alike.
HRESULT KQCreateMarkParameter(IKQComponentHierarchy* hierarchy, const tagKQComponent& component, wchar_t** list)
{
    if (!hierarchy || !list)
        return E_POINTER;
    *list = nullptr;
    KQComponentHierarchyList components;
    HRESULT hr = KQAddHierarchyToComponentList(hierarchy, component, components, FALSE);
    if (SUCCEEDED(hr))
        hr = KQCreateMarkParameter(components, list);
    KQFreeComponentList(components);
    return hr;
}

HRESULT KQGetMarkedParameters(wchar_t** list)
{
    return WithManager([&](IKQMarkParamMgr* m) { return m->GetMarkedParameters(list); });
}

HRESULT KQSetMarkedParameters(wchar_t* list)
{
    return WithManager([&](IKQMarkParamMgr* m) { return m->SetMarkedParameters(list); });
}

HRESULT KQAddMarkedParameters(wchar_t* list)
{
    if (!list)
        return E_POINTER;
    // An empty first string means an empty list, which is refused before the manager is fetched.
    if (!*list)
        return E_INVALIDARG;
    return WithManager([&](IKQMarkParamMgr* m) { return m->AddMarkedParameters(list); });
}

HRESULT KQRemoveMarkedParameters(wchar_t* list)
{
    if (!list)
        return E_POINTER;
    if (!*list)
        return E_INVALIDARG;
    return WithManager([&](IKQMarkParamMgr* m) { return m->RemoveMarkedParameters(list); });
}

HRESULT KQResetMarkedParameters()
{
    return WithManager([&](IKQMarkParamMgr* m) { return m->ClearMarkedParameters(); });
}

HRESULT KQSetMarkParametersAttributes(ULONG bits, BOOL set)
{
    return WithManager([&](IKQMarkParamMgr* m) { return m->SetMarkedParameterAttributes(bits, set); });
}

HRESULT KQGetMarkParametersAttributes(ULONG* bits)
{
    return WithManager([&](IKQMarkParamMgr* m) { return m->GetMarkedParameterAttributes(bits); });
}

// Resolves a path that may begin with names of nesting owners. With root "Inner", the text
// "Outer.Inner.X" puts the root at 6: "Inner.X" is parsed here, and "Outer" must then resolve in
// one of the owners by the same method, which lets the check climb through several levels.
HRESULT KQGetComponentFromMarkParameter(IKQComponentHierarchy* hierarchy, const wchar_t* text,
                                        tagKQComponent* component, wchar_t** end)
{
    if (!hierarchy || !text || !component || !end)
        return E_POINTER;
    tagKQComponent root{};
    int at = -1;
    HRESULT hr = FindRoot(hierarchy, text, &root, &at);
    if (FAILED(hr))
        return hr;
    // Without the root's name, the whole text is parsed as a path starting from the root, and
    // every result but S_OK is reported as not found.
    if (at < 0)
        return hierarchy->ParseComponentNamePath(text, root, 1, component, end) == S_OK ? S_OK : DISP_E_MEMBERNOTFOUND;
    hr = hierarchy->ParseComponentNamePath(text + at, root, 1, component, end);
    if (hr == S_FALSE)
        return DISP_E_MEMBERNOTFOUND;
    // Nothing stands before the root when the position is 0, so the parse result is final and no
    // owner is asked.
    if (at == 0 || FAILED(hr))
        return hr;
    // The names before the root must lead here from a nesting owner.
    const std::wstring prefix(text, at > 0 && text[at - 1] == L'.' ? at - 1 : at);
    ULONG owners = 0;
    // A failed count is treated as no owners, which leads to E_FAIL below.
    if (FAILED(hierarchy->GetNestingOwnerCount(&owners)))
        owners = 0;
    for (ULONG i = 0; i < owners; ++i) {
        ComPtr<IKQComponentHierarchy> owner;
        tagKQComponent ownerComponent{};
        if (FAILED(hierarchy->GetNestingOwner(i, IID_IKQComponentHierarchy, owner.put_void(), &ownerComponent)) ||
            !owner)
            continue;
        tagKQComponent found{};
        wchar_t* ownerEnd = nullptr;
        // Only the success of this call matters. The component it finds belongs to the owner and
        // is dropped, while the caller keeps the one parsed above.
        const HRESULT owned = KQGetComponentFromMarkParameter(owner.get(), prefix.c_str(), &found, &ownerEnd);
        if (SUCCEEDED(owned)) {
            *end = const_cast<wchar_t*>(text) + std::char_traits<wchar_t>::length(text);
            return owned;
        }
    }
    return E_FAIL;
}

// Works like the single-component lookup but gathers every component the path yields into the
// list. A path with no root name, or with it at the very start, has no owner names to check and
// goes straight to the path parser.
HRESULT KQGetComponentListFromMarkParameter(IKQComponentHierarchy* hierarchy, BOOL enterNested, const wchar_t* text,
                                            KQComponentHierarchyList& list, wchar_t** end)
{
    if (!hierarchy || !text || !end)
        return E_POINTER;
    tagKQComponent root{};
    int at = -1;
    HRESULT hr = FindRoot(hierarchy, text, &root, &at);
    if (FAILED(hr))
        return hr;
    if (at <= 0)
        return KQGetComponentListFromPath(hierarchy, root, text, enterNested, list, end);
    hr = KQGetComponentListFromPath(hierarchy, root, text + at, enterNested, list, end);
    if (FAILED(hr))
        return hr;
    // The position is at least 1 here, so reading the character before it stays inside the text. A
    // separating dot is left out of the prefix.
    const std::wstring prefix(text, text[at - 1] == L'.' ? at - 1 : at);
    ULONG owners = 0;
    if (FAILED(hierarchy->GetNestingOwnerCount(&owners)))
        owners = 0;
    for (ULONG i = 0; i < owners; ++i) {
        ComPtr<IKQComponentHierarchy> owner;
        tagKQComponent ownerComponent{};
        if (FAILED(hierarchy->GetNestingOwner(i, IID_IKQComponentHierarchy, owner.put_void(), &ownerComponent)) ||
            !owner)
            continue;
        // Owner matches go into a scratch list that is freed at once, so they never mix with the
        // caller's components; they serve only to confirm the prefix.
        KQComponentHierarchyList scratch;
        wchar_t* ownerEnd = nullptr;
        const HRESULT owned =
            KQGetComponentListFromMarkParameter(owner.get(), enterNested, prefix.c_str(), scratch, &ownerEnd);
        KQFreeComponentList(scratch);
        // The owner consumed only the prefix, so the end is set to the end of the full text. If no
        // owner accepts the prefix, it goes back to the start.
        if (SUCCEEDED(owned)) {
            *end = const_cast<wchar_t*>(text) + std::char_traits<wchar_t>::length(text);
            return owned;
        }
    }
    *end = const_cast<wchar_t*>(text);
    return DISP_E_MEMBERNOTFOUND;
}

// The component's property tree: the component at the root, one node per
// property its class shows, a child component's own tree under its property.
#include <pendra/component.h>
#include <pendra/module.h>
#include <pendra/ole_exception.h>
#include <pendra/prop_tree.h>

#include <platform/resource.h>

#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

constexpr ULONG kTreeNames = 0x1;
constexpr ULONG kTreeDisplayNames = 0x2;
constexpr ULONG kTreeChildDispid = 0x4;
constexpr ULONG kTreeValues = 0x8;
constexpr ULONG kTreeAnimated = 0x10;
constexpr ULONG kTreeBitmaps = 0x20;
constexpr ULONG kTreeChildren = 0x40 | 0x100;

constexpr int kResourceText = 260;

using TreePair = std::pair<const KQ_DISPATCH_ENTRY*, const KQ_DISPATCH_ENTRY*>;

std::wstring ResourceText(HINSTANCE module, LONG id)
{
    if (id < 0)
        return {};
    wchar_t text[kResourceText] = {};
    LoadStringW(module, static_cast<UINT>(id), text, kResourceText);
    return text;
}

// Replaces a task-memory string of a node; false when out of memory.
bool ReplaceText(wchar_t*& field, const std::wstring& text)
{
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (!copy)
        return false;
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    CoTaskMemFree(field);
    field = copy;
    return true;
}

// Appends `child` to `parent` and frees the original; on failure both stay as they were.
HRESULT AppendChild(tagKQPropTreeNode* parent, tagKQPropTreeNode* child)
{
    HRESULT hr = KqAddPropTreeNodeChild(parent, child);
    if (SUCCEEDED(hr))
        KqReleasePropTreeNode(child);
    return hr;
}

} // namespace

HINSTANCE COleComponentEx::GetResourceInstance()
{
    return PendraGetInstance();
}

HRESULT COleComponentEx::AddTreeNode(tagKQPropTreeNode** parent, const wchar_t* name, const wchar_t* displayName,
                                     DISPID dispid, const VARIANT* value, SHORT animated, HBITMAP bitmap)
{
    if (!parent)
        return E_POINTER;
    tagKQPropTreeNode* node = nullptr;
    CKqPropertyTreeNode wrapper(&node);
    HRESULT hr = wrapper.Init(name, displayName, dispid, value, animated, bitmap);
    if (SUCCEEDED(hr) && *parent)
        hr = AppendChild(*parent, node);
    else if (SUCCEEDED(hr))
        *parent = std::exchange(node, nullptr);
    if (FAILED(hr) && node)
        KqReleasePropTreeNode(node);
    return hr;
}

HRESULT COleComponentEx::GetEntryTreeNode(const KQ_DISPATCH_ENTRY& entry, const KQ_DISPATCH_ENTRY* descriptor,
                                          tagKQPropTreeNode** node, ULONG flags)
{
    if (!node)
        return E_POINTER;
    *node = nullptr;
    const bool animatedDescriptor = descriptor && (descriptor->flags & KQPROP_ANIMATED);
    SHORT animated = 0;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = S_OK;
    if (animatedDescriptor && (flags & (kTreeValues | kTreeAnimated))) {
        animated = 1;
        if (flags & kTreeValues) {
            IKqComponentVar* variable = nullptr;
            PropLock();
            const BOOL found = FromDispidToVariable(entry.dispid, variable);
            PropUnLock();
            if (!found || !variable)
                return E_UNEXPECTED;
            IUnknown* curve = nullptr;
            if (SUCCEEDED(variable->GetFCurve(IID_IUnknown, reinterpret_cast<void**>(&curve), FALSE)) && curve) {
                value.vt = VT_UNKNOWN;
                value.punkVal = curve; // the variant's reference
            } else {
                hr = GetEntryValue(entry, descriptor, value);
            }
        }
    } else if (flags & kTreeValues) {
        hr = GetEntryValue(entry, descriptor, value);
    }
    if (FAILED(hr)) {
        VariantClear(&value);
        return hr;
    }

    // A property that holds a component shows that component's tree, unless
    // it leads back to a component whose tree is being built.
    if (value.vt == VT_UNKNOWN && value.punkVal && !animatedDescriptor &&
        !CKqTreeBuildScope::IsBeingBuilt(value.punkVal)) {
        IKqPropertyTree* tree = nullptr;
        hr = value.punkVal->QueryInterface(IID_IKqPropertyTree, reinterpret_cast<void**>(&tree));
        if (FAILED(hr) && hr != E_NOINTERFACE) {
            VariantClear(&value);
            return hr;
        }
        if (tree) {
            tagKQPropTreeNode* child = nullptr;
            hr = tree->GetTreeData(&child, flags);
            tree->Release();
            if (FAILED(hr)) {
                VariantClear(&value);
                return hr;
            }
            if (child) {
                bool named = true;
                if (flags & kTreeNames) {
                    std::wstring name = entry.name ? entry.name : L"";
                    if (child->pszName && *child->pszName)
                        name += std::wstring(L" ") + child->pszName;
                    named = ReplaceText(child->pszName, name);
                }
                if (named && (flags & kTreeDisplayNames) && child->pszUserName && descriptor &&
                    descriptor->nameResource >= 0) {
                    std::wstring text = ResourceText(GetResourceInstance(), descriptor->nameResource) + L" |(" +
                                        child->pszUserName + L")|";
                    named = ReplaceText(child->pszUserName, text);
                }
                if (!named) {
                    KqReleasePropTreeNode(child);
                    VariantClear(&value);
                    return E_OUTOFMEMORY;
                }
                if (flags & kTreeChildDispid)
                    child->lDISPID = entry.dispid;
                *node = child;
            }
        }
    }

    if (!*node) {
        std::wstring text;
        if ((flags & kTreeDisplayNames) && descriptor)
            text = ResourceText(GetResourceInstance(), descriptor->nameResource);
        HBITMAP bitmap = nullptr;
        if (flags & kTreeBitmaps) {
            bitmap = GetBitmap(static_cast<ULONG>(entry.dispid));
            if (!bitmap && entry.name)
                bitmap = GetBitmap(entry.name);
        }
        CKqPropertyTreeNode wrapper(node);
        hr = wrapper.Init(entry.name, text.c_str(), entry.dispid, &value, animated, bitmap);
        if (FAILED(hr)) {
            VariantClear(&value);
            if (*node)
                KqReleasePropTreeNode(std::exchange(*node, nullptr));
            return hr;
        }
    }
    VariantClear(&value);
    return KqSetPropTreeNodeParent(*node);
}

HRESULT COleComponentEx::OnGetTreeData(tagKQPropTreeNode** root, ULONG flags)
{
    if (!root)
        return E_POINTER;
    *root = nullptr;
    const KQ_PROPERTIES_MAP* classMap = GetKqPropertiesMap();
    if (!classMap)
        return S_FALSE;

    CKqTreeBuildScope building(GetControllingUnknown());
    HRESULT hr = KQCatchFrameworkFailures([&]() -> HRESULT {
        wchar_t* userName = nullptr;
        if (flags & kTreeDisplayNames) {
            HRESULT named = GetUserNameW(&userName);
            if (FAILED(named))
                return named;
        }
        HBITMAP bitmap = nullptr;
        if (flags & kTreeBitmaps)
            GetBitmap(&bitmap);
        VARIANT self;
        VariantInit(&self);
        if (flags & kTreeValues) {
            self.vt = VT_UNKNOWN;
            self.punkVal = GetControllingUnknown(); // borrowed; the copy takes its own
        }
        HRESULT result = AddTreeNode(root, nullptr, userName, -1, &self, 0, bitmap);
        CoTaskMemFree(userName);
        if (FAILED(result) || !(flags & kTreeChildren))
            return result;

        // The class's pairs once its cache is built.
        std::vector<TreePair> cached;
        bool classBuilt = false;
        {
            std::lock_guard<std::mutex> guard(classMap->treeCacheLock);
            classBuilt = classMap->bTreeCacheBuilt;
            if (classBuilt)
                cached = classMap->treeCache;
        }
        auto addPair = [&](const TreePair& pair) -> HRESULT {
            tagKQPropTreeNode* child = nullptr;
            HRESULT built = GetEntryTreeNode(*pair.second, pair.first, &child, flags);
            if (SUCCEEDED(built) && child) {
                built = AppendChild(*root, child);
                if (FAILED(built))
                    KqReleasePropTreeNode(child);
            }
            return built;
        };
        if (classBuilt) {
            for (const TreePair& pair : cached) {
                result = addPair(pair);
                if (FAILED(result))
                    return result;
            }
            return result;
        }

        // Otherwise the caches are filled while this tree is built; what was
        // gathered is published when the whole tree stands.
        std::map<const KQ_PROPERTIES_MAP*, std::vector<TreePair>> staged;
        std::set<const KQ_PROPERTIES_MAP*> finished;
        auto builtPairs = [&](const KQ_PROPERTIES_MAP* map, std::vector<TreePair>& pairs) {
            std::lock_guard<std::mutex> guard(map->treeCacheLock);
            if (!map->bTreeCacheBuilt)
                return false;
            pairs = map->treeCache;
            return true;
        };
        std::vector<const KQ_PROPERTIES_MAP*> chain = GetMapChain();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const KQ_PROPERTIES_MAP* map = *it;
            const KQ_PROPERTIES_MAP* lastHolder = nullptr;
            for (const KQ_DISPATCH_ENTRY* row = map->pEntries; row && row->dispid != -1; ++row) {
                if (!row->IsDispatchEntry())
                    continue;
                const KQ_PROPERTIES_MAP* holder = nullptr;
                const KQ_DISPATCH_ENTRY* descriptor = GetKqPropertyEntry(row->dispid, &holder);
                if (!descriptor)
                    continue;
                lastHolder = holder;
                if (!(descriptor->flags & KQPROP_TREE))
                    continue;
                std::vector<TreePair> pairs;
                if (finished.count(holder)) {
                    pairs = staged[holder];
                } else if (!builtPairs(holder, pairs)) {
                    result = addPair({descriptor, row});
                    if (FAILED(result))
                        return result;
                    staged[holder].push_back({descriptor, row});
                    if (holder != classMap)
                        staged[classMap].push_back({descriptor, row});
                    continue;
                }
                for (const TreePair& pair : pairs) {
                    result = addPair(pair);
                    if (FAILED(result))
                        return result;
                    staged[classMap].push_back(pair);
                }
                break;
            }
            if (lastHolder)
                finished.insert(lastHolder);
        }
        for (const KQ_PROPERTIES_MAP* map : finished) {
            std::lock_guard<std::mutex> guard(map->treeCacheLock);
            if (!map->bTreeCacheBuilt) {
                map->treeCache = staged[map];
                map->bTreeCacheBuilt = true;
            }
        }
        return result;
    });
    if (FAILED(hr) && *root) {
        KqReleasePropTreeNode(*root);
        *root = nullptr;
    }
    return hr;
}

HRESULT COleComponentEx::CreateLeafNodes(tagKQPropTreeNode* node, const tagGroupPropertyNodeHeader* header, ULONG flags)
{
    if (!node || !header)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (USHORT i = 0; i < header->count; ++i) {
        const DISPID dispid = header->dispids[i];
        const KQ_DISPATCH_ENTRY* entry = GetDispatchEntry(dispid);
        if (!entry)
            return DISP_E_MEMBERNOTFOUND;
        tagKQPropTreeNode* child = nullptr;
        hr = GetEntryTreeNode(*entry, GetKqPropertyEntry(dispid), &child, flags);
        if (FAILED(hr))
            return hr;
        if (child) {
            HRESULT added = AppendChild(node, child);
            if (FAILED(added)) {
                KqReleasePropTreeNode(child);
                return added;
            }
        }
    }
    return hr;
}

HRESULT COleComponentEx::CreateSubNodes(const tagGroupPropertyNodeHeader* headers, ULONG count, tagKQPropTreeNode* node,
                                        ULONG flags)
{
    if (!node)
        return E_POINTER;
    if (!GetControllingUnknown())
        return E_UNEXPECTED;
    if (count && !headers)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (ULONG i = 0; i < count; ++i) {
        const std::wstring text = ResourceText(GetResourceInstance(), headers[i].nameResource);
        hr = AddTreeNode(&node, text.c_str(), text.c_str(), -1, nullptr, 0, nullptr);
        if (FAILED(hr))
            return hr;
        hr = CreateLeafNodes(node->ppChildren[node->usNbChildren - 1], &headers[i], flags);
        if (FAILED(hr))
            return hr;
    }
    return hr;
}

#include <tamsk/shell_functions.h>

#include "settings_access.h"

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/os_access_helper.h>
#include <corbel/kq_anim.h>
#include <corbel/selection_consumer.h>
#include <corbel/selection_helpers.h>

#include <corbel/app_shell.h>
#include <pendra/prop_tree.h>

#include <platform/guid.h>
#include <platform/registry.h>
#include <platform/variant.h>

#include <atomic>
#include <cwchar>
#include <string>

HRESULT KqCreateNewPreset(IUnknown* object, const wchar_t* folder, const wchar_t* name, const wchar_t* text,
                          const wchar_t* aviPreview, REFGUID family, HBITMAP* thumbnail)
{
    return KQCreateNewPreset(object, folder, name, text, aviPreview, family, thumbnail);
}

HRESULT KqCreateNewPreset(IUnknown* object, const wchar_t* name, const wchar_t* text, const wchar_t* aviPreview,
                          REFGUID family)
{
    return KQCreateNewPreset(object, nullptr, name, text, aviPreview, family, nullptr);
}

IKqFramework* GetFrameWorkInterface()
{
    IKqFramework* framework = nullptr;
    if (FAILED(KQQueryGenericObject(CLSID_KqAppShell, IID_IKqFramework, reinterpret_cast<void**>(&framework))))
        return nullptr;
    return framework;
}

HRESULT KQGetProgressBarInterface(IKqProgressBar** bar)
{
    if (!bar)
        return E_POINTER;
    *bar = nullptr;
    IKqFramework* framework = GetFrameWorkInterface();
    if (!framework)
        return E_FAIL;
    IKqProgressBar* found = nullptr;
    const HRESULT hr = framework->QueryInterface(IID_IKqProgressBar, reinterpret_cast<void**>(&found));
    framework->Release();
    if (FAILED(hr) || !found)
        return E_FAIL;
    *bar = found;
    return S_OK;
}

namespace {

std::wstring PresetLastFolderName(REFGUID family)
{
    return L"KQPreset Last Folder " + platform::GuidToString(family);
}

} // namespace

HRESULT KQSetPresetLastPath(REFGUID family, const wchar_t* folder)
{
    return tamsk_detail::WriteTextSetting(PresetLastFolderName(family), folder);
}

HRESULT KQGetPresetLastPath(REFGUID family, std::wstring& folder)
{
    return tamsk_detail::ReadTextSetting(PresetLastFolderName(family), folder);
}

void KQGetSystemRoot(wchar_t* buffer, UINT size)
{
    KQIOGetSystemRoot(buffer, size);
}

void KQGetCommonRoot(wchar_t* buffer, UINT size)
{
    KQIOGetCommonRoot(buffer, size);
}

void KQGetDataManagementRoot(wchar_t* buffer, UINT size)
{
    KQGetSystemRoot(buffer, size);
    if (!buffer || size == 0)
        return;
    static constexpr wchar_t kFolder[] = L"/datamanagement";
    const std::size_t length = std::wcslen(buffer);
    // The appended part must fit with its terminator; otherwise the root stays alone.
    if (length > 0 && length + std::wcslen(kFolder) < size)
        std::wcscat(buffer, kFolder);
}

APPLICATIONNAME KQGetAppName()
{
    static std::atomic<int> name{APPNAME_NONE};
    name = APPNAME_KQ;
    return static_cast<APPLICATIONNAME>(name.load());
}

namespace {

constexpr wchar_t kOstrandKey[] = L"Ostrand";
constexpr wchar_t kToolGroupKey[] = L"Desktop Panel Tool Group";
constexpr wchar_t kToolKey[] = L"Desktop Panel Tool";

// The three keys "Ostrand" \ container \ {GUID} under HKEY_CLASSES_ROOT, closed on every way out.
class PanelKeys {
public:
    ~PanelKeys()
    {
        for (HKEY& key : m_keys) {
            if (key)
                RegCloseKey(key);
            key = nullptr;
        }
    }
    bool Open(const wchar_t* container, REFGUID entry)
    {
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, kOstrandKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_keys[0],
                            nullptr) != ERROR_SUCCESS)
            return false;
        if (RegCreateKeyExW(m_keys[0], container, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_keys[1], nullptr) !=
            ERROR_SUCCESS)
            return false;
        return RegCreateKeyExW(m_keys[1], platform::GuidToString(entry).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                               &m_keys[2], nullptr) == ERROR_SUCCESS;
    }
    HKEY Entry() const { return m_keys[2]; }

private:
    HKEY m_keys[3] = {};
};

void PanelSetString(HKEY key, const wchar_t* name, const wchar_t* text)
{
    const std::wstring value = text ? text : L"";
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void PanelSetDword(HKEY key, const wchar_t* name, DWORD value)
{
    BYTE bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<BYTE>(value >> (8 * i));
    RegSetValueExW(key, name, 0, REG_DWORD, bytes, sizeof bytes);
}

// Removes the keys of `path` from the deepest up while they hold no values;
// a key that still has subkeys ends the walk.
LSTATUS PruneEmptyKeys(HKEY root, std::wstring path)
{
    // Collapse runs of separators.
    std::wstring collapsed;
    for (wchar_t c : path) {
        if (c == L'\\' && !collapsed.empty() && collapsed.back() == L'\\')
            continue;
        collapsed += c;
    }
    path = collapsed;
    bool first = true;
    while (!path.empty()) {
        HKEY key = nullptr;
        LSTATUS rc = RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key);
        if (rc != ERROR_SUCCESS)
            return rc;
        DWORD values = 0;
        rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (values)
            return first ? static_cast<LSTATUS>(ERROR_BAD_PATHNAME) : ERROR_SUCCESS;
        std::wstring leaf;
        const auto cut = path.rfind(L'\\');
        if (cut == std::wstring::npos) {
            leaf = path;
            path.clear();
        } else {
            leaf = path.substr(cut + 1);
            path.resize(cut);
        }
        if (!leaf.empty()) {
            HKEY parent = root;
            if (!path.empty() && (rc = RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &parent)) != ERROR_SUCCESS)
                return rc;
            rc = RegDeleteKeyW(parent, leaf.c_str());
            if (parent != root)
                RegCloseKey(parent);
            if (rc != ERROR_SUCCESS)
                return ERROR_SUCCESS; // the leaf still has subkeys
        }
        first = false;
    }
    return ERROR_SUCCESS;
}

int UnregisterPanelEntry(const wchar_t* container, REFGUID entry)
{
    HKEY ostrand = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, kOstrandKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &ostrand, nullptr) !=
        ERROR_SUCCESS)
        return 1;
    int result = 1;
    HKEY holder = nullptr;
    if (RegCreateKeyExW(ostrand, container, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &holder, nullptr) ==
        ERROR_SUCCESS) {
        result = RegDeleteKeyW(holder, platform::GuidToString(entry).c_str()) == ERROR_SUCCESS ? 0 : 1;
        RegCloseKey(holder);
    }
    RegCloseKey(ostrand);
    PruneEmptyKeys(HKEY_CLASSES_ROOT, std::wstring(kOstrandKey) + L"\\" + container);
    return result;
}

} // namespace

int KQRegisterPanelToolGroup(REFGUID group, const wchar_t* paneName, DWORD defaultIndex, const wchar_t* groupName)
{
    PanelKeys keys;
    if (!keys.Open(kToolGroupKey, group))
        return 1;
    PanelSetString(keys.Entry(), L"Default Pane Name", paneName);
    PanelSetDword(keys.Entry(), L"Default Index", defaultIndex);
    PanelSetString(keys.Entry(), L"Group Name", groupName);
    return 0;
}

int KQUnRegisterPanelToolGroup(REFGUID group)
{
    return UnregisterPanelEntry(kToolGroupKey, group);
}

int KQRegisterPanelTool(REFGUID tool, const wchar_t* toolName, REFGUID group, DWORD defaultIndex, REFGUID toolServer)
{
    PanelKeys keys;
    if (!keys.Open(kToolKey, tool))
        return 1;
    PanelSetString(keys.Entry(), L"Tool Name", toolName);
    PanelSetString(keys.Entry(), L"Group CLSID", platform::GuidToString(group).c_str());
    PanelSetDword(keys.Entry(), L"Default Index", defaultIndex);
    PanelSetString(keys.Entry(), L"Tool Server CLSID", platform::GuidToString(toolServer).c_str());
    return 0;
}

int KQUnRegisterPanelTool(REFGUID tool)
{
    return UnregisterPanelEntry(kToolKey, tool);
}

namespace {

// Finds `wanted` (an IUnknown identity) below `node`; `path` gets each
// property name on the way followed by ':'.
bool FindInnerPath(const tagKQPropTreeNode* node, IUnknown* wanted, CString& path)
{
    if (node->vValue.vt == VT_UNKNOWN && node->vValue.punkVal) {
        IUnknown* identity = nullptr;
        if (SUCCEEDED(node->vValue.punkVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) &&
            identity) {
            identity->Release();
            if (identity == wanted)
                return true;
        }
    }
    for (USHORT i = 0; i < node->usNbChildren; ++i) {
        const tagKQPropTreeNode* child = node->ppChildren ? node->ppChildren[i] : nullptr;
        if (!child || child->vValue.vt != VT_UNKNOWN || !child->vValue.punkVal)
            continue;
        CString below;
        if (FindInnerPath(child, wanted, below)) {
            path = CString(child->pszName ? child->pszName : L"") + CString(L":") + below;
            return true;
        }
    }
    return false;
}

} // namespace

HRESULT KQGetSelectionInnerPath(IUnknown* object, CString& path)
{
    if (!object)
        return S_FALSE;
    ULONG count = 0;
    IKqPropertyTree** selected = nullptr;
    KQGetCurrentSelectedObjects(KQSELECTION_KIND_HIERARCHY, 0, IID_IKqPropertyTree, &count,
                                reinterpret_cast<void**>(&selected));
    if (!selected)
        count = 0;
    bool found = false;
    for (ULONG i = 0; i < count; ++i) {
        if (!selected[i])
            continue;
        if (!found) {
            tagKQPropTreeNode* root = nullptr;
            if (SUCCEEDED(selected[i]->GetTreeData(&root, KQPROPTREE_PROPERTY_IDS | KQPROPTREE_VALUES |
                                                              KQPROPTREE_CHILDREN)) &&
                root) {
                found = FindInnerPath(root, object, path);
                KqReleasePropTreeNode(root);
            }
        }
        selected[i]->Release();
    }
    if (selected)
        CoTaskMemFree(selected);
    if (count > 0)
        return S_OK;
    path.Empty();
    return S_FALSE;
}

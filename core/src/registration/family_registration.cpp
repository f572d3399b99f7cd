#include "corbel/family_registration.h"

#include "registry/reg_text.h"

#include <corbel/object_identity.h>
#include <corbel/registry_keys.h>

#include <kestral/com_registration.h>

#include <platform/guid.h>
#include <platform/module.h>
#include <platform/resource.h>

#include <cstdio>
#include <string>

using corbel::RegKeyHolder;
using corbel::WriteRegDword;
using corbel::WriteRegString;

namespace {

constexpr const wchar_t* kPluginObjectFamilies = L"Ostrand\\Families";

bool Given(const GUID& id)
{
    return id != GUID_NULL;
}

bool NotThere(LSTATUS rc)
{
    return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND;
}

LSTATUS OpenOrCreate(HKEY root, const std::wstring& key, RegKeyHolder& handle)
{
    return RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                           handle.put(), nullptr);
}

HRESULT ModuleCategoryKey(HINSTANCE module, const wchar_t* category, std::wstring& key)
{
    wchar_t text[1024];
    if (HRESULT hr = KQResourceConstructRegKey(module, category, text, 1024); FAILED(hr))
        return hr;
    key = text;
    return S_OK;
}

// "Software\Vorn\<AppName>\<program folder in bar form>\Families" from the
// coexistence record of the running program's folder.
HRESULT PluginFamiliesKey(std::wstring& key)
{
    const std::wstring bar = corbel::BarForm(platform::ExecutablePath());
    RegKeyHolder record;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kKQCoexistenceKey) + L"\\" + bar).c_str(), 0, KEY_READ,
                      record.put()) != ERROR_SUCCESS)
        return E_FAIL;
    std::wstring appName;
    if (corbel::ReadRegString(record.get(), L"AppName", 260, appName) != ERROR_SUCCESS || appName.empty())
        return E_FAIL;
    key = std::wstring(kKQVendorKey) + L"\\" + appName + L"\\" + bar + L"\\Families";
    return S_OK;
}

HRESULT WriteFamily(const std::wstring& familiesKey, const GUID& family, const GUID& inspector, const GUID& host,
                    const wchar_t* name, const wchar_t* presetPath, const GUID& commandMap, const GUID& command)
{
    if (!Given(family))
        return E_INVALIDARG;
    RegKeyHolder families;
    if (LSTATUS rc = OpenOrCreate(HKEY_LOCAL_MACHINE, familiesKey, families); rc != ERROR_SUCCESS)
        return platform::HResultFromRegistry(rc);
    RegKeyHolder key;
    if (LSTATUS rc = OpenOrCreate(families.get(), platform::GuidToString(family), key); rc != ERROR_SUCCESS)
        return platform::HResultFromRegistry(rc);
    LSTATUS rc = ERROR_SUCCESS;
    auto text = [&](const wchar_t* value, const wchar_t* content) {
        if (rc == ERROR_SUCCESS && content)
            rc = WriteRegString(key.get(), value, content);
    };
    auto id = [&](const wchar_t* value, const GUID& content) {
        if (rc == ERROR_SUCCESS && Given(content))
            rc = WriteRegString(key.get(), value, platform::GuidToString(content));
    };
    text(L"Name", name);
    text(L"Default preset path", presetPath);
    id(L"Host CLSID", host);
    id(L"Inspector CLSID", inspector);
    id(L"ExecutionCommandMap", commandMap);
    id(L"ExecutionCommand", command);
    return platform::HResultFromRegistry(rc);
}

// Deletes the family's values, tidying its key at the end; the last deletion's code.
LSTATUS DeleteFamilyValues(const std::wstring& familiesKey, const GUID& family)
{
    const std::wstring key = familiesKey + L"\\" + platform::GuidToString(family);
    KQRegDeleteValueEx(key.c_str(), L"Name", FALSE);
    KQRegDeleteValueEx(key.c_str(), L"Default preset path", FALSE);
    KQRegDeleteValueEx(key.c_str(), L"Host CLSID", FALSE);
    // The execution command goes too: left behind it would keep the family's key alive.
    KQRegDeleteValueEx(key.c_str(), L"ExecutionCommandMap", FALSE);
    KQRegDeleteValueEx(key.c_str(), L"ExecutionCommand", FALSE);
    return KQRegDeleteValueEx(key.c_str(), L"Inspector CLSID", TRUE);
}

HRESULT WriteObjectFamilies(HKEY root, const std::wstring& familiesKey, const GUID& object, DWORD count,
                            const GUID* families, BOOL presetable, const wchar_t* name)
{
    RegKeyHolder top;
    if (LSTATUS rc = OpenOrCreate(root, familiesKey, top); rc != ERROR_SUCCESS)
        return platform::HResultFromRegistry(rc);
    const std::wstring objectText = platform::GuidToString(object);
    for (DWORD i = 0; i < count; ++i) {
        RegKeyHolder family;
        LSTATUS rc = OpenOrCreate(top.get(), platform::GuidToString(families[i]), family);
        RegKeyHolder entry;
        if (rc == ERROR_SUCCESS)
            rc = OpenOrCreate(family.get(), objectText, entry);
        if (rc == ERROR_SUCCESS && name) {
            rc = WriteRegString(entry.get(), L"Name", name);
            if (rc == ERROR_SUCCESS)
                rc = WriteRegDword(entry.get(), L"Presetable", static_cast<DWORD>(presetable));
            if (rc == ERROR_SUCCESS)
                rc = WriteRegDword(entry.get(), L"Preferred", i == 0 ? 1 : 0);
        }
        if (rc != ERROR_SUCCESS)
            return platform::HResultFromRegistry(rc);
    }
    return S_OK;
}

HRESULT CheckList(const GUID& object, DWORD count, const GUID* list)
{
    if (count == 0 || !Given(object))
        return E_INVALIDARG;
    if (!list)
        return E_POINTER;
    return S_OK;
}

std::wstring RectText(const RECT& r)
{
    wchar_t text[64];
    std::swprintf(text, 64, L"%d,%d,%d,%d", static_cast<int>(r.top), static_cast<int>(r.left),
                  static_cast<int>(r.bottom), static_cast<int>(r.right));
    return text;
}

HRESULT RegisterViewFromTable(WORD types, const GUID& view, HINSTANCE module, int maxInstances, UINT nameId,
                              int bigIcon, int smallIcon, const RECT* minimumSize, const RECT* maximumSize,
                              const RECT* defaultSize, UINT categoryId, BOOL acceptFocus, const GUID& commandMap,
                              BOOL isPrivate)
{
    if (!module)
        return E_POINTER;
    wchar_t name[64] = {};
    if (LoadStringW(module, nameId, name, 64) == 0)
        return E_FAIL;
    wchar_t category[64] = {};
    if (categoryId != 0xFFFFFFFF)
        LoadStringW(module, categoryId, category, 64);
    return KQRegisterViewEx(types, view, module, maxInstances, name, bigIcon, smallIcon, minimumSize, maximumSize,
                            defaultSize, category, acceptFocus, commandMap, isPrivate);
}

} // namespace

// ---- Families ----

HRESULT KQRegisterFamily(const GUID& family, const GUID& inspector, const GUID& host, const wchar_t* name,
                         const wchar_t* presetPath, HINSTANCE module, const GUID& commandMap, const GUID& command)
{
    std::wstring key;
    if (HRESULT hr = ModuleCategoryKey(module, L"Families", key); FAILED(hr))
        return hr;
    return WriteFamily(key, family, inspector, host, name, presetPath, commandMap, command);
}

HRESULT KQUnregisterFamily(const GUID& family, HINSTANCE module)
{
    if (!Given(family))
        return E_INVALIDARG;
    std::wstring key;
    const HRESULT hr = ModuleCategoryKey(module, L"Families", key);
    if (SUCCEEDED(hr))
        DeleteFamilyValues(key, family);
    return hr;
}

HRESULT KQPluginRegisterFamily(const GUID& family, const GUID& inspector, const GUID& host, const wchar_t* name,
                               const wchar_t* presetPath, const GUID& commandMap, const GUID& command)
{
    std::wstring key;
    if (HRESULT hr = PluginFamiliesKey(key); FAILED(hr))
        return hr;
    return WriteFamily(key, family, inspector, host, name, presetPath, commandMap, command);
}

HRESULT KQPluginUnregisterFamily(const GUID& family)
{
    if (!Given(family))
        return E_INVALIDARG;
    std::wstring key;
    if (HRESULT hr = PluginFamiliesKey(key); FAILED(hr))
        return hr;
    const LSTATUS rc = DeleteFamilyValues(key, family);
    return rc == ERROR_SUCCESS || NotThere(rc) ? S_OK : S_FALSE;
}

HRESULT KQRegisterObjectFamilies(const GUID& object, DWORD count, GUID* families, BOOL presetable, const wchar_t* name,
                                 HINSTANCE module)
{
    if (HRESULT hr = CheckList(object, count, families); FAILED(hr))
        return hr;
    std::wstring key;
    if (HRESULT hr = ModuleCategoryKey(module, L"Families", key); FAILED(hr))
        return hr;
    return WriteObjectFamilies(HKEY_LOCAL_MACHINE, key, object, count, families, presetable, name);
}

HRESULT KQUnregisterObjectFamilies(const GUID& object, DWORD count, GUID* families, HINSTANCE module)
{
    std::wstring key;
    const HRESULT built = ModuleCategoryKey(module, L"Families", key);
    if (count == 0)
        return built;
    if (HRESULT hr = CheckList(object, count, families); FAILED(hr))
        return hr;
    if (FAILED(built))
        return built;
    LSTATUS rc = ERROR_SUCCESS;
    for (DWORD i = 0; i < count; ++i) {
        const std::wstring entry =
            key + L"\\" + platform::GuidToString(families[i]) + L"\\" + platform::GuidToString(object);
        KQRegDeleteValueEx(entry.c_str(), L"Name", FALSE);
        KQRegDeleteValueEx(entry.c_str(), L"Presetable", FALSE);
        rc = KQRegDeleteValueEx(entry.c_str(), L"Preferred", TRUE);
    }
    return rc == ERROR_SUCCESS || NotThere(rc) ? S_OK : S_FALSE;
}

HRESULT KQPluginRegisterObjectFamilies(const GUID& object, DWORD count, GUID* families, BOOL presetable,
                                       const wchar_t* name, HINSTANCE)
{
    if (HRESULT hr = CheckList(object, count, families); FAILED(hr))
        return hr;
    return WriteObjectFamilies(HKEY_CLASSES_ROOT, kPluginObjectFamilies, object, count, families, presetable, name);
}

HRESULT KQPluginUnregisterObjectFamilies(const GUID& object, DWORD count, GUID* families, HINSTANCE)
{
    if (HRESULT hr = CheckList(object, count, families); FAILED(hr))
        return hr;
    RegKeyHolder top;
    LSTATUS rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, kPluginObjectFamilies, 0, KEY_ALL_ACCESS, top.put());
    if (NotThere(rc))
        return S_FALSE;
    if (rc != ERROR_SUCCESS)
        return platform::HResultFromRegistry(rc);
    top.reset();
    const std::wstring objectText = platform::GuidToString(object);
    for (DWORD i = 0; i < count; ++i) {
        const std::wstring entry =
            std::wstring(kPluginObjectFamilies) + L"\\" + platform::GuidToString(families[i]) + L"\\" + objectText;
        RegKeyHolder handle;
        rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, entry.c_str(), 0, KEY_ALL_ACCESS, handle.put());
        if (NotThere(rc))
            continue;
        if (rc != ERROR_SUCCESS)
            return platform::HResultFromRegistry(rc);
        for (const wchar_t* value : {L"Name", L"Presetable", L"Preferred"}) {
            rc = RegDeleteValueW(handle.get(), value);
            if (rc != ERROR_SUCCESS && !NotThere(rc))
                return platform::HResultFromRegistry(rc);
        }
        handle.reset();
        KqRegCleanKey(HKEY_CLASSES_ROOT, entry.c_str());
    }
    return S_OK;
}

HRESULT KQRegisterChildrenFamilies(const GUID& parent, DWORD count, GUID* children, HINSTANCE module)
{
    if (HRESULT hr = CheckList(parent, count, children); FAILED(hr))
        return hr;
    std::wstring key;
    if (HRESULT hr = ModuleCategoryKey(module, L"Families", key); FAILED(hr))
        return hr;
    RegKeyHolder list;
    LSTATUS rc =
        OpenOrCreate(HKEY_LOCAL_MACHINE, key + L"\\" + platform::GuidToString(parent) + L"\\Children Families", list);
    for (DWORD i = 0; rc == ERROR_SUCCESS && i < count; ++i) {
        RegKeyHolder child;
        rc = OpenOrCreate(list.get(), platform::GuidToString(children[i]), child);
    }
    return platform::HResultFromRegistry(rc);
}

HRESULT KQUnRegisterChildrenFamilies(const GUID& parent, DWORD count, GUID* children, HINSTANCE module)
{
    if (HRESULT hr = CheckList(parent, count, children); FAILED(hr))
        return hr;
    std::wstring key;
    if (HRESULT hr = ModuleCategoryKey(module, L"Families", key); FAILED(hr))
        return hr;
    const std::wstring parentKey = key + L"\\" + platform::GuidToString(parent);
    RegKeyHolder probe;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, parentKey.c_str(), 0, KEY_READ, probe.put()) != ERROR_SUCCESS)
        return S_FALSE;
    probe.reset();
    const std::wstring listKey = parentKey + L"\\Children Families";
    LSTATUS rc;
    {
        RegKeyHolder list;
        rc = OpenOrCreate(HKEY_LOCAL_MACHINE, listKey, list);
        for (DWORD i = 0; rc == ERROR_SUCCESS && i < count; ++i)
            rc = RegDeleteKeyW(list.get(), platform::GuidToString(children[i]).c_str());
    }
    if (rc == ERROR_SUCCESS)
        KqRegCleanKey(HKEY_LOCAL_MACHINE, listKey.c_str());
    return platform::HResultFromRegistry(rc);
}

HRESULT KQGetFamilyCommand(const GUID& family, GUID* commandMap, GUID* command)
{
    if (!commandMap || !command)
        return E_POINTER;
    IKQFamiliesManager* manager = nullptr;
    if (FAILED(KQGetFamiliesManager(&manager)) || !manager)
        return E_UNEXPECTED;
    const HRESULT hr = manager->GetExecutionCommand(family, commandMap, command);
    manager->Release();
    return hr;
}

// ---- Views ----

HRESULT KQRegisterViewEx(WORD types, const GUID& view, HINSTANCE module, int maxInstances, const wchar_t* name,
                         int bigIcon, int smallIcon, const RECT* minimumSize, const RECT* maximumSize,
                         const RECT* defaultSize, const wchar_t* category, BOOL acceptFocus, const GUID& commandMap,
                         BOOL isPrivate)
{
    if (!(types & 0x0E) || ((types & 0x20) && (!(types & 0x04) || maxInstances <= 1)))
        return E_INVALIDARG;
    if (!name || !Given(view))
        return E_INVALIDARG;
    std::wstring viewsKey;
    if (HRESULT hr = ModuleCategoryKey(module, L"Desktop Views", viewsKey); FAILED(hr))
        return hr;
    RegKeyHolder key;
    if (LSTATUS rc = OpenOrCreate(HKEY_LOCAL_MACHINE, viewsKey + L"\\" + platform::GuidToString(view), key);
        rc != ERROR_SUCCESS)
        return platform::HResultFromRegistry(rc);
    LSTATUS rc = WriteRegString(key.get(), L"Name", name);
    HRESULT fileResult = S_OK;
    if (rc == ERROR_SUCCESS && module) {
        wchar_t file[MAX_PATH] = {};
        fileResult = KSGetModuleFileName(module, file, MAX_PATH);
        if (SUCCEEDED(fileResult))
            rc = WriteRegString(key.get(), L"ModuleName", file);
    }
    auto rect = [&](const wchar_t* value, const RECT* r) {
        if (rc == ERROR_SUCCESS && r)
            rc = WriteRegString(key.get(), value, RectText(*r));
    };
    auto dword = [&](const wchar_t* value, DWORD content) {
        if (rc == ERROR_SUCCESS)
            rc = WriteRegDword(key.get(), value, content);
    };
    rect(L"in_prcMinimumSize", minimumSize);
    rect(L"in_prcMaximumSize", maximumSize);
    rect(L"in_prcDefaultSize", defaultSize);
    if (bigIcon > 0)
        dword(L"in_iIDRSCBigIcon", static_cast<DWORD>(bigIcon));
    if (smallIcon > 0)
        dword(L"in_iIDRSCSmallIcon", static_cast<DWORD>(smallIcon));
    dword(L"in_wViewSupportedTypes", types);
    dword(L"in_iMaxInstance", static_cast<DWORD>(maxInstances < 1 ? 1 : maxInstances));
    dword(L"in_fAcceptFocus", acceptFocus ? 1 : 0);
    if (rc == ERROR_SUCCESS)
        rc = WriteRegString(key.get(), L"in_rguidCmdMap", platform::GuidToString(commandMap));
    if (rc == ERROR_SUCCESS)
        rc = WriteRegString(key.get(), L"in_wszCategory", category ? category : L"");
    dword(L"in_fPrivate", isPrivate ? 1 : 0);
    // A view the desktop would read half-written is reported, not passed off as registered.
    if (rc != ERROR_SUCCESS)
        return platform::HResultFromRegistry(rc);
    return fileResult;
}

HRESULT KQRegisterView(WORD types, const GUID& view, HINSTANCE module, int maxInstances, UINT nameId, int bigIcon,
                       int smallIcon, const RECT* minimumSize, const RECT* maximumSize, const RECT* defaultSize,
                       UINT categoryId, BOOL acceptFocus, const GUID& commandMap)
{
    return RegisterViewFromTable(types, view, module, maxInstances, nameId, bigIcon, smallIcon, minimumSize,
                                 maximumSize, defaultSize, categoryId, acceptFocus, commandMap, FALSE);
}

HRESULT KQRegisterPrivateView(WORD types, const GUID& view, HINSTANCE module, int maxInstances, UINT nameId,
                              int bigIcon, int smallIcon, const RECT* minimumSize, const RECT* maximumSize,
                              const RECT* defaultSize, UINT categoryId, BOOL acceptFocus, const GUID& commandMap)
{
    return RegisterViewFromTable(types, view, module, maxInstances, nameId, bigIcon, smallIcon, minimumSize,
                                 maximumSize, defaultSize, categoryId, acceptFocus, commandMap, TRUE);
}

HRESULT KQUnRegisterView(const GUID& view, HINSTANCE module)
{
    std::wstring viewsKey;
    if (HRESULT hr = ModuleCategoryKey(module, L"Desktop Views", viewsKey); FAILED(hr))
        return hr;
    LSTATUS rc;
    {
        RegKeyHolder views;
        if (OpenOrCreate(HKEY_LOCAL_MACHINE, viewsKey, views) != ERROR_SUCCESS)
            return S_FALSE;
        rc = RegDeleteKeyW(views.get(), platform::GuidToString(view).c_str());
    }
    KqRegCleanKey(HKEY_LOCAL_MACHINE, viewsKey.c_str());
    if (NotThere(rc))
        return S_FALSE;
    return platform::HResultFromRegistry(rc);
}

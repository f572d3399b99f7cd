#include "corbel/class_registration.h"

#include "registry/reg_text.h"

#include <corbel/registry_keys.h>

#include <kestral/com_registration.h>

#include <platform/file.h>
#include <platform/guid.h>
#include <platform/inproc.h>
#include <platform/module.h>
#include <platform/resource.h>
#include <platform/text.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using corbel::RegKeyHolder;
using corbel::WriteRegDword;
using corbel::WriteRegString;

namespace {

constexpr const wchar_t* kInspectorsKey = L"Ostrand\\Property Inspectors\\";

HRESULT FromWin32(LSTATUS rc)
{
    return platform::HResultFromRegistry(rc);
}

bool IsNull(const GUID& id)
{
    return id == GUID_NULL;
}

// A string of the module's table, in room for 64 characters; empty when missing.
std::wstring ModuleText(HINSTANCE module, UINT id)
{
    wchar_t text[64] = {};
    LoadStringW(module, id, text, 64);
    return text;
}

std::wstring ModuleFolder(HINSTANCE module)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return {};
    std::wstring full(path, n);
    const auto slash = full.find_last_of(platform::kPathSeparator);
    return slash == std::wstring::npos ? std::wstring() : full.substr(0, slash);
}

LSTATUS CreateKey(HKEY root, const std::wstring& key, RegKeyHolder& handle)
{
    return RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ, nullptr,
                           handle.put(), nullptr);
}

bool Missing(LSTATUS rc)
{
    return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND;
}

// The class key with its server and, when given, its name; a write that fails
// removes the class key again.
HRESULT WriteServerClass(const GUID& clsid, const std::wstring& server, DWORD serverType, const wchar_t* name)
{
    const std::wstring key = L"CLSID\\" + platform::GuidToString(clsid);
    RegKeyHolder classKey;
    if (LSTATUS rc = CreateKey(HKEY_CLASSES_ROOT, key, classKey); rc != ERROR_SUCCESS)
        return FromWin32(rc);
    RegKeyHolder serverKey;
    LSTATUS rc = CreateKey(classKey.get(), L"InprocServer32", serverKey);
    if (rc == ERROR_SUCCESS)
        rc = WriteRegString(serverKey.get(), nullptr, server, serverType);
    if (rc == ERROR_SUCCESS)
        rc = WriteRegString(serverKey.get(), L"ThreadingModel", L"Both");
    if (rc == ERROR_SUCCESS && name)
        rc = WriteRegString(classKey.get(), nullptr, name);
    serverKey.reset();
    classKey.reset();
    if (rc != ERROR_SUCCESS) {
        KQRegDeleteKey(HKEY_CLASSES_ROOT, key.c_str());
        return FromWin32(rc);
    }
    return S_OK;
}

std::wstring InspectableKey(const GUID& object, const GUID& inspector)
{
    return kInspectorsKey + platform::GuidToString(inspector) + L"\\" + platform::GuidToString(object);
}

// ---- Declared type libraries ----

struct TypeLibEntry {
    std::wstring file;
    GUID libId{};
    WORD major = 0;
    WORD minor = 0;
    LCID locale = 0;
    std::wstring name;
    std::wstring helpFolder;
};

std::mutex g_typeLibsLock;
std::map<HINSTANCE, std::vector<TypeLibEntry>>& TypeLibTables()
{
    static std::map<HINSTANCE, std::vector<TypeLibEntry>> tables;
    return tables;
}

bool FindTypeLib(HINSTANCE module, const std::wstring& file, TypeLibEntry& found)
{
    std::lock_guard lock(g_typeLibsLock);
    auto it = TypeLibTables().find(module);
    if (it == TypeLibTables().end())
        return false;
    for (const auto& e : it->second) {
        if (platform::CompareNoCase(e.file, file) == 0) {
            found = e;
            return true;
        }
    }
    return false;
}

std::wstring Hex(unsigned value)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"%x", value);
    return text;
}

std::wstring TypeLibVersionKey(const TypeLibEntry& lib)
{
    return L"TypeLib\\" + platform::GuidToString(lib.libId) + L"\\" + Hex(lib.major) + L"." + Hex(lib.minor);
}

std::wstring ModuleFileName(HINSTANCE module)
{
    wchar_t name[MAX_PATH] = {};
    if (FAILED(KSGetModuleFileName(module, name, MAX_PATH)))
        return {};
    return name;
}

} // namespace

// ---- Effect classes ----

HRESULT KQRegisterCOMEffect(const GUID& clsid, HINSTANCE module, UINT nameId)
{
    if (IsNull(clsid) || !module)
        return E_INVALIDARG;
    const std::wstring name = nameId ? ModuleText(module, nameId) : std::wstring();
    return KSRegisterCOMObject(clsid, module, nameId ? name.c_str() : nullptr);
}

HRESULT KQRegisterCOMEffectIndirect(const GUID& clsid, HINSTANCE module, UINT nameId, const wchar_t* serverFile)
{
    if (IsNull(clsid) || !module || !serverFile || !*serverFile)
        return E_INVALIDARG;
    wchar_t variable[MAX_PATH] = {};
    wchar_t folder[MAX_PATH] = {};
    std::wstring server = serverFile;
    DWORD type = REG_SZ;
    const HRESULT placed = KSGetExpandanbleValueAndPath(module, variable, folder, MAX_PATH);
    if (placed == S_OK) {
        server = L"%" + std::wstring(variable) + L"%/" + serverFile;
        type = REG_EXPAND_SZ;
    } else if (FAILED(placed)) {
        corbel::CopyBounded(ModuleFolder(module), folder, MAX_PATH);
    }
    const std::wstring name = nameId ? ModuleText(module, nameId) : std::wstring();
    if (HRESULT hr = WriteServerClass(clsid, server, type, nameId ? name.c_str() : nullptr); FAILED(hr))
        return hr;
    KSAddToComServerLocations(clsid, folder);
    return S_OK;
}

HRESULT KQPluginRegisterCOMEffect(const GUID& clsid, HINSTANCE module, UINT nameId)
{
    if (IsNull(clsid) || !module)
        return E_INVALIDARG;
    wchar_t file[MAX_PATH] = {};
    if (HRESULT hr = KSGetModuleFileName(module, file, MAX_PATH); FAILED(hr))
        return hr;
    const std::wstring name = nameId ? ModuleText(module, nameId) : std::wstring();
    return WriteServerClass(clsid, file, REG_EXPAND_SZ, nameId ? name.c_str() : nullptr);
}

HRESULT KQUnregisterCOMEffect(const GUID& clsid)
{
    return KSUnregisterCOMObject(clsid);
}

HRESULT KQPluginUnregisterCOMEffect(const GUID& clsid)
{
    return KSUnregisterCOMObject(clsid);
}

// ---- Inspectors ----

HRESULT KQRegisterInspectableObject(const GUID& objectClsid, const GUID& inspectorClsid, HINSTANCE module, UINT nameId,
                                    BOOL presetable)
{
    if (IsNull(objectClsid) || IsNull(inspectorClsid))
        return E_INVALIDARG;
    const std::wstring key = InspectableKey(objectClsid, inspectorClsid);
    RegKeyHolder handle;
    LSTATUS rc = CreateKey(HKEY_CLASSES_ROOT, key, handle);
    if (rc != ERROR_SUCCESS)
        return FromWin32(rc);
    if (module || nameId)
        rc = WriteRegString(handle.get(), nullptr, ModuleText(module, nameId));
    if (rc == ERROR_SUCCESS)
        rc = WriteRegDword(handle.get(), L"Presetable", static_cast<DWORD>(presetable));
    handle.reset();
    if (rc != ERROR_SUCCESS) {
        KQRegDeleteKey(HKEY_CLASSES_ROOT, key.c_str());
        return FromWin32(rc);
    }
    return S_OK;
}

HRESULT KQUnregisterInspectableObject(const GUID& objectClsid, const GUID& inspectorClsid)
{
    if (IsNull(objectClsid) || IsNull(inspectorClsid))
        return E_INVALIDARG;
    const std::wstring key = InspectableKey(objectClsid, inspectorClsid);
    {
        RegKeyHolder handle;
        LSTATUS rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_WRITE | KEY_READ, handle.put());
        if (Missing(rc))
            return S_OK;
        if (rc != ERROR_SUCCESS)
            return FromWin32(rc);
        RegDeleteValueW(handle.get(), nullptr);
        RegDeleteValueW(handle.get(), L"Presetable");
    }
    return KqRegCleanKey(HKEY_CLASSES_ROOT, key.c_str()) == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT KQRegisterTBEffect(const GUID& effectClsid, const GUID& inspectorClsid, const GUID& familyClsid,
                           HINSTANCE module, UINT nameId, BOOL presetable)
{
    if (IsNull(effectClsid) || IsNull(inspectorClsid) || IsNull(familyClsid) || !module)
        return E_INVALIDARG;
    if (HRESULT hr = KQRegisterCOMEffect(effectClsid, module, nameId); FAILED(hr))
        return hr;
    if (HRESULT hr = KQRegisterInspectableObject(effectClsid, inspectorClsid, module, nameId, presetable); FAILED(hr)) {
        KSUnregisterCOMObject(effectClsid);
        return hr;
    }
    RegKeyHolder handle;
    LSTATUS rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, InspectableKey(effectClsid, inspectorClsid).c_str(), 0, KEY_WRITE,
                               handle.put());
    if (rc == ERROR_SUCCESS)
        rc = WriteRegString(handle.get(), L"Family CLSID", platform::GuidToString(familyClsid));
    return FromWin32(rc);
}

HRESULT KQUnregisterTBEffect(const GUID& effectClsid, const GUID& inspectorClsid, const GUID& familyClsid)
{
    if (IsNull(effectClsid) || IsNull(inspectorClsid) || IsNull(familyClsid))
        return E_INVALIDARG;
    KSUnregisterCOMObject(effectClsid);
    {
        RegKeyHolder handle;
        LSTATUS rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, InspectableKey(effectClsid, inspectorClsid).c_str(), 0, KEY_WRITE,
                                   handle.put());
        if (rc == ERROR_SUCCESS)
            RegDeleteValueW(handle.get(), L"Family CLSID");
        else if (!Missing(rc))
            return FromWin32(rc);
    }
    return KQUnregisterInspectableObject(effectClsid, inspectorClsid);
}

// ---- Controls ----

HRESULT KQRegisterControlClass(const GUID& clsid, HINSTANCE module, const wchar_t* progId, UINT typeNameId,
                               UINT bitmapId, int flags, DWORD miscStatus, const GUID& typeLib, WORD major, WORD minor)
{
    if (IsNull(clsid) || !progId || !*progId)
        return E_INVALIDARG;
    const std::wstring clsidText = platform::GuidToString(clsid);
    const std::wstring typeLibText = platform::GuidToString(typeLib);
    wchar_t file[MAX_PATH] = {};
    if (HRESULT hr = KSGetModuleFileName(module, file, MAX_PATH); FAILED(hr))
        return hr;
    std::wstring typeName = ModuleText(module, typeNameId);
    if (typeName.empty())
        typeName = clsidText;

    const std::wstring classPath = L"CLSID\\" + clsidText;
    RegKeyHolder classKey;
    RegKeyHolder progKey;
    if (LSTATUS rc = CreateKey(HKEY_CLASSES_ROOT, classPath, classKey); rc != ERROR_SUCCESS)
        return FromWin32(rc);
    if (LSTATUS rc = CreateKey(HKEY_CLASSES_ROOT, progId, progKey); rc != ERROR_SUCCESS) {
        classKey.reset();
        KQRegDeleteKey(HKEY_CLASSES_ROOT, classPath.c_str());
        return FromWin32(rc);
    }
    // Each entry is a subkey holding its text as its default value; an empty
    // subkey name is the key's own default value.
    auto entry = [](HKEY parent, const wchar_t* sub, const std::wstring& text) {
        if (!*sub)
            return WriteRegString(parent, nullptr, text);
        RegKeyHolder child;
        LSTATUS rc = CreateKey(parent, sub, child);
        return rc == ERROR_SUCCESS ? WriteRegString(child.get(), nullptr, text) : rc;
    };
    const std::pair<const wchar_t*, std::wstring> progEntries[] = {{L"", typeName}, {L"CLSID", clsidText}};
    const std::pair<const wchar_t*, std::wstring> classEntries[] = {
        {L"", typeName},
        {L"ProgID", progId},
        {L"InprocServer32", file},
        {L"ToolboxBitmap32", std::wstring(file) + L", " + std::to_wstring(bitmapId)},
        {L"MiscStatus", L"0"},
        {L"MiscStatus\\1", std::to_wstring(miscStatus)},
        {L"Control", L""},
        {L"TypeLib", typeLibText},
        {L"Version", std::to_wstring(major) + L"." + std::to_wstring(minor)},
    };
    bool ok = true;
    for (const auto& [sub, text] : progEntries)
        ok = ok && entry(progKey.get(), sub, text) == ERROR_SUCCESS;
    for (const auto& [sub, text] : classEntries)
        ok = ok && entry(classKey.get(), sub, text) == ERROR_SUCCESS;
    if (ok && (flags & KQ_CONTROL_INSERTABLE)) {
        ok = RegSetValueExW(progKey.get(), L"Insertable", 0, REG_SZ, nullptr, 0) == ERROR_SUCCESS &&
             RegSetValueExW(classKey.get(), L"Insertable", 0, REG_SZ, nullptr, 0) == ERROR_SUCCESS;
    }
    if (ok && (flags & KQ_CONTROL_APARTMENT)) {
        RegKeyHolder server;
        ok = CreateKey(classKey.get(), L"InprocServer32", server) == ERROR_SUCCESS &&
             WriteRegString(server.get(), L"ThreadingModel", L"Apartment") == ERROR_SUCCESS;
    }
    classKey.reset();
    progKey.reset();
    if (!ok) {
        KQRegDeleteKey(HKEY_CLASSES_ROOT, classPath.c_str());
        KQRegDeleteKey(HKEY_CLASSES_ROOT, progId);
        return E_FAIL;
    }
    wchar_t variable[MAX_PATH] = {};
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(KSGetExpandanbleValueAndPath(module, variable, folder, MAX_PATH)))
        corbel::CopyBounded(ModuleFolder(module), folder, MAX_PATH);
    KSAddToComServerLocations(clsid, folder);
    return S_OK;
}

HRESULT KQUnregisterControlClass(const GUID& clsid, const wchar_t* progId)
{
    if (IsNull(clsid))
        return E_INVALIDARG;
    wchar_t server[4096] = {};
    if (KSGetServerPathFromCLSID(clsid, server, 4096) == S_OK) {
        // A bare file name is found where the loader would find it.
        std::wstring path = server;
        if (path.find_first_of(L"/\\") == std::wstring::npos)
            path = platform::InprocServerPath(clsid);
        const auto slash = path.find_last_of(platform::kPathSeparator);
        const std::wstring location = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
        if (location.empty())
            return S_FALSE;
        if (FAILED(KSRemoveFromComServerLocations(clsid, location.c_str())))
            return E_FAIL;
        if (KSEnumComServerLocation(clsid) > 0)
            return S_FALSE;
    }
    LSTATUS rc = KQRegDeleteKey(HKEY_CLASSES_ROOT, (L"CLSID\\" + platform::GuidToString(clsid)).c_str());
    if (rc != ERROR_SUCCESS && !Missing(rc))
        return FromWin32(rc);
    if (progId && *progId) {
        rc = KQRegDeleteKey(HKEY_CLASSES_ROOT, progId);
        if (rc != ERROR_SUCCESS && !Missing(rc))
            return FromWin32(rc);
    }
    return S_OK;
}

// ---- Type libraries ----

void KQDeclareTypeLibs(HINSTANCE module, const KQTYPELIBDESC* entries, std::size_t count)
{
    std::vector<TypeLibEntry> table;
    for (std::size_t i = 0; entries && i < count; ++i) {
        const KQTYPELIBDESC& d = entries[i];
        if (!d.file)
            continue;
        table.push_back(
            {d.file, d.libId, d.major, d.minor, d.locale, d.name ? d.name : L"", d.helpFolder ? d.helpFolder : L""});
    }
    std::lock_guard lock(g_typeLibsLock);
    TypeLibTables()[module] = std::move(table);
}

void KQForgetTypeLibs(HINSTANCE module)
{
    std::lock_guard lock(g_typeLibsLock);
    TypeLibTables().erase(module);
}

HRESULT KQRegisterTypeLib(const wchar_t* file, HINSTANCE module)
{
    if (!file)
        return E_POINTER;
    TypeLibEntry lib;
    if (!FindTypeLib(module, file, lib) || IsNull(lib.libId))
        return TYPE_E_CANTLOADLIBRARY;
    const std::wstring folder = ModuleFolder(module);
    if (folder.empty())
        return E_FAIL;
    const std::wstring versionKey = TypeLibVersionKey(lib);
    RegKeyHolder version;
    LSTATUS rc = CreateKey(HKEY_CLASSES_ROOT, versionKey, version);
    if (rc == ERROR_SUCCESS)
        rc = WriteRegString(version.get(), nullptr, lib.name);
    auto entry = [&](const std::wstring& sub, const std::wstring& text) {
        RegKeyHolder child;
        LSTATUS r = CreateKey(version.get(), sub, child);
        return r == ERROR_SUCCESS ? WriteRegString(child.get(), nullptr, text) : r;
    };
    if (rc == ERROR_SUCCESS)
        rc = entry(L"FLAGS", L"0");
    if (rc == ERROR_SUCCESS)
        rc = entry(L"HELPDIR", lib.helpFolder);
    if (rc == ERROR_SUCCESS)
        rc = entry(Hex(lib.locale) + L"\\win32", folder + L"/" + lib.file);
    version.reset();
    if (rc != ERROR_SUCCESS) {
        KQRegDeleteKey(HKEY_CLASSES_ROOT, versionKey.c_str());
        KqRegCleanKey(HKEY_CLASSES_ROOT, (L"TypeLib\\" + platform::GuidToString(lib.libId)).c_str());
        return FromWin32(rc);
    }
    KSAddToComServerLocations(lib.libId, folder.c_str());
    return S_OK;
}

HRESULT KQRegisterTypeLibSimple(HINSTANCE module)
{
    const std::wstring file = ModuleFileName(module);
    return file.empty() ? E_FAIL : KQRegisterTypeLib(file.c_str(), module);
}

HRESULT KQUnregisterTypeLib(const wchar_t* file, HINSTANCE module)
{
    if (!file)
        return E_POINTER;
    // A ".tlb" file lies in the module's folder; any other name is the module
    // itself, which carries its library.
    const std::wstring name(file);
    const bool separate = name.size() >= 4 && platform::CompareNoCase(name.substr(name.size() - 4), L".tlb") == 0;
    TypeLibEntry lib;
    if (!FindTypeLib(module, separate ? name : ModuleFileName(module), lib) || IsNull(lib.libId))
        return E_FAIL;
    const std::wstring folder = ModuleFolder(module);
    if (folder.empty() || FAILED(KSRemoveFromComServerLocations(lib.libId, folder.c_str())))
        return E_FAIL;
    if (KSEnumComServerLocation(lib.libId) > 0)
        return S_FALSE;
    const LSTATUS rc = KQRegDeleteKey(HKEY_CLASSES_ROOT, TypeLibVersionKey(lib).c_str());
    if (rc != ERROR_SUCCESS && !Missing(rc))
        return FromWin32(rc);
    KqRegCleanKey(HKEY_CLASSES_ROOT, (L"TypeLib\\" + platform::GuidToString(lib.libId)).c_str());
    return S_OK;
}

HRESULT KQUnregisterTypeLibSimple(HINSTANCE module)
{
    const std::wstring file = ModuleFileName(module);
    return file.empty() ? E_FAIL : KQUnregisterTypeLib(file.c_str(), module);
}

// ---- Script deparsers and help files ----

HRESULT KQRegisterScriptDeparser(const GUID& clsid, wchar_t* name, HINSTANCE module)
{
    if (IsNull(clsid) || !name || !*name)
        return E_INVALIDARG;
    if (HRESULT hr = KSRegisterCOMObject(clsid, module, name); FAILED(hr))
        return hr;
    wchar_t base[1024];
    if (HRESULT hr = KQResourceConstructRegKey(module, L"Script Deparser", base, 1024); FAILED(hr))
        return hr;
    const std::wstring key = std::wstring(base) + L"\\" + name;
    RegKeyHolder handle;
    LSTATUS rc = CreateKey(HKEY_LOCAL_MACHINE, key, handle);
    if (rc != ERROR_SUCCESS)
        return FromWin32(rc);
    rc = WriteRegString(handle.get(), L"CLSID", platform::GuidToString(clsid));
    handle.reset();
    if (rc != ERROR_SUCCESS) {
        KQRegDeleteKey(HKEY_LOCAL_MACHINE, key.c_str());
        return FromWin32(rc);
    }
    return S_OK;
}

HRESULT KQUnRegisterScriptDeparser(const GUID& clsid, wchar_t* name, HINSTANCE module)
{
    if (IsNull(clsid) || !name || !*name || !module)
        return E_INVALIDARG;
    KSUnregisterCOMObject(clsid);
    wchar_t base[1024];
    const HRESULT hr = KQResourceConstructRegKey(module, L"Script Deparser", base, 1024);
    if (SUCCEEDED(hr))
        KQRegDeleteKeyWithString(base, name);
    return hr;
}

HRESULT KQRegisterToolsetHelpFile(const wchar_t* toolset, const wchar_t* fileName, HINSTANCE module)
{
    if (!toolset || !fileName)
        return E_POINTER;
    if (!*toolset)
        return E_INVALIDARG;
    wchar_t base[1024];
    if (HRESULT hr = KQResourceConstructRegKey(module, L"Help", base, 1024); FAILED(hr))
        return hr;
    RegKeyHolder handle;
    LSTATUS rc = CreateKey(HKEY_LOCAL_MACHINE, std::wstring(base) + L"\\" + toolset, handle);
    if (rc == ERROR_SUCCESS)
        rc = WriteRegString(handle.get(), L"File name", fileName);
    return FromWin32(rc);
}

HRESULT KQUnregisterToolsetHelpFile(const wchar_t* toolset, HINSTANCE module)
{
    if (!toolset)
        return E_POINTER;
    if (!*toolset)
        return E_INVALIDARG;
    wchar_t base[1024];
    if (HRESULT hr = KQResourceConstructRegKey(module, L"Help", base, 1024); FAILED(hr))
        return hr;
    const std::wstring key = std::wstring(base) + L"\\" + toolset;
    return KQRegDeleteValueEx(key.c_str(), L"File name", TRUE) == ERROR_SUCCESS ? S_OK : S_FALSE;
}

#include "corbel/scripting_languages.h"

#include "registry/reg_text.h"

#include <platform/active_script.h>
#include <platform/guid.h>
#include <platform/inproc.h>
#include <platform/text.h>

#include <algorithm>
#include <new>

using corbel::RegKeyHolder;

CKQScriptingLangInfo::ScriptingLangMap CKQScriptingLangInfo::s_mapScriptingLangInfo;
bool CKQScriptingLangInfo::s_enginesCached = false;
bool CKQScriptingLangInfo::s_extensionsCached = false;

namespace {

// Whether the class can be created in process as a script engine that parses.
bool ProbeEngine(const GUID& clsid)
{
    IClassFactory* factory = nullptr;
    if (FAILED(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory))))
        return false;
    IActiveScript* engine = nullptr;
    HRESULT hr = factory->CreateInstance(nullptr, IID_IActiveScript, reinterpret_cast<void**>(&engine));
    factory->Release();
    if (FAILED(hr) || !engine)
        return false;
    IActiveScriptParse32* parser = nullptr;
    hr = engine->QueryInterface(IID_IActiveScriptParse32, reinterpret_cast<void**>(&parser));
    engine->Close();
    if (parser)
        parser->Release();
    engine->Release();
    return SUCCEEDED(hr);
}

// Whether the class's key lists the script-parsing category among its categories.
bool ImplementsScriptParsing(HKEY classes, const std::wstring& classKey)
{
    RegKeyHolder category;
    const std::wstring path =
        classKey + L"\\Implemented Categories\\" + platform::GuidToString(CATID_ActiveScriptParse);
    return RegOpenKeyExW(classes, path.c_str(), 0, KEY_READ, category.put()) == ERROR_SUCCESS;
}

// A key's default text value; false when it is missing or not REG_SZ.
bool DefaultText(HKEY root, const std::wstring& key, std::wstring& text)
{
    RegKeyHolder handle;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, handle.put()) != ERROR_SUCCESS)
        return false;
    DWORD type = REG_NONE;
    if (RegQueryValueExW(handle.get(), nullptr, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS || type != REG_SZ)
        return false;
    return corbel::ReadRegString(handle.get(), nullptr, 1024, text) == ERROR_SUCCESS;
}

} // namespace

HRESULT CKQScriptingLangInfo::SetName(const wchar_t* name)
{
    if (!name)
        return S_OK;
    try {
        m_name = name;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_hasName = true;
    return S_OK;
}

HRESULT CKQScriptingLangInfo::SetFileExt(const wchar_t* ext)
{
    if (!ext)
        return S_OK;
    try {
        m_extensions.emplace_back(ext);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CKQScriptingLangInfo::InitCache()
{
    if (s_enginesCached)
        return S_FALSE;
    HRESULT hr = S_OK;
    {
        RegKeyHolder classes;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ, classes.put()) != ERROR_SUCCESS)
            hr = E_UNEXPECTED;
        for (DWORD i = 0; SUCCEEDED(hr); ++i) {
            wchar_t name[256];
            DWORD size = 256;
            if (RegEnumKeyExW(classes.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            GUID clsid{};
            if (!platform::GuidFromString(std::wstring_view(name, size), clsid) ||
                !ImplementsScriptParsing(classes.get(), name) || !ProbeEngine(clsid))
                continue;
            if (s_mapScriptingLangInfo.count(clsid)) {
                hr = E_UNEXPECTED;
                break;
            }
            auto& language = s_mapScriptingLangInfo[clsid];
            language = std::make_unique<CKQScriptingLangInfo>();
            std::wstring title;
            if (!DefaultText(classes.get(), name, title)) {
                hr = E_UNEXPECTED;
                break;
            }
            hr = language->SetName(title.c_str());
        }
    }
    if (SUCCEEDED(hr))
        hr = InitFileExt();
    if (FAILED(hr)) {
        s_mapScriptingLangInfo.clear();
        return hr;
    }
    s_enginesCached = true;
    return hr;
}

HRESULT CKQScriptingLangInfo::InitFileExt()
{
    if (s_extensionsCached)
        return S_FALSE;
    DWORD subKeys = 0;
    DWORD longest = 0;
    if (RegQueryInfoKeyW(HKEY_CLASSES_ROOT, nullptr, nullptr, nullptr, &subKeys, &longest, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    std::vector<wchar_t> name;
    try {
        name.resize(static_cast<std::size_t>(longest) + 1);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (DWORD i = 0; i < subKeys; ++i) {
        DWORD size = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(HKEY_CLASSES_ROOT, i, name.data(), &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            return E_FAIL;
        // The keys come in order: extensions, which begin with ".", form one run.
        if (name[0] > L'.')
            break;
        if (name[0] < L'.')
            continue;
        const std::wstring extension(name.data(), size);
        std::wstring fileType;
        std::wstring progId;
        GUID engine{};
        if (!DefaultText(HKEY_CLASSES_ROOT, extension, fileType) || fileType.empty() ||
            !DefaultText(HKEY_CLASSES_ROOT, fileType + L"\\ScriptEngine", progId) ||
            FAILED(CLSIDFromProgID(progId.c_str(), &engine)))
            continue;
        auto found = s_mapScriptingLangInfo.find(engine);
        if (found != s_mapScriptingLangInfo.end())
            if (HRESULT hr = found->second->SetFileExt(platform::ToLower(extension).c_str()); FAILED(hr))
                return hr;
    }
    // The platform's own engines claim their extensions even without an association.
    const std::pair<const wchar_t*, const wchar_t*> defaults[] = {{L"VBScript", L".vbs"}, {L"JScript", L".js"}};
    for (const auto& [progId, extension] : defaults) {
        GUID engine{};
        if (FAILED(CLSIDFromProgID(progId, &engine)))
            continue;
        auto found = s_mapScriptingLangInfo.find(engine);
        if (found == s_mapScriptingLangInfo.end())
            continue;
        auto& list = found->second->GetFileExtVector();
        if (std::find(list.begin(), list.end(), extension) == list.end())
            if (HRESULT hr = found->second->SetFileExt(extension); FAILED(hr))
                return hr;
    }
    s_extensionsCached = true;
    return S_OK;
}

HRESULT KQGetScriptingLanguageFromExtension(const wchar_t* extension, GUID* language)
{
    if (!extension || !language)
        return E_POINTER;
    *language = GUID_NULL;
    if (HRESULT hr = CKQScriptingLangInfo::InitCache(); FAILED(hr))
        return hr;
    const std::wstring wanted = platform::ToLower(extension);
    for (const auto& [clsid, info] : CKQScriptingLangInfo::s_mapScriptingLangInfo) {
        for (const auto& candidate : info->GetFileExtVector()) {
            if (candidate == wanted) {
                *language = clsid;
                return S_OK;
            }
        }
    }
    return S_FALSE;
}

#include "script_registration.h"

#include "simple_parser.h"

#include <corbel/generic_objects.h>
#include <dovrik/script_deparser.h>
#include <dovrik/scripting.h>
#include <kestral/com_registration.h>

#include <platform/guid.h>
#include <platform/registry.h>

#include <string>

namespace dovrik {

namespace {

struct ScriptClass {
    const GUID* clsid;
    const wchar_t* description;
    const wchar_t* progId;            // null: no ProgID
    const wchar_t* independentProgId; // the version-independent one
    const wchar_t* threading;
    bool programmable;
    const GUID* typeLib; // null: none
};

const ScriptClass kScriptClasses[] = {
    {&CLSID_SimpleParser, L"SimpleParser Class", L"SimpleParser.SimpleParser.1", L"SimpleParser.SimpleParser",
     L"Apartment", false, nullptr},
    {&CLSID_KQScriptHandler, L"ScriptHandler Class", nullptr, nullptr, L"Both", false, nullptr},
    {&CLSID_QBVTCollection, L"KQ Dictionary Class", L"KQ.Dictionary.1", L"KQ.Dictionary", L"Both", true,
     &LIBID_KQDictionary},
    {&CLSID_QBVBScriptDeparser, L"QBVBScriptDeparser Class", L"KQ.QBVBScriptDeparser.1", L"KQ.QBVBScriptDeparser",
     L"Apartment", false, nullptr},
};

HRESULT SetDefault(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    HKEY handle = nullptr;
    LSTATUS rc =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    if (rc == ERROR_SUCCESS) {
        rc = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(handle);
    }
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
}

HRESULT RegisterScriptClass(const ScriptClass& entry, HINSTANCE module)
{
    HRESULT hr = KSRegisterCOMObject(*entry.clsid, module, entry.description);
    if (FAILED(hr))
        return hr;
    const std::wstring id = platform::GuidToString(*entry.clsid);
    const std::wstring classKey = L"CLSID\\" + id;
    auto step = [&hr](HRESULT next) {
        if (SUCCEEDED(hr))
            hr = next;
    };
    hr = S_OK;
    step(SetDefault(classKey + L"\\InprocServer32", L"ThreadingModel", entry.threading));
    if (entry.progId) {
        step(SetDefault(classKey + L"\\ProgID", nullptr, entry.progId));
        step(SetDefault(classKey + L"\\VersionIndependentProgID", nullptr, entry.independentProgId));
        for (const wchar_t* progId : {entry.progId, entry.independentProgId}) {
            step(SetDefault(progId, nullptr, entry.description));
            step(SetDefault(std::wstring(progId) + L"\\CLSID", nullptr, id));
        }
        step(SetDefault(std::wstring(entry.independentProgId) + L"\\CurVer", nullptr, entry.progId));
    }
    if (entry.programmable)
        step(SetDefault(classKey + L"\\Programmable", nullptr, L""));
    if (entry.typeLib)
        step(SetDefault(classKey + L"\\TypeLib", nullptr, platform::GuidToString(*entry.typeLib)));
    return hr;
}

} // namespace

HRESULT RegisterScriptManager(HINSTANCE module)
{
    HRESULT hr = KSRegisterCOMObject(CLSID_KQScriptManager, module, L"Script Manager");
    if (SUCCEEDED(hr))
        hr = KQRegisterGenericObj(CLSID_KQScriptManager, L"Script Manager", TRUE, module);
    return hr;
}

HRESULT RegisterScriptClasses(HINSTANCE module)
{
    HRESULT result = S_OK;
    for (const ScriptClass& entry : kScriptClasses) {
        HRESULT hr = RegisterScriptClass(entry, module);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

HRESULT UnregisterScripting(HINSTANCE module)
{
    HRESULT result = S_OK;
    auto step = [&result](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    };
    step(KSUnregisterCOMObject(CLSID_KQScriptManager));
    step(KQUnRegisterGenericObj(CLSID_KQScriptManager, module));
    for (const ScriptClass& entry : kScriptClasses) {
        const HRESULT hr = KSUnregisterCOMObject(*entry.clsid);
        step(hr);
        // Another installation that still lists the class keeps its names too.
        if (hr == S_OK && entry.progId)
            for (const wchar_t* progId : {entry.progId, entry.independentProgId})
                RegDeleteTreeW(HKEY_CLASSES_ROOT, progId);
    }
    return result;
}

} // namespace dovrik

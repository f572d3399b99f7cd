// Objects of the test's own that the module under test makes by class
// identifier: the framework's test server module serves every class that the
// scratch registry names it for, through the creator installed here.
#pragma once

#include <platform/guid.h>
#include <platform/module.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/registry_values.h>

#include <initializer_list>
#include <string>

namespace harlen_test {

using ObjectCreator = HRESULT (*)(REFCLSID, REFIID, void**);

// Installs `creator` (null uninstalls) and names the server for `classes` in
// the current registry; false when the server cannot be loaded.
inline bool ServeTestClasses(ObjectCreator creator, std::initializer_list<GUID> classes = {})
{
    const std::wstring server = platform::FromUtf8(TOVALINE_BIN_DIR "/libpendra_test_effects.so");
    HMODULE module = LoadLibraryW(server.c_str());
    if (!module)
        return false;
    platform::ProcAs<void (*)(ObjectCreator)>(module, "pendra_test_set_effect_creator")(creator);
    for (const GUID& clsid : classes) {
        wchar_t text[40];
        StringFromGUID2(clsid, text, 40);
        tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + text + L"\\InprocServer32",
                                         nullptr, server);
    }
    return true;
}

} // namespace harlen_test

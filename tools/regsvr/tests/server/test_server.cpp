// A module that registers one class, for the registration program's tests.
#include <kestral/com_registration.h>
#include <kestral/family_version.h>

#include <platform/com.h>
#include <platform/module.h>

KQ_FAMILY_VERSION_BLOCK(L"registration test server")

namespace {
// {7A0C4E11-2B6F-4C1D-8E55-3F2A9B7C0D01}
DEFINE_GUID(CLSID_RegsvrTestClass, 0x7A0C4E11, 0x2B6F, 0x4C1D, 0x8E, 0x55, 0x3F, 0x2A, 0x9B, 0x7C, 0x0D, 0x01);
} // namespace

STDAPI DllRegisterServer()
{
    // The function's own address leads to the library that holds it, not to the program that
    // loaded it. The handle is released only after the registration has used it.
    HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&DllRegisterServer));
    HRESULT hr = KSRegisterCOMObject(CLSID_RegsvrTestClass, self, L"Registration test class");
    FreeLibrary(self);
    return hr;
}

STDAPI DllUnregisterServer()
{
    return KSUnregisterCOMObject(CLSID_RegsvrTestClass);
}

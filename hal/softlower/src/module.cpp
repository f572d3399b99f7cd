// The software lower HAL's entry points: class factory, unload test and
// registration as a lower video HAL with its codec properties.
#include "video_control.h"

#include <corbel/class_factory.h>
#include <corbel/hal.h>
#include <platform/module.h>
#include <platform/registry.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

namespace druvel {
namespace {

// The one control of the process, made on the first request.
class CLHALControlFactory final : public CKqClassFactory<IKQLHwVideoControl, 0, 0, E_INVALIDARG> {
public:
    using CKqClassFactory::CKqClassFactory;

    // Hands out the shared control from GetInstance instead of constructing an object for each
    // request.
    HRESULT CreateObject(IKQLHwVideoControl** out) override
    {
        *out = CLHALVideoControl::GetInstance();
        return S_OK;
    }
};

// Looks the module up by the address of this very function, so the handle is that of the binary
// holding this code and not that of the host process.
HMODULE ThisModule()
{
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&ThisModule));
}

// A run of codec ids, both ends included, that share one property value; a single id has first
// equal to last.
struct CodecRange {
    DWORD first;
    DWORD last;
    DWORD value;
};

// Bits as the codec manager reads them: 1 encoding, 2 decoding, 4 a further capability.
constexpr CodecRange kCodecProperties[] = {
    {2000, 2000, 3}, {2001, 2002, 2}, {2003, 2004, 3}, {2005, 2006, 0}, {2007, 2011, 3}, {2012, 2013, 0},
    {2021, 2022, 3}, {2023, 2024, 0}, {2500, 2528, 3}, {2530, 2558, 3}, {2560, 2588, 3}, {140, 140, 6},
    {142, 143, 6},   {141, 141, 6},   {144, 144, 6},   {147, 147, 6},   {2400, 2403, 6}, {160, 162, 6},
    {1233, 1233, 7}, {1235, 1235, 7}, {1234, 1234, 7}, {1236, 1243, 7}, {1244, 1244, 6}, {1250, 1253, 7},
    {82, 82, 7},     {75, 75, 7},     {77, 77, 7},     {76, 76, 7},     {97, 98, 3},     {103, 104, 3},
    {52, 52, 3},     {32, 33, 3},     {48, 48, 3},     {50, 51, 3},     {72, 72, 3},     {110, 113, 3},
    {78, 80, 3},     {47, 47, 3},     {74, 74, 3},     {44, 44, 3},     {55, 55, 3},     {70, 70, 3},
    {56, 59, 3},     {73, 73, 3},     {3000, 3049, 3}, {3400, 3419, 2},
};

} // namespace

// The codec property values in their registration order.
std::vector<std::pair<DWORD, DWORD>> CodecProperties()
{
    // Expands the ranges in table order, which is not numeric order: {2001, 2002, 2} gives (2001,
    // 2) and (2002, 2), and 2588 is followed by 140. Ids with value 0 are listed too, so they are
    // registered explicitly.
    std::vector<std::pair<DWORD, DWORD>> values;
    for (const CodecRange& r : kCodecProperties)
        for (DWORD id = r.first; id <= r.last; ++id)
            values.emplace_back(id, r.value);
    return values;
}

} // namespace druvel

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // One class is served here; the out pointer is already null when another class id is turned
    // away.
    if (clsid != druvel::CLSID_SoftwareLowerHAL)
        return CLASS_E_CLASSNOTAVAILABLE;
    return KqHandOutClassFactory<druvel::CLHALControlFactory>(iid, out, druvel::ModuleLockCount());
}

STDAPI DllCanUnloadNow()
{
    // The module may go only when its count is zero; S_FALSE asks COM to keep it loaded.
    return druvel::ModuleCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    // The HAL's own key has to exist first, as the values below are written under it. Only its
    // absence makes registration fail; the writes that follow do not affect the result.
    HKEY hal = KQRegisterLowerVideoHAL(L"SW", &druvel::CLSID_SoftwareLowerHAL, druvel::ThisModule(), 1);
    if (!hal)
        return SELFREG_E_CLASS;
    const DWORD zero = 0;
    RegSetValueExW(hal, L"SampleHasAlpha", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof zero);
    HKEY codecs = nullptr;
    // Creating the key opens it when it already exists, so registering again overwrites the values
    // in place.
    if (RegCreateKeyExW(hal, L"CodecProperties", 0, nullptr, 0, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr,
                        &codecs, nullptr) == ERROR_SUCCESS) {
        for (const auto& [id, value] : druvel::CodecProperties()) {
            // The value's name is the id in decimal, so id 2001 is stored as "2001" with DWORD
            // data 2.
            const std::wstring name = std::to_wstring(id);
            RegSetValueExW(codecs, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
        }
        RegCloseKey(codecs);
    }
    RegCloseKey(hal);
    return S_OK;
}

STDAPI DllUnregisterServer()
{
    // The HAL's key goes only when empty: its codec values go first.
    HKEY hal = nullptr;
    // A HAL key that cannot be opened just skips this step, and the unregistration below still
    // runs and gives the result.
    if (SUCCEEDED(KQOpenHALRegKey(0, L"Hardware\\Lower Video\\SW", KEY_ALL_ACCESS, &hal)) && hal) {
        RegDeleteTreeW(hal, L"CodecProperties");
        RegCloseKey(hal);
    }
    return KQUnregisterLowerVideoHAL(L"SW", &druvel::CLSID_SoftwareLowerHAL, druvel::ThisModule());
}

// The viewer module's server: its exports, its registry entries and the
// OpenGL surface defaults among the user preferences. The factories of the
// viewer's classes join DllGetClassObject as those classes come.
#include <glaver/grabber_page.h>
#include <glaver/viewer_pages.h>
#include <glaver/server.h>

#include <glaver/video_display.h>
#include <glaver/video_graph_viewer.h>
#include <glaver/viewer_controller.h>
#include <glaver/viewer_handler.h>

#include <corbel/class_factory.h>

#include <corbel/cpm_helper.h>
#include <corbel/family_registration.h>
#include <corbel/generic_objects.h>
#include <corbel/preference_defaults.h>
#include <corbel/registry_keys.h>
#include <kestral/com_registration.h>
#include <kestral/family_version.h>

#include <platform/module.h>
#include <platform/registry.h>
#include <platform/resource.h>
#include <platform/sync.h>
#include <platform/variant.h>

#include <iterator>
#include <string>

// Answers COM's requests for the viewer's class factories and writes or removes the module's
// registry entries. One lock count runs through it: factories created in DllGetClassObject receive
// its address, VWModuleLockCount hands it out, and DllCanUnloadNow reads it. Registration and
// removal push their results through FirstFailure, so a run goes to its end and reports the
// earliest error. The remaining functions raise or remove two surface defaults and read settings
// for one kind of graphics card.
KQ_FAMILY_VERSION_BLOCK(L"Viewer module")

namespace {

// Shared by address with the factories and with callers of VWModuleLockCount, so it has to change
// by interlocked operations: DllCanUnloadNow reads it without taking a lock.
LONG g_moduleLock = 0;

constexpr UINT IDS_VIEWER_CATEGORY = 0;
constexpr UINT IDS_VIEWER = 3;
constexpr UINT IDS_ONION_SKIN_PAGE = 16;
constexpr UINT IDS_VIEWER_PAGE_1 = 2077;
constexpr UINT IDS_VIEWER_PAGE_2 = 2078;
constexpr UINT IDS_IMAGE_GRABBER_PAGE = 2082;

// The named constants and the plain numbers share one id space, so a new entry needs an id that
// neither uses.
const platform::StringResource kStrings[] = {
    {IDS_VIEWER, L"Viewer"},
    {IDS_ONION_SKIN_PAGE, L"Onion Skinning"},
    {IDS_VIEWER_PAGE_1, L"Viewer Property Page 1"},
    {IDS_VIEWER_PAGE_2, L"Viewer Property Page 2"},
    {IDS_IMAGE_GRABBER_PAGE, L"Image Grabber"},
    {2079, L"Display"},
    {2080, L"Guides"},
    {41049, L"Couldn't load the specified image."},
    {41050, L"Error while writing the image."},
};

// The string table is the module's from load to unload.
struct StringTableLifetime {
    // Runs while the module's statics are constructed. That is early enough because kStrings
    // stands above it in the same file and GlaverInstance finds its handle on the first call
    // instead of relying on another static.
    StringTableLifetime() { platform::RegisterStringTable(GlaverInstance(), kStrings, std::size(kStrings)); }
    ~StringTableLifetime() { platform::UnregisterStringTable(GlaverInstance()); }
} g_strings;

// Gives an empty string when the load fails, since LoadStringW then returns 0. A text longer than
// 255 characters is cut, because the buffer also holds the terminator.
std::wstring Text(UINT id)
{
    wchar_t buffer[256] = {};
    const int length = LoadStringW(GlaverInstance(), id, buffer, 256);
    return std::wstring(buffer, length > 0 ? static_cast<size_t>(length) : 0);
}

// Keeps the first failure of a run of registry steps; every step still runs.
class FirstFailure {
public:
    // A failure is stored only while the result is still a success: S_OK, E_FAIL, E_ACCESSDENIED
    // in that order leave E_FAIL. Success codes such as S_FALSE are dropped, so Result is S_OK
    // when nothing failed.
    void operator<<(HRESULT hr)
    {
        if (FAILED(hr) && SUCCEEDED(m_result))
            m_result = hr;
    }
    HRESULT Result() const { return m_result; }

private:
    HRESULT m_result = S_OK;
};

// Registration and removal both pass this array with a literal count of 2; a family added here
// needs both calls changed.
GUID g_viewerFamilies[] = {KQFAMILY_ViewerProperties, KQFAMILY_ViewerPropertiesOther};

const wchar_t* const kMonitorPreferences[] = {L"Viewer-Monitor Behavior", L"Monitor Update Delay",
                                              L"HD Monitor Update Delay"};
const wchar_t kStencilSetting[] = L"OGL Surface Setting Stencil";
const wchar_t kAccumSetting[] = L"OGL Surface Setting Accum Buffer";

// Registers `bits` as the preference's default unless a higher one is stored.
void RaiseDefault(const std::wstring& preferencesKey, const wchar_t* name, BYTE bits)
{
    HKEY key = nullptr;
    bool write = true;
    // A key that cannot be opened leaves write true, so a first registration goes through. With 8
    // stored, a call for 8 or less returns without writing, while a call for 16 replaces it.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (preferencesKey + L"\\" + name).c_str(), 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        BYTE stored = 0;
        DWORD size = 1;
        write =
            RegQueryValueExW(key, L"Default Value", nullptr, nullptr, &stored, &size) == ERROR_SUCCESS && stored < bits;
        RegCloseKey(key);
    }
    if (!write)
        return;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UI1;
    value.bVal = bits;
    KQRegisterPreferenceDefaultValue(name, &value, 0, GlaverInstance(), 0);
    VariantClear(&value);
}

// True only for exactly S_OK with a nonzero value, so a failed read counts as off.
bool AmbientFlag(const wchar_t* name)
{
    long value = 0;
    CKQCPMHelper helper;
    return helper.GetAmbientValue(name, value) == S_OK && value != 0;
}

} // namespace

HINSTANCE GlaverInstance()
{
    // The lookup runs once, on the first call, and C++ makes the initialization of a local static
    // thread-safe. The function's own address lies in this module, which identifies it whichever
    // module the call comes from.
    static HINSTANCE instance = [] {
        HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&GlaverInstance));
        // The handle names the module; the reference that finding it took is not kept.
        if (self)
            FreeLibrary(self);
        return static_cast<HINSTANCE>(self);
    }();
    return instance;
}

LONG* VWModuleLockCount()
{
    return &g_moduleLock;
}

STDAPI DllCanUnloadNow()
{
    // Adding 0 reads the count atomically and leaves it unchanged.
    return InterlockedExchangeAdd(&g_moduleLock, 0) != 0 ? S_FALSE : S_OK;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The video display's factory is one static object.
    if (clsid == CLSID_VWVideoDisplay)
        return CVWVideoDisplayFactory::Instance()->QueryInterface(riid, out);
    IClassFactory* factory = nullptr;
    if (clsid == CLSID_KQViewerController)
        factory = new CKqClassFactory<CKQViewerController, 1, 1>(&g_moduleLock);
    else if (clsid == CLSID_KQViewerHandler)
        factory = new CKqClassFactory<CKQViewerHandler, 0, 1>(&g_moduleLock);
    else if (clsid == CLSID_KQVideoGraphViewer)
        factory = new CKqClassFactory<CKQVideoGraphViewer, 0, 1>(&g_moduleLock);
    else if (clsid == CLSID_KqVwrImgGrabberPPG)
        factory = new CKqClassFactory<CKqVwrImgGrabberPPG, 0, 0>(&g_moduleLock);
    else if (clsid == CLSID_KqViewerPPG1)
        factory = new CKqClassFactory<CKqViewerPPG1, 0, 0>(&g_moduleLock);
    else if (clsid == CLSID_KqViewerPPG2)
        factory = new CKqClassFactory<CKqViewerPPG2, 0, 0>(&g_moduleLock);
    else if (clsid == CLSID_KqVwrOnionSkinPPG)
        factory = new CKqClassFactory<CKqVwrOnionSkinPPG, 0, 0>(&g_moduleLock);
    if (!factory)
        return CLASS_E_CLASSNOTAVAILABLE;
    // QueryInterface takes the caller's reference and the Release after it drops the one from
    // creation. When the interface is refused, that Release is the last and frees the new factory.
    const HRESULT hr = factory->QueryInterface(riid, out);
    factory->Release();
    return hr;
}

// A failing step does not undo the earlier ones or stop the later ones, so a failed call can leave
// part of the entries written.
STDAPI DllRegisterServer()
{
    const HINSTANCE module = GlaverInstance();
    FirstFailure result;
    result << KSRegisterCOMObject(CLSID_VWVideoDisplay, module, L"KQ GPU Display");
    result << KSRegisterCOMObject(CLSID_KQViewer, module, L"KQ Viewer");
    result << KQRegisterPrivateView(2, CLSID_KQViewer, module, 1, IDS_VIEWER, -1, -1, nullptr, nullptr, nullptr,
                                    IDS_VIEWER_CATEGORY, TRUE, GUID_NULL);
    result << KSRegisterCOMObject(CLSID_KQVideoGraphViewer, module, L"KQ Video Graph Viewer");
    result << KSRegisterCOMObject(CLSID_KQViewerController, module, L"Viewer Ctrl");
    result << KSRegisterCOMObject(CLSID_KQViewerHandler, module, L"Viewer handler");
    result << KQRegisterGenericObjEx(CLSID_KQViewerController, L"Viewer", TRUE, GUID_NULL, module);
    // The temporary string lives until the end of the statement, so its pointer stays valid during
    // the call.
    result << KSRegisterCOMObject(CLSID_KqViewerPPG1, module, Text(IDS_VIEWER_PAGE_1).c_str());
    result << KSRegisterCOMObject(CLSID_KqViewerPPG2, module, Text(IDS_VIEWER_PAGE_2).c_str());
    result << KSRegisterCOMObject(CLSID_KqVwrImgGrabberPPG, module, Text(IDS_IMAGE_GRABBER_PAGE).c_str());
    result << KSRegisterCOMObject(CLSID_KqVwrOnionSkinPPG, module, Text(IDS_ONION_SKIN_PAGE).c_str());
    result << KQRegisterFamily(KQFAMILY_ViewerProperties, CLSID_ViewerPropertiesInspector, GUID_NULL,
                               L"ViewerProperties", L"Views/Viewer", module, GUID_NULL, GUID_NULL);
    result << KQRegisterObjectFamilies(KQOBJECT_ViewerProperties, 2, g_viewerFamilies, TRUE, L"Viewer Properties",
                                       module);
    // The viewer control's own factory names its class by the ProgID, over the name above.
    result << KSRegisterCOMObject(CLSID_KQViewer, module, L"KQ.Viewer");
    return result.Result();
}

STDAPI DllUnregisterServer()
{
    const HINSTANCE module = GlaverInstance();
    FirstFailure result;
    result << KQUnRegisterGenericObjEx(CLSID_KQViewerController, module);
    // A class registered in DllRegisterServer has to appear in this list or in the one for the
    // property pages below, or its entry stays behind.
    for (const GUID* clsid : {&CLSID_KQViewerController, &CLSID_KQViewerHandler, &CLSID_KQVideoGraphViewer,
                              &CLSID_KQViewer, &CLSID_VWVideoDisplay})
        result << KSUnregisterCOMObject(*clsid);
    // The monitor's defaults are registered only once it has run: a missing one is no failure.
    for (const wchar_t* name : kMonitorPreferences)
        if (HRESULT hr = KQUnRegisterPreferenceDefaultValue(name, module);
            hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
            result << hr;
    for (const GUID* clsid :
         {&CLSID_KqViewerPPG1, &CLSID_KqViewerPPG2, &CLSID_KqVwrImgGrabberPPG, &CLSID_KqVwrOnionSkinPPG})
        result << KSUnregisterCOMObject(*clsid);
    result << KQUnregisterFamily(KQFAMILY_ViewerProperties, module);
    result << KQUnregisterObjectFamilies(KQOBJECT_ViewerProperties, 2, g_viewerFamilies, module);
    return result.Result();
}

// The two settings are raised independently, so one call can lift one and leave the other. A lower
// value takes effect only after vwUnregisterOGLSurfaceSettings has removed the stored one.
extern "C" void vwSetDefaultOGLSurfaceSettings(BYTE accumBits, BYTE stencilBits)
{
    wchar_t key[260] = {};
    if (FAILED(KQResourceConstructRegKey(GlaverInstance(), L"User Preferences", key, 260)))
        key[0] = 0;
    RaiseDefault(key, kStencilSetting, stencilBits);
    RaiseDefault(key, kAccumSetting, accumBits);
}

// Results are ignored, so a default that was not registered causes the caller no error.
extern "C" void vwUnregisterOGLSurfaceSettings()
{
    KQUnRegisterPreferenceDefaultValue(kAccumSetting, GlaverInstance());
    KQUnRegisterPreferenceDefaultValue(kStencilSetting, GlaverInstance());
}

// The card kind is tested first, so for other kinds the ambient setting is not even read.
bool vwGetATIPBuffersDisabled(int cardKind)
{
    return cardKind == VW_GRAPHICS_CARD_ATI && AmbientFlag(L"ATI PBuffers Disabled");
}

// The disabling flag wins: with both flags set the answer is false, and the reallocation setting
// is not read.
bool vwGetATIReallocatePBuffers(int cardKind)
{
    if (cardKind != VW_GRAPHICS_CARD_ATI || vwGetATIPBuffersDisabled(VW_GRAPHICS_CARD_ATI))
        return false;
    return AmbientFlag(L"ATI Reallocate PBuffers");
}

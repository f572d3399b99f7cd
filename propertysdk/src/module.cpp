#include <nornik/module.h>

#include <pendra/module.h>

#include <platform/module.h>
#include <platform/window_messages.h>

#include <string>

namespace {

HINSTANCE g_hNornikInstance = nullptr;

// The names the frames' controls send or post by number; every module of the
// process gets the same numbers for them.
void RegisterMessageNames()
{
    for (wchar_t c = L'1'; c <= L'9'; ++c)
        RegisterWindowMessageW((std::wstring(L"KQANIM_") + c).c_str());
    for (wchar_t c = L'A'; c <= L'N'; ++c)
        RegisterWindowMessageW((std::wstring(L"KQANIM_") + c).c_str());
    for (const wchar_t* name : {L"KQCTLNOTIFY", L"KQCTLNOTIFYCOMP", L"KQCTLSCRUB", L"KQCTLTOOLTIP"})
        RegisterWindowMessageW(name);
}

CBasesdkApp& App()
{
    static CBasesdkApp app;
    return app;
}

[[maybe_unused]] CBasesdkApp& g_nornikLoaded = App();

} // namespace

CBasesdkApp::CBasesdkApp()
{
    RegisterMessageNames();
    InitInstance();
}

CBasesdkApp::~CBasesdkApp()
{
    ExitInstance();
}

BOOL CBasesdkApp::InitInstance()
{
    // The framework module's resources and classes become reachable from here.
    PendraInitModule();
    HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&NornikGetInstance));
    // The handle names the module; the reference that finding it took is not kept.
    if (self)
        FreeLibrary(self);
    g_hNornikInstance = self;
    return TRUE;
}

int CBasesdkApp::ExitInstance()
{
    g_hNornikInstance = nullptr;
    return 0;
}

HINSTANCE NornikGetInstance()
{
    return g_hNornikInstance;
}

const wchar_t* NornikString(UINT id)
{
    switch (id) {
    case 3: return L"No visual.";
    case 4: return L"Too many objects.";
    case 5: return L"No help.";
    case 6: return L"Help";
    default: return L"";
    }
}

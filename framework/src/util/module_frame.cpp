// The frame of the framework module: what it records and registers when it is
// loaded, for the whole life of the loaded module.
#include <pendra/module.h>

#include <platform/env.h>
#include <platform/module.h>
#include <platform/resource.h>
#include <platform/sync.h>
#include <platform/window_messages.h>

#include <atomic>
#include <cstdlib>
#include <iterator>

namespace {

// The module's own texts.
const platform::StringResource kStrings[] = {
    {5, L"Preset Name"},
    {14015, L" "},
};

// The module's own handle; the extra load is given back at once so that the
// module can still unload.
HINSTANCE ownHandle()
{
    HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&PendraGetInstance));
    if (self)
        FreeLibrary(self);
    return self;
}

struct ModuleFrame {
    ModuleFrame()
        : instance(ownHandle()), ctlNotify(RegisterWindowMessageW(L"KQCTLNOTIFY")),
          ctlNotifyComp(RegisterWindowMessageW(L"KQCTLNOTIFYCOMP")), ctlScrub(RegisterWindowMessageW(L"KQCTLSCRUB")),
          ctlTooltip(RegisterWindowMessageW(L"KQCTLTOOLTIP"))
    {
        const char* profiling = std::getenv("PENDRA_ENABLE_PROFILING");
        profilingEnabled = profiling && *profiling && *profiling != '0';
        platform::RegisterStringTable(instance, kStrings, std::size(kStrings));
    }
    ~ModuleFrame() = default;
    ModuleFrame(const ModuleFrame&) = delete;
    ModuleFrame& operator=(const ModuleFrame&) = delete;

    HINSTANCE instance;
    UINT ctlNotify;
    UINT ctlNotifyComp;
    UINT ctlScrub;
    UINT ctlTooltip;
    bool profilingEnabled = false;
    std::atomic<LONG> users{0};
    std::atomic<LONG> objects{0};
};

ModuleFrame& frame()
{
    static ModuleFrame instance;
    return instance;
}

// Made when the module is loaded, as the module's other static objects are.
[[maybe_unused]] ModuleFrame& g_loaded = frame();

} // namespace

HINSTANCE PendraGetInstance()
{
    return frame().instance;
}

LONG PendraInitModule()
{
    return ++frame().users;
}

UINT PendraCtlNotifyMessage()
{
    return frame().ctlNotify;
}

UINT PendraCtlNotifyCompMessage()
{
    return frame().ctlNotifyComp;
}

UINT PendraCtlScrubMessage()
{
    return frame().ctlScrub;
}

UINT PendraCtlTooltipMessage()
{
    return frame().ctlTooltip;
}

BOOL PendraProfilingEnabled()
{
    return frame().profilingEnabled ? TRUE : FALSE;
}

void AfxOleLockApp()
{
    ++frame().objects;
}

void AfxOleUnlockApp()
{
    // An unlock without its lock must not make the count negative.
    LONG now = frame().objects.load();
    while (now > 0 && !frame().objects.compare_exchange_weak(now, now - 1)) {
    }
}

BOOL AfxOleCanExitApp()
{
    return frame().objects.load() == 0 ? TRUE : FALSE;
}

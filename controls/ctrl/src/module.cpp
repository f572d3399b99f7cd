// The module globals: messages and formats are numbered when the library
// loads; the string table is registered under the library's module.
#include "ctrl/module.h"

#include <platform/module.h>
#include <platform/resource.h>
#include <platform/window_messages.h>

#include <iterator>

namespace {

constexpr LPCWSTR kAnimNames[KQANIM_MESSAGE_COUNT] = {
    L"KQANIM_1", L"KQANIM_2", L"KQANIM_3", L"KQANIM_4", L"KQANIM_5", L"KQANIM_6", L"KQANIM_7", L"KQANIM_8",
    L"KQANIM_9", L"KQANIM_A", L"KQANIM_B", L"KQANIM_C", L"KQANIM_D", L"KQANIM_E", L"KQANIM_F", L"KQANIM_G",
    L"KQANIM_H", L"KQANIM_I", L"KQANIM_J", L"KQANIM_K", L"KQANIM_L", L"KQANIM_M", L"KQANIM_N"};

// The library's texts, looked up by number.
constexpr platform::StringResource kStrings[] = {
    {14001, L"Fir&st Key"},
    {14002, L"Las&t Key"},
    {14003, L"Previous Key"},
    {14004, L"Next Key"},
    {14006, L"Rem&ove Animation"},
    {14008, L"&Remove Key"},
    {14009, L"&Animation Editor..."},
    {14010, L"Property page change"},
    {14011, L"Change on %s page of %s"},
    {14012, L"&Autokey"},
    {14013, L"Change on %s page"},
    {14016, L"&Constant"},
    {14017, L"&Linear"},
    {14018, L"&B\u00E9zier"},
    {14019, L"Help"},
    {14020, L"Set Key (Set Key to All: Ctrl + click)/Remove Key "},
    {14021, L"&Copy Key"},
    {14022, L"C&ut Key"},
    {14024, L"Vorn\u00AE KQ"},
    {14025, L"Deleting this animation will also delete all locked keys.\nDo you want to continue?"},
    {14037, L"&Paste Key"},
    {14039, L"Icon"},
    {14040, L"Text"},
    {14041, L"Button Mode"},
    {14042, L"Button Size"},
    {14043, L"Thin"},
    {14044, L"Normal"},
    {14045, L"Large"},
    {14074, L"Button Theme"},
    {14075, L" (Default)"},
    {14079, L"Remove Expression"},
};

// Clipboard formats are held as 16-bit numbers; the shared table stays below 0x10000.
WORD Format(LPCWSTR name)
{
    return static_cast<WORD>(RegisterClipboardFormatW(name));
}

KqCtrlGlobals Register()
{
    KqCtrlGlobals globals{};
    globals.msgCtlNotify = RegisterWindowMessageW(L"KQCTLNOTIFY");
    globals.msgCtlNotifyComp = RegisterWindowMessageW(L"KQCTLNOTIFYCOMP");
    globals.msgCtlScrub = RegisterWindowMessageW(L"KQCTLSCRUB");
    globals.msgCtlToolTip = RegisterWindowMessageW(L"KQCTLTOOLTIP");
    for (int i = 0; i < KQANIM_MESSAGE_COUNT; ++i)
        globals.msgAnim[static_cast<std::size_t>(i)] = RegisterWindowMessageW(kAnimNames[i]);
    globals.msgComplexCommand = RegisterWindowMessageW(L"WM_KQCOMPLEXCOMMAND");
    globals.msgChildResized = RegisterWindowMessageW(L"WM_KQCHILDRESIZED");
    globals.msgToolbarCommandExecuted = RegisterWindowMessageW(L"KQ_SZ_WM_KQTOOLBAR_COMMAND_EXECUTED");
    globals.msgToolbarControlMouseEnter = RegisterWindowMessageW(L"KQ_SZ_WM_KQTOOLBAR_CONTROL_MOUSEENTER");
    globals.msgToolbarControlMouseLeave = RegisterWindowMessageW(L"KQ_SZ_WM_KQTOOLBAR_CONTROL_MOUSELEAVE");
    globals.cfToolbarButton = Format(L"KQToolbarButtonClipboardFormat");
    globals.cfComplexCommand = Format(L"KQComplexCommandClipboardFormat");
    globals.cfScriptCommand = Format(L"KQScriptCommandClipboardFormat");
    globals.cfPerformedDropEffect = Format(L"Performed DropEffect");
    globals.cfKqIUnknown = Format(L"KQ_IUNKNOWN");
    return globals;
}

// Registers the globals and the string table at load and drops the table at unload.
struct ModuleLifetime {
    KqCtrlGlobals globals = Register();
    ModuleLifetime() { platform::RegisterStringTable(KqCtrlGetModuleInstance(), kStrings, std::size(kStrings)); }
    ~ModuleLifetime() { platform::UnregisterStringTable(KqCtrlGetModuleInstance()); }
};

ModuleLifetime& Lifetime()
{
    static ModuleLifetime lifetime;
    return lifetime;
}

// Forces the registration at load, before any export is used.
[[maybe_unused]] const ModuleLifetime& g_loaded = Lifetime();

} // namespace

const KqCtrlGlobals& KqCtrlGetGlobals()
{
    return Lifetime().globals;
}

LPCWSTR KqCtrlAnimMessageName(int index)
{
    return index >= 0 && index < KQANIM_MESSAGE_COUNT ? kAnimNames[index] : nullptr;
}

HINSTANCE KqCtrlGetModuleInstance()
{
    static HINSTANCE instance = [] {
        HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&KqCtrlGetModuleInstance));
        // The handle names the module; the reference that finding it took is not kept.
        if (self)
            FreeLibrary(self);
        return static_cast<HINSTANCE>(self);
    }();
    return instance;
}

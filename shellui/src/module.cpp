/*
 * Registers the window messages and clipboard formats that the module uses by name, and publishes
 * the module handle, while the library is being loaded. One function-local static object does this
 * in its constructor; its destructor unregisters the strings and clears the handle. The free
 * functions at the end read its stored numbers, so a call from another static initialiser builds
 * the object first if need be.
 */
#include <tamsk/module.h>

#include "string_ids.h"

#include <pendra/module.h>

#include <platform/module.h>
#include <platform/window_messages.h>

#include <array>
#include <string>

HINSTANCE g_hTamskInstance = nullptr;

namespace {

constexpr int kAnimMessages = 23;

// Index 0 gives L'1' and 8 gives L'9'; 9 gives L'A' and 22 gives L'N', the last one with
// kAnimMessages at 23.
std::wstring AnimMessageName(int index)
{
    // "KQANIM_1" to "KQANIM_9", then "KQANIM_A" to "KQANIM_N".
    const wchar_t suffix = index < 9 ? static_cast<wchar_t>(L'1' + index) : static_cast<wchar_t>(L'A' + index - 9);
    return std::wstring(L"KQANIM_") + suffix;
}

// The module object: made when the library is loaded, gone when it is unloaded.
class CTamskApp {
public:
    CTamskApp()
        : m_ctlNotify(RegisterWindowMessageW(L"KQCTLNOTIFY")),
          m_lutDialogExit(RegisterWindowMessageW(L"RGB LUT Dialog Exit Message")),
          m_unknownFormat(static_cast<WORD>(RegisterClipboardFormatW(L"KQ_IUNKNOWN"))),
          m_shellIdListFormat(static_cast<WORD>(RegisterClipboardFormatW(L"KQ Shell IDList Array")))
    {
        // These three numbers are not stored: registering the same string again in the session
        // yields the same number.
        RegisterWindowMessageW(L"KQCTLNOTIFYCOMP");
        RegisterWindowMessageW(L"KQCTLSCRUB");
        RegisterWindowMessageW(L"KQCTLTOOLTIP");
        for (int i = 0; i < kAnimMessages; ++i)
            m_anim[static_cast<std::size_t>(i)] = RegisterWindowMessageW(AnimMessageName(i).c_str());
        InitInstance();
    }
    ~CTamskApp() { ExitInstance(); }
    CTamskApp(const CTamskApp&) = delete;
    CTamskApp& operator=(const CTamskApp&) = delete;

    void InitInstance()
    {
        // The framework module's resources and classes become reachable from here.
        PendraInitModule();
        HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&TamskCtlNotifyMessage));
        // The handle names the module; the reference that finding it took is not kept.
        if (self)
            FreeLibrary(self);
        g_hTamskInstance = self;
        tamsk_detail::RegisterTamskStrings();
    }
    void ExitInstance()
    {
        // Reverse order of InitInstance: the strings go while the handle is still set.
        tamsk_detail::UnregisterTamskStrings();
        g_hTamskInstance = nullptr;
    }

    UINT m_ctlNotify;
    UINT m_lutDialogExit;
    WORD m_unknownFormat;
    WORD m_shellIdListFormat;
    std::array<UINT, kAnimMessages> m_anim{};
};

CTamskApp& App()
{
    static CTamskApp app;
    return app;
}

// Binding this reference at load time forces the construction, which would otherwise wait for the
// first accessor call.
[[maybe_unused]] CTamskApp& g_tamskLoaded = App();

} // namespace

UINT TamskCtlNotifyMessage()
{
    return App().m_ctlNotify;
}

UINT TamskAnimMessage(int index)
{
    if (index < 0 || index >= kAnimMessages)
        return 0;
    return App().m_anim[static_cast<std::size_t>(index)];
}

UINT TamskRGBLUTDialogExitMessage()
{
    return App().m_lutDialogExit;
}

WORD TamskUnknownClipboardFormat()
{
    return App().m_unknownFormat;
}

WORD TamskShellIDListClipboardFormat()
{
    return App().m_shellIdListFormat;
}

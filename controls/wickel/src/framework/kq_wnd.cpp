// The dialog window subclass and the empty control window.
#include "wickel/kq_wnd.h"

#include "wickel/module.h"

#include <QEvent>
#include <QWidget>

#include <cwctype>

namespace {

// The system dialog class given as its atom rather than its name.
const LPCWSTR kDialogAtom = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(0x8002));

bool IsIconStatic(HWND window)
{
    std::wstring name = KQCtlGetClassName(window);
    for (auto& c : name)
        c = static_cast<wchar_t>(std::towlower(c));
    return name == L"static" && (KQCtlGetWindowStyle(window) & 0xF) == 3;
}

} // namespace

int CKqWnd::OnCreate(const KQCTLCREATESTRUCT& create)
{
    m_bNoPaint = 0;
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    // Inside a message box the box's own dialog keeps its system painting out.
    if (KQCtlIsMessageBoxRunning() && create.lpszClass == kDialogAtom)
        m_bNoPaint = 1;
    return 0;
}

bool CKqWnd::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint: return m_bNoPaint != 0;
    case QEvent::FocusOut: return false; // no focus bookkeeping of its own
    case QEvent::MouseButtonPress:
        if (QWidget* widget = GetWidget(); widget && !widget->hasFocus())
            widget->setFocus();
        return false;
    case QEvent::Show: OnShowWindow(TRUE); return false;
    default: return CKqBase::OnWidgetEvent(event);
    }
}

void CKqWnd::OnShowWindow(BOOL show)
{
    HWND window = GetCtlWindow();
    if (!show || !window || KQCtlGetProp(window, L"KQCtlAutoCenter"))
        return;
    KQCTLCENTERINFO centre{};
    centre.cbSize = sizeof centre;
    KQCtlGetCenterInfo(&centre);
    const DWORD flags = centre.flags;
    if (!(flags & 0xF))
        return;
    if ((flags & 0x3) && !(KQCtlGetWindowStyle(window) & KQ_WS_POPUP))
        return;
    if (flags & 0x2) {
        HWND icon = KQCtlGetDlgItem(window, 10);
        if (!icon || !IsIconStatic(icon))
            return;
    }
    KQCtlCenterWindow(nullptr, window, flags);
}

void KQCtlRegisterFrameworkClasses()
{
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKqWnd", []() -> CKqBase* { return new CKqWnd; });
        KQCtlRegisterControlClass(L"CKqEmptyWnd", []() -> CKqBase* { return new CKqEmptyWnd; });
        return true;
    }();
    (void)registered;
}

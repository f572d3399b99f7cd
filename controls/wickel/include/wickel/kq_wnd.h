// The plainest controls: CKqWnd, which the module attaches to dialogs and to
// windows forced into subclassing (module brush, centring when shown, no
// painting of its own inside message boxes), and CKqEmptyWnd, a placeholder
// control of the window class "KqEmptyWnd" that adds nothing to the base.
#pragma once

#include <wickel/control_base.h>

class CKqWnd : public CKqBase {
public:
    CKqWnd() = default;

    BOOL IsPaintSuppressed() const { return m_bNoPaint; }
    // After the window was shown: centres it by the module's centre information.
    void OnShowWindow(BOOL show);

protected:
    bool OnWidgetEvent(QEvent* event) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;

private:
    DWORD m_dwReserved = 0;
    BYTE m_bNoPaint = 0;
};

class CKqEmptyWnd : public CKqBase {
public:
    CKqEmptyWnd() = default;
};

// Registers the two classes' creators (the module does it on first use).
void KQCtlRegisterFrameworkClasses();

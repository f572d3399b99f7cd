#include <tamsk/modal_dialog_frame.h>

#include <QWidget>

CModalDialogFrame::CModalDialogFrame(IKqPropertyFrame* frame, UINT x, UINT y, ULONG flags, QWidget* parent)
    : CKqDialog(parent), m_flags(flags), m_x(x), m_y(y), m_pFrame(frame)
{
    if (m_pFrame)
        m_pFrame->AddRef();
    setWindowTitle(QStringLiteral("Dialog"));
    setSizeGripEnabled(true);
}

CModalDialogFrame::~CModalDialogFrame()
{
    if (m_pFrame) {
        // The frame's window goes with the dialog; the frame object stays its owner's.
        HWND window = nullptr;
        if (SUCCEEDED(m_pFrame->GetHWnd(&window)) && window) {
            auto* widget = static_cast<QWidget*>(window);
            if (widget->parentWidget() == this) {
                widget->hide();
                widget->setParent(nullptr);
            }
        }
        m_pFrame->Release();
        m_pFrame = nullptr;
    }
}

int CModalDialogFrame::OnCreate()
{
    if (!m_pFrame)
        return -1;
    if (FAILED(m_pFrame->Activate(static_cast<HWND>(this), 0, 0, m_flags, FALSE)))
        return -1;
    SIZE size{0, 0};
    if (FAILED(m_pFrame->GetSize(&size)))
        return -1;
    // The frame's size is the client area; the window frame is the platform's own.
    resize(static_cast<int>(size.cx), static_cast<int>(size.cy));
    return 0;
}

int CModalDialogFrame::DoModal()
{
    if (OnCreate() == -1)
        return -1;
    return exec();
}

// The dialog that runs a property frame modally: an empty, resizable window
// that activates the frame inside itself and takes the frame's size as its
// client area. The shell UI module's frame and the SDK's frames use the same
// class, defined once in the shell UI module that the SDK links.
#pragma once

#include <ctrl/dialog.h>

#include <corbel/property_frame.h>

class CModalDialogFrame : public CKqDialog {
public:
    // Holds one reference to `frame` until it is destroyed.
    CModalDialogFrame(IKqPropertyFrame* frame, UINT x, UINT y, ULONG flags, QWidget* parent);
    ~CModalDialogFrame() override;
    CModalDialogFrame(const CModalDialogFrame&) = delete;
    CModalDialogFrame& operator=(const CModalDialogFrame&) = delete;

    // -1 when the frame cannot be activated inside the dialog or sized (no
    // window is shown); otherwise the dialog's result once the user closes it.
    int DoModal();

protected:
    // Activates the frame inside the dialog and sizes the dialog to it; -1 on failure.
    virtual int OnCreate();

private:
    ULONG m_flags;
    UINT m_x;
    UINT m_y;
    IKqPropertyFrame* m_pFrame;
};

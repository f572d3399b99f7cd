// The project's viewer as the import dialogs' preview: the viewer component
// made over a placeholder of the dialog and shown the "Out" port of the
// dialog's preview operator on a named clock. Where the component cannot be
// made (its class is not registered, or it cannot make its view) the dialog
// keeps its own preview.
#pragma once

#include <corbel/kq_view.h>
#include <platform/com.h>

class QWidget;

namespace harlen {

class CViewerPreview {
public:
    CViewerPreview() = default;
    ~CViewerPreview() { Close(); }
    CViewerPreview(const CViewerPreview&) = delete;
    CViewerPreview& operator=(const CViewerPreview&) = delete;

    // Makes the component's view inside `placeholder`; false when it cannot be made.
    bool Create(QWidget* placeholder);
    // Shows the node's "Out" port, following the clock `syncPortName`.
    HRESULT Connect(IUnknown* node, const wchar_t* syncPortName);
    // Shows the connected port again: the viewer pulls anew.
    HRESULT Refresh();
    // Stops the view and lets the component go; nothing without one.
    void Close();
    bool IsCreated() const { return static_cast<bool>(m_view); }
    IKQView* View() const { return m_view.get(); }

private:
    platform::ComPtr<IKQView> m_view;
    platform::ComPtr<IUnknown> m_port; // the port shown
    ULONG m_context = 0;
    bool m_pushed = false;
};

} // namespace harlen

// The dialogs in which property pages create their controls, as Qt widgets:
// a control's signals reach the page as the registered "KQCTL..." messages,
// with the control's dialog item id as wparam.
#pragma once

#include <corbel/page_controls.h>
#include <corbel/property_page.h>

#include <functional>

// Makes the control widget of a control-map row on a page's dialog; null
// when it makes none. The control library installs one; without it a page
// creates its controls itself in OnInitDialog.
using KQPageControlFactory = std::function<QWidget*(QWidget* dialog, const CKQPPGControlMapEntry& row)>;
void KQSetPageControlFactory(KQPageControlFactory factory);

// Routes the signals of every control widget below `dialog` (those with an
// item id) to `route(message, item id, lparam)`; controls added later are
// routed once they have their id.
void KQRouteControlSignals(QWidget* dialog, std::function<LRESULT(UINT, WPARAM, LPARAM)> route);

// The dialog of a CKQBasePropertyPage: it does not own the page.
class CKQPPGDialog : public QWidget {
public:
    CKQPPGDialog(UINT dialogId, CKQBasePropertyPage* page, QWidget* parent);
    // Sends the page its WM_DESTROY when the window goes without DestroyWindow.
    ~CKQPPGDialog() override;

    // Builds the controls of the page's map, makes this the page's dialog
    // window and runs the page's OnInitDialog.
    BOOL Create(UINT dialogId, QWidget* parent);
    // Tells the page (WM_DESTROY) and hides the window; the page deletes the object.
    BOOL DestroyWindow();
    // Hands a message to the page; WM_INITDIALOG goes to OnInitDialog instead.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Keeps a nested child dialog (and its own first child) on the client area.
    void OnSize(UINT type, int cx, int cy);
    BOOL OnInitDialog();

    CKQBasePropertyPage* Page() const { return m_pPage; }
    // True while the widget itself is being deleted (its window went with a parent).
    bool IsDeleting() const { return m_bDeleting; }
    // The page is going away: the dialog tells it nothing more.
    void Detach() { m_pPage = nullptr; }
    // The widget property that marks a nested dialog.
    static constexpr const char* kDialogClassProperty = "KQDIALOG";

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    UINT m_uDialogId;
    CKQBasePropertyPage* m_pPage;
    bool m_bDestroyed = false;
    bool m_bDeleting = false;
};

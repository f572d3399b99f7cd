// The inspector's tab control: one tab per page, each of which may show a key
// indicator with the key state of its page. Its control face takes the tab
// style and the per-tab values; the key commands of a tab reach the owner as
// the control's composite notification.
#pragma once

#include <corbel/page_controls.h>
#include <platform/com.h>
#include <platform/variant.h>

#include <QTabWidget>

#include <functional>
#include <vector>

namespace dovrik {

// The style of the tabs is KQCTLPROP_TabStyle (corbel/page_controls.h).
// VT_BOOL, the tab shows a key indicator
inline constexpr const GUID& KQCTLPROP_TabKeyIndicator = KQCTLPROP_HasUDVDivot;
// VT_I2, the key state of the tab's page
inline constexpr const GUID& KQCTLPROP_TabKeyState = KQCTLPROP_UDVDivotState;

// The key commands of a tab, low word of the notification's lparam; the high
// word is the tab index.
constexpr WORD KQTAB_KEY_FIRST = 48;
constexpr WORD KQTAB_KEY_LAST = 52;

class CKQInspectorTabCtrl : public QTabWidget {
public:
    // Answers the composite notification (wparam the control id, lparam the
    // command and tab); 1 when handled.
    using NotifyComp = std::function<LRESULT(WPARAM, LPARAM)>;

    CKQInspectorTabCtrl(int id, QWidget* parent);
    ~CKQInspectorTabCtrl() override;

    void SetNotifyComp(NotifyComp notify) { m_notify = std::move(notify); }
    // The control face (the control library's property face), which the
    // owner hands out as the tab control's "KQCTLIFACE"; no reference added.
    IUnknown* Face() const;
    // Sends the key command of a tab, as its key buttons do.
    LRESULT SendKeyCommand(int tab, WORD command);

    UINT TabStyle() const { return m_style; }
    bool HasKeyIndicator(int tab) const;
    SHORT KeyState(int tab) const;

    // Tabs hold no widget of their own: the pages live in the owner's pages area.
    int InsertPageTab(int index, const QString& text);
    void DeleteAllTabs();

    HRESULT SetControlValue(const GUID& id, const VARIANT& value);
    HRESULT SetItemValue(const GUID& id, LONG tab, const VARIANT& value);
    HRESULT GetItemValue(const GUID& id, LONG tab, VARIANT* value) const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class XControlUI;
    struct TabKeys {
        bool indicator = false;
        SHORT state = 0;
    };
    void ShowKeys(int tab);

    XControlUI* m_face;
    int m_id;
    UINT m_style = 0;
    std::vector<TabKeys> m_keys;
    NotifyComp m_notify;
};

} // namespace dovrik

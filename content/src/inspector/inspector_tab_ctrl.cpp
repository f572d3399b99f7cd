// Built on its own: the control library's faces and the property pages'
// control declarations name some of the same things.
#include "inspector/inspector_tab_ctrl.h"

#include <platform/simple_object.h>
#include <wickel/faces.h>

#include <QColor>
#include <QContextMenuEvent>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QTabBar>

#include <atomic>

namespace dovrik {

// The control face: it outlives nothing of the widget, which detaches it.
class CKQInspectorTabCtrl::XControlUI final
    : public platform::SimpleObject<IKQControlUIEx, IID_IKQControlUI, IID_IKQControlUIEx> {
public:
    explicit XControlUI(CKQInspectorTabCtrl* owner) : m_owner(owner) {}
    // After this, property calls from clients that still hold the face answer E_UNEXPECTED instead
    // of reaching a deleted widget.
    void Detach() { m_owner = nullptr; }

    STDMETHODIMP SetFont(HFONT) override { return E_NOTIMPL; }
    STDMETHODIMP GetFont(HFONT*) override { return E_NOTIMPL; }
    STDMETHODIMP SetProperty(const GUID* id, const VARIANT* value) override
    {
        if (!id || !value)
            return E_POINTER;
        return m_owner ? m_owner->SetControlValue(*id, *value) : E_UNEXPECTED;
    }
    STDMETHODIMP GetProperty(const GUID* id, VARIANT* value) override
    {
        if (!id || !value)
            return E_POINTER;
        if (!m_owner)
            return E_UNEXPECTED;
        if (*id != KQCTLPROP_TabStyle)
            return E_FAIL;
        VariantClear(value);
        value->vt = VT_UINT;
        value->uintVal = m_owner->TabStyle();
        return S_OK;
    }
    STDMETHODIMP SetExtraProperty(LPCOLESTR, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveExtraProperty(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP SetPropertyAt(const GUID* id, LONG index, const VARIANT* value) override
    {
        if (!id || !value)
            return E_POINTER;
        return m_owner ? m_owner->SetItemValue(*id, index, *value) : E_UNEXPECTED;
    }
    STDMETHODIMP GetPropertyAt(const GUID* id, LONG index, VARIANT* value) override
    {
        if (!id || !value)
            return E_POINTER;
        return m_owner ? m_owner->GetItemValue(*id, index, value) : E_UNEXPECTED;
    }

private:
    // Private, so the face goes only through Release, once the widget and all clients have let go.
    ~XControlUI() override = default;
    CKQInspectorTabCtrl* m_owner;
};

CKQInspectorTabCtrl::CKQInspectorTabCtrl(int id, QWidget* parent)
    : QTabWidget(parent), m_face(new XControlUI(this)), m_id(id)
{
    // A widget does not accept drops by default, and drags over the tabs would not reach the bar.
    tabBar()->setAcceptDrops(true);
}

CKQInspectorTabCtrl::~CKQInspectorTabCtrl()
{
    // Detach comes before Release, since clients may keep the face alive past this point with a
    // pointer to this widget.
    m_face->Detach();
    m_face->Release();
}

IUnknown* CKQInspectorTabCtrl::Face() const
{
    return m_face;
}

// insertTab appends when index is out of range, so its return value, not index, places the key
// entry: with two tabs, index 9 gives 2. This keeps m_keys[i] matched to tab i. The bare QWidget
// is there because a tab needs a page.
int CKQInspectorTabCtrl::InsertPageTab(int index, const QString& text)
{
    const int at = insertTab(index, new QWidget(), text);
    if (at >= 0)
        m_keys.insert(m_keys.begin() + at, TabKeys{});
    return at;
}

void CKQInspectorTabCtrl::DeleteAllTabs()
{
    while (count() > 0) {
        // removeTab does not delete the page, so the pointer is fetched first and the widget
        // deleted by hand.
        QWidget* placeholder = widget(0);
        removeTab(0);
        delete placeholder;
    }
    m_keys.clear();
}

// Takes any index, including the -1 that tabAt gives beside the tabs.
bool CKQInspectorTabCtrl::HasKeyIndicator(int tab) const
{
    return tab >= 0 && static_cast<std::size_t>(tab) < m_keys.size() && m_keys[tab].indicator;
}

SHORT CKQInspectorTabCtrl::KeyState(int tab) const
{
    return tab >= 0 && static_cast<std::size_t>(tab) < m_keys.size() ? m_keys[tab].state : 0;
}

HRESULT CKQInspectorTabCtrl::SetControlValue(const GUID& id, const VARIANT& value)
{
    if (id != KQCTLPROP_TabStyle)
        return E_FAIL;
    if (value.vt != VT_UINT)
        return DISP_E_TYPEMISMATCH;
    m_style = value.uintVal;
    return S_OK;
}

// The tab is checked before the property, and each property takes one variant type only: VT_BOOL
// for the indicator, VT_I2 for the state. The state is kept even while the indicator is off and
// shows once it is turned on.
HRESULT CKQInspectorTabCtrl::SetItemValue(const GUID& id, LONG tab, const VARIANT& value)
{
    if (tab < 0 || static_cast<std::size_t>(tab) >= m_keys.size())
        return E_INVALIDARG;
    if (id == KQCTLPROP_TabKeyIndicator) {
        if (value.vt != VT_BOOL)
            return DISP_E_TYPEMISMATCH;
        m_keys[tab].indicator = value.boolVal != 0;
    } else if (id == KQCTLPROP_TabKeyState) {
        if (value.vt != VT_I2)
            return DISP_E_TYPEMISMATCH;
        m_keys[tab].state = value.iVal;
    } else {
        return E_FAIL;
    }
    ShowKeys(tab);
    return S_OK;
}

HRESULT CKQInspectorTabCtrl::GetItemValue(const GUID& id, LONG tab, VARIANT* value) const
{
    if (tab < 0 || static_cast<std::size_t>(tab) >= m_keys.size())
        return E_INVALIDARG;
    // Cleared before the property is known, so an unknown id leaves the caller an empty variant.
    VariantClear(value);
    if (id == KQCTLPROP_TabKeyIndicator) {
        value->vt = VT_BOOL;
        value->boolVal = m_keys[tab].indicator ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (id == KQCTLPROP_TabKeyState) {
        value->vt = VT_I2;
        value->iVal = m_keys[tab].state;
    } else {
        return E_FAIL;
    }
    return S_OK;
}

// Expects a valid tab, which SetItemValue has checked by then.
void CKQInspectorTabCtrl::ShowKeys(int tab)
{
    if (!m_keys[tab].indicator) {
        setTabIcon(tab, QIcon());
        return;
    }
    // A small swatch: hollow with no keys, else coloured by the state.
    QPixmap swatch(8, 8);
    switch (m_keys[tab].state) {
    case 0: swatch.fill(Qt::transparent); break;
    case 1: swatch.fill(QColor(0x80, 0x80, 0x80)); break;
    case 2: swatch.fill(QColor(0x40, 0x90, 0xE0)); break;
    case 4: swatch.fill(QColor(0xE0, 0x90, 0x20)); break;
    // Other states, 8 for example, are red.
    default: swatch.fill(QColor(0xC0, 0x30, 0x30)); break;
    }
    setTabIcon(tab, QIcon(swatch));
}

LRESULT CKQInspectorTabCtrl::SendKeyCommand(int tab, WORD command)
{
    // The tab has to fit the upper 16 bits: tab 2 with command 49 packs to 131072 + 49 = 131121. A
    // tab above 0xFFFF would lose its high bits, so it is refused with 0, as is every command
    // while m_notify is unset.
    if (!m_notify || tab < 0 || tab > 0xFFFF)
        return 0;
    const LPARAM packed = static_cast<LPARAM>(static_cast<DWORD>(command) | (static_cast<DWORD>(tab) << 16));
    return m_notify(static_cast<WPARAM>(m_id), packed);
}

void CKQInspectorTabCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    // The event position is in widget coordinates, while tabAt wants those of the bar.
    const int tab = tabBar()->tabAt(tabBar()->mapFrom(this, event->pos()));
    if (!HasKeyIndicator(tab)) {
        QTabWidget::contextMenuEvent(event);
        return;
    }
    // The key buttons of a tab, in command order.
    static const char* const kCommands[] = {"Use Changed Values", "Use Default Values", "Reset Values",
                                            "Reset Values at Current Time", "Drop Marks"};
    QMenu menu(this);
    for (WORD command = KQTAB_KEY_FIRST; command <= KQTAB_KEY_LAST; ++command) {
        // The labels are indexed by distance from KQTAB_KEY_FIRST, so the table needs one label
        // for each command up to KQTAB_KEY_LAST, in that order.
        QAction* action = menu.addAction(QString::fromLatin1(kCommands[command - KQTAB_KEY_FIRST]));
        action->setData(static_cast<int>(command));
    }
    // exec returns null when the menu is dismissed, and then nothing is sent.
    if (QAction* chosen = menu.exec(event->globalPos()))
        SendKeyCommand(tab, static_cast<WORD>(chosen->data().toInt()));
    event->accept();
}

} // namespace dovrik

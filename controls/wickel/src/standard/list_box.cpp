// The list box: a QListWidget on the dark field of the shared skin whose
// items are the control's named values.
#include "wickel/lists.h"

#include "item_values.h"
#include "standard_skins.h"

#include "wickel/image_list.h"
#include "wickel/module.h"

#include <platform/gdi_text.h>

#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

#include <memory>

// clang-format off
KQ_BEGIN_CTLPROPMAP(CKqListBox, CKqBase)
    KQ_CTLPROP(CKqListBox, L"dblclknotify", VT_BOOL, &KQLBPROP_DblClkNotify, m_bDblClkNotify)
KQ_END_CTLPROPMAP()
// clang-format on

namespace {

constexpr DWORD kListBorder = 0x00800000;

struct SharedListSkin {
    int live = 0;
    std::unique_ptr<CKqImageList> list;
};

SharedListSkin& ListSkin()
{
    static SharedListSkin skin;
    return skin;
}

class CListItems final : public CKqItemList {
public:
    explicit CListItems(CKqListBox& list) : m_list(list) {}
    int ItemCount() const override { return m_list.GetCount(); }
    CString ItemText(int index) const override { return m_list.GetText(index); }
    int CurrentItem() const override { return m_list.GetCurSel(); }
    void SelectItem(int index) override { m_list.SetCurSel(index); }

private:
    CKqListBox& m_list;
};

QColor ListColour(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace

CKqListBox::CKqListBox()
{
    SetValueType(VT_I4);
    SharedListSkin& skin = ListSkin();
    if (skin.live++ == 0) {
        KQCtlRegisterStandardSkins();
        const RECT stretch{10, 4, 60, 70};
        skin.list = std::make_unique<CKqImageList>();
        skin.list->Create(2, KQLIST_SKIN_IDS, &stretch, KQCtlGetModuleInstance());
    }
    m_pImageList = skin.list.get();
}

CKqListBox::~CKqListBox()
{
    SharedListSkin& skin = ListSkin();
    if (m_pImageList == skin.list.get())
        m_pImageList = nullptr;
    if (--skin.live == 0)
        skin.list.reset();
}

QWidget* CKqListBox::CreateWidget(QWidget* parent)
{
    return new QListWidget(parent);
}

QListWidget* CKqListBox::List() const
{
    return qobject_cast<QListWidget*>(GetWidget());
}

BOOL CKqListBox::AcceptWindow(HWND window, const KQCTLCREATESTRUCT* create)
{
    const DWORD style = create ? create->style : KQCtlGetWindowStyle(window);
    return (style & KQ_LBS_OWNERDRAW) ? FALSE : TRUE;
}

COLORREF CKqListBox::FieldColour() const
{
    QWidget* widget = GetWidget();
    return widget && !widget->isEnabled() ? RGB(123, 120, 119) : RGB(54, 51, 51);
}

void CKqListBox::UpdateColours()
{
    QListWidget* list = List();
    if (!list)
        return;
    const bool enabled = list->isEnabled();
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, ListColour(FieldColour()));
    palette.setColor(QPalette::Text, enabled ? QColor(235, 235, 235) : QColor(50, 50, 50));
    palette.setColor(QPalette::Disabled, QPalette::Base, ListColour(RGB(123, 120, 119)));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(50, 50, 50));
    list->setPalette(palette);
    list->update();
}

int CKqListBox::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    if (create.dwExStyle & KQ_WS_EX_LEFTSCROLLBAR)
        m_bKeepsFocus = FALSE;
    KQCtlSetWindowStyle(GetCtlWindow(), KQCtlGetWindowStyle(GetCtlWindow()) & ~kListBorder);
    QListWidget* list = List();
    if (!list)
        return 0;
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setFrameShape(QFrame::NoFrame);
    // The field's frame: two pixels left, four on top, three right, one below.
    list->setContentsMargins(2, 4, 3, 1);
    UpdateColours();
    QObject::connect(list, &QListWidget::currentRowChanged, list, [this](int) {
        if (!m_bDblClkNotify)
            NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    });
    QObject::connect(list, &QListWidget::itemDoubleClicked, list, [this](QListWidgetItem*) {
        if (m_bDblClkNotify)
            NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    });
    return 0;
}

void CKqListBox::OnEnable(BOOL enabled)
{
    CKqBase::OnEnable(enabled);
    UpdateColours();
}

bool CKqListBox::OnWidgetEvent(QEvent* event)
{
    QListWidget* list = List();
    switch (event->type()) {
    case QEvent::Paint:
        // The skin behind the items is drawn on the list's own face, the
        // items by the toolkit on its viewport.
        if (list && m_pImageList && !m_bNoUI) {
            QPainter painter(list);
            const RECT all{0, 0, list->width(), list->height()};
            m_pImageList->Draw(painter, all, list->isEnabled() ? 0 : 1, 0);
        }
        break;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return && list)
            list->clearFocus();
        break;
    case QEvent::MouseButtonRelease:
        if (!m_bKeepsFocus && list)
            list->clearFocus();
        break;
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

int CKqListBox::AddString(LPCWSTR text)
{
    QListWidget* list = List();
    if (!list)
        return KQ_LB_ERR;
    const QSignalBlocker quiet(list);
    list->addItem(QString::fromWCharArray(text ? text : L""));
    return list->count() - 1;
}

int CKqListBox::DeleteString(int index)
{
    QListWidget* list = List();
    if (!list || index < 0 || index >= list->count())
        return KQ_LB_ERR;
    const QSignalBlocker quiet(list);
    delete list->takeItem(index);
    return list->count();
}

int CKqListBox::GetCount() const
{
    QListWidget* list = List();
    return list ? list->count() : 0;
}

int CKqListBox::GetCurSel() const
{
    QListWidget* list = List();
    if (!list)
        return -1;
    const auto selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

int CKqListBox::SetCurSel(int index)
{
    QListWidget* list = List();
    if (!list || index < -1 || index >= list->count())
        return KQ_LB_ERR;
    const QSignalBlocker quiet(list);
    if (index < 0) {
        list->clearSelection();
        list->setCurrentRow(-1);
        return KQ_LB_ERR;
    }
    list->setCurrentRow(index);
    return index;
}

static CString KQListBoxText(const QListWidget& list, int index)
{
    const QListWidgetItem* item = list.item(index);
    return item ? CString(item->text().toStdWString()) : CString();
}

CString CKqListBox::GetText(int index) const
{
    QListWidget* list = List();
    return list ? KQListBoxText(*list, index) : CString();
}

int CKqListBox::FindStringExact(int start, LPCWSTR text) const
{
    const int count = GetCount();
    const QString wanted = QString::fromWCharArray(text ? text : L"");
    for (int n = 0; n < count; ++n) {
        const int i = start < 0 ? n : (start + 1 + n) % count;
        if (QString::compare(QString::fromStdWString(GetText(i)), wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return KQ_LB_ERR;
}

void CKqListBox::ResetContent()
{
    if (QListWidget* list = List()) {
        const QSignalBlocker quiet(list);
        list->clear();
    }
}

BOOL CKqListBox::SetExtraProperty(LPCWSTR name, const VARIANT* value)
{
    if (!CKqBase::SetExtraProperty(name, value))
        return FALSE;
    AddString(name);
    return TRUE;
}

BOOL CKqListBox::RemoveExtraProperty(LPCWSTR name)
{
    if (!CKqBase::RemoveExtraProperty(name))
        return FALSE;
    if (!name)
        ResetContent();
    else if (const int present = FindStringExact(-1, name); present >= 0)
        DeleteString(present);
    return TRUE;
}

BOOL CKqListBox::SetValue(const VARIANT* value)
{
    CListItems items(*this);
    return KQSetItemValue(*this, items, value);
}

BOOL CKqListBox::GetValue(VARIANT* value)
{
    CListItems items(*this);
    return KQGetItemValue(*this, items, value);
}

LRESULT CKqListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto text = reinterpret_cast<LPCWSTR>(lParam);
    switch (message) {
    case KQ_LB_ADDSTRING: return AddString(text);
    case KQ_LB_DELETESTRING: return DeleteString(static_cast<int>(wParam));
    case KQ_LB_RESETCONTENT: ResetContent(); return 0;
    case KQ_LB_SETCURSEL: return SetCurSel(static_cast<int>(wParam));
    case KQ_LB_GETCURSEL: return GetCurSel();
    case KQ_LB_GETCOUNT: return GetCount();
    case KQ_LB_FINDSTRINGEXACT: return FindStringExact(static_cast<int>(wParam), text);
    default: break;
    }
    return CKqBase::WindowProc(message, wParam, lParam);
}

void KQCtlRegisterListClasses()
{
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKqComboBox", []() -> CKqBase* { return new CKqComboBox; });
        KQCtlRegisterControlClass(L"CKqComboLBox", []() -> CKqBase* { return new CKqComboLBox; });
        KQCtlRegisterControlClass(L"CKqListBox", []() -> CKqBase* { return new CKqListBox; });
        return true;
    }();
    (void)registered;
}

// The combo box: a QComboBox whose face the control draws from the shared
// skin, whose items are the control's named values and whose drop-down list
// the library places on the screen.
#include "wickel/lists.h"

#include "item_values.h"
#include "standard_skins.h"

#include "wickel/edit.h"
#include "wickel/image_list.h"
#include "wickel/module.h"

#include <platform/gdi_text.h>
#include <platform/variant.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

constexpr UINT kGetDlgCode = 0x0087;
constexpr DWORD kWsBorder = 0x00800000;

QColor ComboColour(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

struct SharedComboSkin {
    int live = 0;
    std::unique_ptr<CKqImageList> list;
};

// Function-local static, so the count and the image list come into being on first use and are
// shared by the combos through this one accessor.
SharedComboSkin& ComboSkin()
{
    static SharedComboSkin skin;
    return skin;
}

// Stays zero until SetScreenSizeForPlacement stores a size. ScreenSizeForPlacement takes zero to
// mean that the real screen should be measured.
SIZE& PlacementScreen()
{
    static SIZE size{};
    return size;
}

// Passes a widget's events to a handler.
class CComboChildFilter final : public QObject {
public:
    // The filter becomes a child of its owner, which deletes it, so callers create it with new and
    // keep no pointer.
    CComboChildFilter(std::function<void(QEvent*)> handler, QObject* owner)
        : QObject(owner), m_handler(std::move(handler))
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        m_handler(event);
        // Returning false lets the widget handle the event as usual; the handler merely observes
        // it.
        return false;
    }

private:
    std::function<void(QEvent*)> m_handler;
};

// The toolkit's combo with the popup and resize steps the control needs.
class CComboWidget final : public QComboBox {
public:
    explicit CComboWidget(QWidget* parent) : QComboBox(parent) {}
    // Null until OnCreate fills it in. Qt may resize the widget before that, which is why the
    // overrides test it.
    CKqComboBox* m_pControl = nullptr;

    // The toolkit's own step runs first: it creates and positions the popup, and OnDropDown then
    // replaces that geometry with the control's placement. In the other order Qt's position would
    // win.
    void showPopup() override
    {
        QComboBox::showPopup();
        if (m_pControl)
            m_pControl->OnDropDown();
    }
    void hidePopup() override
    {
        QComboBox::hidePopup();
        if (m_pControl)
            m_pControl->OnCloseUp();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QComboBox::resizeEvent(event);
        if (m_pControl)
            m_pControl->PlaceEdit();
    }
};

// The combo's items as the value logic sees them.
class CComboItems final : public CKqItemList {
public:
    // Holds a plain reference, so an adapter must not outlive its combo. The methods here build
    // one on the stack for a single call.
    explicit CComboItems(CKqComboBox& combo) : m_combo(combo) {}
    int ItemCount() const override { return m_combo.GetCount(); }
    CString ItemText(int index) const override { return m_combo.GetLBText(index); }
    int CurrentItem() const override { return m_combo.GetCurSel(); }
    void SelectItem(int index) override { m_combo.SetCurSel(index); }

private:
    CKqComboBox& m_combo;
};

// A null pointer becomes an empty string, so the message handlers can pass their text argument on
// unchecked.
QString ToQ(LPCWSTR text)
{
    return QString::fromWCharArray(text ? text : L"");
}

CString FromQ(const QString& text)
{
    return CString(text.toStdWString());
}

} // namespace

// Works purely on numbers in screen coordinates and touches no window. It sizes the list, lays the
// selected row over the combo, then moves it below or above if it leaves the screen, and last
// shifts it sideways. For a combo at 100,200 to 220,222 with border 1, four rows of 15 and row 2
// selected, the list is 105,170 to 201,232.
RECT KQCtlPlaceComboList(const KQCOMBOLISTPLACE& place)
{
    const int bx = 2 * place.border;
    const int by = place.border;
    // At least 1, because the trimming loops below step by this height and would never end with
    // zero.
    const int itemHeight = std::max(1, place.itemHeight);
    RECT rc = place.combo;
    // Together the three adjustments move the left edge in by 5 and the right edge in by 19, so a
    // combo 120 wide starts with a list 96 wide.
    rc.right -= 24;
    rc.left += 5;
    rc.right += 5;
    // Copied before the height changes, so its top and bottom are still those of the combo. The
    // list is placed against these edges when it cannot lie over the combo.
    const RECT anchor = rc;
    const int height = itemHeight * std::max(1, place.itemCount) + 2 * by;
    rc.bottom = rc.top + height;
    // Widening grows to the left and keeps the right edge. With border 1, bx is 2: a widest text
    // of 120 exceeds a list of 96, so left becomes right - 6 - 120 and the list is 126 wide.
    if (!place.fixedWidth && rc.right - rc.left < place.widestText + bx)
        rc.left = rc.right - 3 * bx - place.widestText;
    // The selected item lies over the combo.
    const int before = std::max(0, place.selected) * itemHeight;
    // A selection of -1 counts as row 0, so with nothing selected the list starts at the top of
    // the combo.
    rc.top -= before;
    rc.bottom -= before;
    const auto moveTo = [&rc](LONG top) {
        const LONG h = rc.bottom - rc.top;
        rc.top = top;
        rc.bottom = top + h;
    };
    // Too high: the list goes below the combo instead. A combo from 40 to 62 with row 5 of 15
    // pixels selected would put the top at -35, so the list starts at 62.
    if (rc.top < 0) {
        moveTo(anchor.bottom);
        if (rc.bottom > place.screen.cy) {
            // Whole rows are dropped until the list fits, and the height never falls below the
            // last row. Sixty rows starting at 62 end at 964; on a screen 768 high, fourteen rows
            // go and the list ends at 754.
            while (rc.bottom > place.screen.cy && rc.bottom - rc.top > itemHeight)
                rc.bottom -= itemHeight;
            // Not all rows fit now, so the list grows to the left by the width of a scroll bar,
            // which would otherwise cover the text.
            rc.left -= place.scrollWidth;
        }
    } else if (rc.bottom > place.screen.cy) {
        // Too low: the list goes above the combo, its bottom on the combo's top edge. Ten rows of
        // 15 with border 1 are 152 high, so a combo at 700 gets a list from 548 to 700.
        const LONG h = rc.bottom - rc.top;
        moveTo(anchor.top - h);
        if (rc.top < 0) {
            // Rows come off at the top here, so the bottom edge stays against the combo.
            while (rc.top < 0 && rc.bottom - rc.top > itemHeight)
                rc.top += itemHeight;
            rc.left -= place.scrollWidth;
        }
    }
    // Sideways the list is moved, not narrowed. Subtracting the negative left edge pushes the
    // right edge out by the same amount: -10 to 90 becomes 0 to 100.
    if (rc.left < 0) {
        rc.right -= rc.left;
        rc.left = 0;
    } else if (rc.right > place.screen.cx) {
        const LONG over = rc.right - place.screen.cx;
        rc.left -= over;
        rc.right -= over;
    }
    return rc;
}

// The combo box ----------------------------------------------------------------

CKqComboBox::CKqComboBox()
{
    // The COM face is a member object that forwards through this pointer, so it is valid for as
    // long as the combo itself.
    m_xKqCombo.m_pThis = this;
    SetValueType(VT_I4);
    // The combo keeps the rendering of its own size instead.
    m_bClearCacheOnSize = FALSE;
    SharedComboSkin& skin = ComboSkin();
    // The increment happens for each combo, but only the one that finds the count at zero builds
    // the list. The destructor must therefore lower the count exactly once per combo.
    if (skin.live++ == 0) {
        KQCtlRegisterStandardSkins();
        const RECT repeat{9, 0, 89, 0};
        skin.list = std::make_unique<CKqImageList>();
        // Five images, matching the states 0 to 4 that FaceState returns.
        skin.list->Create(5, KQCOMBO_SKIN_IDS, &repeat, KQCtlGetModuleInstance());
    }
    m_pImageList = skin.list.get();
}

// The order matters: the lock is given back while the shared list still exists, the borrowed
// pointer is cleared, and only then may the last combo destroy the list.
CKqComboBox::~CKqComboBox()
{
    SharedComboSkin& skin = ComboSkin();
    // A negative state means that this combo holds no lock.
    if (skin.list && m_nLastFaceState >= 0)
        skin.list->Unlock(m_rcLastFace, m_nLastFaceState);
    if (m_pImageList == skin.list.get())
        m_pImageList = nullptr;
    if (--skin.live == 0)
        skin.list.reset();
}

QWidget* CKqComboBox::CreateWidget(QWidget* parent)
{
    return new CComboWidget(parent);
}

// Null when there is no widget or it is no combo box, so callers test the result before using it.
QComboBox* CKqComboBox::Combo() const
{
    return qobject_cast<QComboBox*>(GetWidget());
}

IUnknown* CKqComboBox::GetControlFace(REFIID riid)
{
    return riid == IID_IKQCombo ? &m_xKqCombo : nullptr;
}

// Owner-drawn combos are refused. The style comes from the creation data when there is some,
// otherwise from the existing window.
BOOL CKqComboBox::AcceptWindow(HWND window, const KQCTLCREATESTRUCT* create)
{
    const DWORD style = create ? create->style : KQCtlGetWindowStyle(window);
    return (style & KQ_CBS_OWNERDRAW) ? FALSE : TRUE;
}

// Sets up the look first, then links the widget back to the control, and last connects the
// notifications. The edit child is left to OnFirstShow, which turns it into a control of its own.
int CKqComboBox::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    // A parent that handles dialog codes itself keeps the system look.
    if (HWND parent = KQCtlGetParent(GetCtlWindow()); parent && KQCtlSendMessage(parent, kGetDlgCode, 0, 0) != 0)
        SetCtlStyle(KQCTLS_NOUI, KQCTLS_NOUI);
    if (!m_bNoUI)
        KQCtlSetWindowStyle(GetCtlWindow(), KQCtlGetWindowStyle(GetCtlWindow()) & ~kWsBorder);
    QComboBox* combo = Combo();
    if (!combo)
        return 0;
    if (auto* own = dynamic_cast<CComboWidget*>(combo))
        own->m_pControl = this;
    // The low four bits of the style hold the kind of combo, so the kinds are compared as numbers
    // and not tested as single flags.
    const DWORD kind = KQCtlGetWindowStyle(GetCtlWindow()) & 0xF;
    if (kind == KQ_CBS_DROPDOWN || kind == KQ_CBS_SIMPLE)
        combo->setEditable(true);
    // Qt emits activated when the user picks an item, even the one already selected, and not when
    // code sets the index. SetCurSel therefore sends no change notice.
    QObject::connect(combo, &QComboBox::activated, combo, [this](int) {
        // Without an edit child the control paints the text itself, so the face has to be drawn
        // again to show the new item.
        if (!m_hEdit)
            if (QWidget* widget = GetWidget())
                widget->update();
        NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    });
    if (QLineEdit* edit = combo->lineEdit()) {
        // textEdited is emitted for typing and not for setText, so text that a selection puts into
        // the edit does not mark it as changed.
        QObject::connect(edit, &QLineEdit::textEdited, edit, [this](const QString&) { m_bEditChanged = TRUE; });
        edit->installEventFilter(new CComboChildFilter([this](QEvent* event) {
            // Typed text is reported once, when the edit loses the focus, not at each key. The
            // flag is cleared before the notice goes out, so a handler that moves the focus does
            // not cause a second one.
            if (event->type() == QEvent::FocusOut && m_bEditChanged) {
                m_bEditChanged = FALSE;
                NotifyParent(KQCTLN_CHANGED, 0, TRUE);
            }
        }, edit));
    }
    return 0;
}

void CKqComboBox::OnFirstShow()
{
    // Set before anything else, so later Show events skip this set-up even when the combo has no
    // line edit.
    m_bShown = TRUE;
    QComboBox* combo = Combo();
    QLineEdit* line = combo ? combo->lineEdit() : nullptr;
    if (!line)
        return;
    HWND edit = KQCtlWindowFromWidget(line);
    // From here on DrawFace leaves the text to the edit, and PlaceEdit has a window to position.
    m_hEdit = edit;
    KQCtlSetClassName(edit, L"edit");
    KQCtlSetWindowStyle(edit, KQ_WS_CHILD | KQ_WS_VISIBLE);
    // An edit that already has a control attached keeps it; otherwise one is attached with the
    // combo as its parent.
    if (!CKqBase::FromHandle(edit)) {
        KQCTLCREATESTRUCT create{L"", L"edit", KQ_WS_CHILD | KQ_WS_VISIBLE, 0, GetCtlWindow(), 1001};
        KQCtlSubclassThis(edit, &create, FALSE, nullptr);
    }
    if (auto* face = static_cast<IKQEdit*>(KQCtlQueryControl(edit, IID_IKQEdit))) {
        face->SetStyle(KQCTLS_NOUI | KQEDS_OWNBACKGROUND, KQEDS_OWNBACKGROUND);
        face->SetMargins(0, 0);
        face->SetFillColors(RGB(52, 50, 52), RGB(115, 113, 115));
    }
    PlaceEdit();
}

// Runs on several occasions, among them each paint, because the toolkit lays out its own line edit
// again on a resize. It does nothing until m_hEdit is set, or if that edit is not a direct child
// of the combo.
void CKqComboBox::PlaceEdit()
{
    QWidget* widget = GetWidget();
    QWidget* edit = KQCtlWidgetFromWindow(m_hEdit);
    if (!widget || !edit || edit->parentWidget() != widget)
        return;
    // Leaves room for the frame and the button: a combo 120 by 24 gets an edit 96 by 14 at 5,4.
    // The lower bound of zero covers combos smaller than the margins.
    edit->setGeometry(5, 4, std::max(0, widget->width() - 24), std::max(0, widget->height() - 10));
}

void CKqComboBox::OnSize(int width, int height)
{
    CKqBase::OnSize(width, height);
    // The area DrawFace writes into when there is no edit. Its right edge stops 25 short of the
    // combo, so a width of 120 gives 8 to 95.
    m_rcText = RECT{8, 4, width - 25, 21};
    PlaceEdit();
}

// Limits the area to the rightmost 22 pixels at full height; the rest of the combo lies outside
// it.
BOOL CKqComboBox::GetRedrawRect(RECT* rect)
{
    if (!rect)
        return FALSE;
    *rect = RECT{m_rcClient.right - 22, 0, m_rcClient.right, m_rcClient.bottom};
    return TRUE;
}

void CKqComboBox::OnSetFocus()
{
    CKqBase::OnSetFocus();
    if (QWidget* widget = GetWidget())
        widget->update();
}

void CKqComboBox::OnKillFocus()
{
    CKqBase::OnKillFocus();
    if (QWidget* widget = GetWidget())
        widget->update();
}

void CKqComboBox::OnEnable(BOOL enabled)
{
    CKqBase::OnEnable(enabled);
    if (QWidget* widget = GetWidget())
        widget->update();
}

// The result is the index of a skin image: 0 at rest, 1 dropped, 2 hot or focused, 3 hot or
// focused while dropped, 4 disabled. Disabled comes first, so a disabled combo shows 4 even when
// it is hot or dropped.
int CKqComboBox::FaceState() const
{
    QWidget* widget = GetWidget();
    if (widget && !widget->isEnabled())
        return 4;
    if (m_bHot || m_bFocus)
        return m_bDropped ? 3 : 2;
    return m_bDropped ? 1 : 0;
}

// Draws the skin for the current state and keeps that one rendering locked in the shared list,
// then adds the selected text if no edit shows it.
void CKqComboBox::DrawFace(QPainter& painter, BOOL print)
{
    // A hidden widget hears of its size only when shown; the face follows it now.
    if (QWidget* widget = GetWidget(); widget && (widget->width() != m_rcClient.right || widget->height() != m_rcClient.bottom))
        OnSize(widget->width(), widget->height());
    RECT clip{};
    if (!ClipBoxInClient(painter, &clip) || !m_pImageList)
        return;
    const int state = FaceState();
    SIZE image{};
    m_pImageList->GetSize(state, &image);
    // As wide as the combo but as high as the image; the paint handler fills what lies below.
    const RECT face{0, 0, m_rcClient.right, image.cy};
    // RECT is four integers of the same size with no padding, so comparing the bytes compares the
    // values.
    const bool moved = std::memcmp(&face, &m_rcLastFace, sizeof face) != 0 || state != m_nLastFaceState;
    // The unlock has to name the same rectangle and state as the earlier lock. That is why both
    // are remembered, and why a combo holds at most one lock at a time.
    if (moved && m_nLastFaceState >= 0)
        m_pImageList->Unlock(m_rcLastFace, m_nLastFaceState);
    m_pImageList->Draw(painter, face, state, 0);
    if (moved) {
        m_pImageList->Lock(face, state);
        m_rcLastFace = face;
        m_nLastFaceState = state;
    }
    // Text is drawn here only on screen and for the drop-down list kind.
    if (print || m_hEdit || (KQCtlGetWindowStyle(GetCtlWindow()) & 0xF) != KQ_CBS_DROPDOWNLIST)
        return;
    QComboBox* combo = Combo();
    // Read afresh from the widget at each drawing, so the stored copy follows changes of the
    // selection.
    m_strText = combo ? FromQ(combo->currentText()) : CString();
    if (m_strText.empty())
        return;
    QFont font;
    KQCtlGetFontOf(SelectCtlFont(&m_rcText, L"W"), font);
    painter.setFont(font);
    painter.setPen(ComboColour(combo->isEnabled() ? RGB(235, 235, 235) : KQCtlGetDisabledTextColor()));
    painter.drawText(QRect(m_rcText.left, m_rcText.top, m_rcText.right - m_rcText.left, m_rcText.bottom - m_rcText.top),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ToQ(m_strText.c_str()));
}

// Takes over painting completely unless the control has no look of its own. Returning true keeps
// the toolkit's own painting from running over the face.
bool CKqComboBox::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (!m_bShown)
            OnFirstShow();
        break;
    case QEvent::Paint: {
        if (m_bNoUI)
            break;
        QWidget* widget = GetWidget();
        // Placed before the painter is opened on the widget.
        PlaceEdit();
        QPainter painter(widget);
        DrawFace(painter, FALSE);
        SIZE image{};
        if (m_pImageList)
            m_pImageList->GetSize(0, &image);
        // The image has a fixed height, so a taller combo gets the background colour under it: an
        // image 25 high in a combo of 30 leaves a strip of 5.
        if (image.cy < widget->height())
            painter.fillRect(0, image.cy, widget->width(), widget->height() - image.cy,
                             ComboColour(KQCtlGetBackgroundColor()));
        return true;
    }
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

// Runs a change to the items with the combo's signals blocked, so that code driving the combo does
// not set off its handlers. The inner scope ends the blocking before the repaint is requested.
// Without a widget the step is not run at all.
template <class Step> void CKqComboBox::Quietly(Step step)
{
    QComboBox* combo = Combo();
    if (!combo)
        return;
    {
        const QSignalBlocker quiet(combo);
        step(*combo);
    }
    combo->update();
}

int CKqComboBox::AddString(LPCWSTR text)
{
    QComboBox* combo = Combo();
    if (!combo)
        return KQ_CB_ERR;
    Quietly([&](QComboBox& c) {
        // Qt selects the first item added to an empty combo, so the index is saved and put back.
        // In an empty combo it is -1 and stays -1 after the addition.
        const int selected = c.currentIndex();
        c.addItem(ToQ(text));
        // A new item selects nothing by itself.
        c.setCurrentIndex(selected);
    });
    return combo->count() - 1;
}

// Returns the number of items left, not the index that was removed.
int CKqComboBox::DeleteString(int index)
{
    QComboBox* combo = Combo();
    if (!combo || index < 0 || index >= combo->count())
        return KQ_CB_ERR;
    Quietly([&](QComboBox& c) { c.removeItem(index); });
    return combo->count();
}

int CKqComboBox::GetCount() const
{
    QComboBox* combo = Combo();
    return combo ? combo->count() : 0;
}

int CKqComboBox::GetCurSel() const
{
    QComboBox* combo = Combo();
    return combo ? combo->currentIndex() : -1;
}

// An index of -1 is accepted and clears the selection, yet returns KQ_CB_ERR just as an invalid
// index does. The result alone does not tell the two apart.
int CKqComboBox::SetCurSel(int index)
{
    QComboBox* combo = Combo();
    if (!combo || index < -1 || index >= combo->count())
        return KQ_CB_ERR;
    Quietly([&](QComboBox& c) { c.setCurrentIndex(index); });
    return index < 0 ? KQ_CB_ERR : index;
}

// An index out of range gives an empty text, which looks the same as an item without text; callers
// that care check the index themselves.
CString CKqComboBox::GetLBText(int index) const
{
    QComboBox* combo = Combo();
    return combo && index >= 0 && index < combo->count() ? FromQ(combo->itemText(index)) : CString();
}

int CKqComboBox::FindStringExact(int start, LPCWSTR text) const
{
    // The adapter takes a non-const combo because it can also select. Only its reading methods are
    // used here, so the cast changes nothing.
    CComboItems items(const_cast<CKqComboBox&>(*this));
    const int count = items.ItemCount();
    const CString wanted(text);
    for (int n = 0; n < count; ++n) {
        // A negative start searches from the first item. Otherwise the search begins after start
        // and wraps round, ending with start itself: with four items and start 1 the order is 2,
        // 3, 0, 1.
        const int i = start < 0 ? n : (start + 1 + n) % count;
        const CString have = items.ItemText(i);
        if (have.size() == wanted.size() && QString::compare(ToQ(have.c_str()), ToQ(wanted.c_str()), Qt::CaseInsensitive) == 0)
            return i;
    }
    return KQ_CB_ERR;
}

int CKqComboBox::SelectString(int start, LPCWSTR text)
{
    // The first item that begins with the text, ignoring case.
    QComboBox* combo = Combo();
    if (!combo)
        return KQ_CB_ERR;
    const QString wanted = ToQ(text);
    const int count = combo->count();
    for (int n = 0; n < count; ++n) {
        const int i = start < 0 ? n : (start + 1 + n) % count;
        // An empty text is a prefix of any item, so it selects the first one visited.
        if (combo->itemText(i).startsWith(wanted, Qt::CaseInsensitive))
            return SetCurSel(i);
    }
    return KQ_CB_ERR;
}

void CKqComboBox::ResetContent()
{
    Quietly([](QComboBox& c) { c.clear(); });
}

void CKqComboBox::ShowDropDown(BOOL show)
{
    if (QComboBox* combo = Combo())
        show ? combo->showPopup() : combo->hidePopup();
}

// A size with both sides above zero replaces the measured screen for all combos; a zero size goes
// back to measuring.
void CKqComboBox::SetScreenSizeForPlacement(SIZE size)
{
    PlacementScreen() = size;
}

SIZE CKqComboBox::ScreenSizeForPlacement()
{
    const SIZE given = PlacementScreen();
    if (given.cx > 0 && given.cy > 0)
        return given;
    SIZE size{};
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The virtual geometry spans all monitors of the desktop, so a list on a second screen is
        // not forced back onto the first.
        const QRect all = screen->virtualGeometry();
        size = SIZE{all.width(), all.height()};
        if (size.cx == 0)
            size = SIZE{screen->geometry().width(), screen->geometry().height()};
    }
    return size;
}

// Called after the toolkit has shown its popup. The first time, it attaches a list control to the
// popup's window; after that it finds the attached one and only places it again.
void CKqComboBox::OnDropDown()
{
    m_bDropped = TRUE;
    QComboBox* combo = Combo();
    if (combo && combo->view()) {
        // The view sits inside a popup container, and it is that top-level window which is placed.
        // If the view's window is the combo's own, there is no separate popup to attach to.
        QWidget* popup = combo->view()->window();
        HWND list = KQCtlWindowFromWidget(popup);
        if (!CKqBase::FromHandle(list) && popup != combo->window()) {
            KQCtlSetClassName(list, L"combolbox");
            KQCtlSetWindowStyle(list, KQ_WS_POPUP);
            auto* owner = new CKqComboLBox;
            const BOOL attached = owner->AttachCtlWindow(list);
            owner->Release(); // the window holds it
            KQCTLCREATESTRUCT create{L"", L"combolbox", KQ_WS_POPUP, 0, GetCtlWindow(), 0};
            if (attached)
                owner->CreateCtl(create);
        }
        // Placed at each opening, since the combo may have moved or its items and selection may
        // have changed.
        if (auto* lbox = dynamic_cast<CKqComboLBox*>(CKqBase::FromHandle(list)))
            lbox->PlaceList();
    }
    if (QWidget* widget = GetWidget())
        widget->update();
}

void CKqComboBox::OnCloseUp()
{
    m_bDropped = FALSE;
    QWidget* widget = GetWidget();
    if (widget)
        widget->update();
    // Unless asked to keep it, the focus leaves every window once the list closes.
    if (!(GetCtlStyle() & KQCBS_KEEPFOCUS))
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
}

BOOL CKqComboBox::SetExtraProperty(LPCWSTR name, const VARIANT* value)
{
    if (!CKqBase::SetExtraProperty(name, value))
        return FALSE;
    const int present = FindStringExact(-1, name);
    // The search ignores case, so the second comparison spares an item that differs only in case.
    // An exact match is removed and added again, which moves it to the end.
    if (present >= 0 && GetLBText(present) == CString(name))
        DeleteString(present);
    AddString(name);
    return TRUE;
}

BOOL CKqComboBox::RemoveExtraProperty(LPCWSTR name)
{
    if (!CKqBase::RemoveExtraProperty(name))
        return FALSE;
    // A null name stands for all names, so the list is emptied as a whole.
    if (!name) {
        ResetContent();
        return TRUE;
    }
    const int present = FindStringExact(-1, name);
    if (present >= 0)
        DeleteString(present);
    return TRUE;
}

BOOL CKqComboBox::SetValue(const VARIANT* value)
{
    CComboItems items(*this);
    return KQSetItemValue(*this, items, value);
}

// Typed text comes back as a string; anything else goes through the item logic that SetValue uses
// too.
BOOL CKqComboBox::GetValue(VARIANT* value)
{
    QComboBox* combo = Combo();
    const DWORD kind = KQCtlGetWindowStyle(GetCtlWindow()) & 0xF;
    // Typed text with nothing selected is the value as it stands.
    if (combo && combo->currentIndex() < 0 && kind == KQ_CBS_DROPDOWN && !combo->currentText().isEmpty()) {
        // With a null pointer the call just tells whether there is a value. Otherwise the old
        // content is cleared first, so the caller must pass an initialised variant, and the caller
        // owns the new string.
        if (value) {
            VariantClear(value);
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocString(combo->currentText().toStdWString().c_str());
        }
        return TRUE;
    }
    CComboItems items(*this);
    return KQGetItemValue(*this, items, value);
}

// Maps the combo box messages to the methods above. The text is read from lParam up front, but
// only the messages that carry text use it.
LRESULT CKqComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto text = reinterpret_cast<LPCWSTR>(lParam);
    switch (message) {
    case KQ_CB_ADDSTRING: return AddString(text);
    case KQ_CB_DELETESTRING: return DeleteString(static_cast<int>(wParam));
    case KQ_CB_GETCOUNT: return GetCount();
    case KQ_CB_GETCURSEL: return GetCurSel();
    case KQ_CB_SETCURSEL: return SetCurSel(static_cast<int>(wParam));
    case KQ_CB_GETLBTEXTLEN: {
        const int index = static_cast<int>(wParam);
        // The index is checked here because GetLBText answers an invalid one with an empty text,
        // which would read as length 0 and not as an error.
        return index >= 0 && index < GetCount() ? GetLBText(index).GetLength() : KQ_CB_ERR;
    }
    case KQ_CB_GETLBTEXT: {
        // The caller's buffer holds CB_GETLBTEXTLEN + 1 characters.
        const int index = static_cast<int>(wParam);
        if (index < 0 || index >= GetCount() || !lParam)
            return KQ_CB_ERR;
        const CString item = GetLBText(index);
        std::copy(item.begin(), item.end(), reinterpret_cast<wchar_t*>(lParam));
        // The copy does not include the terminator, so it is written separately; the returned
        // length leaves it out.
        reinterpret_cast<wchar_t*>(lParam)[item.size()] = L'\0';
        return item.GetLength();
    }
    case KQ_CB_RESETCONTENT: ResetContent(); return 0;
    case KQ_CB_SELECTSTRING: return SelectString(static_cast<int>(wParam), text);
    case KQ_CB_FINDSTRINGEXACT: return FindStringExact(static_cast<int>(wParam), text);
    case KQ_CB_GETDROPPEDSTATE: return m_bDropped;
    case KQ_CB_SHOWDROPDOWN: ShowDropDown(static_cast<BOOL>(wParam)); return TRUE;
    default: break;
    }
    return CKqBase::WindowProc(message, wParam, lParam);
}

// The face ----------------------------------------------------------------------

KQ_FORWARD_CONTROL_FACE(CKqComboBox, XKqCombo)

STDMETHODIMP CKqComboBox::XKqCombo::GetDropDownCtrl(HWND* list)
{
    if (list)
        *list = m_pThis->GetDropDownCtrl();
    return S_OK;
}
STDMETHODIMP CKqComboBox::XKqCombo::SetDropDownCtrl(HWND list)
{
    m_pThis->SetDropDownCtrl(list);
    return S_OK;
}
STDMETHODIMP CKqComboBox::XKqCombo::GetEditCtrl(HWND* edit)
{
    if (edit)
        *edit = m_pThis->GetEditCtrl();
    return S_OK;
}
STDMETHODIMP CKqComboBox::XKqCombo::SetEditCtrl(HWND edit)
{
    m_pThis->SetEditCtrl(edit);
    return S_OK;
}

// The drop-down list -------------------------------------------------------------

CKqComboLBox::CKqComboLBox() = default;

// Remembers the combo that opened the list and hands it this window, so each side can find the
// other. PlaceList relies on the owner stored here.
int CKqComboLBox::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    m_hOwner = create.hwndParent;
    if (auto* combo = static_cast<IKQCombo*>(KQCtlQueryControl(m_hOwner, IID_IKQCombo)))
        combo->SetDropDownCtrl(GetCtlWindow());
    if (QWidget* widget = GetWidget()) {
        // White text on the module's background.
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Base, ComboColour(KQCtlGetBackgroundColor()));
        palette.setColor(QPalette::Window, ComboColour(KQCtlGetBackgroundColor()));
        palette.setColor(QPalette::Text, Qt::white);
        widget->setPalette(palette);
    }
    return 0;
}

// Gathers the measurements from the combo, lets KQCtlPlaceComboList compute the rectangle and
// applies it to the popup. It does nothing if the owner is no longer a combo.
void CKqComboLBox::PlaceList()
{
    auto* combo = dynamic_cast<CKqComboBox*>(CKqBase::FromHandle(m_hOwner));
    QWidget* popup = GetWidget();
    QComboBox* box = combo ? combo->Combo() : nullptr;
    if (!box || !popup)
        return;
    QFont font;
    // The same font serves for measuring and, at the end, for the view, so the computed row height
    // and width match what is shown.
    KQCtlGetFontOf(combo->SelectCtlFont(nullptr, L"W"), font);
    const QFontMetrics metrics(font);
    KQCOMBOLISTPLACE place{};
    // Placement works in screen coordinates, so the combo's corner is converted first.
    const QPoint at = box->mapToGlobal(QPoint(0, 0));
    place.combo = RECT{at.x(), at.y(), at.x() + box->width(), at.y() + box->height()};
    place.itemHeight = metrics.height();
    place.itemCount = box->count();
    place.selected = box->currentIndex();
    // The width comes from the longest text in pixels, not in characters. With no items it stays 0
    // and the list keeps the combo's width.
    for (int i = 0; i < box->count(); ++i)
        place.widestText = std::max(place.widestText, metrics.horizontalAdvance(box->itemText(i)));
    place.fixedWidth = (GetCtlStyle() & KQCBS_FIXEDLISTWIDTH) ? TRUE : FALSE;
    place.screen = CKqComboBox::ScreenSizeForPlacement();
    place.border = 1;
    place.scrollWidth = popup->style() ? popup->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
    const RECT rc = KQCtlPlaceComboList(place);
    popup->setGeometry(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    box->view()->setFont(font);
}

// The exported functions ------------------------------------------------------------

namespace {

// Null when the window has no combo control. The getters below then return a null window and the
// setters E_INVALIDARG.
IKQCombo* ComboOf(HWND window)
{
    return static_cast<IKQCombo*>(KQCtlQueryControl(window, IID_IKQCombo));
}

} // namespace

HWND KQCtl_ComboGetDropDownCtrl(HWND combo)
{
    HWND list = nullptr;
    if (IKQCombo* face = ComboOf(combo))
        face->GetDropDownCtrl(&list);
    return list;
}

HWND KQCtl_ComboGetEditCtrl(HWND combo)
{
    HWND edit = nullptr;
    if (IKQCombo* face = ComboOf(combo))
        face->GetEditCtrl(&edit);
    return edit;
}

HRESULT KQCtl_ComboSetDropDownCtrl(HWND combo, HWND list)
{
    IKQCombo* face = ComboOf(combo);
    return face ? face->SetDropDownCtrl(list) : E_INVALIDARG;
}

HRESULT KQCtl_ComboSetEditCtrl(HWND combo, HWND edit)
{
    IKQCombo* face = ComboOf(combo);
    return face ? face->SetEditCtrl(edit) : E_INVALIDARG;
}

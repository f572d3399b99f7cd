/*
 * Shows a column of captioned rows that opens below the selected row to make room for a window
 * supplied by the parent. The selected index determines the whole layout: GetCustomAreaRect places
 * the open area, and GetItemRect, HitTest and painting derive the rows from it. A press marks a
 * row and a release on the same row calls Select, which asks the parent by a notification, takes
 * over the window it returns and positions it. Images and caption font are shared by the bars and
 * made once.
 */
#include "ctrl/list_bar.h"

#include "widgets/widget_support.h"

#include "ctrl/module.h"
#include "toolbars/toolbar_support.h"

#include <wickel/windows.h>

#include <corbel/desktop_accessors.h>

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

// Code counts by position, not by id: the position is look times 4 plus kind, so the order of the
// entries must not change.
const int CKQListBar::ImageIds[CKQListBar::Images] = {14241, 14242, 14243, 14244, 14248, 14246,
                                                      14247, 14249, 14250, 14251, 14252, 14253};

namespace {

// The rows' images, drawn once per process: three looks (normal, pressed,
// hot), each a cap under the selected row, a cap of the selected row, a
// plain cap and a body.
void RegisterListBarImages()
{
    static const bool registered = [] {
        const QColor looks[3] = {QColor(150, 148, 146), QColor(110, 108, 106), QColor(180, 178, 176)};
        for (int i = 0; i < CKQListBar::Images; ++i) {
            // Image 6, for example, has look 1 and kind 2: the plain cap of a pressed row.
            // RowImages relies on the same arithmetic.
            const int look = i / 4;
            const int kind = i % 4;
            QImage image(kind == 3 ? 30 : 15, CKQListBar::RowHeight, QImage::Format_RGB32);
            image.fill(looks[look].darker(100 + 8 * kind));
            QPainter painter(&image);
            painter.setPen(looks[look].lighter(130));
            painter.drawLine(0, 0, image.width() - 1, 0);
            painter.setPen(looks[look].darker(160));
            painter.drawLine(0, image.height() - 1, image.width() - 1, image.height() - 1);
            painter.end();
            KQCtlRegisterSkinImage(KqCtrlGetModuleInstance(), CKQListBar::ImageIds[i], image);
        }
        return true;
    }();
    (void)registered;
}

// The shared images and caption font of every list bar.
struct ListBarLook {
    CKqImageList s_bmButtons;
    QFont s_fontCaption;
    ListBarLook()
    {
        // Must come first, since Create below looks the images up by the ids registered here.
        RegisterListBarImages();
        const RECT repeat{5, 0, 25, CKQListBar::RowHeight};
        s_bmButtons.Create(CKQListBar::Images, CKQListBar::ImageIds, &repeat, KqCtrlGetModuleInstance());
        s_fontCaption = QFont(QStringLiteral("Tahoma"));
        s_fontCaption.setPixelSize(11);
        s_fontCaption.setWeight(QFont::Bold);
        s_fontCaption.setStyleStrategy(QFont::PreferAntialias);
    }
};

ListBarLook& Look()
{
    static ListBarLook look;
    return look;
}

} // namespace

CKQListBar::CKQListBar(QWidget* parent, int id) : QWidget(parent)
{
    Look();
    m_hwnd = KQCtlWindowFromWidget(this);
    KQCtlSetDlgCtrlID(m_hwnd, id);
    // Without tracking, Qt reports moves only while a button is down, and no row would turn hot
    // under the pointer.
    setMouseTracking(true);
    // Qt then doesn't clear the background, so paintEvent has to cover the rows and the open area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CKQListBar::~CKQListBar() = default;

int CKQListBar::AddButton(LPCWSTR caption)
{
    m_astrButtons.append(caption ? QString::fromWCharArray(caption) : QString());
    const int index = GetButtonCount() - 1;
    // Without a selection m_nSelected is -1, and InvalidateItems then repaints the whole bar.
    InvalidateItems(m_nSelected, index);
    return index;
}

void CKQListBar::RemoveAllButtons()
{
    m_astrButtons.clear();
    Select(-1);
}

// The gap between the selected row and the next one. With RowHeight taken as 20, a height of 300,
// four rows and row 1 selected, top is 40 and bottom is 300 - 2 * 20 = 260. Its height doesn't
// depend on which row is selected. If whole is FALSE, Frame is taken off the top and left sides.
BOOL CKQListBar::GetCustomAreaRect(RECT* rect, BOOL whole) const
{
    if (!rect)
        return FALSE;
    const QRect client = ClientRect();
    // When there are more rows than fit, only those that fit count, so the area can't get a
    // negative height.
    const int fitting = std::min(GetButtonCount(), client.height() / RowHeight);
    rect->left = client.left();
    rect->right = client.left() + client.width();
    rect->top = (m_nSelected + 1) * RowHeight;
    rect->bottom = client.top() + client.height() + (m_nSelected + 1 - fitting) * RowHeight;
    if (!whole) {
        rect->top += Frame;
        rect->left += Frame;
    }
    return TRUE;
}

// Rows up to the selected one are stacked from the top, the others from the bottom of the open
// area. There is no upper limit on the index, so callers compare with the row count themselves.
BOOL CKQListBar::GetItemRect(int index, RECT* rect) const
{
    if (index < 0 || !rect)
        return FALSE;
    RECT area{};
    GetCustomAreaRect(&area, TRUE);
    const QRect client = ClientRect();
    rect->left = client.left();
    rect->right = client.left() + client.width();
    rect->top = index <= m_nSelected ? index * RowHeight : (index - m_nSelected - 1) * RowHeight + area.bottom;
    rect->bottom = rect->top + RowHeight;
    return TRUE;
}

// Outside the bar the result is -1 and *where is left alone, which is why the mouse handlers start
// it at 0. Inside the open area the selected row is returned, so callers must look at *where to
// tell that from a hit on the row itself.
int CKQListBar::HitTest(QPoint point, UINT* where) const
{
    RECT area{};
    GetCustomAreaRect(&area, TRUE);
    if (point.x() >= area.left && point.x() < area.right && point.y() >= area.top && point.y() < area.bottom) {
        if (where)
            *where = point.y() > area.top + Frame || point.x() > area.left + Frame ? HitCustomArea : HitFrame;
        return m_nSelected;
    }
    if (!ClientRect().contains(point))
        return -1;
    if (where)
        *where = HitButton;
    if (point.y() < area.top)
        return point.y() / RowHeight;
    // In the layout with the area from 40 to 260 and rows of 20, y 285 gives 25 / 20 + 1 + 1 = 3,
    // the last of four rows.
    return (point.y() - area.bottom) / RowHeight + m_nSelected + 1;
}

// Returns 1 when the parent refuses and 0 otherwise, also when nothing changes. The parent gets
// the current window as hWndOld and answers through the record: it supplies hWndNew and may change
// nNew. Hiding the old window is left to it.
int CKQListBar::Select(int index)
{
    if (index == m_nSelected)
        return 0;
    const HWND parent = KQCtlGetParent(m_hwnd);
    if (!parent)
        return 0;
    NMKQLISTBAR record{m_hwnd,
                       static_cast<UINT_PTR>(KQCtlGetDlgCtrlID(m_hwnd)),
                       KQLISTBAR_SELCHANGING,
                       m_nSelected,
                       index,
                       m_hWndControl,
                       nullptr};
    // Cleared during the notification, so a resize meanwhile doesn't move or show the window that
    // is about to be replaced.
    m_hWndControl = nullptr;
    const LRESULT answer =
        KQCtlSendMessage(parent, KQ_WM_NOTIFY, static_cast<WPARAM>(record.idFrom), reinterpret_cast<LPARAM>(&record));
    // A refusal counts only for a real row; clearing the selection with -1 goes through whatever
    // the answer.
    if (answer != 0 && index != -1) {
        m_hWndControl = record.hWndOld;
        return 1;
    }
    // The parent can also turn the request into no selection by writing -1 to nNew.
    if (index == -1 || record.nNew == -1) {
        m_nSelected = -1;
        m_nPressed = -1;
        m_nHot = -1;
        update();
        return 0;
    }
    m_hWndControl = record.hWndNew;
    if (QWidget* shown = KQCtlWidgetFromWindow(m_hWndControl); shown && shown->parentWidget() != this)
        shown->setParent(this);
    const int low = std::min(m_nSelected, record.nNew);
    int high = std::max(m_nSelected, record.nNew);
    // One row more is repainted, because the row under the selected one has a cap of its own.
    // Going from row 1 to row 3 repaints 1 to 4.
    if (high + 1 < GetButtonCount())
        ++high;
    // Has to be set before the next two calls, which compute their rectangles from it.
    m_nSelected = record.nNew;
    InvalidateItems(std::max(low, 0), high);
    UpdateControlPosition();
    return 0;
}

void CKQListBar::UpdateControlPosition()
{
    QWidget* shown = KQCtlWidgetFromWindow(m_hWndControl);
    if (!shown)
        return;
    RECT area{};
    GetCustomAreaRect(&area, FALSE);
    shown->setGeometry(KqQRect(area));
    if (shown->isHidden())
        shown->show();
}

// An index of -1 does nothing, so callers can pass an old hot or pressed row without testing it.
void CKQListBar::InvalidateItem(int index)
{
    RECT row{};
    if (GetItemRect(index, &row))
        update(KqQRect(row));
}

void CKQListBar::InvalidateItems(int a, int b)
{
    RECT first{};
    RECT second{};
    RECT area{};
    if (a < 0 || b < 0 || !GetItemRect(a, &first) || !GetItemRect(b, &second)) {
        update();
        return;
    }
    GetCustomAreaRect(&area, TRUE);
    update(KqQRect(first).united(KqQRect(second)).united(KqQRect(area)));
}

void CKQListBar::RowImages(int index, int* cap, int* body) const
{
    // A row looks pressed only while the pointer is also over it, and hot only while no row is
    // pressed. A pressed, hot and selected row has base 6 and so cap 5 and body 7.
    const int base = index == m_nPressed && index == m_nHot ? 6 : (index == m_nHot && m_nPressed == -1 ? 10 : 2);
    int capImage = base;
    if (index == m_nSelected)
        capImage = base - 1;
    else if (m_nSelected >= 0 && index == m_nSelected + 1)
        capImage = base - 2;
    if (cap)
        *cap = capImage;
    if (body)
        *body = base + 1;
}

void CKQListBar::paintEvent(QPaintEvent*)
{
    ListBarLook& look = Look();
    QPainter painter(this);
    painter.setFont(look.s_fontCaption);
    const QColor background = KQToolbarColour(KQGetBackgroundColor());
    const QRect client = ClientRect();
    RECT area{};
    GetCustomAreaRect(&area, TRUE);
    for (int index = 0; index < GetButtonCount(); ++index) {
        RECT row{};
        GetItemRect(index, &row);
        // QRect::bottom is the last row of pixels inside, so + 1 makes it comparable with a RECT
        // edge.
        if (row.bottom <= client.top() || row.top >= client.bottom() + 1)
            continue;
        int cap = 0;
        int body = 0;
        RowImages(index, &cap, &body);
        SIZE capSize{};
        look.s_bmButtons.GetSize(cap, &capSize);
        // Whole images: the image list's hollow drawing would leave the rows' faces out.
        look.s_bmButtons.Draw(painter, RECT{row.left, row.top, row.left + capSize.cx, row.bottom}, cap, 0);
        look.s_bmButtons.Draw(painter, RECT{row.left + capSize.cx, row.top, row.right, row.bottom}, body, KQIL_SHRINKX);
        painter.setPen(QColor(16, 16, 16));
        const QRect text = KqQRect(row);
        painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(m_astrButtons.at(index), Qt::ElideRight, text.width()));
    }
    if (area.bottom > area.top) {
        // The window covers the area except for the frame strips at the top and left, so just
        // those are filled. Without a window the whole area is.
        if (m_hWndControl) {
            painter.fillRect(QRect(area.left, area.top, area.right - area.left, Frame), background);
            painter.fillRect(QRect(area.left, area.top, Frame, area.bottom - area.top), background);
        } else {
            painter.fillRect(KqQRect(area), background);
        }
    }
}

void CKQListBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateControlPosition();
}

void CKQListBar::mousePressEvent(QMouseEvent* event)
{
    UINT where = 0;
    const int row = HitTest(event->position().toPoint(), &where);
    if (event->button() != Qt::LeftButton || where != HitButton || row < 0 || row >= GetButtonCount())
        return;
    // Pressing only marks the row; the selection waits for the release, so the user can still
    // slide off to cancel.
    m_nPressed = row;
    m_bCaptured = true;
    InvalidateItem(row);
}

void CKQListBar::mouseReleaseEvent(QMouseEvent* event)
{
    // leaveEvent drops the pressed row but not the capture flag, so a release can arrive with
    // nothing pressed.
    if (!m_bCaptured || m_nPressed < 0) {
        m_bCaptured = false;
        return;
    }
    // Kept in a local, because Select runs the parent's code and may itself reset m_nPressed. The
    // rectangle is also fetched before Select, which moves the rows.
    const int pressed = m_nPressed;
    RECT row{};
    GetItemRect(pressed, &row);
    const QPoint at = event->position().toPoint();
    if (KqQRect(row).contains(at))
        Select(pressed);
    m_nPressed = -1;
    m_nHot = -1;
    m_bCaptured = false;
    InvalidateItem(pressed);
}

// Repaints the row that loses the highlight and the one that gains it, and does nothing while the
// pointer stays on one row.
void CKQListBar::SetHot(int index)
{
    if (index == m_nHot)
        return;
    const int old = m_nHot;
    m_nHot = index;
    InvalidateItem(old);
    InvalidateItem(index);
}

void CKQListBar::mouseMoveEvent(QMouseEvent* event)
{
    UINT where = 0;
    const int row = HitTest(event->position().toPoint(), &where);
    if (where == HitButton && row >= 0 && row < GetButtonCount())
        SetHot(row);
    else if (m_nHot != -1)
        SetHot(-1);
}

void CKQListBar::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    const int hot = m_nHot;
    const int pressed = m_nPressed;
    m_nHot = -1;
    m_nPressed = -1;
    InvalidateItem(hot);
    InvalidateItem(pressed);
}

void CKQListBar::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept(); // the bar has no menu and offers none of its parent's
}

// The colour popup.
#include "wickel/colour_popup.h"

#include "colour_util.h"

#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace {

// COLORREF keeps red in the low byte, so 0x0000FF is red and 0xFF0000 blue. The position in the
// table is the cell index, counted row by row.
constexpr COLORREF kTable[CColourPopup::kCells] = {0xFFFFFF, 0x000000, 0xC0C0C0, 0x808080, 0x0000FF, 0x000080,
                                                   0x00FFFF, 0x008080, 0x00FF00, 0x008000, 0xFFFF00, 0x808000,
                                                   0xFF0000, 0x800000, 0xFF00FF, 0x800080};

KQColourDialogFn& ColourDialog()
{
    // The static holds the dialog in use, starting with Qt's own. A dialog returns FALSE when the
    // user cancels, and this one leaves *chosen unwritten in that case.
    static KQColourDialogFn dialog = [](QWidget* owner, COLORREF initial, COLORREF* chosen) -> BOOL {
        const QColor picked = QColorDialog::getColor(ColourQ(initial), owner);
        if (!picked.isValid())
            return FALSE;
        *chosen = RGB(static_cast<BYTE>(picked.red()), static_cast<BYTE>(picked.green()), static_cast<BYTE>(picked.blue()));
        return TRUE;
    };
    return dialog;
}

} // namespace

KQColourDialogFn KQCtlSetColourDialog(KQColourDialogFn dialog)
{
    // The old function is handed back so that the caller can restore it. An empty function is
    // allowed; End then treats the custom box as cancelled.
    KQColourDialogFn previous = ColourDialog();
    ColourDialog() = std::move(dialog);
    return previous;
}

COLORREF CColourPopup::TableColour(int index)
{
    // An index outside the table gives 0, the same value as black.
    return index >= 0 && index < kCells ? kTable[index] : 0;
}

CColourPopup::CColourPopup(int x, int y, COLORREF colour, HWND parent, const wchar_t* defaultText,
                           const wchar_t* customText)
    : QWidget(KQCtlWidgetFromWindow(parent), Qt::Popup)
{
    // The popup deletes itself once closed, so it has to be created with new and must not be
    // deleted again by its creator.
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    m_nMargin = std::max(1, style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
    // What remains is the side of the colour swatch that Draw paints, kept at 5 pixels or more.
    // With a margin of 3 the smallest cell is 13, and 13 - 6 - 2 = 5.
    if (m_nCell - 2 * m_nMargin - 2 < 5)
        m_nCell = 2 * m_nMargin + 7;
    m_font = QApplication::font("QMenu");
    m_parent = parent;
    m_initial = m_current = colour;
    if (defaultText)
        m_defaultText = QString::fromWCharArray(defaultText);
    if (customText)
        m_customText = QString::fromWCharArray(customText);
    // Needs the font, the margin, the cell size and both texts, so it runs after they are set.
    Layout(x, y);
    // The chosen cell: the default box, the table's entry, else the custom box.
    if (colour == KQ_CP_DEFAULTCOLOUR && defaultText)
        m_nChosen = KQ_CP_DEFAULTBOX;
    else {
        m_nChosen = -1;
        // The first match wins. A colour that is not in the table marks the custom box, or nothing
        // when there is no custom text.
        for (int i = 0; i < kCells; ++i)
            if (kTable[i] == colour) {
                m_nChosen = i;
                break;
            }
        if (m_nChosen < 0 && customText)
            m_nChosen = KQ_CP_CUSTOMBOX;
    }
    show();
    setFocus();
    // Qt grabs the mouse just for visible widgets, so this has to follow show.
    grabMouse();
}

void CColourPopup::Layout(int x, int y)
{
    int textWidth = 0;
    int boxHeight = 0;
    if (!m_defaultText.isEmpty() || !m_customText.isEmpty()) {
        const QFontMetrics metrics(m_font);
        // The wider of the two texts sets the width for both boxes, so they end up equally wide.
        textWidth = std::max(metrics.horizontalAdvance(m_defaultText), metrics.horizontalAdvance(m_customText)) +
                    2 * m_nMargin;
        boxHeight = 4 * m_nMargin + metrics.height() + 2;
    }
    int width = 2 * m_nMargin + kColumns * m_nCell;
    int height = kRows * m_nCell + 2 * m_nMargin;
    if (!m_defaultText.isEmpty()) {
        width = std::max(width, textWidth);
        // QRect built from two points includes both corners, hence the -1. With margin 1 and
        // boxHeight 20 the box runs from y 1 to 21, is 21 high and adds 23 to the popup's height.
        m_defaultBox = QRect(QPoint(m_nMargin, m_nMargin), QPoint(width - m_nMargin - 1, boxHeight + 2 * m_nMargin - 1));
        height += 2 * m_nMargin + m_defaultBox.height();
    }
    if (!m_customText.isEmpty()) {
        width = std::max(width, textWidth);
        // The box starts at the height reached so far, below the cells, so this step must come
        // after the default box has been added.
        m_customBox = QRect(QPoint(m_nMargin, height), QPoint(width - m_nMargin - 1, height + m_nMargin + boxHeight - 1));
        height += 2 * m_nMargin + m_customBox.height();
    }
    // Kept on the screen: moved in from the sides, above its owner when it would leave the bottom.
    QRect screen(0, 0, 1024, 768);
    if (QScreen* s = QGuiApplication::primaryScreen())
        screen = s->virtualGeometry().isEmpty() ? s->geometry() : s->virtualGeometry();
    // QRect::right() is the last pixel inside, so the edge is one further. The left side is tested
    // afterwards and wins when the popup is wider than the screen.
    if (x + width > screen.right() + 1)
        x = screen.right() + 1 - width;
    if (x < 0)
        x = 0;
    if (y + height > screen.bottom() + 1) {
        const QWidget* owner = parentWidget();
        // Assumes that y was the owner's lower edge. With y = 760, a popup 100 high and an owner
        // 20 high, y becomes 640 and the popup ends at 740, the owner's top.
        y -= height + (owner ? owner->height() : 0);
    }
    setGeometry(x, y, width, height);
}

QRect CColourPopup::CellRect(int index) const
{
    const int column = index % kColumns;
    const int row = index / kColumns;
    int top = row * m_nCell + m_nMargin;
    // The default box moves the cells down by its height plus one margin. IndexAt subtracts the
    // same amount, so the two must be changed together.
    if (!m_defaultText.isEmpty())
        top += m_defaultBox.bottom() + 1 + m_nMargin - m_defaultBox.top();
    return QRect(column * m_nCell + m_nMargin, top, m_nCell, m_nCell);
}

int CColourPopup::IndexAt(QPoint p) const
{
    if (!m_customText.isEmpty() && m_customBox.contains(p))
        return KQ_CP_CUSTOMBOX;
    if (!m_defaultText.isEmpty() && m_defaultBox.contains(p))
        return KQ_CP_DEFAULTBOX;
    // From here on this is CellRect in reverse: margin and default box are taken off, then the
    // rest is divided by the cell size.
    QPoint q = p - QPoint(m_nMargin, m_nMargin);
    if (!m_defaultText.isEmpty())
        q.ry() -= m_defaultBox.height() + m_nMargin;
    // Must come before the divisions, which round toward zero and would count a point just left of
    // or above the cells as column or row 0.
    if (q.x() < 0 || q.y() < 0)
        return -1;
    const int row = q.y() / m_nCell;
    const int column = q.x() / m_nCell;
    if (row >= kRows || column >= kColumns)
        return -1;
    const int index = row * kColumns + column;
    return index < kCells ? index : -1;
}

void CColourPopup::ChangeHot(int index)
{
    // An index past the last cell stands for the custom box, so the table lookups below stay in
    // range.
    if (index >= kCells)
        index = KQ_CP_CUSTOMBOX;
    m_nHot = index;
    // The custom box leaves m_current alone, because its colour is not known until the dialog has
    // run in End.
    if (index >= 0)
        m_current = kTable[index];
    else if (index == KQ_CP_DEFAULTBOX)
        m_current = KQ_CP_DEFAULTCOLOUR;
    update();
    // The parent is told of the colour under the cursor as it changes; for the custom box it gets
    // the initial colour back.
    const COLORREF shown = index >= 0 ? kTable[index] : (index == KQ_CP_DEFAULTBOX ? KQ_CP_DEFAULTCOLOUR : m_initial);
    KQCtlSendMessage(m_parent, KQ_CPN_SELCHANGE, shown, 0);
}

int CColourPopup::RowOf(int index) const
{
    return index / kColumns;
}

int CColourPopup::ColumnOf(int index) const
{
    return index % kColumns;
}

void CColourPopup::Choose()
{
    End(KQ_CPN_SELENDOK);
}

void CColourPopup::Cancel()
{
    End(KQ_CPN_SELENDCANCEL);
}

void CColourPopup::End(UINT message)
{
    // Choosing, cancelling and being hidden from outside all arrive here, and the flag lets just
    // the first one through, so the parent gets one closing message.
    if (m_bClosed)
        return;
    // Must be set before hide, because hideEvent calls Cancel while the flag is still down.
    m_bClosed = true;
    // The grab has to go before the colour dialog opens, or the popup would keep taking the
    // dialog's mouse input.
    releaseMouse();
    hide();
    if (message == KQ_CPN_SELENDCANCEL)
        m_current = m_initial;
    // The hot item decides, not the one marked as chosen. A dialog that is cancelled turns the
    // whole choice into a cancellation with the initial colour.
    if (message == KQ_CPN_SELENDOK && m_nHot == KQ_CP_CUSTOMBOX) {
        COLORREF chosen = m_initial;
        if (ColourDialog() && ColourDialog()(this, m_initial, &chosen)) {
            m_current = chosen;
        } else {
            message = KQ_CPN_SELENDCANCEL;
            m_current = m_initial;
        }
    }
    KQCtlPostMessage(m_parent, message, m_current, 0);
    // Comes last because it triggers the deletion asked for by WA_DeleteOnClose.
    close();
}

void CColourPopup::mouseMoveEvent(QMouseEvent* event)
{
    const int index = IndexAt(event->position().toPoint());
    // Over the margins the last item stays hot, and moving within one cell sends no repeated
    // message.
    if (index != -1 && index != m_nHot)
        ChangeHot(index);
    QWidget::mouseMoveEvent(event);
}

void CColourPopup::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // A release on a margin inside the popup also chooses, taking whichever item is hot. A release
    // outside cancels.
    if (rect().contains(event->position().toPoint()))
        Choose();
    else
        Cancel();
}

void CColourPopup::keyPressEvent(QKeyEvent* event)
{
    const bool hasDefault = !m_defaultText.isEmpty();
    const bool hasCustom = !m_customText.isEmpty();
    const int last = kCells - 1;
    // The arrow keys move in a ring: default box, cells, custom box and round again, passing over
    // a box that has no text. Choosing and cancelling return at once, since the popup is then
    // closing.
    int target = m_nHot;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: Choose(); return;
    case Qt::Key_Escape: Cancel(); return;
    case Qt::Key_Left:
        if (m_nHot == KQ_CP_DEFAULTBOX)
            target = hasCustom ? KQ_CP_CUSTOMBOX : last;
        else if (m_nHot == KQ_CP_CUSTOMBOX)
            target = last;
        else if (m_nHot <= 0)
            target = hasDefault ? KQ_CP_DEFAULTBOX : (hasCustom ? KQ_CP_CUSTOMBOX : last);
        else
            target = m_nHot - 1;
        break;
    case Qt::Key_Up:
        if (m_nHot == KQ_CP_DEFAULTBOX)
            target = hasCustom ? KQ_CP_CUSTOMBOX : last;
        else if (m_nHot == KQ_CP_CUSTOMBOX)
            target = last;
        else if (m_nHot < kColumns)
            target = hasDefault ? KQ_CP_DEFAULTBOX : (hasCustom ? KQ_CP_CUSTOMBOX : last);
        else
            target = m_nHot - kColumns;
        break;
    case Qt::Key_Right:
        if (m_nHot == KQ_CP_DEFAULTBOX)
            target = 0;
        else if (m_nHot == KQ_CP_CUSTOMBOX)
            target = hasDefault ? KQ_CP_DEFAULTBOX : 0;
        else if (m_nHot >= last)
            target = hasCustom ? KQ_CP_CUSTOMBOX : (hasDefault ? KQ_CP_DEFAULTBOX : 0);
        else
            target = m_nHot + 1;
        break;
    case Qt::Key_Down:
        if (m_nHot == KQ_CP_DEFAULTBOX)
            target = 0;
        else if (m_nHot == KQ_CP_CUSTOMBOX)
            target = hasDefault ? KQ_CP_DEFAULTBOX : 0;
        else if (m_nHot < 0)
            target = 0;
        else if (m_nHot + kColumns > last)
            target = hasCustom ? KQ_CP_CUSTOMBOX : (hasDefault ? KQ_CP_DEFAULTBOX : 0);
        else
            target = m_nHot + kColumns;
        break;
    default: QWidget::keyPressEvent(event); return;
    }
    ChangeHot(target);
}

void CColourPopup::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Closed from outside (a click elsewhere, the application left): a cancellation.
    if (!m_bClosed)
        Cancel();
}

bool CColourPopup::event(QEvent* event)
{
    if (event->type() == QEvent::ApplicationStateChange && QGuiApplication::applicationState() != Qt::ApplicationActive)
        Cancel();
    return QWidget::event(event);
}

void CColourPopup::Draw(QPainter& painter)
{
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Button));
    // The hot item looks raised, light at the top and left, and the chosen one sunken with the
    // colours swapped. Hot is tested first, so an item that is both looks raised.
    auto edges = [&](const QRect& r, int index) {
        if (index == m_nHot) {
            painter.setPen(pal.color(QPalette::Light));
            painter.drawLine(r.topLeft(), r.topRight());
            painter.drawLine(r.topLeft(), r.bottomLeft());
            painter.setPen(pal.color(QPalette::Dark));
            painter.drawLine(r.bottomLeft(), r.bottomRight());
            painter.drawLine(r.topRight(), r.bottomRight());
        } else if (index == m_nChosen) {
            painter.setPen(pal.color(QPalette::Dark));
            painter.drawLine(r.topLeft(), r.topRight());
            painter.drawLine(r.topLeft(), r.bottomLeft());
            painter.setPen(pal.color(QPalette::Light));
            painter.drawLine(r.bottomLeft(), r.bottomRight());
            painter.drawLine(r.topRight(), r.bottomRight());
        }
    };
    painter.setFont(m_font);
    if (!m_defaultText.isEmpty()) {
        const QRect inner = m_defaultBox.adjusted(1, 1, -1, -1);
        // The chosen shade is dropped while the box is hot, in line with the raised edges. The
        // cells and the custom box follow the same rule.
        painter.fillRect(inner, m_nChosen == KQ_CP_DEFAULTBOX && m_nHot != KQ_CP_DEFAULTBOX ? pal.color(QPalette::Midlight)
                                                                                          : pal.color(QPalette::Button));
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawRect(m_defaultBox.adjusted(2 * m_nMargin, 2 * m_nMargin, -2 * m_nMargin, -2 * m_nMargin));
        edges(m_defaultBox, KQ_CP_DEFAULTBOX);
        painter.setPen(pal.color(QPalette::ButtonText));
        painter.drawText(m_defaultBox, Qt::AlignCenter | Qt::TextSingleLine, m_defaultText);
    }
    for (int i = 0; i < kCells; ++i) {
        const QRect r = CellRect(i);
        painter.fillRect(r, i == m_nChosen && i != m_nHot ? pal.color(QPalette::Light) : pal.color(QPalette::Button));
        // Drawn after the cell's background, which would otherwise cover the edges.
        edges(r.adjusted(0, 0, -1, -1), i);
        const QRect swatch = r.adjusted(m_nMargin + 1, m_nMargin + 1, -(m_nMargin + 1), -(m_nMargin + 1));
        painter.fillRect(swatch, ColourQ(kTable[i]));
        painter.setPen(pal.color(QPalette::Dark));
        // drawRect with a one-pixel pen reaches one pixel past the width and height, so the
        // outline is shrunk to stay on the swatch.
        painter.drawRect(swatch.adjusted(0, 0, -1, -1));
    }
    if (!m_customText.isEmpty()) {
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawLine(m_customBox.left() + 2 * m_nMargin, m_customBox.top(), m_customBox.right() - 2 * m_nMargin,
                         m_customBox.top());
        const QRect inner = m_customBox.adjusted(1, 1, -1, -1);
        painter.fillRect(inner, m_nChosen == KQ_CP_CUSTOMBOX && m_nHot != KQ_CP_CUSTOMBOX ? pal.color(QPalette::Midlight)
                                                                                        : pal.color(QPalette::Button));
        edges(m_customBox, KQ_CP_CUSTOMBOX);
        painter.setPen(pal.color(QPalette::ButtonText));
        painter.drawText(m_customBox, Qt::AlignCenter | Qt::TextSingleLine, m_customText);
    }
    painter.setPen(pal.color(QPalette::Light));
    // The outer frame is drawn last so that the fills above cannot cover it.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

QImage CColourPopup::Render()
{
    QImage picture(size(), QImage::Format_RGB32);
    QPainter painter(&picture);
    // A new QImage starts with undefined pixels; Draw fills the whole rectangle first, so none of
    // them remain. Sharing Draw with paintEvent keeps the picture the same as the popup on screen.
    Draw(painter);
    return picture;
}

void CColourPopup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Draw(painter);
}

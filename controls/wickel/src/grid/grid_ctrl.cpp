/*
 * Shows a grid of cells as a Qt widget and turns mouse, keyboard, wheel and clipboard input into
 * calls on the cell model behind it. OnDraw() paints for both paintEvent() and Render(). Mouse
 * handling is a small state machine in m_mouseMode: hovering finds a divider, a press picks the
 * action, moves continue it and the release completes it, while a timer scrolls during a selection
 * drag. Editing runs from StartEdit() through CreateCellEditor() to a child widget, whose
 * EndEdit() hands the text back to OnEndEdit(), which stores it and may open the next cell.
 * Listeners hear of these steps through SendGridNotify().
 */
#include "grid/grid_ctrl.h"

#include <platform/text.h>

#include <wickel/image_list.h>
#include <wickel/windows.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>

// Just the three colour channels are taken over, the top byte is dropped. CLR_DEFAULT therefore
// has to be tested before a cell colour gets here, as the drawing methods do, or it would come out
// as an ordinary colour.
QColor KQGridColor(COLORREF color)
{
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

COLORREF KQGridColorRef(const QColor& color)
{
    return RGB(static_cast<BYTE>(color.red()), static_cast<BYTE>(color.green()), static_cast<BYTE>(color.blue()));
}

namespace {

// The length is passed along, so the conversion does not stop at a zero character inside the text.
QString ToQ(const CString& text)
{
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.size()));
}

CString FromQ(const QString& text)
{
    return CString(text.toStdWString());
}

// QRect built from two points counts both corners as inside, so right and bottom become the last
// pixels of the rectangle: a RECT of 0, 0, 10, 10 gives a QRect 11 pixels wide and high. The
// one-pixel adjustments in the drawing code build on this.
QRect ToQRect(const RECT& rect)
{
    return QRect(QPoint(rect.left, rect.top), QPoint(rect.right, rect.bottom));
}

// Right wins over centre and bottom over vertical centre when several flags are set; with none set
// the text goes left and top. DT_CENTER with DT_VCENTER, for example, gives AlignHCenter with
// AlignVCenter.
int Alignment(UINT format)
{
    int align = (format & DT_RIGHT) ? Qt::AlignRight : (format & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
    align |= (format & DT_BOTTOM) ? Qt::AlignBottom : (format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    if (format & 0x10)
        align |= Qt::TextWordWrap;
    return align;
}

// The ellipsis is measured with the painter's current font and the text drawn with its current
// pen, so callers set both first.
void DrawCellText(QPainter& painter, const QRect& rect, const CString& text, UINT format)
{
    QString shown = ToQ(text);
    if (format & 0x8000) // end ellipsis
        shown = painter.fontMetrics().elidedText(shown, Qt::ElideRight, rect.width());
    painter.drawText(rect, Alignment(format), shown);
}

// Returns 0 for a key the grid has no code for. Tab and Backtab share one code, so the direction
// is lost here. Backspace has no entry and reaches the editor through the typed text in
// keyPressEvent() instead.
int GridKey(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return gridkey::kTab;
    case Qt::Key_PageUp: return gridkey::kPrior;
    case Qt::Key_PageDown: return gridkey::kNext;
    case Qt::Key_End: return gridkey::kEnd;
    case Qt::Key_Home: return gridkey::kHome;
    case Qt::Key_Left: return gridkey::kLeft;
    case Qt::Key_Up: return gridkey::kUp;
    case Qt::Key_Right: return gridkey::kRight;
    case Qt::Key_Down: return gridkey::kDown;
    case Qt::Key_Delete: return gridkey::kDelete;
    case Qt::Key_Return:
    case Qt::Key_Enter: return gridkey::kReturn;
    case Qt::Key_Escape: return gridkey::kEscape;
    default: return 0;
    }
}

// A range test: it holds as long as the movement codes lie together between kPrior and kDown, with
// no other key code among them.
bool IsMoveKey(int key)
{
    return key >= gridkey::kPrior && key <= gridkey::kDown;
}

// An editor's text as the key or click that opened it leaves it: the caret
// after the text, the last character gone, all selected, or replaced by a
// typed character.
void ApplyOpeningCharacter(QLineEdit* edit, int character)
{
    if (character == gridkey::kMouse || character == gridkey::kReturn) {
        edit->end(false);
    } else if (character == gridkey::kBack) {
        // backspace() deletes before the caret, so the caret has to be at the end first: "abc"
        // opens as "ab".
        edit->end(false);
        edit->backspace();
    } else if (IsMoveKey(character)) {
        edit->selectAll();
    } else {
        edit->selectAll();
        // insert() replaces the selection, which is why everything is selected first: typing x
        // over "abc" leaves "x".
        edit->insert(QString(QChar(static_cast<char16_t>(character))));
    }
}

// The edit box of a text cell.
class CInPlaceEdit final : public QLineEdit, public CGridEditor {
public:
    // The box is a child of the grid, so rect is in grid coordinates. The opening character is
    // applied last, because it works on the text and caret that the lines before it set up.
    CInPlaceEdit(CGridCtrl* grid, const QRect& rect, int align, int row, int col, const CString& text, int character)
        : QLineEdit(grid), CGridEditor(grid, row, col, text, -1), m_leaveOnArrows(character != gridkey::kMouse)
    {
        setGeometry(rect);
        setAlignment(Qt::Alignment(align) | Qt::AlignVCenter);
        setFont(grid->GridQFont());
        setText(ToQ(text));
        show();
        setFocus(Qt::OtherFocusReason);
        ApplyOpeningCharacter(this, character);
    }
    QWidget* Widget() override { return this; }

protected:
    CString CurrentText() const override { return FromQ(text()); }
    bool event(QEvent* event) override
    {
        // Tab ends editing instead of moving the focus.
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                EndEdit(gridkey::kTab);
                return true;
            }
        }
        return QLineEdit::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = GridKey(event);
        // Home and End stay with the caret inside the box. The other movement keys leave the cell
        // when the keyboard opened the box, so cells can be filled in one after another; in a box
        // opened by mouse they move the caret unless Ctrl is held.
        if (IsMoveKey(key) && key != gridkey::kHome && key != gridkey::kEnd &&
            (m_leaveOnArrows || (event->modifiers() & Qt::ControlModifier))) {
            EndEdit(key);
            return;
        }
        if (key == gridkey::kEscape) {
            // OnEndEdit() stores the text whatever key ended the editing, so cancelling works by
            // putting the starting text back before EndEdit() reads it.
            setText(ToQ(m_startText));
            EndEdit(key);
            return;
        }
        if (key == gridkey::kReturn) {
            EndEdit(key);
            return;
        }
        QLineEdit::keyPressEvent(event);
        // The box grows with its text, up to the grid's right edge.
        const int needed = fontMetrics().horizontalAdvance(text()) + 5;
        // Measured after the base class has handled the key, so the new character counts. Text 110
        // pixels wide needs 115: a 100-pixel box at x 50 grows to 115 in a 400-pixel grid, but
        // stays at 100 in a 150-pixel one.
        if (needed > width() - 5 && parentWidget())
            resize(std::min(needed, parentWidget()->width() - x()), height());
    }
    // Key 0 stores the text and leaves the focus where it went. Hiding the box in EndEdit() can
    // bring control back here, and the second call then returns at once because m_closing is set.
    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        EndEdit(0);
    }

private:
    // True when the keyboard opened the box; decides in keyPressEvent() whether arrow and page
    // keys leave the cell without Ctrl.
    bool m_leaveOnArrows;
};

// The combo box of a choice cell (with an edit field) or a list cell.
class CInPlaceList final : public QComboBox, public CGridEditor {
public:
    // listKey is -1 for a choice cell, which takes free text, and otherwise the key of the list
    // whose options are shown. The same value tells CurrentText() later what to return.
    CInPlaceList(CGridCtrl* grid, QRect rect, int row, int col, int listKey, const std::vector<CString>& options,
                 const CString& text, int character)
        : QComboBox(grid), CGridEditor(grid, row, col, text, listKey)
    {
        setEditable(listKey == -1);
        for (const CString& option : options)
            addItem(ToQ(option));
        // The box is as high as the cell; its drop-down shows four lines.
        setMaxVisibleItems(4);
        setFont(grid->GridQFont());
        // At least as wide as the widest option, a scroll bar and two spaces.
        QFontMetrics metrics(grid->GridQFont());
        int widest = 0;
        for (const CString& option : options)
            widest = std::max(widest, metrics.horizontalAdvance(ToQ(option)));
        const int dropWidth =
            widest + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * metrics.horizontalAdvance(QLatin1Char(' '));
        if (rect.width() < dropWidth)
            rect.setWidth(dropWidth);
        setGeometry(rect);
        // With no match, a choice cell shows its own text in the edit field, while a list cell has
        // no such field and keeps the selection it got when the options were added.
        const int found = findText(ToQ(text), Qt::MatchStartsWith);
        if (found >= 0)
            setCurrentIndex(found);
        else if (isEditable())
            setEditText(ToQ(text));
        show();
        setFocus(Qt::OtherFocusReason);
        // A list cell has no edit field, so it ignores the opening character. For a choice cell
        // the filter lets eventFilter() see the keys and the loss of focus that reach the field.
        if (QLineEdit* edit = lineEdit()) {
            edit->installEventFilter(this);
            ApplyOpeningCharacter(edit, character);
        }
    }
    QWidget* Widget() override { return this; }
    int DropDownWidth() const { return width(); }

protected:
    // A choice cell returns its text, a list cell a decimal number with the list key in the upper
    // 16 bits and the option index in the lower 16. Key 3 with index 2 gives 0x00030002, so the
    // text is "196610". CreateCellEditor() takes the number apart again, and both must change
    // together.
    CString CurrentText() const override
    {
        if (m_listKey == -1)
            return FromQ(currentText());
        // With nothing selected the index is -1, which would set every bit of the number; it
        // counts as the first option instead.
        const int index = std::max(currentIndex(), 0);
        const auto number = static_cast<DWORD>(((m_listKey & 0xFFFF) << 16) | index);
        // Printed as a signed number, so list keys from 0x8000 up give a negative text. The cast
        // to DWORD in CreateCellEditor() brings the same bits back.
        return CString(std::to_wstring(static_cast<int>(number)));
    }
    // Returns true when the key ended the editing and must not go on to the combo box. Plain arrow
    // and page keys return false, so they change the selected option; with Ctrl they leave the
    // cell.
    bool HandleKey(QKeyEvent* event)
    {
        const int key = GridKey(event);
        if (IsMoveKey(key) && (event->modifiers() & Qt::ControlModifier)) {
            EndEdit(key);
            return true;
        }
        // As in the edit box, the starting text is restored because EndEdit() stores whatever is
        // shown. Setting the edit text as well covers a choice cell whose text is not among the
        // options.
        if (key == gridkey::kEscape) {
            const int found = findText(ToQ(m_startText));
            if (found >= 0)
                setCurrentIndex(found);
            if (isEditable())
                setEditText(ToQ(m_startText));
            EndEdit(key);
            return true;
        }
        if (key == gridkey::kReturn || key == gridkey::kTab) {
            EndEdit(key);
            return true;
        }
        return false;
    }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event)))
            return true;
        return QComboBox::event(event);
    }
    // Key presses that end the editing are swallowed here, before the edit field acts on them. A
    // loss of focus is only looked at and still passed on.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event)))
            return true;
        if (event->type() == QEvent::FocusOut)
            LeaveIfFocusGone();
        return QComboBox::eventFilter(watched, event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QComboBox::focusOutEvent(event);
        LeaveIfFocusGone();
    }

private:
    // Ends editing when the focus went to another window than the box, its
    // edit field or its drop-down; a box that lost it to nobody stays open.
    void LeaveIfFocusGone()
    {
        QWidget* focus = QApplication::focusWidget();
        // The drop-down is a window of its own, and isAncestorOf() does not look across windows,
        // so the list view is tested separately. Without that, opening the drop-down would end the
        // editing.
        if (!focus || focus == this || isAncestorOf(focus) || (view() && view()->isAncestorOf(focus)) ||
            focus == view())
            return;
        EndEdit(0);
    }
};

} // namespace

// Runs once per editor: hiding the widget can take its focus away and call this again, so
// m_closing is set before anything else happens. The text is read while the widget is still shown.
void CGridEditor::EndEdit(int key)
{
    if (m_closing)
        return;
    m_closing = true;
    const CString text = CurrentText();
    QWidget* widget = Widget();
    widget->hide();
    // The call usually comes from one of the widget's own event handlers, so it must outlive this
    // function; Qt deletes it once control is back in the event loop.
    widget->deleteLater();
    m_grid->OnEndEdit(m_row, m_col, text, key);
}

CGridCtrl::CGridCtrl(QWidget* parent, int rows, int cols, int fixedRows, int fixedCols)
    : QWidget(parent), CGridCore(rows, cols, fixedRows, fixedCols)
{
    setFocusPolicy(Qt::StrongFocus);
    // mouseMoveEvent() has to run with no button down to find the dividers under the pointer.
    setMouseTracking(true);
    // Qt no longer clears the background, so each paint has to cover its whole clip rectangle;
    // OnDraw() does so with the fixed, cell and empty areas.
    setAttribute(Qt::WA_OpaquePaintEvent);
    KQCtlSetClassName(KQCtlWindowFromWidget(this), kGridEngineClass);
    // The m_sys colours remember what the palette gave. OnSysColorChange() compares with them to
    // tell a colour that follows the palette from one set by a caller.
    m_sysText = KQGridColorRef(palette().color(QPalette::Text));
    m_sysBack = KQGridColorRef(palette().color(QPalette::Base));
    m_sysFixedBack = KQGridColorRef(palette().color(QPalette::Button));
    m_sysEmpty = KQGridColorRef(palette().color(QPalette::Dark));
    m_textColor = m_fixedTextColor = m_sysText;
    m_backColor = m_sysBack;
    m_fixedBackColor = m_sysFixedBack;
    m_emptyColor = m_sysEmpty;
    SetGridQFont(QApplication::font());
}

// Child widgets are deleted by the QWidget destructor, which runs after this body. An open editor
// has to be cut off before that, or it could call OnEndEdit() on a grid that is already taken
// apart.
CGridCtrl::~CGridCtrl()
{
    // An editor still open goes with the grid without reporting to it.
    if (m_editor)
        m_editor->Abandon();
    m_notify = nullptr;
}

// ---------------------------------------------------------------- fonts

void CGridCtrl::SetGridQFont(const QFont& font)
{
    LOGFONTW log{};
    // A font set in points reports a pixel size of -1, so its measured height is used instead. The
    // value is stored negative, the GDI way of giving a character height; FontOf() takes the
    // absolute value back.
    log.lfHeight = -(font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height());
    // The weight is reduced to two steps, and 600 is the limit that FontOf() tests to get DemiBold
    // again.
    log.lfWeight = font.weight() >= QFont::DemiBold ? 600 : 400;
    log.lfItalic = font.italic() ? 1 : 0;
    const std::wstring face = font.family().toStdWString();
    platform::CopyTextToField(face, log.lfFaceName, platform::FieldFit::Cut);
    SetGridFont(log);
    const QFontMetrics metrics(font);
    SetFontMetrics(metrics.horizontalAdvance(QLatin1Char(' ')), metrics.height(),
                   metrics.leading() > 0 ? metrics.leading() : 0, metrics.averageCharWidth());
    update();
}

// Turns a stored font back into a Qt font. Qt refuses pixel sizes of 0 or less, so a height of 0
// becomes 1. semiBold can raise the weight but never lowers it.
static QFont FontOf(const LOGFONTW& log, bool semiBold)
{
    QFont font(QString::fromWCharArray(log.lfFaceName));
    font.setPixelSize(std::max<int>(std::abs(log.lfHeight), 1));
    font.setWeight(semiBold || log.lfWeight >= 600 ? QFont::DemiBold : QFont::Normal);
    font.setItalic(log.lfItalic != 0);
    return font;
}

QFont CGridCtrl::GridQFont() const
{
    return FontOf(GetGridFont(), false);
}

// A cell without a font of its own uses the grid font; semiBold applies to either.
QFont CGridCtrl::CellQFont(int row, int col, bool semiBold) const
{
    const LOGFONTW* log = GetCellFont(row, col);
    return FontOf(log ? *log : GetGridFont(), semiBold);
}

// Built on the application font at a fixed size, so the check mark looks the same whatever font
// the grid or cell has.
QFont CGridCtrl::CheckFont()
{
    QFont font;
    font.setPixelSize(14);
    return font;
}

// Adds one margin on each side: text of 40 by 14 pixels with a margin of 3 gives 46 by 20. Line
// breaks in the text count as separate lines.
SIZE CGridCtrl::MeasureText(const CString& text, bool semiBold) const
{
    const QFontMetrics metrics(FontOf(GetGridFont(), semiBold));
    const QSize size = metrics.size(0, ToQ(text));
    return SIZE{size.width() + 2 * m_nMargin, size.height() + 2 * m_nMargin};
}

// Returns null for no image list, an index out of range or an empty image, so callers need one
// test before they draw or measure.
const QImage* CGridCtrl::CellImage(int row, int col) const
{
    const int index = GetCellImage(row, col);
    if (!m_pImageList || index < 0 || index >= m_pImageList->GetStateCount())
        return nullptr;
    const QImage* image = m_pImageList->GetState(index);
    return image && !image->isNull() ? image : nullptr;
}

SIZE CGridCtrl::GetCellExtent(int row, int col)
{
    const bool fixed = row < m_nFixedRows || col < m_nFixedCols;
    // Header cells are measured semi-bold even when they are not drawn so, because DrawFixedCell()
    // makes them semi-bold once the focus enters their row or column, and the text must still fit.
    const QFontMetrics metrics(CellQFont(row, col, fixed));
    const QSize size = metrics.size(0, ToQ(GetDisplayText(row, col)));
    // Text of 40 by 14 with a margin of 3 gives 52 by 20. An image 16 wide and 24 high then adds
    // its width and raises the height: 68 by 24.
    SIZE extent{size.width() + 4 * m_nMargin, size.height() + 2 * m_nMargin};
    if (const QImage* image = CellImage(row, col)) {
        extent.cx += image->width();
        extent.cy = std::max<LONG>(extent.cy, image->height());
    }
    return extent;
}

// ---------------------------------------------------------------- drawing

void CGridCtrl::OnSysColorChange()
{
    const COLORREF text = KQGridColorRef(palette().color(QPalette::Text));
    const COLORREF back = KQGridColorRef(palette().color(QPalette::Base));
    const COLORREF fixedBack = KQGridColorRef(palette().color(QPalette::Button));
    const COLORREF empty = KQGridColorRef(palette().color(QPalette::Dark));
    // A colour still equal to the old palette value follows the palette; one that differs was set
    // on purpose and stays. The comparisons need the old m_sys values, so these are replaced after
    // the last of them.
    if (m_textColor == m_sysText)
        m_textColor = text;
    if (m_fixedTextColor == m_sysText)
        m_fixedTextColor = text;
    if (m_backColor == m_sysBack)
        m_backColor = back;
    if (m_fixedBackColor == m_sysFixedBack)
        m_fixedBackColor = fixedBack;
    if (m_emptyColor == m_sysEmpty)
        m_emptyColor = empty;
    m_sysText = text;
    m_sysBack = back;
    m_sysFixedBack = fixedBack;
    m_sysEmpty = empty;
    // The wheel setting is read again on the same occasion, so the two stay up to date together.
    m_nWheelLines = KQGridReadWheelLines();
}

void CGridCtrl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        OnSysColorChange();
    QWidget::changeEvent(event);
}

// Works in widget coordinates and fills the background of the whole clip, since neither the opaque
// widget nor the fresh image buffer has been cleared before. The order matters: backgrounds, then
// cells, then grid lines on top.
void CGridCtrl::OnDraw(QPainter& painter, const QRect& clip)
{
    RECT visible{};
    const CCellSpan range = GetVisibleRange(&visible);
    const int fw = GetFixedColumnWidth();
    const int fh = GetFixedRowHeight();
    // Without columns or rows the used area ends at 0, so the empty colour covers the whole clip.
    const int vr = m_nCols ? visible.right : 0;
    const int vb = m_nRows ? visible.bottom : 0;
    const QColor fixedBack = KQGridColor(m_fixedBackColor);
    // The background: fixed areas, the cells, the empty area beyond them.
    if (clip.left() < fw && clip.top() < vb)
        painter.fillRect(QRect(clip.left(), clip.top(), fw - clip.left() + 1, vb - clip.top()), fixedBack);
    if (clip.top() < fh && fw < clip.right() + 1 && clip.left() < vr)
        painter.fillRect(QRect(fw - 1, clip.top(), vr - fw + 1, fh - clip.top()), fixedBack);
    const QRect cells = QRect(QPoint(fw, fh), QPoint(vr - 1, vb - 1)).intersected(clip);
    if (!cells.isEmpty())
        painter.fillRect(cells, KQGridColor(m_backColor));
    const QColor empty = KQGridColor(m_emptyColor);
    if (vr < clip.right() + 1)
        painter.fillRect(QRect(vr, clip.top(), clip.right() + 1 - vr + 1, clip.height() + 1), empty);
    if (vb < clip.bottom() + 1 && clip.left() < vr)
        painter.fillRect(QRect(clip.left(), vb, vr - clip.left() + 1, clip.bottom() + 1 - vb + 1), empty);
    if (m_nRows == 0 || m_nCols == 0)
        return;

    // Cells without a rectangle or outside the clip are skipped, so a small update costs little.
    // Erase is FALSE because the backgrounds are already filled.
    auto draw = [&](int row, int col, bool fixed) {
        RECT rect{};
        if (!GetCellRect(row, col, &rect) || !clip.intersects(ToQRect(rect)))
            return;
        if (fixed)
            DrawFixedCell(painter, row, col, rect, FALSE);
        else
            DrawCell(painter, row, col, rect, FALSE);
    };
    // Four passes: the corner where fixed rows and columns meet, the fixed columns beside the
    // scrolled rows, the fixed rows above the scrolled columns, and last the scrolled cells.
    for (int r = 0; r < m_nFixedRows; ++r)
        for (int c = 0; c < m_nFixedCols; ++c)
            draw(r, c, true);
    for (int r = range.minRow; r <= range.maxRow; ++r)
        for (int c = 0; c < m_nFixedCols; ++c)
            draw(r, c, true);
    for (int r = 0; r < m_nFixedRows; ++r)
        for (int c = range.minCol; c <= range.maxCol; ++c)
            draw(r, c, true);
    for (int r = range.minRow; r <= range.maxRow; ++r)
        for (int c = range.minCol; c <= range.maxCol; ++c)
            draw(r, c, false);

    // Grid lines over the scrolled area only.
    painter.setPen(QPen(KQGridColor(m_gridLineColor), 1));
    // Drawn after the cells because a cell's fill would cover the lines. Each line takes the last
    // pixel of its column: with a fixed width of 50 and a first column of 80, x becomes 130 and
    // the line is at 129.
    if (m_nGridLines == GVL_VERT || m_nGridLines == GVL_BOTH) {
        int x = fw;
        for (int c = range.minCol; c <= range.maxCol; ++c) {
            x += m_colWidths[c];
            painter.drawLine(x - 1, fh, x - 1, vb - 1);
        }
    }
    if (m_nGridLines == GVL_HORZ || m_nGridLines == GVL_BOTH) {
        int y = fh;
        for (int r = range.minRow; r <= range.maxRow; ++r) {
            y += m_rowHeights[r];
            painter.drawLine(fw, y - 1, vr - 1, y - 1);
        }
    }
}

// Returns FALSE if there is no such cell. A colour of the cell's own is painted in either case,
// the grid's fixed colour only when erase asks for it.
BOOL CGridCtrl::DrawFixedCell(QPainter& painter, int row, int col, RECT rect, BOOL erase)
{
    const CGridCell* cell = GetCell(row, col);
    if (!cell)
        return FALSE;
    if (cell->backColor != CLR_DEFAULT)
        painter.fillRect(ToQRect(rect), KQGridColor(cell->backColor));
    else if (erase)
        painter.fillRect(ToQRect(rect), KQGridColor(m_fixedBackColor));
    painter.save();
    // The headers of the focus cell's row and column stand out.
    const bool marked = m_focus.IsValid() && (m_focus.row == row || m_focus.col == col);
    painter.setFont(CellQFont(row, col, marked));
    if (!marked) {
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(rect.right, rect.top, rect.left, rect.top);
        painter.drawLine(rect.left, rect.top, rect.left, rect.bottom);
        painter.setPen(palette().color(QPalette::Shadow));
        painter.drawLine(rect.right, rect.top, rect.right, rect.bottom);
        painter.drawLine(rect.right, rect.bottom, rect.left, rect.bottom);
    } else {
        // A raised edge: light top-left, dark bottom-right, two pixels deep.
        const QRect edge(QPoint(rect.left, rect.top), QPoint(rect.right + 1, rect.bottom + 1));
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(edge.topLeft(), edge.topRight());
        painter.drawLine(edge.topLeft(), edge.bottomLeft());
        painter.setPen(palette().color(QPalette::Shadow));
        painter.drawLine(edge.topRight(), edge.bottomRight());
        painter.drawLine(edge.bottomLeft(), edge.bottomRight());
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(edge.right() - 1, edge.top() + 1, edge.right() - 1, edge.bottom() - 1);
        painter.drawLine(edge.left() + 1, edge.bottom() - 1, edge.right() - 1, edge.bottom() - 1);
    }
    // One pixel on each side is left for the edge and the margin is added left and right. An image
    // then moves the text by its width plus a margin: with a margin of 3 and a 16-pixel image, the
    // text starts 23 pixels from the cell's left edge.
    QRect text = ToQRect(rect).adjusted(1 + m_nMargin, 1, -1 - m_nMargin, -1);
    if (const QImage* image = CellImage(row, col)) {
        painter.drawImage(text.topLeft(), *image);
        text.setLeft(text.left() + m_nMargin + image->width());
    }
    painter.setPen(KQGridColor(cell->textColor != CLR_DEFAULT ? cell->textColor : m_fixedTextColor));
    DrawCellText(painter, text, cell->text, cell->format);
    painter.restore();
    return TRUE;
}

// The focus state is tested before the selection, so a cell with both shows the frame. The colours
// of the cell itself come before those of the grid, but a selected cell takes both from the
// palette.
BOOL CGridCtrl::DrawCell(QPainter& painter, int row, int col, RECT rect, BOOL)
{
    const CGridCell* cell = GetCell(row, col);
    if (!cell)
        return FALSE;
    const QColor back = KQGridColor(cell->backColor != CLR_DEFAULT ? cell->backColor : m_backColor);
    QColor text = KQGridColor(cell->textColor != CLR_DEFAULT ? cell->textColor : m_textColor);
    painter.save();
    QRect area = ToQRect(rect);
    // One pixel more to the right and below than the cell area; InvalidateCell() enlarges its
    // update by the same amount.
    const QRect filled = area.adjusted(0, 0, 1, 1);
    if (cell->state & GVIS_FOCUSED) {
        // The focus cell shows its frame, never the selection colour.
        painter.fillRect(filled, back);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so this
        // keeps the frame on the outermost pixels of the area. The area then shrinks by one to
        // keep the text off the frame.
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        area.adjust(1, 1, -1, -1);
    } else if (cell->state & GVIS_SELECTED) {
        painter.fillRect(filled, palette().color(QPalette::Highlight));
        text = palette().color(QPalette::HighlightedText);
    } else {
        painter.fillRect(filled, back);
    }
    painter.setFont(cell->type == GVIT_CHECK ? CheckFont() : CellQFont(row, col, false));
    painter.setPen(text);
    area.adjust(m_nMargin, 0, -m_nMargin, 0);
    if (const QImage* image = CellImage(row, col)) {
        painter.drawImage(area.topLeft(), *image);
        area.setLeft(area.left() + m_nMargin + image->width());
    }
    // The text of a list cell is the packed number from the combo box, so the option it stands for
    // is looked up for display.
    DrawCellText(painter, area, cell->type == GVIT_LIST ? GetDisplayText(row, col) : cell->text, cell->format);
    painter.restore();
    return TRUE;
}

// Draws the whole grid without the tracking line. The size is at least 1 by 1, because a QPainter
// cannot work on an empty image.
QImage CGridCtrl::Render()
{
    QImage image(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
    QPainter painter(&image);
    OnDraw(painter, image.rect());
    return image;
}

void CGridCtrl::paintEvent(QPaintEvent* event)
{
    // Painted off-screen and copied in one step, so a paint never flickers.
    const QRect clip = event->rect();
    QImage buffer(clip.size(), QImage::Format_RGB32);
    {
        QPainter painter(&buffer);
        // The buffer is only as large as the clip, while OnDraw() uses widget coordinates; the
        // shift brings the clip's corner to the buffer's origin.
        painter.translate(-clip.topLeft());
        OnDraw(painter, clip);
    }
    QPainter painter(this);
    painter.drawImage(clip.topLeft(), buffer);
    // The tracking line of a divider drag: two pixels, inverted, across the grid.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    if (m_mouseMode == MouseMode::SizingColumn)
        painter.fillRect(QRect(m_lastPoint.x(), 0, 2, height()), Qt::white);
    else if (m_mouseMode == MouseMode::SizingRow)
        painter.fillRect(QRect(0, m_lastPoint.y(), width(), 2), Qt::white);
}

void CGridCtrl::InvalidateCell(int row, int col)
{
    RECT rect{};
    if (IsCellVisible(row, col) && GetCellRect(row, col, &rect))
        update(ToQRect(rect).adjusted(0, 0, 1, 1));
}

// ---------------------------------------------------------------- notifications and layout

long CGridCtrl::SendGridNotify(int row, int col, int code)
{
    // Without a listener the answer is 0.
    return m_notify ? m_notify(row, col, code) : 0;
}

void CGridCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    SetClientSize(width(), height());
}

void CGridCtrl::wheelEvent(QWheelEvent* event)
{
    OnMouseWheel(event->angleDelta().y());
    event->accept();
}

// ---------------------------------------------------------------- mouse

void CGridCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    m_pressPoint = at;
    m_pressedCell = GetCellFromPoint(POINT{at.x(), at.y()}, TRUE);
    if (!IsValid(m_pressedCell.row, m_pressedCell.col))
        return;
    // With Shift the selection starts at the cell that had the focus, so this has to be read
    // before SetFocusCell() changes it below.
    m_selectionStart = (event->modifiers() & Qt::ShiftModifier) ? m_focus : m_pressedCell;
    setFocus(Qt::MouseFocusReason);
    // Pressing the cell that already has the focus prepares editing; the editor opens on release,
    // in mouseReleaseEvent().
    if (m_pressedCell == m_focus) {
        m_mouseMode = MouseMode::PendingEdit;
        return;
    }
    SetFocusCell(-1, -1);
    // The focus never goes to a header by a click: with one fixed row, a press on row 0, column 3
    // puts it on row 1, column 3.
    SetFocusCell(std::max(m_pressedCell.row, m_nFixedRows), std::max(m_pressedCell.col, m_nFixedCols));
    POINT origin{};
    GetCellOrigin(m_pressedCell.row, m_pressedCell.col, &origin);
    // The divider mode comes from the last hover in mouseMoveEvent(). A press just right of a
    // column's left edge sizes the column before it: with column 5 starting at 200 and a zone of
    // 5, a press at 202 sizes column 4, one near the right edge column 5 itself.
    if (m_mouseMode == MouseMode::OverColumnDivider) {
        m_mouseMode = MouseMode::SizingColumn;
        m_sizedIndex =
            (at.x() - origin.x < m_nResizeZone && m_pressedCell.col > 0) ? m_pressedCell.col - 1 : m_pressedCell.col;
    } else if (m_mouseMode == MouseMode::OverRowDivider) {
        m_mouseMode = MouseMode::SizingRow;
        m_sizedIndex =
            (at.y() - origin.y < m_nResizeZone && m_pressedCell.row > 0) ? m_pressedCell.row - 1 : m_pressedCell.row;
    } else {
        ForgetAddedSelection();
        if (event->modifiers() & Qt::ControlModifier)
            KeepSelectionForAdding();
        if (m_pressedCell.row < m_nFixedRows)
            OnFixedRowClick(m_pressedCell);
        else if (m_pressedCell.col < m_nFixedCols)
            OnFixedColumnClick(m_pressedCell);
        else {
            m_mouseMode = m_bListMode ? MouseMode::SelectRows : MouseMode::SelectCells;
            ExtendSelection(m_pressedCell);
            // Choice and list cells open with the first click, without needing the focus
            // beforehand.
            const int type = GetCellType(m_pressedCell.row, m_pressedCell.col);
            if (type == GVIT_CHOICE || type == GVIT_LIST)
                m_mouseMode = MouseMode::PendingEdit;
        }
        // Drives OnTimer() until the button is released. Divider drags do not start it, so they do
        // not scroll the grid.
        if (!m_timerId)
            m_timerId = startTimer(25);
    }
    m_lastPoint = m_pressPoint;
}

void CGridCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // Positions outside the widget are left to OnTimer(), which scrolls the grid during a
    // selection.
    if (!rect().contains(at))
        return;
    if (event->buttons() & Qt::LeftButton) {
        if (!IsValid(m_pressedCell.row, m_pressedCell.col))
            return;
        if (m_mouseMode == MouseMode::SelectColumns || m_mouseMode == MouseMode::SelectRows ||
            m_mouseMode == MouseMode::SelectCells) {
            const CCellID cell = GetCellFromPoint(POINT{at.x(), at.y()}, TRUE);
            if (!IsValid(cell.row, cell.col))
                return;
            ExtendSelection(cell);
            if (cell.row >= m_nFixedRows && cell.col >= m_nFixedCols)
                SetFocusCell(cell.row, cell.col);
        } else if (m_mouseMode == MouseMode::SizingColumn || m_mouseMode == MouseMode::SizingRow) {
            update();
        }
        // update() only schedules a paint, so the tracking line is drawn at the point stored here.
        m_lastPoint = at;
        return;
    }
    // Hovering: the dividers of the header row and the header column.
    MouseMode mode = MouseMode::Idle;
    const CCellID cell = GetCellFromPoint(POINT{at.x(), at.y()}, TRUE);
    POINT origin{};
    if (at.y() < GetFixedRowHeight() && m_bAllowColResize) {
        // Both edges of a column count as dividers, except the left edge of column 0, which has no
        // column before it. A column from 100 with a width of 80 and a zone of 3 reacts from 100
        // to 103 and from 177 on.
        if (IsValid(cell.row, cell.col) && GetCellOrigin(cell.row, cell.col, &origin) &&
            ((at.x() - origin.x <= m_nResizeZone && cell.col != 0) ||
             origin.x + GetColumnWidth(cell.col) - at.x() <= m_nResizeZone))
            mode = MouseMode::OverColumnDivider;
    } else if (at.x() < GetFixedColumnWidth() && m_bAllowRowResize) {
        if (IsValid(cell.row, cell.col) && GetCellOrigin(cell.row, cell.col, &origin) &&
            ((at.y() - origin.y <= m_nResizeZone && cell.row != 0) ||
             origin.y + GetRowHeight(cell.row) - at.y() <= m_nResizeZone))
            mode = MouseMode::OverRowDivider;
    }
    // Kept for the next press or double click, which act on the mode and do not test for a divider
    // themselves.
    m_mouseMode = mode;
    setCursor(mode == MouseMode::OverColumnDivider ? Qt::SizeHorCursor
              : mode == MouseMode::OverRowDivider  ? Qt::SizeVerCursor
                                                   : Qt::ArrowCursor);
    m_lastPoint = at;
}

void CGridCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    const QPoint at = event->position().toPoint();
    // Saved and reset before anything is sent or opened, so listeners and the new editor find the
    // grid idle; keyPressEvent() accepts typed characters only in that state.
    const MouseMode mode = m_mouseMode;
    m_mouseMode = MouseMode::Idle;
    if (mode == MouseMode::SizingColumn || mode == MouseMode::SizingRow)
        update(); // the tracking line goes
    switch (mode) {
    case MouseMode::SelectAll: SendGridNotify(m_focus.row, m_focus.col, GVN_SELECTALL); break;
    case MouseMode::SelectCells: SendGridNotify(m_focus.row, m_focus.col, GVN_SELECTCELLS); break;
    case MouseMode::SelectColumns: SendGridNotify(m_focus.row, m_focus.col, GVN_SELECTCOLUMNS); break;
    case MouseMode::SelectRows: SendGridNotify(m_focus.row, m_focus.col, GVN_SELECTROWS); break;
    case MouseMode::PendingEdit: StartEdit(m_focus.row, m_focus.col, gridkey::kMouse); break;
    case MouseMode::SizingColumn: {
        POINT origin{};
        // A press and release at the same point changes nothing. Otherwise the width runs from the
        // column's left edge to the pointer: an edge at 100 and a release at 160 give 60, and a
        // release left of the edge gives 0.
        if (at != m_pressPoint && GetCellOrigin(m_pressedCell.row, m_sizedIndex, &origin)) {
            SetColumnWidth(m_sizedIndex, std::max(at.x() - origin.x, 0));
            UpdateScrollBars();
            update();
        }
        break;
    }
    case MouseMode::SizingRow: {
        POINT origin{};
        if (at != m_pressPoint && GetCellOrigin(m_sizedIndex, m_pressedCell.col, &origin)) {
            SetRowHeight(m_sizedIndex, std::max(at.y() - origin.y, 0));
            UpdateScrollBars();
            update();
        }
        break;
    }
    default: break;
    }
    if ((mode == MouseMode::SelectCells || mode == MouseMode::PendingEdit) && m_focus.IsValid()) {
        // StartEdit() refuses check cells, so the click itself switches them. Just the single
        // check mark counts as set; any other text is replaced by the mark.
        if (GetCellType(m_focus.row, m_focus.col) == GVIT_CHECK) {
            const bool marked = GetDisplayText(m_focus.row, m_focus.col) == CString(1, kGridCheckMark);
            SetCellText(m_focus.row, m_focus.col, marked ? CString() : CString(1, kGridCheckMark));
            RedrawCell(m_focus.row, m_focus.col);
            SendGridNotify(m_focus.row, m_focus.col, GVN_ITEMCHANGED);
        } else {
            SendGridNotify(m_focus.row, m_focus.col, GVN_CLICK);
        }
    }
    setCursor(Qt::ArrowCursor);
}

void CGridCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const CCellID cell = GetCellFromPoint(POINT{at.x(), at.y()}, TRUE);
    POINT origin{};
    if (m_mouseMode == MouseMode::OverColumnDivider && GetCellOrigin(cell.row, cell.col, &origin)) {
        AutoSizeColumn(at.x() - origin.x < m_nResizeZone && cell.col > 0 ? cell.col - 1 : cell.col);
        update();
    } else if (m_mouseMode == MouseMode::OverRowDivider && GetCellOrigin(cell.row, cell.col, &origin)) {
        AutoSizeRow(at.y() - origin.y < m_nResizeZone && cell.row > 0 ? cell.row - 1 : cell.row);
        update();
    } else if (m_mouseMode == MouseMode::Idle) {
        // Qt sends a double click in place of the second press, so m_pressedCell still comes from
        // the first one.
        if (m_pressedCell.row >= m_nFixedRows && m_pressedCell.col >= m_nFixedCols)
            StartEdit(m_focus.row, m_focus.col, gridkey::kMouse);
        else if (m_bListMode && cell.row >= m_nFixedRows && cell.col >= 0 && cell.col < m_nFixedCols)
            StartEdit(cell.row, cell.col, gridkey::kMouse);
    }
}

void CGridCtrl::timerEvent(QTimerEvent* event)
{
    // Timers other than the selection timer are ignored.
    if (event->timerId() == m_timerId)
        OnTimer();
}

void CGridCtrl::OnTimer()
{
    // A selection dragged beyond the edges scrolls the grid.
    const QPoint p = mapFromGlobal(QCursor::pos());
    const int fh = GetFixedRowHeight();
    const int fw = GetFixedColumnWidth();
    // -1 stands for no scrolling in this direction. The pointer over the headers counts as above
    // the cells, so the focus moves up there, and y is set just below the headers to hit the first
    // visible row.
    int y = -1;
    if (p.y() > height() - 1) {
        MoveFocusByKey(gridkey::kDown, false);
        y = height() - 1;
    } else if (p.y() < fh) {
        MoveFocusByKey(gridkey::kUp, false);
        y = fh + 1;
    }
    // The selection is extended after the focus has moved, so the point falls on the cell that has
    // just scrolled into view. The other coordinate is clamped to the widget, because the pointer
    // may be outside in both directions.
    if (y >= 0)
        ExtendSelection(GetCellFromPoint(POINT{std::clamp(p.x(), 0, width() - 1), y}, TRUE));
    int x = -1;
    if (p.x() > width() - 1) {
        MoveFocusByKey(gridkey::kRight, false);
        x = width() - 1;
    } else if (p.x() < fw) {
        MoveFocusByKey(gridkey::kLeft, false);
        x = fw + 1;
    }
    if (x >= 0)
        ExtendSelection(GetCellFromPoint(POINT{x, std::clamp(p.y(), 0, height() - 1)}, TRUE));
}

// ---------------------------------------------------------------- keyboard and clipboard

void CGridCtrl::keyPressEvent(QKeyEvent* event)
{
    if (!m_focus.IsValid())
        return;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl) {
        switch (event->key()) {
        case Qt::Key_A: SelectAllCellsAndRedraw(); return;
        case Qt::Key_X: CutSelection(); return;
        case Qt::Key_C: CopySelection(); return;
        case Qt::Key_V: PasteClipboard(); return;
        default: break;
        }
    }
    const int key = GridKey(event);
    // Return and Escape do not move the focus. Return goes on with its own character and opens the
    // editor, while Escape is dropped below.
    if (key && key != gridkey::kReturn && key != gridkey::kEscape) {
        MoveFocusByKey(key, event->modifiers() & Qt::ShiftModifier);
        return;
    }
    // A typed character opens the editor with it.
    const QString text = event->text();
    if (ctrl || m_mouseMode != MouseMode::Idle || text.isEmpty())
        return;
    const int character = text.at(0).unicode();
    // Control characters are dropped except Backspace and Return, which open the editor with the
    // last character deleted or with the caret after the text.
    if (character == gridkey::kTab || character == gridkey::kEscape ||
        (character < 32 && character != gridkey::kBack && character != gridkey::kReturn))
        return;
    StartEdit(m_focus.row, m_focus.col, character);
}

void CGridCtrl::CopySelection()
{
    const CString text = CopySelectionText();
    // An empty selection leaves the clipboard as it is.
    if (!text.empty())
        QApplication::clipboard()->setText(ToQ(text));
}

void CGridCtrl::CutSelection()
{
    const CString text = CopySelectionText();
    if (text.empty())
        return;
    // The text is taken and put on the clipboard before the cells are cleared, and with nothing to
    // copy nothing is cleared.
    QApplication::clipboard()->setText(ToQ(text));
    ClearSelectedCells();
}

BOOL CGridCtrl::PasteClipboard()
{
    // Without a focus cell the paste starts at the first visible cell.
    const CCellID target = m_focus.IsValid() ? m_focus : GetFirstVisibleCell();
    const QString text = QApplication::clipboard()->text();
    // A null string ends here with FALSE; an empty one that is not null still goes to PasteText().
    if (text.isNull())
        return FALSE;
    return PasteText(target.row, target.col, FromQ(text));
}

// ---------------------------------------------------------------- in-place editing

void CGridCtrl::StartEdit(int row, int col, int character)
{
    // Scrolls first, because the cell's rectangle, and with it the editor's place, is read below.
    EnsureCellVisible(row, col);
    const CGridCell* cell = GetCell(row, col);
    RECT rect{};
    // An index without a cell, a read-only or check cell, and a cell that is still not visible all
    // leave the grid as it was, and no notification is sent.
    if (!m_bEditable || !cell || !IsCellVisible(row, col) || cell->type == GVIT_CHECK ||
        (cell->state & GVIS_READONLY) || !GetCellRect(row, col, &rect))
        return;
    SendGridNotify(row, col, GVN_BEGINLABELEDIT);
    const int align = (cell->format & DT_RIGHT)    ? Qt::AlignRight
                      : (cell->format & DT_CENTER) ? Qt::AlignHCenter
                                                   : Qt::AlignLeft;
    CreateCellEditor(ToQRect(rect), align, row, col, GetDisplayText(row, col), character);
}

void CGridCtrl::CreateCellEditor(QRect rect, int align, int row, int col, const CString& text, int character)
{
    const CGridCell* cell = GetCell(row, col);
    CGridEditor* editor = nullptr;
    if (cell->type == GVIT_CHOICE) {
        editor = new CInPlaceList(this, rect, row, col, -1, m_defaultChoices, text, character);
    } else if (cell->type == GVIT_LIST) {
        // The reverse of CInPlaceList::CurrentText(): "196610" is 0x00030002, so key 3 and index
        // 2. Text that is no number reads as 0, which means key 0 and index 0. An unknown key or
        // an index past the end of the list opens no editor.
        const auto number = static_cast<DWORD>(std::wcstoll(cell->text.c_str(), nullptr, 10));
        const int key = static_cast<int>(number >> 16);
        const std::vector<CString>* list = GetChoiceList(key);
        const std::size_t index = number & 0xFFFF;
        if (!list || index >= list->size())
            return;
        editor = new CInPlaceList(this, rect, row, col, key, *list, (*list)[index], character);
    } else {
        editor = new CInPlaceEdit(this, rect, align, row, col, text, character);
    }
    // The editor has a window handle, so the dialogs' subclassing leaves it alone.
    KQCtlWindowFromWidget(editor->Widget());
    // The new editor took the focus in its constructor, which normally ends the old one and clears
    // m_editor through OnEndEdit(). An old editor that got no focus event, as in a window that is
    // not active, is ended here. m_editor may take the new value only afterwards, since
    // OnEndEdit() checks it.
    if (m_editor && m_editor != editor && !m_editor->IsClosing())
        m_editor->EndEdit(0);
    m_editor = editor;
    m_editorWidget = editor->Widget();
}

// Called by EndEdit() with the editor already hidden. The text is stored for each key, also for
// Escape, when it is the starting text. With key 0 the focus stays where the user put it.
void CGridCtrl::OnEndEdit(int row, int col, const CString& text, int key)
{
    if (m_editor && m_editor->IsClosing())
        m_editor = nullptr;
    CommitCellText(row, col, text);
    InvalidateCell(row, col);
    SendGridNotify(row, col, GVN_ENDLABELEDIT);
    if (key == gridkey::kTab || key == gridkey::kReturn || key == gridkey::kEscape)
        setFocus(Qt::OtherFocusReason);
    // Movement keys carry the editing on: the focus moves to the neighbouring cell, and its editor
    // opens with the same key, which selects all its text. A cell that StartEdit() refuses just
    // gets the focus.
    if (IsMoveKey(key)) {
        setFocus(Qt::OtherFocusReason);
        MoveFocusByKey(key, false);
        StartEdit(m_focus.row, m_focus.col, key);
    }
}

// The palette control and the shared palette.
#include "wickel/palette_ctrl.h"

#include "wickel/colour_models.h"
#include "colour_util.h"
#include "wickel/module.h"

#include <platform/variant.h>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace {

// Lays out 16 rows of 16. The first holds greys from black to white in steps of 17, so entry 5 is
// 85 in each channel, 0x555555.
void FillSharedPalette(std::vector<COLORREF>& palette)
{
    palette.assign(256, 0);
    for (int i = 0; i < 16; ++i)
        palette[static_cast<std::size_t>(i)] = static_cast<COLORREF>(i * 17) * 0x010101u;
    // Dividing the circle by 17 rather than 16 leaves a gap at the end: the last column is at
    // about 318 degrees.
    const float step = 21.17647f; // 360 / 17 degrees
    // Saturation falls from 1 in row 1 through 0.5 in row 8 to 0 in row 15, so the last row is
    // white throughout.
    for (int r = 1; r < 16; ++r)
        for (int j = 0; j < 16; ++j)
            palette[static_cast<std::size_t>(r * 16 + j)] =
                HsvToColorref(j * step / 360.0f, 1.0f - (r - 1) / 14.0f, 1.0f);
}

// An empty vector means not yet filled. KQCtlSharedPalette relies on that, so callers outside this
// namespace go through it.
std::vector<COLORREF>& SharedPalette()
{
    static std::vector<COLORREF> palette;
    return palette;
}

// A sunken frame in two colours, one pixel wide.
void Frame(QPainter& painter, QRect& r, QColor topLeft, QColor bottomRight)
{
    painter.fillRect(r.left(), r.top(), r.width(), 1, topLeft);
    painter.fillRect(r.left(), r.top(), 1, r.height(), topLeft);
    // Drawn after the top and left edges, so the bottom and right colour takes the two corners
    // they share.
    painter.fillRect(r.left(), r.bottom(), r.width(), 1, bottomRight);
    painter.fillRect(r.right(), r.top(), 1, r.height(), bottomRight);
    // Shrinks the caller's rectangle by the frame, so a second call nests inside the first and a
    // later fill covers just what is left.
    r.adjust(1, 1, -1, -1);
}

} // namespace

// Fills the palette on first use and again after a reset. The reference is to the shared vector
// itself, so writing through it changes what later palettes start with.
std::vector<COLORREF>& KQCtlSharedPalette()
{
    std::vector<COLORREF>& palette = SharedPalette();
    if (palette.empty())
        FillSharedPalette(palette);
    return palette;
}

// Only empties the shared vector; the next KQCtlSharedPalette call restores the default colours.
// Palettes already open keep their own cells.
void KQCtlResetSharedPalette()
{
    SharedPalette().clear();
}

CPaletteCtrl::CPaletteCtrl()
{
    SetValueType(VT_I4);
    VARIANT zero;
    VariantInit(&zero);
    zero.vt = VT_I4;
    zero.lVal = 0;
    CKqBase::SetValue(&zero);
    // Takes a private copy, so later changes to the shared palette do not show in this control.
    m_cells = KQCtlSharedPalette();
    // Adding kColumns - 1 before dividing rounds up, so a partly filled last row still counts.
    m_nTotalRows = static_cast<int>((m_cells.size() + kColumns - 1) / kColumns);
}

CPaletteCtrl::~CPaletteCtrl() = default;

QWidget* CPaletteCtrl::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    widget->setMouseTracking(true);
    return widget;
}

int CPaletteCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    QWidget* widget = GetWidget();
    if (widget) {
        auto* scroll = new QScrollBar(Qt::Vertical, widget);
        scroll->setRange(0, 100);
        scroll->setValue(0);
        KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(scroll), 100);
        // The bar is both sender and context object, so Qt drops the connection when the bar is
        // destroyed.
        QObject::connect(scroll, &QScrollBar::actionTriggered, scroll, [this](int action) {
            switch (action) {
            case QAbstractSlider::SliderSingleStepAdd: Scroll(KQPAL_SB_LINEDOWN, 0); break;
            case QAbstractSlider::SliderSingleStepSub: Scroll(KQPAL_SB_LINEUP, 0); break;
            case QAbstractSlider::SliderPageStepAdd: Scroll(KQPAL_SB_PAGEDOWN, 0); break;
            case QAbstractSlider::SliderPageStepSub: Scroll(KQPAL_SB_PAGEUP, 0); break;
            case QAbstractSlider::SliderMove:
                // When actionTriggered fires, Qt has updated the slider position but not yet the
                // value, so the position is the one to read.
                if (m_scroll)
                    Scroll(KQPAL_SB_THUMBTRACK, m_scroll->sliderPosition());
                break;
            default: break;
            }
        });
        // Must be set before OnSize, which places the bar only when m_scroll is there.
        m_scroll = scroll;
        OnSize(widget->width(), widget->height());
    }
    return 0;
}

void CPaletteCtrl::OnSize(int width, int height)
{
    CKqBase::OnSize(width, height);
    // Integer division counts whole rows only; a strip left over at the bottom belongs to no cell.
    m_nVisibleRows = height / kCellHeight;
    m_nTotalRows = static_cast<int>((m_cells.size() + kColumns - 1) / kColumns);
    m_rcCells = RECT{0, 0, kCellWidth * kColumns, kCellHeight * m_nVisibleRows};
    if (m_scroll) {
        m_scroll->blockSignals(true);
        // The range goes first because the bar clamps its value to it. With 16 rows and 10 visible
        // it is 0 to 6; when all rows fit it collapses to 0.
        m_scroll->setRange(0, std::max(0, m_nTotalRows - m_nVisibleRows));
        m_scroll->setPageStep(std::max(1, m_nVisibleRows));
        m_scroll->setValue(m_nFirstRow);
        m_scroll->blockSignals(false);
        const int w = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        m_scroll->setGeometry(m_rcCells.right, m_rcCells.top, w, m_rcCells.bottom);
    }
}

void CPaletteCtrl::OnDestroy()
{
    // Stored cells went back to the shared palette when they changed; writing
    // them all again here would undo what a later palette stored.
    CKqBase::OnDestroy();
    if (QWidget* tip = ToolTipWidget())
        tip->hide();
}

COLORREF CPaletteCtrl::Colour()
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    CKqBase::GetValue(&v);
    return static_cast<COLORREF>(v.lVal);
}

int CPaletteCtrl::IndexOf(POINT p) const
{
    if (!ColourInside(m_rcCells, p))
        return -1;
    // Widget position plus scroll offset: column 3 of the second visible row, with m_nFirstRow at
    // 2, is 3 * kColumns + 3. Points outside the cells, or past the last colour, give -1.
    const int index = p.x / kCellWidth + (p.y / kCellHeight + m_nFirstRow) * kColumns;
    return index >= static_cast<int>(m_cells.size()) ? -1 : index;
}

BOOL CPaletteCtrl::CellRect(int index, RECT* rect) const
{
    // Undoes the scroll offset; a negative result means the cell is scrolled off above. The
    // rectangle is optional, so a null pointer makes this a plain visibility test.
    const int i = index - m_nFirstRow * kColumns;
    if (i < 0 || i / kColumns >= m_nVisibleRows)
        return FALSE;
    if (rect) {
        const int x = (i % kColumns) * kCellWidth;
        const int y = (i / kColumns) * kCellHeight;
        *rect = RECT{x, y, x + kCellWidth, y + kCellHeight};
    }
    return TRUE;
}

void CPaletteCtrl::Scroll(int code, int position)
{
    int row = m_nFirstRow;
    switch (code) {
    case KQPAL_SB_LINEUP: row = std::max(0, row - 1); break;
    case KQPAL_SB_LINEDOWN: row = std::min(m_nTotalRows - 1, row + 1); break;
    case KQPAL_SB_PAGEUP: row = std::max(0, row - m_nVisibleRows); break;
    case KQPAL_SB_PAGEDOWN: row = std::min(m_nTotalRows - 1, row + m_nVisibleRows); break;
    case KQPAL_SB_TOP: row = 0; break;
    case KQPAL_SB_BOTTOM: row = m_nTotalRows - 1; break;
    case KQPAL_SB_THUMBPOSITION:
    // The inner max keeps the upper bound from dropping below the lower one for an empty palette,
    // which std::clamp does not allow.
    case KQPAL_SB_THUMBTRACK: row = std::clamp(position, 0, std::max(0, m_nTotalRows - 1)); break;
    default: return;
    }
    // With no rows the line-down, page-down and bottom cases give -1; this brings them back to 0.
    m_nFirstRow = std::max(0, row);
    // In a thumb drag the bar already holds the position, so it is written back only for the other
    // codes, with signals held.
    if (m_scroll && code != KQPAL_SB_THUMBPOSITION && code != KQPAL_SB_THUMBTRACK) {
        m_scroll->blockSignals(true);
        m_scroll->setValue(m_nFirstRow);
        m_scroll->blockSignals(false);
    }
    if (QWidget* widget = GetWidget())
        widget->update();
}

QImage CPaletteCtrl::Render()
{
    QWidget* widget = GetWidget();
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return QImage();
    QImage picture(widget->size(), QImage::Format_RGB32);
    picture.fill(ColourQ(KQCtlGetBackgroundColor()));
    QPainter painter(&picture);
    for (int row = 0; row < m_nVisibleRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            const int index = (m_nFirstRow + row) * kColumns + column;
            QRect r(column * kCellWidth, row * kCellHeight, kCellWidth, kCellHeight);
            if (index >= static_cast<int>(m_cells.size())) {
                painter.fillRect(r, ColourQ(KQCtlGetBackgroundColor()));
                continue;
            }
            Frame(painter, r, QColor(128, 128, 128), QColor(255, 255, 255));
            // The pressed cell goes without its inner frame, so its colour area grows by one pixel
            // on each side. That is the only sign of the press.
            if (index != m_nPressed)
                Frame(painter, r, QColor(0, 0, 0), QColor(255, 255, 255));
            painter.fillRect(r, ColourQ(m_cells[static_cast<std::size_t>(index)]));
        }
    return picture;
}

// Only remembers the cell. The value changes on release, in ReleasePress.
void CPaletteCtrl::Press(POINT p)
{
    const int index = IndexOf(p);
    if (index < 0)
        return;
    m_bCaptured = TRUE;
    m_nPressed = index;
    if (QWidget* widget = GetWidget())
        widget->update();
}

void CPaletteCtrl::ReleasePress()
{
    if (!m_bCaptured)
        return;
    m_bCaptured = FALSE;
    if (m_nPressed < 0)
        return;
    // Read before m_nPressed is reset, as that is its index. The colour is that of the cell
    // pressed, wherever the button is let go.
    const COLORREF colour = m_cells[static_cast<std::size_t>(m_nPressed)];
    m_nPressed = -1;
    if (QWidget* widget = GetWidget())
        widget->update();
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = static_cast<LONG>(colour);
    // Stored before the notice goes out, so a parent that reads the value in its handler gets the
    // new colour.
    CKqBase::SetValue(&v);
    NotifyParent(KQCTLN_CHANGED, 0, TRUE);
}

// Puts the control's current colour into the cell under the pointer. The selected value stays as
// it was and the parent is not notified.
void CPaletteCtrl::Store(POINT p)
{
    const int index = IndexOf(p);
    if (index < 0)
        return;
    const COLORREF colour = Colour();
    m_cells[static_cast<std::size_t>(index)] = colour;
    // At once into the shared palette, so no other palette's closing undoes it.
    std::vector<COLORREF>& shared = KQCtlSharedPalette();
    // The shared palette may differ in size from this control's copy, so the index is checked
    // again.
    if (static_cast<std::size_t>(index) < shared.size())
        shared[static_cast<std::size_t>(index)] = colour;
    if (QWidget* widget = GetWidget())
        widget->update();
}

LRESULT CPaletteCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == KQ_WM_VSCROLL) {
        Scroll(LOWORD(wParam), HIWORD(wParam));
        return 0;
    }
    if (message == kColourCancelMode) {
        // With the capture flag clear, the release that follows selects nothing.
        m_bCaptured = FALSE;
        return 0;
    }
    return CKqBase::WindowProc(message, wParam, lParam);
}

bool CPaletteCtrl::OnWidgetEvent(QEvent* event)
{
    KQMOUSEROUTE route;
    route.render = [this] { return Render(); };
    route.press = [this](POINT p, Qt::KeyboardModifiers) { Press(p); };
    if (RouteMouse(event, route))
        return true;
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint p = mouse->position().toPoint();
        // Releases are handled here and not through the route because the button matters: left
        // selects the pressed cell, right stores into the cell under the pointer.
        if (mouse->button() == Qt::LeftButton)
            ReleasePress();
        else if (mouse->button() == Qt::RightButton)
            Store(POINT{p.x(), p.y()});
        return true;
    }
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

void KQCtlRegisterPaletteClass()
{
    // The static runs the registration once, however often this is called. The factory hands a new
    // control to whoever calls it.
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CPaletteCtrl", []() -> CKqBase* { return new CPaletteCtrl; });
        return true;
    }();
    (void)registered;
}

// The histogram display.
#include "wickel/histogram.h"

#include "wickel/module.h"
#include "wickel/notify.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3. Pixel steps therefore stay even across zero.
int RoundHalfUp(double z)
{
    return static_cast<int>(std::floor(z + 0.5));
}

const QColor kHistoBack(20, 20, 20);
const QColor kHistoZero(210, 210, 210);

} // namespace

CHistoControl::CHistoControl()
{
    m_xHistogramControl.m_pThis = this;
    SetValueType(VT_R4);
}

IUnknown* CHistoControl::GetControlFace(REFIID riid)
{
    return riid == IID_IKQHistogramControl ? &m_xHistogramControl : nullptr;
}

QWidget* CHistoControl::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    // Qt no longer clears the widget before a paint event, which works because Render fills the
    // whole picture.
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    // With this policy a right click arrives as the ContextMenu event that OnWidgetEvent handles.
    widget->setContextMenuPolicy(Qt::DefaultContextMenu);
    return widget;
}

int CHistoControl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    KQCtlSetProp(GetCtlWindow(), L"KQCTLNOTIFY", GetOwnUnknown());
    return 0;
}

// Keeps a 6 pixel margin around the plot. SetHistogramScale and SetHistogramData compute from this
// rectangle, so a new size reaches the curves through those two calls, in that order.
void CHistoControl::OnSize(int width, int height)
{
    CKqBase::OnSize(width, height);
    m_nLeft = 6;
    m_nTop = 6;
    m_nRight = width - 6;
    m_nBottom = height - 6;
}

// Yields pixel = value * scale + offset for both axes. The y scale is negative because rows grow
// downwards: with m_nTop 6, m_nBottom 106 and values from 0 to 1 it is -100 with offset 106, so
// 0.25 lands on row 81. The caller must have made sure that both spans are above zero.
void CHistoControl::DeriveScale()
{
    m_dYScale = (m_nTop - m_nBottom) / (m_dYMax - m_dYMin);
    m_dXScale = (m_nRight - m_nLeft) / (m_dXMax - m_dXMin);
    m_dYOffset = m_nBottom - m_dYMin * m_dYScale;
    m_dXOffset = m_nLeft - m_dXMin * m_dXScale;
}

HRESULT CHistoControl::SetHistogramScale(double xMinimum, double xMaximum, double yMinimum, double yMaximum,
                                         double binWidth)
{
    // Keeps DeriveScale from dividing by zero or nearly so, and the negated form refuses NaN too.
    // A refusal leaves the former scale in force.
    if (!(yMaximum - yMinimum >= 0.000001) || !(xMaximum - xMinimum >= 0.000001))
        return E_FAIL;
    m_dXMin = xMinimum;
    m_dXMax = xMaximum;
    m_dYMin = yMinimum;
    m_dYMax = yMaximum;
    m_dBinWidth = binWidth;
    DeriveScale();
    return S_OK;
}

int CHistoControl::ClampColumn(double z) const
{
    // In a window narrower than 12 pixels m_nRight falls below m_nLeft. The max keeps the bounds
    // in order, as std::clamp is undefined otherwise.
    return std::clamp(RoundHalfUp(z), m_nLeft, std::max(m_nLeft, m_nRight));
}

// For the value 0 only the offset remains of value * scale + offset. The row may lie outside the
// plot; Render clamps it.
int CHistoControl::ZeroRow() const
{
    return RoundHalfUp(m_dYOffset);
}

// Makes missing curves on demand: row 5 on an empty control creates six. The pointer holds only
// until a later call grows the vector, so it must not be kept.
KQHISTOCURVE* CHistoControl::Row(int row)
{
    if (row < 0)
        return nullptr;
    if (static_cast<std::size_t>(row) >= m_curves.size())
        m_curves.resize(static_cast<std::size_t>(row) + 1);
    return &m_curves[static_cast<std::size_t>(row)];
}

// Turns bins into one pixel row per plot column, using the scale as it is at the time of the call.
// Bins that round to the same column are averaged, and a bin wider than a column fills all columns
// up to the next bin's. Nothing is repainted here; RedrawHistogram does that.
HRESULT CHistoControl::SetHistogramData(const float* values, int count, int row)
{
    if (!values || count == 0)
        return S_FALSE;
    // Checked before the curves grow: a row or count that cannot be meant.
    if (row < 0 || count < 0 || count > KQHISTO_MAXBINS)
        return E_INVALIDARG;
    KQHISTOCURVE* curve = Row(row);
    // One more than the difference, since both edge columns can be hit. All columns start on the
    // zero row, so those before the first bin's centre stay there.
    const int width = std::max(0, m_nRight - m_nLeft) + 1;
    const int zero = ZeroRow();
    curve->columns.assign(static_cast<std::size_t>(width), zero);
    // Places a bin by its middle. With m_dXMin 0, bin width 1, scale 2 and offset 6, bin 0 lands
    // on column 7 and bin 1 on column 9. Bins beyond the plot end up on its edge column.
    auto centre = [&](int i) {
        return ClampColumn((m_dXMin + (i + 0.5) * m_dBinWidth) * m_dXScale + m_dXOffset);
    };
    // Fills the columns from "from" up to but not including "to". A run made of zeros has a count
    // of 0; the max turns that into 0 / 1 and so into the zero row.
    auto write = [&](int from, int to, double sum, int counted) {
        const int y = RoundHalfUp(sum / std::max(counted, 1) * m_dYScale + m_dYOffset);
        for (int c = from; c < to; ++c)
            curve->columns[static_cast<std::size_t>(c - m_nLeft)] = y;
    };
    int current = centre(0);
    double sum = values[0];
    int counted = values[0] != 0 ? 1 : 0;
    for (int i = 1; i < count; ++i) {
        const int c = centre(i);
        // A new column ends the run. With scale 0.5, offset 6 and bin width 1, bins 1 and 2 both
        // round to column 7, so values of 3 and 0 there give an average of 3, not 1.5.
        if (c > current) {
            write(current, c, sum, counted);
            current = c;
            sum = 0;
            counted = 0;
        }
        sum += values[i];
        // Negative values count as well as positive ones; zero bins do not lower the average.
        if (values[i] != 0)
            ++counted;
    }
    // The last run spans to where the next bin would begin.
    write(current, std::min(std::max(centre(count), current + 1), m_nRight + 1), sum, counted);
    return S_OK;
}

HRESULT CHistoControl::SetCurveColour(COLORREF colour, int row)
{
    // Creates the curve if needed, so colour and style can be set before any data. Render skips a
    // curve without columns.
    KQHISTOCURVE* curve = Row(row);
    if (!curve)
        return E_INVALIDARG;
    curve->colour = colour;
    return S_OK;
}

// Line mode 0 fills the area between curve and zero row, and any other value draws a line.
HRESULT CHistoControl::SetCurveStyle(int rasterOperation, int lineMode, int row)
{
    KQHISTOCURVE* curve = Row(row);
    if (!curve)
        return E_INVALIDARG;
    curve->rasterOperation = rasterOperation;
    curve->lineMode = lineMode;
    return S_OK;
}

QImage CHistoControl::Render() const
{
    const QWidget* widget = GetWidget();
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return QImage();
    QImage picture(widget->size(), QImage::Format_RGB32);
    picture.fill(kHistoBack);
    QPainter painter(&picture);
    const int zero = std::clamp(ZeroRow(), m_nTop, std::max(m_nTop, m_nBottom));
    // Stored rows are not clamped, so values beyond the y range are cut to the plot's edge here.
    auto clampRow = [&](int y) { return std::clamp(y, m_nTop, std::max(m_nTop, m_nBottom)); };
    for (const KQHISTOCURVE& curve : m_curves) {
        if (curve.columns.empty())
            continue;
        const QColor colour(GetRValue(curve.colour), GetGValue(curve.colour), GetBValue(curve.colour));
        // With XOR, overlapping curves combine their colours instead of the later one hiding the
        // earlier.
        painter.setCompositionMode(curve.rasterOperation == KQHISTO_R2_XORPEN
                                       ? QPainter::RasterOp_SourceXorDestination
                                       : QPainter::CompositionMode_SourceOver);
        painter.setPen(QPen(colour, 1));
        const int n = static_cast<int>(curve.columns.size());
        if (curve.lineMode == 0) {
            for (int i = 0; i + 1 < n; ++i) {
                const int x = m_nLeft + i;
                const int t = clampRow(curve.columns[static_cast<std::size_t>(i)]);
                // The bar spans from the curve to the zero row, whichever is higher. With zero at
                // 81, a curve row of 31 gives top 31 and height 50; a negative value on row 96
                // gives top 81 and height 15.
                const int top = std::min(t, zero);
                const int height = std::abs(zero - t);
                if (height > 0)
                    painter.fillRect(x, top, 1, height, colour);
            }
        } else {
            QPoint last(m_nLeft, clampRow(curve.columns[0]));
            for (int i = 0; i + 1 < n; ++i) {
                const QPoint next(m_nLeft + 1 + i, clampRow(curve.columns[static_cast<std::size_t>(i)]));
                painter.drawLine(last, next);
                last = next;
            }
            painter.drawLine(last, QPoint(m_nLeft + n, last.y()));
        }
    }
    // A curve may have left XOR switched on, which would mix the zero line with the pixels below
    // it.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QPen(kHistoZero, 1));
    painter.drawLine(m_nLeft, zero, m_nRight, zero);
    painter.end();
    return picture;
}

void CHistoControl::Redraw()
{
    if (QWidget* widget = GetWidget())
        widget->repaint();
}

// Switches the first curve between filled and line and leaves the other curves as they are. A mode
// other than 0 and 1 is kept.
void CHistoControl::Toggle()
{
    if (m_curves.empty())
        return;
    int& mode = m_curves[0].lineMode;
    if (mode == 0)
        mode = 1;
    else if (mode == 1)
        mode = 0;
    Redraw();
}

// Without a curve there is no mode to show, and the false result keeps OnWidgetEvent from opening
// an empty menu.
bool CHistoControl::BuildMenu(QMenu& menu) const
{
    if (m_curves.empty())
        return false;
    QAction* filled = menu.addAction(QStringLiteral("&Filled Curve"));
    filled->setData(KQHISTO_CMD_FILLED);
    filled->setCheckable(true);
    filled->setChecked(m_curves[0].lineMode == 0);
    return true;
}

void CHistoControl::OnMenuCommand(UINT command)
{
    if (command == KQHISTO_CMD_FILLED)
        Toggle();
}

LRESULT CHistoControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The notify message ends here whatever its code: only KQHISTO_TOGGLE has an effect, and the
    // others do not reach the base.
    if (message == KQCtlNotifyMessage()) {
        if (wParam == KQHISTO_TOGGLE)
            Toggle();
        return 0;
    }
    return CKqBase::WindowProc(message, wParam, lParam);
}

bool CHistoControl::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter painter(GetWidget());
        painter.drawImage(0, 0, Render());
        return true;
    }
    case QEvent::ContextMenu: {
        QMenu menu;
        // exec waits for the choice and returns null if the menu is dismissed. The command then
        // comes from the action's data.
        if (BuildMenu(menu))
            if (QAction* chosen = menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos()))
                OnMenuCommand(chosen->data().toUInt());
        return true;
    }
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

KQ_FORWARD_CONTROL_FACE(CHistoControl, XHistogramControl)

STDMETHODIMP CHistoControl::XHistogramControl::SetHistogramData(const float* values, int count, int row)
{
    return m_pThis->SetHistogramData(values, count, row);
}
STDMETHODIMP CHistoControl::XHistogramControl::SetCurveColour(COLORREF colour, int row)
{
    return m_pThis->SetCurveColour(colour, row);
}
STDMETHODIMP CHistoControl::XHistogramControl::SetCurveStyle(int rasterOperation, int lineMode, int row)
{
    return m_pThis->SetCurveStyle(rasterOperation, lineMode, row);
}
STDMETHODIMP CHistoControl::XHistogramControl::SetHistogramScale(double xMinimum, double xMaximum, double yMinimum,
                                                                 double yMaximum, double binWidth)
{
    return m_pThis->SetHistogramScale(xMinimum, xMaximum, yMinimum, yMaximum, binWidth);
}
STDMETHODIMP CHistoControl::XHistogramControl::RedrawHistogram()
{
    m_pThis->Redraw();
    return S_OK;
}

void KQCtlRegisterHistogramClass()
{
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CHistoControl", []() -> CKqBase* { return new CHistoControl; });
        return true;
    }();
    (void)registered;
}

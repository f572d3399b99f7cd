// The VU meter.
#include "wickel/vu_meter.h"

#include "wickel/image_list.h"
#include "wickel/module.h"

#include <platform/variant.h>

#include <QEvent>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Draws a vertical level meter in decibels. Two full pictures of the bar, one lit and one unlit,
// are composed whenever the size or the scale changes, and drawing copies rows from them into a
// screen image that the paint event puts on the widget. A new value redraws just the rows between
// the old and the new level, while peak and clip marks are laid over from the lit picture. The
// skin images and the font are shared by all live meters: the first one makes them and the last
// one frees them.
struct VuShared {
    CKqImageList images;
    QFont font;
};

int& LiveVuCount()
{
    static int live = 0;
    return live;
}

std::unique_ptr<VuShared>& VuShares()
{
    static std::unique_ptr<VuShared> shared;
    return shared;
}

// Our own strips: a lamp over a bar of one colour, by resource.
void RegisterVuSkins()
{
    // The static initialiser runs the lambda once per process, so the strips stay registered even
    // when the last meter has gone and a new first one calls this again.
    static const bool registered = [] {
        const struct {
            int id;
            QColor bar;
            QColor lamp;
        } strips[] = {
            {312, QColor(100, 0, 0), QColor(60, 0, 0)},     {310, QColor(255, 0, 0), QColor(255, 90, 90)},
            {311, QColor(0, 200, 0), QColor(0, 200, 0)},    {309, QColor(230, 230, 0), QColor(230, 230, 0)},
            {313, QColor(0, 70, 0), QColor(0, 70, 0)},      {314, QColor(80, 80, 0), QColor(80, 80, 0)},
            {315, QColor(0, 0, 230), QColor(0, 0, 230)},    {316, QColor(0, 0, 80), QColor(0, 0, 80)},
        };
        for (const auto& strip : strips) {
            QImage image(12, 220, QImage::Format_RGB32);
            image.fill(strip.bar);
            // The lamp colour overwrites the top KQVU_LAMP_ROWS rows, the same rows that Overlays
            // copies from the lit picture to show clipping.
            for (int y = 0; y < KQVU_LAMP_ROWS; ++y)
                for (int x = 0; x < 12; ++x)
                    image.setPixelColor(x, y, strip.lamp);
            KQCtlRegisterSkinImage(KQCtlGetModuleInstance(), strip.id, image);
        }
        return true;
    }();
    (void)registered;
}

} // namespace

CKqVuCtrl::CKqVuCtrl()
{
    // The interface object is a member of the control and reaches it through this back pointer, so
    // it must be set before a face method is called.
    m_xKqVuMeter.m_pThis = this;
    SetValueType(VT_R8);
    // The count is tested before it is raised, so only the step from 0 to 1 builds the shared
    // skins. They are registered before Create asks the same module for them by id.
    if (LiveVuCount()++ == 0) {
        RegisterVuSkins();
        auto shared = std::make_unique<VuShared>();
        const RECT repeat{0, 32, 0, 42};
        shared->images.Create(9, KQVU_SKIN_IDS, &repeat, KQCtlGetModuleInstance());
        shared->font = QFont(QStringLiteral("Arial"));
        shared->font.setPixelSize(10);
        VuShares() = std::move(shared);
    }
}

CKqVuCtrl::~CKqVuCtrl()
{
    if (--LiveVuCount() == 0)
        VuShares().reset();
}

IUnknown* CKqVuCtrl::GetControlFace(REFIID riid)
{
    return riid == IID_IKQVuMeter ? &m_xKqVuMeter : nullptr;
}

QWidget* CKqVuCtrl::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    // Qt does not clear the background of such a widget, so the paint event has to cover the whole
    // rectangle itself.
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    return widget;
}

int CKqVuCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    // Needs the widget, so it follows the base call. If the widget has no size yet it does
    // nothing, and OnSize or the first paint builds the pictures.
    RebuildMeter();
    return 0;
}

void CKqVuCtrl::OnSize(int width, int height)
{
    CKqBase::OnSize(width, height);
    RebuildMeter();
    Draw(false);
}

// An undefined value counts as the minimum, which RowOf maps to the bottom edge, so the bar shows
// empty.
double CKqVuCtrl::Level() const
{
    return (!IsValueUndefined() && m_value.vt == VT_R8) ? m_value.dblVal : m_dMinimum;
}

// Maps a level to the first lit row, counted from the top. The minimum gives the strip height, so
// no row is lit, and the maximum gives KQVU_TOP_ROW. With a range of -40 to 0, a level of -10 lies
// 0.75 of the way up from the bottom to that row.
int CKqVuCtrl::RowOf(double db) const
{
    // Written as a negated comparison so that NaN also ends here, as does a level over the
    // maximum. The equality test keeps the division below from having a zero divisor.
    if (!(db <= m_dMaximum) || m_dMaximum == m_dMinimum)
        return 0;
    const int h = m_nStripHeight;
    return static_cast<int>(h - (db - m_dMinimum) / (m_dMaximum - m_dMinimum) * (h - KQVU_TOP_ROW));
}

// The inverse of RowOf, for the row under the pointer.
CString CKqVuCtrl::TipForRow(int row) const
{
    const int h = m_nStripHeight;
    if (h == KQVU_TOP_ROW)
        return CString();
    const double level = m_dMaximum - static_cast<double>(row - KQVU_TOP_ROW) / (h - KQVU_TOP_ROW) *
                                          (m_dMaximum - m_dMinimum);
    // Truncation goes towards zero, so -12.7 reads as -12. With a maximum of 0, a row just above
    // the scale at 0.6 still reads as 0, while 1.2 becomes 1 and gives no tip.
    const int whole = static_cast<int>(std::trunc(level));
    if (whole > m_dMaximum)
        return CString();
    wchar_t text[32];
    std::swprintf(text, 32, L"%d db", whole);
    return CString(text);
}

std::vector<int> CKqVuCtrl::ScaleLabels() const
{
    std::vector<int> labels;
    // The fraction is dropped first, so a step of 0.5 becomes 0 and gives no labels instead of a
    // loop that never advances.
    const int step = static_cast<int>(std::trunc(m_dStep));
    if (step == 0)
        return labels;
    // Labels run down from 0 dB whatever the maximum; a negative step would never end.
    const int stride = step < 0 ? -step : step;
    // The minimum itself gets no label: with a minimum of -30 and a step of 10 the labels are 0,
    // -10 and -20. A minimum of 0 or more gives none.
    for (int d = 0; d > m_dMinimum; d -= stride)
        labels.push_back(d);
    return labels;
}

void CKqVuCtrl::Compose(QImage& target, const int states[4])
{
    // states: the whole bar, the red zone, the yellow zone, the blue zone.
    const QRect client(0, 0, m_nStripWidth, m_nStripHeight);
    // Renders one skin state over the full strip, so a zone cut from it keeps the rows it would
    // have in a whole bar.
    auto render = [&](int state) {
        QImage image(client.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        VuShares()->images.Draw(painter, RECT{0, 0, client.width(), client.height()}, state, 0);
        return image;
    };
    target = render(states[0]);
    QPainter painter(&target);
    auto band = [&](int state, int top, int bottom) {
        // A zone of no or negative height draws nothing.
        if (bottom <= top)
            return;
        const QImage zone = render(state);
        painter.drawImage(QRect(0, top, client.width(), bottom - top), zone,
                          QRect(0, top, client.width(), bottom - top));
    };
    // Yellow and blue are depths below the zone above, not levels. With red at -3, yellow 12 and
    // blue 10, red reaches down to -3, yellow to -15 and blue to -25.
    band(states[1], 0, RowOf(m_dRed));
    band(states[2], RowOf(m_dRed), RowOf(m_dRed - m_dYellow));
    band(states[3], RowOf(m_dRed - m_dYellow), RowOf(m_dRed - m_dYellow - m_dBlue));
    painter.setFont(VuShares()->font);
    painter.setPen(Qt::black);
    for (int d : ScaleLabels()) {
        const int t = RowOf(d);
        // QRect built from two points includes both, so the label is 10 rows high, like the 10
        // pixel font, and centred on its tick.
        painter.drawText(QRect(QPoint(14, t - 5), QPoint(m_nStripWidth - 1, t + 4)),
                         Qt::AlignCenter | Qt::TextSingleLine, QString::number(d));
        painter.drawLine(10, t, 12, t);
    }
}

// Recomposes both pictures from the current scale and size. Without a usable widget size it
// returns early and the old pictures stay.
void CKqVuCtrl::RebuildMeter()
{
    QWidget* widget = GetWidget();
    if (!widget || widget->width() <= 0 || widget->height() <= 0 || !VuShares())
        return;
    m_nStripWidth = widget->width();
    m_nStripHeight = widget->height();
    // Both arrays follow the order Compose expects: whole bar, red, yellow, blue.
    const int lit[4] = {2, 1, 3, 7};
    const int unlit[4] = {5, 4, 6, 8};
    Compose(m_lit, lit);
    Compose(m_unlit, unlit);
    if (m_screen.size() != m_lit.size()) {
        // A fresh screen is all unlit, so the last row is set to the bottom to match. At an
        // unchanged size the screen keeps its old pixels until the next full Draw.
        m_screen = m_unlit;
        m_nLastRow = m_nStripHeight;
    }
}

// Copies rows top up to but not including bottom to the same place on the screen image. Callers
// may pass an empty span, which is ignored.
void CKqVuCtrl::Copy(const QImage& source, int top, int bottom)
{
    if (bottom <= top || m_screen.isNull())
        return;
    QPainter painter(&m_screen);
    painter.drawImage(QRect(0, top, m_nStripWidth, bottom - top), source, QRect(0, top, m_nStripWidth, bottom - top));
    ++m_nCopies;
}

// Must run after unlit rows are copied, since those would wipe out the held peak line and the clip
// lamp.
void CKqVuCtrl::Overlays()
{
    if (m_bPeakHold) {
        const int row = RowOf(m_dPeak);
        Copy(m_lit, row, row + 2);
    }
    if (m_bClipped)
        Copy(m_lit, 0, KQVU_LAMP_ROWS);
}

// A full draw recomposes each row; an incremental one trusts m_nLastRow to describe what the
// screen shows. Rows grow downwards, so a smaller y is a louder level. Going from row 80 to 50
// copies lit rows 50 to 79, and going back copies the same rows unlit.
void CKqVuCtrl::Draw(bool incremental, bool painting)
{
    if (m_screen.isNull() || m_lit.isNull())
        return;
    const int y = RowOf(Level());
    if (incremental) {
        if (y == m_nLastRow)
            return;
        if (y < m_nLastRow) {
            Copy(m_lit, y, m_nLastRow);
        } else {
            Copy(m_unlit, m_nLastRow, y);
            Overlays();
        }
    } else {
        Copy(m_lit, y, m_nStripHeight);
        Copy(m_unlit, 0, y);
        Overlays();
    }
    m_nLastRow = y;
    // Asking for an update from inside the paint event would schedule the next paint without end,
    // hence the flag.
    if (QWidget* widget = GetWidget(); widget && !painting)
        widget->update();
}

BOOL CKqVuCtrl::SetValue(const VARIANT* value)
{
    // Converted by its type: the payload of another type is never read as a double.
    VARIANT db;
    VariantInit(&db);
    if (!value || FAILED(VariantChangeType(&db, value, 0, VT_R8)))
        return FALSE;
    if (m_bClipHold && db.dblVal > m_dRed)
        m_bClipped = TRUE;
    if (!CKqBase::SetValue(&db))
        return FALSE;
    if (db.dblVal > m_dPeak)
        m_dPeak = db.dblVal;
    Draw(true);
    return TRUE;
}

BOOL CKqVuCtrl::SetRange(const VARIANT* minimum, const VARIANT* maximum)
{
    // Unlike SetValue this converts nothing: both bounds must already be VT_R8, or the range stays
    // as it was.
    if (!minimum || !maximum || minimum->vt != VT_R8 || maximum->vt != VT_R8)
        return FALSE;
    m_dPeak = m_dMinimum = minimum->dblVal;
    m_dMaximum = maximum->dblVal;
    m_dYellow = m_dMaximum > 0 ? m_dMaximum : 0;
    RebuildMeter();
    Draw(true);
    Draw(false);
    if (QWidget* widget = GetWidget())
        widget->repaint();
    return TRUE;
}

void CKqVuCtrl::SetMeterScale(double red, double minimum, double yellowDepth, double blueDepth, double step,
                              BOOL clipHold, BOOL peakHold)
{
    m_dRed = red;
    m_dMinimum = minimum;
    m_dYellow = yellowDepth;
    m_dBlue = blueDepth;
    m_dStep = step;
    m_bClipHold = clipHold;
    m_bPeakHold = peakHold;
    // This way of setting the scale puts the top at 0 dB; another maximum needs SetRange
    // afterwards.
    m_dMaximum = 0.0;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = m_dMinimum;
    // The base method is called directly, so this reset passes by the peak and clip tests in the
    // meter's own SetValue.
    CKqBase::SetValue(&v);
    m_bClipped = FALSE;
    RebuildMeter();
    Draw(true);
    Draw(false);
    if (QWidget* widget = GetWidget())
        widget->update();
}

void CKqVuCtrl::ResetPeak()
{
    m_dPeak = m_dMinimum;
    m_bClipped = FALSE;
    const BOOL clipHold = m_bClipHold;
    const BOOL peakHold = m_bPeakHold;
    // With both holds off, the draw below leaves no marks. The flags come back only after repaint,
    // which paints at once; a queued update would run with the holds already on again.
    m_bClipHold = m_bPeakHold = FALSE;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = m_dMinimum;
    CKqBase::SetValue(&v);
    Draw(false);
    if (QWidget* widget = GetWidget())
        widget->repaint();
    m_bClipHold = clipHold;
    m_bPeakHold = peakHold;
}

LRESULT CKqVuCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == KQCtlTooltipMessage() && lParam) {
        auto* info = reinterpret_cast<KQCTLTOOLTIPINFO*>(lParam);
        // The tip structure receives a bare pointer, so the text lives in a member that outlasts
        // this call. The next tip request replaces it.
        m_strTipText = TipForRow(info->point.y);
        info->text = m_strTipText.c_str();
        return 1;
    }
    return CKqBase::WindowProc(message, wParam, lParam);
}

bool CKqVuCtrl::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint: {
        QWidget* widget = GetWidget();
        // Catches a size change that reached the widget before the pictures were rebuilt.
        if (m_lit.size() != widget->size()) {
            RebuildMeter();
            m_screen = m_unlit;
        }
        // Redraws the screen image in full, so what is shown does not depend on earlier
        // incremental copies.
        Draw(false, true);
        QPainter painter(widget);
        painter.fillRect(widget->rect(), QColor(GetRValue(KQCtlGetBackgroundColor()),
                                                GetGValue(KQCtlGetBackgroundColor()),
                                                GetBValue(KQCtlGetBackgroundColor())));
        painter.drawImage(0, 0, m_screen);
        return true;
    }
    case QEvent::MouseButtonRelease:
        // A left click clears the held marks, and the event still goes on to the base.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            ResetPeak();
        break;
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

// The meter face -----------------------------------------------------------------

KQ_FORWARD_CONTROL_FACE(CKqVuCtrl, XKqVuMeter)

STDMETHODIMP CKqVuCtrl::XKqVuMeter::SetMeterScale(double red, double minimum, double yellowDepth, double blueDepth,
                                                  double step, BOOL clipHold, BOOL peakHold)
{
    m_pThis->SetMeterScale(red, minimum, yellowDepth, blueDepth, step, clipHold, peakHold);
    return S_OK;
}

STDMETHODIMP CKqVuCtrl::XKqVuMeter::GetMeterScale(double* red, double* minimum, double* yellowDepth,
                                                  double* blueDepth, double* step, BOOL* clipHold, BOOL* peakHold)
{
    // Each out pointer may be null; the third is the yellow depth that was set.
    if (red)
        *red = m_pThis->m_dRed;
    if (minimum)
        *minimum = m_pThis->m_dMinimum;
    if (yellowDepth)
        *yellowDepth = m_pThis->m_dYellow;
    if (blueDepth)
        *blueDepth = m_pThis->m_dBlue;
    if (step)
        *step = m_pThis->m_dStep;
    if (clipHold)
        *clipHold = m_pThis->m_bClipHold;
    if (peakHold)
        *peakHold = m_pThis->m_bPeakHold;
    return S_OK;
}

STDMETHODIMP CKqVuCtrl::XKqVuMeter::ResetPeak(int)
{
    m_pThis->ResetPeak();
    return 0;
}

void KQCtlRegisterVuClass()
{
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKqVuCtrl", []() -> CKqBase* { return new CKqVuCtrl; });
        return true;
    }();
    (void)registered;
}

// The audio fader.
#include "wickel/fader.h"

#include "wickel/image_list.h"
#include "wickel/module.h"

#include <platform/variant.h>

#include <QEvent>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Curve and InverseCurve add this to the size of the level so that the logarithm is 1 at 0 dB.
// Both halves of the curve then give 0 there and join without a jump.
constexpr double kEuler = 2.718281828459045;
// Keep the cap's width and height even. PlaceThumb rebuilds the rectangle from its halves, so 20
// stays 10 + 10, while 21 would become 20 at the first move.
constexpr int kCapWidth = 20;
constexpr int kCapHeight = 32;
constexpr double kLabelled[] = {20, 10, 5, 0, -5, -10, -20, -30, -40, -50, -60, -70, -80, -90, -100};
constexpr double kUnlabelled[] = {17.5, 15,  12.5,  7.5,  5,     4,   3,     2,   1,     -1,  -2,  -3,  -4, -5,
                                  -7.5, -12.5, -15, -17.5, -22.5, -25, -27.5, -32.5, -35, -37.5, -45, -55, -65};

// What every fader shares: the skins and the two fonts, kept while faders live.
struct FaderShared {
    CKqImageList images;
    QFont label;
    QFont infinity;
};

int& LiveFaderCount()
{
    static int live = 0;
    return live;
}

// The first fader's constructor fills this and the last one's destructor empties it, so it is set
// while a finished fader lives. A plain counter without a lock decides, which relies on widgets
// staying in the GUI thread.
std::unique_ptr<FaderShared>& FaderShares()
{
    static std::unique_ptr<FaderShared> shared;
    return shared;
}

// Our own drawings of the track and the cap, registered once.
void RegisterFaderSkins()
{
    // The static runs the lambda once per process: a fader made after all others have gone builds
    // new shared data but registers no skin twice.
    static const bool registered = [] {
        QImage track(6, 27, QImage::Format_RGB32);
        track.fill(QColor(40, 38, 37));
        for (int y = 0; y < 27; ++y) {
            track.setPixelColor(0, y, QColor(90, 88, 86));
            track.setPixelColor(5, y, QColor(200, 198, 196));
        }
        QImage cap(kCapWidth, kCapHeight, QImage::Format_RGB32);
        cap.fill(QColor(150, 147, 145));
        for (int x = 0; x < kCapWidth; ++x) {
            cap.setPixelColor(x, 0, QColor(230, 228, 226));
            cap.setPixelColor(x, kCapHeight - 1, QColor(60, 58, 57));
            // This bright row lies kCapHeight / 2 = 16 rows down, the same half that PlaceThumb
            // subtracts from the level's row, so the line sits on the level itself.
            cap.setPixelColor(x, kCapHeight / 2, QColor(255, 255, 255));
        }
        KQCtlRegisterSkinImage(KQCtlGetModuleInstance(), KQFADER_TRACK_SKIN, track);
        KQCtlRegisterSkinImage(KQCtlGetModuleInstance(), KQFADER_CAP_SKIN, cap);
        return true;
    }();
    (void)registered;
}

QColor Colour(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

bool InRect(const RECT& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

KQ_BEGIN_CTLPROPMAP(CKqFaderCtrl, CKqBase)
    KQ_CTLPROP(CKqFaderCtrl, L"min", VT_R8, &GUID_NULL, m_dMin)
    KQ_CTLPROP(CKqFaderCtrl, L"max", VT_R8, &GUID_NULL, m_dMax)
KQ_END_CTLPROPMAP()

CKqFaderCtrl::CKqFaderCtrl()
{
    m_xKqFader.m_pThis = this;
    SetValueType(VT_R8);
    m_bSyncScrub = TRUE;
    if (LiveFaderCount()++ == 0) {
        RegisterFaderSkins();
        auto shared = std::make_unique<FaderShared>();
        // The order matters: BuildBackground draws image 0 as the track and the Paint event
        // fetches image 1 as the cap.
        const int ids[] = {KQFADER_TRACK_SKIN, KQFADER_CAP_SKIN};
        const RECT repeat{0, 6, 0, 17};
        shared->images.Create(2, ids, &repeat, KQCtlGetModuleInstance());
        shared->label = QFont(QStringLiteral("Arial"));
        shared->label.setPixelSize(10);
        shared->infinity = QFont(QStringLiteral("Tahoma"));
        shared->infinity.setPixelSize(12);
        FaderShares() = std::move(shared);
    }
}

CKqFaderCtrl::~CKqFaderCtrl()
{
    if (--LiveFaderCount() == 0)
        FaderShares().reset();
}

IUnknown* CKqFaderCtrl::GetControlFace(REFIID riid)
{
    return riid == IID_IKQFader ? &m_xKqFader : nullptr;
}

QWidget* CKqFaderCtrl::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    widget->setMouseTracking(true);
    return widget;
}

// Turns decibels into units that lie evenly along the track, giving levels near 0 dB more room
// than distant ones. 20 dB gives 15 * ln(22.718) - 15, about 31.9, and -60 dB gives 20 - 20 *
// ln(62.718), about -62.8.
double CKqFaderCtrl::Curve(double db)
{
    return db >= 0 ? 15 * std::log(kEuler + db) - 15 : 20 - 20 * std::log(kEuler + std::fabs(db));
}

// Undoes Curve. The sign of the units picks the branch, because Curve keeps the sign of its input.
double CKqFaderCtrl::InverseCurve(double units)
{
    return units >= 0 ? std::exp((units + 15) / 15) - kEuler : kEuler - std::exp((std::fabs(units) + 20) / 20);
}

// Positions run downwards like screen rows: 0 is the top of the range and m_dSteps the bottom.
double CKqFaderCtrl::UnitsOf(double position) const
{
    return m_dTop - position / (m_dSteps - m_dStart) * (m_dTop - m_dBottom);
}

// Rounding up goes to the next lower level. If m_dSteps is a fraction such as 94.6, the bottom
// comes out as 95, and SetPosition clamps it back.
double CKqFaderCtrl::PositionOf(double units) const
{
    return std::ceil(m_dSteps - (units - m_dBottom) / (m_dTop - m_dBottom) * (m_dSteps - m_dStart));
}

int CKqFaderCtrl::RowOf(double position) const
{
    const double span = m_dSteps - m_dStart;
    if (span <= 0)
        return m_rcTrack.top;
    return static_cast<int>(m_rcTrack.top + position / span * (m_rcTrack.bottom - m_rcTrack.top));
}

int CKqFaderCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    // The steps below depend on their order. The track is laid out from the cap's size,
    // SetInfinityDb refuses a level outside the range, and SetDb clamps to it, so cap, range,
    // floor and level follow one another.
    m_rcThumb = RECT{0, 0, kCapWidth, kCapHeight};
    m_dSteps = 100 / m_dStep;
    m_dStart = 0;
    BuildBackground();
    SetDbRange(-60, 20);
    SetInfinityDb(-59.99);
    SetDb(0);
    if (QWidget* widget = GetWidget())
        widget->update();
    return 0;
}

void CKqFaderCtrl::OnSize(int width, int height)
{
    CKqBase::OnSize(width, height);
    if (m_bCreated) {
        BuildBackground();
        PlaceThumb();
        if (QWidget* widget = GetWidget())
            widget->update();
    }
}

CString CKqFaderCtrl::ScaleLabel(double db) const
{
    // The comparison is exact: a floor of -60 turns the -60 label into the infinity sign, while a
    // floor of -59.99 leaves it a number.
    if (db == m_dFloor)
        return CString(L"-\u221E");
    char text[32];
    std::snprintf(text, sizeof text, "%2.0lf", db);
    return CString(QString::fromLatin1(text).toStdWString());
}

void CKqFaderCtrl::BuildBackground()
{
    QWidget* widget = GetWidget();
    // Without pixels the old background and track rectangle stay in force; FollowSize catches up
    // later.
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return;
    const int width = widget->width();
    const int height = widget->height();
    QImage background(width, height, QImage::Format_RGB32);
    background.fill(Colour(KQCtlGetBackgroundColor()));

    const int halfW = (m_rcThumb.right - m_rcThumb.left) / 2;
    const int halfH = (m_rcThumb.bottom - m_rcThumb.top) / 2;
    // Half a cap is left free above and below, so the cap's centre can reach both ends inside the
    // widget. With a 20 by 32 cap, a widget of 60 by 200 gets a track from column 39 to 45 and row
    // 16 to 184. The width of 6 matches the track skin.
    m_rcTrack.right = width - halfW - 3 - 2;
    m_rcTrack.left = m_rcTrack.right - 6;
    m_rcTrack.top = halfH;
    m_rcTrack.bottom = height - halfH;

    QPainter painter(&background);
    const int tickLeft = m_rcTrack.left - halfW;
    const int tickRight = m_rcTrack.left + 2;
    auto mark = [&](double db) -> int {
        const double units = Curve(db);
        if (units < m_dBottom || units > m_dTop)
            return -1;
        const int y = RowOf(PositionOf(units));
        painter.setPen(Qt::black);
        // The end point is not drawn.
        if (tickRight - 1 >= tickLeft)
            painter.drawLine(tickLeft, y, tickRight - 1, y);
        return y;
    };
    for (double db : kLabelled) {
        // The same test as in mark, made first so that no label is placed at its -1.
        if (Curve(db) < m_dBottom || Curve(db) > m_dTop)
            continue;
        const int y = mark(db);
        const FaderShared* shared = FaderShares().get();
        painter.setFont(db == m_dFloor ? shared->infinity : shared->label);
        painter.setPen(Qt::black);
        // A QRect made from two points includes both corners, so y - 5 to y + 4 is ten rows, the
        // pixel size of the label font.
        painter.drawText(QRect(QPoint(tickLeft - 26, y - 5), QPoint(tickLeft - 2, y + 4)),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                         QString::fromStdWString(ScaleLabel(db)));
    }
    for (double db : kUnlabelled)
        mark(db);
    if (FaderShares())
        FaderShares()->images.Draw(painter, m_rcTrack, 0, 0);
    painter.end();
    m_background = background;
}

// The range and floor setters end here. The position and the level are not recalculated; only the
// scale is drawn anew, and the Paint event places the cap by the new span.
void CKqFaderCtrl::RebuildAndRedraw()
{
    BuildBackground();
    if (QWidget* widget = GetWidget(); widget && !m_background.isNull())
        widget->repaint();
}

void CKqFaderCtrl::PlaceThumb()
{
    const int halfW = (m_rcThumb.right - m_rcThumb.left) / 2;
    const int halfH = (m_rcThumb.bottom - m_rcThumb.top) / 2;
    const int y = RowOf(m_dPosition);
    m_rcThumb = RECT{m_rcTrack.left - halfW + 2, y - halfH, m_rcTrack.left + halfW + 2, y + halfH};
}

void CKqFaderCtrl::SetPosition(double position)
{
    m_dPosition = position;
    if (m_dPosition >= m_dSteps)
        m_dPosition = m_dSteps;
    if (m_dStart >= m_dPosition)
        m_dPosition = m_dStart;
    // The level is derived from the step, so it carries the rounding of PositionOf. SetDb
    // therefore writes the exact level afterwards.
    m_dLevel = InverseCurve(UnitsOf(m_dPosition));
    PlaceThumb();
    if (QWidget* widget = GetWidget())
        widget->update();
}

void CKqFaderCtrl::SetInfinityDb(double db)
{
    const double units = Curve(db);
    // The limits are held in curve units, so the level is converted before comparing. A floor
    // outside the range is ignored and the old one stays.
    if (units < m_dBottom || units > m_dTop)
        return;
    m_dFloor = db;
    RebuildAndRedraw();
}

void CKqFaderCtrl::SetDbRange(double lowest, double highest)
{
    if (lowest > highest)
        return;
    m_dBottom = Curve(lowest);
    m_dTop = Curve(highest);
    m_dStart = 0;
    // A step keeps the length of m_dStep units whatever the range. From -60 to 20 dB there are
    // about 62.8 + 31.9 = 94.6 units to divide.
    m_dSteps = (m_dTop - m_dBottom) / m_dStep;
    RebuildAndRedraw();
}

void CKqFaderCtrl::SetMinDb(double db)
{
    m_dBottom = Curve(db);
    m_dStart = 0;
    m_dSteps = (m_dTop - m_dBottom) / m_dStep;
    RebuildAndRedraw();
}

void CKqFaderCtrl::SetMaxDb(double db)
{
    m_dTop = Curve(db);
    m_dSteps = (m_dTop - m_dBottom) / m_dStep;
    RebuildAndRedraw();
}

double CKqFaderCtrl::ReportedLevel() const
{
    // Rounding comes before the floor test: with a floor of -59.99, a level of -59.996 becomes -60
    // and counts as silence, while -59.984 becomes -59.98 and is reported as it is.
    const double r = std::round(m_dLevel * 100) / 100; // std::round rounds halves away from zero
    return r <= m_dFloor ? -DBL_MAX : r;
}

double CKqFaderCtrl::GetDb() const
{
    const double r = ReportedLevel();
    return r == -DBL_MAX ? KQFADER_INFINITY_DB : r;
}

// Returns the level before the change, with silence as -DBL_MAX and not as the KQFADER_INFINITY_DB
// that GetDb answers. A level beyond the range is pulled to its end, so 30 in a range up to 20
// sets 20.
double CKqFaderCtrl::SetDb(double db)
{
    const double before = ReportedLevel();
    double units = Curve(db);
    double target = db;
    if (units < m_dBottom) {
        units = m_dBottom;
        target = InverseCurve(m_dBottom);
    } else if (units > m_dTop) {
        units = m_dTop;
        target = InverseCurve(m_dTop);
    }
    // SetPosition overwrites m_dLevel with the level of the rounded step, so the wanted level has
    // to be stored after it.
    SetPosition(PositionOf(units));
    m_dLevel = target;
    return before;
}

BOOL CKqFaderCtrl::SetValue(const VARIANT* value)
{
    // The level is in dB whichever way it is set, so that what GetValue
    // answers can be set back.
    VARIANT db;
    VariantInit(&db);
    // A null or unconvertible value is refused before anything has changed.
    if (!value || FAILED(VariantChangeType(&db, value, 0, VT_R8)))
        return FALSE;
    CKqBase::SetValue(&db);
    SetDb(db.dblVal);
    if (QWidget* widget = GetWidget())
        widget->repaint();
    return TRUE;
}

BOOL CKqFaderCtrl::GetValue(VARIANT* value)
{
    VARIANT level;
    VariantInit(&level);
    level.vt = VT_R8;
    // The base's value is refreshed first, since dragging and clamping change only m_dLevel. This
    // is the unrounded level, without the substitute for silence.
    level.dblVal = m_dLevel;
    CKqBase::SetValue(&level);
    return CKqBase::GetValue(value);
}

void CKqFaderCtrl::MovedByMouse()
{
    // The handle is fetched before the parent is told, because the parent may destroy the window
    // in its handler. After that only this local copy is used, so keep members out of the lines
    // below.
    HWND window = GetCtlWindow();
    NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    if (KQCtlIsWindow(window))
        KQCtlPostMessage(KQCtlGetParent(window), KQ_WM_HSCROLL, KQ_SB_THUMBPOSITION, reinterpret_cast<LPARAM>(window));
}

void CKqFaderCtrl::DragTo(int y)
{
    // The row of the cap's centre below the track's top. If the centre was at 100 and the cap was
    // gripped at 104, the offset is -4, and a mouse at 124 puts the centre at 120. Rows beyond the
    // track are clamped by SetPosition.
    const int a = m_nDragOffset + y - m_rcTrack.top;
    const int span = m_rcTrack.bottom - m_rcTrack.top;
    if (a == 0 || span <= 0)
        return;
    SetPosition((m_dSteps - m_dStart) * a / span);
    MovedByMouse();
}

void CKqFaderCtrl::FollowSize()
{
    // A hidden widget hears of its size only once shown.
    QWidget* widget = GetWidget();
    if (widget && m_background.size() != widget->size()) {
        BuildBackground();
        PlaceThumb();
    }
}

bool CKqFaderCtrl::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    // These events draw or hit-test with the track and cap rectangles, so the layout must match
    // the widget's size first.
    case QEvent::Paint:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonDblClick: FollowSize(); break;
    default: break;
    }
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter painter(GetWidget());
        painter.drawImage(0, 0, m_background);
        // A change of range moves the cap's row without calling PlaceThumb, so the place is worked
        // out again before drawing.
        PlaceThumb();
        if (FaderShares())
            if (const QImage* cap = FaderShares()->images.GetState(1))
                painter.drawImage(m_rcThumb.left, m_rcThumb.top, *cap);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        CKqBase::OnWidgetEvent(event);
        QWidget* widget = GetWidget();
        widget->setFocus();
        const QPoint p = mouse->position().toPoint();
        // The cap is tested before the track because it covers part of it: a press on the cap
        // grips it, a press on the bare track jumps there.
        if (InRect(m_rcThumb, p.x(), p.y())) {
            m_bDragging = TRUE;
            NotifyParent(KQCTLN_CHANGED, 0, TRUE);
            m_nDragOffset = m_rcThumb.top + (m_rcThumb.bottom - m_rcThumb.top) / 2 - p.y();
        } else if (InRect(m_rcTrack, p.x(), p.y()) && m_rcTrack.bottom > m_rcTrack.top) {
            SetPosition((m_dSteps - m_dStart) * (p.y() - m_rcTrack.top) / (m_rcTrack.bottom - m_rcTrack.top));
            MovedByMouse();
        }
        return true;
    }
    case QEvent::MouseMove: {
        CKqBase::OnWidgetEvent(event);
        // Mouse tracking is on, so moves also arrive with no button held; only a press on the cap
        // lets them move the level.
        if (m_bDragging)
            DragTo(static_cast<QMouseEvent*>(event)->position().toPoint().y());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            break;
        m_bDragging = FALSE;
        m_nDragOffset = 0;
        MovedByMouse();
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const QPoint p = mouse->position().toPoint();
        if (!InRect(m_rcThumb, p.x(), p.y()))
            return true;
        const double unity = 20 * std::log10(1.0);
        // The ends are truncated to whole decibels, so a tiny error from InverseCurve cannot shut
        // out a range that ends at 0. A minimum of 0.4 also passes, and SetDb then clamps to 0.4.
        if (unity >= std::trunc(InverseCurve(m_dBottom)) && unity <= std::trunc(InverseCurve(m_dTop)))
            SetDb(unity);
        MovedByMouse();
        return true;
    }
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

// The fader face -----------------------------------------------------------------

KQ_FORWARD_CONTROL_FACE(CKqFaderCtrl, XKqFader)

STDMETHODIMP CKqFaderCtrl::XKqFader::SetInfinityDb(double db)
{
    // The setters of this face answer S_OK even when the control ignored or clamped the value;
    // GetDb shows what level resulted.
    m_pThis->SetInfinityDb(db);
    return S_OK;
}
STDMETHODIMP CKqFaderCtrl::XKqFader::SetDbRange(double lowest, double highest)
{
    m_pThis->SetDbRange(lowest, highest);
    return S_OK;
}
STDMETHODIMP CKqFaderCtrl::XKqFader::SetMinDb(double db)
{
    m_pThis->SetMinDb(db);
    return S_OK;
}
STDMETHODIMP CKqFaderCtrl::XKqFader::SetMaxDb(double db)
{
    m_pThis->SetMaxDb(db);
    return S_OK;
}
STDMETHODIMP_(double) CKqFaderCtrl::XKqFader::GetDb()
{
    return m_pThis->GetDb();
}
STDMETHODIMP CKqFaderCtrl::XKqFader::SetDb(double db)
{
    m_pThis->SetDb(db);
    return S_OK;
}
STDMETHODIMP CKqFaderCtrl::XKqFader::IsDragging(LONG* dragging)
{
    if (!dragging)
        return E_POINTER;
    *dragging = m_pThis->IsDragging();
    return S_OK;
}

void KQCtlRegisterFaderClass()
{
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKqFaderCtrl", []() -> CKqBase* { return new CKqFaderCtrl; });
        return true;
    }();
    (void)registered;
}

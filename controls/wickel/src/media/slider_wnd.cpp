// The knob strip of the gradient multi-slider.
#include "wickel/slider_wnd.h"

#include "wickel/colour_chip.h"
#include "wickel/colour_chip_popup.h"
#include "wickel/module.h"
#include "wickel/notify.h"

#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// The distance a drag keeps from the neighbouring knobs, in units of the 0 to 1 value.
constexpr float kKnobGap = 0.0001f;

QRect QRectOf(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

QColor QColour(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace

// A knob -----------------------------------------------------------------------

BOOL CStandardSlider::SetValue(float v)
{
    if (!(v >= 0.0f && v <= 1.0f)) // a NaN is outside too
        return FALSE;
    if (v != m_v) {
        m_v = v;
        // Rounds to the nearest pixel. Start 6, end 106 and value 0.25 give floor(31.5) = 31. On a
        // vertical track end lies above start, so larger values go up.
        m_nPixel = static_cast<int>(std::floor(static_cast<float>(m_track->end - m_track->start) * v +
                                               static_cast<float>(m_track->start) + 0.5f));
        // Orientation 1 is vertical: the pixel is a y position there. The knob takes 13 pixels
        // along the track and 18 across it.
        if (m_track->orientation == 1)
            m_rc = RECT{m_track->cross, m_nPixel - 6, m_track->cross + 18, m_nPixel + 7};
        else
            m_rc = RECT{m_nPixel - 6, m_track->cross, m_nPixel + 7, m_track->cross + 18};
    }
    return TRUE;
}

void CStandardSlider::SetColor(COLORREF colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    Invalidate();
}

// Asks for a redraw of the knob's present rectangle. Code that moves a knob calls this before and
// after, so the old place is cleared and the new one drawn.
BOOL CStandardSlider::Invalidate()
{
    if (m_track->window)
        if (QWidget* widget = m_track->window->GetWidget())
            widget->update(QRectOf(m_rc));
    return TRUE;
}

// Gives 999 for a miss, which FindKnobAt's range test throws out. A hit gives a signed number
// along the track, and the knob with the smallest absolute value is preferred.
float CStandardSlider::HitTest(const POINT* point) const
{
    if (!point || point->x < m_rc.left || point->x >= m_rc.right || point->y < m_rc.top || point->y >= m_rc.bottom)
        return 999.0f;
    if (m_track->orientation == 1)
        return static_cast<float>(static_cast<double>(point->y - m_rc.bottom + 9) / 9.0);
    return static_cast<float>(static_cast<double>(point->x - m_rc.right + 6) / 6.0);
}

void CStandardSlider::Draw(QPainter& painter, bool selected)
{
    const QRect r = QRectOf(m_rc);
    // The knob: a bevelled body, darker when selected, with the colour swatch in it.
    painter.fillRect(r, selected ? QColor(60, 60, 60) : QColor(150, 150, 150));
    painter.fillRect(r.left(), r.top(), r.width(), 1, QColor(230, 230, 230));
    if (m_track->orientation == 1)
        painter.fillRect(r.left() + 9, r.top() + 2, 7, 8, QColour(m_colour));
    else
        painter.fillRect(r.left() + 2, r.top() + 9, 8, 7, QColour(m_colour));
}

// The window -----------------------------------------------------------------

CSliderWnd::CSliderWnd() : m_background(KQCtlGetBackgroundColor())
{
    // The knobs hold a pointer to m_track and reach the widget through this member, so they must
    // not outlive the window.
    m_track.window = this;
}

CSliderWnd::~CSliderWnd() = default;

QWidget* CSliderWnd::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    // Colour picking starts from a menu and follows the pointer with no button held, so plain
    // moves have to arrive.
    widget->setMouseTracking(true);
    widget->setFocusPolicy(Qt::ClickFocus);
    return widget;
}

void CSliderWnd::OnSize(int width, int height)
{
    CKqBase::OnSize(width, height);
    LayoutTrack();
}

// Sets the pixels for value 0 (start) and value 1 (end). A client width of 200 with margin 6 gives
// 6 and 193, as the right edge is exclusive. Vertically start is at the bottom.
void CSliderWnd::LayoutTrack()
{
    const RECT& c = m_rcClient;
    if (m_track.orientation == 1) {
        m_track.cross = c.left;
        m_track.start = c.bottom - m_nMargin - 1;
        m_track.end = c.top + m_nMargin;
    } else {
        m_track.cross = c.top;
        m_track.start = c.left + m_nMargin;
        m_track.end = c.right - m_nMargin - 1;
    }
}

void CSliderWnd::SetOrientation(int orientation)
{
    m_track.orientation = orientation;
    LayoutTrack();
}

// Null for any index out of range, so callers can ask for the neighbours of the first and last
// knob without a check.
CStandardSlider* CSliderWnd::At(int index) const
{
    return index >= 0 && index < KnobCount() ? m_knobs[static_cast<std::size_t>(index)].get() : nullptr;
}

const CStandardSlider* CSliderWnd::Knob(int index) const
{
    return At(index);
}

// Sends the notice in the name of the owner if there is one, otherwise of this window. m_nSelected
// tells which knob is meant, so it must be set before the call.
void CSliderWnd::Notify(UINT code)
{
    HWND owner = m_hOwner ? m_hOwner : GetCtlWindow();
    KQCtlParentNotifyComp(owner, static_cast<UINT>(KQCtlGetDlgCtrlID(owner)), m_nSelected, code, TRUE);
}

// Appends the knob and selects it. The list isn't sorted, and neighbours go by index, so knobs
// that bound each other should be added in rising order. A value outside 0 to 1 returns E_FAIL and
// adds nothing.
HRESULT CSliderWnd::AddKnob(float v, COLORREF colour)
{
    auto knob = std::make_unique<CStandardSlider>(&m_track);
    if (!knob->SetValue(v))
        return E_FAIL;
    knob->SetColor(colour);
    m_knobs.push_back(std::move(knob));
    m_knobs.back()->Invalidate();
    m_nSelected = KnobCount() - 1;
    EndInteraction();
    return S_OK;
}

HRESULT CSliderWnd::RemoveKnob(int index)
{
    CStandardSlider* knob = At(index);
    if (index < 0 || index >= KnobCount())
        return E_INVALIDARG;
    if (!knob)
        return E_POINTER;
    // The redraw is requested while the knob still exists, since its rectangle goes with it.
    knob->Invalidate();
    m_knobs.erase(m_knobs.begin() + index);
    // A selection at or after the removed knob goes to the last one left: with five knobs and 2
    // selected, removing 1 selects 3. Selection 0 stays. m_nCurrent is dropped so that
    // EndInteraction can't give the saved colour to another knob.
    if (m_nSelected != 0 && m_nSelected >= index) {
        m_nSelected = KnobCount() - 1;
        m_nCurrent = -1;
    }
    EndInteraction();
    return S_OK;
}

// Unless the strip is unbounded, a knob may reach its neighbour's value but not pass it. A NaN
// slips through these comparisons and is refused by SetValue. No notice is sent.
HRESULT CSliderWnd::SetKnobValue(int index, float v)
{
    CStandardSlider* knob = At(index);
    if (!knob)
        return E_INVALIDARG;
    if (!m_bUnbounded) {
        if (const CStandardSlider* previous = At(index - 1); previous && previous->Value() > v)
            return E_FAIL;
        if (const CStandardSlider* next = At(index + 1); next && next->Value() < v)
            return E_FAIL;
    }
    knob->Invalidate();
    if (!knob->SetValue(v))
        return E_FAIL;
    knob->Invalidate();
    return S_OK;
}

HRESULT CSliderWnd::GetKnobValue(int index, float* v) const
{
    if (!v)
        return E_POINTER;
    const CStandardSlider* knob = At(index);
    if (!knob)
        return E_INVALIDARG;
    *v = knob->Value();
    return S_OK;
}

HRESULT CSliderWnd::GetKnobColor(int index, COLORREF* colour) const
{
    if (!colour)
        return E_POINTER;
    const CStandardSlider* knob = At(index);
    if (!knob)
        return E_INVALIDARG;
    *colour = knob->Color();
    return S_OK;
}

HRESULT CSliderWnd::SetKnobColor(int index, COLORREF colour)
{
    CStandardSlider* knob = At(index);
    if (!knob)
        return E_INVALIDARG;
    knob->SetColor(colour);
    return S_OK;
}

void CSliderWnd::SetTrackMargin(int pixels)
{
    for (auto& knob : m_knobs)
        knob->Invalidate();
    m_nMargin = pixels;
    LayoutTrack();
    for (auto& knob : m_knobs)
        knob->Invalidate();
}

void CSliderWnd::SetBackgroundColor(COLORREF colour)
{
    m_background = colour;
    if (QWidget* widget = GetWidget())
        widget->update();
}

// Finds the knob for a press, or -1. index is written on a hit, or set to 0 when there are no
// knobs; otherwise it keeps the caller's value.
int CSliderWnd::FindKnobAt(POINT p, int* index) const
{
    if (m_knobs.empty()) {
        if (index)
            *index = 0;
        return -1;
    }
    float best = 999.0f;
    int found = -1;
    // Runs from the last knob down, the reverse of the drawing order, so among overlapping knobs
    // the one on top is tried first.
    for (int i = KnobCount() - 1; i >= 0; --i) {
        const float s = m_knobs[static_cast<std::size_t>(i)]->HitTest(&p);
        if (s < -1.0f || s > 1.0f)
            continue;
        // The nearer knob wins. On a tie the lower index takes over if both are further out than
        // 0.5, otherwise the higher one stays.
        if (!(std::fabs(s) < std::fabs(best) || (std::fabs(s) == std::fabs(best) && std::fabs(best) > 0.5f)))
            continue;
        if (!m_bUnbounded) {
            const float v = m_knobs[static_cast<std::size_t>(i)]->Value();
            const CStandardSlider* next = At(i + 1);
            const CStandardSlider* previous = At(i - 1);
            // A knob with no room either way is passed over. With three knobs at 0.5 the middle
            // one is stuck, while the first can go down and the last can go up.
            const bool up = v < 1.0f && (!next || std::fabs(next->Value() - v) > 0.001f);
            const bool down = v > 0.0f && (!previous || std::fabs(v - previous->Value()) > 0.001f);
            if (!up && !down)
                continue;
        }
        best = s;
        found = i;
    }
    if (found >= 0 && index)
        *index = found;
    return found;
}

void CSliderWnd::ButtonDown(POINT p)
{
    if (m_bPicking)
        return;
    int index = m_nSelected;
    const int knob = FindKnobAt(p, &index);
    if (knob < 0)
        return;
    // Both are set before the notice, which carries m_nSelected. The grab keeps the drag going
    // outside the widget.
    m_nCurrent = knob;
    m_nSelected = index;
    if (QWidget* widget = GetWidget()) {
        widget->grabMouse();
        widget->setFocus(Qt::MouseFocusReason);
        widget->update();
    }
    Notify(KQCTLN_BEGINSCRUB);
    m_bDragging = TRUE;
}

// Gives the current knob the colour on screen under the pointer. No notice is sent here; ButtonUp
// and EndInteraction do that.
void CSliderWnd::PickAt(POINT p)
{
    CStandardSlider* knob = At(m_nCurrent);
    QWidget* widget = GetWidget();
    if (!knob || !widget)
        return;
    const QPoint g = widget->mapToGlobal(QPoint(p.x, p.y));
    float r = 0, gr = 0, b = 0, a = 1;
    if (FAILED(KQCtlPickColour(POINT{g.x(), g.y()}, r, gr, b, a)))
        return; // nothing could be read there: the knob keeps its colour
    // Clamps and truncates: 1.0 becomes 255 and 0.5 becomes 127.
    auto byte = [](float v) { return static_cast<BYTE>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    knob->SetColor(RGB(byte(r), byte(gr), byte(b)));
    widget->update();
}

void CSliderWnd::PointerMove(POINT p)
{
    if (m_bPicking) {
        PickAt(p);
        return;
    }
    CStandardSlider* knob = At(m_nCurrent);
    if (!m_bDragging || !knob)
        return;
    float low = 0.0f;
    float high = 1.0f;
    if (!m_bUnbounded) {
        if (const CStandardSlider* previous = At(m_nCurrent - 1))
            low = previous->Value() + kKnobGap;
        if (const CStandardSlider* next = At(m_nCurrent + 1))
            high = next->Value() - kKnobGap;
    }
    const int coordinate = m_track.orientation == 1 ? p.y : p.x;
    // On a vertical track both differences are negative and the signs cancel: start 93, end 6 and
    // y 50 give -43 / -87, about 0.49.
    float v = static_cast<float>(coordinate - m_track.start) / static_cast<float>(m_track.end - m_track.start);
    // The lower limit is applied last, so it wins when the neighbours are too close for both gaps.
    v = std::min(v, high);
    v = std::max(v, low);
    if (v == knob->Value())
        return;
    knob->Invalidate();
    // With the previous knob at 1, low is above 1, and SetValue would refuse that value.
    knob->SetValue(std::clamp(v, 0.0f, 1.0f));
    knob->Invalidate();
    Notify(KQCTLN_CHANGED);
}

void CSliderWnd::ButtonUp(POINT p)
{
    QWidget* widget = GetWidget();
    if (m_bPicking) {
        // The colour at the release point is the final one. A pick sends its changed notice here,
        // while a drag has already sent one for each move.
        PickAt(p);
        if (widget && QWidget::mouseGrabber() == widget)
            widget->releaseMouse();
        m_bPicking = FALSE;
        if (widget)
            widget->unsetCursor();
        Notify(KQCTLN_CHANGED);
        Notify(KQCTLN_ENDSCRUB);
        m_bDragging = FALSE;
        return;
    }
    if (!m_bDragging)
        return;
    Notify(KQCTLN_ENDSCRUB);
    if (widget && QWidget::mouseGrabber() == widget)
        widget->releaseMouse();
    m_bDragging = FALSE;
}

// Carries out the menu's choice for the knob at p. Any other command, such as 0 for a dismissed
// menu, just selects the knob.
void CSliderWnd::KnobMenu(POINT p, UINT command)
{
    if (!m_bPickingEnabled || m_bDragging)
        return;
    // A pick still open must be closed first, because a new one overwrites m_nCurrent and m_saved.
    EndInteraction();
    const int knob = FindKnobAt(p, &m_nSelected);
    if (knob < 0)
        return;
    m_nCurrent = knob;
    QWidget* widget = GetWidget();
    if (command == kCmdPicker) {
        if (widget) {
            widget->grabMouse(Qt::CrossCursor);
            widget->setFocus(Qt::MouseFocusReason);
        }
        m_bPicking = TRUE;
        // Kept so that EndInteraction can restore it if the pick is broken off.
        m_saved = At(knob)->Color();
        Notify(KQCTLN_BEGINSCRUB);
    } else if (command == kCmdPopup && widget) {
        const COLORREF c = At(knob)->Color();
        CKQColorPopup popup(widget);
        popup.SetColour(qbILColor(GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0, 1.0));
        popup.Open();
        popup.Run();
        const qbILColor& chosen = popup.Colour();
        auto byte = [](double v) { return static_cast<BYTE>(static_cast<int>(std::clamp(v, 0.0, 1.0) * 255.0)); };
        // Looked up again, since the knob may have been removed while the popup was running.
        if (CStandardSlider* k = At(knob))
            k->SetColor(RGB(byte(chosen.GetRed()), byte(chosen.GetGreen()), byte(chosen.GetBlue())));
        popup.EndScrub();
        Notify(KQCTLN_CHANGED);
    }
}

// Breaks off what is under way. A pick gets its old colour back and reports that as a change; a
// drag keeps the value it has reached. With neither active nothing happens, so it can be called
// freely.
void CSliderWnd::EndInteraction()
{
    QWidget* widget = GetWidget();
    if (m_bPicking) {
        if (widget && QWidget::mouseGrabber() == widget)
            widget->releaseMouse();
        m_bPicking = FALSE;
        if (CStandardSlider* knob = At(m_nCurrent))
            knob->SetColor(m_saved);
        Notify(KQCTLN_CHANGED);
        Notify(KQCTLN_ENDSCRUB);
    } else if (m_bDragging) {
        if (widget && QWidget::mouseGrabber() == widget)
            widget->releaseMouse();
        Notify(KQCTLN_ENDSCRUB);
        m_bDragging = FALSE;
    }
}

// Paints the whole strip off screen. Later knobs cover earlier ones, and a widget without area
// gives a null image.
QImage CSliderWnd::Render()
{
    QWidget* widget = GetWidget();
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return QImage();
    QImage picture(widget->size(), QImage::Format_RGB32);
    picture.fill(QColour(m_background));
    QPainter painter(&picture);
    for (int i = 0; i < KnobCount(); ++i)
        m_knobs[static_cast<std::size_t>(i)]->Draw(painter, i == m_nSelected);
    return picture;
}

// Passes change and scrub notices on to the owner under the selected knob's number. Other notices
// stop here.
LRESULT CSliderWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == KQCtlNotifyMessage()) {
        if (lParam == KQCTLN_CHANGED || lParam == KQCTLN_BEGINSCRUB || lParam == KQCTLN_ENDSCRUB)
            Notify(static_cast<UINT>(lParam));
        return 0;
    }
    return CKqBase::WindowProc(message, wParam, lParam);
}

bool CSliderWnd::OnWidgetEvent(QEvent* event)
{
    auto point = [](QEvent* e) {
        const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
        return POINT{p.x(), p.y()};
    };
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter painter(GetWidget());
        painter.drawImage(0, 0, Render());
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            ButtonDown(point(event));
        } else if (mouse->button() == Qt::RightButton && m_bPickingEnabled && !m_bDragging) {
            const POINT p = point(event);
            int index = m_nSelected;
            // No menu opens away from a knob.
            if (FindKnobAt(p, &index) < 0)
                return true;
            QMenu menu(GetWidget());
            menu.addAction(QStringLiteral("Picker"))->setData(kCmdPicker);
            menu.addAction(QStringLiteral("Color Popup..."))->setData(kCmdPopup);
            QAction* chosen = menu.exec(mouse->globalPosition().toPoint());
            KnobMenu(p, chosen ? chosen->data().toUInt() : 0);
        }
        return true;
    }
    case QEvent::MouseMove: PointerMove(point(event)); return true;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            ButtonUp(point(event));
        return true;
    // Losing the focus cancels a pick and ends a drag.
    case QEvent::FocusOut: EndInteraction(); break;
    // The base's event handler isn't called from here, so the new size has to be handed to OnSize
    // for the track to follow.
    case QEvent::Resize: {
        const QSize s = static_cast<QResizeEvent*>(event)->size();
        OnSize(s.width(), s.height());
        return true;
    }
    default: break;
    }
    return false; // the knob strip takes none of the control base's handling
}

void KQCtlRegisterSliderWndClass()
{
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CSliderWnd", []() -> CKqBase* { return new CSliderWnd; });
        return true;
    }();
    (void)registered;
}

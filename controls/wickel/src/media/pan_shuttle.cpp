// The pan and shuttle controls.
#include "wickel/pan_shuttle.h"

#include "wickel/image_list.h"
#include "wickel/module.h"
#include "wickel/track_ctrl.h"

#include <platform/variant.h>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace {

// One image list shared by all controls of one kind. live counts the controls that hold it, and
// the list exists while that count is above zero.
struct KnobSkin {
    int live = 0;
    std::unique_ptr<CKqImageList> images;
};

KnobSkin& ShuttleSkin()
{
    static KnobSkin skin;
    return skin;
}

// Kept apart from ShuttleSkin, so each kind of control loads and frees its pictures by its own
// count.
KnobSkin& PanSkin()
{
    static KnobSkin skin;
    return skin;
}

// Builds one skin picture in memory. With ticks it gets a centre line and mirrored marks along
// both edges, otherwise one horizontal line at half height.
QImage Plate(int width, int height, QColor fill, QColor mark, bool ticks)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    QPainter painter(&image);
    painter.setPen(mark);
    if (ticks) {
        // Ticks closer together near the centre mark.
        const int centre = width / 2;
        painter.drawLine(centre, 0, centre, height - 1);
        for (int step : {6, 14, 26, 42, 62, 86, 110})
            for (int side : {-1, 1}) {
                const int x = centre + side * step;
                // A plate narrower than the outer marks drops them. At width 239 the centre is
                // 119, so step 110 gives x 9 and 229 and both still fit.
                if (x >= 0 && x < width) {
                    painter.drawLine(x, 0, x, 4);
                    painter.drawLine(x, height - 5, x, height - 1);
                }
            }
    } else {
        painter.drawLine(0, height / 2, width - 1, height / 2);
    }
    return image;
}

// The static's initialiser runs once per process, so later calls cost nothing and register nothing
// twice.
void RegisterKnobSkins()
{
    static const bool registered = [] {
        HINSTANCE module = KQCtlGetModuleInstance();
        KQCtlRegisterSkinImage(module, 257, Plate(239, 31, QColor(60, 58, 57), QColor(200, 198, 196), true));
        KQCtlRegisterSkinImage(module, 255, Plate(20, 16, QColor(220, 218, 216), QColor(90, 88, 86), false));
        KQCtlRegisterSkinImage(module, 356, Plate(239, 31, QColor(110, 108, 107), QColor(150, 148, 146), true));
        KQCtlRegisterSkinImage(module, 357, Plate(20, 16, QColor(160, 158, 156), QColor(120, 118, 116), false));
        KQCtlRegisterSkinImage(module, 220, Plate(24, 10, QColor(60, 58, 57), QColor(200, 198, 196), false));
        KQCtlRegisterSkinImage(module, 221, Plate(12, 28, QColor(220, 218, 216), QColor(90, 88, 86), false));
        KQCtlRegisterSkinImage(module, 289, Plate(12, 28, QColor(160, 158, 156), QColor(120, 118, 116), false));
        return true;
    }();
    (void)registered;
}

// The first holder builds the list. For later ones the ids and stretch are ignored, so all callers
// for one skin must pass the same arguments. Each call needs one matching Drop.
void Acquire(KnobSkin& skin, int count, const int* ids, const RECT& stretch)
{
    if (skin.live++ > 0)
        return;
    // The pictures must be registered under their ids before Create is asked for them.
    RegisterKnobSkins();
    skin.images = std::make_unique<CKqImageList>();
    skin.images->Create(count, ids, &stretch, KQCtlGetModuleInstance());
}

void Drop(KnobSkin& skin)
{
    if (--skin.live == 0)
        skin.images.reset();
}

// The right and bottom edges lie outside, so an empty rectangle holds no point.
bool KnobContains(const RECT& r, QPoint p)
{
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

} // namespace

KQ_BEGIN_CTLPROPMAP(CKqKnobCtrl, CKqBase)
    KQ_CTLPROP(CKqKnobCtrl, L"min", VT_R8, &GUID_NULL, m_dMin)
    KQ_CTLPROP(CKqKnobCtrl, L"max", VT_R8, &GUID_NULL, m_dMax)
KQ_END_CTLPROPMAP()

CKqKnobCtrl::CKqKnobCtrl()
{
    SetValueType(VT_R8);
    m_bSyncScrub = TRUE;
}

// An undefined value or one that isn't a double counts as 0, which draws the knob at the left end.
double CKqKnobCtrl::CurrentValue() const
{
    return (!IsValueUndefined() && m_value.vt == VT_R8) ? m_value.dblVal : 0;
}

BOOL CKqKnobCtrl::SetValue(const VARIANT* value)
{
    // The control is redrawn whatever the base answers, and the base's answer is passed on
    // afterwards.
    const BOOL result = CKqBase::SetValue(value);
    DrawBuffered();
    return result;
}

void CKqKnobCtrl::DrawBuffered()
{
    // The widget is double-buffered: drawing it now is the buffered draw.
    if (QWidget* widget = GetWidget())
        widget->repaint();
}

BOOL CKqKnobCtrl::GetValue(VARIANT* value)
{
    return CKqBase::GetValue(value);
}

// Paints background, track and knob in that order, and stores the knob's rectangle in m_rcKnob.
// OnPress tests against that rectangle, so a press is judged by the knob as last painted.
void CKqKnobCtrl::DrawControl(QPainter& painter)
{
    QWidget* widget = GetWidget();
    CKqImageList* skin = Skin();
    const int w = widget->width();
    const int h = widget->height();
    const COLORREF back = KQCtlGetBackgroundColor();
    painter.fillRect(0, 0, w, h, QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
    if (!skin)
        return;
    const bool enabled = widget->isEnabled();
    SIZE track{};
    SIZE knob{};
    skin->GetSize(TrackState(enabled), &track);
    skin->GetSize(KnobState(enabled), &knob);
    const int trackTop = h / 2 - track.cy / 2;
    skin->Draw(painter, RECT{0, trackTop, w, trackTop + track.cy}, TrackState(enabled), 0);
    // A stored value outside 0 to 1 must not push the knob out of the control.
    const double v = std::clamp(CurrentValue(), 0.0, 1.0);
    // The knob's left edge travels over the width less the knob. With width 200, knob 20 and value
    // 0.5 it is 90, and at value 1 it is 180, so the knob ends flush right.
    const int left = static_cast<int>(v * (w - knob.cx));
    const int top = h / 2 - knob.cy / 2 + KnobDrop();
    m_rcKnob = RECT{left, top, left + knob.cx, top + knob.cy};
    skin->Draw(painter, m_rcKnob, KnobState(enabled), KQIL_NOSTRETCH);
}

// Turns a pointer position into a value, stores it and tells the parent. For x 130, grab offset 5
// and width 250 the value is 125 / 250 = 0.5. The clamp covers pointers dragged past either end.
void CKqKnobCtrl::ValueFromPointer(int x)
{
    QWidget* widget = GetWidget();
    const int w = widget ? widget->width() : 0;
    if (w <= 0)
        return;
    const double v = std::clamp(static_cast<double>(x - m_nGrabOffset) / w, 0.0, 1.0);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = v;
    // The value is stored before the notice goes out, so a parent that reads it in its handler
    // gets the new one.
    SetValue(&value);
    NotifyParent(KQCTLN_CHANGED, 0, TRUE);
}

// Release, focus loss and cancel mode can all arrive for one drag. The flag lets the first through
// and is cleared before the notice, so the parent hears of the end once.
void CKqKnobCtrl::EndDrag()
{
    if (!m_bDragging)
        return;
    m_bDragging = FALSE;
    NotifyParent(KQCTLN_ENDSCRUB, 0, TRUE);
}

void CKqKnobCtrl::OnKillFocus()
{
    if (EndsOnCancel())
        EndDrag();
    CKqBase::OnKillFocus();
}

LRESULT CKqKnobCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message still goes on to the base after the drag has ended.
    if (message == KQ_WM_CANCELMODE && EndsOnCancel())
        EndDrag();
    return CKqBase::WindowProc(message, wParam, lParam);
}

bool CKqKnobCtrl::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter painter(GetWidget());
        DrawControl(painter);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const QPoint p = mouse->position().toPoint();
        OnPress(POINT{p.x(), p.y()});
        return true;
    }
    case QEvent::MouseMove:
        CKqBase::OnWidgetEvent(event);
        // The press holds the pointer: moves outside the control still count.
        if (m_bDragging)
            ValueFromPointer(static_cast<QMouseEvent*>(event)->position().toPoint().x());
        return true;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            break;
        OnRelease();
        m_nGrabOffset = 0;
        return true;
    // Qt sends the second press of a double click as this event, so OnPress doesn't run for it.
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            break;
        OnDoubleClick();
        return true;
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

// The shuttle ------------------------------------------------------------------

CKqShuttleCtrl::CKqShuttleCtrl()
{
    Acquire(ShuttleSkin(), 4, KQSHUTTLE_SKIN_IDS, RECT{42, 0, 45, 0});
}

CKqShuttleCtrl::~CKqShuttleCtrl()
{
    Drop(ShuttleSkin());
}

CKqImageList* CKqShuttleCtrl::Skin() const
{
    return ShuttleSkin().images.get();
}

// The begin notice goes out before any change. A press on the knob keeps the value and records the
// distance from the knob's centre: knob 90 to 110, press at 104, offset 4. A press on the track
// moves the knob there at once.
void CKqShuttleCtrl::OnPress(POINT point)
{
    NotifyParent(KQCTLN_BEGINSCRUB, 0, TRUE);
    m_bDragging = TRUE;
    if (KnobContains(m_rcKnob, QPoint(point.x, point.y))) {
        m_nGrabOffset = point.x - (m_rcKnob.left + m_rcKnob.right) / 2;
        return;
    }
    m_nGrabOffset = 0;
    ValueFromPointer(point.x);
}

void CKqShuttleCtrl::OnRelease()
{
    EndDrag();
}

// The pan ------------------------------------------------------------------------

CKqPanCtrl::CKqPanCtrl()
{
    Acquire(PanSkin(), 3, KQPAN_SKIN_IDS, RECT{8, 0, 14, 0});
}

CKqPanCtrl::~CKqPanCtrl()
{
    Drop(PanSkin());
}

CKqImageList* CKqPanCtrl::Skin() const
{
    return PanSkin().images.get();
}

void CKqPanCtrl::OnPress(POINT point)
{
    // Only the knob starts a drag; the track around it does nothing.
    if (!KnobContains(m_rcKnob, QPoint(point.x, point.y))) {
        m_nGrabOffset = 0;
        return;
    }
    NotifyParent(KQCTLN_BEGINSCRUB, 0, TRUE);
    m_bDragging = TRUE;
    m_nGrabOffset = point.x - (m_rcKnob.left + m_rcKnob.right) / 2;
}

void CKqPanCtrl::OnRelease()
{
    EndDrag();
}

// Sets the middle value and reports a change, with no begin or end of a scrub around it.
void CKqPanCtrl::OnDoubleClick()
{
    VARIANT centre;
    VariantInit(&centre);
    centre.vt = VT_R8;
    centre.dblVal = 0.5;
    SetValue(&centre);
    NotifyParent(KQCTLN_CHANGED, 0, TRUE);
}

void CKqPanCtrl::OnEnable(BOOL enabled)
{
    // DrawControl picks its pictures by the enabled state, so a change of that state needs a
    // redraw.
    CKqBase::OnEnable(enabled);
    if (QWidget* widget = GetWidget())
        widget->update();
}

void KQCtlRegisterPanShuttleClasses()
{
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKqShuttleCtrl", []() -> CKqBase* { return new CKqShuttleCtrl; });
        KQCtlRegisterControlClass(L"CKqPanCtrl", []() -> CKqBase* { return new CKqPanCtrl; });
        return true;
    }();
    (void)registered;
}

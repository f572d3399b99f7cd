// The track control.
#include "wickel/track_ctrl.h"

#include "wickel/module.h"

#include <platform/gdi.h>
#include <platform/resource.h>
#include <platform/variant.h>

#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <vector>

namespace {

// A RECT stores edges with right and bottom excluded, while a QRect takes a width and a height, so
// {2, 3, 12, 8} becomes a 10 by 5 rectangle at (2, 3).
QRect TrackQRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The left and top edges count as inside and the right and bottom edges do not, so an empty
// rectangle contains no point.
bool TrackContains(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

// SetCtlStyle also writes the members behind horiz, Jump and hidescrub, from the style bits, so a
// later style call can replace a value set through these names.
KQ_BEGIN_CTLPROPMAP(CKQTrackCtrl, CKqBase)
    KQ_CTLPROP(CKQTrackCtrl, L"horiz", VT_BOOL, &GUID_NULL, m_bHorizontal)
    KQ_CTLPROP(CKQTrackCtrl, L"hot", VT_I4, &GUID_NULL, m_nHot)
    KQ_CTLPROP(CKQTrackCtrl, L"Jump", VT_BOOL, &GUID_NULL, m_bJump)
    KQ_CTLPROP(CKQTrackCtrl, L"hidescrub", VT_BOOL, &GUID_NULL, m_bHideCursor)
    KQ_CTLPROP(CKQTrackCtrl, L"transparent", VT_BOOL, &GUID_NULL, m_bTransparent)
KQ_END_CTLPROPMAP()

CKQTrackCtrl::CKQTrackCtrl()
{
    m_xKQTrack.m_pThis = this;
    // CurrentValue reads a VT_R8 payload and takes anything else as 0, so the control has to work
    // in doubles from the start.
    SetValueType(VT_R8);
}

CKQTrackCtrl::~CKQTrackCtrl()
{
    // The list belongs to the track once SetImageList has taken it, so it is released here and
    // nowhere by the caller.
    delete m_pThumbs;
}

IUnknown* CKQTrackCtrl::GetControlFace(REFIID riid)
{
    return riid == IID_IKQTrackControl ? &m_xKQTrack : nullptr;
}

QWidget* CKQTrackCtrl::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    // Without tracking, Qt sends moves only while a button is held; the thumb cursor and
    // m_lastMouse depend on the other moves too.
    widget->setMouseTracking(true);
    // Shift and Escape reach the widget only while it has the keyboard focus.
    widget->setFocusPolicy(Qt::ClickFocus);
    return widget;
}

int CKQTrackCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    // A transparent track lets the window beneath show through.
    if (m_bTransparent)
        if (QWidget* widget = GetWidget())
            widget->setAttribute(Qt::WA_TranslucentBackground);
    return 0;
}

// The pixels the thumb can travel: a track 200 long with a thumb of 20 and an end margin of 5
// leaves 175. Without a widget, or with a thumb longer than the track, the result can be zero or
// negative, so callers test it before dividing.
int CKQTrackCtrl::Span() const
{
    QWidget* widget = GetWidget();
    const int extent = widget ? (m_bHorizontal ? widget->width() : widget->height()) : 0;
    return extent - m_nThumbLength - m_nEndMargin;
}

// Takes the value as a percentage of the range and scales it to the span, dropping the fraction.
// With a range of 0 to 10 and a span of 175, the value 2.5 is 25 percent, or 43.75, and gives 43.
// A value outside the range is not limited here.
int CKQTrackCtrl::ValueToPosition(double value) const
{
    VARIANT low;
    VARIANT high;
    VariantInit(&low);
    VariantInit(&high);
    VariantChangeType(&low, &m_minimum, 0, VT_R8);
    VariantChangeType(&high, &m_maximum, 0, VT_R8);
    const double minimum = low.vt == VT_R8 ? low.dblVal : 0;
    const double d = (high.vt == VT_R8 ? high.dblVal : 0) - minimum;
    const int span = Span();
    // Written as a negation so that a NaN range is caught along with an empty or reversed one.
    if (!(d > 0) || span <= 0)
        return 0;
    return static_cast<int>((value - minimum) * 100 / d * span / 100);
}

// The inverse of ValueToPosition, exact only to the pixel: with a range of 0 to 10 and a span of
// 175, position 43 gives about 2.457, not the 2.5 it may have come from. Positions beyond the span
// give values beyond the range, which SetValue brings back through Clamp.
double CKQTrackCtrl::PositionToValue(int position) const
{
    VARIANT low;
    VARIANT high;
    VariantInit(&low);
    VariantInit(&high);
    VariantChangeType(&low, &m_minimum, 0, VT_R8);
    VariantChangeType(&high, &m_maximum, 0, VT_R8);
    const double minimum = low.vt == VT_R8 ? low.dblVal : 0;
    const double maximum = high.vt == VT_R8 ? high.dblVal : 0;
    const int span = Span();
    // A thumb as long as the track divides nothing: the thumb stays at the start.
    if (span <= 0)
        return minimum;
    return minimum + position * 100.0 / span * (maximum - minimum) / 100;
}

double CKQTrackCtrl::CurrentValue() const
{
    return (!IsValueUndefined() && m_value.vt == VT_R8) ? m_value.dblVal : 0;
}

// Goes through SetValue, so the value is clamped and the thumb moved before this returns.
// BeginDrag and DragTo use the result to decide whether to report a change.
BOOL CKQTrackCtrl::SetDouble(double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return SetValue(&v);
}

// Stores through the base class, because this class's SetValue calls Clamp again. With a range of
// 0 to 10, a value of 15 is replaced by 10. The minimum is tested first, and a limit that does not
// convert to a double is skipped.
BOOL CKQTrackCtrl::Clamp()
{
    VARIANT low;
    VARIANT high;
    VariantInit(&low);
    VariantInit(&high);
    const double value = CurrentValue();
    if (SUCCEEDED(VariantChangeType(&low, &m_minimum, 0, VT_R8)) && low.dblVal > value) {
        if (!CKqBase::SetValue(&low))
            return FALSE;
    } else if (SUCCEEDED(VariantChangeType(&high, &m_maximum, 0, VT_R8)) && high.dblVal < value) {
        if (!CKqBase::SetValue(&high))
            return FALSE;
    }
    return TRUE;
}

BOOL CKQTrackCtrl::SetValue(const VARIANT* value)
{
    const BOOL changed = CKqBase::SetValue(value);
    if (!changed)
        return FALSE;
    // Clamping comes first, so that the thumb is placed from the limited value.
    Clamp();
    MoveThumb();
    return TRUE;
}

BOOL CKQTrackCtrl::SetRange(const VARIANT* minimum, const VARIANT* maximum)
{
    if (!CKqBase::SetRange(minimum, maximum))
        return FALSE;
    // The base has stored the new limits by now; Clamp and MoveThumb both read them.
    if (!Clamp())
        return FALSE;
    MoveThumb();
    return TRUE;
}

void CKQTrackCtrl::SetCtlStyle(DWORD mask, DWORD bits)
{
    CKqBase::SetCtlStyle(mask, bits);
    // The style is read back after the base has merged mask and bits, so bits outside the mask
    // keep their earlier state. All three flags are derived from it on each call.
    const DWORD style = GetCtlStyle();
    const BOOL horizontal = (style & KQTRACK_HORIZONTAL) != 0;
    const BOOL jump = (style & KQTRACK_JUMP) != 0;
    const BOOL hide = (style & KQTRACK_HIDECURSOR) != 0;
    if (horizontal != m_bHorizontal || jump != m_bJump || hide != m_bHideCursor) {
        m_bHorizontal = horizontal;
        m_bJump = jump;
        m_bHideCursor = hide;
        InvalidateUnderThumb(m_rcThumb);
        if (QWidget* widget = GetWidget())
            widget->update();
    }
}

// The parent is repainted too, since it supplies what shows through a transparent track. Its
// rectangle is shifted by the widget's position: a thumb at (43, 0) in a widget at (10, 20) lies
// at (53, 20) in the parent.
void CKQTrackCtrl::InvalidateUnderThumb(const RECT& rect)
{
    QWidget* widget = GetWidget();
    if (!widget)
        return;
    if (QWidget* parent = widget->parentWidget())
        parent->update(TrackQRect(rect).translated(widget->pos()));
    widget->update(TrackQRect(rect));
}

// Recomputes the thumb rectangle from the value, with its size taken from the image. After
// SetHotOffset the margin and the hot offset are equal and cancel out, so position 43 puts the
// thumb's leading edge at 43. Call it after a change to the value, the range or the widget's size.
void CKQTrackCtrl::MoveThumb()
{
    m_nThumbPos = ValueToPosition(CurrentValue());
    const int along = m_nThumbPos + m_nEndMargin - m_nHot;
    RECT thumb{0, 0, m_nImageWidth, m_nImageHeight};
    if (m_bHorizontal) {
        thumb.left += along;
        thumb.right += along;
    } else {
        thumb.top += along;
        thumb.bottom += along;
    }
    const RECT old = m_rcThumb;
    m_rcThumb = thumb;
    // A value change smaller than one pixel leaves the rectangle alone and costs no repaint.
    // Otherwise both the old and the new place are repainted, or the old thumb would stay visible.
    if (old.left != thumb.left || old.top != thumb.top || old.right != thumb.right || old.bottom != thumb.bottom) {
        if (m_bTransparent)
            InvalidateUnderThumb(old);
        if (!(GetCtlStyle() & KQTRACK_HIDDEN))
            if (QWidget* widget = GetWidget()) {
                widget->update(TrackQRect(old));
                widget->update(TrackQRect(thumb));
            }
    }
}

void CKQTrackCtrl::OnSize(int width, int height)
{
    CKqBase::OnSize(width, height);
    // The span follows the widget's size, so the position is worked out again from the value
    // rather than scaled from the old one.
    MoveThumb();
    if (QWidget* widget = GetWidget())
        widget->update();
}

// Cuts a bitmap strip into equally wide thumb images and installs them. The resource id alone
// decides whether anything is loaded: a repeated id returns TRUE at once and ignores the other
// arguments.
BOOL CKQTrackCtrl::LoadThumbBitmap(HINSTANCE module, UINT bitmap, int imageWidth, int hot, COLORREF mask)
{
    if (bitmap == m_nLoadedBitmap)
        return TRUE;
    HBITMAP handle = LoadBitmapW(module, MAKEINTRESOURCEW(bitmap));
    if (!handle)
        return FALSE;
    QImage strip = KQCtlImageFromBitmap(handle).convertToFormat(QImage::Format_ARGB32);
    // Freed before the checks, so that none of the exits below leaks the handle.
    DeleteObject(handle);
    // A width of zero or less would keep the cutting loop from advancing, and a strip narrower
    // than one image would yield none.
    if (strip.isNull() || imageWidth <= 0 || strip.width() < imageWidth)
        return FALSE;
    // The mask colour is what the thumb leaves transparent.
    const QRgb key = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
    // The comparison ignores alpha. A match is written as 0, fully transparent, which needs the
    // ARGB format chosen above.
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            if ((strip.pixel(x, y) & 0xFFFFFF) == (key & 0xFFFFFF))
                strip.setPixel(x, y, 0);
    std::vector<QImage> images;
    // Only whole images are taken: a strip 100 wide cut at 30 gives three, and the last 10 columns
    // are dropped.
    for (int x = 0; x + imageWidth <= strip.width(); x += imageWidth)
        images.push_back(strip.copy(x, 0, imageWidth, strip.height()));
    auto* list = new CKqImageList;
    list->Create(static_cast<UINT>(images.size()), images.data(), nullptr);
    SetImageList(list);
    SetHotOffset(hot);
    // Recorded only after success, so a failed load can be tried again with the same id.
    m_nLoadedBitmap = bitmap;
    InvalidateUnderThumb(m_rcThumb);
    return TRUE;
}

// Takes ownership of the list and deletes the previous one. Passing the current list again only
// refreshes the measurements; null or an uncreated list sets them to zero. The size of image 0
// stands for all images.
void CKQTrackCtrl::SetImageList(HIMAGELIST images)
{
    if (images != m_pThumbs)
        delete m_pThumbs;
    m_pThumbs = images;
    m_nImageWidth = m_nImageHeight = m_nImageCount = 0;
    if (images && images->IsCreated()) {
        SIZE size{};
        images->GetSize(0, &size);
        m_nImageWidth = size.cx;
        m_nImageHeight = size.cy;
        m_nImageCount = images->GetStateCount();
    }
    m_nThumbLength = m_bHorizontal ? m_nImageWidth : m_nImageHeight;
}

// The hot offset also serves as the end margin, so Span loses the same number of pixels.
void CKQTrackCtrl::SetHotOffset(int hot)
{
    if (hot == m_nHot)
        return;
    m_nHot = hot;
    m_nEndMargin = hot;
    if (QWidget* widget = GetWidget())
        widget->update();
}

BOOL CKQTrackCtrl::SetImageIndex(int index)
{
    // Without a list the count is 0, so every index is refused.
    if (index < 0 || index >= m_nImageCount)
        return FALSE;
    if (index != m_nImageIndex) {
        m_nImageIndex = index;
        InvalidateUnderThumb(m_rcThumb);
    }
    return TRUE;
}

void CKQTrackCtrl::DrawThumb(QPainter& painter, const RECT* clip)
{
    if (!m_pThumbs)
        return;
    const QWidget* widget = GetWidget();
    const QRect bounds = clip ? TrackQRect(*clip) : (widget ? widget->rect() : QRect());
    const QRect visible = TrackQRect(m_rcThumb) & bounds;
    if (visible.isEmpty())
        return;
    if (const QImage* image = m_pThumbs->GetState(m_nImageIndex)) {
        painter.save();
        // The painter may belong to a caller of XKQTrack, so its own clip is narrowed rather than
        // replaced, and save and restore leave its state as it was.
        painter.setClipRect(visible, Qt::IntersectClip);
        painter.drawImage(m_rcThumb.left, m_rcThumb.top, *image);
        painter.restore();
    }
}

// Takes the focus even when the mouse style then refuses the drag. A press off the thumb first
// jumps the value there; the anchor and the start value are read after that jump, so CancelMode
// returns to the jumped-to value.
bool CKQTrackCtrl::BeginDrag(POINT point)
{
    QWidget* widget = GetWidget();
    if (widget && !widget->hasFocus())
        widget->setFocus();
    if (GetCtlStyle() & KQTRACK_NOMOUSE)
        return false;
    if (m_bHideCursor && widget)
        widget->setCursor(Qt::BlankCursor);
    BOOL changed = FALSE;
    if (!TrackContains(m_rcThumb, point)) {
        const int along = m_bHorizontal ? point.x : point.y;
        // SetDouble has to stay the left operand: the jump happens whatever m_bSyncScrub says,
        // which only governs the notification.
        changed = SetDouble(PositionToValue(along)) && m_bSyncScrub;
    }
    m_dStartValue = CurrentValue();
    m_bDragging = TRUE;
    m_anchor = point;
    m_lastMouse = point;
    m_nAnchorPos = m_nThumbPos;
    m_bFine = FALSE;
    // The handle is fetched before notifying, because the parent may destroy the control while
    // handling the first message; the second is sent only if the window still exists.
    HWND window = GetCtlWindow();
    NotifyParent(KQCTLN_BEGINSCRUB, 0, TRUE);
    if (changed && KQCtlIsWindow(window))
        NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    return true;
}

// Measures from the anchor instead of the previous move, so rounding does not add up over a drag.
// In fine mode with a divisor of 10, moving 27 pixels from anchor position 43 gives 45, and fewer
// than 10 pixels give no movement.
void CKQTrackCtrl::DragTo(POINT point)
{
    int delta = m_bHorizontal ? point.x - m_anchor.x : point.y - m_anchor.y;
    if (m_bFine && m_nFineDivisor != 0)
        delta /= m_nFineDivisor;
    if (SetDouble(PositionToValue(m_nAnchorPos + delta)))
        NotifyParent(KQCTLN_CHANGED, 0, TRUE);
}

// Starts measuring afresh when fine mode changes. Otherwise, 50 pixels into a drag with a divisor
// of 10, the thumb would leap back from 50 to 5 pixels past the anchor.
void CKQTrackCtrl::Reanchor(bool fine)
{
    m_anchor = m_lastMouse;
    m_nAnchorPos = m_nThumbPos;
    m_bFine = fine;
}

// Release, focus loss and cancelling all end here; a call without a drag returns FALSE and sends
// nothing. The flag is cleared before the notification, so a nested call from the parent's handler
// finds no drag.
BOOL CKQTrackCtrl::EndDrag()
{
    if (!m_bDragging)
        return FALSE;
    if (QWidget* widget = GetWidget(); widget && m_bHideCursor)
        widget->unsetCursor();
    m_bDragging = FALSE;
    m_bFine = FALSE;
    NotifyParent(KQCTLN_ENDSCRUB, 0, TRUE);
    return TRUE;
}

// Unlike EndDrag alone, this puts the start value back. The end of the scrub is reported first,
// then the change, if the value differs and m_bSyncScrub is set.
void CKQTrackCtrl::CancelMode()
{
    const double before = CurrentValue();
    if (!EndDrag())
        return;
    SetDouble(m_dStartValue);
    if (CurrentValue() != before && m_bSyncScrub)
        NotifyParent(KQCTLN_CHANGED, 0, TRUE);
}

void CKQTrackCtrl::OnKillFocus()
{
    CKqBase::OnKillFocus();
    EndDrag();
}

LRESULT CKQTrackCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case KQ_WM_CANCELMODE: CancelMode(); return 0;
    case KQ_WM_LBUTTONDOWN: {
        // The casts to SHORT keep the sign of each half: 0xFFFB becomes -5, not 65531.
        const POINT p{static_cast<SHORT>(lParam & 0xFFFF), static_cast<SHORT>((lParam >> 16) & 0xFFFF)};
        if (m_bJump || TrackContains(m_rcThumb, p))
            BeginDrag(p);
        return 0;
    }
    default: break;
    }
    return CKqBase::WindowProc(message, wParam, lParam);
}

bool CKQTrackCtrl::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint: {
        if (GetCtlStyle() & KQTRACK_HIDDEN)
            return true;
        QPainter painter(GetWidget());
        if (!m_bTransparent)
            painter.fillRect(GetWidget()->rect(), QColor(GetRValue(KQCtlGetBackgroundColor()),
                                                         GetGValue(KQCtlGetBackgroundColor()),
                                                         GetBValue(KQCtlGetBackgroundColor())));
        DrawThumb(painter, nullptr);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const QPoint q = mouse->position().toPoint();
        const POINT p{q.x(), q.y()};
        // Without jump the track is see-through off the thumb: the press is the window beneath's.
        if (!m_bJump && !TrackContains(m_rcThumb, p)) {
            event->ignore();
            return true;
        }
        BeginDrag(p);
        return true;
    }
    case QEvent::MouseMove: {
        const QPoint q = static_cast<QMouseEvent*>(event)->position().toPoint();
        const POINT p{q.x(), q.y()};
        // Kept up to date outside a drag as well, because Reanchor takes its anchor from here.
        m_lastMouse = p;
        if (m_bDragging)
            DragTo(p);
        else if (QWidget* widget = GetWidget()) {
            // Over the thumb the thumb cursor shows (none for a null cursor).
            if (!TrackContains(m_rcThumb, p))
                widget->unsetCursor();
            else if (m_hThumbCursor)
                widget->setCursor(*m_hThumbCursor);
            else
                widget->setCursor(Qt::BlankCursor);
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !(GetCtlStyle() & KQTRACK_NOMOUSE)) {
            EndDrag();
            return true;
        }
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool press = event->type() == QEvent::KeyPress;
        // Auto-repeat is left out, since a repeated release would switch fine mode off while Shift
        // is still held.
        if (key->key() == Qt::Key_Shift && !key->isAutoRepeat()) {
            if (press && !m_bFine)
                Reanchor(true);
            else if (!press)
                Reanchor(false);
        } else if (key->key() == Qt::Key_Escape && press) {
            KQCtlPostMessage(GetCtlWindow(), KQ_WM_CANCELMODE, 0, 0);
        }
        break;
    }
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

// The track face -------------------------------------------------------------------

KQ_FORWARD_CONTROL_FACE(CKQTrackCtrl, XKQTrack)

STDMETHODIMP CKQTrackCtrl::XKQTrack::LoadThumbBitmap(HINSTANCE module, UINT bitmap, int imageWidth, int hot,
                                                    COLORREF mask)
{
    return m_pThis->LoadThumbBitmap(module, bitmap, imageWidth, hot, mask) ? S_OK : E_FAIL;
}
STDMETHODIMP CKQTrackCtrl::XKQTrack::SetImageIndex(int index)
{
    return m_pThis->SetImageIndex(index) ? S_OK : E_FAIL;
}
STDMETHODIMP CKQTrackCtrl::XKQTrack::GetImageIndex(int* index)
{
    if (!index)
        return E_POINTER;
    *index = m_pThis->m_nImageIndex;
    return S_OK;
}
STDMETHODIMP CKQTrackCtrl::XKQTrack::SetThumbCursor(HCURSOR cursor)
{
    // The handle is dereferenced on later mouse moves, so it must stay valid for as long as it is
    // set.
    m_pThis->m_hThumbCursor = cursor;
    if (QWidget* widget = m_pThis->GetWidget())
        widget->update();
    return S_OK;
}
STDMETHODIMP CKQTrackCtrl::XKQTrack::SetFineDivisor(int divisor)
{
    // Zero is accepted and makes DragTo use the full movement in fine mode.
    m_pThis->m_nFineDivisor = divisor;
    return S_OK;
}
STDMETHODIMP CKQTrackCtrl::XKQTrack::SetImageList(HIMAGELIST images)
{
    m_pThis->SetImageList(images);
    return S_OK;
}
STDMETHODIMP CKQTrackCtrl::XKQTrack::SetHotOffset(int hot)
{
    m_pThis->SetHotOffset(hot);
    return S_OK;
}
STDMETHODIMP CKQTrackCtrl::XKQTrack::PostClick(int coordinate)
{
    // The same coordinate goes into both halves, so one call serves either orientation: 40 becomes
    // 0x00280028. WindowProc unpacks it and drops the click if it misses the thumb and jump is
    // off.
    const LPARAM point = (static_cast<LPARAM>(static_cast<WORD>(coordinate)) << 16) | static_cast<WORD>(coordinate);
    KQCtlPostMessage(m_pThis->GetCtlWindow(), KQ_WM_LBUTTONDOWN, 0, point);
    return S_OK;
}
STDMETHODIMP CKQTrackCtrl::XKQTrack::PositionToValue(int position, VARIANT* value)
{
    if (!value)
        return E_POINTER;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = m_pThis->PositionToValue(position);
    // The caller's variant also names the wanted type, so it must be initialised: an empty one
    // receives a double, a VT_I4 one an integer.
    const VARTYPE type = value->vt == VT_EMPTY ? static_cast<VARTYPE>(VT_R8) : value->vt;
    return VariantChangeType(value, &v, 0, type);
}
STDMETHODIMP CKQTrackCtrl::XKQTrack::GetThumbRect(RECT* rect)
{
    if (!rect)
        return E_POINTER;
    *rect = m_pThis->m_rcThumb;
    return S_OK;
}
STDMETHODIMP CKQTrackCtrl::XKQTrack::DrawThumb(QPainter* painter, const RECT* clip)
{
    if (painter) {
        m_pThis->DrawThumb(*painter, clip);
    } else if (QWidget* widget = m_pThis->GetWidget()) {
        widget->update(); // the widget paints itself on its next paint
    }
    return S_OK;
}

void KQCtlRegisterTrackClass()
{
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKQTrackCtrl", []() -> CKqBase* { return new CKQTrackCtrl; });
        return true;
    }();
    (void)registered;
}

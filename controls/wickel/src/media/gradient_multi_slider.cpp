// The gradient multi-slider.
#include "wickel/gradient_multi_slider.h"

#include "wickel/image_list.h"
#include "wickel/module.h"

#include <platform/gdi.h>
#include <platform/resource.h>
#include <platform/variant.h>

#include <QPainter>
#include <QWidget>

namespace {

// The bar's inset from the strip's ends, so the knobs' travel matches the bar.
constexpr int kTrackMargin = 10;

QColor GmsColour(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// A RECT's right and bottom lie just outside it, so plain differences give the full size: {9, 2,
// 92, 95} becomes 83 by 93 at (9, 2).
QRect GmsRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The library draws its frame skin itself; a skin registered under the id before stays.
void RegisterFrameBitmap()
{
    HINSTANCE module = KQCtlGetModuleInstance();
    // The load only tests whether the id is taken. The bitmap it returns is owned here and is
    // deleted at once. After the first registration this test ends each later call early.
    if (HBITMAP present = LoadBitmapW(module, MAKEINTRESOURCEW(KQGMS_FRAME_BITMAP))) {
        DeleteObject(present);
        return;
    }
    // The 100 by 22 size is tied to the source offsets in DrawFrame: its right pieces start at
    // column 89 and are 11 wide, its bottom pieces start at row 11 and are 11 high, so both end
    // exactly at the skin's edge.
    QImage skin(100, 22, QImage::Format_RGB32);
    skin.fill(GmsColour(KQCtlGetBackgroundColor()));
    QPainter painter(&skin);
    painter.setPen(QColor(96, 94, 93));
    painter.setBrush(GmsColour(KQGMS_FRAME_FILL));
    painter.drawRoundedRect(QRectF(8.5, 1.5, 83, 16), 3, 3);
    painter.setPen(QColor(214, 212, 210));
    painter.drawLine(10, 19, 89, 19);
    // Painting has to be finished before the image is handed on for registration.
    painter.end();
    KQCtlRegisterBitmapImage(module, KQGMS_FRAME_BITMAP, skin);
}

// Registers first, so that the load can find the id. If the load still fails, the null image makes
// DrawFrame skip its copies and keep the plain fills.
QImage LoadFrameBitmap()
{
    RegisterFrameBitmap();
    HBITMAP bitmap = LoadBitmapW(KQCtlGetModuleInstance(), MAKEINTRESOURCEW(KQGMS_FRAME_BITMAP));
    if (!bitmap)
        return {};
    QImage image = KQCtlImageFromBitmap(bitmap);
    DeleteObject(bitmap);
    return image;
}

} // namespace

// OnCreate turns picking and unbounded sliders on only for exactly 1, so a 2 leaves them off,
// while any non-zero border counts as a frame.
KQ_BEGIN_CTLPROPMAP(CKQGradientMultiSliderCtrl, CKQGradientBarCtrl)
KQ_CTLPROP(CKQGradientMultiSliderCtrl, L"border", VT_I4, &GUID_NULL, m_nBorder)
KQ_CTLPROP(CKQGradientMultiSliderCtrl, L"pickingenabled", VT_I4, &GUID_NULL, m_nPickingEnabled)
KQ_CTLPROP(CKQGradientMultiSliderCtrl, L"unboundedsliders", VT_I4, &GUID_NULL, m_nUnboundedSliders)
KQ_END_CTLPROPMAP()

CKQGradientMultiSliderCtrl::CKQGradientMultiSliderCtrl() : m_pSliderWnd(new CSliderWnd)
{
    // The faces are members of the control and reach it through these back pointers, so they are
    // set before a face can be handed out.
    m_xGradientMultiSlider.m_pThis = this;
    m_xControlComp.m_pThis = this;
    const VARIANT low = FloatVariant(0.0f);
    const VARIANT high = FloatVariant(1.0f);
    // The qualified call goes straight to the base, past this class's own SetRange and the
    // gradient bar's. A range of 0 to 1 equals the knobs' own units, so ToKnob changes nothing
    // until another range is set.
    CKqBase::SetRange(&low, &high);
}

CKQGradientMultiSliderCtrl::~CKQGradientMultiSliderCtrl()
{
    // Pairs with the new in the constructor. The strip is reference counted, so it is released
    // rather than deleted.
    m_pSliderWnd->Release();
}

// Returns a pointer to a member without adding a reference. Other ids go on to the gradient bar,
// which keeps its own faces reachable through this control.
IUnknown* CKQGradientMultiSliderCtrl::GetControlFace(REFIID riid)
{
    if (riid == IID_IKQGradientMultiSliderControl)
        return &m_xGradientMultiSlider;
    if (riid == IID_IKQControlComp)
        return &m_xControlComp;
    return CKQGradientBarCtrl::GetControlFace(riid);
}

// Works in a fixed order: the gradient bar's creation, the choice of layouts, the strip's window,
// the strip's settings, then a full OnSize. Any failure on the way gives -1.
int CKQGradientMultiSliderCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKQGradientBarCtrl::OnCreate(create) < 0)
        return -1;
    QWidget* widget = GetWidget();
    // A strip that already has a window means creation has run before, and a second run is
    // refused.
    if (!widget || m_pSliderWnd->GetCtlWindow())
        return -1;
    // A non-null m_pfnBorderLayout is also the sign for OnSize and LayoutBar that the layouts may
    // run. They test only this pointer, while RunLayouts calls both, so the two must be set
    // together and before the call below.
    m_pfnBorderLayout = m_nBorder ? &CKQGradientMultiSliderCtrl::FramedInner : &CKQGradientMultiSliderCtrl::PlainInner;
    m_pfnOrientationLayout =
        m_nOrientation ? &CKQGradientMultiSliderCtrl::LayOutVertical : &CKQGradientMultiSliderCtrl::LayOutHorizontal;
    // Fills m_rcStrip, which the move of the new strip reads a few lines down.
    RunLayouts(RECT{0, 0, widget->width(), widget->height()});
    // Hidden until the first size gives it its place.
    if (!KQCtlCreateWindowFor(m_pSliderWnd, L"KQSliderWnd", L"", 0, KQGMS_SLIDER_ID, widget))
        return -1;
    QWidget* strip = m_pSliderWnd->GetWidget();
    strip->hide();
    strip->move(m_rcStrip.left, m_rcStrip.top);
    m_pSliderWnd->SetOwner(GetCtlWindow());
    m_pSliderWnd->m_bPickingEnabled = m_nPickingEnabled == 1 ? TRUE : FALSE;
    m_pSliderWnd->m_bUnbounded = m_nUnboundedSliders == 1 ? TRUE : FALSE;
    m_pSliderWnd->SetOrientation(m_nOrientation);
    // The sizing during the gradient bar's creation took the short way out, as no layout was
    // chosen yet. This call makes the frame, places the strip and shows it.
    OnSize(widget->width(), widget->height());
    return 0;
}

RECT CKQGradientMultiSliderCtrl::PlainInner(const RECT& client) const
{
    return client;
}

// A client of 200 by 60 gives {9, 5, 192, 55}. The left, right and bottom edges equal those of the
// fill at the end of DrawFrame, and the top lies 3 rows lower, so a change to one needs a look at
// the other.
RECT CKQGradientMultiSliderCtrl::FramedInner(const RECT& client) const
{
    return RECT{client.left + 9, client.top + 5, client.right - 8, client.bottom - 5};
}

// The strip takes the lowest 23 rows and the bar the rest, but at least one row. A height of 60
// gives the bar rows 0 to 36 and the strip 37 to 59; a height of 20 gives the bar one row and the
// strip 19. The strip keeps the full width, and its track margin makes up for the bar's inset.
void CKQGradientMultiSliderCtrl::LayOutHorizontal(const RECT& inner)
{
    const int h = inner.bottom - inner.top;
    const int a = h - 23 > 0 ? h - 23 : 1;
    m_rcBar = RECT{inner.left + 10, inner.top, inner.right - 10, inner.top + a};
    m_rcStrip = RECT{inner.left, m_rcBar.bottom, inner.right, inner.bottom};
}

// The same split turned on its side: the bar lies left and the strip takes the 23 columns to its
// right. A width of 50 gives a bar of 27 columns.
void CKQGradientMultiSliderCtrl::LayOutVertical(const RECT& inner)
{
    const int w = inner.right - inner.left;
    const int a = w - 23 > 0 ? w - 23 : 1;
    m_rcBar = RECT{inner.left, inner.top + 10, inner.left + a, inner.bottom - 11};
    m_rcStrip = RECT{m_rcBar.right, inner.top, inner.right, inner.bottom};
}

// Only computes rectangles and moves no widget. The border step yields the inner area, from which
// the orientation step derives m_rcBar and m_rcStrip, so their order is fixed. Both layout
// pointers must be set.
void CKQGradientMultiSliderCtrl::RunLayouts(const RECT& client)
{
    m_rcInner = (this->*m_pfnBorderLayout)(client);
    (this->*m_pfnOrientationLayout)(m_rcInner);
    // This margin must equal the 10 pixels by which the layouts inset the bar, or a knob would no
    // longer stand at its place in the gradient.
    m_pSliderWnd->SetTrackMargin(kTrackMargin);
}

// Can run while the gradient bar is still being created. RunLayouts would then call through a null
// member pointer, so the bar's own layout serves until OnCreate has chosen one.
void CKQGradientMultiSliderCtrl::LayoutBar()
{
    if (m_pfnBorderLayout)
        RunLayouts(m_rcClient);
    else
        CKQGradientBarCtrl::LayoutBar();
}

// Builds the frame for the whole window once per size and keeps it in m_frame for Render. The
// skin's corners are copied as they are, and single columns and rows of it are repeated between
// them. An empty size leaves m_frame null, which Render checks.
void CKQGradientMultiSliderCtrl::DrawFrame(int width, int height)
{
    m_frame = QImage();
    if (width <= 0 || height <= 0)
        return;
    m_frame = QImage(width, height, QImage::Format_RGB32);
    m_frame.fill(GmsColour(KQCtlGetBackgroundColor()));
    const QImage skin = LoadFrameBitmap();
    QPainter painter(&m_frame);
    auto copy = [&](int x, int y, int w, int h, int sx, int sy) {
        if (!skin.isNull())
            painter.drawImage(QPoint(x, y), skin, QRect(sx, sy, w, h));
    };
    const int W = width;
    const int H = height;
    // With a size of 200 by 100 the right corners start at x 189 and the bottom ones at y 89. The
    // loops below run to 188 and 88, so they meet the corners without a gap. The bottom left piece
    // is 50 wide, but the column loop paints over it from x 10 on.
    copy(0, 0, 10, 9, 0, 0);
    copy(0, H - 11, 50, 11, 0, 11);
    copy(W - 11, 0, 11, 9, 89, 0);
    copy(W - 11, H - 11, 11, 11, 89, 11);
    for (int x = 10; x <= W - 12; ++x) {
        copy(x, 0, 1, 9, 50, 0);
        copy(x, H - 11, 1, 11, 50, 11);
    }
    for (int y = 9; y <= H - 12; ++y) {
        copy(0, y, 49, 1, 0, 10);
        copy(W - 10, y, 10, 1, 90, 10);
    }
    // Has to come last: the left edge pieces are 49 wide and reach into the inner area, which this
    // fill covers from x 9 on.
    painter.fillRect(GmsRect(RECT{9, 2, W - 8, H - 5}), GmsColour(KQGMS_FRAME_FILL));
}

void CKQGradientMultiSliderCtrl::OnSize(int width, int height)
{
    if (!m_pfnBorderLayout) {
        CKQGradientBarCtrl::OnSize(width, height); // the gradient bar's creation sizes it before the strip is made
        return;
    }
    // Comes first, since the strip's placement below uses the new m_rcStrip.
    RunLayouts(RECT{0, 0, width, height});
    // The strip's background follows what lies behind it: the frame's fill colour with a border,
    // the module's background without one.
    if (m_nBorder) {
        DrawFrame(width, height);
        m_pSliderWnd->SetBackgroundColor(KQGMS_FRAME_FILL);
    } else {
        m_frame = QImage();
        m_pSliderWnd->SetBackgroundColor(KQCtlGetBackgroundColor());
    }
    Refresh();
    if (QWidget* strip = m_pSliderWnd->GetWidget()) {
        const QRect place = GmsRect(m_rcStrip);
        strip->setGeometry(place);
        // A widget that is not shown yet hears of its size only later; the strip needs its track now.
        m_pSliderWnd->OnSize(place.width(), place.height());
        m_pSliderWnd->SetTrackMargin(kTrackMargin);
        strip->show();
    }
    // Comes last here, so the rectangles and the frame already fit the new size when the gradient
    // bar handles it.
    CKQGradientBarCtrl::OnSize(width, height);
}

// Writing the test as !(high > low) also refuses NaN. An empty range has to be kept out because
// ToKnob divides by high - low. Knobs are not touched, as they hold fractions: one at 0.5 reads as
// 50 once the range is 0 to 100.
BOOL CKQGradientMultiSliderCtrl::SetRange(const VARIANT* minimum, const VARIANT* maximum)
{
    float low = 0.0f;
    float high = 0.0f;
    if (!ReadFloat(minimum, low) || !ReadFloat(maximum, high) || !(high > low))
        return FALSE;
    CKQGradientBarCtrl::SetRange(minimum, maximum);
    return TRUE;
}

// The control has one value per knob and no single value, so this and GetValue refuse and leave
// the argument alone. SetSliderPosition and SetComponentValue set a knob instead.
BOOL CKQGradientMultiSliderCtrl::SetValue(const VARIANT*)
{
    return FALSE;
}

BOOL CKQGradientMultiSliderCtrl::GetValue(VARIANT*)
{
    return FALSE;
}

// Paints from back to front: background, frame, gradient. Without a widget or with an empty size
// the result is a null image.
QImage CKQGradientMultiSliderCtrl::Render()
{
    QWidget* widget = GetWidget();
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return QImage();
    QImage picture(widget->size(), QImage::Format_RGB32);
    // Without a frame the module's background shows around the bar, its end margins included.
    picture.fill(GmsColour(KQCtlGetBackgroundColor()));
    QPainter painter(&picture);
    if (m_nBorder && !m_frame.isNull())
        painter.drawImage(0, 0, m_frame);
    if (Inner())
        Inner()->Draw(painter);
    return picture;
}

// Maps a position in the control's range to the strip's 0 to 1. With a range of -10 to 30,
// position 0 gives 10 / 40 = 0.25, and FromKnob(0.25) leads back to 0.
float CKQGradientMultiSliderCtrl::ToKnob(float position)
{
    const float low = Minimum();
    const float high = Maximum();
    return (position - low) / (high - low);
}

float CKQGradientMultiSliderCtrl::FromKnob(float v)
{
    const float low = Minimum();
    const float high = Maximum();
    return low + (high - low) * v;
}

// The negated test refuses NaN together with positions outside the range. The index is passed on,
// and the strip's result is returned.
HRESULT CKQGradientMultiSliderCtrl::SetSliderPosition(int index, float position)
{
    if (!(position >= Minimum() && position <= Maximum()))
        return E_INVALIDARG;
    return m_pSliderWnd->SetKnobValue(index, ToKnob(position));
}

HRESULT CKQGradientMultiSliderCtrl::GetSliderPosition(int index, float* position)
{
    if (!position)
        return E_POINTER;
    float v = 0.0f;
    const HRESULT hr = m_pSliderWnd->GetKnobValue(index, &v);
    if (FAILED(hr))
        return hr;
    *position = FromKnob(v);
    return S_OK;
}

HRESULT CKQGradientMultiSliderCtrl::AddSlider(float position, COLORREF colour)
{
    if (!(position >= Minimum() && position <= Maximum()))
        return E_INVALIDARG;
    return m_pSliderWnd->AddKnob(ToKnob(position), colour);
}

HRESULT CKQGradientMultiSliderCtrl::SetComponentValue(int index, const VARIANT* value)
{
    if (!value)
        return E_POINTER;
    float v = 0.0f;
    if (!ReadFloat(value, v))
        return DISP_E_TYPEMISMATCH;
    return m_pSliderWnd->SetKnobValue(index, v);
}

HRESULT CKQGradientMultiSliderCtrl::GetComponentValue(int index, VARIANT* value)
{
    if (!value)
        return E_POINTER;
    float v = 0.0f;
    const HRESULT hr = m_pSliderWnd->GetKnobValue(index, &v);
    if (FAILED(hr))
        return hr;
    // The knob is read before this, so a failed read leaves the caller's variant as it was. The
    // clear frees what the variant held, which means it must come in initialised.
    VariantClear(value);
    value->vt = VT_R4;
    value->fltVal = v;
    return S_OK;
}

// The faces ---------------------------------------------------------------------

KQ_FORWARD_CONTROL_FACE(CKQGradientMultiSliderCtrl, XKQGradientMultiSlider)

STDMETHODIMP CKQGradientMultiSliderCtrl::XKQGradientMultiSlider::SetSliderPosition(int index, float position)
{
    return m_pThis->SetSliderPosition(index, position);
}
STDMETHODIMP CKQGradientMultiSliderCtrl::XKQGradientMultiSlider::GetSliderPosition(int index, float* position)
{
    return m_pThis->GetSliderPosition(index, position);
}
STDMETHODIMP CKQGradientMultiSliderCtrl::XKQGradientMultiSlider::GetSelectedSlider(int* index)
{
    if (!index)
        return E_POINTER;
    *index = m_pThis->m_pSliderWnd->SelectedIndex();
    return S_OK;
}
STDMETHODIMP CKQGradientMultiSliderCtrl::XKQGradientMultiSlider::AddSlider(float position, COLORREF colour)
{
    return m_pThis->AddSlider(position, colour);
}
STDMETHODIMP CKQGradientMultiSliderCtrl::XKQGradientMultiSlider::RemoveSlider(int index)
{
    return m_pThis->m_pSliderWnd->RemoveKnob(index);
}
STDMETHODIMP CKQGradientMultiSliderCtrl::XKQGradientMultiSlider::GetSliderColor(int index, COLORREF* colour)
{
    return m_pThis->m_pSliderWnd->GetKnobColor(index, colour);
}
STDMETHODIMP CKQGradientMultiSliderCtrl::XKQGradientMultiSlider::SetSliderColor(int index, COLORREF colour)
{
    return m_pThis->m_pSliderWnd->SetKnobColor(index, colour);
}
STDMETHODIMP CKQGradientMultiSliderCtrl::XKQGradientMultiSlider::GetSliderCount(int* count)
{
    if (!count)
        return E_POINTER;
    *count = m_pThis->m_pSliderWnd->KnobCount();
    return S_OK;
}
// The key methods go to the gradient bar's face and change the gradient only: a key adds no knob,
// and a slider adds no key. Positions are passed on unconverted.
STDMETHODIMP CKQGradientMultiSliderCtrl::XKQGradientMultiSlider::AddKey(float position, COLORREF colour, int* index)
{
    return m_pThis->m_xGradientBar.AddKey(position, colour, index);
}
STDMETHODIMP CKQGradientMultiSliderCtrl::XKQGradientMultiSlider::SetKey(int index, float position, COLORREF colour)
{
    return m_pThis->m_xGradientBar.SetKey(index, position, colour);
}
STDMETHODIMP CKQGradientMultiSliderCtrl::XKQGradientMultiSlider::RemoveKey(int index)
{
    return m_pThis->m_xGradientBar.RemoveKey(index);
}
STDMETHODIMP CKQGradientMultiSliderCtrl::XKQGradientMultiSlider::Refresh()
{
    return m_pThis->m_xGradientBar.Refresh();
}
STDMETHODIMP CKQGradientMultiSliderCtrl::XKQGradientMultiSlider::RemoveAllKeys()
{
    return m_pThis->m_xGradientBar.RemoveAllKeys();
}

KQ_FORWARD_UNKNOWN(CKQGradientMultiSliderCtrl, XKQControlComp)
STDMETHODIMP CKQGradientMultiSliderCtrl::XKQControlComp::SetCompValue(int index, const VARIANT* value)
{
    return m_pThis->SetComponentValue(index, value);
}
STDMETHODIMP CKQGradientMultiSliderCtrl::XKQControlComp::GetCompValue(int index, VARIANT* value)
{
    return m_pThis->GetComponentValue(index, value);
}

// The local static runs the registration on the first call only; later calls do nothing.
void KQCtlRegisterGradientMultiSliderClass()
{
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKQGradientMultiSliderCtrl",
                                  []() -> CKqBase* { return new CKQGradientMultiSliderCtrl; });
        return true;
    }();
    (void)registered;
}

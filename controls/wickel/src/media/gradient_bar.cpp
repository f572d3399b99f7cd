// The gradient bar.
#include "wickel/gradient_bar.h"

#include "wickel/module.h"

#include <platform/variant.h>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// The distance between the places tried when a key's position is already taken.
constexpr float kKeyStep = 0.0001f;

// COLORREF keeps red in the lowest byte, so shifts of 0, 8 and 16 give red, green and blue.
int Channel(COLORREF c, int shift)
{
    return static_cast<int>((c >> shift) & 0xFF);
}

} // namespace

// The inner bar ---------------------------------------------------------------

void CInnerBar::Resize()
{
    // The bar works on its own copy of the rectangle, so the owner has to lay out its m_rcBar
    // before calling this.
    m_rcBar = m_owner->m_rcBar;
    if (m_owner->m_nGradientInvisible)
        return;
    const int w = m_rcBar.right - m_rcBar.left;
    const int h = m_rcBar.bottom - m_rcBar.top;
    // The old image goes first, so that a bar shrunk to nothing holds a null image, which Draw and
    // BuildImage both test for.
    m_image = QImage();
    if (w <= 0 || h <= 0)
        return; // a bar without pixels has no image
    m_image = QImage(w, h, QImage::Format_RGB32);
    m_image.fill(0);
    // The new image is blank, so it is built whether or not the keys have changed.
    BuildImage();
}

// Gives the pixel nearest to a position, from 0 at the minimum to length - 1 at the maximum. In a
// range of 0 to 1 with 256 pixels, 0.5 gives 127.5 + 0.5, so pixel 128.
int CInnerBar::Offset(float position, int length) const
{
    const long double minimum = m_owner->Minimum();
    const long double maximum = m_owner->Maximum();
    const auto r = static_cast<float>((static_cast<long double>(position) - minimum) / (maximum - minimum) *
                                          static_cast<long double>(length - 1) +
                                      0.5L);
    return static_cast<int>(std::floor(r));
}

// Blends each channel by t, from base at 0 to towards at 1, and rounds to the nearest value: 0
// towards 255 at 0.5 gives 128. Callers keep t within 0 and 1, so the byte mask cuts nothing off.
// The result is in the order of an image pixel, not of a COLORREF.
DWORD CInnerBar::Mix(COLORREF base, COLORREF towards, float t)
{
    DWORD word = 0;
    for (int shift : {0, 8, 16}) {
        const int c1 = Channel(base, shift);
        const int d = Channel(towards, shift) - c1;
        const auto value = static_cast<float>(static_cast<double>(c1) + static_cast<double>(t) * d + 0.5);
        const DWORD byte = static_cast<DWORD>(static_cast<int>(std::floor(value))) & 0xFF;
        // The pixel word holds red highest.
        word |= byte << (16 - shift);
    }
    return word;
}

// Positions are the keys of the map, so two colour keys cannot share one. If the wanted place is
// taken, the search widens in small steps, trying above before below: with 0.5 taken the next key
// lands near 0.5001 and the one after near 0.4999.
bool CInnerBar::FreeForAdd(float wanted, float& found) const
{
    if (!m_keys.count(wanted)) {
        found = wanted;
        return true;
    }
    const float minimum = m_owner->Minimum();
    const float maximum = m_owner->Maximum();
    for (float d = kKeyStep;; d += kKeyStep) {
        const bool up = wanted + d <= maximum;
        // Going down stops short of the minimum itself, while going up may reach the maximum.
        const bool down = wanted - d > minimum;
        if (!up && !down)
            return false; // the range holds no free position
        if (up && !m_keys.count(wanted + d)) {
            found = wanted + d;
            return true;
        }
        if (down && !m_keys.count(wanted - d)) {
            found = wanted - d;
            return true;
        }
        // A float stops growing once the step is under half its spacing, which for this step
        // happens at 2048. Without this test a wide, crowded range would loop for ever.
        if (d + kKeyStep == d)
            return false; // the step no longer moves the position
    }
}

// Like FreeForAdd, but the sign of step chooses the side tried first, and both ends of the range
// may be used.
bool CInnerBar::FreeForSet(float wanted, float step, float& found) const
{
    if (!m_keys.count(wanted)) {
        found = wanted;
        return true;
    }
    const float minimum = m_owner->Minimum();
    const float maximum = m_owner->Maximum();
    for (float d = step;; d += step) {
        const float first = wanted + d;
        const float second = wanted - d;
        const bool firstIn = first >= minimum && first <= maximum;
        const bool secondIn = second >= minimum && second <= maximum;
        if (!firstIn && !secondIn)
            return false;
        if (firstIn && !m_keys.count(first)) {
            found = first;
            return true;
        }
        if (secondIn && !m_keys.count(second)) {
            found = second;
            return true;
        }
        if (d + step == d)
            return false;
    }
}

// Adds a key at or near the position and hands out its index. Indexes follow the order of adding,
// not the order along the bar, and run from 0 without gaps. The image is not touched; Refresh
// builds it when m_bDirty is set.
HRESULT CInnerBar::AddKey(float position, COLORREF colour, int* index)
{
    if (position < m_owner->Minimum() || position > m_owner->Maximum())
        return E_INVALIDARG;
    const int count = static_cast<int>(m_keys.size());
    float found = position;
    if (!FreeForAdd(position, found))
        return E_FAIL;
    // Written only once a place has been found, so a refused key leaves the caller's index alone.
    // SetKey counts on this number to end its loop.
    if (index)
        *index = count;
    if (!m_keys.emplace(found, Key{count, colour}).second)
        return E_FAIL;
    m_bDirty = TRUE;
    return S_OK;
}

// Moves or recolours the key with this index, or creates it. S_FALSE means that nothing differed
// and nothing needs building; it still counts as success.
HRESULT CInnerBar::SetKey(int index, float position, COLORREF colour)
{
    if (index < 0 || position < m_owner->Minimum() || position > m_owner->Maximum())
        return E_INVALIDARG;
    auto it = std::find_if(m_keys.begin(), m_keys.end(), [index](const auto& k) { return k.second.index == index; });
    if (it == m_keys.end()) {
        // New keys up to the index, all of this colour around the position.
        int added = -1;
        // Indexes have no gaps, so a missing one lies past the end and each AddKey comes one
        // nearer. With keys 0 and 1 present, index 4 adds 2, 3 and 4. If one fails, those already
        // added stay.
        while (added < index) {
            const HRESULT hr = AddKey(position, colour, &added);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }
    if (it->first == position && it->second.colour == colour)
        return S_FALSE;
    const Key moved{index, colour};
    const float old = it->first;
    // The key is taken out before the search, or its own old place would count as occupied.
    m_keys.erase(it);
    float step = kKeyStep;
    // The key that holds the place stays, and the moved one goes to the side its index suggests.
    // Key 1 set onto key 0 at 0.5 lands near 0.5001; key 0 set onto key 1 lands near 0.4999. If
    // the place is free, the step is not used.
    if (auto holder = m_keys.find(position); holder != m_keys.end())
        step = holder->second.index < index ? kKeyStep : -kKeyStep;
    float found = position;
    if (!FreeForSet(position, step, found)) {
        m_keys.emplace(old, moved); // no room: the key stays where it was
        return E_FAIL;
    }
    if (!m_keys.emplace(found, moved).second)
        return E_FAIL;
    m_bDirty = TRUE;
    return S_OK;
}

HRESULT CInnerBar::RemoveKey(int index)
{
    auto it = std::find_if(m_keys.begin(), m_keys.end(), [index](const auto& k) { return k.second.index == index; });
    if (it == m_keys.end())
        return E_FAIL;
    m_keys.erase(it);
    // Closes the gap in the indexes: after removing 1 from 0, 1, 2 the old key 2 answers to 1.
    // AddKey takes the number of keys as the next index, so a gap would lead to duplicates.
    // Callers must expect the higher indexes to shift.
    for (auto& [position, key] : m_keys)
        if (key.index > index)
            --key.index;
    m_bDirty = TRUE;
    return S_OK;
}

HRESULT CInnerBar::RemoveAllKeys()
{
    m_keys.clear();
    m_bDirty = TRUE;
    return S_OK;
}

// Works from the keys alone, so it also sees changes that have not been built into the image.
HRESULT CInnerBar::ColorAtPosition(float position, COLORREF* colour) const
{
    if (!colour)
        return E_POINTER;
    if (position < m_owner->Minimum() || position > m_owner->Maximum())
        return E_INVALIDARG;
    if (m_keys.empty())
        return E_FAIL;
    // Beyond the keys the end colours continue, as the image shows them.
    if (position <= m_keys.begin()->first) {
        *colour = m_keys.begin()->second.colour;
        return S_OK;
    }
    if (position >= m_keys.rbegin()->first) {
        *colour = m_keys.rbegin()->second.colour;
        return S_OK;
    }
    // A single key has been answered by the two tests above, so at least two exist here and
    // std::next is valid.
    for (auto a = m_keys.begin(), b = std::next(a); b != m_keys.end(); ++a, ++b) {
        if (a->first <= position && position <= b->first) {
            // Map keys differ, so the divisor is never zero. Black at 0 and white at 1 give 63.75
            // at 0.25, which rounds to 64 in each channel.
            const float t = (position - a->first) / (b->first - a->first);
            COLORREF out = 0;
            for (int shift : {0, 8, 16}) {
                const int c1 = Channel(a->second.colour, shift);
                const int d = Channel(b->second.colour, shift) - c1;
                const float mixed = static_cast<float>(static_cast<double>(c1) + static_cast<double>(t) * d);
                out |= (static_cast<DWORD>(static_cast<int>(std::floor(mixed + 0.5f))) & 0xFF) << shift;
            }
            *colour = out;
            return S_OK;
        }
    }
    return E_FAIL;
}

// Searches the stretches between neighbouring keys from the lowest position up and returns the
// first match. A stretch matches if one fraction t explains all three channels.
HRESULT CInnerBar::PositionOfColor(COLORREF colour, float* position) const
{
    if (!position)
        return E_POINTER;
    if (m_keys.size() < 2)
        return E_FAIL;
    for (auto a = m_keys.begin(), b = std::next(a); b != m_keys.end(); ++a, ++b) {
        bool ruledOut = false;
        bool have = false;
        float t = 0;
        for (int shift : {0, 8, 16}) {
            const int c1 = Channel(a->second.colour, shift);
            const int c2 = Channel(b->second.colour, shift);
            const int wanted = Channel(colour, shift);
            if (c1 == c2) {
                // A channel that does not change along the stretch gives no fraction, but it must
                // already have the wanted value.
                ruledOut = wanted != c1;
            } else {
                const float value = static_cast<float>(wanted - c1) / static_cast<float>(c2 - c1);
                // The fractions are compared exactly. Between black and (200, 100, 0), the colour
                // (50, 25, 0) gives 0.25 twice and is found; (51, 25, 0) gives 0.255 and 0.25 and
                // is not.
                ruledOut = have && value != t;
                t = value;
                have = true;
            }
            if (ruledOut)
                break;
        }
        if (ruledOut)
            continue;
        if (!have) {
            // Both keys hold the colour: the first of them.
            *position = a->first;
            return S_OK;
        }
        // Outside 0 to 1 the colour would lie beyond this pair of keys, so the search goes on with
        // the next pair.
        if (t >= 0.0f && t <= 1.0f) {
            *position = a->first + (b->first - a->first) * t;
            return S_OK;
        }
    }
    return E_FAIL;
}

// Stands in for the gradient when it is set invisible: the background colour with a two-pixel
// edge, at the right of a vertical bar and at the bottom of a horizontal one.
void CInnerBar::DrawFlat(QPainter& painter, bool vertical) const
{
    const COLORREF bg = KQCtlGetBackgroundColor();
    const QRect r(m_rcBar.left, m_rcBar.top, m_rcBar.right - m_rcBar.left, m_rcBar.bottom - m_rcBar.top);
    painter.fillRect(r, QColor(GetRValue(bg), GetGValue(bg), GetBValue(bg)));
    const QColor dark(115, 113, 113);
    const QColor light(196, 193, 193);
    if (vertical) {
        // The pair straddles the edge: dark on the last column of the bar, light on the one after
        // it.
        painter.fillRect(m_rcBar.right - 1, m_rcBar.top, 1, r.height(), dark);
        painter.fillRect(m_rcBar.right, m_rcBar.top, 1, r.height(), light);
    } else {
        painter.fillRect(m_rcBar.left, m_rcBar.bottom - 1, r.width(), 1, dark);
        painter.fillRect(m_rcBar.left, m_rcBar.bottom, r.width(), 1, light);
    }
}

void CInnerHorizontalBar::BuildImage()
{
    // m_bDirty stays set here, so a later Refresh tries again once there is a key.
    if (m_keys.empty() || m_image.isNull())
        return;
    const int w = m_image.width();
    auto fill = [this](int x, DWORD word) {
        // The top byte is set because Format_RGB32 expects 0xFF there, while Mix leaves it zero.
        for (int y = 0; y < m_image.height(); ++y)
            reinterpret_cast<QRgb*>(m_image.scanLine(y))[x] = 0xFF000000u | word;
    };
    // Mixing a colour with itself changes only the byte order, from COLORREF to pixel.
    auto word = [](COLORREF c) { return Mix(c, c, 0.0f); };
    const int first = Offset(m_keys.begin()->first, w);
    for (int x = 0; x < std::min(first, w); ++x)
        fill(x, word(m_keys.begin()->second.colour));
    for (auto a = m_keys.begin(), b = std::next(a); b != m_keys.end(); ++a, ++b) {
        const int xa = Offset(a->first, w);
        const int xb = Offset(b->first, w);
        // The column of the right-hand key is left to the next stretch or to the tail below. Two
        // keys on the same column give an empty loop, so the division by xb - xa never meets zero.
        for (int x = std::max(xa, 0); x < std::min(xb, w); ++x)
            fill(x, Mix(a->second.colour, b->second.colour,
                        static_cast<float>(x - xa) / static_cast<float>(xb - xa)));
    }
    for (int x = std::max(Offset(m_keys.rbegin()->first, w), 0); x < w; ++x)
        fill(x, word(m_keys.rbegin()->second.colour));
    m_bDirty = FALSE;
}

void CInnerVerticalBar::BuildImage()
{
    if (m_keys.empty() || m_image.isNull())
        return;
    const int h = m_image.height();
    auto fill = [this](int y, DWORD word) {
        auto* row = reinterpret_cast<QRgb*>(m_image.scanLine(y));
        std::fill(row, row + m_image.width(), 0xFF000000u | word);
    };
    // Rows count down while positions count up, so the offset is mirrored: with 101 rows the
    // minimum is row 100 and the maximum row 0.
    auto rowOf = [this, h](float position) { return (h - 1) - Offset(position, h); };
    auto word = [](COLORREF c) { return Mix(c, c, 0.0f); };
    // Below the lowest key its colour runs on to the bottom row.
    for (int y = std::max(rowOf(m_keys.begin()->first), 0); y < h; ++y)
        fill(y, word(m_keys.begin()->second.colour));
    for (auto a = m_keys.begin(), b = std::next(a); b != m_keys.end(); ++a, ++b) {
        const int ya = rowOf(a->first);
        const int yb = rowOf(b->first);
        // The higher key has the smaller row, so the loop starts at b and mixes from b towards a.
        // With b at row 0 and a at row 100, row 25 is a quarter of the way to a. Row ya was
        // already filled by the stretch or the run below it.
        for (int y = std::max(yb, 0); y < std::min(ya, h); ++y)
            fill(y, Mix(b->second.colour, a->second.colour,
                        static_cast<float>(y - yb) / static_cast<float>(ya - yb)));
    }
    // This loop includes the row of the highest key, which no stretch above has to supply for the
    // colour to be exact.
    for (int y = 0; y <= std::min(rowOf(m_keys.rbegin()->first), h - 1); ++y)
        fill(y, word(m_keys.rbegin()->second.colour));
    m_bDirty = FALSE;
}

HRESULT CInnerHorizontalBar::ColorAtPoint(int x, int, COLORREF* colour)
{
    const int w = m_rcBar.right - m_rcBar.left;
    const long double minimum = m_owner->Minimum();
    const long double maximum = m_owner->Maximum();
    // Column 0 stands for the minimum and column w - 1 for the maximum. Columns outside the bar
    // give a position out of range, which ColorAtPosition refuses with E_INVALIDARG. The wider
    // type limits the rounding error at the last column.
    const auto position = static_cast<float>(
        minimum + static_cast<long double>(static_cast<float>(x)) / static_cast<long double>(w - 1) * (maximum - minimum));
    return ColorAtPosition(position, colour);
}

HRESULT CInnerHorizontalBar::PointOfColor(COLORREF colour, int* point)
{
    if (!point)
        return E_POINTER;
    float position = 0;
    const HRESULT hr = PositionOfColor(colour, &position);
    if (FAILED(hr))
        return hr;
    // The position becomes a fraction of the range, then the nearest column, shifted by the bar's
    // left edge. On a failed search the caller's point is left unwritten.
    const float minimum = m_owner->Minimum();
    const float t = (position - minimum) / (m_owner->Maximum() - minimum);
    *point = static_cast<int>(std::floor(static_cast<float>(m_rcBar.right - m_rcBar.left - 1) * t + m_rcBar.left + 0.5f));
    return S_OK;
}

void CInnerHorizontalBar::Draw(QPainter& painter)
{
    if (m_owner->m_nGradientInvisible)
        DrawFlat(painter, false);
    else if (!m_image.isNull())
        painter.drawImage(m_rcBar.left, m_rcBar.top, m_image);
}

// A vertical bar has its minimum at the bottom row.
HRESULT CInnerVerticalBar::ColorAtPoint(int, int y, COLORREF* colour)
{
    const int h = m_rcBar.bottom - m_rcBar.top;
    const long double minimum = m_owner->Minimum();
    const long double maximum = m_owner->Maximum();
    // Mirrored like the image: h - 1 - y counts the rows up from the bottom, so y = 0 asks for the
    // maximum.
    const auto position = static_cast<float>(
        minimum + static_cast<long double>(static_cast<float>(h - 1 - y)) / static_cast<long double>(h - 1) *
                      (maximum - minimum));
    return ColorAtPosition(position, colour);
}

HRESULT CInnerVerticalBar::PointOfColor(COLORREF colour, int* point)
{
    if (!point)
        return E_POINTER;
    float position = 0;
    const HRESULT hr = PositionOfColor(colour, &position);
    if (FAILED(hr))
        return hr;
    // The fraction is rounded to a row counted from the bottom and then turned over: with 101
    // rows, 0.25 gives 25 and so row 75 below the bar's top.
    const float minimum = m_owner->Minimum();
    const float t = (position - minimum) / (m_owner->Maximum() - minimum);
    const int h = m_rcBar.bottom - m_rcBar.top;
    *point = m_rcBar.top + (h - 1) - static_cast<int>(std::floor(static_cast<float>(h - 1) * t + 0.5f));
    return S_OK;
}

void CInnerVerticalBar::Draw(QPainter& painter)
{
    if (m_owner->m_nGradientInvisible)
        DrawFlat(painter, true);
    else if (!m_image.isNull())
        painter.drawImage(m_rcBar.left, m_rcBar.top, m_image);
}

// The control ----------------------------------------------------------------

VARIANT CKQGradientBarCtrl::FloatVariant(float value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R4;
    v.fltVal = value;
    return v;
}

// Returns false for null or for a value that does not convert, and leaves out as it was. The local
// variant needs no clearing, since a VT_R4 owns nothing.
bool CKQGradientBarCtrl::ReadFloat(const VARIANT* value, float& out)
{
    if (!value)
        return false;
    VARIANT f;
    VariantInit(&f);
    if (FAILED(VariantChangeType(&f, value, 0, VT_R4)))
        return false;
    out = f.fltVal;
    return true;
}

KQ_BEGIN_CTLPROPMAP(CKQGradientBarCtrl, CKqBase)
KQ_CTLPROP(CKQGradientBarCtrl, L"orientation", VT_I4, &GUID_NULL, m_nOrientation)
KQ_CTLPROP(CKQGradientBarCtrl, L"gradientinvisible", VT_I4, &GUID_NULL, m_nGradientInvisible)
KQ_END_CTLPROPMAP()

CKQGradientBarCtrl::CKQGradientBarCtrl()
{
    m_xGradientBar.m_pThis = this;
    SetValueType(VT_R4);
    // The base's double range does not fit a float: a new bar spans [0, 0].
    const VARIANT zero = FloatVariant(0.0f);
    CKqBase::SetRange(&zero, &zero);
}

CKQGradientBarCtrl::~CKQGradientBarCtrl() = default;

IUnknown* CKQGradientBarCtrl::GetControlFace(REFIID riid)
{
    return riid == IID_IKQGradientBarControl ? &m_xGradientBar : nullptr;
}

QWidget* CKQGradientBarCtrl::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    return widget;
}

// Read from the stored variant at each call, so a new range applies at once to the inner bar. A
// value that does not fit a float counts as 0.
float CKQGradientBarCtrl::Minimum()
{
    float low = 0.0f;
    return ReadFloat(&m_minimum, low) ? low : 0.0f;
}

float CKQGradientBarCtrl::Maximum()
{
    float high = 0.0f;
    return ReadFloat(&m_maximum, high) ? high : 0.0f;
}

int CKQGradientBarCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    // The orientation is read only here. Setting the property after creation does not exchange the
    // inner bar.
    if (m_nOrientation)
        m_inner = std::make_unique<CInnerVerticalBar>(this);
    else
        m_inner = std::make_unique<CInnerHorizontalBar>(this);
    // Sizes that arrived before the inner bar existed did not reach it, so the current one is
    // passed on now.
    if (QWidget* widget = GetWidget())
        OnSize(widget->width(), widget->height());
    return 0;
}

void CKQGradientBarCtrl::LayoutBar()
{
    m_rcBar = m_rcClient;
}

void CKQGradientBarCtrl::OnSize(int width, int height)
{
    CKqBase::OnSize(width, height);
    // The order matters: Resize copies the rectangle that LayoutBar has just set.
    LayoutBar();
    if (m_inner)
        m_inner->Resize();
}

// The keys are dropped because their positions belong to the old range. FALSE means there is no
// inner bar yet; the base has been given the range all the same.
BOOL CKQGradientBarCtrl::SetRange(const VARIANT* minimum, const VARIANT* maximum)
{
    CKqBase::SetRange(minimum, maximum);
    if (!m_inner)
        return FALSE;
    m_inner->RemoveAllKeys();
    return TRUE;
}

// Changes to the keys become visible through this call, so several can be made and then drawn
// together. The repaint is immediate.
HRESULT CKQGradientBarCtrl::Refresh()
{
    if (!m_inner)
        return E_UNEXPECTED;
    // An invisible gradient is not built, and m_bDirty keeps the work pending for a Refresh after
    // it is shown again.
    if (m_inner->IsDirty() && !m_nGradientInvisible)
        m_inner->BuildImage();
    if (QWidget* widget = GetWidget())
        widget->repaint();
    return S_OK;
}

// Composes the whole control in memory, background first, so that the Paint event can put it on
// screen in one go. A widget without pixels gives a null image.
QImage CKQGradientBarCtrl::Render()
{
    QWidget* widget = GetWidget();
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return QImage();
    QImage picture(widget->size(), QImage::Format_RGB32);
    const COLORREF bg = KQCtlGetBackgroundColor();
    // Covers each pixel, which the widget's WA_OpaquePaintEvent requires, since Qt then erases
    // nothing itself.
    picture.fill(QColor(GetRValue(bg), GetGValue(bg), GetBValue(bg)));
    QPainter painter(&picture);
    if (m_inner)
        m_inner->Draw(painter);
    return picture;
}

bool CKQGradientBarCtrl::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter painter(GetWidget());
        RECT clip;
        if (ClipBoxInClient(painter, &clip))
            painter.drawImage(0, 0, Render());
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        int base = 0;
        switch (mouse->button()) {
        case Qt::LeftButton: base = KQCTLN_LBUTTONDOWN; break;
        case Qt::MiddleButton: base = KQCTLN_MBUTTONDOWN; break;
        case Qt::RightButton: base = KQCTLN_RBUTTONDOWN; break;
        default: return CKqBase::OnWidgetEvent(event);
        }
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
            if (QWidget* widget = GetWidget(); widget && !widget->hasFocus())
                widget->setFocus(Qt::MouseFocusReason);
        // Press, release and double-click add 0, 1 and 2 to the button's code, so the notification
        // codes of each button must be consecutive in that order. A left release sends
        // KQCTLN_LBUTTONDOWN + 1.
        const int step = event->type() == QEvent::MouseButtonPress ? 0 : event->type() == QEvent::MouseButtonRelease ? 1 : 2;
        CKqBase::OnWidgetEvent(event);
        // The parent is told last, after the base has handled the event, and no member is used
        // afterwards.
        NotifyParent(static_cast<UINT>(base + step), 0, TRUE);
        return true;
    }
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

KQ_FORWARD_CONTROL_FACE(CKQGradientBarCtrl, XKQGradientBar)

STDMETHODIMP CKQGradientBarCtrl::XKQGradientBar::RemoveKey(int index)
{
    // The inner bar is made in OnCreate, so before that the calls on keys and colours answer
    // E_UNEXPECTED.
    return m_pThis->m_inner ? m_pThis->m_inner->RemoveKey(index) : E_UNEXPECTED;
}
STDMETHODIMP CKQGradientBarCtrl::XKQGradientBar::AddKey(float position, COLORREF colour, int* index)
{
    return m_pThis->m_inner ? m_pThis->m_inner->AddKey(position, colour, index) : E_UNEXPECTED;
}
STDMETHODIMP CKQGradientBarCtrl::XKQGradientBar::SetKey(int index, float position, COLORREF colour)
{
    return m_pThis->m_inner ? m_pThis->m_inner->SetKey(index, position, colour) : E_UNEXPECTED;
}
STDMETHODIMP CKQGradientBarCtrl::XKQGradientBar::Refresh()
{
    return m_pThis->Refresh();
}
STDMETHODIMP CKQGradientBarCtrl::XKQGradientBar::RemoveAllKeys()
{
    return m_pThis->m_inner ? m_pThis->m_inner->RemoveAllKeys() : E_UNEXPECTED;
}
STDMETHODIMP CKQGradientBarCtrl::XKQGradientBar::ColorAtPoint(int x, int y, COLORREF* colour)
{
    return m_pThis->m_inner ? m_pThis->m_inner->ColorAtPoint(x, y, colour) : E_UNEXPECTED;
}
STDMETHODIMP CKQGradientBarCtrl::XKQGradientBar::ColorAtPosition(float position, COLORREF* colour)
{
    return m_pThis->m_inner ? m_pThis->m_inner->ColorAtPosition(position, colour) : E_UNEXPECTED;
}
STDMETHODIMP CKQGradientBarCtrl::XKQGradientBar::PositionOfColor(COLORREF colour, float* position)
{
    return m_pThis->m_inner ? m_pThis->m_inner->PositionOfColor(colour, position) : E_UNEXPECTED;
}
STDMETHODIMP CKQGradientBarCtrl::XKQGradientBar::PointOfColor(COLORREF colour, int* point)
{
    return m_pThis->m_inner ? m_pThis->m_inner->PointOfColor(colour, point) : E_UNEXPECTED;
}

void KQCtlRegisterGradientBarClass()
{
    // The static makes repeated calls harmless: the class name is registered by the first one
    // only.
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKQGradientBarCtrl", []() -> CKqBase* { return new CKQGradientBarCtrl; });
        return true;
    }();
    (void)registered;
}

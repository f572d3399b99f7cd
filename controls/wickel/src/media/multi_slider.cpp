// The multi-slider.
#include "wickel/multi_slider.h"

#include "wickel/edit.h"
#include "wickel/module.h"
#include "wickel/notify.h"

#include <platform/variant.h>

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cwctype>

namespace {

constexpr int kSliderEditWidth = 50;
constexpr int kSliderEditHeight = 22;
constexpr int kSliderStripHeight = 22;
constexpr int kSliderTrackHeight = 13;
constexpr DWORD kSliderTrackStyle = 0x10009; // horizontal, thumb painted by us, syncscrub
constexpr DWORD kSliderEditStyle = 0x10422;  // numeric, Enter commits, drag scrubbing, syncscrub

// Slider k takes entry k here and in KQMS_THUMB_BITMAPS, so a fifth slider would need both tables
// extended, along with the count check in OnCreate and the cases in Layout.
const COLORREF kSliderColours[4] = {RGB(255, 255, 255), RGB(255, 255, 0), RGB(0, 255, 0), RGB(255, 0, 0)};

// Our own strips and thumbs, registered once.
void RegisterMultiSliderSkins()
{
    static const bool registered = [] {
        HINSTANCE module = KQCtlGetModuleInstance();
        for (int k = 0; k < 4; ++k) {
            const COLORREF c = kSliderColours[k];
            // Three frames of 7 by 15 pixels side by side. The 7, the 3 and the blue must match
            // the arguments of LoadThumbBitmap in OnCreate, and no slider colour may be this pure
            // blue.
            QImage strip(21, 15, QImage::Format_RGB32);
            strip.fill(QColor(0, 0, 255));
            // The three frames look alike. Within each, columns 1 to 5 are used: rows 0 to 5 hold
            // the stem in columns 2 to 4, rows 6 to 14 the full block.
            for (int frame = 0; frame < 3; ++frame)
                for (int y = 0; y < 15; ++y)
                    for (int x = 1; x < 6; ++x)
                        if (y >= 6 || (x >= 2 && x <= 4)) // a stem over a block
                            strip.setPixelColor(frame * 7 + x, y, QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
            KQCtlRegisterBitmapImage(module, KQMS_THUMB_BITMAPS[k], strip);
        }
        // The hue is divided by the width, so it stops at 159 / 160 just before coming round to
        // red again. The grey is divided by width - 1, so the last column is full white.
        auto gradient = [](int width, bool colour, bool disabled) {
            QImage image(width, kSliderStripHeight, QImage::Format_RGB32);
            for (int x = 0; x < width; ++x) {
                QColor c = colour ? QColor::fromHsvF(static_cast<float>(x) / width, 1.0f, 1.0f)
                                  : QColor::fromRgbF(static_cast<float>(x) / (width - 1),
                                                     static_cast<float>(x) / (width - 1),
                                                     static_cast<float>(x) / (width - 1));
                if (disabled)
                    c = c.darker(180);
                for (int y = 0; y < kSliderStripHeight; ++y)
                    image.setPixelColor(x, y, c);
            }
            return image;
        };
        // Entry 0 of the colour skins is the narrow one and entry 1 the large one. The grey skins
        // come in pairs of normal and disabled, narrow pair first. OnCreate computes its indices
        // from this order, and the widths 160 and 312 are those Layout gives the strip.
        KQCtlRegisterSkinImage(module, KQMS_COLORGRAD_SKINS[0], gradient(160, true, false));
        KQCtlRegisterSkinImage(module, KQMS_COLORGRAD_SKINS[1], gradient(312, true, false));
        KQCtlRegisterSkinImage(module, KQMS_MONOGRAD_SKINS[0], gradient(160, false, false));
        KQCtlRegisterSkinImage(module, KQMS_MONOGRAD_SKINS[1], gradient(160, false, true));
        KQCtlRegisterSkinImage(module, KQMS_MONOGRAD_SKINS[2], gradient(312, false, false));
        KQCtlRegisterSkinImage(module, KQMS_MONOGRAD_SKINS[3], gradient(312, false, true));
        return true;
    }();
    (void)registered;
}

// The cursor over the thumbs: a cross with arrow heads to the left and right.
const QCursor* ThumbCursor()
{
    // Static, so the pointer given to the tracks stays valid for as long as they may use it.
    static const QCursor cursor(Qt::SizeHorCursor);
    return &cursor;
}

VARIANT SliderDouble(double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

// Compares as doubles, so an integer 1 equals a double 1.0. If either value cannot be converted,
// the two count as the same only when both are empty.
bool SameSliderValue(const VARIANT& a, const VARIANT& b)
{
    VARIANT x;
    VARIANT y;
    VariantInit(&x);
    VariantInit(&y);
    if (FAILED(VariantChangeType(&x, &a, 0, VT_R8)) || FAILED(VariantChangeType(&y, &b, 0, VT_R8)))
        return a.vt == b.vt && a.vt == VT_EMPTY;
    return x.dblVal == y.dblVal;
}

} // namespace

KQ_BEGIN_CTLPROPMAP(CMultiSliderCtrl, CKqBase)
    KQ_CTLPROP(CMultiSliderCtrl, L"sliders", VT_I4, &GUID_NULL, m_nSliders)
    KQ_CTLPROP(CMultiSliderCtrl, L"slidernames", VT_ARRAY | VT_BSTR, &GUID_NULL, m_sliderNames)
    KQ_CTLPROP(CMultiSliderCtrl, L"large", VT_I4, &GUID_NULL, m_nLarge)
    KQ_CTLPROP(CMultiSliderCtrl, L"min", VT_R8, &GUID_NULL, m_dMin)
    KQ_CTLPROP(CMultiSliderCtrl, L"max", VT_R8, &GUID_NULL, m_dMax)
    KQ_CTLPROP(CMultiSliderCtrl, L"drawingorder", VT_ARRAY | VT_INT, &GUID_NULL, m_drawingOrder)
    KQ_CTLPROP(CMultiSliderCtrl, L"background", VT_BSTR, &GUID_NULL, m_strBackground)
KQ_END_CTLPROPMAP()

CMultiSliderCtrl::CMultiSliderCtrl()
{
    m_xMultiSlider.m_pThis = this;
    m_xKQCtlNotify.m_pThis = this;
    VariantInit(&m_previous);
    SetValueType(VT_I4);
    // Cleared before the assignment, because assigning a VARIANT copies the struct without freeing
    // what the target held.
    VariantClear(&m_minimum);
    VariantClear(&m_maximum);
    m_minimum = SliderDouble(0.0);
    m_maximum = SliderDouble(1.0);
    const int ids[2] = {KQEDIT_SKIN_NORMAL, KQEDIT_SKIN_DISABLED};
    const RECT repeat{23, 0, 51, 0};
    // The skins must be registered before Create asks for them by id. This background remains in
    // use unless OnCreate finds one of the two gradient names.
    KQCtlRegisterOwnSkins();
    m_background.Create(2, ids, &repeat, KQCtlGetModuleInstance());
}

CMultiSliderCtrl::~CMultiSliderCtrl()
{
    VariantClear(&m_previous);
}

IUnknown* CMultiSliderCtrl::GetControlFace(REFIID riid)
{
    if (riid == IID_IKQMultiSliderControl)
        return &m_xMultiSlider;
    if (riid == IID_IKQCtlNotify)
        return &m_xKQCtlNotify;
    return nullptr;
}

QWidget* CMultiSliderCtrl::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    return widget;
}

// An index outside the table gives white instead of reading past its end.
COLORREF CMultiSliderCtrl::SliderColour(int k)
{
    return k >= 0 && k < 4 ? kSliderColours[k] : RGB(255, 255, 255);
}

// Checks the settings, builds a track and an edit per slider, gives both the same range and the
// minimum as start value, picks the background and lays everything out. From then on OnCtlNotify
// keeps each pair in step.
int CMultiSliderCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    RegisterMultiSliderSkins();
    HWND window = GetCtlWindow();
    QWidget* widget = GetWidget();
    KQCtlSetProp(window, L"KQCTLNOTIFY", GetOwnUnknown());
    VariantClear(&m_minimum);
    VariantClear(&m_maximum);
    m_minimum = SliderDouble(m_dMin);
    m_maximum = SliderDouble(m_dMax);
    // There are per-slider tables for four sliders only; another count makes none.
    const int count = (m_nSliders >= 1 && m_nSliders <= 4) ? static_cast<int>(m_nSliders) : 0;
    // Accepts the order only if it names each slider exactly once, tested by sorting it: {2, 0, 1}
    // passes, while {0, 0, 1} and {1, 2, 3} do not and are replaced by 0, 1, 2. The entries are
    // used as indices below, so a bad one would reach outside the tables.
    bool permutation = static_cast<int>(m_drawingOrder.size()) == count;
    if (permutation) {
        std::vector<LONG> sorted = m_drawingOrder;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < count; ++i)
            permutation = permutation && sorted[static_cast<std::size_t>(i)] == i;
    }
    if (!permutation) {
        m_drawingOrder.clear();
        for (int i = 0; i < count; ++i)
            m_drawingOrder.push_back(i);
    }
    // Sized up front, because the loop fills the tables by slider index and not in sequence.
    m_tracks.assign(static_cast<std::size_t>(count), nullptr);
    m_edits.assign(static_cast<std::size_t>(count), nullptr);
    m_editColours.assign(static_cast<std::size_t>(count), 0);
    for (int i = count - 1; i >= 0; --i) {
        const int k = static_cast<int>(m_drawingOrder[static_cast<std::size_t>(i)]);
        // The child ids carry the slider index: k + 1 for a track, k + 101 for an edit.
        // OnCtlNotify and the tooltip code in WindowProc decode them, so the scheme must change in
        // all three places together.
        HWND track = KQCtlCreateWindow(L"kqnewtrackctrl", L";hidescrub=0", 0, k + 1, widget);
        HWND edit = KQCtlCreateWindow(L"kqneweditctrl", L"", 0, k + 101, widget);
        m_tracks[static_cast<std::size_t>(k)] = track;
        m_edits[static_cast<std::size_t>(k)] = edit;
        if (QWidget* child = KQCtlWidgetFromWindow(track))
            child->setGeometry(4, 0, widget->width(), widget->height());
        KQCtlAdvise(track, GetOwnUnknown());
        if (auto* face = static_cast<IKQTrackControl*>(KQCtlQueryControl(track, IID_IKQTrackControl))) {
            face->SetStyle(0, kSliderTrackStyle);
            face->LoadThumbBitmap(KQCtlGetModuleInstance(), KQMS_THUMB_BITMAPS[k], 7, 3, RGB(0, 0, 255));
            face->SetThumbCursor(ThumbCursor());
            // The range goes in before the value, so the minimum is set against the range it
            // belongs to.
            face->SetRange(&m_minimum, &m_maximum);
            face->SetValue(&m_minimum);
        }
    }
    for (int k = 0; k < count; ++k) {
        if (auto* face = static_cast<IKQEdit*>(KQCtlQueryControl(EditWindow(k), IID_IKQEdit))) {
            face->SetStyle(0, kSliderEditStyle);
            face->SetFormat(0, 3);
            face->SetRange(&m_minimum, &m_maximum);
            face->SetValue(&m_minimum);
        }
        SetEditColour(k, SliderColour(k));
    }
    // The names compare exactly: "COLORGRAD" is not the colour gradient.
    const std::size_t large = m_nLarge ? 1 : 0;
    if (m_strBackground == CString(L"colorgrad")) {
        // The colour gradient has a single state, so Paint draws it the same whether the control
        // is enabled or not.
        const int id = KQMS_COLORGRAD_SKINS[large];
        m_background.Create(1, &id, nullptr, KQCtlGetModuleInstance());
        widget->update();
    } else if (m_strBackground == CString(L"monograd")) {
        // With large set to 1 this picks entries 2 and 3, the wide normal and disabled skins.
        const int ids[2] = {KQMS_MONOGRAD_SKINS[2 * large], KQMS_MONOGRAD_SKINS[2 * large + 1]};
        m_background.Create(2, ids, nullptr, KQCtlGetModuleInstance());
        widget->update();
    }
    // Has to wait until the windows exist, since it places them.
    Layout();
    return 0;
}

// Records the colour and passes it to the edit, if there is one. The index is not checked, so
// callers must pass a valid one.
void CMultiSliderCtrl::SetEditColour(int k, COLORREF colour)
{
    m_editColours[static_cast<std::size_t>(k)] = colour;
    if (auto* face = static_cast<IKQEdit*>(KQCtlQueryControl(EditWindow(k), IID_IKQEdit)))
        face->SetTextColors(colour, colour);
}

// Positions depend only on the slider count and the large setting, not on the window's size. Two
// sliders get edits at 0 and 210 with the strip from 50 to 210; three get the strip at 0 and edits
// at 160, 210 and 260; four get edits at 0, 50, 260 and 310 around a strip from 100 to 260.
void CMultiSliderCtrl::Layout()
{
    const int a = m_nLarge ? 312 : 160;
    const int count = SliderCount();
    int stripLeft = 0;
    std::vector<int> editX(static_cast<std::size_t>(count), 0);
    switch (count) {
    case 1: editX[0] = a; break;
    case 2:
        stripLeft = 50;
        editX = {0, a + 50};
        break;
    case 3:
        for (int k = 0; k < 3; ++k)
            editX[static_cast<std::size_t>(k)] = a + 50 * k;
        break;
    case 4:
        stripLeft = 100;
        editX = {0, 50, a + 100, a + 150};
        break;
    // Reached with no sliders: nothing is placed and m_rcStrip keeps its value.
    default: return;
    }
    m_rcStrip = RECT{stripLeft, 0, stripLeft + a, kSliderStripHeight};
    for (int k = 0; k < count; ++k) {
        if (QWidget* edit = KQCtlWidgetFromWindow(EditWindow(k)))
            edit->setGeometry(editX[static_cast<std::size_t>(k)], 0, kSliderEditWidth, kSliderEditHeight);
        // All tracks get the same rectangle, one over the other, so the thumbs share one strip. It
        // starts 3 pixels in and ends at the strip's right edge: 53 + 157 = 210 for two narrow
        // sliders.
        if (QWidget* track = KQCtlWidgetFromWindow(TrackWindow(k)))
            track->setGeometry(stripLeft + 3, 4, a - 3, kSliderTrackHeight);
    }
}

void CMultiSliderCtrl::OnSize(int width, int height)
{
    Layout();
    CKqBase::OnSize(width, height);
}

void CMultiSliderCtrl::OnEnable(BOOL enabled)
{
    CKqBase::OnEnable(enabled);
    for (HWND edit : m_edits)
        if (QWidget* widget = KQCtlWidgetFromWindow(edit))
            widget->setEnabled(enabled);
    // The strip has its own picture for the disabled state, which only a repaint brings up.
    if (QWidget* widget = GetWidget())
        widget->update();
}

// There is no single value to set; SetSliderValue on the control's face takes an index.
BOOL CMultiSliderCtrl::SetValue(const VARIANT*)
{
    return FALSE;
}

BOOL CMultiSliderCtrl::SetRange(const VARIANT* minimum, const VARIANT* maximum)
{
    // The sliders' values are doubles: the bounds stay doubles (0 to 0.5 stays so).
    VARIANT low;
    VARIANT high;
    VariantInit(&low);
    VariantInit(&high);
    // Both bounds are converted before a member changes, so a failure leaves the old range whole.
    // Nothing needs freeing on that path, as a VT_R8 owns no memory.
    if (!minimum || !maximum || FAILED(VariantChangeType(&low, minimum, 0, VT_R8)) ||
        FAILED(VariantChangeType(&high, maximum, 0, VT_R8)))
        return FALSE;
    VariantClear(&m_minimum);
    VariantClear(&m_maximum);
    m_minimum = low;
    m_maximum = high;
    // Track and edit need the same range, because OnCtlNotify and SetSliderValue put one value
    // into both.
    for (int k = 0; k < SliderCount(); ++k) {
        if (auto* track = static_cast<IKQTrackControl*>(KQCtlQueryControl(TrackWindow(k), IID_IKQTrackControl)))
            track->SetRange(&m_minimum, &m_maximum);
        if (auto* edit = static_cast<IKQEdit*>(KQCtlQueryControl(EditWindow(k), IID_IKQEdit)))
            edit->SetRange(&m_minimum, &m_maximum);
    }
    return TRUE;
}

// Draws background, strip and thumbs in that order. It must cover the whole widget, since Qt does
// not clear it first.
void CMultiSliderCtrl::Paint(QPainter& painter)
{
    QWidget* widget = GetWidget();
    painter.fillRect(widget->rect(),
                     QColor(GetRValue(KQCtlGetBackgroundColor()), GetGValue(KQCtlGetBackgroundColor()),
                            GetBValue(KQCtlGetBackgroundColor())));
    // State 1 is used only when the control is disabled and the background has a second state; a
    // background with one state stays on 0.
    const int state = (widget->isEnabled() || m_background.GetStateCount() < 2) ? 0 : 1;
    // The strip is drawn into its own image, which confines the background to m_rcStrip. An empty
    // rectangle gives a null image and is skipped.
    QImage strip(m_rcStrip.right - m_rcStrip.left, m_rcStrip.bottom - m_rcStrip.top, QImage::Format_RGB32);
    if (!strip.isNull()) {
        strip.fill(Qt::black);
        QPainter off(&strip);
        m_background.Draw(off, RECT{0, 0, strip.width(), strip.height()}, state, KQIL_FILL);
        off.end();
        painter.drawImage(m_rcStrip.left, m_rcStrip.top, strip);
    }
    // Thumbs later in the drawing order lie over earlier ones.
    for (LONG k : m_drawingOrder) {
        HWND track = TrackWindow(static_cast<int>(k));
        QWidget* child = KQCtlWidgetFromWindow(track);
        auto* face = static_cast<IKQTrackControl*>(KQCtlQueryControl(track, IID_IKQTrackControl));
        if (!child || !face)
            continue;
        painter.save();
        // Moves the origin to the track's corner, so that the thumb is drawn in the track's own
        // coordinates. Without the save and restore the offsets would add up from one slider to
        // the next.
        painter.translate(child->pos());
        face->DrawThumb(&painter, nullptr);
        painter.restore();
    }
}

// Runs when a track or an edit reports a change: it copies the value to its partner, notes what
// changed and tells the parent.
void CMultiSliderCtrl::OnCtlNotify(UINT id, UINT code)
{
    if (code == KQCTLN_BEGINSCRUB)
        m_bScrubbing = TRUE;
    else if (code == KQCTLN_ENDSCRUB)
        m_bScrubbing = FALSE;
    // Undoes the numbering from OnCreate: id 3 is the track of slider 2 and id 103 its edit. Id 0
    // leaves -1, which the index check turns away.
    int k = -1;
    if (id >= 1 && id <= 100)
        k = static_cast<int>(id) - 1;
    else if (id >= 101)
        k = static_cast<int>(id) - 101;
    // A child id that matches no slider is none of ours.
    if (!ValidIndex(k))
        return;
    auto* track = static_cast<IKQControl*>(KQCtlQueryControl(TrackWindow(k), IID_IKQTrackControl));
    auto* edit = static_cast<IKQControl*>(KQCtlQueryControl(EditWindow(k), IID_IKQEdit));
    if (!track || !edit)
        return;
    VARIANT v = SliderDouble(0);
    IKQControl* from = id <= 100 ? track : edit;
    IKQControl* to = id <= 100 ? edit : track;
    // The sender already holds the new value, so the old one is taken from its partner before that
    // is overwritten. If a track goes from 0.2 to 0.5, its edit still says 0.2; that becomes
    // m_previous, and the edit then gets 0.5.
    to->GetValue(&v);
    VariantClear(&m_previous);
    VariantCopy(&m_previous, &v);
    from->GetValue(&v);
    to->SetValue(&v);
    VariantClear(&v);
    // While a thumb is dragged, the other sliders' numbers turn grey, and the end of the drag
    // brings their colours back. Changes that come from an edit do not alter colours.
    if (id <= 100) {
        for (int other = 0; other < SliderCount(); ++other) {
            if (other == k)
                continue;
            if (code == KQCTLN_BEGINSCRUB)
                SetEditColour(other, KQMS_GREY);
            else if (code == KQCTLN_ENDSCRUB)
                SetEditColour(other, SliderColour(other));
        }
    }
    // Stored before the parent is told, so that its handler can already read them through
    // GetLastChange and GetLastCode.
    m_nLastSlider = k;
    m_nLastCode = static_cast<LONG>(code);
    if (QWidget* widget = GetWidget())
        widget->update();
    KQCtlParentNotify(GetCtlWindow(), static_cast<UINT>(GetCtlId()), code, TRUE);
}

LRESULT CMultiSliderCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == KQCtlTooltipMessage()) {
        auto* info = reinterpret_cast<KQCTLTOOLTIPINFO*>(lParam);
        const int id = static_cast<int>(wParam);
        // The control's own id belongs to no slider and gets no text.
        if (!info || id == GetCtlId())
            return 0;
        // Uses the same id scheme as OnCtlNotify. An id of 0 gives -1 and is refused, as is a
        // slider for which no name was supplied.
        const int index = id >= 101 ? id - 101 : id - 1;
        if (index < 0 || index >= static_cast<int>(m_sliderNames.size()))
            return 0;
        const CString& name = m_sliderNames[static_cast<std::size_t>(index)];
        // Only finds out whether the name is blank, in which case no tooltip is given. Otherwise
        // the name goes out whole, trailing spaces included.
        std::size_t end = name.size();
        while (end > 0 && std::iswspace(name[end - 1]))
            --end;
        if (end == 0)
            return 0;
        info->text = name.c_str();
        return 1;
    }
    return CKqBase::WindowProc(message, wParam, lParam);
}

bool CMultiSliderCtrl::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter painter(GetWidget());
        Paint(painter);
        return true;
    }
    case QEvent::MouseButtonPress:
        // A click takes the focus only if the control lacks it, and the event then goes on to the
        // base.
        if (QWidget* widget = GetWidget(); widget && !widget->hasFocus())
            widget->setFocus();
        break;
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

// The faces ------------------------------------------------------------------------

KQ_FORWARD_CONTROL_FACE(CMultiSliderCtrl, XMultiSlider)

STDMETHODIMP CMultiSliderCtrl::XMultiSlider::GetSliderCount(LONG* count)
{
    if (count)
        *count = m_pThis->SliderCount();
    return S_OK;
}

// The track is asked, not the edit. The caller's variant must be initialised, since it is cleared
// before the read.
STDMETHODIMP CMultiSliderCtrl::XMultiSlider::GetSliderValue(int index, VARIANT* value)
{
    if (!m_pThis->ValidIndex(index))
        return E_INVALIDARG;
    if (!value)
        return E_POINTER;
    auto* track = static_cast<IKQTrackControl*>(KQCtlQueryControl(m_pThis->TrackWindow(index), IID_IKQTrackControl));
    if (!track)
        return E_FAIL;
    VariantClear(value);
    return track->GetValue(value);
}

// Sets track and edit together and records the former value for GetLastChange. An equal value
// changes nothing, so the last recorded change survives it.
STDMETHODIMP CMultiSliderCtrl::XMultiSlider::SetSliderValue(int index, const VARIANT* value)
{
    if (!m_pThis->ValidIndex(index))
        return E_INVALIDARG;
    if (!value)
        return E_POINTER;
    auto* track = static_cast<IKQTrackControl*>(KQCtlQueryControl(m_pThis->TrackWindow(index), IID_IKQTrackControl));
    auto* edit = static_cast<IKQEdit*>(KQCtlQueryControl(m_pThis->EditWindow(index), IID_IKQEdit));
    if (!track)
        return E_FAIL;
    VARIANT current;
    VariantInit(&current);
    const HRESULT result = track->GetValue(&current);
    if (!SameSliderValue(current, *value)) {
        // The old value is stored before the track gets the new one.
        VariantClear(&m_pThis->m_previous);
        VariantCopy(&m_pThis->m_previous, &current);
        m_pThis->m_nLastSlider = index;
        track->SetValue(value);
        if (edit)
            edit->SetValue(value);
        if (QWidget* widget = m_pThis->GetWidget())
            widget->update();
    }
    VariantClear(&current);
    return result;
}

STDMETHODIMP CMultiSliderCtrl::XMultiSlider::GetSliderTrack(int index, IKQTrackControl** track)
{
    if (!track)
        return E_POINTER;
    *track = nullptr;
    if (!m_pThis->ValidIndex(index))
        return E_INVALIDARG;
    auto* face = static_cast<IKQTrackControl*>(KQCtlQueryControl(m_pThis->TrackWindow(index), IID_IKQTrackControl));
    if (!face)
        return E_FAIL;
    // The other methods here use queried faces without releasing them. This one leaves the
    // control, so the caller gets a reference of its own and has to release it.
    face->AddRef();
    *track = face;
    return S_OK;
}

// Either pointer may be null if the caller wants only the other part. The variant must come in
// initialised, as it is cleared before the copy.
STDMETHODIMP CMultiSliderCtrl::XMultiSlider::GetLastChange(LONG* slider, VARIANT* previous)
{
    if (slider)
        *slider = m_pThis->m_nLastSlider;
    if (previous) {
        VariantClear(previous);
        VariantCopy(previous, &m_pThis->m_previous);
    }
    return S_OK;
}

STDMETHODIMP CMultiSliderCtrl::XMultiSlider::GetLastCode(LONG* code)
{
    if (code)
        *code = m_pThis->m_nLastCode;
    return S_OK;
}

STDMETHODIMP CMultiSliderCtrl::XMultiSlider::IsScrubbing(LONG* scrubbing)
{
    if (scrubbing)
        *scrubbing = m_pThis->m_bScrubbing;
    return S_OK;
}

KQ_FORWARD_UNKNOWN(CMultiSliderCtrl, XKQCtlNotify)
STDMETHODIMP CMultiSliderCtrl::XKQCtlNotify::Notify(UINT id, IKQControl*, tagKQCTLCOMMANDNOTIFY code)
{
    m_pThis->OnCtlNotify(id, static_cast<UINT>(code));
    return S_OK;
}

void KQCtlRegisterMultiSliderClass()
{
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CMultiSliderCtrl", []() -> CKqBase* { return new CMultiSliderCtrl; });
        return true;
    }();
    (void)registered;
}

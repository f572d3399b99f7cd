// The colour sliders.
#include "wickel/colour_sliders.h"

#include "wickel/colour_models.h"
#include "colour_util.h"
#include "wickel/edit.h"
#include "wickel/gradient_slider.h"
#include "wickel/image_list.h"
#include "wickel/module.h"
#include "wickel/notify.h"
#include "wickel/windows.h"

#include <platform/variant.h>

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace {

// Keeps three or four rows, each an edit and a gradient slider, in step with one colour. A change
// in a child arrives at OnChildNotify, is read by GetChannelValue and goes through
// SetChannelValue, which rebuilds the colour from the rows, updates the row's other child and
// recolours the gradients before the parent hears of it. A colour given from outside takes the
// opposite path, through UpdateFromColor. The model decides what the rows mean, and m_ranges maps
// the numbers shown to positions from 0 to 1. The nested faces at the end forward to the control
// itself.
constexpr int kRowHeight = 14;
constexpr int kLeftMargin = 9;
constexpr int kTopMargin = 3;
constexpr int kRightMargin = 6;
constexpr int kBottomMargin = 3;
// Child ids are a base plus the row, and OnChildNotify takes them apart again: 102 is the edit of
// row 2, 201 the slider of row 1.
constexpr int kEditId = 100;
constexpr int kSliderId = 200;

// The frame skin all colour sliders share while any lives.
struct SlidersShared {
    // Counts the living controls. The constructor that raises it from 0 builds the skin, and the
    // destructor that brings it back to 0 frees it.
    int live = 0;
    std::unique_ptr<CKqImageList> skin;
};

SlidersShared& Shared()
{
    static SlidersShared shared;
    return shared;
}

void RegisterSlidersSkins()
{
    // The static's initialiser runs once per process, so the images are not registered again when
    // the last control goes and a new first one comes.
    static const bool registered = [] {
        auto frame = [](QColor fill, QColor edge) {
            QImage image(24, 20, QImage::Format_RGB32);
            image.fill(fill);
            QPainter painter(&image);
            painter.setPen(edge);
            painter.drawRect(0, 0, 23, 19);
            return image;
        };
        KQCtlRegisterSkinImage(KQCtlGetModuleInstance(), KQSLIDERS_SKIN_IDS[0], frame(QColor(52, 51, 51), QColor(90, 90, 92)));
        KQCtlRegisterSkinImage(KQCtlGetModuleInstance(), KQSLIDERS_SKIN_IDS[1], frame(QColor(136, 133, 132), QColor(150, 150, 150)));
        return true;
    }();
    (void)registered;
}

// Packed as the sliders' gradients take it: truncated, clamped to 0..1.
COLORREF Packed(const qbILColor& c)
{
    return RGB(KQColourByte(c.GetRed()), KQColourByte(c.GetGreen()), KQColourByte(c.GetBlue()));
}

// Used for drawing gradients only; m_colour itself is not clamped by it.
qbILColor Clamped(const qbILColor& c)
{
    return qbILColor(std::clamp(c.GetRed(), 0.0, 1.0), std::clamp(c.GetGreen(), 0.0, 1.0),
                     std::clamp(c.GetBlue(), 0.0, 1.0), std::clamp(c.GetAlpha(), 0.0, 1.0));
}

COLORREF Hls(double h, double l, double s)
{
    qbILColor c;
    // The setter takes four channels. Alpha is filled in as opaque and then dropped by Packed.
    const double a = 1;
    c.SetColorAsHLSA(&h, &l, &s, &a);
    return Packed(c);
}

COLORREF Hsv(double h, double s, double v)
{
    qbILColor c;
    const double a = 1;
    c.SetColorAsHSVA(&h, &s, &v, &a);
    return Packed(c);
}

COLORREF Cmyk(double c, double m, double y, double k)
{
    qbILColor out;
    CmykToColor(out, &c, &m, &y, &k);
    return Packed(out);
}

} // namespace

// OnCreate reads both flags to fix the number of rows and the width of the label column, so they
// have to be set before it runs.
KQ_BEGIN_CTLPROPMAP(CColorSlidersCtrl, CKqBase)
    KQ_CTLPROP(CColorSlidersCtrl, L"alpha", VT_BOOL, &GUID_NULL, m_bAlpha)
    KQ_CTLPROP(CColorSlidersCtrl, L"labels", VT_BOOL, &GUID_NULL, m_bLabels)
KQ_END_CTLPROPMAP()

CColorSlidersCtrl::CColorSlidersCtrl()
{
    // The faces are members of this object and forward through m_pThis, so the pointers must be in
    // place before any face is handed out.
    m_xKQCtlNotifyComp.m_pThis = this;
    m_xKQRGB.m_pThis = this;
    m_xKQRGBComp.m_pThis = this;
    m_xKQColorSliders.m_pThis = this;
    m_xKQColorSlidersEx.m_pThis = this;
    SetValueType(VT_R8);
    m_bSyncScrub = TRUE;
    m_bValueUndefined = FALSE;
    if (Shared().live++ == 0) {
        RegisterSlidersSkins();
        Shared().skin = std::make_unique<CKqImageList>();
        const RECT repeat{9, 8, 14, 11};
        Shared().skin->Create(2, KQSLIDERS_SKIN_IDS, &repeat, KQCtlGetModuleInstance());
    }
}

CColorSlidersCtrl::~CColorSlidersCtrl()
{
    if (--Shared().live == 0)
        Shared().skin.reset();
    // The font exists only if OnCreate got far enough to make it.
    if (m_hSliderFont)
        KQCtlDeleteFont(m_hSliderFont);
}

// Answers with the address of an embedded face, so the pointer is good only as long as the
// control. No reference is added here, and an unknown id gives null.
IUnknown* CColorSlidersCtrl::GetControlFace(REFIID riid)
{
    if (riid == IID_IKQControlComp)
        return &m_xKQRGBComp;
    if (riid == IID_IKQCtlNotifyComp)
        return &m_xKQCtlNotifyComp;
    if (riid == IID_IKQRGBControl)
        return &m_xKQRGB;
    if (riid == IID_IKQColorSliders)
        return &m_xKQColorSliders;
    if (riid == IID_IKQColorSlidersEx)
        return &m_xKQColorSlidersEx;
    return nullptr;
}

QWidget* CColorSlidersCtrl::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    // Qt then does not clear the background before a paint, so Render has to cover the whole
    // widget; it starts by filling the picture.
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    widget->setMouseTracking(true);
    return widget;
}

// Gives null for a row out of range or a child that could not be made, so callers can ask for row
// 3 on a three-row control and just test the result.
IKQGradientSlider* CColorSlidersCtrl::Slider(int row) const
{
    return row >= 0 && row < m_nRowCount && m_sliders[row]
               ? static_cast<IKQGradientSlider*>(KQCtlQueryControl(m_sliders[row], IID_IKQGradientSlider))
               : nullptr;
}

IKQControl* CColorSlidersCtrl::Edit(int row) const
{
    return row >= 0 && row < m_nRowCount && m_edits[row]
               ? static_cast<IKQControl*>(KQCtlQueryControl(m_edits[row], IID_IKQControl))
               : nullptr;
}

int CColorSlidersCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    m_nLabelWidth = m_bLabels ? 14 : 0;
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(12);
    font.setBold(true);
    m_hSliderFont = KQCtlCreateFont(font);
    // The edit is as wide as a sample number with three decimals, plus 2 pixels.
    m_editSize = SIZE{QFontMetrics(font).horizontalAdvance(QStringLiteral("0.888")) + 2, kRowHeight};
    m_rcSliders = RECT{m_nLabelWidth, 1, m_nLabelWidth + 10, 11};
    // The fourth row exists only with alpha. In CMYK that same row carries K instead.
    m_nRowCount = m_bAlpha ? 4 : 3;
    QWidget* widget = GetWidget();
    // The first row's edit, moved down by one row height per pass. With labels it starts at 14 - 4
    // + 9 = 19 and spans 3 to 17 vertically; the next row spans 17 to 31.
    RECT r{m_nLabelWidth - 4 + kLeftMargin, kTopMargin, m_nLabelWidth + m_editSize.cx + kLeftMargin, kRowHeight + kTopMargin};
    ++m_nUpdating;
    for (int row = 0; row < m_nRowCount; ++row) {
        HWND edit = KQCtlCreateWindow(L"kqneweditctrl", L";notifytime=0", KQ_WS_CHILD | KQ_WS_VISIBLE, kEditId + row, widget);
        if (edit) {
            if (QWidget* e = KQCtlWidgetFromWindow(edit))
                e->setGeometry(r.left, r.top - 1, r.right - r.left, r.bottom - r.top);
            KQCtlAdvise(edit, &m_xKQCtlNotifyComp);
            if (auto* face = static_cast<IKQEdit*>(KQCtlQueryControl(edit, IID_IKQEdit))) {
                // The edit accepts far more than the channel's range; SetChannelValue brings the
                // position back into 0 to 1.
                const VARIANT zero = ColourR8(0), low = ColourR8(-1000), high = ColourR8(1000);
                const VARIANT minor = ColourR8(0.01), major = ColourR8(0.1);
                face->SetValue(&zero);
                face->SetRange(&low, &high);
                face->SetStep(&minor, &major);
                face->SetFormat(5, 3);
                face->SetMargins(0, 0);
                face->SetStyle(0, 0x5012F);
                face->SetTextColors(0xFFFFFF, 0x808080);
            }
        }
        m_edits[row] = edit;
        HWND slider = KQCtlCreateWindow(L"KqGradientSlider", L";type=0;horizontal=1", KQ_WS_CHILD | KQ_WS_VISIBLE,
                                        kSliderId + row, widget);
        if (slider) {
            if (QWidget* s = KQCtlWidgetFromWindow(slider)) {
                s->setGeometry(m_rcSliders.left, r.top + 1, m_rcSliders.right - m_rcSliders.left, 12);
                // Qt holds back the resize event of a widget that is not shown yet, so the control
                // is told its size directly.
                if (CKqBase* control = CKqBase::FromHandle(slider))
                    control->OnSize(s->width(), s->height());
            }
            KQCtlAdvise(slider, &m_xKQCtlNotifyComp);
        }
        m_sliders[row] = slider;
        r.top += kRowHeight;
        r.bottom += kRowHeight;
    }
    --m_nUpdating;
    // The sliders have only a provisional width of 10 until this call stretches them to the real
    // one.
    if (widget)
        OnSize(widget->width(), widget->height());
    return 0;
}

void CColorSlidersCtrl::OnSize(int width, int height)
{
    // With no area there is nothing to lay out, and the children keep their last geometry.
    if (width == 0 || height == 0) {
        CKqBase::OnSize(width, height);
        return;
    }
    // The frame's height follows the rows and not the widget: three rows give 14 * 3 + 3 + 3 = 48,
    // four give 62.
    m_rcFrame = RECT{0, 0, width, kRowHeight * m_nRowCount + kTopMargin + kBottomMargin};
    m_rcSliders = RECT{m_nLabelWidth + kLeftMargin + m_editSize.cx, kTopMargin + 1, width - kRightMargin,
                       kRowHeight * m_nRowCount + kTopMargin + 1};
    // A widget too narrow for label, edit and margins would give a negative width; the sliders get
    // 10 pixels instead.
    if (m_rcSliders.right < m_rcSliders.left)
        m_rcSliders.right = m_rcSliders.left + 10;
    if (m_rcSliders.bottom < m_rcSliders.top)
        m_rcSliders.bottom += 10;
    for (HWND slider : m_sliders) {
        QWidget* s = slider ? KQCtlWidgetFromWindow(slider) : nullptr;
        if (!s)
            continue;
        // Only the left edge and the width change. The vertical place and height stay as OnCreate
        // set them.
        s->setGeometry(m_rcSliders.left, s->y(), m_rcSliders.right - m_rcSliders.left, s->height());
        if (CKqBase* control = CKqBase::FromHandle(slider))
            control->OnSize(s->width(), s->height());
    }
    UpdateSliderTypes();
    UpdateGradients(-1);
    CKqBase::OnSize(width, height);
}

void CColorSlidersCtrl::OnDestroy()
{
    // The children may outlive this object by a moment: they report to no one then.
    for (HWND child : m_edits)
        if (child)
            KQCtlUnadvise(child);
    for (HWND child : m_sliders)
        if (child)
            KQCtlUnadvise(child);
    CKqBase::OnDestroy();
}

void CColorSlidersCtrl::OnEnable(BOOL enabled)
{
    EnableChildren(enabled);
}

void CColorSlidersCtrl::EnableChildren(BOOL enable)
{
    // Calls the base by name, because OnEnable leads here and a virtual call would come straight
    // back.
    CKqBase::OnEnable(enable);
    if (QWidget* widget = GetWidget())
        widget->update();
    for (HWND edit : m_edits)
        if (QWidget* e = edit ? KQCtlWidgetFromWindow(edit) : nullptr)
            e->setEnabled(enable != FALSE);
}

// The model --------------------------------------------------------------------

void CColorSlidersCtrl::Channels(double out[4]) const
{
    // Reads the colour as the current model's channels. The fourth is alpha, except in CMYK, where
    // it is K. A model that matches no case is read as RGB.
    switch (m_nModel) {
    case KQCOLORMODEL_HLS: m_colour.GetColorAsHLSA(&out[0], &out[1], &out[2], &out[3]); break;
    case KQCOLORMODEL_HSV: m_colour.GetColorAsHSVA(&out[0], &out[1], &out[2], &out[3]); break;
    case KQCOLORMODEL_CMYK: {
        // CMYK fills all four places of the result, so alpha is received here and dropped.
        double alpha = 0;
        m_colour.GetColorAsCMYKA(&out[0], &out[1], &out[2], &out[3], &alpha);
        break;
    }
    default: m_colour.GetRGBA(out[0], out[1], out[2], out[3]); break;
    }
}

void CColorSlidersCtrl::FromChannels(const double in[4])
{
    // The inverse of Channels, with the same order and the same meaning of the fourth value. It
    // replaces m_colour but leaves the children alone.
    switch (m_nModel) {
    case KQCOLORMODEL_HLS: m_colour.SetColorAsHLSA(&in[0], &in[1], &in[2], &in[3]); break;
    case KQCOLORMODEL_HSV: m_colour.SetColorAsHSVA(&in[0], &in[1], &in[2], &in[3]); break;
    case KQCOLORMODEL_CMYK: CmykToColor(m_colour, &in[0], &in[1], &in[2], &in[3]); break;
    default: m_colour.SetRGBA(in[0], in[1], in[2], in[3]); break;
    }
}

double CColorSlidersCtrl::EditValue(int row) const
{
    IKQControl* edit = Edit(row);
    VARIANT v;
    VariantInit(&v);
    // The type set beforehand asks the edit for a double. A missing edit, a failed read or another
    // type counts as the low end of the range, which is position 0.
    v.vt = VT_R8;
    if (!edit || FAILED(edit->GetValue(&v)) || v.vt != VT_R8)
        return m_ranges[row][0];
    return v.dblVal;
}

double CColorSlidersCtrl::ChannelPosition(int row, bool clamp) const
{
    // On a range of 0 to 255 an edit showing 51 stands at 0.2, and one showing 300 at about 1.18,
    // which clamping brings to 1. An empty range gives 0 rather than a division by zero.
    const double span = m_ranges[row][1] - m_ranges[row][0];
    const double p = span == 0 ? 0 : (EditValue(row) - m_ranges[row][0]) / span;
    return clamp ? std::clamp(p, 0.0, 1.0) : p;
}

void CColorSlidersCtrl::UpdateSliderTypes()
{
    // Both models have hue in row 0. HLS then has lightness in row 1 and saturation in row 2,
    // while HSV has saturation in row 1 and value in row 2.
    const bool hue = m_nModel == KQCOLORMODEL_HLS || m_nModel == KQCOLORMODEL_HSV;
    if (IKQGradientSlider* s = Slider(0))
        s->SetGradientType(hue ? KQGRADIENT_HUE : KQGRADIENT_LINEAR);
    if (IKQGradientSlider* s = Slider(1))
        s->SetGradientType(m_nModel == KQCOLORMODEL_HLS ? KQGRADIENT_LIGHTNESS : KQGRADIENT_LINEAR);
    if (IKQGradientSlider* s = Slider(2))
        s->SetGradientType(KQGRADIENT_LINEAR);
    // Null on a control with three rows, so neither K nor alpha is set up there.
    if (IKQGradientSlider* s = Slider(3)) {
        if (m_nModel == KQCOLORMODEL_CMYK)
            s->SetGradientType(KQGRADIENT_LINEAR);
        else if (m_bAlpha)
            s->SetGradientType(KQGRADIENT_ALPHA);
    }
}

void CColorSlidersCtrl::UpdateGradients(int changedRow)
{
    // Gives null for the row to be left alone, so each test below skips it as it would a missing
    // slider. Passing -1 matches no row and refreshes them all.
    auto slider = [&](int row) { return row == changedRow ? nullptr : Slider(row); };
    const qbILColor clamped = Clamped(m_colour);
    const COLORREF c = Packed(clamped);
    switch (m_nModel) {
    case KQCOLORMODEL_RGB: {
        // A COLORREF keeps red in its low byte and blue in the third. For 0x336699 the red slider
        // runs from 0x336600 to 0x3366FF, with green and blue as they are.
        if (IKQGradientSlider* s = slider(0))
            s->SetEndColors(c & 0xFFFF00, c | 0x0000FF);
        if (IKQGradientSlider* s = slider(1))
            s->SetEndColors(c & 0xFF00FF, c | 0x00FF00);
        if (IKQGradientSlider* s = slider(2))
            s->SetEndColors(c & 0x00FFFF, c | 0xFF0000);
        break;
    }
    case KQCOLORMODEL_HLS:
    case KQCOLORMODEL_HSV: {
        // Positions come from the edits and not from the colour: a grey has no hue of its own, so
        // a hue worked out from it would lose the one the user chose.
        const double h = ChannelPosition(0, true);
        const double p1 = ChannelPosition(1, true);
        const double p2 = ChannelPosition(2, true);
        double hsvS = 0;
        double hsvV = 0;
        clamped.GetColorAsHSVA(nullptr, &hsvS, &hsvV, nullptr);
        if (m_nModel == KQCOLORMODEL_HLS) {
            if (IKQGradientSlider* s = slider(0))
                s->SetHueSV(p2, hsvV);
            if (IKQGradientSlider* s = slider(1))
                s->SetHueSaturation(h, p2);
            if (IKQGradientSlider* s = slider(2))
                s->SetEndColors(Hls(h, p1, 0), Hls(h, p1, 1));
        } else {
            if (IKQGradientSlider* s = slider(0))
                s->SetHueSV(p1, p2);
            if (IKQGradientSlider* s = slider(1))
                s->SetEndColors(Hsv(h, 0, p2), Hsv(h, 1, p2));
            if (IKQGradientSlider* s = slider(2))
                s->SetEndColors(Hsv(h, hsvS, 0), Hsv(h, hsvS, 1));
        }
        break;
    }
    default: {
        // Each slider shows its own ink going from 0 to 1 while the other three stay. With (0.2,
        // 0.4, 0, 0.1), row 1 runs from (0.2, 0, 0, 0.1) to (0.2, 1, 0, 0.1).
        double cmyk[4] = {0, 0, 0, 0};
        ColorToCmyk(clamped, &cmyk[0], &cmyk[1], &cmyk[2], &cmyk[3]);
        for (int row = 0; row < 4; ++row) {
            IKQGradientSlider* s = slider(row);
            if (!s)
                continue;
            double low[4] = {cmyk[0], cmyk[1], cmyk[2], cmyk[3]};
            double high[4] = {cmyk[0], cmyk[1], cmyk[2], cmyk[3]};
            low[row] = 0;
            high[row] = 1;
            s->SetEndColors(Cmyk(low[0], low[1], low[2], low[3]), Cmyk(high[0], high[1], high[2], high[3]));
        }
        break;
    }
    }
    // The alpha slider is given the colour without its alpha, so moving that slider does not call
    // for a new gradient. In CMYK row 3 was already served above as K.
    if (changedRow != 3 && m_bAlpha && m_nModel != KQCOLORMODEL_CMYK)
        if (IKQGradientSlider* s = Slider(3))
            s->SetAlphaColor(c);
}

void CColorSlidersCtrl::UpdateFromColor()
{
    double channels[4] = {0, 0, 0, 0};
    // All channels are read before the loop, because SetChannelValue rebuilds m_colour from rows
    // that are still partly old.
    Channels(channels);
    const qbILColor kept = m_colour;
    for (int row = 0; row < m_nRowCount; ++row) {
        // Scales the channel to the row's range: 0.2 on 0 to 255 becomes 51.
        const VARIANT v = ColourR8(m_ranges[row][0] + channels[row] * (m_ranges[row][1] - m_ranges[row][0]));
        SetChannelValue(row, &v, 3);
    }
    // Rows rebuilt one by one round through the model; the colour set stays the one given.
    m_colour = kept;
    // The gradients set inside the loop came from half-updated colours, so they are done once more
    // with the final one.
    UpdateGradients(-1);
}

HRESULT CColorSlidersCtrl::SetChannelValue(int index, const VARIANT* value, DWORD flags)
{
    // Bit 1 of the flags writes the number to the edit, bit 2 moves the slider, and the colour is
    // rebuilt either way. A caller reacting to one child names only the other one.
    if (index < 0 || index >= m_nRowCount || !value)
        return E_INVALIDARG;
    VARIANT d;
    VariantInit(&d);
    // Any type that converts to a double is accepted; a failed conversion returns before anything
    // has changed.
    if (FAILED(VariantChangeType(&d, value, 0, VT_R8)))
        return E_INVALIDARG;
    CKqBase::SetValue(&d);
    // The edit gets the number as it came, not clamped. With a range of 0 to 255, 300 is passed to
    // the edit while the colour and the slider use position 1.
    if ((flags & 1))
        if (IKQControl* edit = Edit(index))
            edit->SetValue(&d);
    // The fourth channel starts from the present colour, alpha or K, so that a control with only
    // three rows does not reset it to 0.
    double channels[4] = {0, 0, 0, m_colour.GetAlpha()};
    if (m_nModel == KQCOLORMODEL_CMYK) {
        double current[4] = {0, 0, 0, 0};
        Channels(current);
        channels[3] = current[3];
    }
    const double span = m_ranges[index][1] - m_ranges[index][0];
    // A typed number outside the channel's range is used at the range's end.
    const double position = std::clamp(span == 0 ? 0 : (d.dblVal - m_ranges[index][0]) / span, 0.0, 1.0);
    // The other rows are read from their edits and not from the colour, so a hue survives while
    // saturation is at 0.
    for (int row = 0; row < m_nRowCount; ++row)
        channels[row] = row == index ? position : ChannelPosition(row, true);
    FromChannels(channels);
    if ((flags & 2))
        if (IKQGradientSlider* s = Slider(index)) {
            // The slider works on the position from 0 to 1, not on the number in the row's range.
            const VARIANT p = ColourR8(position);
            s->SetValue(&p);
        }
    // In RGB a row's gradient depends only on the other two channels, so the changed row can be
    // skipped. The other models refresh all rows.
    UpdateGradients(m_nModel == KQCOLORMODEL_RGB ? index : -1);
    return S_OK;
}

HRESULT CColorSlidersCtrl::GetChannelValue(int index, VARIANT* out, int source)
{
    if (index < 0 || index >= m_nRowCount || !out)
        return E_INVALIDARG;
    // Source 1 reads the edit and leaves the colour alone. Source 2 reads the slider and also
    // writes its position into the colour, so that call is not a plain read.
    if (source == 1) {
        IKQControl* edit = Edit(index);
        if (!edit)
            return E_FAIL;
        return edit->GetValue(out);
    }
    if (source != 2)
        return E_FAIL;
    // Stays 0 if there is no slider or it does not answer with a double.
    double p = 0;
    if (IKQGradientSlider* s = Slider(index)) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        s->GetValue(&v);
        if (v.vt == VT_R8)
            p = v.dblVal;
    }
    double channels[4] = {0, 0, 0, 0};
    Channels(channels);
    channels[index] = p;
    FromChannels(channels);
    // The slider's position is turned back into the row's range, so 0.2 on 0 to 255 goes out as
    // 51. The base value is used on the way and is overwritten.
    const VARIANT base = ColourR8(m_ranges[index][0] + p * (m_ranges[index][1] - m_ranges[index][0]));
    CKqBase::SetValue(&base);
    CKqBase::GetValue(out);
    return S_OK;
}

void CColorSlidersCtrl::OnChildNotify(UINT id, UINT code)
{
    // Turns the child's id back into its row. An id from neither group yields a number that is not
    // used, since both flags below are then false.
    const int row = static_cast<int>(id) - (id >= kSliderId ? kSliderId : kEditId);
    const bool isSlider = id >= kSliderId && row < m_nRowCount;
    const bool isEdit = id >= kEditId && id < kEditId + static_cast<UINT>(m_nRowCount);
    if (code == KQCTLN_CHANGED) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        if (isSlider) {
            GetChannelValue(row, &v, 2);
            // Uses the modifiers last noted for the colour controls. With Ctrl held in RGB,
            // dragging red to 51 sets all three rows to 51, which is a grey.
            if (KQCtlColourInputKeys() & Qt::ControlModifier) {
                // The dragged channel's number goes to the first three rows, each reported.
                for (int r = 0; r < std::min(3, m_nRowCount); ++r) {
                    SetChannelValue(r, &v, 1);
                    NotifyParent(KQCTLN_CHANGED, r, TRUE);
                }
                // The sliders follow in a second pass, once the edits agree, and are painted at
                // once rather than at the next turn of the event loop.
                for (int r = 0; r < std::min(3, m_nRowCount); ++r) {
                    SetChannelValue(r, &v, 2);
                    if (QWidget* s = KQCtlWidgetFromWindow(m_sliders[r]))
                        s->repaint();
                }
                // The parent has already had one notification per row, so the general one below is
                // skipped.
                return;
            }
            // The slider already stands where the user put it, so only the edit is written.
            SetChannelValue(row, &v, 1);
        } else if (isEdit) {
            GetChannelValue(row, &v, 1);
            // Moves only the slider; writing the edit back would disturb the number being typed.
            SetChannelValue(row, &v, 2);
        }
    } else if (code == KQCTLN_BEGINSCRUB) {
        m_bChildScrub = TRUE;
    } else if (code == KQCTLN_ENDSCRUB) {
        m_bChildScrub = FALSE;
    }
    // Hovering over a child stays inside the control.
    if (code == KQCTLN_HOVERENTER || code == KQCTLN_HOVERLEAVE)
        return;
    // The parent gets the row in place of the child's id, so it cannot tell an edit from a slider.
    // Other ids pass through unchanged.
    NotifyParent(code, isSlider || isEdit ? row : static_cast<LPARAM>(id), TRUE);
}

HRESULT CColorSlidersCtrl::SetModel(int model, BOOL normalised)
{
    if (model < 0 || model > 3)
        return E_INVALIDARG;
    m_nModel = model;
    UpdateSliderTypes();
    if (QWidget* widget = GetWidget())
        widget->update();
    UpdateGradients(-1);
    if (normalised)
        SetEditFormat(5, 3, 0);
    else
        SetEditFormat(3, 0, 0);
    // Done before UpdateFromColor, which scales the channels by these ranges. Ranges set earlier
    // row by row are lost, and hue gets the same scale as the rest. Position 0.2 then reads 0.2 or
    // 51.
    for (auto& range : m_ranges) {
        range[0] = 0;
        range[1] = normalised ? 1.0 : 255.0;
    }
    // Rewrites the rows in the new model and puts the colour back afterwards, so a change of model
    // does not alter it.
    UpdateFromColor();
    return S_OK;
}

void CColorSlidersCtrl::SetEditFormat(int digits, int decimals, DWORD flags)
{
    // Goes over all four places; a missing edit is passed over.
    for (HWND edit : m_edits)
        if (auto* face = edit ? static_cast<IKQEdit*>(KQCtlQueryControl(edit, IID_IKQEdit)) : nullptr) {
            face->SetFormat(static_cast<short>(digits), static_cast<short>(decimals));
            face->SetStyle(0, (flags & 2) ? 0x5092E : 0x5012E);
        }
}

HRESULT CColorSlidersCtrl::GetColor(int model, double* a, double* b, double* c, double* d) const
{
    // The model asked for need not be the one on show. In CMYK the fourth value is K, and alpha is
    // not reported.
    switch (model) {
    case KQCOLORMODEL_RGB: m_colour.GetColorAsRGBA(a, b, c, d); return S_OK;
    case KQCOLORMODEL_HLS: m_colour.GetColorAsHLSA(a, b, c, d); return S_OK;
    case KQCOLORMODEL_HSV: m_colour.GetColorAsHSVA(a, b, c, d); return S_OK;
    case KQCOLORMODEL_CMYK:
        // All four are written: each needs somewhere to go.
        if (!a || !b || !c || !d)
            return E_INVALIDARG;
        ColorToCmyk(m_colour, a, b, c, d);
        return S_OK;
    default: return E_INVALIDARG;
    }
}

HRESULT CColorSlidersCtrl::SetColor(int model, double a, double b, double c, double d)
{
    // Stores the colour in the given model and leaves the model on show as it is; UpdateFromColor
    // then converts for the rows. An unknown model returns before anything changes.
    switch (model) {
    case KQCOLORMODEL_RGB: m_colour.SetRGBA(a, b, c, d); break;
    case KQCOLORMODEL_HLS: m_colour.SetColorAsHLSA(&a, &b, &c, &d); break;
    case KQCOLORMODEL_HSV: m_colour.SetColorAsHSVA(&a, &b, &c, &d); break;
    case KQCOLORMODEL_CMYK: CmykToColor(m_colour, &a, &b, &c, &d); break;
    default: return E_INVALIDARG;
    }
    UpdateFromColor();
    return S_OK;
}

COLORREF CColorSlidersCtrl::GetColorref() const
{
    return Packed(m_colour);
}

void CColorSlidersCtrl::SetColorref(COLORREF colour)
{
    // A COLORREF has no alpha, so the colour becomes opaque.
    SetColor(KQCOLORMODEL_RGB, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0, 1.0);
    UpdateFromColor();
}

BOOL CColorSlidersCtrl::SetValue(const VARIANT* value)
{
    if (value && value->vt == VT_I4) {
        // The top byte, where GetValue puts alpha, is cut off. Opaque red is read as 0xFF0000FF
        // and set as 0x0000FF, with alpha 1.
        SetColorref(static_cast<COLORREF>(value->lVal) & 0xFFFFFF);
        return TRUE;
    }
    return CKqBase::SetValue(value);
}

BOOL CColorSlidersCtrl::GetValue(VARIANT* value)
{
    // The caller picks the form by the type set beforehand: VT_I4 gets the packed colour with
    // alpha on top, anything else goes to the base value.
    if (value && value->vt == VT_I4) {
        value->lVal = static_cast<LONG>(Packed(m_colour) | (static_cast<DWORD>(KQColourByte(m_colour.GetAlpha())) << 24));
        return TRUE;
    }
    return CKqBase::GetValue(value);
}

BOOL CColorSlidersCtrl::SetRange(const VARIANT* minimum, const VARIANT* maximum)
{
    if (!CKqBase::SetRange(minimum, maximum))
        return FALSE;
    for (int row = 0; row < m_nRowCount; ++row)
        SetCompRange(row, minimum, maximum);
    return TRUE;
}

HRESULT CColorSlidersCtrl::SetCompValue(int index, const VARIANT* value)
{
    return SetChannelValue(index, value, 3);
}

HRESULT CColorSlidersCtrl::GetCompValue(int index, VARIANT* value)
{
    return GetChannelValue(index, value, 1);
}

HRESULT CColorSlidersCtrl::SetCompRange(int index, const VARIANT* minimum, const VARIANT* maximum)
{
    if (index < 0 || index >= m_nRowCount)
        return E_INVALIDARG;
    // The base class takes the range first, and its stored limits are then read as doubles. It is
    // left holding the range of the row set last.
    if (!CKqBase::SetRange(minimum, maximum))
        return E_FAIL;
    VARIANT low;
    VARIANT high;
    VariantInit(&low);
    VariantInit(&high);
    if (FAILED(VariantChangeType(&low, &m_minimum, 0, VT_R8)) || FAILED(VariantChangeType(&high, &m_maximum, 0, VT_R8)))
        return E_FAIL;
    // Stored only once both limits have converted, so a failure keeps the row's old range. The
    // edit's number is not rescaled: 51 stands at 0.2 on 0 to 255 but at 0.51 on 0 to 100.
    m_ranges[index][0] = low.dblVal;
    m_ranges[index][1] = high.dblVal;
    return S_OK;
}

HRESULT CColorSlidersCtrl::GetCompRange(int index, VARIANT* minimum, VARIANT* maximum)
{
    if (index < 0 || index >= m_nRowCount)
        return E_INVALIDARG;
    const VARIANT low = ColourR8(m_ranges[index][0]);
    const VARIANT high = ColourR8(m_ranges[index][1]);
    // The row's range goes out through the base class, whose own range is replaced on the way.
    CKqBase::SetRange(&low, &high);
    CKqBase::GetRange(minimum, maximum);
    return S_OK;
}

HRESULT CColorSlidersCtrl::SetEditRange(int index, const VARIANT* minimum, const VARIANT* maximum)
{
    IKQControl* edit = index >= 0 && index < m_nRowCount ? Edit(index) : nullptr;
    if (!edit)
        return E_FAIL;
    // Limits only what the edit takes. The channel's scale in m_ranges stays, so the same number
    // still means the same position.
    edit->SetRange(minimum, maximum);
    return S_OK;
}

HRESULT CColorSlidersCtrl::GetEditRange(int index, VARIANT* minimum, VARIANT* maximum)
{
    IKQControl* edit = index >= 0 && index < m_nRowCount ? Edit(index) : nullptr;
    if (!edit)
        return E_FAIL;
    edit->GetRange(minimum, maximum);
    return S_OK;
}

// Painting -----------------------------------------------------------------------

QImage CColorSlidersCtrl::Render()
{
    QWidget* widget = GetWidget();
    // Without an area there is no picture; drawing the null image that comes back does nothing.
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return QImage();
    QImage picture(widget->size(), QImage::Format_RGB32);
    picture.fill(ColourQ(KQCtlGetBackgroundColor()));
    QPainter painter(&picture);
    if (Shared().skin) {
        const RECT frame{m_nLabelWidth, m_rcFrame.top, m_rcFrame.right, m_rcFrame.bottom};
        // The skin is shared by all the controls, so the fill colour is set before each draw;
        // another control may have left its own.
        Shared().skin->SetFillColour(m_bEnabled ? 0x333334 : 0x848588);
        Shared().skin->Draw(painter, frame, m_bEnabled ? 0 : 1, KQIL_FILL);
    }
    painter.setPen(QColor(0, 0, 0));
    painter.drawLine(m_rcSliders.left, m_rcSliders.top - 1, m_rcSliders.right - 1, m_rcSliders.top - 1);
    for (int row = 0; row < m_nRowCount; ++row) {
        // These lines fill the gap of 2 pixels under each slider. With the top at 4, row 0 covers
        // 4 to 15 and its lines lie at 16 and 17.
        const int y = kRowHeight * (row + 1) + m_rcSliders.top;
        painter.drawLine(m_rcSliders.left, y - 2, m_rcSliders.right - 1, y - 2);
        painter.drawLine(m_rcSliders.left, y - 1, m_rcSliders.right - 1, y - 1);
    }
    if (m_bLabels) {
        painter.fillRect(0, 0, m_nLabelWidth, m_rcSliders.bottom, ColourQ(KQCtlGetBackgroundColor()));
        QFont font;
        KQCtlGetFontOf(m_hSliderFont, font);
        painter.setFont(font);
        painter.setPen(ColourQ(KQCtlGetTextColor()));
        static const char* const names[] = {"RGB", "HLS", "HSV", "CMYK"};
        const char* name = names[std::clamp(m_nModel, 0, 3)];
        // The first three letters of the name label the rows, so CMYK gives C, M and Y here and
        // its K below.
        for (int row = 0; row < 3; ++row)
            painter.drawText(QRect(0, row * kRowHeight + 2, m_nLabelWidth, kRowHeight), Qt::AlignLeft | Qt::AlignTop,
                             QString(QChar(name[row])));
        if (m_nRowCount > 3) {
            const char* fourth = m_nModel == KQCOLORMODEL_CMYK ? "K" : (m_bAlpha ? "A" : "");
            painter.drawText(QRect(0, 3 * kRowHeight, m_nLabelWidth, kRowHeight), Qt::AlignLeft | Qt::AlignTop,
                             QString::fromLatin1(fourth));
        }
    }
    return picture;
}

bool CColorSlidersCtrl::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter painter(GetWidget());
        // The picture covers the whole widget in one draw, and returning true keeps the event from
        // the base class.
        painter.drawImage(0, 0, Render());
        return true;
    }
    case QEvent::FocusIn:
        // The focus goes on to the first row's edit.
        if (QWidget* e = m_edits[0] ? KQCtlWidgetFromWindow(m_edits[0]) : nullptr)
            e->setFocus();
        break;
    case QEvent::MouseButtonPress:
        // A press on the control's own surface takes the focus, and the FocusIn case above then
        // passes it on to the first edit.
        if (QWidget* widget = GetWidget(); widget && !widget->hasFocus())
            widget->setFocus();
        break;
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

// Faces ------------------------------------------------------------------------------

KQ_FORWARD_UNKNOWN(CColorSlidersCtrl, XKQCtlNotifyComp)
STDMETHODIMP CColorSlidersCtrl::XKQCtlNotifyComp::OnCtlNotifyComp(UINT id, LPARAM, IKQControl*, UINT code)
{
    // Only the id and the code are used; the new value is read back from the child itself.
    m_pThis->OnChildNotify(id, code);
    return S_OK;
}

KQ_FORWARD_CONTROL_FACE(CColorSlidersCtrl, XKQRGB)

STDMETHODIMP CColorSlidersCtrl::XKQRGB::SetCompValue(int index, const VARIANT* value)
{
    return m_pThis->SetCompValue(index, value);
}
STDMETHODIMP CColorSlidersCtrl::XKQRGB::GetCompValue(int index, VARIANT* value)
{
    return m_pThis->GetCompValue(index, value);
}
STDMETHODIMP CColorSlidersCtrl::XKQRGB::GetCurrentComp(int* index)
{
    // The control keeps no current channel, so the answer is 0 whatever the user touched last.
    if (index)
        *index = 0;
    return S_OK;
}
STDMETHODIMP CColorSlidersCtrl::XKQRGB::SetCompRange(int index, const VARIANT* minimum, const VARIANT* maximum)
{
    return m_pThis->SetCompRange(index, minimum, maximum);
}
STDMETHODIMP CColorSlidersCtrl::XKQRGB::GetCompRange(int index, VARIANT* minimum, VARIANT* maximum)
{
    return m_pThis->GetCompRange(index, minimum, maximum);
}
STDMETHODIMP CColorSlidersCtrl::XKQRGB::SetFormat(int digits, int decimals, DWORD flags)
{
    m_pThis->SetEditFormat(digits, decimals, flags);
    return S_OK;
}

KQ_FORWARD_UNKNOWN(CColorSlidersCtrl, XKQRGBComp)
STDMETHODIMP CColorSlidersCtrl::XKQRGBComp::SetCompValue(int index, const VARIANT* value)
{
    return m_pThis->SetCompValue(index, value);
}
STDMETHODIMP CColorSlidersCtrl::XKQRGBComp::GetCompValue(int index, VARIANT* value)
{
    return m_pThis->GetCompValue(index, value);
}
STDMETHODIMP CColorSlidersCtrl::XKQRGBComp::SetCompRange(int index, const VARIANT* minimum, const VARIANT* maximum)
{
    return m_pThis->SetCompRange(index, minimum, maximum);
}
STDMETHODIMP CColorSlidersCtrl::XKQRGBComp::GetCompRange(int index, VARIANT* minimum, VARIANT* maximum)
{
    return m_pThis->GetCompRange(index, minimum, maximum);
}

KQ_FORWARD_UNKNOWN(CColorSlidersCtrl, XKQColorSliders)
STDMETHODIMP CColorSlidersCtrl::XKQColorSliders::SetModel(int model, BOOL normalised)
{
    return m_pThis->SetModel(model, normalised);
}
STDMETHODIMP CColorSlidersCtrl::XKQColorSliders::GetModel(int* model)
{
    // A null pointer is passed over and still reported as success.
    if (model)
        *model = m_pThis->Model();
    return S_OK;
}
STDMETHODIMP CColorSlidersCtrl::XKQColorSliders::GetColor(int model, double* a, double* b, double* c, double* d)
{
    return m_pThis->GetColor(model, a, b, c, d);
}
STDMETHODIMP CColorSlidersCtrl::XKQColorSliders::SetColor(int model, double a, double b, double c, double d)
{
    return m_pThis->SetColor(model, a, b, c, d);
}
STDMETHODIMP CColorSlidersCtrl::XKQColorSliders::GetColorref(COLORREF* colour)
{
    if (colour)
        *colour = m_pThis->GetColorref();
    return S_OK;
}
STDMETHODIMP CColorSlidersCtrl::XKQColorSliders::SetColorref(COLORREF colour)
{
    m_pThis->SetColorref(colour);
    return S_OK;
}

KQ_FORWARD_UNKNOWN(CColorSlidersCtrl, XKQColorSlidersEx)
STDMETHODIMP CColorSlidersCtrl::XKQColorSlidersEx::SetEditRange(int index, const VARIANT* minimum, const VARIANT* maximum)
{
    return m_pThis->SetEditRange(index, minimum, maximum);
}
STDMETHODIMP CColorSlidersCtrl::XKQColorSlidersEx::GetEditRange(int index, VARIANT* minimum, VARIANT* maximum)
{
    return m_pThis->GetEditRange(index, minimum, maximum);
}

void KQCtlRegisterColorSlidersClass()
{
    // The static makes repeated calls harmless: the class is registered on the first one only.
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CColorSlidersCtrl", []() -> CKqBase* { return new CColorSlidersCtrl; });
        return true;
    }();
    (void)registered;
}

// The colour editor.
#include "wickel/colour_editor.h"

#include "colour_util.h"

#include "wickel/colour_chip.h"
#include "wickel/colour_models.h"
#include "wickel/colour_wheel.h"
#include "wickel/control_base.h"
#include "wickel/edit.h"
#include "wickel/module.h"
#include "wickel/notify.h"

#include <corbel/color_display_mode.h>
#include <platform/variant.h>

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {

// Dialog units to pixels of the editor's font.
QRect Units(int x, int y, int w, int h)
{
    // Integer arithmetic drops the fraction of each number on its own: Units(7, 7, 206, 137) gives
    // x 10, y 11, width 309 and height 222.
    return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

// Build creates the buttons from left to right in this order and takes their tips from kTips by
// the same index, so the two arrays must stay in step. OnArea walks the list to keep a single
// button checked.
constexpr int kAreaButtons[] = {CClrEditorDlg::kAreaWheel, CClrEditorDlg::kAreaVectorscope, CClrEditorDlg::kAreaHue,
                                CClrEditorDlg::kAreaSaturation, CClrEditorDlg::kAreaValue,
                                CClrEditorDlg::kAreaPalette};

int WheelModeOf(int area)
{
    // The wheel area and unlisted ids fall to mode 0. OnArea returns before calling this for the
    // palette, which has no wheel mode.
    switch (area) {
    case CClrEditorDlg::kAreaVectorscope: return 4;
    case CClrEditorDlg::kAreaHue: return 1;
    case CClrEditorDlg::kAreaSaturation: return 2;
    case CClrEditorDlg::kAreaValue: return 3;
    default: return 0;
    }
}

LONG ModelWord(LONG word, LONG model)
{
    // The word is a by-value copy, so setting the model here leaves the caller's m_nDisplayMode as
    // it was. That lets one stored word serve both the RGB and the HSV fields.
    KQColorDisplayMode::SetMode(model, word);
    return word;
}

// Ends the editor's loop on a press outside it.
class COutsidePress final : public QObject {
public:
    COutsidePress(CClrEditorDlg* editor, QEventLoop* loop) : m_editor(editor), m_loop(loop) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        // The type tests must come first, because the cast to QMouseEvent is valid just for these
        // events. The QPointer turns null if the editor is destroyed while the filter is still
        // installed.
        if ((t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick ||
             t == QEvent::NonClientAreaMouseButtonPress) &&
            m_editor && m_editor->ClosesOnPress(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()))
            m_loop->quit(); // the press goes on to the window under the cursor
        return false;
    }

private:
    QPointer<CClrEditorDlg> m_editor;
    QEventLoop* m_loop;
};

} // namespace

CClrEditorDlg::CClrEditorDlg(QWidget* parent) : QDialog(parent, Qt::Dialog)
{
    setWindowTitle(QStringLiteral("Color Editor"));
    resize(Units(0, 0, 220, 279).size());
    setMouseTracking(true);
    // The handle has to exist before Build runs, since Item finds the children through it.
    m_hWindow = KQCtlWindowFromWidget(this);
    // The handler captures this, so it must not outlive the editor; the destructor takes it off
    // again. Child notifications arrive with the control id in wParam and the code in lParam.
    KQCtlSetWindowProc(m_hWindow, [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == KQCtlNotifyMessage()) {
            OnChildNotify(static_cast<int>(wParam), static_cast<UINT>(lParam));
            return 1;
        }
        if (message == KQCtlRefuseSubclassMessage() && lParam) {
            // The editor answers its children itself; it is not made a control window.
            *reinterpret_cast<LONG*>(lParam) = 1;
            return 0;
        }
        return message == 0x0400 ? 0x534B0000 : 0; // WM_USER answers the editor's mark
    });
    Build();
}

CClrEditorDlg::~CClrEditorDlg()
{
    // Takes away the handler that captured this, so no later message can call into a destroyed
    // editor.
    if (m_hWindow)
        KQCtlSetWindowProc(m_hWindow, nullptr);
}

HWND CClrEditorDlg::Item(int id) const
{
    return KQCtlGetDlgItem(m_hWindow, id);
}

void CClrEditorDlg::Build()
{
    // Setting the widget's geometry is followed by an explicit OnSize for windows backed by a
    // CKqBase. A window that could not be created has no widget and is skipped.
    auto place = [this](HWND window, QRect r) {
        if (QWidget* w = KQCtlWidgetFromWindow(window)) {
            w->setGeometry(r);
            if (CKqBase* control = CKqBase::FromHandle(window))
                control->OnSize(r.width(), r.height());
        }
    };
    // The wheel and the palette share one rectangle. The palette starts hidden, and OnArea later
    // swaps which of the two is shown.
    place(KQCtlCreateWindow(L"kqcolorwheel", L";slidervisible=1;modebuttonsvisibles=0", KQ_WS_CHILD, kWheel, this),
          Units(7, 7, 206, 137));
    const HWND palette = KQCtlCreateWindow(L"KqPaletteCtrl", L";slidervisible=1", KQ_WS_CHILD, kPalette, this);
    place(palette, Units(7, 7, 206, 137));
    if (QWidget* w = KQCtlWidgetFromWindow(palette))
        w->hide();
    const HWND chip = KQCtlCreateWindow(L"kqnewcolorchip", L";auto=0;type=1", KQ_WS_CHILD, kChip, this);
    place(chip, Units(7, 182, 57, 31));
    // Presses on the chip reach the editor (they start the eyedropper).
    if (QWidget* w = KQCtlWidgetFromWindow(chip))
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The fields are addressed as kRed + i, so the ids from kRed to kAlpha must be consecutive and
    // in channel order. The first three rows lie at 175, 191 and 207 units; alpha is set apart at
    // 231. The hue and cyan groups rely on consecutive ids in the same way.
    for (int i = 0; i < 4; ++i)
        place(KQCtlCreateWindow(L"kqneweditctrl", L"", KQ_WS_CHILD, kRed + i, this),
              Units(81, i < 3 ? 175 + 16 * i : 231, 28, 14));
    for (int i = 0; i < 3; ++i)
        place(KQCtlCreateWindow(L"kqneweditctrl", L"", KQ_WS_CHILD, kHue + i, this), Units(124, 175 + 16 * i, 28, 14));
    for (int i = 0; i < 4; ++i)
        place(KQCtlCreateWindow(L"kqneweditctrl", L"", KQ_WS_CHILD, kCyan + i, this), Units(176, 175 + 16 * i, 28, 14));

    auto button = [this](int id, const QString& text, QRect r) {
        auto* b = new QPushButton(text, this);
        b->setGeometry(r);
        // In a QDialog, Enter would otherwise press an auto-default button while the user is
        // typing in a field.
        b->setAutoDefault(false);
        KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(b), id);
        return b;
    };
    connect(button(1, QStringLiteral("OK"), Units(49, 256, 53, 16)), &QPushButton::clicked, this, [this] { OnOk(); });
    connect(button(2, QStringLiteral("Cancel"), Units(118, 256, 53, 16)), &QPushButton::clicked, this,
            [this] { OnCancel(); });
    static const wchar_t* const kTips[] = {L"Color Wheel", L"Vectorscope", L"Hue", L"Saturation", L"Value", L"Value"};
    for (int i = 0; i < 6; ++i) {
        QPushButton* b = button(kAreaButtons[i], QString(), Units(8 + 23 * i, 148, 20, 18));
        b->setCheckable(true);
        b->setToolTip(QString::fromWCharArray(kTips[i]));
        // The id is copied into a local so that the lambda holds its own value after the loop has
        // moved on.
        const int id = kAreaButtons[i];
        connect(b, &QPushButton::clicked, this, [this, id] { OnArea(id); });
    }
    QPushButton* dropper = button(kEyedropper, QString(), Units(193, 148, 20, 18));
    dropper->setCheckable(true);
    connect(dropper, &QPushButton::clicked, this, [this] { StartPicking(); });
    connect(button(kToReference, QString(), Units(23, 175, 26, 7)), &QPushButton::clicked, this,
            [this] { OnArrow(kToReference); });
    connect(button(kFromReference, QString(), Units(23, 213, 26, 7)), &QPushButton::clicked, this,
            [this] { OnArrow(kFromReference); });

    // RGB and HSV fields take the number format of their channel's display format.
    for (int i = 0; i < 7; ++i) {
        // Indexes 0 to 3 are the RGB channels and alpha, 4 to 6 the HSV channels. For example, i =
        // 5 addresses kHue + 1 and asks for the format of HSV channel 1.
        const int id = i < 4 ? kRed + i : kHue + i - 4;
        const LONG word = ModelWord(m_nDisplayMode, i < 4 ? KQColorDisplayMode::RGB : KQColorDisplayMode::HSV);
        const LONG format = KQColorDisplayMode::GetChannelFormat(i < 4 ? i : i - 4, word);
        if (auto* edit = static_cast<IKQEdit*>(KQCtlQueryControl(Item(id), IID_IKQEdit))) {
            edit->SetStyle(0, 0x5012E);
            edit->SetFormat(3, KQColorDisplayMode::IsFormatInteger(format) ? 0 : 1);
        }
    }
    // The CMYK fields take no format from the display mode; RefreshFields writes them as whole
    // percentages.
    for (int id = kCyan; id <= kBlack; ++id)
        if (auto* edit = static_cast<IKQEdit*>(KQCtlQueryControl(Item(id), IID_IKQEdit)))
            edit->SetFormat(3, 0);
    m_bBuilt = true;
    // Runs last because it looks up the area buttons, the wheel and the palette created above.
    OnArea(kAreaWheel);
}

BOOL CClrEditorDlg::SetColor(const qbILColor& colour, BOOL reference)
{
    // A reference colour is stored in m_reference and the chip's second colour, any other in
    // m_current. The wheel and the number fields are not touched here, so callers that need them
    // updated do it themselves, often through RefreshAll or RefreshFields.
    auto* chip = static_cast<IKQColorChipControl*>(KQCtlQueryControl(Item(kChip), IID_IKQColorChipControl));
    if (reference) {
        m_reference = colour;
        if (chip)
            chip->SetSecondColor(colour.GetRed(), colour.GetGreen(), colour.GetBlue(), colour.GetAlpha());
    } else {
        m_current = colour;
    }
    if (chip)
        chip->SetColor(colour.GetRed(), colour.GetGreen(), colour.GetBlue(), colour.GetAlpha());
    if (auto* palette = static_cast<IKQControl*>(KQCtlQueryControl(Item(kPalette), IID_IKQControl))) {
        VARIANT v;
        VariantInit(&v);
        // The palette takes its value as a long holding a COLORREF, so alpha does not reach it. A
        // VT_I4 variant owns no memory and needs no clearing.
        v.vt = VT_I4;
        v.lVal = static_cast<LONG>(ColorToColorref(colour));
        palette->SetValue(&v);
    }
    return TRUE;
}

BOOL CClrEditorDlg::GetColor(qbILColor* colour) const
{
    // A null pointer is refused with FALSE; otherwise the caller gets a copy of the current
    // colour.
    if (!colour)
        return FALSE;
    *colour = m_current;
    return TRUE;
}

double CClrEditorDlg::FieldValue(int id) const
{
    VARIANT v;
    VariantInit(&v);
    // Presetting a zero double makes a missing field read as 0.
    v.vt = VT_R8;
    v.dblVal = 0;
    if (auto* edit = static_cast<IKQEdit*>(KQCtlQueryControl(Item(id), IID_IKQEdit)))
        edit->GetValue(&v);
    VARIANT out;
    VariantInit(&out);
    // The conversion result is used just when it succeeded and is finite, so text that is no
    // number, infinity and NaN all read as 0.
    const bool number = VariantChangeType(&out, &v, 0, VT_R8) == S_OK && std::isfinite(out.dblVal);
    const double value = number ? out.dblVal : 0.0;
    // GetValue may have left something in v that owns memory, such as a string. The converted
    // double owns nothing.
    VariantClear(&v);
    return value;
}

void CClrEditorDlg::SetField(int id, double value)
{
    if (auto* edit = static_cast<IKQEdit*>(KQCtlQueryControl(Item(id), IID_IKQEdit))) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = value;
        edit->SetValue(&v);
    }
}

void CClrEditorDlg::RefreshAll()
{
    // The wheel is set directly because SetColor does not reach it. SetColor then updates the chip
    // and the palette, and -1 matches no field group, so all three are rewritten.
    if (auto* wheel = static_cast<IKQColorWheelControl*>(KQCtlQueryControl(Item(kWheel), IID_IKQColorWheelControl)))
        wheel->SetColor(ColorToColorref(m_current));
    SetColor(m_current, FALSE);
    RefreshFields(-1);
}

void CClrEditorDlg::RefreshFields(int except)
{
    // The argument names the group to leave alone: 0 for RGB and alpha, 1 for HSV, 2 for CMYK.
    // ApplyGroup passes the group being edited, so that the user's own input is not overwritten by
    // a reformatted value; after an HSV edit, for instance, RGB and CMYK are rewritten.
    if (except != 0) {
        const LONG word = ModelWord(m_nDisplayMode, KQColorDisplayMode::RGB);
        for (int c = 0; c < 4; ++c)
            SetField(kRed + c, KQColorDisplayMode::GetChannelValue(m_current, c, word));
    }
    if (except != 1) {
        const LONG word = ModelWord(m_nDisplayMode, KQColorDisplayMode::HSV);
        for (int c = 0; c < 3; ++c)
            SetField(kHue + c, KQColorDisplayMode::GetChannelValue(m_current, c, word));
    }
    if (except != 2) {
        double cmyk[4] = {0, 0, 0, 0};
        ColorToCmyk(m_current, &cmyk[0], &cmyk[1], &cmyk[2], &cmyk[3]);
        // ColorToCmyk gives fractions from 0 to 1, shown here as whole percentages: 0.256 becomes
        // 26.
        for (int c = 0; c < 4; ++c)
            SetField(kCyan + c, std::round(cmyk[c] * 100.0));
    }
}

void CClrEditorDlg::ApplyGroup(int group)
{
    const LONG rgb = ModelWord(m_nDisplayMode, KQColorDisplayMode::RGB);
    const LONG hsv = ModelWord(m_nDisplayMode, KQColorDisplayMode::HSV);
    auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
    // Alpha is read whichever group changed, because HSV and CMYK have no alpha field of their
    // own.
    const double alphaField = FieldValue(kAlpha);
    // Works on a copy, so m_current changes in one step when SetColor is called at the end.
    qbILColor colour = m_current;
    auto* wheel = static_cast<IKQColorWheelControl*>(KQCtlQueryControl(Item(kWheel), IID_IKQColorWheelControl));
    if (group == 0) {
        // RGB values go to SetChannelValue in display units together with the display word, so
        // they are not scaled or clamped here as the other groups are.
        for (int c = 0; c < 3; ++c)
            KQColorDisplayMode::SetChannelValue(FieldValue(kRed + c), colour, c, rgb);
        KQColorDisplayMode::SetChannelValue(alphaField, colour, 3, rgb);
        if (wheel)
            wheel->SetColor(ColorToColorref(colour));
    } else {
        // Read as numbers with their decimals and kept within 0..1.
        const double alpha =
            unit(KQColorDisplayMode::ConvertFromFormat(alphaField, KQColorDisplayMode::GetChannelFormat(3, rgb)));
        if (group == 1) {
            double h = 0, s = 0, v = 0;
            double* out[3] = {&h, &s, &v};
            for (int c = 0; c < 3; ++c)
                *out[c] = unit(KQColorDisplayMode::ConvertFromFormat(FieldValue(kHue + c),
                                                                       KQColorDisplayMode::GetChannelFormat(c, hsv)));
            // The wheel gets the HSV numbers themselves. Passed as a COLORREF, a grey or black
            // would lose the hue that was typed, since equal channels carry none.
            if (wheel) {
                const float hsvf[3] = {static_cast<float>(h), static_cast<float>(s), static_cast<float>(v)};
                wheel->SetHSVFloat(hsvf);
            }
            colour.SetColorAsHSVA(&h, &s, &v, &alpha);
        } else {
            double cmyk[4];
            // The fields hold percentages: 50 becomes 0.5, and 150 is held at 1.
            for (int c = 0; c < 4; ++c)
                cmyk[c] = unit(FieldValue(kCyan + c) / 100.0);
            CmykToColor(colour, &cmyk[0], &cmyk[1], &cmyk[2], &cmyk[3]);
            // Must follow CmykToColor, which writes alpha as 0.
            colour.SetAlpha(alpha);
            if (wheel)
                wheel->SetColor(ColorToColorref(colour));
        }
    }
    SetColor(colour, FALSE);
    RefreshFields(group);
}

void CClrEditorDlg::OnChildNotify(int id, UINT code)
{
    if (code == KQCTLN_BEGINSCRUB) {
        // While a scrub lasts, changes still update the editor but do not raise m_bChanged. The
        // end of the scrub raises it, so Push sends the final colour and not the steps between.
        m_bScrubbing = TRUE;
        return;
    }
    if (code == KQCTLN_ENDSCRUB) {
        m_bScrubbing = FALSE;
        m_bChanged = TRUE;
        return;
    }
    if (code != KQCTLN_CHANGED)
        return;
    auto* wheel = static_cast<IKQColorWheelControl*>(KQCtlQueryControl(Item(kWheel), IID_IKQColorWheelControl));
    if (id == kWheel && wheel) {
        COLORREF c = 0;
        wheel->GetColor(&c);
        qbILColor colour;
        // A COLORREF has no alpha, so the current alpha is carried over.
        SetColor(ColorrefToColor(colour, c, m_current.GetAlpha()), FALSE);
        RefreshFields(-1);
    } else if (id == kChip) {
        double r = 0, g = 0, b = 0, a = 0;
        if (auto* chip = static_cast<IKQColorChipControl*>(KQCtlQueryControl(Item(kChip), IID_IKQColorChipControl)))
            chip->GetColor(&r, &g, &b, &a);
        SetColor(qbILColor(r, g, b, a), FALSE);
        // Comes after SetColor because it reads the new m_current.
        if (wheel)
            wheel->SetColor(ColorToColorref(m_current));
        RefreshFields(-1);
    } else if (id == kPalette) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        // Without a palette control the value stays 0, which is black.
        v.lVal = 0;
        if (auto* palette = static_cast<IKQControl*>(KQCtlQueryControl(Item(kPalette), IID_IKQControl)))
            palette->GetValue(&v);
        const auto c = static_cast<COLORREF>(v.lVal);
        if (wheel)
            wheel->SetColor(c);
        qbILColor colour;
        SetColor(ColorrefToColor(colour, c, m_current.GetAlpha()), FALSE);
        // SetColor and the wheel call above leave the number fields as they were, so all groups
        // are rewritten here.
        RefreshFields(-1);
    } else if (id >= kRed && id <= kAlpha) {
        ApplyGroup(0);
    } else if (id >= kHue && id < kCyan) {
        ApplyGroup(1);
    } else if (id >= kCyan && id <= kBlack) {
        ApplyGroup(2);
    } else {
        // Ids outside these ranges, such as the buttons, leave before m_bChanged can be raised.
        return;
    }
    if (!m_bScrubbing)
        m_bChanged = TRUE;
}

void CClrEditorDlg::OnArea(int id)
{
    // Sets the state of all the area buttons and not just the clicked one. A click on a checkable
    // button toggles it, so clicking the active area again would otherwise leave nothing checked.
    for (int area : kAreaButtons)
        if (auto* b = qobject_cast<QPushButton*>(KQCtlWidgetFromWindow(Item(area))))
            b->setChecked(area == id);
    QWidget* wheel = KQCtlWidgetFromWindow(Item(kWheel));
    QWidget* palette = KQCtlWidgetFromWindow(Item(kPalette));
    if (id == kAreaPalette) {
        // The wheel keeps its last mode while hidden; it gets a new one when another area is
        // chosen.
        if (wheel)
            wheel->hide();
        if (palette)
            palette->show();
        return;
    }
    if (palette)
        palette->hide();
    if (wheel)
        wheel->show();
    if (auto* face = static_cast<IKQColorWheelControl*>(KQCtlQueryControl(Item(kWheel), IID_IKQColorWheelControl)))
        face->SetMode(WheelModeOf(id));
}

void CClrEditorDlg::OnArrow(int id)
{
    if (id == kToReference) {
        SetColor(m_current, TRUE);
        return;
    }
    double r = 0, g = 0, b = 0, a = 0;
    auto* chip = static_cast<IKQColorChipControl*>(KQCtlQueryControl(Item(kChip), IID_IKQColorChipControl));
    if (!chip)
        return;
    // The way back reads the colour from the chip's second colour. RefreshAll is then needed for
    // the wheel and the fields, which SetColor leaves alone.
    chip->GetSecondColor(&r, &g, &b, &a);
    SetColor(qbILColor(r, g, b, a), FALSE);
    RefreshAll();
}

void CClrEditorDlg::StartPicking()
{
    m_bCapturing = TRUE;
    m_bPicking = TRUE;
    // With the mouse grabbed, moves and the release reach the editor even when the cursor is over
    // another window.
    grabMouse(Qt::CrossCursor);
    if (auto* b = qobject_cast<QPushButton*>(KQCtlWidgetFromWindow(Item(kEyedropper))))
        b->setChecked(true);
}

void CClrEditorDlg::EndPicking()
{
    m_bPicking = FALSE;
    // Runs on the normal end of picking and also from Track, when the loop finishes while picking
    // is still on. m_bCapturing ensures that releaseMouse matches an earlier grab.
    if (auto* b = qobject_cast<QPushButton*>(KQCtlWidgetFromWindow(Item(kEyedropper))))
        b->setChecked(false);
    if (m_bCapturing) {
        m_bCapturing = FALSE;
        releaseMouse();
    }
}

void CClrEditorDlg::PickAt(QPoint global)
{
    float r = 0, g = 0, b = 0, a = 1;
    if (FAILED(KQCtlPickColour(POINT{global.x(), global.y()}, r, g, b, a)))
        return; // nothing could be read there: the colour stays
    SetColor(qbILColor(r, g, b, a), FALSE);
    // The wheel is not updated during the move; RefreshAll does that when the button is released.
    RefreshFields(-1);
}

void CClrEditorDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (m_bPicking)
        PickAt(event->globalPosition().toPoint());
    QDialog::mouseMoveEvent(event);
}

void CClrEditorDlg::mouseReleaseEvent(QMouseEvent* event)
{
    // Picking starts on a release, either of the eyedropper button or over the chip, so it is the
    // release of the next click that lands here. The colour is read once more at the final
    // position before the grab ends.
    if (m_bPicking && event->button() == Qt::LeftButton && m_bCapturing) {
        PickAt(event->globalPosition().toPoint());
        RefreshAll();
        m_bChanged = TRUE;
        EndPicking();
        return;
    }
    // The right button ends picking without another read at the cursor.
    if (m_bPicking && event->button() == Qt::RightButton) {
        RefreshAll();
        EndPicking();
        return;
    }
    if (!m_bPicking && event->button() == Qt::LeftButton) {
        // The chip is transparent to the mouse, so a release over it arrives here. Its geometry is
        // in the editor's coordinates, as is the event's position.
        QWidget* chip = KQCtlWidgetFromWindow(Item(kChip));
        if (chip && chip->geometry().contains(event->position().toPoint())) {
            StartPicking();
            return;
        }
    }
    QDialog::mouseReleaseEvent(event);
}

void CClrEditorDlg::timerEvent(QTimerEvent* event)
{
    // However many changes came since the last tick, at most one colour is sent, because Push
    // works from a single flag.
    Push();
    QDialog::timerEvent(event);
}

void CClrEditorDlg::NotifyTarget(UINT code)
{
    KQColourNotifyTarget(m_hTarget, code);
}

void CClrEditorDlg::Push()
{
    // Without a target the flag stays raised, so the colour is still pending if a target is set
    // later.
    if (!m_bChanged || !m_hTarget)
        return;
    KQColourPushToChip(m_hTarget, m_current);
    m_bChanged = FALSE;
}

void CClrEditorDlg::OnOk()
{
    m_nResult = 1;
    // Raising the flag makes Push send the colour even if nothing changed since the last push.
    // Hiding afterwards ends the loop in Track.
    m_bChanged = TRUE;
    Push();
    hide();
}

void CClrEditorDlg::OnCancel()
{
    // The result must be set before hide, which makes Track's loop quit and return it.
    m_nResult = 2;
    hide();
}

bool CClrEditorDlg::ClosesOnPress(QPoint global) const
{
    // A press elsewhere must not close the editor while the eyedropper is in use, since picking
    // means clicking on other windows. The frame geometry counts the title bar and borders as
    // inside.
    return !m_bScrubbing && !m_bPicking && isVisible() && !frameGeometry().contains(global);
}

int CClrEditorDlg::Track()
{
    if (!parentWidget())
        return -1;
    // Set in advance, so an editor closed by an outside press returns the same result as Cancel.
    m_nResult = 2;
    RefreshAll();
    // Past the parent check, this is matched by the KQCTLN_ENDSCRUB below on every path.
    NotifyTarget(KQCTLN_BEGINSCRUB);
    show();
    if (isVisible()) {
        QEventLoop loop;
        // The filter is installed on the application so that it sees presses meant for any of its
        // windows. Both filters live on the stack and hold a pointer to the loop, so they are
        // removed before this block ends.
        COutsidePress outside(this, &loop);
        qApp->installEventFilter(&outside);
        // Hiding (OK, Cancel) ends the loop as well.
        struct HideWatch final : QObject {
            QEventLoop* loop;
            explicit HideWatch(QEventLoop* l) : loop(l) {}
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Hide)
                    loop->quit();
                return false;
            }
        } hideWatch(&loop);
        installEventFilter(&hideWatch);
        loop.exec();
        removeEventFilter(&hideWatch);
        qApp->removeEventFilter(&outside);
    }
    // Hiding can end the loop in the middle of picking, and the mouse grab must not outlast the
    // editor's run.
    if (m_bPicking)
        EndPicking();
    // An outside press quits the loop without hiding the editor, so it is hidden here.
    hide();
    NotifyTarget(KQCTLN_ENDSCRUB);
    return m_nResult;
}

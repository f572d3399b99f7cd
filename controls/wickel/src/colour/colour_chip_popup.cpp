// The compact colour picker of the colour chip.
#include "wickel/colour_chip_popup.h"

#include "colour_util.h"

#include "wickel/colour_chip.h"
#include "wickel/colour_editor.h"
#include "wickel/colour_popup.h"
#include "wickel/colour_wheel.h"
#include "wickel/control_base.h"
#include "wickel/edit.h"
#include "wickel/module.h"
#include "wickel/notify.h"

#include <corbel/color_display_mode.h>
#include <corbel/cpm_helper.h>
#include <platform/variant.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace {

QRect PopupUnits(int x, int y, int w, int h)
{
    return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

int& AreaMode()
{
    static int mode = 3;
    return mode;
}

// The colour display mode's ambient setting.
CString DisplayModeName()
{
    wchar_t name[128] = {};
    KQColorDisplayMode::GetColorSpacePropertyName(name, 128);
    return CString(name);
}

// Ends the popup's loop on a press outside it.
class CPopupOutsidePress final : public QObject {
public:
    CPopupOutsidePress(CKQColorPopup* popup, QEventLoop* loop) : m_popup(popup), m_loop(loop) {}
    bool eventFilter(QObject* object, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (t == QEvent::Hide && object == m_popup.data()) {
            m_loop->quit();
        } else if (m_popup && m_popup->IsClickMessage(event) &&
                   m_popup->ClosesOnPress(static_cast<QMouseEvent*>(event)->globalPosition().toPoint())) {
            m_popup->hide(); // ends the dialog as OK does, without pushing
        }
        return false;
    }

private:
    QPointer<CKQColorPopup> m_popup;
    QEventLoop* m_loop;
};

} // namespace

int CKQColorPopup::SharedAreaMode()
{
    return AreaMode();
}

CKQColorPopup::CKQColorPopup(QWidget* chip) : QDialog(chip, Qt::Tool | Qt::FramelessWindowHint)
{
    resize(PopupUnits(0, 0, 130, 163).size());
    setMouseTracking(true);
    m_hTarget = chip ? KQCtlWindowFromWidget(chip) : nullptr;
    m_hWindow = KQCtlWindowFromWidget(this);
    KQCtlSetWindowProc(m_hWindow, [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == KQCtlNotifyMessage()) {
            OnChildNotify(static_cast<int>(wParam), static_cast<UINT>(lParam));
            return 1;
        }
        if (message == KQCtlRefuseSubclassMessage() && lParam) {
            *reinterpret_cast<LONG*>(lParam) = 1; // the popup answers its children itself
            return 0;
        }
        if (message == KQ_CPN_SELENDOK) {
            OnPaletteChosen(static_cast<COLORREF>(wParam));
            return 1;
        }
        if (message == KQ_CPN_SELENDCANCEL) {
            OnPaletteCancelled();
            return 1;
        }
        return 0;
    });
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(kPushMilliseconds);
    QObject::connect(m_timer.get(), &QTimer::timeout, this, [this] { Push(); });
    Build();
}

CKQColorPopup::~CKQColorPopup()
{
    EndScrub();
    if (m_hWindow)
        KQCtlSetWindowProc(m_hWindow, nullptr);
}

HWND CKQColorPopup::Item(int id) const
{
    return KQCtlGetDlgItem(m_hWindow, id);
}

void CKQColorPopup::Build()
{
    auto place = [](HWND window, QRect r) {
        if (QWidget* w = KQCtlWidgetFromWindow(window)) {
            w->setGeometry(r);
            if (CKqBase* control = CKqBase::FromHandle(window))
                control->OnSize(r.width(), r.height());
        }
    };
    place(KQCtlCreateWindow(L"kqcolorwheel", L";slidervisible=1;type=3;", KQ_WS_CHILD, kWheel, this),
          PopupUnits(6, 3, 117, 90));
    const HWND chip = KQCtlCreateWindow(L"kqnewcolorchip", L";auto=0;type=1", KQ_WS_CHILD, kChip, this);
    place(chip, PopupUnits(6, 96, 52, 24));
    // Presses on the chip reach the popup (they start the eyedropper).
    if (QWidget* w = KQCtlWidgetFromWindow(chip))
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (int i = 0; i < 4; ++i) {
        place(KQCtlCreateWindow(L"kqneweditctrl", L"", KQ_WS_CHILD, kField0 + i, this),
              PopupUnits(2 + 32 * i, 130, 29, 13));
        m_labels[i] = new QLabel(this);
        m_labels[i]->setGeometry(PopupUnits(4 + 31 * i + (i ? 1 : 0), 122, 8, 8));
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(9);
        m_labels[i]->setFont(font);
        KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(m_labels[i]), kLabel0 + i);
    }
    auto button = [this](int id, const QString& text, QRect r) {
        auto* b = new QPushButton(text, this);
        b->setGeometry(r);
        b->setAutoDefault(false);
        KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(b), id);
        return b;
    };
    QPushButton* close = button(kClose, QStringLiteral("Close"), PopupUnits(82, 148, 33, 13));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(button(kEdit, QStringLiteral("Edit"), PopupUnits(48, 148, 33, 13)), &QPushButton::clicked, this,
            [this] { OnEdit(); });
    QPushButton* pick = button(kPick, QStringLiteral("Pick"), PopupUnits(14, 148, 33, 13));
    pick->setCheckable(true);
    connect(pick, &QPushButton::clicked, this, [this] { StartPicking(); });
    connect(button(kMenu, QStringLiteral(">"), PopupUnits(109, 96, 14, 12)), &QPushButton::clicked, this,
            [this] { ShowMenu(); });
    connect(button(kPalette, QStringLiteral("Pal"), PopupUnits(61, 108, 14, 12)), &QPushButton::clicked, this,
            [this] { ShowPalette(); });
}

void CKQColorPopup::Open()
{
    if (QWidget* chip = parentWidget()) {
        const QRect r(chip->mapToGlobal(QPoint(0, 0)), chip->size());
        int left = r.left();
        int top = r.bottom() + 1 - 4;
        const QScreen* screen = chip->screen();
        const QRect area = screen ? screen->geometry() : QRect(0, 0, 1 << 20, 1 << 20);
        if (area.bottom() + 1 < top + height())
            top = r.top() - height();
        if (r.right() + 1 + width() > area.right() + 1)
            left = r.left() - width();
        move(left, top);
    }
    if (auto* face = static_cast<IKQColorChipControl*>(KQCtlQueryControl(Item(kChip), IID_IKQColorChipControl)))
        face->SetSecondColor(m_colour.GetRed(), m_colour.GetGreen(), m_colour.GetBlue(), m_colour.GetAlpha());
    long mode = 0;
    if (CKQCPMHelper().GetAmbientValue(DisplayModeName().c_str(), mode) == S_OK)
        m_nDisplayMode = static_cast<LONG>(mode);
    ApplyDisplayMode();
    m_timer->start();
    if (m_hTarget) {
        NotifyTarget(KQCTLN_BEGINSCRUB);
        m_bScrubOpen = TRUE;
    }
    show();
}

void CKQColorPopup::Run()
{
    if (!isVisible())
        return;
    QEventLoop loop;
    CPopupOutsidePress outside(this, &loop);
    qApp->installEventFilter(&outside);
    loop.exec();
    qApp->removeEventFilter(&outside);
    if (m_bPicking)
        EndPicking();
    EndScrub();
}

bool CKQColorPopup::IsClickMessage(const QEvent* event) const
{
    const QEvent::Type t = event ? event->type() : QEvent::None;
    return (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick ||
            t == QEvent::NonClientAreaMouseButtonPress) &&
           !m_bScrubbing && !m_bHoldOpen;
}

bool CKQColorPopup::ClosesOnPress(QPoint global) const
{
    return isVisible() && !m_bScrubbing && !m_bHoldOpen && !frameGeometry().contains(global);
}

void CKQColorPopup::EndScrub()
{
    if (!m_bScrubOpen)
        return;
    m_timer->stop();
    NotifyTarget(KQCTLN_ENDSCRUB);
    m_bScrubOpen = FALSE;
}

void CKQColorPopup::NotifyTarget(UINT code)
{
    KQColourNotifyTarget(m_hTarget, code);
}

void CKQColorPopup::Push()
{
    if (!m_bChanged || !m_hTarget)
        return;
    KQColourPushToChip(m_hTarget, m_colour);
    m_bChanged = FALSE;
}

QString CKQColorPopup::Label(int channel) const
{
    return channel >= 0 && channel < 4 && m_labels[channel] ? m_labels[channel]->text() : QString();
}

void CKQColorPopup::ApplyDisplayMode()
{
    if (auto* wheel = static_cast<IKQColorWheelControl*>(KQCtlQueryControl(Item(kWheel), IID_IKQColorWheelControl)))
        wheel->SetMode(AreaMode());
    for (int c = 0; c < 4; ++c)
        if (auto* edit = static_cast<IKQEdit*>(KQCtlQueryControl(Item(kField0 + c), IID_IKQEdit))) {
            edit->SetStyle(0, 0x5012E);
            const LONG format = KQColorDisplayMode::GetChannelFormat(c, m_nDisplayMode);
            edit->SetFormat(5, KQColorDisplayMode::IsFormatInteger(format) ? 0 : 5);
        }
    static const wchar_t kLetters[] = L"RGBAHSVAHSLAYCCAYCCA";
    const LONG model = std::clamp<LONG>(KQColorDisplayMode::GetMode(m_nDisplayMode), 0, 4);
    for (int c = 0; c < 4; ++c)
        if (m_labels[c])
            m_labels[c]->setText(QString(QChar(kLetters[model * 4 + c])));
    CKQCPMHelper().SetValue(DisplayModeName().c_str(), static_cast<long>(m_nDisplayMode));
    Refresh(-1);
}

void CKQColorPopup::Refresh(int source)
{
    if (source != kWheel)
        if (auto* wheel =
                static_cast<IKQColorWheelControl*>(KQCtlQueryControl(Item(kWheel), IID_IKQColorWheelControl))) {
            double hsv[4] = {0, 0, 0, 0};
            m_colour.GetColorAsHSVA(&hsv[0], &hsv[1], &hsv[2], &hsv[3]);
            wheel->SetHSV(hsv);
        }
    if (source != kChip)
        if (auto* chip = static_cast<IKQColorChipControl*>(KQCtlQueryControl(Item(kChip), IID_IKQColorChipControl)))
            chip->SetColor(m_colour.GetRed(), m_colour.GetGreen(), m_colour.GetBlue(), m_colour.GetAlpha());
    for (int c = 0; c < 4; ++c) {
        if (kField0 + c == source)
            continue;
        if (auto* edit = static_cast<IKQEdit*>(KQCtlQueryControl(Item(kField0 + c), IID_IKQEdit))) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_R8;
            v.dblVal = KQColorDisplayMode::GetChannelValue(m_colour, c, m_nDisplayMode);
            edit->SetValue(&v);
        }
    }
}

void CKQColorPopup::OnChildNotify(int id, UINT code)
{
    if (code == KQCTLN_BEGINSCRUB) {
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
    if (id == kWheel) {
        if (auto* wheel =
                static_cast<IKQColorWheelControl*>(KQCtlQueryControl(Item(kWheel), IID_IKQColorWheelControl))) {
            double hsv[3] = {0, 0, 0};
            wheel->GetHSV(hsv);
            const double alpha = m_colour.GetAlpha();
            m_colour.SetColorAsHSVA(&hsv[0], &hsv[1], &hsv[2], &alpha);
        }
    } else if (id >= kField0 && id < kField0 + 4) {
        if (auto* edit = static_cast<IKQEdit*>(KQCtlQueryControl(Item(id), IID_IKQEdit))) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_R8;
            edit->GetValue(&v);
            VARIANT number;
            VariantInit(&number);
            if (VariantChangeType(&number, &v, 0, VT_R8) == S_OK && std::isfinite(number.dblVal))
                KQColorDisplayMode::SetChannelValue(number.dblVal, m_colour, id - kField0, m_nDisplayMode);
            VariantClear(&v);
        }
    } else if (id == kChip) {
        double r = 0, g = 0, b = 0, a = 0;
        if (auto* chip = static_cast<IKQColorChipControl*>(KQCtlQueryControl(Item(kChip), IID_IKQColorChipControl)))
            chip->GetColor(&r, &g, &b, &a);
        m_colour.SetRGBA(r, g, b, a);
    } else {
        return;
    }
    Refresh(id);
    m_bChanged = TRUE;
}

void CKQColorPopup::RunMenuCommand(UINT command)
{
    switch (command) {
    case kCmdWheel: AreaMode() = 0; break;
    case kCmdScope: AreaMode() = 4; break;
    case kCmdHue: AreaMode() = 1; break;
    case kCmdSaturation: AreaMode() = 2; break;
    case kCmdValue: AreaMode() = 3; break;
    default: KQColorDisplayMode::SetDisplayMode(m_nDisplayMode, command, kModeCommandBase); break;
    }
    ApplyDisplayMode();
}

void CKQColorPopup::ShowMenu()
{
    QMenu menu(this);
    auto area = [&menu](const QString& text, UINT command, int mode) {
        QAction* action = menu.addAction(text);
        action->setData(command);
        action->setCheckable(true);
        action->setChecked(AreaMode() == mode);
    };
    menu.addSection(QStringLiteral("Color Area"));
    area(QStringLiteral("Color &Wheel"), kCmdWheel, 0);
    area(QStringLiteral("Ve&ctorscope"), kCmdScope, 4);
    area(QStringLiteral("HSV &Hue"), kCmdHue, 1);
    area(QStringLiteral("HSV &Saturation"), kCmdSaturation, 2);
    area(QStringLiteral("HSV &Value"), kCmdValue, 3);
    menu.addSection(QStringLiteral("Numeric Entry"));
    if (!KQColorDisplayMode::BuildMenu(&menu, L"Display Modes", kModeCommandBase))
        return;
    if (QMenu* modes = menu.actions().last()->menu())
        KQColorDisplayMode::CheckCurrentState(m_nDisplayMode, modes, kModeCommandBase);
    m_bHoldOpen = TRUE;
    QWidget* button = KQCtlWidgetFromWindow(Item(kMenu));
    QAction* chosen = menu.exec(button ? button->mapToGlobal(button->rect().topRight()) : QCursor::pos());
    m_bHoldOpen = FALSE;
    activateWindow();
    if (chosen)
        RunMenuCommand(chosen->data().toUInt());
}

void CKQColorPopup::ShowPalette()
{
    m_bHoldOpen = TRUE;
    QWidget* button = KQCtlWidgetFromWindow(Item(kPalette));
    const QPoint at = button ? button->mapToGlobal(button->rect().bottomLeft()) : QCursor::pos();
    new CColourPopup(at.x(), at.y(), 0x010101, m_hWindow, nullptr, nullptr); // deletes itself when it closes
}

void CKQColorPopup::OnPaletteChosen(COLORREF colour)
{
    m_colour.SetRGBA(GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0, 1.0);
    Refresh(-1);
    m_bHoldOpen = FALSE;
    activateWindow();
    OnOk();
}

void CKQColorPopup::OnPaletteCancelled()
{
    m_bHoldOpen = FALSE;
    activateWindow();
}

void CKQColorPopup::OnEdit()
{
    CClrEditorDlg editor(this);
    double r = 0, g = 0, b = 0, a = 1;
    if (auto* chip = static_cast<IKQColorChipControl*>(KQCtlQueryControl(Item(kChip), IID_IKQColorChipControl)))
        chip->GetSecondColor(&r, &g, &b, &a);
    editor.SetColor(qbILColor(r, g, b, a), TRUE);
    editor.SetColor(m_colour, FALSE);
    m_bHoldOpen = TRUE;
    if (editor.Track() == 1) {
        editor.GetColor(&m_colour);
        Refresh(-1);
    }
    activateWindow();
    m_bHoldOpen = FALSE;
    m_bChanged = TRUE;
    Push();
    // The popup closes after the editor in every case.
    QTimer::singleShot(0, this, [this] { OnOk(); });
}

void CKQColorPopup::OnOk()
{
    m_bChanged = TRUE;
    Push();
    hide();
}

void CKQColorPopup::StartPicking()
{
    m_bCapturing = TRUE;
    m_bPicking = TRUE;
    m_bHoldOpen = TRUE;
    m_beforePick = m_colour;
    grabMouse(Qt::CrossCursor);
    if (auto* b = qobject_cast<QPushButton*>(KQCtlWidgetFromWindow(Item(kPick))))
        b->setChecked(true);
}

void CKQColorPopup::EndPicking()
{
    m_bPicking = FALSE;
    m_bHoldOpen = FALSE;
    if (auto* b = qobject_cast<QPushButton*>(KQCtlWidgetFromWindow(Item(kPick))))
        b->setChecked(false);
    if (m_bCapturing) {
        m_bCapturing = FALSE;
        releaseMouse();
    }
}

void CKQColorPopup::mouseMoveEvent(QMouseEvent* event)
{
    if (m_bPicking) {
        const QPoint g = event->globalPosition().toPoint();
        float r = 0, gr = 0, b = 0, a = 1;
        if (SUCCEEDED(KQCtlPickColour(POINT{g.x(), g.y()}, r, gr, b, a))) {
            m_colour.SetRGBA(r, gr, b, a);
            Refresh(kWheel);
        }
    }
    QDialog::mouseMoveEvent(event);
}

void CKQColorPopup::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_bPicking && event->button() == Qt::LeftButton) {
        const QPoint g = event->globalPosition().toPoint();
        float r = 0, gr = 0, b = 0, a = 1;
        if (SUCCEEDED(KQCtlPickColour(POINT{g.x(), g.y()}, r, gr, b, a)))
            m_colour.SetRGBA(r, gr, b, a);
        EndPicking();
        Refresh(-1);
        m_bChanged = TRUE;
        return;
    }
    if (m_bPicking && event->button() == Qt::RightButton) {
        EndPicking();
        m_colour = m_beforePick;
        Refresh(-1);
        return;
    }
    if (!m_bPicking && event->button() == Qt::LeftButton) {
        QWidget* chip = KQCtlWidgetFromWindow(Item(kChip));
        if (chip && chip->geometry().contains(event->position().toPoint())) {
            StartPicking();
            return;
        }
    }
    QDialog::mouseReleaseEvent(event);
}

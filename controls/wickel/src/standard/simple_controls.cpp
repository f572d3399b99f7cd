// The progress bar, slider, static text and size grip.
#include "wickel/simple_controls.h"

#include "wickel/module.h"

#include <platform/gdi_text.h>
#include <platform/variant.h>

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSizeGrip>
#include <QSlider>

#include <algorithm>
#include <cstdio>

namespace {

constexpr DWORD kSimpleBorder = 0x00800000;

QColor SimpleColour(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

int& LiveBars()
{
    static int live = 0;
    return live;
}

VARIANT ShortVariant(SHORT value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return v;
}

} // namespace

// The progress bar -----------------------------------------------------------------

int KQCtlLiveProgressBars()
{
    return LiveBars();
}

CKqProgressBar::CKqProgressBar()
{
    SetValueType(VT_I2);
    ++LiveBars();
}

CKqProgressBar::~CKqProgressBar()
{
    --LiveBars();
}

QWidget* CKqProgressBar::CreateWidget(QWidget* parent)
{
    return new QProgressBar(parent);
}

int CKqProgressBar::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    KQCtlSetWindowStyle(GetCtlWindow(), KQCtlGetWindowStyle(GetCtlWindow()) & ~kSimpleBorder);
    return 0;
}

BOOL CKqProgressBar::SetProgressRange(int minimum, int maximum)
{
    if (maximum < minimum || (minimum == m_nMin && maximum == m_nMax))
        return FALSE;
    m_nMin = minimum;
    m_nMax = maximum;
    m_nPos = std::clamp(m_nPos, m_nMin, m_nMax);
    Draw(FALSE);
    return TRUE;
}

BOOL CKqProgressBar::SetPos(int position)
{
    position = std::max(std::min(position, m_nMax), m_nMin);
    if (position == m_nPos)
        return FALSE;
    m_nPos = position;
    Draw(FALSE);
    return TRUE;
}

BOOL CKqProgressBar::DeltaPos(int delta)
{
    if (delta == 0)
        return FALSE;
    // Computed wide, so a delta past either end clamps instead of wrapping.
    const long long wanted = static_cast<long long>(m_nPos) + delta;
    return SetPos(static_cast<int>(std::clamp<long long>(wanted, m_nMin, m_nMax)));
}

BOOL CKqProgressBar::StepIt()
{
    if (m_nStep == 0)
        return FALSE;
    const long long wanted = static_cast<long long>(m_nPos) + m_nStep;
    return SetPos(static_cast<int>(std::clamp<long long>(wanted, m_nMin, m_nMax)));
}

int CKqProgressBar::Percentage() const
{
    const long long span = std::max(1, m_nMax - m_nMin);
    const long long percent = (static_cast<long long>(m_nPos) - m_nMin) * 100 / span;
    return static_cast<int>(std::clamp<long long>(percent, 0, 100));
}

void CKqProgressBar::Captions(CString& left, CString& right) const
{
    const CString& text = m_strText;
    const int tab = text.Find(L'\t');
    left = tab < 0 ? text : text.Left(tab);
    right = tab < 0 ? CString() : text.Mid(tab + 1);
    if (right.empty()) {
        wchar_t shown[16];
        std::swprintf(shown, 16, L"%u%%", static_cast<unsigned>(Percentage()));
        right = shown;
    }
}

void CKqProgressBar::Draw(BOOL force)
{
    if (m_nMin == m_nMax)
        m_nMax = m_nMin + 1;
    const int percent = Percentage();
    if (!force && percent == m_nLastPercent)
        return;
    QWidget* widget = GetWidget();
    if (!widget)
        return;
    const int width = widget->width();
    const int height = widget->height();
    if (m_back.size() != widget->size())
        m_back = QImage(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    QPainter painter(&m_back);
    const long long split = (static_cast<long long>(m_nPos) - m_nMin) * width / (m_nMax - m_nMin);
    const int at = static_cast<int>(std::clamp<long long>(split, 0, width));
    painter.fillRect(at, 0, width - at, height, QColor(140, 132, 127));
    painter.fillRect(0, 0, at, height, QColor(80, 72, 67));
    m_nLastPercent = percent;
    CString left;
    CString right;
    Captions(left, right);
    painter.setPen(Qt::white);
    painter.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    QRect caption(2, 0, width - 4, height);
    const QString rightText = QString::fromStdWString(right);
    painter.drawText(caption, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, rightText);
    caption.setRight(caption.right() - painter.fontMetrics().horizontalAdvance(rightText));
    const QString leftText =
        painter.fontMetrics().elidedText(QString::fromStdWString(left), Qt::ElideRight, std::max(0, caption.width()));
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, leftText);
    painter.end();
    widget->update();
}

bool CKqProgressBar::OnWidgetEvent(QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        QWidget* widget = GetWidget();
        if (m_back.size() != widget->size())
            Draw(TRUE);
        QPainter painter(widget);
        painter.drawImage(0, 0, m_back);
        return true;
    }
    if (event->type() == QEvent::Resize) {
        CKqBase::OnWidgetEvent(event);
        Draw(TRUE);
        return false;
    }
    return CKqBase::OnWidgetEvent(event);
}

void CKqProgressBar::OnSetText(LPCWSTR text)
{
    // The toolkit's bar has no text of its own to keep it.
    m_strText = CString(text);
    if (GetWidget())
        Draw(TRUE);
}

BOOL CKqProgressBar::SetValue(const VARIANT* value)
{
    if (!value || value->vt == VT_EMPTY) {
        SetPos(0);
        return TRUE;
    }
    CKqBase::SetValue(value);
    if (!IsValueUndefined())
        SetPos(m_value.iVal);
    return TRUE;
}

BOOL CKqProgressBar::GetValue(VARIANT* value)
{
    VARIANT position = ShortVariant(static_cast<SHORT>(m_nPos));
    CKqBase::SetValue(&position);
    return CKqBase::GetValue(value);
}

LRESULT CKqProgressBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case KQ_PBM_SETRANGE:
        SetProgressRange(static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF));
        return 0;
    case KQ_PBM_SETPOS: SetPos(static_cast<int>(wParam)); return 0;
    case KQ_PBM_DELTAPOS: DeltaPos(static_cast<int>(wParam)); return 0;
    case KQ_PBM_SETSTEP: SetStep(static_cast<int>(wParam)); return 0;
    case KQ_PBM_STEPIT: StepIt(); return 0;
    default: break;
    }
    return CKqBase::WindowProc(message, wParam, lParam);
}

// The slider ---------------------------------------------------------------------

CKqSliderCtrl::CKqSliderCtrl()
{
    SetValueType(VT_I4);
}

QWidget* CKqSliderCtrl::CreateWidget(QWidget* parent)
{
    return new QSlider(Qt::Horizontal, parent);
}

QSlider* CKqSliderCtrl::Slider() const
{
    return qobject_cast<QSlider*>(GetWidget());
}

int CKqSliderCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    if (QSlider* slider = Slider()) {
        QPalette palette = slider->palette();
        palette.setColor(QPalette::Window, SimpleColour(KQCtlGetBackgroundColor()));
        slider->setPalette(palette);
        slider->setAutoFillBackground(true);
        // Every step the user makes (a drag's moves included) is a change.
        QObject::connect(slider, &QSlider::actionTriggered, slider,
                         [this](int) { NotifyParent(KQCTLN_CHANGED, 0, TRUE); });
    }
    return 0;
}

BOOL CKqSliderCtrl::SetValue(const VARIANT* value)
{
    if (!CKqBase::SetValue(value))
        return FALSE;
    if (QSlider* slider = Slider()) {
        const QSignalBlocker quiet(slider);
        slider->setValue(IsValueUndefined() ? slider->minimum() : static_cast<int>(m_value.lVal));
    }
    return TRUE;
}

BOOL CKqSliderCtrl::GetValue(VARIANT* value)
{
    if (QSlider* slider = Slider()) {
        VARIANT position;
        VariantInit(&position);
        position.vt = VT_I4;
        position.lVal = slider->value();
        CKqBase::SetValue(&position);
    }
    return CKqBase::GetValue(value);
}

// The static ------------------------------------------------------------------------

namespace {

// The static types whose tooltip needs the mouse: left, centre, right, icon,
// left without wrapping, bitmap.
bool TakesMouse(DWORD type)
{
    switch (type) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:
    case 0xC:
    case 0xE: return true;
    default: return false;
    }
}

} // namespace

CKqStatic::CKqStatic()
{
    SetValueType(VT_BSTR);
}

QWidget* CKqStatic::CreateWidget(QWidget* parent)
{
    return new QLabel(parent);
}

BOOL CKqStatic::HitsClient() const
{
    return !m_strTip.empty() && TakesMouse(KQCtlGetWindowStyle(GetCtlWindow()) & 0xFF) ? TRUE : FALSE;
}

void CKqStatic::UpdateLook()
{
    QWidget* widget = GetWidget();
    if (!widget)
        return;
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, !HitsClient());
    if (m_bNoUI)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, SimpleColour(KQCtlGetBackgroundColor()));
    palette.setColor(QPalette::Active, QPalette::WindowText, SimpleColour(static_cast<COLORREF>(m_textColor)));
    palette.setColor(QPalette::Inactive, QPalette::WindowText, SimpleColour(static_cast<COLORREF>(m_textColor)));
    palette.setColor(QPalette::Disabled, QPalette::WindowText,
                     SimpleColour(static_cast<COLORREF>(m_disabledTextColor)));
    widget->setPalette(palette);
}

int CKqStatic::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    UpdateLook();
    return 0;
}

void CKqStatic::OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index)
{
    CKqBase::OnCtlPropertyChanged(name, id, index);
    UpdateLook();
}

BOOL CKqStatic::SetValue(const VARIANT* value)
{
    if (!CKqBase::SetValue(value))
        return FALSE;
    const CString text = IsValueUndefined() || m_value.vt != VT_BSTR || !m_value.bstrVal ? CString()
                                                                                       : CString(m_value.bstrVal);
    ++m_nPassThrough;
    OnSetText(text.c_str());
    --m_nPassThrough;
    return TRUE;
}

BOOL CKqStatic::GetValue(VARIANT* value)
{
    const std::wstring text = KQCtlGetWindowText(GetCtlWindow());
    VARIANT shown;
    VariantInit(&shown);
    shown.vt = VT_BSTR;
    shown.bstrVal = SysAllocString(text.c_str());
    CKqBase::SetValue(&shown);
    VariantClear(&shown);
    return CKqBase::GetValue(value);
}

bool CKqStatic::OnWidgetEvent(QEvent* event)
{
    if (event->type() == QEvent::Paint && !m_bNoUI)
        if (auto* label = qobject_cast<QLabel*>(GetWidget())) {
            const RECT client{0, 0, label->width(), label->height()};
            QFont font;
            if (KQCtlGetFontOf(SelectCtlFont(&client, KQCtlGetWindowText(GetCtlWindow()).c_str()), font) &&
                label->font() != font)
                label->setFont(font);
        }
    return CKqBase::OnWidgetEvent(event);
}

// The size grip ------------------------------------------------------------------------

// clang-format off
KQ_BEGIN_CTLPROPMAP(CKQScrollBarCtrl, CKqBase)
    KQ_CTLPROP(CKQScrollBarCtrl, L"autobudy", VT_BOOL, &GUID_NULL, m_bAutoBuddy)
    KQ_CTLPROP(CKQScrollBarCtrl, L"budyleft", VT_BOOL, &GUID_NULL, m_bBuddyLeft)
    KQ_CTLPROP(CKQScrollBarCtrl, L"budyright", VT_BOOL, &GUID_NULL, m_bBuddyRight)
    KQ_CTLPROP(CKQScrollBarCtrl, L"shovebudy", VT_BOOL, &GUID_NULL, m_bShoveBuddy)
KQ_END_CTLPROPMAP()
// clang-format on

CKQScrollBarCtrl::CKQScrollBarCtrl()
{
    m_xKQScrollBar.m_pThis = this;
}

QWidget* CKQScrollBarCtrl::CreateWidget(QWidget* parent)
{
    // The toolkit's grip keeps sizing its window.
    return new QSizeGrip(parent);
}

IUnknown* CKQScrollBarCtrl::GetControlFace(REFIID riid)
{
    return riid == IID_IKQControl ? &m_xKQScrollBar : nullptr;
}

BOOL CKQScrollBarCtrl::AcceptWindow(HWND window, const KQCTLCREATESTRUCT* create)
{
    const DWORD style = create ? create->style : KQCtlGetWindowStyle(window);
    return (style & (KQ_SBS_SIZEBOX | KQ_SBS_SIZEGRIP)) && (style & KQ_SBS_SIZEBOXBOTTOMRIGHTALIGN) ? TRUE : FALSE;
}

int CKQScrollBarCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    if (QWidget* widget = GetWidget())
        widget->resize(14, widget->height());
    return 0;
}

BOOL CKQScrollBarCtrl::SetValue(const VARIANT* value)
{
    return CKqBase::SetValue(value);
}

BOOL CKQScrollBarCtrl::SetRange(const VARIANT* minimum, const VARIANT* maximum)
{
    CKqBase::SetRange(minimum, maximum);
    return TRUE;
}

BOOL CKQScrollBarCtrl::GetRange(VARIANT* minimum, VARIANT* maximum)
{
    CKqBase::GetRange(minimum, maximum);
    return TRUE;
}

BOOL CKQScrollBarCtrl::GetRedrawRect(RECT* rect)
{
    if (rect)
        *rect = RECT{};
    return FALSE;
}

void CKQScrollBarCtrl::PaintGrip(QPainter& painter, int width, int height)
{
    painter.fillRect(0, 0, width, height, SimpleColour(KQCtlGetBackgroundColor()));
    const QColor dot = SimpleColour(KQCtlGetTextColor()); // the module's dark colour
    const int a = std::min(width, height);
    painter.setPen(dot);
    for (int y = height - 1; y >= height - a; y -= 2)
        for (int x = width - 1; x >= width - a; x -= 2)
            if (x + y > (height - a) + width)
                painter.drawPoint(x, y);
}

bool CKQScrollBarCtrl::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint: {
        QWidget* widget = GetWidget();
        QPainter painter(widget);
        RECT clip{};
        if (ClipBoxInClient(painter, &clip))
            PaintGrip(painter, widget->width(), widget->height());
        return true;
    }
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

KQ_FORWARD_CONTROL_FACE(CKQScrollBarCtrl, XKQScrollBar)

void KQCtlRegisterSimpleClasses()
{
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKqProgressBar", []() -> CKqBase* { return new CKqProgressBar; });
        KQCtlRegisterControlClass(L"CKqSliderCtrl", []() -> CKqBase* { return new CKqSliderCtrl; });
        KQCtlRegisterControlClass(L"CKqStatic", []() -> CKqBase* { return new CKqStatic; });
        KQCtlRegisterControlClass(L"CKQScrollBarCtrl", []() -> CKqBase* { return new CKQScrollBarCtrl; });
        return true;
    }();
    (void)registered;
}

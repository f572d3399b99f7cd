// The dual colour chip.
#include "wickel/dual_colour_chip.h"

#include "wickel/module.h"
#include "wickel/notify.h"

#include <platform/variant.h>

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace {


// Both chips get this height; their widths, 62 and 66, are given where they are made.
constexpr int kDualChipHeight = 42;

// The helpers differ in the variant type they set, so pick by what the property takes: the chip
// type goes as VT_I2, the display mode as VT_I4.
VARIANT Short(SHORT value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return v;
}

VARIANT Bool(bool value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? 1 : 0;
    return v;
}

VARIANT Long(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

IKQControlUIEx* UiOf(HWND chip)
{
    // A chip that couldn't be created gives null here, so callers need a single test for a missing
    // chip and a missing interface.
    return chip ? static_cast<IKQControlUIEx*>(KQCtlQueryControl(chip, IID_IKQControlUIEx)) : nullptr;
}

} // namespace

KQ_BEGIN_CTLPROPMAP(CKQDualColorChipCtrl, CKqBase)
KQ_CTLPROP(CKQDualColorChipCtrl, L"displaytype", VT_I4, &KQCHIPPROP_DisplayMode, m_nDisplayType)
KQ_END_CTLPROPMAP()

CKQDualColorChipCtrl::CKQDualColorChipCtrl()
{
    // The nested interface objects reach the control only through this pointer, so it is set
    // before either can be handed out or advised.
    m_xNotifyComp.m_pThis = this;
    m_xDualColorChip.m_pThis = this;
}

CKQDualColorChipCtrl::~CKQDualColorChipCtrl() = default;

IUnknown* CKQDualColorChipCtrl::GetControlFace(REFIID riid)
{
    // Both faces are members of the control, not separate objects, so they live exactly as long as
    // it does.
    if (riid == IID_IKQDualColorChipControl)
        return &m_xDualColorChip;
    if (riid == IID_IKQCtlNotifyComp)
        return &m_xNotifyComp;
    return nullptr;
}

QWidget* CKQDualColorChipCtrl::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    // Qt no longer clears the background, so the paint handler must cover the whole rectangle.
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    return widget;
}

HWND CKQDualColorChipCtrl::MakeChip(int id, int x, int width, LPCWSTR side)
{
    QWidget* widget = GetWidget();
    HWND chip = KQCtlCreateWindow(L"kqnewcolorchip", L";notifytime=0", KQ_WS_CHILD, id, widget);
    if (!chip)
        return nullptr;
    if (QWidget* child = KQCtlWidgetFromWindow(chip)) {
        child->setGeometry(x, 0, width, kDualChipHeight);
        // Qt holds back the resize event of a widget that isn't visible yet, so the chip's control
        // is told its size directly.
        if (CKqBase* control = CKqBase::FromHandle(chip))
            control->OnSize(width, kDualChipHeight);
    }
    if (auto* ui = static_cast<IKQControlUI*>(KQCtlQueryControl(chip, IID_IKQControlUI))) {
        const VARIANT type = Short(CKQColorChipCtrl::Readout);
        ui->SetProperty(&KQCHIPPROP_Type, &type);
        const VARIANT on = Bool(true);
        // Compared by content, not by pointer; anything other than "left" selects the right
        // display.
        ui->SetProperty(side == std::wstring(L"left") ? &KQCHIPPROP_LeftDisplay : &KQCHIPPROP_RightDisplay, &on);
    }
    return chip;
}

int CKQDualColorChipCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    // Without a widget there is nothing to hold the chips. Creation still succeeds, which is why
    // later code tests each handle.
    if (!GetWidget())
        return 0;
    // The left chip covers x 0 to 61 and the right one 62 to 127, 128 pixels in all. The left is
    // advised before the right exists, so a notification can arrive while there is no partner;
    // UiOf returns null for it.
    m_hLeft = MakeChip(kLeftId, 0, 62, L"left");
    if (m_hLeft)
        KQCtlAdvise(m_hLeft, &m_xNotifyComp);
    m_hRight = MakeChip(kRightId, 62, 66, L"right");
    const VARIANT sync = Bool(m_bSyncScrub != FALSE);
    for (HWND chip : {m_hLeft, m_hRight})
        if (auto* ui = static_cast<IKQControlUI*>(chip ? KQCtlQueryControl(chip, IID_IKQControlUI) : nullptr))
            ui->SetProperty(&KQCTLPROP_SyncScrub, &sync);
    // The right chip is advised last, after its properties are set, so this setup isn't reported
    // back through m_xNotifyComp.
    if (m_hRight)
        KQCtlAdvise(m_hRight, &m_xNotifyComp);
    return 0;
}

HRESULT CKQDualColorChipCtrl::SetCtlProperty(const GUID* id, int index, const VARIANT* value)
{
    // The base runs first: it stores the new value in m_nDisplayType through the property map, and
    // that member is what goes to both chips below.
    CKqBase::SetCtlProperty(id, index, value);
    if (id && *id == KQCHIPPROP_DisplayMode) {
        const VARIANT mode = Long(m_nDisplayType);
        for (HWND chip : {m_hLeft, m_hRight})
            if (IKQControlUIEx* ui = UiOf(chip))
                ui->SetProperty(&KQCHIPPROP_DisplayMode, &mode);
        if (QWidget* widget = GetWidget())
            widget->update();
    }
    return S_OK;
}

// Keeps the two chips in one display mode and passes each code on to the parent. If the left chip
// switches to mode 2, m_nDisplayType becomes 2, the right chip is set to 2, and then the parent
// hears of it.
void CKQDualColorChipCtrl::OnChipNotify(UINT id, UINT code)
{
    const bool sync = (id == kLeftId || id == kRightId) && code == KQCTLN_SETTINGSCHANGED;
    if (sync) {
        IKQControlUIEx* source = UiOf(id == kLeftId ? m_hLeft : m_hRight);
        IKQControlUIEx* target = UiOf(id == kLeftId ? m_hRight : m_hLeft);
        VARIANT mode = Long(0);
        if (source) {
            source->GetProperty(&KQCHIPPROP_DisplayMode, &mode);
            // Only a VT_I4 answer is kept, since lVal means nothing for other types.
            if (mode.vt == VT_I4)
                m_nDisplayType = mode.lVal;
        }
        if (target)
            target->SetProperty(&KQCHIPPROP_DisplayMode, &mode);
    }
    // Sent after the mirroring, so a parent that reads the mode in its handler finds both chips
    // already updated. The code doesn't tell which chip it came from.
    NotifyParent(code, 0, TRUE);
    if (sync)
        if (QWidget* widget = GetWidget())
            widget->update();
}

HRESULT CKQDualColorChipCtrl::QueryChip(HWND chip, REFIID riid, void** ppv)
{
    // With no chip, or none with this interface, the call fails and ppv is left untouched, so look
    // at the result first. On success the caller owns a reference, by the COM rule for
    // QueryInterface.
    auto* face = chip ? static_cast<IKQColorChipControl*>(KQCtlQueryControl(chip, IID_IKQColorChipControl)) : nullptr;
    if (!face)
        return E_FAIL;
    return face->QueryInterface(riid, ppv);
}

HRESULT CKQDualColorChipCtrl::QueryLeftChip(REFIID riid, void** ppv)
{
    return QueryChip(m_hLeft, riid, ppv);
}

HRESULT CKQDualColorChipCtrl::QueryRightChip(REFIID riid, void** ppv)
{
    return QueryChip(m_hRight, riid, ppv);
}

bool CKQDualColorChipCtrl::OnWidgetEvent(QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        QWidget* widget = GetWidget();
        QPainter painter(widget);
        // Asked at each paint, so a new background colour shows with the next repaint.
        const COLORREF c = KQCtlGetBackgroundColor();
        painter.fillRect(widget->rect(), QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
        return true;
    }
    return CKqBase::OnWidgetEvent(event);
}

KQ_FORWARD_UNKNOWN(CKQDualColorChipCtrl, XKQCtlNotifyComp)
STDMETHODIMP CKQDualColorChipCtrl::XKQCtlNotifyComp::OnCtlNotifyComp(UINT id, LPARAM, IKQControl*, UINT code)
{
    // The id is compared with the ones given to MakeChip, which is how the sending side is
    // recognised.
    m_pThis->OnChipNotify(id, code);
    return S_OK;
}

KQ_FORWARD_CONTROL_FACE(CKQDualColorChipCtrl, XKQDualColorChip)

STDMETHODIMP CKQDualColorChipCtrl::XKQDualColorChip::QueryLeftChip(REFIID riid, void** ppv)
{
    return m_pThis->QueryLeftChip(riid, ppv);
}

STDMETHODIMP CKQDualColorChipCtrl::XKQDualColorChip::QueryRightChip(REFIID riid, void** ppv)
{
    return m_pThis->QueryRightChip(riid, ppv);
}

void KQCtlRegisterDualColorChipClass()
{
    // The static makes repeated calls harmless: the class is registered on the first one only.
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKQDualColorChipCtrl", []() -> CKqBase* { return new CKQDualColorChipCtrl; });
        return true;
    }();
    (void)registered;
}

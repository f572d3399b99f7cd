/*
 * Wraps a time edit in a widget and offers it through an interface whose values travel as VARIANTs
 * holding seconds. Calls are checked, converted and handed to the edit. The edit's notifications
 * come back through the window procedure to OnKqNotify, which forwards the start and end of a
 * scrub and decides when the parent hears of a change. That decision rests on two flags: whether a
 * scrub is running and whether changes are wanted during it.
 */
#include "ctrl/smpte_ctrl.h"

#include <corbel/desktop_accessors.h>
#include <wickel/edit.h>
#include <wickel/module.h>
#include <wickel/notify.h>

#include <platform/gdi_text.h>
#include <platform/guid.h>
#include <platform/variant.h>

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QResizeEvent>

#include <cfloat>
#include <cmath>
#include <cwchar>

namespace {

// Values arrive and leave in the "C" number format whatever the user's locale.
constexpr LCID kEnglishUS = 1033;

// Writes seconds in the type the variant has on entry, so the caller picks the result type: a
// VT_BSTR variant receives 1.5 as the text "1.5", and an empty one receives a VT_R8. The variant
// must therefore be initialized before the call.
HRESULT ToType(VARIANT* value, double seconds)
{
    // Read before the clear, which resets the type to VT_EMPTY.
    const VARTYPE wanted = value->vt;
    VariantClear(value);
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_R8;
    number.dblVal = seconds;
    if (wanted == VT_EMPTY) {
        *value = number;
        return S_OK;
    }
    return VariantChangeTypeEx(value, &number, kEnglishUS, 0, wanted);
}

// Converts a variant to seconds and leaves the output unwritten when the conversion fails.
HRESULT ToSeconds(const VARIANT* value, double* seconds)
{
    VARIANT number;
    VariantInit(&number);
    if (HRESULT hr = VariantChangeTypeEx(&number, value, kEnglishUS, 0, VT_R8); FAILED(hr))
        return hr;
    *seconds = number.dblVal;
    return S_OK;
}

} // namespace

CKqSMPTECtrl::CKqSMPTECtrl(QWidget* parent, int id, const QString& text) : QWidget(parent), m_id(id)
{
    m_hwnd = KQCtlWindowFromWidget(this);
    KQCtlSetClassName(m_hwnd, L"KQSMPTECtrl");
    KQCtlSetDlgCtrlID(m_hwnd, id);
    if (!KQCtlGetProp(m_hwnd, L"KQCTLIFACE"))
        KQCtlSetProp(m_hwnd, L"KQCTLIFACE", static_cast<IUnknown*>(static_cast<IKQTimeControl2*>(this)));
    // The procedure finds the control through its window, so that messages of
    // the window's last moments never reach a control already destroyed.
    KQCtlSetWindowProc(m_hwnd, [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // Once the destructor of this class has finished, the object is no more than a QWidget and
        // the cast gives null.
        auto* control = dynamic_cast<CKqSMPTECtrl*>(KQCtlWidgetFromWindow(window));
        if (control && message == KQCtlNotifyMessage())
            return control->OnKqNotify(static_cast<UINT>(wParam), static_cast<UINT>(lParam));
        return 0;
    });
    KQCtlSubclassThis(m_hwnd, nullptr, TRUE, nullptr);

    m_edit = new CTimeEdit(this);
    // The edit shares the id of this control, because OnKqNotify drops notifications whose id
    // differs from m_id.
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(m_edit), id);
    m_edit->setText(text);
    m_edit->setGeometry(rect());
    m_edit->setEnabled(isEnabled());
    setFocusProxy(m_edit);
}

CKqSMPTECtrl::~CKqSMPTECtrl()
{
    KQCtlRemoveProp(m_hwnd, L"KQCTLIFACE");
}

STDMETHODIMP CKqSMPTECtrl::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IKQControl) || IsEqualGUID(iid, IID_IKQTimeControl2)) {
        *out = static_cast<IKQTimeControl2*>(this);
        return S_OK;
    }
    // Interfaces this class doesn't have are asked of the edit, so a pointer obtained this way
    // belongs to the edit and not to this object.
    return m_edit ? m_edit->QueryInterface(iid, out) : E_NOINTERFACE;
}

// Hands out the window of the edit, not that of the surrounding widget.
STDMETHODIMP CKqSMPTECtrl::GetWindow(HWND* window)
{
    if (!m_edit)
        return E_FAIL;
    if (!window)
        return E_POINTER;
    *window = KQCtlWindowFromWidget(m_edit);
    return S_OK;
}

STDMETHODIMP CKqSMPTECtrl::SetValue(const VARIANT* value)
{
    if (!m_edit)
        return E_FAIL;
    if (!value)
        return E_POINTER;
    // An empty variant blanks the edit, and GetValue returns a blank edit as an empty variant.
    if (value->vt == VT_EMPTY) {
        m_edit->SetEmpty(TRUE);
        return S_OK;
    }
    double seconds = 0;
    if (value->vt == VT_R4) {
        // FLT_MAX of either sign stands for the undefined time. It is tested on the float itself,
        // since converted to double it would not equal the DBL_MAX tested for the other types.
        if (std::fabs(value->fltVal) == FLT_MAX) {
            m_edit->SetTime(CKQTime::Undefined.GetSeconds());
            return S_OK;
        }
        // Through its printed form a float keeps the decimals it was given:
        // 0.1f stores 0.1 seconds, not the float's nearest double.
        wchar_t printed[64];
        // Six decimals are kept, so 0.0000004f becomes 0. The buffer holds even the largest float:
        // 39 digits, the point and six decimals, with a sign and the terminator.
        std::swprintf(printed, std::size(printed), L"%f", static_cast<double>(value->fltVal));
        VARIANT text;
        VariantInit(&text);
        text.vt = VT_BSTR;
        text.bstrVal = SysAllocString(printed);
        const HRESULT hr = ToSeconds(&text, &seconds);
        // Frees the string on both the success and the failure path.
        VariantClear(&text);
        if (FAILED(hr))
            return hr;
    } else {
        if (HRESULT hr = ToSeconds(value, &seconds); FAILED(hr))
            return hr;
        if (std::fabs(seconds) == DBL_MAX) {
            m_edit->SetTime(CKQTime::Undefined.GetSeconds());
            return S_OK;
        }
    }
    m_edit->SetTime(seconds);
    return S_OK;
}

STDMETHODIMP CKqSMPTECtrl::GetValue(VARIANT* value)
{
    if (!m_edit)
        return E_FAIL;
    if (!value)
        return E_POINTER;
    if (m_edit->IsEmpty()) {
        // The type the caller asked for is ignored here: a blank edit always gives VT_EMPTY.
        VariantClear(value);
        return S_OK;
    }
    return ToType(value, m_edit->GetTime());
}

STDMETHODIMP CKqSMPTECtrl::SetRange(const VARIANT* minimum, const VARIANT* maximum)
{
    if (!m_edit)
        return E_FAIL;
    if (!minimum || !maximum)
        return E_POINTER;
    // The type of the minimum alone decides whether the range is passed as text. A maximum that
    // isn't a string then goes along as null.
    if (minimum->vt == VT_BSTR) {
        m_edit->SetRangeText(minimum->bstrVal, maximum->vt == VT_BSTR ? maximum->bstrVal : nullptr);
        return S_OK;
    }
    double lower = 0;
    double upper = 0;
    // Both ends are converted before the edit is touched, so a failure leaves the old range in
    // force.
    if (HRESULT hr = ToSeconds(minimum, &lower); FAILED(hr))
        return hr;
    if (HRESULT hr = ToSeconds(maximum, &upper); FAILED(hr))
        return hr;
    m_edit->SetRange(lower, upper);
    return S_OK;
}

STDMETHODIMP CKqSMPTECtrl::GetRange(VARIANT* minimum, VARIANT* maximum)
{
    if (!m_edit)
        return E_FAIL;
    if (!minimum || !maximum)
        return E_POINTER;
    // Each end is returned in the type its own variant had on entry. If the maximum fails, the
    // minimum has already been written.
    if (HRESULT hr = ToType(minimum, m_edit->GetMinimum()); FAILED(hr))
        return hr;
    return ToType(maximum, m_edit->GetMaximum());
}

STDMETHODIMP CKqSMPTECtrl::SetStyle(DWORD mask, DWORD bits)
{
    if (!m_edit)
        return E_FAIL;
    // The mask clears first and the bits set afterwards, so a flag given in both ends up on.
    if (mask & KQSMPTES_NOTIFYDURINGSCRUB)
        m_bNotifyDuringScrub = FALSE;
    if (bits & KQSMPTES_NOTIFYDURINGSCRUB)
        m_bNotifyDuringScrub = TRUE;
    // This one follows the bits alone, whatever the mask says, so a caller that wants to keep it
    // has to pass the bit in each call.
    m_edit->SetAlwaysNotify((bits & KQSMPTES_ALWAYSNOTIFY) ? TRUE : FALSE);
    m_edit->SetStyle(mask, bits);
    return S_FALSE;
}

// S_FALSE is the normal answer when there is an edit, so callers should test with SUCCEEDED and
// not compare with S_OK.
STDMETHODIMP CKqSMPTECtrl::GetStyle(DWORD* style)
{
    if (!style)
        return E_POINTER;
    *style = m_edit ? m_edit->GetStyle() : 0;
    return m_edit ? S_FALSE : E_FAIL;
}

STDMETHODIMP CKqSMPTECtrl::SetTimeFormat(tagKQTIMEFORMAT format)
{
    if (!m_edit)
        return S_FALSE;
    return m_edit->SetTimeFormat(format, 1.0) ? S_OK : S_FALSE;
}

STDMETHODIMP CKqSMPTECtrl::GetTimeFormat(tagKQTIMEFORMAT* format)
{
    if (!format)
        return E_POINTER;
    *format = m_edit ? m_edit->GetFormat() : KQTF_COMMON_TICKS;
    return S_OK;
}

STDMETHODIMP CKqSMPTECtrl::SetExplicitRateFormat(BOOL on)
{
    if (m_edit)
        m_edit->SetExplicitRateFormat(on);
    return S_OK;
}

void CKqSMPTECtrl::PassOn(UINT code)
{
    KQCtlParentNotify(m_hwnd, static_cast<UINT>(m_id), code, TRUE);
}

// Tells the parent of a change in two ways: as a control notification and as a command message
// with the id in the low word and KQ_EN_CHANGE in the high word.
void CKqSMPTECtrl::SendChange()
{
    PassOn(KQCTLN_CHANGED);
    if (HWND parent = KQCtlGetParent(m_hwnd))
        KQCtlSendMessage(parent, KQ_WM_COMMAND, static_cast<WPARAM>(MAKELONG(m_id, KQ_EN_CHANGE)),
                         reinterpret_cast<LPARAM>(m_hwnd));
}

// Without the notify-during-scrub flag, a scrub with five changes reaches the parent as begin, end
// and one change. With the flag it arrives as begin, five changes and end.
LRESULT CKqSMPTECtrl::OnKqNotify(UINT id, UINT code)
{
    if (id != static_cast<UINT>(m_id))
        return 0;
    switch (code) {
    case KQCTLN_BEGINSCRUB:
        m_bScrubbing = TRUE;
        PassOn(KQCTLN_BEGINSCRUB);
        break;
    case KQCTLN_ENDSCRUB:
        m_bScrubbing = FALSE;
        PassOn(KQCTLN_ENDSCRUB);
        // Makes up for the changes held back during the scrub. It is sent after the end
        // notification, and also when the scrub changed nothing.
        if (!m_bNotifyDuringScrub)
            SendChange();
        break;
    case KQCTLN_CHANGED:
        if (!m_bScrubbing || m_bNotifyDuringScrub)
            SendChange();
        break;
    default:
        break;
    }
    return 0;
}

void CKqSMPTECtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_edit)
        m_edit->setGeometry(0, 0, event->size().width(), event->size().height());
}

void CKqSMPTECtrl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && m_edit)
        m_edit->setEnabled(isEnabled());
}

void CKqSMPTECtrl::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (m_edit)
        m_edit->setFocus();
}

void CKqSMPTECtrl::paintEvent(QPaintEvent*)
{
    // The colour is asked for at each paint, so a new one shows with the next repaint.
    const COLORREF background = KQGetBackgroundColor();
    QPainter painter(this);
    painter.fillRect(rect(), QColor(GetRValue(background), GetGValue(background), GetBValue(background)));
}

#include "ctrl/time_edit.h"

#include <corbel/content.h>
#include <corbel/time_manager.h>
#include <wickel/notify.h>
#include <wickel/windows.h>

#include <platform/guid.h>
#include <platform/variant.h>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShowEvent>

#include <cmath>
#include <limits>

namespace {

constexpr wchar_t kKeyUp = 0x26;
constexpr wchar_t kKeyDown = 0x28;
constexpr unsigned long kModifierCtrl = 0x8;

unsigned long Modifiers(Qt::KeyboardModifiers keys)
{
    unsigned long flags = 0;
    if (keys & Qt::ShiftModifier)
        flags |= CKQSmpteInput::ModifierShift;
    if (keys & Qt::ControlModifier)
        flags |= kModifierCtrl;
    return flags;
}

bool SameSeconds(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= CKQTime::Epsilon;
}

} // namespace

CTimeEdit::CTimeEdit(QWidget* parent) : QLineEdit(parent)
{
    // The display format is only readable once the time manager exists.
    IKQTimeManager* manager = nullptr;
    if (SUCCEEDED(KQGetTimeManager(&manager)) && manager)
        manager->Release();
    m_input.SetTime(CKQTime(KQTF_SECONDS, std::numeric_limits<double>::quiet_NaN()));

    ReadDisplayFormat();
    m_lastNotified = m_input.GetTimeInSeconds();
    setMaxLength(TextLimit);
    m_bRegistered = SUCCEEDED(m_notifier.Register(this, nullptr, 1, KQTIMEFORMAT_CHANGE));
    KQCtlSetWindowProc(KQCtlWindowFromWidget(this), [](HWND window, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        auto* edit = dynamic_cast<CTimeEdit*>(KQCtlWidgetFromWindow(window));
        if (edit && message == KQCtlScrubMessage() && lParam)
            return edit->OnScrub(*reinterpret_cast<const KQCTLSCRUBINFO*>(lParam));
        return 0;
    });
}

CTimeEdit::~CTimeEdit()
{
    if (m_bRegistered)
        m_notifier.Unregister(this, 1, KQTIMEFORMAT_CHANGE);
}

STDMETHODIMP CTimeEdit::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IKqNotifySink))
        *out = static_cast<IKqNotifySink*>(this);
    else if (IsEqualGUID(iid, IID_IKQEditInput))
        *out = static_cast<IKQEditInput*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

tagKQTIMEFORMAT CTimeEdit::GetProjectTimeFormat()
{
    IKQContent* content = nullptr;
    if (FAILED(KQContentGetContent(&content)) || !content)
        return KQTF_SMPTE_NTSC_NDF;
    VARIANT rate;
    VariantInit(&rate);
    tagKQTIMEFORMAT format = KQTF_SMPTE_NTSC_NDF;
    if (SUCCEEDED(content->GetProperty(L"Project Frame Rate", &rate)) &&
        (rate.vt == VT_I4 || SUCCEEDED(VariantChangeType(&rate, &rate, 0, VT_I4))))
        format = static_cast<tagKQTIMEFORMAT>(rate.lVal);
    VariantClear(&rate);
    content->Release();
    return format;
}

void CTimeEdit::ReadDisplayFormat()
{
    CKQTimeManagerHelper helper;
    KQTIMEDISPLAYFORMAT display = 0;
    tagKQTIMEFORMAT format = KQTF_SMPTE_NTSC_NDF;
    double rate = 1.0;
    if (FAILED(helper.GetDisplayFormat(&display, &format, &rate)))
        return;
    m_bExplicitRate = (display & KQTIMEDISPLAY_UNITS) ? TRUE : FALSE;
    SetTimeFormat(format, rate);
}

BOOL CTimeEdit::SetTimeFormat(tagKQTIMEFORMAT format, double rate)
{
    BOOL mediaBased = TRUE;
    if (!IsMediaBasedTimeFormat(format)) {
        format = GetProjectTimeFormat();
        rate = 1.0;
        mediaBased = FALSE;
    }
    if (format != KQTF_USER_UNITS && rate == 1.0)
        rate = CKQTime(format, 1.0, m_input.GetUserRate()).GetTicksPerSecond();
    if (m_bExplicitRate)
        format = KQTF_VIDEO_FRAMES;
    if (format != m_input.GetFormat() || rate != m_input.GetUserRate()) {
        m_input.SetFormat(format, rate);
        RefreshText();
        ParseRangeText();
    }
    return mediaBased;
}

void CTimeEdit::SetStyle(DWORD mask, DWORD bits)
{
    m_style = bits | (m_style & ~mask);
    m_bFollowFormat = (m_style & 1) ? FALSE : TRUE;
}

void CTimeEdit::SetTime(double seconds)
{
    m_bEmpty = FALSE;
    const CKQTime t = ClampToRange(CKQTime(seconds));
    if (SameSeconds(t.GetSeconds(), m_input.GetTimeInSeconds()) && !text().isEmpty())
        return;
    m_input.SetTimeInSeconds(t.GetSeconds());
    m_lastNotified = t.GetSeconds();
    RefreshText();
}

void CTimeEdit::SetEmpty(BOOL empty)
{
    empty = empty ? TRUE : FALSE;
    if (empty == m_bEmpty)
        return;
    m_bEmpty = empty;
    if (empty) {
        m_lastNotified = 0;
        m_input.SetTimeInSeconds(0);
    }
    RefreshText();
}

void CTimeEdit::SetRangeText(const wchar_t* minimum, const wchar_t* maximum)
{
    const std::wstring lower = minimum ? minimum : L"";
    const std::wstring upper = maximum ? maximum : L"";
    if (lower == m_minText && upper == m_maxText)
        return;
    m_minText = lower;
    m_maxText = upper;
    ParseRangeText();
}

void CTimeEdit::SetRange(double minimum, double maximum)
{
    m_minText.clear();
    m_maxText.clear();
    m_min = CKQTime(minimum);
    m_max = CKQTime(maximum);
}

void CTimeEdit::ParseRangeText()
{
    // A text that does not parse leaves the limit as the parser left it
    // (undefined), which clamps nothing.
    if (!m_minText.empty())
        m_min.ParseSMPTE(m_minText.c_str(), m_input.GetFormat(), m_input.GetUserRate());
    if (!m_maxText.empty())
        m_max.ParseSMPTE(m_maxText.c_str(), m_input.GetFormat(), m_input.GetUserRate());
}

CKQTime CTimeEdit::ClampToRange(const CKQTime& t) const
{
    CKQTime result(t);
    if (result.IsUndefined())
        return result;
    if (!m_min.IsUndefined() && result.GetSeconds() < m_min.GetSeconds())
        result.SetSeconds(m_min.GetSeconds());
    if (!m_max.IsUndefined() && result.GetSeconds() > m_max.GetSeconds())
        result.SetSeconds(m_max.GetSeconds());
    return result;
}

void CTimeEdit::ShowInputSelection()
{
    unsigned anchor = 0;
    unsigned moving = 0;
    m_input.GetSelectionEdges(anchor, moving);
    const int length = static_cast<int>(text().size());
    const int a = std::min(static_cast<int>(anchor), length);
    const int m = std::min(static_cast<int>(moving), length);
    if (a == m)
        setCursorPosition(m);
    else
        setSelection(a, m - a);
}

void CTimeEdit::RefreshText()
{
    if (m_bEmpty) {
        setText(QString());
        return;
    }
    setText(QString::fromWCharArray(m_input.GetText()));
    ShowInputSelection();
}

void CTimeEdit::Send(UINT code)
{
    if (m_notify) {
        m_notify(code);
        return;
    }
    HWND window = KQCtlWindowFromWidget(this);
    KQCtlParentNotify(window, static_cast<UINT>(KQCtlGetDlgCtrlID(window)), code, TRUE);
}

BOOL CTimeEdit::NotifyIfChanged()
{
    const double current = m_input.GetTimeInSeconds();
    const CKQTime t = ClampToRange(CKQTime(current));
    if (!SameSeconds(t.GetSeconds(), current)) {
        SetTime(t.GetSeconds());
    } else if (!m_bAlwaysNotify && SameSeconds(t.GetSeconds(), m_lastNotified)) {
        return FALSE;
    }
    m_lastNotified = m_input.GetTimeInSeconds();
    Send(KQCTLN_CHANGED);
    return TRUE;
}

void CTimeEdit::ParseOperation()
{
    m_operation = OperationAbsolute;
    m_operand = m_input.GetTimeInSeconds();
    m_enteredText = text().toStdWString();
    if (m_enteredText.empty())
        return;
    int operation = 0;
    switch (m_enteredText.back()) {
    case L'*':
        operation = OperationMultiply;
        break;
    case L'+':
        operation = OperationAdd;
        break;
    case L'-':
        operation = OperationSubtract;
        break;
    case L'/':
        operation = OperationDivide;
        break;
    default:
        return;
    }
    m_enteredText.pop_back();
    CKQSmpteInput operand(m_input);
    operand.SetFormat(m_input.GetFormat(), m_input.GetUserRate());
    operand.BeginEdit();
    operand.SetText(m_enteredText.c_str());
    m_operand = operand.GetTimeInSeconds();
    m_operation = operation;
}

BOOL CTimeEdit::EndEditing(BOOL keepState)
{
    m_input.EndEdit(keepState);
    const bool dirty = m_input.IsDirty();
    if (dirty) {
        ParseOperation();
        m_bEmpty = FALSE;
        RefreshText();
    }
    NotifyIfChanged();
    return dirty ? TRUE : FALSE;
}

STDMETHODIMP CTimeEdit::GetLastInput(VARIANT* value, BSTR* text, DWORD* operation)
{
    EndEditing(TRUE);
    if (value) {
        const VARTYPE wanted = value->vt;
        VariantClear(value);
        VARIANT number;
        VariantInit(&number);
        number.vt = VT_R8;
        number.dblVal = m_operand;
        if (wanted == VT_EMPTY) {
            *value = number;
        } else if (HRESULT hr = VariantChangeType(value, &number, 0, wanted); FAILED(hr)) {
            return hr;
        }
    }
    if (text)
        *text = SysAllocString(m_enteredText.c_str());
    if (operation)
        *operation = static_cast<DWORD>(m_operation);
    return S_OK;
}

STDMETHODIMP CTimeEdit::Notify(const wchar_t* name, ULONG, const VARIANT*)
{
    if (m_bFollowFormat && name && std::wstring_view(name) == KQTIMEFORMAT_CHANGE)
        ReadDisplayFormat();
    return S_OK;
}

void CTimeEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    m_input.BeginEdit();
    ShowInputSelection();
}

void CTimeEdit::focusOutEvent(QFocusEvent* event)
{
    EndEditing(FALSE);
    QLineEdit::focusOutEvent(event);
}

void CTimeEdit::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    RefreshText();
}

void CTimeEdit::keyPressEvent(QKeyEvent* event)
{
    if (!hasFocus()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers keys = event->modifiers();
    const unsigned long modifiers = Modifiers(keys);
    switch (event->key()) {
    case Qt::Key_End:
    case Qt::Key_Home: {
        QLineEdit::keyPressEvent(event);
        const int cursor = cursorPosition();
        int anchor = cursor;
        if (hasSelectedText())
            anchor = cursor == selectionStart() ? selectionStart() + selectionLength() : selectionStart();
        m_input.SetSelectionEdges(static_cast<unsigned>(anchor), static_cast<unsigned>(cursor));
        ShowInputSelection();
        return;
    }
    case Qt::Key_Left:
        m_input.ProcessInput(CKQSmpteInput::KeyLeft, modifiers);
        ShowInputSelection();
        return;
    case Qt::Key_Right:
        m_input.ProcessInput(CKQSmpteInput::KeyRight, modifiers);
        ShowInputSelection();
        return;
    case Qt::Key_Up:
        m_input.ProcessInput(kKeyUp, modifiers);
        ShowInputSelection();
        return;
    case Qt::Key_Down:
        m_input.ProcessInput(kKeyDown, modifiers);
        ShowInputSelection();
        return;
    case Qt::Key_Delete: {
        if (!m_input.IsSelected()) {
            unsigned start = 0;
            unsigned end = 0;
            m_input.GetSelection(start, end);
            m_input.SetSelection(start, start + 1);
        }
        if (m_input.IsSelected())
            m_input.ProcessInput(CKQSmpteInput::KeyBackspace, modifiers);
        if (m_input.IsDirty())
            RefreshText();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        HandleChar(13, keys & Qt::ControlModifier, keys & Qt::ShiftModifier);
        return;
    case Qt::Key_Escape:
        HandleChar(27, keys & Qt::ControlModifier, keys & Qt::ShiftModifier);
        return;
    default:
        break;
    }
    const bool ctrl = keys & Qt::ControlModifier;
    wchar_t ch = 0;
    // The control characters a Ctrl chord types.
    if (ctrl) {
        switch (event->key()) {
        case Qt::Key_BracketLeft:
            ch = 27;
            break;
        case Qt::Key_BracketRight:
            ch = 29;
            break;
        case Qt::Key_C:
            ch = 3;
            break;
        case Qt::Key_V:
            ch = 22;
            break;
        case Qt::Key_X:
            ch = 24;
            break;
        case Qt::Key_Z:
            ch = 26;
            break;
        default:
            break;
        }
    }
    if (!ch) {
        const std::wstring typed = event->text().toStdWString();
        if (typed.empty()) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        ch = typed.front();
    }
    if (ch == 27 && !ctrl) {
        HandleChar(27, false, keys & Qt::ShiftModifier);
        return;
    }
    if (ch == 3 || ch == 24 || ch == 26 || ch == 22) {
        // The clipboard keys keep the edit's own handling and commit at once.
        if (ch == 22)
            Paste();
        else
            QLineEdit::keyPressEvent(event);
        if (m_input.IsDirty()) {
            setText(QString::fromWCharArray(m_input.GetText()));
            ShowInputSelection();
            NotifyIfChanged();
        }
        return;
    }
    HandleChar(ch, ctrl, keys & Qt::ShiftModifier);
}

void CTimeEdit::HandleChar(wchar_t ch, bool ctrl, bool shift)
{
    if (ch == 13) {
        clearFocus();
        return;
    }
    if (ch == 27 && !ctrl) {
        m_input.RevertEdit();
        clearFocus();
        return;
    }
    bool immediate = false;
    if (ch == 27)
        ch = L'{';
    else if (ch == 29)
        ch = L'}';
    else if (ch == L'{' || (ch == L'[' && !ctrl) || (ch == L'%' && ctrl))
        ch = L'<';
    else if (ch == L'}' || (ch == L']' && !ctrl) || (ch == L'\'' && ctrl))
        ch = L'>';
    if (ch == L'<' || ch == L'>' || ch == L'{' || ch == L'}')
        immediate = true;
    // "<" and ">" step by one unit, "{" and "}" by ten: only Ctrl+[ and
    // Ctrl+] reach the ten-unit steps.
    unsigned long modifiers = 0;
    if (shift)
        modifiers |= CKQSmpteInput::ModifierShift;
    if (ctrl)
        modifiers |= kModifierCtrl;
    m_input.ProcessInput(ch, modifiers);
    if (m_input.IsDirty()) {
        setText(QString::fromWCharArray(m_input.GetText()));
        ShowInputSelection();
        if (immediate)
            NotifyIfChanged();
    }
}

void CTimeEdit::Paste()
{
    const QString before = text();
    paste();
    const QString after = text();
    if (after == before) {
        selectAll();
        return;
    }
    const std::wstring pasted = after.toStdWString();
    m_input.SetText(pasted.c_str());
    EndEditing(FALSE);
    RefreshText();
    m_input.BeginEdit();
    ShowInputSelection();
}

void CTimeEdit::mousePressEvent(QMouseEvent* event)
{
    m_bButtonDown = TRUE;
    m_bHadFocus = hasFocus() ? TRUE : FALSE;
    if (m_bHadFocus) {
        const auto at = static_cast<unsigned>(cursorPositionAt(event->position().toPoint()));
        m_input.SetSelectionEdges(at, at);
    }
    QLineEdit::mousePressEvent(event);
}

void CTimeEdit::mouseMoveEvent(QMouseEvent* event)
{
    if (m_bScrubbing)
        return;
    if (!m_bButtonDown) {
        QLineEdit::mouseMoveEvent(event);
        return;
    }
    if (!m_bHadFocus)
        return;
    unsigned anchor = 0;
    unsigned moving = 0;
    m_input.GetSelectionEdges(anchor, moving);
    m_input.SetSelectionEdges(anchor, static_cast<unsigned>(cursorPositionAt(event->position().toPoint())));
    ShowInputSelection();
}

void CTimeEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    m_bButtonDown = FALSE;
}

LRESULT CTimeEdit::OnScrub(const KQCTLSCRUBINFO& info)
{
    const BOOL ctrl = info.ctrl ? TRUE : FALSE;
    if (ctrl != m_bLastCtrl) {
        const std::wstring shown = m_input.GetText();
        m_frameDigits = m_input.IsUndefined() || shown.size() < 2 ? L"00" : shown.substr(shown.size() - 2);
        m_bRestoreDigits = FALSE;
        m_bLastCtrl = ctrl;
    }
    if (info.begin) {
        m_input.SetSelectionEdges(0, 0);
        ShowInputSelection();
        m_bScrubbing = TRUE;
        m_shiftCountdown = ShiftCountdown;
        Send(KQCTLN_BEGINSCRUB);
    } else if (info.end) {
        m_input.SetSelectionEdges(0, static_cast<unsigned>(-1));
        ShowInputSelection();
        m_bScrubbing = FALSE;
        Send(KQCTLN_ENDSCRUB);
        m_bLastCtrl = FALSE;
    } else if (info.step != 0) {
        if (info.shift) {
            if (m_shiftCountdown-- > 0)
                return 1;
            m_shiftCountdown = ShiftCountdown;
        }
        const tagKQTIMEFORMAT format = m_input.GetFormat();
        const double rate = m_input.GetUserRate();
        CKQTime t = m_input.IsUndefined() ? CKQTime(format, 0.0, rate) : m_input.GetTime();
        CKQTime unit = ctrl ? CKQTime::Second : CKQTime(format, 1.0, rate);
        if (info.step < 0)
            unit = -unit;
        t = ClampToRange(CKQTime(t.GetSeconds() + unit.GetSeconds()));
        t = CKQTime(format, t, rate).Round();
        m_input.SetTime(t);
        m_bEmpty = FALSE;
        if (ctrl && format == KQTF_SMPTE_NTSC_DF) {
            std::wstring shown = m_input.GetText();
            if (m_bRestoreDigits && shown.size() >= 2) {
                shown.replace(shown.size() - 2, 2, m_frameDigits);
                CKQTime parsed;
                if (SUCCEEDED(parsed.ParseSMPTE(shown.c_str(), KQTF_SMPTE_NTSC_DF, 1.0)) && !parsed.IsUndefined()) {
                    m_input.SetText(shown.c_str());
                    m_bRestoreDigits = FALSE;
                }
            } else if (!m_bRestoreDigits && shown.size() >= 2 && shown.substr(shown.size() - 2) != m_frameDigits) {
                m_bRestoreDigits = TRUE;
            }
        }
        RefreshText();
        NotifyIfChanged();
    }
    return 1;
}

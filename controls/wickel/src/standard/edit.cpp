// The single-line edit: value modes, entry parsing, commits, steps and the
// drag scrub around the control.
#include "wickel/edit.h"

#include "wickel/image_list.h"
#include "wickel/module.h"

#include <corbel/media_paths.h>
#include <corbel/nil_storage.h>
#include <corbel/simple_parser.h>

#include <platform/file.h>
#include <platform/inproc.h>
#include <platform/text.h>
#include <platform/variant.h>
#include <platform/winuser.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRegion>
#include <QWheelEvent>

#include <atomic>
#include <cmath>
#include <cstring>

// {62CED3F4-E5AC-11D1-8D5C-00A0C982CE5D} and its neighbours; the sign, decimals and step
// properties the number controls share are in wickel/edit.h, the folder property in
// corbel/page_controls.h.
DEFINE_GUID(KQEDITPROP_Numeric, 0x62CED3F4, 0xE5AC, 0x11D1, 0x8D, 0x5C, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
DEFINE_GUID(KQEDITPROP_Format, 0x62CED3F6, 0xE5AC, 0x11D1, 0x8D, 0x5C, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
DEFINE_GUID(KQEDITPROP_Snap, 0x62CED3FA, 0xE5AC, 0x11D1, 0x8D, 0x5C, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
DEFINE_GUID(KQEDITPROP_File, 0x62CED3FB, 0xE5AC, 0x11D1, 0x8D, 0x5C, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
DEFINE_GUID(KQEDITPROP_MustExist, 0x62CED3FD, 0xE5AC, 0x11D1, 0x8D, 0x5C, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
DEFINE_GUID(KQEDITPROP_FileFilter, 0x62CED3FE, 0xE5AC, 0x11D1, 0x8D, 0x5C, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
DEFINE_GUID(KQEDITPROP_DefDir, 0x62CED3FF, 0xE5AC, 0x11D1, 0x8D, 0x5C, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
DEFINE_GUID(KQEDITPROP_Multifile, 0x5B573DE0, 0x2068, 0x11D4, 0xAC, 0xAE, 0x00, 0xA0, 0xC9, 0xFB, 0x40, 0x81);
DEFINE_GUID(KQEDITPROP_NoPath, 0x602A697C, 0x405C, 0x11D3, 0xBF, 0x60, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
DEFINE_GUID(KQEDITPROP_NoBrowser, 0x07E0AF06, 0x4A7F, 0x11D3, 0xBF, 0x63, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);

namespace {

// Passed for a refused path character; KQCtlMessageBeep ignores its argument, so the value does
// not change the sound.
constexpr UINT kBeepOk = 0;
// The largest finite double. OnStepKey treats a range end at or beyond this magnitude as no bound
// at all.
constexpr double kNoBound = 1.7976931348623157e308;
// The area around the control a drag must leave before it scrubs.
constexpr int kScrubMarginX = 85;
constexpr int kScrubMarginY = 25;
// Compared with the sum of both axis movements since the last accepted point, in pixels.
constexpr int kScrubMinMove = 5;

// Counts every call of KQCtlMessageBeep in the process, including those made while no application
// object exists.
std::atomic<unsigned> g_beeps{0};

// A number in the "C" form, the whole text and nothing else.
bool ReadNumber(const CString& text, double& value)
{
    bool ok = false;
    const double v = QString::fromWCharArray(static_cast<LPCWSTR>(text)).trimmed().toDouble(&ok);
    if (ok)
        value = v;
    return ok;
}

CString Trimmed(const CString& text)
{
    CString t = text;
    t.Trim();
    return t;
}

// Kinds are 1 for fine, 2 for normal and 3 for coarse, as StepSize reads them. Shift is tested
// first, so Shift with Ctrl gives the fine step.
int StepKindFromKeys(Qt::KeyboardModifiers keys)
{
    if (keys.testFlag(Qt::ShiftModifier))
        return 1;
    if (keys.testFlag(Qt::ControlModifier))
        return 3;
    return 2;
}

class CLineEdit final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
};

// The skin every edit shares: made by the first live edit, dropped by the last.
struct SharedEditSkin {
    // Number of living CKqEdit objects; list exists while this is above zero.
    int live = 0;
    std::unique_ptr<CKqImageList> list;
};

// The function-local static is built on the first call, so no edit depends on the order in which
// globals are constructed.
SharedEditSkin& EditSkin()
{
    static SharedEditSkin skin;
    return skin;
}

// Pixels at the right end taken by the browse button. Painting, text margins and button geometry
// all use this value and have to agree on it.
constexpr int kBrowseWidth = 40;
// Size in characters of the path buffers in OnBrowse, terminator included, and the line edit's
// maximum length while the browse button exists.
constexpr int kPathRoom = 260;

// One edit paints at a time (capturing a parent could reach another edit).
bool g_painting = false;

// Taken apart channel by channel because a COLORREF holds red in its low byte, the reverse of
// QRgb. The resulting colour is opaque.
QColor ColourOf(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace

// A value that cannot be converted comes back as 0.0, so callers cannot tell a failed conversion
// from a real zero.
double KQCtlVariantToDouble(const VARIANT& value)
{
    VARIANT d;
    VariantInit(&d);
    double r = 0.0;
    if (SUCCEEDED(VariantChangeType(&d, &value, 0, VT_R8)))
        r = d.dblVal;
    VariantClear(&d);
    return r;
}

void KQCtlMessageBeep(UINT)
{
    // Counted before the application test, so the count rises even when no sound can be made.
    ++g_beeps;
    if (QApplication::instance())
        QApplication::beep();
}

unsigned KQCtlBeepCount()
{
    return g_beeps.load();
}

// clang-format off
KQ_BEGIN_CTLPROPMAP(CKqEdit, CKqBase)
    KQ_CTLPROP(CKqEdit, L"numeric", VT_BOOL, &KQEDITPROP_Numeric, m_bNumeric)
    KQ_CTLPROP(CKqEdit, L"file", VT_BOOL, &KQEDITPROP_File, m_bFile)
    KQ_CTLPROP(CKqEdit, L"Multifile", VT_BOOL, &KQEDITPROP_Multifile, m_bMultifile)
    KQ_CTLPROP(CKqEdit, L"nopath", VT_BOOL, &KQEDITPROP_NoPath, m_bNoPath)
    KQ_CTLPROP(CKqEdit, L"nobrowser", VT_BOOL, &KQEDITPROP_NoBrowser, m_bNoBrowser)
    KQ_CTLPROP(CKqEdit, L"folder", VT_BOOL, &KQEDITPROP_Folder, m_bFolder)
    KQ_CTLPROP(CKqEdit, L"mustexist", VT_BOOL, &KQEDITPROP_MustExist, m_bMustExist)
    KQ_CTLPROP(CKqEdit, L"sign", VT_BOOL, &KQEDITPROP_Sign, m_bSign)
    KQ_CTLPROP(CKqEdit, L"format", VT_BSTR, &KQEDITPROP_Format, m_strFormat)
    KQ_CTLPROP(CKqEdit, L"filefilter", VT_BSTR, &KQEDITPROP_FileFilter, m_strFileFilter)
    KQ_CTLPROP(CKqEdit, L"defdir", VT_BSTR, &KQEDITPROP_DefDir, m_strDefDir)
    KQ_CTLPROP(CKqEdit, L"decimals", VT_I4, &KQEDITPROP_Decimals, m_nDecimals)
    KQ_CTLPROP(CKqEdit, L"major", VT_R8, &KQEDITPROP_Major, m_dMajor)
    KQ_CTLPROP(CKqEdit, L"minor", VT_R8, &KQEDITPROP_Minor, m_dMinor)
    KQ_CTLPROP(CKqEdit, L"snap", VT_R8, &KQEDITPROP_Snap, m_dSnap)
KQ_END_CTLPROPMAP()
// clang-format on

CKqEdit::CKqEdit()
    : m_crText(RGB(235, 235, 235)), m_crDisabledText(KQCtlGetDisabledTextColor()), m_crFill(RGB(0, 0, 0)),
      m_crDisabledFill(RGB(70, 70, 70))
{
    // The two embedded interface objects reach the control through these back pointers, which have
    // to be set before GetControlFace hands either of them out.
    m_xKqEdit.m_pThis = this;
    m_xKqEditInput.m_pThis = this;
    SetValueType(VT_BSTR);
    // The qualified call bypasses CKqEdit::SetCtlStyle, which would also rewrite m_bSign and the
    // click flag and, for a numeric style, show a value.
    CKqBase::SetCtlStyle(0xFFFFFFFF, KQEDS_DEFAULT);
    SharedEditSkin& skin = EditSkin();
    // The old count is tested: the edit that raises it from 0 to 1 loads the skin, and later ones
    // share it.
    if (skin.live++ == 0) {
        KQCtlRegisterOwnSkins();
        // The order gives the image states PaintControl asks for: index 0 is normal, index 1 is
        // disabled or read-only.
        const int ids[] = {KQEDIT_SKIN_NORMAL, KQEDIT_SKIN_DISABLED};
        const RECT stretch{9, 0, 53, 0};
        skin.list = std::make_unique<CKqImageList>();
        skin.list->Create(2, ids, &stretch, KQCtlGetModuleInstance());
    }
}

CKqEdit::~CKqEdit()
{
    SharedEditSkin& skin = EditSkin();
    // An empty lock rectangle means this edit never painted the skin and holds no lock. The lock
    // has to go back before the list itself can be dropped below.
    if (skin.list && m_rcSkinLock.right > m_rcSkinLock.left)
        skin.list->Unlock(m_rcSkinLock, m_nSkinLockState);
    if (--skin.live == 0)
        skin.list.reset();
    // Gives back the one reference held since Parser created the object or SetParser replaced it.
    if (m_pParser)
        m_pParser->Release();
}

QWidget* CKqEdit::CreateWidget(QWidget* parent)
{
    return new CLineEdit(parent);
}

// Null until the widget exists, so callers test the result before using it.
QLineEdit* CKqEdit::LineEdit() const
{
    return qobject_cast<QLineEdit*>(GetWidget());
}

// Hands out the embedded objects without adding a reference here; any other interface id yields
// null.
IUnknown* CKqEdit::GetControlFace(REFIID riid)
{
    if (riid == IID_IKQEdit)
        return &m_xKqEdit;
    if (riid == IID_IKQEditInput)
        return &m_xKqEditInput;
    return nullptr;
}

int CKqEdit::Decimals() const
{
    // Rounding reaches no further than seven places.
    return m_nDecimals < 0 ? 0 : (m_nDecimals > 7 ? 7 : static_cast<int>(m_nDecimals));
}

// Runs the base creation with commits held back, turns the loaded properties into style bits,
// commits the initial text without telling the parent, and then sets up the button, the frame and
// the typing signal.
int CKqEdit::OnCreate(const KQCTLCREATESTRUCT& create)
{
    // The window text arrives during the base's creation: kept as pending,
    // committed once the mode is known.
    m_bCreating = TRUE;
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    // The sign bit has to come before the numeric one. SetCtlStyle copies m_bSign back from the
    // style, so setting numeric first would clear the flag before it is tested here.
    if (m_bSign)
        SetCtlStyle(KQEDS_SIGN, KQEDS_SIGN);
    if (m_bNumeric) {
        SetCtlStyle(KQEDS_NUMERIC, KQEDS_NUMERIC);
        // Creates the parser early and ignores the outcome: without one, plain numbers can still
        // be entered.
        Parser();
    }
    CommitText(FALSE);
    m_bCreating = FALSE;
    // Read before UpdateFrame switches the frame off; UpdateFrame needs it to restore the toolkit
    // look under m_bNoUI.
    if (QLineEdit* edit = LineEdit())
        m_bFramedAtCreation = edit->hasFrame() ? TRUE : FALSE;
    UpdateBrowseButton();
    UpdateFrame();
    // textEdited reports typing and not setText, so the control's own updates do not come back
    // through here. With the line edit as context object, the connection and its captured pointer
    // end with that widget.
    if (QLineEdit* edit = LineEdit())
        QObject::connect(edit, &QLineEdit::textEdited, edit, [this](const QString& text) {
            std::wstring w = text.toStdWString();
            OnTextEdited(CString(w.c_str()));
        });
    return 0;
}

// Typing only fills m_strPending and marks it dirty. The value changes later, on focus loss, Enter
// or GetValue, unless the style asks for a commit at every change.
void CKqEdit::OnTextEdited(const CString& text)
{
    if (m_nTextGuard > 0)
        return;
    m_bDirty = TRUE;
    m_strPending = IsNumericMode() ? Trimmed(text) : text;
    if (GetCtlStyle() & KQEDS_COMMITEVERYCHANGE)
        CommitText(TRUE);
}

// Separates text set from outside, which is a new entry to commit, from text the control sets
// itself while m_nTextGuard is raised. Null is taken as empty text, and an outside entry commits
// without notifying the parent.
void CKqEdit::OnSetText(LPCWSTR text)
{
    // Has to be read before the guard is raised for the base call. The guard is a counter and not
    // a flag, so nested updates unwind correctly.
    const BOOL outside = m_nTextGuard == 0;
    ++m_nTextGuard;
    CKqBase::OnSetText(text);
    --m_nTextGuard;
    if (!outside)
        return;
    m_bDirty = TRUE;
    const CString shown(text ? text : L"");
    m_strPending = IsNumericMode() ? Trimmed(shown) : shown;
    // During creation the mode is not settled yet; OnCreate commits the pending text itself.
    if (!m_bCreating)
        CommitText(FALSE);
}

// Creates the parser on first need and keeps it. The returned pointer is borrowed, so callers must
// not release it. After a failed creation null is returned and the next call tries again.
ISimpleParser* CKqEdit::Parser()
{
    if (m_pParser)
        return m_pParser;
    ISimpleParser* parser = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SimpleParser, nullptr, CLSCTX_INPROC_SERVER, IID_ISimpleParser,
                                reinterpret_cast<void**>(&parser))) ||
        !parser)
        return nullptr;
    parser->SetFlags(0, 2);
    m_pParser = parser;
    return m_pParser;
}

// Returns TRUE only for a finite number; on FALSE result must not be used. haveParser tells a
// missing parser apart from an expression that failed.
BOOL CKqEdit::Evaluate(const CString& text, double& result, BOOL& haveParser)
{
    ISimpleParser* parser = Parser();
    haveParser = parser ? TRUE : FALSE;
    if (!parser)
        return FALSE;
    parser->SetText(static_cast<IUnknown*>(&m_xKqEdit), text, text.GetLength());
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = 0.0;
    const HRESULT hr = parser->Evaluate(&v);
    // Detaches the parser from this call's text and from the control, neither of which it should
    // be left pointing at.
    parser->SetText(nullptr, nullptr, 0);
    BOOL ok = FALSE;
    // Success codes other than S_OK count as no result.
    if (hr == S_OK) {
        if (v.vt == VT_R8) {
            result = v.dblVal;
            ok = std::isfinite(result) ? TRUE : FALSE;
        } else {
            // The parser may answer with another type, such as an integer; it is converted, and an
            // infinite or failed conversion is refused.
            VARIANT d;
            VariantInit(&d);
            if (SUCCEEDED(VariantChangeType(&d, &v, 0, VT_R8)) && std::isfinite(d.dblVal)) {
                result = d.dblVal;
                ok = TRUE;
            }
            VariantClear(&d);
        }
    }
    VariantClear(&v);
    return ok;
}

// Applies an operator typed after the operand to the current value. With 10 in the control, "4-"
// gives 10 - 4 = 6 and "2/" gives 10 / 2 = 5. Without an operator the operand itself is the
// result.
BOOL CKqEdit::ApplyOperator(wchar_t op, double operand, double current, DWORD& kind, double& result)
{
    result = operand;
    if (!op) {
        m_dLastOperand = 0.0;
        return TRUE;
    }
    m_dLastOperand = operand;
    // Swaps the number bit for the relative one but keeps an expression bit, so an evaluated
    // operand followed by * ends as expression, relative and multiply together.
    kind = (kind & ~KQEDIN_NUMBER) | KQEDIN_RELATIVE;
    switch (op) {
    case L'+':
        kind |= KQEDIN_ADD;
        result = operand + current;
        break;
    case L'-':
        kind |= KQEDIN_SUBTRACT;
        result = current - operand;
        break;
    case L'*':
        kind |= KQEDIN_MULTIPLY;
        result = operand * current;
        break;
    default:
        kind |= KQEDIN_DIVIDE;
        // Dividing by zero fails and leaves the current value as the result, which makes
        // CommitText beep and restore the old text.
        if (operand == 0.0) {
            result = current;
            return FALSE;
        }
        result = current / operand;
        break;
    }
    return TRUE;
}

// Turns an entry into a value in steps: split off a trailing operator, read the rest as a number
// or else evaluate it, apply the operator, round, then clamp. Returns FALSE when nothing usable
// came out; value then still holds the current value.
BOOL CKqEdit::ParseEntry(const CString& entry, DWORD& kind, BOOL& outOfRange, double& value)
{
    kind = KQEDIN_NUMBER;
    outOfRange = FALSE;
    const double current = KQCtlVariantToDouble(m_value);
    value = current;
    CString text = entry;
    text.TrimRight();
    // A field the user has emptied therefore commits as zero.
    if (text.IsEmpty())
        text = L"0";
    wchar_t op = 0;
    // Only the last character can be the operator, so "-5" remains a negative number while "5-"
    // means subtract 5 from the current value.
    const wchar_t last = text[text.GetLength() - 1];
    if (last == L'+' || last == L'-' || last == L'*' || last == L'/') {
        op = last;
        text = text.Left(text.GetLength() - 1);
    }
    double operand = current;
    BOOL error = FALSE;
    // Plain numbers are read first, so they work without a parser and are not marked as
    // expressions.
    if (!ReadNumber(text, operand)) {
        BOOL haveParser = FALSE;
        double evaluated = 0.0;
        if (Evaluate(text, evaluated, haveParser)) {
            operand = evaluated;
            // Tells the next GetValue that the expression has just been worked out and need not be
            // evaluated again.
            m_bEvaluated = TRUE;
        } else {
            // Without a parser nothing but a number is understood.
            error = TRUE;
            operand = current;
        }
        kind = KQEDIN_EXPRESSION;
    }
    if (error)
        return FALSE;

    double result = operand;
    if (!ApplyOperator(op, operand, current, kind, result))
        return FALSE; // the commit beeps
    // Catches "inf" and "nan" typed as numbers as well as overflow, such as "10*" while the value
    // is 1e308.
    if (!std::isfinite(result))
        return FALSE;
    // Rounding comes before clamping so that it cannot push the value out of range. With one
    // decimal and a maximum of 0.96, an entry of 0.96 rounds to 1.0 and is clamped back to 0.96;
    // the other order would leave 1.0.
    result = FixToDec(result, Decimals());
    value = ClampToRange(result, &m_minimum, &m_maximum, &outOfRange);
    return TRUE;
}

// Makes the pending text the value. Returns TRUE if a value was stored; notify decides whether the
// parent hears of it. Whatever the outcome of a parse, the pending text is used up.
BOOL CKqEdit::CommitText(BOOL notify)
{
    BOOL stored = FALSE;
    if (IsNumericMode()) {
        // Nothing was entered since the last commit. An emptied field is dirty, gets past this
        // test and becomes zero.
        if (m_strPending.IsEmpty() && !m_bDirty)
            return FALSE;
        // When Parser succeeds it has also set m_pParser, so the pointer used in the next line is
        // valid on both paths.
        if (m_pParser || Parser())
            m_pParser->ResetSuppliers();
        DWORD kind = KQEDIN_NUMBER;
        BOOL outOfRange = FALSE;
        double value = 0.0;
        const BOOL parsed = ParseEntry(m_strPending, kind, outOfRange, value);
        // An entry outside the range is clamped and still accepted, but announced with a beep,
        // except when the control had no defined value before.
        if (!parsed || (outOfRange && !m_bValueUndefined))
            KQCtlMessageBeep(MB_ICONWARNING);
        if (!parsed) {
            // A refused entry is dropped and the old value shown again; m_dwLastInput still
            // describes the last accepted input.
            m_strPending.Empty();
            m_bDirty = FALSE;
            RefreshText();
            return FALSE;
        }
        // The typed text is kept for expressions and relative entries, because GetValue may
        // evaluate it again and GetLastInput returns it for expressions.
        if (kind != KQEDIN_NUMBER)
            m_strCommitted = m_strPending;
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = value;
        // Saved before the call that can change it. A control leaving the undefined state counts
        // as changed even if the base call returns FALSE.
        const BOOL wasUndefined = m_bValueUndefined;
        stored = CKqBase::SetValue(&v) || wasUndefined;
        // Set before any notification goes out, so a parent asking for the last input gets the
        // kind of this entry.
        m_dwLastInput = kind;
        if (stored)
            RefreshText();
        else
            ShowValue(value);
    } else if (m_bDirty && m_strPending != m_strCommitted) {
        // Text equal to the committed text does not get here. SetValue runs RefreshText, which
        // updates m_strCommitted for the next comparison.
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(m_strPending);
        stored = SetValue(&v);
        VariantClear(&v);
    }
    // Cleared before the parent is notified, so a handler that calls GetValue does not commit the
    // same entry a second time.
    m_strPending.Empty();
    m_bDirty = FALSE;
    if (stored && notify)
        NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    return stored;
}

// Writes a number into the field without touching the stored value. An undefined value shows as an
// empty field, and KQEDS_KEEPZEROS decides how the formatter treats trailing zeros.
void CKqEdit::ShowValue(double value)
{
    if (m_bCreating)
        return;
    CString text;
    if (!m_bValueUndefined)
        FormatDoubleValue(text, FixToDec(value, Decimals()), static_cast<ULONG>(Decimals()), m_bSign,
                          (GetCtlStyle() & KQEDS_KEEPZEROS) ? FALSE : TRUE);
    // The raised guard keeps OnSetText from taking this text for a new entry.
    ++m_nTextGuard;
    if (QLineEdit* edit = LineEdit())
        edit->setText(QString::fromWCharArray(static_cast<LPCWSTR>(text)));
    --m_nTextGuard;
}

// Brings the field in line with m_value. In numeric mode it also snaps and clamps m_value itself,
// so what is read back matches what is shown; the optional value receives the adjusted number.
void CKqEdit::RefreshText(VARIANT* value)
{
    ++m_nTextGuard;
    QLineEdit* edit = LineEdit();
    if (m_bValueUndefined) {
        if (edit)
            edit->clear();
        m_strCommitted.Empty();
    } else if (IsNumericMode()) {
        double v = KQCtlVariantToDouble(m_value);
        // With a snap of 5, 7 becomes ceil(1.4) * 5 = 10 and -7 becomes ceil(-1.4) * 5 = -5. Exact
        // multiples stay unchanged.
        if (m_dSnap != 0.0 && std::fmod(v, m_dSnap) != 0.0)
            v = std::ceil(v / m_dSnap) * m_dSnap; // the next interval up, whatever the sign
        // Clamping comes last, so the range wins over the snap: with a snap of 5 and a maximum of
        // 8, 7 ends at 8.
        v = ClampToRange(v, &m_minimum, &m_maximum, nullptr);
        VariantClear(&m_value);
        m_value.vt = VT_R8;
        m_value.dblVal = v;
        if (value) {
            VariantClear(value);
            value->vt = VT_R8;
            value->dblVal = v;
        }
        ShowValue(v);
    } else {
        VARIANT text;
        VariantInit(&text);
        // A value with no text form leaves the committed text and the field empty.
        if (SUCCEEDED(VariantChangeType(&text, &m_value, 0, VT_BSTR)) && text.bstrVal)
            m_strCommitted = text.bstrVal;
        else
            m_strCommitted.Empty();
        VariantClear(&text);
        if (edit)
            edit->setText(QString::fromWCharArray(static_cast<LPCWSTR>(m_strCommitted)));
    }
    --m_nTextGuard;
}

BOOL CKqEdit::SetValue(const VARIANT* value)
{
    // A value set by a program counts as a plain number. StepValue relies on this order and writes
    // its own kind after calling here.
    m_dwLastInput = KQEDIN_NUMBER;
    if (!CKqBase::SetValue(value))
        return FALSE;
    RefreshText();
    return TRUE;
}

// Reading commits pending text first, so a caller sees what has been typed even while the field
// has focus. That commit does not notify the parent.
BOOL CKqEdit::GetValue(VARIANT* value)
{
    const BOOL committed = CommitText(FALSE);
    // Evaluates again only if the last input was an expression, nothing was stored just now, and
    // the commit has not already evaluated it.
    if (IsNumericMode() && (m_dwLastInput & KQEDIN_EXPRESSION) && !committed && !m_bEvaluated &&
        !m_strCommitted.IsEmpty()) {
        // An expression may name symbols that changed since it was typed.
        CString text = m_strCommitted;
        text.TrimRight();
        const wchar_t last = text.IsEmpty() ? 0 : text[text.GetLength() - 1];
        if (last == L'+' || last == L'-' || last == L'*' || last == L'/')
            text = text.Left(text.GetLength() - 1);
        double result = 0.0;
        BOOL haveParser = FALSE;
        // Relative entries are left alone: applying "5+" again at every read would add 5 each
        // time.
        if (!(m_dwLastInput & KQEDIN_RELATIVE)) {
            if (!Evaluate(text, result, haveParser))
                return FALSE;
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_R8;
            v.dblVal = FixToDec(result, Decimals());
            // The base call is used because CKqEdit::SetValue would reset m_dwLastInput to a plain
            // number, and later reads would stop following the symbols.
            CKqBase::SetValue(&v);
        }
    }
    // The skip covers a single read; the next one evaluates the expression again.
    m_bEvaluated = FALSE;
    return CKqBase::GetValue(value);
}

void CKqEdit::SetCtlStyle(DWORD mask, DWORD bits)
{
    const DWORD before = GetCtlStyle();
    CKqBase::SetCtlStyle(mask, bits);
    const DWORD style = GetCtlStyle();
    // The exclusive or leaves the bits that changed, so the frame and palette are rebuilt only
    // when one of these three did.
    if (((before ^ style) & (KQCTLS_NOUI | KQEDS_OWNBACKGROUND | KQEDS_SEETHROUGH)) && IsCreated())
        UpdateFrame();
    // The numeric style brings the double value type with it, and the text is rewritten from the
    // value on every style change made in this mode.
    if (style & KQEDS_NUMERIC) {
        if (GetValueType() != VT_R8)
            SetValueType(VT_R8);
        ShowValue(KQCtlVariantToDouble(m_value));
    }
    // These flags mirror the style. Code that sets a flag alone loses it at the next style change.
    m_bSign = (style & KQEDS_SIGN) ? TRUE : FALSE;
    m_bCtrlShiftClick = (style & KQEDS_CTRLSHIFTCLICK) ? TRUE : FALSE;
    if (QWidget* widget = GetWidget())
        widget->update();
}

// Handles the symbol table property here and sends everything else, including a null id, to the
// base. The value has to be a VT_UNKNOWN that supports IID_IParserSymTable.
HRESULT CKqEdit::SetCtlProperty(const GUID* id, int index, const VARIANT* value)
{
    if (!id || *id != KQEDITPROP_SymbolTable)
        return CKqBase::SetCtlProperty(id, index, value);
    if (!value || value->vt != VT_UNKNOWN || !value->punkVal)
        return E_INVALIDARG;
    IUnknown* table = nullptr;
    const HRESULT hr = value->punkVal->QueryInterface(IID_IParserSymTable, reinterpret_cast<void**>(&table));
    if (FAILED(hr))
        return hr;
    ISimpleParser* parser = Parser();
    if (!parser) {
        table->Release();
        return E_UNEXPECTED;
    }
    parser->AddSupplier(table);
    // Gives back the reference from QueryInterface; AddSupplier has been called by then.
    table->Release();
    return S_OK;
}

// Picks the step for a kind, or from the modifier keys if kind is 0. A range of 0 to 1 gives
// 0.001, 0.01 and 0.1; a range of 0 to 100 gives 0.1, 1 and 10.
double CKqEdit::StepSize(int kind, Qt::KeyboardModifiers keys)
{
    m_nDragDivider = 3;
    if (kind == 0)
        kind = StepKindFromKeys(keys);
    const double range = KQCtlVariantToDouble(m_maximum) - KQCtlVariantToDouble(m_minimum);
    // Without bounds the difference overflows to infinity, which is not small, so the larger steps
    // apply. A minimum above the maximum selects the small ones.
    const bool small = (range > 0.0 && range <= 1.0) || range < 0.0;
    double fine = small ? 0.001 : 0.1;
    double normal = small ? 0.01 : 1.0;
    double coarse = small ? 0.1 : 10.0;
    // The major step sets the normal size and ten times it the coarse one, so 5 gives 5 and 50.
    // The minor step replaces just the fine size.
    if (m_dMajor != 0.0) {
        normal = m_dMajor;
        coarse = 10.0 * m_dMajor;
    }
    if (m_dMinor != 0.0)
        fine = m_dMinor;
    return kind == 1 ? fine : (kind == 3 ? coarse : normal);
}

void CKqEdit::StepValue(int direction, BOOL keyboard, int kind, Qt::KeyboardModifiers keys)
{
    // Asked before the mode is tested: if the scrub message is answered, the step is taken as done
    // and the value is not touched here, even in a text edit.
    if (SendScrubMessage(direction, keyboard, nullptr))
        return;
    if (!IsNumericMode())
        return;
    const double step = StepSize(kind, keys);
    if (step == 0.0)
        return;
    const double current = KQCtlVariantToDouble(m_value);
    const double next = ClampToRange(direction > 0 ? current + step : current - step, &m_minimum, &m_maximum, nullptr);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = next;
    // Without m_bSyncScrub, steps made by dragging stay silent here and OnMouseRelease reports the
    // change once at the end.
    if (SetValue(&v) && (keyboard || m_bSyncScrub)) {
        m_dLastOperand = std::fabs(step);
        // Written after SetValue, which has just reset the kind. GetLastInput then reports a key
        // step as adding or subtracting the step size.
        if (keyboard)
            m_dwLastInput = direction > 0 ? (KQEDIN_RELATIVE | KQEDIN_ADD) : (KQEDIN_RELATIVE | KQEDIN_SUBTRACT);
        NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    }
}

BOOL CKqEdit::AcceptPathChar(wchar_t c) const
{
    // Of the control codes, Ctrl+C (3), Backspace (8), Ctrl+V (22) and Ctrl+X (24) pass; the
    // others are refused.
    if (c < 32)
        return c == 3 || c == 8 || c == 22 || c == 24;
    if (m_bNoPath && (c == L'\\' || c == L':' || c == L'/'))
        return FALSE;
    if (std::wcschr(L"?<>*|", c))
        return FALSE;
    // Quotes are let through only where several files can be entered.
    if (c == L'"' && !m_bMultifile)
        return FALSE;
    return TRUE;
}

// Returns TRUE when the key is used up. Home, End and the arrows need Ctrl and otherwise move the
// caret as usual; the bracket keys step without it.
BOOL CKqEdit::OnStepKey(int key, Qt::KeyboardModifiers keys)
{
    const bool ctrl = keys.testFlag(Qt::ControlModifier);
    switch (key) {
    case Qt::Key_Home:
    case Qt::Key_End: {
        if (!ctrl)
            return FALSE;
        VARIANT bound;
        VariantInit(&bound);
        VariantCopy(&bound, key == Qt::Key_Home ? &m_minimum : &m_maximum);
        const double target = KQCtlVariantToDouble(bound);
        VariantClear(&bound);
        // The range has no end in this direction: the key is swallowed and the value stays.
        if (std::fabs(target) >= kNoBound)
            return TRUE;
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = target;
        if (SetValue(&v))
            NotifyParent(KQCTLN_CHANGED, 0, TRUE);
        return TRUE;
    }
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Right:
    case Qt::Key_Up:
        if (!ctrl)
            return FALSE;
        // The Ctrl needed to get here is also read as a step modifier, so with default sizes and
        // no range Ctrl+Up adds 10, and Ctrl+Shift+Up adds 0.1.
        StepValue((key == Qt::Key_Up || key == Qt::Key_Right) ? 1 : -1, TRUE, 0, keys);
        return TRUE;
    // Where Shift turns a bracket into a brace, the same key gives the fine step: "[" subtracts 1
    // and "{" subtracts 0.1 with default sizes.
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: StepValue(-1, TRUE, 0, keys); return TRUE;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: StepValue(1, TRUE, 0, keys); return TRUE;
    default: return FALSE;
    }
}

// Returns true to keep the key from the line edit. Numeric step keys are tried first, then Enter
// and Escape, then the character filter for path fields.
bool CKqEdit::OnKeyPress(QKeyEvent* event)
{
    if (m_bEditScrubbing)
        return true;
    const Qt::KeyboardModifiers keys = event->modifiers();
    if (IsNumericMode() && OnStepKey(event->key(), keys))
        return true;
    QLineEdit* edit = LineEdit();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // With this style the entry is committed here, and the focus loss below finds nothing
        // pending. Without it, that focus loss does the commit.
        if (GetCtlStyle() & KQEDS_ENTERCOMMITS)
            CommitText(TRUE);
        if (edit)
            edit->clearFocus();
        return true;
    }
    if (event->key() == Qt::Key_Escape && !keys.testFlag(Qt::ControlModifier)) {
        RefreshText();
        // The pending text has to be gone before the focus is dropped, because OnKillFocus would
        // otherwise commit the entry being cancelled.
        m_strPending.Empty();
        m_bDirty = FALSE;
        if (edit)
            edit->clearFocus();
        return true;
    }
    // Tab is exempt because its character, code 9, would be refused and focus could not leave the
    // field by keyboard.
    if ((m_bFile || m_bFolder) && !event->text().isEmpty() && event->key() != Qt::Key_Tab &&
        event->key() != Qt::Key_Backtab) {
        for (const QChar c : event->text())
            if (!AcceptPathChar(static_cast<wchar_t>(c.unicode()))) {
                KQCtlMessageBeep(kBeepOk);
                return true;
            }
    }
    return false;
}

bool CKqEdit::OnMousePress(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const Qt::KeyboardModifiers keys = event->modifiers();
    // A middle click moves the focus here and, if the style asks for it, selects the whole text.
    // It is ignored as such while a left-button drag is being tracked.
    if (event->button() == Qt::MiddleButton && !m_bTracking) {
        m_bMiddleClick = TRUE;
        QLineEdit* edit = LineEdit();
        const bool hadFocus = edit && edit->hasFocus();
        if (edit)
            edit->setFocus(Qt::MouseFocusReason);
        if (edit && (!hadFocus || (GetCtlStyle() & KQEDS_MIDDLESELECTS)))
            if (GetCtlStyle() & KQEDS_MIDDLESELECTS)
                edit->selectAll();
        m_bMiddleClick = FALSE;
        return true;
    }
    if (event->button() != Qt::LeftButton)
        return m_bEditScrubbing;
    if (m_bCtrlShiftClick && keys.testFlag(Qt::ControlModifier) && keys.testFlag(Qt::ShiftModifier)) {
        NotifyParent(KQCTLN_EDITCTRLSHIFTCLICK, 0, TRUE);
        return true;
    }
    // The press just arms the drag. OnMouseMove turns it into a scrub once the pointer is far
    // enough outside, so ordinary clicks and selections still work.
    if (IsNumericMode() || (GetCtlStyle() & KQEDS_DRAGSCRUB)) {
        m_ptAnchor = m_ptLastDrag = POINT{p.x(), p.y() + 8};
        m_bEditScrubbing = FALSE;
        m_bTracking = TRUE;
    }
    QLineEdit* edit = LineEdit();
    if (edit && !edit->hasFocus() && (GetCtlStyle() & KQEDS_SELECTONFOCUSCLICK)) {
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        return true; // the line edit would place the caret over the selection
    }
    return false;
}

// Turns a drag into steps. Returning false leaves the move to the line edit for text selection;
// once scrubbing has begun the moves are used up here.
bool CKqEdit::OnMouseMove(QMouseEvent* event)
{
    if (!(GetCtlStyle() & KQEDS_DRAGSCRUB) || !m_bTracking)
        return false;
    const QPoint p = event->position().toPoint();
    // The signs make clockwise movement around the anchor positive: right above it, down on its
    // right, left below it and up on its left. A positive sum steps up, a negative one down.
    int a = p.x() - m_ptLastDrag.x;
    if (p.y() > m_ptAnchor.y)
        a = -a;
    int b = p.y() - m_ptLastDrag.y;
    if (p.x() < m_ptAnchor.x)
        b = -b;
    // m_ptLastDrag is not moved on here, so slow movement adds up until it reaches the minimum.
    if (std::abs(a + b) < kScrubMinMove)
        return m_bEditScrubbing;
    m_ptLastDrag = POINT{p.x(), p.y()};
    if (m_bEditScrubbing) {
        // The counter is tested before it is raised. With a divider of 3, three accepted moves
        // pass and the fourth one steps.
        const bool step = m_nDragCounter >= m_nDragDivider;
        ++m_nDragCounter;
        if (step) {
            StepValue(a + b > 0 ? 1 : -1, FALSE, 0, event->modifiers());
            m_nDragCounter = 0;
        }
        return true;
    }
    // The widget's own size: a hidden widget hears of its resize only when shown.
    const QRect area = GetWidget() ? GetWidget()->rect() : QRect();
    const RECT r{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
    // For an edit of 100 by 20 pixels, x from -85 to 184 and y from -25 to 44 still belong to
    // normal editing.
    if (p.x() >= r.left - kScrubMarginX && p.x() < r.right + kScrubMarginX && p.y() >= r.top - kScrubMarginY &&
        p.y() < r.bottom + kScrubMarginY)
        return false;
    m_bEditScrubbing = TRUE;
    m_nDragCounter = 0;
    // The answer is remembered so that the release ends the scrub the same way it began, by
    // message or by notification.
    m_bScrubAnswered = SendBeginScrub();
    if (!m_bScrubAnswered)
        NotifyParent(KQCTLN_BEGINSCRUB, 0, TRUE);
    return true;
}

bool CKqEdit::OnMouseRelease(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    m_bTracking = FALSE;
    // A release without a scrub goes on to the line edit, which has to finish its own click or
    // selection.
    if (!m_bEditScrubbing)
        return false;
    if (m_bScrubAnswered) {
        SendEndScrub();
    } else {
        NotifyParent(KQCTLN_ENDSCRUB, 0, TRUE);
        // With m_bSyncScrub each step has already reported the change.
        if (!m_bSyncScrub)
            NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    }
    if (!(GetCtlStyle() & KQEDS_COMMITEVERYCHANGE)) {
        if (HWND parent = KQCtlGetParent(GetCtlWindow())) {
            // While the parent handles the command the guard is up, so text it sets on this
            // control is shown but not taken as a new entry or committed.
            ++m_nTextGuard;
            KQCtlSendMessage(parent, KQ_WM_COMMAND,
                             static_cast<WPARAM>((static_cast<DWORD>(KQ_EN_CHANGE) << 16) |
                                                 (static_cast<DWORD>(GetCtlId()) & 0xFFFF)),
                             reinterpret_cast<LPARAM>(GetCtlWindow()));
            --m_nTextGuard;
        }
    }
    if ((GetCtlStyle() & KQEDS_DROPFOCUSAFTERSCRUB))
        if (QLineEdit* edit = LineEdit())
            edit->clearFocus();
    m_bEditScrubbing = FALSE;
    return true;
}

// Returning true ends the event here; cases that break pass it on to the base. Moves are the
// exception: the base sees them first and its result is dropped.
bool CKqEdit::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (OnKeyPress(static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::Wheel: {
        if (!IsNumericMode())
            break;
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        if (delta != 0)
            StepValue(delta > 0 ? 1 : -1, FALSE, 0, wheel->modifiers());
        // Used up in numeric mode even without vertical movement, so a parent does not scroll
        // under the pointer.
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (OnMousePress(static_cast<QMouseEvent*>(event)))
            return true;
        break;
    case QEvent::MouseMove: CKqBase::OnWidgetEvent(event); return OnMouseMove(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        if (OnMouseRelease(static_cast<QMouseEvent*>(event)))
            return true;
        break;
    case QEvent::Paint: {
        if (m_bNoUI)
            break; // the toolkit's own look
        QWidget* widget = GetWidget();
        {
            // The inner block ends this painter before the line edit opens its own on the same
            // widget.
            QPainter painter(widget);
            PaintControl(painter);
        }
        // A disabled edit's text is drawn here; an enabled one's by the toolkit over the field.
        if (!widget->isEnabled())
            return true;
        break;
    }
    case QEvent::Move:
    case QEvent::Resize:
    // Marks the see-through background as out of date, so the next paint captures it again.
    case QEvent::EnabledChange: m_bLayoutDirty = TRUE; break;
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

// Composes the field in an off-screen image and copies it to the widget in one go: parent
// background or skin first, then fill, then overlay, then the text if disabled. The browse
// button's strip is left out.
void CKqEdit::PaintControl(QPainter& painter)
{
    QWidget* widget = GetWidget();
    RECT clip{};
    if (!widget || g_painting || !ClipBoxInClient(painter, &clip))
        return;
    // Cleared at the very end. A return added in between would stop every edit in the process from
    // painting.
    g_painting = true;
    ApplyMargins();
    const bool browse = !m_bNoBrowser && (m_bFile || m_bFolder);
    const QRect client = widget->rect();
    QRect area = client;
    if (browse)
        area.setRight(area.right() - kBrowseWidth);
    const DWORD style = GetCtlStyle();
    if ((style & KQEDS_SEETHROUGH) && m_bLayoutDirty) {
        // The flag drops only when the whole client area is being painted; after a partial paint
        // the background is captured again next time.
        const QRect box(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
        if (box == client)
            m_bLayoutDirty = FALSE;
        // The parent's own drawing behind the text area, without its children.
        m_background = std::make_unique<QImage>(area.size(), QImage::Format_ARGB32_Premultiplied);
        m_background->fill(Qt::transparent);
        if (QWidget* parent = widget->parentWidget()) {
            const QPoint at = widget->mapToParent(area.topLeft());
            parent->render(m_background.get(), QPoint(), QRegion(QRect(at, area.size())),
                           QWidget::DrawWindowBackground);
        }
    }
    // At least one pixel each way, because an edit narrower than its browse button would give a
    // null image that cannot be painted on.
    QImage back(area.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    back.fill(Qt::transparent);
    QPainter buffer(&back);
    SharedEditSkin& skin = EditSkin();
    // With its own background the edit skips the skin and shows at most the captured parent.
    if (style & KQEDS_OWNBACKGROUND) {
        if ((style & KQEDS_SEETHROUGH) && m_background)
            buffer.drawImage(QPoint(0, 0), *m_background);
    } else if (skin.list) {
        QLineEdit* edit = LineEdit();
        const int state = widget->isEnabled() && !(edit && edit->isReadOnly()) ? 0 : 1;
        const RECT drawn{0, 0, area.width(), area.height()};
        // The rendering for this size stays cached while the edit keeps it.
        if (m_rcSkinLock.right - m_rcSkinLock.left != drawn.right ||
            m_rcSkinLock.bottom - m_rcSkinLock.top != drawn.bottom || m_nSkinLockState != state) {
            // The lock for the old size or state goes back before the new one is taken, so each
            // edit holds one at most and the destructor knows which.
            if (m_rcSkinLock.right > m_rcSkinLock.left)
                skin.list->Unlock(m_rcSkinLock, m_nSkinLockState);
            skin.list->Draw(buffer, drawn, state, KQIL_SHRINKX);
            skin.list->Lock(drawn, state);
            m_rcSkinLock = drawn;
            m_nSkinLockState = state;
        } else {
            skin.list->Draw(buffer, drawn, state, KQIL_SHRINKX);
        }
    }
    if (m_bFill)
        buffer.fillRect(back.rect(), ColourOf(m_crFill));
    const bool enabled = widget->isEnabled();
    if (m_hOverlay && (enabled || m_dwOverlayWhenDisabled != 0)) {
        const QImage overlay = KQCtlImageFromBitmap(m_hOverlay);
        // Source mode makes the overlay replace the pixels below, alpha included, where the
        // default mode would blend it in.
        buffer.setCompositionMode(QPainter::CompositionMode_Source);
        buffer.drawImage(QPoint(0, 0), overlay, QRect(0, 0, area.width(), area.height()));
        buffer.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (!enabled)
        DrawTextPart(buffer);
    buffer.end();
    painter.drawImage(area.topLeft(), back);
    g_painting = false;
}

// Draws the text of a disabled edit, for which the toolkit's painting is skipped. A font chosen
// for the control wins over the widget's own.
void CKqEdit::DrawTextPart(QPainter& painter)
{
    QWidget* widget = GetWidget();
    QLineEdit* edit = LineEdit();
    if (!widget || !edit)
        return;
    QFont font = widget->font();
    if (HFONT chosen = SelectCtlFont(nullptr, nullptr))
        KQCtlGetFontOf(chosen, font);
    painter.setFont(font);
    if (m_bFill)
        painter.fillRect(widget->rect(), ColourOf(m_crDisabledFill));
    painter.setPen(ColourOf(m_crDisabledText));
    QString text = edit->text();
    if (IsNumericMode())
        text = text.trimmed();
    const QRect room(m_nLeftMargin, m_nTopMargin, widget->width() - m_nLeftMargin, widget->height() - m_nTopMargin);
    painter.drawText(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void CKqEdit::ApplyMargins()
{
    QLineEdit* edit = LineEdit();
    if (!edit)
        return;
    const bool browse = !m_bNoBrowser && (m_bFile || m_bFolder);
    const int left = m_nLeftMargin;
    // A left margin of 2 gives 1 on the right, or 41 with the browse button, which keeps the text
    // from running under it.
    const int right = (left > 0 ? left - 1 : left) + (browse ? kBrowseWidth : 0);
    const QMargins now = edit->textMargins();
    // PaintControl calls this too; setting unchanged margins would ask for another repaint every
    // time.
    if (now.left() != left || now.right() != right)
        edit->setTextMargins(left, now.top(), right, now.bottom());
}

void CKqEdit::UpdateFrame()
{
    QLineEdit* edit = LineEdit();
    if (!edit)
        return;
    // Back to the toolkit look: the frame noted at creation and a default palette, in place of the
    // transparent field.
    if (m_bNoUI) {
        edit->setFrame(m_bFramedAtCreation != FALSE);
        edit->setPalette(QPalette());
        return;
    }
    edit->setFrame(false);
    // The field shows what the control draws under it, the text in the control's colour.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, ColourOf(m_crText));
    edit->setPalette(palette);
    // The skin has one fixed height. OnSize calls this method again after a resize, and the height
    // test stops that from going round.
    if (!(GetCtlStyle() & (KQEDS_OWNBACKGROUND | KQEDS_SEETHROUGH)) && edit->height() != KQEDIT_SKIN_HEIGHT)
        edit->resize(edit->width(), KQEDIT_SKIN_HEIGHT);
}

void CKqEdit::OnSetFocus()
{
    CKqBase::OnSetFocus();
    // A nonzero module-wide style replaces these two bits each time the focus arrives; zero leaves
    // the control's own. The base call avoids rewriting the number in the field.
    if (const DWORD moduleStyle = KQCtlGetEditStyle(); moduleStyle != 0)
        CKqBase::SetCtlStyle(KQEDS_SELECTONFOCUSCLICK | KQEDS_MIDDLESELECTS,
                             moduleStyle & (KQEDS_SELECTONFOCUSCLICK | KQEDS_MIDDLESELECTS));
}

void CKqEdit::OnSize(int width, int height)
{
    CKqBase::OnSize(width, height);
    if (width < 1)
        return;
    // Integer division gives 32: an edit 31 pixels wide falls back to the toolkit look, one of 32
    // keeps the skin.
    constexpr int kHalfSkinWidth = 65 / 2;
    if (width < kHalfSkinWidth) {
        if (!m_bSmall && !m_bInsideControl && !(GetCtlStyle() & KQEDS_OWNBACKGROUND)) {
            // Remembers that the plain look came from the size, so growing again undoes it but not
            // a KQCTLS_NOUI set by someone else.
            m_bSmall = TRUE;
            m_nLeftMargin = 0;
            SetCtlStyle(KQCTLS_NOUI, KQCTLS_NOUI);
        }
    } else if (m_bSmall) {
        m_bSmall = FALSE;
        m_nLeftMargin = 2;
        SetCtlStyle(KQCTLS_NOUI, 0);
    }
    ApplyMargins();
    if (QPushButton* button = BrowseButton())
        button->setGeometry(width - kBrowseWidth, -2, kBrowseWidth, height);
    if (!m_bCreating && IsCreated())
        UpdateFrame();
}

void CKqEdit::OnKillFocus()
{
    // An undefined value the user has not touched stays undefined when focus merely passes
    // through.
    if (m_bValueUndefined && !m_bDirty)
        m_strPending.Empty();
    else
        CommitText(TRUE);
    m_bTracking = FALSE;
    CKqBase::OnKillFocus();
}

// Path browsing ---------------------------------------------------------------

namespace {

std::wstring ToWide(const QString& text)
{
    return text.toStdWString();
}

} // namespace

void CKqEdit::OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index)
{
    if (id && (*id == KQEDITPROP_NoBrowser || *id == KQEDITPROP_File || *id == KQEDITPROP_Folder))
        UpdateBrowseButton();
    CKqBase::OnCtlPropertyChanged(name, id, index);
}

// The button is looked up by name among the direct children and not stored, so no pointer can
// outlive it; the widget owns it.
QPushButton* CKqEdit::BrowseButton() const
{
    QWidget* widget = GetWidget();
    return widget ? widget->findChild<QPushButton*>(QStringLiteral("browse"), Qt::FindDirectChildrenOnly) : nullptr;
}

// Makes the button's presence match the properties and can be called repeatedly. The text limit
// goes with it: 260 characters with a button, 32767, the QLineEdit default, without.
void CKqEdit::UpdateBrowseButton()
{
    QLineEdit* edit = LineEdit();
    if (!edit)
        return;
    const bool wanted = !m_bNoBrowser && (m_bFile || m_bFolder);
    QPushButton* button = BrowseButton();
    if (wanted && !button) {
        button = new QPushButton(QStringLiteral("..."), edit);
        button->setObjectName(QStringLiteral("browse"));
        button->setGeometry(edit->width() - kBrowseWidth, -2, kBrowseWidth, edit->height());
        button->show();
        QObject::connect(button, &QPushButton::clicked, edit, [this] { OnBrowse(); });
        edit->setMaxLength(kPathRoom);
    } else if (!wanted && button) {
        delete button;
        edit->setMaxLength(32767);
    }
    ApplyMargins();
}

// Asks for a file or folder and commits the choice as if it had been typed, with notification.
// Returns FALSE if cancelled, unchanged or not stored. With both modes set, file wins.
BOOL CKqEdit::OnBrowse()
{
    QLineEdit* edit = LineEdit();
    if (!edit)
        return FALSE;
    const std::wstring text = ToWide(edit->text().left(kPathRoom));
    std::wstring path;
    if (m_bFile) {
        // The start folder goes to the browser; the process's folder stays as it is.
        const std::size_t slash = text.find_last_of(platform::kPathSeparator);
        // Takes the part up to and including the last separator, and replaces the default folder
        // property with it. Text without a separator makes it empty.
        m_strDefDir = slash == std::wstring::npos ? CString() : CString(text.substr(0, slash + 1).c_str());
        CString filter = m_strFileFilter;
        if (filter.IsEmpty())
            filter = L"All files (*.*)|*.*";
        else if (filter[filter.GetLength() - 1] != L'|')
            filter += L"|";
        IKQModalBrowser* browser = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_KQModalBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IKQModalBrowser,
                                       reinterpret_cast<void**>(&browser))) &&
            browser) {
            wchar_t name[kPathRoom] = {};
            wchar_t folder[kPathRoom] = {};
            platform::CopyTextToField(text.c_str() + (slash == std::wstring::npos ? 0 : slash + 1), name,
                                      platform::FieldFit::Cut);
            platform::CopyTextToField(static_cast<LPCWSTR>(m_strDefDir), folder, platform::FieldFit::Cut);
            browser->SetFilter(filter);
            browser->SetTitle(L"Select File");
            const HRESULT hr = browser->BrowseOpen(name, folder, kPathRoom, kPathRoom);
            browser->Release();
            if (hr != S_OK)
                return FALSE;
            path = platform::JoinPath(folder, name); // the whole name: nothing is cut off its end
        } else {
            // Without the system's browser the toolkit's file dialog asks.
            QStringList patterns;
            const QStringList parts = QString::fromWCharArray(filter).split(QLatin1Char('|'), Qt::SkipEmptyParts);
            // The filter holds pairs of label and pattern: "Images|*.png;*.jpg|" becomes "Images
            // (*.png *.jpg)". A label without a pattern at the end is left out.
            for (int i = 0; i + 1 < parts.size(); i += 2)
                patterns << QStringLiteral("%1 (%2)").arg(
                    parts[i], QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
            const QString chosen =
                QFileDialog::getOpenFileName(GetWidget(), QStringLiteral("Select File"),
                                             QString::fromWCharArray(m_strDefDir), patterns.join(QStringLiteral(";;")));
            if (chosen.isEmpty())
                return FALSE;
            path = ToWide(chosen);
        }
    } else if (m_bFolder) {
        wchar_t chosen[kPathRoom] = {};
        if (KQSelectFolder(GetCtlWindow(), text.c_str(), L"Select a folder from the list below:", chosen, kPathRoom) !=
            S_OK)
            return FALSE;
        path = chosen;
    } else {
        return FALSE;
    }
    // Choosing the same path again, apart from case, is no change.
    if (QString::fromStdWString(path).compare(QString::fromStdWString(text), Qt::CaseInsensitive) == 0)
        return FALSE;
    if (m_bNoPath) {
        const std::size_t slash = path.find_last_of(platform::kPathSeparator);
        if (slash != std::wstring::npos)
            path = path.substr(slash + 1);
    }
    // Leaves the state typing would leave, so CommitText treats the chosen path like any entry.
    m_bDirty = TRUE;
    m_strPending = path.c_str();
    ++m_nTextGuard;
    edit->setText(QString::fromStdWString(path));
    --m_nTextGuard;
    return CommitText(TRUE);
}

// Faces ---------------------------------------------------------------------

KQ_FORWARD_UNKNOWN(CKqEdit, XKqEdit)
STDMETHODIMP CKqEdit::XKqEdit::GetWindow(HWND* window)
{
    return m_pThis->m_xKqBase.GetWindow(window);
}
STDMETHODIMP CKqEdit::XKqEdit::SetValue(const VARIANT* value)
{
    // The result is dropped: the caller gets S_OK even if the value was not stored.
    m_pThis->SetValue(value);
    return S_OK;
}
STDMETHODIMP CKqEdit::XKqEdit::GetValue(VARIANT* value)
{
    // Goes through CKqEdit::GetValue, so a read from outside can commit pending text.
    m_pThis->GetValue(value);
    return S_OK;
}
STDMETHODIMP CKqEdit::XKqEdit::SetRange(const VARIANT* minimum, const VARIANT* maximum)
{
    m_pThis->SetRange(minimum, maximum);
    return S_OK;
}
STDMETHODIMP CKqEdit::XKqEdit::GetRange(VARIANT* minimum, VARIANT* maximum)
{
    m_pThis->GetRange(minimum, maximum);
    return S_OK;
}
STDMETHODIMP CKqEdit::XKqEdit::SetStyle(DWORD mask, DWORD bits)
{
    m_pThis->SetCtlStyle(mask, bits);
    return S_OK;
}
STDMETHODIMP CKqEdit::XKqEdit::GetStyle(DWORD* style)
{
    if (style)
        *style = m_pThis->GetCtlStyle();
    return S_OK;
}
STDMETHODIMP CKqEdit::XKqEdit::SetMask(const wchar_t* text)
{
    // The text is kept as the format and also set as the window text, which commits it as a value.
    m_pThis->m_strFormat = text ? text : L"";
    m_pThis->OnSetText(text ? text : L"");
    return S_OK;
}
STDMETHODIMP CKqEdit::XKqEdit::SetFormat(short width, short decimals)
{
    CKqEdit* e = m_pThis;
    if (e->m_nWidth != width || e->m_nDecimals != decimals) {
        e->m_nWidth = width;
        e->m_nDecimals = decimals;
        // Shows the value with the new number of decimals; the stored value keeps its precision.
        e->ShowValue(KQCtlVariantToDouble(e->m_value));
    }
    return S_OK;
}
STDMETHODIMP CKqEdit::XKqEdit::SetMargins(short left, short top)
{
    if (m_pThis->m_bNoUI)
        return S_OK;
    m_pThis->m_nLeftMargin = left;
    m_pThis->m_nTopMargin = top;
    if (QLineEdit* edit = m_pThis->LineEdit()) {
        const QMargins now = edit->textMargins();
        // The top margin is set here because ApplyMargins changes just the left and right ones.
        edit->setTextMargins(now.left(), top, now.right(), now.bottom());
    }
    m_pThis->ApplyMargins();
    return S_OK;
}
STDMETHODIMP CKqEdit::XKqEdit::SetStep(const VARIANT* minor, const VARIANT* major)
{
    // A null argument leaves that step as it is; zero brings back the default size in StepSize.
    if (minor)
        m_pThis->m_dMinor = KQCtlVariantToDouble(*minor);
    if (major)
        m_pThis->m_dMajor = KQCtlVariantToDouble(*major);
    return S_OK;
}
STDMETHODIMP CKqEdit::XKqEdit::IsNumeric(BOOL* numeric)
{
    if (numeric)
        *numeric = m_pThis->IsNumericMode();
    return S_OK;
}
STDMETHODIMP CKqEdit::XKqEdit::SetSnap(double snap)
{
    // The present value is not snapped now; that happens at the next RefreshText.
    m_pThis->m_dSnap = snap;
    if (QWidget* widget = m_pThis->GetWidget())
        widget->update();
    return S_OK;
}
STDMETHODIMP CKqEdit::XKqEdit::SetTextColors(COLORREF enabled, COLORREF disabled)
{
    m_pThis->m_crText = enabled;
    m_pThis->m_crDisabledText = disabled;
    if (m_pThis->IsCreated())
        m_pThis->UpdateFrame();
    if (QWidget* widget = m_pThis->GetWidget())
        widget->update();
    return S_OK;
}
STDMETHODIMP CKqEdit::XKqEdit::SetFillColors(COLORREF fill, COLORREF disabledFill)
{
    if ((fill & 0xFF) == 0xFF) {
        m_pThis->m_bFill = FALSE;
    } else {
        m_pThis->m_bFill = TRUE;
        m_pThis->m_crFill = fill;
        m_pThis->m_crDisabledFill = disabledFill;
    }
    if (QWidget* widget = m_pThis->GetWidget())
        widget->update();
    return S_OK;
}
STDMETHODIMP CKqEdit::XKqEdit::SetOverlayBitmap(HBITMAP overlay, DWORD whenDisabled)
{
    // The handle is stored as given and read at every paint, and the destructor does not free it,
    // so the caller has to keep the bitmap alive.
    m_pThis->m_hOverlay = overlay;
    m_pThis->m_dwOverlayWhenDisabled = whenDisabled;
    if (QWidget* widget = m_pThis->GetWidget())
        widget->update();
    return S_OK;
}

KQ_FORWARD_UNKNOWN(CKqEdit, XKqEditInput)
STDMETHODIMP CKqEdit::XKqEditInput::GetLastInput(VARIANT* value, BSTR* text, DWORD* kind)
{
    // For "5-" typed at 20 the kind says relative and subtract, and value receives 5, the operand,
    // while the control holds 15. Expressions return the text as typed, other input the text in
    // the field.
    CKqEdit* e = m_pThis;
    if (kind)
        *kind = e->m_dwLastInput;
    if (text) {
        if (e->m_dwLastInput & KQEDIN_EXPRESSION) {
            *text = SysAllocString(e->m_strCommitted);
        } else {
            QLineEdit* edit = e->LineEdit();
            const std::wstring shown = edit ? edit->text().toStdWString() : std::wstring();
            *text = SysAllocString(shown.c_str());
        }
    }
    if (value) {
        if (e->m_dwLastInput & KQEDIN_RELATIVE) {
            // The caller's variant type chooses the type of the result and has to be read before
            // the clear; an empty variant gets a double.
            const VARTYPE vt = value->vt == VT_EMPTY ? static_cast<VARTYPE>(VT_R8) : value->vt;
            VARIANT operand;
            VariantInit(&operand);
            operand.vt = VT_R8;
            operand.dblVal = e->m_dLastOperand;
            VariantClear(value);
            if (FAILED(VariantChangeType(value, &operand, 0, vt)))
                *value = operand;
        } else {
            // The base call reads the value without committing pending text, which could change
            // the very input being reported.
            e->CKqBase::GetValue(value);
        }
    }
    return S_OK;
}
STDMETHODIMP CKqEdit::XKqEditInput::SetParser(IUnknown* parser)
{
    ISimpleParser* simple = nullptr;
    if (!parser || FAILED(parser->QueryInterface(IID_ISimpleParser, reinterpret_cast<void**>(&simple))) || !simple)
        return E_FAIL;
    // The new reference is already held at this point, so passing the parser in use does not
    // destroy it.
    if (m_pThis->m_pParser)
        m_pThis->m_pParser->Release();
    m_pThis->m_pParser = simple;
    return S_OK;
}
// Does not create a parser: with none present the result is null and S_FALSE. Otherwise the caller
// receives its own reference and has to release it.
STDMETHODIMP CKqEdit::XKqEditInput::GetParser(ISimpleParser** parser)
{
    if (!parser)
        return E_POINTER;
    *parser = m_pThis->m_pParser;
    if (!*parser)
        return S_FALSE;
    (*parser)->AddRef();
    return S_OK;
}

// Reaching an edit ----------------------------------------------------------

CKqEditPtr::CKqEditPtr(HWND window)
{
    if (!window)
        return;
    auto* unknown = static_cast<IUnknown*>(KQCtlGetProp(window, L"KQCTLIFACE"));
    // Any failure leaves a null pointer, which the destructor skips.
    if (!unknown || FAILED(unknown->QueryInterface(IID_IKQEdit, reinterpret_cast<void**>(&m_pEdit))))
        m_pEdit = nullptr;
}

CKqEditPtr::~CKqEditPtr()
{
    if (m_pEdit)
        m_pEdit->Release();
}

namespace {

IKQEdit* EditOf(HWND window)
{
    return static_cast<IKQEdit*>(KQCtlQueryControl(window, IID_IKQEdit));
}

} // namespace

HRESULT KQCtl_EditSetMask(HWND window, const wchar_t* text)
{
    IKQEdit* edit = EditOf(window);
    // These helpers return E_NOINTERFACE when no edit interface is found for the window.
    return edit ? edit->SetMask(text) : E_NOINTERFACE;
}

HRESULT KQCtl_EditSetFormat(HWND window, int width, int decimals)
{
    IKQEdit* edit = EditOf(window);
    return edit ? edit->SetFormat(static_cast<short>(width), static_cast<short>(decimals)) : E_NOINTERFACE;
}

HRESULT KQCtl_EditSetMargins(HWND window, int left, int top)
{
    IKQEdit* edit = EditOf(window);
    return edit ? edit->SetMargins(static_cast<short>(left), static_cast<short>(top)) : E_NOINTERFACE;
}

HRESULT KQCtl_EditSetStep(HWND window, const VARIANT* minor, const VARIANT* major)
{
    IKQEdit* edit = EditOf(window);
    return edit ? edit->SetStep(minor, major) : E_NOINTERFACE;
}

BOOL KQCtl_EditIsNumeric(HWND window)
{
    IKQEdit* edit = EditOf(window);
    BOOL numeric = FALSE;
    if (edit)
        edit->IsNumeric(&numeric);
    // FALSE also covers a window that gives no edit interface.
    return numeric;
}

void KQCtlRegisterEditClass()
{
    // The static's initializer runs once per process, so repeated calls do not register the class
    // again.
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKqEdit", []() -> CKqBase* { return new CKqEdit; });
        return true;
    }();
    (void)registered;
}

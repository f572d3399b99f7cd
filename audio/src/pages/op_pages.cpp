/*
 * Builds the property pages of the EQ, fade and gain operators from tables. An item table says
 * which controls a dialog gets, and a control map ties the same control ids to properties of the
 * selected operators. The fade page adds a curve editor, which it attaches when exactly one
 * operator is selected and its curve is not driven by an expression; the editor reads and writes
 * the amount's animation keys directly. The end of the code makes the page factories, updates
 * their registry entries and registers the dialog sizes.
 */
#include "op_pages.h"

#include "eq_op.h"
#include "level_ops.h"
#include "module_instance.h"
#include "operator_factory.h"
#include "page_classes.h"

#include <corbel/expression_links.h>
#include <corbel/kq_anim.h>
#include <kestral/com_registration.h>
#include <platform/resource.h>
#include <platform/variant.h>
#include <wickel/buttons.h>
#include <wickel/lists.h>
#include <wickel/module.h>
#include <wickel/windows.h>

#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <string>

namespace sonvar {

namespace {

// A source that another component drives: an expression.
constexpr const GUID& kForeignSourceKind = IID_IKQPropertyExpression;

constexpr UINT kEqDialog = 101;
constexpr UINT kFadeDialog = 142;
constexpr UINT kGainDialog = 1;
constexpr int kCurveEditorControl = 1052;
constexpr int kFilterTypeControl = 1038;
constexpr int kUnityControl = 215;
// The button styles a subclassed button takes its kind from.
constexpr DWORD kPushButtonStyle = 0x0;
constexpr DWORD kAutoCheckBoxStyle = 0x3;
constexpr ULONG kNotBound = static_cast<ULONG>(-1);

// The control ids must match those in the page's control map. They need to be unique within one
// dialog only: 211 is the frequency here and the level on the gain page.
constexpr tagATDialogItem kEqItems[] = {
    {kFilterTypeControl, ATDialogItemKind::Combo, L"Filter Type", 0.0, 0.0, 0},
    {212, ATDialogItemKind::Number, L"Boost / Cut (dB)", -24.0, 24.0, 2},
    {211, ATDialogItemKind::Number, L"Frequency (Hz)", 20.0, 20000.0, 1},
    {210, ATDialogItemKind::Number, L"Q", 0.1, 10.0, 2},
    {213, ATDialogItemKind::Number, L"Output Gain (dB)", -60.0, 20.0, 2},
};
constexpr tagATDialogItem kFadeItems[] = {
    {231, ATDialogItemKind::Number, L"Amount", 0.0, 1.0, 3},
};
constexpr tagATDialogItem kGainItems[] = {
    {211, ATDialogItemKind::Number, L"Level (dB)", -60.0, 20.0, 2},
    {kUnityControl, ATDialogItemKind::Push, L"Unity", 0.0, 0.0, 0},
    {1057, ATDialogItemKind::Check, L"Invert phase", 0.0, 0.0, 0},
};

// A system control of the dialog (check box, push button) made a control of the library.
HWND Subclassed(QWidget* widget, DWORD style, int id, const wchar_t* text)
{
    // The style and id are set before subclassing, which takes the button's kind from the style.
    // If subclassing fails the widget is deleted, so no unmanaged button stays in the dialog, and
    // the caller leaves the row out.
    HWND window = KQCtlWindowFromWidget(widget);
    KQCtlSetWindowStyle(window, style | KQ_WS_CHILD);
    KQCtlSetDlgCtrlID(window, id);
    if (!KQCtlSubclassThis(window, nullptr, TRUE, text)) {
        delete widget;
        return nullptr;
    }
    return window;
}

CKqControlMap* BaseMap()
{
    return &CKqOlePropertyPage::m_KqControlMap;
}

} // namespace

// ---------------------------------------------------------------- the control maps

const CKqControlMapEntry CATEqOpPropPage::m_aKqControlEntries[] = {
    CKqControlMapEntry(KQDISPID_EQ_PASSBANDGAIN, VT_R8, 212, kNotBound, nullptr, 0, 0, static_cast<int>(IDS_PB_GAIN)),
    CKqControlMapEntry(KQDISPID_EQ_Q, VT_R8, 210, kNotBound, nullptr, 0, 0, static_cast<int>(IDS_Q_LABEL)),
    CKqControlMapEntry(KQDISPID_EQ_FREQUENCY, VT_R8, 211, kNotBound, nullptr, 0, 0,
                       static_cast<int>(IDS_FREQUENCY_LABEL)),
    CKqControlMapEntry(KQDISPID_EQ_OUTPUTGAIN, VT_R8, 213, kNotBound, nullptr, 0, 0,
                       static_cast<int>(IDS_OUTPUT_GAIN_LABEL)),
    CKqControlMapEntry(KQDISPID_EQ_FILTERTYPE, VT_I2, kFilterTypeControl, kNotBound, nullptr, 0, 0,
                       static_cast<int>(IDS_FILTER_TYPE_LABEL)),
    CKqControlMapEntry(),
};
CKqControlMap CATEqOpPropPage::m_KqControlMap(L"kq.chm", 2001, &BaseMap, CATEqOpPropPage::m_aKqControlEntries);

const CKqControlMapEntry CATFadeOpPropPage::m_aKqControlEntries[] = {
    CKqControlMapEntry(KQDISPID_FADE_AMOUNT, VT_R8, 231, kNotBound, nullptr, KQCME_ANIMATED, 0,
                       static_cast<int>(IDS_FADE_SLIDER)),
    CKqControlMapEntry(),
};
CKqControlMap CATFadeOpPropPage::m_KqControlMap(L"kq.chm", 2002, &BaseMap, CATFadeOpPropPage::m_aKqControlEntries);

// The Unity entry has no property (-1); it names OnUnity as its handler instead, while the other
// entries tie a control to a property.
const CKqControlMapEntry CATGainOpPropPage::m_aKqControlEntries[] = {
    CKqControlMapEntry(KQDISPID_GAIN, VT_R8, 211, kNotBound, nullptr, KQCME_ANIMATED, 0,
                       static_cast<int>(IDS_GAIN_VALUE)),
    CKqControlMapEntry(KQDISPID_INVERTPHASE, VT_BOOL, 1057, kNotBound, nullptr, 0, 0,
                       static_cast<int>(IDS_INVERT_PHASE_LABEL)),
    CKqControlMapEntry(-1, VT_EMPTY, kUnityControl, kNotBound,
                       static_cast<KQPMFN_CHANGED>(&CATGainOpPropPage::OnUnity), KQCME_NOAUTOUPDATE, 0,
                       static_cast<int>(IDS_UNITY)),
    CKqControlMapEntry(),
};
CKqControlMap CATGainOpPropPage::m_KqControlMap(L"kq.chm", 2000, &BaseMap, CATGainOpPropPage::m_aKqControlEntries);

// ---------------------------------------------------------------- the page base

CATOpPropPage::CATOpPropPage(UINT dialogId, const tagATDialogItem* items, std::size_t count)
    : CKqOlePropertyPage(dialogId, IDS_GENERAL), m_items(items, items + count)
{
    ObjectCreated();
}

CATOpPropPage::~CATOpPropPage()
{
    ObjectDestroyed();
}

HINSTANCE CATOpPropPage::GetResourceHandle()
{
    return ModuleInstance();
}

HWND CATOpPropPage::CreateItem(const tagATDialogItem& item, QWidget* dialog)
{
    switch (item.kind) {
    case ATDialogItemKind::Number: {
        // The row shows its label itself; the range and precision travel as its options.
        const std::wstring text = std::wstring(item.text) + L";min=" + std::to_wstring(item.minimum) +
                                  L";max=" + std::to_wstring(item.maximum) +
                                  L";decimals=" + std::to_wstring(item.decimals);
        // For the Q item the text reads Q;min=0.100000;max=10.000000;decimals=2, since to_wstring
        // writes a double with six decimals.
        return KQCtlCreateWindow(L"kqnewnumberctrl", text.c_str(), KQ_WS_CHILD, item.control, dialog);
    }
    case ATDialogItemKind::Combo:
        return KQCtlCreateWindow(L"kqnewcomboctrl", L"", KQ_WS_CHILD | KQ_CBS_DROPDOWNLIST, item.control, dialog);
    case ATDialogItemKind::Check:
        return Subclassed(new QCheckBox(QString::fromWCharArray(item.text), dialog), kAutoCheckBoxStyle,
                          item.control, item.text);
    case ATDialogItemKind::Push:
        return Subclassed(new QPushButton(QString::fromWCharArray(item.text), dialog), kPushButtonStyle,
                          item.control, item.text);
    }
    return nullptr;
}

void CATOpPropPage::CreateControls(QWidget* dialog)
{
    dialog->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    // A layout that is already there is reused, which lets the fade page put its editor above
    // these rows.
    auto* layout = qobject_cast<QBoxLayout*>(dialog->layout());
    if (!layout)
        layout = new QVBoxLayout(dialog);
    for (const tagATDialogItem& item : m_items) {
        // The combo is created with an empty text, so it needs a label of its own; the other kinds
        // carry their text themselves.
        if (item.kind == ATDialogItemKind::Combo)
            layout->addWidget(new QLabel(QString::fromWCharArray(item.text), dialog));
        if (HWND control = CreateItem(item, dialog))
            layout->addWidget(KQCtlWidgetFromWindow(control));
    }
}

QWidget* CATOpPropPage::Control(int id) const
{
    HWND control = GetDlgItem(id);
    return control ? KQCtlWidgetFromWindow(control) : nullptr;
}

// ---------------------------------------------------------------- the three pages

CATEqOpPropPage::CATEqOpPropPage() : CATOpPropPage(kEqDialog, kEqItems, std::size(kEqItems)) {}

BOOL CATEqOpPropPage::OnInitDialog()
{
    const BOOL result = CATOpPropPage::OnInitDialog();
    if (HWND combo = GetDlgItem(kFilterTypeControl)) {
        // One entry is added and selected by its index 0. The buffer starts zeroed, so a string
        // that cannot be loaded gives an empty entry rather than stray characters.
        wchar_t peaking[261] = {};
        LoadStringW(ModuleInstance(), IDS_PEAKING, peaking, 261);
        KQCtlSendMessage(combo, KQ_CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(peaking));
        KQCtlSendMessage(combo, KQ_CB_SETCURSEL, 0, 0);
    }
    return result;
}

CATGainOpPropPage::CATGainOpPropPage() : CATOpPropPage(kGainDialog, kGainItems, std::size(kGainItems)) {}

void CATGainOpPropPage::OnUnity()
{
    // 0 dB is a factor of 10^(0/20) = 1, so the level passes unchanged.
    KqSetProperty(KQDISPID_GAIN, 0.0, KQUNDOEVENT_SINGLE);
}

CATFadeOpPropPage::CATFadeOpPropPage() : CATOpPropPage(kFadeDialog, kFadeItems, std::size(kFadeItems)) {}

CATFadeOpPropPage::~CATFadeOpPropPage()
{
    // The editor goes with the dialog in the base's end; the curve is let go first.
    DetachCurve();
}

CATFadeCurveWidget* CATFadeOpPropPage::CurveEditor() const
{
    // The editor is looked up by its id on each use instead of being kept in a pointer that could
    // outlive the dialog. Callers must expect null, for example before the controls are made.
    HWND editor = GetDlgItem(kCurveEditorControl);
    return editor ? dynamic_cast<CATFadeCurveWidget*>(KQCtlWidgetFromWindow(editor)) : nullptr;
}

void CATFadeOpPropPage::CreateControls(QWidget* dialog)
{
    // The curve editor fills the upper part, the amount row sits below it.
    auto* layout = new QVBoxLayout(dialog);
    auto* editor = new CATFadeCurveWidget(dialog);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(editor), kCurveEditorControl);
    layout->addWidget(editor, 1);
    // Called last because the base appends its rows to the layout made above. Called first, it
    // would install its own layout, and Qt does not install a second one on the same widget.
    CATOpPropPage::CreateControls(dialog);
}

BOOL CATFadeOpPropPage::OnInitDialog()
{
    const BOOL result = CATOpPropPage::OnInitDialog();
    // If the objects were set before the dialog existed, AttachCurve found no editor and did
    // nothing, so it is made up for here. A curve already attached is left alone.
    if (!m_pCurve)
        AttachCurve();
    return result;
}

HRESULT CATFadeOpPropPage::OnObjectsChanged()
{
    // The editor and m_pCurve hold references that belong to the old selection; they are released
    // before the base takes up the new one.
    DetachCurve();
    const HRESULT hr = CATOpPropPage::OnObjectsChanged();
    AttachCurve();
    return hr;
}

void CATFadeOpPropPage::DetachCurve()
{
    // Works without an editor and when nothing is attached, so the other methods call it without
    // checking first.
    if (CATFadeCurveWidget* editor = CurveEditor())
        editor->Detach();
    if (m_pCurve) {
        m_pCurve->Release();
        m_pCurve = nullptr;
    }
}

BOOL CATFadeOpPropPage::IsDrivenElsewhere()
{
    ULONG count = 0;
    IUnknown* const* objects = GetObjectArray(&count);
    // None or several objects count as not driven; AttachCurve has already turned those cases
    // away.
    if (count != 1)
        return FALSE;
    IKqAnim* anim = nullptr;
    if (FAILED(objects[0]->QueryInterface(IID_IKqAnim, reinterpret_cast<void**>(&anim))) || !anim)
        return FALSE;
    IUnknown* source = nullptr;
    // Both conditions are needed: the call must answer S_OK and hand out a source. The source is
    // wanted just for this test and is released right after.
    const BOOL driven =
        anim->GetSource(KQDISPID_FADE_AMOUNT, kForeignSourceKind, reinterpret_cast<void**>(&source), FALSE) == S_OK &&
        source;
    if (source)
        source->Release();
    anim->Release();
    return driven;
}

void CATFadeOpPropPage::AttachCurve()
{
    CATFadeCurveWidget* editor = CurveEditor();
    if (!editor)
        return;
    ULONG count = 0;
    IUnknown* const* objects = GetObjectArray(&count);
    if (count != 1) {
        // Several operators have no single curve to show. Each path that disables the editor
        // detaches first, which clears m_pCurve, so a later attach runs to the end and enables the
        // editor again.
        DetachCurve();
        editor->setEnabled(false);
        return;
    }
    // A curve driven by another component's source is not edited here.
    if (IsDrivenElsewhere()) {
        DetachCurve();
        editor->setEnabled(false);
        editor->SetReadOnly(true);
        return;
    }
    IUnknown* curve = nullptr;
    // A result other than S_OK may still come with a pointer, which is released before the editor
    // is disabled.
    if (GetProperty(KQDISPID_FADE_IN, IID_IUnknown, &curve) != S_OK || !curve) {
        if (curve)
            curve->Release();
        DetachCurve();
        editor->setEnabled(false);
        return;
    }
    // Both pointers were asked for as IUnknown, so under COM's identity rule equal pointers mean
    // the same object. The new reference is then surplus, and a redraw is enough.
    if (curve == m_pCurve && editor->IsAttached()) {
        curve->Release();
        editor->Redisplay();
        return;
    }
    DetachCurve();
    // m_pCurve takes over the reference that GetProperty gave; DetachCurve releases it. The editor
    // gets the operator, not the curve, because it edits through the operator's animation
    // interface.
    m_pCurve = curve;
    editor->setEnabled(true);
    editor->SetReadOnly(false);
    editor->Attach(objects[0]);
}

HRESULT CATFadeOpPropPage::OnOnChanged(long dispid)
{
    const HRESULT hr = CATOpPropPage::OnOnChanged(dispid);
    CATFadeCurveWidget* editor = CurveEditor();
    if (!editor)
        return hr;
    // These two leave the curve object as it is, so reading the keys again is enough. The
    // properties below can replace the curve or change what drives it, so AttachCurve makes its
    // whole decision anew.
    if (dispid == KQDISPID_STARTTIME || dispid == KQDISPID_DURATION)
        editor->Redisplay();
    // A new or newly driven curve is taken again; the same one is redrawn.
    if ((dispid == KQDISPID_FADE_IN || dispid == KQDISPID_FADE_AMOUNT) && GetObjectCount() == 1)
        AttachCurve();
    return hr;
}

// ---------------------------------------------------------------- the curve editor

CATFadeCurveWidget::CATFadeCurveWidget(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(160, 80);
}

void CATFadeCurveWidget::Attach(IUnknown* fade)
{
    // Releases the earlier interface before the member is overwritten. With null, or an object
    // without IKqAnim, the editor stays empty.
    Detach();
    if (fade)
        fade->QueryInterface(IID_IKqAnim, reinterpret_cast<void**>(&m_pAnim));
    Redisplay();
}

void CATFadeCurveWidget::Detach()
{
    if (m_pAnim)
        m_pAnim->Release();
    m_pAnim = nullptr;
    m_points.clear();
    update();
}

// The points are a copy of the animation's keys, rebuilt from scratch each time; the animation
// itself holds the data.
void CATFadeCurveWidget::Redisplay()
{
    m_points.clear();
    if (m_pAnim) {
        const DISPID id = KQDISPID_FADE_AMOUNT;
        double time = 0.0;
        if (m_pAnim->FirstKey(&id, 1, &time) == S_OK) {
            // The walk ends at 1024 points or when the next key is not later than the current one,
            // so an animation that repeats a time cannot loop forever.
            for (int guard = 0; guard < 1024; ++guard) {
                double value = 0.0;
                m_pAnim->Eval(time, &id, &value, 1);
                m_points.push_back({time, value});
                double next = 0.0;
                if (m_pAnim->NextKey(time, &id, 1, &next, KQANIMMODE_DEFAULT) != S_OK || next <= time)
                    break;
                time = next;
            }
        }
    }
    update();
}

HRESULT CATFadeCurveWidget::SetPoint(std::size_t index, double time, double value)
{
    // A key is addressed by its time, so moving a point means removing the old key and setting a
    // new one. The checks come first so that a refused call leaves the animation untouched.
    if (!m_pAnim)
        return E_UNEXPECTED;
    if (m_bReadOnly)
        return E_ACCESSDENIED;
    if (index >= m_points.size() || !std::isfinite(time) || !std::isfinite(value))
        return E_INVALIDARG;
    // Points keep their order: a point stays between its neighbours.
    const double low = index > 0 ? m_points[index - 1].first + 1e-3 : 0.0;
    const double high = index + 1 < m_points.size() ? m_points[index + 1].first - 1e-3 : 1e9;
    // With neighbours at 1.0 and 2.0, a drag to 2.5 stops at 1.999. Neighbours less than 2 ms
    // apart make high smaller than low, and std::clamp is undefined for such bounds, hence the
    // max.
    time = std::clamp(time, low, std::max(low, high));
    value = std::clamp(value, 0.0, 1.0);
    const DISPID id = KQDISPID_FADE_AMOUNT;
    HRESULT hr = m_pAnim->RemoveKey(m_points[index].first, &id, 1, KQANIMMODE_DEFAULT);
    if (SUCCEEDED(hr))
        hr = m_pAnim->SetKey(time, &id, &value, 1, KQANIMMODE_DEFAULT);
    // Reads the keys back after a failure too, so the points show what the animation really holds.
    Redisplay();
    return hr;
}

QPointF CATFadeCurveWidget::ToWidget(double time, double value) const
{
    // The time axis runs from 0 to the last key, but at least to 1; value 1 is at the top. In a
    // widget 201 wide and 81 high with the last key at 4.0, time 1.0 and value 0.25 land at (50,
    // 60).
    const double end = m_points.empty() ? 1.0 : std::max(1.0, m_points.back().first);
    return {time / end * (width() - 1), (1.0 - value) * (height() - 1)};
}

std::pair<double, double> CATFadeCurveWidget::FromWidget(const QPointF& point) const
{
    // The inverse of ToWidget, with the same axis end: (50, 60) in that widget gives 1.0 and 0.25
    // again. The max avoids a division by zero in a one-pixel widget. The result may lie outside
    // the curve's range; SetPoint limits it.
    const double end = m_points.empty() ? 1.0 : std::max(1.0, m_points.back().first);
    return {point.x() / std::max(1, width() - 1) * end, 1.0 - point.y() / std::max(1, height() - 1)};
}

void CATFadeCurveWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), isEnabled() ? palette().base() : palette().window());
    painter.setPen(palette().text().color());
    // Written as i + 1 < size because size - 1 would wrap around for an empty list.
    for (std::size_t i = 0; i + 1 < m_points.size(); ++i)
        painter.drawLine(ToWidget(m_points[i].first, m_points[i].second),
                         ToWidget(m_points[i + 1].first, m_points[i + 1].second));
    for (const auto& [time, value] : m_points)
        painter.drawRect(QRectF(ToWidget(time, value) - QPointF(3, 3), QSizeF(6, 6)));
}

void CATFadeCurveWidget::mousePressEvent(QMouseEvent* event)
{
    m_dragging = -1;
    // The loop does not stop at the first hit, so where handles overlap the later point is taken.
    // The catch area reaches 5 pixels each way, a little beyond the drawn square.
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        const QPointF at = ToWidget(m_points[i].first, m_points[i].second);
        if (std::abs(at.x() - event->position().x()) <= 5 && std::abs(at.y() - event->position().y()) <= 5)
            m_dragging = static_cast<int>(i);
    }
}

void CATFadeCurveWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging < 0)
        return;
    const auto [time, value] = FromWidget(event->position());
    // SetPoint keeps the point between its neighbours, so the index still names the same point
    // after the keys are read back. A read-only editor refuses the move there.
    SetPoint(static_cast<std::size_t>(m_dragging), time, value);
}

void CATFadeCurveWidget::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = -1;
}

// ---------------------------------------------------------------- factories and dialogs

namespace {

template <class Page> HRESULT CreatePage(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* page = new (std::nothrow) Page;
    if (!page)
        return E_OUTOFMEMORY;
    // The page starts with one reference of its own and QueryInterface adds the caller's.
    // Releasing the first leaves the caller as owner, or destroys the page if the interface was
    // refused.
    const HRESULT hr = page->QueryInterface(riid, out);
    page->Release();
    return hr;
}

// A dialog template of the classic form with only its size (dialog units).
void RegisterSize(LONG id, int cx, int cy)
{
    // Width and height are the last two 16-bit fields of the 18-byte DLGTEMPLATE header, low byte
    // first: 200 becomes 0xC8, 0x00. The item count stays zero because CreateControls makes the
    // controls.
    BYTE bytes[18] = {};
    bytes[14] = static_cast<BYTE>(cx);
    bytes[15] = static_cast<BYTE>(cx >> 8);
    bytes[16] = static_cast<BYTE>(cy);
    bytes[17] = static_cast<BYTE>(cy >> 8);
    platform::RegisterDialogTemplate(ModuleInstance(), static_cast<UINT>(id), bytes, sizeof(bytes));
}

} // namespace

IClassFactory* KQCreatePageFactory(REFCLSID clsid)
{
    // Null means either an identifier that is not one of these pages or no memory for the factory.
    if (clsid == CLSID_ATEqOpPropPage)
        return new (std::nothrow) COperatorFactory(&CreatePage<CATEqOpPropPage>);
    if (clsid == CLSID_ATFadeOpPropPage)
        return new (std::nothrow) COperatorFactory(&CreatePage<CATFadeOpPropPage>);
    if (clsid == CLSID_ATGainOpPropPage)
        return new (std::nothrow) COperatorFactory(&CreatePage<CATGainOpPropPage>);
    return nullptr;
}

HRESULT KQUpdatePageRegistry(bool reg)
{
    const GUID* pages[] = {&CLSID_ATEqOpPropPage, &CLSID_ATFadeOpPropPage, &CLSID_ATGainOpPropPage};
    for (const GUID* page : pages) {
        const HRESULT hr = reg ? KSRegisterCOMObject(*page, ModuleInstance(), nullptr) : KSUnregisterCOMObject(*page);
        // Registering stops at the first failure and leaves the earlier pages registered. Removal
        // goes through all three and answers S_OK even if one of them fails.
        if (FAILED(hr) && reg)
            return hr;
    }
    return S_OK;
}

void KQRegisterPageDialogs()
{
    // The ids are the ones the page constructors pass to the base; the sizes are in dialog units.
    RegisterSize(kEqDialog, 200, 120);
    RegisterSize(kFadeDialog, 220, 150);
    RegisterSize(kGainDialog, 160, 80);
}

void KQUnregisterPageDialogs()
{
    platform::UnregisterDialogTemplates(ModuleInstance());
}

} // namespace sonvar

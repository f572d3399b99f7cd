/*
 * Runs the level meter preferences page: a mixer group and an input monitor group, each with a
 * preview meter drawn from its current values. Group 0 is the mixer and 1 the monitor throughout,
 * and the id tables are indexed that way. Activation resets values that are out of bounds. A
 * user's edit arrives through OnFieldNotify or OnCommand, which mark the group changed and redraw
 * its preview through UpdateGroup. Applying only sets a flag; Deactivate then raises the event of
 * each changed group. CPageField gives the Qt widgets the variant-based interface through which
 * values are read and written.
 */
#include "views/vu_page.h"

#include "module_instance.h"
#include "module_tables.h"
#include "operator_factory.h"
#include "views/mixer_controls.h"
#include "views/view_values.h"

#include <corbel/cpm_helper.h>
#include <corbel/notifier.h>
#include <corbel/page_controls.h>
#include <platform/resource.h>
#include <platform/variant.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>

#include <atomic>
#include <cmath>
#include <new>

namespace sonvar {

namespace {

constexpr UINT kPageTitle = IDS_LEVEL_METERS;

// One numeric field's bounds: what it accepts, what activation checks and the
// value a check resets to.
struct FieldRule {
    int id[2]; // mixer, monitor
    double low;
    double high;
    double reset;
};
// The minimum is checked against the same bound the field accepts, so that a
// value the user could enter is never reset behind their back.
constexpr FieldRule kRules[5] = {
    {{IDC_VU_PEAK, IDC_MONVU_PEAK}, -30.0, 0.0, -30.0},
    {{IDC_VU_MINIMUM, IDC_MONVU_MINIMUM}, -144.5, -24.0, -60.0},
    {{IDC_VU_HEADROOM, IDC_MONVU_HEADROOM}, 0.0, 24.0, 24.0},
    {{IDC_VU_ALIGNMENT, IDC_MONVU_ALIGNMENT}, 0.0, 24.0, 0.0},
    {{IDC_VU_GRADUATIONS, IDC_MONVU_GRADUATIONS}, 1.0, 24.0, 4.0},
};
// Indexed by group, then peak hold before max hold. UpdateGroup fills its holds array in this
// order and passes it on by position.
constexpr int kHoldIds[2][2] = {{IDC_VU_PEAK_HOLD, IDC_VU_MAX_HOLD}, {IDC_MONVU_PEAK_HOLD, IDC_MONVU_MAX_HOLD}};

// A field of the page: its value face reads and writes the widget.
template <class Widget> class CPageField : public Widget {
public:
    explicit CPageField(QWidget* parent) : Widget(parent), m_face(this) { KQSetControlIface(this, &m_face); }
    // The face is a member and dies with the field, so its registration is withdrawn first; a
    // later lookup would otherwise reach a destroyed object.
    ~CPageField() override { KQSetControlIface(this, nullptr); }
    // Until CreateControls copies a rule's bounds in, these defaults leave practically every
    // number acceptable.
    double low = -1e300;
    double high = 1e300;

private:
    class Face final : public IKQControlValue {
    public:
        explicit Face(CPageField* field) : m_field(field) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
        {
            if (!ppv)
                return E_POINTER;
            *ppv = nullptr;
            if (riid != IID_IUnknown && riid != IID_IKQControlValue)
                return E_NOINTERFACE;
            *ppv = static_cast<IKQControlValue*>(this);
            AddRef();
            return S_OK;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
        // Counts without ever deleting, because the face is part of the widget. A reference does
        // not keep the field alive, so no holder may use it beyond the widget's life.
        STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
        STDMETHODIMP GetWindow(HWND*) override { return E_NOTIMPL; }
        STDMETHODIMP SetValue(VARIANT* value) override { return m_field->Set(value); }
        STDMETHODIMP GetValue(VARIANT* value) override { return m_field->Get(value); }

    private:
        CPageField* m_field;
        std::atomic<ULONG> m_refs{1};
    };
    HRESULT Set(VARIANT* value);
    HRESULT Get(VARIANT* value);
    Face m_face;
};

// Takes any variant that converts to a double; when the conversion fails, the text stays as it
// was. Setting the text from code does not emit editingFinished, so loading a value does not mark
// the page changed.
template <> HRESULT CPageField<QLineEdit>::Set(VARIANT* value)
{
    VARIANT number;
    VariantInit(&number);
    const HRESULT hr = VariantChangeType(&number, value, 0, VT_R8);
    if (FAILED(hr))
        return hr;
    setText(QString::number(number.dblVal, 'g', 10));
    return S_OK;
}

template <> HRESULT CPageField<QLineEdit>::Get(VARIANT* value)
{
    bool ok = false;
    const double number = text().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return E_FAIL;
    VARIANT result;
    VariantInit(&result);
    result.vt = VT_R8;
    result.dblVal = number;
    // The caller's vt is an input: it names the type wanted back, and VT_EMPTY means the field's
    // own type. Text "6" gives the double 6.0 for VT_EMPTY and the integer 6 for VT_I4. The
    // variant must therefore be initialised before the call.
    const VARTYPE wanted = value->vt == VT_EMPTY ? static_cast<VARTYPE>(VT_R8) : value->vt;
    return VariantChangeType(value, &result, 0, wanted);
}

template <> HRESULT CPageField<QCheckBox>::Set(VARIANT* value)
{
    VARIANT flag;
    VariantInit(&flag);
    const HRESULT hr = VariantChangeType(&flag, value, 0, VT_BOOL);
    if (FAILED(hr))
        return hr;
    // setChecked does not emit clicked, the signal the page listens to, so a value set from code
    // never counts as a user's change.
    setChecked(flag.boolVal != VARIANT_FALSE);
    return S_OK;
}

template <> HRESULT CPageField<QCheckBox>::Get(VARIANT* value)
{
    VARIANT result;
    VariantInit(&result);
    result.vt = VT_BOOL;
    result.boolVal = isChecked() ? VARIANT_TRUE : VARIANT_FALSE;
    const VARTYPE wanted = value->vt == VT_EMPTY ? static_cast<VARTYPE>(VT_BOOL) : value->vt;
    return VariantChangeType(value, &result, 0, wanted);
}

using CNumberField = CPageField<QLineEdit>;
using CCheckField = CPageField<QCheckBox>;

} // namespace

CKQVuUserPrefPPG::CKQVuUserPrefPPG() : CKQUserPropertySheetPage(IDD_VU_PAGE, kPageTitle, VuPreferenceMap()) {}

HINSTANCE CKQVuUserPrefPPG::GetResourceInstance()
{
    return ModuleInstance();
}

// Gives null until the page has its window, so callers must allow for a missing control.
QWidget* CKQVuUserPrefPPG::Item(int id) const
{
    return m_hWnd ? KQGetDlgItem(static_cast<QWidget*>(m_hWnd), id) : nullptr;
}

QWidget* CKQVuUserPrefPPG::Preview(int group) const
{
    return Item(group == 0 ? IDC_VU_PREVIEW : IDC_MONVU_PREVIEW);
}

void CKQVuUserPrefPPG::CreateControls(QWidget* dialog)
{
    // Template 180: 303 x 158 dialog units, the mixer group left, the monitor right.
    for (int group = 0; group < 2; ++group) {
        const int left = group == 0 ? 8 : 310;
        auto* box = new QGroupBox(group == 0 ? QStringLiteral("Mixer") : QStringLiteral("I/O Monitor"), dialog);
        box->setGeometry(left - 4, 4, 290, 300);
        // Rows are stacked from here: the five fields stand at 24, 50, 76, 102 and 128, and the
        // checks follow at 154, 178 and 202.
        int y = 24;
        for (const FieldRule& rule : kRules) {
            auto* field = new CNumberField(dialog);
            field->low = rule.low;
            field->high = rule.high;
            KQSetDlgItemId(field, rule.id[group]);
            field->setGeometry(left + 100, y, 80, 20);
            const int id = rule.id[group];
            QObject::connect(field, &QLineEdit::editingFinished, field, [this, id, field] {
                // An entry is held within the field's bounds.
                bool ok = false;
                const double number = field->text().toDouble(&ok);
                // Text that is not a finite number is left as typed, and UpdateGroup then stops
                // when it reads the field. A number outside the bounds moves to the nearest one: a
                // minimum of -10 becomes -24.
                if (ok && std::isfinite(number) && (number < field->low || number > field->high))
                    field->setText(QString::number(std::min(std::max(number, field->low), field->high), 'g', 10));
                // Reported only after the clamping above, so the preview is drawn from the
                // corrected number. Code 0 is the one code OnFieldNotify acts on.
                OnFieldNotify(id, 0);
            });
            y += 26;
        }
        const char* checks[3] = {"Peak Hold", "Max Hold", "PPM"};
        const int checkIds[3] = {kHoldIds[group][0], kHoldIds[group][1], group == 0 ? IDC_VU_PPM : IDC_MONVU_PPM};
        for (int c = 0; c < 3; ++c) {
            auto* check = new CCheckField(dialog);
            check->setText(QString::fromLatin1(checks[c]));
            KQSetDlgItemId(check, checkIds[c]);
            check->setGeometry(left, y, 120, 20);
            const int id = checkIds[c];
            QObject::connect(check, &QCheckBox::clicked, check, [this, id] { OnCommand(static_cast<WPARAM>(id), 0); });
            // The third check, PPM, is created with its id but kept hidden and disabled, so a
            // lookup by id still finds it though the user cannot reach it.
            if (c == 2) {
                check->hide();
                check->setEnabled(false);
            }
            y += 24;
        }
        QWidget* preview = KQCreatePreviewMeter(dialog, QRect(left + 200, 24, 33, 260));
        if (preview)
            KQSetDlgItemId(preview, group == 0 ? IDC_VU_PREVIEW : IDC_MONVU_PREVIEW);
    }
    auto* scale = new CCheckField(dialog);
    scale->setText(QStringLiteral("Scale Waveform Display To Peak Level"));
    KQSetDlgItemId(scale, IDC_VU_SCALE_DISPLAY);
    scale->setGeometry(8, 290, 280, 20);
}

STDMETHODIMP CKQVuUserPrefPPG::Activate(HWND parent, const RECT* rect, BOOL modal)
{
    HRESULT hr = CKQBaseUserPropertySheetPage::Activate(parent, rect, modal);
    if (FAILED(hr))
        return hr;
    // The base activation has to come first, since the checks read the page's controls. The
    // monitor group is looked at only if the mixer group could be read.
    hr = UpdateGroup(0, true);
    if (SUCCEEDED(hr))
        hr = UpdateGroup(1, true);
    return hr;
}

// Reads a group's controls and redraws its preview. With check set, out-of-range values are also
// replaced; edits pass false because the field has already clamped them. Any control that cannot
// be read ends the call before the drawing, so the preview keeps its last state.
HRESULT CKQVuUserPrefPPG::UpdateGroup(int group, bool check)
{
    double values[5] = {};
    for (int i = 0; i < 5; ++i) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R8;
        HRESULT hr = GetControlValue(static_cast<UINT>(kRules[i].id[group]), &value);
        if (FAILED(hr))
            return hr;
        values[i] = value.dblVal;
        // Unlike typing, this check goes to the reset value and not to the nearest bound: a stored
        // minimum of -10 becomes -60, not -24. The bounds themselves are accepted. The group is
        // then marked changed, as if the user had edited it.
        if (check && (values[i] < kRules[i].low || values[i] > kRules[i].high)) {
            values[i] = kRules[i].reset;
            VARIANT reset;
            VariantInit(&reset);
            reset.vt = VT_R8;
            reset.dblVal = values[i];
            SetControlValue(static_cast<UINT>(kRules[i].id[group]), &reset);
            (group == 0 ? m_mixerChanged : m_monitorChanged) = TRUE;
        }
    }
    BOOL holds[2] = {};
    HRESULT hr = S_OK;
    for (int i = 0; i < 2; ++i) {
        VARIANT flag;
        VariantInit(&flag);
        flag.vt = VT_BOOL;
        hr = GetControlValue(static_cast<UINT>(kHoldIds[group][i]), &flag);
        if (FAILED(hr))
            return hr;
        holds[i] = flag.boolVal != VARIANT_FALSE;
    }
    // Filled by position from the order of kRules and kHoldIds, so reordering either table would
    // put values into the wrong settings without a compile error.
    const VuSettings settings{values[0], values[1], values[2], values[3], values[4], holds[0], holds[1]};
    KQShowPreviewMeter(Preview(group), settings, values[1]);
    return hr;
}

LRESULT CKQVuUserPrefPPG::OnFieldNotify(UINT controlId, int code)
{
    if (code != 0)
        return 0;
    const int id = static_cast<int>(controlId);
    for (int group = 0; group < 2; ++group) {
        // The ids decide the group: a field or hold check belongs to exactly one, and an id found
        // in neither is ignored with 0.
        bool ours = id == kHoldIds[group][0] || id == kHoldIds[group][1];
        for (const FieldRule& rule : kRules)
            ours = ours || id == rule.id[group];
        if (!ours)
            continue;
        (group == 0 ? m_mixerChanged : m_monitorChanged) = TRUE;
        return UpdateGroup(group, false);
    }
    return 0;
}

LRESULT CKQVuUserPrefPPG::OnCommand(WPARAM wParam, LPARAM)
{
    // The low word of a command's wParam is the control id; the high word is dropped.
    const int id = static_cast<int>(wParam & 0xFFFF);
    if (id == IDC_VU_PEAK_HOLD || id == IDC_VU_MAX_HOLD)
        m_mixerChanged = TRUE;
    else if (id == IDC_MONVU_PEAK_HOLD || id == IDC_MONVU_MAX_HOLD)
        m_monitorChanged = TRUE;
    if (id == kHoldIds[0][0] || id == kHoldIds[0][1])
        UpdateGroup(0, false);
    else if (id == kHoldIds[1][0] || id == kHoldIds[1][1])
        UpdateGroup(1, false);
    return 0;
}

BOOL CKQVuUserPrefPPG::OnApply()
{
    // Nothing is announced yet. The flag lets Deactivate tell an applied page from one that was
    // closed without applying, for which no event is raised.
    m_applied = TRUE;
    return TRUE;
}

STDMETHODIMP CKQVuUserPrefPPG::Deactivate()
{
    HRESULT hr = S_OK;
    if (m_applied) {
        CKQNotifierHelper notifier;
        // Each event carries no values; it only tells listeners that the settings changed, and
        // they have to read them anew. Separate events keep a change to the monitor's meters from
        // disturbing the mixer strips, and the reverse.
        if (m_mixerChanged)
            hr = notifier.PropertyChanged(kVuConfigurationChange, 0, static_cast<const VARIANT*>(nullptr));
        if (m_monitorChanged)
            hr = notifier.PropertyChanged(kMonitorVuChange, 0, static_cast<const VARIANT*>(nullptr));
    }
    CKQBaseUserPropertySheetPage::Deactivate();
    return hr;
}

namespace {

HRESULT CreateVuPage(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* page = new (std::nothrow) CKQVuUserPrefPPG();
    if (!page)
        return E_OUTOFMEMORY;
    const HRESULT hr = page->QueryInterface(riid, out);
    page->Release();
    return hr;
}

} // namespace

IClassFactory* KQCreateVuPageFactory()
{
    return new (std::nothrow) COperatorFactory(&CreateVuPage);
}

void KQRegisterVuPageDialog()
{
    // A dialog template of the classic form with only its size (dialog units).
    BYTE bytes[18] = {};
    // In the classic template the width is the 16-bit word at offset 14 and the height the one at
    // 16, low byte first: 303 is stored as 47 and 1, 158 as 158 and 0. The item count stays zero
    // because CreateControls makes the controls.
    bytes[14] = 303 & 0xFF;
    bytes[15] = 303 >> 8;
    bytes[16] = 158 & 0xFF;
    bytes[17] = 158 >> 8;
    platform::RegisterDialogTemplate(ModuleInstance(), IDD_VU_PAGE, bytes, sizeof(bytes));
}

} // namespace sonvar

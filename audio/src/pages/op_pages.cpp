#include "op_pages.h"

#include "eq_op.h"
#include "level_ops.h"
#include "module_instance.h"
#include "operator_factory.h"

#include <corbel/kq_anim.h>
#include <corbel/page_controls.h>
#include <kestral/com_registration.h>
#include <platform/resource.h>
#include <platform/variant.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

namespace sonvar {

namespace {

// {32FFD988-EAEF-481C-A882-28BA7C7FA321}: a source that another component drives
const GUID kForeignSourceKind = {0x32FFD988, 0xEAEF, 0x481C, {0xA8, 0x82, 0x28, 0xBA, 0x7C, 0x7F, 0xA3, 0x21}};

constexpr LONG kEqDialog = 101;
constexpr LONG kFadeDialog = 142;
constexpr LONG kGainDialog = 1;
constexpr LONG kCurveEditorControl = 1052;

constexpr tagATPageRow kEqRows[] = {
    {KQDISPID_EQ_PASSBANDGAIN, VT_R8, 212, 0, IDS_PB_GAIN, -24.0, 24.0},
    {KQDISPID_EQ_Q, VT_R8, 210, 0, IDS_Q_LABEL, 0.1, 10.0},
    {KQDISPID_EQ_FREQUENCY, VT_R8, 211, 0, IDS_FREQUENCY_LABEL, 20.0, 20000.0},
    {KQDISPID_EQ_OUTPUTGAIN, VT_R8, 213, 0, IDS_OUTPUT_GAIN_LABEL, -60.0, 20.0},
    {KQDISPID_EQ_FILTERTYPE, VT_I2, 1038, 0, IDS_FILTER_TYPE_LABEL, 0.0, 0.0},
};
constexpr tagATPageRow kFadeRows[] = {
    {KQDISPID_FADE_AMOUNT, VT_R8, 231, 1, IDS_FADE_SLIDER, 0.0, 1.0},
};
constexpr tagATPageRow kGainRows[] = {
    {KQDISPID_GAIN, VT_R8, 211, 1, IDS_GAIN_VALUE, -60.0, 20.0},
    {KQDISPID_INVERTPHASE, VT_BOOL, 1057, 0, IDS_INVERT_PHASE_LABEL, 0.0, 0.0},
    {DISPID_UNKNOWN, VT_EMPTY, 215, 2, IDS_UNITY, 0.0, 0.0},
};

QString Text(UINT id)
{
    wchar_t text[261] = {};
    LoadStringW(ModuleInstance(), id, text, 261);
    return QString::fromWCharArray(text);
}

HRESULT Invoke(IUnknown* object, DISPID dispid, WORD flags, VARIANT* argument, VARIANT* result)
{
    platform::ComPtr<IDispatch> dispatch;
    HRESULT hr = object->QueryInterface(IID_IDispatch, dispatch.put_void());
    if (FAILED(hr))
        return hr;
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS args{argument, flags == DISPATCH_PROPERTYPUT ? &put : nullptr, argument ? 1u : 0u,
                    flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    return dispatch->Invoke(dispid, IID_NULL, 0, flags, &args, result, nullptr, nullptr);
}

} // namespace

// ---------------------------------------------------------------- the page base

CATOpPropPage::CATOpPropPage(LONG dialogId, LONG helpContext, const tagATPageRow* rows, std::size_t count)
    : CKQLightBasePropertyPage(dialogId, IDS_GENERAL), m_rows(rows, rows + count), m_lHelpContext(helpContext)
{
    ObjectCreated();
}

CATOpPropPage::~CATOpPropPage()
{
    Advise(false);
    Deactivate();
    ObjectDestroyed();
}

STDMETHODIMP CATOpPropPage::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IPropertyPage)
        *ppv = static_cast<IPropertyPage*>(this);
    else if (riid == IID_IPropertyNotifySink)
        *ppv = static_cast<IPropertyNotifySink*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CATOpPropPage::Release()
{
    const LONG left = --m_refs;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HINSTANCE CATOpPropPage::GetResourceInstance()
{
    return ModuleInstance();
}

STDMETHODIMP CATOpPropPage::GetPageInfo(PROPPAGEINFO* info)
{
    const HRESULT hr = CKQLightBasePropertyPage::GetPageInfo(info);
    if (SUCCEEDED(hr)) {
        static const wchar_t kHelpFile[] = L"kq.chm";
        info->pszHelpFile = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(kHelpFile)));
        if (info->pszHelpFile)
            std::copy(std::begin(kHelpFile), std::end(kHelpFile), info->pszHelpFile);
        info->dwHelpContext = static_cast<DWORD>(m_lHelpContext);
    }
    return hr;
}

void CATOpPropPage::Advise(bool advise)
{
    if (!advise) {
        for (auto& [point, cookie] : m_advised) {
            point->Unadvise(cookie);
            point->Release();
        }
        m_advised.clear();
        return;
    }
    for (ULONG i = 0; i < m_ulObjects; ++i) {
        platform::ComPtr<IConnectionPointContainer> container;
        if (FAILED(m_ppObjects[i]->QueryInterface(IID_IConnectionPointContainer, container.put_void())))
            continue;
        IConnectionPoint* point = nullptr;
        DWORD cookie = 0;
        if (SUCCEEDED(container->FindConnectionPoint(IID_IPropertyNotifySink, &point)) && point) {
            if (SUCCEEDED(point->Advise(static_cast<IPropertyNotifySink*>(this), &cookie)))
                m_advised.push_back({point, cookie});
            else
                point->Release();
        }
    }
}

STDMETHODIMP CATOpPropPage::SetObjects(ULONG count, IUnknown** objects)
{
    Advise(false);
    OnObjectsChanged();
    const HRESULT hr = CKQLightBasePropertyPage::SetObjects(count, objects);
    if (SUCCEEDED(hr))
        Advise(true);
    return hr;
}

void CATOpPropPage::OnObjectsChanged() {}

IUnknown** CATOpPropPage::GetObjectArray(ULONG* count)
{
    if (count)
        *count = m_ulObjects;
    return m_ppObjects;
}

HRESULT CATOpPropPage::GetProperty(DISPID dispid, VARIANT* value)
{
    if (!value)
        return E_POINTER;
    VariantInit(value);
    if (!m_ulObjects)
        return E_UNEXPECTED;
    return Invoke(m_ppObjects[0], dispid, DISPATCH_PROPERTYGET, nullptr, value);
}

HRESULT CATOpPropPage::KqSetProperty(DISPID dispid, const VARIANT& value, int)
{
    if (!m_ulObjects)
        return E_UNEXPECTED;
    HRESULT result = S_OK;
    for (ULONG i = 0; i < m_ulObjects; ++i) {
        VARIANT argument = value;
        const HRESULT hr = Invoke(m_ppObjects[i], dispid, DISPATCH_PROPERTYPUT, &argument, nullptr);
        if (FAILED(hr))
            result = hr;
    }
    SetPageDirtyState(TRUE);
    return result;
}

QWidget* CATOpPropPage::Control(LONG id) const
{
    return static_cast<QWidget*>(GetHwndControl(id));
}

BOOL CATOpPropPage::OnInitDialog()
{
    auto* dialog = static_cast<QWidget*>(GetHDialog());
    dialog->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    auto* layout = new QGridLayout(dialog);
    int line = 0;
    for (const tagATPageRow& row : m_rows) {
        QWidget* control = nullptr;
        if (row.flag == 2) {
            auto* button = new QPushButton(Text(row.label), dialog);
            QObject::connect(button, &QPushButton::clicked, button, [this, row] { OnCommand(row); });
            control = button;
            layout->addWidget(button, line++, 0, 1, 2);
        } else if (row.vt == VT_BOOL) {
            auto* box = new QCheckBox(Text(row.label), dialog);
            QObject::connect(box, &QCheckBox::toggled, box, [this, row](bool on) {
                if (m_bShowing)
                    return;
                VARIANT value;
                value.vt = VT_BOOL;
                value.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
                KqSetProperty(row.dispid, value, 1);
            });
            control = box;
            layout->addWidget(box, line++, 0, 1, 2);
        } else if (row.vt == VT_I2) {
            auto* combo = new QComboBox(dialog);
            QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [this, row](int index) {
                if (m_bShowing || index < 0)
                    return;
                VARIANT value;
                value.vt = VT_I2;
                value.iVal = static_cast<SHORT>(index);
                KqSetProperty(row.dispid, value, 1);
            });
            control = combo;
            layout->addWidget(new QLabel(Text(row.label), dialog), line, 0);
            layout->addWidget(combo, line++, 1);
        } else {
            auto* spin = new QDoubleSpinBox(dialog);
            spin->setRange(row.minimum, row.maximum);
            spin->setDecimals(row.maximum <= 1.0 ? 3 : 2);
            spin->setKeyboardTracking(false);
            QObject::connect(spin, &QDoubleSpinBox::valueChanged, spin, [this, row](double v) {
                if (m_bShowing)
                    return;
                VARIANT value;
                value.vt = VT_R8;
                value.dblVal = v;
                KqSetProperty(row.dispid, value, 1);
            });
            control = spin;
            layout->addWidget(new QLabel(Text(row.label), dialog), line, 0);
            layout->addWidget(spin, line++, 1);
        }
        KQSetDlgItemId(control, static_cast<int>(row.control));
    }
    return TRUE;
}

void CATOpPropPage::ShowRow(const tagATPageRow& row)
{
    QWidget* control = Control(row.control);
    if (!control || row.dispid == DISPID_UNKNOWN)
        return;
    VARIANT value;
    if (FAILED(GetProperty(row.dispid, &value)))
        return;
    m_bShowing = true;
    if (auto* spin = dynamic_cast<QDoubleSpinBox*>(control)) {
        VARIANT number;
        VariantInit(&number);
        if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_R8)))
            spin->setValue(number.dblVal);
    } else if (auto* box = dynamic_cast<QCheckBox*>(control)) {
        box->setChecked(value.vt == VT_BOOL && value.boolVal != VARIANT_FALSE);
    } else if (auto* combo = dynamic_cast<QComboBox*>(control)) {
        VARIANT number;
        VariantInit(&number);
        if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_I4)))
            combo->setCurrentIndex(number.lVal < combo->count() ? number.lVal : -1);
    }
    m_bShowing = false;
    VariantClear(&value);
}

HRESULT CATOpPropPage::DisplayPage()
{
    for (const tagATPageRow& row : m_rows)
        ShowRow(row);
    return S_OK;
}

STDMETHODIMP CATOpPropPage::OnChanged(DISPID dispid)
{
    OnOnChanged(dispid);
    return S_OK;
}

void CATOpPropPage::OnOnChanged(DISPID dispid)
{
    if (!GetHDialog())
        return;
    for (const tagATPageRow& row : m_rows)
        if (row.dispid == dispid || dispid == DISPID_UNKNOWN)
            ShowRow(row);
}

void CATOpPropPage::OnCommand(const tagATPageRow&) {}

// ---------------------------------------------------------------- the three pages

CATEqOpPropPage::CATEqOpPropPage() : CATOpPropPage(kEqDialog, 2001, kEqRows, std::size(kEqRows)) {}

BOOL CATEqOpPropPage::OnInitDialog()
{
    const BOOL result = CATOpPropPage::OnInitDialog();
    if (auto* combo = dynamic_cast<QComboBox*>(Control(1038))) {
        m_bShowing = true;
        combo->addItem(Text(IDS_PEAKING));
        combo->setCurrentIndex(0);
        m_bShowing = false;
    }
    return result;
}

CATGainOpPropPage::CATGainOpPropPage() : CATOpPropPage(kGainDialog, 2000, kGainRows, std::size(kGainRows)) {}

void CATGainOpPropPage::OnCommand(const tagATPageRow& row)
{
    if (row.control != 215)
        return;
    VARIANT unity;
    unity.vt = VT_R8;
    unity.dblVal = 0.0;
    KqSetProperty(KQDISPID_GAIN, unity, 1);
}

CATFadeOpPropPage::CATFadeOpPropPage() : CATOpPropPage(kFadeDialog, 2002, kFadeRows, std::size(kFadeRows)) {}

CATFadeOpPropPage::~CATFadeOpPropPage()
{
    OnObjectsChanged();
}

CATFadeCurveWidget* CATFadeOpPropPage::CurveEditor() const
{
    return dynamic_cast<CATFadeCurveWidget*>(Control(kCurveEditorControl));
}

BOOL CATFadeOpPropPage::OnInitDialog()
{
    auto* dialog = static_cast<QWidget*>(GetHDialog());
    auto* outer = new QVBoxLayout(dialog);
    auto* editor = new CATFadeCurveWidget(dialog);
    KQSetDlgItemId(editor, kCurveEditorControl);
    outer->addWidget(editor, 1);
    auto* rows = new QWidget(dialog);
    outer->addWidget(rows);
    // The slider's rows go below the editor, on a widget of their own.
    QWidget* saved = static_cast<QWidget*>(GetHDialog());
    SetHDialog(static_cast<HWND>(rows));
    CATOpPropPage::OnInitDialog();
    SetHDialog(static_cast<HWND>(saved));
    return TRUE;
}

void CATFadeOpPropPage::OnObjectsChanged()
{
    if (CATFadeCurveWidget* editor = CurveEditor())
        editor->Detach();
    if (m_pCurve) {
        m_pCurve->Release();
        m_pCurve = nullptr;
    }
}

void CATFadeOpPropPage::AttachCurve()
{
    CATFadeCurveWidget* editor = CurveEditor();
    if (!editor)
        return;
    ULONG count = 0;
    IUnknown** objects = GetObjectArray(&count);
    if (count != 1) {
        editor->Detach();
        editor->setEnabled(false);
        return;
    }
    // A curve driven by another component's source is not edited here.
    platform::ComPtr<IKqAnim> anim;
    platform::ComPtr<IUnknown> source;
    if (SUCCEEDED(objects[0]->QueryInterface(IID_IKqAnim, anim.put_void())) &&
        anim->GetSource(KQDISPID_FADE_AMOUNT, kForeignSourceKind, source.put_void(), FALSE) == S_OK && source) {
        editor->Detach();
        editor->setEnabled(false);
        editor->SetReadOnly(true);
        return;
    }
    VARIANT curve;
    if (FAILED(GetProperty(KQDISPID_FADE_IN, &curve)) || curve.vt != VT_UNKNOWN || !curve.punkVal) {
        VariantClear(&curve);
        editor->Detach();
        editor->setEnabled(false);
        return;
    }
    m_pCurve = curve.punkVal; // the variant's reference
    editor->setEnabled(true);
    editor->SetReadOnly(false);
    editor->Attach(objects[0]);
}

HRESULT CATFadeOpPropPage::DisplayPage()
{
    const HRESULT hr = CATOpPropPage::DisplayPage();
    if (CATFadeCurveWidget* editor = CurveEditor()) {
        if (!editor->IsAttached() && !m_pCurve)
            AttachCurve();
        else
            editor->Redisplay();
    }
    return hr;
}

void CATFadeOpPropPage::OnOnChanged(DISPID dispid)
{
    CATOpPropPage::OnOnChanged(dispid);
    CATFadeCurveWidget* editor = CurveEditor();
    if (!editor)
        return;
    if (dispid == KQDISPID_STARTTIME || dispid == KQDISPID_DURATION || dispid == KQDISPID_FADE_AMOUNT ||
        dispid == KQDISPID_FADE_IN)
        editor->Redisplay();
    if (dispid == KQDISPID_FADE_IN && !editor->IsAttached()) {
        OnObjectsChanged();
        AttachCurve();
    }
}

// ---------------------------------------------------------------- the curve editor

CATFadeCurveWidget::CATFadeCurveWidget(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(160, 80);
}

void CATFadeCurveWidget::Attach(IUnknown* fade)
{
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

void CATFadeCurveWidget::Redisplay()
{
    m_points.clear();
    if (m_pAnim) {
        const DISPID id = KQDISPID_FADE_AMOUNT;
        double time = 0.0;
        if (m_pAnim->FirstKey(&id, 1, &time) == S_OK) {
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
    if (!m_pAnim)
        return E_UNEXPECTED;
    if (m_bReadOnly)
        return E_ACCESSDENIED;
    if (index >= m_points.size() || !std::isfinite(time) || !std::isfinite(value))
        return E_INVALIDARG;
    // Points keep their order: a point stays between its neighbours.
    const double low = index > 0 ? m_points[index - 1].first + 1e-3 : 0.0;
    const double high = index + 1 < m_points.size() ? m_points[index + 1].first - 1e-3 : 1e9;
    time = std::clamp(time, low, std::max(low, high));
    value = std::clamp(value, 0.0, 1.0);
    const DISPID id = KQDISPID_FADE_AMOUNT;
    HRESULT hr = m_pAnim->RemoveKey(m_points[index].first, &id, 1, KQANIMMODE_DEFAULT);
    if (SUCCEEDED(hr))
        hr = m_pAnim->SetKey(time, &id, &value, 1, KQANIMMODE_DEFAULT);
    Redisplay();
    return hr;
}

QPointF CATFadeCurveWidget::ToWidget(double time, double value) const
{
    const double end = m_points.empty() ? 1.0 : std::max(1.0, m_points.back().first);
    return {time / end * (width() - 1), (1.0 - value) * (height() - 1)};
}

std::pair<double, double> CATFadeCurveWidget::FromWidget(const QPointF& point) const
{
    const double end = m_points.empty() ? 1.0 : std::max(1.0, m_points.back().first);
    return {point.x() / std::max(1, width() - 1) * end, 1.0 - point.y() / std::max(1, height() - 1)};
}

void CATFadeCurveWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), isEnabled() ? palette().base() : palette().window());
    painter.setPen(palette().text().color());
    for (std::size_t i = 0; i + 1 < m_points.size(); ++i)
        painter.drawLine(ToWidget(m_points[i].first, m_points[i].second),
                         ToWidget(m_points[i + 1].first, m_points[i + 1].second));
    for (const auto& [time, value] : m_points)
        painter.drawRect(QRectF(ToWidget(time, value) - QPointF(3, 3), QSizeF(6, 6)));
}

void CATFadeCurveWidget::mousePressEvent(QMouseEvent* event)
{
    m_dragging = -1;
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
    const HRESULT hr = page->QueryInterface(riid, out);
    page->Release();
    return hr;
}

// A dialog template of the classic form with only its size (dialog units).
void RegisterSize(LONG id, int cx, int cy)
{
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
        if (FAILED(hr) && reg)
            return hr;
    }
    return S_OK;
}

void KQRegisterPageDialogs()
{
    RegisterSize(kEqDialog, 200, 120);
    RegisterSize(kFadeDialog, 220, 150);
    RegisterSize(kGainDialog, 160, 80);
}

void KQUnregisterPageDialogs()
{
    platform::UnregisterDialogTemplates(ModuleInstance());
}

} // namespace sonvar

// The drop-down list of a complex command, filled by its combo controller.
#include <ctrl/combo_control.h>

#include <corbel/variant.h>

#include <wickel/windows.h>

#include <QComboBox>
#include <QEvent>

#include <cstdlib>
#include <string>

namespace {

QWidget* CreateCombo(QWidget* parent)
{
    return new CKQComboComplexControl(parent);
}

// The class is known by name once the library is loaded.
[[maybe_unused]] const bool kComboRegistered =
    (KQRegisterComplexControlClass(L"KQComboCtrl", &CreateCombo), true);

constexpr int kComboId = 1000;
constexpr int kWidth = 150;
constexpr int kHeight = 22;

} // namespace

CKQComboComplexControl::CKQComboComplexControl(QWidget* parent) : QWidget(parent)
{
    m_xCommandCtrl.owner = this;
    resize(kWidth, kHeight);
    m_wndCombo = new QComboBox(this);
    m_wndCombo->setEditable(false);
    m_wndCombo->setGeometry(0, 0, kWidth, kHeight);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(m_wndCombo), kComboId);
    // Only a choice of the user reaches the controller, not a selection set here.
    QObject::connect(m_wndCombo, &QComboBox::activated, this, [this](int index) { OnSelChange(index); });
    // The window publishes the object; its reference is the one the object is born with.
    KQCtlSetProp(KQCtlWindowFromWidget(this), L"KQCTLIFACE", static_cast<IUnknown*>(&m_xCommandCtrl));
}

CKQComboComplexControl::~CKQComboComplexControl()
{
    if (const HWND window = KQCtlFindWindow(this))
        KQCtlRemoveProp(window, L"KQCTLIFACE");
    if (m_pController)
        m_pController->Release();
}

ULONG CKQComboComplexControl::ExternalRelease()
{
    return m_refs.Release([this] { delete this; }); // the window goes with the object
}

HRESULT CKQComboComplexControl::OnParentPropertyChanged(IKQDictionary* dictionary)
{
    if (!dictionary)
        return E_POINTER;
    CKQVariant value;
    const KQVARIANT* raw = nullptr;
    if (dictionary->GetProperty(L"ComboController", value) == S_OK)
        raw = static_cast<const KQVARIANT*>(value);
    IUnknown* object = raw && (raw->vt == VT_UNKNOWN || raw->vt == VT_DISPATCH) ? raw->punkVal : nullptr;
    if (!object) {
        setEnabled(false);
        return S_OK;
    }
    setEnabled(true);
    if (m_pController) {
        m_pController->Release();
        m_pController = nullptr;
    }
    if (FAILED(object->QueryInterface(IID_IKQComboController, reinterpret_cast<void**>(&m_pController))) ||
        !m_pController) {
        m_pController = nullptr;
        return E_POINTER;
    }
    CKQVariant group;
    dictionary->GetProperty(L"ToolbarGroup", group);
    const KQVARIANT* rawGroup = static_cast<const KQVARIANT*>(group);
    m_nGroup = rawGroup && rawGroup->vt != VT_EMPTY ? rawGroup->lVal : 0;
    wchar_t* list = nullptr;
    HRESULT hr = m_pController->GetItems(&m_guidCommand, m_nGroup, &list);
    if (FAILED(hr))
        return hr;
    if (!list)
        return E_POINTER;
    m_wndCombo->clear();
    const std::wstring text = list;
    std::free(list);
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(L',', start);
        const std::size_t end = comma == std::wstring::npos ? text.size() : comma;
        if (end > start)
            m_wndCombo->addItem(QString::fromStdWString(text.substr(start, end - start)));
        if (comma == std::wstring::npos)
            break;
        start = comma + 1;
    }
    int index = 0;
    if (FAILED(hr = m_pController->GetSelection(&m_guidCommand, m_nGroup, &index)))
        return hr;
    if (m_wndCombo->currentIndex() != index)
        m_wndCombo->setCurrentIndex(index);
    return S_OK;
}

HRESULT CKQComboComplexControl::OnCommandStateChanged()
{
    platform::ComPtr<IKQDictionary> dictionary;
    if (QWidget* parent = parentWidget())
        if (auto* object = static_cast<IUnknown*>(KQCtlGetProp(KQCtlWindowFromWidget(parent), L"KQCTLIFACE")))
            object->QueryInterface(IID_IKQDictionary, dictionary.put_void());
    return OnParentPropertyChanged(dictionary.get());
}

void CKQComboComplexControl::OnSelChange(int index)
{
    if (m_pController)
        m_pController->SetSelection(&m_guidCommand, m_nGroup, index);
}

void CKQComboComplexControl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        m_wndCombo->setEnabled(isEnabled());
}

#include "pages/page_internal.h"

#include <corbel/cpm_helper.h>
#include <corbel/dialog_template.h>
#include <corbel/light_property_page.h>
#include <corbel/page_controls.h>
#include <corbel/page_dialog.h>
#include <corbel/user_property_page.h>

#include <platform/resource.h>

#include <QWidget>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr UINT kCommandMessage = 0x0111;
// The title buffer the host frees: 259 characters and the terminator.
constexpr std::size_t kTitleCapacity = 260;

// The dialog window of a preference page; it forgets the page when the page lets it go.
class UserPageWindow final : public QWidget {
public:
    UserPageWindow(CKQBaseUserPropertySheetPage* page, QWidget* parent) : QWidget(parent), m_page(page) {}
    void Forget() { m_page = nullptr; }
    CKQBaseUserPropertySheetPage* Page() const { return m_page; }

private:
    CKQBaseUserPropertySheetPage* m_page;
};

// The page dialog's message procedure: commands go to OnCommand, every other
// message to WindowProc; without a page (before it is set, after it went) 0.
LRESULT UserPageDialogProc(UserPageWindow* window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CKQBaseUserPropertySheetPage* page = window->Page();
    if (!page)
        return 0;
    if (message == kCommandMessage)
        return page->OnCommand(wParam, lParam);
    return page->WindowProc(static_cast<HWND>(static_cast<QWidget*>(window)), message, wParam, lParam);
}

// A variant of the default's type with an all-zero payload.
VARIANT ZeroOfType(const VARIANT& model)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = model.vt;
    return value;
}

// The value face of the dialog's control of that id: E_INVALIDARG without such
// a dialog item, E_NOINTERFACE for an item without the face.
HRESULT ControlValueOf(HWND dialog, UINT controlId, IKQControlValue** face)
{
    *face = nullptr;
    QWidget* item = dialog ? KQGetDlgItem(static_cast<QWidget*>(dialog), static_cast<int>(controlId)) : nullptr;
    if (!item)
        return E_INVALIDARG;
    IUnknown* control = KQGetControlIface(item);
    if (!control || FAILED(control->QueryInterface(IID_IKQControlValue, reinterpret_cast<void**>(face))))
        return E_NOINTERFACE;
    return S_OK;
}

} // namespace

CKQBaseUserPropertySheetPage::CKQBaseUserPropertySheetPage(UINT dialogId, UINT captionId,
                                                           CKQUserPreferenceMapEntry* map)
    : m_pPreferenceMap(map), m_nDialogId(dialogId), m_nCaptionId(captionId)
{
}

CKQBaseUserPropertySheetPage::CKQBaseUserPropertySheetPage() = default;

CKQBaseUserPropertySheetPage::~CKQBaseUserPropertySheetPage()
{
    DestroyPageWindow();
    if (m_pPageSite) {
        m_pPageSite->Release();
        m_pPageSite = nullptr;
    }
}

void CKQBaseUserPropertySheetPage::DestroyPageWindow()
{
    if (auto* window = static_cast<UserPageWindow*>(static_cast<QWidget*>(m_hWnd))) {
        m_hWnd = nullptr;
        window->Forget();
        delete window;
    }
}

STDMETHODIMP CKQBaseUserPropertySheetPage::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IPropertyPage)
        return E_NOINTERFACE;
    *ppv = static_cast<IPropertyPage*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQBaseUserPropertySheetPage::SetPageSite(IPropertyPageSite* site)
{
    if (!site && !m_pPageSite)
        return S_OK;
    return KQPageSetSite(m_pPageSite, site);
}

STDMETHODIMP CKQBaseUserPropertySheetPage::Activate(HWND parent, const RECT* rect, BOOL)
{
    if (!parent || !rect)
        return E_POINTER;
    std::vector<BYTE> bytes;
    if (!platform::FindDialogTemplate(GetResourceInstance(), m_nDialogId, bytes))
        return E_FAIL;
    // Each activation shows a new dialog.
    DestroyPageWindow();
    auto* window = new UserPageWindow(this, static_cast<QWidget*>(parent));
    m_hWnd = static_cast<HWND>(static_cast<QWidget*>(window));
    CreateControls(window);
    KQRouteControlSignals(window, [window](UINT message, WPARAM wParam, LPARAM lParam) {
        return UserPageDialogProc(window, message, wParam, lParam);
    });
    window->setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    m_sizePage.cx = rect->right - rect->left;
    m_sizePage.cy = rect->bottom - rect->top;
    OnInitDialog();
    return S_OK;
}

STDMETHODIMP CKQBaseUserPropertySheetPage::Deactivate()
{
    DestroyPageWindow();
    return S_OK;
}

STDMETHODIMP CKQBaseUserPropertySheetPage::GetPageInfo(PROPPAGEINFO* info)
{
    if (!info)
        return E_POINTER;
    std::vector<BYTE> bytes;
    if (!platform::FindDialogTemplate(GetResourceInstance(), m_nDialogId, bytes) ||
        !KQGetDialogTemplatePixelSize(bytes.data(), bytes.size(), &m_sizePage))
        return E_UNEXPECTED;
    info->cb = 28;
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(kTitleCapacity * sizeof(wchar_t)));
    if (info->pszTitle) {
        info->pszTitle[0] = L'\0';
        // A missing caption string leaves the title empty.
        if (LoadStringW(GetResourceInstance(), m_nCaptionId, info->pszTitle, static_cast<int>(kTitleCapacity)) <= 0)
            info->pszTitle[0] = L'\0';
    }
    info->size = m_sizePage;
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP CKQBaseUserPropertySheetPage::SetObjects(ULONG, IUnknown**)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQBaseUserPropertySheetPage::Show(UINT cmdShow)
{
    auto* window = static_cast<QWidget*>(m_hWnd);
    if (!window)
        return E_UNEXPECTED;
    window->setVisible(cmdShow != SW_HIDE);
    return S_OK;
}

STDMETHODIMP CKQBaseUserPropertySheetPage::Move(const RECT* rect)
{
    auto* window = static_cast<QWidget*>(m_hWnd);
    if (!window)
        return E_UNEXPECTED;
    if (!rect)
        return E_POINTER;
    window->setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    window->update();
    return S_OK;
}

STDMETHODIMP CKQBaseUserPropertySheetPage::IsPageDirty()
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQBaseUserPropertySheetPage::Apply()
{
    if (!OnApply())
        return E_UNEXPECTED;
    const CKQCPMHelper cpm;
    HRESULT result = S_OK;
    for (CKQUserPreferenceMapEntry* row = m_pPreferenceMap; row && !row->IsEndOfMap(); ++row) {
        VARIANT value = ZeroOfType(row->GetDefaultValue());
        // A control that cannot be read keeps the stored preference as it was,
        // rather than overwriting it with a zero the user never chose.
        if (FAILED(GetControlValue(row->GetNumber(), &value))) {
            VariantClear(&value);
            result = S_FALSE;
            continue;
        }
        cpm.SetValue(row->GetUserPreferenceName(), value);
        VariantClear(&value);
    }
    return result;
}

STDMETHODIMP CKQBaseUserPropertySheetPage::Help(LPCOLESTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQBaseUserPropertySheetPage::TranslateAcceleratorW(MSG*)
{
    // The page's widgets receive their keys and mouse input from Qt directly,
    // so no message is left for the dialog to handle here.
    return S_FALSE;
}

BOOL CKQBaseUserPropertySheetPage::OnInitDialog()
{
    const CKQCPMHelper cpm;
    for (CKQUserPreferenceMapEntry* row = m_pPreferenceMap; row && !row->IsEndOfMap(); ++row) {
        VARIANT value;
        VariantInit(&value);
        // S_FALSE (the store has no such value) takes the default as a failure does.
        if (cpm.GetAmbientValue(row->GetUserPreferenceName(), value) != S_OK) {
            VariantClear(&value);
            VariantCopy(&value, &row->GetDefaultValue());
        }
        SetControlValue(row->GetNumber(), &value);
        VariantClear(&value);
    }
    // A freshly shown preference page counts as changed.
    if (m_pPageSite)
        m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
    return TRUE;
}

HRESULT CKQBaseUserPropertySheetPage::SetControlValue(UINT controlId, VARIANT* value)
{
    if (!value)
        return E_POINTER;
    IKQControlValue* face = nullptr;
    HRESULT hr = ControlValueOf(m_hWnd, controlId, &face);
    if (FAILED(hr))
        return hr;
    hr = face->SetValue(value);
    face->Release();
    return hr;
}

HRESULT CKQBaseUserPropertySheetPage::GetControlValue(UINT controlId, VARIANT* value)
{
    if (!value)
        return E_POINTER;
    IKQControlValue* face = nullptr;
    HRESULT hr = ControlValueOf(m_hWnd, controlId, &face);
    if (FAILED(hr))
        return hr;
    hr = face->GetValue(value);
    face->Release();
    return hr;
}

HRESULT CKQBaseUserPropertySheetPage::ResetControlValue(UINT controlId)
{
    for (CKQUserPreferenceMapEntry* row = m_pPreferenceMap; row && !row->IsEndOfMap(); ++row) {
        if (row->GetNumber() != controlId)
            continue;
        VARIANT value = ZeroOfType(row->GetDefaultValue());
        // A store without the value gives the row's default, as activation does.
        if (CKQCPMHelper().GetAmbientValue(row->GetUserPreferenceName(), value) != S_OK) {
            VariantClear(&value);
            VariantCopy(&value, &row->GetDefaultValue());
        }
        SetControlValue(controlId, &value);
        VariantClear(&value);
        return S_OK;
    }
    return S_FALSE;
}

CKQUserPropertySheetPage::CKQUserPropertySheetPage(UINT dialogId, UINT captionId, CKQUserPreferenceMapEntry* map)
    : CKQBaseUserPropertySheetPage(dialogId, captionId, map)
{
}

CKQUserPropertySheetPage::CKQUserPropertySheetPage() : CKQBaseUserPropertySheetPage(0xFFFFFFFF, 0xFFFFFFFF, nullptr)
{
}

STDMETHODIMP CKQUserPropertySheetPage::QueryInterface(REFIID riid, void** ppv)
{
    const HRESULT hr = CKQBaseUserPropertySheetPage::QueryInterface(riid, ppv);
    return hr == E_NOINTERFACE ? CKQCOMObject::QueryInterface(riid, ppv) : hr;
}

STDMETHODIMP_(ULONG) CKQUserPropertySheetPage::AddRef()
{
    return CKQCOMObject::AddRef();
}

STDMETHODIMP_(ULONG) CKQUserPropertySheetPage::Release()
{
    return CKQCOMObject::Release();
}

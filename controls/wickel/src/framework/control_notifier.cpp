// The notifier object that binds a control's property to an entry of the
// current-properties manager.
#include "wickel/control_notifier.h"

#include "wickel/windows.h"

#include <corbel/cpm_helper.h>

#include <platform/guid.h>

#include <new>

CKQControlNotifier::CKQControlNotifier()
{
    // The three faces are members of this object and reach it through these pointers, so they must
    // be set before a face is handed out.
    m_xSink.m_pThis = this;
    m_xCtlNotify.m_pThis = this;
    m_xNotifier.m_pThis = this;
}

CKQControlNotifier::~CKQControlNotifier() = default;

HRESULT CKQControlNotifier::CreateInstance(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* object = new (std::nothrow) CKQControlNotifier;
    if (!object)
        return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(iid, out);
    // Gives up the creation reference. After a successful query only the caller's reference is
    // left; after a failed one the object goes away here.
    object->Release();
    return hr;
}

STDMETHODIMP CKQControlNotifier::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    IUnknown* face = nullptr;
    if (riid == IID_IKqNotifySink)
        face = &m_xSink;
    else if (riid == IID_IKQControlNotifier)
        face = &m_xNotifier;
    else if (riid == IID_IKQCtlNotify)
        face = &m_xCtlNotify;
    if (!face)
        return CKQCOMObject::QueryInterface(riid, ppv);
    face->AddRef();
    *ppv = face;
    return S_OK;
}

void CKQControlNotifier::OnFinalRelease()
{
    // The manager was given the address of m_xSink, so the sink is unregistered before the object
    // ends, and only if Init managed to register it.
    if (m_bRegistered) {
        CKQNotifierHelper notifier;
        notifier.Unregister(&m_xSink, 1, m_strEntry.c_str());
    }
    CKQCOMObject::OnFinalRelease();
}

// Looks the control up by dialog and id at each call instead of keeping a pointer. The result
// carries a reference that the caller must release.
IKQControlUI* CKQControlNotifier::FindControlUI() const
{
    auto* unknown =
        static_cast<IUnknown*>(KQCtlGetProp(KQCtlGetDlgItem(m_hDialog, static_cast<int>(m_nID)), L"KQCTLIFACE"));
    void* face = nullptr;
    if (!unknown || FAILED(unknown->QueryInterface(IID_IKQControlUI, &face)))
        return nullptr;
    return static_cast<IKQControlUI*>(face);
}

namespace {

// The zero value of a type.
void ZeroOf(VARIANT& v, VARTYPE vt)
{
    // Converting an empty variant gives 0 for a number type and an empty string for VT_BSTR.
    VariantInit(&v);
    VariantChangeType(&v, &v, 0, vt);
}

} // namespace

void CKQControlNotifier::PushEntryToControl()
{
    VARIANT value;
    ZeroOf(value, m_vt);
    // Anything but S_OK, including S_FALSE, leaves the control's property as it is.
    if (CKQCPMHelper().GetAmbientValue(m_strEntry.c_str(), value) == S_OK) {
        if (IKQControlUI* control = FindControlUI()) {
            control->SetProperty(&m_propertyId, &value);
            control->Release();
        }
    }
    VariantClear(&value);
}

HRESULT CKQControlNotifier::Init(REFGUID object, HWND dialog, UINT id, REFGUID property, VARTYPE vt)
{
    m_vt = vt;
    m_hDialog = dialog;
    m_nID = id;
    m_propertyId = property;
    m_hControl = KQCtlGetDlgItem(dialog, static_cast<int>(id));
    // A GUID's text takes 38 characters and the terminating null, so 40 is enough.
    wchar_t objectText[40];
    wchar_t propertyText[40];
    StringFromGUID2(object, objectText, 40);
    StringFromGUID2(property, propertyText, 40);
    // The entry name is the object's GUID, a slash and the property's GUID. Notifications are
    // matched against this string.
    m_strEntry = CString(objectText) + L"/" + propertyText;
    // The control gets the present value first; the registration then covers later changes. If
    // registering fails, the control has still been filled.
    PushEntryToControl();
    const HRESULT hr = CKQNotifierHelper().Register(&m_xSink, nullptr, 1, m_strEntry.c_str());
    m_bRegistered = SUCCEEDED(hr);
    return hr;
}

HRESULT CKQControlNotifier::PropertyChanged(LPCWSTR name)
{
    // Names of other entries are ignored without an error.
    if (!name || m_strEntry != name)
        return S_OK;
    PushEntryToControl();
    return S_OK;
}

// Entry point for the dialog's own notification, with the control found by id. Notify is handed
// the control instead; both write the property only for KQCTLN_SETTINGSCHANGED and answer S_OK to
// other codes.
HRESULT CKQControlNotifier::OnKQControlNotify(HWND dialog, UINT id, UINT code)
{
    if (dialog != m_hDialog || id != m_nID || code != KQCTLN_SETTINGSCHANGED)
        return S_OK;
    IKQControlUI* control = FindControlUI();
    if (!control)
        return E_POINTER;
    const HRESULT hr = WriteCurrentPropertyToCPM(control);
    control->Release();
    return hr;
}

HRESULT CKQControlNotifier::Notify(UINT id, IKQControl* control, tagKQCTLCOMMANDNOTIFY code)
{
    if (id != m_nID || code != KQCTLN_SETTINGSCHANGED)
        return S_OK;
    void* face = nullptr;
    // The control arrives by its plain face, while the property can be read only through the UI
    // face.
    if (!control || FAILED(control->QueryInterface(IID_IKQControlUI, &face)))
        return E_POINTER;
    auto* ui = static_cast<IKQControlUI*>(face);
    const HRESULT hr = WriteCurrentPropertyToCPM(ui);
    ui->Release();
    return hr;
}

HRESULT CKQControlNotifier::WriteCurrentPropertyToCPM(IKQControlUI* control)
{
    if (!control)
        return E_POINTER;
    VARIANT value;
    ZeroOf(value, m_vt);
    // A property that cannot be read writes nothing.
    HRESULT hr = control->GetProperty(&m_propertyId, &value);
    if (hr != S_OK) {
        VariantClear(&value);
        // A success code other than S_OK, such as S_FALSE, becomes E_FAIL, so the caller does not
        // take it for a written value.
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = CKQCPMHelper().SetValue(m_strEntry.c_str(), value);
    VariantClear(&value);
    return hr;
}

// Faces ---------------------------------------------------------------------

KQ_FORWARD_UNKNOWN(CKQControlNotifier, XSink)
STDMETHODIMP CKQControlNotifier::XSink::Notify(const wchar_t* name, ULONG, const VARIANT*)
{
    // The value that comes with the notification is not used; PropertyChanged reads the entry
    // afresh.
    return m_pThis->PropertyChanged(name);
}

KQ_FORWARD_UNKNOWN(CKQControlNotifier, XCtlNotify)
STDMETHODIMP CKQControlNotifier::XCtlNotify::Notify(UINT id, IKQControl* control, tagKQCTLCOMMANDNOTIFY code)
{
    return m_pThis->Notify(id, control, code);
}

KQ_FORWARD_UNKNOWN(CKQControlNotifier, XNotifier)
STDMETHODIMP CKQControlNotifier::XNotifier::Init(REFGUID object, HWND dialog, UINT id, REFGUID property, VARTYPE vt)
{
    return m_pThis->Init(object, dialog, id, property, vt);
}
STDMETHODIMP CKQControlNotifier::XNotifier::OnKQControlNotify(HWND dialog, UINT id, UINT code)
{
    return m_pThis->OnKQControlNotify(dialog, id, code);
}

#include <corbel/animation_curves.h>
#include <corbel/page_classes.h>
#include <corbel/page_dialog.h>

#include <platform/inproc.h>

#include <QApplication>

using platform::ComPtr;

// ---- SDK page ----------------------------------------------------------------

CKQSDKPropertyPage::~CKQSDKPropertyPage()
{
    FreeAllObjects();
    FreeAnimatedVariables();
}

const CKQSDKPropertyPage::AnimatedVariables* CKQSDKPropertyPage::FindVariables(REFGUID id) const
{
    for (const AnimatedVariables& record : m_table)
        if (record.id == id)
            return &record;
    return nullptr;
}

HRESULT CKQSDKPropertyPage::SetAnimatedVariables()
{
    HRESULT hr = CKQPropertyPage::SetAnimatedVariables();
    if (FAILED(hr))
        return hr;
    CKQPPGControlMap* map = GetControlMap();
    if (!map || map->m_lNbAnimatedEntries <= 0)
        return hr;
    m_table.clear();
    bool givenUp = false;
    map->ForEachRow([&](CKQPPGControlMapEntry& row) {
        if (givenUp || !row.IsAnimated())
            return;
        m_table.push_back(AnimatedVariables{row.m_guid, {}});
        for (ULONG i = 0; i < m_ulObjects && !givenUp; ++i) {
            KQVARIANT value;
            KQVariantInit(&value);
            hr = m_ppObjects[i]->GetValue(row.m_guid, &value, row.m_params);
            IKQVarDoubleToDouble* variable = nullptr;
            // A failed read, or a value that is no variable, gives the table up
            // with the answer of that step.
            if (SUCCEEDED(hr) && value.vt == VT_UNKNOWN && value.punkVal &&
                SUCCEEDED(
                    hr = value.punkVal->QueryInterface(IID_IKQVarDoubleToDouble, reinterpret_cast<void**>(&variable))))
                m_table.back().variables.push_back(variable);
            else
                givenUp = true;
            KQVariantClear(&value);
        }
    });
    if (givenUp)
        FreeAnimatedVariables();
    return hr;
}

HRESULT CKQSDKPropertyPage::FreeAnimatedVariables()
{
    CKQPropertyPage::FreeAnimatedVariables();
    for (AnimatedVariables& record : m_table)
        for (IKQVarDoubleToDouble* variable : record.variables)
            variable->Release();
    m_table.clear();
    return S_OK;
}

HRESULT CKQSDKPropertyPage::SetAnimatedProperty(REFGUID id, VARIANT* value, const KQPARAMS*, UNDO_STYLE, double time)
{
    if (!value)
        return E_POINTER;
    if (value->vt != VT_R8)
        return E_INVALIDARG;
    const AnimatedVariables* record = FindVariables(id);
    if (!record)
        return E_FAIL;
    if (time == -1.0)
        time = m_dTime;
    HRESULT result = S_OK;
    for (ULONG i = 0; i < m_ulObjects && i < record->variables.size(); ++i) {
        double local = time;
        ConvertToLocalTime(&local, m_ppObjects[i]);
        const HRESULT hr = record->variables[i]->SetKey(local, value->dblVal, 0.0, NotifySinkFace());
        // Every object is keyed; the first failure is the answer.
        if (SUCCEEDED(result))
            result = hr;
    }
    return result;
}

HRESULT CKQSDKPropertyPage::GetAnimatedProperty(REFGUID id, VARIANT* value, const KQPARAMS*, double time)
{
    if (!value)
        return E_POINTER;
    VariantClear(value);
    const AnimatedVariables* record = FindVariables(id);
    if (!record)
        return E_FAIL;
    if (time == -1.0)
        time = m_dTime;
    double first = 0.0;
    for (ULONG i = 0; i < m_ulObjects && i < record->variables.size(); ++i) {
        double local = time;
        ConvertToLocalTime(&local, m_ppObjects[i]);
        double at = 0.0;
        const HRESULT hr = record->variables[i]->GetValueAt(local, &at);
        if (FAILED(hr))
            return hr;
        if (i == 0)
            first = at;
        else if (at != first)
            return S_FALSE;
    }
    value->vt = VT_R8;
    value->dblVal = first;
    return S_OK;
}

// ---- Nested page -------------------------------------------------------------

CKQNestedPropertyPage::CKQNestedPropertyPage(LONG dialogId, LONG titleId) : CKQPropertyPage(dialogId, titleId)
{
    m_xFrame.m_pPage = this;
    m_xChild.m_pPage = this;
}

CKQNestedPropertyPage::~CKQNestedPropertyPage()
{
    platform::SafeRelease(m_pFrame);
}

STDMETHODIMP CKQNestedPropertyPage::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IPropertyFrame)
        *ppv = FrameFace();
    else if (riid == IID_IKQChild)
        *ppv = ChildFace();
    else if (riid == IID_IKqPropertyFrame)
        // The frames it creates answer this; the page is no such frame.
        return E_NOINTERFACE;
    else
        return CKQPropertyPage::QueryInterface(riid, ppv);
    AddRef();
    return S_OK;
}

HRESULT CKQNestedPropertyPage::CreateNestedFrame(IKqPropertyFrame** frame)
{
    return CoCreateInstance(CLSID_KQNestedPropertyFrame, nullptr, CLSCTX_INPROC_SERVER, IID_IKqPropertyFrame,
                            reinterpret_cast<void**>(frame));
}

STDMETHODIMP CKQNestedPropertyPage::Activate(HWND parent, const RECT* rect, BOOL modal)
{
    const HRESULT hr = CKQPropertyPage::Activate(parent, rect, modal);
    if (!m_pFrame)
        return hr;
    QWidget* focus = QApplication::focusWidget();
    const HRESULT framed = m_pFrame->Activate(GetHDialog(), 0, 0, 0x800, FALSE);
    if (SUCCEEDED(framed) && rect) {
        SIZE size{rect->right - rect->left, rect->bottom - rect->top};
        m_pFrame->SetSize(&size);
    }
    if (focus)
        focus->setFocus();
    return framed;
}

STDMETHODIMP CKQNestedPropertyPage::Deactivate()
{
    if (m_pFrame)
        m_pFrame->Deactivate();
    return CKQPropertyPage::Deactivate();
}

STDMETHODIMP CKQNestedPropertyPage::Show(UINT command)
{
    const HRESULT hr = CKQPropertyPage::Show(command);
    return m_pFrame ? m_pFrame->Show(command) : hr;
}

STDMETHODIMP CKQNestedPropertyPage::Move(const RECT* rect)
{
    const HRESULT hr = CKQPropertyPage::Move(rect);
    if (!m_pFrame || !rect)
        return hr;
    SIZE size{rect->right - rect->left, rect->bottom - rect->top};
    m_pFrame->SetSize(&size);
    return m_pFrame->Move(static_cast<UINT>(rect->left), static_cast<UINT>(rect->top));
}

STDMETHODIMP CKQNestedPropertyPage::Apply()
{
    const HRESULT hr = CKQPropertyPage::Apply();
    return m_pFrame ? m_pFrame->Apply() : hr;
}

STDMETHODIMP CKQNestedPropertyPage::Help(LPCOLESTR)
{
    return m_pFrame ? m_pFrame->Help() : S_FALSE;
}

STDMETHODIMP CKQNestedPropertyPage::XFrame::Activate(HWND parent, UINT x, UINT y, ULONG, BOOL modal)
{
    const RECT rect{0, 0, static_cast<LONG>(x), static_cast<LONG>(y)};
    return m_pPage->Activate(parent, &rect, modal);
}

STDMETHODIMP CKQNestedPropertyPage::XFrame::Move(UINT x, UINT y)
{
    // The frame face moves the page and keeps its size.
    const LONG left = static_cast<LONG>(x);
    const LONG top = static_cast<LONG>(y);
    const RECT rect{left, top, left + m_pPage->m_lWidth, top + m_pPage->m_lHeight};
    return m_pPage->Move(&rect);
}

STDMETHODIMP CKQNestedPropertyPage::XFrame::IsDirty()
{
    const HRESULT hr = m_pPage->IsPageDirty();
    if (hr == S_FALSE && m_pPage->m_pFrame)
        return m_pPage->m_pFrame->IsDirty();
    return hr;
}

STDMETHODIMP CKQNestedPropertyPage::XFrame::SetObjects(ULONG count, IUnknown** objects, ULONG pageCount,
                                                       const GUID* pages, IKQPropPageNode** nodes)
{
    const HRESULT hr = m_pPage->SetObjects(count, objects);
    if (FAILED(hr) || !nodes || !nodes[0] || nodes[0]->HasChildren() != S_OK)
        return hr;
    if (!m_pPage->m_pFrame) {
        const HRESULT created = m_pPage->CreateNestedFrame(&m_pPage->m_pFrame);
        if (FAILED(created) || !m_pPage->m_pFrame) {
            m_pPage->m_pFrame = nullptr;
            return FAILED(created) ? created : E_FAIL;
        }
    }
    return m_pPage->m_pFrame->SetObjects(count, objects, pageCount, pages, nodes);
}

STDMETHODIMP CKQNestedPropertyPage::XFrame::GetTabSelectionPath(wchar_t* buffer, UINT size)
{
    return m_pPage->m_pFrame ? m_pPage->m_pFrame->GetTabSelectionPath(buffer, size) : S_FALSE;
}

STDMETHODIMP CKQNestedPropertyPage::XChild::SetParent(IUnknown* parent)
{
    if (!parent)
        return E_INVALIDARG;
    if (!m_pPage->m_pFrame)
        return S_FALSE;
    ComPtr<IKQChild> child;
    const HRESULT hr = m_pPage->m_pFrame->QueryInterface(IID_IKQChild, child.put_void());
    return FAILED(hr) ? hr : child->SetParent(parent);
}

STDMETHODIMP CKQNestedPropertyPage::XChild::GetParent(REFIID riid, IUnknown** parent)
{
    if (!parent)
        return E_INVALIDARG;
    if (!m_pPage->m_pFrame)
        return S_FALSE;
    ComPtr<IKQChild> child;
    const HRESULT hr = m_pPage->m_pFrame->QueryInterface(IID_IKQChild, child.put_void());
    return FAILED(hr) ? hr : child->GetParent(riid, parent);
}

// The filter: bypass, solo and the span of material it covers.
#include <pendra/filter_oper.h>

namespace {

HRESULT FilterGetBypass(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPutBool(value, static_cast<CFilter&>(self).GetBypass());
}
HRESULT FilterSetBypass(COleComponentEx& self, const VARIANT& value)
{
    static_cast<CFilter&>(self).SetBypass(value.boolVal ? TRUE : FALSE);
    return S_OK;
}
HRESULT FilterGetSolo(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPutBool(value, static_cast<CFilter&>(self).GetSolo());
}
HRESULT FilterSetSolo(COleComponentEx& self, const VARIANT& value)
{
    static_cast<CFilter&>(self).SetSolo(value.boolVal ? TRUE : FALSE);
    return S_OK;
}
HRESULT FilterSetMaterialSpan(COleComponentEx& self, const VARIANT* args, UINT, VARIANT& result)
{
    result.vt = VT_ERROR;
    result.scode = static_cast<CFilter&>(self).SetMaterialSpan(args[0].dblVal, args[1].dblVal);
    return S_OK;
}

const VARTYPE kMaterialSpanParams[] = {VT_R8, VT_R8};

} // namespace

// clang-format off
const KQ_DISPATCH_ENTRY CFilter::m_aKqPropertyEntries[] = {
    KQ_DISP_PROPERTY_DESC(KQDISPID_BYPASS, L"Bypass", VT_BOOL, FilterGetBypass, FilterSetBypass, 1, KQPROP_PERSIST),
    KQ_DISP_METHOD(KQDISPID_SETMATERIALSPAN, L"Set Material Span", VT_ERROR, FilterSetMaterialSpan, kMaterialSpanParams, 2),
    KQ_DISP_PROPERTY_DESC(KQDISPID_SOLO, L"Solo", VT_BOOL, FilterGetSolo, FilterSetSolo, 2, KQPROP_NOEXECSTATE),
    KQ_DISP_END(),
};
// clang-format on
KQ_IMPLEMENT_PROPERTIES_MAP(CFilter, CBaseOper::GetThisKqPropertiesMap)

CFilter::CFilter(const CFilter& other) : CBaseOper(other)
{
    auto& source = const_cast<CFilter&>(other);
    source.PropLock();
    m_bBypass = source.m_bBypass;
    m_bSolo = source.m_bSolo;
    m_dMaterialStart = source.m_dMaterialStart;
    m_dMaterialEnd = source.m_dMaterialEnd;
    source.PropUnLock();
}

HRESULT CFilter::OnSolo()
{
    return 1;
}

HRESULT CFilter::OnByPass()
{
    return 1;
}

HRESULT CFilter::OnMaterialSpanChanged()
{
    return S_OK;
}

HRESULT CFilter::OnNotifyPropertyChange(REFGUID)
{
    return E_NOTIMPL;
}

HRESULT CFilter::OnInitialize(void* data)
{
    const HRESULT hr = CBaseOper::OnInitialize(data);
    PropLock();
    m_bBypass = FALSE;
    m_bSolo = FALSE;
    PropUnLock();
    return hr;
}

BOOL CFilter::GetBypass()
{
    PropLock();
    const BOOL value = m_bBypass;
    PropUnLock();
    return value;
}

void CFilter::SetBypass(BOOL bypass)
{
    PropLock();
    if (m_bBypass == bypass) {
        PropUnLock();
        return;
    }
    m_bBypass = bypass;
    PropUnLock();
    OnByPass();
    OnPropertyChange(KQDISPID_BYPASS, KQCHANGE_FLAGS);
}

BOOL CFilter::GetSolo()
{
    PropLock();
    const BOOL value = m_bSolo;
    PropUnLock();
    return value;
}

void CFilter::SetSolo(BOOL solo)
{
    PropLock();
    if (m_bSolo == solo) {
        PropUnLock();
        return;
    }
    m_bSolo = solo;
    PropUnLock();
    OnSolo();
    OnOpenEditBrace(0x2);
    OnPropertyChange(KQDISPID_SOLO, KQCHANGE_FLAGS);
    OnCloseEditBrace();
}

HRESULT CFilter::GetMaterialSpan(double* start, double* end)
{
    if (start)
        *start = m_dMaterialStart;
    if (end)
        *end = m_dMaterialEnd;
    return S_OK;
}

HRESULT CFilter::SetMaterialSpan(double start, double end)
{
    m_dMaterialStart = start;
    m_dMaterialEnd = end;
    return OnMaterialSpanChanged();
}

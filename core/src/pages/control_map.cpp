/*
 * Looks up the rows that tie a property page's controls to properties. A map is built over a row
 * array and an optional base map, and the lookups and the counting go through ForEachRow. A row is
 * found by property id and parameters or by control id and index, the index being kept as a
 * parameter of the row. The pointers returned refer to the rows themselves, not to copies.
 */
#include <corbel/property_page.h>

#include <platform/resource.h>

namespace {

// A row without the index parameter never matches. The stored value is converted to VT_I4 before
// comparing, so an index held in another convertible type still matches.
bool RowHasIndex(const CKQPPGControlMapEntry& row, LONG index)
{
    KQVARIANT value;
    KQVariantInit(&value);
    if (KQParamsGetParameter(row.m_params, KQPARAM_Index, &value) != S_OK)
        return false;
    KQVARIANT asLong;
    KQVariantInit(&asLong);
    const bool match = SUCCEEDED(KQVariantChangeType(&asLong, &value, VT_I4)) && asLong.lVal == index;
    KQVariantClear(&value);
    KQVariantClear(&asLong);
    return match;
}

} // namespace

// The ids accepted here name no single property, so GetPropertyEntry refuses them before it looks
// at the rows.
bool KQIsPageOnlyProperty(REFGUID id)
{
    return id == GUID_NULL || id == KQPROPID_AllProperties || id == KQPROPID_NoProperty;
}

CKQPPGControlMapEntry::CKQPPGControlMapEntry()
    : m_guid(GUID_NULL), m_vtProperty(0), m_lBoundMember(-1), m_vtControl(0), m_lControlId(-1), m_pfnHandler(nullptr),
      m_lHandlerAdjustment(0), m_dwFlags(KQPPG_NOAUTOUPDATE), m_uToolTip(static_cast<UINT>(-1))
{
}

CKQPPGControlMapEntry::CKQPPGControlMapEntry(REFGUID id, VARTYPE propertyType, LONG boundMember, VARTYPE controlType,
                                             LONG controlId, KQPPGHandler handler, LONG handlerAdjustment, ULONG flags,
                                             UINT tooltip, LONG index)
    : m_guid(id), m_vtProperty(propertyType), m_lBoundMember(boundMember), m_vtControl(controlType),
      m_lControlId(controlId), m_pfnHandler(handler), m_lHandlerAdjustment(handlerAdjustment), m_dwFlags(flags),
      m_uToolTip(tooltip)
{
    // An index of -1 means the row has no index, and its parameter set stays empty.
    if (index != -1 && SUCCEEDED(m_params.SetSize(1))) {
        KQVARIANT value;
        KQVariantInit(&value);
        value.vt = VT_I4;
        value.lVal = index;
        m_params.AddParam(KQPARAM_Index, &value, 0);
    }
}

int CKQPPGControlMapEntry::GetToolTip(HINSTANCE instance, wchar_t* buffer, int size) const
{
    if (!buffer)
        return -1;
    // A tooltip id of 0 stands for no tooltip: the text is emptied and its length is 0, without
    // loading a string.
    if (m_uToolTip == 0) {
        if (size > 0)
            buffer[0] = L'\0';
        return 0;
    }
    return LoadStringW(instance, m_uToolTip, buffer, size);
}

CKQPPGControlMap::CKQPPGControlMap(const wchar_t* helpFile, DWORD helpContext, CKQPPGControlMap* baseMap,
                                   CKQPPGControlMapEntry* rows)
    : m_pszHelpFile(helpFile), m_dwHelpContext(helpContext), m_pBaseMap(baseMap), m_pEntries(rows)
{
}

void CKQPPGControlMap::Initialize()
{
    // A count of -1 marks a map not counted yet, so repeated calls don't count the rows twice.
    if (m_lNbEntries != -1)
        return;
    m_lNbEntries = 0;
    m_lNbAnimatedEntries = 0;
    ForEachRow([this](const CKQPPGControlMapEntry& row) {
        ++m_lNbEntries;
        if (row.IsAnimated())
            ++m_lNbAnimatedEntries;
    });
}

CKQPPGControlMapEntry* CKQPPGControlMap::GetPropertyEntry(REFGUID id, const KQPARAMS* params)
{
    if (KQIsPageOnlyProperty(id))
        return nullptr;
    CKQPPGControlMapEntry* found = nullptr;
    ForEachRow([&](CKQPPGControlMapEntry& row) {
        // The callback can't end the walk, so the test of found keeps the first match when later
        // rows match too.
        if (!found && row.m_guid == id && KQParamsCompare(row.m_params, params) == S_OK)
            found = &row;
    });
    return found;
}

CKQPPGControlMapEntry* CKQPPGControlMap::GetPropertyEntry(LONG controlId, LONG index)
{
    if (controlId == -1)
        return nullptr;
    CKQPPGControlMapEntry* found = nullptr;
    ForEachRow([&](CKQPPGControlMapEntry& row) {
        // An index of -1 accepts the control's first row, whatever index that row carries.
        if (!found && row.m_lControlId == controlId && (index == -1 || RowHasIndex(row, index)))
            found = &row;
    });
    return found;
}

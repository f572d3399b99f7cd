/*
 * Lists a container's properties as tagKqProperty records and fills such records from property
 * rows. EnumPropertiesOfType takes an enumerator from a small global pool, or allocates one when
 * the pool is used up, and Construct binds it to the container. Next then alternates between
 * Current, which finds the row at the position, CopyProperty, which fills the record, and Advance,
 * which moves on one value. Without a filter the static maps come first and the dynamic list after
 * them; with one, a single matching row is listed. The final release returns pooled enumerators
 * and deletes the others.
 */
#include "corbel/property_enumeration.h"

#include "this_module.h"

#include <cstring>
#include <new>

CKQEnumPropertiesCache k_EnumCache(10);

// ---------------------------------------------------------------- the pool

CKQEnumPropertiesCache::CKQEnumPropertiesCache(int size)
{
    for (int i = 0; i < size; ++i)
        if (auto* e = new (std::nothrow) CKQEnumProperties)
            m_entries.emplace(e, false);
}

CKQEnumPropertiesCache::~CKQEnumPropertiesCache()
{
    for (auto& entry : m_entries)
        delete entry.first;
}

// Null means that all pooled enumerators are in use, and the caller then allocates its own.
CKQEnumProperties* CKQEnumPropertiesCache::Take()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& entry : m_entries)
        if (!entry.second) {
            entry.second = true;
            return entry.first;
        }
    return nullptr;
}

// Returns false for an enumerator that does not belong to the pool, which tells OnFinalRelease to
// delete it.
bool CKQEnumPropertiesCache::GiveBack(CKQEnumProperties* enumerator)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_entries.find(enumerator);
    if (it == m_entries.end())
        return false;
    it->second = false;
    return true;
}

bool CKQEnumPropertiesCache::IsPooled(const CKQEnumProperties* enumerator)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.count(const_cast<CKQEnumProperties*>(enumerator)) != 0;
}

int CKQEnumPropertiesCache::GetFreeCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    int n = 0;
    for (const auto& entry : m_entries)
        n += entry.second ? 0 : 1;
    return n;
}

// ---------------------------------------------------------------- the enumerator

HRESULT CKQEnumProperties::Construct(CKQBasePropertyContainer* container, ULONG flags, REFGUID filter)
{
    m_pContainer = container;
    m_ulFlags = flags;
    m_Filter = filter;
    return Reset();
}

STDMETHODIMP CKQEnumProperties::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IKQEnumProperties) {
        *ppv = static_cast<IKQEnumProperties*>(this);
        AddRef();
        return S_OK;
    }
    return CKQCOMObject::QueryInterface(riid, ppv);
}

void CKQEnumProperties::OnFinalRelease()
{
    // The container is dropped before the return to the pool, because another thread may take the
    // enumerator as soon as GiveBack releases its lock.
    m_pContainer = nullptr;
    if (!k_EnumCache.GiveBack(this))
        delete this;
}

// Puts the position back at the start. With a filter the search is done here, and the position is
// either the one matching row or the end.
STDMETHODIMP CKQEnumProperties::Reset()
{
    m_pMap = m_pContainer ? m_pContainer->GetPropertiesMap() : nullptr;
    m_pRow = m_pMap ? m_pMap->pEntries : nullptr;
    m_ulValueIndex = 0;
    if (!m_pContainer)
        return S_OK;
    const auto& list = m_pContainer->GetDynamicList();
    m_Dynamic = list.begin();
    if (m_Filter == GUID_NULL)
        return S_OK;
    // Dynamic rows are searched before static ones, and the first match wins. Clearing m_pMap
    // makes Current go straight to the dynamic position.
    for (auto it = list.begin(); it != list.end(); ++it) {
        IKQParamDef* def = (*it)->GetDefinition(0);
        if (def && def->IsA(m_Filter)) {
            m_pMap = nullptr;
            m_pRow = nullptr;
            m_Dynamic = it;
            return S_OK;
        }
    }
    // With the dynamic position at the end, a static match is the only thing left to list, and no
    // match means an empty enumeration.
    m_Dynamic = list.end();
    for (const KQPROPERTIES_MAP* map = m_pMap; map; map = map->pBaseMap)
        for (CKQPropertiesMapEntry* row = map->pEntries; row && row->GetKind() != 0; ++row) {
            IKQParamDef* def = row->GetDefinition(0);
            if (def && def->IsA(m_Filter)) {
                m_pMap = map;
                m_pRow = row;
                return S_OK;
            }
        }
    m_pMap = nullptr;
    m_pRow = nullptr;
    return S_OK;
}

// Returns the row at the position, or null at the end. The map output tells the two sources apart:
// it is set for a static row and null for a dynamic one.
CKQPropertiesMapEntry* CKQEnumProperties::Current(const KQPROPERTIES_MAP** map)
{
    // A map's closing row moves on to the base map.
    while (m_pMap && (!m_pRow || m_pRow->GetKind() == 0)) {
        m_pMap = m_pMap->pBaseMap;
        m_pRow = m_pMap ? m_pMap->pEntries : nullptr;
    }
    if (m_pMap) {
        *map = m_pMap;
        return m_pRow;
    }
    *map = nullptr;
    if (!m_pContainer || m_Dynamic == m_pContainer->GetDynamicList().end())
        return nullptr;
    return *m_Dynamic;
}

// Relies on Current having just moved m_pRow off a closing row, as Advance makes sure.
HRESULT CKQEnumProperties::IncrementStaticCounters()
{
    // Rows of kind 2 are listed once per value. With three values the index goes 0, 1, 2, then
    // back to 0 as the position moves to the next row.
    if (m_pRow->GetKind() == 2) {
        const ULONG n = m_pRow->GetNbValue();
        if (m_ulValueIndex >= n)
            return E_UNEXPECTED;
        if (++m_ulValueIndex < n)
            return S_OK;
        m_ulValueIndex = 0;
    }
    ++m_pRow;
    // A filter allows one row only, so after its last value both the static and the dynamic
    // position are set to the end.
    if (m_Filter != GUID_NULL) {
        m_pMap = nullptr;
        m_pRow = nullptr;
        m_Dynamic = m_pContainer->GetDynamicList().end();
    }
    return S_OK;
}

// Dynamic rows step through their values in the same way, whatever their kind. A row without
// values yields E_UNEXPECTED instead of being skipped.
HRESULT CKQEnumProperties::IncrementDynamicCounters()
{
    const ULONG n = (*m_Dynamic)->GetNbValue();
    if (m_ulValueIndex >= n)
        return E_UNEXPECTED;
    if (++m_ulValueIndex < n)
        return S_OK;
    m_ulValueIndex = 0;
    if (m_Filter != GUID_NULL)
        m_Dynamic = m_pContainer->GetDynamicList().end();
    else
        ++m_Dynamic;
    return S_OK;
}

HRESULT CKQEnumProperties::Advance()
{
    const KQPROPERTIES_MAP* map = nullptr;
    if (!Current(&map))
        return S_FALSE;
    return map ? IncrementStaticCounters() : IncrementDynamicCounters();
}

// Fills up to count records and returns S_FALSE when the end comes first: asked for 5 with 3 left,
// it fills 3 and sets fetched to 3. On an error the filled records are cleared and fetched stays
// 0, but the position is not moved back.
STDMETHODIMP CKQEnumProperties::Next(ULONG count, tagKqProperty* records, ULONG* fetched)
{
    if (fetched)
        *fetched = 0;
    if (count && !records)
        return E_POINTER;
    auto* at = reinterpret_cast<BYTE*>(records);
    ULONG filled = 0;
    HRESULT hr = S_OK;
    while (filled < count) {
        const KQPROPERTIES_MAP* map = nullptr;
        CKQPropertiesMapEntry* row = Current(&map);
        if (!row)
            break;
        auto* record = reinterpret_cast<tagKqProperty*>(at);
        // The caller must set cbSize in every record before the call. It is also the step to the
        // next record, so callers may use a larger structure that begins with tagKqProperty.
        if (record->cbSize < sizeof(tagKqProperty)) {
            hr = E_INVALIDARG;
            break;
        }
        if (map && !map->phModule) {
            hr = E_UNEXPECTED;
            break;
        }
        const HINSTANCE module = map ? *map->phModule : corbel::ThisModule();
        hr = m_pContainer->CopyProperty(record, *row, m_ulValueIndex, m_ulFlags, module);
        if (FAILED(hr))
            break;
        // Counted before Advance, so that a failure there clears this record as well.
        ++filled;
        at += record->cbSize;
        hr = Advance();
        if (FAILED(hr))
            break;
    }
    if (FAILED(hr)) {
        KQPropertyClear(records, filled);
        return hr;
    }
    if (fetched)
        *fetched = filled;
    return filled == count ? S_OK : S_FALSE;
}

// Skipping past the end stops there and gives S_FALSE: Skip(3) with two values left consumes both
// and fails on the third.
STDMETHODIMP CKQEnumProperties::Skip(ULONG count)
{
    for (ULONG i = 0; i < count; ++i) {
        HRESULT hr = Advance();
        if (hr != S_OK)
            return FAILED(hr) ? hr : S_FALSE;
    }
    return S_OK;
}

// The copy continues from the same position, down to the value index. It is allocated outside the
// pool, so its final release deletes it.
STDMETHODIMP CKQEnumProperties::Clone(IKQEnumProperties** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* copy = new (std::nothrow) CKQEnumProperties;
    if (!copy)
        return E_OUTOFMEMORY;
    copy->m_pContainer = m_pContainer;
    copy->m_ulFlags = m_ulFlags;
    copy->m_pMap = m_pMap;
    copy->m_pRow = m_pRow;
    copy->m_Dynamic = m_Dynamic;
    copy->m_ulValueIndex = m_ulValueIndex;
    copy->m_Filter = m_Filter;
    *out = static_cast<IKQEnumProperties*>(copy);
    return S_OK;
}

// ---------------------------------------------------------------- the container's side

STDMETHODIMP CKQBasePropertyContainer::EnumPropertiesOfType(IKQEnumProperties** out, ULONG flags, REFGUID filter)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQEnumProperties* e = k_EnumCache.Take();
    if (!e)
        e = new (std::nothrow) CKQEnumProperties;
    if (!e)
        return E_OUTOFMEMORY;
    e->Construct(this, flags, filter);
    *out = static_cast<IKQEnumProperties*>(e);
    return S_OK;
}

STDMETHODIMP CKQBasePropertyContainer::EnumProperties(IKQEnumProperties** out, ULONG flags)
{
    return EnumPropertiesOfType(out, flags, GUID_NULL);
}

namespace {

// Grows the list by one and fills the new last slot; a list of two gets its new entry at index 2.
// The list must be initialised, since its count is read first.
HRESULT AppendParam(KQPARAMS& list, REFGUID id, const KQVARIANT* value)
{
    const ULONG n = list.ulCount;
    HRESULT hr = KQParamsSetSize(&list, n + 1);
    if (FAILED(hr))
        return hr;
    return KQParamsAddParam(&list, id, value, n);
}

// On failure the output keeps its previous value.
HRESULT RangeBound(const KQVARIANT& bound, double* out)
{
    KQVARIANT d;
    KQVariantInit(&d);
    HRESULT hr = KQVariantChangeType(&d, &bound, VT_R8);
    if (SUCCEEDED(hr))
        *out = d.dblVal;
    return hr;
}

} // namespace

// Fills the parts of the record that flags asks for and marks each in dwFlags. A failure inside
// one of these parts clears the whole record, so the caller does not get a half-filled one.
HRESULT CKQBasePropertyContainer::CopyProperty(tagKqProperty* record, const CKQPropertiesMapEntry& row, ULONG index,
                                               ULONG flags, HINSTANCE)
{
    if (!record)
        return E_POINTER;
    record->dwFlags = 0;
    // A dynamic row is asked for the definition of the value at index, a static one for its
    // definition at 0.
    IKQParamDef* def = row.GetDefinition(row.IsDynamic() ? index : 0);
    if (!def)
        return E_UNEXPECTED;
    const auto fail = [&](HRESULT hr) {
        KQPropertyClear(record, 1);
        return hr;
    };
    HRESULT hr;
    if (flags & KQPROPERTY_DEFINITION) {
        if (FAILED(hr = def->GetGUID(&record->guidDefinition)))
            return fail(hr);
        record->dwFlags |= KQPROPERTY_DEFINITION;
    }
    if (flags & KQPROPERTY_SHORTNAME) {
        record->pszShortName = static_cast<wchar_t*>(CoTaskMemAlloc(32 * sizeof(wchar_t)));
        if (!record->pszShortName)
            return fail(E_OUTOFMEMORY);
        // The flag is set as soon as the buffer exists and before the name is fetched, so that a
        // failing GetShortName hands KQPropertyClear a record that says it has the buffer. The
        // long name follows the same order.
        record->dwFlags |= KQPROPERTY_SHORTNAME;
        if (FAILED(hr = def->GetShortName(record->pszShortName, 32)))
            return fail(hr);
    }
    if (flags & KQPROPERTY_LONGNAME) {
        record->pszLongName = static_cast<wchar_t*>(CoTaskMemAlloc(256 * sizeof(wchar_t)));
        if (!record->pszLongName)
            return fail(E_OUTOFMEMORY);
        record->dwFlags |= KQPROPERTY_LONGNAME;
        if (FAILED(hr = def->GetLongName(record->pszLongName, 256)))
            return fail(hr);
    }
    if (flags & KQPROPERTY_VALUE) {
        KQVariantInit(&record->vValue);
        if (FAILED(hr = GetEntryValue(row, index, &record->vValue)))
            return fail(hr);
        // Here the flag waits for success, so a failed read does not mark the value as present.
        record->dwFlags |= KQPROPERTY_VALUE;
    }
    if (flags & KQPROPERTY_CAPABILITIES) {
        record->usCapabilities = def->GetCapabilities();
        record->dwFlags |= KQPROPERTY_CAPABILITIES;
    }
    if (flags & (KQPROPERTY_MINIMUM | KQPROPERTY_MAXIMUM)) {
        CKQVariant lo, hi;
        // A definition that does not implement ranges is reported with the widest finite double
        // range. Any other failure, or a bound that cannot be converted to a double, fails the
        // call.
        double low = -1.7976931348623157e308, high = 1.7976931348623157e308;
        hr = def->GetValidRange(lo, hi);
        if (hr != E_NOTIMPL) {
            if (FAILED(hr) || FAILED(hr = RangeBound(lo.Get(), &low)) || FAILED(hr = RangeBound(hi.Get(), &high)))
                return fail(hr);
        }
        if (flags & KQPROPERTY_MINIMUM) {
            record->dMinimum = low;
            record->dwFlags |= KQPROPERTY_MINIMUM;
        }
        if (flags & KQPROPERTY_MAXIMUM) {
            record->dMaximum = high;
            record->dwFlags |= KQPROPERTY_MAXIMUM;
        }
    }
    if (flags & KQPROPERTY_CLASSIFICATION) {
        record->usClassification = def->GetClassification();
        record->dwFlags |= KQPROPERTY_CLASSIFICATION;
    }
    if (flags & KQPROPERTY_PARAMS) {
        // Set before the first append, so a list that is only partly built is still marked when
        // the record is cleared. The entries go behind those already in record->params, which must
        // therefore be a valid list on entry.
        record->dwFlags |= KQPROPERTY_PARAMS;
        CKQVariant definition(static_cast<IUnknown*>(def));
        if (FAILED(hr = AppendParam(record->params, KQPARAM_ParamDef, definition)))
            return fail(hr);
        if (row.IsDynamic() && row.GetNbValue()) {
            CKQVariant at(static_cast<LONG>(index), VT_I4);
            if (FAILED(hr = AppendParam(record->params, KQPARAM_Index, at)))
                return fail(hr);
        }
    }
    return S_OK;
}

// Here dwFlags works both ways: on entry it names the parts wanted, on return the parts filled in.
// The index is checked against the value count for dynamic rows only.
STDMETHODIMP CKQBasePropertyContainer::GetPropertyInfo(REFGUID id, ULONG index, tagKqProperty* record)
{
    if (!record)
        return E_POINTER;
    if (id == GUID_NULL)
        return E_INVALIDARG;
    CKQPropertiesMapEntry* row = GetPropertyEntry(id, nullptr);
    if (!row)
        return DISP_E_MEMBERNOTFOUND;
    if (row->IsDynamic() && index >= row->GetNbValue())
        return E_INVALIDARG;
    // The value count is put in before CopyProperty appends its own entries. For value 2 of a
    // dynamic row with four values the list reads count 4, the definition, index 2; a static row
    // reports a count of 1.
    if (record->dwFlags & KQPROPERTY_PARAMS) {
        KQParamsInit(&record->params);
        CKQVariant count(static_cast<ULONG>(row->IsDynamic() ? row->GetNbValue() : 1));
        if (FAILED(AppendParam(record->params, KQPARAM_ValueCount, count)))
            return E_OUTOFMEMORY;
    }
    // The flags are passed by value, so CopyProperty can reset record->dwFlags and still know what
    // was asked for.
    return CopyProperty(record, *row, index, record->dwFlags, nullptr);
}

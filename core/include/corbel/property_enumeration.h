// Enumerators of a container's properties into property records, drawn from a
// process-wide pool of ten; an enumerator made when the pool is exhausted (or
// by Clone) is deleted at its last release.
#pragma once

#include <corbel/com_object.h>
#include <corbel/property_container.h>

#include <map>
#include <mutex>

class CKQEnumProperties : public CKQCOMObject, public IKQEnumProperties {
public:
    CKQEnumProperties() = default;
    CKQEnumProperties(const CKQEnumProperties&) = delete;
    CKQEnumProperties& operator=(const CKQEnumProperties&) = delete;

    HRESULT Construct(CKQBasePropertyContainer* container, ULONG flags, REFGUID filter);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }
    void OnFinalRelease() override;

    STDMETHODIMP Reset() override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Clone(IKQEnumProperties** out) override;
    STDMETHODIMP Next(ULONG count, tagKqProperty* records, ULONG* fetched) override;

protected:
    // S_OK moved on, S_FALSE the enumeration ended, E_UNEXPECTED for an index
    // beyond its row's values.
    HRESULT IncrementStaticCounters();
    HRESULT IncrementDynamicCounters();
    // The current row, null at the end.
    CKQPropertiesMapEntry* Current(const KQPROPERTIES_MAP** map);
    HRESULT Advance();

    CKQBasePropertyContainer* m_pContainer = nullptr;
    ULONG m_ulFlags = 0;
    const KQPROPERTIES_MAP* m_pMap = nullptr;
    CKQPropertiesMapEntry* m_pRow = nullptr;
    std::list<CKQPropertiesMapEntry*>::const_iterator m_Dynamic;
    ULONG m_ulValueIndex = 0;
    GUID m_Filter{};
};

// The pool: enumerator -> in use. Guarded by its own lock, so containers may
// be enumerated from several threads.
class CKQEnumPropertiesCache {
public:
    explicit CKQEnumPropertiesCache(int size);
    ~CKQEnumPropertiesCache();
    CKQEnumPropertiesCache(const CKQEnumPropertiesCache&) = delete;
    CKQEnumPropertiesCache& operator=(const CKQEnumPropertiesCache&) = delete;

    // A free pooled enumerator marked in use, or null when all are in use.
    CKQEnumProperties* Take();
    // False when the enumerator is not one of the pool's.
    bool GiveBack(CKQEnumProperties* enumerator);
    bool IsPooled(const CKQEnumProperties* enumerator);
    int GetFreeCount();

private:
    std::mutex m_lock;
    std::map<CKQEnumProperties*, bool> m_entries;
};

extern CKQEnumPropertiesCache k_EnumCache;

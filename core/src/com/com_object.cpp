#include "corbel/com_object.h"

const CKQInterfaceMapEntry CKQCOMObject::m_aInterfaceEntries[] = {CKQInterfaceMapEntry(GUID_NULL, 0)};
const KQINTERFACE_MAP CKQCOMObject::m_InterfaceMap = {nullptr, &CKQCOMObject::m_aInterfaceEntries[0]};

const KQINTERFACE_MAP* CKQCOMObject::GetInterfaceMap() const
{
    return &m_InterfaceMap;
}

STDMETHODIMP CKQCOMObject::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    for (const KQINTERFACE_MAP* map = GetInterfaceMap(); map; map = map->pBaseMap) {
        for (const CKQInterfaceMapEntry* entry = map->pEntries; entry && entry->m_iid != GUID_NULL; ++entry) {
            if (entry->m_iid == riid) {
                auto* face = reinterpret_cast<IUnknown*>(reinterpret_cast<char*>(this) + entry->m_lOffset);
                return face->QueryInterface(riid, ppv);
            }
        }
    }
    if (riid == IID_IUnknown) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CKQCOMObject::AddRef()
{
    return static_cast<ULONG>(++m_lRefCount);
}

STDMETHODIMP_(ULONG) CKQCOMObject::Release()
{
    // One atomic step decides which release is the last, so two threads
    // dropping the last references cannot both finish the object.
    LONG count = --m_lRefCount;
    if (count != 0)
        return static_cast<ULONG>(count);
    // Held at 1 while the hook runs, as the hook expects, so that an
    // AddRef/Release pair during teardown cannot start a second one.
    m_lRefCount.store(1);
    OnFinalRelease();
    return 0;
}

void CKQCOMObject::OnFinalRelease()
{
    delete this;
}

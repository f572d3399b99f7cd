#include <corbel/dispatcher.h>

CKQDispatcherMapEntry::CKQDispatcherMapEntry() : m_guidCommand(GUID_NULL), m_pfnHandler(nullptr)
{
}

CKQDispatcherMapEntry::CKQDispatcherMapEntry(const GUID& command, KQDISPATCHER_HANDLER handler)
    : m_guidCommand(command), m_pfnHandler(handler)
{
}

CKQDispatcherMapEntry::CKQDispatcherMapEntry(const CKQDispatcherMapEntry& other) = default;
CKQDispatcherMapEntry& CKQDispatcherMapEntry::operator=(const CKQDispatcherMapEntry& other) = default;
CKQDispatcherMapEntry::~CKQDispatcherMapEntry() = default;

const CKQDispatcherMapEntry CKQDispatcher::m_aDispatcherEntries[] = {CKQDispatcherMapEntry()};
const KQDISPATCHER_MAP CKQDispatcher::m_DispatcherMap = {nullptr, CKQDispatcher::m_aDispatcherEntries};

CKQDispatcher::~CKQDispatcher() = default;

const KQDISPATCHER_MAP* CKQDispatcher::GetDispatcherMap() const
{
    return &m_DispatcherMap;
}

HRESULT CKQDispatcher::Dispatch(REFGUID command, KQPARAMS& params)
{
    if (command == GUID_NULL)
        return E_INVALIDARG;
    const KQDISPATCHER_MAP* map = GetDispatcherMap();
    if (!map)
        return E_UNEXPECTED;
    for (; map; map = map->pBaseMap) {
        if (!map->pEntries)
            continue;
        for (const CKQDispatcherMapEntry* entry = map->pEntries; entry->m_guidCommand != GUID_NULL; ++entry) {
            if (entry->m_guidCommand != command)
                continue;
            return entry->m_pfnHandler ? (this->*entry->m_pfnHandler)(params) : E_UNEXPECTED;
        }
    }
    return S_FALSE;
}

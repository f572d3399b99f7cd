// The dispatcher: a command named by a GUID, carrying a parameter list, is
// routed to a member function of the receiving object through a static
// table. A derived class lists its entries in an array ended by the default
// entry and links its map to its base class's map.
#pragma once

#include <corbel/variant.h>

#include <platform/com.h>

class CKQDispatcher;
using KQDISPATCHER_HANDLER = HRESULT (CKQDispatcher::*)(KQPARAMS& params);

class CKQDispatcherMapEntry {
public:
    // {GUID_NULL, null}: ends an array.
    CKQDispatcherMapEntry();
    // A derived class's member is stored with static_cast<KQDISPATCHER_HANDLER>.
    CKQDispatcherMapEntry(const GUID& command, KQDISPATCHER_HANDLER handler);
    CKQDispatcherMapEntry(const CKQDispatcherMapEntry& other);
    CKQDispatcherMapEntry& operator=(const CKQDispatcherMapEntry& other);
    virtual ~CKQDispatcherMapEntry();

    GUID m_guidCommand;
    KQDISPATCHER_HANDLER m_pfnHandler;
};

struct KQDISPATCHER_MAP {
    const KQDISPATCHER_MAP* pBaseMap; // null at the root
    const CKQDispatcherMapEntry* pEntries;
};

class CKQDispatcher {
public:
    virtual ~CKQDispatcher();
    // E_INVALIDARG for GUID_NULL, E_UNEXPECTED without a map or for an entry
    // without a handler, S_FALSE when no entry names the command; otherwise
    // the handler's result.
    virtual HRESULT Dispatch(REFGUID command, KQPARAMS& params);

protected:
    virtual const KQDISPATCHER_MAP* GetDispatcherMap() const;

public:
    static const KQDISPATCHER_MAP m_DispatcherMap;
    static const CKQDispatcherMapEntry m_aDispatcherEntries[];
};

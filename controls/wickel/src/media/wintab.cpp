// The tablet binding.
#include "wickel/wintab.h"

const KQWINTABENTRIES* KQCtlShippedWintabLoader()
{
    // No tablet driver library exists for this platform's controls.
    return nullptr;
}

CKqWintab::CKqWintab(KQWintabLoader loader)
{
    Load(loader);
}

void CKqWintab::Load(KQWintabLoader loader)
{
    m_entries = KQWINTABENTRIES{};
    m_bUnavailable = FALSE;
    const KQWINTABENTRIES* found = (loader ? loader : &KQCtlShippedWintabLoader)();
    if (!found) {
        m_bUnavailable = TRUE;
        return;
    }
    m_entries = *found;
    // A driver that lacks any entry point counts as none, even for users that would not call it.
    const void* entries[] = {
        reinterpret_cast<const void*>(m_entries.WTInfoW),        reinterpret_cast<const void*>(m_entries.WTOpenW),
        reinterpret_cast<const void*>(m_entries.WTQueueSizeSet), reinterpret_cast<const void*>(m_entries.WTEnable),
        reinterpret_cast<const void*>(m_entries.WTOverlap),      reinterpret_cast<const void*>(m_entries.WTClose),
        reinterpret_cast<const void*>(m_entries.WTQueuePacketsEx), reinterpret_cast<const void*>(m_entries.WTDataGet),
        reinterpret_cast<const void*>(m_entries.WTDataPeek),     reinterpret_cast<const void*>(m_entries.WTPacketsGet),
        reinterpret_cast<const void*>(m_entries.WTPacket),       reinterpret_cast<const void*>(m_entries.WTSetW),
    };
    for (const void* entry : entries)
        if (!entry)
            m_bUnavailable = TRUE;
}

// The tablet binding.
#include "wickel/wintab.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

// Binds a table of tablet driver functions supplied by a loader and uses it to open contexts and
// read packets. Load copies the table and sets one flag if it is missing or incomplete; the other
// methods test that flag before they call through it, so they fail quietly without a driver.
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
    // Cleared first, so a second Load leaves nothing of an earlier driver behind.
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

BOOL CKqWintab::ReadPacket(HCTX own, HCTX from, UINT serial, KQTABLETPACKET* packet) const
{
    // Packets are read only when the message came from the caller's own context.
    if (m_bUnavailable || !own || from != own || !packet)
        return FALSE;
    return m_entries.WTPacket(own, serial, packet) ? TRUE : FALSE;
}

HCTX CKqWintab::OpenControlContext(HWND window, const wchar_t* name) const
{
    if (m_bUnavailable)
        return nullptr;
    LOGCONTEXTW context{};
    // Starts from the system default context, so only the fields changed below differ from it.
    m_entries.WTInfoW(WTI_DEFSYSCTX, 0, &context);
    // Leaves room for the terminator: in a 40 element array a 50 character name keeps 39. The name
    // must not be null.
    const size_t length = std::min(std::wcslen(name), std::size(context.lcName) - 1);
    std::copy(name, name + length, context.lcName);
    context.lcName[length] = L'\0';
    context.lcOptions |= CXO_MESSAGES;
    context.lcPktData = PK_CHANGED | PK_BUTTONS | PK_X | PK_Y;
    context.lcPktMode = 0;
    context.lcMoveMask = PK_BUTTONS | PK_X | PK_Y;
    // Releases are reported for the same buttons as presses.
    context.lcBtnUpMask = context.lcBtnDnMask;
    HCTX opened = m_entries.WTOpenW(window, &context, FALSE);
    if (opened)
        m_entries.WTOverlap(opened, FALSE);
    return opened;
}

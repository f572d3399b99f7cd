// Control-map entries and the chained lookups of a page's map.
#include "ctrl/control_map.h"

#include <platform/resource.h>

#include <cwchar>

namespace {

// An unbound control is never auto-updated, whatever was declared.
DWORD EntryFlags(long dispid, DWORD flags)
{
    return dispid == -1 ? flags | KQCME_NOAUTOUPDATE : flags;
}

} // namespace

// The tip text is kept as a bare pointer, so the string must outlive the entry; m_nToolTipID stays
// 0, which makes GetToolTip copy this text instead of loading a resource.
CKqControlMapEntry::CKqControlMapEntry(long dispid, VARTYPE vt, int ctlId, ULONG boundOffset, KQPMFN_CHANGED changed,
                                       DWORD flags, long index, const wchar_t* toolTip)
    : m_dispid(dispid), m_vt(vt), m_nCtlID(ctlId), m_nBoundOffset(boundOffset), m_pfnChanged(changed),
      m_dwFlags(EntryFlags(dispid, flags)), m_nIndex(index), m_nToolTipID(0), m_pszToolTip(toolTip)
{
}

CKqControlMapEntry::CKqControlMapEntry(long dispid, VARTYPE vt, int ctlId, ULONG boundOffset, KQPMFN_CHANGED changed,
                                       DWORD flags, long index, int toolTipId)
    : m_dispid(dispid), m_vt(vt), m_nCtlID(ctlId), m_nBoundOffset(boundOffset), m_pfnChanged(changed),
      m_dwFlags(EntryFlags(dispid, flags)), m_nIndex(index), m_nToolTipID(toolTipId), m_pszToolTip(nullptr)
{
}

// An entry built this way ends a map's array: its control ID of -1 is what stops the loop in
// GenerateMaps.
CKqControlMapEntry::CKqControlMapEntry()
    : m_dispid(-1), m_vt(0), m_nCtlID(-1), m_nBoundOffset(static_cast<ULONG>(-1)), m_pfnChanged(nullptr),
      m_dwFlags(KQCME_NOAUTOUPDATE), m_nIndex(0), m_nToolTipID(0), m_pszToolTip(nullptr)
{
}

// Returns -1 without a buffer and 0 without a tip. For literal text the result is the full length
// even when the copy is cut, so a result at or above the capacity means truncation: a 10-character
// tip with capacity 8 stores 7 characters plus the terminator and returns 10.
int CKqControlMapEntry::GetToolTip(HINSTANCE module, wchar_t* buffer, unsigned long capacity) const
{
    if (!buffer)
        return -1;
    if (capacity == 0)
        return m_nToolTipID || !m_pszToolTip ? 0 : static_cast<int>(std::wcslen(m_pszToolTip));
    buffer[0] = L'\0';
    if (m_nToolTipID) {
        // LoadStringW takes its capacity as an int, so a larger unsigned value is capped rather
        // than turning negative.
        const int room = capacity > 0x7FFFFFFFUL ? 0x7FFFFFFF : static_cast<int>(capacity);
        return LoadStringW(module, static_cast<UINT>(m_nToolTipID), buffer, room);
    }
    if (!m_pszToolTip)
        return 0;
    const std::size_t length = std::wcslen(m_pszToolTip);
    const std::size_t copied = length < capacity ? length : capacity - 1;
    std::wmemcpy(buffer, m_pszToolTip, copied);
    buffer[copied] = L'\0';
    return static_cast<int>(length);
}

CKqControlMap::CKqControlMap(const wchar_t* helpFile, DWORD helpContext, KQPFN_GETCONTROLMAP parent,
                             const CKqControlMapEntry* entries)
    : m_pszHelpFile(helpFile), m_dwHelpContext(helpContext), m_pfnGetParent(parent), m_pEntries(entries)
{
}

CKqControlMap::CKqControlMap(const CKqControlMap& other)
    : m_pszHelpFile(other.m_pszHelpFile), m_dwHelpContext(other.m_dwHelpContext),
      m_pfnGetParent(other.m_pfnGetParent), m_pEntries(other.m_pEntries)
{
}

// A page's own entry hides one with the same dispid further up, because the parent is asked after
// the page's own table misses. Dispid -1 marks an entry without a property and so finds nothing.
const CKqControlMapEntry* CKqControlMap::GetEntry(long dispid)
{
    if (dispid == -1)
        return nullptr;
    GenerateMaps();
    void* found = nullptr;
    if (m_mapByDispid.Lookup(static_cast<int>(dispid), found))
        return static_cast<const CKqControlMapEntry*>(found);
    CKqControlMap* parent = GetParent();
    return parent ? parent->GetEntry(dispid) : nullptr;
}

const CKqControlMapEntry* CKqControlMap::GetEntryFromControlID(int id)
{
    if (id == -1)
        return nullptr;
    GenerateMaps();
    void* found = nullptr;
    if (m_mapByControl.Lookup(id, found))
        return static_cast<const CKqControlMapEntry*>(found);
    CKqControlMap* parent = GetParent();
    return parent ? parent->GetEntryFromControlID(id) : nullptr;
}

CKqControlMap* CKqControlMap::GetParent()
{
    return m_pfnGetParent ? m_pfnGetParent() : nullptr;
}

// Fills both tables on first use; later calls return at once. The tables store the addresses of
// the entries, so the array must stay in place for the life of the map. A null array gives empty
// tables that still count as generated.
int CKqControlMap::GenerateMaps()
{
    if (m_bGenerated)
        return 1;
    for (const CKqControlMapEntry* entry = m_pEntries; entry && entry->m_nCtlID != -1; ++entry) {
        void* value = const_cast<CKqControlMapEntry*>(entry);
        // An entry without a property is reachable by control ID alone; otherwise all of them
        // would share key -1.
        if (entry->m_dispid != -1)
            m_mapByDispid.SetAt(static_cast<int>(entry->m_dispid), value);
        m_mapByControl.SetAt(entry->m_nCtlID, value);
    }
    m_bGenerated = TRUE;
    return 1;
}

int CKqControlMap::AreMapsGenerated()
{
    return m_bGenerated;
}

// Covers this map alone, so a full walk also follows GetParent. The result is null until
// GenerateMaps has run, and a loop that skips that call sees no entries.
KQPOSITION CKqControlMap::GetStartPosition()
{
    return m_bGenerated ? m_mapByDispid.GetStartPosition() : nullptr;
}

const CKqControlMapEntry* CKqControlMap::GetNext(KQPOSITION& position)
{
    return Next(m_mapByDispid, position);
}

KQPOSITION CKqControlMap::GetFirstControlPosition()
{
    return m_bGenerated ? m_mapByControl.GetStartPosition() : nullptr;
}

const CKqControlMapEntry* CKqControlMap::GetNextControl(KQPOSITION& position)
{
    return Next(m_mapByControl, position);
}

const CKqControlMapEntry* CKqControlMap::Next(CKQMapInt32ToPtr& table, KQPOSITION& position)
{
    if (!position)
        return nullptr;
    int key = 0;
    void* value = nullptr;
    table.GetNextAssoc(position, key, value);
    return static_cast<const CKqControlMapEntry*>(value);
}

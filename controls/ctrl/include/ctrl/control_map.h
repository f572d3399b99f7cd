// Control maps: a page class's static table binds the controls of its dialog
// to the properties of the edited objects. Maps chain from the most derived
// page class up to the root map of the property-page base, and lookups fall
// through to the parent map, like a message map.
#pragma once

#include <kestral/collections/map_int32_to_ptr.h>
#include <kestral/collections/position.h>
#include <platform/variant.h>
#include <platform/wintypes.h>

class CKqOlePropertyPage;

// Entry flags.
constexpr DWORD KQCME_ANIMATED = 0x1;     // read and written at the transport time, with a divot
constexpr DWORD KQCME_NOAUTOUPDATE = 0x2; // the page moves no value by itself
constexpr DWORD KQCME_INDEXED = 0x4;      // get and set through the indexed calls
constexpr DWORD KQCME_NOUNDO = 0x8;       // applied without an undo event
constexpr DWORD KQCME_NODIVOT = 0x10;     // animated, but no divot, drop target or animation objects

// The handler called on the page after a bound member was refreshed.
using KQPMFN_CHANGED = void (CKqOlePropertyPage::*)();

// One control of a page's table; the table ends with a default-built entry.
class CKqControlMapEntry {
public:
    CKqControlMapEntry(long dispid, VARTYPE vt, int ctlId, ULONG boundOffset, KQPMFN_CHANGED changed, DWORD flags,
                       long index, const wchar_t* toolTip);
    CKqControlMapEntry(long dispid, VARTYPE vt, int ctlId, ULONG boundOffset, KQPMFN_CHANGED changed, DWORD flags,
                       long index, int toolTipId);
    // The terminator: dispid -1, control id -1, no bound member, not auto-updated.
    CKqControlMapEntry();
    CKqControlMapEntry(const CKqControlMapEntry&) = default;
    CKqControlMapEntry& operator=(const CKqControlMapEntry&) = default;

    int IsIndexed() const { return (m_dwFlags & KQCME_INDEXED) != 0; }
    int IsAnimated() const { return (m_dwFlags & KQCME_ANIMATED) != 0; }
    int IsBound() const { return m_nBoundOffset != static_cast<ULONG>(-1); }
    int IsAutoUpdate() const { return (m_dwFlags & KQCME_NOAUTOUPDATE) == 0; }
    int IsUndoable() const { return (m_dwFlags & KQCME_NOUNDO) == 0; }

    // The tooltip into `buffer` (`capacity` characters, always terminated):
    // the resource's length, the literal text's full length (the buffer may
    // hold less), 0 for none, -1 for a null buffer.
    int GetToolTip(HINSTANCE module, wchar_t* buffer, unsigned long capacity) const;

    long m_dispid;
    VARTYPE m_vt;
    int m_nCtlID;
    ULONG m_nBoundOffset;
    KQPMFN_CHANGED m_pfnChanged;
    DWORD m_dwFlags;
    long m_nIndex;
    int m_nToolTipID;
    const wchar_t* m_pszToolTip;
};

class CKqControlMap;
using KQPFN_GETCONTROLMAP = CKqControlMap* (*)();

// A page class's map over its static table; it never copies or frees the entries.
class CKqControlMap {
public:
    CKqControlMap(const wchar_t* helpFile, DWORD helpContext, KQPFN_GETCONTROLMAP parent,
                  const CKqControlMapEntry* entries);
    // Copies the declared fields; the copy builds its own tables when asked.
    CKqControlMap(const CKqControlMap& other);
    CKqControlMap& operator=(const CKqControlMap&) = delete;
    virtual ~CKqControlMap() = default;

    // The entry of a property (null for -1), then the parents'.
    virtual const CKqControlMapEntry* GetEntry(long dispid);
    // The entry of a control (null for -1), then the parents'.
    virtual const CKqControlMapEntry* GetEntryFromControlID(int id);
    virtual CKqControlMap* GetParent();
    // Builds the two lookup tables once; a later entry with the same key wins.
    virtual int GenerateMaps();
    virtual int AreMapsGenerated();
    // This map's own entries with a property; nothing before GenerateMaps.
    virtual KQPOSITION GetStartPosition();
    virtual const CKqControlMapEntry* GetNext(KQPOSITION& position);
    // This map's own entries, every control.
    virtual KQPOSITION GetFirstControlPosition();
    virtual const CKqControlMapEntry* GetNextControl(KQPOSITION& position);

    const wchar_t* m_pszHelpFile;
    DWORD m_dwHelpContext;
    KQPFN_GETCONTROLMAP m_pfnGetParent;
    const CKqControlMapEntry* m_pEntries;

private:
    static const CKqControlMapEntry* Next(CKQMapInt32ToPtr& table, KQPOSITION& position);

    CKQMapInt32ToPtr m_mapByDispid{10};
    CKQMapInt32ToPtr m_mapByControl{10};
    BOOL m_bGenerated = FALSE;
};

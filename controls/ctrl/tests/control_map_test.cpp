// Control maps: entries, the chained lookups, iteration and tooltips.
#include <ctrl/control_map.h>

#include <platform/resource.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// All bits set, the offset of an entry that is not bound to a member. Offset 0 therefore remains
// usable as a real one.
constexpr ULONG kNoBound = static_cast<ULONG>(-1);

// A root, a base page and a derived page that rebinds control 212.
CKqControlMap* RootMap();
CKqControlMap* BaseMap();

// Holds only the terminator, so it also serves as the table of an empty map further down.
const CKqControlMapEntry kRootEntries[] = {CKqControlMapEntry()};
// A table ends with a default-constructed entry, and without it a walk would run past the array.
// The last argument of an entry is either a string resource id, a literal text, or 0 for no
// tooltip.
const CKqControlMapEntry kBaseEntries[] = {
    CKqControlMapEntry(2010, VT_R8, 212, kNoBound, nullptr, 0, 0, 501),
    CKqControlMapEntry(2014, VT_I2, 1038, kNoBound, nullptr, 0, 0, 504),
    CKqControlMapEntry(2020, VT_I4, 300, 16, nullptr, KQCME_ANIMATED, 0, L"Base tip"),
    CKqControlMapEntry(),
};
// Chosen for the awkward cases: control 212 is also in the base table, one entry has no dispid
// (-1), and two entries share dispid 3001 under different controls.
const CKqControlMapEntry kDerivedEntries[] = {
    CKqControlMapEntry(3000, VT_BOOL, 212, kNoBound, nullptr, 0, 0, L"Derived tip"),
    CKqControlMapEntry(-1, VT_I4, 400, kNoBound, nullptr, 0, 0, L"Label"),
    CKqControlMapEntry(3001, VT_R4, 401, kNoBound, nullptr, KQCME_INDEXED | KQCME_NOUNDO, 2, 0),
    CKqControlMapEntry(3001, VT_R8, 402, kNoBound, nullptr, 0, 0, 0),
    CKqControlMapEntry(),
};

// A map gets its parent as a function, not as an object. The static inside is built on the first
// call, so the order in which the maps are initialised does not matter.
CKqControlMap* RootMap()
{
    static CKqControlMap map(nullptr, static_cast<DWORD>(-1), nullptr, kRootEntries);
    return &map;
}
CKqControlMap* BaseMap()
{
    static CKqControlMap map(L"kq.chm", 2001, &RootMap, kBaseEntries);
    return &map;
}

TEST(ControlMapEntry, TheTerminatorAndTheFlagTests)
{
    const CKqControlMapEntry end;
    EXPECT_EQ(end.m_dispid, -1);
    EXPECT_EQ(end.m_vt, 0);
    EXPECT_EQ(end.m_nCtlID, -1);
    EXPECT_EQ(end.m_nBoundOffset, kNoBound);
    EXPECT_EQ(end.m_dwFlags, KQCME_NOAUTOUPDATE);
    EXPECT_EQ(end.IsBound(), 0);
    EXPECT_EQ(end.IsAutoUpdate(), 0);

    const CKqControlMapEntry& indexed = kDerivedEntries[2];
    EXPECT_EQ(indexed.IsIndexed(), 1);
    EXPECT_EQ(indexed.IsUndoable(), 0);
    EXPECT_EQ(indexed.IsAutoUpdate(), 1);
    EXPECT_EQ(indexed.IsAnimated(), 0);
    EXPECT_EQ(kBaseEntries[2].IsAnimated(), 1);
    EXPECT_EQ(kBaseEntries[2].IsBound(), 1);
    // Assignment must carry over the bound offset and the tooltip pointer, not just the ids.
    CKqControlMapEntry copy;
    copy = kBaseEntries[2];
    EXPECT_EQ(copy.m_nBoundOffset, 16u);
    EXPECT_STREQ(copy.m_pszToolTip, L"Base tip");
}

TEST(ControlMapEntry, AnUnboundControlIsNeverAutoUpdated)
{
    // The table passes flags 0 for this entry, which has dispid -1, so the flag checked next was
    // added by the constructor.
    EXPECT_EQ(kDerivedEntries[1].IsAutoUpdate(), 0);
    EXPECT_EQ(kDerivedEntries[1].m_dwFlags, KQCME_NOAUTOUPDATE);
}

TEST(ControlMapEntry, ToolTipsFromTextsAndResources)
{
    wchar_t buffer[8];
    // A missing buffer gives -1 even though the capacity is 8, which keeps it apart from 0, the
    // answer for an entry with no text.
    EXPECT_EQ(kBaseEntries[2].GetToolTip(nullptr, nullptr, 8), -1);
    // A literal text longer than the buffer: its full length, the buffer truncated and terminated.
    EXPECT_EQ(kBaseEntries[2].GetToolTip(nullptr, buffer, 5), 8);
    EXPECT_STREQ(buffer, L"Base");
    EXPECT_EQ(kBaseEntries[2].GetToolTip(nullptr, buffer, 8), 8);
    // The text has 8 characters and the terminator needs a ninth place, so a capacity of 8 still
    // loses the last letter.
    EXPECT_STREQ(buffer, L"Base ti");
    // None: an empty text.
    buffer[0] = L'x';
    EXPECT_EQ(kDerivedEntries[3].GetToolTip(nullptr, buffer, 8), 0);
    EXPECT_STREQ(buffer, L"");
    // A resource of the module given.
    int token = 0;
    // The address of a local variable serves as a module handle that no other live object shares.
    HINSTANCE module = &token;
    const platform::StringResource strings[] = {{501, L"Opacity"}};
    platform::RegisterStringTable(module, strings, 1);
    wchar_t text[32];
    EXPECT_EQ(kBaseEntries[0].GetToolTip(module, text, 32), 7);
    EXPECT_STREQ(text, L"Opacity");
    // A resource text answers with the number of characters copied, here 3 of 7, whereas a literal
    // text answers with its full length even when cut.
    EXPECT_EQ(kBaseEntries[0].GetToolTip(module, text, 4), 3);
    EXPECT_STREQ(text, L"Opa");
    // The table is registered under the address of a local, so it has to go before the function
    // returns.
    platform::UnregisterStringTable(module);
}

TEST(ControlMap, LookupsVisitTheDerivedMapFirstThenTheParents)
{
    CKqControlMap derived(nullptr, 0, &BaseMap, kDerivedEntries);
    // Control 212 is rebound by the derived map; dispid 2010 still answers from the base.
    EXPECT_EQ(derived.GetEntryFromControlID(212), &kDerivedEntries[0]);
    // The two keys are looked up separately: the derived map hides this base entry under control
    // 212 but not under its dispid.
    EXPECT_EQ(derived.GetEntry(2010), &kBaseEntries[0]);
    EXPECT_EQ(derived.GetEntry(2014), &kBaseEntries[1]);
    EXPECT_EQ(derived.GetEntryFromControlID(1038), &kBaseEntries[1]);
    // A later entry with the same key replaces the earlier one.
    EXPECT_EQ(derived.GetEntry(3001), &kDerivedEntries[3]);
    // The first entry for 3001 lost its place under the dispid but is still found by its own
    // control id.
    EXPECT_EQ(derived.GetEntryFromControlID(401), &kDerivedEntries[2]);
    // Found by control id only.
    EXPECT_EQ(derived.GetEntryFromControlID(400), &kDerivedEntries[1]);
    EXPECT_EQ(derived.GetEntry(12345), nullptr);
    EXPECT_EQ(derived.GetEntryFromControlID(999), nullptr);
    EXPECT_EQ(derived.GetParent(), BaseMap());
    EXPECT_EQ(BaseMap()->GetParent(), RootMap());
    EXPECT_EQ(RootMap()->GetParent(), nullptr);
}

TEST(ControlMap, MinusOneAnswersNullWithoutGenerating)
{
    CKqControlMap map(nullptr, 0, nullptr, kDerivedEntries);
    // The table does contain an entry with dispid -1, but -1 also marks the terminator, so it is
    // never a valid key. The answer comes before the lookup tables are built.
    EXPECT_EQ(map.GetEntry(-1), nullptr);
    EXPECT_EQ(map.GetEntryFromControlID(-1), nullptr);
    EXPECT_EQ(map.AreMapsGenerated(), 0);
}

TEST(ControlMap, AnEmptyTableAnswersFromItsParentsOnly)
{
    CKqControlMap empty(nullptr, 0, &BaseMap, kRootEntries);
    EXPECT_EQ(empty.GetEntry(2014), &kBaseEntries[1]);
    KQPOSITION position = empty.GetStartPosition();
    EXPECT_EQ(position, nullptr);
    EXPECT_EQ(empty.GetNext(position), nullptr);
}

TEST(ControlMap, IterationYieldsNothingUntilGeneratedThenOwnEntries)
{
    CKqControlMap map(nullptr, 0, &BaseMap, kDerivedEntries);
    EXPECT_EQ(map.GetStartPosition(), nullptr);
    EXPECT_EQ(map.GetFirstControlPosition(), nullptr);
    EXPECT_EQ(map.GenerateMaps(), 1);
    EXPECT_EQ(map.AreMapsGenerated(), 1);

    std::set<long> dispids;
    // GetNext moves the position on and sets it to null after the last entry, so the loop needs no
    // step of its own.
    for (KQPOSITION position = map.GetStartPosition(); position;)
        dispids.insert(map.GetNext(position)->m_dispid);
    // Dispid -1 is left out, and the parent's entries do not appear: iteration covers only the
    // map's own table.
    EXPECT_EQ(dispids, (std::set<long>{3000, 3001}));

    std::set<int> controls;
    for (KQPOSITION position = map.GetFirstControlPosition(); position;)
        controls.insert(map.GetNextControl(position)->m_nCtlID);
    // By control id all four entries appear, including the one without a dispid and both that
    // share 3001.
    EXPECT_EQ(controls, (std::set<int>{212, 400, 401, 402}));
    KQPOSITION none = nullptr;
    EXPECT_EQ(map.GetNextControl(none), nullptr);
    // The parent was not generated by its child.
    CKqControlMap parent(*BaseMap());
    EXPECT_EQ(parent.AreMapsGenerated(), 0);
    EXPECT_EQ(parent.m_dwHelpContext, 2001u);
    EXPECT_STREQ(parent.m_pszHelpFile, L"kq.chm");
}

} // namespace

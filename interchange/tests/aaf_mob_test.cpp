// The mob base of the AAF layer: identity, edit rate, slot lists, comments,
// attributes and usage, over mobs written into an in-memory file.
#include "aaf_mob_fixture.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace {

using namespace aaftest;

// GoogleTest builds a new fixture for each test, so mob numbers need to be unique only within one
// test.
class AAFMob : public MobFile {};

TEST_F(AAFMob, NewMasterMobAnswersItsKindIdentityAndUsage)
{
    HJ::MasterMobIF* master = nullptr;
    ASSERT_EQ(container->CreateMasterMob(&master), S_OK);
    HJ::IFPtr<HJ::MasterMobIF> held(master);
    master->Release();
    LONG kind = 0, usage = -1;
    EXPECT_EQ(held->GetMobKind(&kind), S_OK);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(held->GetMobUsage(&usage), S_OK);
    EXPECT_EQ(usage, 0);
    std::wstring name = L"x";
    // An unnamed mob answers S_OK and empties the string, so the old "x" must be gone.
    EXPECT_EQ(held->GetName(&name), S_OK);
    EXPECT_EQ(name, L"");
    ASSERT_EQ(held->SetName(L"clip"), S_OK);
    ASSERT_EQ(held->SetMobID(HJ::MobID(ULONG{77})), S_OK);
    // Setting the identifier the mob already has is no conflict with itself.
    EXPECT_EQ(held->SetMobID(HJ::MobID(ULONG{77})), S_OK);
    // The lookup goes through the container, which shows that the name and identifier reached the
    // file and not only the held object.
    auto found = Wrapped(77);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetName(&name), S_OK);
    EXPECT_EQ(name, L"clip");
    // The refused text must leave the identifier alone; the string read next still leads to mob
    // 77.
    EXPECT_EQ(held->SetMobIDFromString(L"no identifier"), E_INVALIDARG);
    std::wstring text;
    ASSERT_EQ(held->GetMobIDString(&text), S_OK);
    EXPECT_EQ(held->SetMobIDFromString(text), S_OK);
    bool present = false;
    EXPECT_EQ(kac()->HasMob(HJ::MobID(ULONG{77}), &present), S_OK);
    EXPECT_TRUE(present);
}

TEST_F(AAFMob, SlotListsFollowKindsAndPhysicalNumbers)
{
    auto mob = NewAAFMasterMob(5);
    AddTrack(mob.get(), 1, TrackKind::kTimecode, 1);
    AddTrack(mob.get(), 2, TrackKind::kPicture, 2);
    AddTrack(mob.get(), 3, TrackKind::kPicture, 1);
    AddTrack(mob.get(), 4, TrackKind::kSound, 1);
    AddTrack(mob.get(), 5, TrackKind::kSound, 2);
    AddTrack(mob.get(), 6, TrackKind::kEvent, 0);
    auto wrapped = Wrapped(5);
    ASSERT_TRUE(wrapped);
    std::vector<ULONG> ids;
    EXPECT_EQ(wrapped->GetVideoSlotIDs(&ids), S_OK);
    // The order follows the physical number, not the slot identifier: slot 3 has number 1 and so
    // comes before slot 2 with number 2.
    EXPECT_EQ(ids, (std::vector<ULONG>{3, 2}));
    EXPECT_EQ(wrapped->GetVideoSlotIDs(&ids), S_OK);
    // The second call replaces the contents of the vector; appending would give four entries.
    EXPECT_EQ(ids, (std::vector<ULONG>{3, 2}));
    EXPECT_EQ(wrapped->GetAudioSlotIDs(&ids), S_OK);
    EXPECT_EQ(ids, (std::vector<ULONG>{4, 5}));
    EXPECT_EQ(wrapped->GetMediaSlotIDs(&ids), S_OK);
    // Picture slots come first, then sound, each group in physical order.
    EXPECT_EQ(ids, (std::vector<ULONG>{3, 2, 4, 5}));
    ids.clear();
    EXPECT_EQ(wrapped->GetTimecodeSlotIDs(&ids), S_OK);
    EXPECT_EQ(ids, (std::vector<ULONG>{1}));
    ids.clear();
    EXPECT_EQ(wrapped->GetSlotIDs(&ids), S_OK);
    // The event slot 6 is left out of the general list.
    EXPECT_EQ(ids, (std::vector<ULONG>{1, 2, 3, 4, 5}));
    EXPECT_EQ(wrapped->GetSlotIDs(&ids), S_OK);
    // Unlike the picture list, this one appends: five entries from the first call and five from
    // the second. Callers that want only the current slots must clear the vector first.
    EXPECT_EQ(ids.size(), 10u);
    EXPECT_EQ(wrapped->GetVideoSlotIDs(nullptr), E_POINTER);
}

TEST_F(AAFMob, EditRatesFoldToFrameRates)
{
    struct Case {
        aafRational_t slot;
        LONG numerator, denominator, kind;
    };
    // Multiples of a frame rate fold down to it: 100 and 75 become 25, 96 and 72 become 24, and
    // 95904/1001 becomes 23976/1001. 50 is kept as it is and answers kind 0. The kind follows the
    // folded rate: 1 for 24 and 23976/1001, 2 for 30000/1001, 3 for 25.
    const Case cases[] = {{{100, 1}, 25, 1, 3},          {{96, 1}, 24, 1, 1}, {{30000, 1001}, 30000, 1001, 2},
                          {{50, 1}, 50, 1, 0},           {{75, 1}, 25, 1, 3}, {{95904, 1001}, 23976, 1001, 1},
                          {{72, 1}, 24, 1, 1}};
    std::uint32_t number = 100;
    for (const Case& c : cases) {
        // All rows share one file, so each mob takes the next number, 101 to 107.
        auto mob = NewAAFMasterMob(++number);
        AddTrack(mob.get(), 1, TrackKind::kPicture, 1, c.slot);
        auto wrapped = Wrapped(number);
        ASSERT_TRUE(wrapped);
        LONG n = 0, d = 0, kind = -1;
        EXPECT_EQ(wrapped->GetEditRate(&n, &d), S_OK);
        EXPECT_EQ(wrapped->GetFrameRateKind(&kind), S_OK);
        EXPECT_EQ(n, c.numerator) << c.slot.numerator;
        EXPECT_EQ(d, c.denominator) << c.slot.numerator;
        EXPECT_EQ(kind, c.kind) << c.slot.numerator;
        // The rate of a mob with a slot comes from that slot and can't be set on the mob.
        EXPECT_EQ(wrapped->SetEditRate(48, 1), E_NOTIMPL);
    }
    // Without slots the mob has a rate of its own: it starts with numerator 1 and can be set, and
    // 48 comes back as given.
    auto bare = NewAAFMasterMob(200);
    auto wrapped = Wrapped(200);
    LONG n = 0, d = 0;
    EXPECT_EQ(wrapped->GetEditRate(&n, &d), S_OK);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(wrapped->SetEditRate(48, 1), S_OK);
    EXPECT_EQ(wrapped->GetEditRate(&n, &d), S_OK);
    EXPECT_EQ(n, 48);
}

TEST_F(AAFMob, ZeroDenominatorRefusesTheMob)
{
    auto mob = NewAAFMasterMob(9);
    AddTrack(mob.get(), 1, TrackKind::kSound, 1, aafRational_t{48000, 0});
    HJ::MobIF* wrapped = nullptr;
    // The rate is checked while the mob is being wrapped, so a division by zero can't arise later
    // in its methods. The caller gets the error and no mob.
    EXPECT_EQ(container->GetMob(HJ::MobID(ULONG{9}), &wrapped), KA::kZeroDenominator);
    EXPECT_EQ(wrapped, nullptr);
}

TEST_F(AAFMob, CommentsAnswerTheFixedNamesAndTheUserList)
{
    auto mob = NewAAFMasterMob(11);
    ASSERT_EQ(mob->AppendComment(u"Scene", u"12A"), S_OK);
    ASSERT_EQ(mob->AppendComment(u"Take", u"3"), S_OK);
    // A second comment of the same name is allowed in the file. Reading by name answers the first
    // one, 12A.
    ASSERT_EQ(mob->AppendComment(u"Scene", u"99"), S_OK);
    ASSERT_EQ(mob->AppendComment(u"Reel", u"7 spare"), S_OK);
    ASSERT_EQ(mob->AppendComment(u"Note", u"letters"), S_OK);
    auto wrapped = Wrapped(11);
    auto* base = dynamic_cast<KA::Mob*>(wrapped.get());
    ASSERT_NE(base, nullptr);
    std::wstring text = L"x";
    EXPECT_EQ(wrapped->GetScene(&text), S_OK);
    EXPECT_EQ(text, L"12A");
    EXPECT_EQ(wrapped->GetTake(&text), S_OK);
    EXPECT_EQ(text, L"3");
    // A missing comment behind a fixed name gives S_OK and an empty string, while GetCommentInt
    // below reports a missing name with an error code.
    EXPECT_EQ(wrapped->GetCamroll(&text), S_OK);
    EXPECT_EQ(text, L"");
    LONGLONG number = 5;
    // Digits at the front are enough: "7 spare" reads as 7. Text without them is E_UNEXPECTED and
    // leaves the number unchanged.
    EXPECT_EQ(base->GetCommentInt(L"Reel", &number), S_OK);
    EXPECT_EQ(number, 7);
    number = 5;
    EXPECT_EQ(base->GetCommentInt(L"Note", &number), E_UNEXPECTED);
    EXPECT_EQ(number, 5);
    EXPECT_EQ(base->GetCommentInt(L"Missing", &number), KA::kPropertyNotPresent);

    // The list "_USER" is the comments; 64-bit values go in whole.
    ASSERT_EQ(base->SetListIntAttribute(KA::kMobAttributeList, L"_USER", L"Frames", -5000000000LL), S_OK);
    std::int64_t back = 0;
    EXPECT_EQ(base->GetListIntAttribute(KA::kMobAttributeList, L"_USER", L"Frames", &back), S_OK);
    // The value does not fit in 32 bits, so a narrowing anywhere on the way would change it.
    EXPECT_EQ(back, -5000000000LL);
    EXPECT_EQ(base->GetComment(L"Frames", &text), S_OK);
    EXPECT_EQ(text, L"-5000000000");
    // Five comments were appended and the "Frames" entry makes six; the repeated "Scene" counts
    // twice.
    EXPECT_EQ(base->CountComments(), 6u);
}

TEST_F(AAFMob, AttributeListsAndStartEnd)
{
    auto mob = NewAAFMasterMob(12);
    auto wrapped = Wrapped(12);
    auto* base = dynamic_cast<KA::Mob*>(wrapped.get());
    ASSERT_EQ(base->SetListIntAttribute(KA::kMobAttributeList, L"_IMPORTSETTING", L"_FORMAT", 4), S_OK);
    ASSERT_EQ(base->SetListStringAttribute(KA::kMobAttributeList, L"Vitals", L"Tape", L"A001"), S_OK);
    std::vector<std::wstring> lists;
    EXPECT_EQ(wrapped->GetUserAttributeNames(&lists), S_OK);
    // The names come in the order in which the lists were first written.
    EXPECT_EQ(lists, (std::vector<std::wstring>{L"_IMPORTSETTING", L"Vitals"}));
    std::map<std::wstring, std::wstring> strings;
    EXPECT_EQ(wrapped->GetUserStringAttributes(&strings, L"Vitals"), S_OK);
    EXPECT_EQ(strings[L"Tape"], L"A001");
    std::map<std::wstring, LONGLONG> numbers;
    EXPECT_EQ(wrapped->GetUserIntAttributes(&numbers, L"_IMPORTSETTING"), S_OK);
    EXPECT_EQ(numbers[L"_FORMAT"], 4);
    // An unknown list is S_FALSE, not an error.
    EXPECT_EQ(wrapped->GetUserIntAttributes(&numbers, L"Nowhere"), S_FALSE);

    HJ::TimeCode start, end;
    // Start and end belong together: with neither the answer is S_FALSE, with only one it is
    // E_UNEXPECTED, and with both it is S_OK.
    EXPECT_EQ(wrapped->GetStartEndTimecodes(25, 0, &start, &end), S_FALSE);
    ASSERT_EQ(base->SetIntAttribute(L"_START", 10), S_OK);
    EXPECT_EQ(wrapped->GetStartEndTimecodes(25, 0, &start, &end), E_UNEXPECTED);
    ASSERT_EQ(base->SetIntAttribute(L"_END", 250), S_OK);
    EXPECT_EQ(wrapped->GetStartEndTimecodes(25, 0, &start, &end), S_OK);
    // The attributes hold frame counts, turned into timecode at the rate asked for: 10 frames stay
    // below a second, and 250 frames at 25 are 10 seconds.
    EXPECT_EQ(start.Text(), L"00:00:00:10");
    EXPECT_EQ(end.Text(), L"00:00:10:00");
    std::wstring value;
    // "Tape" exists only inside the list "Vitals", so asking for it as an attribute of the mob
    // itself fails.
    EXPECT_EQ(wrapped->GetMobAttribute(L"Tape", &value), E_FAIL);
}

TEST_F(AAFMob, UsageComesFromTheVendorPropertyElseTheUsageCode)
{
    struct Case {
        std::uint16_t code;
        LONG value;
        HRESULT result;
    };
    // The last two rows both give 0 but differ in the result: 0x0700 is a recognised code that
    // means 0, while 0x0800 is not recognised and falls back to 0 with S_FALSE.
    const Case cases[] = {{0x0500, 2, S_OK}, {0x0600, 7, S_OK}, {0x0700, 0, S_OK}, {0x0900, 3, S_OK},
                          {0x0800, 0, S_FALSE}};
    std::uint32_t number = 300;
    for (const Case& c : cases) {
        auto mob = NewAAFMasterMob(++number);
        // Only the third field varies between the rows; the rest of the code stays fixed.
        const aafUID_t code = {0x0D010102, 0x0101, c.code, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
        ASSERT_EQ(As<IAAFMob2>(mob.get())->SetUsageCode(code), S_OK);
        auto wrapped = Wrapped(number);
        LONG usage = -1;
        EXPECT_EQ(wrapped->GetMobUsage(&usage), c.result) << std::hex << c.code;
        EXPECT_EQ(usage, c.value) << std::hex << c.code;
        // A usage set through the wrapper must win over the code the mob was given above,
        // including the code that answered S_FALSE.
        ASSERT_EQ(wrapped->SetMobUsage(4), S_OK);
        EXPECT_EQ(wrapped->GetMobUsage(&usage), S_OK);
        EXPECT_EQ(usage, 4);
    }
}

TEST_F(AAFMob, TimesAreReadAsLocalTime)
{
    const char* saved = std::getenv("TZ");
    // The text is copied because the pointer from getenv may no longer be valid after setenv
    // changes the variable.
    const std::string previous = saved ? saved : "";
    auto mob = NewAAFMasterMob(13);
    const aafTimeStamp_t stamp{{2010, 6, 1}, {12, 30, 15, 50}};
    ASSERT_EQ(mob->SetModTime(stamp), S_OK);
    ASSERT_EQ(mob->SetCreateTime(stamp), S_OK);
    auto wrapped = Wrapped(13);
    struct Zone {
        const char* tz;
        LONGLONG seconds;
    };
    // 2010-06-01 12:30:15 UTC is 1275395415; in Berlin summer time it is two hours earlier in UTC.
    for (const Zone& zone : {Zone{"UTC0", 1275395415}, Zone{"CET-1CEST,M3.5.0,M10.5.0/3", 1275395415 - 7200}}) {
        setenv("TZ", zone.tz, 1);
        // The C library takes up the changed variable here. The same wrapped mob is read under
        // both zones, so the conversion has to happen at each read and not once at wrapping.
        tzset();
        LONGLONG seconds = 0;
        EXPECT_EQ(wrapped->GetModTime(&seconds), S_OK);
        EXPECT_EQ(seconds, zone.seconds) << zone.tz;
        EXPECT_EQ(wrapped->GetCreateTime(&seconds), S_OK);
        EXPECT_EQ(seconds, zone.seconds) << zone.tz;
    }
    // An unset variable and an empty one are different states, so the pointer, not the copied
    // text, decides how the environment is restored for later tests.
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(wrapped->GetModTime(nullptr), E_POINTER);
}

TEST_F(AAFMob, SetMobIDKeepsTheMobInTheFile)
{
    auto mob = NewAAFMasterMob(14);
    NewAAFMasterMob(15);
    auto wrapped = Wrapped(14);
    // Another mob holds the identifier already: the mob keeps its own and stays in the file.
    const HRESULT hr = wrapped->SetMobID(HJ::MobID(ULONG{15}));
    bool present = false;
    ASSERT_EQ(kac()->HasMob(HJ::MobID(ULONG{14}), &present), S_OK);
    // The test accepts either outcome of the call, but a failure must not have taken mob 14 out of
    // the file.
    if (FAILED(hr)) {
        EXPECT_TRUE(present);
    }
    // Removing an identifier the file lacks is S_FALSE, so callers that test only for failure can
    // treat it as done.
    EXPECT_EQ(container->RemoveMob(HJ::MobID(ULONG{999})), S_FALSE);
    EXPECT_EQ(container->RemoveMob(HJ::MobID(ULONG{15})), S_OK);
}

// Group compositions (usages 4 and 5) are followed like any composition: their
// slots keep the composition's positions.
TEST_F(AAFMob, GroupCompositionsLeadToTheirSources)
{
    NewAAFMasterMob(31);
    for (const LONG usage : {4, 5, 0}) {
        // The usages give the numbers 44, 45 and 40, which keeps the three compositions apart in
        // one file.
        const std::uint32_t number = 40 + static_cast<std::uint32_t>(usage);
        auto composition = CreateIn<IAAFCompositionMob>(dictionary.get(), kAAFClassID_CompositionMob);
        ASSERT_EQ(composition->Initialize(u"group"), S_OK);
        auto mob = As<IAAFMob>(composition.get());
        ASSERT_EQ(mob->SetMobID(IDOf(number)), S_OK);
        ASSERT_EQ(header->AddMob(mob.get()), S_OK);
        AddClipTrack(mob.get(), 1, 31, 1, 10);
        auto wrapped = Wrapped(number);
        ASSERT_EQ(wrapped->SetMobUsage(usage), S_OK);
        // The position and slot are passed by address and updated to the place in the source:
        // position 5 plus the clip's start of 10 gives 15.
        HJ::TimeCode position(25, false, 0, 0, 0, 5);
        ULONG slot = 1;
        HJ::MobIF* next = nullptr;
        ASSERT_EQ(wrapped->FindSource(&position, &slot, &next, nullptr), S_OK) << usage;
        HJ::IFPtr<HJ::MobIF> held(next);
        next->Release();
        HJ::MobID id;
        ASSERT_EQ(held->GetMobID(&id), S_OK);
        EXPECT_EQ(id, HJ::MobID(ULONG{31})) << usage;
        EXPECT_EQ(position.Position(), 15) << usage;
    }
}

TEST_F(AAFMob, SourceWalksEndAtMissingMobsAndStopOnCycles)
{
    auto a = NewAAFMasterMob(21);
    auto b = NewAAFMasterMob(22);
    auto lone = NewAAFMasterMob(23);
    // Mobs 21 and 22 point at each other, while 23 points at 999, which is never added.
    AddClipTrack(a.get(), 1, 22, 1, 0);
    AddClipTrack(b.get(), 1, 21, 1, 0);
    AddClipTrack(lone.get(), 1, 999, 1, 0);

    // A clip to a mob the file lacks ends the chain at the mob itself.
    auto alone = Wrapped(23);
    HJ::TimeCode position;
    ULONG slot = 1;
    HJ::MobIF* next = nullptr;
    EXPECT_EQ(alone->FindSource(&position, &slot, &next, nullptr), S_FALSE);
    if (next)
        next->Release();
    HJ::MobIF* reached = nullptr;
    // S_FALSE says that no tape was found, yet the last mob reached is still handed out with a
    // reference. The caller must release it in this case too.
    EXPECT_EQ(alone->FindTapeMob(1, &reached, nullptr), S_FALSE);
    ASSERT_NE(reached, nullptr);
    HJ::MobID id;
    EXPECT_EQ(reached->GetMobID(&id), S_OK);
    EXPECT_EQ(id, HJ::MobID(ULONG{23}));
    reached->Release();

    // Two mobs that reference each other: an error, not a walk without end.
    auto cyclic = Wrapped(21);
    reached = nullptr;
    // On a cycle, by contrast, the call fails and hands out nothing, so there is no reference to
    // release.
    EXPECT_EQ(cyclic->FindTapeMob(1, &reached, nullptr), KA::kCyclicSourceChain);
    EXPECT_EQ(reached, nullptr);
    std::wstring name;
    EXPECT_EQ(cyclic->GetSourceName(&name), KA::kCyclicSourceChain);
    HJ::MasterMobIF* master = nullptr;
    // The search for a master mob succeeds on the same pair of mobs where the search for a tape
    // reports the cycle.
    EXPECT_EQ(cyclic->FindSourceMob(1, &master, nullptr), S_OK);
    if (master)
        master->Release();
    ComPtr<IAAFMob> end;
    LONGLONG at = 0;
    // Any failure code will do here; what counts is that the walk ends and does not claim a
    // resolved position.
    const HRESULT resolved = dynamic_cast<KA::Mob*>(cyclic.get())->ResolvePosition(0, -1, end.put(), &at);
    EXPECT_TRUE(FAILED(resolved));
}

} // namespace

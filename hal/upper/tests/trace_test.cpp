// The event ring, its scope marker and the HAL clock.
#include <fennix/clock.h>
#include <fennix/debug_log.h>

#include <gtest/gtest.h>

#include <corbel/system_time.h>
#include <platform/thread.h>

#include <memory>
#include <string>

using namespace fennix;

namespace {

// A new ring has mask 0, and each step selects the next category: 3 steps give Playback, 5 give
// Capture and 7 give All.
std::unique_ptr<CFENNIXDebugLog> NewRing(DWORD stepsToMask)
{
    auto ring = std::make_unique<CFENNIXDebugLog>();
    ring->SetEnabled(true);
    for (DWORD i = 0; i < stepsToMask; ++i)
        ring->NextMask();
    return ring;
}

} // namespace

TEST(EventRing, CatalogueRowsCarryTheirOwnNumber)
{
    // With the category bits removed, an event's number is its row, so 0x40068 has to stand in row
    // 0x68. A row inserted in the middle would shift the ones after it and fail here.
    for (int i = 0; i < kEventInfoRows; ++i)
        EXPECT_EQ(EventInfo[i].EventID & ~All_Events, static_cast<DWORD>(i)) << "row " << i;
    EXPECT_STREQ(EventInfo[68].name, "CFENNIXDisplay|SetEvent(m_hSampleIsPresent)");
    EXPECT_STREQ(EventInfo[20].valueFormat, L" = %S");
    EXPECT_STREQ(EventInfo[3].valueFormat, L"");
}

TEST(EventRing, NothingIsRecordedUnderTheInitialMask)
{
    // Mask 0 shares no bit with any event, so even 0xFC001, which carries all the category bits,
    // is dropped.
    auto ring = NewRing(0);
    EXPECT_EQ(ring->Mask(), 0u);
    EXPECT_STREQ(ring->MaskName(), L"?");
    ring->AddEvent(0x10037, 1, nullptr);
    ring->AddEvent(0xFC001, 1, nullptr);
    EXPECT_EQ(ring->EventCount(), 0);
}

TEST(EventRing, StepsThroughTheCategoryTableAndWrapsAfterAll)
{
    CFENNIXDebugLog ring;
    // The first six masks are single bits and "All" is their sum, 0xFC000. The last row repeats
    // the first to show the wrap.
    const struct {
        DWORD mask;
        const wchar_t* name;
    } steps[] = {{0x4000, L"Parsing"},  {0x8000, L"Streams"},   {0x10000, L"Playback"}, {0x20000, L"Display"},
                 {0x40000, L"Capture"}, {0x80000, L"NodeExec"}, {0xFC000, L"All"},      {0x4000, L"Parsing"}};
    for (const auto& step : steps) {
        EXPECT_STREQ(ring.NextMask(), step.name);
        EXPECT_EQ(ring.Mask(), step.mask);
        EXPECT_STREQ(ring.MaskName(), step.name);
    }
}

TEST(EventRing, RecordsOnlyTheEventsOfTheMaskedCategory)
{
    auto ring = NewRing(5); // Capture
    ASSERT_EQ(ring->Mask(), kEventCapture);
    // An event is kept when it shares a category bit with the mask. 0x40068 has the Capture bit
    // with or without the begin and end flags, 0xFC001 has every category bit, 0x10037 has only
    // the Playback bit, and 0 and 0x76 have none.
    const struct {
        DWORD event;
        bool recorded;
    } cases[] = {
        {0x40068, true},
        {0x40068 | kEventBegin, true},
        {0x40068 | kEventEnd, true},
        {0x10037, false},
        {0xFC001, true},
        {0xFC002, true},
        {0, false},
        {0x76, false},
    };
    int expected = 0;
    int marker = 0;
    for (const auto& c : cases) {
        ring->AddEvent(c.event, 7, &marker);
        if (c.recorded) {
            ++expected;
            // Entries are numbered from 1, so the count after an add is also the index of the
            // newest entry.
            const auto& e = ring->EntryAt(expected);
            EXPECT_EQ(e.event, c.event);
            EXPECT_EQ(e.value, 7);
            EXPECT_EQ(e.data, &marker);
            EXPECT_EQ(e.thread, GetCurrentThreadId());
        }
        // Checked after rejected events too: they must not use up an entry.
        EXPECT_EQ(ring->EventCount(), expected) << std::hex << c.event;
    }
}

TEST(EventRing, TheEventAfterAFullRingLandsInEntryOneAgain)
{
    auto ring = NewRing(7); // All
    // Each value equals its event's number, so the entries show which event they hold: the extra
    // one replaces event 1, while entry 2 and the last entry keep theirs.
    for (LONG i = 1; i <= CFENNIXDebugLog::kEntryCount + 1; ++i)
        ring->AddEvent(0x10024, i, nullptr);
    // The count runs on past the capacity, which is how an overflow can be recognised.
    EXPECT_EQ(ring->EventCount(), CFENNIXDebugLog::kEntryCount + 1);
    EXPECT_EQ(ring->EntryAt(1).value, CFENNIXDebugLog::kEntryCount + 1);
    EXPECT_EQ(ring->EntryAt(2).value, 2);
    EXPECT_EQ(ring->EntryAt(CFENNIXDebugLog::kEntryCount).value, CFENNIXDebugLog::kEntryCount);
    // Marking a dump restarts the count and moves the dump number on, but leaves the mask and the
    // enabled state, so recording can carry on.
    ring->MarkDumped();
    EXPECT_EQ(ring->EventCount(), 0);
    EXPECT_EQ(ring->DumpNumber(), 1);
    EXPECT_EQ(ring->Mask(), All_Events);
    EXPECT_TRUE(ring->IsEnabled());
}

TEST(EventRing, ScopeRecordsBeginAndEndOnlyWhileTracingIsOn)
{
    auto ring = NewRing(3); // Playback
    int owner = 0;
    {
        // The constructor records the begin with the value, and leaving the block records the end
        // with value 0 and the same owner.
        CFENNIXLogScope scope(0x10037, 5, &owner, *ring);
        ASSERT_EQ(ring->EventCount(), 1);
        EXPECT_EQ(ring->EntryAt(1).event, 0x10037u | kEventBegin);
        EXPECT_EQ(ring->EntryAt(1).value, 5);
    }
    ASSERT_EQ(ring->EventCount(), 2);
    EXPECT_EQ(ring->EntryAt(2).event, 0x10037u | kEventEnd);
    EXPECT_EQ(ring->EntryAt(2).value, 0);
    EXPECT_EQ(ring->EntryAt(2).data, &owner);

    // Begun while off, ended while on: the end alone is recorded, with value 0.
    ring->SetEnabled(false);
    {
        CFENNIXLogScope scope(0x10025, 9, &owner, *ring);
        EXPECT_EQ(ring->EventCount(), 2);
        // Switched on before the block closes: the scope's end goes by the state at that moment,
        // not by the one at its construction.
        ring->SetEnabled(true);
    }
    ASSERT_EQ(ring->EventCount(), 3);
    EXPECT_EQ(ring->EntryAt(3).event, 0x10025u | kEventEnd);
    EXPECT_EQ(ring->EntryAt(3).value, 0);
}

TEST(HalClock, StartsAtConstructionAndMeasuresForward)
{
    // Read before the clock is constructed, so its start cannot be earlier than this.
    const LONGLONG before = KQGetSystemTicks();
    CFENNIXClock clock;
    EXPECT_TRUE(clock.IsStarted());
    EXPECT_GE(clock.Start(), before);
    EXPECT_EQ(clock.TicksPerSecond(), static_cast<LONGLONG>(KQGetSystemTicksPerSec()));
    EXPECT_GE(clock.ElapsedTicks(), 0);
    EXPECT_GE(clock.ElapsedMilliseconds(), 0.0);
    EXPECT_EQ(clock.m_ownerValue, 0.0);
    EXPECT_EQ(clock.m_ownerCount, 0);
}

TEST(HalClock, ClearedClockIsNotStartedAndRestartStartsItAgain)
{
    CFENNIXClock clock;
    clock.m_ownerValue = 1.5;
    clock.m_ownerCount = 12;
    // Clearing sets the start to 0, which is the value that counts as not started.
    clock.Clear();
    EXPECT_FALSE(clock.IsStarted());
    // Measured from tick 0: the whole counter value.
    const LONGLONG now = KQGetSystemTicks();
    EXPECT_GE(clock.ElapsedTicks(), now);
    // A start one second's worth of ticks in the past must measure at least 1000 ms, which checks
    // the conversion without sleeping.
    clock.SetStart(KQGetSystemTicks() - clock.TicksPerSecond());
    EXPECT_GE(clock.ElapsedMilliseconds(), 1000.0);
    const LONGLONG beforeRestart = KQGetSystemTicks();
    clock.Restart();
    EXPECT_TRUE(clock.IsStarted());
    EXPECT_GE(clock.Start(), beforeRestart);
    // The owner's slots are the owner's: the clock never touches them.
    EXPECT_EQ(clock.m_ownerValue, 1.5);
    EXPECT_EQ(clock.m_ownerCount, 12);
}

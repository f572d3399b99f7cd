/*
 * Checks how an image operator turns its output aliases into time slices, which cached stretches
 * it drops when slices change, and which content channels it registers with the cache manager. A
 * test usually builds a rig, scripts aliases, calls Refresh and compares the slices with the logs
 * kept by the operator and the manager. Those logs grow from call to call, so a test clears them
 * after its setup and then sees just the step it is about. The last tests cover an operator
 * without a manager and input aliases that must be refused.
 */
#include "image_oper_support.h"

#include <gtest/gtest.h>

namespace slice_tests {

using namespace image_oper_tests;

using COper = CScriptedOper<>;
using Rig = CacheRig<COper>;

// Copies the slice bounds into plain pairs of seconds, so that a test can compare a whole timeline
// with a literal list.
std::vector<CKQSpan> Slices(COper* oper)
{
    std::vector<CKQSpan> spans;
    const CKQTimeSpans& slices = oper->GetSlices();
    for (unsigned i = 0; i < slices.GetNumTimeSpans(); ++i)
        spans.emplace_back(slices[i].GetStart().GetSeconds(), slices[i].GetStop().GetSeconds());
    return spans;
}

const GUID A = Content(1);
const GUID B = Content(2);
// Stop of the last slice in each expected slice list: the slices cover the timeline from 0 to here
// without holes, whatever the aliases are.
constexpr double kEnd = 172800.0;

TEST(ImageSlices, ActivationAttachesAndWithoutAliasesTheWholeDayIsOneSlice)
{
    Rig rig;
    // Nothing was scripted or refreshed here, so building the rig has already activated the
    // operator and attached it once.
    EXPECT_EQ(rig.manager.attached, 1);
    EXPECT_EQ(Slices(rig.oper), (std::vector<CKQSpan>{{0.0, kEnd}}));
}

// Each row: the output aliases, and the slices and channels a full registration leaves.
TEST(ImageSlices, FullBuildsFollowTheMergeRules)
{
    struct Row {
        const char* name;
        // An alias reads start, stop, source time, content GUID; kNoSource marks an undefined
        // source time.
        std::vector<tagKQGRAPHDATAALIAS> aliases;
        // In the last row the first alias shows source 10 to 12 and the second 11 to 13. The
        // shared stretch 11 to 12 lies at 1 to 2 and again at 2 to 3, which gives the cuts at 1, 2
        // and 3.
        std::vector<CKQSpan> slices;
        // One channel for each different content, in order of first use: two aliases of A give a
        // single entry.
        std::vector<std::wstring> channels;
    } rows[] = {
        {"defined source times merge whatever their GUIDs",
         {{0, 2, 0, A}, {2, 4, 10, B}},
         {{0, 4}, {4, kEnd}},
         {TextOf(A), TextOf(B)}},
        {"undefined source times with other GUIDs do not merge",
         {{0, 2, kNoSource, A}, {2, 4, kNoSource, B}},
         {{0, 2}, {2, 4}, {4, kEnd}},
         {TextOf(A), TextOf(B)}},
        {"a defined and an undefined source time never merge",
         {{0, 2, 0, A}, {2, 4, kNoSource, A}},
         {{0, 2}, {2, 4}, {4, kEnd}},
         {TextOf(A)}},
        {"a gap of half a second is a slice of its own",
         {{0, 2, 0, A}, {2.5, 4, 2.5, A}},
         {{0, 2}, {2, 2.5}, {2.5, 4}, {4, kEnd}},
         {TextOf(A)}},
        {"the stretch before the first alias is one slice",
         {{3, 5, kNoSource, A}},
         {{0, 3}, {3, 5}, {5, kEnd}},
         {TextOf(A)}},
        {"the same source stretch used twice is forced into slices at each use",
         {{0, 2, 10, A}, {2, 4, 11, A}},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, kEnd}},
         {TextOf(A)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row, because slices and manager logs would otherwise carry over.
        Rig rig;
        rig.oper->script.RemoveAllAliases();
        rig.oper->script.AddAliases(row.aliases.data(), static_cast<ULONG>(row.aliases.size()));
        ASSERT_EQ(rig.oper->Refresh(), S_OK);
        EXPECT_EQ(Slices(rig.oper), row.slices);
        EXPECT_EQ(rig.manager.added, row.channels);
        EXPECT_TRUE(rig.manager.removed.empty());
    }
}

TEST(ImageSlices, ABuildEndingInsideAGapJoinsItToTheSliceBefore)
{
    Rig rig;
    rig.oper->Script({{0, 2, 0, A}, {2.5, 4, 10, B}});
    ASSERT_EQ(rig.oper->Refresh(), S_OK);
    rig.oper->dropped.clear();
    // 2.25 lies inside the gap from 2 to 2.5. No cut is left there: the slices [0, 2] and [2, 2.5]
    // become the single slice [0, 2.5].
    rig.oper->BuildSlicesByAliases(CKQSpan(0.0, 2.25));
    EXPECT_EQ(Slices(rig.oper), (std::vector<CKQSpan>{{0, 2.5}, {2.5, 4}, {4, kEnd}}));
    // Both old slices changed, and are dropped as one stretch.
    EXPECT_EQ(rig.oper->dropped, (std::vector<CKQSpan>{{0, 2.5}}));
}

TEST(ImageSlices, ABuildStartingInsideAGapCutsItAndJoinsItAgain)
{
    Rig rig;
    rig.oper->Script({{0, 2, 0, A}, {2.5, 4, 10, B}});
    ASSERT_EQ(rig.oper->Refresh(), S_OK);
    const std::vector<CKQSpan> before = Slices(rig.oper);
    rig.oper->dropped.clear();
    // Starting in the same gap at 2.25 must give back the four slices of the full build, with no
    // extra bound at 2.25.
    rig.oper->BuildSlicesByAliases(CKQSpan(2.25, 4.0));
    EXPECT_EQ(Slices(rig.oper), before);
}

TEST(ImageSlices, ABuildStartingInsideAnAliasCutsThereAndOnlyChangedSlicesAreDropped)
{
    Rig rig;
    rig.oper->Script({{0, 4, 0, A}, {4, 6, kNoSource, B}});
    ASSERT_EQ(rig.oper->Refresh(), S_OK);
    rig.oper->dropped.clear();
    // Unlike a start inside a gap, a start inside an alias leaves its cut: [0, 4] becomes [0, 1]
    // and [1, 4].
    rig.oper->BuildSlicesByAliases(CKQSpan(1.0, 6.0));
    EXPECT_EQ(Slices(rig.oper), (std::vector<CKQSpan>{{0, 1}, {1, 4}, {4, 6}, {6, kEnd}}));
    // The cut slice started before the build and the others kept their bounds.
    EXPECT_TRUE(rig.oper->dropped.empty());
}

TEST(ImageSlices, ASliceWhoseStopMovedOneFrameIsDropped)
{
    Rig rig;
    rig.oper->Script({{0, 4, 0, A}, {4, 6, kNoSource, B}});
    ASSERT_EQ(rig.oper->Refresh(), S_OK);
    rig.oper->dropped.clear();
    // The border between A and B moves from 4 to 4.04, so only that short stretch changes content,
    // from B to A. The slice [0, 4] keeps bounds and content and is not dropped.
    rig.oper->Script({{0, 4.04, 0, A}, {4.04, 6, kNoSource, B}});
    ASSERT_EQ(rig.oper->Refresh(), S_OK);
    // The rebuild covers only the changed stretch, which starts inside the alias.
    EXPECT_EQ(Slices(rig.oper), (std::vector<CKQSpan>{{0, 4}, {4, 4.04}, {4.04, 6}, {6, kEnd}}));
    // The old slice [4, 6] is gone, and so is the stretch whose content changed.
    EXPECT_EQ(rig.oper->dropped, (std::vector<CKQSpan>{{4, 6}, {4, 4.04}}));
}

TEST(ImageSlices, ChannelsFollowTheContentAndAPendingRemovalIsCancelled)
{
    Rig rig;
    rig.oper->Script({{0, 2, kNoSource, A}, {2, 4, kNoSource, B}});
    ASSERT_EQ(rig.oper->Refresh(), S_OK);
    rig.manager.added.clear();

    // B goes: its channel is removed once.
    rig.oper->Script({{0, 4, kNoSource, A}});
    ASSERT_EQ(rig.oper->Refresh(), S_OK);
    EXPECT_TRUE(rig.manager.added.empty());
    EXPECT_EQ(rig.manager.removed, std::vector<std::wstring>{TextOf(B)});

    // A goes and comes back before registration: its removal is cancelled,
    // and the next registration tells the manager only of the new B.
    rig.manager.removed.clear();
    CKQDataAliasArray old = rig.oper->m_outputAliases;
    // Queues the content of 0 to 4 for removal without registering yet; at this point that is A
    // alone.
    ASSERT_EQ(rig.oper->GatherAliasesToUnregister(CKQSpan(0, 4), old), S_OK);
    std::map<GUID, int, GUIDLess> repetitions;
    // Asking for the same content again must take it off the removal queue. Otherwise the next
    // Refresh would remove a channel that is still in use.
    rig.oper->AddAliasToRegister(old.GetAlias(0), repetitions);
    rig.oper->Script({{0, 4, kNoSource, A}, {4, 6, kNoSource, B}});
    ASSERT_EQ(rig.oper->Refresh(), S_OK);
    EXPECT_EQ(rig.manager.added, std::vector<std::wstring>{TextOf(B)});
    EXPECT_TRUE(rig.manager.removed.empty());

    // Commits carry source times, or 0 and the largest float without them.
    rig.oper->Script({{0, 2, 5, A}, {2, 4, kNoSource, B}});
    ASSERT_EQ(rig.oper->Refresh(), S_OK);
    rig.manager.added.clear();
    rig.manager.removed.clear();
    ASSERT_EQ(rig.oper->OnCommitAliases(), S_OK);
    ASSERT_EQ(rig.manager.commits.size(), 2u);
    // The first alias has a source time, so its commit carries source 5 and its own length, 2 - 0
    // = 2.
    EXPECT_EQ(rig.manager.commits[0].source, 5.0);
    EXPECT_EQ(rig.manager.commits[0].length, 2.0);
    EXPECT_EQ(rig.manager.commits[1].content, B);
    EXPECT_EQ(rig.manager.commits[1].length, static_cast<double>(3.4028235e38));

    // Deactivation removes every channel and detaches.
    rig.manager.removed.clear();
    rig.oper->Deactivate();
    EXPECT_EQ(rig.manager.removed, (std::vector<std::wstring>{TextOf(A), TextOf(B)}));
    EXPECT_EQ(rig.manager.detached, 1);
    // After deactivation there is no manager to register with, the same answer as for an operator
    // that never got one.
    EXPECT_EQ(rig.oper->RegisterAliases(), KQ_E_NOTSERVEDHERE);
}

TEST(ImageSlices, ActivationWithoutACacheManagerFails)
{
    CFakeContent content; // no manager
    // Built by hand, since a rig would bring a manager along. The content is declared first and so
    // outlives the operator, which is released on the last line.
    auto* oper = new COper;
    EXPECT_EQ(oper->OnHandleEvent(KQEVENT_ContentAttach, static_cast<IKQContent*>(&content)), S_OK);
    EXPECT_EQ(oper->Activate(), E_POINTER);
    EXPECT_EQ(oper->RegisterAliases(), KQ_E_NOTSERVEDHERE);
    oper->Release();
}

TEST(ImageSlices, InputAliasesOfAnUnknownIndexOrSenderAreRefused)
{
    Rig rig;
    // The operator has one input port, so index 7 is out of range and gives an empty list instead
    // of an error.
    rig.oper->CreateInputPort(L"In", 32, 0, nullptr);
    EXPECT_EQ(rig.oper->GetInputPortAliases(7).GetNumAliases(), 0u);
    CKQEnumDataAliases* aliases = new CKQEnumDataAliases;
    CPeer* stranger = CPeer::Create(true, false);
    // The port is real but belongs to another peer, so the sender is what gets refused here.
    EXPECT_EQ(
        rig.oper->OnSetInputAliases(static_cast<IKQMediaPort*>(stranger->GetInputPort(0)), CKQSpan(0, 1), aliases),
        E_INVALIDARG);
    // With both pointers null the answer is E_POINTER, not the E_INVALIDARG of an unknown sender.
    EXPECT_EQ(rig.oper->OnSetInputAliases(nullptr, CKQSpan(0, 1), nullptr), E_POINTER);
    stranger->Release();
    aliases->Release();
}

} // namespace slice_tests

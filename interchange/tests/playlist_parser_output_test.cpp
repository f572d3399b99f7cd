// The playlist built from a clip: tracks per slot, entries from source clips,
// fillers, transitions and effects, and the rate clean-up of sound tracks.
#include "walk_fakes.h"

#include "playlist/playlist_parser_output.h"
#include "tessel/module_entry.h"

#include <gtest/gtest.h>

namespace {

using namespace walk;

constexpr Rational kVideo{25, 1};
// With picture at 25 fps one frame is 48000 / 25 = 1920 samples, the factor behind the sound
// numbers below.
constexpr Rational kAudio{48000, 1};

// A copy of what the tests compare in a playlist entry. Position, length and source start count in
// units of the entry's rate: frames for picture, samples for sound.
struct Piece {
    LONGLONG position, length, sourceStart;
    std::wstring file;
    LONG rate;
};

class PlaylistOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CreatePlaylist(&playlist), S_OK);
        ASSERT_EQ(CreateParser(&parser), S_OK);
        picture = FileMob(100, kVideo, L"/media/picture.mxf");
        sound = FileMob(101, kAudio, L"/media/sound.mxf");
        // The sound file's slot counts frames; its essence counts samples.
        sound->slots[0]->rate = kVideo;
        sound->slots[0]->kind = 1;
    }
    void TearDown() override
    {
        // The output lives only inside `Build`, so both counts reach 0 only if it gave back every
        // reference it took.
        EXPECT_EQ(parser->Release(), 0);
        EXPECT_EQ(playlist->Release(), 0);
    }
    // The default ID is the one `Build` looks for. This method hides the `Clip` function of
    // `walk`, which is why source clips are written as `walk::Clip` in the tests.
    IFPtr<Mob> Clip(const char* type = "Composition", ULONG id = 7) { return IFPtr<Mob>(new Mob(type, id, kVideo)); }
    // Walks all given mobs with one output, which puts the mob with the ID `clipID` into the
    // playlist. The walk's result is returned as it is, so failures of the output can be checked.
    HRESULT Build(std::vector<IFPtr<Mob>> mobs, ULONG clipID = 7)
    {
        std::vector<IFPtr<Element>> elements;
        for (auto& m : mobs)
            elements.push_back(MobElement(m));
        IFPtr<Elements> all(new Elements(elements));
        CPlaylistParserOutput output(playlist, MobID(clipID));
        output.SetParser(parser);
        return parser->ExtractElements(all.get(), &output);
    }
    // Reads one track, numbered from 0, into copies. The rewind is needed because a new track's
    // cursor stands nowhere. Any failure ends the loop, so a track that cannot be read looks
    // empty.
    std::vector<Piece> Track(LONG kind, ULONG track)
    {
        std::vector<Piece> pieces;
        playlist->Rewind(kind, track);
        PlaylistEntry* e = nullptr;
        while (SUCCEEDED(playlist->GetNextEntry(kind, track, &e)))
            pieces.push_back({e->position, e->length, e->sourceStart, e->fileName, e->rate.numerator});
        return pieces;
    }
    int Tracks(LONG kind)
    {
        // Starts at -1 so that a failed call is not taken for a count of 0.
        int count = -1;
        playlist->GetTrackCount(kind, &count);
        return count;
    }
    PlaylistIF* playlist = nullptr;
    ParserIF* parser = nullptr;
    IFPtr<Mob> picture;
    IFPtr<Mob> sound;
};

TEST_F(PlaylistOutputTest, ASequenceOfTwoClipsBecomesTwoEntries)
{
    auto clip = Clip();
    clip->markIn = 3;
    // The arguments of `walk::Clip` are the mob, its slot, the start in the source and the length.
    // The second entry starts at 10, where the first ends.
    clip->AddSlot(1, 0, 1, Make("Sequence", 15, {walk::Clip(picture, 1, 20, 10), walk::Clip(picture, 1, 40, 5)}));
    ASSERT_EQ(Build({clip}), S_OK);
    const auto pieces = Track(0, 0);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].position, 0);
    EXPECT_EQ(pieces[0].length, 10);
    EXPECT_EQ(pieces[0].sourceStart, 20);
    EXPECT_EQ(pieces[0].file, L"/media/picture.mxf");
    EXPECT_EQ(pieces[1].position, 10);
    EXPECT_EQ(pieces[1].length, 5);
    EXPECT_EQ(pieces[1].sourceStart, 40);
    LONGLONG in = 0, out = 0;
    Rational rate{};
    ASSERT_EQ(playlist->GetRange(&in, &out, &rate), S_OK);
    // The mark in goes into the range only; the first entry still starts at 0. With no mark out
    // set, the range keeps -1 for it.
    EXPECT_EQ(in, 3);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(rate.numerator, 25);
}

TEST_F(PlaylistOutputTest, OnlyTheMobWithTheClipIDBecomesTracks)
{
    // This mob comes first in the list and has another ID. If it were added, its 4 frames would
    // turn up in picture track 0.
    auto other = Clip("Master", 8);
    other->AddSlot(1, 0, 1, walk::Clip(picture, 1, 0, 4));
    auto clip = Clip("Master", 7);
    clip->AddSlot(1, 0, 1, walk::Clip(picture, 1, 0, 6));
    clip->AddSlot(2, 0, 2, walk::Clip(picture, 1, 0, 6));
    clip->AddSlot(3, 1, 1, walk::Clip(sound, 1, 0, 6));
    clip->AddSlot(4, 1, 2, walk::Clip(sound, 1, 0, 6));
    ASSERT_EQ(Build({other, clip}), S_OK);
    EXPECT_EQ(Tracks(0), 2);
    EXPECT_EQ(Tracks(1), 2);
    // Slot tracks count from 1 and playlist tracks from 0, so the sound slot with track 2 is read
    // as track 1.
    EXPECT_EQ(Track(0, 1)[0].length, 6);
    EXPECT_EQ(Track(1, 1)[0].rate, 48000);
}

TEST_F(PlaylistOutputTest, ATransitionWithoutRenderCutsBothNeighboursAndLeavesBlack)
{
    auto transition = Make("Transition", 2);
    transition->effect = Make("OperationGroup", 2);
    auto clip = Clip();
    clip->AddSlot(1, 0, 1,
                  Make("Sequence", 18, {walk::Clip(picture, 1, 0, 10), transition, walk::Clip(picture, 1, 50, 10)}));
    ASSERT_EQ(Build({clip}), S_OK);
    // The first clip keeps frames 0 to 8, black covers 8 to 10, and the second clip would start at
    // 8 but loses its first 2 frames. It lies at 10 for 8 frames and starts at 50 + 2 = 52 in its
    // source. Together they last the sequence's 18 frames.
    const auto pieces = Track(0, 0);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].length, 8);
    EXPECT_EQ(pieces[1].position, 8);
    EXPECT_EQ(pieces[1].length, 2);
    EXPECT_EQ(pieces[1].file, L"");
    EXPECT_EQ(pieces[2].position, 10);
    EXPECT_EQ(pieces[2].length, 8);
    EXPECT_EQ(pieces[2].sourceStart, 52);
}

TEST_F(PlaylistOutputTest, ARenderedEffectNamesItsRender)
{
    auto effect = Make("OperationGroup", 4, {walk::Clip(picture, 1, 0, 4)});
    // The render takes the place of the effect's input: one entry starting at 70 in the source,
    // and none for the input clip at 0.
    effect->render = walk::Clip(picture, 1, 70, 4);
    auto clip = Clip();
    clip->AddSlot(1, 0, 1, Make("Sequence", 9, {Make("Filler", 5), effect}));
    ASSERT_EQ(Build({clip}), S_OK);
    const auto pieces = Track(0, 0);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].file, L"");
    EXPECT_EQ(pieces[0].length, 5);
    EXPECT_EQ(pieces[0].rate, 25);
    EXPECT_EQ(pieces[1].position, 5);
    EXPECT_EQ(pieces[1].sourceStart, 70);
    EXPECT_EQ(pieces[1].file, L"/media/picture.mxf");
}

TEST_F(PlaylistOutputTest, SoundFillerTakesTheTrackRateBetweenItsNeighbours)
{
    auto clip = Clip();
    clip->AddSlot(1, 1, 1,
                  Make("Sequence", 20, {walk::Clip(sound, 1, 0, 10), Make("Filler", 5), walk::Clip(sound, 1, 0, 5)}));
    ASSERT_EQ(Build({clip}), S_OK);
    const auto pieces = Track(1, 0);
    ASSERT_EQ(pieces.size(), 3u);
    // In samples the first clip lasts 10 * 1920 = 19200 and the filler 5 * 1920 = 9600, so the
    // last clip starts at 28800. The filler has no file to take a rate from and gets the 48000 of
    // the clips.
    EXPECT_EQ(pieces[0].length, 19200);
    EXPECT_EQ(pieces[1].rate, 48000);
    EXPECT_EQ(pieces[1].position, 19200);
    EXPECT_EQ(pieces[1].length, 9600);
    EXPECT_EQ(pieces[2].position, 28800);
}

TEST_F(PlaylistOutputTest, ASoundTransitionCutsItsNeighboursInSamples)
{
    auto transition = Make("Transition", 2);
    transition->effect = Make("OperationGroup", 2);
    auto clip = Clip();
    clip->AddSlot(1, 1, 1, Make("Sequence", 18, {walk::Clip(sound, 1, 0, 10), transition, walk::Clip(sound, 1, 50, 10)}));
    ASSERT_EQ(Build({clip}), S_OK);
    const auto pieces = Track(1, 0);
    ASSERT_EQ(pieces.size(), 3u);
    // A: 8 frames; silence over the 2 transition frames; B from frame 10 for 8 frames, 2 frames into its source.
    EXPECT_EQ(pieces[0].length, 8 * 1920);
    EXPECT_EQ(pieces[1].file, L"");
    EXPECT_EQ(pieces[1].position, 8 * 1920);
    EXPECT_EQ(pieces[1].length, 2 * 1920);
    EXPECT_EQ(pieces[2].position, 10 * 1920);
    EXPECT_EQ(pieces[2].length, 8 * 1920);
    // The source start is converted too: frame 50 + 2 becomes sample 52 * 1920 = 99840.
    EXPECT_EQ(pieces[2].sourceStart, 52 * 1920);
}

TEST_F(PlaylistOutputTest, ASoundRateOtherThan48000Or44100IsReported)
{
    auto odd = FileMob(102, Rational{32000, 1}, L"/media/odd.mxf");
    odd->slots[0]->rate = kVideo;
    odd->slots[0]->kind = 1;
    auto clip = Clip();
    clip->AddSlot(1, 1, 1, Make("Sequence", 15, {walk::Clip(odd, 1, 0, 10), Make("Filler", 5)}));
    walk::RecordingLog log;
    SetConformLog(&log);
    const HRESULT built = Build({clip});
    // The log is a local and this fixture's TearDown does not clear it. It is taken out before the
    // first ASSERT, which could leave the test early with the pointer still set.
    SetConformLog(nullptr);
    EXPECT_EQ(built, kUnsupportedSoundRate);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].first, kUnsupportedSoundRateText);
    EXPECT_EQ(log.entries[0].second, 2u);
}

TEST_F(PlaylistOutputTest, FillersOnlyGiveTheDefaultSoundRate)
{
    auto clip = Clip();
    clip->AddSlot(1, 1, 1, Make("Sequence", 10, {Make("Filler", 5), Make("Filler", 5)}));
    ASSERT_EQ(Build({clip}), S_OK);
    // No clip gives a rate, so 44100 is used: 5 frames are 5 * 44100 / 25 = 8820 samples.
    const auto pieces = Track(1, 0);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].rate, 44100);
    EXPECT_EQ(pieces[1].rate, 44100);
    EXPECT_EQ(pieces[1].position, 8820);
    EXPECT_EQ(pieces[1].length, 8820);
}

TEST_F(PlaylistOutputTest, ASelectorAddsNothingAndKeepsThePosition)
{
    auto clip = Clip();
    clip->AddSlot(1, 0, 1,
                  Make("Sequence", 9, {Make("Selector", 4, {walk::Clip(picture, 1, 0, 4)}), Make("Filler", 5)}));
    ASSERT_EQ(Build({clip}), S_OK);
    const auto pieces = Track(0, 0);
    // Only the filler is left, and it starts at 0 instead of 4: the selector's length is not
    // added.
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].position, 0);
}

TEST_F(PlaylistOutputTest, AClipThroughAMasterMobReachesTheFile)
{
    auto master = Clip("Master", 20);
    master->AddSlot(1, 0, 1, walk::Clip(picture, 1, 100, 50));
    auto clip = Clip();
    // The clip starts 10 frames into the master, whose own clip starts at 100 in the file, so the
    // entry starts at 110. The master is not in the list given to `Build`; it is reached through
    // the clip.
    clip->AddSlot(1, 0, 1, walk::Clip(master, 1, 10, 6));
    ASSERT_EQ(Build({clip}), S_OK);
    const auto pieces = Track(0, 0);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].sourceStart, 110);
    EXPECT_EQ(pieces[0].file, L"/media/picture.mxf");
}

TEST_F(PlaylistOutputTest, ANestedCompositionIsAddedWholeAtTheClipsPlace)
{
    auto inner = Clip("Composition", 30);
    inner->AddSlot(1, 0, 1, Make("Sequence", 7, {walk::Clip(picture, 1, 0, 3), Make("Filler", 4)}));
    auto clip = Clip();
    clip->AddSlot(1, 0, 1, Make("Sequence", 9, {Make("Filler", 2), walk::Clip(inner, 1, 0, 7)}));
    ASSERT_EQ(Build({clip}), S_OK);
    const auto pieces = Track(0, 0);
    // The outer filler covers 0 to 2. The inner entries are moved by these 2 frames: the picture
    // from 0 to 2 and the inner filler from 3 to 5.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1].position, 2);
    EXPECT_EQ(pieces[1].length, 3);
    EXPECT_EQ(pieces[2].position, 5);
    EXPECT_EQ(pieces[2].file, L"");
}

// The referenced composition is added whole (7 frames) although its clip
// lasts 3: the filler after the clip would lie over it, and the walk fails
// rather than leave the filler out.
TEST_F(PlaylistOutputTest, AnEntryOverAnotherFailsTheWalk)
{
    auto inner = Clip("Composition", 30);
    inner->AddSlot(1, 0, 1, walk::Clip(picture, 1, 0, 7));
    auto clip = Clip();
    // The inner entry lies at 0 to 7, while the walk moves on by the clip's 3 frames and puts the
    // filler at 3 to 5.
    clip->AddSlot(1, 0, 1, Make("Sequence", 5, {walk::Clip(inner, 1, 0, 3), Make("Filler", 2)}));
    EXPECT_EQ(Build({clip}), E_INVALIDARG);
}

TEST_F(PlaylistOutputTest, NestedScopesAndUnknownComponentsFail)
{
    auto clip = Clip();
    // The parser itself can walk a nested scope, so the refusal comes from the output.
    clip->AddSlot(1, 0, 1, Make("Sequence", 4, {Make("NestedScope", 4, {Make("Filler", 4)})}));
    EXPECT_EQ(Build({clip}), E_NOTIMPL);
    auto other = Clip();
    other->AddSlot(1, 0, 1, Make("Sequence", 4, {Make("Other", 4)}));
    EXPECT_EQ(Build({other}), E_NOTIMPL);
}

TEST_F(PlaylistOutputTest, AnOverlongPathIsRefusedNotCut)
{
    // The path is one slash and `kPlaylistFileNameUnits` more characters, too long for the field
    // even without a terminator. The playlist alone would cut an overlong name; the output has to
    // fail, because a cut path would name another file.
    picture->path = L"/" + std::wstring(kPlaylistFileNameUnits, L'x');
    auto clip = Clip();
    clip->AddSlot(1, 0, 1, walk::Clip(picture, 1, 0, 4));
    EXPECT_EQ(Build({clip}), E_INVALIDARG);
}

} // namespace

// A track's chunk: a save and load round trip, the older versions, refused
// chunks, and effects kept whole when their class cannot be made.
#include "audio_track.h"
#include "eq_op.h"
#include "level_ops.h"
#include "served_classes.h"

#include <corbel/animation_curves.h>
#include <corbel/stream_helper.h>
#include <pendra/me_container.h>
#include <platform/storage.h>

#include <tovaline_testing/sync_doubles.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using platform::ComPtr;
using sonvar::CAudioTrack;

// The stream starts with no bytes. The check is an EXPECT because a fatal ASSERT cannot stand in a
// function that returns a value.
ComPtr<IStream> Memory()
{
    ComPtr<IStream> stream;
    EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    return stream;
}

// Reads begin at the stream's current position, which a writer leaves behind its last byte, so a
// stream just written has to pass through here before it is loaded.
void Rewind(IStream* stream)
{
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// Takes the length from Stat, rewinds, and copies the whole content whatever the position was. The
// position is left at the end, so a load that follows needs its own Rewind. STATFLAG_NONAME keeps
// Stat from allocating a name that would have to be freed.
std::vector<BYTE> Bytes(IStream* stream)
{
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    Rewind(stream);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
}

class TrackPersistence : public sonvar_test::ServedClasses {
protected:
    // The three classes are served before StartObjects: the curve that holds animated keys, the
    // container, and the gain effect which the round trip creates by class id. The sync double is
    // installed before a test makes its first track.
    void SetUp() override
    {
        OpenRegistry("sonvar_trackstore");
        Serve(CLSID_KQVarDoubleToDouble, sonvar_test::BuiltModule("libdovrik.so"));
        Serve(CLSID_MEContainerDefault, sonvar_test::BuiltModule("libpendra.so"));
        Serve(CLSID_ATGainOp, sonvar_test::BuiltModule("libsonvar.so"));
        StartObjects();
        sync = new tovaline_test::SyncManagerDouble();
        ASSERT_EQ(sync->Install(), S_OK);
    }
    // Tracks are released first, while the classes that made their curves and effects are still
    // served and the sync double is still installed.
    void TearDown() override
    {
        for (CAudioTrack* track : tracks)
            track->Release();
        ServedClasses::TearDown();
        sync->Release();
    }
    // The fixture owns the reference made by new: it goes into `tracks` and TearDown releases it,
    // so a test must not release the pointer it gets.
    CAudioTrack* Track()
    {
        auto* track = new CAudioTrack();
        EXPECT_EQ(track->ConstructionResult(), S_OK);
        EXPECT_EQ(track->OnInitialize(nullptr), S_OK);
        tracks.push_back(track);
        return track;
    }
    tovaline_test::SyncManagerDouble* sync = nullptr;
    std::vector<CAudioTrack*> tracks;
};

TEST_F(TrackPersistence, ATrackRoundTripsItsMixSetsAnimationAndLayout)
{
    CAudioTrack* track = Track();
    const CAudioChannelConfig s51(6);
    // Gain, mute and pan belong to the mix set that the output format selects. The format is
    // therefore chosen before they are set, and the loaded track gets the same one before they are
    // read back.
    track->SetOutputFormat(&s51);
    track->SetSourceFormatCode(1);
    track->EnablePan(TRUE, 18);
    track->SetGain(-6.0f, 18);
    track->SetMute(TRUE, 18);
    track->SetSolo(TRUE, 18);
    track->SetSurroundPan(0.25f, 0.75f, 0.5f, -3.0f, 18);
    // Mix sets 2 and 9 are written directly, past the setters, so the round trip also covers sets
    // reached by index.
    track->MixSet(2).gain.SetKey(1.0, -12.0, 1, 0.0);
    track->MixSet(2).gain.SetKey(2.0, -3.0, 1, 0.0);
    track->MixSet(9).routing.masks[0] = 0x6;
    ComPtr<IUnknown> gain;
    // Created through its class id, the way a load has to recreate it from the stored chunk.
    ASSERT_EQ(KQCoCreateInstance(CLSID_ATGainOp, IID_IUnknown, gain.put_void()), S_OK);
    ASSERT_EQ(track->InsertEffect(0, gain.get(), 2), S_OK);
    EXPECT_EQ(track->OnIsDirty(), S_OK);

    auto stream = Memory();
    ASSERT_EQ(track->OnSave(stream.get(), TRUE), S_OK);
    EXPECT_EQ(track->OnIsDirty(), S_FALSE) << "clean after a save that clears";
    const auto bytes = Bytes(stream.get());
    // Twelve bytes is the size of a chunk header. The id 0x41544B4F is stored low byte first, so
    // the stream opens with 4F 4B, and the version 0x30313035 follows at offset 4 with its low
    // byte 35.
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(bytes[0], 0x4F);
    EXPECT_EQ(bytes[1], 0x4B);
    EXPECT_EQ(bytes[4], 0x35) << "version 0x30313035";

    Rewind(stream.get());
    CAudioTrack* loaded = Track();
    ASSERT_EQ(loaded->OnLoad(stream.get()), S_OK);
    EXPECT_EQ(loaded->OutputFormat(), 0) << "the output format is the timeline's to set";
    // Source format code 1, set before the save, comes back as one channel with mask 0.
    EXPECT_EQ(loaded->SourceLayout(), CAudioChannelConfig(1, 0));
    EXPECT_TRUE(loaded->PanEnabled());
    EXPECT_EQ(loaded->Solo(), 1);
    const CAudioChannelConfig again(6);
    // Loading left the output format at 0, so it has to be given again before the current gain,
    // mute and pan show what was saved.
    loaded->SetOutputFormat(&again);
    EXPECT_EQ(loaded->GainDb(), -6.0f);
    EXPECT_EQ(loaded->Mute(), 1);
    float x = 0, y = 0, divergence = 0, lfe = 0;
    loaded->CurrentPan(&x, &y, &divergence, &lfe);
    EXPECT_FLOAT_EQ(x, 0.25f);
    EXPECT_FLOAT_EQ(y, 0.75f);
    EXPECT_FLOAT_EQ(divergence, 0.5f);
    EXPECT_FLOAT_EQ(lfe, -3.0f);
    ASSERT_TRUE(loaded->MixSet(2).gain.IsAnimated());
    // Halfway between -12 at 1.0 and -3 at 2.0 a straight line gives -7.5. The tolerance of 0.5
    // leaves room for a curve that is not exactly straight.
    EXPECT_NEAR(loaded->MixSet(2).gain.Eval(1.5), -7.5, 0.5);
    EXPECT_EQ(loaded->MixSet(9).routing.masks[0], 0x6u);
    ULONG effects = 0;
    loaded->GetNumEffects(&effects);
    EXPECT_EQ(effects, 1u);
    // A count of zero shows the effect was really created, not merely carried along as bytes.
    EXPECT_EQ(loaded->KeptEffectCount(), 0u);
    // Dirty again only through what changes after a save that clears.
    ASSERT_EQ(loaded->OnSave(Memory().get(), TRUE), S_OK);
    EXPECT_EQ(loaded->OnIsDirty(), S_FALSE);
    loaded->SetGain(-1.0f, 18);
    EXPECT_EQ(loaded->OnIsDirty(), S_OK);
}

TEST_F(TrackPersistence, AnEffectOfAnUnknownClassIsKeptWhole)
{
    // A track whose one effect names a class nobody serves.
    auto rebuilt = Memory();
    {
        // The chunk is written by hand, field by field, in the order OnLoad reads it. Inserting or
        // dropping a field shifts everything behind it.
        CKQStreamHelper write(rebuilt.get());
        write.ChunkWriteOpen(0x41544B4F, 0x30313035);
        // A plain CTrackOper supplies the base part. Its bytes go to the same stream inside the
        // open chunk, and the object is not needed after that.
        auto* base = new CTrackOper();
        base->OnInitialize(nullptr);
        base->Save(rebuilt.get(), FALSE);
        base->Release();
        write.PutBool(FALSE);
        write.PutBool(FALSE);
        write.PutFloat(0.5f);
        write.PutFloat(-1.0f);
        // Two float variables and then a long one: this version still carries the legacy
        // animation, in the same places as the older chunk further down.
        for (int i = 0; i < 2; ++i) {
            CKqFloatVar legacy(KQSEGMENT_LINEAR);
            legacy.Save(rebuilt.get(), FALSE);
        }
        CKqLongVar legacyMute(KQSEGMENT_LINEAR);
        legacyMute.Save(rebuilt.get(), FALSE);
        write.PutBool(FALSE);
        write.PutUInt32(0);
        write.PutFloat(0.0f);
        // The number of effect chunks that follow directly.
        write.PutUInt32(1);
        // An effect's chunk holds its class id and then data that only that class can interpret,
        // here five arbitrary bytes.
        write.ChunkWriteOpen(0x58464541, 0x30313030);
        const GUID stranger = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
        write.Write(&stranger, sizeof stranger);
        const BYTE opaque[] = {9, 8, 7, 6, 5};
        write.Write(opaque, sizeof opaque);
        write.ChunkWriteClose();
        write.PutUInt32(0); // no mix sets
        // These last three values take 12 bytes: the mix set count, then the source layout of two
        // channels with mask 0x3.
        write.PutUInt32(2);
        write.PutUInt32(0x3);
        ASSERT_EQ(write.ChunkWriteClose(), S_OK);
    }
    Rewind(rebuilt.get());
    CAudioTrack* loaded = Track();
    ASSERT_EQ(loaded->OnLoad(rebuilt.get()), S_OK) << "the rest of the track loads";
    EXPECT_EQ(loaded->KeptEffectCount(), 1u);
    EXPECT_EQ(loaded->SourceLayout(), CAudioChannelConfig(2, 0x3));

    auto written = Memory();
    ASSERT_EQ(loaded->OnSave(written.get(), FALSE), S_OK);
    const auto out = Bytes(written.get());
    const auto in = Bytes(rebuilt.get());
    // The effect's chunk appears unchanged in what is written back.
    const std::vector<BYTE> chunk(in.end() - 12 - 33, in.end() - 12);
    ASSERT_EQ(chunk.size(), 12u + 16u + 5u);
    // The chunk is searched for, not compared at a fixed offset, because the saved track may
    // differ from the handmade one around it.
    EXPECT_NE(std::search(out.begin(), out.end(), chunk.begin(), chunk.end()), out.end());
}

TEST_F(TrackPersistence, AnOlderTrackTakesItsLegacyAnimationIntoEveryFormatButTheFirst)
{
    auto stream = Memory();
    {
        CKQStreamHelper write(stream.get());
        // Version 0x30313033 ends after the effect count. It has no mix sets and no source layout,
        // so the legacy variables are the source of the per-format values.
        write.ChunkWriteOpen(0x41544B4F, 0x30313033);
        auto* base = new CTrackOper();
        base->OnInitialize(nullptr);
        base->Save(stream.get(), FALSE);
        base->Release();
        write.PutBool(TRUE);
        write.PutBool(FALSE);
        write.PutFloat(0.5f);
        write.PutFloat(-2.0f);
        CKqFloatVar legacyGain(KQSEGMENT_LINEAR), legacyPan(KQSEGMENT_LINEAR);
        CKqLongVar legacyMute(KQSEGMENT_LINEAR);
        // A value unlike the default 0.0, so a mix set that took the legacy gain can be told from
        // one that did not.
        legacyGain.SetVal(-7.0f);
        legacyGain.Save(stream.get(), FALSE);
        legacyPan.Save(stream.get(), FALSE);
        legacyMute.Save(stream.get(), FALSE);
        write.PutBool(TRUE);
        write.PutUInt32(1);
        write.PutFloat(0.0f);
        write.PutUInt32(0);
        ASSERT_EQ(write.ChunkWriteClose(), S_OK);
    }
    Rewind(stream.get());
    CAudioTrack* loaded = Track();
    ASSERT_EQ(loaded->OnLoad(stream.get()), S_OK);
    EXPECT_EQ(loaded->Mute(), 0) << "the current values come from the current mix set";
    EXPECT_EQ(loaded->MixSet(0).gain.GetVal(), 0.0f) << "mix set 0 keeps its defaults";
    // Codes 1 to 18 must all hold -7.0; the code is printed to name the set that fails.
    for (int code = 1; code < 19; ++code)
        EXPECT_EQ(loaded->MixSet(code).gain.GetVal(), -7.0f) << code;
}

TEST_F(TrackPersistence, AForeignOrTruncatedChunkIsRefused)
{
    auto stream = Memory();
    {
        CKQStreamHelper write(stream.get());
        // The version is a valid one, so the refusal rests on the id alone.
        write.ChunkWriteOpen(0x12345678, 0x30313035);
        write.PutUInt32(1);
        write.ChunkWriteClose();
    }
    Rewind(stream.get());
    CAudioTrack* track = Track();
    EXPECT_EQ(track->OnLoad(stream.get()), STG_E_INVALIDHEADER);
    EXPECT_EQ(track->OnLoad(nullptr), E_POINTER);

    CAudioTrack* source = Track();
    auto whole = Memory();
    ASSERT_EQ(source->OnSave(whole.get(), FALSE), S_OK);
    auto bytes = Bytes(whole.get());
    // The first half still begins with the right id and version, so it is the missing data that
    // makes the load fail.
    bytes.resize(bytes.size() / 2);
    auto cut = Memory();
    cut->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    Rewind(cut.get());
    track->SetGain(-4.0f, 18);
    EXPECT_TRUE(FAILED(track->OnLoad(cut.get())));
}

} // namespace

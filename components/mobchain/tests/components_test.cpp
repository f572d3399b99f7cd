// The components as the plug-in host serves them from a plug-in folder of the test's own.
#include "catalogue.h"
#include "mob_chain_test_support.h"

#include <platform/registry.h>
#include <platform/text.h>

#include <tessel/module_entry.h>
#include <tessel/source_record.h>

#include <tovaline_testing/plugin_folder.h>
#include <tovaline_testing/zmb_ref.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <cwchar>
#include <memory>
#include <utility>

namespace {

namespace fs = std::filesystem;
using namespace TRASKEL;
using mobchain_test::Id;

// Runs the plug-in's components end to end: the fixture gives every test a temporary folder, a
// registry file in it, a host for Traskel.zmb and that host's component factory. Tests create
// components by identifier, call them through their interfaces and compare result codes and
// values, in places also looking at the model object underneath. Chain tests first add channels,
// sources or records and then read them back, so the order of calls within a test matters. The
// last test bypasses the host's factory and calls the module's exported functions directly.
template <class T> using Ref = tovaline_test::ZmbRef<T>;

// A new fixture object is built for each test, so no chain, playlist or registry entry carries
// over from one test to the next.
class MobChainComponents : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry path is set before the host is built, so whatever the host does with the
        // registry lands in this file. The file lies inside the folder, and TearDown removes both
        // together.
        m_folder = tovaline_test::MakeTempFolder("traskel");
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        m_host = std::make_unique<tovaline_test::PlugInFolderHost>(m_folder,
                                                                   std::initializer_list<const char*>{"Traskel.zmb"});
        // A fatal failure here keeps the test body from running with no factory; TearDown still
        // runs.
        ASSERT_EQ(CKSZMBConsoleHost::GetInstance(IID_IZMBComponentFactory, m_factory.putVoid()), ZMB_OK);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the factory reference goes while its host still exists, and the
        // folder is deleted only after the host that loaded a module from it is gone.
        m_factory.reset();
        m_host.reset();
        fs::remove_all(m_folder);
    }
    // T must be the interface that iid names, because putVoid drops the type. A failed creation is
    // recorded without ending the test, since ASSERT_EQ works only in functions returning void.
    template <class T> Ref<T> Make(const _zmbUID& component, const _zmbUID& iid)
    {
        Ref<T> made;
        EXPECT_EQ(m_factory->CreateInstance(component, nullptr, iid, made.putVoid()), ZMB_OK);
        return made;
    }

    // Members are destroyed from last to first, so the factory goes before the host even without
    // TearDown.
    fs::path m_folder;
    std::unique_ptr<tovaline_test::PlugInFolderHost> m_host;
    Ref<IZMBComponentFactory> m_factory;
};

TEST_F(MobChainComponents, EveryServedRowIsCreatedByComponentIdentifier)
{
    // Walks the catalogue itself, so a row added later is covered without a change here.
    for (const ComponentRegistration& row : Components()) {
        SCOPED_TRACE(platform::ToUtf8(row.name));
        Ref<IZMBUnknown> made;
        const zmbResult r = m_factory->CreateInstance(row.componentId, nullptr, IID_IZMBUnknown, made.putVoid());
        // A row may be listed without a create function. The factory must then fail and leave the
        // pointer null.
        if (row.create) {
            EXPECT_EQ(r, ZMB_OK);
        } else {
            EXPECT_TRUE(ZMBFailed(r));
            EXPECT_EQ(made.get(), nullptr);
        }
    }
}

TEST_F(MobChainComponents, VideoAndAudioChannelsFromFormats)
{
    Ref<IMobChainInfo> chain = Make<IMobChainInfo>(CID_ChainInfo, IID_IMobChainInfo);
    const auto plain = mobchain_test::Description(MFIF_CbYCrY709_10_6, 1920, 1080, 23.976);
    // The refused null format must not use up the chain's one video channel: the next call still
    // gets S_OK.
    EXPECT_EQ(chain->AddVideoChannelFromFormat(nullptr, 1920, 1080, 0, 0), E_POINTER);
    ASSERT_EQ(chain->AddVideoChannelFromFormat(plain.data(), 1920, 1080, 0, 0), S_OK);
    // A second call changes nothing.
    EXPECT_EQ(chain->AddVideoChannelFromFormat(plain.data(), 1920, 1080, 1, 0), S_FALSE);
    Ref<IMobChainChannelInfo> video;
    ASSERT_EQ(chain->GetVideoChannel(video.put()), S_OK);
    LONG streams = 0;
    EXPECT_EQ(video->GetStreamCount(&streams), S_OK);
    // One stream also proves that the S_FALSE call above, which asked for alpha, added nothing.
    EXPECT_EQ(streams, 1);
    double rate = 0;
    EXPECT_EQ(video->GetEditRate(&rate), S_OK);
    // Compared exactly: the nominal 23.976 is turned into 24000/1001, about 23.976024, and does
    // not come back as 23.976.
    EXPECT_EQ(rate, 24000.0 / 1001.0);

    // With alpha the alpha plane is a stream of its own.
    Ref<IMobChainInfo> matte = Make<IMobChainInfo>(CID_ChainInfo, IID_IMobChainInfo);
    ASSERT_EQ(matte->AddVideoChannelFromFormat(plain.data(), 1920, 1080, 1, 0), S_OK);
    ASSERT_EQ(matte->GetVideoChannel(video.put()), S_OK);
    EXPECT_EQ(video->GetStreamCount(&streams), S_OK);
    EXPECT_EQ(streams, 2);
    // Streams are fetched by a position from 0 but carry an index from 1, so position 0 has index
    // 1 and position 1 has index 2.
    for (LONG i = 0; i < 2; ++i) {
        Ref<IMobChainStreamInfo> stream;
        ASSERT_EQ(video->GetStream(i, stream.put()), S_OK);
        LONG index = 0;
        EXPECT_EQ(stream->GetIndex(&index), S_OK);
        EXPECT_EQ(index, i + 1);
    }
    Ref<IMobChainStreamInfo> none;
    // With two streams, position 2 is the first one past the end; it fails and gives a null
    // pointer.
    EXPECT_EQ(video->GetStream(2, none.put()), E_FAIL);
    EXPECT_EQ(none.get(), nullptr);

    // Stereo: streams 1 and 2 under the key 0x21, once.
    const tagStreamRouteDesc stereo = mobchain_test::Stereo();
    ASSERT_EQ(chain->AddAudioChannelsFromFormat(stereo, 2, 48000.0, 24, 6, 288000, 2), S_OK);
    EXPECT_EQ(chain->AddAudioChannelsFromFormat(stereo, 2, 48000.0, 24, 6, 288000, 2), S_FALSE);
    Ref<IMobChainChannelInfo> audio;
    ASSERT_EQ(chain->FindAudioChannel(&stereo, audio.put()), S_OK);

    HJ::MobChainChannelInfoIF* model = nullptr;
    ASSERT_EQ(audio->GetModelObject(&model), S_OK);
    // Each stream fills four bits of the key, the first one lowest: 1 | 2 << 4 = 0x21.
    EXPECT_EQ(model->GetChannelNumber(), 0x21);
    EXPECT_EQ(audio->GetStreamCount(&streams), S_OK);
    EXPECT_EQ(streams, 2);
    Ref<IMobChainChannelInfo> channel;
    Ref<IMobChainStreamInfo> second;
    // Looks up by stream number, not by position, and returns both the stream and the channel it
    // belongs to.
    ASSERT_EQ(chain->GetAudioStream(2, channel.put(), second.put()), S_OK);
    Ref<IMobChainMediaAttributes> media;
    ASSERT_EQ(second->GetMediaAttributes(media.put()), S_OK);
    Ref<IMobChainAudioAttributes> sound;
    // The stream hands out its attributes through the general interface; the audio values need a
    // query for the audio one.
    ASSERT_EQ(media->QueryInterface(IID_IMobChainAudioAttributes, sound.putVoid()), ZMB_OK);
    EXPECT_EQ(sound->GetSampleRate(&rate), S_OK);
    EXPECT_EQ(rate, 48000.0);
    SHORT format = 0;
    EXPECT_EQ(sound->GetChannelFormat(&format), S_OK);
    EXPECT_EQ(format, 2);
}

TEST_F(MobChainComponents, StreamAndAttributeEdges)
{
    Ref<IMobChainStreamInfo> stream = Make<IMobChainStreamInfo>(CID_StreamInfo, IID_IMobChainStreamInfo);
    HJ::MobChainStreamInfoIF* created = nullptr;
    ASSERT_EQ(HJ::CreateMobChainStreamInfo(&created), S_OK);
    ASSERT_EQ(stream->SetModelObject(created), S_OK);
    // Gives up the creator's reference. The calls below work on the same model, which the
    // component must therefore keep alive with a reference of its own.
    created->Release();
    HJ::MobChainStreamInfoIF* model = nullptr;
    ASSERT_EQ(stream->GetModelObject(&model), S_OK);
    EXPECT_EQ(stream->SetMediaKind(0), S_OK);
    // Kind 0 of the interface is 1 in the model. The refused kind 2 below must leave that 1 in
    // place.
    EXPECT_EQ(model->GetKind(), 1);
    EXPECT_EQ(stream->SetMediaKind(2), E_UNEXPECTED);
    EXPECT_EQ(model->GetKind(), 1);
    // The model was only just created and has nothing attached, so setting a length and asking for
    // media attributes both fail.
    EXPECT_EQ(stream->SetLength(5), E_FAIL);
    Ref<IMobChainMediaAttributes> none;
    EXPECT_EQ(stream->GetMediaAttributes(none.put()), E_FAIL);
    EXPECT_EQ(stream->SetModelObject(nullptr), E_FAIL);

    Ref<IMobChainVideoAttributes> video =
        Make<IMobChainVideoAttributes>(CID_VideoAttributes, IID_IMobChainVideoAttributes);
    ASSERT_EQ(video->Create(), S_OK);
    LONG id = 0;
    EXPECT_EQ(video->SetCompressionID(1, 1), S_OK);
    EXPECT_EQ(video->GetCompressionID(&id), S_OK);
    // Identifier 1 is translated on the way in and reads back as 171, while 5 below is kept as
    // given.
    EXPECT_EQ(id, 171);
    EXPECT_EQ(video->SetCompressionID(5, 1), S_OK);
    EXPECT_EQ(video->GetCompressionID(&id), S_OK);
    EXPECT_EQ(id, 5);
    struct LineMap {
        LONG count;
        LONG lines[2];
        LONG dominance;
    };
    // The first line decides between two lines: 21 gives 1 and 23 gives 2. A single line gives 3
    // even though it is 21, so the count is looked at before the line number.
    for (const LineMap& map : {LineMap{2, {21, 283}, 1}, LineMap{2, {23, 336}, 2}, LineMap{1, {21, 0}, 3}}) {
        // A new object for each map, so a dominance left by the previous case cannot pass for the
        // answer.
        Ref<IMobChainVideoAttributes> attributes =
            Make<IMobChainVideoAttributes>(CID_VideoAttributes, IID_IMobChainVideoAttributes);
        ASSERT_EQ(attributes->Create(), S_OK);
        ASSERT_EQ(attributes->SetLineMap(map.count, map.lines, 0), S_OK);
        LONG dominance = 0;
        EXPECT_EQ(attributes->GetFieldDominance(&dominance), S_OK);
        EXPECT_EQ(dominance, map.dominance) << map.lines[0];
    }

    Ref<IMobChainAudioAttributes> audio =
        Make<IMobChainAudioAttributes>(CID_AudioAttributes, IID_IMobChainAudioAttributes);
    ASSERT_EQ(audio->Create(1), S_OK);
    LONG align = 0;
    EXPECT_EQ(audio->SetBlockAlign(70000), S_OK);
    EXPECT_EQ(audio->GetBlockAlign(&align), S_OK);
    // Only the low 16 bits are kept: 70000 - 65536 = 4464. The setter reports S_OK all the same.
    EXPECT_EQ(align, 4464);
}

TEST_F(MobChainComponents, SourcesAndTheirReferences)
{
    Ref<IMobChainInfo> chain = Make<IMobChainInfo>(CID_ChainInfo, IID_IMobChainInfo);
    ASSERT_EQ(chain->AddTapeSource(Id(1), L"TAPE-0001-ABC", 24000, 1001, 1), S_OK);
    tagEDGECODE edge{};
    ASSERT_EQ(chain->AddFilmSource(Id(2), 24, 1, edge), S_OK);
    ASSERT_EQ(chain->AddDISource(Id(3), 25, 1, 0), S_OK);

    Ref<IMobChainSource> source;
    ASSERT_EQ(chain->GetSource(Id(1), source.put()), S_OK);
    Ref<IMobChainTapeSource> tape;
    ASSERT_EQ(source->QueryInterface(IID_IMobChainTapeSource, tape.putVoid()), ZMB_OK);
    // Eight units hold seven characters and the terminator, so the longer tape name is cut to
    // "TAPE-00" and the call still succeeds.
    wchar_t name[8];
    std::fill(std::begin(name), std::end(name), L'#');
    EXPECT_EQ(tape->GetTapeName(8, name), S_OK);
    EXPECT_EQ(std::wstring(name), L"TAPE-00");
    // The call gets the second element with a capacity of 0. A terminator written at capacity - 1
    // would land in guard[0], inside the array, where the check sees it.
    wchar_t guard[2] = {L'#', L'#'};
    EXPECT_EQ(tape->GetTapeName(0, guard + 1), E_INVALIDARG);
    EXPECT_EQ(guard[0], L'#');
    Ref<IMobChainFilmSource> film;
    ASSERT_EQ(chain->GetSource(Id(2), source.put()), S_OK);
    EXPECT_EQ(source->QueryInterface(IID_IMobChainFilmSource, film.putVoid()), ZMB_OK);
    // A source answers only for its own kind: the film source has no tape interface.
    EXPECT_EQ(source->QueryInterface(IID_IMobChainTapeSource, tape.putVoid()), ZMB_E_NOINTERFACE);

    // A missing source: the model's answer (S_FALSE), *out untouched.
    IMobChainSource* untouched = reinterpret_cast<IMobChainSource*>(0x1);
    // The address 0x1 is a marker that is compared and never dereferenced. It is held in a raw
    // pointer because a Ref would treat it as an object to release.
    EXPECT_EQ(chain->GetSource(Id(9), &untouched), S_FALSE);
    EXPECT_EQ(untouched, reinterpret_cast<IMobChainSource*>(0x1));

    // References fill one record each, consecutively, within the capacity.
    ASSERT_EQ(chain->AddSourceReference(Id(1), 1, 0, 100, 0, 0, 0, Id(4), 2, 0, 200, 0, 7, 0), S_OK);
    ASSERT_EQ(chain->AddSourceReference(Id(1), 1, 0, 300, 0, 0, 0, Id(5), 2, 0, 400, 0, 8, 0), S_OK);
    LONG count = 0;
    ASSERT_EQ(chain->GetSourceCount(&count), S_OK);
    // Counts the two references, not the three sources added above. This is the capacity
    // GetSourceReferences needs.
    ASSERT_EQ(count, 2);
    SourceReferenceRecord records[3]{};
    // The third record has no reference to receive; its 99 shows that a larger capacity does not
    // make the call write past the last reference.
    records[2].flag = 99;
    ASSERT_EQ(chain->GetSourceReferences(records, 3), S_OK);
    EXPECT_EQ(records[0].start, 100);
    EXPECT_EQ(records[0].sourceStart, 200);
    EXPECT_EQ(records[0].flag, 7);
    // No source with Id(4) was ever added, so a reference may name a mob the chain has no source
    // for.
    EXPECT_TRUE(records[0].sourceMobID == Id(4));
    EXPECT_EQ(records[1].start, 300);
    EXPECT_TRUE(records[1].mobID == Id(1));
    EXPECT_EQ(records[2].flag, 99);
    SourceReferenceRecord one[2]{};
    one[1].flag = 55;
    // Room for one of two references: the call fails, yet the first record is already filled, and
    // the mark in the second shows that the capacity held.
    EXPECT_EQ(chain->GetSourceReferences(one, 1), E_UNEXPECTED);
    EXPECT_EQ(one[0].start, 100);
    EXPECT_EQ(one[1].flag, 55);
    EXPECT_EQ(chain->GetSourceReferences(nullptr, 1), E_POINTER);
}

TEST_F(MobChainComponents, PlaylistChecksItsGroups)
{
    Ref<IPlaylist> playlist = Make<IPlaylist>(CID_Playlist, IID_IPlaylist);
    PlaylistEntry entry;
    EXPECT_EQ(playlist->Init(), S_OK);
    // Only groups 0 and 1 exist. The result for a bad group depends on the method: NextEntry gives
    // E_UNEXPECTED where the others give E_FAIL.
    EXPECT_EQ(playlist->AddEntry(2, 0, &entry), E_FAIL);
    EXPECT_EQ(playlist->NextEntry(2, 0, &entry), E_UNEXPECTED);
    EXPECT_EQ(playlist->Rewind(-1, 0), E_FAIL);
    LONG count = 0;
    EXPECT_EQ(playlist->GetTrackCount(2, &count), E_FAIL);
    EXPECT_EQ(playlist->NextEntry(0, 0, nullptr), E_POINTER);
    EXPECT_EQ(playlist->AddEntry(0, 0, nullptr), E_POINTER);
    LONGLONG a = 0;
    // One variable serves for both positions because only the null rate is under test.
    EXPECT_EQ(playlist->GetProperties(&a, &a, nullptr), E_POINTER);
    EXPECT_EQ(playlist->GetModelObject(nullptr), E_FAIL);
    EXPECT_EQ(playlist->SetModelObject(nullptr), E_FAIL);
}

// Builds an entry as a caller of the interface would, with each 64-bit value stored as two LONG
// words, low word first.
PlaylistEntry FaceEntry(double rate, LONGLONG position, LONGLONG length, LONGLONG sourceStart, const wchar_t* name)
{
    PlaylistEntry e;
    e.rate = rate;
    // Goes through unsigned types so that negative values split by their bits: 5 << 32 | 7 becomes
    // 7 and 5, and -3 becomes -3 and -1.
    const auto split = [](LONGLONG v, LONG* words) {
        words[0] = static_cast<LONG>(static_cast<ULONG>(static_cast<ULONGLONG>(v) & 0xFFFFFFFFu));
        words[1] = static_cast<LONG>(static_cast<ULONG>(static_cast<ULONGLONG>(v) >> 32));
    };
    split(position, e.values);
    split(length, e.values + 2);
    split(sourceStart, e.further);
    // wcsncpy writes no terminator when the name fills the count, so the last unit is left out of
    // the copy.
    std::wcsncpy(e.name, name, kPlaylistNameUnits - 1);
    return e;
}

// The face's entries land in the model's tracks (face group 0 is the model's
// sound, group 1 its picture) and come back as they went in.
TEST_F(MobChainComponents, PlaylistEntriesTravelToTheModelAndBack)
{
    Ref<IPlaylist> playlist = Make<IPlaylist>(CID_Playlist, IID_IPlaylist);
    // The length has bits in both words and the source start only in the high one, so a lost or
    // swapped word shows.
    const PlaylistEntry first = FaceEntry(48000, 0, 5LL << 32 | 7, 1LL << 33, L"/media/a.wav");
    const PlaylistEntry second = FaceEntry(29.97, 10, 20, -3, L"");
    ASSERT_EQ(playlist->AddEntry(0, 3, &first), S_OK);
    ASSERT_EQ(playlist->AddEntry(0, 3, &second), S_OK);

    // The model object is lent, without a reference of its own.
    HJ::PlaylistIF* model = nullptr;
    ASSERT_EQ(playlist->GetModelObject(&model), S_OK);
    int modelTracks = 0;
    ASSERT_EQ(model->GetTrackCount(1, &modelTracks), S_OK);
    // One track, although the entries went to track 3: the count is of tracks with entries, not of
    // the highest track number.
    EXPECT_EQ(modelTracks, 1);
    ASSERT_EQ(model->Rewind(1, 3), S_OK);
    HJ::PlaylistEntry* stored = nullptr;
    ASSERT_EQ(model->GetNextEntry(1, 3, &stored), S_OK);
    EXPECT_EQ(stored->length, 5LL << 32 | 7);
    EXPECT_EQ(stored->sourceStart, 1LL << 33);
    EXPECT_EQ(stored->rate, (HJ::Rational{48000, 1}));

    // Starts at -1, a value no count can have, so the 1 and the 0 below must come from the calls.
    LONG count = -1;
    ASSERT_EQ(playlist->GetTrackCount(0, &count), S_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(playlist->GetTrackCount(1, &count), S_OK);
    EXPECT_EQ(count, 0);
    // Reading goes forward from the last Rewind, so this puts the first entry next.
    ASSERT_EQ(playlist->Rewind(0, 3), S_OK);
    PlaylistEntry back;
    ASSERT_EQ(playlist->NextEntry(0, 3, &back), S_OK);
    EXPECT_EQ(std::memcmp(back.values, first.values, sizeof back.values), 0);
    EXPECT_EQ(std::memcmp(back.further, first.further, sizeof back.further), 0);
    EXPECT_EQ(std::wstring(back.name), L"/media/a.wav");
    ASSERT_EQ(playlist->NextEntry(0, 3, &back), S_OK);
    // The model keeps rates as rationals: 29.97 went in, and 30000/1001 comes back.
    EXPECT_DOUBLE_EQ(back.rate, 30000.0 / 1001.0);
    EXPECT_EQ(std::wstring(back.name), L"");
    // Both entries have been read; the end of a track is reported as a failure.
    EXPECT_EQ(playlist->NextEntry(0, 3, &back), E_FAIL);

    // Rewinding track 5 of the empty group makes empty tracks only.
    ASSERT_EQ(playlist->Rewind(1, 5), S_OK);
    ASSERT_EQ(playlist->GetTrackCount(1, &count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(playlist->NextEntry(1, 5, &back), E_FAIL);

    LONGLONG in = 0, out = 0;
    double rate = 0;
    ASSERT_EQ(playlist->GetProperties(&in, &out, &rate), S_OK);
    // No properties were set, so these are the starting values: -1 for both positions and a rate
    // of 1.
    EXPECT_EQ(in, -1);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(rate, 1.0);
    ASSERT_EQ(playlist->Clear(), S_OK);
    ASSERT_EQ(playlist->GetTrackCount(0, &count), S_OK);
    EXPECT_EQ(count, 0);
}

// A channel names the source whose segment starts at an essence position,
// given as its low and high words.
TEST_F(MobChainComponents, TheChannelFindsTheSourceOfASegment)
{
    Ref<IMobChainInfo> chain = Make<IMobChainInfo>(CID_ChainInfo, IID_IMobChainInfo);
    const auto format = mobchain_test::Description(MFIF_CbYCrY709_10_6, 1920, 1080, 25.0);
    ASSERT_EQ(chain->AddVideoChannelFromFormat(format.data(), 1920, 1080, 0, 0), S_OK);
    HJ::SourceRecord record;
    record.name = L"V01.mxf";
    // Both words are in use: high 3 and low 5 make 12884901893.
    record.position = 3LL << 32 | 5;
    record.length = 10;
    // The two identifiers differ so that the lookup below shows which one it returns: the
    // source's, not the file's.
    record.sourceUMID = HJ::MobID(Id(0x77));
    record.fileUMID = HJ::MobID(Id(0x78));
    std::array<BYTE, HJ::kSourceRecordSize> bytes{};
    ASSERT_EQ(HJ::WriteSourceRecord(record, bytes.data()), S_OK);
    // The record is passed as its serialized bytes, which is why WriteSourceRecord has to succeed
    // first.
    ASSERT_EQ(chain->AddFileRecord(bytes.data()), S_OK);
    Ref<IMobChainChannelInfo> video;
    ASSERT_EQ(chain->GetVideoChannel(video.put()), S_OK);

    GUID found{};
    ASSERT_EQ(video->FindReferencedMobID(5, 3, &found), S_OK);
    EXPECT_TRUE(found == Id(0x77));
    // The same low word with a high word of 0 is position 5, where no segment starts, so the high
    // word must count.
    EXPECT_EQ(video->FindReferencedMobID(5, 0, &found), E_FAIL);
    EXPECT_EQ(video->FindReferencedMobID(5, 3, nullptr), E_POINTER);

    // Without an index-entry list the chain's 32-bit save value is 0.
    LONG value = -1;
    EXPECT_EQ(chain->GetSaveResultC(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(chain->GetSaveResultC(nullptr), E_POINTER);
}

TEST_F(MobChainComponents, EntryPointsAndUnloadRule)
{
    // RTLD_NOLOAD opens nothing new: it succeeds only if the host has already loaded this file, so
    // the functions below belong to the running module. The handle still needs its dlclose.
    void* library = dlopen((m_host->Folder() / "Traskel.zmb").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto registerComponent = reinterpret_cast<PFN_ZMBRegisterComponent>(dlsym(library, "ZMBRegisterComponent"));
    auto getFactory = reinterpret_cast<PFN_ZMBGetClassFactory>(dlsym(library, "ZMBGetClassFactory"));
    auto canUnload = reinterpret_cast<PFN_ZMBCanUnloadNow>(dlsym(library, "ZMBCanUnloadNow"));
    ASSERT_TRUE(registerComponent && getFactory && canUnload);

    _zmbUID id{};
    EXPECT_EQ(registerComponent(7, &id), ZMB_OK);
    EXPECT_TRUE(id == CID_ChainInfo);
    EXPECT_EQ(registerComponent(13, &id), ZMB_FALSE);
    Ref<IZMBComponentFactory> factory;
    // A known interface identifier is not a component identifier and gets no factory. Nothing is
    // left alive by the refusal, so the module may still unload.
    EXPECT_EQ(getFactory(IID_IKLVStorage, factory.put()), ZMB_E_NOINTERFACE);
    EXPECT_EQ(canUnload(), ZMB_OK);
    ASSERT_EQ(getFactory(CID_ChainInfo, factory.put()), ZMB_OK);
    // A factory alone, before it has created anything, is enough to keep the module loaded.
    EXPECT_EQ(canUnload(), ZMB_E_FAIL);

    // Aggregation: only the unknown may be asked for; the inner object answers its own face.
    struct Outer final : IZMBUnknown {
        zmbResult QueryInterface(const _zmbUID&, void** out) override
        {
            *out = nullptr;
            return ZMB_E_NOINTERFACE;
        }
        std::uint32_t AddRef() override { return ++refs; }
        std::uint32_t Release() override { return --refs; }
        // Starts at 1 for the test's own hold. The object lives on the stack, so Release only
        // counts and deletes nothing.
        std::uint32_t refs = 1;
    } outer;
    Ref<IZMBUnknown> inner;
    // The value is CLASS_E_NOAGGREGATION.
    EXPECT_EQ(factory->CreateInstance(CID_ChainInfo, &outer, IID_IMobChainInfo, inner.putVoid()),
              static_cast<zmbResult>(0x80040110u));
    ASSERT_EQ(factory->CreateInstance(CID_ChainInfo, &outer, IID_IZMBUnknown, inner.putVoid()), ZMB_OK);
    // Held in a raw pointer so that its reference can be given back by hand, before the inner
    // object goes.
    IMobChainInfo* face = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IMobChainInfo, reinterpret_cast<void**>(&face)), ZMB_OK);
    EXPECT_EQ(outer.refs, 2u); // the face's reference belongs to the outer object
    face->Release();
    inner.reset();
    factory.reset();
    // With the face, the inner object and the factory released, nothing of the module is in use.
    EXPECT_EQ(canUnload(), ZMB_OK);
    dlclose(library);
}

} // namespace

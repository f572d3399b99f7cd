// MobChainInfo and its parts as the transcode fills and reads them through COM.
#include "pirvel_test_support.h"

#include <tessel/module_entry.h>

#include <aafsdk/aaf_client.h>
#include <aafsdk/aaf_interfaces.h>

#include <string>

namespace {

using namespace pirvel_test;
using mobchain_test::Id;

// Fills a chain through COM as a transcode would and reads it back by three routes: the wrappers,
// the model object beneath them, and an AAF file saved in memory. Fill is the common starting
// point, and the names, identifiers and rates expected later are the ones it sets. The fixture
// starts the interchange library after the server and host are up, and stops it before they go.
// The line-map test needs no chain and works on a video attributes object alone.
class TranscodeChain : public PirvelTest {
protected:
    // The program starts the interchange library, which enters its AAF layer.
    void SetUp() override
    {
        PirvelTest::SetUp();
        HJ::StartLibrary();
    }
    void TearDown() override
    {
        HJ::StopLibrary();
        PirvelTest::TearDown();
    }
};

// What the transcode does: name, identity, rate, picture, sound and sources.
void Fill(IMobChainInfo* chain, BOOL alpha)
{
    // A failing ASSERT leaves only this function. The calling test runs on with a partly filled
    // chain, so read the first reported failure first.
    ASSERT_EQ(chain->SetName(L"A001_C002"), S_OK);
    ASSERT_EQ(chain->SetMobID(Id(0x100)), S_OK);
    ASSERT_EQ(chain->SetEditRate(23.976, 1), S_OK);
    const auto description = mobchain_test::Description(MFIF_CbYCrY709_10_6, 1920, 1080, 23.976);
    ASSERT_EQ(chain->AddVideoChannelFromFormat(description.data(), 1920, 1080, alpha, 0), S_OK);
    // The sizes have to agree with each other: 2 channels of 24 bits take 2 * 3 = 6 bytes, and
    // 48000 * 6 = 288000 bytes a second.
    ASSERT_EQ(chain->AddAudioChannelsFromFormat(mobchain_test::Stereo(), 2, 48000.0, 24, 6, 288000, 2), S_OK);
    ASSERT_EQ(chain->AddTapeSource(Id(0x200), L"TAPE 042", 24000, 1001, 1), S_OK);
    tagEDGECODE edge{};
    ASSERT_EQ(chain->AddFilmSource(Id(0x300), 24000, 1001, edge), S_OK);
}

TEST_F(TranscodeChain, FilledAndReadBackThroughWrappers)
{
    ComPtr<IMobChainInfo> chain = NewChain();
    Fill(chain.get(), 0);

    HJ::MobChainInfoIF* model = nullptr;
    ASSERT_EQ(chain->GetModelObject(&model), S_OK);
    // The rate must come back as the exact fraction, 24000/1001 = 23.97602..., and not as a
    // fraction of the rounded 23.976 that SetEditRate was given.
    const HJ::Rational rate = model->GetSourceTimecodeRate();
    EXPECT_EQ(rate.numerator, 24000);
    EXPECT_EQ(rate.denominator, 1001);
    BOOL drop = 0;
    EXPECT_EQ(chain->GetDropFrame(&drop), S_OK);
    EXPECT_EQ(drop, 1);
    GUID id{};
    EXPECT_EQ(chain->GetMobID(&id), S_OK);
    EXPECT_TRUE(id == Id(0x100));

    // One picture stream without alpha.
    ComPtr<IMobChainChannelInfo> video;
    ASSERT_EQ(chain->GetVideoChannel(video.put()), S_OK);
    LONG streams = 0;
    EXPECT_EQ(video->GetStreamCount(&streams), S_OK);
    EXPECT_EQ(streams, 1);
    ComPtr<IMobChainChannelInfo> again;
    ASSERT_EQ(chain->GetVideoChannel(again.put()), S_OK);
    EXPECT_NE(again.get(), video.get()); // a new wrapper on every call
    video.reset();
    // Each wrapper holds its own reference to the component, so releasing the first must leave the
    // second working.
    EXPECT_EQ(again->GetStreamCount(&streams), S_OK);

    // The stereo channel under the key 0x21.
    EXPECT_EQ(chain->SelectAudioChannel(mobchain_test::Stereo()), S_OK);
    // The assignment read here belongs to the channel selected just before, so the selection has
    // to come first.
    TRASKEL::tagStreamRouteDesc selected;
    ASSERT_EQ(chain->GetSelectedAudioChannelAssignment(&selected), S_OK);
    EXPECT_EQ(selected.count, 2);
    EXPECT_EQ(selected.channels[0], 1);
    EXPECT_EQ(selected.channels[1], 2);
    EXPECT_EQ(model->FindSoundChannel(0x21) != nullptr, true);
    ComPtr<IMobChainChannelInfo> audio;
    ComPtr<IMobChainStreamInfo> stream;
    ASSERT_EQ(chain->GetAudioStream(1, audio.put(), stream.put()), S_OK);
    ComPtr<IMobChainMediaAttributes> media;
    ASSERT_EQ(stream->GetMediaAttributes(media.put()), S_OK);
    ComPtr<IMobChainAudioAttributes> sound;
    // The media wrapper answers only the face that fits its stream: the sound face here, while the
    // picture face is refused.
    EXPECT_EQ(media->QueryInterface(IID_IMobChainAudioAttributes, sound.put_void()), S_OK);
    ComPtr<IMobChainVideoAttributes> notPicture;
    EXPECT_EQ(media->QueryInterface(IID_IMobChainVideoAttributes, notPicture.put_void()), E_NOINTERFACE);
    LONG bits = 0;
    EXPECT_EQ(sound->GetBitsPerSample(&bits), S_OK);
    EXPECT_EQ(bits, 24);

    // The tape source as a tape wrapper with its name, a new one on every call.
    ComPtr<IMobChainSource> source;
    ASSERT_EQ(chain->GetSource(Id(0x200), source.put()), S_OK);
    ComPtr<IMobChainTapeSource> tape;
    ASSERT_EQ(source->QueryInterface(IID_IMobChainTapeSource, tape.put_void()), S_OK);
    wchar_t name[16] = {};
    // The size is a count of characters, not bytes: the 8 characters of the name and their
    // terminator fit in 16. A count of 0 is refused below, as it leaves no room even for the
    // terminator.
    EXPECT_EQ(tape->GetTapeName(16, name), S_OK);
    EXPECT_EQ(std::wstring(name), L"TAPE 042");
    EXPECT_EQ(tape->GetTapeName(0, name), E_INVALIDARG);
    ComPtr<IMobChainSource> second;
    ASSERT_EQ(chain->GetSource(Id(0x200), second.put()), S_OK);
    EXPECT_NE(second.get(), source.get());
    ComPtr<IMobChainFilmSource> film;
    // The kind of source found under the identifier decides the faces: 0x300 was added as film, so
    // the film face is answered and the tape face refused.
    ASSERT_EQ(chain->GetSource(Id(0x300), source.put()), S_OK);
    EXPECT_EQ(source->QueryInterface(IID_IMobChainFilmSource, film.put_void()), S_OK);
    EXPECT_EQ(source->QueryInterface(IID_IMobChainTapeSource, tape.put_void()), E_NOINTERFACE);
}

TEST_F(TranscodeChain, SeparateAlphaIsASecondStream)
{
    ComPtr<IMobChainInfo> chain = NewChain();
    // Only the alpha argument differs from the fill of the first test, so the second stream can
    // come from nothing else.
    Fill(chain.get(), 1);
    ComPtr<IMobChainChannelInfo> video;
    ASSERT_EQ(chain->GetVideoChannel(video.put()), S_OK);
    LONG streams = 0;
    ASSERT_EQ(video->GetStreamCount(&streams), S_OK);
    ASSERT_EQ(streams, 2);
    for (LONG i = 0; i < streams; ++i) {
        ComPtr<IMobChainStreamInfo> stream;
        ASSERT_EQ(video->GetStream(i, stream.put()), S_OK);
        LONG index = 0;
        EXPECT_EQ(stream->GetIndex(&index), S_OK);
        // GetStream counts from 0 but the index a stream reports counts from 1: position 0 gives 1
        // and position 1 gives 2.
        EXPECT_EQ(index, i + 1);
    }
    BOOL alpha = 0;
    EXPECT_EQ(chain->GetHasAlpha(&alpha), S_OK);
    EXPECT_EQ(alpha, 1);
}

TEST_F(TranscodeChain, FieldDominanceFromLineMaps)
{
    struct Case {
        LONG count;
        LONG lines[2];
        LONG dominance;
    };
    // Both pairs have the smaller line first yet expect different answers, 1 and 2, so comparing
    // the two lines is not enough to tell them apart. The last case has a count of 1, and its 0
    // only fills the array.
    for (const Case& c : {Case{2, {21, 283}, 1}, Case{2, {23, 336}, 2}, Case{1, {21, 0}, 3}}) {
        ComPtr<IMobChainVideoAttributes> video;
        ASSERT_EQ(Create(CLSID_MobChainVideoAttributes, IID_IMobChainVideoAttributes, &video), S_OK);
        ASSERT_EQ(video->Create(), S_OK);
        ASSERT_EQ(video->SetLineMap(c.count, c.lines, 0), S_OK);
        LONG dominance = 0;
        EXPECT_EQ(video->GetFieldDominance(&dominance), S_OK);
        EXPECT_EQ(dominance, c.dominance) << c.lines[0] << "/" << c.lines[1];
    }
}

TEST_F(TranscodeChain, SavedOnAMemoryRawStorageReopens)
{
    ComPtr<IMobChainInfo> chain = NewChain();
    Fill(chain.get(), 0);
    IAAFRawStorage* storage = nullptr;
    // Modify access is needed because the chain is written to this storage; the same storage is
    // then reopened for reading.
    ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, &storage), S_OK);
    ASSERT_EQ(chain->SaveToRawStorage(storage), S_OK);
    IAAFFile* file = nullptr;
    ASSERT_EQ(AAFCreateAAFFileOnRawStorage(storage, kAAFFileExistence_existing, kAAFFileAccess_read, nullptr, 0,
                                           nullptr, &file),
              S_OK);
    // Creating the file object does not open it; Open has to succeed before the header can be
    // asked for.
    ASSERT_EQ(file->Open(), S_OK);
    IAAFHeader* header = nullptr;
    ASSERT_EQ(file->GetHeader(&header), S_OK);
    aafUInt32 masters = 0, tapes = 0, films = 0;
    EXPECT_EQ(header->CountMobs(kAAFMasterMob, &masters), S_OK);
    EXPECT_EQ(header->CountMobs(kAAFTapeMob, &tapes), S_OK);
    EXPECT_EQ(header->CountMobs(kAAFFilmMob, &films), S_OK);
    // Picture and sound share one master mob, and each source added by Fill appears as exactly one
    // mob of its own kind.
    EXPECT_EQ(masters, 1u);
    EXPECT_EQ(tapes, 1u);
    EXPECT_EQ(films, 1u);
    IAAFMob* film = nullptr;
    ASSERT_EQ(header->LookupMob(static_cast<aafMobID_t>(HJ::MobID(Id(0x300))), &film), S_OK);
    aafUInt32 slots = 0;
    EXPECT_EQ(film->CountSlots(&slots), S_OK);
    EXPECT_EQ(slots, 2u); // the picture track and the edge-code track
    film->Release();
    aafSearchCrit_t criteria{};
    // The tag tells the library which member of the tags union to read, so the two assignments
    // must match.
    criteria.searchTag = kAAFByMobKind;
    criteria.tags.mobKind = kAAFTapeMob;
    IEnumAAFMobs* mobs = nullptr;
    ASSERT_EQ(header->GetMobs(&criteria, &mobs), S_OK);
    IAAFMob* tape = nullptr;
    ASSERT_EQ(mobs->NextOne(&tape), S_OK);
    aafCharacter name[32] = {};
    // AAF takes this size in bytes, hence sizeof and not the 32 elements, unlike GetTapeName
    // above.
    EXPECT_EQ(tape->GetName(name, sizeof name), S_OK);
    EXPECT_EQ(std::u16string(name), u"TAPE 042");
    tape->Release();
    mobs->Release();
    header->Release();
    // These are raw pointers, so each is released by hand: what was taken from the file first,
    // then the closed file, and last the storage beneath it.
    file->Close();
    file->Release();
    storage->Release();
}

} // namespace

/*
 * Fills a clip description, has it written into an in-memory container, and checks the mobs, slots
 * and descriptors that arrive there. Transcode builds the description: channels and streams first,
 * then the source records that give the streams their chunks, then a stream selection where a
 * physical file is to be written. The first tests run the chain writer directly on a fake
 * container. The MobChainWriters tests go through the description's own writers, with AAFLayer
 * swapping the process-wide container layer for one that opens fakes and Helper::last giving
 * access to them. The last tests move media attributes to and from fake descriptors without a
 * chain.
 */
#include "fake_container.h"
#include "mobchain/mob_chain.h"
#include "tessel/module_entry.h"

#include <platform/guid.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace HJ;

namespace {

// Distinct identifiers for the two ends of a source record: the tape is the source a clip came
// from, the other two are the files its essence lies in. A mob ID found in the result therefore
// tells which link of the chain was followed.
const GUID kTape = {0x7A9E0001, 0x0001, 0x0001, {1, 1, 1, 1, 1, 1, 1, 1}};
const GUID kPictureFile = {0xF11E0001, 0x0002, 0x0002, {2, 2, 2, 2, 2, 2, 2, 2}};
const GUID kSoundFile = {0xF11E0002, 0x0003, 0x0003, {3, 3, 3, 3, 3, 3, 3, 3}};
const GUID kCapture = {0xCAB70001, 0x0004, 0x0004, {4, 4, 4, 4, 4, 4, 4, 4}};
// 01:00:00:00 in frames: 60 * 60 seconds * 24 frames = 86400.
constexpr LONGLONG kOneHourAt24 = 86400;

// Packs one source record into the byte form that AddChannelItem and AddChunk take. Callers pass
// data() of the returned temporary, which lives until the end of the full expression, so the bytes
// are valid during the call and no longer.
std::vector<BYTE> record(LONGLONG position, LONGLONG length, const GUID& source, const std::wstring& name,
                         LONGLONG sourceStart, const GUID& file, ULONG flags = 0)
{
    SourceRecord r;
    r.position = position;
    r.length = length;
    r.sourceUMID = MobID(source);
    r.name = name;
    r.sourceStart = sourceStart;
    r.fileUMID = MobID(file);
    r.flags = flags;
    std::vector<BYTE> bytes(kSourceRecordSize);
    EXPECT_EQ(WriteSourceRecord(r, bytes.data()), S_OK);
    return bytes;
}

// Takes over the reference that a create call handed out: the smart pointer adds its own and the
// first one is dropped, leaving a single owner. The pointer must not be null, since Release is
// called on it unchecked.
template <typename T> IFPtr<T> adopt(T* p)
{
    IFPtr<T> held(p);
    p->Release();
    return held;
}

// The defaults are 8-bit colour difference picture of 720x486 and 24 frames. Tests vary the three
// parameters to steer the choice of descriptor.
IFPtr<MobChainVideoAttributesIF> video(LONG pixelKind = 2, LONG width = 8, LONG layoutCode = 0)
{
    MobChainVideoAttributesIF* v = nullptr;
    EXPECT_EQ(CreateMobChainVideoAttributes(&v), S_OK);
    MobChainPixelFormat pf;
    pf.pixelKind = pixelKind;
    pf.componentWidth = width;
    pf.layoutCode = layoutCode;
    // The field has two uses: for pixel kind 2 it is the horizontal subsampling, here 2, and for
    // the other kinds the largest component value, 255 for 8 bits.
    pf.horizontalOrMaximum = pixelKind == 2 ? 2 : 255;
    pf.verticalSubsampling = 1;
    v->SetPixelFormat(pf);
    v->SetStoredSize(720, 486, FALSE);
    v->SetLength(24);
    return adopt(v);
}

// Each call makes a new object, so two streams built from it don't share attributes, and a rate
// changed on one leaves the other as it was.
IFPtr<MobChainAudioAttributesIF> stereo()
{
    MobChainAudioAttributesIF* a = nullptr;
    EXPECT_EQ(CreateMobChainAudioAttributes(&a), S_OK);
    a->SetChannelLayout(4);
    a->SetChannelCount(2);
    a->SetSamplingRate(48000, 1);
    a->SetQuantizationBits(24);
    return adopt(a);
}

// Kind 0 is a picture stream and kind 1 a sound stream, the same codes that the slot lookups below
// use.
IFPtr<MobChainStreamInfoIF> stream(LONG kind, LONG id, MobChainMediaAttributesIF* attributes)
{
    MobChainStreamInfoIF* s = nullptr;
    EXPECT_EQ(CreateMobChainStreamInfo(&s), S_OK);
    s->SetKind(kind);
    s->SetStreamID(id);
    s->SetAttributes(attributes);
    return adopt(s);
}

IFPtr<MobChainChannelInfoIF> channel(LONG number, std::initializer_list<IFPtr<MobChainStreamInfoIF>> streams)
{
    MobChainChannelInfoIF* c = nullptr;
    EXPECT_EQ(CreateMobChainChannelInfo(&c), S_OK);
    c->SetChannelNumber(number);
    c->SetEditRate(24, 1);
    for (const auto& s : streams)
        c->AddStream(s);
    return adopt(c);
}

// A description filled as the transcode fills it: tape A001, one picture
// stream and a stereo pair, one second of essence from 01:00:00:00 at 24/1.
struct Transcode {
    // Channels and streams must be in place before addEssence, which reaches into the first
    // picture stream for its chunk.
    explicit Transcode(int pictureStreams = 1, bool withSound = true)
    {
        MobChainInfoIF* made = nullptr;
        EXPECT_EQ(CreateMobChainInfo(&made), S_OK);
        info = adopt(made);
        info->SetClipName(L"A001C003");
        info->SetTapeName(L"A001");
        info->SetHeaderString(L"Project");
        info->SetClipEditRate({24, 1}, FALSE);
        info->SetSourceTimecodeRate({24, 1}, FALSE);
        picture = pictureStreams == 1 ? channel(1, {stream(0, 1, video())})
                                      : channel(1, {stream(0, 1, video()), stream(0, 2, video())});
        // Built even when it isn't attached to the description, so the sound member is valid in
        // each Transcode.
        sound = channel(1, {stream(1, 1, stereo()), stream(1, 2, stereo())});
        info->AddPictureChannel(picture);
        if (withSound)
            info->AddSoundChannel(sound);
    }
    // Adds one picture and one sound record, both 24 frames from the same tape position. The
    // suffix goes to the end of the source names, where a test can place capture data. The sound
    // record must be accepted with S_OK even when the description has no sound channel.
    void addEssence(const std::wstring& suffix = L"")
    {
        EXPECT_EQ(info->AddChannelItem(record(0, 24, kTape, L"Video00" + suffix, kOneHourAt24, kPictureFile).data(), 1),
                  S_OK);
        EXPECT_EQ(info->AddChannelItem(record(0, 24, kTape, L"AudioST01" + suffix, kOneHourAt24, kSoundFile).data(), 1),
                  S_OK);
        // The chunk exists only once the picture record has been added. Its path supplies the name
        // and the locator of the file mob. The sound chunk gets no path here; the test that writes
        // a sound file sets one itself.
        picture->GetStreamAt(0)->GetChunkAt(0)->SetPath(L"/media/A001C003_V1.mxf");
    }
    // The defaults give neither a matte key composition, which needs option 0, nor mobs for
    // physical files, which need a non-zero last argument.
    HRESULT write(fake::Container& c, LONG option = 1, LONG physical = 0)
    {
        // A new chain is made for each write, so one description can be written to several
        // containers in turn.
        IFPtr<BaseMobChainIF> chain = chainOf();
        return chain->WriteMobChain(&c, option, nullptr, physical);
    }
    IFPtr<BaseMobChainIF> chainOf()
    {
        BaseMobChainIF* chain = nullptr;
        EXPECT_EQ(CreateBaseMobChain(&chain), S_OK);
        chain->SetMobChainInfo(info);
        return adopt(chain);
    }
    IFPtr<MobChainInfoIF> info;
    IFPtr<MobChainChannelInfoIF> picture, sound;
};

// A new fake starts with no references and the smart pointer takes the first, so nothing is
// released here, unlike in adopt.
IFPtr<fake::Container> newContainer()
{
    return IFPtr<fake::Container>(new fake::Container);
}

} // namespace

TEST(BaseMobChain, WritesTheMasterMobAndTheTapeOfASourceName)
{
    Transcode t;
    t.addEssence();
    auto c = newContainer();
    MobID clipID;
    // One identifier has to appear in three places: the out parameter, the description and the
    // container's master mob ID.
    ASSERT_EQ(t.chainOf()->WriteMobChain(c, 1, &clipID, 0), S_OK);
    EXPECT_EQ(clipID, t.info->GetClipID());

    auto masters = c->ofType("Master");
    ASSERT_EQ(masters.size(), 1u);
    fake::Mob* master = masters[0];
    EXPECT_EQ(master->name, L"A001C003");
    EXPECT_EQ(c->masterMobID, clipID);
    EXPECT_EQ(c->projectName, L"Project");
    EXPECT_EQ(c->projectRate.numerator, 24);
    EXPECT_TRUE(master->importSettings.empty());
    // One track per stream; no timecode track while the rates agree.
    ASSERT_EQ(master->slots.size(), 3u);
    EXPECT_EQ(master->countKind(2), 0u);
    // Slots are looked up by track number and kind: 0 is picture, 1 sound, 2 timecode and 3
    // edgecode. Numbers start again for each kind, so picture track 1 and sound track 1 can stand
    // side by side.
    fake::Slot* v1 = master->slotByNumber(1, 0);
    ASSERT_NE(v1, nullptr);
    EXPECT_EQ(v1->name, "V1");
    ASSERT_EQ(v1->clips().size(), 1u);
    EXPECT_EQ(v1->clips()[0]->position.mobID, MobID(kPictureFile));
    EXPECT_EQ(v1->clips()[0]->position.slotID, 1u);
    EXPECT_EQ(v1->clips()[0]->length, 24);
    // Both sound streams come from the single AudioST01 record and so refer to the same file mob.
    // The slot ID tells them apart: the second stream points at slot 2.
    fake::Slot* a2 = master->slotByNumber(2, 1);
    ASSERT_NE(a2, nullptr);
    EXPECT_EQ(a2->clips()[0]->position.mobID, MobID(kSoundFile));
    EXPECT_EQ(a2->clips()[0]->position.slotID, 2u);

    // The tape: one picture and eight sound tracks, one frame short of a day.
    auto tapes = c->ofType("Tape");
    ASSERT_EQ(tapes.size(), 1u);
    fake::Mob* tape = tapes[0];
    EXPECT_EQ(tape->name, L"A001");
    EXPECT_EQ(tape->secondName, L"Project");
    EXPECT_EQ(tape->id, MobID(kTape));
    EXPECT_EQ(tape->countKind(0), 1u);
    EXPECT_EQ(tape->countKind(1), 8u);
    // A day has 86400 seconds, so the picture track runs 24 * 86400 - 1 = 2073599 frames.
    EXPECT_EQ(tape->slotByNumber(1, 0)->clips()[0]->length, 24LL * 86400 - 1);
    // Sound tracks are counted in samples: 48000 * 86400 - 1 = 4147199999. That is beyond a signed
    // 32-bit value, so the product has to be formed in 64 bits.
    for (ULONG track = 1; track <= 8; ++track)
        EXPECT_EQ(tape->slotByNumber(track, 1)->clips()[0]->length, 48000LL * 86400 - 1) << track;
    EXPECT_EQ(tape->slotByNumber(1, 2)->clips()[0]->type, "Timecode");
    // Their clips end the chain.
    EXPECT_FALSE(static_cast<bool>(tape->slotByNumber(1, 0)->clips()[0]->position.mobID));
}

// The rates are compared as values and not by their terms: 48/2 equals 24/1 and adds no track. A
// differing drop flag is enough by itself, even when both rates are 24/1.
TEST(BaseMobChain, AddsATimecodeTrackOnlyWhenRatesOrDropFlagsDiffer)
{
    struct Case {
        Rational sourceRate;
        BOOL sourceDrop;
        BOOL clipDrop;
        std::size_t timecodeTracks;
    } cases[] = {{{24, 1}, FALSE, FALSE, 0},
                 {{30, 1}, FALSE, FALSE, 1},
                 {{30, 1}, TRUE, FALSE, 1},
                 {{48, 2}, FALSE, FALSE, 0},
                 {{24, 1}, FALSE, TRUE, 1}};
    for (const Case& k : cases) {
        Transcode t;
        t.addEssence();
        // Set after the essence was added and still taken into account, because the rates are
        // compared when the chain is written.
        t.info->SetSourceTimecodeRate(k.sourceRate, k.sourceDrop);
        t.info->SetClipEditRate({24, 1}, k.clipDrop);
        auto c = newContainer();
        ASSERT_EQ(t.write(*c), S_OK);
        fake::Mob* master = c->ofType("Master")[0];
        EXPECT_EQ(master->countKind(2), k.timecodeTracks) << k.sourceRate.numerator;
        // The timecode track is as long as the clip, 24 frames, also in the cases where the source
        // runs at 30.
        if (k.timecodeTracks) {
            EXPECT_EQ(master->slotByNumber(1, 2)->clips()[0]->length, 24);
        }
    }
}

TEST(BaseMobChain, PhysicalChunksGetFileMobsWithLocators)
{
    Transcode t;
    t.addEssence();
    // The selection names the stream that gets a file mob; the sound in the same description gets
    // none, hence the single file below.
    ASSERT_EQ(t.info->SelectPictureStream(1), S_OK);
    auto c = newContainer();
    ASSERT_EQ(t.write(*c, 1, 1), S_OK);
    auto files = c->ofType("EssenceFile");
    ASSERT_EQ(files.size(), 1u);
    fake::Mob* file = files[0];
    EXPECT_EQ(file->id, MobID(kPictureFile));
    // The mob is named after the last part of the chunk's path with .PHYS added, while the locator
    // keeps the whole path as a file URL.
    EXPECT_EQ(file->name, L"A001C003_V1.mxf.PHYS");
    ASSERT_EQ(file->locators.size(), 1u);
    EXPECT_EQ(file->locators[0], L"file:///media/A001C003_V1.mxf");
    EXPECT_EQ(file->kindCode, 0);
    EXPECT_EQ(c->essenceFileMob, file);
    ASSERT_NE(file->descriptor.get(), nullptr);
    EXPECT_EQ(file->descriptor->type, "CDCI");
    EXPECT_EQ(file->descriptor->values["StoredView"], "720x486");

    // The file's track refers to the tape's picture track at the clip's source start.
    fake::Slot* v1 = file->slotByNumber(1, 0);
    ASSERT_NE(v1, nullptr);
    ASSERT_EQ(v1->clips().size(), 1u);
    const fake::Segment* clip = v1->clips()[0];
    fake::Mob* tape = c->ofType("Tape")[0];
    EXPECT_EQ(clip->position.mobID, MobID(kTape));
    EXPECT_EQ(clip->position.slotID, tape->slotByNumber(1, 0)->id);
    EXPECT_EQ(clip->position.start.Position(), kOneHourAt24);
    EXPECT_EQ(clip->length, 24);
    // Without physical files nothing of the kind is written.
    auto plain = newContainer();
    // The stream is still selected from the write above, so the last argument alone decides that
    // no file mob appears.
    ASSERT_EQ(t.write(*plain, 1, 0), S_OK);
    EXPECT_TRUE(plain->ofType("EssenceFile").empty());
}

// A sound file's descriptor carries the sampling rate its source gave; a rate
// no sound file holds, which only a damaged source gives, fails the write.
TEST(BaseMobChain, ASoundFileIsWrittenOnlyWithARateSoundFilesHold)
{
    // The refused rates are those below one hertz or barely at it, a negative one, a zero
    // denominator, which must be reported and not divided by, and 768001, just above 768000. The
    // lowest LONG is written as a subtraction because 2147483648 has no int literal to negate.
    const struct {
        LONG numerator;
        LONG denominator;
        HRESULT hr;
    } cases[] = {
        {48000, 1, S_OK}, {8000, 1, S_OK}, {1, 1, E_INVALIDARG}, {1000, 1001, E_INVALIDARG},
        {-2147483647 - 1, 1001, E_INVALIDARG}, {48000, 0, E_INVALIDARG}, {768001, 1, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        Transcode t;
        t.addEssence();
        t.sound->GetStreamAt(0)->GetChunkAt(0)->SetPath(L"/media/A001C003_A1.mxf");
        // The rate goes to each sound stream, so the result doesn't depend on which of them the
        // file's descriptor is filled from.
        for (LONG i = 0; i < t.sound->GetStreamCount(); ++i) {
            MobChainMediaAttributesIF* attributes = nullptr;
            ASSERT_EQ(t.sound->GetStreamAt(i)->GetAttributes(&attributes), S_OK);
            // Held at once, before the next ASSERT, which leaves the test on failure and would
            // otherwise leak the reference.
            const IFPtr<MobChainMediaAttributesIF> heldAttributes = adopt(attributes);
            MobChainAudioAttributesIF* audio = nullptr;
            ASSERT_EQ(attributes->QueryInterface(IID_MobChainAudioAttributesIF, reinterpret_cast<void**>(&audio)),
                      S_OK);
            const IFPtr<MobChainAudioAttributesIF> heldAudio = adopt(audio);
            audio->SetSamplingRate(c.numerator, c.denominator);
        }
        ASSERT_EQ(t.info->SelectSoundChannel(1), S_OK);
        auto container = newContainer();
        EXPECT_EQ(t.write(*container, 1, 1), c.hr);
        // A refused rate fails the whole write, so there is no file mob to look at.
        if (c.hr != S_OK)
            continue;
        auto files = container->ofType("EssenceFile");
        ASSERT_EQ(files.size(), 1u);
        ASSERT_NE(files[0]->descriptor.get(), nullptr);
        EXPECT_EQ(files[0]->descriptor->type, "PCM");
    }
}

// Colour difference of 8 or 10 bits gives CDCI, and 16 or 32 bits VornYUV. For RGBA the layout
// code counts as well: 16 bits with layout 1 gives S214RGBA, but 16 bits with layout 2 stays plain
// RGBA. Pixel kinds other than 1 and 2 are refused.
TEST(BaseMobChain, ChoosesTheDescriptorByPixelKindAndWidth)
{
    struct Case {
        LONG kind, width, layoutCode;
        HRESULT result;
        const char* descriptor;
    } cases[] = {
        {2, 8, 0, S_OK, "CDCI"},     {2, 10, 0, S_OK, "CDCI"},         {2, 16, 0, S_OK, "VornYUV"},
        {2, 32, 0, S_OK, "VornYUV"}, {1, 16, 1, S_OK, "S214RGBA"},     {1, 8, 1, S_OK, "RGBA"},
        {1, 16, 2, S_OK, "RGBA"},    {3, 8, 0, E_UNEXPECTED, nullptr}, {0, 8, 0, E_UNEXPECTED, nullptr},
    };
    for (const Case& k : cases) {
        Transcode t;
        // Replaced before the essence is added and the stream selected, so the writer meets only
        // the attributes of the case.
        t.picture->GetStreamAt(0)->SetAttributes(video(k.kind, k.width, k.layoutCode));
        t.addEssence();
        ASSERT_EQ(t.info->SelectPictureStream(1), S_OK);
        auto c = newContainer();
        // Eight different values, so the comparison with the container's copy also catches labels
        // that arrive in the wrong order.
        const ULONG labels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(t.chainOf()->WriteEssenceFileMob(c, 0, 0, labels), k.result) << k.kind << " " << k.width;
        // A null name marks the rows that must fail, for which no descriptor is expected.
        if (!k.descriptor)
            continue;
        ASSERT_EQ(c->descriptors.size(), 1u);
        EXPECT_EQ(c->descriptors[0]->type, k.descriptor);
        EXPECT_EQ(c->descriptors[0]->values["ContainerFormat"], "AAF-KLV");
        EXPECT_EQ(c->labels, std::vector<ULONG>(labels, labels + 8));
        ASSERT_NE(c->essenceFileMob, nullptr);
    }
    // An RGBA layout code other than 1 or 2 cannot be written.
    Transcode t;
    t.picture->GetStreamAt(0)->SetAttributes(video(1, 8, 5));
    t.addEssence();
    t.info->SelectPictureStream(1);
    auto c = newContainer();
    const ULONG labels[8] = {};
    EXPECT_EQ(t.chainOf()->WriteEssenceFileMob(c, 0, 0, labels), E_UNEXPECTED);
    // Without a selected stream there is nothing to describe.
    Transcode none;
    // No selection gives E_FAIL, distinct from the E_UNEXPECTED of a selected stream whose format
    // can't be written.
    EXPECT_EQ(none.chainOf()->WriteEssenceFileMob(c, 0, 0, labels), E_FAIL);
}

TEST(BaseMobChain, TwoPictureStreamsMakeAMatteKeyWithOptionZero)
{
    // Two picture streams and no sound leave the master mob with exactly two tracks, which is the
    // condition for the key.
    Transcode t(2, false);
    t.addEssence();
    auto c = newContainer();
    ASSERT_EQ(t.write(*c, 0), S_OK);
    auto compositions = c->ofType("Composition");
    ASSERT_EQ(compositions.size(), 1u);
    fake::Mob* key = compositions[0];
    EXPECT_EQ(key->name, L"Matte Key: A001C003");
    EXPECT_EQ(key->kindCode, 3);
    // The composition gets an identifier of its own, since it refers to the master mob and both
    // lie in one container.
    EXPECT_TRUE(static_cast<bool>(key->id));
    fake::Mob* master = c->ofType("Master")[0];
    EXPECT_EQ(master->kindCode, 1);
    ASSERT_EQ(key->slots.size(), 1u);
    EXPECT_EQ(key->slots[0]->name, "A001C003");
    const fake::Segment* effect = key->slots[0]->segment.get();
    ASSERT_EQ(effect->type, "OperationGroup");
    EXPECT_EQ(effect->effect, 153);
    EXPECT_EQ(effect->length, 24);
    // The effect has three inputs in a fixed order: a sequence holding a scope reference as the
    // background, then the master mob's slots 1 and 2. Swapping the last two would exchange the
    // two picture streams in the key.
    ASSERT_EQ(effect->children.size(), 3u);
    EXPECT_EQ(effect->children[0]->type, "Sequence");
    EXPECT_EQ(effect->children[0]->children[0]->type, "ScopeRef");
    EXPECT_EQ(effect->children[1]->position.slotID, 1u);
    EXPECT_EQ(effect->children[2]->position.slotID, 2u);
    EXPECT_EQ(effect->children[2]->position.mobID, master->id);

    auto withOption = newContainer();
    ASSERT_EQ(t.write(*withOption, 1), S_OK);
    EXPECT_TRUE(withOption->ofType("Composition").empty());

    // The key needs exactly the two picture tracks in the master mob.
    Transcode withSound(2, true);
    withSound.addEssence();
    auto refused = newContainer();
    EXPECT_EQ(withSound.write(*refused, 0), E_UNEXPECTED);
}

TEST(BaseMobChain, StillsAndChunkSequencesInTheMasterMob)
{
    // A still image: its segment source is flagged and its clips last 1440.
    Transcode still;
    // The last argument of the record is the flag that marks a still. The record's length is 1,
    // yet the clip in the master mob has to last 1440.
    ASSERT_EQ(still.info->AddChannelItem(record(0, 1, kTape, L"Video00", 0, kPictureFile, 1).data(), 1), S_OK);
    auto c = newContainer();
    ASSERT_EQ(still.write(*c), S_OK);
    EXPECT_EQ(c->ofType("Master")[0]->slotByNumber(1, 0)->clips()[0]->length, 1440);

    // Two chunks of one stream follow one another in its track.
    Transcode two;
    const GUID secondFile = {0xF11E0009, 9, 9, {9}};
    MobChainChunkIF* chunk = nullptr;
    // AddChunk goes straight to the channel, past the description's sorting by source name. It
    // hands out a counted reference that the test has no use for, so it is released at once.
    ASSERT_EQ(two.picture->AddChunk(record(0, 24, kTape, L"Video00", 0, kPictureFile).data(), 1, &chunk), S_OK);
    chunk->Release();
    // Position 24 is where the first chunk ends, 0 + 24, so the two lie end to end. Each clip
    // keeps its own file and length, 24 and 12.
    ASSERT_EQ(two.picture->AddChunk(record(24, 12, kTape, L"Video00", 24, secondFile).data(), 1, &chunk), S_OK);
    chunk->Release();
    auto c2 = newContainer();
    ASSERT_EQ(two.write(*c2), S_OK);
    fake::Slot* v1 = c2->ofType("Master")[0]->slotByNumber(1, 0);
    EXPECT_EQ(v1->segment->type, "Sequence");
    ASSERT_EQ(v1->clips().size(), 2u);
    EXPECT_EQ(v1->clips()[0]->position.mobID, MobID(kPictureFile));
    EXPECT_EQ(v1->clips()[1]->position.mobID, MobID(secondFile));
    EXPECT_EQ(v1->clips()[1]->length, 12);

    // A chunk without a segment entry at its position cannot be placed.
    Transcode lost;
    ASSERT_EQ(lost.picture->AddChunk(record(5, 24, kTape, L"Video00", 0, kPictureFile).data(), 1, &chunk), S_OK);
    chunk->Release();
    auto c3 = newContainer();
    EXPECT_EQ(lost.write(*c3), E_UNEXPECTED);
}

TEST(BaseMobChain, AnExistingSourceMobGetsOnlyItsCaptureAttributes)
{
    Transcode t;
    // The source name becomes "Video00 - $$L - " followed by a GUID. The middle part must come
    // back as the capture type and the GUID as the capture ID.
    t.addEssence(L" - $$L - " + platform::GuidToString(kCapture));
    auto c = newContainer();
    TapeMobIF* existing = nullptr;
    ASSERT_EQ(c->CreateTapeMob(L"Old", L"", {24, 1}, TimeCode(24, false, 0, 0, 0, 0), 10, &existing), S_OK);
    // The mob gets the very identifier that the records name as their source, so the writer finds
    // it in the container and makes no second tape.
    existing->SetMobID(MobID(kTape));
    existing->Release();
    ASSERT_EQ(t.write(*c), S_OK);
    auto tapes = c->ofType("Tape");
    ASSERT_EQ(tapes.size(), 1u);
    // The name stays "Old" although the description says A001, and no picture track is added: the
    // existing mob is extended by attributes and left alone otherwise.
    EXPECT_EQ(tapes[0]->name, L"Old");
    EXPECT_EQ(tapes[0]->attributes[L"_CAPTURE_ID"], platform::GuidToString(kCapture));
    EXPECT_EQ(tapes[0]->attributes[L"_CAPTURE_TYPE"], L"$$L");
    EXPECT_EQ(tapes[0]->countKind(0), 0u);
}

TEST(BaseMobChain, SourceListMobsAreWrittenLastFirstAndLinked)
{
    Transcode t;
    const GUID film = {0xF1190001, 1, 1, {1}};
    const GUID listTape = {0x7A9E0002, 2, 2, {2}};
    // The tape is added before the film it refers to. Writing the list from its end creates the
    // film mob first, so its slot IDs exist when the tape's clip needs one.
    ASSERT_EQ(t.info->AddTapeSource(MobID(listTape), L"T2", {24, 1}, 0), S_OK);
    ASSERT_EQ(t.info->AddFilmSource(MobID(film), {24, 1}, nullptr), S_OK);
    ASSERT_EQ(t.info->AddSourceReference(MobID(listTape), 0, 1, 0, MobID(film), 1, 10, 0), S_OK);
    t.addEssence();
    auto c = newContainer();
    ASSERT_EQ(t.write(*c), S_OK);
    fake::Mob* filmMob = c->ofType("Film")[0];
    EXPECT_EQ(filmMob->countKind(3), 1u);
    EXPECT_EQ(filmMob->slotByNumber(1, 3)->clips()[0]->type, "Edgecode");
    fake::Mob* tape = nullptr;
    // The tape is picked by identifier because the container can also hold the one made for the
    // essence records.
    for (fake::Mob* m : c->ofType("Tape"))
        if (m->id == MobID(listTape))
            tape = m;
    ASSERT_NE(tape, nullptr);
    const fake::Segment* clip = tape->slotByNumber(1, 0)->clips()[0];
    EXPECT_EQ(clip->position.mobID, MobID(film));
    // The link must carry the slot ID the film's picture track really got, and the start of 10
    // given in the source reference.
    EXPECT_EQ(clip->position.slotID, filmMob->slotByNumber(1, 0)->id);
    EXPECT_EQ(clip->position.start.Position(), 10);
}

TEST(BaseMobChain, FilesGiveFileMobsAndImportSettings)
{
    Transcode t;
    // With no tape name and a file name in its place, the source counts as an imported file and is
    // written as a File mob.
    t.info->SetTapeName(L"");
    t.info->AddFileName(L"/media/A001C003.mov");
    t.info->SetFitToFrame(TRUE);
    t.addEssence();
    auto c = newContainer();
    ASSERT_EQ(t.write(*c), S_OK);
    fake::Mob* master = c->ofType("Master")[0];
    // The setting names are gathered in the order they were stored, so the comparison checks the
    // order as well as the names.
    std::vector<std::wstring> entries;
    for (auto& [entry, value] : master->importSettings)
        entries.push_back(entry);
    // Centre image is left out when the picture is fitted to the frame.
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"_IMPORTPICTSEQ", L"_AUTO_DITHER", L"_FIT_TO_FRAME",
                                                  L"_PRESERVE_ASPECT", L"_IGNOREALPHA", L"_CVT_FRAME_RATE"}));
    auto files = c->ofType("File");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->name, L"A001C003.mov");
    EXPECT_EQ(files[0]->locators[0], L"file:///media/A001C003.mov");
    EXPECT_EQ(files[0]->sourceSettings, 1);
    // Import tracks: the picture stream, both sound streams and the timecode.
    EXPECT_EQ(files[0]->countKind(0), 1u);
    EXPECT_EQ(files[0]->countKind(1), 2u);
    EXPECT_EQ(files[0]->countKind(2), 1u);
    // The track runs from the start of the source to the end of the clip's range: 86400 + 24 =
    // 86424 frames.
    EXPECT_EQ(files[0]->slotByNumber(1, 0)->clips()[0]->length, kOneHourAt24 + 24);
}

TEST(BaseMobChain, AnEmptyDescriptionWritesOnlyTheMasterMob)
{
    MobChainInfoIF* info = nullptr;
    ASSERT_EQ(CreateMobChainInfo(&info), S_OK);
    BaseMobChainIF* chain = nullptr;
    ASSERT_EQ(CreateBaseMobChain(&chain), S_OK);
    chain->SetMobChainInfo(info);
    // The chain has to hold its own reference to the description, because the test gives up its
    // reference before writing.
    info->Release();
    auto c = newContainer();
    // Physical files are asked for but no stream is selected. In the full write that is no error,
    // whereas WriteEssenceFileMob called directly returns E_FAIL.
    ASSERT_EQ(chain->WriteMobChain(c, 1, nullptr, 1), S_OK);
    EXPECT_EQ(c->mobs.size(), 1u);
    EXPECT_TRUE(c->mobs[0]->slots.empty());
    EXPECT_EQ(c->masterMobID, info == nullptr ? MobID() : c->mobs[0]->id);
    EXPECT_EQ(chain->WriteMobChain(nullptr, 1, nullptr, 1), E_POINTER);
    chain->Release();
}

// ---- the description's writers over a helper of the AAF kind ----

namespace {

// Stands in for the AAF layer's helper. Whatever the description's writers open through it is a
// fake container, which stays reachable in the static member after the writer has let go of it.
class Helper final : public virtual HelperIF, public virtual Unknown {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        TESSEL_ANSWER(HelperIF)
        return Unknown::QueryInterface(iid, out);
    }
    HRESULT GetInternalObject(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetInternalObjectInterface(const GUID&, IUnknown**) override { return E_NOTIMPL; }
    HRESULT OpenContainer(const wchar_t*, LONG mode, LONG flag, LONG, ContainerIF** out) override
    {
        return open(mode, flag, out);
    }
    // The storage is ignored, so the tests can pass the address of any object as one; the file
    // name in the other overload is ignored in the same way.
    HRESULT OpenContainer(IStorage*, LONG mode, LONG flag, ContainerIF** out) override { return open(mode, flag, out); }
    HRESULT open(LONG mode, LONG flag, ContainerIF** out)
    {
        // Accepts a single combination of mode and flag, so a writer that opened its container in
        // another way would fail here.
        if (mode != 0 || flag != 1)
            return E_INVALIDARG;
        // Stored first, which gives the new object an owner; the reference handed out by
        // QueryInterface then belongs to the caller. Each opening replaces the pointer, and a test
        // that needs earlier containers has to keep them itself.
        last = new fake::Container;
        return last->QueryInterface(IID_ContainerIF, reinterpret_cast<void**>(out));
    }
    static inline IFPtr<fake::Container> last;
};

HRESULT makeHelper(HelperIF** out)
{
    return (new Helper)->QueryInterface(IID_HelperIF, reinterpret_cast<void**>(out));
}

// Installs the fake layer for the length of a test. It is declared ahead of the Transcode, so it
// is destroyed after it, and containers the description still has open are closed while the fake
// layer is in place.
struct AAFLayer {
    AAFLayer()
    {
        ContainerLayer layer{&makeHelper, nullptr};
        SetContainerLayer(ContainerIF::kAAF, &layer);
    }
    ~AAFLayer()
    {
        SetContainerLayer(ContainerIF::kAAF, nullptr);
        // The static would outlive the test and keep the fake container alive, so it is cleared
        // before the library is stopped.
        Helper::last = nullptr;
        // The library's own AAF layer comes back for the tests that follow in
        // this process, as a library started anew sets it.
        StopLibrary();
        StartLibrary();
    }
};

} // namespace

TEST(MobChainWriters, EssenceFileIsFinishedSavedAndClosed)
{
    AAFLayer layer;
    Transcode t;
    t.addEssence();
    ASSERT_EQ(t.info->SelectPictureStream(1), S_OK);
    // Any address that isn't null will do, since the helper never looks at the storage.
    auto* storage = reinterpret_cast<IStorage*>(&t);

    WriteToStorageExRecord ex;
    ex.storage = storage;
    // The storage is set but there is nowhere to put the container yet, and that alone must give
    // E_POINTER.
    EXPECT_EQ(t.info->WriteToStorageEx(&ex), E_POINTER);
    LONGLONG handed = 0;
    ex.outContainer = &handed;
    ASSERT_EQ(t.info->WriteToStorageEx(&ex), S_OK);
    // The container travels as a 64-bit integer, so it goes through intptr_t on its way back to a
    // pointer.
    auto* container = reinterpret_cast<ContainerIF*>(static_cast<std::intptr_t>(handed));
    fake::Container* c = Helper::last.get();
    // Compared as the interface type, because the address of an interface can differ from that of
    // the object implementing it.
    ASSERT_EQ(static_cast<ContainerIF*>(c), container);
    LONGLONG first = 0;
    t.info->GetFirstContainerValue(&first);
    EXPECT_EQ(first, 4096);
    ASSERT_NE(c->essenceFileMob, nullptr);
    // The first step leaves the container open and unsaved; the essence is written between the two
    // calls, and only the finish saves and closes.
    EXPECT_EQ(c->saves, 0);

    // Room for the 24 entries announced in count, at 32 bytes each.
    std::vector<BYTE> entries(24 * 32, 0);
    WriteWithIndexEntriesRecord finish;
    EXPECT_EQ(t.info->WriteWithIndexEntries(&finish), E_POINTER);
    finish.container = container;
    finish.count = 24;
    finish.essenceSize = 24 * 700416;
    finish.entries = entries.data();
    ASSERT_EQ(t.info->WriteWithIndexEntries(&finish), S_OK);
    EXPECT_EQ(c->essenceSize, 24 * 700416);
    EXPECT_EQ(c->indexCount, 24u);
    EXPECT_EQ(c->essenceFileMob->id, MobID(kPictureFile));
    EXPECT_EQ(c->essenceFileMob->descriptor->values["Length"], "24");
    EXPECT_NE(t.info->GetIndexEntries(), nullptr);
    // The essence file mob took the chunk's identifier, so no second one is made.
    EXPECT_EQ(c->ofType("EssenceFile").size(), 1u);
    EXPECT_EQ(c->saves, 1);
    EXPECT_EQ(c->closes, 1);
    // The finished container was released by the description: only the helper's record holds it.
    EXPECT_EQ(c->AddRef(), 2);
    c->Release();
}

// A clip's sound channels are written as files side by side over one
// description: each file's container stays open until its own finish.
TEST(MobChainWriters, EssenceFilesWrittenSideBySideEachFinishTheirOwn)
{
    AAFLayer layer;
    // Declared outside the inner block so that the container can still be examined once the
    // description is gone.
    IFPtr<fake::Container> unfinished;
    {
        Transcode t;
        t.addEssence();
        ASSERT_EQ(t.info->SelectPictureStream(1), S_OK);
        std::vector<IFPtr<fake::Container>> containers;
        std::vector<ContainerIF*> handedOut;
        for (int file = 0; file < 3; ++file) {
            LONGLONG handed = 0;
            WriteToStorageExRecord ex;
            ex.storage = reinterpret_cast<IStorage*>(&t);
            ex.outContainer = &handed;
            ASSERT_EQ(t.info->WriteToStorageEx(&ex), S_OK);
            // Kept here because the next opening replaces Helper::last.
            containers.push_back(Helper::last);
            handedOut.push_back(reinterpret_cast<ContainerIF*>(static_cast<std::intptr_t>(handed)));
        }
        for (const IFPtr<fake::Container>& c : containers)
            EXPECT_EQ(c->closes, 0) << "a later file's header closed an earlier file";
        // The first two finish in the order they were opened the other way round.
        for (const int file : {1, 0}) {
            WriteWithIndexEntriesRecord finish;
            finish.container = handedOut[file];
            finish.count = 24;
            finish.essenceSize = 24 * 1000;
            ASSERT_EQ(t.info->WriteWithIndexEntries(&finish), S_OK) << file;
            EXPECT_EQ(containers[file]->essenceSize, 24 * 1000) << file;
            EXPECT_EQ(containers[file]->saves, 1) << file;
            EXPECT_EQ(containers[file]->closes, 1) << file;
        }
        // The two finishes must leave the third file alone, as its essence could still be in
        // writing.
        EXPECT_EQ(containers[2]->closes, 0);
        unfinished = containers[2];
    }
    // The file never finished is closed unsaved with its description.
    EXPECT_EQ(unfinished->saves, 0);
    EXPECT_EQ(unfinished->closes, 1);
}

TEST(MobChainWriters, TheDescriptorLengthIsTheCountOfUnitsWritten)
{
    // The picture attributes still say 24 frames; the writer wrote 30.
    AAFLayer layer;
    Transcode t;
    t.addEssence();
    ASSERT_EQ(t.info->SelectPictureStream(1), S_OK);
    WriteToStorageExRecord ex;
    ex.storage = reinterpret_cast<IStorage*>(&t);
    LONGLONG handed = 0;
    ex.outContainer = &handed;
    ASSERT_EQ(t.info->WriteToStorageEx(&ex), S_OK);
    WriteWithIndexEntriesRecord finish;
    finish.container = reinterpret_cast<ContainerIF*>(static_cast<std::intptr_t>(handed));
    // The count differs from the 24 in the attributes on purpose: the finish has to correct the
    // length that the first step took from them.
    finish.count = 30;
    finish.essenceSize = 30 * 700416;
    ASSERT_EQ(t.info->WriteWithIndexEntries(&finish), S_OK);
    fake::Container* c = Helper::last.get();
    ASSERT_NE(c->essenceFileMob, nullptr);
    EXPECT_EQ(c->essenceFileMob->descriptor->values["Length"], "30");
}

TEST(MobChainWriters, AFailedSaveIsReportedAndAFailedWriteIsNotSaved)
{
    AAFLayer layer;
    Transcode t;
    t.addEssence();
    ASSERT_EQ(t.info->SelectPictureStream(1), S_OK);
    LONGLONG handed = 0;
    WriteToStorageExRecord ex;
    ex.storage = reinterpret_cast<IStorage*>(&t);
    ex.outContainer = &handed;
    ASSERT_EQ(t.info->WriteToStorageEx(&ex), S_OK);
    auto* container = reinterpret_cast<ContainerIF*>(static_cast<std::intptr_t>(handed));
    fake::Container* c = Helper::last.get();
    // The error of the save must reach the caller unchanged, and the container is closed in spite
    // of it.
    c->saveResult = STG_E_MEDIUMFULL;
    WriteWithIndexEntriesRecord finish;
    finish.container = container;
    finish.count = 24;
    EXPECT_EQ(t.info->WriteWithIndexEntries(&finish), STG_E_MEDIUMFULL);
    EXPECT_EQ(c->closes, 1);
    // A failed finish releases the container too.
    EXPECT_EQ(c->AddRef(), 2);
    c->Release();

    // Nothing physical to finish: the container is closed unsaved.
    Transcode none;
    none.addEssence();
    ASSERT_EQ(none.info->WriteToStorageEx(&ex), E_FAIL);
    auto second = newContainer();
    finish.container = second;
    second->essenceFileMob = nullptr;
    EXPECT_NE(none.info->WriteWithIndexEntries(&finish), S_OK);
    EXPECT_EQ(second->saves, 0);
    EXPECT_EQ(second->closes, 1);
}

TEST(MobChainWriters, StorageAndFileWritersSaveTheirContainer)
{
    AAFLayer layer;
    Transcode t;
    t.addEssence();
    ASSERT_EQ(t.info->WriteToStorage(reinterpret_cast<IStorage*>(&t)), S_OK);
    EXPECT_EQ(Helper::last->saves, 1);
    EXPECT_EQ(Helper::last->ofType("Master").size(), 1u);
    // The helper ignores the path, so nothing is created on disk.
    ASSERT_EQ(t.info->WriteToFile(L"/tmp/never-written.aaf", 0), S_OK);
    EXPECT_EQ(Helper::last->closes, 1);
    EXPECT_EQ(t.info->WriteToStorage(nullptr), E_POINTER);
    // With no layer installed the writer has nothing to open a container with and returns
    // E_NOTIMPL. AAFLayer's destructor clears the layer once more, then restarts the library.
    SetContainerLayer(ContainerIF::kAAF, nullptr);
    EXPECT_EQ(t.info->WriteToStorage(reinterpret_cast<IStorage*>(&t)), E_NOTIMPL);
}

// ---- attributes read from descriptors ----

TEST(AttributesFromDescriptors, PictureDescriptorsFillGeometryAndPixelFormat)
{
    // Each case lists the properties the fake descriptor answers for and the attributes expected
    // from them; a property not listed reads as a failure. That matters only for required ones:
    // the vertical subsampling may be absent, the stored size may not.
    struct Case {
        const char* type;
        std::map<std::string, LONG> in;
        std::vector<std::pair<char, LONG>> layout;
        HRESULT result;
        LONG imageSize, kind, width, layoutCode;
    } cases[] = {
        // 8-bit 4:2:2 without an image size: derived and aligned.
        {"CDCI",
         {{"AlignmentFactor", 4096},
          {"StoredWidth", 720},
          {"StoredHeight", 486},
          {"SampledHeight", 486},
          {"Compression", 170},
          {"ImageSize", 0},
          {"Length", 24},
          {"FrameLayout", 0},
          {"LayoutCode", 2},
          {"ComponentWidth", 8},
          {"VerticalSubsampling", 1},
          {"HorizontalSubsampling", 2}},
         {},
         S_OK,
         700416,
         2,
         8,
         2},
        // 10-bit stored as its code; the vertical subsampling may be missing.
        {"CDCI",
         {{"AlignmentFactor", 1},
          {"StoredWidth", 4},
          {"StoredHeight", 2},
          {"SampledHeight", 2},
          {"Compression", 170},
          {"ImageSize", 0},
          {"Length", 1},
          {"FrameLayout", 0},
          {"LayoutCode", 2},
          {"ComponentWidth", 253},
          {"HorizontalSubsampling", 2}},
         {},
         S_OK,
         32,
         2,
         16,
         2},
        // DV25 in the 576-line system.
        {"CDCI",
         {{"AlignmentFactor", 1},
          {"StoredWidth", 720},
          {"StoredHeight", 288},
          {"SampledHeight", 288},
          {"Compression", 141},
          {"ImageSize", 0},
          {"Length", 1},
          {"FrameLayout", 3},
          {"LayoutCode", 2},
          {"ComponentWidth", 8},
          {"HorizontalSubsampling", 4}},
         {},
         S_OK,
         144000,
         2,
         8,
         2},
        // A size the descriptor names is kept.
        {"CDCI",
         {{"AlignmentFactor", 1},
          {"StoredWidth", 720},
          {"StoredHeight", 486},
          {"SampledHeight", 486},
          {"Compression", 170},
          {"ImageSize", 12345},
          {"Length", 1},
          {"FrameLayout", 0},
          {"LayoutCode", 2},
          {"ComponentWidth", 8},
          {"HorizontalSubsampling", 2}},
         {},
         S_OK,
         12345,
         2,
         8,
         2},
        {"RGBA",
         {{"AlignmentFactor", 1},
          {"StoredWidth", 2},
          {"StoredHeight", 2},
          {"SampledHeight", 2},
          {"Compression", 170},
          {"ImageSize", 0},
          {"Length", 1},
          {"FrameLayout", 0}},
         {{'R', 8}, {'G', 8}, {'B', 8}, {'A', 8}, {'\0', 0}},
         S_OK,
         16,
         1,
         8,
         1},
        {"RLE",
         {{"AlignmentFactor", 1},
          {"StoredWidth", 4},
          {"StoredHeight", 4},
          {"SampledHeight", 4},
          {"Compression", 3021},
          {"ImageSize", 0},
          {"Length", 1},
          {"FrameLayout", 0},
          {"RunLength", 7}},
         {},
         S_OK,
         32,
         1,
         16,
         2},
        // A missing required property ends the reading with its failure.
        {"CDCI", {{"AlignmentFactor", 1}}, {}, E_FAIL, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        IFPtr<fake::Descriptor> d(new fake::Descriptor(k.type, {24, 1}, 0));
        d->in = k.in;
        d->layoutIn = k.layout;
        // Starts from a zeroed pixel format, so the expected kind, width and layout can't be left
        // over from the helper's defaults.
        auto v = video(0, 0, 0);
        EXPECT_EQ(v->InitializeFromDescriptor(d.get()), k.result) << k.type;
        if (FAILED(k.result))
            continue;
        // Starts at -1, which no case expects, so a size that is never filled in fails the
        // comparison.
        LONG size = -1;
        v->GetImageSize(&size);
        MobChainPixelFormat pf;
        v->GetPixelFormat(&pf);
        // 720 * 486 * 2 = 699840 bytes round up to 171 * 4096 = 700416. The 4x2 picture with width
        // code 253 takes two bytes a component: 4 * 2 * 2 * 2 = 32. RGBA of 2x2 takes 2 * 2 * 4 =
        // 16, and the run-length picture 4 * 4 * 2 = 32. The DV picture has a fixed 144000, and a
        // size the descriptor gives is neither recomputed nor aligned.
        EXPECT_EQ(size, k.imageSize) << k.type;
        EXPECT_EQ(pf.pixelKind, k.kind) << k.type;
        EXPECT_EQ(pf.componentWidth, k.width) << k.type;
        EXPECT_EQ(pf.layoutCode, k.layoutCode) << k.type;
    }
    auto v = video();
    EXPECT_EQ(v->InitializeFromDescriptor(nullptr), E_POINTER);
    IFPtr<fake::Descriptor> sound(new fake::Descriptor("PCM", {24, 1}, 0));
    // The sound descriptor gets all the properties of a valid picture, so its type alone causes
    // the refusal. E_NOTIMPL, not E_POINTER, also shows that the cast gave a pointer.
    sound->in = cases[0].in;
    EXPECT_EQ(v->InitializeFromDescriptor(dynamic_cast<DigitalImageDescriptorIF*>(sound.get())), E_NOTIMPL);
}

TEST(AttributesFromDescriptors, SoundDescriptorsSetTheSampleRateToTheSamplingRate)
{
    IFPtr<fake::Descriptor> pcm(new fake::Descriptor("PCM", {48000, 1}, 0));
    // The values agree with each other: 2 channels of 24 bits make 6 bytes a block, 6 * 48000 =
    // 288000 bytes a second, and eight times that is 2304000 bits.
    pcm->in = {{"SamplingRate", 48000},    {"QuantizationBits", 24}, {"Channels", 2},
               {"AverageBPS", 288000},     {"BlockAlign", 6},        {"ChannelLayout", 4},
               {"AverageBitRate", 2304000}};
    auto a = stereo();
    ASSERT_EQ(a->InitializeFromPCMDescriptor(pcm.get()), S_OK);
    EXPECT_EQ(a->GetSampleRate().numerator, 48000);
    EXPECT_EQ(a->GetBitsPerSample(), 24);
    EXPECT_EQ(a->GetBlockAlign(), 6);
    EXPECT_EQ(a->GetDescriptorFlag(), 0);

    auto coded = stereo();
    // Reads the same descriptor by the coded sound route: the byte rate is taken over, but the
    // block alignment stays 0 although the descriptor holds 6, and the descriptor flag becomes 1.
    ASSERT_EQ(coded->InitializeFromCodedSoundDescriptor(pcm.get()), S_OK);
    EXPECT_EQ(coded->GetAverageBytesPerSecond(), 288000);
    EXPECT_EQ(coded->GetBlockAlign(), 0);
    EXPECT_EQ(coded->GetDescriptorFlag(), 1);
    EXPECT_EQ(coded->GetSampleRate().numerator, 48000);

    IFPtr<fake::Descriptor> wave(new fake::Descriptor("Wave", {44100, 1}, 0));
    auto w = stereo();
    // The attributes start with 48000, 24 bits and layout 4, so 44100, 16 and 2 can only come from
    // this call.
    ASSERT_EQ(w->InitializeFromWaveFormat(wave.get()), S_OK);
    EXPECT_EQ(w->GetSamplingRate().numerator, 44100);
    EXPECT_EQ(w->GetSampleRate().numerator, 44100);
    EXPECT_EQ(w->GetChannelLayout(), 2);
    EXPECT_EQ(w->GetQuantizationBits(), 16);
    EXPECT_EQ(a->InitializeFromPCMDescriptor(nullptr), E_POINTER);
}

TEST(AttributesToDescriptors, WriteTheStandardAndThePixelLayout)
{
    auto v = video(1, 10, 1);
    MobChainPixelFormat pf;
    v->GetPixelFormat(&pf);
    // The helper sets 255 for kinds other than 2. Ten bits reach 2^10 - 1 = 1023, so the maximum
    // and the alpha are raised to match, and the other fields keep what GetPixelFormat returned.
    pf.horizontalOrMaximum = 1023;
    pf.alpha = 1023;
    v->SetPixelFormat(pf);
    IFPtr<fake::Descriptor> rgba(new fake::Descriptor("RGBA", {24, 1}, 0));
    ASSERT_EQ(v->WriteToDescriptor(rgba.get()), S_OK);
    // Three components of 10 bits and 2 bits of fill make 32 bits, and the 10 bits of alpha
    // follow.
    EXPECT_EQ(rgba->values["PixelLayout"], "R10G10B10F2A10");
    EXPECT_EQ(rgba->values.count("Compression"), 0u);

    // A line map with 720x486 colour difference marks NTSC and writes the compression.
    auto ntsc = video(2, 8, 2);
    ntsc->SetSampledView(0, 0, 720, 486, FALSE);
    const LONG lines[2] = {21, 283};
    ntsc->SetLineMap(2, lines, 0);
    IFPtr<fake::Descriptor> cdci(new fake::Descriptor("CDCI", {30000, 1001}, 0));
    // Starts with a padding other than zero, so the 0 expected below can't simply be this value
    // passed on.
    cdci->padding = 8;
    ASSERT_EQ(ntsc->WriteToDescriptor(cdci.get()), S_OK);
    EXPECT_EQ(cdci->values["Compression"], "170");
    EXPECT_EQ(cdci->values["WriterValues"], "2,1");
    EXPECT_EQ(cdci->values["FramePadding"], "0");
    EXPECT_EQ(cdci->values["LineMapCount"], "2");
}

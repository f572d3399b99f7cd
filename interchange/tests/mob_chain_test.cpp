/*
 * Exercises the mob chain library through its public interfaces and factories: source records,
 * module-wide hooks, container layer choice, attributes, source lists, chunks, channels and whole
 * descriptions. Most channel and description tests build a source record byte by byte, feed it to
 * a channel or description, then look at the chunks, segments or exported records that result.
 * Objects are reference counted, so the small holders and builders at the top decide who releases
 * what. The log and the container layers are state of the whole process, so tests that change them
 * put them back before they end.
 */
#include "mobchain/mob_chain.h"
#include "tessel/module_entry.h"
#include "walk_fakes.h"

#include <platform/guid.h>
#include <platform/heap.h>

#include <gtest/gtest.h>
#include <tovaline_testing/temp_folder.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace HJ;

namespace {

// Owns one reference handed out by a factory.
template <typename T> struct Own {
    // Stays null when a factory fails, and the destructor then does nothing, so a test can declare
    // the holder before it knows the outcome.
    T* p = nullptr;
    ~Own()
    {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
    operator T*() const { return p; }
    // Gives a factory the bare slot to write into without releasing what is already there. Let one
    // holder receive one object: a second successful factory call would overwrite the first
    // pointer and lose its reference.
    T** operator&() { return &p; }
};

// Uses EXPECT because the fatal ASSERT forms need a function returning void. Malformed text marks
// the test as failed and the function still returns whatever g holds.
GUID guidOf(const wchar_t* text)
{
    GUID g{};
    EXPECT_TRUE(platform::GuidFromString(std::wstring_view(text), g));
    return g;
}

// Stores the lowest byte first, whatever the byte order of the host. Signed values arrive cast to
// unsigned and keep their two's complement bits: -5 at width 8 becomes FB followed by seven FF.
// There is no bounds check, so the vector must already reach at + width.
void putLE(std::vector<BYTE>& bytes, std::size_t at, ULONGLONG value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
}

// Lays a source record out by hand: the layout the exporters and importers share.
std::vector<BYTE> record(LONGLONG position, LONGLONG length, const GUID& source, const std::wstring& name,
                         LONGLONG sourceStart, const GUID& file, ULONG flags = 0)
{
    // The zero fill matters: it ends the name and leaves unused name units at 0, which the
    // whole-record comparisons in the export test depend on.
    std::vector<BYTE> bytes(kSourceRecordSize, 0);
    putLE(bytes, 0, static_cast<ULONGLONG>(position), 8);
    putLE(bytes, 8, static_cast<ULONGLONG>(length), 8);
    // An identifier takes 32 bytes in the record, so the source at 16 ends exactly where the name
    // starts at 48, and the file at 568 ends where the flags start at 600.
    auto putUMID = [&](std::size_t at, const GUID& g) {
        BYTE umid[32];
        WriteUMIDBytes(MobID(g), umid);
        std::memcpy(&bytes[at], umid, 32);
    };
    // The name has the 512 bytes from 48 up to 560, two per character. A longer name is not cut
    // here; its tail would run into the source start, which is written afterwards.
    putUMID(16, source);
    for (std::size_t i = 0; i < name.size(); ++i)
        putLE(bytes, 48 + 2 * i, static_cast<ULONGLONG>(name[i]), 2);
    putLE(bytes, 560, static_cast<ULONGLONG>(sourceStart), 8);
    putUMID(568, file);
    putLE(bytes, 600, flags, 4);
    return bytes;
}

const GUID kSourceA = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
const GUID kFileA = {0xAAAA0001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kCapture = {0xCAFE0001, 0xBEEF, 0x0042, {9, 8, 7, 6, 5, 4, 3, 2}};

// In these tests kind 0 goes with picture channels and kind 1 with sound channels. The identifier
// is what later calls use to pick a stream, for instance SelectPictureStream(5).
IFPtr<MobChainStreamInfoIF> makeStream(LONG kind, LONG id, MobChainMediaAttributesIF* attributes = nullptr)
{
    MobChainStreamInfoIF* s = nullptr;
    EXPECT_EQ(CreateMobChainStreamInfo(&s), S_OK);
    IFPtr<MobChainStreamInfoIF> held(s);
    // The factory's reference is given back once held has its own, so held is left as the single
    // owner. Releasing before held exists would destroy the stream.
    s->Release();
    held->SetKind(kind);
    held->SetStreamID(id);
    held->SetAttributes(attributes);
    return held;
}

IFPtr<MobChainChannelInfoIF> makeChannel(LONG number, std::initializer_list<IFPtr<MobChainStreamInfoIF>> streams)
{
    MobChainChannelInfoIF* c = nullptr;
    EXPECT_EQ(CreateMobChainChannelInfo(&c), S_OK);
    IFPtr<MobChainChannelInfoIF> held(c);
    c->Release();
    held->SetChannelNumber(number);
    // Each channel built here runs at 24/1, so two of them with the same number can be merged
    // unless a test changes the rate on purpose.
    held->SetEditRate(24, 1);
    for (const auto& s : streams)
        held->AddStream(s);
    return held;
}

IFPtr<MobChainAudioAttributesIF> stereoAttributes()
{
    MobChainAudioAttributesIF* a = nullptr;
    EXPECT_EQ(CreateMobChainAudioAttributes(&a), S_OK);
    IFPtr<MobChainAudioAttributesIF> held(a);
    a->Release();
    // Layout 4 with two channels is what the export test sees again as the "ST" label in the name
    // of its sound record.
    held->SetChannelLayout(4);
    held->SetChannelCount(2);
    held->SetSamplingRate(48000, 1);
    return held;
}

} // namespace

// ---- source records ----

TEST(SourceRecord, ANameMustFitItsFieldWithTheTerminator)
{
    // The filler is not zero so that a terminator the writer failed to store would show: the last
    // name unit would read as 0xEEEE and the name would come back one character too long.
    std::vector<BYTE> bytes(kSourceRecordSize, 0xEE);
    SourceRecord r;
    r.name = std::wstring(kSourceRecordNameUnits - 1, L'x');
    ASSERT_EQ(WriteSourceRecord(r, bytes.data()), S_OK);
    EXPECT_EQ(ReadSourceRecord(bytes.data()).name, r.name);
    // One more character fills the field completely and leaves no unit for the terminator, so the
    // write is refused and the name is not shortened.
    r.name.push_back(L'y');
    EXPECT_EQ(WriteSourceRecord(r, bytes.data()), E_INVALIDARG);
    // A name field without terminator ends at the end of the field.
    std::vector<BYTE> unterminated(kSourceRecordSize, 0);
    // Sets just the low byte of each unit; the high byte is already zero. The reader must stop by
    // count here, or it would go on into the source start behind the name.
    for (std::size_t i = 0; i < kSourceRecordNameUnits; ++i)
        unterminated[48 + 2 * i] = 'z';
    EXPECT_EQ(ReadSourceRecord(unterminated.data()).name, std::wstring(kSourceRecordNameUnits, L'z'));
}

// ---- factories, conform log, pacing ----

TEST(ModuleEntry, FactoriesRefuseNullAndHandOutOneReference)
{
    EXPECT_EQ(CreateMobChainInfo(nullptr), E_POINTER);
    EXPECT_EQ(CreateMobChainChannelInfo(nullptr), E_POINTER);
    EXPECT_EQ(CreateMobChainStreamInfo(nullptr), E_POINTER);
    EXPECT_EQ(CreateMobChainChunk(nullptr), E_POINTER);
    EXPECT_EQ(CreateMobChainAudioAttributes(nullptr), E_POINTER);
    EXPECT_EQ(CreateMobChainVideoAttributes(nullptr), E_POINTER);
    EXPECT_EQ(CreateBaseMobChain(nullptr), E_POINTER);
    EXPECT_EQ(CreateMobChainDISource(nullptr), E_POINTER);
    EXPECT_EQ(CreateMobChainFilmSource(nullptr), E_POINTER);
    EXPECT_EQ(CreateMobChainTapeSource(nullptr), E_POINTER);
    EXPECT_EQ(CreateParser(nullptr), E_POINTER);
    EXPECT_EQ(CreatePlaylist(nullptr), E_POINTER);

    MobChainChunkIF* a = nullptr;
    MobChainChunkIF* b = nullptr;
    ASSERT_EQ(CreateMobChainChunk(&a), S_OK);
    ASSERT_EQ(CreateMobChainChunk(&b), S_OK);
    // Two calls must give two objects, not one shared instance; otherwise the counts below would
    // mix.
    EXPECT_NE(a, b);
    // AddRef and Release return the new count, so 2 here proves that the factory handed out
    // exactly one reference. After the Release that returns 0 the pointer must not be used again.
    EXPECT_EQ(a->AddRef(), 2);
    EXPECT_EQ(a->Release(), 1);
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(b->Release(), 0);
}

TEST(ModuleEntry, ConformLogReceivesEntriesOnlyWhenSet)
{
    walk::RecordingLog log;
    // Relies on no earlier test in the process having left a log installed.
    EXPECT_EQ(GetConformLog(), nullptr);
    // With no log set the entry is discarded, not queued: after a log is installed the list holds
    // just the later one.
    AddConformLogEntry(L"dropped", 1);
    SetConformLog(&log);
    AddConformLogEntry(L"kept", 3);
    // The log is a local object, while the pointer to it is kept for the whole process. It has to
    // be cleared before the test ends, or later entries would go to a destroyed object.
    SetConformLog(nullptr);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].first, L"kept");
    EXPECT_EQ(log.entries[0].second, 3u);
}

TEST(ModuleEntry, ThrottleOwesTheRestOfThePreviousShare)
{
    // The wait is the time the last write was entitled to, lastSize * 1000 / rate, less the time
    // passed since, and not below 0. For 500 at rate 1000 that is 500 ms; after 200 ms 300 remain,
    // after 600 ms none. A rate of 0 means no wait, and 1 at rate 3 rounds down to 333. The last
    // row puts both times near the top of the 32-bit range, where still just their difference
    // counts: 500 - 100 = 400.
    struct Case {
        unsigned long rate, lastSize, lastTime, now;
        long wait;
    } cases[] = {
        {1000, 500, 1000, 1000, 500},
        {1000, 500, 1000, 1200, 300},
        {1000, 500, 1000, 1600, 0},
        {0, 500, 1000, 1000, 0},
        {3, 1, 0, 0, 333},
        {1000, 500, 4294967000UL, 4294967000UL + 100, 400},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThrottleControl::WaitMilliseconds(c.rate, c.lastSize, c.lastTime, c.now), c.wait)
            << c.rate << " " << c.lastSize << " " << c.now;
    // Nothing is asserted here: at rate 0 both requests should return at once, and a pause would
    // show as a slow test.
    ThrottleControl unpaced(0);
    unpaced.RequestWrite(1 << 30);
    unpaced.RequestWrite(1 << 30);
}

// ---- container helpers ----

namespace {

// Serves to tell which layer made a helper. It answers for HelperIF, leaves other identifiers to
// Unknown and refuses the actual work with E_NOTIMPL, so these tests cover the choice of a layer
// and not the opening of a container.
class FakeHelper final : public virtual HelperIF, public virtual Unknown {
public:
    explicit FakeHelper(LONG type) : type(type) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        TESSEL_ANSWER(HelperIF)
        return Unknown::QueryInterface(iid, out);
    }
    HRESULT GetInternalObject(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetInternalObjectInterface(const GUID&, IUnknown**) override { return E_NOTIMPL; }
    HRESULT OpenContainer(const wchar_t*, LONG, LONG, LONG, ContainerIF**) override { return E_NOTIMPL; }
    HRESULT OpenContainer(IStorage*, LONG, LONG, ContainerIF**) override { return E_NOTIMPL; }
    LONG type;
};

// The type is a template argument because a layer takes plain function addresses: each
// instantiation is a separate function that needs no captured state.
template <LONG Type> HRESULT makeHelper(HelperIF** out)
{
    auto* h = new FakeHelper(Type);
    return h->QueryInterface(IID_HelperIF, reinterpret_cast<void**>(out));
}

// Stands in for a look at the file's content but judges by the end of the path, case included. The
// endings used are not among the known extensions, so a path like clip.omfdata gets this far and
// is settled here.
bool acceptsOmfContent(const wchar_t* path)
{
    return std::wstring_view(path).ends_with(L".omfdata");
}

bool acceptsAafContent(const wchar_t* path)
{
    return std::wstring_view(path).ends_with(L".aafdata");
}

LONG helperType(HelperIF* helper)
{
    // HelperIF is a virtual base of FakeHelper, so static_cast cannot go down to it and
    // dynamic_cast is needed. The result is not checked: pass a helper made by makeHelper, not
    // null and not one from the library's own layers.
    return dynamic_cast<FakeHelper*>(helper)->type;
}

// Replaces both container layers for the life of the object. Helpers from the AAF layer carry type
// 0 and those from the OMF layer type 1, the numbers the case tables expect.
struct LayersInstalled {
    LayersInstalled()
    {
        ContainerLayer aaf{&makeHelper<0>, &acceptsAafContent};
        ContainerLayer omf{&makeHelper<1>, &acceptsOmfContent};
        SetContainerLayer(ContainerIF::kAAF, &aaf);
        SetContainerLayer(ContainerIF::kOMF, &omf);
    }
    ~LayersInstalled()
    {
        // Both fakes are taken out before the library restarts, so neither is left registered for
        // the tests that follow.
        SetContainerLayer(ContainerIF::kAAF, nullptr);
        SetContainerLayer(ContainerIF::kOMF, nullptr);
        // The library's own AAF layer comes back for the tests that follow in
        // this process, as a library started anew sets it.
        StopLibrary();
        StartLibrary();
    }
};

} // namespace

TEST(ContainerHelpers, ChooseTheLayerByTypeExtensionAndContent)
{
    // Declared first and therefore destroyed last, so the fake layers stay installed until the
    // helpers below have been released.
    LayersInstalled layers;
    const std::filesystem::path folder = tovaline_test::MakeTempFolder("helpers");
    // These three have endings that no extension rule covers, and they must exist on disk so that
    // the content check is reached.
    for (const char* name : {"clip.omfdata", "clip.aafdata", "clip.other"})
        std::ofstream(folder / name) << "x";
    const std::wstring dir = folder.wstring() + L"/";

    struct Case {
        std::wstring path;
        HRESULT result;
        // Type -1 marks a case that yields no helper. In the first group a known extension decides
        // in any letter case and without a file: CLIP.MXF gives 0 and x.Omf gives 1, though
        // neither was created. An unknown or absent extension passes the question to the layers'
        // content checks, and E_NOTIMPL follows when none accepts or the file is missing.
        LONG type;
    } byExtension[] = {
        {L"CLIP.MXF", S_OK, 0},
        {L"a.aaf", S_OK, 0},
        {L"a.ZRK", S_OK, 0},
        {L"take.wav", S_OK, 1},
        {L"x.Omf", S_OK, 1},
        {L"x.aif", S_OK, 1},
        {dir + L"missing", E_NOTIMPL, -1},
        {dir + L"clip.omfdata", S_OK, 1},
        {dir + L"clip.aafdata", S_OK, 0},
        {dir + L"clip.other", E_NOTIMPL, -1},
    };
    for (const Case& c : byExtension) {
        Own<HelperIF> helper;
        EXPECT_EQ(CreateHelper(c.path.c_str(), 0, &helper), c.result) << std::string(c.path.begin(), c.path.end());
        // The pointer is tested as well as the expected type, so a failed creation is reported by
        // the EXPECT above and does not crash the run inside helperType.
        if (c.type >= 0 && helper.p) {
            EXPECT_EQ(helperType(helper), c.type);
        }
    }

    // This overload takes no second argument and answers E_FAIL, not E_NOTIMPL, when no layer
    // accepts the path. An empty path ends the same way.
    Case byContent[] = {{L"", E_FAIL, -1},
                        {dir + L"clip.omfdata", S_OK, 1},
                        {dir + L"clip.aafdata", S_OK, 0},
                        {dir + L"clip.other", E_FAIL, -1}};
    for (const Case& c : byContent) {
        Own<HelperIF> helper;
        EXPECT_EQ(CreateHelper(c.path, &helper), c.result);
        if (c.type >= 0 && helper.p) {
            EXPECT_EQ(helperType(helper), c.type);
        }
    }

    Own<HelperIF> omf;
    EXPECT_EQ(CreateHelper(ContainerIF::kOMF, &omf), S_OK);
    EXPECT_EQ(helperType(omf), 1);
    Own<HelperIF> none;
    // The value 2 has no layer behind it, so the call must fail and leave the output null.
    EXPECT_EQ(CreateHelper(static_cast<ContainerIF::eType>(2), &none), E_NOTIMPL);
    EXPECT_EQ(none.p, nullptr);
    std::filesystem::remove_all(folder);
}

// ---- attributes ----

TEST(VideoAttributes, TwoFieldLayoutsKeepFieldHeights)
{
    IFPtr<MobChainVideoAttributes> held(new MobChainVideoAttributes);
    MobChainVideoAttributes& v = *held;
    // The layout is set before the sizes because the setters with TRUE depend on it. The 486 lines
    // given under layout 3 must read back as 486 there and again after the switch to layout 0; the
    // vertical offset of 20 must survive the switch too.
    v.SetFrameLayout(3);
    v.SetStoredSize(720, 486, TRUE);
    v.SetSampledView(0, 20, 720, 486, TRUE);
    LONG w = 0, h = 0, x = 0, y = 0;
    v.GetStoredSize(&w, &h);
    EXPECT_EQ(h, 486);
    v.SetFrameLayout(0);
    v.GetStoredSize(&w, &h);
    EXPECT_EQ(h, 486);
    v.GetSampledView(&x, &y, &w, &h);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(h, 486);
    // Per-field setters halve only for two-field layouts.
    v.SetStoredSize(720, 486, TRUE);
    v.GetStoredSize(&w, &h);
    EXPECT_EQ(h, 486);
    // One null output is enough to refuse the call, even though the other pointer is valid.
    EXPECT_EQ(v.GetStoredSize(nullptr, &h), E_POINTER);
}

// Uncompressed sizes follow from the pixel format: 720 * 486 * 2 bytes is 699840, and a factor of
// 4096 lifts that to 171 * 4096 = 700416. The factor need not be a power of two: 3000 gives 234 *
// 3000 = 702000, while 0 and 1 change nothing. For the compressed kind 141 the sampled height
// counts, not the stored one: with 480 stored lines, 288 sampled give 144000 and 240 give 120000.
TEST(VideoAttributes, ImageSizeWhenTheDescriptorNamesNone)
{
    struct Case {
        ULONG compression;
        LONG kind, width, hsub, vsub, layoutCode;
        LONG storedW, storedH, sampledH, frameLayout, alignment;
        LONG expectedSize, expectedLayoutCode;
    } cases[] = {
        // 8-bit 4:2:2 720x486: 699840 bytes, rounded up to the alignment factor.
        {170, 2, 8, 2, 1, 0, 720, 486, 486, 0, 4096, 700416, 0},
        {170, 2, 8, 2, 1, 0, 720, 486, 486, 0, 3000, 702000, 0},
        {170, 2, 8, 2, 1, 0, 720, 486, 486, 0, 1, 699840, 0},
        {170, 2, 8, 2, 1, 0, 720, 486, 486, 0, 0, 699840, 0},
        // Two fields of 243 lines make the same frame.
        {170, 2, 8, 2, 1, 0, 720, 243, 243, 3, 1, 699840, 0},
        // RGBA at 8 bits: four components; alpha only: one.
        {170, 1, 8, 255, 0, 1, 4, 2, 2, 0, 1, 32, 1},
        {170, 1, 8, 255, 0, 2, 4, 2, 2, 0, 1, 8, 2},
        {141, 2, 8, 2, 1, 0, 720, 480, 288, 0, 1, 144000, 0},
        {141, 2, 8, 2, 1, 0, 720, 480, 240, 0, 1, 120000, 0},
        {142, 2, 8, 2, 1, 0, 720, 480, 288, 0, 1, 288000, 0},
        {147, 2, 8, 2, 1, 0, 720, 480, 240, 0, 1, 240000, 0},
        {2400, 2, 8, 2, 1, 1024, 1920, 1080, 1080, 0, 1, 576000, 2048},
        {2401, 2, 8, 2, 1, 0, 1920, 1080, 1080, 0, 1, 480000, 0},
        {2402, 2, 8, 2, 1, 0, 1280, 720, 720, 0, 1, 240000, 0},
        {2403, 2, 8, 2, 1, 0, 1280, 720, 720, 0, 1, 288000, 0},
        {3410, 2, 10, 2, 1, 1024, 1920, 1080, 1080, 0, 1, 0, 2048},
    };
    for (const Case& c : cases) {
        IFPtr<MobChainVideoAttributes> held(new MobChainVideoAttributes);
        MobChainVideoAttributes& v = *held;
        v.SetCompressionID(c.compression);
        MobChainPixelFormat pf;
        pf.pixelKind = c.kind;
        pf.componentWidth = c.width;
        // This field has two uses: the rows of kind 2 put the horizontal subsampling here, the
        // RGBA rows of kind 1 the largest component value, 255.
        pf.horizontalOrMaximum = c.hsub;
        pf.verticalSubsampling = c.vsub;
        pf.layoutCode = c.layoutCode;
        v.SetPixelFormat(pf);
        // FALSE makes the setters take heights as given, so 243 lines under layout 3 stay 243 per
        // field and count twice in the image size.
        v.SetFrameLayout(c.frameLayout);
        v.SetStoredSize(c.storedW, c.storedH, FALSE);
        v.SetSampledView(0, 0, c.storedW, c.sampledH, FALSE);
        v.SetAlignmentFactor(c.alignment);
        // Comes after all the setters because the size is worked out from the values held at this
        // moment.
        v.DeriveImageSize();
        // Starts at -1 so that a reported 0, as the 3410 row expects, differs from an output
        // nobody wrote.
        LONG size = -1;
        v.GetImageSize(&size);
        EXPECT_EQ(size, c.expectedSize) << c.compression << " align " << c.alignment;
        v.GetPixelFormat(&pf);
        // Deriving the size also settles the layout code: both rows that pass 1024 get 2048 back,
        // even the one whose size stays 0.
        EXPECT_EQ(pf.layoutCode, c.expectedLayoutCode) << c.compression;
    }
}

TEST(Attributes, CloneCopiesAndAudioCompatibilityIgnoresTheSamplingRate)
{
    auto a = stereoAttributes();
    a->SetLength(100);
    a->SetBlockAlign(4);
    Own<MobChainMediaAttributesIF> copy;
    ASSERT_EQ(a->Clone(&copy), S_OK);
    EXPECT_EQ(copy->GetLength(), 100);
    EXPECT_EQ(copy->GetContainerKind(), 3);
    EXPECT_EQ(a->CheckCompatible(copy), S_OK);

    auto b = stereoAttributes();
    b->SetLength(100);
    b->SetBlockAlign(4);
    // Length, block alignment and layout were made equal first, so the rate is the one difference
    // when this comparison passes, and the channel count is what makes the next one fail.
    b->SetSamplingRate(44100, 1);
    EXPECT_EQ(a->CheckCompatible(b), S_OK);
    b->SetChannelCount(1);
    EXPECT_EQ(a->CheckCompatible(b), E_FAIL);

    Own<MobChainVideoAttributesIF> video;
    ASSERT_EQ(CreateMobChainVideoAttributes(&video), S_OK);
    // Attributes of another class give E_NOINTERFACE, in both directions, while the same class
    // with different values gives E_FAIL. A caller can tell the two cases apart.
    EXPECT_EQ(a->CheckCompatible(video), E_NOINTERFACE);
    EXPECT_EQ(video->CheckCompatible(a), E_NOINTERFACE);
    Own<MobChainMediaAttributesIF> videoCopy;
    ASSERT_EQ(video->Clone(&videoCopy), S_OK);
    EXPECT_EQ(video->CheckCompatible(videoCopy), S_OK);
    EXPECT_EQ(a->CheckCompatible(nullptr), E_POINTER);
}

// ---- sources, lists, slots, streams ----

TEST(SourceList, RefusesDuplicatesAndUnknownSources)
{
    IFPtr<MobChainSourceList> heldList(new MobChainSourceList);
    MobChainSourceList& list = *heldList;
    Own<MobChainTapeSourceIF> tape;
    ASSERT_EQ(CreateMobChainTapeSource(&tape), S_OK);
    tape->Initialize(MobID(kSourceA), L"A001", {24, 1}, 0);
    Own<MobChainTapeSourceIF> twin;
    ASSERT_EQ(CreateMobChainTapeSource(&twin), S_OK);
    // Same identifier, different name: the identifier alone makes it a duplicate, and the list
    // must keep the first source.
    twin->Initialize(MobID(kSourceA), L"B002", {24, 1}, 0);
    EXPECT_EQ(list.AddSource(tape), S_OK);
    EXPECT_EQ(list.AddSource(twin), E_UNEXPECTED);

    // The source must be in the list before segments can name it. The refusal also leaves the
    // reference count at 0.
    EXPECT_EQ(list.AddSlotSegment(MobID(kFileA), 0, 1, 0, MobID(kFileA), 1, 0, 0), E_UNEXPECTED);
    LONG references = -1;
    list.GetReferenceCount(&references);
    EXPECT_EQ(references, 0);
    EXPECT_EQ(list.AddSlotSegment(MobID(kSourceA), 0, 1, 0, MobID(kFileA), 1, 10, 0), S_OK);
    // Differs from the accepted segment in its source start alone, 20 against 10. The place at
    // start 0 of this slot is taken, so the first entry stays, as the 10 read back below confirms.
    EXPECT_EQ(list.AddSlotSegment(MobID(kSourceA), 0, 1, 0, MobID(kFileA), 1, 20, 0), E_UNEXPECTED);
    list.GetReferenceCount(&references);
    EXPECT_EQ(references, 1);

    MobChainSourceIF* next = nullptr;
    ASSERT_EQ(list.NextSource(&next), S_OK);
    next->Release();
    // The cursor stays at the end, so repeated calls keep failing until ResetSources. The source
    // handed out carries a reference that the caller must release.
    EXPECT_EQ(list.NextSource(&next), E_FAIL);
    EXPECT_EQ(list.NextSource(&next), E_FAIL);
    list.ResetSources();
    ASSERT_EQ(list.NextSource(&next), S_OK);
    MobChainSourceSlotIF* slot = nullptr;
    ASSERT_EQ(next->FindSlot(0, 1, &slot), S_OK);
    LONGLONG start = -1, sourceStart = -1;
    MobID ref;
    LONG track = 0, flag = 0;
    // A refused call must not advance the cursor: the valid call that follows still gets the first
    // reference.
    EXPECT_EQ(slot->NextReference(&start, &ref, &track, &sourceStart, nullptr), E_POINTER);
    ASSERT_EQ(slot->NextReference(&start, &ref, &track, &sourceStart, &flag), S_OK);
    EXPECT_EQ(sourceStart, 10);
    EXPECT_EQ(ref, MobID(kFileA));
    EXPECT_EQ(slot->NextReference(&start, &ref, &track, &sourceStart, &flag), E_FAIL);
    slot->Release();
    // A missing slot is reported with S_FALSE, which counts as success for the SUCCEEDED macro, so
    // callers have to compare with S_OK or test the pointer. The output is set to null, which
    // matters here because slot still held the address released above.
    EXPECT_EQ(next->FindSlot(1, 1, &slot), S_FALSE);
    EXPECT_EQ(slot, nullptr);
    next->Release();
}

TEST(StreamInfo, KeepsTheFirstChunksAttributesWhenReleasingChunks)
{
    // Made without attributes of its own, so whatever GetAttributes returns at the end must have
    // come from the chunk.
    auto stream = makeStream(1, 1);
    auto attributes = stereoAttributes();
    Own<MobChainChunkIF> chunk;
    ASSERT_EQ(CreateMobChainChunk(&chunk), S_OK);
    chunk->SetAttributes(attributes);
    chunk->SetFileLength(10);
    stream->AddChunk(chunk);
    EXPECT_EQ(stream->SetFileLength(12), S_OK);
    EXPECT_EQ(stream->GetTotalLength(), 12);
    // Adding the same chunk again counts as a second entry. The file length can be set through the
    // stream just while it has exactly one: two give E_NOTIMPL, none gives E_FAIL.
    stream->AddChunk(chunk);
    EXPECT_EQ(stream->SetFileLength(1), E_NOTIMPL);
    EXPECT_EQ(stream->ReleaseChunks(), S_OK);
    EXPECT_EQ(stream->GetChunkCount(), 0);
    EXPECT_EQ(stream->SetFileLength(1), E_FAIL);
    Own<MobChainMediaAttributesIF> kept;
    ASSERT_EQ(stream->GetAttributes(&kept), S_OK);
    // Both sides are brought to the same base interface, since pointers to different interfaces of
    // one object may hold different addresses.
    EXPECT_EQ(static_cast<UnknownIF*>(kept.p),
              static_cast<UnknownIF*>(static_cast<MobChainMediaAttributesIF*>(attributes.get())));
}

// ---- chunks and channels ----

TEST(Chunk, ExtendCoversTheHull)
{
    // The chunk covers 10 to 20 before each case. A piece inside it changes nothing; 5 to 8 does
    // not touch it, yet the result is 5 to 20, gap included; 15 to 25 gives 10 to 25; 0 to 40
    // swallows it.
    struct Case {
        LONGLONG start, length, expectStart, expectLength;
    } cases[] = {{12, 3, 10, 10}, {5, 3, 5, 15}, {15, 10, 10, 15}, {0, 40, 0, 40}};
    for (const Case& c : cases) {
        Own<MobChainChunkIF> chunk;
        ASSERT_EQ(CreateMobChainChunk(&chunk), S_OK);
        chunk->Initialize(MobID(kFileA), 10, 10);
        chunk->Extend(c.start, c.length);
        EXPECT_EQ(chunk->GetStart(), c.expectStart);
        EXPECT_EQ(chunk->GetLength(), c.expectLength);
    }
}

TEST(Chunk, InitializeMakesFreshIdentifiersAndMergeRefusesOtherPieces)
{
    Own<MobChainChunkIF> a, b;
    ASSERT_EQ(CreateMobChainChunk(&a), S_OK);
    ASSERT_EQ(CreateMobChainChunk(&b), S_OK);
    // A zero identifier asks for a new one, so two chunks initialized alike still differ and
    // cannot be merged.
    a->Initialize(MobID(GUID{}), 0, 5);
    b->Initialize(MobID(GUID{}), 0, 5);
    EXPECT_FALSE(IsZeroGuid(static_cast<GUID>(*a->GetMobID())));
    EXPECT_NE(*a->GetMobID(), *b->GetMobID());
    EXPECT_EQ(a->Merge(b), E_FAIL);

    // A path is kept whole, however long.
    const std::wstring longPath = L"/media/" + std::wstring(600, L'x') + L".mxf";
    a->SetPath(longPath.c_str());
    EXPECT_EQ(a->GetPath(), longPath);
    EXPECT_EQ(a->SetPath(nullptr), E_POINTER);
    // With equal identifiers the merge works in both directions: a keeps its path although b has
    // none, and b then takes over the path from a.
    b->SetMobID(*a->GetMobID());
    EXPECT_EQ(a->Merge(b), S_OK);
    EXPECT_EQ(a->GetPath(), longPath);
    EXPECT_EQ(b->Merge(a), S_OK);
    EXPECT_EQ(b->GetPath(), longPath);
    // Equal identifiers are not enough: a physical chunk and one that is not physical stay apart.
    b->SetPhysical(TRUE);
    EXPECT_EQ(a->Merge(b), E_FAIL);
    EXPECT_EQ(a->Merge(nullptr), E_POINTER);
}

TEST(Channel, SoundPiecesOfOneFileShareOneChunk)
{
    auto attributes = stereoAttributes();
    auto channel = makeChannel(1, {makeStream(1, 1, attributes), makeStream(1, 2, attributes)});
    EXPECT_EQ(channel->GetFileKindName(), L"???");
    const std::wstring name = L"AudioST01 - $$L - " + platform::GuidToString(kCapture);
    // A record of length 0 is skipped with S_FALSE, a success code, and creates no source. The
    // temporary vector lives until the end of the full expression, so data() is valid during the
    // call.
    EXPECT_EQ(channel->AddChunk(record(0, 0, kSourceA, name, 0, kFileA).data()), S_FALSE);
    EXPECT_EQ(channel->GetSourceCount(), 0);
    ASSERT_EQ(channel->AddChunk(record(0, 100, kSourceA, name, 50, kFileA).data()), S_OK);
    ASSERT_EQ(channel->AddChunk(record(100, 100, kSourceA, name, 300, kFileA).data()), S_OK);
    // Pointers from GetStreamAt and GetChunkAt are borrowed: they are not released here and stay
    // usable only as long as the channel keeps the objects.
    MobChainChunkIF* first = channel->GetStreamAt(0)->GetChunkAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, channel->GetStreamAt(1)->GetChunkAt(0));
    EXPECT_EQ(first->GetStart(), 0);
    // The second piece begins at 300 in the file and is 100 long, so the chunk reaches 400. It
    // starts at 0, not at 50 where the first piece begins.
    EXPECT_EQ(first->GetLength(), 400);
    EXPECT_EQ(channel->GetFileKindName(), L"wav");
    ASSERT_EQ(channel->GetSourceCount(), 1);
    MobChainSegmentSource* source = channel->GetSourceAt(0);
    EXPECT_TRUE(source->IsLeftSide());
    // The side and the capture come from the record's name: "$$L" marks the left side and the GUID
    // after it is the capture.
    EXPECT_EQ(source->GetCapture(), kCapture);
    EXPECT_EQ(source->GetSegmentCount(), 2);
    MobChainSegmentSource* holder = nullptr;
    ASSERT_NE(channel->FindSegment(100, &holder), nullptr);
    EXPECT_EQ(holder, source);
    // A segment is found by its exact start. Position 50 lies inside the first segment, 0 to 100,
    // and is still not found. The second argument may be null when the source is not wanted.
    EXPECT_EQ(channel->FindSegment(50, nullptr), nullptr);

    // A record of another essence file cannot widen the shared chunk.
    const GUID otherFile = {0xBBBB0002, 0, 0, {0}};
    EXPECT_EQ(channel->AddChunk(record(200, 10, kSourceA, name, 0, otherFile).data()), E_FAIL);
}

TEST(Channel, NamesWithoutAWellFormedGuidAddNothing)
{
    auto channel = makeChannel(1, {makeStream(0, 1)});
    const GUID placeholder = guidOf(L"{00020400-0000-0000-C000-000000000046}");
    // With a zero or placeholder source the name must supply the GUID, and the first three rows
    // lack a readable one. The last row has a real source and fails on its malformed capture after
    // "$$R"; a plain "Video00" with that source is accepted elsewhere.
    const std::vector<BYTE> bad[] = {
        record(0, 10, GUID{}, L"{not-a-guid}", 0, kFileA),
        record(0, 10, placeholder, L"Video00 - {1234}", 0, kFileA),
        record(0, 10, placeholder, L"Video00", 0, kFileA),
        record(0, 10, kSourceA, L"Video00 - $$R - {12345678-zzzz-0000-0000-000000000000}", 0, kFileA),
    };
    for (const auto& r : bad) {
        EXPECT_EQ(channel->AddChunk(r.data()), E_INVALIDARG);
        // The name has to be checked before anything is stored, so a refused record leaves neither
        // a source nor a chunk behind.
        EXPECT_EQ(channel->GetSourceCount(), 0);
        EXPECT_EQ(channel->GetStreamAt(0)->GetChunkCount(), 0);
    }
    // Placeholder identity: the key is the GUID after the name's first "-".
    const std::wstring name = L"Video00 - " + platform::GuidToString(kSourceA);
    ASSERT_EQ(channel->AddChunk(record(0, 10, placeholder, name, 0, kFileA).data()), S_OK);
    ASSERT_NE(channel->FindSource(kSourceA), nullptr);
}

TEST(Channel, PiecesWhoseRangesDoNotFitAreRefused)
{
    auto channel = makeChannel(1, {makeStream(0, 1)});
    // Fits a signed 64-bit value, but twice this amount does not. The second row overflows as
    // position plus length, the third as source start plus length; the first fails on its negative
    // length.
    const LONGLONG big = 0x7000000000000000LL;
    const std::vector<BYTE> bad[] = {
        record(0, -5, kSourceA, L"Video00", 0, kFileA),
        record(big, big, kSourceA, L"Video00", 0, kFileA),
        record(0, big, kSourceA, L"Video00", big, kFileA),
    };
    for (const auto& r : bad) {
        EXPECT_EQ(channel->AddChunk(r.data()), E_INVALIDARG);
        EXPECT_EQ(channel->GetSourceCount(), 0);
    }
    // A widening whose hull does not fit leaves the chunk as it was.
    ASSERT_EQ(channel->AddChunk(record(0, 10, kSourceA, L"Video00", 0, kFileA).data()), S_OK);
    MobChainChunkIF* chunk = channel->GetStreamAt(0)->GetChunkAt(0);
    chunk->SetStart(big);
    // The hull would run from -big to big + 10, a length beyond the 64-bit range. The check must
    // come before either field is written, as the unchanged start and length show.
    EXPECT_EQ(chunk->Extend(-big, 1), E_INVALIDARG);
    EXPECT_EQ(chunk->GetStart(), big);
    EXPECT_EQ(chunk->GetLength(), 10);
}

TEST(Channel, PictureStreamsGetAFileEach)
{
    auto channel = makeChannel(1, {makeStream(0, 1), makeStream(0, 2)});
    ASSERT_EQ(channel->AddChunk(record(0, 24, kSourceA, L"Video00", 0, kFileA).data()), S_OK);
    ASSERT_EQ(channel->AddChunk(record(24, 24, kSourceA, L"Video00", 24, kFileA).data()), S_OK);
    MobChainChunkIF* key = channel->GetStreamAt(0)->GetChunkAt(0);
    MobChainChunkIF* fill = channel->GetStreamAt(1)->GetChunkAt(0);
    // The first stream takes the file named in the record, while the second gets an identifier of
    // its own. This differs from sound, where the streams share a chunk.
    EXPECT_EQ(*key->GetMobID(), MobID(kFileA));
    EXPECT_NE(*fill->GetMobID(), MobID(kFileA));
    EXPECT_EQ(key->GetLength(), 48);
    EXPECT_EQ(fill->GetFileLength(), 48);
    EXPECT_EQ(channel->GetLength(), 48);
    EXPECT_EQ(channel->HasAlpha(), 1);

    Own<MobChainChunkIF> out;
    // The form with a stream identifier addresses one stream: 7 does not exist, and a null output
    // is refused before anything is added. The valid call makes a new chunk of length 5 and does
    // not widen the existing one, hence two chunks on stream 2.
    EXPECT_EQ(channel->AddChunk(record(48, 1, kSourceA, L"Video00", 48, kFileA).data(), 7, &out), E_UNEXPECTED);
    EXPECT_EQ(channel->AddChunk(record(48, 1, kSourceA, L"Video00", 48, kFileA).data(), 2, nullptr), E_POINTER);
    ASSERT_EQ(channel->AddChunk(record(48, 5, kSourceA, L"Video00", 48, kFileA).data(), 2, &out), S_OK);
    EXPECT_EQ(out->GetFileLength(), 5);
    EXPECT_EQ(channel->GetStreamAt(1)->GetChunkCount(), 2);
}

TEST(Channel, CloneAndMergeRefuseUnlikeChannels)
{
    auto attributes = stereoAttributes();
    auto channel = makeChannel(3, {makeStream(1, 1, attributes)});
    ASSERT_EQ(channel->AddChunk(record(0, 10, kSourceA, L"AudioMN0", 0, kFileA).data()), S_OK);
    Own<MobChainChannelInfoIF> copy;
    ASSERT_EQ(channel->Clone(&copy), S_OK);
    EXPECT_EQ(copy->GetChannelNumber(), 3);
    EXPECT_EQ(copy->GetSourceCount(), 1);
    // The clone is deep: it has chunks of its own that carry the same identifiers. That is why
    // merging it back finds the existing chunk and the count stays at 1.
    EXPECT_NE(copy->GetStreamAt(0)->GetChunkAt(0), channel->GetStreamAt(0)->GetChunkAt(0));
    EXPECT_EQ(channel->Merge(copy), S_OK);
    EXPECT_EQ(channel->GetStreamAt(0)->GetChunkCount(), 1);

    // Has no streams, so the channel number is the one thing that can cause the refusal. The next
    // channel likewise differs just in its edit rate.
    auto otherNumber = makeChannel(4, {});
    EXPECT_EQ(channel->Merge(otherNumber), E_FAIL);
    auto otherRate = makeChannel(3, {});
    otherRate->SetEditRate(25, 1);
    EXPECT_EQ(channel->Merge(otherRate), E_FAIL);

    // A stream of another kind under the same identifier is refused.
    auto clash = makeChannel(3, {makeStream(0, 1)});
    EXPECT_EQ(channel->Merge(clash), E_FAIL);
    EXPECT_EQ(channel->GetStreamCount(), 1);
    EXPECT_EQ(channel->Merge(nullptr), E_POINTER);
}

// ---- the description ----

namespace {

struct Description {
    // EXPECT again, because the fatal ASSERT forms cannot be used in a constructor.
    Description() { EXPECT_EQ(CreateMobChainInfo(&info), S_OK); }
    ~Description() { info->Release(); }
    MobChainInfoIF* operator->() const { return info; }
    MobChainInfoIF* info = nullptr;
};

} // namespace

TEST(Description, ChannelItemsStopAtTheLimitUntilReset)
{
    Description d;
    auto picture = makeChannel(1, {makeStream(0, 1)});
    d->AddPictureChannel(picture);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(d->AddChannelItem(record(i * 10, 10, kSourceA, L"Video00", i * 10, kFileA).data(), 1), S_OK) << i;
    // Nine records are accepted between resets, and each further one is refused without being
    // counted or stored: the chunk length stays at 9 * 10 = 90. A null record still gives
    // E_POINTER at the limit, so that check comes first.
    EXPECT_EQ(d->AddChannelItem(record(90, 10, kSourceA, L"Video00", 90, kFileA).data(), 1), E_UNEXPECTED);
    EXPECT_EQ(d->AddChannelItem(record(90, 10, kSourceA, L"Video00", 90, kFileA).data(), 1), E_UNEXPECTED);
    EXPECT_EQ(d->AddChannelItem(nullptr, 1), E_POINTER);
    EXPECT_EQ(picture->GetStreamAt(0)->GetChunkAt(0)->GetLength(), 90);
    EXPECT_EQ(d->ResetChannels(), S_OK);
    EXPECT_EQ(picture->GetStreamAt(0)->GetChunkCount(), 0);
    EXPECT_EQ(d->AddChannelItem(record(0, 10, kSourceA, L"Video00", 0, kFileA).data(), 1), S_OK);
    // A sound record for a channel the description lacks is dropped quietly.
    EXPECT_EQ(d->AddChannelItem(record(0, 10, kSourceA, L"AudioST01", 0, kFileA).data(), 5), S_OK);
}

TEST(Description, SelectionMarksPhysicalChunks)
{
    Description d;
    auto picture = makeChannel(1, {makeStream(0, 5)});
    auto sound = makeChannel(2, {makeStream(1, 1, stereoAttributes()), makeStream(1, 2)});
    d->AddPictureChannel(picture);
    d->AddSoundChannel(sound);
    // The picture record reaches its channel although it passes number 0 and the channel is number
    // 1. Sound records are matched by number, so the 2 below is needed.
    ASSERT_EQ(d->AddChannelItem(record(0, 10, kSourceA, L"Video00", 0, kFileA).data(), 0), S_OK);
    const GUID soundFile = {0x5000D, 1, 2, {3}};
    ASSERT_EQ(d->AddChannelItem(record(0, 10, kSourceA, L"AudioST01", 0, soundFile).data(), 2), S_OK);

    EXPECT_EQ(d->SelectPictureStream(5), S_OK);
    EXPECT_TRUE(picture->GetStreamAt(0)->GetChunkAt(0)->IsPhysical());
    // Picture and sound selections exclude each other: choosing sound takes the physical mark off
    // the picture chunk, and asking for the selected picture stream then fails.
    EXPECT_EQ(d->SelectSoundChannel(2), S_OK);
    EXPECT_FALSE(picture->GetStreamAt(0)->GetChunkAt(0)->IsPhysical());
    EXPECT_TRUE(sound->GetStreamAt(0)->GetChunkAt(0)->IsPhysical());
    EXPECT_TRUE(sound->GetStreamAt(1)->GetChunkAt(0)->IsPhysical());
    MobChainStreamInfoIF* stream = nullptr;
    EXPECT_EQ(d->GetSelectedPictureStream(&stream, nullptr), E_FAIL);
    LONG selected = 0;
    d->GetSelectedSoundChannel(&selected);
    EXPECT_EQ(selected, 2);

    Own<MobChainChunkIF> chunk;
    ASSERT_EQ(d->GetSelectedSoundChunk(&chunk), S_OK);
    EXPECT_EQ(*chunk->GetMobID(), MobID(soundFile));
    Own<MobChainStreamInfoIF> located;
    Own<MobChainChunkIF> locatedChunk;
    int reserved = 0;
    // The first argument just has to be non-null here; the chunk found is the very object the
    // sound selection returned.
    EXPECT_EQ(d->LocateChunk(&reserved, &located, &locatedChunk), S_OK);
    EXPECT_EQ(locatedChunk.p, chunk.p);
    EXPECT_EQ(d->LocateChunk(nullptr, &located, &locatedChunk), E_POINTER);

    EXPECT_EQ(d->SelectSoundChannel(9), E_FAIL);
    EXPECT_EQ(d->SelectPictureStream(7), E_FAIL);
}

namespace {

// Decodes the name apart from ReadSourceRecord, so an error shared by the library's reader and
// writer cannot hide in the export test. It stops at a zero unit or at the end of the field.
std::wstring nameAt(const BYTE* rec)
{
    std::wstring name;
    for (std::size_t i = 0; i < kSourceRecordNameUnits; ++i) {
        const wchar_t c = static_cast<wchar_t>(rec[48 + 2 * i] | (rec[49 + 2 * i] << 8));
        if (!c)
            break;
        name += c;
    }
    return name;
}

} // namespace

TEST(Description, ExportsSourceRecordsOfTheSelectedEssence)
{
    Description d;
    d->SetTapeName(L"A001");
    auto picture = makeChannel(1, {makeStream(0, 1)});
    auto sound = makeChannel(1, {makeStream(1, 1, stereoAttributes()), makeStream(1, 2)});
    d->AddPictureChannel(picture);
    d->AddSoundChannel(sound);
    const std::wstring soundName = L"AudioST01 - $$L - " + platform::GuidToString(kCapture);
    // The later piece goes in first, so the order expected from the export can come only from
    // sorting.
    ASSERT_EQ(d->AddChannelItem(record(24, 24, kSourceA, L"Video00", 1024, kFileA).data(), 1), S_OK);
    ASSERT_EQ(d->AddChannelItem(record(0, 24, kSourceA, L"Video00", 1000, kFileA).data(), 1), S_OK);
    const GUID soundFile = {0x5000D, 1, 2, {3}};
    ASSERT_EQ(d->AddChannelItem(record(0, 48000, kSourceA, soundName, 0, soundFile).data(), 1), S_OK);

    BYTE* block = nullptr;
    LONG count = -1;
    EXPECT_EQ(d->ExportSourceRecords(&block, nullptr), E_POINTER);
    // Without a selection the export succeeds with a null block and a count of 0, so callers must
    // look at the count before reading.
    ASSERT_EQ(d->ExportSourceRecords(&block, &count), S_OK);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(count, 0);

    // Picture: two records sorted by essence position, the essence file's UMID last.
    ASSERT_EQ(d->SelectPictureStream(1), S_OK);
    // The records lie one behind the other in a single block that the caller owns and must return
    // with GlobalFree.
    ASSERT_EQ(d->ExportSourceRecords(&block, &count), S_OK);
    ASSERT_EQ(count, 2);
    std::vector<BYTE> expected0 = record(0, 24, kSourceA, L"Video00", 1000, kFileA);
    std::vector<BYTE> expected1 = record(24, 24, kSourceA, L"Video00", 1024, kFileA);
    EXPECT_EQ(std::vector<BYTE>(block, block + kSourceRecordSize), expected0);
    EXPECT_EQ(std::vector<BYTE>(block + kSourceRecordSize, block + 2 * kSourceRecordSize), expected1);
    GlobalFree(block);

    // Sound: the layout label, one digit per stream, the side and the capture.
    ASSERT_EQ(d->SelectSoundChannel(1), S_OK);
    ASSERT_EQ(d->ExportSourceRecords(&block, &count), S_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(nameAt(block), soundName);
    EXPECT_EQ(std::vector<BYTE>(block, block + kSourceRecordSize), record(0, 48000, kSourceA, soundName, 0, soundFile));
    GlobalFree(block);

    // Read back, the exported records describe the same sources.
    Description again;
    auto sound2 = makeChannel(1, {makeStream(1, 1, stereoAttributes()), makeStream(1, 2)});
    again->AddSoundChannel(sound2);
    ASSERT_EQ(d->ExportSourceRecords(&block, &count), S_OK);
    ASSERT_EQ(again->AddChannelItem(block, 1), S_OK);
    // Freed before the sources are compared, so the second description must not depend on the
    // block once the call has returned.
    GlobalFree(block);
    ASSERT_EQ(sound2->GetSourceCount(), 1);
    EXPECT_EQ(sound2->GetSourceAt(0)->IsEqual(sound->GetSourceAt(0)), S_OK);
}

TEST(Description, FileNamesTapeNamesAndFlags)
{
    Description d;
    // Every name has to end with a semicolon. "a;b;" holds two names, while in "a;b" below the b
    // is not closed and GetFileName(1) returns null.
    EXPECT_EQ(d->SetFileNameList(L"a;b;"), S_OK);
    EXPECT_EQ(std::wstring(d->GetFileName(1)), L"b");
    EXPECT_EQ(d->GetFileName(2), nullptr);
    // Starts with text already in it to show that GetFileNameList appends to the string and does
    // not replace it.
    std::wstring list = L">";
    d->GetFileNameList(&list);
    EXPECT_EQ(list, L">a;b;");
    Description partial;
    partial->SetFileNameList(L"a;b");
    EXPECT_EQ(partial->GetFileName(1), nullptr);

    Description tape;
    tape->SetTapeName(L"A001");
    EXPECT_EQ(tape->GetTapeName(), L"A001");
    EXPECT_TRUE(tape->HasSourceNameOnly());
    // Once a file name is present the tape name set earlier is no longer reported; a fixed word
    // takes its place.
    tape->AddFileName(L"clip.mov");
    EXPECT_EQ(tape->GetTapeName(), L"File");
    Description still;
    still->AddPictureChannel(makeChannel(1, {makeStream(0, 1)}));
    still->AddFileName(L"frame.dpx");
    EXPECT_EQ(still->GetTapeName(), L"File Still");

    ULONG flags = 0;
    d->SetOptionFlags(2, 2);
    d->GetOptionFlags(&flags);
    // Reads back 7, which is 4 + 2 + 1, after a call that passes 2: the result is more than the
    // value passed in.
    EXPECT_EQ(flags, 7u);
    // The temporary description lives to the end of the full expression, so the result has to be
    // used within that same statement.
    EXPECT_TRUE(Description()->GetPreserveAspect());
    EXPECT_FALSE(IsZeroGuid(static_cast<GUID>(Description()->GetClipID())));
}

TEST(Description, TapeSourcesKeepOneNamePerIdentifier)
{
    Description d;
    EXPECT_EQ(d->AddTapeSource(MobID(kSourceA), L"A001", {24, 1}, 0), S_OK);
    // Repeating the same identifier and name is accepted here, unlike AddSource on the source
    // list, which refuses a second source with a known identifier. A different name is refused,
    // and an identifier that belongs to a film source gives E_NOINTERFACE.
    EXPECT_EQ(d->AddTapeSource(MobID(kSourceA), L"A001", {24, 1}, 0), S_OK);
    EXPECT_EQ(d->AddTapeSource(MobID(kSourceA), L"B002", {24, 1}, 0), E_UNEXPECTED);
    EXPECT_EQ(d->AddFilmSource(MobID(kFileA), {24, 1}, nullptr), S_OK);
    EXPECT_EQ(d->AddTapeSource(MobID(kFileA), L"A001", {24, 1}, 0), E_NOINTERFACE);
    MobID first;
    ASSERT_EQ(d->GetFirstSourceID(&first), S_OK);
    EXPECT_EQ(first, MobID(kSourceA));
    EXPECT_EQ(Description()->GetFirstSourceID(&first), E_FAIL);
}

TEST(Description, CopyChannelsMergesAndClones)
{
    Description a, b;
    auto pictureB = makeChannel(1, {makeStream(0, 1)});
    b->AddPictureChannel(pictureB);
    b->AddSoundChannel(makeChannel(2, {makeStream(1, 1, stereoAttributes())}));
    ASSERT_EQ(b->AddChannelItem(record(0, 10, kSourceA, L"Video00", 0, kFileA).data(), 1), S_OK);
    ASSERT_EQ(a->CopyChannelsFrom(b.info), S_OK);
    ASSERT_NE(a->GetPictureChannel(), nullptr);
    // An empty description receives clones, so later changes to one side do not reach the channels
    // of the other.
    EXPECT_NE(a->GetPictureChannel(), pictureB.get());
    EXPECT_EQ(a->GetSoundChannelCount(), 1);
    // The second copy finds channels already there and merges into them. The chunk identifiers
    // match, so nothing doubles: one chunk, length 10.
    EXPECT_EQ(a->CopyChannelsFrom(b.info), S_OK);
    EXPECT_EQ(a->GetPictureChannel()->GetStreamAt(0)->GetChunkCount(), 1);
    EXPECT_EQ(a->GetLength(), 10);
    EXPECT_EQ(a->CopyChannelsFrom(nullptr), E_POINTER);
}

// The video media parser over a fake video HAL registered as the active one:
// its file-parser service records how the parser opens files and hands out a
// HAL file of its own.
#include "video/video_hal_parser.h"

#include "parser_objects.h"
#include "served_classes.h"
#include "test_files.h"

#include <corbel/file_parsers.h>
#include <harlen/video_storage_format.h>

#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/fake_video_control.h>
#include <tovaline_testing/registry_values.h>

#include <corbel/generic_objects.h>
#include <corbel/hal.h>
#include <corbel/media_stores.h>
#include <corbel/pixel_formats.h>
#include <corbel/storage_descriptors.h>
#include <kestral/pixel_format_ids.h>
#include <pirvel/mob_chain.h>

#include <cstring>

namespace {

using namespace harlen_test;

// {18829291-03F0-11D4-922B-009027BC38C0}
const GUID kHalVideoMediaClass = CLSID_KQVideoHalFileParser;
// {5C1E0F3A-7B2D-4E61-9A55-0D3C6B8E2F41}: the fake HAL of these tests.
const GUID kFakeHalClass = {0x5C1E0F3A, 0x7B2D, 0x4E61, {0x9A, 0x55, 0x0D, 0x3C, 0x6B, 0x8E, 0x2F, 0x41}};
// The one record kind that FakeHalFile::GetClipFormat answers; a request with another GUID gets
// E_INVALIDARG.
const GUID kStorageFormatProperty = {0xDB3DFFDF, 0x1EF5, 0x420D, {0xAB, 0xEF, 0x44, 0x68, 0x6B, 0x77, 0x17, 0xA8}};

// Stream information that answers only whether the media is a still picture.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define FAKE_CHAIN_SLOT(name, params, args)                                                                            \
    STDMETHODIMP name params override                                                                                  \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
// The slot list names a model and a face; the face type alone tells the generated SetComponent
// overloads apart, so the method name can stay the same. The getter macro below works the same
// way.
#define FAKE_CHAIN_SET(Model, Face)                                                                                    \
    STDMETHODIMP SetComponent(TRASKEL::Face*) override                                                                 \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
#define FAKE_CHAIN_GET(Model, Face)                                                                                    \
    STDMETHODIMP GetComponent(TRASKEL::Face**) override                                                                \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
// Expands to nothing, for the entries of the slot list that need no method here.
#define FAKE_CHAIN_NOTHING(name, params, args)
// Fills every slot of the chain interface with E_NOTIMPL, so that a derived fake overrides just
// the answers a test needs.
class UnansweringChain : public IMobChainInfo {
public:
    // The interface's own slot list calls the macros above once per slot, which keeps this class
    // in step with the interface without writing out its methods. The macros are undefined right
    // after, as they serve this one expansion.
    TRASKEL_SLOTS_MobChainInfo(FAKE_CHAIN_SLOT, FAKE_CHAIN_SLOT, FAKE_CHAIN_SET, FAKE_CHAIN_GET, FAKE_CHAIN_NOTHING)
};
#undef FAKE_CHAIN_SLOT
#undef FAKE_CHAIN_SET
#undef FAKE_CHAIN_GET
#undef FAKE_CHAIN_NOTHING
#pragma GCC diagnostic pop

// Lives as a member of FakeHalFile, so references neither keep it alive nor destroy it.
class StillInformation final : public UnansweringChain {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IMobChainInfo)
            return E_NOINTERFACE;
        *ppv = static_cast<IMobChainInfo*>(this);
        return S_OK;
    }
    // Fixed answers: nothing is counted, because the enclosing HAL file decides how long this
    // object lives.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // The assignment binds tighter than the comma, so TRUE is stored first and S_OK is what the
    // method returns.
    STDMETHODIMP IsStillImage(BOOL* out) override { return *out = TRUE, S_OK; }
};

// Takes a whole signature as one argument: the commas between its parameters sit inside the
// signature's own parentheses and do not split it.
#define FAKE_NOTIMPL(signature)                                                                                        \
    STDMETHODIMP signature override                                                                                    \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }

// The HAL file: its storage format, frame count and image stream.
class FakeHalFile final : public IKQHwClip, public IKQImageStreamParser {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // Both bases bring an IUnknown, so the cast has to choose one; identity goes through the
        // image stream. The clip face is not answered here, since the parser receives it directly
        // from FakeService::OpenMediaFile.
        if (riid == IID_IUnknown || riid == IID_IKQImageStreamParser)
            *ppv = static_cast<IKQImageStreamParser*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // A real count, unlike the other fakes here, so that a test can check that the parser gives
    // back what it took. It starts at 1 for the fixture, and Release never deletes, as the file is
    // a member of the service.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetClipFormat(const GUID* kind, void* record) override
    {
        // The kind is checked before the record is touched. The caller's record must have room for
        // the whole storage format, which is copied in one assignment.
        if (!kind || *kind != kStorageFormatProperty)
            return E_INVALIDARG;
        *static_cast<tagKQHwVideoStorageFormat*>(record) = storage;
        return S_OK;
    }
    // The fixed length that the reading test expects back as format.frames.
    STDMETHODIMP GetClipLength(LONGLONG* frames) override { return *frames = 25, S_OK; }
    FAKE_NOTIMPL(SetClipMetadata(ULONG, const void*, ULONG))
    FAKE_NOTIMPL(GetClipMetadata(ULONG, void**, ULONG*))
    FAKE_NOTIMPL(SetClipOwner(IMobChainInfo*))
    FAKE_NOTIMPL(QueryClipPair(ULONG, ULONG, ULONG*, ULONG*))
    STDMETHODIMP GetClipOwner(IMobChainInfo** owner) override
    {
        *owner = still ? &information : nullptr;
        // Without the still flag the owner is null and the call fails, which leaves the parser to
        // the frame rate of the storage format; with it, the chain's IsStillImage answers TRUE and
        // the parser reports a rate of -1.0.
        return still ? S_OK : E_NOTIMPL;
    }
    FAKE_NOTIMPL(GetClipStreamOffset(LONGLONG*))
    FAKE_NOTIMPL(FlushClip())
    FAKE_NOTIMPL(GetClipFileTime(FILETIME*))
    FAKE_NOTIMPL(ReadImage(IKQImage*, LONG))
    FAKE_NOTIMPL(WriteImage(IKQImage*, LONG))
    FAKE_NOTIMPL(Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR))
    FAKE_NOTIMPL(SetOption(ULONG, BOOL))
    FAKE_NOTIMPL(Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR))

    ULONG refs = 1;
    // Zeroed here and filled by the fixture's SetUp; GetClipFormat hands out a copy, so changes
    // between two calls are seen by the second.
    tagKQHwVideoStorageFormat storage{};
    bool still = false;
    StillInformation information;
};

// What one OpenMediaFile call was given. The path is copied and the description reduced to its
// presence and width, so nothing here depends on the caller's pointers after the call.
struct OpenCall {
    std::wstring path;
    DWORD openFlags;
    DWORD planes;
    bool description;
    DWORD width;
    GUID kind;
};

// The file-parser service: records the opens and lists one track.
class FakeService final : public IKQHwMediaStore {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQHwMediaStore)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQHwMediaStore*>(this);
        AddRef();
        return S_OK;
    }
    // Constant counts: the service is a member of FakeHal and lives as long as the fixture,
    // whatever its users take or release.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    FAKE_NOTIMPL(QueryStoreValues(DWORD, DWORD, DWORD*, DWORD*))
    FAKE_NOTIMPL(CreateRecordClip(const wchar_t*, DWORD, DWORD, const tagKQHwVideoStorageFormat*, IUnknown**))
    FAKE_NOTIMPL(DeleteMediaFiles(const wchar_t*))
    STDMETHODIMP OpenMediaFile(const wchar_t* name, DWORD openFlags, DWORD planes, DWORD*,
                               const tagKQHwVideoStorageFormat* format, IKQHwClip** out, GUID kind) override
    {
        // A missing description is recorded as false with width 0, so a test can tell reading from
        // writing. The name must not be null, because a std::wstring is built from it.
        opens.push_back({name, openFlags, planes, format != nullptr, format ? format->format.dwWidth : 0, kind});
        // The caller receives a reference of its own: the count goes from 1 to 2 here and must be
        // back at 1 once the parser has closed.
        file.AddRef();
        *out = &file;
        return S_OK;
    }
    STDMETHODIMP EnumMediaFiles(const wchar_t*, WORD* count, tagKQHwMediaFileRecord*** records) override
    {
        *count = 1;
        *records = static_cast<tagKQHwMediaFileRecord**>(CoTaskMemAlloc(sizeof(tagKQHwMediaFileRecord*)));
        // The array, the record and its path are three separate task allocations, as the receiver
        // of such a list expects to free them with CoTaskMemFree.
        auto* track = static_cast<tagKQHwMediaFileRecord*>(CoTaskMemAlloc(sizeof(tagKQHwMediaFileRecord)));
        // The allocation is raw memory; constructing the record in place gives the members not set
        // below defined values.
        new (track) tagKQHwMediaFileRecord();
        track->planes = trackPlanes;
        // Room for the three characters of "t.g" and the terminator.
        track->path = static_cast<wchar_t*>(CoTaskMemAlloc(4 * sizeof(wchar_t)));
        std::wcscpy(track->path, L"t.g");
        (*records)[0] = track;
        return S_OK;
    }
    FAKE_NOTIMPL(ReservedOperation(DWORD, DWORD, DWORD, DWORD, DWORD))
    FAKE_NOTIMPL(QueryMediaFiles(const wchar_t*, DWORD*))
    FAKE_NOTIMPL(CreateRecordClipList(DWORD, IUnknown**))
    FAKE_NOTIMPL(GetMediaFileNames(const GUID*, const wchar_t*, wchar_t*, wchar_t*, DWORD))

    std::vector<OpenCall> opens;
    // Handed out with the listed track and expected back in the open for reading. The lowest bit
    // stands for alpha: the writing test expects 0x3801 with it and 0x3800 without.
    DWORD trackPlanes = 0x3801;
    FakeHalFile file;
};

// The video HAL: its control (compressions) and its storage, whose store 0
// is the file-parser service unless the test takes it away.
class FakeHal final : public tovaline_test::FakeVideoControl, public IKQHwMediaStores {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // The storage face is added here and every other request goes to the control fake, so both
        // faces are reached from one object.
        if (iid == IID_IKQHwStorage) {
            *out = static_cast<IKQHwMediaStores*>(this);
            AddRef();
            return S_OK;
        }
        return FakeVideoControl::QueryInterface(iid, out);
    }
    // Both bases declare the reference methods; forwarding them to the control fake gives the two
    // faces a single count.
    STDMETHODIMP_(ULONG) AddRef() override { return FakeVideoControl::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return FakeVideoControl::Release(); }
    // The storage face has open and enumeration methods of its own, and these refuse. A parser
    // that used them instead of store 0 would leave no entry in the service's opens.
    FAKE_NOTIMPL(GetStoreCount(DWORD*))
    FAKE_NOTIMPL(GetStoreName(DWORD, wchar_t**))
    STDMETHODIMP GetStore(DWORD index, IKQHwMediaStore** store) override
    {
        *store = index == 0 && withService ? &service : nullptr;
        // Success even when there is no store: a caller has to look at the pointer as well as the
        // result. The service is handed out without AddRef because its count is constant.
        return S_OK;
    }
    FAKE_NOTIMPL(GetRecordCapacity(DWORD, const tagKQHwVideoStorageFormat*, DWORD*))
    FAKE_NOTIMPL(GetStreamFactor(DWORD, DWORD*))
    FAKE_NOTIMPL(CopyMediaFiles(DWORD, const wchar_t*, DWORD, const wchar_t*, IUnknown*))
    FAKE_NOTIMPL(SplitMediaFile(const tagKQHwSplitRequest*))
    FAKE_NOTIMPL(SplitMediaFileEx(const tagKQHwSplitRequest*))
    FAKE_NOTIMPL(OpenMediaFile(const wchar_t*, DWORD, DWORD, DWORD, DWORD, DWORD*, const tagKQHwVideoStorageFormat*,
                               IKQHwClip**))
    FAKE_NOTIMPL(EnumMediaFiles(const wchar_t*, WORD*, tagKQHwMediaFileRecord***))
    FAKE_NOTIMPL(AddStore(tagKQHalStorageDesc*))
    FAKE_NOTIMPL(ModifyStore(tagKQHalStorageDesc*))
    FAKE_NOTIMPL(GetStoreInfo(tagKQHalStorageDesc*))
    FAKE_NOTIMPL(RemoveAllStores())
    FAKE_NOTIMPL(FindMediaFile(const wchar_t*, DWORD*))
    FAKE_NOTIMPL(BeginStoreChanges())
    FAKE_NOTIMPL(EndStoreChanges())
    FAKE_NOTIMPL(FindOpenClip(const wchar_t*, const wchar_t*, DWORD, DWORD, IKQHwClip**))

    FakeService service;
    // Must be cleared before the parser opens a file for GetStore to answer with null.
    bool withService = true;
};

// CreateFakeHal is a plain function without state of its own, so it finds the current test's HAL
// through this pointer.
FakeHal* g_hal = nullptr;

HRESULT CreateFakeHal(REFCLSID clsid, REFIID riid, void** out)
{
    // Fails for other classes, and also outside the time between SetUp and TearDown, when no HAL
    // exists.
    if (clsid != kFakeHalClass || !g_hal)
        return CLASS_E_CLASSNOTAVAILABLE;
    // The virtual call lands in FakeHal::QueryInterface, so the storage face can be asked for here
    // as well as the control.
    return static_cast<IKQHwVideoControl*>(g_hal)->QueryInterface(riid, out);
}

#undef FAKE_NOTIMPL

// Registers the fake HAL in a registry of the test's own and installs a 1920 by 1080 project. The
// HAL is not started by SetUp; a test does that through HalParser.
class VideoHalParser : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        // The registry has to point into the scratch folder before the HAL is registered, or the
        // registration would go elsewhere.
        platform::SetRegistryPath(Wide(Path("registry.db")));
        // Ends whatever an earlier test left initialised, so that KQInitGenericObjects below
        // starts afresh with this registry and these classes.
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
        // The two compressions on offer. Tests pick 500 as the compressed one, use 1 as the
        // uncompressed one, and 777 as one that is not in the list.
        m_hal.compressions = {tovaline_test::MakeCompression(1, 0, 0, L"Uncompressed", L""),
                              tovaline_test::MakeCompression(500, 0x30, 4, L"DV", L"DV 25")};
        // Set before the classes are served, since CreateFakeHal refuses while the pointer is
        // null.
        g_hal = &m_hal;
        ASSERT_TRUE(ServeTestClasses(&CreateFakeHal));
        HMODULE server = LoadLibraryW(platform::FromUtf8(TOVALINE_BIN_DIR "/libpendra_test_effects.so").c_str());
        HKEY key = KQRegisterVideoHAL(L"Fake", &kFakeHalClass, server, 1);
        ASSERT_NE(key, nullptr);
        // Closes just the handle that the registration returned; the registered values stay.
        RegCloseKey(key);
        // The active HAL key may be cached from before the registration above.
        KQHWEmptyActiveHalKeyCache();
        ASSERT_EQ(KQInitGenericObjects(), S_OK);
        m_content = tovaline_test::InstallHDContent();
        // With 1920 by 1080 pixels a 16:9 picture has square ones: (16 / 9) / (1920 / 1080) = 1.0,
        // the pixel aspect the reading test expects.
        m_content->SetLong(L"Project Hardware AspectRatio Numerator", 16);
        m_content->SetLong(L"Project Hardware AspectRatio Denominator", 9);
        m_content->SetLong(L"Project Hardware Attributes", 0);
        FakeHalFile& file = m_hal.service.file;
        // The storage format of the HAL file, which the reading test sees again as raster, rate
        // and, through vcid 1, the name "Uncompressed".
        file.storage.dwSize = 384;
        file.storage.format = tovaline_test::MakeFormat(0, 25.0, 1920, 1080, MFIF_CbYCrY709_16, 1);
        file.storage.vcid = 1;
        file.storage.dRatio = 1.0;
    }
    void TearDown() override
    {
        // Undone while the fake HAL still exists: the generic objects end first, then the class
        // factory is withdrawn, and the pointer it reads is cleared last.
        KQContentSetContent(nullptr);
        KQTermGenericObjects();
        KQHWEmptyActiveHalKeyCache();
        ServeTestClasses(nullptr);
        g_hal = nullptr;
        ScratchTest::TearDown();
    }
    // The module's class for the media, once the video HAL runs.
    Com<IKQMediaFileParser> HalParser()
    {
        Com<IUnknown> control;
        // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and cannot
        // stand in a function that returns one. Asking for the control is what starts the HAL.
        EXPECT_EQ(KQHWGetHwVideoControl(IID_IKQHwVideoControl, control.put_void()), S_OK);
        EXPECT_TRUE(KQHWIsVideoHALInstantiated());
        // Must come after the HAL has started: the same class gives a different parser before
        // that.
        return CreateParser(kHalVideoMediaClass);
    }
    // The settings block that SetSettings and EditSettings take, with the project's raster as its
    // default.
    static std::vector<std::uint8_t> Block(ULONG vcid, double ratio, DWORD width = 1920, DWORD height = 1080)
    {
        const tagKQHwVideoFormat format = tovaline_test::MakeFormat(0, 25.0, width, height, MFIF_CbYCrY709_16, 1);
        const harlen::VideoStorageBytes bytes = harlen::MakeVideoStorageFormat(format, vcid, ratio);
        return {bytes.begin(), bytes.end()};
    }
    void ProjectCompression(ULONG vcid)
    {
        // The compression number is stored as a double, like the ratio beside it.
        m_content->Set(L"Project Compression Type", static_cast<double>(vcid));
        m_content->Set(L"Project Compression Ratio", 1.0);
    }
    static tagKQImageStreamFormat Raster(LONG width, LONG height, BOOL alpha = FALSE)
    {
        // All other members stay zero, so a test sets no more of the stream format than its raster
        // and alpha.
        tagKQImageStreamFormat format{};
        format.size = sizeof format;
        format.width = width;
        format.height = height;
        format.hasAlpha = alpha;
        return format;
    }

    // The test framework builds a new fixture for each test, so the recorded opens, the reference
    // count and the switches start fresh every time.
    FakeHal m_hal;
    tovaline_test::StandInContent* m_content = nullptr;
};

TEST_F(VideoHalParser, TheClassServesThisParserOnlyWithTheHalRunning)
{
    // The comparison depends on no HAL running yet; HalParser below changes that for the rest of
    // the test.
    ASSERT_FALSE(KQHWIsVideoHALInstantiated());
    Com<IKQMediaFileParser> without = CreateParser(kHalVideoMediaClass);
    ASSERT_TRUE(without);
    // The parser without the HAL is its own image stream.
    EXPECT_TRUE(Query<IKQImageStreamParser>(without.get(), IID_IKQImageStreamParser));

    Com<IKQMediaFileParser> parser = HalParser();
    ASSERT_TRUE(parser);
    EXPECT_FALSE(Query<IKQImageStreamParser>(parser.get(), IID_IKQImageStreamParser)); // nothing open
    for (const auto& [mode, expected] : {std::pair{1ul, 0x1019Bul}, std::pair{2ul, 0x101BBul}}) {
        // After the first call this holds a nonzero value, so the zero checked below proves that
        // the second call wrote it.
        ULONG capabilities = 0;
        ASSERT_EQ(parser->GetCapabilities(mode, 1, &capabilities), S_OK);
        EXPECT_EQ(capabilities, expected);
        ASSERT_EQ(parser->GetCapabilities(mode, 2, &capabilities), S_OK);
        EXPECT_EQ(capabilities, 0u);
    }
}

TEST_F(VideoHalParser, ReadingGoesThroughTheServiceAndTheHalFile)
{
    Com<IKQMediaFileParser> parser = HalParser();
    // Refused by its ending before the service is asked: the next open is the first one recorded.
    EXPECT_EQ(parser->OpenFile(L"/media/clip.avi", 1), E_INVALIDARG);
    // The upper-case ending shows that the comparison ignores case, while the path reaches the
    // service unchanged.
    ASSERT_EQ(parser->OpenFile(L"/media/clip.GEN", 0x30000001), S_OK);
    ASSERT_EQ(m_hal.service.opens.size(), 1u);
    // A reference into the vector, good until another open is recorded and may move its elements.
    const OpenCall& call = m_hal.service.opens[0];
    EXPECT_EQ(call.path, L"/media/clip.GEN");
    EXPECT_EQ(call.openFlags, 0u);
    EXPECT_EQ(call.planes, 0x3801u);
    EXPECT_EQ(call.kind, KQHW_FILE_FORMAT_GEN);

    tagKQImageStreamFormat format{};
    format.size = sizeof format;
    ASSERT_EQ(parser->GetStreamFormat(1, 0, &format), S_OK);
    EXPECT_EQ(format.frames, 25);
    EXPECT_EQ(format.width, 1920);
    EXPECT_EQ(format.height, 1080);
    EXPECT_TRUE(format.hasAlpha); // the listed track carries alpha
    EXPECT_DOUBLE_EQ(format.frameRate, 25.0);
    EXPECT_DOUBLE_EQ(format.pixelAspect, 1.0);
    EXPECT_EQ(format.writerValue, 1u);
    EXPECT_GT(format.components, 0);
    // The file has one image stream, number 0.
    EXPECT_EQ(parser->GetStreamFormat(1, 1, &format), E_INVALIDARG);
    // Changed while the file is open: the next GetStreamFormat sees it, so the parser asks the HAL
    // file again instead of keeping its first answer.
    m_hal.service.file.still = true;
    ASSERT_EQ(parser->GetStreamFormat(1, 0, &format), S_OK);
    EXPECT_DOUBLE_EQ(format.frameRate, -1.0); // a still picture has no rate

    // The HAL file's stream is reached through the parser and from it.
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    EXPECT_EQ(stream.get(), static_cast<IKQImageStreamParser*>(&m_hal.service.file));
    EXPECT_EQ(Query<IKQImageStreamParser>(parser.get(), IID_IKQImageStreamParser).get(), stream.get());
    // The test's own reference has to go first, or the count checked at the end would be 2 and not
    // 1.
    stream.reset();
    wchar_t name[32] = {};
    ASSERT_EQ(parser->GetCompressionName(name, 32), S_OK);
    EXPECT_STREQ(name, L"Uncompressed");

    ASSERT_EQ(parser->Close(), S_OK);
    Com<IKQImageStreamParser> none;
    // Closing drops the HAL file, so there is no stream to hand out any more.
    EXPECT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, none.put_void()), E_NOINTERFACE);
    EXPECT_EQ(m_hal.service.file.refs, 1u);
}

TEST_F(VideoHalParser, WritingAsksForAlphaOutsideOmfAndGivesTheOutputDescription)
{
    struct Case {
        const wchar_t* path;
        BOOL alpha;
        DWORD planes;
        GUID kind;
    };
    // Alpha is requested in the first two cases, yet the ".omf" open must ask for 0x3800, without
    // the alpha bit; the ".mxf" case has no alpha to begin with.
    for (const Case& c : {Case{L"/out/a.gen", TRUE, 0x3801, KQHW_FILE_FORMAT_GEN},
                          Case{L"/out/a.omf", TRUE, 0x3800, KQHW_FILE_FORMAT_OMF},
                          Case{L"/out/a.mxf", FALSE, 0x3800, KQHW_FILE_FORMAT_MXF_PAIR}}) {
        // The service outlives each pass; without this the second pass would count two opens.
        m_hal.service.opens.clear();
        Com<IKQMediaFileParser> parser = HalParser();
        tagKQImageStreamFormat format = Raster(1280, 720, c.alpha);
        // Has to precede the open, which builds the output description from it: the recorded width
        // is 1280, not the project's 1920.
        ASSERT_EQ(parser->SetStreamFormat(1, 1, &format), S_OK);
        ASSERT_EQ(parser->OpenFile(c.path, 0x30000002), S_OK);
        ASSERT_EQ(m_hal.service.opens.size(), 1u);
        EXPECT_EQ(m_hal.service.opens[0].openFlags, 0x08001000u);
        EXPECT_EQ(m_hal.service.opens[0].planes, c.planes);
        EXPECT_EQ(m_hal.service.opens[0].kind, c.kind);
        EXPECT_TRUE(m_hal.service.opens[0].description);
        EXPECT_EQ(m_hal.service.opens[0].width, 1280u);
        // An open file keeps its stream format.
        EXPECT_EQ(parser->SetStreamFormat(1, 1, &format), E_ACCESSDENIED);
        // The file is still open here, yet the answer is not E_ACCESSDENIED, so the argument is
        // checked before the open state.
        EXPECT_EQ(parser->SetStreamFormat(1, 2, &format), E_INVALIDARG);
    }
}

TEST_F(VideoHalParser, SettingsTakeAnOfferedCompressionAndCheckTheRaster)
{
    ProjectCompression(1);
    Com<IKQMediaFileParser> parser = HalParser();
    // Valid because the HAL is running; without it the class makes a parser of another type and
    // this cast would be wrong.
    auto* hal = static_cast<CKQMediaFileParserVideoHal*>(parser.get());
    std::vector<std::uint8_t> dv = Block(500, 1.0);
    // One byte short of the block's size: refused, and the description keeps the project's
    // compression 1.
    EXPECT_EQ(parser->SetSettings(dv.data(), 383), E_FAIL);
    EXPECT_EQ(hal->Description().vcid, 1u);
    EXPECT_EQ(parser->SetSettings(nullptr, 384), E_POINTER);
    ASSERT_EQ(parser->SetSettings(dv.data(), 384), S_OK);
    EXPECT_EQ(hal->Description().vcid, 500u);
    EXPECT_EQ(hal->Description().format.dwWidth, 1920u); // the project's raster
    wchar_t name[32] = {};
    ASSERT_EQ(parser->GetCompressionName(name, 32), S_OK);
    EXPECT_STREQ(name, L" DV ");
    // A compression the HAL does not offer leaves the project's.
    std::vector<std::uint8_t> unknown = Block(777, 1.0);
    // S_OK does not mean that the block's compression was taken; number 777 is not offered, so the
    // description goes back from 500 to 1.
    ASSERT_EQ(parser->SetSettings(unknown.data(), 384), S_OK);
    EXPECT_EQ(hal->Description().vcid, 1u);

    // Another raster than the project's: refused for compressed output.
    tagKQImageStreamFormat small = Raster(1280, 720);
    ASSERT_EQ(parser->SetStreamFormat(1, 1, &small), S_OK);
    // Number 777 falls back to the uncompressed 1 again, and for that a 1280 by 720 stream is
    // accepted in a 1920 by 1080 project.
    EXPECT_EQ(parser->SetSettings(unknown.data(), 384), S_OK); // uncompressed
    // The cast is needed because the literal does not fit a signed 32-bit value and would be
    // compared as unsigned.
    EXPECT_EQ(parser->SetSettings(dv.data(), 384), static_cast<HRESULT>(0xD62E4402));
    // A project of ten-bit pictures.
    m_content->SetGuid(L"Image Format (GUID)", MFIF_CbYCrY709_V210);
    ULONG bits = 0;
    // Makes sure that this picture format really counts as ten bits with compression 500, on which
    // the refusal below rests.
    ASSERT_EQ(KQHWGetNumOfBitsPerChannel(MFIF_CbYCrY709_V210, 500, &bits), S_OK);
    ASSERT_EQ(bits, 10u);
    m_hal.compressions.push_back(tovaline_test::MakeCompression(500, 0x30, 4, L"DV", L"DV 25"));
    // The stream is still 1280 by 720, so this answer comes ahead of the raster's 0xD62E4402. The
    // refusal does not roll back: the description already holds the new picture format and
    // compression.
    EXPECT_EQ(parser->SetSettings(dv.data(), 384), static_cast<HRESULT>(0xD62E4403));
    EXPECT_EQ(hal->Description().format.idImageFormat, MFIF_CbYCrY709_V210);
    EXPECT_EQ(hal->Description().vcid, 500u);
}

TEST_F(VideoHalParser, EditSettingsWithoutAUserKeepsTheDescriptionAndShowsNothing)
{
    ProjectCompression(1);
    Com<IKQMediaFileParser> parser = HalParser();
    EXPECT_EQ(parser->EditSettings(0, nullptr, nullptr), E_POINTER);
    // A null block asks the parser to allocate one; the test then owns it and frees it at the end.
    void* block = nullptr;
    ULONG size = 0;
    ASSERT_EQ(parser->EditSettings(0, &block, &size), S_OK);
    ASSERT_EQ(size, 384u);
    harlen::VideoStorageBytes bytes{};
    std::memcpy(bytes.data(), block, bytes.size());
    EXPECT_EQ(harlen::StorageSize(bytes), 384u);
    EXPECT_EQ(harlen::StorageCompressionId(bytes), 1u);
    // A given block selects its compression.
    const std::vector<std::uint8_t> dv = Block(500, 1.0);
    // Overwrites the returned block in place, so the second call receives it as input and answers
    // through the same pointer variable, which is read and freed afterwards.
    std::memcpy(block, dv.data(), dv.size());
    ASSERT_EQ(parser->EditSettings(0, &block, &size), S_OK);
    std::memcpy(bytes.data(), block, bytes.size());
    EXPECT_EQ(harlen::StorageCompressionId(bytes), 500u);
    CoTaskMemFree(block);
}

TEST_F(VideoHalParser, AHalWithoutFileParserServiceFailsTheOpen)
{
    // GetStore now answers S_OK with a null store, which the parser has to turn into a failure of
    // its own.
    m_hal.withService = false;
    Com<IKQMediaFileParser> parser = HalParser();
    EXPECT_EQ(parser->OpenFile(L"/media/clip.gen", 1), E_FAIL);
    EXPECT_TRUE(m_hal.service.opens.empty());
    Com<IKQImageStreamParser> none;
    // The failed open leaves the parser as if nothing had been opened.
    EXPECT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, none.put_void()), E_NOINTERFACE);
}

} // namespace

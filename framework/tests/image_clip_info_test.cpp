// Clip information after a render: an extended image operator describes to
// media management which content, and which source frames of it, a rendered
// clip holds; the records are read back from the clip with media
// management's own reader.
#include "clip_info_media.h"
#include "generic_objects_env.h"
#include "image_oper_support.h"

#include <corbel/parser_interfaces.h>

#include <corbel/generic_objects.h>
#include <corbel/media_stores.h>
#include <corbel/render_notify.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace clip_info_tests {

using namespace image_oper_tests;

// A rendered clip: its 64-bit source value is 7, and it keeps the
// clip-info blob it is given.
class CRenderedClip final : public tovaline_test::FixtureObject<IKQHwClip> {
public:
    // Answers IUnknown alone, so code handed this clip cannot move on to another interface of it.
    // A refusal nulls the out pointer, as COM asks, and a success counts a reference that the
    // caller must release.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<IKQHwClip*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetClipFormat(const GUID*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipLength(LONGLONG*) override { return E_NOTIMPL; }
    // Copies the bytes, so the caller's buffer need not outlive the call, but data must point to
    // at least length readable bytes. A second call replaces the blob and adds a kind, which makes
    // kinds a count of the calls while blob shows just the latest.
    STDMETHODIMP SetClipMetadata(ULONG kind, const void* data, ULONG length) override
    {
        kinds.push_back(kind);
        blob.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
        return S_OK;
    }
    // Nulls the data pointer and leaves the length alone. Stored bytes are therefore read from the
    // blob field, not through the interface.
    STDMETHODIMP GetClipMetadata(ULONG, void** data, ULONG*) override { return *data = nullptr, E_NOTIMPL; }
    STDMETHODIMP SetClipOwner(IMobChainInfo*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryClipPair(ULONG, ULONG, ULONG*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipOwner(IMobChainInfo** owner) override { return *owner = nullptr, E_NOTIMPL; }
    STDMETHODIMP GetClipStreamOffset(LONGLONG* offset) override { return *offset = 7, S_OK; }
    STDMETHODIMP FlushClip() override { return S_OK; }
    STDMETHODIMP GetClipFileTime(FILETIME*) override { return E_NOTIMPL; }

    // One entry per SetClipMetadata call, in call order. Empty means that nothing was registered
    // on the clip.
    std::vector<ULONG> kinds;
    std::vector<uint8_t> blob;
};

// A scripted operator whose last render-start request the test sets.
class CRenderedOper final : public CScriptedOper<> {
public:
    using CScriptedOper<>::m_lastRenderStart;
};

// A scratch registry with the source-model server registered, which makes
// the quality factors of render requests.
class ClipInfo : public ::testing::Test {
protected:
    // Runs once for the whole suite. The single quotes keep folder names with spaces from
    // splitting into several shell arguments. The exit status is just stored here, because SetUp
    // asserts it for every test.
    static void SetUpTestSuite()
    {
        s_folder = tovaline_test::MakeTempFolder("pendra_clip_info");
        const std::string db = (s_folder / "registry.db").string();
        const std::string bin = TOVALINE_BIN_DIR;
        const std::string command = "'" + bin + "/tvregsvr' --registry '" + db + "' install '" + bin + "' register '" +
                                    bin + "/libovt.so' >/dev/null 2>&1";
        s_registered = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    // The scratch registry is selected before the generic objects are initialised. Terminating
    // first keeps generic objects that an earlier test in this process set up from carrying over
    // into this one.
    void SetUp() override
    {
        ASSERT_TRUE(s_registered);
        platform::SetRegistryPath(platform::FromUtf8((s_folder / "registry.db").string()));
        KQTermGenericObjects();
        ASSERT_EQ(KQInitGenericObjects(), S_OK);
        // The fixture keeps this pointer for TearDown, which delivers through it and then gives up
        // the reference.
        xthread = new CQueueXThread;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, static_cast<IKQGeneric*>(xthread)), S_OK);
        clip_info_media::InstallQualityManager();
    }
    // Delivery comes first, while the notifier and the generic objects are still in place.
    // Releasing or terminating before it would leave pending notifications to run against objects
    // already gone.
    void TearDown() override
    {
        xthread->Deliver();
        xthread->Release();
        KQTermGenericObjects();
        clip_info_media::ReleaseQualityManager();
    }

    // An operator at 25 frames a second rendered at 64 x 36.
    struct Rig : CacheRig<CRenderedOper> {
        // Aliases are scripted and refreshed first. The render-start request is then written by
        // hand, since these tests start no render before they report one as finished.
        explicit Rig(std::initializer_list<tagKQGRAPHDATAALIAS> aliases)
        {
            oper->Script(aliases);
            EXPECT_EQ(oper->Refresh(), S_OK);
            tagKQGRAPHIMAGEPARAM& request = oper->m_lastRenderStart;
            request = {};
            // 150 frames at 25 a second make 6 seconds, which reaches the end of the longest clip
            // the tests report.
            KQGraphParamInit(&request, CKQTimeSpan(KQTF_VIDEO_FRAMES, 0, 150, 25.0));
            request.cbSize = sizeof request;
            request.idRequest = KQREQUEST_RenderStart;
            request.fWorldWidth = 1.0;
            request.fWorldHeight = 1.0;
            request.lRasterWidth = 64;
            request.lRasterHeight = 36;
        }
        // Reports a finished render through the operator's own IKQRenderNotify interface. Start
        // and stop are in seconds, and each call describes into the same clip member, so a test
        // that needs an untouched clip makes a new Rig.
        HRESULT Rendered(HRESULT result, const wchar_t* name, double start, double stop)
        {
            platform::ComPtr<IKQRenderNotify> notify;
            EXPECT_EQ(oper->QueryInterface(IID_IKQRenderNotify, notify.put_void()), S_OK);
            const tagKQTIMESPAN span = CKQTimeSpan(start, stop);
            return notify->ClipRendered(result, name, 0, 3, &span, &clip);
        }
        // A failed read is a non-fatal expectation and still returns the vector. That is why the
        // tests assert the number of records before they index into it.
        std::vector<clip_info_media::Record> Records()
        {
            std::vector<clip_info_media::Record> records;
            EXPECT_EQ(clip_info_media::ReadClipInfo(clip.blob, records), S_OK);
            return records;
        }
        CRenderedClip clip;
    };

    CQueueXThread* xthread = nullptr;
    static inline std::filesystem::path s_folder;
    static inline bool s_registered = false;
};

// Expected on a record although the test sets no label anywhere.
const std::vector<uint8_t> kDefaultLabel = {0x00, 0x00, 0x00, 0x00, 0x06, 0x0A, 0x2B, 0x34,
                                            0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00};

TEST_F(ClipInfo, PiecesWithSourceTimesBecomeRecordsEndToEnd)
{
    const GUID A = Content(1);
    const GUID B = Content(2);
    Rig rig({{0, 2, 10, A}, {2, 5, 40, B}});
    ASSERT_EQ(rig.Rendered(S_OK, L"Render1", 0, 5), S_OK);
    // A single entry shows that both pieces travel in one blob of kind 1, not in one call per
    // piece.
    EXPECT_EQ(rig.clip.kinds, std::vector<ULONG>{1});
    const auto records = rig.Records();
    ASSERT_EQ(records.size(), 2u);
    // Source second 10 for 2 s, then source second 40 for 3 s, at 25 frames a second.
    EXPECT_EQ(records[0].offset, 0);
    // Times turn into frames at 25 a second: 2 s give 50 and source second 10 gives 250. The next
    // record starts at offset 50, where this one ends, with 3 * 25 = 75 frames from 40 * 25 =
    // 1000.
    EXPECT_EQ(records[0].duration, 50);
    EXPECT_EQ(records[0].start, 250);
    EXPECT_EQ(records[0].dataSourceId, A);
    EXPECT_EQ(records[0].channel, TextOf(A));
    EXPECT_EQ(records[0].sourceId, GUID_NULL);
    EXPECT_EQ(records[0].label, kDefaultLabel);
    EXPECT_EQ(records[1].offset, 50);
    EXPECT_EQ(records[1].duration, 75);
    EXPECT_EQ(records[1].start, 1000);
    EXPECT_EQ(records[1].dataSourceId, B);
    EXPECT_EQ(records[1].channel, TextOf(B));
    // One quality is stored for each of the two records.
    EXPECT_EQ(clip_info_media::StoredQualities(), 2);
}

TEST_F(ClipInfo, AClipStartingInsideAnAliasReadsFromWhereTheClipBegins)
{
    const GUID A = Content(1);
    Rig rig({{0, 4, 10, A}});
    // The clip begins 1 s into the alias, so its source begins at 10 + 1 = 11 s, frame 275. The
    // duration follows the clip's 2 s, 50 frames, not the alias's 4 s.
    ASSERT_EQ(rig.Rendered(S_OK, L"Render1", 1, 3), S_OK);
    const auto records = rig.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].start, 275); // source second 11
    EXPECT_EQ(records[0].duration, 50);
}

TEST_F(ClipInfo, ContentWithoutSourceTimeIsDescribedOnce)
{
    const GUID A = Content(1);
    const GUID B = Content(2);
    // B stands on both sides of A, yet it yields a single record, placed where it first appears.
    Rig rig({{0, 2, kNoSource, B}, {2, 4, 10, A}, {4, 6, kNoSource, B}});
    ASSERT_EQ(rig.Rendered(S_OK, L"Render1", 0, 6), S_OK);
    const auto records = rig.Records();
    ASSERT_EQ(records.size(), 2u);
    // Content without time is one static sample.
    EXPECT_EQ(records[0].dataSourceId, B);
    EXPECT_EQ(records[0].start, 0);
    EXPECT_EQ(records[0].duration, 1);
    EXPECT_EQ(records[1].dataSourceId, A);
    // Offsets count through the records, not along the clip's timeline. The static sample takes
    // one frame, so A follows at 1 although it appears at second 2, which would be frame 50.
    EXPECT_EQ(records[1].offset, 1);
    EXPECT_EQ(records[1].start, 250);
    EXPECT_EQ(records[1].duration, 50);
}

TEST_F(ClipInfo, AClipThatStartsWhereNoAliasIsRegistersNothing)
{
    Rig rig({{2, 4, 10, Content(1)}});
    // The alias begins at second 2 and the clip at 0. A gap at the start fails the call before a
    // blob or a quality is stored, whereas the next test shows a gap at the end being accepted.
    EXPECT_EQ(rig.Rendered(S_OK, L"Render1", 0, 4), E_FAIL);
    EXPECT_TRUE(rig.clip.kinds.empty());
    EXPECT_EQ(clip_info_media::StoredQualities(), 0);
}

TEST_F(ClipInfo, AClipRunningPastTheAliasesIsDescribedUpToTheirEnd)
{
    const GUID A = Content(1);
    Rig rig({{0, 2, 10, A}});
    ASSERT_EQ(rig.Rendered(S_OK, L"Render1", 0, 4), S_OK);
    const auto records = rig.Records();
    ASSERT_EQ(records.size(), 1u);
    // The clip lasts 4 s, but the alias covers 2 s of it: 50 frames, not 100.
    EXPECT_EQ(records[0].duration, 50);
}

TEST_F(ClipInfo, OnlyFinishedOrNamedAbortedRendersAreDescribed)
{
    struct Row {
        HRESULT result;
        const wchar_t* name;
        bool described;
    };
    const Row rows[] = {
        {S_OK, L"Render1", true},
        {S_FALSE, L"Render1", true},
        {E_ABORT, L"Render1", true},
        {E_ABORT, nullptr, false},
        {E_FAIL, L"Render1", false},
    };
    for (const Row& row : rows) {
        // A new rig for each row gives an empty blob, so a description left by an earlier row
        // cannot pass for this one's.
        Rig rig({{0, 2, 10, Content(1)}});
        // The call succeeds for the undescribed rows too: a failed or unnamed aborted render is
        // skipped, not reported back as an error. The blob alone tells the cases apart.
        EXPECT_EQ(rig.Rendered(row.result, row.name, 0, 2), S_OK) << std::hex << row.result;
        EXPECT_EQ(!rig.clip.blob.empty(), row.described) << std::hex << row.result;
    }
}

TEST_F(ClipInfo, TheRenderNotifyFaceAnswersItsQueries)
{
    Rig rig({});
    platform::ComPtr<IKQRenderNotify> notify;
    ASSERT_EQ(rig.oper->QueryInterface(IID_IKQRenderNotify, notify.put_void()), S_OK);
    EXPECT_EQ(notify->First(0), S_FALSE);
    // Starts away from 0, so the later check proves that Second writes its out value even though
    // it returns S_FALSE.
    int value = 5;
    EXPECT_EQ(notify->Second(&value), S_FALSE);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(notify->Second(nullptr), E_POINTER);
    GUID kind{};
    EXPECT_EQ(notify->Third(&kind), S_OK);
    EXPECT_EQ(kind, KQHW_FILE_FORMAT_GEN);
    EXPECT_EQ(notify->Third(nullptr), E_POINTER);
}

} // namespace clip_info_tests

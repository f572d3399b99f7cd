/*
 * Runs the video and audio data source caches against a table made fresh for each test, with the
 * media source, the adapter and the hardware layer replaced by doubles. The fixture swaps the
 * client table getter for its own, so that a cache finds the test's table when Init looks for one.
 * Tests fill the table through Put, hand the cache events built from a list of records, and then
 * read back the qualities it holds. The getter has to be in place before a cache is initialised,
 * and the channel has to be worked out again whenever the source id or the consumer's channel
 * changes.
 */
#include <vusk/qfx_channel_cache.h>
#include <vusk/render_quality.h>
#include <vusk/source_models.h>

#include "client_table_access.h"
#include "hal_doubles.h"
#include <tovaline_testing/media_source_double.h>
#include "media_table_doubles.h"

#include <tovaline_testing/content_stand_in.h>

#include <ovt/custom_properties.h>
#include <ovt/model_paths.h>
#include <ovt/quality_factor.h>
#include <ovt/server.h>

#include <corbel/generic_objects.h>
#include <kestral/pixel_format_ids.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include <memory>

using namespace vusk_table_test;

namespace {

// The media table the caches reach while a test runs.
IUnknown* g_table = nullptr;

// Installed as a plain function pointer, so it can't carry state and reads the table from g_table.
// The output is cleared first, which leaves null behind when there is no table. On success
// QueryInterface has added a reference that the caller must release.
HRESULT TestTable(REFIID iid, void** out)
{
    *out = nullptr;
    return g_table ? g_table->QueryInterface(iid, out) : E_FAIL;
}

// The table getter and g_table are process-wide, so tests of this fixture can't share a process in
// parallel. The fixture also owns the clip names and sources that the tests hand out by pointer.
class ChannelCache : public TableTest {
protected:
    // The channel is computed last because it derives from the source id and the consumer's
    // channel set just before. A failed assertion here makes the test body be skipped.
    void SetUp() override
    {
        TableTest::SetUp();
        content = tovaline_test::InstallHDContent();
        // ClientTableAccess gives a reference to the stored getter, so the old value must be
        // copied before the assignment below overwrites it.
        m_saved = vusk::ClientTableAccess();
        table = NewTable();
        // Borrowed pointer: the ComPtr member holds the reference, and TearDown clears this one.
        g_table = table.get();
        vusk::ClientTableAccess() = TestTable;
        adapter = AddAdapter(table.get(), &rtid);
        source.id = OVT_FILE_MODEL_ID;
        std::memcpy(source.label, "0123456789abcdef", 16);
        consumer.start = 0;
        consumer.length = 100;
        consumer.channel = {OVT_CHANNELTYPE_VIDEO, L"V1 {0A1B2C3D-1111-2222-3333-444455556666}"};
        ASSERT_EQ(VUSKFromOVT(&source, &consumer.channel, &channel), S_OK);
    }
    // The getter goes back first, so nothing comes through TestTable once g_table is null. The
    // base class is torn down last, mirroring SetUp.
    void TearDown() override
    {
        vusk::ClientTableAccess() = m_saved;
        g_table = nullptr;
        KQContentSetContent(nullptr);
        TableTest::TearDown();
    }
    // A data source of `rate` frames per second on the channel, [start, start + duration) frames.
    void Put(const wchar_t* clip, int64_t start, int64_t duration, double rate)
    {
        // The source moves into m_kept at the end, so what the table was handed a pointer to stays
        // alive after this call returns.
        auto s = std::make_unique<Source>(clip, start, duration, 0x800001);
        tagVUSKQualityDescriptor quality = Qualities::Descriptor(KQ_MT_IMAGE, rate);
        // The call takes a pointer to a channel, so it gets a copy and the fixture's own channel
        // can't change.
        tagVUSKChannel c = channel;
        ASSERT_EQ(table->AddDataSource(rtid, &c, s->get(), &quality), S_OK);
        // Uses the same type and rate as the descriptor above, so the record names the quality it
        // was added under.
        s->ds.qid = Qualities::QidOf(KQ_MT_IMAGE, rate);
        m_kept.push_back(std::move(s));
    }
    // An event of the channel carrying data sources of these rates.
    tagVUSKChannelEvent Event(tagVUSKChannelEventType type, std::vector<tagVUSKDataSource>& list)
    {
        // The event only points into the list. The caller must keep the list alive and not resize
        // it while the event is in use.
        return {type, channel, {static_cast<uint32_t>(list.size()), list.data()}, {0, nullptr}};
    }
    // Builds a record without touching the table, so a test decides separately what the table
    // holds and what an event says.
    tagVUSKDataSource Newer(const wchar_t* clip, int64_t start, int64_t duration, double rate)
    {
        tagVUSKDataSource d{};
        // The record shares the string that m_names owns. Growth of the vector moves the pointers
        // but not the strings, so earlier records stay valid.
        d.clipname = m_names.emplace_back(SysAllocString(clip));
        d.start = start;
        d.duration = duration;
        d.planes = 0x800001;
        d.qid = Qualities::QidOf(KQ_MT_IMAGE, rate);
        d.createtime = {2, 0}; // newer than what the table was given
        return d;
    }
    // Runs after the test body, when the records that borrow these strings are gone.
    ~ChannelCache() override
    {
        for (BSTR n : m_names)
            SysFreeString(n);
    }

    tovaline_test::StandInContent* content = nullptr;
    platform::ComPtr<IVUSKTable3> table;
    FakeAdapter* adapter = nullptr;
    // Filled in by AddAdapter; sources are added to and removed from the table under this id.
    ULONG rtid = 0;
    vusk_test::MediaSourceDouble source;
    OVT_CONSUMER consumer{};
    tagVUSKChannel channel{};
    vusk_test::HalDoubles hal;

private:
    vusk::ClientTableGetter m_saved = nullptr;
    std::vector<std::unique_ptr<Source>> m_kept;
    std::vector<BSTR> m_names;
};

// A request for a 1920 by 1080 raster, with the fields not set here left at zero.
tagKQGRAPHIMAGEPARAM Request()
{
    tagKQGRAPHIMAGEPARAM r{};
    r.cbSize = sizeof r;
    r.fWorldWidth = 720;
    r.fWorldHeight = 540;
    r.lRasterWidth = 1920;
    r.lRasterHeight = 1080;
    return r;
}

TEST_F(ChannelCache, AFileChannelBuildsOneQualityPerQualityOfTheTable)
{
    // Both clips get the same flag, so it can't tell them apart and the choice falls to the rate.
    hal.video.realTime[L"a25.gen"] = 1;
    hal.video.realTime[L"b50.gen"] = 1;
    // Both clips cover the same ten seconds: 250 frames at 25 per second and 500 frames at 50.
    Put(L"a25.gen", 0, 250, 25);
    Put(L"b50.gen", 0, 500, 50);
    auto* cache = new CImgQfxDataSourceCache;
    EXPECT_FALSE(cache->IsInitialized());
    ASSERT_EQ(cache->Init(&source, &consumer, nullptr), S_OK);
    EXPECT_TRUE(cache->IsInitialized());
    EXPECT_EQ(cache->GetVUSKChannel().id, channel.id);
    ASSERT_EQ(cache->GetQualityCount(), 2);

    // Neither is like the project; the rate nearer the project's wins.
    tagKQGRAPHIMAGEPARAM request = Request();
    QFDATASOURCEINFO out{};
    double position = 0, validFor = 0;
    GUID qid{};
    EXPECT_EQ(cache->MatchRequestToData(&request, 2, &out, position, validFor, &qid), KQ_S_QF_CLOSEMATCH);
    EXPECT_EQ(qid, Qualities::QidOf(KQ_MT_IMAGE, 25));
    // The request is for second 2 of a clip that starts at 0 and lasts 250 / 25 = 10 seconds, so
    // the position is 2 and the answer holds for the remaining 8.
    EXPECT_NEAR(position, 2, 1e-9);
    EXPECT_NEAR(validFor, 8, 1e-9);
    ASSERT_EQ(out.fileCount, 1u);
    EXPECT_STREQ(static_cast<const wchar_t*>(out.files[0].payload), L"a25.gen");
    // Comes after the payload has been compared, since the string is read through this structure.
    QfReleaseDataSourceInfo(&out);

    // The project changing makes every quality compare itself again.
    EXPECT_EQ(cache->SynchToContent(), S_OK);
    EXPECT_TRUE(cache->GetQuality(0).IsDirty());
    // Only the listener face is answered.
    platform::ComPtr<IVUSKChannelListener> listener;
    EXPECT_EQ(cache->QueryInterface(IID_IVUSKChannelListener, listener.put_void()), S_OK);
    platform::ComPtr<IUnknown> other;
    EXPECT_EQ(cache->QueryInterface(IID_IVUSKTable, other.put_void()), E_NOINTERFACE);
    // Drops the reference QueryInterface added. Without this the Release below would return 1
    // instead of 0.
    listener = nullptr;
    // Reaching zero shows that a new cache starts with one reference, owned by whoever created it.
    EXPECT_EQ(cache->Release(), 0u);
}

TEST_F(ChannelCache, AnEmptyTableAnswersNoDataAndBadArgumentsAreRefused)
{
    auto* cache = new CImgQfxDataSourceCache;
    // Refused calls leave the object usable: the same cache is initialised successfully right
    // after.
    EXPECT_EQ(cache->Init(nullptr, &consumer, nullptr), E_POINTER);
    EXPECT_EQ(cache->Init(&source, nullptr, nullptr), E_POINTER);
    // Having nothing to offer is no error. The table is empty and the media source was given no
    // factors, so Init succeeds with no qualities.
    ASSERT_EQ(cache->Init(&source, &consumer, nullptr), S_OK);
    EXPECT_EQ(cache->GetQualityCount(), 0);
    tagKQGRAPHIMAGEPARAM request = Request();
    QFDATASOURCEINFO out{};
    double position = 1, validFor = 0;
    // The quality id is optional, and null is accepted for it.
    EXPECT_EQ(cache->MatchRequestToData(&request, 3, &out, position, validFor, nullptr), KQ_S_QF_NODATA);
    // Starts at 0 above, so this value must have been written by the call even though no data was
    // found.
    EXPECT_EQ(validFor, QF_NO_DATA_VALIDITY);
    EXPECT_EQ(out.fileCount, 0u);
    EXPECT_EQ(cache->Clear(), S_OK);
    EXPECT_FALSE(cache->IsInitialized());
    cache->Release();
}

TEST_F(ChannelCache, EventsKeepTheQualitiesCurrent)
{
    // A model of its own: its qualities come from the table only.
    source.id = {0x5EED, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // The channel depends on the source id, so it is worked out again before Put uses it.
    // Otherwise the data source would go in under the file model's channel.
    ASSERT_EQ(VUSKFromOVT(&source, &consumer.channel, &channel), S_OK);
    Put(L"a25.gen", 0, 250, 25);
    auto* cache = new CImgQfxDataSourceCache;
    // Describes c30.gen, which isn't in the table yet. The same list serves the added and the
    // removed events below.
    std::vector<tagVUSKDataSource> list = {Newer(L"c30.gen", 0, 300, 30)};
    // Events before Init change nothing.
    EXPECT_EQ(cache->DataSourceAdded(Event(VUSKChannelEventTypeAdded, list)), S_OK);
    EXPECT_EQ(cache->GetQualityCount(), 0);
    ASSERT_EQ(cache->Init(&source, &consumer, nullptr), S_OK);
    ASSERT_EQ(cache->GetQualityCount(), 1);

    // A data source of a quality the cache does not hold appends a quality.
    Put(L"c30.gen", 0, 300, 30);
    // The table holds c30.gen by now as well. The new quality goes behind the existing one, so the
    // 25 frame quality stays at index 0 and the 30 frame one gets index 1.
    EXPECT_EQ(cache->DataSourceAdded(Event(VUSKChannelEventTypeAdded, list)), S_OK);
    ASSERT_EQ(cache->GetQualityCount(), 2);
    GUID qid{};
    cache->GetQuality(1).GetQFID(qid);
    EXPECT_EQ(qid, Qualities::QidOf(KQ_MT_IMAGE, 30));

    // A newer data source of a known quality goes into it.
    std::vector<tagVUSKDataSource> more = {Newer(L"d25.gen", 250, 250, 25)};
    // d25.gen is never put into the table, so finding it below shows that the record came from the
    // event. It starts at frame 250, just where a25.gen ends.
    EXPECT_EQ(cache->DataSourceAdded(Event(VUSKChannelEventTypeAdded, more)), S_OK);
    ASSERT_EQ(cache->GetQualityCount(), 2);
    bool found = false;
    // An entry may have no files, or a file without a payload, so both are checked before the name
    // is read.
    for (int i = 0; i < cache->GetQuality(0).GetCount(); ++i) {
        const auto& files = cache->GetQuality(0).GetAt(i).Files();
        found = found || (!files.empty() && files[0].Record().payload &&
                          std::wstring(static_cast<const wchar_t*>(files[0].Record().payload)) == L"d25.gen");
    }
    EXPECT_TRUE(found);

    // A removal rebuilds the event's qualities from the table.
    EXPECT_EQ(table->RemoveDataSource(rtid, KQ_MT_IMAGE, list[0].clipname, 0x800001), S_OK);
    // The table lost c30.gen before this event was sent. In the other order the rebuild would find
    // it still there and keep the quality.
    EXPECT_EQ(cache->DataSourceRemoved(Event(VUSKChannelEventTypeRemoved, list)), S_OK);
    ASSERT_EQ(cache->GetQualityCount(), 1);
    cache->GetQuality(0).GetQFID(qid);
    EXPECT_EQ(qid, Qualities::QidOf(KQ_MT_IMAGE, 25));

    // Two hand-offs need two releases before the cache is rebuilt; an extra release does nothing.
    EXPECT_EQ(cache->HandsOffData(TRUE), S_OK);
    // The qualities go at the first hand-off, not when the hand-offs are balanced.
    EXPECT_EQ(cache->GetQualityCount(), 0);
    EXPECT_EQ(cache->DataSourceAdded(Event(VUSKChannelEventTypeAdded, list)), S_OK); // handed off: ignored
    EXPECT_EQ(cache->HandsOffData(TRUE), S_OK);
    EXPECT_EQ(cache->HandsOffData(FALSE), S_OK);
    // Two hand-offs less one release leave one outstanding, so the cache stays empty.
    EXPECT_EQ(cache->GetQualityCount(), 0);
    EXPECT_EQ(cache->HandsOffData(FALSE), S_OK);
    // The rebuild reads the table, which now holds just a25.gen, so there is one quality.
    EXPECT_EQ(cache->GetQualityCount(), 1);
    EXPECT_TRUE(cache->IsInitialized());
    EXPECT_EQ(cache->HandsOffData(FALSE), S_OK);
    EXPECT_EQ(cache->GetQualityCount(), 1);

    // A reset drops the event's qualities and adds its data sources again.
    std::vector<tagVUSKDataSource> reset = {Newer(L"a25.gen", 0, 250, 25)};
    EXPECT_EQ(cache->ChannelReset(Event(VUSKChannelEventTypeReset, reset)), S_OK);
    // The 25 frame quality is dropped before it is added again, so the count stays 1 and doesn't
    // become 2.
    EXPECT_EQ(cache->GetQualityCount(), 1);
    cache->Release();
}

TEST_F(ChannelCache, AFileChannelRebuiltWithoutItsMediaSourceNeedsTheModelManager)
{
    Put(L"a25.gen", 0, 250, 25);
    auto* cache = new CImgQfxDataSourceCache;
    // Succeeds because the media source is passed in. The rebuild after the hand-off has no such
    // argument, and fails although a25.gen is still in the table.
    ASSERT_EQ(cache->Init(&source, &consumer, nullptr), S_OK);
    EXPECT_EQ(cache->HandsOffData(TRUE), S_OK);
    // No source-model manager runs here: the file model's own qualities cannot be read.
    EXPECT_EQ(cache->HandsOffData(FALSE), E_UNEXPECTED);
    EXPECT_EQ(cache->GetQualityCount(), 0); // a failed rebuild leaves none
    EXPECT_FALSE(cache->IsInitialized());
    cache->Release();
}

// A quality factor of the source-model server with the video properties the caches read.
platform::ComPtr<IDispatch> Factor(LONG onHardware, LONG width)
{
    platform::ComPtr<IOvtQualityFactor> factor;
    // The class is created through its registration, so the test must register the library before
    // it calls this function. Checks here are EXPECT because a fatal assertion can't be used in a
    // function that returns a value; the caller asserts on the result.
    EXPECT_EQ(KQCoCreateInstance(CLSID_OvtQualityFactor, IID_IOvtQualityFactor, factor.put_void()), S_OK);
    platform::ComPtr<IDispatch> dispatch;
    if (factor)
        factor->QueryInterface(IID_IDispatch, dispatch.put_void());
    if (!dispatch)
        return dispatch;
    EXPECT_EQ(OvtAddPropertyDouble(dispatch.get(), L"SizeX", 720), S_OK);
    // No usable height: the cache takes the project's 540 instead, as the test below checks.
    EXPECT_EQ(OvtAddPropertyDouble(dispatch.get(), L"SizeY", -1), S_OK);
    EXPECT_EQ(OvtAddPropertyInt(dispatch.get(), L"Width", width), S_OK);
    EXPECT_EQ(OvtAddPropertyInt(dispatch.get(), L"Height", 1080), S_OK);
    EXPECT_EQ(OvtAddPropertyDouble(dispatch.get(), L"Samples Per Second", 25), S_OK);
    EXPECT_EQ(OvtAddPropertyInt(dispatch.get(), L"Compression Type", 1), S_OK);
    EXPECT_EQ(OvtAddPropertyDouble(dispatch.get(), L"Compression Ratio", 1), S_OK);
    // Decides whether the cache takes the factor at all: with 1 it is left out, with 0 it becomes
    // a quality.
    EXPECT_EQ(OvtAddPropertyInt(dispatch.get(), L"On Video HAL Storage", onHardware), S_OK);
    EXPECT_EQ(OvtAddPropertyInt(dispatch.get(), L"Field Dominance", 2), S_OK);
    EXPECT_EQ(OvtAddPropertyGUID(dispatch.get(), L"Image Format", MFIF_CbYCrY709_16), S_OK);
    EXPECT_EQ(OvtAddPropertyInt(dispatch.get(), L"Rendering Precision", 0), S_OK);
    EXPECT_EQ(OvtAddPropertyInt(dispatch.get(), L"Precision Matching Mode", 1), S_OK);
    return dispatch;
}

TEST_F(ChannelCache, AFileChannelWithNothingInTheTableTakesTheMediaSourcesOwnQualities)
{
    // The paths are put in single quotes, so spaces in them survive the shell. Output is
    // discarded, which leaves the exit status as the sole result.
    const std::string db = platform::ToUtf8(File("registry.db"));
    const std::string bin = TOVALINE_BIN_DIR;
    const std::string command = "'" + bin + "/tvregsvr' --registry '" + db + "' install '" + bin + "' register '" +
                                bin + "/libovt.so' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The widths differ so that the captured width tells which factor was taken.
    platform::ComPtr<IDispatch> onHardware = Factor(1, 1920), own = Factor(0, 1280);
    ASSERT_TRUE(onHardware && own);
    // The double is given raw pointers; the two ComPtr locals keep the factors alive until the
    // test ends.
    source.factors = {onHardware.get(), own.get()};
    auto* cache = new CImgQfxDataSourceCache;
    ASSERT_EQ(cache->Init(&source, &consumer, nullptr), S_OK);
    EXPECT_TRUE(cache->IsInitialized());
    ASSERT_EQ(cache->GetQualityCount(), 1); // the one not on hardware storage
    CImgQfDataSourceCache& quality = cache->GetQuality(0);
    EXPECT_EQ(quality.CapturedWidth(), 1280u);
    EXPECT_FALSE(quality.OnHardwareStorage());
    EXPECT_EQ(quality.WorldY(), 540.0); // the project's frame world size
    GUID qid{}, id{};
    quality.GetQFID(qid);
    platform::ComPtr<IOvtQualityFactor> face;
    ASSERT_EQ(own->QueryInterface(IID_IOvtQualityFactor, face.put_void()), S_OK);
    face->GetID(&id);
    // The quality takes over the identifier of the factor it was built from.
    EXPECT_EQ(qid, id);
    cache->Release();
}

TEST_F(ChannelCache, AudioChannelsBuildAudioQualities)
{
    consumer.channel = {OVT_CHANNELTYPE_AUDIO, L"A1 {0A1B2C3D-1111-2222-3333-444455556666}"};
    // The fixture computed a video channel, so the audio one replaces it before anything is added.
    ASSERT_EQ(VUSKFromOVT(&source, &consumer.channel, &channel), S_OK);
    // Put always describes image data, so the source is built by hand. It holds 48000 samples, one
    // second at this rate, and lives until the end of the test.
    auto s = std::make_unique<Source>(L"a.wav", 0, 48000, 0x800000);
    tagVUSKQualityDescriptor quality = Qualities::Descriptor(KQ_MT_AUDIO, 48000);
    ASSERT_EQ(table->AddDataSource(rtid, &channel, s->get(), &quality), S_OK);
    auto* cache = new CAudioQfxDataSourceCache;
    ASSERT_EQ(cache->Init(&source, &consumer, nullptr), S_OK);
    ASSERT_EQ(cache->GetQualityCount(), 1);
    EXPECT_EQ(cache->GetQuality(0).SampleRate(), 48000.0);
    EXPECT_EQ(cache->SynchToContent(), S_OK);
    cache->Release();
}

} // namespace

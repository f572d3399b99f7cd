// Recording clip infos: the data sources in a recording client table, and the
// blob in a real ".gen" file of the HAL file parsers.
#include "clip_infos.h"
#include "hal_server.h"
#include "quality_manager_double.h"

#include <vusk/channels.h>
#include <vusk/client_table.h>
#include <vusk/clip_info.h>

#include <tovaline_testing/video_formats.h>

#include <string>
#include <vector>

namespace {

// Stands in for the global client table. Adds and removals are copied into two vectors and
// answered with S_OK so that the caller carries on; the enumerating and scanning calls answer
// E_NOTIMPL.
class RecordingTable final : public tovaline_test::GenericObjectDouble<IVUSKTable, IID_IVUSKTable> {
public:
    using GenericObjectDouble::Init;
    using GenericObjectDouble::Term;
    // Declaring this overload hides the base's Init, so the using-declarations above are needed to
    // keep the inherited overloads callable.
    STDMETHODIMP Init(ULONG) override { return S_OK; }
    STDMETHODIMP AddDataSource(ULONG rtid, tagVUSKChannel* channel, tagVUSKDataSource* source,
                               tagVUSKQualityDescriptor*) override
    {
        // The strings are copied because the caller may free them once the call returns, as the
        // first test does with the owner. A null owner is recorded as empty text, since a
        // std::wstring cannot be built from a null pointer; clipname has no such guard and must
        // not be null.
        added.push_back({rtid, *channel, source->clipname, source->qid, source->offset, source->duration,
                         source->owner ? source->owner : L""});
        return S_OK;
    }
    STDMETHODIMP RemoveDataSource(ULONG rtid, KQMediaType, BSTR clipname, ULONG planes) override
    {
        removed.push_back({rtid, clipname, planes});
        return S_OK;
    }
    STDMETHODIMP GetChannelEnum(ULONG, IEnumVUSKChannel**) override { return E_NOTIMPL; }
    STDMETHODIMP GetStorageDescriptors(tagVUSKStorageDescriptorArray*) override { return E_NOTIMPL; }
    STDMETHODIMP StorageScanning(long) override { return E_NOTIMPL; }

    struct Added {
        ULONG rtid;
        tagVUSKChannel channel;
        std::wstring clip;
        GUID qid;
        int64_t offset, duration;
        std::wstring owner;
    };
    struct Removed {
        ULONG rtid;
        std::wstring clip;
        ULONG planes;
    };
    std::vector<Added> added;
    std::vector<Removed> removed;
};

class SetClipInfo : public vusk_test::QualityManagerTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the table is registered. The table has to be in place
        // before a test body runs, because the tests read back through m_table what the calls have
        // recorded.
        QualityManagerTest::SetUp();
        m_table = new RecordingTable;
        ASSERT_EQ(KQSetGenericObject(CLSID_GlobalVUSKTable, FALSE, static_cast<IVUSKTable*>(m_table)), S_OK);
    }
    void TearDown() override
    {
        // The base is torn down while the fixture still holds its reference to the table. The null
        // check covers a SetUp that ended before the table was made.
        QualityManagerTest::TearDown();
        if (m_table)
            m_table->Release();
    }
    platform::ComPtr<IKQHwFileParser> NewParser() const { return m_hal.NewParser(); }
    RecordingTable* m_table = nullptr;
    vusk_test::HalServer m_hal;
};

TEST_F(SetClipInfo, TheTableAndTheGenFileTakeTheClipInfos)
{
    const std::wstring path = platform::FromUtf8((m_folder / "media" / "Proj" / "Clip1cmp.gen").string());
    const tagKQHwVideoFormat f = tovaline_test::Format1080p10();
    platform::ComPtr<IKQHwFileParser> writer = NewParser();
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->Open(path.c_str(), KQHW_OPEN_CREATE | KQHW_OPEN_VISIBLE, &f, FALSE, FALSE, GUID_NULL, 0, 1, 0.0,
                           -1, FALSE, 0),
              S_OK);

    wchar_t v1[] = L"V1", v2[] = L"V2";
    tagVUSKClipInfo infos[2] = {};
    // The infos are given the two local name buffers, so v1 and v2 must live as long as infos is
    // read, down to the last comparison below.
    vusk_test::TwoChannelInfos(infos, {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x00, 0x11}},
                               v1, v2);
    tagVUSKQualityDescriptor quality{};
    quality.type = KQ_MT_IMAGE;
    tagVUSKDataSource source{};
    source.planes = 0x3801;
    wchar_t owner[] = L"owner";
    source.owner = SysAllocString(owner);
    // One call has to reach both targets: each of the two infos becomes a table entry, and the
    // blob goes into the file that writer has open.
    ASSERT_EQ(VUSKSetClipInfo(KQ_MT_IMAGE, 1, L"Proj\\Clip1", writer.get(), &quality, &source, infos, 2, TRUE, TRUE),
              S_OK);
    // The test allocated the owner and frees it itself. The check of a.owner below therefore reads
    // the copy held by the recording table.
    SysFreeString(source.owner);
    ASSERT_EQ(writer->Close(), S_OK);

    ASSERT_EQ(m_table->added.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto& a = m_table->added[i];
        EXPECT_EQ(a.rtid, VUSK_TABLE_OWN_RTID);
        // The source was zeroed and given no quality identifier, so the one recorded here was
        // supplied during the call.
        EXPECT_EQ(a.qid, vusk_test::kStoredQid);
        EXPECT_EQ(a.offset, infos[i].offset);
        EXPECT_EQ(a.duration, 100);
        EXPECT_EQ(a.owner, L"owner");
        EXPECT_NE(a.clip.find(L"Clip1"), std::wstring::npos);
        // The expected identifier is built from the info's source, channel name and label with the
        // single-channel conversion, so the table entry must name the same channel as that
        // conversion does.
        OVT_CHANNEL c{};
        c.type = 1;
        std::wcscpy(c.name, infos[i].channelname);
        tagVUSKChannel expected{};
        ASSERT_EQ(VUSKFromOVT(infos[i].sourceid, &c, &expected, infos[i].umidlabel), S_OK);
        EXPECT_EQ(a.channel.id, expected.id);
    }
    EXPECT_TRUE(m_table->removed.empty());

    // The file hands back the blob, which reads back as the clip infos given.
    platform::ComPtr<IKQHwFileParser> reader = NewParser();
    ASSERT_EQ(reader->Open(path.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, FALSE, 0),
              S_OK);
    BYTE* blob = nullptr;
    DWORD size = 0;
    ASSERT_EQ(reader->GetMetadata(1, &blob, &size), S_OK);
    tagKQHwStorageFormat format{};
    ULONG planes = 0;
    tagVUSKQualityDescriptor read{};
    tagVUSKClipInfo* back = nullptr;
    ULONG count = 0;
    GUID lut{};
    // The infos are read after the blob has been freed, so they must not point into it. They have
    // their own release function, which also needs the count.
    ASSERT_EQ(VUSKGetClipInfo(KQ_MT_IMAGE, &format, blob, size, &planes, &read, &back, &count, &lut), S_OK);
    CoTaskMemFree(blob);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(planes, 0x3801u);
    EXPECT_EQ(back[1].offset, 20);
    EXPECT_STREQ(back[1].channelname, L"V2");
    EXPECT_EQ(back[0].dsrcid, infos[0].dsrcid);
    VUSKReleaseClipInfos(back, count);
    reader->Close();
}

// The table is written before the file. When the file then fails, the entry is taken out again,
// which leaves one add and one removal on record.
TEST_F(SetClipInfo, AFileThatRefusesTheBlobTakesTheClipOutOfTheTable)
{
    // A parser that is not open refuses metadata.
    platform::ComPtr<IKQHwFileParser> closed = NewParser();
    ASSERT_TRUE(closed);
    wchar_t v1[] = L"V1";
    tagVUSKClipInfo info{};
    info.sourceid = {1, 2, 3, {4}};
    info.channelname = v1;
    tagVUSKQualityDescriptor quality{};
    quality.type = KQ_MT_IMAGE;
    tagVUSKDataSource source{};
    const HRESULT hr = VUSKSetClipInfo(KQ_MT_IMAGE, 1, L"Clip2", closed.get(), &quality, &source, &info, 1, TRUE, TRUE);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(m_table->added.size(), 1u);
    ASSERT_EQ(m_table->removed.size(), 1u);
    EXPECT_EQ(m_table->removed[0].rtid, VUSK_TABLE_OWN_RTID);
    EXPECT_EQ(m_table->removed[0].clip, L"Clip2");
    // The source has planes 0, yet the removal carries all 32 bits, so it is not limited to the
    // planes the source names.
    EXPECT_EQ(m_table->removed[0].planes, 0xFFFFFFFFu);

    // A storage index above 64 records nothing in the table.
    m_table->added.clear();
    // Without clearing, the entry left by the first call would fail the check for an empty table
    // below.
    m_table->removed.clear();
    EXPECT_TRUE(FAILED(
        VUSKSetClipInfo(KQ_MT_IMAGE, 100, L"Clip2", closed.get(), &quality, &source, &info, 1, TRUE, TRUE)));
    EXPECT_TRUE(m_table->added.empty());
}

} // namespace

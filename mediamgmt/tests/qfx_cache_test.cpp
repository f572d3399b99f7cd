#include <vusk/qfx_cache.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vusk_qfx_test {

// A quality whose predicates answer what the test sets, over data sources
// inserted from media-table records (one second per count).
class Quality final : public CQfDataSourceCache {
public:
    explicit Quality(HRESULT exactAnswer, HRESULT closeAnswer = S_FALSE) : exact(exactAnswer), close(closeAnswer) {}
    HRESULT IsExactQualityMatch(tagKQGRAPHPARAM*) override { return exact; }
    HRESULT IsCloserQualityMatch(CQfDataSourceCache& other, tagKQGRAPHPARAM*) override
    {
        return static_cast<Quality&>(other).better ? S_OK : S_FALSE;
    }
    HRESULT IsCloseEnoughQualityMatch(tagKQGRAPHPARAM*) override { return close; }
    HRESULT OnInitDsInfo(CDataSourceInfo*) override { return load; }

    // A data source [start, start + duration) of clip `clip`, or a hole without one.
    Quality& With(int64_t start, int64_t duration, const wchar_t* clip, uint32_t planes = 0x800000)
    {
        tagVUSKDataSource d{};
        d.start = start;
        d.duration = duration;
        d.planes = planes;
        d.clipname = clip ? SysAllocString(clip) : nullptr; // none: a filled hole
        tagVUSKQualityDescriptor q{};
        q.type = KQ_MT_IMAGE;
        q.u.video.samplerate = 1;
        InsertDataSource(d, q);
        SysFreeString(d.clipname);
        return *this;
    }
    Quality& Unavailable()
    {
        for (int i = 0; i < GetCount(); ++i)
            GetAt(i).Files()[0].Record().available = FALSE;
        return *this;
    }

    HRESULT exact;
    HRESULT close;
    HRESULT load = S_OK;
    bool better = false;
};

struct Answer {
    HRESULT hr;
    std::wstring clip;
    double position = 0;
    double validFor = 0;
};

Answer Ask(CQfxDataSourceCache& cache, double t, const GUID& type = GUID_NULL)
{
    tagKQGRAPHPARAM request{};
    request.idRequest = type;
    QFDATASOURCEINFO out{};
    Answer a{};
    GUID qid{};
    a.hr = cache.MatchRequestToData(&request, t, &out, a.position, a.validFor, &qid);
    if (out.fileCount && out.files[0].payload)
        a.clip = static_cast<const wchar_t*>(out.files[0].payload);
    QfReleaseDataSourceInfo(&out);
    return a;
}

Quality& Add(CQfxDataSourceCache& cache, HRESULT exact, HRESULT close = S_FALSE)
{
    auto quality = std::make_unique<Quality>(exact, close);
    Quality& kept = *quality;
    cache.AddQuality(std::move(quality));
    return kept;
}

TEST(RequestMatching, EmptyAndStillChannels)
{
    CQfxDataSourceCache empty;
    tagKQGRAPHPARAM request{};
    QFDATASOURCEINFO out;
    std::memset(&out, 0xAB, sizeof out);
    double position = 1, validFor = 0;
    EXPECT_EQ(empty.MatchRequestToData(&request, 5, &out, position, validFor, nullptr), KQ_S_QF_NODATA);
    EXPECT_EQ(validFor, QF_NO_DATA_VALIDITY);
    const QFDATASOURCEINFO zero{};
    EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0);

    CQfxDataSourceCache still;
    Add(still, S_OK).With(0, 1, L"still", 0x800000 | 0x1000000);
    const Answer a = Ask(still, 7);
    EXPECT_EQ(a.hr, S_OK);
    EXPECT_EQ(a.clip, L"still");
    EXPECT_EQ(a.validFor, QF_STILL_LENGTH);
}

TEST(RequestMatching, ExactQualitiesFirstAndAnswersHoldUntilTheChoiceChanges)
{
    CQfxDataSourceCache cache;
    Add(cache, S_FALSE, S_OK).With(0, 10, L"close");
    Add(cache, S_OK).With(0, 4, L"exact").With(4, 2, nullptr).With(6, 4, L"exact2");
    Answer a = Ask(cache, 1);
    EXPECT_EQ(a.hr, S_OK);
    EXPECT_EQ(a.clip, L"exact");
    EXPECT_EQ(a.position, 1);
    EXPECT_EQ(a.validFor, 3); // never past the chosen data source
    // Between the exact quality's data sources the close one serves.
    a = Ask(cache, 4.5);
    EXPECT_EQ(a.hr, S_OK);
    EXPECT_EQ(a.clip, L"close");
    EXPECT_EQ(a.validFor, 1.5); // until the exact quality has media again

    // Unavailable exact media: skipped for an ordinary request, taken for a loose one.
    CQfxDataSourceCache offline;
    Add(offline, S_FALSE, S_OK).With(0, 10, L"close");
    Add(offline, S_OK).With(0, 10, L"exact").Unavailable();
    EXPECT_EQ(Ask(offline, 2).clip, L"close");
    EXPECT_EQ(Ask(offline, 2, QF_REQUEST_LOOSE).clip, L"exact");
}

TEST(RequestMatching, TheClosePassPrefersPresentMediaThenTheCloserQuality)
{
    CQfxDataSourceCache cache;
    Add(cache, S_FALSE, S_OK).With(0, 10, L"absent").Unavailable();
    Add(cache, S_FALSE, KQ_S_QF_CONVERT2).With(0, 10, L"present");
    Answer a = Ask(cache, 2);
    EXPECT_EQ(a.hr, KQ_S_QF_CONVERT2);
    EXPECT_EQ(a.clip, L"present");

    CQfxDataSourceCache closer;
    Add(closer, S_FALSE, S_OK).With(0, 10, L"first");
    Add(closer, S_FALSE, S_OK).With(0, 10, L"second").better = true;
    EXPECT_EQ(Ask(closer, 2).clip, L"second");

    // Only unavailable media: the answer is a close match.
    CQfxDataSourceCache onlyOffline;
    Add(onlyOffline, S_FALSE, S_OK).With(0, 10, L"offline").Unavailable();
    EXPECT_EQ(Ask(onlyOffline, 2).hr, KQ_S_QF_CLOSEMATCH);
}

TEST(RequestMatching, GapsEndAndTranslatorFailuresGiveNoData)
{
    // Data sources with a gap: a request inside it returns.
    CQfxDataSourceCache gaps;
    Add(gaps, S_OK).With(0, 2, L"a").With(5, 3, L"b");
    const Answer a = Ask(gaps, 3);
    EXPECT_GT(a.validFor, 0);
    EXPECT_LE(a.validFor, QF_NO_QUALITY_VALIDITY);

    // A time before the first data source has no location.
    CQfxDataSourceCache late;
    Add(late, S_OK, S_OK).With(5, 3, L"late");
    EXPECT_EQ(Ask(late, 1).hr, E_UNEXPECTED);
    // A hole has no data, and its answer holds until the hole ends.
    CQfxDataSourceCache hole;
    Add(hole, S_OK, S_OK).With(0, 5, nullptr).With(5, 3, L"late");
    const Answer none = Ask(hole, 1);
    EXPECT_EQ(none.hr, KQ_S_QF_NODATA);
    EXPECT_EQ(none.validFor, 4);

    CQfxDataSourceCache failing;
    Add(failing, S_OK).With(0, 10, L"a").load = S_FALSE;
    const Answer failed = Ask(failing, 2);
    EXPECT_EQ(failed.hr, KQ_S_QF_NODATA);
    EXPECT_EQ(failed.position, 2);
    EXPECT_EQ(failed.validFor, 8);
    EXPECT_TRUE(failed.clip.empty());
}

} // namespace vusk_qfx_test

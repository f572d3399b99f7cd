#include <vusk/qf_cache.h>

#include "table_inspector_double.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vusk_qfcache_test {

// The base cache with predicates that never match: the list and lookups are what is tested.
class PlainCache final : public CQfDataSourceCache {
public:
    HRESULT IsExactQualityMatch(tagKQGRAPHPARAM*) override { return S_FALSE; }
    HRESULT IsCloserQualityMatch(CQfDataSourceCache&, tagKQGRAPHPARAM*) override { return S_FALSE; }
    HRESULT IsCloseEnoughQualityMatch(tagKQGRAPHPARAM*) override { return S_FALSE; }
};

constexpr GUID kQid = {0x51, 1, 2, {3}};
constexpr GUID kOtherQid = {0x52, 1, 2, {3}};

tagVUSKQualityDescriptor Video()
{
    tagVUSKQualityDescriptor q{};
    q.type = KQ_MT_IMAGE;
    q.u.video.samplerate = 1; // counts are seconds
    return q;
}

// Media-table data sources whose clip names stay alive with the test.
struct Sources {
    tagVUSKDataSource& Add(int64_t start, int64_t duration, const wchar_t* clip, uint32_t planes = 0x800000,
                           DWORD time = 1, const GUID& qid = kQid)
    {
        names.emplace_back(clip);
        tagVUSKDataSource d{};
        d.qid = qid;
        d.start = start;
        d.duration = duration;
        d.planes = planes;
        d.createtime.dwLowDateTime = time;
        list.push_back(d);
        return list.back();
    }
    // The clip names as strings of their own, freed with the list.
    tagVUSKDataSourceArray Array()
    {
        for (std::size_t i = 0; i < list.size(); ++i)
            list[i].clipname = SysAllocString(names[i].c_str());
        return {static_cast<uint32_t>(list.size()), list.data()};
    }
    ~Sources()
    {
        for (tagVUSKDataSource& d : list)
            SysFreeString(d.clipname);
    }
    std::vector<std::wstring> names;
    std::vector<tagVUSKDataSource> list;
};

vusk_test::InspectorDouble MakeInspector()
{
    return vusk_test::InspectorDouble([](const GUID& qid, tagVUSKQualityDescriptor* quality) {
        if (qid != kQid)
            return static_cast<HRESULT>(0xC0040004u);
        *quality = Video();
        return S_OK;
    });
}

struct Location {
    HRESULT hr;
    int index;
    double position;
    double remaining;
};

Location Find(PlainCache& cache, double t)
{
    CDataSourceInfo* info = nullptr;
    Location at{};
    at.hr = cache.FindDataLocation(info, at.position, at.remaining, t, OVT_CHANNELTYPE_VIDEO, false);
    at.index = -1;
    for (int i = 0; i < cache.GetCount(); ++i)
        if (&cache.GetAt(i) == info)
            at.index = i;
    return at;
}

std::vector<std::pair<double, double>> Spans(PlainCache& cache)
{
    std::vector<std::pair<double, double>> spans;
    for (int i = 0; i < cache.GetCount(); ++i)
        spans.emplace_back(cache.GetAt(i).Record().channelStart,
                           cache.GetAt(i).Record().channelStart + cache.GetAt(i).Record().length);
    return spans;
}

TEST(QualityDataSourceCache, MediaTableListsAreFilledAndAnswerEachTime)
{
    Sources s;
    s.Add(2, 3, L"/m/a.mxf");
    s.Add(5, 2, L"/m/b.mxf", 0); // not present
    s.Add(0, 10, L"/m/other.mxf", 0x800000, 1, kOtherQid);
    tagVUSKDataSourceArray array = s.Array();
    vusk_test::InspectorDouble inspector = MakeInspector();
    PlainCache cache;
    const tagVUSKChannel channel{{1}, KQ_MT_IMAGE};
    ASSERT_EQ(cache.Init(&inspector, channel, kQid, array, 0, 10, L"V1", nullptr), S_OK);
    EXPECT_TRUE(cache.IsInitialized());
    const std::vector<std::pair<double, double>> expected = {{0, 2}, {2, 5}, {5, 7}, {7, 10}};
    EXPECT_EQ(Spans(cache), expected);

    const struct {
        double t;
        HRESULT hr;
        int index;
        double position;
        double remaining;
    } cases[] = {
        {1, KQ_S_QF_NODATA, 0, 1, 1},       {2, S_OK, 1, 0, 3},           {4.5, S_OK, 1, 2.5, 0.5},
        {5, KQ_S_QF_NOTRANSLATOR, 2, 0, 2}, {9, KQ_S_QF_NODATA, 3, 2, 1},
    };
    for (const auto& c : cases) {
        const Location at = Find(cache, c.t);
        EXPECT_EQ(at.hr, c.hr) << c.t;
        EXPECT_EQ(at.index, c.index) << c.t;
        EXPECT_DOUBLE_EQ(at.position, c.position) << c.t;
        EXPECT_DOUBLE_EQ(at.remaining, c.remaining) << c.t;
    }
    PlainCache unknown;
    EXPECT_EQ(unknown.Init(&inspector, channel, kOtherQid, array, 0, 10, L"V1", nullptr), 0xC0040004u);
    EXPECT_FALSE(unknown.IsInitialized());
}

TEST(QualityDataSourceCache, TimesBeforeBetweenAndAtTheEndsOfDataSources)
{
    Sources s;
    const tagVUSKQualityDescriptor q = Video();
    s.Add(2, 2, L"/m/a.mxf");
    s.Add(4, 2, L"/m/b.mxf");
    s.Add(9, 1, L"/m/c.mxf");
    s.Array();
    PlainCache cache;
    for (const tagVUSKDataSource& d : s.list)
        ASSERT_EQ(cache.InsertDataSource(d, q), 1);
    // Before the first: no location, and the transition is the end of the last.
    EXPECT_EQ(Find(cache, 1).hr, E_UNEXPECTED);
    double next = 0;
    bool last = false;
    EXPECT_EQ(cache.GetNextDataTransition(1, next, last), S_FALSE);
    EXPECT_EQ(next, 10);
    EXPECT_TRUE(last);
    // Ends are exclusive: the end of one is served by the next.
    EXPECT_EQ(Find(cache, 4).index, 1);
    EXPECT_EQ(cache.GetNextDataTransition(4, next, last), S_OK);
    EXPECT_EQ(next, 6);
    EXPECT_FALSE(last);
    // Inside the gap the next change is where the next data source starts.
    EXPECT_EQ(cache.GetNextDataTransition(7, next, last), S_OK);
    EXPECT_EQ(next, 9);
    EXPECT_FALSE(last);
    EXPECT_EQ(cache.GetNextDataTransition(9.5, next, last), S_OK);
    EXPECT_EQ(next, 10);
    EXPECT_TRUE(last);
    EXPECT_EQ(cache.GetNextDataTransition(-1, next, last), E_INVALIDARG);
    PlainCache empty;
    EXPECT_EQ(empty.GetNextDataTransition(1, next, last), E_UNEXPECTED);

    // A still picture answers every time.
    Sources still;
    still.Add(0, 1, L"/m/still.mxf", 0x800000 | 0x1000000);
    still.Array();
    PlainCache stills;
    ASSERT_EQ(stills.InsertDataSource(still.list[0], q), 1);
    EXPECT_EQ(Find(stills, 1e6).hr, S_OK);
    EXPECT_EQ(Find(stills, 1e6).position, 1e6);
}

struct Piece {
    double start, end, mediaStart;
    std::wstring clip;
};

std::vector<Piece> Pieces(PlainCache& cache)
{
    std::vector<Piece> pieces;
    for (int i = 0; i < cache.GetCount(); ++i) {
        const CDataSourceInfo& d = cache.GetAt(i);
        pieces.push_back({d.Record().channelStart, d.Record().channelStart + d.Record().length, d.Record().mediaStart,
                          static_cast<const wchar_t*>(d.Files()[0].Record().payload)});
    }
    return pieces;
}

void ExpectPieces(PlainCache& cache, const std::vector<Piece>& expected)
{
    const std::vector<Piece> got = Pieces(cache);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_DOUBLE_EQ(got[i].start, expected[i].start) << i;
        EXPECT_DOUBLE_EQ(got[i].end, expected[i].end) << i;
        EXPECT_DOUBLE_EQ(got[i].mediaStart, expected[i].mediaStart) << i;
        EXPECT_EQ(got[i].clip, expected[i].clip) << i;
    }
}

TEST(QualityDataSourceCache, OverlappingInsertsFollowTheNewerFile)
{
    const tagVUSKQualityDescriptor q = Video();
    Sources s;
    s.Add(0, 10, L"old"); // time 1
    s.Add(4, 2, L"new", 0x800000, 2);
    s.Add(4, 2, L"same", 0x800000, 1);
    s.Array();

    PlainCache newer;
    newer.InsertDataSource(s.list[0], q);
    EXPECT_EQ(newer.InsertDataSource(s.list[1], q), 1);
    ExpectPieces(newer, {{0, 4, 0, L"old"}, {4, 6, 0, L"new"}, {6, 10, 6, L"old"}});

    // The older file over the newer one that it covers: its head and tail around it.
    PlainCache older;
    older.InsertDataSource(s.list[1], q);
    EXPECT_EQ(older.InsertDataSource(s.list[0], q), 1); // its tail went in
    ExpectPieces(older, {{0, 4, 0, L"old"}, {4, 6, 0, L"new"}, {6, 10, 6, L"old"}});

    // Equal file times: what is there stays.
    PlainCache equal;
    equal.InsertDataSource(s.list[0], q);
    EXPECT_EQ(equal.InsertDataSource(s.list[2], q), 0);
    ExpectPieces(equal, {{0, 10, 0, L"old"}});

    // A newer one over the end of an older one trims it; over its start, moves it.
    Sources t;
    t.Add(0, 4, L"a");
    t.Add(3, 4, L"b", 0x800000, 2);
    t.Add(6, 4, L"c", 0x800000, 3);
    t.Array();
    PlainCache trims;
    trims.InsertDataSource(t.list[0], q);
    trims.InsertDataSource(t.list[2], q);
    trims.InsertDataSource(t.list[1], q);
    ExpectPieces(trims, {{0, 3, 0, L"a"}, {3, 6, 0, L"b"}, {6, 10, 0, L"c"}});
}

TEST(QualityDataSourceCache, UpdatesReplaceTheDataSourceOfTheirStartAndClip)
{
    const tagVUSKQualityDescriptor q = Video();
    Sources s;
    s.Add(0, 4, L"/m/A.mxf");
    s.Add(4, 2, L"/m/b.mxf");
    s.Add(0, 6, L"/m/a.mxf"); // the first, grown
    s.Add(4, 3, L"/m/x.mxf;/m/b.mxf");
    s.Add(1, 3, L"/m/a.mxf"); // no data source starts there
    s.Array();
    PlainCache cache;
    cache.InsertDataSource(s.list[0], q);
    cache.InsertDataSource(s.list[1], q);
    EXPECT_EQ(cache.UpdateDataSource(s.list[2], q), S_OK);
    EXPECT_EQ(cache.GetAt(0).Record().length, 6);
    EXPECT_EQ(cache.GetAt(0).Record().fileLength, 6u);
    EXPECT_EQ(cache.UpdateDataSource(s.list[3], q), S_OK);
    EXPECT_EQ(cache.GetAt(1).Record().length, 3);
    EXPECT_EQ(cache.UpdateDataSource(s.list[4], q), S_OK);
    EXPECT_EQ(cache.GetCount(), 2);
    EXPECT_EQ(cache.GetAt(0).Record().channelStart, 0);
    EXPECT_EQ(cache.Clear(), S_OK);
    EXPECT_FALSE(cache.GetAt(0).IsInitialized());
}

} // namespace vusk_qfcache_test

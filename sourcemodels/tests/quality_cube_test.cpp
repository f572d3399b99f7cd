// The quality coverage cube: which data source covers which stretch of a
// channel at a quality, spans hiding and revealing each other, the sample
// grid, and coverage queries with their gaps.
#include <ovt/quality_cube.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// Source stamps this id on its spans and Coverage queries by it, so the two meet on one line of
// the cube; GUID{} serves below as a quality that no line has.
const GUID kQuality = {0x51, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// The record starts zeroed and at most 63 characters are copied, so name[63] stays zero and a
// longer name is still terminated. The defaults name the channel that both Source and Coverage
// use.
OVT_CHANNEL Channel(const wchar_t* name = L"Video1", OVT_CHANNELTYPE type = OVT_CHANNELTYPE_VIDEO)
{
    OVT_CHANNEL channel{};
    channel.type = type;
    std::wcsncpy(channel.name, name, 63);
    return channel;
}

// A data source of one span per (start, length) pair on Video1 at `rate`.
std::unique_ptr<CTCDataSource> Source(ULONG id, std::vector<std::pair<double, double>> spans, double rate = 25.0)
{
    OVT_TCDATASOURCE record{};
    record.dataSourceId = id;
    record.spanCount = static_cast<ULONG>(spans.size());
    record.spans = static_cast<OVT_TCCHANNELSPAN*>(CoTaskMemAlloc(spans.size() * sizeof(OVT_TCCHANNELSPAN)));
    for (size_t i = 0; i < spans.size(); ++i) {
        OVT_TCCHANNELSPAN& span = record.spans[i];
        // CoTaskMemAlloc returns uninitialised memory, so the element is zeroed before its fields
        // are set.
        span = OVT_TCCHANNELSPAN{};
        span.start = spans[i].first;
        span.duration = spans[i].second;
        span.suppliedLength = spans[i].second;
        span.editRate = rate;
        span.qualityFactorId = kQuality;
        span.channel = Channel();
    }
    return std::make_unique<CTCDataSource>(record);
}

using Piece = std::tuple<double, double, const CTCDataSource*>;

// The pieces of [start, start + length] as (start, end, data source).
std::vector<Piece> Coverage(const CQFCCube& cube, double start, double length)
{
    CQFCRendering* rendering = nullptr;
    // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. When no rendering comes back the list stays empty, and the caller's size check
    // reports it.
    EXPECT_EQ(cube.GetCoverage(Channel(), kQuality, start, length, &rendering), S_OK);
    std::vector<Piece> pieces;
    if (!rendering)
        return pieces;
    // The times are copied and the data source is kept as a raw pointer, so the pieces outlive the
    // rendering but not the data sources. A null pointer marks a gap.
    for (const QFCSegment& segment : rendering->Segments())
        pieces.emplace_back(segment.start, segment.End(), segment.dataSource);
    rendering->Release();
    return pieces;
}

void ExpectPieces(const std::vector<Piece>& got, const std::vector<Piece>& expected)
{
    // A size mismatch must end the helper before the loop indexes both lists. ASSERT leaves only
    // this function, so the calling test goes on. The lambda that prints the pieces runs only on
    // failure.
    ASSERT_EQ(got.size(), expected.size()) << [&] {
        std::string text;
        for (const Piece& p : got)
            text += std::to_string(std::get<0>(p)) + "-" + std::to_string(std::get<1>(p)) + " ";
        return text;
    }();
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(std::get<0>(got[i]), std::get<0>(expected[i]), 1e-9) << i;
        EXPECT_NEAR(std::get<1>(got[i]), std::get<1>(expected[i]), 1e-9) << i;
        EXPECT_EQ(std::get<2>(got[i]), std::get<2>(expected[i])) << i;
    }
}

TEST(QualityCube, ALaterSpanHidesAnEarlierOneUntilItIsRemoved)
{
    CQFCCube cube;
    auto first = Source(1, {{0, 10}});
    auto second = Source(2, {{5, 10}});
    ASSERT_EQ(cube.AddDataSource(*first), S_OK);
    ASSERT_EQ(cube.AddDataSource(*second), S_OK);
    // The second span runs from 5 to 5 + 10 = 15. Both cover 5 to 10, and the data source added
    // later gets that stretch.
    ExpectPieces(Coverage(cube, 0, 15), {{0, 5, first.get()}, {5, 15, second.get()}});

    cube.RemoveDataSource(*second);
    ExpectPieces(Coverage(cube, 0, 15), {{0, 10, first.get()}, {10, 15, nullptr}});

    // Hidden in the middle: removing the top span shows the one below again.
    auto top = Source(3, {{2, 3}});
    ASSERT_EQ(cube.AddDataSource(*top), S_OK);
    // The top span, 2 to 2 + 3 = 5, splits the one below into two visible pieces. After its
    // removal they must come back as a single piece, not as two neighbours from the same data
    // source.
    ExpectPieces(Coverage(cube, 0, 10), {{0, 2, first.get()}, {2, 5, top.get()}, {5, 10, first.get()}});
    cube.RemoveDataSource(*top);
    ExpectPieces(Coverage(cube, 0, 10), {{0, 10, first.get()}});

    // The second and top data sources are already gone, so this removal takes the last span from
    // the channel.
    cube.RemoveDataSource(*first);
    EXPECT_EQ(cube.FindChannel(Channel()), nullptr) << "a channel without lines goes";
    double rate = 0;
    EXPECT_EQ(cube.GetEditRate(Channel(), kQuality, &rate), OVT_E_NO_CHANNEL);
}

TEST(QualityCube, AdjacentSpansFormOneRenderingAndQueriesShowTheGaps)
{
    CQFCCube cube;
    auto a = Source(1, {{0, 5}});
    auto b = Source(2, {{5, 3}});
    ASSERT_EQ(cube.AddDataSource(*a), S_OK);
    ASSERT_EQ(cube.AddDataSource(*b), S_OK);
    const QFCLine* line = cube.FindChannel(Channel())->Find(kQuality);
    ASSERT_NE(line, nullptr);
    // The first span ends at 0 + 5, exactly where the second starts, so they share a rendering.
    // Coverage still reports two pieces because the data sources differ.
    EXPECT_EQ(line->renderings.size(), 1u);
    ExpectPieces(Coverage(cube, 0, 8), {{0, 5, a.get()}, {5, 8, b.get()}});

    CQFCCube single;
    auto middle = Source(3, {{5, 5}});
    ASSERT_EQ(single.AddDataSource(*middle), S_OK);
    ExpectPieces(Coverage(single, 0, 20), {{0, 5, nullptr}, {5, 10, middle.get()}, {10, 20, nullptr}});
    // A query inside a span is clipped to what was asked: 6 to 6 + 2, not the whole 5 to 10.
    ExpectPieces(Coverage(single, 6, 2), {{6, 8, middle.get()}});
}

TEST(QualityCube, SpanTimesAreAlignedToTheSampleGridInTheDataSource)
{
    CQFCCube cube;
    auto up = Source(1, {{0.0201, 1}});
    auto down = Source(2, {{0.0199, 1}}, 25.0);
    // Moved to another channel before the cube sees it, so that the two data sources do not hide
    // each other on Video1.
    down->Record().spans[0].channel = Channel(L"Video2");
    ASSERT_EQ(cube.AddDataSource(*up), S_OK);
    ASSERT_EQ(cube.AddDataSource(*down), S_OK);
    // At rate 25 a sample lasts 0.04, with its midpoint at 0.02: 0.0201 goes up to 0.04 and 0.0199
    // down to 0. The cube writes the aligned start back into the data source's own record.
    EXPECT_NEAR(up->Record().spans[0].start, 0.04, 1e-12);
    EXPECT_EQ(down->Record().spans[0].start, 0.0);
    ExpectPieces(Coverage(cube, 0, 1.04), {{0, 0.04, nullptr}, {0.04, 1.04, up.get()}});
}

TEST(QualityCube, ASpanAtAnotherRateThanItsLineIsLeftOut)
{
    CQFCCube cube;
    auto pal = Source(1, {{0, 10}}, 25.0);
    auto film = Source(2, {{10, 10}}, 24.0);
    ASSERT_EQ(cube.AddDataSource(*pal), S_OK);
    // Adding succeeds although the span is dropped. It starts where the other ends, so the rate,
    // not an overlap, is what keeps it out.
    ASSERT_EQ(cube.AddDataSource(*film), S_OK);
    double rate = 0;
    ASSERT_EQ(cube.GetEditRate(Channel(), kQuality, &rate), S_OK);
    EXPECT_EQ(rate, 25.0);
    ExpectPieces(Coverage(cube, 0, 20), {{0, 10, pal.get()}, {10, 20, nullptr}});
    EXPECT_EQ(cube.GetEditRate(Channel(), GUID{}, &rate), OVT_E_NO_QUALITY);
    EXPECT_EQ(cube.GetEditRate(Channel(L"Audio1", OVT_CHANNELTYPE_AUDIO), kQuality, &rate), OVT_E_NO_CHANNEL);

    // A rebuild starts afresh in list order: the later data source wins.
    ASSERT_EQ(cube.Rebuild({film.get(), pal.get()}), S_OK);
    // The list names the 24.0 data source first, so that one now sets the line's rate, where 25.0
    // had been set before.
    ASSERT_EQ(cube.GetEditRate(Channel(), kQuality, &rate), S_OK);
    EXPECT_EQ(rate, 24.0);
}

TEST(QualityCube, EndlessSpansCoverEverything)
{
    CQFCCube cube;
    auto still = Source(1, {{0, 1}});
    OVT_TCCHANNELSPAN& span = still->Record().spans[0];
    // The span is changed in the record before the cube reads it; the reference is used again
    // below to see what the cube did to it.
    span.start = OVT_ENDLESS_START;
    span.duration = OVT_ENDLESS_LENGTH;
    span.suppliedLength = OVT_ENDLESS_LENGTH;
    ASSERT_EQ(cube.AddDataSource(*still), S_OK);
    EXPECT_EQ(span.start, OVT_ENDLESS_START) << "the endless span is not snapped";
    const auto pieces = Coverage(cube, 100, 50);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(std::get<2>(pieces[0]), still.get());
}

TEST(QualityCube, SnappingRoundsToTheNearestSampleAndHalvesTowardZero)
{
    // Halves go to zero from both sides: 0.5 and -0.5 give 0, while -0.6 gives -1. A tolerance can
    // decide the direction: 0.3 goes up to 1 within 0.25 but down to 0 within 0.3. A period of 0
    // returns the value unchanged.
    const struct {
        double value, period, tolerance, expected;
    } rows[] = {
        {0.5, 1.0, 0, 0.0},      {-0.6, 1.0, 0, -1.0},   {0.6, 1.0, 0, 1.0},       {-0.5, 1.0, 0, 0.0},
        {2.0, 1.0, 0, 2.0},      {0.3, 1.0, 0.25, 1.0},  {0.3, 1.0, 0.3, 0.0},     {7.0, 0, 0, 7.0},
        {0.0201, 0.04, 0, 0.04}, {0.0199, 0.04, 0, 0.0}, {1.23, 1.0, 1e-12, 1.23},
    };
    for (const auto& row : rows)
        EXPECT_NEAR(OvtSnapToSample(row.value, row.period, row.tolerance), row.expected, 1e-12)
            << row.value << " on " << row.period << " within " << row.tolerance;
}

} // namespace

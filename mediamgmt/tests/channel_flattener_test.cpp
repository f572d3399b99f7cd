/*
 * Runs the channel flattener over small hand-made sets of spans and compares the pieces it leaves,
 * and the parts it hid, with spans worked out by hand. The inputs live in FlatSources, which owns
 * their strings and lends its array to a flattener at construction. FlatTimeLine and FlatOccluded
 * then copy the results into FlatSpan values, so a whole time line can be compared in one
 * expectation. The order in which sources are added matters throughout: a later one lies on top of
 * an earlier one.
 */
#include <vusk/channel_flattener.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// {5B7D0C61-2C1E-4A55-9D1B-6A0E3F9C1201}
constexpr GUID kFlatQid = {0x5B7D0C61, 0x2C1E, 0x4A55, {0x9D, 0x1B, 0x6A, 0x0E, 0x3F, 0x9C, 0x12, 0x01}};
// Differs from kFlatQid in the last byte alone, so a source carrying it is told apart only when
// the whole identifier is compared.
constexpr GUID kFlatOtherQid = {0x5B7D0C61, 0x2C1E, 0x4A55, {0x9D, 0x1B, 0x6A, 0x0E, 0x3F, 0x9C, 0x12, 0x02}};

// Data sources that own their names, as the arrays handed to the flattener do.
class FlatSources {
public:
    ~FlatSources()
    {
        // Add allocates a clip name and an owner for each element, and here each element is
        // released once. Tests keep an instance in place and hand out Array() instead of copying
        // it, because a copy would hold the same string pointers.
        for (auto& source : m_sources)
            VUSKReleaseDataSource(source);
    }
    // Returns the object itself so calls can be chained. Sources land in the array in call order,
    // which decides who covers whom, not their start times.
    FlatSources& Add(const wchar_t* name, int64_t start, int64_t duration, int64_t offset = 0, uint32_t planes = 0,
                     GUID qid = kFlatQid)
    {
        // Value-initialised, so a field not set below is zero or null when the source is released.
        tagVUSKDataSource source{};
        source.clipname = SysAllocString(name);
        source.owner = SysAllocString(L"owner");
        source.start = start;
        source.duration = duration;
        source.offset = offset;
        source.planes = planes;
        source.qid = qid;
        m_sources.push_back(source);
        return *this;
    }
    // Lends the vector's storage without copying. An Add may move that storage, so take a new
    // Array() after adding instead of keeping an old one.
    tagVUSKDataSourceArray Array() { return {static_cast<uint32_t>(m_sources.size()), m_sources.data()}; }

private:
    std::vector<tagVUSKDataSource> m_sources;
};

// Holds copies of plain values only, so the defaulted comparison checks name, start, duration and
// offset, and a span stays valid after its flattener is gone.
struct FlatSpan {
    std::wstring name; // empty for a filler
    int64_t start;
    int64_t duration;
    int64_t offset;
    bool operator==(const FlatSpan&) const = default;
};

// googletest prints a failed comparison through this, for instance "A [60+40 @1060]". Each wide
// character is narrowed by itself, which is enough for the ASCII names used here.
std::ostream& operator<<(std::ostream& out, const FlatSpan& span)
{
    return out << std::string(span.name.begin(), span.name.end()) << " [" << span.start << "+" << span.duration << " @"
               << span.offset << "]";
}

// A null clip name becomes an empty string, since a std::wstring must not be built from a null
// pointer. That is how a filler compares equal to a span written with L"".
FlatSpan FlatSpanOf(const tagVUSKDataSource& source)
{
    return {source.clipname ? source.clipname : L"", source.start, source.duration, source.offset};
}

std::vector<FlatSpan> FlatTimeLine(const CVUSKChannelFlattener& flattener)
{
    std::vector<FlatSpan> spans;
    for (int i = 0; i < flattener.GetSize(); ++i)
        spans.push_back(FlatSpanOf(flattener.GetAt(i)));
    return spans;
}

// Keeps the order in which the flattener lists the hidden parts; the expected lists are compared
// by position too.
std::vector<FlatSpan> FlatOccluded(const CVUSKChannelFlattener& flattener)
{
    std::vector<FlatSpan> spans;
    const auto& occluded = flattener.GetOcculdedDataSources();
    for (int i = 0; i < occluded.GetSize(); ++i)
        spans.push_back(FlatSpanOf(occluded[i]));
    return spans;
}

// The two channels differ only in media type, so a different answer for the same sources comes
// from the type alone.
const tagVUSKChannel kFlatVideo = {{}, KQ_MT_IMAGE};
const tagVUSKChannel kFlatAudio = {{}, KQ_MT_AUDIO};

TEST(ChannelFlattener, LaterSourcesHideWhatTheyOverlap)
{
    struct Case {
        const char* what;
        std::vector<FlatSpan> inputs;
        std::vector<FlatSpan> timeLine;
        std::vector<FlatSpan> occluded;
    };
    // Whenever a piece loses its front, its offset moves by as much as its start. In "inside", A
    // covers 0 to 100 from offset 1000 and B covers 40 to 60, so A resumes at 60 with offset 1060
    // and its hidden part is 40+20 at offset 1040. In "over the front", A starts at 50 with offset
    // 7 and is covered up to 70, so it resumes at 70 with offset 27 and 80 left.
    const std::vector<Case> cases = {
        {"inside",
         {{L"A", 0, 100, 1000}, {L"B", 40, 20, 0}},
         {{L"A", 0, 40, 1000}, {L"B", 40, 20, 0}, {L"A", 60, 40, 1060}},
         {{L"A", 40, 20, 1040}}},
        {"covers wholly", {{L"A", 50, 50, 0}, {L"B", 0, 200, 0}}, {{L"B", 0, 200, 0}}, {{L"A", 50, 50, 0}}},
        {"over the end",
         {{L"A", 0, 100, 0}, {L"B", 80, 40, 0}},
         {{L"A", 0, 80, 0}, {L"B", 80, 40, 0}},
         {{L"A", 80, 20, 80}}},
        {"over the front",
         {{L"A", 50, 100, 7}, {L"B", 20, 50, 0}},
         {{L"B", 20, 50, 0}, {L"A", 70, 80, 27}},
         {{L"A", 50, 20, 7}}},
        {"across several",
         {{L"A", 0, 10, 0}, {L"B", 20, 10, 0}, {L"C", 40, 10, 0}, {L"D", 5, 40, 0}},
         {{L"A", 0, 5, 0}, {L"D", 5, 40, 0}, {L"C", 45, 5, 5}},
         {{L"A", 5, 5, 5}, {L"B", 20, 10, 0}, {L"C", 40, 5, 0}}},
        {"apart and out of order",
         {{L"B", 200, 50, 0}, {L"A", 0, 100, 0}},
         {{L"A", 0, 100, 0}, {L"B", 200, 50, 0}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FlatSources sources;
        for (const auto& span : c.inputs)
            sources.Add(span.name.c_str(), span.start, span.duration, span.offset);
        // The last argument asks for the hidden parts to be kept. The second flattener below
        // passes false and must give the same time line with an empty hidden list.
        CVUSKChannelFlattener kept(kFlatAudio, kFlatQid, sources.Array(), true);
        EXPECT_EQ(FlatTimeLine(kept), c.timeLine);
        EXPECT_EQ(FlatOccluded(kept), c.occluded);
        CVUSKChannelFlattener dropped(kFlatAudio, kFlatQid, sources.Array(), false);
        EXPECT_EQ(FlatTimeLine(dropped), c.timeLine);
        EXPECT_TRUE(FlatOccluded(dropped).empty());
    }
}

TEST(ChannelFlattener, PiecesKeepTheIdentityOfTheirSource)
{
    FlatSources sources;
    // A is cut into a head and a tail around B, which makes three pieces. Had the source of the
    // other quality been taken as well, its span from 10 to 20 would have cut A once more and made
    // five.
    sources.Add(L"A", 0, 100, 0, 0x800).Add(L"other quality", 10, 10, 0, 0, kFlatOtherQid).Add(L"B", 40, 20);
    CVUSKChannelFlattener flattener(kFlatAudio, kFlatQid, sources.Array(), true);
    ASSERT_EQ(flattener.GetSize(), 3);
    // The tail exists only because A was split, so it shows whether a split carries over name,
    // owner, planes and quality, not just the times.
    const tagVUSKDataSource& tail = flattener.GetAt(2);
    EXPECT_STREQ(tail.clipname, L"A");
    EXPECT_STREQ(tail.owner, L"owner");
    EXPECT_EQ(tail.planes, 0x800u);
    EXPECT_EQ(tail.qid, kFlatQid);
    // The pieces own their names: the input may go first.
    for (int i = 0; i < flattener.GetSize(); ++i)
        EXPECT_NE(flattener.GetAt(i).clipname, sources.Array().pdsrcs[0].clipname);
}

TEST(ChannelFlattener, FillersCloseEveryGapOfTheRange)
{
    FlatSources sources;
    sources.Add(L"A", 100, 50).Add(L"B", 200, 50);
    CVUSKChannelFlattener flattener(kFlatAudio, kFlatQid, sources.Array(), false);
    EXPECT_EQ(flattener.FillHolesBetween(0, 300), S_OK);
    const std::vector<FlatSpan> expected = {
        {L"", 0, 100, 0}, {L"A", 100, 50, 0}, {L"", 150, 50, 0}, {L"B", 200, 50, 0}, {L"", 250, 50, 0}};
    EXPECT_EQ(FlatTimeLine(flattener), expected);
    // Index 2 is the filler between A and B, from 150 to 200. It takes the quality of the
    // flattener but has no planes and no owner.
    const tagVUSKDataSource& filler = flattener.GetAt(2);
    EXPECT_EQ(filler.qid, kFlatQid);
    EXPECT_EQ(filler.planes, 0u);
    EXPECT_EQ(filler.owner, nullptr);

    // Nothing to fill inside the pieces; an empty time line is one filler.
    EXPECT_EQ(flattener.FillHolesBetween(120, 220), S_OK);
    EXPECT_EQ(FlatTimeLine(flattener), expected);
    FlatSources none;
    CVUSKChannelFlattener empty(kFlatAudio, kFlatQid, none.Array(), false);
    EXPECT_EQ(empty.FillHolesBetween(10, 20), S_OK);
    EXPECT_EQ(FlatTimeLine(empty), (std::vector<FlatSpan>{{L"", 10, 10, 0}}));
}

TEST(ChannelFlattener, StaticVideoIsDecidedByTheLastSourceAndIsNeverFilled)
{
    FlatSources sources;
    // The static source is the last one added, and that position makes the channel static although
    // A is not.
    sources.Add(L"A", 0, 10).Add(L"still", 20, 10, 0, VUSK_PLANES_STATIC);
    CVUSKChannelFlattener still(kFlatVideo, kFlatQid, sources.Array(), false);
    EXPECT_TRUE(still.IsStaticChannel());
    // S_FALSE reports that nothing was filled: the gaps from 10 to 20 and from 30 to 100 stay open
    // and the two pieces remain.
    EXPECT_EQ(still.FillHolesBetween(0, 100), S_FALSE);
    EXPECT_EQ(still.GetSize(), 2);

    // Audio never counts as static, and a later moving source overrules.
    EXPECT_FALSE(CVUSKChannelFlattener(kFlatAudio, kFlatQid, sources.Array(), false).IsStaticChannel());
    sources.Add(L"moving", 40, 10);
    EXPECT_FALSE(CVUSKChannelFlattener(kFlatVideo, kFlatQid, sources.Array(), false).IsStaticChannel());
}

TEST(ChannelFlattener, CopiesOwnTheirPieces)
{
    FlatSources sources;
    sources.Add(L"A", 0, 100).Add(L"B", 40, 20);
    // Held by pointer so that it can be destroyed while the assigned copy is still in use.
    auto original = std::make_unique<CVUSKChannelFlattener>(kFlatAudio, kFlatQid, sources.Array(), true);
    {
        // The inner scope destroys this copy first. The original is read again afterwards, so both
        // must own separate strings.
        CVUSKChannelFlattener copy(*original);
        EXPECT_EQ(FlatTimeLine(copy), FlatTimeLine(*original));
        EXPECT_EQ(FlatOccluded(copy), FlatOccluded(*original));
        EXPECT_NE(copy.GetAt(0).clipname, original->GetAt(0).clipname);
    }
    FlatSources other;
    other.Add(L"C", 5, 5);
    // Starts with another channel type and a piece of its own, so the assignment has old contents
    // to replace.
    CVUSKChannelFlattener assigned(kFlatVideo, kFlatQid, other.Array(), false);
    assigned = *original;
    original.reset();
    // The sanitizer build catches a name freed twice or read after the original went.
    EXPECT_EQ(FlatTimeLine(assigned), (std::vector<FlatSpan>{{L"A", 0, 40, 0}, {L"B", 40, 20, 0}, {L"A", 60, 40, 60}}));
    EXPECT_EQ(FlatOccluded(assigned), (std::vector<FlatSpan>{{L"A", 40, 20, 40}}));
    EXPECT_FALSE(assigned.IsStaticChannel());
}

TEST(ChannelFlattener, HugeAndBackwardDurationsLeaveATimeLine)
{
    FlatSources sources;
    // A's start plus its duration does not fit in 64 bits, so its end cannot be had by plain
    // addition. The source with duration -20 must neither leave a piece nor cut A.
    sources.Add(L"A", 10, INT64_MAX).Add(L"backward", 50, -20).Add(L"B", 100, 10);
    CVUSKChannelFlattener flattener(kFlatAudio, kFlatQid, sources.Array(), false);
    ASSERT_EQ(flattener.GetSize(), 3);
    EXPECT_EQ(FlatSpanOf(flattener.GetAt(0)), (FlatSpan{L"A", 10, 90, 0}));
    EXPECT_EQ(FlatSpanOf(flattener.GetAt(1)), (FlatSpan{L"B", 100, 10, 0}));
    EXPECT_STREQ(flattener.GetAt(2).clipname, L"A");
    // B ends at 100 + 10 = 110, where A resumes. Only name and start of this tail are checked, so
    // its remaining length is left open.
    EXPECT_EQ(flattener.GetAt(2).start, 110);
}

} // namespace

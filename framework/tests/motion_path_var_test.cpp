/*
 * Checks a 3D variable that holds a static point and, once keyed, a motion path, together with the
 * chunk format it is stored in. The editing tests set, walk, trim and remove keys and then
 * evaluate the path or query its state. The storage tests save to a memory stream, compare raw
 * bytes and load them into another variable, while hand-made chunks cover the older version and
 * malformed input. Most of them start from the same three keys, so expected midpoints and times
 * can be worked out from that one helper.
 */
#include <pendra/motion_path_var.h>

#include <platform/storage.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using platform::ComPtr;

namespace {

using Point = CKq3DMotionPathVar::Point;

ComPtr<IStream> StreamOf(const std::vector<BYTE>& bytes = {})
{
    ComPtr<IStream> stream;
    platform::CreateMemoryStream(bytes.data(), bytes.size(), stream.put());
    return stream;
}

// Returns the whole stream, chunk header included. A duration of -1 is written when no saved
// duration is wanted. A failed save is reported but does not stop the calling test.
std::vector<BYTE> Saved(CKq3DMotionPathVar& variable, BOOL clearDirty, double duration)
{
    ComPtr<IStream> stream = StreamOf();
    EXPECT_EQ(variable.Save(stream.get(), clearDirty, duration), S_OK);
    std::vector<BYTE> bytes;
    platform::ReadWholeStream(stream.get(), bytes);
    return bytes;
}

// Little-endian fields of a hand-made chunk.
struct ChunkBytes {
    // Each writer returns a reference to the builder so that calls chain. A chain started on a
    // temporary stays valid until the full expression ends, long enough for out to be copied or
    // passed on.
    std::vector<BYTE> out;
    ChunkBytes& U32(std::uint32_t v)
    {
        // Lowest byte first: 0x0CD6DD97 is stored as 97 DD D6 0C, whatever the byte order of the
        // machine running the test.
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<BYTE>(v >> (8 * i)));
        return *this;
    }
    ChunkBytes& F64(double v)
    {
        // Works on the bit pattern, not the numeric value: 1.0 is 0x3FF0000000000000 and ends up
        // as six zero bytes, then F0 and 3F.
        const auto bits = std::bit_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<BYTE>(bits >> (8 * i)));
        return *this;
    }
    ChunkBytes& U8(BYTE v)
    {
        out.push_back(v);
        return *this;
    }
};

std::uint32_t U32At(const std::vector<BYTE>& bytes, std::size_t at)
{
    // The top byte is widened to unsigned before the shift, because a BYTE promotes to int and a
    // value of 0x80 or more would reach the sign bit. The caller must ensure that four bytes exist
    // at the offset.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Meant for interpolated points, where rounding may creep in. Points that sit on a key are
// compared exactly elsewhere.
void ExpectNear(const Point& got, const Point& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
    EXPECT_NEAR(got.z, want.z, 1e-12);
}

Point At(const CKq3DMotionPathVar& variable, double t)
{
    // The starting values differ from the points the tests expect, so an Eval that writes nothing
    // is noticed.
    Point p{-1, -1, -1};
    variable.Eval(t, 0, p, 0);
    return p;
}

// Keys at 0, 1 and 3 s.
CKq3DMotionPathVar ThreeKeys()
{
    // The tolerance is tiny compared with the gaps, so each call adds a node. The segments are
    // straight: halfway between 1 s and 3 s the point is (2, 2, 0).
    CKq3DMotionPathVar v;
    v.SetKey(0.0, {0, 0, 0}, 0, 1e-6, 0.0);
    v.SetKey(1.0, {2, 0, 0}, 0, 1e-6, 0.0);
    v.SetKey(3.0, {2, 4, 0}, 0, 1e-6, 0.0);
    return v;
}

} // namespace

TEST(MotionPathVar, ANewVariableIsAStaticPointWithNothingSaved)
{
    CKq3DMotionPathVar v;
    EXPECT_FALSE(v.IsAnimated());
    EXPECT_EQ(v.GetNumKeys(), 0u);
    double d = -1;
    EXPECT_EQ(v.GetSavedDuration(d), S_FALSE);
    EXPECT_EQ(v.IsDirty(), S_FALSE);
    EXPECT_EQ(v.GetTimeLocation(0, 0), MP_KEY_NO_PATH);
    EXPECT_EQ(v.GetFirstKey(d), S_FALSE);
    EXPECT_EQ(v.GetNextKey(0, 0, d), S_FALSE);
    SHORT state = 0;
    EXPECT_EQ(v.GetState(0, 0, &state), S_OK);
    EXPECT_EQ(state, 0x20);
    EXPECT_TRUE(v.IsA(KQTYPE_Kq3DMotionPathVar));
    EXPECT_FALSE(v.IsA(GUID{}));
    EXPECT_EQ(v.GetMotionPath(FALSE), nullptr);
    // Passing TRUE creates the path on demand, and the checks below depend on it. An existing but
    // empty path still counts as not animated.
    EXPECT_NE(v.GetMotionPath(TRUE), nullptr);
    EXPECT_FALSE(v.IsAnimated()); // an empty path animates nothing
    v.SetVal({1, 2, 3});
    EXPECT_EQ(At(v, 7), (Point{1, 2, 3}));
    // Setting the static point does not mark the variable dirty, whereas SetKey does.
    EXPECT_EQ(v.IsDirty(), S_FALSE);
    EXPECT_EQ(v.SetCurveType(3), S_OK); // an empty path takes any type
    EXPECT_EQ(v.SetCurveType(9), S_OK);
}

TEST(MotionPathVar, KeysMakeNodesAppendLinearSegmentsAndReplaceNearEnds)
{
    CKq3DMotionPathVar v;
    ASSERT_EQ(v.SetKey(1.0, {0, 0, 0}, 0, 0.01, 0.0), S_OK);
    EXPECT_TRUE(v.IsAnimated());
    EXPECT_EQ(v.GetNumKeys(), 1u);
    EXPECT_EQ(v.IsDirty(), S_OK);
    EXPECT_EQ(v.GetTimeLocation(1.0, 0), MP_KEY_AT_FIRST); // one key: first wins

    ASSERT_EQ(v.SetKey(3.0, {4, 2, 0}, 0, 0.01, 0.0), S_OK);
    EXPECT_EQ(v.GetNumKeys(), 2u);
    // Control points are counted along with the nodes: two keys give two nodes and two control
    // points between them.
    EXPECT_EQ(v.GetMotionPath(FALSE)->GetNumPoints(), 4);
    EXPECT_TRUE(v.GetMotionPath(FALSE)->IsSegmentLinear(0));
    // 2 s is halfway between the keys at 1 and 3, hence half of (4, 2, 0).
    ExpectNear(At(v, 2.0), {2, 1, 0});

    // Within tolerance of the last key: that node moves.
    ASSERT_EQ(v.SetKey(3.005, {8, 2, 0}, 0, 0.01, 0.0), S_OK);
    EXPECT_EQ(v.GetNumKeys(), 2u);
    ExpectNear(At(v, 2.0025), {4, 1, 0});
    ASSERT_EQ(v.SetKey(0.995, {0, 2, 0}, 0, 0.01, 0.0), S_OK);
    EXPECT_EQ(v.GetNumKeys(), 2u);
    // Times before the first key evaluate to the first key's point.
    EXPECT_EQ(At(v, -5), (Point{0, 2, 0}));

    // Before the first and between two keys.
    ASSERT_EQ(v.SetKey(0.0, {-1, 0, 0}, 0, 0.01, 0.0), S_OK);
    double first = 0;
    ASSERT_EQ(v.GetFirstKey(first), S_OK);
    EXPECT_EQ(first, 0.0);
    ASSERT_EQ(v.SetKey(2.0, {5, 5, 5}, 0, 0.01, 0.0), S_OK);
    EXPECT_EQ(v.GetNumKeys(), 4u);
    EXPECT_EQ(At(v, 2.0), (Point{5, 5, 5}));
    double last = 0;
    ASSERT_EQ(v.GetLastKey(last), S_OK);
    EXPECT_EQ(last, 3.005);
}

TEST(MotionPathVar, KeyWalksRemovalAndState)
{
    CKq3DMotionPathVar v = ThreeKeys();
    double t = -1;
    EXPECT_EQ(v.GetNextKey(-5, 0, t), S_OK);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(v.GetNextKey(0.5, 0, t), S_OK);
    EXPECT_EQ(t, 1.0);
    // The tolerance widens the starting point: 2.5 + 0.5 reaches the key at 3, which then no
    // longer counts as a later one. The backward walk from 0.5 mirrors this with the key at 0.
    EXPECT_EQ(v.GetNextKey(2.5, 0.5, t), S_FALSE);
    EXPECT_EQ(v.GetPrevKey(9, 0, t), S_OK);
    EXPECT_EQ(t, 3.0);
    EXPECT_EQ(v.GetPrevKey(2, 0, t), S_OK);
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(v.GetPrevKey(0.5, 0.5, t), S_FALSE);

    struct Case {
        double time;
        SHORT state;
    };
    // Compared row by row, 0x4 appears only on a key, 0x8 only where an earlier key exists, 0x10
    // only where a later one exists, and 0x1 only from the first key to the last.
    const Case cases[] = {
        {-1, 0x20 | 0x2 | 0x10},            // before the keys
        {0, 0x20 | 0x1 | 0x2 | 0x4 | 0x10}, // on the first
        {2, 0x20 | 0x1 | 0x2 | 0x8 | 0x10}, // between
        {3, 0x20 | 0x1 | 0x2 | 0x4 | 0x8},  // on the last
        {4, 0x20 | 0x2 | 0x8},              // after
    };
    for (const Case& c : cases) {
        SHORT state = 0;
        v.GetState(c.time, 0, &state);
        EXPECT_EQ(state, c.state) << c.time;
    }
    EXPECT_EQ(v.GetState(0, 0, nullptr), E_POINTER);

    // A far removal changes nothing; a near one removes that node.
    CKq3DMotionPathVar before = v;
    // The nearest keys, 1 and 3, are both a full second away, beyond the tolerance of 0.5. The
    // copy taken just before shows that the path is untouched.
    EXPECT_EQ(v.RemoveKey(2.0, 0.5), S_FALSE);
    EXPECT_TRUE(*v.GetMotionPath(FALSE) == *before.GetMotionPath(FALSE));
    EXPECT_TRUE(v.IsKey(1.01, 0.05));
    EXPECT_EQ(v.RemoveKey(1.01, 0.05), S_OK);
    EXPECT_EQ(v.GetNumKeys(), 2u);
    EXPECT_FALSE(v.IsKey(1.0, 0.05));
    EXPECT_EQ(v.RemoveAnimation(), S_OK);
    EXPECT_FALSE(v.IsAnimated());
    EXPECT_EQ(v.RemoveAnimation(), S_FALSE);
    EXPECT_EQ(v.RemoveKey(0, 1), S_FALSE);
}

TEST(MotionPathVar, CurveTypesSmoothOrStraightenEverySegment)
{
    CKq3DMotionPathVar v = ThreeKeys();
    EXPECT_EQ(v.SetCurveType(3), S_OK);
    EXPECT_FALSE(v.GetMotionPath(FALSE)->IsSegmentLinear(0));
    // The argument is a point index, not a segment number: with two control points per segment,
    // the second segment starts at point 3.
    EXPECT_FALSE(v.GetMotionPath(FALSE)->IsSegmentLinear(3));
    EXPECT_EQ(At(v, 1.0), (Point{2, 0, 0})); // still through its keys
    EXPECT_EQ(v.SetCurveType(2), S_OK);
    EXPECT_TRUE(v.GetMotionPath(FALSE)->IsSegmentLinear(0));
    ExpectNear(At(v, 2.0), {2, 2, 0});
    EXPECT_EQ(v.SetCurveType(7), S_FALSE);

    CKq3DMotionPathVar none;
    // No path exists here at all, so the answer is S_FALSE. A path with a single key has no
    // segment to change and still answers S_OK.
    EXPECT_EQ(none.SetCurveType(3), S_FALSE);
    CKq3DMotionPathVar one;
    one.SetKey(0, {}, 0, 0, 0);
    EXPECT_EQ(one.SetCurveType(3), S_OK);
}

TEST(MotionPathVar, TrimsScaleOrShiftTheKeyTimes)
{
    CKq3DMotionPathVar v = ThreeKeys();
    // Without scaling, the trim amount is subtracted from the key times: 0, 1, 3 become -1, 0, 2.
    v.TrimStart(1.0, FALSE, 4.0);
    double first = 0, last = 0;
    v.GetFirstKey(first);
    v.GetLastKey(last);
    EXPECT_EQ(first, -1.0);
    EXPECT_EQ(last, 2.0);
    // Scaling multiplies the times instead. The factor 2 / 4 takes the last key from 2 to 1, and
    // the next trim's factor 8 / 4 brings it back to 2.
    v.TrimStart(2.0, TRUE, 4.0); // to (4 - 2) / 4
    v.GetLastKey(last);
    EXPECT_EQ(last, 1.0);
    v.TrimEnd(4.0, TRUE, 4.0); // to (4 + 4) / 4
    v.GetLastKey(last);
    EXPECT_EQ(last, 2.0);
    v.TrimEnd(4.0, FALSE, 4.0); // only a scaling trim moves the keys
    v.GetLastKey(last);
    EXPECT_EQ(last, 2.0);
    EXPECT_EQ(v.Cut(1, 1), S_OK);
}

TEST(MotionPathVar, CopiesHaveTheirOwnPath)
{
    CKq3DMotionPathVar v = ThreeKeys();
    CKq3DMotionPathVar copy(v);
    EXPECT_EQ(copy.IsDirty(), S_FALSE);
    copy.RemoveAnimation();
    EXPECT_EQ(v.GetNumKeys(), 3u);

    CKq3DMotionPathVar assigned;
    assigned = v;
    EXPECT_EQ(assigned.IsDirty(), S_FALSE); // assignment keeps its own flag
    EXPECT_EQ(assigned.GetNumKeys(), 3u);
    v.RemoveAnimation();
    EXPECT_EQ(assigned.GetNumKeys(), 3u);
    CKq3DMotionPathVar dirty;
    dirty.SetKey(1, {}, 0, 0, 0);
    dirty = CKq3DMotionPathVar();
    // Assigning a clean, static variable removes the path but leaves the dirty flag that SetKey
    // had set.
    EXPECT_EQ(dirty.IsDirty(), S_OK);
    EXPECT_FALSE(dirty.IsAnimated());
}

TEST(MotionPathVar, TheChunkRoundTripsWithItsSavedDuration)
{
    CKq3DMotionPathVar v = ThreeKeys();
    v.SetVal({7, 8, 9});
    v.SetCurveType(3);
    const std::vector<BYTE> bytes = Saved(v, TRUE, 12.5);
    EXPECT_EQ(v.IsDirty(), S_FALSE);
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(U32At(bytes, 0), 0x0CD6DD97u);
    EXPECT_EQ(U32At(bytes, 4), 0x30313031u);
    // The header takes 12 bytes: id, version and body length. The stored length leaves the header
    // out, while GetSize includes it.
    EXPECT_EQ(U32At(bytes, 8), bytes.size() - 12);
    ULARGE_INTEGER size{};
    ASSERT_EQ(v.GetSize(&size), S_OK);
    EXPECT_EQ(size.QuadPart, bytes.size());

    CKq3DMotionPathVar read;
    ComPtr<IStream> stream = StreamOf(bytes);
    ASSERT_EQ(read.Load(stream.get()), S_OK);
    Point point;
    read.GetVal(point);
    EXPECT_EQ(point, (Point{7, 8, 9}));
    ASSERT_TRUE(read.IsAnimated());
    EXPECT_TRUE(*read.GetMotionPath(FALSE) == *v.GetMotionPath(FALSE));
    double duration = 0;
    EXPECT_EQ(read.GetSavedDuration(duration), S_OK);
    EXPECT_EQ(duration, 12.5);
    // Saving the loaded variable with the same duration must reproduce the bytes exactly, so no
    // field may be lost or altered in between.
    EXPECT_EQ(Saved(read, FALSE, 12.5), bytes);

    // A static chunk leaves an existing path without nodes.
    CKq3DMotionPathVar still;
    still.SetVal({1, 1, 1});
    ComPtr<IStream> stillStream = StreamOf(Saved(still, FALSE, -1));
    ASSERT_EQ(read.Load(stillStream.get()), S_OK);
    EXPECT_FALSE(read.IsAnimated());
    EXPECT_EQ(read.GetSavedDuration(duration), S_FALSE); // -1 is no duration
}

TEST(MotionPathVar, AnOldChunkKeepsTheSavedDuration)
{
    CKq3DMotionPathVar v;
    // The body is three doubles, a flag byte and a duration: 24 + 1 + 8 = 33. The older version
    // below lacks the duration, hence 25, and loading it leaves the 5 read here in place.
    ComPtr<IStream> first =
        StreamOf(ChunkBytes().U32(0x0CD6DD97).U32(0x30313031).U32(33).F64(0).F64(0).F64(0).U8(0).F64(5).out);
    ASSERT_EQ(v.Load(first.get()), S_OK);
    const std::vector<BYTE> old = ChunkBytes().U32(0x0CD6DD97).U32(0x30313030).U32(25).F64(1).F64(2).F64(3).U8(0).out;
    ComPtr<IStream> stream = StreamOf(old);
    ASSERT_EQ(v.Load(stream.get()), S_OK);
    Point point;
    v.GetVal(point);
    EXPECT_EQ(point, (Point{1, 2, 3}));
    double duration = 0;
    EXPECT_EQ(v.GetSavedDuration(duration), S_OK);
    EXPECT_EQ(duration, 5.0);
}

TEST(MotionPathVar, BadChunksAnswerTheirFailureAndCloseTheChunk)
{
    CKq3DMotionPathVar v;
    EXPECT_EQ(v.Load(nullptr), E_POINTER);
    EXPECT_EQ(v.Save(nullptr, TRUE, 0), E_POINTER);
    ULARGE_INTEGER size{};
    EXPECT_EQ(v.GetSize(nullptr), E_POINTER);
    EXPECT_EQ(v.GetSize(&size), S_OK);
    // An unkeyed variable needs the header, 25 bytes for point and flag, and 8 for the duration:
    // 45 in total.
    EXPECT_EQ(size.QuadPart, 12u + 25 + 8);

    CKq3DMotionPathVar keyed = ThreeKeys();
    const std::vector<BYTE> whole = Saved(keyed, FALSE, 3);
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        HRESULT expected;
    };
    // Lengths in the path cases start from 29: 24 for the point, 1 for the flag and 4 for the path
    // length. The long path adds only 8 bytes yet claims 1000; the refused one adds an 8-byte path
    // body and an 8-byte duration.
    std::vector<Case> cases;
    // The stream ends inside the chunk.
    cases.push_back({"cut stream", std::vector<BYTE>(whole.begin(), whole.end() - 9), STG_E_INVALIDHEADER});
    // Another chunk.
    cases.push_back({"other id", ChunkBytes().U32(0x12345678).U32(0x30313031).U32(0).out, STG_E_INVALIDHEADER});
    // The chunk ends before the point does.
    cases.push_back({"short point", ChunkBytes().U32(0x0CD6DD97).U32(0x30313031).U32(8).F64(1).out, E_FAIL});
    // The path's length claims more than the chunk holds.
    cases.push_back(
        {"long path",
         ChunkBytes().U32(0x0CD6DD97).U32(0x30313031).U32(29 + 8).F64(0).F64(0).F64(0).U8(1).U32(1000).F64(0).out,
         E_FAIL});
    // A path body the kit refuses (one node but no point).
    cases.push_back({"bad path",
                     ChunkBytes()
                         .U32(0x0CD6DD97)
                         .U32(0x30313031)
                         .U32(29 + 8 + 8)
                         .F64(0)
                         .F64(0)
                         .F64(0)
                         .U8(1)
                         .U32(8)
                         .U32(1)
                         .U32(0)
                         .F64(0)
                         .out,
                     E_FAIL});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKq3DMotionPathVar target = ThreeKeys();
        ComPtr<IStream> stream = StreamOf(c.bytes);
        const HRESULT hr = target.Load(stream.get());
        EXPECT_TRUE(FAILED(hr));
        // Only header failures have their exact code checked. For the other rows any failure will
        // do.
        if (c.expected == STG_E_INVALIDHEADER) {
            EXPECT_EQ(hr, c.expected);
        }
        EXPECT_EQ(target.GetNumKeys(), 3u); // the path read nothing
        if (c.expected != STG_E_INVALIDHEADER) {
            // The stream stands at the chunk's end.
            LARGE_INTEGER zero{};
            // After a failure inside an opened chunk, the stream must stand behind that chunk so
            // that a reader can carry on: 12 bytes of header plus the stored length, 20 for the
            // short point.
            ULARGE_INTEGER here{};
            stream->Seek(zero, STREAM_SEEK_CUR, &here);
            EXPECT_EQ(here.QuadPart, 12 + U32At(c.bytes, 8));
        }
    }
}

TEST(MotionPathVar, TheFuzzSeedsLoadAsWritten)
{
    // Written by hand after a selector byte: three keys on straight segments,
    // and an old static chunk.
    auto seed = [](const char* name) {
        std::ifstream in(std::string(TOVALINE_TEST_DATA) + "/../../fuzz/corpus/var_load/" + name, std::ios::binary);
        std::vector<BYTE> bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_FALSE(bytes.empty()) << name;
        // Skips the leading selector byte, which is not part of the chunk. The empty check keeps
        // the start iterator from passing the end when a file could not be read.
        return std::vector<BYTE>(bytes.begin() + (bytes.empty() ? 0 : 1), bytes.end());
    };
    CKq3DMotionPathVar keyed;
    ComPtr<IStream> stream = StreamOf(seed("motionpath-0101"));
    ASSERT_EQ(keyed.Load(stream.get()), S_OK);
    EXPECT_EQ(keyed.GetNumKeys(), 3u);
    ExpectNear(At(keyed, 2.0), {2, 2, 0});
    double duration = 0;
    EXPECT_EQ(keyed.GetSavedDuration(duration), S_OK);
    EXPECT_EQ(duration, 4.0);
    EXPECT_EQ(Saved(keyed, FALSE, 4.0), seed("motionpath-0101"));

    CKq3DMotionPathVar old;
    stream = StreamOf(seed("motionpath-0100"));
    ASSERT_EQ(old.Load(stream.get()), S_OK);
    Point point;
    old.GetVal(point);
    EXPECT_EQ(point, (Point{5, 6, 7}));
    // This older chunk has no duration field and the variable is new, so there is no earlier value
    // to keep.
    EXPECT_EQ(old.GetSavedDuration(duration), S_FALSE);
}

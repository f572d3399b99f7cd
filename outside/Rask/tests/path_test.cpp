/*
 * Exercises 2D paths that carry one float property per point, and keyed sequences of such paths.
 * An agent built on a sequence edits it in place, so tests change keys through the agent and then
 * inspect the sequence itself. Squares serve as key shapes because the expected result between or
 * after edits is again a square. The last tests write values to bytes, read them back through the
 * body that follows the length field, and damage single fields to check that a refused read leaves
 * the target alone.
 */
#include <rask/path.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

RaskPath2fProp1d Square(float side, float property = 0.0f)
{
    return RaskPath2fProp1d({{0, 0}, {side, 0}, {side, side}, {0, side}}, std::vector<float>(4, property), true);
}

template <class T> std::vector<std::uint8_t> Written(const T& value)
{
    // WriteToBuffer is given no size here, so the buffer must already have GetBufferSize bytes.
    std::vector<std::uint8_t> buffer(value.GetBufferSize());
    EXPECT_EQ(value.WriteToBuffer(buffer.data()), buffer.size());
    return buffer;
}

// Reads a buffer form through its body, checking the length field.
template <class T> bool ReadBack(const std::vector<std::uint8_t>& buffer, T& out)
{
    const std::size_t field = RaskMipPath2fProp1d_GetBufferBodyLengthSize();
    // This check keeps the length bytes below from being read past the end of a short buffer.
    if (buffer.size() < field)
        return false;
    // The length is little-endian. The top byte is widened to unsigned first, since shifting a
    // promoted int left by 24 could reach the sign bit.
    const std::uint32_t length = buffer[0] | buffer[1] << 8 | buffer[2] << 16 | std::uint32_t{buffer[3]} << 24;
    // The length must match the remaining bytes exactly, and a successful body read returns the
    // full length it was given; 0 means refusal.
    return length == buffer.size() - field && out.ReadFromBufferBody(buffer.data() + field, length) == length;
}

RaskMipPath2fProp1d TwoSquares()
{
    RaskMipPath2fProp1d mip;
    RaskMipP2fP1dAgent agent(mip);
    // Side and property both change between the keys, so evaluation has to blend both.
    EXPECT_TRUE(agent.CreateKey(0.0, Square(1.0f, 0.0f)));
    EXPECT_TRUE(agent.CreateKey(1.0, Square(2.0f, 1.0f)));
    return mip;
}

TEST(RaskPath, ShapesBecomeClosedPathsAlongTheirOutline)
{
    const RaskRect2f rect(1, 2, 5, 6);
    EXPECT_TRUE(rect.QueryShapeKind(RASK_SHAPE_RECT));
    const RaskPath2f fromRect(rect);
    ASSERT_EQ(fromRect.Points().size(), 4u);
    EXPECT_TRUE(fromRect.IsClosed());
    // Index 2 is the corner opposite the start, which shows that the points go round the outline.
    EXPECT_EQ(fromRect.Points()[2].x, 5.0f);
    EXPECT_EQ(fromRect.Points()[2].y, 6.0f);

    const RaskOval2f oval(10, 20, 4, 2);
    EXPECT_TRUE(oval.QueryShapeKind(RASK_SHAPE_OVAL));
    const RaskPath2f fromOval(oval);
    ASSERT_EQ(fromOval.Points().size(), static_cast<std::size_t>(kRaskOvalPoints));
    // The outline starts at the right end, 10 + 4 = 14, and a quarter of the points later reaches
    // y = 20 + 2 = 22. The loop then puts each point in the ellipse equation, where the sum must
    // be 1.
    EXPECT_FLOAT_EQ(fromOval.Points()[0].x, 14.0f);
    EXPECT_FLOAT_EQ(fromOval.Points()[kRaskOvalPoints / 4].y, 22.0f);
    for (const RaskPoint2f& p : fromOval.Points()) {
        const float u = (p.x - 10) / 4, v = (p.y - 20) / 2;
        EXPECT_NEAR(u * u + v * v, 1.0f, 1e-5f);
    }

    const RaskPath2fProp1d withProperty(fromOval);
    EXPECT_TRUE(withProperty.QueryShapeKind(RASK_SHAPE_PATH_PROP1D));
    // A plain path has no properties, so each point gets 0.
    EXPECT_EQ(withProperty.Properties(), std::vector<float>(kRaskOvalPoints, 0.0f));
}

TEST(RaskPath, KeyedSquareEvaluatesBetweenKeysPointByPoint)
{
    RaskMipPath2fProp1d mip = TwoSquares();
    const RaskMipP2fP1dAgent agent(mip);
    // Halfway between the keys, side 1 and 2 give 1.5, and property 0 and 1 give 0.5.
    const RaskPath2fProp1d half = agent.Eval(0.5, 0.5, 0.5);
    EXPECT_EQ(half, Square(1.5f, 0.5f));
    // Outside the keys the end keys hold.
    EXPECT_EQ(agent.Eval(-3.0, 0.5, 0.5), Square(1.0f));
    EXPECT_EQ(agent.Eval(7.0, 0.5, 0.5), Square(2.0f, 1.0f));
    EXPECT_EQ(agent.Eval(1.0, 0.5, 0.5), Square(2.0f, 1.0f));
    RaskMipPath2fProp1d none;
    // Without keys the result is an empty path.
    EXPECT_EQ(RaskMipP2fP1dAgent(none).Eval(0, 0, 0).GetNumPoints(), 0u);
}

TEST(RaskPath, KeysOfOtherPointCountsHoldTheEarlierKey)
{
    RaskMipPath2fProp1d mip;
    RaskMipP2fP1dAgent agent(mip);
    const RaskPath2fProp1d triangle({{0, 0}, {1, 0}, {0, 1}}, {}, true);
    agent.CreateKey(0.0, triangle);
    agent.CreateKey(2.0, Square(4.0f));
    // Three points cannot be paired with four, so there is no blending: the triangle holds right
    // up to the key at 2.
    EXPECT_EQ(agent.Eval(1.0, 0.5, 0.5), triangle);
    EXPECT_EQ(agent.Eval(1.999, 0.5, 0.5), triangle);
}

TEST(RaskPath, KeyEditsFollowTheirRanges)
{
    RaskMipPath2fProp1d mip;
    RaskMipP2fP1dAgent agent(mip);
    for (double t : {0.0, 1.0, 2.0, 3.0})
        agent.CreateKey(t, Square(static_cast<float>(t + 1)));
    // A parameter this close to an existing key replaces that key's path, so the count stays at 4.
    agent.CreateKey(1.0 + 1e-12, Square(9.0f)); // the same key
    EXPECT_EQ(mip.GetNumKeys(), 4);
    EXPECT_EQ(mip.GetKeyPath(1), Square(9.0f));

    // [1, 3) with the high end excluded removes the key at 1 and 2 only.
    EXPECT_TRUE(agent.MergeAndCreateKey(1.0, 3.0, 1.5, Square(7.0f), 0, 1));
    // The last two arguments exclude the low and high ends. The keys at 1 and 2 go, the one at 3
    // stays, and the new key lands at 1.5.
    RaskDoubleArray keys;
    mip.GetAllKeyParameters(keys);
    ASSERT_EQ(keys.GetSize(), 3);
    EXPECT_EQ(keys[0], 0.0);
    EXPECT_EQ(keys[1], 1.5);
    EXPECT_EQ(keys[2], 3.0);

    // The second argument is a reach: the key at 1.5 is 0.5 away from 1.0, too far, but only 0.1
    // from 1.4.
    EXPECT_FALSE(agent.RemoveKey(1.0, 0.25));
    EXPECT_TRUE(agent.RemoveKey(1.4, 0.25));
    // Keys remain at 0 and 3 only. With both ends excluded nothing is removed and the call returns
    // false; with both included, both go.
    EXPECT_FALSE(agent.RemoveKeys(0.0, 3.0, 1, 1));
    EXPECT_TRUE(agent.RemoveKeys(0.0, 3.0, 0, 0));
    EXPECT_EQ(mip.GetNumKeys(), 0);
    double p = 0;
    EXPECT_FALSE(mip.GetSmallestKeyParameter(p));
}

TEST(RaskPath, ScaleAndTransformReachEveryKey)
{
    RaskMipPath2fProp1d mip = TwoSquares();
    RaskMipP2fP1dAgent agent(mip);
    EXPECT_TRUE(agent.ScaleKeyParameterAxis(4.0));
    double last = 0;
    ASSERT_TRUE(mip.GetLargestKeyParameter(last));
    EXPECT_EQ(last, 4.0);
    // The scale must be positive, and not so tiny that keys run together: 1e-300 would leave these
    // two only 1e-300 apart.
    for (double bad : {0.0, -1.0, 1e-300})
        EXPECT_FALSE(agent.ScaleKeyParameterAxis(bad)) << bad;

    RaskTransfo4 m;
    m.Scale(3.0, 3.0, 1.0);
    EXPECT_TRUE(agent.Transform(m));
    // The transform changes points but not properties, so the second key keeps its 1.
    EXPECT_EQ(mip.GetKeyPath(0), Square(3.0f, 0.0f));
    EXPECT_EQ(mip.GetKeyPath(1), Square(6.0f, 1.0f));
}

TEST(RaskPath, BuffersReadBackEqual)
{
    const RaskPath2fProp1d path({{1.5f, -2.0f}, {3.25f, 4.0f}}, {0.5f, 0.75f}, false);
    RaskPath2fProp1d pathBack;
    ASSERT_TRUE(ReadBack(Written(path), pathBack));
    EXPECT_EQ(pathBack, path);
    // Length field, then flag and point count, then three floats per point: 4 + 8 + 24 = 36 bytes.
    EXPECT_EQ(Written(path).size(), 4u + 8u + 2 * 12u);

    RaskMipPath2fProp1d mip = TwoSquares();
    // A two-point open path between two closed squares makes the round trip cover keys of
    // different sizes and both flag values.
    RaskMipP2fP1dAgent(mip).CreateKey(0.25, path);
    RaskMipPath2fProp1d mipBack;
    ASSERT_TRUE(ReadBack(Written(mip), mipBack));
    EXPECT_EQ(mipBack, mip);
    EXPECT_EQ(Written(mipBack), Written(mip));

    RaskMipPath2fProp1d empty;
    ASSERT_TRUE(ReadBack(Written(empty), mipBack));
    // The target held three keys before, so this shows that a read replaces and does not append.
    EXPECT_EQ(mipBack.GetNumKeys(), 0);
}

TEST(RaskPath, DamagedBodiesAreRefusedAndChangeNothing)
{
    const RaskMipPath2fProp1d mip = TwoSquares();
    const std::vector<std::uint8_t> good = Written(mip);
    const std::vector<std::uint8_t> body(good.begin() + 4, good.end());
    struct Case {
        const char* what;
        std::size_t at;
        std::vector<std::uint8_t> bytes;
        std::size_t size;
    };
    // The sum is the key count, then the first key's parameter, path length, flag with point
    // count, and four points of 12 bytes: 72. By the same layout the first path's length is at 12,
    // its flag at 16 and its point count at 20.
    const std::size_t key1 = 4 + 8 + 4 + 8 + 4 * 12; // offset of the second key in the body
    const std::vector<Case> cases = {
        {"every truncation", 0, {}, 0},
        {"huge key count", 0, {0xFF, 0xFF, 0xFF, 0x7F}, body.size()},
        {"negative key count", 0, {0xFF, 0xFF, 0xFF, 0xFF}, body.size()},
        {"path length beyond the end", 12, {0xFF, 0, 0, 0}, body.size()},
        {"path length short of its body", 12, {8, 0, 0, 0}, body.size()},
        {"empty path body", 12, {0, 0, 0, 0}, body.size()},
        {"huge point count", 20, {0xFF, 0xFF, 0xFF, 0x0F}, body.size()},
        {"unknown path flag", 16, {2, 0, 0, 0}, body.size()},
        {"keys out of order", key1, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}, body.size()}, // -1.0
        {"key parameter not finite", key1, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}, body.size()},
    };
    for (const Case& c : cases) {
        // The entry without bytes stands for the truncation sweep, which tries each size from 0 to
        // one short of the whole body.
        if (c.bytes.empty()) {
            for (std::size_t size = 0; size < body.size(); ++size) {
                RaskMipPath2fProp1d read = mip;
                EXPECT_EQ(read.ReadFromBufferBody(body.data(), size), 0u) << size;
                EXPECT_EQ(read, mip);
            }
            continue;
        }
        std::vector<std::uint8_t> bad = body;
        // Bytes are overwritten in place, so the total size stays right and only the chosen field
        // can cause the refusal.
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.at));
        RaskMipPath2fProp1d read = mip;
        EXPECT_EQ(read.ReadFromBufferBody(bad.data(), c.size), 0u) << c.what;
        EXPECT_EQ(read, mip) << c.what;
    }
    RaskPath2fProp1d path = Square(1.0f);
    // A null body is refused even when a size is claimed.
    EXPECT_EQ(path.ReadFromBufferBody(nullptr, 8), 0u);
    EXPECT_EQ(path, Square(1.0f));
}

} // namespace

/*
 * Checks the keyed curve classes through their public interface, from the buffer form and
 * evaluation to key edits, tangent handles and the key mover. Small helpers turn a curve into
 * bytes or into plain vectors of key times and values, so a whole curve can be compared in one
 * expectation. The buffer tests share a table of factories, while the other tests build their own
 * curves. Within a test, later expectations often depend on the edits made before them, so
 * statements cannot be reordered freely.
 */
#include <rask/fcurve.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using CurvePtr = std::unique_ptr<RaskBaseFCurve>;

constexpr GUID kDataA = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kDataB = {0xA1B2C3D4, 0x0102, 0x0304, {8, 7, 6, 5, 4, 3, 2, 1}};

// Checks on each call that the size announced by GetBufferSize equals the size written. The result
// begins with the four-byte length field, which callers cut off before using ReadBody.
std::vector<std::uint8_t> WriteBuffer(const RaskBaseFCurve& curve)
{
    std::vector<std::uint8_t> buffer(curve.GetBufferSize());
    EXPECT_EQ(curve.WriteToBuffer(buffer.data(), buffer.size()), buffer.size());
    return buffer;
}

CurvePtr ReadBody(const std::vector<std::uint8_t>& body)
{
    // Starts as a non-null value so that a refusal has to clear the pointer. If the function
    // returned 0 and left it alone, the expectation below would fail.
    RaskBaseFCurve* curve = reinterpret_cast<RaskBaseFCurve*>(1);
    const int ok = RaskBaseFCurve_CreateFromBufferBody(body.data(), body.size(), &curve);
    EXPECT_EQ(ok != 0, curve != nullptr);
    // The returned curve belongs to the caller, so it is wrapped here and freed with the result.
    return CurvePtr(curve);
}

// Returns the times in index order, so comparing with a literal vector checks the number of keys,
// their order and their exact times at once.
std::vector<double> Keys(const RaskBaseFCurve& curve)
{
    std::vector<double> keys;
    for (int i = 0; i < curve.GetNumKeys(); ++i) {
        double t = 0;
        curve.GetKeyParameter(i, t);
        keys.push_back(t);
    }
    return keys;
}

// Values at the keys (left, right) in key order.
std::vector<std::pair<double, double>> Values(const RaskBaseFCurve& curve)
{
    std::vector<std::pair<double, double>> values;
    for (double t : Keys(curve)) {
        double left = 0, right = 0;
        // The last argument is the tolerance of the key lookup. Zero is enough because the times
        // come from the curve itself.
        curve.GetKeyValues(t, left, right, 0);
        values.emplace_back(left, right);
    }
    return values;
}

// Linear segments keep the expected numbers easy to work out: keys (0, 0) and (2, 4) give 2 at
// time 1.
RaskStdFCurve LinearCurve(std::initializer_list<std::pair<double, double>> keys)
{
    RaskStdFCurve curve(0.0, FSK_Linear);
    for (auto [t, v] : keys)
        curve.CreateKey(t, v);
    return curve;
}

// A curve of each class with everything the buffer form carries.
struct RichCurve {
    const char* name;
    // A factory rather than a curve, so each use gets a fresh object that it can own.
    std::function<CurvePtr()> make;
};

// BadBodiesAreRefused patches the first entry at fixed offsets. Changing its keys, or the user
// data on its first key, means updating those offsets and the patched key count.
const RichCurve kRichCurves[] = {
    {"standard",
     [] {
         auto curve = std::make_unique<RaskStdFCurve>(2.5, FSK_Cubic);
         curve->CreateKey(0.0, 1.0);
         curve->CreateKey(1.5, -2.25);
         curve->CreateKey(4.0, 3.0);
         // The value must be set before ValueLocked is switched on further down, because a locked
         // key refuses SetKeyValue.
         curve->SetKeyValue(1.5, RASK_SIDE_RIGHT, 7.0, 0);
         curve->SetSegmentKind(0.0, RASK_SIDE_RIGHT, FSK_Linear, 0);
         curve->SetKeyTgtHandles(4.0, {-0.5, 1.0}, {0.25, -1.0}, 0);
         curve->SetConstraint(1.5, RaskBaseFCurve::SmoothTangents, 1, 0);
         curve->SetConstraint(1.5, RaskBaseFCurve::ValueLocked, 1, 0);
         curve->SetExtrapolationMethod(RASK_EXTRAPOLATE_CYCLE_OFFSET);
         const char data[] = "pin";
         curve->SetKeyUserData(0.0, kDataA, data, sizeof data, 0);
         // A second block on the same key, with a null pointer and size 0, covers an empty payload
         // and gives the duplicate-GUID case something to collide with.
         curve->SetKeyUserData(0.0, kDataB, nullptr, 0, 0);
         return CurvePtr(std::move(curve));
     }},
    {"boolean",
     [] {
         auto curve = std::make_unique<RaskBooleanFCurve>(1.0);
         curve->CreateKey(-3.0, 0.0);
         curve->CreateKey(2.0, 1.0);
         curve->SetConstraint(2.0, RaskBaseFCurve::ParameterLocked, 1, 0);
         curve->SetExtrapolationMethod(RASK_EXTRAPOLATE_CYCLE);
         return CurvePtr(std::move(curve));
     }},
    {"integer",
     [] {
         auto curve = std::make_unique<RaskIntegerFCurve>(4.0);
         // Neither value is whole, so the curve that is written already holds what the integer
         // class made of them.
         curve->CreateKey(0.0, 1.4);
         curve->CreateKey(10.0, -7.6);
         const std::uint8_t data[] = {0, 255, 9};
         curve->SetKeyUserData(10.0, kDataB, data, sizeof data, 0);
         return CurvePtr(std::move(curve));
     }},
    {"raw",
     [] {
         auto curve = std::make_unique<RaskRawFCurve>(-1.0);
         // Times such as 3 * 0.1 have no short exact form, so equality after reading requires the
         // doubles to survive bit for bit.
         for (int i = 0; i < 5; ++i)
             curve->CreateKey(i * 0.1, i * i);
         curve->SetExtrapolationMethod(RASK_EXTRAPOLATE_LINEAR);
         return CurvePtr(std::move(curve));
     }},
    {"standard without keys", [] { return CurvePtr(std::make_unique<RaskStdFCurve>(-8.0, FSK_Constant)); }},
};

TEST(RaskFCurveBuffer, EachClassReadsBackEqual)
{
    for (const RichCurve& rich : kRichCurves) {
        SCOPED_TRACE(rich.name);
        const CurvePtr curve = rich.make();
        const std::vector<std::uint8_t> buffer = WriteBuffer(*curve);
        // The length is stored low byte first. The top byte is widened to unsigned before the
        // shift, since a byte of 128 or more shifted by 24 would not fit a signed int.
        const std::uint32_t length = buffer[0] | buffer[1] << 8 | buffer[2] << 16 | std::uint32_t{buffer[3]} << 24;
        ASSERT_EQ(length + 4u, buffer.size());

        const CurvePtr read = ReadBody({buffer.begin() + 4, buffer.end()});
        ASSERT_TRUE(read);
        EXPECT_EQ(read->GetKind(), curve->GetKind());
        EXPECT_TRUE(*read == *curve);
        // Writing the copy again must give identical bytes, which would also reveal a difference
        // that operator== does not look at.
        EXPECT_EQ(WriteBuffer(*read), buffer);
        // For the standard curve, with keys from 0 to 4, the times -5 and 9 lie outside the keys,
        // so extrapolation is compared as well as the segments.
        for (double t : {-5.0, 0.0, 0.7, 1.5, 3.0, 9.0})
            EXPECT_EQ(read->Eval(t, 0), curve->Eval(t, 0)) << t;

        RaskBaseFCurve* whole = nullptr;
        std::size_t consumed = 0;
        std::vector<std::uint8_t> longer = buffer;
        longer.push_back(0xEE); // what follows the buffer is not read
        // Unlike ReadBody, this entry point takes the length field too and reports how much it
        // used, so a caller can continue with the data behind it.
        ASSERT_TRUE(RaskBaseFCurve_CreateFromBuffer(longer.data(), longer.size(), &whole, &consumed));
        EXPECT_EQ(consumed, buffer.size());
        // The temporary owner lives until the expression ends, so the comparison runs before the
        // curve is deleted. After this line whole must not be used.
        EXPECT_TRUE(CurvePtr(whole) && *whole == *curve);

        // A buffer too small for the curve is not written.
        std::vector<std::uint8_t> small(buffer.size() - 1);
        EXPECT_EQ(curve->WriteToBuffer(small.data(), small.size()), 0u);
    }
}

TEST(RaskFCurveBuffer, BadBodiesAreRefused)
{
    const CurvePtr curve = kRichCurves[0].make();
    const std::vector<std::uint8_t> buffer = WriteBuffer(*curve);
    const std::vector<std::uint8_t> body(buffer.begin() + 4, buffer.end());

    // Every shorter body is refused, and so is one with a byte to spare.
    for (std::size_t size = 0; size < body.size(); ++size) {
        // A copy of exactly the bytes given, so that a read past them is caught.
        const std::vector<std::uint8_t> truncated(body.begin(), body.begin() + static_cast<long>(size));
        // Covers the empty body as well, and cuts in the middle of the header, of a key and of the
        // user data.
        EXPECT_FALSE(ReadBody(truncated)) << size;
    }
    std::vector<std::uint8_t> padded = body;
    padded.push_back(0);
    EXPECT_FALSE(ReadBody(padded));

    // Offsets in the body: 4 version, 6 kind, 8 extrapolation, 9 segment kind,
    // 10 reserved, 12 value without keys, 20 key count, 24 the first key
    // (+24 constraints, +28 segment kind, +29 flags, +30 user data count).
    struct Patch {
        // Each patch overwrites bytes in place and leaves the size unchanged, so a refusal must
        // come from the altered value and not from a length mismatch.
        const char* what;
        std::size_t at;
        std::vector<std::uint8_t> bytes;
    };
    const double nan = std::nan("");
    std::uint8_t nanBytes[8];
    std::memcpy(nanBytes, &nan, 8); // the tests run little-endian, as the form is
    // The count of 4 claims one key more than the three stored. The constraint patch hits the
    // second byte of the field, so 0x04 there sets the bit worth 1024. The GUID patch copies the
    // first block's 16 bytes, at 88 to 104, over those of the second.
    const Patch patches[] = {
        {"tag", 0, {'X'}},
        {"version", 4, {2}},
        {"kind 0", 6, {0}},
        {"kind 21", 6, {21}},
        {"extrapolation 0", 8, {0}},
        {"extrapolation 5", 8, {5}},
        {"interpolation 0", 9, {0}},
        {"interpolation 4", 9, {4}},
        {"reserved", 10, {1}},
        {"value without keys", 12, {nanBytes, nanBytes + 8}},
        {"key count one more", 20, {4}},
        {"key count huge", 20, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"key time", 24, {nanBytes, nanBytes + 8}},
        {"left value", 32, {nanBytes, nanBytes + 8}},
        {"unknown constraint", 24 + 24 + 1, {0x04}},
        {"key interpolation", 24 + 28, {4}},
        {"flags", 24 + 29, {2}},
        {"user data count", 24 + 30, {0xFF, 0xFF}},
        {"user data size", 24 + 64 + 16, {0xFF, 0xFF, 0xFF, 0xFF}},
        // The first key's second block (after 16 + 4 + 4 bytes) takes the first one's GUID.
        {"same GUID twice", 24 + 64 + 24 + 4, {body.begin() + 88, body.begin() + 104}},
    };
    for (const Patch& patch : patches) {
        std::vector<std::uint8_t> bad = body;
        // Guards the copy below: a patch that no longer fits after a change to the curve stops the
        // test instead of writing past the vector.
        ASSERT_LE(patch.at + patch.bytes.size(), bad.size()) << patch.what;
        std::copy(patch.bytes.begin(), patch.bytes.end(), bad.begin() + static_cast<long>(patch.at));
        EXPECT_FALSE(ReadBody(bad)) << patch.what;
    }

    // Keys out of order.
    RaskRawFCurve raw;
    raw.CreateKey(1.0, 0.0);
    raw.CreateKey(2.0, 0.0);
    std::vector<std::uint8_t> swapped = WriteBuffer(raw);
    // Here the offsets include the length field, so the first key's time is at 4 + 24 = 28. Key
    // records are 64 bytes apart, so this exchanges the times 1 and 2 and leaves them descending.
    std::swap_ranges(swapped.begin() + 28, swapped.begin() + 36, swapped.begin() + 28 + 64);
    EXPECT_FALSE(ReadBody({swapped.begin() + 4, swapped.end()}));
    // Values a class cannot hold.
    RaskBooleanFCurve flag;
    flag.CreateKey(0.0, 1.0);
    std::vector<std::uint8_t> half = WriteBuffer(flag);
    const double notBoolean = 0.5;
    // Offset 32 in the body is the first key's left value. The bytes are patched directly because
    // the point is a value that did not pass through the boolean class.
    std::memcpy(half.data() + 4 + 32, &notBoolean, 8);
    EXPECT_FALSE(ReadBody({half.begin() + 4, half.end()}));

    // A length field that claims more than the buffer holds.
    RaskBaseFCurve* read = nullptr;
    std::vector<std::uint8_t> oversized = buffer;
    // The field now promises one byte more than the buffer has.
    oversized[0] += 1;
    EXPECT_FALSE(RaskBaseFCurve_CreateFromBuffer(oversized.data(), oversized.size(), &read, nullptr));
    // With the largest length, adding the field's own four bytes in 32-bit arithmetic would wrap
    // to 3 and seem to fit the four bytes given.
    oversized = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(RaskBaseFCurve_CreateFromBuffer(oversized.data(), oversized.size(), &read, nullptr));
    EXPECT_EQ(read, nullptr);
}

TEST(RaskFCurveEval, SegmentKindsAndExtrapolation)
{
    RaskStdFCurve curve(0.0, FSK_Cubic);
    curve.CreateKey(0, 0);
    curve.CreateKey(1, 1);
    curve.CreateKey(2, 0);
    // Computed slopes: 1 towards the only neighbour at 0, (0 - 0) / 2 at 1:
    // the Hermite midpoint is 1/8 · 1 + 1/2 · 1 - 1/8 · 0.
    EXPECT_DOUBLE_EQ(curve.Eval(0.5, 0), 0.625);
    curve.SetSegmentKind(0, RASK_SIDE_RIGHT, FSK_Linear, 0);
    EXPECT_DOUBLE_EQ(curve.Eval(0.5, 0), 0.5);
    // The time picks the segment that contains it, here the one from 0 to 1. A constant segment
    // holds its starting value right up to the next key, so 0.999 still gives 0.
    curve.SetSegmentKindAtParameter(0.2, FSK_Constant);
    EXPECT_DOUBLE_EQ(curve.Eval(0.999, 0), 0.0);
    EXPECT_EQ(curve.GetSegmentKindAtParameter(1.5), FSK_Cubic);
    FSKind kind;
    // The segment after key 1 is still cubic while the first is constant, so no single kind
    // describes the curve until the conversion.
    EXPECT_FALSE(curve.HasUniformSegmentKind(kind));
    EXPECT_TRUE(curve.ConvertToUniformSegmentKind(FSK_Linear));
    EXPECT_TRUE(curve.HasUniformSegmentKind(kind));
    EXPECT_EQ(kind, FSK_Linear);
    EXPECT_FALSE(curve.ConvertToUniformSegmentKind(static_cast<FSKind>(4)));

    // A step key: the left side answers on the left.
    curve.SetKeyValue(1, RASK_SIDE_RIGHT, 5, 0);
    EXPECT_DOUBLE_EQ(curve.Eval(1, RASK_SIDE_LEFT), 1.0);
    EXPECT_DOUBLE_EQ(curve.Eval(1, 0), 5.0);
    EXPECT_DOUBLE_EQ(curve.Eval(1.5, 0), 2.5);

    RaskStdFCurve ramp = LinearCurve({{0, 0}, {2, 4}});
    struct Case {
        int method;
        double t;
        double value;
    };
    // The ramp has a period of 2 and rises by 4 in each. Cycling folds time 3 back to 1, which
    // gives 2. With offset, each full period adds the rise: time 5 folds to 1 two periods back, so
    // 2 + 2 * 4 = 10, and time -1 gives 2 - 4 = -2.
    const Case cases[] = {
        {RASK_EXTRAPOLATE_CONSTANT, -1, 0},     {RASK_EXTRAPOLATE_CONSTANT, 3, 4},
        {RASK_EXTRAPOLATE_LINEAR, -1, -2},      {RASK_EXTRAPOLATE_LINEAR, 3, 6},
        {RASK_EXTRAPOLATE_CYCLE, 3, 2},         {RASK_EXTRAPOLATE_CYCLE, -1, 2},
        {RASK_EXTRAPOLATE_CYCLE_OFFSET, 3, 6},  {RASK_EXTRAPOLATE_CYCLE_OFFSET, -1, -2},
        {RASK_EXTRAPOLATE_CYCLE_OFFSET, 5, 10},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ramp.SetExtrapolationMethod(c.method));
        EXPECT_DOUBLE_EQ(ramp.Eval(c.t, 0), c.value) << c.method << " at " << c.t;
    }
    EXPECT_FALSE(ramp.SetExtrapolationMethod(0));
    EXPECT_FALSE(ramp.SetExtrapolationMethod(5));
    // The two refused calls leave the method set last by the loop.
    EXPECT_EQ(ramp.GetExtrapolationMethod(), RASK_EXTRAPOLATE_CYCLE_OFFSET);

    RaskBooleanFCurve flag;
    RaskIntegerFCurve count;
    RaskRawFCurve raw;
    // The same inputs separate the classes. The boolean curve takes 0.3 as 1, the integer curve
    // rounds to 0 and 3 and holds 0 until the next key, and the raw curve interpolates to (0.3 +
    // 2.6) / 2 = 1.45.
    for (RaskBaseFCurve* c : std::initializer_list<RaskBaseFCurve*>{&flag, &count, &raw}) {
        c->CreateKey(0, 0.3);
        c->CreateKey(2, 2.6);
    }
    EXPECT_DOUBLE_EQ(flag.Eval(1, 0), 1.0);
    EXPECT_DOUBLE_EQ(count.Eval(1, 0), 0.0);
    EXPECT_DOUBLE_EQ(count.Eval(2, 0), 3.0);
    EXPECT_DOUBLE_EQ(raw.Eval(1, 0), 1.45);
    EXPECT_EQ(flag.GetKind(), 10);
    EXPECT_EQ(count.GetKind(), 15);
    EXPECT_EQ(curve.GetKind(), 20);
    EXPECT_EQ(raw.GetKind(), 30);
}

TEST(RaskFCurveKeys, Queries)
{
    RaskRawFCurve curve(7.0);
    EXPECT_DOUBLE_EQ(curve.Eval(3, 0), 7.0);
    // The value for an empty curve can be changed only while there are no keys, so the same call
    // is refused after the loop below.
    EXPECT_TRUE(curve.SetValueWhenNoKeys(8.0));
    // Created out of order on purpose, as the curve has to keep its keys sorted by time.
    for (double t : {3.0, 0.0, 1.0})
        curve.CreateKey(t, t * 10);
    EXPECT_FALSE(curve.SetValueWhenNoKeys(1.0));
    EXPECT_EQ(Keys(curve), (std::vector<double>{0, 1, 3}));

    struct Case {
        const char* what;
        std::function<int(double&)> query;
        int found;
        double key;
    };
    // Next and previous are strict, so a key is not its own neighbour and both ends report 0. The
    // interval width counts to each side: the key at 3 is 0.6 from 2.4, so 0.5 misses it and 0.7
    // reaches it.
    const Case cases[] = {
        {"next after 1", [&](double& k) { return curve.GetNextKeyParameter(1, k); }, 1, 3},
        {"next after 3", [&](double& k) { return curve.GetNextKeyParameter(3, k); }, 0, 0},
        {"previous before 1", [&](double& k) { return curve.GetPrevKeyParameter(1, k); }, 1, 0},
        {"previous before 0", [&](double& k) { return curve.GetPrevKeyParameter(0, k); }, 0, 0},
        {"nearest to 2.2", [&](double& k) { return curve.GetNearestKeyParameter(2.2, k); }, 1, 3},
        {"nearest to 2 (tie: earlier)", [&](double& k) { return curve.GetNearestKeyParameter(2, k); }, 1, 1},
        {"within 0.5 of 2.4", [&](double& k) { return curve.GetNearestKeyParameterInCenteredInterval(2.4, 0.5, k); }, 0,
         0},
        {"within 0.7 of 2.4", [&](double& k) { return curve.GetNearestKeyParameterInCenteredInterval(2.4, 0.7, k); }, 1,
         3},
        {"smallest", [&](double& k) { return curve.GetSmallestKeyParameter(k); }, 1, 0},
        {"largest", [&](double& k) { return curve.GetLargestKeyParameter(k); }, 1, 3},
    };
    for (const Case& c : cases) {
        double key = -99;
        EXPECT_EQ(c.query(key) != 0, c.found != 0) << c.what;
        // The output is compared only for a hit; what a miss leaves in key is not fixed by this
        // test.
        if (c.found) {
            EXPECT_DOUBLE_EQ(key, c.key) << c.what;
        }
    }

    RaskDoubleArray keys;
    // The last two arguments open the lower and the upper bound. Opening the upper one finds 0 and
    // 1, opening the lower one finds 1 and 3. As keys[1] is then 3, the second call replaced the
    // earlier contents instead of appending.
    EXPECT_EQ(curve.GetKeyParameters(0, 3, keys, 0, 1), 2);
    EXPECT_EQ(curve.GetKeyParameters(0, 3, keys, 1, 0), 2);
    EXPECT_DOUBLE_EQ(keys[1], 3.0);
    EXPECT_TRUE(curve.IsKeyParameter(1.05, 0.1));
    EXPECT_FALSE(curve.IsKeyParameter(1.05, 0));
    // Even with a tolerance of 0, times that differ only by rounding noise count as the same key.
    EXPECT_TRUE(curve.IsKeyParameter(1 + 1e-10, 0));

    // Removing: a half-open frame keeps the key at its upper bound.
    EXPECT_EQ(curve.RemoveKeys(0, 1, 0, 1), 1);
    EXPECT_FALSE(curve.RemoveKey(0, 0));
    // The key at 3 is within 0.2 of 2.9, so a rough time is enough when a tolerance is given.
    EXPECT_TRUE(curve.RemoveKey(2.9, 0.2));
    EXPECT_EQ(Keys(curve), std::vector<double>{1});
}

TEST(RaskFCurveKeys, MergeAndCreateKeyMakesOneKeyOfTheWindow)
{
    RaskStdFCurve curve = LinearCurve({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    curve.SetConstraint(1, RaskBaseFCurve::ParameterLocked, 1, 0);
    const std::uint8_t data[] = {42};
    curve.SetKeyUserData(1, kDataA, data, 1, 0);

    // [0.5, 2) merged into a key at 1.2: the key at 2 is past the window's open end.
    ASSERT_TRUE(curve.MergeAndCreateKey(0.5, 2, 1.2, 9, 0, 1, 1));
    // Only the key at 1 lay in the window, so the others keep their times and the new key stands
    // in for it.
    EXPECT_EQ(Keys(curve), (std::vector<double>{0, 1.2, 2, 3}));
    EXPECT_EQ(Values(curve)[1], std::make_pair(9.0, 9.0));
    double t = 1.2;
    int locked = 0;
    // The lock and the user data were on the key at 1. Finding them at 1.2 shows that inheriting
    // moves attributes from the merged key to the new one.
    EXPECT_TRUE(curve.GetConstraint(t, RaskBaseFCurve::ParameterLocked, locked, 0));
    EXPECT_EQ(locked, 1);
    const void* kept = nullptr;
    std::uint32_t size = 0;
    ASSERT_TRUE(curve.GetKeyUserData(1.2, kDataA, kept, size, 0));
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(*static_cast<const std::uint8_t*>(kept), 42);

    // Without inheriting, the merged key starts plain.
    ASSERT_TRUE(curve.MergeAndCreateKey(1, 3, 2.5, -1, 0, 0, 0));
    EXPECT_EQ(Keys(curve), (std::vector<double>{0, 2.5}));
    t = 2.5;
    EXPECT_TRUE(curve.GetConstraint(t, RaskBaseFCurve::ParameterLocked, locked, 0));
    EXPECT_EQ(locked, 0);
    // Bounds in the wrong order are refused.
    EXPECT_FALSE(curve.MergeAndCreateKey(3, 1, 2, 0, 0, 0, 0));

    // A key that keeps the shape: the curve's values stay where they were.
    RaskStdFCurve cubic(0.0, FSK_Cubic);
    cubic.CreateKey(0, 0);
    cubic.CreateKey(1, 2);
    cubic.CreateKey(3, -1);
    // A copy made before the edit is the reference that the sampling loop compares with.
    const RaskStdFCurve before = cubic;
    ASSERT_TRUE(cubic.CreateNonModifyingKey(0.4, 1));
    EXPECT_EQ(cubic.GetNumKeys(), 4);
    // The samples begin before the first key and end after the last, so the extrapolated parts
    // must stay unchanged too.
    for (double s = -0.5; s <= 3.5; s += 0.05)
        EXPECT_NEAR(cubic.Eval(s, 0), before.Eval(s, 0), 1e-6) << s;
}

TEST(RaskFCurveEdits, PasteReplacesOrInsertsAndKeepsTheOuterValues)
{
    const RaskStdFCurve source = LinearCurve({{0, 5}, {2, 7}});
    using Pairs = std::vector<std::pair<double, double>>;

    RaskStdFCurve replaced = LinearCurve({{0, 0}, {5, 5}, {10, 10}});
    ASSERT_TRUE(replaced.Paste(source, 4, 6));
    EXPECT_EQ(Keys(replaced), (std::vector<double>{0, 4, 6, 10}));
    // The source's 0 to 2 is laid over 4 to 6 and the old key at 5 goes. At each join the outer
    // side keeps the curve's own value and the inner side takes the pasted one: 4 then 5 at time
    // 4, and 7 then 6 at time 6.
    EXPECT_EQ(Values(replaced), (Pairs{{0, 0}, {4, 5}, {7, 6}, {10, 10}}));
    EXPECT_DOUBLE_EQ(replaced.Eval(5, 0), 6.0);

    RaskStdFCurve inserted = LinearCurve({{0, 0}, {10, 10}});
    // An empty target range means insertion. The source keeps its length of 2 and later keys move
    // back by as much, so 10 becomes 12. The right value at 6 is 4, the curve's value at the
    // insertion time, so the old course resumes where it was cut.
    ASSERT_TRUE(inserted.Paste(source, 4, 4));
    EXPECT_EQ(Keys(inserted), (std::vector<double>{0, 4, 6, 12}));
    EXPECT_EQ(Values(inserted), (Pairs{{0, 0}, {4, 5}, {7, 4}, {10, 10}}));

    RaskBooleanFCurve other;
    other.CreateKey(0, 1);
    // A curve of another class, a source without keys and a reversed range are each refused.
    EXPECT_FALSE(inserted.Paste(other, 0, 1));
    EXPECT_FALSE(inserted.Paste(RaskStdFCurve(), 0, 1));
    EXPECT_FALSE(inserted.Paste(source, 2, 1));

    // On a standard curve a joining key keeps the curve's handle on the
    // curve's side and takes the pasted curve's on the other.
    RaskStdFCurve cubic(0.0, FSK_Cubic);
    cubic.CreateKey(0, 0);
    cubic.CreateKey(4, 4);
    cubic.CreateKey(10, 10);
    // A slope of 2 differs from the slope of 1 between the keys, so the left handle checked below
    // can only be the one set here.
    ASSERT_TRUE(cubic.SetKeyTgtHandles(4, {-1, -2}, {1, 2}, 0));
    RaskStdFCurve smooth(0.0, FSK_Cubic);
    smooth.CreateKey(0, 5);
    smooth.CreateKey(2, 7);
    ASSERT_TRUE(cubic.Paste(smooth, 4, 6));
    RaskPoint2 left, right;
    ASSERT_TRUE(cubic.GetActualKeyTgtHandles(4, left, right));
    EXPECT_EQ(left, RaskPoint2(-1, -2));
    EXPECT_DOUBLE_EQ(right.x, 2.0 / 3); // a third of the way, slope (7 - 5) / 2
    EXPECT_DOUBLE_EQ(right.y, 2.0 / 3);

    // Fitting a copy to a range, as a paste into [t0, t1] does.
    RaskStdFCurve fitted = source;
    ASSERT_TRUE(fitted.ShiftParameters(-0.0));
    // Scaling stretches the times from 2 to 6, and the value shift then takes 5 and 7 down to 0
    // and 2.
    ASSERT_TRUE(fitted.ScaleParameterAxis(3));
    ASSERT_TRUE(fitted.ShiftValues(-5));
    EXPECT_EQ(Keys(fitted), (std::vector<double>{0, 6}));
    EXPECT_EQ(Values(fitted), (Pairs{{0, 0}, {2, 2}}));
    EXPECT_FALSE(fitted.ScaleParameterAxis(0));
    EXPECT_FALSE(fitted.ScaleParameterAxis(1e-12)); // would run the keys together
}

TEST(RaskFCurveEdits, ScaleAndShiftValuesMapsTheWholeCurveByTheSameLine)
{
    // A cubic curve with hand-set handles: every point of it, not only the
    // keys, follows v · scale + shift.
    RaskStdFCurve curve(2.0, FSK_Cubic);
    curve.CreateKey(0.0, 1.0);
    curve.CreateKey(2.0, 4.0);
    curve.CreateKey(5.0, -1.0);
    ASSERT_TRUE(curve.SetKeyTgtHandles(2.0, {-0.5, 1.5}, {1.0, -2.0}, 0));
    ASSERT_TRUE(curve.SetKeyValue(2.0, RASK_SIDE_RIGHT, 6.0, 0));
    const RaskStdFCurve before = curve;
    // The negative scale turns the curve upside down, so the handles must be scaled along with the
    // values; otherwise the points between the keys would not fit.
    ASSERT_TRUE(curve.ScaleAndShiftValues(-2.0, 3.0));
    // Both sides are sampled because the key at 2 is a step: its 4 becomes -5 on the left and its
    // 6 becomes -9 on the right.
    for (double t = -1.0; t <= 6.0; t += 0.25)
        for (int side : {RASK_SIDE_LEFT, RASK_SIDE_RIGHT})
            EXPECT_NEAR(curve.Eval(t, side), before.Eval(t, side) * -2.0 + 3.0, 1e-12) << t << " side " << side;
    EXPECT_EQ(Keys(curve), Keys(before));

    RaskStdFCurve empty(2.0, FSK_Cubic);
    ASSERT_TRUE(empty.ScaleAndShiftValues(10.0, 1.0));
    // Without keys the same line applies to the stored default: 2 * 10 + 1 = 21.
    EXPECT_EQ(empty.GetValueWhenNoKeys(), 21.0);

    // An integer curve keeps whole values; non-finite arguments change nothing.
    RaskIntegerFCurve steps(0.0);
    steps.CreateKey(0.0, 3.0);
    // 3 * 0.5 is 1.5, which the integer curve stores as 2.
    ASSERT_TRUE(steps.ScaleAndShiftValues(0.5, 0.0));
    EXPECT_EQ(Values(steps), (std::vector<std::pair<double, double>>{{2.0, 2.0}}));
    const RaskStdFCurve kept = curve;
    EXPECT_FALSE(curve.ScaleAndShiftValues(NAN, 0.0));
    EXPECT_FALSE(curve.ScaleAndShiftValues(1.0, INFINITY));
    EXPECT_TRUE(curve == kept);
}

TEST(RaskFCurveEdits, ResampleSamplesTheRangeAndRefusesLongSteps)
{
    RaskStdFCurve curve = LinearCurve({{0, 0}, {8, 8}});
    ASSERT_TRUE(curve.ResampleSequence(0, 8, 1, 0, 0));
    ASSERT_EQ(curve.GetNumKeys(), 9);
    for (int i = 0; i <= 8; ++i) {
        double left = -1, right = -1;
        EXPECT_TRUE(curve.GetKeyValues(i, left, right, 0)) << i;
        EXPECT_DOUBLE_EQ(right, i);
    }

    // A quarter of the range or more is refused, and the curve stays.
    RaskStdFCurve coarse = LinearCurve({{0, 0}, {8, 8}});
    const RaskStdFCurve unchanged = coarse;
    // For a range of 8 a step of 2 is exactly a quarter and already too long, while 1.9 is
    // accepted below. Zero and negative steps are refused as well.
    for (double step : {2.0, 3.0, 0.0, -1.0})
        EXPECT_FALSE(coarse.ResampleSequence(0, 8, step, 0, 0)) << step;
    EXPECT_FALSE(coarse.ResampleSequence(8, 0, 1, 0, 0));
    EXPECT_TRUE(coarse == unchanged);
    ASSERT_TRUE(coarse.ResampleSequence(0, 8, 1.9, 0, 0));
    // The end of the range gets a key of its own although 8 is not a multiple of 1.9, so the last
    // gap is only 0.4.
    const std::vector<double> expected{0, 1.9, 3.8, 5.7, 7.6, 8};
    ASSERT_EQ(coarse.GetNumKeys(), 6);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(Keys(coarse)[i], expected[i], 1e-12);

    // On multiples of the step; the key before the range stays.
    RaskRawFCurve aligned;
    aligned.CreateKey(0, 0);
    aligned.CreateKey(8, 16);
    // The fourth argument aligns the samples to multiples of 1.5 instead of counting from 0.5.
    // Both ends of the range still get keys, which gives 0.5, then 1.5 to 7.5, then 8. These times
    // are exact in binary, so they can be compared without a tolerance.
    ASSERT_TRUE(aligned.ResampleSequence(0.5, 8, 1.5, 1, 0));
    EXPECT_EQ(Keys(aligned), (std::vector<double>{0, 0.5, 1.5, 3, 4.5, 6, 7.5, 8}));
    EXPECT_DOUBLE_EQ(aligned.Eval(4.5, 0), 9.0);
}

TEST(RaskFCurveEdits, SmoothWeighsNeighbourKeys)
{
    struct Case {
        std::vector<double> weights;
        std::vector<double> expected;
    };
    // Each result is a weighted sum centred on its key. With thirds, key 2 gives (0 + 3 + 0) / 3 =
    // 1, which holds only if the original values are read: using the already smoothed key 1 would
    // give 4/3. With five weights, key 0 gets 0.2 * 3 = 0.6, so the weights are not rescaled where
    // neighbours are missing.
    const Case cases[] = {
        {{1.0 / 3, 1.0 / 3, 1.0 / 3}, {0, 1, 1, 1, 0}},
        {{0.25, 0.5, 0.25}, {0, 0.75, 1.5, 0.75, 0}},
        {{0.2, 0.2, 0.2, 0.2, 0.2}, {0.6, 0.6, 0.6, 0.6, 0.6}},
    };
    for (const Case& c : cases) {
        RaskRawFCurve curve;
        const double values[] = {0, 0, 3, 0, 0};
        for (int i = 0; i < 5; ++i)
            curve.CreateKey(i, values[i]);
        // With five weights this key would be a neighbour of key 3 and add 0.2 * 100 = 20 to it if
        // the range were ignored.
        curve.CreateKey(9, 100); // outside the range: neither smoothed nor weighed
        ASSERT_TRUE(curve.SmoothSequence(0, 4, c.weights.data(), static_cast<int>(c.weights.size())));
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(curve.Eval(i, 0), c.expected[static_cast<std::size_t>(i)], 1e-12)
                << c.weights.size() << " weights, key " << i;
        EXPECT_DOUBLE_EQ(curve.Eval(9, 0), 100.0);
    }
    RaskRawFCurve curve;
    const double two[] = {0.5, 0.5};
    // An even number of weights has no centre, so it is refused, as is a null pointer.
    EXPECT_FALSE(curve.SmoothSequence(0, 4, two, 2));
    EXPECT_FALSE(curve.SmoothSequence(0, 4, nullptr, 3));
}

TEST(RaskFCurveEdits, ReduceRemovesKeysTheCurveDoesNotNeed)
{
    RaskRawFCurve curve;
    curve.CreateKey(0, 0);
    curve.CreateKey(1, 1);
    curve.CreateKey(2, 2);
    curve.CreateKey(3, 5);
    // Key 1 lies on the line from 0 to 2 and can go. Key 2 cannot: the line from (0, 0) to (3, 5)
    // passes through about 3.33 there, far beyond the tolerance of 0.01.
    ASSERT_TRUE(curve.ReduceNumKeys(0, 3, 0.01));
    EXPECT_EQ(Keys(curve), (std::vector<double>{0, 2, 3}));

    // A locked key stays however little it adds.
    RaskRawFCurve locked;
    for (int i = 0; i < 4; ++i)
        locked.CreateKey(i, i);
    // All four keys are on one line, so only the lock explains why 1 survives while 2 is dropped.
    locked.SetConstraint(1, RaskBaseFCurve::ValueLocked, 1, 0);
    ASSERT_TRUE(locked.ReduceNumKeys(0, 3, 0.01));
    EXPECT_EQ(Keys(locked), (std::vector<double>{0, 1, 3}));
}

TEST(RaskFCurveKeyMover, MovesByDeltaFromTheStartAndFinalizes)
{
    RaskStdFCurve curve = LinearCurve({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    RaskDoubleArray times;
    times.Add(1);
    times.Add(2);
    times.Add(2.5); // not a key: skipped
    // The box leaves time practically free and limits values to between -10 and 3.5, a limit the
    // large move below runs into.
    RaskFCurveKeyMover mover(curve, times, RaskExtent2(-1e308, -10, 1e308, 3.5), RaskExtent2());
    EXPECT_EQ(mover.GetNumMovedKeys(), 2);

    RaskDoubleArray moved;
    RaskExtent2 before, after;
    // The keys at 1 and 2 go to 1.5 and 2.5, and their values rise by 1. The call also reports the
    // new times and the extents around the change: before begins at the old time 1, after ends at
    // the new time 2.5.
    ASSERT_TRUE(mover.Update({0.5, 1}, moved, before, after, 0, 0));
    EXPECT_EQ(Keys(curve), (std::vector<double>{0, 1.5, 2.5, 3}));
    EXPECT_DOUBLE_EQ(curve.Eval(2.5, 0), 3.0);
    ASSERT_EQ(moved.GetSize(), 2);
    EXPECT_DOUBLE_EQ(moved[1], 2.5);
    EXPECT_DOUBLE_EQ(after.MaxX(), 2.5);
    EXPECT_DOUBLE_EQ(before.MinX(), 1.0);

    // The delta counts from the start, not from the last update.
    ASSERT_TRUE(mover.Update({0.2, 0}, moved, before, after, 0, 0));
    // Counted from the last update, this key would be at 1.7 with value 2; counted from the start,
    // it is at 1.2 with value 1.
    EXPECT_EQ(Values(curve)[1], std::make_pair(1.0, 1.0));
    EXPECT_NEAR(Keys(curve)[1], 1.2, 1e-12);
    EXPECT_FALSE(mover.Update({0.2, 0}, moved, before, after, 0, 0)); // nothing new

    // The keys stop short of the key that stays, and values stay in the box.
    ASSERT_TRUE(mover.Update({5, 2}, moved, before, after, 0, 0));
    EXPECT_NEAR(Keys(curve)[2], 3.0, 1e-6);
    EXPECT_LT(Keys(curve)[2], 3.0);
    EXPECT_EQ(curve.GetNumKeys(), 4);
    EXPECT_DOUBLE_EQ(Values(curve)[2].first, 3.5);

    // Finalizing ends the move: later updates and a second Finalize are refused.
    ASSERT_TRUE(mover.Finalize());
    EXPECT_FALSE(mover.Update({0, 0}, moved, before, after, 0, 0));
    EXPECT_FALSE(mover.Finalize());
}

TEST(RaskFCurveKeyMover, LocksAndReordering)
{
    RaskStdFCurve curve = LinearCurve({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    curve.SetConstraint(1, RaskBaseFCurve::ParameterLocked, 1, 0);
    RaskDoubleArray times;
    times.Add(1);
    times.Add(2);
    RaskDoubleArray moved;
    RaskExtent2 before, after;
    {
        // The empty extents set no limits here, so the lock and the neighbouring keys alone
        // restrict the move.
        RaskFCurveKeyMover mover(curve, times, RaskExtent2(), RaskExtent2());
        ASSERT_TRUE(mover.Update({-0.5, 1}, moved, before, after, 0, 0));
        // The locked key keeps its time and takes the value; the other stops
        // short of it.
        EXPECT_DOUBLE_EQ(Keys(curve)[1], 1.0);
        EXPECT_EQ(Values(curve)[1], std::make_pair(2.0, 2.0));
        EXPECT_NEAR(Keys(curve)[2], 1.5, 1e-12);
        mover.Finalize();
    }
    RaskStdFCurve reorder = LinearCurve({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    RaskDoubleArray one;
    one.Add(1);
    RaskFCurveKeyMover mover(reorder, one, RaskExtent2(), RaskExtent2());
    // With the fifth argument set, keys may pass each other. The key moves from 1 to 3, beyond the
    // one at 2, and replaces the key already there, so the value at 3 is 1 afterwards and only
    // three keys remain.
    ASSERT_TRUE(mover.Update({2, 0}, moved, before, after, 1, 0));
    EXPECT_EQ(Keys(reorder), (std::vector<double>{0, 2, 3}));
    EXPECT_DOUBLE_EQ(reorder.Eval(3, 0), 1.0);
}

TEST(RaskFCurveAttributes, ConstraintsLocksAndUserData)
{
    RaskStdFCurve curve = LinearCurve({{0, 0}, {1, 1}, {2, 2}});
    EXPECT_TRUE(curve.SetConstraint(1, RaskBaseFCurve::ValueLocked, 1, 0));
    // The lock also holds against CreateKey on the same time, which would otherwise overwrite the
    // value.
    EXPECT_FALSE(curve.SetKeyValue(1, RASK_SIDE_LEFT, 4, 0));
    EXPECT_FALSE(curve.CreateKey(1, 4));
    // The last argument opens the upper bound, which excludes the locked key at 1 from the second
    // query.
    EXPECT_TRUE(curve.AreAnyValuesLockedInInterval(0, 1, 0, 0));
    EXPECT_FALSE(curve.AreAnyValuesLockedInInterval(0, 1, 0, 1));
    EXPECT_FALSE(curve.AreAnyParametersLockedInInterval(0, 2, 0, 0));
    EXPECT_FALSE(curve.SetConstraint(1.5, RaskBaseFCurve::ValueLocked, 1, 0));

    // One tangent rule at a time.
    curve.SetConstraint(2, RaskBaseFCurve::FlatTangents, 1, 0);
    curve.SetConstraint(2, RaskBaseFCurve::LinearTangents, 1, 0);
    // Slightly off the key on purpose: GetConstraint finds the key anyway and writes its exact
    // time back into t, so the argument has to be a variable.
    double t = 2.0000000001;
    long set = -1;
    EXPECT_TRUE(curve.GetConstraint(t, RaskBaseFCurve::FlatTangents, set, 0));
    EXPECT_EQ(set, 0);
    EXPECT_DOUBLE_EQ(t, 2.0);
    EXPECT_TRUE(curve.GetConstraint(t, RaskBaseFCurve::LinearTangents, set, 0));
    EXPECT_EQ(set, 1);

    RaskBooleanFCurve flag;
    flag.CreateKey(0, 1);
    EXPECT_FALSE(flag.IsConstraintSupported(RaskBaseFCurve::SmoothTangents));
    EXPECT_FALSE(flag.SetConstraint(0, RaskBaseFCurve::SmoothTangents, 1, 0));
    EXPECT_TRUE(flag.IsConstraintSupported(RaskBaseFCurve::ParameterLocked));
    EXPECT_TRUE(curve.IsConstraintSupported(static_cast<RaskBaseFCurve::KeyConstraint>(8192)));
    EXPECT_FALSE(curve.IsConstraintSupported(static_cast<RaskBaseFCurve::KeyConstraint>(512)));

    const char first[] = "one";
    const char second[] = "second";
    EXPECT_TRUE(curve.SetKeyUserData(0, kDataA, first, sizeof first, 0));
    // A second block under the same GUID replaces the first, and its size may differ.
    EXPECT_TRUE(curve.SetKeyUserData(0, kDataA, second, sizeof second, 0));
    EXPECT_FALSE(curve.SetKeyUserData(0.5, kDataA, first, sizeof first, 0));
    const void* data = nullptr;
    std::uint32_t size = 0;
    ASSERT_TRUE(curve.GetKeyUserData(0, kDataA, data, size, 0));
    // Reading the block as a string works because sizeof stored the terminating zero as well.
    EXPECT_EQ(std::string(static_cast<const char*>(data)), "second");
    EXPECT_FALSE(curve.GetKeyUserData(0, kDataB, data, size, 0));
    EXPECT_TRUE(curve.RemoveKeyUserData(0, kDataA, 0));
    EXPECT_FALSE(curve.RemoveKeyUserData(0, kDataA, 0));
}

TEST(RaskFCurveStd, TangentHandles)
{
    RaskStdFCurve curve(0.0, FSK_Cubic);
    curve.CreateKey(0, 0);
    curve.CreateKey(1, 0);
    // Slopes 1 out of the first key and 0 into the second: 1/8 at the midpoint.
    ASSERT_TRUE(curve.SetKeyTgtHandles(0, {-0.5, -0.5}, {0.5, 0.5}, 0));
    EXPECT_DOUBLE_EQ(curve.Eval(0.5, 0), 0.125);
    EXPECT_FALSE(curve.SetKeyTgtHandle(0, RASK_SIDE_RIGHT, {-1, 0}, 0)); // points back
    // 3 is not a side, so the call is refused although the handle itself points forward.
    EXPECT_FALSE(curve.SetKeyTgtHandle(0, 3, {1, 0}, 0));

    // With continuity locked the other handle turns opposite and keeps its length.
    ASSERT_TRUE(curve.SetKeyTgtHandles(1, {-2, 0}, {1, 0}, 0));
    ASSERT_TRUE(curve.SetConstraint(1, RaskBaseFCurve::TangentContinuityLocked, 1, 0));
    EXPECT_TRUE(curve.IsTangentContinuityLocked(1, 0));
    // The right handle now points along (1, 1). The left one had length 2, so it becomes -2 /
    // sqrt(2) = -sqrt(2) in both coordinates.
    ASSERT_TRUE(curve.SetKeyTgtHandle(1, RASK_SIDE_RIGHT, {1, 1}, 0));
    RaskPoint2 left, right;
    ASSERT_TRUE(curve.GetActualKeyTgtHandles(1, left, right));
    EXPECT_DOUBLE_EQ(left.x, -std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(left.y, -std::sqrt(2.0));
    EXPECT_EQ(right, RaskPoint2(1, 1));

    // A computed rule overrides the handles set by hand.
    ASSERT_TRUE(curve.SetConstraint(1, RaskBaseFCurve::FlatTangents, 1, 0));
    ASSERT_TRUE(curve.GetActualKeyTgtHandles(1, left, right));
    // Computed handles reach a third of the way to the neighbour, which is 1 away here, and the
    // flat rule makes the slope 0.
    EXPECT_EQ(left, RaskPoint2(-1.0 / 3, 0));
    curve.SetConstraint(1, RaskBaseFCurve::LeftTangentLocked, 1, 0);
    EXPECT_FALSE(curve.SetKeyTgtHandle(1, RASK_SIDE_LEFT, {-1, 0}, 0));

    // With the length locked a handle only turns.
    ASSERT_TRUE(curve.SetKeyTgtHandles(0, {-0.5, 0}, {0.6, 0}, 0));
    ASSERT_TRUE(curve.SetConstraint(0, RaskBaseFCurve::TangentLengthLocked, 1, 0));
    // (3, 4) has length 5 and the stored handle 0.6, so the result is (3, 4) * 0.6 / 5 = (0.36,
    // 0.48). The left handle is not affected.
    ASSERT_TRUE(curve.SetKeyTgtHandle(0, RASK_SIDE_RIGHT, {3, 4}, 0));
    ASSERT_TRUE(curve.GetActualKeyTgtHandles(0, left, right));
    EXPECT_DOUBLE_EQ(right.x, 0.36);
    EXPECT_DOUBLE_EQ(right.y, 0.48);
    EXPECT_EQ(left, RaskPoint2(-0.5, 0));
}

TEST(RaskFCurveStd, KeysThatKeepTheCurveAndOneValueLocks)
{
    RaskStdFCurve curve(0.0, FSK_Cubic);
    curve.CreateKey(0, 0);
    curve.CreateKey(4, 8);
    curve.SetSegmentKind(0, RASK_SIDE_RIGHT, FSK_Linear, 0);
    // The new key takes the value there and the kind of the segment it splits.
    ASSERT_TRUE(curve.CreateNonModifyingKey(1, 0));
    EXPECT_EQ(Values(curve)[1], std::make_pair(2.0, 2.0));
    EXPECT_EQ(curve.GetSegmentKindAtParameter(1), FSK_Linear);
    // The line from (0, 0) to (4, 8) gives 6 at time 3, so the part after the new key has to be
    // linear too, although the curve's default is cubic.
    EXPECT_DOUBLE_EQ(curve.Eval(3, 0), 6.0);
    KeyInfo info{};
    ASSERT_TRUE(curve.GetKeyInfoFromParameter(1, info));
    EXPECT_EQ(info.segmentKind, FSK_Linear);
    ASSERT_TRUE(curve.GetKeyInfoFromParameter(4, info));
    // The key at 4 was never given a kind of its own, so it reports the default marker and not the
    // cubic kind behind it.
    EXPECT_EQ(info.segmentKind, FSK_Default);

    // One value for both sides once locked together.
    ASSERT_TRUE(curve.SetKeyValue(1, RASK_SIDE_RIGHT, 5, 0));
    // The sides are 2 and 5 at this point. Locking them together takes the right value for both,
    // and from then on setting either side changes both.
    ASSERT_TRUE(curve.SetConstraint(1, RaskBaseFCurve::ValueContinuityLocked, 1, 0));
    EXPECT_EQ(Values(curve)[1], std::make_pair(5.0, 5.0));
    ASSERT_TRUE(curve.SetKeyValue(1, RASK_SIDE_LEFT, 3, 0));
    EXPECT_EQ(Values(curve)[1], std::make_pair(3.0, 3.0));
}

TEST(RaskFCurve, InfoRecordsCopiesAndAssignment)
{
    RaskStdFCurve curve = LinearCurve({{1, 2}, {3, 4}});
    curve.SetExtrapolationMethod(RASK_EXTRAPOLATE_CYCLE);
    FCurveInfo info{};
    info.callerWord = 123;
    ASSERT_TRUE(curve.GetFCurveInfo(info));
    // callerWord belongs to the caller: the fill must leave it as it was, here and in KeyInfo
    // below.
    EXPECT_EQ(info.callerWord, 123u);
    EXPECT_EQ(info.kind, 20);
    EXPECT_EQ(info.numKeys, 2);
    EXPECT_EQ(info.extrapolationMethod, 3);
    EXPECT_EQ(info.defaultSegmentKind, FSK_Linear);
    EXPECT_DOUBLE_EQ(info.lastKeyParameter, 3.0);

    KeyInfo key{};
    key.callerWord = 510;
    ASSERT_TRUE(curve.GetKeyInfoFromIndex(1, key));
    EXPECT_EQ(key.callerWord, 510u);
    EXPECT_DOUBLE_EQ(key.parameter, 3.0);
    EXPECT_DOUBLE_EQ(key.leftValue, 4.0);
    // Only the ratio is compared, so the check does not depend on the handle's length: (4 - 2) /
    // (3 - 1) = 1.
    EXPECT_DOUBLE_EQ(key.leftTangent[1] / key.leftTangent[0], 1.0); // towards the only neighbour
    EXPECT_FALSE(curve.GetKeyInfoFromIndex(2, key));
    EXPECT_TRUE(curve.GetKeyInfoFromParameter(1, key));
    EXPECT_EQ(key.index, 0);
    EXPECT_FALSE(curve.GetKeyInfoFromParameter(2, key));

    // A snapshot of a range, a clone, and assignment between kinds.
    const RaskStdFCurve snapshot(LinearCurve({{0, 0}, {1, 1}, {2, 2}, {3, 3}}), 0.5, 2);
    EXPECT_EQ(Keys(snapshot), (std::vector<double>{1, 2}));
    CurvePtr clone(curve.Clone());
    // Changing the original after cloning shows that the clone holds its own keys; it still has
    // two.
    curve.CreateKey(2, 9);
    EXPECT_EQ(clone->GetNumKeys(), 2);
    EXPECT_TRUE(clone->Assign(curve));
    EXPECT_TRUE(*clone == curve);
    RaskIntegerFCurve other;
    // Assignment needs the same class. A refused one leaves the target as it was, here without
    // keys.
    EXPECT_FALSE(other.Assign(curve));
    EXPECT_EQ(other.GetNumKeys(), 0);
}

} // namespace

// Execution states and the content identities of alias arrays.
#include <corbel/alias_correlator.h>
#include <kestral/tolerant_number.h>
#include <platform/storage.h>
#include <rask/rask.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

namespace alias_correlator_test {

// Serves as dSource in some aliases below. NaN is unequal to itself, so a plain EXPECT_EQ on such
// a field would fail.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<BYTE> BlobOf(const CKQSimpleExecutionState& s)
{
    // Comparing plain vectors checks the encoded bytes themselves and avoids operator==, which
    // treats two empty states as unequal.
    return std::vector<BYTE>(s.GetBlobData(), s.GetBlobData() + s.GetBlobSize());
}

CKQSimpleExecutionState StateOfBytes(const std::vector<BYTE>& bytes)
{
    CKQSimpleExecutionState s;
    // Bytes go in one at a time, so the encoder has to find the runs itself.
    for (BYTE b : bytes)
        s.StreamUInt8(b);
    return s;
}

// {C0DE0133-0000-4000-8000-000000000001}
DEFINE_GUID(kContentA, 0xC0DE0133, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
// {C0DE0133-0000-4000-8000-000000000002}
DEFINE_GUID(kContentB, 0xC0DE0133, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);

CKQDataAliasArray ArrayOf(std::initializer_list<tagKQGRAPHDATAALIAS> aliases)
{
    CKQDataAliasArray out;
    for (const auto& a : aliases)
        out.AddAlias(a);
    return out;
}

// ---------------------------------------------------------------- execution state

TEST(ExecutionState, RunsAndChecksums)
{
    struct Case {
        std::vector<BYTE> in;
        std::vector<BYTE> blob;
    };
    // A control byte precedes each run. A literal run of n bytes has n - 1, and a repeat run of n
    // has n + 125 followed by the byte once. In the last case 1, 2 gives control 1, the four 7s
    // give 129, and the lone 9 gives 0.
    const Case cases[] = {
        {{5, 5, 5, 5}, {129, 5}},
        {{1, 2, 3}, {2, 1, 2, 3}},
        {{1, 2, 7, 7, 7}, {1, 1, 2, 128, 7}},
        {{1, 2, 7, 7, 7, 7, 9}, {1, 1, 2, 129, 7, 0, 9}},
    };
    for (const Case& c : cases) {
        const CKQSimpleExecutionState s = StateOfBytes(c.in);
        EXPECT_EQ(BlobOf(s), c.blob);
        // The checksum adds up the input bytes, not the encoded ones: four 5s give 20, although
        // the blob is {129, 5}.
        LONG sum = 0;
        for (BYTE b : c.in)
            sum += b;
        EXPECT_EQ(s.GetBlobChecksum(), sum);
    }
    // 130 equal bytes fill one repeat run; the 131st opens a literal run.
    const CKQSimpleExecutionState full = StateOfBytes(std::vector<BYTE>(130, 4));
    EXPECT_EQ(BlobOf(full), (std::vector<BYTE>{255, 4}));
    const CKQSimpleExecutionState over = StateOfBytes(std::vector<BYTE>(131, 4));
    EXPECT_EQ(BlobOf(over), (std::vector<BYTE>{255, 4, 0, 4}));
    // 128 different bytes close a literal run at 127.
    std::vector<BYTE> ramp;
    for (int i = 0; i < 129; ++i)
        ramp.push_back(static_cast<BYTE>(i));
    const std::vector<BYTE> encoded = BlobOf(StateOfBytes(ramp));
    // The first 128 values take one control byte plus 128 data bytes, at indexes 0 to 128. The
    // last value adds a control byte of 0 and itself, which makes 131. ASSERT stops the test
    // before a shorter vector is indexed.
    ASSERT_EQ(encoded.size(), 131u);
    EXPECT_EQ(encoded[0], 127);
    EXPECT_EQ(encoded[129], 0);
    EXPECT_EQ(encoded[130], 128);
}

TEST(ExecutionState, QuantisedValuesAndEquality)
{
    CKQSimpleExecutionState a, b, zeroA, zeroB;
    // The difference of 2e-10 must vanish before the bytes are written, otherwise rounding noise
    // would make equal states look different.
    a.StreamDouble(0.1 + 2e-10);
    b.StreamDouble(0.1);
    EXPECT_EQ(BlobOf(a), BlobOf(b));
    EXPECT_TRUE(a == b);
    // Negative and positive zero differ in their sign bit, so writing the raw bits would give two
    // different blobs.
    zeroA.StreamDouble(-0.0);
    zeroB.StreamDouble(0.0);
    EXPECT_EQ(BlobOf(zeroA), BlobOf(zeroB));
    EXPECT_FALSE(CKQSimpleExecutionState() == CKQSimpleExecutionState()); // no bytes: equal to nothing
    // A copy is exact but closes the run: further bytes start a new one.
    CKQSimpleExecutionState open;
    // Two equal bytes are too few for a repeat run. In open the third 6 turns them into one, {128,
    // 6}, while split has already closed its two as a literal and starts again.
    open.StreamUInt8(6);
    open.StreamUInt8(6);
    CKQSimpleExecutionState split(open);
    open.StreamUInt8(6);
    split.StreamUInt8(6);
    EXPECT_EQ(BlobOf(open), (std::vector<BYTE>{128, 6}));
    EXPECT_EQ(BlobOf(split), (std::vector<BYTE>{1, 6, 6, 0, 6}));
    // Both sums are 18, so equal checksums do not prove equal states; operator== also has to see
    // the different encoding.
    EXPECT_EQ(open.GetBlobChecksum(), split.GetBlobChecksum());
    EXPECT_FALSE(open == split);
    // Typed values are little-endian; a BSTR streams 2 bytes a character.
    CKQSimpleExecutionState typed;
    // Each temporary variant lives until the end of its statement, so what Get() refers to stays
    // valid during the call. The two values add 4 + 4 bytes to one literal run, hence control byte
    // 7, with no type tag, length or terminator between them.
    typed.StreamKQVariant(CKQVariant(LONG(0x01020304), VT_I4).Get());
    typed.StreamKQVariant(CKQVariant(L"Hi", VT_BSTR).Get());
    EXPECT_EQ(BlobOf(typed), (std::vector<BYTE>{7, 4, 3, 2, 1, 'H', 0, 'i', 0}));
}

// ---------------------------------------------------------------- correlators

TEST(AliasCorrelator, MonadicIdentityIsRepeatableAndSensitive)
{
    // Only the start of the first alias moves with shift, so a changed identity can come from
    // nothing else.
    const auto make = [](double shift) {
        return ArrayOf({{0.0 + shift, 1.0, 0.0, kContentA}, {1.0, 2.5, kNaN, kContentB}});
    };
    GUID first{}, second{}, moved{}, none{};
    CKQDataAliasCorrelator::CorrelateOutputAlias(make(0), first);
    CKQDataAliasCorrelator::CorrelateOutputAlias(make(0), second);
    // A shift of 2e-9 must already count as a change, while the 2e-10 in the quantising test above
    // must not.
    CKQDataAliasCorrelator::CorrelateOutputAlias(make(2e-9), moved);
    CKQDataAliasCorrelator::CorrelateOutputAlias(CKQDataAliasArray(), none);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, moved);
    EXPECT_EQ(none, GUID_NULL);
    // Pinned: identities must agree across runs and machines.
    const GUID pinned = KQDigestToGUID("abc", 3); // SHA-1("abc") = a9993e36 4706816a ...
    // The digest bytes a9 99 3e 36 are read as a little-endian integer, giving 0x363E99A9. In the
    // same way 47 06 gives 0x0647 and 81 6a gives 0x6A81.
    EXPECT_EQ(pinned.Data1, 0x363E99A9u);
    EXPECT_EQ(pinned.Data2, 0x0647);
    EXPECT_EQ(pinned.Data3, 0x6A81);
}

// The identity of a fixed alias array as text.
std::string FixedIdentity()
{
    GUID id{};
    CKQDataAliasCorrelator::CorrelateOutputAlias(ArrayOf({{0.0, 1.0, 0.0, kContentA}, {1.0, 2.5, kNaN, kContentB}}),
                                                 id);
    // The text form of a GUID is 38 characters with its braces, plus a terminator, so 40 is
    // enough.
    wchar_t text[40] = {};
    StringFromGUID2(id, text, 40);
    // The characters are all ASCII, so narrowing each wchar_t to char loses nothing.
    return std::string(text, text + 38);
}

// What this test program prints for the fixed array when run as a child.
std::string IdentityFromAnotherProcess()
{
    char self[4096] = {};
    // readlink writes no terminator. Reading at most one byte less than the zeroed buffer holds
    // keeps the path terminated.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    // The variable is set for the child only, and the filter limits the child to the one test that
    // prints. The quotes keep a path with spaces in one piece.
    const std::string command = std::string("CORBEL_PRINT_ALIAS_IDENTITY=1 '") + self +
                                "' --gtest_filter=AliasCorrelator.IdentityAgreesAcrossProcesses 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return {};
    std::string found;
    char line[512];
    while (std::fgets(line, sizeof line, child)) {
        const std::string text(line);
        // The child also prints the test framework's own lines, so only a line that starts with
        // the marker counts. The marker is 9 characters long and the GUID text 38.
        if (text.rfind("identity=", 0) == 0)
            found = text.substr(9, 38);
    }
    pclose(child);
    return found;
}

TEST(AliasCorrelator, IdentityAgreesAcrossProcesses)
{
    // The child must return here; going on would make it start children of its own without end.
    if (std::getenv("CORBEL_PRINT_ALIAS_IDENTITY")) {
        std::printf("identity=%s\n", FixedIdentity().c_str());
        return;
    }
    const std::string here = FixedIdentity();
    const std::string first = IdentityFromAnotherProcess();
    const std::string second = IdentityFromAnotherProcess();
    // A child that failed to run gives an empty string, and two of those would compare equal
    // below.
    ASSERT_EQ(first.size(), 38u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, here);
}

TEST(AliasCorrelator, DyadicFollowsConstantOffsetsWhicheverTheSplit)
{
    // The second input runs 3 s ahead of the first over [0, 10); correlated
    // whole or piece by piece, the output is one alias.
    const CKQDataAliasArray first = ArrayOf({{0, 10, 0, kContentA}});
    const CKQDataAliasArray second = ArrayOf({{0, 10, 3, kContentB}});
    CKQDataAliasArray whole, pieces;
    CKQDataAliasCorrelator::CorrelateOutputAliases(CKQSpan(0, 10), first, second, 0, whole);
    ASSERT_EQ(whole.GetNumAliases(), 1u);
    EXPECT_EQ(whole.GetAlias(0).dStart, 0.0);
    EXPECT_EQ(whole.GetAlias(0).dStop, 10.0);
    EXPECT_EQ(whole.GetAlias(0).dSource, 3.0);
    EXPECT_NE(whole.GetAlias(0).idContent, GUID_NULL);
    // The pieces arrive out of order and build up in the same output. To equal whole, the
    // neighbours must be joined back into a single alias.
    for (const CKQSpan& piece : {CKQSpan(4, 7), CKQSpan(0, 4), CKQSpan(7, 10)})
        CKQDataAliasCorrelator::CorrelateOutputAliases(piece, first, second, 0, pieces);
    EXPECT_TRUE(pieces == whole);
    // Another offset is other content.
    CKQDataAliasArray other;
    CKQDataAliasCorrelator::CorrelateOutputAliases(CKQSpan(0, 10), first, ArrayOf({{0, 10, 4, kContentB}}), 0, other);
    ASSERT_EQ(other.GetNumAliases(), 1u);
    EXPECT_NE(other.GetAlias(0).idContent, whole.GetAlias(0).idContent);

    // Where only one input has aliases, flags decide: 0 leaves a gap.
    const CKQDataAliasArray shortSecond = ArrayOf({{0, 5, 3, kContentB}});
    CKQDataAliasArray gap, passed;
    CKQDataAliasCorrelator::CorrelateOutputAliases(CKQSpan(0, 10), first, shortSecond, 0, gap);
    ASSERT_EQ(gap.GetNumAliases(), 1u);
    EXPECT_EQ(gap.GetAlias(0).dStop, 5.0);
    CKQDataAliasCorrelator::CorrelateOutputAliases(CKQSpan(0, 10), first, shortSecond, 1, passed);
    ASSERT_EQ(passed.GetNumAliases(), 2u);
    // With flags 1 the first input passes through where the second has ended. Its source runs
    // along with time, so at 5 s it stands at 0 + 5 = 5.
    EXPECT_EQ(passed.GetAlias(1).idContent, kContentA);
    EXPECT_EQ(passed.GetAlias(1).dStart, 5.0);
    EXPECT_EQ(passed.GetAlias(1).dSource, 5.0);
    // What out held outside the span stays.
    CKQDataAliasArray kept = ArrayOf({{-5, 20, kNaN, kContentB}});
    CKQDataAliasCorrelator::CorrelateOutputAliases(CKQSpan(0, 10), first, second, 0, kept);
    // The old alias over [-5, 20) is cut into [-5, 0) and [10, 20), with the new one over [0, 10)
    // in between.
    ASSERT_EQ(kept.GetNumAliases(), 3u);
    EXPECT_EQ(kept.GetAlias(0).dStop, 0.0);
    EXPECT_EQ(kept.GetAlias(2).dStart, 10.0);
}

// A curve that describes itself: two keys, mode 3.
class InfoCurve : public IKQFCurveInfo {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQFCurveInfo)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQFCurveInfo*>(this);
        return S_OK;
    }
    // The counts are fixed because the test keeps this object on the stack, so releasing it must
    // never delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetCurveInfo(tagKQFCURVEINFO* out) override
    {
        // The mask is recorded as the caller set it, which lets the test check which fields were
        // asked for and in what order the calls came.
        masks.push_back(static_cast<ULONG>(out->mask));
        out->kind = 4;
        out->keyCount = static_cast<LONG>(keys);
        out->start = 0.5;
        out->end = 1.5;
        out->mode = 3;
        return S_OK;
    }
    STDMETHODIMP GetKeyInfoAtTime(double, tagKQFKEYINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP GetKeyInfo(UINT index, tagKQFKEYINFO* out) override
    {
        masks.push_back(static_cast<ULONG>(out->mask));
        // Using the index as the time makes the two keys differ, so swapped or repeated keys would
        // show in the blob.
        out->time = index;
        out->value = 1;
        out->bias = 2;
        out->inTangent[0] = 3;
        out->inTangent[1] = 4;
        out->outTangent[0] = 5;
        out->outTangent[1] = 6;
        out->flags = 9;
        return S_OK;
    }
    ULONG keys = 2;
    std::vector<ULONG> masks;
};

TEST(ExecutionState, StreamsOfCurvesShapesAndStreams)
{
    InfoCurve curve;
    CKQSimpleExecutionState described, byHand;
    described.StreamFCurve(&curve);
    // One call for the curve comes first, followed by one call for each key.
    EXPECT_EQ(curve.masks, (std::vector<ULONG>{123, 510, 510}));
    // The expected order is kind, start, end and mode, with kind and mode as single bytes. The key
    // count is not streamed itself.
    byHand.StreamUInt8(4);
    byHand.StreamDouble(0.5);
    byHand.StreamDouble(1.5);
    byHand.StreamUInt8(3);
    for (double index : {0.0, 1.0}) {
        // Each key gives time, value, bias and both tangent pairs as doubles, and its flags follow
        // as one byte.
        for (double v : {index, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0})
            byHand.StreamDouble(v);
        byHand.StreamUInt8(9);
    }
    EXPECT_EQ(BlobOf(described), BlobOf(byHand));
    // Without keys not even the kind or the time range is written, and a null curve adds nothing
    // either.
    curve.keys = 0;
    CKQSimpleExecutionState unkeyed;
    unkeyed.StreamFCurve(&curve);
    unkeyed.StreamFCurve(nullptr);
    EXPECT_EQ(unkeyed.GetBlobSize(), 0u);

    CKQSimpleExecutionState shape;
    shape.StreamShape(RaskShape2f({{1.0f, 2.0f}}));
    CKQSimpleExecutionState shapeByHand;
    // Two 32-bit values come before the coordinates, which follow as floats in x, y order.
    for (ULONG v : {12u, 1u})
        shapeByHand.StreamUInt32(v);
    shapeByHand.StreamFloat(1.0f);
    shapeByHand.StreamFloat(2.0f);
    EXPECT_EQ(BlobOf(shape), BlobOf(shapeByHand));

    // The closing run of four 3s makes the comparison cover a repeat run as well as a literal one.
    const BYTE bytes[] = {1, 2, 3, 3, 3, 3};
    IStream* stream = nullptr;
    ASSERT_EQ(platform::CreateMemoryStream(bytes, sizeof bytes, &stream), S_OK);
    CKQSimpleExecutionState fromStream, raw;
    fromStream.StreamIStream(stream);
    // A null stream must leave the state as it was, or the blobs would differ.
    fromStream.StreamIStream(nullptr);
    raw.StreamRaw(sizeof bytes, bytes);
    EXPECT_EQ(BlobOf(fromStream), BlobOf(raw));
    stream->Release();
}

} // namespace alias_correlator_test

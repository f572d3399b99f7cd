/*
 * Exercises the fixed-capacity byte stream CQVTDataStream, the parameter records it serialises and
 * the rate-code lookup. A stream built from a buffer and a length only reads, and one built from a
 * capacity only writes; both move a single cursor, which GetSize reports. Values travel in
 * big-endian order, and numeric calls that do not fit return E_FAIL with the cursor unmoved.
 * Strings and signature blocks differ: they can fail after moving it, so those tests check the
 * position as well as the result.
 */
#include <tessel/data_stream.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Copies from the start of the buffer up to the cursor, so unused capacity never enters a
// comparison.
std::vector<unsigned char> bytes(CQVTDataStream& s)
{
    return std::vector<unsigned char>(s.GetWriteBuffer(), s.GetWriteBuffer() + s.GetSize());
}

TEST(DataStream, ReadsBigEndianWithinCapacity)
{
    // The bytes split as 4 (ULONG), 2 (USHORT), 8 (double), 1 (char), 4 (VT_I4) and 1 (VT_BOOL),
    // 20 in all, so the last successful read ends exactly at the capacity.
    const unsigned char data[] = {0x01, 0x02, 0x03, 0x04, 0xAB, 0xCD, 0x40, 0x09, 0x21, 0xFB,
                                  0x54, 0x44, 0x2D, 0x18, 0x7F, 0x00, 0x00, 0x00, 0x2A, 0x01};
    CQVTDataStream s(data, sizeof data);
    ULONG u = 0;
    USHORT w = 0;
    double d = 0;
    char c = 0;
    EXPECT_EQ(s.Read(u), S_OK);
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_EQ(s.Read(w), S_OK);
    EXPECT_EQ(w, 0xABCD);
    EXPECT_EQ(s.Read(d), S_OK);
    EXPECT_DOUBLE_EQ(d, 3.141592653589793);
    EXPECT_EQ(s.Read(c), S_OK);
    EXPECT_EQ(c, 0x7F);
    VARIANT v;
    EXPECT_EQ(s.Read(v, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 0x2A);
    EXPECT_EQ(s.Read(v, VT_BOOL), S_OK);
    EXPECT_EQ(v.vt, VT_BOOL);
    // VARIANT_TRUE is -1, so callers must test this value for non-zero rather than compare it with
    // that constant.
    EXPECT_EQ(v.boolVal, 1) << "the byte value becomes the boolean value";
    EXPECT_EQ(s.GetSize(), sizeof data);

    // The stream is now exhausted. A refused read still overwrites its target with zero, and a
    // VARIANT still receives the requested type. VT_BSTR gets a different code, which separates an
    // unsupported type from a lack of bytes.
    EXPECT_EQ(s.Read(u), E_FAIL);
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(s.Read(v, VT_R8), E_FAIL);
    EXPECT_EQ(v.vt, VT_R8);
    EXPECT_EQ(v.dblVal, 0.0);
    EXPECT_EQ(s.Read(v, VT_BSTR), E_UNEXPECTED);
    EXPECT_EQ(s.GetSize(), sizeof data) << "refused reads move nothing";
}

TEST(DataStream, ARefusedReadLeavesTheCursor)
{
    const unsigned char data[] = {0, 0, 0, 7, 0xFF, 0xFF};
    // The capacity is smaller than the array, so reading on into the two 0xFF bytes would show up
    // in the second read.
    CQVTDataStream s(data, 4);
    ULONG u = 0;
    EXPECT_EQ(s.Read(u), S_OK);
    EXPECT_EQ(u, 7u);
    u = 99;
    EXPECT_EQ(s.Read(u), E_FAIL);
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(s.GetSize(), 4u);

    CQVTDataStream t(data, 6);
    // One of six bytes is left, too few for a USHORT. In 32 bits 5 + 0xFFFFFFFF wraps to 4, which
    // a plain sum check against 6 would accept.
    EXPECT_EQ(t.Skip(5), S_OK);
    USHORT w = 5;
    EXPECT_EQ(t.Read(w), E_FAIL);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(t.Skip(2), E_FAIL);
    EXPECT_EQ(t.Skip(0xFFFFFFFFu), E_FAIL) << "no wrap-around past the capacity";
    EXPECT_EQ(t.GetSize(), 5u);
    unsigned char out[4];
    EXPECT_EQ(t.Read(out, 0xFFFFFFFFu), E_FAIL);
    EXPECT_EQ(t.Read(nullptr, 1), E_POINTER);
    EXPECT_EQ(t.Write(ULONG{1}), E_FAIL) << "a reading stream does not write";

    // A null buffer counts as empty whatever length is claimed for it.
    CQVTDataStream nothing(nullptr, 100);
    EXPECT_EQ(nothing.Read(u), E_FAIL);
}

TEST(DataStream, WritesBigEndianWithinCapacity)
{
    // 4 + 2 + 8 + 1 bytes fill the capacity of 15 exactly, so the next write of even one byte must
    // fail.
    CQVTDataStream s(15);
    EXPECT_EQ(s.Write(ULONG{0x01020304}), S_OK);
    EXPECT_EQ(s.Write(USHORT{0xABCD}), S_OK);
    EXPECT_EQ(s.Write(1.0), S_OK);
    EXPECT_EQ(s.Write('z'), S_OK);
    EXPECT_EQ(bytes(s),
              (std::vector<unsigned char>{0x01, 0x02, 0x03, 0x04, 0xAB, 0xCD, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 'z'}));
    EXPECT_EQ(s.Write(ULONG{5}), E_FAIL);
    EXPECT_EQ(s.Write('x'), E_FAIL);
    EXPECT_EQ(s.GetSize(), 15u) << "refused writes move nothing";
    ULONG u = 0;
    EXPECT_EQ(s.Read(u), E_FAIL) << "a writing stream does not read";
    // A write of zero bytes succeeds with a null source, even on a full stream.
    EXPECT_EQ(s.Write(nullptr, 0), S_OK);

    CQVTDataStream read(s.GetWriteBuffer(), 15);
    double d = 0;
    // Skips the ULONG and the USHORT to land on the first byte of the double.
    ASSERT_EQ(read.Skip(6), S_OK);
    EXPECT_EQ(read.Read(d), S_OK);
    EXPECT_EQ(d, 1.0);
}

TEST(DataStream, Strings)
{
    CQVTDataStream s(8);
    EXPECT_EQ(s.WriteString("abc"), S_OK);
    EXPECT_EQ(s.GetSize(), 4u);
    // "defghij" needs 8 bytes with its terminator and only 4 remain: d, e and f are stored at 4 to
    // 6 and byte 7 is forced to zero. With the cursor at 7, the next string overwrites that
    // terminator, which is why the empty string below still fits.
    EXPECT_EQ(s.WriteString("defghij"), E_FAIL);
    EXPECT_EQ(s.GetWriteBuffer()[7], 0) << "the last byte is the terminator";
    EXPECT_EQ(s.GetSize(), 7u) << "the cursor steps back onto it";
    EXPECT_STREQ(reinterpret_cast<const char*>(s.GetWriteBuffer() + 4), "def");
    EXPECT_EQ(s.WriteString(""), S_OK);
    EXPECT_EQ(s.GetSize(), 8u);
    EXPECT_EQ(s.WriteString("x"), E_FAIL);
    EXPECT_EQ(s.GetWriteBuffer()[7], 0) << "a full stream keeps what it holds";
    EXPECT_EQ(s.WriteString(static_cast<const char*>(nullptr)), E_POINTER);

    CQVTDataStream wide(16);
    // Wide text is stored with one byte per character, so it reads back as a narrow string.
    EXPECT_EQ(wide.WriteString(L"Gain"), S_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(wide.GetWriteBuffer()), "Gain");

    const unsigned char data[] = {'a', 'b', 0, 'c', 'd', 'e', 'f'};
    CQVTDataStream r(data, sizeof data);
    char buffer[8];
    EXPECT_EQ(r.ReadString(buffer, 8), S_OK);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(r.GetSize(), 3u);
    char small[3];
    // Three bytes c, d, e are copied before the buffer is full, then the e is replaced by the
    // terminator. It is lost to the caller, because the cursor has already passed it.
    EXPECT_EQ(r.ReadString(small, 3), E_FAIL);
    EXPECT_STREQ(small, "cd") << "the buffer's last byte becomes zero";
    EXPECT_EQ(r.GetSize(), 6u) << "bytes copied stay consumed";

    const unsigned char open[] = {'x', 'y', 'z'};
    CQVTDataStream u(open, sizeof open);
    EXPECT_EQ(u.ReadString(buffer, 8), E_FAIL);
    EXPECT_STREQ(buffer, "xy") << "the stream ended first: the last byte copied becomes zero";
    EXPECT_EQ(u.GetSize(), 3u);
    EXPECT_EQ(u.ReadString(buffer, 8), E_FAIL);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(r.ReadString(buffer, 0), E_FAIL);
    EXPECT_EQ(r.ReadString(nullptr, 8), E_POINTER);
}

TEST(DataStream, SignatureBlock)
{
    CQVTDataStream empty(64);
    // An empty list still yields the 16-byte header. Its bytes 8 to 11 hold the parameter count,
    // as the block with two parameters below shows.
    ASSERT_EQ(empty.CreateSignatureFormat2({}), S_OK);
    EXPECT_EQ(bytes(empty),
              (std::vector<unsigned char>{0x53, 0x69, 0x67, 0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00}));

    // Each entry is one token byte, a four-byte value and a zero-terminated name. Token 0x111 does
    // not fit its byte and is stored as 0x11.
    const std::list<CQVTParamID> params = {CQVTParamID(7, 0x01020304, "Gain"), CQVTParamID(0x111, -1, "On")};
    CQVTDataStream s(64);
    ASSERT_EQ(s.CreateSignatureFormat2(params), S_OK);
    const std::vector<unsigned char> expected = {
        0x53, 0x69, 0x67, 0x31, 0,   0,   0,   0,   0, 0,    0,    2,    0x01, 0x00, 0x00, 0x00, 0x07,
        0x01, 0x02, 0x03, 0x04, 'G', 'a', 'i', 'n', 0, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 'O',  'n',  0,
    };
    EXPECT_EQ(bytes(s), expected);

    // The header takes 16 bytes and the first token one, leaving 3 for a four-byte value. Nothing
    // is rolled back, so a failed call leaves a partial block behind.
    CQVTDataStream tight(20);
    EXPECT_EQ(tight.CreateSignatureFormat2(params), E_FAIL);
    EXPECT_EQ(tight.GetSize(), 17u) << "the value that no longer fits ends the block";
}

TEST(DataStream, ParameterTypeNames)
{
    struct Case {
        qvtParamToken token;
        const wchar_t* name;
    };
    // Several tokens share a name (5 and 10, 13 and 16), so a name cannot be mapped back to one
    // token. Tokens without a type give an empty name.
    const Case cases[] = {{1, L"Boolean"},      {2, L"ColorHSV"}, {3, L"ColorRGB"}, {4, L"List"},    {5, L"Number"},
                          {10, L"Number"},      {11, L"Point2D"}, {12, L"Rect2D"},  {13, L"String"}, {16, L"String"},
                          {17, L"GroupEnable"}, {-1, L""},        {0, L""},         {18, L""}};
    for (const auto& c : cases)
        EXPECT_EQ(CQVTParamID(c.token, 0, "p").m_typeName, c.name) << c.token;
    const CQVTParamID def;
    EXPECT_EQ(def.m_token, -1);
    EXPECT_EQ(def.m_value, 0);
    EXPECT_TRUE(def.m_name.empty() && def.m_typeName.empty());
    EXPECT_EQ(CQVTParamID(1, 0, "Level").m_name, L"Level");
    EXPECT_EQ(CQVTParamID(1, 0, nullptr).m_name, L"");
}

TEST(RateCode, EditRates)
{
    EXPECT_EQ(HJ::EditRateFromRateCode(1).numerator, 24);
    EXPECT_EQ(HJ::EditRateFromRateCode(2).numerator, 30000);
    EXPECT_EQ(HJ::EditRateFromRateCode(2).denominator, 1001);
    EXPECT_EQ(HJ::EditRateFromRateCode(3).numerator, 25);
    for (int code : {0, 4, -1}) {
        try {
            HJ::EditRateFromRateCode(code);
            // FAIL records the failure and returns from the test without throwing, so the handler
            // below sees only exceptions from the lookup.
            FAIL() << "rate code " << code << " was accepted";
        } catch (const HJ::ErrorIF& e) {
            EXPECT_EQ(e.GetCode(), 14);
        }
    }
}

} // namespace

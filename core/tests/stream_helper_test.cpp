// The chunked stream format. The fixtures in tests/data were written byte by
// byte by hand from the format's description (little-endian fields, the
// 12-byte chunk header, the two string forms), not produced by this writer;
// each test writes the same values and compares, then reads the fixture back.
#include "stream_test_support.h"

#include <corbel/stream_helper.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace corbel_test;

namespace {

template <class T>
concept Streamable = requires(KQStreamHelper& h, T v) { h << v; };
template <class T>
concept ReadableInto = requires(KQStreamHelper& h, T& v) { h >> v; };

} // namespace

TEST(ChunkFormat, EmptyChunkIsTwelveBytesWithSizeZero)
{
    StreamHolder s;
    {
        CKQStreamHelper h(s.stream);
        ASSERT_EQ(h.ChunkWriteOpen("ABCD", 1), S_OK);
        ASSERT_EQ(h.ChunkWriteClose(), S_OK);
    }
    EXPECT_EQ(StreamBytes(s.stream), LoadFixture("chunk_empty.bin"));

    StreamHolder r(LoadFixture("chunk_empty.bin"));
    CKQStreamHelper h(r.stream);
    ULONG version = 0;
    ASSERT_EQ(h.ChunkReadOpen(CKQStreamHelper::FourCharId("ABCD"), &version), S_OK);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(h.EndOfChunk(), S_OK);
    EXPECT_EQ(h.ChunkReadClose(), S_OK);
}

TEST(ChunkFormat, NestedChunksCountTheInnerHeaderAndBody)
{
    StreamHolder s;
    {
        KQStreamHelper h(s.stream);
        HRESULT hr;
        CAutoWriteChunk outer(h, 0x11223344u, 2, hr);
        ASSERT_EQ(hr, S_OK);
        h.PutInt32(7);
        {
            CAutoWriteChunk inner(h, 0x55u, 1, hr);
            h.PutUInt16(0xBEEF);
            h.PutDouble(1.0);
        }
        h.PutBool(TRUE);
    }
    EXPECT_EQ(StreamBytes(s.stream), LoadFixture("chunk_nested.bin"));

    StreamHolder r(LoadFixture("chunk_nested.bin"));
    KQStreamHelper h(r.stream);
    HRESULT hr;
    {
        CAutoReadChunk outer(h, 0x11223344u, hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(outer.GetVersion(), 2u);
        LONG seven = 0;
        ASSERT_EQ(h.GetInt32(&seven), S_OK);
        EXPECT_EQ(seven, 7);
        {
            CAutoReadChunk inner(h, 0x55u, hr);
            ASSERT_EQ(hr, S_OK);
            USHORT beef = 0;
            h.GetUInt16(&beef);
            EXPECT_EQ(beef, 0xBEEF);
            EXPECT_EQ(h.EndOfChunk(), S_FALSE);
            // The double is left unread: closing skips it.
        }
        BOOL flag = FALSE;
        ASSERT_EQ(h.GetBool(&flag), S_OK);
        EXPECT_EQ(flag, TRUE);
        EXPECT_EQ(h.EndOfChunk(), S_OK);
    }
    EXPECT_EQ(StreamPosition(r.stream), 39u);
}

TEST(ChunkFormat, PartlyReadChunkClosesOnTheByteAfterIt)
{
    StreamHolder r(LoadFixture("chunk_nested.bin"));
    CKQStreamHelper h(r.stream);
    ASSERT_EQ(h.ChunkReadOpen(0x11223344u, nullptr), S_OK);
    LONG v;
    h.GetInt32(&v);
    EXPECT_EQ(h.ChunkReadClose(), S_OK);
    EXPECT_EQ(StreamPosition(r.stream), 39u);
}

TEST(ChunkFormat, BothStringFormsAndTheirSizes)
{
    StreamHolder s;
    {
        CKQStreamHelper h(s.stream);
        h.PutAnsiString("abc", -1);
        h.PutUnicodeString(L"abc", -1);
        h.PutUnicodeString(L"\U0001F600", -1);
        h.PutUnicodeString(nullptr, 0);
        h.PutAnsiString(nullptr, 0);
        EXPECT_EQ(h.GetStatus(), S_OK);
    }
    EXPECT_EQ(StreamBytes(s.stream), LoadFixture("strings.bin"));
    EXPECT_EQ(CKQStreamHelper::GetSizeOfAnsiString("abc", -1), 7u);
    EXPECT_EQ(CKQStreamHelper::GetSizeOfUnicodeString(L"abc", -1), 10u);
    EXPECT_EQ(CKQStreamHelper::GetSizeOfUnicodeString(L"\U0001F600", -1), 8u);
    EXPECT_EQ(CKQStreamHelper::GetSizeOfUnicodeString(nullptr, 5), 4u);

    StreamHolder r(LoadFixture("strings.bin"));
    KQStreamHelper h(r.stream);
    char ansi[8];
    ASSERT_EQ(h.GetAnsiString(ansi, 8), S_OK);
    EXPECT_STREQ(ansi, "abc");
    CString wide;
    ASSERT_EQ(h.GetCString(wide), S_OK);
    EXPECT_EQ(wide, L"abc");
    BSTR emoji = nullptr;
    ASSERT_EQ(h.GetBSTR(&emoji), S_OK);
    EXPECT_EQ(std::wstring(emoji), L"\U0001F600");
    SysFreeString(emoji);
    wchar_t empty[4] = L"x";
    EXPECT_EQ(h.GetUnicodeString(empty, 4), S_OK);
    EXPECT_STREQ(empty, L"");
    CString fromAnsi = L"junk";
    EXPECT_EQ(h.GetCString(fromAnsi), S_OK);
    EXPECT_TRUE(fromAnsi.empty());
}

TEST(ChunkFormat, SmallBufferCutsTheTextAndTheNextValueStillReads)
{
    StreamHolder r(Hex("04000000 61006200 63006400 2a000000"));
    CKQStreamHelper h(r.stream);
    wchar_t buffer[3];
    EXPECT_EQ(h.GetUnicodeString(buffer, 3), S_FALSE);
    EXPECT_STREQ(buffer, L"ab");
    LONG next = 0;
    ASSERT_EQ(h.GetInt32(&next), S_OK);
    EXPECT_EQ(next, 42);
}

TEST(ChunkFormat, ExistingBstrIsTheBufferAndAnsiTextIsAccepted)
{
    StreamHolder r(Hex("05000080 68656c6c6f 03000000 780079007a00"));
    CKQStreamHelper h(r.stream);
    BSTR text = SysAllocString(L"..");
    EXPECT_EQ(h.GetBSTR(&text), S_FALSE);
    EXPECT_EQ(std::wstring(text), L"he");
    EXPECT_EQ(SysStringLen(text), 2u);
    SysFreeString(text);
    text = nullptr;
    EXPECT_EQ(h.GetBSTR(&text), S_OK);
    EXPECT_EQ(std::wstring(text), L"xyz");
    SysFreeString(text);
}

TEST(ChunkFormat, ValueWidthsAndBooleans)
{
    StreamHolder s;
    {
        KQStreamHelper h(s.stream);
        h.PutBool(5);
        h << KQBoolField{7}; // a BOOL: one byte
        h << 'A';            // Byte
        h.PutTChar(L'\x263A');
        h.PutInt64(-2);
        h.PutFloat(-0.5f);
        GUID g = {0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
        KQSaveGUID(h, g);
    }
    EXPECT_EQ(StreamBytes(s.stream), Hex("01 01 41 3a26 feffffffffffffff 000000bf"
                                         "33221100 5544 7766 8899aabbccddeeff"));

    StreamHolder r(Hex("02"));
    CKQStreamHelper h(r.stream);
    BOOL b = FALSE;
    ASSERT_EQ(h.GetBool(&b), S_OK);
    EXPECT_EQ(b, TRUE);
}

// LONG, BOOL, ULONG and UINT are two C++ types here where Windows has four;
// each still gets the width and bytes the chunk format gives its Windows type.
TEST(ChunkFormat, CollapsedWindowsTypesKeepTheirFieldForms)
{
    const LONG longValue = -2;
    const BOOL boolValue = TRUE;
    const ULONG ulongValue = 0x01020304u;
    const UINT uintValue = 0xA0B0C0D0u;
    struct Case {
        const char* name;
        void (*write)(KQStreamHelper&);
        const char* bytes;
    } cases[] = {
        {"LONG", [](KQStreamHelper& h) { h << KQLongField{longValue}; }, "feffffff"},
        {"BOOL", [](KQStreamHelper& h) { h << KQBoolField{boolValue}; }, "01"},
        {"bool", [](KQStreamHelper& h) { h << false; }, "00"},
        {"ULONG", [](KQStreamHelper& h) { h << ulongValue; }, "04030201"},
        {"UINT", [](KQStreamHelper& h) { h << uintValue; }, "d0c0b0a0"},
    };
    for (const auto& c : cases) {
        StreamHolder s;
        {
            KQStreamHelper h(s.stream);
            c.write(h);
            EXPECT_EQ(h.GetStatus(), S_OK) << c.name;
        }
        EXPECT_EQ(StreamBytes(s.stream), Hex(c.bytes)) << c.name;
    }

    StreamHolder r(Hex("feffffff 01 04030201"));
    KQStreamHelper h(r.stream);
    LONG l = 0;
    BOOL b = FALSE;
    ULONG u = 0;
    h >> KQLongRef{l} >> KQBoolRef{b} >> u;
    EXPECT_EQ(h.GetStatus(), S_OK);
    EXPECT_EQ(l, -2);
    EXPECT_EQ(b, TRUE);
    EXPECT_EQ(u, 0x01020304u);

    // Which form an int, a long or a wide character takes is not guessed.
    static_assert(!Streamable<int> && !Streamable<long> && !Streamable<wchar_t> && !Streamable<unsigned long>);
    static_assert(!ReadableInto<int> && !ReadableInto<long>);
    static_assert(Streamable<KQLongField> && Streamable<KQBoolField> && Streamable<UINT>);
}

// A length the format refuses is refused before a character of the text is
// read: the texts here are short, so reading `length` characters would run far
// past them (the sanitizers catch it).
TEST(ChunkFormat, RefusedLengthsAreDecidedBeforeTheTextIsRead)
{
    const wchar_t shortWide[] = L"ab";
    const char shortAnsi[] = "ab";
    const LONG huge = 1L << 30;
    StreamHolder s;
    {
        KQStreamHelper h(s.stream);
        EXPECT_EQ(h.PutUnicodeString(shortWide, huge), E_FAIL);
    }
    EXPECT_EQ(StreamBytes(s.stream).size(), 0u);
    EXPECT_EQ(CKQStreamHelper::GetSizeOfUnicodeString(shortWide, huge), 0u);
    EXPECT_EQ(CKQStreamHelper::GetSizeOfUnicodeString(shortWide, 0x7fffffff), 0u);
    EXPECT_EQ(CKQStreamHelper::GetSizeOfTString(shortWide, huge), 0u);

    // A CString knows its length: more than it holds is refused.
    CString text = L"ab";
    EXPECT_EQ(KQStreamHelper::GetSizeOfCString(text, 3), 0u);
    EXPECT_EQ(KQStreamHelper::GetSizeOfCString(text, 2), 8u);
    StreamHolder t;
    {
        KQStreamHelper h(t.stream);
        EXPECT_EQ(h.PutCString(text, 1000), E_INVALIDARG);
    }
    EXPECT_EQ(StreamBytes(t.stream).size(), 0u);

    // An ANSI count is its own limit: the mark bit is refused, nothing written.
    EXPECT_EQ(CKQStreamHelper::GetSizeOfAnsiString(shortAnsi, -1), 6u);
    StreamHolder u;
    {
        CKQStreamHelper h(u.stream);
        EXPECT_EQ(h.PutAnsiString(shortAnsi, -1), S_OK);
        EXPECT_EQ(h.PutUnicodeString(shortWide, 2), S_OK);
    }
    EXPECT_EQ(StreamBytes(u.stream), Hex("02000080 6162 02000000 61006200"));
}

TEST(ChunkFormat, FourCharacterIdsStandInTheirOwnOrder)
{
    EXPECT_EQ(CKQStreamHelper::FourCharId("ABCD"), 0x44434241u);
    // Characters above 0x7F count as negative and borrow from the byte above.
    EXPECT_EQ(CKQStreamHelper::FourCharId("\x80" "ABC"), 0x43424080u);
    GUID g = {0x504D4752, 1, 2, {}};
    StreamHolder s;
    {
        CKQStreamHelper h(s.stream);
        h.ChunkWriteOpen(g, 0x30313031);
        h.ChunkWriteClose();
    }
    EXPECT_EQ(StreamBytes(s.stream), Hex("52474d50 31303130 00000000"));
}

TEST(ChunkReading, WrongIdLeavesTheStreamWhereItStood)
{
    StreamHolder r(LoadFixture("chunk_nested.bin"));
    CKQStreamHelper h(r.stream);
    EXPECT_EQ(h.ChunkReadOpen(0x99u, nullptr), STG_E_INVALIDHEADER);
    EXPECT_EQ(StreamPosition(r.stream), 0u);
    EXPECT_EQ(h.GetStatus(), S_OK);
    EXPECT_EQ(h.ChunkReadOpen(0x11223344u, nullptr), S_OK);
}

TEST(ChunkReading, RefusedHeadersPutTheStreamBack)
{
    struct Case {
        const char* name;
        const char* bytes;
    } cases[] = {
        {"short header", "44332211 0200"},
        {"body beyond the stream", "44332211 02000000 ff000000 00"},
        {"body beyond 4 GiB positions", "44332211 02000000 fcffffff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamHolder r(Hex(c.bytes));
        CKQStreamHelper h(r.stream);
        EXPECT_EQ(h.ChunkReadOpen(0x11223344u, nullptr), STG_E_INVALIDHEADER);
        EXPECT_EQ(StreamPosition(r.stream), 0u);
        EXPECT_EQ(h.GetStatus(), S_OK);
    }
}

TEST(ChunkReading, InnerChunkLargerThanItsOuterChunkIsRefused)
{
    // The outer body holds 12 bytes; the inner header claims 8 more.
    StreamHolder r(Hex("01000000 01000000 0c000000 02000000 01000000 08000000 aaaaaaaa bbbbbbbb"));
    CKQStreamHelper h(r.stream);
    ASSERT_EQ(h.ChunkReadOpen(1u, nullptr), S_OK);
    EXPECT_EQ(h.ChunkReadOpen(2u, nullptr), STG_E_INVALIDHEADER);
    EXPECT_EQ(StreamPosition(r.stream), 12u);
}

TEST(ChunkReading, PeekAndSkip)
{
    StreamHolder r(LoadFixture("chunk_nested.bin"));
    CKQStreamHelper h(r.stream);
    ULONG id = 0, version = 0;
    ASSERT_EQ(h.ChunkPeekHeader(&id, &version), S_OK);
    EXPECT_EQ(id, 0x11223344u);
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(StreamPosition(r.stream), 0u);
    EXPECT_EQ(h.SkipChunk(), S_OK);
    EXPECT_EQ(StreamPosition(r.stream), 39u);
    h.ChunkPeekHeader(&id, &version);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(h.ChunkPeekHeader(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(h.GetStatus(), S_OK);
}

TEST(ChunkReading, CountsBeyondWhatIsLeftAreRefused)
{
    struct Case {
        const char* name;
        const char* bytes;
        bool inChunk;
    } cases[] = {
        {"unicode count beyond the stream", "ffffff3f 6100", false},
        {"ansi count beyond the stream", "ffffffff 61", false},
        {"negative unicode count", "000000c0", false},
        {"unicode count beyond the chunk", "07000000 01000000 08000000 03000000 61006200 63000000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamHolder r(Hex(c.bytes));
        CKQStreamHelper h(r.stream);
        if (c.inChunk) {
            ASSERT_EQ(h.ChunkReadOpen(7u, nullptr), S_OK);
        }
        BSTR text = nullptr;
        EXPECT_EQ(h.GetBSTR(&text), E_FAIL);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(h.GetStatus(), S_OK);
    }
}

TEST(ChunkReading, HugeCountOnAStreamThatCannotTellItsSize)
{
    auto* stream = new FailingStream(0xFFFFFFFFu);
    stream->m_statWorks = false;
    {
        CKQStreamHelper w(stream);
        w.PutUInt32(0x3FFFFFFF);
        w.PutUInt16(0x61);
    }
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    CKQStreamHelper h(stream);
    wchar_t buffer[4];
    // Memory follows the bytes that arrive, so the short read ends it.
    EXPECT_EQ(h.GetUnicodeString(buffer, 4), E_FAIL);
    stream->Release();
}

TEST(ChunkReading, ReadOnlyStringLongerThan65535IsRefusedWithoutStatus)
{
    StreamHolder r(Hex("00000100"));
    CKQStreamHelper h(r.stream);
    CKQROString text(L"keep");
    EXPECT_EQ(h.GetKQROString(text), E_FAIL);
    EXPECT_EQ(h.GetStatus(), S_OK);
    EXPECT_EQ(text, L"keep");
    EXPECT_EQ(StreamPosition(r.stream), 0u);
}

TEST(ChunkReading, TruncatedValueIsAShortReadThatIsNotSticky)
{
    StreamHolder r(Hex("0102"));
    CKQStreamHelper h(r.stream);
    LONG v = 5;
    EXPECT_EQ(h.GetInt32(&v), E_FAIL);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(h.GetStatus(), S_OK);
}

TEST(StickyStatus, WriteFailureStaysAndCloseStillPops)
{
    auto* stream = new FailingStream(16);
    {
        CKQStreamHelper h(stream);
        ASSERT_EQ(h.ChunkWriteOpen(1u, 1), S_OK);
        EXPECT_EQ(h.PutInt32(1), S_OK);
        EXPECT_EQ(h.PutInt32(2), STG_E_MEDIUMFULL);
        EXPECT_EQ(h.PutInt8(3), STG_E_MEDIUMFULL);
        EXPECT_EQ(h.ChunkWriteClose(), STG_E_MEDIUMFULL);
        // Nothing is left open: a further close has nothing to pop.
        EXPECT_EQ(h.ChunkWriteClose(), STG_E_MEDIUMFULL);
    }
    stream->Release();
}

TEST(StickyStatus, ArgumentFaults)
{
    StreamHolder s;
    CKQStreamHelper h(s.stream);
    EXPECT_EQ(h.MovePos(static_cast<STMHELPERDIR>(2), 1), E_INVALIDARG);
    EXPECT_EQ(h.GetStatus(), E_INVALIDARG);
    StreamHolder t;
    CKQStreamHelper g(t.stream);
    EXPECT_EQ(g.PutUnicodeString(nullptr, 3), E_POINTER);
    EXPECT_EQ(g.PutInt8(1), E_POINTER);
    CKQStreamHelper none(nullptr);
    EXPECT_EQ(none.GetStatus(), E_POINTER);
    IStream* out = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(none.GetStream(&out), S_FALSE);
    EXPECT_EQ(out, nullptr);
}

TEST(StickyStatus, CloseWithoutOpenFails)
{
    StreamHolder s;
    CKQStreamHelper h(s.stream);
    EXPECT_EQ(h.ChunkReadClose(), E_FAIL);
    EXPECT_EQ(h.GetStatus(), E_FAIL);
}

TEST(ChunkFormat, DestructorClosesOpenChunks)
{
    StreamHolder s;
    {
        CKQStreamHelper h(s.stream);
        h.ChunkWriteOpen(1u, 1);
        h.PutUInt8(9);
    }
    EXPECT_EQ(StreamBytes(s.stream), Hex("01000000 01000000 01000000 09"));
}

// Variants, parameter lists, objects and times on the chunked stream. The
// fixtures were written by hand from the entry layouts (type word, then the
// value little-endian; strings with their counts; GUIDs in field order), not
// produced by these writers; each test writes the values and compares, then
// reads the fixture back.
#include "stream_test_support.h"

#include <corbel/persistence.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corbel_test;

namespace {


// The first eight digits in each field differ byte by byte, so a wrong field order shows in the
// stored bytes. Data1 to Data3 are written little-endian and Data4 as it stands, giving 33 22 11
// 00, 55 44, 77 66, then 88 to FF.
const GUID kGuid = {0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
// {5A3E0B61-7F0C-4B9A-9E51-2C1D8F6A7B30}
const CLSID kCounterClass = {0x5A3E0B61, 0x7F0C, 0x4B9A, {0x9E, 0x51, 0x2C, 0x1D, 0x8F, 0x6A, 0x7B, 0x30}};

// The order here is part of the test data: variants.bin is one unbroken run of entries with no
// index, so a value added, removed or moved needs the same change in the fixture. Both the write
// and the read half of the type test walk this list.
std::vector<CKQVariant> FixtureValues()
{
    std::vector<CKQVariant> v;
    v.emplace_back();
    v.emplace_back(short{-2});
    v.emplace_back(LONG{0x01020304}, VT_I4);
    v.emplace_back(1.5f);
    v.emplace_back(1.0);
    v.emplace_back(LONG{1}, VT_BOOL);
    v.emplace_back(static_cast<char>(-1));
    v.emplace_back(BYTE{0x7F}, VT_UI1);
    v.emplace_back(static_cast<unsigned short>(0x1234));
    v.emplace_back(ULONG{0xDEADBEEF});
    v.emplace_back(static_cast<LONG>(0x80004005u), VT_ERROR);
    v.emplace_back(LONG{1});
    v.emplace_back(L"Hi", VT_BSTR);
    v.emplace_back("ok", VT_LPSTR);
    v.emplace_back(L"\u00e9", VT_LPWSTR);
    BYTE blob[] = {1, 2, 3};
    v.emplace_back(ULONG{3}, blob);
    // Filled in as a raw variant so that the type word is VT_CLSID by assignment. The entry after
    // it hands the same GUID to the constructor and leaves the choice of type to that.
    KQVARIANT clsid;
    KQVariantInit(&clsid);
    clsid.vt = VT_CLSID;
    clsid.guid = kGuid;
    v.emplace_back(clsid);
    v.emplace_back(kGuid);
    KQVARIANT null;
    KQVariantInit(&null);
    null.vt = VT_NULL;
    v.emplace_back(null);
    v.emplace_back(static_cast<IUnknown*>(nullptr));
    return v;
}

// A persistable object holding one number.
class Counter : public IPersistStream {
public:
    // All three accepted identifiers get the same IPersistStream pointer, which is enough because
    // the interfaces form a single inheritance chain. A refused identifier sets the output to null
    // before returning.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IPersistStream) {
            *ppv = static_cast<IPersistStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Nothing is deleted at zero, which lets the tests keep counters on the stack. The count
    // starts at 1 for the test itself, so a callee that balances its AddRef and Release calls
    // leaves it at 1, and the object tests compare against that.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetClassID(CLSID* id) override
    {
        *id = kCounterClass;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream* stream) override
    {
        CKQStreamHelper h(stream);
        return h.GetInt32(&value);
    }
    // Writes only the number. The class identifier in front of it comes from the calling save
    // function, which asks GetClassID for it. With failSave set, four bytes still reach the stream
    // before the error, so the caller faces a position that has already moved.
    STDMETHODIMP Save(IStream* stream, BOOL) override
    {
        if (failSave) {
            CKQStreamHelper h(stream);
            h.PutInt32(value); // a partial entry that the caller must drop
            return E_UNEXPECTED;
        }
        CKQStreamHelper h(stream);
        return h.PutInt32(value);
    }
    // Counts the four bytes of the number alone. KQGetSizeOfObject is expected to add the 16 bytes
    // of the class identifier, which makes the 20 checked below.
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override
    {
        size->QuadPart = 4;
        return S_OK;
    }
    LONG value = 0;
    bool failSave = false;
    ULONG refs = 1;
};

} // namespace

// Three results have to agree for the same list: the bytes written, the fixture, and the sum of
// the sizes reported entry by entry. A VT_I4 entry, for example, adds 2 bytes of type and 4 of
// value. The fixture is then loaded back and compared value by value.
TEST(VariantEntries, EveryTypeMatchesItsHandWrittenBytes)
{
    std::vector<CKQVariant> values = FixtureValues();
    StreamHolder s;
    ULONGLONG expectedSize = 0;
    {
        CKQStreamHelper h(s.stream);
        for (CKQVariant& v : values) {
            ASSERT_EQ(KQSaveKQVariant(h, v.Get(), 0), S_OK) << "type " << v.GetType();
            ULARGE_INTEGER size{};
            ASSERT_EQ(KQGetSizeOfKQVariant(&size, v.Get(), 0), S_OK);
            expectedSize += size.QuadPart;
        }
    }
    Bytes fixture = LoadFixture("variants.bin");
    EXPECT_EQ(StreamBytes(s.stream), fixture);
    EXPECT_EQ(expectedSize, fixture.size());

    StreamHolder r(fixture);
    CKQStreamHelper h(r.stream);
    for (CKQVariant& expected : values) {
        KQVARIANT loaded;
        ASSERT_EQ(KQLoadKQVariant(h, loaded, 0), S_OK) << "type " << expected.GetType();
        CKQVariant held;
        // The loop never clears the raw value itself, so strings and blobs in it are left to the
        // holder, which also supplies the comparison.
        held.Attach(loaded);
        EXPECT_TRUE(held == expected) << "type " << expected.GetType();
    }
    // Entries carry no separators, so ending exactly at the end of the fixture shows that the
    // loads together consumed neither too much nor too little.
    EXPECT_EQ(StreamPosition(r.stream), fixture.size());
}

TEST(VariantEntries, RefusedTypeLeavesThePositionWhereTheEntryBegan)
{
    StreamHolder s;
    CKQStreamHelper h(s.stream);
    // One byte goes in first so that the entry starts at position 1. A save that rewound to the
    // start of the stream, instead of to the start of the entry, would then be noticed.
    h.PutUInt8(0xAA);
    CKQVariant date(2.0, VT_DATE);
    EXPECT_EQ(KQSaveKQVariant(h, date.Get(), 0), E_INVALIDARG);
    EXPECT_EQ(StreamPosition(s.stream), 1u);
    ULARGE_INTEGER size{};
    EXPECT_EQ(KQGetSizeOfKQVariant(&size, date.Get(), 0), E_INVALIDARG);
    EXPECT_EQ(KQGetSizeOfKQVariant(nullptr, date.Get(), 0), E_POINTER);

    // Type 7 is VT_DATE and the eight bytes are the double 2.0. The entry is complete, so the load
    // can only be refusing the type, not a short stream.
    StreamHolder r(Hex("0700 0000000000000040"));
    CKQStreamHelper g(r.stream);
    KQVARIANT loaded;
    EXPECT_EQ(KQLoadKQVariant(g, loaded, 0), E_INVALIDARG);
    EXPECT_EQ(loaded.vt, VT_EMPTY);
    EXPECT_EQ(StreamPosition(r.stream), 0u);
}

// Each entry promises more than the stream holds or has a type that is not accepted. The BSTR
// count 0x40000000 is in characters, so it stands for 0x80000000 bytes, which no longer fits a
// signed 32-bit number; a length check has to allow for that doubling. Failure must leave an empty
// variant and the position at the entry's start.
TEST(VariantEntries, CountsBeyondWhatIsLeftAllocateNothing)
{
    struct Case {
        const char* name;
        const char* bytes;
    } cases[] = {
        {"LPWSTR", "1f00 ffffff3f 4100"},
        {"LPSTR", "1e00 ffffffff 41"},
        {"BLOB", "4100 ffffff7f 0102"},
        {"BSTR", "0800 00000040"},
        {"truncated R8", "0500 0000"},
        {"truncated type", "05"},
        {"unknown type", "ff7f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamHolder r(Hex(c.bytes));
        CKQStreamHelper h(r.stream);
        KQVARIANT v;
        EXPECT_TRUE(FAILED(KQLoadKQVariant(h, v, 0)));
        EXPECT_EQ(v.vt, VT_EMPTY);
        EXPECT_EQ(StreamPosition(r.stream), 0u);
        // A rejected entry is not a stream error: the helper's own status stays S_OK, even for the
        // truncated cases.
        EXPECT_EQ(h.GetStatus(), S_OK);
    }
}

TEST(VariantEntries, InPlaceLoadKeepsStorageAndChecksTheType)
{
    // Three entries in a row: the VT_I4 value 7, the BSTR "abc" with a count of 3 characters, and
    // a blob of two bytes. The loads below take them in this order, so each depends on where the
    // previous one left the position.
    StreamHolder r(Hex("0300 07000000 0800 03000000 610062006300 4100 02000000 0909"));
    CKQStreamHelper h(r.stream);
    CKQVariant r8(1.0);
    // The type mismatch must put the position back to 0, because the next load reads this same
    // entry into a variant of the right type.
    EXPECT_EQ(KQLoadKQVariantInPlace(h, *static_cast<KQVARIANT*>(r8), 0), E_INVALIDARG);
    EXPECT_EQ(StreamPosition(r.stream), 0u);
    CKQVariant i4(LONG{0}, VT_I4);
    ASSERT_EQ(KQLoadKQVariantInPlace(h, *static_cast<KQVARIANT*>(i4), 0), S_OK);
    EXPECT_EQ(i4.Get().lVal, 7);
    CKQVariant text(L"xy", VT_BSTR);
    BSTR before = text.Get().bstrVal;
    // The target has room for two characters and the entry brings three, so the text is cut to
    // "ab" and S_FALSE reports the loss. The BSTR pointer must not change, since an in-place load
    // fills the existing storage.
    EXPECT_EQ(KQLoadKQVariantInPlace(h, *static_cast<KQVARIANT*>(text), 0), S_FALSE);
    EXPECT_EQ(text.Get().bstrVal, before);
    EXPECT_EQ(std::wstring(before), L"ab");
    BYTE three[3] = {};
    CKQVariant blob(ULONG{3}, three);
    // The target holds three bytes and the entry two. Unlike a string, a blob of another size is
    // refused instead of being fitted in.
    EXPECT_EQ(KQLoadKQVariantInPlace(h, *static_cast<KQVARIANT*>(blob), 0), E_INVALIDARG);
}

TEST(ParamEntries, WithAndWithoutIdentifiers)
{
    for (bool ids : {true, false}) {
        SCOPED_TRACE(ids ? "with ids" : "without ids");
        CKQParams list;
        list.SetSize(2);
        list.AddParam(ids ? GUID{1} : GUID_NULL, CKQVariant(LONG{1}, VT_I4), 0);
        list.AddParam(ids ? GUID{2} : GUID_NULL, CKQVariant(LONG{2}, VT_I4), 1);
        StreamHolder s;
        {
            CKQStreamHelper h(s.stream);
            ASSERT_EQ(KQSaveKQParams(h, *static_cast<const KQPARAMS*>(list), 0), S_OK);
        }
        Bytes fixture = LoadFixture(ids ? "params.bin" : "params_noids.bin");
        EXPECT_EQ(StreamBytes(s.stream), fixture);
        ULARGE_INTEGER size{};
        ASSERT_EQ(KQGetSizeOfKQParams(&size, *static_cast<const KQPARAMS*>(list), 0), S_OK);
        // Without identifiers: 4 bytes of count, two values of 2 + 4 bytes and 1 byte telling
        // whether identifiers follow, 17 in all. Two GUIDs of 16 bytes add 32 and give 49. A list
        // whose identifiers are all GUID_NULL stores none.
        EXPECT_EQ(size.QuadPart, ids ? 49u : 17u);

        StreamHolder r(fixture);
        CKQStreamHelper h(r.stream);
        KQPARAMS loaded;
        ASSERT_EQ(KQLoadKQParams(h, loaded, 0), S_OK);
        EXPECT_EQ(KQParamsCompare(&loaded, list), S_OK);
        KQParamsClear(&loaded);
    }
}

// The cases fail at successive stages: at the count, at the identifiers (the flag byte 01 calls
// for 32 bytes and two are left), and in the values (three announced, one present). In the later
// two, some values have already been read, and the list must still come back with a zero count and
// null arrays.
TEST(ParamEntries, BadCountsAndTruncatedListsLeaveTheListEmpty)
{
    struct Case {
        const char* name;
        const char* bytes;
    } cases[] = {
        {"count beyond the stream", "ffffffff 0300"},
        {"ids beyond the stream", "02000000 0000 0000 01 0100"},
        {"values end early", "03000000 0300 01000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamHolder r(Hex(c.bytes));
        CKQStreamHelper h(r.stream);
        KQPARAMS p;
        EXPECT_TRUE(FAILED(KQLoadKQParams(h, p, 0)));
        EXPECT_EQ(p.ulCount, 0u);
        EXPECT_EQ(p.pValues, nullptr);
        EXPECT_EQ(p.pIds, nullptr);
    }
}

TEST(ObjectEntries, ClassIdentifierThenTheObjectsOwnBytes)
{
    Counter counter;
    counter.value = 0x0A0B0C0D;
    StreamHolder s;
    ASSERT_EQ(KQSaveToStream(s.stream, &counter, FALSE, 0), S_OK);
    EXPECT_EQ(StreamBytes(s.stream), Hex("610b3e5a 0c7f 9a4b 9e512c1d8f6a7b30 0d0c0b0a"));
    ULARGE_INTEGER size{};
    ASSERT_EQ(KQGetSizeOfObject(&size, &counter, 0), S_OK);
    EXPECT_EQ(size.QuadPart, 20u);

    Counter other;
    // Saving left the position behind the object, so it has to be rewound before the same bytes
    // can be loaded.
    s.stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(KQLoadInPlaceFromStream(s.stream, &other, 0), S_OK);
    EXPECT_EQ(other.value, 0x0A0B0C0D);
    EXPECT_EQ(counter.refs, 1u);
    EXPECT_EQ(other.refs, 1u);
}

TEST(ObjectEntries, NullObjectAndFailingObject)
{
    StreamHolder s;
    ASSERT_EQ(KQSaveToStream(s.stream, nullptr, FALSE, 0), S_OK);
    EXPECT_EQ(StreamBytes(s.stream), Bytes(16, 0));
    s.stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    // A non-null dummy pointer, so the null check afterwards proves that the load wrote the
    // output. A null object is stored as 16 zero bytes and loads with S_FALSE, which still passes
    // SUCCEEDED; callers have to test the pointer or the exact result.
    IUnknown* out = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(KQLoadFromStream(s.stream, IID_IUnknown, &out, 0), S_FALSE);
    EXPECT_EQ(out, nullptr);

    // An object whose own save fails: its partial bytes are written over by
    // whatever comes next.
    Counter failing;
    failing.failSave = true;
    StreamHolder t;
    {
        CKQStreamHelper h(t.stream);
        h.PutUInt8(0x55);
        CKQVariant holder(static_cast<IUnknown*>(&failing));
        EXPECT_EQ(KQSaveKQVariant(h, holder.Get(), 0), E_UNEXPECTED);
        EXPECT_EQ(StreamPosition(t.stream), 1u);
        h.PutUInt8(0x66);
    }
    // Only this byte is compared, because going back does not shorten the stream: remains of the
    // dropped entry may still follow it.
    EXPECT_EQ(StreamBytes(t.stream).at(1), 0x66);
    EXPECT_EQ(KQLoadInPlaceFromStream(t.stream, nullptr, 0), E_POINTER);
}

// Both helper classes have to pass on the stream's own error code instead of a general one. Even
// an empty list must report it, as its count alone needs room. The helpers sit in inner scopes so
// that they are gone before the test drops its reference to the stream.
TEST(ObjectEntries, WritersReportTheStreamsFailure)
{
    auto* stream = new FailingStream(3);
    {
        CKQStreamHelper h(stream);
        CKQVariant text(L"too long for the medium", VT_BSTR);
        EXPECT_EQ(KQSaveKQVariant(h, text.Get(), 0), STG_E_MEDIUMFULL);
        CKQParams list;
        EXPECT_EQ(KQSaveKQParams(h, *static_cast<const KQPARAMS*>(list), 0), STG_E_MEDIUMFULL);
    }
    {
        KQStreamHelper h(stream);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        EXPECT_EQ(h.PutVariant(&v), STG_E_MEDIUMFULL);
    }
    stream->Release();
}

// The text is 300 characters long and ends in a different one, so a cut or a lost tail cannot go
// unseen. The boolean and the number 42 behind it act as markers: they read back correctly only if
// the string load consumed exactly its own bytes.
TEST(OleVariantEntries, LongTextsComeBackWhole)
{
    std::wstring text(300, L'x');
    text.back() = L'!';
    StreamHolder s;
    KQStreamHelper h(s.stream);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text.c_str());
    ASSERT_EQ(h.PutVariant(&v), S_OK);
    VariantClear(&v);
    VARIANT b;
    VariantInit(&b);
    b.vt = VT_BOOL;
    b.boolVal = VARIANT_TRUE;
    h.PutVariant(&b);
    h.PutInt32(42);
    ULARGE_INTEGER size{};
    h.GetSizeOfVariant(&size, &b);
    EXPECT_EQ(size.QuadPart, 3u);

    s.stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    VARIANT back;
    ASSERT_EQ(h.GetVariant(&back), S_OK);
    ASSERT_EQ(back.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(back.bstrVal, SysStringLen(back.bstrVal)), text);
    VariantClear(&back);
    ASSERT_EQ(h.GetVariant(&back), S_OK);
    EXPECT_EQ(back.vt, VT_BOOL);
    EXPECT_EQ(back.boolVal, VARIANT_TRUE);
    LONG after = 0;
    EXPECT_EQ(h.GetInt32(&after), S_OK);
    EXPECT_EQ(after, 42);

    VARIANT cy;
    VariantInit(&cy);
    cy.vt = VT_CY;
    EXPECT_EQ(h.PutVariant(&cy), E_INVALIDARG);
}

TEST(TimeEntries, TimesSpansAndRegions)
{
    // The gap between 1 and 2 seconds keeps the two spans apart, so the region is stored with
    // both. The times are exact in binary, which is why they can be compared without a tolerance.
    CKQTimeRegn region(KQTF_SECONDS);
    region |= CKQTimeSpan(0.0, 1.0);
    region |= CKQTimeSpan(2.0, 4.0);
    StreamHolder s;
    {
        CKQStreamHelper h(s.stream);
        KQPutTime(h, CKQTime(2.5));
        KQPutTimeSpan(h, CKQTimeSpan(1.0, 3.0));
        ASSERT_EQ(KQPutTimeRegn(h, region), S_OK);
    }
    Bytes fixture = LoadFixture("times.bin");
    EXPECT_EQ(StreamBytes(s.stream), fixture);

    StreamHolder r(fixture);
    CKQStreamHelper h(r.stream);
    CKQTime t;
    ASSERT_EQ(KQGetTime(h, t), S_OK);
    EXPECT_EQ(t.GetSeconds(), 2.5);
    CKQTimeSpan span;
    ASSERT_EQ(KQGetTimeSpan(h, span), S_OK);
    EXPECT_EQ(span.GetStart().GetSeconds(), 1.0);
    EXPECT_EQ(span.GetStop().GetSeconds(), 3.0);
    CKQTimeRegn back;
    ASSERT_EQ(KQGetTimeRegn(h, back), S_OK);
    EXPECT_TRUE(back == region);
}

TEST(TimeEntries, TouchingStoredSpansMergeAndFramesLoadAsSeconds)
{
    StreamHolder s;
    {
        CKQStreamHelper h(s.stream);
        h.PutUInt16(KQTF_SECONDS);
        h.PutDouble(1.0);
        h.PutUInt32(3);
        // Start and stop pairs: 0 to 1 and 1 to 2 touch and become 0 to 2, while 5 to 6 stays
        // alone. Three stored spans therefore load as two.
        for (double d : {0.0, 1.0, 1.0, 2.0, 5.0, 6.0})
            h.PutDouble(d);
        KQPutTime(h, CKQTime(KQTF_SMPTE_PAL_25, 50.0));
    }
    s.stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    CKQStreamHelper h(s.stream);
    CKQTimeRegn region;
    ASSERT_EQ(KQGetTimeRegn(h, region), S_OK);
    EXPECT_EQ(region.GetNumSpans(), 2);
    CKQTime frames(KQTF_SMPTE_NTSC_NDF, 0.0);
    ASSERT_EQ(KQGetTime(h, frames), S_OK);
    // 50 frames at 25 per second are 2 seconds. The target keeps its own format, yet takes the
    // time and not the frame number: 50 frames at the NTSC rate would be about 1.67 seconds.
    EXPECT_EQ(frames.GetSeconds(), 2.0);
    EXPECT_EQ(frames.GetFormat(), KQTF_SMPTE_NTSC_NDF);

    // The count 0x0FFFFFFF is followed by a single byte. The region still holds the two spans
    // loaded above, so the check for emptiness shows that a failed load also discards earlier
    // contents.
    StreamHolder bad(Hex("0100 000000000000f03f ffffff0f 00"));
    CKQStreamHelper g(bad.stream);
    EXPECT_EQ(KQGetTimeRegn(g, region), E_FAIL);
    EXPECT_TRUE(region.IsEmpty());
}

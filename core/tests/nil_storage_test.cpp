// The storage that keeps nothing, and the number formatting of controls.
#include <corbel/nil_storage.h>

#include <gtest/gtest.h>

using platform::ComPtr;

TEST(NilStorage, StreamsCountWhatIsWritten)
{
    // The tests hold the storage through its interface, as a caller that saves into it would.
    ComPtr<IStorage> storage(new CKQNilStorage(L"root", STGM_READWRITE), false);
    ComPtr<IStream> stream;
    ASSERT_EQ(storage->CreateStream(L"data", STGM_READWRITE, 0, 0, stream.put()), S_OK);
    BYTE bytes[10] = {};
    ULONG written = 0;
    stream->Write(bytes, 10, &written);
    EXPECT_EQ(written, 10u);
    // The count of written bytes is optional; the size still grows, to 10 + 6 = 16.
    stream->Write(bytes, 6, nullptr);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 16u);
    EXPECT_STREQ(stat.pwcsName, L"data");
    // Stat allocates the name for the caller, who has to free it with the COM task allocator.
    CoTaskMemFree(stat.pwcsName);
    LARGE_INTEGER four{};
    four.QuadPart = 4;
    stream->Seek(four, STREAM_SEEK_SET, nullptr);
    // The size follows the position after the write, 4 + 2 = 6, and so drops below the earlier 16.
    stream->Write(bytes, 2, nullptr);
    stream->Stat(&stat, STATFLAG_NONAME);
    EXPECT_EQ(stat.cbSize.QuadPart, 6u);
    EXPECT_EQ(stat.pwcsName, nullptr);
    // The bytes themselves are not kept, so there is nothing to read back.
    EXPECT_EQ(stream->Read(bytes, 1, nullptr), E_NOTIMPL);

    ComPtr<IStream> again;
    ASSERT_EQ(storage->CreateStream(L"data", STGM_READWRITE, 0, 0, again.put()), S_OK);
    // Creating a name a second time hands out the existing stream instead of an empty new one.
    EXPECT_EQ(again.get(), stream.get());
    ComPtr<IStream> missing;
    EXPECT_EQ(storage->OpenStream(L"other", nullptr, 0, 0, missing.put()), STG_E_FILENOTFOUND);
    ComPtr<IStorage> sub;
    ASSERT_EQ(storage->CreateStorage(L"sub", STGM_READWRITE, 0, 0, sub.put()), S_OK);
    ComPtr<IStorage> subAgain;
    ASSERT_EQ(storage->OpenStorage(L"sub", nullptr, 0, nullptr, 0, subAgain.put()), S_OK);
    EXPECT_EQ(sub.get(), subAgain.get());
    EXPECT_EQ(storage->Commit(0), E_NOTIMPL);
}

TEST(NilStorage, PropertySetsAreKeptByFormatIdentifier)
{
    ComPtr<IStorage> storage(new CKQNilStorage(L"root", STGM_READWRITE), false);
    ComPtr<IPropertySetStorage> sets;
    ASSERT_EQ(storage->QueryInterface(IID_IPropertySetStorage, sets.put_void()), S_OK);
    const FMTID id = {42};
    ComPtr<IPropertyStorage> set;
    EXPECT_EQ(sets->Open(id, 0, set.put()), STG_E_FILENOTFOUND);
    ASSERT_EQ(sets->Create(id, nullptr, 0, 0, set.put()), S_OK);
    ComPtr<IPropertyStorage> opened;
    ASSERT_EQ(sets->Open(id, 0, opened.put()), S_OK);
    EXPECT_EQ(opened.get(), set.get());
    PROPSPEC spec{};
    PROPVARIANT value;
    PropVariantInit(&value);
    EXPECT_EQ(set->WriteMultiple(1, &spec, &value, 2), S_OK);
    // The write reported success but kept nothing, so the read answers S_FALSE for a value that is
    // not there.
    EXPECT_EQ(set->ReadMultiple(1, &spec, &value), S_FALSE);
    EXPECT_EQ(set->WritePropertyNames(0, nullptr, nullptr), STG_E_INVALIDNAME);
    ComPtr<IStorage> back;
    ASSERT_EQ(sets->QueryInterface(IID_IStorage, back.put_void()), S_OK);
    // Going to the property sets and back gives the same pointer: both interfaces belong to one
    // object.
    EXPECT_EQ(back.get(), storage.get());
}

TEST(NumberFormat, RoundingTrimmingAndSigns)
{
    EXPECT_EQ(GetMaxPow(), 30);
    EXPECT_DOUBLE_EQ(FixToDec(2.345, 2), 2.35);
    EXPECT_DOUBLE_EQ(FixToDec(-2.345, 2), -2.35);
    // 0.125 is exact in binary, so this is a true tie, and it goes away from zero.
    EXPECT_DOUBLE_EQ(FixToDec(0.125, 2), 0.13);
    struct Case {
        double x;
        ULONG decimals;
        BOOL plus;
        BOOL trim;
        const wchar_t* text;
    } cases[] = {
        {12.5, 3, FALSE, TRUE, L"12.5"}, {12.0, 3, FALSE, TRUE, L"12"},     {0.5, 3, TRUE, FALSE, L"+0.500"},
        {-1.25, 1, TRUE, FALSE, L"-1.2"}, {100.0, 0, FALSE, TRUE, L"100"},
    };
    for (const Case& c : cases) {
        CString out;
        // The plus flag affects positive values only. Trimming 12.000 removes the point too, while
        // 100 without decimals keeps its zeros. The exact tie -1.25 becomes -1.2 here, unlike the
        // ties in FixToDec.
        FormatDoubleValue(out, c.x, c.decimals, c.plus, c.trim);
        EXPECT_EQ(out, c.text) << c.x;
    }
    CString spaced = L"  3.1400  ";
    // Blanks go at both ends, then the zeros after the last decimal that counts.
    TrimNumber(&spaced);
    EXPECT_EQ(spaced, L"3.14");
}

TEST(NumberFormat, FromVariants)
{
    wchar_t buffer[8];
    EXPECT_EQ(FormatDblStrFromKQVariant(buffer, CKQVariant(2.345), 8, 2), S_OK);
    EXPECT_STREQ(buffer, L"2.35");
    // A string is not converted even if it reads as a number: the text becomes 0 and the result
    // S_FALSE.
    EXPECT_EQ(FormatDblStrFromKQVariant(buffer, CKQVariant(L"7", VT_BSTR), 8, 2), S_FALSE);
    EXPECT_STREQ(buffer, L"0");
    // A size of 4 leaves room for three characters and the terminator; the cut text still counts
    // as success.
    EXPECT_EQ(FormatDblStrFromKQVariant(buffer, CKQVariant(123456.789), 4, 1), S_OK);
    EXPECT_STREQ(buffer, L"123");
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = -5;
    EXPECT_EQ(FormatDblStrFromVariant(buffer, v, 8, 3), S_OK);
    // Integer types are accepted as well, and the three decimals asked for are trimmed away.
    EXPECT_STREQ(buffer, L"-5");
}

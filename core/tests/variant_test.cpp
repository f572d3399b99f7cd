// Variants and parameter lists: ownership, conversion, comparison and text.
#include <corbel/variant.h>

#include <gtest/gtest.h>

#include <type_traits>

#include <cmath>
#include <limits>
#include <cwchar>

namespace {

// An object that counts its references, to see that variants hold exactly one.
class Counted : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
};

KQVARIANT Make(VARTYPE vt)
{
    KQVARIANT v;
    KQVariantInit(&v);
    v.vt = vt;
    return v;
}

} // namespace

TEST(VariantNumbers, ChangeTypeTable)
{
    struct Case {
        const char* name;
        KQVARIANT src;
        VARTYPE target;
        HRESULT result;
        double expected;
    };
    KQVARIANT r8a = Make(VT_R8), r8b = Make(VT_R8), ui4 = Make(VT_UI4), boolean = Make(VT_BOOL), i4 = Make(VT_I4),
              r8big = Make(VT_R8), i8min = Make(VT_I8), ui8 = Make(VT_UI8), r8nan = Make(VT_R8);
    r8a.dblVal = 300.7;
    r8b.dblVal = -2.9;
    ui4.ulVal = 4294967295u;
    boolean.boolVal = 1;
    i4.lVal = -1;
    r8big.dblVal = 9223372036854775808.0;
    i8min.llVal = INT64_MIN;
    ui8.ullVal = 18446744073709551615ull;
    r8nan.dblVal = std::nan("");
    Case cases[] = {
        {"300.7 to UI1 overflows", r8a, VT_UI1, DISP_E_OVERFLOW, 0},
        {"-2.9 to I2 truncates", r8b, VT_I2, S_OK, -2},
        {"UI4 max to R8 stays unsigned", ui4, VT_R8, S_OK, 4294967295.0},
        {"BOOL 1 to R4", boolean, VT_R4, S_OK, 1.0},
        {"-1 to UI2 overflows", i4, VT_UI2, DISP_E_OVERFLOW, 0},
        {"-1 to BOOL is true", i4, VT_BOOL, S_OK, 1},
        {"2^63 does not fit I8", r8big, VT_I8, DISP_E_OVERFLOW, 0},
        {"2^63 fits UI8", r8big, VT_UI8, S_OK, 9223372036854775808.0},
        {"I8 minimum is outside the integer range", i8min, VT_I8, DISP_E_OVERFLOW, 0},
        {"UI8 maximum to R4", ui8, VT_R4, S_OK, 18446744073709551615.0},
        {"NaN to I4 overflows", r8nan, VT_I4, DISP_E_OVERFLOW, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KQVARIANT dst;
        KQVariantInit(&dst);
        ASSERT_EQ(KQVariantChangeType(&dst, &c.src, c.target), c.result);
        if (c.result != S_OK)
            continue;
        EXPECT_EQ(dst.vt, c.target);
        KQVARIANT asDouble;
        KQVariantInit(&asDouble);
        ASSERT_EQ(KQVariantChangeType(&asDouble, &dst, VT_R8), S_OK);
        EXPECT_FLOAT_EQ(asDouble.dblVal, c.expected);
    }
}

// The record's own conversions and the automation ones share one engine, but
// between numbers the record truncates, reads its truth value as the 1 it
// stores, keeps the narrower 64-bit limits and takes infinity as an overflow.
// Each row holds both callers' answers; rows whose answers agree pin that
// text, currency and dates convert the automation way from both.
template <class V> double FieldOf(const V& v)
{
    switch (v.vt) {
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_I8: return static_cast<double>(v.llVal);
    case VT_UI1: return v.bVal;
    case VT_UI8: return static_cast<double>(v.ullVal);
    case VT_R4: return v.fltVal;
    case VT_R8: return v.dblVal;
    case VT_BOOL: return v.boolVal;
    case VT_CY: return static_cast<double>(v.cyVal.int64);
    default: return std::nan("");
    }
}

template <class V> void SetField(V& v, VARTYPE vt, double d, LONGLONG i, const wchar_t* text, bool record)
{
    v.vt = vt;
    switch (vt) {
    case VT_R8: v.dblVal = d; break;
    case VT_DATE: v.date = d; break;
    case VT_I4: v.lVal = static_cast<LONG>(i); break;
    case VT_I8: v.llVal = i; break;
    case VT_CY: v.cyVal.int64 = i; break;
    case VT_BOOL: v.boolVal = i == 0 ? 0 : record ? 1 : VARIANT_TRUE; break;
    case VT_BSTR: v.bstrVal = SysAllocString(text); break;
    case VT_BYREF | VT_I4: break; // a reference to nothing: refused by its type alone
    default: FAIL() << "no setter for " << vt;
    }
}

TEST(VariantNumbers, RecordAndAutomationConversionsKeepTheirOwnAnswers)
{
    struct Row {
        const char* name;
        VARTYPE vt;
        double d;
        LONGLONG i;
        const wchar_t* text;
        VARTYPE target;
        HRESULT recordResult;
        double recordValue;
        HRESULT oleResult;
        double oleValue;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {"-2.9 to I2", VT_R8, -2.9, 0, nullptr, VT_I2, S_OK, -2, S_OK, -3},
        {"3.5 to I4", VT_R8, 3.5, 0, nullptr, VT_I4, S_OK, 3, S_OK, 4},
        {"2.5 to I4", VT_R8, 2.5, 0, nullptr, VT_I4, S_OK, 2, S_OK, 2},
        {"255.5 to UI1", VT_R8, 255.5, 0, nullptr, VT_UI1, S_OK, 255, DISP_E_OVERFLOW, 0},
        {"true to I2", VT_BOOL, 0, 1, nullptr, VT_I2, S_OK, 1, S_OK, -1},
        {"true to UI1", VT_BOOL, 0, 1, nullptr, VT_UI1, S_OK, 1, S_OK, 255},
        {"true to R8", VT_BOOL, 0, 1, nullptr, VT_R8, S_OK, 1, S_OK, -1},
        {"5 to BOOL", VT_I4, 0, 5, nullptr, VT_BOOL, S_OK, 1, S_OK, VARIANT_TRUE},
        {"I8 minimum to I8", VT_I8, 0, INT64_MIN, nullptr, VT_I8, DISP_E_OVERFLOW, 0, S_OK, -9223372036854775808.0},
        {"1e19 to UI8", VT_R8, 1e19, 0, nullptr, VT_UI8, DISP_E_OVERFLOW, 0, S_OK, 1e19},
        {"infinity to R8", VT_R8, inf, 0, nullptr, VT_R8, DISP_E_OVERFLOW, 0, S_OK, inf},
        {"infinity to R4", VT_R8, -inf, 0, nullptr, VT_R4, DISP_E_OVERFLOW, 0, S_OK, -inf},
        {"NaN to I4", VT_R8, std::nan(""), 0, nullptr, VT_I4, DISP_E_OVERFLOW, 0, DISP_E_OVERFLOW, 0},
        {"70000 to I2", VT_I4, 0, 70000, nullptr, VT_I2, DISP_E_OVERFLOW, 0, DISP_E_OVERFLOW, 0},
        {"2.5 to currency", VT_R8, 2.5, 0, nullptr, VT_CY, S_OK, 25000, S_OK, 25000},
        {"currency 2.5 to I4", VT_CY, 0, 25000, nullptr, VT_I4, S_OK, 2, S_OK, 2},
        {"currency 3.5 to I4", VT_CY, 0, 35000, nullptr, VT_I4, S_OK, 4, S_OK, 4},
        {"date 1.5 to I4", VT_DATE, 1.5, 0, nullptr, VT_I4, S_OK, 2, S_OK, 2},
        {"text 2.9 to I2", VT_BSTR, 0, 0, L"2.9", VT_I2, S_OK, 3, S_OK, 3},
        {"text 40000 to I2", VT_BSTR, 0, 0, L"40000", VT_I2, DISP_E_OVERFLOW, 0, DISP_E_OVERFLOW, 0},
        {"text x to I2", VT_BSTR, 0, 0, L"x", VT_I2, DISP_E_TYPEMISMATCH, 0, DISP_E_TYPEMISMATCH, 0},
        {"true to currency", VT_BOOL, 0, 1, nullptr, VT_CY, S_OK, -10000, S_OK, -10000},
        {"a reference to I4", VT_BYREF | VT_I4, 0, 0, nullptr, VT_I4, DISP_E_BADVARTYPE, 0, DISP_E_BADVARTYPE, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KQVARIANT record;
        KQVariantInit(&record);
        SetField(record, row.vt, row.d, row.i, row.text, true);
        KQVARIANT recordOut;
        KQVariantInit(&recordOut);
        EXPECT_EQ(KQVariantChangeType(&recordOut, &record, row.target), row.recordResult);
        if (row.recordResult == S_OK) {
            EXPECT_EQ(recordOut.vt, row.target);
            EXPECT_EQ(FieldOf(recordOut), row.recordValue);
        } else {
            EXPECT_EQ(recordOut.vt, VT_EMPTY);
        }
        VARIANT ole;
        VariantInit(&ole);
        SetField(ole, row.vt, row.d, row.i, row.text, false);
        VARIANT oleOut;
        VariantInit(&oleOut);
        EXPECT_EQ(VariantChangeType(&oleOut, &ole, 0, row.target), row.oleResult);
        if (row.oleResult == S_OK) {
            EXPECT_EQ(oleOut.vt, row.target);
            EXPECT_EQ(FieldOf(oleOut), row.oleValue);
        } else {
            EXPECT_EQ(oleOut.vt, VT_EMPTY);
        }
        KQVariantClear(&record);
        KQVariantClear(&recordOut);
        VariantClear(&ole);
        VariantClear(&oleOut);
    }
}

TEST(VariantText, TextGuidsAndTheAutomationWay)
{
    CKQVariant text(L"{00112233-4455-6677-8899-AABBCCDDEEFF}", VT_BSTR);
    KQVARIANT g;
    KQVariantInit(&g);
    ASSERT_EQ(KQVariantChangeType(&g, text, VT_KQGUID), S_OK);
    EXPECT_EQ(g.vt, VT_KQGUID);
    EXPECT_EQ(g.guid.Data1, 0x00112233u);
    EXPECT_EQ(g.guid.Data4[7], 0xFF);

    CKQVariant bad(L"not a guid", VT_BSTR);
    KQVARIANT out;
    KQVariantInit(&out);
    EXPECT_EQ(KQVariantChangeType(&out, bad, VT_CLSID), CO_E_CLASSSTRING);

    // GUID back to each text type.
    KQVARIANT asText;
    KQVariantInit(&asText);
    ASSERT_EQ(KQVariantChangeType(&asText, &g, VT_LPSTR), S_OK);
    EXPECT_STREQ(asText.pszVal, "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    KQVariantClear(&asText);

    // Number to text and text to number go through the automation
    // conversions, in the "C" conventions.
    CKQVariant number(2.5);
    ASSERT_EQ(KQVariantChangeType(&asText, number, VT_BSTR), S_OK);
    EXPECT_EQ(std::wstring(asText.bstrVal), L"2.5");
    KQVARIANT back;
    KQVariantInit(&back);
    ASSERT_EQ(KQVariantChangeType(&back, &asText, VT_I4), S_OK);
    EXPECT_EQ(back.lVal, 2); // half to even, as automation rounds
    KQVariantClear(&asText);
    CKQVariant words(L"12 apples", VT_LPWSTR);
    EXPECT_EQ(KQVariantChangeType(&back, words, VT_I4), DISP_E_TYPEMISMATCH);
    // A number cannot become an LPWSTR.
    EXPECT_EQ(KQVariantChangeType(&back, number, VT_LPWSTR), DISP_E_BADVARTYPE);
}

TEST(VariantOwnership, ChangeTypeReleasesWhatTheDestinationHeld)
{
    Counted object;
    KQVARIANT dst;
    KQVariantInit(&dst);
    dst.vt = VT_UNKNOWN;
    dst.punkVal = &object;
    object.AddRef();
    CKQVariant seven(7.0);
    ASSERT_EQ(KQVariantChangeType(&dst, seven, VT_I4), S_OK);
    EXPECT_EQ(object.refs, 1u);
    EXPECT_EQ(dst.lVal, 7);
}

TEST(VariantOwnership, EveryConstructedTypeClearsAndCopies)
{
    Counted object;
    BYTE bytes[3] = {1, 2, 3};
    GUID g = {1, 2, 3, {4}};
    FILETIME ft = {5, 6};
    CY cy;
    cy.int64 = 12345;
    CKQVariant made[] = {
        CKQVariant(),
        CKQVariant(LONG{3}, VT_I4),
        CKQVariant(LONG{1}, VT_BOOL),
        CKQVariant(LONG{7}),
        CKQVariant(BYTE{9}, VT_CF),
        CKQVariant(short{2}),
        CKQVariant(1.5f),
        CKQVariant(2.5, VT_DATE),
        CKQVariant(cy),
        CKQVariant(static_cast<IUnknown*>(&object)),
        CKQVariant(ULONG{4}),
        CKQVariant('c'),
        CKQVariant(static_cast<unsigned short>(5)),
        CKQVariant(L"wide", VT_BSTR),
        CKQVariant(L"wide", VT_LPWSTR),
        CKQVariant(L"wide", VT_KQ_WIDE_BYREF),
        CKQVariant("narrow", VT_BSTR),
        CKQVariant("narrow", VT_LPSTR),
        CKQVariant("narrow", VT_KQ_ANSI_BYREF),
        CKQVariant(LONGLONG{-8}),
        CKQVariant(ULONGLONG{8}),
        CKQVariant(g),
        CKQVariant(ft),
        CKQVariant(ULONG{3}, bytes),
    };
    EXPECT_EQ(object.refs, 2u);
    for (CKQVariant& v : made) {
        CKQVariant copy(v);
        EXPECT_TRUE(copy == v) << "type " << v.GetType();
        EXPECT_EQ(copy.Empty(), S_OK) << "type " << v.GetType();
        EXPECT_TRUE(copy.IsEmpty());
    }
    EXPECT_EQ(made[1].GetType(), VT_I4);
    EXPECT_EQ(made[3].GetType(), VT_HRESULT);
    EXPECT_EQ(made[17].GetType(), VT_LPSTR);
    EXPECT_EQ(CKQVariant(LONG{3}, VT_R8).GetType(), VT_EMPTY);
    for (CKQVariant& v : made)
        v.Empty();
    EXPECT_EQ(object.refs, 1u);
}

// Windows types that share one C++ type here still get the variant type their
// Windows constructor gives.
TEST(VariantConstruction, EachWindowsTypeGetsItsVariantType)
{
    const LONG longValue = -5;
    const ULONG ulongValue = 5;
    const UINT uintValue = 6;
    const BYTE byteValue = 7;
    const LONGLONG int64Value = -8;
    const ULONGLONG uint64Value = 8;
    struct Case {
        const char* type;
        CKQVariant made;
        VARTYPE expected;
    } cases[] = {
        {"LONG", CKQVariant(longValue), VT_HRESULT},
        {"LONG, VT_I4", CKQVariant(longValue, VT_I4), VT_I4},
        {"LONG, VT_ERROR", CKQVariant(longValue, VT_ERROR), VT_ERROR},
        {"int, VT_INT", CKQVariant(longValue, VT_INT), VT_INT},
        {"int, VT_BOOL", CKQVariant(longValue, VT_BOOL), VT_BOOL},
        {"LONG, VT_R8", CKQVariant(longValue, VT_R8), VT_EMPTY},
        {"ULONG", CKQVariant(ulongValue), VT_UI4},
        {"UINT", CKQVariant(KQVariantUInt{uintValue}), VT_UINT},
        {"BYTE, VT_UI1", CKQVariant(byteValue, VT_UI1), VT_UI1},
        {"short", CKQVariant(short{1}), VT_I2},
        {"unsigned short", CKQVariant(static_cast<unsigned short>(1)), VT_UI2},
        {"char", CKQVariant('x'), VT_I1},
        {"float", CKQVariant(1.0f), VT_R4},
        {"double", CKQVariant(1.0), VT_R8},
        {"__int64", CKQVariant(int64Value), VT_I8},
        {"unsigned __int64", CKQVariant(uint64Value), VT_UI8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.made.GetType(), c.expected) << c.type;
    CKQVariant u(KQVariantUInt{0xFFFFFFFFu});
    EXPECT_EQ(static_cast<const KQVARIANT*>(u)->uintVal, 0xFFFFFFFFu);
    static_assert(!std::is_constructible_v<CKQVariant, bool> && !std::is_constructible_v<CKQVariant, wchar_t>);
}

TEST(VariantCompare, EqualTextsAndEmptyAgainstNull)
{
    CKQVariant a(L"same", VT_LPWSTR), b(L"same", VT_LPWSTR);
    EXPECT_NE(static_cast<const KQVARIANT*>(a)->pwszVal, static_cast<const KQVARIANT*>(b)->pwszVal);
    EXPECT_EQ(KQVariantCompare(a, b), S_OK);
    KQVARIANT empty = Make(VT_EMPTY), null = Make(VT_NULL);
    EXPECT_EQ(KQVariantCompare(&empty, &null), S_FALSE);
    CKQVariant one(LONG{1}, VT_BOOL);
    KQVARIANT other = Make(VT_BOOL);
    other.boolVal = 5;
    EXPECT_EQ(KQVariantCompare(one, &other), S_OK);
    KQVARIANT weird = Make(0x7F), weird2 = Make(0x7F);
    EXPECT_EQ(KQVariantCompare(&weird, &weird2), DISP_E_BADVARTYPE);
}

TEST(VariantCompare, ArraysOfVariantsElementByElement)
{
    SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    SAFEARRAY* b = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    for (LONG i = 0; i < 2; ++i) {
        VARIANT e;
        VariantInit(&e);
        e.vt = VT_I4;
        e.lVal = i;
        SafeArrayPutElement(a, &i, &e);
        SafeArrayPutElement(b, &i, &e);
    }
    KQVARIANT va = Make(VT_ARRAY | VT_VARIANT), vb = Make(VT_ARRAY | VT_VARIANT);
    va.parray = a;
    vb.parray = b;
    EXPECT_EQ(KQVariantCompare(&va, &vb), S_OK);
    LONG one = 1;
    VARIANT e;
    VariantInit(&e);
    e.vt = VT_I4;
    e.lVal = 9;
    SafeArrayPutElement(b, &one, &e);
    EXPECT_EQ(KQVariantCompare(&va, &vb), S_FALSE);
    KQVARIANT copy;
    KQVariantInit(&copy);
    ASSERT_EQ(KQVariantCopy(&copy, &va), S_OK);
    EXPECT_EQ(KQVariantCompare(&copy, &va), S_OK);
    KQVariantClear(&copy);
    KQVariantClear(&va);
    KQVariantClear(&vb);
}

TEST(VariantCopy, SelfCopyAndUnknownTypes)
{
    CKQVariant v(L"keep", VT_BSTR);
    EXPECT_EQ(KQVariantCopy(v, v), S_FALSE);
    EXPECT_EQ(std::wstring(static_cast<const KQVARIANT*>(v)->bstrVal), L"keep");
    KQVARIANT odd = Make(0x7F);
    EXPECT_EQ(KQVariantClear(&odd), DISP_E_BADVARTYPE);
    EXPECT_EQ(odd.vt, 0x7F);
}

TEST(VariantFormat, TextsAreAlwaysTerminated)
{
    struct Case {
        const char* name;
        CKQVariant value;
        const wchar_t* text;
    } cases[] = {
        {"UI2", CKQVariant(static_cast<unsigned short>(7)), L"7"},
        {"BOOL false", CKQVariant(LONG{0}, VT_BOOL), L"False"},
        {"R8", CKQVariant(1.25), L"1.250000"},
        {"I1", CKQVariant('A'), L"A"},
        {"LPSTR", CKQVariant("abc", VT_LPSTR), L"abc"},
        {"null BSTR", CKQVariant(static_cast<const wchar_t*>(nullptr), VT_BSTR), L""},
        {"GUID", CKQVariant(GUID{0x10, 0, 0, {}}), L"{00000010-0000-0000-0000-000000000000}"},
        {"I8", CKQVariant(LONGLONG{-12345678901}), L"-12345678901"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wchar_t text[64];
        std::wmemset(text, L'#', 64);
        ASSERT_EQ(KQVariantFormat(c.value, text, 64), S_OK);
        EXPECT_STREQ(text, c.text);
    }
    wchar_t small[4];
    std::wmemset(small, L'#', 4);
    ASSERT_EQ(KQVariantFormat(CKQVariant(L"abcdefgh", VT_LPWSTR), small, 4), S_OK);
    EXPECT_STREQ(small, L"abc");
    EXPECT_EQ(KQVariantFormat(CKQVariant(CY{}), small, 4), DISP_E_BADVARTYPE);
}

TEST(VariantExchange, OleAndPropertyValues)
{
    CKQVariant truth(LONG{1}, VT_BOOL);
    VARIANT ole;
    VariantInit(&ole);
    ASSERT_EQ(truth.GetOleVariant(&ole), S_OK);
    EXPECT_EQ(ole.vt, VT_BOOL);
    EXPECT_EQ(ole.boolVal, VARIANT_TRUE);
    CKQVariant back(ole);
    EXPECT_EQ(static_cast<const KQVARIANT*>(back)->boolVal, 1);

    CKQVariant hr(LONG{E_FAIL});
    ASSERT_EQ(hr.GetOleVariant(&ole), S_OK);
    EXPECT_EQ(ole.vt, VT_ERROR);
    CKQVariant wide(L"text", VT_LPWSTR);
    ASSERT_EQ(wide.GetOleVariant(&ole), S_OK);
    EXPECT_EQ(ole.vt, VT_BSTR);
    VariantClear(&ole);
    EXPECT_EQ(CKQVariant(GUID{}).GetOleVariant(&ole), DISP_E_BADVARTYPE);

    PROPVARIANT prop;
    PropVariantInit(&prop);
    CKQVariant g(GUID{7, 0, 0, {}});
    ASSERT_EQ(g.GetPropVariant(&prop), S_OK);
    EXPECT_EQ(prop.vt, VT_CLSID);
    ASSERT_NE(prop.puuid, nullptr);
    CKQVariant fromProp(prop);
    EXPECT_EQ(fromProp.GetType(), VT_CLSID);
    EXPECT_EQ(static_cast<const KQVARIANT*>(fromProp)->guid.Data1, 7u);
    PropVariantClear(&prop);
    ASSERT_EQ(CKQVariant(GUID_NULL).GetPropVariant(&prop), S_OK);
    EXPECT_EQ(prop.puuid, nullptr);
    EXPECT_EQ(CKQVariant('x').GetPropVariant(&prop), DISP_E_BADVARTYPE);
}

TEST(VariantExchange, PropVariantChangeTypeTable)
{
    PROPVARIANT src, dst;
    PropVariantInit(&src);
    PropVariantInit(&dst);
    src.vt = VT_R8;
    src.dblVal = 3000000.0;
    EXPECT_EQ(KQPropVariantChangeType(&dst, &src, 0, VT_DATE), DISP_E_TYPEMISMATCH);
    src.dblVal = 2.0;
    ASSERT_EQ(KQPropVariantChangeType(&dst, &src, 0, VT_DATE), S_OK);
    EXPECT_EQ(dst.date, 2.0);
    src.vt = VT_I4;
    src.lVal = 5;
    ASSERT_EQ(KQPropVariantChangeType(&dst, &src, 0, VT_BOOL), S_OK);
    EXPECT_EQ(dst.boolVal, VARIANT_TRUE);
    ASSERT_EQ(KQPropVariantChangeType(&dst, &src, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::wstring(dst.bstrVal), L"5");
    PROPVARIANT text = dst;
    PropVariantInit(&dst);
    ASSERT_EQ(KQPropVariantChangeType(&dst, &text, 0, VT_R4), S_OK);
    EXPECT_EQ(dst.fltVal, 5.0f);
    PropVariantClear(&text);
    src.vt = VT_UI4;
    EXPECT_EQ(KQPropVariantChangeType(&dst, &src, 0, VT_I4), E_INVALIDARG);
    src.vt = VT_ERROR;
    EXPECT_EQ(KQPropVariantChangeType(&dst, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    src.vt = VT_I4;
    EXPECT_EQ(KQPropVariantChangeType(&dst, &src, 0, 0x7F), DISP_E_BADVARTYPE);
}

TEST(Params, SetSizeAddCopyCompareAndLookup)
{
    KQPARAMS p;
    KQParamsInit(&p);
    EXPECT_EQ(KQParamsSetSize(&p, 0), S_FALSE);
    ASSERT_EQ(KQParamsSetSize(&p, 3), S_OK);
    CKQVariant a(L"first", VT_BSTR), b(LONG{2}, VT_I4), c(3.0);
    GUID ida = {1}, idb = {2};
    ASSERT_EQ(KQParamsAddParam(&p, ida, a, 0), S_OK);
    ASSERT_EQ(KQParamsAddParam(&p, idb, b, 1), S_OK);
    ASSERT_EQ(KQParamsAddParam(&p, GUID_NULL, c, 2), S_OK);
    EXPECT_EQ(KQParamsAddParam(&p, GUID_NULL, c, 3), E_INVALIDARG);
    EXPECT_TRUE(p.bHasIds);

    KQVARIANT out;
    KQVariantInit(&out);
    ASSERT_EQ(KQParamsGetParameter(&p, idb, &out), S_OK);
    EXPECT_EQ(out.lVal, 2);
    EXPECT_EQ(KQParamsGetParameter(&p, GUID{9}, &out), S_FALSE);

    KQPARAMS copy;
    KQParamsInit(&copy);
    ASSERT_EQ(KQParamsCopy(&copy, &p), S_OK);
    EXPECT_EQ(KQParamsCompare(&copy, &p), S_OK);
    ASSERT_EQ(KQParamsSetSize(&copy, 1), S_OK);
    EXPECT_EQ(copy.ulCount, 1u);
    EXPECT_EQ(std::wstring(copy.pValues[0].bstrVal), L"first");
    EXPECT_EQ(KQParamsCompare(&copy, &p), S_FALSE);
    KQParamsClear(&copy);
    KQParamsClear(&p);

    KQPARAMS plain;
    KQParamsInit(&plain);
    KQParamsSetSize(&plain, 1);
    KQParamsAddParam(&plain, GUID_NULL, b, 0);
    EXPECT_EQ(KQParamsGetParameter(&plain, idb, &out), E_NOTIMPL);
    EXPECT_EQ(KQParamsCompare(&plain, nullptr), S_FALSE);
    KQParamsClear(&plain);
}

TEST(Params, WrapperAppendsAndCopies)
{
    CKQParams list;
    ASSERT_EQ(list.SetSize(1), S_OK);
    list.AddParam(GUID{1}, CKQVariant(LONG{1}, VT_I4), 0);
    CKQParams other;
    other.SetSize(2);
    other.AddParam(GUID{2}, CKQVariant(LONG{2}, VT_I4), 0);
    other.AddParam(GUID{3}, CKQVariant(L"three", VT_LPWSTR), 1);
    list |= *static_cast<KQPARAMS*>(other);
    ASSERT_EQ(list.GetCount(), 3u);
    KQVARIANT out;
    KQVariantInit(&out);
    ASSERT_EQ(KQParamsGetParameter(list, GUID{3}, &out), S_OK);
    EXPECT_STREQ(out.pwszVal, L"three");
    KQVariantClear(&out);
    CKQParams copy(list);
    EXPECT_EQ(KQParamsCompare(copy, list), S_OK);
    copy = static_cast<const KQPARAMS*>(nullptr);
    EXPECT_EQ(copy.GetCount(), 0u);
    ASSERT_EQ(list.SetSize(0), S_OK);
    EXPECT_EQ(list.GetCount(), 0u);
}

#include <platform/variant.h>

#include <gtest/gtest.h>

namespace {

struct CountingUnknown : IUnknown {
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};

TEST(Variant, InitEmptiesAndClearFreesWhatIsHeld)
{
    VARIANT v;
    v.vt = VT_R8;
    v.dblVal = 2.5;
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(v.llVal, 0);

    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(L"held text"); // freed by the clear; the leak checker would catch a miss
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);

    CountingUnknown unk;
    unk.AddRef();
    v.vt = VT_UNKNOWN;
    v.punkVal = &unk;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(unk.refs, 1u);
    EXPECT_EQ(v.vt, VT_EMPTY);

    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

} // namespace

namespace {

VARIANT Text(const wchar_t* text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
}

VARIANT Number(double d)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = d;
    return v;
}

std::wstring AsText(const VARIANT& v, USHORT flags = 0)
{
    VARIANT out;
    VariantInit(&out);
    if (FAILED(VariantChangeType(&out, &v, flags, VT_BSTR)))
        return L"<failed>";
    std::wstring s(out.bstrVal, SysStringLen(out.bstrVal));
    VariantClear(&out);
    return s;
}

TEST(VariantChangeType, TextAndNumbersInTheCConventions)
{
    struct Case {
        const char* name;
        const wchar_t* text;
        VARTYPE type;
        HRESULT result;
        double value;
    } cases[] = {
        {"decimal point", L" 2.75 ", VT_R8, S_OK, 2.75},
        {"half to even down", L"2.5", VT_I4, S_OK, 2},
        {"half to even up", L"3.5", VT_I2, S_OK, 4},
        {"too large for I2", L"40000", VT_I2, DISP_E_OVERFLOW, 0},
        {"not a number", L"12abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"true", L"True", VT_BOOL, S_OK, -1},
        {"currency", L"1.23456", VT_CY, S_OK, 12346},
        {"ISO date", L"1900-01-01", VT_DATE, S_OK, 2},
        {"date and time", L"12/31/1899 12:00:00", VT_DATE, S_OK, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT src = Text(c.text), dst;
        VariantInit(&dst);
        ASSERT_EQ(VariantChangeType(&dst, &src, 0, c.type), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(dst.vt, c.type);
            double got = c.type == VT_R8 || c.type == VT_DATE ? dst.dblVal
                         : c.type == VT_CY                    ? static_cast<double>(dst.cyVal.int64)
                         : c.type == VT_BOOL                  ? dst.boolVal
                         : c.type == VT_I2                    ? dst.iVal
                                                              : dst.lVal;
            EXPECT_DOUBLE_EQ(got, c.value);
        }
        VariantClear(&src);
        VariantClear(&dst);
    }
    EXPECT_EQ(AsText(Number(0.1)), L"0.1");
    EXPECT_EQ(AsText(Number(1e20)), L"1E+20");
    VARIANT date;
    VariantInit(&date);
    date.vt = VT_DATE;
    date.date = 2.25;
    EXPECT_EQ(AsText(date), L"01/01/1900 06:00:00");
    VARIANT truth;
    VariantInit(&truth);
    truth.vt = VT_BOOL;
    truth.boolVal = VARIANT_TRUE;
    EXPECT_EQ(AsText(truth), L"-1");
    EXPECT_EQ(AsText(truth, VARIANT_ALPHABOOL), L"True");
    VARIANT null;
    VariantInit(&null);
    null.vt = VT_NULL;
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

TEST(SafeArray, ElementsAreCopiedAndBoundsChecked)
{
    SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 0}};
    SAFEARRAY* a = SafeArrayCreate(VT_BSTR, 2, bounds);
    ASSERT_NE(a, nullptr);
    LONG at[2] = {2, 2};
    BSTR text = SysAllocString(L"cell");
    ASSERT_EQ(SafeArrayPutElement(a, at, text), S_OK);
    SysFreeString(text);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
    BSTR back = nullptr;
    ASSERT_EQ(SafeArrayGetElement(copy, at, &back), S_OK);
    EXPECT_EQ(std::wstring(back), L"cell");
    SysFreeString(back);
    LONG outside[2] = {3, 0};
    EXPECT_EQ(SafeArrayGetElement(a, outside, &back), DISP_E_BADINDEX);
    LONG upper = 0;
    SafeArrayGetUBound(a, 2, &upper);
    EXPECT_EQ(upper, 2);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
}

} // namespace

/*
 * Checks that VariantInit resets a variant without looking at its old content, and that
 * VariantClear releases what it holds.
 */
#include <platform/variant.h>

#include <gtest/gtest.h>

namespace {

// Release only counts and does not delete, so the object can live on the stack and be inspected
// afterwards.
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
    // Raises the count to 2 for the variant's reference; the clear must bring it back to 1.
    unk.AddRef();
    v.vt = VT_UNKNOWN;
    v.punkVal = &unk;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(unk.refs, 1u);
    EXPECT_EQ(v.vt, VT_EMPTY);

    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

} // namespace

// The property record: clearing frees exactly what the flags say.
#include <corbel/property.h>

#include <gtest/gtest.h>

// Definition and capabilities hold no memory of their own, so clearing leaves both their flags and
// their data as they were.
TEST(PropertyRecord, ClearFreesOnlyOwnedParts)
{
    tagKqProperty p;
    ASSERT_EQ(KQPropertyInit(&p), S_OK);
    EXPECT_EQ(p.cbSize, sizeof(tagKqProperty));
    p.dwFlags = KQPROPERTY_DEFINITION | KQPROPERTY_CAPABILITIES;
    p.guidDefinition = GUID{5};
    ASSERT_EQ(KQPropertyClear(&p, 1), S_OK);
    EXPECT_EQ(p.dwFlags, KQPROPERTY_DEFINITION | KQPROPERTY_CAPABILITIES);
    EXPECT_EQ(p.guidDefinition.Data1, 5u);
    EXPECT_EQ(KQPropertyInit(nullptr), E_POINTER);
    EXPECT_EQ(KQPropertyClear(nullptr, 1), E_POINTER);
}

// Each record owns a name and a value and also has a flag for a plain number. Clearing frees the
// first two and removes their flags, so just KQPROPERTY_MINIMUM remains.
TEST(PropertyRecord, ClearStepsThroughAnArrayBySize)
{
    tagKqProperty records[3];
    for (auto& r : records) {
        KQPropertyInit(&r);
        r.dwFlags = KQPROPERTY_SHORTNAME | KQPROPERTY_VALUE | KQPROPERTY_MINIMUM;
        KQSafeWStringCopy(&r.pszShortName, L"name");
        r.vValue.vt = VT_BSTR;
        // The record takes over the string, and clearing the record frees it, so the test must not
        // free it as well.
        r.vValue.bstrVal = SysAllocString(L"value");
    }
    ASSERT_EQ(KQPropertyClear(records, 3), S_OK);
    for (auto& r : records) {
        EXPECT_EQ(r.dwFlags, KQPROPERTY_MINIMUM);
        EXPECT_EQ(r.pszShortName, nullptr);
        EXPECT_EQ(r.vValue.vt, VT_EMPTY);
    }
}

TEST(PropertyRecord, CopyAndFailedCopyLeavesNothingHeld)
{
    tagKqProperty src, dst;
    KQPropertyInit(&src);
    KQPropertyInit(&dst);
    src.dwFlags = KQPROPERTY_SHORTNAME | KQPROPERTY_LONGNAME | KQPROPERTY_VALUE | KQPROPERTY_PARAMS |
                  KQPROPERTY_MAXIMUM;
    KQSafeWStringCopy(&src.pszShortName, L"short");
    KQSafeWStringCopy(&src.pszLongName, L"a longer name");
    src.vValue.vt = VT_R8;
    src.vValue.dblVal = 2.5;
    KQParamsSetSize(&src.params, 1);
    src.dMaximum = 9;
    // The copy is deep: destination and source are cleared separately, each freeing its own
    // strings and parameters.
    ASSERT_EQ(KQPropertyCopy(&dst, &src), S_OK);
    EXPECT_EQ(dst.dwFlags, src.dwFlags);
    EXPECT_STREQ(dst.pszLongName, L"a longer name");
    EXPECT_EQ(dst.vValue.dblVal, 2.5);
    EXPECT_EQ(dst.params.ulCount, 1u);
    EXPECT_EQ(dst.dMaximum, 9);
    KQPropertyClear(&dst, 1);

    // The name copies, the value does not: the destination ends empty.
    src.vValue.vt = 0x7F;
    tagKqProperty failed;
    KQPropertyInit(&failed);
    // A failed copy gives back the names it had already made and resets the flags, so the
    // destination needs no clearing.
    EXPECT_EQ(KQPropertyCopy(&failed, &src), DISP_E_BADVARTYPE);
    EXPECT_EQ(failed.dwFlags, 0u);
    EXPECT_EQ(failed.pszShortName, nullptr);
    EXPECT_EQ(failed.pszLongName, nullptr);
    // Puts a valid type back, since clearing the source also clears its value and would meet the
    // bad type again.
    src.vValue.vt = VT_R8;
    KQPropertyClear(&src, 1);
}

TEST(PropertyRecord, SafeStringCopies)
{
    // A pointer that is neither null nor valid and is never followed. Finding null afterwards
    // proves that a null source still writes the destination.
    wchar_t* w = reinterpret_cast<wchar_t*>(1);
    EXPECT_EQ(KQSafeWStringCopy(&w, nullptr), S_OK);
    EXPECT_EQ(w, nullptr);
    char* a = nullptr;
    ASSERT_EQ(KQSafeAStringCopy(&a, "abc"), S_OK);
    EXPECT_STREQ(a, "abc");
    CoTaskMemFree(a);
    EXPECT_EQ(KQSafeAStringCopy(nullptr, "x"), E_POINTER);
    CKQProperty wrapped(KQPROPERTY_VALUE);
    // The wrapper converts to a pointer to its record, with the constructor's flags already set.
    EXPECT_EQ(static_cast<tagKqProperty*>(wrapped)->dwFlags, KQPROPERTY_VALUE);
}

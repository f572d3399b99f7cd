// The SPDL layout container: elements found by GUID and exact name.
#include "ui/spdl_layout.h"

#include "module.h"

#include <platform/com.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using dovrik::CSPDLLayoutContainer;
using platform::ComPtr;

// {5F0C0D51-7A34-4A4B-9E0B-2D7B1C9A0001}
constexpr GUID kSpdlFirst = {0x5F0C0D51, 0x7A34, 0x4A4B, {0x9E, 0x0B, 0x2D, 0x7B, 0x1C, 0x9A, 0x00, 0x01}};
// {5F0C0D51-7A34-4A4B-9E0B-2D7B1C9A0002}
constexpr GUID kSpdlSecond = {0x5F0C0D51, 0x7A34, 0x4A4B, {0x9E, 0x0B, 0x2D, 0x7B, 0x1C, 0x9A, 0x00, 0x02}};

VARIANT SpdlLong(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

class SpdlLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* root = new CSPDLLayoutContainer();
        // The assertion covers only this query. A failure returns from SetUp at once, and gtest
        // then skips the test body, so no test runs with a null container.
        ASSERT_EQ(root->QueryInterface(IID_ISPDLLayoutContainer, m_container.put_void()), S_OK);
        ASSERT_EQ(m_container->CreateLayout(m_layout.put()), S_OK);
    }
    ComPtr<ISPDLLayoutContainer> m_container;
    // Declared after the container, so it is released first: members are destroyed in reverse
    // order.
    ComPtr<ISPDLLayout> m_layout;
};

TEST_F(SpdlLayout, ElementsAreFoundByGuidAndExactName)
{
    const VARIANT one = SpdlLong(1);
    const VARIANT two = SpdlLong(2);
    const VARIANT three = SpdlLong(3);
    ASSERT_EQ(m_layout->SetProperty(&kSpdlFirst, L"Width", &one), S_OK);
    ASSERT_EQ(m_layout->SetProperty(&kSpdlSecond, L"Width", &two), S_OK);
    // Differs from the first entry only in the case of one letter, yet it must become an element
    // of its own rather than overwrite the value 1.
    ASSERT_EQ(m_layout->SetProperty(&kSpdlFirst, L"width", &three), S_OK);

    struct Case {
        const GUID* id;
        const wchar_t* name;
        HRESULT result;
        LONG value;
    };
    // The last two rows must miss. In the fourth, both the GUID and the name are in use, but not
    // together, so a lookup that matched either one alone would wrongly find a value.
    const Case cases[] = {
        {&kSpdlFirst, L"Width", S_OK, 1},     {&kSpdlSecond, L"Width", S_OK, 2},    {&kSpdlFirst, L"width", S_OK, 3},
        {&kSpdlSecond, L"width", E_FAIL, -7}, {&kSpdlFirst, L"Height", E_FAIL, -7},
    };
    for (const Case& c : cases) {
        // Filled with -7 beforehand so that a failed lookup can be seen to leave the caller's
        // VARIANT as it was, type and value alike.
        VARIANT out = SpdlLong(-7);
        EXPECT_EQ(m_layout->GetProperty(c.id, c.name, &out), c.result);
        EXPECT_EQ(out.vt, VT_I4);
        EXPECT_EQ(out.lVal, c.value);
    }
}

TEST_F(SpdlLayout, ASecondValueForOneElementReplacesTheFirst)
{
    const VARIANT one = SpdlLong(1);
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"wide");
    ASSERT_EQ(m_layout->SetProperty(&kSpdlFirst, L"Width", &one), S_OK);
    ASSERT_EQ(m_layout->SetProperty(&kSpdlFirst, L"Width", &text), S_OK);
    // The caller's string is freed before the value is read back, so the read below succeeds only
    // if the layout keeps its own copy.
    VariantClear(&text);

    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(m_layout->GetProperty(&kSpdlFirst, L"Width", &out), S_OK);
    // Must stop the test on a mismatch, because bstrVal shares its storage with the other VARIANT
    // members and is a valid string only for VT_BSTR.
    ASSERT_EQ(out.vt, VT_BSTR);
    EXPECT_STREQ(out.bstrVal, L"wide");
    VariantClear(&out);
}

TEST_F(SpdlLayout, NullArgumentsAndTheUnnamedSlotAreRefused)
{
    const VARIANT one = SpdlLong(1);
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(m_layout->SetProperty(&kSpdlFirst, nullptr, &one), E_INVALIDARG);
    EXPECT_EQ(m_layout->SetProperty(&kSpdlFirst, L"Width", nullptr), E_INVALIDARG);
    EXPECT_EQ(m_layout->GetProperty(&kSpdlFirst, nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(m_layout->GetProperty(&kSpdlFirst, L"Width", nullptr), E_INVALIDARG);
    // The arguments are valid here but the element is absent, hence E_FAIL rather than
    // E_INVALIDARG. It also shows that the refused calls above stored nothing.
    EXPECT_EQ(m_layout->GetProperty(&kSpdlFirst, L"Width", &out), E_FAIL);
    EXPECT_EQ(out.vt, VT_EMPTY);

    int a = 0;
    int b = 0;
    EXPECT_EQ(m_container->Reserved(&a, &b), E_FAIL);
    EXPECT_EQ(m_container->Reserved(nullptr, &b), E_INVALIDARG);
    EXPECT_EQ(m_container->CreateLayout(nullptr), E_INVALIDARG);

    // Starts out non-null so that the check below proves a refused query clears the pointer.
    void* face = &a;
    EXPECT_EQ(m_container->QueryInterface(IID_IDispatch, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(m_container->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(SpdlLayout, ANewLayoutIsEmptyAndLocksTheModuleWhileItLives)
{
    const VARIANT one = SpdlLong(1);
    ASSERT_EQ(m_layout->SetProperty(&kSpdlFirst, L"Width", &one), S_OK);
    // Read after the fixture has made its container and layout, so the difference below counts
    // just the new layout.
    const LONG before = std::atomic_ref<LONG>(*dovrik::ModuleLockCount()).load();
    {
        ComPtr<ISPDLLayout> other;
        ASSERT_EQ(m_container->CreateLayout(other.put()), S_OK);
        EXPECT_EQ(std::atomic_ref<LONG>(*dovrik::ModuleLockCount()).load(), before + 1);
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(other->GetProperty(&kSpdlFirst, L"Width", &out), E_FAIL);
        // Released with the new layout at the end of this block. A reference kept any longer would
        // hold up the count checked afterwards.
        ComPtr<ISPDLLayoutContainer> back;
        EXPECT_EQ(other->QueryInterface(IID_ISPDLLayoutContainer, back.put_void()), S_OK);
    }
    EXPECT_EQ(std::atomic_ref<LONG>(*dovrik::ModuleLockCount()).load(), before);
}

} // namespace

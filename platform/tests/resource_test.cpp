#include <platform/module.h>
#include <platform/resource.h>

#include <gtest/gtest.h>

namespace {

const platform::StringResource kTexts[] = {{7, L"seven"}, {8, L"a longer text"}};

TEST(StringTables, LoadByModuleHandle)
{
    platform::RegisterStringTable(&kTexts, kTexts, 2);
    wchar_t buffer[32];
    // This test program is the main program: its handle is null.
    EXPECT_EQ(LoadStringW(nullptr, 7, buffer, 32), 5);
    EXPECT_STREQ(buffer, L"seven");
    EXPECT_EQ(LoadStringW(nullptr, 8, buffer, 5), 4);
    EXPECT_STREQ(buffer, L"a lo");
    EXPECT_EQ(LoadStringW(nullptr, 9, buffer, 32), 0);
    EXPECT_STREQ(buffer, L"");
    EXPECT_EQ(LoadStringW(nullptr, 7, nullptr, 32), 0);

    // Another module does not see this program's texts.
    HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&LoadStringW));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(LoadStringW(self, 7, buffer, 32), 0);
    FreeLibrary(self);
}

} // namespace

// String tables registered by modules and read with LoadStringW.
#include <platform/resource.h>

#include <gtest/gtest.h>

#include <cwchar>

TEST(StringTables, LoadCopiesTerminatesAndClips)
{
    static int anchor;
    HINSTANCE module = &anchor;
    const platform::StringResource table[] = {{1, L"Reel"}, {2, L""}, {3, nullptr}};
    platform::RegisterStringTable(module, table, 3);
    wchar_t buffer[8];
    EXPECT_EQ(LoadStringW(module, 1, buffer, 8), 4);
    EXPECT_STREQ(buffer, L"Reel");
    EXPECT_EQ(LoadStringW(module, 1, buffer, 3), 2);
    EXPECT_STREQ(buffer, L"Re");
    EXPECT_EQ(LoadStringW(module, 2, buffer, 8), 0);
    EXPECT_EQ(LoadStringW(module, 3, buffer, 8), 0);
    EXPECT_EQ(LoadStringW(module, 4, buffer, 8), 0);
    EXPECT_STREQ(buffer, L"");
    EXPECT_EQ(LoadStringW(module, 1, nullptr, 8), 0);
    EXPECT_EQ(LoadStringW(module, 1, buffer, 0), 0);
    EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 8), 0);
    // A second registration replaces the table, and the texts were copied.
    wchar_t text[] = L"Take";
    const platform::StringResource replacement[] = {{1, text}};
    platform::RegisterStringTable(module, replacement, 1);
    text[0] = L'M';
    EXPECT_EQ(LoadStringW(module, 1, buffer, 8), 4);
    EXPECT_STREQ(buffer, L"Take");
    platform::UnregisterStringTable(module);
    EXPECT_EQ(LoadStringW(module, 1, buffer, 8), 0);
}

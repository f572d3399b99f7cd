// Shared read-only strings: one block per distinct text, counted holders.
#include <corbel/ro_string.h>
#include <corbel/string_manager.h>

#include <platform/module.h>
#include <platform/resource.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Texts made at run time so that no two share an address by accident.
std::wstring Text(const wchar_t* s)
{
    return std::wstring(s);
}

} // namespace

TEST(SharedStrings, EqualTextsShareOneBlock)
{
    std::wstring a = Text(L"Frame Rate"), b = Text(L"Frame Rate");
    ASSERT_NE(a.c_str(), b.c_str());
    CKQROString x(a.c_str()), y(b.c_str());
    EXPECT_EQ(static_cast<const wchar_t*>(x), static_cast<const wchar_t*>(y));
    EXPECT_NE(static_cast<const wchar_t*>(x), a.c_str());
    CKQROString z = x;
    EXPECT_EQ(static_cast<const wchar_t*>(z), static_cast<const wchar_t*>(x));
    CKQROString other(L"frame rate"); // case matters
    EXPECT_NE(static_cast<const wchar_t*>(other), static_cast<const wchar_t*>(x));
    CKQROString narrow("Frame Rate");
    EXPECT_EQ(static_cast<const wchar_t*>(narrow), static_cast<const wchar_t*>(x));
}

TEST(SharedStrings, LastReleaseFreesTheBlock)
{
    std::wstring text = Text(L"Unique text for the release test");
    const wchar_t* p = KQStringManagerAllocString(text.c_str());
    const wchar_t* q = KQStringManagerAllocString(text.c_str());
    ASSERT_EQ(p, q);
    KQStringManagerReleaseString(q);
    // Still held once: the same block comes back.
    EXPECT_EQ(KQStringManagerAllocString(text.c_str()), p);
    KQStringManagerReleaseString(p);
    KQStringManagerReleaseString(p);
    // Freed now (the address sanitizer would report a read of it); a new
    // allocation starts a block of its own with one holder.
    const wchar_t* r = KQStringManagerAllocString(text.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::wstring(r), text);
    KQStringManagerReleaseString(r);
}

TEST(SharedStrings, ReleasingAForeignEqualTextFreesNothing)
{
    std::wstring text = Text(L"Held by someone else");
    const wchar_t* held = KQStringManagerAllocString(text.c_str());
    std::wstring foreign = text;
    KQStringManagerReleaseString(foreign.c_str()); // not the manager's pointer
    EXPECT_EQ(std::wstring(held), text);           // still readable: not freed
    EXPECT_EQ(KQStringManagerAllocString(text.c_str()), held);
    KQStringManagerReleaseString(held);
    KQStringManagerReleaseString(held);
}

TEST(SharedStrings, NullAndEmpty)
{
    EXPECT_EQ(KQStringManagerAllocString(static_cast<const wchar_t*>(nullptr)), nullptr);
    KQStringManagerReleaseString(nullptr);
    CKQROString empty;
    ASSERT_NE(static_cast<const wchar_t*>(empty), nullptr);
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_TRUE(empty == L"");
    EXPECT_FALSE(empty == static_cast<const wchar_t*>(nullptr));
    CKQROString null(static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(static_cast<const wchar_t*>(null), nullptr);
    EXPECT_EQ(null.GetLength(), 0);
    EXPECT_EQ(null[0], L'\0');
    EXPECT_TRUE(null == static_cast<const wchar_t*>(nullptr));
    EXPECT_FALSE(null == L"");
    EXPECT_TRUE(null != L"x");
    CKQROString nullNarrow(static_cast<const char*>(nullptr));
    EXPECT_TRUE(nullNarrow == static_cast<const char*>(nullptr));
    // The shared empty text outlives every holder.
    const wchar_t* e = static_cast<const wchar_t*>(empty);
    {
        CKQROString more;
        EXPECT_EQ(static_cast<const wchar_t*>(more), e);
    }
    KQStringManagerReleaseString(KQStringManagerAllocString(L""));
    EXPECT_EQ(KQStringManagerAllocString(L""), e);
    KQStringManagerReleaseString(e);
}

TEST(SharedStrings, ComparisonAndAccess)
{
    CKQROString s(L"Tape");
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_EQ(s[2], L'p');
    EXPECT_TRUE(s == L"Tape");
    EXPECT_TRUE(s != L"tape");
    EXPECT_TRUE(s == "Tape");
    EXPECT_TRUE(s != "Tap");
    EXPECT_FALSE(s == static_cast<const char*>(nullptr));
}

TEST(SharedStrings, AssignmentTradesHolders)
{
    std::wstring text = Text(L"Assigned text");
    CKQROString a(text.c_str());
    const wchar_t* shared = a;
    a = shared; // its own pointer: no count changes
    CKQROString& alias = a;
    a = alias;
    CKQROString b(L"Other");
    b = a;
    EXPECT_EQ(static_cast<const wchar_t*>(b), shared);
    a = L"Else";
    b = "Else";
    EXPECT_EQ(static_cast<const wchar_t*>(a), static_cast<const wchar_t*>(b));
    // Both holders of "Assigned text" have moved on, so the block is gone and a
    // fresh allocation reads a fresh copy.
    const wchar_t* again = KQStringManagerAllocString(text.c_str());
    EXPECT_EQ(std::wstring(again), text);
    KQStringManagerReleaseString(again);
}

TEST(SharedStrings, HashRunsOverUtf16Units)
{
    using Traits = CKQStringManager::TextTraits;
    EXPECT_EQ(Traits::HashKey(L""), 0u);
    EXPECT_EQ(Traits::HashKey(L"ab"), 97u * 131 + 98);
    // A character beyond the first plane counts as its two surrogates.
    EXPECT_EQ(Traits::HashKey(L"\U0001F600"), 0xD83Du * 131 + 0xDE00);
    CKQROString astral(L"\U0001F600 clip");
    EXPECT_EQ(astral.GetLength(), 6);
}

TEST(SharedStrings, ResourcesLoadIntoShared)
{
    static int anchor;
    HINSTANCE module = &anchor;
    const platform::StringResource table[] = {{100, L"Scene"}, {101, L""}, {102, nullptr}};
    platform::RegisterStringTable(module, table, 3);
    std::wstring longText(300, L'x');
    const platform::StringResource longTable[] = {{100, L"Scene"}, {103, longText.c_str()}};
    platform::RegisterStringTable(module, longTable, 2);

    CKQROString scene(module, 100);
    EXPECT_TRUE(scene == L"Scene");
    EXPECT_EQ(static_cast<const wchar_t*>(scene), static_cast<const wchar_t*>(CKQROString(L"Scene")));
    EXPECT_EQ(KQStringManagerAllocString(module, 104), nullptr);                          // missing
    EXPECT_EQ(KQStringManagerAllocString(static_cast<HINSTANCE>(nullptr), 100), nullptr); // not in this module's table
    CKQROString clipped(module, 103);
    EXPECT_EQ(clipped.GetLength(), 259);
    CKQROString loaded;
    EXPECT_EQ(loaded.LoadStringW(module, 104), nullptr);
    EXPECT_NE(loaded.LoadStringW(module, 100), nullptr);
    EXPECT_TRUE(loaded == L"Scene");
    platform::UnregisterStringTable(module);
    EXPECT_EQ(KQStringManagerAllocString(module, 100), nullptr);

    // A null instance reads the core module's own table. The table stands in for
    // the core module's real one, which later tests of the program read: this
    // part runs in a process of its own.
    HMODULE core = GetModuleHandleW(L"libcorbel.so");
    ASSERT_NE(core, nullptr);
    const platform::StringResource coreTable[] = {{100, L"Core text"}};
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::RegisterStringTable(core, coreTable, 1);
            CKQROString own(static_cast<HINSTANCE>(nullptr), 100);
            const bool read = own == L"Core text";
            platform::UnregisterStringTable(core);
            std::exit(read ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SharedStrings, ThreadsShareAndReleaseTheSameTexts)
{
    const std::wstring texts[] = {L"Tape", L"Scene", L"Take", L"Camera", L"Reel"};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&texts, t] {
            for (int i = 0; i < 2000; ++i) {
                CKQROString s(texts[(i + t) % 5].c_str());
                CKQROString copy = s;
                EXPECT_TRUE(copy == texts[(i + t) % 5].c_str());
            }
        });
    for (auto& t : threads)
        t.join();
}

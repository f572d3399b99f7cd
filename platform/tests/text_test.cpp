#include <platform/com.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

TEST(Text, Utf16LERoundTripsBmpAndSupplementaryCharacters)
{
    const std::wstring text = L"A\u00e9\u20ac\U0001F3AC";
    std::vector<BYTE> bytes = platform::ToUtf16LE(text);
    const std::vector<BYTE> expected = {0x41, 0x00, 0xE9, 0x00, 0xAC, 0x20, 0x3C, 0xD8, 0xAC, 0xDF};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(platform::Utf16Length(text), 5u);
    EXPECT_EQ(platform::FromUtf16LE(bytes.data(), bytes.size()), text);
    EXPECT_EQ(platform::FromUtf16(platform::ToUtf16(text)), text);
}

TEST(Text, BrokenInputBecomesReplacementCharacters)
{
    // A lone high surrogate and an odd trailing byte.
    const BYTE lone[] = {0x3C, 0xD8, 0x41, 0x00, 0x42};
    EXPECT_EQ(platform::FromUtf16LE(lone, sizeof lone), std::wstring(L"\uFFFDA"));
    EXPECT_EQ(platform::FromUtf16LE(nullptr, 4), L"");

    struct Case {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"plain", L"plain"},
        {"caf\xC3\xA9", L"caf\u00e9"},
        {"\xF0\x9F\x8E\xAC", L"\U0001F3AC"},
        {"a\xFF" "b", L"a\uFFFDb"},              // invalid lead byte
        {"\xC0\xAF", L"\uFFFD"},                  // overlong form
        {"x\xE2\x82", L"x\uFFFD"},               // truncated at the end
        {"\xED\xA0\x80", L"\uFFFD"},              // encoded surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::FromUtf8(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(platform::ToUtf8(L"caf\u00e9 \U0001F3AC"), "caf\xC3\xA9 \xF0\x9F\x8E\xAC");
}

TEST(Text, Utf8OfAsciiRunsAndWhatFollowsThem)
{
    // A leading run of ASCII is narrowed apart from the rest: the characters on
    // both sides of where it ends, and text that is all or none of it.
    const struct {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"", ""},
        {L"/media/reel1/a.0000001.dpx", "/media/reel1/a.0000001.dpx"},
        {L"\x7F\x01", "\x7F\x01"},
        {L"ab\u0080c", "ab\xC2\x80" "c"},
        {L"\u00e9tat/x", "\xC3\xA9tat/x"},
        {L"dir/\u65e5\u672c/f", "dir/\xE6\x97\xA5\xE6\x9C\xAC/f"},
        {L"a" + std::wstring(1, static_cast<wchar_t>(0xD800)) + L"b", "a\xEF\xBF\xBD" "b"},
        {std::wstring(1, static_cast<wchar_t>(-1)) + L"z", "\xEF\xBF\xBD" "z"},
        {L"q" + std::wstring(1, static_cast<wchar_t>(0x110000)), "q\xEF\xBF\xBD"},
    };
    // Appending keeps what the text held and adds the same bytes after it.
    std::string appended = "held\xC3\xA9";
    std::string expected = appended;
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ToUtf8(c.wide), c.utf8) << c.utf8;
        platform::AppendUtf8(c.wide, appended);
        expected += c.utf8;
    }
    EXPECT_EQ(appended, expected);
}

// A name shown on a line of its own: what would end, split or hide in the line
// is escaped, and every other character, in any script, is kept. A name held
// as the system gave its bytes gives them back.
TEST(Text, EscapedNamesKeepToOneLine)
{
    const struct {
        std::string name;
        std::string shown;
    } rows[] = {
        {"A001.0001.dpx", "A001.0001.dpx"},
        {"Card\\A001", "Card\\\\A001"},
        {"x\nclip\tFAKE", "x\\nclip\\tFAKE"},
        {"cr\r del\x7F bell\x07", "cr\\x0D del\\x7F bell\\x07"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC"},
        // C1 controls, Latin-1 bytes, an overlong slash, a surrogate, a cut sequence.
        {"\xC2\x85 \xC2\xA0", "\\xC2\\x85 \xC2\xA0"},
        {"caf\xE9", "caf\\xE9"},
        {"\xC0\xAF \xED\xA0\x80 \xE2\x82", "\\xC0\\xAF \\xED\\xA0\\x80 \\xE2\\x82"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x80\xFF \xF4\x90\x80\x80 \xEF\xBF\xBF", "\\x80\\xFF \\xF4\\x90\\x80\\x80 \xEF\xBF\xBF"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(platform::EscapedName(row.name), row.shown) << row.shown;
        if (platform::ToUtf8(platform::FromUtf8(row.name)) == row.name) {
            EXPECT_EQ(platform::EscapedName(platform::FromUtf8(row.name)), platform::FromUtf8(row.shown)) << row.shown;
        }
        // Appended after what a line already holds, as the escaped name's UTF-8.
        std::string line = "file\t";
        platform::AppendEscapedUtf8(platform::FromUtf8(row.name), line);
        EXPECT_EQ(line, "file\t" + platform::ToUtf8(platform::EscapedName(platform::FromUtf8(row.name)))) << row.shown;
        // The name as the system gives it, held wide: its own bytes come back,
        // and it is shown alike, whatever of it is not UTF-8.
        const std::wstring wide = platform::FromNameBytes(row.name);
        EXPECT_EQ(platform::ToUtf8(wide), row.name) << row.shown;
        EXPECT_EQ(platform::ToUtf8(platform::EscapedName(wide)), row.shown) << row.shown;
        std::string named = "file\t";
        platform::AppendEscapedUtf8(wide, named);
        EXPECT_EQ(named, "file\t" + row.shown) << row.shown;
        if (platform::ToUtf8(platform::FromUtf8(row.name)) == row.name) {
            EXPECT_EQ(wide, platform::FromUtf8(row.name)) << row.shown;
        }
    }
}

TEST(Text, CaseInsensitiveComparison)
{
    EXPECT_EQ(platform::CompareNoCase(L"Software\\Vorn", L"SOFTWARE\\vorn"), 0);
    EXPECT_LT(platform::CompareNoCase(L"abc", L"ABD"), 0);
    EXPECT_LT(platform::CompareNoCase(L"ab", L"abc"), 0);
    EXPECT_EQ(platform::ToUpper(L"dpx"), L"DPX");
    // Folding does not depend on the process locale.
    EXPECT_EQ(platform::CompareNoCase(L"\u00c4rger", L"\u00e4RGER"), 0);
    EXPECT_EQ(platform::ToLower(L"\u00c9T\u00c9"), L"\u00e9t\u00e9");
}

TEST(Text, FixedFieldTakesCharactersNotBytes)
{
    // Guards sit on both sides of a four-character field: a size counted in
    // bytes, or a text written past the field, changes them.
    wchar_t room[6];
    std::wmemset(room, L'#', 6);
    wchar_t* const field = room + 1;
    EXPECT_TRUE(platform::CopyTextToField(L"abc", field, 4));
    EXPECT_EQ(std::wstring(room, 6), std::wstring(L"#abc\0#", 6));
    EXPECT_EQ(platform::TextOfField(field, 4), L"abc");

    // Too long by one, or holding a zero: refused, the field as it was.
    EXPECT_FALSE(platform::CopyTextToField(L"wxyz", field, 4));
    EXPECT_FALSE(platform::CopyTextToField(std::wstring(L"a\0b", 3), field, 4));
    EXPECT_FALSE(platform::CopyTextToField(L"", field, 0));
    EXPECT_EQ(std::wstring(room, 6), std::wstring(L"#abc\0#", 6));

    wchar_t fixed[260];
    EXPECT_TRUE(platform::CopyTextToField(std::wstring(259, L'n'), fixed));
    EXPECT_FALSE(platform::CopyTextToField(std::wstring(260, L'n'), fixed));
    EXPECT_FALSE(platform::CopyTextToField(std::wstring(519, L'n'), fixed));
    EXPECT_EQ(platform::TextOfField(fixed, 260), std::wstring(259, L'n'));
    // A full field without a zero reads back bounded by its size.
    std::wmemset(room, L'z', 6);
    EXPECT_EQ(platform::TextOfField(room, 4), L"zzzz");
}

TEST(Bstr, KeepsLengthAndTermination)
{
    BSTR s = SysAllocString(L"tape");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 4u);
    EXPECT_EQ(SysStringByteLen(s), 4u * sizeof(OLECHAR));
    EXPECT_EQ(s[4], L'\0');

    // Embedded terminators are part of the length.
    const wchar_t withNul[] = {L'a', L'\0', L'b'};
    BSTR t = SysAllocStringLen(withNul, 3);
    EXPECT_EQ(SysStringLen(t), 3u);
    EXPECT_EQ(t[2], L'b');
    ASSERT_TRUE(SysReAllocString(&t, L"reel"));
    EXPECT_EQ(SysStringLen(t), 4u);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    SysFreeString(s);
    SysFreeString(t);
}

} // namespace

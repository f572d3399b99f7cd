// Sequence patterns, numbered names and sequence detection.
#include <corbel/file_sequence.h>

#include <platform/com.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Releases a list at scope exit.
struct ListHolder {
    // Takes over the reference the caller was given without adding one, so the list must not be
    // released a second time by hand. Null is allowed, which lets a test check the pointer after
    // wrapping it.
    explicit ListHolder(IKQFileList* l) : list(l) {}
    ~ListHolder()
    {
        if (list)
            list->Release();
    }
    IKQFileList* operator->() const { return list; }
    IKQFileList* list;
};

// Tells a list stored as a rule from one stored as a table of names by its class ID. The ID starts
// as zeros, so a call that left it unset would read as "not patterned".
bool IsPatterned(IKQFileList* list)
{
    CLSID clsid{};
    list->GetClassID(&clsid);
    return clsid == CLSID_KQPatternedFileList;
}

// Copy of the rule behind a patterned list, which stays usable after the interface has been
// released.
struct Rule {
    std::wstring prefix, suffix;
    ULONG start = 0, end = 0, digits = 0;
};

// Expects a patterned list, because the queried interface is used right after the check. The
// reference from QueryInterface is given back here; the list itself still belongs to the caller.
Rule RuleOf(IKQFileList* list)
{
    IKQPatternedFileList* p = nullptr;
    EXPECT_EQ(list->QueryInterface(IID_IKQPatternedFileList, reinterpret_cast<void**>(&p)), S_OK);
    Rule r;
    r.prefix = p->GetPrefix();
    r.suffix = p->GetSuffix();
    p->GetRange(&r.start, &r.end);
    r.digits = p->GetDigits();
    p->Release();
    return r;
}

// The caller owns the BSTR that GetFileName returns, so it is copied by its stored length and then
// freed. A null name becomes "<null>", which makes it visible in a failed comparison.
std::wstring NameAt(IKQFileList* list, ULONG i)
{
    BSTR b = list->GetFileName(i);
    std::wstring s = b ? std::wstring(b, SysStringLen(b)) : L"<null>";
    SysFreeString(b);
    return s;
}

std::vector<std::wstring> AllNames(IKQFileList* list)
{
    std::vector<std::wstring> out;
    for (ULONG i = 0; i < list->GetFileCount(); ++i)
        out.push_back(NameAt(list, i));
    return out;
}

CStringArray Array(std::initializer_list<const wchar_t*> names)
{
    CStringArray a;
    for (const wchar_t* n : names)
        a.Add(n);
    return a;
}

TEST(SequencePattern, ExtractsTheFieldsOfAPattern)
{
    // 0xFFFFFFFF marks a field the pattern leaves out. "[1..240;6]" gives 1, 240 and 6, "[1..240]"
    // lacks the digits, and "[1..]" lacks both end and digits.
    struct Case {
        const wchar_t* text;
        const wchar_t* prefix;
        const wchar_t* suffix;
        ULONG start, end, digits;
    } cases[] = {
        {L"D:\\s\\a_[1..240;6].dpx", L"D:\\s\\a_", L".dpx", 1, 240, 6},
        {L"a_[1..].dpx", L"a_", L".dpx", 1, 0xFFFFFFFF, 0xFFFFFFFF},
        {L"a_[1..240].dpx", L"a_", L".dpx", 1, 240, 0xFFFFFFFF},
        {L"[0..9;3]", L"", L"", 0, 9, 3},
        // Only the last brackets count, so brackets in a folder are harmless.
        {L"D:\\take[2]\\a_[5..7]", L"D:\\take[2]\\a_", L"", 5, 7, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        CString prefix, suffix;
        ULONG start = 0, end = 0, digits = 0;
        ASSERT_TRUE(KQExtractPattern(c.text, prefix, suffix, start, end, digits)) << c.text;
        EXPECT_EQ(prefix, c.prefix);
        EXPECT_EQ(suffix, c.suffix);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(digits, c.digits);
    }
}

TEST(SequencePattern, RefusesTextsThatAreNoPattern)
{
    // After the brackets may come nothing or an extension, so both "_x.dpx" and a lone "." are
    // refused. A start is required, and a semicolon must be followed by a digit count. The end may
    // not lie before the start, and 2147483648, one more than a signed 32-bit number holds, is too
    // large.
    for (const wchar_t* text :
         {L"", L"a_[..240].dpx", L"a_[1-240].dpx", L"a_[1..240;].dpx", L"a_[1..240]_x.dpx", L"a_[1..240].",
          L"a_[]", L"a_[1..2", L"a_1..2]", L"a_]1..2[", L"a_[240..1].dpx", L"a_[1..2147483648].dpx",
          L"a_[1..5;33].dpx", L"a_[1..2..3].dpx", L"a_[99999999999..1].dpx"}) {
        // The outputs start with other values, so the checks below prove that a refusal resets
        // each of them.
        CString prefix = L"x", suffix = L"y";
        ULONG start = 1, end = 1, digits = 1;
        EXPECT_FALSE(KQExtractPattern(text, prefix, suffix, start, end, digits)) << text;
        EXPECT_TRUE(prefix.empty() && suffix.empty()) << text;
        EXPECT_EQ(start, 0xFFFFFFFF);
        EXPECT_EQ(end, 0xFFFFFFFF);
        EXPECT_EQ(digits, 0xFFFFFFFF);
        EXPECT_EQ(KQGetFileListFromPattern(text), nullptr) << text;
    }
    // The rough test only looks at the characters between the brackets.
    EXPECT_EQ(KQIsFileSequence(L"a_[]"), 1);
    // A positive answer does not promise a usable pattern: KQExtractPattern refuses this same text
    // because its start is missing.
    EXPECT_EQ(KQIsFileSequence(L"a_[..240].dpx"), 1);
    EXPECT_EQ(KQIsFileSequence(L"a_[1-240].dpx"), 0);
    EXPECT_EQ(KQIsFileSequence(L"a_]1[.dpx"), 0);
    EXPECT_EQ(KQIsFileSequence(L"a_1.dpx"), 0);
}

TEST(SequencePattern, PatternPathsGiveTheirNames)
{
    // Index 0 is the start frame, so index 239 names frame 1 + 239 = 240, filled with zeros to six
    // digits.
    ListHolder windows(KQGetFileListFromPattern(L"D:\\s\\a_[1..240;6].dpx"));
    ASSERT_NE(windows.list, nullptr);
    EXPECT_EQ(windows->GetFileCount(), 240u);
    EXPECT_EQ(NameAt(windows.list, 0), L"D:\\s\\a_000001.dpx");
    EXPECT_EQ(NameAt(windows.list, 239), L"D:\\s\\a_000240.dpx");

    // The brackets in the folder name belong to the prefix. With a width of 4, frame 9 becomes
    // "0009" and frame 10 becomes "0010".
    ListHolder posix(KQGetFileListFromPattern(L"/media/shots [a]/a_[9..11;4].exr"));
    ASSERT_NE(posix.list, nullptr);
    EXPECT_EQ(AllNames(posix.list),
              (std::vector<std::wstring>{L"/media/shots [a]/a_0009.exr", L"/media/shots [a]/a_0010.exr",
                                         L"/media/shots [a]/a_0011.exr"}));

    // Without a digit count the numbers are written unfilled.
    ListHolder plain(KQGetFileListFromPattern(L"a_[1..240].dpx"));
    EXPECT_EQ(NameAt(plain.list, 0), L"a_1.dpx");
    EXPECT_EQ(NameAt(plain.list, 239), L"a_240.dpx");

    ListHolder open(KQGetFileListFromPattern(L"a_[1..].dpx"));
    EXPECT_EQ(RuleOf(open.list).end, KQ_FILELIST_OPEN_END);
}

TEST(SequencePattern, TakesNumberedNamesApart)
{
    // The digit count is the width of a number with leading zeros: "0010" gives 10 and 4. "1000"
    // could come from filled or unfilled names, so it gives 0. Digits in the extension do not
    // count, as "x.7" shows, and a backslash after the last "/" belongs to the stem. Without a
    // number both values are 0xFFFFFFFF.
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* stem;
        const wchar_t* extension;
        ULONG number, digits;
    } cases[] = {
        {L"/s/a0010.dpx", L"/s/", L"a", L".dpx", 10, 4},
        {L"/Card\\A001/\\a1000.dpx", L"/Card\\A001/", L"\\a", L".dpx", 1000, 0},
        {L"/s/a_.dpx", L"/s/", L"a_", L".dpx", 0xFFFFFFFF, 0xFFFFFFFF},
        {L"x.7", L"", L"x", L".7", 0xFFFFFFFF, 0xFFFFFFFF},
        // Twelve digits with leading zeros still name a small frame.
        {L"/s/a000000000012.dpx", L"/s/", L"a", L".dpx", 12, 12},
        // A number beyond the largest frame stays part of the stem, never cut.
        {L"/s/a99999999999.dpx", L"/s/", L"a99999999999", L".dpx", 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        wchar_t folder[260], stem[260], extension[260];
        ULONG number = 0, digits = 0;
        KQGetPatternInfoFromFileName(c.path, folder, stem, extension, &number, &digits);
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(stem, c.stem) << c.path;
        EXPECT_STREQ(extension, c.extension) << c.path;
        EXPECT_EQ(number, c.number) << c.path;
        EXPECT_EQ(digits, c.digits) << c.path;
    }
    // Parts longer than the buffers give nothing rather than a cut name.
    const std::wstring longPath = L"/" + std::wstring(300, L'd') + L"/a_0001.dpx";
    wchar_t folder[260] = L"x";
    ULONG number = 0;
    // Outputs the caller does not need may be null.
    KQGetPatternInfoFromFileName(longPath.c_str(), folder, nullptr, nullptr, &number, nullptr);
    EXPECT_STREQ(folder, L"");
    EXPECT_EQ(number, 0xFFFFFFFF);
    // SplitNumberedName is not bound to 260 characters and still finds frame 1 in this path of
    // 312.
    EXPECT_EQ(corbel::SplitNumberedName(longPath).number, 1u);
}

TEST(SequenceDetection, FindsWholeSequencesInAnyOrder)
{
    // The names arrive unsorted; the range runs from the lowest to the highest frame, 9 to 12.
    ListHolder list(KQGetFileList(Array({L"a_0012.dpx", L"a_0010.dpx", L"a_0009.dpx", L"a_0011.dpx"}), 0));
    ASSERT_TRUE(IsPatterned(list.list));
    const Rule r = RuleOf(list.list);
    EXPECT_EQ(r.prefix, L"a_");
    EXPECT_EQ(r.suffix, L".dpx");
    EXPECT_EQ(r.start, 9u);
    EXPECT_EQ(r.end, 12u);
    EXPECT_EQ(r.digits, 4u);

    // Neither number has a leading zero and their widths differ, so the list is unfilled, which is
    // written as 0 digits.
    ListHolder unfilled(KQGetFileList(L"D:\\s\\x9.dpx;D:\\s\\x10.dpx"));
    ASSERT_TRUE(IsPatterned(unfilled.list));
    EXPECT_EQ(RuleOf(unfilled.list).prefix, L"D:\\s\\x");
    EXPECT_EQ(RuleOf(unfilled.list).digits, 0u);
    // Filling that grows with the number is still one sequence.
    ListHolder growing(KQGetFileList(L"a_098.dpx;a_099.dpx;a_100.dpx"));
    // "098" and "099" set a width of three, and "100" fits it without needing a zero.
    EXPECT_TRUE(IsPatterned(growing.list));
    EXPECT_EQ(AllNames(growing.list), (std::vector<std::wstring>{L"a_098.dpx", L"a_099.dpx", L"a_100.dpx"}));
}

TEST(SequenceDetection, KeepsNamesThatAreNoWholeSequence)
{
    // Each of these would name other files as a patterned list: the names stay as given.
    const std::vector<std::vector<const wchar_t*>> cases = {
        {L"a_1.dpx", L"a_5.dpx", L"a_9.dpx"},              // gaps
        {L"a_0009.dpx", L"a_0010.dpx", L"a_0012.dpx"},     // one frame missing
        {L"a_0010.dpx", L"b_0011.dpx"},                    // another stem
        {L"a_0010.dpx"},                                   // one name
        {L"a_0001.dpx", L"a_0002.dpx", L"a_0002.dpx"},     // a frame twice
        {L"a_9.dpx", L"a_0010.dpx"},                       // mixed filling
        {L"a_1.dpx", L"a_.dpx", L"a_2.dpx"},               // an unnumbered name
        {L"notes.txt", L"a_1.dpx", L"a_2.dpx"},            // an unnumbered name first
        {L"a_1.dpx", L"a_2.DPX"},                          // extension differs in case
        {L"a_2147483646.dpx", L"a_2147483647.dpx"},        // would read as open-ended
    };
    for (const auto& names : cases) {
        CStringArray array;
        std::wstring text;
        for (const wchar_t* n : names) {
            array.Add(n);
            // The text ends in a semicolon as well; the empty piece behind it must not become a
            // name.
            text += std::wstring(n) + L";";
        }
        // This call reports "no sequence" as null, whereas KQGetFileList below falls back to a
        // plain list with the same names in the same order.
        EXPECT_EQ(KQGetPatternFileList(array), nullptr) << text;
        ListHolder fromArray(KQGetFileList(array, 0));
        ListHolder fromText(KQGetFileList(text.c_str()));
        for (IKQFileList* list : {fromArray.list, fromText.list}) {
            // The fatal check comes first because the helpers below use the pointer without
            // testing it.
            ASSERT_NE(list, nullptr);
            EXPECT_FALSE(IsPatterned(list)) << text;
            EXPECT_EQ(AllNames(list), std::vector<std::wstring>(names.begin(), names.end())) << text;
        }
    }
}

TEST(SequenceDetection, TextPiecesAndFlags)
{
    // Empty pieces are passed over; no name gains a stray ";".
    ListHolder pieces(KQGetFileList(L";D:\\s\\x1.dpx;;D:\\s\\y2.dpx;"));
    EXPECT_EQ(AllNames(pieces.list), (std::vector<std::wstring>{L"D:\\s\\x1.dpx", L"D:\\s\\y2.dpx"}));

    // These are frames 9 to 11 without a gap, so without the flag they would become a patterned
    // list.
    const CStringArray names = Array({L"a_10.dpx", L"a_9.dpx", L"a_11.dpx"});
    ListHolder asTable(KQGetFileList(names, KQ_FILELIST_NO_SEQUENCE));
    EXPECT_EQ(AllNames(asTable.list), (std::vector<std::wstring>{L"a_10.dpx", L"a_9.dpx", L"a_11.dpx"}));
    // Natural order puts 9 before 10, where a comparison character by character would put "a_10"
    // first.
    ListHolder sorted(KQGetFileList(names, KQ_FILELIST_NO_SEQUENCE | KQ_FILELIST_SORT_NATURAL));
    EXPECT_EQ(AllNames(sorted.list), (std::vector<std::wstring>{L"a_9.dpx", L"a_10.dpx", L"a_11.dpx"}));
    EXPECT_EQ(KQGetPatternFileList(CStringArray()), nullptr);
}

TEST(SequenceDetection, NetworkFoldersTakeTheirNormalForm)
{
    ListHolder list(KQGetFileList(L"\\\\srv\\share\\s\\a_1.dpx;\\\\srv\\share\\s\\a_2.dpx"));
    ASSERT_TRUE(IsPatterned(list.list));
    // The prefix keeps the backslashes of the network path as they were given, including the
    // leading pair.
    EXPECT_EQ(RuleOf(list.list).prefix, L"\\\\srv\\share\\s\\a_");
}

TEST(NaturalOrder, ComparesNumbersByValue)
{
    // Leading zeros do not change the value, so "00009" comes before "10". The twenty-digit pair
    // is larger than 64 bits can hold, so a comparison that converted the digits to an integer
    // would fail here.
    struct Case {
        const wchar_t* less;
        const wchar_t* more;
    } cases[] = {
        {L"a_9.dpx", L"a_10.dpx"},
        {L"a_00009.dpx", L"a_10.dpx"},
        {L"A_2.dpx", L"a_3.dpx"},
        {L"a_99999999999999999998.dpx", L"a_99999999999999999999.dpx"},
        {L"a.dpx", L"a_1.dpx"},
    };
    for (const Case& c : cases) {
        // Both directions are checked, since sorting needs a strict order in which the reverse is
        // false.
        EXPECT_TRUE(corbel::NaturalLess(c.less, c.more)) << c.less;
        EXPECT_FALSE(corbel::NaturalLess(c.more, c.less)) << c.more;
    }
}

} // namespace

// Patterned and table file lists, their saved form and the list functions.
#include <corbel/file_list.h>
#include <corbel/file_sequence.h>
#include <corbel/stream_helper.h>

#include <platform/com.h>
#include <platform/storage.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Takes over the one COM reference a creating call hands out and gives it back when the scope
// ends, also when an ASSERT leaves the test early. The constructor does no AddRef, so passing a
// borrowed pointer would release it once too often. Copying is deleted because two copies would
// release the same reference.
template <typename T>
struct Held {
    explicit Held(T* p = nullptr) : ptr(p) {}
    ~Held()
    {
        if (ptr)
            ptr->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return ptr; }
    // Gives a creating call the slot itself, so the new reference is owned from then on. What the
    // slot held before is not released here.
    T** out() { return &ptr; }
    T* ptr;
};

// The caller owns the returned stream, hence the Held around each call. EXPECT is used because
// gtest's ASSERT macros cannot return from a function that has a result.
IStream* NewStream(const std::vector<BYTE>& bytes = {})
{
    IStream* s = nullptr;
    EXPECT_EQ(platform::CreateMemoryStream(bytes.data(), bytes.size(), &s), S_OK);
    return s;
}

// Saving leaves the position behind the written bytes, so a load that follows on the same stream
// has to go back to the start first.
void Rewind(IStream* s)
{
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// Expands a list through GetFileName, one call per counted file, and frees each BSTR after copying
// it. Use it for short lists; an open-ended one counts far too many names.
std::vector<std::wstring> Names(IKQFileList* list)
{
    std::vector<std::wstring> out;
    for (ULONG i = 0; i < list->GetFileCount(); ++i) {
        BSTR b = list->GetFileName(i);
        out.emplace_back(b, SysStringLen(b));
        SysFreeString(b);
    }
    return out;
}

// The expected result is a parameter so that refusals can be checked too. A null text becomes an
// empty string, and SysFreeString accepts null.
std::wstring ListString(IKQFileList* list, HRESULT expected = S_OK)
{
    BSTR text = nullptr;
    EXPECT_EQ(list->GetListString(&text), expected);
    std::wstring s = text ? std::wstring(text, SysStringLen(text)) : L"";
    SysFreeString(text);
    return s;
}

// Tells a patterned list from a table list by its class id. The id starts zeroed, so a failed call
// matches neither class.
CLSID ClassOf(IKQFileList* list)
{
    CLSID clsid{};
    list->GetClassID(&clsid);
    return clsid;
}

// The bytes of a saved form with the given length field and text.
std::vector<BYTE> SavedBytes(LONG length, const std::wstring& text)
{
    std::vector<BYTE> bytes;
    Held<IStream> s(NewStream());
    CKQStreamHelper h(s.ptr);
    // The length is written as given and not taken from the text, so a record can claim -1 or 200
    // characters in front of a text of 14.
    h.PutInt32(length);
    h.PutUnicodeString(text.c_str(), static_cast<LONG>(text.size()));
    platform::ReadWholeStream(s.ptr, bytes);
    return bytes;
}

// A well-formed record: the length field counts the characters of the text, not its bytes.
std::vector<BYTE> Saved(const std::wstring& text) { return SavedBytes(static_cast<LONG>(text.size()), text); }

// The stream is released on return, while the loaded list lives on in the caller's hands.
HRESULT LoadFrom(const std::vector<BYTE>& bytes, IKQFileList** out)
{
    Held<IStream> s(NewStream(bytes));
    return KQLoadFileList(s.ptr, out);
}

TEST(FileList, PatternedRoundTripsThroughSavedFormAndListString)
{
    // The range crosses from one digit to two, which makes the padding visible: with four digits,
    // 9 gives 0009 and 10 gives 0010.
    Held<IKQFileList> list(KQGetFileList(L"D:\\s\\a_", L".dpx", 9, 12, 4));
    ASSERT_NE(list.ptr, nullptr);
    const std::vector<std::wstring> expected = {L"D:\\s\\a_0009.dpx", L"D:\\s\\a_0010.dpx", L"D:\\s\\a_0011.dpx",
                                                L"D:\\s\\a_0012.dpx"};
    EXPECT_EQ(Names(list.ptr), expected);
    EXPECT_EQ(ListString(list.ptr), L"D:\\s\\a_[9..12;4].dpx");

    Held<IStream> s(NewStream());
    // S_OK means dirty and S_FALSE means clean. A new list starts dirty, and a save with TRUE as
    // last argument clears the mark.
    EXPECT_EQ(list->IsDirty(), S_OK);
    ASSERT_EQ(KQSaveFileList(s.ptr, list.ptr, TRUE), S_OK);
    EXPECT_EQ(list->IsDirty(), S_FALSE);
    std::vector<BYTE> bytes;
    platform::ReadWholeStream(s.ptr, bytes);
    // The patterned record is a leading word and five fields split by semicolons: prefix, suffix,
    // first number, last number, digits.
    EXPECT_EQ(bytes, Saved(L"PATT:D:\\s\\a_;.dpx;9;12;4"));

    Rewind(s.ptr);
    Held<IKQFileList> loaded;
    ASSERT_EQ(KQLoadFileList(s.ptr, loaded.out()), S_OK);
    EXPECT_EQ(ClassOf(loaded.ptr), CLSID_KQPatternedFileList);
    EXPECT_EQ(Names(loaded.ptr), expected);

    // The bracketed list string is also an input format: parsing it must give the same four names.
    Held<IKQFileList> fromString(KQGetFileList(ListString(list.ptr).c_str()));
    EXPECT_EQ(Names(fromString.ptr), expected);
}

TEST(FileList, EmptyPrefixOrSuffixSurviveTheSavedForm)
{
    // An empty field leaves two separators side by side, or one right after the leading word, as
    // in PATT:;.dpx;3;5;2. A reader that skips empty fields would count four and fail. With both
    // ends empty the names are just 03, 04 and 05.
    for (auto [prefix, suffix] : {std::pair{L"", L".dpx"}, std::pair{L"a_", L""}, std::pair{L"", L""}}) {
        Held<IKQFileList> list(KQGetFileList(prefix, suffix, 3, 5, 2));
        Held<IStream> s(NewStream());
        ASSERT_EQ(list->Save(s.ptr, FALSE), S_OK);
        Rewind(s.ptr);
        Held<IKQFileList> loaded;
        ASSERT_EQ(KQLoadFileList(s.ptr, loaded.out()), S_OK);
        EXPECT_EQ(Names(loaded.ptr), Names(list.ptr));
    }
}

TEST(FileList, TableReloadsAsSaved)
{
    // Names that form a sequence still come back as the table that was saved.
    Held<IKQFileList> list(KQGetSingleFileList(L"D:\\s\\a_1.dpx"));
    Held<IKQTableFileList> table;
    // Both pointers lead to the same object, so names added through the table interface appear in
    // the list that is saved below.
    ASSERT_EQ(list->QueryInterface(IID_IKQTableFileList, reinterpret_cast<void**>(table.out())), S_OK);
    table->AddFile(L"D:\\s\\a_2.dpx");
    // A null name is stored as an empty one and still takes a place, which is why three names come
    // back.
    table->AddFile(nullptr);
    Held<IStream> s(NewStream());
    ASSERT_EQ(list->Save(s.ptr, TRUE), S_OK);
    Rewind(s.ptr);
    Held<IKQFileList> loaded;
    ASSERT_EQ(KQLoadFileList(s.ptr, loaded.out()), S_OK);
    EXPECT_EQ(ClassOf(loaded.ptr), CLSID_KQTableFileList);
    EXPECT_EQ(Names(loaded.ptr), (std::vector<std::wstring>{L"D:\\s\\a_1.dpx", L"D:\\s\\a_2.dpx", L""}));
}

TEST(FileList, NamesHoldingTheSeparatorAreRefusedNotCorrupted)
{
    Held<IKQFileList> table(KQGetSingleFileList(L"/s/take;1.dpx"));
    Held<IStream> s(NewStream());
    // The semicolon separates names in the saved text, so take;1.dpx would come back as two names.
    // The save has to refuse before it writes: the list stays dirty and the stream stays at zero
    // bytes.
    EXPECT_EQ(table->Save(s.ptr, TRUE), E_INVALIDARG);
    EXPECT_EQ(table->IsDirty(), S_OK);
    // The list string of a table uses the same separator and therefore refuses the same name.
    ListString(table.ptr, E_INVALIDARG);
    ULARGE_INTEGER size{};
    EXPECT_EQ(s->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, &size), S_OK);
    EXPECT_EQ(size.QuadPart, 0u);

    Held<IKQFileList> patterned(KQGetFileList(L"/s/take;", L".dpx", 1, 2, 0));
    EXPECT_EQ(patterned->Save(s.ptr, TRUE), E_INVALIDARG);
    // The pattern is found by its last brackets, so the list string still works.
    Held<IKQFileList> back(KQGetFileList(ListString(patterned.ptr).c_str()));
    EXPECT_EQ(Names(back.ptr), Names(patterned.ptr));
}

TEST(FileList, MalformedSavedFormsAreRefused)
{
    // Each case spoils one point of a valid record. PATT takes exactly five fields; TABL takes a
    // count and then that many names, each closed by a semicolon, so TABL:2;a;b; would be valid. A
    // count of 1 leaves b over and a count of 3 runs out of names. The last case has two bytes
    // where the length field alone needs four.
    const std::vector<std::pair<const char*, std::vector<BYTE>>> cases = {
        {"negative length", SavedBytes(-1, L"PATT:a;b;1;2;0")},
        {"huge length", SavedBytes(0x7FFFFFF0, L"PATT:a;b;1;2;0")},
        {"length beyond the stream", SavedBytes(200, L"PATT:a;b;1;2;0")},
        {"short record", SavedBytes(6, L"PATT:")},
        {"start after end", Saved(L"PATT:a;b;5;2;0")},
        {"negative number", Saved(L"PATT:a;b;-5;2;0")},
        {"number too large", Saved(L"PATT:a;b;1;99999999999;0")},
        {"six fields", Saved(L"PATT:a;x;b;1;2;0")},
        {"huge digits", Saved(L"PATT:a;b;1;2;999")},
        {"table without count", Saved(L"TABL:abc")},
        {"table count too high", Saved(L"TABL:3;a;b;")},
        {"table count too low", Saved(L"TABL:1;a;b;")},
        {"table huge count", Saved(L"TABL:4294967295;a;")},
        {"table without last separator", Saved(L"TABL:2;a;b")},
        {"truncated", {0x05, 0x00}},
    };
    for (const auto& [what, bytes] : cases) {
        // Starts as a non-null value to prove that a failed load sets the pointer to null. It is
        // not in a Held, whose destructor would call Release on that address if the load left it
        // alone.
        IKQFileList* list = reinterpret_cast<IKQFileList*>(0x1);
        EXPECT_TRUE(FAILED(LoadFrom(bytes, &list))) << what;
        EXPECT_EQ(list, nullptr) << what;
    }
    IKQFileList* list = nullptr;
    // Takes the text directly, without stream or length field, and applies the same range check: 9
    // may not come after 1.
    EXPECT_EQ(KQCreateFileList(L"PATT:a;b;9;1;0", &list), STG_E_INVALIDHEADER);
    EXPECT_EQ(list, nullptr);
}

TEST(FileList, TextsWithoutALeadingWordGiveAnEmptyTable)
{
    // The cast gives the three items one type; a bare nullptr would stop the compiler from
    // deducing it. The third text has a colon after the D, yet that is not taken as a leading
    // word, nor is the path added as a file.
    for (const wchar_t* text : {static_cast<const wchar_t*>(nullptr), L"", L"D:\\s\\a_1.dpx"}) {
        Held<IKQFileList> list;
        ASSERT_EQ(KQCreateFileList(text, list.out()), S_OK);
        EXPECT_EQ(ClassOf(list.ptr), CLSID_KQTableFileList);
        EXPECT_EQ(list->GetFileCount(), 0u);
    }
    EXPECT_EQ(KQCreateFileList(L"", nullptr), E_INVALIDARG);
    // A saved text longer than its length field is read up to that length.
    Held<IKQFileList> cut;
    // The first 14 characters are PATT:a;b;1;2;0. Reading on would add junk as a sixth field,
    // which is refused.
    ASSERT_EQ(LoadFrom(SavedBytes(14, L"PATT:a;b;1;2;0;junk"), cut.out()), S_OK);
    EXPECT_EQ(Names(cut.ptr), (std::vector<std::wstring>{L"a1b", L"a2b"}));
}

TEST(FileList, RangesAndExpansions)
{
    Held<IKQFileList> none(KQGetFileList(L"a_", L".dpx", 0, 0, 0));
    // The range 0 to 0 stands for no files, not for a single file numbered 0.
    EXPECT_EQ(none->GetFileCount(), 0u);
    BSTR* names = nullptr;
    ULONG count = 7;
    EXPECT_EQ(none->GetFileNames(&names, &count), E_UNEXPECTED);
    // The null argument is reported ahead of the empty list, which alone would give E_UNEXPECTED.
    EXPECT_EQ(none->GetFileNames(nullptr, &count), E_INVALIDARG);

    Held<IKQFileList> five(KQGetFileList(L"a_", L".dpx", 5, 7, 0));
    // Both ends belong to the range, so 5 to 7 gives three names. Zero digits means no padding.
    ASSERT_EQ(five->GetFileNames(&names, &count), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_STREQ(names[0], L"a_5.dpx");
    EXPECT_STREQ(names[2], L"a_7.dpx");
    for (ULONG i = 0; i < count; ++i)
        SysFreeString(names[i]);
    // The caller frees the strings one by one and then the array, which comes from the COM task
    // allocator.
    CoTaskMemFree(names);

    // An open-ended list names files one at a time but is never expanded whole.
    Held<IKQFileList> open(KQGetFileListFromPattern(L"a_[1..].dpx"));
    EXPECT_EQ(open->GetFileNames(&names, &count), E_UNEXPECTED);
    Held<IKQTableFileList> table;
    EXPECT_EQ(KQPatternedFileListToTableFileList(open.ptr, table.out()), E_UNEXPECTED);
    EXPECT_EQ(table.ptr, nullptr);
    CStringArray array;
    EXPECT_EQ(KQFileListToStringArray(open.ptr, array), E_UNEXPECTED);
    EXPECT_EQ(array.GetSize(), 0);
    // The list starts at 1, so index i names number i + 1. The last valid index therefore gives
    // 2147483647, and the next one would need a number above the limit.
    BSTR last = open->GetFileName(KQ_FILELIST_MAX_NUMBER - 1);
    EXPECT_STREQ(last, L"a_2147483647.dpx");
    SysFreeString(last);
    EXPECT_EQ(open->GetFileName(KQ_FILELIST_MAX_NUMBER), nullptr);

    Held<IKQPatternedFileList> rule;
    ASSERT_EQ(five->QueryInterface(IID_IKQPatternedFileList, reinterpret_cast<void**>(rule.out())), S_OK);
    // Refused changes must leave the rule as it was, so the range is read back as 5 to 7
    // afterwards. 0x80000000 is 2147483648, one above the largest number.
    EXPECT_EQ(rule->SetRange(9, 3), E_INVALIDARG);
    EXPECT_EQ(rule->SetRange(1, 0x80000000u), E_INVALIDARG);
    EXPECT_EQ(rule->SetDigits(KQ_FILELIST_MAX_DIGITS + 1), E_INVALIDARG);
    ULONG start = 0, end = 0;
    rule->GetRange(&start, &end);
    EXPECT_EQ(start, 5u);
    EXPECT_EQ(end, 7u);
    EXPECT_EQ(rule->GetRange(nullptr, &end), E_INVALIDARG);
    EXPECT_EQ(KQGetFileList(L"a", L"b", 9, 3, 0), nullptr);
}

TEST(FileList, EveryChangeMarksTheListDirty)
{
    Held<IKQFileList> patterned(KQGetFileList(L"a_", L".dpx", 1, 2, 0));
    Held<IKQFileList> table(KQGetSingleFileList(L"x"));
    Held<IKQPatternedFileList> rule;
    Held<IKQTableFileList> names;
    patterned->QueryInterface(IID_IKQPatternedFileList, reinterpret_cast<void**>(rule.out()));
    table->QueryInterface(IID_IKQTableFileList, reinterpret_cast<void**>(names.out()));
    // Pairs the list whose dirty mark is read with a change made through its other interface. The
    // table steps build on each other: x, then x y, then z y, sorted to y z, then z, then nothing.
    // RemoveFile(0) needs a name to be there, so keep the order.
    const std::vector<std::pair<IKQFileList*, std::function<HRESULT()>>> changes = {
        {patterned.ptr, [&] { return rule->SetPrefix(L"b_"); }},
        {patterned.ptr, [&] { return rule->SetSuffix(L".exr"); }},
        {patterned.ptr, [&] { return rule->SetRange(3, 4); }},
        {patterned.ptr, [&] { return rule->SetDigits(3); }},
        {table.ptr, [&] { return names->AddFile(L"y"); }},
        {table.ptr, [&] { return names->SetFile(0, L"z"); }},
        {table.ptr, [&] { return names->Sort(1); }},
        {table.ptr, [&] { return names->RemoveFile(0); }},
        {table.ptr, [&] { return names->RemoveAll(); }},
    };
    for (const auto& [list, change] : changes) {
        Held<IStream> s(NewStream());
        // Saving first clears the mark, so a dirty answer below can come only from this one
        // change.
        ASSERT_EQ(list->Save(s.ptr, TRUE), S_OK);
        ASSERT_EQ(list->IsDirty(), S_FALSE);
        ASSERT_EQ(change(), S_OK);
        EXPECT_EQ(list->IsDirty(), S_OK);
    }
    Held<IStream> s(NewStream());
    // An existing list cannot be refilled from a stream; KQLoadFileList creates a new one of the
    // class the record names.
    EXPECT_EQ(patterned->Load(s.ptr), E_NOTIMPL);
}

TEST(FileList, TableOperations)
{
    // Names are split by a zero and the text ends with two. Each \0 here is followed by a letter
    // or another escape; a digit from 0 to 7 after it would be read as part of an octal escape.
    Held<IKQFileList> list(KQGetFileListFromMultipleFileString(L"a_10.dpx\0a_9.dpx\0a_00009.dpx\0\0"));
    Held<IKQTableFileList> table;
    ASSERT_EQ(list->QueryInterface(IID_IKQTableFileList, reinterpret_cast<void**>(table.out())), S_OK);
    ASSERT_EQ(table->GetCount(), 3u);
    table->Sort(1);
    // Equal numbers fall back on the plain text, so the order never depends on the input.
    EXPECT_EQ(Names(list.ptr), (std::vector<std::wstring>{L"a_00009.dpx", L"a_9.dpx", L"a_10.dpx"}));
    // A semicolon follows every name, the last one too.
    EXPECT_EQ(ListString(list.ptr), L"a_00009.dpx;a_9.dpx;a_10.dpx;");

    // Setting past the end grows the table: with three names, index 4 first needs an empty name at
    // index 3.
    EXPECT_EQ(table->SetFile(4, L"e"), S_OK);
    EXPECT_EQ(Names(list.ptr), (std::vector<std::wstring>{L"a_00009.dpx", L"a_9.dpx", L"a_10.dpx", L"", L"e"}));
    EXPECT_EQ(table->SetFile(KQ_FILELIST_MAX_NAMES, L"x"), E_INVALIDARG);
    // Five names make 4 the last index. Reading one past it gives null through either interface,
    // while removing there is an error.
    EXPECT_EQ(table->GetFile(5), nullptr);
    EXPECT_EQ(list->GetFileName(5), nullptr);
    EXPECT_EQ(table->RemoveFile(5), E_INVALIDARG);
    EXPECT_EQ(table->RemoveFile(0), S_OK);
    EXPECT_STREQ(table->GetFile(0), L"a_9.dpx");
    EXPECT_EQ(KQGetFileListFromMultipleFileString(nullptr), nullptr);

    // Interfaces: the list's own two, anything else E_NOTIMPL.
    void* other = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(list->QueryInterface(IID_IKQPatternedFileList, &other), E_NOTIMPL);
    EXPECT_EQ(other, nullptr);
}

TEST(FileList, CloneConvertAndCopyNames)
{
    Held<IKQFileList> patterned(KQGetFileList(L"/s/a_", L".dpx", 1, 3, 2));
    Held<IKQFileList> clone;
    ASSERT_EQ(KQCloneFileList(patterned.ptr, clone.out()), S_OK);
    EXPECT_EQ(ClassOf(clone.ptr), CLSID_KQPatternedFileList);
    EXPECT_EQ(Names(clone.ptr), Names(patterned.ptr));

    Held<IKQTableFileList> table;
    ASSERT_EQ(KQPatternedFileListToTableFileList(patterned.ptr, table.out()), S_OK);
    ASSERT_EQ(table->GetCount(), 3u);
    // Index 2 of a range starting at 1 is number 3, padded to the pattern's two digits.
    EXPECT_STREQ(table->GetFile(2), L"/s/a_03.dpx");

    Held<IKQFileList> tableList;
    table->QueryInterface(IID_IKQFileList, reinterpret_cast<void**>(tableList.out()));
    Held<IKQFileList> tableClone;
    ASSERT_EQ(KQCloneFileList(tableList.ptr, tableClone.out()), S_OK);
    EXPECT_EQ(ClassOf(tableClone.ptr), CLSID_KQTableFileList);
    CStringArray array;
    array.Add(L"first");
    // Names are appended: the entry already in the array stays first, so one and three make four.
    ASSERT_EQ(KQFileListToStringArray(tableClone.ptr, array), S_OK);
    ASSERT_EQ(array.GetSize(), 4);
    EXPECT_EQ(array[0], L"first");
    EXPECT_EQ(array[3], L"/s/a_03.dpx");
    EXPECT_EQ(KQCloneFileList(nullptr, clone.out()), E_POINTER);
}

TEST(FileList, RootFolders)
{
    // Only the forward slash splits folder from name; a backslash is an ordinary character. In the
    // first row the name part is therefore \a_, and in the second it is empty. A new folder that
    // ends in a slash does not get another.
    struct Case {
        const wchar_t* prefix;
        const wchar_t* folder;
        const wchar_t* newPrefix;
    } cases[] = {
        {L"/s/Card\\A001/\\a_", L"/n\\ew", L"/n\\ew/\\a_"},
        {L"/s/", L"/new", L"/new/"},
        {L"/s/a_", L"/new/", L"/new/a_"},
        {L"/s/a_", L"/new", L"/new/a_"},
    };
    for (const Case& c : cases) {
        Held<IKQFileList> list(KQGetFileList(c.prefix, L".dpx", 1, 2, 4));
        ASSERT_EQ(KQSetFileListRootDir(list.ptr, c.folder), 1);
        Held<IKQPatternedFileList> rule;
        list->QueryInterface(IID_IKQPatternedFileList, reinterpret_cast<void**>(rule.out()));
        EXPECT_STREQ(rule->GetPrefix(), c.newPrefix);
    }

    Held<IKQFileList> table(KQGetFileListFromMultipleFileString(L"/s\\x/a_1.dpx\0/t/b.dpx\0\0"));
    ASSERT_EQ(KQSetFileListRootDir(table.ptr, L"/new"), 1);
    // Files from different folders all end up in the new one, each keeping the part after its last
    // slash.
    EXPECT_EQ(Names(table.ptr), (std::vector<std::wstring>{L"/new/a_1.dpx", L"/new/b.dpx"}));
    wchar_t folder[16];
    ASSERT_EQ(KQGetFileListRootDir(table.ptr, folder, 16), 1);
    EXPECT_STREQ(folder, L"/new");
    // A folder that does not fit is refused, not cut.
    EXPECT_EQ(KQGetFileListRootDir(table.ptr, folder, 4), 0);
    Held<IKQFileList> empty(KQGetFileListFromMultipleFileString(L""));
    EXPECT_EQ(KQSetFileListRootDir(empty.ptr, L"/new"), 0);
    EXPECT_EQ(KQGetFileListRootDir(empty.ptr, folder, 16), 0);
    EXPECT_EQ(KQGetFileListRootDir(nullptr, folder, 16), 0);
}

} // namespace

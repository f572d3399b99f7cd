/*
 * Checks the path functions: normal form, comparison, joining, translation, name validation and
 * file access. The pure string tests feed literals, many of them from tables, while the PathFiles
 * tests create real files and links in a temporary folder that is removed after each test. A rule
 * running through the string tests is that "/" separates names and a backslash is mostly an
 * ordinary character, with a leading pair of backslashes marking a network path. Many tests also
 * pin down what happens to the output buffer when a call fails.
 */
#include <corbel/file_paths.h>

#include <platform/file.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The buffer starts out full of "#", so if the call left out its terminator, the rest of the
// filling would show up in the returned string. S_OK is expected for each size, including those
// that cut the result.
std::wstring normalize(const wchar_t* in, bool lower, UINT size = MAX_PATH + 1)
{
    std::wstring out(size, L'#');
    EXPECT_EQ(KQFilePathNormalizeEx(in, out.data(), size, lower ? TRUE : FALSE), S_OK);
    return out.c_str();
}

TEST(PathNormalisation, Table)
{
    struct Case {
        const wchar_t* in;
        bool lower;
        const wchar_t* out;
    };
    // Runs of separators shrink to one and a trailing one goes, but a root keeps its separator:
    // "c:/" stays as it is. At the very start two separators survive as the mark of a network
    // path, so "///a" becomes "//a" and not "/a". Lowering covers letters beyond ASCII as well.
    const Case cases[] = {
        {L"C:/Dir//Sub/", true, L"c:/dir/sub"},
        {L"c:/", true, L"c:/"},
        {L"//Server///Share", true, L"//server/share"},
        {L"//Server///Share", false, L"//Server/Share"},
        {L"///a", false, L"//a"},
        {L"/home/User/Clip.MOV", false, L"/home/User/Clip.MOV"},
        {L"/", true, L"/"},
        {L"a//", true, L"a"},
        {L"", true, L""},
        {L"ÄB/Ç", true, L"äb/ç"},
        // Backslashes are characters of names, kept wherever they stand.
        {L"/Card\\A001//\\x\\/", false, L"/Card\\A001/\\x\\"},
        {L"a\\\\", true, L"a\\\\"},
        {L"\\", true, L"\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize(c.in, c.lower), c.out) << platform::ToUtf8(c.in);
    EXPECT_EQ(KQFilePathNormalize(L"X", nullptr, 4), E_POINTER);
    wchar_t buf[4];
    EXPECT_EQ(KQFilePathNormalize(nullptr, buf, 4), E_POINTER);
}

TEST(PathNormalisation, ShortDestinationIsCutAndTerminated)
{
    // Three characters fit: "/a/" loses its cut-off trailing separator.
    EXPECT_EQ(normalize(L"/a/bcd", false, 4), L"/a");
    // The size counts the terminator, so 4 leaves room for "abc". A cut is not reported as an
    // error.
    EXPECT_EQ(normalize(L"abcdef", false, 4), L"abc");
}

TEST(PathComparison, EqualityAndAncestry)
{
    // Both sides are compared in normal form and without regard to case, so doubled and trailing
    // separators make no difference.
    EXPECT_TRUE(KQArePathsEqual(L"/Dir//Sub/", L"/dir/sub"));
    EXPECT_FALSE(KQArePathsEqual(L"/dir", L"/dir2"));
    EXPECT_FALSE(KQArePathsEqual(L"/Card\\A001", L"/Card/A001"));
    EXPECT_FALSE(KQArePathsEqual(nullptr, L"x"));
    // Long paths that differ only beyond 260 characters are different paths.
    const std::wstring longA = L"/" + std::wstring(300, L'a') + L"/x";
    // Each path has 303 characters and differs in the last one, so a comparison through fixed
    // buffers of MAX_PATH would call them equal.
    const std::wstring longB = L"/" + std::wstring(300, L'a') + L"/y";
    EXPECT_FALSE(KQArePathsEqual(longA.c_str(), longB.c_str()));

    struct Case {
        const wchar_t* ancestor;
        const wchar_t* candidate;
        BOOL under;
    };
    // An ancestor has to end where a name ends: "c:/a" is a textual prefix of "c:/ab" but not its
    // ancestor. A path counts as its own descendent, and the order matters, as "/home/u" does not
    // lie under "/home/u/media".
    const Case cases[] = {
        {L"c:/a", L"c:/ab", FALSE},
        {L"c:/a/", L"C:/A/B", TRUE},
        {L"c:", L"c:/anything/at/all", TRUE},
        {L"c:/a", L"c:/a", TRUE},
        {L"c:/a", L"d:/a/b", FALSE},
        {L"/card/Card", L"/card/Card\\A001", FALSE},
        {L"/card/Card\\A001", L"/card/Card\\A001/x.dpx", TRUE},
        {L"/home/u", L"/home/u/media/clip.mov", TRUE},
        {L"/home/u", L"/home/user", FALSE},
        {L"/home/u/media", L"/home/u", FALSE},
        {L"/", L"/anything", TRUE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KQIsDescendentPath(c.ancestor, c.candidate), c.under)
            << platform::ToUtf8(c.ancestor) << " / " << platform::ToUtf8(c.candidate);
    EXPECT_FALSE(KQIsDescendentPath(nullptr, L"/a"));
}

TEST(PathComparison, AppendRootAndNetworkTests)
{
    // Twelve elements hold eleven characters and the terminator. The appends below build on one
    // another, so their order matters.
    wchar_t buf[12] = L"/a";
    EXPECT_TRUE(KQPathAppend_s(buf, 12, L"b"));
    EXPECT_STREQ(buf, L"/a/b");
    // A part that brings its own leading separator does not get a second one.
    EXPECT_TRUE(KQPathAppend_s(buf, 12, L"/c"));
    EXPECT_STREQ(buf, L"/a/b/c");
    // The backslash belongs to the name "\d", so a separator is still put in front of it.
    EXPECT_TRUE(KQPathAppend_s(buf, 12, L"\\d"));
    EXPECT_STREQ(buf, L"/a/b/c/\\d");
    // The buffer holds 9 characters by now; a separator and 7 more would make 17, beyond the 11
    // that fit. A failed append must leave the buffer as it was, not half extended.
    EXPECT_FALSE(KQPathAppend_s(buf, 12, L"toolong"));
    EXPECT_STREQ(buf, L"/a/b/c/\\d");
    EXPECT_FALSE(KQPathAppend_s(buf, 12, L""));
    EXPECT_FALSE(KQPathAppend_s(buf, 12, nullptr));

    // Two equal leading separators of either kind make a network path. A mixed pair such as "/\"
    // does not, because there the backslash begins a name.
    EXPECT_TRUE(KQIsNetworkPath(L"\\\\server\\share"));
    EXPECT_TRUE(KQIsNetworkPath(L"//server/share"));
    EXPECT_FALSE(KQIsNetworkPath(L"\\"));
    EXPECT_FALSE(KQIsNetworkPath(L"/\\x"));
    EXPECT_FALSE(KQIsNetworkPath(L"c:\\x"));
    EXPECT_FALSE(KQIsNetworkPath(L"/home/u"));

    EXPECT_TRUE(KQIsRootDir(L"/"));
    EXPECT_FALSE(KQIsRootDir(L"\\"));
    EXPECT_FALSE(KQIsRootDir(L"/a"));
    EXPECT_FALSE(KQIsRootDir(L"/home"));
}

TEST(PathTranslation, NetworkAndLocalNames)
{
    wchar_t out[MAX_PATH];
    EXPECT_EQ(KQGetUniversalName(L"//Server//Share/x", out, MAX_PATH), S_OK);
    EXPECT_STREQ(out, L"//Server/Share/x");
    // A local path has no network name. The output is emptied on this failure, so the result of
    // the call before cannot be mistaken for an answer.
    EXPECT_EQ(KQGetUniversalName(L"/home/u", out, MAX_PATH), STG_E_PATHNOTFOUND);
    EXPECT_STREQ(out, L"");
    EXPECT_EQ(KQGetUniversalName(L"/home/u", nullptr, MAX_PATH), E_INVALIDARG);
    EXPECT_EQ(KQGetUniversalName(L"/home/u", out, 0), E_INVALIDARG);

    // The local name drops doubled separators, "." steps and the trailing separator, but keeps the
    // case of the letters.
    EXPECT_EQ(KQGetLocalPathName(L"/Home//U/./Media/", out, MAX_PATH), S_OK);
    EXPECT_STREQ(out, L"/Home/U/Media");
    EXPECT_EQ(KQGetLocalPathName(L"\\\\server\\share\\x", out, MAX_PATH), STG_E_PATHNOTFOUND);
    // A size of 2 is refused as an argument. A size of 5 is accepted, and then the 12 characters
    // of the path do not fit, which gives a different error.
    EXPECT_EQ(KQGetLocalPathName(L"/x", out, 2), E_INVALIDARG);
    EXPECT_EQ(KQGetLocalPathName(L"/a/long/path", out, 5), STG_E_PATHNOTFOUND);
    EXPECT_FALSE(IsDriveOrPathSubstituted(L"/tmp"));
}

TEST(FileNames, Validation)
{
    struct Case {
        const wchar_t* name;
        BOOL valid;
    };
    // Reserved names are matched without their extension and regardless of case, so "con.txt"
    // fails, while "com10.dat" passes because 10 is no device number. The last part of a path is
    // checked as a name, as "folder/FILESTILLS" shows, but a wildcard in a folder part also makes
    // the whole path invalid.
    const Case cases[] = {
        {L"clip 1.mov", TRUE},
        {L"/home/u/media/clip 1.mov", TRUE},
        {L"con.txt", FALSE},
        {L"CLOCK$", FALSE},
        {L"lpt9.dat", FALSE},
        {L"com10.dat", TRUE},
        {L"   ", FALSE},
        {L"   .mov", FALSE},
        {L"Cache.mov", FALSE},
        {L"folder/FILESTILLS", FALSE},
        {L"file1.mov", TRUE},
        {L"a*b.mov", FALSE},
        {L"a?b", FALSE},
        {L"a|b", FALSE},
        {L"a\"b", FALSE},
        {L"a<b>", FALSE},
        {L"a\tb", FALSE},
        {L"dir*/clip.mov", FALSE},
        {L"/Card\\A001/clip.mov", TRUE},
        {L"c:\\dir\\clip.mov", FALSE}, // one name holding a backslash and a colon
        {L"clip.mo:v", FALSE},
        {L"", FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KQIsValidFileName(c.name), c.valid) << platform::ToUtf8(c.name);
    EXPECT_FALSE(KQIsValidFileName(nullptr));
    // 260 characters are refused and 250 accepted; the exact limit in between is not fixed by this
    // test.
    const std::wstring tooLong(MAX_PATH, L'a');
    EXPECT_FALSE(KQIsValidFileName(tooLong.c_str()));
    EXPECT_TRUE(KQIsValidFileName(tooLong.substr(0, 250).c_str()));
}

TEST(FileNames, Cleaning)
{
    // The cleaning works in place, so this has to be a writable array. Ten characters are replaced
    // one for one, which keeps the length, and the space and the dot survive. The letter after
    // \x01 must not be a hex digit, or it would become part of the escape.
    wchar_t name[] = L"a\"b*c/d:e<f>g?h\\i|j\x01k l.mov";
    KQCleanWin32FileName(name);
    EXPECT_STREQ(name, L"a_b_c_d_e_f_g_h_i_j_k l.mov");
    KQCleanWin32FileName(nullptr);
}

// Gives each test a fresh folder with two separate files, "a" and "b", plus a hard link "a2" and a
// symbolic link "alink" that both lead to "a".
class PathFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so the template must be a writable
        // array.
        char tmpl[] = "/tmp/corbel_paths_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete on disk before the links are made.
        std::ofstream(root_ + "/a") << "a";
        std::ofstream(root_ + "/b") << "b";
        fs::create_hard_link(root_ + "/a", root_ + "/a2");
        fs::create_symlink(root_ + "/a", root_ + "/alink");
    }
    void TearDown() override { fs::remove_all(root_); }
    // Returns a new string, so the pointer from at(...).c_str() is good until the end of the full
    // expression and must not be stored.
    std::wstring at(const char* rel) const { return platform::FromNativePath(root_ + "/" + rel); }
    std::string root_;
};

TEST_F(PathFiles, EquivalenceLongNamesAndLongPathAccess)
{
    EXPECT_EQ(KQFilePathsAreEquivalent(at("a").c_str(), at("a2").c_str()), S_OK);
    EXPECT_EQ(KQFilePathsAreEquivalent(at("a").c_str(), at("alink").c_str()), S_OK);
    // S_FALSE is a success code too, so callers have to compare with S_OK; SUCCEEDED would accept
    // different files. A missing file also counts as "not the same", not as an error.
    EXPECT_EQ(KQFilePathsAreEquivalent(at("a").c_str(), at("b").c_str()), S_FALSE);
    EXPECT_EQ(KQFilePathsAreEquivalent(at("a").c_str(), at("missing").c_str()), S_FALSE);
    EXPECT_EQ(KQFilePathsAreEquivalent(nullptr, at("a").c_str()), E_POINTER);

    wchar_t out[MAX_PATH];
    EXPECT_EQ(KQGetLongPathName(at("a").c_str(), out, MAX_PATH), S_OK);
    EXPECT_EQ(std::wstring(out), at("a"));
    EXPECT_EQ(KQGetLongPathName(at("missing").c_str(), out, MAX_PATH), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    // A buffer that is too small gives the same error as a missing file.
    EXPECT_EQ(KQGetLongPathName(at("a").c_str(), out, 3), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(KQGetLongPathName(nullptr, out, MAX_PATH), E_INVALIDARG);

    HANDLE h = KQCreateFile(at("a").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(KQGetFileAttributes(at("a").c_str()), FILE_ATTRIBUTE_NORMAL);
    // The long path prefix is accepted in front of a native path and leads to the same file.
    EXPECT_EQ(KQGetFileAttributes((L"\\\\?\\" + at("a")).c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(KQCreateFile(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    // Read directly after the failing call, since later calls may replace the last error.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(KQGetFileAttributes(nullptr), INVALID_FILE_ATTRIBUTES);
}

TEST_F(PathFiles, MonikersNameAndOpenCompoundFiles)
{
    const std::wstring document = at("doc.stg");
    {
        // The document is created for exclusive use, so stream and storage have to be released
        // before the moniker can open the file again below.
        IStorage* made = nullptr;
        ASSERT_EQ(StgCreateDocfile(document.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &made),
                  S_OK);
        IStream* stream = nullptr;
        ASSERT_EQ(made->CreateStream(L"Body", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream),
                  S_OK);
        stream->Release();
        ASSERT_EQ(made->Commit(STGC_DEFAULT), S_OK);
        made->Release();
    }
    IMoniker* moniker = nullptr;
    ASSERT_EQ(KQCreateFileMoniker(document.c_str(), &moniker), S_OK);
    EXPECT_EQ(KQCreateFileMoniker(document.c_str(), nullptr), E_POINTER);

    // The storage comes with the context it was bound in: share-deny-write.
    IBindCtx* context = nullptr;
    IStorage* storage = nullptr;
    ASSERT_EQ(KQGetStorageOfMonikerForRead(moniker, &context, &storage), S_OK);
    ASSERT_NE(context, nullptr);
    ASSERT_NE(storage, nullptr);
    // The nines are filler that GetBindOptions must overwrite, which proves that the zeros checked
    // below were really written.
    BIND_OPTS options{sizeof(BIND_OPTS), 9, 9, 9};
    EXPECT_EQ(context->GetBindOptions(&options), S_OK);
    EXPECT_EQ(options.cbStruct, 16u);
    EXPECT_EQ(options.grfFlags, 0u);
    EXPECT_EQ(options.grfMode, 0x20u);
    EXPECT_EQ(options.dwTickCountDeadline, 0u);
    IStream* body = nullptr;
    // Structured storage requires exclusive sharing for a stream opened inside a storage, even for
    // reading.
    EXPECT_EQ(storage->OpenStream(L"Body", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &body), S_OK);
    if (body)
        body->Release();
    storage->Release();
    context->Release();

    // A file that is missing or no compound file: both outputs stay null.
    for (const char* name : {"missing.stg", "a"}) {
        IMoniker* bad = nullptr;
        ASSERT_EQ(KQCreateFileMoniker(at(name).c_str(), &bad), S_OK);
        // Starting from pointers that are not null shows that the failing call itself clears both
        // outputs.
        context = reinterpret_cast<IBindCtx*>(1);
        storage = reinterpret_cast<IStorage*>(1);
        EXPECT_TRUE(FAILED(KQGetStorageOfMonikerForRead(bad, &context, &storage))) << name;
        EXPECT_EQ(context, nullptr);
        EXPECT_EQ(storage, nullptr);
        bad->Release();
    }
    EXPECT_EQ(KQGetStorageOfMonikerForRead(nullptr, &context, &storage), E_POINTER);

    // The path of a plain file moniker, and of a composite's first part.
    wchar_t path[MAX_PATH];
    ASSERT_EQ(KQGetFilePathFromMoniker(moniker, path, MAX_PATH), S_OK);
    EXPECT_EQ(std::wstring(path), document);
    IMoniker* second = nullptr;
    IMoniker* composite = nullptr;
    ASSERT_EQ(KQCreateFileMoniker(at("b").c_str(), &second), S_OK);
    ASSERT_EQ(CreateGenericComposite(moniker, second, &composite), S_OK);
    ASSERT_EQ(KQGetFilePathFromMoniker(composite, path, MAX_PATH), S_OK);
    EXPECT_EQ(std::wstring(path), document);
    // The size counts the terminator. One element less is refused outright; unlike the normalising
    // functions, this call does not cut the path.
    const UINT exact = static_cast<UINT>(document.size() + 1);
    EXPECT_EQ(KQGetFilePathFromMoniker(moniker, path, exact), S_OK);
    EXPECT_EQ(KQGetFilePathFromMoniker(moniker, path, exact - 1), E_INVALIDARG);
    EXPECT_EQ(KQGetFilePathFromMoniker(moniker, nullptr, MAX_PATH), E_POINTER);
    // The composite keeps references of its own to its parts, so all three monikers are released
    // here.
    composite->Release();
    second->Release();
    moniker->Release();
}

} // namespace

/*
 * Runs the file operations on real temporary folders and checks both the returned codes and what
 * is left on disk. Cases that would ask the user run in server mode, where the question goes to a
 * log that the test reads back. Small tmpfs mounts provide volumes without enough space, and
 * kernel folders provide places that even root cannot write to. The clip name tests register fake
 * objects for the project lookup and set the running mode, which decides which of them is asked.
 */
#include "corbel_test_support.h"
#include "generic_objects_fixture.h"

#include <corbel/cpm.h>

#include <corbel/file_operations.h>
#include <corbel/running_mode.h>

#include <platform/file.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace corbel_test;

namespace {

// Looks at one level only. A set makes the result independent of the order in which the file
// system lists its entries.
std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// A small tmpfs of the given size, when this process may mount one.
class SmallVolume {
public:
    explicit SmallVolume(const std::string& folder, const char* size) : m_folder(folder)
    {
        fs::create_directories(folder);
        const std::string options = std::string("size=") + size;
        // Mounting needs a privilege that a test run may lack. A failure is only remembered, and
        // the tests ask mounted() and skip.
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    // Unmounts just what this object mounted. Declare it after the temporary folder: destruction
    // runs in reverse, so the volume is gone before the folder around it is removed.
    ~SmallVolume()
    {
        if (m_mounted)
            ::umount(m_folder.c_str());
    }
    bool mounted() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted = false;
};

// Adds a temporary folder to the server mode fixture, for tests that read the messages back from
// the server log.
class ServerModeFiles : public ServerModeTest {
protected:
    TempFolder tmp;
};

TEST(FolderChains, FileFlagDecidesTheLastComponent)
{
    TempFolder tmp;
    // TRUE says that the last component is a file name, so the chain stops at a/b. The same path
    // with FALSE below makes c.txt a folder as well.
    EXPECT_EQ(KQCreateDirectories(tmp.path("a/b/c.txt").c_str(), TRUE), S_OK);
    EXPECT_TRUE(fs::is_directory(tmp.native() + "/a/b"));
    EXPECT_FALSE(fs::exists(tmp.native() + "/a/b/c.txt"));
    EXPECT_EQ(KQCreateDirectories(tmp.path("a/b/c.txt").c_str(), FALSE), S_OK);
    EXPECT_TRUE(fs::is_directory(tmp.native() + "/a/b/c.txt"));
    // Existing folders are fine; a relative path is taken from the current folder.
    EXPECT_EQ(KQCreateDirectories(tmp.path("a").c_str(), FALSE), S_OK);
    // The current folder belongs to the whole process and has to be put back for the tests that
    // follow.
    const auto previous = fs::current_path();
    fs::current_path(tmp.native());
    EXPECT_EQ(KQCreateDirectories(L"rel/x\\y", FALSE), S_OK);
    fs::current_path(previous);
    // The backslash does not separate here: rel gets one sub-folder whose name contains it.
    EXPECT_TRUE(fs::is_directory(tmp.native() + "/rel/x\\y"));
}

TEST(FolderChains, Failures)
{
    TempFolder tmp;
    // A single name of 300 characters is over the 255 that Linux file systems commonly allow.
    const std::wstring tooLong = tmp.path(std::string(300, 'x'));
    EXPECT_EQ(KQCreateDirectories(tooLong.c_str(), FALSE), STG_FROM_WIN32(ERROR_BAD_PATHNAME));
    // Spells out the value built above: ERROR_BAD_PATHNAME is 161, or 0xA1, placed in the storage
    // facility, 3.
    EXPECT_EQ(KQCreateDirectories(tooLong.c_str(), FALSE), static_cast<HRESULT>(0x800300A1u));
    std::ofstream(tmp.native() + "/file") << "x";
    // The parent exists but is a file, so nothing can be created below it.
    EXPECT_EQ(KQCreateDirectories(tmp.path("file/sub").c_str(), FALSE), STG_E_PATHNOTFOUND);
    // Unwritable even for root: the kernel's object folders take no new entries.
    EXPECT_TRUE(FAILED(KQCreateDirectories(L"/sys/kq_not_allowed/x", FALSE)));
    EXPECT_FALSE(fs::exists("/sys/kq_not_allowed"));
    EXPECT_EQ(KQCreateDirectories(nullptr, FALSE), E_POINTER);
}

TEST(TreeDeletion, LinksAreRemovedNeverFollowed)
{
    // The tree holds a link to a folder, a link to a file and a link to nothing. Their targets lie
    // outside, so following one during deletion would destroy precious. The dangling link matters
    // because a plain existence check follows it and reports nothing there, while its entry still
    // keeps the folder from being removed.
    TempFolder tmp;
    const std::string tree = tmp.native() + "/tree", outside = tmp.native() + "/outside";
    fs::create_directories(tree + "/sub/deeper");
    fs::create_directories(outside + "/keep");
    std::ofstream(tree + "/a.mov") << "a";
    std::ofstream(tree + "/sub/deeper/b.wav") << "b";
    std::ofstream(outside + "/keep/precious") << "p";
    fs::create_directory_symlink(outside, tree + "/sub/to_outside");
    fs::create_symlink(outside + "/keep/precious", tree + "/file_link");
    fs::create_symlink(tmp.native() + "/missing", tree + "/dangling");

    EXPECT_EQ(KQRecursiveDelete(tmp.path("tree").c_str()), S_OK);
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(outside + "/keep/precious"));

    // A link given as the folder goes alone.
    fs::create_directory_symlink(outside, tmp.native() + "/link_root");
    EXPECT_EQ(KQRecursiveDelete(tmp.path("link_root").c_str()), S_OK);
    // symlink_status looks at the link itself, where a plain exists would look at the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.native() + "/link_root")));
    EXPECT_TRUE(fs::exists(outside + "/keep/precious"));

    // A folder that is already gone counts as deleted, not as an error.
    EXPECT_EQ(KQRecursiveDelete(tmp.path("missing").c_str()), S_OK);
    EXPECT_EQ(KQRecursiveDelete(nullptr), E_POINTER);
}

TEST(TreeDeletion, FailuresAreReported)
{
    // Entries of the process folder cannot be removed by anyone.
    const HRESULT hr = KQRecursiveDelete(L"/proc/self/fd");
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    // Failures come back as storage codes, whatever call underneath produced them.
    EXPECT_EQ(HRESULT_FACILITY(hr), FACILITY_STORAGE);
}

TEST(TreeDeletion, SafeDeletionRefusesReadOnlyFolders)
{
    TempFolder tmp;
    fs::create_directories(tmp.native() + "/t/ro");
    std::ofstream(tmp.native() + "/t/f") << "x";
    ASSERT_TRUE(SetFileAttributesW(tmp.path("t/ro").c_str(), FILE_ATTRIBUTE_READONLY));
    // The read-only folder is one level down, so the check has to walk the tree and not just look
    // at t.
    EXPECT_FALSE(KQTestSafeToDelete(tmp.path("t").c_str()));
    EXPECT_EQ(KQSafeRecursiveDelete(tmp.path("t").c_str()), E_FAIL);
    // The whole tree is checked before anything is removed; a refusal must not leave half a tree.
    EXPECT_TRUE(fs::exists(tmp.native() + "/t/f"));
    ASSERT_TRUE(SetFileAttributesW(tmp.path("t/ro").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(KQTestSafeToDelete(tmp.path("t").c_str()));
    EXPECT_TRUE(KQTestSafeToDelete(tmp.path("t/f").c_str()));
    // A missing path is refused here, although KQRecursiveDelete accepts one.
    EXPECT_FALSE(KQTestSafeToDelete(tmp.path("none").c_str()));
    EXPECT_EQ(KQSafeRecursiveDelete(tmp.path("t").c_str()), S_OK);
    EXPECT_FALSE(fs::exists(tmp.native() + "/t"));
}

TEST(ShellOperations, CopyMoveRenameDelete)
{
    TempFolder tmp;
    fs::create_directories(tmp.native() + "/src/sub");
    fs::create_directories(tmp.native() + "/dst");
    std::ofstream(tmp.native() + "/src/sub/clip.mov") << "clip";
    std::ofstream(tmp.native() + "/one.txt") << "1";

    const std::wstring missing = tmp.path("missing");
    const wchar_t* one[] = {missing.c_str()};
    // Deleting one missing path succeeds, while copying it is an error because there is no source.
    EXPECT_EQ(KQSHFileOperation(FO_DELETE, one, nullptr, 1, 0), 0);
    EXPECT_EQ(KQSHFileOperation(FO_COPY, one, nullptr, 1, 0), -1);
    EXPECT_EQ(KQSHFileOperation(FO_DELETE, nullptr, nullptr, 1, 0), -1);
    EXPECT_EQ(KQCopyFileOp(nullptr, tmp.path("dst").c_str(), 0), -1);

    EXPECT_EQ(KQCopyFileOp(tmp.path("src").c_str(), tmp.path("dst").c_str(), 0), 0);
    // When the target folder exists, the source folder goes into it under its own name rather than
    // being merged with it.
    EXPECT_TRUE(fs::exists(tmp.native() + "/dst/src/sub/clip.mov"));
    const std::wstring src = tmp.path("one.txt");
    const wchar_t* move[] = {src.c_str()};
    EXPECT_EQ(KQSHFileOperation(FO_MOVE, move, tmp.path("dst").c_str(), 1, 0), 0);
    EXPECT_TRUE(fs::exists(tmp.native() + "/dst/one.txt"));
    const std::wstring moved = tmp.path("dst/one.txt");
    const wchar_t* rename[] = {moved.c_str()};
    // A rename takes the full new path, where the move above took only the folder to go to.
    EXPECT_EQ(KQSHFileOperation(FO_RENAME, rename, tmp.path("dst/two.txt").c_str(), 1, 0), 0);
    EXPECT_TRUE(fs::exists(tmp.native() + "/dst/two.txt"));

    // One folder and one file go in a single call; the count tells how many entries of the array
    // are used.
    const std::wstring a = tmp.path("dst/src"), b = tmp.path("dst/two.txt");
    const wchar_t* both[] = {a.c_str(), b.c_str()};
    EXPECT_EQ(KQRemoveFileOp(both, 2, 0), 0);
    EXPECT_TRUE(namesIn(tmp.native() + "/dst").empty());
    // The same two paths are gone by now, and this delete of both is expected to report a failure.
    EXPECT_NE(KQSHFileOperation(FO_DELETE, both, nullptr, 2, 0), 0);

    // A link laid under a copy's name, or under a name in a folder it copies, is replaced by
    // the copy, never written through.
    const auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::ofstream(tmp.native() + "/sentinel") << "keep";
    fs::create_symlink(tmp.native() + "/sentinel", tmp.native() + "/dst/copy.txt");
    std::ofstream(tmp.native() + "/two.txt") << "2";
    EXPECT_EQ(KQCopyFileOp(tmp.path("two.txt").c_str(), tmp.path("dst/copy.txt").c_str(), 0), 0);
    // The earlier delete emptied dst, so the folders are built again with a link at exactly the
    // place where the copy will put clip.mov.
    fs::create_directories(tmp.native() + "/dst/src/sub");
    fs::create_symlink(tmp.native() + "/sentinel", tmp.native() + "/dst/src/sub/clip.mov");
    EXPECT_EQ(KQCopyFileOp(tmp.path("src").c_str(), tmp.path("dst").c_str(), 0), 0);
    for (const char* copy : {"/dst/copy.txt", "/dst/src/sub/clip.mov"}) {
        SCOPED_TRACE(copy);
        // is_symlink does not follow the link, so this proves that the entry itself was replaced.
        EXPECT_FALSE(fs::is_symlink(tmp.native() + copy));
    }
    EXPECT_EQ(bytesOf(tmp.native() + "/dst/copy.txt"), "2");
    EXPECT_EQ(bytesOf(tmp.native() + "/dst/src/sub/clip.mov"), "clip");
    // Writing through a link would have left 2 or clip in here.
    EXPECT_EQ(bytesOf(tmp.native() + "/sentinel"), "keep");
}

TEST_F(ServerModeFiles, OverwriteConfirmation)
{
    // A new file may be written, and the test leaves nothing behind.
    EXPECT_TRUE(KQConfirmFileOverwrite(tmp.path("new.mov").c_str(), nullptr, TRUE));
    EXPECT_TRUE(namesIn(tmp.native()).empty());
    // An existing file is confirmed when asked; without a user the answer is No.
    std::ofstream(tmp.native() + "/old.mov") << "x";
    // The message uses the given title in place of the path. The logged value 7 is IDNO, the
    // answer taken when nobody can be asked.
    EXPECT_FALSE(KQConfirmFileOverwrite(tmp.path("old.mov").c_str(), L"Old clip", TRUE));
    EXPECT_TRUE(KQConfirmFileOverwrite(tmp.path("old.mov").c_str(), nullptr, FALSE));
    EXPECT_TRUE(fs::exists(tmp.native() + "/old.mov"));
    ASSERT_TRUE(SetFileAttributesW(tmp.path("old.mov").c_str(), FILE_ATTRIBUTE_READONLY));
    // No confirmation was requested, yet a read-only file is still refused, and with a message.
    EXPECT_FALSE(KQConfirmFileOverwrite(tmp.path("old.mov").c_str(), nullptr, FALSE));
    // An unwritable folder: no, and the user is told.
    EXPECT_FALSE(KQConfirmFileOverwrite(L"/sys/kq_new.mov", nullptr, TRUE));
    EXPECT_FALSE(KQConfirmFileOverwrite(nullptr, nullptr, TRUE));

    const auto lines = ReadLogLines(ServerLogPath());
    // Three of the calls leave a line, in this order: the question about Old clip, the read-only
    // file and the folder that cannot be written. The new file, the silent overwrite and the null
    // path log nothing.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(L"File 'Old clip' already exists. Do you want to replace it? - Returned Value: 7"),
              std::wstring::npos);
    EXPECT_NE(lines[1].find(L"already exists and is read-only"), std::wstring::npos);
    EXPECT_NE(lines[2].find(L"The file cannot be created."), std::wstring::npos);
}

TEST_F(ServerModeFiles, DiskSpace)
{
    EXPECT_EQ(KQCheckDiskSpace(tmp.path().c_str(), TRUE, 1024), S_OK);
    // Neither the file nor its folders exist yet, so the space has to be measured on a folder
    // further up.
    EXPECT_EQ(KQCheckDiskSpace(tmp.path("not/yet/there.mov").c_str(), TRUE, 1024), S_OK);
    EXPECT_EQ(KQCheckDiskSpace(nullptr, TRUE, 1), E_POINTER);
    EXPECT_EQ(KQCheckDiskSpace(L"\\\\server\\share\\x", TRUE, 1), E_UNEXPECTED);

    SmallVolume volume(tmp.native() + "/small", "5m");
    // GTEST_SKIP returns from the test, so the checks above still count and those below are
    // reported as skipped.
    if (!volume.mounted())
        GTEST_SKIP() << "a small volume cannot be mounted here (needs CAP_SYS_ADMIN)";
    // 0x00A00000 bytes are 10 times 0x00100000, the 10 megabytes in the message, and the volume
    // has 5. The single megabyte asked for next fits.
    EXPECT_EQ(KQCheckDiskSpace(tmp.path("small/clip.mov").c_str(), TRUE, 0x00A00000), STG_E_MEDIUMFULL);
    EXPECT_EQ(KQCheckDiskSpace(tmp.path("small").c_str(), FALSE, 0x00100000), S_OK);
    const auto lines = ReadLogLines(ServerLogPath());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(L"has at least 10 megabytes of disk space free."), std::wstring::npos);
    // The message names the volume's own folder, not the file that was to be written there.
    EXPECT_NE(lines[0].find(tmp.path("small")), std::wstring::npos);
}

TEST(WriteDestination, WritableFoldersAndNoLeftovers)
{
    TempFolder tmp;
    BOOL enough = FALSE, writable = FALSE;
    ASSERT_EQ(KQValidateWriteDestination(tmp.path("out/clip.mxf").c_str(), 1024, &enough, &writable), S_OK);
    EXPECT_TRUE(enough);
    EXPECT_TRUE(writable);
    // Finding out whether the place is writable must not leave a trial file behind, nor the folder
    // out.
    EXPECT_TRUE(namesIn(tmp.native()).empty());
    // The largest 64-bit size cannot be free on the volume. The two answers are independent: too
    // little space does not make the folder unwritable.
    ASSERT_EQ(KQValidateWriteDestination(tmp.path().c_str(), ~0ull, &enough, &writable), S_OK);
    EXPECT_FALSE(enough);
    EXPECT_TRUE(writable);
}

TEST(WriteDestination, BadDestinations)
{
    BOOL enough = TRUE, writable = TRUE;
    // The kernel's object folder exists but takes no file, even from root.
    ASSERT_EQ(KQValidateWriteDestination(L"/sys/kq_clip.mxf", 1, &enough, &writable), S_OK);
    EXPECT_FALSE(writable);
    // Searching backwards from position 0 can match only at the start, so this looks for names
    // that begin with kq$ and were left in the folder.
    for (const auto& e : fs::directory_iterator("/sys"))
        EXPECT_EQ(e.path().filename().string().rfind("kq$", 0), std::string::npos);

    // With the five characters in front this makes 265, more than MAX_PATH, which is 260.
    const std::wstring tooLong = L"/tmp/" + std::wstring(260, L'a');
    EXPECT_EQ(KQValidateWriteDestination(tooLong.c_str(), 1, &enough, &writable), E_INVALIDARG);
    EXPECT_EQ(KQValidateWriteDestination(L"no_such_relative_folder\\x.mov", 1, &enough, &writable), E_FAIL);
    EXPECT_EQ(KQValidateWriteDestination(nullptr, 1, &enough, &writable), E_POINTER);
    EXPECT_EQ(KQValidateWriteDestination(L"/tmp", 1, nullptr, &writable), E_POINTER);
}

TEST(WriteDestination, FullVolume)
{
    TempFolder tmp;
    SmallVolume volume(tmp.native() + "/small", "64k");
    if (!volume.mounted())
        GTEST_SKIP() << "a small volume cannot be mounted here (needs CAP_SYS_ADMIN)";
    BOOL enough = TRUE, writable = FALSE;
    // Asks for 1 GiB on a volume of 64 KiB.
    ASSERT_EQ(KQValidateWriteDestination(tmp.path("small/x.mov").c_str(), 1ull << 30, &enough, &writable), S_OK);
    EXPECT_FALSE(enough);
    EXPECT_TRUE(writable);
    EXPECT_TRUE(namesIn(tmp.native() + "/small").empty());
}

TEST(FolderStatistics, CountsAndSizes)
{
    TempFolder tmp;
    fs::create_directories(tmp.native() + "/d/sub");
    std::ofstream(tmp.native() + "/d/a") << "12345";
    std::ofstream(tmp.native() + "/d/sub/b") << "123";
    // The link points back to its own ancestor; a walk that followed it would go round in circles.
    fs::create_directory_symlink(tmp.native() + "/d", tmp.native() + "/d/sub/loop");
    // The counters start at 9 so that a value the call did not set, or only added to, shows up.
    ULONG files = 9, folders = 9;
    ULONGLONG bytes = 9;
    ASSERT_EQ(KQGetDirectoryStatistics(tmp.path("d").c_str(), &files, &folders, &bytes, FALSE), S_OK);
    // One level holds the file a with 5 bytes and the folder sub. With recursion b adds 3 bytes,
    // which makes 8, and the link loop counts as a second folder.
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(folders, 1u);
    EXPECT_EQ(bytes, 5u);
    // Recursion counts the link as a folder and does not go round it.
    ASSERT_EQ(KQGetDirectoryStatistics(tmp.path("d").c_str(), &files, &folders, &bytes, TRUE), S_OK);
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(folders, 2u);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(KQGetDirectoryStatistics(tmp.path("d/a").c_str(), &files, &folders, &bytes, TRUE), E_INVALIDARG);
    EXPECT_EQ(KQGetDirectoryStatistics(tmp.path("none").c_str(), &files, &folders, &bytes, TRUE), STG_E_FILENOTFOUND);
    EXPECT_EQ(KQGetDirectoryStatistics(tmp.path("d").c_str(), nullptr, &folders, &bytes, TRUE), E_POINTER);
}

TEST(TemporaryFolders, GraphicsFallBackToTheTemporaryVariables)
{
    wchar_t buffer[MAX_PATH];
    // No interactive cache is registered, so there is no media folder.
    EXPECT_EQ(KQGetTemporaryMediaFilesPathName(buffer, MAX_PATH), E_FAIL);
    {
        ScopedEnv temp("TEMP", "/scratch");
        ASSERT_EQ(KQGetTemporaryGraphicsFilesPathName(buffer, MAX_PATH), S_OK);
        EXPECT_STREQ(buffer, L"/scratch/KQ Graphics Temporary Files");
        // The full path does not fit into 10 characters and is refused instead of being cut.
        EXPECT_EQ(KQGetTemporaryGraphicsFilesPathName(buffer, 10), E_FAIL);
    }
    {
        // With TEMP and TMP out of the way, TMPDIR is the one that supplies the folder.
        ScopedEnv temp("TEMP", nullptr), tmp("TMP", nullptr), tmpdir("TMPDIR", "/var/tmp");
        ASSERT_EQ(KQGetTemporaryGraphicsFilesPathName(buffer, MAX_PATH), S_OK);
        EXPECT_STREQ(buffer, L"/var/tmp/KQ Graphics Temporary Files");
    }
}

TEST(AbstractNames, KindsSuffixesAndStamps)
{
    // The kind gives the first three letters and the clip flag chooses between Clip and Cache.
    // Kind 3 matches none of the named kinds and gets Unk.
    struct Case {
        ULONG kind;
        BOOL clip;
        const wchar_t* start;
    };
    const Case cases[] = {
        {KQ_ABSTRACT_VIDEO, FALSE, L"VidCache"}, {KQ_ABSTRACT_AUDIO, TRUE, L"AudClip"},
        {KQ_ABSTRACT_3D, TRUE, L"3dClip"},       {KQ_ABSTRACT_MIDI, FALSE, L"MidCache"},
        {KQ_ABSTRACT_TEXT, TRUE, L"TxtClip"},    {3, TRUE, L"UnkClip"},
    };
    for (const auto& c : cases) {
        wchar_t buffer[24];
        ASSERT_EQ(KQGenerateAbstractClipName(c.kind, FALSE, c.clip, buffer, 24), S_OK);
        const std::wstring name = buffer;
        ASSERT_TRUE(name.starts_with(c.start)) << platform::ToUtf8(name);
        // After the start come exactly eight lower-case hex digits, so VidCache gives a name of 16
        // characters.
        const std::wstring stamp = name.substr(std::wcslen(c.start));
        ASSERT_EQ(stamp.size(), 8u);
        EXPECT_EQ(stamp.find_first_not_of(L"0123456789abcdef"), std::wstring::npos);
    }
    wchar_t small[23];
    // The smallest accepted buffer is fixed at 24, even though the names here are shorter. With a
    // project in front it is 104, so 103 fails below.
    EXPECT_EQ(KQGenerateAbstractClipName(KQ_ABSTRACT_VIDEO, FALSE, TRUE, small, 23), E_INVALIDARG);
    wchar_t room[104];
    EXPECT_EQ(KQGenerateAbstractClipName(KQ_ABSTRACT_VIDEO, TRUE, TRUE, room, 103), E_INVALIDARG);
}

// A current-properties manager holding one text value.
class OneValueProperties final : public FakeGeneric<IKqCurrentProperties, IID_IKqCurrentProperties> {
public:
    explicit OneValueProperties(const wchar_t* name, const wchar_t* text) : m_name(name), m_text(text) {}
    STDMETHODIMP SetValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    // The value is initialised before the name is compared, so a miss still returns a valid empty
    // VARIANT. S_FALSE is a success code: a caller that tests only for failure would take the
    // empty value as found. On a match the caller owns the new BSTR.
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        VariantInit(value);
        if (m_name != name)
            return S_FALSE;
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(m_text.c_str());
        return S_OK;
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP QueryProperty(const wchar_t* name) override { return m_name == name ? S_OK : S_FALSE; }
    STDMETHODIMP SetRuntimeValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }

private:
    std::wstring m_name;
    std::wstring m_text;
};

// A project manager that answers just the identifier query; the lock calls are not needed here and
// refuse.
class ProjectManagerStandIn final : public FakeGeneric<IKQProjectManager, IID_IKQProjectManager> {
public:
    STDMETHODIMP LockProjectShared(const wchar_t*, DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockProjectShared(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP LockProjectExclusive(const wchar_t*, DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockProjectExclusive(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetProjectGUIDString(BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        *text = m_identifier ? SysAllocString(m_identifier) : nullptr;
        return m_identifier ? S_OK : E_UNEXPECTED;
    }
    // Null plays a manager without a current project. The text is borrowed, so it has to outlive
    // the calls; the test passes a string literal.
    const wchar_t* m_identifier = nullptr;
};

class ProjectRelativeNames : public GenericObjectsTest {
protected:
    void TearDown() override
    {
        // The running mode is global, so it goes back to interactive before the base class cleans
        // up, even after a failed ASSERT.
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
        GenericObjectsTest::TearDown();
    }
    // Hands the object to the registry and drops the reference that came from new, so a caller who
    // wants to use the object afterwards must take one of its own first.
    void Install(const GUID& clsid, IUnknown* object)
    {
        ASSERT_EQ(KQSetGenericObject(clsid, FALSE, object), S_OK);
        object->Release();
    }
};

TEST_F(ProjectRelativeNames, ServerModeNamesTheRenderJobsProject)
{
    KQSetRunningMode(KQRUNMODE_SERVER);
    wchar_t room[104];
    // No manager to ask: the project is not found.
    EXPECT_EQ(KQGenerateAbstractClipName(KQ_ABSTRACT_VIDEO, TRUE, TRUE, room, 104), E_FAIL);

    const wchar_t* project = L"{6B29FC40-CA47-1067-B31D-00DD010662DA}";
    Install(CLSID_KQCurrentProperties, static_cast<IKqCurrentProperties*>(
                                           new OneValueProperties(L"KQ_SZ_RP_ORIGINAL_PROJECT_GUID", project)));
    ASSERT_EQ(KQGenerateAbstractClipName(KQ_ABSTRACT_AUDIO, TRUE, FALSE, room, 104), S_OK);
    const std::wstring name = room;
    const std::wstring start = std::wstring(project) + L"/AudCache";
    ASSERT_TRUE(name.starts_with(start)) << platform::ToUtf8(name);
    // The identifier, a slash and the usual name follow each other, with eight digits of stamp at
    // the end.
    EXPECT_EQ(name.size(), start.size() + 8);
}

TEST_F(ProjectRelativeNames, ServerModeWithoutTheValueFails)
{
    KQSetRunningMode(KQRUNMODE_SERVER);
    Install(CLSID_KQCurrentProperties,
            static_cast<IKqCurrentProperties*>(new OneValueProperties(L"Some Other Value", L"x")));
    // The buffer is filled beforehand to show that a failed call leaves it untouched.
    wchar_t room[104] = L"kept";
    EXPECT_EQ(KQGenerateAbstractClipName(KQ_ABSTRACT_VIDEO, TRUE, TRUE, room, 104), E_FAIL);
    EXPECT_STREQ(room, L"kept");
}

TEST_F(ProjectRelativeNames, InteractiveModeAsksTheProjectManager)
{
    wchar_t room[104];
    // Without a project manager the query's own failure is the answer.
    IKQProjectManager* none = nullptr;
    // Fetches the getter's own failure code first, so the comparison below does not depend on
    // which code that is.
    const HRESULT missing = KQGetIKQProjectManager(&none);
    ASSERT_TRUE(FAILED(missing));
    EXPECT_EQ(KQGenerateAbstractClipName(KQ_ABSTRACT_VIDEO, TRUE, TRUE, room, 104), missing);
    // With one, its project's identifier leads the name; without a current
    // project its failure is the answer.
    auto* manager = new ProjectManagerStandIn;
    // Install gives one reference away, and this second one keeps manager valid for the change
    // below. It is released at the end of the test.
    manager->AddRef();
    Install(CLSID_KQProjectManager, static_cast<IKQProjectManager*>(manager));
    EXPECT_EQ(KQGenerateAbstractClipName(KQ_ABSTRACT_VIDEO, TRUE, TRUE, room, 104), E_UNEXPECTED);
    const wchar_t* project = L"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
    // Changes the registered object in place, so the next call sees a current project without a
    // new Install.
    manager->m_identifier = project;
    ASSERT_EQ(KQGenerateAbstractClipName(KQ_ABSTRACT_VIDEO, TRUE, TRUE, room, 104), S_OK);
    const std::wstring name = room;
    const std::wstring start = std::wstring(project) + L"/VidClip";
    EXPECT_TRUE(name.starts_with(start)) << platform::ToUtf8(name);
    EXPECT_EQ(name.size(), start.size() + 8);
    manager->Release();
}

TEST(AbstractNames, ConcurrentCallersNeverShareAStamp)
{
    constexpr int kThreads = 4, kNames = 200;
    // Sized before the threads start. Each thread appends only to its own vector, so no lock is
    // needed, and the outer vector never moves.
    std::vector<std::vector<std::wstring>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kNames; ++i) {
                wchar_t buffer[24];
                if (KQGenerateAbstractClipName(KQ_ABSTRACT_VIDEO, FALSE, TRUE, buffer, 24) == S_OK)
                    made[t].push_back(buffer);
            }
        });
    // The vectors may be read only after all threads have ended.
    for (auto& th : threads)
        th.join();
    std::set<std::wstring> all;
    for (const auto& names : made)
        all.insert(names.begin(), names.end());
    // 4 times 200 makes 800. A repeated name collapses in the set and a failed call adds none, so
    // either one lowers the count and fails the test.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kNames));
}

} // namespace

// The project's LUT file beside its project file: written only for LUTs of the
// user's, named by its full path, read back with the project (also by a bare
// name, beside the project file), reported when it cannot be read, and kept
// as it was when the project file cannot be written; a save that fails at any
// of its writes, flushes or renames keeps both files, and a save takes away the
// copies that killed saves left.
#include <quaymark/lut_helper.h>
#include <quaymark/project.h>

#include <tovaline_testing/lut_manager_env.h>
#include <tovaline_testing/partial_names.h>
#include <tovaline_testing/temp_folder.h>
#include <tovaline_testing/unprivileged.h>
#include <tovaline_testing/watching_reader.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <thread>

// The fault maker linked into this program: it takes its settings again and starts its count again.
extern "C" void tovaline_fail_io_reset(void);

namespace {

using namespace Quaymark;
namespace fs = std::filesystem;

struct Releaser {
    void operator()(CProject* project) const { project->Release(); }
};
using ProjectPtr = std::unique_ptr<CProject, Releaser>;

std::string ContentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The path through which an open reaches the file the descriptor holds, whatever its names.
fs::path DescriptorPathOf(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

std::size_t CustomLUTs(CProject& project)
{
    std::size_t count = 0;
    for (const QZLUT& lut : static_cast<CLUTHelper*>(project.GetLUTHelper())->GetProjectLUTs())
        count += lut.IsDefault() ? 0 : 1;
    return count;
}

class ProjectLutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("quaymark_project_luts");
        ASSERT_TRUE(m_luts.Start(m_folder));
    }
    void TearDown() override
    {
        m_luts.Stop();
        fs::remove_all(m_folder);
    }

    std::wstring Wide(const std::string& name) const { return (m_folder / name).wstring(); }

    ProjectPtr ProjectWithOwnLUT()
    {
        ProjectPtr project(static_cast<CProject*>(QZProject::CreateInstance()));
        std::list<QZLUTTemplate> templates;
        project->GetLUTHelper()->GetTemplates(templates);
        EXPECT_FALSE(templates.empty());
        QZLUT lut;
        EXPECT_TRUE(project->GetLUTHelper()->CreateLUT(templates.front(), &lut));
        return project;
    }

    // A project saved at folder/p.xml with a LUT of its own and given a second one since, so
    // that its next save writes both files again; with the bytes of the files saved.
    struct SavedProject {
        ProjectPtr project;
        std::wstring target;
        std::string projectBefore;
        std::string lutBefore;
    };
    SavedProject SavedAndChanged(const fs::path& folder)
    {
        SavedProject saved{ProjectWithOwnLUT(), (folder / "p.xml").wstring(), {}, {}};
        std::wstring error;
        fs::create_directories(folder);
        EXPECT_TRUE(saved.project->SaveFile(saved.target, error));
        QZLUT second;
        std::list<QZLUTTemplate> templates;
        saved.project->GetLUTHelper()->GetTemplates(templates);
        EXPECT_TRUE(saved.project->GetLUTHelper()->CreateLUT(templates.back(), &second));
        saved.projectBefore = ContentsOf(folder / "p.xml");
        saved.lutBefore = ContentsOf(folder / "p.BLUT");
        return saved;
    }

    fs::path m_folder;
    tovaline_test::LutManagerOfBuild m_luts;
};

TEST_F(ProjectLutsTest, OwnLUTsTravelInTheLUTFile)
{
    ProjectPtr saved = ProjectWithOwnLUT();
    std::wstring error;
    ASSERT_TRUE(saved->SaveFile(Wide("p.xml"), error)) << std::string(error.begin(), error.end());
    EXPECT_TRUE(fs::exists(m_folder / "p.BLUT"));

    ProjectPtr loaded(static_cast<CProject*>(QZProject::CreateInstance()));
    EXPECT_EQ(CustomLUTs(*loaded), 0u);
    ASSERT_TRUE(loaded->LoadFile(Wide("p.xml"), error));
    EXPECT_TRUE(loaded->GetLoadWarnings().empty());
    EXPECT_EQ(CustomLUTs(*loaded), 1u);
}

// The project file names its LUT file by the full path; one that names it by its
// file name alone, as earlier saves wrote, finds it in the project file's folder,
// wherever that folder has gone. A relative save path is named from the current folder.
TEST_F(ProjectLutsTest, TheLUTFileIsNamedByItsFullPathAndABareNameIsReadBesideTheProject)
{
    ProjectPtr saved = ProjectWithOwnLUT();
    std::wstring error;
    ASSERT_TRUE(saved->SaveFile(Wide("p.xml"), error)) << std::string(error.begin(), error.end());
    const std::string full = (m_folder / "p.BLUT").string();
    const std::string text = ContentsOf(m_folder / "p.xml");
    const std::string element = "<LUT_Project_Filename>" + full + "</LUT_Project_Filename>";
    ASSERT_NE(text.find(element), std::string::npos) << text.substr(0, 400);

    fs::create_directories(m_folder / "moved" / "elsewhere");
    const auto write = [](const fs::path& path, const std::string& contents) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    };
    std::string bare = text;
    bare.replace(bare.find(element), element.size(), "<LUT_Project_Filename>p.BLUT</LUT_Project_Filename>");
    const struct {
        const char* what;
        fs::path project;
        std::string contents;
    } rows[] = {
        // The folder moved as a whole: the bare name is read beside the project file.
        {"a bare name", m_folder / "moved" / "p.xml", bare},
        // Only the project file moved: the full path still names the LUT file.
        {"the full path", m_folder / "moved" / "elsewhere" / "p.xml", text},
    };
    fs::copy_file(m_folder / "p.BLUT", m_folder / "moved" / "p.BLUT");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        write(row.project, row.contents);
        ProjectPtr loaded(static_cast<CProject*>(QZProject::CreateInstance()));
        ASSERT_TRUE(loaded->LoadFile(row.project.wstring(), error)) << std::string(error.begin(), error.end());
        EXPECT_TRUE(loaded->GetLoadWarnings().empty());
        EXPECT_EQ(CustomLUTs(*loaded), 1u);
    }
    // A bare name with no LUT file beside the project file keeps the defaults.
    write(m_folder / "moved" / "elsewhere" / "p.xml", bare);
    ProjectPtr without(static_cast<CProject*>(QZProject::CreateInstance()));
    ASSERT_TRUE(without->LoadFile((m_folder / "moved" / "elsewhere" / "p.xml").wstring(), error));
    EXPECT_EQ(CustomLUTs(*without), 0u);

    const fs::path before = fs::current_path();
    fs::current_path(m_folder / "moved");
    const bool savedRelative = saved->SaveFile(L"relative.xml", error);
    fs::current_path(before);
    ASSERT_TRUE(savedRelative) << std::string(error.begin(), error.end());
    EXPECT_NE(ContentsOf(m_folder / "moved" / "relative.xml")
                  .find("<LUT_Project_Filename>" + (m_folder / "moved" / "relative.BLUT").string() + "<"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(m_folder / "moved" / "relative.BLUT"));
}

TEST_F(ProjectLutsTest, AnUnreadableLUTFileIsReported)
{
    ProjectPtr saved = ProjectWithOwnLUT();
    std::wstring error;
    ASSERT_TRUE(saved->SaveFile(Wide("p.xml"), error));
    std::ofstream(m_folder / "p.BLUT", std::ios::binary | std::ios::trunc) << "not a storage";

    ProjectPtr loaded(static_cast<CProject*>(QZProject::CreateInstance()));
    ASSERT_TRUE(loaded->LoadFile(Wide("p.xml"), error));
    ASSERT_EQ(loaded->GetLoadWarnings().size(), 1u);
    EXPECT_NE(loaded->GetLoadWarnings().front().find(L"could not be read"), std::wstring::npos);
    EXPECT_EQ(CustomLUTs(*loaded), 0u);
}

TEST_F(ProjectLutsTest, AFailedSaveKeepsTheLUTFileItWouldHaveReplaced)
{
    ProjectPtr saved = ProjectWithOwnLUT();
    std::wstring error;
    ASSERT_TRUE(saved->SaveFile(Wide("p.xml"), error));
    const std::string before = ContentsOf(m_folder / "p.BLUT");
    // The project file's temporary name is taken, so the project file cannot be written.
    fs::create_directories(m_folder / tovaline_test::SavingCopyName("p.xml"));
    QZLUT second;
    std::list<QZLUTTemplate> templates;
    saved->GetLUTHelper()->GetTemplates(templates);
    ASSERT_TRUE(saved->GetLUTHelper()->CreateLUT(templates.back(), &second));
    EXPECT_FALSE(saved->SaveFile(Wide("p.xml"), error));
    EXPECT_EQ(ContentsOf(m_folder / "p.BLUT"), before);
    EXPECT_FALSE(fs::exists(m_folder / tovaline_test::SavingCopyName("p.BLUT")));
}

// The changes of a file's links, owner, mode or contents that an inotify watch on it has seen
// since it was set.
int ChangesSeen(int watch)
{
    alignas(inotify_event) char events[4096];
    int seen = 0;
    for (;;) {
        const ssize_t got = ::read(watch, events, sizeof events);
        if (got <= 0)
            return seen;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            seen += (event->mask & IN_IGNORED) ? 0 : 1;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// A save whose project file cannot be replaced (a folder under its name) puts back only the LUT
// file the project read when it was loaded or last saved, of the user's own with one name, and
// leaves its owner and mode as they were. Any other file laid under the name since (another
// user's, the user's own other file, one of more names) is never given a second name, the
// saver's owner or mode, or a byte: the failed save gives the name back that very file, as it
// was; where no LUT file was there the failed save leaves none. On a file system that cannot
// exchange two names, such a file loses the name to the new LUT file, and is still neither
// linked, chowned nor written.
TEST_F(ProjectLutsTest, AFailedSavePutsBackOnlyTheLUTFileItRead)
{
    const bool root = ::geteuid() == 0;
    enum class Before { Own, LaidByAnother, OwnOtherLaid, OfTwoNames, None };
    const struct {
        const char* name;
        Before before;
        bool loaded; // the project that saves was loaded from the files, not the one that saved them
        bool noExchange = false;
    } cases[] = {
        {"the user's own, saved", Before::Own, false},
        {"the user's own, loaded", Before::Own, true},
        {"another user's laid under the name, saved", Before::LaidByAnother, false},
        {"another user's laid under the name, loaded", Before::LaidByAnother, true},
        {"the user's own other file laid under the name, saved", Before::OwnOtherLaid, false},
        {"the user's own other file laid under the name, loaded", Before::OwnOtherLaid, true},
        {"another user's laid under the name, no exchange", Before::LaidByAnother, false, true},
        {"the user's own other file laid under the name, no exchange", Before::OwnOtherLaid, true, true},
        {"one of two names", Before::OfTwoNames, false},
        {"none, saved", Before::None, false},
        {"none, loaded", Before::None, true},
    };
    const fs::path lut = m_folder / "p.BLUT";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before == Before::LaidByAnother && !root)
            continue;
        fs::remove_all(m_folder / "p.xml");
        fs::remove(lut);
        fs::remove(m_folder / "second-name");
        ProjectPtr project = ProjectWithOwnLUT();
        std::wstring error;
        ASSERT_TRUE(project->SaveFile(Wide("p.xml"), error)) << std::string(error.begin(), error.end());
        ASSERT_EQ(::chmod(lut.c_str(), 0640), 0);
        if (c.loaded) {
            project.reset(static_cast<CProject*>(QZProject::CreateInstance()));
            ASSERT_TRUE(project->LoadFile(Wide("p.xml"), error)) << std::string(error.begin(), error.end());
            ASSERT_EQ(CustomLUTs(*project), 1u);
        }
        int laid = -1;
        if (c.before == Before::LaidByAnother) {
            fs::rename(lut, m_folder / "aside");
            laid = ::open(lut.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            ASSERT_GE(laid, 0);
            ASSERT_EQ(::fchown(laid, tovaline_test::kNobodyUser, tovaline_test::kNobodyGroup), 0);
            ASSERT_EQ(::fchmod(laid, 0666), 0);
        } else if (c.before == Before::OwnOtherLaid) {
            // The user's own file of one name, of the same kind, from elsewhere in the folder.
            fs::copy_file(lut, m_folder / "other");
            ASSERT_EQ(::chmod((m_folder / "other").c_str(), 0604), 0);
            fs::rename(lut, m_folder / "aside");
            fs::rename(m_folder / "other", lut);
        } else if (c.before == Before::OfTwoNames) {
            fs::create_hard_link(lut, m_folder / "second-name");
        } else if (c.before == Before::None) {
            fs::remove(lut);
        }
        struct stat found {};
        const bool there = ::lstat(lut.c_str(), &found) == 0;
        const std::string contents = ContentsOf(lut);
        const int foundFile = there ? ::open(lut.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        if (there) {
            ASSERT_GE(inotify_add_watch(watch, lut.c_str(), IN_ATTRIB | IN_MODIFY | IN_DELETE_SELF | IN_CLOSE_WRITE), 0);
        }
        // The project file's commit fails: a folder takes its name.
        fs::remove(m_folder / "p.xml");
        fs::create_directory(m_folder / "p.xml");
        QZLUT second;
        std::list<QZLUTTemplate> templates;
        project->GetLUTHelper()->GetTemplates(templates);
        ASSERT_TRUE(project->GetLUTHelper()->CreateLUT(templates.back(), &second));
        if (c.noExchange) {
            setenv("TOVALINE_FAIL_IO_UNDER", m_folder.c_str(), 1);
            setenv("TOVALINE_FAIL_IO_CALL", "none", 1);
            setenv("TOVALINE_FAIL_IO_NO_EXCHANGE", "1", 1);
            tovaline_fail_io_reset();
        }
        EXPECT_FALSE(project->SaveFile(Wide("p.xml"), error));
        if (c.noExchange) {
            for (const char* name : {"TOVALINE_FAIL_IO_UNDER", "TOVALINE_FAIL_IO_CALL", "TOVALINE_FAIL_IO_NO_EXCHANGE"})
                unsetenv(name);
            tovaline_fail_io_reset();
        }
        const int changes = ChangesSeen(watch);
        ::close(watch);
        struct stat after {};
        const bool left = ::lstat(lut.c_str(), &after) == 0;
        switch (c.before) {
        case Before::Own:
            ASSERT_TRUE(left);
            EXPECT_EQ(after.st_ino, found.st_ino);
            EXPECT_EQ(after.st_mode & 07777, 0640u);
            EXPECT_TRUE(ContentsOf(lut) == contents) << "the bytes under the name changed";
            break;
        case Before::LaidByAnother:
        case Before::OwnOtherLaid:
            if (c.noExchange) {
                // The new LUT file took the name in one rename: the file found has none left.
                struct stat held {};
                ASSERT_EQ(::fstat(foundFile, &held), 0);
                EXPECT_EQ(held.st_nlink, 0u);
                EXPECT_EQ(held.st_uid, found.st_uid);
                EXPECT_EQ(held.st_mode & 07777, found.st_mode & 07777);
                EXPECT_TRUE(ContentsOf(DescriptorPathOf(foundFile)) == contents) << "the file found was written";
                if (laid >= 0)
                    ::close(laid);
                break;
            }
            [[fallthrough]];
        case Before::OfTwoNames: {
            ASSERT_TRUE(there);
            ASSERT_TRUE(left);
            EXPECT_EQ(after.st_ino, found.st_ino);
            EXPECT_EQ(after.st_uid, found.st_uid);
            EXPECT_EQ(after.st_mode & 07777, found.st_mode & 07777);
            EXPECT_EQ(after.st_nlink, found.st_nlink);
            EXPECT_TRUE(ContentsOf(lut) == contents) << "the bytes under the name changed";
            EXPECT_EQ(changes, 0) << "the file found under the name was linked, chowned, chmodded or written";
            if (laid >= 0)
                ::close(laid);
            if (c.before == Before::OfTwoNames) {
                EXPECT_TRUE(ContentsOf(m_folder / "second-name") == contents);
            }
            break;
        }
        case Before::None: EXPECT_FALSE(left); break;
        }
        EXPECT_FALSE(fs::exists(m_folder / tovaline_test::SavingCopyName("p.BLUT")));
        EXPECT_FALSE(fs::exists(m_folder / tovaline_test::SavingCopyName("p.BLUT.earlier")));
        if (foundFile >= 0)
            ::close(foundFile);
        fs::remove(m_folder / "aside");
    }
}

// The names in the folder.
std::set<std::string> Listing(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Makes the nth call of a kind in a folder fail while it lives (the fault maker
// linked into this program).
class FailedCall {
public:
    FailedCall(const fs::path& folder, const char* kind, int n, int code, const fs::path& sign)
    {
        setenv("TOVALINE_FAIL_IO_UNDER", folder.c_str(), 1);
        setenv("TOVALINE_FAIL_IO_AT", std::to_string(n).c_str(), 1);
        setenv("TOVALINE_FAIL_IO_ERRNO", std::to_string(code).c_str(), 1);
        setenv("TOVALINE_FAIL_IO_SIGN", sign.c_str(), 1);
        setenv("TOVALINE_FAIL_IO_CALL", kind, 1);
        tovaline_fail_io_reset();
    }
    ~FailedCall()
    {
        for (const char* name : {"TOVALINE_FAIL_IO_CALL", "TOVALINE_FAIL_IO_UNDER", "TOVALINE_FAIL_IO_AT",
                                 "TOVALINE_FAIL_IO_ERRNO", "TOVALINE_FAIL_IO_SIGN"})
            unsetenv(name);
        tovaline_fail_io_reset();
    }
};

// Every write, flush and rename of a save in the project's folder fails in turn,
// with a failing disk's error or a full one's: each save fails and says why in
// the system's words, the project and LUT files stay as they were and nothing
// else is left. The sweep of a kind ends at the first save that gets past its
// last call of that kind, which succeeds.
TEST_F(ProjectLutsTest, ASaveThatFailsAtAnyWriteFlushOrRenameKeepsTheProject)
{
    ProjectPtr project = ProjectWithOwnLUT();
    std::wstring error;
    const fs::path folder = m_folder / "saved";
    fs::create_directories(folder);
    const std::wstring target = (folder / "p.xml").wstring();
    ASSERT_TRUE(project->SaveFile(target, error));
    const std::set<std::string> files = Listing(folder);
    ASSERT_EQ(files, (std::set<std::string>{"p.xml", "p.BLUT", "TovalineProject.xsd"}));
    // A second LUT makes every later save differ from the one kept.
    QZLUT second;
    std::list<QZLUTTemplate> templates;
    project->GetLUTHelper()->GetTemplates(templates);
    ASSERT_TRUE(project->GetLUTHelper()->CreateLUT(templates.back(), &second));
    const std::string projectBefore = ContentsOf(folder / "p.xml");
    const std::string lutBefore = ContentsOf(folder / "p.BLUT");
    const fs::path sign = m_folder / "failed-call";
    for (const char* kind : {"write", "sync", "rename"}) {
        int failed = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(n));
            ASSERT_LT(n, 200) << "the sweep did not end";
            const int code = n % 2 ? EIO : ENOSPC;
            fs::remove(sign);
            bool saved = false;
            {
                FailedCall fail(folder, kind, n, code, sign);
                saved = project->SaveFile(target, error);
            }
            EXPECT_EQ(Listing(folder), files);
            if (!fs::exists(sign)) {
                // The save made fewer calls of this kind: nothing failed.
                EXPECT_TRUE(saved) << std::string(error.begin(), error.end());
                EXPECT_FALSE(ContentsOf(folder / "p.BLUT") == lutBefore) << "the save that succeeded kept the LUT file";
                // The kept files are the earlier ones again for the next sweep.
                std::ofstream(folder / "p.xml", std::ios::binary | std::ios::trunc) << projectBefore;
                std::ofstream(folder / "p.BLUT", std::ios::binary | std::ios::trunc) << lutBefore;
                break;
            }
            ++failed;
            const std::string call = ContentsOf(sign);
            const std::string words(error.begin(), error.end());
            EXPECT_FALSE(saved) << call;
            EXPECT_NE(words.find(std::strerror(code)), std::string::npos) << call << words;
            EXPECT_TRUE(ContentsOf(folder / "p.xml") == projectBefore) << call << "the project file was replaced";
            EXPECT_TRUE(ContentsOf(folder / "p.BLUT") == lutBefore) << call << "the LUT file was replaced";
        }
        EXPECT_GT(failed, 0) << kind << ": no call of the save was made to fail";
    }
}

// Every open a save makes in the project's folder fails in turn, as failing
// storage or a process out of descriptors makes it: each save fails and says
// why in the system's words. One that fails before the project file has its
// name keeps the earlier files; the open of the folder for its flush, once the
// new file has its name, leaves the new file in place and says it may not be on
// disk. The sweep ends at the first save that gets past its last open.
TEST_F(ProjectLutsTest, ASaveWhoseOpenFailsSaysWhyAndWhetherTheNewFileIsInPlace)
{
    ProjectPtr project = ProjectWithOwnLUT();
    std::wstring error;
    const fs::path folder = m_folder / "saved";
    fs::create_directories(folder);
    const std::wstring target = (folder / "p.xml").wstring();
    ASSERT_TRUE(project->SaveFile(target, error));
    const std::set<std::string> files = Listing(folder);
    const fs::path sign = m_folder / "failed-call";
    int failed = 0;
    int inPlace = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("open " + std::to_string(n));
        ASSERT_LT(n, 200) << "the sweep did not end";
        const int code = n % 2 ? EIO : EMFILE;
        const std::string before = "the earlier project file";
        std::ofstream(folder / "p.xml", std::ios::binary | std::ios::trunc) << before;
        fs::remove(sign);
        bool saved = false;
        {
            FailedCall fail(folder, "open", n, code, sign);
            saved = project->SaveFile(target, error);
        }
        EXPECT_EQ(Listing(folder), files);
        if (!fs::exists(sign)) {
            EXPECT_TRUE(saved) << std::string(error.begin(), error.end());
            break;
        }
        const std::string call = ContentsOf(sign);
        if (saved) {
            // A walk written in order that fails is written again from a tree, past the failed open.
            EXPECT_FALSE(ContentsOf(folder / "p.xml") == before) << call << "a save that succeeded kept the project";
            continue;
        }
        ++failed;
        const std::string words(error.begin(), error.end());
        EXPECT_NE(words.find(std::strerror(code)), std::string::npos) << call << words;
        const std::string inPlaceWords = " is in place, but its folder could not be opened to flush it: ";
        if (words.find(inPlaceWords) != std::string::npos) {
            // The project file, or the LUT file that the project file then follows; the
            // folder is opened for its flush from the descriptor the save holds of it.
            EXPECT_NE(call.find(" of " + folder.string() + "/.\n"), std::string::npos) << call << words;
            EXPECT_NE(words.find("; it may not be on disk"), std::string::npos) << words;
            if (words.rfind(folder.string() + "/p.", 0) == 0) {
                ++inPlace;
                EXPECT_FALSE(ContentsOf(folder / "p.xml") == before) << call << "the new project file is not in place";
            }
        } else {
            EXPECT_TRUE(ContentsOf(folder / "p.xml") == before) << call << "the project file was replaced";
        }
    }
    EXPECT_GT(failed, 0) << "no open of the save was made to fail";
    EXPECT_GT(inPlace, 0) << "no open of the folder for its flush was made to fail";
}

// A project file made read-only is refused with the cause, as a transcode
// refuses such an output, and stays as it was: its bytes and its mode.
TEST_F(ProjectLutsTest, AReadOnlyProjectFileIsNotReplaced)
{
    ProjectPtr project = ProjectWithOwnLUT();
    const fs::path folder = m_folder / "kept";
    fs::create_directories(folder);
    const fs::path file = folder / "p.xml";
    std::wstring error;
    ASSERT_TRUE(project->SaveFile(file.wstring(), error));
    const std::set<std::string> files = Listing(folder);
    const std::string before = "the earlier project file";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << before;
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    tovaline_test::RunUnprivileged(m_folder, [&] {
        std::wstring refused;
        EXPECT_FALSE(project->SaveFile(file.wstring(), refused));
        EXPECT_EQ(std::string(refused.begin(), refused.end()),
                  "Cannot replace " + file.string() + ": Permission denied");
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0444u);
        EXPECT_TRUE(ContentsOf(file) == before) << "the read-only project file was replaced";
        EXPECT_EQ(Listing(folder), files);
    });
}

// A project saved over its file keeps that file's mode (a private project stays
// private) and, saved by the superuser over another user's, its owner; one saved
// into a folder that takes no new file is refused with the cause, naming the
// project file.
TEST_F(ProjectLutsTest, ASavedProjectKeepsTheModeOfItsFileAndAReadOnlyFolderIsNamed)
{
    ProjectPtr project = ProjectWithOwnLUT();
    const fs::path folder = m_folder / "modes";
    fs::create_directories(folder);
    const fs::path file = folder / "p.xml";
    std::wstring error;
    ASSERT_TRUE(project->SaveFile(file.wstring(), error)) << std::string(error.begin(), error.end());
    const bool root = ::geteuid() == 0;
    for (const mode_t mode : {0600, 0640, 0664, 0444}) {
        if (mode == 0444 && !root)
            continue; // refused to its owner, as the case above shows
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        if (root) {
            ASSERT_EQ(::chown(file.c_str(), tovaline_test::kNobodyUser, tovaline_test::kNobodyGroup), 0);
        }
        ASSERT_TRUE(project->SaveFile(file.wstring(), error)) << std::string(error.begin(), error.end());
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
        if (root) {
            EXPECT_EQ(status.st_uid, tovaline_test::kNobodyUser);
            EXPECT_EQ(status.st_gid, tovaline_test::kNobodyGroup);
        }
    }
    const fs::path closed = m_folder / "closed";
    fs::create_directories(closed);
    ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
    tovaline_test::RunUnprivileged(m_folder, [&] {
        std::wstring refused;
        EXPECT_FALSE(project->SaveFile((closed / "p.xml").wstring(), refused));
        EXPECT_EQ(std::string(refused.begin(), refused.end()),
                  "Cannot save " + (closed / "p.xml").string() + ": Permission denied");
        EXPECT_TRUE(fs::is_empty(closed));
    });
}

// The copies that saves of this project in processes that have ended left
// beside it go with the next save; those of a save that still runs, of another
// machine sharing the folder (whose numbers are not this machine's processes), and
// of other files, stay.
TEST_F(ProjectLutsTest, ASaveRemovesTheCopiesThatKilledSavesLeft)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string dead = std::to_string(child);
    const unsigned long ended = static_cast<unsigned long>(child);
    const unsigned long going = static_cast<unsigned long>(getppid());
    const std::set<std::string> left = {
        tovaline_test::SavingCopyName("p.xml", ended), tovaline_test::SavingCopyName("p.BLUT", ended),
        tovaline_test::SavingCopyName("p.BLUT.earlier", ended),
        tovaline_test::PartialName(tovaline_test::SavingCopyName("p.xml", ended), ended),
        tovaline_test::PartialName("TovalineProject.xsd", ended)};
    const std::set<std::string> kept = {tovaline_test::SavingCopyName("p.xml", going),
                                        tovaline_test::SavingCopyName("p.xml", ended, L"another-node"),
                                        tovaline_test::PartialName("TovalineProject.xsd", going),
                                        tovaline_test::PartialName("TovalineProject.xsd", ended, L"another-node"),
                                        tovaline_test::PartialName("p.xml", ended, L"another-node"),
                                        tovaline_test::SavingCopyName("q.xml", ended),
                                        "p.xml.saving-x" + dead,
                                        tovaline_test::PartialName("q.xml", ended)};
    std::set<std::string> expected = Listing(m_folder);
    expected.insert({"p.xml", "p.BLUT", "TovalineProject.xsd"});
    for (const std::set<std::string>* names : {&left, &kept})
        for (const std::string& name : *names)
            std::ofstream(m_folder / name) << "left";
    expected.insert(kept.begin(), kept.end());

    ProjectPtr project = ProjectWithOwnLUT();
    std::wstring error;
    ASSERT_TRUE(project->SaveFile(Wide("p.xml"), error));
    EXPECT_EQ(Listing(m_folder), expected);
}

// Holds the save at the first call that names `path` until another thread, standing for
// another user, has laid its file (the fault maker linked into this program).
// With `after`, the save is held just after that call instead.
class HeldAt {
public:
    HeldAt(const fs::path& folder, const fs::path& path, const fs::path& sign, bool after = false)
    {
        setenv("TOVALINE_FAIL_IO_UNDER", folder.c_str(), 1);
        setenv("TOVALINE_FAIL_IO_CALL", "none", 1);
        setenv("TOVALINE_FAIL_IO_SIGN", sign.c_str(), 1);
        setenv("TOVALINE_FAIL_IO_HOLD_AT", (path.string() + "\n").c_str(), 1);
        if (after)
            setenv("TOVALINE_FAIL_IO_HOLD_AFTER", "1", 1);
        tovaline_fail_io_reset();
    }
    ~HeldAt()
    {
        for (const char* name : {"TOVALINE_FAIL_IO_CALL", "TOVALINE_FAIL_IO_UNDER", "TOVALINE_FAIL_IO_SIGN",
                                 "TOVALINE_FAIL_IO_HOLD_AT", "TOVALINE_FAIL_IO_HOLD_AFTER"})
            unsetenv(name);
        tovaline_fail_io_reset();
    }
};

// Saves the project at target while another thread, standing for another user, waits for the
// fault maker's sign that the save is held (HeldAt), does `lay` and lets the save go on.
bool SaveWhileAnotherLays(CProject& project, const std::wstring& target, std::wstring& error, const fs::path& sign,
                          const std::function<void()>& lay)
{
    std::atomic<bool> done{false};
    fs::remove(sign);
    std::thread other([&] {
        while (!fs::exists(sign) && !done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!fs::exists(sign))
            return;
        lay();
        fs::remove(sign);
    });
    const bool saved = project.SaveFile(target, error);
    done = true;
    other.join();
    return saved;
}

// Another user takes the name of the save's copy of the project file, or of its LUT file,
// once the copy is written and before it replaces its target (while the schema is written),
// and lays a file of their own there: a file, a hard link to a file of the saver's, or a
// link to one. The save fails and says so; the project and LUT files stay as they were, and
// the file laid there is neither written nor given the target's name.
TEST_F(ProjectLutsTest, ACopyWhoseNameIsTakenBeforeItsCommitFailsTheSaveAndKeepsTheProject)
{
    const fs::path folder = fs::canonical(m_folder) / "saved";
    const auto [project, target, projectBefore, lutBefore] = SavedAndChanged(folder);
    std::wstring error;
    const fs::path victim = m_folder / "victim";
    const fs::path sign = m_folder / "held-call";
    enum Laid { kFile, kHardLink, kLink };
    for (const char* copyOf : {"p.xml", "p.BLUT"})
        for (const Laid laid : {kFile, kHardLink, kLink}) {
            SCOPED_TRACE(std::string(copyOf) + " " + std::to_string(laid));
            std::ofstream(victim, std::ios::binary | std::ios::trunc) << "the saver's own file";
            const fs::path copy = folder / tovaline_test::SavingCopyName(copyOf);
            bool swapped = false;
            bool saved = true;
            {
                HeldAt hold(folder, folder / "TovalineProject.xsd", sign);
                saved = SaveWhileAnotherLays(*project, target, error, sign, [&] {
                    std::error_code ignored;
                    swapped = fs::remove(copy, ignored);
                    if (laid == kFile)
                        std::ofstream(copy, std::ios::binary) << "another user's file";
                    else if (laid == kHardLink)
                        fs::create_hard_link(victim, copy, ignored);
                    else
                        fs::create_symlink(victim, copy, ignored);
                });
            }
            ASSERT_TRUE(swapped) << "the save's copy was not there while the schema was written";
            const std::string words(error.begin(), error.end());
            EXPECT_FALSE(saved);
            EXPECT_NE(words.find("was taken away or replaced by a file this save did not make"), std::string::npos)
                << words;
            EXPECT_TRUE(ContentsOf(folder / "p.xml") == projectBefore) << "the project file was replaced";
            EXPECT_TRUE(ContentsOf(folder / "p.BLUT") == lutBefore) << "the LUT file was replaced";
            EXPECT_EQ(ContentsOf(victim), "the saver's own file");
            EXPECT_TRUE(fs::is_symlink(copy) || fs::is_regular_file(copy)) << "the laid file was taken away";
            fs::remove(copy);
        }
}

// Another user takes the name of the save's copy of the project file, or of its LUT file, the
// moment the copy's rename gives it that name, before the save has looked at what the name
// holds, and lays a file of their own there: the save fails, saying that the copy it wrote was
// taken away or replaced, and the project and LUT files and the laid file stay as they were.
TEST_F(ProjectLutsTest, ACopyTakenTheMomentItHasItsNameIsNamedAsTheCopy)
{
    const fs::path folder = fs::canonical(m_folder) / "saved";
    const auto [project, target, projectBefore, lutBefore] = SavedAndChanged(folder);
    std::wstring error;
    const fs::path sign = m_folder / "held-call";
    for (const char* copyOf : {"p.xml", "p.BLUT"}) {
        SCOPED_TRACE(copyOf);
        const fs::path copy = folder / tovaline_test::SavingCopyName(copyOf);
        const fs::path aside = m_folder / "taken-copy";
        bool swapped = false;
        bool saved = true;
        {
            HeldAt hold(folder, copy, sign, true);
            saved = SaveWhileAnotherLays(*project, target, error, sign, [&] {
                std::error_code failed;
                fs::rename(copy, aside, failed);
                swapped = !failed;
                std::ofstream(copy, std::ios::binary) << "another user's file";
            });
        }
        ASSERT_TRUE(swapped) << "the save's copy never had its name";
        const std::string words(error.begin(), error.end());
        EXPECT_FALSE(saved);
        EXPECT_NE(words.find("Cannot replace " + (folder / copyOf).string() +
                             ": the copy this save wrote beside it was taken away or replaced by a file this save "
                             "did not make"),
                  std::string::npos)
            << words;
        EXPECT_TRUE(ContentsOf(folder / "p.xml") == projectBefore) << "the project file was replaced";
        EXPECT_TRUE(ContentsOf(folder / "p.BLUT") == lutBefore) << "the LUT file was replaced";
        // The laid file keeps its bytes, under the copy's name or the partial name the save
        // gave it back.
        std::size_t laidKept = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            laidKept += ContentsOf(entry.path()) == "another user's file" ? 1 : 0;
        EXPECT_EQ(laidKept, 1u);
        for (const auto& entry : fs::directory_iterator(folder))
            if (ContentsOf(entry.path()) == "another user's file")
                fs::remove(entry.path());
        fs::remove(aside);
    }
}

// A save fails after its new LUT file has taken the LUT file's name, and cannot give the name
// back: another user takes the name of the project file's copy, and the second name the save
// gave the earlier LUT file, the moment it has it; or, where the earlier file has other names
// too and changes places with the new one, the put-back's exchange fails on the disk. The
// failure's words name each file the save leaves: the new LUT file under the LUT file's name
// beside the earlier project file, and an earlier LUT file under the copy's name it holds,
// which stays there rather than going with the save. Every other file keeps its bytes.
TEST_F(ProjectLutsTest, AFailedSaveNamesTheLUTFilesItCouldNotPutBack)
{
    const fs::path sign = m_folder / "held-call";
    const fs::path aside = m_folder / "taken";
    for (const bool ofTwoNames : {false, true}) {
        SCOPED_TRACE(ofTwoNames ? "an earlier LUT file of two names" : "the earlier LUT file the project read");
        const fs::path folder = fs::canonical(m_folder) / (ofTwoNames ? "two" : "one");
        const auto [project, target, projectBefore, lutBefore] = SavedAndChanged(folder);
        if (ofTwoNames)
            fs::create_hard_link(folder / "p.BLUT", folder / "second-name");
        const fs::path second = folder / tovaline_test::SavingCopyName("p.BLUT.earlier");
        const fs::path lutCopy = folder / tovaline_test::SavingCopyName("p.BLUT");
        const fs::path copy = folder / tovaline_test::SavingCopyName("p.xml");
        std::wstring error;
        bool taken = false;
        bool saved = true;
        {
            // Held once the earlier file has its second name, or once the new one has the LUT file's.
            HeldAt hold(folder, ofTwoNames ? folder / "p.BLUT" : second, sign, true);
            saved = SaveWhileAnotherLays(*project, target, error, sign, [&] {
                std::error_code failed;
                if (ofTwoNames) {
                    // The next rename in the folder, the put-back's exchange, fails.
                    setenv("TOVALINE_FAIL_IO_CALL", "rename", 1);
                    setenv("TOVALINE_FAIL_IO_AT", "1", 1);
                    setenv("TOVALINE_FAIL_IO_ERRNO", std::to_string(EIO).c_str(), 1);
                    unsetenv("TOVALINE_FAIL_IO_HOLD_AT");
                    tovaline_fail_io_reset();
                    taken = true;
                } else {
                    fs::rename(second, aside, failed);
                    taken = !failed;
                    std::ofstream(second, std::ios::binary) << "another user's file";
                }
                taken = taken && fs::remove(copy, failed);
                std::ofstream(copy, std::ios::binary) << "another user's project";
            });
        }
        for (const char* name : {"TOVALINE_FAIL_IO_AT", "TOVALINE_FAIL_IO_ERRNO"})
            unsetenv(name);
        tovaline_fail_io_reset();
        ASSERT_TRUE(taken) << "the save was not held with the project's copy there";
        const std::string words(error.begin(), error.end());
        EXPECT_FALSE(saved);
        EXPECT_TRUE(ContentsOf(folder / "p.xml") == projectBefore) << "the project file was replaced";
        EXPECT_EQ(ContentsOf(copy), "another user's project");
        EXPECT_FALSE(ContentsOf(folder / "p.BLUT") == lutBefore) << "the new LUT file was not in place";
        EXPECT_NE(words.find(". The new LUT file was left as " + (folder / "p.BLUT").string() + "."), std::string::npos)
            << words;
        if (!ofTwoNames) {
            EXPECT_EQ(words.find("The earlier LUT file"), std::string::npos) << words;
            EXPECT_TRUE(ContentsOf(aside) == lutBefore) << "the earlier LUT file was written";
            EXPECT_EQ(ContentsOf(second), "another user's file");
        } else {
            EXPECT_NE(words.find(" The earlier LUT file was left as " + lutCopy.string() + "."), std::string::npos)
                << words;
            EXPECT_TRUE(ContentsOf(lutCopy) == lutBefore) << "the earlier LUT file was not kept";
            EXPECT_TRUE(ContentsOf(folder / "second-name") == lutBefore) << "the earlier LUT file was written";
        }
        fs::remove(aside);
    }
}

// A private project (its files 0600, in a folder every user may read) is saved again while
// another user opens each file the moment its name shows: the save's copies of the project
// and LUT files are the saver's alone under their copy names, while the save is held with both
// there, and take their targets' modes only at their commits; the reader opens none of them.
// Files narrower than their owner's alone (0400, 0000, which only the administrator saves
// over) give their copies no more than they have.
TEST_F(ProjectLutsTest, ASavesCopiesAreTheSaversAloneUntilTheirCommits)
{
    const fs::path folder = fs::canonical(m_folder) / "private";
    const auto [project, target, projectBefore, lutBefore] = SavedAndChanged(folder);
    for (const fs::path& made : {m_folder, folder})
        ASSERT_EQ(::chmod(made.c_str(), 0755), 0);
    for (const char* name : {"p.xml", "p.BLUT"})
        ASSERT_EQ(::chmod((folder / name).c_str(), 0600), 0);
    const bool root = ::geteuid() == 0;
    const std::vector<mode_t> modes =
        root ? std::vector<mode_t>{0600, 0400, 0000} : std::vector<mode_t>{0600, 0600, 0600};
    std::unique_ptr<tovaline_test::WatchingReader> watcher;
    if (root) {
        watcher = std::make_unique<tovaline_test::WatchingReader>(folder.string());
        ASSERT_TRUE(watcher->Started());
    }
    const mode_t mask = ::umask(022);
    const fs::path sign = m_folder / "held-call";
    std::wstring error;
    for (const mode_t mode : modes) {
        SCOPED_TRACE(mode);
        for (const char* name : {"p.xml", "p.BLUT"})
            ASSERT_EQ(::chmod((folder / name).c_str(), mode), 0);
        std::map<std::string, mode_t> whileHeld;
        bool saved = false;
        {
            HeldAt hold(folder, folder / "TovalineProject.xsd", sign);
            saved = SaveWhileAnotherLays(*project, target, error, sign, [&] {
                for (const char* name : {"p.xml", "p.BLUT"}) {
                    struct stat copy {};
                    const fs::path path = folder / tovaline_test::SavingCopyName(name);
                    whileHeld[name] = ::lstat(path.c_str(), &copy) == 0 ? copy.st_mode & 07777 : 01000;
                }
            });
        }
        EXPECT_TRUE(saved) << std::string(error.begin(), error.end());
        EXPECT_EQ(whileHeld["p.xml"], mode) << "1000: the project's copy was not there";
        EXPECT_EQ(whileHeld["p.BLUT"], mode) << "1000: the LUT file's copy was not there";
        for (const char* name : {"p.xml", "p.BLUT"}) {
            struct stat file {};
            ASSERT_EQ(::stat((folder / name).c_str(), &file), 0);
            EXPECT_EQ(file.st_mode & 07777, mode) << name;
        }
        QZLUT another;
        std::list<QZLUTTemplate> templates;
        project->GetLUTHelper()->GetTemplates(templates);
        EXPECT_TRUE(project->GetLUTHelper()->CreateLUT(templates.front(), &another));
    }
    ::umask(mask);
    if (root) {
        ASSERT_TRUE(watcher->Stop());
        // The schema is every user's to read, and may be opened as its commit gives it its mode.
        const std::set<std::string> readable{"TovalineProject.xsd", tovaline_test::PartialName("TovalineProject.xsd")};
        for (const std::string& opened : watcher->Opened())
            EXPECT_EQ(readable.count(opened), 1u) << "the reader opened " << opened;
    }
}

// Another user lays a hard link to a file of the saver's under the name of the LUT file's copy
// as the save comes to it: the LUTs are written into a file the save makes, never into the
// file laid there, which keeps its bytes.
TEST_F(ProjectLutsTest, TheLUTFileIsNeverWrittenIntoAFileLaidUnderItsCopysName)
{
    ProjectPtr project = ProjectWithOwnLUT();
    std::wstring error;
    const fs::path folder = fs::canonical(m_folder) / "saved";
    fs::create_directories(folder);
    const fs::path victim = m_folder / "victim";
    std::ofstream(victim, std::ios::binary) << "the saver's own file";
    const fs::path copy = folder / tovaline_test::SavingCopyName("p.BLUT");
    const fs::path sign = m_folder / "held-call";
    bool laid = false;
    bool saved = false;
    {
        HeldAt hold(folder, copy, sign);
        saved = SaveWhileAnotherLays(*project, (folder / "p.xml").wstring(), error, sign, [&] {
            std::error_code failed;
            fs::create_hard_link(victim, copy, failed);
            laid = !failed;
        });
    }
    ASSERT_TRUE(laid) << "the save never came to its LUT file's copy";
    EXPECT_EQ(ContentsOf(victim), "the saver's own file");
    EXPECT_TRUE(saved) << std::string(error.begin(), error.end());
    ProjectPtr loaded(static_cast<CProject*>(QZProject::CreateInstance()));
    ASSERT_TRUE(loaded->LoadFile((folder / "p.xml").wstring(), error));
    EXPECT_EQ(CustomLUTs(*loaded), 1u);
}

} // namespace

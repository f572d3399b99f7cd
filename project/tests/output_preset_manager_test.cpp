#include "output_preset_fixture.h"

#include "xml_file.h"

#include <tovaline_testing/partial_names.h>
#include <tovaline_testing/watching_reader.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quaymark_test {
namespace {

// True when xmllint finds the file well-formed.
bool WellFormed(const std::filesystem::path& file)
{
    const std::string command = "xmllint --noout '" + file.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

using namespace Quaymark;

std::wstring NameOf(const boost::shared_ptr<QZOutputPreset>& preset)
{
    std::wstring name;
    preset->GetName(name);
    return name;
}

TEST_F(OutputPresetTest, CreateRefusesEmptyAndTakenNames)
{
    boost::shared_ptr<QZOutputPreset> out;
    EXPECT_FALSE(manager->CreatePreset(L"", out));
    EXPECT_FALSE(out);
    EXPECT_FALSE(manager->CreatePreset(L"1080 24p (8 bits)", out));
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->IsDefault());
    ASSERT_TRUE(manager->CreatePreset(L"Mine", out));
    EXPECT_EQ(Find(L"Mine"), out);
    EXPECT_FALSE(manager->FindPreset(L"", out));
}

TEST_F(OutputPresetTest, RepeatedNewPresetsTakeCopyNames)
{
    boost::shared_ptr<QZOutputPreset> out;
    const std::wstring expected[] = {L"New Output Preset", L"Copy (1) of New Output Preset",
                                     L"Copy (2) of New Output Preset"};
    for (const std::wstring& name : expected) {
        ASSERT_TRUE(manager->CreateNewPreset(out));
        EXPECT_EQ(NameOf(out), name);
    }
}

TEST_F(OutputPresetTest, UniqueNames)
{
    boost::shared_ptr<QZOutputPreset> out;
    for (const wchar_t* name : {L"Clip", L"Copy (7) of Clip", L"Copy (x", L"Copy (3) of  X", L"Copy () of Y"})
        manager->CreatePreset(name, out);
    struct Case {
        const wchar_t* base;
        const wchar_t* unique;
    };
    const Case cases[] = {
        {L"Free", L"Free"},
        {L"Clip", L"Copy (1) of Clip"},
        {L"Copy (7) of Clip", L"Copy (8) of Clip"},
        {L"Copy (x", L"Copy (1) of Copy (x"},
        {L"Copy (3) of  X", L"Copy (4) of  X"},
        {L"Copy () of Y", L"Copy (1) of Y"},
    };
    for (const Case& c : cases) {
        std::wstring unique;
        EXPECT_TRUE(manager->MakeUniqueName(c.base, unique)) << Narrow(c.base);
        EXPECT_EQ(unique, c.unique);
    }
}

TEST_F(OutputPresetTest, NoFreeCopyNameLeft)
{
    boost::shared_ptr<QZOutputPreset> out;
    manager->CreatePreset(L"Full", out);
    for (int k = 1; k <= 1000; ++k)
        ASSERT_TRUE(manager->CreatePreset(L"Copy (" + std::to_wstring(k) + L") of Full", out));
    std::wstring unique = L"x";
    EXPECT_FALSE(manager->MakeUniqueName(L"Full", unique));
    EXPECT_TRUE(unique.empty());

    // A file preset of that name cannot be added, and the others are not touched.
    const std::size_t before = PresetCount();
    boost::shared_ptr<QZDomDocument> document;
    const boost::shared_ptr<QZDomElement> root =
        RootOf("<Root>" + PresetXml("Full", "YCC 709", "10") + "</Root>", document);
    std::wstring error;
    EXPECT_FALSE(manager->LoadPreset(root, out, error));
    EXPECT_EQ(PresetCount(), before);
    EXPECT_EQ(Find(L"Full")->GetBitDepth(), 8);
}

TEST_F(OutputPresetTest, RenameAndDeleteRefusals)
{
    boost::shared_ptr<QZOutputPreset> mine;
    boost::shared_ptr<QZOutputPreset> other;
    manager->CreatePreset(L"Mine", mine);
    manager->CreatePreset(L"Other", other);
    EXPECT_FALSE(manager->RenamePreset(L"Mine", L"Mine"));
    EXPECT_FALSE(manager->RenamePreset(L"Mine", L""));
    EXPECT_FALSE(manager->RenamePreset(L"Mine", L"Other"));
    EXPECT_FALSE(manager->RenamePreset(L"Nobody", L"Free"));
    EXPECT_FALSE(manager->RenamePreset(L"1080 24p (8 bits)", L"Free"));
    EXPECT_FALSE(manager->DeletePreset(L"1080 24p (8 bits)"));
    EXPECT_FALSE(manager->DeletePreset(L"Nobody"));
    EXPECT_TRUE(Find(L"1080 24p (8 bits)"));
    EXPECT_EQ(Find(L"Mine"), mine);

    EXPECT_TRUE(manager->RenamePreset(L"Mine", L"Yours"));
    EXPECT_FALSE(Find(L"Mine"));
    EXPECT_EQ(Find(L"Yours"), mine);
    EXPECT_EQ(NameOf(mine), L"Yours");
    EXPECT_TRUE(manager->DeletePreset(L"Yours"));
    EXPECT_FALSE(Find(L"Yours"));
    EXPECT_EQ(NameOf(mine), L"Yours"); // alive while held
}

TEST_F(OutputPresetTest, ExportAndImportThroughTheManager)
{
    boost::shared_ptr<QZOutputPreset> preset;
    manager->CreatePreset(L"Review", preset);
    preset->SetVideoFormat(3);
    EXPECT_FALSE(manager->ExportPreset(L"Nobody", PathOf("x.xml")));
    ASSERT_TRUE(manager->ExportPreset(L"Review", PathOf("review.xml")));

    boost::shared_ptr<QZOutputPreset> imported;
    ASSERT_TRUE(manager->ImportPreset(PathOf("review.xml"), imported));
    EXPECT_EQ(NameOf(imported), L"Copy (1) of Review");
    EXPECT_TRUE(imported->IsEqual(preset));
    EXPECT_FALSE(manager->ImportPreset(PathOf("missing.xml"), imported));
}

TEST_F(OutputPresetTest, SaveUninitializeInitializeLoadGivesTheSameUserPresets)
{
    boost::shared_ptr<QZOutputPreset> a;
    boost::shared_ptr<QZOutputPreset> b;
    manager->CreatePreset(L"Alpha", a);
    manager->CreatePreset(L"Beta", b);
    a->SetBitDepth(10);
    a->SetVideoFormat(16);
    b->SetConversion(5);
    ASSERT_TRUE(manager->Save(PathOf("all.xml")));
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        EXPECT_TRUE(WellFormed(folder / "all.xml"));
    }
    const std::string text = ReadFile("all.xml");
    EXPECT_NE(text.find("<OutputPresetSerialized>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Version>1.0</Version>"), std::string::npos);

    manager->Uninitialize();
    ASSERT_TRUE(manager->Initialize());
    ASSERT_TRUE(manager->Load(PathOf("all.xml"))) << Narrow(manager->GetLastErrorText());
    EXPECT_EQ(PresetCount(), 40u);
    ASSERT_TRUE(Find(L"Alpha"));
    EXPECT_TRUE(Find(L"Alpha")->IsEqual(a));
    EXPECT_FALSE(Find(L"Alpha")->IsDefault());
    EXPECT_TRUE(Find(L"Beta")->IsEqual(b));
    EXPECT_TRUE(Find(L"1080 24p (10 bits)")->IsDefault());
}

TEST_F(OutputPresetTest, AStoredBuiltInPresetThatChangedBecomesAUserPreset)
{
    WriteFile("all.xml", PresetsFile(PresetXml("1080 24p (8 bits)", "YCC 709", "8", "1080 24p", "Vorn HD 115",
                                               "Anamorphic", ".mxf", "true") +
                                     PresetXml("720 24p (8 bits)", "YCC 709", "8", "720 24p", "Uncompressed",
                                               "Anamorphic", ".mxf", "true")));
    ASSERT_TRUE(manager->Load(PathOf("all.xml"))) << Narrow(manager->GetLastErrorText());
    EXPECT_EQ(PresetCount(), 39u);
    const boost::shared_ptr<QZOutputPreset> copy = Find(L"Copy (1) of 1080 24p (8 bits)");
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->IsDefault());
    EXPECT_EQ(copy->GetCompression(), 1237);
    EXPECT_EQ(Find(L"1080 24p (8 bits)")->GetCompression(), 1);
}

TEST_F(OutputPresetTest, EmbeddedPresetIsReusedOrComesInUnderACopyName)
{
    boost::shared_ptr<QZOutputPreset> mine;
    manager->CreatePreset(L"Show", mine);
    mine->SetConversion(2);

    boost::shared_ptr<QZDomDocument> document;
    const boost::shared_ptr<QZDomElement> same =
        RootOf("<Root>" + PresetXml("Show", "YCC 709", "8", "1080 24p", "Uncompressed", "Letterbox (top)") + "</Root>",
               document);
    boost::shared_ptr<QZOutputPreset> out;
    std::wstring error;
    ASSERT_TRUE(manager->LoadPreset(same, out, error)) << Narrow(error);
    EXPECT_EQ(out, mine);
    EXPECT_EQ(PresetCount(), 39u);

    const boost::shared_ptr<QZDomElement> different =
        RootOf("<Root>" + PresetXml("Show", "YCC 709", "10", "1080 50i", "Vorn HD 10-bit 185") + "</Root>", document);
    ASSERT_TRUE(manager->LoadPreset(different, out, error)) << Narrow(error);
    EXPECT_EQ(NameOf(out), L"Copy (1) of Show");
    EXPECT_EQ(out->GetVideoFormat(), 16);
    EXPECT_EQ(Find(L"Copy (1) of Show"), out);
    // The user's preset keeps its name and settings.
    EXPECT_EQ(Find(L"Show"), mine);
    EXPECT_EQ(mine->GetConversion(), 2);
    EXPECT_EQ(mine->GetBitDepth(), 8);

    const boost::shared_ptr<QZDomElement> none = RootOf("<Root><Other/></Root>", document);
    EXPECT_FALSE(manager->LoadPreset(none, out, error));
    EXPECT_EQ(error, L"Missing <OutputPreset> tag");
    EXPECT_FALSE(manager->LoadPreset(nullptr, out, error));
}

TEST_F(OutputPresetTest, ListVersions)
{
    boost::shared_ptr<QZDomDocument> document;
    std::wstring error;
    const boost::shared_ptr<QZDomElement> newer = RootOf(PresetsFile(PresetXml("Newer"), "2.0"), document);
    EXPECT_FALSE(manager->LoadPresetList(newer, error));
    EXPECT_EQ(error, L"Invalid Version found");
    EXPECT_FALSE(Find(L"Newer"));

    const boost::shared_ptr<QZDomElement> minor = RootOf(PresetsFile(PresetXml("Minor"), "1.7"), document);
    EXPECT_TRUE(manager->LoadPresetList(minor, error)) << Narrow(error);
    EXPECT_TRUE(Find(L"Minor"));
}

TEST_F(OutputPresetTest, BadPresetsFilesAreRefusedAndTheListKept)
{
    boost::shared_ptr<QZOutputPreset> mine;
    manager->CreatePreset(L"Mine", mine);
    WriteFile("root.xml", "<OutputPresetExported>" + PresetXml("X") + "</OutputPresetExported>");
    WriteFile("broken.xml", "<OutputPresetSerialized><OutputPresetList>");
    WriteFile("version.xml", PresetsFile(PresetXml("X"), "3.1"));
    struct Case {
        const char* file;
        const wchar_t* error;
    };
    const Case cases[] = {
        {"missing.xml", L"can not be opened for read"},
        {"root.xml", L"has no <OutputPresetSerialized> root element"},
        {"broken.xml", L"line"},
        {"version.xml", L"Invalid Version found"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(manager->Load(PathOf(c.file))) << c.file;
        EXPECT_NE(manager->GetLastErrorText().find(c.error), std::wstring::npos)
            << c.file << ": " << Narrow(manager->GetLastErrorText());
        EXPECT_EQ(PresetCount(), 39u);
        EXPECT_EQ(Find(L"Mine"), mine);
    }
}

TEST_F(OutputPresetTest, OneUnreadablePresetIsSkippedAndTheFileKeptAtTheNextSave)
{
    const std::string original = PresetsFile(PresetXml("Good1") + PresetXml("Bad", "RGB 444") + PresetXml("") +
                                             PresetXml("Good2", "YCC 709", "10", "720 25p", "Vorn HD 10-bit 90"));
    WriteFile("all.xml", original);
    EXPECT_FALSE(manager->Load(PathOf("all.xml")));
    const std::wstring error = manager->GetLastErrorText();
    EXPECT_NE(error.find(L"Invalid ColorModel (RGB 444)"), std::wstring::npos) << Narrow(error);
    EXPECT_NE(error.find(L"<Name>"), std::wstring::npos) << Narrow(error);
    EXPECT_TRUE(Find(L"Good1"));
    ASSERT_TRUE(Find(L"Good2"));
    EXPECT_EQ(Find(L"Good2")->GetCompression(), 1250);
    EXPECT_FALSE(Find(L"Bad"));
    EXPECT_EQ(PresetCount(), 40u);

    // The save keeps what was not read in a backup before it replaces the file.
    ASSERT_TRUE(manager->Save(PathOf("all.xml"))) << Narrow(manager->GetLastErrorText());
    EXPECT_EQ(ReadFile("all.xml.bak"), original);
    EXPECT_NE(manager->GetLastErrorText().find(L"all.xml.bak"), std::wstring::npos);
    EXPECT_NE(ReadFile("all.xml").find("<Name>Good2</Name>"), std::string::npos);
    // The file is now complete: the next save makes no further backup.
    ASSERT_TRUE(manager->Save(PathOf("all.xml")));
    EXPECT_FALSE(std::filesystem::exists(folder / "all.xml.bak2"));
}

TEST_F(OutputPresetTest, ABrokenFileIsBackedUpWithAFreeName)
{
    WriteFile("all.xml", "not xml at all");
    WriteFile("all.xml.bak", "an older backup");
    EXPECT_FALSE(manager->Load(PathOf("all.xml")));
    ASSERT_TRUE(manager->Save(PathOf("all.xml")));
    EXPECT_EQ(ReadFile("all.xml.bak"), "an older backup");
    EXPECT_EQ(ReadFile("all.xml.bak2"), "not xml at all");
}

// A reader, another user who may only read the presets folder, keeps open and holds shared the
// lasting lock file an earlier build or a killed save left (0644), and opens every file the
// moment its name shows: the save is not held up, keeps the new preset, and its own lock is
// the saver's alone (the reader opens none of its files) and goes with the save.
TEST_F(OutputPresetTest, AReaderHoldingALeftLockHoldsUpNoSave)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user needs the superuser";
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const std::filesystem::path lock = folder / ".all.xml.lock";
    WriteFile(".all.xml.lock", "");
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    int ready[2];
    int stop[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(stop), 0);
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        // Only system calls from here: the child of a process with threads.
        ::close(ready[0]);
        ::close(stop[1]);
        char sign = 0;
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_SH | LOCK_NB) != 0 || ::write(ready[1], "h", 1) != 1)
            ::_exit(3);
        ::_exit(::read(stop[0], &sign, 1) >= 0 ? 0 : 4);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    char sign = 0;
    ASSERT_EQ(::read(ready[0], &sign, 1), 1);
    tovaline_test::WatchingReader watcher(folder.string());
    ASSERT_TRUE(watcher.Started());
    for (const wchar_t* name : {L"Mine", L"Another"}) {
        boost::shared_ptr<QZOutputPreset> ours;
        ASSERT_TRUE(manager->CreatePreset(name, ours));
        ASSERT_TRUE(manager->Save(PathOf("all.xml"))) << Narrow(manager->GetLastErrorText());
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"all.xml"}));
    }
    ASSERT_TRUE(watcher.Stop());
    // The left lock, which the reader could always read, is moved aside before it goes; the
    // presets file is every user's to read, and may be opened as its commit gives it its mode.
    const std::set<std::string> readable{"all.xml", tovaline_test::PartialName("all.xml"),
                                         tovaline_test::PartialName(".all.xml.lock")};
    for (const std::string& opened : watcher.Opened())
        EXPECT_EQ(readable.count(opened), 1u) << "the reader opened " << opened;
    ::close(stop[1]);
    ::close(ready[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    manager->Uninitialize();
    ASSERT_TRUE(manager->Initialize());
    ASSERT_TRUE(manager->Load(PathOf("all.xml"))) << Narrow(manager->GetLastErrorText());
    EXPECT_TRUE(Find(L"Mine"));
    EXPECT_TRUE(Find(L"Another"));
}

// A damaged presets file is copied aside with no more permissions than it has, and a copy of
// another user's file (0666), which is the saver's own, with no more than 0644: no one else
// may rewrite it.
TEST_F(OutputPresetTest, ABackupIsNoWiderThanItsFileNorWritableByOthers)
{
    const bool root = ::geteuid() == 0;
    struct Case {
        mode_t mode;
        bool another;
        mode_t backup;
    };
    for (const Case c :
         {Case{0640, false, 0640}, Case{0666, false, 0666}, Case{0666, true, 0644}, Case{0600, true, 0600}}) {
        if (c.another && !root)
            continue; // another user's file needs the superuser to lay
        SCOPED_TRACE(std::to_string(c.mode) + (c.another ? " another's" : ""));
        WriteFile("all.xml", "not xml at all");
        ASSERT_EQ(::chmod((folder / "all.xml").c_str(), c.mode), 0);
        if (c.another) {
            ASSERT_EQ(::chown((folder / "all.xml").c_str(), 65534, 65534), 0);
        }
        EXPECT_FALSE(manager->Load(PathOf("all.xml")));
        ASSERT_TRUE(manager->Save(PathOf("all.xml"))) << Narrow(manager->GetLastErrorText());
        struct stat backup {};
        ASSERT_EQ(::lstat((folder / "all.xml.bak").c_str(), &backup), 0);
        EXPECT_EQ(backup.st_mode & 07777, c.backup);
        EXPECT_EQ(backup.st_uid, ::geteuid());
        EXPECT_EQ(ReadFile("all.xml.bak"), "not xml at all");
        std::filesystem::remove(folder / "all.xml.bak");
        std::filesystem::remove(folder / "all.xml");
    }
}

TEST_F(OutputPresetTest, AnUninitialisedManagerNeverReplacesStoredPresets)
{
    WriteFile("all.xml", PresetsFile(PresetXml("Kept")));
    manager->Uninitialize();
    EXPECT_FALSE(manager->Save(PathOf("all.xml")));
    EXPECT_NE(manager->GetLastErrorText().find(L"not initialised"), std::wstring::npos);
    EXPECT_EQ(ReadFile("all.xml"), PresetsFile(PresetXml("Kept")));
}

TEST_F(OutputPresetTest, AnUnreadablePathIsNotReplaced)
{
    // A folder in the file's place can be neither read nor copied aside.
    std::filesystem::create_directory(folder / "all.xml");
    WriteFile("all.xml/inside.txt", "kept");
    EXPECT_FALSE(manager->Load(PathOf("all.xml")));
    EXPECT_NE(manager->GetLastErrorText().find(L"can not be opened for read"), std::wstring::npos)
        << Narrow(manager->GetLastErrorText());
    EXPECT_FALSE(manager->Save(PathOf("all.xml")));
    EXPECT_NE(manager->GetLastErrorText().find(L"could not be copied"), std::wstring::npos)
        << Narrow(manager->GetLastErrorText());
    EXPECT_EQ(ReadFile("all.xml/inside.txt"), "kept");
}

// A device, a pipe or a file past a presets file's size in the file's place is
// never read and never copied aside: the load and the save end at once with why,
// and leave it as it was.
TEST_F(OutputPresetTest, ADevicePipeOrHugeFileInTheFilesPlaceIsNeitherReadNorCopied)
{
    const std::filesystem::path path = folder / "all.xml";
    const struct {
        const char* name;
        void (*make)(const std::filesystem::path&);
        const wchar_t* read; // the load's words
        const wchar_t* copy; // the save's
    } cases[] = {
        {"a link to /dev/zero", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
         L"it is a pipe, device or socket", L"it is not a regular file (a pipe, device or socket)."},
        {"a pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         L"it is a pipe, device or socket", L"it is not a regular file (a pipe, device or socket)."},
        {"a file of 17 MB", [](const std::filesystem::path& p) { std::ofstream(p) << std::string(17u << 20, ' '); },
         L"larger than the 16 MB", L"it is 17825792 bytes, larger than the 16 MB a presets file holds."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        ASSERT_NO_FATAL_FAILURE(c.make(path));
        EXPECT_FALSE(manager->Load(path.wstring()));
        EXPECT_NE(manager->GetLastErrorText().find(c.read), std::wstring::npos) << Narrow(manager->GetLastErrorText());
        EXPECT_FALSE(manager->Save(path.wstring()));
        EXPECT_NE(manager->GetLastErrorText().find(L"could not be copied: " + std::wstring(c.copy)), std::wstring::npos)
            << Narrow(manager->GetLastErrorText());
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"all.xml"}));
    }
}

// A pipe or a link laid under the presets file's lock name is never opened: the save stops
// and says what stands there.
TEST_F(OutputPresetTest, ASaveWhoseLockNameHoldsAPipeOrALinkSaysSo)
{
    boost::shared_ptr<QZOutputPreset> ours;
    ASSERT_TRUE(manager->CreatePreset(L"Mine", ours));
    const std::filesystem::path lock = folder / ".all.xml.lock";
    const struct {
        bool pipe;
        const wchar_t* words;
    } cases[] = {{true, L"its lock file cannot be taken: a pipe, device or socket is under its name."},
                 {false, L"its lock file cannot be taken: a link is under its name."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pipe ? "a pipe" : "a link");
        std::filesystem::remove(lock);
        if (c.pipe)
            ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0);
        else
            std::filesystem::create_symlink(folder / "elsewhere", lock);
        EXPECT_FALSE(manager->Save(PathOf("all.xml")));
        EXPECT_EQ(manager->GetLastErrorText(), L"The output presets were not saved to " + PathOf("all.xml") + L": " +
                                                   std::wstring(c.words));
        EXPECT_FALSE(std::filesystem::exists(folder / "all.xml"));
    }
}

// In a presets folder other users share, the name of the file and of its backups
// may hold what another user laid there. A link under the file's name (to a file
// only this user may read) is neither read, nor copied aside, nor saved through:
// the save stops with why. A backup is a new file of its own, never wider than the
// file it copies, and passes over a link or a pipe under a backup name.
TEST_F(OutputPresetTest, ALinkUnderThePresetsNameIsNeitherReadNorCopiedNorSavedThrough)
{
    const std::filesystem::path secret = folder / "private" / "secret.xml";
    std::filesystem::create_directories(secret.parent_path());
    const std::string secretBytes = PresetsFile(PresetXml("Secret"));
    std::ofstream(secret, std::ios::binary) << secretBytes;
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    std::filesystem::create_symlink(secret, folder / "all.xml");
    EXPECT_FALSE(manager->Load(PathOf("all.xml")));
    EXPECT_EQ(manager->GetLastErrorText(),
              L"The output presets file " + PathOf("all.xml") +
                  L" is a link (a presets file is read and saved only as a file of its own); it is not read.");
    EXPECT_FALSE(Find(L"Secret"));
    boost::shared_ptr<QZOutputPreset> ours;
    ASSERT_TRUE(manager->CreatePreset(L"Mine", ours));
    EXPECT_FALSE(manager->Save(PathOf("all.xml")));
    EXPECT_NE(manager->GetLastErrorText().find(
                  L"could not be copied: it is a link (a presets file is read and saved only as a file of its own)."),
              std::wstring::npos)
        << Narrow(manager->GetLastErrorText());
    EXPECT_FALSE(Find(L"Secret"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "all.xml"));
    std::ifstream in(secret, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), secretBytes);
    struct stat kept {};
    ASSERT_EQ(::stat(secret.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0600u);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"all.xml", "private"}));
    std::wstring cause;
    EXPECT_TRUE(COutputPresetManager::RefusesFile(PathOf("all.xml"), cause));
    EXPECT_EQ(cause, L"is a link (a presets file is read and saved only as a file of its own)");
    std::filesystem::remove(folder / "all.xml");
    std::filesystem::create_symlink(folder / "gone.xml", folder / "all.xml");
    EXPECT_TRUE(COutputPresetManager::RefusesFile(PathOf("all.xml"), cause));
    EXPECT_EQ(cause, L"is a link to nothing");

    // A damaged file only its owner reads is copied to a file as private, past the names
    // another user took with a link to the secret and a pipe.
    std::filesystem::remove(folder / "all.xml");
    WriteFile("all.xml", "not xml at all");
    ASSERT_EQ(::chmod((folder / "all.xml").c_str(), 0600), 0);
    std::filesystem::create_symlink(secret, folder / "all.xml.bak");
    ASSERT_EQ(::mkfifo((folder / "all.xml.bak2").c_str(), 0666), 0);
    // Another user's file of the very bytes is no backup of this user's: they could change it.
    const bool root = ::geteuid() == 0;
    const std::string next = root ? "all.xml.bak4" : "all.xml.bak3";
    if (root) {
        WriteFile("all.xml.bak3", "not xml at all");
        ASSERT_EQ(::chown((folder / "all.xml.bak3").c_str(), 65534, 65534), 0);
    }
    ASSERT_TRUE(manager->Save(PathOf("all.xml"))) << Narrow(manager->GetLastErrorText());
    EXPECT_EQ(ReadFile(next), "not xml at all");
    EXPECT_NE(manager->GetLastErrorText().find(PathOf(next) + L"."), std::wstring::npos)
        << Narrow(manager->GetLastErrorText());
    struct stat backup {};
    ASSERT_EQ(::lstat((folder / next).c_str(), &backup), 0);
    EXPECT_EQ(backup.st_uid, ::geteuid());
    EXPECT_TRUE(S_ISREG(backup.st_mode));
    EXPECT_EQ(backup.st_mode & 07777, 0600u);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "all.xml.bak"));
    std::ifstream again(secret, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), secretBytes);
    EXPECT_NE(ReadFile("all.xml").find("<Name>Mine</Name>"), std::string::npos);
}

// Another program saved the file between this one's load and save: each side's
// own changes survive, this program's winning where both changed one preset.
TEST_F(OutputPresetTest, ASaveKeepsWhatAnotherProgramStoredMeanwhile)
{
    WriteFile("all.xml", PresetsFile(PresetXml("Theirs changed") + PresetXml("Both changed") + PresetXml("We removed") +
                                     PresetXml("They removed")));
    ASSERT_TRUE(manager->Load(PathOf("all.xml"))) << Narrow(manager->GetLastErrorText());
    boost::shared_ptr<QZOutputPreset> ours;
    ASSERT_TRUE(manager->CreatePreset(L"We added", ours));
    ASSERT_TRUE(Find(L"Both changed")->SetVideoFormat(8)); // 1080 24p to 1080 23.976p
    const int ourFormat = Find(L"Both changed")->GetVideoFormat();
    ASSERT_TRUE(manager->DeletePreset(L"We removed"));

    // Meanwhile the other program's save.
    WriteFile("all.xml", PresetsFile(PresetXml("Theirs changed", "YCC 709", "8", "1080 25p") +
                                     PresetXml("Both changed", "YCC 709", "8", "1080 25p") + PresetXml("We removed") +
                                     PresetXml("They added", "YCC 709", "8", "720 25p")));
    ASSERT_TRUE(manager->Save(PathOf("all.xml"))) << Narrow(manager->GetLastErrorText());

    const std::string saved = ReadFile("all.xml");
    struct Case {
        const wchar_t* name;
        bool kept;
    };
    for (const Case& c : {Case{L"We added", true}, Case{L"They added", true}, Case{L"Theirs changed", true},
                          Case{L"Both changed", true}, Case{L"We removed", false}, Case{L"They removed", false}}) {
        SCOPED_TRACE(Narrow(c.name));
        EXPECT_EQ(static_cast<bool>(Find(c.name)), c.kept);
        EXPECT_EQ(saved.find("<Name>" + Narrow(c.name) + "</Name>") != std::string::npos, c.kept) << saved;
    }
    ASSERT_TRUE(Find(L"Theirs changed") && Find(L"Both changed"));
    EXPECT_EQ(Find(L"They added")->GetVideoFormat(), Find(L"Theirs changed")->GetVideoFormat() - 8);
    EXPECT_NE(Find(L"Theirs changed")->GetVideoFormat(), Find(L"We added")->GetVideoFormat());
    EXPECT_EQ(Find(L"Both changed")->GetVideoFormat(), ourFormat);
    EXPECT_TRUE(WellFormed(folder / "all.xml"));
    EXPECT_EQ(PresetCount(), 38u + 4u); // the built-in presets and the four kept
}

// A file damaged between the load and the save loses nothing: the save copies it
// aside first, and says where.
TEST_F(OutputPresetTest, AFileDamagedSinceTheLoadIsCopiedAsideBeforeTheSave)
{
    WriteFile("all.xml", PresetsFile(PresetXml("Kept")));
    ASSERT_TRUE(manager->Load(PathOf("all.xml")));
    boost::shared_ptr<QZOutputPreset> ours;
    ASSERT_TRUE(manager->CreatePreset(L"Mine", ours));
    const std::string damaged = PresetsFile(PresetXml("Theirs") + PresetXml("Odd", "RGB 444"));
    WriteFile("all.xml", damaged);
    ASSERT_TRUE(manager->Save(PathOf("all.xml"))) << Narrow(manager->GetLastErrorText());
    EXPECT_EQ(ReadFile("all.xml.bak"), damaged);
    EXPECT_NE(manager->GetLastErrorText().find(L"all.xml.bak"), std::wstring::npos)
        << Narrow(manager->GetLastErrorText());
    EXPECT_TRUE(Find(L"Theirs") && Find(L"Mine") && Find(L"Kept"));
}

// A damaged file is copied aside once for the same bytes however often it is
// saved over, and the load's message says what was kept and where the copy goes.
TEST_F(OutputPresetTest, ADamagedFileIsCopiedAsideOnceForTheSameBytes)
{
    const std::string damaged = PresetsFile(PresetXml("Good") + PresetXml("Bad", "RGB 444"));
    for (int round = 0; round < 3; ++round) {
        WriteFile("all.xml", damaged);
        EXPECT_FALSE(manager->Load(PathOf("all.xml")));
        const std::wstring text = manager->GetLastErrorText();
        for (const wchar_t* words : {L"all.xml was not read in full", L"Invalid ColorModel (RGB 444)",
                                     L"The 1 preset read from it is kept", L"all.xml.bak (or the next free"})
            EXPECT_NE(text.find(words), std::wstring::npos) << Narrow(words) << " in " << Narrow(text);
        ASSERT_TRUE(manager->Save(PathOf("all.xml")));
        EXPECT_NE(manager->GetLastErrorText().find(PathOf("all.xml.bak") + L"."), std::wstring::npos)
            << Narrow(manager->GetLastErrorText());
    }
    EXPECT_EQ(ReadFile("all.xml.bak"), damaged);
    EXPECT_FALSE(std::filesystem::exists(folder / "all.xml.bak2"));
}

// A transcode's own preset beside a named one it differs from names the setting
// that differs, also where that setting (a format or depth) makes the named
// preset's compression one it does not offer; a setting no preset can hold is
// still named as such.
TEST_F(OutputPresetTest, AnOwnPresetBesideANamedOneNamesTheSettingThatDiffers)
{
    boost::shared_ptr<QZOutputPreset> named;
    ASSERT_TRUE(manager->CreatePreset(L"Mine", named));
    named->SetBitDepth(10);
    named->SetVideoFormat(2);
    named->SetCompression(1250);
    ASSERT_EQ(named->GetCompression(), 1250);
    std::wstring compression;
    ASSERT_TRUE(Concrete(named)->GetCompressionName(compression));
    ASSERT_EQ(Narrow(compression), "Vorn HD 10-bit 90");
    const struct {
        const char* bits;
        const char* format;
        const char* compression;
        bool matches;
        const wchar_t* error;
    } cases[] = {
        {"10", "720 25p", "Vorn HD 10-bit 90", true, L""},
        {"10", "720 50p", "Vorn HD 10-bit 90", false, L"Format (720 50p) differs from the preset's (720 25p)"},
        {"10", "1080 25p", "vorn hd 10-bit 90", false, L"Format (1080 25p) differs from the preset's (720 25p)"},
        {"8", "720 25p", "Vorn HD 10-bit 90", false, L"BitDepth (8) differs from the preset's (10)"},
        {"8", "720 50p", "Vorn HD 10-bit 90", false,
         L"BitDepth (8) differs from the preset's (10); Format (720 50p) differs from the preset's (720 25p)"},
        // A compression the named preset does not have is the own preset's fault.
        {"10", "720 50p", "Bogus", false, L"Invalid Compression (Bogus)"},
        {"12", "720 25p", "Vorn HD 10-bit 90", false, L"Invalid BitDepth (12)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bits) + " " + c.format + " " + c.compression);
        boost::shared_ptr<QZDomDocument> document;
        const boost::shared_ptr<QZDomElement> root =
            RootOf("<Transcode><OutputPreset>Mine</OutputPreset>" +
                       PresetXml("Own", "YCC 709", c.bits, c.format, c.compression) + "</Transcode>",
                   document);
        ASSERT_TRUE(root);
        std::wstring error;
        EXPECT_EQ(manager->EmbeddedPresetMatches(root, named, error), c.matches);
        EXPECT_EQ(Narrow(error), Narrow(c.error));
    }
}

} // namespace
} // namespace quaymark_test

#include <quaymark/library.h>

#include "startup/library_startup.h"

#include <quaymark/burnin_manager.h>
#include <quaymark/output_preset.h>
#include <quaymark/red_defaults.h>

#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/vemt_helper.h>
#include <platform/module.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

using namespace Quaymark;

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A program folder of the test's own, a registry of its own with the build's
// installation record, and, when asked, the content module registered in it.
class LibraryStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = tovaline_test::MakeTempFolder(std::string("quaymark_") + info->name());
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        tovaline_test::InstallBuildRecord();
        SetExecutableFolderOverride(platform::FromUtf8((m_folder / "program").string() + "/"));
        fs::create_directories(m_folder / "program");
    }
    void TearDown() override
    {
        Terminate();
        SetExecutableFolderOverride({});
        fs::remove_all(m_folder);
    }
    void RegisterContentModule()
    {
        const fs::path module = fs::path(TOVALINE_BIN_DIR) / "libdovrik.so";
        HMODULE handle = LoadLibraryW(platform::FromUtf8(module.string()).c_str());
        ASSERT_NE(handle, nullptr) << platform::LastLoadError();
        using Register = HRESULT (*)();
        const auto reg = platform::ProcAs<Register>(handle, "DllRegisterServer");
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
        FreeLibrary(handle);
    }
    // The codec plug-ins of the build, which the output presets need.
    void CopyCodecPlugIns()
    {
        fs::create_directories(PlugIns());
        for (const char* name : {"Uncompressed.zmb"})
            fs::copy_file(fs::path(TOVALINE_BIN_DIR) / "spare_plug-ins" / name, PlugIns() / name);
    }
    // A user preset added through the library's preset manager.
    static void AddPreset(const std::wstring& name)
    {
        boost::shared_ptr<QZOutputPreset> preset;
        const boost::shared_ptr<QZOutputPresetMgr> manager = GetOutputPresetMgr();
        ASSERT_TRUE(manager);
        ASSERT_TRUE(manager->CreatePreset(name, preset));
    }
    fs::path PlugIns() const { return m_folder / "program" / "QVT2_Plug-Ins"; }
    fs::path PresetFile() const { return m_folder / "program" / "output_presets" / "all.xml"; }

    fs::path m_folder;
};

TEST_F(LibraryStartupTest, StartsAndStopsBesideTheProgram)
{
    RegisterContentModule();
    CopyCodecPlugIns();
    const fs::path testPlugIn = fs::path(TOVALINE_BIN_DIR) / "test_plug-ins" / "TestPlugin.zmb";
    fs::create_directories(PlugIns() / "nested");
    fs::copy_file(testPlugIn, PlugIns() / "nested" / "TestPlugin.zmb");
    // Without a GPU image interface the GPU plug-in stays on disk.
    fs::copy_file(testPlugIn, PlugIns() / "vemt_gpu.zmb");

    ASSERT_TRUE(Initialize());
    EXPECT_NE(GetModuleHandleW(L"TestPlugin.zmb"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"vemt_gpu.zmb"), nullptr);
    EXPECT_EQ(KQGenericObjectIsInstantiated(CLSID_KQVEMTHelper), S_OK);
    IKqCurrentProperties* properties = nullptr;
    ASSERT_EQ(KQQueryGenericObject(CLSID_KQCurrentProperties, IID_IKqCurrentProperties,
                                   reinterpret_cast<void**>(&properties)),
              S_OK);
    properties->Release();
    EXPECT_FALSE(fs::exists(PresetFile()));
    boost::weak_ptr<QZBurnInMgr> burnIns;
    {
        boost::shared_ptr<QZBurnInMgr> manager;
        ASSERT_TRUE(GetBurnInMgr(manager));
        burnIns = manager;
    }

    EXPECT_TRUE(Terminate());
    // The burn-in manager goes with the library.
    EXPECT_TRUE(burnIns.expired());
    // Nothing changed the presets: nothing is written beside the program.
    EXPECT_FALSE(fs::exists(PresetFile().parent_path()));
    // The media core is down: no object is made any more and the plug-ins are gone.
    IUnknown* none = nullptr;
    EXPECT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IUnknown, reinterpret_cast<void**>(&none)),
              E_UNEXPECTED);
    EXPECT_EQ(GetModuleHandleW(L"TestPlugin.zmb"), nullptr);
    // A RED default asked for after shut-down builds a new cache.
    unsigned long iso = 0;
    EXPECT_TRUE(RedGetDefaultIso(iso));
}

// The build's own plug-in folder: each class has one library, so the host has
// nothing to complain of.
TEST_F(LibraryStartupTest, ANormalStartWritesNothingOnStandardError)
{
    RegisterContentModule();
    fs::create_directory_symlink(fs::path(TOVALINE_BIN_DIR) / "QVT2_Plug-Ins", PlugIns());
    ::testing::internal::CaptureStderr();
    const bool started = Initialize();
    const std::string written = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    EXPECT_TRUE(fs::exists(PlugIns() / "FFmpeg.zmb"));
    EXPECT_EQ(written, "");
}

TEST_F(LibraryStartupTest, AStartWhosePresetsCannotBeSetUpIsUndone)
{
    RegisterContentModule();
    ASSERT_FALSE(fs::exists(PlugIns()));
    // Without the codec plug-ins the output presets cannot be set up: the media
    // core that came up before them is taken down again.
    EXPECT_FALSE(Initialize());
    IUnknown* none = nullptr;
    EXPECT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IUnknown, reinterpret_cast<void**>(&none)),
              E_UNEXPECTED);
    EXPECT_NE(KQGenericObjectIsInstantiated(CLSID_KQVEMTHelper), S_OK);
    EXPECT_FALSE(fs::exists(PresetFile()));

    // A later start, once the codecs are there, begins afresh.
    CopyCodecPlugIns();
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(KQGenericObjectIsInstantiated(CLSID_KQCurrentProperties), S_OK);
}

TEST_F(LibraryStartupTest, APlugInThatDoesNotLoadIsPassedOver)
{
    RegisterContentModule();
    CopyCodecPlugIns();
    std::ofstream(PlugIns() / "Broken.zmb") << "not a library";
    EXPECT_TRUE(Initialize());
}

TEST_F(LibraryStartupTest, StoredPresetsAreLoadedAndWrittenBack)
{
    RegisterContentModule();
    CopyCodecPlugIns();
    ASSERT_TRUE(Initialize());
    AddPreset(L"Mine");
    ASSERT_TRUE(Terminate());
    const std::string first = ReadText(PresetFile());
    ASSERT_NE(first.find("Mine"), std::string::npos);

    ASSERT_TRUE(Initialize());
    ASSERT_TRUE(Terminate());
    EXPECT_EQ(ReadText(PresetFile()), first);
}

TEST_F(LibraryStartupTest, PresetsAreSavedOnlyWhenChangedAndNeverIntoAReadOnlyFolder)
{
    RegisterContentModule();
    CopyCodecPlugIns();
    ASSERT_TRUE(Initialize());
    AddPreset(L"First");
    ASSERT_TRUE(Terminate());
    const std::string first = ReadText(PresetFile());
    ASSERT_NE(first.find("First"), std::string::npos);

    // A run that changes nothing leaves the file as it was, to the byte and the time.
    const auto written = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(PresetFile(), written);
    ASSERT_TRUE(Initialize());
    ASSERT_TRUE(Terminate());
    EXPECT_EQ(ReadText(PresetFile()), first);
    EXPECT_EQ(fs::last_write_time(PresetFile()), written);

    // Read-only folders take nothing, and shut-down still succeeds.
    struct Case {
        const char* what;
        fs::path readOnly;
        bool withFile;
    };
    const fs::path program = m_folder / "program";
    const Case cases[] = {
        {"read-only presets folder", PresetFile().parent_path(), true},
        {"read-only program folder without a presets folder", program, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.withFile)
            fs::remove_all(PresetFile().parent_path());
        ASSERT_TRUE(Initialize());
        AddPreset(L"Second");
        const auto entries = [&] {
            std::set<fs::path> names;
            for (const auto& entry : fs::directory_iterator(c.readOnly))
                names.insert(entry.path().filename());
            return names;
        };
        const std::set<fs::path> before = entries();
        fs::permissions(c.readOnly, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        EXPECT_TRUE(Terminate());
        fs::permissions(c.readOnly, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(entries(), before);
        if (c.withFile) {
            EXPECT_EQ(ReadText(PresetFile()), first);
        }
    }
}

TEST_F(LibraryStartupTest, ACorruptPresetFileIsKept)
{
    RegisterContentModule();
    CopyCodecPlugIns();
    fs::create_directories(PresetFile().parent_path());
    const std::string corrupt = "<OutputPresetSerialized><OutputPresetList><Version>1.0";
    std::ofstream(PresetFile()) << corrupt;

    // Nothing changed: the file stays as it is, and nothing is copied aside.
    const fs::path backup = PresetFile().string() + ".bak";
    EXPECT_TRUE(Initialize());
    EXPECT_TRUE(Terminate());
    EXPECT_EQ(ReadText(PresetFile()), corrupt);
    EXPECT_FALSE(fs::exists(backup));

    // The file that did not read is copied aside before changed presets are written over it.
    ASSERT_TRUE(Initialize());
    AddPreset(L"Added");
    EXPECT_TRUE(Terminate());
    EXPECT_EQ(ReadText(backup), corrupt);
    const std::string written = ReadText(PresetFile());
    EXPECT_NE(written.find("<OutputPresetSerialized>"), std::string::npos) << written;
    EXPECT_NE(written.find("</OutputPresetSerialized>"), std::string::npos) << written;

    // The rewritten file reads in full: the next run keeps it and makes no second copy.
    ASSERT_TRUE(Initialize());
    ASSERT_TRUE(Terminate());
    EXPECT_EQ(ReadText(PresetFile()), written);
    EXPECT_EQ(ReadText(backup), corrupt);
    EXPECT_FALSE(fs::exists(PresetFile().string() + ".bak2"));
}

TEST_F(LibraryStartupTest, AFailedStartLeavesStoredPresetsAlone)
{
    // Without the content module the current-properties manager cannot be made.
    fs::create_directories(PresetFile().parent_path());
    const std::string stored = "<OutputPresetSerialized><OutputPresetList><Version>1.0</Version>"
                               "</OutputPresetList></OutputPresetSerialized>";
    std::ofstream(PresetFile()) << stored;

    EXPECT_FALSE(Initialize());
    IUnknown* none = nullptr;
    EXPECT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IUnknown, reinterpret_cast<void**>(&none)),
              E_UNEXPECTED);
    EXPECT_TRUE(Terminate());
    EXPECT_EQ(ReadText(PresetFile()), stored);
    EXPECT_TRUE(Terminate());
}

// Memory that ran out is named as that however the step carries it, and never
// as a registry that failed; other failures keep the registry's words.
TEST(LibraryStartupWordsTest, AMediaCoreStartWithoutMemoryIsNamedAsThat)
{
    platform::SetRegistryPath(L"/srv/tv/registry.db");
    const struct {
        HRESULT hr;
        std::string words;
    } cases[] = {
        {E_OUTOFMEMORY, "Out of memory: the media core could not be started (0x8007000E)."},
        {HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), "Out of memory: the media core could not be started (0x80070008)."},
        // A module the loader found no room for.
        {HRESULT_FROM_WIN32(Win32ErrorFromErrno(ENOMEM)),
         "Out of memory: the media core could not be started (0x80070008)."},
        {REGDB_E_CLASSNOTREG, "the media core could not be started: the registry /srv/tv/registry.db does not "
                              "register its classes (0x80040154)."},
        {E_FAIL, "the media core could not be started: the registry /srv/tv/registry.db did not give its classes "
                 "(0x80004005)."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LacksMemory(c.hr), c.words.rfind("Out of memory", 0) == 0) << c.words;
        EXPECT_EQ(MediaCoreStartFailure(c.hr), c.words);
    }
    // A registry without an installation says what it lacks and how the build is
    // registered, unless it was memory the step lacked.
    EXPECT_EQ(InstallationMissingFailure(E_FAIL),
              "the media core could not be started: the registry /srv/tv/registry.db holds no registration of the "
              "media core (0x80004005); `cmake --build build --target register-user` registers the build into the "
              "user's registry, or TOVALINE_REGISTRY names one that holds it.");
    EXPECT_EQ(InstallationMissingFailure(E_OUTOFMEMORY), MediaCoreStartFailure(E_OUTOFMEMORY));
    platform::SetRegistryPath({});
}

TEST(LibraryStartupPathsTest, PresetFileLiesBesideTheProgram)
{
    SetExecutableFolderOverride(L"/opt/tovaline/");
    std::wstring folder;
    std::wstring fileName;
    EXPECT_TRUE(GetOutputPresetLocation(folder, fileName));
    EXPECT_EQ(folder, L"/opt/tovaline/output_presets/");
    EXPECT_EQ(fileName, L"all.xml");
    SetExecutableFolderOverride({});
    const std::wstring program = GetExecutableFolder();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.back(), L'/');
}

} // namespace

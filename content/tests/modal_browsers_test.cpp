// The modal file and preset browsers: their entry lists, cancel without a
// user, and the chosen texts copied back within the caller's buffers.
#include "content_test_support.h"
#include "preset_test_support.h"

#include <corbel/presets.h>

#include <corbel/running_mode.h>

#include <tovaline_testing/offscreen_app.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include <memory>

using platform::ComPtr;

class ModalBrowsers : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        m_mode = KQGetRunningMode();
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQModalBrowser, IID_IKQModalBrowser, m_files.put_void()), S_OK);
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQPresetBrowser, IID_IKQPresetBrowser, m_presets.put_void()), S_OK);
    }
    void TearDown() override
    {
        m_files.reset();
        m_presets.reset();
        m_app.reset();
        KQSetRunningMode(m_mode);
        ContentModuleTest::TearDown();
    }
    void StartUser()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "dovrik_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    }
    std::wstring Folder() const { return dovrik_test::NativeWide(m_folder); }

    ComPtr<IKQModalBrowser> m_files;
    ComPtr<IKQPresetBrowser> m_presets;
    std::unique_ptr<QApplication> m_app;
    KQRunningMode m_mode = KQRUNMODE_INTERACTIVE;
};

TEST_F(ModalBrowsers, EntriesAreKeptNewestFirst)
{
    LONG id = 0;
    EXPECT_EQ(m_files->GetFirstEntryId(0, &id), E_FAIL);
    EXPECT_EQ(m_presets->GetFirstEntryId(0, &id), E_FAIL);
    EXPECT_EQ(m_files->GetFirstEntryId(0, nullptr), E_POINTER);
    ASSERT_EQ(m_files->AddEntry(0, 1, L"A", 10), S_OK);
    ASSERT_EQ(m_files->AddEntry(0, 2, L"B", 20), S_OK);
    ASSERT_EQ(m_files->GetFirstEntryId(0, &id), S_OK);
    EXPECT_EQ(id, 2);
    ASSERT_EQ(m_presets->AddEntry(0, 5, nullptr, 0), S_OK);
    ASSERT_EQ(m_presets->GetFirstEntryId(0, &id), S_OK);
    EXPECT_EQ(id, 5);
    void* other = nullptr;
    EXPECT_EQ(m_files->QueryInterface(IID_IKQPresetBrowser, &other), E_NOINTERFACE);
    EXPECT_EQ(m_files->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
}

TEST_F(ModalBrowsers, WithoutAUserEveryBrowseIsACancel)
{
    wchar_t file[16] = L"keep";
    wchar_t folder[16] = L"here";
    EXPECT_EQ(m_files->BrowseOpen(file, folder, 16, 16), E_FAIL);
    EXPECT_EQ(m_files->BrowseSave(file, folder, 16, 16), E_FAIL);
    EXPECT_STREQ(file, L"keep");
    EXPECT_STREQ(folder, L"here");
    IKQPreset* preset = reinterpret_cast<IKQPreset*>(1);
    EXPECT_EQ(m_presets->BrowseLoad(folder, 16, file, 16, nullptr, 0, &preset), E_FAIL);
    EXPECT_EQ(preset, nullptr);
    EXPECT_EQ(m_presets->BrowseLoad(folder, 16, file, 16, nullptr, 0, nullptr), E_POINTER);
}

TEST_F(ModalBrowsers, TheChosenFileComesBackWithinTheCallersBuffers)
{
    dovrik_test::FakeStateObject object;
    ASSERT_TRUE(SUCCEEDED(KQCreateNewPreset(object.Unknown(), Folder().c_str(), L"Glow", L"", L"", GUID_NULL,
                                            nullptr)));
    StartUser();
    const QString chosen = QString::fromStdString((m_folder / "Glow.Preset").string());
    // The name is typed into the dialog's name field, as a user chooses it: a file
    // selected in its list before its file system model, which reads the folder on
    // a thread of its own, holds the folder's entries may not be taken, and accepting
    // then opens a warning that no one answers.
    auto choose = [chosen](QFileDialog& dialog) {
        const QFileInfo file(chosen);
        dialog.setDirectory(file.absolutePath());
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(file.fileName());
        QMetaObject::invokeMethod(&dialog, "accept");
    };

    ASSERT_EQ(m_files->SetFilter(L".Preset"), S_OK);
    wchar_t file[260] = {};
    wchar_t folder[260] = {};
    tovaline_test::WhenModalShown<QFileDialog>(choose);
    ASSERT_EQ(m_files->BrowseOpen(file, folder, 260, 260), S_OK);
    EXPECT_STREQ(file, L"Glow.Preset");
    EXPECT_EQ(std::wstring(folder), Folder());

    const GUID held = dovrik_test::kFakeStateClass;
    ASSERT_EQ(m_presets->SetObjectClass(&held), S_OK);
    wchar_t name[260] = {};
    std::copy_n(Folder().c_str(), Folder().size() + 1, folder);
    IKQPreset* preset = nullptr;
    tovaline_test::WhenModalShown<QFileDialog>(choose);
    ASSERT_EQ(m_presets->BrowseLoad(folder, 260, name, 260, nullptr, 0, &preset), S_OK);
    ASSERT_NE(preset, nullptr);
    EXPECT_STREQ(name, L"Glow.Preset");
    GUID loaded{};
    EXPECT_EQ(preset->GetObjectCLSID(&loaded, TRUE), S_OK);
    EXPECT_EQ(loaded, held);
    preset->Release();

    // A buffer of exactly the name's length has no room for its terminator.
    wchar_t tight[11] = {L'x', 0};
    tovaline_test::WhenModalShown<QFileDialog>(choose);
    EXPECT_EQ(m_presets->BrowseLoad(folder, 260, tight, 11, nullptr, 0, &preset), E_OUTOFMEMORY);
    EXPECT_STREQ(tight, L"x");
    if (preset)
        preset->Release();

    // A preset of another class is not this browser's answer.
    const GUID other = {0x0BAD, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    ASSERT_EQ(m_presets->SetObjectClass(&other), S_OK);
    tovaline_test::WhenModalShown<QFileDialog>(choose);
    EXPECT_EQ(m_presets->BrowseLoad(folder, 260, name, 260, nullptr, 0, &preset), E_INVALIDARG);
    EXPECT_EQ(preset, nullptr);
}

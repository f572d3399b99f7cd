// Preset buttons with preset objects that read small files of their own:
// setting and keeping presets, the saved forms, clicks, drops, path repair
// and the use counts of stored presets.
#include "toolbar_test_support.h"

#include <ctrl/command_toolbar.h>
#include <ctrl/preset_button.h>

#include <corbel/selection_helpers.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>

#include <wickel/windows.h>

#include <platform/file.h>
#include <platform/persist.h>
#include <platform/storage.h>
#include <platform/winuser.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Each test file keeps its doubles apart from the others of the program.
namespace preset_button_tests {
namespace {

using platform::ComPtr;
using toolbar_test::Bytes;
using toolbar_test::Hex;
using toolbar_test::StreamOf;

using toolbar_test::MakeFilePreset;

// Gives each test an empty folder for its preset files, a fresh preset manager and a list of the
// controls it made. `stored` is the folder of the toolbar's own presets, where files are counted;
// `folder` is a separate one for presets that merely lie on disk.
class PresetButtons : public toolbar_test::ToolbarTest {
protected:
    void SetUp() override
    {
        ToolbarTest::SetUp();
        // Buttons make their preset objects through this hook, so it must be set before the first
        // SetPresetFile. The flush drops a manager left from an earlier test, along with the
        // counts it held.
        KQSetPresetObjectMaker(&MakeFilePreset);
        KQFlushToolbarPresetMgr();
        ASSERT_EQ(GetPresetTempFolder(stored), S_OK);
        // The process id keeps test programs running side by side apart. Removing the folder first
        // clears what an interrupted run with the same id left behind.
        folder = QDir::temp().filePath(QString("ctrl_presets_%1").arg(::getpid()));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        // The order matters: buttons are released while the manager still exists, the manager is
        // flushed while its folder is still there to save into, and only then are the folders
        // removed.
        for (IKQComplexCommandControl* control : controls)
            control->Release();
        controls.clear();
        KQFlushToolbarPresetMgr();
        QDir(folder).removeRecursively();
        QDir(QString::fromStdWString(platform::PosixPathOf(stored))).removeRecursively();
        KQSetPresetObjectMaker(nullptr);
        server->DropArguments();
        ToolbarTest::TearDown();
    }
    // A preset file holding `text`, in `where` (the test folder when empty).
    std::wstring WriteFile(const QString& name, const QByteArray& text = "PRESET", QString where = {})
    {
        // A default argument cannot name a member of the object, so an empty string stands for the
        // test folder.
        if (where.isEmpty())
            where = folder;
        QDir().mkpath(where);
        QFile file(where + "/" + name);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The text is on disk once `file` is destroyed at the return.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return QFileInfo(file).absoluteFilePath().toStdWString();
    }
    CKQPresetButton* MakeButton()
    {
        IKQComplexCommandControl* control = nullptr;
        const HWND window = KQCreateComplexControl(L"CKQPresetButton", nullptr, 1, &control);
        EXPECT_NE(window, nullptr);
        // As a toolbar item does, the test holds the control's first reference alone.
        control->Release();
        // The bare pointer stands for one reference, which is given up exactly once: by
        // RemoveByUser, or else by TearDown.
        controls.push_back(control);
        // Null if the window belongs to another kind of widget.
        return dynamic_cast<CKQPresetButton*>(KQCtlWidgetFromWindow(window));
    }
    // Lets a button go the way the toolbar does when the user removes it.
    void RemoveByUser(CKQPresetButton* button)
    {
        // The list holds interface pointers, not widgets, so the button is asked for the same
        // interface and the two pointers are compared.
        for (auto it = controls.begin(); it != controls.end(); ++it) {
            ComPtr<IKQComplexCommandControl> face;
            button->ExternalQueryInterface(IID_IKQComplexCommandControl, face.put_void());
            if (face.get() == *it) {
                // The temporary reference goes first, so that the Release below is the one that
                // lets the control go.
                face.reset();
                (*it)->RemovedByUser();
                (*it)->Release();
                // Taken off the list so TearDown does not release it again. The erase makes the
                // iterator invalid, hence the immediate return.
                controls.erase(it);
                return;
            }
        }
        ADD_FAILURE() << "not a button of this test";
    }
    static std::wstring PathOf(CKQPresetButton* button)
    {
        // Zeroed, so a failed call yields an empty path and not stray characters.
        wchar_t buffer[KQ_TOOLBAR_PATH_CAPACITY] = {};
        EXPECT_EQ(button->GetPresetFile(buffer, KQ_TOOLBAR_PATH_CAPACITY), S_OK);
        return buffer;
    }

    CString stored;
    QString folder;
    std::vector<IKQComplexCommandControl*> controls;
};

TEST_F(PresetButtons, DroppedPresetFilesBecomeButtonsThatApplyThemOnClick)
{
    // Without this definition the click at the end would have no command to execute.
    server->Define(KQCMDMAP_ApplyPreset, KQCMD_ApplyPreset);
    InstallServer();
    auto* registry = new toolbar_test::FakeComplexRegistry();
    ASSERT_EQ(KQSetGenericObject(CLSID_KQComplexCmdMgr, FALSE, static_cast<IKQGeneric*>(registry)), S_OK);
    // Ties the preset button command to the control class name, which lets the toolbar create a
    // button for each dropped file.
    registry->Define(KQCMDMAP_ComplexToolbar, KQCMD_PresetButton, L"CKQPresetButton");
    auto* toolbar = new CKQCommandToolbar();
    RECT rect{0, 0, 300, 40};
    HWND window = nullptr;
    ASSERT_EQ(toolbar->OnCreate(nullptr, KQ_WS_VISIBLE, 0, rect, &window), S_OK);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdWString(WriteFile("Warm.Preset"))),
                   QUrl::fromLocalFile(QString::fromStdWString(WriteFile("Cold.Preset")))});
    // Drag calls take screen coordinates, so a point inside the toolbar is converted first.
    const QPoint global = toolbar->mapToGlobal(QPoint(5, 5));
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(toolbar->OnDragEnter(&files, 0, {global.x(), global.y()}, &effect), S_OK);
    // The effect is both input and output; it is set again because OnDragEnter may have changed
    // it.
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(toolbar->OnDrop(&files, 0, {global.x(), global.y()}, &effect), S_OK);
    std::vector<CKQPresetButton*> buttons;
    // Items of other kinds fail the cast and are skipped.
    for (const auto& [id, item] : toolbar->Items())
        if (auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item))
            buttons.push_back(dynamic_cast<CKQPresetButton*>(KQCtlWidgetFromWindow(complex->GetWindow())));
    ASSERT_EQ(buttons.size(), 2u);
    ASSERT_NE(buttons[0], nullptr);
    // The first dropped file gives the first button, and its caption is the file name without the
    // extension.
    EXPECT_EQ(buttons[0]->text(), "Warm");
    buttons[0]->OnClick(false);
    EXPECT_EQ(server->CallCount("execute"), 1);
    // The toolbar goes before the test gives up its reference to the registry it was built from.
    toolbar->InternalRelease();
    registry->Release();
}

TEST_F(PresetButtons, APresetThatCannotBeReadKeepsThePreviousOne)
{
    CKQPresetButton* button = MakeButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->OnPostCreateNoLoad(), E_FAIL); // no preset yet
    const std::wstring good = WriteFile("Warm Glow.Preset");
    EXPECT_EQ(button->SetPresetFile(good.c_str()), S_OK);
    EXPECT_EQ(button->text(), "Warm Glow");
    EXPECT_EQ(button->OnPostCreateNoLoad(), S_OK);
    // The contents decide, not the name: the file exists and has the right extension, but it holds
    // JUNK where the others hold PRESET.
    const std::wstring bad = WriteFile("Broken.Preset", "JUNK");
    EXPECT_EQ(button->SetPresetFile(bad.c_str()), S_OK); // the previous one is back
    EXPECT_EQ(PathOf(button), good);
    EXPECT_EQ(button->text(), "Warm Glow");

    CKQPresetButton* fresh = MakeButton();
    // With no earlier preset to fall back on, the same file is now a failure, and the button
    // remains without a preset.
    EXPECT_TRUE(FAILED(fresh->SetPresetFile(bad.c_str())));
    EXPECT_EQ(fresh->OnPostCreateNoLoad(), E_FAIL);
    wchar_t small[4] = {};
    // A path that does not fit is refused, not cut short as a tooltip is, since a shortened path
    // would name another file.
    EXPECT_EQ(button->GetPresetFile(small, 4), E_FAIL);
}

TEST_F(PresetButtons, SavesItsChunkAndLoadsTheOlderForm)
{
    CKQPresetButton* button = MakeButton();
    const std::wstring path = WriteFile("a.Preset");
    ASSERT_EQ(button->SetPresetFile(path.c_str()), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    // Marked dirty by hand so that the S_FALSE below shows that saving with TRUE cleared the flag.
    button->m_bDirty = 1;
    EXPECT_EQ(button->OnSave(stream.get(), TRUE), S_OK);
    EXPECT_EQ(button->OnIsDirty(), S_FALSE);
    // The expected bytes are eight of header, a four-byte size, a four-byte character count and
    // the characters.
    std::vector<BYTE> expected = Hex("54425250 31303030");
    // The stored form is UTF-16, so the path is converted before counting; wchar_t may be wider.
    const std::u16string units = QString::fromStdWString(path).toStdU16String();
    // The size covers the count field and two bytes for each unit, but not itself: a path of 20
    // units gives 4 + 40 = 44.
    const ULONG size = 4 + 2 * static_cast<ULONG>(units.size());
    // Low byte first: 44 is written as 2C 00 00 00.
    for (int i = 0; i < 4; ++i)
        expected.push_back(static_cast<BYTE>(size >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        expected.push_back(static_cast<BYTE>(units.size() >> (8 * i)));
    for (char16_t u : units) {
        expected.push_back(static_cast<BYTE>(u & 0xFF));
        expected.push_back(static_cast<BYTE>(u >> 8));
    }
    EXPECT_EQ(Bytes(stream.get()), expected);

    CKQPresetButton* twin = MakeButton();
    // The temporary stream lives to the end of the full expression, which is long enough for the
    // load.
    EXPECT_EQ(twin->OnLoad(StreamOf(expected).get()), S_OK);
    EXPECT_EQ(PathOf(twin), path);
    EXPECT_EQ(twin->OnPostCreateNoLoad(), S_OK);

    // The older form: the path, then a Bool.
    std::vector<BYTE> older(expected.begin() + 12, expected.end());
    // Skipping 12 bytes drops the header and the size, so the data starts at the character count.
    // This last byte is the Bool.
    older.push_back(1);
    CKQPresetButton* old = MakeButton();
    EXPECT_EQ(old->OnLoad(StreamOf(older).get()), S_OK);
    EXPECT_EQ(PathOf(old), path);
    // Another chunk version is refused.
    std::vector<BYTE> newer = expected;
    // Index 4 is the first byte after the four-byte signature; it goes from 0x31 to 0x32 and the
    // rest stays valid, so only the version can cause the refusal.
    newer[4] = 0x32;
    CKQPresetButton* refused = MakeButton();
    EXPECT_EQ(refused->OnLoad(StreamOf(newer).get()), E_FAIL);
    // A refused load leaves the button without a preset.
    EXPECT_EQ(refused->OnPostCreateNoLoad(), E_FAIL);
}

TEST_F(PresetButtons, TooltipsAreCutAndTerminated)
{
    CKQPresetButton* button = MakeButton();
    ASSERT_EQ(button->SetPresetFile(WriteFile("Blue.Preset").c_str()), S_OK);
    wchar_t tip[64] = {};
    EXPECT_EQ(button->OnGetTooltip(tip, 64), S_OK);
    EXPECT_STREQ(tip, L"Blue [Preset]");
    // Filled with x so that a missing terminator would show.
    wchar_t cut[6] = {L'x', L'x', L'x', L'x', L'x', L'x'};
    EXPECT_EQ(button->OnGetTooltip(cut, 6), S_OK);
    // Six places hold five characters and the terminator, so "Blue [Preset]" is cut after the
    // space.
    EXPECT_STREQ(cut, L"Blue ");
    // Zero places leave no room even for the terminator, so this is an error and not a cut.
    EXPECT_EQ(button->OnGetTooltip(cut, 0), E_INVALIDARG);
    EXPECT_EQ(button->OnGetStatusBarText(POINT{}, cut, 0), E_INVALIDARG);
    wchar_t status[200] = {};
    EXPECT_EQ(button->OnGetStatusBarText(POINT{}, status, 200), S_OK);
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the text and leaves the rest open.
    EXPECT_EQ(std::wstring(status).rfind(L"Blue [Preset]: Click to create a new effect", 0), 0u);
}

TEST_F(PresetButtons, AClickAppliesThePresetOrNamesTheFileThatFailed)
{
    server->Define(KQCMDMAP_ApplyPreset, KQCMD_ApplyPreset);
    InstallServer();
    CKQPresetButton* button = MakeButton();
    const std::wstring path = WriteFile("Apply.Preset");
    ASSERT_EQ(button->SetPresetFile(path.c_str()), S_OK);
    button->OnClick(false);
    EXPECT_EQ(server->CallCount("execute"), 1);

    // The file was renamed: the button keeps its name and reports the path it has.
    QFile::rename(QString::fromStdWString(path), folder + "/Moved.Preset");
    QString text;
    // Set up before the click, because OnClick does not return until the message box is closed.
    // The callback copies the text first and then presses Ok.
    tovaline_test::WhenModalShown<QMessageBox>([&text](QMessageBox& box) {
        text = box.text();
        box.button(QMessageBox::Ok)->click();
    });
    button->OnClick(false);
    EXPECT_EQ(text.toStdWString(),
              L"Preset '" + path + L"' could not be applied. Either the file could not be found, or it is invalid.");
    EXPECT_EQ(button->text(), "Apply");
    // Still 1 from the first click: a preset that cannot be read sends no command.
    EXPECT_EQ(server->CallCount("execute"), 1);
}

TEST_F(PresetButtons, OneDroppedPresetFileReplacesThePresetAndTwoAreRefused)
{
    CKQPresetButton* button = MakeButton();
    ASSERT_EQ(button->SetPresetFile(WriteFile("First.Preset").c_str()), S_OK);
    const std::wstring second = WriteFile("Second.Preset");
    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(QString::fromStdWString(second)), QUrl::fromLocalFile(folder + "/x.Preset")});
    DWORD effect = DROPEFFECT_COPY;
    // Refusal is told through the effect, not the result: the call succeeds and sets
    // DROPEFFECT_NONE.
    EXPECT_EQ(button->OnDragEnter(&two, 0, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    // Back to copy, so that the NONE after OnDrop is the drop's own answer and not left over from
    // the drag.
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(button->OnDrop(&two, 0, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(button->text(), "First");

    QMimeData one;
    one.setUrls({QUrl::fromLocalFile(QString::fromStdWString(second))});
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(button->OnDragEnter(&one, 0, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    // The drag state lasts from an accepted enter until the drop, which clears it again.
    EXPECT_TRUE(button->IsDragOver());
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(button->OnDrop(&one, 0, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    EXPECT_FALSE(button->IsDragOver());
    EXPECT_EQ(button->text(), "Second");
    // S_OK means dirty here: the new path still has to be saved with the toolbar.
    EXPECT_EQ(button->OnIsDirty(), S_OK);
}

TEST_F(PresetButtons, MovedPresetsAreFoundAgainUnderTheToolbarPresetsFolder)
{
    const QString presets = QString::fromStdWString(platform::PosixPathOf(stored));
    const std::wstring found = WriteFile("Moved.Preset", "PRESET", presets);
    // The folder no longer exists, but the path runs through Toolbars, so the file name is looked
    // up in the stored presets folder.
    CString path = L"/old/place/Toolbars/Presets/Moved.Preset";
    EXPECT_EQ(RepairPresetPath(path), S_OK);
    EXPECT_EQ(path, platform::PosixPathOf(found));
    // Gone.Preset was never written, so the repair fails and must leave the caller's path
    // untouched.
    CString lost = L"/old/place/TOOLBARS/Gone.Preset";
    EXPECT_EQ(RepairPresetPath(lost), E_FAIL);
    EXPECT_EQ(lost, L"/old/place/TOOLBARS/Gone.Preset");
    // A file of this name does lie in the presets folder, but a path that never went through
    // Toolbars is not redirected to it.
    CString elsewhere = L"/old/place/Other/Moved.Preset"; // neither rule applies
    EXPECT_EQ(RepairPresetPath(elsewhere), E_FAIL);
    CString empty;
    EXPECT_EQ(RepairPresetPath(empty), E_INVALIDARG);
    // A path that already leads to a file succeeds as it is.
    CString existing = found.c_str();
    EXPECT_EQ(RepairPresetPath(existing), S_OK);
}

TEST_F(PresetButtons, AStoredPresetGoesToTheTrashWhenItsLastUserGoes)
{
    CKQToolbarPresetMgr* manager = KQGetToolbarPresetMgr();
    ASSERT_NE(manager, nullptr);
    // The file has to lie in the manager's own folder, as files elsewhere are not counted.
    const QString presets = QString::fromStdWString(platform::PosixPathOf(stored));
    const std::wstring file = WriteFile("Shared.Preset", "PRESET", presets);
    CKQPresetButton* first = MakeButton();
    CKQPresetButton* second = MakeButton();
    for (CKQPresetButton* button : {first, second}) {
        // The flag is on only around SetPresetFile, so each of the two buttons adds one to the
        // recorded count.
        button->OnSetLoadingForCopy(TRUE); // made by a drop: each counts in the usage file
        ASSERT_EQ(button->SetPresetFile(file.c_str()), S_OK);
        button->OnSetLoadingForCopy(FALSE);
    }
    // Two separate figures: Counts is what goes into the usage file, LiveUsers is the number of
    // buttons now holding the file.
    EXPECT_EQ(manager->Counts().at(L"Shared.Preset"), 2u);
    EXPECT_EQ(manager->LiveUsers(file.c_str()), 2u);
    RemoveByUser(first);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdWString(file)));
    // The first removal takes the count from 2 to 1 and the file stays; the second takes it to 0
    // and moves the file.
    EXPECT_EQ(manager->Counts().at(L"Shared.Preset"), 1u);
    RemoveByUser(second);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdWString(file)));
    EXPECT_TRUE(QFileInfo::exists(presets + "/Trash/Shared.Preset")); // kept aside, not erased
    // The entry is gone altogether, not left behind with a zero.
    EXPECT_EQ(manager->Counts().count(L"Shared.Preset"), 0u);
}

TEST_F(PresetButtons, ALayoutLoadedTwiceCountsTwice)
{
    CKQToolbarPresetMgr* manager = KQGetToolbarPresetMgr();
    const QString presets = QString::fromStdWString(platform::PosixPathOf(stored));
    const std::wstring file = WriteFile("Twice.Preset", "PRESET", presets);
    // The recorded count is 1, while two buttons are about to use the file. They are loaded
    // without the copy flag, so they add nothing to that record.
    ASSERT_EQ(manager->AddReference(file.c_str()), S_OK); // the usage file knows one layout
    CKQPresetButton* first = MakeButton();
    CKQPresetButton* second = MakeButton(); // the same layout loaded a second time
    ASSERT_EQ(first->SetPresetFile(file.c_str()), S_OK);
    ASSERT_EQ(second->SetPresetFile(file.c_str()), S_OK);
    // Going by the record alone, 1 - 1 = 0 would move the file now. The second live button is what
    // keeps it in place.
    RemoveByUser(first);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdWString(file))); // the other copy still uses it
    RemoveByUser(second);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdWString(file)));
}

TEST_F(PresetButtons, UsageCountsRoundTripAndBadUsageFilesDeleteNothing)
{
    const std::wstring keep = WriteFile("Keep.Preset");
    WriteFile("Other.Preset");
    {
        // The block matters: the manager writes its usage file when it is destroyed, and the next
        // block reads that file.
        CKQToolbarPresetMgr manager(folder.toStdWString());
        EXPECT_TRUE(manager.Counts().empty());                     // no usage file yet
        EXPECT_EQ(manager.ReleaseReference(keep.c_str()), E_FAIL); // nobody recorded: kept
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdWString(keep)));
        EXPECT_EQ(manager.AddReference(keep.c_str()), S_OK);
        EXPECT_EQ(manager.AddReference(keep.c_str()), S_OK);
        EXPECT_EQ(manager.AddReference((folder + "/Other.Preset").toStdWString().c_str()), S_OK);
        // Same file name but another folder: the manager leaves it out, so the count for
        // Keep.Preset stays at 2.
        EXPECT_EQ(manager.AddReference(L"/elsewhere/Keep.Preset"), S_FALSE);
    } // saved
    {
        ComPtr<IStorage> storage;
        const std::wstring usage = (folder + "/ToolbarPresetsUsage").toStdWString();
        // Opened for exclusive use, so the storage must be closed again at the end of this block
        // before another manager reads it.
        ASSERT_EQ(KQOpenOrCreateStorage(nullptr, usage.c_str(), STGM_SHARE_EXCLUSIVE, KQ_OPEN_EXISTING, storage.put()),
                  S_OK);
        ComPtr<IStream> stream;
        ASSERT_EQ(storage->OpenStream(L"KQTOOLBARPRESETMGRDATA", nullptr, STGM_SHARE_EXCLUSIVE, 0, stream.put()), S_OK);
        // 'TBPR' '0001', two entries in name order: "Keep.Preset" 2, "Other.Preset" 1.
        EXPECT_EQ(Bytes(stream.get()), Hex("52504254 31303030 42000000 02000000"
                                           "0B000000 4B00650065007000 2E00500072006500730065007400 02000000"
                                           "0C000000 4F00740068006500 72002E00500072006500730065007400 01000000"));
    }
    CKQToolbarPresetMgr reloaded(folder.toStdWString());
    EXPECT_EQ(reloaded.Counts().at(L"Keep.Preset"), 2u);
    EXPECT_EQ(reloaded.Counts().at(L"Other.Preset"), 1u);
    // A damaged usage file gives an empty map.
    QFile usage(folder + "/ToolbarPresetsUsage");
    ASSERT_TRUE(usage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    usage.write("not a compound file");
    // Closed so that the text is on disk before the next manager reads it.
    usage.close();
    CKQToolbarPresetMgr damaged(folder.toStdWString());
    EXPECT_TRUE(damaged.Counts().empty());
    // An empty map means that nobody is recorded, not that the last user has gone, so the release
    // fails and the preset stays.
    EXPECT_EQ(damaged.ReleaseReference(keep.c_str()), E_FAIL);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdWString(keep)));
}

} // namespace
} // namespace preset_button_tests

// Command menu buttons: the entries users drop on them, the saved forms
// (current and older), the popup menu, and the dialog that reorders and
// removes entries.
#include "toolbar_test_support.h"

#include <ctrl/command_menu_button.h>
#include <ctrl/command_toolbar.h>
#include <ctrl/script_button.h>

#include <corbel/stream_helper.h>
#include <corbel/variant.h>

#include <wickel/windows.h>

#include <platform/storage.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Each test file keeps its doubles apart from the others of the program.
namespace command_menu_tests {
namespace {

using platform::ComPtr;
using toolbar_test::Bytes;
using toolbar_test::Hex;
using toolbar_test::MakeFilePreset;
using toolbar_test::StreamOf;

constexpr GUID kMap = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kCut = {0xA0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kGone = {0xA0000003, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
constexpr GUID kJob = {0xC0000005, 0, 0, {0, 0, 0, 0, 0, 0, 0, 5}};

// A script command that names itself after its GUID's first field.
class MenuScript final : public tovaline_test::OwnedDouble<IKQScriptCommand> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQScriptCommand)
            return E_NOINTERFACE;
        *out = static_cast<IKQScriptCommand*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Create(const wchar_t*, const wchar_t*) override { return m_command = kJob, S_OK; }
    STDMETHODIMP SetCommandId(const GUID* command) override { return m_command = *command, S_OK; }
    STDMETHODIMP GetCommandId(GUID* command) override { return *command = m_command, S_OK; }
    STDMETHODIMP Execute() override { return S_OK; }
    STDMETHODIMP GetName(BSTR* name) override
    {
        *name = SysAllocString(L"Job");
        return S_OK;
    }
    STDMETHODIMP GetScriptPath(BSTR* file) override
    {
        *file = SysAllocString(L"/s/job.js");
        return S_OK;
    }

private:
    GUID m_command{};
};

HRESULT MakeMenuScript(IKQScriptCommand** command)
{
    *command = new MenuScript();
    return S_OK;
}

class CommandMenuButtons : public toolbar_test::ToolbarTest {
protected:
    void SetUp() override
    {
        ToolbarTest::SetUp();
        KQSetPresetObjectMaker(&MakeFilePreset);
        KQSetScriptCommandMaker(&MakeMenuScript);
        server->Define(kMap, kCut).texts[KQCMDTEXT_NAME] = L"Cut";
        server->Define(KQCMDMAP_ScriptCommands, kJob).texts[KQCMDTEXT_NAME] = L"Job";
        InstallServer();
        folder = QDir::temp().filePath(QString("ctrl_menus_%1").arg(::getpid()));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        for (IKQComplexCommandControl* control : controls)
            control->Release();
        controls.clear();
        KQFlushToolbarPresetMgr();
        QDir(folder).removeRecursively();
        KQSetScriptCommandMaker(nullptr);
        KQSetPresetObjectMaker(nullptr);
        server->DropArguments();
        ToolbarTest::TearDown();
    }
    CKQCommandMenuButton* MakeButton()
    {
        IKQComplexCommandControl* control = nullptr;
        const HWND window = KQCreateComplexControl(L"CKQCommandMenuButton", nullptr, 1, &control);
        EXPECT_NE(window, nullptr);
        control->Release(); // the test holds the first reference, as a toolbar item does
        controls.push_back(control);
        return dynamic_cast<CKQCommandMenuButton*>(KQCtlWidgetFromWindow(window));
    }
    std::wstring WritePreset(const QString& name)
    {
        QFile file(folder + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PRESET");
        return QFileInfo(file).absoluteFilePath().toStdWString();
    }
    static std::vector<std::wstring> Texts(CKQSubMenuMenuItem& menu)
    {
        std::vector<std::wstring> out;
        for (int i = 0; i < menu.GetCount(); ++i) {
            CString text;
            menu.GetDisplayTextAt(i, text);
            out.push_back(text);
        }
        return out;
    }
    static std::shared_ptr<QString> CatchBox()
    {
        auto text = std::make_shared<QString>();
        tovaline_test::WhenModalShown<QMessageBox>([text](QMessageBox& box) {
            *text = box.text();
            box.button(QMessageBox::Ok)->click();
        });
        return text;
    }
    // The saved button with the list's name and entries (each written as the list writes it).
    static std::vector<BYTE> Saved(const char* entries, ULONG entriesSize, ULONG count)
    {
        std::vector<BYTE> list = Hex("05000000 54006F006F006C007300"); // "Tools"
        for (int i = 0; i < 4; ++i)
            list.push_back(static_cast<BYTE>(count >> (8 * i)));
        const std::vector<BYTE> body = Hex(entries);
        EXPECT_EQ(body.size(), entriesSize);
        list.insert(list.end(), body.begin(), body.end());
        std::vector<BYTE> out = Hex("42444D43 31303030");
        const ULONG outer = 12 + static_cast<ULONG>(list.size());
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<BYTE>(outer >> (8 * i)));
        const std::vector<BYTE> header = Hex("554E4D43 31303030");
        out.insert(out.end(), header.begin(), header.end());
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<BYTE>(list.size() >> (8 * i)));
        out.insert(out.end(), list.begin(), list.end());
        return out;
    }

    QString folder;
    std::vector<IKQComplexCommandControl*> controls;
};

constexpr const char* kThreeEntries = "00000000 11111111 22223333 0102030405060708 010000A0 00000000 0000000000000001"
                                      "02000000"
                                      "04000000 050000C0 00000000 0000000000000005";

TEST_F(CommandMenuButtons, SavesItsEntriesInTheTwoChunksAndLoadsThemBack)
{
    CKQCommandMenuButton* button = MakeButton();
    button->GetMenu().m_name = L"Tools";
    button->GetMenu().Append(new CKQCommandMenuItem(kMap, kCut));
    button->GetMenu().Append(new CKQCommandMenuSeparator());
    auto* script = new CKQScriptMenuItem();
    script->SetScriptCommand(kJob);
    button->GetMenu().Append(script);
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    EXPECT_EQ(button->OnSave(stream.get(), TRUE), S_OK);
    const std::vector<BYTE> saved = Saved(kThreeEntries, 60, 3);
    EXPECT_EQ(Bytes(stream.get()), saved);

    CKQCommandMenuButton* twin = MakeButton();
    EXPECT_EQ(twin->OnLoad(StreamOf(saved).get()), S_OK);
    EXPECT_EQ(Texts(twin->GetMenu()), (std::vector<std::wstring>{L"Cut", L"---------------", L"Job (Script)"}));
    EXPECT_EQ(twin->text(), "Tools");
    EXPECT_EQ(twin->OnIsDirty(), S_FALSE);
    EXPECT_EQ(twin->OnPostCreateNoLoad(), S_OK); // loaded: no question

    // The button without its own chunk: the list starts at once.
    CKQCommandMenuButton* bare = MakeButton();
    EXPECT_EQ(bare->OnLoad(StreamOf(std::vector<BYTE>(saved.begin() + 12, saved.end())).get()), S_OK);
    EXPECT_EQ(bare->GetMenu().GetCount(), 3);
}

TEST_F(CommandMenuButtons, TheOlderListIsPairsOfGuidsWithSeparatorsAmongThem)
{
    std::vector<BYTE> older = Hex("05000000 54006F006F006C007300 02000000"
                                  "11111111 22223333 0102030405060708 010000A0 00000000 0000000000000001"
                                  "00000000 00000000 0000000000000000 AF9BDC9F 7E8C D211 8D7900A0C982A75A");
    CKQCommandMenuButton* button = MakeButton();
    EXPECT_EQ(button->OnLoad(StreamOf(older).get()), S_OK);
    EXPECT_EQ(Texts(button->GetMenu()), (std::vector<std::wstring>{L"Cut", L"---------------"}));
}

TEST_F(CommandMenuButtons, AVanishedCommandIsDroppedReportedAndLeavesTheButtonDirty)
{
    const std::vector<BYTE> saved =
        Saved("00000000 11111111 22223333 0102030405060708 030000A0 00000000 0000000000000003"
              "02000000",
              40, 2);
    const auto box = CatchBox();
    CKQCommandMenuButton* button = MakeButton();
    EXPECT_EQ(button->OnLoad(StreamOf(saved).get()), S_FALSE);
    EXPECT_EQ(box->toStdString(), "One or more items in the 'Tools' menu button could not be loaded. This can be "
                                  "caused by a command that does not exist anymore, a preset file that has been "
                                  "deleted or renamed, etc.\n\nThese items have been removed from the menu.");
    EXPECT_EQ(Texts(button->GetMenu()), std::vector<std::wstring>{L"---------------"});
    EXPECT_EQ(button->OnIsDirty(), S_OK);
    EXPECT_EQ(button->OnPostCreateNoLoad(), S_OK);
    (void)kGone;
}

TEST_F(CommandMenuButtons, AnEntryWhoseTypeCannotBeReadEndsTheLoad)
{
    // A count far beyond the bytes: the reading stops where the chunk ends.
    std::vector<BYTE> saved = Saved("02000000 0200", 6, 0x7FFFFFFF);
    const auto box = CatchBox();
    CKQCommandMenuButton* button = MakeButton();
    EXPECT_EQ(button->OnLoad(StreamOf(saved).get()), S_FALSE);
    EXPECT_EQ(button->GetMenu().GetCount(), 1);
    EXPECT_FALSE(box->isEmpty());
    // Unknown kinds are skipped, each one counting its bytes, and still end at the chunk's end.
    std::vector<BYTE> unknown = Saved("09000000 09000000 09000000", 12, 0x7FFFFFFF);
    CatchBox();
    CKQCommandMenuButton* other = MakeButton();
    EXPECT_EQ(other->OnLoad(StreamOf(unknown).get()), S_FALSE);
    EXPECT_EQ(other->GetMenu().GetCount(), 0);
    std::vector<BYTE> newer = Saved(kThreeEntries, 60, 3);
    newer[4] = 0x32;
    CKQCommandMenuButton* refused = MakeButton();
    EXPECT_EQ(refused->OnLoad(StreamOf(newer).get()), E_FAIL);
    EXPECT_EQ(refused->m_bConfigured, 0);
}

TEST_F(CommandMenuButtons, AnEmptyMenuShowsOnlyTheGreyEmptyItem)
{
    CKQCommandMenuButton* button = MakeButton();
    QStringList shown;
    tovaline_test::WhenActiveWidget<QMenu>(&QApplication::activePopupWidget, [&shown](QMenu& menu) {
        for (QAction* action : menu.actions())
            shown << action->text() + (action->isEnabled() ? "" : " (grey)");
        menu.close();
    });
    EXPECT_EQ(button->ShowMenu(), S_FALSE);
    EXPECT_EQ(shown, QStringList{"(Empty) (grey)"});
}

TEST_F(CommandMenuButtons, AChosenCommandRunsWithTheToolbarsProperties)
{
    CKQCommandMenuButton* button = MakeButton();
    button->GetMenu().Append(new CKQCommandMenuItem(kMap, kCut));
    // The toolbar's properties become the button's arguments.
    auto* toolbar = new CKQCommandToolbar();
    toolbar->OnSetProperty(L"Speed", CKQVariant(LONG{3}));
    EXPECT_EQ(button->OnParentPropertyChanged(toolbar->GetDictionaryInterface()), S_OK);
    toolbar->InternalRelease();
    EXPECT_EQ(button->OnParentPropertyChanged(nullptr), E_POINTER);
    tovaline_test::WhenActiveWidget<QMenu>(&QApplication::activePopupWidget, [](QMenu& menu) {
        // Chosen as a user does: the item made active, then Return.
        for (QAction* action : menu.actions())
            if (action->text().startsWith("Cut"))
                menu.setActiveAction(action);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&menu, &press);
    });
    EXPECT_EQ(button->ShowMenu(), S_OK);
    ASSERT_EQ(server->CallCount("execute"), 1);
    // The argument set the command ran with holds the copied property.
    ASSERT_FALSE(server->arguments.empty());
    LONG speed = 0;
    for (const auto& [name, value] : server->arguments.back()->values)
        if (name == L"Speed")
            speed = value.lVal;
    EXPECT_EQ(speed, 3);
}

TEST_F(CommandMenuButtons, DroppedPresetsSeparatorsAndCommandsBecomeEntries)
{
    CKQCommandMenuButton* button = MakeButton();
    QMimeData presets;
    presets.setUrls({QUrl::fromLocalFile(QString::fromStdWString(WritePreset("One.Preset"))),
                     QUrl::fromLocalFile(QString::fromStdWString(WritePreset("Two.Preset"))),
                     QUrl::fromLocalFile(QString::fromStdWString(WritePreset("Three.Preset")))});
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(button->OnDragEnter(&presets, 0, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(button->OnDrop(&presets, 0, POINTL{}, &effect), S_OK);
    EXPECT_EQ(Texts(button->GetMenu()),
              (std::vector<std::wstring>{L"One (Preset)", L"Two (Preset)", L"Three (Preset)"}));

    QMimeData separator;
    separator.setData(kKQToolbarButtonFormat, KQPackCommandPair(kMap, KQCMD_MenuSeparator));
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(button->OnDragEnter(&separator, MK_CONTROL, POINTL{}, &effect), S_OK);
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(button->OnDrop(&separator, MK_CONTROL, POINTL{}, &effect), S_OK);
    EXPECT_EQ(button->GetMenu().GetAt(3)->GetType(), KQCOMMANDMENU_SEPARATOR);

    QMimeData refused;
    const GUID customize = {0xBF6E0DCC, 0x8BBD, 0x11D2, {0x8D, 0x79, 0x00, 0xA0, 0xC9, 0x82, 0xA7, 0x5A}};
    refused.setData(kKQToolbarButtonFormat, KQPackCommandPair(kMap, customize));
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(button->OnDragEnter(&refused, MK_CONTROL, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(button->OnDrop(&refused, MK_CONTROL, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(button->GetMenu().GetCount(), 4);
    EXPECT_EQ(button->OnIsDirty(), S_OK);

    // Script text from another program needs the user's consent.
    QMimeData text;
    text.setText("run()");
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(button->OnDragEnter(&text, 0, POINTL{}, &effect), S_OK);
    tovaline_test::WhenModalShown<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::No)->click(); });
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(button->OnDrop(&text, 0, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(button->GetMenu().GetCount(), 4);
}

TEST_F(CommandMenuButtons, TheDialogMovesAndRemovesEntriesAndAlwaysTakesTheLabel)
{
    CKQSubMenuMenuItem menu;
    menu.m_name = L"Tools";
    menu.Append(new CKQCommandMenuItem(kMap, kCut));
    menu.Append(new CKQCommandMenuSeparator());
    auto* script = new CKQScriptMenuItem();
    script->SetScriptCommand(kJob);
    menu.Append(script);
    menu.MoveUp(0);   // the first cannot go up
    menu.MoveDown(2); // nor the last down
    EXPECT_EQ(Texts(menu), (std::vector<std::wstring>{L"Cut", L"---------------", L"Job (Script)"}));

    CKQCommandMenuButtonDlg dialog(&menu);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.m_pList->count(), 3);
    EXPECT_FALSE(dialog.m_pRemove->isEnabled());
    dialog.m_pList->setCurrentRow(0);
    EXPECT_FALSE(dialog.m_pUp->isEnabled());
    EXPECT_TRUE(dialog.m_pDown->isEnabled());
    dialog.OnMoveDown();
    EXPECT_EQ(Texts(menu), (std::vector<std::wstring>{L"---------------", L"Cut", L"Job (Script)"}));
    EXPECT_EQ(dialog.m_pList->currentRow(), 1);
    dialog.OnRemove();
    EXPECT_EQ(Texts(menu), (std::vector<std::wstring>{L"---------------", L"Job (Script)"}));
    EXPECT_EQ(dialog.m_bChanged, 1);
    dialog.m_pLabel->setText(QString());
    dialog.UpdateButtons();
    EXPECT_FALSE(dialog.m_pClose->isEnabled());
    dialog.m_pLabel->setText("Renamed");
    dialog.reject(); // closed with Escape: the label is still taken
    EXPECT_EQ(menu.m_name, L"Renamed");
}

TEST_F(CommandMenuButtons, TooltipsCarryTheMenuMark)
{
    CKQCommandMenuButton* button = MakeButton();
    wchar_t tip[32] = {};
    EXPECT_EQ(button->OnGetTooltip(tip, 32), S_OK);
    EXPECT_STREQ(tip, L"<Untitled> [Menu]");
    EXPECT_EQ(button->OnGetTooltip(tip, 0), E_INVALIDARG);
    EXPECT_EQ(button->OnSetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE_ICON), E_NOTIMPL);
}

} // namespace
} // namespace command_menu_tests

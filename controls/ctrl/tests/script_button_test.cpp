// Script buttons with a script command double: the command they run, their
// saved forms, tooltips, failures reported by name and file, and editing
// without the host's script editor.
#include "toolbar_test_support.h"

#include <ctrl/script_button.h>

#include <corbel/stream_helper.h>

#include <wickel/windows.h>

#include <platform/storage.h>
#include <platform/winuser.h>

#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Each test file keeps its doubles apart from the others of the program.
namespace script_button_tests {
namespace {

using platform::ComPtr;
using toolbar_test::Bytes;
using toolbar_test::Hex;
using toolbar_test::StreamOf;

// Data1 is stored low byte first, so this id shows up in saved bytes as 01 00 00 C0, with the 9 as
// the very last byte.
constexpr GUID kBlur = {0xC0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 9}};

// State shared by the doubles and the tests. The doubles read it at the time of each call, so a
// test can change a result after its button already holds a script object.
struct ScriptWorld {
    std::map<GUID, std::wstring> names; // the script commands that exist
    std::wstring file = L"/scripts/blur.js";
    HRESULT executeResult = S_OK;
    int executed = 0;
    bool makeFails = false;
};
ScriptWorld g_world;

// Keeps nothing but its command id; name, file and run result come from g_world. Two doubles given
// the same id therefore report the same name.
class FakeScript final : public tovaline_test::OwnedDouble<IKQScriptCommand> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQScriptCommand)
            return E_NOINTERFACE;
        *out = static_cast<IKQScriptCommand*>(this);
        // The caller receives a reference of its own, as COM requires of QueryInterface.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Create(const wchar_t*, const wchar_t* text) override
    {
        // The id is fixed, so a second Create within one test replaces the name stored by the
        // first.
        m_command = {0xC0000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
        g_world.names[m_command] = std::wstring(L"New: ") + text;
        return S_OK;
    }
    STDMETHODIMP SetCommandId(const GUID* command) override
    {
        // Accepts ids missing from g_world.names too; such an id only shows itself later, when
        // GetName fails.
        m_command = *command;
        return S_OK;
    }
    STDMETHODIMP GetCommandId(GUID* command) override
    {
        *command = m_command;
        return S_OK;
    }
    // The run is counted before the result is returned, so a run that is set to fail counts as
    // well.
    STDMETHODIMP Execute() override { return ++g_world.executed, g_world.executeResult; }
    STDMETHODIMP GetName(BSTR* name) override
    {
        // An id without an entry gives a null name and E_FAIL. Otherwise the caller owns the new
        // BSTR and has to free it.
        const auto found = g_world.names.find(m_command);
        *name = found == g_world.names.end() ? nullptr : SysAllocString(found->second.c_str());
        return *name ? S_OK : E_FAIL;
    }
    STDMETHODIMP GetScriptPath(BSTR* file) override
    {
        *file = SysAllocString(g_world.file.c_str());
        return S_OK;
    }

private:
    // All zero until Create or SetCommandId is called. SetUp stores no name for that id, so
    // GetName fails on a fresh double.
    GUID m_command{};
};

HRESULT MakeScript(IKQScriptCommand** command)
{
    // Returns without writing to the out parameter, so the caller's pointer keeps the value it
    // had.
    if (g_world.makeFails)
        return REGDB_E_CLASSNOTREG;
    *command = new FakeScript();
    return S_OK;
}

class ScriptButtons : public toolbar_test::ToolbarTest {
protected:
    void SetUp() override
    {
        ToolbarTest::SetUp();
        // The world is global and outlives each fixture, so names, counters and failure switches
        // set by an earlier test must be dropped here.
        g_world = ScriptWorld{};
        g_world.names[kBlur] = L"Blur All";
        KQSetScriptCommandMaker(&MakeScript);
    }
    void TearDown() override
    {
        // Gives back the one reference per button that MakeButton kept, while the script maker and
        // the base fixture are still in place.
        for (IKQComplexCommandControl* control : controls)
            control->Release();
        controls.clear();
        KQSetScriptCommandMaker(nullptr);
        ToolbarTest::TearDown();
    }
    // The returned pointer is borrowed: the reference in controls keeps the button alive until
    // TearDown, so tests must not release it.
    CKQScriptButton* MakeButton()
    {
        IKQComplexCommandControl* control = nullptr;
        const HWND window = KQCreateComplexControl(L"CKQScriptButton", nullptr, 1, &control);
        EXPECT_NE(window, nullptr);
        control->Release(); // the test holds the first reference, as a toolbar item does
        controls.push_back(control);
        return dynamic_cast<CKQScriptButton*>(KQCtlWidgetFromWindow(window));
    }
    // The next message box's text goes to s_text; the box is answered with OK.
    static void NextBoxText()
    {
        // The text is shared between the handler and s_text because the box appears only after
        // this function has returned. Each call starts with an empty string, so a box that never
        // opens can't pass off the previous message as its own.
        auto text = std::make_shared<QString>();
        tovaline_test::WhenModalShown<QMessageBox>([text](QMessageBox& box) {
            *text = box.text();
            box.button(QMessageBox::Ok)->click();
        });
        s_text = text;
    }
    static std::shared_ptr<QString> s_text;
    std::vector<IKQComplexCommandControl*> controls;
};
std::shared_ptr<QString> ScriptButtons::s_text;

TEST_F(ScriptButtons, AScriptCommandGivesTheButtonItsNameAndItsSavedChunk)
{
    CKQScriptButton* button = MakeButton();
    EXPECT_EQ(button->text(), "<Unknown Script>");
    EXPECT_EQ(button->OnPostCreateNoLoad(), E_FAIL); // no script yet
    EXPECT_EQ(button->SetScriptCommand(&kBlur), S_OK);
    EXPECT_EQ(button->text(), "Blur All");
    EXPECT_EQ(button->OnPostCreateNoLoad(), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    EXPECT_EQ(button->OnSave(stream.get(), TRUE), S_OK);
    // 28 bytes in all: 12 bytes of header, then the 16 bytes of kBlur.
    const std::vector<BYTE> saved = Hex("54424353 31303030 10000000 010000C0 00000000 0000000000000009");
    EXPECT_EQ(Bytes(stream.get()), saved);
    EXPECT_EQ(button->OnIsDirty(), S_FALSE);

    CKQScriptButton* loaded = MakeButton();
    EXPECT_EQ(loaded->OnLoad(StreamOf(saved).get()), S_OK);
    EXPECT_EQ(loaded->text(), "Blur All");
    CKQScriptButton* older = MakeButton(); // the bare GUID of the older form
    // Skipping the 12 header bytes leaves exactly the 16 GUID bytes.
    EXPECT_EQ(older->OnLoad(StreamOf(std::vector<BYTE>(saved.begin() + 12, saved.end())).get()), S_OK);
    EXPECT_EQ(older->text(), "Blur All");
    EXPECT_TRUE(older->IsValid());
    std::vector<BYTE> newer = saved;
    // Only byte 4 changes, from 0x31 to 0x32, so the refusal below can rest on nothing else.
    newer[4] = 0x32;
    CKQScriptButton* refused = MakeButton();
    EXPECT_EQ(refused->OnLoad(StreamOf(newer).get()), E_FAIL);
    EXPECT_FALSE(refused->IsValid());
    // The full header is followed by only 2 of the 16 GUID bytes. Any failure code will do here.
    EXPECT_TRUE(FAILED(refused->OnLoad(StreamOf(Hex("54424353 31303030 10000000 0100")).get())));
    EXPECT_EQ(refused->OnLoad(nullptr), E_POINTER);
}

TEST_F(ScriptButtons, ANewScriptIsCreatedFromText)
{
    CKQScriptButton* button = MakeButton();
    EXPECT_EQ(button->CreateScript(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(button->CreateScript(nullptr, L"print(1)"), S_OK);
    EXPECT_EQ(button->text(), "New: print(1)");
    EXPECT_TRUE(button->IsValid());
    const std::wstring& file = g_world.file;
    // The path has 16 characters. A buffer of 16 has no place for the terminating null and is
    // refused, while 17 is just enough.
    std::vector<wchar_t> exact(file.size());
    EXPECT_EQ(button->GetScriptFile(exact.data(), static_cast<UINT>(exact.size())), E_FAIL);
    std::vector<wchar_t> room(file.size() + 1);
    EXPECT_EQ(button->GetScriptFile(room.data(), static_cast<UINT>(room.size())), S_OK);
    EXPECT_EQ(std::wstring(room.data()), file);
}

TEST_F(ScriptButtons, AFailingRunIsReportedByNameAndFile)
{
    CKQScriptButton* button = MakeButton();
    ASSERT_EQ(button->SetScriptCommand(&kBlur), S_OK);
    EXPECT_EQ(button->Run(), S_OK);
    EXPECT_EQ(g_world.executed, 1);
    g_world.executeResult = E_FAIL;
    // Must come before Run, since the modal box opens inside that call and waits there for an
    // answer.
    NextBoxText();
    EXPECT_EQ(button->Run(), E_FAIL);
    EXPECT_EQ(s_text->toStdString(), "Script 'Blur All' could not be executed. Either the file ('/scripts/blur.js') "
                                     "could not be found, or the script contains errors.");
    // Without the host's script editor the file cannot be opened.
    NextBoxText();
    EXPECT_TRUE(FAILED(button->Edit()));
    EXPECT_EQ(s_text->toStdString(), "Script 'Blur All' could not be edited. Either the file ('/scripts/blur.js') "
                                     "does not exist, or it is invalid.");
}

TEST_F(ScriptButtons, TheTooltipIsTheCommandsWithTheScriptMarkWhenItFits)
{
    server->Define(KQCMDMAP_ScriptCommands, kBlur).texts[KQCMDTEXT_NAME] = L"Blur All";
    InstallServer();
    CKQScriptButton* button = MakeButton();
    ASSERT_EQ(button->SetScriptCommand(&kBlur), S_OK);
    wchar_t tip[64] = {};
    ASSERT_EQ(button->OnGetTooltip(tip, 64), S_OK);
    // The mark is 9 characters long, counting its leading space.
    EXPECT_EQ(std::wstring(tip).substr(std::wcslen(tip) - 9), L" [Script]");
    const std::wstring alone(tip, std::wcslen(tip) - 9);
    // The plain tooltip and its null take size + 1, which leaves 4 places for a mark of 9. The
    // full text would need size + 10.
    std::vector<wchar_t> tight(alone.size() + 5);
    ASSERT_EQ(button->OnGetTooltip(tight.data(), static_cast<UINT>(tight.size())), S_OK);
    EXPECT_EQ(std::wstring(tight.data()), alone); // no room for the mark: the tooltip alone
}

TEST_F(ScriptButtons, WithoutAScriptCommandObjectNothingWorks)
{
    // Set before the button is made, so MakeScript refuses no matter when the button first asks
    // for its script object.
    g_world.makeFails = true;
    CKQScriptButton* button = MakeButton();
    // The maker's REGDB_E_CLASSNOTREG isn't passed on; callers see E_UNEXPECTED instead.
    EXPECT_EQ(button->SetScriptCommand(&kBlur), E_UNEXPECTED);
    EXPECT_EQ(button->CreateScript(nullptr, L"x"), E_UNEXPECTED);
    GUID command{};
    EXPECT_EQ(button->GetScriptCommand(&command), E_UNEXPECTED);
    wchar_t file[8] = {};
    EXPECT_EQ(button->GetScriptFile(file, 8), E_UNEXPECTED);
    EXPECT_EQ(button->OnPostCreateNoLoad(), E_FAIL);
    EXPECT_EQ(button->Run(), E_UNEXPECTED);
}

TEST_F(ScriptButtons, TheContextMenuOffersEditing)
{
    CKQScriptButton* button = MakeButton();
    HMENU menu = CreatePopupMenu();
    UINT last = 0;
    EXPECT_EQ(button->OnAddMenuItems(menu, 0, 34010, 35000, POINT{}, 0, &last), S_OK);
    // The last id used equals the first one offered, so the button took a single id. That is why
    // 34011 is rejected below although it lies within the offered range.
    EXPECT_EQ(last, 34010u);
    EXPECT_EQ(platform::MenuItemText(menu, 0, MF_BYPOSITION), L"Edit Script");
    EXPECT_EQ(button->OnInvokeMenuCommand(34011), E_INVALIDARG);
    EXPECT_EQ(button->OnAddMenuItems(menu, 0, 34010, 35000, POINT{}, 0, nullptr), E_POINTER);
    DestroyMenu(menu);
}

} // namespace
} // namespace script_button_tests

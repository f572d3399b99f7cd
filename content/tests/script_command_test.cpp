// The script command object against the fake command-map server: script
// files made in the project's "Scripts" folder with free names and the
// language of their extension, execution in command mode 2, the name from
// the command's entry, and the script file found again from the parameters
// the server keeps.
#include "project_manager_double.h"
#include "scripting_test_support.h"

#include <corbel/cpm_helper.h>
#include <corbel/os_access_helper.h>
#include <corbel/script_command.h>
#include <tamsk/scripting.h>

#include <platform/text.h>

#include <tovaline_testing/fake_cmd_map_server.h>

#include <fstream>
#include <iterator>

namespace {

using dovrik_test::ComPtr;

// {2C5E1F10-6B7A-4D3C-9E8F-0A1B2C3D4E51}
constexpr GUID kOtherProject = {0x2C5E1F10, 0x6B7A, 0x4D3C, {0x9E, 0x8F, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x51}};
// {2C5E1F10-6B7A-4D3C-9E8F-0A1B2C3D4E52}
constexpr GUID kCurrentProject = {0x2C5E1F10, 0x6B7A, 0x4D3C, {0x9E, 0x8F, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x52}};

// A server that notes the command mode each execution ran in.
class ModeServer final : public tovaline_test::FakeCmdMapServer {
public:
    // The mode has to be read while the execution is under way, because the command puts the old
    // mode back before Execute returns. The call then goes on to the base class, which notes it in
    // calls and executedWith and answers with executeResult.
    STDMETHODIMP ExecCommand(REFGUID cmdMap, REFGUID cmd, IKQExecContext* context) override
    {
        // No test expects -1, so a read that leaves the variable alone shows up as a wrong entry
        // in modes.
        long mode = -1;
        CKQCPMHelper().GetAmbientValue(L"CommandMode", mode);
        modes.push_back(mode);
        return FakeCmdMapServer::ExecCommand(cmdMap, cmd, context);
    }
    std::vector<long> modes;
};

// Binary mode keeps the trailing zero byte and the line ends as they are on disk. A file that
// cannot be opened gives an empty string.
std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Joins three parts for each test: the command under test, a server that records what the command
// asks of it, and a project manager whose current folder is a fresh directory below m_folder.
// Tests steer the command by changing the fields of the two fakes between calls.
class ScriptCommand : public dovrik_test::ScriptingTest {
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        m_projects.currentId = kCurrentProject;
        ASSERT_TRUE(SUCCEEDED(KQInitScriptingEngine()));
        m_server = new ModeServer();
        ASSERT_EQ(m_server->Install(), S_OK);
        m_project = m_folder / "project";
        std::filesystem::create_directories(m_project);
        // Create puts its files in the "Scripts" folder below this path. A test that clears the
        // string has no current project.
        m_projects.current = dovrik_test::NativeWide(m_project);
        // The project manager is a member of the fixture and is registered by address, so the
        // registration must not be used once the fixture is gone.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQProjectManager, FALSE, static_cast<IKQGeneric*>(&m_projects)), S_OK);
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQScriptCommand, IID_IKQScriptCommand, m_command.put_void()), S_OK);
    }
    void TearDown() override
    {
        // The command goes first, while the scripting environment it was made in still stands. The
        // fixture's own reference to the server goes last, so m_server stays valid through the
        // base tear-down.
        m_command.reset();
        ScriptingTest::TearDown();
        m_server->Release();
    }
    // Create looks up the language named here when it is called without a file, and takes the
    // extension of the new script from it.
    void SetDefaultLanguage(const wchar_t* name)
    {
        ASSERT_TRUE(SUCCEEDED(CKQCPMHelper().SetValue(L"{D5BF789D-CDB8-11D2-8758-00A0C983050D}", name)));
    }
    // Folds the result code and the path into one text, so a single comparison covers success and
    // failure. A failure becomes its decimal code in brackets: E_FAIL gives "(-2147467259)".
    // Success with a null path would give "(0)", which no test expects.
    std::wstring ScriptPath()
    {
        BSTR path = nullptr;
        const HRESULT hr = m_command->GetScriptPath(&path);
        std::wstring text = SUCCEEDED(hr) && path ? path : L"(" + std::to_wstring(hr) + L")";
        SysFreeString(path);
        return text;
    }
    // A command of the script map that the server keeps with these parameters.
    tovaline_test::FakeCommand& Stored()
    {
        // The last digits differ from the 0x5C417000 that the server gives to a created script, so
        // a stored command cannot be mistaken for a created one.
        const GUID id = {0x5C417FFF, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
        EXPECT_EQ(m_command->SetCommandId(&id), S_OK);
        // The result refers to the server's own entry. Texts and parameters that a test writes
        // through it are what the command reads in its next call.
        return m_server->Define(KQCMDMAP_ScriptCommands, id);
    }

    ModeServer* m_server = nullptr;
    dovrik_test::FakeProjects m_projects;
    std::filesystem::path m_project;
    ComPtr<IKQScriptCommand> m_command;
};

TEST_F(ScriptCommand, ANewScriptTakesTheFirstFreeNameOfTheDefaultLanguageInTheProjectsScriptsFolder)
{
    SetDefaultLanguage(L"JavaScript");
    ASSERT_EQ(m_command->Create(nullptr, L"print('one')"), S_OK);
    // With no file given, the name is put together from "Script", the first free number and the
    // extension of the default language.
    const std::filesystem::path first = m_project / "Scripts" / "Script1.js";
    ASSERT_TRUE(std::filesystem::exists(first)) << "the folder is made and the counter starts at 1";
    // The text has 12 characters, so the file is 13 bytes long. The length is given explicitly
    // because the added zero byte has to take part in the comparison.
    EXPECT_EQ(FileBytes(first), std::string("print('one')", 12) + '\0') << "the text and one zero byte";
    ASSERT_EQ(m_server->createdScripts.size(), 1u);
    EXPECT_EQ(m_server->createdScripts[0].language, L"JavaScript");
    EXPECT_EQ(m_server->createdScripts[0].text, L"print('one')");
    EXPECT_EQ(platform::ToUtf8(m_server->createdScripts[0].file), first.string());

    GUID id{};
    ASSERT_EQ(m_command->GetCommandId(&id), S_OK);
    EXPECT_EQ(id.Data1, 0x5C417000u) << "the server's identifier is the command's";
    BSTR name = nullptr;
    ASSERT_EQ(m_command->GetName(&name), S_OK);
    // The name is the file name with its extension and without its folder.
    EXPECT_STREQ(name, L"Script1.js");
    SysFreeString(name);

    // Script1.js now exists, so the counter moves on to 2. The first file is read again
    // afterwards, because a wrong choice of name would show there as changed bytes.
    ASSERT_EQ(m_command->Create(nullptr, L"two"), S_OK);
    EXPECT_TRUE(std::filesystem::exists(m_project / "Scripts" / "Script2.js"));
    EXPECT_EQ(FileBytes(first), std::string("print('one')", 12) + '\0') << "an existing script is never overwritten";
}

TEST_F(ScriptCommand, AGivenFileKeepsItsNameAndLanguageUntilTheNameIsTaken)
{
    // The folders of the given path are dropped and "Tidy.JS" lands in the project's "Scripts"
    // folder. The file keeps its capital letters, while the language lookup ignores case.
    ASSERT_EQ(m_command->Create(L"/elsewhere/tools/Tidy.JS", L"a"), S_OK);
    EXPECT_TRUE(std::filesystem::exists(m_project / "Scripts" / "Tidy.JS")) << "only the name and extension are used";
    EXPECT_FALSE(std::filesystem::exists("/elsewhere"));
    EXPECT_EQ(m_server->createdScripts.back().language, L"JavaScript") << "the extension names the language in any case";

    // A given name is tried without a number first. Once it is taken, the number goes between stem
    // and extension, which makes Tidy1.JS and not Tidy.JS1.
    ASSERT_EQ(m_command->Create(L"Tidy.JS", L"b"), S_OK);
    EXPECT_TRUE(std::filesystem::exists(m_project / "Scripts" / "Tidy1.JS"));

    // An extension without a language does not stop the script from being made; the server just
    // gets an empty language.
    ASSERT_EQ(m_command->Create(L"notes.xyz", L"c"), S_OK);
    EXPECT_TRUE(std::filesystem::exists(m_project / "Scripts" / "notes.xyz"));
    EXPECT_EQ(m_server->createdScripts.back().language, L"") << "an extension no language lists has none";

    // An unknown default language is no error either. The name is still numbered, but it ends
    // after the number.
    SetDefaultLanguage(L"NoSuchLanguage");
    ASSERT_EQ(m_command->Create(nullptr, L"d"), S_OK);
    EXPECT_TRUE(std::filesystem::exists(m_project / "Scripts" / "Script1")) << "an unknown language adds no extension";
}

TEST_F(ScriptCommand, ARefusedRegistrationOrAMissingProjectMakesNothing)
{
    SetDefaultLanguage(L"JavaScript");
    // An identifier set beforehand shows that a failed Create leaves the command's identifier
    // alone.
    const GUID kept = {7, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}};
    ASSERT_EQ(m_command->SetCommandId(&kept), S_OK);
    // S_FALSE counts as success for the SUCCEEDED macro, so Create has to compare with S_OK itself
    // to refuse it.
    m_server->scriptResult = S_FALSE;
    EXPECT_EQ(m_command->Create(nullptr, L"x"), E_FAIL) << "anything but S_OK is a failure";
    // The folder itself exists by now, since is_empty throws for a missing path. The registration
    // was refused before any file was written into it.
    EXPECT_TRUE(std::filesystem::is_empty(m_project / "Scripts"));
    GUID id{};
    ASSERT_EQ(m_command->GetCommandId(&id), S_OK);
    EXPECT_EQ(id, kept);

    m_server->scriptResult = S_OK;
    m_projects.current.clear();
    EXPECT_EQ(m_command->Create(nullptr, L"x"), E_FAIL) << "no project, no folder to write into";
    // The one entry stems from the refused registration above. Without a project, Create gives up
    // before it asks the server at all.
    EXPECT_EQ(m_server->createdScripts.size(), 1u);

    // A script that cannot be written leaves no command behind.
    m_projects.current = dovrik_test::NativeWide(m_project);
    // This path lies in a folder that does not exist, so the registration succeeds and the writing
    // fails. Create then has to take back a command that the server already holds.
    m_server->keptFile = dovrik_test::NativeWide(m_project / "Scripts" / "no such folder" / "Script1.js");
    EXPECT_EQ(m_command->Create(nullptr, L"x"), E_FAIL);
    ASSERT_EQ(m_server->calls.back().what, "remove script");
    // The identifier of the removal call is looked up in the server's map, which shows that the
    // removed command is the one just made.
    EXPECT_EQ(m_server->commands.count({KQCMDMAP_ScriptCommands, m_server->calls.back().second}), 0u);
    ASSERT_EQ(m_command->GetCommandId(&id), S_OK);
    EXPECT_EQ(id, kept);
    m_server->keptFile.clear();
    // 0xD800 is the first half of a surrogate pair and the second half is missing, so the text is
    // not valid UTF-16.
    const wchar_t unpaired[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    // The earlier calls have left entries behind, so the count is taken here and compared after
    // the call. An equal count shows that the text is checked before the registration.
    const std::size_t made = m_server->createdScripts.size();
    EXPECT_EQ(m_command->Create(nullptr, unpaired), E_INVALIDARG) << "a text the file cannot hold";
    EXPECT_EQ(m_server->createdScripts.size(), made) << "nothing was registered";

    EXPECT_EQ(m_command->Create(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(m_command->SetCommandId(nullptr), E_POINTER);
    EXPECT_EQ(m_command->GetCommandId(nullptr), E_POINTER);
    EXPECT_EQ(m_command->GetName(nullptr), E_POINTER);
    EXPECT_EQ(m_command->GetScriptPath(nullptr), E_POINTER);
}

TEST_F(ScriptCommand, ExecutionRunsInCommandModeTwoAndRestoresTheModeItFound)
{
    // The starting mode differs from 2, so the check at the end can tell a restored mode from one
    // that was left behind.
    ASSERT_TRUE(SUCCEEDED(CKQCPMHelper().SetValue(L"CommandMode", 1L)));
    // Only the side effects matter here: the command gets its identifier and the server an entry
    // to execute.
    Stored();
    // A failing execution covers two rules at once: Execute passes the server's code on unchanged,
    // and it restores the mode on the failure path too.
    m_server->executeResult = static_cast<HRESULT>(0x80040001);
    EXPECT_EQ(m_command->Execute(), static_cast<HRESULT>(0x80040001)) << "the execution's result";
    ASSERT_EQ(m_server->modes, std::vector<long>{2});
    ASSERT_EQ(m_server->calls.back().what, "execute");
    EXPECT_EQ(m_server->calls.back().first, KQCMDMAP_ScriptCommands);
    EXPECT_EQ(m_server->calls.back().second.Data1, 0x5C417FFFu);
    EXPECT_EQ(m_server->executedWith.back(), nullptr) << "no context";
    long mode = 0;
    ASSERT_EQ(CKQCPMHelper().GetAmbientValue(L"CommandMode", mode), S_OK);
    EXPECT_EQ(mode, 1);
}

TEST_F(ScriptCommand, TheNameIsTheEntrysFirstTextOrAFailure)
{
    Stored().texts[KQCMDTEXT_NAME] = L"Tidy up";
    BSTR name = nullptr;
    ASSERT_EQ(m_command->GetName(&name), S_OK);
    EXPECT_STREQ(name, L"Tidy up");
    SysFreeString(name);

    // An entry with an empty name counts as having no name, so the answer is a failure and not an
    // empty string.
    Stored().texts[KQCMDTEXT_NAME] = L"";
    // A pointer that is neither null nor a string shows that GetName clears its output when it
    // fails. It must never reach SysFreeString.
    name = reinterpret_cast<BSTR>(this);
    EXPECT_EQ(m_command->GetName(&name), E_FAIL);
    EXPECT_EQ(name, nullptr);
}

TEST_F(ScriptCommand, TheScriptFileIsFoundAgainFromTheStoredParameters)
{
    wchar_t scriptsRoot[260] = {};
    ASSERT_TRUE(SUCCEEDED(KQIOGetScriptsRoot(scriptsRoot, 260)));
    wchar_t commonRoot[260] = {};
    KQIOGetCommonRoot(commonRoot, 260);
    // The two values are the roots for the path types 3 and 2; the command adds "Scripts" and the
    // file name to them.
    ASSERT_TRUE(SUCCEEDED(CKQCPMHelper().SetValue(L"KQ_PRESET_USER_PATH", L"/users/ann")));
    ASSERT_TRUE(SUCCEEDED(CKQCPMHelper().SetValue(L"KQ_WORKGROUP_USER_PATH", L"/groups/colour")));
    // The other project stands first in the list, so type 4 finds the right folder only by
    // comparing identifiers, not by taking the first project.
    m_projects.listed = {{kOtherProject, L"/projects/other"}, {kCurrentProject, L"/projects/current"}};

    struct Case {
        LONG type; // -1: no path type stored
        std::wstring expected;
    };
    // The stored type picks the folder for the same name. Without a type it is the scripts root,
    // while type 0 takes the name as it stands. Types 1 to 4 add "Scripts" to the common root, the
    // workgroup's path, the user's path or the stored project's path. Type 5 lies past the range
    // and is refused.
    const Case cases[] = {
        {-1, platform::JoinPath(scriptsRoot, L"tidy.js")},
        {0, L"tidy.js"},
        {1, platform::JoinPath(platform::JoinPath(commonRoot, L"Scripts"), L"tidy.js")},
        {2, L"/groups/colour/Scripts/tidy.js"},
        {3, L"/users/ann/Scripts/tidy.js"},
        {4, L"/projects/current/Scripts/tidy.js"},
        {5, L"(" + std::to_wstring(E_INVALIDARG) + L")"},
    };
    for (const Case& c : cases) {
        tovaline_test::FakeCommand& stored = Stored();
        stored.textParameters = {{L"_ScriptName", L"tidy.js"}};
        // Each row uses the same command identifier, so the type of the row before must not stay
        // behind.
        stored.numberParameters.clear();
        // The row with -1 leaves the parameter out altogether, which is not the same as storing 0:
        // the first gives a path below the scripts root, the second the bare name.
        if (c.type >= 0)
            stored.numberParameters[L"_ScriptPathType"] = c.type;
        // The project goes into every row, but only the path expected for type 4 depends on it.
        stored.guidParameters = {{L"_ScriptProject", kCurrentProject}};
        EXPECT_EQ(ScriptPath(), c.expected) << "path type " << c.type;
    }

    tovaline_test::FakeCommand& stored = Stored();
    stored.numberParameters[L"_ScriptPathType"] = 0;
    stored.textParameters[L"_ScriptName"] = L"/anywhere/full.js";
    EXPECT_EQ(ScriptPath(), L"/anywhere/full.js") << "type 0 is a full path";
}

TEST_F(ScriptCommand, StoredParametersThatNameNoFileAreRefused)
{
    // The current project is left out of the list on purpose. Type 4 fails the same way before an
    // identifier is stored and after one is stored that the list lacks.
    m_projects.listed = {{kOtherProject, L"/projects/other"}};
    tovaline_test::FakeCommand& stored = Stored();
    stored.numberParameters[L"_ScriptPathType"] = 4;
    stored.textParameters[L"_ScriptName"] = L"tidy.js";
    EXPECT_EQ(ScriptPath(), L"(" + std::to_wstring(E_FAIL) + L")") << "no project has the stored identifier";
    stored.guidParameters[L"_ScriptProject"] = kCurrentProject;
    EXPECT_EQ(ScriptPath(), L"(" + std::to_wstring(E_FAIL) + L")");

    // Type 3 needs no project, so the refusals below come from the name. Their code, E_INVALIDARG,
    // also differs from the E_FAIL of a failed project lookup.
    stored.numberParameters[L"_ScriptPathType"] = 3;
    // A separator is refused even in "sub/tidy.js", which would stay below the folder. The parent
    // folder and the empty name have no separator and are refused as well.
    for (const wchar_t* name : {L"../../etc/passwd", L"sub/tidy.js", L"..", L""}) {
        stored.textParameters[L"_ScriptName"] = name;
        EXPECT_EQ(ScriptPath(), L"(" + std::to_wstring(E_INVALIDARG) + L")") << "a name that leaves its folder";
    }
    // The text is removed before a number is stored under the same name, so the command finds the
    // parameter only with the wrong type.
    stored.textParameters.clear();
    stored.numberParameters[L"_ScriptName"] = 12;
    EXPECT_EQ(ScriptPath(), L"(" + std::to_wstring(E_FAIL) + L")") << "a name that is no text";

    // The server never defined this identifier, and its own error code reaches the caller
    // unchanged.
    const GUID unknown = {9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
    ASSERT_EQ(m_command->SetCommandId(&unknown), S_OK);
    EXPECT_EQ(ScriptPath(), L"(" + std::to_wstring(E_INVALIDARG) + L")") << "the server's answer for no such command";
}

} // namespace

/*
 * Creates, runs and looks up commands whose script text lies in a file, while the object itself
 * keeps nothing but the command's GUID. Creation picks a free file name in the project's "Scripts"
 * folder, registers the command with the command-map server, writes the file and only then stores
 * the GUID. The other operations pass that GUID to the server, so they need an earlier successful
 * Create or a SetCommandId. The script's path is not kept either: it is rebuilt on request from
 * the name and path type among the command's parameters.
 */
#include "scripting/script_command.h"

#include "path_checks.h"

#include <ctrl/toolbar_utils.h>
#include <tamsk/scripting.h>

#include <corbel/command_maps.h>
#include <corbel/cpm.h>
#include <corbel/cpm_helper.h>
#include <corbel/file_operations.h>
#include <corbel/os_access_helper.h>
#include <corbel/variant.h>

#include <platform/file.h>
#include <platform/guid.h>
#include <platform/text.h>

#include <cstdint>
#include <cwchar>
#include <string_view>

namespace dovrik {

namespace {

// Both the longest script path accepted and the size, in characters, of the buffer that receives
// the scripts root.
constexpr std::size_t kMaxScriptPath = 260;
// The ambient value naming the default scripting language: the registry form
// of {D5BF789D-CDB8-11D2-8758-00A0C983050D}.
constexpr const wchar_t* kDefaultLanguageValue = L"{D5BF789D-CDB8-11D2-8758-00A0C983050D}";
constexpr const wchar_t* kCommandMode = L"CommandMode";
constexpr LONG kScriptCommandMode = 2;

// The file name and extension of a path, separators of either kind.
std::wstring FileNameOf(std::wstring_view path)
{
    // A path without a separator is taken whole; one that ends in a separator gives an empty name.
    const std::size_t slash = path.find_last_of(platform::kPathSeparator);
    return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

void SplitExtension(const std::wstring& name, std::wstring& base, std::wstring& extension)
{
    const std::size_t dot = name.find_last_of(L'.');
    // Only the last dot splits, and it stays with the extension: "a.b.vbs" gives "a.b" and ".vbs".
    // A name whose only dot comes first, such as ".vbs", is all base.
    if (dot == std::wstring::npos || dot == 0) {
        base = name;
        extension.clear();
    } else {
        base = name.substr(0, dot);
        extension = name.substr(dot);
    }
}

std::wstring LanguageName(REFGUID language)
{
    wchar_t* name = nullptr;
    std::wstring result;
    if (SUCCEEDED(KQScriptingLanguageGetName(language, &name)) && name)
        result = name;
    // Runs after a failed call too, which is harmless because the pointer starts as null and
    // CoTaskMemFree ignores null.
    CoTaskMemFree(name);
    return result;
}

// The default language's first extension, ".vbs" when it lists none, and no
// extension when the language is not known.
std::wstring DefaultExtension(std::wstring& languageName)
{
    CKQCPMHelper cpm;
    CString name;
    // The early returns leave `languageName` as the caller passed it, so an unknown default
    // language gives neither a name nor an extension.
    if (cpm.GetAmbientValue(kDefaultLanguageValue, name) != S_OK || name.empty())
        return {};
    GUID language = GUID_NULL;
    if (FAILED(KQScriptingLanguageNameGetLanguage(name.c_str(), &language)) || language == GUID_NULL)
        return {};
    languageName = name;
    ULONG count = 0;
    wchar_t** extensions = nullptr;
    std::wstring extension = L".vbs";
    if (SUCCEEDED(KQScriptingLanguageGetFileExtensions(language, &count, &extensions)) && extensions) {
        if (count > 0 && extensions[0])
            extension = extensions[0];
        // The strings and the array holding them are separate allocations; the first extension has
        // been copied by now.
        for (ULONG i = 0; i < count; ++i)
            CoTaskMemFree(extensions[i]);
        CoTaskMemFree(extensions);
    }
    return extension;
}

// A named parameter of the command as a variant; S_FALSE (an empty value)
// when the server keeps none of that name.
HRESULT ReadParameter(IKQExecContext* arguments, const wchar_t* name, KQVARIANT& value)
{
    const HRESULT hr = arguments->GetValue(name, &value);
    if (hr == S_OK && value.vt == VT_EMPTY)
        return S_FALSE;
    return hr;
}

// The folder of the project with that identifier among the listed projects.
HRESULT ProjectFolder(const GUID& project, std::wstring& folder)
{
    platform::ComPtr<IKQProjectManager> manager;
    HRESULT hr = KQGetIKQProjectManager(manager.put());
    if (FAILED(hr) || !manager)
        return FAILED(hr) ? hr : E_FAIL;
    int count = 0;
    tagKQProjectRegistration** records = nullptr;
    hr = manager->EnumerateProjects(&count, &records);
    if (FAILED(hr))
        return hr;
    // The loop goes on after a match because each record and its strings must still be freed.
    // `found` makes the first match count, and a matching record without a folder is passed over.
    bool found = false;
    for (int i = 0; i < count; ++i) {
        tagKQProjectRegistration* record = records ? records[i] : nullptr;
        if (!record)
            continue;
        if (!found && record->projectId == project && record->folder) {
            // Copied here because the record's own string is freed a few lines below.
            folder = record->folder;
            found = true;
        }
        SysFreeString(record->server);
        SysFreeString(record->folder);
        SysFreeString(record->workgroup);
        CoTaskMemFree(record);
    }
    CoTaskMemFree(records);
    return found ? S_OK : E_FAIL;
}

// A KQVARIANT that clears itself.
struct HeldValue : KQVARIANT {
    HeldValue() { KQVariantInit(this); }
    ~HeldValue() { KQVariantClear(this); }
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;
};

// A stored name outside a full path names a file inside its folder: it must
// not climb out of it.
bool IsPlainFileName(std::wstring_view name)
{
    // Only a whole name of "." or ".." is refused, so "a..b.vbs" passes, while "sub/x.vbs" and
    // "..\x.vbs" fail on their separators.
    return !name.empty() && name.find_first_of(L"/\\") == std::wstring_view::npos && name != L"." &&
           name != L"..";
}

} // namespace

// Ties the interface's IID to the nested member that implements it; that member forwards its calls
// to this object or works on its m_command.
KQ_BEGIN_INTERFACE_MAP(CKQScriptCommand, CKQCOMObject)
KQ_INTERFACE_PART(CKQScriptCommand, IID_IKQScriptCommand, m_xScriptCommand)
KQ_END_INTERFACE_MAP()

std::wstring UniqueScriptFileName(const std::wstring& folder, const std::wstring& base, const std::wstring& extension,
                                  bool tryPlainName)
{
    const std::wstring plain = platform::JoinPath(folder, base + extension);
    // The plain name is tried only on request; otherwise even the first file gets a number.
    if (tryPlainName && !PathExists(plain))
        return plain;
    const std::wstring stem = platform::JoinPath(folder, base);
    // With base "Script" and Script1.vbs already there, the second round returns Script2.vbs.
    for (unsigned long n = 1;; ++n) {
        std::wstring name = stem + std::to_wstring(n) + extension;
        // A name over the limit is returned without a look at the disk, which keeps the loop from
        // running on; Create refuses such a name before it writes.
        if (name.size() > kMaxScriptPath || !PathExists(name))
            return name;
    }
}

// The order matters: all checks and the choice of name come before the server learns of the
// command, and a failed write afterwards removes the command again.
HRESULT CKQScriptCommand::Create(const wchar_t* path, const wchar_t* text)
{
    if (!text)
        return E_POINTER;
    // A text the file's encoding cannot hold would be written as something else.
    for (const wchar_t* c = text; *c; ++c)
        if ((*c >= 0xD800 && *c <= 0xDFFF) || static_cast<std::uint32_t>(*c) > 0x10FFFF)
            return E_INVALIDARG;
    KQInitScriptingEngine();
    CString project;
    KQGetProjectPath(project);
    // Without a project there is no "Scripts" folder to write into.
    if (project.empty())
        return E_FAIL;
    const std::wstring folder = platform::JoinPath(project, L"Scripts");
    // The folder is made on first use, so a project need not have one yet.
    if (!IsFolder(folder) && !platform::MakeFolder(folder))
        return E_FAIL;

    std::wstring languageName, base, extension, file;
    if (path && *path) {
        // Only the file name of `path` is used; its folder is ignored. For "tmp/Tool.vbs" the
        // script becomes Tool.vbs in the project's "Scripts" folder, or Tool1.vbs when that name
        // is taken.
        SplitExtension(FileNameOf(path), base, extension);
        GUID language = GUID_NULL;
        // An extension that belongs to no known language leaves the language name empty, and the
        // command is still created.
        if (!extension.empty() && SUCCEEDED(KQScriptingFileExtensionGetLanguage(extension.c_str(), &language)) &&
            language != GUID_NULL)
            languageName = LanguageName(language);
        file = UniqueScriptFileName(folder, base, extension, true);
    } else {
        // This call comes first because it also fills in `languageName`, which the server needs
        // below.
        extension = DefaultExtension(languageName);
        file = UniqueScriptFileName(folder, L"Script", extension, false);
    }

    platform::ComPtr<IKQCmdMapServer3> server;
    if (FAILED(KQGetIKQCmdMapServer3(server.put())) || !server)
        return E_FAIL;
    BSTR kept = nullptr;
    GUID command = GUID_NULL;
    if (server->CreateScriptCommand(languageName.c_str(), text, file.c_str(), &kept, &command) != S_OK) {
        SysFreeString(kept);
        return E_FAIL;
    }
    // The server may answer with a path of its own, which then takes precedence; a null or empty
    // answer means the proposed one stands.
    const std::wstring final = kept && *kept ? std::wstring(kept) : file;
    SysFreeString(kept);

    // A command whose script cannot be written would point at nothing: it goes again.
    std::string bytes = platform::ToUtf8(text);
    // The file ends with a zero byte after the UTF-8 text, so the text "ab" is written as three
    // bytes.
    bytes.push_back('\0');
    // The length is checked here and not earlier because the server may have replaced the proposed
    // path.
    if (final.size() > kMaxScriptPath || !platform::WriteWholeFile(final, bytes)) {
        server->RemoveScriptCommand(command);
        return E_FAIL;
    }
    KQShellNotify(2, final.c_str(), FALSE);
    // Stored last, so a failed Create leaves the object on the command it had before.
    m_command = command;
    return S_OK;
}

// Runs the command with the "CommandMode" value switched to the script mode and puts the earlier
// value back afterwards.
HRESULT CKQScriptCommand::Execute()
{
    CKQCPMHelper cpm;
    VARIANT held;
    VariantInit(&held);
    // If there was no earlier value, `held` stays empty, and that empty value is what gets written
    // back.
    if (cpm.GetAmbientValue(kCommandMode, held) != S_OK)
        VariantInit(&held);
    cpm.SetRuntimeValue(kCommandMode, static_cast<long>(kScriptCommandMode));
    platform::ComPtr<IKQCmdMapServer2> server;
    HRESULT hr = KQGetIKQCmdMapServer2(server.put());
    if (SUCCEEDED(hr) && server)
        hr = server->ExecCommand(KQCMDMAP_ScriptCommands, m_command, nullptr);
    else if (SUCCEEDED(hr))
        hr = E_FAIL;
    // There is no return between the switch and this line, so the mode is restored when the server
    // is missing or the command fails as well.
    cpm.SetRuntimeValue(kCommandMode, held);
    VariantClear(&held);
    return hr;
}

HRESULT CKQScriptCommand::GetName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    platform::ComPtr<IKQCmdEntry2> entry;
    const wchar_t* text = nullptr;
    // The text is not freed here, only copied while `entry` is still held.
    if (SUCCEEDED(KQGetCmdEntry(KQCMDMAP_ScriptCommands, m_command, entry.put())) && entry &&
        SUCCEEDED(entry->GetText(KQCMDTEXT_NAME, &text)) && text && *text)
        *name = SysAllocString(text);
    return *name ? S_OK : E_FAIL;
}

// Reads the stored name and path type from the command's parameters and joins the name to the
// folder which that type stands for.
HRESULT CKQScriptCommand::GetScriptPath(BSTR* path)
{
    if (!path)
        return E_POINTER;
    *path = nullptr;
    platform::ComPtr<IKQCmdMapServer2> server;
    HRESULT hr = KQGetIKQCmdMapServer2(server.put());
    if (FAILED(hr) || !server)
        return FAILED(hr) ? hr : E_FAIL;
    platform::ComPtr<IKQExecContext> arguments;
    hr = server->GetCommandArguments(KQCMDMAP_ScriptCommands, m_command, arguments.put());
    if (FAILED(hr) || !arguments)
        return FAILED(hr) ? hr : E_FAIL;

    HeldValue name, type;
    hr = ReadParameter(arguments.get(), KQSCRIPTPARAM_Name, name);
    // An absent name arrives as S_FALSE, which FAILED does not catch; it is turned into E_FAIL so
    // that the caller never gets a success code with a null path.
    if (hr != S_OK || name.vt != VT_BSTR || !name.bstrVal)
        return FAILED(hr) ? hr : E_FAIL;
    const std::wstring file = name.bstrVal;

    std::wstring result;
    // Without a path type the file lies directly in the scripts root. The typed folders below get
    // a "Scripts" subfolder added instead.
    if (ReadParameter(arguments.get(), KQSCRIPTPARAM_PathType, type) != S_OK) {
        if (!IsPlainFileName(file))
            return E_INVALIDARG;
        wchar_t root[kMaxScriptPath] = {};
        hr = KQIOGetScriptsRoot(root, static_cast<UINT>(kMaxScriptPath));
        if (FAILED(hr))
            return hr;
        result = platform::JoinPath(root, file);
    } else {
        HeldValue number;
        // The type may be stored as any variant that converts to an integer; one that does not is
        // refused.
        if (FAILED(KQVariantChangeType(&number, &type, VT_I4)))
            return E_INVALIDARG;
        std::wstring folder;
        switch (number.lVal) {
        case KQSCRIPTPATH_Full:
            // A full path is returned exactly as stored, so the plain-name check further down does
            // not apply to it.
            result = file;
            break;
        case KQSCRIPTPATH_Project: {
            HeldValue project;
            hr = ReadParameter(arguments.get(), KQSCRIPTPARAM_Project, project);
            if (hr != S_OK)
                return FAILED(hr) ? hr : E_FAIL;
            GUID id = GUID_NULL;
            // The project's identifier may be stored as a GUID or as its text form; any other
            // type, or text that does not parse, is a type mismatch.
            if (project.vt == VT_KQGUID || project.vt == VT_CLSID)
                id = project.guid;
            else if (project.vt != VT_BSTR || !project.bstrVal || !platform::GuidFromString(project.bstrVal, id))
                return DISP_E_TYPEMISMATCH;
            hr = ProjectFolder(id, folder);
            if (FAILED(hr))
                return hr;
            break;
        }
        case KQSCRIPTPATH_FactoryPresets:
        case KQSCRIPTPATH_Workgroup:
        case KQSCRIPTPATH_User: {
            CString found;
            if (number.lVal == KQSCRIPTPATH_FactoryPresets)
                KQGetFactoryPresetPath(found);
            else if (number.lVal == KQSCRIPTPATH_Workgroup)
                KQGetWorkgroupPath(found);
            else
                KQGetUserPath(found);
            folder = found;
            break;
        }
        default:
            return E_INVALIDARG;
        }
        if (number.lVal != KQSCRIPTPATH_Full) {
            // Checked before joining, since a name such as "..\x.vbs" would otherwise lead out of
            // the "Scripts" folder.
            if (!IsPlainFileName(file))
                return E_INVALIDARG;
            result = platform::JoinPath(platform::JoinPath(folder, L"Scripts"), file);
        }
    }
    *path = SysAllocString(result.c_str());
    return *path ? S_OK : E_OUTOFMEMORY;
}

// Points the object at an existing command without asking the server whether it knows the GUID;
// the later calls find that out.
STDMETHODIMP CKQScriptCommand::XScriptCommand::SetCommandId(const GUID* id)
{
    if (!id)
        return E_POINTER;
    m_owner->m_command = *id;
    return S_OK;
}

// Before any Create or SetCommandId this returns the all-zero GUID that the member starts with,
// together with S_OK.
STDMETHODIMP CKQScriptCommand::XScriptCommand::GetCommandId(GUID* id)
{
    if (!id)
        return E_POINTER;
    *id = m_owner->m_command;
    return S_OK;
}

} // namespace dovrik

// The command-map server double, compiled once for every test program that installs it.
#include <tovaline_testing/fake_cmd_map_server.h>

namespace tovaline_test {

// Plays the command map server in memory: the test fills commands, keyed by set and command ids,
// and reads back what its client did. Most server methods first append an entry to calls, then
// look the command up with Find or change it through Define. GetCommandArguments builds a
// FakeCmdArguments from the command found, which answers from the command's parameters, texts and
// images and keeps the values written to it. The server holds a reference to those arguments until
// DropArguments, so a test can inspect them after the client has let go.
STDMETHODIMP ExecContextStub::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IKQExecContext)
        return E_NOINTERFACE;
    *out = static_cast<IKQExecContext*>(this);
    AddRef();
    return S_OK;
}

// SetValue gave each entry a variant of its own, so the strings in them are freed here, once.
FakeCmdArguments::~FakeCmdArguments()
{
    for (auto& v : values)
        KQVariantClear(&v.second);
}

STDMETHODIMP FakeCmdArguments::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // IUnknown and IKQExecContext give the same pointer, as COM identity asks. The other casts
    // select another base's table, so a cast must match the interface asked for.
    if (iid == IID_IUnknown || iid == IID_IKQExecContext)
        *out = static_cast<IKQExecContext*>(this);
    else if (iid == IID_IKQObjectAccess && !refuseObjectAccess)
        *out = static_cast<IKQObjectAccess*>(this);
    else if (iid == IID_IKQCmdEntry2)
        *out = static_cast<IKQCmdEntry2*>(this);
    else if (iid == IID_IKQArgumentDictionary)
        *out = static_cast<IKQArgumentDictionary*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP FakeCmdArguments::SetParam(ULONG index, const KQVARIANT* value)
{
    // Keeps the highest index plus one, not a count: setting parameter 2 alone gives 3. The value
    // itself goes in under the decimal name, so GetValue finds it as "2".
    positional = std::max(positional, index + 1);
    return SetValue(std::to_wstring(index).c_str(), value);
}

STDMETHODIMP FakeCmdArguments::SetValue(const wchar_t* name, const KQVARIANT* value)
{
    if (!name)
        return E_POINTER;
    // A null value is still recorded, as an empty variant. A repeated name adds a second entry
    // instead of replacing the first, which keeps the history; readers therefore search from the
    // back.
    KQVARIANT copy;
    KQVariantInit(&copy);
    if (value)
        KQVariantCopy(&copy, value);
    values.emplace_back(name, copy);
    return S_OK;
}

STDMETHODIMP FakeCmdArguments::GetValue(const wchar_t* name, KQVARIANT* value)
{
    if (!name || !value)
        return E_POINTER;
    KQVariantInit(value);
    // The latest write wins, and a written value hides a parameter of the same name that the
    // command brought along.
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        if (it->first == name)
            return KQVariantCopy(value, &it->second);
    // Text comes before number and number before GUID when a name stands in more than one map. The
    // string is a fresh BSTR that the caller has to free.
    if (const auto text = m_command.textParameters.find(name); text != m_command.textParameters.end()) {
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(text->second.c_str());
        return S_OK;
    }
    if (const auto number = m_command.numberParameters.find(name); number != m_command.numberParameters.end()) {
        value->vt = VT_I4;
        value->lVal = number->second;
        return S_OK;
    }
    if (const auto guid = m_command.guidParameters.find(name); guid != m_command.guidParameters.end()) {
        value->vt = VT_KQGUID;
        value->guid = guid->second;
        return S_OK;
    }
    // An unknown name leaves an empty variant and a success code, so a caller must compare with
    // S_OK; SUCCEEDED does not tell the cases apart.
    return S_FALSE;
}

STDMETHODIMP FakeCmdArguments::GetObject(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != IID_IKQArgumentDictionary)
        return E_NOINTERFACE;
    *out = static_cast<IKQArgumentDictionary*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP FakeCmdArguments::GetText(UINT index, const wchar_t** text)
{
    if (!text)
        return E_POINTER;
    // The caller gets a pointer into the stored string, not a copy, so it must not free it or use
    // it after that text changes.
    const auto it = m_command.texts.find(index);
    *text = it == m_command.texts.end() ? nullptr : it->second.c_str();
    return *text ? S_OK : S_FALSE;
}

STDMETHODIMP FakeCmdArguments::GetImage(UINT index, HBITMAP* bitmap)
{
    if (!bitmap)
        return E_POINTER;
    *bitmap = nullptr;
    const auto it = m_command.images.find(index);
    if (it == m_command.images.end())
        return S_FALSE;
    // A new bitmap is made on each call and belongs to the caller. CreateBitmap reads width times
    // height four-byte pixels, so the pixel buffer must hold at least that many.
    const FakeCmdImage& image = it->second;
    *bitmap = CreateBitmap(image.width, image.height, 1, 32, image.pixels.data());
    return *bitmap ? S_OK : E_OUTOFMEMORY;
}

// Looks through written values alone, newest first, and not at the command's own parameters. An
// absent name gives an empty string; a null string or a type other than text and VT_I4 gives "?".
std::wstring FakeCmdArguments::ValueText(const std::wstring& name) const
{
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        if (it->first != name)
            continue;
        if (it->second.vt == VT_BSTR && it->second.bstrVal)
            return it->second.bstrVal;
        if (it->second.vt == VT_I4)
            return std::to_wstring(it->second.lVal);
        return L"?";
    }
    return {};
}

FakeCmdMapServer::~FakeCmdMapServer()
{
    DropArguments();
    if (desktop)
        desktop->Release();
}

FakeCommand* FakeCmdMapServer::Find(REFGUID cmdMap, REFGUID cmd)
{
    const auto it = commands.find({cmdMap, cmd});
    return it == commands.end() ? nullptr : &it->second;
}

int FakeCmdMapServer::CallCount(const std::string& what) const
{
    int n = 0;
    for (const auto& c : calls)
        n += c.what == what;
    return n;
}

// Gives back the reference GetCommandArguments took for the list. Clearing the list afterwards
// lets the destructor call this again without a second release.
void FakeCmdMapServer::DropArguments()
{
    for (auto* a : arguments)
        a->Release();
    arguments.clear();
}

STDMETHODIMP FakeCmdMapServer::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The desktop branch returns straight away because the desktop's own QueryInterface deals with
    // its reference; reaching the AddRef below would count one on the server instead.
    if (iid == IID_IUnknown || iid == IID_IKQGeneric)
        *out = static_cast<IKQGeneric*>(this);
    else if (iid == IID_IKQCmdMapServer2 || iid == IID_IKQCmdMapServer3)
        *out = static_cast<IKQCmdMapServer3*>(this);
    else if (iid == IID_IKQDesktop && desktop)
        return desktop->QueryInterface(iid, out);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP FakeCmdMapServer::GetCommandArguments(REFGUID cmdMap, REFGUID cmd, IKQExecContext** out)
{
    // Recorded before the checks, so calls that fail are counted too.
    calls.push_back({"arguments", cmdMap, cmd});
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const FakeCommand* command = Find(cmdMap, cmd);
    if (!command)
        return E_INVALIDARG;
    auto* made = new FakeCmdArguments(*command);
    // This reference pairs with the Release in DropArguments.
    made->AddRef();
    arguments.push_back(made);
    *out = static_cast<IKQExecContext*>(made);
    return S_OK;
}

STDMETHODIMP FakeCmdMapServer::ExecCommand(REFGUID cmdMap, REFGUID cmd, IKQExecContext* context)
{
    // The command is not looked up: an unknown one is recorded and answered with executeResult
    // like the rest.
    calls.push_back({"execute", cmdMap, cmd});
    executedWith.push_back(context);
    return executeResult;
}

STDMETHODIMP FakeCmdMapServer::QueryCommandState(REFGUID cmdMap, REFGUID cmd, DWORD* state)
{
    calls.push_back({"state", cmdMap, cmd});
    if (!state)
        return E_POINTER;
    const FakeCommand* command = Find(cmdMap, cmd);
    *state = command ? command->state : 0;
    return command ? S_OK : E_INVALIDARG;
}

// Answers as QueryCommandState does and ignores the context; the different label lets a test tell
// which of the two was used.
STDMETHODIMP FakeCmdMapServer::QueryCommandStateEx(REFGUID cmdMap, REFGUID cmd, IKQExecContext*, DWORD* state)
{
    calls.push_back({"state in context", cmdMap, cmd});
    if (!state)
        return E_POINTER;
    const FakeCommand* command = Find(cmdMap, cmd);
    *state = command ? command->state : 0;
    return command ? S_OK : E_INVALIDARG;
}

STDMETHODIMP FakeCmdMapServer::SetCommandState(REFGUID set, REFGUID cmd, ULONG kind, LONG value)
{
    calls.push_back({"report", set, cmd});
    // Logged ahead of the zero check, so a refused report is visible as well.
    reportedStates.push_back({kind, value});
    if (kind == 0)
        return E_INVALIDARG;
    DWORD& state = Define(set, cmd).state;
    // The kind is a bit mask. With state 1 and kind 4, a nonzero value gives 5, and a zero value
    // then brings it back to 1.
    state = value ? (state | kind) : (state & ~kind);
    return S_OK;
}

STDMETHODIMP FakeCmdMapServer::EnableCmd(REFGUID set, REFGUID cmd, BOOL enable)
{
    calls.push_back({"enable", set, cmd});
    DWORD& state = Define(set, cmd).state;
    state = enable ? (state & ~KQCMDSTATE_DISABLED) : (state | KQCMDSTATE_DISABLED);
    return S_OK;
}

STDMETHODIMP FakeCmdMapServer::RegisterCmdSetClient(ULONG kind, REFGUID set, DWORD)
{
    // The kind becomes part of the label, such as "announce 2", so CallCount must be given the
    // number too.
    calls.push_back({"announce " + std::to_string(kind), set, GUID_NULL});
    return S_OK;
}

STDMETHODIMP FakeCmdMapServer::UnregisterCmdSetClient(ULONG kind, REFGUID set)
{
    calls.push_back({"withdraw " + std::to_string(kind), set, GUID_NULL});
    return S_OK;
}

STDMETHODIMP FakeCmdMapServer::Lock()
{
    ++lockDepth;
    calls.push_back({"lock", GUID_NULL, GUID_NULL});
    return S_OK;
}

STDMETHODIMP FakeCmdMapServer::Unlock()
{
    --lockDepth;
    calls.push_back({"unlock", GUID_NULL, GUID_NULL});
    return S_OK;
}

STDMETHODIMP FakeCmdMapServer::SetCmdText(REFGUID set, REFGUID cmd, DWORD, const wchar_t* text)
{
    calls.push_back({"text", set, cmd});
    // Null is stored as an empty text, so GetText afterwards answers S_OK with "" and not S_FALSE.
    Define(set, cmd).texts[KQCMDTEXT_NAME] = text ? text : L"";
    return S_OK;
}

STDMETHODIMP FakeCmdMapServer::GetCmdState(REFGUID cmdMap, REFGUID cmd)
{
    const FakeCommand* command = Find(cmdMap, cmd);
    // Unchecked and unknown commands both give S_FALSE, and this query leaves no entry in calls.
    return command && (command->state & KQCMDSTATE_CHECKED) ? S_OK : S_FALSE;
}

STDMETHODIMP FakeCmdMapServer::CmdMapClientRegistered(REFGUID cmdMap)
{
    calls.push_back({"client", cmdMap, GUID_NULL});
    return S_OK;
}

STDMETHODIMP FakeCmdMapServer::ClaimKeys(const UINT* keys, ULONG count, REFGUID set)
{
    calls.push_back({"keys", set, GUID_NULL});
    // A null array counts as empty whatever the count says. The new list replaces the previous
    // claim.
    claimedKeys.assign(keys, keys + (keys ? count : 0));
    return claimKeysResult;
}

STDMETHODIMP FakeCmdMapServer::SetViewerActive(BOOL active)
{
    viewerActive.push_back(active);
    return S_OK;
}

STDMETHODIMP FakeCmdMapServer::CreateScriptCommand(const wchar_t* language, const wchar_t* text, const wchar_t* file,
                                                   BSTR* kept, GUID* command)
{
    calls.push_back({"create script", GUID_NULL, GUID_NULL});
    createdScripts.push_back({language ? language : L"", text ? text : L"", file ? file : L""});
    if (!kept || !command)
        return E_POINTER;
    *kept = nullptr;
    // A success code other than S_OK also stops here, with no command defined and the kept name
    // null.
    if (scriptResult != S_OK)
        return scriptResult;
    *command = {0x5C417000, 0, 0, {0, 0, 0, 0, 0, 0, 0, static_cast<BYTE>(createdScripts.size())}};
    // The id ends in the number of attempts so far, failed ones included, so a first failure makes
    // the next script number 2. It is cut to one byte: attempt 257 would repeat 1.
    FakeCommand& made = Define(kScriptCommands, *command);
    const std::wstring path = file ? file : L"";
    const std::size_t slash = path.find_last_of(L'/');
    made.texts[KQCMDTEXT_NAME] = slash == std::wstring::npos ? path : path.substr(slash + 1);
    made.textParameters[L"_ScriptName"] = path;
    made.numberParameters[L"_ScriptPathType"] = 0;
    *kept = SysAllocString(keptFile.empty() ? path.c_str() : keptFile.c_str());
    return S_OK;
}

STDMETHODIMP FakeCmdMapServer::RemoveScriptCommand(REFGUID command)
{
    calls.push_back({"remove script", kScriptCommands, command});
    // The erase count decides the answer, so removing the same script twice fails the second time.
    return commands.erase({kScriptCommands, command}) ? S_OK : E_INVALIDARG;
}

} // namespace tovaline_test

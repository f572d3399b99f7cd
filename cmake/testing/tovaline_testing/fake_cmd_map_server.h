// A command-map server for tests: the host's router of commands, which no
// module of this system implements. Commands are described by the test
// (texts, images, state word); every call is recorded. The server is the
// desktop host's object, so a desktop double lent to it (`desktop`) answers
// for the host's other face (the commands' key mappings). Install() makes it
// the process's server; a test derives from it to change one answer.
#pragma once

#include <tovaline_testing/com_doubles.h>

#include <corbel/command_maps.h>
#include <corbel/desktop.h>
#include <corbel/generic_objects.h>

#include <platform/gdi.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tovaline_test {

#define TOVALINE_FAKE_RESERVED(n)                                                                                      \
    STDMETHODIMP Reserved##n() override                                                                                \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }

// An execution context whose every slot answers E_NOTIMPL; a test overrides
// what it needs.
class ExecContextStub : public OwnedDouble<IKQExecContext> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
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
    STDMETHODIMP SetParam(ULONG, const KQVARIANT*) override { return E_NOTIMPL; }
    TOVALINE_FAKE_RESERVED(4)
    TOVALINE_FAKE_RESERVED(5)
    TOVALINE_FAKE_RESERVED(6)
    TOVALINE_FAKE_RESERVED(7)
    TOVALINE_FAKE_RESERVED(8)
    TOVALINE_FAKE_RESERVED(9)
    STDMETHODIMP GetArgumentCount(ULONG* count) override { return count ? (*count = 0, S_OK) : E_POINTER; }
    TOVALINE_FAKE_RESERVED(11)
    STDMETHODIMP SetValue(const wchar_t*, const KQVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetValue(const wchar_t*, KQVARIANT*) override { return E_NOTIMPL; }
};

// One image of a command entry: 32-bit pixels (blue, green, red, alpha) from the top.
struct FakeCmdImage {
    int width = 0;
    int height = 0;
    std::vector<DWORD> pixels;
};

// A command as the fake server describes it, with the named parameters the
// server keeps for it (read through its argument objects).
struct FakeCommand {
    std::map<UINT, std::wstring> texts;  // KQCMDTEXT_NAME, KQCMDTEXT_TOOLTIP …
    std::map<UINT, FakeCmdImage> images; // KQCMDIMAGE_PLAIN, _ICON, _STYLISH
    DWORD state = 0;
    std::map<std::wstring, std::wstring> textParameters;
    std::map<std::wstring, LONG> numberParameters;
    std::map<std::wstring, GUID> guidParameters;
};

// The object GetCommandArguments hands out: the command's execution context,
// its entry, and (through IKQObjectAccess) its argument dictionary.
class FakeCmdArguments final
    : public OwnedDouble<IKQExecContext, IKQObjectAccess, IKQCmdEntry2, IKQArgumentDictionary> {
public:
    explicit FakeCmdArguments(FakeCommand command) : m_command(std::move(command)) {}
    ~FakeCmdArguments() override
    {
        for (auto& v : values)
            KQVariantClear(&v.second);
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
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
    // IKQExecContext and IKQArgumentDictionary
    STDMETHODIMP SetParam(ULONG index, const KQVARIANT* value) override
    {
        positional = std::max(positional, index + 1);
        return SetValue(std::to_wstring(index).c_str(), value);
    }
    // One past the highest argument set by position.
    STDMETHODIMP GetArgumentCount(ULONG* count) override { return count ? (*count = positional, S_OK) : E_POINTER; }
    STDMETHODIMP SetValue(const wchar_t* name, const KQVARIANT* value) override
    {
        if (!name)
            return E_POINTER;
        KQVARIANT copy;
        KQVariantInit(&copy);
        if (value)
            KQVariantCopy(&copy, value);
        values.emplace_back(name, copy);
        return S_OK;
    }
    STDMETHODIMP GetValue(const wchar_t* name, KQVARIANT* value) override
    {
        if (!name || !value)
            return E_POINTER;
        KQVariantInit(value);
        for (auto it = values.rbegin(); it != values.rend(); ++it)
            if (it->first == name)
                return KQVariantCopy(value, &it->second);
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
        return S_FALSE;
    }
    // IKQObjectAccess: the argument dictionary is this object.
    STDMETHODIMP GetObject(REFIID iid, void** out) override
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
    // IKQCmdEntry2
    STDMETHODIMP GetText(UINT index, const wchar_t** text) override
    {
        if (!text)
            return E_POINTER;
        const auto it = m_command.texts.find(index);
        *text = it == m_command.texts.end() ? nullptr : it->second.c_str();
        return *text ? S_OK : S_FALSE;
    }
    STDMETHODIMP GetImage(UINT index, HBITMAP* bitmap) override
    {
        if (!bitmap)
            return E_POINTER;
        *bitmap = nullptr;
        const auto it = m_command.images.find(index);
        if (it == m_command.images.end())
            return S_FALSE;
        const FakeCmdImage& image = it->second;
        *bitmap = CreateBitmap(image.width, image.height, 1, 32, image.pixels.data());
        return *bitmap ? S_OK : E_OUTOFMEMORY;
    }
    TOVALINE_FAKE_RESERVED(3)
    TOVALINE_FAKE_RESERVED(4)
    TOVALINE_FAKE_RESERVED(5)
    TOVALINE_FAKE_RESERVED(6)
    TOVALINE_FAKE_RESERVED(7)
    TOVALINE_FAKE_RESERVED(8)
    TOVALINE_FAKE_RESERVED(9)
    TOVALINE_FAKE_RESERVED(10)
    TOVALINE_FAKE_RESERVED(11)
    TOVALINE_FAKE_RESERVED(12)
    TOVALINE_FAKE_RESERVED(13)
    TOVALINE_FAKE_RESERVED(14)
    TOVALINE_FAKE_RESERVED(15)
    TOVALINE_FAKE_RESERVED(16)
    TOVALINE_FAKE_RESERVED(17)
    TOVALINE_FAKE_RESERVED(18)
    TOVALINE_FAKE_RESERVED(19)
    TOVALINE_FAKE_RESERVED(20)
    TOVALINE_FAKE_RESERVED(21)
    TOVALINE_FAKE_RESERVED(22)
    TOVALINE_FAKE_RESERVED(23)
    TOVALINE_FAKE_RESERVED(24)
    TOVALINE_FAKE_RESERVED(25)
    TOVALINE_FAKE_RESERVED(26)
    TOVALINE_FAKE_RESERVED(27)
    TOVALINE_FAKE_RESERVED(28)
    TOVALINE_FAKE_RESERVED(29)
    TOVALINE_FAKE_RESERVED(30)
    TOVALINE_FAKE_RESERVED(31)
    TOVALINE_FAKE_RESERVED(32)
    TOVALINE_FAKE_RESERVED(33)
    TOVALINE_FAKE_RESERVED(34)
    TOVALINE_FAKE_RESERVED(35)

    // The value last set under a name, as text of a string or a 32-bit number.
    std::wstring ValueText(const std::wstring& name) const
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

    ULONG positional = 0;
    std::vector<std::pair<std::wstring, KQVARIANT>> values;
    bool refuseObjectAccess = false;

private:
    FakeCommand m_command;
};

// One recorded call: what was asked, with the two GUIDs it named.
struct FakeServerCall {
    std::string what;
    GUID first{};
    GUID second{};
};

class FakeCmdMapServer : public OwnedDouble<IKQCmdMapServer3, IKQGeneric> {
public:
    ~FakeCmdMapServer() override
    {
        DropArguments();
        if (desktop)
            desktop->Release();
    }

    // Makes this object the process's command-map server (the registry keeps a reference).
    HRESULT Install() { return KQSetGenericObject(CLSID_KQCmdMapServer, FALSE, static_cast<IKQGeneric*>(this)); }

    FakeCommand& Define(REFGUID cmdMap, REFGUID cmd) { return commands[{cmdMap, cmd}]; }
    FakeCommand* Find(REFGUID cmdMap, REFGUID cmd)
    {
        const auto it = commands.find({cmdMap, cmd});
        return it == commands.end() ? nullptr : &it->second;
    }
    int CallCount(const std::string& what) const
    {
        int n = 0;
        for (const auto& c : calls)
            n += c.what == what;
        return n;
    }
    // The argument objects keep references to what was set on them: a test
    // lets them go before the objects it lent them die.
    void DropArguments()
    {
        for (auto* a : arguments)
            a->Release();
        arguments.clear();
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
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
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }

    // A new argument object for a described command; E_INVALIDARG for any other.
    STDMETHODIMP GetCommandArguments(REFGUID cmdMap, REFGUID cmd, IKQExecContext** out) override
    {
        calls.push_back({"arguments", cmdMap, cmd});
        if (!out)
            return E_POINTER;
        *out = nullptr;
        const FakeCommand* command = Find(cmdMap, cmd);
        if (!command)
            return E_INVALIDARG;
        auto* made = new FakeCmdArguments(*command);
        made->AddRef();
        arguments.push_back(made);
        *out = static_cast<IKQExecContext*>(made);
        return S_OK;
    }
    STDMETHODIMP ExecCommand(REFGUID cmdMap, REFGUID cmd, IKQExecContext* context) override
    {
        calls.push_back({"execute", cmdMap, cmd});
        executedWith.push_back(context);
        return executeResult;
    }
    STDMETHODIMP QueryCommandState(REFGUID cmdMap, REFGUID cmd, DWORD* state) override
    {
        calls.push_back({"state", cmdMap, cmd});
        if (!state)
            return E_POINTER;
        const FakeCommand* command = Find(cmdMap, cmd);
        *state = command ? command->state : 0;
        return command ? S_OK : E_INVALIDARG;
    }
    STDMETHODIMP QueryCommandStateEx(REFGUID cmdMap, REFGUID cmd, IKQExecContext*, DWORD* state) override
    {
        calls.push_back({"state in context", cmdMap, cmd});
        if (!state)
            return E_POINTER;
        const FakeCommand* command = Find(cmdMap, cmd);
        *state = command ? command->state : 0;
        return command ? S_OK : E_INVALIDARG;
    }
    // Sets or clears the bits of the mask `kind`, which later queries read back.
    STDMETHODIMP SetCommandState(REFGUID set, REFGUID cmd, ULONG kind, LONG value) override
    {
        calls.push_back({"report", set, cmd});
        reportedStates.push_back({kind, value});
        if (kind == 0)
            return E_INVALIDARG;
        DWORD& state = Define(set, cmd).state;
        state = value ? (state | kind) : (state & ~kind);
        return S_OK;
    }
    STDMETHODIMP EnableCmd(REFGUID set, REFGUID cmd, BOOL enable) override
    {
        calls.push_back({"enable", set, cmd});
        DWORD& state = Define(set, cmd).state;
        state = enable ? (state & ~KQCMDSTATE_DISABLED) : (state | KQCMDSTATE_DISABLED);
        return S_OK;
    }
    STDMETHODIMP RegisterCmdSetClient(ULONG kind, REFGUID set, DWORD) override
    {
        calls.push_back({"announce " + std::to_string(kind), set, GUID_NULL});
        return S_OK;
    }
    STDMETHODIMP UnregisterCmdSetClient(ULONG kind, REFGUID set) override
    {
        calls.push_back({"withdraw " + std::to_string(kind), set, GUID_NULL});
        return S_OK;
    }
    STDMETHODIMP Lock() override
    {
        ++lockDepth;
        calls.push_back({"lock", GUID_NULL, GUID_NULL});
        return S_OK;
    }
    STDMETHODIMP Unlock() override
    {
        --lockDepth;
        calls.push_back({"unlock", GUID_NULL, GUID_NULL});
        return S_OK;
    }
    STDMETHODIMP SetCmdText(REFGUID set, REFGUID cmd, DWORD, const wchar_t* text) override
    {
        calls.push_back({"text", set, cmd});
        Define(set, cmd).texts[KQCMDTEXT_NAME] = text ? text : L"";
        return S_OK;
    }
    // S_OK when the checked bit is set.
    STDMETHODIMP GetCmdState(REFGUID cmdMap, REFGUID cmd) override
    {
        const FakeCommand* command = Find(cmdMap, cmd);
        return command && (command->state & KQCMDSTATE_CHECKED) ? S_OK : S_FALSE;
    }
    STDMETHODIMP IsCmdMapApplicable(REFGUID, REFGUID) override { return S_OK; }
    STDMETHODIMP GetCmdFamilies(REFGUID, REFGUID, GUID*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP CmdMapClientRegistered(REFGUID cmdMap) override
    {
        calls.push_back({"client", cmdMap, GUID_NULL});
        return S_OK;
    }
    STDMETHODIMP ClaimKeys(const UINT* keys, ULONG count, REFGUID set) override
    {
        calls.push_back({"keys", set, GUID_NULL});
        claimedKeys.assign(keys, keys + (keys ? count : 0));
        return claimKeysResult;
    }
    STDMETHODIMP SetViewerActive(BOOL active) override
    {
        viewerActive.push_back(active);
        return S_OK;
    }
    // Defines the command in the script commands' map {6BCADE59-…}, named after
    // the file, with the file as a full path; answers `scriptResult`.
    STDMETHODIMP CreateScriptCommand(const wchar_t* language, const wchar_t* text, const wchar_t* file, BSTR* kept,
                                     GUID* command) override
    {
        calls.push_back({"create script", GUID_NULL, GUID_NULL});
        createdScripts.push_back({language ? language : L"", text ? text : L"", file ? file : L""});
        if (!kept || !command)
            return E_POINTER;
        *kept = nullptr;
        if (scriptResult != S_OK)
            return scriptResult;
        *command = {0x5C417000, 0, 0, {0, 0, 0, 0, 0, 0, 0, static_cast<BYTE>(createdScripts.size())}};
        FakeCommand& made = Define(kScriptCommands, *command);
        const std::wstring path = file ? file : L"";
        const std::size_t slash = path.find_last_of(L'/');
        made.texts[KQCMDTEXT_NAME] = slash == std::wstring::npos ? path : path.substr(slash + 1);
        made.textParameters[L"_ScriptName"] = path;
        made.numberParameters[L"_ScriptPathType"] = 0;
        *kept = SysAllocString(keptFile.empty() ? path.c_str() : keptFile.c_str());
        return S_OK;
    }
    STDMETHODIMP RemoveScriptCommand(REFGUID command) override
    {
        calls.push_back({"remove script", kScriptCommands, command});
        return commands.erase({kScriptCommands, command}) ? S_OK : E_INVALIDARG;
    }
    TOVALINE_FAKE_RESERVED(4)
    TOVALINE_FAKE_RESERVED(5)
    TOVALINE_FAKE_RESERVED(7)
    TOVALINE_FAKE_RESERVED(8)
    TOVALINE_FAKE_RESERVED(9)
    TOVALINE_FAKE_RESERVED(10)
    TOVALINE_FAKE_RESERVED(11)
    TOVALINE_FAKE_RESERVED(15)
    TOVALINE_FAKE_RESERVED(16)
    TOVALINE_FAKE_RESERVED(17)
    TOVALINE_FAKE_RESERVED(20)
    TOVALINE_FAKE_RESERVED(21)
    TOVALINE_FAKE_RESERVED(22)
    TOVALINE_FAKE_RESERVED(25)
    TOVALINE_FAKE_RESERVED(26)
    TOVALINE_FAKE_RESERVED(27)
    TOVALINE_FAKE_RESERVED(29)
    TOVALINE_FAKE_RESERVED(31)
    TOVALINE_FAKE_RESERVED(33)
    TOVALINE_FAKE_RESERVED(34)

    std::map<std::pair<GUID, GUID>, FakeCommand> commands;
    std::vector<FakeServerCall> calls;
    std::vector<FakeCmdArguments*> arguments; // in the order handed out
    std::vector<IKQExecContext*> executedWith;
    std::vector<UINT> claimedKeys;
    std::vector<BOOL> viewerActive;
    std::vector<std::pair<ULONG, LONG>> reportedStates; // (mask, value) of each SetCommandState
    HRESULT executeResult = S_OK;
    HRESULT claimKeysResult = S_OK;
    HRESULT scriptResult = S_OK;
    std::wstring keptFile; // the file name the server answers, when not the one asked for
    struct CreatedScript {
        std::wstring language, text, file;
    };
    std::vector<CreatedScript> createdScripts;
    // {6BCADE59-5FB4-11D2-8D78-00A0C982A75A}
    static constexpr GUID kScriptCommands = {0x6BCADE59, 0x5FB4, 0x11D2, {0x8D, 0x78, 0x00, 0xA0, 0xC9, 0x82, 0xA7, 0x5A}};
    int lockDepth = 0;
    // The host's desktop face, lent by the test (one reference, released with the server).
    IUnknown* desktop = nullptr;
};

#undef TOVALINE_FAKE_RESERVED

} // namespace tovaline_test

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
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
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
    ~FakeCmdArguments() override;
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    // IKQExecContext and IKQArgumentDictionary
    STDMETHODIMP SetParam(ULONG index, const KQVARIANT* value) override;
    // One past the highest argument set by position.
    STDMETHODIMP GetArgumentCount(ULONG* count) override { return count ? (*count = positional, S_OK) : E_POINTER; }
    STDMETHODIMP SetValue(const wchar_t* name, const KQVARIANT* value) override;
    STDMETHODIMP GetValue(const wchar_t* name, KQVARIANT* value) override;
    // IKQObjectAccess: the argument dictionary is this object.
    STDMETHODIMP GetObject(REFIID iid, void** out) override;
    // IKQCmdEntry2
    STDMETHODIMP GetText(UINT index, const wchar_t** text) override;
    STDMETHODIMP GetImage(UINT index, HBITMAP* bitmap) override;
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
    std::wstring ValueText(const std::wstring& name) const;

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
    ~FakeCmdMapServer() override;

    // Makes this object the process's command-map server (the registry keeps a reference).
    HRESULT Install() { return KQSetGenericObject(CLSID_KQCmdMapServer, FALSE, static_cast<IKQGeneric*>(this)); }

    FakeCommand& Define(REFGUID cmdMap, REFGUID cmd) { return commands[{cmdMap, cmd}]; }
    FakeCommand* Find(REFGUID cmdMap, REFGUID cmd);
    int CallCount(const std::string& what) const;
    // The argument objects keep references to what was set on them: a test
    // lets them go before the objects it lent them die.
    void DropArguments();

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }

    // A new argument object for a described command; E_INVALIDARG for any other.
    STDMETHODIMP GetCommandArguments(REFGUID cmdMap, REFGUID cmd, IKQExecContext** out) override;
    STDMETHODIMP ExecCommand(REFGUID cmdMap, REFGUID cmd, IKQExecContext* context) override;
    STDMETHODIMP QueryCommandState(REFGUID cmdMap, REFGUID cmd, DWORD* state) override;
    STDMETHODIMP QueryCommandStateEx(REFGUID cmdMap, REFGUID cmd, IKQExecContext*, DWORD* state) override;
    // Sets or clears the bits of the mask `kind`, which later queries read back.
    STDMETHODIMP SetCommandState(REFGUID set, REFGUID cmd, ULONG kind, LONG value) override;
    STDMETHODIMP EnableCmd(REFGUID set, REFGUID cmd, BOOL enable) override;
    STDMETHODIMP RegisterCmdSetClient(ULONG kind, REFGUID set, DWORD) override;
    STDMETHODIMP UnregisterCmdSetClient(ULONG kind, REFGUID set) override;
    STDMETHODIMP Lock() override;
    STDMETHODIMP Unlock() override;
    STDMETHODIMP SetCmdText(REFGUID set, REFGUID cmd, DWORD, const wchar_t* text) override;
    // S_OK when the checked bit is set.
    STDMETHODIMP GetCmdState(REFGUID cmdMap, REFGUID cmd) override;
    STDMETHODIMP IsCmdMapApplicable(REFGUID, REFGUID) override { return S_OK; }
    STDMETHODIMP GetCmdFamilies(REFGUID, REFGUID, GUID*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP CmdMapClientRegistered(REFGUID cmdMap) override;
    STDMETHODIMP ClaimKeys(const UINT* keys, ULONG count, REFGUID set) override;
    STDMETHODIMP SetViewerActive(BOOL active) override;
    // Defines the command in the script commands' map {6BCADE59-…}, named after
    // the file, with the file as a full path; answers `scriptResult`.
    STDMETHODIMP CreateScriptCommand(const wchar_t* language, const wchar_t* text, const wchar_t* file, BSTR* kept,
                                     GUID* command) override;
    STDMETHODIMP RemoveScriptCommand(REFGUID command) override;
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
    static constexpr GUID kScriptCommands = {
        0x6BCADE59, 0x5FB4, 0x11D2, {0x8D, 0x78, 0x00, 0xA0, 0xC9, 0x82, 0xA7, 0x5A}};
    int lockDepth = 0;
    // The host's desktop face, lent by the test (one reference, released with the server).
    IUnknown* desktop = nullptr;
};

#undef TOVALINE_FAKE_RESERVED

} // namespace tovaline_test

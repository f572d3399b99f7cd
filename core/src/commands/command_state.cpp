#include <corbel/command_state.h>

#include "commands/client_slots.h"

#include <cwchar>
#include <string_view>

namespace {

constexpr std::wstring_view kStateWord = L"CommandState ";
constexpr std::size_t kStateGuidLength = 38; // registry form with braces

HRESULT buildStateName(REFGUID cmdMap, REFGUID cmd, wchar_t (&name)[KQ_COMMAND_STATE_NAME_LENGTH])
{
    wchar_t map[80];
    wchar_t command[80];
    if (StringFromGUID2(cmdMap, map, 80) == 0 || StringFromGUID2(cmd, command, 80) == 0)
        return E_FAIL;
    if (std::swprintf(name, KQ_COMMAND_STATE_NAME_LENGTH, L"CommandState %ls %ls", map, command) < 0)
        return E_FAIL;
    return S_OK;
}

// Builds the name of the pair and hands it to `call` with a helper on the
// process's notifier.
template <typename Call> HRESULT withName(REFGUID cmdMap, REFGUID cmd, Call call)
{
    wchar_t name[KQ_COMMAND_STATE_NAME_LENGTH];
    if (HRESULT hr = buildStateName(cmdMap, cmd, name); FAILED(hr))
        return hr;
    CKQNotifierHelper helper;
    return call(helper, static_cast<const wchar_t*>(name));
}

bool braced(std::wstring_view text)
{
    return text.size() == kStateGuidLength && text.front() == L'{' && text.back() == L'}';
}

} // namespace

HRESULT KQRegisterCmdMapClientNotifySink(REFGUID cmdMap, IKQCmdMapClient* client)
{
    if (!client)
        return E_POINTER;
    return corbel::StoreClientSlot(cmdMap, client);
}

HRESULT KQRegisterCmdMapClientNotifySink2(REFGUID cmdMap, IKQCmdMapClient2* client)
{
    if (!client)
        return E_POINTER;
    if (HRESULT hr = corbel::StoreClientSlot(cmdMap, client); FAILED(hr))
        return hr;
    platform::ComPtr<IKQCmdMapServer3> server;
    if (HRESULT hr = KQGetIKQCmdMapServer3(server.put()); FAILED(hr))
        return hr;
    return server->CmdMapClientRegistered(cmdMap);
}

HRESULT KQUnRegisterCmdMapClientNotifySink(REFGUID cmdMap)
{
    return corbel::ClearClientSlot(cmdMap);
}

HRESULT KQRegisterForCommandStateNotification(REFGUID cmdMap, REFGUID cmd, IKqNotifySink* sink)
{
    if (!sink)
        return E_POINTER;
    return withName(cmdMap, cmd, [&](CKQNotifierHelper& helper, const wchar_t* name) {
        return helper.Register(sink, nullptr, 1, name);
    });
}

HRESULT KQUnregisterForCommandStateNotification(REFGUID cmdMap, REFGUID cmd, IKqNotifySink* sink)
{
    if (!sink)
        return E_POINTER;
    return withName(cmdMap, cmd,
                    [&](CKQNotifierHelper& helper, const wchar_t* name) { return helper.Unregister(sink, 1, name); });
}

HRESULT KQNotifyCommandStateChange(REFGUID cmdMap, REFGUID cmd)
{
    return withName(cmdMap, cmd,
                    [](CKQNotifierHelper& helper, const wchar_t* name) { return helper.Notify(name, nullptr); });
}

HRESULT KQGetGUIDsFromCommandStateNotificationString(const wchar_t* name, GUID* cmdMap, GUID* cmd)
{
    if (!cmdMap || !cmd)
        return E_POINTER;
    if (!name)
        return E_INVALIDARG;
    // The whole text is measured before any field is read, so a short or
    // over-long name never makes the parse read past it.
    const std::wstring_view text(name, std::wcslen(name));
    if (text.size() != kStateWord.size() + kStateGuidLength + 1 + kStateGuidLength || !text.starts_with(kStateWord))
        return E_INVALIDARG;
    const std::wstring_view map = text.substr(kStateWord.size(), kStateGuidLength);
    const std::wstring_view command = text.substr(kStateWord.size() + kStateGuidLength + 1);
    if (text[kStateWord.size() + kStateGuidLength] != L' ' || !braced(map) || !braced(command))
        return E_INVALIDARG;
    GUID first;
    GUID second;
    if (!platform::GuidFromString(map, first) || !platform::GuidFromString(command, second))
        return E_INVALIDARG;
    *cmdMap = first;
    *cmd = second;
    return S_OK;
}

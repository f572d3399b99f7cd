// Command clients made known to the desktop, and notifications of a
// command's state. A client is kept in the current-properties manager under
// its command map's GUID. A state change is a named event of the process's
// notifier: "CommandState {MAP} {CMD}", both GUIDs in registry form.
#pragma once

#include <corbel/command_maps.h>
#include <corbel/notifier.h>

// Room for a command-state notification name with its terminator.
constexpr std::size_t KQ_COMMAND_STATE_NAME_LENGTH = 175;

// Stores the client (E_POINTER for null); answers the manager lookup's result.
HRESULT KQRegisterCmdMapClientNotifySink(REFGUID cmdMap, IKQCmdMapClient* client);
// The same, then tells the command-map server; answers the server's result.
HRESULT KQRegisterCmdMapClientNotifySink2(REFGUID cmdMap, IKQCmdMapClient2* client);
// Lets go of the stored client, leaving an empty value; answers the manager's read result.
HRESULT KQUnRegisterCmdMapClientNotifySink(REFGUID cmdMap);

HRESULT KQRegisterForCommandStateNotification(REFGUID cmdMap, REFGUID cmd, IKqNotifySink* sink);
HRESULT KQUnregisterForCommandStateNotification(REFGUID cmdMap, REFGUID cmd, IKqNotifySink* sink);
HRESULT KQNotifyCommandStateChange(REFGUID cmdMap, REFGUID cmd);
// E_POINTER for a null output; E_INVALIDARG unless `name` is exactly the word,
// a space, a GUID in registry form (either case), a space and another one.
HRESULT KQGetGUIDsFromCommandStateNotificationString(const wchar_t* name, GUID* cmdMap, GUID* cmd);

// The process-wide notification manager of the content module: sinks
// register for a notification name; a notification sent by name with its
// values reaches every sink registered for it, on the sender's thread. The
// interfaces live with the core library's helper so every module can reach
// the notifier without linking this one.
#pragma once

#include <corbel/notifier.h>

// The application-state notification; value 8 ends every registration.
inline constexpr const wchar_t* kKQAppStateChange = L"KQAPP_STATE_CHANGE";
// Notifications that several of the module's parts follow.
inline constexpr const wchar_t* kKQBusyStateChange = L"Busy State Change";
inline constexpr const wchar_t* kKQProjectLoadState = L"Project Load State";

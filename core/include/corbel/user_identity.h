// Who runs the process and where the workgroup's media service is.
//
// The names come from the password database (the account and the full name of
// the effective user) and the host's domain name; each is read once per
// process and kept. Every copy into a caller's buffer is bounded by the length
// given and terminated (a length of 0 copies nothing).
#pragma once

#include <platform/hresult.h>
#include <platform/wintypes.h>

// The account name and its domain (the host name); either buffer may be null.
// FALSE when the account cannot be found.
BOOL KQGetUserAndDomainName(wchar_t* user, ULONG userLength, wchar_t* domain, ULONG domainLength);
// The account name and TRUE; "UNKNOWN" and FALSE when there is none.
BOOL KQGetUserName(wchar_t* user, ULONG length);
// The full name of the account (the first field of its description). The
// first call without a full name gives the account name (or "UNKNOWN") and
// FALSE; that answer is kept and later calls give it with TRUE.
BOOL KQGetFullUserName(wchar_t* name, ULONG length);
// TRUE when the process runs with user id 0 or holds the "sudo" or "adm"
// group among its effective groups.
BOOL IsRunningAsAdministrator();
// The host's domain name (at most 127 characters); TRUE when it is not empty.
BOOL KQGetWorkgroupName(wchar_t* name, ULONG length);
// The URL of the workgroup's media service, from its first "http:" on, as
// configured under corbel's "Services" key in the value "service:tql.vorn".
// `url` is emptied first and gets at most min(length, 260) - 1 characters.
// E_ABORT when no service is configured or its text holds no "http:";
// E_POINTER for a null url, E_INVALIDARG for a length of 0.
HRESULT KQFindTQLBroker(char* url, ULONG length);

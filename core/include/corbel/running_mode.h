// Whether the process has a user in front of it, and the server log that
// takes the place of message boxes when it has none.
#pragma once

#include <platform/com.h>

enum KQRunningMode : LONG {
    KQRUNMODE_INTERACTIVE = 0, // the application shows its user interface
    KQRUNMODE_NOUI = 1,        // running without user interface
    KQRUNMODE_SERVER = 2,      // a batch or render service: no user interface, problems are logged
};

// Set once at start-up by the hosting program; 0 until then.
void KQSetRunningMode(KQRunningMode mode);
KQRunningMode KQGetRunningMode();
BOOL KQRunningInServerMode();
BOOL KQIsAppRunningWithoutUI();
// TRUE when a dialog can be put before the user and answered: the process
// runs its user interface, has a widgets application and the caller is on
// its thread.
BOOL KQUserCanAnswerDialogs();

// The server log: "kq_server_log.txt" in the system root, UTF-16LE with a
// byte-order mark, one "<yyyy-mm-dd hh:mm:ss.mmm> - <message>" line each,
// ended by CR LF. Past 1,000,000 bytes it is rotated to ".bak1" and ".bak2".
// Any thread may log: lines are written whole and one at a time.
//
// Appends a line (line breaks in the message become spaces, white space at
// both ends is trimmed). With `overwriteLast` the line replaces the previous
// line written with that flag, padded with spaces to at least its length.
// E_POINTER for a null message; STG_E_MEDIUMFULL when the disk is full, E_FAIL
// for other write failures, the system root's failure when it has none.
HRESULT KQServerLogMessage(const wchar_t* message, BOOL overwriteLast);
// The log's file name as a new BSTR.
HRESULT KQServerGetLogFilename(BSTR* fileName);
// The first backup becomes the second, the log the first; the next message starts a new log.
void KQServerRotateLogFiles();

// Error text collected in server mode for the host to fetch after a failed
// operation. Outside server mode adding does nothing and answers S_FALSE.
HRESULT KQServerAddToErrorInfo(const wchar_t* text);
// Hands out the text (CoTaskMemFree) and empties it.
HRESULT KQServerGetErrorInfo(wchar_t** text);
HRESULT KQServerClearErrorInfo();

// TRUE when the path's file name, without folder and extension, is
// "DE Zuvad Udariva" in any letter case.
BOOL KQIsRSRProject(const wchar_t* path);

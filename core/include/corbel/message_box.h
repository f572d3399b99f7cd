// Message boxes of the media-core modules.
//
// With a user interface (running mode 0) a box is a task-modal dialog shown
// on the GUI thread: called from another thread, the call waits there for the
// answer. It needs the GUI program's event loop; without one the box cannot be
// shown and the answer is 0. Without a user interface (modes 1 and 2) nothing
// is shown: the text is logged to the server log and the box's default button
// is the answer (KQReturnServerBehavior).
#pragma once

#include <platform/com.h>
#include <platform/winuser.h>

// A box with the application's caption.
UINT KQMessageBox(const wchar_t* text, UINT style);
UINT KQMessageBox(const wchar_t* text, const wchar_t* caption, UINT style);
// The text (and caption) loaded from the module's string table (1024 and 300 characters).
UINT KQMessageBox(HINSTANCE module, UINT textId, UINT style);
UINT KQMessageBox(HINSTANCE module, UINT textId, UINT captionId, UINT style);

// The answer of a process without a user interface: the default button of the
// box type (bits 8 to 11 of the style; 3 and up count as the first), after
// logging "Message Box: <text> - Returned Value: <answer>".
UINT KQReturnServerBehavior(const wchar_t* text, UINT style);

UINT KQGetInformationMessageBoxIcon(); // MB_ICONINFORMATION
UINT KQGetErrorMessageBoxIcon();       // MB_ICONERROR
UINT KQGetWarningMessageBoxIcon();     // MB_ICONWARNING
UINT KQGetQuestionMessageBoxIcon();    // MB_ICONQUESTION

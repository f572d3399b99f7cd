// Message boxes of the media-core modules.
//
// With a user interface (running mode 0) a box is a task-modal dialog shown
// on the GUI thread: called from another thread, the call waits there for the
// answer. It needs the GUI program's event loop; without one the box cannot be
// shown and the answer is 0. Without a user interface (modes 1 and 2) nothing
// is shown: the text is logged to the server log and the box's default button
// is the answer (KQReturnServerBehavior).
#pragma once

#include <corbel/xthread_notifier.h>

#include <platform/com.h>
#include <platform/simple_object.h>
#include <platform/winuser.h>

#include <atomic>

// A box with the application's caption.
UINT KQMessageBox(const wchar_t* text, UINT style);
UINT KQMessageBox(const wchar_t* text, const wchar_t* caption, UINT style);
// The text (and caption) loaded from the module's string table (1024 and 300 characters).
UINT KQMessageBox(HINSTANCE module, UINT textId, UINT style);
UINT KQMessageBox(HINSTANCE module, UINT textId, UINT captionId, UINT style);

// TRUE while the calling thread shows a message box: the control library
// keeps its own painting out of the box's dialog.
BOOL KQIsMessageBoxRunning();

// The answer of a process without a user interface: the default button of the
// box type (bits 8 to 11 of the style; 3 and up count as the first), after
// logging "Message Box: <text> - Returned Value: <answer>".
UINT KQReturnServerBehavior(const wchar_t* text, UINT style);

UINT KQGetInformationMessageBoxIcon(); // MB_ICONINFORMATION
UINT KQGetErrorMessageBoxIcon();       // MB_ICONERROR
UINT KQGetWarningMessageBoxIcon();     // MB_ICONWARNING
UINT KQGetQuestionMessageBoxIcon();    // MB_ICONQUESTION

// Shows a box that a worker thread posted, on the cross-thread notifier's
// thread. The posting thread creates the sink (count 1), posts through it and
// releases its own reference; the notifier keeps another until it delivered.
// The count is atomic: the posting thread and the notifier's thread both count.
class CPostMessageBoxNotifySink final : public platform::RefCounted<IKQXThreadNotifySink> {
public:
    CPostMessageBoxNotifySink() = default;

    // Answers no interface, not even IUnknown: the sink is only ever handed out directly.
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
    // Shows the posted text with the error or the warning icon, unless the
    // process has no user interface; S_OK.
    STDMETHOD(Notify)(ULONG code, void* userData) override;
    // Frees the posted record and its text.
    STDMETHOD(ReleaseUserData)(void* userData) override;

    // Posts one box (`isError` nonzero: error style, else warning style)
    // through the cross-thread notifier; E_FAIL without a notifier, else the
    // post's result (the text is freed again when the post fails).
    HRESULT Post(const wchar_t* text, BOOL isError);

private:
    ~CPostMessageBoxNotifySink() override = default;
};

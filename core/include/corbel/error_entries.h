// Reporting errors, warnings and notes as entries of the global error manager
// (a generic object of the content module). A caller opens a bracket, adds
// entries while it works and closes the bracket; closing a thread's outermost
// bracket writes every entry to the event-log service and, in a program with
// a user interface, shows those the dialog-display mask selects in one box
// posted to the main thread.
//
// Also the launch of a new viewer window on an object.
#pragma once

#include <platform/com.h>

// {1A1A9376-496F-11D2-8726-00A0C906816C}
DEFINE_GUID(CLSID_KQEventLogService, 0x1A1A9376, 0x496F, 0x11D2, 0x87, 0x26, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x6C);
// {5173B6D7-75AA-11D2-8732-00A0C906816C}
DEFINE_GUID(IID_IKQEventLogService, 0x5173B6D7, 0x75AA, 0x11D2, 0x87, 0x32, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x6C);

// The outside event-log service, by position.
struct IKQEventLogService : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    // 5: one record of four or five strings ("ThreadID=", "HelpID=",
    // "Severity=", "ErrMsg=" and, with a solution, "SolMsg=").
    STDMETHOD(LogRecord)(const wchar_t** strings, ULONG count) PURE;

protected:
    ~IKQEventLogService() = default;
};

// An entry's message and solution hold at most 300 characters with their terminator.
constexpr int KQGEM_TEXT_ROOM = 300;

// The bracket's number; 0 when the manager is not available.
ULONG KQGEM_OpenEntryBracket();
// S_FALSE for a nested bracket, whose entries go to the enclosing one;
// E_FAIL for bracket 0 or without the manager; a failed entry read's or the
// close's failure.
HRESULT KQGEM_CloseEntryBracket(ULONG bracket);
// Texts from the module's string table; a solution number of 0 means none.
// The entry's number, 0 when it could not be added.
ULONG KQGEM_AddNewEntry(HINSTANCE module, ULONG helpId, ULONG severity, ULONG messageId, ULONG solutionId);
// The message expanded from the format (wide "%s"), cut to its room; a first
// argument string longer than 300 characters enters as its first 297 and "...".
ULONG KQGEM_AddNewEntry(ULONG helpId, ULONG severity, const wchar_t* format, ...);
// A bracket with one entry.
HRESULT KQGEM_QuickReport(HINSTANCE module, ULONG helpId, ULONG severity, ULONG messageId, ULONG solutionId);
HRESULT KQGEM_QuickReport(ULONG helpId, ULONG severity, const wchar_t* format, ...);
// E_FAIL without the manager.
HRESULT KQGEM_SetDialogDisplay(ULONG mask);
HRESULT KQGEM_SetStatusbarDisplay(ULONG mask);

// A new viewer on the object, captioned when a caption is given; E_POINTER
// for a null object and when no viewer can be created.
HRESULT KQLaunchNewViewer(IUnknown* object, const wchar_t* caption, IUnknown** view);

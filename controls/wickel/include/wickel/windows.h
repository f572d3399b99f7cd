// Window handles of the library's widgets, with their window properties, and
// the delivery of window messages between them.
//
// A widget gets a handle the first time one is asked for it (or when a control
// is made on it); the handle is a small number the library issues and is
// forgotten, with its properties and queued messages, when the widget is
// destroyed. Everything here belongs to the GUI thread.
//
// A window answers messages only through the procedure set for it: a control's
// procedure is its control object; a dialog or page that wants its controls'
// notifications as messages sets one with KQCtlSetWindowProc.
#pragma once

#include <wickel/faces.h>

#include <functional>
#include <string>

class QWidget;

// What a window is made with (the control base reads it at creation).
struct KQCTLCREATESTRUCT {
    LPCWSTR lpszName;  // the window text, options included
    LPCWSTR lpszClass; // the window class name
    DWORD style;
    DWORD dwExStyle;
    HWND hwndParent;
    int id;
};

// Window styles the library reads.
constexpr DWORD KQ_WS_POPUP = 0x80000000;
constexpr DWORD KQ_WS_CHILD = 0x40000000;
constexpr DWORD KQ_WS_VISIBLE = 0x10000000;
constexpr DWORD KQ_WS_DISABLED = 0x08000000;
constexpr DWORD KQ_WS_CLIPCHILDREN = 0x02000000;

// Messages the library delivers besides the registered ones.
constexpr UINT KQ_WM_TIMER = 0x0113;
// Sent when the widget is being destroyed, in this order.
constexpr UINT KQ_WM_DESTROY = 0x0002;
constexpr UINT KQ_WM_NCDESTROY = 0x0082;

using KQCtlWindowProc = std::function<LRESULT(HWND window, UINT message, WPARAM wParam, LPARAM lParam)>;

// The widget's handle, issued when it has none; null for a null widget.
HWND KQCtlWindowFromWidget(QWidget* widget);
// The widget's handle when it has one, else null.
HWND KQCtlFindWindow(QWidget* widget);
QWidget* KQCtlWidgetFromWindow(HWND window);
BOOL KQCtlIsWindow(HWND window);
// The handle of the parent widget when it has one (no handle is issued).
HWND KQCtlGetParent(HWND window);

// The window's class name: the one it was made or registered with, else the
// system class its widget stands for ("button", "edit", "static", "#32770" …).
std::wstring KQCtlGetClassName(HWND window);
void KQCtlSetClassName(HWND window, LPCWSTR name);
int KQCtlGetDlgCtrlID(HWND window);
void KQCtlSetDlgCtrlID(HWND window, int id);
// The module whose resources (strings, skins) the window's texts name.
HINSTANCE KQCtlGetWindowInstance(HWND window);
void KQCtlSetWindowInstance(HWND window, HINSTANCE module);
DWORD KQCtlGetWindowStyle(HWND window);
void KQCtlSetWindowStyle(HWND window, DWORD style);
// The text the window shows (its widget's "text", else its title).
std::wstring KQCtlGetWindowText(HWND window);
// The first child window below `dialog` with that id; null when none.
HWND KQCtlGetDlgItem(HWND dialog, int id);

// Window properties; names compare ignoring case. Get and remove answer null
// for a missing property; set answers FALSE for a window that is gone.
HANDLE KQCtlGetProp(HWND window, LPCWSTR name);
BOOL KQCtlSetProp(HWND window, LPCWSTR name, HANDLE value);
HANDLE KQCtlRemoveProp(HWND window, LPCWSTR name);

// The procedure that answers the window's messages; an empty one removes it.
// The previous one is returned.
KQCtlWindowProc KQCtlSetWindowProc(HWND window, KQCtlWindowProc procedure);
// Calls the window's procedure at once; 0 for a window without one.
LRESULT KQCtlSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message for the GUI thread's event loop; FALSE for a window
// that is gone.
BOOL KQCtlPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The first queued message for the window with that number, without taking
// it off the queue unless `remove`; FALSE when there is none.
BOOL KQCtlPeekMessage(MSG* message, HWND window, UINT number, BOOL remove);
// Delivers every queued message now; the number delivered.
int KQCtlDispatchPosted();

// Registered window messages and clipboard formats: a name gives the same
// number every time it is registered in the process (names compare without
// regard to case), from one table of numbers 0xC000 to 0xFFFF shared by both.
//
// Per-thread message queues: a thread gets its queue the first time it peeks,
// waits, pumps or creates a window. Windows here are message-only: they have
// a class with a window procedure, belong to the thread that created them,
// and receive what is posted to them on that thread's pump. A queue made on
// the Qt application's thread while the application exists is drained by the
// Qt event loop; any other thread pumps explicitly.
#pragma once

#include "platform/wintypes.h"

// 0 for a null or empty name, or when the table is full.
UINT RegisterWindowMessageW(LPCWSTR name);
UINT RegisterClipboardFormatW(LPCWSTR name);
#define RegisterWindowMessage RegisterWindowMessageW
#define RegisterClipboardFormat RegisterClipboardFormatW

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    HINSTANCE hInstance;
    LPCWSTR lpszClassName;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

constexpr int GWLP_USERDATA = -21;
constexpr int GWL_USERDATA = GWLP_USERDATA;

// The parent that makes a window message-only (every window here is).
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;

// A class name is unique per module instance (ignoring case). 0 with the last
// error set when the name is taken or the arguments are missing.
ATOM RegisterClassW(const WNDCLASSW* windowClass);
// FALSE while windows of the class exist or when there is no such class.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
// A message-only window of a registered class, owned by the calling thread
// (the position, size, style and parent are accepted and not used).
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width, int height,
                     HWND parent, HANDLE menu, HINSTANCE instance, LPVOID parameter);
// Removes the window and every message still queued for it.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
// Null: every window here is message-only and has no parent window.
HWND GetParent(HWND window);
// Only GWLP_USERDATA is kept; the previous value is returned.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);

// Queue a message for the window's owner thread, or for a thread's queue (a
// thread that has no queue yet refuses with ERROR_INVALID_THREAD_ID).
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// The calling thread's queue. A null window filter takes every message of
// the thread, a window only that window's; 0, 0 takes every number.
BOOL PeekMessageW(MSG* message, HWND window, UINT first, UINT last, UINT remove);
// Waits for a message; 0 for WM_QUIT, -1 for a null message pointer.
BOOL GetMessageW(MSG* message, HWND window, UINT first, UINT last);
// Calls the window procedure; 0 for thread messages and gone windows.
LRESULT DispatchMessageW(const MSG* message);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#define RegisterClass RegisterClassW
#define UnregisterClass UnregisterClassW
#define CreateWindowEx CreateWindowExW
#define SetWindowLongPtr SetWindowLongPtrW
#define GetWindowLongPtr GetWindowLongPtrW
#define PostMessage PostMessageW
#define PostThreadMessage PostThreadMessageW
#define PeekMessage PeekMessageW
#define GetMessage GetMessageW
#define DispatchMessage DispatchMessageW
#define DefWindowProc DefWindowProcW

namespace platform {

// Dispatches every message waiting in the calling thread's queue (WM_QUIT
// stays queued); the number dispatched.
int PumpMessages();

} // namespace platform

// The library's module: its settings (colours, font, options), the window
// class tables through which controls are made by name or take over the
// system's widgets, the subclassing switch, window centring and the small
// exported switches.
//
// Loading the library does nothing visible: no locale change, no event
// filter, no window and no font until one is asked for.
#pragma once

#include <wickel/windows.h>

class CKqBase;
class QFont;

// Which fields of KQCTLINITINFO count.
constexpr DWORD KQCTLINIT_OPTIONS = 0x1;
constexpr DWORD KQCTLINIT_BKCOLOR = 0x2;
constexpr DWORD KQCTLINIT_TEXTCOLOR = 0x4;
constexpr DWORD KQCTLINIT_DISABLEDCOLOR = 0x8;
constexpr DWORD KQCTLINIT_FONT = 0x10;
// Options: uninitialisation refuses while controls live; no subclassing filter.
constexpr DWORD KQCTLOPT_REFUSEWHILELIVE = 0x1;
constexpr DWORD KQCTLOPT_NOHOOK = 0x2;

struct KQCTLINITINFO {
    BYTE reserved[20];
    DWORD flags;
    DWORD options;
    COLORREF backgroundColor;
    COLORREF textColor;
    COLORREF disabledTextColor;
    HFONT font;
};

// Centring: the low byte of flags picks the area (0x10 area 1, 0x20 area 2,
// else the desktop); bits 0x0F switch the automatic centring of dialogs.
struct KQCTLCENTERINFO {
    ULONG cbSize;
    DWORD flags;
    RECT area1;
    RECT area2;
    HWND window;
};
// The part every centre information must have (size and flags).
constexpr ULONG KQCTLCENTERINFO_HEADER = 2 * sizeof(DWORD);

// Makes a new control object of one control class.
using KQCtlCreateFn = CKqBase* (*)();

// Control classes register their creator under their class name ("CKqEdit",
// "CKqEmptyWnd" …); the window class tables name these. A second
// registration of a name replaces the first.
void KQCtlRegisterControlClass(LPCWSTR controlClass, KQCtlCreateFn create);
// The control class the library's own window class (or "class" option) names;
// null for a name not in the table.
LPCWSTR KQCtlOwnClassControl(LPCWSTR windowClass);
// The control class the system class names ("edit", "#32770" …); buttons by
// their style (style & 0xF).
LPCWSTR KQCtlSystemClassControl(LPCWSTR windowClass, DWORD style);
// A new control object of the class that `name` names in the library's own
// table (TRUE) or the system table (FALSE); null when the name is not listed
// or its control class is not registered.
CKqBase* KQCtlCreateByClassName(LPCWSTR name, BOOL ownTable);
// A new control of the library's class that the "class" option of a window
// text names; null without the option or for a class that makes nothing.
CKqBase* KQCtlCreateFromWindowText(LPCWSTR text);

// Makes a widget of one of the library's window classes with its control: the
// window text's options apply, "class=" in them picks another of the
// library's classes. Null for an unknown class or a control that refuses.
HWND KQCtlCreateWindow(LPCWSTR windowClass, LPCWSTR text, DWORD style, int id, QWidget* parent);
// The same for a control object the caller made and keeps (a composite
// control's member child): the window takes a reference of its own. Null,
// with the caller's reference untouched, when the control refuses.
HWND KQCtlCreateWindowFor(CKqBase* control, LPCWSTR windowClass, LPCWSTR text, DWORD style, int id, QWidget* parent);
// Turns an existing window into a control (see the module's README). FALSE
// when nothing was made.
BOOL KQCtlSubclassThis(HWND window, const KQCTLCREATESTRUCT* create, BOOL force, LPCWSTR text);

// Module set-up and end; see the README.
BOOL KQCtlInitModule(BOOL init, const KQCTLINITINFO* info, void* reserved);
BOOL KQCtlUninitModule();
// Switches the automatic subclassing of new buttons and line edits of
// dialogs; TRUE installs the filter on the application when there is one.
void KQCtlEnable(BOOL enable);
BOOL KQCtlDisableHooks();

BOOL KQCtlCenterWindow(HWND reserved, HWND window, DWORD flags);
BOOL KQCtlAutoCenterEnable(HWND window, BOOL enable);
// Copy in and out by the record's own size, at most the module's store;
// FALSE for a null record or a size below the header.
BOOL KQCtlSetCenterInfo(const KQCTLCENTERINFO* info);
BOOL KQCtlGetCenterInfo(KQCTLCENTERINFO* info);

// The control font (the default font unless the host gave one).
HFONT KQCtlGetFont();
BOOL KQCtlIsDefaultFont();
// Fonts as handles: the library keeps a copy of `font` until it is deleted.
HFONT KQCtlCreateFont(const QFont& font);
BOOL KQCtlDeleteFont(HFONT font);
// The font a handle stands for; FALSE for a handle the library did not make.
BOOL KQCtlGetFontOf(HFONT handle, QFont& font);

// The edit control's class identifier {294D0F86-AE52-11D3-BDEC-009027319C01}.
DEFINE_GUID(CLSID_KqEditCtrl, 0x294D0F86, 0xAE52, 0x11D3, 0xBD, 0xEC, 0x00, 0x90, 0x27, 0x31, 0x9C, 0x01);
BOOL KQCtlModifyStyle(const GUID* classId, DWORD mask, DWORD bits);
DWORD KQCtlGetEditStyle();
LONG_PTR KQCtlSetPreferedColorModel(LONG_PTR value);
// FALSE, with the path unchanged, for a path of 260 characters or more.
BOOL KQCtlSetResourceFile(LPCWSTR path);

// The library's own module: its string table and skin images are registered
// under this handle.
HINSTANCE KQCtlGetModuleInstance();
// The skin images the library draws its controls from, registered under its
// module once.
void KQCtlRegisterOwnSkins();
// Registers `image` as bitmap resource `id` of `module`, packed as a module
// carries it (a 32-bit device-independent bitmap, rows from the bottom).
void KQCtlRegisterBitmapImage(HINSTANCE module, UINT id, const class QImage& image);
// The edit's skin: two states from these resource ids.
constexpr int KQEDIT_SKIN_NORMAL = 130;
constexpr int KQEDIT_SKIN_DISABLED = 262;
constexpr int KQEDIT_SKIN_WIDTH = 65;
constexpr int KQEDIT_SKIN_HEIGHT = 22;
// The buttons' shared skins by state 0 to 7 (normal, checked or pushed, hot,
// hot and checked, disabled, disabled and checked, undefined, undefined and
// hot), and the group box's frame.
constexpr int KQBTN_CHECK_SKIN_IDS[8] = {143, 146, 144, 145, 189, 231, 290, 291};
constexpr int KQBTN_RADIO_SKIN_IDS[8] = {139, 142, 140, 141, 187, 230, 139, 140};
constexpr int KQBTN_PUSH_SKIN_IDS[8] = {131, 134, 132, 133, 190, 269, 131, 132};
constexpr int KQBTN_FRAME_SKIN_ID = 188;
// The number row's skin: enabled empty bar with and without the calculator
// button at states 0 and 2, the filled bar at 1; the disabled ones at 3 to 5.
constexpr int KQNUM_SKIN_IDS[6] = {272, 308, 389, 318, 319, 390};
constexpr int KQNUM_SKIN_WIDTH = 100;
constexpr int KQNUM_SKIN_HEIGHT = 22;

// Module colours.
COLORREF KQCtlGetBackgroundColor();
COLORREF KQCtlGetTextColor();
COLORREF KQCtlGetDisabledTextColor();

// TRUE while the calling thread shows a message box.
BOOL KQCtlIsMessageBoxRunning();

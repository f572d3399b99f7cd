// Functions the toolbars, toolbar buttons and complex controls share, and that
// other UI modules call: command descriptions and tooltips, the preset
// folders, the mode, size and theme parts of a toolbar's context menu,
// notifications of the surrounding windows, image scaling, and a child
// control's start of a drag through its toolbar.
//
// Commands are named by a GUID pair (command map, command) and described by
// the host's command-map server (corbel/command_maps.h); without a server
// every lookup fails and callers take their missing-server answers.
#pragma once

#include <ctrl/button_theme.h>

#include <corbel/command_maps.h>
#include <corbel/kq_view.h>

#include <platform/cstring.h>
#include <platform/gdi.h>
#include <platform/menu.h>

// The command toolbar's face. {F8C03C5A-35F9-44E6-8790-25D142AA4035}
DEFINE_GUID(IID_IKQCommandToolbar, 0xF8C03C5A, 0x35F9, 0x44E6, 0x87, 0x90, 0x25, 0xD1, 0x42, 0xAA, 0x40, 0x35);
// {2627E633-CCBD-40CB-A50E-2333EDDD43F6}
DEFINE_GUID(IID_IKQStartDragParent, 0x2627E633, 0xCCBD, 0x40CB, 0xA5, 0x0E, 0x23, 0x33, 0xED, 0xDD, 0x43, 0xF6);

// A window that starts drags on behalf of its child controls (the command toolbar).
struct IKQStartDragParent : IUnknown {
    STDMETHOD(StartDrag)(POINT screen, UINT flags, DWORD* effect) PURE;

protected:
    ~IKQStartDragParent() = default;
};

// ---- Command descriptions ------------------------------------------------------

// The command's entry; *entry is cleared first. E_POINTER for a null entry,
// else the first failure of reaching the server, asking it and the entry.
HRESULT KQGetCmdEntry(REFGUID map, REFGUID command, IKQCmdEntry2** entry);
// The command's tooltip text with its key mapping, copied with its
// terminator when it fits; otherwise E_FAIL and an empty buffer, never a cut
// text. E_POINTER for a null buffer.
HRESULT KQGetCmdToolTip(REFGUID map, REFGUID command, wchar_t* buffer, UINT capacity);

// ---- Preset folders ----------------------------------------------------------------

// "KQ_PRESET_USER_PATH" and "KQ_WORKGROUP_USER_PATH" of the current
// properties (the path is left as it was when the value cannot be read).
void KQGetUserPath(CString& path);
void KQGetWorkgroupPath(CString& path);
// The installation's common root folder.
void KQGetFactoryPresetPath(CString& path);
// The current project's folder; empty without a project.
void KQGetProjectPath(CString& path);

// ---- Context-menu parts --------------------------------------------------------------

// Each inserts a popup before the item with command `before` and reports an
// id through the last argument. Mode: firstId+1 "Icon", firstId+2 "Text"
// (firstId, which no item carries, decodes as stylish); reports firstId+2.
HRESULT KQToolbarInsertButtonModeSubMenu(HMENU menu, UINT before, UINT firstId, KQCOMMANDTOOLBAR_BUTTONMODE current,
                                         UINT& lastId);
// firstId "Thin", +1 "Normal", +2 "Large"; reports firstId+2.
HRESULT KQToolbarInsertButtonSizeSubMenu(HMENU menu, UINT before, UINT firstId, KQCOMMANDTOOLBAR_BUTTONSIZE current,
                                         UINT& lastId);
// One item per look of the look manager (the default one marked " (Default)",
// the current one checked); reports one past the last id. E_UNEXPECTED and
// nothing inserted without a look manager.
HRESULT KQToolbarInsertButtonThemeSubMenu(HMENU menu, UINT before, UINT firstId, UINT& lastId);
// E_INVALIDARG (mode 1, size 3) for a command outside the submenu's ids.
HRESULT KQToolbarGetButtonModeFromMenuCommand(UINT firstId, UINT command, KQCOMMANDTOOLBAR_BUTTONMODE& mode);
HRESULT KQToolbarGetButtonSizeFromMenuCommand(UINT firstId, UINT command, KQCOMMANDTOOLBAR_BUTTONSIZE& size);
// Makes the chosen look current; E_UNEXPECTED without a look manager.
HRESULT KQToolbarSetButtonThemeFromMenuCommand(UINT firstId, UINT command);

// ---- Notifications -----------------------------------------------------------------

// Posts "KQ_SZ_WM_KQTOOLBAR_COMMAND_EXECUTED" (wParam `from`) to the nearest
// ancestor that offers the view face; S_FALSE, nothing posted, without one.
HRESULT KQNotifyKQViewOfCommandExecuted(HWND from);
// Sends `message` (wParam the control, lParam the screen point) to the nearest
// ancestor command toolbar; S_FALSE without one.
HRESULT KQSendToolbarControlMouseMsg(HWND control, UINT message, POINT point);
// The status bar's answer; E_UNEXPECTED without a status bar.
HRESULT KQSetStatusBarText(const wchar_t* text);

// ---- Images ------------------------------------------------------------------------

// A new bitmap of the size, scaled with a high-quality filter; the caller owns it.
HRESULT KQScaleImage(HBITMAP source, HBITMAP* result, SIZE size);

// The nearest ancestor of `window` (its parent upward) whose "KQCTLIFACE"
// object answers `iid`; null when none.
HWND KQFindAncestorWithInterface(HWND window, REFIID iid);

// ---- Drags from child controls -------------------------------------------------------

// Lets a control start a drag through its toolbar once the mouse leaves the
// control with the left button held.
class CKQStartDragChildHlp {
public:
    CKQStartDragChildHlp() = default;
    virtual ~CKQStartDragChildHlp() = default;

    void SetOwner(HWND owner) { m_hOwner = owner; }
    void OnLButtonDown(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    int GetLButtonDown() const { return m_bLButtonDown; }
    POINT GetLButtonDownPoint() const { return {m_x, m_y}; }
    // E_UNEXPECTED without an owner; S_FALSE while the point (owner client
    // coordinates) is inside the owner, without a drag parent or when its
    // drag failed; else S_OK (the press is kept after a move).
    HRESULT TryStartDrag(UINT flags, POINT point);

private:
    HWND m_hOwner = nullptr;
    int m_bLButtonDown = 0;
    int m_x = -1;
    int m_y = -1;
};

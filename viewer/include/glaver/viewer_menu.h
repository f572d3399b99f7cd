// The viewer's context menu and commands, its lock for readers of its
// layers, and what it does when the project's frame, format or fields change.
#pragma once

#include <glaver/viewer.h>

#include <corbel/notifier.h>
#include <pendra/component.h>

// The context menu's command numbers.
enum : UINT {
    VWCMD_RESET_PAN_ZOOM = 41001,
    VWCMD_ZOOM_100 = 41002,
    VWCMD_ZOOM_200 = 41003,
    VWCMD_SAFE_AREA = 41004,
    VWCMD_GRID = 41005,
    VWCMD_SNAP_TO_GRID = 41006,
    VWCMD_RED = 41009,
    VWCMD_GREEN = 41010,
    VWCMD_BLUE = 41011,
    VWCMD_NOTHING = 41012,
    VWCMD_ZOOM_400 = 41015,
    VWCMD_ZOOM_50 = 41016,
    VWCMD_ZOOM_25 = 41017,
    VWCMD_ZOOM_800 = 41018,
    VWCMD_SQUARE_PIXELS = 41021,
    VWCMD_DISPLAY_OPENGL = 41024,
    VWCMD_DISPLAY_DIB = 41025,
    VWCMD_ALPHA_OFF = 41028,
    VWCMD_ALPHA_25 = 41029,
    VWCMD_ALPHA_50 = 41030,
    VWCMD_ALPHA_75 = 41031,
    VWCMD_ALPHA_MATTE = 41032,
    VWCMD_ALPHA_100 = 41033,
    VWCMD_DISPLAY_VIDEO = 41034,
    VWCMD_PROPERTIES = 41035,
    VWCMD_ONE_TO_ONE = 41037,
    VWCMD_GRAB = 41038,
    VWCMD_RESET_CROP = 41039,
    VWCMD_RESET_GRAB_PAN = 41040,
    VWCMD_COMPARE = 41041,
    VWCMD_ONION_SKIN = 41042,
    VWCMD_HELP = 41043,
    VWCMD_AUTO_PAN = 41047,
    VWCMD_AUTO_ZOOM = 41048,
    VWCMD_GUIDELINES = 41052,
    VWCMD_CLEAR_GUIDELINES = 41053,
};

// The menu resources of the module: 133 the context menu, 134 the same with the displays.
constexpr UINT IDR_VW_CONTEXT_MENU = 133;
constexpr UINT IDR_VW_CONTEXT_MENU_DISPLAYS = 134;
// The context in which the comparison and settings items are grey.
DEFINE_GUID(VWCONTEXT_RESTRICTED, 0xDE8B0315, 0xCC53, 0x11D2, 0x80, 0x87, 0x00, 0xA0, 0xC9, 0x6E, 0x63, 0xE1);

// Loads the context menu when the viewer has none yet: TRUE when it has one afterwards.
BOOL VWCreateContextMenu(CKQViewer& viewer);
// Enables, greys and checks the items of `menu` (the viewer's own when null) by the viewer's state.
void VWUpdateContextMenu(CKQViewer& viewer, CKqMenu* menu = nullptr);
// Carries out a command; a number that is not the viewer's goes to its forwarder.
void VWOnViewerCommand(CKQViewer& viewer, UINT command);
// Opens the property inspector on a property control over the viewer and its guide lines.
HRESULT VWShowViewerProperties(CKQViewer& viewer);

// What the viewer does when a project content property changes; 0.
HRESULT VWOnContentPropertyChanged(CKQViewer& viewer, const wchar_t* name, ULONG flags, const VARIANT* value);
// The project notifications the viewer listens to, as a sink that takes the
// viewer's update section around each; with a reference on the viewer.
HRESULT VWCreateContentSink(CKQViewer* viewer, IKqNotifySink** out);
// The lock that holds the viewer still: the update section, then the layers.
HRESULT VWCreateViewerLock(CKQViewer* viewer, IKQLock** out);

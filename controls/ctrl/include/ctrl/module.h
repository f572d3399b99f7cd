// The library's module globals: the registered window messages and clipboard
// formats through which its controls, toolbars and property pages talk to
// each other and to the other UI modules.
//
// The numbers are taken from the process's shared table when the library
// loads, so a name gives the same number here as in every other module that
// registers it. Loading does nothing visible: no window, font or drawing
// object is made until one is asked for, on the UI thread.
#pragma once

#include <platform/wintypes.h>

#include <array>

// The number of animation-command messages ("KQANIM_1" … "KQANIM_9",
// "KQANIM_A" … "KQANIM_N").
constexpr int KQANIM_MESSAGE_COUNT = 23;

struct KqCtrlGlobals {
    // Control notifications (shared with the control framework).
    UINT msgCtlNotify;
    UINT msgCtlNotifyComp;
    UINT msgCtlScrub;
    UINT msgCtlToolTip;
    // "KQANIM_1" at index 0 … "KQANIM_N" at index 22.
    std::array<UINT, KQANIM_MESSAGE_COUNT> msgAnim;
    UINT msgComplexCommand;
    UINT msgChildResized;
    UINT msgToolbarCommandExecuted;
    UINT msgToolbarControlMouseEnter;
    UINT msgToolbarControlMouseLeave;
    // Clipboard formats, as 16-bit numbers.
    WORD cfToolbarButton;
    WORD cfComplexCommand;
    WORD cfScriptCommand;
    WORD cfPerformedDropEffect;
    WORD cfKqIUnknown;
};

// The globals registered at load; registration that failed left 0.
const KqCtrlGlobals& KqCtrlGetGlobals();

// The name of animation message `index` (0 to 22); null outside.
LPCWSTR KqCtrlAnimMessageName(int index);

// The library's module: its string table is registered under this handle.
HINSTANCE KqCtrlGetModuleInstance();

// The frame of the shell UI module: its instance handle and the window
// messages and clipboard formats it registers by name when it is loaded (the
// same numbers in every module of the process).
#pragma once

#include <platform/wintypes.h>

// The module's own handle from load to unload, null before and after.
extern HINSTANCE g_hTamskInstance;

// "KQCTLNOTIFY": a control of a tamsk dialog tells its parent that its value changed.
UINT TamskCtlNotifyMessage();
// The animation command messages "KQANIM_1" to "KQANIM_9" and "KQANIM_A" to
// "KQANIM_N": index 0 to 22 in that order; 0 for another index.
UINT TamskAnimMessage(int index);
// "RGB LUT Dialog Exit Message".
UINT TamskRGBLUTDialogExitMessage();
// The clipboard formats "KQ_IUNKNOWN" and "KQ Shell IDList Array".
WORD TamskUnknownClipboardFormat();
WORD TamskShellIDListClipboardFormat();

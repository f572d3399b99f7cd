// Keeps the controls of a resizable dialog attached to its edges: a table
// says, for each control, which of its edges follow the change of the
// dialog's width and height.
#pragma once

#include <platform/wintypes.h>

// Edges of a control that follow the dialog.
constexpr USHORT KQCS_RIGHT = 1;  // the change of width
constexpr USHORT KQCS_LEFT = 2;   // the change of width
constexpr USHORT KQCS_TOP = 4;    // the change of height
constexpr USHORT KQCS_BOTTOM = 8; // the change of height

// One row of a control table; the table ends with a row whose flags are 0.
struct tagKQCSCONTROL {
    UINT uId;
    DWORD dwReserved;
    USHORT usFlags;
};

struct tagKQCSTRUCT {
    BOOL bSkipNext; // the next size change is only recorded
    int iWidth;     // the last client size seen
    int iHeight;
    const tagKQCSCONTROL* pControls;
};

// Moves and stretches the controls of `dialog` (a QWidget) by the change from
// the stored size to the new client size.
void KQCSOnSize(tagKQCSTRUCT* state, HWND dialog, int width, int height);

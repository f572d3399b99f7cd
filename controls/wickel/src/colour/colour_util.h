// Small helpers the colour controls' sources share.
#pragma once

#include <platform/gdi_text.h>
#include <platform/variant.h>

#include <QColor>

class qbILColor;

// The message that ends a drag when the system takes the mouse away.
constexpr UINT kColourCancelMode = 0x001F;

inline QColor ColourQ(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

inline VARIANT ColourR8(double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

inline bool ColourInside(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// What the colour dialogs tell the control that opened them: a notification
// of `code` to its parent, and a new colour given to the colour chip followed
// by the change notification.
void KQColourNotifyTarget(HWND target, UINT code);
void KQColourPushToChip(HWND target, const qbILColor& colour);

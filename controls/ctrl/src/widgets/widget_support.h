// What the widget sources share.
#pragma once

#include <platform/gdi_text.h>

#include <QRect>

// The rectangle (right and bottom exclusive) as Qt's (inclusive) one.
inline QRect KqQRect(const RECT& r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

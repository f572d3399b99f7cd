// What the toolbar sources share: the look manager and colour conversion.
#pragma once

#include <dovrik/look_manager.h>

#include <platform/com.h>
#include <platform/gdi_text.h>

#include <QColor>

// The look manager, or null when there is none.
platform::ComPtr<IKQLookMgr> KQToolbarLookManager();

inline QColor KQToolbarColour(COLORREF colour)
{
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

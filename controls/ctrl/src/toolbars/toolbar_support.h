// What the toolbar sources share: the look manager and colour conversion.
#pragma once

#include <dovrik/look_manager.h>

#include <platform/com.h>
#include <platform/gdi_text.h>

#include <wickel/windows.h>

#include <QColor>
#include <QImage>

// The look manager, or null when there is none.
platform::ComPtr<IKQLookMgr> KQToolbarLookManager();

inline QColor KQToolbarColour(COLORREF colour)
{
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// A 32-bit bitmap of a picture (rows from the top, blue first); the caller owns it.
HBITMAP KQToolbarBitmapFromImage(const QImage& image);

// An interface of the object a window publishes in "KQCTLIFACE"; empty without one.
template <class I> platform::ComPtr<I> KQToolbarWindowFace(HWND window, REFIID iid)
{
    platform::ComPtr<I> face;
    if (auto* object = window ? static_cast<IUnknown*>(KQCtlGetProp(window, L"KQCTLIFACE")) : nullptr)
        object->QueryInterface(iid, face.put_void());
    return face;
}

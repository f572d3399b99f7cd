// Small helpers of the user-interface modules: drawing a bitmap into a
// rectangle (clipped, stretched, masked, tiled), an icon from a bitmap, a
// dialog's size from its template, snapping animation times to frames, a
// command's keyboard shortcut in a text, the host's nested message loops
// and a scoped wait cursor. The host parts go through the desktop host
// (corbel/desktop.h) and take their failure paths without it.
#pragma once

#include <corbel/desktop.h>
#include <corbel/kq_menu.h>
#include <kestral/time_value.h>

#include <platform/cstring.h>
#include <platform/gdi.h>

struct IKQContent;

// ---- Drawing (user-interface thread only) -------------------------------------

// The bitmap's width and height; 0 x 0 and FALSE for a bitmap that cannot be read.
BOOL KQUIGetBitmapSize(HBITMAP bitmap, SIZE* size);
// The bitmap (of `size`) at the rectangle's top-left corner, cut to the
// rectangle and the clip box. FALSE for a null context or bitmap; TRUE
// without drawing when nothing would show.
BOOL KQUIBlitBitmapToRect(HDC dc, HBITMAP bitmap, const SIZE* size, const RECT* rect, DWORD rop);
// The whole bitmap stretched onto the rectangle (through the blit when the
// sizes agree); leaves the target in COLORONCOLOR stretch mode.
BOOL KQUIStretchBitmapToRect(HDC dc, HBITMAP bitmap, const SIZE* size, const RECT* rect, DWORD rop);
// As the blit, through a mask at the same source point; `rop` is a
// four-operand code (MAKEROP4).
BOOL KQUITransparentBlitBitmapToRect(HDC dc, HBITMAP bitmap, HBITMAP mask, const SIZE* size, const RECT* rect,
                                     DWORD rop);
// Tiles `dest` with tiles of `tile`'s size; `tile`'s top-left corner scrolls the pattern.
BOOL KQUITileBitmapToRect(HDC dc, HBITMAP bitmap, const RECT* tile, const RECT* dest, DWORD rop);
// Tiles `dest` with the pattern starting at its top-left corner.
BOOL KQUITileBitmapToRectAbsolute(HDC dc, HBITMAP bitmap, const SIZE* size, const RECT* dest, DWORD rop);
// TRUE when `data` is not null and `length` is 44; nothing is converted.
BOOL KQUITranslatePlatformBitmap(void* data, ULONG length, BYTE* out, BOOL flag);
// An icon whose black pixels are transparent. FALSE for bitmaps other than
// 24 or 32 bits per pixel, before their pixels are read.
BOOL KQCreateIconFromBitmap(HDC dc, HBITMAP bitmap, HICON* icon);

// ---- Dialogs, time -------------------------------------------------------------

// The size in pixels of the module's dialog template; E_FAIL without one,
// E_INVALIDARG for a template too short to hold its size.
HRESULT KQGetDialogSize(HINSTANCE module, UINT dialogId, long* width, long* height);
// Snaps `t` (seconds) to the nearest unit of a media format (7 to 33) and
// gives the half-unit window around it; E_UNEXPECTED, with all three set to
// `t`, for any other format.
HRESULT KQGetAnimationTimeAndBounds(double t, double* time, double* low, double* high, tagKQTIMEFORMAT format);
// The same in the frame rate of `content` (null: the current content).
HRESULT KQGetAnimationTimeAndBounds(double t, double* time, double* low, double* high, IKQContent* content);
HRESULT KQRoundFrameBoundery(double t, double* time, tagKQTIMEFORMAT format);
HRESULT KQRoundFrameBoundery(double t, double* time, IKQContent* content);

// ---- The desktop host ------------------------------------------------------------

// Appends the command's shortcut text unless it holds "Undefined" or `text`
// already ends with it; answers the host lookup's result.
HRESULT KQAppendCommandMappingToString(CString& text, REFGUID cmdMap, REFGUID cmd);
// Rewrites the item of `commandId` with the shortcut appended (its text
// unchanged without a host); S_OK.
HRESULT KQAppendCommandMapShortcutToMenuItem(CKqMenu& menu, UINT commandId, REFGUID cmdMap, REFGUID cmd);
HRESULT KQRunSubMessageLoop(DWORD flags);
HRESULT KQRunSubMessageLoopforCapture(DWORD flags, HWND capture);

// Shows the host's wait cursor for its scope (nothing without a host).
class CKQWaitCursor {
public:
    CKQWaitCursor();
    virtual ~CKQWaitCursor();
    CKQWaitCursor(const CKQWaitCursor&) = delete;
    CKQWaitCursor& operator=(const CKQWaitCursor&) = delete;

private:
    IKQDesktop* m_pDesktop = nullptr;
};

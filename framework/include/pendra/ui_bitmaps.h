// Bitmaps of the UI toolkit: a process-wide cache that shares each loaded
// bitmap resource among its users, and the functions that load, measure and
// draw bitmaps into device contexts.
#pragma once

#include <platform/gdi.h>
#include <platform/hresult.h>

#include <map>
#include <utility>

// One per process, alive while any bitmap is loaded or any caller holds it.
// It belongs to the user-interface thread: nothing here locks.
class CUIBitmapManager {
public:
    // The instance with a reference added; made on first use; null when it cannot be.
    static CUIBitmapManager* GetInstance();
    long AddRef();
    long Release();
    // The module's bitmap resource, shared with every other user of it; null when it does not load.
    HBITMAP GetBitmap(HINSTANCE module, UINT number);
    void ReleaseBitmap(HBITMAP bitmap);

    static CUIBitmapManager* m_puiBitmapManager;

private:
    CUIBitmapManager() = default;
    ~CUIBitmapManager();
    CUIBitmapManager(const CUIBitmapManager&) = delete;
    CUIBitmapManager& operator=(const CUIBitmapManager&) = delete;

    struct Use {
        long count;
        HBITMAP bitmap;
    };
    long m_cRef = 1;
    std::map<HINSTANCE, std::map<UINT, Use>> m_mapModules;
    std::map<HBITMAP, std::pair<HINSTANCE, UINT>> m_mapBitmaps;
};

HBITMAP UIBitmapManagerGetBitmap(HINSTANCE module, UINT number);
void UIBitmapManagerReleaseBitmap(HBITMAP bitmap);
HRESULT UIBitmapManagerGetBitmaps(HINSTANCE module, UINT first, UINT count, HBITMAP* bitmaps);
void UIBitmapManagerReleaseBitmaps(UINT count, HBITMAP* bitmaps);
void UIBitmapManagerInitBitmaps(UINT count, HBITMAP* bitmaps);

// A bitmap resource of the caller's own; null when it does not load.
HBITMAP UICreateBitmap(HINSTANCE module, UINT number);
HRESULT UICreateBitmaps(HINSTANCE module, UINT first, UINT count, HBITMAP* bitmaps);
HRESULT UIReleaseBitmaps(UINT count, HBITMAP* bitmaps);
SIZE UIGetBitmapSize(HBITMAP bitmap);
BOOL UIBlitBitmapToRect(HDC dc, HBITMAP bitmap, const SIZE& size, const RECT& rect, DWORD rop);
BOOL UIStretchBitmapToRect(HDC dc, HBITMAP bitmap, const SIZE& size, const RECT& rect, DWORD rop);
BOOL UITransparentBlitBitmapToRect(HDC dc, HBITMAP bitmap, HBITMAP mask, const SIZE& size, const RECT& rect, DWORD rop);
BOOL UITileBitmapToRect(HDC dc, HBITMAP bitmap, const RECT& tile, const RECT& destination, DWORD rop);
// Tiles the destination with the grid anchored at its own top-left corner.
BOOL UITileBitmapToRectAbsolute(HDC dc, HBITMAP bitmap, const RECT& tile, const RECT& destination, DWORD rop);

/*
 * Shares bitmaps loaded from module resources through one reference-counted manager, and wraps the
 * drawing helpers that paint them. The manager finds a bitmap by module and number and, on
 * release, finds that pair again from the handle. Each loaded bitmap holds a reference on the
 * manager, so it lives between calls while bitmaps are in use and goes away with the last one.
 * Neither the counts nor the instance pointer are locked here, so callers must not use them from
 * several threads at once. Bitmaps from UICreateBitmap are outside this counting and are freed
 * directly.
 */
#include <pendra/ui_bitmaps.h>

#include <corbel/ui_helpers.h>

#include <platform/resource.h>

#include <algorithm>
#include <new>

CUIBitmapManager* CUIBitmapManager::m_puiBitmapManager = nullptr;

// Returns a reference that the caller must Release. A new manager is handed out without AddRef, so
// its starting count has to stand for the caller's reference.
CUIBitmapManager* CUIBitmapManager::GetInstance()
{
    if (m_puiBitmapManager) {
        m_puiBitmapManager->AddRef();
        return m_puiBitmapManager;
    }
    m_puiBitmapManager = new (std::nothrow) CUIBitmapManager;
    return m_puiBitmapManager;
}

CUIBitmapManager::~CUIBitmapManager()
{
    // With balanced calls the map is empty by now, since each bitmap in it holds a reference; this
    // frees what is left otherwise.
    for (auto& [bitmap, where] : m_mapBitmaps)
        DeleteObject(bitmap);
}

long CUIBitmapManager::AddRef()
{
    return ++m_cRef;
}

long CUIBitmapManager::Release()
{
    const long left = --m_cRef;
    if (left == 0) {
        // Cleared before the delete so that the next GetInstance builds a new manager instead of
        // returning a dead pointer.
        if (m_puiBitmapManager == this)
            m_puiBitmapManager = nullptr;
        delete this;
    }
    return left;
}

HBITMAP CUIBitmapManager::GetBitmap(HINSTANCE module, UINT number)
{
    // operator[] creates an empty table for a new module, which is why a failed load erases it
    // again.
    auto& table = m_mapModules[module];
    auto found = table.find(number);
    if (found == table.end()) {
        HBITMAP bitmap = UICreateBitmap(module, number);
        if (!bitmap) {
            if (table.empty())
                m_mapModules.erase(module);
            return nullptr;
        }
        m_mapBitmaps[bitmap] = {module, number};
        // One reference per loaded bitmap, not per use. It keeps the manager alive after
        // UIBitmapManagerGetBitmap drops its own.
        AddRef();
        found = table.emplace(number, Use{0, bitmap}).first;
    }
    // A new entry starts at 0 and becomes 1 here; a second request for the same pair makes it 2
    // and returns the same handle.
    ++found->second.count;
    return found->second.bitmap;
}

// Drops one use and deletes the bitmap at zero. Null handles and handles the manager did not load
// are ignored, not deleted.
void CUIBitmapManager::ReleaseBitmap(HBITMAP bitmap)
{
    const auto where = bitmap ? m_mapBitmaps.find(bitmap) : m_mapBitmaps.end();
    if (where == m_mapBitmaps.end())
        return;
    // A copy, because the map entry is erased below while module is still needed.
    const auto [module, number] = where->second;
    auto& table = m_mapModules[module];
    auto use = table.find(number);
    if (use == table.end() || --use->second.count > 0)
        return;
    m_mapBitmaps.erase(where);
    DeleteObject(bitmap);
    table.erase(use);
    if (table.empty())
        m_mapModules.erase(module);
    Release(); // the reference the bitmap held; may end the manager
}

HBITMAP UIBitmapManagerGetBitmap(HINSTANCE module, UINT number)
{
    CUIBitmapManager* manager = CUIBitmapManager::GetInstance();
    if (!manager)
        return nullptr;
    HBITMAP bitmap = manager->GetBitmap(module, number);
    manager->Release();
    return bitmap;
}

void UIBitmapManagerReleaseBitmap(HBITMAP bitmap)
{
    // Leaves early so that a null handle does not create a manager for nothing.
    if (!bitmap)
        return;
    if (CUIBitmapManager* manager = CUIBitmapManager::GetInstance()) {
        manager->ReleaseBitmap(bitmap);
        // This call's own reference kept the manager alive even if ReleaseBitmap dropped the last
        // bitmap's.
        manager->Release();
    }
}

HRESULT UIBitmapManagerGetBitmaps(HINSTANCE module, UINT first, UINT count, HBITMAP* bitmaps)
{
    if (!bitmaps && count != 0)
        return E_INVALIDARG;
    CUIBitmapManager* manager = CUIBitmapManager::GetInstance();
    if (!manager)
        return E_UNEXPECTED;
    // A bitmap that fails to load leaves null in its slot and the call still returns S_OK, so
    // callers check the entries.
    for (UINT i = 0; i < count; ++i)
        bitmaps[i] = manager->GetBitmap(module, first + i);
    manager->Release();
    return S_OK;
}

void UIBitmapManagerReleaseBitmaps(UINT count, HBITMAP* bitmaps)
{
    if (!bitmaps)
        return;
    for (UINT i = 0; i < count; ++i) {
        UIBitmapManagerReleaseBitmap(bitmaps[i]);
        // Nulling the slot makes a second release of the same array harmless.
        bitmaps[i] = nullptr;
    }
}

void UIBitmapManagerInitBitmaps(UINT count, HBITMAP* bitmaps)
{
    if (bitmaps)
        std::fill(bitmaps, bitmaps + count, nullptr);
}

HBITMAP UICreateBitmap(HINSTANCE module, UINT number)
{
    return LoadBitmapW(module, MAKEINTRESOURCEW(number));
}

// These handles belong to the caller and go back through UIReleaseBitmaps; the manager's release
// would not recognise them.
HRESULT UICreateBitmaps(HINSTANCE module, UINT first, UINT count, HBITMAP* bitmaps)
{
    if (!bitmaps)
        return E_POINTER;
    for (UINT i = 0; i < count; ++i)
        bitmaps[i] = UICreateBitmap(module, first + i);
    return S_OK;
}

HRESULT UIReleaseBitmaps(UINT count, HBITMAP* bitmaps)
{
    if (!bitmaps)
        return E_POINTER;
    for (UINT i = 0; i < count; ++i) {
        if (bitmaps[i])
            DeleteObject(bitmaps[i]);
        bitmaps[i] = nullptr;
    }
    return S_OK;
}

SIZE UIGetBitmapSize(HBITMAP bitmap)
{
    SIZE size{0, 0};
    if (bitmap)
        KQUIGetBitmapSize(bitmap, &size);
    return size;
}

BOOL UIBlitBitmapToRect(HDC dc, HBITMAP bitmap, const SIZE& size, const RECT& rect, DWORD rop)
{
    return KQUIBlitBitmapToRect(dc, bitmap, &size, &rect, rop);
}

BOOL UIStretchBitmapToRect(HDC dc, HBITMAP bitmap, const SIZE& size, const RECT& rect, DWORD rop)
{
    return KQUIStretchBitmapToRect(dc, bitmap, &size, &rect, rop);
}

BOOL UITransparentBlitBitmapToRect(HDC dc, HBITMAP bitmap, HBITMAP mask, const SIZE& size, const RECT& rect, DWORD rop)
{
    return KQUITransparentBlitBitmapToRect(dc, bitmap, mask, &size, &rect, rop);
}

BOOL UITileBitmapToRect(HDC dc, HBITMAP bitmap, const RECT& tile, const RECT& destination, DWORD rop)
{
    return KQUITileBitmapToRect(dc, bitmap, &tile, &destination, rop);
}

// Tiles the destination with a pattern whose phase comes from the tile's origin. The tile
// rectangle gives only cell size and offset; pixels are read from the bitmap's own top left
// corner. Nothing to draw counts as success.
BOOL UITileBitmapToRectAbsolute(HDC dc, HBITMAP bitmap, const RECT& tile, const RECT& destination, DWORD rop)
{
    if (!dc || !bitmap)
        return FALSE;
    const LONG w = tile.right - tile.left, h = tile.bottom - tile.top;
    RECT clip;
    if (w <= 0 || h <= 0 || destination.right <= destination.left || destination.bottom <= destination.top ||
        GetClipBox(dc, &clip) == RGN_ERROR)
        return TRUE;
    // The visible part of the destination; everything drawn is cut to it.
    const RECT v{std::max(clip.left, destination.left), std::max(clip.top, destination.top),
                 std::min(clip.right, destination.right), std::min(clip.bottom, destination.bottom)};
    if (v.right <= v.left || v.bottom <= v.top)
        return TRUE;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory)
        return FALSE;
    // Selection can fail, for instance when the bitmap is already selected into another device
    // context.
    HGDIOBJ previous = SelectObject(memory, bitmap);
    if (!previous) {
        DeleteDC(memory);
        return FALSE;
    }
    // With a tile from 40 to 72, w is 32 and 40 % 32 is 8, so for a destination starting at 100
    // the first column starts at x = 92. The piece is cut to 100 and read from bitmap column 8.
    for (LONG y = destination.top - tile.top % h; y < v.bottom; y += h)
        for (LONG x = destination.left - tile.left % w; x < v.right; x += w) {
            const RECT p{std::max(x, v.left), std::max(y, v.top), std::min(x + w, v.right), std::min(y + h, v.bottom)};
            // Cells wholly above or left of the visible part come out empty and are skipped.
            if (p.right > p.left && p.bottom > p.top)
                BitBlt(dc, p.left, p.top, p.right - p.left, p.bottom - p.top, memory, p.left - x, p.top - y, rop);
        }
    // The bitmap must be deselected, or its owner could not delete it or select it elsewhere.
    SelectObject(memory, previous);
    DeleteDC(memory);
    return TRUE;
}

// CKqImageList: the state images of one skin, drawn at any size by repeating
// an inner band (the repeat rectangle) while the corners and edges keep their
// pixels, with the renderings kept per size and state.
//
// Skin images are registered by module and name (KQCtlRegisterSkinImage) and
// shared process-wide: two lists made from the same name hold the same image.
// Copies of a list share its states and its render cache.
#pragma once

#include <wickel/faces.h>

#include <platform/gdi.h>

#include <QImage>

#include <map>
#include <memory>
#include <vector>

class QPainter;

// Draw flags.
constexpr DWORD KQIL_HOLLOW = 0x1;
constexpr DWORD KQIL_FIXEDHEIGHT = 0x8;
constexpr DWORD KQIL_NOSTRETCH = 0x10;
constexpr DWORD KQIL_TILE = 0x20;
constexpr DWORD KQIL_HBANDONLY = 0x40;
constexpr DWORD KQIL_VBANDONLY = 0x80;
constexpr DWORD KQIL_CACHEONLY = 0x100;
constexpr DWORD KQIL_SHRINKX = 0x400;
constexpr DWORD KQIL_SHRINKY = 0x800;
constexpr DWORD KQIL_FILL = 0x1000;

// The longest key of the shared image cache (module, ':', name).
constexpr int KQIL_MAXKEY = 259;

// Registers a skin image of a module under a name (a numeric resource id is
// its lower-case hexadecimal text). FALSE for an over-long key or a null image.
BOOL KQCtlRegisterSkinImage(HINSTANCE module, LPCWSTR name, const QImage& image);
BOOL KQCtlRegisterSkinImage(HINSTANCE module, int id, const QImage& image);
// The picture of a bitmap handle (opaque 32-bit); null for a handle that is
// not a bitmap.
QImage KQCtlImageFromBitmap(HBITMAP bitmap);
// Makes the pure green key colour (0x00FF00) of a drawn marker transparent.
void KQCtlClearKeyColour(QImage& image);
// A bitmap resource of the library as a 32-bit picture with its green key
// colour transparent; null when the resource is missing.
QImage KQCtlLoadKeyedBitmap(UINT id);
// The shared cache's key for a module and name; empty when over-long.
std::wstring KQCtlSkinKey(HINSTANCE module, LPCWSTR name);

// The render cache's key: the size and state of one rendering.
struct CACHEITEM {
    int width = 0;
    int height = 0;
    int state = 0;
    auto operator<=>(const CACHEITEM&) const = default;
};

// One rendering: its state, how often it is locked, its size and image.
struct CCacheItem {
    int state = 0;
    int lockCount = 0;
    int width = 0;
    int height = 0;
    QImage image;
};

// The renderings of one list (and of its copies) by size and state.
class CBitmapCache : public std::map<CACHEITEM, CCacheItem> {};

class CKqImageList {
public:
    CKqImageList();
    CKqImageList(const CKqImageList& other);
    CKqImageList& operator=(const CKqImageList& other);
    ~CKqImageList();

    // States from images (copied); TRUE.
    BOOL Create(UINT count, const QImage* images, const RECT* repeat);
    // States from registered resources by id; a missing one is an empty state.
    BOOL Create(int count, const int* ids, const RECT* repeat, HINSTANCE module);
    // States named base + suffix, for the null-terminated suffixes. A missing
    // state falls back (hot to normal, disabled to hot, then to state 0);
    // FALSE when the first is missing or a name is over-long.
    BOOL Create(LPCWSTR baseName, LPCWSTR const* suffixes, const RECT* repeat, HINSTANCE module);
    BOOL AddStateFromRect(int sourceState, const RECT* rect);
    void Destroy();
    void Destroy(int state);

    void Draw(QPainter& painter, const RECT& rect, int state, DWORD flags, const RECT* repeat = nullptr);
    // The cached rendering of that size and state; null when none.
    const QImage* GetBitmap(const RECT* rect, int state) const;
    // A copy of the `rect` part of a state.
    BOOL GetBitmap(int state, const RECT& rect, QImage* out) const;
    void GetSize(int state, RECT* out) const;
    void GetSize(int state, SIZE* out) const;
    void GetRepeatRect(RECT* out) const;
    void SetRepeatRect(const RECT* repeat);
    void SetFillColour(COLORREF colour);
    int GetStateCount() const { return m_nStates; }
    BOOL IsCreated() const { return m_bCreated; }
    // The state image itself (shared), or null.
    const QImage* GetState(int state) const;

    // A locked rendering survives ClearCache; Unlock of the last lock removes it.
    void Lock(const RECT& rect, int state);
    void Unlock(const RECT& rect, int state);
    int GetLockCount(const RECT& rect, int state) const;
    // Removes every rendering that is not locked.
    void ClearCache();
    int GetCacheSize() const;

    // Renders one state at the size of `d` with the band `r` (exposed for the tests' nine-part checks).
    QImage RenderBitmap(const RECT& d, const RECT& r, int state, DWORD flags) const;
    // Splits `d` into the nine parts of a (w x h) bitmap with the band `r`:
    // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right, 4 top, 5 bottom,
    // 6 left, 7 right, 8 centre. A band of one direction fills parts 0, 4 and 1
    // (horizontal) or 0, 6 and 2 (vertical); the others stay empty.
    static void BreakRects(RECT parts[9], const RECT& d, int w, int h, const RECT& r);

private:
    void Finish(const RECT* repeat);
    // The rendering size for a (w x h) bitmap drawn into `rect`: the bitmap's
    // own size without a band; with the shrink flags a narrower or lower
    // destination renders at the bitmap's size without repeat that way.
    static void AdjustRect(const RECT& rect, int w, int h, DWORD flags, RECT* d, RECT* r);
    // The bottom of `d` cut to the fixed parts of a bitmap h high plus whole bands.
    static LONG CalcFixedHeight(const RECT& d, int h, const RECT& r);
    static void BlitIt(QPainter& painter, const RECT& part, int sx, int sy, const QImage& source);
    // Draws the rendering of size `f` at rect's corner, rendering it at `d`
    // and scaling it to `f` into the cache first when it is not there.
    void DrawIt(QPainter& painter, const RECT& rect, const RECT& d, const RECT& r, const RECT& f, int state,
                DWORD flags);

    RECT m_rcRepeat{};
    SIZE m_size{};
    BOOL m_bCreated = FALSE;
    COLORREF m_fillColour;
    std::vector<std::shared_ptr<const QImage>> m_states;
    int m_nStates = 0;
    std::shared_ptr<CBitmapCache> m_cache;
};

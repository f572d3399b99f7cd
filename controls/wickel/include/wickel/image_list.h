// CKqImageList: the state images of one skin, drawn at any size by repeating
// an inner band (the repeat rectangle) while the corners and edges keep their
// pixels, with the renderings kept per size and state.
//
// Skin images are registered by module and name (KQCtlRegisterSkinImage) and
// shared process-wide: two lists made from the same name hold the same image.
// Copies of a list share its states and its render cache.
#pragma once

#include <wickel/faces.h>

#include <QImage>

#include <map>
#include <memory>
#include <tuple>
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
// The shared cache's key for a module and name; empty when over-long.
std::wstring KQCtlSkinKey(HINSTANCE module, LPCWSTR name);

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

private:
    struct CacheItem {
        int lockCount = 0;
        QImage image;
    };
    using CacheKey = std::tuple<int, int, int>;
    using Cache = std::map<CacheKey, CacheItem>;

    void Finish(const RECT* repeat);

    RECT m_rcRepeat{};
    SIZE m_size{};
    BOOL m_bCreated = FALSE;
    COLORREF m_fillColour;
    std::vector<std::shared_ptr<const QImage>> m_states;
    int m_nStates = 0;
    std::shared_ptr<Cache> m_cache;
};

// Skin image lists: state images drawn at any size by repeating an inner
// band, with their renderings kept per size and state.
#include "wickel/image_list.h"

#include "wickel/module.h"

#include <platform/resource.h>

#include <QPainter>
#include <QRegion>

#include <cstdio>
#include <map>
#include <string>

namespace {

// The skin images of every module by key (module, ':', name), shared by all lists.
class CHBitmapCache : public std::map<std::wstring, std::shared_ptr<const QImage>> {};

// The map is built on the first call, so a registration made while other statics are still being
// set up already finds it.
CHBitmapCache& SharedImages()
{
    static CHBitmapCache images;
    return images;
}

// Looks an image up without loading or adding anything. find() is used so that a miss leaves no
// empty entry behind. The caller shares ownership, so its image outlives a later registration
// under the same key.
std::shared_ptr<const QImage> LoadShared(HINSTANCE module, LPCWSTR name)
{
    const std::wstring key = KQCtlSkinKey(module, name);
    if (key.empty())
        return nullptr;
    auto& images = SharedImages();
    auto it = images.find(key);
    return it == images.end() ? nullptr : it->second;
}

// Turns a numeric id into the name it is registered and looked up by: 255 becomes "ff", in lower
// case and without a prefix. An image registered under the string name "ff" in the same module
// therefore meets id 255.
std::wstring HexName(int id)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"%x", static_cast<unsigned>(id));
    return text;
}

// An all-zero rectangle stands for "no repeat band" in AdjustRect and RenderBitmap. A band that is
// merely empty in one direction does not count as that.
bool AllZero(const RECT& r)
{
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

int Width(const RECT& r)
{
    return r.right - r.left;
}

int Height(const RECT& r)
{
    return r.bottom - r.top;
}

// COLORREF keeps red in its lowest byte, so the channels are taken out one by one instead of
// passing the number on. The result is opaque.
QColor ColourOf(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Fills `area` of the target with copies of the tile at (sx, sy) of the
// source, cutting the last column and row to the area.
void TileFill(QPainter& target, const RECT& area, int tileWidth, int tileHeight, int sx, int sy, const QImage& source)
{
    // The tile size is checked as well as the area, because a step of zero would keep the loops
    // below from ever ending. BreakRects relies on this guard too: its unused or inverted parts
    // are skipped here.
    if (Width(area) <= 0 || Height(area) <= 0 || tileWidth <= 0 || tileHeight <= 0)
        return;
    for (int y = area.top; y < area.bottom; y += tileHeight) {
        // Across an area 25 wide, a tile of 10 is drawn at 0, 10 and 20, the last time only 5
        // wide. Rows are cut in the same way.
        const int h = std::min(tileHeight, area.bottom - y);
        for (int x = area.left; x < area.right; x += tileWidth) {
            const int w = std::min(tileWidth, area.right - x);
            target.drawImage(QPoint(x, y), source, QRect(sx, sy, w, h));
        }
    }
}

} // namespace

// Builds the key for both registering and looking up, for instance "400000:ab" for module address
// 0x400000 and name "ab". An empty result means there is no usable key: the name is null, or
// prefix and name together are longer than KQIL_MAXKEY.
std::wstring KQCtlSkinKey(HINSTANCE module, LPCWSTR name)
{
    if (!name)
        return L"";
    wchar_t prefix[32];
    std::swprintf(prefix, 32, L"%llx:", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(module)));
    std::wstring key = prefix;
    key += name;
    if (key.size() > static_cast<std::size_t>(KQIL_MAXKEY))
        return L"";
    return key;
}

// Copies a GDI bitmap into an opaque image. The handle stays with the caller, and a failure gives
// a null image.
QImage KQCtlImageFromBitmap(HBITMAP bitmap)
{
    BITMAP info{};
    if (!bitmap || !GetObjectW(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return {};
    // With four bytes per pixel the rows need no padding, so GetDIBits can write straight into the
    // memory of the QImage.
    QImage image(info.bmWidth, info.bmHeight, QImage::Format_RGB32);
    BITMAPINFO rows{};
    rows.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    rows.bmiHeader.biWidth = info.bmWidth;
    rows.bmiHeader.biHeight = -info.bmHeight; // from the top, as QImage keeps them
    rows.bmiHeader.biPlanes = 1;
    rows.bmiHeader.biBitCount = 32;
    rows.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    const int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(info.bmHeight), image.bits(), &rows, DIB_RGB_COLORS);
    DeleteDC(dc);
    // GetDIBits returns the number of rows it copied. A partial copy is dropped rather than handed
    // on with unset rows.
    if (lines != info.bmHeight)
        return {};
    // The fourth byte of a device-independent row is no alpha.
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] |= 0xFF000000u;
    }
    return image;
}

// Makes pure green pixels fully transparent. The alpha byte is masked out of the comparison, and
// the match is exact: 0x00FF00 is cleared, 0x01FF00 stays. The image needs a format with alpha,
// which is why KQCtlLoadKeyedBitmap converts it first.
void KQCtlClearKeyColour(QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == 0x00FF00)
                image.setPixel(x, y, 0);
}

QImage KQCtlLoadKeyedBitmap(UINT id)
{
    HBITMAP bitmap = LoadBitmapW(KQCtlGetModuleInstance(), MAKEINTRESOURCEW(id));
    if (!bitmap)
        return {};
    QImage image = KQCtlImageFromBitmap(bitmap).convertToFormat(QImage::Format_ARGB32);
    // The pixels have been copied by now, so the GDI object loaded above can go. If the copy
    // failed, the image is null and the colour pass has no rows to visit.
    DeleteObject(bitmap);
    KQCtlClearKeyColour(image);
    return image;
}

// Registering a key again replaces the image for lists created afterwards. Lists that already hold
// the old one keep it through their shared pointer. A null image or an unusable key is refused and
// leaves the map as it was.
BOOL KQCtlRegisterSkinImage(HINSTANCE module, LPCWSTR name, const QImage& image)
{
    const std::wstring key = KQCtlSkinKey(module, name);
    if (key.empty() || image.isNull())
        return FALSE;
    SharedImages()[key] = std::make_shared<const QImage>(image.convertToFormat(QImage::Format_ARGB32));
    return TRUE;
}

BOOL KQCtlRegisterSkinImage(HINSTANCE module, int id, const QImage& image)
{
    return KQCtlRegisterSkinImage(module, HexName(id).c_str(), image);
}

// The background colour is read once, here. Lists that exist already do not follow a later
// KQCtlInitModule and need SetFillColour.
CKqImageList::CKqImageList() : m_fillColour(KQCtlGetBackgroundColor())
{
}

// Copies are shallow: both lists point to the same state images and, if the source has a cache by
// then, to the same renderings and lock counts.
CKqImageList::CKqImageList(const CKqImageList& other) = default;

CKqImageList& CKqImageList::operator=(const CKqImageList& other) = default;

CKqImageList::~CKqImageList()
{
    Destroy();
}

// Common end of the Create overloads, called once the states are filled. The nominal size comes
// from state 0 and keeps its old value if that state is empty. A null repeat keeps the band set
// before.
void CKqImageList::Finish(const RECT* repeat)
{
    if (!m_states.empty() && m_states[0])
        m_size = SIZE{m_states[0]->width(), m_states[0]->height()};
    if (repeat)
        m_rcRepeat = *repeat;
    if (!m_cache)
        m_cache = std::make_shared<CBitmapCache>();
    m_bCreated = TRUE;
}

// With null images the list gets `count` empty states. They can be asked for by number, but
// GetState returns null for them.
BOOL CKqImageList::Create(UINT count, const QImage* images, const RECT* repeat)
{
    m_states.clear();
    for (UINT i = 0; i < count; ++i)
        m_states.push_back(images ? std::make_shared<const QImage>(images[i].convertToFormat(QImage::Format_ARGB32))
                                  : nullptr);
    m_nStates = static_cast<int>(count);
    Finish(repeat);
    return TRUE;
}

BOOL CKqImageList::Create(int count, const int* ids, const RECT* repeat, HINSTANCE module)
{
    m_states.clear();
    // An id without a registered image still takes a slot, so state numbers keep matching
    // positions in ids.
    for (int i = 0; i < count && ids; ++i)
        m_states.push_back(LoadShared(module, HexName(ids[i]).c_str()));
    m_nStates = ids ? count : 0;
    Finish(repeat);
    return TRUE;
}

// Loads baseName plus each suffix, up to a null pointer that ends the array. The first image is
// tested before anything is cleared, so a failed call leaves the list as it was.
BOOL CKqImageList::Create(LPCWSTR baseName, LPCWSTR const* suffixes, const RECT* repeat, HINSTANCE module)
{
    if (!baseName || !suffixes || !suffixes[0])
        return FALSE;
    auto load = [&](LPCWSTR suffix) { return LoadShared(module, (std::wstring(baseName) + suffix).c_str()); };
    if (!load(suffixes[0]))
        return FALSE;
    m_states.clear();
    m_nStates = 0;
    for (int i = 0; suffixes[i]; ++i) {
        auto image = load(suffixes[i]);
        // A missing state shows the state of the same pressed-ness one level
        // up (disabled → hot → normal), the second one the first.
        if (!image)
            image = i < 2 ? m_states[0] : m_states[static_cast<std::size_t>(i - 2)];
        // Filling in order makes the fallback work: the state two places down is already set,
        // perhaps by its own fallback. If 2 and 4 are both missing, 2 takes 0 and 4 then takes 2,
        // so both show state 0.
        m_states.push_back(image);
        ++m_nStates;
    }
    Finish(repeat);
    return TRUE;
}

// Cuts a rectangle out of an existing state and appends it as a new one, numbered after the last.
// The cut is a copy of its own, so destroying the source state later does not touch it.
BOOL CKqImageList::AddStateFromRect(int sourceState, const RECT* rect)
{
    QImage part;
    if (!rect || !GetBitmap(sourceState, *rect, &part))
        return FALSE;
    m_states.push_back(std::make_shared<const QImage>(std::move(part)));
    ++m_nStates;
    return TRUE;
}

// Gives up this list's share of the cache; a copied list that uses the same cache keeps its
// renderings.
void CKqImageList::Destroy()
{
    m_cache.reset();
    m_states.clear();
    m_bCreated = FALSE;
}

// Empties the slot but does not remove it, so the states behind it keep their numbers.
void CKqImageList::Destroy(int state)
{
    if (m_bCreated && state >= 0 && state < static_cast<int>(m_states.size()))
        m_states[static_cast<std::size_t>(state)].reset();
}

const QImage* CKqImageList::GetState(int state) const
{
    // Both limits are needed: Destroy() empties m_states but leaves m_nStates as it was. The
    // pointer returned belongs to the list.
    if (state < 0 || state >= m_nStates || state >= static_cast<int>(m_states.size()))
        return nullptr;
    return m_states[static_cast<std::size_t>(state)].get();
}

// An empty state reports 0 by 0, while a state number out of range leaves *out untouched.
void CKqImageList::GetSize(int state, RECT* out) const
{
    const QImage* image = GetState(state);
    if (out && state >= 0 && state < m_nStates)
        *out = RECT{0, 0, image ? image->width() : 0, image ? image->height() : 0};
}

void CKqImageList::GetSize(int state, SIZE* out) const
{
    const QImage* image = GetState(state);
    if (out && state >= 0 && state < m_nStates)
        *out = SIZE{image ? image->width() : 0, image ? image->height() : 0};
}

void CKqImageList::GetRepeatRect(RECT* out) const
{
    if (out)
        *out = m_rcRepeat;
}

void CKqImageList::SetRepeatRect(const RECT* repeat)
{
    if (repeat)
        m_rcRepeat = *repeat;
}

void CKqImageList::SetFillColour(COLORREF colour)
{
    m_fillColour = colour;
}

// Copies part of a state at its original scale. Source mode carries the alpha over unblended, and
// pixels of the rectangle beyond the image stay transparent.
BOOL CKqImageList::GetBitmap(int state, const RECT& rect, QImage* out) const
{
    const QImage* image = GetState(state);
    if (!image || !out)
        return FALSE;
    QImage part(Width(rect), Height(rect), QImage::Format_ARGB32);
    part.fill(Qt::transparent);
    QPainter painter(&part);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), *image, QRect(rect.left, rect.top, Width(rect), Height(rect)));
    // The painter must let go of the image before it is moved out.
    painter.end();
    *out = std::move(part);
    return TRUE;
}

// Looks up a rendering by the size of the rectangle, not its position, and does not make one. Draw
// with KQIL_CACHEONLY puts it there beforehand. The pointer leads into the cache, so hold a Lock
// while using it to keep ClearCache from removing it.
const QImage* CKqImageList::GetBitmap(const RECT* rect, int state) const
{
    if (!rect || state >= m_nStates || !m_cache)
        return nullptr;
    auto it = m_cache->find(CACHEITEM{Width(*rect), Height(*rect), state});
    return it == m_cache->end() ? nullptr : &it->second.image;
}

void CKqImageList::Lock(const RECT& rect, int state)
{
    if (!m_cache)
        return;
    auto it = m_cache->find(CACHEITEM{Width(rect), Height(rect), state});
    if (it != m_cache->end())
        ++it->second.lockCount;
}

void CKqImageList::Unlock(const RECT& rect, int state)
{
    if (!m_cache)
        return;
    auto it = m_cache->find(CACHEITEM{Width(rect), Height(rect), state});
    if (it == m_cache->end())
        return;
    // The value before the decrement is compared, so 1 means the last lock is going. Going from 2
    // to 1 keeps the rendering, going from 1 to 0 removes it from the cache at once.
    if (it->second.lockCount-- == 1)
        m_cache->erase(it);
}

// 0 can mean either an unlocked rendering or none at all.
int CKqImageList::GetLockCount(const RECT& rect, int state) const
{
    if (!m_cache)
        return 0;
    auto it = m_cache->find(CACHEITEM{Width(rect), Height(rect), state});
    return it == m_cache->end() ? 0 : it->second.lockCount;
}

void CKqImageList::ClearCache()
{
    if (!m_cache)
        return;
    // A locked rendering is still in someone's hands.
    std::erase_if(*m_cache, [](const auto& item) { return item.second.lockCount <= 0; });
}

int CKqImageList::GetCacheSize() const
{
    return m_cache ? static_cast<int>(m_cache->size()) : 0;
}

// Splits the target d into nine parts: 0 to 3 are the corners (top left, top right, bottom left,
// bottom right), 4 and 5 the top and bottom edges, 6 and 7 the left and right edges, 8 the centre.
// A band in one direction uses three of them. Several parts start at 0 and not at d.left or d.top,
// so d has to begin at the origin, as RenderBitmap arranges.
void CKqImageList::BreakRects(RECT parts[9], const RECT& d, int w, int h, const RECT& r)
{
    for (int i = 0; i < 9; ++i)
        parts[i] = RECT{};
    // dx and dy are where the fixed right and bottom pieces begin. An image 30 wide with its band
    // from 10 to 20, drawn 100 wide, gives 100 + 20 - 30 = 90, leaving 10 for the right piece.
    const LONG dx = d.right + r.right - w;
    const LONG dy = d.bottom + r.bottom - h;
    const int rw = Width(r);
    const int rh = Height(r);
    if (rh == 0 && rw > 0) {
        parts[0] = RECT{d.left, d.top, d.left + r.left, d.bottom};
        parts[4] = RECT{d.left + r.left, d.top, dx, d.bottom};
        parts[1] = RECT{dx, d.top, d.right, d.bottom};
    } else if (rw == 0 && rh > 0) {
        parts[0] = RECT{0, 0, w, r.top};
        parts[6] = RECT{0, r.top, w, dy};
        parts[2] = RECT{0, dy, w, d.bottom};
    } else if (rw > 0 && rh > 0) {
        parts[0] = RECT{d.left, d.top, d.left + r.left, d.top + r.top};
        parts[4] = RECT{r.left, 0, dx, r.top};
        parts[1] = RECT{dx, d.top, d.right, d.top + r.top};
        parts[6] = RECT{0, r.top, r.left, dy};
        parts[8] = RECT{r.left, r.top, dx, dy};
        parts[7] = RECT{dx, r.top, d.right, dy};
        parts[2] = RECT{d.left, dy, d.left + r.left, d.bottom};
        parts[5] = RECT{r.left, dy, dx, d.bottom};
        parts[3] = RECT{dx, dy, d.right, d.bottom};
    }
}

// The tile is as large as the part, so the piece is drawn once and unscaled.
void CKqImageList::BlitIt(QPainter& painter, const RECT& part, int sx, int sy, const QImage& source)
{
    TileFill(painter, part, Width(part), Height(part), sx, sy, source);
}

// Gives a height at which the band fits a whole number of times. For h = 30, a band of 10 and a
// target of 57, the fixed rows are 20 and the result is 20 + 3 * 10 = 50. DrawIt then stretches
// those 50 rows to 57.
LONG CKqImageList::CalcFixedHeight(const RECT& d, int h, const RECT& r)
{
    const int band = Height(r);
    if (band <= 0)
        return d.bottom;
    const int fixed = h - band;
    return fixed + ((d.bottom - fixed) / band) * band;
}

// Chooses the size to render at, which may differ from the size drawn. Without a band that is the
// image's own size.
void CKqImageList::AdjustRect(const RECT& rect, int w, int h, DWORD flags, RECT* d, RECT* r)
{
    if (AllZero(*r))
        *d = RECT{0, 0, w, h};
    if ((Width(rect) < w || Height(rect) < h) && (flags & (KQIL_SHRINKX | KQIL_SHRINKY))) {
        *d = RECT{0, 0, Width(rect), Height(rect)};
        // In a direction that is too small, the image is rendered at full size with its band
        // switched off, and DrawIt scales it down. An image 40 wide for a space of 25 is rendered
        // 40 wide and then shrunk, so its end pieces do not overlap.
        if ((flags & KQIL_SHRINKX) && Width(rect) < w) {
            d->right = w;
            r->left = r->right = 0;
        }
        if ((flags & KQIL_SHRINKY) && Height(rect) < h) {
            d->bottom = h;
            r->top = r->bottom = 0;
        }
    }
}

// Renders one state into a new image at the origin; only the size of dIn matters. A missing state
// still gives an image of that size, filled or transparent.
QImage CKqImageList::RenderBitmap(const RECT& dIn, const RECT& r, int state, DWORD flags) const
{
    const QImage* source = GetState(state);
    RECT d{0, 0, Width(dIn), Height(dIn)};
    const int w = source ? source->width() : 0;
    const int h = source ? source->height() : 0;
    if (flags & KQIL_FIXEDHEIGHT)
        d.bottom = CalcFixedHeight(d, h, r);
    QImage out(std::max(Width(d), 0), std::max(Height(d), 0), QImage::Format_ARGB32);
    if (out.isNull())
        return out;
    out.fill((flags & KQIL_FILL) ? ColourOf(m_fillColour) : QColor(Qt::transparent));
    if (!source || source->isNull())
        return out;
    QPainter p(&out);
    // Source mode replaces pixels, alpha included, so transparent skin pixels also overwrite the
    // fill made above. The colour seen through them on screen comes from the fillRect in Draw.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (flags & KQIL_TILE) {
        TileFill(p, d, w, h, 0, 0, *source);
        return out;
    }
    // Here the image is drawn once from its top left corner and cut to the target; a larger target
    // keeps its background around it.
    if (AllZero(r) || (flags & KQIL_NOSTRETCH) || (Width(r) == Width(d) && Height(r) == Height(d))) {
        p.drawImage(QPoint(0, 0), *source, QRect(0, 0, Width(d), Height(d)));
        return out;
    }
    RECT parts[9];
    BreakRects(parts, d, w, h, r);
    const int rw = Width(r);
    const int rh = Height(r);
    if (rh == 0 && rw > 0) {
        if (!(flags & KQIL_HOLLOW))
            TileFill(p, parts[4], rw, Height(d), r.left, 0, *source);
        BlitIt(p, parts[0], 0, 0, *source);
        if (!(flags & KQIL_HBANDONLY))
            BlitIt(p, parts[1], r.right, 0, *source);
    } else if (rw == 0 && rh > 0) {
        if (!(flags & KQIL_HOLLOW))
            TileFill(p, parts[6], w, rh, 0, r.top, *source);
        BlitIt(p, parts[0], 0, 0, *source);
        if (!(flags & KQIL_VBANDONLY))
            BlitIt(p, parts[2], 0, r.bottom, *source);
    } else if (rw > 0 && rh > 0) {
        // Edges and centre go first and the corners last. In a target 15 wide, corners of 10
        // overlap: the left one covers 0 to 10, the right one 5 to 15, and the right one wins
        // where they meet.
        TileFill(p, parts[4], rw, r.top, r.left, 0, *source);
        TileFill(p, parts[5], rw, h - r.bottom, r.left, r.bottom, *source);
        TileFill(p, parts[6], r.left, rh, 0, r.top, *source);
        TileFill(p, parts[7], w - r.right, rh, r.right, r.top, *source);
        if (!(flags & KQIL_HOLLOW))
            TileFill(p, parts[8], rw, rh, r.left, r.top, *source);
        BlitIt(p, parts[0], 0, 0, *source);
        BlitIt(p, parts[1], r.right, 0, *source);
        BlitIt(p, parts[2], 0, r.bottom, *source);
        BlitIt(p, parts[3], r.right, r.bottom, *source);
    }
    return out;
}

// d is the size to render at, f the size to draw and the one the cache is keyed by. A hit skips
// rendering and scaling altogether. Draw makes sure m_cache exists before it calls this.
void CKqImageList::DrawIt(QPainter& painter, const RECT& rect, const RECT& d, const RECT& r, const RECT& f, int state,
                          DWORD flags)
{
    const CACHEITEM key{Width(f), Height(f), state};
    auto it = m_cache->find(key);
    if (it == m_cache->end()) {
        QImage rendered = RenderBitmap(d, r, state, flags);
        if (rendered.width() != Width(f) || rendered.height() != Height(f))
            rendered = rendered.scaled(Width(f), Height(f), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        it = m_cache->emplace(key, CCacheItem{state, 0, Width(f), Height(f), std::move(rendered)}).first;
    }
    painter.drawImage(QPoint(rect.left, rect.top), it->second.image);
}

void CKqImageList::Draw(QPainter& painter, const RECT& rect, int state, DWORD flags, const RECT* repeat)
{
    if (state < 0 || state >= m_nStates || Width(rect) <= 0 || Height(rect) <= 0)
        return;
    // Destroy() drops the cache but not m_nStates, so a draw can get here without one.
    if (!m_cache)
        m_cache = std::make_shared<CBitmapCache>();
    // A working copy: AdjustRect may clear one direction of it, and m_rcRepeat must not change
    // with it.
    RECT r = repeat ? *repeat : m_rcRepeat;
    const QImage* source = GetState(state);
    const int w = source ? source->width() : 0;
    const int h = source ? source->height() : 0;
    RECT d{0, 0, Width(rect), Height(rect)};
    if (!(flags & (KQIL_CACHEONLY | KQIL_NOSTRETCH | KQIL_FIXEDHEIGHT)))
        AdjustRect(rect, w, h, flags, &d, &r);
    // Only prepares the rendering and leaves the painter alone. AdjustRect was skipped for this
    // flag, so the key has the size of rect, which is what GetBitmap and Lock search for.
    if (flags & KQIL_CACHEONLY) {
        const CACHEITEM key{Width(d), Height(d), state};
        if (!m_cache->count(key))
            m_cache->emplace(key, CCacheItem{state, 0, Width(d), Height(d), RenderBitmap(d, r, state, flags)});
        return;
    }
    painter.save();
    if (flags & KQIL_HOLLOW) {
        const QRect whole(rect.left, rect.top, Width(rect), Height(rect));
        // Takes the centre out of the clip so that neither the fill nor the image touches it. With
        // an image of 30, a band from 10 to 20 and a rect from 0 to 100, it starts at 10 and is
        // (100 + 20 - 30) - 10 = 80 wide.
        const QRect centre(rect.left + r.left, rect.top + r.top,
                           (rect.right + r.right - m_size.cx) - (rect.left + r.left),
                           (rect.bottom + r.bottom - m_size.cy) - (rect.top + r.top));
        painter.setClipRegion(QRegion(whole).subtracted(QRegion(centre)));
    }
    if (flags & KQIL_FILL)
        painter.fillRect(QRect(rect.left, rect.top, Width(rect), Height(rect)), ColourOf(m_fillColour));
    // A shrinking direction ends at the size of rect, whatever size was rendered; the other keeps
    // the rendered size.
    RECT f = d;
    if ((flags & (KQIL_SHRINKX | KQIL_SHRINKY)) && !(flags & KQIL_FIXEDHEIGHT)) {
        if (flags & KQIL_SHRINKX)
            f.right = f.left + Width(rect);
        if (flags & KQIL_SHRINKY)
            f.bottom = f.top + Height(rect);
    }
    DrawIt(painter, rect, d, r, f, state, flags);
    painter.restore();
}

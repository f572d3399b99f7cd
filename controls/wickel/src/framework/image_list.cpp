// Skin image lists: state images drawn at any size by repeating an inner
// band, with their renderings kept per size and state.
#include "wickel/image_list.h"

#include "wickel/module.h"

#include <QPainter>
#include <QRegion>

#include <cstdio>
#include <map>
#include <string>

namespace {

std::map<std::wstring, std::shared_ptr<const QImage>>& SharedImages()
{
    static std::map<std::wstring, std::shared_ptr<const QImage>> images;
    return images;
}

std::shared_ptr<const QImage> LoadShared(HINSTANCE module, LPCWSTR name)
{
    const std::wstring key = KQCtlSkinKey(module, name);
    if (key.empty())
        return nullptr;
    auto& images = SharedImages();
    auto it = images.find(key);
    return it == images.end() ? nullptr : it->second;
}

std::wstring HexName(int id)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"%x", static_cast<unsigned>(id));
    return text;
}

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

QColor ColourOf(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Fills `area` of the target with copies of the tile at (sx, sy) of the
// source, cutting the last column and row to the area.
void TileFill(QPainter& target, const RECT& area, int tileWidth, int tileHeight, int sx, int sy, const QImage& source)
{
    if (Width(area) <= 0 || Height(area) <= 0 || tileWidth <= 0 || tileHeight <= 0)
        return;
    for (int y = area.top; y < area.bottom; y += tileHeight) {
        const int h = std::min(tileHeight, area.bottom - y);
        for (int x = area.left; x < area.right; x += tileWidth) {
            const int w = std::min(tileWidth, area.right - x);
            target.drawImage(QPoint(x, y), source, QRect(sx, sy, w, h));
        }
    }
}

} // namespace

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

CKqImageList::CKqImageList() : m_fillColour(KQCtlGetBackgroundColor())
{
}

CKqImageList::CKqImageList(const CKqImageList& other) = default;

CKqImageList& CKqImageList::operator=(const CKqImageList& other) = default;

CKqImageList::~CKqImageList()
{
    Destroy();
}

void CKqImageList::Finish(const RECT* repeat)
{
    if (!m_states.empty() && m_states[0])
        m_size = SIZE{m_states[0]->width(), m_states[0]->height()};
    if (repeat)
        m_rcRepeat = *repeat;
    if (!m_cache)
        m_cache = std::make_shared<Cache>();
    m_bCreated = TRUE;
}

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
    for (int i = 0; i < count && ids; ++i)
        m_states.push_back(LoadShared(module, HexName(ids[i]).c_str()));
    m_nStates = ids ? count : 0;
    Finish(repeat);
    return TRUE;
}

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
        m_states.push_back(image);
        ++m_nStates;
    }
    Finish(repeat);
    return TRUE;
}

BOOL CKqImageList::AddStateFromRect(int sourceState, const RECT* rect)
{
    QImage part;
    if (!rect || !GetBitmap(sourceState, *rect, &part))
        return FALSE;
    m_states.push_back(std::make_shared<const QImage>(std::move(part)));
    ++m_nStates;
    return TRUE;
}

void CKqImageList::Destroy()
{
    m_cache.reset();
    m_states.clear();
    m_bCreated = FALSE;
}

void CKqImageList::Destroy(int state)
{
    if (m_bCreated && state >= 0 && state < static_cast<int>(m_states.size()))
        m_states[static_cast<std::size_t>(state)].reset();
}

const QImage* CKqImageList::GetState(int state) const
{
    if (state < 0 || state >= m_nStates || state >= static_cast<int>(m_states.size()))
        return nullptr;
    return m_states[static_cast<std::size_t>(state)].get();
}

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
    painter.end();
    *out = std::move(part);
    return TRUE;
}

const QImage* CKqImageList::GetBitmap(const RECT* rect, int state) const
{
    if (!rect || state >= m_nStates || !m_cache)
        return nullptr;
    auto it = m_cache->find(CacheKey{Width(*rect), Height(*rect), state});
    return it == m_cache->end() ? nullptr : &it->second.image;
}

void CKqImageList::Lock(const RECT& rect, int state)
{
    if (!m_cache)
        return;
    auto it = m_cache->find(CacheKey{Width(rect), Height(rect), state});
    if (it != m_cache->end())
        ++it->second.lockCount;
}

void CKqImageList::Unlock(const RECT& rect, int state)
{
    if (!m_cache)
        return;
    auto it = m_cache->find(CacheKey{Width(rect), Height(rect), state});
    if (it == m_cache->end())
        return;
    if (it->second.lockCount-- == 1)
        m_cache->erase(it);
}

int CKqImageList::GetLockCount(const RECT& rect, int state) const
{
    if (!m_cache)
        return 0;
    auto it = m_cache->find(CacheKey{Width(rect), Height(rect), state});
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

QImage CKqImageList::RenderBitmap(const RECT& dIn, const RECT& r, int state, DWORD flags) const
{
    const QImage* source = GetState(state);
    RECT d{0, 0, Width(dIn), Height(dIn)};
    const int w = source ? source->width() : 0;
    const int h = source ? source->height() : 0;
    const int band = Height(r);
    if ((flags & KQIL_FIXEDHEIGHT) && band > 0) {
        const int fixed = h - band;
        d.bottom = fixed + ((d.bottom - fixed) / band) * band;
    }
    QImage out(std::max(Width(d), 0), std::max(Height(d), 0), QImage::Format_ARGB32);
    if (out.isNull())
        return out;
    out.fill((flags & KQIL_FILL) ? ColourOf(m_fillColour) : QColor(Qt::transparent));
    if (!source || source->isNull())
        return out;
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (flags & KQIL_TILE) {
        TileFill(p, d, w, h, 0, 0, *source);
        return out;
    }
    if (AllZero(r) || (flags & KQIL_NOSTRETCH) || (Width(r) == Width(d) && Height(r) == Height(d))) {
        p.drawImage(QPoint(0, 0), *source, QRect(0, 0, Width(d), Height(d)));
        return out;
    }
    const int dx = d.right + r.right - w;
    const int dy = d.bottom + r.bottom - h;
    const int rw = Width(r);
    const int rh = Height(r);
    auto blit = [&](const RECT& part, int sx, int sy) {
        TileFill(p, part, Width(part), Height(part), sx, sy, *source);
    };
    if (rh == 0 && rw > 0) {
        if (!(flags & KQIL_HOLLOW))
            TileFill(p, RECT{d.left + r.left, d.top, dx, d.bottom}, rw, Height(d), r.left, 0, *source);
        blit(RECT{d.left, d.top, d.left + r.left, d.bottom}, 0, 0);
        if (!(flags & KQIL_HBANDONLY))
            blit(RECT{dx, d.top, d.right, d.bottom}, r.right, 0);
    } else if (rw == 0 && rh > 0) {
        if (!(flags & KQIL_HOLLOW))
            TileFill(p, RECT{0, r.top, w, dy}, w, rh, 0, r.top, *source);
        blit(RECT{0, 0, w, r.top}, 0, 0);
        if (!(flags & KQIL_VBANDONLY))
            blit(RECT{0, dy, w, d.bottom}, 0, r.bottom);
    } else if (rw > 0 && rh > 0) {
        TileFill(p, RECT{r.left, 0, dx, r.top}, rw, r.top, r.left, 0, *source);
        TileFill(p, RECT{r.left, dy, dx, d.bottom}, rw, h - r.bottom, r.left, r.bottom, *source);
        TileFill(p, RECT{0, r.top, r.left, dy}, r.left, rh, 0, r.top, *source);
        TileFill(p, RECT{dx, r.top, d.right, dy}, w - r.right, rh, r.right, r.top, *source);
        if (!(flags & KQIL_HOLLOW))
            TileFill(p, RECT{r.left, r.top, dx, dy}, rw, rh, r.left, r.top, *source);
        blit(RECT{d.left, d.top, d.left + r.left, d.top + r.top}, 0, 0);
        blit(RECT{dx, d.top, d.right, d.top + r.top}, r.right, 0);
        blit(RECT{d.left, dy, d.left + r.left, d.bottom}, 0, r.bottom);
        blit(RECT{dx, dy, d.right, d.bottom}, r.right, r.bottom);
    }
    return out;
}

void CKqImageList::Draw(QPainter& painter, const RECT& rect, int state, DWORD flags, const RECT* repeat)
{
    if (state < 0 || state >= m_nStates || Width(rect) <= 0 || Height(rect) <= 0)
        return;
    if (!m_cache)
        m_cache = std::make_shared<Cache>();
    RECT r = repeat ? *repeat : m_rcRepeat;
    const QImage* source = GetState(state);
    const int w = source ? source->width() : 0;
    const int h = source ? source->height() : 0;
    RECT d{0, 0, Width(rect), Height(rect)};
    if (!(flags & (KQIL_CACHEONLY | KQIL_NOSTRETCH | KQIL_FIXEDHEIGHT))) {
        if (AllZero(r))
            d = RECT{0, 0, w, h};
        if ((Width(rect) < w || Height(rect) < h) && (flags & (KQIL_SHRINKX | KQIL_SHRINKY))) {
            d = RECT{0, 0, Width(rect), Height(rect)};
            if ((flags & KQIL_SHRINKX) && Width(rect) < w) {
                d.right = w;
                r.left = r.right = 0;
            }
            if ((flags & KQIL_SHRINKY) && Height(rect) < h) {
                d.bottom = h;
                r.top = r.bottom = 0;
            }
        }
    }
    if (flags & KQIL_CACHEONLY) {
        const CacheKey key{Width(d), Height(d), state};
        if (!m_cache->count(key))
            (*m_cache)[key].image = RenderBitmap(d, r, state, flags);
        return;
    }
    painter.save();
    if (flags & KQIL_HOLLOW) {
        const QRect whole(rect.left, rect.top, Width(rect), Height(rect));
        const QRect centre(rect.left + r.left, rect.top + r.top,
                           (rect.right + r.right - m_size.cx) - (rect.left + r.left),
                           (rect.bottom + r.bottom - m_size.cy) - (rect.top + r.top));
        painter.setClipRegion(QRegion(whole).subtracted(QRegion(centre)));
    }
    if (flags & KQIL_FILL)
        painter.fillRect(QRect(rect.left, rect.top, Width(rect), Height(rect)), ColourOf(m_fillColour));
    RECT f = d;
    if ((flags & (KQIL_SHRINKX | KQIL_SHRINKY)) && !(flags & KQIL_FIXEDHEIGHT)) {
        if (flags & KQIL_SHRINKX)
            f.right = f.left + Width(rect);
        if (flags & KQIL_SHRINKY)
            f.bottom = f.top + Height(rect);
    }
    const CacheKey key{Width(f), Height(f), state};
    auto it = m_cache->find(key);
    if (it == m_cache->end()) {
        QImage rendered = RenderBitmap(d, r, state, flags);
        if (rendered.width() != Width(f) || rendered.height() != Height(f))
            rendered = rendered.scaled(Width(f), Height(f), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        it = m_cache->emplace(key, CacheItem{0, std::move(rendered)}).first;
    }
    painter.drawImage(QPoint(rect.left, rect.top), it->second.image);
    painter.restore();
}

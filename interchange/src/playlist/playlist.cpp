#include "playlist/playlist.h"

#include <algorithm>
#include <cwchar>
#include <new>

namespace HJ {

namespace {

// Wide enough for a position plus a length without overflow.
__extension__ typedef __int128 WideCount;

// Whether two entries of one track cover a common stretch of the timeline.
// Positions compare only between entries at one rate: a builder's entries at
// another rate (samples beside frames) were rounded, or left unconverted where
// no conversion exists, so their units cannot be trusted against each other.
// An empty entry covers nothing.
bool Overlap(const PlaylistEntry& a, const PlaylistEntry& b)
{
    if (a.length == 0 || b.length == 0)
        return false;
    if (a.rate.numerator != b.rate.numerator || a.rate.denominator != b.rate.denominator)
        return false;
    const WideCount endA = static_cast<WideCount>(a.position) + a.length;
    const WideCount endB = static_cast<WideCount>(b.position) + b.length;
    return std::min(endA, endB) > std::max<WideCount>(a.position, b.position);
}

} // namespace

Playlist::Playlist() = default;

Playlist::~Playlist()
{
    Clear();
}

HRESULT Playlist::Create(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* playlist = new (std::nothrow) Playlist();
    if (!playlist)
        return E_OUTOFMEMORY;
    const HRESULT hr = playlist->QueryInterface(iid, out);
    if (FAILED(hr))
        delete playlist;
    return hr;
}

HRESULT Playlist::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_PlaylistIF) {
        *out = static_cast<PlaylistIF*>(this);
        AddRef();
        return S_OK;
    }
    return Unknown::QueryInterface(iid, out);
}

HRESULT Playlist::Initialize()
{
    return S_OK;
}

HRESULT Playlist::SetRange(LONGLONG markIn, LONGLONG markOut, const Rational* rate)
{
    if (!rate)
        return E_POINTER;
    m_markIn = markIn;
    m_markOut = markOut;
    m_rate = *rate;
    return S_OK;
}

HRESULT Playlist::GetRange(LONGLONG* markIn, LONGLONG* markOut, Rational* rate)
{
    if (!markIn || !markOut || !rate)
        return E_POINTER;
    *markIn = m_markIn;
    *markOut = m_markOut;
    *rate = m_rate;
    return S_OK;
}

Playlist::Tracks* Playlist::tracksOf(LONG kind)
{
    if (kind == 0)
        return &m_picture;
    if (kind == 1)
        return &m_sound;
    return nullptr;
}

Playlist::Track* Playlist::trackAt(Tracks& tracks, ULONG index)
{
    try {
        while (tracks.size() <= index)
            tracks.push_back(std::make_unique<Track>());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return tracks[index].get();
}

HRESULT Playlist::trackOf(LONG kind, ULONG index, Track** out)
{
    Tracks* tracks = tracksOf(kind);
    if (!tracks)
        return E_INVALIDARG;
    *out = trackAt(*tracks, index);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT Playlist::AppendEntry(LONG kind, ULONG track, const PlaylistEntry* entry)
{
    if (!entry)
        return E_POINTER;
    Track* t = nullptr;
    if (const HRESULT hr = trackOf(kind, track, &t); FAILED(hr))
        return hr;
    // A piece of negative length, or one over a stretch that another piece of
    // the track already covers, would play media backwards or twice.
    if (entry->length < 0)
        return E_INVALIDARG;
    for (const auto& held : t->entries)
        if (Overlap(*held, *entry))
            return E_INVALIDARG;
    auto copy = std::unique_ptr<PlaylistEntry>(new (std::nothrow) PlaylistEntry(*entry));
    if (!copy)
        return E_OUTOFMEMORY;
    // The name is copied up to its terminator; a caller's unterminated name is cut to the field.
    const std::size_t length = wcsnlen(entry->fileName, kPlaylistFileNameUnits - 1);
    std::fill(std::begin(copy->fileName) + length, std::end(copy->fileName), L'\0');
    try {
        t->entries.push_back(std::move(copy));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT Playlist::GetTrackCount(LONG kind, int* count)
{
    Tracks* tracks = tracksOf(kind);
    if (!tracks)
        return E_INVALIDARG;
    if (!count)
        return E_POINTER;
    *count = static_cast<int>(
        std::count_if(tracks->begin(), tracks->end(), [](const auto& t) { return !t->entries.empty(); }));
    return S_OK;
}

HRESULT Playlist::Rewind(LONG kind, ULONG track)
{
    Track* t = nullptr;
    if (const HRESULT hr = trackOf(kind, track, &t); FAILED(hr))
        return hr;
    t->cursor = t->entries.begin();
    t->rewound = true;
    return S_OK;
}

HRESULT Playlist::GetNextEntry(LONG kind, ULONG track, PlaylistEntry** out)
{
    if (!out)
        return E_POINTER;
    Track* t = nullptr;
    if (const HRESULT hr = trackOf(kind, track, &t); FAILED(hr))
        return hr;
    if (!t->rewound || t->cursor == t->entries.end())
        return E_FAIL;
    *out = t->cursor->get();
    ++t->cursor;
    return S_OK;
}

HRESULT Playlist::Clear()
{
    m_picture.clear();
    m_sound.clear();
    return S_OK;
}

HRESULT Playlist::TakeLastEntry(LONG kind, ULONG track, PlaylistEntry* out)
{
    if (!out)
        return E_POINTER;
    Track* t = nullptr;
    if (const HRESULT hr = trackOf(kind, track, &t); FAILED(hr))
        return hr;
    if (t->entries.empty())
        return E_FAIL;
    auto last = std::prev(t->entries.end());
    // A cursor resting on the entry taken back moves to the end, never onto freed memory.
    if (t->rewound && t->cursor == last)
        t->cursor = t->entries.end();
    *out = **last;
    t->entries.erase(last);
    return S_OK;
}

} // namespace HJ

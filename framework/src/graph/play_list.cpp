#include <pendra/play_list.h>

#include <algorithm>
#include <new>

namespace {
// Where no entry bounds a span, it is widened to the whole time line. The
// table once used ±0x3FFFFFFE for that; a span reaching further keeps its own
// bound, so that widening never shrinks or inverts it.
constexpr int64_t kWholeTimeStart = -1073741822;
constexpr int64_t kWholeTimeStop = 1073741822;
} // namespace

CKQPlayList::CKQPlayList(const tagKQPLAYLIST* record) : CKQPlayList()
{
    if (record)
        *this = *record;
}

CKQPlayList& CKQPlayList::operator=(const tagKQPLAYLIST& record)
{
    // The new object is referenced before the old one goes: self-assignment is safe.
    if (record.pObject)
        record.pObject->AddRef();
    IUnknown* old = pObject;
    llStart = record.llStart;
    llDuration = record.llDuration;
    lKind = record.lKind;
    pObject = record.pObject;
    if (old)
        old->Release();
    return *this;
}

CKQPlayList::~CKQPlayList()
{
    if (pObject)
        pObject->Release();
}

CKQPlayList CKQPlayListArray::GetPlayList(ULONG index) const
{
    return index < m_entries.size() ? m_entries[index] : CKQPlayList();
}

CKQPlayList& CKQPlayListArray::operator[](ULONG index)
{
    if (index < m_entries.size())
        return m_entries[index];
    m_none = CKQPlayList();
    return m_none;
}

const CKQPlayList& CKQPlayListArray::operator[](ULONG index) const
{
    static const CKQPlayList kNone;
    return index < m_entries.size() ? m_entries[index] : kNone;
}

int64_t CKQPlayListArray::FindIndexFromTime(int64_t t, int64_t from) const
{
    int64_t last = static_cast<int64_t>(m_entries.size()) - 1;
    while (from < last) {
        int64_t mid = (from + last + 1) / 2;
        if (m_entries[static_cast<size_t>(mid)].llStart <= t)
            from = mid;
        else
            last = mid - 1;
    }
    return from;
}

HRESULT CKQPlayListArray::InsertAt(size_t index, const tagKQPLAYLIST* record)
{
    try {
        m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(index), CKQPlayList(record));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CKQPlayListArray::AddPlayList(const tagKQPLAYLIST* record)
{
    if (!record)
        return E_POINTER;
    size_t index = m_entries.size();
    if (!m_entries.empty() && record->llStart <= m_entries.back().llStart)
        index = static_cast<size_t>(FindIndexFromTime(record->llStart, -1) + 1);
    return InsertAt(index, record);
}

HRESULT CKQPlayListArray::AddPlayLists(ULONG count, const tagKQPLAYLIST* records)
{
    if (count > 0 && !records)
        return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
        HRESULT hr = AddPlayList(&records[i]);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CKQPlayListArray::RemovePlayList(ULONG index)
{
    if (index >= m_entries.size())
        return E_INVALIDARG;
    m_entries.erase(m_entries.begin() + index);
    return S_OK;
}

void CKQPlayListArray::RemovePlayLists(int64_t start, int64_t duration)
{
    if (duration <= 0)
        return;
    const int64_t count = static_cast<int64_t>(m_entries.size());
    int64_t first = FindIndexFromTime(start, -1);
    if (first < 0 ||
        start >= m_entries[static_cast<size_t>(first)].llStart + m_entries[static_cast<size_t>(first)].llDuration)
        ++first;
    if (first >= count)
        return;
    int64_t last = FindIndexFromTime(start + duration, first - 1);
    if (last >= 0 && m_entries[static_cast<size_t>(last)].llStart < start + duration)
        ++last;
    if (last > first)
        m_entries.erase(m_entries.begin() + first, m_entries.begin() + last);
}

ULONG CKQPlayListArray::TimeToIndex(int64_t t) const
{
    int64_t i = FindIndexFromTime(t, -1);
    if (i < 0 || !m_entries[static_cast<size_t>(i)].Hit(t))
        return KQPLAYLIST_NOTFOUND;
    return static_cast<ULONG>(i);
}

void CKQPlayListArray::QtzSpanToNearestBoundaries(int64_t& start, int64_t& stop) const
{
    const int64_t wholeStart = std::min(kWholeTimeStart, start);
    const int64_t wholeStop = std::max(kWholeTimeStop, stop);
    if (m_entries.empty()) {
        start = wholeStart;
        stop = wholeStop;
        return;
    }
    auto end = [](const CKQPlayList& entry) { return entry.llStart + entry.llDuration; };
    const int64_t i = FindIndexFromTime(start, -1);
    if (i < 0)
        start = wholeStart;
    else if (start >= end(m_entries[static_cast<size_t>(i)]))
        start = end(m_entries[static_cast<size_t>(i)]);
    else
        start = m_entries[static_cast<size_t>(i)].llStart;

    const int64_t j = FindIndexFromTime(stop, i);
    if (j < 0) {
        stop = m_entries.front().llStart;
        return;
    }
    const CKQPlayList& entry = m_entries[static_cast<size_t>(j)];
    if (stop == entry.llStart)
        return;
    if (stop <= end(entry))
        stop = end(entry);
    else if (static_cast<size_t>(j) + 1 < m_entries.size())
        stop = m_entries[static_cast<size_t>(j) + 1].llStart;
    else
        stop = wholeStop;
}

HRESULT CKQPlayListArray::FillHoles(int64_t start, int64_t stop)
{
    tagKQPLAYLIST gap{start, 0, KQPLAYLIST_GAP, nullptr};
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const int64_t entryStart = m_entries[i].llStart;
        if (entryStart > gap.llStart) {
            gap.llDuration = entryStart - gap.llStart;
            HRESULT hr = InsertAt(i, &gap);
            if (FAILED(hr))
                return hr;
            ++i;
        }
        gap.llStart = m_entries[i].llStart + m_entries[i].llDuration;
    }
    if (stop > gap.llStart) {
        gap.llDuration = stop - gap.llStart;
        return InsertAt(m_entries.size(), &gap);
    }
    return S_OK;
}

HRESULT CKQEnumPlayLists::CreateInstance(CKQEnumPlayLists** out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CKQEnumPlayLists;
    return *out ? S_OK : E_OUTOFMEMORY;
}

CKQEnumPlayLists::CKQEnumPlayLists(IKQEnumPlayList* source)
{
    if (!source)
        return;
    source->Reset();
    tagKQPLAYLIST record{};
    while (source->Next(1, &record, nullptr) == S_OK) {
        AddPlayList(&record);
        if (record.pObject)
            record.pObject->Release();
    }
}

CKQEnumPlayLists::CKQEnumPlayLists(const CKQEnumPlayLists& other) : RecordEnumerator(), CKQPlayListArray(other)
{
}

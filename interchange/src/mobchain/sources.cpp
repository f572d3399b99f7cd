/*
 * Models where media comes from: segment sources hold distinct ranges, source lists hold sources,
 * sources hold slots of references to other mobs, and stream infos hold chunks. A reference enters
 * at AddSlotSegment, which finds the source by mob ID and lets that source find or create the
 * slot. Lists, sources and slots are walked with a Reset call and then Next calls; each object has
 * a single cursor, so two walks over the same object disturb each other. FindSource, FindSlot,
 * NextSource and NextSlot add a reference that the caller must release, while GetChunkAt and
 * FindChunk lend plain pointers.
 */
#include "mobchain/mob_chain.h"

namespace HJ {

// ---- segment sources ----

void MobChainSegmentSource::Initialize(const MobID& id, bool flag)
{
    m_id = id;
    m_flag = flag;
}

void MobChainSegmentSource::SetCapture(const GUID& capture, bool leftSide)
{
    m_capture = capture;
    m_leftSide = leftSide;
}

// A segment is a duplicate when its start and end both match one already held: with start 10 and
// length 5 stored, another 10/5 returns S_FALSE, while 10/6 is added. Ownership moves only on
// S_OK, so after S_FALSE the caller still holds the entry.
HRESULT MobChainSegmentSource::AddSegment(std::unique_ptr<MobChainSegmentEntry>& entry)
{
    for (const auto& s : m_segments)
        if (s->sourceStart == entry->sourceStart &&
            WrappingAdd(s->sourceStart, s->length) == WrappingAdd(entry->sourceStart, entry->length))
            return S_FALSE;
    m_segments.push_back(std::move(entry));
    return S_OK;
}

// Lends a pointer that this source still owns; an index outside the list gives null.
MobChainSegmentEntry* MobChainSegmentSource::GetSegmentAt(LONG index)
{
    if (index < 0 || index >= GetSegmentCount())
        return nullptr;
    return m_segments[static_cast<std::size_t>(index)].get();
}

// Takes the highest segment end, not a sum: ranges 0 to 10 and 20 to 25 give 25 here but 15 from
// GetTotalLength. Because the search starts at 0, an empty source, or one whose ends are all
// negative, gives 0.
LONGLONG MobChainSegmentSource::GetEnd() const
{
    LONGLONG end = 0;
    for (const auto& s : m_segments)
        end = std::max(end, WrappingAdd(s->sourceStart, s->length));
    return end;
}

LONGLONG MobChainSegmentSource::GetTotalLength() const
{
    LONGLONG total = 0;
    for (const auto& s : m_segments)
        total = WrappingAdd(total, s->length);
    return total;
}

// Makes a new entry for each segment and rebuilds the list through AddSegment. The unique_ptr
// frees the copy if an allocation throws; after release() the caller owns the raw pointer.
HRESULT MobChainSegmentSource::Clone(MobChainSegmentSource** out) const
{
    if (!out)
        return E_POINTER;
    auto copy = std::make_unique<MobChainSegmentSource>();
    copy->Initialize(m_id, m_flag);
    copy->SetCapture(m_capture, m_leftSide);
    for (const auto& s : m_segments) {
        auto entry = std::make_unique<MobChainSegmentEntry>(*s);
        copy->AddSegment(entry);
    }
    *out = copy.release();
    return S_OK;
}

// Compares the ID, flag, capture and side; the segments take no part, so two sources with
// different ranges can be equal. A difference comes back as E_FAIL rather than S_FALSE, so
// SUCCEEDED tells the two apart.
HRESULT MobChainSegmentSource::IsEqual(const MobChainSegmentSource* other) const
{
    if (!other)
        return E_POINTER;
    const bool same = m_id == other->m_id && m_flag == other->m_flag && m_capture == other->m_capture &&
                      IsLeftSide() == other->IsLeftSide();
    return same ? S_OK : E_FAIL;
}

// ---- source slots ----

HRESULT MobChainSourceSlot::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    TESSEL_ANSWER(MobChainSourceSlotIF)
    return Unknown::QueryInterface(iid, out);
}

HRESULT MobChainSourceSlot::Initialize(LONG kind, LONG trackNumber)
{
    m_kind = kind;
    m_trackNumber = trackNumber;
    return S_OK;
}

// A start occurs once per slot: a second reference at the same start is refused with E_UNEXPECTED,
// even when it names another mob.
HRESULT MobChainSourceSlot::AddReference(LONGLONG start, const MobID& mobID, LONG sourceTrack, LONGLONG sourceStart,
                                         LONG flag)
{
    for (const Reference& r : m_references)
        if (r.start == start)
            return E_UNEXPECTED;
    m_references.push_back({start, 1, mobID, sourceTrack, sourceStart, flag});
    return S_OK;
}

HRESULT MobChainSourceSlot::ResetReferences()
{
    m_cursor = 0;
    return S_OK;
}

// The pointers are checked before the cursor moves, so a call with a null argument skips no
// reference. E_FAIL marks the end of the walk and leaves the outputs untouched.
HRESULT MobChainSourceSlot::NextReference(LONGLONG* start, MobID* mobID, LONG* sourceTrack, LONGLONG* sourceStart,
                                          LONG* flag)
{
    if (!start || !mobID || !sourceTrack || !sourceStart || !flag)
        return E_POINTER;
    if (m_cursor >= m_references.size())
        return E_FAIL;
    const Reference& r = m_references[m_cursor++];
    *start = r.start;
    *mobID = r.mobID;
    *sourceTrack = r.sourceTrack;
    *sourceStart = r.sourceStart;
    *flag = r.flag;
    return S_OK;
}

// ---- sources ----

HRESULT MobChainSource::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    TESSEL_ANSWER(MobChainSourceIF)
    return Unknown::QueryInterface(iid, out);
}

void MobChainSource::setCommon(const MobID& id, Rational rate, LONG dropFrame)
{
    m_id = id;
    m_rate = rate;
    m_dropFrame = dropFrame;
}

HRESULT MobChainSource::AddReference(LONG kind, LONG trackNumber, LONGLONG start, const MobID& mobID, LONG sourceTrack,
                                     LONGLONG sourceStart, LONG flag)
{
    MobChainSourceSlotIF* found = nullptr;
    HRESULT hr = FindSlot(kind, trackNumber, &found);
    // FindSlot reports a missing slot as S_FALSE, which is not a failure, so it is the null
    // pointer that leads to the creation below.
    if (FAILED(hr))
        return hr;
    IFPtr<MobChainSourceSlotIF> slot;
    if (found) {
        // The smart pointer takes its own reference, so the one FindSlot added is given back at
        // once.
        slot = found;
        found->Release();
    } else {
        MobChainSourceSlotIF* made = nullptr;
        hr = CreateAndQuery<MobChainSourceSlot>(IID_MobChainSourceSlotIF, reinterpret_cast<void**>(&made));
        if (FAILED(hr))
            return hr;
        slot = made;
        made->Release();
        hr = slot->Initialize(kind, trackNumber);
        if (FAILED(hr))
            return hr;
        // Stored only once Initialize has succeeded, so FindSlot cannot return a half-made slot. A
        // new slot has no references yet, so the duplicate check in the call below cannot refuse
        // its first one.
        m_slots.push_back(slot);
    }
    return slot->AddReference(start, mobID, sourceTrack, sourceStart, flag);
}

HRESULT MobChainSource::FindSlot(LONG kind, LONG trackNumber, MobChainSourceSlotIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (auto& slot : m_slots) {
        if (slot->GetEssenceKind() == kind && slot->GetTrackNumber() == trackNumber) {
            *out = slot.get();
            slot->AddRef();
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT MobChainSource::GetRate(Rational* out)
{
    if (!out)
        return E_POINTER;
    *out = m_rate;
    return S_OK;
}

HRESULT MobChainSource::GetFlag(BYTE* out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<BYTE>(m_dropFrame & 0xFF);
    return S_OK;
}

HRESULT MobChainSource::ResetSlots()
{
    m_cursor = 0;
    return S_OK;
}

// Slots come out in the order they were created. The size is compared afresh on each call, so a
// slot appended during a walk is still reached.
HRESULT MobChainSource::NextSlot(MobChainSourceSlotIF** out)
{
    if (!out)
        return E_POINTER;
    if (m_cursor >= m_slots.size())
        return E_FAIL;
    *out = m_slots[m_cursor++].get();
    (*out)->AddRef();
    return S_OK;
}

HRESULT MobChainTapeSource::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    TESSEL_ANSWER(MobChainTapeSourceIF)
    return MobChainSource::QueryInterface(iid, out);
}

HRESULT MobChainTapeSource::Initialize(const MobID& id, const wchar_t* tapeName, Rational rate, LONG dropFrame)
{
    // A std::wstring must not be assigned from a null pointer, so a missing name becomes an empty
    // one.
    m_tapeName = tapeName ? tapeName : L"";
    setCommon(id, rate, dropFrame);
    return S_OK;
}

HRESULT MobChainTapeSource::GetTapeName(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    *out = m_tapeName;
    return S_OK;
}

HRESULT MobChainFilmSource::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    TESSEL_ANSWER(MobChainFilmSourceIF)
    return MobChainSource::QueryInterface(iid, out);
}

HRESULT MobChainFilmSource::Initialize(const MobID& id, Rational rate, const EdgeCode* edgeCode)
{
    // Without an edge code a value-initialized record is kept, so GetEdgeCode succeeds either way
    // and its result does not tell whether a code was given.
    m_edgeCode = edgeCode ? edgeCode->GetRecord() : tagEDGECODE{};
    // Film passes 0 as the drop-frame value, so GetFlag gives 0 for a film source.
    setCommon(id, rate, 0);
    return S_OK;
}

HRESULT MobChainFilmSource::GetEdgeCode(EdgeCode* out)
{
    if (!out)
        return E_POINTER;
    *out = EdgeCode(m_edgeCode);
    return S_OK;
}

HRESULT MobChainDISource::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    TESSEL_ANSWER(MobChainDISourceIF)
    return MobChainSource::QueryInterface(iid, out);
}

HRESULT MobChainDISource::Initialize(const MobID& id, Rational rate, LONG dropFrame)
{
    setCommon(id, rate, dropFrame);
    return S_OK;
}

// ---- source lists ----

HRESULT MobChainSourceList::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    TESSEL_ANSWER(MobChainSourceListIF)
    return Unknown::QueryInterface(iid, out);
}

// Refusing a mob ID that is already present means FindSource has at most one match among the
// sources added.
HRESULT MobChainSourceList::AddSource(MobChainSourceIF* source)
{
    if (!source)
        return E_POINTER;
    for (auto& s : m_sources)
        if (*s->GetMobID() == *source->GetMobID())
            return E_UNEXPECTED;
    m_sources.emplace_back(source);
    return S_OK;
}

HRESULT MobChainSourceList::AddSlotSegment(const MobID& mobID, LONG kind, LONG trackNumber, LONGLONG start,
                                           const MobID& referenceID, LONG sourceTrack, LONGLONG sourceStart, LONG flag)
{
    MobChainSourceIF* found = nullptr;
    HRESULT hr = FindSource(mobID, &found);
    if (FAILED(hr))
        return hr;
    // The source must have been added beforehand. Unlike a slot, a missing source is not created
    // on demand.
    if (!found)
        return E_UNEXPECTED;
    IFPtr<MobChainSourceIF> source(found);
    found->Release();
    hr = source->AddReference(kind, trackNumber, start, referenceID, sourceTrack, sourceStart, flag);
    // Counted only after success, so a refused duplicate start does not raise the total.
    // References added directly on a source bypass this count.
    if (SUCCEEDED(hr))
        ++m_referenceCount;
    return hr;
}

HRESULT MobChainSourceList::FindSource(const MobID& mobID, MobChainSourceIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (auto& s : m_sources) {
        if (*s->GetMobID() == mobID) {
            *out = s.get();
            s->AddRef();
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT MobChainSourceList::ResetSources()
{
    m_cursor = 0;
    return S_OK;
}

HRESULT MobChainSourceList::NextSource(MobChainSourceIF** out)
{
    if (!out)
        return E_POINTER;
    if (m_cursor >= m_sources.size())
        return E_FAIL;
    *out = m_sources[m_cursor++].get();
    (*out)->AddRef();
    return S_OK;
}

HRESULT MobChainSourceList::GetReferenceCount(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_referenceCount;
    return S_OK;
}

// ---- streams ----

HRESULT MobChainStreamInfo::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    TESSEL_ANSWER(MobChainStreamInfoIF)
    return Unknown::QueryInterface(iid, out);
}

HRESULT MobChainStreamInfo::SetKind(LONG kind)
{
    m_kind = kind;
    // Remembers that a kind was given, which the value alone cannot show.
    m_kindSet = true;
    return S_OK;
}

HRESULT MobChainStreamInfo::SetStreamID(LONG id)
{
    m_streamID = id;
    return S_OK;
}

LONGLONG MobChainStreamInfo::GetTotalLength()
{
    LONGLONG total = 0;
    for (auto& c : m_chunks)
        total = WrappingAdd(total, c->GetFileLength());
    return total;
}

// Works with exactly one chunk. With none there is nothing to set, and with several a single total
// does not say how to divide it among them.
HRESULT MobChainStreamInfo::SetFileLength(LONGLONG length)
{
    if (m_chunks.empty())
        return E_FAIL;
    if (m_chunks.size() > 1)
        return E_NOTIMPL;
    return m_chunks.front()->SetFileLength(length);
}

HRESULT MobChainStreamInfo::SetAttributes(MobChainMediaAttributesIF* attributes)
{
    m_attributes = attributes;
    return S_OK;
}

// S_OK does not mean there are attributes: with none set the output is null, so callers must test
// the pointer too.
HRESULT MobChainStreamInfo::GetAttributes(MobChainMediaAttributesIF** out)
{
    if (!out)
        return E_POINTER;
    *out = m_attributes.get();
    if (*out)
        (*out)->AddRef();
    return S_OK;
}

MobChainChunkIF* MobChainStreamInfo::GetChunkAt(LONG index)
{
    if (index < 0 || index >= GetChunkCount())
        return nullptr;
    return m_chunks[static_cast<std::size_t>(index)].get();
}

HRESULT MobChainStreamInfo::AddChunk(MobChainChunkIF* chunk)
{
    if (!chunk)
        return E_POINTER;
    m_chunks.emplace_back(chunk);
    return S_OK;
}

HRESULT MobChainStreamInfo::ReleaseChunks()
{
    // The attributes outlive the chunks that brought them.
    if (!m_attributes && !m_chunks.empty()) {
        // Only the first chunk is asked, and only when the stream has no attributes yet. This has
        // to come before clear(), which may drop the last reference to that chunk.
        MobChainMediaAttributesIF* attributes = nullptr;
        if (SUCCEEDED(m_chunks.front()->GetAttributes(&attributes)) && attributes) {
            m_attributes = attributes;
            attributes->Release();
        }
    }
    m_chunks.clear();
    return S_OK;
}

MobChainChunkIF* MobChainStreamInfo::FindChunk(const MobID& id)
{
    for (auto& c : m_chunks)
        if (*c->GetMobID() == id)
            return c.get();
    return nullptr;
}

HRESULT MobChainStreamInfo::Clone(MobChainStreamInfoIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* copy = new (std::nothrow) MobChainStreamInfo();
    if (!copy)
        return E_OUTOFMEMORY;
    // Holds the copy while it is filled, so the early returns below let it go, with *out already
    // null. On success the caller's reference is added before this one is dropped.
    IFPtr<MobChainStreamInfoIF> hold(copy);
    copy->m_kind = m_kind;
    copy->m_kindSet = m_kindSet;
    copy->m_streamID = m_streamID;
    for (auto& c : m_chunks) {
        const HRESULT hr = AppendCloneOf(c.get(), copy->m_chunks);
        if (FAILED(hr))
            return hr;
    }
    if (m_attributes) {
        const HRESULT hr = CloneInto(m_attributes.get(), copy->m_attributes);
        if (FAILED(hr))
            return hr;
    }
    *out = hold.get();
    (*out)->AddRef();
    return S_OK;
}

// Both streams must have the same ID and kind. Chunks are matched by mob ID: a match is merged
// into ours, and the others are cloned, so no chunk is shared between the streams. There is no
// rollback: if the third chunk fails, the first two stay merged and the attributes are not
// reached.
HRESULT MobChainStreamInfo::Merge(MobChainStreamInfoIF* other)
{
    if (!other)
        return E_POINTER;
    if (other->GetStreamID() != m_streamID || other->GetKind() != m_kind)
        return E_FAIL;
    for (LONG i = 0; i < other->GetChunkCount(); ++i) {
        MobChainChunkIF* theirs = other->GetChunkAt(i);
        MobChainChunkIF* mine = FindChunk(*theirs->GetMobID());
        HRESULT hr = S_OK;
        if (mine) {
            hr = mine->Merge(theirs);
        } else {
            hr = AppendCloneOf(theirs, m_chunks);
        }
        if (FAILED(hr))
            return hr;
    }
    return MergeAttributesOf(other, m_attributes);
}

} // namespace HJ

/*
 * Turns binary source records into the segments and chunks of a channel, and copies and merges
 * chunks and channels. AddChunk checks a record, finds or makes the source its GUID names, stores
 * a segment there and then passes the piece on to the streams as chunks. The first stream's kind
 * steers much of this: 0 is handled as picture, any other value as sound. Streams have to be added
 * before the records, because a record reaches just the streams present at that moment. Streams,
 * chunks and attributes are reference counted and can be shared, while each source belongs to one
 * channel alone.
 */
#include "mobchain/mob_chain.h"
#include "tessel/module_entry.h"

#include <kestral/com_registration.h>
#include <platform/guid.h>
#include <platform/variant.h>

#include <algorithm>

namespace HJ {

namespace {

// The identity written for sources exported under a placeholder: the
// automation dispatch interface's, which no source carries.
constexpr const GUID& kPlaceholderSource = IID_IDispatch;

// The GUID in registry form at `at` of the name; false when it is not there.
bool guidAt(const std::wstring& name, std::size_t at, GUID& out)
{
    // The size test comes first so that the subtraction cannot wrap: callers pass offsets such as
    // dash + 2, which for the name "a-" is 3, past its end.
    if (at > name.size() || name.size() - at < platform::kGuidTextLength)
        return false;
    return platform::GuidFromString(std::wstring_view(name).substr(at, platform::kGuidTextLength), out);
}

} // namespace

// ---- chunks ----

HRESULT MobChainChunk::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    // Returns from the function on a match, so the base is asked only about other interfaces. The
    // cast to the exact interface matters because virtual bases lie at different addresses within
    // the object.
    TESSEL_ANSWER(MobChainChunkIF)
    return Unknown::QueryInterface(iid, out);
}

// A zero id asks for a new one. The fields are written only after the generator has succeeded, so
// a failure leaves the chunk as it was.
HRESULT MobChainChunk::Initialize(const MobID& id, LONGLONG start, LONGLONG length)
{
    HRESULT hr = S_OK;
    MobID chosen = id;
    if (IsZeroGuid(static_cast<GUID>(id))) {
        GUID fresh{};
        hr = KSGenerateOMFGuid(&fresh);
        if (FAILED(hr))
            return hr;
        chosen = MobID(fresh);
    }
    m_id = chosen;
    m_start = start;
    m_length = length;
    m_initialised = true;
    return hr;
}

HRESULT MobChainChunk::SetMobID(const MobID& id)
{
    m_id = id;
    return S_OK;
}

// Widens the range to the smallest one that covers both, gaps included: a chunk of 0 to 100
// extended by start 150, length 50 becomes start 0, length 200. It never shrinks the range for a
// non-negative length.
HRESULT MobChainChunk::Extend(LONGLONG start, LONGLONG length)
{
    // Ranges whose ends do not fit 64 bits are refused whole.
    LONGLONG end = 0, ownEnd = 0, hullLength = 0;
    if (__builtin_add_overflow(start, length, &end) || __builtin_add_overflow(m_start, m_length, &ownEnd))
        return E_INVALIDARG;
    const LONGLONG newStart = std::min(start, m_start);
    // Both ends can fit and their distance still not, as with a very low start and a very high
    // end. Nothing has been stored yet when this refuses.
    if (__builtin_sub_overflow(std::max(end, ownEnd), newStart, &hullLength))
        return E_INVALIDARG;
    m_start = newStart;
    m_length = hullLength;
    return S_OK;
}

HRESULT MobChainChunk::SetPath(const wchar_t* path)
{
    if (!path)
        return E_POINTER;
    m_path = path;
    return S_OK;
}

HRESULT MobChainChunk::SetFileLength(LONGLONG length)
{
    m_fileLength = length;
    return S_OK;
}

HRESULT MobChainChunk::SetAttributes(MobChainMediaAttributesIF* attributes)
{
    m_attributes = attributes;
    return S_OK;
}

// A chunk without attributes answers S_OK with a null pointer, so callers test both. A pointer
// that is handed out carries a reference the caller must release.
HRESULT MobChainChunk::GetAttributes(MobChainMediaAttributesIF** out)
{
    if (!out)
        return E_POINTER;
    *out = m_attributes.get();
    if (*out)
        (*out)->AddRef();
    return S_OK;
}

HRESULT MobChainChunk::SetPhysical(BOOL physical)
{
    m_physical = physical;
    return S_OK;
}

// The length stays, so the end moves along: a range of 10 to 15 set to start 20 ends at 25.
HRESULT MobChainChunk::SetStart(LONGLONG start)
{
    m_start = start;
    return S_OK;
}

HRESULT MobChainChunk::SetLength(LONGLONG length)
{
    m_length = length;
    return S_OK;
}

HRESULT MobChainChunk::SetAuxiliaryFlag(BOOL flag)
{
    m_auxiliary = flag;
    return S_OK;
}

HRESULT MobChainChunk::Clone(MobChainChunkIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* copy = new (std::nothrow) MobChainChunk();
    if (!copy)
        return E_OUTOFMEMORY;
    // The new object starts with a count of 0. This holder gives it its first reference and
    // destroys the half-filled copy if a later step fails.
    IFPtr<MobChainChunkIF> hold(copy);
    copy->m_id = m_id;
    copy->m_start = m_start;
    copy->m_length = m_length;
    copy->m_fileLength = m_fileLength;
    copy->m_further = m_further;
    copy->m_physical = m_physical;
    copy->m_initialised = m_initialised;
    copy->m_auxiliary = m_auxiliary;
    copy->m_path = m_path;
    // The attributes are copied too, so that a change to the clone's attributes does not reach the
    // original.
    if (m_attributes) {
        const HRESULT hr = CloneInto(m_attributes.get(), copy->m_attributes);
        if (FAILED(hr))
            return hr;
    }
    *out = hold.get();
    (*out)->AddRef();
    return S_OK;
}

// Succeeds only for two descriptions of the same piece. An empty path on either side counts as
// unknown and matches; ids, ranges, file lengths and the physical flag must agree.
HRESULT MobChainChunk::Merge(MobChainChunkIF* other)
{
    if (!other)
        return E_POINTER;
    const std::wstring theirPath = other->GetPath();
    const bool samePiece = *other->GetMobID() == m_id && other->GetStart() == m_start &&
                           other->GetLength() == m_length &&
                           (m_path.empty() || theirPath.empty() || m_path == theirPath) &&
                           other->GetFileLength() == m_fileLength && !other->IsPhysical() == !m_physical;
    if (!samePiece)
        return E_FAIL;
    if (m_path.empty() && !theirPath.empty())
        m_path = theirPath;
    return MergeAttributesOf(other, m_attributes);
}

// ---- channels ----

MobChainChannelInfo::~MobChainChannelInfo()
{
    m_sources.clear();
    m_streams.clear();
}

HRESULT MobChainChannelInfo::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    TESSEL_ANSWER(MobChainChannelInfoIF)
    return Unknown::QueryInterface(iid, out);
}

HRESULT MobChainChannelInfo::SetEditRate(LONG numerator, LONG denominator)
{
    m_editRate = {numerator, denominator};
    return S_OK;
}

// A sound channel takes the length of its first stream even if that is 0. A picture channel takes
// the first positive one, so totals of 0, 0 and 250 give 250.
LONGLONG MobChainChannelInfo::GetLength()
{
    if (m_streams.empty())
        return 0;
    if (m_streams.front()->GetKind() != 0)
        return m_streams.front()->GetTotalLength();
    for (auto& s : m_streams) {
        const LONGLONG total = s->GetTotalLength();
        if (total > 0)
            return total;
    }
    return 0;
}

std::wstring MobChainChannelInfo::GetFileKindName()
{
    if (m_streams.empty() || m_streams.front()->GetChunkCount() == 0)
        return L"???";
    MobChainMediaAttributesIF* attributes = nullptr;
    if (FAILED(m_streams.front()->GetChunkAt(0)->GetAttributes(&attributes)) || !attributes)
        return L"???";
    // Read before the release, since the reference just given back may be the last one. The range
    // test below keeps an unknown kind from indexing past the five names.
    const LONG kind = attributes->GetContainerKind();
    attributes->Release();
    static constexpr const wchar_t* kNames[] = {L"gen", L"omf", L"mxf", L"wav", L"aif"};
    return kind >= 0 && kind < 5 ? kNames[kind] : L"";
}

// Answers 0 for a channel with no stream, no chunk or a non-picture first stream. Once there is a
// picture chunk the answer is 1 unless its video attributes deny alpha and there is no second
// stream; missing attributes also give 1.
LONG MobChainChannelInfo::HasAlpha()
{
    if (m_streams.empty() || m_streams.front()->GetKind() != 0 || m_streams.front()->GetChunkCount() == 0)
        return 0;
    MobChainMediaAttributesIF* attributes = nullptr;
    if (FAILED(m_streams.front()->GetChunkAt(0)->GetAttributes(&attributes)) || !attributes)
        return 1;
    // The holder takes its own reference before the received one is released, which keeps the
    // object alive on every return below.
    IFPtr<MobChainMediaAttributesIF> held(attributes);
    attributes->Release();
    MobChainVideoAttributesIF* video = nullptr;
    if (SUCCEEDED(QueryAs(attributes, IID_MobChainVideoAttributesIF, &video))) {
        const BOOL alpha = video->HasAlpha();
        video->Release();
        if (!alpha && m_streams.size() < 2)
            return 0;
    }
    return 1;
}

HRESULT MobChainChannelInfo::SetChannelNumber(LONG number)
{
    m_channelNumber = number;
    return S_OK;
}

HRESULT MobChainChannelInfo::AddStream(MobChainStreamInfoIF* stream)
{
    if (!stream)
        return E_POINTER;
    m_streams.emplace_back(stream);
    return S_OK;
}

// The pointer is borrowed: no reference is added, so a caller that keeps it beyond the channel's
// hold on the stream must add its own.
MobChainStreamInfoIF* MobChainChannelInfo::GetStreamAt(LONG index)
{
    if (index < 0 || index >= GetStreamCount())
        return nullptr;
    return m_streams[static_cast<std::size_t>(index)].get();
}

MobChainStreamInfoIF* MobChainChannelInfo::FindStream(LONG streamID)
{
    for (auto& s : m_streams)
        if (s->GetStreamID() == streamID)
            return s.get();
    return nullptr;
}

MobChainSegmentSource* MobChainChannelInfo::FindSource(const GUID& id)
{
    for (auto& s : m_sources)
        if (static_cast<GUID>(s->GetID()) == id)
            return s.get();
    return nullptr;
}

// Takes ownership of the pointer, so the caller must not delete it. Duplicates are not looked for;
// FindSource returns the first match.
HRESULT MobChainChannelInfo::AddSource(MobChainSegmentSource* source)
{
    if (!source)
        return E_POINTER;
    m_sources.emplace_back(source);
    return S_OK;
}

MobChainSegmentSource* MobChainChannelInfo::GetSourceAt(LONG index)
{
    if (index < 0 || index >= GetSourceCount())
        return nullptr;
    return m_sources[static_cast<std::size_t>(index)].get();
}

const MobID* GetSegmentSourceID(const MobChainSegmentSource* source)
{
    return source ? &source->GetID() : nullptr;
}

// Matches the start exactly, not the range: a segment at 100 of length 50 is found by 100 but not
// by 120. On a miss `outSource` is not written.
MobChainSegmentEntry* MobChainChannelInfo::FindSegment(LONGLONG position, MobChainSegmentSource** outSource)
{
    for (auto& s : m_sources) {
        for (LONG i = 0; i < s->GetSegmentCount(); ++i) {
            MobChainSegmentEntry* entry = s->GetSegmentAt(i);
            if (entry->essencePosition == position) {
                if (outSource)
                    *outSource = s.get();
                return entry;
            }
        }
    }
    return nullptr;
}

HRESULT MobChainChannelInfo::AddChunk(const BYTE* record)
{
    return AddChunk(record, -1, nullptr);
}

// A streamID of -1 spreads the piece over the streams and leaves `outChunk` unwritten. Any other
// value names one stream, which gets a new chunk, returned with a reference for the caller.
HRESULT MobChainChannelInfo::AddChunk(const BYTE* bytes, LONG streamID, MobChainChunkIF** outChunk)
{
    if (!bytes)
        return E_POINTER;
    if (streamID != -1 && !outChunk)
        return E_POINTER;
    const SourceRecord record = ReadSourceRecord(bytes);
    // An empty piece is skipped with S_FALSE, which still counts as success, and changes nothing.
    if (record.length == 0)
        return S_FALSE;
    // A piece of negative length, or one whose end does not fit 64 bits, is no piece.
    LONGLONG end = 0;
    if (record.length < 0 || __builtin_add_overflow(record.position, record.length, &end) ||
        __builtin_add_overflow(record.sourceStart, record.length, &end))
        return E_INVALIDARG;

    GUID key = record.sourceUMID.material;
    MobID fileID(record.fileUMID);
    bool keyFromName = false;
    // With no material GUID the whole name must be the GUID. The file id is zeroed as well, so a
    // chunk made from this record generates its own.
    if (IsZeroGuid(key)) {
        // A name without a well-formed GUID where one must stand names no source.
        if (!guidAt(record.name, 0, key) || record.name.size() != platform::kGuidTextLength)
            return E_INVALIDARG;
        fileID = MobID(GUID{});
        keyFromName = true;
    } else if (key == kPlaceholderSource) {
        // The GUID starts two characters after the first dash: in "A - {...}" the dash is at 2 and
        // the GUID at 4.
        const std::size_t dash = record.name.find(L'-');
        if (dash == std::wstring::npos || !guidAt(record.name, dash + 2, key))
            return E_INVALIDARG;
        keyFromName = true;
    }

    MobChainSegmentSource* source = FindSource(key);
    std::unique_ptr<MobChainSegmentSource> created;
    if (!source) {
        created = std::make_unique<MobChainSegmentSource>();
        const bool flag = (record.flags & 1) != 0;
        if (keyFromName) {
            created->Initialize(MobID(key), flag);
        } else {
            created->Initialize(MobID(record.sourceUMID), flag);
            // A dash in the name promises a capture GUID after a second dash. In "clip - $$L -
            // {...}" the dashes are at 5 and 11, the GUID starts at 13, and "$$L" marks the left
            // side.
            const std::size_t dash = record.name.find(L'-');
            if (dash != std::wstring::npos) {
                const bool left = record.name.find(L"$$L", dash) != std::wstring::npos;
                const std::size_t next = record.name.find(L'-', dash + 2);
                GUID capture{};
                if (next == std::wstring::npos || !guidAt(record.name, next + 2, capture))
                    return E_INVALIDARG;
                created->SetCapture(capture, left);
            }
        }
        source = created.get();
    }

    auto entry = std::make_unique<MobChainSegmentEntry>();
    entry->essencePosition = record.position;
    entry->sourceStart = record.sourceStart;
    entry->length = record.length;
    entry->flag = outChunk == nullptr;
    // A segment with the same start and end is not taken, and the result is ignored on purpose of
    // the flow here: a repeated record goes on to the streams, and the spare entry is freed on
    // return.
    source->AddSegment(entry);

    HRESULT hr = S_OK;
    if (streamID == -1) {
        hr = spreadOverStreams(record, fileID);
    } else {
        MobChainStreamInfoIF* stream = FindStream(streamID);
        if (!stream)
            return E_UNEXPECTED;
        MobChainChunkIF* chunk = nullptr;
        hr = CreateAndQuery<MobChainChunk>(IID_MobChainChunkIF, reinterpret_cast<void**>(&chunk));
        if (FAILED(hr))
            return hr;
        IFPtr<MobChainChunkIF> held(chunk);
        chunk->Release();
        hr = chunk->Initialize(fileID, 0, record.length);
        if (SUCCEEDED(hr))
            hr = stream->AddChunk(chunk);
        if (SUCCEEDED(hr))
            hr = chunk->SetFileLength(chunk->GetLength());
        if (SUCCEEDED(hr)) {
            *outChunk = chunk;
            chunk->AddRef();
        }
    }
    // A new source joins the channel only now, so a failure above discards it together with its
    // segment.
    if (SUCCEEDED(hr) && created)
        m_sources.push_back(std::move(created));
    return hr;
}

// Relies on AddChunk having checked the record, above all that position + length fits 64 bits.
HRESULT MobChainChannelInfo::spreadOverStreams(const SourceRecord& record, const MobID& fileID)
{
    // A channel without streams has nowhere to put the piece; its source is still kept.
    if (m_streams.empty())
        return S_OK;
    MobChainStreamInfoIF* first = m_streams.front().get();
    if (first->GetKind() != 0) {
        // The streams of a sound channel share one essence file.
        if (first->GetChunkCount() == 0) {
            MobChainChunkIF* chunk = nullptr;
            HRESULT hr = CreateAndQuery<MobChainChunk>(IID_MobChainChunkIF, reinterpret_cast<void**>(&chunk));
            if (FAILED(hr))
                return hr;
            IFPtr<MobChainChunkIF> held(chunk);
            chunk->Release();
            hr = chunk->Initialize(fileID, 0, record.length);
            if (FAILED(hr))
                return hr;
            MobChainMediaAttributesIF* attributes = nullptr;
            first->GetAttributes(&attributes);
            chunk->SetAttributes(attributes);
            if (attributes)
                attributes->Release();
            // Every stream is given the same chunk object, which is why later records need to
            // extend only the first stream's chunk.
            for (auto& s : m_streams)
                if (FAILED(hr = s->AddChunk(chunk)))
                    return hr;
            return S_OK;
        }
        MobChainChunkIF* chunk = first->GetChunkAt(0);
        if (*chunk->GetMobID() != fileID)
            return E_FAIL;
        // Sound grows by the range in the source, whereas picture below grows from 0 to the end of
        // the essence position.
        return chunk->Extend(record.sourceStart, record.length);
    }
    // Each picture stream has an essence file of its own.
    for (std::size_t i = 0; i < m_streams.size(); ++i) {
        MobChainStreamInfoIF* stream = m_streams[i].get();
        HRESULT hr = S_OK;
        MobChainChunkIF* chunk = nullptr;
        if (stream->GetChunkCount() == 0) {
            hr = CreateAndQuery<MobChainChunk>(IID_MobChainChunkIF, reinterpret_cast<void**>(&chunk));
            if (FAILED(hr))
                return hr;
            IFPtr<MobChainChunkIF> held(chunk);
            chunk->Release();
            // Only the first stream carries the record's file id. The zero id given to the others
            // makes Initialize generate one for each.
            hr = chunk->Initialize(i == 0 ? fileID : MobID(GUID{}), 0, record.length);
            if (FAILED(hr))
                return hr;
            MobChainMediaAttributesIF* attributes = nullptr;
            stream->GetAttributes(&attributes);
            chunk->SetAttributes(attributes);
            if (attributes)
                attributes->Release();
            if (FAILED(hr = stream->AddChunk(chunk)))
                return hr;
        } else {
            chunk = stream->GetChunkAt(0);
            if (i == 0 && !IsZeroGuid(static_cast<GUID>(fileID)) && *chunk->GetMobID() != fileID)
                return E_FAIL;
            // A chunk of 0 to 100 that meets a record at position 100 with length 50 is extended
            // to 150.
            if (FAILED(hr = chunk->Extend(0, record.position + record.length)))
                return hr;
        }
        // `held` is gone by now, so this needs the stream's own reference to keep a new chunk
        // alive.
        chunk->SetFileLength(chunk->GetLength());
    }
    return S_OK;
}

// Empties the channel of sources and chunks but keeps the streams themselves, ready for new
// records.
HRESULT MobChainChannelInfo::ReleaseChunks()
{
    m_sources.clear();
    for (auto& s : m_streams) {
        HRESULT hr = s->ReleaseChunks();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT MobChainChannelInfo::Clone(MobChainChannelInfoIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* copy = new (std::nothrow) MobChainChannelInfo();
    if (!copy)
        return E_OUTOFMEMORY;
    IFPtr<MobChainChannelInfoIF> hold(copy);
    copy->m_editRate = m_editRate;
    copy->m_channelNumber = m_channelNumber;
    for (auto& s : m_streams) {
        const HRESULT hr = AppendCloneOf(s.get(), copy->m_streams);
        if (FAILED(hr))
            return hr;
    }
    for (auto& s : m_sources) {
        MobChainSegmentSource* source = nullptr;
        HRESULT hr = s->Clone(&source);
        if (FAILED(hr))
            return hr;
        copy->m_sources.emplace_back(source);
    }
    *out = hold.get();
    (*out)->AddRef();
    return S_OK;
}

// Channel number and edit rate must agree before anything changes. Streams are matched by id and
// sources by GUID; unmatched ones are cloned, so the channels share none of them. A failure midway
// leaves what was merged before it.
HRESULT MobChainChannelInfo::Merge(MobChainChannelInfoIF* other)
{
    if (!other)
        return E_POINTER;
    if (other->GetChannelNumber() != m_channelNumber || !(other->GetEditRate() == m_editRate))
        return E_FAIL;
    for (LONG i = 0; i < other->GetStreamCount(); ++i) {
        MobChainStreamInfoIF* theirs = other->GetStreamAt(i);
        MobChainStreamInfoIF* mine = FindStream(theirs->GetStreamID());
        HRESULT hr = S_OK;
        if (mine) {
            hr = mine->Merge(theirs);
        } else {
            hr = AppendCloneOf(theirs, m_streams);
        }
        if (FAILED(hr))
            return hr;
    }
    for (LONG i = 0; i < other->GetSourceCount(); ++i) {
        MobChainSegmentSource* theirs = other->GetSourceAt(i);
        MobChainSegmentSource* mine = FindSource(static_cast<GUID>(theirs->GetID()));
        HRESULT hr = S_OK;
        if (mine) {
            // Sources present on both sides are only compared, not joined: a difference ends the
            // merge.
            hr = mine->IsEqual(theirs);
        } else {
            MobChainSegmentSource* copy = nullptr;
            hr = theirs->Clone(&copy);
            if (SUCCEEDED(hr))
                m_sources.emplace_back(copy);
        }
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

} // namespace HJ

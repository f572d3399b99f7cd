#include <vusk/channel_flattener.h>

#include <limits>

namespace {

// Ends saturate, so a huge duration never wraps to a time before its start.
int64_t EndOf(int64_t start, int64_t duration)
{
    int64_t end = 0;
    if (__builtin_add_overflow(start, duration, &end))
        return duration > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return end;
}

int64_t EndOf(const tagVUSKDataSource& source)
{
    return EndOf(source.start, source.duration);
}

// The part [start, start + duration) of `source`, with strings of its own; the
// offset moves with the start so the piece still reads the same media.
tagVUSKDataSource Piece(const tagVUSKDataSource& source, int64_t start, int64_t duration)
{
    tagVUSKDataSource piece{};
    if (FAILED(VUSKCopyDataSource(piece, source))) {
        // Without memory for its names the piece still holds its place in time.
        VUSKReleaseDataSource(piece);
        piece = source;
        piece.clipname = nullptr;
        piece.owner = nullptr;
    }
    piece.offset += start - source.start;
    piece.start = start;
    piece.duration = duration;
    return piece;
}

tagVUSKDataSource Filler(const GUID& qid, int64_t start, int64_t stop)
{
    tagVUSKDataSource filler{};
    filler.qid = qid;
    filler.start = start;
    filler.duration = stop - start;
    return filler;
}

// The array takes the piece; when it cannot grow the piece is released.
void Put(CKQArray<tagVUSKDataSource>& array, int index, tagVUSKDataSource piece)
{
    if (!array.InsertAt(index, piece))
        VUSKReleaseDataSource(piece);
}

void Append(CKQArray<tagVUSKDataSource>& array, tagVUSKDataSource piece)
{
    Put(array, array.GetSize(), piece);
}

void ReleaseArray(CKQArray<tagVUSKDataSource>& array)
{
    for (int i = 0; i < array.GetSize(); ++i)
        VUSKReleaseDataSource(array[i]);
    array.RemoveAll();
}

void CopyArray(CKQArray<tagVUSKDataSource>& target, const CKQArray<tagVUSKDataSource>& source)
{
    for (int i = 0; i < source.GetSize(); ++i)
        Append(target, Piece(source[i], source[i].start, source[i].duration));
}

} // namespace

CVUSKChannelFlattener::CVUSKChannelFlattener(const tagVUSKChannel& channel, const GUID& qid,
                                             const tagVUSKDataSourceArray& sources, bool keepOccluded)
    : m_qid(qid), m_keepOccluded(keepOccluded)
{
    for (uint32_t i = 0; i < sources.count && sources.pdsrcs; ++i) {
        const tagVUSKDataSource& source = sources.pdsrcs[i];
        if (source.qid != qid)
            continue;
        m_static = channel.type == KQ_MT_IMAGE && (source.planes & VUSK_PLANES_STATIC) != 0;
        // A piece that ends before it starts has no place on a time line.
        if (source.duration < 0)
            continue;
        InsertNewDataSource(source);
    }
}

CVUSKChannelFlattener::CVUSKChannelFlattener(const CVUSKChannelFlattener& other)
{
    CopyFrom(other);
}

CVUSKChannelFlattener& CVUSKChannelFlattener::operator=(const CVUSKChannelFlattener& other)
{
    if (this != &other) {
        ReleaseAll();
        CopyFrom(other);
    }
    return *this;
}

CVUSKChannelFlattener::~CVUSKChannelFlattener()
{
    ReleaseAll();
}

void CVUSKChannelFlattener::CopyFrom(const CVUSKChannelFlattener& other)
{
    m_qid = other.m_qid;
    m_static = other.m_static;
    m_keepOccluded = other.m_keepOccluded;
    CopyArray(m_flattened, other.m_flattened);
    CopyArray(m_occluded, other.m_occluded);
}

void CVUSKChannelFlattener::ReleaseAll()
{
    ReleaseArray(m_flattened);
    ReleaseArray(m_occluded);
}

int CVUSKChannelFlattener::FindDataSource(const tagVUSKDataSource& source) const
{
    for (int i = 0; i < m_flattened.GetSize(); ++i)
        if (EndOf(m_flattened[i]) > source.start)
            return i;
    return -1;
}

void CVUSKChannelFlattener::InsertNewDataSource(const tagVUSKDataSource& source)
{
    const int64_t s = source.start;
    const int64_t e = EndOf(source);
    for (;;) {
        const int i = FindDataSource(source);
        if (i < 0) {
            Append(m_flattened, Piece(source, s, source.duration));
            return;
        }
        tagVUSKDataSource& piece = m_flattened[i];
        const int64_t pieceStart = piece.start;
        const int64_t pieceEnd = EndOf(piece);
        if (e <= pieceStart) {
            Put(m_flattened, i, Piece(source, s, source.duration));
            return;
        }
        if (pieceStart < s) {
            if (e < pieceEnd) {
                tagVUSKDataSource tail = Piece(piece, e, pieceEnd - e);
                if (m_keepOccluded)
                    Append(m_occluded, Piece(piece, s, source.duration));
                piece.duration = s - pieceStart;
                Put(m_flattened, i + 1, tail);
                Put(m_flattened, i + 1, Piece(source, s, source.duration));
                return;
            }
            if (m_keepOccluded)
                Append(m_occluded, Piece(piece, s, pieceEnd - s));
            piece.duration = s - pieceStart;
            continue;
        }
        if (e < pieceEnd) {
            if (m_keepOccluded)
                Append(m_occluded, Piece(piece, pieceStart, e - pieceStart));
            piece.offset += e - pieceStart;
            piece.start = e;
            piece.duration = pieceEnd - e;
            Put(m_flattened, i, Piece(source, s, source.duration));
            return;
        }
        if (m_keepOccluded)
            Append(m_occluded, piece);
        else
            VUSKReleaseDataSource(piece);
        m_flattened.RemoveAt(i);
    }
}

HRESULT CVUSKChannelFlattener::FillHolesBetween(int64_t start, int64_t stop)
{
    if (m_static)
        return S_FALSE;
    // An empty time line is one gap.
    if (m_flattened.GetSize() == 0) {
        if (start < stop)
            Append(m_flattened, Filler(m_qid, start, stop));
        return S_OK;
    }
    if (m_flattened[0].start > start)
        Put(m_flattened, 0, Filler(m_qid, start, m_flattened[0].start));
    const int64_t lastEnd = EndOf(m_flattened[m_flattened.GetSize() - 1]);
    if (stop > lastEnd)
        Append(m_flattened, Filler(m_qid, lastEnd, stop));
    for (int i = 0; i + 1 < m_flattened.GetSize(); ++i) {
        const int64_t end = EndOf(m_flattened[i]);
        const int64_t next = m_flattened[i + 1].start;
        if (end < next)
            Put(m_flattened, i + 1, Filler(m_qid, end, next));
    }
    return S_OK;
}

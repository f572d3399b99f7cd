/*
 * Finds the first clip in list order that accepts a media file. Clips with files are filed under
 * their identity, the others kept apart, and each entry carries its place in the list. A search
 * asks the clips kept apart, then the buckets of the file's own identities, and the lowest place
 * wins.
 */
#include <quaymark/clip_index.h>
#include <quaymark/source_kind.h>

namespace Quaymark {
CClipIndex::CClipIndex(std::list<MediaGroupPtr>& clips) : m_clips(clips)
{
    for (const MediaGroupPtr& clip : m_clips)
        Index(clip);
}

void CClipIndex::Index(const MediaGroupPtr& clip)
{
    const Entry entry{m_count++, clip.get()};
    std::uint64_t identity = 0;
    // A clip holding files never takes a movie file; one without files yet may.
    if (clip->GetFileCount() > 0 && clip->GetIdentity(identity))
        m_buckets[identity].push_back(entry);
    else
        m_unindexed.push_back(entry);
}

// Entries stand in rising order, as Index numbers them, so the scan can stop once it passes the
// best so far: with best at 5, entry 2 is still asked and entry 7 ends it.
void CClipIndex::TakeFirstAccepting(const std::vector<Entry>& entries, const CQZMediaFile& file, const Entry*& best)
{
    for (const Entry& entry : entries) {
        if (best && entry.order > best->order)
            return;
        if (entry.clip->AcceptsFile(file)) {
            best = &entry;
            return;
        }
    }
}

void CClipIndex::Append(const MediaGroupPtr& clip)
{
    m_clips.push_back(clip);
    Index(clip);
}

CMediaGroup* CClipIndex::FindFirstAccepting(const CQZMediaFile& file) const
{
    const Entry* best = nullptr;
    TakeFirstAccepting(m_unindexed, file, best);
    // An indexed clip holds files, so it accepts a movie file never.
    if (!CMediaGroup::TakesOnlyAsFirstFile(file)) {
        for (const std::int32_t kind : {FILM_SRC, TAPE_SRC, FILE_SRC}) {
            std::uint64_t identity = 0;
            if (!CMediaGroup::GetFileIdentity(file, kind, identity))
                continue;
            const auto bucket = m_buckets.find(identity);
            if (bucket != m_buckets.end())
                TakeFirstAccepting(bucket->second, file, best);
        }
    }
    return best ? best->clip : nullptr;
}

} // namespace Quaymark

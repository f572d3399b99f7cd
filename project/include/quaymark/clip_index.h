// The candidate clips of one grouping key during a scan, found by a hash of what
// each clip compares, so that a file reaches the clip it joins without being
// offered to every clip of the key in turn. The answer is the one offering it in
// turn would give: the first clip of the list that accepts the file.
#pragma once

#include <quaymark/media_group.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

namespace Quaymark {

class CClipIndex {
public:
    // Indexes the clips the list holds already; clips join it through Append.
    explicit CClipIndex(std::list<MediaGroupPtr>& clips);
    CClipIndex(const CClipIndex&) = delete;
    CClipIndex& operator=(const CClipIndex&) = delete;

    // The first clip of the list that accepts the file, or null.
    CMediaGroup* FindFirstAccepting(const CQZMediaFile& file) const;
    // Appends the clip to the list, after the clips it holds.
    void Append(const MediaGroupPtr& clip);

private:
    struct Entry {
        std::size_t order;
        CMediaGroup* clip;
    };
    void Index(const MediaGroupPtr& clip);
    // The first entry in order that accepts the file, when it comes before best.
    static void TakeFirstAccepting(const std::vector<Entry>& entries, const CQZMediaFile& file, const Entry*& best);

    std::list<MediaGroupPtr>& m_clips;
    std::size_t m_count = 0;
    std::unordered_map<std::uint64_t, std::vector<Entry>> m_buckets;
    // Clips that have no identity or had no file when indexed: offered every file.
    std::vector<Entry> m_unindexed;
};

} // namespace Quaymark

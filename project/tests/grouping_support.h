// Population and consolidation of one grouping key as the project's scan runs
// them: each file is offered to the key's clips in order, a file that none takes
// starts a clip, then every candidate splits itself into clips.
#pragma once

#include <quaymark/media_group.h>

#include <list>

namespace quaymark_test {

// The candidates of one key as offering each file to every candidate in turn makes them.
template <typename Files>
std::list<Quaymark::MediaGroupPtr> OfferInTurn(const Files& files, const Quaymark::GroupCriteria& criteria)
{
    using namespace Quaymark;
    std::list<MediaGroupPtr> candidates;
    for (const auto& file : files) {
        bool taken = false;
        for (const auto& clip : candidates)
            if (clip->AcceptsFile(*file)) {
                clip->AddFile(file);
                taken = true;
                break;
            }
        if (!taken) {
            MediaGroupPtr clip(new CMediaGroup(nullptr, file->GetFullPath(), *file->GetSourceFileInfo(), criteria));
            clip->AddFile(file);
            candidates.push_back(clip);
        }
    }
    return candidates;
}

template <typename Files>
std::list<Quaymark::MediaGroupPtr> GroupFiles(const Files& files, const Quaymark::GroupCriteria& criteria)
{
    std::list<Quaymark::MediaGroupPtr> clips;
    for (const auto& candidate : OfferInTurn(files, criteria))
        candidate->SplitIntoClips(clips);
    return clips;
}

} // namespace quaymark_test

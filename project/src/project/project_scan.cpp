// The folder scan: a task on a thread of its own walks the project's folders,
// offers the accepted files to the clips of their grouping key (found through an
// index, so the cost grows with the files, not with files times clips), splits
// the clips into runs of consecutive starts and pairs clips of one stream as
// stereo pairs, while the caller waits in its progress object.
#include <quaymark/clip_index.h>
#include <quaymark/output_preset.h>
#include <quaymark/project.h>
#include <quaymark/property_set.h>
#include <quaymark/source_info_reader.h>

#include "project/spread_work.h"
#include "scan/heap_room.h"

#include <kestral/single_task_thread.h>
#include <platform/hresult.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace Quaymark {

int CScanTaskProgress::Wait(const std::wstring& title, int mode)
{
    return m_target ? m_target->Wait(title, mode) : WaitFinished;
}

void CScanTaskProgress::Begin(int kind, int minimum, int maximum)
{
    if (m_target)
        m_target->Begin(kind, minimum, maximum);
}

void CScanTaskProgress::SetText(const std::wstring& text)
{
    if (m_target)
        m_target->SetText(text);
}

void CScanTaskProgress::SetPosition(int position)
{
    if (m_target)
        m_target->SetPosition(position);
}

void CScanTaskProgress::Finish()
{
    if (m_target)
        m_target->Finish();
}

bool CScanTaskProgress::IsCancelled()
{
    return m_target && m_target->IsCancelled();
}

void CScanTaskProgress::Step(const std::wstring& text)
{
    ++m_count;
    SetText(text);
}

void CScanTaskProgress::StepValue()
{
    ++m_count;
    SetPosition(m_count);
}

class CProject::CScanTask : public CSingleTaskThread::CTask {
public:
    CScanTask(const ScanOptions& options, std::list<CFileInfo>* fileInfos, CProject& project, CTaskProgress* progress)
        : m_progress(progress), m_options(options), m_fileInfos(fileInfos), m_project(project)
    {
        m_project.AddRef();
    }
    // Dropping the task's reference never ends the project: its caller holds one.
    ~CScanTask() override { m_project.Release(); }

    void Run() override
    {
        m_hr = m_project.ScanBody(m_options, m_fileInfos, m_progress);
        m_ran = true;
        m_progress.Finish();
    }

    CScanTaskProgress& Progress() { return m_progress; }
    // What the scan body answered. A task that was handed over but never ran was
    // stopped by a cancel before its thread took it up.
    HRESULT Result(bool started) const { return m_ran ? m_hr : (started ? E_ABORT : E_UNEXPECTED); }

private:
    CScanTaskProgress m_progress;
    ScanOptions m_options;
    std::list<CFileInfo>* m_fileInfos;
    CProject& m_project;
    bool m_ran = false;
};

void CProject::Scan(const ScanOptions& options, std::list<CFileInfo>* fileInfos, CTaskProgress* progress)
{
    CScanTask task(options, fileInfos, *this, progress);
    bool started = false;
    // Why the scan's thread could not be started (no room for its stack, or the user at the
    // limit on processes), which the scan's result then gives.
    DWORD startError = ERROR_SUCCESS;
    {
        CSingleTaskThread thread(KQ_THREAD_SIZE_NORMAL);
        started = thread.AddRequest(&task) != FALSE;
        if (!started)
            startError = GetLastError();
        if (progress) {
            if (started)
                task.Progress().Wait(L"Scanning", 2);
        } else if (started) {
            task.WaitUntilDone();
        }
        // Leaving the block joins the thread, so the scan body has returned.
    }
    m_scanResult = started || startError == ERROR_SUCCESS ? task.Result(started) : HRESULT_FROM_WIN32(startError);
}

void CProject::Scan(const ScanOptions& options, CTaskProgress* progress)
{
    Scan(options, nullptr, progress);
}

namespace {
void ListFileInfos(const CProject::GroupTable& groups, unsigned threads, std::list<CFileInfo>& infos);
void LeaveOutStillsThatDoNotDecode(CProject::GroupTable& groups,
                                   const std::list<boost::shared_ptr<CMediaFolder>>& folders, unsigned threads,
                                   std::list<CFileInfo>* fileInfos);
} // namespace

HRESULT CProject::ScanBody(const ScanOptions& options, std::list<CFileInfo>* fileInfos, CScanTaskProgress& progress)
{
    progress.Begin(1, 0, 0);
    // A project folder that cannot be listed fails the scan, but the clips of the
    // other folders are still made: one lost card does not undo the day's others.
    HRESULT failure = S_OK;
    for (const auto& folder : m_folders) {
        const HRESULT hr = folder->Scan(options.recurse, &progress, options.fileTypes, options.threads);
        if (hr == E_ABORT)
            return hr;
        if (FAILED(hr)) {
            if (SUCCEEDED(failure))
                failure = hr;
            progress.SetText(folder->UnreadableText());
        }
    }
    progress.Begin(0, 0, 0);
    progress.SetText(L"Populating groups...");
    Populate(options);
    if (fileInfos) {
        ListFileInfos(m_groups, options.threads, *fileInfos);
        // A file left out is named with why, so that no frame goes missing from a
        // clip without a word; so is a tape name cleaned of what a batch or
        // project file cannot hold.
        for (const auto& folder : m_folders) {
            for (const auto& [path, why] : folder->GetLeftOutFiles())
                fileInfos->emplace_back(path, why, false);
            for (const auto& [path, what] : folder->GetCleanedFiles())
                fileInfos->emplace_back(path, what, false);
        }
    }
    progress.SetText(L"Consolidating groups...");
    Consolidate(options.threads);
    LeaveOutStillsThatDoNotDecode(m_groups, m_folders, options.threads, fileInfos);
    return failure;
}


namespace {

// Clips made a few threads at a time: beyond this many the clips' own property
// sets, not the processors, bound the work.
constexpr unsigned kMostClipMakers = 8;
// So few gathered clips are split on the scan's thread alone.
constexpr std::size_t kGatheredPerMaker = 16;
// Shares of the gathered clips' bytes a thread that splits them takes in turn,
// none of fewer bytes than would repay a thread of its own.
constexpr double kSharesPerMaker = 8.0;
constexpr double kLeastShareBytes = 4.0 * 1024 * 1024;
// So few walked files are offered to their clips on the scan's thread alone.
constexpr std::size_t kFilesPerPopulator = 2048;
// So few files have their report lines made on the scan's thread alone.
constexpr std::size_t kInfosPerLister = 4096;

// The shared tables the clips read, made before any helper thread reads them.
void PrepareClipTables()
{
    QZPropertySet::GetDictionnary();
    GetOutputPresetMgr();
}

// The bytes a gathered clip's split may read: each file's pictures at their
// depth in three components (its copy check reads a file whole), and a header's
// worth for every file, so that a clip of sound or of few bytes weighs its files.
// Counted in floating point: the claims of a damaged record may be large.
double BytesToSplit(const CMediaGroup& gathered)
{
    constexpr double kHeaderBytes = 2048.0;
    double bytes = 0.0;
    for (const MediaFilePtr& file : gathered.GetFiles()) {
        const CSourceFileInfo& info = *file->GetSourceFileInfo();
        const auto positive = [](std::int32_t value) { return static_cast<double>(std::max(value, 0)); };
        bytes += kHeaderBytes + positive(info.m_nFrameCount) * positive(info.m_nWidth) * positive(info.m_nHeight) *
                                    std::max(positive(info.m_nBitsPerComponent), 8.0) * 3.0 / 8.0;
    }
    return bytes;
}

// Splits each gathered clip into its clips and finalises them, on up to `threads`
// threads (0: as many as the processors and the clips warrant), and lets the
// gathered clip go once split. Each gathered clip keeps its own place, so the
// clips come out in the order of one thread's work.
std::vector<std::list<FileGroupPtr>> SplitAndFinalize(std::vector<FileGroupPtr>& gathered, unsigned threads)
{
    std::vector<std::list<FileGroupPtr>> made(gathered.size());
    PrepareClipTables();
    // Neighbouring clips are made on one thread, so that a share of them freed
    // together mostly returns memory to one thread's heap; a share ends early at
    // its part of the bytes, and the heaviest shares are taken first, so that the
    // threads finish together when a few clips hold most of the bytes (a card and
    // its backup, compared whole).
    const unsigned spread = SpreadThreads(threads, kMostClipMakers);
    std::vector<double> bytes(gathered.size());
    double total = 0.0;
    for (std::size_t i = 0; i < gathered.size(); ++i)
        total += bytes[i] = BytesToSplit(*gathered[i]);
    const double share = std::max(kLeastShareBytes, total / (kSharesPerMaker * spread));
    struct Share {
        std::size_t begin;
        std::size_t end;
        double bytes;
    };
    std::vector<Share> shares;
    for (std::size_t i = 0; i < gathered.size(); ++i) {
        if (shares.empty() || shares.back().end - shares.back().begin >= kGatheredPerMaker ||
            shares.back().bytes >= share)
            shares.push_back(Share{i, i, 0});
        shares.back().end = i + 1;
        shares.back().bytes += bytes[i];
    }
    std::stable_sort(shares.begin(), shares.end(), [](const Share& a, const Share& b) { return a.bytes > b.bytes; });
    // The threads beyond those that take shares, lent to a share's comparisons and
    // given back after, so that no more than `spread` run at once.
    std::atomic<unsigned> spare{static_cast<unsigned>(spread - std::min<std::size_t>(spread, shares.size()))};
    RunSpread(shares.size(), shares.empty() ? 0 : shares.size() - 1, threads, kMostClipMakers, [&](std::size_t s) {
        // A share of most of the bytes compares its copies on as many of the threads as are spare.
        const auto wanted = static_cast<unsigned>(std::max(1.0, spread * shares[s].bytes / total));
        unsigned lent = 0;
        for (unsigned free = spare.load(); wanted > 1 && free > 0;)
            if (const unsigned take = std::min(free, wanted - 1); spare.compare_exchange_weak(free, free - take)) {
                lent = take;
                break;
            }
        for (std::size_t i = shares[s].begin; i < shares[s].end; ++i) {
            gathered[i]->SplitIntoClips(made[i], 1 + lent);
            gathered[i].reset();
            for (const FileGroupPtr& clip : made[i])
                clip->Finalize();
        }
        spare += lent;
    });
    return made;
}

// The folders of one grouping key in walk order, with the key's clips.
struct KeyFolders {
    std::list<FileGroupPtr>* clips;
    std::vector<CMediaFolder*> folders;
    std::size_t files = 0;
};

// The folders holding files beneath `folder` (itself first), in walk order.
void FoldersWithFiles(CMediaFolder& folder, std::vector<CMediaFolder*>& out)
{
    if (!folder.m_files.empty())
        out.push_back(&folder);
    for (const auto& subfolder : folder.m_subfolders)
        FoldersWithFiles(*subfolder, out);
}

// Files of one key handed to a thread at a time when the scan chooses its threads;
// with a number of threads asked for, a key's files are shared out among them.
constexpr std::size_t kFilesPerPart = 512;

std::size_t FilesPerPart(std::size_t files, unsigned threads)
{
    return threads == 0 ? kFilesPerPart : std::clamp<std::size_t>(files / (4 * threads), 1, kFilesPerPart);
}

// A key's files in walk order.
std::vector<const MediaFilePtr*> FilesInWalkOrder(const std::vector<CMediaFolder*>& folders, std::size_t count)
{
    std::vector<const MediaFilePtr*> files;
    files.reserve(count);
    for (CMediaFolder* folder : folders)
        for (const MediaFilePtr& file : folder->m_files)
            files.push_back(&file);
    return files;
}

// Offers the files in order to the clips of one list, which the clips begun join.
void OfferInOrder(CProject* project, const std::vector<const MediaFilePtr*>& files, const GroupCriteria& criteria,
                  std::list<FileGroupPtr>& clips)
{
    CClipIndex index(clips);
    for (const MediaFilePtr* file : files) {
        if (CMediaGroup* clip = index.FindFirstAccepting(**file)) {
            clip->AddFile(*file);
            continue;
        }
        // The split makes the real clips; until then a clip only gathers files.
        FileGroupPtr clip =
            CMediaGroup::NewGathering(project, (*file)->GetFullPath(), *(*file)->GetSourceFileInfo(), criteria);
        clip->AddFile(*file);
        index.Append(clip);
    }
}

// The files of one key that can meet in a clip: two files whose clip lookups share
// an identity are in one part. Parts are numbered in the order of their first files.
struct FileParts {
    std::vector<std::size_t> partOfFile;
    std::unordered_map<std::uint64_t, std::size_t> partOfIdentity;
    std::size_t count = 0;
};

FileParts PartsOf(const std::vector<const MediaFilePtr*>& files, unsigned threads, std::size_t perPart)
{
    // The identities each file is looked up by, on several threads.
    constexpr std::int32_t kKinds[] = {FILM_SRC, TAPE_SRC, FILE_SRC};
    std::vector<std::array<std::uint64_t, 3>> identities(files.size());
    std::vector<std::uint8_t> identityCount(files.size(), 0);
    const std::size_t chunks = (files.size() + perPart - 1) / perPart;
    RunSpread(chunks, chunks, threads, kMostClipMakers, [&](std::size_t chunk) {
        const std::size_t end = std::min(files.size(), (chunk + 1) * perPart);
        for (std::size_t i = chunk * perPart; i < end; ++i)
            for (const std::int32_t kind : kKinds) {
                std::uint64_t identity = 0;
                if (CMediaGroup::GetFileIdentity(**files[i], kind, identity))
                    identities[i][identityCount[i]++] = identity;
            }
    });
    // Joined sets over the identities; a file looked up by none is a part by itself.
    std::unordered_map<std::uint64_t, std::size_t> node;
    node.reserve(files.size() * 2);
    std::vector<std::size_t> parent;
    const auto root = [&parent](std::size_t n) {
        while (parent[n] != n)
            n = parent[n] = parent[parent[n]];
        return n;
    };
    std::vector<std::size_t> nodeOfFile(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::size_t first = parent.size();
        if (identityCount[i] == 0)
            parent.push_back(first);
        for (std::uint8_t k = 0; k < identityCount[i]; ++k) {
            const auto [at, added] = node.emplace(identities[i][k], parent.size());
            if (added)
                parent.push_back(parent.size());
            if (k == 0)
                first = root(at->second);
            else if (const std::size_t other = root(at->second); other != first)
                parent[std::max(other, first)] = std::min(other, first);
            first = root(first);
        }
        nodeOfFile[i] = first;
    }
    FileParts parts;
    std::vector<std::size_t> partOfRoot(parent.size(), SIZE_MAX);
    parts.partOfFile.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::size_t& part = partOfRoot[root(nodeOfFile[i])];
        if (part == SIZE_MAX)
            part = parts.count++;
        parts.partOfFile[i] = part;
    }
    parts.partOfIdentity.reserve(node.size());
    for (const auto& [identity, n] : node)
        parts.partOfIdentity.emplace(identity, partOfRoot[root(n)]);
    return parts;
}

// Fills one key's empty clip list in parts on several threads: each part's files
// in walk order, the parts' clips then in the order of the files that began them,
// which is the list one thread offering every file in turn makes. False, the list
// untouched, when some clip is found by an identity that files of another part are
// looked up by (the parts would not have kept apart what one thread brings together).
bool OfferInParts(CProject* project, const std::vector<const MediaFilePtr*>& files, const GroupCriteria& criteria,
                  unsigned threads, std::list<FileGroupPtr>& clips)
{
    const std::size_t perPart = FilesPerPart(files.size(), threads);
    const FileParts parts = PartsOf(files, threads, perPart);
    // The files of each part in walk order, parts one after another.
    std::vector<std::size_t> partStart(parts.count + 1, 0);
    for (const std::size_t part : parts.partOfFile)
        ++partStart[part + 1];
    for (std::size_t p = 0; p < parts.count; ++p)
        partStart[p + 1] += partStart[p];
    std::vector<std::size_t> byPart(files.size());
    {
        std::vector<std::size_t> next(partStart.begin(), partStart.end() - 1);
        for (std::size_t i = 0; i < files.size(); ++i)
            byPart[next[parts.partOfFile[i]]++] = i;
    }
    // Jobs of whole parts, some perPart files each.
    std::vector<std::size_t> jobStart{0};
    for (std::size_t p = 1; p < parts.count; ++p)
        if (partStart[p] - partStart[jobStart.back()] >= perPart)
            jobStart.push_back(p);
    jobStart.push_back(parts.count);
    const std::size_t jobs = jobStart.size() - 1;

    std::vector<FileGroupPtr> begunBy(files.size());
    std::atomic<bool> apart{true};
    RunSpread(jobs, jobs, threads, kMostClipMakers, [&](std::size_t job) {
        std::vector<const MediaFilePtr*> ordered;
        std::vector<std::size_t> walkIndex;
        for (std::size_t at = partStart[jobStart[job]]; at < partStart[jobStart[job + 1]]; ++at) {
            ordered.push_back(files[byPart[at]]);
            walkIndex.push_back(byPart[at]);
        }
        std::list<FileGroupPtr> made;
        OfferInOrder(project, ordered, criteria, made);
        // Each clip is found by its identity: only files of its own part may look it up.
        std::size_t at = 0;
        for (FileGroupPtr& clip : made) {
            while (ordered[at]->get() != clip->GetFiles().front().get())
                ++at;
            const std::size_t walk = walkIndex[at];
            std::uint64_t identity = 0;
            if (!clip->GetIdentity(identity)) {
                apart = false;
            } else if (const auto found = parts.partOfIdentity.find(identity);
                       found != parts.partOfIdentity.end() && found->second != parts.partOfFile[walk]) {
                apart = false;
            }
            begunBy[walk] = std::move(clip);
        }
    });
    if (!apart)
        return false;
    for (FileGroupPtr& clip : begunBy)
        if (clip)
            clips.push_back(std::move(clip));
    return true;
}

// A still's header may claim what only decoding shows it lacks (a strip's rows,
// a compressed strip cut short): each clip's first picture is decoded here as
// far as its first band of rows, on up to `threads` threads, and a still whose
// band does not decode is left out in the reader's words, so that a clip the
// scan lists transcodes; rows past the band that do not decode are shown black
// by the run, named, so that the band's cost and not the picture's is paid. A frame
// of a sequence that does not decode costs that frame alone, its neighbour's
// picture shown in its place: the sequence is listed whole where any of its
// pictures decodes, and left out only where none does.
void LeaveOutStillsThatDoNotDecode(CProject::GroupTable& groups,
                                   const std::list<boost::shared_ptr<CMediaFolder>>& folders, unsigned threads,
                                   std::list<CFileInfo>* fileInfos)
{
    std::vector<std::pair<std::list<FileGroupPtr>*, std::list<FileGroupPtr>::iterator>> clips;
    for (auto& [key, list] : groups)
        for (auto it = list.begin(); it != list.end(); ++it)
            clips.emplace_back(&list, it);
    std::vector<std::wstring> why(clips.size());
    RunSpread(clips.size(), clips.size() / kGatheredPerMaker, threads, kMostClipMakers, [&](std::size_t i) {
        const CMediaGroup& clip = **clips[i].second;
        if (clip.GetFiles().empty())
            return;
        const std::vector<MediaFilePtr>& files = clip.GetFiles();
        // The scan's records show a clip of stills, a picture a file and no sound, whose
        // headers were held to their files as they were listed: they are not asked again.
        bool stream = true;
        clip.GetPropertyValueAs(QZPropertyDictionary::wsIsSrcStream, stream);
        const bool stills = !stream && clip.GetAudioChannelCount() == 0 && clip.GetFrameCount() == files.size();
        for (std::size_t f = 0; f < files.size(); ++f) {
            const std::wstring path = files[f]->GetFullPath();
            const HRESULT hr = DecodeFirstStillPicture(path.c_str(), stills);
            if (SUCCEEDED(hr)) {
                why[i].clear();
                return;
            }
            if (f == 0)
                why[i] = (files.size() == 1 ? L"Left out: its first picture does not decode: "
                                            : L"Left out: none of its pictures decodes; its first: ") +
                         WhyFileIsLeftOut(path.c_str(), hr);
        }
    });
    std::set<std::wstring> leftOut;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (why[i].empty())
            continue;
        const CMediaGroup& clip = **clips[i].second;
        for (const auto* files : {&clip.GetFiles(), &clip.GetDuplicates()})
            for (const MediaFilePtr& file : *files) {
                const std::wstring path = file->GetFullPath();
                CMediaFolder* top = nullptr;
                for (const CMediaFolder* at = file->GetFolder(); at; at = at->GetParent())
                    for (const auto& folder : folders)
                        if (folder.get() == at)
                            top = folder.get();
                if (top)
                    top->LeaveOut(path, why[i]);
                if (fileInfos)
                    fileInfos->emplace_back(path, why[i], false);
                leftOut.insert(path);
            }
        clips[i].first->erase(clips[i].second);
    }
    // The report's lines of the files left out are their left-out lines alone.
    if (fileInfos && !leftOut.empty())
        fileInfos->remove_if([&](const CFileInfo& info) {
            return leftOut.count(info.GetFileName()) != 0 && info.GetInfo().rfind(L"Left out: ", 0) != 0;
        });
}

// The report lines of every clip's files and duplicates, clip by clip, made on up
// to `threads` threads (0: as many as the processors and the files warrant).
void ListFileInfos(const CProject::GroupTable& groups, unsigned threads, std::list<CFileInfo>& infos)
{
    // Each clip's lines are made on some thread into a list of its own, then the lists
    // are joined in clip order: the lines one thread going through the clips makes.
    std::vector<const CMediaGroup*> clips;
    std::size_t files = 0;
    for (const auto& [key, list] : groups)
        for (const FileGroupPtr& group : list) {
            clips.push_back(group.get());
            files += group->GetFiles().size();
        }
    std::vector<std::list<CFileInfo>> lines(clips.size());
    const std::size_t warranted = threads == 0 ? files / kInfosPerLister : clips.size();
    RunSpread(clips.size(), warranted, threads, kMostClipMakers, [&](std::size_t i) {
        KeepHeapRoomFor(clips[i]->GetFiles().size());
        clips[i]->GetFileInfos(true, lines[i]);
    });
    for (std::list<CFileInfo>& made : lines)
        infos.splice(infos.end(), made);
}

} // namespace

void CProject::Populate(const ScanOptions& options)
{
    std::vector<CMediaFolder*> folders;
    for (const auto& folder : m_folders)
        FoldersWithFiles(*folder, folders);
    // Each key's folders in walk order, the keys in the order the walk first reached them.
    std::vector<KeyFolders> keys;
    std::map<std::wstring, std::size_t> keyAt;
    std::size_t files = 0;
    for (CMediaFolder* folder : folders) {
        std::wstring key;
        if (options.mergeRule == ScanOptions::MERGE_NONE) {
            key = folder->GetPath();
        } else if (options.mergeRule == ScanOptions::MERGE_ACROSS) {
            const CMediaFolder* top = folder;
            while (top->GetParent())
                top = top->GetParent();
            key = top->GetPath();
        } else {
            key = k_ProjectRootKey;
        }
        const auto [at, added] = keyAt.emplace(key, keys.size());
        if (added)
            keys.push_back(KeyFolders{&m_groups[key], {}, 0});
        keys[at->second].folders.push_back(folder);
        keys[at->second].files += folder->m_files.size();
        files += folder->m_files.size();
    }
    // Each clip list is what one thread offering the key's files in walk order
    // makes of it. With fewer keys than threads (one under "merge all") a key of
    // many files is filled in parts on the threads, the keys one after another;
    // otherwise each key goes whole to one thread. A scan choosing its own threads
    // spreads only many files; a number of threads asked for is used as asked.
    PrepareClipTables();
    std::vector<std::size_t> whole;
    const bool fewKeys = options.threads != 1 && keys.size() < kMostClipMakers;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const bool many = options.threads == 0 ? keys[i].files >= kFilesPerPopulator : keys[i].files > 1;
        if (!fewKeys || !many || !keys[i].clips->empty() ||
            !OfferInParts(this, FilesInWalkOrder(keys[i].folders, keys[i].files), options.criteria, options.threads,
                          *keys[i].clips))
            whole.push_back(i);
    }
    const std::size_t warranted =
        options.threads == 0 ? std::min(whole.size(), files / kFilesPerPopulator) : whole.size();
    RunSpread(whole.size(), warranted, options.threads, kMostClipMakers, [&](std::size_t i) {
        const KeyFolders& key = keys[whole[i]];
        OfferInOrder(this, FilesInWalkOrder(key.folders, key.files), options.criteria, *key.clips);
    });
}

void CProject::Consolidate(unsigned threads)
{
    std::vector<FileGroupPtr> gathered;
    std::vector<std::size_t> counts;
    for (auto& [key, list] : m_groups) {
        counts.push_back(list.size());
        for (FileGroupPtr& clip : list)
            gathered.push_back(std::move(clip));
        list.clear();
    }
    std::vector<std::list<FileGroupPtr>> made = SplitAndFinalize(gathered, threads);

    // The pairs are found in key and clip order on this thread, as each clip was
    // finalised before any later clip looks for its partner; the names are made
    // the clips' own in the same order.
    std::list<FileGroupPtr> waiting;
    std::set<std::wstring> names;
    std::size_t at = 0;
    auto count = counts.begin();
    for (auto& [key, list] : m_groups) {
        for (std::size_t i = 0; i < *count; ++i)
            list.splice(list.end(), made[at++]);
        ++count;
        for (const FileGroupPtr& clip : list) {
            clip->TakeNameOfItsOwn(names);
            if (clip->GetSourceFileInfo().m_wsStreamId.empty())
                continue;
            auto partner = waiting.begin();
            while (partner != waiting.end() && !clip->IsSameStream(**partner))
                ++partner;
            if (partner == waiting.end()) {
                waiting.push_back(clip);
                continue;
            }
            PairClips(clip, *partner, nullptr);
            waiting.erase(partner);
        }
    }
}

} // namespace Quaymark

// The project object: its folders, clips, stereo pairs and extractors, the clips
// and pairs made by hand, and the project's lifetime.
#include <quaymark/burnin_manager.h>
#include <quaymark/lut_helper.h>
#include <quaymark/project.h>
#include <quaymark/source_info_reader.h>
#include <quaymark/task_manager.h>

#include "project/spread_work.h"

#include <corbel/generic_objects.h>
#include <corbel/parser_interfaces.h>

#include <platform/com.h>
#include <platform/file.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Quaymark {
namespace {

// The clips a freeing thread takes at once, and the most threads that free them.
constexpr std::size_t kClipsPerFreeingShare = 32;
constexpr unsigned kMostClipFreeingThreads = 8;

} // namespace

// The key under which AppendToRoot files clips that are placed without a scan. Saving writes the
// table's keys into the project file and loading takes them back as text, so a changed key would
// no longer match the clips of files already saved.
const std::wstring CProject::k_ProjectRootKey = L"!Project Root!";

namespace {

// Asks for the process-wide R3D helper; its first query checks for the decoder card.
platform::ComPtr<IKQRedProcessHelper> QueryRedHelper()
{
    platform::ComPtr<IKQRedProcessHelper> helper;
    if (FAILED(KQQueryGenericObject(CLSID_KQRedProcessHelper, IID_IKQRedProcessHelper, helper.put_void())))
        helper.reset();
    return helper;
}

} // namespace

// The caller gives the project up through Release, which waits for its tasks before destroying it;
// a direct delete would skip that wait.
QZProject* QZProject::CreateInstance()
{
    return new CProject();
}

CProject::CProject() : m_lutHelper(std::make_unique<CLUTHelper>())
{
    m_taskManager = CTaskMgr::GetInstance();
    // The returned helper is dropped at once: the call is made for the check that the first query
    // brings with it.
    QueryRedHelper();
}

CProject::~CProject()
{
    // A scan may leave many thousand clips, each with its property set: they are
    // freed on a few threads, a share of them on each. A clip held elsewhere
    // (a stereo pair, a transcode item) lives on as before.
    std::vector<FileGroupPtr> clips;
    // Moving leaves empty pointers in the lists, so clearing the table destroys no clip on this
    // thread. The last references then fall in the shares below.
    for (auto& [key, list] : m_groups)
        for (FileGroupPtr& clip : list)
            clips.push_back(std::move(clip));
    m_groups.clear();
    RunInShares(clips.size(), kClipsPerFreeingShare, kMostClipFreeingThreads, [&](std::size_t i) { clips[i].reset(); });
}

LONG CProject::AddRef()
{
    return ++m_refCount;
}

LONG CProject::Release()
{
    // The count is tested and lowered in one step, so two threads that release the
    // last two references never both destroy the project.
    const LONG count = --m_refCount;
    if (count != 0)
        return count;
    // Only this project's own work is stopped, and the project outlives it.
    CancelTasks();
    // Nothing may touch a member after this, which is why the result is a plain zero and not the
    // count.
    delete this;
    return 0;
}

// Blocks until the manager reports no task of this project, looking every 20 ms and without a time
// limit. Release depends on this wait: destroying the project earlier would leave a running task
// with a dangling project.
void CProject::CancelTasks()
{
    if (!m_taskManager)
        return;
    m_taskManager->CancelTasksOf(this);
    // A cancelled task ends at its next check; the project must outlive its tasks,
    // since they reach it through their clips.
    while (m_taskManager->HasTasksOf(this))
        Sleep(20);
}

// Empties the project and returns the LUTs and burn-in presets to their starting state. The
// presets are shared by the whole process, so this reaches beyond one project; LoadInPlaceOf keeps
// a copy of them for that reason. The scan options and the list of data extractors stay, and
// LoadInPlaceOf counts on that when it hands them to the project it loads into.
void CProject::New()
{
    Clear();
    m_lutHelper->ResetToDefaults();
    // Forgets which LUT file was read. Otherwise a later SaveFile could take the previous
    // project's LUT file for the one this project owns.
    m_lutFileRead = {};
    boost::shared_ptr<QZBurnInMgr> manager;
    if (GetBurnInMgr(manager) && manager)
        if (auto* burnIns = dynamic_cast<CBurnInMgr*>(manager.get()))
            burnIns->New();
    // Must come last, because Clear sets the flag whenever it removes something.
    m_modified = false;
}

void CProject::GetFolders(std::list<boost::shared_ptr<QZFolder>>& folders)
{
    folders.clear();
    for (const auto& folder : m_folders)
        folders.push_back(folder);
}

bool CProject::AddFolder(const std::wstring& given)
{
    // A folder a project file written on a Windows system holds is read in POSIX form.
    const std::wstring path = platform::PosixPathOf(given);
    for (const auto& folder : m_folders)
        if (folder->GetPath() == path)
            return false;
    // Reached only when no held folder has this path, so paths are unique in the list and
    // RemoveFolder can stop at its first match. The comparison is exact, after the conversion to
    // POSIX form.
    m_folders.push_back(boost::shared_ptr<CMediaFolder>(new CMediaFolder(path, nullptr)));
    m_modified = true;
    return true;
}

bool CProject::RemoveFolder(const boost::shared_ptr<QZFolder>& folder)
{
    if (!folder)
        return false;
    // Matches by path and not by object, so another folder object with the same path removes the
    // held one. The loop is left right after the erase, which invalidates the iterator.
    for (auto it = m_folders.begin(); it != m_folders.end(); ++it)
        if ((*it)->GetPath() == folder->GetPath()) {
            m_folders.erase(it);
            m_modified = true;
            return true;
        }
    return false;
}

void CProject::Clear()
{
    if (!m_folders.empty()) {
        m_folders.clear();
        m_modified = true;
    }
    ClearGroups();
}

// Lists the clips that stand alone. A clip paired by PairClips stays in the table but is left out
// here, as its pair is given by GetStereoGroups.
void CProject::GetGroups(std::list<QZFileGroupPtr>& groups)
{
    groups.clear();
    for (const auto& [key, list] : m_groups)
        for (const FileGroupPtr& group : list)
            if (!group->InStereo())
                groups.push_back(group);
}

void CProject::GetStereoGroups(std::list<StereoGroupPtr>& groups)
{
    groups.assign(m_stereoGroups.begin(), m_stereoGroups.end());
}

void CProject::ClearGroups()
{
    if (!m_groups.empty()) {
        m_groups.clear();
        m_modified = true;
    }
    if (!m_stereoGroups.empty()) {
        m_stereoGroups.clear();
        m_modified = true;
    }
}

void CProject::GetDataExtractorList(std::list<QZDataExtractor>& extractors)
{
    if (&extractors != &m_dataExtractors)
        extractors = m_dataExtractors;
}

void CProject::SetDataExtractorList(const std::list<QZDataExtractor>& extractors)
{
    if (&extractors != &m_dataExtractors)
        m_dataExtractors = extractors;
}

// Works in two passes over one list of clips: the first only asks whether each clip can take the
// values, the second applies them. The project's extractor is replaced between the two, so a
// refusal in the first pass leaves the old one in place.
bool CProject::ExtractData(const QZDataExtractor& extractor, std::wstring& error)
{
    std::vector<QZKeyword> keywords;
    std::vector<std::wstring> separators;
    extractor.GetParameters(keywords, separators);
    QZDataExtractor applied;
    applied.SetParameters(keywords, separators);
    // An extractor without keywords also loses its name, so applying an empty one leaves no name
    // behind in the project.
    applied.SetName(keywords.empty() ? std::wstring() : extractor.GetName());

    // Every clip and both eyes of every pair take the values, or none does: all are
    // read first, and one that cannot be read leaves the project as it was.
    std::vector<FileGroupPtr> groups;
    // The table holds the clips paired by PairClips as well, so such a clip enters the list here
    // and again as an eye below. The eyes must still be gathered, since those of CreateStereoGroup
    // are in no table.
    for (const auto& [key, list] : m_groups)
        groups.insert(groups.end(), list.begin(), list.end());
    for (const CStereoGroupPtr& pair : m_stereoGroups) {
        FileGroupPtr left;
        FileGroupPtr right;
        if (!pair->GetEyes(left, right))
            continue;
        groups.push_back(left);
        groups.push_back(right);
    }
    for (const FileGroupPtr& group : groups)
        if (group && !group->CanExtractData(applied, error))
            return false;
    m_dataExtractor = applied;
    for (const FileGroupPtr& group : groups)
        if (group && !group->ExtractData(m_dataExtractor, error))
            return false;
    return true;
}

ScanOptions* CProject::SetScanOptions(const ScanOptions& options)
{
    m_scanOptions = options;
    // Points at the project's own copy, so changes made through it take effect here and not in the
    // options passed in. It is valid only as long as the project.
    return &m_scanOptions;
}

// Only the first file's header is read, and its information is given to every other file, so the
// list must hold files of one kind. An empty list or an unreadable first file gives an empty
// pointer. The group is built with default criteria, not with those of the scan options.
FileGroupPtr CProject::MakeGroupFromFiles(const tagVideoInfo& info, const std::list<std::wstring>& files)
{
    if (files.empty())
        return {};
    CSourceFileInfo source;
    if (FAILED(ReadSourceFileInfo(files.front().c_str(), source)))
        return {};
    auto first = boost::shared_ptr<CQZMediaFile>(new CQZMediaFile(nullptr, files.front(), source));
    FileGroupPtr group(new CMediaGroup(this, first->GetFullPath(), source, GroupCriteria()));
    group->AppendFile(first);
    for (auto it = std::next(files.begin()); it != files.end(); ++it)
        group->AppendFile(boost::shared_ptr<CQZMediaFile>(new CQZMediaFile(nullptr, *it, source)));
    // The caller's rate is set on top of what the header gave, and the group is finalized only
    // once all files and the rate are in.
    group->SetFrameRate(info.rateNumerator, info.rateDenominator);
    group->Finalize();
    return group;
}

void CProject::AppendToRoot(const FileGroupPtr& group)
{
    m_groups[k_ProjectRootKey].push_back(group);
}

bool CProject::CreateGroup(const tagVideoInfo& info, const std::list<std::wstring>& files, QZFileGroupPtr& group)
{
    FileGroupPtr made = MakeGroupFromFiles(info, files);
    if (!made)
        return false;
    AppendToRoot(made);
    group = made;
    return true;
}

// Returns 2 with the pair, or 4 when either side cannot be made; the right files are not read if
// the left ones fail. The eyes are not added to the clip table, so only the pair keeps them alive,
// and PairOnlyEyes is how saving and TakeContentsOf find them.
int CProject::CreateStereoGroup(const tagVideoInfo& info, const std::list<std::wstring>& leftFiles,
                                const std::list<std::wstring>& rightFiles, StereoGroupPtr& group)
{
    FileGroupPtr left = MakeGroupFromFiles(info, leftFiles);
    FileGroupPtr right = left ? MakeGroupFromFiles(info, rightFiles) : FileGroupPtr();
    if (!left || !right)
        return 4;
    CStereoGroupPtr pair(new CStereoGroup(left, right));
    m_stereoGroups.push_back(pair);
    group = pair;
    return 2;
}

// Compares addresses, not contents, and walks the whole table when the clip is not held.
bool CProject::IsInGroupTable(const CMediaGroup* group) const
{
    for (const auto& [key, list] : m_groups)
        for (const FileGroupPtr& held : list)
            if (held.get() == group)
                return true;
    return false;
}

// Both pointers must be set, as they are dereferenced at once. Any answer of the check other than
// 2 is passed back before anything changes. The clips stay in the table, and their stereo mark
// keeps them out of GetGroups.
int CProject::PairClips(const FileGroupPtr& first, const FileGroupPtr& second, StereoGroupPtr* out)
{
    const int check = CheckStereoPair(*first, *second);
    if (check != 2)
        return check;
    first->InStereo() = true;
    second->InStereo() = true;
    FileGroupPtr left = first;
    FileGroupPtr right = second;
    // The first clip is taken as the left eye unless a mark says otherwise. A first clip marked R
    // is enough to swap, and so is a second one marked L; without any mark the given order stands.
    if (first->GetSourceFileInfo().m_chEye == L'R' || second->GetSourceFileInfo().m_chEye == L'L')
        std::swap(left, right);
    for (const FileGroupPtr* eye : {&left, &right})
        (*eye)->SetPropertyValue(QZPropertyDictionary::wsEye, std::wstring(1, (*eye)->GetSourceFileInfo().m_chEye),
                                 false);
    CStereoGroupPtr pair(new CStereoGroup(left, right));
    m_stereoGroups.push_back(pair);
    if (out)
        *out = pair;
    return 2;
}

int CProject::MakeStereoGroup(const QZAbstractGroupPtr& firstGroup, const QZAbstractGroupPtr& secondGroup,
                              StereoGroupPtr& group)
{
    // Only clips of this project's table can be eyes; a stereo pair never can.
    const FileGroupPtr first = boost::dynamic_pointer_cast<CMediaGroup>(firstGroup);
    const FileGroupPtr second = boost::dynamic_pointer_cast<CMediaGroup>(secondGroup);
    if (!first || !second)
        return 4;
    const int check = CheckStereoPair(*first, *second);
    if (check != 2)
        return check;
    const bool firstHeld = IsInGroupTable(first.get());
    const bool secondHeld = IsInGroupTable(second.get());
    // When just one clip is held by the table, its stereo mark is lowered so that GetGroups lists
    // it as a single clip. A clip the table does not hold is not touched.
    if (!firstHeld || !secondHeld) {
        if (firstHeld)
            first->InStereo() = false;
        if (secondHeld)
            second->InStereo() = false;
        return 4;
    }
    return PairClips(first, second, &group);
}

// Returns 0 when the pair was removed, and 2 for a null or unknown pair, which changes nothing.
// Note that 2 is the answer for a pair made in CreateStereoGroup and PairClips.
int CProject::RemoveStereoGroup(const StereoGroupPtr& group)
{
    const auto it = std::find_if(m_stereoGroups.begin(), m_stereoGroups.end(),
                                 [&group](const CStereoGroupPtr& held) { return held.get() == group.get(); });
    if (!group || it == m_stereoGroups.end())
        return 2;
    (*it)->ReleaseEyes();
    m_stereoGroups.erase(it);
    return 0;
}

// The project keeps ownership. A successful load swaps in another helper through TakeContentsOf,
// so a pointer fetched before the load must be fetched again after it.
QZLUTHelper* CProject::GetLUTHelper()
{
    return m_lutHelper.get();
}

bool CProject::IsDirOruverActive()
{
    platform::ComPtr<IKQRedProcessHelper> helper = QueryRedHelper();
    return helper && helper->IsRocketMode() == 1;
}

// The unplaced clips are searched as well because, during a load, a pair must find eyes that have
// no association; LoadTail empties that list once the pairs are read. Each save numbers the clips
// anew from 1, so a number kept from before a save may then mean another clip.
FileGroupPtr CProject::FindGroupByID(std::int32_t id) const
{
    for (const auto& [key, list] : m_groups)
        for (const FileGroupPtr& group : list)
            if (group->GetGroupID() == id)
                return group;
    for (const FileGroupPtr& group : m_unplacedGroups)
        if (group->GetGroupID() == id)
            return group;
    return {};
}

// Gives each eye once, even if several pairs share it, in the order of the pairs. SaveTree numbers
// and writes the eyes in this order after the clips of the table.
std::vector<FileGroupPtr> CProject::PairOnlyEyes() const
{
    std::vector<FileGroupPtr> eyes;
    for (const CStereoGroupPtr& pair : m_stereoGroups) {
        FileGroupPtr left;
        FileGroupPtr right;
        if (!pair->GetEyes(left, right))
            continue;
        for (const FileGroupPtr& eye : {left, right})
            if (!IsInGroupTable(eye.get()) && std::find(eyes.begin(), eyes.end(), eye) == eyes.end())
                eyes.push_back(eye);
    }
    return eyes;
}

// Swaps the large members, so the old contents of this project move into other and go when it is
// released. Scan options, the LUT file's identity and the modified flag are copied instead.
void CProject::TakeContentsOf(CProject& other)
{
    m_scanOptions = other.m_scanOptions;
    m_folders.swap(other.m_folders);
    m_groups.swap(other.m_groups);
    m_stereoGroups.swap(other.m_stereoGroups);
    m_lutHelper.swap(other.m_lutHelper);
    m_lutFileRead = other.m_lutFileRead;
    m_dataExtractors.swap(other.m_dataExtractors);
    m_modified = other.m_modified;
    m_loadWarnings.swap(other.m_loadWarnings);
    // The clips were created with a pointer to the project they were loaded into, which is
    // released right after this call. Each must be pointed here, or it would refer to a destroyed
    // project.
    for (const auto& [key, list] : m_groups)
        for (const FileGroupPtr& group : list)
            group->SetProject(this);
    // Runs after the swaps, since PairOnlyEyes reads this project's own pairs and table. It covers
    // the eyes that the loop over the table does not reach.
    for (const FileGroupPtr& eye : PairOnlyEyes())
        eye->SetProject(this);
}

} // namespace Quaymark

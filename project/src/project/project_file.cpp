// The project file: the project's element tree, its schema, and the LUT file
// saved beside it.
#include <quaymark/burnin_manager.h>
#include <quaymark/library_settings.h>
#include <quaymark/lut_helper.h>
#include <quaymark/name_helpers.h>
#include <quaymark/project.h>
#include <quaymark/transcode_item.h>
#include <quaymark/xsd_helpers.h>

#include "project_files.h"
#include "tasks/left_files.h"
#include "spread_work.h"
#include "xml_support.h"
#include "xml_tags.h"

#include <corbel/storage_helpers.h>
#include <tovalinelib/document_writer.h>
#include <tovalinelib/element_stream.h>
#include <tovalinelib/xml_keywords.h>

#include <platform/file.h>
#include <platform/text.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <list>
#include <set>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace Quaymark {
namespace {

using Tovaline::QZDomElement;
using ElementPtr = boost::shared_ptr<QZDomElement>;

constexpr DWORD kReadExclusive = 0x10;
constexpr DWORD kReadWriteExclusive = 0x12;
// The clips of a project loaded, whose sources are asked for their start values
// a share at a time on up to that many threads.
constexpr std::size_t kClipsPerPermissionShare = 16;
constexpr unsigned kMostPermissionThreads = 8;

const std::wstring kGlobalsComment = L"________________ Global definitions referenced above follow. ________________";

// ": " and the system's words for a failure that carries them; empty otherwise.
std::wstring CauseOf(HRESULT hr)
{
    const char* words = SystemMessageOf(hr);
    return words ? L": " + platform::FromUtf8(words) : std::wstring();
}

// The LUT file is made new beside its copy's name and held, so that the storage opens that very
// file, which takes the copy's name only once it is whole.
HRESULT WriteLUTFile(CLUTHelper& helper, const std::wstring& path)
{
    platform::WholeFileWriter out(path);
    if (!out.Good())
        return STG_FROM_WIN32(out.Error());
    HRESULT hr = S_OK;
    {
        platform::ComPtr<IStorage> storage;
        hr = KQOpenOrCreateStorage(nullptr, out.PartialPath().c_str(), kReadWriteExclusive, KQ_CREATE_NEW,
                                   storage.put());
        if (SUCCEEDED(hr))
            hr = helper.SaveToStorage(storage.get());
        if (SUCCEEDED(hr))
            hr = storage->Commit(0);
    }
    if (SUCCEEDED(hr) && !out.Commit())
        hr = STG_FROM_WIN32(GetLastError());
    return hr;
}

// Appends to warnings each value that a loaded clip or pair, or one of its
// transcodes, left empty because it lay outside its domain, named with its clip.
void AppendLoadNotes(QZAbstractGroup& group, const std::vector<std::wstring>& own, std::vector<std::wstring>& warnings)
{
    std::vector<std::wstring> notes = own;
    std::list<boost::shared_ptr<QZTranscode>> transcodes;
    group.GetTranscodes(transcodes);
    for (const boost::shared_ptr<QZTranscode>& transcode : transcodes)
        if (const auto* item = dynamic_cast<const CAbstractTranscodeItem*>(transcode.get()))
            notes.insert(notes.end(), item->GetLoadNotes().begin(), item->GetLoadNotes().end());
    for (const std::wstring& note : notes)
        warnings.push_back(note + L" in the clip " + group.GetName() + L" was left empty");
}

bool IsAbsolutePath(const std::wstring& path)
{
    return !path.empty() && (platform::IsPathSeparator(path[0]) || (path.size() > 1 && path[1] == L':'));
}

// A relative path taken from the current folder; an absolute one as it is.
std::wstring AbsolutePathOf(const std::wstring& path)
{
    if (IsAbsolutePath(path))
        return path;
    std::error_code failed;
    const std::filesystem::path current = std::filesystem::current_path(failed);
    return failed ? path : platform::FromUtf8(current.string()) + L"/" + path;
}

// The numbers the clips carry in one file: 1 upwards over the whole table, then
// on over the eyes that only a stereo pair holds.
void NumberGroups(const CProject::GroupTable& groups, const std::vector<FileGroupPtr>& pairOnlyEyes)
{
    std::int32_t next = 1;
    for (const auto& [key, list] : groups)
        for (const FileGroupPtr& group : list)
            group->SetGroupID(next++);
    for (const FileGroupPtr& eye : pairOnlyEyes)
        eye->SetGroupID(next++);
}

} // namespace

const std::wstring kSavingInfix = L".saving-";
// The earlier LUT file's second name during a save, before the saving infix.
const std::wstring kEarlierInfix = L".earlier";

std::wstring TemporaryPathBeside(const std::wstring& path)
{
    // Named after this machine as a partial file is, so that a save of another machine
    // sharing the folder, whose process may have this number, never takes it for its own.
    return path + kSavingInfix + platform::PartialNameHost() + L"." + std::to_wstring(static_cast<long>(getpid()));
}

namespace {

// Whether `name` is `start` and a process number; the number in `process`.
bool NamesProcessAfter(const std::string& name, const std::string& start, unsigned long& process)
{
    if (name.size() <= start.size() || name.size() > start.size() + 10 || name.compare(0, start.size(), start) != 0)
        return false;
    process = 0;
    for (std::size_t i = start.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
        process = process * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    return true;
}

} // namespace

// The folder of a native path: "." for a bare name, "/" for a name at the root.
std::string NativeFolderOf(const std::string& native)
{
    const std::size_t slash = native.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
}

void RemoveTemporariesOfEndedSaves(const std::list<std::wstring>& paths)
{
    std::string folder;
    std::list<std::string> names;
    for (const std::wstring& path : paths) {
        std::string native;
        DWORD error = 0;
        if (!platform::ToNativePath(path, native, error))
            return;
        const std::size_t slash = native.find_last_of('/');
        folder = NativeFolderOf(native);
        names.push_back(native.substr(slash == std::string::npos ? 0 : slash + 1));
    }
    const std::string saving = platform::ToUtf8(kSavingInfix + platform::PartialNameHost() + L".");
    // A save's copy of a file, and the partial file a document is written into
    // before it takes the name of the file or of its copy: this machine's alone.
    RemoveFilesOfEndedWriters(folder, [&](const std::string& name, unsigned long& process) {
        std::wstring partialOf;
        const bool partial = platform::IsThisHostsPartialName(platform::FromUtf8(name), &partialOf, &process);
        const std::string inside = partial ? platform::ToUtf8(partialOf) : name;
        for (const std::string& base : names) {
            unsigned long copyOf = 0;
            if ((partial && inside == base) || NamesProcessAfter(inside, base + saving, copyOf)) {
                if (!partial)
                    process = copyOf;
                return true;
            }
        }
        return false;
    });
}

namespace {

// The words of a save whose copy of target another took away or replaced before its commit.
std::wstring CopyLostWords(const std::wstring& target)
{
    return L"Cannot replace " + target +
           L": the copy this save wrote beside it was taken away or replaced by a file this save did not make";
}

} // namespace

bool ReplaceWithCopy(platform::HeldCopy& copy, const std::wstring& target, std::wstring& error, bool keepEarlier)
{
    if (copy.CommitTo(target, -1, keepEarlier))
        return true;
    const int failure = errno;
    const std::wstring cause = L": " + platform::FromUtf8(std::strerror(failure));
    if (platform::LastCommitLeftFileInPlace()) {
        error = target + L" is in place, but " + platform::FromUtf8(platform::LastCommitInPlaceWords()) + cause +
                L"; it may not be on disk";
        return false;
    }
    if (failure == EEXIST || failure == ENOENT)
        error = CopyLostWords(target);
    else
        error = L"Cannot replace " + target + cause;
    return false;
}

std::wstring FolderOfPath(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(platform::kPathSeparator);
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

std::wstring ReplaceExtension(const std::wstring& path, const std::wstring& extension)
{
    const std::size_t start = path.find_last_of(platform::kPathSeparator);
    const std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || (start != std::wstring::npos && dot < start))
        return path + extension;
    return path.substr(0, dot) + extension;
}

bool AppendGlobalDefinitions(const ElementPtr& schemaRoot, const QZXSDElementMap& map)
{
    schemaRoot->AppendXSDComment(kGlobalsComment);
    for (const auto& [name, definition] : map)
        if (!schemaRoot->AppendChild(definition))
            return false;
    return true;
}

bool CProject::Save(const ElementPtr& root, const std::wstring& lutFilePath, std::wstring& error)
{
    if (!SaveTree(root, lutFilePath, error))
        return DiscardPendingLUTFile(false);
    return CommitSavedLUTFile(error);
}

bool CProject::SaveStaged(const ElementPtr& root, const std::wstring& lutFilePath, std::wstring& error)
{
    if (!SaveTree(root, lutFilePath, error))
        return DiscardPendingLUTFile(false);
    return true;
}

bool CProject::CommitSavedLUTFile(std::wstring& error)
{
    return CommitPendingLUTFile(error, false);
}

bool CProject::CommitPendingLUTFile(std::wstring& error, bool keepEarlier)
{
    if (m_pendingLUTFile.empty())
        return true;
    const std::shared_ptr<platform::HeldCopy> pending = std::move(m_pendingLUTCopy);
    m_pendingLUTFile.clear();
    if (!pending) {
        error = L"Cannot replace " + m_pendingLUTTarget + L": its copy was not written by this save";
        return false;
    }
    const bool replaced = ReplaceWithCopy(*pending, m_pendingLUTTarget, error, keepEarlier);
    // The file this save wrote is the one under the name from now on, also when its folder
    // could not be flushed.
    if (replaced || platform::LastCommitLeftFileInPlace()) {
        const platform::OwnSingleFile written = pending->File();
        m_lutFileRead = {written.found, written.device, written.inode};
    }
    return replaced;
}

bool CProject::LoadBeside(const ElementPtr& root, const std::wstring& projectFilePath, std::wstring& error)
{
    return LoadFileWithFolder(root, FolderOfPath(projectFilePath), error);
}

bool CProject::SaveTree(const ElementPtr& root, const std::wstring& lutFilePath, std::wstring& error)
{
    DiscardPendingLUTFile(false);
    if (m_lutHelper->HasCustomLUTs()) {
        const std::wstring temporary = TemporaryPathBeside(lutFilePath);
        m_pendingLUTFile = temporary;
        m_pendingLUTCopy = std::make_shared<platform::HeldCopy>(temporary, lutFilePath);
        m_pendingLUTTarget = lutFilePath;
        const HRESULT hr = WriteLUTFile(*m_lutHelper, temporary);
        if (FAILED(hr)) {
            error = platform::LastCommitLostItsFile() ? CopyLostWords(lutFilePath)
                                                      : L"Cannot write the LUT file " + lutFilePath + CauseOf(hr);
            return false;
        }
    }
    if (!HasDocument(root)) {
        error = L"The project has no document to be written into";
        return false;
    }
    QZDomElement& r = *root;
    if (!r.AppendChildElement(tags::kVersion, tags::kProjectVersionText) ||
        !r.AppendChildElement(tags::kLUTProjectFilename, lutFilePath))
        return false;
    ElementPtr scan = r.CreateElement(tags::kScanInformation);
    if (!scan || !r.AppendChild(scan))
        return false;
    if (!m_folders.empty()) {
        ElementPtr list = scan->CreateElement(tags::kScannedFoldersList);
        if (!list || !scan->AppendChild(list))
            return false;
        for (const auto& folder : m_folders)
            if (!list->AppendChildElement(tags::kFolder, folder->GetPath()))
                return false;
    }
    if (!m_scanOptions.Save(scan, error))
        return false;
    boost::shared_ptr<QZBurnInMgr> burnIns;
    if (GetBurnInMgr(burnIns) && burnIns && !burnIns->Save(root, error))
        return false;
    if (!m_dataExtractors.empty()) {
        ElementPtr list = r.CreateElement(tags::kDataExtractorList);
        if (!list || !r.AppendChild(list))
            return false;
        for (const QZDataExtractor& extractor : m_dataExtractors)
            if (!extractor.Save(list, error))
                return false;
    }
    ElementPtr groupList = r.CreateElement(tags::kGroupList);
    if (!groupList || !r.AppendChild(groupList))
        return false;
    // A pair made from file lists holds eyes that are no clips of the table: they
    // are saved with the clips but belong to no association, so that the pair
    // finds them again and they stay out of the table.
    const std::vector<FileGroupPtr> pairOnlyEyes = PairOnlyEyes();
    NumberGroups(m_groups, pairOnlyEyes);
    for (const auto& [key, list] : m_groups)
        for (const FileGroupPtr& group : list)
            if (!group->Save(groupList, error))
                return false;
    for (const FileGroupPtr& eye : pairOnlyEyes)
        if (!eye->Save(groupList, error))
            return false;
    ElementPtr association = r.CreateElement(tags::kGroupAssociation);
    if (!association || !r.AppendChild(association))
        return false;
    for (const auto& [key, list] : m_groups) {
        ElementPtr entry = association->CreateElement(tags::kAssociation);
        if (!entry || !association->AppendChild(entry) || !entry->AppendChildElement(tags::kKey, key))
            return false;
        for (const FileGroupPtr& group : list)
            if (!entry->AppendChildElement(tags::kGroupID, static_cast<int>(group->GetGroupID())))
                return false;
    }
    ElementPtr stereoList = r.CreateElement(tags::kStereoGroupList);
    if (!stereoList || !r.AppendChild(stereoList))
        return false;
    for (const CStereoGroupPtr& pair : m_stereoGroups)
        if (!pair->SaveToProjectXML(stereoList, error))
            return false;
    return true;
}

bool CProject::SaveXSD(const ElementPtr& schemaRoot, std::wstring& error)
{
    if (!schemaRoot)
        return false;
    QZXSDElementMap map;
    ElementPtr rootElement;
    ElementPtr sequence = AppendListDeclaration(schemaRoot, Tovaline::XMLKeywords::k_ProjectRootTag, rootElement);
    ElementPtr reference;
    if (!sequence || !AddXSDVersionElement(sequence, reference, map, error) ||
        !AddXSDElement(tags::kLUTProjectFilename, tags::kXsString, sequence, reference, map, error))
        return false;
    reference->SetMinOccurs(L"0");

    ElementPtr scanReference = sequence->AppendXSDElement();
    scanReference->SetRef(tags::kScanInformation);
    if (!map.count(tags::kScanInformation)) {
        ElementPtr definition = schemaRoot->CreateXSDElement();
        definition->SetName(tags::kScanInformation);
        ElementPtr scanSequence = definition->AppendXSDComplexType()->AppendXSDSequence();
        ElementPtr folders;
        ElementPtr folderSequence = AppendListDeclaration(scanSequence, tags::kScannedFoldersList, folders);
        // A project without folders writes no folder list.
        folders->SetMinOccurs(L"0");
        folders->SetMaxOccurs(L"1");
        ElementPtr folder;
        if (!AddXSDElement(tags::kFolder, tags::kXsString, folderSequence, folder, map, error))
            return false;
        folder->SetMinOccurs(L"1");
        folder->SetMaxOccurs(L"unbounded");
        ElementPtr options;
        ScanOptions::SaveXSD(scanSequence, options, map, error);
        Tovaline::AddUnique(definition, map, error);
    }

    ElementPtr burnIns;
    ElementPtr sequenceRef = sequence;
    if (!CBurnInMgr::SaveXSD(sequenceRef, burnIns, map, error))
        return false;
    if (burnIns)
        burnIns->SetMinOccurs(L"0");

    ElementPtr extractors;
    ElementPtr extractorSequence = AppendListDeclaration(sequence, tags::kDataExtractorList, extractors);
    ElementPtr extractor;
    if (!QZDataExtractor::SaveXSD(extractorSequence, extractor, map, error))
        return false;
    extractors->SetMinOccurs(L"0");

    ElementPtr groups;
    ElementPtr groupSequence = AppendListDeclaration(sequence, tags::kGroupList, groups);
    ElementPtr group;
    if (!CMediaGroup::DeclareXSD(groupSequence, group, map, error))
        return false;
    group->SetMinOccurs(L"0");
    group->SetMaxOccurs(L"unbounded");

    ElementPtr associations;
    ElementPtr associationList = AppendListDeclaration(sequence, tags::kGroupAssociation, associations);
    ElementPtr association;
    ElementPtr associationSequence = AppendListDeclaration(associationList, tags::kAssociation, association);
    association->SetMinOccurs(L"0");
    association->SetMaxOccurs(L"unbounded");
    ElementPtr key;
    ElementPtr groupId;
    if (!AddXSDElement(tags::kKey, tags::kXsString, associationSequence, key, map, error) ||
        !AddXSDElement(tags::kGroupID, tags::kXsString, associationSequence, groupId, map, error))
        return false;
    // An entry of the table may be left with no clip.
    groupId->SetMinOccurs(L"0");
    groupId->SetMaxOccurs(L"unbounded");

    ElementPtr stereo;
    ElementPtr stereoSequence = AppendListDeclaration(sequence, tags::kStereoGroupList, stereo);
    if (!stereoSequence || !CStereoGroup::SaveProjectXSD(stereoSequence, map, error))
        return false;

    if (!AppendGlobalDefinitions(schemaRoot, map))
        return false;
    error.clear();
    return true;
}

bool CProject::Load(const ElementPtr& root, std::wstring& error)
{
    return LoadFileWithFolder(root, std::wstring(), error);
}

bool CProject::LoadFileWithFolder(const ElementPtr& root, const std::wstring& folder, std::wstring& error)
{
    return LoadInPlaceOf([&](CProject& loaded, std::wstring& e) { return loaded.LoadTree(root, folder, e); }, error);
}

bool CProject::LoadInPlaceOf(const std::function<bool(CProject& loaded, std::wstring& error)>& read,
                             std::wstring& error)
{
    // Loading into a project of its own leaves this one untouched on failure. The
    // burn-in presets are process-wide, so they are restored as they were.
    CProject* loaded = new CProject();
    loaded->m_scanOptions = m_scanOptions;
    loaded->m_dataExtractors = m_dataExtractors;
    boost::shared_ptr<QZBurnInMgr> manager;
    auto* burnIns = GetBurnInMgr(manager) && manager ? dynamic_cast<CBurnInMgr*>(manager.get()) : nullptr;
    const std::unique_ptr<CBurnInMgr> burnInsBefore(burnIns ? new CBurnInMgr(*burnIns) : nullptr);

    const bool ok = read(*loaded, error);
    if (ok) {
        TakeContentsOf(*loaded);
        if (!m_loadWarnings.empty()) {
            error.clear();
            for (const std::wstring& warning : m_loadWarnings)
                error += (error.empty() ? L"" : L"\n") + warning;
        }
    } else if (burnIns && burnInsBefore) {
        *burnIns = *burnInsBefore;
    }
    loaded->Release();
    return ok;
}

bool CProject::LoadTree(const ElementPtr& root, const std::wstring& projectFolder, std::wstring& error)
{
    NamedLUTFile lutFile;
    if (!LoadHead(root, projectFolder, lutFile, error))
        return false;
    std::list<FileGroupPtr> loaded;
    std::wstring ignored;
    ElementPtr groupList = root->FirstChildElement(tags::kGroupList, ignored);
    if (groupList && !groupList->IsNull()) {
        const boost::shared_ptr<Tovaline::QZDomNodeList> children = groupList->ChildNodes();
        for (unsigned int i = 0; children && i < children->Count(); ++i) {
            const ElementPtr element = boost::dynamic_pointer_cast<QZDomElement>(children->At(static_cast<int>(i)));
            if (!LoadGroup(element, lutFile, loaded, error))
                return false;
        }
    }
    return LoadTail(*root, loaded, error);
}

bool CProject::LoadHead(const ElementPtr& root, const std::wstring& projectFolder, NamedLUTFile& lutFile,
                        std::wstring& error)
{
    if (!root || root->IsNull()) {
        error = L"Missing <" + Tovaline::XMLKeywords::k_ProjectRootTag + L"> section";
        return false;
    }
    New();
    const QZDomElement& r = *root;
    std::wstring& lutPath = lutFile.path;
    std::wstring ignored;
    if (r.GetChildElementValue(tags::kLUTProjectFilename, lutPath, ignored) && !lutPath.empty()) {
        lutPath = platform::PosixPathOf(lutPath);
        if (!IsAbsolutePath(lutPath) && !projectFolder.empty())
            lutPath = projectFolder + lutPath;
        // A project whose LUTs are all built in has no LUT file; its absence only
        // matters when a clip names a LUT that is then not found.
        lutFile.missing = !FileExists(lutPath);
        if (!lutFile.missing) {
            // The file read is the one found under the name both before and after the read.
            const platform::OwnSingleFile before(lutPath);
            platform::ComPtr<IStorage> storage;
            HRESULT hr =
                KQOpenOrCreateStorage(nullptr, lutPath.c_str(), kReadExclusive, KQ_OPEN_EXISTING, storage.put());
            if (SUCCEEDED(hr))
                hr = m_lutHelper->LoadFromStorage(storage.get());
            const platform::OwnSingleFile after(lutPath);
            if (SUCCEEDED(hr) && before.found && after.found && before.device == after.device &&
                before.inode == after.inode)
                m_lutFileRead = {true, after.device, after.inode};
            if (FAILED(hr)) {
                m_lutHelper->ResetToDefaults();
                m_loadWarnings.push_back(L"The LUT file " + lutPath +
                                         L" could not be read; the project keeps its default LUTs");
            }
        }
    }

    std::wstring version;
    if (!r.GetChildElementValue(tags::kVersion, version, error))
        return false;
    if (!IsSameMajorVersion(tags::kProjectVersionText, version)) {
        error = InvalidVersionError();
        return false;
    }

    ElementPtr scan = r.FirstChildElement(tags::kScanInformation, error);
    if (!scan || scan->IsNull())
        return false;
    ElementPtr folders = scan->FirstChildElement(tags::kScannedFoldersList, ignored);
    if (folders && !folders->IsNull()) {
        const boost::shared_ptr<Tovaline::QZDomNodeList> children = folders->ChildNodes();
        if (!children) {
            error = L"Something wrong with <" + tags::kScannedFoldersList + L">";
            return false;
        }
        for (unsigned int i = 0; i < children->Count(); ++i) {
            const boost::shared_ptr<Tovaline::QZDomNode> child = children->At(static_cast<int>(i));
            const boost::shared_ptr<Tovaline::QZDomNode> text = child ? child->FirstChild() : nullptr;
            std::wstring folder;
            if (text && !text->IsNull() && text->IsText() && child->Value(folder))
                AddFolder(folder);
        }
    }
    if (!m_scanOptions.Load(scan, error))
        return false;

    boost::shared_ptr<QZBurnInMgr> burnIns;
    if (GetBurnInMgr(burnIns) && burnIns && !burnIns->Load(root, error))
        return false;

    ElementPtr extractors = r.FirstChildElement(tags::kDataExtractorList, ignored);
    if (extractors && !extractors->IsNull()) {
        const boost::shared_ptr<Tovaline::QZDomNodeList> children = extractors->ChildNodes();
        if (!children)
            return false;
        for (unsigned int i = 0; i < children->Count(); ++i) {
            QZDataExtractor extractor;
            if (!extractor.Load(children->At(static_cast<int>(i)), error))
                return false;
            m_dataExtractors.push_back(extractor);
        }
    }
    return true;
}

bool CProject::LoadGroup(const ElementPtr& element, const NamedLUTFile& lutFile, std::list<FileGroupPtr>& loaded,
                         std::wstring& error)
{
    FileGroupPtr group(new CMediaGroup(this, m_scanOptions.criteria));
    // The permissions that ask each clip's source are set for all clips at once, in LoadTail.
    if (!group->Load(element, error, false))
        return false;
    AppendLoadNotes(*group, group->GetLoadNotes(), m_loadWarnings);
    if (!group->GetLostLUTName().empty())
        m_loadWarnings.push_back(L"The LUT " + group->GetLostLUTName() + L" of the clip " + group->GetName() +
                                 L" was not found" +
                                 (lutFile.missing ? L"; the LUT file " + lutFile.path + L" is missing" : L""));
    loaded.push_back(group);
    return true;
}

bool CProject::LoadTail(const QZDomElement& r, const std::list<FileGroupPtr>& loaded, std::wstring& error)
{
    // Each clip asks its first file's header which start values it gives: one
    // file read a clip, made on a few threads, a share of the clips on each.
    const std::vector<FileGroupPtr> clips(loaded.begin(), loaded.end());
    RunInShares(clips.size(), kClipsPerPermissionShare, kMostPermissionThreads,
                [&](std::size_t i) { clips[i]->KeepScannedStartPermissions(); });
    if (!loaded.empty() && !LoadAssociations(r, loaded, error))
        return false;

    std::wstring ignored;
    ElementPtr stereoList = r.FirstChildElement(tags::kStereoGroupList, ignored);
    if (stereoList && !stereoList->IsNull()) {
        const boost::shared_ptr<Tovaline::QZDomNodeList> children = stereoList->ChildNodes();
        for (unsigned int i = 0; children && i < children->Count(); ++i) {
            const ElementPtr element = boost::dynamic_pointer_cast<QZDomElement>(children->At(static_cast<int>(i)));
            CStereoGroupPtr pair(new CStereoGroup());
            if (!pair->LoadFromProjectXML(element, *this, error))
                return false;
            AppendLoadNotes(*pair, {}, m_loadWarnings);
            m_stereoGroups.push_back(pair);
        }
    }
    for (const FileGroupPtr& group : m_unplacedGroups)
        if (!group->InStereo())
            m_loadWarnings.push_back(L"The clip " + group->GetName() + L" (" + tags::kGroupID + L" " +
                                     std::to_wstring(group->GetGroupID()) + L") has no association and was left out");
    m_unplacedGroups.clear();
    error.clear();
    return true;
}

bool CProject::LoadStreamed(const std::wstring& path, std::wstring& error)
{
    using Item = Tovaline::QZDomElementStream::Item;
    Tovaline::QZDomElementStream stream;
    if (!stream.Open(path, error))
        return false;
    Item item = Item::Node;
    while (item == Item::Node)
        if (!stream.Next(item))
            return false;
    if (item != Item::Element || stream.Name() != Tovaline::XMLKeywords::k_ProjectRootTag)
        return false;
    const ElementPtr root = stream.Enter();
    if (!root)
        return false;

    // The sections before the clips are kept as the root's children; the clips read
    // by them, so the file must name each of them before its clip list, as saved
    // files do. A file that names one later is left to the whole-tree reader.
    const std::set<std::wstring> headTags = {tags::kVersion, tags::kLUTProjectFilename, tags::kScanInformation,
                                             tags::kBurnInList, tags::kDataExtractorList};
    std::set<std::wstring> seen;
    // Steps to the next item of the open element; false at its end and on a read
    // fault, which `failed` tells apart.
    bool failed = false;
    const auto nextInside = [&] {
        failed = !stream.Next(item);
        return !failed && item != Item::End;
    };
    bool atGroups = false;
    while (!atGroups && nextInside()) {
        if (item == Item::Element) {
            atGroups = stream.Name() == tags::kGroupList;
            seen.insert(stream.Name());
        }
        if (!atGroups && !stream.Keep())
            return false;
    }
    if (failed)
        return false;
    NamedLUTFile lutFile;
    if (!LoadHead(root, FolderOfPath(path), lutFile, error))
        return false;

    std::list<FileGroupPtr> loaded;
    if (atGroups) {
        // Each clip is read from a tree of its own element and dropped.
        if (!stream.Enter())
            return false;
        while (nextInside()) {
            ElementPtr element;
            if (item == Item::Element) {
                element = stream.ReadElement();
                if (!element)
                    return false;
            } else if (!stream.ReadNode()) {
                return false;
            }
            if (!LoadGroup(element, lutFile, loaded, error))
                return false;
        }
        if (failed)
            return false;
        while (nextInside()) {
            if (item == Item::Element) {
                const bool first = seen.insert(stream.Name()).second;
                if (first && headTags.count(stream.Name()))
                    return false;
                // Only the first clip list is read.
                if (stream.Name() == tags::kGroupList) {
                    if (!stream.Skip())
                        return false;
                    continue;
                }
            }
            if (!stream.Keep())
                return false;
        }
        if (failed)
            return false;
    }
    if (!stream.ReadToEnd())
        return false;
    return LoadTail(*root, loaded, error);
}
bool CProject::LoadAssociations(const QZDomElement& root, const std::list<FileGroupPtr>& loaded, std::wstring& error)
{
    ElementPtr associations = root.FirstChildElement(tags::kGroupAssociation, error);
    if (!associations || associations->IsNull())
        return false;
    const boost::shared_ptr<Tovaline::QZDomNodeList> entries = associations->ChildNodes();
    if (!entries)
        return false;
    // The first loaded clip of each number, as a walk of the loaded clips finds it.
    std::unordered_map<std::int32_t, const FileGroupPtr*> byID;
    byID.reserve(loaded.size());
    for (const FileGroupPtr& group : loaded)
        byID.emplace(group->GetGroupID(), &group);
    std::set<const CMediaGroup*> placed;
    for (unsigned int i = 0; i < entries->Count(); ++i) {
        const boost::shared_ptr<Tovaline::QZDomNode> entry = entries->At(static_cast<int>(i));
        if (!entry || entry->NodeName() != tags::kAssociation) {
            error = L"Missing <" + tags::kAssociation + L"> section";
            return false;
        }
        const boost::shared_ptr<Tovaline::QZDomNodeList> children = entry->ChildNodes();
        if (!children)
            return false;
        std::wstring key;
        for (unsigned int c = 0; c < children->Count(); ++c) {
            const boost::shared_ptr<Tovaline::QZDomNode> child = children->At(static_cast<int>(c));
            if (c == 0) {
                if (!child || child->NodeName() != tags::kKey) {
                    error = L"Missing <" + tags::kKey + L"> section";
                    return false;
                }
                NodeTextAllowEmpty(*child, key);
                continue;
            }
            int id = 0;
            if (!child || child->NodeName() != tags::kGroupID) {
                error = L"Missing <" + tags::kGroupID + L"> section";
                return false;
            }
            if (!child->Value(id)) {
                std::wstring text;
                child->Value(text);
                error = L"Invalid <" + tags::kGroupID + L"> found: " + text;
                return false;
            }
            if (id == 0)
                continue;
            const auto found = byID.find(id);
            if (found != byID.end()) {
                m_groups[key].push_back(*found->second);
                placed.insert(found->second->get());
            }
        }
    }
    // A clip without association may be an eye that only its stereo pair holds;
    // the pairs are read next.
    for (const FileGroupPtr& group : loaded)
        if (!placed.count(group.get()))
            m_unplacedGroups.push_back(group);
    return true;
}

bool CProject::SaveFile(const std::wstring& path, std::wstring& error, const std::wstring& schemaNote,
                        ProjectFileFault* fault)
{
    ProjectFileFault ignored;
    ProjectFileFault& failure = fault ? *fault : ignored;
    failure = {};
    constexpr int kIndentation = 3;
    // The project file names its LUT file by the full path (a project file of an
    // earlier save that names it by file name alone is read in the project's folder).
    const std::wstring lutPath = ReplaceExtension(AbsolutePathOf(path), L".BLUT");
    const std::wstring temporary = TemporaryPathBeside(path);
    // The copy is held from its write to its commit: its name is never opened again.
    platform::HeldCopy copy(temporary, path);
    // A project file the user may not write (one made read-only to keep it) is
    // refused before anything is written, as a transcode refuses such an output:
    // the rename of the new file would replace it all the same.
    std::string projectNative;
    DWORD projectPathError = 0;
    if (platform::ToNativePath(path, projectNative, projectPathError) && ::access(projectNative.c_str(), F_OK) == 0 &&
        ::access(projectNative.c_str(), W_OK) != 0) {
        error = L"Cannot replace " + path + L": " + platform::FromUtf8(std::strerror(errno));
        failure.file = path;
        return false;
    }
    // A folder that takes no new file is refused with the cause, and the project
    // file named rather than the copy the save writes first.
    const std::string projectFolder = NativeFolderOf(projectNative);
    if (!projectNative.empty() && ::access(projectFolder.c_str(), F_OK) == 0 &&
        ::access(projectFolder.c_str(), W_OK | X_OK) != 0) {
        error = L"Cannot save " + path + L": " + platform::FromUtf8(std::strerror(errno));
        failure.file = path;
        return false;
    }
    // The LUT file the save finds before it writes anything is the one it may put back.
    const platform::OwnSingleFile earlierLUTFile(lutPath);
    // Saves of this project that were killed left their copies beside it.
    RemoveTemporariesOfEndedSaves(
        {path, lutPath, lutPath + kEarlierInfix, FolderOfPath(path) + Tovaline::XMLKeywords::k_ProjectXSDFilename});
    // The file is written as the walk of the project reaches each element, without
    // a tree of it in memory; a walk the writer cannot follow in order is built as
    // a tree, which gives the same bytes.
    bool saved = false;
    for (const bool asWalked : {true, false}) {
        const boost::shared_ptr<Tovaline::QZDomDocument> document =
            asWalked ? Tovaline::CreateWritingDocument(kIndentation) : Tovaline::QZDomDocument::CreateDocument();
        const ElementPtr root =
            document ? AppendDocumentRoot(Tovaline::XMLKeywords::k_ProjectRootTag, *document) : ElementPtr();
        failure.file.clear();
        if (!root) {
            error = L"Cannot create the project document";
        } else {
            root->SetAttribute(L"xmlns:xsi", L"http://www.w3.org/2001/XMLSchema-instance");
            root->SetAttribute(L"xsi:noNamespaceSchemaLocation", Tovaline::XMLKeywords::k_ProjectXSDFilename);
            if (SaveTree(root, lutPath, error)) {
                saved = document->Save(temporary, kIndentation, error);
                // A copy whose folder could not be flushed has its name all the same: it goes
                // with its holder.
                if (!saved)
                    failure.file = path;
                if (!saved && !copy.Held() && platform::LastCommitLostItsFile())
                    error = CopyLostWords(path);
            }
        }
        if (saved || !document || Tovaline::WrittenInOrder(*document))
            break;
        DiscardPendingLUTFile(false);
        error.clear();
    }
    if (!saved)
        return DiscardPendingLUTFile(false);
    if (!copy.Held()) {
        error = L"Cannot save " + path + L": its copy " + temporary + L" was not written by this save";
        failure.file = path;
        return DiscardPendingLUTFile(false);
    }

    boost::shared_ptr<Tovaline::QZDomDocument> schema = Tovaline::QZDomDocument::CreateDocument();
    ElementPtr schemaRoot = schema ? schema->CreateXSDSchema() : ElementPtr();
    const std::wstring xsdPath = FolderOfPath(path) + Tovaline::XMLKeywords::k_ProjectXSDFilename;
    bool schemaSaved =
        schemaRoot && (schemaNote.empty() || schemaRoot->AppendXSDComment(schemaNote)) && SaveXSD(schemaRoot, error);
    if (schemaSaved && !schema->Save(xsdPath, kIndentation, error)) {
        schemaSaved = false;
        failure.file = xsdPath;
    }
    if (!schemaSaved) {
        failure.schema = true;
        return DiscardPendingLUTFile(false);
    }
    // Both files are complete: the LUT file and then the project replace their
    // targets. The earlier LUT file keeps a second name until the project file
    // has its own, so that a project that cannot be replaced keeps its LUTs too;
    // only the very file this project read or last saved is kept so.
    platform::OwnSingleFile readLUTFile;
    readLUTFile.found = m_lutFileRead.known;
    readLUTFile.device = m_lutFileRead.device;
    readLUTFile.inode = m_lutFileRead.inode;
    const LUTFileRead lutFileBefore = m_lutFileRead;
    platform::HeldCopy earlierLUT(TemporaryPathBeside(lutPath + kEarlierInfix));
    const bool keptEarlier = !m_pendingLUTFile.empty() && earlierLUT.KeepExisting(lutPath, readLUTFile);
    // Any other file under the name (another's, one of more names, one this project never
    // read) is never given a second name: it changes places with the new LUT file and keeps
    // the copy's name until the project file has its own, so that a save that fails there
    // gives the name back the file it found, as it was.
    const bool exchangeEarlier = !m_pendingLUTFile.empty() && !keptEarlier;
    // A LUT file in place whose folder could not be flushed is followed by its
    // project file, so that the two stay a pair; the save fails all the same.
    std::wstring lutInPlace;
    const std::shared_ptr<platform::HeldCopy> newLUT = m_pendingLUTCopy;
    if (!CommitPendingLUTFile(lutInPlace, exchangeEarlier)) {
        if (!platform::LastCommitLeftFileInPlace()) {
            error = lutInPlace;
            return false;
        }
    }
    const bool replaced = ReplaceWithCopy(copy, path, error);
    // A project file in place whose folder could not be flushed keeps its new LUT file.
    const bool inPlace = !replaced && platform::LastCommitLeftFileInPlace();
    // Put back, or (once saved) let go with its holder; what is left over the next save removes.
    bool putBack = false;
    if (keptEarlier && !replaced && !inPlace && earlierLUT.CommitTo(lutPath)) {
        m_lutFileRead = lutFileBefore;
        putBack = true;
    }
    if (exchangeEarlier && !replaced && !inPlace && newLUT && newLUT->PutBackEarlier(lutPath)) {
        m_lutFileRead = lutFileBefore;
        putBack = true;
    }
    // Where the save found no LUT file, a failed one leaves none.
    if (!earlierLUTFile.anything && !replaced && !inPlace && newLUT && newLUT->Withdraw(lutPath)) {
        m_lutFileRead = {};
        putBack = true;
    }
    if (!replaced) {
        // A new LUT file that could not be put back stays under its name beside the project
        // file it was not written for, and the earlier one under the second name it still has:
        // the words name each file the save leaves.
        if (newLUT && !inPlace && !putBack) {
            const auto say = [&](const std::wstring& sentence) {
                error += (!error.empty() && error.back() != L'.' ? L". " : L" ") + sentence;
            };
            if (newLUT->Holds(lutPath))
                say(L"The new LUT file was left as " + lutPath + L".");
            if (keptEarlier && earlierLUT.LeaveUnderItsName())
                say(L"The earlier LUT file was left as " + TemporaryPathBeside(lutPath + kEarlierInfix) + L".");
            if (exchangeEarlier && newLUT->LeaveUnderItsName())
                say(L"The earlier LUT file was left as " + TemporaryPathBeside(lutPath) + L".");
        }
        failure.file = path;
        return false;
    }
    if (!lutInPlace.empty()) {
        error = lutInPlace;
        failure.file = lutPath;
        return false;
    }
    return true;
}

unsigned CProject::LoadThreads()
{
    return SpreadThreads(0, kMostPermissionThreads);
}

bool CProject::DiscardPendingLUTFile(bool result)
{
    // The copy goes with its holder, while its name still holds it.
    m_pendingLUTCopy.reset();
    m_pendingLUTFile.clear();
    return result;
}

bool CProject::LoadFile(const std::wstring& path, std::wstring& error, ProjectFileFault* fault)
{
    if (fault)
        *fault = {};
    if (LoadInPlaceOf([&](CProject& loaded, std::wstring& e) { return loaded.LoadStreamed(path, e); }, error))
        return true;
    // What the element-by-element read does not take (a fault, or sections in an
    // order it does not follow) the whole-tree read decides, with its own errors.
    boost::shared_ptr<Tovaline::QZDomDocument> document;
    ElementPtr root = LoadDocumentRoot(path, Tovaline::XMLKeywords::k_ProjectRootTag, document, error, fault);
    if (!root)
        return false;
    return LoadFileWithFolder(root, FolderOfPath(path), error);
}

} // namespace Quaymark

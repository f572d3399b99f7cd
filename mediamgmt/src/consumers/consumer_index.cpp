// The consumer manager's index: master clips, sequences and new identifiers.
#include "consumers/consumer_support.h"

#include <platform/file.h>

namespace vusk_consumers {

// --- Index ----------------------------------------------------------------------

HRESULT VUSKConsumerManager::ProjectManager(IKQProjectManager** manager)
{
    if (!m_env.projectManager)
        return E_NOINTERFACE;
    return m_env.projectManager(manager);
}

// Finds the clip through the identifier in the index entry, so it must run before ResetEntry,
// which clears that identifier or erases the entry.
void VUSKConsumerManager::DropClipProperties(const std::wstring& key)
{
    auto at = m_index.find(key);
    if (at == m_index.end() || at->second.clipId == GUID_NULL)
        return;
    if (m_clipProperties.erase(at->second.clipId))
        m_propertiesChanged = true;
}

// Takes the file out of the consumer list of each channel it used, then either erases the entry or
// empties it for another indexing run. An emptied entry keeps its path and time.
void VUSKConsumerManager::ResetEntry(const std::wstring& key, bool remove)
{
    auto at = m_index.find(key);
    if (at == m_index.end())
        return;
    for (const ChannelKey& channel : at->second.channels)
        if (auto list = m_consumers.find(channel); list != m_consumers.end())
            list->second.Remove(key);
    m_indexChanged = true;
    if (remove) {
        m_index.erase(at);
    } else {
        at->second.clipId = GUID_NULL;
        at->second.channels.clear();
    }
}

void VUSKConsumerManager::RemoveBeneath(const std::wstring& folder)
{
    // The keys are collected first because ResetEntry erases from m_index, which would break a
    // loop still walking over it.
    std::vector<std::wstring> keys;
    for (const auto& [key, entry] : m_index)
        if (KQIsDescendentPath(folder.c_str(), key.c_str()))
            keys.push_back(key);
    for (const auto& key : keys) {
        DropClipProperties(key);
        ResetEntry(key, true);
    }
}

// Brings the index up to date for one file: it finds the project, takes a shared lock if asked,
// gives an imported file its plain name, and indexes it if needed. Files of other kinds, and files
// outside a project with status 1, are passed over with S_OK.
HRESULT VUSKConsumerManager::IndexFile(const std::wstring& given, bool takeLock, bool forced)
{
    if (m_stopping)
        return S_OK;
    std::wstring path = NormalisedPath(given);
    if (path.empty())
        return E_INVALIDARG;
    bool sequence = VUSKIsSequence(path.c_str()), clip = VUSKIsMasterClip(path.c_str());
    const bool imported = VUSKIsImportedKQFile(path.c_str());
    if (!sequence && !clip && !imported)
        return S_OK;
    platform::ComPtr<IKQProjectManager> manager;
    HRESULT hr = ProjectManager(manager.put());
    if (FAILED(hr))
        return hr;
    std::wstring project, kind;
    LONG status = 0;
    if (FAILED(ProjectOfPath(manager.get(), path, project, status, &kind)) || status != 1 || project.empty())
        return S_OK;
    unsigned cookie = 0;
    if (takeLock) {
        BSTR folder = SysAllocString(project.c_str());
        // The manager acts as its own client here. With zero milliseconds LockProject does not
        // wait for the holder of an exclusive lock, and the cookie shows whether the lock was
        // granted.
        hr = LockProject(static_cast<IVUSKDebug*>(this), folder, VUSK_LOCK_SHARED, 0, &cookie);
        SysFreeString(folder);
        if (!cookie)
            return FAILED(hr) ? hr : E_FAIL;
    }
    hr = S_OK;
    bool importedSequence = false;
    // The suffix has nine characters, so Scene_Imported, with fourteen, keeps its first five and
    // becomes Scene.
    if (imported && EndsWithNoCase(path, L"_Imported")) {
        // The rename never replaces a file that already has the plain name.
        const std::wstring renamed = path.substr(0, path.size() - 9);
        if (!platform::RenameEntry(path, renamed, false)) {
            hr = HRESULT_FROM_WIN32(GetLastError());
        } else {
            // From here on path is the new name, so the kind is asked again and the index key and
            // the clean-up below follow the renamed file. A failed rename or stamp skips both
            // indexing branches.
            path = NormalisedPath(renamed);
            sequence = VUSKIsSequence(path.c_str());
            clip = VUSKIsMasterClip(path.c_str());
            importedSequence = sequence;
            hr = StampWithProject(manager.get(), path);
        }
    }
    // Projects of these kinds get no index entries, but their import worker is still told of a
    // sequence that was just renamed.
    if (SUCCEEDED(hr) && IsUnindexedProjectKind(kind)) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (importedSequence)
            Project(project).importer->AddImportedFile(path);
    } else if (SUCCEEDED(hr)) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        const std::wstring key = PathKey(path);
        const FileFacts facts = FactsOf(path);
        if (!facts.exists) {
            hr = STG_E_FILENOTFOUND;
        } else {
            IndexEntry& entry = m_index[key];
            if (entry.path.empty())
                entry.path = path;
            // Work is needed when the file is newer than its entry, when the caller forces it, or
            // when a file that is not a sequence has no clip identifier yet. A clip whose last run
            // ended without an identifier is therefore tried again even though its time has not
            // moved.
            if (entry.indexedTime < facts.lastWrite || (!sequence && (!clip || entry.clipId == GUID_NULL)) || forced) {
                // The old channel links go first; otherwise channels the file no longer uses would
                // still list it as a consumer.
                ResetEntry(key, false);
                m_index[key].indexedTime = facts.lastWrite;
                if (clip)
                    hr = IndexMasterClip(path, project, forced);
                else if (sequence)
                    hr = IndexSequence(path);
                if (SUCCEEDED(hr) && importedSequence) {
                    ProjectEntry& entryOfProject = Project(project);
                    entryOfProject.importer->AddImportedFile(path);
                }
            }
        }
    }
    // Reached for a file that was already gone at FactsOf and for one that a later step could not
    // find.
    if (NotFound(hr)) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        DropClipProperties(PathKey(path));
        ResetEntry(PathKey(path), true);
    }
    // Indexing a master clip only notes relinks. They run here, after the blocks holding m_lock
    // have closed and before the project lock, if taken, is given back.
    RunRelinks();
    if (cookie)
        UnlockProject(cookie);
    return hr;
}

// Needs m_lock held. Reads the clip's property sets, settles a duplicated identifier, stores the
// properties and then links the clip to its channels.
HRESULT VUSKConsumerManager::IndexMasterClip(const std::wstring& path, const std::wstring& project, bool forced)
{
    CKQDictionary clip, second;
    {
        // The storage closes with this block, before GiveNewIdentifier may open the same file for
        // writing.
        platform::ComPtr<IStorage> storage;
        HRESULT hr = KQGetRootStorageForRead(path.c_str(), storage.put());
        if (FAILED(hr))
            return hr;
        hr = KQLoadPropertySet(storage.get(), kClipSet, clip);
        if (FAILED(hr))
            return hr;
        // The second set is optional, so a failed load is ignored and leaves nothing to copy
        // later.
        KQLoadPropertySet(storage.get(), kSecondSet, second);
    }
    CKQVariant idValue;
    GUID id{};
    if (FAILED(clip.GetProperty(VUSK_PROP_CLIP_GUID, idValue)) || !GuidOfVariant(idValue, id))
        return E_UNEXPECTED;
    const std::wstring key = PathKey(path);
    // A forced run skips the search for duplicates and stores under the identifier as read.
    if (!forced) {
        auto known = m_clipProperties.find(id);
        if (known != m_clipProperties.end()) {
            CKQVariant holder;
            // A record without a path, such as the empty one ClipPathOf can make, belongs to no
            // file. It is dropped, and the clip is then stored as new with its full set.
            if (FAILED(known->second.GetProperty(VUSK_PROP_CLIP_PATH, holder))) {
                m_clipProperties.erase(known);
                m_propertiesChanged = true;
            } else if (PathKey(TextOf(holder)) != key) {
                // The identifier is duplicated: the later file (or this one,
                // made at the same time) takes a new one.
                const std::wstring other = TextOf(holder);
                platform::ComPtr<IKQProjectManager> manager;
                HRESULT hr = ProjectManager(manager.put());
                if (FAILED(hr))
                    return hr;
                std::wstring otherProject;
                LONG status = 0;
                hr = ProjectOfPath(manager.get(), other, otherProject, status);
                if (FAILED(hr))
                    return hr;
                const FileFacts mine = FactsOf(path), theirs = FactsOf(other);
                if (!mine.exists || !theirs.exists)
                    return E_FAIL;
                const bool same = otherProject == project;
                // If the other file was made at 100 and this one at 200, this one changes and the
                // method ends here. Its entry still has no identifier, so the next IndexFile call
                // reads the new one from the file. If the other was made at 300, that file changes
                // and this one goes on with the old identifier.
                if (theirs.created <= mine.created)
                    return GiveNewIdentifier(path, project, id, same);
                hr = GiveNewIdentifier(other, otherProject, id, same);
                if (FAILED(hr))
                    return hr;
                // The record still describes the other file. Without this, the store below would
                // compare two different clips and might note a relink between their sources.
                m_clipProperties.erase(id);
            }
        }
    }
    HRESULT hr = clip.SetProperty(VUSK_PROP_CLIP_NAME, CKQVariant(BaseName(path).c_str(), VT_BSTR));
    if (SUCCEEDED(hr))
        // The path keeps its case: files are found by it on case-sensitive file systems.
        hr = clip.SetProperty(VUSK_PROP_CLIP_PATH, CKQVariant(path.c_str(), VT_BSTR));
    if (SUCCEEDED(hr)) {
        CKQVariant copied;
        if (SUCCEEDED(second.GetProperty(kCopiedProperty, copied)) && second.QueryProperty(kCopiedProperty) == S_OK)
            clip.SetProperty(kCopiedProperty, copied);
        // The result is not needed: S_FALSE only says that the properties are unchanged, and the
        // channels must be linked either way.
        StoreClipPropertiesLocked(project, id, clip);
    }
    IndexEntry& entry = m_index[key];
    entry.clipId = id;
    CKQVariant model;
    GUID modelId{};
    // A clip without a readable source model identifier counts as indexed, with its properties
    // stored and no channel links.
    if (FAILED(clip.GetProperty(kSourceModelPath, model)) || !GuidOfVariant(model, modelId))
        return S_OK;
    tagVUSKChannel* channels = nullptr;
    ULONG count = 0;
    tagKQTIMESPAN span{};
    hr = VUSKGetChannelsFromMasterClip(path.c_str(), &clip, &channels, &count, &span);
    if (FAILED(hr))
        return hr;
    if (count)
        m_indexChanged = true;
    for (ULONG i = 0; i < count; ++i) {
        const ChannelKey channel{channels[i].id, channels[i].type};
        // The link is kept in both directions: the entry lists the file's channels, m_consumers
        // lists the files of a channel. ResetEntry uses the first to clean up the second, so they
        // must change together.
        entry.channels.insert(channel);
        m_consumers[channel].Add(key, span.start.seconds, span.stop.seconds);
    }
    CoTaskMemFree(channels);
    return S_OK;
}

HRESULT VUSKConsumerManager::IndexSequence(const std::wstring& path)
{
    tagVUSKChannel* channels = nullptr;
    tagKQTIMESPAN** spans = nullptr;
    ULONG count = 0;
    HRESULT hr = VUSKGetChannelsFromSequence(path.c_str(), &channels, &spans, nullptr, &count);
    // STG_E_OLDDLL is taken as success: the sequence counts as indexed but gets no channel links.
    if (FAILED(hr))
        return hr == STG_E_OLDDLL ? S_OK : hr;
    const std::wstring key = PathKey(path);
    IndexEntry& entry = m_index[key];
    if (count)
        m_indexChanged = true;
    hr = S_OK;
    for (ULONG i = 0; i < count; ++i) {
        // The stop flag is read at channels 0, 100, 200 and so on. Leaving by break, not by
        // return, lets the arrays below be freed.
        if (i % 100 == 0 && m_stop) {
            hr = E_ABORT;
            break;
        }
        const ChannelKey channel{channels[i].id, channels[i].type};
        entry.channels.insert(channel);
        // A span list ends at the element whose start format is VUSK_SPAN_LIST_END, and a null
        // list has no spans. One channel can thus add several spans for the same sequence.
        for (const tagKQTIMESPAN* s = spans[i]; s && s->start.format != VUSK_SPAN_LIST_END; ++s)
            m_consumers[channel].Add(key, s->start.seconds, s->stop.seconds);
    }
    for (ULONG i = 0; i < count; ++i)
        CoTaskMemFree(spans[i]);
    CoTaskMemFree(spans);
    CoTaskMemFree(channels);
    return hr;
}

// Needs m_lock held, as it uses the project entries. Within one project the new identifier is made
// here and the shared effect is copied to it; between projects the import worker supplies it and
// the sinks are told.
HRESULT VUSKConsumerManager::GiveNewIdentifier(const std::wstring& path, const std::wstring& project, REFGUID old,
                                               bool sameProject)
{
    platform::ComPtr<IStorage> storage;
    // The file is opened for writing first, so one that cannot be written fails before a new
    // identifier is made or handed to the import worker.
    HRESULT hr = KQGetRootStorageForWrite(path.c_str(), GUID_NULL, storage.put());
    if (FAILED(hr))
        return hr;
    GUID fresh{};
    if (sameProject) {
        hr = CoCreateGuid(&fresh);
    } else {
        ProjectEntry& entry = Project(project);
        hr = entry.importer->AddImportedClip(old, &fresh, path);
    }
    if (FAILED(hr))
        return hr;
    // Only the identifier changes: it is written into the existing sets, so
    // every other property of the clip stays.
    CKQDictionary identifier;
    identifier.SetProperty(VUSK_PROP_CLIP_GUID, CKQVariant(Braced(fresh).c_str(), VT_BSTR));
    hr = KQSavePropertySet(storage.get(), kClipSet, identifier);
    if (FAILED(hr))
        return hr;
    {
        platform::ComPtr<IStorage> shell;
        // Each storage beneath TLShell gets the identifier too. Commits go from the inside out,
        // element, shell, then root, since in structured storage a commit passes changes up by one
        // level. A failure on the way returns before the root is committed.
        hr = KQGetStorageForWrite(storage.get(), L"TLShell", shell.put());
        if (FAILED(hr))
            return hr;
        platform::ComPtr<IEnumSTATSTG> elements;
        hr = shell->EnumElements(0, nullptr, 0, elements.put());
        if (FAILED(hr))
            return hr;
        STATSTG stat{};
        while (elements->Next(1, &stat, nullptr) == S_OK) {
            const bool isStorage = stat.type == STGTY_STORAGE;
            const std::wstring name = stat.pwcsName ? stat.pwcsName : L"";
            // The enumerator hands over ownership of the name, so it is freed before the continue,
            // for skipped elements as well.
            CoTaskMemFree(stat.pwcsName);
            if (!isStorage)
                continue;
            platform::ComPtr<IStorage> element;
            hr = KQGetStorageForWrite(shell.get(), name.c_str(), element.put());
            if (SUCCEEDED(hr))
                hr = KQSavePropertySet(element.get(), kClipSet, identifier);
            if (SUCCEEDED(hr))
                hr = element->Commit(STGC_DEFAULT);
            if (FAILED(hr))
                return hr;
        }
        hr = shell->Commit(STGC_DEFAULT);
        if (FAILED(hr))
            return hr;
    }
    hr = CommitRoot(storage.get());
    if (FAILED(hr))
        return hr;
    // The file is closed before the sinks are told or the shared effect is copied.
    storage.reset();
    ProjectEntry& entry = Project(project);
    if (!sameProject) {
        // The same property stands twice in this record, first with the old identifier and then
        // with the new one. Only their order tells them apart.
        PropertyPairs pairs{{VUSK_PROP_NOTIFY_KIND, CKQVariant(VUSK_NOTIFY_CLIP_NEW_ID, VT_I4)},
                            {VUSK_PROP_CLIP_GUID, CKQVariant(Braced(old).c_str(), VT_BSTR)},
                            {VUSK_PROP_CLIP_GUID, CKQVariant(Braced(fresh).c_str(), VT_BSTR)}};
        return entry.notifier.Queue(pairs);
    }
    return entry.importer->CopySharedEffect(old, fresh);
}

} // namespace vusk_consumers

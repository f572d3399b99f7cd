/*
 * Repairs clips imported into a project on a background thread, giving them new parent ids and
 * copying the shared effects they use. Requests queue paths and ids under m_lock, start the thread
 * if needed and set a deadline. When it passes, Run calls Pass, which locks the project, scans
 * files for parents outside the root, and lets RepairAndCopy rewrite them and copy effects from
 * the source projects. After a long idle time Reset saves the id table and the thread ends; a
 * request during that idle time brings another pass.
 */
#include "consumers/import_worker.h"

#include "consumers/consumer_manager.h"

#include <vusk/event_log.h>

#include <corbel/dictionary.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>

#include <ovt/storage_ptr.h>

#include <platform/file.h>
#include <platform/text.h>

#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>

namespace vusk_consumers {

namespace {

constexpr uint64_t kPassDelayMs = 2000;
constexpr uint64_t kIdleDelayMs = 600000;
constexpr DWORD kEventFileFailed = 0x4006000C;
constexpr DWORD kEventDatabaseFailed = 0xC006000E;
// With 120 tries and a pause before each but the first, a busy database is waited for at most 119
// * 500 ms, about a minute, besides the time the attempts take.
constexpr DWORD kShareRetryMs = 500;
constexpr int kShareTries = 120;

std::string NativeOf(const std::wstring& path)
{
    std::string native;
    DWORD error = 0;
    platform::ToNativePath(path, native, error);
    return native;
}

void PutGuid(std::vector<BYTE>& bytes, REFGUID id)
{
    BYTE raw[16];
    platform::GuidToBytes(id, raw);
    bytes.insert(bytes.end(), raw, raw + 16);
}

} // namespace

std::wstring ImportsTablePath(const std::wstring& root)
{
    return platform::JoinPath(root, L"system/imports.db");
}
std::wstring SharedEffectsPath(const std::wstring& root)
{
    return platform::JoinPath(root, L"system/sharedfx.db");
}
std::wstring SharedEffectStreamName(REFGUID effect) { return platform::GuidToElementName(effect); }

// The table is a 4-byte header followed by pairs of 16-byte ids, old then new. A size of 68 bytes
// holds two pairs, while 70 is refused as damaged. An old id already in the map keeps its value,
// since emplace does not overwrite.
HRESULT ParseImportsTable(const BYTE* bytes, size_t size, std::map<GUID, GUID>& map)
{
    // Emptiness is tested before the pointer, because an empty vector may hand over null.
    if (size == 0)
        return S_FALSE;
    if (!bytes || size < 4 || (size - 4) % 32 != 0)
        return STG_E_READFAULT;
    for (size_t at = 4; at + 32 <= size; at += 32)
        map.emplace(platform::GuidFromBytes(bytes + at), platform::GuidFromBytes(bytes + at + 16));
    return S_OK;
}

// A file that cannot be opened gives S_FALSE and leaves the map alone, so a project without a
// table starts with no imports.
HRESULT LoadImportsTable(const std::wstring& path, std::map<GUID, GUID>& map)
{
    std::ifstream in(NativeOf(path), std::ios::binary);
    if (!in)
        return S_FALSE;
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseImportsTable(bytes.data(), bytes.size(), map);
}

HRESULT SaveImportsTable(const std::wstring& path, const std::map<GUID, GUID>& map)
{
    // The header is written low byte first and padded with two zero bytes to the 4 bytes that
    // ParseImportsTable skips.
    std::vector<BYTE> bytes{static_cast<BYTE>(kImportsHeader & 0xFF), static_cast<BYTE>(kImportsHeader >> 8), 0, 0};
    for (const auto& [old, fresh] : map) {
        PutGuid(bytes, old);
        PutGuid(bytes, fresh);
    }
    platform::WholeFileWriter out(path);
    if (!out.Good())
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    if (!out.Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        return STG_E_WRITEFAULT;
    if (!out.Commit()) {
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        // A last error of 0 would turn into S_OK, so E_FAIL stands in for it and a failed commit
        // is never reported as success.
        return FAILED(hr) ? hr : E_FAIL;
    }
    return S_OK;
}

// Reads the ids of the effects that a shared effect uses. On failure the list is empty, so no
// partial list gets out.
HRESULT ReadSharedEffectIds(IStream* stream, std::vector<GUID>& ids)
{
    ids.clear();
    if (!stream)
        return E_POINTER;
    CKQStreamHelper in(stream);
    ULONG version = 0;
    HRESULT hr = in.ChunkReadOpen(kSharedEffectChunk, &version);
    if (FAILED(hr))
        return hr;
    LONG count = 0;
    hr = in.GetInt32(&count);
    if (FAILED(hr))
        return hr;
    // The count is bounded by what the chunk holds before anything is made.
    const ULONGLONG left = in.BytesLeft();
    // The product is formed in 64 bits and cannot overflow. A count of 3, for example, needs 48
    // bytes left in the chunk.
    if (count < 0 || static_cast<ULONGLONG>(count) * 16 > left)
        return STG_E_READFAULT;
    ids.resize(static_cast<size_t>(count));
    for (GUID& id : ids) {
        hr = in.GetGUID(&id);
        if (FAILED(hr)) {
            ids.clear();
            return hr;
        }
    }
    return S_OK;
}

// Opens the effects database for writing together with its advisory lock, both owned by the
// result. The stop flag is looked at from the second attempt on, so one attempt is made even while
// stopping.
HRESULT OpenSharedEffectsForWrite(const std::wstring& root, Clock& clock, SharedEffectsDatabase& out,
                                  const std::atomic<bool>* stop)
{
    out.reset();
    const std::wstring path = SharedEffectsPath(root);
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < kShareTries; ++attempt) {
        if (attempt && stop && stop->load())
            break;
        if (attempt)
            clock.Sleep(kShareRetryMs);
        auto lock = std::make_unique<platform::FileAdvisoryLock>(path, true);
        // Only a usable lock that someone else holds causes another try. Where the lock cannot be
        // used at all, the storage's own sharing rules decide.
        if (lock->Usable() && !lock->Held()) {
            hr = STG_E_SHAREVIOLATION;
            continue;
        }
        hr = KQGetRootStorageForWrite(path.c_str(), GUID_NULL, out.storage.put());
        if (SUCCEEDED(hr)) {
            // The lock is handed over only on success; after a failed attempt it is released
            // before the next pause.
            out.lock = std::move(lock);
            return hr;
        }
        // Other errors will not pass by waiting, so they end the attempts at once.
        if (hr != STG_E_SHAREVIOLATION && hr != STG_E_LOCKVIOLATION)
            return hr;
    }
    return hr;
}

CImportWorker::CImportWorker(VUSKConsumerManager& manager, std::wstring root)
    : m_manager(manager), m_clock(manager.GetClock()), m_root(std::move(root))
{
}

CImportWorker::~CImportWorker()
{
    {
        // The flags change under the lock, so the thread cannot check them and then miss the
        // wake-up that follows.
        std::lock_guard<std::mutex> hold(m_lock);
        m_active = false;
        m_stopThread = true;
    }
    // This ends the retries of a pass that is waiting for a busy database, which keeps the join
    // short.
    m_stopping = true;
    m_wake.notify_all();
    // The thread must be gone before Reset, which clears the lists a pass works on and saves the
    // table.
    if (m_thread.joinable())
        m_thread.join();
    Reset();
}

// Replaces the deadline and wakes nobody. The caller holds m_lock, and Request notifies the thread
// itself.
void CImportWorker::Arm(uint64_t milliseconds) { m_due = m_clock.Now() + milliseconds; }

HRESULT CImportWorker::Request(const std::wstring& path, const GUID* old, GUID* newId)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_active)
            return E_UNEXPECTED;
        if (!m_threadRunning) {
            // A thread that has cleared m_threadRunning is finished but still joinable, and
            // assigning over it would terminate the process. Joining under m_lock does not block,
            // as that thread needs the lock no more.
            if (m_thread.joinable())
                m_thread.join();
            m_stopThread = false;
            m_threadRunning = true;
            m_thread = std::thread([this] { Run(); });
        }
        m_state = kPending;
        // The map is empty at first and after Reset has saved it, so the table is read back then.
        if (m_imports.empty())
            LoadImportsTable(ImportsTablePath(m_root), m_imports);
        if (old) {
            // An id met before keeps its new id, so several clips with the same old parent end up
            // with the same new one. The caller gets the new id right away, ahead of the pass that
            // repairs the files.
            auto at = m_imports.find(*old);
            if (at == m_imports.end()) {
                GUID fresh{};
                CoCreateGuid(&fresh);
                at = m_imports.emplace(*old, fresh).first;
            }
            *newId = at->second;
            m_queuedIds.push_back(*old);
        }
        m_queuedPaths.push_back(path);
        // Every request moves the deadline, so a burst is handled in one pass: requests at 0 and
        // 1500 ms make it due at 3500 ms.
        Arm(kPassDelayMs);
    }
    m_wake.notify_all();
    return S_OK;
}

HRESULT CImportWorker::AddImportedClip(REFGUID old, GUID* newId, const std::wstring& path)
{
    if (!newId)
        return E_POINTER;
    return Request(path, &old, newId);
}

HRESULT CImportWorker::AddImportedFile(const std::wstring& path) { return Request(path, nullptr, nullptr); }

bool CImportWorker::LookupImportedId(REFGUID old, GUID* newId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto at = m_imports.find(old);
    if (at == m_imports.end())
        return false;
    if (newId)
        *newId = at->second;
    return true;
}

// An id that was not imported maps to itself. The method takes m_lock, which is not recursive, so
// it must not be called with that lock held.
GUID CImportWorker::Mapped(REFGUID id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto at = m_imports.find(id);
    return at == m_imports.end() ? id : at->second;
}

// Copies one effect within the project's database under a new id. The stream is copied byte for
// byte, so the ids inside it are not mapped as they are in CopyEffect.
HRESULT CImportWorker::CopySharedEffect(REFGUID old, REFGUID newId)
{
    SharedEffectsDatabase database;
    HRESULT hr = OpenSharedEffectsForWrite(m_root, m_clock, database, &m_stopping);
    if (FAILED(hr))
        return hr;
    // The source is opened first, so a missing effect leaves no empty copy.
    platform::ComPtr<IStream> source;
    hr = KQGetStreamForRead(database.get(), SharedEffectStreamName(old).c_str(), source.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IStream> destination;
    hr = KQGetStreamForWrite(database.get(), SharedEffectStreamName(newId).c_str(), destination.put());
    if (FAILED(hr))
        return hr;
    STATSTG stat{};
    hr = source->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr))
        hr = source->CopyTo(destination.get(), stat.cbSize, nullptr, nullptr);
    // Both streams are released before the commit.
    destination.reset();
    source.reset();
    if (SUCCEEDED(hr))
        hr = database.get()->Commit(STGC_DEFAULT);
    return hr;
}

// Holds m_lock except while Pass or Reset runs, since both take it themselves.
void CImportWorker::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (m_stopThread)
            break;
        if (m_due != kForever && m_clock.Now() >= m_due) {
            // The deadline is used up before the work starts; whatever has to follow must arm it
            // again.
            m_due = kForever;
            const LONG state = m_state.load();
            if (state == kPending) {
                lock.unlock();
                Pass();
                lock.lock();
                continue;
            }
            if (state == kFinishing) {
                lock.unlock();
                Reset();
                lock.lock();
            }
            // A deadline with no pass pending ends the thread, and the next request starts a new
            // one.
            break;
        }
        // Any wake-up just goes round the loop again, where the stop flag and the deadline are
        // checked anew.
        m_clock.WaitUntil(m_wake, lock, m_due);
    }
    m_threadRunning = false;
}

void CImportWorker::Reset()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_queuedPaths.clear();
    m_pending.clear();
    m_collected.clear();
    m_queuedIds.clear();
    // A table that cannot be written keeps its map, so nothing is lost
    // before the next save; the old file stays as it was.
    if (m_imports.empty() || SUCCEEDED(SaveImportsTable(ImportsTablePath(m_root), m_imports)))
        m_imports.clear();
    // The next batch that brings ids scans the whole root again.
    m_fullScanDone = false;
    m_state = kIdle;
}

namespace {

// Collects, by parent id, the property sets whose parent clip is not found within the worker's
// root. These are the ones RepairAndCopy has to look at.
class CClipSorter final : public PropertyFilter {
public:
    CClipSorter(VUSKConsumerManager& manager, std::map<GUID, std::vector<std::wstring>>& collected,
               std::wstring file, std::wstring root)
        : m_manager(manager), m_collected(collected), m_file(std::move(file)), m_root(std::move(root))
    {
    }
    bool Process(const wchar_t* name, CKQVariant value) override
    {
        GUID parent{};
        const KQVARIANT& v = value.Get();
        // Values that are not text, not a GUID or the null GUID name no parent and are passed
        // over.
        if (v.vt != VT_BSTR || !v.bstrVal || FAILED(CLSIDFromString(v.bstrVal, &parent)) || parent == GUID_NULL)
            return false;
        std::wstring holder;
        if (m_manager.ClipPathOf(parent, holder, false) && PathKey(holder).find(PathKey(m_root)) != std::wstring::npos)
            return false;
        // File and set name are joined into the full path that RepairAndCopy later opens.
        m_collected[parent].push_back(m_file + (name ? name : L""));
        return true;
    }

private:
    VUSKConsumerManager& m_manager;
    std::map<GUID, std::vector<std::wstring>>& m_collected;
    std::wstring m_file;
    std::wstring m_root;
};

} // namespace

// Searches one file for parent ids. A file in use is reported through the result alone, while
// other failures to open are logged as well.
HRESULT CImportWorker::Scan(const std::wstring& path)
{
    const std::wstring lower = platform::ToLower(path);
    platform::ComPtr<IStorage> storage;
    HRESULT hr = KQGetRootStorageForRead(path.c_str(), storage.put());
    if (hr == STG_E_SHAREVIOLATION || hr == STG_E_LOCKVIOLATION)
        return hr;
    if (FAILED(hr)) {
        VUSKLogEvent(4, kEventFileFailed, lower.c_str(), static_cast<const wchar_t*>(nullptr));
        return hr;
    }
    std::lock_guard<std::recursive_mutex> hold(m_manager.ManagerLock());
    CClipSorter sorter(m_manager, m_collected, path, m_root);
    return KQFindPropertyInStorage(storage.get(), VUSK_PROP_CLIP_PARENT_GUID, sorter, nullptr);
}

// Does one round of work under an exclusive project lock, which is held until the effects have
// been copied and committed.
void CImportWorker::Pass()
{
    unsigned cookie = 0;
    {
        BSTR root = SysAllocString(m_root.c_str());
        platform::ComPtr<IUnknown> self;
        m_manager.QueryInterface(IID_IUnknown, self.put_void());
        m_manager.LockProject(self.get(), root, VUSK_LOCK_EXCLUSIVE, 0, &cookie);
        SysFreeString(root);
    }
    // A cookie of 0 means the lock was not granted. The queues are untouched and the state stays
    // pending, so the pass is tried again after the short delay.
    if (!cookie) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_active)
            Arm(kPassDelayMs);
        return;
    }
    bool queuedIds = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_pending.insert(m_pending.end(), m_queuedPaths.begin(), m_queuedPaths.end());
        m_queuedPaths.clear();
        // This makes an entry even if no file names the id as parent, so its shared effect is
        // still copied.
        for (const GUID& id : m_queuedIds)
            m_collected[id];
        queuedIds = !m_queuedIds.empty();
        m_queuedIds.clear();
    }
    // New ids may be referred to by any file of the project, so the first pass that has ids looks
    // through the whole root. Otherwise the pending paths are enough.
    if (!m_fullScanDone && queuedIds) {
        std::error_code failure;
        const std::string native = NativeOf(m_root);
        for (std::filesystem::recursive_directory_iterator it(native, failure), end; !failure && it != end;
             it.increment(failure))
            if (it->is_regular_file(failure))
                Scan(platform::FromNativePath(it->path().string()));
        m_fullScanDone = true;
    } else {
        for (size_t i = 0; i < m_pending.size();) {
            // A path that could not be scanned stays in the list for a later pass.
            if (SUCCEEDED(Scan(m_pending[i])))
                m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }
    }
    // The record of copied effects holds for one pass only.
    m_copied.clear();
    RepairAndCopy();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        Arm(kIdleDelayMs);
    }
    m_manager.UnlockProject(cookie);
    m_state = kFinishing;
}

// For each collected parent, writes the new parent id into the files that name the old one, then
// copies the parent's effect from its own project. The rewriting goes ahead even if the
// destination database could not be opened.
void CImportWorker::RepairAndCopy()
{
    SharedEffectsDatabase destination;
    if (FAILED(OpenSharedEffectsForWrite(m_root, m_clock, destination, &m_stopping)))
        VUSKLogEvent(0, kEventDatabaseFailed, m_root.c_str(), static_cast<const wchar_t*>(nullptr));
    SharedEffectsDatabase source;
    std::wstring sourceRoot;
    bool changed = false;
    platform::ComPtr<IKQProjectManager> manager;
    m_manager.ProjectManager(manager.put());
    for (auto parent = m_collected.begin(); parent != m_collected.end();) {
        const GUID id = parent->first;
        GUID fresh{};
        // Parents without an entry in the import map keep their id, and only their effects are
        // copied.
        if (LookupImportedId(id, &fresh)) {
            // Only the parent property changes; the rest of each set stays.
            CKQDictionary rewrite;
            rewrite.SetProperty(VUSK_PROP_CLIP_PARENT_GUID,
                                CKQVariant(platform::GuidToString(fresh).c_str(), VT_BSTR));
            auto& paths = parent->second;
            // Going backwards lets a finished path be erased without shifting those still to come.
            for (size_t i = paths.size(); i-- > 0;) {
                CKQStoragePtr set;
                HRESULT hr = set.OpenFullPath(paths[i].c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
                IPropertyStorage* properties = set;
                if (SUCCEEDED(hr) && properties)
                    hr = rewrite.Save(properties, TRUE);
                else if (SUCCEEDED(hr))
                    hr = E_FAIL;
                if (SUCCEEDED(hr)) {
                    set.Close();
                    paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    VUSKLogEvent(4, kEventFileFailed, paths[i].c_str(), static_cast<const wchar_t*>(nullptr));
                }
            }
        }
        bool sourceOpen = false;
        std::wstring holder;
        m_manager.ClipPathOf(id, holder, true);
        std::wstring project;
        if (manager && !holder.empty()) {
            BSTR folder = nullptr;
            LONG status = 0;
            if (SUCCEEDED(manager->GetProjectRoot(holder.c_str(), &folder, nullptr, nullptr, nullptr, &status)) &&
                folder)
                project = NormalisedPath(folder);
            SysFreeString(folder);
        }
        if (!project.empty()) {
            // The source database stays open while successive parents come from the same project,
            // which saves opening and locking it again.
            if (project == sourceRoot && source) {
                sourceOpen = true;
            } else {
                sourceRoot = project;
                source.reset();
                sourceOpen = SUCCEEDED(OpenSharedEffectsForWrite(sourceRoot, m_clock, source, &m_stopping));
            }
        }
        if (destination && sourceOpen)
            CopyEffect(source.get(), destination.get(), id, changed);
        else
            VUSKLogEvent(0, kEventDatabaseFailed, sourceRoot.c_str(), static_cast<const wchar_t*>(nullptr));
        // A parent with sets still to rewrite stays for a later pass. Both branches yield the next
        // iterator, so erasing does not break the walk.
        parent = parent->second.empty() ? m_collected.erase(parent) : std::next(parent);
    }
    source.reset();
    // References need another look only if an effect stored under an old id was removed during
    // copying.
    if (destination && changed)
        Remap(destination.get());
    if (destination)
        destination.get()->Commit(STGC_DEFAULT);
}

// Copies an effect after the effects it uses, recursively, and writes it under its mapped id with
// the ids inside mapped too.
HRESULT CImportWorker::CopyEffect(IStorage* source, IStorage* destination, REFGUID effect, bool& changed)
{
    if (effect == GUID_NULL)
        return S_OK;
    const GUID target = Mapped(effect);
    // An effect used by several others is copied once per pass.
    if (m_copied.count(target))
        return S_OK;
    // The source first: an effect the source does not hold leaves nothing behind.
    platform::ComPtr<IStream> in;
    HRESULT hr = KQGetStreamForRead(source, SharedEffectStreamName(effect).c_str(), in.put());
    if (FAILED(hr))
        return hr;
    std::vector<GUID> used;
    hr = ReadSharedEffectIds(in.get(), used);
    if (FAILED(hr))
        return hr;
    for (const GUID& id : used) {
        hr = CopyEffect(source, destination, id, changed);
        // A nested effect missing from the source is tolerated; any other failure gives up this
        // effect before anything of its own is written.
        if (FAILED(hr) && hr != STG_E_FILENOTFOUND)
            return hr;
    }
    // Rewind and read the chunk again for its version and the effect's own data.
    LARGE_INTEGER zero{};
    in->Seek(zero, STREAM_SEEK_SET, nullptr);
    CKQStreamHelper reader(in.get());
    ULONG version = 0;
    hr = reader.ChunkReadOpen(kSharedEffectChunk, &version);
    LONG count = 0;
    if (SUCCEEDED(hr))
        hr = reader.GetInt32(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        GUID skip{};
        hr = reader.GetGUID(&skip);
    }
    // What follows the ids is carried over unread, so this code needs no knowledge of its layout.
    std::vector<BYTE> rest(SUCCEEDED(hr) ? static_cast<size_t>(reader.BytesLeft()) : 0);
    if (SUCCEEDED(hr) && !rest.empty())
        hr = reader.Read(rest.data(), static_cast<ULONG>(rest.size()));
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IStream> out;
    const std::wstring targetName = SharedEffectStreamName(target);
    // An earlier copy is removed so that none of its bytes remain behind a shorter new one. There
    // may be none, so the result does not matter.
    destination->DestroyElement(targetName.c_str());
    hr = KQGetStreamForWrite(destination, targetName.c_str(), out.put());
    if (FAILED(hr))
        return hr;
    {
        CKQStreamHelper writer(out.get());
        hr = writer.ChunkWriteOpen(kSharedEffectChunk, version);
        if (SUCCEEDED(hr))
            hr = writer.PutInt32(count);
        for (const GUID& id : used)
            if (SUCCEEDED(hr))
                hr = writer.PutGUID(Mapped(id));
        if (SUCCEEDED(hr) && !rest.empty())
            hr = writer.Write(rest.data(), static_cast<ULONG>(rest.size()));
        if (SUCCEEDED(hr))
            hr = writer.ChunkWriteClose();
    }
    if (FAILED(hr))
        return hr;
    // A stream under the old id is now replaced by the one under the new id. Other effects in the
    // database may still name the old one, which is what Remap puts right.
    if (target != effect && SUCCEEDED(destination->DestroyElement(SharedEffectStreamName(effect).c_str())))
        changed = true;
    // Recorded only after a complete write, so a failed effect can be tried again when another one
    // needs it.
    m_copied.insert(target);
    return S_OK;
}

// Goes through the streams of the database and replaces the ids of imported effects with their new
// ones.
HRESULT CImportWorker::Remap(IStorage* destination)
{
    HRESULT hr = destination->Commit(STGC_DEFAULT);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IEnumSTATSTG> elements;
    hr = destination->EnumElements(0, nullptr, 0, elements.put());
    if (FAILED(hr))
        return hr;
    // The names are gathered before any stream is rewritten, so the enumeration does not run while
    // elements are being changed.
    std::vector<std::wstring> names;
    STATSTG stat{};
    while (elements->Next(1, &stat, nullptr) == S_OK) {
        if (stat.type == STGTY_STREAM && stat.pwcsName)
            names.emplace_back(stat.pwcsName);
        CoTaskMemFree(stat.pwcsName);
    }
    elements.reset();
    HRESULT result = S_OK;
    for (const auto& name : names) {
        platform::ComPtr<IStream> stream;
        if (FAILED(KQGetStreamForRead(destination, name.c_str(), stream.put())))
            continue;
        std::vector<GUID> ids;
        // A stream without the effect chunk is passed over; the others are
        // still remapped.
        if (FAILED(ReadSharedEffectIds(stream.get(), ids)))
            continue;
        // The reading stream is let go before the same element is opened for writing.
        stream.reset();
        bool any = false;
        for (GUID& id : ids) {
            const GUID mapped = Mapped(id);
            any = any || mapped != id;
            id = mapped;
        }
        if (!any)
            continue;
        if (FAILED(KQGetStreamForWrite(destination, name.c_str(), stream.put())))
            continue;
        for (size_t i = 0; i < ids.size(); ++i) {
            LARGE_INTEGER at{};
            // The ids start after 12 bytes and the 4-byte count, so the first lies at offset 16
            // and the third at 48.
            at.QuadPart = static_cast<LONGLONG>(12 + 4 + 16 * i);
            BYTE bytes[16];
            platform::GuidToBytes(ids[i], bytes);
            HRESULT hr2 = stream->Seek(at, STREAM_SEEK_SET, nullptr);
            if (SUCCEEDED(hr2))
                hr2 = stream->Write(bytes, 16, nullptr);
            // A failed write does not stop the others; the last failure is the one returned.
            if (FAILED(hr2))
                result = hr2;
        }
    }
    return result;
}

} // namespace vusk_consumers

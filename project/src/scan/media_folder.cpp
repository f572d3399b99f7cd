#include <quaymark/media_folder.h>
#include <quaymark/name_helpers.h>
#include <quaymark/source_info_reader.h>

#include "model/file_reads.h"
#include "model/opatom_set.h"
#include "project/spread_work.h"
#include "scan/heap_room.h"
#include "text_compare.h"

#include <harlen/frame_limits.h>
#include <platform/file.h>
#include <platform/hresult.h>
#include <platform/processors.h>
#include <platform/text.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quaymark {
namespace {

// Header reads wait mostly on the file system, so a few more threads than cores
// would not help; a bare parallel walk uses about this many.
constexpr unsigned kMostHeaderReaders = 8;
// The files a header reader takes from the queue at once.
constexpr std::size_t kClaim = 16;
// So few files read are handed to their folders on the walking thread alone.
constexpr std::size_t kDeliveredPerThread = 4096;

bool NativeStat(const std::wstring& path, struct stat& out)
{
    std::string native;
    DWORD error = 0;
    return platform::ToNativePath(path, native, error) && ::stat(native.c_str(), &out) == 0;
}

// Closes a listing however the walk of its entries ends.
class FolderListing {
public:
    explicit FolderListing(DIR* dir) : m_dir(dir) {}
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;
    ~FolderListing()
    {
        if (m_dir)
            closedir(m_dir);
    }
    bool IsOpen() const { return m_dir != nullptr; }
    DIR* get() const { return m_dir; }

private:
    DIR* m_dir;
};

enum class EntryKind { Gone, Folder, File, Other };

// What the listed entry is, a link counting as what it leads to. The listing's
// entry type answers for most entries, so a file costs no look-up of its own.
// Other is a pipe, device or socket: opening one could wait for good.
EntryKind KindOfEntry(const std::string& folder, const dirent& entry)
{
    switch (entry.d_type) {
    case DT_DIR: return EntryKind::Folder;
    case DT_REG: return EntryKind::File;
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK: return EntryKind::Other;
    default: break;
    }
    const std::string path = folder + "/" + entry.d_name;
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0)
        return EntryKind::Gone;
    struct stat target {};
    // A link that leads nowhere is left to the readers, which say it is missing.
    if (S_ISLNK(own.st_mode) && ::stat(path.c_str(), &target) != 0)
        return EntryKind::File;
    const mode_t mode = S_ISLNK(own.st_mode) ? target.st_mode : own.st_mode;
    return S_ISDIR(mode) ? EntryKind::Folder : S_ISREG(mode) ? EntryKind::File : EntryKind::Other;
}

// An AppleDouble file: the resource fork and Finder information that macOS
// writes as "._<name>" beside each file it copies to a disk of another file
// system, known by its name and the format's magic number.
bool IsAppleDoubleFile(const std::wstring& name, const std::wstring& path)
{
    if (name.size() < 3 || name.compare(0, 2, L"._") != 0)
        return false;
    const int fd = OpenToReadByPath(path);
    if (fd < 0)
        return false;
    std::uint8_t magic[4] = {};
    const bool got = ReadWholeAt(fd, magic, sizeof magic, 0);
    ::close(fd);
    return got && magic[0] == 0x00 && magic[1] == 0x05 && magic[2] == 0x16 && magic[3] == 0x07;
}

// The line of a folder's files of kinds the scan does not read: how many, and of which extensions.
std::wstring UnreadKindsText(const std::map<std::wstring, std::size_t>& unread, const std::wstring& folder)
{
    std::size_t count = 0;
    std::wstring kinds;
    for (const auto& [extension, files] : unread) {
        count += files;
        kinds += (kinds.empty() ? L"" : L", ") + std::to_wstring(files) + L" " +
                 (extension.empty() ? std::wstring(L"without an extension")
                                    : L"\"" + platform::EscapedName(extension) + L"\"");
    }
    return std::to_wstring(count) + L" file" + (count == 1 ? L"" : L"s") + L" in " + platform::EscapedName(folder) +
           L" of kinds the scan does not read: " + kinds + L".";
}

} // namespace

bool FileNameHasType(const std::wstring& name, const std::wstring& fileType)
{
    if (fileType.empty())
        return false;
    // A type names an extension: "DPX" takes "a.dpx" but not "readpx", nor the
    // hidden file ".dpx", whose one dot starts its name.
    const std::wstring_view type = fileType.front() == L'.' ? std::wstring_view(fileType).substr(1) : fileType;
    if (name.size() < type.size() + 2 || name[name.size() - type.size() - 1] != L'.')
        return false;
    return EqualIgnoringCase(std::wstring_view(name).substr(name.size() - type.size()), type);
}

CQZMediaFile::CQZMediaFile(CMediaFolder* folder, const std::wstring& name, const CSourceFileInfo& info)
    : m_folder(folder), m_name(name), m_info(new CSourceFileInfo(info))
{
}

CQZMediaFile::CQZMediaFile(CMediaFolder* folder, const wchar_t* name, const CSourceFileInfo* info)
    : m_folder(folder), m_name(name ? name : L""), m_info(info ? new CSourceFileInfo(*info) : nullptr)
{
}

CQZMediaFile::CQZMediaFile(CMediaFolder* folder, std::wstring name, boost::shared_ptr<CSourceFileInfo> info)
    : m_folder(folder), m_name(std::move(name)), m_info(std::move(info))
{
}

const boost::shared_ptr<CSourceFileInfo>& CQZMediaFile::GetSourceFileInfo() const
{
    if (!m_info) {
        boost::shared_ptr<CSourceFileInfo> info(new CSourceFileInfo());
        const std::wstring path = GetFullPath();
        CSourceFileInfo read;
        // A failed read may leave the record half filled; the file keeps the defaults then.
        if (SUCCEEDED(ReadSourceFileInfo(path.c_str(), read)))
            *info = read;
        m_info = info;
    }
    return m_info;
}

std::wstring CQZMediaFile::GetFullPath() const
{
    std::wstring path;
    if (m_folder)
        m_folder->GetFilePath(m_name, path);
    else
        path = m_name;
    return path;
}

void CQZMediaFile::SetEdgeCodeFilmType(EDGECODE_FILM_TYPE type, bool divisorIsOne, std::uint32_t divisor,
                                       bool threePerf)
{
    if (!m_info)
        return;
    tagEDGECODE& code = m_info->m_EdgeCode;
    code.filmType = type;
    if (!divisorIsOne && divisor != 0)
        code.offset = static_cast<decltype(code.offset)>(code.offset / divisor);
    if (threePerf) {
        if (code.offset > 41)
            code.offset -= 42;
        else if (code.offset > 20)
            code.offset -= 21;
    }
}

bool CQZMediaFile::IsNewerThan(const CQZMediaFile& other) const
{
    const auto open = [](const std::wstring& path) {
        return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const HANDLE mine = open(GetFullPath());
    const HANDLE theirs = open(other.GetFullPath());
    FILETIME mineWritten{};
    FILETIME theirsWritten{};
    const bool newer = mine != INVALID_HANDLE_VALUE && theirs != INVALID_HANDLE_VALUE &&
                       GetFileTime(mine, nullptr, nullptr, &mineWritten) &&
                       GetFileTime(theirs, nullptr, nullptr, &theirsWritten) &&
                       CompareFileTime(&mineWritten, &theirsWritten) == 1;
    if (mine != INVALID_HANDLE_VALUE)
        CloseHandle(mine);
    if (theirs != INVALID_HANDLE_VALUE)
        CloseHandle(theirs);
    return newer;
}

CMediaFolder::CMediaFolder(const std::wstring& path, CMediaFolder* parent) : m_path(path), m_parent(parent)
{
}

CMediaFolder::~CMediaFolder() = default;

HRESULT CMediaFolder::GetFolderOption(void*)
{
    return E_NOTIMPL;
}

HRESULT CMediaFolder::SetFolderOption(void*)
{
    return E_NOTIMPL;
}

void CMediaFolder::GetFilePath(const std::wstring& name, std::wstring& out) const
{
    out = platform::JoinPath(m_path, name);
}

void CMediaFolder::Clear()
{
    m_files.clear();
    m_subfolders.clear();
}

// Reads the headers of the files a walk accepts on a few threads while the walk
// goes on listing folders. Every file has a slot in the order the walk offered it,
// so the files reach their folders in listing order whichever thread read them.
class CMediaFolder::HeaderReaders {
public:
    // `threads` counts the walking thread, which reads what is left at the end.
    explicit HeaderReaders(unsigned threads) : m_askedThreads(threads), m_extraThreads(ExtraThreads(threads)) {}
    HeaderReaders(const HeaderReaders&) = delete;
    HeaderReaders& operator=(const HeaderReaders&) = delete;
    ~HeaderReaders() { Stop(); }

    // Queues `name` of `folder` for reading; the first file starts the threads. The
    // walk hands the files over a claim's worth at a time, so it meets the readers
    // at the lock once for every few files, and a waiting reader is woken once then.
    void Offer(CMediaFolder* folder, std::wstring name)
    {
        // The walk makes each file's name and slot, as a reader makes its records.
        KeepHeapRoomFor(1);
        m_offered.push_back(Slot{folder, std::move(name), {}});
        if (m_offered.size() >= kClaim)
            HandOver(false);
    }

    // Reads what is left on the calling thread as well and waits for the others.
    // False when the user cancelled; what was read then is dropped.
    bool Finish(CTaskProgress* progress)
    {
        HandOver(true);
        for (;;) {
            if (progress && progress->IsCancelled()) {
                Stop();
                m_slots.clear();
                return false;
            }
            if (!ReadNext())
                break;
        }
        Join();
        if (m_failure)
            std::rethrow_exception(m_failure);
        return true;
    }

    // Hands every file read to its folder, in the order the walk offered them. The
    // walk offers a folder's files one after another, so each run of one folder's
    // files is listed on one of the reading threads and spliced in place here.
    // `leftOut` receives the paths of the files whose records could not be read,
    // each with why, `cleaned` those kept with a note (a tape name cleaned, a file
    // read in part) with what it says, `soundLeftOut` those whose clips leave sound tracks out with the
    // words that name them, all in walk order; `skipped` one line for each
    // folder's AppleDouble files, which a copy made by macOS leaves beside every frame.
    void Deliver(std::vector<std::pair<std::wstring, std::wstring>>& leftOut,
                 std::vector<std::pair<std::wstring, std::wstring>>& cleaned,
                 std::vector<std::pair<std::wstring, std::wstring>>& soundLeftOut, std::vector<std::wstring>& skipped)
    {
        std::wstring path;
        // An OP-Atom file whose package's clip another file leads is that clip's
        // where the lead file was read; else it is a clip of its own.
        std::set<std::wstring> leaders;
        for (const Slot& slot : m_slots)
            if (slot.file && !slot.setLeader.empty())
                leaders.insert(slot.setLeader);
        if (!leaders.empty()) {
            std::set<std::wstring> read;
            for (const Slot& slot : m_slots)
                if (slot.file && slot.setLeader.empty())
                    if (std::wstring full = slot.file->GetFullPath(); leaders.count(full) != 0)
                        read.insert(std::move(full));
            for (Slot& slot : m_slots)
                if (!slot.setLeader.empty() && read.count(slot.setLeader) == 0)
                    slot.setLeader.clear();
        }
        std::vector<std::pair<CMediaFolder*, std::size_t>> appleDouble;
        for (const Slot& slot : m_slots)
            if (slot.noted && slot.setLeader.empty() && !slot.file->GetSourceFileInfo()->m_wsSoundLeftOut.empty())
                soundLeftOut.emplace_back(slot.file->GetFullPath(), slot.file->GetSourceFileInfo()->m_wsSoundLeftOut);
        for (const Slot& slot : m_slots)
            if (slot.appleDouble) {
                const auto same = [&](const auto& entry) { return entry.first == slot.folder; };
                if (auto it = std::find_if(appleDouble.begin(), appleDouble.end(), same); it != appleDouble.end())
                    ++it->second;
                else
                    appleDouble.emplace_back(slot.folder, 1);
            } else if (!slot.setLeader.empty()) {
                path = slot.file->GetFullPath();
                skipped.push_back(L"Skipped " + platform::EscapedName(path) +
                                  L": it is an OP-Atom file of the material package of " +
                                  platform::EscapedName(slot.setLeader) +
                                  (slot.setPicture ? L", whose clip takes its first picture file's pictures alone: "
                                                     L"its pictures are left out."
                                                   : L", whose clip takes its sound."));
            } else if (FAILED(slot.result)) {
                slot.folder->GetFilePath(slot.name, path);
                leftOut.emplace_back(path, L"Left out: " + slot.why);
            } else if (slot.noted) {
                const CSourceFileInfo& info = *slot.file->GetSourceFileInfo();
                if (info.m_bTapeNameCleaned)
                    cleaned.emplace_back(slot.file->GetFullPath(),
                                         L"Kept: its header's source name held characters that a batch or project "
                                         L"file cannot hold; its tape name \"" +
                                             info.m_Timecode.m_wsTapeName + L"\" is the name without them");
                if (!info.m_wsDropFrameSetAside.empty())
                    cleaned.emplace_back(slot.file->GetFullPath(), L"Kept: " + info.m_wsDropFrameSetAside);
                if (!info.m_wsTimecodeRateCounted.empty())
                    cleaned.emplace_back(slot.file->GetFullPath(), L"Kept: " + info.m_wsTimecodeRateCounted);
                if (!info.m_wsReadInPart.empty())
                    cleaned.emplace_back(slot.file->GetFullPath(), L"Kept: " + info.m_wsReadInPart);
            }
        for (const auto& [folder, count] : appleDouble)
            skipped.push_back(L"Skipped " + std::to_wstring(count) + L" AppleDouble metadata file" +
                              (count == 1 ? L"" : L"s") + L" in " + platform::EscapedName(folder->GetPath()) +
                              L": the \"._\" files macOS writes beside the files it copies hold no media.");
        struct Run {
            std::size_t begin;
            std::size_t end;
            std::list<boost::shared_ptr<CQZMediaFile>> files;
        };
        std::vector<Run> runs;
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            if (runs.empty() || m_slots[i].folder != m_slots[runs.back().begin].folder)
                runs.push_back(Run{i, i + 1, {}});
            else
                runs.back().end = i + 1;
        // A number of threads asked for is used as asked; else only many files are spread.
        const std::size_t warranted = m_askedThreads == 0 ? m_slots.size() / kDeliveredPerThread : runs.size();
        RunSpread(runs.size(), warranted, m_extraThreads + 1, kMostHeaderReaders, [&](std::size_t r) {
            Run& run = runs[r];
            for (std::size_t i = run.begin; i < run.end; ++i)
                if (m_slots[i].file && m_slots[i].setLeader.empty())
                    run.files.push_back(std::move(m_slots[i].file));
        });
        for (Run& run : runs)
            m_slots[run.begin].folder->m_files.splice(m_slots[run.begin].folder->m_files.end(), run.files);
        m_slots.clear();
    }

    // Ends the reading before a cancelled walk drops its folders.
    void Stop()
    {
        {
            std::lock_guard hold(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        Join();
    }

private:
    // The file and its record are made by the thread that reads it, so the walk
    // only hands each one to its folder at the end.
    struct Slot {
        CMediaFolder* folder;
        std::wstring name;
        boost::shared_ptr<CQZMediaFile> file; // null until read, or when the read failed
        HRESULT result = S_OK;
        std::wstring why;         // of a failed read
        bool appleDouble = false; // passed over, with no read of its own
        // An OP-Atom file whose package's clip another file of the folder leads:
        // that file, and whether this one holds pictures.
        std::wstring setLeader;
        bool setPicture = false;
        // The file's record holds words for the scan's lists, so that handing the
        // files over looks only at those records, not at every file's.
        bool noted = false;
    };

    static unsigned ExtraThreads(unsigned threads)
    {
        const unsigned cores = platform::ProcessorsWeMayRunOn();
        const unsigned most = threads == 0 ? std::min(cores, kMostHeaderReaders) : threads - 1;
        return std::min(most, kMostHeaderReaders);
    }

    // Moves the files the walk offered since the last hand-over to the readers'
    // queue; `last` says the walk offers no more.
    void HandOver(bool last)
    {
        bool wake = false;
        {
            std::lock_guard hold(m_lock);
            for (Slot& slot : m_offered)
                m_slots.push_back(std::move(slot));
            if (last)
                m_allOffered = true;
            wake = m_idle > 0 && (last || m_slots.size() - m_next >= kClaim);
        }
        m_offered.clear();
        if (!m_started && !last)
            Start();
        if (last)
            m_wake.notify_all();
        else if (wake)
            m_wake.notify_one();
    }

    void Start()
    {
        m_started = true;
        try {
            for (unsigned i = 0; i < m_extraThreads; ++i)
                m_threads.emplace_back([this] {
                    while (ReadNext()) {
                    }
                });
        } catch (const std::system_error&) {
            // Fewer threads read, or the walking thread reads every file at the end.
        }
    }

    void Join()
    {
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

    // Reads the next few unread files, waiting while the walk may still offer one;
    // false when nothing is left to read or the reading was stopped. Files are
    // claimed a few at a time, so the threads meet at the lock once per claim.
    bool ReadNext()
    {
        Slot* claimed[kClaim] = {};
        std::size_t count = 0;
        {
            std::unique_lock hold(m_lock);
            ++m_idle;
            m_wake.wait(hold, [&] { return m_stop || m_slots.size() - m_next >= kClaim || m_allOffered; });
            --m_idle;
            if (m_stop || m_next == m_slots.size())
                return false;
            // A deque keeps its elements in place as more are added, but its index
            // moves, so the slots are found while the lock is held.
            while (count < kClaim && m_next < m_slots.size())
                claimed[count++] = &m_slots[m_next++];
        }
        KeepHeapRoomFor(count);
        try {
            std::wstring path;
            for (std::size_t i = 0; i < count; ++i) {
                Slot& slot = *claimed[i];
                slot.folder->GetFilePath(slot.name, path);
                if (IsAppleDoubleFile(slot.name, path)) {
                    slot.appleDouble = true;
                    slot.result = S_FALSE;
                    continue;
                }
                auto info = boost::make_shared<CSourceFileInfo>();
                slot.result = ReadListedFileInfo(path.c_str(), *info);
                if (SUCCEEDED(slot.result)) {
                    slot.setLeader = OpAtomSetLeader(path);
                    slot.setPicture = info->m_nWidth > 0;
                    slot.noted = !info->m_wsSoundLeftOut.empty() || info->m_bTapeNameCleaned ||
                                 !info->m_wsDropFrameSetAside.empty() || !info->m_wsReadInPart.empty() ||
                                 !info->m_wsTimecodeRateCounted.empty();
                    slot.file = boost::make_shared<CQZMediaFile>(slot.folder, std::move(slot.name), std::move(info));
                } else {
                    slot.why = WhyFileIsLeftOut(path.c_str(), slot.result);
                }
            }
        } catch (...) {
            {
                std::lock_guard hold(m_lock);
                if (!m_failure)
                    m_failure = std::current_exception();
                m_stop = true;
            }
            m_wake.notify_all();
            return false;
        }
        return true;
    }

    const unsigned m_askedThreads;
    const unsigned m_extraThreads;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Slot> m_slots;
    // The files offered since the last hand-over; only the walking thread touches them.
    std::vector<Slot> m_offered;
    std::size_t m_next = 0;
    unsigned m_idle = 0;
    bool m_allOffered = false;
    bool m_stop = false;
    bool m_started = false;
    std::exception_ptr m_failure;
    std::vector<std::thread> m_threads;
};

std::wstring CMediaFolder::UnreadableText() const
{
    return L"Cannot read the folder " + platform::EscapedName(m_path) +
           (m_listingError.empty() ? L"" : L": " + m_listingError);
}

std::wstring CMediaFolder::JoinPath(const std::wstring& name) const
{
    std::wstring path;
    GetFilePath(name, path);
    return path;
}

void CMediaFolder::Skip(const std::wstring& what, CTaskProgress* progress, WalkState& state)
{
    state.skipped->push_back(L"Skipped " + what);
    if (progress)
        progress->SetText(state.skipped->back());
}

HRESULT CMediaFolder::Scan(bool recursive, CTaskProgress* progress, const std::list<std::wstring>& fileTypes,
                           unsigned threads)
{
    if (m_scanned)
        return S_FALSE;
    m_unreadable.clear();
    m_leftOut.clear();
    m_skipped.clear();
    m_cleaned.clear();
    m_soundLeftOut.clear();
    HeaderReaders readers(threads);
    WalkState state{{}, &m_unreadable, &m_skipped, &readers};
    const HRESULT hr = Walk(recursive, progress, fileTypes, state);
    if (hr == E_ABORT)
        return hr;
    if (!readers.Finish(progress)) {
        Clear();
        m_scanned = false;
        return E_ABORT;
    }
    readers.Deliver(m_leftOut, m_cleaned, m_soundLeftOut, m_skipped);
    return hr;
}

HRESULT CMediaFolder::Walk(bool recursive, CTaskProgress* progress, const std::list<std::wstring>& fileTypes,
                           WalkState& state)
{
    if (m_scanned)
        return S_FALSE;
    // A folder reached again through a link would otherwise be walked without end.
    struct stat identity {};
    if (NativeStat(m_path, identity) && !state.visited
                                             .emplace(static_cast<unsigned long long>(identity.st_dev),
                                                      static_cast<unsigned long long>(identity.st_ino))
                                             .second)
        return S_FALSE;

    std::string native;
    DWORD pathError = 0;
    m_listingError.clear();
    if (!platform::ToNativePath(m_path, native, pathError)) {
        m_listingError = L"its path cannot be named on this system";
        return HRESULT_FROM_WIN32(pathError);
    }
    FolderListing listing(opendir(native.c_str()));
    if (!listing.IsOpen()) {
        // A folder that cannot be listed is no empty folder: it stays not scanned.
        const int err = errno;
        m_listingError = platform::FromUtf8(std::strerror(err));
        const DWORD error = err == ENOENT || err == ENOTDIR ? DWORD(ERROR_PATH_NOT_FOUND) : Win32ErrorFromErrno(err);
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    // The files of kinds the scan does not read, by extension, named in one line for the folder.
    std::map<std::wstring, std::size_t> unread;
    while (const dirent* entry = readdir(listing.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const EntryKind kind = KindOfEntry(native, *entry);
        if (kind == EntryKind::Gone)
            continue;
        const bool isFolder = kind == EntryKind::Folder;
        // A name is the bytes the system gives, UTF-8 text or not: the wide name
        // holds them as ToNativePath gives them back.
        std::wstring name = platform::FromNativePath(entry->d_name);
        if (isFolder) {
            if (recursive) {
                std::wstring path;
                GetFilePath(name, path);
                m_subfolders.push_back(boost::shared_ptr<CMediaFolder>(new CMediaFolder(path, this)));
            }
            continue;
        }
        if (progress && progress->IsCancelled()) {
            state.readers->Stop();
            Clear();
            return E_ABORT;
        }
        // A pipe, device or socket is named whatever its name: no reader opens one.
        if (kind == EntryKind::Other) {
            Skip(platform::EscapedName(JoinPath(name)) + L": it is not a regular file but a pipe, device or socket.",
                 progress, state);
            continue;
        }
        bool wanted = false;
        for (const std::wstring& type : fileTypes)
            if (FileNameHasType(name, type)) {
                wanted = true;
                break;
            }
        if (!wanted) {
            // The dot that starts a hidden file's name (".hidden") is no extension.
            const std::wstring_view extension = ExtensionOfName(name);
            ++unread[extension.size() == name.size() ? std::wstring() : platform::ToLower(std::wstring(extension))];
            continue;
        }
        if (progress)
            progress->SetText(name);
        state.readers->Offer(this, std::move(name));
    }
    if (!unread.empty())
        state.skipped->push_back(L"Skipped " + UnreadKindsText(unread, m_path));

    for (auto it = m_subfolders.begin(); it != m_subfolders.end();) {
        CMediaFolder& folder = **it;
        const HRESULT hr = folder.Walk(recursive, progress, fileTypes, state);
        if (hr == E_ABORT) {
            state.readers->Stop();
            Clear();
            return hr;
        }
        if (FAILED(hr)) {
            // One unreadable subfolder does not undo the rest of the walk.
            state.unreadable->push_back(folder.GetPath());
            if (progress)
                progress->SetText(folder.UnreadableText());
        }
        if (hr == S_FALSE && !folder.IsScanned()) {
            // Reached before through a link: listed once only.
            it = m_subfolders.erase(it);
            continue;
        }
        ++it;
    }
    m_scanned = true;
    return S_OK;
}

} // namespace Quaymark

// Groups a set of scanned files described by the input into clips as the scan
// does: the files of each grouping key are offered in walk order to the clips
// found through the clip index, every gathered clip splits itself into clips of
// consecutive starts (timecode readings, copies of one start, film types), and
// the clips are finalised and named. Each file lies on disk with the size and
// bytes the input gives, so that the copy check reads real files.
//
// The input: 3 bytes of options, then 24 bytes per file (at most 48 files):
//   0  folder (bits 0-1), extension (bits 2-4), separator (bits 5-6)
//   1  name (bits 0-2), digits of the frame number (bits 3-5, 0 for none)
//   2-5  frame number (little-endian)
//   6  start kinds (bits 0-2), drop frame (bit 3), tape name (bits 4-5),
//      several frames (bit 6), a reader without clip settings (bit 7)
//   7-10  timecode hours, minutes, seconds, frames (signed)
//   11  rate (bits 0-3), picture (bits 4-6)
//   12-13  key number count (signed), 14 its offset, 15 its header (bits 0-1) and film type (bits 2-5)
//   16-17  size on disk (modulo 9000), 18 its bytes, 19 a byte changed (0 for none)
//   20  last-write time, 21 bits per component, 22-23 frames of a file of several
// Options: 0 the grouping criteria (bits 0-2 their order, bit 3 key number used,
// bit 4 timecode used); 1 how folders merge (0 each folder, 1 beneath one
// project folder, 2 all); 2 bit 0: finalise the clips.
//
// Beside the sanitizers it checks what the scan promises: the index finds the
// clip that offering the file to every clip in turn finds, and every file ends
// in exactly one clip, as one of its files or one of its copies, and a copy has
// the bytes of the clip's file of its start.
#include <quaymark/clip_index.h>
#include <quaymark/media_folder.h>
#include <quaymark/media_group.h>
#include <quaymark/source_file_info.h>

#include "fuzz_own_registry.h"

#include <platform/text.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

using namespace Quaymark;

namespace {

constexpr std::size_t kOptionBytes = 3;
constexpr std::size_t kRecordBytes = 24;
constexpr std::size_t kMostFiles = 48;
constexpr std::size_t kMostFileBytes = 9000;
constexpr int kFolders = 4;

const wchar_t* const kExtensions[] = {L".dpx", L".DPX", L".exr", L".cin", L".tif", L".mov", L".r3d", L".R3D"};
const wchar_t* const kSeparators[] = {L"", L"_", L".", L"-"};
const wchar_t* const kNames[] = {L"A001_C002", L"A001C002", L"clip", L"clip_", L"", L"R", L"Shot 1", L"a.b"};
const wchar_t* const kTapes[] = {L"", L"TAPE1", L"TAPE2", L"A001"};
const wchar_t* const kKeyNumberHeaders[] = {L"KZ123456", L"KZ123457", L"EK987654", L""};
const double kRates[] = {-1.0, 0.0,   23.976, 24.0,   25.0,  29.97,   30.0, 47.952,
                         50.0, 59.94, 60.0,   119.88, 120.0, 48000.0, 1e12, std::nan("")};
const std::int32_t kPictures[][2] = {{16, 9},      {1920, 1080}, {1280, 720}, {0, 0},
                                     {4096, 2160}, {720, 486},   {16, 10},    {1, 1}};

// The scan's folders: two project folders, each with one folder beneath it.
class Folders {
public:
    Folders()
    {
        char root[] = "/tmp/quaymark-fuzz-grouping-XXXXXX";
        if (!mkdtemp(root))
            return;
        m_root = root;
        const std::string paths[kFolders] = {m_root + "/a", m_root + "/a/sub", m_root + "/b", m_root + "/b/a"};
        std::error_code error;
        for (int i = 0; i < kFolders; ++i) {
            if (!std::filesystem::create_directories(paths[i], error) && error)
                return;
            m_paths[i] = paths[i];
        }
        m_ok = true;
    }
    ~Folders()
    {
        std::error_code ignored;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, ignored);
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& Path(int folder) const { return m_paths[folder]; }

private:
    std::string m_root;
    std::string m_paths[kFolders];
    bool m_ok = false;
};

struct Reader {
    const std::uint8_t* at;
    std::uint8_t U8(std::size_t i) const { return at[i]; }
    std::int8_t S8(std::size_t i) const { return static_cast<std::int8_t>(at[i]); }
    std::uint16_t U16(std::size_t i) const { return static_cast<std::uint16_t>(at[i] | at[i + 1] << 8); }
    std::uint32_t U32(std::size_t i) const
    {
        return std::uint32_t(at[i]) | std::uint32_t(at[i + 1]) << 8 | std::uint32_t(at[i + 2]) << 16 |
               std::uint32_t(at[i + 3]) << 24;
    }
};

std::wstring FrameNumber(std::uint32_t number, int digits)
{
    if (digits == 0)
        return {};
    std::wstring text = std::to_wstring(number);
    if (text.size() > static_cast<std::size_t>(digits))
        text.erase(0, text.size() - static_cast<std::size_t>(digits));
    return std::wstring(static_cast<std::size_t>(digits) - text.size(), L'0') + text;
}

// The record a header reader makes of a file so described.
CSourceFileInfo RecordOf(const Reader& r, const std::wstring& path, const std::wstring& extension)
{
    CSourceFileInfo info;
    const bool several = (r.U8(6) & 0x40) != 0;
    info.m_nFrameCount = several ? std::max<int>(2, r.U16(22)) : 1;
    const std::int32_t* picture = kPictures[(r.U8(11) >> 4) & 7];
    info.m_nWidth = picture[0];
    info.m_nHeight = picture[1];
    info.m_nBitsPerComponent = r.U8(21) < 8 ? 8 : r.U8(21);
    info.m_bReaderHasNoClipSettings = (r.U8(6) & 0x80) != 0;
    // A movie is a clip by itself and is named by its whole base name.
    const bool stream = extension == L".mov" || (several && extension != L".r3d" && extension != L".R3D");
    info.SetNameFromPath(path.c_str(), stream);
    const double rate = kRates[r.U8(11) & 15];
    const std::uint32_t kinds = r.U8(6) & 7;
    if (kinds & FILM_SRC) {
        info.m_nStartKinds |= FILM_SRC | FILE_SRC;
        tagEDGECODE& code = info.m_EdgeCode;
        const wchar_t* header = kKeyNumberHeaders[r.U8(15) & 3];
        std::size_t n = 0;
        for (; header[n] && n + 1 < std::size(code.text); ++n)
            code.text[n] = header[n];
        code.text[n] = 0;
        code.count = static_cast<std::int16_t>(r.U16(12));
        code.offset = r.U8(14);
        code.filmType = static_cast<EDGECODE_FILM_TYPE>((r.U8(15) >> 2) & 15);
        info.SetFrameRate(rate);
    }
    if (kinds & TAPE_SRC) {
        info.m_nStartKinds |= TAPE_SRC | FILE_SRC;
        info.SetStartTimecode(r.S8(7), r.S8(8), r.S8(9), r.S8(10), (r.U8(6) & 8) != 0);
        info.SetFrameRate(rate);
        const int tape = (r.U8(6) >> 4) & 3;
        if (tape != 0)
            info.SetTapeName(kTapes[tape]);
    }
    if (info.m_nStartKinds == 0) {
        info.m_nStartKinds = FILE_SRC;
        info.SetFrameRate(rate);
    }
    return info;
}

// Writes the file's bytes and last-write time; false when it could not be made.
bool WriteFile(const std::string& path, const Reader& r)
{
    const std::size_t size = r.U16(16) % kMostFileBytes;
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(r.U8(18) + i * 131 + (i >> 8));
    if (r.U8(19) != 0 && size > 0)
        bytes[r.U8(19) * size / 256] ^= 0x5A;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool whole = size == 0 || ::write(fd, bytes.data(), size) == static_cast<ssize_t>(size);
    const bool closed = ::close(fd) == 0;
    const time_t written = 1000000 + r.U8(20);
    const utimbuf times{written, written};
    return whole && closed && ::utime(path.c_str(), &times) == 0;
}

// The file's bytes; empty when it cannot be read.
std::vector<char> BytesOf(const std::wstring& path)
{
    std::ifstream in(platform::ToUtf8(path), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void Fault(const char* what)
{
    std::fprintf(stderr, "grouping fault: %s\n", what);
    std::abort();
}

// The clips of one key as offering each file to every clip in turn makes them.
std::vector<std::vector<CQZMediaFile*>> OfferedInTurn(const std::vector<MediaFilePtr>& files,
                                                      const GroupCriteria& criteria)
{
    std::list<MediaGroupPtr> clips;
    for (const MediaFilePtr& file : files) {
        CMediaGroup* taker = nullptr;
        for (const MediaGroupPtr& clip : clips)
            if (clip->AcceptsFile(*file)) {
                taker = clip.get();
                break;
            }
        if (!taker) {
            clips.push_back(
                CMediaGroup::NewGathering(nullptr, file->GetFullPath(), *file->GetSourceFileInfo(), criteria));
            taker = clips.back().get();
        }
        taker->AddFile(file);
    }
    std::vector<std::vector<CQZMediaFile*>> made;
    for (const MediaGroupPtr& clip : clips) {
        made.emplace_back();
        for (const MediaFilePtr& file : clip->GetFiles())
            made.back().push_back(file.get());
    }
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!quaymark_fuzz::UseOwnRegistry() || size < kOptionBytes)
        return 0;
    static const Folders folders;
    if (!folders.Ok())
        return 0;
    const Reader options{data};

    GroupCriteria criteria;
    static const E_SOURCE_TYPE kOrders[6][3] = {{FILM_SRC, TAPE_SRC, FILE_SRC}, {TAPE_SRC, FILM_SRC, FILE_SRC},
                                                {FILE_SRC, TAPE_SRC, FILM_SRC}, {TAPE_SRC, FILE_SRC, FILM_SRC},
                                                {FILM_SRC, FILE_SRC, TAPE_SRC}, {FILE_SRC, FILM_SRC, TAPE_SRC}};
    const E_SOURCE_TYPE* order = kOrders[(options.U8(0) & 7) % 6];
    for (unsigned position = 0; position < 3; ++position) {
        const E_SOURCE_TYPE kind = order[position];
        const bool used = kind == FILE_SRC || (kind == FILM_SRC ? (options.U8(0) & 8) : (options.U8(0) & 16)) != 0;
        criteria.SetCriteria(position, kind, used);
    }
    const int merge = options.U8(1) % 3;
    const bool finalize = (options.U8(2) & 1) != 0;

    // The folders as the walk leaves them: each folder's files in listing order.
    CMediaFolder top[2] = {CMediaFolder(platform::FromUtf8(folders.Path(0)), nullptr),
                           CMediaFolder(platform::FromUtf8(folders.Path(2)), nullptr)};
    CMediaFolder beneath[2] = {CMediaFolder(platform::FromUtf8(folders.Path(1)), &top[0]),
                               CMediaFolder(platform::FromUtf8(folders.Path(3)), &top[1])};
    CMediaFolder* const walk[kFolders] = {&top[0], &beneath[0], &top[1], &beneath[1]};
    std::vector<std::string> written;
    std::set<std::pair<int, std::wstring>> listed;
    const std::size_t count = std::min((size - kOptionBytes) / kRecordBytes, kMostFiles);
    for (std::size_t i = 0; i < count; ++i) {
        const Reader r{data + kOptionBytes + i * kRecordBytes};
        const int folder = r.U8(0) & 3;
        const std::wstring extension = kExtensions[(r.U8(0) >> 2) & 7];
        const std::wstring name = kNames[r.U8(1) & 7] + std::wstring(kSeparators[(r.U8(0) >> 5) & 3]) +
                                  FrameNumber(r.U32(2), (r.U8(1) >> 3) & 7) + extension;
        // A folder lists a name once.
        if (!listed.emplace(folder, name).second)
            continue;
        const std::string path = folders.Path(folder) + "/" + platform::ToUtf8(name);
        if (!WriteFile(path, r))
            continue;
        written.push_back(path);
        std::wstring full;
        walk[folder]->GetFilePath(name, full);
        const CSourceFileInfo info = RecordOf(r, full, extension);
        walk[folder]->m_files.push_back(boost::make_shared<CQZMediaFile>(walk[folder], name, info));
    }

    // The keys in the order the walk first reaches them, each with its files in walk order.
    std::vector<std::vector<MediaFilePtr>> keys;
    std::map<std::wstring, std::size_t> keyAt;
    for (CMediaFolder* folder : walk) {
        if (folder->m_files.empty())
            continue;
        const CMediaFolder* root = folder;
        while (root->GetParent())
            root = root->GetParent();
        const std::wstring key = merge == 0 ? folder->GetPath() : merge == 1 ? root->GetPath() : L"";
        const auto [at, added] = keyAt.emplace(key, keys.size());
        if (added)
            keys.emplace_back();
        for (const MediaFilePtr& file : folder->m_files)
            keys[at->second].push_back(file);
    }

    std::set<std::wstring> names;
    for (const std::vector<MediaFilePtr>& files : keys) {
        const std::vector<std::vector<CQZMediaFile*>> inTurn = OfferedInTurn(files, criteria);
        std::list<MediaGroupPtr> gathered;
        {
            CClipIndex index(gathered);
            for (const MediaFilePtr& file : files) {
                if (CMediaGroup* clip = index.FindFirstAccepting(*file)) {
                    clip->AddFile(file);
                    continue;
                }
                MediaGroupPtr clip =
                    CMediaGroup::NewGathering(nullptr, file->GetFullPath(), *file->GetSourceFileInfo(), criteria);
                clip->AddFile(file);
                index.Append(clip);
            }
        }
        if (gathered.size() != inTurn.size())
            Fault("the clip index made another number of clips than offering in turn");
        std::size_t c = 0;
        for (const MediaGroupPtr& clip : gathered) {
            const std::vector<MediaFilePtr>& held = clip->GetFiles();
            if (held.size() != inTurn[c].size() ||
                !std::equal(held.begin(), held.end(), inTurn[c].begin(),
                            [](const MediaFilePtr& a, const CQZMediaFile* b) { return a.get() == b; }))
                Fault("the clip index gave a file to another clip than offering in turn");
            ++c;
        }

        for (const MediaGroupPtr& candidate : gathered) {
            std::multiset<const CQZMediaFile*> offered;
            for (const MediaFilePtr& file : candidate->GetFiles())
                offered.insert(file.get());
            std::list<MediaGroupPtr> clips;
            candidate->SplitIntoClips(clips);
            std::multiset<const CQZMediaFile*> kept;
            for (const MediaGroupPtr& clip : clips) {
                if (clip->GetFiles().empty())
                    Fault("the split made a clip without files");
                for (const MediaFilePtr& file : clip->GetFiles())
                    kept.insert(file.get());
                for (const MediaFilePtr& copy : clip->GetDuplicates()) {
                    kept.insert(copy.get());
                    const CSourceFileInfo& start = *copy->GetSourceFileInfo();
                    const auto& files = clip->GetFiles();
                    const auto held = std::find_if(files.begin(), files.end(), [&](const MediaFilePtr& file) {
                        return file->GetSourceFileInfo()->IsSameStart(start);
                    });
                    if (held == files.end() || BytesOf((*held)->GetFullPath()) != BytesOf(copy->GetFullPath()))
                        Fault("a file listed as a copy does not hold the bytes of the clip's file of its start");
                }
                if (finalize)
                    clip->Finalize();
                clip->TakeNameOfItsOwn(names);
                std::list<CFileInfo> infos;
                clip->GetFileInfos(true, infos);
                if (infos.size() != clip->GetFiles().size() + clip->GetDuplicates().size())
                    Fault("a clip's report lines are not one for each of its files and copies");
            }
            if (kept != offered)
                Fault("the split lost or repeated a file of its clip");
        }
    }
    for (const std::string& path : written)
        ::unlink(path.c_str());
    return 0;
}

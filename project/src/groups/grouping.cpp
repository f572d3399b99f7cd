// The clip's side of a scan: which files a candidate clip takes, and how it splits
// itself into clips of consecutive starts with one file for each start.
#include <quaymark/frame_composition.h>
#include <quaymark/library_settings.h>
#include <quaymark/media_group.h>
#include <quaymark/name_helpers.h>
#include <quaymark/transcode_item.h>

#include "groups/extracted_values.h"
#include "model/file_reads.h"
#include "project/spread_work.h"
#include "text_compare.h"
#include "transcode/transcode_item_support.h"

#include <kestral/time_value.h>
#include <tessel/edgecode.h>
#include <tessel/timecode.h>

#include <boost/make_shared.hpp>

#include <platform/file.h>
#include <platform/text.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quaymark {
namespace {

// Files beyond this many after the first are not looked at to guess a film type.
constexpr std::size_t kFilmGuessFiles = 250;

// The output raster of a source by rate numerator, height and scan mode.
int VideoFormatOfSource(std::int32_t numerator, std::int32_t height, std::int32_t scanMode)
{
    struct Row {
        std::int32_t numerator;
        int at720;
        int progressive;
        int interlaced;
    };
    static constexpr Row kRows[] = {{24000, 0, 8, 8}, {25, 2, 10, 16},    {30000, 3, 11, 17}, {30, 4, 12, 18},
                                    {50, 5, 13, 13},  {60000, 6, 14, 14}, {60, 7, 15, 15}};
    Row row{0, 1, 9, 9};
    for (const Row& candidate : kRows)
        if (candidate.numerator == numerator)
            row = candidate;
    if (height == 720)
        return row.at720;
    return scanMode == 2 ? row.progressive : row.interlaced;
}

// How the timecodes of a clip's numbered frames count: as their headers say;
// in drop-frame labels whose headers carry no drop-frame flag (29.97 and 59.94
// only); or in frames where the header reader took the frames field for frame
// pairs, which doubles every count (above 30 frames a second only). At 59.94 a
// count of frames past 39 holds the bit that flags drop frame in its tens, so a
// halved count may take that flag for 40 frames more, in labels that count drop
// frame or not.
enum class TimecodeReading { AsGiven, DropLabels, Halved, HalvedWithTens, HalvedWithTensDropLabels };

// The frames field and drop frame of a file's timecode read so.
std::pair<int, bool> FramesAndDropOf(const CSourceFileInfo::TimecodeInfo& tc, TimecodeReading reading)
{
    const bool flagged = (tc.m_Flags & CSourceFileInfo::TimecodeInfo::kDropFrame) != 0;
    switch (reading) {
    case TimecodeReading::AsGiven: return {tc.m_nFrames, flagged};
    case TimecodeReading::DropLabels: return {tc.m_nFrames, true};
    case TimecodeReading::Halved: return {tc.m_nFrames / 2, flagged};
    case TimecodeReading::HalvedWithTens:
    case TimecodeReading::HalvedWithTensDropLabels: break;
    }
    return {tc.m_nFrames / 2 + (flagged ? 40 : 0), reading == TimecodeReading::HalvedWithTensDropLabels};
}

// The frames from midnight of the file's timecode read so, and a day's frames;
// false without a timecode or a rate.
bool TimecodePosition(const CSourceFileInfo& info, TimecodeReading reading, long long& position, long long& day)
{
    if (!(info.m_nStartKinds & TAPE_SRC) || info.m_nRateNumerator <= 0 || info.m_nRateDenominator <= 0)
        return false;
    const double rate = static_cast<double>(info.m_nRateNumerator) / info.m_nRateDenominator;
    const int fps = static_cast<int>(std::lround(rate));
    const CSourceFileInfo::TimecodeInfo& tc = info.m_Timecode;
    const auto [frames, drop] = FramesAndDropOf(tc, reading);
    if (fps < 1 || tc.m_nHours < 0 || tc.m_nHours > 23 || tc.m_nMinutes < 0 || tc.m_nMinutes > 59 ||
        tc.m_nSeconds < 0 || tc.m_nSeconds > 59 || frames < 0 || frames >= fps)
        return false;
    try {
        const HJ::TimeCode code(fps, drop, static_cast<short>(tc.m_nHours), static_cast<short>(tc.m_nMinutes),
                                static_cast<short>(tc.m_nSeconds), frames);
        position = code.Position();
        day = HJ::TimeCode(fps, drop, 24, 0, 0, 0).Position();
    } catch (...) {
        // A drop-frame count at a rate that has none.
        return false;
    }
    return day > 0;
}

// Both files carry a timecode and the second, read so, neither follows the
// first (across midnight too) nor repeats it.
bool TimecodeJumps(const CSourceFileInfo& previous, const CSourceFileInfo& next, TimecodeReading reading)
{
    if (!(previous.m_nStartKinds & TAPE_SRC) || !(next.m_nStartKinds & TAPE_SRC))
        return false;
    long long before = 0, after = 0, day = 0, nextDay = 0;
    if (!TimecodePosition(previous, reading, before, day) || !TimecodePosition(next, reading, after, nextDay) ||
        day != nextDay) {
        // Counts that no reading puts on a day's clock follow only as the time values do.
        CKQTime a;
        CKQTime b;
        previous.GetStartTimecodeTime(a);
        next.GetStartTimecodeTime(b);
        return a != b && !previous.IsNextStartOfKind(next, TAPE_SRC);
    }
    const long long step = ((after - before) % day + day) % day;
    return step != 0 && step != 1;
}

// The reading under which most neighbours of the sorted numbered frames follow
// each other; the headers' own on a tie. Drop-frame labels are looked for only
// at the rates that have them and without the flag, halved counts only above 30
// frames a second where every count is even.
TimecodeReading ReadingOf(const std::vector<MediaFilePtr>& sorted)
{
    if (sorted.empty())
        return TimecodeReading::AsGiven;
    const CSourceFileInfo& first = *sorted.front()->GetSourceFileInfo();
    const std::int32_t numerator = first.m_nRateNumerator;
    const std::int32_t denominator = first.m_nRateDenominator;
    const double rate = denominator > 0 ? static_cast<double>(numerator) / denominator : 0.0;
    // A lone frame has no neighbour to follow: its count is halved only where,
    // as given, it would pass a second.
    if (sorted.size() < 2) {
        const int frames = first.m_Timecode.m_nFrames;
        return rate > 30.5 && frames % 2 == 0 && frames >= std::lround(rate) ? TimecodeReading::Halved
                                                                             : TimecodeReading::AsGiven;
    }
    bool flagged = false;
    bool allEven = true;
    for (const MediaFilePtr& file : sorted) {
        const CSourceFileInfo& info = *file->GetSourceFileInfo();
        flagged = flagged || (info.m_Timecode.m_Flags & CSourceFileInfo::TimecodeInfo::kDropFrame) != 0;
        allEven = allEven && info.m_Timecode.m_nFrames % 2 == 0;
    }
    std::vector<TimecodeReading> readings{TimecodeReading::AsGiven};
    if (!flagged && denominator == 1001 && (numerator == 30000 || numerator == 60000))
        readings.push_back(TimecodeReading::DropLabels);
    if (allEven && rate > 30.5)
        readings.push_back(TimecodeReading::Halved);
    if (allEven && flagged && rate > 30.5 && RateHasDropFrame(rate)) {
        readings.push_back(TimecodeReading::HalvedWithTens);
        readings.push_back(TimecodeReading::HalvedWithTensDropLabels);
    }
    TimecodeReading best = TimecodeReading::AsGiven;
    std::size_t most = 0;
    for (const TimecodeReading reading : readings) {
        std::size_t follow = 0;
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            const CSourceFileInfo& a = *sorted[i - 1]->GetSourceFileInfo();
            const CSourceFileInfo& b = *sorted[i]->GetSourceFileInfo();
            if (a.IsNextStartOfKind(b, FILE_SRC) && !TimecodeJumps(a, b, reading))
                ++follow;
        }
        if (follow > most) {
            most = follow;
            best = reading;
        }
    }
    return best;
}

// The folders of a clip's compared files, each opened once for the copy check,
// so that a compared file is opened by its own name within its folder and its
// path is not walked from the root again for every file.
class FolderHandles {
public:
    FolderHandles() = default;
    FolderHandles(const FolderHandles&) = delete;
    FolderHandles& operator=(const FolderHandles&) = delete;
    ~FolderHandles()
    {
        for (const auto& [folder, fd] : m_opened)
            if (fd >= 0)
                ::close(fd);
    }

    // The folder's descriptor, opened on first use; -1 when it cannot be opened,
    // and its files are then opened by their paths. Not for several threads at
    // once: a spread of comparisons asks only for folders opened before it.
    int Of(const CMediaFolder* folder)
    {
        if (!folder)
            return -1;
        for (const auto& [opened, fd] : m_opened)
            if (opened == folder)
                return fd;
        // A clip over many folders keeps only a few open, leaving descriptors for the files.
        if (m_opened.size() >= kMostOpened)
            return -1;
        std::string native;
        DWORD error = 0;
        const int fd = platform::ToNativePath(folder->GetPath(), native, error)
                           ? ::open(native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                           : -1;
        m_opened.emplace_back(folder, fd);
        return fd;
    }

private:
    static constexpr std::size_t kMostOpened = 32;
    // A clip's files mostly lie in a few folders.
    std::vector<std::pair<const CMediaFolder*, int>> m_opened;
};

// One file of a comparison: where to open it, and its last-write time as the
// open file gave it, for the choice of the newest of copies.
struct ComparedFile {
    const CQZMediaFile* file;
    int folder; // the descriptor of its folder, or -1
    FILETIME written{};
    bool timed = false;
};

// Whether two files of one start are copies of one another: the same size and
// the same bytes throughout, pictures included, so that a frame fixed on one card
// is never taken for its backup's. Each file is opened once and read once, in
// large reads, up to the first difference. A file that cannot be read is nobody's copy.
bool AreCopies(ComparedFile& a, ComparedFile& b)
{
    constexpr std::size_t kReadBytes = std::size_t(1) << 20;
    struct Opened {
        int fd = -1;
        ~Opened()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };
    const auto open = [](ComparedFile& compared, Opened& opened, struct stat& status) {
        constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
        const std::wstring& name = compared.file->GetName();
        std::string native;
        DWORD error = 0;
        // A name of one part is opened within its folder; any other by its path.
        if (compared.folder >= 0 && name.find(platform::kPathSeparator) == std::wstring::npos &&
            platform::ToNativePath(name, native, error))
            opened.fd = ::openat(compared.folder, native.c_str(), kFlags);
        else if (platform::ToNativePath(compared.file->GetFullPath(), native, error))
            opened.fd = ::open(native.c_str(), kFlags);
        if (opened.fd < 0 || ::fstat(opened.fd, &status) != 0)
            return false;
        compared.written = platform::FileTimeOf(status.st_mtim);
        compared.timed = true;
        return S_ISREG(status.st_mode);
    };
    Opened first;
    Opened second;
    struct stat one {};
    struct stat two {};
    if (!open(a, first, one) || !open(b, second, two) || one.st_size != two.st_size)
        return false;
    if (one.st_dev == two.st_dev && one.st_ino == two.st_ino)
        return true;
    const auto size = static_cast<std::uint64_t>(one.st_size);
    // Only a file of more than one read is worth telling the kernel to read ahead.
    if (size > kReadBytes) {
        ::posix_fadvise(first.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        ::posix_fadvise(second.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    // The comparing thread keeps its buffers from one pair of files to the next.
    thread_local std::vector<std::uint8_t> mine;
    thread_local std::vector<std::uint8_t> theirs;
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(size, kReadBytes));
    if (mine.size() < room) {
        mine.resize(room);
        theirs.resize(room);
    }
    for (std::uint64_t at = 0; at < size; at += room) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, room));
        if (!ReadWholeAt(first.fd, mine.data(), count, at) || !ReadWholeAt(second.fd, theirs.data(), count, at) ||
            std::memcmp(mine.data(), theirs.data(), count) != 0)
            return false;
    }
    return true;
}

// The pairs of folders of a candidate clip that hold a file of one start apart
// from each other's: the one card and a backup whose frames were changed, or two
// cards that numbered their frames alike. Such folders are two sources for the
// whole run of their frames, so no file of one is taken for a copy of the
// other's; folders that never differ are copies for every start they share.
class DifferingFolders {
public:
    // `sorted` in start order, so that the files of one start lie together. The
    // files are compared on up to `threads` threads, some thousands of pairs at a
    // time, so that the pairs held stay few however many files share a start; a
    // folder pair is in the answer when any of its compared files differ,
    // whichever thread found it.
    DifferingFolders(const std::vector<MediaFilePtr>& sorted, int kind, unsigned threads)
    {
        std::vector<Candidate> candidates;
        std::map<Pair, std::size_t> pairAt;
        // Whether each folder pair was found apart: one of them needs none of its
        // other files compared. A deque keeps each flag in place as pairs are added.
        std::deque<std::atomic<bool>> apart;
        for (std::size_t begin = 0, end = 0; begin < sorted.size(); begin = end) {
            const CSourceFileInfo& info = *sorted[begin]->GetSourceFileInfo();
            for (end = begin + 1;
                 end < sorted.size() && !info.IsStartBeforeOfKind(*sorted[end]->GetSourceFileInfo(), kind); ++end) {
            }
            for (std::size_t i = begin; i < end; ++i)
                for (std::size_t j = i + 1; j < end; ++j) {
                    const CMediaFolder* mine = sorted[i]->GetFolder();
                    const CMediaFolder* theirs = sorted[j]->GetFolder();
                    if (mine == theirs || !sorted[i]->GetSourceFileInfo()->IsSameStart(*sorted[j]->GetSourceFileInfo()))
                        continue;
                    const auto [known, added] = pairAt.emplace(Ordered(mine, theirs), apart.size());
                    if (added)
                        apart.emplace_back(false);
                    if (apart[known->second].load())
                        continue;
                    candidates.push_back(Candidate{
                        {sorted[i].get(), m_folders.Of(mine)}, {sorted[j].get(), m_folders.Of(theirs)}, known->second});
                    if (candidates.size() == kPairsAtOnce)
                        Compare(candidates, apart, threads);
                }
        }
        Compare(candidates, apart, threads);
        for (const auto& [pair, at] : pairAt)
            if (apart[at].load())
                m_pairs.push_back(pair);
    }

    bool Differ(const CMediaFolder* a, const CMediaFolder* b) const
    {
        return std::find(m_pairs.begin(), m_pairs.end(), Ordered(a, b)) != m_pairs.end();
    }

    // Two files of one start are copies when their folders never differ, whose
    // files of every shared start were compared whole; two of one folder when
    // their own bytes are equal.
    bool AreCopiesOfOneStart(const CQZMediaFile& a, const CQZMediaFile& b)
    {
        if (a.GetFolder() != b.GetFolder())
            return !Differ(a.GetFolder(), b.GetFolder());
        const int folder = m_folders.Of(a.GetFolder());
        ComparedFile first{&a, folder};
        ComparedFile second{&b, folder};
        const bool copies = AreCopies(first, second);
        for (const ComparedFile* compared : {&first, &second})
            if (compared->timed)
                m_written.insert_or_assign(compared->file, compared->written);
        return copies;
    }

    // Of two copies, whether the first was written strictly later: by the times
    // their comparison read, or from the files when either was not compared.
    bool IsNewer(const CQZMediaFile& file, const CQZMediaFile& than) const
    {
        const auto mine = m_written.find(&file);
        const auto theirs = m_written.find(&than);
        if (mine == m_written.end() || theirs == m_written.end())
            return file.IsNewerThan(than);
        return CompareFileTime(&mine->second, &theirs->second) == 1;
    }

private:
    // Pairs of files compared on a thread's turn, and held at once.
    static constexpr std::size_t kPairsPerJob = 8;
    static constexpr std::size_t kPairsAtOnce = 8192;
    struct Candidate {
        ComparedFile a;
        ComparedFile b;
        std::size_t pair; // its folders' flag
    };
    using Pair = std::pair<const CMediaFolder*, const CMediaFolder*>;
    static Pair Ordered(const CMediaFolder* a, const CMediaFolder* b)
    {
        return std::less<>()(a, b) ? Pair(a, b) : Pair(b, a);
    }

    // Compares the candidates on up to `threads` threads, flags the folder pairs
    // of those that differ, keeps the times the others' opens read, and lets them go.
    void Compare(std::vector<Candidate>& candidates, std::deque<std::atomic<bool>>& apart, unsigned threads)
    {
        const std::size_t jobs = (candidates.size() + kPairsPerJob - 1) / kPairsPerJob;
        RunSpread(jobs, jobs > 0 ? jobs - 1 : 0, threads, threads, [&](std::size_t job) {
            const std::size_t last = std::min(candidates.size(), (job + 1) * kPairsPerJob);
            for (std::size_t c = job * kPairsPerJob; c < last; ++c) {
                Candidate& candidate = candidates[c];
                if (!apart[candidate.pair].load(std::memory_order_relaxed) && !AreCopies(candidate.a, candidate.b))
                    apart[candidate.pair].store(true, std::memory_order_relaxed);
            }
        });
        for (const Candidate& candidate : candidates)
            for (const ComparedFile* compared : {&candidate.a, &candidate.b})
                if (compared->timed)
                    m_written.emplace(compared->file, compared->written);
        candidates.clear();
    }

    FolderHandles m_folders;
    // The folder pairs found apart.
    std::vector<Pair> m_pairs;
    std::unordered_map<const CQZMediaFile*, FILETIME> m_written;
};

// A start at 48 frames a second keeps its own format, as a start at every other
// timecode rate does: put into the format of a preset at 24, its frame label
// would be halved (00:10:00:35 read as 00:10:00:17).
bool IsOneOfTheTimeFormatsWithoutMedia(int format)
{
    return format < 7 || format > 33 || format == 11 || format == 12 || format == 31;
}

// A hash of the fields that AcceptsFile compares for a clip of the kind, a word
// at a time, two characters of a text to a word (the extension's one); each text is preceded by its
// length, so no two field lists give the same words. Equal hashes only make
// candidates: AcceptsFile decides.
std::uint64_t IdentityOf(std::wstring_view extension, const CSourceFileInfo& info, std::int32_t kind,
                         std::wstring_view value, std::wstring_view name)
{
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 29;
    };
    const auto mixText = [&mix](std::wstring_view text) {
        mix(text.size());
        std::size_t at = 0;
        for (; at + 1 < text.size(); at += 2)
            mix(static_cast<std::uint32_t>(text[at]) | std::uint64_t{static_cast<std::uint32_t>(text[at + 1])} << 32);
        if (at < text.size())
            mix(static_cast<std::uint32_t>(text[at]));
    };
    mix(static_cast<std::uint32_t>(kind));
    mix(static_cast<std::uint32_t>(info.m_nWidth));
    mix(static_cast<std::uint32_t>(info.m_nHeight));
    // The extension in lower case, as AcceptsFile compares it without regard to case.
    mix(extension.size());
    for (const wchar_t c : extension)
        mix(static_cast<std::uint32_t>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c));
    mixText(value);
    mixText(name);
    return hash;
}

// The identity of a clip of the kind with this extension, record and name: the
// key number's header, the tape (with the name when the tape has none), or the name.
std::uint64_t IdentityOfKind(std::wstring_view extension, const CSourceFileInfo& info, std::int32_t kind,
                             const std::wstring& name)
{
    if (kind == FILM_SRC) {
        std::wstring header;
        info.GetEdgeCodeHeader(header);
        return IdentityOf(extension, info, kind, header, {});
    }
    if (kind == TAPE_SRC) {
        const std::wstring& tape = info.m_Timecode.m_wsTapeName;
        return IdentityOf(extension, info, kind, tape, tape.empty() ? std::wstring_view(name) : std::wstring_view());
    }
    return IdentityOf(extension, info, kind, name, {});
}

} // namespace

bool CMediaGroup::AcceptsFile(const CQZMediaFile& file) const
{
    const CSourceFileInfo& info = *file.GetSourceFileInfo();
    // A card's frames may come back from a copy with some extensions in upper
    // case; they are still the frames of one sequence.
    if (!EqualIgnoringCase(ExtensionOfName(file.GetName()), m_extension))
        return false;
    // A movie is a clip by itself; camera clips of several multi-frame files are the exception.
    if (!EqualIgnoringCase(m_extension, L".r3d") && !m_files.empty() && info.m_nFrameCount > 1)
        return false;
    if (info.m_nWidth != m_info.m_nWidth || info.m_nHeight != m_info.m_nHeight)
        return false;
    const auto kinds = static_cast<std::int32_t>(info.m_nStartKinds);
    if ((kinds & FILM_SRC) == m_kind) {
        std::wstring mine;
        m_info.GetEdgeCodeHeader(mine);
        return info.MatchesEdgeCodeHeader(mine);
    }
    if ((kinds & TAPE_SRC) == m_kind) {
        if (info.m_Timecode.m_wsTapeName != m_info.m_Timecode.m_wsTapeName)
            return false;
        return !m_info.m_Timecode.m_wsTapeName.empty() || m_name == info.m_wsName;
    }
    if ((kinds & FILE_SRC) == m_kind)
        return m_name == info.m_wsName;
    return false;
}

bool CMediaGroup::GetIdentity(std::uint64_t& identity) const
{
    if (m_kind != FILM_SRC && m_kind != TAPE_SRC && m_kind != FILE_SRC)
        return false;
    identity = IdentityOfKind(m_extension, m_info, m_kind, m_name);
    return true;
}

bool CMediaGroup::GetFileIdentity(const CQZMediaFile& file, std::int32_t kind, std::uint64_t& identity)
{
    const CSourceFileInfo& info = *file.GetSourceFileInfo();
    if ((kind != FILM_SRC && kind != TAPE_SRC && kind != FILE_SRC) ||
        !(static_cast<std::int32_t>(info.m_nStartKinds) & kind))
        return false;
    identity = IdentityOfKind(ExtensionOfName(file.GetName()), info, kind, info.m_wsName);
    return true;
}

bool CMediaGroup::TakesOnlyAsFirstFile(const CQZMediaFile& file)
{
    return file.GetSourceFileInfo()->m_nFrameCount > 1 && !EqualIgnoringCase(ExtensionOfName(file.GetName()), L".r3d");
}

void CMediaGroup::AddFile(const MediaFilePtr& file)
{
    m_files.push_back(file);
    const CSourceFileInfo& info = *file->GetSourceFileInfo();
    if (info.m_nStartKinds & TAPE_SRC)
        m_largestTimecodeFrame = std::max(m_largestTimecodeFrame, info.m_Timecode.m_nFrames);
}

EDGECODE_FILM_TYPE CMediaGroup::GuessFilmType(bool& divisorIsOne, std::uint32_t& divisor, bool& threePerf) const
{
    return GuessFilmTypeOf(m_files, divisorIsOne, divisor, threePerf);
}

EDGECODE_FILM_TYPE CMediaGroup::GuessFilmTypeOf(const std::vector<MediaFilePtr>& files, bool& divisorIsOne,
                                                std::uint32_t& divisor, bool& threePerf)
{
    divisorIsOne = true;
    divisor = 1;
    threePerf = false;
    if (files.empty() || !(files.front()->GetSourceFileInfo()->m_nStartKinds & FILM_SRC))
        return static_cast<EDGECODE_FILM_TYPE>(0);
    const tagEDGECODE& first = files.front()->GetSourceFileInfo()->m_EdgeCode;
    std::uint32_t b = first.offset;
    std::int32_t a = first.count;
    std::uint32_t s = UINT_MAX;
    int t = 0;
    int d = 0;
    const std::size_t last = std::min(files.size(), kFilmGuessFiles + 1);
    if (files.size() == 1) {
        t = FilmTypeFromFilmFormat(b, a, s);
        d = t ? 2 : 1;
    } else {
        std::uint32_t e = b;
        for (std::size_t i = 1; i < last; ++i) {
            const tagEDGECODE& code = files[i]->GetSourceFileInfo()->m_EdgeCode;
            const std::int32_t f = code.count;
            const std::uint32_t g = code.offset;
            if (e < g && g - e < s)
                s = g - e;
            if (g > b) {
                t = 0;
                d = 0;
                b = g;
                a = f;
            } else if (g == b) {
                if (t == 0) {
                    t = FilmTypeFromFilmFormat(b, a, s);
                    d = t ? 2 : 1;
                }
                if (f > a) {
                    if (FilmTypeFromFilmFormat(b, f, s) != t) {
                        t = 0;
                        d = 4;
                    } else if (d == 2) {
                        d = 3;
                    }
                    a = f;
                }
            }
            e = g;
        }
        if (d == 0) {
            t = FilmTypeFromFilmFormat(b, a, s);
            d = t ? 2 : 1;
        }
    }
    if (d != 2 && d != 3)
        return static_cast<EDGECODE_FILM_TYPE>(t);
    divisorIsOne = s == 1;
    divisor = s;
    if (t == 4 && files.size() > 1) {
        // A 3-perf run without phase: the offsets at which the count steps tell it.
        std::int32_t c = first.count;
        std::int32_t m = 0;
        int phase = 0;
        for (std::size_t i = 1; i < last; ++i) {
            const tagEDGECODE& code = files[i]->GetSourceFileInfo()->m_EdgeCode;
            if (code.count <= c)
                continue;
            phase = phase == 0 ? 2 : 3;
            if (code.offset == 0 || code.offset == 21) {
                c = code.count;
            } else if (code.offset == 42) {
                c = code.count;
                m = code.count;
            } else {
                return static_cast<EDGECODE_FILM_TYPE>(4);
            }
        }
        if (phase == 2 || phase == 3) {
            threePerf = true;
            return static_cast<EDGECODE_FILM_TYPE>(((m % 3) + 3) % 3 + 12);
        }
        return static_cast<EDGECODE_FILM_TYPE>(4);
    }
    return static_cast<EDGECODE_FILM_TYPE>(t);
}

void CMediaGroup::SplitIntoClips(std::list<MediaGroupPtr>& clips, unsigned threads)
{
    if (m_files.empty())
        return;
    const CSourceFileInfo& first = *m_files.front()->GetSourceFileInfo();
    double rate =
        first.m_nRateDenominator != 0 ? static_cast<double>(first.m_nRateNumerator) / first.m_nRateDenominator : -1.0;
    if (rate == -1.0 || rate == 0.0) {
        rate = 24.0;
        if (m_kind == TAPE_SRC && m_largestTimecodeFrame >= 23)
            rate = m_largestTimecodeFrame + 1.0;
    }
    const bool firstHasTimecode = (first.m_nStartKinds & TAPE_SRC) != 0;
    const tagEDGECODE firstEdgeCode = first.m_EdgeCode;
    if (firstHasTimecode)
        for (const auto& file : m_files)
            file->SetFrameRate(rate);

    std::vector<MediaFilePtr> sorted = m_files;
    const int kind = m_kind;
    // Stable, so that files of one start keep the walk's order whatever the sort meets.
    std::stable_sort(sorted.begin(), sorted.end(), [kind](const MediaFilePtr& x, const MediaFilePtr& y) {
        return x->GetSourceFileInfo()->IsStartBeforeOfKind(*y->GetSourceFileInfo(), kind);
    });

    if (firstEdgeCode.filmType != 0) {
        for (const auto& file : sorted)
            file->SetEdgeCodeFilmType(firstEdgeCode.filmType, true, 1, false);
    } else {
        bool divisorIsOne = true;
        std::uint32_t divisor = 1;
        bool threePerf = false;
        const EDGECODE_FILM_TYPE type = GuessFilmTypeOf(sorted, divisorIsOne, divisor, threePerf);
        if (type != 0)
            for (const auto& file : sorted)
                file->SetEdgeCodeFilmType(type, divisorIsOne, divisor, threePerf);
    }

    // Numbered frames whose headers count their timecodes otherwise than they say
    // are given the counts the files hold, so that the clip starts where its first
    // frame is labelled and is not cut where the labels run on.
    const TimecodeReading reading = kind == FILE_SRC ? ReadingOf(sorted) : TimecodeReading::AsGiven;
    if (reading != TimecodeReading::AsGiven)
        for (const MediaFilePtr& file : sorted) {
            CSourceFileInfo::TimecodeInfo& tc = file->GetSourceFileInfo()->m_Timecode;
            const auto [frames, drop] = FramesAndDropOf(tc, reading);
            tc.m_nFrames = frames;
            if (drop)
                tc.m_Flags |= CSourceFileInfo::TimecodeInfo::kDropFrame;
            else
                tc.m_Flags &= static_cast<std::uint8_t>(~CSourceFileInfo::TimecodeInfo::kDropFrame);
        }

    // Runs of consecutive starts first, the clips after: a newer copy may replace the
    // file a run began with, and the clip takes its folder, name and tape from the file
    // it ends up beginning with. Files of one start that are not copies of each other
    // (two cards that numbered their frames alike) are two sources: each begins or
    // continues a run of its own, a run of its own folder first.
    struct Run {
        std::vector<MediaFilePtr> files;
        std::vector<MediaFilePtr> duplicates;
    };
    std::vector<Run> runs;
    // The runs that a file of the current start or the next may still join.
    std::vector<std::size_t> open;
    const auto sameFolder = [](const MediaFilePtr& a, const MediaFilePtr& b) {
        return a->GetFolder() == b->GetFolder();
    };
    DifferingFolders differing(sorted, kind, std::max(1u, threads));
    for (const MediaFilePtr& file : sorted) {
        const CSourceFileInfo& info = *file->GetSourceFileInfo();
        // A run whose last start lies behind the one before this file's is closed for good.
        std::erase_if(open, [&](std::size_t r) {
            const CSourceFileInfo& last = *runs[r].files.back()->GetSourceFileInfo();
            return !last.IsNextStartOfKind(info, kind) && last.IsStartBeforeOfKind(info, kind);
        });
        bool placed = false;
        for (const std::size_t r : open) {
            MediaFilePtr& held = runs[r].files.back();
            const CSourceFileInfo& last = *held->GetSourceFileInfo();
            if (!last.IsSameStart(info) || !differing.AreCopiesOfOneStart(*held, *file))
                continue;
            // Of the copies of one start the newest stays; each other is listed once.
            if (differing.IsNewer(*file, *held)) {
                runs[r].duplicates.push_back(held);
                held = file;
            } else {
                runs[r].duplicates.push_back(file);
            }
            placed = true;
            break;
        }
        if (placed)
            continue;
        std::size_t chosen = SIZE_MAX;
        for (const std::size_t r : open) {
            const MediaFilePtr& last = runs[r].files.back();
            const CSourceFileInfo& previous = *last->GetSourceFileInfo();
            // Numbered frames whose timecodes jump were not recorded in one run: the
            // jump splits the clip as a gap in the numbers does. A timecode that stands
            // still (a header copied to every frame) is no jump.
            // The records already hold the counts of the clip's reading.
            if (!previous.IsNextStartOfKind(info, kind) ||
                (kind == FILE_SRC && TimecodeJumps(previous, info, TimecodeReading::AsGiven)))
                continue;
            if (chosen == SIZE_MAX || (sameFolder(last, file) && !sameFolder(runs[chosen].files.back(), file)))
                chosen = r;
        }
        if (chosen != SIZE_MAX) {
            runs[chosen].files.push_back(file);
            continue;
        }
        runs.push_back(Run{{file}, {}});
        open.push_back(runs.size() - 1);
    }
    for (Run& run : runs) {
        const MediaFilePtr& first = run.files.front();
        MediaGroupPtr clip =
            boost::make_shared<CMediaGroup>(m_project, first->GetFullPath(), *first->GetSourceFileInfo(), m_criteria);
        clip->m_files.reserve(run.files.size());
        for (const MediaFilePtr& file : run.files)
            clip->AddFile(file);
        clip->m_duplicates = std::move(run.duplicates);
        clips.push_back(clip);
    }
}

void CMediaGroup::Finalize()
{
    if (!m_files.empty()) {
        QZPropertySet parserProperties;
        m_files.front()->FillParserProperties(parserProperties);
        TakeValuesFrom(parserProperties);
    }
    if (m_info.m_nStartKinds & FILM_SRC) {
        HJ::EdgeCode code(m_info.m_EdgeCode);
        wchar_t header[20] = {};
        if (SUCCEEDED(code.GetHeaderEx(20, header, true, false))) {
            tagEDGECODE record = m_info.m_EdgeCode;
            std::copy(std::begin(header), std::end(header), record.text);
            SetReadOnlyValue(QZPropertyDictionary::wsKNStart, record);
        }
    }
    int bits = 0;
    GetPropertyValueAs(QZPropertyDictionary::wsSrcBitsPerChannel, bits);
    const int depth = bits < 9 ? 8 : 10;
    // A sound file's clip runs at the rate its file names for its timecode.
    const std::int32_t numerator =
        m_info.m_nTimecodeRateNumerator > 0 ? m_info.m_nTimecodeRateNumerator : m_info.m_nRateNumerator;
    const int videoFormat = VideoFormatOfSource(numerator, m_info.m_nHeight, m_info.m_nFieldOrder);
    boost::shared_ptr<QZOutputPreset> preset;
    if (auto manager = GetOutputPresetMgr())
        manager->GetDefaultPreset(videoFormat, depth, preset);
    SetPropertyValue(QZPropertyDictionary::wsOutputPreset, preset, true);

    if (!(m_info.m_nStartKinds & TAPE_SRC))
        return;
    const CSourceFileInfo::TimecodeInfo& tc = m_info.m_Timecode;
    if (!tc.m_wsTapeName.empty()) {
        SetReadOnlyValue(QZPropertyDictionary::wsTapeName, tc.m_wsTapeName);
    }
    const double rate = m_info.m_nRateNumerator > 0 && m_info.m_nRateDenominator > 0
                            ? static_cast<double>(m_info.m_nRateNumerator) / m_info.m_nRateDenominator
                            : 24.0;
    CKQTime start;
    start.FromTC(tc.m_nHours, tc.m_nMinutes, tc.m_nSeconds, tc.m_nFrames, rate,
                 (tc.m_Flags & CSourceFileInfo::TimecodeInfo::kDropFrame) != 0, m_info.m_nFieldOrder == 2);
    const int format = static_cast<int>(start.GetFormat());
    if (IsOneOfTheTimeFormatsWithoutMedia(format)) {
        // A sound file's start counts drop frame where its file says so.
        const tagKQTIMEFORMAT presetFormat =
            GetTimeFormatFromOutputPreset(preset, (tc.m_Flags & CSourceFileInfo::TimecodeInfo::kDropFrame) != 0);
        start.SetFormat(presetFormat);
        const int f = static_cast<int>(presetFormat);
        if (f == 11 || f == 12 || f == 31)
            start.SetTicksPerSecond(1.0);
        // A start counted in samples (a sound file's time reference) opens the
        // clip at the frame at or before it: its side audio leads in with
        // silence to the sound's own time, never starting after it.
        start = start.Floor();
        AdvanceByFrames(start, 0);
    }
    SetReadOnlyValue(QZPropertyDictionary::wsTCStart, static_cast<const tagKQTIME&>(start));
}

namespace {

struct MediaGroupExtractedValue {
    const std::wstring* property = nullptr;
    QZVariant value;
};

} // namespace

// The property values the extractor cuts from a clip's name, all read before any
// is stored, so that a value that cannot be read leaves the clip as it was.
static bool PlanMediaGroupExtraction(const QZDataExtractor& extractor, const std::wstring& name, int filmType,
                                     const boost::shared_ptr<QZOutputPreset>& preset,
                                     std::vector<MediaGroupExtractedValue>& plan, std::wstring& errorText)
{
    std::vector<std::wstring> values;
    extractor.Extract(name, values);
    std::vector<QZKeyword> keywords;
    std::vector<std::wstring> separators;
    extractor.GetParameters(keywords, separators);
    for (std::size_t i = 0; i < values.size() && i < keywords.size(); ++i) {
        const int id = static_cast<int>(keywords[i].GetID());
        MediaGroupExtractedValue extracted;
        if (!ExtractedProperty(id, values[i], filmType, preset, false, extracted.property, extracted.value, errorText))
            return false;
        switch (id) {
        case 0: extracted.property = &QZPropertyDictionary::wsEye; break;
        case 9: extracted.property = &QZPropertyDictionary::wsChroma; break;
        case 10: extracted.property = &QZPropertyDictionary::wsDebayer; break;
        case 11: extracted.property = &QZPropertyDictionary::wsOLPF; break;
        case 12: extracted.property = &QZPropertyDictionary::wsISO; break;
        case 13: extracted.property = &QZPropertyDictionary::wsRedResolution; break;
        case 14: extracted.property = &QZPropertyDictionary::wsParserSettingsFile; break;
        default: break;
        }
        if (extracted.property)
            plan.push_back(std::move(extracted));
    }
    return true;
}

bool CMediaGroup::CanExtractData(const QZDataExtractor& extractor, std::wstring& errorText) const
{
    boost::shared_ptr<QZOutputPreset> preset;
    GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset);
    std::vector<MediaGroupExtractedValue> plan;
    return PlanMediaGroupExtraction(extractor, m_name, GetFilmType(), preset, plan, errorText);
}

bool CMediaGroup::ExtractData(const QZDataExtractor& extractor, std::wstring& errorText)
{
    boost::shared_ptr<QZOutputPreset> preset;
    GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset);
    std::vector<MediaGroupExtractedValue> plan;
    if (!PlanMediaGroupExtraction(extractor, m_name, GetFilmType(), preset, plan, errorText))
        return false;
    m_extractor = extractor;
    for (const MediaGroupExtractedValue& extracted : plan) {
        SetPropertyValue(*extracted.property, extracted.value, false);
        // Items not yet transcoded follow the clip; finished ones keep what they were made with.
        for (const auto& transcode : m_transcodes)
            if (transcode && transcode->GetStatus() != TranscodeSucceeded)
                transcode->SetPropertyValue(*extracted.property, extracted.value, false);
    }
    return true;
}

} // namespace Quaymark

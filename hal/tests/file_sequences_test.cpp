// DPX and Cineon frame sequences: the names of their files, the shared
// sequence objects, the status of requested frames, the preload threads and
// the sequence parser reading frame i from file i through the wrapper.
#include "dpx_seq_parser.h"
#include "file_sequence.h"
#include "frame_files.h"
#include "hal_test_support.h"

#include <corbel/generic_objects.h>
#include <kestral/threads.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace hal_test;
using zandor::CUHALFileSequence;
using zandor::FrameStatusRange;

namespace {

// The raster and data offset equal the defaults of DpxFields and CineonFields, so default headers
// describe these files. One image is 64 * 36 * 4 = 9216 bytes; changing a number here means
// changing those defaults too.
constexpr DWORD kFrameWidth = 64, kFrameHeight = 36, kFrameImageBytes = kFrameWidth * kFrameHeight * 4,
                kFrameDataOffset = 8192;

// Called with a file's number both when the file is written and when a read is compared, so no
// copy of the written images is kept.
std::vector<BYTE> SequenceImage(unsigned frame)
{
    std::vector<BYTE> image(kFrameImageBytes);
    FillFrame(image.data(), image.size(), frame);
    return image;
}

// Existence checks counted, and waited for, by the tests.
struct CheckCounter {
    // Runs on whichever thread asks, the test's own or a preload thread. The count goes up before
    // the gate is looked at, so a held check is already counted.
    static bool Check(const std::string& path)
    {
        {
            std::unique_lock hold(lock);
            ++checks;
            if (gateClosed) {
                // Tells a WaitFor caller that one more thread is now inside a check. Opening the
                // gate sets the number back to zero; a released check does not lower it.
                ++waiting;
                changed.notify_all();
                // The wait gives up the lock, so further checks can enter and SetGate can change
                // the gate. A wake-up while the gate is still closed goes back to waiting.
                changed.wait(hold, [] { return !gateClosed; });
            }
        }
        changed.notify_all();
        // The disk is asked outside the lock, so slow checks do not hold each other up. A folder
        // with a frame's name counts as no file.
        return std::filesystem::is_regular_file(path);
    }
    // Holds every check until the gate opens.
    static void SetGate(bool closed)
    {
        {
            std::lock_guard hold(lock);
            gateClosed = closed;
            // Zeroed on closing and on opening, so a newly closed gate counts just the checks it
            // holds itself.
            waiting = 0;
        }
        changed.notify_all();
    }
    // The predicate runs with the lock held: it may read the counters directly, but calling
    // Count() there would lock the same mutex twice. After 60 seconds the predicate's last answer
    // is returned, so a stuck thread fails the test instead of hanging it.
    template <class Predicate> static bool WaitFor(Predicate done)
    {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), done);
    }
    // Locks because preload threads may be raising the count at the same moment.
    static int Count()
    {
        std::lock_guard hold(lock);
        return checks;
    }
    // Check is handed over as a plain static function, so its state has to be static as well and
    // outlives a single test. SetUp zeroes just the check count.
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline int checks = 0;
    static inline bool gateClosed = false;
    static inline int waiting = 0;
};

// The module's file-sequence manager, made through its class factory and
// initialised as the generic-object registry would.
class SequencesManager {
public:
    // Google Test's ASSERT macros cannot be used in a constructor, so failures are recorded with
    // EXPECT and a missing factory ends the construction early.
    SequencesManager()
    {
        platform::ComPtr<IClassFactory> factory;
        EXPECT_EQ(DllGetClassObject(CLSID_FENNIXFileSeqsMngr, IID_IClassFactory, factory.put_void()), S_OK);
        if (!factory)
            return;
        platform::ComPtr<IUnknown> aggregated;
        // The factory's own pointer serves as a non-null outer object, which is enough to ask for
        // aggregation and have it refused.
        EXPECT_EQ(
            factory->CreateInstance(reinterpret_cast<IUnknown*>(factory.get()), IID_IUnknown, aggregated.put_void()),
            CLASS_E_NOAGGREGATION);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKQGeneric, m_generic.put_void()), S_OK);
        if (m_generic) {
            // Init comes before any use of the manager interface; the tests rely on
            // zandor::CurrentRegistry() giving a registry from here until Term.
            EXPECT_EQ(m_generic->Init(), S_OK);
        }
        EXPECT_EQ(m_generic->QueryInterface(IID_IFENNIXFileSeqsMngr, m_manager.put_void()), S_OK);
    }
    // Some tests have called Term themselves by now, so Term has to bear a second call.
    ~SequencesManager()
    {
        if (m_generic)
            m_generic->Term();
    }
    IFENNIXFileSeqsMngr* operator->() const { return m_manager.get(); }
    IKQGeneric* generic() const { return m_generic.get(); }

private:
    // Two interfaces of one object: the second comes from QueryInterface on the first. Both
    // references are dropped after the destructor's body, and so after Term.
    platform::ComPtr<IKQGeneric> m_generic;
    platform::ComPtr<IFENNIXFileSeqsMngr> m_manager;
};

// Google Test makes a new fixture for each test. The manager member is therefore built before
// SetUp and terminated after TearDown, and a registry is there for the whole test body unless the
// test calls Term.
class FileSequences : public FolderTest {
protected:
    void SetUp() override
    {
        FolderTest::SetUp();
        // Reset before the hook goes in, so the count covers this test alone.
        CheckCounter::checks = 0;
        zandor::SetFileCheckForTesting(CheckCounter::Check);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order: the hook goes first, then the base class clears up.
        zandor::SetFileCheckForTesting(nullptr);
        FolderTest::TearDown();
    }
    // Frames `first` .. `last` named prefix + number (zero-padded to 4) + extension, except `missing`.
    void WriteFrames(const char* prefix, unsigned first, unsigned last, const char* extension, bool big = false,
                     std::vector<unsigned> missing = {})
    {
        // Both ends are included, so `last` has to stay below the largest unsigned value or the
        // condition would hold for good.
        for (unsigned f = first; f <= last; ++f) {
            if (std::find(missing.begin(), missing.end(), f) != missing.end())
                continue;
            char name[64];
            // Frame 7 with prefix "s" becomes "s0007.dpx", the name a pattern ending in ";4]" asks
            // for.
            std::snprintf(name, sizeof name, "%s%04u%s", prefix, f, extension);
            DpxFields dpx;
            dpx.big = big;
            const std::string ext = extension;
            // The extension alone picks the header kind. `big` has no effect on Cineon files,
            // whose header builder writes big-endian in any case.
            const bool cineon = ext == ".cin" || ext == ".CIN";
            // The file is 8192 + 9216 = 17408 bytes rounded up to 20480, a whole number of both
            // 512- and 4096-byte sectors.
            WriteFrameFile(m_folder / name, cineon ? CineonHeader({}) : DpxHeader(dpx), kFrameDataOffset,
                           SequenceImage(f), WholeFileSize(kFrameDataOffset, kFrameWidth, kFrameHeight));
        }
    }
    // Just joins the text to the test's folder; a bracketed range stays in the name for the code
    // under test to take apart.
    std::wstring Pattern(const char* text) const { return Wide(m_folder / text); }
    SequencesManager m_manager;
};

std::string NarrowPath(const std::wstring& text)
{
    return std::filesystem::path(text).string();
}

// Takes the parser interface, so it serves the wrapper and the bare sequence parser alike. No
// video format is passed, as the files have to supply it.
HRESULT OpenSequence(IKQHwFileParser* p, const std::wstring& path, BOOL overlapped = TRUE)
{
    return p->Open(path.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, overlapped, 0);
}

// Reads frame `index` whole into `out`; the read's result.
HRESULT ReadSequenceFrame(IKQHwFileParser* p, LONGLONG index, std::vector<BYTE>* out)
{
    // 9216 bytes for the image and 8192 to spare, so a transfer somewhat longer than the image
    // still fits.
    AlignedBytes buffer(kFrameImageBytes + 8192);
    tagKQHwFrameDesc d{};
    d.buffer = buffer.data();
    d.capacity = static_cast<DWORD>(buffer.size());
    const HRESULT hr = p->ReadFrames(index, &d, 1, 0, 0, 0, FALSE, TRUE, nullptr);
    // The payload starts at zero, so a read that fails without setting it leaves `out` empty. The
    // minimum keeps a larger payload from copying past the image.
    out->assign(buffer.data(), buffer.data() + std::min<DWORD>(d.payload, kFrameImageBytes));
    // A wrong length on a successful read is reported here, because the returned result would not
    // show it to the caller.
    if (SUCCEEDED(hr) && d.payload != kFrameImageBytes)
        ADD_FAILURE() << "frame " << index << " delivered " << d.payload << " bytes";
    return hr;
}

// The clip paths need not exist: getting a sequence and building names is expected to work from
// the text alone.
TEST_P(FileSequences, FrameFilesAreNamedFromThePatternOrTheOneFile)
{
    auto registry = zandor::CurrentRegistry();
    ASSERT_TRUE(registry);
    struct Case {
        const char* path;
        DWORD first, last;
        int digits;
        DWORD frame;
        const char* name;
    };
    // A single file gives a range of one frame. "f0007" yields number 7 with 4 digits because of
    // its leading zeros, while "f1007" shows no padding and yields 0 digits. "plate" has no
    // number, so first and last are 0xFFFFFFFF, digits are -1 and the path itself is the name.
    const Case cases[] = {
        {"/clip/f[0001..0100;4].dpx", 1, 100, 4, 1, "/clip/f0001.dpx"},
        {"/clip/f[0001..0100;4].dpx", 1, 100, 4, 100, "/clip/f0100.dpx"},
        // The pattern's prefix is kept whole: "name.0001.dpx" frames keep their dot.
        {"/clip/f.[0001..0100;4].dpx", 1, 100, 4, 100, "/clip/f.0100.dpx"},
        {"/clip/f[1..100;0].dpx", 1, 100, 0, 7, "/clip/f7.dpx"},
        // A pattern without a digit count numbers its files without padding.
        {"/clip/f[1..100].dpx", 1, 100, 0, 12, "/clip/f12.dpx"},
        {"/clip/f[1..10;6].cin", 1, 10, 6, 3, "/clip/f000003.cin"},
        {"f[1..10;2].dpx", 1, 10, 2, 3, "f03.dpx"},
        {"/clip/f0007.dpx", 7, 7, 4, 7, "/clip/f0007.dpx"},
        {"/clip/f1007.dpx", 1007, 1007, 0, 1007, "/clip/f1007.dpx"},
        {"/clip/plate.dpx", 0xFFFFFFFF, 0xFFFFFFFF, -1, 0xFFFFFFFF, "/clip/plate.dpx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CUHALFileSequence* sequence = nullptr;
        DWORD first = 0, last = 0;
        // Widening character by character is enough because these paths are plain ASCII.
        const std::wstring path(c.path, c.path + std::strlen(c.path));
        ASSERT_EQ(registry->GetSequence(path, 512, &sequence, &first, &last), S_OK);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(sequence->Digits(), c.digits);
        EXPECT_EQ(NarrowPath(sequence->BuildFramePath(c.frame)), c.name);
        // Each GetSequence is paid back twice, to the registry and by dropping the reference. The
        // registry goes first, while the caller's reference still keeps the object alive.
        registry->ReleaseSequence(sequence);
        sequence->Release();
    }
    EXPECT_EQ(registry->SequenceCount(), 0u);
}

TEST_P(FileSequences, ParsersOfOneSequenceShareItsObject)
{
    auto registry = zandor::CurrentRegistry();
    ASSERT_TRUE(registry);
    CUHALFileSequence *a = nullptr, *b = nullptr, *c = nullptr;
    DWORD first = 0, last = 0;
    ASSERT_EQ(registry->GetSequence(L"/clip/x.[1..10;4].dpx", 512, &a, &first, &last), S_OK);
    // Neither the other range nor the other second argument makes a new object, yet the range
    // handed back is this call's own: 5 to 50, not 1 to 10.
    ASSERT_EQ(registry->GetSequence(L"/clip/x.[5..50;4].dpx", 4096, &b, &first, &last), S_OK);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(last, 50u);
    // Differs in the case of one letter, which is enough for a separate sequence.
    ASSERT_EQ(registry->GetSequence(L"/Clip/x.[1..10;4].dpx", 512, &c, &first, &last), S_OK);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(registry->SequenceCount(), 2u);
    // `a` and `b` are the same object and are released twice on purpose, once for each
    // GetSequence.
    for (CUHALFileSequence* s : {a, b, c}) {
        registry->ReleaseSequence(s);
        s->Release();
    }
    EXPECT_EQ(registry->SequenceCount(), 0u);
    EXPECT_EQ(registry->ReleaseSequence(nullptr), E_POINTER);
}

TEST_P(FileSequences, RequestedFramesAreCheckedOnceIntoStatusRanges)
{
    // The gap at 5 cuts the ten frames into three stretches of equal status: 1 to 4, 5 alone, and
    // 6 to 10.
    WriteFrames("s", 1, 10, ".dpx", false, {5});
    m_manager->SuspendPreloading(); // the checks counted here are the request's own
    auto registry = zandor::CurrentRegistry();
    CUHALFileSequence* sequence = nullptr;
    DWORD first = 0, last = 0;
    ASSERT_EQ(registry->GetSequence(Pattern("s[1..10;4].dpx"), 4096, &sequence, &first, &last), S_OK);

    EXPECT_EQ(sequence->PreloadFrames(1, 0), E_INVALIDARG);
    ASSERT_EQ(sequence->PreloadFrames(1, 10), S_OK);
    // One check per frame, the missing one included, all made before PreloadFrames returns.
    EXPECT_EQ(CheckCounter::Count(), 10);
    const auto ranges = sequence->StatusRanges();
    ASSERT_EQ(ranges.size(), 3u);
    const FrameStatusRange expected[] = {{S_OK, 1, 4}, {E_HANDLE, 5, 5}, {S_OK, 6, 10}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ranges[i].status, expected[i].status) << i;
        EXPECT_EQ(ranges[i].first, expected[i].first) << i;
        EXPECT_EQ(ranges[i].last, expected[i].last) << i;
    }
    // Asking again adds no range and checks no file.
    ASSERT_EQ(sequence->PreloadFrames(1, 10), S_OK);
    // A request lying inside a known range is answered from the ranges as well.
    ASSERT_EQ(sequence->PreloadFrames(3, 4), S_OK);
    EXPECT_EQ(CheckCounter::Count(), 10);
    EXPECT_EQ(sequence->StatusRanges().size(), 3u);

    struct Query {
        DWORD frame;
        LONG count, state;
    };
    // The count runs from the asked frame to the end of its stretch: frame 3 gives 2 (3 and 4),
    // frame 6 gives 5. Frame 0 is unknown for one frame, up to the range starting at 1. Beyond the
    // last range nothing ends the stretch, so the largest LONG is reported.
    const Query queries[] = {
        {1, 4, KQ_FRAMES_PRESENT},
        {3, 2, KQ_FRAMES_PRESENT},
        {5, 1, KQ_FRAMES_MISSING},
        {6, 5, KQ_FRAMES_PRESENT},
        {0, 1, KQ_FRAMES_UNKNOWN},
        {11, 0x7FFFFFFF, KQ_FRAMES_UNKNOWN},
        {0xFFFFFFFF, 0x7FFFFFFF, KQ_FRAMES_UNKNOWN},
    };
    for (const Query& q : queries) {
        LONG count = 0, state = 0;
        EXPECT_EQ(sequence->QueryFrames(q.frame, &count, &state), S_OK);
        EXPECT_EQ(count, q.count) << q.frame;
        EXPECT_EQ(state, q.state) << q.frame;
    }
    // Frames before a later window report the distance to it.
    CUHALFileSequence* other = nullptr;
    // No "t" files are written, so whatever is requested of this sequence turns out missing.
    ASSERT_EQ(registry->GetSequence(Pattern("t[1..100;4].dpx"), 4096, &other, &first, &last), S_OK);
    // Covers 40 to 44. From 30 it is ten frames to the window, and from 42 three frames are left
    // in it.
    ASSERT_EQ(other->PreloadFrames(40, 5), S_OK);
    LONG count = 0, state = 0;
    other->QueryFrames(30, &count, &state);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(state, KQ_FRAMES_UNKNOWN);
    other->QueryFrames(42, &count, &state);
    EXPECT_EQ(state, KQ_FRAMES_MISSING);
    EXPECT_EQ(count, 3);
    // A span that would wrap past the last frame number ends at it; one past the
    // bound of a request is refused.
    EXPECT_EQ(other->PreloadFrames(0xFFFFFFF0, 0xFFFFFFFF), S_OK);
    // From 0xFFFFFFF0 there are 16 numbers left, up to 0xFFFFFFFF, so the last one finds itself
    // alone in the rest of its range.
    other->QueryFrames(0xFFFFFFFF, &count, &state);
    EXPECT_EQ(state, KQ_FRAMES_MISSING);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(other->PreloadFrames(0, zandor::kMaxPreloadSpan + 1), E_INVALIDARG);
    for (CUHALFileSequence* s : {sequence, other}) {
        registry->ReleaseSequence(s);
        s->Release();
    }
}

TEST_P(FileSequences, StatusRangesSplitAndJoin)
{
    // Present and missing files alternate, so in the end no two neighbours can be joined.
    WriteFrames("j", 1, 9, ".dpx", false, {2, 4, 6, 8});
    m_manager->SuspendPreloading();
    auto registry = zandor::CurrentRegistry();
    CUHALFileSequence* sequence = nullptr;
    DWORD first = 0, last = 0;
    ASSERT_EQ(registry->GetSequence(Pattern("j[1..9;4].dpx"), 4096, &sequence, &first, &last), S_OK);
    // Requests in pieces, out of order, leave one sorted list without neighbours of equal status.
    for (auto [from, count] : {std::pair<DWORD, DWORD>{5, 2}, {1, 1}, {8, 2}, {2, 3}, {7, 1}}) {
        // The first request settles 5 and 6, the second 1, the third 8 and 9; then 2 to 4 and 7
        // fill the holes. New ranges thus land before, after and between the old ones.
        ASSERT_EQ(sequence->PreloadFrames(from, count), S_OK);
        const auto ranges = sequence->StatusRanges();
        for (size_t i = 1; i < ranges.size(); ++i) {
            EXPECT_LT(ranges[i - 1].last, ranges[i].first);
            // Equal status is allowed across a gap: after the second request 1 and 5 are both
            // present, with 2 to 4 still unknown.
            EXPECT_FALSE(ranges[i - 1].last + 1 == ranges[i].first && ranges[i - 1].status == ranges[i].status);
        }
    }
    const auto ranges = sequence->StatusRanges();
    ASSERT_EQ(ranges.size(), 9u);
    for (DWORD f = 1; f <= 9; ++f)
        EXPECT_EQ(ranges[f - 1].status, f % 2 ? S_OK : E_HANDLE) << f;
    // The five requests cover 2 + 1 + 2 + 3 + 1 = 9 frames without overlap, one check each.
    EXPECT_EQ(CheckCounter::Count(), 9);
    registry->ReleaseSequence(sequence);
    sequence->Release();
}

TEST_P(FileSequences, PreloadThreadsOpenEveryPendingFile)
{
    WriteFrames("p", 1, 12, ".dpx", false, {6});
    auto registry = zandor::CurrentRegistry();
    CUHALFileSequence* sequence = nullptr;
    DWORD first = 0, last = 0;
    ASSERT_EQ(registry->GetSequence(Pattern("p[1..12;4].dpx"), 4096, &sequence, &first, &last), S_OK);
    // Suspended before the request, so that the full pending count can be seen before any thread
    // takes a file.
    m_manager->SuspendPreloading();
    ASSERT_EQ(sequence->PreloadFrames(1, 12), S_OK);
    // The threads exist even though preloading is suspended; there is one per processor and at
    // least one.
    EXPECT_EQ(registry->ThreadCount(), std::max<DWORD>(1, KQGetNumProcessors()));
    ULONGLONG total = 0, pending = 0;
    sequence->PendingCounts(&total, &pending);
    EXPECT_EQ(total, 12u);
    EXPECT_EQ(pending, 12u); // suspended: nothing opened
    m_manager->ResumePreloading();
    // The threads open the eleven files there are (one check each) and pass the missing one.
    {
        // Twelve checks came from the request and eleven come from the opens, 23 in all. The lock
        // is taken directly because the condition reads the counter itself.
        std::unique_lock hold(CheckCounter::lock);
        EXPECT_TRUE(CheckCounter::changed.wait_for(hold, std::chrono::seconds(30),
                                                   [] { return CheckCounter::checks >= 12 + 11; }));
    }
    // The last opens may still be storing their files.
    while (sequence->OpenFileCount() < 11)
        std::this_thread::yield();
    // Frame 6 is no longer pending either, although it was never opened.
    sequence->PendingCounts(&total, &pending);
    EXPECT_EQ(pending, 0u);
    // Every file is open now: opening again checks nothing.
    const int checks = CheckCounter::Count();
    // Frame 6 has to give null from its known status, without another look at the disk, or the
    // check count below would differ.
    for (DWORD f = 1; f <= 12; ++f)
        EXPECT_EQ(sequence->OpenFrameFile(f) != nullptr, f != 6) << f;
    EXPECT_EQ(CheckCounter::Count(), checks);
    registry->ReleaseSequence(sequence);
    sequence->Release();
    // Term joins the threads.
    EXPECT_EQ(m_manager.generic()->Term(), S_OK);
    // The test's own registry pointer still answers after Term, while CurrentRegistry no longer
    // gives one.
    EXPECT_EQ(registry->ThreadCount(), 0u);
    EXPECT_FALSE(zandor::CurrentRegistry());
    // The manager interface stays callable after Term, and resuming with no threads left is no
    // error.
    EXPECT_EQ(m_manager->ResumePreloading(), S_OK);
}

TEST_P(FileSequences, SuspendedThreadsFinishTheirOpenAndResumeWhereTheyStopped)
{
    const DWORD threads = std::max<DWORD>(1, KQGetNumProcessors());
    // Ten files more than threads: once each thread has finished one open, ten are left whatever
    // the machine's processor count.
    const DWORD frames = threads + 10;
    WriteFrames("r", 1, frames, ".dpx");
    auto registry = zandor::CurrentRegistry();
    CUHALFileSequence* sequence = nullptr;
    DWORD first = 0, last = 0;
    ASSERT_EQ(registry->GetSequence(Pattern("r[1..9999;4].dpx"), 4096, &sequence, &first, &last), S_OK);
    m_manager->SuspendPreloading();
    // Has to run before the gate closes, because the request makes its checks on this thread and
    // would be held by the gate itself.
    ASSERT_EQ(sequence->PreloadFrames(1, frames), S_OK);
    ASSERT_EQ(registry->ThreadCount(), threads);
    // Every thread stops inside an open; suspending then lets each finish that open only.
    CheckCounter::SetGate(true);
    m_manager->ResumePreloading();
    ASSERT_TRUE(CheckCounter::WaitFor([&] { return CheckCounter::waiting == static_cast<int>(threads); }));
    // Suspending comes before the gate opens, or a released thread could go on to a second file.
    // The call must also return while the threads are still held, since nothing else would free
    // them.
    m_manager->SuspendPreloading();
    CheckCounter::SetGate(false);
    while (sequence->OpenFileCount() < threads)
        std::this_thread::yield();
    ULONGLONG total = 0, pending = 0;
    sequence->PendingCounts(&total, &pending);
    EXPECT_EQ(pending, 10u);
    // Asked once more after the pending count, to show that no thread took a further file.
    EXPECT_EQ(sequence->OpenFileCount(), threads);
    // Resumed, the threads open what is left.
    m_manager->ResumePreloading();
    while (sequence->OpenFileCount() < frames)
        std::this_thread::yield();
    sequence->PendingCounts(&total, &pending);
    EXPECT_EQ(pending, 0u);
    registry->ReleaseSequence(sequence);
    sequence->Release();
}

// The patterns start at 1, so read index i belongs to the file numbered i + 1.
TEST_P(FileSequences, TheParserReadsFrameIFromFileI)
{
    struct Case {
        const char* name;
        const char* prefix;
        const char* extension;
        bool big;
        const char* pattern;
        GUID format;
    };
    // The Cineon case leaves `big` false and still expects the big-endian pixel format.
    const Case cases[] = {
        {"little-endian DPX", "x", ".dpx", false, "x[0001..0010;4].dpx", MFIF_RGB_10LE},
        {"big-endian DPX", "b", ".dpx", true, "b[0001..0010;4].dpx", MFIF_RGB_10BE},
        {"Cineon", "c", ".cin", false, "c[0001..0010;4].cin", MFIF_RGB_10BE},
        {"upper-case extension", "u", ".DPX", false, "u[0001..0010;4].DPX", MFIF_RGB_10LE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files 1 and 2 are left out, so opening has to get the raster and format from a later
        // file, while the frame count still comes from the pattern.
        WriteFrames(c.prefix, 3, 10, c.extension, c.big);
        auto parser = NewWrapper();
        ASSERT_EQ(OpenSequence(parser.get(), Pattern(c.pattern)), S_OK);
        ULONGLONG count = 0;
        parser->GetFrameCount(&count);
        EXPECT_EQ(count, 10u);
        DWORD width = 0, height = 0;
        parser->GetRaster(&width, &height);
        EXPECT_EQ(width, kFrameWidth);
        EXPECT_EQ(height, kFrameHeight);
        GUID format{};
        LONG dominance = 0;
        parser->GetPixelFormat(&format, &dominance);
        EXPECT_EQ(format, c.format);
        std::vector<BYTE> image;
        // Frames 1 and 2 are missing: their reads fail alone.
        EXPECT_EQ(ReadSequenceFrame(parser.get(), 0, &image), STG_E_INVALIDHANDLE);
        EXPECT_EQ(ReadSequenceFrame(parser.get(), 1, &image), STG_E_INVALIDHANDLE);
        // Reads files 3, 10, 6 and 3 again, so jumps forward and back and a repeat are covered.
        for (LONGLONG i : {2, 9, 5, 2}) {
            ASSERT_EQ(ReadSequenceFrame(parser.get(), i, &image), S_OK) << i;
            EXPECT_TRUE(image == SequenceImage(static_cast<unsigned>(i + 1))) << "frame " << i;
        }
        // Indexes outside the pattern are a caller's error and get another code than a frame whose
        // file is missing.
        EXPECT_EQ(ReadSequenceFrame(parser.get(), 10, &image), E_INVALIDARG);
        EXPECT_EQ(ReadSequenceFrame(parser.get(), -1, &image), E_INVALIDARG);
        EXPECT_EQ(parser->Close(), S_OK);
    }
}

TEST_P(FileSequences, TheSequenceParserOnlyReads)
{
    WriteFrames("c", 1, 2, ".cin");
    // The bare parser without the wrapper; the reference from `new` is given back by Release at
    // the end.
    zandor::CFENNIXDpxSeqParser* parser = new zandor::CFENNIXDpxSeqParser(1);
    // The refused open leaves the parser usable, as the next line opens the same object.
    EXPECT_EQ(OpenSequence(parser, Pattern("c[1..2;4].dpx2")), E_UNEXPECTED);
    ASSERT_EQ(OpenSequence(parser, Pattern("c[1..2;4].cin")), S_OK);
    wchar_t suffix[16] = {};
    EXPECT_EQ(parser->GetCompanionSuffix(suffix), S_OK);
    EXPECT_STREQ(suffix, L".cin");
    // The companion suffix is the opened sequence's own extension, and the alpha suffix is that
    // with an "a" in front.
    EXPECT_EQ(parser->GetAlphaSuffix(suffix), S_OK);
    EXPECT_STREQ(suffix, L"a.cin");
    EXPECT_EQ(parser->GetAlphaSuffix(nullptr), E_POINTER);
    // S_FALSE is a success code, so callers that test with SUCCEEDED carry on although nothing was
    // stored.
    EXPECT_EQ(parser->SetMetadata(1, nullptr, 0), S_FALSE);
    EXPECT_EQ(parser->HasMetadata(1), S_FALSE);
    EXPECT_EQ(parser->SetDisplayGeometry(nullptr), S_FALSE);
    EXPECT_EQ(parser->SetHeadroom(512), S_OK);
    EXPECT_EQ(parser->GetMetadataReserve(), 0u);
    DWORD skew = 0;
    EXPECT_EQ(parser->GetFrameSkew(1, nullptr), E_POINTER);
    EXPECT_EQ(parser->GetFrameSkew(1, &skew), S_OK);
    const tagKQHwVideoFormat f = Format1080p10();
    EXPECT_EQ(parser->Open(Pattern("c[1..2;4].cin").c_str(), KQHW_OPEN_APPEND, &f, FALSE, FALSE, GUID_NULL, 0, 1, 0, -1,
                           FALSE, 0),
              E_NOTIMPL);
    EXPECT_EQ(parser->Open(Pattern("n0001.dpx").c_str(), KQHW_OPEN_CREATE, &f, FALSE, FALSE, GUID_NULL, 0, 1, 0, -1,
                           FALSE, 0),
              E_NOTIMPL);
    // The refusal has to come before anything is created on disk.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "n0001.dpx"));
    parser->Release();
}

// The interface got from the parser counts from 0 at the pattern's first frame, unlike the shared
// sequence object, which takes the numbers in the file names.
TEST_P(FileSequences, PreloadRequestsAreCountedFromTheFirstFrame)
{
    WriteFrames("x", 100, 110, ".dpx");
    m_manager->SuspendPreloading();
    auto parser = NewWrapper();
    ASSERT_EQ(OpenSequence(parser.get(), Pattern("x[0100..0199;4].dpx")), S_OK);
    platform::ComPtr<IFENNIXFileSequence> sequence;
    ASSERT_EQ(parser->QueryInterface(IID_IFENNIXFileSequence, sequence.put_void()), S_OK);
    EXPECT_EQ(sequence->PreloadFrames(0, 0), E_INVALIDARG);
    ASSERT_EQ(sequence->PreloadFrames(0, 10), S_OK);
    LONG count = 0, state = 0;
    ASSERT_EQ(sequence->QueryFrames(0, &count, &state), S_OK);
    EXPECT_EQ(count, 10); // frames 100 to 109
    EXPECT_EQ(state, KQ_FRAMES_PRESENT);
    // Index 10 is frame 110, which is on disk but was not asked for, so it stays unknown.
    ASSERT_EQ(sequence->QueryFrames(10, &count, &state), S_OK);
    EXPECT_EQ(state, KQ_FRAMES_UNKNOWN);
    // The whole pattern asked for at once stays inside the sequence's frames.
    EXPECT_EQ(sequence->PreloadFrames(95, 0xFFFFFFFF), S_OK);
    // Index 95 is frame 195, and five frames remain up to 199; none of them was written.
    ASSERT_EQ(sequence->QueryFrames(95, &count, &state), S_OK);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(state, KQ_FRAMES_MISSING);
    // Index 100 would be frame 200, one past the pattern's end.
    EXPECT_EQ(sequence->PreloadFrames(100, 1), E_INVALIDARG);
    // The interface pointer outlives the close, and a later call through it has to answer with an
    // error.
    parser->Close();
    EXPECT_EQ(sequence->PreloadFrames(0, 1), E_POINTER);
}

TEST_P(FileSequences, BadSequencesFailTheirOwnCallOnly)
{
    // With 2 left out and 3 turned into a folder below, only frames 1 and 4 can be read.
    WriteFrames("g", 1, 4, ".dpx", false, {2});
    std::filesystem::remove(m_folder / "g0003.dpx");
    std::filesystem::create_directory(m_folder / "g0003.dpx"); // a folder named like a frame
    auto parser = NewWrapper();
    ASSERT_EQ(OpenSequence(parser.get(), Pattern("g[1..4;4].dpx")), S_OK);
    std::vector<BYTE> image;
    EXPECT_EQ(ReadSequenceFrame(parser.get(), 1, &image), STG_E_INVALIDHANDLE);
    EXPECT_EQ(ReadSequenceFrame(parser.get(), 2, &image), STG_E_INVALIDHANDLE);
    // Read after the two failures to show that they leave the parser working.
    ASSERT_EQ(ReadSequenceFrame(parser.get(), 0, &image), S_OK);
    EXPECT_TRUE(image == SequenceImage(1));
    parser->Close();

    struct Case {
        const char* pattern;
        HRESULT expected;
    };
    const Case cases[] = {
        {"g[4..1;4].dpx", STG_E_FILENOTFOUND}, // last frame below the first
        {"g[5..9;4].dpx", STG_E_FILENOTFOUND}, // no frame exists
        {"g[2..3;4].dpx", STG_E_FILENOTFOUND}, // a missing frame and a folder
        {"none.dpx", STG_E_FILENOTFOUND},
        {"g[5..2147483647;4].dpx", STG_E_FILENOTFOUND}, // no frame among the first thousands
    };
    for (const Case& c : cases) {
        // The same parser takes one failed open after another, so a failure must not leave it half
        // open.
        EXPECT_EQ(OpenSequence(parser.get(), Pattern(c.pattern)), c.expected) << c.pattern;
    }
    // A frame whose header the readers refuse.
    WriteFrameFile(m_folder / "h0001.dpx", DpxHeader({.depth = 12}), kFrameDataOffset, SequenceImage(1),
                   WholeFileSize(kFrameDataOffset, kFrameWidth, kFrameHeight));
    // The one frame of the pattern exists but cannot be used, and opening reports that just as if
    // no file were there.
    EXPECT_EQ(OpenSequence(parser.get(), Pattern("h[1..1;4].dpx")), STG_E_FILENOTFOUND);
    // Without the manager's registry no sequence opens.
    m_manager.generic()->Term();
    // This pattern opened at the start of the test, so the error comes from the registry being
    // gone.
    EXPECT_EQ(OpenSequence(parser.get(), Pattern("g[1..4;4].dpx")), E_UNEXPECTED);
    // Another extension is no sequence.
    EXPECT_EQ(OpenSequence(parser.get(), Pattern("g0001.dpx2")), KQHW_E_FILE_KIND_NOT_SERVED);
}

// Each thread has a parser of its own, while the equal pattern makes them share one sequence
// object.
TEST_P(FileSequences, ThreadsReadingAndPreloadingOneSequenceGetTheirOwnFrames)
{
    constexpr unsigned kFrames = 24;
    WriteFrames("m", 1, kFrames, ".dpx");
    // Threads count their failures here and the main thread checks the sum, as an ASSERT inside a
    // thread would end just that thread's function.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            auto parser = NewWrapper();
            if (OpenSequence(parser.get(), Pattern("m[1..24;4].dpx")) != S_OK) {
                ++wrong;
                return;
            }
            platform::ComPtr<IFENNIXFileSequence> sequence;
            parser->QueryInterface(IID_IFENNIXFileSequence, sequence.put_void());
            std::vector<BYTE> image;
            for (unsigned round = 0; round < 3; ++round) {
                // Start and step differ by thread, so the threads meet on some frames and part on
                // others. Thread 5 starts at 2 with step 2 and reads 2, 4, 6 and so on up to 22.
                for (unsigned i = t % 3; i < kFrames; i += 1 + t % 4) {
                    // Near the end the four frames reach past the last index, as 22 to 25 do with
                    // 23 the last. The result is not looked at, because the reads decide the test.
                    if (sequence)
                        sequence->PreloadFrames(i, 4);
                    if (ReadSequenceFrame(parser.get(), i, &image) != S_OK || image != SequenceImage(i + 1))
                        ++wrong;
                }
            }
            parser->Close();
        });
    }
    // The joins come before the counter is read and before the locals that the threads hold by
    // reference go away.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Runs each test above once for every entry of kFileSystems.
INSTANTIATE_TEST_SUITE_P(FileSystems, FileSequences, ::testing::ValuesIn(kFileSystems), FileSystemName);

} // namespace

// How fast the folder monitor hears a burst of new files: 10,000 files made
// in a watched tree of ten folders, timed from the first file to the last
// report, beside a bare inotify reader that only counts the kernel's events
// over the same tree. "reports_per_second" compares the two.
#include <corbel/folder_monitor.h>

#include <platform/com.h>
#include <platform/text.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Both benchmarks build a new Tree for every iteration, start listening while the clock is paused,
// then time MakeFiles together with the wait for the last creation to be seen. FolderMonitor takes
// a class factory from DllGetClassObject and registers a Counter as the listener, whose condition
// variable wakes the benchmark thread once kFiles additions have been reported. BareInotify
// replaces monitor and listener with a thread that reads inotify events itself, and joining that
// thread marks the end of the wait. Listening has to be in place before the first file is made,
// since the totals count creations as they are reported.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 10;
constexpr int kFiles = 10000;

// A fresh tree of empty folders, removed again when the run ends.
struct Tree {
    fs::path root;
    Tree()
    {
        char pattern[] = "/tmp/tovaline_monitor_bench-XXXXXX";
        root = mkdtemp(pattern) ? fs::path(pattern) : fs::path();
        for (int i = 0; i < kFolders; ++i)
            fs::create_directories(root / ("reel" + std::to_string(i)));
    }
    ~Tree()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // Spreads the files round-robin over the folders: file 0 is reel0/clip0.mxf, file 10 is
    // reel0/clip10.mxf and file 9999 is reel9/clip9999.mxf, so each folder receives 1,000.
    void MakeFiles() const
    {
        for (int i = 0; i < kFiles; ++i) {
            const fs::path file =
                root / ("reel" + std::to_string(i % kFolders)) / ("clip" + std::to_string(i) + ".mxf");
            // O_EXCL makes the open fail on a name that already exists, so a successful call is
            // always a real creation and not a reopening that would raise no creation event.
            int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0)
                close(fd);
        }
    }
};

// Lives on the benchmark's stack, so the reference counts are constants and never delete it;
// whoever owns it must keep it alive until the monitor is closed. It counts calls and does not
// compare paths, so a file reported twice counts twice.
class Counter : public IKQFolderListener {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = riid == IID_IUnknown || riid == IID_IKQFolderListener ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnFileAdded(BSTR) override
    {
        if (++m_added >= kFiles) {
            // The count is raised before the lock is taken. Holding the lock for the notification
            // keeps it from falling between a waiter's check of the count and its going to sleep,
            // where the wake-up would be lost.
            std::lock_guard hold(m_lock);
            m_done.notify_all();
        }
        return S_OK;
    }
    STDMETHODIMP OnFileRemoved(BSTR) override { return S_OK; }
    STDMETHODIMP OnFileChanged(BSTR) override { return S_OK; }
    STDMETHODIMP OnFileRenamed(BSTR, BSTR) override { return S_OK; }
    STDMETHODIMP OnError(BSTR, BOOL, HRESULT, BSTR) override { return S_OK; }

    bool WaitForAll()
    {
        std::unique_lock hold(m_lock);
        // The count is tested before sleeping, so reports that all came in during MakeFiles end
        // the wait at once. False means that two minutes passed with fewer than kFiles reports.
        return m_done.wait_for(hold, std::chrono::minutes(2), [&] { return m_added.load() >= kFiles; });
    }

private:
    std::atomic<int> m_added{0};
    std::mutex m_lock;
    std::condition_variable m_done;
};

void FolderMonitor(benchmark::State& state)
{
    IClassFactory* factory = nullptr;
    if (FAILED(DllGetClassObject(CLSID_KQFolderMonitor, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
        state.SkipWithError("no folder monitor class");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Tree tree;
        Counter counter;
        IKQFolderMonitor* monitor = nullptr;
        factory->CreateInstance(nullptr, IID_IKQFolderMonitor, reinterpret_cast<void**>(&monitor));
        BSTR path = SysAllocString(platform::FromUtf8(tree.root.string()).c_str());
        // The chain stops at the first step that does not return S_OK. The listener is registered
        // before Start, and both come before any file exists.
        const bool ready = monitor && monitor->Open(path, 1, 0) == S_OK && monitor->Advise(&counter) == S_OK &&
                           monitor->Start() == S_OK;
        SysFreeString(path);
        state.ResumeTiming();
        if (ready) {
            tree.MakeFiles();
            if (!counter.WaitForAll())
                state.SkipWithError("reports missing");
        } else {
            state.SkipWithError("the monitor did not start");
        }
        state.PauseTiming();
        // Runs after a failed start too, as long as the object was created. Close and Release come
        // while the counter and the tree are still in scope.
        if (monitor) {
            monitor->Close();
            monitor->Release();
        }
        state.ResumeTiming();
    }
    factory->Release();
    // The library multiplies the value by the iterations and divides by the measured time: three
    // iterations taking 1.5 seconds in total give 30,000 / 1.5 = 20,000 per second.
    state.counters["reports_per_second"] = benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate);
}

// The kernel's events alone: one watch per folder, counting creations.
void BareInotify(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Tree tree;
        int notify = inotify_init1(IN_CLOEXEC);
        inotify_add_watch(notify, tree.root.c_str(), IN_CREATE);
        // An inotify watch does not reach into subfolders, so each reel folder needs its own.
        for (int i = 0; i < kFolders; ++i)
            inotify_add_watch(notify, (tree.root / ("reel" + std::to_string(i))).c_str(), IN_CREATE);
        std::atomic<int> created{0};
        std::thread reader([&] {
            // The buffer is read through inotify_event pointers and therefore needs that type's
            // alignment.
            alignas(inotify_event) char buffer[65536];
            while (created.load() < kFiles) {
                ssize_t got = read(notify, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                for (ssize_t offset = 0; offset < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                    // Events vary in size: a fixed header is followed by len bytes of padded name.
                    // A read returns whole events only, so the offset ends exactly at got.
                    offset += ssize_t(sizeof(inotify_event) + event->len);
                    if (event->mask & IN_Q_OVERFLOW)
                        created.store(kFiles); // the rest was lost
                    else if (event->mask & IN_CREATE)
                        ++created;
                }
            }
        });
        state.ResumeTiming();
        tree.MakeFiles();
        // The thread ends by itself when the count reaches kFiles or a read fails; the descriptor
        // is closed only after that, as the thread still reads from it.
        reader.join();
        state.PauseTiming();
        close(notify);
        state.ResumeTiming();
    }
    state.counters["reports_per_second"] = benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

// Wall-clock time is used because much of the work happens off the benchmark thread, which sleeps
// while it waits and would show little processor time.
BENCHMARK(FolderMonitor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BareInotify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();

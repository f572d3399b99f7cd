// The audio control's transport thread playing the transported timeline: a
// timeline of known samples is played through a HAL whose output keeps what
// it is given, and the samples queued are compared with the timeline's.
#include "audio_data.h"
#include "audio_reader.h"
#include "app_state_support.h"
#include "hw_control.h"
#include "module_instance.h"
#include "null_driver.h"
#include "served_classes.h"
#include "track_doubles.h"

#include <corbel/content.h>
#include <corbel/hal.h>
#include <corbel/node_queries.h>
#include <corbel/time_window.h>
#include <corbel/session_services.h>
#include <corbel/system_time.h>
#include <kestral/time_span.h>
#include <platform/com.h>
#include <platform/sync.h>
#include <sonvar/audio_graph.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/fake_cmd_map_server.h>
#include <tovaline_testing/sync_doubles.h>
#include <tovaline_testing/timeline_shell_double.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cwchar>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using sonvar::SonvarControl;

// One device buffer holds two periods: 960 samples are 20 ms at 48000 and 480 are 10 ms. The
// latency of 240 is half a period, 5 ms. The expected sample counts in the tests are multiples of
// these values, so changing one shifts many expectations.
constexpr double kTransportRate = 48000.0;
constexpr int kDevice = 960;
constexpr int kPeriod = 480;
constexpr DWORD kLatency = 240;

// Sample i of channel c of the timeline.
float Value(LONGLONG i, DWORD channel)
{
    // A ramp gives neighbouring samples different values, 0.000005 apart, so a block that is lost,
    // repeated or shifted by one sample shows in a comparison. Sample 24000 is 0.12 on channel 0
    // and 0.37 on channel 1, so swapped channels show as well.
    return static_cast<float>(i) / 200000.0f + static_cast<float>(channel) * 0.25f;
}

// An output that keeps every block it is queued, with the buffer sizes, room
// and position the test sets; it runs and stops as the contract says.
class MemoryOutput final : public tovaline_test::FixtureObject<ISonvarHwOutput> {
public:
    // One queued buffer: the outer vector is indexed by channel, the inner one by sample, and
    // start is the buffer's own start as it reported it.
    struct Block {
        LONGLONG start;
        std::vector<std::vector<float>> channels;
    };
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_ISonvarHwOutput)
            return E_NOINTERFACE;
        *out = static_cast<ISonvarHwOutput*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetTimeFormat(double* ticks, int* value) override { return *ticks = 1.0, *value = 0, S_OK; }
    STDMETHODIMP GetChannelMask(DWORD mask[2]) override { return mask[0] = channelMask, mask[1] = 0, S_OK; }
    STDMETHODIMP GetSampleRate(DWORD* rate) override { return *rate = sampleRate, S_OK; }
    // Either pointer may be null, in which case that value is skipped. The position is whatever
    // the test or SetPosition last stored; it does not advance by itself while running.
    STDMETHODIMP GetPosition(LONGLONG* samples, LONGLONG* startTicks) override
    {
        std::lock_guard hold(lock);
        if (samples)
            *samples = position;
        if (startTicks)
            *startTicks = 0;
        return S_OK;
    }
    STDMETHODIMP SetTimeFormat(int, int) override { return S_OK; }
    STDMETHODIMP SetChannelMask(DWORD low, DWORD) override { return channelMask = low, S_OK; }
    STDMETHODIMP SetSampleRate(DWORD rate) override { return sampleRate = rate, S_OK; }
    STDMETHODIMP SetPosition(LONGLONG samples) override
    {
        std::lock_guard hold(lock);
        // A running output refuses a new position, so a caller has to stop it first.
        if (running)
            return E_UNEXPECTED;
        position = samples;
        return S_OK;
    }
    STDMETHODIMP GetLatency(DWORD* samples) override { return *samples = kLatency, S_OK; }
    STDMETHODIMP Prepare() override
    {
        std::lock_guard hold(lock);
        return running ? E_UNEXPECTED : S_OK;
    }
    // The run state and the ticks are recorded before startResult is returned, so a test can
    // choose another result and still see the start. A second start without a stop between fails
    // and is not recorded.
    STDMETHODIMP Start(LONGLONG ticks) override
    {
        std::lock_guard hold(lock);
        if (running)
            return E_UNEXPECTED;
        running = true;
        starts.push_back(ticks);
        return startResult;
    }
    // Every call is counted, but S_FALSE tells the caller that the output was not running.
    STDMETHODIMP Stop() override
    {
        std::lock_guard hold(lock);
        const bool was = running;
        running = false;
        ++stops;
        return was ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        std::lock_guard hold(lock);
        running = false;
        return S_OK;
    }
    STDMETHODIMP GetBufferInfo(int what, int* value) override
    {
        std::lock_guard hold(lock);
        switch (what) {
        case SONVAR_HW_BUFFER_SIZE: *value = kDevice; return S_OK;
        case SONVAR_HW_BUFFER_PERIOD: *value = kPeriod; return S_OK;
        case SONVAR_HW_BUFFER_LOW_WATER: *value = kPeriod; return S_OK;
        // The room is the test's number and does not shrink as blocks are queued. A test that
        // wants one refill sets it back to 0 before it signals the next round.
        case SONVAR_HW_BUFFER_FREE: *value = room; return S_OK;
        case SONVAR_HW_BUFFER_OVER:
        case SONVAR_HW_BUFFER_MISSED: *value = 0; return S_OK;
        default: return E_INVALIDARG;
        }
    }
    STDMETHODIMP SetNotifyEvent(int what, HANDLE event) override
    {
        std::lock_guard hold(lock);
        // The refill event is the one kept; another kind of event is accepted and ignored. The
        // handle stays owned by whoever passed it.
        if (what == SONVAR_HW_NOTIFY_REFILL)
            refill = event;
        return S_OK;
    }
    STDMETHODIMP Flush() override
    {
        std::lock_guard hold(lock);
        // Blocks kept so far are not dropped by a flush, so the samples can still be compared
        // after a stop.
        ++flushes;
        return S_OK;
    }
    STDMETHODIMP CommitPrefill() override
    {
        std::lock_guard hold(lock);
        ++commits;
        return S_OK;
    }
    STDMETHODIMP QueueBuffer(IKQAudio* buffer) override { return Keep(buffer, blocks); }
    STDMETHODIMP QueueScrubBuffer(IKQAudio* buffer) override
    {
        // A null buffer marks the start of scrubbing. It is counted apart and adds no block, so
        // scrubBlocks holds just the sound that was queued.
        if (!buffer) {
            std::lock_guard hold(lock);
            ++scrubStarts;
            return S_OK;
        }
        return Keep(buffer, scrubBlocks);
    }

    // The samples of one channel of the kept blocks, in order.
    std::vector<float> Samples(const std::vector<Block>& kept, DWORD channel)
    {
        // Takes no lock itself: the tests call it once Signal has seen the result they wait for. A
        // block without the asked channel adds nothing.
        std::vector<float> all;
        for (const Block& block : kept)
            if (channel < block.channels.size())
                all.insert(all.end(), block.channels[channel].begin(), block.channels[channel].end());
        return all;
    }
    // Counts samples per channel, not over all channels: two stereo device buffers give 1920, not
    // 3840. Channel 0 stands for the block's length, and a block without channels counts as 0.
    std::size_t Queued()
    {
        std::lock_guard hold(lock);
        std::size_t n = 0;
        for (const Block& block : blocks)
            n += block.channels.empty() ? 0 : block.channels[0].size();
        return n;
    }

    // Guards the fields below that the transport thread writes while the test reads them. The
    // channel mask and the sample rate are atomic instead, since their getters and setters take no
    // lock.
    std::mutex lock;
    std::vector<Block> blocks, scrubBlocks;
    std::vector<LONGLONG> starts;
    int stops = 0, flushes = 0, commits = 0, scrubStarts = 0;
    bool running = false;
    int room = 0;
    LONGLONG position = 0;
    HRESULT startResult = S_OK;
    HANDLE refill = nullptr;
    // Mask 3 sets the two lowest channel bits, which matches the two channels the timeline
    // delivers, and the rate equals kTransportRate.
    std::atomic<DWORD> channelMask{3}, sampleRate{48000};

private:
    // Copies the samples out, so the block stays valid after the caller is done with its buffer;
    // no reference to the buffer is taken. The channel data is read as float, which is the layout
    // the timeline hands out. The copy is made before the lock is taken, so the lock covers just
    // the append.
    HRESULT Keep(IKQAudio* buffer, std::vector<Block>& kept)
    {
        if (!buffer)
            return E_POINTER;
        Block block{buffer->GetStart(), {}};
        for (DWORD c = 0; c < buffer->GetChannelCount(); ++c) {
            const auto* samples = static_cast<const float*>(buffer->GetChannelBuffer(c));
            block.channels.emplace_back(samples, samples + buffer->GetCount());
        }
        std::lock_guard hold(lock);
        kept.push_back(std::move(block));
        return S_OK;
    }
};

// The creator function receives class and interface ids and nothing else, so this global carries
// the fixture's output to the HAL. It has to be set before the control opens the HAL, because
// MemoryHal::QueryInterface dereferences it.
MemoryOutput* g_output = nullptr;

// The HAL: the null driver's driver face with the memory output.
class MemoryHal final : public ISonvarHwDriver {
public:
    ~MemoryHal() { m_device->Release(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        // The output is a separate object from the driver: the reference handed out here is
        // counted on the output, and the driver may go away without it.
        if (riid == IID_ISonvarHwOutput)
            return g_output->QueryInterface(riid, out);
        if (riid != IID_IUnknown && riid != IID_ISonvarHwDriver)
            return E_NOINTERFACE;
        *out = static_cast<ISonvarHwDriver*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because no member may be read once the object has
        // deleted itself.
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    STDMETHODIMP Open() override { return m_device->Open(); }
    STDMETHODIMP Close() override { return m_device->Close(); }
    STDMETHODIMP GetDriverInfo(tagSonvarHwDriverInfo* info) override { return m_device->GetDriverInfo(info); }
    STDMETHODIMP GetDriverFormat(tagSonvarHwDriverFormat* format) override { return m_device->GetDriverFormat(format); }
    STDMETHODIMP EnumProtocols(IQBHwEnumAudioProtocols** out) override { return m_device->EnumProtocols(out); }
    STDMETHODIMP GetProtocol(int* kind, int* index) override { return m_device->GetProtocol(kind, index); }
    STDMETHODIMP SetProtocol(int kind, int index) override { return m_device->SetProtocol(kind, index); }

private:
    // Made together with the HAL and released in its destructor; the driver calls above are passed
    // straight on to it.
    sonvar::CNulAudioDriver* m_device = new sonvar::CNulAudioDriver();
    std::atomic<ULONG> m_refs{1};
};

// The ALSA HAL's class: {6B0E2D71-3C4A-4E58-9B1F-7D2A5C8E4F10}
constexpr GUID kAlsaHal = {0x6B0E2D71, 0x3C4A, 0x4E58, {0x9B, 0x1F, 0x7D, 0x2A, 0x5C, 0x8E, 0x4F, 0x10}};
// {5A5A0009-0001-0001-0102-030405060708}
constexpr GUID kMemoryHal = {0x5A5A0009, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}};

// The new HAL starts with one reference of its own. QueryInterface adds the caller's, then Release
// drops the first one. If the interface is unknown, that Release brings the count to 0 and deletes
// the HAL, so a failure leaks nothing.
HRESULT MakeMemoryHal(REFCLSID, REFIID riid, void** out)
{
    auto* hal = new MemoryHal();
    const HRESULT hr = hal->QueryInterface(riid, out);
    hal->Release();
    return hr;
}

// The timeline's output: stereo samples of Value over whatever is asked; the
// look-ahead asks for float data and is counted apart.
class Timeline final : public tovaline_test::FixtureObject<IKQRequestData> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQRequestData)
            return E_NOINTERFACE;
        *out = static_cast<IKQRequestData*>(this);
        AddRef();
        return S_OK;
    }
    // Sorts the request before any sample is made: a reset and a float look-ahead are counted and
    // answered without data, and a data type other than the timeline's audio gets S_OK and no
    // result. The lock is held throughout, so the counters and pulls agree with each other.
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        std::lock_guard hold(lock);
        if (param->idRequest == KQGRAPHREQ_RESET) {
            ++resets;
            return S_OK;
        }
        if (param->idDataType == KQDATATYPE_AudioFloat) {
            ++lookAheads;
            return S_OK;
        }
        if (param->idDataType != sonvar::KQDATA_TimelineAudio)
            return S_OK;
        const CKQTimeSpan asked(param->tsSpan);
        // Times become sample numbers by rounding to the nearest one, so a floating-point
        // remainder cannot shift a block by a sample: 0.5 s gives 24000.
        const LONGLONG from = std::llround(asked.GetStart().GetTime(KQTF_AUDIO_SAMPLES, kTransportRate));
        const double stop = asked.GetStop().GetTime(KQTF_AUDIO_SAMPLES, kTransportRate);
        // A million samples are about 20.8 s at 48000. Playback asks for periods far shorter than
        // that, so a longer span is taken as the request for the whole line.
        if (stop - static_cast<double>(from) > 1e6) {
            // The render request over the whole time line: the timeline is 10 s long.
            const LONGLONG to = 480000;
            const CKQTimeSpan answered(KQTF_AUDIO_SAMPLES, static_cast<double>(from), static_cast<double>(to),
                                       kTransportRate);
            // Narrowing the span tells the caller how far the timeline reaches: from its start to
            // sample 480000.
            param->tsSpan = {answered.GetStart(), answered.GetStop()};
            // This answer carries the layout, stereo float at 48000, but no sample count is set on
            // it.
            auto* format = new sonvar::CKQAudioData();
            format->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 2, 48000);
            data->pUnkResult = static_cast<IKQAudio*>(format);
            ++renders;
            return S_OK;
        }
        const LONGLONG to = std::llround(stop);
        auto* block = new sonvar::CKQAudioData();
        block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 2, 48000);
        // The count is set before the channel buffers are fetched, since the loop below writes to
        // - from samples into each of them.
        block->SetCount(static_cast<DWORD>(to - from));
        block->SetStart(from);
        for (DWORD c = 0; c < 2; ++c) {
            auto* samples = static_cast<float*>(block->GetChannelBuffer(c));
            for (LONGLONG i = from; i < to; ++i)
                samples[i - from] = Value(i, c);
        }
        // The reference from new goes to the caller with the result and is not released here.
        data->pUnkResult = static_cast<IKQAudio*>(block);
        // Kept as a half-open range: a pull of one period from 24000 is recorded as 24000 and
        // 24480.
        pulls.emplace_back(from, to);
        return S_OK;
    }
    std::mutex lock;
    int resets = 0, lookAheads = 0, renders = 0;
    std::vector<std::pair<LONGLONG, LONGLONG>> pulls;
};

// Waits for the transport thread to have done something; false after ten seconds.
bool WaitFor(const std::function<bool()>& done)
{
    // Polls about once a millisecond on the test's own thread, so the condition must take whatever
    // lock its data needs.
    for (int i = 0; i < 10000; ++i) {
        if (done())
            return true;
        Sleep(1);
    }
    // One more look after the last sleep, so that a result arriving during it still counts.
    return done();
}

// Builds a whole control around doubles: a sync manager, a notifier, a command map server, ambient
// properties, a HAL and a timeline connected to the port "TL 1". A test calls Transport to have
// the control follow that port, then drives it by changing the clock double and signalling its
// event.
class TransportPlayback : public sonvar_test::ServedClasses {
protected:
    void SetUp() override
    {
        OpenRegistry("sonvar_transport");
        StartObjects();
        sync = new tovaline_test::SyncManagerDouble();
        ASSERT_EQ(sync->Install(), S_OK);
        notifier = new sonvar_test::NotifierDouble();
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
        cmdServer = new tovaline_test::FakeCmdMapServer();
        ASSERT_EQ(cmdServer->Install(), S_OK);
        ambient = new sonvar_test::AmbientDouble();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(ambient)), S_OK);
        // Set before the control is obtained, because the HAL made for the control answers with
        // this output.
        g_output = output;
        // The flag is decided by the fixture's constructor, which gtest runs before SetUp.
        const GUID hal = alsa ? kAlsaHal : kMemoryHal;
        HKEY key = KQRegisterLowerAudioHAL(alsa ? L"ALSA" : L"Memory", &hal, sonvar::ModuleInstance(), 1);
        ASSERT_NE(key, nullptr);
        if (alsa) {
            const std::wstring pcm = L"null";
            // The size of a REG_SZ value is in bytes and includes the terminating zero, so four
            // letters are stored as five characters.
            RegSetValueExW(key, L"PcmName", 0, REG_SZ, reinterpret_cast<const BYTE*>(pcm.c_str()),
                           static_cast<DWORD>((pcm.size() + 1) * sizeof(wchar_t)));
            Serve(kAlsaHal, sonvar_test::BuiltModule("libAlsaAudioHal.so"));
        } else {
            ServeByCreator(kMemoryHal, &MakeMemoryHal);
        }
        RegCloseKey(key);
        ASSERT_EQ(SonvarControl::Obtain(&control), S_OK);
        // Makes sure the control chose the HAL registered above; otherwise the tests would be
        // checking some other output.
        ASSERT_EQ(control->ActiveHal(), hal);
        // The port's name is the link to the clock: the sync manager double is asked for a port of
        // the same name below.
        ASSERT_EQ(control->CreateMediaPort(L"TL 1", 2, 1, reinterpret_cast<void**>(&port)), S_OK);
        platform::ComPtr<IKQMediaPort> media;
        ASSERT_EQ(port->QueryInterface(IID_IKQMediaPort, media.put_void()), S_OK);
        ASSERT_EQ(media->Connect(static_cast<IKQRequestData*>(&timeline), 0), S_OK);
        clock = &sync->Port(L"TL 1");
    }
    void TearDown() override
    {
        // A failed assertion in SetUp ends it early, so the port and the control may still be null
        // here.
        if (port)
            port->Release();
        if (control) {
            // The control is terminated and released first, while the doubles it may call still
            // exist. The served classes follow, then the doubles lose the reference SetUp made
            // them with.
            control->Term();
            control->Release();
        }
        ServedClasses::TearDown();
        sync->Release();
        notifier->Release();
        cmdServer->Release();
        ambient->Release();
        g_output = nullptr;
    }
    // The timeline becomes the transported device while the application runs.
    void Transport()
    {
        // The order matters: the application state comes first, then the device names are stored,
        // and the notice that makes the control read them comes last. State bit 0x1 and the
        // followed port are expected as soon as Notify returns; the rest is the transport thread's
        // work and is waited for.
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = 0x100;
        ASSERT_EQ(control->Notify(L"KQAPP_STATE_CHANGE", 1, &v), S_OK);
        ASSERT_EQ(KQSetTransportedDeviceNames(L"KQTLShellSyncPort", L"TL 1"), S_OK);
        ASSERT_EQ(control->Notify(L"KQ Current Transported Device Changed", 0, nullptr), S_OK);
        ASSERT_EQ(control->StateBits(), 0x1);
        ASSERT_TRUE(control->FollowingPort());
        // The value has bits 0 to 12, 14 and 16 set, so each state the tests signal, from 1 to
        // 4096, is among them.
        ASSERT_TRUE(WaitFor([&] { return clock->notifyStates == 0x15FFFu; }));
        // While only playing, a time-out connects the idle timeline once.
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard hold(timeline.lock);
            return timeline.renders > 0;
        }));
    }
    // Sets the clock's state and signals the control, then waits for `done`.
    bool Signal(KQSyncState state, const std::function<bool()>& done)
    {
        // The state is stored before the event is set, so the thread that wakes finds the new
        // state and not the previous one.
        clock->state = state;
        SetEvent(clock->event);
        return WaitFor(done);
    }
    // The total since set-up, so a test expects 1, then 2, then 3. The report to a request is half
    // its state: 8 gives 4, 32 gives 16, 128 gives 64, 2 gives 1 and 4096 gives 2048. Scrubbing is
    // the exception, as 512 is answered with 512.
    std::size_t Reports()
    {
        return clock->Locked([&] { return clock->reports.size(); });
    }
    LONGLONG LastPlayed()
    {
        // A result of -1 means that nothing was reported yet, which keeps it apart from a report
        // of 0 samples.
        return clock->Locked([&] { return clock->played.empty() ? LONGLONG{-1} : clock->played.back().second; });
    }
    // The frame length is taken from the time library's own format, so the expectations follow its
    // exact rate instead of repeating a rounded number.
    static double FrameSeconds()
    {
        CKQTime unit;
        unit.SetFormat(static_cast<tagKQTIMEFORMAT>(9));
        return 1.0 / unit.GetTicksPerSecond();
    }

    // These four doubles are made in SetUp and released in TearDown. The output and the timeline
    // are plain members, so they outlive the control.
    tovaline_test::SyncManagerDouble* sync = nullptr;
    sonvar_test::NotifierDouble* notifier = nullptr;
    tovaline_test::FakeCmdMapServer* cmdServer = nullptr;
    sonvar_test::AmbientDouble* ambient = nullptr;
    MemoryOutput memory;
    MemoryOutput* output = &memory;
    Timeline timeline;
    SonvarControl* control = nullptr;
    IUnknown* port = nullptr;
    tovaline_test::SyncPortDouble* clock = nullptr;
    bool alsa = false;
};

// The same transport with the ALSA HAL playing into ALSA's "null" PCM.
class TransportOnAlsa : public TransportPlayback {
protected:
    // Set in the constructor because SetUp reads the flag while it registers the HAL.
    TransportOnAlsa() { alsa = true; }
};

TEST_F(TransportPlayback, AForwardPlayQueuesTheTimelinesSamplesFromThePlayTime)
{
    Transport();
    clock->playSeconds = 0.5; // sample 24000
    // The expected samples below still start at 24000, so this offset must not move the place that
    // is played.
    clock->offset = 10.0;
    ASSERT_TRUE(Signal(8, [&] { return Reports() == 1; }));
    EXPECT_EQ(clock->reports[0], 4u);
    ASSERT_EQ(clock->setTimes.size(), 1u);
    // The clock is told when sound can be heard: the latency, 240 / 48000 = 0.005 s, and one frame
    // more.
    EXPECT_NEAR(clock->setTimes[0], kLatency / kTransportRate + FrameSeconds(), 1e-9);
    EXPECT_EQ(control->PlaybackStatus(L"TL 1"), 5);
    // Prepared: twice the device buffer in whole periods, committed, not started.
    EXPECT_EQ(output->Queued(), 2u * kDevice);
    EXPECT_EQ(output->commits, 1);
    EXPECT_TRUE(output->starts.empty());
    EXPECT_NE(output->refill, nullptr);
    EXPECT_GT(timeline.lookAheads, 0);

    // Playing starts the output now and refills the room it reports.
    output->room = 500; // a part period: one whole period more
    // 500 free samples are one period and 20 over, and the part counts as a whole period. So 960
    // samples join the 1920 prepared ones, which makes 2880.
    ASSERT_TRUE(Signal(4, [&] { return output->Queued() == 2u * kDevice + 2 * kPeriod; }));
    ASSERT_EQ(output->starts.size(), 1u);
    EXPECT_EQ(output->starts[0], 0);
    EXPECT_EQ(control->PlaybackStatus(L"TL 1"), 0);
    // The next round tells the clock what the device has played.
    output->position = 700;
    // With no room left the next round queues nothing, so the total stays at 2880 for the
    // comparison below.
    output->room = 0;
    ASSERT_TRUE(Signal(4, [&] { return LastPlayed() >= 0; }));
    EXPECT_EQ(clock->played.back(), (std::pair<ULONG, LONGLONG>{2, 700}));

    const std::vector<float> left = output->Samples(output->blocks, 0);
    const std::vector<float> right = output->Samples(output->blocks, 1);
    ASSERT_EQ(left.size(), 2u * kDevice + 2 * kPeriod);
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Exact equality is meant: at normal speed the samples pass through without resampling or
        // fading, across the prepared blocks and the refilled ones alike.
        ASSERT_EQ(left[i], Value(24000 + static_cast<LONGLONG>(i), 0)) << i;
        ASSERT_EQ(right[i], Value(24000 + static_cast<LONGLONG>(i), 1)) << i;
    }

    // A stop request: acknowledged as stopped, the output stopped and flushed, the entry idle.
    clock->seconds = 0.75;
    ASSERT_TRUE(Signal(2, [&] { return Reports() == 2; }));
    EXPECT_EQ(clock->reports[1], 1u);
    EXPECT_FALSE(output->running);
    EXPECT_GE(output->flushes, 1);
    EXPECT_EQ(control->PlaybackStatus(L"TL 1"), 1);
    EXPECT_GE(timeline.resets, 1);
}

TEST_F(TransportPlayback, ARequestWhileNotOnlyPlayingIsAcknowledgedAtOnceFromTimeZero)
{
    Transport();
    // Bit 0x2 joins the 0x1 that Transport left, so the control is no longer only playing. The
    // request is then answered with time 0, nothing is queued and the port's status stays idle.
    ASSERT_EQ(control->SetStateBits(0x2), S_OK); // rendering as well
    clock->playSeconds = 1.0;
    ASSERT_TRUE(Signal(8, [&] { return Reports() == 1; }));
    EXPECT_EQ(clock->reports[0], 4u);
    ASSERT_EQ(clock->setTimes.size(), 1u);
    EXPECT_EQ(clock->setTimes[0], 0.0);
    EXPECT_EQ(output->Queued(), 0u);
    EXPECT_EQ(control->PlaybackStatus(L"TL 1"), 1);
    // States that are no requests are not answered.
    ASSERT_TRUE(Signal(4096, [&] { return Reports() == 2; }));
    EXPECT_EQ(clock->reports[1], 2048u);
    // Takes back the bit this test added before the control is torn down.
    control->ClearStateBits(0x2);
}

TEST_F(TransportPlayback, VariableSpeedResamplesTheCoveredSamplesToThePlayedLength)
{
    Transport();
    clock->playSeconds = 1.0; // sample 48000
    clock->speed = 1.5;
    // Variable speed is prepared by state 128 and set going by state 64, as 8 and 4 do for a
    // normal play.
    ASSERT_TRUE(Signal(128, [&] { return Reports() == 1; }));
    EXPECT_EQ(clock->reports[0], 64u);
    EXPECT_EQ(clock->setTimes.back(), 0.0);
    // Three device buffers for variable speed, started at once.
    ASSERT_TRUE(Signal(64, [&] { return control->PlaybackStatus(L"TL 1") == 8; }));
    EXPECT_EQ(output->Queued(), 3u * kDevice);
    EXPECT_EQ(output->starts.size(), 1u);
    const std::vector<float> left = output->Samples(output->blocks, 0);
    ASSERT_EQ(left.size(), 3u * kDevice);
    // Each period covers 720 samples of the timeline.
    for (std::size_t i = 0; i < left.size(); i += 37) {
        const std::size_t block = i / kPeriod, within = i % kPeriod;
        // At speed 1.5 a period of 480 played samples covers 720 of the timeline. Sample 481 is
        // block 1, place 1, so it lies at 48000 + 720 + 1.5 = 48721.5, between two timeline
        // samples. The tolerance below is a fifth of the step between neighbours.
        const double at = 48000.0 + block * 720.0 + within * 1.5;
        EXPECT_NEAR(left[i], at / 200000.0, 1e-6) << i;
    }
    // Backwards and fast: the played samples are reversed and faded at both ends.
    ASSERT_TRUE(Signal(2, [&] { return Reports() == 2; }));
    {
        std::lock_guard hold(output->lock);
        // Dropped after the stop was reported, so that what is read next belongs to the backward
        // play alone.
        output->blocks.clear();
    }
    clock->speed = -3.0;
    ASSERT_TRUE(Signal(128, [&] { return Reports() == 3; }));
    const std::vector<float> back = output->Samples(output->blocks, 0);
    ASSERT_EQ(back.size(), 3u * kDevice);
    EXPECT_EQ(back[0], 0.0f);
    // 1 ms is 48 samples, so index 200 is clear of the fade and must be timeline sample 47799. The
    // index moves one timeline sample per played one even at speed -3: the sound is reversed, not
    // squeezed.
    EXPECT_NEAR(back[200], Value(48000 - 1 - 200, 0), 1e-6); // past the 1 ms fade
    // Both places lie in the first period and outside its fades, so the comparison sees the ramp
    // itself.
    EXPECT_GT(back[100], back[300]);                         // backwards: falling
}

TEST_F(TransportPlayback, AScheduledStartStartsTheOutputAtTheClocksTime)
{
    Transport();
    clock->playSeconds = 0.5;
    // The play time is 0.1 s ahead of the clock. With the system at 10.0 s the output has to start
    // at 10.1 s, which is checked in system ticks below.
    clock->seconds = 0.4;
    sync->currentSeconds = 10.0;
    // The top bit is clear, so this counts as success although it is not S_OK.
    output->startResult = static_cast<HRESULT>(0x562E2C05);
    ASSERT_TRUE(Signal(32, [&] { return Reports() == 1; }));
    EXPECT_EQ(clock->reports[0], 16u);
    // Four device buffers are 3840 samples, twice what a normal play prepares.
    EXPECT_EQ(output->Queued(), 4u * kDevice); // four buffers for this play
    ASSERT_TRUE(Signal(256, [&] { return control->PlaybackStatus(L"TL 1") == 6; }));
    ASSERT_EQ(output->starts.size(), 1u);
    EXPECT_NEAR(static_cast<double>(output->starts[0]), 10.1 * KQGetSystemTicksPerSec(), 2.0);
    ASSERT_EQ(clock->played.size(), 1u);
    // One period is told to the clock with this start, although the test leaves the output's
    // position alone.
    EXPECT_EQ(clock->played[0], (std::pair<ULONG, LONGLONG>{2, kPeriod}));
}

TEST_F(TransportPlayback, ScrubbingPlaysFramesOfMovementAndCutsLongOnes)
{
    Transport();
    // Rounded down, since a block holds whole samples.
    const LONGLONG frame = static_cast<LONGLONG>(std::floor(kTransportRate * FrameSeconds()));
    clock->playSeconds = 1.0;
    // The first step starts scrubbing with one frame before the place.
    ASSERT_TRUE(Signal(512, [&] { return Reports() == 1; }));
    EXPECT_EQ(clock->reports[0], 512u);
    EXPECT_EQ(control->PlaybackStatus(L"TL 1"), 3);
    EXPECT_EQ(output->scrubStarts, 1);
    ASSERT_EQ(output->scrubBlocks.size(), 1u);
    std::vector<float> heard = output->Samples(output->scrubBlocks, 0);
    ASSERT_EQ(heard.size(), static_cast<std::size_t>(frame));
    EXPECT_EQ(heard.front(), 0.0f); // faded in and out
    EXPECT_EQ(heard.back(), 0.0f);
    // The first step is heard forwards and covers the frame that ends at sample 48000. The middle
    // is compared because both ends are faded.
    EXPECT_FLOAT_EQ(heard[frame / 2], Value(48000 - frame + frame / 2, 0));
    // Less than a frame away: nothing is heard.
    clock->playSeconds = 1.0 + 0.5 * FrameSeconds();
    ASSERT_TRUE(Signal(512, [&] { return Reports() == 2; }));
    EXPECT_EQ(output->scrubBlocks.size(), 1u);
    // Ten periods back: four periods are heard, backwards from the new place.
    clock->playSeconds = 1.0 - 10.0 * kPeriod / kTransportRate;
    ASSERT_TRUE(Signal(512, [&] { return Reports() == 3; }));
    ASSERT_EQ(output->scrubBlocks.size(), 2u);
    heard = output->scrubBlocks[1].channels[0];
    ASSERT_EQ(heard.size(), 4u * kPeriod);
    const LONGLONG p = 48000 - 10 * kPeriod;
    // The four periods kept run from 43200 up to 45120 and are heard from their end. Index 100 is
    // therefore sample 43200 + 1920 - 1 - 100 = 45019.
    EXPECT_FLOAT_EQ(heard[100], Value(p + 4 * kPeriod - 1 - 100, 0)); // reversed
    // The end of the scrub stops the entry.
    clock->endScrub = 1;
    ASSERT_TRUE(Signal(1, [&] { return control->PlaybackStatus(L"TL 1") == 1; }));
    EXPECT_FALSE(output->running);
}

TEST_F(TransportPlayback, OtherPortsAreLeftAndDeletedOnesRemoved)
{
    IUnknown* other = nullptr;
    // Made before the transport starts, so the control has two entries and has to pick the one
    // with the transported name.
    ASSERT_EQ(control->CreateMediaPort(L"TL 2", 2, 1, reinterpret_cast<void**>(&other)), S_OK);
    Transport();
    tovaline_test::SyncPortDouble& second = sync->Port(L"TL 2");
    EXPECT_TRUE(WaitFor([&] { return second.leaves > 0; }));
    EXPECT_EQ(second.notifyStates, 0u);
    EXPECT_EQ(control->PortEntryCount(), 2u);
    ASSERT_EQ(control->DeleteMediaPort(L"TL 2"), S_OK);
    // The call returns before the entry is gone, so its removal is waited for.
    EXPECT_TRUE(WaitFor([&] { return control->PortEntryCount() == 1u; }));
    other->Release();
    // Deleting the followed port ends following it.
    ASSERT_EQ(control->DeleteMediaPort(L"TL 1"), S_OK);
    // Checked without waiting: following has ended by the time DeleteMediaPort returns. The
    // fixture's own reference to this port is still released in TearDown.
    EXPECT_FALSE(control->FollowingPort());
}

TEST_F(TransportOnAlsa, PlayingThroughTheNullPcmAdvancesTheTransport)
{
    // The name proves that the ALSA module was loaded and is the one in use.
    EXPECT_EQ(std::u16string(control->DriverInfo().name), u"ALSA Audio Driver");
    Transport();
    clock->playSeconds = 0.5;
    ASSERT_TRUE(Signal(8, [&] { return Reports() == 1; }));
    EXPECT_EQ(clock->reports[0], 4u);
    EXPECT_EQ(control->PlaybackStatus(L"TL 1"), 5);
    // Each round of play tells the clock what the PCM has played so far.
    ASSERT_TRUE(Signal(4, [&] { return control->PlaybackStatus(L"TL 1") == 0; }));
    // No test value sets the position here, so the condition itself signals the clock on each try,
    // and each signal gives the thread another round in which to report.
    ASSERT_TRUE(WaitFor([&] {
        SetEvent(clock->event);
        Sleep(1);
        return LastPlayed() > 0;
    }));
    // The second wait asks for more than this value and not for a fixed number, because how fast
    // the PCM plays is outside the test's control.
    const LONGLONG played = LastPlayed();
    ASSERT_TRUE(WaitFor([&] {
        SetEvent(clock->event);
        Sleep(1);
        return LastPlayed() > played;
    }));
    {
        // The output may still be playing, so the list of pulls is read under its lock.
        std::lock_guard hold(timeline.lock);
        ASSERT_FALSE(timeline.pulls.empty());
        EXPECT_EQ(timeline.pulls.front().first, 24000);
    }
    ASSERT_TRUE(Signal(2, [&] { return Reports() == 2; }));
    EXPECT_EQ(clock->reports[1], 1u);
    EXPECT_EQ(control->PlaybackStatus(L"TL 1"), 1);
}

// A node of a timeline container: it hears the transport's events, counts
// the graph requests it is asked and starts where the test says.
class ContainerNode final : public tovaline_test::OwnedDouble<IKQGenericEvent, IKQTimeSpan, IKQRequestData> {
public:
    // IUnknown is answered through one fixed base, IKQGenericEvent. The class has several
    // interface bases, and an object must give the same IUnknown pointer each time it is asked.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQGenericEvent)
            *out = static_cast<IKQGenericEvent*>(this);
        else if (riid == IID_IKQTimeSpan)
            *out = static_cast<IKQTimeSpan*>(this);
        else if (riid == IID_IKQRequestData)
            *out = static_cast<IKQRequestData*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP HandleEvent(REFGUID event, void* argument) override
    {
        std::lock_guard hold(lock);
        events.push_back(event);
        // The comparison adds 1 for an event that carries an argument and 0 otherwise, so a test
        // can demand that none did.
        arguments += argument != nullptr;
        return S_OK;
    }
    STDMETHODIMP GetStart(double* value) override { return *value = start, S_OK; }
    STDMETHODIMP SetStart(double) override { return E_NOTIMPL; }
    STDMETHODIMP GetDuration(double* value) override { return *value = 10.0, S_OK; }
    STDMETHODIMP SetDuration(double) override { return E_NOTIMPL; }
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA*) override
    {
        std::lock_guard hold(lock);
        requests.push_back(param->idRequest);
        return S_OK;
    }
    // Returns a copy made under the lock, so a test can compare the list while more events may
    // arrive.
    std::vector<GUID> Events()
    {
        std::lock_guard hold(lock);
        return events;
    }
    std::mutex lock;
    std::vector<GUID> events, requests;
    int arguments = 0;
    double start = 0.0;
};

// A timeline container: its name (the clock its timeline follows), whether
// it holds audio, its flags, its nodes 1 and 2 and the container above it.
class Container final : public tovaline_test::OwnedDouble<tovaline_test::TimelineShellSlots> {
public:
    explicit Container(std::wstring containerName, bool holdsAudio = true)
        : name(std::move(containerName)), audio(holdsAudio)
    {
    }
    // Releases the references the nodes were made with and the one NestIn took. A container keeps
    // the one above it alive, so a test may release an outer container before an inner one.
    ~Container() override
    {
        node1->Release();
        node2->Release();
        if (parent)
            parent->Release();
    }
    STDMETHODIMP_(BOOL) TestKind(LONG kind) override { return kind == 2 && audio; }
    STDMETHODIMP GetFlags(DWORD* out) override { return *out = flags, S_OK; }
    STDMETHODIMP GetSyncPortName(wchar_t* buffer, ULONG length) override
    {
        std::wcsncpy(buffer, name.c_str(), length);
        // wcsncpy writes no terminating zero when the name fills the buffer, so the last place is
        // set by hand. The length must be at least 1.
        buffer[length - 1] = L'\0';
        return S_OK;
    }
    STDMETHODIMP GetKindObject(LONG kind, IUnknown** out) override
    {
        *out = nullptr;
        ContainerNode* node = kind == 1 ? node1 : kind == 2 ? node2 : nullptr;
        if (!node)
            return E_INVALIDARG;
        *out = static_cast<IKQGenericEvent*>(node);
        node->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetParent(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IKQTLShell)
            return E_NOINTERFACE;
        // A container without a parent answers S_FALSE with a null pointer, which is how a walk
        // upwards finds its end.
        return parent ? parent->QueryInterface(riid, out) : S_FALSE;
    }
    // The container is nested in `above` (counted).
    void NestIn(Container* above)
    {
        // Expects that no parent is set yet, since an earlier one would not be released.
        above->AddRef();
        parent = above;
    }
    std::wstring name;
    bool audio;
    DWORD flags = 0;
    ContainerNode* node1 = new ContainerNode;
    ContainerNode* node2 = new ContainerNode;
    Container* parent = nullptr;
};

// The project whose top and current containers the test sets (not counted).
class ContainerContent final : public tovaline_test::OwnedDouble<IKQContent> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQContent)
            return E_NOINTERFACE;
        *out = static_cast<IKQContent*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetTopContainer(REFIID riid, void** out) override { return Give(top, riid, out); }
    STDMETHODIMP GetCurrentContainer(REFIID riid, void** out) override { return Give(current, riid, out); }
    STDMETHODIMP SetCurrentContainer(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SetProperty(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperty(const wchar_t* name, VARIANT* value) override
    {
        // The project's sample rate is the one property known here, 48000 as a VT_I4; another name
        // fails with E_INVALIDARG.
        if (std::wcscmp(name, L"Project Audio Sample Rate") != 0)
            return E_INVALIDARG;
        value->vt = VT_I4;
        value->lVal = 48000;
        return S_OK;
    }
    STDMETHODIMP GetService(REFCLSID, REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    // Borrowed pointers: a test sets current back to null before it releases that container, and
    // top belongs to the fixture.
    Container* top = nullptr;
    Container* current = nullptr;

private:
    static HRESULT Give(Container* container, REFIID riid, void** out)
    {
        *out = nullptr;
        // A container that was not set gives E_FAIL and a null result; otherwise the caller
        // receives a counted reference.
        return container ? container->QueryInterface(riid, out) : E_FAIL;
    }
};

// The transported clock "Main clock" played through the project's timeline
// containers: the top one is named after the control's port "TL 1".
class TransportFollow : public TransportPlayback {
protected:
    void SetUp() override
    {
        // The base comes first, because the sync manager, the control and the ambient double used
        // below are made there.
        TransportPlayback::SetUp();
        content = new ContainerContent;
        ASSERT_EQ(KQContentSetContent(content), S_OK);
        oldClock = clock;
        mainClock = &sync->Port(L"Main clock");
    }
    void TearDown() override
    {
        // Switching to another device ends the transport while the containers still exist to be
        // told. Then the project and the alternate timeline are withdrawn, and after that their
        // objects are released. The base goes last, since it releases the ambient double used
        // here.
        if (control)
            Follow(L"Other device", L"");
        KQContentSetContent(nullptr);
        ambient->SetRuntimeValue(L"KQ Timeline Alternate", nullptr);
        content->Release();
        top->Release();
        TransportPlayback::TearDown();
    }
    void Follow(const wchar_t* device, const wchar_t* clockName)
    {
        ASSERT_EQ(KQSetTransportedDeviceNames(device, clockName), S_OK);
        // Storing the names alone is not the signal; the control acts on this notice.
        ASSERT_EQ(control->Notify(L"KQ Current Transported Device Changed", 0, nullptr), S_OK);
    }
    void Run()
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = 0x100;
        ASSERT_EQ(control->Notify(L"KQAPP_STATE_CHANGE", 1, &v), S_OK);
    }
    void SetAlternate(Container* alternate)
    {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_UNKNOWN;
        // The variant borrows the pointer: no reference is added and the variant is not cleared,
        // so the test goes on owning the container.
        value.punkVal = static_cast<IKQTLShell*>(alternate);
        ambient->SetRuntimeValue(L"KQ Timeline Alternate", &value);
    }
    static std::vector<GUID> Played(bool prepared)
    {
        // The events a container hears when play starts, in their order. The third is expected
        // where the control also asks what has to be rendered beforehand.
        std::vector<GUID> events = {KQEVENT_AudioOutputsChanged, KQEVENT_AudioPlay};
        if (prepared)
            events.push_back(KQEVENT_AudioRenderPending);
        return events;
    }

    ContainerContent* content = nullptr;
    Container* top = new Container(L"TL 1");
    tovaline_test::SyncPortDouble* oldClock = nullptr;
    tovaline_test::SyncPortDouble* mainClock = nullptr;
};

TEST_F(TransportFollow, TheTopContainersPortFollowsTheTimelinesClockAndHearsPlayAndStop)
{
    content->top = top;
    Run();
    Follow(L"KQTLShellSyncPort", L"Main clock");
    // The port of the top container's name left its own clock for the timeline's.
    EXPECT_EQ(oldClock->Locked([&] { return oldClock->event; }), nullptr);
    EXPECT_EQ(mainClock->Locked([&] { return mainClock->timeFormat; }), KQTF_AUDIO_SAMPLES);
    // The clock is given its time in samples at the same rate the project double reports.
    EXPECT_EQ(mainClock->Locked([&] { return mainClock->timeRate; }), 48000.0);
    EXPECT_NE(mainClock->Locked([&] { return mainClock->event; }), nullptr);
    EXPECT_EQ(mainClock->Locked([&] { return mainClock->offset; }), 0.0);
    EXPECT_EQ(control->StateBits(), 0x1);
    EXPECT_TRUE(control->FollowingPort());
    // The settings above are in place when Notify returns, while the states are requested by the
    // transport thread and have to be waited for.
    EXPECT_TRUE(WaitFor([&] { return mainClock->Locked([&] { return mainClock->notifyStates; }) == 0x15FFFu; }));
    // Node 2 hears that play starts and lists what it needs rendered first.
    EXPECT_EQ(top->node2->Events(), Played(true));
    EXPECT_EQ(top->node2->arguments, 0);
    EXPECT_TRUE(top->node1->Events().empty());

    // Another device stops the transport: node 2 hears it.
    Follow(L"Other device", L"");
    // The stop is added to what was heard at the start, so the comparison also proves that no
    // start event was repeated.
    std::vector<GUID> stopped = Played(true);
    stopped.push_back(KQEVENT_AudioStop);
    EXPECT_EQ(top->node2->Events(), stopped);
    EXPECT_FALSE(control->FollowingPort());
    EXPECT_EQ(control->StateBits(), 0);
    // The stop forgets the output's channels: the next render sets them afresh.
    EXPECT_EQ(control->OutputChannelMask(), 0u);
}

TEST_F(TransportFollow, ANestedCurrentContainerGivesTheClockItsStartInGlobalTime)
{
    auto* current = new Container(L"Nested", false);
    auto* between = new Container(L"Between", false);
    current->NestIn(between);
    // Node 1 gives the start of the nested container; this is the 2.5 s that has to arrive at the
    // clock as its offset.
    current->node1->start = 2.5;
    content->top = top;
    content->current = current;
    Run();
    Follow(L"KQTLShellSyncPort", L"Main clock");
    EXPECT_EQ(mainClock->Locked([&] { return mainClock->offset; }), 2.5);
    // The top container is still the one that plays, as it holds audio and bears the port's name.
    // The nested one holds no audio and is told nothing.
    EXPECT_EQ(top->node2->Events(), Played(true));
    EXPECT_TRUE(current->node2->Events().empty());
    // Cleared before the container is released, because the content double holds no reference of
    // its own.
    content->current = nullptr;
    between->Release();
    current->Release();
}

TEST_F(TransportFollow, AContainerAboveThatEndsTheWalkIsPlayedWithoutRendering)
{
    // The timeline runs on the port's own clock; the top container has no port.
    top->name = L"Top";
    auto* current = new Container(L"Nested", false);
    auto* between = new Container(L"Between", false);
    auto* end = new Container(L"End");
    // This flag ends the walk up from the current container, so this container is played and the
    // top one is not told. It hears no render event, hence the shorter list below.
    end->flags = 0x20;
    current->NestIn(between);
    between->NestIn(end);
    content->top = top;
    content->current = current;
    Run();
    Follow(L"KQTLShellSyncPort", L"TL 1");
    EXPECT_EQ(end->node2->Events(), Played(false));
    EXPECT_TRUE(between->node2->Events().empty());
    EXPECT_TRUE(top->node2->Events().empty());
    EXPECT_TRUE(control->FollowingPort());
    EXPECT_EQ(oldClock->Locked([&] { return oldClock->offset; }), 0.0);
    // The outer containers can be released first, since each nested one still holds the one above
    // it until it goes itself.
    content->current = nullptr;
    end->Release();
    between->Release();
    current->Release();
}

TEST_F(TransportFollow, TheAlternateTimelineIsPlayedWhenItRunsOnTheTransportedClock)
{
    top->name = L"Top";
    content->top = top;
    auto* alternate = new Container(L"Elsewhere");
    SetAlternate(alternate);
    Run();
    // Named after another clock: the top container plays.
    Follow(L"KQTLShellSyncPort", L"TL 1");
    EXPECT_TRUE(alternate->node2->Events().empty());
    EXPECT_EQ(top->node2->Events(), Played(true));

    // The runtime value still points to this object, so the new name is seen at the next change of
    // device without setting the alternate again.
    alternate->name = L"TL 2";
    Follow(L"KQTLShellSyncPort", L"TL 2");
    EXPECT_EQ(alternate->node2->Events(), Played(false));
    std::vector<GUID> topHeard = Played(true);
    // The change of clock ends the top container's play before the alternate one takes over, so
    // the top has one stop more and no second start.
    topHeard.push_back(KQEVENT_AudioStop);
    EXPECT_EQ(top->node2->Events(), topHeard);
    Follow(L"Other device", L"");
    // Withdrawn before the test gives up its reference, so the ambient value does not outlive the
    // container.
    ambient->SetRuntimeValue(L"KQ Timeline Alternate", nullptr);
    alternate->Release();
}

TEST_F(TransportFollow, ARefusedClockKeepsNoContainerToTell)
{
    content->top = top;
    // Set after SetUp, so the control already has its port "TL 1" and it is the change to the
    // other clock that is refused. No container may then hear a start, nor be kept for a later
    // stop.
    sync->refusePorts = true;
    Run();
    Follow(L"KQTLShellSyncPort", L"Main clock");
    EXPECT_TRUE(top->node2->Events().empty());
    EXPECT_FALSE(control->FollowingPort());
}

TEST_F(TransportFollow, SavingTheProjectHasTheTopTimelineAnnounceItsOutputs)
{
    content->top = top;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    for (const LONG state : {1, 2, 3, 8, 4, 5}) {
        v.lVal = state;
        ASSERT_EQ(control->Notify(L"Project Save State", 1, &v), S_OK);
    }
    // Six states are sent and four of them make the timeline announce its outputs, each time
    // together with a reset request. The totals are checked, not which states they came from.
    EXPECT_EQ(top->node2->Events(), std::vector<GUID>(4, KQEVENT_AudioOutputsChanged));
    EXPECT_EQ(top->node2->requests, std::vector<GUID>(4, KQGRAPHREQ_RESET));
}

TEST_F(TransportFollow, AfterASuspensionTheTimelineForgetsItsAliasesOnceBeforeItIsAskedAgain)
{
    content->top = top;
    ASSERT_EQ(control->SuspendFileAccess(TRUE), S_OK);
    ASSERT_EQ(control->SuspendFileAccess(FALSE), S_OK);
    // The bit that is expected while the transport runs, set here directly because no device is
    // followed.
    ASSERT_EQ(control->SetStateBits(0x1), S_OK);
    IKQRequestData* node = top->node2;
    control->RenderRequest(node, 0, 4800);
    const std::vector<GUID> first = top->node2->requests;
    // The two requests checked below come first, and at least one more follows them in the same
    // call.
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0], sonvar::KQGRAPHREQ_DROPALIASES);
    EXPECT_EQ(first[1], KQGRAPHREQ_RESET);
    EXPECT_EQ(top->node2->Events(), std::vector<GUID>{KQEVENT_AudioOutputsChanged});
    control->RenderRequest(node, 0, 4800);
    // Skips what the first call recorded, so the checks below see the second call's requests
    // alone.
    const std::vector<GUID> again(top->node2->requests.begin() + static_cast<std::ptrdiff_t>(first.size()),
                                  top->node2->requests.end());
    EXPECT_FALSE(again.empty());
    EXPECT_EQ(std::count(again.begin(), again.end(), sonvar::KQGRAPHREQ_DROPALIASES), 0);
    // Still the one event from the first call: the second one announces nothing again.
    EXPECT_EQ(top->node2->Events().size(), 1u);
}

} // namespace

// An audio input for the recording tests: it delivers the blocks a test
// queues and counts what it is told.
#pragma once

#include "audio_data.h"

#include <sonvar/hw_driver.h>

#include <tovaline_testing/com_doubles.h>

#include <deque>
#include <mutex>

namespace sonvar_test {

using sonvar::CKQAudioData;

// The value depends on channel and absolute position alone. Channel 0 climbs from -0.25 in steps
// of 1/4096 and starts over after 2048 samples; channel 1 climbs twice as fast. Position 3000 on
// channel 0 gives (952 - 1024) / 4096, about -0.0176, which a float holds exactly.
inline float Sample(DWORD channel, LONGLONG i) { return static_cast<float>(((i * (channel + 1)) % 2048) - 1024) / 4096.0f; }

// An input that delivers the blocks a test queues.
class InputDouble final : public tovaline_test::FixtureObject<ISonvarHwInput> {
public:
    // No other interface can be reached from this object. As in the methods below, the comma first
    // stores the value and then yields the result code.
    STDMETHODIMP QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    STDMETHODIMP GetTimeFormat(double*, int*) override { return S_OK; }
    STDMETHODIMP GetChannelMask(DWORD mask[2]) override { return mask[0] = mask[1] = 0, S_OK; }
    STDMETHODIMP GetSampleRate(DWORD* value) override { return *value = rate, S_OK; }
    STDMETHODIMP GetPosition(LONGLONG*, LONGLONG*) override { return S_OK; }
    STDMETHODIMP SetTimeFormat(int, int) override { return S_OK; }
    STDMETHODIMP SetChannelMask(DWORD low, DWORD) override { return mask = low, S_OK; }
    STDMETHODIMP SetSampleRate(DWORD value) override { return rate = value, S_OK; }
    STDMETHODIMP SetPosition(LONGLONG samples) override { return position = samples, S_OK; }
    STDMETHODIMP GetLatency(DWORD* samples) override { return *samples = latency, S_OK; }
    STDMETHODIMP Prepare() override { return ++prepares, S_OK; }
    STDMETHODIMP Start(LONGLONG ticks) override { return started = true, startTicks = ticks, S_OK; }
    STDMETHODIMP Stop() override { return started = false, S_OK; }
    STDMETHODIMP Reset() override { return started = false, S_OK; }
    // The period is fixed at 480 samples and the missed count at 0. The over count comes from
    // `lost`, and any other question is answered with `capture`, both of which a test sets
    // beforehand.
    STDMETHODIMP GetBufferInfo(int what, int* value) override
    {
        *value = what == SONVAR_HW_BUFFER_PERIOD ? 480 : what == SONVAR_HW_BUFFER_OVER ? lost
                                                     : what == SONVAR_HW_BUFFER_MISSED ? 0
                                                                                        : capture;
        return S_OK;
    }
    STDMETHODIMP SetNotifyEvent(int, HANDLE) override { return S_OK; }
    STDMETHODIMP Flush() override { return ++flushes, S_OK; }
    // The queue's reference passes to the caller, who has to release it; there is no AddRef here.
    // On an empty queue the result is S_FALSE and *buffer is left as it was.
    STDMETHODIMP GetCapturedBuffer(IKQAudio** buffer) override
    {
        std::lock_guard hold(lock);
        if (queued.empty())
            return S_FALSE;
        *buffer = queued.front();
        queued.pop_front();
        return S_OK;
    }
    STDMETHODIMP GetLevels(DWORD count, float* levels) override
    {
        // Entries past the eighth are not written, so a caller asking for more keeps its own
        // values there.
        for (DWORD i = 0; i < count && i < 8; ++i)
            levels[i] = inputLevels[i];
        return S_OK;
    }
    STDMETHODIMP Reserved() override { return S_OK; }
    STDMETHODIMP SetGain(DWORD channel, float gain) override
    {
        if (channel < 8)
            gains[channel] = gain;
        return S_OK;
    }

    // Queues a block of two input channels of the test's samples.
    void Capture(LONGLONG start, DWORD count)
    {
        // The reference from creation belongs to the queue until GetCapturedBuffer hands it on or
        // the destructor releases it.
        auto* block = new CKQAudioData();
        block->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
        block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 2, rate);
        block->SetCount(count);
        block->SetStart(start);
        for (DWORD c = 0; c < 2; ++c) {
            auto* samples = static_cast<float*>(block->GetChannelBuffer(c));
            // Samples follow the absolute position, so a block starting at 480 continues the
            // waveform of one that covered 0 to 479.
            for (DWORD i = 0; i < count; ++i)
                samples[i] = Sample(c, start + i);
        }
        // Taken only once the block is filled, which keeps the lock short and never shows the
        // record thread a partly written block.
        std::lock_guard hold(lock);
        queued.push_back(block);
    }
    ~InputDouble()
    {
        // Releases the blocks nobody fetched. The lock is not taken, so the record thread must be
        // done with this object by now.
        for (IKQAudio* block : queued)
            block->Release();
    }
    DWORD rate = 0, mask = 0, latency = 0;
    int lost = 0, capture = 0, prepares = 0, flushes = 0;
    // -1 means not called yet, which a test can tell from a real position or start time of 0.
    LONGLONG position = -1, startTicks = -1;
    bool started = false;
    // The channels' levels in dB and the gains they were given.
    float inputLevels[8] = {-145, -145, -145, -145, -145, -145, -145, -145};
    float gains[8] = {};
    std::deque<IKQAudio*> queued;
    std::mutex lock; // the record thread takes what the test queues
};

} // namespace sonvar_test

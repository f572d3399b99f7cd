// The ALSA audio HAL: a driver with one stereo protocol and an output node
// that plays queued float blocks through a PCM of the system's sound library.
#pragma once

#include <sonvar/hw_driver.h>
#include <sonvar/hw_node_settings.h>
#include <sonvar/hw_output_driver.h>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct IKQHwAudioClip;
typedef struct _snd_pcm snd_pcm_t;

namespace alsahal {

// {6B0E2D71-3C4A-4E58-9B1F-7D2A5C8E4F10}
DEFINE_GUID(CLSID_AlsaAudioHal, 0x6B0E2D71, 0x3C4A, 0x4E58, 0x9B, 0x1F, 0x7D, 0x2A, 0x5C, 0x8E, 0x4F, 0x10);

// The HAL's name below the audio control's HAL folder, and its PCM value.
constexpr wchar_t kHalName[] = L"ALSA";
constexpr wchar_t kHalKey[] = L"QB Audio Hal\\Hardware\\ALSA";
constexpr wchar_t kPcmValue[] = L"PcmName";
// The WAV file the software input plays as its captured sound.
constexpr wchar_t kInputFileValue[] = L"InputFile";

void LockModule();
void UnlockModule();
LONG ModuleCount();
// The count itself, for the class factory that keeps the module loaded.
LONG* ModuleLockCount();

// The PCM name of the registry key, "default" when it has none.
std::string ConfiguredPcmName();
// The input file of the registry key, empty when it has none.
std::wstring ConfiguredInputFile();

// The node settings the output and the input share, at the contract's rates only.
template <class Face> class CAlsaNodeSettings : public CSonvarHwNodeSettings<Face> {
protected:
    CAlsaNodeSettings() : CSonvarHwNodeSettings<Face>(3, 0) {}
    bool TakesRate(DWORD rate) const override { return SonvarHwRateBit(rate) != 0; }
};

// The software input: a device whose captured sound is a WAV file, read
// through the parsers module and delivered in periods as the node's clock runs.
class CAlsaSoftInput final : public CAlsaNodeSettings<ISonvarHwInput> {
public:
    explicit CAlsaSoftInput(std::wstring file);
    ~CAlsaSoftInput();
    CAlsaSoftInput(const CAlsaSoftInput&) = delete;
    CAlsaSoftInput& operator=(const CAlsaSoftInput&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetPosition(LONGLONG* samples, LONGLONG* startTicks) override;
    STDMETHODIMP SetPosition(LONGLONG samples) override;
    STDMETHODIMP GetLatency(DWORD* samples) override;
    STDMETHODIMP Prepare() override;
    STDMETHODIMP Start(LONGLONG startTicks) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP GetBufferInfo(int what, int* value) override;
    STDMETHODIMP SetNotifyEvent(int what, HANDLE event) override;
    STDMETHODIMP Flush() override;
    STDMETHODIMP GetCapturedBuffer(IKQAudio** buffer) override;
    STDMETHODIMP GetLevels(DWORD count, float* levels) override;
    STDMETHODIMP Reserved() override { return E_NOTIMPL; }
    STDMETHODIMP SetGain(DWORD channel, float gain) override;

    const std::wstring& File() const { return m_file; }

private:
    HRESULT OpenFile(); // the lock is held
    void CloseFile();   // the lock is held
    LONGLONG ElapsedFrames() const;

    std::atomic<LONG> m_refs{1};
    std::wstring m_file;
    IUnknown* m_parser = nullptr;     // the file's parser
    IKQHwAudioClip* m_clip = nullptr; // its audio stream
    DWORD m_fileChannels = 0, m_fileRate = 0;
    LONGLONG m_fileLength = 0;
    LONGLONG m_startTicks = 0, m_base = 0, m_delivered = 0, m_lost = 0;
    float m_gains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float m_levels[8] = {-145, -145, -145, -145, -145, -145, -145, -145};
};

class CAlsaAudioDriver final : public CSonvarHwOutputDriver<CAlsaNodeSettings<ISonvarHwOutput>> {
public:
    // `pcmName` empty: the registry's name.
    explicit CAlsaAudioDriver(std::string pcmName = {});
    ~CAlsaAudioDriver();

    // ISonvarHwDriver
    STDMETHODIMP Open() override;
    STDMETHODIMP Close() override;
    STDMETHODIMP EnumProtocols(IQBHwEnumAudioProtocols** out) override;

    // ISonvarHwOutput (the position, buffer answers and events are the base's)
    STDMETHODIMP GetLatency(DWORD* samples) override;
    STDMETHODIMP Prepare() override;
    STDMETHODIMP Start(LONGLONG startTicks) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Flush() override;
    STDMETHODIMP QueueBuffer(IKQAudio* buffer) override;
    STDMETHODIMP QueueScrubBuffer(IKQAudio* buffer) override;

    const std::string& PcmName() const { return m_pcmName; }
    // Samples written into the PCM since the last start.
    LONGLONG Written() const;

private:
    HRESULT OpenPcm(); // the lock is held
    void ClosePcm();   // the lock is held
    void Writer();
    void StopWriter(std::unique_lock<std::mutex>& hold);
    LONGLONG PositionLocked() const override;
    LONGLONG QueuedFrames() const; // the lock is held
    LONGLONG ElapsedFrames() const;
    HRESULT BufferInfo(int what, int* value) const override;
    HRESULT QueryOtherFace(REFIID riid, void** out) override;
    std::uint32_t InputsOf(const tagSonvarHwProtocol& row) const override;

    std::string m_pcmName;
    std::condition_variable m_wake;
    snd_pcm_t* m_pcm = nullptr;
    unsigned m_pcmRate = 0, m_pcmChannels = 0;
    LONGLONG m_buffer = 0, m_period = 0;
    unsigned m_channels = 2;
    std::vector<float> m_queue; // interleaved frames from m_head on
    std::size_t m_head = 0;
    LONGLONG m_written = 0, m_missed = 0;
    bool m_quit = false;
    std::thread m_writer;
    CAlsaSoftInput* m_input = nullptr; // with a configured input file
};

} // namespace alsahal

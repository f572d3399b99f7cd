// Recording from the HAL's input: one record stream per control, made by a
// storage, holds record clip items (one file each, with the inputs that feed
// its channels, a start and a length). The control's record thread moves the
// input's captured blocks into the items' files and tells a sink how far it
// has come.
#pragma once

#include "channel_format.h"
#include "hw_clip.h"

#include <sonvar/hw_driver.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sonvar {

class CAudioMediaStorage;
class CKQAudioData;

// {1141B7E1-95BB-11D2-91D2-00A0243E367D}
DEFINE_GUID(IID_SonvarRecordClipList, 0x1141B7E1, 0x95BB, 0x11D2, 0x91, 0xD2, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D);
// {43944943-6159-11CF-8EE2-00A02429B916}
DEFINE_GUID(IID_SonvarRecordClip, 0x43944943, 0x6159, 0x11CF, 0x8E, 0xE2, 0x00, 0xA0, 0x24, 0x29, 0xB9, 0x16);
// {C8AD17D1-95E3-11D2-91D2-00A0243E367D}
DEFINE_GUID(IID_SonvarEnumRecordItems, 0xC8AD17D1, 0x95E3, 0x11D2, 0x91, 0xD2, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D);

// Results of recording.
constexpr HRESULT kRecordFormatMismatch = static_cast<HRESULT>(0xD62E3003);
constexpr HRESULT kRecordRateChanged = static_cast<HRESULT>(0xD62E2C02);
// Input samples were lost: the file has a gap, so the recording failed.
constexpr HRESULT kRecordInputLost = static_cast<HRESULT>(0xD62E2C05);
constexpr HRESULT kRecordBusy = static_cast<HRESULT>(0x800700AA);
constexpr HRESULT kRecordItemRecording = 259;
constexpr LONGLONG kRecordOpenEnded = 0x7FFFFFFE;

// One file of a recording as callers describe it and read it back.
struct tagKQHwRecordClipItem {
    DWORD id = 0;
    wchar_t* name = nullptr; // on output a CoTaskMemAlloc copy the caller frees
    tagAudioChannelFormat format{};
    LONGLONG start = 0;  // input samples; negative: start now
    LONGLONG order = 0;  // the list is sorted by it
    LONGLONG length = 0; // kRecordOpenEnded or more: until stopped
    LONGLONG written = 0;
    HRESULT status = 0; // 259 while recording, 0 complete, else the failure
    BOOL forceWav = FALSE;
};

// Told how far a recording has come: 259 while it goes on, 0 at its end, or a failure.
struct ISonvarRecordSink : IUnknown {
    STDMETHOD(RecordNotify)(HRESULT code, DWORD recordedLow, DWORD recordedHigh, int userValue) PURE;

protected:
    ~ISonvarRecordSink() = default;
};

// What the stream needs of the control.
class RecordHost {
public:
    virtual std::recursive_mutex& TransportLock() = 0;
    // The input (no reference added), null without one; the transport lock is held.
    virtual ISonvarHwInput* Input() = 0;
    virtual DWORD InputChannels() = 0;
    virtual double ProjectTicksPerSecond() = 0;
    virtual bool Recording() = 0;
    // Sets or clears the record state (waking the record thread).
    virtual void SetRecording(bool on) = 0;
    virtual bool Monitoring() = 0;
    virtual void SetIdle(bool idle) = 0;
    // The control's clock in seconds and the system ticks per second.
    virtual double NowSeconds() = 0;
    virtual double SystemTicksPerSecond() = 0;
    virtual void StreamGone() = 0;
    virtual IUnknown* Owner() = 0;

protected:
    ~RecordHost() = default;
};

class CAudioRecordStream final : public IUnknown {
public:
    CAudioRecordStream(RecordHost& host, CAudioMediaStorage& storage, WORD bits);

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    HRESULT AddItems(tagKQHwRecordClipItem* items, ULONG count);
    HRESULT RemoveItem(DWORD id);
    // Not while recording: the record thread writes into the items.
    HRESULT RemoveAllItems();
    HRESULT GetItem(DWORD id, tagKQHwRecordClipItem* out);
    HRESULT CloseItem(DWORD id);
    HRESULT GetLatency(LONGLONG* time);
    HRESULT SetNotify(ISonvarRecordSink* sink, LONGLONG interval, int userValue);
    // `delay` in samples; 0 or less starts now.
    HRESULT StartRecord(LONGLONG delay);
    HRESULT StopRecord(LONGLONG* recorded);
    // The items in list order.
    std::vector<tagKQHwRecordClipItem> Items();

    // One round of the record thread; answers how long to wait (INFINITE when idle).
    DWORD Round();

    DWORD Rate() const { return m_rate; }
    LONGLONG Recorded() const { return m_recorded; }
    const tagAudioChannelFormat& UnionFormat() const { return m_union; }

private:
    struct Item {
        DWORD id = 0;
        std::wstring name;
        DWORD channels = 0;
        int feed[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        IKQHwAudioClip* clip = nullptr;
        tagAudioChannelFormat format{};
        LONGLONG start = 0, order = 0, length = 0, written = 0;
        HRESULT status = kRecordItemRecording;
        bool openEnded = false;
    };
    ~CAudioRecordStream();
    HRESULT AddItem(tagKQHwRecordClipItem& in, bool immediate, LONGLONG now);
    HRESULT Write(IKQAudio* buffer); // the transport lock is held
    void Tell(HRESULT code);
    LONGLONG Unit() const; // input samples per project time unit, at least 1

    RecordHost& m_host;
    CAudioMediaStorage& m_storage;
    std::atomic<ULONG> m_refs{1};
    WORD m_bits;
    DWORD m_rate = 0;
    DWORD m_block = 1;
    tagAudioChannelFormat m_union{};
    std::vector<Item> m_items;
    LONGLONG m_overallStart = 0, m_span = 0, m_recorded = 0, m_nextNotify = 0, m_interval = 48000;
    LONGLONG m_startTicks = 0;
    bool m_haveSpan = false, m_prepared = false, m_begun = false;
    DWORD m_inputsInUse = 0;
    ISonvarRecordSink* m_sink = nullptr;
    int m_userValue = 0;
    CKQAudioData* m_writeBuffer = nullptr;
};

} // namespace sonvar

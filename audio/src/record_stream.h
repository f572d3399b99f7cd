// Recording from the HAL's input: one record stream per control, made by a
// storage, holds record clip items (one file each, with the inputs that feed
// its channels, a start and a length). The control's record thread moves the
// input's captured blocks into the items' files and tells a sink how far it
// has come.
#pragma once

#include "channel_format.h"
#include "hw_clip.h"

#include <corbel/hal_record_clips.h>
#include <sonvar/hw_driver.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sonvar {

class CAudioMediaStorage;
class CKQAudioData;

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

// Told how far a recording has come (`OnEvent`: 259 while it goes on, 0 at
// its end, or a failure; the samples recorded in two words; the user value).
using ISonvarRecordSink = IKQHwAdviseSink;

// The enumerator of the stream's items; the stream is its own enumerator.
struct ISonvarEnumRecordItems : IUnknown {
    STDMETHOD(Next)(ULONG count, tagKQHwRecordClipItem* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(ISonvarEnumRecordItems** out) PURE;

protected:
    ~ISonvarEnumRecordItems() = default;
};

using IKQHwAudioRecordClipList = IKQHwRecordClipListOf<tagKQHwRecordClipItem, ISonvarEnumRecordItems>;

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

class CAudioRecordStream final : public IKQHwAudioRecordClipList, public ISonvarEnumRecordItems {
public:
    CAudioRecordStream(RecordHost& host, CAudioMediaStorage& storage, WORD bits);

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    // A reference for another thread that found the stream in the control,
    // unless its last one is already being released (false then).
    bool AddRefIfAlive();
    STDMETHODIMP_(ULONG) Release() override;

    // The record clip list face.
    STDMETHODIMP Cue() override { return S_OK; }
    // A delay in samples; the length is not used (the items carry theirs).
    STDMETHODIMP Record(int64_t delay, int64_t length) override;
    STDMETHODIMP Stop(int64_t* length) override { return StopRecord(length); }
    // The two values are the notification interval (low word first); the
    // cookie comes back to the sink as its user value.
    STDMETHODIMP SetAdviseSink(IKQHwAdviseSink* sink, LONG low, LONG high, DWORD cookie) override;
    STDMETHODIMP GetRecordDelay(int64_t* delay) override { return GetLatency(delay); }
    // The statuses are kept in the items, not in the caller's records.
    STDMETHODIMP AddItems(const tagKQHwRecordClipItem* items, ULONG count) override;
    STDMETHODIMP SetItemClipInfo(DWORD id, KQMediaType type, const tagVUSKQualityDescriptor* quality,
                                 const tagVUSKDataSource* source, const tagVUSKClipInfo* infos, ULONG count) override;
    STDMETHODIMP GetItemFileValue64(DWORD id, int64_t* value) override { return GetItemClipValue(id, value); }
    STDMETHODIMP EnumItems(ISonvarEnumRecordItems** out) override;
    STDMETHODIMP SetItemFileValue(DWORD id, IMobChainInfo* value) override { return SetItemDescriptor(id, value); }
    STDMETHODIMP GetItemFileObject(DWORD id, IMobChainInfo** out) override { return GetItemClipInfo(id, out); }
    STDMETHODIMP Reserved18(DWORD id, DWORD count, DWORD mask, DWORD fields, DWORD reserved, DWORD c0, DWORD c1,
                            DWORD c2, DWORD c3, DWORD c4, DWORD c5, DWORD c6, DWORD c7) override;

    // The enumerator face: one position, shared by its clones.
    STDMETHODIMP Next(ULONG count, tagKQHwRecordClipItem* items, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(ISonvarEnumRecordItems** out) override;

    // The item's clip: its data offset, its owner given and asked for, its routing.
    HRESULT GetItemClipValue(DWORD id, LONGLONG* value);
    HRESULT SetItemDescriptor(DWORD id, IMobChainInfo* descriptor);
    HRESULT GetItemClipInfo(DWORD id, IMobChainInfo** out);
    HRESULT SetItemRouting(DWORD id, const tagStreamRouteDesc& route);

    HRESULT AddItems(tagKQHwRecordClipItem* items, ULONG count);
    STDMETHODIMP RemoveItem(DWORD id) override;
    // Not while recording: the record thread writes into the items.
    STDMETHODIMP RemoveAllItems() override;
    STDMETHODIMP GetItem(DWORD id, tagKQHwRecordClipItem* out) override;
    STDMETHODIMP CloseItem(DWORD id) override;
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
    // The item's routing applied again to its clip; the transport lock is held.
    HRESULT Reroute(const Item& item);
    Item* Find(DWORD id);
    void Fill(const Item& item, tagKQHwRecordClipItem& out) const;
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
    size_t m_cursor = 0; // the enumerator's position
    int m_userValue = 0;
    CKQAudioData* m_writeBuffer = nullptr;
};

} // namespace sonvar

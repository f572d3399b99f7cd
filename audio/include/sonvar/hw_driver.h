// The contract between the audio module and an audio HAL: the driver, the
// nodes of its output and input, and the two records that describe a driver.
// Samples cross the nodes as blocks of the module's audio data objects;
// positions and lengths are 64-bit sample counts at the node's rate, start
// times are ticks of the system clock.
#pragma once

#include <corbel/guid_filter.h>
#include <corbel/hal_records.h>
#include <corbel/kq_audio.h>
#include <sonvar/hw_protocols.h>

#include <cstddef>
#include <cstdint>

// {DE24542C-8EF6-11D2-8A3E-080036043461}
DEFINE_GUID(IID_ISonvarHwDriver, 0xDE24542C, 0x8EF6, 0x11D2, 0x8A, 0x3E, 0x08, 0x00, 0x36, 0x04, 0x34, 0x61);
// {DE24542D-8EF6-11D2-8A3E-080036043461}
DEFINE_GUID(IID_ISonvarHwInput, 0xDE24542D, 0x8EF6, 0x11D2, 0x8A, 0x3E, 0x08, 0x00, 0x36, 0x04, 0x34, 0x61);
// {DE24542E-8EF6-11D2-8A3E-080036043461}
DEFINE_GUID(IID_ISonvarHwOutput, 0xDE24542E, 0x8EF6, 0x11D2, 0x8A, 0x3E, 0x08, 0x00, 0x36, 0x04, 0x34, 0x61);
// The category every driver reports, the identifier of the second default
// family, by which the browser picks the first for such a driver.
inline constexpr const GUID& KQ_AUDIO_HAL_CATEGORY = KQ_DEFAULT_FAMILY_2;

// What a driver says of itself (164 bytes) and the channels and capabilities
// of its current protocol (24 bytes): the records the audio control hands on.
// The control takes its input count from `inputs`; `caps` is the protocol's
// capability mask with bit 3 set.
using tagSonvarHwDriverInfo = tagKQHwAudioInfo;
using tagSonvarHwDriverFormat = tagKQHwAudioFormat;
static_assert(offsetof(tagSonvarHwDriverInfo, category) == 8 && offsetof(tagSonvarHwDriverInfo, value3) == 32 &&
              offsetof(tagSonvarHwDriverInfo, name) == 36);
static_assert(offsetof(tagSonvarHwDriverFormat, inputs) == 12 && offsetof(tagSonvarHwDriverFormat, caps) == 20);

constexpr std::uint32_t kSonvarHwFormatVersion = 0x01100001;

// GetBufferInfo's questions.
enum SonvarHwBufferInfo : int {
    SONVAR_HW_BUFFER_SIZE = 0,      // device buffer in samples
    SONVAR_HW_BUFFER_PERIOD = 1,    // the unit in which the device takes samples
    SONVAR_HW_BUFFER_LOW_WATER = 2, // the refill mark
    SONVAR_HW_BUFFER_FREE = 3,      // free room in the queue (input: capture position)
    SONVAR_HW_BUFFER_OVER = 4,      // queued beyond the device buffer (input: overrun)
    SONVAR_HW_BUFFER_MISSED = 5,    // samples missed (underrun)
};

// SetNotifyEvent's kinds.
enum SonvarHwNotify : int {
    SONVAR_HW_NOTIFY_REFILL = 2,  // the queue fell to the low-water mark
    SONVAR_HW_NOTIFY_OTHER = 4,   // never set by the null driver
    SONVAR_HW_NOTIFY_ADVANCE = 5, // the position moved on
    SONVAR_HW_NOTIFY_SYNC = 6,    // the control's hardware-sync event
};

struct ISonvarHwDriver : IUnknown {
    // Readies the driver; callable again after Close.
    STDMETHOD(Open)() PURE;
    STDMETHOD(Close)() PURE;
    STDMETHOD(GetDriverInfo)(tagSonvarHwDriverInfo* info) PURE;
    STDMETHOD(GetDriverFormat)(tagSonvarHwDriverFormat* format) PURE;
    STDMETHOD(EnumProtocols)(IQBHwEnumAudioProtocols** out) PURE;
    STDMETHOD(GetProtocol)(int* kind, int* index) PURE;
    // E_INVALIDARG when the driver has no such protocol; the current one stays.
    STDMETHOD(SetProtocol)(int kind, int index) PURE;
};

// What outputs and inputs share. A node is stopped or running.
struct ISonvarHwNode : IUnknown {
    STDMETHOD(GetTimeFormat)(double* ticksPerSecond, int* value) PURE;
    STDMETHOD(GetChannelMask)(DWORD mask[2]) PURE;
    STDMETHOD(GetSampleRate)(DWORD* rate) PURE;
    // Either pointer may be null.
    STDMETHOD(GetPosition)(LONGLONG* samples, LONGLONG* startTicks) PURE;
    STDMETHOD(SetTimeFormat)(int format, int value) PURE;
    STDMETHOD(SetChannelMask)(DWORD low, DWORD high) PURE;
    STDMETHOD(SetSampleRate)(DWORD rate) PURE;
    // E_UNEXPECTED while running.
    STDMETHOD(SetPosition)(LONGLONG samples) PURE;
    STDMETHOD(GetLatency)(DWORD* samples) PURE;
    STDMETHOD(Prepare)() PURE;
    // 0 means now; a later tick value delays the start.
    STDMETHOD(Start)(LONGLONG startTicks) PURE;
    // S_FALSE when not running; keeps the position reached and empties the queue.
    STDMETHOD(Stop)() PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(GetBufferInfo)(int what, int* value) PURE;
    // A null handle removes the event of that kind.
    STDMETHOD(SetNotifyEvent)(int what, HANDLE event) PURE;
    STDMETHOD(Flush)() PURE;
};

struct ISonvarHwOutput : ISonvarHwNode {
    // Called once the first blocks of a play are queued.
    STDMETHOD(CommitPrefill)() PURE;
    STDMETHOD(QueueBuffer)(IKQAudio* buffer) PURE;
    STDMETHOD(QueueScrubBuffer)(IKQAudio* buffer) PURE;
};

struct ISonvarHwInput : ISonvarHwNode {
    // S_OK with the next block of captured samples; anything else when none is ready.
    STDMETHOD(GetCapturedBuffer)(IKQAudio** buffer) PURE;
    // The current level of the first `count` input channels, in dB.
    STDMETHOD(GetLevels)(DWORD count, float* levels) PURE;
    // Holds the slot between the levels and the gain; the module never calls it.
    STDMETHOD(Reserved)() PURE;
    STDMETHOD(SetGain)(DWORD channel, float gain) PURE;
};

// The record clip faces the video and the audio HAL both implement: a client
// fills a list with clip items (one media file each), starts it after a delay
// and hears its progress through an advise sink. Each HAL has its own item
// record and enumerator, so the list face takes them as parameters; the slot
// order is the same for both.
#pragma once

#include <corbel/media_type.h>
#include <platform/com.h>

#include <cstdint>

struct IMobChainInfo;
struct tagVUSKQualityDescriptor;
struct tagVUSKDataSource;
struct tagVUSKClipInfo;

// {540C51F1-516B-11D1-9180-00A0243E367D}
DEFINE_GUID(IID_IKQHwAdviseSink, 0x540C51F1, 0x516B, 0x11D1, 0x91, 0x80, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D);
// {43944943-6159-11CF-8EE2-00A02429B916}
DEFINE_GUID(IID_IKQHwRecordClip, 0x43944943, 0x6159, 0x11CF, 0x8E, 0xE2, 0x00, 0xA0, 0x24, 0x29, 0xB9, 0x16);
// {1141B7E1-95BB-11D2-91D2-00A0243E367D}
DEFINE_GUID(IID_IKQHwRecordClipList, 0x1141B7E1, 0x95BB, 0x11D2, 0x91, 0xD2, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D);
// {C8AD17D1-95E3-11D2-91D2-00A0243E367D}
DEFINE_GUID(IID_IKQHwEnumRecordClipListItems, 0xC8AD17D1, 0x95E3, 0x11D2, 0x91, 0xD2, 0x00, 0xA0, 0x24, 0x3E, 0x36,
            0x7D);

// Told of a recording's progress: a code and a position in two words.
struct IKQHwAdviseSink : IUnknown {
    STDMETHOD(OnEvent)(DWORD a, DWORD b, DWORD c, DWORD context) PURE;
};

struct IKQHwRecordClip : IUnknown {
    STDMETHOD(Cue)() PURE;
    // A delay, and for a single clip the record length.
    STDMETHOD(Record)(int64_t delay, int64_t length) PURE;
    STDMETHOD(Stop)(int64_t* length) PURE;
    // The sink with two values given with it (the audio list reads them as a
    // 64-bit notification interval, low word first) and the caller's cookie.
    STDMETHOD(SetAdviseSink)(IKQHwAdviseSink* sink, LONG a, LONG b, DWORD cookie) PURE;
    STDMETHOD(GetRecordDelay)(int64_t* delay) PURE;

protected:
    ~IKQHwRecordClip() = default;
};

// `Item` is the HAL's clip item record, `Enum` its item enumerator.
template <class Item, class Enum>
struct IKQHwRecordClipListOf : IKQHwRecordClip {
    STDMETHOD(AddItems)(const Item* items, ULONG count) PURE;
    STDMETHOD(RemoveItem)(DWORD id) PURE;
    STDMETHOD(RemoveAllItems)() PURE;
    STDMETHOD(GetItem)(DWORD id, Item* item) PURE;
    STDMETHOD(SetItemClipInfo)
    (DWORD id, KQMediaType type, const tagVUSKQualityDescriptor* quality, const tagVUSKDataSource* source,
     const tagVUSKClipInfo* infos, ULONG count) PURE;
    // A 64-bit value of the item's file (the offset of its data).
    STDMETHOD(GetItemFileValue64)(DWORD id, int64_t* value) PURE;
    STDMETHOD(CloseItem)(DWORD id) PURE;
    STDMETHOD(EnumItems)(Enum** out) PURE;
    // The mob-chain owner of the item's file, given and asked for.
    STDMETHOD(SetItemFileValue)(DWORD id, IMobChainInfo* value) PURE;
    STDMETHOD(GetItemFileObject)(DWORD id, IMobChainInfo** out) PURE;
    // An item and twelve values: the audio list's routing of the item's channels.
    STDMETHOD(Reserved18)
    (DWORD id, DWORD b, DWORD c, DWORD d, DWORD e, DWORD f, DWORD g, DWORD h, DWORD i, DWORD j, DWORD k, DWORD l,
     DWORD m) PURE;

protected:
    ~IKQHwRecordClipListOf() = default;
};

// The media source: the record of all media behind one tape or standard
// source. Its data sources say which media files supply which channel over
// which span of the source's timecode at which quality; its quality factors
// describe the qualities; a coverage cube answers which data source plays a
// channel at a time and quality. Source models keep one each, in the
// sub-storage "MediaSource" of their model file.
//
// Every operation that reads or changes data sources, files, the cube or the
// subscriptions holds the media source's lock (recursive per thread; callers
// can hold it across calls through IKQCriticalSection). Media-change
// notifications are delivered after the lock is left, so a sink may call
// back in.
#pragma once

#include <ovt/cfx.h>
#include <ovt/enumerators.h>
#include <ovt/quality_factor.h>
#include <ovt/server.h>
#include <ovt/tc_data_sources.h>

#include <corbel/notifier.h>

#include <kestral/time_span.h>

#include <platform/moniker.h>
#include <platform/storage.h>
#include <platform/variant.h>

// {D4D49D33-05B3-11CF-A4F5-00AA00A70F41}
DEFINE_GUID(IID_IOvtMediaSource, 0xD4D49D33, 0x05B3, 0x11CF, 0xA4, 0xF5, 0x00, 0xAA, 0x00, 0xA7, 0x0F, 0x41);
// {2E9C817E-0000-3000-0000-800B31373600}
DEFINE_GUID(IID_IOvtTCMediaSource, 0x2E9C817E, 0x0000, 0x3000, 0x00, 0x00, 0x80, 0x0B, 0x31, 0x37, 0x36, 0x00);
// {33A76747-F8A2-11D0-93AB-00A0C906811E}
DEFINE_GUID(IID_IKQHwCopyAdviseSink, 0x33A76747, 0xF8A2, 0x11D0, 0x93, 0xAB, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x1E);
// The class a media source reports and stamps on its storages.
// {2EA33248-0000-3000-0000-801231373600}
DEFINE_GUID(CLSID_OvtMediaSourceStorage, 0x2EA33248, 0x0000, 0x3000, 0x00, 0x00, 0x80, 0x12, 0x31, 0x37, 0x36, 0x00);
// The media source's property page (not part of this module).
// {749F7C71-3661-11D0-B673-00A024191AE0}
DEFINE_GUID(CLSID_OvtMediaSourcePropertyPage, 0x749F7C71, 0x3661, 0x11D0, 0xB6, 0x73, 0x00, 0xA0, 0x24, 0x19, 0x1A,
            0xE0);

constexpr HRESULT OVT_E_NO_ID = static_cast<HRESULT>(0x802B0007);
constexpr HRESULT OVT_E_QF_NOT_HELD = static_cast<HRESULT>(0x802B0011);
constexpr HRESULT OVT_E_QF_IN_USE = static_cast<HRESULT>(0x802B0018);
constexpr HRESULT OVT_S_QF_PRESENT = static_cast<HRESULT>(0x002B0203);
constexpr HRESULT OVT_S_NO_QUALITY_FACTORS = static_cast<HRESULT>(0x002B0205);
constexpr HRESULT OVT_S_QF_NOT_FOUND = static_cast<HRESULT>(0x002B0206);

// The event of media-change notifications.
inline constexpr wchar_t OVT_MEDIA_CHANGED[] = L"Media Changed";

// Kinds of change.
constexpr ULONG OVT_CHANGE_ANY = 1;
constexpr ULONG OVT_CHANGE_ADDED = 2;
constexpr ULONG OVT_CHANGE_REMOVED_ONLY = 3;
constexpr ULONG OVT_CHANGE_REPLACED = 4;
constexpr ULONG OVT_CHANGE_REMOVED = 5;

// Channel type of a filter that wants every channel.
constexpr OVT_CHANNELTYPE OVT_ANY_CHANNEL = static_cast<OVT_CHANNELTYPE>(0xFFFFFFFF);

// The media-change record: the filter given to Advise and the record a sink
// receives (a VT_PTR variant). `size` carries the record's version tag 208,
// not its size in this process (the channel name is 32-bit characters here).
constexpr ULONG OVT_MEDIACHANGE_SIZE = 208;
struct OVT_MEDIACHANGE {
    ULONG size;    // 208
    ULONG version; // 1
    GUID mediaSourceId;
    ULONG kind;
    ULONG dataSourceId;
    OVT_CHANNEL channel; // type OVT_ANY_CHANNEL in a filter: any channel
    ULONG reserved1;
    double start;
    double duration;
    GUID qualityFactorId;
    ULONG flag; // 1 when the data source's first file has file plane bit 23
    ULONG reserved2;
};

// One channel and its time spans, as CopyMediaRegions takes them.
struct OVT_CHANNELREGION {
    OVT_CHANNEL channel;
    ULONG spanCount;
    tagKQTIMESPAN* spans;
};

struct IOvtMediaSource : IUnknown {
    STDMETHOD(GetID)(GUID* id) PURE;
    STDMETHOD(SetMoniker)(IMoniker* moniker) PURE;

protected:
    ~IOvtMediaSource() = default;
};

struct IOvtTCMediaSource : IOvtMediaSource {
    STDMETHOD(Advise)(IKqNotifySink* sink, const wchar_t* eventName, const OVT_MEDIACHANGE* filter) PURE;
    STDMETHOD(Unadvise)(IKqNotifySink* sink, const wchar_t* eventName, ULONG reserved) PURE;
    STDMETHOD(AddQualityFactor)(IOvtQualityFactor* factor) PURE;
    STDMETHOD(RemoveQualityFactor)(IOvtQualityFactor* factor) PURE;
    STDMETHOD(GetQualityFactor)(GUID id, IOvtQualityFactor** factor) PURE;
    STDMETHOD(FindQualityFactor)(GUID* id, IUnknown* properties) PURE;
    STDMETHOD(EnumQualityFactors)(IOvtEnumIDispatch** factors) PURE;
    STDMETHOD(EnumChannelQualityFactors)
    (const OVT_CHANNEL* channel, double start, double duration, ULONG wholeRange, IOvtEnumIDispatch** factors) PURE;
    STDMETHOD(AddDataSource)(OVT_TCDATASOURCE* record) PURE;
    STDMETHOD(RemoveDataSource)(ULONG id) PURE;
    STDMETHOD(ReplaceDataSource)(OVT_TCDATASOURCE* record) PURE;
    STDMETHOD(GetDataSource)(ULONG id, OVT_TCDATASOURCE* record) PURE;
    STDMETHOD(DeleteDataSource)(ULONG id) PURE;
    STDMETHOD(EnumDataSourceIDs)
    (const OVT_CHANNEL* channel, double start, double duration, GUID qualityFactor, ULONG fileId,
     IOvtEnumDWORD** ids) PURE;
    STDMETHOD(EnumDataSources)
    (const OVT_CHANNEL* channel, double start, double duration, GUID qualityFactor,
     IOvtEnumTCDataSources** dataSources) PURE;
    STDMETHOD(CopyMediaRegions)
    (IOvtTCMediaSource* source, const tagKQProjectLinkStruct* sourceProject, const OVT_CHANNELREGION* regions,
     ULONG count, IDispatch* videoFilter, IDispatch* audioFilter, ULONG resolve) PURE;
    STDMETHOD(CopyMedia)
    (IOvtTCMediaSource* source, const tagKQProjectLinkStruct* sourceProject, void* required, const OVT_CHANNEL* channel,
     double start, double duration, IDispatch* filter, ULONG resolve) PURE;
    STDMETHOD(GetChannelRate)(const OVT_CHANNEL* channel, GUID qualityFactor, double* rate) PURE;
    STDMETHOD(EnumChannels)(IOvtEnumChannels** channels) PURE;
    STDMETHOD(EnumFileIDs)(IOvtEnumDWORD** ids) PURE;
    STDMETHOD(FindFileInfo)(ULONG storageType, const wchar_t* path, OVT_TCDATASOURCE_FILEINFO** file) PURE;
    STDMETHOD(GetFileInfo)(ULONG fileId, OVT_TCDATASOURCE_FILEINFO** file) PURE;
    STDMETHOD(SetID)(const GUID* id) PURE;
    STDMETHOD(SetSourceLabel)(const BYTE* label) PURE;
    STDMETHOD(GetSourceLabel)(BYTE* label) PURE;

protected:
    ~IOvtTCMediaSource() = default;
};

// Progress of a hardware copy: S_OK goes on.
struct IKQHwCopyAdviseSink : IUnknown {
    STDMETHOD(OnProgress)(ULONG value, ULONGLONG total, ULONGLONG copied) PURE;

protected:
    ~IKQHwCopyAdviseSink() = default;
};

// The class factory's creation function: null when the object cannot be made
// or no project manager can be had.
CCfxObject* OvtNewMediaSource(IUnknown* outer);

// Snaps [start, start + duration] to the sample grid of the channel at the
// quality factor: S_FALSE with the range unchanged for a zero duration or a
// channel without coverage, E_UNEXPECTED for a rate not above 0; a range that
// snaps to nothing becomes one sample long.
HRESULT OvtSnapRangeToChannel(IOvtTCMediaSource* source, const OVT_CHANNEL* channel, const GUID& qualityFactor,
                              double& start, double& duration);

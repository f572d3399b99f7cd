// The records that travel through media management's exported functions and
// interfaces, with their copy and release functions. Strings in records are
// BSTRs, arrays CoTaskMemAlloc blocks; release functions leave records zeroed.
#pragma once

#include <corbel/hal_records.h>
#include <corbel/media_type.h>
#include <corbel/pixel_formats.h>
#include <platform/com.h>
#include <platform/guid.h>
#include <platform/wintypes.h>

#include <cstdint>

enum KQStorageFileType : uint32_t {
    KQ_SF_NONE = 0,
    KQ_SF_MXF_VIDEO = 1,
    KQ_SF_OMF_VIDEO = 2,
    KQ_SF_GEN = 4,
    KQ_SF_MXF_AUDIO = 8,
    KQ_SF_MXF = 9,
    KQ_SF_WAVE = 16,
    KQ_SF_NATIVE = 20,
    KQ_SF_OMF_AUDIO = 32,
    KQ_SF_AIFC = 64,
};

// Bits of a data source's planes.
constexpr uint32_t VUSK_PLANES_PICTURE = 0x00000001u;
constexpr uint32_t VUSK_PLANES_ALPHA = 0x00000004u;
constexpr uint32_t VUSK_PLANES_AUDIO_VIDEOFORMAT = 0x007FFFFFu;
constexpr uint32_t VUSK_PLANES_LEGACY = 0x00800000u;
constexpr uint32_t VUSK_PLANES_STATIC = 0x01000000u;
constexpr uint32_t VUSK_PLANES_DROPFRAME = 0x02000000u;
constexpr uint32_t VUSK_PLANES_DOMINANCE2 = 0x04000000u;
constexpr uint32_t VUSK_PLANES_DOMINANCE1 = 0x08000000u;
constexpr uint32_t VUSK_PLANES_CARRIED = 0x10000000u;
// What audio data sources keep of their flags beside the captured-at format.
constexpr uint32_t VUSK_PLANES_AUDIO_KEPT = 0x7F800000u;

struct tagVUSKChannel {
    GUID id;
    KQMediaType type;
};

struct tagVUSKDataSource {
    uint32_t mediastart;
    BSTR clipname;
    int64_t offset;
    uint32_t planes;
    GUID qid;
    int64_t start;
    int64_t duration;
    GUID id;
    FILETIME createtime;
    int64_t clipsize;
    GUID rgbLUTid;
    BSTR owner;
};

struct tagVUSKDataSourceArray {
    uint32_t count;
    tagVUSKDataSource* pdsrcs;
};

struct tagVUSKAudioQualityDescriptor {
    uint32_t version;
    double samplerate;
    uint32_t bitdepth;
    uint32_t format;
    uint32_t videoformat;
};

struct tagVUSKVideoQualityDescriptor {
    uint32_t version;
    double samplerate;
    double worldwidth;
    double worldheight;
    uint32_t capturedwidth;
    uint32_t capturedheight;
    uint32_t compressiontype;
    double compressionamount;
    uint32_t fielddominance;
    GUID imageformat;
    uint32_t flags;
};

struct tagVUSKQualityDescriptor {
    KQMediaType type;
    union {
        tagVUSKAudioQualityDescriptor audio;
        tagVUSKVideoQualityDescriptor video;
    } u;
};

struct tagVUSKQualityDescriptorArray {
    uint32_t count;
    tagVUSKQualityDescriptor* pquals;
};

struct tagVUSKClipInfo {
    int64_t offset;
    int64_t duration;
    GUID sourceid;
    wchar_t* channelname;
    int64_t start;
    GUID dsrcid;
    BYTE umidlabel[16];
};

// The video essence that a data source's owner text encodes: the video
// configuration, three values describing the stored frames (frame size,
// frame offset, 0), the field dominance and the essence's RGB LUT.
struct tagVUSKVideoEssenceData {
    KQVideoConfig config;
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
    KQVideoFieldDominance dominance;
    GUID rgbLUTid;
};

// The UMID label a clip info carries when its blob holds none.
inline constexpr BYTE VUSK_DEFAULT_UMID_LABEL[16] = {0x00, 0x00, 0x00, 0x00, 0x06, 0x0A, 0x2B, 0x34,
                                                     0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00};

struct tagVUSKStorageDescriptor {
    KQMediaType type;
    GUID filetype;
    BSTR root;
    BSTR description;
    uint32_t flags;
};

struct tagVUSKStorageDescriptor2 {
    tagVUSKStorageDescriptor desc;
    KQStorageFileType recordingtype;
    uint32_t adaptertype;
    uint32_t storagetype;
    uint32_t diskVolumeId;
};

struct tagVUSKStorageDescriptorArray {
    uint32_t count;
    tagVUSKStorageDescriptor* pstgdesc;
};

struct tagVUSKStorageDescriptorArray2 {
    uint32_t count;
    tagVUSKStorageDescriptor2* pstgdesc;
};

struct tagVUSKLookupCriteria {
    double start;
    double stop;
    uint32_t flags;
    uint32_t depth;
    GUID qid;
};

struct tagVUSKLookupResult {
    tagVUSKDataSourceArray adsrc;
};

enum tagVUSKChannelEventType : uint32_t {
    VUSKChannelEventTypeAdded = 0,
    VUSKChannelEventTypeRemoved = 1,
    VUSKChannelEventTypeUpdated = 2,
    VUSKChannelEventTypeReset = 3,
};

struct tagVUSKChannelEvent {
    tagVUSKChannelEventType type;
    tagVUSKChannel channel;
    tagVUSKDataSourceArray adsrc;
    tagVUSKQualityDescriptorArray aqual;
};

struct tagVUSKMonitorRootArray {
    uint32_t count;
    BSTR* proots;
};

struct tagVUSKProjectInfoArray {
    uint32_t count;
    BSTR* ppaths;
    GUID* pids;
};

struct tagVUSKChannelConsumerSpan {
    double start;
    double stop;
    tagVUSKChannel channel;
    uint32_t count;
    BSTR* pids;
};

struct tagVUSKChannelConsumerArray {
    uint32_t count;
    tagVUSKChannelConsumerSpan* pspans;
};

struct tagVUSK_ADAPTER_INFO {
    GUID clsid;
    wchar_t name[64];
    wchar_t version[16];
};

wchar_t* VUSKCreateListenerId(const wchar_t* unused);
void VUSKDestroyListenerId(wchar_t* id);

void VUSKReleaseStorageDescriptor(tagVUSKStorageDescriptor& descriptor);
void VUSKReleaseStorageDescriptorArray(tagVUSKStorageDescriptorArray& array);
void VUSKReleaseStorageDescriptor2(tagVUSKStorageDescriptor2& descriptor);
void VUSKReleaseStorageDescriptorArray2(tagVUSKStorageDescriptorArray2& array);

// The destination gets copies of its own of both strings; a null clip name
// copies as null. The destination's previous strings are not freed.
HRESULT VUSKCopyDataSource(tagVUSKDataSource& destination, const tagVUSKDataSource& source);
// Null when a copy fails: nothing half-copied is handed out.
tagVUSKDataSource* VUSKDuplicateDataSources(const tagVUSKDataSource* sources, uint32_t count);
void VUSKReleaseDataSource(tagVUSKDataSource& source);
void VUSKReleaseDataSources(tagVUSKDataSource* sources, uint32_t count);
void VUSKReleaseChannelEvent(tagVUSKChannelEvent& event);
void VUSKReleaseClipInfos(tagVUSKClipInfo* infos, uint32_t count);
void VUSKReleaseMonitorRootArray(tagVUSKMonitorRootArray& array);
void VUSKReleaseProjectInfoArray(tagVUSKProjectInfoArray& array);
void VUSKReleaseChannelConsumerArray(tagVUSKChannelConsumerArray& array);
void VUSKReleaseLookupResult(tagVUSKLookupResult& result);

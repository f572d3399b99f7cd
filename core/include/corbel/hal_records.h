// The records the hardware abstraction layers (HALs) exchange with the media
// core, and the faces of the video and audio controls that corbel calls.
// The size fields carry each record's size in this build; the HAL's own
// fields are carried as received.
#pragma once

#include <platform/com.h>

#include <cstdint>

struct tagKQHwInfo {
    DWORD dwValue1;
    DWORD dwValue2;
    GUID clsidHal;
    DWORD dwValue3;
    DWORD dwValue4;
    DWORD dwValue5;
    wchar_t szName[64];
};

enum KQVideoConfig : LONG {
    KQVC_Custom = 1,
    KQVC_NTSC = 2,
    KQVC_PAL = 4,
    KQVC_Film = 8,
    KQVC_HD = 64,
    KQVC_DV25 = 256,
};

// Hardware attributes of a video format.
constexpr DWORD KQHWATTR_REDUCED_WORKING_RES = 0x1;
constexpr DWORD KQHWATTR_CLASS_2 = 0x2;
constexpr DWORD KQHWATTR_DEFAULT = 0x8;
constexpr DWORD KQHWATTR_PSF = 0x10;
constexpr DWORD KQHWATTR_NTSC_J = 0x800;
constexpr DWORD KQHWATTR_CLASS_1000 = 0x1000;
constexpr DWORD KQHWATTR_CLASS_2000 = 0x2000;
constexpr DWORD KQHWATTR_STEREOSCOPIC = 0x4000;
inline DWORD KQHWFilmRasterCode(DWORD attributes)
{
    return attributes >> 20;
}

struct tagKQHwVideoFormat {
    DWORD dwSize;
    DWORD dwVersion; // 3
    LONG videoConfig;
    double dFrameRate;
    DWORD dwWidth;
    DWORD dwHeight;
    GUID idImageFormat;
    GUID idImageFormatAlpha;
    LONG fieldDominance;
    DWORD dwAspectNumerator;
    DWORD dwAspectDenominator;
    DWORD dwAttributes;
    DWORD dwAncillaryLines;
};

struct tagKQHwVideoStorageFormat {
    DWORD dwSize;
    tagKQHwVideoFormat format;
    DWORD dwHalFields[4];
    DWORD vcid;
    DWORD dwFromProject; // 1 when filled from the project
    double dRatio;
    DWORD dwHalFurther[8];
};

struct tagKQRESOLUTION {
    double width;
    double height;
};

// Flags of a compression record.
constexpr DWORD KQHWCOMP_RATIO = 0x1;
constexpr DWORD KQHWCOMP_DATARATE = 0x4;
constexpr DWORD KQHWCOMP_USABLE = 0x10;

struct tagKQHwVideoCompressionFormat {
    DWORD dwSize;
    DWORD dwHal1;
    wchar_t szName[64];
    DWORD vcid;
    DWORD dwFlags;
    double dValue;
    DWORD dwHal2;
    wchar_t szDataRateLabel[64];
};

DEFINE_GUID(IID_IKQHwVideoControl, 0xC91B5B90, 0x4D34, 0x11CF, 0x8F, 0x2D, 0x00, 0x20, 0xAF, 0x9E, 0x1C, 0x86);
DEFINE_GUID(IID_IKQHwAudioControl, 0x96F26900, 0x4D30, 0x11CF, 0x8F, 0x2D, 0x00, 0x20, 0xAF, 0x9E, 0x1C, 0x86);
DEFINE_GUID(CLSID_KQHwAudioControl, 0xD7FA2580, 0x8FDF, 0x11CE, 0x85, 0xB7, 0x00, 0xAA, 0x00, 0x62, 0x94, 0xA2);
DEFINE_GUID(IID_IKQHwErrorInfo, 0xF37EECD9, 0xFFC2, 0x11D1, 0x8C, 0x1B, 0x08, 0x00, 0x36, 0x03, 0x0E, 0x03);
DEFINE_GUID(IID_IKQHwWorkingResolutions, 0xF84F70AB, 0xC2C4, 0x11D2, 0x98, 0xCE, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x6A);
DEFINE_GUID(IID_IKQHwStorage, 0x43944940, 0x6159, 0x11CF, 0x8E, 0xE2, 0x00, 0xA0, 0x24, 0x29, 0xB9, 0x16);

// The video HAL's answer to its creation when it met a start-up error.
constexpr HRESULT KQHW_S_STARTUP_ERROR = static_cast<HRESULT>(0x562E340C);
// Working or host resolution not supported.
constexpr HRESULT KQHW_E_RES_NOT_SUPPORTED = static_cast<HRESULT>(0xD62E2C06);
// A path lookup made while no video HAL is in use.
constexpr HRESULT KQHW_E_NO_VIDEO_HAL = static_cast<HRESULT>(0xD62E3401);

// Records one at a time: S_OK while records remain, S_FALSE at the end. The
// caller presets the size field of each record.
struct IEnumKQHwVideoFormat : IUnknown {
    STDMETHOD(Next)(ULONG count, tagKQHwVideoFormat* records, ULONG* fetched) PURE;
};

struct IEnumKQHwVideoCompressionFormat : IUnknown {
    STDMETHOD(Next)(ULONG count, tagKQHwVideoCompressionFormat* records, ULONG* fetched) PURE;
};

struct IKQHwEnumVideoInputs;
struct IKQHwEnumVideoOutputs;
struct IKQHwEnumStorageBitDepths;
struct IKQHwEnumColorSpaces;
struct IKQHwEnumDVEFilters;
struct IKQHwMediaStores;
struct IKQImage;

// What a HAL control of any kind answers first.
struct IKQHwControl : IUnknown {
    STDMETHOD(GetInfo)(tagKQHwInfo* info) PURE; // 3
};

// One entry of a playlist: its type (0 to 9), the media time it covers and,
// for a rendered entry, the expression it is built from.
struct tagKQHwPlaylistEntry {
    DWORD dwSize;
    DWORD dwType;
    int64_t llStart;
    int64_t llDuration;
    IUnknown* pExpression;
};

// The input or output settings of a video connector (80 bytes; the third
// word is non-zero in settings that were read).
struct tagKQHwIOSettings {
    DWORD dwWords[20];
};
static_assert(sizeof(tagKQHwIOSettings) == 80);

// Called after the play-state changes that report something: the value
// given with the callback and the player's status word.
using KQHwPlayStateCallback = void (*)(void* value, DWORD status);

// The video HAL's control, in its slot order (the number after each operation).
struct IKQHwVideoControl : IKQHwControl {
    STDMETHOD(RenderEntry)(const tagKQHwPlaylistEntry* entry) PURE;                         // 4
    STDMETHOD(Synchronize)(const void* value) PURE;                                         // 5
    STDMETHOD(SetPlaylistEntry)(ULONG index, const tagKQHwPlaylistEntry* entry) PURE;       // 6
    STDMETHOD(SelectPlaylist)(ULONG index) PURE;                                            // 7
    STDMETHOD(ReadyStreams)() PURE;                                                         // 8
    STDMETHOD(Flush)(ULONG client, int64_t start, int64_t duration) PURE;                   // 9
    STDMETHOD(FlushAll)() PURE;                                                             // 10
    STDMETHOD(SetPlayState)(LONG state) PURE;                                               // 11
    STDMETHOD(GetPlayState)(LONG* state) PURE;                                              // 12
    STDMETHOD(PlayAt)(LONG a, LONG b) PURE;                                                 // 13
    STDMETHOD(GetPlayRange)(LONG* range) PURE;                                              // 14: two values
    STDMETHOD(SetPlayerValues)(LONG a, LONG b, LONG c, LONG d) PURE;                        // 15
    STDMETHOD(GetPlayerValues)(LONG* first, LONG* second) PURE;                             // 16: two pairs
    STDMETHOD(SetPlayerValue)(LONG value) PURE;                                             // 17
    STDMETHOD(GetPlayerValue)(LONG* value) PURE;                                            // 18
    STDMETHOD(SetPlayStateCallback)(KQHwPlayStateCallback callback, void* value) PURE;      // 19
    STDMETHOD(SetPlayerClient)(IUnknown* client, LONG value) PURE;                          // 20
    STDMETHOD(SetCaptureMode)(BOOL on, const tagKQHwVideoStorageFormat* format) PURE;       // 21
    STDMETHOD(IsHalInCaptureMode)(BOOL* capturing, tagKQHwVideoStorageFormat* copy) PURE;   // 22
    STDMETHOD(Reserved23)() PURE;                                                           // 23
    STDMETHOD(GetInputSettings)(tagKQHwIOSettings* settings) PURE;                          // 24
    STDMETHOD(SetInputSettings)(const tagKQHwIOSettings* settings) PURE;                    // 25
    STDMETHOD(EnumVideoInputs)(IKQHwEnumVideoInputs** out) PURE;                            // 26
    STDMETHOD(GetVideoFormats)(IEnumKQHwVideoFormat** formats) PURE;                        // 27
    STDMETHOD(GetVideoStorageFormat)(tagKQHwVideoStorageFormat* format) PURE;               // 28
    STDMETHOD(SetVideoStorageFormat)(const tagKQHwVideoStorageFormat* format) PURE;         // 29
    STDMETHOD(EnumCompressionFormats)                                                       // 30
    (const tagKQHwVideoFormat* format, IEnumKQHwVideoCompressionFormat** compressions, double frameRate,
     LONG value) PURE;
    STDMETHOD(Reserved31)() PURE;                                                           // 31
    STDMETHOD(IsFixedSizeCompression)(DWORD vcid, BOOL* fixed) PURE;                        // 32
    // The record's first word is its size (12); the third holds the capability flags.
    STDMETHOD(GetCapabilities)(DWORD* record, const tagKQHwVideoStorageFormat* format) PURE; // 33
    STDMETHOD(SetOutputOptions)(const DWORD* record) PURE;                                  // 34: size, flags
    STDMETHOD(PrepareImagePlaylist)() PURE;                                                 // 35
    STDMETHOD(GetPlayerInteger)(LONG* value) PURE;                                          // 36
    STDMETHOD(SetPlayerRecord)(const DWORD* record) PURE;                                   // 37
    STDMETHOD(GetPlaySpeed)(double* speed) PURE;                                            // 38
    STDMETHOD(SetPlaySpeed)(double speed, LONG a, LONG b, LONG c, LONG d) PURE;             // 39
    STDMETHOD(GetMediaStores)(IKQHwMediaStores** stores) PURE;                              // 40
    STDMETHOD(GetDisplayImage)(IKQImage** image) PURE;                                      // 41
    STDMETHOD(DisplayImage)(IKQImage* image) PURE;                                          // 42
    STDMETHOD(EnumStorageBitDepths)(const tagKQHwVideoStorageFormat* format, IKQHwEnumStorageBitDepths** out) PURE; // 43
    STDMETHOD(GetOutputValue)(DWORD key, DWORD* value) PURE;                                // 44
    STDMETHOD(GetInputValue)(DWORD key, DWORD* value) PURE;                                 // 45
    STDMETHOD(GetOutputSettings)(tagKQHwIOSettings* settings) PURE;                         // 46
    STDMETHOD(SetOutputSettings)(const tagKQHwIOSettings* settings) PURE;                   // 47
    STDMETHOD(EnumVideoOutputs)(IKQHwEnumVideoOutputs** out) PURE;                          // 48
    STDMETHOD(UnregisterDebugCommands)() PURE;                                              // 49
    STDMETHOD(GetSyncSource)(IUnknown** source) PURE;                                       // 50
    STDMETHOD(GetOutputConverter)(IUnknown** converter) PURE;                               // 51
    STDMETHOD(EnumDVEFilters)(IKQHwEnumDVEFilters** out) PURE;                              // 52
    STDMETHOD(GetLowerValue)(DWORD* value) PURE;                                            // 53
    STDMETHOD(GetEffectsInfo)(DWORD* record) PURE;                                          // 54: size, flags, count
    // Whether the storage of a descriptor (its two storage values) can take
    // the format: in real time (first) and with its second stream (second).
    STDMETHOD(TestStorage)                                                                  // 55
    (DWORD value1, DWORD value2, const tagKQHwVideoStorageFormat* format, BOOL* first, BOOL* second) PURE;
    STDMETHOD(GetLowerObject)(IUnknown** out) PURE;                                         // 56
    STDMETHOD(EnumColorSpaces)(const tagKQHwVideoStorageFormat* format, IKQHwEnumColorSpaces** out) PURE; // 57
    STDMETHOD_(BOOL, HasHDXCapability)() PURE;                                              // 58
    // Looks a media file up in the stores: the name the stores know it by and
    // its alpha companion (buffers of `characters` each), and its store.
    STDMETHOD(FindMediaFile)                                                                // 59
    (const wchar_t* name, BOOL check, DWORD characters, wchar_t* first, wchar_t* second, LONG* storeIndex) PURE;
    STDMETHOD(SetPlaybackRate)(double rate) PURE;                                           // 60
    STDMETHOD(IsRateSupported)(double rate) PURE;                                           // 61
};

struct IKQHwWorkingResolutions : IUnknown {
    STDMETHOD(EnumWorkingResolutions)(const tagKQHwVideoStorageFormat* format, IEnumKQHwVideoFormat** formats) PURE;
};

// One storage bit depth the HAL offers for a video format: the image format
// that stores it and its bits per channel (8, 10, 16 or 32).
struct KQHwStorageType {
    DWORD dwSize;
    GUID idImageFormat;
    DWORD dwBitDepth;
};

struct IEnumKQHwStorageType : IUnknown {
    STDMETHOD(Next)(ULONG count, KQHwStorageType* records, ULONG* fetched) PURE;
};

// {87C9A587-B433-4059-953E-7496621CF48A}
DEFINE_GUID(IID_IKQHwStorageBitDepths, 0x87C9A587, 0xB433, 0x4059, 0x95, 0x3E, 0x74, 0x96, 0x62, 0x1C, 0xF4, 0x8A);

// The storage bit depths, answered by the video control to QueryInterface.
struct IKQHwStorageBitDepths : IUnknown {
    STDMETHOD(EnumStorageBitDepths)(const tagKQHwVideoFormat* format, IEnumKQHwStorageType** depths) PURE;
};

// What an audio HAL's driver says of itself, as the audio control hands it
// on: 164 bytes, no pointers.
struct tagKQHwAudioInfo {
    std::uint32_t size;     // 164
    std::uint32_t reserved; // 0
    GUID category;          // the audio HAL category
    std::uint32_t value1;
    std::uint32_t value2;
    std::uint32_t value3;
    char16_t name[64]; // display name with its terminator
};
static_assert(sizeof(tagKQHwAudioInfo) == 164);

// The channels and capabilities of the audio HAL's current protocol: 24 bytes.
struct tagKQHwAudioFormat {
    std::uint32_t size;     // 24
    std::uint32_t reserved; // 0
    std::uint32_t version;  // 0x01100001
    std::uint16_t inputs;   // record channels
    std::uint16_t outputs;  // output channels
    std::uint16_t inputs2;  // the input count again
    std::uint16_t unused;   // 0xFFFF
    std::uint32_t caps;     // capability mask; bits 8 to 19 are the sample rates
};
static_assert(sizeof(tagKQHwAudioFormat) == 24);

// The audio description in the form documents keep of both HALs: the
// category stands in the HAL identifier's place.
inline tagKQHwInfo KQHwInfoFromAudioInfo(const tagKQHwAudioInfo& audio)
{
    tagKQHwInfo info{};
    info.dwValue1 = audio.size;
    info.dwValue2 = audio.reserved;
    info.clsidHal = audio.category;
    info.dwValue3 = audio.value1;
    info.dwValue4 = audio.value2;
    info.dwValue5 = audio.value3;
    for (int i = 0; i < 63 && audio.name[i]; ++i)
        info.szName[i] = static_cast<wchar_t>(audio.name[i]);
    return info;
}

struct IQBHwEnumAudioProtocols;

// The audio control. Slots 3 to 20 are the generic hardware control's; the
// ones this system does not use answer E_NOTIMPL. The input format of slots
// 21 and 22 is the audio module's 76-byte channel format.
struct IKQHwAudioControl : IUnknown {
    STDMETHOD(GetHwInfo)(tagKQHwAudioInfo* info) PURE;
    STDMETHOD(Unsupported4)(void*) PURE;
    STDMETHOD(Unsupported5)(void*) PURE;
    STDMETHOD(Unsupported6)(void*, void*) PURE;
    STDMETHOD(Unsupported7)(void*) PURE;
    STDMETHOD(Unsupported8)() PURE;
    STDMETHOD(Unsupported9)(void*, void*, void*, void*, void*) PURE;
    STDMETHOD(Unsupported10)() PURE;
    // 1 idle, 0 record.
    STDMETHOD(SetMode)(int mode) PURE;
    STDMETHOD(GetMode)(int* mode) PURE;
    STDMETHOD(Unsupported13)(void*, void*) PURE;
    STDMETHOD(Unsupported14)(void*) PURE;
    STDMETHOD(Unsupported15)(void*, void*, void*, void*) PURE;
    STDMETHOD(Unsupported16)(void*, void*) PURE;
    STDMETHOD(Unsupported17)(void*) PURE;
    STDMETHOD(Unsupported18)(void*) PURE;
    STDMETHOD(Unsupported19)(void*, void*) PURE;
    STDMETHOD(Unsupported20)(void*, void*) PURE;
    STDMETHOD(SetInputFormat)(BOOL enable, const void* format) PURE;
    STDMETHOD(GetInputFormat)(BOOL* on, void* format) PURE;
    STDMETHOD(SetInputConfigSink)(DWORD key, IUnknown* sink) PURE;
    STDMETHOD(GetHwFormat)(tagKQHwAudioFormat* format) PURE;
    STDMETHOD(SetSampleRate)(DWORD rate) PURE;
    STDMETHOD(GetSampleRate)(DWORD* rate) PURE;
    // -1 stands for any kind or index: S_OK, S_FALSE or E_INVALIDARG.
    STDMETHOD(IsProtocolAvailable)(int kind, int index) PURE;
    STDMETHOD(SetProtocol)(int kind, int index) PURE;
    STDMETHOD(GetProtocol)(int* kind, int* index) PURE;
    STDMETHOD(GetInputLevels)(DWORD first, DWORD count, float* levels) PURE;
    STDMETHOD(GetInputGains)(DWORD first, DWORD count, float* gains) PURE;
    STDMETHOD(SetInputGain)(DWORD key, DWORD channel, float gain) PURE;
    STDMETHOD(EnumAudioProtocols)(IQBHwEnumAudioProtocols** out) PURE;
    STDMETHOD(SuspendFileAccess)(BOOL suspend) PURE;
};

// The video HAL's error collection: the first error code and the texts of
// the errors met since the last clearing, one per line.
struct IKQHwErrorInfo : IUnknown {
    STDMETHOD(SetErrorCode)(HRESULT code) PURE;
    // The first error code itself, 0 when there is none.
    STDMETHOD(GetErrorCode)() PURE;
    STDMETHOD(GetErrorText)(wchar_t** text) PURE; // CoTaskMemAlloc memory, null when empty
    STDMETHOD(ClearErrors)() PURE;
};
using IKQHwError = IKQHwErrorInfo;

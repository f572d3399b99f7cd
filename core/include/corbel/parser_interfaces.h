// The vocabulary every media file parser of the system speaks: a parser object
// opened on a file hands out one stream parser per stream type (pictures,
// sound); companion interfaces carry source metadata, colour handling, LUTs,
// embedded audio, layers and the R3D controls.
//
// Reading order: create by class identifier, OpenFile(path, 0x30000001),
// HasStream, GetStreamParser, GetStreamFormat, ReadImage / ReadSamples,
// release the stream parsers, then the parser. Writing order: create,
// GetCapabilities(1, type), SetStreamFormat, SetSettings, OpenFile(path,
// 0x30000002), GetStreamParser, WriteImage / WriteSamples, Verify, Close.
#pragma once

#include <corbel/kq_audio.h>

#include <platform/com.h>
#include <platform/cstring.h>

struct IKQImage;
struct IKQFileList;
struct ILUT;
struct IMobChainInfo;
struct IKQHwDefragAdviseSink;
struct tagEDGECODE;
struct tagKQRedDecodeSettings;
struct tagKQRedSettingValues;
struct tagKQRedDecodeOptions;

// Stream types.
constexpr ULONG KQ_STREAM_IMAGE = 1;
constexpr ULONG KQ_STREAM_AUDIO = 2;

// Open mode word.
constexpr ULONG KQ_OPEN_READ = 0x1;
constexpr ULONG KQ_OPEN_WRITE = 0x2;
constexpr ULONG KQ_OPEN_DISPOSITION_MASK = 0xF0;
constexpr ULONG KQ_OPEN_HIDDEN = 0x100;
constexpr ULONG KQ_OPEN_SINGLE_FILE = 0x10000000;
constexpr ULONG KQ_OPEN_EXACT_PATH = 0x20000000;
constexpr ULONG KQ_OPEN_FLAGS_MASK = 0xCFFFFFFF;

// Capability word: one file holds the whole clip.
constexpr ULONG KQ_CAPS_STREAM_FILE = 0x01;

// A buffer or format too small for an audio format.
constexpr HRESULT KQ_E_AUDIO_BUFFER_TOO_SMALL = static_cast<HRESULT>(0x80044074u);
// A header text handed out without the characters that a batch or project file cannot hold.
constexpr HRESULT KQ_S_TEXT_CLEANED = MAKE_HRESULT(0, FACILITY_ITF, 0x4075);
// A sound read that kept the channels its stream declares of frames that hold
// more; the words that name them are on the calling thread's error record.
constexpr HRESULT KQ_S_CHANNELS_LEFT_OUT = MAKE_HRESULT(0, FACILITY_ITF, 0x4076);
// A sound read that left out the bytes past the last whole sample frame of its
// stream's last packet, or a length or read of a stream whose file holds less
// than its header gives (a sound file cut short); the words that name them are
// on the calling thread's error record.
constexpr HRESULT KQ_S_BYTES_LEFT_OUT = MAKE_HRESULT(0, FACILITY_ITF, 0x4077);

// The image stream format record (56 bytes; the caller sets the size first).
struct tagKQImageStreamFormat {
    ULONG size;
    LONG frames;
    LONG width;
    LONG height;
    USHORT components;
    USHORT bitsPerPixel;
    ULONG layout;
    BOOL hasAlpha;
    ULONG reserved1;
    double frameRate;
    double pixelAspect;
    ULONG writerValue;
    ULONG reserved2;
};
static_assert(sizeof(tagKQImageStreamFormat) == 56);

// The audio stream format record: the size (8) and a format the caller owns.
// In memory it is a ULONG and a pointer, whatever the pointer's width.
struct tagKQAudioStreamFormat {
    ULONG size;
    WAVEFORMATEX* format;
};
constexpr ULONG KQ_AUDIO_STREAM_FORMAT_SIZE = 8;
constexpr ULONG KQ_IMAGE_STREAM_FORMAT_SIZE = 56;

// The channel routing of a written stream (48 bytes).
struct tagStreamRouteDesc {
    DWORD words[12];
};

// {A54A9D81-10A7-11CF-AFAD-00AA00629284}
DEFINE_GUID(IID_IKQMediaFileParser, 0xA54A9D81, 0x10A7, 0x11CF, 0xAF, 0xAD, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84);
// {A54A9D85-10A7-11CF-AFAD-00AA00629284}
DEFINE_GUID(IID_IKQImageStreamParser, 0xA54A9D85, 0x10A7, 0x11CF, 0xAF, 0xAD, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84);
// {B6CD0510-156F-11CF-8F24-0020AF9E1C86}
DEFINE_GUID(IID_IKQAudioStreamParser, 0xB6CD0510, 0x156F, 0x11CF, 0x8F, 0x24, 0x00, 0x20, 0xAF, 0x9E, 0x1C, 0x86);
// {CA15DE85-1135-4388-863D-8A110F6E6045}
DEFINE_GUID(IID_IKQParserSourceInfo, 0xCA15DE85, 0x1135, 0x4388, 0x86, 0x3D, 0x8A, 0x11, 0x0F, 0x6E, 0x60, 0x45);
// {5B0E6C2A-8D1F-4E77-9A3B-2C61D4E8F190}
DEFINE_GUID(IID_IKQSoundPlacement, 0x5B0E6C2A, 0x8D1F, 0x4E77, 0x9A, 0x3B, 0x2C, 0x61, 0xD4, 0xE8, 0xF1, 0x90);
// {A91E8F7F-2556-4C4B-A76F-267535249ECE}
DEFINE_GUID(IID_IKQColorManagedParser, 0xA91E8F7F, 0x2556, 0x4C4B, 0xA7, 0x6F, 0x26, 0x75, 0x35, 0x24, 0x9E, 0xCE);
// {5E0C7A41-93D2-4F6B-B8A1-2C4D7E9F1036}
DEFINE_GUID(IID_IKQOrderedImageWriter, 0x5E0C7A41, 0x93D2, 0x4F6B, 0xB8, 0xA1, 0x2C, 0x4D, 0x7E, 0x9F, 0x10, 0x36);
// {9C1613E6-62BC-4C4B-9B12-6ADFE9A77A44}
DEFINE_GUID(IID_IKQParserLUTInfo, 0x9C1613E6, 0x62BC, 0x4C4B, 0x9B, 0x12, 0x6A, 0xDF, 0xE9, 0xA7, 0x7A, 0x44);
// {902A1E50-0F1E-11D4-8C61-0090275AE3C7}
DEFINE_GUID(IID_IKQEmbeddedAudioStream, 0x902A1E50, 0x0F1E, 0x11D4, 0x8C, 0x61, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {82553CDC-ECA6-11D4-8096-080036EBCB03}
DEFINE_GUID(IID_IKQAudioStreamInfo, 0x82553CDC, 0xECA6, 0x11D4, 0x80, 0x96, 0x08, 0x00, 0x36, 0xEB, 0xCB, 0x03);
// {1A2DBA01-BCDE-11D4-B4C3-00D0B70F6ED5}
DEFINE_GUID(IID_IKQPhotoshopLayerStreamParser, 0x1A2DBA01, 0xBCDE, 0x11D4, 0xB4, 0xC3, 0x00, 0xD0, 0xB7, 0x0F, 0x6E,
            0xD5);
// {BB3B06EB-A331-485E-83B8-0FA83B671059}
DEFINE_GUID(IID_IKQMetaDataParser, 0xBB3B06EB, 0xA331, 0x485E, 0x83, 0xB8, 0x0F, 0xA8, 0x3B, 0x67, 0x10, 0x59);
// {03E419E9-68CC-41EF-A501-587040985DE6}
DEFINE_GUID(IID_IKQRedParser, 0x03E419E9, 0x68CC, 0x41EF, 0xA5, 0x01, 0x58, 0x70, 0x40, 0x98, 0x5D, 0xE6);
// {D64A6934-48E3-4D3F-9849-F93BDA10DC32}
DEFINE_GUID(IID_IKQParserFileSettings, 0xD64A6934, 0x48E3, 0x4D3F, 0x98, 0x49, 0xF9, 0x3B, 0xDA, 0x10, 0xDC, 0x32);
// {F4364625-A815-47A1-AC98-AF2FCB610D35}
DEFINE_GUID(IID_IKQParserPrefetchOptimisation, 0xF4364625, 0xA815, 0x47A1, 0xAC, 0x98, 0xAF, 0x2F, 0xCB, 0x61, 0x0D,
            0x35);
// The hardware-clip face of a parser, which derives from the video HAL's clip face and
// shares its identifier.
// {E729FE35-D685-11CF-885E-00AA006D38F7}
DEFINE_GUID(IID_IKQHwAudioClip, 0xE729FE35, 0xD685, 0x11CF, 0x88, 0x5E, 0x00, 0xAA, 0x00, 0x6D, 0x38, 0xF7);
// The clip-format kind that asks for rate and channels in a 16-byte record.
// {25A927EC-C66B-11D0-B5EF-00A0C906817C}
DEFINE_GUID(KQ_CLIPFORMAT_AUDIO_RATE, 0x25A927EC, 0xC66B, 0x11D0, 0xB5, 0xEF, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x7C);

struct IKQMediaFileParser : IUnknown {
    STDMETHOD(Open)(LPCWSTR path, ULONG mode, ULONG reserved) PURE;
    STDMETHOD(OpenFileList)(IKQFileList* list, ULONG mode) PURE;
    STDMETHOD(OpenFile)(LPCWSTR path, ULONG mode) PURE;
    STDMETHOD(Close)() PURE;
    STDMETHOD(CanOpen)(LPCWSTR path) PURE;
    STDMETHOD(HasStream)(ULONG type, BOOL* present) PURE;
    // `format` is a tagKQImageStreamFormat or an array of `count` tagKQAudioStreamFormat.
    STDMETHOD(SetStreamFormat)(ULONG type, ULONG count, void* format) PURE;
    STDMETHOD(GetStreamFormat)(ULONG type, ULONG index, void* format) PURE;
    STDMETHOD(GetStreamParser)(ULONG type, ULONG index, REFIID riid, void** out) PURE;
    STDMETHOD(GetCapabilities)(ULONG mode, ULONG type, ULONG* capabilities) PURE;
    STDMETHOD(EditSettings)(ULONG reserved, void** blob, ULONG* size) PURE;
    STDMETHOD(SetSettings)(const void* blob, ULONG size) PURE;
    STDMETHOD(GetCompressionName)(LPWSTR buffer, LONG length) PURE;

protected:
    ~IKQMediaFileParser() = default;
};

struct IKQImageStreamParser : IUnknown {
    STDMETHOD(ReadImage)(IKQImage* image, LONG frame) PURE;
    STDMETHOD(WriteImage)(IKQImage* image, LONG frame) PURE;
    STDMETHOD(Reserved1)(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) PURE;
    STDMETHOD(SetOption)(ULONG option, BOOL value) PURE;
    STDMETHOD(Reserved2)(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) PURE;

protected:
    ~IKQImageStreamParser() = default;
};

struct IKQAudioStreamParser : IUnknown {
    STDMETHOD(GetFormat)(void* buffer, LONG* size) PURE;
    STDMETHOD(GetLength)(LONGLONG* frames) PURE;
    STDMETHOD(ReadSamples)(IKQAudio* buffer, LONGLONG start, ULONG* count) PURE;
    STDMETHOD(WriteSamples)(IKQAudio* buffer, LONGLONG position) PURE;
    STDMETHOD(Verify)(LONG kind, ULONGLONG size, ULONG flags, IKQHwDefragAdviseSink* sink) PURE;

protected:
    ~IKQAudioStreamParser() = default;
};

struct IKQParserSourceInfo : IUnknown {
    STDMETHOD(GetTimecode)(LONG* hours, LONG* minutes, LONG* seconds, LONG* frames, double* rate, BYTE* dropFrame) PURE;
    STDMETHOD(GetEdgeCode)(tagEDGECODE* code) PURE;
    // Length in characters; the scan reads it as the clip's tape name. S_FALSE when the
    // name was cut to the buffer; KQ_S_TEXT_CLEANED when the header's text held characters
    // that a batch or project file cannot hold and the name came without them.
    STDMETHOD(GetSourceName)(LONG length, LPWSTR buffer) PURE;
    // Three runs of 256 bins (red, green, blue); count at least 768.
    STDMETHOD(GetHistogram)(float* values, LONG count) PURE;
    STDMETHOD(SetTimecode)
    (LONG hours, LONG minutes, LONG seconds, LONG frames, LONG rateNumerator, LONG rateDenominator,
     LONG dropFrame) PURE;
    STDMETHOD(SetEdgeCode)(const tagEDGECODE* code) PURE;
    STDMETHOD(SetSourceName)(LPCWSTR name) PURE;

protected:
    ~IKQParserSourceInfo() = default;
};

// A file whose sound streams are placed against its pictures by their time
// stamps: `lead` is the sample frames by which sound stream `index` starts after
// the first picture, negative when it starts before it (the sample under the
// picture's time then being sample -lead).
struct IKQSoundPlacement : IUnknown {
    STDMETHOD(GetSoundLead)(ULONG index, LONGLONG* lead) PURE;

protected:
    ~IKQSoundPlacement() = default;
};

struct IKQColorManagedParser : IUnknown {
    STDMETHOD(GetColorSpace)(GUID* id) PURE;
    STDMETHOD(SetUIFlags)(LONG flags) PURE;
    STDMETHOD(SetLUTPreset)(LONG preset) PURE;
    STDMETHOD(SetLUTOption)(LONG option) PURE;

protected:
    ~IKQColorManagedParser() = default;
};

// An image writer that takes WriteImage from several threads at once after
// BeginOrderedWrites: each call converts and codes its frame by itself and the
// frames reach the file in the order of their numbers, from `firstFrame` on. A
// failed frame breaks the writer: every waiting and later call answers its code.
// AbortOrderedWrites breaks it from outside (a frame that will never come would
// hold back every frame behind it).
struct IKQOrderedImageWriter : IUnknown {
    STDMETHOD(BeginOrderedWrites)(LONG firstFrame) PURE;
    STDMETHOD(AbortOrderedWrites)(HRESULT reason) PURE;

protected:
    ~IKQOrderedImageWriter() = default;
};

struct IKQParserLUTInfo : IUnknown {
    // The current LUT without an added reference.
    STDMETHOD(GetLUT)(ILUT** lut) PURE;
    STDMETHOD(SetLUT)(IUnknown* source) PURE;
    STDMETHOD(GetHistogram)(float* values, LONG count) PURE;

protected:
    ~IKQParserLUTInfo() = default;
};

// The container that holds embedded sound, as an audio parser reads it.
struct IKQEmbeddedSource : IUnknown {
    // Reads `bytes` at the offset that `overlapped` carries.
    STDMETHOD(Read)(void* buffer, ULONG bytes, ULONG* read, void* overlapped) PURE;
    STDMETHOD(GetSize)(ULONG* bytes) PURE;
    STDMETHOD(GetMode)(ULONG* mode) PURE;

protected:
    ~IKQEmbeddedSource() = default;
};

struct IKQEmbeddedAudioStream : IUnknown {
    STDMETHOD(AttachStream)(WAVEFORMATEX format, IKQEmbeddedSource* source) PURE;
    STDMETHOD(GetEmbeddedOffset)(LONGLONG* offset) PURE;

protected:
    ~IKQEmbeddedAudioStream() = default;
};

struct IKQAudioStreamInfo : IUnknown {
    STDMETHOD(GetDataOffset)(ULONG* offset) PURE;

protected:
    ~IKQAudioStreamInfo() = default;
};

struct IKQPhotoshopLayerStreamParser : IUnknown {
    // `placement` receives four 32-bit values.
    STDMETHOD(ReadLayer)(LONG index, IKQImage* image, LONG* placement) PURE;
    STDMETHOD(GetLayerName)(ULONG index, CString* name) PURE;

protected:
    ~IKQPhotoshopLayerStreamParser() = default;
};

struct IKQMetaDataParser : IUnknown {
    // The result itself answers: 1 present, 0 absent.
    STDMETHOD(HasMetadata)(LPCWSTR name) PURE;
    // The result itself is the type: 0 float, 1 integer, 2 text, 3 unknown.
    STDMETHOD(GetMetadataType)(LPCWSTR name) PURE;
    STDMETHOD(GetMetadataFloat)(LPCWSTR name, double* value) PURE;
    STDMETHOD(GetMetadataInt)(LPCWSTR name, LONG* value) PURE;
    STDMETHOD(GetMetadataString)(LPCWSTR name, LPWSTR buffer, LONG length) PURE;
    // The bounds and defaults of the R3D setting values (harlen/red_settings.h).
    STDMETHOD(GetDecodeSettingsMaximum)(tagKQRedSettingValues* settings) PURE;
    STDMETHOD(GetDecodeSettingsMinimum)(tagKQRedSettingValues* settings) PURE;
    STDMETHOD(GetDecodeSettingsDefaults)(tagKQRedSettingValues* settings) PURE;
    STDMETHOD(GetClipCount)(LONG* count) PURE;
    STDMETHOD(GetISOCount)(LONG* count) PURE;
    STDMETHOD(GetISOValue)(LONG index, LONG* value) PURE;

protected:
    ~IKQMetaDataParser() = default;
};

struct IKQRedParser : IUnknown {
    STDMETHOD(GetDecodeSettings)(tagKQRedDecodeSettings* settings) PURE;
    STDMETHOD(SetDecodeSettings)(tagKQRedDecodeSettings* settings) PURE;
    STDMETHOD(ApplyDecodeSettings)() PURE;
    STDMETHOD(ResetDecodeSettings)() PURE;
    STDMETHOD(GetClipStrings)
    (LONG length1, LPWSTR text1, LONG length2, LPWSTR text2, LONG length3, LPWSTR text3, LONG length4,
     LPWSTR text4) PURE;
    STDMETHOD(GetDecodeOptions)(tagKQRedDecodeOptions* options) PURE;
    STDMETHOD(SetDecodeOptions)(tagKQRedDecodeOptions* options, LONG mode) PURE;

protected:
    ~IKQRedParser() = default;
};

struct IKQParserFileSettings : IUnknown {
    STDMETHOD(GetSettingsExtensions)(LPWSTR buffer, LONG length) PURE;
    STDMETHOD(LoadSettingsFile)(LPCWSTR path) PURE;
    STDMETHOD(SaveSettingsFile)(LPCWSTR path) PURE;

protected:
    ~IKQParserFileSettings() = default;
};

// The second settings face of a parser: the name of the settings file it uses.
// {63AB7306-0969-4E9C-B2F7-45801CB4C950}
DEFINE_GUID(IID_IKQParserSettingsFileName, 0x63AB7306, 0x0969, 0x4E9C, 0xB2, 0xF7, 0x45, 0x80, 0x1C, 0xB4, 0xC9, 0x50);

struct IKQParserSettingsFileName : IUnknown {
    // `length` wide characters, the terminating zero included.
    STDMETHOD(GetSettingsFileName)(LPWSTR buffer, LONG length) PURE;

protected:
    ~IKQParserSettingsFileName() = default;
};

struct IKQParserPrefetchOptimisation : IUnknown {
    STDMETHOD(SetPrefetch)(BOOL enable) PURE;
    STDMETHOD(Reserved1)(ULONG_PTR) PURE;
    STDMETHOD(Reserved2)(ULONG_PTR) PURE;
    STDMETHOD(QueryPrefetchState)() PURE;

protected:
    ~IKQParserPrefetchOptimisation() = default;
};

// Reached through the R3D parser object itself, never by QueryInterface.
struct IKQRemoteParserHelper : IUnknown {
    STDMETHOD(GetRemoteFrameSize)(ULONG index, ULONG* first, ULONG* second) PURE;
    STDMETHOD(GetRemoteClipInfo)(LONG* width, LONG* height, LONG* count1, LONG* count2) PURE;
    STDMETHOD(GetRemoteDescription)(LPWSTR buffer, LONG length) PURE;
    STDMETHOD(SetRemoteOption)(LONG option) PURE;
    STDMETHOD(Reserved)(ULONG_PTR) PURE;

protected:
    ~IKQRemoteParserHelper() = default;
};

// The hardware layer's view of a clip, as parsers answer it. The vocabulary
// belongs to the hardware layer; parsers implement every slot. The HAL names
// some slots otherwise: GetInfo = GetClipFormat, GetLength = GetClipLength,
// SetClipData = SetClipMetadata, GetClipData = GetClipMetadata,
// GetFileObject = GetClipOwner.
struct IKQHwClip : IUnknown {
    STDMETHOD(GetClipFormat)(const GUID* kind, void* record) PURE;
    STDMETHOD(GetClipLength)(LONGLONG* frames) PURE;
    STDMETHOD(SetClipMetadata)(ULONG kind, const void* data, ULONG length) PURE;
    // The blob is allocated with CoTaskMemAlloc; the caller frees it.
    STDMETHOD(GetClipMetadata)(ULONG kind, void** data, ULONG* length) PURE;
    STDMETHOD(SetClipOwner)(IMobChainInfo* owner) PURE;
    STDMETHOD(QueryClipPair)(ULONG a, ULONG b, ULONG* x, ULONG* y) PURE;
    STDMETHOD(GetClipOwner)(IMobChainInfo** owner) PURE;
    STDMETHOD(GetClipStreamOffset)(LONGLONG* offset) PURE;
    STDMETHOD(FlushClip)() PURE;
    STDMETHOD(GetClipFileTime)(FILETIME* time) PURE;

protected:
    ~IKQHwClip() = default;
};

struct IKQHwAudioClip : IKQHwClip {
    STDMETHOD(ReadClipAudio)(IKQAudio* buffer) PURE;
    STDMETHOD(AppendClipAudio)(IKQAudio* buffer) PURE;
    STDMETHOD(AcceptClipTriple)(ULONG a, ULONG b, ULONG c) PURE;
    STDMETHOD(SetClipRecord)(tagStreamRouteDesc route) PURE;

protected:
    ~IKQHwAudioClip() = default;
};

// The decode instruction of one R3D frame, as the R3D parser fills it and the
// decoder program receives it (688 bytes in the instruction map, little-endian).
struct tagKQRedInstruct {
    DWORD processingWord; // first word of the decoder's image-processing settings
    wchar_t path[260];    // clip file, terminated
    LONG frame;           // counted from 0
    DWORD mode;           // decode mode code: 'DFRP', 'DHRP', 'DHRG', 'DQRG', 'DERG', 'DSRG'
    DWORD settings[28];   // decode settings, in the R3D parser's order
    DWORD outputLayout;   // 0 three 16-bit planes, 1 interleaved 16-bit RGB, 2 8-bit four bytes per pixel
    BYTE readAhead;       // 0 decodes only the requested frame
    DWORD records[3][3];  // three settings records
};
constexpr ULONG KQ_RED_INSTRUCT_BYTES = 688;

// {F40304DA-DBD4-4CEC-9786-F46DBF1AACBD}
DEFINE_GUID(IID_IKQRedProcessHelper, 0xF40304DA, 0xDBD4, 0x4CEC, 0x97, 0x86, 0xF4, 0x6D, 0xBF, 0x1A, 0xAC, 0xBD);
// {0D0A65E9-F572-45F5-8F43-D14203A292A8}
DEFINE_GUID(CLSID_KQRedProcessHelper, 0x0D0A65E9, 0xF572, 0x45F5, 0x8F, 0x43, 0xD1, 0x42, 0x03, 0xA2, 0x92, 0xA8);

// The process-wide helper that decodes R3D frames in decoder processes, reading ahead.
struct IKQRedProcessHelper : IUnknown {
    // The decoded frame number with *buffer on the slot buffer that holds it
    // (the caller's until ReleaseFrame), or -1 with *buffer null.
    STDMETHOD_(LONG, DecodeFrame)(const tagKQRedInstruct* instruction, void** buffer) PURE;
    STDMETHOD(ReleaseFrame)(LONG frame) PURE;
    STDMETHOD(Lock)() PURE;
    STDMETHOD(Unlock)() PURE;
    STDMETHOD_(LONG, IsRocketMode)() PURE;
    STDMETHOD(Reserved)(ULONG_PTR, ULONG_PTR) PURE;

protected:
    ~IKQRedProcessHelper() = default;
};

// The QuickTime decoder manager: the process-wide object that hands every
// movie operation, one at a time, to the outside decoder program.
// {7774DB05-6972-11D4-81B2-0090271B98FE}
DEFINE_GUID(CLSID_KQQTManager, 0x7774DB05, 0x6972, 0x11D4, 0x81, 0xB2, 0x00, 0x90, 0x27, 0x1B, 0x98, 0xFE);
// {4F715326-7902-4996-A9FE-A0104B743852}
DEFINE_GUID(IID_IKQQTParser, 0x4F715326, 0x7902, 0x4996, 0xA9, 0xFE, 0xA0, 0x10, 0x4B, 0x74, 0x38, 0x52);
// {8C4D8109-E3B5-4D5B-8F35-D21199661E6A}
DEFINE_GUID(IID_IKQQTRefExport, 0x8C4D8109, 0xE3B5, 0x4D5B, 0x8F, 0x35, 0xD2, 0x11, 0x99, 0x66, 0x1E, 0x6A);

// A decoder that cannot hand out a frame in the form asked for: read again with the retry flag.
constexpr HRESULT KQ_S_QT_READ_AGAIN = 2000;
// A frame the decoder cannot hand out in any form.
constexpr HRESULT KQ_E_QT_UNREADABLE_FRAME = static_cast<HRESULT>(0x800707D0u);

struct IKQQTParser : IUnknown {
    STDMETHOD(CreateMovie)(LPCWSTR path, double rate, LONG videoTracks, LONG audioTracks, LONG* handle) PURE;
    STDMETHOD(OpenMovie)(LPCWSTR path, LONG* videoTracks, LONG* audioTracks, LONG* handle) PURE;
    STDMETHOD(CloseMovie)(LONG handle) PURE;
    STDMETHOD(SetExportSettings)(LONG handle, const void* data, ULONG size) PURE;
    // `settings` is replaced by a task-allocator copy when the decoder returns another size.
    STDMETHOD(EditExportSettings)
    (LONG handle, const tagKQImageStreamFormat* format, void** settings, ULONG* size, LONG* flag, double* rate,
     LPWSTR name, LONG nameLength) PURE;
    STDMETHOD(SetTimecode)
    (LONG handle, LONG hours, LONG minutes, LONG seconds, LONG frames, LONG rateNumerator, LONG rateDenominator,
     LONG dropFrame) PURE;
    STDMETHOD(GetTimecode)
    (LONG handle, LONG* hours, LONG* minutes, LONG* seconds, LONG* frames, double* rate, LONG* dropFrame) PURE;
    STDMETHOD(GetSourceName)(LONG handle, LONG length, LPWSTR buffer) PURE;
    STDMETHOD(GetVideoFormat)(LONG handle, LONG track, tagKQImageStreamFormat* format) PURE;
    STDMETHOD(SetVideoFormat)(LONG handle, LONG track, const tagKQImageStreamFormat* format) PURE;
    STDMETHOD(ReadVideoFrame)(LONG handle, LONG track, LONG frame, IKQImage* image, LONG retry, LONG level) PURE;
    STDMETHOD(WriteVideoFrame)
    (LONG handle, LONG track, LONG frame, IKQImage* image, DWORD pixelFormat, LONG rowBytes, BOOL videoLevels,
     LONG reserved) PURE;
    // The frame layout the decoder takes for a pixel format: pixel format,
    // width, height, row bytes, a reserved value and a deep-pixels flag.
    STDMETHOD(GetFrameLayout)(LONG handle, LONG track, LONG pixelFormat, LONG layout[6]) PURE;
    STDMETHOD(GetAudioFormat)(LONG handle, LONG track, WAVEFORMATEXTENSIBLE* format, LONGLONG* samples) PURE;
    STDMETHOD(SetAudioFormat)(LONG handle, LONG track, const WAVEFORMATEX* format) PURE;
    // Reads the buffer's count of samples from its start position into its
    // float planes; `read` receives the samples the decoder had.
    STDMETHOD(ReadAudioSamples)(LONG handle, LONG track, IKQAudio* buffer, ULONG* read) PURE;
    STDMETHOD(WriteAudioSamples)(LONG handle, LONG track, LONG bits, IKQAudio* buffer) PURE;
    // The sample frames by which the sound track's first sample follows the
    // movie's first picture by their time stamps; negative when it comes first.
    STDMETHOD(GetAudioLead)(LONG handle, LONG track, LONGLONG* lead) PURE;

protected:
    ~IKQQTParser() = default;
};

// The description of a reference movie's look: values that only the decoder
// reads, sent after the look's four 32-bit values.
struct tagKQQTReferenceLook {
    double value;
    LONG values[18];
};

// Reference-movie export through the same decoder; no module of the system uses it.
struct IKQQTRefExport : IUnknown {
    STDMETHOD(CreateReference)(LPCWSTR path, double rate, LONG value1, LONG value2, LONG* handle) PURE;
    STDMETHOD(SetReferenceValues)(LONG handle, LONG value1, LONG value2, LONG value3) PURE;
    STDMETHOD(AddReferenceMedia)(LONG handle, LPCWSTR path, const LONG values[7]) PURE;
    STDMETHOD(SetReferencePoster)(LONG handle, const LONG values[4], const DWORD* pixels) PURE;
    // Sends the three values, the entry count of the LUT tables, the
    // description (a tagKQQTReferenceLook) and the path; the tables of the LUT
    // manager's current LUT (red, green, blue forward tables of 32-bit floats)
    // travel in the data map. Without a LUT manager or a one-dimensional
    // current LUT the count is 0. E_POINTER for a null path or description.
    STDMETHOD(SetReferenceLook)
    (LONG handle, LONG value1, LONG value2, LPCWSTR path, LONG value3, const void* description) PURE;
    STDMETHOD(SetReferenceRegion)(LONG handle, const LONG values[4]) PURE;
    STDMETHOD(SetReferenceOption)(LONG handle, LONG value) PURE;

protected:
    ~IKQQTRefExport() = default;
};

// The file parser of RED camera clips (".R3D") and its two stream parsers.
// The clip is opened and described through the R3D kit's clip object; frames
// are decoded through the module's R3D decoding helper.
#pragma once

#include "red/red_decode_settings.h"
#include "server/module_state.h"
#include "still/dpx_lut_settings.h"

#include <corbel/parser_interfaces.h>
#include <harlen/red_settings.h>

#include <platform/simple_object.h>
#include <r3dkit/r3d_clip.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace harlen {

// Declares the parser object that opens a clip and the two stream objects that deliver its
// pictures and sound. The file parser owns the clip object and the decode settings; the streams
// hold plain pointers to the parser and the clip, and the picture stream asks the parser for
// settings, path and prefetch state on every read. Both streams pass reference counting on to the
// file parser, so holding a stream keeps the parser alive. A stream needs a successful Init before
// it can read, and its clip pointer has to be dropped before the clip object is destroyed.
class CKQMediaFileParserR3D;

// Delivers single frames into images the caller supplies. It has no count of its own, so its
// lifetime is not governed by Release on the stream but by the file parser.
class CKQImageStreamParserR3D final : public IKQImageStreamParser {
public:
    explicit CKQImageStreamParserR3D(CKQMediaFileParserR3D* owner);
    ~CKQImageStreamParserR3D();

    STDMETHOD(QueryInterface)(REFIID riid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(ReadImage)(IKQImage* image, LONG frame) override;
    STDMETHOD(WriteImage)(IKQImage* image, LONG frame) override;
    STDMETHOD(Reserved1)(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHOD(SetOption)(ULONG option, BOOL value) override;
    STDMETHOD(Reserved2)(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }

    // Takes the clip's size, frame count and pixel aspect ratio.
    HRESULT Init(r3dkit::ClipObject* clip, double frameRate);
    // Afterwards ReadImage answers E_POINTER and DecodedSize gives 0 by 0. The stream format keeps
    // its last size until RefreshDecodedSize or Init runs.
    void DetachClip() { m_clip = nullptr; }
    // Writes the decoded size of the current resolution into the stream format.
    void RefreshDecodedSize();
    // Shifts the clip's width and height right by the amount the effective decode mode gives; a
    // clip 4096 wide at shift 1 gives 2048.
    void DecodedSize(ULONG* width, ULONG* height) const;
    // Leaves the stream format alone, so RefreshDecodedSize has to follow if Format() is to report
    // the size that ReadImage will now deliver.
    void SetDecodeMode(DWORD mode) { m_mode = mode; }
    const tagKQImageStreamFormat& Format() const { return m_format; }
    // Borrowed: no reference is added for the caller. It can be null, a case ReadImage tests for
    // before it decodes.
    IKQRedProcessHelper* Helper() const { return m_helper; }

private:
    // Not counted. Counts, metadata and settings all go through this pointer, so the owner must
    // outlive the stream.
    CKQMediaFileParserR3D* m_owner;
    r3dkit::ClipObject* m_clip = nullptr;
    IKQRedProcessHelper* m_helper = nullptr;
    // Filled by Init. Width and height depend on the decode mode and resolution and are rewritten
    // by RefreshDecodedSize.
    tagKQImageStreamFormat m_format{};
    // Not used alone: red::EffectiveMode combines it with the resolution from the parser's
    // settings.
    DWORD m_mode = red::kModeFullPremium;
    bool m_option = false;
};

// Delivers sound as separate float planes, one per channel, from the interleaved blocks of the
// clip. One block is held in memory at a time, and block sizes are remembered as they are
// discovered.
class CKQAudioStreamParserR3D final : public IKQAudioStreamParser {
public:
    explicit CKQAudioStreamParserR3D(CKQMediaFileParserR3D* owner);

    STDMETHOD(QueryInterface)(REFIID riid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetFormat)(void* buffer, LONG* size) override;
    STDMETHOD(GetLength)(LONGLONG* frames) override;
    STDMETHOD(ReadSamples)(IKQAudio* buffer, LONGLONG start, ULONG* count) override;
    STDMETHOD(WriteSamples)(IKQAudio*, LONGLONG) override { return E_NOTIMPL; }
    STDMETHOD(Verify)(LONG, ULONGLONG, ULONG, IKQHwDefragAdviseSink*) override { return E_NOTIMPL; }

    // The clip is borrowed. bufferSize has to cover the largest audio block, because ReadBlock
    // treats a block that reports more bytes as a failed read.
    HRESULT Init(r3dkit::ClipObject* clip, std::size_t blocks, std::size_t bufferSize, double frameRate);
    // Frees the block buffer and forgets the clip; Init must run again before samples can be read.
    void Reset();
    const WAVEFORMATEXTENSIBLE& WaveFormat() const { return m_wave; }

private:
    // The buffer comes from std::aligned_alloc and therefore has to be released with std::free;
    // the default deleter would call delete on it.
    struct FreeBlock {
        void operator()(std::uint8_t* p) const;
    };
    // The block holding sample s, read into the block buffer: the address of s
    // and the samples left in that block; null when there is none.
    const std::uint8_t* FindSample(LONGLONG s, std::size_t* left);
    // Loads a block and records its byte count. It does not set m_bufferStart, because only the
    // walk in FindSample knows at which sample the block begins.
    bool ReadBlock(std::size_t block);

    CKQMediaFileParserR3D* m_owner;
    r3dkit::ClipObject* m_clip = nullptr;
    // Length in samples per channel, derived from the video duration in Init and not from the
    // audio blocks.
    LONGLONG m_samples = 0;
    // Index of the first sample in the buffered block. It has meaning only while m_bufferBlock is
    // not -1.
    LONGLONG m_bufferStart = 0;
    // Allocated by the first FindSample, so a stream whose sound is not read costs no buffer.
    std::unique_ptr<std::uint8_t, FreeBlock> m_buffer;
    std::size_t m_blockCount = 0;
    // Number of the block now in m_buffer, or -1 when the contents belong to no block, as after a
    // failed read.
    LONG m_bufferBlock = -1;
    std::size_t m_bufferSize = 0;
    // Byte count per block, -1 until the block has been read once. Known sizes let a later walk
    // step over a block without reading it again.
    std::vector<std::int32_t> m_blockBytes;
    // The raw mask from the clip; Init counts channels from its low four bits.
    DWORD m_channelMask = 0;
    WAVEFORMATEXTENSIBLE m_wave{};
};

class CKQMediaFileParserR3D final
    : public platform::RefCounted<IKQMediaFileParser, IKQParserSourceInfo, IKQMetaDataParser, IKQColorManagedParser,
                                  IKQRemoteParserHelper, IKQRedParser, IKQParserFileSettings,
                                  IKQParserPrefetchOptimisation> {
public:
    CKQMediaFileParserR3D();
    ~CKQMediaFileParserR3D();

    STDMETHOD(QueryInterface)(REFIID riid, void** out) override;

    // IKQMediaFileParser
    STDMETHOD(Open)(LPCWSTR path, ULONG mode, ULONG) override { return OpenFile(path, mode); }
    // The pointer is checked first, so a null list gives E_POINTER and a real one E_NOTIMPL.
    STDMETHOD(OpenFileList)(IKQFileList* list, ULONG) override { return list ? E_NOTIMPL : E_POINTER; }
    STDMETHOD(OpenFile)(LPCWSTR path, ULONG mode) override;
    STDMETHOD(Close)() override;
    // Accepts any non-null path without looking at the file, so S_OK does not promise that
    // OpenFile will succeed.
    STDMETHOD(CanOpen)(LPCWSTR path) override { return path ? S_OK : E_POINTER; }
    STDMETHOD(HasStream)(ULONG type, BOOL* present) override;
    STDMETHOD(SetStreamFormat)(ULONG, ULONG, void* format) override { return format ? E_NOTIMPL : E_POINTER; }
    STDMETHOD(GetStreamFormat)(ULONG type, ULONG index, void* format) override;
    STDMETHOD(GetStreamParser)(ULONG type, ULONG index, REFIID riid, void** out) override;
    STDMETHOD(GetCapabilities)(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHOD(EditSettings)(ULONG reserved, void** blob, ULONG* size) override;
    STDMETHOD(SetSettings)(const void* blob, ULONG size) override;
    STDMETHOD(GetCompressionName)(LPWSTR, LONG) override { return E_NOTIMPL; }

    // IKQParserSourceInfo
    STDMETHOD(GetTimecode)
    (LONG* hours, LONG* minutes, LONG* seconds, LONG* frames, double* rate, BYTE* dropFrame) override;
    STDMETHOD(GetEdgeCode)(tagEDGECODE*) override { return E_NOTIMPL; }
    STDMETHOD(GetSourceName)(LONG length, LPWSTR buffer) override;
    STDMETHOD(GetHistogram)(float*, LONG) override { return E_NOTIMPL; }
    STDMETHOD(SetTimecode)(LONG, LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    STDMETHOD(SetEdgeCode)(const tagEDGECODE*) override { return E_NOTIMPL; }
    STDMETHOD(SetSourceName)(LPCWSTR) override { return E_NOTIMPL; }

    // IKQMetaDataParser
    STDMETHOD(HasMetadata)(LPCWSTR name) override;
    STDMETHOD(GetMetadataType)(LPCWSTR name) override;
    STDMETHOD(GetMetadataFloat)(LPCWSTR name, double* value) override;
    STDMETHOD(GetMetadataInt)(LPCWSTR name, LONG* value) override;
    STDMETHOD(GetMetadataString)(LPCWSTR name, LPWSTR buffer, LONG size) override;
    STDMETHOD(GetDecodeSettingsMaximum)(tagKQRedSettingValues* values) override;
    STDMETHOD(GetDecodeSettingsMinimum)(tagKQRedSettingValues* values) override;
    STDMETHOD(GetDecodeSettingsDefaults)(tagKQRedSettingValues* values) override;
    STDMETHOD(GetClipCount)(LONG* count) override;
    STDMETHOD(GetISOCount)(LONG* count) override;
    STDMETHOD(GetISOValue)(LONG index, LONG* value) override;

    // IKQColorManagedParser
    STDMETHOD(GetColorSpace)(GUID* id) override;
    STDMETHOD(SetUIFlags)(LONG flags) override;
    STDMETHOD(SetLUTPreset)(LONG preset) override;
    STDMETHOD(SetLUTOption)(LONG option) override;

    // IKQRemoteParserHelper
    STDMETHOD(GetRemoteFrameSize)(ULONG index, ULONG* width, ULONG* height) override;
    STDMETHOD(GetRemoteClipInfo)(LONG* width, LONG* height, LONG* frames, LONG* metadataCount) override;
    STDMETHOD(GetRemoteDescription)(LPWSTR buffer, LONG size) override;
    STDMETHOD(SetRemoteOption)(LONG code) override;
    STDMETHOD(Reserved)(ULONG_PTR) override { return E_NOTIMPL; }

    // IKQRedParser
    STDMETHOD(GetDecodeSettings)(tagKQRedDecodeSettings* settings) override;
    STDMETHOD(SetDecodeSettings)(tagKQRedDecodeSettings* settings) override;
    STDMETHOD(ApplyDecodeSettings)() override;
    STDMETHOD(ResetDecodeSettings)() override;
    STDMETHOD(GetClipStrings)
    (LONG length1, LPWSTR clipName, LONG length2, LPWSTR sourceName, LONG length3, LPWSTR reelName, LONG length4,
     LPWSTR cameraReelClip) override;
    STDMETHOD(GetDecodeOptions)(tagKQRedDecodeOptions* options) override;
    STDMETHOD(SetDecodeOptions)(tagKQRedDecodeOptions* options, LONG timecodeOnly) override;

    // IKQParserFileSettings
    STDMETHOD(GetSettingsExtensions)(LPWSTR buffer, LONG length) override;
    STDMETHOD(LoadSettingsFile)(LPCWSTR path) override;
    STDMETHOD(SaveSettingsFile)(LPCWSTR path) override;

    // IKQParserPrefetchOptimisation
    STDMETHOD(SetPrefetch)(BOOL enable) override;
    STDMETHOD(Reserved1)(ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHOD(Reserved2)(ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHOD(QueryPrefetchState)() override;

    // The face that only the parser's own helpers reach.
    IKQRemoteParserHelper* RemoteHelper() { return this; }

    // What the stream parsers ask of their file parser.
    const tagKQRedDecodeSettings& DecodeSettings() const { return m_settings; }
    const std::wstring& Path() const { return m_path; }
    bool Prefetch() const { return m_prefetch != 0; }
    // ReadImage reports here the identifier of the preset table it is about to apply to an RGB
    // picture.
    void SetLutId(const GUID& id) { m_lutId = id; }
    // The index of a metadata item, or -1.
    int MetadataIndex(const wchar_t* name) const;
    // An integer item of the clip, or the fallback when absent or not numeric.
    LONG IntegerItem(const wchar_t* name, LONG fallback) const;

private:
    // A clip object can exist without having loaded, so both tests are needed, with the pointer
    // first.
    bool IsLoaded() const { return m_clip && m_clip->Status() == r3dkit::kStatusLoaded; }
    LONG ClipMinimumColorVersion() const;
    void DeleteStreams();
    void RaiseColorVersion();
    bool ReadText(const wchar_t* name, std::wstring& text) const;
    // The item of a metadata query: E_POINTER for a null name or out, E_FAIL
    // without a clip, E_INVALIDARG for an item the clip does not have.
    HRESULT FindItem(LPCWSTR name, const void* out, std::size_t& item) const;

    ModuleReference m_module;
    // Plain pointers on purpose of the counting scheme: AddRef on a stream counts on this object,
    // so a counted pointer here would make the parser hold a reference to itself.
    CKQImageStreamParserR3D* m_image = nullptr;
    CKQAudioStreamParserR3D* m_audio = nullptr;
    // The sole owner of the clip. The streams keep its raw address, so they must be detached or
    // reset before this pointer is replaced or cleared.
    std::unique_ptr<r3dkit::ClipObject> m_clip;
    ULONG m_mode = 0;
    std::wstring m_path;
    double m_ticksPerSecond = 1.0;
    // A flag kept as LONG; any nonzero value reads as enabled through Prefetch().
    LONG m_prefetch = 1;
    dpx::DpxLutSettings m_lut;
    tagKQRedDecodeSettings m_settings{};
    GUID m_lutId{};
    LONG m_lutPreset = 3;
    LONG m_lutOption = -1;
    LONG m_uiFlags = 1;
    std::map<std::wstring, int> m_metadata;
};

IUnknown* CreateRedParser();

} // namespace harlen

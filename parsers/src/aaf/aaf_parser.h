// The interchange composition parser: a clip whose tracks are stretches of
// several media files (gaps filled from the track below) read frame by frame
// and sample by sample like one media file, and media written through it as
// one MXF file per stream with a mob-chain description beside them.
//
// Compositions are read and described only through the mob-chain information
// server. The module's class factory does not serve this class; the module
// exports HarlenCreateCompositionParser for the few callers that need it.
#pragma once

#include "audio/sub_parser_entry.h"
#include "server/module_state.h"

#include <corbel/kq_audio.h>
#include <corbel/parser_interfaces.h>

#include <pirvel/mob_chain.h>
#include <platform/simple_object.h>
#include <traskel/mob_chain.h>
#include <vusk/channels.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace harlen {

// The settings block: little-endian, five texts of 260 UTF-16 units, then the
// 384-byte output description of the video writers.
constexpr std::size_t kAafSettingsBytes = 2984;
constexpr std::size_t kAafTextUnits = 260;
constexpr std::size_t kAafMediaFolder = 0;
constexpr std::size_t kAafExtension = 520;
constexpr std::size_t kAafClipName = 1040;
constexpr std::size_t kAafProjectName = 1560;
constexpr std::size_t kAafChainText = 2080;
constexpr std::size_t kAafOutputDescription = 2600;

// The 384-byte output description the video writer of an image stream takes,
// built from the stream's 56-byte record.
HRESULT MakeCompositionOutputDescription(const tagKQImageStreamFormat& record, BYTE* description);

} // namespace harlen

class CKQMediaFileParserAAF;

class CKQMediaFileParserSubAAF final : public platform::RefCounted<IKQImageStreamParser, IKQAudioStreamParser> {
public:
    CKQMediaFileParserSubAAF(CKQMediaFileParserAAF* owner, const tagKQImageStreamFormat* image,
                             const WAVEFORMATEX* audio);
    CKQMediaFileParserSubAAF(const CKQMediaFileParserSubAAF&) = delete;
    CKQMediaFileParserSubAAF& operator=(const CKQMediaFileParserSubAAF&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    // IKQImageStreamParser
    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP SetOption(ULONG, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }

    // IKQAudioStreamParser
    STDMETHODIMP GetFormat(void* buffer, LONG* size) override;
    STDMETHODIMP GetLength(LONGLONG* frames) override;
    STDMETHODIMP ReadSamples(IKQAudio* buffer, LONGLONG first, ULONG* count) override;
    STDMETHODIMP WriteSamples(IKQAudio* buffer, LONGLONG position) override;
    STDMETHODIMP Verify(LONG, ULONGLONG, ULONG, IKQHwDefragAdviseSink*) override { return E_NOTIMPL; }

    // Reading: the segments the composition's walk finds, in track order.
    // E_OUTOFMEMORY for a segment that could not be made.
    HRESULT AddSegment(std::unique_ptr<CKQSubParserEntry> segment);
    void SetImageFormat(const tagKQImageStreamFormat& format);
    void SetAudioFormat(const WAVEFORMATEX& format);
    bool HasImageFormat() const { return m_imageKnown; }
    const tagKQImageStreamFormat& ImageFormat() const { return m_image; }
    bool HasSegments() const { return !m_segments.empty(); }
    const CKQSubParserEntry& FirstSegment() const { return *m_segments.front(); }
    const OVT_CHANNEL& Channel() const { return m_channel; }
    // The channel routing of a written audio stream (count 0 for none).
    const TRASKEL::tagStreamRouteDesc& Route() const { return m_route; }
    // The description the stream's media file is written through (null before the first write).
    IMobChainInfo* FileChain() const { return m_fileChain; }
    void Orphan() { m_owner = nullptr; }
    // Closes the media files written through the stream, so that each is
    // finished under its name; the first failure is returned.
    HRESULT FinishFiles();
    // Hands the chunks of the finished media file's own description (its mob
    // identifier, path and length) to the composition's stream of its track.
    HRESULT GiveChunksTo(HJ::MobChainInfoIF* composition);

private:
    ~CKQMediaFileParserSubAAF();
    HRESULT StartImageFile(IKQImage* image, LONG frame);
    HRESULT StartAudioFile(IKQAudio* buffer);
    HRESULT ReadPart(const CKQSubParserEntry& segment, IKQAudio* target, LONGLONG position, ULONG frames, ULONG* got);

    harlen::ModuleReference m_module;
    CKQMediaFileParserAAF* m_owner = nullptr; // not counted: the owner outlives its streams' use
    OVT_CHANNEL m_channel{};
    TRASKEL::tagStreamRouteDesc m_route{};
    IMobChainInfo* m_fileChain = nullptr; // the written media file's own description
    bool m_imageKnown = false;
    bool m_audioKnown = false;
    tagKQImageStreamFormat m_image{};
    WAVEFORMATEX m_audio{};
    std::vector<std::unique_ptr<CKQSubParserEntry>> m_segments;
};

class CKQMediaFileParserAAF final : public platform::RefCounted<IKQMediaFileParser> {
public:
    CKQMediaFileParserAAF();
    CKQMediaFileParserAAF(const CKQMediaFileParserAAF&) = delete;
    CKQMediaFileParserAAF& operator=(const CKQMediaFileParserAAF&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Open(LPCWSTR, ULONG, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP OpenFileList(IKQFileList* list, ULONG mode) override;
    STDMETHODIMP OpenFile(LPCWSTR path, ULONG mode) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP CanOpen(LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP HasStream(ULONG type, BOOL* present) override;
    STDMETHODIMP SetStreamFormat(ULONG type, ULONG count, void* format) override;
    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out) override;
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHODIMP EditSettings(ULONG reserved, void** blob, ULONG* size) override;
    STDMETHODIMP SetSettings(const void* blob, ULONG size) override;
    STDMETHODIMP GetCompressionName(LPWSTR buffer, LONG length) override;

    // Where the parser gets its mob-chain information objects: the server's
    // MobChainInfo class unless a maker is installed (the tests install one
    // that describes their compositions). Null restores the server.
    using MobChainMaker = HRESULT (*)(IMobChainInfo** out);
    static void SetMobChainMaker(MobChainMaker maker);

    // What the stream parsers ask of their owner while writing.
    bool IsWriting() const { return m_mode == KQ_OPEN_WRITE; }
    IMobChainInfo* Chain() const { return m_chain; }
    std::wstring SettingsText(std::size_t offset) const;
    BYTE* OutputDescription() { return m_settings.data() + harlen::kAafOutputDescription; }
    // The media file of a written stream: the image streams are named after the
    // second identifier, the audio streams after the first.
    std::wstring MediaPath(const CKQMediaFileParserSubAAF* stream, bool audio) const;
    // The clip's sound track (from 0) where a written audio stream's first
    // channel goes: after the channels of the audio streams before it; -1 for
    // a stream that is not the parser's.
    LONG FirstSoundTrack(const CKQMediaFileParserSubAAF* stream) const;
    // A new description for one written media file, named and identified as the clip.
    HRESULT MakeFileChain(IMobChainInfo** out) const;
    // Hands a written stream's record to a description: to the channel of a
    // sound stream's route, to the description itself for a picture stream.
    static HRESULT AddStreamRecord(IMobChainInfo* chain, const TRASKEL::tagStreamRouteDesc& route, const BYTE* record);
    const std::wstring& ImageFileIdentifier() const { return m_imageIdText; }
    void NoteFrameWritten(LONGLONG frame)
    {
        if (frame > m_lastFrame)
            m_lastFrame = frame;
    }

private:
    struct ImageStream {
        tagKQImageStreamFormat format{};
        CKQMediaFileParserSubAAF* parser = nullptr;
    };
    struct AudioStream {
        WAVEFORMATEX format{};
        ULONG formatSize = 0;
        CKQMediaFileParserSubAAF* parser = nullptr;
    };

    ~CKQMediaFileParserAAF();
    void ResetSettings();
    void PutSettingsText(std::size_t offset, std::wstring_view text);
    HRESULT OpenForWriting(const std::wstring& path);
    HRESULT ReadComposition(const std::wstring& path);
    void ReleaseStreams();

    harlen::ModuleReference m_module;
    GUID m_audioId{};
    GUID m_imageId{};
    std::wstring m_audioIdText;
    std::wstring m_imageIdText;
    std::wstring m_clipName;
    GUID m_clipId{};
    IMobChainInfo* m_chain = nullptr;
    std::array<BYTE, harlen::kAafSettingsBytes> m_settings{};
    ULONG m_mode = 0;
    std::wstring m_path;
    std::vector<ImageStream> m_images;
    std::vector<AudioStream> m_audio;
    LONGLONG m_lastFrame = 0;
};

// The composition parser for callers that need one: a new object with one
// reference, or E_OUTOFMEMORY.
STDAPI HarlenCreateCompositionParser(IKQMediaFileParser** out);

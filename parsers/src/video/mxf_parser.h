// MXF media of the editing system: the picture and the sound of one clip live
// in separate OP-Atom files, "name.mxf" and "name_audio.mxf". The file parser
// dispatches by stream type to the video media parser and to the MXF audio
// parser, which writes clip-wrapped Broadcast Wave samples under a KLV storage.
#pragma once

#include "audio/audio_base_parser.h"
#include "io/chunk_file.h"
#include "server/module_state.h"

#include <corbel/parser_interfaces.h>

#include <pirvel/mob_chain.h>
#include <platform/simple_object.h>

#include <string>

// The descriptor record some callers hand to Open: a 32-bit media type, and
// from byte 8 the audio format of the file.
struct KQMxfAudioFormat {
    USHORT channels = 0;
    double sampleRate = 0;
    ULONG bytesPerSecond = 0;
    USHORT bitsPerSample = 0;
    USHORT blockAlign = 0; // 0 where the file gives none
    ULONGLONG sampleCount = 0;
    ULONGLONG dataOffset = 0;
};
struct KQMxfDescriptor {
    ULONG mediaType = 0; // 1 video, 2 audio
    KQMxfAudioFormat audio;
};

class CKQAudioParserMXF final : public CKQAudioBaseParser {
public:
    CKQAudioParserMXF() = default;

    // The COM slot's third argument is too narrow for a record: callers inside
    // the module hand the descriptor through OpenWithDescriptor.
    STDMETHODIMP Open(LPCWSTR path, ULONG mode, ULONG reserved) override;
    STDMETHODIMP OpenFile(LPCWSTR path, ULONG mode) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP CanOpen(LPCWSTR path) override;
    HRESULT OpenWithDescriptor(LPCWSTR path, ULONG mode, const KQMxfDescriptor* descriptor);

    STDMETHODIMP GetEmbeddedOffset(LONGLONG* offset) override;
    STDMETHODIMP SetClipMetadata(ULONG kind, const void* data, ULONG length) override;
    STDMETHODIMP GetClipMetadata(ULONG kind, void** data, ULONG* length) override;
    STDMETHODIMP SetClipOwner(IMobChainInfo* owner) override;
    STDMETHODIMP GetClipOwner(IMobChainInfo** owner) override;
    STDMETHODIMP GetClipStreamOffset(LONGLONG* offset) override;
    STDMETHODIMP FlushClip() override;

private:
    ~CKQAudioParserMXF() override;

    HRESULT IsOpen() override;
    void Seek(ULONGLONG position) override;
    ULONG WriteElements(const void* data, ULONG count, ULONG width) override;
    ULONG ReadElements(void* data, ULONG count, ULONG width) override;
    HRESULT FileFailure() const override { return m_file ? m_file->Failure() : E_UNEXPECTED; }

    HRESULT MakeMobChain();
    HRESULT UpdateAudioChunk();
    HRESULT BuildFormat(const KQMxfAudioFormat& record);
    void CloseEverything();

    IKLVStorage* m_storage = nullptr;
    IMobChainInfo* m_chain = nullptr;
    std::unique_ptr<CChunkFile> m_file;
    LONGLONG m_body = 0;
    ULONGLONG m_dataStart = 0;
    bool m_failed = false;
};

class CKQMediaFileParserMXF final : public platform::RefCounted<IKQMediaFileParser, IKQParserSourceInfo> {
public:
    CKQMediaFileParserMXF();
    CKQMediaFileParserMXF(const CKQMediaFileParserMXF&) = delete;
    CKQMediaFileParserMXF& operator=(const CKQMediaFileParserMXF&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Open(LPCWSTR path, ULONG mode, ULONG reserved) override;
    STDMETHODIMP OpenFileList(IKQFileList* list, ULONG mode) override;
    STDMETHODIMP OpenFile(LPCWSTR path, ULONG mode) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP CanOpen(LPCWSTR path) override;
    STDMETHODIMP HasStream(ULONG type, BOOL* present) override;
    STDMETHODIMP SetStreamFormat(ULONG type, ULONG count, void* format) override;
    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out) override;
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHODIMP EditSettings(ULONG reserved, void** blob, ULONG* size) override;
    STDMETHODIMP SetSettings(const void* blob, ULONG size) override;
    STDMETHODIMP GetCompressionName(LPWSTR buffer, LONG length) override;

    STDMETHODIMP GetTimecode(LONG* hours, LONG* minutes, LONG* seconds, LONG* frames, double* rate,
                             BYTE* dropFrame) override;
    STDMETHODIMP GetEdgeCode(tagEDGECODE* code) override;
    STDMETHODIMP GetSourceName(LONG length, LPWSTR buffer) override;
    STDMETHODIMP GetHistogram(float*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetTimecode(LONG, LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetEdgeCode(const tagEDGECODE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSourceName(LPCWSTR) override { return E_NOTIMPL; }

    HRESULT OpenWithDescriptor(LPCWSTR path, ULONG mode, const KQMxfDescriptor* descriptor);

private:
    ~CKQMediaFileParserMXF();
    bool HaveSubParsers() const { return m_video && m_audio; }

    harlen::ModuleReference m_module;
    IKQMediaFileParser* m_video = nullptr;
    CKQAudioParserMXF* m_audio = nullptr;
    ULONG m_videoCount = 0;
    ULONG m_audioCount = 0;
    BOOL m_videoOpen = FALSE;
    BOOL m_audioOpen = FALSE;
};

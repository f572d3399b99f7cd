// The AIFF and AIFC parser: reads AIFF and AIFC sound files (uncompressed, or
// AIFC "in24") and writes uncompressed AIFC files, big-endian throughout.
#pragma once

#include "audio/audio_common.h"
#include "io/chunk_file.h"
#include "server/module_state.h"

#include <corbel/parser_interfaces.h>

#include <memory>
#include <string>

class CKQAudioParserAIFF final : public CKQSampleFileParserFace, public IKQAudioStreamParser, public IKQHwAudioClip {
public:
    CKQAudioParserAIFF();
    ~CKQAudioParserAIFF();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IKQMediaFileParser
    STDMETHODIMP OpenFile(LPCWSTR path, ULONG mode) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP CanOpen(LPCWSTR path) override;
    STDMETHODIMP HasStream(ULONG type, BOOL* present) override;
    STDMETHODIMP SetStreamFormat(ULONG type, ULONG count, void* format) override;
    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out) override;
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;

    // IKQAudioStreamParser
    STDMETHODIMP GetFormat(void* buffer, LONG* size) override;
    STDMETHODIMP GetLength(LONGLONG* frames) override;
    STDMETHODIMP ReadSamples(IKQAudio* buffer, LONGLONG start, ULONG* count) override;
    STDMETHODIMP WriteSamples(IKQAudio* buffer, LONGLONG position) override;
    STDMETHODIMP Verify(LONG kind, ULONGLONG size, ULONG flags, IKQHwDefragAdviseSink* sink) override;

    // IKQHwAudioClip
    STDMETHODIMP GetClipFormat(const GUID* kind, void* record) override;
    STDMETHODIMP GetClipLength(LONGLONG* frames) override;
    STDMETHODIMP SetClipMetadata(ULONG kind, const void* data, ULONG length) override;
    STDMETHODIMP GetClipMetadata(ULONG kind, void** data, ULONG* length) override;
    STDMETHODIMP SetClipOwner(IMobChainInfo* owner) override;
    STDMETHODIMP QueryClipPair(ULONG a, ULONG b, ULONG* x, ULONG* y) override;
    STDMETHODIMP GetClipOwner(IMobChainInfo** owner) override;
    STDMETHODIMP GetClipStreamOffset(LONGLONG* offset) override;
    STDMETHODIMP FlushClip() override;
    STDMETHODIMP GetClipFileTime(FILETIME* time) override;
    STDMETHODIMP ReadClipAudio(IKQAudio* buffer) override;
    STDMETHODIMP AppendClipAudio(IKQAudio* buffer) override;
    STDMETHODIMP AcceptClipTriple(ULONG a, ULONG b, ULONG c) override;
    STDMETHODIMP SetClipRecord(tagStreamRouteDesc route) override;

private:
    HRESULT ParseHeader();
    HRESULT WriteHeader();
    HRESULT FindChunk(DWORD id, ULONGLONG limit, ULONG* size);
    bool FinishWrittenFile();
    ULONG BytesPerSample() const { return m_format.nBlockAlign / m_format.nChannels; }

    harlen::ModuleReference m_module;
    WAVEFORMATEX m_format{};
    ULONG m_mode = 0;
    BOOL m_formatKnown = FALSE;
    BOOL m_written = FALSE;
    std::wstring m_path;
    ULONG m_frames = 0;
    ULONGLONG m_ssndSizePosition = 0;
    ULONGLONG m_commFramesPosition = 0;
    ULONGLONG m_dataOffset = 0;
    ULONGLONG m_fileSize = 0;
    // Chunks other than metadata follow the samples: appending would overwrite them.
    bool m_dataIsLast = true;
    std::unique_ptr<BYTE[]> m_blob;
    ULONG m_blobLength = 0;
    std::unique_ptr<CReverseChunkFile> m_file;
    std::unique_ptr<BYTE[]> m_readBuffer;
    std::size_t m_readCapacity = 0;
    std::unique_ptr<BYTE[]> m_convertBuffer;
    std::size_t m_convertCapacity = 0;
    volatile LONG m_refs = 1;
};

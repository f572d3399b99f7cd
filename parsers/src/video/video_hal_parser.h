// The editing system's video media parser over the video HAL: the HAL's own
// file-parser service opens or creates ".gen", ".omf" and ".mxf" media, and
// its image stream parser serves the frames. This parser adds the project's
// output settings, the codec dialog and the compression name.
#pragma once

#include "server/module_state.h"

#include <corbel/parser_interfaces.h>

#include <corbel/hal_records.h>
#include <platform/com.h>
#include <platform/simple_object.h>

#include <atomic>
#include <string>

struct IKQHwMediaStore;

class CKQMediaFileParserVideoHal final : public platform::RefCounted<IKQMediaFileParser> {
public:
    CKQMediaFileParserVideoHal();
    CKQMediaFileParserVideoHal(const CKQMediaFileParserVideoHal&) = delete;
    CKQMediaFileParserVideoHal& operator=(const CKQMediaFileParserVideoHal&) = delete;

    // The parser face itself; every other identifier goes to the HAL's image
    // stream parser of the open file.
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

    const tagKQHwVideoStorageFormat& Description() const { return m_description; }

private:
    ~CKQMediaFileParserVideoHal();

    HRESULT EnsureService();
    // The project's current video storage format as the output description.
    void ResetDescription();
    // Takes the compression of a 384-byte settings block when the HAL offers it
    // for the description's video format.
    void SelectCompression(const void* blob);
    // 0xD62E4402 or 0xD62E4403 when the stream's raster is not the description's.
    HRESULT CheckRaster() const;
    void FillFromImageFormat(const GUID& format, ULONG vcid);

    harlen::ModuleReference m_module;
    IKQHwMediaStore* m_service = nullptr;
    IKQHwClip* m_file = nullptr;
    IKQImageStreamParser* m_stream = nullptr;
    tagKQImageStreamFormat m_format{};
    std::wstring m_path;
    ULONG m_mode = 0;
    BOOL m_omf = FALSE;
    tagKQHwVideoStorageFormat m_description{};
    tagKQHwVideoCompressionFormat m_compression{};
};

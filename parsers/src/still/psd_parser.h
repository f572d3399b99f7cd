// The Photoshop sequence parser: the merged composite of grey and RGB files at
// 8 and 16 bits as the image stream, each layer with its blend mode, opacity
// and visibility through the layer face, and flat RGB files written.
#pragma once

#include "still/compressed_still_parser.h"
#include "still/psd_format.h"
#include "still/still_files.h"

#include <vector>

class CKQMediaFileParserPSD final : public CKQCompressedStillParser, public IKQPhotoshopLayerStreamParser {
public:
    CKQMediaFileParserPSD();
    ~CKQMediaFileParserPSD() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IKQMediaFileParser
    STDMETHODIMP OpenFileList(IKQFileList* list, ULONG mode) override;
    STDMETHODIMP OpenFile(LPCWSTR path, ULONG mode) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP CanOpen(LPCWSTR path) override;
    STDMETHODIMP HasStream(ULONG type, BOOL* present) override;
    STDMETHODIMP SetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out) override;
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;

    // IKQImageStreamParser
    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override;

    // IKQPhotoshopLayerStreamParser: `info` receives the blend mode, the
    // opacity (in its first byte), the visibility and flag bit 4.
    STDMETHODIMP ReadLayer(LONG index, IKQImage* image, LONG* info) override;
    STDMETHODIMP GetLayerName(ULONG index, CString* name) override;

private:
    // Makes the file of `frame` current and reads its header (with its layer
    // table when asked), leaving the file open in `file`.
    HRESULT ReadHeader(LONG frame, harlen::still::File* file, std::vector<harlen::psd::PSD_LAYER_INFO>* layers);
    // Makes sure the layer table of frame 0 is read and its file kept open.
    HRESULT LoadLayers();

    harlen::psd::Header m_header;
    // The header of the file whose layers are held.
    harlen::psd::Header m_layerHeader;
    harlen::still::File m_kept;
    std::vector<harlen::psd::PSD_LAYER_INFO> m_layers;
};

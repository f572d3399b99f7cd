// The OpenEXR file parser: one file or a sequence of one file per frame,
// described as a table of layers, each offered as an image stream.
#pragma once

#include "exr_records.h"
#include "module_state.h"

#include <corbel/parser_interfaces.h>
#include <harlen/frame_files.h>

#include <corbel/file_list.h>
#include <platform/simple_object.h>

#include <array>
#include <string>

// {19ADA0F6-FCD3-42E3-A113-50C1F853637D}
DEFINE_GUID(CLSID_KQEXRFileParser, 0x19ADA0F6, 0xFCD3, 0x42E3, 0xA1, 0x13, 0x50, 0xC1, 0xF8, 0x53, 0x63, 0x7D);

class CKQEXRFileParser final
    : public platform::RefCounted<IKQMediaFileParser, IKQParserSourceInfo, IKQColorManagedParser, IKQMetaDataParser> {
public:
    CKQEXRFileParser();
    virtual ~CKQEXRFileParser() = default;
    CKQEXRFileParser(const CKQEXRFileParser&) = delete;
    CKQEXRFileParser& operator=(const CKQEXRFileParser&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    // IKQMediaFileParser
    STDMETHODIMP Open(LPCWSTR path, ULONG mode, ULONG reserved) override;
    STDMETHODIMP OpenFileList(IKQFileList* list, ULONG mode) override;
    STDMETHODIMP OpenFile(LPCWSTR path, ULONG mode) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP CanOpen(LPCWSTR path) override;
    STDMETHODIMP HasStream(ULONG type, BOOL* count) override;
    STDMETHODIMP SetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out) override;
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHODIMP EditSettings(ULONG reserved, void** blob, ULONG* size) override;
    STDMETHODIMP SetSettings(const void* blob, ULONG size) override;
    STDMETHODIMP GetCompressionName(LPWSTR buffer, LONG length) override;

    // IKQParserSourceInfo
    STDMETHODIMP GetTimecode(LONG* hours, LONG* minutes, LONG* seconds, LONG* frames, double* rate,
                             BYTE* dropFrame) override;
    STDMETHODIMP GetEdgeCode(tagEDGECODE* code) override;
    STDMETHODIMP GetSourceName(LONG length, LPWSTR buffer) override;
    STDMETHODIMP GetHistogram(float* values, LONG count) override;
    STDMETHODIMP SetTimecode(LONG, LONG, LONG, LONG, LONG, LONG, LONG) override;
    STDMETHODIMP SetEdgeCode(const tagEDGECODE* code) override;
    STDMETHODIMP SetSourceName(LPCWSTR name) override;

    // IKQColorManagedParser
    STDMETHODIMP GetColorSpace(GUID* id) override;
    STDMETHODIMP SetUIFlags(LONG flags) override;
    STDMETHODIMP SetLUTPreset(LONG preset) override;
    STDMETHODIMP SetLUTOption(LONG option) override;

    // IKQMetaDataParser
    STDMETHODIMP HasMetadata(LPCWSTR name) override;
    STDMETHODIMP GetMetadataType(LPCWSTR name) override;
    STDMETHODIMP GetMetadataFloat(LPCWSTR name, double* value) override;
    STDMETHODIMP GetMetadataInt(LPCWSTR name, LONG* value) override;
    STDMETHODIMP GetMetadataString(LPCWSTR name, LPWSTR buffer, LONG size) override;
    STDMETHODIMP GetDecodeSettingsMaximum(tagKQRedSettingValues* settings) override;
    STDMETHODIMP GetDecodeSettingsMinimum(tagKQRedSettingValues* settings) override;
    STDMETHODIMP GetDecodeSettingsDefaults(tagKQRedSettingValues* settings) override;
    STDMETHODIMP GetClipCount(LONG* count) override;
    STDMETHODIMP GetISOCount(LONG* count) override;
    STDMETHODIMP GetISOValue(LONG index, LONG* value) override;

    // The file of a frame: -1 the first that exists; empty when there is none.
    std::wstring GetFrameFileName(LONG index) const;
    const olvaris::ExrSettings& Settings() const { return m_settings; }
    LONG LutPreset() const { return m_lutPreset; }
    LONG LutOption() const { return m_lutOption; }
    double WritingPixelAspect() const { return m_writingAspect; }

private:
    HRESULT ScanLayers();
    // The layer number of a "layer<n>..." item name, 0 when it is none.
    int LayerItem(LPCWSTR name) const;
    // Entries the last scan filled (the settings may claim more).
    int UsableEntries() const;

    olvaris::ModuleReference m_module;
    harlen::FrameFiles m_files;
    std::wstring m_path;
    ULONG m_mode = 0;
    double m_writingAspect = 1.0;
    LONG m_uiFlags = 0;
    LONG m_lutPreset = 0;
    LONG m_lutOption = 0;
    std::array<olvaris::LayerEntry, olvaris::kLayerTableSize> m_layers;
    int m_filled = 0;
    olvaris::ExrSettings m_settings;
};

// The 8-bit form OpenEXR opens (empty when the path has none).
std::string ExrFileName(const std::wstring& path);

// S_OK when every header of the file at `name` (each attribute, each part's
// data window, channels, tiles and offset table) claims no more than the frame
// ceiling allows and the file can hold; checked before the library is given
// the file, since it allocates what a header claims as it reads it.
HRESULT CheckExrFile(const std::string& name);

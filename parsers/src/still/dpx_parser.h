// The DPX and Cineon sequence parser: one class for both formats, told apart
// by the variant given at construction.
#pragma once

#include "still/dpx_format.h"
#include "still/dpx_lut_settings.h"
#include "still/dpx_settings.h"
#include "still/still_files.h"
#include "still/still_image_parser.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CKQDPXFileParser final : public CKQStillImageParser,
                               public IKQParserSourceInfo,
                               public IKQColorManagedParser,
                               public IKQParserLUTInfo {
public:
    // variant 0: Cineon, 1: DPX.
    explicit CKQDPXFileParser(int variant);
    ~CKQDPXFileParser() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQStillImageParser::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQStillImageParser::Release(); }

    // IKQMediaFileParser
    STDMETHODIMP SetStreamFormat(ULONG type, ULONG count, void* format) override;
    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHODIMP EditSettings(ULONG reserved, void** blob, ULONG* size) override;
    STDMETHODIMP SetSettings(const void* blob, ULONG size) override;
    STDMETHODIMP GetCompressionName(LPWSTR buffer, LONG length) override;

    // IKQImageStreamParser
    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override;

    // IKQParserSourceInfo
    STDMETHODIMP GetTimecode(LONG* hours, LONG* minutes, LONG* seconds, LONG* frames, double* rate,
                             BYTE* dropFrame) override;
    STDMETHODIMP GetEdgeCode(tagEDGECODE* code) override;
    STDMETHODIMP GetSourceName(LONG length, LPWSTR buffer) override;
    STDMETHODIMP GetHistogram(float* values, LONG count) override;
    STDMETHODIMP SetTimecode(LONG hours, LONG minutes, LONG seconds, LONG frames, LONG rateNumerator,
                             LONG rateDenominator, LONG dropFrame) override;
    STDMETHODIMP SetEdgeCode(const tagEDGECODE* code) override;
    STDMETHODIMP SetSourceName(LPCWSTR name) override;

    // IKQColorManagedParser
    STDMETHODIMP GetColorSpace(GUID* id) override;
    STDMETHODIMP SetUIFlags(LONG flags) override;
    STDMETHODIMP SetLUTPreset(LONG preset) override;
    STDMETHODIMP SetLUTOption(LONG option) override;

    // IKQParserLUTInfo
    STDMETHODIMP GetLUT(ILUT** lut) override;
    STDMETHODIMP SetLUT(IUnknown* source) override;

    // The header of the current path (read when the path changed).
    HRESULT LoadHeader();
    const harlen::dpx::Picture& Header() const { return m_picture; }
    bool IsDpx() const { return m_dpx; }

private:
    // `fileBytes`: the size of the file the header was read from.
    HRESULT ParseHeader(const std::uint8_t* bytes, std::size_t size, std::uint64_t fileBytes);
    void RefreshColorSpace();
    // The read's LUT step on the float RGBA working picture, in place.
    HRESULT ApplyReadLut(ZMBPtr<ILUT>& lut, bool yccTarget, IKQImage* picture);
    // The picture's float RGBA rows from `top` on, `rows` of them, into `pixels`.
    using BandMaker = std::function<HRESULT(std::uint32_t top, std::uint32_t rows, float* pixels)>;
    // The frame in the caller's format (not float RGBA), made a band of rows at a time.
    HRESULT ReadInBands(const BandMaker& make, IKQImage* image);
    // The same with each band's lines read from the file as they are needed (orientations 0 to 3).
    HRESULT ReadFileInBands(const harlen::dpx::ImportOptions& options, IKQImage* image);
    // An 8-bit RGB picture's lines read from the file a band at a time into bands of 8-bit RGBA.
    HRESULT ReadByteRgbInBands(int fd, const harlen::dpx::ImportOptions& options, IKQImage* image);
    // S_FALSE when the frame is not one that goes straight into `format`.
    HRESULT ReadPackedRgb(harlen::still::ByteBuffer& file, const harlen::dpx::ImportOptions& options,
                          const GUID& format, IKQImage* image);
    // The write's LUT steps; `picture` may be replaced by the result.
    HRESULT ApplyWriteLut(IKQImage*& picture, bool* scaled);

    // The histogram, made (all zero) if it is not yet; null when there is no memory for it.
    std::array<std::uint32_t, 768>* Histogram();

    bool m_dpx;
    harlen::dpx::Picture m_picture;
    std::wstring m_headerPath;
    bool m_headerValid = false;
    std::uint64_t m_headerFileBytes = 0; // the file's size when its header was read
    harlen::dpx::DpxSettings m_settings;
    harlen::dpx::DpxLutSettings m_lut;
    std::uint32_t m_timecode = harlen::dpx::kUndefined32;
    double m_frameRate = -1.0;
    int m_fieldOrder = 2;
    // The histogram of the last picture read for the import dialog, made when
    // first asked for: a parser opened for its header alone (a scan opens one a
    // file) stays small enough for the allocator to hand its room to the next one.
    std::unique_ptr<std::array<std::uint32_t, 768>> m_histogram;
    LONG m_histogramFrame = -1;
    bool m_collectHistogram = false;
    GUID m_colorSpace{};
    LONG m_uiFlags = 1;
    LONG m_lutPreset = 3;
    LONG m_lutOption = -1;
};

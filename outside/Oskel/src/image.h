// The library's image object behind IKQImage and IKQImage2.
#pragma once

#include "layout.h"

#include <oskel/header_footer.h>
#include <oskel/oskel.h>
#include <platform/simple_object.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace oskel {

class Image final : public platform::RefCounted<IKQImage, IKQImage2, IKQImageClone, IKQImageHeaderFooter> {
public:
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // The library's own object behind an interface of one of its images, or null.
    static Image* From(IUnknown* unknown);

    // IUnknown (both faces share one count)
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;

    // IKQImage
    STDMETHODIMP GetFormat(GUID* format) override;
    STDMETHODIMP SetFormat(REFGUID format) override;
    STDMETHODIMP GetSize(LONG* width, LONG* height) override;
    STDMETHODIMP SetSize(LONG width, LONG height) override;
    STDMETHODIMP GetAspect(double* worldWidth, double* worldHeight) override;
    STDMETHODIMP SetAspect(double worldWidth, double worldHeight) override;
    STDMETHODIMP GetPosition(double* worldX, double* worldY) override;
    STDMETHODIMP SetPosition(double worldX, double worldY) override;
    STDMETHODIMP GetAttributes(DWORD* attributes) override;
    STDMETHODIMP SetAttributes(DWORD attributes) override;
    STDMETHODIMP GetChannelArrangement(LONG* channels) override;
    STDMETHODIMP GetColorModel(vemtColorModel* model) override;
    STDMETHODIMP GetBytesPerComponent(LONG* bytes) override;
    STDMETHODIMP GetRowBytes(LONG* bytes) override;
    STDMETHODIMP GetPixelSize(LONG* bytes) override;
    STDMETHODIMP GetPixels(void** pixels) override;
    STDMETHODIMP GetBufferSize(ULONG* bytes) override;
    STDMETHODIMP AttachMemory(void* memory, ULONG bytes) override;
    STDMETHODIMP Allocate(LONG width, LONG height) override;
    STDMETHODIMP Free() override;
    STDMETHODIMP GetImageFlag(LONG number, BOOL* value) override;
    STDMETHODIMP SetImageFlag(LONG number, BOOL value) override;

    // IKQImage2
    STDMETHODIMP_(GUID) GetFormat() override { return m_format; }
    STDMETHODIMP_(LONG) GetWidth() override { return m_width; }
    STDMETHODIMP_(LONG) GetHeight() override { return m_height; }
    STDMETHODIMP_(LONG) GetBytesPerPixel() override;
    STDMETHODIMP_(LONG) GetBytesPerComponent() override;
    STDMETHODIMP_(BYTE*) GetRow(const void* reserved, LONG row) override;
    STDMETHODIMP_(BYTE*) GetPixelAddress(LONG x, LONG y) override;
    STDMETHODIMP_(BYTE*) GetAlphaAddress(LONG x, LONG y) override;

    // IKQImageClone
    STDMETHODIMP CloneImage(REFIID iid, void** out) override;

    // IKQImageHeaderFooter
    STDMETHODIMP GetHeaderSize(ULONG* bytes) override;
    STDMETHODIMP SetHeaderSize(ULONG bytes) override;
    STDMETHODIMP GetFooterSize(ULONG* bytes) override;
    STDMETHODIMP SetFooterSize(ULONG bytes) override;

    // Allocate, with the pixel memory zeroed or left as it comes.
    HRESULT AllocateOwn(LONG width, LONG height, bool zeroed);

    // For the converter.
    const Layout& layout() const { return m_layout; }
    LONG width() const { return m_width; }
    LONG height() const { return m_height; }
    BYTE* row(LONG r) const { return m_pixels + static_cast<std::uint64_t>(r) * m_colourRowBytes; }
    BYTE* pixels() const { return m_pixels; }
    std::uint64_t colourRowBytes() const { return m_colourRowBytes; }
    std::uint64_t rowBytes() const { return m_rowBytes; }
    BYTE* AlphaRow(LONG row) const;
    // Copies placement and flags (not pixels) from another image.
    void CopyPlacement(const Image& other);
    // The taker of the rows of the pictures read into the image, or null.
    qbILRowTaker* rowTaker() const { return m_rowTaker; }
    void SetRowTaker(qbILRowTaker* taker) { m_rowTaker = taker; }
    // The most rows a band handed to the row taker holds (0: the reader's own bands).
    LONG mostBandRows() const { return m_mostBandRows; }
    void SetMostBandRows(LONG rows) { m_mostBandRows = rows; }

private:
    ~Image();
    HRESULT GetAspectInternal(double* worldWidth, double* worldHeight) const;
    void Recompute();
    void Drop();

    GUID m_format{};
    Layout m_layout;
    LONG m_width = 0;
    LONG m_height = 0;
    std::uint64_t m_rowBytes = 0;       // both planes' share of one line
    std::uint64_t m_colourRowBytes = 0; // colour plane
    std::uint64_t m_bufferSize = 0;     // 0 when the size does not fit
    double m_worldX = 0;
    double m_worldY = 0;
    double m_worldWidth = 0; // 0: the pixel size
    double m_worldHeight = 0;
    DWORD m_attributes = 0;
    DWORD m_flags = 0;
    BYTE* m_pixels = nullptr;
    BYTE* m_block = nullptr; // the start of owned memory: the header lies before the pixels
    std::size_t m_blockBytes = 0; // the size it was asked for
    ULONG m_header = 0; // wanted for the next memory of its own
    ULONG m_footer = 0;
    ULONG m_blockHeader = 0; // those of the present memory of its own
    ULONG m_blockFooter = 0;
    bool m_owned = false;
    qbILRowTaker* m_rowTaker = nullptr; // the caller's
    LONG m_mostBandRows = 0;
};

} // namespace oskel

/*
 * Gives still readers and writers pictures in a working format whatever format the client's image
 * has. A reader calls ImageTarget's Prepare, fills Pixels and ends with Finish, or uses RowBands:
 * Begin once, then fill Pixels and Put for each band. Writers get a checked, converted copy from
 * PrepareWrite. Both classes keep a plain pointer to the client's image without a reference, so
 * that image must outlive them.
 */
#include "still/image_target.h"

#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/row_taker.h>

#include <algorithm>

namespace harlen::still {

ImageTarget::~ImageTarget()
{
    // Only the work image is owned; the client's is never released here.
    if (m_work)
        m_work->Release();
}

HRESULT ImageTarget::Prepare(IKQImage* client, const GUID& working, LONG width, LONG height)
{
    m_client = client;
    GUID format{};
    client->GetFormat(&format);
    HRESULT hr = S_OK;
    // An image without a format takes the working one, so it can be decoded into directly and
    // needs no work image.
    if (format == VEMTUID_NULL) {
        hr = client->SetFormat(working);
        if (FAILED(hr))
            return hr;
        format = working;
    }
    if (format != working) {
        hr = qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&m_work));
        if (FAILED(hr))
            return hr;
        hr = m_work->SetFormat(working);
        if (FAILED(hr))
            return hr;
        // The client takes the converted picture at the end: it needs pixels of its own size.
        hr = client->Allocate(width, height);
        if (FAILED(hr))
            return hr;
    }
    // Target() is the work image if one was made above, else the client's, so the client's image
    // is allocated once on either path.
    return Target()->Allocate(width, height);
}

void* ImageTarget::Pixels() const
{
    void* pixels = nullptr;
    if (IKQImage* target = Target())
        target->GetPixels(&pixels);
    return pixels;
}

HRESULT ImageTarget::Finish()
{
    if (!m_work)
        return S_OK;
    return qbILConvertImage(m_work, m_client, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, QBIL_CHANNELS_ALL);
}

HRESULT RowBands::Begin(IKQImage* client, const GUID& working, LONG width, LONG height, LONG bandRows)
{
    if (!client)
        return E_POINTER;
    if (width <= 0 || height <= 0 || bandRows <= 0)
        return E_INVALIDARG;
    m_client = client;
    m_width = width;
    // The smallest of height, bandRows and the client's own limit wins: 1080 rows, 64 and a limit
    // of 16 give bands of 16. A limit of 0 or less does not count.
    m_bandRows = std::min(height, bandRows);
    if (const LONG most = qbILGetMostBandRows(client); most > 0)
        m_bandRows = std::min(m_bandRows, most);
    m_band.reset();
    HRESULT hr = qbILCreateImage(IID_IKQImage, m_band.put_void());
    if (SUCCEEDED(hr))
        hr = m_band->SetFormat(working);
    if (SUCCEEDED(hr))
        hr = m_band->Allocate(width, m_bandRows);
    // Comes last, so the client's picture is not begun if the band could not be made.
    if (SUCCEEDED(hr))
        hr = qbILBeginRows(client, width, height);
    return FAILED(hr) ? hr : S_OK;
}

void* RowBands::Pixels() const
{
    void* pixels = nullptr;
    if (m_band)
        m_band->GetPixels(&pixels);
    return pixels;
}

HRESULT RowBands::Put(LONG top, LONG rows)
{
    // Fewer rows than a full band are allowed for the picture's end: 1080 rows in bands of 64
    // leave 56 for the last.
    if (!m_band || rows <= 0 || rows > m_bandRows)
        return E_INVALIDARG;
    const qbILBox box{0, 0, m_width, rows};
    return qbILPutRows(m_band.get(), m_client, &box, top);
}

HRESULT ConvertedCopy(IKQImage* client, const GUID& format, platform::ComPtr<IKQImage>* copy)
{
    copy->reset();
    return qbILConvertImage(client, IID_IKQImage, copy->put_void(), format, qbILGetAllFlags(), QBIL_CHANNELS_ALL);
}

HRESULT PrepareWrite(IKQImage* client, const GUID& format, LONG minWidth, LONG maxWidth, LONG maxHeight,
                     WritablePicture* picture)
{
    if (!client)
        return E_POINTER;
    HRESULT hr = ConvertedCopy(client, format, &picture->image);
    if (FAILED(hr))
        return hr;
    picture->image->GetSize(&picture->width, &picture->height);
    if (picture->width < minWidth || picture->width > maxWidth || picture->height < 1 || picture->height > maxHeight)
        return E_FAIL;
    void* pixels = nullptr;
    picture->image->GetPixels(&pixels);
    picture->image->GetPixelSize(&picture->pixelBytes);
    // This pointer lies in the memory of `picture->image` and is usable only while that image is
    // held.
    picture->pixels = static_cast<const std::uint8_t*>(pixels);
    return picture->pixels && picture->pixelBytes > 0 ? S_OK : E_UNEXPECTED;
}

} // namespace harlen::still

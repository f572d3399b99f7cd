#include <oskel/operations.h>

HRESULT qbILCloneImageNoData(IUnknown* source, REFIID iid, void** image)
{
    if (!image)
        return E_POINTER;
    *image = nullptr;
    platform::ComPtr<IKQImage> from;
    if (!source || FAILED(source->QueryInterface(IID_IKQImage, from.put_void())) || !from)
        return E_INVALIDARG;
    GUID format{};
    LONG width = 0;
    LONG height = 0;
    HRESULT hr = from->GetFormat(&format);
    if (SUCCEEDED(hr))
        hr = from->GetSize(&width, &height);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IKQImage> clone;
    hr = qbILCreateImage(IID_IKQImage, clone.put_void());
    if (SUCCEEDED(hr))
        hr = clone->SetFormat(format);
    if (SUCCEEDED(hr))
        hr = clone->SetSize(width, height);
    if (FAILED(hr))
        return hr;
    return clone->QueryInterface(iid, image);
}

int qbILCopyOverImg::Execute()
{
    if (!m_b || !m_output)
        return -1;
    // A channel mode covers the single channel of a one-channel image too.
    DWORD mask = m_mode & QBIL_CHANNELS_ALL;
    if (mask & QBIL_CHANNEL_1)
        mask |= QBIL_CHANNEL_SINGLE;
    if (m_a && m_a != m_output &&
        FAILED(qbILConvertImage(m_a, m_output, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, mask)))
        return -1;
    LONG outWidth = 0, outHeight = 0, width = 0, height = 0;
    if (FAILED(m_output->GetSize(&outWidth, &outHeight)) || FAILED(m_b->GetSize(&width, &height)))
        return -1;
    // The conversion counts lines from the picture's top and clips to both
    // images, so parts of B outside the output drop out.
    const qbILPoint at{m_offset.x, outHeight - m_offset.y - height};
    return SUCCEEDED(qbILConvertImage(m_b, m_output, VEMTUID_NULL, qbILGetAllFlags(), nullptr, &at, mask)) ? 1 : -1;
}

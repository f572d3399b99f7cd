/*
 * Backs a picture buffer with one GPU image that is either mapped for host access or unmapped for
 * the GPU. SetImageFormat creates the image; the host accessors generated by KQ_PBO_HOST map it
 * through LockPBO and leave it mapped. GetGPUImage, SetImageFormat and the destructor unmap it
 * again, so a host pointer from an accessor must not be used after any of them. Before an image
 * exists LockPBO returns S_FALSE, and the accessors go on to the base class without a mapping.
 */
#include <vintrel/hal_buffer.h>

#include <oskelgpu/oskelgpu.h>

CKQHALPBOBuffer::CKQHALPBOBuffer(bool alignTo8K, KQHwBufferCallback callback)
    : CKQHALGPUBuffer(callback), m_alignTo8K(alignTo8K)
{
    m_bufferAttributes = 0x80000000;
    m_domain = static_cast<HW_Domain>(1);
    m_vemtDomain = KQHW_VEMT_DOMAIN_PBO;
}

CKQHALPBOBuffer::~CKQHALPBOBuffer()
{
    // Members are destroyed after this body runs, so the image still exists here and can be
    // unmapped.
    UnlockPBO();
}

HRESULT CKQHALPBOBuffer::LockPBO()
{
    if (!m_gpuImage)
        return S_FALSE;
    // An existing mapping is kept with its layout, so a run of accessor calls maps only once.
    if (m_gpuImage->IsMapped())
        return S_OK;
    unsigned char* mapped = nullptr;
    const HRESULT hr = m_gpuImage->Map(&mapped);
    if (FAILED(hr))
        return hr;
    // The mapped block is the picture alone: no head room, ancillary data or alpha gap.
    m_data = mapped;
    // The whole block is entered as foot room and all other parts as zero before the base class
    // lays out the picture.
    m_bufferSize = m_gpuImage->Size();
    m_headroom = m_ancillarySize = m_alphaOffset = 0;
    m_compositeSize = m_alphaSize = 0;
    m_footroom = m_bufferSize;
    const GUID format = m_imageFormat;
    // The member is cleared before the call that receives the same format, so the local copy
    // carries it and restores it on failure.
    m_imageFormat = GUID_NULL;
    // The qualified name matters: this class's own SetImageFormat would unmap the block that was
    // just mapped.
    const HRESULT laid = CKQHALHwBuffer::SetImageFormat(format, m_content, m_topness, m_width, m_height);
    if (FAILED(laid)) {
        m_imageFormat = format;
        return laid;
    }
    m_status = S_OK;
    return S_OK;
}

HRESULT CKQHALPBOBuffer::UnlockPBO()
{
    if (!m_gpuImage || !m_gpuImage->IsMapped())
        return S_FALSE;
    // The host address ends with the mapping, so it is dropped first.
    m_data = nullptr;
    return m_gpuImage->Unmap();
}

HRESULT CKQHALPBOBuffer::ReadBackTexture(unsigned char* data, ULONG size)
{
    if (!m_gpuImage)
        return E_UNEXPECTED;
    return m_gpuImage->ReadBack(data, size);
}

HRESULT CKQHALPBOBuffer::GetGPUImage(oskelgpu::GpuImage** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_gpuImage)
        return E_UNEXPECTED;
    // An image that was not mapped gives S_FALSE here, which is not a failure. The caller gets a
    // plain pointer; this buffer keeps ownership and may drop the image in SetImageFormat.
    const HRESULT hr = UnlockPBO();
    if (FAILED(hr))
        return hr;
    *out = m_gpuImage.get();
    return S_OK;
}

STDMETHODIMP CKQHALPBOBuffer::SetImageFormat(const GUID& format, KQHwBufferContent content, KQHwFieldTopness topness,
                                             ULONG width, ULONG height)
{
    // The image is part of the test: an unchanged description without an image must still go on to
    // create one.
    if (format == m_imageFormat && content == m_content && topness == m_topness && width == m_width &&
        height == m_height && m_gpuImage)
        return S_OK;
    UnlockPBO();
    HRESULT hr = CKQHALGPUBuffer::SetImageFormat(format, content, topness, width, height);
    if (FAILED(hr) || format == GUID_NULL) {
        m_gpuImage.reset();
        return hr;
    }
    ULONG bytes = 0;
    hr = KQHWComputeBufferSize(static_cast<LONG>(width), static_cast<LONG>(height), format, &bytes);
    if (FAILED(hr))
        return hr;
    // Rows follow the picture height only when the bytes divide evenly: 4608 bytes at height 36
    // give 36 rows of 128, while 4609 bytes give one row of 4609. Either way the product is the
    // full size. The zero test comes first to keep the modulo from dividing by zero.
    const ULONG rows = height != 0 && bytes % height == 0 ? height : 1;
    return oskelgpu::GpuImage::Create(bytes / rows, rows, &m_gpuImage);
}

// Generates an accessor that maps first and then calls the CKQHALHwBuffer method of the same name.
// The qualified call keeps the accessor from calling itself.
#define KQ_PBO_HOST(name, params, args)                                                                                \
    STDMETHODIMP CKQHALPBOBuffer::name params                                                                          \
    {                                                                                                                  \
        const HRESULT locked = LockPBO();                                                                              \
        if (FAILED(locked))                                                                                            \
            return locked;                                                                                             \
        return CKQHALHwBuffer::name args;                                                                              \
    }
KQ_PBO_HOST(GetBufferData, (unsigned char** data, ULONG* size), (data, size))
KQ_PBO_HOST(GetBufferSize, (ULONG * size), (size))
KQ_PBO_HOST(GetHeadroomSize, (ULONG * size), (size))
KQ_PBO_HOST(GetFootroomSize, (ULONG * size), (size))
KQ_PBO_HOST(GetAncillaryData, (unsigned char** data, ULONG* size), (data, size))
KQ_PBO_HOST(GetAncillaryDataSize, (ULONG * size), (size))
KQ_PBO_HOST(GetImageData, (unsigned char** data, ULONG* size), (data, size))
KQ_PBO_HOST(GetImageSize, (ULONG * size), (size))
KQ_PBO_HOST(GetCompositeData, (unsigned char** data, ULONG* size), (data, size))
KQ_PBO_HOST(GetCompositeSize, (ULONG * size), (size))
KQ_PBO_HOST(GetAlphaData, (unsigned char** data, ULONG* size), (data, size))
KQ_PBO_HOST(GetAlphaSize, (ULONG * size), (size))
KQ_PBO_HOST(GetIKQImage, (void** image), (image))
#undef KQ_PBO_HOST

STDMETHODIMP CKQHALPBOBuffer::SetHeadroomSize(ULONG size)
{
    // Zero already matches the layout LockPBO sets up, so it succeeds without changing anything;
    // other sizes are refused. The next two setters follow the same rule.
    return size == 0 ? S_OK : E_FAIL;
}

STDMETHODIMP CKQHALPBOBuffer::SetAncillaryDataSize(ULONG size)
{
    return size == 0 ? S_OK : E_FAIL;
}

STDMETHODIMP CKQHALPBOBuffer::SetAlphaOffset(ULONG offset)
{
    return offset == 0 ? S_OK : E_FAIL;
}

STDMETHODIMP CKQHALPBOBuffer::GetIACData(void** data)
{
    // The image-processing library works in host memory: the data of a PBO
    // buffer is its mapped picture, whose bytes reach the texture when the
    // object is unmapped. Without a picture there is nothing to map yet.
    const HRESULT locked = LockPBO();
    if (FAILED(locked))
        return locked;
    // S_FALSE passes the FAILED test above, so the case without an image needs this check of its
    // own.
    if (locked == S_FALSE)
        return CKQHALGPUBuffer::GetIACData(data);
    return CKQHALHwBuffer::GetIACData(data);
}

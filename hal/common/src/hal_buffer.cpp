#include <vintrel/hal_buffer.h>

#include <corbel/selection_helpers.h>
#include <corbel/vemt_helper.h>
#include <kestral/video_compression_id.h>
#include <oskel/oskel.h>

namespace {

bool IsNull(const GUID& g)
{
    return g == GUID_NULL;
}

ULONG DivideRoundingUp(ULONG value, ULONG by)
{
    return by <= 1 ? value : (value + by - 1) / by;
}

} // namespace

void KQHWGetV210RowLayout(const GUID& format, ULONG width, ULONG* rowBytes, ULONG* strideBytes)
{
    GUID sized = format;
    GUID withoutAlpha{};
    if (vemtIsFormatWithSeparateAlpha(format) &&
        SUCCEEDED(KQHWFindAssociateImageFormatWithoutAlpha(format, &withoutAlpha)))
        sized = withoutAlpha;
    const ULONG p = vemtGetPixelSizeFromFormat(sized);
    const ULONG a = GetPixelSizeAlignmentFromFormat(sized);
    const ULONG padded = width % 48 == 0 ? width : (width / 48) * 48 + 48;
    if (rowBytes)
        *rowBytes = DivideRoundingUp(width * p, a);
    if (strideBytes)
        *strideBytes = DivideRoundingUp(padded * p, a);
}

CKQHALHwBuffer::CKQHALHwBuffer() = default;

CKQHALHwBuffer::CKQHALHwBuffer(unsigned char* data, ULONG size, ULONG bufferId, lhBufferFormat format, HW_Domain domain,
                               const GUID& allocatorId, KQHwBufferCallback callback, int64_t user1, int64_t user2,
                               int64_t user3)
    : m_callback(callback), m_bufferId(bufferId), m_bufferFormat(format), m_domain(domain), m_allocatorId(allocatorId)
{
    const auto self = static_cast<int64_t>(reinterpret_cast<intptr_t>(this));
    m_user1 = user1 == -1 ? self : user1;
    m_user2 = user2 == -1 ? self : user2;
    m_user3 = user3 == -1 ? self : user3;
    m_bufferAttributes = format != 0 ? 0x8000000Fu : 0;
    m_vemtDomain = KQHW_VEMT_DOMAIN_HOST;
    if (data && size) {
        m_data = data;
        m_bufferSize = size;
        m_status = KQHW_E_EMPTY;
    } else {
        m_status = E_POINTER;
    }
    m_footroom = m_bufferSize;
    m_vemtHelper = CVEMTHelper::GetVEMTHelper();
}

CKQHALHwBuffer::~CKQHALHwBuffer()
{
    DropViews();
    if (m_vemtHelper)
        m_vemtHelper->Release();
}

HRESULT CKQHALHwBuffer::SetNewBuffer(unsigned char* data, ULONG size)
{
    if (!data || !size || m_compositeSize || m_alphaSize || m_alphaOffset || m_ancillarySize)
        return E_FAIL;
    if (m_headroom > m_footroom)
        m_headroom = 0;
    m_data = data;
    m_bufferSize = size;
    m_footroom = size - m_headroom;
    m_status = KQHW_E_EMPTY;
    DropViews();
    return S_OK;
}

void CKQHALHwBuffer::ClearCallback()
{
    std::lock_guard guard(m_lock);
    m_callback = nullptr;
}

STDMETHODIMP CKQHALHwBuffer::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IKQLHwBuffer || iid == IID_IUnknown) {
        *out = static_cast<IKQLHwBuffer*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CKQHALHwBuffer::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CKQHALHwBuffer::Release()
{
    LONG remaining;
    {
        std::lock_guard guard(m_lock);
        remaining = --m_refs;
        KQHwBufferCallback callback = m_callback;
        if (remaining == 0)
            m_callback = nullptr;
        // The owner sees every release; a pool takes the buffer back when only its own reference is left.
        if (callback)
            callback(static_cast<ULONG>(remaining), m_user1, m_user2, m_user3);
    }
    if (remaining == 0)
        delete this;
    return static_cast<ULONG>(remaining);
}

void CKQHALHwBuffer::DropViews()
{
    if (m_vemtData) {
        m_vemtData->Release();
        m_vemtData = nullptr;
    }
    if (m_image) {
        m_image->Release();
        m_image = nullptr;
    }
}

void CKQHALHwBuffer::Relayout()
{
    m_footroom = m_bufferSize - m_headroom - m_ancillarySize - m_compositeSize - m_alphaOffset - m_alphaSize;
    DropViews();
}

STDMETHODIMP CKQHALHwBuffer::GetBufferData(unsigned char** data, ULONG* size)
{
    if (!data)
        return E_POINTER;
    if (size)
        *size = m_bufferSize;
    *data = m_bufferSize ? m_data : nullptr;
    return m_bufferSize ? S_OK : E_FAIL;
}

#define KQ_SIMPLE_GETTER(name, field)                                                                                  \
    STDMETHODIMP CKQHALHwBuffer::name(ULONG* out)                                                                      \
    {                                                                                                                  \
        if (!out)                                                                                                      \
            return E_POINTER;                                                                                          \
        *out = field;                                                                                                  \
        return S_OK;                                                                                                   \
    }
KQ_SIMPLE_GETTER(GetBufferSize, m_bufferSize)
KQ_SIMPLE_GETTER(GetHeadroomSize, m_headroom)
KQ_SIMPLE_GETTER(GetFootroomSize, m_footroom)
KQ_SIMPLE_GETTER(GetAncillaryDataSize, m_ancillarySize)
KQ_SIMPLE_GETTER(GetAlphaSize, m_alphaSize)
KQ_SIMPLE_GETTER(GetCompositeSize, m_compositeSize)
KQ_SIMPLE_GETTER(GetImageSize, m_compositeSize + m_alphaOffset + m_alphaSize)
KQ_SIMPLE_GETTER(GetImageAttributes, m_imageAttributes)
KQ_SIMPLE_GETTER(GetBufferID, m_bufferId)
KQ_SIMPLE_GETTER(GetBufferAttributes, m_bufferAttributes)
#undef KQ_SIMPLE_GETTER

STDMETHODIMP CKQHALHwBuffer::SetHeadroomSize(ULONG size)
{
    if (size == m_headroom)
        return S_OK;
    if (size > m_headroom && size - m_headroom > m_footroom)
        return E_FAIL;
    m_headroom = size;
    Relayout();
    return S_OK;
}

STDMETHODIMP CKQHALHwBuffer::GetAncillaryData(unsigned char** data, ULONG* size)
{
    if (!data)
        return E_POINTER;
    if (size)
        *size = m_ancillarySize;
    *data = m_ancillarySize ? m_data + m_headroom : nullptr;
    return m_ancillarySize ? S_OK : E_FAIL;
}

STDMETHODIMP CKQHALHwBuffer::SetAncillaryDataSize(ULONG size)
{
    if (size == m_ancillarySize)
        return S_OK;
    if (size > m_ancillarySize && size - m_ancillarySize > m_footroom)
        return E_FAIL;
    m_ancillarySize = size;
    Relayout();
    return S_OK;
}

STDMETHODIMP CKQHALHwBuffer::SetImageFormat(const GUID& format, KQHwBufferContent content, KQHwFieldTopness topness,
                                            ULONG width, ULONG height)
{
    if (IsNull(format)) {
        m_imageFormat = GUID_NULL;
        m_content = KQBC_Unknown;
        m_topness = KQFT_Unknown;
        m_width = m_height = 0;
        m_compositeSize = m_alphaSize = m_alphaOffset = 0;
        Relayout();
        return S_OK;
    }
    if (format == m_imageFormat && content == m_content && topness == m_topness && width == m_width &&
        height == m_height)
        return S_OK;
    if (content == 0 || topness == 0)
        return E_INVALIDARG;

    ULONG total = 0;
    const HRESULT sized = KQHWComputeBufferSize(static_cast<LONG>(width), static_cast<LONG>(height), format, &total);
    if (FAILED(sized))
        return sized;
    ULONG composite = total;
    ULONG alpha = 0;
    const bool mono = vemtIsFormatMono(format) != 0;
    if (vemtIsFormatWithSeparateAlpha(format)) {
        GUID withoutAlpha{};
        ULONG colour = 0;
        if (SUCCEEDED(KQHWFindAssociateImageFormatWithoutAlpha(format, &withoutAlpha)) &&
            SUCCEEDED(
                KQHWComputeBufferSize(static_cast<LONG>(width), static_cast<LONG>(height), withoutAlpha, &colour)) &&
            colour <= total) {
            composite = colour;
            alpha = total - colour;
        }
    } else if (mono) {
        composite = 0;
        alpha = total;
    }

    const uint64_t room = static_cast<uint64_t>(m_footroom);
    if (!m_compressed && !m_alphaCompressed) {
        if (static_cast<uint64_t>(composite) + alpha > static_cast<uint64_t>(m_compositeSize) + m_alphaSize + room)
            return E_FAIL;
        m_compositeSize = composite;
        m_alphaSize = alpha;
    } else if (!m_compressed) {
        if (composite > static_cast<uint64_t>(m_compositeSize) + room)
            return E_FAIL;
        m_compositeSize = composite;
    } else if (!m_alphaCompressed) {
        if (mono && m_compositeSize != 0)
            alpha = 0;
        if (alpha > static_cast<uint64_t>(m_alphaSize) + room)
            return E_FAIL;
        m_alphaSize = alpha;
    }
    m_imageFormat = format;
    m_content = content;
    m_topness = topness;
    m_width = width;
    m_height = height;
    Relayout();
    return S_OK;
}

STDMETHODIMP CKQHALHwBuffer::GetImageFormat(GUID* format, KQHwBufferContent* content, KQHwFieldTopness* topness,
                                            ULONG* width, ULONG* height)
{
    if (format)
        *format = m_imageFormat;
    if (content)
        *content = m_content;
    if (topness)
        *topness = m_topness;
    if (width)
        *width = m_width;
    if (height)
        *height = m_height;
    return S_OK;
}

STDMETHODIMP CKQHALHwBuffer::SetImageAttributes(ULONG attributes)
{
    m_imageAttributes = attributes;
    return S_OK;
}

STDMETHODIMP CKQHALHwBuffer::GetImageData(unsigned char** data, ULONG* size)
{
    if (!data)
        return E_POINTER;
    const ULONG imageSize = m_compositeSize + m_alphaOffset + m_alphaSize;
    if (size)
        *size = imageSize;
    *data = imageSize ? m_data + m_headroom + m_ancillarySize : nullptr;
    return imageSize ? S_OK : E_FAIL;
}

STDMETHODIMP CKQHALHwBuffer::GetCompositeData(unsigned char** data, ULONG* size)
{
    if (!data)
        return E_POINTER;
    if (size)
        *size = m_compositeSize;
    *data = m_compositeSize ? m_data + m_headroom + m_ancillarySize : nullptr;
    return m_compositeSize ? S_OK : E_FAIL;
}

STDMETHODIMP CKQHALHwBuffer::GetAlphaData(unsigned char** data, ULONG* size)
{
    if (!data)
        return E_POINTER;
    const bool has = m_alphaSize != 0 && !IsNull(m_imageFormat);
    if (size)
        *size = has ? m_alphaSize : 0;
    *data = has ? m_data + m_headroom + m_ancillarySize + m_compositeSize + m_alphaOffset : nullptr;
    return has ? S_OK : E_FAIL;
}

STDMETHODIMP CKQHALHwBuffer::SetCodec(const GUID& codec, ULONG compressedSize)
{
    if (!IsNull(codec)) {
        if (!compressedSize)
            return E_FAIL;
        const bool toAlpha = vemtIsFormatMono(m_imageFormat) && KSIsVcIDAlphaPacked(KSVcIDFromGuid(codec));
        const ULONG current = toAlpha ? m_alphaSize + m_compositeSize : m_compositeSize;
        if (compressedSize > current && compressedSize - current > m_footroom)
            return E_FAIL;
        m_codec = codec;
        m_compressed = 1;
        if (toAlpha) {
            m_alphaSize = compressedSize;
            m_compositeSize = 0;
        } else {
            m_compositeSize = compressedSize;
        }
        Relayout();
        return S_OK;
    }
    const bool wasCompressed = m_compressed && m_compositeSize != 0;
    m_codec = GUID_NULL;
    m_compressed = 0;
    if (!wasCompressed || IsNull(m_imageFormat))
        return S_OK;
    return ReapplyImageFormat();
}

HRESULT CKQHALHwBuffer::ReapplyImageFormat()
{
    // The compressed payload's sizes give way to the uncompressed layout of the same description.
    const GUID format = m_imageFormat;
    const KQHwBufferContent content = m_content;
    const KQHwFieldTopness topness = m_topness;
    m_imageFormat = GUID_NULL;
    if (FAILED(SetImageFormat(format, content, topness, m_width, m_height))) {
        SetImageFormat(GUID_NULL, KQBC_Unknown, KQFT_Unknown, 0, 0);
        return S_FALSE;
    }
    return S_OK;
}

STDMETHODIMP CKQHALHwBuffer::GetCodec(GUID* codec)
{
    if (!codec)
        return E_POINTER;
    *codec = m_codec;
    return S_OK;
}

STDMETHODIMP_(int) CKQHALHwBuffer::IsCompressed()
{
    return m_compressed;
}

STDMETHODIMP CKQHALHwBuffer::SetAlphaCodec(const GUID& codec, ULONG compressedSize)
{
    if (!IsNull(codec)) {
        if (!compressedSize)
            return E_FAIL;
        if (compressedSize > m_alphaSize && compressedSize - m_alphaSize > m_footroom)
            return E_FAIL;
        m_alphaCodec = codec;
        m_alphaCompressed = 1;
        m_alphaSize = compressedSize;
        Relayout();
        return S_OK;
    }
    const bool wasCompressed = m_alphaCompressed && m_alphaSize != 0;
    m_alphaCodec = GUID_NULL;
    m_alphaCompressed = 0;
    if (!wasCompressed || IsNull(m_imageFormat))
        return S_OK;
    return ReapplyImageFormat();
}

STDMETHODIMP CKQHALHwBuffer::GetAlphaCodec(GUID* codec)
{
    if (!codec)
        return E_POINTER;
    *codec = m_alphaCodec;
    return S_OK;
}

STDMETHODIMP_(int) CKQHALHwBuffer::IsAlphaCompressed()
{
    return m_alphaCompressed;
}

STDMETHODIMP CKQHALHwBuffer::SetAlphaOffset(ULONG offset)
{
    if ((m_compositeSize == 0 && m_alphaSize == 0) || offset > m_alphaOffset + m_footroom)
        return E_FAIL;
    m_alphaOffset = offset;
    Relayout();
    return S_OK;
}

STDMETHODIMP CKQHALHwBuffer::SetFull(LONG status)
{
    if (!m_data || !m_bufferSize)
        return E_FAIL;
    m_status = status;
    return S_OK;
}

STDMETHODIMP CKQHALHwBuffer::SetStatus(LONG status)
{
    return SetFull(status);
}

STDMETHODIMP CKQHALHwBuffer::GetStatus()
{
    return m_status;
}

STDMETHODIMP CKQHALHwBuffer::SetTimeStamp(uint64_t time)
{
    m_timeStamp = time;
    return S_OK;
}

STDMETHODIMP CKQHALHwBuffer::GetTimeStamp(uint64_t* time)
{
    if (!time)
        return E_POINTER;
    *time = m_timeStamp;
    return S_OK;
}

STDMETHODIMP CKQHALHwBuffer::GetAllocatorID(GUID* id)
{
    if (!id)
        return E_POINTER;
    *id = m_allocatorId;
    return S_OK;
}

STDMETHODIMP CKQHALHwBuffer::GetBufferFormat(lhBufferFormat* format, HW_Domain* domain)
{
    if (format)
        *format = m_bufferFormat;
    if (domain)
        *domain = m_domain;
    return S_OK;
}

STDMETHODIMP CKQHALHwBuffer::ValidateBuffer()
{
    return S_OK;
}

STDMETHODIMP CKQHALHwBuffer::DeleteContent()
{
    SetImageFormat(GUID_NULL, KQBC_Unknown, KQFT_Unknown, 0, 0);
    m_imageAttributes = 0;
    SetCodec(GUID_NULL, 0);
    SetAlphaCodec(GUID_NULL, 0);
    SetAncillaryDataSize(0);
    m_timeStamp = 0;
    m_status = KQHW_E_EMPTY;
    return S_OK;
}

STDMETHODIMP CKQHALHwBuffer::SetLUT(const GUID& lut)
{
    m_lut = lut;
    return S_OK;
}

STDMETHODIMP_(GUID) CKQHALHwBuffer::GetLUT()
{
    return m_lut;
}

STDMETHODIMP_(GUID) CKQHALHwBuffer::GetVEMTDomain()
{
    return m_vemtDomain;
}

STDMETHODIMP CKQHALHwBuffer::SetCookie(ULONG cookie)
{
    m_cookie = cookie;
    return S_OK;
}

STDMETHODIMP CKQHALHwBuffer::GetCookie(ULONG* cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = m_cookie;
    return S_OK;
}

HRESULT CKQHALHwBuffer::CreateImageView()
{
    if (m_image)
        return S_OK;
    unsigned char* pixels = nullptr;
    ULONG bytes = 0;
    HRESULT hr = GetImageData(&pixels, &bytes);
    if (FAILED(hr))
        return hr;
    IKQImage* image = nullptr;
    hr = qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&image));
    if (FAILED(hr))
        return hr;
    // The image library keeps V210 rows in whole 48-pixel groups, the padding the view needs.
    hr = image->SetFormat(m_imageFormat);
    if (SUCCEEDED(hr))
        hr = image->SetSize(static_cast<LONG>(m_width), static_cast<LONG>(m_height));
    if (SUCCEEDED(hr))
        hr = image->AttachMemory(pixels, bytes);
    if (FAILED(hr)) {
        image->Release();
        return hr;
    }
    m_image = image;
    return S_OK;
}

STDMETHODIMP CKQHALHwBuffer::GetIKQImage(void** image)
{
    if (!image)
        return E_POINTER;
    *image = nullptr;
    const HRESULT hr = CreateImageView();
    if (FAILED(hr))
        return hr;
    m_image->AddRef();
    *image = m_image;
    return S_OK;
}

STDMETHODIMP CKQHALHwBuffer::GetIACData(void** data)
{
    if (!data)
        return E_POINTER;
    *data = nullptr;
    if (!m_vemtData) {
        if (!m_vemtHelper)
            return E_UNEXPECTED;
        const HRESULT hr = CreateImageView();
        if (FAILED(hr))
            return hr;
        m_vemtData = m_vemtHelper->WrapInternalImage(m_image, nullptr, nullptr, nullptr);
        if (!m_vemtData)
            return E_FAIL;
    }
    m_vemtData->AddRef();
    *data = m_vemtData;
    return S_OK;
}

// GPU buffers ----------------------------------------------------------------

ULONG CKQHALGPUBuffer::m_iCurrentId = 0;

CKQHALGPUBuffer::CKQHALGPUBuffer(KQHwBufferCallback callback)
    : CKQHALHwBuffer(nullptr, 0, m_iCurrentId++, static_cast<lhBufferFormat>(8), static_cast<HW_Domain>(5),
                     KQHW_ALLOCATOR_GPU, callback, -1, 0, 0)
{
    m_bufferAttributes = 0;
    m_vemtDomain = KQHW_VEMT_DOMAIN_GPU;
}

#define KQ_GPU_NOTIMPL(name, ...)                                                                                      \
    STDMETHODIMP CKQHALGPUBuffer::name(__VA_ARGS__)                                                                    \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
KQ_GPU_NOTIMPL(GetBufferData, unsigned char**, ULONG*)
KQ_GPU_NOTIMPL(GetBufferSize, ULONG*)
KQ_GPU_NOTIMPL(SetHeadroomSize, ULONG)
KQ_GPU_NOTIMPL(GetHeadroomSize, ULONG*)
KQ_GPU_NOTIMPL(GetFootroomSize, ULONG*)
KQ_GPU_NOTIMPL(GetAncillaryData, unsigned char**, ULONG*)
KQ_GPU_NOTIMPL(SetAncillaryDataSize, ULONG)
KQ_GPU_NOTIMPL(GetAncillaryDataSize, ULONG*)
KQ_GPU_NOTIMPL(GetImageData, unsigned char**, ULONG*)
KQ_GPU_NOTIMPL(GetImageSize, ULONG*)
KQ_GPU_NOTIMPL(GetCompositeData, unsigned char**, ULONG*)
KQ_GPU_NOTIMPL(GetCompositeSize, ULONG*)
KQ_GPU_NOTIMPL(GetAlphaData, unsigned char**, ULONG*)
KQ_GPU_NOTIMPL(GetAlphaSize, ULONG*)
KQ_GPU_NOTIMPL(SetAlphaOffset, ULONG)
KQ_GPU_NOTIMPL(GetIKQImage, void**)
#undef KQ_GPU_NOTIMPL

STDMETHODIMP CKQHALGPUBuffer::SetImageFormat(const GUID& format, KQHwBufferContent content, KQHwFieldTopness topness,
                                             ULONG width, ULONG height)
{
    if (IsNull(format)) {
        m_imageFormat = GUID_NULL;
        m_content = KQBC_Unknown;
        m_topness = KQFT_Unknown;
        m_width = m_height = 0;
        DropViews();
        return S_OK;
    }
    if (content == 0 || topness == 0)
        return E_INVALIDARG;
    m_imageFormat = format;
    m_content = content;
    m_topness = topness;
    m_width = width;
    m_height = height;
    return S_OK;
}

STDMETHODIMP CKQHALGPUBuffer::SetCodec(const GUID& codec, ULONG)
{
    m_codec = codec;
    m_compressed = IsNull(codec) ? 0 : 1;
    return S_OK;
}

STDMETHODIMP CKQHALGPUBuffer::SetAlphaCodec(const GUID& codec, ULONG)
{
    m_alphaCodec = codec;
    m_alphaCompressed = IsNull(codec) ? 0 : 1;
    return S_OK;
}

STDMETHODIMP CKQHALGPUBuffer::SetFull(LONG status)
{
    m_status = status;
    return S_OK;
}

STDMETHODIMP CKQHALGPUBuffer::GetIACData(void** data)
{
    if (!data)
        return E_POINTER;
    *data = nullptr;
    if (!m_vemtData) {
        if (!m_vemtHelper)
            return E_UNEXPECTED;
        UINT dataFormat = 0;
        HRESULT hr = ACDataFormatFromILGUID(m_imageFormat, dataFormat);
        if (FAILED(hr))
            return hr;
        VEMT::ACDataDescriptor descriptor{};
        descriptor.kind = VEMT::KIND_Image;
        descriptor.format = static_cast<std::int32_t>(dataFormat);
        descriptor.domain = ZMBFromGUID(m_vemtDomain);
        descriptor.pixelFormat = ZMBFromGUID(m_imageFormat);
        double box[4] = {0.0, 0.0, static_cast<double>(m_width), static_cast<double>(m_height)};
        KQVideoFieldDominance dominance = m_topness == KQFT_First    ? KQFD_Even
                                          : m_topness == KQFT_Second ? KQFD_Odd
                                                                     : KQFD_None;
        VEMT::IACData* created = nullptr;
        hr = m_vemtHelper->CreateVEMTData(descriptor, 0, 0, m_width, m_height, &created, box, nullptr, &dominance, 6);
        if (FAILED(hr) || !created) {
            if (created)
                created->Release();
            return FAILED(hr) ? hr : E_FAIL;
        }
        m_vemtData = created;
    }
    m_vemtData->AddRef();
    *data = m_vemtData;
    return S_OK;
}

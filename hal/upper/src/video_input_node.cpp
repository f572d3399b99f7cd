// The fake video input: the default bitmap scaled once per format, copied or
// converted into a buffer per frame, at most one frame per pause.
#include "video_input_node.h"

#include "stream_faces.h"

#include <fennix/buffer_pools.h>

#include <corbel/lower_hal.h>
#include <corbel/pixel_formats.h>
#include <kestral/pixel_format.h>
#include <oskel/oskel.h>
#include <platform/com.h>

#include <algorithm>
#include <ostream>
#include <thread>

namespace fennix {
namespace {

// The frame pace of a picture nobody captures.
constexpr std::chrono::milliseconds kFramePause{30};

} // namespace

// The stream manager is kept as a plain pointer with no reference taken, so it must outlive the
// node. The default pause really blocks the calling thread; SetSleep replaces it.
CFENNIXVideoInputNode::CFENNIXVideoInputNode(StreamManagerFace* streams)
    : ExecNode(0, 0), m_streams(streams), m_sleep([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); })
{
}

// A buffer is still held here when ReadyResources succeeded but neither Execute nor Cleanup
// followed.
CFENNIXVideoInputNode::~CFENNIXVideoInputNode()
{
    if (m_output)
        m_output->Release();
    if (m_image)
        m_image->Release();
}

STDMETHODIMP CFENNIXVideoInputNode::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    // The pointer handed out for this interface is the node's IKQIdentify base.
    if (iid == IID_IKQLHwVideoIn) {
        *out = static_cast<IKQIdentify*>(this);
        AddRef();
        return S_OK;
    }
    return ExecNode::QueryInterface(iid, out);
}

void CFENNIXVideoInputNode::DumpDottyLabel(std::ostream& os)
{
    os << "UHAL Video Input Fake Node\\n0x" << std::hex << reinterpret_cast<uintptr_t>(this) << std::dec;
}

// The result 1 is a success code although no buffer is given, so a caller has to test the pointer
// or compare with S_OK, as ReadyResources does with its own downstream node.
HRESULT CFENNIXVideoInputNode::GetOutputBuffer(IKQLHwBuffer** out)
{
    if (out)
        *out = nullptr;
    return 1;
}

GUID CFENNIXVideoInputNode::ImageFormat() const
{
    GUID format{};
    if (m_image)
        m_image->GetFormat(&format);
    return format;
}

// With a picture loaded, both the announced attribute and the picture's own format must agree with
// the value. Without one, the announced attribute alone decides. The two overloads below follow
// the same rule.
bool CFENNIXVideoInputNode::CanProduce(AttrPixelFormat value)
{
    return value == m_pixelFormat && (!m_image || value == GetAttrPixelFormat(ImageFormat()));
}

bool CFENNIXVideoInputNode::CanProduce(AttrComponentFormat value)
{
    return value == m_component &&
           (!m_image || value == static_cast<AttrComponentFormat>(vemtGetChannelTypeFromFormat(ImageFormat())));
}

bool CFENNIXVideoInputNode::CanProduce(AttrColorModel value)
{
    return value == m_model && (!m_image || value == GetAttrColorModel(ImageFormat()));
}

void CFENNIXVideoInputNode::GetOutput(AttrPixelFormat* out)
{
    if (out)
        *out = m_pixelFormat;
}

void CFENNIXVideoInputNode::GetOutput(AttrComponentFormat* out)
{
    if (out)
        *out = m_component;
}

void CFENNIXVideoInputNode::GetOutput(AttrColorModel* out)
{
    if (out)
        *out = m_model;
}

void CFENNIXVideoInputNode::GetOutput(AttrAlphaCompression* out)
{
    if (out)
        *out = {};
}

void CFENNIXVideoInputNode::GetOutput(AttrColorCompression* out)
{
    if (out)
        *out = {};
}

// The old picture and its attributes go first, so a failure further down leaves the node without
// an image and with unknown attributes, and Execute then refuses with E_NOINTERFACE. A null format
// selects dominance 2, the member's initial value.
HRESULT CFENNIXVideoInputNode::SetVideoFormat(const tagKQHwVideoFormat* format)
{
    m_dominance = static_cast<KQVideoFieldDominance>(format ? format->fieldDominance : 2);
    m_pixelFormat = AttrPF_Unknown;
    m_model = AttrCM_Unknown;
    m_component = VEMT_CT_NONE;
    m_downstreamBuffer = 0;
    if (m_image) {
        m_image->Release();
        m_image = nullptr;
    }
    if (!m_streams)
        return E_UNEXPECTED;
    platform::ComPtr<IKQImage> bitmap;
    HRESULT hr = qbILCreateImage(IID_IKQImage, bitmap.put_void());
    if (SUCCEEDED(hr))
        hr = m_streams->LoadDefaultBitmap(kDefaultBitmapVideoInput, bitmap.get());
    if (FAILED(hr))
        return hr;
    LONG width = 0, height = 0;
    GUID bitmapFormat{};
    bitmap->GetSize(&width, &height);
    bitmap->GetFormat(&bitmapFormat);
    // Size and pixel format must all match for the bitmap to be used as it is. A 720 by 576 bitmap
    // for a 1920 by 1080 format is scaled once here, which spares Execute that work on each frame.
    if (format && (static_cast<ULONG>(width) != format->dwWidth || static_cast<ULONG>(height) != format->dwHeight ||
                   bitmapFormat != format->idImageFormat)) {
        platform::ComPtr<IKQImage> scaled;
        hr = qbILCreateAndAllocImage(IID_IKQImage, static_cast<LONG>(format->dwWidth),
                                     static_cast<LONG>(format->dwHeight), format->idImageFormat, 0, scaled.put_void());
        if (SUCCEEDED(hr))
            hr = qbILScaleImage(bitmap.get(), scaled.get(), 1, 0, 0, 0, 0.0);
        if (FAILED(hr))
            return hr;
        bitmap = scaled;
    }
    // The reference moves from the local pointer to m_image, which the next SetVideoFormat or the
    // destructor releases. The attributes are then read from the picture actually kept, not from
    // the request.
    m_image = bitmap.detach();
    const GUID kept = ImageFormat();
    m_pixelFormat = GetAttrPixelFormat(kept);
    m_model = GetAttrColorModel(kept);
    m_component = static_cast<AttrComponentFormat>(vemtGetChannelTypeFromFormat(kept));
    return S_OK;
}

// Fetches the buffer that the next Execute will fill, and does nothing more if one is already
// held.
HRESULT CFENNIXVideoInputNode::ReadyResources(int64_t, BandwidthControl*, CFENNIXNode*)
{
    ExecNode* next = OutputNode();
    if (!next)
        return E_UNEXPECTED;
    if (m_output)
        return S_OK;
    // Every second attempt to fetch a buffer reports busy. The toggle starts at 1: the first
    // attempt sets it to 0 and goes on, the second finds 0, sets it back to 1 and returns, the
    // third goes on again. Calls made while a buffer is held do not move it.
    const LONG was = m_readyToggle;
    m_readyToggle = was ? 0 : 1;
    if (was == 0)
        return KQHW_E_NODE_BUSY;
    // The downstream node's own buffer is preferred, and only S_OK together with a pointer counts.
    // A buffer that came with another result is released, and the pool is asked instead.
    HRESULT hr = next->GetOutputBuffer(&m_output);
    if (hr == S_OK && m_output) {
        m_downstreamBuffer = 1;
    } else if (m_output) {
        m_output->Release();
        m_output = nullptr;
    }
    if (!m_output)
        hr = CFENNIXBufferPools::Instance().GetHwBuffer(kPoolClientVideoInput, 0, &m_output);
    // An exhausted pool is reported with the same busy code as the toggle.
    return hr == KQHW_E_NO_FREE_BUFFER ? KQHW_E_NODE_BUSY : hr;
}

HRESULT CFENNIXVideoInputNode::Execute(int64_t, int64_t time, tagKQHwVideoStorageFormat)
{
    ExecNode* next = OutputNode();
    if (!next)
        return E_UNEXPECTED;
    // This check comes before the buffer is taken over, so a missing picture leaves the buffer
    // with the node.
    if (!m_output || !m_image)
        return E_NOINTERFACE;
    platform::ComPtr<IKQLHwBuffer> output;
    output.attach(m_output); // every frame needs a new ReadyResources
    m_output = nullptr;
    m_downstreamBuffer = 0;

    void* pixels = nullptr;
    ULONG pictureSize = 0;
    LONG width = 0, height = 0;
    const GUID pictureFormat = ImageFormat();
    m_image->GetPixels(&pixels);
    m_image->GetBufferSize(&pictureSize);
    m_image->GetSize(&width, &height);
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    HRESULT hr = KQHWGetContentAndTopnessFromDominance(m_dominance, &content, &topness);
    unsigned char* data = nullptr;
    ULONG size = 0;
    if (SUCCEEDED(hr))
        hr = output->SetHeadroomSize(0);
    if (SUCCEEDED(hr))
        hr = output->GetBufferData(&data, &size);
    if (FAILED(hr))
        return hr;
    GUID lut{};
    // The value is cleared again because a failed call may have written to it.
    if (!m_streams || FAILED(m_streams->GetCurrentLut(&lut)))
        lut = GUID{};
    output->SetLUT(lut);

    GUID format = pictureFormat;
    if (GetAttrPixelFormat(pictureFormat) == m_pixelFormat && GetAttrColorModel(pictureFormat) == m_model &&
        static_cast<AttrComponentFormat>(vemtGetChannelTypeFromFormat(pictureFormat)) == m_component) {
        // Copying the smaller of the two sizes keeps the copy inside both the picture and the
        // buffer.
        hr = qbILMemCopy(pixels, data, std::min(size, pictureSize));
    } else {
        hr = FindImageGuidFromAttributes(m_model, m_pixelFormat, m_component, vemtIsFormat709(pictureFormat) ? 1 : 0,
                                         &format);
        ULONG needed = 0;
        if (SUCCEEDED(hr))
            hr = KQHWComputeBufferSize(width, height, format, &needed);
        if (SUCCEEDED(hr) && needed > size)
            hr = KQHW_E_BUFFER_TOO_SMALL;
        // The wrapper image is laid over the buffer's memory, so the conversion writes straight
        // into the buffer. Format and size must be set to describe that memory, and the size check
        // above has to pass first.
        platform::ComPtr<IKQImage> wrapper;
        if (SUCCEEDED(hr))
            hr = qbILCreateImage(IID_IKQImage, wrapper.put_void());
        if (SUCCEEDED(hr))
            hr = wrapper->SetFormat(format);
        if (SUCCEEDED(hr))
            hr = wrapper->SetSize(width, height);
        if (SUCCEEDED(hr))
            hr = wrapper->AttachMemory(data, size);
        if (SUCCEEDED(hr))
            hr = qbILConvertImage(m_image, wrapper.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr,
                                  QBIL_CHANNELS_ALL);
    }
    if (FAILED(hr))
        return hr;
    hr = output->SetImageFormat(format, content, topness, static_cast<ULONG>(width), static_cast<ULONG>(height));
    if (FAILED(hr))
        return hr;
    output->SetFull(0);
    hr = next->AcceptBuffer(output.get(), OutputNodePort(), time);
    // The pause follows each delivery, whatever AcceptBuffer returned; the failures above return
    // without it.
    m_sleep(kFramePause);
    return hr;
}

// Gives back an unused buffer but keeps the picture and the toggle, so the node can run again
// without another SetVideoFormat.
HRESULT CFENNIXVideoInputNode::Cleanup()
{
    if (m_output) {
        m_output->Release();
        m_output = nullptr;
    }
    m_downstreamBuffer = 0;
    return ExecNode::Cleanup();
}

} // namespace fennix

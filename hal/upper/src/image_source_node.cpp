// The still-picture source: the picture scaled, or copied when it already has
// the working format and size, into a buffer the graph hands on.
#include "image_source_node.h"

#include <fennix/buffer_pools.h>
#include <fennix/hw_control.h>

#include <corbel/generic_objects.h>
#include <corbel/lut_helpers.h>
#include <corbel/lut_manager.h>
#include <corbel/pixel_formats.h>
#include <corbel/video_formats.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/com.h>

#include <algorithm>
#include <ostream>

namespace fennix {
namespace {

constexpr ULONG kFormatRecordVersion = 3;

HRESULT WorkingFormat(CFENNIXHwControl* control, tagKQHwVideoStorageFormat* storage, tagKQHwVideoFormat* working)
{
    // Without a control, or when its query fails, the lookup goes on with a zeroed storage format.
    if (!control || FAILED(control->GetVideoStorageFormat(storage)))
        *storage = tagKQHwVideoStorageFormat{};
    *working = tagKQHwVideoFormat{};
    // Size and version are written after the clear, which would otherwise wipe them before the
    // helper sees the record.
    working->dwSize = sizeof *working;
    working->dwVersion = kFormatRecordVersion;
    return KQHWGetMaxWorkingResCompatibleFormat(&storage->format, working, nullptr);
}

} // namespace

ImageSourceNode::ImageSourceNode(ULONG level, CFENNIXHwControl* control) : ExecNode(0, level), m_control(control)
{
    // A missing LUT manager isn't fatal: the pointer stays null, and CurrentLut and SetImage then
    // work with an empty LUT id.
    if (FAILED(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, reinterpret_cast<void**>(&m_lutManager))))
        m_lutManager = nullptr;
}

ImageSourceNode::~ImageSourceNode()
{
    if (m_prepared)
        m_prepared->Release();
    if (m_lutManager)
        m_lutManager->Release();
}

STDMETHODIMP_(ULONG) ImageSourceNode::Release()
{
    const ULONG left = ExecNode::Release();
    // With one reference left, the node cuts its link to the next node, taking a port below 0 as
    // port 0. Members are touched only in this case, since at 0 the object may already be gone.
    if (left == 1) {
        if (ExecNode* next = OutputNode())
            next->DisconnectAtInput(OutputNodePort() < 0 ? 0 : OutputNodePort());
        ForgetLatency();
    }
    return left;
}

void ImageSourceNode::DumpDottyLabel(std::ostream& os)
{
    // The doubled backslash puts a backslash and an n into the text, which Graphviz reads as a
    // line break in the label. The stream goes back to decimal so that later numbers aren't
    // printed in hex.
    os << "Image Source Node\\n0x" << std::hex << reinterpret_cast<uintptr_t>(this) << std::dec;
}

void ImageSourceNode::RegisterResources()
{
    // This is the client id under which SetImage later asks the pools for a buffer.
    CFENNIXBufferPools::Instance().RequireClient(kPoolClientImageSource, 0, 0, 0);
}

// Sends the prepared buffer on once: a second call without a new SetImage returns E_UNEXPECTED.
// The member is emptied before the hand-over and this node's reference is released whatever the
// answer, so a refused buffer isn't kept for another try.
HRESULT ImageSourceNode::Execute(int64_t, int64_t time, tagKQHwVideoStorageFormat)
{
    if (!m_prepared)
        return E_UNEXPECTED;
    IKQLHwBuffer* buffer = m_prepared;
    m_prepared = nullptr;
    ExecNode* next = OutputNode();
    const HRESULT hr = next ? next->AcceptBuffer(buffer, OutputNodePort(), time) : E_UNEXPECTED;
    buffer->Release();
    return hr;
}

HRESULT ImageSourceNode::Cleanup()
{
    if (m_prepared) {
        m_prepared->Release();
        m_prepared = nullptr;
    }
    return ExecNode::Cleanup();
}

// Asks the control on every call, so the attribute answers follow its present storage format and
// not the last picture's. An empty GUID means that none could be had.
GUID ImageSourceNode::CurrentImageFormat()
{
    tagKQHwVideoStorageFormat storage{};
    storage.dwSize = sizeof storage;
    if (!m_control || FAILED(m_control->GetVideoStorageFormat(&storage)))
        return GUID{};
    return storage.format.idImageFormat;
}

GUID ImageSourceNode::CurrentLut()
{
    const GUID format = CurrentImageFormat();
    if (!m_lutManager || format == GUID{} || !KQHWIsColorManaged(format))
        return GUID{};
    return m_lutManager->GetDefaultLUTIdForFormat(format);
}

// The node offers a single value for each attribute tested. This check and the matching GetOutput
// draw on the same helper, so what one reports the other accepts; a change to one needs the same
// change in the other.
bool ImageSourceNode::CanProduce(AttrLookUpTable value)
{
    return value.value == CurrentLut();
}

bool ImageSourceNode::CanProduce(AttrPixelFormat value)
{
    return value == GetAttrPixelFormat(CurrentImageFormat());
}

bool ImageSourceNode::CanProduce(AttrComponentFormat value)
{
    return value == static_cast<AttrComponentFormat>(vemtGetChannelTypeFromFormat(CurrentImageFormat()));
}

bool ImageSourceNode::CanProduce(AttrColorModel value)
{
    return value == GetAttrColorModel(CurrentImageFormat());
}

void ImageSourceNode::GetOutput(AttrDomain* out)
{
    if (out)
        *out = static_cast<AttrDomain>(0);
}

void ImageSourceNode::GetOutput(AttrLookUpTable* out)
{
    if (out)
        out->value = CurrentLut();
}

void ImageSourceNode::GetOutput(AttrPixelFormat* out)
{
    if (out)
        *out = GetAttrPixelFormat(CurrentImageFormat());
}

void ImageSourceNode::GetOutput(AttrComponentFormat* out)
{
    if (out)
        *out = static_cast<AttrComponentFormat>(vemtGetChannelTypeFromFormat(CurrentImageFormat()));
}

void ImageSourceNode::GetOutput(AttrColorModel* out)
{
    if (out)
        *out = GetAttrColorModel(CurrentImageFormat());
}

void ImageSourceNode::GetOutput(AttrAlphaCompression* out)
{
    if (out)
        *out = {};
}

void ImageSourceNode::GetOutput(AttrColorCompression* out)
{
    if (out)
        *out = {};
}

// The image has the working size, but takes the storage format only where that isn't colour
// managed; otherwise it is float RGBA. The out pointer stays null until every step has succeeded,
// and then the caller owns the reference.
HRESULT ImageSourceNode::CreateWorkingImage(IKQImage** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    tagKQHwVideoStorageFormat storage{};
    tagKQHwVideoFormat working{};
    HRESULT hr = WorkingFormat(m_control, &storage, &working);
    platform::ComPtr<IKQImage> image;
    if (SUCCEEDED(hr))
        hr = qbILCreateImage(IID_IKQImage, image.put_void());
    const GUID format = storage.format.idImageFormat;
    if (SUCCEEDED(hr))
        hr = image->SetFormat(KQHWIsColorManaged(format) ? MFIF_RGBA_FLOAT : format);
    if (SUCCEEDED(hr))
        hr = image->SetSize(static_cast<LONG>(working.dwWidth), static_cast<LONG>(working.dwHeight));
    if (FAILED(hr))
        return hr;
    *out = image.detach();
    return S_OK;
}

HRESULT ImageSourceNode::SetImage(IKQImage* image)
{
    if (!image)
        return E_INVALIDARG;
    // The old buffer goes first, so that if a later step fails, Execute has no stale picture to
    // send.
    if (m_prepared) {
        m_prepared->Release();
        m_prepared = nullptr;
    }
    platform::ComPtr<IKQLHwBuffer> buffer;
    // The next node's own buffer is preferred, and the pool is asked only when there is none. An
    // answer other than S_OK, S_FALSE included, counts as none.
    if (ExecNode* next = OutputNode()) {
        if (next->GetOutputBuffer(buffer.put()) != S_OK)
            buffer.reset();
    }
    if (!buffer && FAILED(CFENNIXBufferPools::Instance().GetHwBuffer(kPoolClientImageSource, 0, buffer.put())))
        buffer.reset();
    if (!buffer)
        return E_UNEXPECTED;

    void* pixels = nullptr;
    ULONG pictureSize = 0;
    GUID pictureFormat{};
    LONG pictureWidth = 0, pictureHeight = 0;
    image->GetPixels(&pixels);
    image->GetBufferSize(&pictureSize);
    image->GetFormat(&pictureFormat);
    image->GetSize(&pictureWidth, &pictureHeight);

    const GUID domain = buffer->GetVEMTDomain();
    if (domain != KQHW_VEMT_DOMAIN_PBO && domain != KQHW_VEMT_DOMAIN_GPU)
        buffer->SetHeadroomSize(0);

    tagKQHwVideoStorageFormat storage{};
    tagKQHwVideoFormat working{};
    HRESULT hr = WorkingFormat(m_control, &storage, &working);
    if (FAILED(hr))
        return hr;
    const GUID format = storage.format.idImageFormat;
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    hr = KQHWGetContentAndTopnessFromDominance(static_cast<KQVideoFieldDominance>(storage.format.fieldDominance),
                                               &content, &topness);
    if (FAILED(hr))
        return hr;
    const bool scale =
        static_cast<ULONG>(pictureWidth) != working.dwWidth || static_cast<ULONG>(pictureHeight) != working.dwHeight;
    const bool managed = KQHWIsColorManaged(format);
    if (FAILED(hr = buffer->SetImageFormat(format, content, topness, working.dwWidth, working.dwHeight)) ||
        FAILED(hr = buffer->SetCodec(GUID{}, 0)))
        return hr;
    const GUID lut = managed && m_lutManager ? m_lutManager->GetDefaultLUTIdForFormat(format) : GUID{};
    buffer->SetLUT(lut);

    // Only a picture of the same format and size may be copied byte for byte. A 1920 by 1080
    // picture for a 1280 by 720 working size, or one of equal size in another format, goes through
    // the scaler.
    if (pictureFormat != format || scale) {
        platform::ComPtr<IKQImage> from(image);
        if (!KQHWIsColorManaged(pictureFormat) && managed) {
            // A display picture feeding a linear buffer: its curve is undone first.
            IKQImage* linear = nullptr;
            // With no LUT id to undo, the linear preset stands in.
            hr = KQLUTHelperApplyReverseLut(lut == GUID{} ? KQGetPresetLUTId(LutPreset_Linear) : lut, image, &linear,
                                            1.0f);
            if (FAILED(hr))
                return hr;
            // The smart pointer takes over the reference to the new image, so it is released on
            // leaving the block.
            from.attach(linear);
        }
        platform::ComPtr<IKQImage> target;
        hr = buffer->GetIKQImage(target.put_void());
        if (SUCCEEDED(hr))
            hr = qbILScaleImage(from.get(), target.get(), 1, 0, 0, 0, 0.0);
    } else {
        unsigned char* data = nullptr;
        ULONG size = 0;
        hr = buffer->GetImageData(&data, &size);
        // The smaller size bounds the copy, so a difference overruns neither side: with 8294400
        // bytes of picture and 8388608 of buffer, 8294400 are copied.
        if (SUCCEEDED(hr))
            hr = qbILMemCopy(pixels, data, std::min(size, pictureSize));
    }
    if (FAILED(hr))
        return hr;
    // Reached only after the scale or copy has succeeded. A failure once the buffer was taken
    // returns earlier, with m_prepared null and the smart pointer releasing the buffer; detach
    // moves that reference to the member.
    buffer->SetFull(0);
    m_prepared = buffer.detach();
    return S_OK;
}

} // namespace fennix

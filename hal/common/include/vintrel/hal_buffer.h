// The buffers that carry frames through the HAL's execution graphs: the
// lower-HAL buffer face, a buffer over host memory and a buffer whose picture
// lives in GPU memory. A buffer lays its block out as head room, ancillary
// data, composite image, alpha gap, alpha plane and foot room, and calls its
// owner back on every release so that pools learn when it is free again.
#pragma once

#include <corbel/pixel_formats.h>
#include <platform/com.h>
#include <platform/sync.h>
#include <vemt/vemt.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// Results of the HAL's error family used by the graphs.
constexpr HRESULT KQHW_E_NO_FREE_BUFFER = static_cast<HRESULT>(0xD62E3405);
constexpr HRESULT KQHW_E_EMPTY = static_cast<HRESULT>(0xD62E3415);
constexpr HRESULT KQHW_E_NOT_READY = static_cast<HRESULT>(0xD62E3416);
// A node that cannot take the frame now; the graph retries.
constexpr HRESULT KQHW_E_NODE_BUSY = static_cast<HRESULT>(0xD62E3418);

enum lhBufferFormat : LONG {};
enum HW_Domain : LONG {};

namespace VEMT {
class IACData;
}
class CVEMTHelper;
struct IKQImage;

// {4458B3A1-5B7D-11D1-9181-00A0243E367D}
DEFINE_GUID(IID_IKQLHwBuffer, 0x4458B3A1, 0x5B7D, 0x11D1, 0x91, 0x81, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D);

struct IKQLHwBuffer : IUnknown {
    STDMETHOD(GetBufferData)(unsigned char** data, ULONG* size) PURE;
    STDMETHOD(GetBufferSize)(ULONG* size) PURE;
    STDMETHOD(SetHeadroomSize)(ULONG size) PURE;
    STDMETHOD(GetHeadroomSize)(ULONG* size) PURE;
    STDMETHOD(GetFootroomSize)(ULONG* size) PURE;
    STDMETHOD(GetAncillaryData)(unsigned char** data, ULONG* size) PURE;
    STDMETHOD(SetAncillaryDataSize)(ULONG size) PURE;
    STDMETHOD(GetAncillaryDataSize)(ULONG* size) PURE;
    STDMETHOD(SetImageFormat)
    (const GUID& format, KQHwBufferContent content, KQHwFieldTopness topness, ULONG width, ULONG height) PURE;
    STDMETHOD(GetImageFormat)
    (GUID* format, KQHwBufferContent* content, KQHwFieldTopness* topness, ULONG* width, ULONG* height) PURE;
    STDMETHOD(GetImageAttributes)(ULONG* attributes) PURE;
    STDMETHOD(SetImageAttributes)(ULONG attributes) PURE;
    STDMETHOD(GetImageData)(unsigned char** data, ULONG* size) PURE;
    STDMETHOD(GetImageSize)(ULONG* size) PURE;
    STDMETHOD(GetCompositeData)(unsigned char** data, ULONG* size) PURE;
    STDMETHOD(GetCompositeSize)(ULONG* size) PURE;
    STDMETHOD(GetAlphaData)(unsigned char** data, ULONG* size) PURE;
    STDMETHOD(GetAlphaSize)(ULONG* size) PURE;
    STDMETHOD(SetCodec)(const GUID& codec, ULONG compressedSize) PURE;
    STDMETHOD(GetCodec)(GUID* codec) PURE;
    STDMETHOD_(int, IsCompressed)() PURE;
    STDMETHOD(SetFull)(LONG status) PURE;
    STDMETHOD(SetTimeStamp)(uint64_t time) PURE;
    STDMETHOD(GetTimeStamp)(uint64_t* time) PURE;
    STDMETHOD(GetAllocatorID)(GUID* id) PURE;
    STDMETHOD(GetBufferID)(ULONG* id) PURE;
    STDMETHOD(GetBufferFormat)(lhBufferFormat* format, HW_Domain* domain) PURE;
    STDMETHOD(GetBufferAttributes)(ULONG* attributes) PURE;
    STDMETHOD(SetStatus)(LONG status) PURE;
    STDMETHOD(GetStatus)() PURE;
    STDMETHOD(ValidateBuffer)() PURE;
    STDMETHOD(DeleteContent)() PURE;
    STDMETHOD(SetLUT)(const GUID& lut) PURE;
    STDMETHOD_(GUID, GetLUT)() PURE;
    STDMETHOD_(GUID, GetVEMTDomain)() PURE;
    STDMETHOD(SetCookie)(ULONG cookie) PURE;
    STDMETHOD(GetCookie)(ULONG* cookie) PURE;
    STDMETHOD(SetAlphaCodec)(const GUID& codec, ULONG compressedSize) PURE;
    STDMETHOD(GetAlphaCodec)(GUID* codec) PURE;
    STDMETHOD_(int, IsAlphaCompressed)() PURE;
    STDMETHOD(SetAlphaOffset)(ULONG offset) PURE;
    STDMETHOD(GetIACData)(void** data) PURE;
    STDMETHOD(GetIKQImage)(void** image) PURE;
};

// Called on every release with the references left and the owner's values.
using KQHwBufferCallback = void (*)(ULONG remaining, int64_t user1, int64_t user2, int64_t user3);

// The image-processing library's memory domains of a buffer's data: system
// memory, the graphics card, and pixel-buffer objects (the domain whose data
// carries allocation flags).
inline constexpr GUID KQHW_VEMT_DOMAIN_HOST = ZMBToGUID(VEMT::DOMAIN_SystemMemory);
inline constexpr GUID KQHW_VEMT_DOMAIN_GPU = ZMBToGUID(VEMT::DOMAIN_GraphicsCard);
inline constexpr GUID KQHW_VEMT_DOMAIN_PBO = ZMBToGUID(VEMT::DOMAIN_AllocFlags);
// {67118A87-FA2E-4BD5-916E-680EFAE36E81}
DEFINE_GUID(KQHW_ALLOCATOR_GPU, 0x67118A87, 0xFA2E, 0x4BD5, 0x91, 0x6E, 0x68, 0x0E, 0xFA, 0xE3, 0x6E, 0x81);

// Bytes of one V210 row of the width and the stride the image view gives it:
// rows whose width is not a multiple of 48 pixels are padded to the next one.
void KQHWGetV210RowLayout(const GUID& format, ULONG width, ULONG* rowBytes, ULONG* strideBytes);

class CKQHALHwBuffer : public IKQLHwBuffer {
public:
    // A user value of -1 stands for the buffer's own address.
    CKQHALHwBuffer(unsigned char* data, ULONG size, ULONG bufferId, lhBufferFormat format, HW_Domain domain,
                   const GUID& allocatorId, KQHwBufferCallback callback, int64_t user1, int64_t user2, int64_t user3);
    CKQHALHwBuffer();
    CKQHALHwBuffer(const CKQHALHwBuffer&) = delete;
    CKQHALHwBuffer& operator=(const CKQHALHwBuffer&) = delete;

    // New memory for a buffer with nothing laid out in it.
    HRESULT SetNewBuffer(unsigned char* data, ULONG size);
    // The owner goes away before the buffer: later releases call nobody.
    void ClearCallback();

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(GetBufferData)(unsigned char** data, ULONG* size) override;
    STDMETHOD(GetBufferSize)(ULONG* size) override;
    STDMETHOD(SetHeadroomSize)(ULONG size) override;
    STDMETHOD(GetHeadroomSize)(ULONG* size) override;
    STDMETHOD(GetFootroomSize)(ULONG* size) override;
    STDMETHOD(GetAncillaryData)(unsigned char** data, ULONG* size) override;
    STDMETHOD(SetAncillaryDataSize)(ULONG size) override;
    STDMETHOD(GetAncillaryDataSize)(ULONG* size) override;
    STDMETHOD(SetImageFormat)
    (const GUID& format, KQHwBufferContent content, KQHwFieldTopness topness, ULONG width, ULONG height) override;
    STDMETHOD(GetImageFormat)
    (GUID* format, KQHwBufferContent* content, KQHwFieldTopness* topness, ULONG* width, ULONG* height) override;
    STDMETHOD(GetImageAttributes)(ULONG* attributes) override;
    STDMETHOD(SetImageAttributes)(ULONG attributes) override;
    STDMETHOD(GetImageData)(unsigned char** data, ULONG* size) override;
    STDMETHOD(GetImageSize)(ULONG* size) override;
    STDMETHOD(GetCompositeData)(unsigned char** data, ULONG* size) override;
    STDMETHOD(GetCompositeSize)(ULONG* size) override;
    STDMETHOD(GetAlphaData)(unsigned char** data, ULONG* size) override;
    STDMETHOD(GetAlphaSize)(ULONG* size) override;
    STDMETHOD(SetCodec)(const GUID& codec, ULONG compressedSize) override;
    STDMETHOD(GetCodec)(GUID* codec) override;
    STDMETHOD_(int, IsCompressed)() override;
    STDMETHOD(SetFull)(LONG status) override;
    STDMETHOD(SetTimeStamp)(uint64_t time) override;
    STDMETHOD(GetTimeStamp)(uint64_t* time) override;
    STDMETHOD(GetAllocatorID)(GUID* id) override;
    STDMETHOD(GetBufferID)(ULONG* id) override;
    STDMETHOD(GetBufferFormat)(lhBufferFormat* format, HW_Domain* domain) override;
    STDMETHOD(GetBufferAttributes)(ULONG* attributes) override;
    STDMETHOD(SetStatus)(LONG status) override;
    STDMETHOD(GetStatus)() override;
    STDMETHOD(ValidateBuffer)() override;
    STDMETHOD(DeleteContent)() override;
    STDMETHOD(SetLUT)(const GUID& lut) override;
    STDMETHOD_(GUID, GetLUT)() override;
    STDMETHOD_(GUID, GetVEMTDomain)() override;
    STDMETHOD(SetCookie)(ULONG cookie) override;
    STDMETHOD(GetCookie)(ULONG* cookie) override;
    STDMETHOD(SetAlphaCodec)(const GUID& codec, ULONG compressedSize) override;
    STDMETHOD(GetAlphaCodec)(GUID* codec) override;
    STDMETHOD_(int, IsAlphaCompressed)() override;
    STDMETHOD(SetAlphaOffset)(ULONG offset) override;
    STDMETHOD(GetIACData)(void** data) override;
    STDMETHOD(GetIKQImage)(void** image) override;

    virtual ~CKQHALHwBuffer();

protected:
    // Recomputes the foot room and drops the cached views.
    void Relayout();
    void DropViews();
    HRESULT CreateImageView();
    // Lays the current description out again once a codec is cleared; S_FALSE when it no longer fits.
    HRESULT ReapplyImageFormat();

    std::mutex m_lock;
    KQHwBufferCallback m_callback = nullptr;
    int64_t m_user1 = 0, m_user2 = 0, m_user3 = 0;
    uint64_t m_timeStamp = 0;
    ULONG m_bufferId = 0;
    lhBufferFormat m_bufferFormat{};
    HW_Domain m_domain{};
    ULONG m_bufferAttributes = 0;
    unsigned char* m_data = nullptr;
    VEMT::IACData* m_vemtData = nullptr;
    IKQImage* m_image = nullptr;
    GUID m_imageFormat{};
    KQHwBufferContent m_content = KQBC_Unknown;
    KQHwFieldTopness m_topness = KQFT_Unknown;
    ULONG m_width = 0, m_height = 0;
    GUID m_codec{};
    LONG m_compressed = 0;
    GUID m_alphaCodec{};
    LONG m_alphaCompressed = 0;
    ULONG m_bufferSize = 0;
    ULONG m_headroom = 0;
    ULONG m_ancillarySize = 0;
    ULONG m_compositeSize = 0;
    ULONG m_alphaSize = 0;
    ULONG m_alphaOffset = 0;
    ULONG m_footroom = 0;
    ULONG m_imageAttributes = 0;
    GUID m_lut{};
    GUID m_vemtDomain{};
    // Set by the thread that fills the buffer, read by the nodes that wait for it.
    std::atomic<HRESULT> m_status{E_POINTER};
    GUID m_allocatorId{};
    CVEMTHelper* m_vemtHelper = nullptr;
    std::atomic<LONG> m_refs{1};
    ULONG m_cookie = 0;
};

// A buffer whose picture lives in GPU memory as image-processing data; its
// host-memory accessors answer E_NOTIMPL.
class CKQHALGPUBuffer : public CKQHALHwBuffer {
public:
    explicit CKQHALGPUBuffer(KQHwBufferCallback callback);

    STDMETHOD(GetBufferData)(unsigned char** data, ULONG* size) override;
    STDMETHOD(GetBufferSize)(ULONG* size) override;
    STDMETHOD(SetHeadroomSize)(ULONG size) override;
    STDMETHOD(GetHeadroomSize)(ULONG* size) override;
    STDMETHOD(GetFootroomSize)(ULONG* size) override;
    STDMETHOD(GetAncillaryData)(unsigned char** data, ULONG* size) override;
    STDMETHOD(SetAncillaryDataSize)(ULONG size) override;
    STDMETHOD(GetAncillaryDataSize)(ULONG* size) override;
    STDMETHOD(SetImageFormat)
    (const GUID& format, KQHwBufferContent content, KQHwFieldTopness topness, ULONG width, ULONG height) override;
    STDMETHOD(GetImageData)(unsigned char** data, ULONG* size) override;
    STDMETHOD(GetImageSize)(ULONG* size) override;
    STDMETHOD(GetCompositeData)(unsigned char** data, ULONG* size) override;
    STDMETHOD(GetCompositeSize)(ULONG* size) override;
    STDMETHOD(GetAlphaData)(unsigned char** data, ULONG* size) override;
    STDMETHOD(GetAlphaSize)(ULONG* size) override;
    STDMETHOD(SetCodec)(const GUID& codec, ULONG compressedSize) override;
    STDMETHOD(SetAlphaCodec)(const GUID& codec, ULONG compressedSize) override;
    STDMETHOD(SetFull)(LONG status) override;
    STDMETHOD(SetAlphaOffset)(ULONG offset) override;
    STDMETHOD(GetIACData)(void** data) override;
    STDMETHOD(GetIKQImage)(void** image) override;

    static ULONG m_iCurrentId;
};

namespace oskelgpu {
class GpuImage;
}

// A GPU buffer backed by a pixel-buffer object: its memory accessors map the
// object into host memory; unlocking sends the bytes to the picture's texture.
// Only a head room, ancillary size and alpha offset of 0 are taken.
class CKQHALPBOBuffer : public CKQHALGPUBuffer {
public:
    CKQHALPBOBuffer(bool alignTo8K, KQHwBufferCallback callback);

    STDMETHOD(GetBufferData)(unsigned char** data, ULONG* size) override;
    STDMETHOD(GetBufferSize)(ULONG* size) override;
    STDMETHOD(SetHeadroomSize)(ULONG size) override;
    STDMETHOD(GetHeadroomSize)(ULONG* size) override;
    STDMETHOD(GetFootroomSize)(ULONG* size) override;
    STDMETHOD(GetAncillaryData)(unsigned char** data, ULONG* size) override;
    STDMETHOD(SetAncillaryDataSize)(ULONG size) override;
    STDMETHOD(GetAncillaryDataSize)(ULONG* size) override;
    STDMETHOD(SetImageFormat)
    (const GUID& format, KQHwBufferContent content, KQHwFieldTopness topness, ULONG width, ULONG height) override;
    STDMETHOD(GetImageData)(unsigned char** data, ULONG* size) override;
    STDMETHOD(GetImageSize)(ULONG* size) override;
    STDMETHOD(GetCompositeData)(unsigned char** data, ULONG* size) override;
    STDMETHOD(GetCompositeSize)(ULONG* size) override;
    STDMETHOD(GetAlphaData)(unsigned char** data, ULONG* size) override;
    STDMETHOD(GetAlphaSize)(ULONG* size) override;
    STDMETHOD(SetAlphaOffset)(ULONG offset) override;
    STDMETHOD(GetIACData)(void** data) override;
    STDMETHOD(GetIKQImage)(void** image) override;
    ~CKQHALPBOBuffer() override;

    // Maps the object: S_FALSE when there is no picture to map.
    HRESULT LockPBO();
    // Unmaps it and hands the bytes to the texture.
    HRESULT UnlockPBO();
    // The texture's bytes as GPU memory holds them.
    HRESULT ReadBackTexture(unsigned char* data, ULONG size);
    // The picture in GPU memory, its texture up to date with what was written
    // through the host; E_UNEXPECTED before the buffer has a picture.
    HRESULT GetGPUImage(oskelgpu::GpuImage** out);

private:
    std::unique_ptr<oskelgpu::GpuImage> m_gpuImage;
    bool m_alignTo8K;
};

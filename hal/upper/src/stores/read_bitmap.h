// The read-bitmap object of the HAL control: the raster the HAL works in and
// its built-in placeholder bitmaps; and small helpers of the control.
#pragma once

#include "stores/store_owner.h"

#include <atomic>
#include <cstdint>

struct IKQImage;

// {F7D1632F-F4E1-11D1-A3BF-080036C8CD03}
DEFINE_GUID(IID_IKQHwReadBitmap, 0xF7D1632F, 0xF4E1, 0x11D1, 0xA3, 0xBF, 0x08, 0x00, 0x36, 0xC8, 0xCD, 0x03);

struct IKQHwReadBitmap : IUnknown {
    // S_OK when the HAL works at the given size; the current size either way.
    STDMETHOD(GetBitmapSize)(DWORD width, DWORD height, DWORD* currentWidth, DWORD* currentHeight) PURE;
    STDMETHOD(ReadBitmap)(DWORD type, IKQImage* image) PURE;

protected:
    ~IKQHwReadBitmap() = default;
};

// The HAL control's RT-effect face: whether the lower HAL plays an effect in real time.
struct IKQHwRTFXSupport : IUnknown {
    STDMETHOD_(LONG, QueryRTFXSupport)(DWORD value) PURE;

protected:
    ~IKQHwRTFXSupport() = default;
};

namespace fennix {

class CFENNIXReadBitmap final : public COwnerKeptCount<CFENNIXStoreOwner, IKQHwReadBitmap> {
public:
    explicit CFENNIXReadBitmap(CFENNIXStoreOwner* owner);
    CFENNIXReadBitmap(const CFENNIXReadBitmap&) = delete;
    CFENNIXReadBitmap& operator=(const CFENNIXReadBitmap&) = delete;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD(GetBitmapSize)(DWORD width, DWORD height, DWORD* currentWidth, DWORD* currentHeight) override;
    STDMETHOD(ReadBitmap)(DWORD type, IKQImage* image) override;

private:
    ~CFENNIXReadBitmap() override;
    CFENNIXStoreOwner* m_owner;
};

// The image-layout record of the placeholder bitmaps and the clip transfers.
struct CFENNIXImageLayout {
    LONG width = 0;
    LONG height = 0;
    ULONG rowBytes = 0;
    ULONG headroom = 0;
    ULONG dataSize = 0;
    ULONG footer = 0;
    GUID imageFormat{};
};

// Halves rounded away from zero.
int64_t RoundToNearest(double value);
const IID* GetImageIID();
const IID* GetImage2IID();
void InitImageDescription(CFENNIXImageLayout* layout);
// What the control's IKQHwRTFXSupport face answers: the lower HAL's answer, or 0 without one.
LONG QueryRTFXSupport(CFENNIXStoreOwner* owner, DWORD value);

} // namespace fennix

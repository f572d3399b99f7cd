// The read-bitmap object and the small helpers that sit beside it.
#include "stores/read_bitmap.h"

#include <kestral/image_ids.h>
#include <oskel/oskel.h>

#include <cmath>

namespace fennix {

CFENNIXReadBitmap::CFENNIXReadBitmap(CFENNIXStoreOwner* owner) : COwnerKeptCount(owner), m_owner(owner)
{
    // This also locks the module, so the destructor's UncountLiveObject has to match it one for
    // one, or the module would stay locked or be unlocked too soon.
    CountLiveObject();
}

CFENNIXReadBitmap::~CFENNIXReadBitmap()
{
    UncountLiveObject();
}

STDMETHODIMP CFENNIXReadBitmap::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    // The output is already null at this point, so a refused interface leaves no stale pointer
    // with the caller.
    if (iid != IID_IUnknown && iid != IID_IKQHwReadBitmap)
        return E_NOINTERFACE;
    *out = static_cast<IKQHwReadBitmap*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP CFENNIXReadBitmap::GetBitmapSize(DWORD width, DWORD height, DWORD* currentWidth, DWORD* currentHeight)
{
    if (!currentWidth || !currentHeight)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    *currentWidth = *currentHeight = 0;
    // Without an owner the size stays 0 by 0, so a caller asking about 1920 by 1080 gets S_FALSE.
    if (m_owner)
        m_owner->GetRasterSize(currentWidth, currentHeight);
    return *currentWidth == width && *currentHeight == height ? S_OK : S_FALSE;
}

STDMETHODIMP CFENNIXReadBitmap::ReadBitmap(DWORD type, IKQImage* image)
{
    if (!image)
        return E_INVALIDARG;
    void* pixels = nullptr;
    GUID format{};
    // An image without pixels or with a null format is refused here, before the lock is taken and
    // before the owner is asked to fill it.
    if (FAILED(image->GetPixels(&pixels)) || !pixels || FAILED(image->GetFormat(&format)) || format == GUID_NULL)
        return E_INVALIDARG;
    std::lock_guard hold(HalModuleLock());
    return m_owner ? m_owner->FillImageWithBitmap(type, image) : E_NOINTERFACE;
}

int64_t RoundToNearest(double value)
{
    return static_cast<int64_t>(std::round(value));
}

const IID* GetImageIID()
{
    return &IID_IKQImage;
}

const IID* GetImage2IID()
{
    return &IID_IKQImage2;
}

void InitImageDescription(CFENNIXImageLayout* layout)
{
    if (layout)
        *layout = CFENNIXImageLayout{};
}

LONG QueryRTFXSupport(CFENNIXStoreOwner* owner, DWORD value)
{
    std::lock_guard hold(HalModuleLock());
    return owner ? owner->QueryRTEffectSupport(value) : 0;
}

} // namespace fennix

// The tools, effect and LUT layers.

#include <glaver/viewer_layers.h>

#include <corbel/generic_objects.h>
#include <corbel/lut_manager.h>
#include <corbel/vemt_helper.h>
#include <oskel/oskel.h>
#include <zephal/lut.h>

BOOL CVWToolsLayer::IsA(REFGUID classId) const
{
    return classId == CLSID_CVWToolsLayer || CVWLayer::IsA(classId);
}

// For an image cache event, passes the cache to the debug info descendant, then lets the base
// class handle the event like any other.
STDMETHODIMP CVWToolsLayer::GenericEvent(tagVWEVENT* event)
{
    if (!event)
        return E_POINTER;
    if (event->kind == VWEVENT_IMAGECACHE) {
        // The size is checked before the cast below, because only the larger structure has the
        // cache field.
        if (event->size < sizeof(tagVWIMAGECACHEEVENT))
            return E_INVALIDARG;
        CKQVWObject* info = VWFindDescendant(this, CLSID_CVWDebugInfo, -1);
        if (!info)
            return E_POINTER;
        if (auto* client = dynamic_cast<IVWImageCacheClient*>(info))
            client->SetImageCache(static_cast<tagVWIMAGECACHEEVENT*>(event)->cache);
        // The search returns a counted reference, which is dropped whether or not the object takes
        // a cache.
        info->Release();
    }
    return CVWLayer::GenericEvent(event);
}

STDMETHODIMP CVWEffectLayer::Render(IViewerSurface*, BYTE)
{
    return S_FALSE;
}

STDMETHODIMP CVWEffectLayer::CanRenderToSurface(const IViewerSurface*)
{
    return S_FALSE;
}

CVWLutLayer::CVWLutLayer(IViewer* viewer) : CVWLayer(viewer, nullptr)
{
    SetAttributes(1, 3);
}

CVWLutLayer::~CVWLutLayer()
{
    if (m_pLutSource)
        m_pLutSource->Release();
}

// Returns a new image with the LUT applied, owned by the caller, or null if any step fails. The
// source image is not replaced here, so on null the caller can go on showing it. The helper and
// the manager are fetched on first use and kept for later frames.
IKQImage* CVWLutLayer::ApplyLut(IKQImage* image, const GUID& lut)
{
    if (!m_pFront)
        m_pFront = CVEMTHelper::GetVEMTHelper();
    if (!m_pFront)
        return nullptr;
    if (!m_pLutSource && FAILED(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager,
                                                      reinterpret_cast<void**>(&m_pLutSource))))
        m_pLutSource = nullptr;
    auto* manager = static_cast<IKQLUTManager*>(m_pLutSource);
    if (!manager)
        return nullptr;
    ILUT* found = nullptr;
    if (manager->FindLUT(lut, &found) != S_OK || !found)
        return nullptr;
    I1DLUT* tables = nullptr;
    found->QueryInterface(IID_I1DLUT, reinterpret_cast<void**>(&tables));
    found->Release();
    if (!tables)
        return nullptr;
    VEMT::IACData* red = nullptr;
    VEMT::IACData* green = nullptr;
    VEMT::IACData* blue = nullptr;
    VEMT::IACData* alpha = nullptr;
    const zmbResult got = tables->GetForwardLUT(VEMT::IID_IACData, reinterpret_cast<void**>(&red),
                                                reinterpret_cast<void**>(&green), reinterpret_cast<void**>(&blue),
                                                reinterpret_cast<void**>(&alpha));
    tables->Release();
    IKQImage* clone = nullptr;
    // The chain runs left to right: all four tables must exist, then the clone is made, then the
    // LUT is applied from image into clone. The body is reached only when that last step fails,
    // and it drops the half-finished clone.
    if (got == 0 && red && green && blue && alpha &&
        qbILCloneImage(image, IID_IKQImage, reinterpret_cast<void**>(&clone)) == S_OK && clone &&
        m_pFront->Apply1dLut(image, clone, red, green, blue, alpha, false) != S_OK) {
        clone->Release();
        clone = nullptr;
    }
    // The tables are released one by one with a null check, since a failed call may have delivered
    // just some of them.
    for (VEMT::IACData* table : {red, green, blue, alpha}) {
        if (table)
            table->Release();
    }
    return clone;
}

STDMETHODIMP CVWLutLayer::Render(IViewerSurface* surface, BYTE)
{
    if (!surface)
        return E_POINTER;
    tagVWKQIMAGESURFACE record{};
    record.size = VW_SIZE_KQIMAGESURFACE;
    record.kind = VWKIND_KQIMAGESURFACE;
    if (surface->BeginRender(&record, 0) != S_OK)
        return S_FALSE;
    // The viewer writes the LUT to show with into the record's format field.
    const GUID lut = record.viewport.imageFormat;
    if (record.hasContent && record.image && lut != GUID_NULL) {
        if (IKQImage* processed = ApplyLut(record.image, lut)) {
            // The record owns one image reference, so the old image is released and the reference
            // to the processed one moves into the record.
            record.image->Release();
            record.image = processed;
            record.written = 1;
            record.overwritable = 0;
            record.hasContent = 1;
        }
    }
    // Runs whether or not a LUT was applied, so that every successful BeginRender is matched.
    surface->EndRender(&record);
    return S_OK;
}

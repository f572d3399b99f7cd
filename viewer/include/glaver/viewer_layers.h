// The viewer's own layers: the tools layer at the root of the viewer's
// drawable objects, an effect layer that never draws, and the layer that
// applies the viewer LUT to the picture about to be shown.
#pragma once

#include <glaver/layer.h>

DEFINE_GUID(CLSID_CVWToolsLayer, 0x1965A1A7, 0xD4D7, 0x4F98, 0x8A, 0x20, 0x8F, 0xA2, 0xB2, 0xB4, 0x52, 0x11);
DEFINE_GUID(CLSID_CVWDebugInfo, 0xC0358B40, 0x8510, 0x11CF, 0xBA, 0x21, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);

struct tagVWIMAGECACHEEVENT : tagVWEVENT {
    IUnknown* cache;
};

// What the debug-information object takes from the tools layer.
class IVWImageCacheClient {
public:
    virtual ~IVWImageCacheClient() = default;
    virtual void SetImageCache(IUnknown* cache) = 0;
};

class CVWToolsLayer : public CVWLayer {
public:
    explicit CVWToolsLayer(IViewer* viewer) : CVWLayer(viewer, nullptr) {}
    BOOL IsA(REFGUID classId) const override;
    STDMETHOD(GenericEvent)(tagVWEVENT* event) override;
};

class CVWEffectLayer : public CVWLayer {
public:
    explicit CVWEffectLayer(IViewer* viewer) : CVWLayer(viewer, nullptr) {}
    STDMETHOD(Render)(IViewerSurface* surface, BYTE flags) override;
    STDMETHOD(CanRenderToSurface)(const IViewerSurface* surface) override;
};

class CVEMTHelper;

class CVWLutLayer : public CVWLayer {
public:
    explicit CVWLutLayer(IViewer* viewer);
    ~CVWLutLayer() override;
    STDMETHOD(Render)(IViewerSurface* surface, BYTE flags) override;

private:
    // A clone of the image through the LUT's four tables, or null.
    IKQImage* ApplyLut(IKQImage* image, const GUID& lut);

    CVEMTHelper* m_pFront = nullptr;
    IUnknown* m_pLutSource = nullptr;
};

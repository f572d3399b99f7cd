// The material-information overlay's flag word and the boxes of its markers.
#pragma once

#include <glaver/objects.h>

// A request bit: it asks for a redraw and is never stored.
constexpr ULONG VWMATERIAL_FLAG_REDRAW = 0x200;

class CVWLayer;
struct IViewer;

// An overlay's own layer among the viewer's always-on-top layers, at
// min(always-on-top count, highest); the drawable is appended to it. E_FAIL
// (nothing left behind) when the layer cannot be built.
HRESULT VWInstallStateLayer(IViewer* viewer, ULONG highest, BOOL shown, CKQVWObject* drawable, CVWLayer** layer);
void VWRemoveStateLayer(IViewer* viewer, CVWLayer** layer);

// Film-strip teeth on both edges, in and out marks near the bottom corners
// and three markers at the bottom centre, each switched by a flag bit.
class CVWVornMaterialInfoUI : public CKQVWObject {
public:
    CVWVornMaterialInfoUI() { m_dwSurfaceMask = 3; }
    HRESULT Initialize(IViewer* viewer);
    HRESULT Terminate();
    CVWBox2d GetRenderBox(DWORD flags) override;
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    void SetUserToView(const tagVWTRANSFO4& t) override;
    void OnRender(IViewerSurface* surface) override;
    // An element's box in view pixels for a viewport of that size.
    static CVWBox2d ElementBoxInVCS(ULONG element, const CVWBox2d& viewport);
    // Nonzero when something changed; then the render box is invalidated.
    int SetFlags(ULONG flags, ULONG a, ULONG b, ULONG c);
    ULONG GetFlags() const { return m_ulFlags; }
    // Every bit SetFlags turned off since the drawing last took them.
    ULONG GetClearedBits() const { return m_ulClearedBits; }

protected:
    // In the overlay's own view coordinates, from the size of `box` alone.
    static CVWBox2d GetLeftTeethBoxInVCS(const CVWBox2d& box);
    static CVWBox2d GetRightTeethBoxInVCS(const CVWBox2d& box);
    static CVWBox2d GetLeftMarkBoxInVCS(const CVWBox2d& box);
    static CVWBox2d GetRightMarkBoxInVCS(const CVWBox2d& box);
    static CVWBox2d GetLeftMostMarkBoxInVCS(const CVWBox2d& box);
    static CVWBox2d GetRightMostMarkBoxInVCS(const CVWBox2d& box);
    static CVWBox2d GetGlobalMarkerBoxInVCS(const CVWBox2d& box);
    static CVWBox2d GetTLMarkerBoxInVCS(const CVWBox2d& box);
    static CVWBox2d GetClipMarkerBoxInVCS(const CVWBox2d& box);

    ULONG m_ulFlags = 0;
    ULONG m_ulA = 0;
    ULONG m_ulB = 0;
    ULONG m_ulC = 0;
    ULONG m_ulClearedBits = 0;

private:
    // The viewport in view pixels; false without a viewer.
    bool ViewportInVCS(CVWBox2d* out) const;

    IViewer* m_pViewer = nullptr; // not counted
    CVWLayer* m_pLayer = nullptr;
};

// Free-form geometry over the picture: a vector path of the geometry kit
// (mask and shape outlines) flattened to view pixels once per zoom and only
// shifted while the view pans; a stroke recorded sample by sample as the pen
// moves; and the marker of a centre of rotation.
#pragma once

#include <glaver/objects.h>

#include <rask/path.h>

#include <vector>

class QPainter;

DEFINE_GUID(CLSID_CVWPath, 0x3E534E30, 0x8143, 0x11CF, 0xBA, 0x1E, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(CLSID_CVWPolyline, 0x9A568B10, 0xD59A, 0x11CF, 0xBA, 0x3E, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(CLSID_CVWPivot, 0xD76763B0, 0x829A, 0x11CF, 0xBA, 0x1E, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);

// Mix modes of a stroke.
constexpr int VW_R2_NOT = 6;
constexpr int VW_R2_XORPEN = 7;
constexpr int VW_R2_COPYPEN = 13;

class CVWPath : public CKQVWObject {
public:
    CVWPath();
    ~CVWPath() override;

    BOOL IsA(REFGUID classId) const override;
    virtual void SetPath(const RaskPath2f& path, ULONG flags);
    // The drawn path moves by `size` without being flattened again.
    void Translate(const tagVWSIZE2D& size, ULONG flags);
    RaskTransfo4 GetModelTransform() const { return m_model; }
    void SetModelTransform(const RaskTransfo4& transform, ULONG flags);

    void SetUserToView(const tagVWTRANSFO4& t) override;
    CVWBox2d GetRenderBox(DWORD flags) override;
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    void OnRender(IViewerSurface* surface) override;

    // The flattened polylines in view pixels.
    void DrawPath(QPainter* painter) const;
    // An inverting outline of the path.
    virtual void DrawPathEx(QPainter* painter) const;

    const std::vector<POINT>& Points() const { return m_points; }
    const std::vector<LONG>& Counts() const { return m_counts; }

protected:
    virtual void _UpdateSample() const;
    // Invalidates the old region (when flags asks for it) added to the new one.
    void InvalidateChange(IEnumVWBOX2D* old, ULONG flags);

private:
    RaskPath2f m_path;
    tagVWPOINT2D m_origin{0, 0};
    mutable std::vector<POINT> m_points;
    mutable std::vector<LONG> m_counts;
    RaskTransfo4 m_model;
    mutable tagVWTRANSFO4 m_sampling;
    mutable double m_viewOffset[2] = {0, 0};
    CEnumVWBOX2D* m_pRegion = nullptr;
    mutable bool m_bResample = true;
    mutable bool m_bTranslateOnly = false;
};

class CVWPolyline : public CKQVWObject {
public:
    CVWPolyline();
    ~CVWPolyline() override;

    BOOL IsA(REFGUID classId) const override;
    void AddSample(const tagVWPOINT2D& p, ULONG flags);
    void SetSampleSize(const tagVWSIZE2D& size) { m_sampleSize = size; }
    void SetDrawMode(int mode) { m_drawMode = mode; }
    void SetLineColor(COLORREF colour) { m_lineColor = colour; }

    CVWBox2d GetRenderBox(DWORD flags) override;
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    void OnRender(IViewerSurface* surface) override;

    const std::vector<POINT>& Points() const { return m_points; }

private:
    // The box of one pixel back in user units, grown by half the sample size.
    CVWBox2d SampleBox(const POINT& pixel) const;

    tagVWSIZE2D m_sampleSize{0, 0};
    RaskPath2f m_path;
    std::vector<POINT> m_points;
    CEnumVWBOX2D* m_pRegion = nullptr;
    COLORREF m_lineColor = 0xFFFFFF;
    int m_drawMode = VW_R2_COPYPEN;
};

class CVWPivot : public CKQVWObject {
public:
    CVWPivot();

    BOOL IsA(REFGUID classId) const override;
    void SetPivot(const tagVWPOINT2D& p, BOOL invalidate);
    CVWPoint2d GetPivot() const { return m_pivot; }

    CVWBox2d GetRenderBox(DWORD flags) override;
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    BOOL Hit(const tagVWPOINT2D& p) const override;
    void OnRender(IViewerSurface* surface) override;

private:
    tagVWPOINT2D m_pivot{0, 0};
};

// The mix mode of a stroke as the painter's composition.
void VWSetDrawMode(QPainter* painter, int mode);

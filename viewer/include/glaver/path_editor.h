// The path editor: a path of the geometry kit shown as a row of Bezier
// segments, one from each node to the next, each flattened to view pixels,
// drawn inverted over the picture and able to show grips on its ends.
#pragma once

#include <glaver/objects.h>

#include <rask/path.h>

#include <vector>

DEFINE_GUID(CLSID_CVWPathEditor, 0xA8489E30, 0xD813, 0x11CF, 0xBA, 0x3F, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(CLSID_CVWBezierSegment, 0xA8489E31, 0xD813, 0x11CF, 0xBA, 0x3F, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);

// The most control points a segment holds: two nodes and seven between them.
constexpr unsigned VW_SEGMENT_MAX_POINTS = 9;

// Which ends of a segment show a grip (the grips' child ids are the same).
constexpr ULONG VWSEGMENT_FIRST = 1;
constexpr ULONG VWSEGMENT_LAST = 2;

class CVWBezierSegment : public CKQVWObject {
public:
    CVWBezierSegment();
    ~CVWBezierSegment() override;
    BOOL IsA(REFGUID classId) const override;

    unsigned GetControlPoints(RaskPoint2* points) const;
    // Refused (FALSE, nothing changes) for more than VW_SEGMENT_MAX_POINTS points.
    BOOL SetControlPoints(unsigned count, const RaskPoint2* points, ULONG flags);
    void ShowControlPoints(ULONG which, ULONG flags);

    CVWBox2d GetRenderBox(DWORD flags) override;
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    void SetUserToView(const tagVWTRANSFO4& t) override;
    void OnRender(IViewerSurface* surface) override;

    const std::vector<POINT>& Polyline() const { return m_polyline; }
    // How often the points were flattened.
    int Samplings() const { return m_nSamplings; }

private:
    void _UpdateSamples() const;

    mutable BOOL m_bDirty = TRUE;
    unsigned m_nPoints = 0;
    RaskPoint2 m_points[VW_SEGMENT_MAX_POINTS];
    mutable std::vector<POINT> m_polyline;
    CEnumVWBOX2D* m_pBoxes = nullptr;
    mutable int m_nSamplings = 0;
};

class CVWPathEditor : public CKQVWObject {
public:
    CVWPathEditor() = default;
    ~CVWPathEditor() override = default;
    BOOL IsA(REFGUID classId) const override;

    // Segments with more points between two nodes than a segment holds are
    // left out. Answers the number of segments made.
    int SetRaskPath(const RaskPath2f& path, ULONG flags);
    // With a reference, or null.
    CVWBezierSegment* GetLeftSegment(ULONG node) const;
    CVWBezierSegment* GetRightSegment(ULONG node) const;
};

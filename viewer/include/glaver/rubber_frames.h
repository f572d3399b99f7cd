// Selection frames an interactive tool shows around what the user resizes
// or moves: a frame with eight grips on its corners and edge middles, the
// translate-scale-rotate frame (a possibly rotated quadrilateral with a
// pivot marker), and the containers whose client stretches with them.
#pragma once

#include <glaver/paths.h>
#include <glaver/shapes.h>

#include <rask/path.h>

DEFINE_GUID(CLSID_CKQVWRubberFrame, 0x4D80B762, 0x7E32, 0x11CF, 0xBA, 0x1D, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(CLSID_CVWTSRRubberFrame, 0x1F509BA1, 0xBD57, 0x11CF, 0xB5, 0x36, 0x00, 0xAA, 0x00, 0x61, 0x30, 0xEF);
DEFINE_GUID(CLSID_CVWRubberFrameClient, 0xCB18AB30, 0x7FCD, 0x11CF, 0xBA, 0x1D, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(CLSID_CVWRubberFrames, 0xB3B97760, 0x8388, 0x11CF, 0xBA, 0x21, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(CLSID_CVWTSRRubberFrames, 0x208FED91, 0x38C6, 0x11D0, 0x8F, 0x77, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x44);

// Handle ids (and handle-flag bits) of a rubber frame.
constexpr DWORD VWHANDLE_LEFT = 1;
constexpr DWORD VWHANDLE_TOP = 2;
constexpr DWORD VWHANDLE_RIGHT = 4;
constexpr DWORD VWHANDLE_BOTTOM = 8;
constexpr DWORD VWHANDLE_LOWERLEFT = 16;
constexpr DWORD VWHANDLE_UPPERLEFT = 32;
constexpr DWORD VWHANDLE_UPPERRIGHT = 64;
constexpr DWORD VWHANDLE_LOWERRIGHT = 128;
constexpr DWORD VWHANDLE_ALL = 255;
// The pivot of a translate-scale-rotate frame (its id and its flag bit).
constexpr DWORD VWHANDLE_PIVOT = 0x8000;

// The rubber frame's colour (yellow).
constexpr COLORREF VW_RUBBERFRAME_COLOR = 0x0000FFFF;

class CKQVWRubberFrame : public CKQVWFrame {
public:
    explicit CKQVWRubberFrame(DWORD handles = VWHANDLE_ALL);
    BOOL IsA(REFGUID classId) const override;
    void SetHandles(DWORD handles, ULONG flags);
    void SetSize(const tagVWSIZE2D& size) override;
    BOOL Hit(const tagVWPOINT2D& p) const override;
    // The handle of an id with a reference, or null.
    CKQVWObject* Handle(DWORD id) const { return ChildIdToPtr(id); }

    CKQVWRubberFrame(const CKQVWRubberFrame&) = delete;
    CKQVWRubberFrame& operator=(const CKQVWRubberFrame&) = delete;
};

class CVWRubberFrame : public CKQVWRubberFrame {
public:
    explicit CVWRubberFrame(DWORD handles = VWHANDLE_ALL) : CKQVWRubberFrame(handles) {}
};

class CVWTSRRubberFrame : public CVWRubberFrame {
public:
    explicit CVWTSRRubberFrame(DWORD handles = VWHANDLE_ALL);
    ~CVWTSRRubberFrame() override;
    BOOL IsA(REFGUID classId) const override;

    // Refused (nothing changes) for a rectangle without area.
    BOOL SetRaskRect(const RaskRect2f& rect);
    void SetRaskPivot(const RaskPoint2f& pivot);
    const RaskRect2f* GetRaskRect() const { return &m_rect; }
    const RaskPoint2f* GetRaskPivot() const { return &m_pivot; }
    const RaskRect2f* GetGkRect() const { return &m_rect; }
    const RaskPoint2f* GetGkPivot() const { return &m_pivot; }
    CVWBox2d GetPivotBox(DWORD flags) const;
    CVWPivot* GetPivotObject() const { return m_pPivot; }

    // Scales the quadrilateral about the frame's position; refused for a size without area.
    void SetSize(const tagVWSIZE2D& size) override;
    CVWBox2d GetRenderBox(DWORD flags) override;
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    BOOL Hit(const tagVWPOINT2D& p) const override;
    void OnRender(IViewerSurface* surface) override;

    static LONG s_lNbUsers;
    static CVWBox2d s_vwHandleBox;

private:
    // The handle box in user units at the frame's transform.
    tagVWSIZE2D HandleSize() const;

    RaskRect2f m_rect{0, 1, 1, 0};
    RaskPoint2f m_pivot{0.5f, 0.5f};
    CVWPivot* m_pPivot = nullptr;
};

class CVWRubberFrameClient : public CKQVWObject {
public:
    CVWRubberFrameClient() { m_dwSurfaceMask = 0; }
    BOOL IsA(REFGUID classId) const override;
};

class CVWRubberFrames : public CKQVWObject {
public:
    CVWRubberFrames();
    BOOL IsA(REFGUID classId) const override;
    // Frames go under the client, which stretches with the container (with a reference).
    CKQVWObject* GetClient() const { return ChildIndexToPtr(0); }
};

class CVWTSRRubberFrames : public CKQVWObject {
public:
    CVWTSRRubberFrames();
    BOOL IsA(REFGUID classId) const override;
    CKQVWObject* GetClient() const { return ChildIndexToPtr(0); }
    CVWBox2d GetRenderBox(DWORD flags) override;
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
};

// The alignment system: rulers along the top and the left edge of the viewer
// from which the user drags horizontal and vertical guide lines over the
// picture, in a layer of its own in the viewer's top group. Tools read the
// guide positions through the viewer's information requests.
#pragma once

#include <glaver/layer.h>
#include <glaver/shapes.h>

#include <kestral/collections/typed_ptr_array.h>

class QPainter;


// Guide kinds, and the ruler each is dragged from.
constexpr int VWGUIDE_HORIZONTAL = 0;
constexpr int VWGUIDE_VERTICAL = 1;

// The system cursors a guide shows while it can be dragged.
constexpr UINT VW_IDC_ARROW = 32512;
constexpr UINT VW_IDC_SIZEWE = 32644;
constexpr UINT VW_IDC_SIZENS = 32645;
inline VWCURSOR VWSystemCursor(UINT id)
{
    return reinterpret_cast<VWCURSOR>(static_cast<uintptr_t>(id));
}

class CAlignmentSystem;

class CAlignmentLayer : public CVWLayer {
public:
    explicit CAlignmentLayer(IViewer* viewer) : CVWLayer(viewer, nullptr) {}
    virtual BOOL BeginDrag(CKQVWObject* object);
    virtual CKQVWObject* EndDrag();
    virtual BOOL GetDragged(CKQVWObject** out) const;
    virtual BOOL IsDragging() const { return m_pDragged != nullptr; }
    void SetLocked(BOOL locked) { m_bLocked = locked; }
    BOOL IsLocked() const { return m_bLocked; }
    void SetVisible(BOOL visible) { m_bVisible = visible; }
    BOOL IsVisible() const { return m_bVisible; }
    // Whether this layer holds the viewer's pen.
    BOOL HoldsPen();

    BOOL OnPenDown(tagVWPENEVENT* event) override;
    BOOL OnPenUp(tagVWPENEVENT* event) override;
    BOOL OnPenMove(tagVWPENEVENT* event) override;

private:
    CKQVWObject* m_pDragged = nullptr;
    BOOL m_bLocked = FALSE;
    BOOL m_bVisible = TRUE;
};

class CRulerUIObject : public CKQVWObject {
public:
    CRulerUIObject(CAlignmentSystem* system, int orientation);
    int GetOrientation() const { return m_orientation; }
    virtual void Draw(QPainter* painter);

    CVWBox2d GetRenderBox(DWORD flags) override;
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    void SetUserToView(const tagVWTRANSFO4& t) override;
    BOOL Hit(const tagVWPOINT2D& p) const override;
    void OnRender(IViewerSurface* surface) override;
    BOOL OnPenDown(tagVWPENEVENT* event) override;

    // The major step in user units for 5 view units covering `s` user units.
    static double MajorStep(double s);
    // The number of minor steps in a major step of `d` view units.
    static int MinorDivisor(double d);
    // Tick positions along the ruler in view units (major and minor), far end first.
    void TickPositions(std::vector<double>* major, std::vector<double>* minor) const;

private:
    CVWBox2d ViewBox() const;

    CAlignmentSystem* m_pSystem; // the owner
    int m_orientation;
};

class CGuideLineUIObject : public CVWLine {
public:
    CGuideLineUIObject(CAlignmentSystem* system, double position, int kind);
    virtual void UpdateLine();
    virtual void UpdateCursor();
    double GetPosition() const { return m_position; }
    int GetKind() const { return m_kind; }
    BOOL IsDragging() const { return m_bDragging; }

    VWCURSOR GetCursor(const tagVWPOINT2D& p) const override;
    void SetUserToView(const tagVWTRANSFO4& t) override;
    BOOL OnPenDown(tagVWPENEVENT* event) override;
    BOOL OnPenUp(tagVWPENEVENT* event) override;
    BOOL OnPenMove(tagVWPENEVENT* event) override;

private:
    CAlignmentSystem* m_pSystem;
    double m_position;
    int m_kind;
    BOOL m_bDragging = FALSE;
    VWCURSOR m_cursor = nullptr;
};

class CAlignmentSystem : public CKQVWObject {
public:
    explicit CAlignmentSystem(IViewer* viewer);
    ~CAlignmentSystem() override;
    BOOL IsA(REFGUID classId) const override;
    CVWBox2d GetRenderBox(DWORD flags) override;

    // With a reference, or null.
    CGuideLineUIObject* CreateGuide(double position, int kind);
    // TRUE when it was the guide being dragged.
    BOOL RemoveGuide(CGuideLineUIObject* guide);
    void RemoveAllGuides();
    void SetColor(COLORREF colour);
    COLORREF GetColor() const { return m_color; }
    void Show(BOOL visible);
    void Lock(BOOL locked);
    void InvalidateAllGuides(ULONG flags);
    // The guide positions of one kind in list order (VWINFO_GUIDELINES1 for
    // horizontal guides, 2 for vertical ones); vwReleaseInfo frees them.
    HRESULT GetGuidePositions(int kind, LONG snap, tagVWGUIDELINESINFO* record) const;

    IViewer* GetViewer() const { return m_pViewer; }
    CAlignmentLayer* GetLayer() const { return m_pLayer; }
    CRulerUIObject* GetRuler(int orientation) const { return orientation ? m_pVRuler : m_pHRuler; }
    int GetGuideCount(int kind) const { return (kind ? m_vGuides : m_hGuides).GetSize(); }
    CGuideLineUIObject* GetGuide(int kind, int index) const { return (kind ? m_vGuides : m_hGuides)[index]; }

private:
    IViewer* m_pViewer; // not counted
    CAlignmentLayer* m_pLayer = nullptr;
    CRulerUIObject* m_pHRuler = nullptr;
    CRulerUIObject* m_pVRuler = nullptr;
    CKQTypedPtrArray<CGuideLineUIObject*> m_hGuides;
    CKQTypedPtrArray<CGuideLineUIObject*> m_vGuides;
    COLORREF m_color = 0xFFFFFF;
};

// The guide positions of the alignment system under `root` (none without one).
void VWFillGuideLines(CKQVWObject* root, int kind, LONG snap, tagVWGUIDELINESINFO* record);

// The comparison image: a still frame grabbed earlier, written as a TIFF file
// into the process's comparison folder and laid over the live picture inside
// a window the user moves and resizes, with the opacity the viewer's
// settings give.
#pragma once

#include <glaver/image_object.h>
#include <glaver/layer.h>
#include <glaver/shapes.h>
#include <glaver/viewer.h>

#include <string>

DEFINE_GUID(CLSID_CGrabBuffer, 0x0346A631, 0x070B, 0x11D3, 0x80, 0x9B, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);

// The module's messages for a comparison image that cannot be read or written.
constexpr UINT IDS_VW_COMPARE_LOAD_FAILED = 41049;
constexpr UINT IDS_VW_COMPARE_WRITE_FAILED = 41050;

// The grab drag modes: moving, and the four edges of the window.
enum { VWGRAB_NONE = 0, VWGRAB_MOVE = 1, VWGRAB_LEFT = 2, VWGRAB_TOP = 3, VWGRAB_RIGHT = 4, VWGRAB_BOTTOM = 5 };
// The width of the edge strips in window pixels.
constexpr double VWGRAB_EDGE_PIXELS = 6;

// The process's comparison folder; empty when none is known.
std::wstring VWGetCompareFolder();
void VWSetCompareFolder(const std::wstring& folder);
// A name that stays inside the comparison folder: not empty, no path
// separator, no "..".
bool VWIsComparisonImageName(const wchar_t* name);
// The next free "Image N.tiff" of the folder from the process's counter (at
// most 1001 names tried): E_FAIL without a folder, ERROR_FILE_EXISTS when
// every name tried is taken.
HRESULT VWNextComparisonImage(std::wstring& path, std::wstring& name);
// The opacity byte of a percentage: trunc(percent * 2.55 + 0.5).
BYTE VWGrabOpacity(double percent);

class CGrabBuffer : public CKQVWLayer {
public:
    explicit CGrabBuffer(CKQViewer* viewer);
    ~CGrabBuffer() override;

    BOOL IsA(REFGUID classId) const override;
    BOOL OnPenDown(tagVWPENEVENT* event) override;
    BOOL OnPenMove(tagVWPENEVENT* event) override;
    BOOL OnPenUp(tagVWPENEVENT* event) override;

    // Goes in as the viewer's layer 2 (its frame outline on top) and serves
    // the viewer's comparison settings; 1 when already attached.
    HRESULT Attach();
    HRESULT Detach();

    // Writes the picture the viewer shows (or `image`) as the next comparison
    // image and shows it; nothing without a folder or a free name.
    HRESULT Grab();
    HRESULT GrabImage(IKQImage* image);
    // Shows the named file of the comparison folder; an empty name shows none.
    HRESULT LoadComparisonImage(const wchar_t* name);
    BOOL SetComparisonImage(IKQImage* image);
    const std::wstring& GetComparisonImageName() const { return m_name; }
    BOOL GetView() const { return m_view; }
    void SetView(BOOL view);
    void Show(BOOL show);
    void Refresh() { Show(m_view); }
    void ResetPosition();
    void ResetPositionAndCrop();
    void OnOpacityChanged(double percent);
    // A setting of the viewer changed: the comparison opacity (15036) is followed.
    void OnSettingChanged(DISPID id);
    // Shows no comparison image and tells the viewer's sinks.
    void ClearSelection();
    // Every attached grab buffer of the process shows no comparison image
    // (after the comparison folder was cleared).
    static void ClearAllComparisonImages();

    // 0 outside, 1 inside, else the edge (VWGRAB_LEFT ...), for a world point.
    int HitZone(const tagVWPOINT2D& p) const;
    CKQVWImage* GetImageObject() const { return m_pImage; }
    CKQVWFrame* GetFrameObject() const { return m_pFrame; }

private:
    class CGrabBufferConnectionPoint;
    void Invalidate(const CVWBox2d& box);
    void DragTo(const tagVWPOINT2D& p, DWORD keys);
    void UpdateOutline(const tagVWPOINT2D& p, bool leaving);

    CKQViewer* m_viewer; // not counted: the viewer owns its grab buffer
    CGrabBufferConnectionPoint* m_sink = nullptr; // follows the viewer's settings while attached
    DWORD m_cookie = 0;
    CKQVWImage* m_pImage = nullptr;
    CVWLayer* m_pTop = nullptr;
    CKQVWFrame* m_pFrame = nullptr;
    CVWBox2d m_window;
    CVWBox2d m_imageBoxAtDown;
    CVWBox2d m_limit;
    tagVWPOINT2D m_last{0, 0};
    int m_mode = VWGRAB_NONE;
    bool m_attached = false;
    BOOL m_view = FALSE;
    std::wstring m_name;
};

/*
 * Shows a stored comparison image over a viewer's picture, with a crop window the user can drag,
 * and keeps the folder those images live in. A grab takes the picture from the viewer's handler,
 * writes it as a numbered TIFF into that folder and loads it back by name, so grabbing and
 * choosing share one path. Pen down picks a zone, pen moves change the image box, and pen up
 * commits the box to m_window, the crop that the next image inherits. Folder, name counter and
 * list of attached buffers are shared by the process, while image, name and crop belong to one
 * buffer. Attach has to run before anything is repainted, and Detach before the buffer is
 * destroyed.
 */
#include <glaver/grab_buffer.h>
#include <glaver/surface.h>

#include "change_relay.h"

#include <corbel/content.h>
#include <corbel/cpm.h>
#include <corbel/file_operations.h>
#include <corbel/image_files.h>
#include <corbel/message_box.h>
#include <corbel/node_queries.h>
#include <corbel/color_picker.h>
#include <oskel/oskel.h>
#include <platform/file.h>
#include <platform/winuser.h>

#include <algorithm>
#include <cmath>
#include <vector>

HINSTANCE GlaverInstance();

namespace {

// Shared by every viewer of the process.
std::wstring g_compareFolder;
// Advances for each name tried, taken or not, and isn't reset when the folder changes, so a fresh
// folder need not begin with "Image 0.tiff".
LONG g_imageCounter = 0;
int g_liveGrabBuffers = 0;
// The attached grab buffers, so that clearing the folder clears every selection.
std::vector<CGrabBuffer*> g_attachedGrabBuffers;

// Mouse key flags of pen events (the Alt flag is the window's own).
constexpr DWORD kGrabShift = 0x4;
constexpr DWORD kGrabControl = 0x8;
constexpr DWORD kGrabAlt = 0x20;

// The smallest part of the window an edge drag leaves, in user units.
constexpr double kGrabMinimum = 40;

// Fills the folder only while it is empty, so one set through VWSetCompareFolder survives the
// creation of further viewers. Without a current project, or with a project that has no local
// folder, it stays empty and grabbing fails.
void DefaultCompareFolder()
{
    if (!g_compareFolder.empty())
        return;
    IKQProjectManager* manager = nullptr;
    if (FAILED(KQGetIKQProjectManager(&manager)) || !manager)
        return;
    tagKQProjectLinkStruct* link = nullptr;
    if (SUCCEEDED(manager->GetCurrentProjectLink(&link)) && link) {
        if (link->localFolder && *link->localFolder)
            g_compareFolder = platform::JoinPath(link->localFolder, L"Comparison Images");
        // The link is handed back through the manager, so this has to come before the manager is
        // released.
        manager->FreeProjectLink(link);
    }
    manager->Release();
}

// A directory of that name counts as existing too, so VWNextComparisonImage skips it.
bool FileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The box around both arguments plus one unit on each side: spans 0 to 10 and 5 to 20 give -1 to
// 21. Callers pass the old and the new place, so one invalidation covers both.
CVWBox2d Grown(const CVWBox2d& a, const CVWBox2d& b)
{
    const double left = std::min(a.GetLeft(), b.GetLeft()) - 1, bottom = std::min(a.GetBottom(), b.GetBottom()) - 1;
    const double right = std::max(a.GetRight(), b.GetRight()) + 1, top = std::max(a.GetTop(), b.GetTop()) + 1;
    return CVWBox2d(left, bottom, right - left, top - bottom);
}

} // namespace

std::wstring VWGetCompareFolder()
{
    return g_compareFolder;
}

// Affects the next grab, load or listing in every viewer of the process. The folder isn't checked
// here, and an image already on screen stays.
void VWSetCompareFolder(const std::wstring& folder)
{
    g_compareFolder = folder;
}

// Keeps out path separators, and ".." anywhere in the name, so "a..b.tiff" is refused as well.
// Loading and renaming both rely on it before they join a name to the folder.
bool VWIsComparisonImageName(const wchar_t* name)
{
    if (!name || !*name)
        return false;
    const std::wstring n(name);
    return n.find_first_of(L"/\\") == std::wstring::npos && n.find(L"..") == std::wstring::npos;
}

// Both results are emptied first, so they stay empty on failure. With the counter at 0 and "Image
// 0.tiff" and "Image 1.tiff" on disk, the result is "Image 2.tiff" and the counter ends at 3. One
// call tries at most 1001 names; the next call goes on from there.
HRESULT VWNextComparisonImage(std::wstring& path, std::wstring& name)
{
    path.clear();
    name.clear();
    if (g_compareFolder.empty())
        return E_FAIL;
    for (int tries = 0; tries <= 1000; ++tries) {
        const LONG n = g_imageCounter++;
        const std::wstring candidate = L"Image " + std::to_wstring(n) + L".tiff";
        const std::wstring full = platform::JoinPath(g_compareFolder, candidate);
        if (!FileExists(full)) {
            path = full;
            name = candidate;
            return S_OK;
        }
    }
    // Every name tried is taken: nothing is overwritten.
    return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
}

// Maps 0 to 100 percent onto 0 to 255, rounded to the nearest step: 25 gives 63.75, plus 0.5 is
// 64.25, cut to 64. The clamp comes before the cast, so 120 gives 255 and -10 gives 0 instead of
// wrapping.
BYTE VWGrabOpacity(double percent)
{
    const double v = std::trunc(percent * 2.55 + 0.5);
    return static_cast<BYTE>(std::clamp(v, 0.0, 255.0));
}

// The sink that Attach registers with the viewer; it passes the DISPID of a changed setting on to
// OnSettingChanged.
class CGrabBuffer::CGrabBufferConnectionPoint final : public CVWChangeRelay<CGrabBuffer, DISPID> {
public:
    explicit CGrabBufferConnectionPoint(CGrabBuffer* owner)
        : CVWChangeRelay(owner, &CGrabBuffer::OnSettingChanged)
    {
    }
};

CGrabBuffer::CGrabBuffer(CKQViewer* viewer) : CKQVWLayer(viewer, nullptr), m_viewer(viewer)
{
    m_pTop = new CVWLayer(viewer, nullptr);
    m_pImage = new CVWImage();
    m_pFrame = new CKQVWFrame();
    ++g_liveGrabBuffers;
    DefaultCompareFolder();
}

CGrabBuffer::~CGrabBuffer()
{
    if (m_pFrame)
        m_pFrame->Release();
    if (m_pImage)
        m_pImage->Release();
    if (m_pTop)
        m_pTop->Release();
    // A folder lasts only as long as some buffer lives. Once the last one is gone, the next buffer
    // created takes the default from the project again.
    if (--g_liveGrabBuffers == 0)
        g_compareFolder.clear();
}

BOOL CGrabBuffer::IsA(REFGUID classId) const
{
    return classId == CLSID_CGrabBuffer || CKQVWLayer::IsA(classId);
}

// The 1 returned when there is nothing to do is a success code, so SUCCEEDED can't tell it from a
// real attach.
HRESULT CGrabBuffer::Attach()
{
    if (m_attached || !m_viewer)
        return 1;
    // Above the picture and the onion skin, or as high as the layers present allow.
    ULONG layers = 0;
    m_viewer->GetLayerCount(&layers);
    m_viewer->InsertLayer(std::min<ULONG>(2, layers), static_cast<IViewerLayer*>(this));
    ULONG top = 0;
    m_viewer->GetTopLayerCount(&top);
    m_viewer->InsertTopLayer(std::min<ULONG>(top, 2), static_cast<IViewerLayer*>(m_pTop));
    m_pTop->AppendChild(m_pFrame);
    m_pFrame->SetAttributes(VWATTR_HIDDEN, 1);
    AppendChild(m_pImage);
    // Layer and frame both start hidden. Show reveals the layers, and UpdateOutline alone reveals
    // the frame.
    SetAttributes(VWATTR_HIDDEN, 1);
    m_viewer->Options().grabBuffer = this;
    // The list holds plain pointers without a reference of its own, so the entry must be taken out
    // by Detach while the buffer is still alive.
    g_attachedGrabBuffers.push_back(this);
    // Set before the opacity is applied below, because Invalidate does nothing while this is
    // false.
    m_attached = true;
    m_sink = new CGrabBufferConnectionPoint(this);
    m_viewer->AdviseNotifySink(m_sink, &m_cookie);
    // The sink reports only later changes, so the present value is applied once by hand.
    OnOpacityChanged(m_viewer->Options().grabbedImageOpacity);
    return S_OK;
}

void CGrabBuffer::OnSettingChanged(DISPID id)
{
    if (id == 15036 && m_viewer)
        OnOpacityChanged(m_viewer->Options().grabbedImageOpacity);
}

HRESULT CGrabBuffer::Detach()
{
    if (!m_attached)
        return 1;
    AddRef(); // the viewer's layer references go while this runs
    if (m_sink) {
        // The sink is cut off from this buffer first, so a notice arriving during the rest of the
        // teardown no longer reaches it.
        m_sink->Detach();
        if (m_cookie)
            m_viewer->UnadviseNotifySink(m_cookie);
        m_sink->Release();
        m_sink = nullptr;
        m_cookie = 0;
    }
    m_viewer->RemoveLayer(static_cast<IViewerLayer*>(this));
    m_viewer->RemoveLayer(static_cast<IViewerLayer*>(m_pTop));
    // Another buffer may hold this slot by now, so only our own entry is cleared.
    if (m_viewer->Options().grabBuffer == this)
        m_viewer->Options().grabBuffer = nullptr;
    g_attachedGrabBuffers.erase(std::remove(g_attachedGrabBuffers.begin(), g_attachedGrabBuffers.end(), this),
                                g_attachedGrabBuffers.end());
    m_attached = false;
    // This can drop the last reference, so no member may be touched after it.
    Release();
    return S_OK;
}

// Asks the layers from index 0 upwards and takes the first that answers as a handler. S_FALSE
// means there was no handler, cache or image to grab; real errors come from GrabImage.
HRESULT CGrabBuffer::Grab()
{
    if (!m_viewer)
        return E_UNEXPECTED;
    // The picture the viewer shows comes from its handler's image cache.
    ULONG count = 0;
    m_viewer->GetLayerCount(&count);
    platform::ComPtr<IViewerHandler> handler;
    for (ULONG i = 0; i < count && !handler; ++i)
        m_viewer->GetLayer(i, IID_IViewerHandler, handler.put_void());
    if (!handler)
        return S_FALSE;
    platform::ComPtr<IKQImageCache> cache;
    if (FAILED(handler->GetImageSource(IID_IKQImageCache, cache.put_void(), 1)) || !cache)
        return S_FALSE;
    platform::ComPtr<IKQImage> image;
    if (cache->GetImage(GUID_NULL, IID_IKQImage, image.put_void(), nullptr, 0) != S_OK || !image)
        return S_FALSE;
    return GrabImage(image.get());
}

HRESULT CGrabBuffer::GrabImage(IKQImage* image)
{
    if (!image)
        return E_POINTER;
    // Without a comparison folder there is nowhere to write.
    if (g_compareFolder.empty())
        return E_FAIL;
    if (platform::MakeFolder(g_compareFolder))
        KQShellNotify(8, g_compareFolder.c_str(), FALSE);
    std::wstring path, name;
    HRESULT hr = VWNextComparisonImage(path, name);
    if (SUCCEEDED(hr))
        hr = KQWriteImageToFile(path.c_str(), image, TRUE);
    // Reached both when no free name was found and when writing failed. The two early returns
    // above show no message.
    if (FAILED(hr)) {
        KQMessageBox(GlaverInstance(), IDS_VW_COMPARE_WRITE_FAILED, MB_ICONEXCLAMATION);
        return hr;
    }
    KQShellNotify(2, path.c_str(), FALSE);
    LoadComparisonImage(name.c_str());
    // Has to follow the load, which sets m_name. If viewing was off, SetView loads that name; in
    // the other order it would load the previous one.
    SetView(TRUE);
    return S_OK;
}

// A null or empty name clears the selection. Otherwise m_name is set only after the file has been
// read, so it names an image that did load.
HRESULT CGrabBuffer::LoadComparisonImage(const wchar_t* name)
{
    if (!name || !*name) {
        SetComparisonImage(nullptr);
        m_name.clear();
        return S_OK;
    }
    // Only files of the comparison folder itself are shown.
    HRESULT hr = VWIsComparisonImageName(name) && !g_compareFolder.empty() ? S_OK : E_INVALIDARG;
    platform::ComPtr<IKQImage> image;
    if (SUCCEEDED(hr))
        hr = qbILCreateImage(IID_IKQImage, image.put_void());
    if (SUCCEEDED(hr))
        hr = KQLoadImageInPlaceFromFilename(platform::JoinPath(g_compareFolder, name).c_str(), image.get(), TRUE);
    if (FAILED(hr)) {
        m_name.clear();
        KQMessageBox(GlaverInstance(), IDS_VW_COMPARE_LOAD_FAILED, MB_ICONEXCLAMATION);
        return hr;
    }
    double w = 0, h = 0;
    image->GetAspect(&w, &h);
    // An aspect of exactly 1 by 1 is taken as not set and replaced by the project frame's world
    // size, but only if both values can be read and converted to double.
    if (w == 1.0 && h == 1.0) {
        VARIANT x, y;
        // Initialised before the queries, so the VariantClear calls below are valid even if a
        // query fails or is skipped.
        VariantInit(&x);
        VariantInit(&y);
        if (SUCCEEDED(KQContentGetProperty(L"Project Frame World Size (X)", &x)) &&
            SUCCEEDED(KQContentGetProperty(L"Project Frame World Size (Y)", &y)) &&
            SUCCEEDED(VariantChangeType(&x, &x, 0, VT_R8)) && SUCCEEDED(VariantChangeType(&y, &y, 0, VT_R8)))
            image->SetAspect(x.dblVal, y.dblVal);
        VariantClear(&x);
        VariantClear(&y);
    }
    SetComparisonImage(image.get());
    m_name = name;
    return S_OK;
}

// Returns TRUE only when an image is shown. Null removes the image but leaves m_window alone, so
// the crop is still there for the next one.
BOOL CGrabBuffer::SetComparisonImage(IKQImage* image)
{
    if (!m_pImage)
        return FALSE;
    // Position and box of the old image are used before SetImage replaces it: the first places the
    // new image, the second repaints the area being vacated.
    const CVWBox2d oldImage = m_pImage->GetImageBox();
    Invalidate(m_pImage->GetBox());
    m_pImage->SetImage(image, 0);
    if (!image)
        return FALSE;
    // No crop yet: the first image is shown whole and its box becomes the crop.
    if (m_window.Record().size.cx <= 1e-7 || m_window.Record().size.cy <= 1e-7) {
        m_pImage->FitBoxToImage();
        m_window = m_pImage->GetBox();
    } else {
        m_pImage->SetImagePos(oldImage.Record().pos, 0, FALSE, VWIMAGEPOS_ABSOLUTE);
        const CVWBox2d imageBox = m_pImage->GetImageBox();
        tagVWBOX2D inside;
        const tagVWBOX2D a = imageBox.Record(), b = m_window.Record();
        // Cuts the inherited crop down to the new image: a crop from 40 to 160 over an image from
        // 0 to 100 becomes 40 to 100. The result is stored, so a larger image afterwards still
        // gets 40 to 100. Without a real overlap the whole image is shown.
        if (vwIntersectBox2d(&a, &b, &inside) && inside.size.cx > 1e-7 && inside.size.cy > 1e-7)
            m_window = CVWBox2d(inside);
        else
            m_window = imageBox;
        m_pImage->SetBox(m_window.Record());
    }
    m_pFrame->SetFrameBox(m_pImage->GetBox().Record(), 0);
    Show(TRUE);
    return TRUE;
}

void CGrabBuffer::Show(BOOL show)
{
    VWShowObject(this, show, 0);
    VWShowObject(m_pTop, show, 0);
    Invalidate(m_pImage->GetBox());
}

void CGrabBuffer::SetView(BOOL view)
{
    // Any non-zero value becomes TRUE, so the comparison with m_view can't take 2 for a change.
    view = view ? TRUE : FALSE;
    if (view == m_view)
        return;
    m_view = view;
    if (view)
        LoadComparisonImage(m_name.c_str());
    else
        SetComparisonImage(nullptr);
    // Needed in both directions: loading an empty name shows nothing by itself, and removing the
    // image doesn't hide the layers. Turning the view off keeps m_name, so turning it on reloads
    // the same file.
    Show(view);
}

// Puts the image back at the origin with the crop window moving along, so the same part of it
// stays visible.
void CGrabBuffer::ResetPosition()
{
    const CVWBox2d old = m_pImage->GetBox();
    m_pImage->SetImagePos({0, 0}, 0, FALSE, VWIMAGEPOS_ABSOLUTE);
    m_window = m_pImage->GetBox();
    m_pFrame->SetFrameBox(m_window.Record(), 0);
    Invalidate(Grown(old, m_window));
}

// As ResetPosition, but the window is also opened to the whole image.
void CGrabBuffer::ResetPositionAndCrop()
{
    const CVWBox2d old = m_pImage->GetBox();
    m_pImage->SetImagePos({0, 0}, 0, FALSE, VWIMAGEPOS_ABSOLUTE);
    m_pImage->FitBoxToImage();
    m_window = m_pImage->GetBox();
    m_pFrame->SetFrameBox(m_window.Record(), 0);
    Invalidate(Grown(old, m_window));
}

void CGrabBuffer::OnOpacityChanged(double percent)
{
    m_pImage->SetOpacity(VWGrabOpacity(percent));
    Invalidate(m_pImage->GetBox());
}

void CGrabBuffer::Invalidate(const CVWBox2d& box)
{
    if (!m_viewer || !m_attached)
        return;
    const tagVWBOX2D b = box.Record();
    m_viewer->Invalidate(static_cast<IViewerLayer*>(this), 5, &b);
}

int CGrabBuffer::HitZone(const tagVWPOINT2D& p) const
{
    IKQImage* shown = m_pImage ? m_pImage->GetImage() : nullptr;
    if (!shown)
        return 0;
    // GetImage hands out a counted reference. Only its presence matters here, so it is given back
    // at once.
    shown->Release();
    const CVWBox2d box = m_pImage->GetRenderBox(0);
    // The strips are 6 window pixels wide whatever the zoom.
    tagVWTRANSFO4 userToView;
    GetUserToView(&userToView);
    // Scales are taken without sign, since y may be flipped between user and window space, and a
    // zero scale counts as 1 to avoid dividing by zero. At 2 pixels per unit a 6 pixel strip is 3
    // units wide.
    const double perUnit = std::fabs(userToView.m[0]) > 0 ? std::fabs(userToView.m[0]) : 1.0;
    const double perUnitY = std::fabs(userToView.m[5]) > 0 ? std::fabs(userToView.m[5]) : 1.0;
    const double sx = VWGRAB_EDGE_PIXELS / perUnit, sy = VWGRAB_EDGE_PIXELS / perUnitY;
    const bool inY = p.y >= box.GetBottom() && p.y <= box.GetTop();
    const bool inX = p.x >= box.GetLeft() && p.x <= box.GetRight();
    // Left and right are tested before bottom and top, so a corner drags the side edge. On a box
    // narrower than its strips, left wins.
    if (inY && p.x >= box.GetLeft() && p.x < box.GetLeft() + sx)
        return VWGRAB_LEFT;
    if (inY && p.x <= box.GetRight() && p.x > box.GetRight() - sx)
        return VWGRAB_RIGHT;
    // The larger window y is the bottom of the box in user space.
    if (inX && p.y >= box.GetBottom() && p.y < box.GetBottom() + sy)
        return VWGRAB_BOTTOM;
    if (inX && p.y <= box.GetTop() && p.y > box.GetTop() - sy)
        return VWGRAB_TOP;
    return inX && inY ? VWGRAB_MOVE : 0;
}

void CGrabBuffer::UpdateOutline(const tagVWPOINT2D& p, bool leaving)
{
    const bool show = !leaving && m_mode == VWGRAB_NONE && HitZone(p) != 0;
    VWShowObject(m_pFrame, show, 1);
}

BOOL CGrabBuffer::OnPenDown(tagVWPENEVENT* event)
{
    if (GetAttributes(VWATTR_HIDDEN) || event->button != VW_BUTTON_LEFT || HitChild(event->worldPoint) < 0)
        return CKQVWLayer::OnPenDown(event);
    // The zone is fixed here for the whole drag; later moves don't switch it, even if the pen
    // crosses another strip.
    m_mode = HitZone(event->worldPoint);
    if (m_mode != VWGRAB_NONE) {
        if (m_viewer)
            vwCapturePen(m_viewer, static_cast<IViewerLayer*>(this), 0);
        m_last = event->worldPoint;
        // An edge may be pulled out to the full image, not just to the present crop, so the image
        // box is kept as the outer bound.
        m_imageBoxAtDown = m_pImage->GetImageBox();
        const CVWBox2d r = m_pImage->GetRenderBox(0);
        // The strip an edge may not pass: 40 units short of the opposite edge.
        switch (m_mode) {
        // For a box from 0 to 200, the left edge may go as far as 160 and the right edge back to
        // 40.
        case VWGRAB_LEFT: m_limit = CVWBox2d(r.GetRight() - kGrabMinimum, r.GetBottom(), kGrabMinimum, r.GetTop() - r.GetBottom()); break;
        case VWGRAB_RIGHT: m_limit = CVWBox2d(r.GetLeft(), r.GetBottom(), kGrabMinimum, r.GetTop() - r.GetBottom()); break;
        case VWGRAB_TOP: m_limit = CVWBox2d(r.GetLeft(), r.GetBottom(), r.GetRight() - r.GetLeft(), kGrabMinimum); break;
        case VWGRAB_BOTTOM: m_limit = CVWBox2d(r.GetLeft(), r.GetTop() - kGrabMinimum, r.GetRight() - r.GetLeft(), kGrabMinimum); break;
        default: m_limit = r; break;
        }
    }
    // Alt resets instead of starting from the current place: one click the position, further
    // clicks the crop too. The move mode stays on, so the drag can go on from there.
    if (m_mode == VWGRAB_MOVE && (event->keyState & kGrabAlt)) {
        if (event->clicks == 1)
            ResetPosition();
        else
            ResetPositionAndCrop();
    }
    VWShowObject(m_pFrame, FALSE, 1);
    return m_mode != VWGRAB_NONE;
}

// Moves are steps from m_last, while edges go straight to the pen position. Control slides the
// image under a fixed window and wins over Shift, which moves both; with neither key the window
// moves alone. m_window isn't touched until the pen goes up.
void CGrabBuffer::DragTo(const tagVWPOINT2D& p, DWORD keys)
{
    const CVWBox2d old = m_pImage->GetBox();
    const CVWBox2d& image = m_imageBoxAtDown;
    tagVWBOX2D window = old.Record();
    if (m_mode == VWGRAB_MOVE) {
        const tagVWPOINT2D d{p.x - m_last.x, p.y - m_last.y};
        if (keys & kGrabControl) {
            m_pImage->SetImagePos(d, 0, TRUE, VWIMAGEPOS_RELATIVE);
        } else if (keys & kGrabShift) {
            m_pImage->SetImagePos(d, 0, FALSE, VWIMAGEPOS_RELATIVE);
        } else if (m_pImage->SetImagePos(d, 0, FALSE, VWIMAGEPOS_RELATIVE)) {
            // The window moves over an image that stays where it was.
            m_pImage->SetImagePos({-d.x, -d.y}, 0, TRUE, VWIMAGEPOS_RELATIVE);
        }
    } else {
        switch (m_mode) {
        case VWGRAB_LEFT: {
            // With the image starting at 0 and the limit at 160, a pen at -20 gives 0, at 50 gives
            // 50 and at 190 gives 160.
            const double x = image.GetLeft() > p.x ? image.GetLeft() : std::min(p.x, m_limit.GetLeft());
            // The width needs the old left edge, so it is changed before pos.x. From position 10
            // and width 90, a new edge at 30 gives width 70, and the right edge stays at 100.
            window.size.cx += window.pos.x - x;
            window.pos.x = x;
            break;
        }
        case VWGRAB_RIGHT: {
            const double r = p.x > image.GetRight() ? image.GetRight() : std::max(p.x, m_limit.GetRight());
            window.size.cx = r - window.pos.x;
            break;
        }
        case VWGRAB_TOP: {
            const double t = p.y > image.GetTop() ? image.GetTop() : std::max(p.y, m_limit.GetTop());
            // The position is the lower left corner, so a top drag changes only the height,
            // whereas a bottom drag changes both.
            window.size.cy = t - window.pos.y;
            break;
        }
        case VWGRAB_BOTTOM: {
            const double y = image.GetBottom() > p.y ? image.GetBottom() : std::min(p.y, m_limit.GetBottom());
            window.size.cy += window.pos.y - y;
            window.pos.y = y;
            break;
        }
        default: break;
        }
        m_pImage->SetBox(window);
    }
    m_pFrame->SetFrameBox(m_pImage->GetBox().Record(), 0);
    Invalidate(Grown(old, m_pImage->GetRenderBox(0)));
}

BOOL CGrabBuffer::OnPenMove(tagVWPENEVENT* event)
{
    if (GetAttributes(VWATTR_HIDDEN))
        return CKQVWLayer::OnPenMove(event);
    if (m_mode != VWGRAB_NONE) {
        DragTo(event->worldPoint, event->keyState);
        // Updated after DragTo, which measures its step from the previous point; updating first
        // would make each step zero.
        m_last = event->worldPoint;
    }
    UpdateOutline(event->worldPoint, false);
    return HitZone(event->worldPoint) != 0;
}

BOOL CGrabBuffer::OnPenUp(tagVWPENEVENT* event)
{
    if (GetAttributes(VWATTR_HIDDEN) || m_mode == VWGRAB_NONE)
        return CKQVWLayer::OnPenUp(event);
    if (m_viewer)
        vwReleasePen(m_viewer, static_cast<IViewerLayer*>(this));
    // Cleared before UpdateOutline, which shows the frame only while no drag is running.
    m_mode = VWGRAB_NONE;
    // The window may have been moved past the image, and the 40 unit minimum can push an edge
    // outside a small one. Clipping comes before the box is stored as the crop.
    m_pImage->ClipBoxToImage();
    m_window = m_pImage->GetBox();
    m_pFrame->SetFrameBox(m_window.Record(), 0);
    UpdateOutline(event->worldPoint, false);
    return TRUE;
}

void CGrabBuffer::ClearSelection()
{
    LoadComparisonImage(L"");
    // m_name is already empty when the change is announced.
    if (m_viewer)
        m_viewer->FireChanged(15523, TRUE);
}

void CGrabBuffer::ClearAllComparisonImages()
{
    // Works on a copy, because announcing a change can run other code, and an Attach or Detach
    // there would alter the list during the loop.
    const std::vector<CGrabBuffer*> attached = g_attachedGrabBuffers;
    for (CGrabBuffer* grab : attached)
        grab->ClearSelection();
}

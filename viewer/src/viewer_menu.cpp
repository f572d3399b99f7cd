/*
 * Builds the viewer's context menu, keeps its check marks and enabled states in step with the
 * viewer, and carries out the chosen commands. Most settings are changed through the viewer's
 * automation object, while zoom, pan and display changes call the viewer directly. The same code
 * opens the properties inspector and turns changes of project content properties into new frame
 * sizes, LUTs and field modes. Content notifications arrive through a sink that holds the viewer's
 * update lock while they are handled. The CKQViewer members at the end mostly forward to the free
 * functions.
 */
#include "viewer_face.h"

#include <glaver/alignment.h>
#include <glaver/display.h>
#include <glaver/layer.h>
#include <glaver/prop_ctrl.h>
#include <glaver/server.h>
#include <glaver/viewer_automation.h>
#include <glaver/viewer_menu.h>

#include <corbel/content.h>
#include <corbel/contexts.h>
#include <corbel/desktop_accessors.h>
#include <corbel/lut_helpers.h>
#include <corbel/os_access_helper.h>
#include <corbel/pixel_formats.h>
#include <dovrik/contexts.h>
#include <pendra/automation.h>
#include <platform/resource.h>
#include <platform/text.h>

#include <cmath>
#include <iterator>

HINSTANCE GlaverInstance();

namespace {

using platform::MenuResourceItem;

// The context menu without and with the display choice; each resource's
// first item is the popup the viewer keeps.
#define VW_MENU_ITEMS_HEAD                                                                                             \
    {MF_POPUP | MF_END, 0, L"Viewer"}, {MF_STRING, VWCMD_RESET_PAN_ZOOM, L"Reset Pan && Zoom"}, {MF_POPUP, 0, L"Zoom"}, \
        {MF_STRING, VWCMD_ONE_TO_ONE, L"1:1"}, {MF_STRING, VWCMD_ZOOM_25, L"25%"},                                     \
        {MF_STRING, VWCMD_ZOOM_50, L"50%"}, {MF_STRING, VWCMD_ZOOM_100, L"100%"},                                      \
        {MF_STRING, VWCMD_ZOOM_200, L"200%"}, {MF_STRING, VWCMD_ZOOM_400, L"400%"},                                    \
        {MF_STRING | MF_END, VWCMD_ZOOM_800, L"800%"}, {MF_SEPARATOR, 0, nullptr},                                     \
        {MF_STRING, VWCMD_SQUARE_PIXELS, L"Square Pixels"}, {MF_STRING, VWCMD_SAFE_AREA, L"Safe Action/Title"},        \
        {MF_STRING, VWCMD_GRID, L"Display Grid"}, {MF_STRING, VWCMD_SNAP_TO_GRID, L"Snap to Grid"},                    \
        {MF_STRING, VWCMD_GUIDELINES, L"Display Guidelines"},                                                          \
        {MF_STRING, VWCMD_CLEAR_GUIDELINES, L"Clear All Guidelines"}, {MF_SEPARATOR, 0, nullptr},                      \
        {MF_POPUP, 0, L"Comparison Buffer"}, {MF_STRING, VWCMD_COMPARE, L"Use Compare Buffer"},                        \
        {MF_STRING, VWCMD_GRAB, L"Grab"}, {MF_STRING, VWCMD_RESET_CROP, L"Reset Crop"},                                \
        {MF_STRING | MF_END, VWCMD_RESET_GRAB_PAN, L"Reset Pan"}, {MF_STRING, VWCMD_ONION_SKIN, L"Onion Skin"},        \
        {MF_STRING, VWCMD_AUTO_PAN, L"Auto Pan"}, {MF_STRING, VWCMD_AUTO_ZOOM, L"Auto Zoom"},                          \
        {MF_SEPARATOR, 0, nullptr}, {MF_STRING, VWCMD_RED, L"Red Component"},                                          \
        {MF_STRING, VWCMD_GREEN, L"Green Component"}, {MF_STRING, VWCMD_BLUE, L"Blue Component"},                      \
        {MF_POPUP, 0, L"Alpha Component"}, {MF_STRING, VWCMD_ALPHA_OFF, L"Off"}, {MF_STRING, VWCMD_ALPHA_25, L"25%"},  \
        {MF_STRING, VWCMD_ALPHA_50, L"50%"}, {MF_STRING, VWCMD_ALPHA_75, L"75%"},                                      \
        {MF_STRING, VWCMD_ALPHA_100, L"100%"}, {MF_STRING | MF_END, VWCMD_ALPHA_MATTE, L"Matte"},                      \
        {MF_SEPARATOR, 0, nullptr}
// MF_END marks the last item of a level, and here Help closes the outermost popup. Extra items
// therefore go between head and tail, and a submenu added there needs its own MF_END.
#define VW_MENU_ITEMS_TAIL                                                                                             \
    {MF_STRING, VWCMD_PROPERTIES, L"Viewer Properties..."}, {MF_STRING | MF_END, VWCMD_HELP, L"Help"}

const MenuResourceItem kContextMenu[] = {VW_MENU_ITEMS_HEAD, VW_MENU_ITEMS_TAIL};
const MenuResourceItem kContextMenuWithDisplays[] = {
    VW_MENU_ITEMS_HEAD,
    {MF_POPUP, 0, L"Display"},
    {MF_STRING, VWCMD_DISPLAY_DIB, L"DIB"},
    {MF_STRING, VWCMD_DISPLAY_VIDEO, L"Video in a Window"},
    {MF_STRING | MF_END, VWCMD_DISPLAY_OPENGL, L"OpenGL Double-Buffered"},
    VW_MENU_ITEMS_TAIL};

#undef VW_MENU_ITEMS_HEAD
#undef VW_MENU_ITEMS_TAIL

// The global object's constructor registers both tables during static initialization, before the
// menu is first asked for. It stands below the tables in the same source, so they are ready when
// it runs.
struct MenuResourcesLifetime {
    MenuResourcesLifetime()
    {
        platform::RegisterMenuResource(GlaverInstance(), IDR_VW_CONTEXT_MENU, kContextMenu, std::size(kContextMenu));
        platform::RegisterMenuResource(GlaverInstance(), IDR_VW_CONTEXT_MENU_DISPLAYS, kContextMenuWithDisplays,
                                       std::size(kContextMenuWithDisplays));
    }
} g_menuResources;

// Argument type lists for the automation calls: one VT_ byte for the single argument, then a
// terminating zero. The list has to match the argument passed with it.
const BYTE kMenuBool[] = {VT_BOOL, 0};
const BYTE kMenuI2[] = {VT_I2, 0};
const BYTE kMenuI4[] = {VT_I4, 0};

// The viewer's automation, through which every command changes a setting so
// that the change is announced.
struct MenuAutomation {
    explicit MenuAutomation(CKQViewer& viewer) : dispatch(new CKQViewerAutomation(&viewer)) {}
    // Releases the reference that came with construction. Copying is disabled because a copy would
    // release that same reference a second time.
    ~MenuAutomation() { dispatch->Release(); }
    MenuAutomation(const MenuAutomation&) = delete;
    MenuAutomation& operator=(const MenuAutomation&) = delete;
    LONG GetLong(DISPID id)
    {
        // The call's result is not checked, so value starts at 0. If nothing is written to it, the
        // setting reads as off and Toggle turns it on.
        LONG value = 0;
        KQInvokeMethodHelper(dispatch, id, VT_I4, &value, nullptr);
        return value;
    }
    // Reads the setting as a number and writes the opposite, so any nonzero value, be it 1 or -1,
    // becomes FALSE and 0 becomes TRUE.
    void Toggle(DISPID id) { KQInvokeMethodHelper(dispatch, id, VT_EMPTY, nullptr, kMenuBool, GetLong(id) ? FALSE : TRUE); }
    IDispatch* dispatch;
};

// Counts as restricted only when the manager reports exactly that context. A missing manager or a
// failed query leaves the full menu available.
bool IsRestrictedContext()
{
    platform::ComPtr<IKQContextManager> manager;
    if (FAILED(KQGetContextManager(IID_IKQContextManager, manager.put_void())) || !manager)
        return false;
    GUID current = GUID_NULL;
    return manager->GetCurrentContextId(&current) == S_OK && current == VWCONTEXT_RESTRICTED;
}

void Check(CKqMenu& menu, UINT command, bool on)
{
    menu.CheckMenuItemByCommand(command, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void Enable(CKqMenu& menu, UINT command, bool on)
{
    menu.EnableMenuItemByCommand(command, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

// Sets the same factor on both axes, then announces the changed viewport.
void ZoomTo(CKQViewer& viewer, double factor)
{
    viewer.SetZoom({factor, factor}, TRUE);
    viewer.FireViewportChanged(3);
}

// Returns a counted reference that the caller has to release, or null. The cast relies on the
// search by class id having returned an object of that class.
CAlignmentSystem* FindAlignmentSystem(CKQViewer& viewer)
{
    CKQVWObject* root = viewer.GetRootObject();
    if (!root)
        return nullptr;
    CKQVWObject* found = VWFindDescendant(root, CLSID_CAlignmentSystem, -1);
    root->Release();
    return static_cast<CAlignmentSystem*>(found);
}

} // namespace

BOOL VWCreateContextMenu(CKQViewer& viewer)
{
    CKqMenu& menu = viewer.Options().contextMenu;
    // An existing menu is kept, so repeated calls do not build it again. The menu loaded here is
    // the one without the display choice.
    if (!menu.GetSafeHmenu())
        UICreatePopupMenu(GlaverInstance(), IDR_VW_CONTEXT_MENU, 0, menu);
    return menu.GetSafeHmenu() ? TRUE : FALSE;
}

// Brings a menu up to date with the viewer: the one given, or the viewer's own if none is given.
// Does nothing if the menu has not been created yet. The general enabling comes first, because
// later lines override it for single commands.
void VWUpdateContextMenu(CKQViewer& viewer, CKqMenu* given)
{
    CKqMenu& menu = given ? *given : viewer.Options().contextMenu;
    if (!menu.GetSafeHmenu())
        return;
    const bool restricted = IsRestrictedContext();
    for (UINT command : {VWCMD_SNAP_TO_GRID, VWCMD_COMPARE, VWCMD_ONION_SKIN, VWCMD_ALPHA_OFF, VWCMD_ALPHA_25,
                         VWCMD_ALPHA_50, VWCMD_ALPHA_75, VWCMD_ALPHA_100, VWCMD_ALPHA_MATTE, VWCMD_DISPLAY_DIB,
                         VWCMD_DISPLAY_VIDEO, VWCMD_DISPLAY_OPENGL, VWCMD_AUTO_PAN, VWCMD_AUTO_ZOOM})
        Enable(menu, command, !restricted);
    // The color components stay available even in the restricted context, unlike the alpha levels
    // above.
    for (UINT command : {VWCMD_RED, VWCMD_GREEN, VWCMD_BLUE})
        Enable(menu, command, true);
    // Only the horizontal zoom is compared, and exactly. That works for the menu's own factors,
    // which are powers of two and have exact double values: after the 50% command the zoom is 0.5
    // and that item is checked. A zoom of 3 leaves all six unchecked.
    const double zoom = viewer.GetZoom().cx();
    const struct {
        UINT command;
        double factor;
    } zooms[] = {{VWCMD_ZOOM_800, 8},  {VWCMD_ZOOM_400, 4},  {VWCMD_ZOOM_200, 2},
                 {VWCMD_ZOOM_100, 1},  {VWCMD_ZOOM_50, 0.5}, {VWCMD_ZOOM_25, 0.25}};
    for (const auto& z : zooms)
        Check(menu, z.command, zoom == z.factor);
    const CVWViewerOptions& o = viewer.Options();
    Check(menu, VWCMD_SQUARE_PIXELS, viewer.GetSquarePixelsProperty() != FALSE);
    Check(menu, VWCMD_SAFE_AREA, viewer.GetDisplaySafeArea() != 0);
    Check(menu, VWCMD_GRID, viewer.GetDisplayGrid() != 0);
    Check(menu, VWCMD_SNAP_TO_GRID, o.snapToGrid != FALSE);
    Check(menu, VWCMD_GUIDELINES, viewer.GetDisplayAligSystem() != FALSE);
    Check(menu, VWCMD_AUTO_PAN, viewer.IsAutoPanEnabled() != FALSE);
    Check(menu, VWCMD_AUTO_ZOOM, viewer.IsAutoZoomEnabled() != FALSE);
    // Stays false in the restricted context, so Reset Crop and Reset Pan are grayed there.
    // Elsewhere they are available only while the grabbed image is being shown.
    bool inUse = false;
    if (restricted) {
        Enable(menu, VWCMD_COMPARE, false);
        Enable(menu, VWCMD_ONION_SKIN, false);
    } else {
        inUse = o.viewGrabbedImage != FALSE;
        Check(menu, VWCMD_COMPARE, inUse);
        Check(menu, VWCMD_ONION_SKIN, o.onionUsed != FALSE);
    }
    Enable(menu, VWCMD_GRAB, true);
    Enable(menu, VWCMD_RESET_CROP, inUse);
    Enable(menu, VWCMD_RESET_GRAB_PAN, inUse);
    const WORD channels = viewer.GetChannels();
    Check(menu, VWCMD_RED, (channels & VWCHANNEL_RED) != 0);
    Check(menu, VWCMD_GREEN, (channels & VWCHANNEL_GREEN) != 0);
    Check(menu, VWCMD_BLUE, (channels & VWCHANNEL_BLUE) != 0);
    const SHORT alpha = viewer.GetDrawAlpha();
    // These levels have to agree with the ones VWOnViewerCommand sets, since an item is checked
    // only on an exact match. A level of 100, for example, checks none of them.
    const struct {
        UINT command;
        SHORT level;
    } alphas[] = {{VWCMD_ALPHA_OFF, 0},  {VWCMD_ALPHA_25, 64},   {VWCMD_ALPHA_50, 128},
                  {VWCMD_ALPHA_75, 192}, {VWCMD_ALPHA_100, 255}, {VWCMD_ALPHA_MATTE, -1}};
    for (const auto& a : alphas)
        Check(menu, a.command, alpha == a.level);
    // GetDisplayState hands out a counted reference, released below. Without a display all three
    // items are unchecked.
    CVWDisplay* display = viewer.GetDisplayState();
    Check(menu, VWCMD_DISPLAY_DIB, display && display->IsA(VWDISPLAY_DIB));
    Check(menu, VWCMD_DISPLAY_VIDEO, display && display->IsA(VWDISPLAY_VIDEO));
    Check(menu, VWCMD_DISPLAY_OPENGL, display && display->IsA(VWDISPLAY_OPENGLDB));
    if (display)
        display->Release();
}

// Carries out one menu command. Simple on/off settings go through Toggle with the dispatch id of
// the property, and an unknown command is offered to the host's callback.
void VWOnViewerCommand(CKQViewer& viewer, UINT command)
{
    MenuAutomation automation(viewer);
    IDispatch* d = automation.dispatch;
    switch (command) {
    // Resets the pan, then falls through to the 100% case, so both commands reset the zoom and
    // announce the viewport in the same way.
    case VWCMD_RESET_PAN_ZOOM:
        viewer.ResetPan();
        viewer.InvalidateView(nullptr, VW_UPDATE_ADD);
        [[fallthrough]];
    case VWCMD_ZOOM_100:
        viewer.ResetZoom(TRUE);
        viewer.FireViewportChanged(3);
        return;
    case VWCMD_ONE_TO_ONE:
        viewer.ZoomOneToOne();
        viewer.FireViewportChanged(3);
        return;
    case VWCMD_ZOOM_25: ZoomTo(viewer, 0.25); return;
    case VWCMD_ZOOM_50: ZoomTo(viewer, 0.5); return;
    case VWCMD_ZOOM_200: ZoomTo(viewer, 2); return;
    case VWCMD_ZOOM_400: ZoomTo(viewer, 4); return;
    case VWCMD_ZOOM_800: ZoomTo(viewer, 8); return;
    case VWCMD_SQUARE_PIXELS: automation.Toggle(15506); return;
    case VWCMD_SAFE_AREA:
        // This setting is an integer, not a boolean, so 0 or 1 is passed as VT_I4. Any nonzero
        // mode counts as on and is switched to 0; the grid below works likewise.
        KQInvokeMethodHelper(d, 15510, VT_EMPTY, nullptr, kMenuI4, viewer.GetDisplaySafeArea() ? 0 : 1);
        return;
    case VWCMD_GRID:
        KQInvokeMethodHelper(d, 15507, VT_EMPTY, nullptr, kMenuI4, viewer.GetDisplayGrid() ? 0 : 1);
        return;
    case VWCMD_SNAP_TO_GRID:
        automation.Toggle(15509);
        viewer.InvalidateView(nullptr, VW_UPDATE_ADD);
        return;
    case VWCMD_GUIDELINES: automation.Toggle(15508); return;
    case VWCMD_CLEAR_GUIDELINES:
        if (CAlignmentSystem* system = FindAlignmentSystem(viewer)) {
            system->RemoveAllGuides();
            system->Release();
        }
        return;
    case VWCMD_COMPARE: automation.Toggle(15523); return;
    // The three commands for the grabbed image are methods without arguments, so there is no state
    // to read first.
    case VWCMD_GRAB: KQInvokeMethodHelper(d, 15037, VT_EMPTY, nullptr, nullptr); return;
    case VWCMD_RESET_CROP: KQInvokeMethodHelper(d, 15038, VT_EMPTY, nullptr, nullptr); return;
    case VWCMD_RESET_GRAB_PAN: KQInvokeMethodHelper(d, 15039, VT_EMPTY, nullptr, nullptr); return;
    case VWCMD_ONION_SKIN: automation.Toggle(15526); return;
    case VWCMD_AUTO_PAN: automation.Toggle(15601); return;
    case VWCMD_AUTO_ZOOM: automation.Toggle(15602); return;
    case VWCMD_RED: automation.Toggle(15502); return;
    case VWCMD_GREEN: automation.Toggle(15503); return;
    case VWCMD_BLUE: automation.Toggle(15504); return;
    case VWCMD_ALPHA_OFF:
    case VWCMD_ALPHA_25:
    case VWCMD_ALPHA_50:
    case VWCMD_ALPHA_75:
    case VWCMD_ALPHA_100:
    case VWCMD_ALPHA_MATTE: {
        // Maps the command to the alpha level: 25% gives 64, 50% gives 128, 100% gives 255, and
        // Matte falls through to -1. The property is passed as VT_I2, which has room for the
        // negative value.
        const int level = command == VWCMD_ALPHA_OFF   ? 0
                          : command == VWCMD_ALPHA_25  ? 64
                          : command == VWCMD_ALPHA_50  ? 128
                          : command == VWCMD_ALPHA_75  ? 192
                          : command == VWCMD_ALPHA_100 ? 255
                                                       : -1;
        KQInvokeMethodHelper(d, 15505, VT_EMPTY, nullptr, kMenuI2, level);
        return;
    }
    case VWCMD_DISPLAY_DIB: viewer.SetDisplay(VWDISPLAY_DIB, 0); return;
    case VWCMD_DISPLAY_VIDEO: viewer.SetDisplay(VWDISPLAY_VIDEO, 0); return;
    case VWCMD_DISPLAY_OPENGL: viewer.SetDisplay(VWDISPLAY_OPENGLDB, 0); return;
    case VWCMD_PROPERTIES: VWShowViewerProperties(viewer); return;
    case VWCMD_HELP: KQDisplayHelp(nullptr, 902, 1000); return;
    case VWCMD_NOTHING: return;
    default:
        // The callback is optional. If none is set, the command is dropped.
        if (viewer.Options().forwardCommand)
            viewer.Options().forwardCommand(command);
        return;
    }
}

// Opens the inspector on a property object made for this viewer and its alignment system. S_FALSE
// means there is no alignment system and nothing was shown.
HRESULT VWShowViewerProperties(CKQViewer& viewer)
{
    CAlignmentSystem* system = FindAlignmentSystem(viewer);
    if (!system)
        return S_FALSE;
    auto* control = new CVWPropCtrl(&viewer, system);
    IUnknown* objects[] = {static_cast<IDispatch*>(control)};
    long inspector = 0;
    const HRESULT hr = KQDisplayInspector(KQFAMILY_ViewerProperties, nullptr, 1, objects, L"Viewer Properties",
                                          nullptr, 0, &inspector);
    // The id exists only after the inspector has opened, so the control receives it afterwards,
    // and only on success.
    if (SUCCEEDED(hr))
        control->SetInspectorId(static_cast<ULONG>(inspector));
    // Drops the two references held by this function, the one from construction and the one from
    // FindAlignmentSystem. By COM's rules, whoever still uses the objects holds references of
    // their own.
    control->Release();
    system->Release();
    return hr;
}

// ---- Project content properties --------------------------------------------------------

namespace {

// Converts value to the wanted type in out. out is initialized before anything can fail, so the
// caller may clear it even after false, and has to clear it when the type owns memory, as VT_BSTR
// does.
bool ReadNumber(const VARIANT* value, VARTYPE type, VARIANT& out)
{
    VariantInit(&out);
    return value && SUCCEEDED(VariantChangeType(&out, value, 0, type));
}

// Reads a project property as an integer, or returns fallback if it cannot be read or converted.
// The type selects the union field to read: iVal for VT_I2, otherwise lVal, so VT_I4 is the other
// type to pass.
LONG ContentLong(const wchar_t* name, VARTYPE type, LONG fallback)
{
    VARIANT value;
    VariantInit(&value);
    LONG result = fallback;
    VARIANT number;
    if (SUCCEEDED(KQContentGetProperty(name, &value)) && ReadNumber(&value, type, number))
        result = type == VT_I2 ? number.iVal : number.lVal;
    VariantClear(&value);
    return result;
}

} // namespace

// Applies one changed project property to the viewer. Names it does not know, values that cannot
// be converted and a flags value of 0 are ignored, and each path returns 0, so the notifier never
// sees an error.
HRESULT VWOnContentPropertyChanged(CKQViewer& viewer, const wchar_t* name, ULONG flags, const VARIANT* value)
{
    if (flags == 0 || !name)
        return 0;
    const std::wstring n(name);
    VARIANT number;
    if (n == L"Project Frame User Size (X)" || n == L"Project Frame User Size (Y)" ||
        n == L"Project Frame World Size (X)" || n == L"Project Frame World Size (Y)") {
        if (!ReadNumber(value, VT_R8, number))
            return 0;
        // A notification carries one number, but SetFrameSize takes both sizes whole. The current
        // sizes are copied and the reference picks the one field to replace: a user size (X) of
        // 1920 changes user.cx and leaves the other three as they were.
        tagVWSIZE2D world = viewer.GetFrameWorldSize(), user = viewer.GetFrameUserSize();
        double& slot = n == L"Project Frame User Size (X)"    ? user.cx
                       : n == L"Project Frame User Size (Y)"  ? user.cy
                       : n == L"Project Frame World Size (X)" ? world.cx
                                                              : world.cy;
        slot = number.dblVal;
        viewer.SetFrameSize(world, user);
        // The root is resized after SetFrameSize, because it is given the size read back from the
        // viewer. The transform and the pan follow once the new size is in place.
        if (CKQVWObject* root = viewer.GetRootObject()) {
            root->OnResize(viewer.GetFrameUserSize());
            root->Release();
        }
        viewer.UpdateViewTransform(FALSE);
        viewer.ResetPan();
        viewer.InvalidateView(nullptr, VW_UPDATE_ADD);
    } else if (n == L"Image Format (GUID)") {
        VARIANT text;
        GUID format = GUID_NULL;
        if (ReadNumber(value, VT_BSTR, text) && text.bstrVal)
            CLSIDFromString(text.bstrVal, &format);
        // Frees the string made by the conversion. After a failed read the variant is still
        // initialized, so clearing it is valid then too.
        VariantClear(&text);
        const bool usesLut = KQHWIsUsingViewerLUT(format) != FALSE;
        // Three outcomes: a format that shows without a viewer LUT clears the identifier, a format
        // that needs one gets the preset if none was chosen, and an identifier already chosen is
        // kept.
        GUID lut = viewer.GetViewerLUT();
        if (!usesLut)
            lut = GUID_NULL;
        else if (lut == GUID_NULL)
            lut = KQGetPresetLUTId(static_cast<LutPreset>(4));
        // The identifier is kept; what is applied follows the switch and the format.
        viewer.SetViewerLUT(lut);
    } else if (n == L"Project Field Dominance") {
        if (!ReadNumber(value, VT_I4, number))
            return 0;
        // The viewer takes mode and dominance together, but only the dominance was sent, so the
        // mode is read from the project, with 2 if it has none.
        viewer.SetFieldDisplay(ContentLong(L"KQViewer Fields Display", VT_I2, 2), number.lVal);
    } else if (n == L"KQViewer Fields Display") {
        if (!ReadNumber(value, VT_I2, number))
            return 0;
        const LONG mode = number.iVal;
        // The reverse case: the mode was sent and the dominance is read. Mode 2 passes dominance 0
        // without reading it; a mode of 1 with a stored dominance of 1 gives SetFieldDisplay(1,
        // 1).
        viewer.SetFieldDisplay(mode, mode == 2 ? 0 : ContentLong(L"Project Field Dominance", VT_I4, 0));
    }
    return 0;
}

namespace {

class ContentSink final : public CVWViewerHolder<IKqNotifySink, IID_IKqNotifySink> {
public:
    using CVWViewerHolder::CVWViewerHolder;
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
    {
        // The update lock spans the whole handler, since one property can resize the frame,
        // rebuild the transform, reset the pan and invalidate the view.
        m_viewer->LockUpdate();
        // The count is passed as the flags, so a notification without values is ignored by the
        // handler. With several values, only the first is read.
        const HRESULT hr = m_viewer->OnContentPropertyChanged(name, count, count ? values : nullptr);
        m_viewer->UnlockUpdate();
        return hr;
    }
};

// Lets a caller hold the viewer's updates and layers through one lock object. Each Lock needs its
// own Unlock, which releases the two in reverse order.
class ViewerLock final : public CVWViewerHolder<IKQLock, IID_IKQLock> {
public:
    using CVWViewerHolder::CVWViewerHolder;
    STDMETHODIMP Lock() override
    {
        m_viewer->LockUpdate();
        m_viewer->LockLayers();
        return S_OK;
    }
    STDMETHODIMP Unlock() override
    {
        m_viewer->UnlockLayers();
        m_viewer->UnlockUpdate();
        return S_OK;
    }
};

} // namespace

// Without a viewer, *out is set to null and E_INVALIDARG returned, so the caller never keeps a
// stale pointer. VWCreateViewerLock follows the same contract.
HRESULT VWCreateContentSink(CKQViewer* viewer, IKqNotifySink** out)
{
    if (!out)
        return E_POINTER;
    *out = viewer ? new ContentSink(viewer) : nullptr;
    return viewer ? S_OK : E_INVALIDARG;
}

HRESULT VWCreateViewerLock(CKQViewer* viewer, IKQLock** out)
{
    if (!out)
        return E_POINTER;
    *out = viewer ? new ViewerLock(viewer) : nullptr;
    return viewer ? S_OK : E_INVALIDARG;
}

BOOL CKQViewer::CreateContextMenu()
{
    return VWCreateContextMenu(*this);
}

void CKQViewer::UpdateContextMenu()
{
    VWUpdateContextMenu(*this);
}

void CKQViewer::OnViewerCommand(UINT command)
{
    VWOnViewerCommand(*this, command);
}

HRESULT CKQViewer::ShowViewerProperties()
{
    return VWShowViewerProperties(*this);
}

HRESULT CKQViewer::OnContentPropertyChanged(const wchar_t* name, ULONG flags, const VARIANT* value)
{
    return VWOnContentPropertyChanged(*this, name, flags, value);
}

// The query takes no viewer, so the answer does not depend on this object's state. The same holds
// for auto zoom below.
BOOL CKQViewer::IsAutoPanEnabled() const
{
    return VWGetAutoPanViewer();
}

BOOL CKQViewer::IsAutoZoomEnabled() const
{
    return VWGetAutoZoomViewer();
}

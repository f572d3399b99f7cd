// The viewer commands of the host's command-map server, executed on a viewer.
#include <glaver/controller_cmd_map.h>

#include <glaver/viewer_controller.h>
#include <glaver/viewer_events.h>

#include <corbel/command_state.h>
#include <corbel/cpm_helper.h>
#include <corbel/desktop.h>
#include <corbel/desktop_accessors.h>
#include <corbel/os_access_helper.h>
#include <corbel/variant.h>
#include <pendra/automation.h>
#include <platform/persist.h>
#include <platform/variant.h>

#include "ambient_setting.h"

#include <iterator>

using platform::ComPtr;

namespace {

// The viewer's automation properties the commands drive.
constexpr DISPID kDrawRed = 15502;
constexpr DISPID kDrawGreen = 15503;
constexpr DISPID kDrawBlue = 15504;
constexpr DISPID kDrawAlpha = 15505;
constexpr DISPID kSquarePixels = 15506;
constexpr DISPID kViewGrabbedImage = 15523;
constexpr DISPID kOnionSkinUsed = 15526;
constexpr DISPID kGrabImage = 15037;
constexpr DISPID kResetGrabCrop = 15038;
constexpr DISPID kResetGrabPan = 15039;
constexpr DISPID kQuickZoom = 15543;
constexpr DISPID kMouseZoom = 15544;
constexpr DISPID kViewerPropertyNoCommand = 15012;
// Serves both as the bit tested in a state word and as the kind passed with SetCommandState, so a
// command is ticked when its state has bit 2 set.
constexpr ULONG kChecked = 2;
constexpr ULONG kRegisterKind = 27;

DEFINE_GUID(CMD_Help, 0x5A9664BF, 0xC058, 0x4C83, 0x89, 0xD2, 0xFB, 0xE8, 0xE6, 0x3E, 0xBE, 0x92);
DEFINE_GUID(CMD_SquarePixels, 0xF4E08CC0, 0x2BCA, 0x11D1, 0xB7, 0x4A, 0x08, 0x00, 0x36, 0x03, 0xCD, 0x02);
DEFINE_GUID(CMD_SoftwareDisplay, 0x8FFE9F08, 0x4665, 0x11D1, 0xA5, 0x82, 0x08, 0x00, 0x36, 0x2B, 0x94, 0x03);
constexpr const GUID& CMD_Red = KQCMD_RedChannel;
constexpr const GUID& CMD_Green = KQCMD_GreenChannel;
constexpr const GUID& CMD_Blue = KQCMD_BlueChannel;
DEFINE_GUID(CMD_GrabbedImage, 0x36DB6801, 0x089D, 0x11D3, 0x80, 0x9B, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
DEFINE_GUID(CMD_Alpha25, 0x47A8F300, 0x1E67, 0x11D1, 0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
DEFINE_GUID(CMD_Alpha50, 0x47A8F301, 0x1E67, 0x11D1, 0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
DEFINE_GUID(CMD_Alpha75, 0x47A8F302, 0x1E67, 0x11D1, 0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
DEFINE_GUID(CMD_Alpha100, 0x47A8F303, 0x1E67, 0x11D1, 0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
DEFINE_GUID(CMD_AlphaMatte, 0x60FE7F40, 0x1E6A, 0x11D1, 0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
DEFINE_GUID(CMD_AlphaOff, 0xBDC1BE13, 0x76BD, 0x40D9, 0xB3, 0x9A, 0x36, 0x19, 0xF3, 0xB4, 0x97, 0x23);
DEFINE_GUID(CMD_OnionSkin, 0x2B31C490, 0x358D, 0x11D4, 0xB4, 0xD5, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
DEFINE_GUID(CMD_InteractiveTools, 0x2426AA56, 0xA618, 0x43B1, 0x93, 0x8B, 0xDA, 0xD1, 0x67, 0x1F, 0x5B, 0xA3);
DEFINE_GUID(CMD_Grab, 0xBB1ACFB5, 0x019C, 0x11D3, 0x80, 0x98, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
DEFINE_GUID(CMD_ResetGrabCrop, 0x68C19151, 0x03E6, 0x11D3, 0x80, 0x9B, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
DEFINE_GUID(CMD_ResetGrabPan, 0x713A8BA1, 0x0477, 0x11D3, 0x80, 0x9B, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
DEFINE_GUID(CMD_QuickZoom, 0x1DEDEA93, 0x6B30, 0x11D5, 0xB6, 0x15, 0x00, 0x90, 0x27, 0x31, 0x9B, 0xFF);
DEFINE_GUID(CMD_MouseZoomIn, 0xAC0BFB9D, 0x6BD6, 0x11D5, 0xB6, 0x15, 0x00, 0x90, 0x27, 0x31, 0x9B, 0xFF);
DEFINE_GUID(CMD_MouseZoomOut, 0xAC0BFB9E, 0x6BD6, 0x11D5, 0xB6, 0x15, 0x00, 0x90, 0x27, 0x31, 0x9B, 0xFF);
// The first field falls as the viewer number rises (B4, B3, B2 for 0, 1, 2), so ExecuteCmd picks
// the number by comparing whole GUIDs and not by arithmetic as it does for the digits.
DEFINE_GUID(CMD_SelectViewer0, 0x9D0B83B4, 0x8EB0, 0x11D2, 0x9B, 0x1A, 0x00, 0xA0, 0xC9, 0x25, 0x28, 0x04);
DEFINE_GUID(CMD_SelectViewer1, 0x9D0B83B3, 0x8EB0, 0x11D2, 0x9B, 0x1A, 0x00, 0xA0, 0xC9, 0x25, 0x28, 0x04);
DEFINE_GUID(CMD_SelectViewer2, 0x9D0B83B2, 0x8EB0, 0x11D2, 0x9B, 0x1A, 0x00, 0xA0, 0xC9, 0x25, 0x28, 0x04);
DEFINE_GUID(CMD_SelectViewerNumbered, 0x21401093, 0x6726, 0x11D5, 0x96, 0x2D, 0x08, 0x00, 0x36, 0x04, 0x39, 0xEB);
DEFINE_GUID(CMD_Digit0, 0xD5E6FAF0, 0xF121, 0x11CF, 0x82, 0xA6, 0x00, 0xA0, 0x24, 0x3E, 0x34, 0xC3);
DEFINE_GUID(CMD_LayoutReset, 0xD9DFD79E, 0x6CCD, 0x11D5, 0xA3, 0x02, 0x08, 0x00, 0x36, 0x04, 0x37, 0x1F);
// {F6FA10D4-C3C8-11CF-BA3C-00A024189A72}: the class of the viewers' layout component.
DEFINE_GUID(CLSID_KQViewerLayoutComponent, 0xF6FA10D4, 0xC3C8, 0x11CF, 0xBA, 0x3C, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
constexpr DISPID kLayoutReset = 15013;
// The numeric keypad's 0 to 9, which the digit commands claim.
constexpr UINT kFirstKeypadKey = 96;
constexpr ULONG kDigitField = 9;
// {472A4FE1-D944-11D5-8ACB-0090270E0960}: the view that selects among the viewers.
DEFINE_GUID(KQVIEW_ViewerLayout, 0x472A4FE1, 0xD944, 0x11D5, 0x8A, 0xCB, 0x00, 0x90, 0x27, 0x0E, 0x09, 0x60);

// Pairs an alpha command with the value it writes to kDrawAlpha. The same pairing is read
// backwards to decide which command is ticked, so the two directions cannot drift apart.
struct AlphaCommand {
    const GUID* command;
    // 0 switches alpha off and -1 is the matte; the rest are strengths up to 255. Levels must stay
    // distinct, or one property value would tick two commands.
    SHORT level;
};
// The table is the one list of alpha commands: IsAlphaCommand, ExecuteCmd, GetCmdStateWithContext
// and OnChanged walk it, so a new level added here reaches all four. kAnnouncedAlpha is a separate
// list and needs its own entry.
const AlphaCommand kAlphaCommands[] = {{&CMD_Alpha25, 64},   {&CMD_Alpha50, 128},   {&CMD_Alpha75, 192},
                                       {&CMD_Alpha100, 255}, {&CMD_AlphaMatte, -1}, {&CMD_AlphaOff, 0}};
// The ones announced after a channel changes.
const GUID* const kAnnouncedAlpha[] = {&CMD_Alpha25, &CMD_Alpha50, &CMD_Alpha75, &CMD_Alpha100, &CMD_AlphaMatte};

// Makes a property get with no arguments. On success the caller owns what is in value and must
// clear it with VariantClear.
HRESULT GetProperty(IDispatch* viewer, DISPID id, VARIANT* value)
{
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VariantInit(value);
    return viewer->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr);
}

// Reads a property as a LONG whatever numeric type the viewer returns. On failure out is left
// untouched, so callers set their default first. A VT_BOOL true arrives as -1, which is why
// callers test for nonzero and not for 1.
bool ReadLong(IDispatch* viewer, DISPID id, LONG* out)
{
    VARIANT value;
    if (FAILED(GetProperty(viewer, id, &value)))
        return false;
    VARIANT copy;
    VariantInit(&copy);
    // Converting into a second variant keeps the original intact, so each can be cleared on its
    // own whether or not the conversion works.
    const bool ok = SUCCEEDED(VariantChangeType(&copy, &value, 0, VT_I4));
    if (ok)
        *out = copy.lVal;
    VariantClear(&copy);
    VariantClear(&value);
    return ok;
}

HRESULT SetShort(IDispatch* viewer, DISPID id, SHORT value)
{
    return KQInvokeSetPropertyHelper(viewer, id, VT_I2, static_cast<int>(value));
}

// Does not touch a viewer directly: it finds the viewer-layout view and sends it a named
// notification with the number as its only value. Fails with E_UNEXPECTED when that view is absent
// and E_POINTER when it takes no notifications.
HRESULT SendSelectViewer(LONG number)
{
    ComPtr<IUnknown> view;
    if (FAILED(KQFindView(KQVIEW_ViewerLayout, view.put())) || !view)
        return E_UNEXPECTED;
    ComPtr<IKqNotifySink> sink;
    if (FAILED(view->QueryInterface(IID_IKqNotifySink, sink.put_void())) || !sink)
        return E_POINTER;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    // A VT_I4 variant owns no memory, so nothing has to be cleared after the call.
    return sink->Notify(L"SelectViewer", 1, &value);
}

// Same contract as ReadLong, but invokes the member as a method. OnChanged uses it for
// kOnionSkinUsed and ReadLong for the others.
bool ReadByMethod(IDispatch* viewer, DISPID id, LONG* out)
{
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    if (FAILED(viewer->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &value, nullptr, nullptr)))
        return false;
    VARIANT copy;
    VariantInit(&copy);
    const bool ok = SUCCEEDED(VariantChangeType(&copy, &value, 0, VT_I4));
    if (ok)
        *out = copy.lVal;
    VariantClear(&copy);
    VariantClear(&value);
    return ok;
}

// The layout component: a layer of the current view of one of the (at most
// two) viewer controllers that the viewer-layout view holds.
HRESULT FindLayoutComponent(IDispatch** out)
{
    *out = nullptr;
    ComPtr<IUnknown> view;
    if (FAILED(KQFindView(KQVIEW_ViewerLayout, view.put())) || !view)
        return E_POINTER;
    ComPtr<IKQViewerLayoutView> layout;
    if (FAILED(view->QueryInterface(IID_IKQViewerLayoutView, layout.put_void())) || !layout)
        return E_POINTER;
    // visited selects the first or next call and also caps the walk at two controllers. A missing
    // controller ends the walk, while one without a usable view is skipped so that the other still
    // gets its turn.
    for (int visited = 0; visited < 2; ++visited) {
        ComPtr<IViewerController> controller;
        const HRESULT got =
            visited == 0 ? layout->GetFirstController(controller.put()) : layout->GetNextController(controller.put());
        if (FAILED(got) || !controller)
            break;
        tagVWCONTROLLER current{};
        ComPtr<IViewer> viewer;
        if (FAILED(controller->GetView(&current)) || !current.view ||
            FAILED(current.view->QueryInterface(IID_IViewer, viewer.put_void())))
            continue;
        // Starts at 0 because the result of GetLayerCount is not checked: if the call leaves count
        // alone, the layer loop simply does not run.
        ULONG count = 0;
        viewer->GetLayerCount(&count);
        for (ULONG i = 0; i < count; ++i) {
            ComPtr<IPersistStream> component;
            CLSID clsid = GUID_NULL;
            // A layer is recognised by the class it reports through IPersistStream; layers without
            // that interface are passed over. The first match ends the search, even if its
            // IDispatch query then fails.
            if (SUCCEEDED(viewer->GetLayer(i, IID_IPersistStream, component.put_void())) && component &&
                SUCCEEDED(component->GetClassID(&clsid)) && clsid == CLSID_KQViewerLayoutComponent)
                return component->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
        }
    }
    return E_POINTER;
}

bool IsAlphaCommand(REFGUID command)
{
    // The rows hold addresses, so the GUIDs are compared by value; the caller's reference need not
    // be to the same object.
    for (const AlphaCommand& row : kAlphaCommands)
        if (*row.command == command)
            return true;
    return false;
}

// The ten digit commands differ from the first only in their first field, by the digit.
bool IsDigitCommand(REFGUID command)
{
    // Overwriting the first field lets one comparison check the other fields, after which the
    // range test checks the field itself. For example D5E6FAF7 is 7 above the first and passes,
    // while D5E6FAFA is 10 above and is refused.
    GUID first = command;
    first.Data1 = CMD_Digit0.Data1;
    return first == CMD_Digit0 && command.Data1 >= CMD_Digit0.Data1 && command.Data1 <= CMD_Digit0.Data1 + 9;
}

} // namespace

CKQViewerControllerCmdMap::CKQViewerControllerCmdMap(CKQViewerController* controller) : m_controller(controller)
{
}

// Drops the viewers still registered. Each connection is undone before the viewer's reference is
// given up, because a viewer that outlives this object would otherwise keep calling a dead sink.
CKQViewerControllerCmdMap::~CKQViewerControllerCmdMap()
{
    for (auto& [viewer, cookie] : m_viewers) {
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IConnectionPoint> point;
        if (SUCCEEDED(viewer->QueryInterface(IID_IConnectionPointContainer, container.put_void())) &&
            SUCCEEDED(container->FindConnectionPoint(IID_IPropertyNotifySink, point.put())))
            point->Unadvise(cookie);
        // Gives back the reference RegisterViewer stored with the map key, even when the
        // connection point could not be reached.
        viewer->Release();
    }
    // Needed when Stop was not called; Stop clears the pointer, so the server is not released
    // twice.
    if (m_server)
        m_server->Release();
}

STDMETHODIMP CKQViewerControllerCmdMap::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // COM requires the same IUnknown pointer on every query, so IUnknown is tied to one base. Each
    // interface needs its own cast because the bases sit at different addresses within the object.
    if (riid == IID_IUnknown || riid == IID_IKQCmdMapClient2)
        *out = static_cast<IKQCmdMapClient2*>(this);
    else if (riid == IID_IKQCmdMapClient3)
        *out = static_cast<IKQCmdMapClient3*>(this);
    else if (riid == IID_IPropertyNotifySink)
        *out = static_cast<IPropertyNotifySink*>(this);
    else if (riid == IID_IKqNotifySink)
        *out = static_cast<IKqNotifySink*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQViewerControllerCmdMap::AddRef()
{
    return ++m_refs;
}

STDMETHODIMP_(ULONG) CKQViewerControllerCmdMap::Release()
{
    return --m_refs; // the controller ends it
}

HRESULT CKQViewerControllerCmdMap::Start()
{
    // A held server marks the map as started, so a repeated call does nothing until Stop clears
    // it.
    if (m_server)
        return S_OK;
    // A failure here does not stop the start: the result is kept, the remaining steps run, and it
    // is returned at the end.
    HRESULT registered = KQRegisterCmdMapClientNotifySink2(KQCMDSET_Viewer, static_cast<IKQCmdMapClient2*>(this));
    if (!m_server) {
        const HRESULT hr = KQGetIKQCmdMapServer3(&m_server);
        if (FAILED(hr))
            return hr;
    }
    if (m_server)
        m_server->RegisterCmdSetClient(kRegisterKind, KQCMDSET_Viewer, 0);
    m_notifier.Register(this, nullptr, 1, L"KQ Timeline Alternate");
    // Sends the full set of states once. It must come after the server is obtained, since
    // OnChanged returns at once without one.
    OnChanged(KQ_DISPID_UNKNOWN);
    return FAILED(registered) ? registered : S_OK;
}

// Withdraws the registrations made by Start and drops the server last, because the first step
// still needs it. Registered viewers stay in m_viewers; their change reports are ignored until
// another Start supplies a server.
HRESULT CKQViewerControllerCmdMap::Stop()
{
    if (m_server)
        m_server->UnregisterCmdSetClient(kRegisterKind, KQCMDSET_Viewer);
    KQUnRegisterCmdMapClientNotifySink(KQCMDSET_Viewer);
    m_notifier.Unregister(this, 1, L"KQ Timeline Alternate");
    if (m_server) {
        m_server->Release();
        m_server = nullptr;
    }
    return S_OK;
}

// Connects to the viewer's property changes and keeps its IDispatch as the key with the connection
// cookie as the value. The map entry owns one reference to the viewer until UnregisterViewer or
// the destructor gives it back.
HRESULT CKQViewerControllerCmdMap::RegisterViewer(IUnknown* viewer)
{
    if (!viewer)
        return E_POINTER;
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = viewer->QueryInterface(IID_IConnectionPointContainer, container.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(IID_IPropertyNotifySink, point.put());
    if (FAILED(hr))
        return hr;
    DWORD cookie = 0;
    hr = point->Advise(static_cast<IPropertyNotifySink*>(this), &cookie);
    if (FAILED(hr))
        return hr;
    // A raw pointer because its reference passes to the map on success; the paths that do not
    // store it have to release it themselves.
    IDispatch* dispatch = nullptr;
    hr = viewer->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (FAILED(hr) || !dispatch) {
        // The connection already exists at this point, so it is undone before failing; otherwise
        // the viewer would go on reporting to a map that has no cookie to disconnect it with.
        point->Unadvise(cookie);
        return FAILED(hr) ? hr : E_POINTER;
    }
    auto [at, added] = m_viewers.emplace(dispatch, cookie);
    // The viewer was registered before, so emplace changed nothing and the map already owns a
    // reference. The new cookie replaces the old one and the extra reference just obtained is
    // released, leaving one connection and one reference.
    if (!added) {
        point->Unadvise(at->second); // the older connection to the same viewer goes
        at->second = cookie;
        dispatch->Release();
    }
    OnChanged(KQ_DISPID_UNKNOWN);
    return hr;
}

// Looks the viewer up by its IDispatch pointer, so the viewer must hand out the same pointer as
// when it was registered. An unknown viewer gives E_INVALIDARG.
HRESULT CKQViewerControllerCmdMap::UnregisterViewer(IUnknown* viewer)
{
    if (!viewer)
        return E_POINTER;
    ComPtr<IDispatch> dispatch;
    if (FAILED(viewer->QueryInterface(IID_IDispatch, dispatch.put_void())) || !dispatch)
        return E_POINTER;
    auto found = m_viewers.find(dispatch.get());
    if (found == m_viewers.end())
        return E_INVALIDARG;
    // Reported when the connection point cannot be reached. The entry and its reference are
    // removed all the same, so an error result does not mean the viewer is still registered.
    HRESULT hr = E_POINTER;
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    if (SUCCEEDED(viewer->QueryInterface(IID_IConnectionPointContainer, container.put_void())) &&
        SUCCEEDED(container->FindConnectionPoint(IID_IPropertyNotifySink, point.put())))
        hr = point->Unadvise(found->second);
    found->first->Release();
    m_viewers.erase(found);
    return hr;
}

HRESULT CKQViewerControllerCmdMap::ActiveViewer(IDispatch** out)
{
    *out = nullptr;
    ComPtr<IViewerHandler> handler;
    // Only S_OK counts: another success code such as S_FALSE is treated as no active viewer.
    if (m_controller->QueryActiveHandler(IID_IViewerHandler, handler.put_void()) != S_OK || !handler)
        return E_UNEXPECTED;
    ComPtr<IUnknown> viewer;
    if (FAILED(handler->GetWindowObject(viewer.put())) || !viewer)
        return E_UNEXPECTED;
    // The conditional covers the whole && expression: S_OK needs both a successful query and a
    // non-null pointer.
    return SUCCEEDED(viewer->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out))) && *out ? S_OK
                                                                                                   : E_UNEXPECTED;
}

// Finds the viewer a command applies to: the one named by the context's "Viewer" value, or the
// active one. A null context, a missing value, one that is not a number and the number 0 all mean
// the active viewer.
HRESULT CKQViewerControllerCmdMap::TargetViewer(IKQExecContext* context, IDispatch** out)
{
    *out = nullptr;
    LONG id = 0;
    if (context) {
        KQVARIANT value;
        KQVariantInit(&value);
        if (SUCCEEDED(context->GetValue(L"Viewer", &value))) {
            KQVARIANT copy;
            KQVariantInit(&copy);
            if (SUCCEEDED(KQVariantChangeType(&copy, &value, VT_I4)))
                id = copy.lVal;
            KQVariantClear(&copy);
        }
        KQVariantClear(&value);
    }
    if (id == 0)
        return ActiveViewer(out);
    // A nonzero number with no handler is an error and does not fall back to the active viewer, so
    // a command aimed at one viewer cannot land on another.
    ComPtr<IViewerHandler> handler;
    if (FAILED(m_controller->GetHandler(static_cast<ULONG>(id), IID_IViewerHandler, handler.put_void())) || !handler)
        return E_UNEXPECTED;
    ComPtr<IUnknown> viewer;
    if (FAILED(handler->GetWindowObject(viewer.put())) || !viewer)
        return E_UNEXPECTED;
    return SUCCEEDED(viewer->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out))) && *out ? S_OK
                                                                                                   : E_UNEXPECTED;
}

void CKQViewerControllerCmdMap::EnterDigit(wchar_t digit)
{
    // The server's desktop face holds the status bar; the server itself is the one held.
    ComPtr<IKQDesktop> desktop;
    IKQCmdMapServer3* server = m_server;
    if (!server || FAILED(KQQueryGenericObject(CLSID_KQCmdMapServer, IID_IKQDesktop, desktop.put_void())) || !desktop)
        return;
    KQRegisterCmdMapClientNotifySink2(KQCMDSET_Viewer, static_cast<IKQCmdMapClient2*>(this));
    // Fills in the ten consecutive key codes 96 to 105, in digit order.
    UINT keys[10];
    for (UINT i = 0; i < 10; ++i)
        keys[i] = kFirstKeypadKey + i;
    // The digit goes to the status bar's entry only while the keypad is the viewers'.
    if (server->ClaimKeys(keys, 10, KQCMDSET_Viewer) != S_OK)
        return;
    ComPtr<IUnknown> bar;
    if (FAILED(desktop->GetStatusBar(bar.put())) || !bar)
        return;
    auto* entry = static_cast<IKQStatusBarEntry*>(bar.get());
    // The field is opened before the character is entered, and both calls must name the same
    // field.
    entry->OpenEntry(kDigitField);
    entry->EnterCharacter(kDigitField, digit);
}

// Tells listeners that the alpha commands may have changed without sending values; the values go
// to the server through OnChanged.
void CKQViewerControllerCmdMap::AnnounceAlpha()
{
    for (const GUID* command : kAnnouncedAlpha)
        KQNotifyCommandStateChange(KQCMDSET_Viewer, *command);
}

// Runs a command as a toggle: it asks the server whether the command is ticked, finds the target
// viewer, acts, then announces the new state. The viewer is resolved before the command is
// examined, so without one even commands that do not use it fail.
STDMETHODIMP CKQViewerControllerCmdMap::ExecuteCmd(REFGUID set, REFGUID command, IKQExecContext* context)
{
    if (!context)
        return E_POINTER;
    if (!m_server)
        return E_UNEXPECTED;
    DWORD state = 0;
    HRESULT hr = m_server->QueryCommandStateEx(KQCMDSET_Viewer, command, context, &state);
    if (FAILED(hr))
        return hr;
    // Taken before anything changes; the toggles below write the opposite of this value.
    const bool checked = (state & kChecked) != 0;
    ComPtr<IDispatch> viewer;
    hr = TargetViewer(context, viewer.put());
    if (FAILED(hr))
        return hr;
    HRESULT acted = S_OK;
    bool channel = false;
    if (command == CMD_Help) {
        KQDisplayHelp(nullptr, 5093, 1000);
    } else if (command == CMD_SquarePixels) {
        acted = KQInvokeSetPropertyHelper(viewer.get(), kSquarePixels, VT_BOOL, checked ? 0 : 1);
    } else if (command == CMD_SoftwareDisplay) {
        acted = m_controller->SetForceSwDisplay(!checked);
    } else if (command == CMD_Red || command == CMD_Green || command == CMD_Blue || command == CMD_GrabbedImage) {
        const DISPID id = command == CMD_Red     ? kDrawRed
                          : command == CMD_Green ? kDrawGreen
                          : command == CMD_Blue  ? kDrawBlue
                                                 : kViewGrabbedImage;
        // -1 is the automation value for true, written here as a short. The grabbed image is
        // handled like a colour channel.
        acted = SetShort(viewer.get(), id, checked ? 0 : -1);
        channel = true;
    } else if (IsAlphaCommand(command)) {
        SHORT level = 0;
        for (const AlphaCommand& row : kAlphaCommands)
            if (*row.command == command)
                level = row.level;
        // Choosing a ticked level again switches alpha off. With CMD_Alpha50 unticked this writes
        // 128; with it ticked, 0. CMD_AlphaOff writes 0 in both cases.
        acted = SetShort(viewer.get(), kDrawAlpha, checked ? 0 : level);
        channel = true;
    } else if (command == CMD_OnionSkin) {
        // Starts at 0 so that a failed read counts as off and the command turns the property on.
        LONG used = 0;
        ReadLong(viewer.get(), kOnionSkinUsed, &used);
        acted = KQInvokeSetPropertyHelper(viewer.get(), kOnionSkinUsed, VT_BOOL, used ? 0 : 1);
    } else if (command == CMD_InteractiveTools) {
        CKQCPMHelper settings;
        LONG enabled = 1;
        // An unreadable setting counts as enabled, so the first toggle writes 0. Only a setting
        // that reads as 0 is turned back to 1.
        const bool readable = glaver::detail::AmbientInteger(L"KQ Viewer-Interactive Tools Enabled", &enabled) == S_OK;
        acted = settings.SetValue(L"KQ Viewer-Interactive Tools Enabled", (readable && enabled == 0) ? 1L : 0L);
    } else if (command == CMD_Grab || command == CMD_ResetGrabCrop || command == CMD_ResetGrabPan ||
               command == CMD_QuickZoom) {
        const DISPID id = command == CMD_Grab            ? kGrabImage
                          : command == CMD_ResetGrabCrop ? kResetGrabCrop
                          : command == CMD_ResetGrabPan  ? kResetGrabPan
                                                         : kQuickZoom;
        // The byte list gives the argument types and ends with 0; this one describes a call with
        // no arguments.
        static const BYTE none[] = {0};
        acted = KQInvokeMethodHelper(viewer.get(), id, VT_EMPTY, nullptr, none);
    } else if (command == CMD_MouseZoomIn || command == CMD_MouseZoomOut) {
        // One boolean argument follows: 1 for zooming in and 0 for zooming out, both through the
        // same method.
        static const BYTE oneBool[] = {VT_BOOL, 0};
        acted = KQInvokeMethodHelper(viewer.get(), kMouseZoom, VT_EMPTY, nullptr, oneBool,
                                     command == CMD_MouseZoomIn ? 1 : 0);
    } else if (command == CMD_SelectViewer0 || command == CMD_SelectViewer1 || command == CMD_SelectViewer2) {
        acted = SendSelectViewer(command == CMD_SelectViewer0 ? 0 : command == CMD_SelectViewer1 ? 1 : 2);
    } else if (command == CMD_SelectViewerNumbered) {
        // The viewers past the three named ones are numbered from 3 up.
        KQVARIANT argument;
        KQVariantInit(&argument);
        KQVARIANT number;
        KQVariantInit(&number);
        acted = static_cast<IKQExecArguments*>(context)->GetArgument(0, &argument);
        if (SUCCEEDED(acted))
            acted = KQVariantChangeType(&number, &argument, VT_I4);
        // Argument 0 selects viewer 3 and argument 2 selects viewer 5. A missing or non-numeric
        // argument leaves the failure in acted and sends nothing.
        if (SUCCEEDED(acted))
            acted = SendSelectViewer(number.lVal + 3);
        // Both were initialised up front, so they can be cleared on the failure paths too.
        KQVariantClear(&number);
        KQVariantClear(&argument);
    } else if (command == CMD_LayoutReset) {
        ComPtr<IDispatch> component;
        acted = FindLayoutComponent(component.put());
        static const BYTE oneString[] = {VT_BSTR, 0};
        if (SUCCEEDED(acted))
            acted = KQInvokeMethodHelper(component.get(), kLayoutReset, VT_EMPTY, nullptr, oneString,
                                         static_cast<BSTR>(nullptr));
    } else if (IsDigitCommand(command)) {
        // IsDigitCommand has limited the field to ten values, so the result is L'0' to L'9':
        // D5E6FAF7 gives FAF7 - FAF0 = 7, hence L'7'. EnterDigit returns nothing, so a digit that
        // could not be entered does not fail the command.
        EnterDigit(static_cast<wchar_t>((command.Data1 & 0xFFFF) - 0xFAF0 + L'0'));
    } else {
        // Returns before the announcements below, as nothing has changed.
        return S_OK; // not a command of this set
    }
    (void)set;
    if (FAILED(acted))
        return acted; // the property refused the change: the command failed
    // Set by the channel, grabbed-image and alpha commands, so changing a colour channel also
    // makes listeners ask again about alpha.
    if (channel)
        AnnounceAlpha();
    if (!IsAlphaCommand(command))
        KQNotifyCommandStateChange(KQCMDSET_Viewer, command);
    return S_OK;
}

STDMETHODIMP CKQViewerControllerCmdMap::GetCmdEnableState(REFGUID, REFGUID, WORD*)
{
    return E_NOTIMPL;
}

// Answers whether a command is ticked, reading the target viewer's live property. Unlike
// ExecuteCmd it accepts a null context, which means the active viewer. A property that cannot be
// read leaves the state at 0 and still returns S_OK.
STDMETHODIMP CKQViewerControllerCmdMap::GetCmdStateWithContext(REFGUID, REFGUID command, IKQExecContext* context,
                                                               ULONG* state)
{
    if (!state)
        return E_POINTER;
    *state = 0;
    // Handled before the viewer lookup because the setting does not belong to a viewer. The tick
    // is inverted: it shows when the setting is 0, that is, when the tools are disabled.
    if (command == CMD_InteractiveTools) {
        LONG enabled = 1;
        if (glaver::detail::AmbientInteger(L"KQ Viewer-Interactive Tools Enabled", &enabled) == S_OK && enabled == 0)
            *state = kChecked;
        return S_OK;
    }
    ComPtr<IDispatch> viewer;
    HRESULT hr = TargetViewer(context, viewer.put());
    if (FAILED(hr))
        return hr;
    LONG value = 0;
    if (command == CMD_SquarePixels) {
        if (ReadLong(viewer.get(), kSquarePixels, &value) && value)
            *state = kChecked;
    } else if (command == CMD_SoftwareDisplay) {
        if (m_controller->GetForceSwDisplay())
            *state = kChecked;
    } else if (command == CMD_Red || command == CMD_Green || command == CMD_Blue) {
        const DISPID id = command == CMD_Red ? kDrawRed : command == CMD_Green ? kDrawGreen : kDrawBlue;
        if (ReadLong(viewer.get(), id, &value) && value)
            *state = kChecked;
    } else if (IsAlphaCommand(command)) {
        SHORT level = 0;
        for (const AlphaCommand& row : kAlphaCommands)
            if (*row.command == command)
                level = row.level;
        // Narrowed to a short so that the matte matches even when the property arrives unsigned:
        // 65535 becomes -1.
        if (ReadLong(viewer.get(), kDrawAlpha, &value) && static_cast<SHORT>(value) == level)
            *state = kChecked;
    } else {
        // Commands without a branch here, such as CMD_OnionSkin or CMD_GrabbedImage, get an error;
        // their ticks are sent to the server by OnChanged.
        return E_INVALIDARG;
    }
    return S_OK;
}

// Covers the three named viewer commands only. Start, through OnChanged, sets it from the ambient
// value, and Notify follows later changes.
void CKQViewerControllerCmdMap::EnableSelectViewer(bool enable)
{
    if (!m_server)
        return;
    for (const GUID* command : {&CMD_SelectViewer2, &CMD_SelectViewer1, &CMD_SelectViewer0})
        m_server->EnableCmd(KQCMDSET_Viewer, *command, enable ? TRUE : FALSE);
}

STDMETHODIMP CKQViewerControllerCmdMap::OnChanged(DISPID dispid)
{
    if (!m_server)
        return S_OK;
    // An unknown property means anything may have changed, so the method calls itself once for
    // each property it follows. KQ_DISPID_UNKNOWN must not be added to that list, or the recursion
    // would not end.
    if (dispid == KQ_DISPID_UNKNOWN) {
        for (DISPID each : {kDrawRed, kDrawGreen, kDrawBlue, kDrawAlpha, kSquarePixels, kViewGrabbedImage,
                            VWDISPID_ForceSwDisplay, kViewerPropertyNoCommand, kOnionSkinUsed})
            OnChanged(each);
        CKQCPMHelper settings;
        // Only the presence of the object matters, so its reference is released as soon as the
        // test is done.
        IUnknown* alternate = nullptr;
        const bool present = settings.GetAmbientValue(L"KQ Timeline Alternate", alternate) == S_OK && alternate;
        if (alternate)
            alternate->Release();
        EnableSelectViewer(present);
        return S_OK;
    }
    // The states follow the active viewer, whichever viewer reported the change.
    ComPtr<IDispatch> viewer;
    ActiveViewer(viewer.put());
    // Sends a value to the server only when there is an active viewer, but tells listeners in
    // either case so that they can refresh.
    auto report = [&](REFGUID command, ULONG kind, LONG value) {
        if (viewer)
            m_server->SetCommandState(KQCMDSET_Viewer, command, kind, value);
        KQNotifyCommandStateChange(KQCMDSET_Viewer, command);
    };
    LONG value = 0;
    // With no active viewer read stays false and value stays 0; the cases below tell that apart
    // from a viewer whose read failed.
    const bool read = viewer && (dispid == kOnionSkinUsed ? ReadByMethod(viewer.get(), dispid, &value)
                                                          : ReadLong(viewer.get(), dispid, &value));
    switch (dispid) {
    case VWDISPID_ForceSwDisplay:
        // The value comes from the controller, so this case does not depend on read.
        report(CMD_SoftwareDisplay, kChecked, m_controller->GetForceSwDisplay() ? 1 : 0);
        break;
    case kSquarePixels:
    case kDrawRed:
    case kDrawGreen:
    case kDrawBlue:
    case kViewGrabbedImage:
    case kOnionSkinUsed: {
        const GUID& command = dispid == kSquarePixels    ? CMD_SquarePixels
                              : dispid == kDrawRed       ? CMD_Red
                              : dispid == kDrawGreen     ? CMD_Green
                              : dispid == kDrawBlue      ? CMD_Blue
                              : dispid == kOnionSkinUsed ? CMD_OnionSkin
                                                         : CMD_GrabbedImage;
        if (!viewer) {
            KQNotifyCommandStateChange(KQCMDSET_Viewer, command);
            break;
        }
        if (!read)
            break; // a failed read changes nothing
        report(command, kChecked, value != 0 ? 1 : 0);
        if (dispid == kViewGrabbedImage) {
            // The two resets of the grab buffer are available only while it is not shown.
            report(CMD_ResetGrabCrop, 1, value == 0 ? 1 : 0);
            report(CMD_ResetGrabPan, 1, value == 0 ? 1 : 0);
        }
        break;
    }
    case kDrawAlpha:
        // A failed read with a viewer present leaves the ticks as they were. Without a viewer the
        // loop still runs, but report then only notifies.
        if (viewer && !read)
            break;
        // All six rows are reported, so the previous level loses its tick when another gains one:
        // a value of 192 sends 1 for CMD_Alpha75 and 0 for the other five. A value that matches no
        // row clears them all.
        for (const AlphaCommand& row : kAlphaCommands)
            report(*row.command, kChecked, read && static_cast<SHORT>(value) == row.level ? 1 : 0);
        break;
    // kViewerPropertyNoCommand ends up here: it is followed but has no command to update.
    default: break;
    }
    return S_OK;
}

STDMETHODIMP CKQViewerControllerCmdMap::OnRequestEdit(DISPID)
{
    return E_NOTIMPL;
}

// Receives changes to the ambient value that Start registered for. Other names, and changes that
// arrive while no server is held, are accepted and ignored.
STDMETHODIMP CKQViewerControllerCmdMap::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name)
        return E_POINTER;
    if (std::wstring(name) != L"KQ Timeline Alternate" || !m_server)
        return S_OK;
    // Looks at the first value only. An empty list, another variant type or a null object all mean
    // the alternate is gone and disable the commands.
    const bool present = count && values && values->vt == VT_UNKNOWN && values->punkVal;
    EnableSelectViewer(present);
    return S_OK;
}

// ---- The viewer's pan-and-zoom client -----------------------------------------------------------

CViewerCmdMap::~CViewerCmdMap()
{
    if (m_server)
        m_server->Release();
}

STDMETHODIMP CViewerCmdMap::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKQCmdMapClient2)
        return E_NOINTERFACE;
    *out = static_cast<IKQCmdMapClient2*>(this);
    AddRef();
    return S_OK;
}

// Returns only the result of the sink registration. If the server cannot be obtained m_server
// stays null, and the mode queries below then report nothing selected.
HRESULT CViewerCmdMap::Register()
{
    const HRESULT registered = KQRegisterCmdMapClientNotifySink2(KQCMDSET_PanZoom, this);
    if (!m_server)
        KQGetIKQCmdMapServer2(&m_server);
    return registered;
}

// Repeats the sink registration alone and leaves the held server as it is.
HRESULT CViewerCmdMap::Reregister()
{
    return KQRegisterCmdMapClientNotifySink2(KQCMDSET_PanZoom, this);
}

// Gives up the server even when the unregistration fails; the returned result is that of the
// unregistration.
HRESULT CViewerCmdMap::Unregister()
{
    const HRESULT hr = KQUnRegisterCmdMapClientNotifySink(KQCMDSET_PanZoom);
    if (m_server) {
        m_server->Release();
        m_server = nullptr;
    }
    return hr;
}

// A missing server and a failed query both count as not ticked. It takes no lock itself, so
// callers that combine several answers hold the server around the calls.
bool CViewerCmdMap::Checked(REFGUID command)
{
    DWORD state = 0;
    return m_server && SUCCEEDED(m_server->QueryCommandState(KQCMDSET_PanZoom, command, &state)) && (state & kChecked);
}

// Reduces the ticked commands to one mode, with zoom before pan before centre; the second zoom and
// pan commands are reported as the first ones. Without a server mode is left untouched, so the
// caller should initialise it.
void CViewerCmdMap::GetPointerMode(GUID* mode)
{
    if (!m_server || !mode)
        return;
    // One consistent reading of the modes: the server is held while they are asked.
    m_server->Lock();
    if (Checked(KQCMD_PanZoomZoom) || Checked(KQCMD_PanZoomZoom2))
        *mode = KQCMD_PanZoomZoom;
    else if (Checked(KQCMD_PanZoomPan) || Checked(KQCMD_PanZoomPan2))
        *mode = KQCMD_PanZoomPan;
    else if (Checked(KQCMD_PanZoomCentre))
        *mode = KQCMD_PanZoomCentre;
    else
        *mode = GUID_NULL;
    // The branches above must not return early, or the server would stay locked.
    m_server->Unlock();
}

// Asks about both commands under one lock, so a mode switch between the two questions cannot make
// both look unticked.
bool CViewerCmdMap::EitherChecked(REFGUID first, REFGUID second)
{
    if (!m_server)
        return false;
    m_server->Lock();
    const bool checked = Checked(first) || Checked(second);
    m_server->Unlock();
    return checked;
}

// Tests the zoom pair on its own, without the precedence of GetPointerMode. If a zoom and a pan
// command were both ticked, this and IsSecondPointerModeSelected would both be true while
// GetPointerMode reports zoom.
bool CViewerCmdMap::IsFirstPointerModeSelected()
{
    return EitherChecked(KQCMD_PanZoomZoom, KQCMD_PanZoomZoom2);
}

bool CViewerCmdMap::IsSecondPointerModeSelected()
{
    return EitherChecked(KQCMD_PanZoomPan, KQCMD_PanZoomPan2);
}

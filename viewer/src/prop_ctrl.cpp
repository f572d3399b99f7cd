/*
 * Moves the settings of a viewer between a CVWPropCtrlData record, the viewer's automation
 * properties, a few project properties and a versioned stream chunk. GetValues and SetValues
 * handle the fields picked by two bit masks: plain fields go through the row tables, and those
 * that need converting have code of their own. Save writes what GetValues returns, while Load lets
 * ReadChunk parse the chunk in full before it replaces guides and calls SetValues. The order of
 * the values in Save and ReadChunk is the stored format, so the two must change together. Changes
 * reported by the viewer or the notifier make the registered pages refresh.
 */
#include <glaver/alignment.h>
#include <glaver/layer.h>
#include <glaver/prop_ctrl.h>
#include <glaver/shapes.h>
#include <glaver/viewer_automation.h>

#include "change_relay.h"

#include <corbel/content.h>
#include <corbel/coord_converter.h>
#include <corbel/cpm_helper.h>
#include <corbel/desktop_accessors.h>
#include <corbel/stream_helper.h>
#include <pendra/automation.h>
#include <pendra/busy.h>

#include <platform/storage.h>

#include <cmath>
#include <cstring>

namespace {

// Argument type strings of the automation calls.
const BYTE kPropR8[] = {VT_R8, 0};
const BYTE kPropBool[] = {VT_BOOL, 0};
const BYTE kPropI4[] = {VT_I4, 0};
const BYTE kPropI2[] = {VT_I2, 0};
const BYTE kPropBstr[] = {VT_BSTR, 0};

// The kind fixes both the automation type and the C++ type found at the row's offset: BOOL, LONG,
// SHORT, double or std::wstring. A kind that does not fit its field would make the casts below
// read or write the wrong bytes.
enum class PropKind { Bool, Long, Short, Double, Text };

// One field read and written straight through a viewer property.
struct PropRow {
    int mask; // 1 or 2
    // The bit is looked up in the mask named by the field above, so equal bits in rows of
    // different masks do not clash.
    ULONG bit;
    DISPID id;
    PropKind kind;
    // Byte offset of the field inside CVWPropCtrlData, which lets one read and one write function
    // serve all the rows.
    size_t offset;
};

#define VW_FIELD(m) offsetof(CVWPropCtrlData, m)

// The plain rows, each in the place the reads and writes take it (the
// fields with a rule of their own are handled between them).
const PropRow kGridRows[] = {
    {1, VWPC1_GRID_STEP_X, 15513, PropKind::Double, VW_FIELD(gridStepX)},
    {1, VWPC1_GRID_STEP_Y, 15514, PropKind::Double, VW_FIELD(gridStepY)},
    {1, VWPC1_GRID_OFFSET_X, 15515, PropKind::Double, VW_FIELD(gridOffsetX)},
    {1, VWPC1_GRID_OFFSET_Y, 15516, PropKind::Double, VW_FIELD(gridOffsetY)},
    {1, VWPC1_LOCK_GUIDELINES, 15517, PropKind::Bool, VW_FIELD(lockGuidelines)},
    {1, VWPC1_GRID_OUT_IMAGE, 15518, PropKind::Bool, VW_FIELD(gridOutImage)},
    {1, VWPC1_ALIGNMENT_SHOWN, 15508, PropKind::Bool, VW_FIELD(alignmentShown)},
    {1, VWPC1_SNAP_TO_GRID, 15509, PropKind::Bool, VW_FIELD(snapToGrid)},
};
const PropRow kViewRows[] = {
    {1, VWPC1_VIEW_GRABBED, 15523, PropKind::Bool, VW_FIELD(viewGrabbedImage)},
    {1, VWPC1_SNAP_TO_GUIDELINES, 15511, PropKind::Bool, VW_FIELD(snapToGuidelines)},
    {1, VWPC1_SHOW_SAFE_AREA, 15510, PropKind::Long, VW_FIELD(showSafeArea)},
    {1, VWPC1_PIXEL_INFO, 15512, PropKind::Bool, VW_FIELD(displayPixelInfo)},
    {1, VWPC1_DRAW_RED, 15502, PropKind::Short, VW_FIELD(drawRed)},
    {1, VWPC1_DRAW_GREEN, 15503, PropKind::Short, VW_FIELD(drawGreen)},
    {1, VWPC1_DRAW_BLUE, 15504, PropKind::Short, VW_FIELD(drawBlue)},
    {1, VWPC1_DRAW_ALPHA, 15505, PropKind::Short, VW_FIELD(drawAlpha)},
    {1, VWPC1_SQUARE_PIXELS, 15506, PropKind::Bool, VW_FIELD(squarePixels)},
};
// Handled last, after zoom, pan, frame ratio and field display.
const PropRow kLaterRows[] = {
    {1, VWPC1_TOOL_COLOUR, 15524, PropKind::Long, VW_FIELD(toolColour)},
    {1, VWPC1_ONION_USED, 15526, PropKind::Bool, VW_FIELD(onionUsed)},
    {1, VWPC1_FRAMES_BEFORE, 15527, PropKind::Long, VW_FIELD(framesBefore)},
    {1, VWPC1_START_BEFORE, 15528, PropKind::Double, VW_FIELD(startBefore)},
    {1, VWPC1_FADE_BEFORE, 15529, PropKind::Double, VW_FIELD(fadeBefore)},
    {1, VWPC1_BELOW_BEFORE, 15530, PropKind::Bool, VW_FIELD(belowBefore)},
    {1, VWPC1_OPACITY_CURRENT, 15531, PropKind::Double, VW_FIELD(opacityCurrent)},
    {1, VWPC1_FRAMES_AFTER, 15532, PropKind::Long, VW_FIELD(framesAfter)},
    {2, VWPC2_START_AFTER, 15533, PropKind::Double, VW_FIELD(startAfter)},
    {2, VWPC2_FADE_AFTER, 15534, PropKind::Double, VW_FIELD(fadeAfter)},
    {2, VWPC2_ABOVE_AFTER, 15535, PropKind::Bool, VW_FIELD(aboveAfter)},
    {2, VWPC2_GRAB_OPACITY, 15036, PropKind::Double, VW_FIELD(grabOpacity)},
    {2, VWPC2_STEP_BEFORE, 15536, PropKind::Long, VW_FIELD(stepBefore)},
    {2, VWPC2_STEP_AFTER, 15537, PropKind::Long, VW_FIELD(stepAfter)},
    {2, VWPC2_SAFE_ACTION, 15538, PropKind::Bool, VW_FIELD(safeAction)},
    {2, VWPC2_SAFE_TITLE, 15539, PropKind::Bool, VW_FIELD(safeTitle)},
    {2, VWPC2_SAFE_CROSSHAIR, 15540, PropKind::Bool, VW_FIELD(safeCrosshair)},
    {2, VWPC2_SAFE_OUTSIDE, 15541, PropKind::Bool, VW_FIELD(safeOutside)},
    {2, VWPC2_SAFE_ASPECT, 15542, PropKind::Double, VW_FIELD(safeAspect)},
    {2, VWPC2_MOUSE_ZOOM_STEP, 15545, PropKind::Short, VW_FIELD(mouseZoomStep)},
    {2, VWPC2_QUICK_ZOOM, 15546, PropKind::Double, VW_FIELD(quickZoom)},
    {2, VWPC2_AUTO_PAN, 15601, PropKind::Bool, VW_FIELD(autoPan)},
    {2, VWPC2_AUTO_ZOOM, 15602, PropKind::Bool, VW_FIELD(autoZoom)},
    {2, VWPC2_AUTO_THRESHOLD, 15603, PropKind::Double, VW_FIELD(autoThreshold)},
    {2, VWPC2_AUTO_SPEED, 15604, PropKind::Double, VW_FIELD(autoSpeed)},
    {2, VWPC2_SELECTED_GRAB, 15040, PropKind::Text, VW_FIELD(selectedGrabImage)},
    {2, VWPC2_DISABLE_LUT, 15605, PropKind::Bool, VW_FIELD(disableLUT)},
};

#undef VW_FIELD

bool PropSelected(const PropRow& row, ULONG mask1, ULONG mask2)
{
    // Any mask number other than 1 counts as the second mask.
    return ((row.mask == 1 ? mask1 : mask2) & row.bit) != 0;
}

// Lets the call write straight into the field. Results are not looked at, so one property that
// cannot be read does not stop the rest.
void PropReadRow(IDispatch* dispatch, const PropRow& row, CVWPropCtrlData& data)
{
    char* field = reinterpret_cast<char*>(&data) + row.offset;
    switch (row.kind) {
    case PropKind::Bool: KQInvokeMethodHelper(dispatch, row.id, VT_BOOL, field, nullptr); break;
    case PropKind::Long: KQInvokeMethodHelper(dispatch, row.id, VT_I4, field, nullptr); break;
    case PropKind::Short: KQInvokeMethodHelper(dispatch, row.id, VT_I2, field, nullptr); break;
    case PropKind::Double: KQInvokeMethodHelper(dispatch, row.id, VT_R8, field, nullptr); break;
    case PropKind::Text: {
        // Text cannot be received in place: the call returns a BSTR, which is copied into the
        // std::wstring and then freed here. A null string becomes an empty one.
        BSTR text = nullptr;
        KQInvokeMethodHelper(dispatch, row.id, VT_BSTR, &text, nullptr);
        *reinterpret_cast<std::wstring*>(field) = text ? text : L"";
        SysFreeString(text);
        break;
    }
    }
}

// The mirror of PropReadRow. In each case the type string and the C++ type of the argument passed
// must agree.
void PropWriteRow(IDispatch* dispatch, const PropRow& row, const CVWPropCtrlData& data)
{
    const char* field = reinterpret_cast<const char*>(&data) + row.offset;
    switch (row.kind) {
    case PropKind::Bool:
        KQInvokeMethodHelper(dispatch, row.id, VT_EMPTY, nullptr, kPropBool, *reinterpret_cast<const BOOL*>(field));
        break;
    case PropKind::Long:
        KQInvokeMethodHelper(dispatch, row.id, VT_EMPTY, nullptr, kPropI4, *reinterpret_cast<const LONG*>(field));
        break;
    case PropKind::Short:
        KQInvokeMethodHelper(dispatch, row.id, VT_EMPTY, nullptr, kPropI2,
                             static_cast<int>(*reinterpret_cast<const SHORT*>(field)));
        break;
    case PropKind::Double:
        KQInvokeMethodHelper(dispatch, row.id, VT_EMPTY, nullptr, kPropR8, *reinterpret_cast<const double*>(field));
        break;
    case PropKind::Text:
        KQInvokeMethodHelper(dispatch, row.id, VT_EMPTY, nullptr, kPropBstr,
                             reinterpret_cast<const std::wstring*>(field)->c_str());
        break;
    }
}

// The working-frame ratio: the project's working pixel factor over the user one.
double PropFrameRatio()
{
    KQCoordConverter converter;
    double fx = 1, fy = 1, ux = 1, uy = 1;
    converter.GetPixelFactor(&fx, &fy);
    converter.GetUPixelFactor(&ux, &uy);
    // Only the horizontal factors are compared. A working factor of 3 over a user factor of 2
    // gives 1.5; a user factor of 0 gives 1 instead of a division by zero.
    return ux == 0 ? 1 : fx / ux;
}

// Hands the horizontal factor back as the result and the vertical one through y, which must not be
// null. SetValues uses both to turn a ratio back into working factors.
double PropUserPixelFactorX(double* y)
{
    KQCoordConverter converter;
    double ux = 1, uy = 1;
    converter.GetUPixelFactor(&ux, &uy);
    *y = uy;
    return ux;
}

// The guide kinds in the order the chunk holds them: vertical, then horizontal.
const GUID* const kPropGuideKinds[2] = {&VWINFO_GUIDELINES2, &VWINFO_GUIDELINES1};
// Runs parallel to kPropGuideKinds. Save writes the lists in that order and Load creates guides by
// the same index, so both arrays must keep the same order.
const int kPropGuideOrientations[2] = {VWGUIDE_VERTICAL, VWGUIDE_HORIZONTAL};

// The constructor and the destructor both pass these four with a count of 4; a name added here has
// to be added in both calls.
const wchar_t* const kPropNotifications[] = {L"KQViewer Fields Display", L"Content Properties Changed",
                                         L"Viewer Scaling Alert", L"Busy State Change"};

} // namespace

// Forwards the viewer's change reports to Update. It is an object with its own reference count, so
// it can be cut off from its owner and released separately.
class CVWPropCtrl::ChangeSink final : public CVWChangeRelay<CVWPropCtrl, long> {
public:
    explicit ChangeSink(CVWPropCtrl* owner) : CVWChangeRelay(owner, &CVWPropCtrl::Update) {}
};

// A null viewer is accepted: there is then no dispatch and no sink, and reading or writing values
// returns E_UNEXPECTED. The viewer gets a reference, but the alignment object does not, so it has
// to outlive this control.
CVWPropCtrl::CVWPropCtrl(CKQViewer* viewer, CKQVWObject* alignment) : m_viewer(viewer), m_alignment(alignment)
{
    if (m_viewer) {
        m_viewer->AddRef();
        m_dispatch = new CKQViewerAutomation(m_viewer);
        m_pSink = new ChangeSink(this);
        m_viewer->AdviseNotifySink(m_pSink, &m_cookie);
    }
    CKQNotifierHelper().Register(static_cast<IKqNotifySink*>(this), nullptr, 4, kPropNotifications[0], kPropNotifications[1],
                                 kPropNotifications[2], kPropNotifications[3]);
}

CVWPropCtrl::~CVWPropCtrl()
{
    // Unregistered first, so that no notification asks for a page refresh while the rest is being
    // taken down.
    CKQNotifierHelper().Unregister(static_cast<IKqNotifySink*>(this), 4, kPropNotifications[0], kPropNotifications[1],
                                   kPropNotifications[2], kPropNotifications[3]);
    if (m_pSink) {
        // The viewer may still hold the sink at this point, so it is detached from this object
        // before it is unadvised and released.
        m_pSink->Detach();
        if (m_viewer && m_cookie)
            m_viewer->UnadviseNotifySink(m_cookie);
        m_pSink->Release();
    }
    if (m_dispatch)
        m_dispatch->Release();
    // Released after the automation object, which was created on top of it.
    if (m_viewer)
        m_viewer->Release();
}

STDMETHODIMP CVWPropCtrl::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    // The class has several interface bases, and IUnknown is always answered through the IDispatch
    // one. COM needs this: two objects are compared by their IUnknown pointers, which must not
    // vary.
    if (iid == IID_IUnknown || iid == IID_IDispatch)
        *out = static_cast<IDispatch*>(this);
    else if (iid == IID_IKQPresetPersistStream || iid == IID_IPersistStream || iid == IID_IPersist)
        *out = static_cast<IKQPresetPersistStream*>(this);
    else if (iid == IID_IKqNotifySink)
        *out = static_cast<IKqNotifySink*>(this);
    else if (iid == IID_IKQViewerPropCtrl)
        *out = static_cast<IKQViewerPropCtrl*>(this);
    else if (iid == IID_ISpecifyPropertyPages)
        *out = static_cast<ISpecifyPropertyPages*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// Type information and names are not offered, so callers of Invoke have to know the numbers.
STDMETHODIMP CVWPropCtrl::GetTypeInfoCount(UINT*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CVWPropCtrl::GetTypeInfo(UINT, LCID, ITypeInfo**)
{
    return E_NOTIMPL;
}

STDMETHODIMP CVWPropCtrl::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CVWPropCtrl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                 UINT*)
{
    switch (id) {
    case 5300:
        // The inspector's icon: this module carries no bitmap resources, so
        // nothing is read into the image.
        return S_OK;
    case 1012: return S_OK;
    case 5303:
        // The result is filled only for a property read that supplies a place for it. VariantInit
        // does not free old contents, so the caller must pass a variant that owns nothing.
        if ((flags & DISPATCH_PROPERTYGET) && result) {
            VariantInit(result);
            result->vt = VT_BSTR;
            result->bstrVal = nullptr;
        }
        return S_OK;
    default: return E_NOTIMPL;
    }
}

STDMETHODIMP CVWPropCtrl::GetClassID(CLSID* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = CLSID_CVWPropCtrl;
    return S_OK;
}

// Fills in just the fields whose bits are set and leaves the others as the caller had them. mask1
// is tested against the VWPC1 bits and mask2 against the VWPC2 bits.
STDMETHODIMP CVWPropCtrl::GetValues(CVWPropCtrlData* data, ULONG mask1, ULONG mask2)
{
    if (!data)
        return E_POINTER;
    IDispatch* d = m_dispatch;
    if (!d)
        return E_UNEXPECTED;
    if (mask1 & VWPC1_SHOW_GRID) {
        // Read as a number and reduced to 0 or 1, so any nonzero value counts as shown.
        LONG shown = 0;
        KQInvokeMethodHelper(d, 15507, VT_I4, &shown, nullptr);
        data->showGrid = shown != 0;
    }
    for (const PropRow& row : kGridRows)
        if (PropSelected(row, mask1, mask2))
            PropReadRow(d, row, *data);
    if (mask1 & VWPC1_SCALING_ALERT) {
        long alert = 1;
        // Without a stored value the alert counts as switched on.
        if (CKQCPMHelper().GetAmbientValue(L"Viewer Scaling Alert", alert) != S_OK)
            alert = 1;
        data->scalingAlert = static_cast<LONG>(alert);
    }
    for (const PropRow& row : kViewRows) {
        if (!PropSelected(row, mask1, mask2))
            continue;
        PropReadRow(d, row, *data);
        // The property is a number, but the record holds it as a yes or no; a stored value of 3,
        // say, becomes 1. SetValues then writes that 1 back.
        if (row.bit == VWPC1_SHOW_SAFE_AREA)
            data->showSafeArea = data->showSafeArea != 0;
    }
    if (mask1 & VWPC1_ZOOM) {
        double zoom = 1;
        KQInvokeMethodHelper(d, 15519, VT_R8, &zoom, nullptr);
        // The viewer holds a factor and the record a percentage: 1.5 is shown as 150. SetValues
        // divides by 100 again.
        data->zoomPercent = zoom * 100;
    }
    if (mask1 & VWPC1_PAN_X) {
        double x = 0;
        KQInvokeMethodHelper(d, 15520, VT_R8, &x, nullptr);
        // The record has the opposite sign to the viewer, so a pan of 10 reads as -10. SetValues
        // flips it back, and both places must keep the same rule.
        data->panX = -x;
    }
    if (mask1 & VWPC1_PAN_Y) {
        double y = 0;
        KQInvokeMethodHelper(d, 15521, VT_R8, &y, nullptr);
        data->panY = -y;
    }
    if (mask1 & VWPC1_FRAME_RATIO)
        data->frameRatio = PropFrameRatio();
    if (mask1 & VWPC1_FIELDS_DISPLAY) {
        VARIANT value;
        VariantInit(&value);
        // If the property is missing or cannot become a short, fieldsDisplay keeps the value it
        // came in with.
        if (SUCCEEDED(KQContentGetProperty(L"KQViewer Fields Display", &value))) {
            VARIANT i2;
            VariantInit(&i2);
            // The converted copy is a plain number that owns no memory, so only the original
            // variant has to be cleared.
            if (SUCCEEDED(VariantChangeType(&i2, &value, 0, VT_I2)))
                data->fieldsDisplay = i2.iVal;
        }
        VariantClear(&value);
    }
    for (const PropRow& row : kLaterRows)
        if (PropSelected(row, mask1, mask2))
            PropReadRow(d, row, *data);
    return S_OK;
}

// Writes the chosen fields in the order GetValues reads them. S_FALSE means that the system was
// busy and nothing was written. The results of the single writes are not collected, so S_OK does
// not prove that the viewer took each value.
STDMETHODIMP CVWPropCtrl::SetValues(CVWPropCtrlData data, ULONG mask1, ULONG mask2)
{
    IDispatch* d = m_dispatch;
    if (!d)
        return E_UNEXPECTED;
    // The project's ratio and field display cannot change while the system is
    // busy; then nothing at all is written, so the viewer never shows half a preset.
    if ((mask1 & (VWPC1_FRAME_RATIO | VWPC1_FIELDS_DISPLAY)) && KQBusyNum() != 0)
        return S_FALSE;
    if (mask1 & VWPC1_SHOW_GRID) {
        // Only takes up the status this call returns; it is not used further.
        LONG answer = 0;
        KQInvokeMethodHelper(d, 15507, VT_ERROR, &answer, kPropBool, data.showGrid ? TRUE : FALSE);
    }
    for (const PropRow& row : kGridRows)
        if (PropSelected(row, mask1, mask2))
            PropWriteRow(d, row, data);
    if (mask1 & VWPC1_SCALING_ALERT)
        CKQCPMHelper().SetValue(L"Viewer Scaling Alert", static_cast<long>(data.scalingAlert));
    for (const PropRow& row : kViewRows)
        if (PropSelected(row, mask1, mask2))
            PropWriteRow(d, row, data);
    if (mask1 & VWPC1_ZOOM)
        KQInvokeMethodHelper(d, 15519, VT_EMPTY, nullptr, kPropR8, data.zoomPercent / 100);
    if (mask1 & VWPC1_PAN_X)
        KQInvokeMethodHelper(d, 15520, VT_EMPTY, nullptr, kPropR8, -data.panX);
    if (mask1 & VWPC1_PAN_Y)
        KQInvokeMethodHelper(d, 15521, VT_EMPTY, nullptr, kPropR8, -data.panY);
    if (mask1 & VWPC1_FRAME_RATIO) {
        double uy = 1;
        const double ux = PropUserPixelFactorX(&uy);
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R8;
        // Turns PropFrameRatio round: working factor = ratio * user factor. A ratio of 1.5 with
        // user factors 2 and 1 gives 3 for X and 1.5 for Y.
        value.dblVal = data.frameRatio * ux;
        KQContentSetProperty(L"Project Working W2F Factor (X)", &value);
        value.dblVal = data.frameRatio * uy;
        KQContentSetProperty(L"Project Working W2F Factor (Y)", &value);
        CKQNotifierHelper notifier;
        // Sent once, after both factors are stored, so listeners do not see a new X with an old Y.
        // This control registers for the same name.
        KQContentNotify(notifier, L"Content Properties Changed", L"CVWPropCtrl::SetValues",
                        L"Update viewer properties");
    }
    if (mask1 & VWPC1_FIELDS_DISPLAY) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I2;
        // Stored as a short, the type GetValues converts to when it reads the property.
        value.iVal = static_cast<SHORT>(data.fieldsDisplay);
        KQContentSetProperty(L"KQViewer Fields Display", &value);
    }
    for (const PropRow& row : kLaterRows)
        if (PropSelected(row, mask1, mask2))
            PropWriteRow(d, row, data);
    return S_OK;
}

// Sets the zoom factor to 1, which the record would show as 100 percent, and then makes call
// 15522. The number that call returns is passed on as the result.
STDMETHODIMP CVWPropCtrl::ResetPanZoom()
{
    if (!m_dispatch)
        return E_UNEXPECTED;
    KQInvokeMethodHelper(m_dispatch, 15519, VT_EMPTY, nullptr, kPropR8, 1.0);
    LONG answer = 0;
    KQInvokeMethodHelper(m_dispatch, 15522, VT_I4, &answer, kPropBool, TRUE);
    return answer;
}

// Keeps the bare pointer and takes no reference, so a page has to call ClearPage before it goes
// away. The index must lie inside m_pages.
HRESULT CVWPropCtrl::SetPage(int index, IVWViewerPropPage* page)
{
    if (!page)
        return E_INVALIDARG;
    m_pages[index] = page;
    return S_OK;
}

// The emptied slot is skipped by RefreshPages.
HRESULT CVWPropCtrl::ClearPage(int index)
{
    m_pages[index] = nullptr;
    return S_OK;
}

void CVWPropCtrl::RefreshPages()
{
    for (IVWViewerPropPage* page : m_pages)
        if (page)
            page->Refresh();
}

// The id is kept until Update receives 15600, which closes that inspector.
STDMETHODIMP CVWPropCtrl::SetInspectorId(ULONG id)
{
    m_inspectorId = id;
    return S_OK;
}

// The caller gets a reference of its own and must release it. E_POINTER also covers a control that
// was made without a viewer.
STDMETHODIMP CVWPropCtrl::GetViewer(REFIID riid, void** out)
{
    if (!out || !m_dispatch)
        return E_POINTER;
    return m_dispatch->QueryInterface(riid, out);
}

STDMETHODIMP CVWPropCtrl::ClearGuidelines()
{
    // The type test must come before the cast, since m_alignment is only known as a general viewer
    // object. Without an alignment system there is nothing to clear, and the call still succeeds.
    if (m_alignment && m_alignment->IsA(CLSID_CAlignmentSystem))
        static_cast<CAlignmentSystem*>(m_alignment)->RemoveAllGuides();
    return S_OK;
}

STDMETHODIMP CVWPropCtrl::GetPages(CAUUID* pages)
{
    if (!pages)
        return E_POINTER;
    const bool launched = m_viewer && m_viewer->Options().launched;
    // A launched viewer gets only the first two pages of the list below, so the order of that list
    // matters.
    const ULONG count = launched ? 2 : 4;
    // The count stays 0 until the array is filled, so a failed allocation leaves an empty list
    // behind. On success the array belongs to the caller, who frees it with CoTaskMemFree.
    pages->cElems = 0;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(count * sizeof(GUID)));
    if (!pages->pElems)
        return E_OUTOFMEMORY;
    const GUID all[4] = {CLSID_KqViewerPPG1, CLSID_KqViewerPPG2, CLSID_KqVwrImgGrabberPPG, CLSID_KqVwrOnionSkinPPG};
    std::memcpy(pages->pElems, all, count * sizeof(GUID));
    pages->cElems = count;
    return S_OK;
}

// The registered names all have the same effect here, so neither the name nor the values are
// looked at.
STDMETHODIMP CVWPropCtrl::Notify(const wchar_t*, ULONG, const VARIANT*)
{
    RefreshPages();
    return S_OK;
}

void CVWPropCtrl::Update(long dispid)
{
    if (dispid == 15600) {
        if (m_inspectorId != 0) {
            const ULONG id = m_inspectorId;
            // Cleared before the inspector is closed, so that a further 15600 arriving meanwhile
            // finds no id and does not close it twice.
            m_inspectorId = 0;
            KQCloseInspector(static_cast<long>(id));
        }
        return;
    }
    RefreshPages();
}

// ---- Saving and loading ---------------------------------------------------------------

STDMETHODIMP CVWPropCtrl::Save(IStream* stream, BOOL)
{
    if (!stream)
        return E_INVALIDARG;
    CVWPropCtrlData v;
    // All bits are set, so the chunk is built from the viewer's present state and not from an
    // earlier copy.
    GetValues(&v, 0xFFFFFFFF, 0xFFFFFFFF);
    CKQStreamHelper s(stream);
    s.ChunkWriteOpen(CLSID_CVWPropCtrl, VWPROPCTRL_VERSION);
    // From here on the position in the stream is all that identifies a value. The loops in
    // ReadChunk list the same fields in the same order and with the same sizes.
    for (BOOL b : {v.showGrid, v.lockGuidelines, v.gridOutImage, v.alignmentShown, v.showSafeArea, v.squarePixels,
                   v.snapToGrid, v.snapToGuidelines, v.displayPixelInfo})
        s.PutBool(b);
    for (double d : {v.gridStepX, v.gridStepY, v.gridOffsetX, v.gridOffsetY, v.zoomPercent, v.frameRatio, v.panX,
                     v.panY})
        s.PutDouble(d);
    for (SHORT c : {v.drawRed, v.drawGreen, v.drawBlue, v.drawAlpha})
        s.PutInt16(c);
    s.PutInt32(v.fieldsDisplay);
    for (const GUID* kind : kPropGuideKinds) {
        auto* info = reinterpret_cast<tagVWGUIDELINESINFO*>(m_viewer ? vwGetInfo(m_viewer, *kind) : nullptr);
        // A kind without guides, or a control without a viewer, still writes a count of 0, because
        // the reader expects two lists.
        const ULONG count = info && info->positions ? info->count : 0;
        s.PutUInt32(count);
        for (ULONG i = 0; i < count; ++i)
            s.PutDouble(info->positions[i]);
        // Needed even when the count was 0, as the info may exist without positions.
        if (info)
            vwReleaseInfo(info);
    }
    // The values from here on are read only from chunks of a high enough version. A new one
    // belongs at the end, with a higher version and a matching test in ReadChunk. The grabbed
    // image's view, its opacity and the selected image are not stored.
    s.PutBool(v.scalingAlert);
    s.PutInt32(v.toolColour);
    s.PutBool(v.onionUsed);
    s.PutInt32(v.framesBefore);
    s.PutDouble(v.startBefore);
    s.PutDouble(v.fadeBefore);
    s.PutBool(v.belowBefore);
    s.PutDouble(v.opacityCurrent);
    s.PutInt32(v.framesAfter);
    s.PutDouble(v.startAfter);
    s.PutDouble(v.fadeAfter);
    s.PutBool(v.aboveAfter);
    s.PutInt32(v.stepBefore);
    s.PutInt32(v.stepAfter);
    for (BOOL b : {v.safeAction, v.safeTitle, v.safeCrosshair, v.safeOutside})
        s.PutBool(b);
    s.PutDouble(v.safeAspect);
    s.PutUInt16(v.mouseZoomStep);
    s.PutDouble(v.quickZoom);
    s.PutBool(v.autoPan);
    s.PutBool(v.autoZoom);
    s.PutDouble(v.autoThreshold);
    s.PutDouble(v.autoSpeed);
    s.PutBool(v.disableLUT);
    s.ChunkWriteClose();
    // The single writes are not checked; the helper's status answers for them together.
    return s.GetStatus();
}

// Fills only its output parameters and does not touch the viewer. mask2 tells which of the second
// group of fields may be applied. withGuides stays false for a chunk too old to hold guides, which
// is different from one with two empty lists.
HRESULT CVWPropCtrl::ReadChunk(IStream* stream, CVWPropCtrlData& v, ULONG& mask2, std::vector<double> guides[2],
                               bool& withGuides)
{
    CKQStreamHelper s(stream);
    ULONG version = 0;
    HRESULT hr = s.ChunkReadOpen(CLSID_CVWPropCtrl, &version);
    if (FAILED(hr))
        return hr;
    for (BOOL* b : {&v.showGrid, &v.lockGuidelines, &v.gridOutImage, &v.alignmentShown, &v.showSafeArea,
                    &v.squarePixels, &v.snapToGrid, &v.snapToGuidelines, &v.displayPixelInfo})
        s.GetBool(b);
    for (double* d : {&v.gridStepX, &v.gridStepY, &v.gridOffsetX, &v.gridOffsetY, &v.zoomPercent, &v.frameRatio,
                      &v.panX, &v.panY})
        s.GetDouble(d);
    for (SHORT* c : {&v.drawRed, &v.drawGreen, &v.drawBlue, &v.drawAlpha})
        s.GetInt16(c);
    s.GetInt32(&v.fieldsDisplay);
    // Versions are compared as plain numbers, each test admitting that version and later ones.
    withGuides = version >= 0x30323030;
    if (withGuides) {
        // Stops at the first failure, so the second count is not taken from a stream that has
        // already failed.
        for (int k = 0; k < 2 && s.GetStatus() == S_OK; ++k) {
            ULONG count = 0;
            if (FAILED(hr = s.GetUInt32(&count)))
                return hr;
            // A count is believed only as far as the chunk holds its positions.
            if (count > s.BytesLeft() / sizeof(double))
                return E_FAIL;
            // The count has passed the size test by now: with 40 bytes left, at most 5 positions
            // are accepted. A damaged count therefore cannot ask for a huge allocation.
            guides[k].resize(count);
            for (double& position : guides[k])
                s.GetDouble(&position);
        }
    }
    // Fields missing from an older chunk are handled in two ways. This one and those down to the
    // safe area get a default, which SetValues will write; the later ones lose their bit in mask2,
    // and the viewer keeps its present value.
    v.scalingAlert = 1;
    if (version >= 0x30333030) {
        BOOL alert = TRUE;
        s.GetBool(&alert);
        v.scalingAlert = alert;
    }
    v.toolColour = 0xFFFFFF;
    if (version >= 0x30343030)
        s.GetInt32(&v.toolColour);
    if (version >= 0x30353030) {
        s.GetBool(&v.onionUsed);
        s.GetInt32(&v.framesBefore);
        s.GetDouble(&v.startBefore);
        s.GetDouble(&v.fadeBefore);
        s.GetBool(&v.belowBefore);
        s.GetDouble(&v.opacityCurrent);
        s.GetInt32(&v.framesAfter);
        s.GetDouble(&v.startAfter);
        s.GetDouble(&v.fadeAfter);
        s.GetBool(&v.aboveAfter);
    } else {
        // Chunks without onion skin values switch it off, but still set the other values, so the
        // viewer does not keep those of a former preset.
        v.onionUsed = FALSE;
        v.framesBefore = 2;
        v.startBefore = 25;
        v.fadeBefore = 10;
        v.belowBefore = TRUE;
        v.opacityCurrent = 50;
        v.framesAfter = 2;
        v.startAfter = 25;
        v.fadeAfter = 10;
        v.aboveAfter = FALSE;
    }
    v.stepBefore = v.stepAfter = 1;
    if (version >= 0x30363030) {
        s.GetInt32(&v.stepBefore);
        s.GetInt32(&v.stepAfter);
    }
    if (version >= 0x30373030) {
        for (BOOL* b : {&v.safeAction, &v.safeTitle, &v.safeCrosshair, &v.safeOutside})
            s.GetBool(b);
        s.GetDouble(&v.safeAspect);
    } else {
        v.safeAction = v.safeTitle = v.safeCrosshair = TRUE;
        v.safeOutside = FALSE;
        // There is no fixed default for the aspect; it comes from the project open at the time of
        // loading.
        v.safeAspect = CVWOutputArea::GetProjectAspectRatio();
    }
    // The grab opacity is not part of the chunk, so its bit is always removed and the viewer's
    // value stays.
    mask2 = 0xFFFFFFFF & ~VWPC2_GRAB_OPACITY;
    if (version >= 0x30373130) {
        s.GetUInt16(&v.mouseZoomStep);
        s.GetDouble(&v.quickZoom);
    } else {
        // Removing the bits keeps SetValues from writing two fields that were not read.
        mask2 &= ~(VWPC2_MOUSE_ZOOM_STEP | VWPC2_QUICK_ZOOM);
    }
    if (version >= 0x30373230) {
        s.GetBool(&v.autoPan);
        s.GetBool(&v.autoZoom);
        s.GetDouble(&v.autoThreshold);
        s.GetDouble(&v.autoSpeed);
    } else {
        mask2 &= ~(VWPC2_AUTO_PAN | VWPC2_AUTO_ZOOM | VWPC2_AUTO_THRESHOLD | VWPC2_AUTO_SPEED);
    }
    if (version >= 0x30393030)
        s.GetBool(&v.disableLUT);
    else
        mask2 &= ~VWPC2_DISABLE_LUT;
    // Covers the unchecked reads above. It must precede the tests below, which make sense only for
    // values that were really read.
    if (FAILED(hr = s.GetStatus()))
        return hr;
    // Sizes, positions and factors that are no numbers belong to a damaged chunk.
    for (double d : {v.gridStepX, v.gridStepY, v.gridOffsetX, v.gridOffsetY, v.zoomPercent, v.frameRatio, v.panX,
                     v.panY, v.startBefore, v.fadeBefore, v.opacityCurrent, v.startAfter, v.fadeAfter, v.safeAspect,
                     v.quickZoom, v.autoThreshold, v.autoSpeed})
        if (!std::isfinite(d))
            return E_FAIL;
    for (const std::vector<double>* list : {&guides[0], &guides[1]})
        for (double d : *list)
            if (!std::isfinite(d))
                return E_FAIL;
    // The result of closing is the final verdict, so a chunk that cannot be closed properly is
    // refused as well.
    return s.ChunkReadClose();
}

// Works in three stages: parse the chunk, test whether the system is busy, then apply guides and
// values. Errors in the first two leave the viewer alone.
STDMETHODIMP CVWPropCtrl::Load(IStream* stream)
{
    if (!stream)
        return E_INVALIDARG;
    // The whole chunk is read before anything changes: a short or foreign
    // chunk leaves the viewer as it was.
    CVWPropCtrlData v;
    ULONG mask2 = 0;
    std::vector<double> guides[2];
    bool withGuides = false;
    HRESULT hr = ReadChunk(stream, v, mask2, guides, withGuides);
    if (FAILED(hr))
        return hr;
    const ULONG mask1 = 0xFF7FFFFF; // all but the grabbed image's view
    // SetValues has a busy test too, but it would come after the guides had been replaced. Testing
    // here keeps guides and values together.
    if (KQBusyNum() != 0)
        return VW_E_BUSY;
    if (withGuides && m_alignment && m_alignment->IsA(CLSID_CAlignmentSystem)) {
        auto* system = static_cast<CAlignmentSystem*>(m_alignment);
        // The stored guides replace the present ones instead of adding to them. Chunks without
        // guide lists do not get here and leave the guides in place.
        system->RemoveAllGuides();
        for (int k = 0; k < 2; ++k)
            for (double position : guides[k])
                if (CGuideLineUIObject* guide = system->CreateGuide(position, kPropGuideOrientations[k]))
                    guide->Release();
    }
    // The bit for this text is still set in mask2, so loading a preset writes an empty selection
    // to the viewer.
    v.selectedGrabImage.clear();
    hr = SetValues(v, mask1, mask2);
    // S_FALSE is a success code, and a caller testing with FAILED would take the preset as loaded,
    // so it is turned into an error.
    return hr == S_FALSE ? VW_E_BUSY : hr;
}

// Finds the size by saving into a memory stream and asking for its length. The answer fits the
// present state: each further guide adds one double to it.
STDMETHODIMP CVWPropCtrl::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    platform::ComPtr<IStream> memory;
    HRESULT hr = platform::CreateMemoryStream(nullptr, 0, memory.put());
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = Save(memory.get(), FALSE)))
        return hr;
    // STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed.
    STATSTG stat{};
    if (FAILED(hr = memory->Stat(&stat, STATFLAG_NONAME)))
        return hr;
    size->QuadPart = stat.cbSize.QuadPart;
    return S_OK;
}

STDMETHODIMP CVWPropCtrl::IsPresetDirty()
{
    IsDirty();
    return S_OK;
}

STDMETHODIMP CVWPropCtrl::LoadPreset(IStream* stream, ULONG)
{
    // The result is passed on, so a busy system reaches the caller as VW_E_BUSY.
    return Load(stream);
}

STDMETHODIMP CVWPropCtrl::SavePreset(IStream* stream, BOOL, ULONG)
{
    Save(stream, FALSE);
    return S_OK;
}

STDMETHODIMP CVWPropCtrl::GetPresetSizeMax(ULARGE_INTEGER* size)
{
    GetSizeMax(size);
    return S_OK;
}

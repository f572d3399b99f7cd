/*
 * Serves late-bound callers that read settings, write settings and call actions on a viewer. A
 * name first becomes a number through the name table; Invoke then takes the number and picks a
 * route: actions go to Call, viewer options to the shared option helpers, and the rest to Put or
 * Get, depending on the flags and the argument count. Arg converts incoming values, and the Answer
 * functions write outgoing ones. The object holds a reference on its viewer from construction to
 * destruction; without a viewer, Invoke answers E_UNEXPECTED.
 */
#include <glaver/viewer_automation.h>
#include <glaver/viewer_options.h>

#include <platform/variant.h>

#include <kestral/threads.h>

namespace {

// The argument `i` in the order the caller wrote it, turned into `type`.
bool Arg(DISPPARAMS* params, UINT i, VARTYPE type, VARIANT* out)
{
    // VariantChangeType clears its destination before writing, so the variant has to be
    // initialised first. This also leaves it empty when the argument is absent.
    VariantInit(out);
    if (!params || i >= params->cArgs)
        return false;
    // Automation stores arguments last to first. For SetOrigin(1, 2.5, 3.5), cArgs is 3 and
    // rgvarg[0] holds 3.5, so i = 0 reads rgvarg[2], the 1. A value that can't be converted gives
    // false, just as an absent argument does.
    return SUCCEEDED(VariantChangeType(out, &params->rgvarg[params->cArgs - 1 - i], 0, type));
}

void Answer(VARIANT* result, SHORT value)
{
    // A caller that has no use for the answer may pass null. The three helpers below keep the same
    // rule.
    if (!result)
        return;
    // VariantInit overwrites without freeing, because an Automation result arrives as
    // uninitialised storage; clearing it could free a garbage pointer.
    VariantInit(result);
    result->vt = VT_I2;
    result->iVal = value;
}

void AnswerLong(VARIANT* result, LONG value)
{
    if (!result)
        return;
    VariantInit(result);
    result->vt = VT_I4;
    result->lVal = value;
}

void AnswerDouble(VARIANT* result, double value)
{
    if (!result)
        return;
    VariantInit(result);
    result->vt = VT_R8;
    result->dblVal = value;
}

void AnswerBool(VARIANT* result, BOOL value)
{
    if (!result)
        return;
    VariantInit(result);
    result->vt = VT_BOOL;
    // An Automation true is -1, not 1, so a BOOL can't be copied across as it is.
    result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

} // namespace

CKQViewerAutomation::CKQViewerAutomation(CKQViewer* viewer) : m_viewer(viewer)
{
    // A null viewer is accepted here; the destructor and Invoke both test for it.
    if (m_viewer)
        m_viewer->AddRef();
    m_table[0] = CKQCommonDispatchEntry(KQDISPATCH_SELF, 0);
}

CKQViewerAutomation::~CKQViewerAutomation()
{
    if (m_viewer)
        m_viewer->Release();
}

STDMETHODIMP CKQViewerAutomation::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The three identifiers yield one and the same pointer, which keeps COM identity comparisons
    // on this object valid.
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IKQViewerAutomation)
        return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

const KQDISPATCH_NAME* CKQViewerAutomation::GetDispatchNames()
{
    // Calls are served by Invoke; the table gives names and identifiers.
    // The second reset keeps an identifier of its own and a name of its own.
    static const KQDISPATCH_NAME names[] = {
        {L"DrawRed", 15502, nullptr},
        {L"DrawGreen", 15503, nullptr},
        {L"DrawBlue", 15504, nullptr},
        {L"DrawAlpha", 15505, nullptr},
        {L"SquarePixels", 15506, nullptr},
        {L"DisplayGrid", 15507, nullptr},
        {L"DisplayAligSystem", 15508, nullptr},
        {L"DisplaySafeArea", 15510, nullptr},
        {L"DisplayPixelInfo", 15512, nullptr},
        {L"GridStepX", 15513, nullptr},
        {L"GridStepY", 15514, nullptr},
        {L"GridOffsetX", 15515, nullptr},
        {L"GridOffsetY", 15516, nullptr},
        {L"LockGuidelines", 15517, nullptr},
        {L"DisplayGridOutImage", 15518, nullptr},
        {L"PanX", 15520, nullptr},
        {L"PanY", 15521, nullptr},
        {L"SetToolPreferredColor", 15524, nullptr},
        {L"DisplaySafeAction", 15538, nullptr},
        {L"DisplaySafeTitle", 15539, nullptr},
        {L"DisplaySafeCrosshair", 15540, nullptr},
        {L"SafeAreaOutside", 15541, nullptr},
        {L"SafeAreaAspectRatio", 15542, nullptr},
        {L"MouseZoomStep", 15545, nullptr},
        {L"QuickZoomLevel", 15546, nullptr},
        {L"DisableViewerLUT", 15605, nullptr},
        {L"ViewerLUTID", 15606, nullptr},
        {L"SetOrigin", 15500, nullptr},
        {L"EnableMenu", 15501, nullptr},
        {L"ResetPan", 15522, nullptr},
        {L"ViewerQuickZoom", 15543, nullptr},
        {L"ViewerMouseZoom", 15544, nullptr},
        {L"SnapToGrid", 15509, nullptr},
        {L"SnapToGuidelines", 15511, nullptr},
        {L"ZoomFactor", 15519, nullptr},
        {L"ViewGrabbedImage", 15523, nullptr},
        {L"GrabbedImgOpacityLevel", 15036, nullptr},
        {L"SelectedGrabImage", 15040, nullptr},
        {L"OnionSkinUsed", 15526, nullptr},
        {L"OnionSkinNbFramesBefore", 15527, nullptr},
        {L"OnionSkinStartingOpacityBefore", 15528, nullptr},
        {L"OnionSkinOpacityFadeBefore", 15529, nullptr},
        {L"OnionSkinBelowBefore", 15530, nullptr},
        {L"OnionSkinOpacityCurrent", 15531, nullptr},
        {L"OnionSkinNbFramesAfter", 15532, nullptr},
        {L"OnionSkinStartingOpacityAfter", 15533, nullptr},
        {L"OnionSkinOpacityFadeAfter", 15534, nullptr},
        {L"OnionSkinAboveAfter", 15535, nullptr},
        {L"OnionSkinStepFactorBefore", 15536, nullptr},
        {L"OnionSkinStepFactorAfter", 15537, nullptr},
        {L"AutoPanViewer", 15601, nullptr},
        {L"AutoZoomViewer", 15602, nullptr},
        {L"AutoPanZoomThreshold", 15603, nullptr},
        {L"AutoPanZoomSpeed", 15604, nullptr},
        {L"AllowScalingImage", 15525, nullptr},
        {L"GrabImage", 15037, nullptr},
        {L"ResetGrabImage", 15038, nullptr},
        {L"ResetGrabImagePosition", 15039, nullptr},
        {nullptr, 0, nullptr},
    };
    // The table has static storage, so the pointer stays valid after the call and is shared
    // between instances. The row with the null name marks its end.
    return names;
}

STDMETHODIMP CKQViewerAutomation::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids)
{
    return CommonGetIDsOfNames(riid, names, count, lcid, ids);
}

STDMETHODIMP CKQViewerAutomation::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                         EXCEPINFO*, UINT*)
{
    if (!params)
        return E_POINTER;
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (!m_viewer)
        return E_UNEXPECTED;
    // Actions are picked out before the flags are looked at. EnableMenu(1) arrives as a method
    // call with one argument, which the rule below would take for a property write; Put has no
    // case for 15501 and would answer DISP_E_MEMBERNOTFOUND.
    if (id == 15500 || id == 15501 || id == 15522 || id == 15543 || id == 15544 || id == 15606)
        return Call(id, params, result);
    // The helper receives the first argument as written, which is the last array element, or null
    // for a call without arguments.
    if (id == 15525 || id == 15037 || id == 15038 || id == 15039)
        return VWCallViewerOption(*m_viewer, id, params->cArgs ? &params->rgvarg[params->cArgs - 1] : nullptr);
    // A property called as a method with its value is written, as the method helpers do.
    const bool put = (flags & DISPATCH_PROPERTYPUT) || ((flags & DISPATCH_METHOD) && params->cArgs == 1);
    // DrawRed(1) sent as a method has one argument and becomes a write; DrawRed() has none and
    // becomes a read. Options are tested before Put and Get, which answer DISP_E_MEMBERNOTFOUND
    // for numbers they don't list.
    if (VWIsViewerOption(id)) {
        // A put without a value has to be caught here, since rgvarg[0] would otherwise be read
        // from an empty array.
        if (put)
            return params->cArgs ? VWPutViewerOption(*m_viewer, id, params->rgvarg[0]) : DISP_E_BADPARAMCOUNT;
        return VWGetViewerOption(*m_viewer, id, result);
    }
    if (put)
        return Put(id, params);
    return Get(id, result);
}

// Picks the answer's variant type per property: VT_I2 for channels and the mouse zoom step, VT_I4
// for the grid, safe area and colour, VT_R8 for measures, VT_BOOL for switches. The viewer's
// getter runs even when result is null.
HRESULT CKQViewerAutomation::Get(DISPID id, VARIANT* result)
{
    CKQViewer& v = *m_viewer;
    switch (id) {
    case 15502: Answer(result, v.GetDrawRed()); return S_OK;
    case 15503: Answer(result, v.GetDrawGreen()); return S_OK;
    case 15504: Answer(result, v.GetDrawBlue()); return S_OK;
    case 15505: Answer(result, v.GetDrawAlpha()); return S_OK;
    case 15506: AnswerBool(result, v.GetSquarePixelsProperty()); return S_OK;
    case 15507: AnswerLong(result, v.GetDisplayGrid()); return S_OK;
    case 15508: AnswerBool(result, v.GetDisplayAligSystem()); return S_OK;
    case 15510: AnswerLong(result, v.GetDisplaySafeArea()); return S_OK;
    case 15517: AnswerBool(result, v.GetLockGuidelines()); return S_OK;
    case 15512: AnswerBool(result, v.GetDisplayPixelInfo() ? TRUE : FALSE); return S_OK;
    case 15513: AnswerDouble(result, v.GetGridStepX()); return S_OK;
    case 15514: AnswerDouble(result, v.GetGridStepY()); return S_OK;
    case 15515: AnswerDouble(result, v.GetGridOffsetX()); return S_OK;
    case 15516: AnswerDouble(result, v.GetGridOffsetY()); return S_OK;
    case 15518: AnswerBool(result, v.GetDisplayGridOutImage()); return S_OK;
    case 15520: AnswerDouble(result, v.GetPanX()); return S_OK;
    case 15521: AnswerDouble(result, v.GetPanY()); return S_OK;
    // The colour travels as a signed long. Put casts it back to COLORREF, so the bits survive a
    // read followed by a write.
    case 15524: AnswerLong(result, static_cast<LONG>(v.GetToolPreferredColor())); return S_OK;
    case 15538: AnswerBool(result, v.GetDisplaySafeAction()); return S_OK;
    case 15539: AnswerBool(result, v.GetDisplaySafeTitle()); return S_OK;
    case 15540: AnswerBool(result, v.GetDisplaySafeCrosshair()); return S_OK;
    case 15541: AnswerBool(result, v.GetSafeAreaOutside()); return S_OK;
    case 15542: AnswerDouble(result, v.GetSafeAreaAspectRatio()); return S_OK;
    case 15545: Answer(result, v.GetMouseZoomStepProperty()); return S_OK;
    case 15546: AnswerDouble(result, v.GetQuickZoomLevelProperty()); return S_OK;
    case 15605: AnswerBool(result, v.GetDisableViewerLUT()); return S_OK;
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

// Groups the numbers by the type their value is converted to, then picks the setter. Most branches
// return the setter's own result.
HRESULT CKQViewerAutomation::Put(DISPID id, DISPPARAMS* params)
{
    CKQViewer& v = *m_viewer;
    // After Arg this holds a plain number, which owns no memory, so no VariantClear is needed on
    // the way out.
    VARIANT a;
    switch (id) {
    case 15502:
    case 15503:
    case 15504:
    case 15505:
    case 15545: {
        // The conversion checks the range: 40000 doesn't fit a SHORT, so the write ends with
        // DISP_E_TYPEMISMATCH and the viewer isn't touched.
        if (!Arg(params, 0, VT_I2, &a))
            return DISP_E_TYPEMISMATCH;
        const SHORT s = a.iVal;
        // The last arm stands for 15545. A number added to the case labels above needs its own arm
        // here, or it would set the mouse zoom step.
        return id == 15502   ? v.SetDrawRed(s)
               : id == 15503 ? v.SetDrawGreen(s)
               : id == 15504 ? v.SetDrawBlue(s)
               : id == 15505 ? v.SetDrawAlpha(s)
                             : v.SetMouseZoomStepProperty(s);
    }
    case 15506:
    case 15507:
    case 15508:
    case 15510:
    case 15512:
    case 15517:
    case 15518:
    case 15524:
    case 15538:
    case 15539:
    case 15540:
    case 15541:
    case 15605: {
        // Switches are read as a long too, so that booleans and numbers both work: VARIANT_TRUE
        // becomes -1, and l != 0 makes it true. The grid and the safe area keep the number itself,
        // so 2 stays distinct from 1.
        if (!Arg(params, 0, VT_I4, &a))
            return DISP_E_TYPEMISMATCH;
        const LONG l = a.lVal;
        switch (id) {
        case 15506: return v.SetSquarePixelsProperty(l != 0);
        case 15507: return v.SetDisplayGrid(l);
        case 15508: return v.SetDisplayAligSystem(l != 0);
        case 15510: return v.SetDisplaySafeArea(l);
        case 15517: return v.SetLockGuidelines(l != 0);
        // Here the change notice is raised explicitly, and its result becomes the result of the
        // write.
        case 15512: v.SetDisplayPixelInfo(l != 0); return v.FireChanged(15512, TRUE);
        case 15518: return v.SetDisplayGridOutImage(l != 0);
        case 15524: return v.SetToolPreferredColor(static_cast<COLORREF>(l));
        case 15538: return v.SetDisplaySafeAction(l != 0);
        case 15539: return v.SetDisplaySafeTitle(l != 0);
        case 15540: return v.SetDisplaySafeCrosshair(l != 0);
        case 15541: return v.SetSafeAreaOutside(l != 0);
        // Reached for 15605, the one outer label without a case of its own.
        default: return v.SetDisableViewerLUT(l != 0);
        }
    }
    case 15513:
    case 15514:
    case 15515:
    case 15516:
    case 15520:
    case 15521:
    case 15542:
    case 15546: {
        if (!Arg(params, 0, VT_R8, &a))
            return DISP_E_TYPEMISMATCH;
        const double d = a.dblVal;
        switch (id) {
        case 15513: return v.SetGridStepX(d);
        case 15514: return v.SetGridStepY(d);
        case 15515: return v.SetGridOffsetX(d);
        case 15516: return v.SetGridOffsetY(d);
        case 15520: return v.SetPanX(d);
        case 15521: return v.SetPanY(d);
        case 15542: return v.SetSafeAreaAspectRatio(d);
        // Likewise the default for 15546, the remaining label of this group.
        default: return v.SetQuickZoomLevelProperty(d);
        }
    }
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT CKQViewerAutomation::Call(DISPID id, DISPPARAMS* params, VARIANT* result)
{
    CKQViewer& v = *m_viewer;
    VARIANT a, b, c;
    switch (id) {
    case 15500:
        // The || stops at the first argument that fails. A call with two arguments fails on the
        // third and gets DISP_E_TYPEMISMATCH, before the origin is touched.
        if (!Arg(params, 0, VT_I4, &a) || !Arg(params, 1, VT_R8, &b) || !Arg(params, 2, VT_R8, &c))
            return DISP_E_TYPEMISMATCH;
        return v.SetOrigin(a.lVal, b.dblVal, c.dblVal);
    case 15501:
        if (!Arg(params, 0, VT_I4, &a))
            return DISP_E_TYPEMISMATCH;
        v.EnableMenu(a.lVal != 0);
        return S_OK;
    case 15522:
        v.ResetPan();
        AnswerLong(result, 0);
        return S_OK;
    case 15543: return v.ToggleQuickZoom();
    case 15606: v.ViewerLUTID(); return S_OK;
    default:
        // Invoke sends 15544 here. Its argument counts only as zero or nonzero, so 5 and 1 give
        // the same step.
        if (!Arg(params, 0, VT_I4, &a))
            return DISP_E_TYPEMISMATCH;
        return v.ZoomStep(a.lVal != 0);
    }
}

/*
 * Answers reads, writes and method calls on the viewer's options, addressed by DISPID.
 * VWIsViewerOption tells whether an identifier belongs here, and the get, put and call functions
 * then work on the options held by the viewer passed in. The auto pan and zoom settings are the
 * exception: they live in ambient settings shared by viewers, reached through CKQCPMHelper.
 * Onion-skin values go through one table, so get and put share the same mapping from identifier to
 * field. A successful put ends by announcing the change through the viewer.
 */
#include <glaver/grab_buffer.h>
#include <glaver/viewer.h>
#include <glaver/viewer_options.h>

#include <corbel/cpm_helper.h>

#include <algorithm>

namespace {

constexpr DISPID kSnapToGrid = 15509;
constexpr DISPID kSnapToGuidelines = 15511;
constexpr DISPID kZoomFactor = 15519;
constexpr DISPID kViewGrabbedImage = 15523;
constexpr DISPID kAllowScalingImage = 15525;
constexpr DISPID kOnionSkinUsed = 15526;
// These two bound the range test in VWIsViewerOption and must match the first and last rows of
// kOnionRows.
constexpr DISPID kOnionFirst = 15527;
constexpr DISPID kOnionLast = 15537;
constexpr DISPID kGrabbedOpacity = 15036;
constexpr DISPID kGrabImage = 15037;
constexpr DISPID kResetGrabCrop = 15038;
constexpr DISPID kResetGrabPosition = 15039;
constexpr DISPID kSelectedGrabImage = 15040;
constexpr DISPID kAutoPanViewer = 15601;
constexpr DISPID kAutoZoomViewer = 15602;
constexpr DISPID kAutoThreshold = 15603;
constexpr DISPID kAutoSpeed = 15604;

enum class OptKind { Bool, Long, Double };

// The onion-skin rows in identifier order: each names the field of its type.
struct OptOnionRow {
    DISPID id;
    OptKind kind;
    // Exactly one of the three member pointers is set in a row, the one its kind names. The
    // switches on kind apply that pointer without a null test, so a mismatched row would go
    // through a null member pointer.
    BOOL CVWViewerOptions::*flag;
    LONG CVWViewerOptions::*count;
    double CVWViewerOptions::*percent;
};
// The identifiers run from 15527 to 15537 without a gap. VWIsViewerOption accepts that whole
// range, so an identifier dropped from the table would be claimed there and then refused by get
// and put.
const OptOnionRow kOnionRows[] = {
    {15527, OptKind::Long, nullptr, &CVWViewerOptions::framesBefore, nullptr},
    {15528, OptKind::Double, nullptr, nullptr, &CVWViewerOptions::startingOpacityBefore},
    {15529, OptKind::Double, nullptr, nullptr, &CVWViewerOptions::opacityFadeBefore},
    {15530, OptKind::Bool, &CVWViewerOptions::belowBefore, nullptr, nullptr},
    {15531, OptKind::Double, nullptr, nullptr, &CVWViewerOptions::opacityCurrent},
    {15532, OptKind::Long, nullptr, &CVWViewerOptions::framesAfter, nullptr},
    {15533, OptKind::Double, nullptr, nullptr, &CVWViewerOptions::startingOpacityAfter},
    {15534, OptKind::Double, nullptr, nullptr, &CVWViewerOptions::opacityFadeAfter},
    {15535, OptKind::Bool, &CVWViewerOptions::aboveAfter, nullptr, nullptr},
    {15536, OptKind::Long, nullptr, &CVWViewerOptions::stepFactorBefore, nullptr},
    {15537, OptKind::Long, nullptr, &CVWViewerOptions::stepFactorAfter, nullptr},
};

// A null result is accepted, for callers that don't want the value. VariantInit marks the variant
// empty without freeing what it held, so pass one that owns nothing. Automation's true is -1,
// hence VARIANT_TRUE rather than the BOOL itself.
void OptAnswerBool(VARIANT* result, BOOL value)
{
    if (!result)
        return;
    VariantInit(result);
    result->vt = VT_BOOL;
    result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void OptAnswerLong(VARIANT* result, LONG value)
{
    if (!result)
        return;
    VariantInit(result);
    result->vt = VT_I4;
    result->lVal = value;
}

void OptAnswerDouble(VARIANT* result, double value)
{
    if (!result)
        return;
    VariantInit(result);
    result->vt = VT_R8;
    result->dblVal = value;
}

// Leaves the input untouched and puts the converted copy in out; the text "12" asked for as VT_I4
// gives 12. After a conversion to VT_BSTR the caller owns the string and must clear it, while
// numbers need no clearing.
bool OptConvert(const VARIANT& in, VARTYPE type, VARIANT* out)
{
    VariantInit(out);
    return SUCCEEDED(VariantChangeType(out, &in, 0, type));
}

// The auto settings: the stored value when it reads, else the default.
template <class T> T OptAmbient(const wchar_t* name, T fallback)
{
    T value = fallback;
    // Only S_OK counts as a stored value. Other success codes also lead to the fallback, whatever
    // the call left in value.
    if (CKQCPMHelper().GetAmbientValue(name, value) != S_OK)
        return fallback;
    return value;
}

} // namespace

// With nothing stored the default 1 gives TRUE; a stored 0 gives FALSE and any other number TRUE.
BOOL VWGetAutoPanViewer()
{
    return OptAmbient<long>(L"Viewer Auto Pan", 1) != 0 ? TRUE : FALSE;
}

BOOL VWGetAutoZoomViewer()
{
    return OptAmbient<long>(L"Viewer Auto Zoom", 1) != 0 ? TRUE : FALSE;
}

double VWGetAutoPanZoomThreshold()
{
    return OptAmbient<double>(L"Viewer Auto Pan Zoom Threshold", 1.0);
}

double VWGetAutoPanZoomSpeed()
{
    return OptAmbient<double>(L"Viewer Auto Pan Zoom Speed", 4.0);
}

// True means that one of the functions below knows the identifier, not that each does. kGrabImage
// passes here, yet only VWCallViewerOption acts on it; VWGetViewerOption answers
// DISP_E_MEMBERNOTFOUND.
bool VWIsViewerOption(DISPID id)
{
    switch (id) {
    case kSnapToGrid:
    case kSnapToGuidelines:
    case kZoomFactor:
    case kViewGrabbedImage:
    case kAllowScalingImage:
    case kOnionSkinUsed:
    case kGrabbedOpacity:
    case kGrabImage:
    case kResetGrabCrop:
    case kResetGrabPosition:
    case kSelectedGrabImage:
    case kAutoPanViewer:
    case kAutoZoomViewer:
    case kAutoThreshold:
    case kAutoSpeed: return true;
    // 15530 lies inside the onion range and is accepted; 15538 is refused.
    default: return id >= kOnionFirst && id <= kOnionLast;
    }
}

HRESULT VWGetViewerOption(CKQViewer& viewer, DISPID id, VARIANT* result)
{
    const CVWViewerOptions& o = viewer.Options();
    switch (id) {
    case kSnapToGrid: OptAnswerBool(result, o.snapToGrid); return S_OK;
    case kSnapToGuidelines: OptAnswerBool(result, o.snapToGuidelines); return S_OK;
    // One number stands for both axes, matching the put, which sets x and y alike.
    case kZoomFactor: OptAnswerDouble(result, viewer.GetZoom().cx()); return S_OK;
    // The grab buffer's own view state wins when there is one; the stored flag answers only
    // without it.
    case kViewGrabbedImage: OptAnswerBool(result, o.grabBuffer ? o.grabBuffer->GetView() : o.viewGrabbedImage); return S_OK;
    case kOnionSkinUsed: OptAnswerBool(result, o.onionUsed); return S_OK;
    case kGrabbedOpacity: OptAnswerDouble(result, o.grabbedImageOpacity); return S_OK;
    case kSelectedGrabImage:
        // No comparison image is selected while the viewer has no grab buffer.
        if (result) {
            VariantInit(result);
            result->vt = VT_BSTR;
            // A null BSTR reads as an empty string by convention. Otherwise the caller receives a
            // new string and must free it.
            result->bstrVal = o.grabBuffer ? SysAllocString(o.grabBuffer->GetComparisonImageName().c_str()) : nullptr;
        }
        return S_OK;
    case kAutoPanViewer: OptAnswerBool(result, VWGetAutoPanViewer()); return S_OK;
    case kAutoZoomViewer: OptAnswerBool(result, VWGetAutoZoomViewer()); return S_OK;
    case kAutoThreshold: OptAnswerDouble(result, VWGetAutoPanZoomThreshold()); return S_OK;
    case kAutoSpeed: OptAnswerDouble(result, VWGetAutoPanZoomSpeed()); return S_OK;
    default: break;
    }
    for (const OptOnionRow& row : kOnionRows) {
        if (row.id != id)
            continue;
        switch (row.kind) {
        case OptKind::Bool: OptAnswerBool(result, o.*row.flag); break;
        case OptKind::Long: OptAnswerLong(result, o.*row.count); break;
        case OptKind::Double: OptAnswerDouble(result, o.*row.percent); break;
        }
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT VWPutViewerOption(CKQViewer& viewer, DISPID id, const VARIANT& value)
{
    CVWViewerOptions& o = viewer.Options();
    VARIANT v;
    // Bool is the starting guess for identifiers without a table row or a case below. It leads to
    // a VT_I4 conversion, where any nonzero value means on, so VARIANT_TRUE arrives as -1 and
    // still counts.
    OptKind kind = OptKind::Bool;
    for (const OptOnionRow& row : kOnionRows)
        if (row.id == id)
            kind = row.kind;
    switch (id) {
    case kZoomFactor:
    case kGrabbedOpacity:
    case kAutoThreshold:
    case kAutoSpeed: kind = OptKind::Double; break;
    case kSelectedGrabImage: {
        // Selecting needs the viewer's grab buffer.
        if (!o.grabBuffer)
            return E_POINTER;
        VARIANT text;
        if (!OptConvert(value, VT_BSTR, &text))
            return DISP_E_TYPEMISMATCH;
        o.grabBuffer->LoadComparisonImage(text.bstrVal);
        // Clears the string made by OptConvert once the buffer has used it.
        VariantClear(&text);
        viewer.FireChanged(kViewGrabbedImage, TRUE);
        return S_OK;
    }
    default: break;
    }
    // Two conversions serve the three kinds: Bool and Long both travel as VT_I4, Double as VT_R8.
    // The local that doesn't apply stays 0.
    const VARTYPE type = kind == OptKind::Double ? VT_R8 : VT_I4;
    if (!OptConvert(value, type, &v))
        return DISP_E_TYPEMISMATCH;
    const LONG l = type == VT_I4 ? v.lVal : 0;
    const double d = type == VT_R8 ? v.dblVal : 0;
    switch (id) {
    case kSnapToGrid: o.snapToGrid = l != 0; break;
    case kSnapToGuidelines: o.snapToGuidelines = l != 0; break;
    case kZoomFactor:
        viewer.SetZoom({d, d}, TRUE);
        viewer.FireViewportChanged(3);
        break;
    case kViewGrabbedImage: {
        const BOOL previous = o.viewGrabbedImage;
        // The grabbed image and onion skinning exclude each other. Turning this one on first turns
        // the other off and announces that too, so listeners see both changes; kOnionSkinUsed does
        // the same in reverse.
        if (l != 0 && o.onionUsed) {
            o.onionUsed = FALSE;
            viewer.FireChanged(kOnionSkinUsed, TRUE);
        }
        o.viewGrabbedImage = l != 0;
        if (o.grabBuffer)
            o.grabBuffer->SetView(o.viewGrabbedImage);
        viewer.FireChanged(kViewGrabbedImage, TRUE);
        // The answer reflects the state before the call, whatever the new value: S_FALSE if the
        // image was already on, S_OK if it was off. Both are success codes.
        return previous ? S_FALSE : S_OK;
    }
    case kOnionSkinUsed:
        if (l != 0 && o.viewGrabbedImage) {
            o.viewGrabbedImage = FALSE;
            if (o.grabBuffer)
                o.grabBuffer->SetView(FALSE);
            viewer.FireChanged(kViewGrabbedImage, TRUE);
        }
        o.onionUsed = l != 0;
        break;
    case kGrabbedOpacity:
        // The grab buffer follows the change notification.
        o.grabbedImageOpacity = d;
        break;
    // Normalised to 0 or 1 before storing, so VARIANT_TRUE is kept as 1.
    case kAutoPanViewer: CKQCPMHelper().SetValue(L"Viewer Auto Pan", static_cast<long>(l != 0)); break;
    case kAutoZoomViewer: CKQCPMHelper().SetValue(L"Viewer Auto Zoom", static_cast<long>(l != 0)); break;
    // Negative input is stored as zero: -2.5 becomes 0.0, 3.5 stays 3.5.
    case kAutoThreshold: CKQCPMHelper().SetValue(L"Viewer Auto Pan Zoom Threshold", std::max(d, 0.0)); break;
    case kAutoSpeed: CKQCPMHelper().SetValue(L"Viewer Auto Pan Zoom Speed", std::max(d, 0.0)); break;
    default: {
        bool found = false;
        for (const OptOnionRow& row : kOnionRows) {
            if (row.id != id)
                continue;
            found = true;
            switch (row.kind) {
            case OptKind::Bool: o.*row.flag = l != 0; break;
            case OptKind::Long: o.*row.count = l; break;
            case OptKind::Double: o.*row.percent = d; break;
            }
        }
        // Leaves before the notification, so an unknown identifier is never announced as changed.
        if (!found)
            return DISP_E_MEMBERNOTFOUND;
    }
    }
    // The put succeeds or fails with the notification; the new value is already stored by then.
    return viewer.FireChanged(id, TRUE);
}

// Handles the identifiers that act as methods. Only kAllowScalingImage takes an argument, and a
// missing one is reported as a type mismatch.
HRESULT VWCallViewerOption(CKQViewer& viewer, DISPID id, const VARIANT* argument)
{
    switch (id) {
    case kAllowScalingImage: {
        VARIANT v;
        if (!argument || !OptConvert(*argument, VT_I4, &v))
            return DISP_E_TYPEMISMATCH;
        viewer.Options().allowScalingImage = v.lVal != 0;
        return S_OK;
    }
    case kGrabImage:
    case kResetGrabCrop:
    case kResetGrabPosition: {
        // Without a grab buffer there is nothing to grab or reset.
        CGrabBuffer* grab = viewer.Options().grabBuffer;
        if (!grab)
            return S_OK;
        if (id == kGrabImage) {
            grab->Grab();
            // Read back after Grab, since the grab may change the view state; reading earlier
            // would store and announce a stale flag.
            viewer.Options().viewGrabbedImage = grab->GetView();
            viewer.FireChanged(kViewGrabbedImage, TRUE);
        } else if (id == kResetGrabCrop) {
            grab->ResetPositionAndCrop();
        } else {
            grab->ResetPosition();
        }
        return S_OK;
    }
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

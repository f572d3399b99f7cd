// The viewer settings that only the viewer stores: snapping, onion skinning,
// the comparison image's view and the auto pan and zoom switches. Scripts,
// the property control and the pages reach them through the viewer's
// automation, which announces every change.
#pragma once

#include <corbel/kq_menu.h>
#include <platform/com.h>
#include <platform/variant.h>

#include <functional>
#include <string>

class CKQViewer;
class CGrabBuffer;

struct CVWViewerOptions {
    BOOL snapToGrid = FALSE;
    BOOL snapToGuidelines = FALSE;
    BOOL allowScalingImage = FALSE;
    // Onion skinning: frames before and after the current one, each side's
    // starting opacity and fade in percent, and every how many frames.
    BOOL onionUsed = FALSE;
    LONG framesBefore = 2;
    double startingOpacityBefore = 25;
    double opacityFadeBefore = 10;
    BOOL belowBefore = TRUE;
    double opacityCurrent = 50;
    LONG framesAfter = 2;
    double startingOpacityAfter = 25;
    double opacityFadeAfter = 10;
    BOOL aboveAfter = FALSE;
    LONG stepFactorBefore = 1;
    LONG stepFactorAfter = 1;
    // The comparison image.
    BOOL viewGrabbedImage = FALSE;
    double grabbedImageOpacity = 50;
    // Set for a viewer launched on its own (it offers only the two viewer pages).
    BOOL launched = FALSE;
    // The context menu, loaded once when first asked for; and where commands
    // that are not the viewer's own go (the window that holds the viewer).
    CKqMenu contextMenu;
    std::function<void(UINT)> forwardCommand;
    // The comparison image layer while one is attached (not counted).
    CGrabBuffer* grabBuffer = nullptr;
};

// Answers whether the identifier is one of the properties or methods served here.
bool VWIsViewerOption(DISPID id);
// Property reads and writes of those identifiers; the writes announce the change.
HRESULT VWGetViewerOption(CKQViewer& viewer, DISPID id, VARIANT* result);
HRESULT VWPutViewerOption(CKQViewer& viewer, DISPID id, const VARIANT& value);
// The methods among them (AllowScalingImage, GrabImage, the two resets).
HRESULT VWCallViewerOption(CKQViewer& viewer, DISPID id, const VARIANT* argument);

// The auto pan and zoom switches, kept in the current properties.
BOOL VWGetAutoPanViewer();
BOOL VWGetAutoZoomViewer();
double VWGetAutoPanZoomThreshold();
double VWGetAutoPanZoomSpeed();

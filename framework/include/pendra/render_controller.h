// Reading and setting a node's rendering parameters without knowing which
// face it offers: through its render controller, and for the real-time data
// family through its image when it has no controller. Beside them the edit
// brace helpers that work on any node.
#pragma once

#include <corbel/node_queries.h>
#include <platform/com.h>

// The render-controller family: E_POINTER for a null node (and for a null
// output of the alpha and format getters); S_OK whether or not the node has a
// controller (a getter then leaves its outputs alone).
HRESULT KQRenderControllerGetRes(IUnknown* node, LONG* x, LONG* y);
HRESULT KQRenderControllerSetRes(IUnknown* node, LONG x, LONG y);
HRESULT KQRenderControllerGetPos(IUnknown* node, double* x, double* y);
HRESULT KQRenderControllerSetPos(IUnknown* node, double x, double y);
HRESULT KQRenderControllerGetSize(IUnknown* node, double* w, double* h);
HRESULT KQRenderControllerSetSize(IUnknown* node, double w, double h);
HRESULT KQRenderControllerSetFrame(IUnknown* node, LONGLONG frame);
HRESULT KQRenderControllerGetPremultAlpha(IUnknown* node, LONG* premultiplied);
HRESULT KQRenderControllerSetPremultAlpha(IUnknown* node, LONG premultiplied);
HRESULT KQRenderControllerGetFilledAlpha(IUnknown* node, LONG* filled);
HRESULT KQRenderControllerSetFilledAlpha(IUnknown* node, LONG filled);
HRESULT KQRenderControllerGetFormat(IUnknown* node, GUID* format);
HRESULT KQRenderControllerSetFormat(IUnknown* node, REFGUID format);

// The real-time data family: E_POINTER for a null node; the controller's
// result, else the image's, else the failed query's.
HRESULT KQRTDataGetFormat(IUnknown* node, GUID* format);
HRESULT KQRTDataSetFormat(IUnknown* node, REFGUID format);
HRESULT KQRTDataGetRes(IUnknown* node, LONG* x, LONG* y);
HRESULT KQRTDataSetRes(IUnknown* node, LONG x, LONG y);
HRESULT KQRTDataGetSize(IUnknown* node, double* w, double* h);
HRESULT KQRTDataSetSize(IUnknown* node, double w, double h);
HRESULT KQRTDataGetPos(IUnknown* node, double* x, double* y);
HRESULT KQRTDataSetPos(IUnknown* node, double x, double y);
HRESULT KQRTDataGetFilledAlpha(IUnknown* node, LONG* filled);
HRESULT KQRTDataSetFilledAlpha(IUnknown* node, LONG filled);
HRESULT KQRTDataGetPremultAlpha(IUnknown* node, LONG* premultiplied);
HRESULT KQRTDataSetPremultAlpha(IUnknown* node, LONG premultiplied);

// Edit braces of any node: counts and modes are 0 for a null node or one
// without braces; open and close give E_POINTER and S_FALSE for those.
ULONG KQGetNumEditBraces(IUnknown* node);
ULONG KQGetEditBraceModes(IUnknown* node);
HRESULT KQOpenEditBrace(IUnknown* node, ULONG mode);
HRESULT KQCloseEditBrace(IUnknown* node);

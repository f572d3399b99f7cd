// Drag and drop onto a viewer: each drag notification becomes a drop event
// offered to the viewer's layers from the top down until one takes it.
#pragma once

#include <glaver/viewer.h>

// Drop effects, as the layers write them.
constexpr DWORD VWDROPEFFECT_NONE = 0;
constexpr DWORD VWDROPEFFECT_COPY = 1;
constexpr DWORD VWDROPEFFECT_MOVE = 2;
constexpr DWORD VWDROPEFFECT_LINK = 4;

// Enter and over answer the effect the topmost taking layer allows, 0 when none takes it.
DWORD VWViewerDragEnter(CKQViewer& viewer, const QMimeData* data, DWORD keyState, const POINT& point);
DWORD VWViewerDragOver(CKQViewer& viewer, const QMimeData* data, DWORD keyState, const POINT& point);
// Every layer is told, the topmost first; the answer is the bottom layer's.
HRESULT VWViewerDragLeave(CKQViewer& viewer);
// TRUE when a layer took the drop.
BOOL VWViewerDrop(CKQViewer& viewer, const QMimeData* data, DWORD effect, const POINT& point);
// The viewer does not scroll while dragging.
DWORD VWViewerDragScroll(CKQViewer& viewer, DWORD keyState, const POINT& point);

// Blits of images onto viewer surfaces, plain-colour fills of a surface, and
// box copies between images.
#pragma once

#include <glaver/surface_ops.h>

#include <pendra/ui_region.h>

extern "C" {
void vwImageBlitToSurface(IViewerSurface* surface, IKQImage* image);
void vwImageFieldBlitToSurface(IViewerSurface* surface, IKQImage* image, DWORD field);
void vwImageBoxBlitToSurface(IViewerSurface* surface, IKQImage* image, const tagVWBOX2D* box);
// An index outside the table is refused: nothing is drawn.
void vwSurfaceBlitToSurface(tagVWPIXELCONVERTER& converter, int index);
void vwSurfaceFieldBlitToSurface(tagVWPIXELCONVERTER& converter, int index, DWORD field);
int vwIsVideoHalSurface(IViewerSurface* surface);
int vwGetHWSurfaceTypes(IViewerSurface* surface);
// Colours are 0x00BBGGRR.
void vwSurfaceFill(IViewerSurface* surface, COLORREF color);
void vwSurfaceFillBox(IViewerSurface* surface, COLORREF color, const RECT* rect);
// Only a surface with a device context is filled this way.
void vwSurfaceFillRgn(IViewerSurface* surface, COLORREF color, HRGN region);
void vwImageBoxCopy(IKQImage* imageA, const tagVWPOINT2D* posA, const tagVWSIZE2D* size, IKQImage* imageB,
                    const tagVWPOINT2D* posB);
void vwImageBoxCopyRCS(IKQImage* imageA, IKQImage* imageB, const POINT* pointA, const POINT* pointB, const SIZE* size);
}

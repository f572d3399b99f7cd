// Putting an RGBA image onto a viewer surface: inside a box or the surface's
// update region, one video field or the whole frame, copied or blended with
// an opacity. Direct surfaces are written row by row through the row tables;
// image surfaces are composited by the image library's pan-zoom transforms.
#pragma once

#include <glaver/pixel_rows.h>
#include <glaver/surface.h>

#include <kestral/bbox2.h>

// The field the viewer settings select.
constexpr DWORD VW_FIELD_FROM_SETTINGS = 0xFFFFFFFF;

extern "C" {
void vwImageBlendWithSurface(IViewerSurface* surface, IKQImage* image, BYTE opacity, const tagVWBOX2D* box);
void vwImageBoxBlendWithSurface(IViewerSurface* surface, IKQImage* image, const tagVWBOX2D* box, BYTE opacity);
void vwImageFieldBlendWithSurface(IViewerSurface* surface, IKQImage* image, DWORD field, BYTE opacity);
void vwOperateImageBoxFieldWithKQImageSurface(IViewerSurface* surface, IKQImage* image, const tagVWBOX2D* box,
                                              DWORD field, BYTE opacity);
}

void vwOperateImageFieldWithSurface(IViewerSurface* surface, IKQImage* image, DWORD field, VWROWFUNCTION* table,
                                    tagVWPIXELCONVERTER& converter, const tagVWBOX2D* box);
void vwOperateImageBoxFieldWithSurface(IViewerSurface* surface, IKQImage* image, const tagVWBOX2D* box, DWORD field,
                                       tagVWPIXELCONVERTER& converter, VWROWFUNCTION* table);
void vwOperateImageBoxFieldWithDirectSurface(IViewerSurface* surface, IKQImage* image, const tagVWBOX2D* box,
                                             DWORD field, tagVWPIXELCONVERTER& converter, VWROWFUNCTION* table);
void vwOperateSurfaceWithSurface(tagVWPIXELCONVERTER& converter, VWROWFUNCTION row);
void vwOperateSurfaceFieldWithSurface(tagVWPIXELCONVERTER& converter, VWROWFUNCTION row, DWORD field);

// Mixes the source image into the destination in place with the opacity (0 to 1): the region is
// in the destination's pixels, the source is read from the source offset. E_POINTER without
// either image, S_OK when the blend ran, E_FAIL otherwise.
HRESULT vwBlendImageIntoImage(IKQImage* destination, IKQImage* source, double opacity, const qbILBbox2l& region,
                              const qbILVector2l& sourceOffset);

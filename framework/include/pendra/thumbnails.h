// Thumbnails of effects, clips and presets as images or bitmap handles: from
// a bitmap, from an object's property container or its "KQThumbnail" method,
// and from the thumbnail stored in a compound file.
#pragma once

#include <pendra/small_services.h>

#include <oskel/oskel.h>
#include <platform/gdi.h>
#include <platform/storage.h>
#include <platform/variant.h>

// The automation method that draws an operator's thumbnail into an image.
constexpr DISPID DISPID_KQTHUMBNAIL = 5300;

// Stretches the bitmap over the whole image, which must hold 32-bit RGBA
// pixels; its rows come from the bitmap's bottom row up.
HRESULT KQGetThumbnailFromPlugIn(HBITMAP bitmap, IKQImage* image);
// S_FALSE and no image when the object has no thumbnail to give.
HRESULT KQGetThumbnailFromObject(IUnknown* object, LONG width, LONG height, const GUID& pixelFormat, IKQImage** out);
HRESULT KQGetKqImageFromThumbnail(HBITMAP bitmap, LONG width, LONG height, const GUID& pixelFormat, IKQImage** out);
// The same operation under the name some callers use.
inline HRESULT KQGetDsImageFromThumbnail(HBITMAP bitmap, LONG width, LONG height, const GUID& pixelFormat,
                                         IKQImage** out)
{
    return KQGetKqImageFromThumbnail(bitmap, width, height, pixelFormat, out);
}

// The caller owns the bitmaps these answer; null when there is none.
HBITMAP KQGetThumbnailFromStorage(IStorage* storage);
HBITMAP KQGetThumbnailFromFile(const wchar_t* path);
HBITMAP DuplicateHBitmap(HBITMAP bitmap);
// The bitmap of the object's property tree (not the caller's to delete);
// isHost tells whether the object hosts a plug-in.
HBITMAP KqGetHBitmap(IUnknown* object, BOOL* isHost);

// Bitmap resource `resourceId` of `module` into the destination image, which
// keeps its format and size: with `scale` stretched over it, else centred at
// its own size (cut where the destination is smaller; the rest of the
// destination keeps its pixels). E_POINTER for a null destination; E_FAIL
// when the module has no such bitmap.
HRESULT KQReadResourceBitmap(HINSTANCE module, UINT resourceId, IKQImage* destination, BOOL scale,
                             qbILInterpolationType interpolation);

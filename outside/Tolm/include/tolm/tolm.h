// Image conversion on several threads: the image library's conversion cut into
// bands of rows, with the same arguments and the same result.
#pragma once

#include <oskel/oskel.h>

class CTolmMultiThreadingService {
public:
    static HRESULT qbILConvertImageTolm(IUnknown* source, REFIID iid, void** image, const GUID& format, DWORD flags,
                                        DWORD mask);
    static HRESULT qbILConvertImageTolm(IUnknown* source, IUnknown* target, const GUID& format, DWORD flags,
                                        const qbILBox* box, const qbILPoint* offset, DWORD mask);
    // The source's pixels (or those inside box) into the target at the offset, in
    // the target's format: the conversion that keeps the target's format.
    static HRESULT qbILCopyImageTolm(IUnknown* source, IUnknown* target, const qbILBox* box, const qbILPoint* offset,
                                     DWORD mask);
    static HRESULT qbILFillImageWithColorTolm(IUnknown* image, const qbILColor& colour, DWORD mask, const qbILBox* box,
                                              const qbILBox* box2);
    // Scales the source by (scale x, scale y) into the target so that the source's
    // centre lands on (centre x, centre y) of the target (pixels from the
    // top-left); the target inside box (null: all of it), moved by the offset, is
    // first filled with the background colour. Rotation other than 0 answers
    // E_NOTIMPL; interpolation is the scaler's own.
    static HRESULT qbILPanZoomHelperTolm(IUnknown* source, IUnknown* target, double scaleX, double scaleY,
                                         double centreX, double centreY, LONG interpolation, double rotation,
                                         const qbILBox* box, const qbILPoint* offset, DWORD mask,
                                         const qbILColor& background);
    // Runs the callback once per band of `rows` rows (first row, row count,
    // argument) on the service's threads; the first failure, else S_OK when any
    // band answered S_OK, else S_FALSE.
    using BandCallback = HRESULT (*)(LONG firstRow, LONG rowCount, void* argument);
    static HRESULT Tolm(BandCallback callback, LONG rows, void* argument);
    // Threads the service uses at most (the machine's cores).
    static unsigned ThreadCount();
};

// Other names under which callers reach the same operation.
inline HRESULT qbILConvertImageMT(IUnknown* source, REFIID iid, void** image, const GUID& format, DWORD flags,
                                  DWORD mask)
{
    return CTolmMultiThreadingService::qbILConvertImageTolm(source, iid, image, format, flags, mask);
}
inline HRESULT qbILConvertImageMT(IUnknown* source, IUnknown* target, const GUID& format, DWORD flags,
                                  const qbILBox* box, const qbILPoint* offset, DWORD mask)
{
    return CTolmMultiThreadingService::qbILConvertImageTolm(source, target, format, flags, box, offset, mask);
}

// The pan-zoom of the threading service as the HAL's nodes ask for it: the
// source scaled by (scale x, scale y) and moved by (offset x, offset y), so
// that a source point p lands on scale * p + offset of the target; the rest of
// the target takes the colour (null: transparent black).
class CMTMultiThreadingService {
public:
    static HRESULT qbILPanZoomHelperMT(IUnknown* source, IUnknown* target, double scaleX, double scaleY, double offsetX,
                                       double offsetY, LONG interpolation, double zoom, const qbILBox* box,
                                       const qbILPoint* vector, DWORD mask, const qbILColor* colour)
    {
        if (zoom != 1.0)
            return E_NOTIMPL;
        LONG width = 0, height = 0;
        IKQImage* image = nullptr;
        if (!source || FAILED(source->QueryInterface(IID_IKQImage, reinterpret_cast<void**>(&image))) || !image)
            return E_POINTER;
        image->GetSize(&width, &height);
        image->Release();
        const qbILColor background = colour ? *colour : qbILColor(0, 0, 0, 0);
        return CTolmMultiThreadingService::qbILPanZoomHelperTolm(
            source, target, scaleX, scaleY, scaleX * width / 2.0 + offsetX, scaleY * height / 2.0 + offsetY,
            interpolation, 0.0, box, vector, mask, background);
    }
};

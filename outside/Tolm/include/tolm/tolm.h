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

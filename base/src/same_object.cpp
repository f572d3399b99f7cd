/*
 * Tells whether two interface pointers lead to one COM object by asking both for the same identity
 * interface and comparing the pointers returned; a null argument or failed query gives 0.
 */
#include <kestral/same_object.h>

#include <kestral/image_ids.h>

LONG vemtIsSameObject(IUnknown* a, IUnknown* b)
{
    if (!a || !b)
        return 0;
    IUnknown* ua = nullptr;
    if (FAILED(a->QueryInterface(IID_vemtIUnknown, reinterpret_cast<void**>(&ua))) || !ua)
        return 0;
    IUnknown* ub = nullptr;
    if (FAILED(b->QueryInterface(IID_vemtIUnknown, reinterpret_cast<void**>(&ub))) || !ub) {
        ua->Release();
        return 0;
    }
    const bool same = ua == ub;
    ua->Release();
    ub->Release();
    return same ? 1 : 0;
}

/*
 * Makes no wrapper for any mob kind: nulls the result, returns E_NOTIMPL.
 */
#include "omf/mob_factory.h"

namespace KO {

HRESULT MakeMobWrapper(LONG, omfMobObj_t, omfObject_t, HJ::ContainerIF*, const GUID&, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
}

} // namespace KO

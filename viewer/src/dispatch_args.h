// Arguments of automation calls in the order the caller wrote them (automation
// passes them last first).
#pragma once

#include <platform/variant.h>

namespace glaver::detail {

// Argument i as a double; false when it is missing or not a number.
inline bool DispatchDouble(DISPPARAMS* params, UINT i, double* value)
{
    if (!params || i >= params->cArgs)
        return false;
    VARIANT copy;
    VariantInit(&copy);
    const bool ok = SUCCEEDED(VariantChangeType(&copy, &params->rgvarg[params->cArgs - 1 - i], 0, VT_R8));
    if (ok)
        *value = copy.dblVal;
    VariantClear(&copy);
    return ok;
}

} // namespace glaver::detail

// Internal access to the generic-object registry for its tests.
#pragma once

#include <platform/wintypes.h>

namespace corbel::detail {

// Sets the number last given out in the order of creation.
void SetGenericObjectCounter(DWORD value);
// The creation number of the class's entry; 0 when it has no object or no entry.
DWORD GenericObjectNumber(const GUID& clsid);

} // namespace corbel::detail

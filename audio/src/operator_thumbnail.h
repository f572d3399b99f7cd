// The picture shown for the audio operators and for an effect host that holds
// no effect: bitmap resource 166 of the module, drawn when first asked for.
#pragma once

#include <platform/gdi.h>

namespace sonvar {

inline constexpr UINT IDB_OPERATOR_THUMBNAIL = 166;

// A new bitmap of resource 166 (the caller deletes it), or null.
HBITMAP LoadOperatorThumbnail();

} // namespace sonvar

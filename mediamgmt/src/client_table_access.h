// How the quality caches reach the process's client media table; a test
// swaps the lookup for its own table and puts it back.
#pragma once

#include <platform/com.h>

namespace vusk {

using ClientTableGetter = HRESULT (*)(REFIID iid, void** out);

ClientTableGetter& ClientTableAccess();

} // namespace vusk

// The client side of the library for the interchange library: loading and
// unloading it at run time, and its entry points, which load it on first use.
#pragma once

#include "aafsdk/aaf_entry_points.h"

#include <string>

namespace aafsdk {

// The library's file name on this system ("AAFCOAPI.dll" elsewhere), found by the loader's search order.
inline constexpr const char* kDefaultLibraryName = "libAAFCOAPI.so";

// Loads the library by name (null: the default) and resolves every entry point.
// 0x80120311 when it is already loaded, 0x80120310 when it cannot be loaded,
// 0x80120312 when an entry point is missing (the library is then let go).
HRESULT AAFLoad(const char* libraryName = nullptr);
// Lets the library go; 0x80120310 when it was not loaded.
HRESULT AAFUnload();
bool AAFIsLoaded();
// Why the library file found beside this module was not handed to the loader (its
// path and what keeps it from loading: "<path> is cut: ..."), as the last load found
// it; empty when that load found none or a whole library. A library cut short would
// fault the process inside the loader.
std::string AAFLoadFault();

} // namespace aafsdk

// The entry points, with C++ linkage so they never stand in for the library's own.
#define AAF_CLIENT_DECLARE(name, params, args) HRESULT name params;
AAF_ENTRY_POINT_TABLE(AAF_CLIENT_DECLARE)
#undef AAF_CLIENT_DECLARE

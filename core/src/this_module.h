// corbel's own module: its handle and file name, for the registry keys and
// version texts that name corbel itself.
#pragma once

#include <platform/wintypes.h>

#include <string>

namespace corbel {

HMODULE ThisModule();
std::wstring ThisModulePath();

} // namespace corbel

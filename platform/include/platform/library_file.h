// Telling a loadable library from any other file before handing it to the loader.
#pragma once

#include <string>

namespace platform {

// True when the file (UTF-8 path) begins with the header of a shared library
// for this machine's loader: ELF, of the shared-object type (which programs
// built position-independent share; the loader refuses those).
bool IsSharedLibraryFile(const std::string& path);

} // namespace platform

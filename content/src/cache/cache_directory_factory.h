// The class factory of the cache-manager directory. Its files build apart
// from the module's batches (they meet media management's channel records),
// so the module reaches the directory only through this.
#pragma once

#include <platform/com.h>

namespace dovrik {

IClassFactory* MakeCacheMgrDirectoryFactory();

} // namespace dovrik

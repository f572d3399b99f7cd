// The class factories of the graph nodes of shared effects. Their own files
// build apart from the module's batches, so the module's class table reaches
// them only through these.
#pragma once

#include <platform/com.h>

namespace dovrik {

IClassFactory* MakeEffectHolderFactory();
IClassFactory* MakeSharedShellFactory();

} // namespace dovrik

// The class factories of the graph nodes of shared effects, and what the
// manager asks of the operator framework. Their own files build apart from the
// module's batches, so the module reaches them only through these.
#pragma once

#include <platform/com.h>

namespace dovrik {

IClassFactory* MakeEffectHolderFactory();
IClassFactory* MakeSharedShellFactory();

// Expands the innermost effect operator of the holder in place, when it can be
// expanded: S_OK when it was, S_FALSE when the effect is edited elsewhere.
HRESULT ExpandHeldEffect(IUnknown* holder);

} // namespace dovrik

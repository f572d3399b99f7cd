// Class extensions of plug-in modules: which extension class extends which AAF
// class, and the extension objects aggregated under the objects of those classes.
#pragma once

#include "store.h"

#include <platform/module.h>

namespace aafimpl {

// Learns the class extensions of a loaded plug-in module through its entry
// points. A module without them (one that only registers itself) adds none.
HRESULT RegisterPluginClasses(HMODULE module);

// The facet of interface `iid` that the extension aggregated under `obj`
// answers, made with the extension on first need; null when there is none.
FacetBase* MakeExtensionFacet(ObjNode* obj, REFIID iid);

} // namespace aafimpl

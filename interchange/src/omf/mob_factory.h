// The wrappers of the OMF layer's mob classes, made for a mob found in a file.
#pragma once

#include "tessel/omf/object.h"

namespace KO {

// Wraps the toolkit mob (and the auxiliary object, null for none) in the class
// of a mob kind (1 tape, 2 file, 3 master), bound to the container and asked
// for `iid`. E_NOTIMPL for a kind the layer has no class for.
HRESULT MakeMobWrapper(LONG kind, omfMobObj_t mob, omfObject_t auxiliary, HJ::ContainerIF* container, const GUID& iid,
                       void** out);

} // namespace KO

// The top-level elements of an opened container as the composition parser
// walks them: one file element ("Root") whose children are a mob element per
// mob. Lists end with 0x80120107, as the toolkits' element enumerators do.
#pragma once

#include "tessel/interfaces.h"

namespace HJ {

// An enumerator over the container's one file element; the container is held
// for as long as any element lives.
HRESULT CreateContainerElements(ContainerIF* container, EnumElementsIF** out);

} // namespace HJ

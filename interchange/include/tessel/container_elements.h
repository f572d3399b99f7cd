// The top-level elements of an opened container as the composition parser
// walks them: one file element whose children are a mob element per mob.
#pragma once

#include "tessel/interfaces.h"

namespace HJ {

// An enumerator over the container's one file element; the container is held
// for as long as any element lives.
HRESULT CreateContainerElements(ContainerIF* container, EnumElementsIF** out);

} // namespace HJ

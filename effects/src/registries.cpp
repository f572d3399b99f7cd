#include "zrk/effect_definitions.h"
#include "zrk/parameter_definitions.h"

// The process-wide registries, defined together so that the effects are built
// first and the parameters second, and destroyed in the reverse order.
ZRKEffectDefinitions g_ZRKEffectDefs;
ZRKParameterDefinitions gZRKParameterDefs;

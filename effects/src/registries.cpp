#include "zrk/effect_definitions.h"
#include "zrk/parameter_definitions.h"

// The process-wide registries, each filling itself at its first use, destroyed
// in the reverse order of their definitions.
ZRKEffectDefinitions g_ZRKEffectDefs;
ZRKParameterDefinitions gZRKParameterDefs;

#include "zrk/parameter_definitions.h"

// The process-wide registries, defined together so that their construction
// and destruction order is fixed.
ZRKParameterDefinitions gZRKParameterDefs;

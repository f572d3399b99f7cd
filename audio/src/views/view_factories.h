// The class factories of the module's views.
#pragma once

#include <platform/com.h>

namespace sonvar {

IClassFactory* KQCreateMixerViewFactory();

} // namespace sonvar

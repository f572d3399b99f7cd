// The class factories of the module's views.
#pragma once

#include <platform/com.h>

namespace sonvar {

IClassFactory* KQCreateMixerViewFactory();
IClassFactory* KQCreateVuPageFactory();
IClassFactory* KQCreateOutputViewFactory();
IClassFactory* KQCreateSurroundViewFactory();
IClassFactory* KQCreateMonitorViewFactory();
// The level meter page's dialog template, registered with the module.
void KQRegisterVuPageDialog();

} // namespace sonvar

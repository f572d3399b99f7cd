// The module's property-page classes: their factories, registration and
// dialog templates.
#pragma once

#include <platform/com.h>

namespace sonvar {

// The pages' classes, by identifier; null for others.
IClassFactory* KQCreatePageFactory(REFCLSID clsid);
HRESULT KQUpdatePageRegistry(bool reg);
// The dialogs' sizes, registered with the module's resources.
void KQRegisterPageDialogs();
void KQUnregisterPageDialogs();

} // namespace sonvar

// Scripting objects with one interface of their own on the COM-object base:
// they answer their interface and leave every other request, and the count,
// to the base.
#pragma once

#include <corbel/com_object.h>

namespace dovrik {

template <class Interface, const IID& kIid> using CKQScriptObject = CKQCOMFace<Interface, kIid>;

} // namespace dovrik

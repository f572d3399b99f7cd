// Defining the editing system's own AAF classes in a file's dictionary.
#pragma once

#include <aafsdk/aaf_interfaces.h>

#include <functional>

namespace KA {

// Defines the concrete class `id` named `name` under `parent`, unless the
// dictionary has it already (S_OK at once). `addProperties`, when given,
// registers the class's own properties (with the dictionary to look types
// up in) before the class is registered; its failure is returned.
HRESULT RegisterVendorClass(IAAFDictionary* dictionary, const aafUID_t& id, const aafUID_t& parent, const char16_t* name,
                            const std::function<HRESULT(IAAFDictionary*, IAAFClassDef*)>& addProperties = {});

} // namespace KA

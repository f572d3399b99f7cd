// The library's own map instantiations, exported for every module.
#include "kestral/collections/map_guid_to_int32.h"
#include "kestral/collections/map_guid_to_ptr.h"
#include "kestral/collections/map_int32_to_int32.h"
#include "kestral/collections/map_int32_to_ptr.h"
#include "kestral/collections/map_ptr_to_int32.h"
#include "kestral/collections/ptr_to_ptr_map.h"

// Explicit instantiation compiles the member functions of each map here, including those this
// library does not call itself.
template class CKQMap<void*, void*, void*, void*>;
template class CKQMap<void*, void*, int, int>;
template class CKQMap<int, int, int, int>;
template class CKQMap<int, int, void*, void*>;
// GUID keys are named by const reference in the second argument, where the pointer and int keys
// are plain values.
template class CKQMap<GUID, const GUID&, void*, void*>;
template class CKQMap<GUID, const GUID&, int, int>;

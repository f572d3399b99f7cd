// The library's own array instantiations, exported for every module.
#include "kestral/collections/int32_array.h"
#include "kestral/collections/ptr_array.h"

template class CKQArray<void*, void*>;
template class CKQArray<int, int>;

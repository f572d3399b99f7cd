// The library's own list instantiations, exported for every module.
#include "kestral/collections/int32_list.h"
#include "kestral/collections/ptr_list.h"

template class CKQList<void*, void*>;
template class CKQList<int, int>;

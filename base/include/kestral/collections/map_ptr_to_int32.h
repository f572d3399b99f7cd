// Hash map from untyped pointers to 32-bit integers.
#pragma once

#include "kestral/collections/map.h"

extern template class CKQMap<void*, void*, int, int>;

class CKQMapPtrToInt32 : public CKQMap<void*, void*, int, int> {
public:
    using CKQMap::CKQMap;
};

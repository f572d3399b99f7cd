// Hash map from 32-bit integers to untyped pointers.
#pragma once

#include "kestral/collections/map.h"

extern template class CKQMap<int, int, void*, void*>;

class CKQMapInt32ToPtr : public CKQMap<int, int, void*, void*> {
public:
    using CKQMap::CKQMap;
};

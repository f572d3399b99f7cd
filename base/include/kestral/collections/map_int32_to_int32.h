// Hash map from 32-bit integers to 32-bit integers.
#pragma once

#include "kestral/collections/map.h"

extern template class CKQMap<int, int, int, int>;

class CKQMapInt32ToInt32 : public CKQMap<int, int, int, int> {
public:
    using CKQMap::CKQMap;
};

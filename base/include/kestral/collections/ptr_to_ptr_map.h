// Hash map from untyped pointers to untyped pointers.
#pragma once

#include "kestral/collections/map.h"

extern template class CKQMap<void*, void*, void*, void*>;

class CKQPtrToPtrMap : public CKQMap<void*, void*, void*, void*> {
public:
    using CKQMap::CKQMap;
};

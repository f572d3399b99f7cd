// Hash map from GUIDs to untyped pointers.
#pragma once

#include "kestral/collections/map.h"

extern template class CKQMap<GUID, const GUID&, void*, void*>;

class CKQMapGUIDToPtr : public CKQMap<GUID, const GUID&, void*, void*> {
public:
    using CKQMap::CKQMap;
};

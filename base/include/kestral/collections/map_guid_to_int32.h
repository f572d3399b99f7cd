// Hash map from GUIDs to 32-bit integers.
#pragma once

#include "kestral/collections/map.h"

extern template class CKQMap<GUID, const GUID&, int, int>;

class CKQMapGUIDToInt32 : public CKQMap<GUID, const GUID&, int, int> {
public:
    using CKQMap::CKQMap;
};

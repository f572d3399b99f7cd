// Map from GUID to a small value type (an integer, a pointer, a cookie).
#pragma once

#include "kestral/collections/map.h"

template <class VALUE> class CKQMapGUIDToSimple : public CKQMap<GUID, const GUID&, VALUE, VALUE> {
public:
    using CKQMap<GUID, const GUID&, VALUE, VALUE>::CKQMap;
};

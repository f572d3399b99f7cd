// Array of pointers of one type.
#pragma once

#include "kestral/collections/array.h"

template <class TYPE> class CKQTypedPtrArray : public CKQArray<TYPE, TYPE> {
public:
    using CKQArray<TYPE, TYPE>::CKQArray;
};

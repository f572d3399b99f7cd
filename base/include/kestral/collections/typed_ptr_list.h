// List of pointers of one type.
#pragma once

#include "kestral/collections/list.h"

template <class TYPE> class CKQTypedPtrList : public CKQList<TYPE, TYPE> {
public:
    using CKQList<TYPE, TYPE>::CKQList;
};

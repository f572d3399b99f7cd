// Growable array of untyped pointers; new elements are null.
#pragma once

#include "kestral/collections/array.h"

extern template class CKQArray<void*, void*>;

class CKQPtrArray : public CKQArray<void*, void*> {
public:
    using CKQArray::CKQArray;
};

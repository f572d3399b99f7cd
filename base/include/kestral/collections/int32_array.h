// Growable array of 32-bit integers; new elements are 0.
#pragma once

#include "kestral/collections/array.h"

extern template class CKQArray<int, int>;

class CKQInt32Array : public CKQArray<int, int> {
public:
    using CKQArray::CKQArray;
};

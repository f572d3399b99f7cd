// Doubly linked list of 32-bit integers.
#pragma once

#include "kestral/collections/list.h"

extern template class CKQList<int, int>;

class CKQInt32List : public CKQList<int, int> {
public:
    using CKQList::CKQList;
};

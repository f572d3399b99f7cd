// Doubly linked list of untyped pointers.
#pragma once

#include "kestral/collections/list.h"

extern template class CKQList<void*, void*>;

class CKQPtrList : public CKQList<void*, void*> {
public:
    using CKQList::CKQList;
};

#include "zrk/shape_list.h"

#include <stdexcept>

// Until the shape-list decoder joins this library, every paint block is
// refused, so a paint dump reports that it could not read the block.

ZRKObject::~ZRKObject() = default;

void ZRKObject::Dispose()
{
    delete this;
}

void ZRKShape2DObjList::dump(int, std::ostream&)
{
}

ZRKShape2DObjList* ZRKParseShapeListOKFM(const unsigned char*, unsigned long, bool)
{
    throw std::runtime_error("shape lists cannot be decoded yet");
}

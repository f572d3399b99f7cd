#pragma once

// The paint effect's stored shape list, as far as the effect definitions use it.

#include <ostream>

class ZRKObject {
public:
    virtual ~ZRKObject();
    // Destroys the object; the caller's pointer is no longer valid afterwards.
    virtual void Dispose();
};

class ZRKShape2DObjList : public ZRKObject {
public:
    virtual void dump(int indent, std::ostream& out);
};

// Decodes a paint block as a shape list. Never returns null; a block that does
// not decode raises an exception and leaves nothing allocated.
ZRKShape2DObjList* ZRKParseShapeListOKFM(const unsigned char* data, unsigned long length, bool swapBytes);

// Graphviz DOT text of HAL graphs: every node writes its identifier, its
// label, its statement and the edge to its output.
#pragma once

#include <ostream>

class DottyObject;

struct LabelProxy {
    DottyObject* object;
};
struct IDProxy {
    const DottyObject* object;
};
std::ostream& operator<<(std::ostream& os, const LabelProxy& label);
std::ostream& operator<<(std::ostream& os, const IDProxy& id);

class DottyObject {
public:
    virtual LabelProxy GetDottyLabel() { return LabelProxy{this}; }
    virtual IDProxy GetDottyNodeID() { return IDProxy{this}; }
    virtual void DumpSelf(std::ostream& os) = 0;
    virtual void DumpGraph(std::ostream& os) = 0;
    // "node0x" and the object's address in upper-case hexadecimal digits.
    virtual void DumpDottyID(std::ostream& os) const;
    virtual void DumpDottyLabel(std::ostream& os) = 0;

protected:
    ~DottyObject() = default;
};

// The address as 16 upper-case hexadecimal digits.
void KQDottyWriteAddress(std::ostream& os, const void* address);

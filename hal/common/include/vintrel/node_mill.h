// Converter mills: asked by the graph builder, in list order, to insert a
// conversion node on an edge whose attribute the downstream node refuses.
// The base mill converts nothing.
#pragma once

#include <vintrel/exec_node.h>

class nodeMill : public IKQIdentify {
public:
    nodeMill() = default;
    virtual bool Cvtr(AttrTypeDomain&, ExecNode* upstream, ExecNode* downstream, int input);
    virtual bool Cvtr(AttrTypeLookUpTable&, ExecNode* upstream, ExecNode* downstream, int input);
    virtual bool Cvtr(AttrTypePixelFormat&, ExecNode* upstream, ExecNode* downstream, int input);
    virtual bool Cvtr(AttrTypeComponentFormat&, ExecNode* upstream, ExecNode* downstream, int input);
    virtual bool Cvtr(AttrTypeColorModel&, ExecNode* upstream, ExecNode* downstream, int input);
    virtual bool Cvtr(AttrTypeAncillaryData&, ExecNode* upstream, ExecNode* downstream, int input);
    virtual bool Cvtr(AttrTypeAlphaCompression&, ExecNode* upstream, ExecNode* downstream, int input);
    virtual bool Cvtr(AttrTypeColorCompression&, ExecNode* upstream, ExecNode* downstream, int input);
    virtual ~nodeMill() = default;
};

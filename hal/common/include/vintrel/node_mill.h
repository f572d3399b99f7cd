// Converter mills: asked by the graph builder, in list order, to insert a
// conversion node on an edge whose attribute the downstream node refuses.
// The base mill converts nothing.
#pragma once

#include <vintrel/exec_node.h>

// The class every mill answers to ClassCast.
// {D163556F-4D74-45E0-9DCE-0A391EAD4071}
DEFINE_GUID(CLSID_nodeMill, 0xD163556F, 0x4D74, 0x45E0, 0x9D, 0xCE, 0x0A, 0x39, 0x1E, 0xAD, 0x40, 0x71);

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

// The upper HAL's converter mill: a format converter where two nodes disagree
// on memory domain, pixel layout, component format or colour model, and a LUT
// node where they disagree on the colour curve.
#pragma once

#include <platform/simple_object.h>
#include <vintrel/node_mill.h>

namespace fennix {

// {798277B9-7720-43F9-BEDB-637F9B5A1508}
DEFINE_GUID(CLSID_SoftwareEffectNode, 0x798277B9, 0x7720, 0x43F9, 0xBE, 0xDB, 0x63, 0x7F, 0x9B, 0x5A, 0x15, 0x08);

class UhalNodeMill final : public platform::RefCounted<nodeMill> {
public:
    UhalNodeMill() = default;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(void*, ClassCast)(const GUID& classId) override;

    bool Cvtr(AttrTypeDomain&, ExecNode* upstream, ExecNode* downstream, int input) override;
    bool Cvtr(AttrTypeLookUpTable&, ExecNode* upstream, ExecNode* downstream, int input) override;
    bool Cvtr(AttrTypePixelFormat&, ExecNode* upstream, ExecNode* downstream, int input) override;
    bool Cvtr(AttrTypeComponentFormat&, ExecNode* upstream, ExecNode* downstream, int input) override;
    bool Cvtr(AttrTypeColorModel&, ExecNode* upstream, ExecNode* downstream, int input) override;
    // Compression is the codec manager's to repair.
    bool Cvtr(AttrTypeColorCompression&, ExecNode*, ExecNode*, int) override { return false; }
    ~UhalNodeMill() override = default;

private:
    template <class Tag> bool InsertConverter(Tag& tag, ExecNode* upstream, ExecNode* downstream, int input);
};

// Puts `converter` between the two nodes at the downstream input; undone by Unsplice.
void Splice(ExecNode* upstream, ExecNode* converter, ExecNode* downstream, int input);
// Takes `converter` out again and connects the two nodes directly at the same input.
void Unsplice(ExecNode* upstream, ExecNode* converter, ExecNode* downstream, int input);

} // namespace fennix

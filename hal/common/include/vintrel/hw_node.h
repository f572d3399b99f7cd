// A graph node backed by hardware resources: on connection it attaches the
// output node's connections at its port to its primary or secondary resource
// and commits them; its latency follows its connections.
#pragma once

#include <vintrel/exec_node.h>

// {C9BA43D9-1488-40FD-B3C6-6860F413B6BC}
DEFINE_GUID(CLSID_HWNode, 0xC9BA43D9, 0x1488, 0x40FD, 0xB3, 0xC6, 0x68, 0x60, 0xF4, 0x13, 0xB6, 0xBC);

// One connection between two hardware nodes.
struct IKQHwConnection : IUnknown {
    // Whether the connection, given the value that came with it, belongs to a secondary resource.
    STDMETHOD_(BOOL, IsSecondary)(LONG value) PURE;
    STDMETHOD_(LONG, GetTotalLatency)() PURE;
};

// A hardware resource that connections are attached to and committed on.
struct IKQHwResource : IUnknown {
    STDMETHOD(Attach)(IKQHwConnection* connection) PURE;
    STDMETHOD(Detach)(IKQHwConnection* connection) PURE;
    STDMETHOD(Commit)() PURE;
    STDMETHOD(CommitDetach)() PURE;
};

class HWNode : public ExecNode {
public:
    HWNode(ULONG maxInputs, ULONG level) : ExecNode(maxInputs, level) {}

    STDMETHOD_(void*, ClassCast)(const GUID& classId) override;
    HRESULT PostConnect() override;
    HRESULT PreDisconnect() override;
    LONG GetTotalLatency() override;
    void DumpSelf(std::ostream& os) override;

    virtual void DumpHwContents(std::ostream& os, const char* nodeName) = 0;
    virtual HRESULT HwReserved1() = 0;
    virtual HRESULT HwReserved2() = 0;
    // Selector 0: the primary resource (required); 1: the secondary (optional).
    virtual IKQHwResource* GetHwResource(int selector) = 0;
    virtual int GetConnectionCount(int input) = 0;
    virtual IKQHwConnection* GetConnection(int input, int index, LONG* value) = 0;

protected:
    HWNode* OutputHwNode() const;
};

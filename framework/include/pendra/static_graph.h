// The hub through which an operator that holds other operators wires them.
// Every inner input port is connected to the graph's request face and every
// inner output port to its notify face, so that all requests and
// notifications between inner nodes pass the graph, which routes them by its
// own tables: which output feeds each input, which inputs each output feeds,
// and which inner ports are bound to the host's external ports. The graph
// also keeps the data aliases of the inner inputs in step with the outputs
// that feed them.
//
// The graph is not reference-counted: the host constructs it, hands it its
// own request and notify faces (not held) and destroys it.
//
// The operator base's proxy ports still use a smaller graph of their own;
// this one lives in the module's namespace until they move over.
#pragma once

#include <corbel/alias_enumerator.h>
#include <corbel/media_node.h>
#include <corbel/node_queries.h>
#include <kestral/span.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace pendra {

class CKQStaticGraph {
public:
    CKQStaticGraph();
    CKQStaticGraph(const CKQStaticGraph&) = delete;
    CKQStaticGraph& operator=(const CKQStaticGraph&) = delete;
    // Clears every node's owner and disconnects every port from the graph.
    virtual ~CKQStaticGraph();

    // IKQNotify, IKQRequestData and IKQContentAccessor give the nested faces.
    HRESULT QueryInterface(REFIID riid, void** out);
    HRESULT SetRequestHandler(IKQRequestData* handler);
    HRESULT SetNotifyHandler(IKQNotify* handler);

    // Cookie 0 stands for no node. A node registered again under its own
    // cookie is S_OK; under another, or a used cookie, E_FAIL. With
    // `setOwner` the request handler becomes the node's owner.
    HRESULT RegisterNode(ULONG cookie, IUnknown* node, ULONG setOwner);
    // S_FALSE for an unknown cookie.
    HRESULT UnregisterNode(ULONG cookie);
    HRESULT UnregisterAllNodes();
    HRESULT GetNodeFromCookie(ULONG cookie, REFIID riid, void** out);
    ULONG GetCookieFromNode(IUnknown* node);

    // Ports a node creates or deletes after it was registered.
    HRESULT RegisterInputPort(ULONG cookie, ULONG index);
    HRESULT RegisterOutputPort(ULONG cookie, ULONG index);
    HRESULT UnRegisterInputPort(ULONG cookie, ULONG index);
    HRESULT UnRegisterOutputPort(ULONG cookie, ULONG index);

    // An input is fed by at most one output; an output feeds any number.
    HRESULT ConnectPorts(ULONG srcCookie, ULONG output, ULONG dstCookie, ULONG input);
    HRESULT ConnectOutputPort(ULONG srcCookie, ULONG output, ULONG dstCookie, ULONG input);
    HRESULT ConnectInputPort(ULONG dstCookie, ULONG input, ULONG srcCookie, ULONG output);
    void DisconnectPorts(ULONG srcCookie, ULONG output, ULONG dstCookie, ULONG input);
    HRESULT DisconnectOutputPort(ULONG srcCookie, ULONG output, ULONG dstCookie, ULONG input);
    HRESULT DisconnectInputPort(ULONG dstCookie, ULONG input);

    // External ports belong to the host and are not held.
    HRESULT BindExternalInputPort(CKQPortIn* port, ULONG cookie, ULONG input);
    HRESULT BindExternalOutputPort(CKQPortOut* port, ULONG cookie, ULONG output);
    HRESULT UnbindExternalInputPort(CKQPortIn* port);
    HRESULT UnbindExternalOutputPort(CKQPortOut* port);

    HRESULT IsInternalRequest(IUnknown* caller, CKQPortIn** external);
    HRESULT IsExternalRequest(IUnknown* caller, IKQRequestData** inner);
    HRESULT IsInternalNotify(IUnknown* caller, CKQPortOut** external);
    HRESULT IsExternalNotify(IUnknown* caller, IKQNotify** inner);
    // A request from an inner input bound outside leaves by the external
    // input (returned, not held); one arriving at a bound external output
    // enters at the inner output (returned held).
    void GetRequestTarget(IUnknown* caller, IKQRequestData** inner, CKQPortIn** external);
    // A notification arriving at a bound external input enters at the inner
    // input (held); one from an inner output bound outside leaves by the
    // external output (not held).
    void GetNotifyTarget(IUnknown* caller, IKQNotify** inner, CKQPortOut** external);

    HRESULT SetInputAliases(CKQPortIn* external, const CKQSpan& span, IKQEnumGraphDataAliases* aliases);
    HRESULT GetOutputAliases(CKQPortOut* external, const CKQSpan& span, IKQEnumGraphDataAliases** out);
    HRESULT ClearInputAliases(IKQNotify* input);
    HRESULT SynchronizeGraphAliases();
    void MarkGraphAliasesAsDirty() { m_aliasesDirty.exchange(1); }

    HRESULT SetGraphStartTime(double start);
    HRESULT SetGraphDuration(double duration);
    HRESULT PropagateEvent(REFGUID event, void* data);

    class XNotify final : public IKQNotify {
    public:
        explicit XNotify(CKQStaticGraph* graph) : m_graph(graph) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override { return ++m_uses; }
        STDMETHODIMP_(ULONG) Release() override { return --m_uses; }
        STDMETHODIMP Notify(IUnknown* caller, tagKQGRAPHNOTIFICATION* notification) override;

    private:
        CKQStaticGraph* m_graph;
        std::atomic<int32_t> m_uses{0};
    };
    class XRequestData final : public IKQRequestData {
    public:
        explicit XRequestData(CKQStaticGraph* graph) : m_graph(graph) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override { return ++m_uses; }
        STDMETHODIMP_(ULONG) Release() override { return --m_uses; }
        STDMETHODIMP RequestData(IUnknown* caller, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;

    private:
        CKQStaticGraph* m_graph;
        std::atomic<int32_t> m_uses{0};
    };
    class XContentAccessor final : public IKQContentAccessor {
    public:
        explicit XContentAccessor(CKQStaticGraph* graph) : m_graph(graph) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override { return ++m_uses; }
        STDMETHODIMP_(ULONG) Release() override { return --m_uses; }
        STDMETHODIMP GetContent(REFIID riid, void** out) override;

    private:
        CKQStaticGraph* m_graph;
        std::atomic<int32_t> m_uses{0};
    };

private:
    struct Feed {
        platform::ComPtr<IKQNotify> input;
        platform::ComPtr<IKQRequestData> output;
    };
    struct FanOut {
        platform::ComPtr<IKQRequestData> output;
        std::vector<platform::ComPtr<IKQNotify>> inputs;
    };
    struct OutBinding {
        platform::ComPtr<IKQRequestData> inner;
        CKQPortOut* external;
    };
    struct InBinding {
        platform::ComPtr<IKQNotify> inner;
        CKQPortIn* external;
    };
    using Lock = std::lock_guard<std::recursive_mutex>;

    platform::ComPtr<IKQMediaNode> FindNode(ULONG cookie);
    platform::ComPtr<IKQNotify> FindInput(ULONG cookie, ULONG index);
    platform::ComPtr<IKQRequestData> FindOutput(ULONG cookie, ULONG index);
    void RegisterPorts(IKQMediaNode* node);
    void UnregisterPorts(IKQMediaNode* node);
    HRESULT UnregisterInputPort(IKQNotify* input);
    HRESULT UnregisterOutputPort(IKQRequestData* output);
    bool DoesInputPortConnectionExist(IKQNotify* input, IKQRequestData* output);
    bool DoesOutputPortConnectionExist(IKQRequestData* output, IKQNotify* input);
    bool IsRootNode(IKQMediaNode* node);
    HRESULT SynchronizeNodeAliases(IKQMediaNode* node, std::map<IUnknown*, ULONG>& visits);
    HRESULT SynchronizeInputAliases(IKQNotify* input, std::map<IUnknown*, ULONG>& visits);
    HRESULT HandleRequest(IUnknown* caller, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    HRESULT HandleNotify(IUnknown* caller, tagKQGRAPHNOTIFICATION* notification);
    std::vector<platform::ComPtr<IKQMediaNode>> CopyNodes();
    HRESULT ForEachNode(const std::function<HRESULT(IKQMediaNode*)>& call);

    XNotify m_xNotify{this};
    XRequestData m_xRequestData{this};
    XContentAccessor m_xContentAccessor{this};

    std::recursive_mutex m_lock;
    std::map<ULONG, platform::ComPtr<IKQMediaNode>> m_nodes;
    std::map<IUnknown*, Feed> m_feeds;     // inner input → the inner output that feeds it
    std::map<IUnknown*, FanOut> m_fanOuts; // inner output → the inner inputs it feeds
    std::vector<OutBinding> m_outBindings; // in order of binding
    std::vector<InBinding> m_inBindings;
    IKQRequestData* m_pRequestHandler = nullptr;
    IKQNotify* m_pNotifyHandler = nullptr;
    std::atomic<int32_t> m_aliasesDirty{0};
};

} // namespace pendra

// Included by one source file of the test program. A media node for graph
// tests: a given number of input and output ports, a shared log of what
// reaches it, one data alias of its own content that it hands out from every
// output, and the input aliases it was last given.
#pragma once

#include <pendra/static_graph.h>

#include <corbel/alias_enumerator.h>
#include <corbel/media_node.h>
#include <corbel/node_queries.h>
#include <corbel/time_window.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct CGraphLog {
    std::mutex lock;
    std::vector<std::string> entries;
    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> guard(lock);
        entries.push_back(entry);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::move(entries);
    }
};

class CGraphNode final : public CKQBaseMediaNode,
                         public IKQGraphDataAliases,
                         public IKQGenericEvent,
                         public IKQTimeSpan {
public:
    static CGraphNode* Create(const std::string& name, CGraphLog* log, ULONG inputs = 1, ULONG outputs = 1)
    {
        auto* node = new CGraphNode(name, log);
        for (ULONG i = 0; i < inputs; ++i) {
            tagKQMEDIAPORTINFO info;
            info.strName = L"In";
            CKQPortIn* port = nullptr;
            CKQPortIn::CreateInstance(static_cast<IKQNotify*>(node), &info, &port);
            node->m_inputs.push_back(port);
        }
        for (ULONG i = 0; i < outputs; ++i) {
            tagKQMEDIAPORTINFO info;
            info.strName = L"Out";
            CKQPortOut* port = nullptr;
            CKQPortOut::CreateInstance(static_cast<IKQRequestData*>(node), &info, &port);
            node->m_outputs.push_back(port);
        }
        CoCreateGuid(&node->content);
        return node;
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        IUnknown* face = nullptr;
        if (riid == IID_IUnknown)
            face = static_cast<IKQMediaNode*>(this);
        else if (riid == IID_IKQGraphDataAliases && withAliases)
            face = static_cast<IKQGraphDataAliases*>(this);
        else if (riid == IID_IKQGenericEvent)
            face = static_cast<IKQGenericEvent*>(this);
        else if (riid == IID_IKQTimeSpan && withTimeSpan)
            face = static_cast<IKQTimeSpan*>(this);
        if (!face)
            return CKQBaseMediaNode::QueryInterface(riid, ppv);
        AddRef();
        *ppv = face;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }

    ULONG GetNumInputPorts() const override { return static_cast<ULONG>(m_inputs.size()); }
    ULONG GetNumOutputPorts() const override { return static_cast<ULONG>(m_outputs.size()); }
    CKQPortIn* GetInputPort(ULONG i) const override { return i < m_inputs.size() ? m_inputs[i] : nullptr; }
    CKQPortOut* GetOutputPort(ULONG i) const override { return i < m_outputs.size() ? m_outputs[i] : nullptr; }

    // A request logs the node, then pulls through the first input when asked
    // to, then answers with `result`.
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        if (m_log)
            m_log->Add(m_name);
        if (onRequest)
            onRequest(param);
        if (pullUpstream && !m_inputs.empty()) {
            HRESULT hr = m_inputs[0]->RequestData(nullptr, param, data);
            if (hr != S_OK)
                return hr; // a failure, or a success that says more than S_OK
        }
        if (result) {
            if (data->pUnkResult)
                data->pUnkResult->Release();
            result->AddRef();
            data->pUnkResult = result;
        }
        if (makeResult) {
            if (data->pUnkResult)
                data->pUnkResult->Release();
            data->pUnkResult = makeResult(param);
        }
        return answer;
    }
    // A notification reaching the node leaves by all its outputs.
    STDMETHODIMP Notify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override
    {
        if (m_log)
            m_log->Add("notify " + m_name);
        heard.push_back(*notification);
        return CKQBaseMediaNode::Notify(sender, notification);
    }

    STDMETHODIMP GetOutputAliases(IUnknown*, double, double, IKQEnumGraphDataAliases** out) override
    {
        ++outputAliasCalls;
        if (failAliases)
            return E_FAIL;
        auto* aliases = new CKQEnumDataAliases;
        aliases->AddAlias({0.0, 10.0, 0.0, content});
        *out = aliases;
        return S_OK;
    }
    STDMETHODIMP SetInputAliases(IUnknown*, double, double, IKQEnumGraphDataAliases* aliases) override
    {
        std::lock_guard<std::mutex> guard(m_aliasLock);
        inputAliases = CKQEnumDataAliases::ArrayOf(aliases);
        ++inputAliasCalls;
        return S_OK;
    }
    // The content the node was last told arrives at its input (null when none).
    GUID InputContent()
    {
        std::lock_guard<std::mutex> guard(m_aliasLock);
        return inputAliases.GetNumAliases() ? inputAliases.GetAlias(0).idContent : GUID_NULL;
    }

    STDMETHODIMP GetStart(double* value) override
    {
        *value = start;
        return S_OK;
    }
    STDMETHODIMP SetStart(double value) override
    {
        start = value;
        return S_OK;
    }
    STDMETHODIMP GetDuration(double* value) override
    {
        *value = duration;
        return S_OK;
    }
    STDMETHODIMP SetDuration(double value) override
    {
        duration = value;
        return S_OK;
    }

    STDMETHODIMP HandleEvent(REFGUID, void*) override
    {
        ++events;
        return S_OK;
    }

    CKQPortIn* In(ULONG i = 0) const { return m_inputs[i]; }
    CKQPortOut* Out(ULONG i = 0) const { return m_outputs[i]; }
    ULONG Refs() const { return m_refs; }

    GUID content{};
    IUnknown* result = nullptr; // not referenced
    bool pullUpstream = false;
    bool withAliases = true;
    bool withTimeSpan = true;
    double start = 0.0;
    double duration = 10.0;
    std::atomic<bool> failAliases{false};
    std::function<void(tagKQGRAPHPARAM*)> onRequest;
    std::function<IUnknown*(tagKQGRAPHPARAM*)> makeResult; // a new result per request
    HRESULT answer = S_OK;                                 // what a request answers once it has its result
    std::atomic<int> outputAliasCalls{0};
    std::atomic<int> inputAliasCalls{0};
    std::atomic<int> events{0};
    CKQDataAliasArray inputAliases;
    std::vector<tagKQGRAPHNOTIFICATION> heard; // what reached the node's Notify

private:
    CGraphNode(const std::string& name, CGraphLog* log) : m_name(name), m_log(log) {}
    ~CGraphNode() override
    {
        for (auto* port : m_inputs) {
            port->Terminate();
            port->Release();
        }
        for (auto* port : m_outputs) {
            port->Terminate();
            port->Release();
        }
    }

    std::string m_name;
    CGraphLog* m_log;
    std::atomic<ULONG> m_refs{1};
    std::vector<CKQPortIn*> m_inputs;
    std::vector<CKQPortOut*> m_outputs;
    std::mutex m_aliasLock;
};

namespace pendra_test {

// The operator that holds the graph: its external ports hand what reaches
// them to the graph, and it records what leaves the inner graph.
class CHost final : public IKQRequestData, public IKQNotify, public IKQContentAccessor {
public:
    explicit CHost(CGraphLog* log) : m_log(log)
    {
        tagKQMEDIAPORTINFO info;
        info.strName = L"Out";
        CKQPortOut::CreateInstance(static_cast<IKQRequestData*>(this), &info, &output);
        CKQPortOut::CreateInstance(static_cast<IKQRequestData*>(this), &info, &output2);
        info.strName = L"In";
        CKQPortIn::CreateInstance(static_cast<IKQNotify*>(this), &info, &input);
        graph.SetRequestHandler(this);
        graph.SetNotifyHandler(this);
    }
    ~CHost()
    {
        graph.UnregisterAllNodes();
        for (CKQBasePort* port :
             {static_cast<CKQBasePort*>(output), static_cast<CKQBasePort*>(output2), static_cast<CKQBasePort*>(input)})
            port->Release();
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (riid == IID_IUnknown || riid == IID_IKQRequestData)
            *out = static_cast<IKQRequestData*>(this);
        else if (riid == IID_IKQNotify)
            *out = static_cast<IKQNotify*>(this);
        else if (riid == IID_IKQContentAccessor)
            *out = static_cast<IKQContentAccessor*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP RequestData(IUnknown* caller, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        IKQRequestData* inner = nullptr;
        CKQPortIn* external = nullptr;
        graph.GetRequestTarget(caller, &inner, &external);
        if (inner) {
            HRESULT hr = inner->RequestData(caller, param, data);
            inner->Release();
            return hr;
        }
        m_log->Add(external ? "host input" : "host request");
        return S_OK;
    }
    STDMETHODIMP Notify(IUnknown* caller, tagKQGRAPHNOTIFICATION*) override
    {
        IKQNotify* inner = nullptr;
        CKQPortOut* external = nullptr;
        graph.GetNotifyTarget(caller, &inner, &external);
        if (inner)
            inner->Release();
        m_log->Add(external == output ? "host out" : "host notify");
        return S_OK;
    }
    STDMETHODIMP GetContent(REFIID, void** out) override
    {
        *out = nullptr;
        return S_FALSE;
    }

    HRESULT Pull(CKQPortOut* port, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
    {
        return port->RequestData(nullptr, param, data);
    }

    pendra::CKQStaticGraph graph;
    CKQPortOut* output = nullptr;
    CKQPortOut* output2 = nullptr;
    CKQPortIn* input = nullptr;

private:
    CGraphLog* m_log;
};

} // namespace pendra_test

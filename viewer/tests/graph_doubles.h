// The framework's handle-notify service and the image-puller service as the
// viewer tests drive them: the test pumps signalled handles to their sinks, as
// the main thread's dispatcher does, and finishes pulls when it chooses.
#pragma once

#include <corbel/generic_objects.h>
#include <corbel/host_framework.h>
#include <corbel/image_graph_puller.h>
#include <corbel/media_node.h>
#include <kestral/time_span.h>
#include <oskel/oskel.h>
#include <platform/com.h>
#include <platform/sync.h>

#include <atomic>
#include <map>
#include <set>
#include <vector>

namespace glaver_test {

// The framework's handle-notify service: what the main thread's dispatcher
// does, run by the test when it pumps.
class Framework final : public corbel_host::IKqFramework, public IKQGeneric {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (riid == corbel_host::IID_IKqFramework)
            *out = static_cast<corbel_host::IKqFramework*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
#define FW_UNUSED(n)                                                                                                   \
    STDMETHODIMP Reserved##n() override                                                                                \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
    FW_UNUSED(1)
    FW_UNUSED(2)
    FW_UNUSED(3) FW_UNUSED(4) FW_UNUSED(5) FW_UNUSED(6) FW_UNUSED(7) FW_UNUSED(8) FW_UNUSED(9) FW_UNUSED(10)
#undef FW_UNUSED
        STDMETHODIMP SetHandleNotifySink(HANDLE handle, IUnknown* sink) override
    {
        if (sink)
            sinks[handle] = sink;
        else
            sinks.erase(handle);
        return S_OK;
    }
    // Delivers every signalled handle until none is left.
    void Pump()
    {
        for (int round = 0; round < 50; ++round) {
            bool any = false;
            for (auto [handle, sink] : std::map<HANDLE, IUnknown*>(sinks))
                if (sinks.count(handle) && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) {
                    any = true;
                    platform::ComPtr<corbel_host::IKQNTEventNotifySync> notify;
                    if (SUCCEEDED(sink->QueryInterface(corbel_host::IID_IKQNTEventNotifySync, notify.put_void())))
                        notify->Notify(handle);
                }
            if (!any)
                return;
        }
    }
    std::atomic<ULONG> refs{1};
    std::map<HANDLE, IUnknown*> sinks;
};

// The image-puller service: records each pull and finishes it when told.
class PullService final : public IKQImagePuller, public IKQGeneric {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (riid == IID_IKQImagePuller)
            *out = static_cast<IKQImagePuller*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP StartPull(tagKQIMAGEPULLREQUEST* request, ULONG* cookie) override
    {
        starts.push_back(request->param.tsSpan.start.seconds);
        pulls.push_back({request->param, request->hEvent});
        event = request->hEvent;
        finished = false;
        *cookie = static_cast<ULONG>(starts.size());
        if (finishAtOnce)
            Finish(); // what a synchronous pull waits for
        return S_OK;
    }
    STDMETHODIMP GetPullResult(ULONG cookie, REFIID riid, IUnknown** out, ULONG) override
    {
        *out = nullptr;
        Pull* pull = cookie >= 1 && cookie <= pulls.size() ? &pulls[cookie - 1] : nullptr;
        if (!finished && !(pull && pull->finished))
            return E_INVALIDARG;
        IKQImage* result = pull && pull->finished ? pull->picture.get() : picture.get();
        if (result)
            result->QueryInterface(riid, reinterpret_cast<void**>(out));
        return answer;
    }
    STDMETHODIMP CancelPull(ULONG cookie) override
    {
        cancels.push_back(cookie);
        return S_OK;
    }
    void Finish()
    {
        finished = true;
        SetEvent(event);
    }
    // Finishes one of several pulls (counted from 0) with its own picture (null: no image).
    void Finish(size_t index, IKQImage* result)
    {
        Pull& pull = pulls.at(index);
        pull.picture = platform::ComPtr<IKQImage>(result);
        pull.finished = true;
        SetEvent(pull.event);
    }
    // One pull as it was asked for.
    struct Pull {
        tagKQGRAPHIMAGEPARAM param;
        HANDLE event;
        bool finished = false;
        platform::ComPtr<IKQImage> picture;
    };
    std::vector<Pull> pulls;
    std::vector<ULONG> cancels;
    std::atomic<ULONG> refs{1};
    std::vector<double> starts;
    HANDLE event = nullptr;
    bool finished = false;
    bool finishAtOnce = false;
    HRESULT answer = S_OK;
    platform::ComPtr<IKQImage> picture;
};

// A graph output port that takes notify sinks (the graph faces of the viewer's
// objects connect to the port they show) and answers its node when it has one.
class NotifyingPort final : public IKQMediaPort {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQMediaPort)
            *out = static_cast<IKQMediaPort*>(this);
        else if (riid == IID_IKQRequestData)
            *out = static_cast<IUnknown*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetInfo(tagKQMEDIAPORTINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNode(REFIID riid, void** out) override
    {
        *out = nullptr;
        return node ? node->QueryInterface(riid, out) : E_NOTIMPL;
    }
    STDMETHODIMP Connect(IUnknown* peer, ULONG) override
    {
        sinks.insert(peer);
        return S_OK;
    }
    STDMETHODIMP Disconnect(IUnknown* peer) override
    {
        sinks.erase(peer);
        return S_OK;
    }
    STDMETHODIMP EnumConnections(IEnumUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP SetUserName(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPortFlags(ULONG) override { return E_NOTIMPL; }
    // What a change of the graph over [start, stop) tells the connected sinks.
    void Tell(REFGUID kind, double start, double stop, DWORD flags = 0)
    {
        tagKQGRAPHNOTIFICATION notice{};
        notice.cbSize = sizeof(notice);
        notice.idNotification = kind;
        notice.dwFlags = flags;
        notice.tsSpan = CKQTimeSpan(start, stop);
        for (IUnknown* sink : std::set<IUnknown*>(sinks))
            static_cast<IKQNotify*>(sink)->Notify(static_cast<IKQMediaPort*>(this), &notice);
    }
    std::atomic<ULONG> refs{1};
    std::set<IUnknown*> sinks;
    IUnknown* node = nullptr; // the test's
};

} // namespace glaver_test

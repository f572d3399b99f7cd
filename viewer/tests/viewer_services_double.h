// The process's viewing services as the viewer tests see them: a context
// registry that records what viewers register, a monitor output that counts
// its opening and closing and whose query can refuse viewer switches, and a
// fixture that installs them (and, when asked, the viewer controller) as
// generic objects.
#pragma once

#include <glaver/viewer_controller.h>
#include <glaver/viewer_handler.h>

#include <corbel/generic_objects.h>
#include <kestral/threads.h>
#include <platform/com.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace glaver_test {

// One registration the registry handed out.
class Registration final : public IUnknown {
public:
    Registration(IUnknown* port, std::wstring clock, double offset) : port(port), clock(clock), offset(offset) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    IUnknown* port;
    std::wstring clock;
    double offset;

private:
    std::atomic<ULONG> m_refs{1};
};

class ViewerServices final : public IKQContextRegistry, public IKQMonitorOutput, public IKQGeneric {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (riid == IID_IKQContextRegistry)
            *out = static_cast<IKQContextRegistry*>(this);
        else if (riid == IID_IKQMonitorOutput)
            *out = static_cast<IKQMonitorOutput*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }

    STDMETHODIMP RegisterContext(const tagVWCONTEXTREGISTRATION* record, IUnknown** registration) override
    {
        auto* made =
            new Registration(record->port, record->syncPortName ? record->syncPortName : L"", record->timeOffset);
        registered.push_back(made);
        *registration = made;
        return S_OK;
    }
    STDMETHODIMP UnregisterContext(IUnknown* registration) override
    {
        unregistered.push_back(registration);
        return S_OK;
    }
    STDMETHODIMP SetPlayback(IUnknown* owner, const tagVWCONTEXTREGISTRATION*) override
    {
        playbackOwners.push_back(owner);
        return S_OK;
    }

    STDMETHODIMP Open(IUnknown*) override { return ++opened, S_OK; }
    STDMETHODIMP GetImage(IUnknown**, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP Show(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP Close() override { return ++closed, S_OK; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP_(LONG) Query() override { return refuseSwitch ? 1 : 0; }

    // Registrations handed out (not owned) and taken back, in order.
    std::vector<Registration*> registered;
    std::vector<IUnknown*> unregistered;
    std::vector<IUnknown*> playbackOwners;
    int opened = 0;
    int closed = 0;
    bool refuseSwitch = false;

private:
    std::atomic<ULONG> m_refs{1};
};

// Generic objects for one test: the services always, the controller on request.
class ViewerServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KQInitMainThreadId(); // the test's thread is the viewers' main thread
        KQTermGenericObjects();
        KQInitGenericObjects(); // without an installation it still counts as initialised
        services = new ViewerServices;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQViewerServices, FALSE, static_cast<IKQGeneric*>(services)), S_OK);
    }
    void InstallController()
    {
        controller = new CKQViewerController;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQViewerController, FALSE, static_cast<IKQGeneric*>(controller)), S_OK);
    }
    void TearDown() override
    {
        KQTermGenericObjects();
        if (controller)
            controller->Release();
        if (services)
            services->Release();
    }

    ViewerServices* services = nullptr;
    CKQViewerController* controller = nullptr;
};

} // namespace glaver_test

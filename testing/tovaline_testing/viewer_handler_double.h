// A viewer handler for tests: it names its clock and its viewer number and
// answers the rest with E_NOTIMPL or a neutral value; a double derives from
// it, with the reference counting of its choice, and overrides what its test
// asks for.
#pragma once

#include <corbel/node_queries.h>

#include <cwchar>
#include <string>
#include <utility>

namespace tovaline_test {

class ViewerHandlerStub : public IViewerHandler {
public:
    explicit ViewerHandlerStub(std::wstring clock = L"Main clock", LONG number = 0)
        : clock(std::move(clock)), number(number)
    {
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IViewerHandler)
            return E_NOINTERFACE;
        *out = static_cast<IViewerHandler*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetWindowObject(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP SetSyncPortName(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP_(double) GetTimeOffset() override { return 0; }
    STDMETHODIMP Invalidate(DWORD, double, double, double, double) override { return E_NOTIMPL; }
    STDMETHODIMP ShowPullingState(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP_(LONG) IsPlainView() override { return 0; }
    STDMETHODIMP SetPlayback(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP SetPreferredDisplay(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPreferredDisplay(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP EnableContexts(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP_(BOOL) AreContextsEnabled() override { return FALSE; }
    STDMETHODIMP GetViewerNumber(LONG* out) override
    {
        *out = number;
        return S_OK;
    }
    STDMETHODIMP SetMaterialInfo(DWORD, BOOL, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP_(DWORD) GetMaterialInfoState() override { return 1; }
    STDMETHODIMP GetImageSource(REFIID, void**, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetSyncPortName(wchar_t* buffer, ULONG length) override
    {
        std::wcsncpy(buffer, clock.c_str(), length);
        return S_OK;
    }

    std::wstring clock;
    LONG number;

protected:
    ~ViewerHandlerStub() = default;
};

} // namespace tovaline_test

// The graph image data that answers a preview's requests, as the framework
// makes it: it records what the producing node gives it and hands back its
// image through the real-time data face.
#pragma once

#include "served_classes.h"

#include <corbel/node_queries.h>
#include <pendra/image_oper.h>

#include <atomic>

namespace harlen_test {

// One object with two COM faces: the producing node writes through the controller face, and a
// consumer reads through the data face. Both share one reference count, and the recorded values
// are public so that a test can look at them directly.
class FakeGraphImageData final : public IKQRenderController, public IKQRTData {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // Both bases derive from IUnknown, so a plain cast to it would be ambiguous. IUnknown is
        // answered through the controller base every time, which keeps the object's COM identity
        // the same whichever face is asked.
        if (riid == IID_IUnknown || riid == IID_IKQRenderController)
            *ppv = static_cast<IKQRenderController*>(this);
        else if (riid == IID_IKQRTData)
            *ppv = static_cast<IKQRTData*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is kept in a local because the member is gone once the object has deleted
        // itself.
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    STDMETHODIMP GetData(IUnknown*, REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // The image wins when both are set; the expression serves only while there is no image,
        // and with neither the call fails with E_FAIL and a null result.
        IUnknown* source = image ? image.get() : expression.get();
        return source ? source->QueryInterface(riid, out) : E_FAIL;
    }
    // The setters use the comma operator: the assignment runs first, then S_OK becomes the
    // returned value.
    STDMETHODIMP SetExpression(IUnknown* e) override { return expression = platform::ComPtr<IUnknown>(e), S_OK; }
    STDMETHODIMP SetImage(IUnknown* i) override { return image = platform::ComPtr<IUnknown>(i), S_OK; }
    STDMETHODIMP SetOffset(LONG x, LONG y) override { return offsetX = x, offsetY = y, S_OK; }
    STDMETHODIMP SetFieldDominance(LONG d) override { return dominance = d, S_OK; }
    STDMETHODIMP SetFrame(LONGLONG) override { return E_NOTIMPL; }
    // Alpha is reported as filled whatever the setter below was given, since that one accepts its
    // value and drops it.
    STDMETHODIMP GetFilledAlpha(LONG* filled) override { return *filled = 1, S_OK; }
    STDMETHODIMP SetFilledAlpha(LONG) override { return S_OK; }
    STDMETHODIMP GetPremultAlpha(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPremultAlpha(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetRes(LONG* x, LONG* y) override { return *x = resX, *y = resY, S_OK; }
    STDMETHODIMP SetRes(LONG x, LONG y) override { return resX = x, resY = y, S_OK; }
    STDMETHODIMP GetPos(float* x, float* y) override { return *x = posX, *y = posY, S_OK; }
    STDMETHODIMP SetPos(float x, float y) override { return posX = x, posY = y, S_OK; }
    STDMETHODIMP GetSize(float* w, float* h) override { return *w = width, *h = height, S_OK; }
    STDMETHODIMP SetSize(float w, float h) override { return width = w, height = h, S_OK; }
    STDMETHODIMP GetFormat(GUID* f) override { return *f = format, S_OK; }
    STDMETHODIMP SetFormat(REFGUID f) override { return format = f, S_OK; }
// The number is pasted into the method name, so (2) defines Reserved2. Each of these pure slots
// needs a body or the class could not be created with new.
#define HARLEN_TEST_RESERVED(n)                                                                                        \
    STDMETHODIMP Reserved##n() override                                                                                \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
    HARLEN_TEST_RESERVED(2)
    HARLEN_TEST_RESERVED(3)
    HARLEN_TEST_RESERVED(4)
    HARLEN_TEST_RESERVED(6)
    HARLEN_TEST_RESERVED(7)
    HARLEN_TEST_RESERVED(8)
    HARLEN_TEST_RESERVED(10)
    HARLEN_TEST_RESERVED(11)
    HARLEN_TEST_RESERVED(12)
    HARLEN_TEST_RESERVED(24)
    HARLEN_TEST_RESERVED(25)
    HARLEN_TEST_RESERVED(26)
#undef HARLEN_TEST_RESERVED

    platform::ComPtr<IUnknown> expression;
    platform::ComPtr<IUnknown> image;
    // The -1 values tell a setter that was never called from one that was given 0.
    LONG offsetX = -1, offsetY = -1, dominance = -1, resX = 0, resY = 0;
    float posX = 0, posY = 0, width = 0, height = 0;
    GUID format{};

private:
    // Being private, it rules out stack objects and outside deletes, so Release is the one way to
    // end the object.
    ~FakeGraphImageData() = default;
    // Starts at 1, the reference that belongs to whoever called new.
    std::atomic<ULONG> m_refs{1};
};

inline HRESULT CreateFakeGraphImageData(REFCLSID clsid, REFIID riid, void** out)
{
    if (clsid != CLSID_KQImageRenderController)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* data = new FakeGraphImageData();
    const HRESULT hr = data->QueryInterface(riid, out);
    // Gives up the creator's reference. After a successful query the count goes from 2 to 1, held
    // by the caller; after a failed one it goes from 1 to 0 and the object is deleted here.
    data->Release();
    return hr;
}

// The data object of a request's result, when it is one of these.
inline FakeGraphImageData* GraphImageDataOf(IUnknown* result)
{
    platform::ComPtr<IKQRenderController> controller;
    if (!result || FAILED(result->QueryInterface(IID_IKQRenderController, controller.put_void())))
        return nullptr;
    // The pointer is borrowed: the local reference ends on return, so it may be used only while
    // the caller still holds the result.
    return static_cast<FakeGraphImageData*>(controller.get());
}

} // namespace harlen_test

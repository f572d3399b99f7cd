// A configured audio HAL for the tests of the audio control and of what
// watches its inputs: the null driver's device under a name of its own, with
// the inputs and the input-gain capability a test gives it.
#pragma once

#include "null_driver.h"

#include <sonvar/hw_driver.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace sonvar_test {

// The driver format's capability bit of hardware that sets input gains.
constexpr std::uint32_t kGainAdjustableCap = 1u << 30;

// The null driver's protocols with the inputs a test gives them.
class InputProtocols final : public IQBHwEnumAudioProtocols {
public:
    // Takes over the caller's reference to the inner enumerator without adding one, and the
    // destructor gives it back.
    InputProtocols(IQBHwEnumAudioProtocols* inner, std::uint32_t inputs) : m_inner(inner), m_inputs(inputs) {}
    ~InputProtocols() { m_inner->Release(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IQBHwEnumAudioProtocols)
            return E_NOINTERFACE;
        *out = static_cast<IQBHwEnumAudioProtocols*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is kept in a local because the members are gone once the object has deleted
        // itself.
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    STDMETHODIMP Next(ULONG count, tagSonvarHwProtocol* out, ULONG* fetched) override
    {
        // Counting in a local lets the caller pass no fetched pointer and limits the rewrite to
        // entries that were filled. If four are asked for and one comes, only out[0] gets the
        // test's input count.
        ULONG got = 0;
        const HRESULT hr = m_inner->Next(count, out, &got);
        for (ULONG i = 0; i < got; ++i)
            out[i].inputs = m_inputs;
        if (fetched)
            *fetched = got;
        return hr;
    }
    STDMETHODIMP Skip(ULONG count) override { return m_inner->Skip(count); }
    STDMETHODIMP Reset() override { return m_inner->Reset(); }
    // Cloning is refused; handing out a clone of the inner enumerator would show the device's own
    // input counts.
    STDMETHODIMP Clone(IQBHwEnumAudioProtocols** out) override { return *out = nullptr, E_NOTIMPL; }

private:
    IQBHwEnumAudioProtocols* m_inner;
    std::uint32_t m_inputs;
    std::atomic<ULONG> m_refs{1};
};

// A configured HAL: the null driver's device under a name of its own, and
// the test's input when it gives one.
class NamedHal final : public ISonvarHwDriver {
public:
    NamedHal() = default;
    ~NamedHal() { m_device->Release(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Output is left entirely to the null device, which answers for this interface itself.
        if (riid == IID_ISonvarHwOutput)
            return m_device->QueryInterface(riid, out);
        // The input interface exists only while a test has set one. Otherwise the query falls
        // through to E_NOINTERFACE, as for hardware without inputs.
        if (riid == IID_ISonvarHwInput && input) {
            input->AddRef();
            *out = input;
            return S_OK;
        }
        if (riid != IID_IUnknown && riid != IID_ISonvarHwDriver)
            return E_NOINTERFACE;
        *out = static_cast<ISonvarHwDriver*>(this);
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
    STDMETHODIMP Open() override
    {
        // Counted before the device is called, so a failed attempt to open counts too.
        ++opens;
        return m_device->Open();
    }
    STDMETHODIMP Close() override
    {
        ++closes;
        return m_device->Close();
    }
    STDMETHODIMP GetDriverInfo(tagSonvarHwDriverInfo* info) override
    {
        const HRESULT hr = m_device->GetDriverInfo(info);
        // The name has 15 characters, and the sixteenth copied is its terminator.
        if (SUCCEEDED(hr))
            std::char_traits<char16_t>::copy(info->name, u"Named Audio Hal", 16);
        return hr;
    }
    STDMETHODIMP GetDriverFormat(tagSonvarHwDriverFormat* format) override
    {
        const HRESULT hr = m_device->GetDriverFormat(format);
        // The input count is narrowed to the 16 bits of the format's fields. Without a test input
        // the null device's own counts stay.
        if (SUCCEEDED(hr) && input)
            format->inputs = format->inputs2 = static_cast<std::uint16_t>(inputs);
        // The bit is only added, never cleared, so the device's other capabilities stay as they
        // are.
        if (SUCCEEDED(hr) && gainAdjustable)
            format->caps |= kGainAdjustableCap;
        return hr;
    }
    STDMETHODIMP EnumProtocols(IQBHwEnumAudioProtocols** out) override
    {
        const HRESULT hr = m_device->EnumProtocols(out);
        // The device's enumerator passes into the wrapper together with its reference, so it is
        // not released here.
        if (SUCCEEDED(hr) && input && *out)
            *out = new InputProtocols(*out, inputs);
        return hr;
    }
    STDMETHODIMP GetProtocol(int* kind, int* index) override { return m_device->GetProtocol(kind, index); }
    STDMETHODIMP SetProtocol(int kind, int index) override { return m_device->SetProtocol(kind, index); }

    // These are static because the HAL is created through MakeNamedHal, before a test could reach
    // the object. They are shared by all instances and outlast each test, so a test has to put
    // back what it sets. No reference is held on the input.
    static inline ISonvarHwInput* input = nullptr;
    static inline std::uint32_t inputs = 0;
    static inline bool gainAdjustable = false;
    static inline std::atomic<int> opens{0};
    static inline std::atomic<int> closes{0};

private:
    sonvar::CNulAudioDriver* m_device = new sonvar::CNulAudioDriver();
    std::atomic<ULONG> m_refs{1};
};

// {5A5A0002-0001-0001-0102-030405060708} and the one after it.
constexpr GUID kNamedHalA = {0x5A5A0002, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kNamedHalB = {0x5A5A0003, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}};

// The class identifier is ignored, so one creator serves both identifiers above. If the query
// fails, the Release destroys the new HAL.
inline HRESULT MakeNamedHal(REFCLSID, REFIID riid, void** out)
{
    auto* hal = new NamedHal();
    const HRESULT hr = hal->QueryInterface(riid, out);
    hal->Release();
    return hr;
}

} // namespace sonvar_test

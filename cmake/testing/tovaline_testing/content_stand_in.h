// A stand-in for the content module's project object: named properties in
// memory, installed as the process's content for the life of the fixture (tests
// of several modules use it).
#pragma once

#include <corbel/content.h>
#include <kestral/pixel_format_ids.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace tovaline_test {

class StandInContent final : public IKQContent {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQContent)
            return E_NOINTERFACE;
        *out = static_cast<IKQContent*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    STDMETHODIMP CreateTopContainer(REFCLSID, BOOL) override { return S_OK; }
    STDMETHODIMP DestroyContent() override
    {
        ++closed;
        return S_OK;
    }
    STDMETHODIMP GetTopContainer(REFIID, void**) override { return E_FAIL; }
    STDMETHODIMP GetCurrentContainer(REFIID, void**) override { return E_FAIL; }
    STDMETHODIMP SetCurrentContainer(IUnknown*) override { return S_OK; }
    STDMETHODIMP SetProperty(const wchar_t* name, const VARIANT* value) override
    {
        writes.push_back(name);
        VARIANT& slot = m_values[name];
        VariantClear(&slot);
        return VariantCopy(&slot, value);
    }
    STDMETHODIMP GetProperty(const wchar_t* name, VARIANT* value) override
    {
        const auto it = m_values.find(name);
        if (it == m_values.end())
            return E_INVALIDARG;
        return VariantCopy(value, &it->second);
    }
    STDMETHODIMP GetService(REFCLSID, REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP SetContentKind(LONG) override { return S_OK; }

    void Set(const wchar_t* name, double value)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = value;
        SetProperty(name, &v);
    }
    void SetLong(const wchar_t* name, LONG value)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = value;
        SetProperty(name, &v);
    }
    void SetText(const wchar_t* name, const wchar_t* text)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(text);
        SetProperty(name, &v);
        VariantClear(&v);
    }
    void SetGuid(const wchar_t* name, const GUID& guid)
    {
        wchar_t text[40];
        StringFromGUID2(guid, text, 40);
        SetText(name, text);
    }

    int closed = 0;
    std::vector<std::wstring> writes; // every property written, in order

private:
    ~StandInContent()
    {
        for (auto& [name, value] : m_values)
            VariantClear(&value);
    }
    std::atomic<ULONG> m_refs{1};
    std::map<std::wstring, VARIANT> m_values;
};

// Installs a fresh stand-in as the process's content with a typical HD
// project; the process holds it until KQContentSetContent(nullptr).
inline StandInContent* InstallHDContent()
{
    auto* content = new StandInContent();
    KQContentSetContent(content);
    content->Release(); // the process holds it now
    content->Set(L"Project Frame World Size (X)", 720.0);
    content->Set(L"Project Frame World Size (Y)", 540.0);
    content->Set(L"Project Frame User Size (X)", 1920.0);
    content->Set(L"Project Frame User Size (Y)", 1080.0);
    content->Set(L"Project Working W2F Factor (X)", 1920.0 / 720.0);
    content->Set(L"Project Working W2F Factor (Y)", 1080.0 / 540.0);
    content->SetLong(L"Project Frame Rate", 10);
    content->SetLong(L"Project Rendering Precision", 0);
    content->SetLong(L"Project Field Dominance", 2);
    content->SetLong(L"Project Video Configuration", 64);
    content->SetGuid(L"Image Format (GUID)", MFIF_CbYCrY709_16);
    content->SetGuid(L"Image Format With Alpha (GUID)", MFIF_CbYCrY709A_24);
    return content;
}

// The stand-in HD project as the process's content for the life of the fixture.
class ContentFixture : public ::testing::Test {
protected:
    void SetUp() override { content = InstallHDContent(); }
    void TearDown() override { KQContentSetContent(nullptr); }

    StandInContent* content = nullptr; // owned by the process's content slot
};

} // namespace tovaline_test

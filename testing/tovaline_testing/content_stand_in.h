// A stand-in for the content module's project object: named properties in
// memory, installed as the process's content for the life of the fixture (tests
// of several modules use it).
#pragma once

#include <corbel/content.h>
#include <kestral/pixel_format_ids.h>
#include <platform/simple_object.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace tovaline_test {

class StandInContent final : public platform::RefCounted<IKQContent> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP CreateTopContainer(REFCLSID, BOOL) override { return S_OK; }
    STDMETHODIMP DestroyContent() override;
    STDMETHODIMP GetTopContainer(REFIID, void**) override { return E_FAIL; }
    STDMETHODIMP GetCurrentContainer(REFIID, void**) override { return E_FAIL; }
    STDMETHODIMP SetCurrentContainer(IUnknown*) override { return S_OK; }
    STDMETHODIMP SetProperty(const wchar_t* name, const VARIANT* value) override;
    STDMETHODIMP GetProperty(const wchar_t* name, VARIANT* value) override;
    STDMETHODIMP GetService(REFCLSID, REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP SetContentKind(LONG) override { return S_OK; }

    void Set(const wchar_t* name, double value);
    void SetLong(const wchar_t* name, LONG value);
    void SetText(const wchar_t* name, const wchar_t* text);
    void SetGuid(const wchar_t* name, const GUID& guid);

    int closed = 0;
    std::vector<std::wstring> writes; // every property written, in order

private:
    ~StandInContent();
    std::map<std::wstring, VARIANT> m_values;
};

// Installs a fresh stand-in as the process's content with a typical HD
// project; the process holds it until KQContentSetContent(nullptr).
StandInContent* InstallHDContent();

// The stand-in HD project as the process's content for the life of the fixture.
class ContentFixture : public ::testing::Test {
protected:
    void SetUp() override { content = InstallHDContent(); }
    void TearDown() override { KQContentSetContent(nullptr); }

    StandInContent* content = nullptr; // owned by the process's content slot
};

} // namespace tovaline_test

// Shared fixture of the server's tests: a registry of the test's own with the
// server registered from the build's program folder, and a component host
// over a plug-in folder of the test's own holding the Traskel plug-in.
#pragma once

#include "mob_chain_test_support.h"

#include <pirvel/mob_chain.h>

#include <platform/inproc.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/plugin_folder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
STDAPI DllCanUnloadNow();

namespace pirvel_test {

using platform::ComPtr;

// A class of the server created through the COM runtime, as clients do.
template <class T> HRESULT Create(REFCLSID clsid, REFIID iid, ComPtr<T>* out)
{
    ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.put_void());
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(nullptr, iid, out->put_void());
}

// A registry of the folder's own, with the server registered from the build's
// program folder when asked (the server lies in the family's folder, so that
// its classes are registered by that folder).
inline HRESULT UseOwnRegistry(const std::filesystem::path& folder, bool registered)
{
    platform::SetRegistryPath(platform::FromUtf8((folder / "registry.db").string()));
    setenv("BRAMELPATH", TOVALINE_BIN_DIR, 1);
    return registered ? DllRegisterServer() : S_OK;
}

class PirvelTest : public ::testing::Test {
protected:
    // Whether the host's plug-in folder holds Traskel, and whether the server is registered.
    virtual bool WithTraskel() const { return true; }
    virtual bool WithHost() const { return true; }
    virtual bool Registered() const { return true; }

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = tovaline_test::MakeTempFolder(std::string("pirvel_") + info->name());
        ASSERT_EQ(UseOwnRegistry(m_folder, Registered()), S_OK);
        if (!WithHost())
            return;
        if (WithTraskel())
            m_host = std::make_unique<tovaline_test::PlugInFolderHost>(
                m_folder, std::initializer_list<const char*>{"Traskel.zmb"});
        else
            m_host = std::make_unique<tovaline_test::PlugInFolderHost>(m_folder, std::initializer_list<const char*>{});
    }
    void TearDown() override
    {
        m_host.reset();
        std::filesystem::remove_all(m_folder);
    }

    ComPtr<IMobChainInfo> NewChain()
    {
        ComPtr<IMobChainInfo> chain;
        EXPECT_EQ(Create(CLSID_MobChainInfo, IID_IMobChainInfo, &chain), S_OK);
        return chain;
    }

    std::filesystem::path m_folder;
    std::unique_ptr<tovaline_test::PlugInFolderHost> m_host;
};

} // namespace pirvel_test

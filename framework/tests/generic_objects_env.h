// A test whose process-wide generic objects live in a scratch registry of
// its own: stand-ins are installed with KQSetGenericObject in SetUp after
// the base's, and everything goes at TearDown.
#pragma once

#include <corbel/generic_objects.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <corbel/xthread_notifier.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class GenericObjectsEnv : public ::testing::Test {
protected:
    explicit GenericObjectsEnv(std::string name) : m_name(std::move(name)) {}
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder(m_name.c_str());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
    }
    void TearDown() override
    {
        KQTermGenericObjects();
        std::filesystem::remove_all(m_folder);
    }

private:
    std::string m_name;
    std::filesystem::path m_folder;
};

// The cross-thread notifier as a queue: it keeps what is posted and delivers
// it on Deliver, as the real notifier does on its own thread.
class CQueueXThread final : public tovaline_test::GenericObjectDouble<IKQXThreadNotifier, IID_IKQXThreadNotifier> {
public:
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP PostNotification(IKQXThreadNotifySink* sink, ULONG code, void* data, ULONG flags) override
    {
        if (!sink)
            return E_POINTER;
        flagsSeen.push_back(flags);
        sink->AddRef();
        pending.push_back({sink, code, data});
        return S_OK;
    }
    STDMETHODIMP CancelNotification(IKQXThreadNotifySink*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP CancelSinkNotifications(IKQXThreadNotifySink*) override { return S_OK; }
    STDMETHODIMP FlushNotifications() override { return E_NOTIMPL; }
    void Deliver()
    {
        const std::vector<Item> items = std::move(pending);
        pending.clear();
        for (const Item& item : items) {
            results.push_back(item.sink->Notify(item.code, item.data));
            item.sink->ReleaseUserData(item.data);
            item.sink->Release();
        }
    }

    struct Item {
        IKQXThreadNotifySink* sink;
        ULONG code;
        void* data;
    };
    std::vector<Item> pending;
    std::vector<ULONG> flagsSeen;
    std::vector<HRESULT> results;
};

// Components hand their change notifications to the process's cross-thread
// notifier when there is one, so that sinks hear them on its thread.
#include "generic_objects_env.h"

#include <pendra/component.h>

#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

using CQueueNotifier = CQueueXThread;

// {5B1E0C7A-2F3D-4E6B-9C81-7A0D4B2E6F13}
DEFINE_GUID(CLSID_XThreadTestComponent, 0x5B1E0C7A, 0x2F3D, 0x4E6B, 0x9C, 0x81, 0x7A, 0x0D, 0x4B, 0x2E, 0x6F, 0x13);

// Adds only a class id; the change notifications under test come from COleComponentEx itself.
class CComponent final : public COleComponentEx {
public:
    HRESULT GetClassID(CLSID* clsid) override { return *clsid = CLSID_XThreadTestComponent, S_OK; }
};

class CRecordingSink final : public tovaline_test::FixtureObject<IPropertyNotifySink> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // Any other interface gets a null pointer along with E_NOINTERFACE.
        if (riid != IID_IUnknown && riid != IID_IPropertyNotifySink)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<IPropertyNotifySink*>(this);
        AddRef();
        return S_OK;
    }
    // Keeps every call in order, repeats included, so a change announced twice would show.
    STDMETHODIMP OnChanged(DISPID dispid) override { return changes.push_back(dispid), S_OK; }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }
    std::vector<DISPID> changes;
};

class ComponentXThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("pendra_component_xthread");
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        // Set before the calls below, so that they work on a registry file inside the scratch
        // folder.
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        // Ends any earlier set of generic objects so that the initialisation below starts afresh.
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        notifier = new CQueueNotifier;
        // The test keeps the reference from new until TearDown, because it reads the notifier's
        // records and calls Deliver itself.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
    }
    void TearDown() override
    {
        notifier->Release();
        KQTermGenericObjects();
        std::filesystem::remove_all(m_folder);
    }

    CQueueNotifier* notifier = nullptr;
    std::filesystem::path m_folder;
};

TEST_F(ComponentXThread, ChangesReachTheSinksWhenTheNotifierDelivers)
{
    auto* component = new CComponent;
    CRecordingSink sink;
    platform::ComPtr<IConnectionPointContainer> container;
    component->QueryInterface(IID_IConnectionPointContainer, container.put_void());
    platform::ComPtr<IConnectionPoint> point;
    container->FindConnectionPoint(IID_IPropertyNotifySink, point.put());
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    // Both pointers can hold the component alive. They are dropped so that, after the release
    // further down, the pending post is what keeps it.
    point = {};
    container = {};

    EXPECT_EQ(component->OnSetDuration(2.0), S_OK);
    // Nothing may reach the sink until Deliver runs, even though the setter has already returned.
    EXPECT_TRUE(sink.changes.empty());
    EXPECT_EQ(component->OnIsDirty(), S_OK); // dirty at once, announced later
    EXPECT_EQ(notifier->flagsSeen, std::vector<ULONG>{KQCHANGE_FLAGS});

    // The pending post keeps the component alive past its creator's release.
    component->Release();
    notifier->Deliver();
    // Exactly one entry: the duration change arrives once, and the notifier records one successful
    // result for it.
    EXPECT_EQ(sink.changes, std::vector<DISPID>{KQDISPID_DURATION});
    EXPECT_EQ(notifier->results, std::vector<HRESULT>{S_OK});
}

} // namespace

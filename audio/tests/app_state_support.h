// The process-wide objects the background audio objects talk to, as test
// doubles: the current-properties manager holding values by name and the
// notifier that delivers to its registered sinks, both installed in a
// scratch registry of the test's own.
#pragma once

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/notifier.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <platform/variant.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sonvar_test {

// Each map slot owns a copy of its value. An empty slot counts as unset when read, so a value can
// be withdrawn without removing its name.
class AmbientDouble final : public tovaline_test::GenericObjectDouble<IKqCurrentProperties, IID_IKqCurrentProperties> {
public:
    // The map would destroy the VARIANT structures without freeing the strings or interfaces they
    // hold, so each one is cleared by hand.
    ~AmbientDouble() override
    {
        for (auto& [name, value] : values)
            VariantClear(&value);
    }
    // Both setters write the same slot, so the later call wins. No lock is taken here because
    // SetRuntimeValue takes it and the mutex is not recursive.
    STDMETHODIMP SetValue(const wchar_t* name, const VARIANT* value) override { return SetRuntimeValue(name, value); }
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        std::lock_guard<std::mutex> hold(lock);
        const auto it = values.find(name);
        if (it == values.end() || it->second.vt == VT_EMPTY)
            return S_FALSE;
        // VariantCopy clears its destination first, so the caller must pass an initialised
        // VARIANT. On the S_FALSE path above, the caller's value is left untouched.
        return VariantCopy(value, &it->second);
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t* name) override { return values.count(name) ? S_OK : S_FALSE; }
    STDMETHODIMP SetRuntimeValue(const wchar_t* name, const VARIANT* value) override
    {
        std::lock_guard<std::mutex> hold(lock);
        // A new name gets a zeroed slot, which reads as VT_EMPTY, so clearing it is valid even on
        // first use. A null value stops after the clear and leaves the slot empty.
        VARIANT& slot = values[name];
        VariantClear(&slot);
        return value ? VariantCopy(&slot, value) : S_OK;
    }
    void SetShort(const wchar_t* name, SHORT v)
    {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I2;
        value.iVal = v;
        SetRuntimeValue(name, &value);
    }
    std::mutex lock;
    std::map<std::wstring, VARIANT> values;
};

// Delivers on the thread that calls Notify, before that call returns. Sinks are held as plain
// pointers without a reference, so each must unregister before it is destroyed.
class AppNotifierDouble final : public tovaline_test::GenericObjectDouble<IKQNotifier, IID_IKQNotifier> {
public:
    STDMETHODIMP Register(IKqNotifySink* sink, const wchar_t* name, const tagKqDebugNotifySinkInfo*) override
    {
        std::lock_guard<std::mutex> hold(lock);
        // Registering the same pair twice makes two entries: the sink is then told twice, and each
        // Unregister removes one of them.
        sinks.emplace(name, sink);
        return S_OK;
    }
    STDMETHODIMP Unregister(IKqNotifySink* sink, const wchar_t* name) override
    {
        std::lock_guard<std::mutex> hold(lock);
        for (auto it = sinks.begin(); it != sinks.end(); ++it)
            if (it->first == name && it->second == sink) {
                // Erasing invalidates the iterator, so the loop has to end here.
                sinks.erase(it);
                return S_OK;
            }
        return S_FALSE;
    }
    STDMETHODIMP QueryRegister(const wchar_t* name) override
    {
        std::lock_guard<std::mutex> hold(lock);
        return sinks.count(name) ? S_OK : S_FALSE;
    }
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values,
                        const tagKqDebugNotifySourceInfo*) override
    {
        // The receivers are copied under the lock and called after it is released, so a sink may
        // register, unregister or notify from its callback without a deadlock. The copy fixes the
        // round: a sink removed meanwhile is still called.
        std::vector<IKqNotifySink*> told;
        {
            std::lock_guard<std::mutex> hold(lock);
            // Recorded even when no sink is registered for the name, so a test can check what was
            // sent without listening.
            sent.push_back(name);
            const auto range = sinks.equal_range(name);
            for (auto it = range.first; it != range.second; ++it)
                told.push_back(it->second);
        }
        for (IKqNotifySink* sink : told)
            sink->Notify(name, count, values);
        return S_OK;
    }
    size_t Registered(const wchar_t* name)
    {
        std::lock_guard<std::mutex> hold(lock);
        return sinks.count(name);
    }
    std::mutex lock;
    std::multimap<std::wstring, IKqNotifySink*> sinks;
    std::vector<std::wstring> sent;
};

// A scratch registry with the two doubles; the application starts active.
class AppStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        // Ends whatever an earlier test left running before the objects are started again on the
        // new registry path.
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        m_ambient = new AmbientDouble;
        m_notifier = new AppNotifierDouble;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(m_ambient)), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(m_notifier)), S_OK);
        // Written straight to the properties, so no notification goes out and `sent` is still
        // empty when the test begins.
        m_ambient->SetShort(L"KQAPP_STATE_CHANGE", 0x100);
    }
    void TearDown() override
    {
        // The process-wide objects let go of the doubles first; then the fixture drops its own
        // references. The folder goes last because it holds the registry file.
        KQTermGenericObjects();
        m_ambient->Release();
        m_notifier->Release();
        std::filesystem::remove_all(m_folder);
    }
    // Sends an application state as the notifier would.
    void SendAppState(SHORT state)
    {
        // The property changes before the notification, so a sink that reads it back inside its
        // callback already finds the new state.
        m_ambient->SetShort(L"KQAPP_STATE_CHANGE", state);
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I2;
        value.iVal = state;
        m_notifier->Notify(L"KQAPP_STATE_CHANGE", 1, &value, nullptr);
    }

    std::filesystem::path m_folder;
    AmbientDouble* m_ambient = nullptr;
    AppNotifierDouble* m_notifier = nullptr;
};

} // namespace sonvar_test

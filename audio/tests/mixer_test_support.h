// What the mixer's tests share: an application on Qt's offscreen platform
// with the process objects of the audio tests (current properties, notifier,
// sync manager) and an animation-undo object that records the edits the
// tracks pass on.
#pragma once

#include "app_state_support.h"

#include <corbel/anim_undo.h>
#include <corbel/running_mode.h>
#include <platform/module.h>
#include <platform/text.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/sync_doubles.h>

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

namespace sonvar_test {

// The animation-undo object: each edit it is asked for, with the component
// it names and the parameters.
class AnimUndoDouble final : public tovaline_test::FixtureObject<IKqAnimUndo2> {
public:
    struct Call {
        int slot;
        IUnknown* component;
        std::vector<LONG> ids;
        std::vector<double> values;
    };
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKqAnimUndo && iid != IID_IKqAnimUndo2)
            return E_NOINTERFACE;
        *out = static_cast<IKqAnimUndo2*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Reserved3() override { return S_OK; }
    STDMETHODIMP OpenComplexEvent() override { return Log(4, nullptr, nullptr, nullptr, 0); }
    STDMETHODIMP CloseComplexEvent() override { return Log(5, nullptr, nullptr, nullptr, 0); }
    STDMETHODIMP SetKey(IUnknown* component, double, LONG* ids, double* values, ULONG count, LONG) override
    {
        return Log(6, component, ids, values, count);
    }
    STDMETHODIMP RemoveKey(IUnknown* component, double, LONG* ids, ULONG count, LONG) override
    {
        return Log(7, component, ids, nullptr, count);
    }
    STDMETHODIMP RemoveAnimation(IUnknown* component, double, LONG* ids, ULONG count) override
    {
        return Log(8, component, ids, nullptr, count);
    }
    STDMETHODIMP AutoSetKey(IUnknown*, double, LONG*, double*, ULONG, LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP ReplaceAnimation(IUnknown*, double, LONG*, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveAnimationClassic(IUnknown* component, double, LONG* ids, ULONG count) override
    {
        return Log(11, component, ids, nullptr, count);
    }
    std::vector<Call> calls;

private:
    HRESULT Log(int slot, IUnknown* component, const LONG* ids, const double* values, ULONG count)
    {
        Call call{slot, component, {}, {}};
        for (ULONG i = 0; ids && i < count; ++i)
            call.ids.push_back(ids[i]);
        for (ULONG i = 0; values && i < count; ++i)
            call.values.push_back(values[i]);
        calls.push_back(call);
        return S_OK;
    }
};

inline AnimUndoDouble*& ServedAnimUndo()
{
    static AnimUndoDouble* served = nullptr;
    return served;
}

inline HRESULT MakeAnimUndo(REFCLSID, REFIID iid, void** out)
{
    return ServedAnimUndo() ? ServedAnimUndo()->QueryInterface(iid, out) : CLASS_E_CLASSNOTAVAILABLE;
}

class MixerTest : public AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "sonvar_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
        sync = new tovaline_test::SyncManagerDouble();
        ASSERT_EQ(sync->Install(), S_OK);
        ServeAnimUndo();
    }
    void TearDown() override
    {
        app.reset();
        sync->Release();
        AppStateTest::TearDown();
        if (testServer) {
            platform::ProcAs<void (*)(decltype(&MakeAnimUndo))>(testServer, "pendra_test_set_effect_creator")(nullptr);
            FreeLibrary(testServer);
        }
        ServedAnimUndo() = nullptr;
    }
    // The tracks make their animation-undo object through the framework's test server.
    void ServeAnimUndo()
    {
        ServedAnimUndo() = &animUndo;
        const std::wstring module = platform::FromUtf8(std::string(TOVALINE_BIN_DIR "/") + "libpendra_test_effects.so");
        testServer = LoadLibraryW(module.c_str());
        ASSERT_TRUE(testServer);
        platform::ProcAs<void (*)(decltype(&MakeAnimUndo))>(testServer, "pendra_test_set_effect_creator")(&MakeAnimUndo);
        wchar_t text[40];
        StringFromGUID2(CLSID_KqAnimUndo, text, 40);
        tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + text + L"\\InprocServer32",
                                         nullptr, module);
    }

    std::unique_ptr<QApplication> app;
    tovaline_test::SyncManagerDouble* sync = nullptr;
    AnimUndoDouble animUndo;
    HMODULE testServer = nullptr;
};

} // namespace sonvar_test

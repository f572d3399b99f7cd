// Stand-ins of the outside objects that commands go through: the command-map
// server (which is also the desktop host's generic object), its execution
// contexts and the current-properties manager. Each records what it was asked.
#pragma once

#include "generic_objects_fixture.h"

#include <tovaline_testing/fake_cmd_map_server.h>

#include <corbel/command_maps.h>
#include <corbel/cpm.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corbel_test {

// The command-map server. Applicability and command state answer from sets
// the test fills; every command gets an argument object, described or not;
// executions go to `client` when one is given.
class CmdMapServerDouble final : public tovaline_test::FakeCmdMapServer {
public:
    STDMETHODIMP GetCommandArguments(REFGUID cmdMap, REFGUID cmd, IKQExecContext** ppv) override
    {
        calls.push_back({"context", cmdMap, cmd});
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (refuseContext)
            return E_FAIL;
        auto* made = new tovaline_test::FakeCmdArguments({});
        made->AddRef();
        arguments.push_back(made);
        *ppv = static_cast<IKQExecContext*>(made);
        return S_OK;
    }
    STDMETHODIMP ExecCommand(REFGUID cmdMap, REFGUID cmd, IKQExecContext* context) override
    {
        calls.push_back({"execute", cmdMap, cmd});
        executedWith.push_back(context);
        return client ? client->ExecuteCmd(cmdMap, cmd, context) : executeResult;
    }
    STDMETHODIMP GetCmdState(REFGUID cmdMap, REFGUID cmd) override
    {
        calls.push_back({"state", cmdMap, cmd});
        for (const GUID& s : selected)
            if (s == cmd)
                return S_OK;
        return S_FALSE;
    }
    STDMETHODIMP IsCmdMapApplicable(REFGUID objectType, REFGUID cmdMap) override
    {
        calls.push_back({"applies", objectType, cmdMap});
        for (const GUID& t : applicableTypes)
            if (t == objectType)
                return S_OK;
        return S_FALSE;
    }
    STDMETHODIMP CmdMapClientRegistered(REFGUID cmdMap) override
    {
        calls.push_back({"client", cmdMap, GUID_NULL});
        return clientRegisteredResult;
    }

    std::vector<GUID> applicableTypes;
    std::vector<GUID> selected;
    IKQCmdMapClient2* client = nullptr;
    bool refuseContext = false;
    HRESULT clientRegisteredResult = S_OK;
};

// The current-properties manager: named values copied in and out.
class CurrentPropertiesDouble final : public tovaline_test::OwnedDouble<IKqCurrentProperties, IKQGeneric> {
public:
    ~CurrentPropertiesDouble() override
    {
        for (auto& v : values)
            VariantClear(&v.second);
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (iid == IID_IKqCurrentProperties)
            *out = static_cast<IKqCurrentProperties*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP SetValue(const wchar_t* name, const VARIANT* value) override
    {
        ++sets;
        VARIANT& slot = values[name];
        VariantClear(&slot);
        return VariantCopy(&slot, value);
    }
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        if (!name || !value)
            return E_POINTER;
        VariantInit(value);
        const auto it = values.find(name);
        return it == values.end() ? S_FALSE : VariantCopy(value, &it->second);
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t* name) override { return values.count(name) ? S_OK : S_FALSE; }
    STDMETHODIMP SetRuntimeValue(const wchar_t* name, const VARIANT* value) override { return SetValue(name, value); }

    std::map<std::wstring, VARIANT> values;
    int sets = 0;
};

// Tests with the double above as the process's current-properties manager.
class CurrentPropertiesTest : public GenericObjectsTest {
protected:
    void SetUp() override
    {
        GenericObjectsTest::SetUp();
        cpm = new CurrentPropertiesDouble();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(cpm)), S_OK);
    }
    void TearDown() override
    {
        cpm->Release();
        GenericObjectsTest::TearDown();
    }
    CurrentPropertiesDouble* cpm = nullptr;
};

// A COM object that only counts its references.
class CountedUnknown final : public tovaline_test::FixtureObject<IUnknown> {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG Refs()
    {
        AddRef();
        return Release();
    }
};

} // namespace corbel_test

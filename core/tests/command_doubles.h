// Stand-ins of the outside objects that commands go through: the command-map
// server (which is also the desktop host's generic object), its execution
// contexts and the current-properties manager. Each records what it was asked.
#pragma once

#include "generic_objects_fixture.h"

#include <corbel/command_maps.h>
#include <corbel/cpm.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corbel_test {

#define CORBEL_TEST_RESERVED(n)                                                                                        \
    STDMETHODIMP Reserved##n() override                                                                                \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }

// An execution context that keeps a copy of every value set on it, in order.
class RecordingContext final : public tovaline_test::OwnedDouble<IKQExecContext> {
public:
    ~RecordingContext() override
    {
        for (auto& v : values)
            KQVariantClear(&v.second);
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQExecContext)
            return E_NOINTERFACE;
        *out = static_cast<IKQExecContext*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP SetParam(ULONG, const KQVARIANT*) override { return E_NOTIMPL; }
    CORBEL_TEST_RESERVED(4)
    CORBEL_TEST_RESERVED(5)
    CORBEL_TEST_RESERVED(6)
    CORBEL_TEST_RESERVED(7)
    CORBEL_TEST_RESERVED(8)
    CORBEL_TEST_RESERVED(9)
    CORBEL_TEST_RESERVED(10)
    CORBEL_TEST_RESERVED(11)
    STDMETHODIMP SetValue(const wchar_t* name, const KQVARIANT* value) override
    {
        KQVARIANT copy;
        KQVariantInit(&copy);
        if (value)
            KQVariantCopy(&copy, value);
        values.emplace_back(name, copy);
        return S_OK;
    }
    // The last value set under the name.
    STDMETHODIMP GetValue(const wchar_t* name, KQVARIANT* value) override
    {
        if (!name || !value)
            return E_POINTER;
        KQVariantInit(value);
        for (auto it = values.rbegin(); it != values.rend(); ++it)
            if (it->first == name)
                return KQVariantCopy(value, &it->second);
        return S_FALSE;
    }
    std::vector<std::pair<std::wstring, KQVARIANT>> values;
};

struct ServerCall {
    std::string what;
    GUID first{};
    GUID second{};
};

// The command-map server. Applicability and command state answer from sets
// the test fills; executions go to `client` when one is given.
class CmdMapServerDouble final : public tovaline_test::OwnedDouble<IKQCmdMapServer3, IKQGeneric> {
public:
    ~CmdMapServerDouble() override { DropContexts(); }
    // The contexts keep references to what was set on them: a test lets them
    // go before the objects it lent them die.
    void DropContexts()
    {
        for (auto* c : contexts)
            c->Release();
        contexts.clear();
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (iid == IID_IKQCmdMapServer2 || iid == IID_IKQCmdMapServer3)
            *out = static_cast<IKQCmdMapServer3*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }

    STDMETHODIMP GetCommandArguments(REFGUID cmdMap, REFGUID cmd, IKQExecContext** ppv) override
    {
        calls.push_back({"context", cmdMap, cmd});
        if (!ppv)
            return E_POINTER;
        if (refuseContext)
            return E_FAIL;
        auto* context = new RecordingContext();
        contexts.push_back(context);
        context->AddRef();
        *ppv = context;
        return S_OK;
    }
    STDMETHODIMP ExecCommand(REFGUID cmdMap, REFGUID cmd, IKQExecContext* context) override
    {
        calls.push_back({"execute", cmdMap, cmd});
        executedWith.push_back(context);
        return client ? client->ExecuteCmd(cmdMap, cmd, context) : executeResult;
    }
    STDMETHODIMP EnableCmd(REFGUID, REFGUID, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP RegisterCmdSetClient(ULONG, REFGUID, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterCmdSetClient(ULONG, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP SetCmdText(REFGUID, REFGUID, DWORD, const wchar_t*) override { return E_NOTIMPL; }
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
    STDMETHODIMP GetCmdFamilies(REFGUID, REFGUID, GUID*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP CmdMapClientRegistered(REFGUID cmdMap) override
    {
        calls.push_back({"client", cmdMap, GUID_NULL});
        return clientRegisteredResult;
    }
    CORBEL_TEST_RESERVED(4)
    CORBEL_TEST_RESERVED(5)
    CORBEL_TEST_RESERVED(7)
    CORBEL_TEST_RESERVED(8)
    CORBEL_TEST_RESERVED(9)
    CORBEL_TEST_RESERVED(10)
    CORBEL_TEST_RESERVED(11)
    STDMETHODIMP QueryCommandState(REFGUID, REFGUID, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetCommandState(REFGUID, REFGUID, ULONG, LONG) override { return E_NOTIMPL; }
    CORBEL_TEST_RESERVED(15)
    CORBEL_TEST_RESERVED(16)
    CORBEL_TEST_RESERVED(17)
    CORBEL_TEST_RESERVED(20)
    CORBEL_TEST_RESERVED(21)
    CORBEL_TEST_RESERVED(22)
    STDMETHODIMP Lock() override { return E_NOTIMPL; }
    STDMETHODIMP Unlock() override { return E_NOTIMPL; }
    CORBEL_TEST_RESERVED(25)
    CORBEL_TEST_RESERVED(26)
    CORBEL_TEST_RESERVED(27)
    CORBEL_TEST_RESERVED(29)
    CORBEL_TEST_RESERVED(31)
    CORBEL_TEST_RESERVED(33)
    CORBEL_TEST_RESERVED(34)
    STDMETHODIMP QueryCommandStateEx(REFGUID, REFGUID, IKQExecContext*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP ClaimKeys(const UINT*, ULONG, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP SetViewerActive(BOOL) override { return E_NOTIMPL; }

    std::vector<ServerCall> calls;
    std::vector<RecordingContext*> contexts;
    std::vector<IKQExecContext*> executedWith;
    std::vector<GUID> applicableTypes;
    std::vector<GUID> selected;
    IKQCmdMapClient2* client = nullptr;
    bool refuseContext = false;
    HRESULT executeResult = S_OK;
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

#include "generic_objects_fixture.h"
#include "modules/test_servers.h"
#include "registration_fixture.h"

#include <corbel/expression_links.h>
#include <corbel/graph_connections.h>
#include <corbel/operator.h>

#include <platform/inproc.h>
#include <platform/module.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace expression_links_test {

using platform::ComPtr;

IUnknown* Unk(CKQBasePort* port)
{
    return static_cast<IKQMediaPort*>(port);
}

// A property's animation: a node with an "Animation Output" port.
class Animation : public CKQLeanOperator {
public:
    explicit Animation(bool withOutput = true)
    {
        SetName(L"Animation");
        if (withOutput)
            CreatePortOut(kKQAnimationOutputPort, 0, nullptr);
    }
    IUnknown* Self() { return static_cast<CKQCOMObject*>(this); }
    CKQPortOut* Output() { return GetOutputPort(0); }
};

// An expression with the inputs "Input1" to "InputN" as its input ports.
class Expression : public CKQLeanOperator, public IKQPropertyExpression {
public:
    explicit Expression(int inputs)
    {
        SetName(L"Expression");
        for (int i = 1; i <= inputs; ++i)
            CreatePortIn((L"Input" + std::to_wstring(i)).c_str(), 0, nullptr);
        CreatePortOut(kKQAnimationOutputPort, 0, nullptr);
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv && riid == IID_IKQPropertyExpression) {
            *ppv = static_cast<IKQPropertyExpression*>(this);
            AddRef();
            return S_OK;
        }
        return CKQLeanOperator::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CKQLeanOperator::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQLeanOperator::Release(); }
    STDMETHODIMP GetInputPortIndex(const wchar_t* name, long* index) override
    {
        for (ULONG i = 0; i < GetNumInputPorts(); ++i) {
            tagKQMEDIAPORTINFO info;
            if (SUCCEEDED(GetInputPort(i)->GetInfo(&info)) &&
                std::wstring(name) == static_cast<const wchar_t*>(info.strName)) {
                *index = static_cast<long>(i);
                return S_OK;
            }
        }
        *index = -1;
        return E_FAIL;
    }
    STDMETHODIMP GetExpressionText(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetExpressionText(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP AddInput(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP AddNamedInput(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveInput(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumInputs(IKQEnumExpressionInputs**) override { return E_NOTIMPL; }
    STDMETHODIMP GetPropertyPath(IUnknown*, BSTR*) override { return E_NOTIMPL; }

    IKQPropertyExpression* Face() { return this; }
    IKQMediaNode* Node() { return static_cast<IKQMediaNode*>(this); }
    CKQPortIn* Input(ULONG i) { return GetInputPort(i); }
};

class PropertiesManager final
    : public tovaline_test::GenericObjectDouble<IKQPropertiesManager, IID_IKQPropertiesManager> {
public:
    STDMETHODIMP RegisterProperty(IUnknown* node) override
    {
        told.push_back(node);
        return S_OK;
    }
    std::vector<IUnknown*> told;
};

class ExpressionLinks : public corbel_test::GenericObjectsTest {
protected:
    void SetUp() override
    {
        GenericObjectsTest::SetUp();
        expression = new Expression(2);
        first = new Animation();
        second = new Animation();
    }
    void TearDown() override
    {
        expression->Release();
        first->Release();
        second->Release();
        GenericObjectsTest::TearDown();
    }
    bool Linked(Animation* source, ULONG input)
    {
        return source->Output()->GetNumConnections() == 1 &&
               KQAreNodesDirectlyConnected(source->Self(), expression->Node(), nullptr, nullptr) == S_OK &&
               expression->Input(input)->GetNumConnections() == 1;
    }
    Expression* expression = nullptr;
    Animation* first = nullptr;
    Animation* second = nullptr;
};

TEST_F(ExpressionLinks, ConnectingANamedInputReplacesWhatItHad)
{
    PropertiesManager manager;
    ASSERT_EQ(KQSetGenericObject(CLSID_KQPropertiesManager, FALSE, static_cast<IKQPropertiesManager*>(&manager)), S_OK);
    ASSERT_EQ(KQExpressionConnectInput(expression->Face(), L"Input2", first->Self()), S_OK);
    EXPECT_TRUE(Linked(first, 1));
    EXPECT_EQ(expression->Input(0)->GetNumConnections(), 0u);
    ASSERT_EQ(manager.told.size(), 1u);

    ASSERT_EQ(KQExpressionConnectInput(expression->Node(), 1, second->Self()), S_OK);
    EXPECT_TRUE(Linked(second, 1));
    EXPECT_EQ(first->Output()->GetNumConnections(), 0u); // the old link is gone
    EXPECT_EQ(manager.told.size(), 2u);
    KQTermGenericObjects(); // before the manager goes
}

TEST_F(ExpressionLinks, MissingPortsAndNamesChangeNothing)
{
    // No properties manager: the connection proceeds without it.
    ASSERT_EQ(KQExpressionConnectInput(expression->Face(), L"Input1", first->Self()), S_OK);
    Animation* silent = new Animation(false);
    EXPECT_EQ(KQExpressionConnectInput(expression->Node(), 0, silent->Self()), E_UNEXPECTED);
    silent->Release();
    EXPECT_EQ(KQExpressionConnectInput(expression->Node(), 2, second->Self()), E_UNEXPECTED);
    EXPECT_EQ(KQExpressionConnectInput(expression->Node(), -1, second->Self()), E_UNEXPECTED);
    EXPECT_EQ(KQExpressionConnectInput(expression->Face(), L"Input9", second->Self()), E_FAIL);
    EXPECT_EQ(KQExpressionConnectInput(expression->Face(), nullptr, second->Self()), E_POINTER);
    EXPECT_EQ(KQExpressionConnectInput(static_cast<IKQMediaNode*>(nullptr), 0, second->Self()), E_POINTER);
    EXPECT_TRUE(Linked(first, 0));
    EXPECT_EQ(second->Output()->GetNumConnections(), 0u);
}

TEST_F(ExpressionLinks, DisconnectingANamedInputGivesItsSource)
{
    ASSERT_EQ(KQExpressionConnectInput(expression->Face(), L"Input1", first->Self()), S_OK);
    IKQMediaNode* source = nullptr;
    ASSERT_EQ(KQExpressionDisconnectInput(expression->Face(), L"Input1", &source), S_OK);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(KQIsSameObject(source, first->Self()), S_OK);
    source->Release();
    EXPECT_EQ(first->Output()->GetNumConnections(), 0u);
    EXPECT_EQ(expression->Input(0)->GetNumConnections(), 0u);
    EXPECT_EQ(KQExpressionDisconnectInput(expression->Face(), L"Input1", &source), E_UNEXPECTED);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(KQExpressionDisconnectInput(expression->Face(), L"Input7", &source), E_UNEXPECTED);
    EXPECT_EQ(KQExpressionDisconnectInput(expression->Face(), L"Input1", nullptr), E_POINTER);
}

TEST_F(ExpressionLinks, UndoableFormsCheckTheirArgumentsAndNeedTheUndoService)
{
    IUnknown* expressions[] = {expression->Face()};
    BSTR names[] = {SysAllocString(L"Input1")};
    EXPECT_EQ(KQExpressionConnectInputWithUndo(expressions, 0, names, first->Self()), E_INVALIDARG);
    EXPECT_EQ(KQExpressionConnectInputWithUndo(expressions, 1, names, nullptr), E_POINTER);
    EXPECT_EQ(KQExpressionConnectInputWithUndo(nullptr, 1, names, first->Self()), E_POINTER);
    EXPECT_EQ(KQExpressionDisconnectInputWithUndo(expressions, 0, names), E_INVALIDARG);
    EXPECT_EQ(KQExpressionDisconnectInputWithUndo(expressions, 1, nullptr), E_POINTER);
    // No undo service is installed here: its activation's failure, nothing linked.
    EXPECT_EQ(KQExpressionConnectInputWithUndo(expressions, 1, names, first->Self()), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(first->Output()->GetNumConnections(), 0u);
    SysFreeString(names[0]);
}

TEST_F(ExpressionLinks, NodesWithoutConnectedOutputsAreLeftWithoutAnUndoEvent)
{
    // Nothing is connected: S_FALSE before any undo service is asked for
    // (none is installed, so asking would fail).
    IUnknown* nodes[] = {first->Self(), second->Self(), nullptr};
    EXPECT_EQ(KQExpressionDisconnectFromOutputWithUndo(nodes, 3), S_FALSE);
    EXPECT_EQ(KQExpressionDisconnectFromOutputWithUndo(nullptr, 0), S_FALSE);
    EXPECT_EQ(KQExpressionDisconnectFromOutputWithUndo(nullptr, 1), E_POINTER);

    // A connected expression input needs the service; without it nothing changes.
    ASSERT_EQ(KQExpressionConnectInput(expression->Face(), L"Input2", second->Self()), S_OK);
    EXPECT_EQ(KQExpressionDisconnectFromOutputWithUndo(nodes, 3), REGDB_E_CLASSNOTREG);
    EXPECT_TRUE(Linked(second, 1));
}

// The undo service of the test servers, registered for this test only.
class UndoableLinks : public ExpressionLinks {
protected:
    void SetUp() override
    {
        ExpressionLinks::SetUp();
        const std::wstring library = platform::FromUtf8(TOVALINE_BIN_DIR "/libcorbel_test_servers.so");
        m_servers = LoadLibraryW(library.c_str());
        ASSERT_NE(m_servers, nullptr);
        auto record = platform::ProcAs<PFN_ExpressionUndoRecord>(m_servers, "ExpressionUndoCalls");
        ASSERT_NE(record, nullptr);
        undo = record();
        *undo = ExpressionUndoRecord{};
        corbel_test::SetString(HKEY_CLASSES_ROOT,
                               L"CLSID\\" + platform::GuidToString(CLSID_KQExpressionUndo) + L"\\InprocServer32",
                               nullptr, library);
    }
    void TearDown() override
    {
        FreeLibrary(m_servers);
        ExpressionLinks::TearDown();
    }
    ExpressionUndoRecord* undo = nullptr;

private:
    HMODULE m_servers = nullptr;
};

TEST_F(UndoableLinks, EachFormRecordsOneFlaggedEventAndClosesIt)
{
    IUnknown* expressions[] = {expression->Face(), expression->Face()};
    BSTR names[] = {SysAllocString(L"Input1"), SysAllocString(L"Input2")};
    ASSERT_EQ(KQExpressionConnectInputWithUndo(expressions, 1, names, first->Self()), S_OK);
    EXPECT_EQ(undo->calls, (std::vector<std::string>{"connect 0 1 node Input1", "flags 2", "close event"}));
    undo->calls.clear();
    ASSERT_EQ(KQExpressionDisconnectInputWithUndo(expressions, 2, names), S_OK);
    EXPECT_EQ(undo->calls, (std::vector<std::string>{"connect 1 2 Input1 Input2", "flags 2", "close event"}));
    undo->calls.clear();
    undo->closeAnswer = E_ACCESSDENIED;
    EXPECT_EQ(KQExpressionConnectInputWithUndo(expressions, 1, names, first->Self()), E_ACCESSDENIED);
    for (BSTR name : names)
        SysFreeString(name);
}

TEST_F(UndoableLinks, ConnectedOutputsAreReleasedInOneComplexEvent)
{
    ASSERT_EQ(KQExpressionConnectInput(expression->Face(), L"Input2", second->Self()), S_OK);
    ASSERT_EQ(KQExpressionConnectInput(expression->Face(), L"Input1", first->Self()), S_OK);
    IUnknown* nodes[] = {second->Self(), first->Self()};
    ASSERT_EQ(KQExpressionDisconnectFromOutputWithUndo(nodes, 2), S_OK);
    EXPECT_EQ(undo->calls, (std::vector<std::string>{"open", "connect 1 2 Input2 Input1", "flags 2", "close event",
                                                     "close complex"}));
    ASSERT_EQ(undo->expressions.size(), 2u);
    EXPECT_EQ(KQIsSameObject(undo->expressions[0], expression->Node()), S_OK);
    EXPECT_EQ(KQIsSameObject(undo->expressions[1], expression->Node()), S_OK);
    // A failing close still closes the complex event.
    undo->calls.clear();
    undo->closeAnswer = E_FAIL;
    EXPECT_EQ(KQExpressionDisconnectFromOutputWithUndo(nodes, 1), E_FAIL);
    EXPECT_EQ(undo->calls.back(), "close complex");
}

} // namespace expression_links_test

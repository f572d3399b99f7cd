// The expression undo client: text, input and connection events, performed
// when closed and undone and redone through the undo manager.
#include "undo_test_support.h"

#include "expressions/expression_undo.h"
#include "expressions/text_expression.h"

#include <corbel/animation_curves.h>
#include <corbel/expression_links.h>
#include <rask/fcurve.h>
#include <tovaline_testing/content_stand_in.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Runs the expression undo client against a live text expression and compares the expression's
// state around each undo and redo. SetUp creates the undo manager, the client and the expression;
// Text, Inputs and Value then reduce the expression to strings and numbers that a test can
// compare. Closing an event is what performs it, so the new state is checked after the close and
// the old state after KQCMD_Undo. The client holds one open event at a time, so an event is closed
// or cancelled before the next is created.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

using platform::ComPtr;

// A namespace of the file's own, so that the module's names it uses
// unqualified stay out of the files compiled after it in one unit.
namespace expression_undo_cases {

using namespace dovrik;

class ExpressionUndo : public dovrik_test::UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallShell();
        tovaline_test::InstallHDContent()->SetLong(L"Project Frame Rate", KQTF_SMPTE_PAL_25);
        m_manager = QueryUndoManager();
        ASSERT_TRUE(m_manager);
        StartRecording();
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQExpressionUndo, IID_IKQExpressionUndo, m_undo.put_void()), S_OK);
        ComPtr<IClassFactory> factory;
        // The static_casts to CKQTextExpression in TearDown and Inputs are valid only because the
        // object comes from this class's factory.
        ASSERT_EQ(DllGetClassObject(CLSID_KQTextExpression, IID_IClassFactory, factory.put_void()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQPropertyExpression, m_expression.put_void()), S_OK);
    }
    void TearDown() override
    {
        // The history goes first, while the client and the expression its events concern are both
        // still alive.
        m_manager->Clear();
        static_cast<CKQTextExpression*>(m_expression.get())->Shutdown();
        m_expression.reset();
        m_undo.reset();
        m_manager.reset();
        KQContentSetContent(nullptr);
        UndoTest::TearDown();
    }
    IUnknown* E() { return m_expression.get(); }
    // Copies the text and frees the BSTR, so callers own nothing. A null text comes back as an
    // empty string, because building a std::wstring from a null pointer is undefined.
    std::wstring Text()
    {
        BSTR text = nullptr;
        m_expression->GetExpressionText(&text);
        std::wstring result = text ? text : L"";
        SysFreeString(text);
        return result;
    }
    // Names the inputs in order and marks a connected one with a star: "Input1" has no source,
    // "Input1*" has one. One comparison thus covers names, order and connections.
    std::vector<std::wstring> Inputs()
    {
        std::vector<KQExpressionInput> inputs;
        static_cast<CKQTextExpression*>(m_expression.get())->ListInputs(&inputs);
        std::vector<std::wstring> names;
        for (auto& input : inputs) {
            names.push_back(input.name + (input.source ? L"*" : L""));
            // The source pointers in the list carry references, which are given back here once the
            // star is decided.
            if (input.source)
                input.source->Release();
        }
        return names;
    }
    // Makes a curve created with one value, so that an expression reading Input1 evaluates to a
    // number that tells which source is connected. The checks are EXPECT because ASSERT can't be
    // used in a function that returns a value.
    static ComPtr<IKQVarDoubleToDouble2> MakeSource(double value)
    {
        ComPtr<IKQVarDoubleToDouble2> source;
        EXPECT_EQ(KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, source.put_void()), S_OK);
        EXPECT_EQ(source->CreateStdCurve(value, FSK_Linear, nullptr), S_OK);
        return source;
    }
    double Value()
    {
        ComPtr<IKQVarDoubleToDouble> value;
        m_expression->QueryInterface(IID_IKQVarDoubleToDouble, value.put_void());
        // Preset to a number that the tests don't expect, so a failed evaluation can't pass for a
        // result.
        double v = -1;
        value->GetValueAt(0, &v);
        return v;
    }

    ComPtr<IKqUndoManager> m_manager;
    ComPtr<IKQExpressionUndo> m_undo;
    ComPtr<IKQPropertyExpression> m_expression;
};

TEST_F(ExpressionUndo, TextEventSetsTheTextAndSwapsItBack)
{
    IUnknown* expressions[] = {E()};
    tagKqUndoEvent* event = nullptr;
    ASSERT_EQ(m_undo->CreateTextEvent(1, expressions, L"Input1 * 3", &event), S_OK);
    tagKqUndoEvent* second = nullptr;
    // With the first event still open, a second of either sort is refused with E_UNEXPECTED.
    EXPECT_EQ(m_undo->CreateTextEvent(1, expressions, L"2", &second), E_UNEXPECTED);
    EXPECT_EQ(m_undo->CreateInputEvent(0, 1, expressions, nullptr, &second), E_UNEXPECTED);
    m_undo->SetEventFlags(event, KQEXPRESSION_EVENT_FLAG);
    ASSERT_EQ(m_undo->CloseEvent(event), S_OK);
    EXPECT_EQ(Text(), L"Input1 * 3");
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(Text(), L"Input1");
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(Text(), L"Input1 * 3");

    ComPtr<IKqUndoClient> client;
    ASSERT_EQ(m_undo->QueryInterface(IID_IKqUndoClient, client.put_void()), S_OK);
    // The expression already has this text after the redo, so the event would change nothing and
    // IsNecessary answers S_FALSE.
    ASSERT_EQ(m_undo->CreateTextEvent(1, expressions, L"Input1 * 3", &event), S_OK);
    EXPECT_EQ(client->IsNecessary(event), S_FALSE);
    // Cancelled so that the next call is refused for its null text and not for an event left open.
    EXPECT_EQ(m_undo->CancelEvent(event), S_OK);
    EXPECT_EQ(m_undo->CreateTextEvent(1, expressions, nullptr, &event), E_POINTER);
}

TEST_F(ExpressionUndo, InputEventsRecreateTheSameNames)
{
    IUnknown* expressions[] = {E()};
    tagKqUndoEvent* event = nullptr;
    // The first argument picks the action: 0 adds an input and takes no name, 1 removes the input
    // named.
    ASSERT_EQ(m_undo->CreateInputEvent(0, 1, expressions, nullptr, &event), S_OK);
    BSTR* names = nullptr;
    // The count must match the event's one expression. The refusal leaves the event open, so the
    // next line can close it properly.
    EXPECT_EQ(m_undo->CloseInputEvent(event, 2, &names), E_INVALIDARG);
    ASSERT_EQ(m_undo->CloseInputEvent(event, 1, &names), S_OK);
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0], L"Input2");
    // The caller owns both the strings and the array, and they come from different allocators.
    SysFreeString(names[0]);
    CoTaskMemFree(names);
    EXPECT_EQ(Inputs(), (std::vector<std::wstring>{L"Input1", L"Input2"}));
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(Inputs(), std::vector<std::wstring>{L"Input1"});
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(Inputs(), (std::vector<std::wstring>{L"Input1", L"Input2"}));

    EXPECT_EQ(m_undo->CreateInputEvent(1, 1, expressions, nullptr, &event), E_INVALIDARG);
    EXPECT_EQ(m_undo->CreateInputEvent(0, 1, expressions, L"Input1", &event), E_INVALIDARG);
    ASSERT_EQ(m_undo->CreateInputEvent(1, 1, expressions, L"Input1", &event), S_OK);
    ASSERT_EQ(m_undo->CloseEvent(event), S_OK);
    // Removal doesn't renumber: Input2 keeps its name, and the undo puts Input1 back in front of
    // it.
    EXPECT_EQ(Inputs(), std::vector<std::wstring>{L"Input2"});
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(Inputs(), (std::vector<std::wstring>{L"Input1", L"Input2"}));
}

TEST_F(ExpressionUndo, ConnectionEventsRestoreTheEarlierSource)
{
    IUnknown* expressions[] = {E()};
    BSTR names[] = {SysAllocString(L"Input1")};
    auto first = MakeSource(3);
    auto second = MakeSource(4);
    // Connected directly, not through an event, to give the connection event an earlier source to
    // restore.
    ASSERT_EQ(KQExpressionConnectInput(m_expression.get(), L"Input1", first.get()), S_OK);

    tagKqUndoEvent* event = nullptr;
    // Action 0 connects and needs a source node; action 1, further down, disconnects and takes
    // null.
    EXPECT_EQ(m_undo->CreateConnectionEvent(0, 1, expressions, nullptr, names, &event), E_INVALIDARG);
    ComPtr<IKQMediaNode> node;
    second->QueryInterface(IID_IKQMediaNode, node.put_void());
    ASSERT_EQ(m_undo->CreateConnectionEvent(0, 1, expressions, node.get(), names, &event), S_OK);
    ASSERT_EQ(m_undo->CloseEvent(event), S_OK);
    EXPECT_EQ(Value(), 4.0);
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(Value(), 3.0);
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(Value(), 4.0);

    ASSERT_EQ(m_undo->CreateConnectionEvent(1, 1, expressions, nullptr, names, &event), S_OK);
    ASSERT_EQ(m_undo->CloseEvent(event), S_OK);
    EXPECT_EQ(Inputs(), std::vector<std::wstring>{L"Input1"});
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    // The star shows that the undo restored the source and not just the input, and the value 4
    // shows that it is the second one.
    EXPECT_EQ(Inputs(), std::vector<std::wstring>{L"Input1*"});
    EXPECT_EQ(Value(), 4.0);
    SysFreeString(names[0]);
}

TEST_F(ExpressionUndo, RemovingAConnectedInputIsOneStep)
{
    IUnknown* expressions[] = {E()};
    BSTR names[] = {SysAllocString(L"Input1")};
    auto source = MakeSource(6);
    ASSERT_EQ(KQExpressionConnectInput(m_expression.get(), L"Input1", source.get()), S_OK);
    // Groups the two events that follow, so that the single undo below reverses both. The input
    // has to exist again before its source can be attached to it.
    ASSERT_EQ(m_undo->OpenComplexEvent(), S_OK);
    tagKqUndoEvent* event = nullptr;
    ASSERT_EQ(m_undo->CreateConnectionEvent(1, 1, expressions, nullptr, names, &event), S_OK);
    m_undo->SetEventFlags(event, KQEXPRESSION_EVENT_FLAG);
    ASSERT_EQ(m_undo->CloseEvent(event), S_OK);
    ASSERT_EQ(m_undo->CreateInputEvent(1, 1, expressions, L"Input1", &event), S_OK);
    ASSERT_EQ(m_undo->CloseEvent(event), S_OK);
    ASSERT_EQ(m_undo->CloseComplexEvent(), S_OK);
    EXPECT_TRUE(Inputs().empty());
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(Inputs(), std::vector<std::wstring>{L"Input1*"});
    EXPECT_EQ(Value(), 6.0);
    SysFreeString(names[0]);
}

} // namespace expression_undo_cases

// The properties manager: identifiers of expression sources and the
// reconnection of expression inputs when a load ends.
#include "content_test_support.h"

#include "expressions/properties_manager.h"
#include "expressions/text_expression.h"

#include <corbel/animation_curves.h>
#include <corbel/expression_links.h>
#include <corbel/graph_connections.h>
#include <corbel/node_queries.h>
#include <platform/storage.h>
#include <rask/fcurve.h>
#include <tovaline_testing/content_stand_in.h>

#include <gtest/gtest.h>

#include <vector>

// Checks how a shared manager gives identifiers to the sources of expressions and reconnects
// loaded expressions by them. Tests send load states to its notification interface and register
// sources on its main interface, and both reach the same object. A saved expression finds its
// sources again by identifier, so a test can stage an import by giving new curves the saved
// identifier between a start state and an end state. Results are read from the expression's value,
// the identifiers and the manager's conflict report. Each source is a curve with its own value, so
// an output shows which source is connected.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

using platform::ComPtr;

// A namespace of the file's own, so that the module's names it uses
// unqualified stay out of the files compiled after it in one unit.
namespace expression_properties_cases {

using namespace dovrik;

class PropertiesManager : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        tovaline_test::InstallHDContent()->SetLong(L"Project Frame Rate", KQTF_SMPTE_PAL_25);
        // The manager is queried as a shared object, not created for the test. The sink is a
        // second interface on it, so a state sent there affects the calls made through the
        // manager.
        ASSERT_EQ(KQQueryGenericObject(CLSID_KQPropertiesManager, IID_IKQPropertiesManager, manager.put_void()), S_OK);
        ASSERT_EQ(manager->QueryInterface(IID_IKqNotifySink, sink.put_void()), S_OK);
    }
    void TearDown() override
    {
        // Every expression is shut down while the manager still exists, and only then are the
        // references dropped. The list also covers those made by Load.
        for (auto& expression : expressions)
            static_cast<CKQTextExpression*>(expression.get())->Shutdown();
        expressions.clear();
        sink.reset();
        manager.reset();
        KQContentSetContent(nullptr);
        ContentModuleTest::TearDown();
    }
    // Sends a state as one 32-bit integer argument. In these tests 1 opens a load and 0 ends it.
    void State(const wchar_t* name, LONG value)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = value;
        EXPECT_EQ(sink->Notify(name, 1, &v), S_OK);
    }
    static ComPtr<IKQVarDoubleToDouble2> MakeSource(double value)
    {
        ComPtr<IKQVarDoubleToDouble2> source;
        EXPECT_EQ(KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, source.put_void()), S_OK);
        EXPECT_EQ(source->CreateStdCurve(value, FSK_Linear, nullptr), S_OK);
        return source;
    }
    ComPtr<IKQPropertyExpression> MakeExpression()
    {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(DllGetClassObject(CLSID_KQTextExpression, IID_IClassFactory, factory.put_void()), S_OK);
        ComPtr<IKQPropertyExpression> expression;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKQPropertyExpression, expression.put_void()), S_OK);
        // The fixture keeps a reference of its own, so TearDown can still shut the expression down
        // after the test's pointer has gone.
        expressions.push_back(expression);
        return expression;
    }
    static GUID IdOf(IUnknown* object)
    {
        // The result of the query is not looked at; an object without an identifier is expected to
        // leave GUID_NULL here.
        GUID id = GUID_NULL;
        KQGetPropertyID(object, &id);
        return id;
    }
    static std::vector<BYTE> Save(IKQPropertyExpression* expression)
    {
        ComPtr<IPersistStream> persist;
        expression->QueryInterface(IID_IPersistStream, persist.put_void());
        ComPtr<IStream> stream;
        platform::CreateMemoryStream(nullptr, 0, stream.put());
        EXPECT_EQ(persist->Save(stream.get(), TRUE), S_OK);
        ULARGE_INTEGER end{};
        // The end position gives the number of bytes written. The stream must then go back to the
        // start, or the read would begin at the end and return nothing.
        stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, &end);
        stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        std::vector<BYTE> bytes(static_cast<std::size_t>(end.QuadPart));
        ULONG read = 0;
        stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
        return bytes;
    }
    // Fills a new expression from the saved bytes. During a load its inputs need not be connected
    // yet when this returns; tests read the value after the load has ended.
    ComPtr<IKQPropertyExpression> Load(const std::vector<BYTE>& bytes)
    {
        auto expression = MakeExpression();
        ComPtr<IPersistStream> persist;
        expression->QueryInterface(IID_IPersistStream, persist.put_void());
        ComPtr<IStream> stream;
        platform::CreateMemoryStream(bytes.data(), bytes.size(), stream.put());
        EXPECT_EQ(persist->Load(stream.get()), S_OK);
        return expression;
    }
    // The value of the expression's output at time 0.
    static double Value(IKQPropertyExpression* expression)
    {
        ComPtr<IKQVarDoubleToDouble> value;
        expression->QueryInterface(IID_IKQVarDoubleToDouble, value.put_void());
        // No source in these tests has the value -1, so a read that leaves this untouched cannot
        // pass for a real result.
        double v = -1;
        value->GetValueAt(0, &v);
        return v;
    }

    ComPtr<IKQPropertiesManager> manager;
    ComPtr<IKqNotifySink> sink;
    std::vector<ComPtr<IKQPropertyExpression>> expressions;
};

TEST_F(PropertiesManager, AssignsIdentifiersOnceAndDefersDuringLoads)
{
    auto source = MakeSource(1);
    EXPECT_EQ(manager->RegisterProperty(source.get()), S_OK);
    const GUID id = IdOf(source.get());
    EXPECT_NE(id, GUID_NULL);
    // Registering again is harmless: S_FALSE says that the source was known, and its identifier
    // must not change, since saved expressions refer to it.
    EXPECT_EQ(manager->RegisterProperty(source.get()), S_FALSE);
    EXPECT_EQ(IdOf(source.get()), id);
    EXPECT_EQ(manager->RegisterProperty(nullptr), E_POINTER);

    // Outside a load there is no end at which a pending connection could be made, so the request
    // is refused even though its source and identifier are valid.
    EXPECT_EQ(manager->AddPendingConnection(source.get(), 0, id), E_UNEXPECTED);
    State(L"Project Load State", 1);
    auto fresh = MakeSource(2);
    EXPECT_EQ(manager->RegisterProperty(fresh.get()), S_OK);
    auto carried = MakeSource(3);
    // This source arrives with an identifier that a live source already uses, as a copy from a
    // file would. S_FALSE sets it apart from the fresh one, which had none and got S_OK.
    KQSetPropertyID(carried.get(), id);
    EXPECT_EQ(manager->RegisterProperty(carried.get()), S_FALSE);
    EXPECT_EQ(manager->AddPendingConnection(source.get(), 0, GUID_NULL), E_INVALIDARG);
    State(L"Project Load State", 0);

    EXPECT_EQ(manager->UnregisterProperty(source.get()), S_OK);
    EXPECT_EQ(manager->UnregisterProperty(MakeSource(4).get()), S_FALSE);
    EXPECT_EQ(sink->Notify(L"Something Else", 0, nullptr), E_INVALIDARG);
}

TEST_F(PropertiesManager, EachCopyOfAPresetConnectsToItsOwnSources)
{
    auto source = MakeSource(5);
    auto expression = MakeExpression();
    ASSERT_EQ(KQExpressionConnectInput(expression.get(), L"Input1", source.get()), S_OK);
    // Nobody registered this source; connecting it as an input was enough to give it an
    // identifier.
    const GUID id = IdOf(source.get());
    ASSERT_NE(id, GUID_NULL);
    const std::vector<BYTE> saved = Save(expression.get());

    std::vector<ComPtr<IKQVarDoubleToDouble2>> sources;
    std::vector<ComPtr<IKQPropertyExpression>> copies;
    // Each round stages one import of the same preset, with the saved identifier on a new source.
    // After the first round the source with value 7 must have received a new identifier. Otherwise
    // the source with value 9 would meet it in the second round, and the copies could not be told
    // apart. The original expression keeps its source with value 5.
    for (double value : {7.0, 9.0}) {
        State(L"Preset Load State", 1);
        auto copySource = MakeSource(value);
        KQSetPropertyID(copySource.get(), id);
        EXPECT_EQ(manager->RegisterProperty(copySource.get()), S_FALSE);
        copies.push_back(Load(saved));
        State(L"Preset Load State", 0);
        sources.push_back(copySource);
    }
    EXPECT_EQ(Value(copies[0].get()), 7.0);
    EXPECT_EQ(Value(copies[1].get()), 9.0);
    const GUID first = IdOf(sources[0].get());
    const GUID second = IdOf(sources[1].get());
    EXPECT_NE(first, id);
    EXPECT_NE(second, id);
    EXPECT_NE(first, second);
    EXPECT_EQ(Value(expression.get()), 5.0);
}

TEST_F(PropertiesManager, ReportsIdentifiersThatCollideInOneImport)
{
    auto source = MakeSource(5);
    auto expression = MakeExpression();
    ASSERT_EQ(KQExpressionConnectInput(expression.get(), L"Input1", source.get()), S_OK);
    const GUID id = IdOf(source.get());
    const std::vector<BYTE> saved = Save(expression.get());

    State(L"Preset Load State", 1);
    auto a = MakeSource(1);
    auto b = MakeSource(2);
    KQSetPropertyID(a.get(), id);
    // Two sources in one import now claim the same identifier, so the loaded input cannot be
    // matched to just one of them. When the load ends, both lose the identifier, the input stays
    // open and the loss is reported.
    KQSetPropertyID(b.get(), id);
    manager->RegisterProperty(a.get());
    manager->RegisterProperty(b.get());
    auto copy = Load(saved);
    State(L"Preset Load State", 0);

    EXPECT_EQ(IdOf(a.get()), GUID_NULL);
    EXPECT_EQ(IdOf(b.get()), GUID_NULL);
    // The report is read through the concrete class, hence the cast from the interface.
    const std::wstring report = static_cast<CKQPropertiesManager*>(manager.get())->LastConflictReport();
    EXPECT_NE(report.find(L"The following expressions lost connections to their inputs:\nKQ Expression\n\n"),
              std::wstring::npos);
    EXPECT_NE(report.find(L"If the following source parameters were used in an expression, then the connections no "
                          L"longer exist:\n"),
              std::wstring::npos);
    EXPECT_NE(report.find(L"  |  "), std::wstring::npos);
    // The copy stays unconnected.
    std::vector<KQExpressionInput> inputs;
    static_cast<CKQTextExpression*>(copy.get())->ListInputs(&inputs);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].source, nullptr);
}

TEST_F(PropertiesManager, ExpressionLoadDoneWithoutALoadDoesNothing)
{
    auto source = MakeSource(5);
    auto expression = MakeExpression();
    ASSERT_EQ(KQExpressionConnectInput(expression.get(), L"Input1", source.get()), S_OK);
    const std::vector<BYTE> saved = Save(expression.get());
    State(L"Project Load State", 1);
    // No source is registered during this load. The copy can only find the original one, which is
    // still alive under the saved identifier.
    auto copy = Load(saved);
    // Project loads keep identifiers: the loaded expression finds the live source.
    State(L"Project Load State", 2);
    EXPECT_EQ(sink->Notify(L"Expression Load Done", 0, nullptr), S_OK);
    EXPECT_EQ(Value(copy.get()), 5.0);
    // The connection is already made, so a repeated notice must succeed, change nothing and leave
    // no conflict to report.
    EXPECT_EQ(sink->Notify(L"Expression Load Done", 0, nullptr), S_OK);
    EXPECT_TRUE(static_cast<CKQPropertiesManager*>(manager.get())->LastConflictReport().empty());
}

} // namespace expression_properties_cases

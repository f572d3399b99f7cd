// The text-expression operator: its inputs, compilation, values, persistence
// and the faces that write edits back to the input it depends on.
#include "content_test_support.h"

#include "expressions/text_expression.h"

#include <corbel/alias_enumerator.h>
#include <corbel/anim_object.h>
#include <corbel/animation_curves.h>
#include <corbel/expression_links.h>
#include <corbel/graph_connections.h>
#include <corbel/stream_helper.h>
#include <corbel/variables.h>
#include <platform/storage.h>
#include <rask/fcurve.h>
#include <tovaline_testing/content_stand_in.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Declared by hand so that the tests can ask the module for its class factory directly, with no
// need for a registered class.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

using platform::ComPtr;

// A namespace of the file's own, so that the module's names it uses
// unqualified stay out of the files compiled after it in one unit.
namespace expression_operator_cases {

using namespace dovrik;

// Gives each test a PAL project of 25 frames a second and static helpers around the operator's COM
// faces. The tests shut their operators down themselves before the references go; TearDown does
// not do it for them.
class ExpressionOperator : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        tovaline_test::InstallHDContent()->SetLong(L"Project Frame Rate", KQTF_SMPTE_PAL_25);
    }
    // Undoes SetUp in reverse order: the content goes first, then the base class.
    void TearDown() override
    {
        KQContentSetContent(nullptr);
        ContentModuleTest::TearDown();
    }

    // Creates the operator the way a COM client would. The checks are EXPECT because the ASSERT
    // macros return without a value and cannot stand in a function that returns one.
    static ComPtr<IKQPropertyExpression> MakeExpression()
    {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(DllGetClassObject(CLSID_KQTextExpression, IID_IClassFactory, factory.put_void()), S_OK);
        ComPtr<IKQPropertyExpression> expression;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKQPropertyExpression, expression.put_void()), S_OK);
        return expression;
    }
    // A curve that answers `value` until a test sets keys on it, so an expected result can be
    // worked out from that one number.
    static ComPtr<IKQVarDoubleToDouble2> MakeSource(double value)
    {
        ComPtr<IKQVarDoubleToDouble2> source;
        EXPECT_EQ(KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, source.put_void()), S_OK);
        EXPECT_EQ(source->CreateStdCurve(value, FSK_Linear, nullptr), S_OK);
        return source;
    }
    // An unchecked downcast to reach methods outside the interface. It holds only for objects of
    // this module's class, such as those from MakeExpression, and takes no reference.
    static CKQTextExpression* Impl(IKQPropertyExpression* expression)
    {
        return static_cast<CKQTextExpression*>(expression);
    }
    // ASSERT leaves only this helper, not the calling test, which goes on with the input
    // unconnected after a failure.
    static void Connect(IKQPropertyExpression* expression, const wchar_t* input, IUnknown* source)
    {
        ASSERT_EQ(KQExpressionConnectInput(expression, input, source), S_OK);
    }
    static std::wstring Status(IKQPropertyExpression* expression)
    {
        std::wstring status;
        Impl(expression)->GetStatusText(&status);
        return status;
    }
    static double Value(IKQPropertyExpression* expression, double time, HRESULT* hr = nullptr)
    {
        ComPtr<IKQVarDoubleToDouble> value;
        EXPECT_EQ(expression->QueryInterface(IID_IKQVarDoubleToDouble, value.put_void()), S_OK);
        // Starts at -1, so a call that writes nothing is not mistaken for the default answer of 0.
        double v = -1;
        const HRESULT result = value->GetValueAt(time, &v);
        if (hr)
            *hr = result;
        return v;
    }
    // Lists the names in port order, which is what the order tests compare.
    static std::vector<std::wstring> PortNames(IKQPropertyExpression* expression)
    {
        std::vector<std::wstring> names;
        CKQTextExpression* impl = Impl(expression);
        for (ULONG i = 0; i < impl->GetNumInputPorts(); ++i) {
            tagKQMEDIAPORTINFO info;
            impl->GetInputPort(i)->GetInfo(&info);
            names.emplace_back(static_cast<const wchar_t*>(info.strName));
        }
        return names;
    }
    static std::vector<BYTE> Saved(IKQPropertyExpression* expression)
    {
        ComPtr<IPersistStream> persist;
        EXPECT_EQ(expression->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
        ComPtr<IStream> stream;
        EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
        // TRUE asks Save to clear the dirty flag, so calling this helper changes what IsDirty
        // answers afterwards.
        EXPECT_EQ(persist->Save(stream.get(), TRUE), S_OK);
        return Bytes(stream.get());
    }
    // The length comes from seeking to the end. The second seek back to the start is needed, or
    // the read would begin behind the last byte.
    static std::vector<BYTE> Bytes(IStream* stream)
    {
        ULARGE_INTEGER end{};
        stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, &end);
        stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        std::vector<BYTE> bytes(static_cast<std::size_t>(end.QuadPart));
        ULONG read = 0;
        if (!bytes.empty())
            stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
        return bytes;
    }
    // Returns the result of Load without judging it, because the tests also feed it chunks that
    // have to fail.
    static HRESULT LoadBytes(IKQPropertyExpression* expression, const std::vector<BYTE>& bytes)
    {
        ComPtr<IPersistStream> persist;
        EXPECT_EQ(expression->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
        ComPtr<IStream> stream;
        EXPECT_EQ(platform::CreateMemoryStream(bytes.data(), bytes.size(), stream.put()), S_OK);
        return persist->Load(stream.get());
    }
    // A chunk of an older version: text, 32-bit identifier, inputs, then the
    // fields that version has.
    static std::vector<BYTE> OldChunk(ULONG version, const wchar_t* text, std::vector<ULONG> inputs, BOOL bypass,
                                      const wchar_t* name)
    {
        ComPtr<IStream> stream;
        EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
        {
            // The helper lives in an inner scope, so it is gone before the bytes are read from the
            // stream.
            CKQStreamHelper h(stream.get());
            h.ChunkWriteOpen(KQEXPRESSION_CHUNK_ID, version);
            h.PutUnicodeString(text);
            h.PutUInt32(7);
            h.PutUInt32(static_cast<ULONG>(inputs.size()));
            for (ULONG number : inputs) {
                // An input takes two 32-bit values, its number and a second one that is written as
                // 0 here.
                h.PutUInt32(number);
                h.PutUInt32(0);
            }
            // The fields accumulate: 0100 has neither of them, 0101 adds the bypass flag, 0102 the
            // name as well. Arguments that a version has no field for are silently left out.
            if (version >= KQEXPRESSION_VERSION_0101)
                h.PutBool(bypass);
            if (version >= KQEXPRESSION_VERSION_0102)
                h.PutUnicodeString(name);
            h.ChunkWriteClose();
        }
        return Bytes(stream.get());
    }
    // Turns a null text into an empty one and frees the string that the operator handed out.
    static std::wstring Text(IKQPropertyExpression* expression)
    {
        BSTR text = nullptr;
        expression->GetExpressionText(&text);
        std::wstring result = text ? text : L"";
        SysFreeString(text);
        return result;
    }
};

// A new operator refers to an input that exists but has no source, so it answers 0 with S_FALSE,
// which a caller checking only for failure would miss. With a source of 3 the same text gives 3,
// and the declared variable then gives 3 * 2 + 1 = 7.
TEST_F(ExpressionOperator, NewOperatorPassesItsFirstInputOnceConnected)
{
    auto expression = MakeExpression();
    EXPECT_EQ(Text(expression.get()), L"Input1");
    EXPECT_EQ(PortNames(expression.get()), std::vector<std::wstring>{L"Input1"});
    EXPECT_NE(Status(expression.get()).find(L"Warning: This input is not connected: Input1"), std::wstring::npos);
    HRESULT hr = S_OK;
    EXPECT_EQ(Value(expression.get(), 0, &hr), 0.0);
    EXPECT_EQ(hr, S_FALSE);

    auto source = MakeSource(3);
    Connect(expression.get(), L"Input1", source.get());
    EXPECT_EQ(Status(expression.get()).find(L"Warning"), std::wstring::npos);
    EXPECT_EQ(Value(expression.get(), 0, &hr), 3.0);
    EXPECT_EQ(hr, S_OK);

    ASSERT_EQ(expression->SetExpressionText(L"var a = Input1 * 2;\na + 1"), S_OK);
    EXPECT_EQ(Value(expression.get(), 0), 7.0);
    Impl(expression.get())->Shutdown();
}

TEST_F(ExpressionOperator, InputsStayInTheOrderOfTheirNumbers)
{
    auto expression = MakeExpression();
    // Input3 is added before Input2 on purpose: the ports must come out by number and not by the
    // order of the calls. A second Input2 and a name outside the pattern are refused.
    EXPECT_EQ(expression->AddNamedInput(L"Input3"), S_OK);
    EXPECT_EQ(expression->AddNamedInput(L"Input2"), S_OK);
    EXPECT_EQ(PortNames(expression.get()), (std::vector<std::wstring>{L"Input1", L"Input2", L"Input3"}));
    EXPECT_EQ(expression->AddNamedInput(L"Input2"), E_INVALIDARG);
    EXPECT_EQ(expression->AddNamedInput(L"Other"), E_INVALIDARG);

    EXPECT_EQ(expression->RemoveInput(L"Input2"), S_OK);
    long index = -1;
    EXPECT_EQ(expression->GetInputPortIndex(L"Input3", &index), S_OK);
    // Input3 moves up from index 2 to 1 once Input2 is gone, so an index is good only until the
    // next change of the inputs.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(expression->GetInputPortIndex(L"Input2", &index), E_FAIL);

    // Room for three characters and the terminator. The returned name is cut to "Inp", but the
    // input itself is created in full, and it takes the free number 2 instead of going on after 3.
    wchar_t name[4];
    EXPECT_EQ(expression->AddInput(name, 4), S_OK);
    EXPECT_STREQ(name, L"Inp");
    EXPECT_EQ(PortNames(expression.get()), (std::vector<std::wstring>{L"Input1", L"Input2", L"Input3"}));

    std::vector<KQExpressionInput> inputs;
    ASSERT_EQ(expression->AddNamedInput(L"Input10"), S_OK);
    Impl(expression.get())->ListInputs(&inputs);
    ASSERT_EQ(inputs.size(), 4u);
    // Sorting by text would put Input10 between Input1 and Input2; by number it comes last.
    EXPECT_EQ(inputs[3].name, L"Input10");
    Impl(expression.get())->Shutdown();
}

// An input that does not exist is no syntax error: the text is accepted and kept, the status
// warns, and the value falls back to 0 with S_FALSE.
TEST_F(ExpressionOperator, MissingInputsWarnAndAnswerTheDefault)
{
    auto expression = MakeExpression();
    EXPECT_EQ(expression->SetExpressionText(L"Input7 + 1"), S_OK);
    EXPECT_NE(Status(expression.get()).find(L"Warning: This input does not exist: Input7"), std::wstring::npos);
    HRESULT hr = S_OK;
    EXPECT_EQ(Value(expression.get(), 0, &hr), 0.0);
    EXPECT_EQ(hr, S_FALSE);

    std::wstring message;
    // The check is stricter than setting the text: it fails for missing inputs, where
    // SetExpressionText returned S_OK, and names the missing and the unconnected one in the same
    // message.
    EXPECT_TRUE(FAILED(Impl(expression.get())->CheckExpressionText(L"Input7 + Input1", &message)));
    EXPECT_NE(message.find(L"Warning: This input does not exist: Input7"), std::wstring::npos);
    EXPECT_NE(message.find(L"Warning: This input is not connected: Input1"), std::wstring::npos);
    // A check leaves the operator's own text alone.
    EXPECT_EQ(Text(expression.get()), L"Input7 + 1");

    // A syntax error, in contrast, makes SetExpressionText itself fail and shows up as an error in
    // the status.
    EXPECT_EQ(expression->SetExpressionText(L"1 +"), E_FAIL);
    EXPECT_NE(Status(expression.get()).find(L"Error: Unexpected"), std::wstring::npos);
    Impl(expression.get())->Shutdown();
}

TEST_F(ExpressionOperator, ClampsToItsRangeAndBypassesToTheFirstInput)
{
    auto expression = MakeExpression();
    ComPtr<IKQVarDoubleToDouble> value;
    ASSERT_EQ(expression->QueryInterface(IID_IKQVarDoubleToDouble, value.put_void()), S_OK);
    ASSERT_EQ(expression->SetExpressionText(L"5"), S_OK);
    // The constant 5 lies above the range 0 to 1 and is cut to 1; the same text gives 5 again
    // after the reset.
    EXPECT_EQ(value->SetValueRange(0, 1), S_OK);
    EXPECT_EQ(Value(expression.get(), 0), 1.0);
    // A reversed range is ignored with S_FALSE, which is a success code, so the old maximum of 1
    // must be read back to see it.
    EXPECT_EQ(value->SetValueRange(2, 1), S_FALSE);
    double minimum = 0;
    double maximum = 0;
    value->GetValueRange(&minimum, &maximum);
    EXPECT_EQ(maximum, 1.0);
    EXPECT_EQ(value->ResetValueRange(), S_OK);
    EXPECT_EQ(Value(expression.get(), 0), 5.0);
    // 1 / 0 saturates at the largest double, and doubling that overflows, which answers 0. The
    // saturated value would not have shown the overflow without the factor.
    ASSERT_EQ(expression->SetExpressionText(L"1 / 0 * 2"), S_OK);
    EXPECT_EQ(Value(expression.get(), 0), 0.0); // overflow of the product

    auto source = MakeSource(8);
    Connect(expression.get(), L"Input1", source.get());
    // The text is broken on purpose: bypassing must answer with Input1, here 8, without needing a
    // valid expression.
    ASSERT_EQ(expression->SetExpressionText(L"1 +"), E_FAIL);
    ComPtr<IKQProperties> properties;
    ASSERT_EQ(expression->QueryInterface(IID_IKQProperties, properties.put_void()), S_OK);
    KQVARIANT on{};
    on.vt = VT_BOOL;
    on.boolVal = 1;
    ASSERT_EQ(properties->SetValue(KQPROPID_ExpressionBypass, &on, nullptr, nullptr), S_OK);
    EXPECT_EQ(Value(expression.get(), 0), 8.0);
    KQVARIANT other{};
    // An identifier the operator does not know is answered with its own error code, not with an
    // empty value.
    EXPECT_EQ(properties->GetValue(GUID_NULL, &other, nullptr), DISP_E_MEMBERNOTFOUND);
    Impl(expression.get())->Shutdown();
}

TEST_F(ExpressionOperator, SavesWhatItAnnouncesAndLoadsItBack)
{
    auto expression = MakeExpression();
    ASSERT_EQ(expression->AddNamedInput(L"Input3"), S_OK);
    ASSERT_EQ(expression->SetExpressionText(L"Input1 + Input3 * 2"), S_OK);
    // Saved before the size and dirty checks: the bytes give the true size to compare with, and
    // the save is what makes IsDirty answer S_FALSE.
    const std::vector<BYTE> bytes = Saved(expression.get());
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(expression->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    ULARGE_INTEGER size{};
    ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
    // GetSizeMax is held to the exact size, although its contract would allow an upper bound.
    EXPECT_EQ(size.QuadPart, bytes.size());
    EXPECT_EQ(persist->IsDirty(), S_FALSE);

    auto loaded = MakeExpression();
    ASSERT_EQ(LoadBytes(loaded.get(), bytes), S_OK);
    EXPECT_EQ(Text(loaded.get()), L"Input1 + Input3 * 2");
    EXPECT_EQ(PortNames(loaded.get()), (std::vector<std::wstring>{L"Input1", L"Input3"}));
    // Saving the loaded operator must give the same bytes, which also covers fields that the text
    // and port checks do not look at.
    EXPECT_EQ(Saved(loaded.get()), bytes);
    Impl(expression.get())->Shutdown();
    Impl(loaded.get())->Shutdown();
}

TEST_F(ExpressionOperator, LoadsEveryOlderVersion)
{
    struct Case {
        ULONG version;
        BOOL bypass;
        const wchar_t* name;
        bool bypassLoaded;
        const wchar_t* nameLoaded;
    };
    // Each row writes a chunk as that version had it. For 0100 the bypass and name given here
    // never reach the stream, so the defaults are expected: no bypass and the name "KQ
    // Expression". 0101 restores the bypass only, and 0102 the name too.
    const Case cases[] = {
        {KQEXPRESSION_VERSION_0100, TRUE, L"Mine", false, L"KQ Expression"},
        {KQEXPRESSION_VERSION_0101, TRUE, L"Mine", true, L"KQ Expression"},
        {KQEXPRESSION_VERSION_0102, FALSE, L"Mine", false, L"Mine"},
    };
    for (const Case& c : cases) {
        auto expression = MakeExpression();
        // The numbers 2 and 5 leave gaps and omit 1, so the port check below shows that loading
        // replaces the Input1 a new operator starts with and keeps the stored numbers.
        ASSERT_EQ(LoadBytes(expression.get(), OldChunk(c.version, L"Input2 * 3", {2, 5}, c.bypass, c.name)), S_OK);
        EXPECT_EQ(Text(expression.get()), L"Input2 * 3");
        EXPECT_EQ(PortNames(expression.get()), (std::vector<std::wstring>{L"Input2", L"Input5"}));
        ComPtr<IKQProperties> properties;
        ASSERT_EQ(expression->QueryInterface(IID_IKQProperties, properties.put_void()), S_OK);
        KQVARIANT value{};
        properties->GetValue(KQPROPID_ExpressionBypass, &value, nullptr);
        EXPECT_EQ(value.boolVal != 0, c.bypassLoaded);
        properties->GetValue(KQPROPID_ExpressionNodeName, &value, nullptr);
        EXPECT_STREQ(value.bstrVal, c.nameLoaded);
        // The name is the caller's string to free; the bool read before it into the same variant
        // needs no clearing.
        SysFreeString(value.bstrVal);
        Impl(expression.get())->Shutdown();
    }
}

// Loading must be all or nothing: a chunk that fails, even close to its end, may not leave the new
// text or ports behind in the operator.
TEST_F(ExpressionOperator, RefusesBrokenChunksAndKeepsWhatItHad)
{
    auto original = MakeExpression();
    ASSERT_EQ(original->SetExpressionText(L"Input1 - 4"), S_OK);
    const std::vector<BYTE> good = Saved(original.get());
    Impl(original.get())->Shutdown();

    std::vector<std::vector<BYTE>> broken;
    broken.emplace_back(good.begin(), good.begin() + 20); // cut inside the text
    broken.emplace_back(good.begin(), good.end() - 3);    // cut inside the name
    std::vector<BYTE> counted = OldChunk(KQEXPRESSION_VERSION_0102, L"1", {}, FALSE, L"n");
    // 12 bytes of header, 4 for the text's length, 2 for its single character and 4 for the
    // identifier put the input count at offset 22. The sum holds only for the one-character text
    // "1" used above.
    const std::size_t countAt = 12 + 4 + 2 + 4; // header, text, identifier
    // Written low byte first, the count becomes 0x0FFFFFFF, about 268 million inputs in a chunk
    // that holds none. A loader has to refuse it and not trust the number.
    counted[countAt] = 0xFF;
    counted[countAt + 1] = 0xFF;
    counted[countAt + 2] = 0xFF;
    counted[countAt + 3] = 0x0F;
    broken.push_back(counted);
    std::vector<BYTE> other = good;
    // Changes the first byte of the chunk's identifier, so the data is whole but not of the
    // expected kind.
    other[0] = 'X';
    broken.push_back(other);
    // An empty stream, where not even a header can be read.
    broken.emplace_back();

    for (const auto& bytes : broken) {
        auto expression = MakeExpression();
        // A text other than the saved "Input1 - 4", so a partly applied load would be seen in the
        // comparison.
        ASSERT_EQ(expression->SetExpressionText(L"Input1 * 9"), S_OK);
        EXPECT_TRUE(FAILED(LoadBytes(expression.get(), bytes)));
        EXPECT_EQ(Text(expression.get()), L"Input1 * 9");
        EXPECT_EQ(PortNames(expression.get()), std::vector<std::wstring>{L"Input1"});
        Impl(expression.get())->Shutdown();
    }
}

TEST_F(ExpressionOperator, WritesEditsThroughToItsOneInput)
{
    auto expression = MakeExpression();
    auto source = MakeSource(1);
    Connect(expression.get(), L"Input1", source.get());
    ComPtr<IKQVarDoubleToDouble> value;
    ASSERT_EQ(expression->QueryInterface(IID_IKQVarDoubleToDouble, value.put_void()), S_OK);

    ASSERT_EQ(expression->SetExpressionText(L"Input1 * 2"), S_OK);
    // Setting 10 on the output of Input1 * 2 has to store 10 / 2 = 5 in the source, after which
    // the operator reads 10 again at that time.
    EXPECT_TRUE(SUCCEEDED(value->SetKey(1.0, 10, 0, nullptr)));
    double written = 0;
    source->GetValueAt(1.0, &written);
    EXPECT_DOUBLE_EQ(written, 5);
    EXPECT_DOUBLE_EQ(Value(expression.get(), 1.0), 10);

    ASSERT_EQ(expression->AddNamedInput(L"Input2"), S_OK);
    auto second = MakeSource(2);
    Connect(expression.get(), L"Input2", second.get());
    ASSERT_EQ(expression->SetExpressionText(L"Input1 + Input2"), S_OK);
    // With two inputs it is undecided which one should take the change. The edit is turned down
    // with S_FALSE, so a test with SUCCEEDED would take it for done.
    EXPECT_EQ(value->SetKey(2.0, 10, 0, nullptr), S_FALSE);

    ComPtr<IKQFCurveInfo> info;
    ASSERT_EQ(expression->QueryInterface(IID_IKQFCurveInfo, info.put_void()), S_OK);
    tagKQFCURVEINFO curve{};
    EXPECT_TRUE(FAILED(info->GetCurveInfo(&curve))); // two inputs: no target

    // A key of the input at frame 20 shows at frame 10 of the output.
    auto keyed = MakeSource(0);
    keyed->SetKey(20.0 / 25, 4, 0, nullptr);
    // Connects over the earlier source of Input1. Input2 stays connected, but the new text does
    // not use it, so there is one input to write to again.
    Connect(expression.get(), L"Input1", keyed.get());
    ASSERT_EQ(expression->SetExpressionText(L"at_frame( Input1, Fc + 10 )"), S_OK);
    double key = 0;
    ASSERT_EQ(value->GetFirstKey(&key), S_OK);
    // The output at frame 10 reads the input at frame 10 + 10, so the key at 0.8 s appears at 0.4
    // s, and the value there is the key's 4.
    EXPECT_DOUBLE_EQ(key, 10.0 / 25);
    EXPECT_DOUBLE_EQ(Value(expression.get(), 10.0 / 25), 4);
    ComPtr<IKQFCurveInfo> sourceInfo;
    ASSERT_EQ(keyed->QueryInterface(IID_IKQFCurveInfo, sourceInfo.put_void()), S_OK);
    tagKQFCURVEINFO expected{};
    // Both calls run inside the assertion, which compares their results and also fills `expected`
    // and `curve` for the checks below.
    ASSERT_EQ(sourceInfo->GetCurveInfo(&expected), info->GetCurveInfo(&curve));
    EXPECT_EQ(curve.keyCount, expected.keyCount);
    EXPECT_EQ(curve.keyCount, 1);
    EXPECT_EQ(curve.kind, expected.kind);
    Impl(expression.get())->Shutdown();
}

// Two texts that fail for different reasons must give the same content identifier. It has to
// differ from that of a valid text and may not be GUID_NULL either.
TEST_F(ExpressionOperator, InvalidExpressionsShareOneAlias)
{
    // Asks for the aliases of a span and takes the content identifier of the first. `alias` starts
    // zeroed, so if nothing were fetched the GUID_NULL check below would catch it.
    auto aliasOf = [](IKQPropertyExpression* expression) {
        ComPtr<IKQGraphDataAliases2> aliases;
        EXPECT_EQ(expression->QueryInterface(IID_IKQGraphDataAliases2, aliases.put_void()), S_OK);
        ComPtr<IKQEnumGraphDataAliases> found;
        EXPECT_EQ(aliases->GetOutputAliasesAtRate(0, 0, 10, 0, found.put()), S_OK);
        tagKQGRAPHDATAALIAS alias{};
        ULONG fetched = 0;
        EXPECT_EQ(found->Next(1, &alias, &fetched), S_OK);
        return alias.idContent;
    };
    auto first = MakeExpression();
    auto second = MakeExpression();
    auto valid = MakeExpression();
    first->SetExpressionText(L"1 +");
    second->SetExpressionText(L"sin( 1, 2 )");
    valid->SetExpressionText(L"2");
    EXPECT_EQ(aliasOf(first.get()), aliasOf(second.get()));
    EXPECT_NE(aliasOf(first.get()), aliasOf(valid.get()));
    EXPECT_NE(aliasOf(first.get()), GUID_NULL);
    for (auto* e : {first.get(), second.get(), valid.get()})
        Impl(e)->Shutdown();
}

TEST_F(ExpressionOperator, AnswersGraphQueriesAboutItself)
{
    auto expression = MakeExpression();
    auto source = MakeSource(3);
    Connect(expression.get(), L"Input1", source.get());
    ComPtr<IKQRequestData> request;
    ASSERT_EQ(expression->QueryInterface(IID_IKQRequestData, request.put_void()), S_OK);
    // Sets up the parameters and the result anew for each question, so an answer cannot be left
    // over from the one before. The time is 1 s throughout.
    auto ask = [&](REFGUID kind, tagKQQUERYRESULT* result) {
        tagKQGRAPHQUERYPARAM param;
        KQGraphQueryParamInit(&param, kind);
        param.tTime = CKQTime(1.0);
        KQQueryResultInit(result, nullptr);
        return request->RequestData(nullptr, &param, result);
    };
    struct Case {
        const wchar_t* text;
        bool editable;
        bool timeInvertible;
    };
    // The two answers are independent. Input1 * Input1 is not editable, although it has one input,
    // because that input occurs twice. Fc + 3 has no input to write to, yet its time can be traced
    // back. The at_frame row is the reverse: editable, but not reported as time-invertible itself.
    const Case cases[] = {
        {L"Input1 * 2", true, false},
        {L"Input1 * Input1", false, false},
        {L"at_frame( Input1, Fc + 3 )", true, false},
        {L"Fc + 3", false, true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(expression->SetExpressionText(c.text), S_OK);
        tagKQQUERYRESULT result;
        ASSERT_EQ(ask(KQREQUEST_ExpressionFirst, &result), S_OK);
        EXPECT_EQ(result.bFound, c.editable);
        ASSERT_EQ(ask(KQREQUEST_ExpressionSecond, &result), S_OK);
        EXPECT_EQ(result.bFound, c.timeInvertible);
    }
    ASSERT_EQ(expression->SetExpressionText(L"Input1 * 2"), S_OK);
    tagKQQUERYRESULT value;
    ASSERT_EQ(ask(KQREQUEST_VARIABLEVALUE, &value), S_OK);
    // The source answers 3, and the text doubles it.
    EXPECT_EQ(value.dValue, 6.0);
    tagKQQUERYRESULT identifier;
    ASSERT_EQ(ask(KQREQUEST_GETPROPERTYID, &identifier), S_OK);
    // The request succeeds even though the operator has no property identifier to give, so the
    // null GUID is the answer and not a sign of failure.
    EXPECT_EQ(identifier.idProperty, GUID_NULL);
    Impl(expression.get())->Shutdown();
}

} // namespace expression_operator_cases

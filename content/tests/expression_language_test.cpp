// The text-expression language: parsing and its messages, evaluation over
// time against a stub owner, inversion, time modifiers and regenerated text.
#include "expressions/expression_parser.h"
#include "expressions/expression_tree.h"

#include <tovaline_testing/content_stand_in.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

// A namespace of the file's own, so that the module's names it uses
// unqualified stay out of the files compiled after it in one unit.
namespace expression_language_cases {

using namespace dovrik;

// Inputs "Input<n>" whose values are functions of time; inputs listed in
// `unconnected` resolve as unconnected, others not listed as missing.
class StubOwner final : public IKQPropertyExpressionTreeOwner {
public:
    // No interface can be queried from the stub, and the out pointer is cleared first, as COM asks
    // of a failing QueryInterface.
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because the stub is a plain member of the fixture: a Release by a
    // tree can never delete it. The reverse also holds, so a reference taken by a tree does not
    // keep the stub alive, and the tests detach it by hand.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    // Turns a name into a number by its first five characters and the digits after them, so
    // "Input12" gives 12. `number` is written only on success.
    STDMETHODIMP ResolveInput(ULONG, const wchar_t* name, LONG* number) override
    {
        if (std::wcsncmp(name, L"Input", 5) != 0)
            return E_FAIL;
        const LONG n = std::wcstol(name + 5, nullptr, 10);
        // Asked before `inputs`, so a number entered in both maps counts as unconnected.
        if (unconnected.count(n))
            return KQEXPR_E_INPUT_NOT_CONNECTED;
        if (!inputs.count(n))
            return E_FAIL;
        *number = n;
        return S_OK;
    }
    // Only calls that find their input are counted; a call for an unknown number fails and leaves
    // both `evaluations` and `result` as they were.
    STDMETHODIMP EvaluateInput(ULONG, LONG number, double time, double* result) override
    {
        auto it = inputs.find(number);
        if (it == inputs.end())
            return E_FAIL;
        ++evaluations;
        *result = it->second(time);
        return S_OK;
    }
    STDMETHODIMP GetInputName(LONG number, BSTR* name) override
    {
        *name = SysAllocString((L"Input" + std::to_wstring(number)).c_str());
        return S_OK;
    }
    // The presence of the key decides, not the stored bool: an entry set to false would still read
    // as fixed. `unconnected` is read the same way.
    STDMETHODIMP_(BOOL) IsInputSourceFixed(LONG number) override { return fixed.count(number) ? TRUE : FALSE; }
    STDMETHODIMP GetInputName(LONG number, wchar_t* name, ULONG size) override
    {
        std::swprintf(name, size, L"Input%ld", static_cast<long>(number));
        return S_OK;
    }
    STDMETHODIMP IsInputAnimated(LONG, BOOL* animated) override
    {
        *animated = TRUE;
        return S_OK;
    }
    // Succeeds with a null enumerator, so success alone does not promise an object here.
    STDMETHODIMP GetInputDataAliases(LONG, ULONG, double, double, double, IKQEnumGraphDataAliases** out) override
    {
        *out = nullptr;
        return S_OK;
    }

    std::map<LONG, std::function<double(double)>> inputs;
    std::map<LONG, bool> unconnected;
    std::map<LONG, bool> fixed;
    // Grows over the whole test, as one owner serves several calls of evaluate(). A test that
    // counts sets it to 0 before the text it measures.
    int evaluations = 0;
};

// Outcome of one parse, owning the tree's reference until the end of the scope. It is handed to
// parse() by reference, as a copy would release the same tree a second time.
struct Parsed {
    // Starts as a failure, so a result that was never filled in cannot pass for a valid text.
    HRESULT hr = E_FAIL;
    CKQExpressionTree* tree = nullptr;
    std::wstring messages;
    ~Parsed()
    {
        if (tree)
            tree->Release();
    }
};

// Fills an empty Parsed. The tree pointer is overwritten without a release, so use a new Parsed
// for each text, as the tests do.
void parse(const std::wstring& text, Parsed& out)
{
    BSTR messages = nullptr;
    out.hr = KQParseTextExpression(text.c_str(), &out.tree, &messages);
    // The message string may come back null, which becomes an empty text here; SysFreeString
    // accepts null, so the free below needs no test.
    out.messages = messages ? messages : L"";
    SysFreeString(messages);
}

// A PAL project: 25 frames a second.
class ExpressionTest : public tovaline_test::ContentFixture {
protected:
    // Input1 is 10 * t and Input2 is t + 100, so at 0.5 s they give 5 and 100.5. With 25 frames a
    // second, a time of 0.4 s is frame 10.
    void SetUp() override
    {
        ContentFixture::SetUp();
        content->SetLong(L"Project Frame Rate", KQTF_SMPTE_PAL_25);
        owner.inputs[1] = [](double t) { return 10 * t; };
        owner.inputs[2] = [](double t) { return t + 100; };
    }

    // The value of a valid text at a time, bound to the stub owner.
    double evaluate(const std::wstring& text, double time, HRESULT expected = S_OK)
    {
        Parsed p;
        parse(text, p);
        EXPECT_EQ(p.hr, S_OK) << std::string(text.begin(), text.end());
        // NaN is equal to nothing, itself included, so a comparison for equality in the caller
        // fails as well, and the null tree is never used.
        if (!p.tree)
            return std::nan("");
        // The owner has to be in place before BindInputs, since the names in the text are resolved
        // through it.
        p.tree->SetOwner(&owner);
        EXPECT_EQ(p.tree->BindInputs(0, nullptr, nullptr), S_OK);
        double value = 0;
        EXPECT_EQ(p.tree->Evaluate(0, time, &value), expected) << std::string(text.begin(), text.end());
        // Detached before `p` releases the tree on return, so the tree holds no pointer to the
        // stub in its last moments.
        p.tree->SetOwner(nullptr);
        return value;
    }

    StubOwner owner;
};

// Every row is parsed and bound anew, so no state passes from one case to the next.
TEST_F(ExpressionTest, EvaluatesTheLanguagesCases)
{
    struct Case {
        const wchar_t* text;
        double time;
        double expected;
    };
    // Angles are in degrees. Halves round upward: -2.5 gives -2 and 2.5 gives 3. Division by zero,
    // log( 0 ) and sqrt( -1 ) answer the largest double with a sign, not infinity or NaN. Fc may
    // be fractional: 0.02 s * 25 is 0.5. Input1( Fc + 25 ) at time 0 reads the input at frame 25,
    // which is 1 s, hence 10. The timecode 00:00:01:05 is 25 + 5 = 30 frames. RAND with equal
    // bounds gives 10 whatever the random value is.
    const Case cases[] = {
        {L"sin( 90 )", 0, 1},
        {L"acos( 0 )", 0, 90},
        {L"exp( 1 )", 0, 2.718281828},
        {L"E", 0, 2.718281828},
        {L"round( -2.5 )", 0, -2},
        {L"round( 2.5 )", 0, 3},
        {L"1 / 0", 0, 1.7976931348623157e308},
        {L"log( 0 )", 0, -1.7976931348623157e308},
        {L"sqrt( -1 )", 0, -1.7976931348623157e308},
        {L"cond( 0, 1 / 0, 5 )", 0, 5},
        {L"cond( 2, 7, 5 )", 0, 7},
        {L"1 - -2", 0, 3},
        {L"2 + 3 * 4", 0, 14},
        {L"-2 * 3 + 1", 0, -5},
        {L"!0 + 1", 0, 2},
        {L"1 < 2 && 2 >= 3 || 4 != 4", 0, 0},
        {L"1 == 1 && 2 <= 2", 0, 1},
        {L"fmod( 7, 3 )", 0, 1},
        {L"MIN( 2, 3 ) + MAX( 2, 3 )", 0, 5},
        {L"pow( 2, 10 )", 0, 1024},
        {L"abs( -4 ) + floor( 1.5 ) + ceil( 1.5 )", 0, 7},
        {L"readonly( 4 )", 0, 4},
        {L"Fc", 2, 50},
        {L"Fc", 0.02, 0.5},
        {L"T", 1.5, 1.5},
        {L"Fr", 0, 25},
        {L"Fx + Fy", 0, 1260},
        {L"PI", 0, 3.141592653589793},
        {L"TRUE + FALSE", 0, 1},
        {L"seconds_to_frames( 2 )", 0, 50},
        {L"smpte_to_frames( \"00:00:01:05\" )", 0, 30},
        {L"at_frame( Fc, Fc + 10 )", 0, 10},
        {L"Input1 * 2 + Input2", 0.5, 110.5},
        {L"Input1( Fc + 25 )", 0, 10},
        {L"var a = 3;\nsub b = a * 2;\nb + a", 0, 9},
        {L"// first a comment\n4 // then one after the expression", 0, 4},
        {L"RAND( 1, 10, 10 )", 0, 10},
    };
    for (const Case& c : cases) {
        const double value = evaluate(c.text, c.time);
        // The tolerance is relative, with a small absolute part for rows that expect 0. It is
        // tight enough to pin the language's own E: for 2.718281828 it is about 4e-12, while the
        // full value of e lies about 4.6e-10 away and would fail.
        EXPECT_NEAR(value, c.expected, std::fabs(c.expected) * 1e-12 + 1e-12)
            << std::string(c.text, c.text + std::wcslen(c.text));
    }
}

// The product would be 1e600, beyond the largest double of about 1.8e308. Unlike 1 / 0, which
// saturates and returns S_OK, an overflowing operator drops to 0 and tells so through S_FALSE.
TEST_F(ExpressionTest, OverflowingOperatorGivesZeroWithSFalse)
{
    EXPECT_EQ(evaluate(L"pow( 10, 300 ) * pow( 10, 300 )", 0, S_FALSE), 0.0);
}

// The value is 2 * 10 * t + 1, so 0.5 s gives 11 and 2 s gives 41. evaluate() builds a new tree
// per call, so this checks the values over time and not the reuse of one tree at several times.
TEST_F(ExpressionTest, DeclaredVariableFollowsItsInputOverTime)
{
    const wchar_t* text = L"var a = Input1 * 2;\na + 1";
    EXPECT_DOUBLE_EQ(evaluate(text, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(evaluate(text, 0.5), 11.0);
    EXPECT_DOUBLE_EQ(evaluate(text, 2.0), 41.0);
}

// Three uses of `a` read the input once for `var` and three times for `sub`. The stub's counter is
// the only way to tell them apart here, as both texts give the same value.
TEST_F(ExpressionTest, VarIsComputedOnceAndSubAtEveryUse)
{
    owner.evaluations = 0;
    evaluate(L"var a = Input1;\na + a + a", 1);
    EXPECT_EQ(owner.evaluations, 1);
    owner.evaluations = 0;
    evaluate(L"sub a = Input1;\na + a + a", 1);
    EXPECT_EQ(owner.evaluations, 3);
}

TEST_F(ExpressionTest, RandomValuesDependOnSeedAndFrame)
{
    // 0.4 s is frame 10 and 0.44 s is frame 11. The same seed and frame must repeat the value, the
    // next frame must change it, and the text function must agree with a direct call for seed 3
    // and frame 10.
    const double first = evaluate(L"rand_0_1( 3 )", 0.4);
    EXPECT_EQ(evaluate(L"rand_0_1( 3 )", 0.4), first);
    EXPECT_NE(evaluate(L"rand_0_1( 3 )", 0.44), first);
    EXPECT_EQ(first, KQExpressionRand01(3, 10));
    EXPECT_EQ(evaluate(L"randBool( 3 )", 0.4), first > 0.5 ? 1.0 : 0.0);
    // The second argument is the upper bound and the third the lower one: 4 + first * ( 8 - 4 ).
    const double custom = evaluate(L"RAND( 3, 8, 4 )", 0.4);
    EXPECT_DOUBLE_EQ(custom, 4 + first * 4);
    // Huge seeds keep a defined index.
    EXPECT_GE(KQExpressionRand01(1e300, 5), 0.0);
    // Calling twice with the same arguments shows that a seed far outside the integer range still
    // leads to a repeatable value.
    EXPECT_EQ(KQExpressionRand01(-1e300, 5), KQExpressionRand01(-1e300, 5));
}

// The table holds the steps k / 65535 for k from 0 to 65535. Multiplying by 65535 and rounding
// gives k back, and 65536 entries without a repeat must then cover every step exactly once.
TEST(ExpressionRandomTable, IsAPinnedPermutationOfTheSteps)
{
    std::vector<bool> seen(65536, false);
    for (unsigned i = 0; i < 65536; ++i) {
        const double v = KQExpressionRandomValue(i);
        const auto step = static_cast<unsigned>(std::lround(v * 65535.0));
        // An assertion that ends the test, since `seen` is indexed with the step next. A negative
        // value would also stop here, as its cast to unsigned gives a huge number.
        ASSERT_LT(step, 65536u);
        EXPECT_FALSE(seen[step]);
        seen[step] = true;
    }
    // The loop above would pass for any shuffled order, so three entries are pinned by value to
    // hold the order itself in place.
    EXPECT_DOUBLE_EQ(KQExpressionRandomValue(0) * 65535.0, 6624.0);
    EXPECT_DOUBLE_EQ(KQExpressionRandomValue(1) * 65535.0, 21462.0);
    EXPECT_DOUBLE_EQ(KQExpressionRandomValue(65535) * 65535.0, 12691.0);
    const double noise = KQExpressionNoise(0.25, 1.5, -3);
    EXPECT_GE(noise, 0.0);
    EXPECT_LE(noise, 1.0);
    EXPECT_DOUBLE_EQ(KQExpressionNoise(2, 3, 4), KQExpressionNoise(2, 3, 4));
}

// Inversion undoes the operators from the outside in: for ( Input1 - 3 ) / 2 to be 10, the input
// must be 10 * 2 + 3 = 23. It is refused when two inputs could take the change, for sin, and for a
// factor of 0, which no input value can make up for.
TEST_F(ExpressionTest, InvertsArithmeticOfOneInput)
{
    struct Case {
        const wchar_t* text;
        double value;
        HRESULT hr;
        LONG input;
        double inputValue;
    };
    const Case cases[] = {
        {L"Input1 * 2", 10, S_OK, 1, 5},         {L"( Input1 - 3 ) / 2", 10, S_OK, 1, 23},
        {L"-Input2 + 1", 10, S_OK, 2, -9},       {L"8 / Input1", 2, S_OK, 1, 4},
        {L"Input1 + Input2", 10, E_FAIL, -1, 0}, {L"sin( Input1 )", 1, E_FAIL, -1, 0},
        {L"Input1 * 0", 1, E_FAIL, -1, 0},
    };
    for (const Case& c : cases) {
        Parsed p;
        parse(c.text, p);
        ASSERT_EQ(p.hr, S_OK);
        p.tree->SetOwner(&owner);
        p.tree->BindInputs(0, nullptr, nullptr);
        double time = 1;
        double value = c.value;
        // A failed inversion must leave -1 here, so the refused rows check that no input is named
        // by accident.
        LONG number = -1;
        EXPECT_EQ(p.tree->InvertToInput(&time, &value, &number), c.hr);
        EXPECT_EQ(number, c.input);
        if (c.hr == S_OK) {
            EXPECT_DOUBLE_EQ(value, c.inputValue);
        }
        p.tree->SetOwner(nullptr);
    }
    // A fixed source cannot be edited through.
    owner.fixed[1] = true;
    Parsed p;
    parse(L"Input1 * 2", p);
    p.tree->SetOwner(&owner);
    p.tree->BindInputs(0, nullptr, nullptr);
    // The same text was inverted to Input1 in the table above, so the fixed source alone makes the
    // difference.
    EXPECT_FALSE(p.tree->IsInvertible());
    p.tree->SetOwner(nullptr);
}

// The two directions are checked apart: InvertValue goes from an output time to the input's time,
// MapTimeToInput from a time on the input back to the output.
TEST_F(ExpressionTest, TimeModifiersMapTimesBackWhenInvertible)
{
    Parsed p;
    parse(L"at_frame( Input1, Fc + 10 )", p);
    ASSERT_EQ(p.hr, S_OK);
    EXPECT_EQ(p.messages.find(L"Warning"), std::wstring::npos);
    p.tree->SetOwner(&owner);
    p.tree->BindInputs(0, nullptr, nullptr);
    double time = 0;
    double value = 3;
    // InvertValue hands the node out with a reference of its own, which the test gives back once
    // the mapping is done.
    CKQExpressionTreeInputNode* input = nullptr;
    ASSERT_EQ(p.tree->InvertValue(&time, &value, &input), S_OK);
    // Output time 0 is frame 0, which the modifier sends to frame 0 + 10, or 0.4 s.
    EXPECT_DOUBLE_EQ(time, 10.0 / 25);
    // A key of the input at frame 20 shows at frame 10 of the output.
    double keyTime = 20.0 / 25;
    EXPECT_EQ(p.tree->MapTimeToInput(input, &keyTime), S_OK);
    EXPECT_DOUBLE_EQ(keyTime, 10.0 / 25);
    input->Release();
    p.tree->SetOwner(nullptr);

    // Frame numbers cannot be recovered from Fc * Fc, yet the text stays valid: parsing returns
    // S_OK and the loss shows only as a warning and in IsTimeInvertible.
    Parsed squared;
    parse(L"at_frame( Input1, Fc * Fc )", squared);
    ASSERT_EQ(squared.hr, S_OK);
    EXPECT_NE(squared.messages.find(L"Warning: This expression modifies the time in a way that cannot be reversed, "
                                    L"so caches will not be sliced."),
              std::wstring::npos);
    EXPECT_FALSE(squared.tree->IsTimeInvertible(nullptr));
}

TEST_F(ExpressionTest, RegeneratesTextWithSingleBlanks)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* regenerated;
    };
    // Parentheses and declarations survive, with one declaration to a line. The blank in "1 - -2"
    // must stay, because the parser refuses "1 --2". 0.1 has no exact double, so its nearest value
    // is printed to twenty decimals, while 2.5 is exact and prints short.
    const Case cases[] = {
        {L"var a=1;\nsub   b = a*2;\n  a+( 2*Input1 )", L"var a = 1;\nsub b = a * 2;\na + ( 2 * Input1 )"},
        {L"1 - -2", L"1 - -2"},
        {L"! TRUE", L"!TRUE"},
        {L"2.5 + 3", L"2.5 + 3"},
        {L"0.1", L"0.10000000000000000555"},
        {L"at_frame(Input1,Fc+10)", L"at_frame( Input1, Fc + 10 )"},
        {L"Input2(Fc)", L"Input2( Fc )"},
        {L"cond(1,2,3)", L"cond( 1, 2, 3 )"},
        {L"smpte_to_frames(\"00:00:01:00\")", L"smpte_to_frames( \"00:00:01:00\" )"},
    };
    for (const Case& c : cases) {
        Parsed p;
        parse(c.text, p);
        ASSERT_EQ(p.hr, S_OK) << std::string(c.text, c.text + std::wcslen(c.text));
        p.tree->SetOwner(&owner);
        p.tree->BindInputs(0, nullptr, nullptr);
        std::wstring text;
        ASSERT_EQ(p.tree->ToText(&text), S_OK);
        EXPECT_EQ(text, c.regenerated);
        // The clone is taken from a bound tree and must give the same text as its source,
        // declarations included.
        CKQExpressionTree* copy = nullptr;
        ASSERT_EQ(p.tree->Clone(&copy), S_OK);
        std::wstring copied;
        copy->ToText(&copied);
        EXPECT_EQ(copied, c.regenerated);
        copy->Release();
        p.tree->SetOwner(nullptr);
    }
}

// The copy is made before any binding and gets an owner of its own, so its variable has to reach
// the copy's input node. Input1 at 3 s is 30, and twice that is 60.
TEST_F(ExpressionTest, ClonedTreeKeepsItsVariablesShared)
{
    Parsed p;
    parse(L"var a = Input1;\na * 2", p);
    ASSERT_EQ(p.hr, S_OK);
    CKQExpressionTree* copy = nullptr;
    ASSERT_EQ(p.tree->Clone(&copy), S_OK);
    copy->SetOwner(&owner);
    copy->BindInputs(0, nullptr, nullptr);
    double value = 0;
    EXPECT_EQ(copy->Evaluate(0, 3, &value), S_OK);
    EXPECT_DOUBLE_EQ(value, 60);
    copy->SetOwner(nullptr);
    copy->Release();
}

// Input7 and Input3 stand in the text twice but are listed once, each in the list of its own kind.
// Input1 resolves and is in neither, and the binding as a whole still fails.
TEST_F(ExpressionTest, BindingListsMissingAndUnconnectedInputsOnce)
{
    owner.unconnected[3] = true;
    Parsed p;
    parse(L"Input7 + Input3 + Input7 + Input3 + Input1", p);
    ASSERT_EQ(p.hr, S_OK);
    p.tree->SetOwner(&owner);
    KQExpressionNameList missing;
    KQExpressionNameList unconnected;
    EXPECT_TRUE(FAILED(p.tree->BindInputs(0, &missing, &unconnected)));
    EXPECT_EQ(missing, KQExpressionNameList{L"Input7"});
    EXPECT_EQ(unconnected, KQExpressionNameList{L"Input3"});
    p.tree->SetOwner(nullptr);
}

TEST(ExpressionParser, PositionsAndHumanizesItsMessages)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* message;
    };
    // Some errors are placed where the parser notices them, not where they begin. The second `var
    // a` is reported at column 9, its value, and the surplus argument of sin at column 11, the
    // closing parenthesis. An undeclared name is reported at its first character.
    const Case cases[] = {
        {L"", L"[Line 1 , Column: 2] Error: Unexpected end of expression definition"},
        {L"\n\n", L"[Line 2 , Column: 1] Error: Unexpected end of expression definition"},
        {L"1\n2", L"[Line 2 , Column: 3] Error: Unexpected numeric value, expecting end of expression definition"},
        {L"sin 1", L"[Line 1 , Column: 5] Error: Unexpected numeric value, expecting '('"},
        {L"smpte_to_frames( 1 )", L"[Line 1 , Column: 18] Error: Unexpected numeric value, expecting text string"},
        {L"1 +", L"[Line 1 , Column: 4] Error: Unexpected ENDOFLINE"},
        {L"var a = 1;\nvar a = 2;\na", L"[Line 2 , Column: 9] Error: 'a' is already defined."},
        {L"b + 1", L"[Line 1 , Column: 1] Error: Undeclared identifier 'b'."},
        {L"Input", L"[Line 1 , Column: 1] Error: Undeclared identifier 'Input'."},
        {L"sin( 1, 2 )", L"[Line 1 , Column: 11] Error: Invalid number of arguments for function 'sin'."},
    };
    for (const Case& c : cases) {
        Parsed p;
        parse(c.text, p);
        EXPECT_EQ(p.hr, E_FAIL) << std::string(c.text, c.text + std::wcslen(c.text));
        EXPECT_EQ(p.tree, nullptr);
        // Searched for and not compared as a whole, so the output may hold further text around the
        // expected line.
        EXPECT_NE(p.messages.find(c.message), std::wstring::npos) << std::string(p.messages.begin(), p.messages.end());
    }
}

// Works without the fixture, so it installs the content itself and must take it out at the end.
TEST(ExpressionParser, AcceptsAndRefusesTexts)
{
    tovaline_test::InstallHDContent();
    struct Case {
        const wchar_t* text;
        HRESULT hr;
    };
    // Two minus signs need a blank between them, declarations come before the expression, and an
    // operand may not wait until after a line end, even behind a comment. A quoted string may not
    // span lines, and at_frame needs both arguments.
    const Case cases[] = {
        {L"1 - -2", S_OK},
        {L"1 --2", E_FAIL},
        {L"Input12", S_OK},
        {L"var a = 1;\na", S_OK},
        {L"a\nvar a = 1;", E_FAIL},
        {L"var a = 1;\n\n\na", S_OK},
        {L"1 + 2 // a comment", S_OK},
        {L"1 +// a comment\n2", E_FAIL},
        {L"1\r\n", S_OK},
        {L"var a = 1;\r\na", S_OK},
        {L"smpte_to_frames( \"00:00\n:01\" )", E_FAIL},
        {L"1 $ 2", E_FAIL},
        {L"at_frame( 1 )", E_FAIL},
        {L"((((((((((1))))))))))", S_OK},
    };
    for (const Case& c : cases) {
        Parsed p;
        parse(c.text, p);
        EXPECT_EQ(p.hr, c.hr) << std::string(c.text, c.text + std::wcslen(c.text)) << " "
                              << std::string(p.messages.begin(), p.messages.end());
        if (c.hr == S_OK) {
            // rfind with position 0 tests for a prefix, which leaves room for warnings behind the
            // first line.
            EXPECT_EQ(p.messages.rfind(L"Expression is valid.\n", 0), 0u);
        }
    }
    // Reached on any outcome, as the loop holds only expectations that let the test go on;
    // otherwise the content would leak into later tests.
    KQContentSetContent(nullptr);
}

TEST(ExpressionParser, RefusesBadArgumentsBeforeParsing)
{
    CKQExpressionTree* tree = nullptr;
    BSTR messages = nullptr;
    EXPECT_EQ(KQParseTextExpression(nullptr, &tree, &messages), E_POINTER);
    EXPECT_EQ(KQParseTextExpression(L"1", nullptr, &messages), E_POINTER);
    // With the line end the parser adds, 10240 characters are the most.
    std::wstring longest = L"1" + std::wstring(10238, L' ');
    EXPECT_EQ(KQParseTextExpression(longest.c_str(), &tree, &messages), S_OK);
    tree->Release();
    SysFreeString(messages);
    longest += L' ';
    messages = nullptr;
    EXPECT_EQ(KQParseTextExpression(longest.c_str(), &tree, &messages), E_INVALIDARG);
    EXPECT_EQ(messages, nullptr);
    // `tree` still held the pointer released above, so finding null here shows that the parser
    // clears it even when it refuses the length.
    EXPECT_EQ(tree, nullptr);
    // Runs longer than the lexer's buffer are refused, not overrun.
    std::wstring digits(5000, L'7');
    // The messages pointer is optional: null is passed here and in the call below, and the result
    // still tells of the failure.
    EXPECT_EQ(KQParseTextExpression(digits.c_str(), &tree, nullptr), E_FAIL);
    std::wstring word(5000, L'x');
    EXPECT_EQ(KQParseTextExpression(word.c_str(), &tree, nullptr), E_FAIL);
    // 10101 characters stay under the length limit, so this text reaches the parser and fails on
    // its depth, as the message confirms.
    std::wstring deep = std::wstring(10100, L'(') + L"1";
    messages = nullptr;
    EXPECT_EQ(KQParseTextExpression(deep.c_str(), &tree, &messages), E_FAIL);
    EXPECT_NE(std::wstring(messages).find(L"parser stack overflow"), std::wstring::npos);
    SysFreeString(messages);
}

// Valid and invalid texts alternate on four threads, so state shared between parses would show up
// as a wrong result or a garbled message.
TEST(ExpressionParser, ParsesOnSeveralThreadsAtOnce)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while the threads run; `wrong` can
        // be a reference as it outlives the joins.
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 100; ++i) {
                Parsed good;
                parse(L"var a = Input1 * " + std::to_wstring(t) + L";\na + 1", good);
                Parsed bad;
                parse(L"1\n2", bad);
                // Compared in full, unlike in the position test, so text mixed in from another
                // thread counts as wrong. Misses are only counted here and asserted after the
                // threads have ended.
                if (good.hr != S_OK || bad.hr != E_FAIL ||
                    bad.messages != L"[Line 2 , Column: 3] Error: Unexpected numeric value, expecting end of "
                                    L"expression definition")
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ExpressionParser, ReadsPositionsBackFromMessageLines)
{
    struct Case {
        const wchar_t* line;
        HRESULT hr;
        LONG line_;
        LONG column;
    };
    const Case cases[] = {
        {L"[Line 12 , Column: 7] Error: x", S_OK, 12, 7}, {L"[Line 1 , Column: 2]", S_OK, 1, 2},
        {L"[Line x , Column: 2]", E_FAIL, 0, 0},          {L"Line 1 , Column: 2", E_FAIL, 0, 0},
        {L"[Line 1, Column: 2]", E_FAIL, 0, 0},           {L"[Line 3 , Column: ]", E_FAIL, 0, 0},
    };
    for (const Case& c : cases) {
        LONG line = 0;
        LONG column = 0;
        EXPECT_EQ(KQParseMessagePosition(c.line, &line, &column), c.hr);
        EXPECT_EQ(line, c.line_);
        EXPECT_EQ(column, c.column);
    }
    LONG a = 0;
    EXPECT_EQ(KQParseMessagePosition(nullptr, &a, &a), E_POINTER);
}

TEST(ExpressionMessages, FormatsKnownAndUnknownCodes)
{
    EXPECT_EQ(KQFormatExpressionMessage(KQEXPR_E_UNDECLARED, L"b"), L"Error: Undeclared identifier 'b'.");
    EXPECT_EQ(KQFormatExpressionMessage(E_INVALIDARG, L"f"), L"Error: Invalid argument passed to 'f'.");
    // A code without a wording of its own is printed in hexadecimal, here that of E_FAIL.
    EXPECT_EQ(KQFormatExpressionMessage(E_FAIL, L"smpte_to_frames"),
              L"Unexpected error with 'smpte_to_frames' (Error code: 0x80004005)");
    // Parser token names contain one another. STRINGFUNCTION must be replaced as a whole before
    // STRING is, and OPERATOR_SMALLER, which has no wording, passes through unchanged although
    // OPERATOR_SMALLEROREQUAL has one. The text is changed in place.
    std::wstring text = L"parse error, unexpected STRINGFUNCTION, expecting STRING or OPERATOR_SMALLER";
    KQHumanizeParserMessage(text);
    EXPECT_EQ(text, L"Error: Unexpected function keyword, expecting text string or OPERATOR_SMALLER");
    text = L"parse error, unexpected OPERATOR_SMALLEROREQUAL, expecting OPERATOR_MINUS";
    KQHumanizeParserMessage(text);
    EXPECT_EQ(text, L"Error: Unexpected 'smaller or equal' operator (<=), expecting substraction operator (-)");
}

// Parsing needs no frame rate, evaluation of frames does. No owner is set in this test, as none of
// the texts has an input.
TEST(ExpressionEvaluation, WithoutAProjectRateFramesCannotBeCounted)
{
    KQContentSetContent(nullptr);
    Parsed frames;
    parse(L"Fc + 1", frames);
    ASSERT_EQ(frames.hr, S_OK);
    double value = 0;
    EXPECT_TRUE(FAILED(frames.tree->Evaluate(0, 1.0, &value)));
    Parsed modified;
    // The value 2 does not depend on time, but the modifier's frame still has to be turned into a
    // time, so this fails too.
    parse(L"at_frame( 2, Fc )", modified);
    ASSERT_EQ(modified.hr, S_OK);
    EXPECT_TRUE(FAILED(modified.tree->Evaluate(0, 1.0, &value)));
    Parsed plain;
    parse(L"sin( 90 ) + T", plain);
    ASSERT_EQ(plain.hr, S_OK);
    EXPECT_EQ(plain.tree->Evaluate(0, 2.0, &value), S_OK);
    EXPECT_DOUBLE_EQ(value, 3.0);
}

} // namespace expression_language_cases

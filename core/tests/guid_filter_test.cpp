/*
 * Checks how CGUIDFilter parses, evaluates, prints and combines boolean expressions over GUID
 * texts. The expressions and the expected strings are put together from the same few texts, so
 * both sides follow one spelling. Evaluation cases go through a fresh filter per row, while the
 * other tests keep a filter and look at its error state, text or tokens. The last test asks about
 * an object instead of a list of families, which needs a families manager in the generic object
 * table.
 */
#include <tovaline_testing/families_double.h>
#include "generic_objects_fixture.h"

#include <corbel/guid_filter.h>
#include <corbel/object_identity.h>

#include <platform/guid.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace guid_filter_test {

// The three differ only in their first field. kA prints as {AAAA0001-0001-0002-0304-05060708090A},
// the text that the malformed samples below are cut from.
constexpr GUID kA = {0xAAAA0001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kB = {0xBBBB0002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kC = {0xCCCC0003, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

std::wstring T(const GUID& id)
{
    return platform::GuidToString(id);
}
// Each text carries its braces, so two can be joined with nothing between them and still read as
// two operands.
const std::wstring A = T(kA), B = T(kB), C = T(kC), D1 = T(KQ_DEFAULT_FAMILY_1), D2 = T(KQ_DEFAULT_FAMILY_2);

// The result has three outcomes: S_OK for accepted, S_FALSE for not accepted, and a failure code
// for a faulty expression. Compare it exactly, because SUCCEEDED() would take S_FALSE for
// acceptance.
HRESULT Accepts(const std::wstring& text, std::vector<GUID> families)
{
    CGUIDFilter filter(text.c_str());
    return filter.IsAccepted(families.data(), static_cast<DWORD>(families.size()));
}

struct EvaluationCase {
    std::wstring text;
    std::vector<GUID> families;
    HRESULT expected;
};

// The row A|B&C with {kA} settles the ranking: left to right, A|B is true and C is false, so the
// result is S_FALSE. If & bound tighter, A|(B&C) would accept the same set.
TEST(GuidFilter, EvaluatesExpressionsAgainstFamilySets)
{
    const EvaluationCase cases[] = {
        {A + L"|" + B, {kB}, S_OK},
        {A + L"|" + B, {kC}, S_FALSE},
        {A + L"|" + B, {}, S_FALSE},
        {L"!(" + A + L"|" + B + L")", {kA}, S_FALSE},
        {L"!(" + A + L"|" + B + L")", {kC}, S_OK},
        {L"((" + A + L"))", {kA}, S_OK},
        {L"((" + A + L"))", {kC}, S_FALSE},
        {L"(!" + A + L")|" + B, {kB}, S_OK},
        {L"(!" + A + L")|" + B, {kA}, S_FALSE},
        // A run of "!" negates once.
        {L"!!" + A, {kA}, S_FALSE},
        {L"!!" + A, {kC}, S_OK},
        // Equal rank, left to right: A|B&C is (A|B)&C.
        {A + L"|" + B + L"&" + C, {kA}, S_FALSE},
        {A + L"|" + B + L"&" + C, {kA, kC}, S_OK},
        {A + L"&" + B, {kA, kB}, S_OK},
        {A + L"&" + B, {kA}, S_FALSE},
        // Two operands without operator: the second replaces the first.
        {A + B, {kB}, S_OK},
        {A + B, {kA}, S_FALSE},
        // An empty group gives no operand; an operator at the end is ignored.
        {A + L"&()", {kA}, S_OK},
        {A + L"|", {kA}, S_OK},
        // Placement faults are found when evaluating.
        {L"|" + A, {kA}, E_INVALIDARG},
        {A + L"&)", {kA}, E_INVALIDARG},
        {L"(" + A, {kA}, E_INVALIDARG},
        {L"(&" + A + L")", {kA}, E_INVALIDARG},
        // The empty filter accepts every set, the empty one too.
        {L"", {}, S_OK},
        {L"   ", {kC}, S_OK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Accepts(c.text, c.families), c.expected) << std::string(c.text.begin(), c.text.end());
}

TEST(GuidFilter, MalformedTextsLeaveAnInvalidFilter)
{
    const std::wstring texts[] = {
        L"{AAAA0001-0001-0002-0304-05060708090A",  // no closing brace
        A + L"#" + B,                              // a character outside the form
        A + L"," + B,                              //
        L"{AAAA0001-0001-0002-0304-0506070809}",   // too short
        L"{AAAA0001-0001-0002-0304-05060708090G}", // not a hexadecimal digit
        A + L"|{",                                 // ends inside an identifier
    };
    // SetExpression can report the fault at once, but a constructor returns nothing, so there the
    // fault only shows when the filter is used.
    for (const auto& text : texts) {
        CGUIDFilter filter;
        EXPECT_EQ(filter.SetExpression(text.c_str()), E_INVALIDARG);
        EXPECT_TRUE(filter.IsInvalid());
        // kA alone would satisfy the valid start of A#B, so this also shows that no part of a
        // refused text is evaluated.
        EXPECT_EQ(filter.IsAccepted(&kA, 1), E_INVALIDARG);
        CGUIDFilter constructed(text.c_str());
        EXPECT_EQ(constructed.IsAccepted(&kA, 1), E_INVALIDARG);
        // A copy keeps the flag.
        CGUIDFilter copy(constructed);
        EXPECT_EQ(copy.IsAccepted(&kA, 1), E_INVALIDARG);
    }
    CGUIDFilter filter;
    // A null text is refused, unlike the empty string, which is a valid filter that accepts
    // everything.
    EXPECT_EQ(filter.SetExpression(nullptr), E_INVALIDARG);
    // A new expression makes it valid again.
    EXPECT_EQ(filter.SetExpression(A.c_str()), S_OK);
    EXPECT_EQ(filter.IsAccepted(&kA, 1), S_OK);
}

TEST(GuidFilter, TextComesBackWithoutSpacesAndInUpperCase)
{
    std::wstring lower = L"{aaaa0001-0001-0002-0304-05060708090a}";
    // The joined string ends with this statement, so the comparisons below rely on the filter no
    // longer needing it.
    CGUIDFilter filter((L" ( " + lower + L" | " + B + L" ) & ! " + C + L" ").c_str());
    const std::wstring expected = L"(" + A + L"|" + B + L")&!" + C;
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(filter)), expected);
    BSTR text = nullptr;
    ASSERT_EQ(filter.GetFilterAsString(&text), S_OK);
    EXPECT_EQ(std::wstring(text), expected);
    SysFreeString(text);
    EXPECT_EQ(filter.GetFilterAsString(nullptr), E_POINTER);

    CGUIDFilter empty;
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(empty)), L"");
}

TEST(GuidFilter, CombiningAndDefaultFamilies)
{
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(CGUIDFilter(kA, true))), A + L"&(" + D1 + L"|" + D2 + L")");
    CGUIDFilter either((A + L"|" + B).c_str());
    ASSERT_EQ(either.AddDefaultFamilies(), S_OK);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(either)), L"(" + A + L"|" + B + L")&(" + D1 + L"|" + D2 + L")");
    // kB satisfies the left group and the default family the right one. With kB alone the right
    // group is false, hence S_FALSE below.
    EXPECT_EQ(either.IsAccepted(std::vector<GUID>{kB, KQ_DEFAULT_FAMILY_2}.data(), 2), S_OK);
    EXPECT_EQ(either.IsAccepted(&kB, 1), S_FALSE);

    CGUIDFilter empty;
    // An empty left side stays empty under |=, &= and !, so even after &= it does not narrow to
    // kA.
    empty |= CGUIDFilter(kA, false);
    EXPECT_TRUE(empty.Tokens().empty());
    empty &= CGUIDFilter(kA, false);
    EXPECT_TRUE(empty.Tokens().empty());
    EXPECT_TRUE((!empty).Tokens().empty());

    CGUIDFilter a(kA, false);
    CGUIDFilter b(kB, false);
    CGUIDFilter bc((B + L"|" + C).c_str());
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(a | b)), A + L"|" + B);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(a & bc)), A + L"&(" + B + L"|" + C + L")");
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(!a)), L"!" + A);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(!bc)), L"!(" + B + L"|" + C + L")");
    CGUIDFilter self(bc);
    // Source and target are one object here, so the right side must be read as it was before the
    // left side grows.
    self |= self;
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(self)), B + L"|" + C + L"|(" + B + L"|" + C + L")");
    CGUIDFilter assigned((A + L"#").c_str());
    assigned = kC;
    EXPECT_EQ(assigned.IsAccepted(&kC, 1), S_OK);
}

using GuidFilterObjects = corbel_test::GenericObjectsTest;

TEST_F(GuidFilterObjects, AnObjectIsJudgedByTheFamiliesTheManagerGives)
{
    // The filter reads A&(D1|D2), so the families {kA, D1} given for kC below satisfy both sides.
    CGUIDFilter filter(kA, true);
    EXPECT_EQ(filter.IsAccepted(kC), E_FAIL); // no families manager
    corbel_test::ObjectFamiliesDouble manager;
    manager.known[kC] = {kA, KQ_DEFAULT_FAMILY_1};
    ASSERT_EQ(KQSetGenericObject(CLSID_KQFamiliesManager, FALSE, static_cast<IKQFamiliesManager*>(&manager)), S_OK);
    EXPECT_EQ(filter.IsAccepted(kC), S_OK);
    EXPECT_EQ(CGUIDFilter(kB, false).IsAccepted(kC), S_FALSE);
    EXPECT_EQ(filter.IsAccepted(kB), E_INVALIDARG); // a class the manager does not know
    KQTermGenericObjects();                         // before the manager goes
}

} // namespace guid_filter_test

// The enumerator of an effect's input table.
#include <corbel/effect_inputs.h>
#include <platform/enumerators.h>
#include <platform/resource.h>

#include <gtest/gtest.h>

#include <string>

namespace effect_inputs_test {

// A module handle of the test's own, with the texts of its table.
int g_anchor;
// The address of g_anchor serves as a unique handle under which the string table is registered; no
// real module is loaded.
const HINSTANCE g_inputsModule = reinterpret_cast<HINSTANCE>(&g_anchor);

// A row holds the string id of the name, the string id of the description and the value. The
// fourth row has a name but description 0, which is enough to end the enumeration before it.
const KQIMAGEEFFECTINPUT_ENTRY kEntries[] = {
    {9101, 9201, 10}, {9102, 9202, 20}, {9103, 9203, 30}, {9104, 0, 40}, {0, 0, 0}};
const KQIMAGEEFFECTINPUT_MAP kMap = {&g_inputsModule, kEntries, 3};

class EffectInputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Text 9104 is registered although its row is not reported, so the stop at that row comes
        // from its description id 0 and not from a missing name.
        const platform::StringResource texts[] = {
            {9101, L"Foreground"}, {9102, L"Background"},       {9103, L"A name of forty-five characters, cut to fit."},
            {9104, L"Never seen"}, {9201, L"The layer on top"}, {9202, L"The layer below"},
            {9203, L"Matte"},
        };
        platform::RegisterStringTable(g_inputsModule, texts, std::size(texts));
    }
    void TearDown() override { platform::UnregisterStringTable(g_inputsModule); }
};

TEST_F(EffectInputs, NextSkipResetAndClone)
{
    auto* inputs = new CKQEnumEffectInputInfo(&kMap);
    tagKQImgFxInputInfo got[5] = {};
    ULONG fetched = 0;
    // Asking for more rows than are left is no error: the three available ones are delivered, and
    // S_FALSE tells the caller to look at the count.
    EXPECT_EQ(inputs->Next(5, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u); // a row without a description ends the table
    EXPECT_EQ(std::wstring(got[0].szName), L"Foreground");
    EXPECT_EQ(std::wstring(got[1].szDescription), L"The layer below");
    EXPECT_EQ(got[2].lValue, 30);
    // The name field has room for 39 characters and the terminator at index 39, so a longer text
    // is cut and still ends properly.
    EXPECT_EQ(std::wstring(got[2].szName), std::wstring(L"A name of forty-five characters, cut to fit.").substr(0, 39));
    EXPECT_EQ(got[2].szName[39], L'\0');
    EXPECT_EQ(inputs->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(inputs->Next(1, nullptr, &fetched), E_POINTER);

    EXPECT_EQ(inputs->Reset(), S_OK);
    EXPECT_EQ(inputs->Skip(2), S_OK);
    // The count pointer may be null when one row is requested, since the result code alone tells
    // whether it arrived.
    EXPECT_EQ(inputs->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(got[0].lValue, 30);
    inputs->Reset();
    EXPECT_EQ(inputs->Skip(4), S_FALSE);
    EXPECT_EQ(inputs->Next(1, got, &fetched), S_FALSE); // left at the end

    inputs->Reset();
    inputs->Next(1, got, nullptr);
    IKQImageEffectEnumInputs* clone = nullptr;
    ASSERT_EQ(inputs->Clone(&clone), S_OK);
    // The original is moved to the end before the clone is read, so row 20 can come only from a
    // cursor of the clone's own.
    EXPECT_EQ(inputs->Skip(2), S_OK);
    EXPECT_EQ(clone->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(got[0].lValue, 20); // the clone goes on from where it was made
    EXPECT_EQ(inputs->Clone(nullptr), E_POINTER);

    IUnknown* unknown = nullptr;
    ASSERT_EQ(clone->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(clone->QueryInterface(IID_IKQImageEffectEnumInputs, nullptr), E_POINTER);
    // Starting from a non-null value shows that a refused query clears the pointer and does not
    // just leave it alone.
    void* face = reinterpret_cast<void*>(1);
    EXPECT_EQ(clone->QueryInterface(IID_IEnumGUID, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
    ASSERT_EQ(clone->QueryInterface(IID_IKQImageEffectEnumInputs, &face), S_OK);
    EXPECT_EQ(face, clone);
    EXPECT_EQ(clone->Release(), 1u);
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(inputs->Release(), 0u);
}

} // namespace effect_inputs_test

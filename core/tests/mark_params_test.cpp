// Marked parameters: the set operations go to the process's marked-parameter
// manager with their results unchanged, and the arguments are checked first.
#include "generic_objects_fixture.h"

#include <corbel/mark_params.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what reaches it; its answers are set by the test.
class MarkManager final : public corbel_test::FakeGeneric<IKQMarkParamMgr, IID_IKQMarkParamMgr> {
public:
    // Hands back no list and a success code other than S_OK, so a caller that replaced either one
    // would be noticed.
    STDMETHODIMP GetMarkedParameters(wchar_t** list) override
    {
        calls.push_back(L"get");
        *list = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP SetMarkedParameters(const wchar_t* list) override { return Record(L"set ", list); }
    STDMETHODIMP AddMarkedParameters(const wchar_t* list) override { return Record(L"add ", list); }
    STDMETHODIMP RemoveMarkedParameters(const wchar_t* list) override { return Record(L"remove ", list); }
    STDMETHODIMP ClearMarkedParameters() override { return Record(L"reset", L""); }
    STDMETHODIMP SetMarkedParameterAttributes(ULONG bits, BOOL set) override
    {
        // Both arguments go into one entry: bits 1 with TRUE becomes "attributes 1 on".
        calls.push_back(L"attributes " + std::to_wstring(bits) + (set ? L" on" : L" off"));
        return S_FALSE;
    }
    STDMETHODIMP GetMarkedParameterAttributes(ULONG* bits) override
    {
        calls.push_back(L"get attributes");
        *bits = 1;
        return S_OK;
    }

    // Set, add, remove and reset all end here, so `answer` decides the result of those four. The
    // list is read as an ordinary string and stops at its first null: "Gain\0Blur.Radius\0" is
    // logged as "Gain".
    HRESULT Record(const std::wstring& what, const wchar_t* list)
    {
        calls.push_back(what + (list ? list : L"(null)"));
        return answer;
    }
    std::vector<std::wstring> calls;
    HRESULT answer = S_OK;
};

using MarkedParameters = corbel_test::GenericObjectsTest;

TEST_F(MarkedParameters, TheSetOperationsReachTheManagerWithTheirResults)
{
    // The literal's own terminator follows the written \0, so the list ends in two nulls.
    wchar_t text[] = L"Gain\0Blur.Radius\0";
    // Without a manager: its lookup's failure.
    EXPECT_TRUE(FAILED(KQSetMarkedParameters(text)));
    auto* manager = new MarkManager;
    ASSERT_EQ(KQSetGenericObject(CLSID_KQMarkParamMgr, FALSE, static_cast<IKQGeneric*>(manager)), S_OK);

    // Empty or missing texts to add or remove never reach the manager.
    wchar_t empty[] = L"";
    EXPECT_EQ(KQAddMarkedParameters(empty), E_INVALIDARG);
    EXPECT_EQ(KQRemoveMarkedParameters(empty), E_INVALIDARG);
    EXPECT_EQ(KQAddMarkedParameters(nullptr), E_POINTER);
    EXPECT_EQ(KQRemoveMarkedParameters(nullptr), E_POINTER);
    // An empty log shows that the four refusals above came before any call to the manager.
    EXPECT_TRUE(manager->calls.empty());

    manager->answer = S_FALSE; // the manager's own answer is passed on
    EXPECT_EQ(KQAddMarkedParameters(text), S_FALSE);
    manager->answer = S_OK;
    EXPECT_EQ(KQRemoveMarkedParameters(text), S_OK);
    EXPECT_EQ(KQSetMarkedParameters(text), S_OK);
    EXPECT_EQ(KQResetMarkedParameters(), S_OK);
    EXPECT_EQ(KQSetMarkParametersAttributes(1, TRUE), S_FALSE);
    ULONG bits = 0;
    EXPECT_EQ(KQGetMarkParametersAttributes(&bits), S_OK);
    EXPECT_EQ(bits, 1u);
    // Starts as a non-null junk value, so the null found afterwards must have been written by the
    // call. It is never dereferenced.
    wchar_t* list = reinterpret_cast<wchar_t*>(0x1);
    EXPECT_EQ(KQGetMarkedParameters(&list), S_FALSE);
    EXPECT_EQ(list, nullptr);
    // The log also fixes the order and shows one manager call for each accepted operation.
    EXPECT_EQ(manager->calls, (std::vector<std::wstring>{L"add Gain", L"remove Gain", L"set Gain", L"reset",
                                                         L"attributes 1 on", L"get attributes", L"get"}));
    // Gives up the test's own reference, kept until here because `calls` and `answer` are used
    // through the raw pointer.
    manager->Release();
}

TEST_F(MarkedParameters, AMarkParameterNeedsComponentsAndAPlaceForTheList)
{
    KQComponentHierarchyList none;
    wchar_t* list = reinterpret_cast<wchar_t*>(0x1);
    // Both arguments are wrong here, and E_POINTER shows that the missing place for the list is
    // reported ahead of the empty component list.
    EXPECT_EQ(KQCreateMarkParameter(none, nullptr), E_POINTER);
    EXPECT_EQ(KQCreateMarkParameter(none, &list), E_INVALIDARG);
    tagKQComponent component{};
    EXPECT_EQ(KQCreateMarkParameter(nullptr, component, &list), E_POINTER);
    tagKQComponent found{};
    wchar_t* end = nullptr;
    // The text and both output places are valid, so the null first argument alone causes the
    // refusal.
    EXPECT_EQ(KQGetComponentFromMarkParameter(nullptr, L"A.b", &found, &end), E_POINTER);
    EXPECT_EQ(KQGetComponentListFromMarkParameter(nullptr, FALSE, L"A.b", none, &end), E_POINTER);
}

} // namespace

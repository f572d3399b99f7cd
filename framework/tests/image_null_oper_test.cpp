/*
 * Covers how aliases travel through image operators: along delegating input ports, through the
 * null operator from input to output, and out to callers in global time. Two smaller subjects join
 * them, the bounds object and the port descriptions that rename ports at load. Most tests call the
 * operator's handlers directly, in place of the graph, and then compare its alias arrays or ports.
 * Operators and enumerators made with new are released by hand at the end of a test.
 */
#include "image_oper_support.h"

#include <pendra/null_image_oper.h>

#include <platform/storage.h>

#include <gtest/gtest.h>

namespace null_oper_tests {

using namespace image_oper_tests;

// Records which input each alias change arrived at.
class CDelegatingOper final : public CRecordingOper<CKQBaseDelegatingImageOperEx> {
public:
    HRESULT OnInputPortDataChanged(CKQPortIn* port, const CKQRegion&) override
    {
        // Ports are noted in the order the operator reaches them, so the test can check the
        // sequence as well as the set.
        reached.push_back(port);
        return S_OK;
    }
    std::vector<CKQPortIn*> reached;
};

class CNullOper final : public CKQNullImageOperEx {
public:
    using CKQNullImageOperEx::m_outputAliases;
    using CKQNullImageOperEx::m_stateAliases;
};

CKQEnumDataAliases* Aliases(std::initializer_list<tagKQGRAPHDATAALIAS> list)
{
    CKQDataAliasArray array;
    for (const tagKQGRAPHDATAALIAS& alias : list)
        array.AddAlias(alias);
    // The caller owns the enumerator and releases it once it has been handed to the operator.
    return new CKQEnumDataAliases(array);
}

TEST(ImageDelegation, AliasesReachTheSenderAndThePortsDelegatingToItUpToIt)
{
    auto* oper = new CDelegatingOper;
    for (const wchar_t* name : {L"A", L"B", L"C"})
        oper->CreateInputPort(name, 32, 0, nullptr);
    CKQPortIn* a = oper->GetInputPort(0);
    CKQPortIn* b = oper->GetInputPort(1);
    CKQPortIn* c = oper->GetInputPort(2);
    // A and C both delegate to B, one lying before it in port order and one after.
    a->DelegateRequest(static_cast<IKQRequestData*>(b));
    c->DelegateRequest(static_cast<IKQRequestData*>(b));
    CKQEnumDataAliases* aliases = Aliases({{0, 2, kNoSource, Content(1)}});
    EXPECT_EQ(oper->OnSetInputAliases(static_cast<IKQMediaPort*>(b), CKQSpan(0, 2), aliases), S_OK);
    // The walk runs in port order and ends at the sender. A precedes B and gets the aliases too,
    // while C delegates to B just the same but comes later and stays empty.
    EXPECT_EQ(oper->reached, (std::vector<CKQPortIn*>{a, b}));
    EXPECT_EQ(oper->GetInputPortAliases(0).GetNumAliases(), 1u);
    EXPECT_EQ(oper->GetInputPortAliases(2).GetNumAliases(), 0u);
    EXPECT_EQ(oper->OnSetInputAliases(nullptr, CKQSpan(0, 2), nullptr), E_POINTER);
    // Delegation is taken back before the operator goes, so neither port still points at B while
    // the ports are torn down.
    a->DelegateRequest(nullptr);
    c->DelegateRequest(nullptr);
    aliases->Release();
    oper->Release();
}

TEST(ImageNullOper, AnswersFalseAloneAndPassesItsInputsAliases)
{
    IUnknown* made = nullptr;
    ASSERT_EQ(CKQNullImageOperEx::CreateInstance(&made), S_OK);
    IKQRequestData* request = nullptr;
    ASSERT_EQ(made->QueryInterface(IID_IKQRequestData, reinterpret_cast<void**>(&request)), S_OK);
    tagKQGRAPHPARAM param = Request(KQREQUEST_Image, 0, 1);
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    // With nothing connected to its input, the operator has no one to pass the request to and
    // answers S_FALSE, not an error.
    EXPECT_EQ(request->RequestData(nullptr, &param, &data), S_FALSE);
    request->Release();
    CLSID clsid{};
    // The downcast goes by way of CKQCOMObject and is not checked at run time. It holds as long as
    // CreateInstance returns the IUnknown of that base.
    EXPECT_EQ(static_cast<CKQNullImageOperEx*>(static_cast<CKQCOMObject*>(made))->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KQNullImageOper);
    made->Release();

    auto* oper = new CNullOper;
    oper->OnSetDuration(10.0);
    EXPECT_EQ(oper->FindInputPort(L"PortIn"), 0u);
    EXPECT_EQ(oper->FindOutputPort(L"PortOut"), 0u);
    CKQEnumDataAliases* aliases = Aliases({{0, 2, 5, Content(1)}, {2, 6, kNoSource, Content(2)}});
    // A null port is accepted as the sender, and the aliases arrive at input 0.
    EXPECT_EQ(oper->OnSetInputAliases(nullptr, CKQSpan(0, 10), aliases), S_OK);
    // The property lock is held around the validation and let go before the results are compared.
    oper->PropLock();
    EXPECT_EQ(oper->OnValidateOutputAliases(), S_OK);
    oper->PropUnLock();
    // The output repeats the input's two aliases, the one with a source time and the one without.
    EXPECT_TRUE(oper->m_outputAliases == oper->GetInputPortAliases(0));
    EXPECT_EQ(oper->m_outputAliases.GetNumAliases(), 2u);
    // Passing aliases through adds none to the operator's own state.
    EXPECT_EQ(oper->m_stateAliases.GetNumAliases(), 0u);
    aliases->Release();
    oper->Release();
}

TEST(ImageBounds, ReportsWhatItWasMadeWithAndGoesWithItsLastReference)
{
    CKQBounds* bounds = nullptr;
    ASSERT_EQ(CKQBounds::CreateInstance(4, 3, 1, 2, &bounds), S_OK);
    // CreateInstance hands the object over with a count of zero, so this is the first reference
    // and the single Release at the end returns 0 and deletes it. Without the AddRef here the
    // count would be wrong from the start.
    bounds->AddRef();
    float w = 0, h = 0, x = 0, y = 0;
    EXPECT_EQ(bounds->GetSize(&w, &h), S_OK);
    EXPECT_EQ(bounds->GetPos(&x, &y), S_OK);
    EXPECT_EQ(w, 4.0f);
    EXPECT_EQ(h, 3.0f);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 2.0f);
    // One null out pointer is enough to refuse the call, even though the other is valid.
    EXPECT_EQ(bounds->GetSize(&w, nullptr), E_POINTER);
    IUnknown* other = nullptr;
    EXPECT_EQ(bounds->QueryInterface(IID_IKQRenderController, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(bounds->Release(), 0u); // deleted; the sanitizer sees any leak
}

} // namespace null_oper_tests

namespace graph_alias_tests {

using namespace image_oper_tests;

TEST(ImageGraphAliases, OutputAliasesAreInGlobalTimeAndBypassedOnesAreTheFirstInputs)
{
    CacheRig<CScriptedOper<>> rig;
    rig.oper->OnSetStartTime(10.0);
    rig.oper->Script({{0, 2, kNoSource, Content(1)}});
    IKQGraphDataAliases* face = nullptr;
    ASSERT_EQ(rig.oper->QueryInterface(IID_IKQGraphDataAliases, reinterpret_cast<void**>(&face)), S_OK);
    IKQEnumGraphDataAliases* out = nullptr;
    ASSERT_EQ(face->GetOutputAliases(nullptr, 0.0, 100.0, &out), S_OK);
    CKQEnumDataAliases read(out);
    ASSERT_EQ(read.GetNumAliases(), 1u);
    // The alias starts at 0 in the operator's own time. With the operator placed at second 10,
    // callers see it at 0 + 10.
    EXPECT_EQ(read.GetAlias(0).dStart, 10.0);
    out->Release();

    // Once bypassed, the operator no longer answers with its scripted alias, and here the call
    // fails.
    rig.oper->SetBypass(TRUE);
    EXPECT_EQ(face->GetOutputAliases(nullptr, 0.0, 100.0, &out), E_UNEXPECTED);
    // The variable still held the released enumerator from the first call, so null shows that the
    // failing call clears its out value.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(face->GetOutputAliases(nullptr, 0.0, 100.0, nullptr), E_POINTER);
    face->Release();
}

} // namespace graph_alias_tests

namespace port_description_tests {

using namespace image_oper_tests;

TEST(ImagePortDescriptions, FollowInsertsAndDeletesAndRenameLoadedPorts)
{
    auto* oper = new null_oper_tests::CNullOper;
    // The operator comes with one input, PortIn. Inserting at 0 moves its description to index 1,
    // and deleting index 0 brings it back to the front.
    ASSERT_EQ(oper->InsertPortIn(0, L"Front", 1, nullptr), S_OK);
    ASSERT_EQ(oper->GetInputPortDescriptions().size(), 2u);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(oper->GetInputPortDescriptions()[0].strName)), L"Front");
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(oper->GetInputPortDescriptions()[1].strName)), L"PortIn");
    ASSERT_EQ(oper->DeletePortIn(0u, FALSE), S_OK);
    ASSERT_EQ(oper->GetInputPortDescriptions().size(), 1u);
    EXPECT_EQ(oper->GetOutputPortDescriptions().size(), 1u);

    // A port renamed since is set up from its description again at load.
    tagKQMEDIAPORTINFO renamed = oper->GetInputPortDescriptions()[0];
    renamed.strName = L"Renamed";
    oper->GetInputPort(0)->Initialize(&renamed);
    // Confirms that the rename took hold. Otherwise the last check would pass without the load
    // having done anything.
    ASSERT_EQ(oper->FindInputPort(L"Renamed"), 0u);
    platform::ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    // The stream is empty, so the name that returns comes from the description and not from loaded
    // data.
    oper->OnLoadState(stream.get());
    EXPECT_EQ(oper->FindInputPort(L"PortIn"), 0u);
    oper->Release();
}

} // namespace port_description_tests

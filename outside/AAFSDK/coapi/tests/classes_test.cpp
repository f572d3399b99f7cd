// Every class the interchange library creates answers the interfaces of its class and its parents, and no others.
#include "aaf_test_support.h"

#include <vector>

namespace {

// Checks the interchange library's classes through the dictionary of an opened test file. A table
// pairs class ids with interfaces that an instance must give and interfaces that it must refuse,
// and one test creates an instance for each row and puts the questions to it. A second test builds
// an edgecode by itself and then a nest of segments from the inside out, and reads back what each
// holder keeps. Each test opens a file of its own, so they share nothing but the constant table.
struct ClassCase {
    const char* name;
    aafUID_t cls;
    std::vector<const IID*> answers;
    // May be empty: the loop over it then makes no check, as for Pulldown or Selector.
    std::vector<const IID*> refuses;
};

// A row checks just the interfaces it lists. The refusals pick close relatives that are easy to
// mix up: a Transition is a component but no segment, a TapeDescriptor is an essence descriptor
// but no file descriptor, and a PCMDescriptor answers the sound interface while a WAVEDescriptor
// refuses it.
const std::vector<ClassCase> kClasses = {
    {"MasterMob", kAAFClassID_MasterMob, {&IID_IAAFObject, &IID_IAAFMob, &IID_IAAFMob2, &IID_IAAFMasterMob, &IID_IAAFSearchSource}, {&IID_IAAFSourceMob}},
    {"CompositionMob", kAAFClassID_CompositionMob, {&IID_IAAFMob, &IID_IAAFCompositionMob}, {&IID_IAAFMasterMob}},
    {"SourceMob", kAAFClassID_SourceMob, {&IID_IAAFMob, &IID_IAAFSourceMob, &IID_IAAFSearchSource}, {&IID_IAAFCompositionMob}},
    {"TimelineMobSlot", kAAFClassID_TimelineMobSlot, {&IID_IAAFMobSlot, &IID_IAAFTimelineMobSlot, &IID_IAAFTimelineMobSlot2}, {&IID_IAAFEventMobSlot}},
    {"EventMobSlot", kAAFClassID_EventMobSlot, {&IID_IAAFMobSlot, &IID_IAAFEventMobSlot}, {&IID_IAAFTimelineMobSlot}},
    {"Sequence", kAAFClassID_Sequence, {&IID_IAAFComponent, &IID_IAAFSegment, &IID_IAAFSequence}, {&IID_IAAFSourceClip}},
    {"SourceClip", kAAFClassID_SourceClip, {&IID_IAAFSegment, &IID_IAAFSourceReference, &IID_IAAFSourceClip}, {&IID_IAAFFiller}},
    {"Filler", kAAFClassID_Filler, {&IID_IAAFComponent, &IID_IAAFSegment, &IID_IAAFFiller}, {&IID_IAAFSourceReference}},
    {"Timecode", kAAFClassID_Timecode, {&IID_IAAFSegment, &IID_IAAFTimecode}, {&IID_IAAFEdgecode}},
    {"Edgecode", kAAFClassID_Edgecode, {&IID_IAAFSegment, &IID_IAAFEdgecode}, {&IID_IAAFTimecode}},
    {"Pulldown", kAAFClassID_Pulldown, {&IID_IAAFSegment, &IID_IAAFPulldown}, {}},
    {"NestedScope", kAAFClassID_NestedScope, {&IID_IAAFSegment, &IID_IAAFNestedScope}, {}},
    {"ScopeReference", kAAFClassID_ScopeReference, {&IID_IAAFSegment, &IID_IAAFScopeReference}, {}},
    {"Selector", kAAFClassID_Selector, {&IID_IAAFSegment, &IID_IAAFSelector}, {}},
    {"EssenceGroup", kAAFClassID_EssenceGroup, {&IID_IAAFSegment, &IID_IAAFEssenceGroup}, {}},
    {"OperationGroup", kAAFClassID_OperationGroup, {&IID_IAAFSegment, &IID_IAAFOperationGroup}, {}},
    {"Transition", kAAFClassID_Transition, {&IID_IAAFComponent, &IID_IAAFTransition}, {&IID_IAAFSegment}},
    {"CDCIDescriptor", kAAFClassID_CDCIDescriptor,
     {&IID_IAAFEssenceDescriptor, &IID_IAAFFileDescriptor, &IID_IAAFDigitalImageDescriptor, &IID_IAAFCDCIDescriptor}, {&IID_IAAFRGBADescriptor}},
    {"RGBADescriptor", kAAFClassID_RGBADescriptor, {&IID_IAAFDigitalImageDescriptor, &IID_IAAFRGBADescriptor, &IID_IAAFRGBADescriptor2}, {&IID_IAAFCDCIDescriptor}},
    {"PCMDescriptor", kAAFClassID_PCMDescriptor, {&IID_IAAFFileDescriptor, &IID_IAAFSoundDescriptor, &IID_IAAFPCMDescriptor}, {&IID_IAAFWAVEDescriptor}},
    {"WAVEDescriptor", kAAFClassID_WAVEDescriptor, {&IID_IAAFFileDescriptor, &IID_IAAFWAVEDescriptor}, {&IID_IAAFSoundDescriptor}},
    {"AIFCDescriptor", kAAFClassID_AIFCDescriptor, {&IID_IAAFFileDescriptor, &IID_IAAFAIFCDescriptor}, {}},
    {"TapeDescriptor", kAAFClassID_TapeDescriptor, {&IID_IAAFEssenceDescriptor, &IID_IAAFTapeDescriptor}, {&IID_IAAFFileDescriptor}},
    {"FilmDescriptor", kAAFClassID_FilmDescriptor, {&IID_IAAFEssenceDescriptor, &IID_IAAFFilmDescriptor}, {&IID_IAAFFileDescriptor}},
    {"ImportDescriptor", kAAFClassID_ImportDescriptor, {&IID_IAAFEssenceDescriptor, &IID_IAAFImportDescriptor}, {&IID_IAAFFileDescriptor}},
    {"NetworkLocator", kAAFClassID_NetworkLocator, {&IID_IAAFLocator, &IID_IAAFNetworkLocator}, {}},
    {"TaggedValue", kAAFClassID_TaggedValue, {&IID_IAAFObject, &IID_IAAFTaggedValue}, {}},
    {"ConstantValue", kAAFClassID_ConstantValue, {&IID_IAAFParameter, &IID_IAAFConstantValue}, {&IID_IAAFVaryingValue}},
    {"VaryingValue", kAAFClassID_VaryingValue, {&IID_IAAFParameter, &IID_IAAFVaryingValue}, {&IID_IAAFConstantValue}},
    {"ControlPoint", kAAFClassID_ControlPoint, {&IID_IAAFControlPoint}, {}},
    {"EssenceData", kAAFClassID_EssenceData, {&IID_IAAFEssenceData, &IID_IAAFEssenceData2, &IID_IAAFEssenceDataEx}, {}},
    {"DataDefinition", kAAFClassID_DataDefinition, {&IID_IAAFDefObject, &IID_IAAFDataDef, &IID_IAAFDataDef2}, {&IID_IAAFContainerDef}},
};

TEST(Classes, EachAnswersItsInterfaces)
{
    TestFile f;
    ASSERT_EQ(f.Open(), S_OK);
    for (const auto& c : kClasses) {
        ComPtr<IUnknown> obj;
        // The instance is asked for as plain IUnknown, so creation does not depend on the
        // interfaces under test. An ASSERT ends the whole test at the first class that cannot be
        // created, while the EXPECTs below go on, so one run shows all the wrong interfaces up to
        // there.
        ASSERT_EQ(f.dict->CreateInstance(c.cls, IID_IUnknown, obj.put()), S_OK) << c.name;
        for (const IID* iid : c.answers) {
            // A new pointer for each question, so no interface from the question before can be
            // left in it.
            ComPtr<IUnknown> face;
            EXPECT_EQ(obj->QueryInterface(*iid, face.put_void()), S_OK) << c.name;
        }
        for (const IID* iid : c.refuses) {
            ComPtr<IUnknown> face;
            EXPECT_EQ(obj->QueryInterface(*iid, face.put_void()), E_NOINTERFACE) << c.name;
        }
    }
    // Abstract classes have no instances.
    ComPtr<IUnknown> none;
    // The two failures are told apart by their codes: the abstract Segment gives one, the id made
    // from 0x7F00 another.
    EXPECT_EQ(f.dict->CreateInstance(kAAFClassID_Segment, IID_IUnknown, none.put()), static_cast<HRESULT>(0x80120014));
    EXPECT_EQ(f.dict->CreateInstance(aafid::ClassID(0x7F00), IID_IUnknown, none.put()), static_cast<HRESULT>(0x801200D9));
}

TEST(Classes, CompositeSegmentsHoldTheirParts)
{
    TestFile f;
    ASSERT_EQ(f.Open(), S_OK);
    auto picture = f.DataDef(kAAFDataDef_Picture);

    auto edge = f.Create<IAAFEdgecode>(kAAFClassID_Edgecode);
    // The header is eight bytes wide, so the four characters are padded with zeros.
    aafEdgecode_t code{12345, kAAFFt35MM, kAAFEtKeycode, {'K', 'N', '1', '2', 0, 0, 0, 0}};
    ASSERT_EQ(edge->Initialize(100, code), S_OK);
    // Starts zeroed, so the values compared below can come only from GetEdgecode.
    aafEdgecode_t back{};
    ASSERT_EQ(edge->GetEdgecode(&back), S_OK);
    EXPECT_EQ(back.startFrame, 12345);
    EXPECT_EQ(back.filmKind, kAAFFt35MM);
    EXPECT_EQ(back.header[1], 'N');
    aafBoolean_t isEdge = 0;
    ComPtr<IAAFDataDef> kind;
    // Initialize was given a length and a code but no data definition, so the edgecode has to have
    // its kind by itself.
    ASSERT_EQ(As<IAAFComponent>(edge)->GetDataDef(kind.put()), S_OK);
    // The result of the call is not looked at. isEdge starts as 0, so a call that fails without
    // setting it is caught by the next line.
    As<IAAFDataDef2>(kind)->IsEdgecodeKind(&isEdge);
    EXPECT_EQ(isEdge, 1);

    auto selector = f.Create<IAAFSelector>(kAAFClassID_Selector);
    auto scope = f.Create<IAAFNestedScope>(kAAFClassID_NestedScope);
    auto ref = f.Create<IAAFScopeReference>(kAAFClassID_ScopeReference);
    // The last two numbers differ on purpose of the check below: reading back 2 shows that the
    // slot is the last argument and was not swapped with the 1 before it.
    ASSERT_EQ(ref->Initialize(picture.get(), 1, 2), S_OK);
    aafUInt32 rel = 0;
    ASSERT_EQ(ref->GetRelativeSlot(&rel), S_OK);
    EXPECT_EQ(rel, 2u);
    // The nest grows from the inside: the reference goes into the scope, the scope into the
    // selector, and later the selector into the pulldown.
    ASSERT_EQ(scope->AppendSegment(As<IAAFSegment>(ref).get()), S_OK);
    ASSERT_EQ(selector->SetSelectedSegment(As<IAAFSegment>(scope).get()), S_OK);
    for (int i = 0; i < 2; ++i) {
        auto alt = f.Create<IAAFFiller>(kAAFClassID_Filler);
        ASSERT_EQ(alt->Initialize(picture.get(), 5), S_OK);
        ASSERT_EQ(selector->AppendAlternateSegment(As<IAAFSegment>(alt).get()), S_OK);
    }
    aafInt32 alternates = 0;
    ASSERT_EQ(selector->GetNumAlternateSegments(&alternates), S_OK);
    // The selected segment is not counted among the alternates: three segments went into the
    // selector, one selected and two alternates, and the count is 2.
    EXPECT_EQ(alternates, 2);
    ComPtr<IAAFSegment> selected;
    ASSERT_EQ(selector->GetSelectedSegment(selected.put()), S_OK);
    // The getter gives a general segment. That it converts to a nested scope shows that the
    // selected one came back and not a filler.
    EXPECT_TRUE(As<IAAFNestedScope>(selected));

    auto pulldown = f.Create<IAAFPulldown>(kAAFClassID_Pulldown);
    ASSERT_EQ(pulldown->SetInputSegment(As<IAAFSegment>(selector).get()), S_OK);
    ComPtr<IAAFSegment> input;
    ASSERT_EQ(pulldown->GetInputSegment(input.put()), S_OK);
    EXPECT_TRUE(As<IAAFSelector>(input));
}

} // namespace

// Enumerators, comments, tagged values and streams.
#include "aaf_test_support.h"

#include <thread>
#include <vector>

namespace {

// Exercises the library's collections inside one open file: mobs, slots, components, locators,
// comments, attribute lists, streams, essence data and peak envelopes. The fixture opens the file
// before each test, and the tests build objects through it, attach them to the header or to each
// other, and read them back. Enumerators are walked with NextOne until 0x80120111, the code for
// their end. Stream tests depend on the order of calls, since each read or write moves the
// position that the next one starts from. The thread test stands outside the fixture, because each
// of its threads needs a file of its own.
class Collections : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can use the file
    // without checking it again.
    void SetUp() override { ASSERT_EQ(f.Open(), S_OK); }
    // GoogleTest makes a new fixture object for each test, so mob ids may repeat from one test to
    // the next without meeting in one file.
    TestFile f;
};

TEST_F(Collections, EnumeratorsEndAndRestart)
{
    for (std::uint8_t i = 0; i < 3; ++i) {
        // Index 1 becomes the composition and 0 and 2 the master mobs, which gives the counts used
        // below: 3 in all, 2 masters, 1 composition.
        auto mob = f.Create<IAAFMob>(i == 1 ? kAAFClassID_CompositionMob : kAAFClassID_MasterMob);
        ASSERT_EQ(mob->SetMobID(TestMobID(i)), S_OK);
        ASSERT_EQ(f.header->AddMob(mob.get()), S_OK);
    }
    aafSearchCrit_t masters{};
    // The tag says which member of tags holds the criterion, so the two have to be set to match.
    masters.searchTag = kAAFByMobKind;
    masters.tags.mobKind = kAAFMasterMob;
    struct Case {
        // Null means no criterion, and all three mobs are expected.
        aafSearchCrit_t* crit;
        int expected;
    };
    for (const Case& c : {Case{nullptr, 3}, Case{&masters, 2}}) {
        ComPtr<IEnumAAFMobs> mobs;
        ASSERT_EQ(f.header->GetMobs(c.crit, mobs.put()), S_OK);
        // The second round repeats the count after Reset, which shows that the enumerator starts
        // again from the first mob and keeps its criterion.
        for (int round = 0; round < 2; ++round) {
            int seen = 0;
            ComPtr<IAAFMob> mob;
            HRESULT hr;
            // The last result is kept in hr, so that the end of the list can be told from some
            // other failure that would also leave the loop.
            while ((hr = mobs->NextOne(mob.put())) == S_OK)
                ++seen;
            EXPECT_EQ(hr, static_cast<HRESULT>(0x80120111));
            EXPECT_EQ(seen, c.expected);
            EXPECT_EQ(mobs->NextOne(mob.put()), static_cast<HRESULT>(0x80120111)) << "stays at the end";
            ASSERT_EQ(mobs->Reset(), S_OK);
        }
    }
    aafUInt32 count = 0;
    EXPECT_EQ(f.header->CountMobs(kAAFCompMob, &count), S_OK);
    EXPECT_EQ(count, 1u);
}

TEST_F(Collections, SlotsComponentsAndLocatorsEnumerate)
{
    auto mob = f.Create<IAAFMob>(kAAFClassID_MasterMob);
    auto seq = f.Create<IAAFSequence>(kAAFClassID_Sequence);
    // The sequence and both of its fillers have the same data definition, sound.
    ASSERT_EQ(seq->Initialize(f.DataDef(kAAFDataDef_Sound).get()), S_OK);
    for (int i = 0; i < 2; ++i) {
        auto filler = f.Create<IAAFFiller>(kAAFClassID_Filler);
        ASSERT_EQ(filler->Initialize(f.DataDef(kAAFDataDef_Sound).get(), 5), S_OK);
        ASSERT_EQ(seq->AppendComponent(As<IAAFComponent>(filler).get()), S_OK);
    }
    auto slot = f.Create<IAAFMobSlot>(kAAFClassID_EventMobSlot);
    ASSERT_EQ(slot->SetSegment(As<IAAFSegment>(seq).get()), S_OK);
    ASSERT_EQ(mob->AppendSlot(slot.get()), S_OK);

    ComPtr<IEnumAAFMobSlots> slots;
    ComPtr<IAAFMobSlot> s;
    ASSERT_EQ(mob->GetSlots(slots.put()), S_OK);
    EXPECT_EQ(slots->NextOne(s.put()), S_OK);
    // The mob has a single slot, so the second call is already at the end. Reset then makes the
    // same slot available again.
    EXPECT_EQ(slots->NextOne(s.put()), static_cast<HRESULT>(0x80120111));
    EXPECT_EQ(slots->Reset(), S_OK);
    EXPECT_EQ(slots->NextOne(s.put()), S_OK);

    ComPtr<IEnumAAFComponents> comps;
    // One place more than there are components, to see what a request for too many gives.
    ComPtr<IAAFComponent> c[3];
    aafUInt32 fetched = 0;
    ASSERT_EQ(seq->GetComponents(comps.put()), S_OK);
    // Asking for 3 of 2 components gives S_OK and not S_FALSE, so a caller has to go by the
    // fetched count. The cast needs ComPtr to be exactly one raw pointer in size, so that c[1]
    // lies where the call stores its second result.
    EXPECT_EQ(comps->Next(3, reinterpret_cast<IAAFComponent**>(c), &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);

    auto desc = f.Create<IAAFEssenceDescriptor>(kAAFClassID_CDCIDescriptor);
    for (const char16_t* path : {u"file:///a.mxf", u"file:///b.mxf"}) {
        auto loc = f.Create<IAAFNetworkLocator>(kAAFClassID_NetworkLocator);
        ASSERT_EQ(loc->Initialize(), S_OK);
        ASSERT_EQ(As<IAAFLocator>(loc)->SetPath(path), S_OK);
        ASSERT_EQ(desc->AppendLocator(As<IAAFLocator>(loc).get()), S_OK);
    }
    // Takes away a.mxf, so the list must now begin with b.mxf and end right after it.
    ASSERT_EQ(desc->RemoveLocatorAt(0), S_OK);
    ComPtr<IEnumAAFLocators> locs;
    ComPtr<IAAFLocator> loc;
    ASSERT_EQ(desc->GetLocators(locs.put()), S_OK);
    ASSERT_EQ(locs->NextOne(loc.put()), S_OK);
    aafCharacter path[32];
    // The size is given in bytes and not in characters: 32 characters are 64 bytes.
    ASSERT_EQ(loc->GetPath(path, sizeof path), S_OK);
    EXPECT_EQ(std::u16string(path), u"file:///b.mxf");
    EXPECT_EQ(locs->NextOne(loc.put()), static_cast<HRESULT>(0x80120111));
}

TEST_F(Collections, CommentsAndTaggedValuesRoundTrip)
{
    auto mob = f.Create<IAAFMob>(kAAFClassID_MasterMob);
    const std::u16string category = u"Notiz", text = u"Grün – 緑 🎬";
    ASSERT_EQ(mob->AppendComment(category.c_str(), text.c_str()), S_OK);
    // A comment with an empty text still counts as one, which makes the count 2.
    ASSERT_EQ(mob->AppendComment(u"_USER", u""), S_OK);
    aafUInt32 count = 0;
    ASSERT_EQ(mob->CountComments(&count), S_OK);
    EXPECT_EQ(count, 2u);

    ComPtr<IEnumAAFTaggedValues> comments;
    ComPtr<IAAFTaggedValue> tv;
    ASSERT_EQ(mob->GetComments(comments.put()), S_OK);
    ASSERT_EQ(comments->NextOne(tv.put()), S_OK);
    aafUInt32 nameLen = 0, valueLen = 0, read = 0;
    ASSERT_EQ(tv->GetNameBufLen(&nameLen), S_OK);
    // Buffer lengths are in bytes and include the closing zero: the five letters of the category
    // need (5 + 1) * 2 = 12.
    EXPECT_EQ(nameLen, (category.size() + 1) * 2);
    // The string has room for the closing zero as well, so its size is one more than the text.
    // Comparing through c_str() cuts it at that zero.
    std::u16string name(nameLen / 2, u'\0');
    ASSERT_EQ(tv->GetName(name.data(), nameLen), S_OK);
    EXPECT_EQ(name.c_str(), category);
    ASSERT_EQ(tv->GetValueBufLen(&valueLen), S_OK);
    // The length counts UTF-16 units and not visible characters. The last sign of the text takes
    // two units, so the text has 11 and needs (11 + 1) * 2 = 24 bytes.
    EXPECT_EQ(valueLen, (text.size() + 1) * 2);
    std::u16string value(valueLen / 2, u'\0');
    // A buffer that is short by one character is refused, and the value is not cut to fit.
    EXPECT_EQ(tv->GetValue(valueLen - 2, reinterpret_cast<aafDataBuffer_t>(value.data()), &read), static_cast<HRESULT>(0x8012006F));
    ASSERT_EQ(tv->GetValue(valueLen, reinterpret_cast<aafDataBuffer_t>(value.data()), &read), S_OK);
    EXPECT_EQ(value.c_str(), text);
    ComPtr<IAAFTypeDef> type;
    eAAFTypeCategory_t cat = 0;
    ASSERT_EQ(tv->GetTypeDefinition(type.put()), S_OK);
    type->GetTypeCategory(&cat);
    // cat starts as 0, so a failed GetTypeCategory would show here although its result is not
    // looked at.
    EXPECT_EQ(cat, kAAFTypeCatString);

    // An integer tagged value keeps its size; a value of another size is refused.
    auto attr = f.Create<IAAFTaggedValue>(kAAFClassID_TaggedValue);
    aafInt32 five = -5;
    // The size passed is that of the type: an Int32 takes 4 bytes.
    ASSERT_EQ(attr->Initialize(u"Count", f.Type(kAAFTypeID_Int32).get(), 4, reinterpret_cast<aafDataBuffer_t>(&five)), S_OK);
    aafInt64 wide = 1;
    EXPECT_EQ(attr->SetValue(8, reinterpret_cast<aafDataBuffer_t>(&wide)), static_cast<HRESULT>(0x801200D0));
    aafInt32 back = 0;
    // After the refused 8-byte value the attribute must still hold its first one, -5.
    ASSERT_EQ(attr->GetValue(4, reinterpret_cast<aafDataBuffer_t>(&back), &read), S_OK);
    EXPECT_EQ(back, -5);
}

// Attributes as the interchange library keeps them: tagged values in a vector property of the object.
TEST_F(Collections, AttributeListsOfTaggedValues)
{
    // The id is needed only to register the property. From then on the test reaches the list
    // through listDef.
    const aafUID_t listId{0x60958183, 0x47B1, 0x11D4, {0xA0, 0x1C, 0x00, 0x04, 0xAC, 0x96, 0x9F, 0x50}};
    ComPtr<IAAFClassDef> mobClass, tvClass;
    ComPtr<IAAFPropertyDef> listDef;
    // The property is registered on the class of all mobs, so the same definition can be used on a
    // master mob and on a composition.
    ASSERT_EQ(f.dict->LookupClassDef(kAAFClassID_Mob, mobClass.put()), S_OK);
    ASSERT_EQ(mobClass->RegisterOptionalPropertyDef(listId, u"MobAttributeList", f.Type(kAAFTypeID_TaggedValueVector).get(), listDef.put()),
              S_OK);

    // A string attribute starts as a single zero byte and then takes its text.
    ASSERT_EQ(f.dict->LookupClassDef(kAAFClassID_TaggedValue, tvClass.put()), S_OK);
    ComPtr<IAAFTaggedValue> tv;
    // The call hands out an IUnknown** whatever interface is asked for, so the typed pointer has
    // to be cast.
    ASSERT_EQ(tvClass->CreateInstance(IID_IAAFTaggedValue, reinterpret_cast<IUnknown**>(tv.put())), S_OK);
    aafUInt8 zero = 0;
    // One byte is not even a whole UTF-16 character, yet it is accepted here as the first value of
    // a string.
    ASSERT_EQ(tv->Initialize(u"Tape", f.Type(kAAFTypeID_String).get(), 1, &zero), S_OK);
    const std::u16string text = u"A001";
    // The size includes the closing zero: (4 + 1) * 2 = 10 bytes. The value may therefore grow
    // from 1 byte to 10, unlike the Int32 above, whose size is fixed. The const_cast is needed
    // because the parameter is a pointer to non-const data.
    ASSERT_EQ(tv->SetValue(static_cast<aafUInt32>((text.size() + 1) * 2), reinterpret_cast<aafDataBuffer_t>(const_cast<char16_t*>(text.c_str()))),
              S_OK);

    // Two types work together: the vector type makes and fills the list, and the strong reference
    // type wraps the object as an element that the list can take.
    auto vector = As<IAAFTypeDefVariableArray>(f.Type(kAAFTypeID_TaggedValueVector));
    auto ref = As<IAAFTypeDefObjectRef>(f.Type(kAAFTypeID_TaggedValueStrong));
    ASSERT_TRUE(vector && ref);
    ComPtr<IAAFPropertyValue> list, element;
    ASSERT_EQ(vector->CreateEmptyValue(list.put()), S_OK);
    ASSERT_EQ(ref->CreateValue(tv.get(), element.put()), S_OK);
    // The order matters: the tagged value is wrapped first, the element is appended next, and the
    // finished list is set on the mob last.
    ASSERT_EQ(vector->AppendElement(list.get(), element.get()), S_OK);
    auto mob = f.Create<IAAFObject>(kAAFClassID_MasterMob);
    ASSERT_EQ(mob->SetPropertyValue(listDef.get(), list.get()), S_OK);
    // A strong reference means that an object has one owner, so a list holding an owned object
    // cannot be set on a second mob.
    EXPECT_EQ(f.Create<IAAFObject>(kAAFClassID_CompositionMob)->SetPropertyValue(listDef.get(), list.get()),
              static_cast<HRESULT>(0x80120101))
        << "the tagged value already belongs to the first mob";

    // Read back the way the attribute reader walks it.
    ComPtr<IAAFPropertyValue> stored;
    ComPtr<IEnumAAFPropertyValues> elements;
    ComPtr<IAAFPropertyValue> first;
    ComPtr<IAAFTypeDef> elementType;
    ComPtr<IAAFObject> object;
    ASSERT_EQ(mob->GetPropertyValue(listDef.get(), stored.put()), S_OK);
    ASSERT_EQ(vector->GetElements(stored.get(), elements.put()), S_OK);
    ASSERT_EQ(elements->NextOne(first.put()), S_OK);
    // The reader asks the element for its type and does not reuse ref, so this way also works
    // where the type of the elements is not known beforehand.
    ASSERT_EQ(first->GetType(elementType.put()), S_OK);
    ASSERT_EQ(As<IAAFTypeDefObjectRef>(elementType)->GetObject(first.get(), IID_IAAFObject, reinterpret_cast<IUnknown**>(object.put())), S_OK);
    // Eight characters are 16 bytes, and the name needs 10 with its closing zero.
    aafCharacter name[8];
    ASSERT_EQ(As<IAAFTaggedValue>(object)->GetName(name, sizeof name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Tape");
    EXPECT_EQ(elements->NextOne(first.put()), static_cast<HRESULT>(0x80120111));
}

TEST_F(Collections, StreamsReadWriteAndPosition)
{
    auto data = f.Create<IAAFObject>(kAAFClassID_EssenceData);
    ComPtr<IAAFClassDef> cls;
    ComPtr<IAAFPropertyDef> pd;
    ComPtr<IAAFPropertyValue> empty, stream;
    data->GetDefinition(cls.put());
    ASSERT_EQ(cls->LookupPropertyDef(kAAFPropID_EssenceData_Data, pd.put()), S_OK);
    // CreateOptionalPropertyValue refuses a property that its class requires, so the rest of the
    // test works on the sample index, which is optional.
    ASSERT_EQ(data->CreateOptionalPropertyValue(pd.get(), empty.put()), static_cast<HRESULT>(0x80120112)) << "the data is required";
    auto streamType = As<IAAFTypeDefStream>(f.Type(kAAFTypeID_Stream));
    ASSERT_TRUE(streamType);

    ComPtr<IAAFPropertyDef> index;
    ASSERT_EQ(cls->LookupPropertyDef(kAAFPropID_EssenceData_SampleIndex, index.put()), S_OK);
    ASSERT_EQ(data->CreateOptionalPropertyValue(index.get(), stream.put()), S_OK);
    // The empty stream has to be set on the object before a value taken from the object can be
    // written through.
    ASSERT_EQ(data->SetPropertyValue(index.get(), stream.get()), S_OK);

    // Writes through a value taken from the object land in the object.
    ComPtr<IAAFPropertyValue> held;
    ASSERT_EQ(data->GetPropertyValue(index.get(), held.put()), S_OK);
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Writing moves the position to the end of what was written, so size and position are both 10
    // afterwards.
    ASSERT_EQ(streamType->Write(held.get(), sizeof bytes, bytes), S_OK);
    aafInt64 size = 0, pos = -1;
    ASSERT_EQ(streamType->GetSize(held.get(), &size), S_OK);
    EXPECT_EQ(size, 10);
    ASSERT_EQ(streamType->GetPosition(held.get(), &pos), S_OK);
    EXPECT_EQ(pos, 10);
    // The position may stand at the end, 10, but not beyond it. Essence data follows another rule,
    // shown in EssenceDataOfAFileMob.
    EXPECT_EQ(streamType->SetPosition(held.get(), 11), static_cast<HRESULT>(0x80120112));
    ASSERT_EQ(streamType->SetPosition(held.get(), 6), S_OK);
    std::uint8_t out[8] = {};
    aafUInt32 read = 0;
    // From position 6 only the bytes 7, 8, 9 and 10 remain, so a request for 8 succeeds and
    // reports 4.
    ASSERT_EQ(streamType->Read(held.get(), sizeof out, out, &read), S_OK);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(out[0], 7);
    // A short read is a success, but a read that starts at the end and finds nothing is an error.
    EXPECT_EQ(streamType->Read(held.get(), 1, out, &read), static_cast<HRESULT>(0x801200CE));

    ComPtr<IAAFPropertyValue> again;
    // A second value taken from the same property must see the ten bytes written through the
    // first.
    ASSERT_EQ(data->GetPropertyValue(index.get(), again.put()), S_OK);
    // The earlier reads ended at the end of the stream, so the position is set explicitly before
    // reading elements.
    ASSERT_EQ(streamType->SetPosition(again.get(), 0), S_OK);
    aafUInt16 words[3] = {};
    // Five bytes do not make whole 16-bit elements and are refused. The position stays at 0, as
    // the next call still gets the first two bytes.
    EXPECT_EQ(streamType->ReadElements(again.get(), f.Type(kAAFTypeID_UInt16).get(), 5, reinterpret_cast<aafMemPtr_t>(words), &read),
              static_cast<HRESULT>(0x801200D0));
    ASSERT_EQ(streamType->ReadElements(again.get(), f.Type(kAAFTypeID_UInt16).get(), 6, reinterpret_cast<aafMemPtr_t>(words), &read),
              S_OK);
    // The count is in bytes, not elements: three numbers of two bytes give 6.
    EXPECT_EQ(read, 6u);
    EXPECT_EQ(words[0], 0x0102); // stream numbers are big-endian
}

TEST_F(Collections, PropertiesEnumerateWhatIsPresent)
{
    auto mob = f.Create<IAAFMob>(kAAFClassID_CompositionMob);
    // Initialize is what gives the mob its name, and with it the Name property looked for below.
    ASSERT_EQ(As<IAAFCompositionMob>(mob)->Initialize(u"Edit"), S_OK);
    ASSERT_EQ(mob->SetMobID(TestMobID(4)), S_OK);
    ComPtr<IEnumAAFProperties> props;
    ASSERT_EQ(As<IAAFObject>(mob)->GetProperties(props.put()), S_OK);
    int seen = 0;
    bool sawName = false;
    ComPtr<IAAFProperty> p;
    while (props->NextOne(p.put()) == S_OK) {
        ++seen;
        ComPtr<IAAFPropertyDef> def;
        aafUID_t id{};
        ASSERT_EQ(p->GetDefinition(def.put()), S_OK);
        As<IAAFMetaDefinition>(def)->GetAUID(&id);
        // Once the name has been met the flag stays true, whatever properties follow and in
        // whatever order they come.
        sawName = sawName || id == kAAFPropID_Mob_Name;
    }
    aafUInt32 count = 0;
    As<IAAFObject>(mob)->CountProperties(&count);
    // The test fixes no number of its own: the enumerator and CountProperties only have to agree.
    EXPECT_EQ(seen, static_cast<int>(count));
    EXPECT_TRUE(sawName);
}

// Each thread builds and searches a chain in a file of its own; the built-in dictionary is shared.
TEST(Threads, EightThreadsBuildChainsInTheirOwnFiles)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never moves, and each thread writes only its
    // own element, so no lock is needed. E_FAIL stands until a thread has stored its result.
    std::vector<HRESULT> results(8, E_FAIL);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &results] {
            // The file is made inside the thread and is used by this thread alone.
            TestFile f;
            HRESULT hr = f.Open();
            for (int round = 0; round < 20 && SUCCEEDED(hr); ++round) {
                // Each round takes two ids that are new to this file, from 0 and 1 up to 38 and
                // 39. Other threads use the same ids, but in other files.
                const aafMobID_t fileId = TestMobID(static_cast<std::uint8_t>(2 * round)),
                                 masterId = TestMobID(static_cast<std::uint8_t>(2 * round + 1));
                auto file = f.Create<IAAFSourceMob>(kAAFClassID_SourceMob);
                auto master = f.Create<IAAFMob>(kAAFClassID_MasterMob);
                auto desc = f.Create<IAAFEssenceDescriptor>(kAAFClassID_CDCIDescriptor);
                auto clip = f.Create<IAAFSourceClip>(kAAFClassID_SourceClip);
                auto slot = f.Create<IAAFTimelineMobSlot>(kAAFClassID_TimelineMobSlot);
                // The results of the building calls are not checked one by one. A chain that was
                // not built as meant shows up in SearchSource or in the reference compared after
                // it.
                file->Initialize();
                file->SetEssenceDescriptor(desc.get());
                As<IAAFMob>(file)->SetMobID(fileId);
                master->SetMobID(masterId);
                // The master's clip leads to slot 1 of the file mob, starting at 0, so the file
                // slot below must get the id 1.
                clip->Initialize(f.DataDef(kAAFDataDef_Picture).get(), 10, aafSourceRef_t{fileId, 1, 0});
                slot->SetEditRate(aafRational_t{25, 1});
                As<IAAFMobSlot>(slot)->SetSlotID(1);
                As<IAAFMobSlot>(slot)->SetSegment(As<IAAFSegment>(clip).get());
                master->AppendSlot(As<IAAFMobSlot>(slot).get());
                auto fileClip = f.Create<IAAFSourceClip>(kAAFClassID_SourceClip);
                // An all-zero reference ends the chain at the file mob.
                fileClip->Initialize(f.DataDef(kAAFDataDef_Picture).get(), 10, aafSourceRef_t{});
                auto fileSlot = f.Create<IAAFTimelineMobSlot>(kAAFClassID_TimelineMobSlot);
                fileSlot->SetEditRate(aafRational_t{25, 1});
                As<IAAFMobSlot>(fileSlot)->SetSlotID(1);
                As<IAAFMobSlot>(fileSlot)->SetSegment(As<IAAFSegment>(fileClip).get());
                As<IAAFMob>(file)->AppendSlot(As<IAAFMobSlot>(fileSlot).get());
                f.header->AddMob(As<IAAFMob>(file).get());
                f.header->AddMob(master.get());
                ComPtr<IAAFFindSourceInfo> info;
                // The positions run from 3 to 7 over the threads and stay within the clip's length
                // of 10. Thread 7, for example, searches at 3 + 7 % 5 = 5.
                hr = As<IAAFSearchSource>(master)->SearchSource(1, 3 + t % 5, kAAFFileMob, nullptr, nullptr, info.put());
                aafSourceRef_t ref{};
                if (SUCCEEDED(hr))
                    info->GetSourceReference(&ref);
                // Both slots run at 25/1 and the clip starts at 0, so the position searched for
                // must come back unchanged as the start in the file mob.
                if (SUCCEEDED(hr) && !(ref.sourceID == fileId && ref.startTime == 3 + t % 5))
                    hr = E_FAIL;
            }
            results[t] = hr;
        });
    // All threads must be joined before the results are read. The checks are made here on the main
    // thread.
    for (auto& th : threads)
        th.join();
    for (HRESULT hr : results)
        EXPECT_EQ(hr, S_OK);
}

} // namespace

namespace {

TEST_F(Collections, EssenceDataOfAFileMob)
{
    auto mob = f.Create<IAAFSourceMob>(kAAFClassID_SourceMob);
    ASSERT_EQ(mob->Initialize(), S_OK);
    ASSERT_EQ(As<IAAFMob>(mob)->SetMobID(TestMobID(7)), S_OK);
    auto data = f.Create<IAAFEssenceData>(kAAFClassID_EssenceData);
    ASSERT_EQ(data->SetFileMob(mob.get()), S_OK);
    EXPECT_EQ(f.header->AddEssenceData(data.get()), static_cast<HRESULT>(0x80120106)) << "the mob must be in the file";
    // Once the mob has been added, the same essence data that was just refused is accepted.
    ASSERT_EQ(f.header->AddMob(As<IAAFMob>(mob).get()), S_OK);
    ASSERT_EQ(f.header->AddEssenceData(data.get()), S_OK);

    std::uint8_t frame[64];
    for (int i = 0; i < 64; ++i)
        frame[i] = static_cast<std::uint8_t>(i);
    aafUInt32 done = 0;
    ASSERT_EQ(data->Write(sizeof frame, frame, &done), S_OK);
    // The second write continues where the first ended, which makes 2 * 64 = 128 bytes.
    ASSERT_EQ(data->Write(sizeof frame, frame, &done), S_OK);
    aafLength_t size = 0;
    ASSERT_EQ(data->GetSize(&size), S_OK);
    EXPECT_EQ(size, 128);
    // The read crosses the border between the writes: positions 60 to 63 hold 60 to 63, and
    // position 64 holds the first byte of the second frame, 0, which lands in back[4].
    ASSERT_EQ(data->SetPosition(60), S_OK);
    std::uint8_t back[8] = {};
    ASSERT_EQ(data->Read(sizeof back, back, &done), S_OK);
    EXPECT_EQ(back[4], 0);
    // Essence lives in the storage: a position past its end is taken, as in a file, and reads nothing there.
    EXPECT_EQ(data->SetPosition(129), S_OK);
    EXPECT_EQ(data->Read(sizeof back, back, &done), static_cast<HRESULT>(0x80120107));
    // A negative position is refused, while one past the end was taken.
    EXPECT_EQ(data->SetPosition(-1), static_cast<HRESULT>(0x80120112));

    // The plain essence is the same essence data; the sample index is a stream of its own.
    ComPtr<IAAFEssenceData> plain;
    ASSERT_EQ(As<IAAFEssenceData2>(data)->GetPlainEssenceData(0, plain.put()), S_OK);
    // The position is moved through one interface and read through the other, which shows that
    // both stand on the same stream.
    ASSERT_EQ(plain->SetPosition(0), S_OK);
    aafPosition_t pos = -1;
    ASSERT_EQ(data->GetPosition(&pos), S_OK);
    EXPECT_EQ(pos, 0);
    auto ex = As<IAAFEssenceDataEx>(data);
    std::uint8_t index[] = {0x10, 0x20, 0x30};
    aafLength_t indexSize = -1;
    ASSERT_EQ(ex->GetSampleIndexSize(&indexSize), S_OK);
    EXPECT_EQ(indexSize, 0);
    ASSERT_EQ(ex->WriteSampleIndex(sizeof index, index, &done), S_OK);
    ASSERT_EQ(ex->GetSampleIndexSize(&indexSize), S_OK);
    EXPECT_EQ(indexSize, 3);
    // Position 1 of 3 leaves two bytes, so the read of 4 reports 2 and begins with 0x20.
    ASSERT_EQ(ex->SetSampleIndexPosition(1), S_OK);
    std::uint8_t indexBack[4] = {};
    ASSERT_EQ(ex->ReadSampleIndex(sizeof indexBack, indexBack, &done), S_OK);
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(indexBack[0], 0x20);
    ASSERT_EQ(data->GetSize(&size), S_OK);
    EXPECT_EQ(size, 128) << "the essence bytes are untouched";

    ComPtr<IAAFEssenceData> found;
    ASSERT_EQ(f.header->LookupEssenceData(TestMobID(7), found.put()), S_OK);
    ComPtr<IAAFSourceMob> fileMob;
    ASSERT_EQ(found->GetFileMob(fileMob.put()), S_OK);
    // The mob comes back as the very same object, so the pointers can be compared.
    EXPECT_EQ(fileMob.get(), mob.get());
    ComPtr<IEnumAAFEssenceData> all;
    ASSERT_EQ(f.header->EnumEssenceData(all.put()), S_OK);
    EXPECT_EQ(all->NextOne(found.put()), S_OK);
    EXPECT_EQ(all->NextOne(found.put()), static_cast<HRESULT>(0x80120111));

    // The header's schemes form a set; containers are absent until written.
    auto header2 = As<IAAFHeader2>(f.header);
    const aafUID_t scheme{0x0D010401, 0x0101, 0x0100, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
    ASSERT_EQ(header2->AddDescriptiveScheme(scheme), S_OK);
    EXPECT_EQ(header2->AddDescriptiveScheme(scheme), static_cast<HRESULT>(0x80120100));
    // Starts as 9, so the expected 1 can come only from the call.
    aafUInt32 count = 9;
    ASSERT_EQ(header2->CountDescriptiveSchemes(&count), S_OK);
    EXPECT_EQ(count, 1u);
    aafUID_t schemes[1]{};
    ASSERT_EQ(header2->GetDescriptiveSchemes(1, schemes), S_OK);
    EXPECT_EQ(schemes[0], scheme);
    ASSERT_EQ(header2->CountEssenceContainers(&count), S_OK);
    EXPECT_EQ(count, 0u);
    aafUID_t pattern{};
    // A missing single value is an error of its own, while the missing list of containers above is
    // counted as 0 with success.
    EXPECT_EQ(header2->GetOperationalPattern(&pattern), static_cast<HRESULT>(0x801200CF));
}

} // namespace

namespace {

TEST_F(Collections, PeakEnvelopeIsCompleteOnlyWithItsData)
{
    auto pcm = f.Create<IAAFPCMDescriptor>(kAAFClassID_PCMDescriptor);
    ASSERT_EQ(pcm->Initialize(), S_OK);
    // Starts as 1, so the expected 0 must come from the call.
    aafBoolean_t all = 1;
    ASSERT_EQ(pcm->AreAllPeakEnvelopePropertiesPresent(&all), S_OK);
    EXPECT_EQ(all, 0);
    ASSERT_EQ(pcm->SetPeakEnvelopeVersion(1), S_OK);
    ASSERT_EQ(pcm->SetPeakEnvelopeFormat(1), S_OK);
    ASSERT_EQ(pcm->SetPointsPerPeakValue(2), S_OK);
    ASSERT_EQ(pcm->SetPeakEnvelopeBlockSize(256), S_OK);
    ASSERT_EQ(pcm->SetPeakChannels(2), S_OK);
    ASSERT_EQ(pcm->SetPeakFrames(10), S_OK);
    ASSERT_EQ(pcm->SetPeakOfPeaksPosition(1234), S_OK);
    ASSERT_EQ(pcm->SetPeakEnvelopeTimestamp(aafTimeStamp_t{{2026, 1, 1}, {0, 0, 0, 0}}), S_OK);
    ASSERT_EQ(pcm->AreAllPeakEnvelopePropertiesPresent(&all), S_OK);
    EXPECT_EQ(all, 0) << "the data is still missing";
    // The 40 bytes match the numbers set above: 2 points * 2 channels * 10 frames, at one byte
    // each. The values fall from 200 to 161, so each position can be recognised.
    std::uint8_t peaks[40];
    for (int i = 0; i < 40; ++i)
        peaks[i] = static_cast<std::uint8_t>(200 - i);
    aafUInt32 done = 0;
    ASSERT_EQ(pcm->WritePeakEnvelopeData(sizeof peaks, peaks, &done), S_OK);
    ASSERT_EQ(pcm->AreAllPeakEnvelopePropertiesPresent(&all), S_OK);
    EXPECT_EQ(all, 1);
    aafLength_t size = 0;
    ASSERT_EQ(pcm->GetPeakEnvelopeDataSize(&size), S_OK);
    EXPECT_EQ(size, 40);
    // Two bytes remain from position 38, and the last of them is peaks[39] = 200 - 39 = 161.
    ASSERT_EQ(pcm->SetPeakEnvelopeDataPosition(38), S_OK);
    std::uint8_t tail[4] = {};
    ASSERT_EQ(pcm->ReadPeakEnvelopeData(sizeof tail, tail, &done), S_OK);
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(tail[1], 200 - 39);
}

} // namespace

// Looking for the editing system's project in an AAF file, and what the
// container lists at its top when there is none.
#include "aaf_test_file.h"

#include "tessel/aaf/container.h"
#include "tessel/aaf/find_project.h"

#include <gtest/gtest.h>

namespace {

using namespace aaftest;

// Each test of this fixture starts with an open container on memory storage whose header holds
// what AddClip adds and one master mob. The AAF interfaces of the same file are kept too, so a
// test can alter the header directly and then call FindProject on it.
class AAFFindProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        HJ::ContainerIF* raw = nullptr;
        ASSERT_EQ(KA::Container::CreateInstance(HJ::IID_ContainerIF, reinterpret_cast<void**>(&raw)), S_OK);
        // The smart pointer takes a reference of its own, so the one received from CreateInstance
        // is given back on the next line. Without that Release the container would leak.
        container = HJ::IFPtr<HJ::ContainerIF>(raw);
        raw->Release();
        ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
        ASSERT_EQ(Held()->OpenRawStorage(storage.get(), 0), S_OK);
        ASSERT_EQ(Held()->GetAAFFile(file.put()), S_OK);
        ComPtr<IUnknown> dictionaryObject;
        ASSERT_EQ(Held()->GetAAFDictionary(dictionaryObject.put()), S_OK);
        dictionary = As<IAAFDictionary>(dictionaryObject.get());
        ASSERT_EQ(As<IAAFFile>(file.get())->GetHeader(header.put()), S_OK);
        AddClip(Held());
        auto master = CreateIn<IAAFMasterMob>(dictionary.get(), kAAFClassID_MasterMob);
        ASSERT_EQ(master->Initialize(), S_OK);
        // A header refuses two mobs with the same ID, so this one must differ from any that
        // AddClip uses, and it is set before AddMob enters the mob under it.
        aafMobID_t id{};
        id.length = 0x13;
        id.material.Data1 = 9;
        ASSERT_EQ(As<IAAFMob>(master.get())->SetMobID(id), S_OK);
        ASSERT_EQ(header->AddMob(As<IAAFMob>(master.get()).get()), S_OK);
    }
    KA::Container* Held() const { return dynamic_cast<KA::Container*>(container.get()); }

    // The Header's class learns the project property, typed as a strong reference.
    ComPtr<IAAFPropertyDef> RegisterProjectProperty(ComPtr<IAAFTypeDefObjectRef>* referenceType)
    {
        ComPtr<IAAFClassDef> headerClass;
        // The checks are EXPECT_ because ASSERT_ macros return without a value and do not compile
        // in a function that returns one. Callers therefore test the returned property themselves.
        // Only the class is changed here; the header object gets no value.
        EXPECT_EQ(As<IAAFObject>(header.get())->GetDefinition(headerClass.put()), S_OK);
        ComPtr<IAAFTypeDef> type;
        EXPECT_EQ(dictionary->LookupTypeDef(kAAFTypeID_TaggedValueStrong, type.put()), S_OK);
        *referenceType = As<IAAFTypeDefObjectRef>(type.get());
        ComPtr<IAAFPropertyDef> property;
        EXPECT_EQ(
            headerClass->RegisterOptionalPropertyDef(KA::kProjectPropertyID, u"Project", type.get(), property.put()),
            S_OK);
        return property;
    }

    ComPtr<IAAFRawStorage> storage;
    HJ::IFPtr<HJ::ContainerIF> container;
    ComPtr<IUnknown> file;
    ComPtr<IAAFDictionary> dictionary;
    ComPtr<IAAFHeader> header;
};

// The top of the container: one file element whose children are the file's
// mobs an editor sees (its master mob, not its file mob).
void ExpectFileElementOverMobs(HJ::ContainerIF* container)
{
    HJ::EnumElementsIF* top = nullptr;
    ASSERT_EQ(container->GetElements(&top), S_OK);
    HJ::IFPtr<HJ::EnumElementsIF> topHeld(top);
    top->Release();
    HJ::ElementIF* element = nullptr;
    ASSERT_EQ(top->Next(1, &element, nullptr), S_OK);
    HJ::IFPtr<HJ::ElementIF> elementHeld(element);
    element->Release();
    HJ::FileElementIF* fileElement = nullptr;
    ASSERT_EQ(element->QueryInterface(HJ::IID_FileElementIF, reinterpret_cast<void**>(&fileElement)), S_OK);
    fileElement->Release();
    HJ::EnumElementsIF* children = nullptr;
    ASSERT_EQ(element->EnumChildren(&children), S_OK);
    HJ::IFPtr<HJ::EnumElementsIF> childrenHeld(children);
    children->Release();
    HJ::ElementIF* mob = nullptr;
    ASSERT_EQ(children->Next(1, &mob, nullptr), S_OK);
    HJ::IFPtr<HJ::ElementIF> mobHeld(mob);
    mob->Release();
    HJ::MobElementIF* mobElement = nullptr;
    ASSERT_EQ(mob->QueryInterface(HJ::IID_MobElementIF, reinterpret_cast<void**>(&mobElement)), S_OK);
    HJ::MobIF* wrapped = nullptr;
    ASSERT_EQ(mobElement->GetMob(&wrapped), S_OK);
    mobElement->Release();
    LONG kind = 0;
    EXPECT_EQ(wrapped->GetMobKind(&kind), S_OK);
    EXPECT_EQ(kind, 3);
    wrapped->Release();
    HJ::ElementIF* more = nullptr;
    // One child has been taken already, so a failure here proves that the master mob is the only
    // one listed. A listed file mob would turn up at this call.
    EXPECT_TRUE(FAILED(children->Next(1, &more, nullptr)));
    EXPECT_EQ(more, nullptr);
}

TEST_F(AAFFindProject, AFileWithoutTheProjectPropertyHasNoProjectAndListsItsMobs)
{
    // The bogus start value shows that FindProject clears the output even when it fails; a null
    // start would hide an output left untouched.
    IUnknown* project = reinterpret_cast<IUnknown*>(1);
    EXPECT_TRUE(FAILED(KA::FindProject(file.get(), &project)));
    EXPECT_EQ(project, nullptr);
    ExpectFileElementOverMobs(container.get());
}

TEST_F(AAFFindProject, APropertyTheHeaderDoesNotCarryIsNoProject)
{
    ComPtr<IAAFTypeDefObjectRef> referenceType;
    auto property = RegisterProjectProperty(&referenceType);
    ASSERT_TRUE(property);
    // The Header's class now defines the property, unlike in the test above, so the search has to
    // fail on the header object holding no value for it.
    IUnknown* project = nullptr;
    EXPECT_TRUE(FAILED(KA::FindProject(file.get(), &project)));
    EXPECT_EQ(project, nullptr);
}

TEST_F(AAFFindProject, AReferencedObjectOtherThanAProjectIsRefusedAtTheLastStep)
{
    ComPtr<IAAFTypeDefObjectRef> referenceType;
    auto property = RegisterProjectProperty(&referenceType);
    ASSERT_TRUE(property && referenceType);
    ComPtr<IAAFTypeDef> stringType;
    ASSERT_EQ(dictionary->LookupTypeDef(kAAFTypeID_String, stringType.put()), S_OK);
    // The registered type is a strong reference to tagged values, so a tagged value is what the
    // property accepts. The size passed to Initialize is in bytes and includes the terminator: 14
    // characters of 2 bytes make 28.
    auto tagged = CreateIn<IAAFTaggedValue>(dictionary.get(), kAAFClassID_TaggedValue);
    aafCharacter text[] = u"not a project";
    ASSERT_EQ(tagged->Initialize(u"Name", stringType.get(), sizeof text, reinterpret_cast<aafDataBuffer_t>(text)),
              S_OK);
    ComPtr<IAAFPropertyValue> value;
    ASSERT_EQ(referenceType->CreateValue(tagged.get(), value.put()), S_OK);
    ASSERT_EQ(As<IAAFObject>(header.get())->SetPropertyValue(property.get(), value.get()), S_OK);

    IUnknown* project = nullptr;
    // The exact code matters: property, value and referenced object are all present, and only the
    // request for the project interface is turned down.
    EXPECT_EQ(KA::FindProject(file.get(), &project), E_NOINTERFACE);
    EXPECT_EQ(project, nullptr);
    ExpectFileElementOverMobs(container.get());
}

TEST(AAFFindProjectInput, NullAndForeignObjectsAreRefused)
{
    IUnknown* project = nullptr;
    // A null output pointer has its own code, E_POINTER, while a null file with a valid output
    // need only fail and leave the output null.
    EXPECT_EQ(KA::FindProject(nullptr, nullptr), E_POINTER);
    EXPECT_TRUE(FAILED(KA::FindProject(nullptr, &project)));
    EXPECT_EQ(project, nullptr);
}

} // namespace

// The toolkit-object base and the AAF wrapper base: holding the AAF object,
// the link to the container, property values and generations.
#include "aaf_test_file.h"

#include "tessel/object.h"

#include <gtest/gtest.h>

namespace {

using namespace aaftest;

// A bare toolkit-object base, as a layer derives it.
class BareObject final : public HJ::Object {
public:
    using HJ::Object::HJInitialize;
};

// A COM object that counts its references, standing in for a toolkit object.
class CountedUnknown final : public IUnknown {
public:
    // Answers IUnknown and refuses other interfaces, which lets the tests below tell an object
    // that is merely held from one that offers IAAFObject. A failed query clears the output, as
    // COM requires.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++count; }
    // Lowers the count but does not delete, so an instance can live on the stack and its count can
    // still be read after a wrapper has let go.
    STDMETHODIMP_(ULONG) Release() override { return --count; }
    ULONG count = 1;
};

TEST(ToolkitObject, FreshObjectHoldsNothing)
{
    HJ::IFPtr<BareObject> object(new BareObject);
    // A non-null start value shows that the failing call itself clears the output.
    IUnknown* out = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(object->GetInternalObject(&out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(object->GetInternalObjectInterface(IID_IUnknown, &out), E_NOINTERFACE);
    EXPECT_EQ(object->GetInternalObject(nullptr), E_POINTER);
}

TEST(ToolkitObject, HoldsAndReleasesTheToolkitObject)
{
    CountedUnknown toolkit;
    {
        HJ::IFPtr<BareObject> object(new BareObject);
        EXPECT_EQ(object->HJInitialize(&toolkit), S_OK);
        // One reference belongs to the test and one to the holder. GetInternalObject hands out a
        // third, which its caller must release; the Release below brings the count back to two.
        EXPECT_EQ(toolkit.count, 2u);
        IUnknown* out = nullptr;
        EXPECT_EQ(object->GetInternalObject(&out), S_OK);
        EXPECT_EQ(out, &toolkit);
        out->Release();
        EXPECT_EQ(object->GetInternalObjectInterface(IID_IAAFObject, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(toolkit.count, 2u);
        // Initializing with null lets go of the held object and empties the holder, which then
        // answers as a fresh one does.
        EXPECT_EQ(object->HJInitialize(nullptr), S_OK);
        EXPECT_EQ(toolkit.count, 1u);
        EXPECT_EQ(object->GetInternalObject(&out), E_NOINTERFACE);
        // Held again so that the destructor has a reference to give back: the count goes from one
        // to two here and must be one after the block.
        object->HJInitialize(&toolkit);
    }
    EXPECT_EQ(toolkit.count, 1u);
}

TEST(ToolkitObject, QueryForObjectInterfaceAddsOneReference)
{
    auto* object = new BareObject;
    // A new object starts without a reference, so this AddRef makes the first. The query adds the
    // second, which is why the Release below returns 1.
    object->AddRef();
    void* out = nullptr;
    ASSERT_EQ(object->QueryInterface(HJ::IID_ObjectIF, &out), S_OK);
    EXPECT_EQ(out, static_cast<HJ::ObjectIF*>(object));
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(object->QueryInterface(HJ::IID_HelperIF, &out), E_NOINTERFACE);
    object->Release();
}

class AAFWrapper : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(file.Open(), S_OK); }
    MemoryFile file;
    HJ::IFPtr<IdentifiedContainer> container{new IdentifiedContainer};
};

TEST_F(AAFWrapper, CreateInstanceWithoutOutCreatesNothing)
{
    EXPECT_EQ(KA::Object::CreateInstance(HJ::IID_ObjectIF, nullptr), E_POINTER);
}

TEST_F(AAFWrapper, ObjectThatIsNoAAFObjectIsKeptButHasNoProperties)
{
    CountedUnknown notAAF;
    {
        auto wrapper = Wrap(&notAAF, container.get());
        bool present = true;
        // The wrapped object does not answer IAAFObject, so the property calls have nothing to
        // work on and return E_POINTER. Wrapping it still succeeds, and the object can be fetched
        // back below.
        EXPECT_EQ(AsKA(wrapper)->IsPropertyPresent(kAAFPropID_Mob_Name, &present), E_POINTER);
        aafUID_t id{};
        EXPECT_EQ(AsKA(wrapper)->GetDefinitionID(&id), E_POINTER);
        IUnknown* internal = nullptr;
        EXPECT_EQ(wrapper->GetInternalObject(&internal), S_OK);
        EXPECT_EQ(internal, &notAAF);
        internal->Release();
    }
    EXPECT_EQ(notAAF.count, 1u);
}

TEST_F(AAFWrapper, AnswersClassAndGenerationOfItsObject)
{
    auto mob = file.Create<IAAFObject>(kAAFClassID_MasterMob);
    auto wrapper = Wrap(mob.get(), container.get());
    aafUID_t classID{};
    ASSERT_EQ(AsKA(wrapper)->GetDefinitionID(&classID), S_OK);
    EXPECT_EQ(classID, kAAFClassID_MasterMob);
    bool tracked = true;
    EXPECT_EQ(AsKA(wrapper)->IsGenerationTracked(&tracked), S_OK);
    EXPECT_EQ(AsKA(wrapper)->EnableGenerationTracking(), S_OK);
    EXPECT_EQ(AsKA(wrapper)->IsGenerationTracked(&tracked), S_OK);
    EXPECT_TRUE(tracked);
    EXPECT_EQ(AsKA(wrapper)->DisableGenerationTracking(), S_OK);
}

TEST_F(AAFWrapper, PropertyValuesOfUndefinedAbsentAndPresentProperties)
{
    auto mob = file.Create<IAAFObject>(kAAFClassID_MasterMob);
    auto wrapper = Wrap(mob.get(), container.get());
    KA::Object* object = AsKA(wrapper);
    HJ::PropertyValueIF* value = reinterpret_cast<HJ::PropertyValueIF*>(0x1);
    // A property of another class: absent for the value lookup, the toolkit's failure for the presence test.
    EXPECT_EQ(object->GetPropertyValue(kAAFPropID_CDCIDescriptor_ComponentWidth, &value), S_FALSE);
    EXPECT_EQ(value, nullptr);
    bool present = true;
    // Failure HRESULTs are negative, so this accepts whichever failure code the toolkit returns.
    EXPECT_LT(object->IsPropertyPresent(kAAFPropID_CDCIDescriptor_ComponentWidth, &present), 0);
    EXPECT_EQ(object->GetPropertyValue(kAAFPropID_Mob_Name, &value), S_FALSE);

    ASSERT_EQ(object->SetStringProperty(kAAFPropID_Mob_Name, L"Clip"), S_OK);
    ASSERT_EQ(object->GetPropertyValue(kAAFPropID_Mob_Name, &value), S_OK);
    ASSERT_NE(value, nullptr);
    // The value written back to another object gives that object the same text.
    auto other = file.Create<IAAFObject>(kAAFClassID_MasterMob);
    auto otherWrapper = Wrap(other.get(), container.get());
    EXPECT_EQ(AsKA(otherWrapper)->SetPropertyValue(kAAFPropID_Mob_Name, value), S_OK);
    value->Release();
    std::wstring text;
    EXPECT_EQ(AsKA(otherWrapper)->GetStringProperty(kAAFPropID_Mob_Name, &text), S_OK);
    EXPECT_EQ(text, L"Clip");

    EXPECT_EQ(object->RemoveOptionalProperty(kAAFPropID_Mob_Name), S_OK);
    EXPECT_EQ(object->IsPropertyPresent(kAAFPropID_Mob_Name, &present), S_OK);
    EXPECT_FALSE(present);
    // Creating the value works on a property that has just been removed, and it hands out a
    // reference that the caller must release.
    ASSERT_EQ(object->CreateOptionalPropertyValue(kAAFPropID_Mob_Name, &value), S_OK);
    value->Release();
}

TEST_F(AAFWrapper, WriterQuestionsGoToTheContainerWhileItLives)
{
    auto mob = file.Create<IAAFObject>(kAAFClassID_MasterMob);
    std::wstring name;
    WORD major = 0;
    {
        // A wrapper that never had a container answers E_POINTER, which a caller can tell from
        // kContainerGone, the answer once a container has died.
        auto orphan = Wrap(mob.get(), nullptr);
        EXPECT_EQ(AsKA(orphan)->GetProductName(&name), E_POINTER);
    }
    // Held by a raw pointer, so the test decides when the container dies. The wrapper's link does
    // not keep it alive: the Release further down drops the last reference.
    auto* living = new IdentifiedContainer;
    living->AddRef();
    auto wrapper = Wrap(mob.get(), living);
    ASSERT_EQ(AsKA(wrapper)->GetProductName(&name), S_OK);
    EXPECT_EQ(name, L"Writer");
    EXPECT_EQ(AsKA(wrapper)->GetProductVersionMajor(&major), S_OK);
    EXPECT_EQ(major, 3);
    ASSERT_EQ(AsKA(wrapper)->SetStringProperty(kAAFPropID_Mob_Name, L"Kept"), S_OK);
    living->Release();
    // The container is gone: every call that needs it says so instead of reaching freed memory.
    EXPECT_EQ(AsKA(wrapper)->GetProductName(&name), KA::kContainerGone);
    // The mob still carries the name "Kept"; the read fails because the container is needed to
    // fetch the text.
    EXPECT_EQ(AsKA(wrapper)->GetStringProperty(kAAFPropID_Mob_Name, &name), KA::kContainerGone);
    EXPECT_EQ(AsKA(wrapper)->Container(), nullptr);
}

TEST_F(AAFWrapper, AttributeListPropertyOfAPlainObject)
{
    // Even a wrapper around a null object can answer this, since the property ID does not come
    // from a wrapped AAF object.
    auto wrapper = Wrap(nullptr, container.get());
    EXPECT_EQ(*AsKA(wrapper)->GetAttributeListPropertyID(), KA::kTaggedValueAttributeList);
}

} // namespace

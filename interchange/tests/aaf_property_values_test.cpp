// Property values and the stream type of the AAF layer: the type a value
// has, and the bytes of a stream-typed value read through the container's
// stream type object.
#include "aaf_test_file.h"

#include "tessel/aaf/extension_properties.h"
#include "tessel/aaf/stream_type.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace aaftest;

class AAFPropertyValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
        container = OpenContainerOn(storage.get(), 0);
        ASSERT_TRUE(container);
        auto* c = dynamic_cast<KA::Container*>(container.get());
        AddClip(c);
        ComPtr<IEnumAAFEssenceData> all;
        ASSERT_EQ(HeaderOf(c)->EnumEssenceData(all.put()), S_OK);
        ASSERT_EQ(all->NextOne(essence.put()), S_OK);
        essenceObject = Wrap(essence.get(), container.get());
    }

    static HJ::IFPtr<HJ::ObjectIF> Wrap(IUnknown* aaf, HJ::ContainerIF* owner)
    {
        HJ::ObjectIF* raw = nullptr;
        EXPECT_EQ(KA::Object::CreateInstance(HJ::IID_ObjectIF, reinterpret_cast<void**>(&raw)), S_OK);
        HJ::IFPtr<HJ::ObjectIF> held(raw);
        raw->Release();
        EXPECT_EQ(dynamic_cast<KA::Object*>(raw)->Initialize(aaf, owner), S_OK);
        return held;
    }

    static HJ::IFPtr<HJ::PropertyValueIF> Property(HJ::ObjectIF* object, const aafUID_t& id)
    {
        HJ::PropertyValueIF* raw = nullptr;
        EXPECT_EQ(dynamic_cast<KA::Object*>(object)->GetPropertyValue(id, &raw), S_OK);
        HJ::IFPtr<HJ::PropertyValueIF> held(raw);
        if (raw)
            raw->Release();
        return held;
    }

    HJ::IFPtr<HJ::StreamTypeIF> StreamOf(HJ::PropertyValueIF* value)
    {
        HJ::StreamTypeIF* raw = nullptr;
        EXPECT_EQ(value->GetValueTypeObject(HJ::IID_StreamTypeIF, reinterpret_cast<void**>(&raw)), S_OK);
        HJ::IFPtr<HJ::StreamTypeIF> held(raw);
        if (raw)
            raw->Release();
        return held;
    }

    ComPtr<IAAFRawStorage> storage;
    HJ::IFPtr<HJ::ContainerIF> container;
    ComPtr<IAAFEssenceData> essence;
    HJ::IFPtr<HJ::ObjectIF> essenceObject;
};

TEST_F(AAFPropertyValues, StreamValueIsReadThroughTheContainersStreamType)
{
    auto data = Property(essenceObject.get(), kAAFPropID_EssenceData_Data);
    ASSERT_TRUE(data);
    LONG category = -1;
    EXPECT_EQ(data->GetValueTypeCategory(&category), S_OK);
    EXPECT_EQ(category, kAAFTypeCatStream);
    GUID type{};
    EXPECT_EQ(data->GetValueTypeAUID(&type), S_OK);
    EXPECT_EQ(std::memcmp(&type, &KA::kTypeStream, 16), 0);
    LONG defined = 0;
    EXPECT_EQ(data->IsValueTypeDefined(&defined), S_OK);
    EXPECT_EQ(defined, 1);

    auto stream = StreamOf(data.get());
    ASSERT_TRUE(stream);
    // One stream type object per container.
    EXPECT_EQ(StreamOf(data.get()).get(), stream.get());

    LONGLONG size = -1, position = -1;
    EXPECT_EQ(stream->GetSize(data.get(), &size), S_OK);
    EXPECT_EQ(size, 256);
    // The frame was just written: the position is at its end, where reads find nothing.
    EXPECT_EQ(stream->GetPosition(data.get(), &position), S_OK);
    EXPECT_EQ(position, 256);
    BYTE bytes[16];
    ULONG read = 7;
    EXPECT_EQ(stream->Read(data.get(), sizeof bytes, bytes, &read), static_cast<HRESULT>(0x801200CE));
    EXPECT_EQ(read, 0u);
    ASSERT_EQ(essence->SetPosition(0), S_OK);
    std::memset(bytes, 0xAB, sizeof bytes);
    EXPECT_EQ(stream->Read(data.get(), sizeof bytes, bytes, &read), S_OK);
    EXPECT_EQ(read, 16u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[15], 0);
    EXPECT_EQ(stream->GetPosition(data.get(), &position), S_OK);
    EXPECT_EQ(position, 16);

    const BYTE more[4] = {1, 2, 3, 4};
    EXPECT_EQ(stream->Write(data.get(), sizeof more, more), E_NOTIMPL);
    EXPECT_EQ(stream->Append(data.get(), sizeof more, more), E_NOTIMPL);
    EXPECT_EQ(stream->SetSize(data.get(), 0), E_NOTIMPL);
    EXPECT_EQ(stream->SetPosition(data.get(), 0), E_NOTIMPL);
    EXPECT_EQ(stream->GetSize(data.get(), &size), S_OK);
    EXPECT_EQ(size, 256);
}

TEST_F(AAFPropertyValues, OnlyStreamValuesHaveATypeObject)
{
    auto* c = dynamic_cast<KA::Container*>(container.get());
    ASSERT_EQ(c->SetProjectName(L"Reel"), S_OK);
    HJ::PropertyValueIF* raw = nullptr;
    ASSERT_EQ(c->GetPropertyValue(KA::kProjectNameProperty, &raw), S_OK);
    HJ::IFPtr<HJ::PropertyValueIF> name(raw);
    raw->Release();
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(name->GetValueTypeObject(HJ::IID_StreamTypeIF, &out), E_NOTIMPL);
    GUID type{};
    EXPECT_EQ(name->GetValueTypeAUID(&type), S_OK);
    EXPECT_EQ(std::memcmp(&type, &KA::kTypeString, 16), 0);
    EXPECT_EQ(container->GetStreamType(KA::kTypeRational, HJ::IID_StreamTypeIF, &out), E_NOTIMPL);

    // A value of an object made without a container has no container to ask.
    auto loose = Wrap(essence.get(), nullptr);
    auto data = Property(loose.get(), kAAFPropID_EssenceData_Data);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetValueTypeObject(HJ::IID_StreamTypeIF, &out), E_POINTER);
}

TEST_F(AAFPropertyValues, BadArgumentsAndForeignObjectsLeaveOutputsCleared)
{
    auto data = Property(essenceObject.get(), kAAFPropID_EssenceData_Data);
    auto stream = StreamOf(data.get());
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetSize(data.get(), nullptr), E_POINTER);
    EXPECT_EQ(stream->GetSize(nullptr, nullptr), E_POINTER);
    ULONG read = 5;
    EXPECT_EQ(stream->Read(data.get(), 4, nullptr, &read), E_POINTER);
    EXPECT_EQ(data->GetValueTypeCategory(nullptr), E_POINTER);
    EXPECT_EQ(data->GetValueTypeObject(HJ::IID_StreamTypeIF, nullptr), E_POINTER);

    // A wrapper whose object is no property value: the query's failure, size 0.
    HJ::PropertyValueIF* raw = nullptr;
    ASSERT_EQ(KA::PropertyValue::CreateInstance(HJ::IID_PropertyValueIF, reinterpret_cast<void**>(&raw)), S_OK);
    HJ::IFPtr<HJ::PropertyValueIF> foreign(raw);
    raw->Release();
    EXPECT_EQ(dynamic_cast<KA::PropertyValue*>(raw)->Initialize(essence.get(), nullptr), E_POINTER);
    ASSERT_EQ(dynamic_cast<KA::PropertyValue*>(raw)->Initialize(essence.get(), container.get()), S_OK);
    LONGLONG size = 99;
    EXPECT_EQ(stream->GetSize(foreign.get(), &size), E_NOINTERFACE);
    EXPECT_EQ(size, 0);
    LONG category = 7;
    EXPECT_EQ(foreign->GetValueTypeCategory(&category), E_NOINTERFACE);
    EXPECT_EQ(category, 0);
}

} // namespace

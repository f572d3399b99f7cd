// The essence and file descriptor bases over the library's descriptors.
#include "aaf_test_file.h"

#include "tessel/aaf/file_descriptor.h"

#include <gtest/gtest.h>

namespace {

using namespace aaftest;

HJ::IFPtr<KA::FileDescriptor> NewFileDescriptor()
{
    HJ::FileDescriptorIF* made = nullptr;
    EXPECT_EQ(KA::FileDescriptor::CreateInstance(HJ::IID_FileDescriptorIF, reinterpret_cast<void**>(&made)), S_OK);
    HJ::IFPtr<KA::FileDescriptor> held(dynamic_cast<KA::FileDescriptor*>(made));
    made->Release();
    return held;
}

class AAFFileDescriptor : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(file.Open(), S_OK); }
    MemoryFile file;
    HJ::IFPtr<IdentifiedContainer> container{new IdentifiedContainer};
};

TEST_F(AAFFileDescriptor, AnEssenceDescriptorThatIsNoFileDescriptorIsRefused)
{
    auto tape = file.Create<IAAFEssenceDescriptor>(kAAFClassID_TapeDescriptor);
    auto descriptor = NewFileDescriptor();
    HJ::IFPtr<fake::Mob> owner(new fake::Mob("File"));
    EXPECT_EQ(descriptor->InitializeDescriptor(tape.get(), owner.get(), container.get()), E_NOINTERFACE);
    EXPECT_EQ(descriptor->Owner(), nullptr);
    LONGLONG length = 0;
    EXPECT_EQ(descriptor->GetLength(&length), E_POINTER);
    HJ::EssenceDescriptorIF* essence = nullptr;
    ASSERT_EQ(KA::EssenceDescriptor::CreateInstance(HJ::IID_EssenceDescriptorIF, reinterpret_cast<void**>(&essence)),
              S_OK);
    EXPECT_EQ(dynamic_cast<KA::EssenceDescriptor*>(essence)->Initialize(tape.get(), container.get()), S_OK);
    essence->Release();
}

TEST_F(AAFFileDescriptor, LengthRateAndContainerFormat)
{
    auto cdci = file.Create<IAAFCDCIDescriptor>(kAAFClassID_CDCIDescriptor);
    auto descriptor = NewFileDescriptor();
    HJ::IFPtr<fake::Mob> owner(new fake::Mob("File"));
    ASSERT_EQ(descriptor->InitializeDescriptor(cdci.get(), owner.get(), container.get()), S_OK);
    EXPECT_EQ(descriptor->Owner(), static_cast<HJ::MobIF*>(owner.get()));
    const LONGLONG longLength = (LONGLONG{1} << 33) + 5;
    ASSERT_EQ(descriptor->SetLength(longLength), S_OK);
    LONGLONG length = 0;
    EXPECT_EQ(descriptor->GetLength(&length), S_OK);
    EXPECT_EQ(length, longLength);
    ASSERT_EQ(descriptor->SetSampleRate(HJ::Rational{30000, 1001}), S_OK);
    HJ::Rational rate;
    EXPECT_EQ(descriptor->GetSampleRate(&rate), S_OK);
    EXPECT_EQ(rate.numerator, 30000);
    EXPECT_EQ(rate.denominator, 1001);
    EXPECT_EQ(descriptor->GetSampleRate(nullptr), E_POINTER);
    ASSERT_EQ(descriptor->SetContainerFormatAAFKLV(), S_OK);
    ComPtr<IAAFContainerDef> format;
    ASSERT_EQ(As<IAAFFileDescriptor>(cdci.get())->GetContainerFormat(format.put()), S_OK);
    aafUID_t id{};
    ASSERT_EQ(As<IAAFDefObject>(format.get())->GetAUID(&id), S_OK);
    EXPECT_EQ(id, kAAFContainerDef_AAFKLV);
}

TEST_F(AAFFileDescriptor, AnswersItsInterfacesWithOneReference)
{
    auto descriptor = NewFileDescriptor();
    const LONG before = descriptor->AddRef();
    void* out = nullptr;
    ASSERT_EQ(descriptor->QueryInterface(HJ::IID_EssenceDescriptorIF, &out), S_OK);
    EXPECT_EQ(static_cast<HJ::EssenceDescriptorIF*>(out)->Release(), before);
    ASSERT_EQ(descriptor->QueryInterface(HJ::IID_ObjectIF, &out), S_OK);
    static_cast<HJ::ObjectIF*>(out)->Release();
    EXPECT_EQ(descriptor->QueryInterface(HJ::IID_CDCIDescriptorIF, &out), E_NOINTERFACE);
    descriptor->Release();
}

} // namespace

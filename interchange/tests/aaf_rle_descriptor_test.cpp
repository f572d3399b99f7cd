// The vendor run-length descriptor: its class, how it is recognised, and its
// frame-index offset.
#include "aaf_test_file.h"

#include "tessel/aaf/image_descriptors.h"
#include "tessel/aaf/wrap_factories.h"

#include <gtest/gtest.h>

namespace {

using namespace aaftest;

// Creates the run-length descriptor by class id in a container on memory storage, checks that it
// is told apart from a plain CDCI descriptor, then wraps it and uses its frame-index offset
// through the wrapper. The raw AAF object is shared by two wrappers, so what one writes can be
// read through the other.
constexpr aafUID_t kRLEClass = {0xB54E6C75, 0xDF3A, 0x11D3, {0xA0, 0x78, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
constexpr aafUID_t kOffsetToFrameIndexes = {
    0xA909123E, 0x1792, 0x11D4, {0xA0, 0x8F, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};

TEST(AAFRLEDescriptor, RecognisedByItsPropertyAndWrapped)
{
    ComPtr<IAAFRawStorage> storage;
    ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
    auto container = OpenContainerOn(storage.get(), 0);
    auto dictionary = DictionaryOfContainer(dynamic_cast<KA::Container*>(container.get()));
    // The container registered the class; again changes nothing.
    EXPECT_EQ(KA::RegisterVornRLEDescriptorClass(dictionary.get()), S_OK);
    EXPECT_EQ(KA::RegisterVornRLEDescriptorClass(nullptr), E_POINTER);

    ComPtr<IUnknown> rle;
    ASSERT_EQ(dictionary->CreateInstance(kRLEClass, IID_IUnknown, rle.put()), S_OK);
    EXPECT_TRUE(KA::IsVornRLEDescriptor(rle.get()));
    // An ordinary CDCI descriptor is the counterexample: it must not be taken for the run-length
    // one, and neither must null.
    auto cdci = CreateIn<IAAFCDCIDescriptor>(dictionary.get(), kAAFClassID_CDCIDescriptor);
    EXPECT_FALSE(KA::IsVornRLEDescriptor(cdci.get()));
    EXPECT_FALSE(KA::IsVornRLEDescriptor(nullptr));

    auto owner = Wrap(rle.get(), container.get());
    HJ::DigitalImageDescriptorIF* made = nullptr;
    ASSERT_EQ(KA::WrapImageDescriptor(AsKA(owner), rle.get(), nullptr, &made), S_OK);
    HJ::IFPtr<HJ::DigitalImageDescriptorIF> image(made);
    // The smart pointer holds its own reference, so the one handed out by the factory is dropped
    // here. The same is done for the queried interface below.
    made->Release();
    void* raw = nullptr;
    ASSERT_EQ(image->QueryInterface(HJ::IID_VornRLEDescriptorIF, &raw), S_OK);
    HJ::IFPtr<HJ::VornRLEDescriptorIF> descriptor(static_cast<HJ::VornRLEDescriptorIF*>(raw));
    descriptor->Release();

    // The value needs 33 bits but the property has 32, so the low half is kept: 0x123456789 is
    // stored as 0x23456789.
    ASSERT_EQ(descriptor->SetFrameIndexOffset(0x123456789LL), S_OK);
    std::uint32_t stored = 0;
    // Reading through the other wrapper shows that the value reached the AAF object itself.
    EXPECT_EQ(AsKA(owner)->GetUInt32Property(kOffsetToFrameIndexes, &stored), S_OK);
    EXPECT_EQ(stored, 0x23456789u);
    // The offset comes from the container's essence, not from the stored property.
    LONGLONG fromContainer = -1;
    LONGLONG offset = -2;
    // The getter must return the same result code as the container's own query, so no fixed code
    // is written here.
    EXPECT_EQ(descriptor->GetFrameIndexOffset(&offset), container->GetIndexByteSpan(&fromContainer));
    EXPECT_EQ(descriptor->GetFrameIndexOffset(nullptr), E_POINTER);
}

} // namespace

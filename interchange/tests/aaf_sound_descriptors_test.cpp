// The PCM descriptor: made by the container, saved to MXF and read back; the
// defaults of absent properties and values its fields cannot hold.
#include "aaf_test_file.h"

#include "tessel/aaf/container.h"
#include "tessel/aaf/sound_descriptors.h"

#include <gtest/gtest.h>

namespace {

using namespace aaftest;

TEST(AAFPCMDescriptor, IsSavedToMXFAndReadBack)
{
    ComPtr<IAAFRawStorage> storage;
    ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
    {
        auto writer = OpenContainerOn(storage.get(), 0);
        auto* c = dynamic_cast<KA::Container*>(writer.get());
        HJ::PCMDescriptorIF* made = nullptr;
        ASSERT_EQ(c->CreatePCMDescriptor({48000, 1}, 96000, 2, {48000, 1}, 24, 6, &made), S_OK);
        HJ::IFPtr<KA::PCMDescriptor> pcm(dynamic_cast<KA::PCMDescriptor*>(made));
        made->Release();
        ASSERT_EQ(pcm->SetAverageBytesPerSecond(288000), S_OK);
        EXPECT_EQ(pcm->SetBlockAlign(0x10000), E_INVALIDARG);
        EXPECT_EQ(pcm->SetCompression(aafUID_t{}), S_FALSE);
        ComPtr<IUnknown> aaf;
        ASSERT_EQ(pcm->GetInternalObject(aaf.put()), S_OK);
        AddFileMobWith(HeaderOf(c).get(), DictionaryOfContainer(c).get(), As<IAAFEssenceDescriptor>(aaf.get()).get(), 5,
                       {48000, 1});
        ASSERT_EQ(c->Close(), S_OK);
    }
    auto reader = OpenContainerOn(storage.get(), 1);
    auto* c = dynamic_cast<KA::Container*>(reader.get());
    auto header = HeaderOf(c);
    aafMobID_t id{};
    id.length = 0x13;
    id.material.Data1 = 5;
    ComPtr<IAAFMob> mob;
    ASSERT_EQ(header->LookupMob(id, mob.put()), S_OK);
    ComPtr<IAAFEssenceDescriptor> stored;
    ASSERT_EQ(As<IAAFSourceMob>(mob.get())->GetEssenceDescriptor(stored.put()), S_OK);

    HJ::PCMDescriptorIF* made = nullptr;
    ASSERT_EQ(KA::PCMDescriptor::CreateInstance(HJ::IID_PCMDescriptorIF, reinterpret_cast<void**>(&made)), S_OK);
    HJ::IFPtr<KA::PCMDescriptor> pcm(dynamic_cast<KA::PCMDescriptor*>(made));
    made->Release();
    ASSERT_EQ(pcm->InitializeDescriptor(stored.get(), nullptr, reader.get()), S_OK);
    LONG value = 0;
    EXPECT_EQ(pcm->GetChannelCount(&value), S_OK);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(pcm->GetQuantizationBits(&value), S_OK);
    EXPECT_EQ(value, 24);
    EXPECT_EQ(pcm->GetBlockAlign(&value), S_OK);
    EXPECT_EQ(value, 6);
    EXPECT_EQ(pcm->GetAverageBytesPerSecond(&value), S_OK);
    EXPECT_EQ(value, 288000);
    HJ::Rational rate;
    EXPECT_EQ(pcm->GetSamplingRate(&rate), S_OK);
    EXPECT_EQ(rate.numerator, 48000);
    LONGLONG length = 0;
    EXPECT_EQ(pcm->GetLength(&length), S_OK);
    EXPECT_EQ(length, 96000);
    GUID coding{1, 2, 3, {4}};
    EXPECT_EQ(pcm->GetCodingID(&coding), S_FALSE);
    EXPECT_EQ(coding, GUID{});
}

TEST(AAFPCMDescriptor, FactoryRefusesValuesItsFieldsCannotHold)
{
    ComPtr<IAAFRawStorage> storage;
    ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
    auto container = OpenContainerOn(storage.get(), 0);
    HJ::PCMDescriptorIF* made = reinterpret_cast<HJ::PCMDescriptorIF*>(1);
    EXPECT_EQ(dynamic_cast<KA::Container*>(container.get())
                  ->CreatePCMDescriptor({48000, 1}, 1, 2, {48000, 1}, 24, 0x10000, &made),
              E_INVALIDARG);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(dynamic_cast<KA::Container*>(container.get())
                  ->CreatePCMDescriptor({48000, 1}, 1, 2, {48000, 1}, 24, 6, nullptr),
              E_POINTER);
}

} // namespace

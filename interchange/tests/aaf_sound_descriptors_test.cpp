// The PCM descriptor: made by the container, saved to MXF and read back; the
// defaults of absent properties and values its fields cannot hold.
#include "aaf_test_file.h"

#include "tessel/aaf/container.h"
#include "tessel/aaf/sound_descriptors.h"
#include "tessel/aaf/wave_descriptor.h"

#include <gtest/gtest.h>

namespace {

using namespace aaftest;

// Two containers share one in-memory storage. The writer, in an inner scope, sets the values and
// closes; the reader then wraps the stored descriptor in a new object, so each value compared at
// the end has come through the saved file and not from the object that set it.
TEST(AAFPCMDescriptor, IsSavedToMXFAndReadBack)
{
    ComPtr<IAAFRawStorage> storage;
    ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
    {
        auto writer = OpenContainerOn(storage.get(), 0);
        auto* c = dynamic_cast<KA::Container*>(writer.get());
        HJ::PCMDescriptorIF* made = nullptr;
        ASSERT_EQ(c->CreatePCMDescriptor({48000, 1}, 96000, 2, {48000, 1}, 24, 6, &made), S_OK);
        // The smart pointer takes a reference of its own before the factory's reference is
        // released; in the other order the object could be gone before it is held. The cast to the
        // concrete class gives access to GetInternalObject as well as the setters.
        HJ::IFPtr<KA::PCMDescriptor> pcm(dynamic_cast<KA::PCMDescriptor*>(made));
        made->Release();
        // The numbers agree with each other: 2 channels of 24 bits make 6 bytes per sample frame,
        // and 48000 frames of 6 bytes make 288000 bytes per second.
        ASSERT_EQ(pcm->SetAverageBytesPerSecond(288000), S_OK);
        // 0x10000 is 65536, one more than 16 bits can hold. The refused call must leave the 6
        // given at creation in place, which the reader checks with GetBlockAlign.
        EXPECT_EQ(pcm->SetBlockAlign(0x10000), E_INVALIDARG);
        EXPECT_EQ(pcm->SetCompression(aafUID_t{}), S_FALSE);
        ASSERT_EQ(pcm->SetChannelLayoutCode(1), S_OK);
        ASSERT_EQ(pcm->SetPCMByte(3), S_OK);
        ASSERT_EQ(pcm->SetLevels(0xF4, 0xE9), S_OK);
        // The reader finds the descriptor by way of a mob, so the AAF object behind the wrapper is
        // put into a file mob numbered 5. The slot's edit rate is the sampling rate here, not the
        // default of 25.
        ComPtr<IUnknown> aaf;
        ASSERT_EQ(pcm->GetInternalObject(aaf.put()), S_OK);
        AddFileMobWith(HeaderOf(c).get(), DictionaryOfContainer(c).get(), As<IAAFEssenceDescriptor>(aaf.get()).get(), 5,
                       {48000, 1});
        // The reader sees only what has reached the storage, so closing has to succeed before the
        // second container is opened on it.
        ASSERT_EQ(c->Close(), S_OK);
    }
    auto reader = OpenContainerOn(storage.get(), 1);
    auto* c = dynamic_cast<KA::Container*>(reader.get());
    auto header = HeaderOf(c);
    // This rebuilds the ID that AddFileMobWith gives to number 5: length 0x13, Data1 equal to the
    // number and zeros elsewhere. A difference in any field would make the lookup miss.
    aafMobID_t id{};
    id.length = 0x13;
    id.material.Data1 = 5;
    ComPtr<IAAFMob> mob;
    ASSERT_EQ(header->LookupMob(id, mob.put()), S_OK);
    ComPtr<IAAFEssenceDescriptor> stored;
    ASSERT_EQ(As<IAAFSourceMob>(mob.get())->GetEssenceDescriptor(stored.put()), S_OK);

    // CreateInstance gives a wrapper with no descriptor behind it; InitializeDescriptor then ties
    // it to the stored AAF object, from which the getters read.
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
    // The length counts samples: 96000 at 48000 per second is two seconds.
    LONGLONG length = 0;
    EXPECT_EQ(pcm->GetLength(&length), S_OK);
    EXPECT_EQ(length, 96000);
    // The GUID starts with other contents, so the comparison shows that the getter cleared it even
    // though it answered S_FALSE.
    GUID coding{1, 2, 3, {4}};
    EXPECT_EQ(pcm->GetCodingID(&coding), S_FALSE);
    EXPECT_EQ(coding, GUID{});
    EXPECT_EQ(pcm->GetChannelLayoutCode(&value), S_OK);
    EXPECT_EQ(value, 1);
    BYTE pcmByte = 0, level = 0, norm = 0;
    EXPECT_EQ(pcm->GetPCMByte(&pcmByte), S_OK);
    EXPECT_EQ(pcmByte, 3);
    EXPECT_EQ(pcm->GetLevels(&level, &norm), S_OK);
    EXPECT_EQ(level, 0xF4);
    EXPECT_EQ(norm, 0xE9);
}

// A sound descriptor without the optional values reads their defaults.
TEST(AAFPCMDescriptor, AbsentLayoutLevelsAndByteGiveDefaults)
{
    ComPtr<IAAFRawStorage> storage;
    ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
    auto writer = OpenContainerOn(storage.get(), 0);
    HJ::PCMDescriptorIF* made = nullptr;
    ASSERT_EQ(dynamic_cast<KA::Container*>(writer.get())
                  ->CreatePCMDescriptor({48000, 1}, 10, 1, {48000, 1}, 16, 2, &made),
              S_OK);
    HJ::IFPtr<HJ::PCMDescriptorIF> pcm(made);
    made->Release();
    // Each variable starts at a value other than its expected default, 0 against 2 and 9 against
    // 0, so a getter that left its output alone would be noticed.
    LONG layout = 0;
    BYTE pcmByte = 9, level = 9, norm = 9;
    // S_FALSE is a success code: the value can be used, but it is a default and not a stored
    // property. The round trip above gets S_OK from the same getters once the values are set.
    EXPECT_EQ(pcm->GetChannelLayoutCode(&layout), S_FALSE);
    EXPECT_EQ(layout, 2);
    EXPECT_EQ(pcm->GetPCMByte(&pcmByte), S_FALSE);
    EXPECT_EQ(pcmByte, 0);
    EXPECT_EQ(pcm->GetLevels(&level, &norm), S_FALSE);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(norm, 0);
}

TEST(AAFPCMDescriptor, FactoryRefusesValuesItsFieldsCannotHold)
{
    ComPtr<IAAFRawStorage> storage;
    ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
    auto container = OpenContainerOn(storage.get(), 0);
    // A pointer that is not null, and is never dereferenced, shows that the factory clears its
    // output when it refuses the values.
    HJ::PCMDescriptorIF* made = reinterpret_cast<HJ::PCMDescriptorIF*>(1);
    EXPECT_EQ(dynamic_cast<KA::Container*>(container.get())
                  ->CreatePCMDescriptor({48000, 1}, 1, 2, {48000, 1}, 24, 0x10000, &made),
              E_INVALIDARG);
    EXPECT_EQ(made, nullptr);
    // The block align is back to 6 here, so the null output is what the factory objects to.
    EXPECT_EQ(dynamic_cast<KA::Container*>(container.get())
                  ->CreatePCMDescriptor({48000, 1}, 1, 2, {48000, 1}, 24, 6, nullptr),
              E_POINTER);
}

// The new descriptor can be used without a separate InitializeDescriptor call: its length reads
// back at once, and the format record combines the 48000 given to the factory with the 16 bits set
// afterwards.
TEST(AAFWaveDescriptorFactory, MakesAnInitialisedDescriptor)
{
    ComPtr<IAAFRawStorage> storage;
    ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
    auto container = OpenContainerOn(storage.get(), 0);
    HJ::WaveDescriptorIF* made = nullptr;
    EXPECT_EQ(container->CreateWaveDescriptor({48000, 1}, 480, nullptr), E_POINTER);
    ASSERT_EQ(container->CreateWaveDescriptor({48000, 1}, 480, &made), S_OK);
    HJ::IFPtr<KA::WaveDescriptor> wave(dynamic_cast<KA::WaveDescriptor*>(made));
    made->Release();
    LONGLONG length = 0;
    EXPECT_EQ(wave->GetLength(&length), S_OK);
    EXPECT_EQ(length, 480);
    ASSERT_EQ(wave->SetBitsPerSample(16), S_OK);
    HJ::WaveFormatRecord format;
    EXPECT_EQ(wave->GetWaveFormat(&format), S_OK);
    EXPECT_EQ(format.samplesPerSecond, 48000u);
    EXPECT_EQ(format.bitsPerSample, 16);
}

// The AAF object is created straight from the dictionary by class ID and only then wrapped, so the
// class test and the property access are both tried on an object that the wrapper did not make.
TEST(AAFMPEG2SoundDescriptor, ValuesLiveInItsVendorClass)
{
    ComPtr<IAAFRawStorage> storage;
    ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
    auto container = OpenContainerOn(storage.get(), 0);
    auto dictionary = DictionaryOfContainer(dynamic_cast<KA::Container*>(container.get()));
    // The container registered the class; a second registration changes nothing.
    EXPECT_EQ(KA::RegisterMPEG2SoundDescriptorClass(dictionary.get()), S_OK);
    EXPECT_EQ(KA::RegisterMPEG2SoundDescriptorClass(nullptr), E_POINTER);
    // CreateInstance succeeds only for a class the dictionary knows, so this ID has to equal the
    // one that was registered.
    const aafUID_t mpeg2Class = {0x0D010101, 0x0101, 0x5E00, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01}};
    ComPtr<IUnknown> aaf;
    ASSERT_EQ(dictionary->CreateInstance(mpeg2Class, IID_IUnknown, aaf.put()), S_OK);
    EXPECT_TRUE(KA::IsMPEG2SoundDescriptor(aaf.get()));
    // A general sound descriptor is the counterexample: being some kind of sound descriptor is not
    // enough to be taken for this class.
    auto plain = CreateIn<IAAFSoundDescriptor>(dictionary.get(), kAAFClassID_SoundDescriptor);
    EXPECT_FALSE(KA::IsMPEG2SoundDescriptor(plain.get()));
    EXPECT_FALSE(KA::IsMPEG2SoundDescriptor(nullptr));

    HJ::MPEG2SoundDescriptorIF* made = nullptr;
    ASSERT_EQ(KA::MPEG2SoundDescriptor::CreateInstance(HJ::IID_MPEG2SoundDescriptorIF, reinterpret_cast<void**>(&made)),
              S_OK);
    HJ::IFPtr<KA::MPEG2SoundDescriptor> mpeg2(dynamic_cast<KA::MPEG2SoundDescriptor*>(made));
    made->Release();
    ASSERT_EQ(mpeg2->InitializeDescriptor(aaf.get(), nullptr, container.get()), S_OK);
    // Starting at 7 shows that an absent bit rate is reported as 0 with S_FALSE, not left
    // untouched.
    LONG value = 7;
    EXPECT_EQ(mpeg2->GetBitRate(&value), S_FALSE);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(mpeg2->GetBitRate(nullptr), E_POINTER);
    ASSERT_EQ(mpeg2->SetBitRate(384000), S_OK);
    ASSERT_EQ(mpeg2->SetFrameSize(1152), S_OK);
    ASSERT_EQ(mpeg2->SetSamplesPerFrame(1152), S_OK);
    // A negative offset checks that the sign survives being stored and read again.
    ASSERT_EQ(mpeg2->SetDataOffset(-4), S_OK);
    EXPECT_EQ(mpeg2->GetBitRate(&value), S_OK);
    EXPECT_EQ(value, 384000);
    EXPECT_EQ(mpeg2->GetFrameSize(&value), S_OK);
    EXPECT_EQ(value, 1152);
    EXPECT_EQ(mpeg2->GetSamplesPerFrame(&value), S_OK);
    EXPECT_EQ(value, 1152);
    EXPECT_EQ(mpeg2->GetDataOffset(&value), S_OK);
    EXPECT_EQ(value, -4);
    // QueryInterface hands out a reference of its own, which the Release below gives back.
    void* sound = nullptr;
    ASSERT_EQ(mpeg2->QueryInterface(HJ::IID_SoundDescriptorIF, &sound), S_OK);
    static_cast<HJ::SoundDescriptorIF*>(sound)->Release();
}

} // namespace

// Typed property access by AUID and the raw property reader.
#include "aaf_test_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace aaftest;

class AAFProperties : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(file.Open(), S_OK); }
    KA::Object* Make(const aafUID_t& classID)
    {
        objects.push_back(file.Create<IAAFObject>(classID));
        wrappers.push_back(Wrap(objects.back().get(), container.get()));
        return AsKA(wrappers.back());
    }
    MemoryFile file;
    HJ::IFPtr<IdentifiedContainer> container{new IdentifiedContainer};
    std::vector<ComPtr<IAAFObject>> objects;
    std::vector<HJ::IFPtr<HJ::ObjectIF>> wrappers;
};

TEST_F(AAFProperties, IntegerSizesAndSignExtension)
{
    KA::Object* pcm = Make(kAAFClassID_PCMDescriptor);
    ASSERT_EQ(pcm->SetUInt32Property(kAAFPropID_PCMDescriptor_SequenceOffset, 0xFF), S_OK);
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    std::int64_t i64 = 0;
    EXPECT_EQ(pcm->GetInt32Property(kAAFPropID_PCMDescriptor_SequenceOffset, &i32), S_OK);
    EXPECT_EQ(i32, -1);
    EXPECT_EQ(pcm->GetUInt32Property(kAAFPropID_PCMDescriptor_SequenceOffset, &u32), S_OK);
    EXPECT_EQ(u32, 0xFFFFFFFFu);

    ASSERT_EQ(pcm->SetInt32Property(kAAFPropID_PCMDescriptor_BlockAlign, 6), S_OK);
    EXPECT_EQ(pcm->GetInt64Property(kAAFPropID_PCMDescriptor_BlockAlign, &i64), E_UNEXPECTED);
    EXPECT_EQ(pcm->GetInt32Property(kAAFPropID_PCMDescriptor_BlockAlign, &i32), S_OK);
    EXPECT_EQ(i32, 6);

    // The file's dictionary takes a 64-bit integer property for the test.
    const aafUID_t countID = {0x7E57C001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
    ComPtr<IAAFClassDef> cdciClass;
    ComPtr<IAAFTypeDef> int64Type;
    ComPtr<IAAFPropertyDef> countDef;
    ASSERT_EQ(file.dictionary->LookupClassDef(kAAFClassID_CDCIDescriptor, cdciClass.put()), S_OK);
    ASSERT_EQ(file.dictionary->LookupTypeDef(kAAFTypeID_Int64, int64Type.put()), S_OK);
    ASSERT_EQ(cdciClass->RegisterOptionalPropertyDef(countID, u"TestCount", int64Type.get(), countDef.put()), S_OK);
    KA::Object* cdci = Make(kAAFClassID_CDCIDescriptor);
    ASSERT_EQ(cdci->SetInt32Property(countID, -1234), S_OK);
    EXPECT_EQ(cdci->GetInt32Property(countID, &i32), E_UNEXPECTED);
    EXPECT_EQ(cdci->GetInt64Property(countID, &i64), S_OK);
    EXPECT_EQ(i64, -1234);
    // A renamed integer (the file length) is not of the integer category.
    ASSERT_EQ(As<IAAFFileDescriptor>(objects.back().get())->SetLength(1234), S_OK);
    EXPECT_EQ(cdci->GetInt64Property(kAAFPropID_FileDescriptor_Length, &i64), KA::kWrongPropertyType);
}

TEST_F(AAFProperties, IntegerWritesKeepToThePropertySize)
{
    KA::Object* cdci = Make(kAAFClassID_CDCIDescriptor);
    // A 2-byte signed property takes what fits and refuses the rest, whole.
    EXPECT_EQ(cdci->SetInt32Property(kAAFPropID_CDCIDescriptor_PaddingBits, -5), S_OK);
    EXPECT_EQ(cdci->SetInt32Property(kAAFPropID_CDCIDescriptor_PaddingBits, 40000), E_INVALIDARG);
    EXPECT_EQ(cdci->SetUInt32Property(kAAFPropID_CDCIDescriptor_PaddingBits, 0x80000000u), E_INVALIDARG);
    std::int32_t value = 0;
    EXPECT_EQ(cdci->GetInt32Property(kAAFPropID_CDCIDescriptor_PaddingBits, &value), S_OK);
    EXPECT_EQ(value, -5);
    KA::Object* pcm = Make(kAAFClassID_PCMDescriptor);
    EXPECT_EQ(pcm->SetInt32Property(kAAFPropID_PCMDescriptor_SequenceOffset, 256), E_INVALIDARG);
    EXPECT_EQ(pcm->SetInt32Property(kAAFPropID_PCMDescriptor_SequenceOffset, -1), E_INVALIDARG);
    // A 32-bit value keeps its bits in an unsigned 32-bit property.
    EXPECT_EQ(cdci->SetInt32Property(kAAFPropID_CDCIDescriptor_ComponentWidth, -1), S_OK);
    std::uint32_t width = 0;
    EXPECT_EQ(cdci->GetUInt32Property(kAAFPropID_CDCIDescriptor_ComponentWidth, &width), S_OK);
    EXPECT_EQ(width, 0xFFFFFFFFu);
}

TEST_F(AAFProperties, EnumerationValuesMapBothWays)
{
    KA::Object* sound = Make(kAAFClassID_SoundDescriptor);
    struct Case {
        LONG written;
        LONG stored;
        LONG read;
    };
    const Case cases[] = {{1, 1, 1}, {2, 2, 2}, {3, 0, 3}, {7, 1, 1}};
    for (const Case& c : cases) {
        ASSERT_EQ(sound->SetEnumProperty(kAAFPropID_SoundDescriptor_ElectroSpatial, c.written), S_OK) << c.written;
        ComPtr<IAAFPropertyValue> value;
        ASSERT_EQ(sound->LookupPropertyValue(kAAFPropID_SoundDescriptor_ElectroSpatial, value.put()), S_OK);
        ComPtr<IAAFTypeDef> type;
        value->GetType(type.put());
        aafInt64 stored = -1;
        As<IAAFTypeDefEnum>(type.get())->GetIntegerValue(value.get(), &stored);
        EXPECT_EQ(stored, c.stored) << c.written;
        LONG read = -1;
        EXPECT_EQ(sound->GetEnumProperty(kAAFPropID_SoundDescriptor_ElectroSpatial, &read), S_OK);
        EXPECT_EQ(read, c.read) << c.written;
    }
    KA::Object* cdci = Make(kAAFClassID_CDCIDescriptor);
    ASSERT_EQ(cdci->SetInt32Property(kAAFPropID_CDCIDescriptor_ComponentWidth, 5), S_OK);
    LONG read = -1;
    EXPECT_EQ(cdci->GetEnumProperty(kAAFPropID_CDCIDescriptor_ComponentWidth, &read), S_OK);
    EXPECT_EQ(read, 0);
    ASSERT_EQ(cdci->SetInt32Property(kAAFPropID_CDCIDescriptor_PaddingBits, 1), S_OK);
    EXPECT_LT(cdci->GetEnumProperty(kAAFPropID_CDCIDescriptor_PaddingBits, &read), 0);
}

TEST_F(AAFProperties, RationalsAndAUIDsOnlyFromTheirOwnTypes)
{
    KA::Object* cdci = Make(kAAFClassID_CDCIDescriptor);
    ASSERT_EQ(cdci->SetRationalProperty(kAAFPropID_FileDescriptor_SampleRate, HJ::Rational{30000, 1001}), S_OK);
    HJ::Rational rate;
    ASSERT_EQ(cdci->GetRationalProperty(kAAFPropID_FileDescriptor_SampleRate, &rate), S_OK);
    EXPECT_EQ(rate.numerator, 30000);
    EXPECT_EQ(rate.denominator, 1001);
    const aafUID_t label = {0x060E2B34, 0x0401, 0x0101, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x05, 0x00}};
    ASSERT_EQ(cdci->SetAUIDProperty(kAAFPropID_DigitalImageDescriptor_Compression, label), S_OK);
    aafUID_t read{};
    EXPECT_EQ(cdci->GetAUIDProperty(kAAFPropID_DigitalImageDescriptor_Compression, &read), S_OK);
    EXPECT_EQ(read, label);
    EXPECT_EQ(cdci->GetRationalProperty(kAAFPropID_DigitalImageDescriptor_Compression, &rate), KA::kWrongPropertyType);
    EXPECT_EQ(cdci->GetAUIDProperty(kAAFPropID_FileDescriptor_SampleRate, &read), KA::kWrongPropertyType);
    EXPECT_EQ(cdci->GetAUIDProperty(kAAFPropID_CDCIDescriptor_ComponentWidth, &read), S_FALSE);
    EXPECT_EQ(cdci->SetPropertyData(kAAFPropID_CDCIDescriptor_ComponentWidth, nullptr, 0, nullptr), E_NOTIMPL);
}

TEST_F(AAFProperties, AbsentStringsLeaveTheOutUnchanged)
{
    KA::Object* mob = Make(kAAFClassID_MasterMob);
    std::wstring text = L"before";
    EXPECT_EQ(mob->GetStringProperty(kAAFPropID_Mob_Name, &text), S_FALSE);
    EXPECT_EQ(text, L"before");
    ASSERT_EQ(mob->SetStringProperty(kAAFPropID_Mob_Name, L""), S_OK);
    mob->GetStringProperty(kAAFPropID_Mob_Name, &text);
    EXPECT_TRUE(text == L"before" || text.empty());
    ASSERT_EQ(mob->SetStringProperty(kAAFPropID_Mob_Name, L"Grüße €"), S_OK);
    EXPECT_EQ(mob->GetStringProperty(kAAFPropID_Mob_Name, &text), S_OK);
    EXPECT_EQ(text, L"Grüße €");
}

// Text of the editing system's files: one Windows-1252 byte per unit.
TEST_F(AAFProperties, TextOfTheEditorIsReadThroughItsCodePage)
{
    struct Case {
        std::u16string stored;
        std::wstring fromEditor;
        std::wstring fromOthers;
    };
    const Case cases[] = {
        {u"plain", L"plain", L"plain"},
        {u"caf\u00E9", L"caf\u00E9", L"caf\u00E9"},
        {u"\u0080 \u0099", L"\u20AC \u2122", L"\u0080 \u0099"},
        {u"\u4142", L"B", L"\u4142"},
    };
    HJ::IFPtr<IdentifiedContainer> editor(new IdentifiedContainer(KA::kEditorWriterID));
    auto fromEditor = Wrap(nullptr, editor.get());
    auto fromOthers = Wrap(nullptr, container.get());
    for (const Case& c : cases) {
        EXPECT_EQ(AsKA(fromEditor)->ReadString(c.stored), c.fromEditor);
        EXPECT_EQ(AsKA(fromOthers)->ReadString(c.stored), c.fromOthers);
    }
}

TEST_F(AAFProperties, RawFormPerCategory)
{
    KA::Object* pcm = Make(kAAFClassID_PCMDescriptor);
    ASSERT_EQ(pcm->SetInt32Property(kAAFPropID_PCMDescriptor_BlockAlign, 4), S_OK);
    ASSERT_EQ(pcm->SetRationalProperty(kAAFPropID_FileDescriptor_SampleRate, HJ::Rational{48000, 1}), S_OK);
    ASSERT_EQ(pcm->SetEnumProperty(kAAFPropID_SoundDescriptor_ElectroSpatial, 1), S_OK);
    KA::Object* mob = Make(kAAFClassID_MasterMob);
    ASSERT_EQ(mob->SetStringProperty(kAAFPropID_Mob_Name, L"123456789"), S_OK);

    struct Case {
        KA::Object* object;
        aafUID_t property;
        HRESULT result;
        std::uint32_t size;
    };
    const Case cases[] = {
        {pcm, kAAFPropID_PCMDescriptor_BlockAlign, S_OK, 2},
        {pcm, kAAFPropID_FileDescriptor_SampleRate, S_OK, 8},
        {pcm, kAAFPropID_SoundDescriptor_ElectroSpatial, E_NOTIMPL, 0},
        {pcm, kAAFPropID_PCMDescriptor_AverageBPS, S_FALSE, 0},
        {mob, kAAFPropID_Mob_Name, S_OK, 20},
    };
    for (const Case& c : cases) {
        aafUID_t type{};
        std::uint32_t size = 99;
        EXPECT_EQ(c.object->GetPropertyDataSize(c.property, &type, &size), c.result);
        EXPECT_EQ(size, c.size);
    }
    std::uint8_t one = 0;
    std::uint32_t read = 0;
    EXPECT_EQ(pcm->GetPropertyData(kAAFPropID_PCMDescriptor_BlockAlign, nullptr, 1, &one, &read), KA::kSmallBuffer);
    std::uint8_t two[2] = {};
    EXPECT_EQ(pcm->GetPropertyData(kAAFPropID_PCMDescriptor_BlockAlign, nullptr, 2, two, &read), S_OK);
    std::uint16_t align = 0;
    std::memcpy(&align, two, 2);
    EXPECT_EQ(align, 4);
    // An expected type that differs names the real type.
    aafUID_t type{};
    std::uint32_t size = 0;
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(KA::ReadPropertyData(objects[0].get(), container.get(), kAAFPropID_FileDescriptor_SampleRate,
                                   &KA::kTypeAUID, &type, &size, sizeof buffer, buffer),
              KA::kUnexpectedType);
    EXPECT_EQ(type, KA::kTypeRational);
    EXPECT_EQ(KA::ReadPropertyData(objects[0].get(), nullptr, kAAFPropID_FileDescriptor_SampleRate, nullptr, &type,
                                   &size, 0, nullptr),
              E_POINTER);
}

TEST_F(AAFProperties, ObjectReferencesReadAsWrappersInPointerSlots)
{
    ComPtr<IAAFMob> mobs[3];
    for (std::uint8_t i = 0; i < 3; ++i) {
        mobs[i] = file.Create<IAAFMob>(kAAFClassID_MasterMob);
        aafMobID_t id{};
        id.length = 0x13;
        id.material.Data1 = 0x1000u + i;
        ASSERT_EQ(mobs[i]->SetMobID(id), S_OK);
        ASSERT_EQ(mobs[i]->SetName(i == 1 ? u"second" : u"other"), S_OK);
        ASSERT_EQ(file.header->AddMob(mobs[i].get()), S_OK);
    }
    auto header = As<IAAFObject>(file.header.get());
    auto headerWrapper = Wrap(header.get(), container.get());
    aafUID_t type{};
    std::uint32_t size = 0;
    ASSERT_EQ(AsKA(headerWrapper)->GetPropertyDataSize(kAAFPropID_Header_Content, &type, &size), S_OK);
    ASSERT_EQ(size, sizeof(void*));
    HJ::ObjectIF* storage = nullptr;
    ASSERT_EQ(AsKA(headerWrapper)
                  ->GetPropertyData(kAAFPropID_Header_Content, nullptr, sizeof storage,
                                    reinterpret_cast<std::uint8_t*>(&storage), &size),
              S_OK);
    ASSERT_NE(storage, nullptr);
    KA::Object* content = dynamic_cast<KA::Object*>(storage);
    ASSERT_EQ(content->GetPropertyDataSize(kAAFPropID_ContentStorage_Mobs, &type, &size), S_OK);
    EXPECT_EQ(size, 3 * sizeof(void*));
    HJ::ObjectIF* members[3] = {};
    ASSERT_EQ(content->GetPropertyData(kAAFPropID_ContentStorage_Mobs, nullptr, sizeof members,
                                       reinterpret_cast<std::uint8_t*>(members), &size),
              S_OK);
    int named = 0;
    for (HJ::ObjectIF* member : members) {
        ASSERT_NE(member, nullptr);
        std::wstring name;
        EXPECT_EQ(dynamic_cast<KA::Object*>(member)->GetStringProperty(kAAFPropID_Mob_Name, &name), S_OK);
        named += name == L"second";
        EXPECT_EQ(member->Release(), 0);
    }
    EXPECT_EQ(named, 1);
    EXPECT_EQ(storage->Release(), 0);
}

} // namespace

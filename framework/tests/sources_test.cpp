// Source and consumer records and their "CONS" chunk.
#include "generic_objects_env.h"

#include <pendra/sources.h>

#include <corbel/generic_objects.h>
#include <platform/storage.h>
#include <platform/text.h>

#include <tovaline_testing/com_doubles.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sources_tests {

// The project folder "/projects/p" for every link.
class CProjects final : public tovaline_test::GenericObjectDouble<IKQProjectManager, IID_IKQProjectManager> {
public:
    // The link is ignored, so a null link works too. The caller receives a newly allocated BSTR.
    STDMETHODIMP GetProjectPath(const tagKQProjectLinkStruct*, BSTR* folder) override
    {
        *folder = SysAllocString(L"/projects/p");
        return S_OK;
    }
};

// Puts the project manager double in place for each test, because KQGetPathToSource takes its
// folder from there.
class Sources : public GenericObjectsEnv {
protected:
    Sources() : GenericObjectsEnv("pendra_sources") {}
    void SetUp() override
    {
        GenericObjectsEnv::SetUp();
        projects = new CProjects;
        // The object is handed over through its IKQGeneric base, while the fixture keeps its own
        // pointer for TearDown.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQProjectManager, FALSE, static_cast<IKQGeneric*>(projects)), S_OK);
    }
    void TearDown() override
    {
        // Drops the reference that came from new before the base class tears down the environment.
        projects->Release();
        GenericObjectsEnv::TearDown();
    }
    CProjects* projects = nullptr;
};

// Builds an operator consumer that owns two fresh BSTRs, the name and the channel text. The caller
// has to pass it to KQReleaseConsumer.
KQCONSUMER OperatorConsumer(const wchar_t* text)
{
    KQCONSUMER consumer{};
    consumer.source.ulSize = 56;
    consumer.source.ulMask = KQCONSUMER_OPERATOR_MASK;
    consumer.source.ulType = KQSOURCE_OPERATOR;
    consumer.source.bstrName = SysAllocString(L"op");
    consumer.lChannelKind = 1;
    consumer.ulChannelWord = 7;
    consumer.dStart = 1.5;
    consumer.dDuration = 172800.0;
    consumer.bstrChannelText = SysAllocString(text);
    return consumer;
}

// Looks at the raw bytes, padding included, so a release must clear the whole record and not just
// its pointers.
bool AllZero(const KQCONSUMER& consumer)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&consumer);
    return std::all_of(bytes, bytes + sizeof consumer, [](unsigned char b) { return b == 0; });
}

TEST_F(Sources, CopiesAreDeepAndReleasesEmptyTheRecord)
{
    KQCONSUMER consumer = OperatorConsumer(L"{C0DE0001-0000-0000-0000-000000000001}");
    BSTR name = consumer.source.bstrName;
    // Copying a record onto itself must not free its strings first. The name keeps the same
    // pointer.
    EXPECT_EQ(KQCopyConsumer(&consumer, &consumer), S_OK);
    EXPECT_EQ(consumer.source.bstrName, name);

    KQCONSUMER copy{};
    ASSERT_EQ(KQCopyConsumer(&copy, &consumer), S_OK);
    // Different pointers with equal text prove a deep copy, so each record can be released on its
    // own.
    EXPECT_NE(copy.bstrChannelText, consumer.bstrChannelText);
    EXPECT_STREQ(copy.bstrChannelText, consumer.bstrChannelText);
    EXPECT_EQ(copy.ulChannelWord, 7u);
    EXPECT_EQ(KQReleaseConsumer(&copy), S_OK);
    EXPECT_TRUE(AllZero(copy));
    EXPECT_EQ(KQReleaseConsumer(&consumer), S_OK);

    KQCONSUMER never{};
    EXPECT_EQ(KQReleaseConsumer(&never), S_OK);
    EXPECT_TRUE(AllZero(never));
    EXPECT_EQ(KQReleaseConsumer(nullptr), E_POINTER);
}

TEST_F(Sources, ThePathNeedsItsExactCapacityAndAPlainName)
{
    KQSOURCE source{20, KQSOURCE_TYPE | KQSOURCE_LINK | KQSOURCE_NAME, KQSOURCE_SEQUENCE, nullptr,
                    SysAllocString(L"clip1")};
    const std::wstring expected = L"/projects/p/clip1";
    std::vector<wchar_t> buffer(64, L'x');
    // "/projects/p" has 11 characters and "clip1" has 5. The other 2 are the separator and the
    // terminating zero, which makes 18.
    const ULONG exact = 11 + 5 + 2;
    EXPECT_EQ(KQGetPathToSource(&source, buffer.data(), exact - 1), E_INVALIDARG);
    // The buffer was filled with 'x', so a zero here shows that the failed call still leaves an
    // empty string.
    EXPECT_EQ(buffer[0], 0);
    ASSERT_EQ(KQGetPathToSource(&source, buffer.data(), exact), S_OK);
    EXPECT_EQ(std::wstring(buffer.data()), expected);

    // A capacity of 64 is ample for each of these, so it is the name alone that gets them refused:
    // separators of either kind and the parent folder.
    for (const wchar_t* bad : {L"../escape", L"a/b", L"..", L"a\\b"}) {
        SysFreeString(source.bstrName);
        source.bstrName = SysAllocString(bad);
        EXPECT_EQ(KQGetPathToSource(&source, buffer.data(), 64), E_INVALIDARG) << platform::ToUtf8(bad);
    }
    // The name is still the last bad one, so E_NOTIMPL shows that the type is judged before the
    // name. Capacity 0 in turn is refused before the type is looked at.
    source.ulType = KQSOURCE_OPERATOR;
    EXPECT_EQ(KQGetPathToSource(&source, buffer.data(), 64), E_NOTIMPL);
    EXPECT_EQ(KQGetPathToSource(&source, buffer.data(), 0), E_INVALIDARG);
    KQReleaseSource(&source);
}

TEST_F(Sources, OvtConversionKeepsKnownKindsAndCutsLongTexts)
{
    OVT_CONSUMER ovt{};
    ovt.start = 2.0;
    ovt.length = 3.0;
    ovt.channel.type = 4;
    platform::CopyTextToField(L"V1", ovt.channel.name);
    KQCONSUMER consumer{};
    ASSERT_EQ(OvtConsumerToKQConsumer(&ovt, &consumer), S_OK);
    EXPECT_EQ(consumer.lChannelKind, 4);
    EXPECT_EQ(consumer.source.ulMask, KQCONSUMER_OPERATOR_MASK);
    EXPECT_STREQ(consumer.bstrChannelText, L"V1");
    OVT_CONSUMER back{};
    ASSERT_EQ(KQConsumerToOvtConsumer(&consumer, &back), S_OK);
    // Kind 4 reached the KQCONSUMER above but comes back as 0, while the length of 3.0 survives
    // both ways.
    EXPECT_EQ(back.channel.type, 0);
    EXPECT_EQ(back.length, 3.0);
    KQReleaseConsumer(&consumer);
    OvtReleaseConsumer(&back);

    const std::wstring longText(100, L'c');
    KQCONSUMER wide = OperatorConsumer(longText.c_str());
    ASSERT_EQ(KQConsumerToOvtConsumer(&wide, &back), S_OK);
    // Of the 100 characters 63 are kept, followed by the terminator. The cut is silent: the call
    // still returns S_OK.
    EXPECT_EQ(std::wstring(back.channel.name), longText.substr(0, 63));
    OvtReleaseConsumer(&back);
    // Nothing but the mask has changed since the conversion that succeeded, so the mask alone
    // causes the refusal.
    wide.source.ulMask = 0x7;
    EXPECT_EQ(KQConsumerToOvtConsumer(&wide, &back), E_INVALIDARG);
    KQReleaseConsumer(&wide);
}

TEST_F(Sources, ConsumerChunksRoundTripWithTheirAlias)
{
    KQCONSUMER consumer = OperatorConsumer(L"{C0DE0001-0000-0000-0000-000000000001}");
    // The alias bit is set in the record itself, yet the second save below passes no alias and
    // must write the mask without that bit.
    consumer.source.ulMask |= KQCONSUMER_ALIAS | KQCONSUMER_CHANNELWORD;
    const tagKQGRAPHDATAALIAS alias{1.0, 3.0, 10.0, GUID{0xC0DE0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}};
    platform::ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    {
        KQStreamHelper out(stream.get());
        ASSERT_EQ(KQSaveConsumerToStream(out, consumer, alias), S_OK);
        ASSERT_EQ(KQSaveConsumerToStream(out, consumer), S_OK); // no alias: no 0x400
    }
    std::vector<BYTE> bytes;
    platform::ReadWholeStream(stream.get(), bytes);
    // Guards the four-byte read below. Tag, version and length take 4 bytes each, so 12 is the
    // smallest chunk.
    ASSERT_GE(bytes.size(), 12u);
    // The tag is stored as a little-endian 32-bit value, which turns "CONS" around in the bytes.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "SNOC");

    // A new stream over the saved bytes starts reading at the first chunk.
    platform::ComPtr<IStream> in;
    ASSERT_EQ(platform::CreateMemoryStream(bytes.data(), bytes.size(), in.put()), S_OK);
    KQStreamHelper reader(in.get());
    KQCONSUMER loaded{};
    CKQDataAliasArray aliases;
    ASSERT_EQ(KQLoadConsumerFromStream(reader, loaded, aliases), S_OK);
    EXPECT_EQ(loaded.source.ulMask, consumer.source.ulMask);
    EXPECT_STREQ(loaded.bstrChannelText, consumer.bstrChannelText);
    EXPECT_EQ(loaded.dDuration, 172800.0);
    EXPECT_EQ(loaded.ulChannelWord, 7u);
    ASSERT_EQ(aliases.GetNumAliases(), 1u);
    EXPECT_EQ(aliases.GetAlias(0).dSource, 10.0);
    KQReleaseConsumer(&loaded);
    CKQDataAliasArray none;
    // The same reader goes on to the second chunk, so the first load must have consumed exactly
    // its own bytes, alias included.
    ASSERT_EQ(KQLoadConsumerFromStream(reader, loaded, none), S_OK);
    EXPECT_EQ(loaded.source.ulMask & KQCONSUMER_ALIAS, 0u);
    EXPECT_EQ(none.GetNumAliases(), 0u);
    KQReleaseConsumer(&loaded);
    KQReleaseConsumer(&consumer);
}

// The 16 bytes are the reversed tag, the reversed version, the length 4 and the mask. The bytes 00
// 04 00 00 read as 0x400.
TEST_F(Sources, AnOlderChunkWithTheAliasBitLoadsWithoutTheAlias)
{
    // "CONS" 0100 holding only the mask 0x400: nothing follows it.
    const std::vector<BYTE> bytes = {'S', 'N', 'O', 'C', '0', '0', '1', '0', 4, 0, 0, 0, 0x00, 0x04, 0, 0};
    platform::ComPtr<IStream> in;
    ASSERT_EQ(platform::CreateMemoryStream(bytes.data(), bytes.size(), in.put()), S_OK);
    KQStreamHelper reader(in.get());
    KQCONSUMER loaded{};
    CKQDataAliasArray aliases;
    EXPECT_EQ(KQLoadConsumerFromStream(reader, loaded, aliases), S_OK);
    // The mask keeps the alias bit although no alias was read, so the count in the array tells
    // whether there is one, not the mask.
    EXPECT_EQ(loaded.source.ulMask, KQCONSUMER_ALIAS);
    EXPECT_EQ(aliases.GetNumAliases(), 0u);
}

} // namespace sources_tests

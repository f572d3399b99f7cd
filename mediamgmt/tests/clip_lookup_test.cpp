// What a table knows of a clip: channels and peers through its numbered
// commands, clip infos and quality rebuilt from its data sources.
#include "hal_doubles.h"

#include <vusk/client_table.h>

#include <map>
#include <string>
#include <vector>

namespace {

const GUID kChannelA = {0xA0000001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
const GUID kChannelB = {0xB0000002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
const GUID kLookupSource = {0x5005CE00, 0xAAAA, 0xBBBB, {1, 1, 2, 2, 3, 3, 4, 4}};
const GUID kQid = {0x0D0D0D0D, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};

// The braced text of a GUID takes 38 characters and a terminator, 39 in all, so the buffer of 40
// holds it whole.
std::wstring Text(const GUID& id)
{
    wchar_t text[40] = {};
    StringFromGUID2(id, text, 40);
    return text;
}

// The offset also becomes Data1 of the id, so a test can tell which source a clip info was built
// from: offset 3 comes back as dsrcid.Data1 3. The clip name is allocated here and has to be let
// go with VUSKReleaseDataSource, which TearDown does for the sources in the table's map.
tagVUSKDataSource DataSourceOf(const wchar_t* clip, int64_t offset, int64_t start)
{
    tagVUSKDataSource s{};
    s.clipname = SysAllocString(clip);
    s.offset = offset;
    s.start = start;
    s.duration = 50;
    s.planes = 0x3800;
    s.qid = kQid;
    s.id = {static_cast<DWORD>(offset), 0, 0, {}};
    s.rgbLUTid = kLookupSource;
    return s;
}

// A table that answers the channel and peer commands from its fields and
// looks up the data sources of its map.
class InspectedTable final : public tovaline_test::FixtureObject<IVUSKTableInspector>, public IVUSKDebug {
public:
    // Both bases bring an IUnknown of their own, so that request is answered through one fixed
    // base to keep the object's identity a single pointer. The casts matter because the two base
    // pointers differ.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IVUSKTableInspector)
            *out = static_cast<IVUSKTableInspector*>(this);
        else if (iid == IID_IVUSKDebug)
            *out = static_cast<IVUSKDebug*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // Both interfaces declare AddRef and Release; these two overrides serve both, so there is one
    // count whichever interface a caller holds.
    STDMETHODIMP_(ULONG) AddRef() override { return FixtureObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return FixtureObject::Release(); }
    STDMETHODIMP AddChannelListener(tagVUSKChannel*, long, LPWSTR, IVUSKChannelListener*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveChannelListener(tagVUSKChannel*, LPWSTR, IVUSKChannelListener*) override { return E_NOTIMPL; }
    STDMETHODIMP Lookup(tagVUSKChannel* channel, tagVUSKLookupCriteria* criteria, tagVUSKLookupResult* result) override
    {
        looked.push_back(*criteria);
        // Indexing the map adds an empty list for an unknown channel, so such a lookup succeeds
        // with no data sources instead of failing.
        const auto& list = sources[channel->id.Data1];
        result->adsrc.count = static_cast<uint32_t>(list.size());
        // The caller gets duplicates because it releases what it is given, while the originals
        // stay in the map until TearDown releases them.
        result->adsrc.pdsrcs = VUSKDuplicateDataSources(list.data(), result->adsrc.count);
        return S_OK;
    }
    STDMETHODIMP GetQualityDescriptor(KQMediaType type, GUID* qid, tagVUSKQualityDescriptor* quality) override
    {
        if (*qid != kQid)
            return E_INVALIDARG;
        *quality = {};
        quality->type = type;
        quality->u.video.capturedwidth = 720;
        // Counted past the identifier check, so a refused request does not show in the number the
        // tests compare.
        ++qualities;
        return S_OK;
    }
    STDMETHODIMP DebugCommand(ULONG command, ULONG count, VARIANT* params, VARIANT* result) override
    {
        // A command without parameters is recorded with type -1, and a missing or null text as an
        // empty string, since a std::wstring must not be built from a null pointer.
        commands.push_back(
            {command, count ? params[0].lVal : -1, count > 1 && params[1].bstrVal ? params[1].bstrVal : L""});
        result->vt = VT_BSTR;
        // Command 1 answers with the peer text, and other commands answer with the channel list.
        // The string passes to the caller with the result.
        result->bstrVal = SysAllocString(command == 1 ? peer.c_str() : channels.c_str());
        return S_OK;
    }

    struct Command {
        ULONG command;
        LONG type;
        std::wstring text;
    };
    std::wstring channels;
    std::wstring peer;
    std::map<unsigned long, std::vector<tagVUSKDataSource>> sources;
    std::vector<Command> commands;
    std::vector<tagVUSKLookupCriteria> looked;
    int qualities = 0;
};

class ClipLookup : public ::testing::Test {
protected:
    // The names are chosen to trip a careless comparison: "proj/clip1" matches "Proj/Clip1" when
    // case is ignored, and "Proj/Clip10" merely begins with it. Channel A carries the suffix ":2"
    // and channel B has none, so both forms of a list entry get parsed.
    void SetUp() override
    {
        m_table.channels = Text(kChannelA) + L":2;" + Text(kChannelB) + L";";
        m_table.peer = Text(kLookupSource) + L";Dialogue;" + Text(kQid);
        m_table.sources[kChannelA.Data1] = {DataSourceOf(L"proj/clip1", 1, 100), DataSourceOf(L"Proj/Clip10", 2, 200)};
        m_table.sources[kChannelB.Data1] = {DataSourceOf(L"Proj/Clip1", 3, 300)};
    }
    void TearDown() override
    {
        for (auto& [id, list] : m_table.sources)
            for (tagVUSKDataSource& s : list)
                VUSKReleaseDataSource(s);
    }
    InspectedTable m_table;
};

TEST_F(ClipLookup, ChannelsAndPeersComeFromTheTablesCommands)
{
    tagVUSKChannel* channels = nullptr;
    ULONG count = 0;
    ASSERT_EQ(VUSKClipnameToChannels(static_cast<IVUSKTableInspector*>(&m_table), KQ_MT_IMAGE, L"Proj/Clip1", &channels,
                                     &count),
              S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(channels[0].id, kChannelA);
    // The suffix ":2" of the first entry makes it audio; the second entry has no suffix and comes
    // back as the image type the call asked for.
    EXPECT_EQ(channels[0].type, KQ_MT_AUDIO);
    EXPECT_EQ(channels[1].type, KQ_MT_IMAGE);
    CoTaskMemFree(channels);
    ASSERT_EQ(m_table.commands.size(), 1u);
    EXPECT_EQ(m_table.commands[0].command, 2u);
    EXPECT_EQ(m_table.commands[0].type, 1);
    EXPECT_EQ(m_table.commands[0].text, L"Proj/Clip1");

    tagVUSKChannel channel{kChannelB, KQ_MT_IMAGE};
    GUID source{};
    wchar_t name[4] = {};
    BYTE label[16] = {};
    ASSERT_EQ(VUSKGetCMDPeerInfo(static_cast<IVUSKTableInspector*>(&m_table), &channel, &source, name, 4, label), S_OK);
    EXPECT_EQ(source, kLookupSource);
    // The buffer holds four characters, so "Dialogue" is cut to three and a terminator, and the
    // call still succeeds.
    EXPECT_STREQ(name, L"Dia");
    EXPECT_EQ(std::memcmp(label, &kQid, 16), 0);
    EXPECT_EQ(m_table.commands[1].text, Text(kChannelB));

    // Answers that are not three parts, or no text at all.
    m_table.peer = Text(kLookupSource) + L";only two";
    EXPECT_EQ(VUSKGetCMDPeerInfo(static_cast<IVUSKTableInspector*>(&m_table), &channel, &source, name, 4, label),
              E_UNEXPECTED);
    // The failed call clears the source, which held kLookupSource from the successful call before
    // it.
    EXPECT_EQ(source, GUID_NULL);
    EXPECT_EQ(VUSKGetCMDPeerInfo(static_cast<IVUSKTableInspector*>(&m_table), &channel, &source, name, 0, label),
              E_INVALIDARG);
    m_table.channels = L"";
    EXPECT_EQ(VUSKClipnameToChannels(static_cast<IVUSKTableInspector*>(&m_table), KQ_MT_IMAGE, L"x", &channels, &count),
              S_OK);
    // An empty channel list is a success with a null array, so there is nothing to free here.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(channels, nullptr);
}

TEST_F(ClipLookup, ClipInfosAreRebuiltFromTheDataSourcesOfTheClip)
{
    tagVUSKQualityDescriptor quality{};
    tagVUSKDataSource source{};
    tagVUSKClipInfo* infos = nullptr;
    ULONG count = 0;
    ASSERT_EQ(VUSKRebuildClipInfos(static_cast<IVUSKTableInspector*>(&m_table), KQ_MT_IMAGE, L"Proj/Clip1", &quality,
                                   &source, &infos, &count),
              S_OK);
    // One clip info per data source of this clip name (in any case); "Clip10" is another clip.
    ASSERT_EQ(count, 2u);
    // The order follows the channel list: channel A's source with offset 1 comes first, then
    // channel B's with offset 3.
    EXPECT_EQ(infos[0].offset, 1);
    EXPECT_EQ(infos[0].start, 100);
    EXPECT_EQ(infos[1].offset, 3);
    EXPECT_EQ(infos[1].duration, 50);
    EXPECT_EQ(infos[1].sourceid, kLookupSource);
    EXPECT_STREQ(infos[1].channelname, L"Dialogue");
    EXPECT_EQ(std::memcmp(infos[1].umidlabel, &kQid, 16), 0);
    EXPECT_EQ(infos[1].dsrcid.Data1, 3u);
    EXPECT_EQ(quality.u.video.capturedwidth, 720u);
    // Two data sources match, yet the quality is fetched once.
    EXPECT_EQ(m_table.qualities, 1);
    // The source handed back is the first match, spelled as the table has it and not as the caller
    // asked.
    EXPECT_STREQ(source.clipname, L"proj/clip1");
    ASSERT_EQ(m_table.looked.size(), 2u);
    EXPECT_EQ(m_table.looked[0].start, -86400.0);
    EXPECT_EQ(m_table.looked[0].stop, 172800.0);
    EXPECT_EQ(m_table.looked[0].depth, 0u);
    VUSKReleaseClipInfos(infos, count);
    VUSKReleaseDataSource(source);

    EXPECT_EQ(VUSKRebuildClipInfos(static_cast<IVUSKTableInspector*>(&m_table), KQ_MT_IMAGE, L"Other", &quality,
                                   &source, &infos, &count),
              S_FALSE);
    // With no match the pointer is reset, so the array released above is not left dangling in the
    // caller's variable.
    EXPECT_EQ(infos, nullptr);
    m_table.channels = L"";
    EXPECT_EQ(VUSKRebuildClipInfos(static_cast<IVUSKTableInspector*>(&m_table), KQ_MT_IMAGE, L"Proj/Clip1", &quality,
                                   &source, &infos, &count),
              S_FALSE);
    EXPECT_EQ(VUSKRebuildClipInfos(nullptr, KQ_MT_IMAGE, L"Proj/Clip1", &quality, &source, &infos, &count), E_POINTER);
}

TEST_F(ClipLookup, TheQualityIsThatOfTheFirstChannelsDataSourceOfTheClip)
{
    ULONG planes = 0;
    tagVUSKQualityDescriptor quality{};
    tagVUSKChannel channel{};
    int64_t start = 0, duration = 0;
    GUID lut{};
    ASSERT_EQ(VUSKGetClipQualityDescriptor(static_cast<IVUSKTableInspector*>(&m_table), KQ_MT_IMAGE, L"Proj/Clip1",
                                           &planes, &quality, &channel, &start, &duration, &lut),
              S_OK);
    EXPECT_EQ(planes, 0x3800u);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(duration, 50);
    EXPECT_EQ(lut, kLookupSource);
    EXPECT_EQ(channel.id, kChannelA);
    EXPECT_EQ(quality.u.video.capturedwidth, 720u);
    // Channel A's first source already matches, so channel B is not looked up; the rebuild above
    // needs both lookups. The depth asked for differs as well: 0xFFFFFFFF here, 0 there.
    ASSERT_EQ(m_table.looked.size(), 1u);
    EXPECT_EQ(m_table.looked[0].depth, 0xFFFFFFFFu);

    EXPECT_EQ(VUSKGetClipQualityDescriptor(static_cast<IVUSKTableInspector*>(&m_table), KQ_MT_IMAGE, L"Proj/Clip2",
                                           &planes, &quality, &channel, &start, &duration, &lut),
              S_FALSE);
    // The planes of the previous call, 0x3800, are cleared when no source matches.
    EXPECT_EQ(planes, 0u);
    EXPECT_EQ(VUSKGetClipQualityDescriptor(static_cast<IVUSKTableInspector*>(&m_table), KQ_MT_IMAGE, L"Proj/Clip1",
                                           nullptr, &quality, &channel, &start, &duration, &lut),
              E_POINTER);
}

} // namespace

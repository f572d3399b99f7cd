/*
 * Tests consumer records and the channel names built for video and audio. A name starts with the
 * kind and track part; a named channel adds a short form of the source file's name and an
 * identifier, within a field of 63 characters. Route descriptions made by a helper supply the
 * audio layout and tracks, and two model doubles decide whether the model or the caller's flag
 * controls the naming. The last tests go the other way and read track numbers back out of the
 * names.
 */
#include <ovt/channels.h>

#include <corbel/parser_interfaces.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

// Builds a route from one output per channel, in channel order. Word 0 is the count, word 1 the
// layout, and word 4 + n is a bit mask of the channels sent to output n. For {2, 3}, channel 0
// sets bit 0 of word 6 and channel 1 sets bit 1 of word 7. The count is not checked against the
// list, so a test can make the two disagree.
tagStreamRouteDesc Route(DWORD count, DWORD layout, std::initializer_list<int> outputs)
{
    tagStreamRouteDesc route{};
    route.words[0] = count;
    route.words[1] = layout;
    int channel = 0;
    for (int output : outputs) {
        // A negative output sets no bit but still uses up a channel number: in {-1, 4} it is
        // channel 1 that lands in word 8.
        if (output >= 0)
            route.words[4 + output] |= 1u << channel;
        ++channel;
    }
    return route;
}

// {12345678-9ABC-DEF0-1122-334455667788}
constexpr GUID kId = {0x12345678, 0x9ABC, 0xDEF0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};
// The text form of kId; the two must be changed together, since the expected names are put
// together from this one.
constexpr wchar_t kIdText[] = L"{12345678-9ABC-DEF0-1122-334455667788}";

bool EndsWithRegistryGuid(const std::wstring& name)
{
    // The registry form of a GUID has 38 characters: 32 hex digits, 4 hyphens and 2 braces.
    if (name.size() < 38)
        return false;
    GUID parsed{};
    // The null GUID parses too, so it is excluded to show that a real identifier was made.
    return SUCCEEDED(CLSIDFromString(name.substr(name.size() - 38).c_str(), &parsed)) && parsed != GUID_NULL;
}

// The model operations the naming never calls.
class ModelDouble : public IOvtTCSourceModel {
public:
    STDMETHODIMP GetLength(double*) override { return E_NOTIMPL; }
    STDMETHODIMP EditProperties(HWND, UINT, UINT, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetName(wchar_t*, UINT) override { return E_NOTIMPL; }
    STDMETHODIMP GetPath(wchar_t*, UINT) override { return E_NOTIMPL; }
    STDMETHODIMP GetID(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDescription(wchar_t*, UINT) override { return E_NOTIMPL; }
    STDMETHODIMP SetName(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDescription(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP GetChannelCount(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumChannels(IOvtEnumChannels**) override { return E_NOTIMPL; }
    STDMETHODIMP HasChannel(const OVT_CHANNEL*, BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP AddChannel(OVT_CHANNEL*) override { return E_NOTIMPL; }
};

// A model that names its channels after a reel.
class ReelModel final : public ModelDouble, public IOvtSourceNaming {
public:
    explicit ReelModel(LONG value) : m_value(value) {}
    // Answers for the naming interface and IUnknown. Both bases lead to IUnknown, so the cast has
    // to name one of them, or it would be ambiguous.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IOvtSourceNaming) {
            *ppv = static_cast<IOvtSourceNaming*>(this);
            return S_OK;
        }
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IOvtTCSourceModel*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants, because the doubles live on the stack and must not be deleted by a
    // Release.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Reserved1() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP GetReelNaming(LONG* value) override
    {
        *value = m_value;
        return S_OK;
    }

private:
    LONG m_value;
};

// A model without the naming interface.
class PlainModel final : public ModelDouble {
public:
    // Refuses every interface, so the naming code has to manage without an answer from the model.
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

TEST(Consumers, InitCopyAndReleaseOwnTheirSourceNames)
{
    OVT_CONSUMER consumer;
    // Filled with junk so that initialising cannot depend on old content: a source name pointer of
    // 0xAB bytes must be overwritten, not freed.
    std::memset(&consumer, 0xAB, sizeof consumer);
    ASSERT_EQ(OvtInitConsumer(&consumer, nullptr), S_OK);
    EXPECT_EQ(consumer.start, 0.0);
    EXPECT_EQ(consumer.length, 172800.0);
    EXPECT_STREQ(consumer.sourceName, L"Cache.StdSrcMdl");
    EXPECT_EQ(consumer.channel.type, 0);
    EXPECT_STREQ(consumer.channel.name, L"");
    // The default length must differ from the still-image length, or a fresh consumer would pass
    // for a still.
    EXPECT_FALSE(OvtIsStillImageConsumer(&consumer));

    OVT_CHANNEL channel{OVT_CHANNELTYPE_AUDIO, L"AudioST01"};
    OVT_CONSUMER other{};
    ASSERT_EQ(OvtInitConsumer(&other, &channel), S_OK);
    // Changing the length alone turns the record into a still image; the channel plays no part, as
    // this one is audio.
    other.length = OVT_STILL_LENGTH;
    EXPECT_TRUE(OvtIsStillImageConsumer(&other));
    EXPECT_EQ(other.channel.type, OVT_CHANNELTYPE_AUDIO);
    EXPECT_STREQ(other.channel.name, L"AudioST01");

    // Copying onto a record that owns a name frees that name (the leak
    // checker sees it otherwise) and never shares the source's pointer.
    ASSERT_EQ(OvtCopyConsumer(&consumer, &other), S_OK);
    EXPECT_NE(consumer.sourceName, other.sourceName);
    EXPECT_STREQ(consumer.sourceName, L"Cache.StdSrcMdl");
    EXPECT_EQ(consumer.length, OVT_STILL_LENGTH);
    EXPECT_STREQ(consumer.channel.name, L"AudioST01");
    // Copying a record onto itself must leave its name readable, so the old name cannot be freed
    // before the new one is made.
    EXPECT_EQ(OvtCopyConsumer(&consumer, &consumer), S_OK);
    EXPECT_STREQ(consumer.sourceName, L"Cache.StdSrcMdl");

    // A source without a name gives a copy without one.
    OvtReleaseConsumer(&other);
    // Release clears the pointer, which is what allows a record to be released twice, as happens
    // further down.
    EXPECT_EQ(other.sourceName, nullptr);
    // The target still owns a name at this point; the copy has to free it before the pointer
    // becomes null.
    ASSERT_EQ(OvtCopyConsumer(&consumer, &other), S_OK);
    EXPECT_EQ(consumer.sourceName, nullptr);
    EXPECT_EQ(OvtReleaseConsumer(&consumer), S_OK);
    EXPECT_EQ(OvtReleaseConsumer(&consumer), S_OK);

    EXPECT_EQ(OvtInitConsumer(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(OvtReleaseConsumer(nullptr), E_POINTER);
    EXPECT_EQ(OvtCopyConsumer(nullptr, &consumer), E_POINTER);
    EXPECT_EQ(OvtCopyConsumer(&consumer, nullptr), E_POINTER);
    EXPECT_FALSE(OvtIsStillImageConsumer(nullptr));
}

TEST(ChannelNames, AudioNamesCarryTheLayoutCodeAndOneTrackDigitPerChannel)
{
    struct Case {
        DWORD count, layout;
        std::initializer_list<int> outputs;
        const wchar_t* name;
    };
    // A name is "Audio", a two-character layout code, then one digit for each routed channel. The
    // digits follow channel order, not output order, so {7, 6, ..., 0} reads 76543210. For two to
    // eight channels, layout 0 gives the count and an S, such as 4S; the other layouts listed have
    // codes of their own, such as QD for 0x33 with four channels.
    const Case cases[] = {
        {2, 3, {0, 1}, L"AudioST01"},
        {2, 0, {2, 3}, L"Audio2S23"},
        {1, 0, {5}, L"AudioMN5"},
        {4, 0x33, {0, 1, 2, 3}, L"AudioQD0123"},
        {4, 0x0F, {0, 1, 2, 3}, L"Audio310123"},
        {4, 7, {0, 1, 2, 3}, L"AudioLC0123"},
        {4, 0, {0, 1, 2, 3}, L"Audio4S0123"},
        {5, 0x37, {0, 1, 2, 3, 4}, L"Audio5001234"},
        {5, 1, {0, 1, 2, 3, 4}, L"Audio4101234"},
        {5, 0, {0, 1, 2, 3, 4}, L"Audio5S01234"},
        {3, 1, {0, 1, 2}, L"AudioSC012"},
        {3, 0, {0, 1, 2}, L"Audio3S012"},
        {6, 1, {0, 1, 2, 3, 4, 5}, L"Audio51012345"},
        {6, 0, {0, 1, 2, 3, 4, 5}, L"Audio6S012345"},
        {7, 1, {0, 1, 2, 3, 4, 5, 6}, L"Audio610123456"},
        {7, 0, {0, 1, 2, 3, 4, 5, 6}, L"Audio7S0123456"},
        {8, 1, {0, 1, 2, 3, 4, 5, 6, 7}, L"Audio7101234567"},
        {8, 0, {7, 6, 5, 4, 3, 2, 1, 0}, L"Audio8S76543210"},
        // A channel routed nowhere adds no digit; unknown counts are "??".
        {2, 1, {-1, 4}, L"AudioST4"},
        {0, 0, {}, L"Audio??"},
        {9, 1, {0}, L"Audio??0"},
    };
    for (const Case& c : cases) {
        const tagStreamRouteDesc route = Route(c.count, c.layout, c.outputs);
        OVT_CHANNEL channel{};
        // With the named flag off, the file name and the identifier leave no trace in the
        // channel's name.
        EXPECT_EQ(OvtInitializeAudioChannel(nullptr, L"/media/Clip - 3.wav", &route, FALSE, &channel, GUID_NULL), S_OK);
        EXPECT_EQ(channel.type, OVT_CHANNELTYPE_AUDIO);
        EXPECT_STREQ(channel.name, c.name);
    }
}

TEST(ChannelNames, NamedChannelsAddTheShortSourceNameAndAnIdentifier)
{
    OVT_CHANNEL channel{};
    // The identifier is passed but not used, since the named flag is off.
    EXPECT_EQ(OvtInitializeVideoChannel(nullptr, L"/media/Clip - 3.mov", &channel, FALSE, kId), S_OK);
    EXPECT_STREQ(channel.name, L"Video00");
    EXPECT_EQ(channel.type, OVT_CHANNELTYPE_VIDEO);

    EXPECT_EQ(OvtInitializeVideoChannel(nullptr, L"/media/Clip - 3.mov", &channel, TRUE, kId), S_OK);
    // The folder, the extension and the take number " - 3" are dropped, which leaves "Clip".
    EXPECT_EQ(std::wstring(channel.name), std::wstring(L"Video00 - Clip - ") + kIdText);

    // No identifier given: a fresh one in registry form.
    EXPECT_EQ(OvtInitializeVideoChannel(nullptr, L"C:/media/Clip - 3.mov", &channel, TRUE, GUID_NULL), S_OK);
    std::wstring name = channel.name;
    // Searching backwards from position 0 can match at the very start only, so this is a test for
    // a prefix.
    EXPECT_EQ(name.rfind(L"Video00 - Clip - {", 0), 0u) << name;
    EXPECT_TRUE(EndsWithRegistryGuid(name)) << name;

    // A name that already carries an identifier stops there (video only at the end).
    EXPECT_EQ(OvtInitializeVideoChannel(nullptr, L"/m/{ABC}.mov", &channel, TRUE, kId), S_OK);
    EXPECT_STREQ(channel.name, L"Video00 - {ABC}");
    EXPECT_EQ(OvtInitializeVideoChannel(nullptr, L"/m/Take {ABC}.mov", &channel, TRUE, kId), S_OK);
    EXPECT_STREQ(channel.name, L"Video00 - Take {ABC}");
    const tagStreamRouteDesc stereo = Route(2, 3, {0, 1});
    // The same file name gave a video channel without a second identifier; audio adds one here,
    // because the brace is not at the start of the short name. The next case starts with the
    // brace, and there audio stops as well.
    EXPECT_EQ(OvtInitializeAudioChannel(nullptr, L"/m/Take {ABC}.wav", &stereo, TRUE, &channel, kId), S_OK);
    EXPECT_EQ(std::wstring(channel.name), std::wstring(L"AudioST01 - Take {ABC} - ") + kIdText);
    EXPECT_EQ(OvtInitializeAudioChannel(nullptr, L"/m/{ABC}.wav", &stereo, TRUE, &channel, kId), S_OK);
    EXPECT_STREQ(channel.name, L"AudioST01 - {ABC}");

    // Take numbers are dropped only when they read as a non-zero number after the last '@'.
    struct Short {
        const wchar_t* file;
        const wchar_t* shortName;
    };
    // A 0 or an x after the dash is no take number, and "Clip-3" lacks the spaces around the dash.
    // In "A - 2@b" the dash comes before the '@', so the name stays whole, while "a@b - 12" loses
    // its number. Extra spaces before the number do no harm.
    const Short shorts[] = {{L"Clip - 0.mov", L"Clip - 0"}, {L"Clip-3.mov", L"Clip-3"}, {L"Clip - x.mov", L"Clip - x"},
                            {L"A - 2@b.mov", L"A - 2@b"},   {L"a@b - 12.mov", L"a@b"},  {L"Clip -  7.mov", L"Clip"}};
    for (const Short& s : shorts) {
        EXPECT_EQ(OvtInitializeVideoChannel(nullptr, s.file, &channel, TRUE, kId), S_OK);
        EXPECT_EQ(std::wstring(channel.name), std::wstring(L"Video00 - ") + s.shortName + L" - " + kIdText) << s.file;
    }
}

TEST(ChannelNames, LongBaseNamesAreCutAndEveryNameFitsItsField)
{
    const std::wstring file = L"/m/" + std::wstring(50, L'n') + L".mov";
    OVT_CHANNEL channel{};
    EXPECT_EQ(OvtInitializeVideoChannel(nullptr, file.c_str(), &channel, TRUE, kId), S_OK);
    // "Video00 - " + 44 + " - " + 38 is too long: the identifier stays whole
    // and the text in front of it is cut.
    const std::wstring name = channel.name;
    // Uncut, the name would have 10 + 44 + 3 + 38 = 95 characters. The last 41 are kept for the
    // separator and the identifier, so 22 remain in front: "Video00 - " and 12 of the n's.
    EXPECT_EQ(name.size(), 63u);
    EXPECT_EQ(name.substr(name.size() - 41), std::wstring(L" - ") + kIdText);
    EXPECT_EQ(name.rfind(L"Video00 - nnnnnnnn", 0), 0u);

    // Named without identifier room problems: base names longer than 44 are cut to 44.
    EXPECT_EQ(
        OvtInitializeVideoChannel(nullptr, (L"/m/{" + std::wstring(60, L'x') + L".mov").c_str(), &channel, TRUE, kId),
        S_OK);
    // The brace and 43 x's make up the 44 characters. With the prefix that is 54, which fits the
    // field, and the opening brace alone keeps a further identifier from being added.
    EXPECT_EQ(std::wstring(channel.name), L"Video00 - {" + std::wstring(43, L'x'));
}

TEST(ChannelNames, AModelNamedAfterAReelGivesReelNames)
{
    ReelModel reel(1);
    OVT_CHANNEL channel{};
    // The model's value overrides the caller's named flag.
    EXPECT_EQ(OvtInitializeVideoChannel(&reel, L"/m/Clip.mov", &channel, FALSE, kId), S_OK);
    // The reel marker takes the place of the file's own name, "Clip".
    EXPECT_EQ(std::wstring(channel.name), std::wstring(L"Video00 - $$R - ") + kIdText);
    EXPECT_EQ(OvtInitializeVideoChannel(&reel, L"/m/$$L.mov", &channel, FALSE, kId), S_OK);
    // A file whose base name is $$L keeps that marker and does not get $$R.
    EXPECT_EQ(std::wstring(channel.name), std::wstring(L"Video00 - $$L - ") + kIdText);

    // A value of 0 from the model turns the long form off.
    ReelModel off(0);
    EXPECT_EQ(OvtInitializeVideoChannel(&off, L"/m/Clip.mov", &channel, FALSE, kId), S_OK);
    EXPECT_STREQ(channel.name, L"Video00");

    // A model without the naming interface: the name is built in full from
    // the file, and that is a success.
    PlainModel plain;
    EXPECT_EQ(OvtInitializeVideoChannel(&plain, L"/m/Clip.mov", &channel, TRUE, kId), S_OK);
    EXPECT_EQ(std::wstring(channel.name), std::wstring(L"Video00 - Clip - ") + kIdText);
    // Without an answer from the model, the caller's flag decides.
    EXPECT_EQ(OvtInitializeVideoChannel(&plain, L"/m/Clip.mov", &channel, FALSE, kId), S_OK);
    EXPECT_STREQ(channel.name, L"Video00");

    const tagStreamRouteDesc stereo = Route(2, 3, {0, 1});
    EXPECT_EQ(OvtInitializeAudioChannel(&plain, L"/m/Clip.wav", &stereo, TRUE, &channel, kId), S_OK);
    // The channel to fill and, for audio, the route are required. The model and the file name may
    // be null, as the calls elsewhere in these tests show.
    EXPECT_EQ(OvtInitializeVideoChannel(nullptr, nullptr, nullptr, TRUE, kId), E_POINTER);
    EXPECT_EQ(OvtInitializeAudioChannel(nullptr, nullptr, nullptr, TRUE, &channel, kId), E_POINTER);
}

TEST(ChannelNames, PackedTrackNumbersReadBackFromTheNames)
{
    struct Case {
        const wchar_t* name;
        int number;
    };
    const Case cases[] = {
        {L"AudioST01", 1},
        {L"Audio12", 12},
        {L"AudioMN5", 5},
        {L"AudioMN5 - x", 5},
        {L"Audio2S23", 23},
        {L"AudioQD0123", 123},
        {L"Audio8S76543210", 76543210},
        {L"AudioSC012", 0},
        {L"Audio??01", 0},
        {L"AudioST019", 9},
        {L"Audio51012345", 12345},
    };
    for (const Case& c : cases) {
        // Starts at -1 so that an expected 0 must really have been written.
        int number = -1;
        EXPECT_EQ(OvtGetAudioChannelNumber(c.name, &number), S_OK) << c.name;
        EXPECT_EQ(number, c.number) << c.name;
    }

    // Every name the audio naming writes reads back as its track digits.
    for (DWORD count = 1; count <= 8; ++count) {
        tagStreamRouteDesc route{};
        route.words[0] = count;
        route.words[1] = 1;
        int expected = 0;
        for (DWORD i = 0; i < count; ++i) {
            // Outputs run 1, 2, ..., 7, 0, so no name starts with a zero that the number would
            // lose. Eight channels give 12345670, which fits an int.
            const int output = static_cast<int>((i + 1) % 8);
            route.words[4 + output] |= 1u << i;
            expected = expected * 10 + output;
        }
        OVT_CHANNEL channel{};
        ASSERT_EQ(OvtInitializeAudioChannel(nullptr, nullptr, &route, FALSE, &channel, GUID_NULL), S_OK);
        int number = -1;
        ASSERT_EQ(OvtGetAudioChannelNumber(channel.name, &number), S_OK);
        // Names for three and five channels give 0 as a packed number. Their tracks can still be
        // read one at a time, as the loop below does.
        EXPECT_EQ(number, count == 3 || count == 5 ? 0 : expected) << channel.name;
        for (DWORD i = 0; i < count; ++i) {
            int track = -1;
            EXPECT_EQ(OvtGetAudioChannelFromIndex(channel.name, static_cast<int>(i), &track), S_OK);
            EXPECT_EQ(track, static_cast<int>((i + 1) % 8));
        }
    }
}

TEST(ChannelNames, NamesThatAreNotAudioOrTooShortAreRefused)
{
    int value = 7;
    EXPECT_EQ(OvtGetAudioChannelNumber(L"Video00", &value), OVT_E_NOTAUDIOCHANNEL);
    // A refusal still writes 0, so the 7 put there beforehand must be gone.
    EXPECT_EQ(value, 0);
    value = 7;
    EXPECT_EQ(OvtGetAudioChannelFromIndex(L"Video00", 0, &value), OVT_E_NOTAUDIOCHANNEL);
    EXPECT_EQ(value, 0);
    // "AudioST01" has two track digits: index 2 would read past the name.
    value = 7;
    // Index 1 is the second digit after the layout code, the character at position 5 + 2 + 1 = 8.
    EXPECT_EQ(OvtGetAudioChannelFromIndex(L"AudioST01", 1, &value), S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(OvtGetAudioChannelFromIndex(L"AudioST01", 2, &value), E_INVALIDARG);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(OvtGetAudioChannelFromIndex(L"AudioST01", -1, &value), E_INVALIDARG);
    // The prefix alone does make it an audio name, so the complaint is about the index, not about
    // the kind of channel.
    EXPECT_EQ(OvtGetAudioChannelFromIndex(L"Audio", 0, &value), E_INVALIDARG);
    EXPECT_EQ(OvtGetAudioChannelNumber(nullptr, &value), E_POINTER);
    EXPECT_EQ(OvtGetAudioChannelNumber(L"AudioST01", nullptr), E_POINTER);
    EXPECT_EQ(OvtGetAudioChannelFromIndex(nullptr, 0, &value), E_POINTER);
}

} // namespace

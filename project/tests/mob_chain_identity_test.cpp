// The source identity a transcode item hands to the source-chain description,
// checked call by call and byte by byte against a recording stand-in.
#include <quaymark/frame_composition.h>
#include <quaymark/output_preset.h>
#include <quaymark/transcode_item.h>

#include <kestral/pixel_format_ids.h>
#include <pirvel/mob_chain.h>
#include <platform/text.h>
#include <tessel/mobid.h>
#include <tessel/source_record.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

using namespace Quaymark;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One recorded operation: its name and the bytes of its arguments, run together in parameter order
// without separators.
struct Call {
    std::string name;
    Bytes bytes;
};

// Appends the low width bytes of value, lowest first: 48 with width 4 gives 30 00 00 00 in hex.
// Width may be at most 8, since a longer shift is undefined for a 64-bit value.
void AppendLE(Bytes& out, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Records every call with its arguments in their byte form; the records behind
// pointers by the size each operation takes.
class RecordingChain final : public IMobChainInfo {
public:
    std::vector<Call> calls;
    // Name of the operation that is to answer E_FAIL. The call is recorded before it fails, so it
    // is the last entry when the caller stops there.
    std::string failAt;
    // Starts at 1 for the test's own hold. Release never deletes, because the object is a fixture
    // member or a local; a count back at 1 after a fill shows that every AddRef had its Release.
    ULONG references = 1;

    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }

    // The function object behind each operation. The name is stored before the arguments are
    // added, because Put looks at it to size a record behind a pointer. The comma fold adds the
    // arguments from left to right.
    struct Recorder {
        RecordingChain* chain;
        const char* name;
        template <typename... A> HRESULT operator()(const A&... args) const
        {
            Call call{name, {}};
            (Put(call, args), ...);
            chain->calls.push_back(call);
            return chain->failAt == name ? E_FAIL : S_OK;
        }
    };

    // Chooses the byte form by the argument's type. An argument of a type outside these branches
    // adds no bytes, so a new parameter type needs its own branch before a test can check it.
    // Characters of an edge code are cut to 16 bits each, whatever the width of wchar_t.
    template <typename T> static void Put(Call& call, const T& value)
    {
        if constexpr (std::is_same_v<T, const wchar_t*>) {
            const std::vector<BYTE> text = platform::ToUtf16LE(value ? value : L"");
            call.bytes.insert(call.bytes.end(), text.begin(), text.end());
        } else if constexpr (std::is_same_v<T, const BYTE*>) {
            const std::size_t size = call.name == "AddFileRecord" ? HJ::kSourceRecordSize : 384;
            call.bytes.insert(call.bytes.end(), value, value + size);
        } else if constexpr (std::is_same_v<T, GUID>) {
            BYTE bytes[16];
            platform::GuidToBytes(value, bytes);
            call.bytes.insert(call.bytes.end(), bytes, bytes + 16);
        } else if constexpr (std::is_same_v<T, double>) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &value, 8);
            AppendLE(call.bytes, bits, 8);
        } else if constexpr (std::is_same_v<T, tagEDGECODE>) {
            for (wchar_t c : value.text)
                AppendLE(call.bytes, static_cast<std::uint16_t>(c), 2);
            AppendLE(call.bytes, static_cast<std::uint32_t>(value.count), 4);
            AppendLE(call.bytes, value.offset, 4);
            AppendLE(call.bytes, static_cast<std::uint32_t>(value.filmType), 4);
            AppendLE(call.bytes, static_cast<std::uint32_t>(value.format), 4);
        } else if constexpr (std::is_integral_v<T>) {
            AppendLE(call.bytes, static_cast<std::uint64_t>(value), sizeof(T));
        }
    }

// The interface's slot list calls these macros once per operation, and each turns its entry into
// an override. #name makes the recorded name equal the method name, and args already carries its
// parentheses, so it forms the call on the Recorder. The component setters and getters record
// their name alone.
#define RECORDING_SLOT(name, params, args)                                                                             \
    STDMETHODIMP name params override                                                                                  \
    {                                                                                                                  \
        return Recorder{this, #name} args;                                                                             \
    }
#define RECORDING_SETTER(Model, Face)                                                                                  \
    STDMETHODIMP SetComponent(TRASKEL::Face*) override                                                                 \
    {                                                                                                                  \
        return Recorder{this, "SetComponent"}();                                                                       \
    }
#define RECORDING_GETTER(Model, Face)                                                                                  \
    STDMETHODIMP GetComponent(TRASKEL::Face**) override                                                                \
    {                                                                                                                  \
        return Recorder{this, "GetComponent"}();                                                                       \
    }
#define RECORDING_NOTHING(name, params, args)
    TRASKEL_SLOTS_MobChainInfo(RECORDING_SLOT, RECORDING_SLOT, RECORDING_SETTER, RECORDING_GETTER, RECORDING_NOTHING)
#undef RECORDING_SLOT
#undef RECORDING_SETTER
#undef RECORDING_GETTER
#undef RECORDING_NOTHING

        std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const Call& call : calls)
            names.push_back(call.name);
        return names;
    }
    // Returns the first call of that name, so the second SetFieldOrder cannot be reached this way.
    // If there is none, the test is marked failed and an empty call is returned, which lets the
    // remaining checks run.
    const Call& Find(const std::string& name) const
    {
        for (const Call& call : calls)
            if (call.name == name)
                return call;
        static const Call none;
        ADD_FAILURE() << "no call " << name;
        return none;
    }
};

// The item as the properties see it; no group is needed to fill the chain.
class Item : public CTranscodeItem {
public:
    Item() : CTranscodeItem(nullptr) {}
    // Sets whether the fill describes a tape source, a film source, both or neither. Each property
    // is made writable before it is set. A failed ASSERT leaves only this method; the calling test
    // goes on with the failure recorded.
    void Use(bool tape, bool film)
    {
        for (const auto& [name, value] :
             {std::pair{&QZPropertyDictionary::wsUseTapeInfo, tape}, {&QZPropertyDictionary::wsUseFilmInfo, film}}) {
            SetPropertyPermission(*name, QZProperty::PermissionReadWrite);
            ASSERT_TRUE(SetPropertyValue(*name, QZVariant(value), false));
        }
    }
};

// Three different identities, so that a clip, tape or film id put in the wrong place changes the
// compared bytes.
const GUID kClip = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kTapeMobId = {0xAAAA0001, 0xBBBB, 0xCCCC, {9, 8, 7, 6, 5, 4, 3, 2}};
const GUID kFilm = {0xF11F0002, 0x1234, 0x5678, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}};

class MobChainIdentity : public ::testing::Test {
protected:
    // Both structures are zeroed first, so a field not set here has a known value in the byte
    // comparisons. The values are chosen to be traceable: 3600 seconds at 24 frames give tape
    // position 86400.
    void SetUp() override
    {
        std::memset(&info, 0, sizeof info);
        info.clipID = kClip;
        info.tapeID = kTapeMobId;
        info.filmID = kFilm;
        std::wcscpy(info.clipName, L"A001C003");
        std::wcscpy(info.project, L"Feature");
        std::wcscpy(info.tapeName, L"TAPE01");
        // 01:00:00:00 at 24 frames per second.
        info.startTC = {3600.0, 24.0, KQTF_SMPTE_FILM_24};
        std::wcscpy(info.knStart.text, L"KJ234567");
        info.knStart.count = 100;
        info.knStart.offset = 5;
        info.knStart.filmType = EC_FILM_35MM_4PERF;
        info.knStart.format = EC_FORMAT_FEET_4;
        info.frameCount = 48;
        info.aspectNumerator = 16;
        info.aspectDenominator = 9;

        std::memset(&format, 0, sizeof format);
        format.videoFormat = {9, L"1080 24p", 1920, 1080, 0, 16, 9, 24, 1, 2};
        format.pixelFormat = VEMTUID_CbYCrY709_16;
        format.alpha = 0;
        format.flags[0] = 0;
        format.flags[1] = 1;
        format.flags[2] = 0;
    }

    static Bytes Wide(const wchar_t* text)
    {
        const std::vector<BYTE> bytes = platform::ToUtf16LE(text);
        return Bytes(bytes.begin(), bytes.end());
    }
    static Bytes Guid(const GUID& id)
    {
        BYTE bytes[16];
        platform::GuidToBytes(id, bytes);
        return Bytes(bytes, bytes + 16);
    }
    // Overwrites bytes in place and does not grow the vector, so at plus the value's size must
    // stay within it.
    static void Put(Bytes& bytes, std::size_t at, const Bytes& value)
    {
        std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    static void Put(Bytes& bytes, std::size_t at, std::uint64_t value, int width)
    {
        Bytes le;
        AppendLE(le, value, width);
        Put(bytes, at, le);
    }
    static Bytes Umid(const GUID& id)
    {
        BYTE bytes[32];
        HJ::WriteUMIDBytes(static_cast<tagHJUMID>(HJ::MobID(id)), bytes);
        return Bytes(bytes, bytes + 32);
    }

    // The expected source-clip record, the unique file identity at 568 left zero.
    Bytes SourceClip(const GUID& source, std::int64_t start, std::int32_t frames) const
    {
        // Offsets in the 608-byte record: length in frames at 8, the source's 32-byte identity at
        // 16, the track name at 48 and the start position at 560. What is not written stays zero
        // and is compared as zero.
        Bytes record(608, 0);
        Put(record, 8, static_cast<std::uint64_t>(frames), 8);
        Put(record, 16, Umid(source));
        Put(record, 48, Wide(L"Video00"));
        Put(record, 560, static_cast<std::uint64_t>(start), 8);
        return record;
    }
    // Clears bytes 568 to 599, which differ on every fill, so that the rest can be compared
    // exactly. The record must be at least 600 bytes long.
    static Bytes WithoutFileIdentity(Bytes record)
    {
        std::fill(record.begin() + 568, record.begin() + 600, 0);
        return record;
    }

    tagTranscodeInfo info;
    tagOutputPresetFormat format;
    RecordingChain chain;
    Item item;
};

// Tape position of 01:00:00:00 at 24 frames per second; film position of 100+05 in 35 mm 4-perf.
constexpr std::int64_t kTapeStart = 86400;
// 35 mm 4-perf film has 16 frames to the foot: 100 * 16 + 5 = 1605.
constexpr std::int64_t kFilmStart = 1605;

const std::vector<std::string> kCommonCalls = {
    "SetName",       "SetMobID",      "SetTextD",    "AddVideoChannelFromFormat",
    "SetEditRate",   "SetFieldOrder", "SetRateU",    "SetFlagN",
    "SetRateS",      "SetFlagT",      "SetFlagA",    "SetFlagB",
    "SetFlagC",      "SetFlagD",      "SetHasAlpha", "SetFlagE",
    "SetFieldOrder",
};

std::vector<std::string> Then(std::vector<std::string> calls, std::initializer_list<const char*> more)
{
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

TEST(TimecodePosition, CountsFramesFromMidnightAndGivesZeroWithoutTimecode)
{
    EXPECT_EQ(KQTimeToTimecodePosition({3600.0, 24.0, KQTF_SMPTE_FILM_24}), 86400);
    EXPECT_EQ(KQTimeToTimecodePosition({1.0, 25.0, KQTF_SMPTE_PAL_25}), 25);
    EXPECT_EQ(KQTimeToTimecodePosition(CKQTime::Undefined), 0);
}

// These 17 calls begin every complete fill, and the checks below index the first four, so their
// order matters. The video call carries the 384-byte description, then width and height as
// doubles, alpha and field type, 408 bytes in all.
TEST_F(MobChainIdentity, WithoutSourcesTheCallsEndAfterTheSecondFieldType)
{
    item.Use(false, false);
    ASSERT_EQ(item.FillMobChainInfo(info, format, &chain), S_OK);
    EXPECT_EQ(chain.Names(), kCommonCalls);
    EXPECT_EQ(chain.references, 1u);

    EXPECT_EQ(chain.calls[0].bytes, Wide(L"A001C003"));
    EXPECT_EQ(chain.calls[1].bytes, Guid(kClip));
    EXPECT_EQ(chain.calls[2].bytes, Wide(L"Feature"));

    Bytes description(384, 0);
    const double rate = 24.0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &rate, 8);
    Put(description, 24, bits, 8);
    Put(description, 32, 1920, 4);
    Put(description, 36, 1080, 4);
    Put(description, 40, Guid(VEMTUID_CbYCrY709_16));
    Put(description, 72, 2, 4);
    Put(description, 76, 16, 4);
    Put(description, 80, 9, 4);
    Put(description, 232, 1, 4);
    Bytes video = description;
    const double width = 1920;
    const double height = 1080;
    std::memcpy(&bits, &width, 8);
    AppendLE(video, bits, 8);
    std::memcpy(&bits, &height, 8);
    AppendLE(video, bits, 8);
    AppendLE(video, 0, 4); // alpha
    AppendLE(video, 2, 4); // field type
    EXPECT_EQ(chain.calls[3].bytes, video);

    Bytes aspect;
    const double ratio = 16.0 / 9.0;
    std::memcpy(&bits, &ratio, 8);
    AppendLE(aspect, bits, 8);
    EXPECT_EQ(chain.Find("SetRateS").bytes, aspect);
    EXPECT_EQ(chain.Find("SetFlagT").bytes, Bytes({1, 0, 0, 0}));
}

// The source clip refers to the tape and starts at its timecode, 86400, for 48 frames. The file
// identity is checked only for not being zero, since its value is new each time.
TEST_F(MobChainIdentity, TapeOnlyAddsOneSourceClipOnTheTape)
{
    item.Use(true, false);
    ASSERT_EQ(item.FillMobChainInfo(info, format, &chain), S_OK);
    EXPECT_EQ(chain.Names(), Then(kCommonCalls, {"SetSourceName", "AddFileRecord", "AddTapeSource"}));

    EXPECT_EQ(chain.Find("SetSourceName").bytes, Wide(L"TAPE01"));
    const Bytes record = chain.Find("AddFileRecord").bytes;
    EXPECT_EQ(WithoutFileIdentity(record), SourceClip(kTapeMobId, kTapeStart, 48));
    EXPECT_NE(Bytes(record.begin() + 568, record.begin() + 600), Bytes(32, 0));

    Bytes tape = Guid(kTapeMobId);
    const Bytes name = Wide(L"TAPE01");
    tape.insert(tape.end(), name.begin(), name.end());
    AppendLE(tape, 24, 4);
    AppendLE(tape, 1, 4);
    AppendLE(tape, 0, 4);
    EXPECT_EQ(chain.Find("AddTapeSource").bytes, tape);
}

// With film alone the source clip refers directly to the film and starts at 1605. In the edge code
// handed to AddFilmSource, count and offset (bytes 40 to 47) are zero: the position is carried by
// the record's start.
TEST_F(MobChainIdentity, FilmOnlyStartsTheSourceClipAtTheKeyNumberAndSetsNoTapeName)
{
    item.Use(false, true);
    info.frameCount = 1;
    ASSERT_EQ(item.FillMobChainInfo(info, format, &chain), S_OK);
    EXPECT_EQ(chain.Names(), Then(kCommonCalls, {"AddFileRecord", "AddFilmSource"}));

    // A one-frame clip's source clip is as long as its frame and not marked as a still.
    EXPECT_EQ(WithoutFileIdentity(chain.Find("AddFileRecord").bytes), SourceClip(kFilm, kFilmStart, 1));

    Bytes film = Guid(kFilm);
    AppendLE(film, 24, 4);
    AppendLE(film, 1, 4);
    Bytes edge(56, 0);
    Put(edge, 0, Wide(L"KJ234567"));
    Put(edge, 48, EC_FILM_35MM_4PERF, 4);
    Put(edge, 52, EC_FORMAT_FEET_4, 4);
    film.insert(film.end(), edge.begin(), edge.end());
    EXPECT_EQ(chain.Find("AddFilmSource").bytes, film);
}

// With both sources the clip still refers to the tape, and a separate link ties tape position
// 86400 to film position 1605 for 48 frames. Bytes of the link not written here, such as 20 to 23,
// must be zero.
TEST_F(MobChainIdentity, BothLinkTheTapeStartToTheFilmStart)
{
    item.Use(true, true);
    ASSERT_EQ(item.FillMobChainInfo(info, format, &chain), S_OK);
    EXPECT_EQ(chain.Names(), Then(kCommonCalls, {"SetSourceName", "AddFileRecord", "AddTapeSource", "AddFilmSource",
                                                 "AddSourceReference"}));
    EXPECT_EQ(WithoutFileIdentity(chain.Find("AddFileRecord").bytes), SourceClip(kTapeMobId, kTapeStart, 48));

    Bytes link(80, 0);
    Put(link, 0, Guid(kTapeMobId));
    Put(link, 16, 1, 4);
    Put(link, 24, kTapeStart, 8);
    Put(link, 32, 48, 8);
    Put(link, 40, Guid(kFilm));
    Put(link, 56, 1, 4);
    Put(link, 64, kFilmStart, 8);
    EXPECT_EQ(chain.Find("AddSourceReference").bytes, link);
}

TEST_F(MobChainIdentity, EveryFillGivesANewFileIdentity)
{
    item.Use(true, false);
    RecordingChain second;
    ASSERT_EQ(item.FillMobChainInfo(info, format, &chain), S_OK);
    ASSERT_EQ(item.FillMobChainInfo(info, format, &second), S_OK);
    const Bytes a = chain.Find("AddFileRecord").bytes;
    const Bytes b = second.Find("AddFileRecord").bytes;
    EXPECT_NE(Bytes(a.begin() + 568, a.begin() + 600), Bytes(b.begin() + 568, b.begin() + 600));
}

// AddFilmSource and AddSourceReference would follow with both sources on; neither may be called
// after the failure. The reference count must be balanced on this early way out too.
TEST_F(MobChainIdentity, TheFirstFailureStopsTheFillAndIsReturned)
{
    item.Use(true, true);
    chain.failAt = "AddTapeSource";
    EXPECT_EQ(item.FillMobChainInfo(info, format, &chain), E_FAIL);
    EXPECT_EQ(chain.calls.back().name, "AddTapeSource");
    EXPECT_EQ(chain.references, 1u);
}

TEST_F(MobChainIdentity, NoDescriptionIsAFailure)
{
    EXPECT_EQ(item.FillMobChainInfo(info, format, nullptr), E_POINTER);
}

} // namespace

/*
 * Checks how a media path is split into clip name, file type and plane bits, and how the tracks of
 * an MXF file decide its media type. No real MXF file is needed: the functions under test receive
 * MakeTestChain as their way to open one, and it builds a chain from two global flags that a test
 * sets before the call. The parameterised test runs one table of paths with their expected
 * results, while the separate tests cover omitted outputs, short buffers, null arguments and
 * overlong paths. A counter shows whether a chain was opened at all.
 */
#include "mob_chain_double.h"
#include "mob_chain_source.h"

#include <vusk/file_names.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// MakeTestChain receives nothing but its output pointer, so these flags carry the wanted tracks to
// it. They keep their values between tests, so a test that depends on them sets both.
bool g_chainVideo = true;
bool g_chainAudio = false;
int g_chainsMade = 0;

HRESULT MakeTestChain(IMobChainInfo** out)
{
    ++g_chainsMade;
    *out = new MediaKindChain(g_chainVideo, g_chainAudio);
    return S_OK;
}

// One row: the input path and root, the tracks the chain would report if the file is opened, and
// the expected outputs. `planes` also decides whether the test asks for a blob.
struct ParseCase {
    const wchar_t* path;
    const wchar_t* root;
    bool chainVideo;
    bool chainAudio;
    HRESULT result;
    const wchar_t* clip;
    KQStorageFileType type;
    ULONG planes;
    ULONG found;
};

class ParseFileName : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseFileName, GivesClipTypeAndPlanes)
{
    const ParseCase& c = GetParam();
    g_chainVideo = c.chainVideo;
    g_chainAudio = c.chainAudio;
    // The clip name and both plane masks start with values no row expects, so a parse that leaves
    // an output unwritten is noticed, on failure too.
    wchar_t clip[64] = L"stale";
    ULONG planes = 77;
    ULONG found = 77;
    KQStorageFileType type = KQ_SF_AIFC;
    // An invalid, non-null pointer that is only compared: the parser has to replace it with null
    // and set the size to 0.
    BYTE* blob = reinterpret_cast<BYTE*>(1);
    ULONG blobSize = 5;
    // A blob is asked for only where the file carries none, so no parser is needed.
    const bool askBlob = (c.planes & KQHW_PLANES_CLIPINFO) == 0;
    const HRESULT hr =
        vusk::ParseFileNameWith(MakeTestChain, c.path, c.root, clip, 64, 0, &planes, &found, askBlob ? &blob : nullptr,
                                askBlob ? &blobSize : nullptr, nullptr, &type, nullptr, nullptr);
    EXPECT_EQ(hr, c.result);
    EXPECT_STREQ(clip, c.clip);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(planes, c.planes);
    EXPECT_EQ(found, c.found);
    if (askBlob) {
        EXPECT_EQ(blob, nullptr);
        EXPECT_EQ(blobSize, 0u);
    }
}

// The clip name is the path below the root without its ending: "/media/Proj/ClipV01cmp.gen" under
// "/media" or "/media/" gives "Proj/ClipV01". With .gen, "cmp" gives planes 0x80003800 and "a"
// gives 1, while a name with neither is not found. MXF files take their type from the chain: video
// wins when both tracks are present, and no track gives E_UNEXPECTED. An upper-case "Clip.MXF" is
// recognised but keeps its ending in the clip name. Sound files report 1 in `found`. Every failing
// row expects an empty name and zero planes.
INSTANTIATE_TEST_SUITE_P(
    Names, ParseFileName,
    ::testing::Values(
        ParseCase{L"/media/Proj/ClipV01cmp.gen", L"/media", true, false, S_OK, L"Proj/ClipV01", KQ_SF_GEN, 0x80003800u,
                  0},
        ParseCase{L"/media/Proj/ClipV01cmp.gen", L"/media/", true, false, S_OK, L"Proj/ClipV01", KQ_SF_GEN, 0x80003800u,
                  0},
        ParseCase{L"/media/ClipV01a.gen", L"/media", true, false, S_OK, L"ClipV01", KQ_SF_GEN, 1u, 0},
        ParseCase{L"/media/Clip.GEN", L"/media", true, false, VUSK_E_FILE_NOT_FOUND, L"", KQ_SF_NONE, 0, 0},
        ParseCase{L"/media/Clip.gen", L"/media", true, false, VUSK_E_FILE_NOT_FOUND, L"", KQ_SF_NONE, 0, 0},
        ParseCase{L"/elsewhere/Clipcmp.gen", L"/media", true, false, VUSK_E_PATH_NOT_FOUND, L"", KQ_SF_NONE, 0, 0},
        ParseCase{L"/media/Clip.MXF", L"/media", true, false, S_OK, L"Clip.MXF", KQ_SF_MXF_VIDEO, 0x80003800u, 0},
        ParseCase{L"/media/ClipV01cmp.mxf", L"/media", true, false, S_OK, L"ClipV01", KQ_SF_MXF_VIDEO, 0x80003800u, 0},
        ParseCase{L"/media/ClipV01y.mxf", L"/media", true, false, S_OK, L"ClipV01", KQ_SF_MXF_VIDEO, 1u, 0},
        ParseCase{L"/media/Clip.mxf", L"/media", true, true, S_OK, L"Clip", KQ_SF_MXF_VIDEO, 0x80003800u, 0},
        ParseCase{L"/media/ClipA1.mxf", L"/media", false, true, S_OK, L"ClipA1", KQ_SF_MXF_AUDIO, 0x80000000u, 1},
        ParseCase{L"/media/Clip.mxf", L"/media", false, false, E_UNEXPECTED, L"", KQ_SF_NONE, 0, 0},
        ParseCase{L"/media/Take.A1.WAV", L"/media", true, false, S_OK, L"Take.A1", KQ_SF_WAVE, 0x80000000u, 1},
        ParseCase{L"/media/Take.aiff", L"/media", true, false, S_OK, L"Take", KQ_SF_AIFC, 0x80000000u, 1},
        ParseCase{L"/media/Take.omf", L"/media", true, false, S_OK, L"Take", KQ_SF_OMF_VIDEO, 0x80003800u, 0},
        ParseCase{L"/media/Take.txt", L"/media", true, false, VUSK_E_FILE_NOT_FOUND, L"", KQ_SF_NONE, 0, 0},
        ParseCase{L"/media/Take", L"/media", true, false, VUSK_E_FILE_NOT_FOUND, L"", KQ_SF_NONE, 0, 0},
        ParseCase{L"/media/my.folder/Take", L"/media", true, false, VUSK_E_FILE_NOT_FOUND, L"", KQ_SF_NONE, 0, 0},
        // The first "a.gen" of the path is not its end.
        ParseCase{L"/media/data.gen/ClipV01a.gen", L"/media", true, false, VUSK_E_FILE_NOT_FOUND, L"", KQ_SF_NONE, 0,
                  0}));

TEST(ParseFileNameEdges, MxfIsNotOpenedWithoutPlanesOrType)
{
    // Other tests raise the counter too, so it starts again here. With neither planes nor type
    // asked for, the name alone is enough and the chain must not be made.
    g_chainsMade = 0;
    wchar_t clip[64];
    EXPECT_EQ(vusk::ParseFileNameWith(MakeTestChain, L"/media/Clip.mxf", L"/media", clip, 64, 0, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_STREQ(clip, L"Clip");
    EXPECT_EQ(g_chainsMade, 0);
}

TEST(ParseFileNameEdges, ClipNameIsCutToItsBuffer)
{
    // Room for four characters and the null: "Proj/ClipV01" is cut to "Proj", and the call still
    // succeeds.
    wchar_t clip[5];
    EXPECT_EQ(vusk::ParseFileNameWith(MakeTestChain, L"/media/Proj/ClipV01cmp.gen", L"/media", clip, 5, 0, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_STREQ(clip, L"Proj");
}

TEST(ParseFileNameEdges, NullArgumentsAndLongPaths)
{
    // Path, root and clip buffer are required, and each is left out in turn. The remaining outputs
    // are optional and stay null.
    wchar_t clip[8] = L"x";
    EXPECT_EQ(KQHWParseFileName(nullptr, L"/m", clip, 8, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              E_POINTER);
    EXPECT_EQ(KQHWParseFileName(L"/m/a.wav", nullptr, clip, 8, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              E_POINTER);
    EXPECT_EQ(KQHWParseFileName(L"/m/a.wav", L"/m", nullptr, 8, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              E_POINTER);
    // 3 + 300 + 4 = 307 characters. The call fails, yet it still empties the clip name and sets
    // the planes to 0, so a caller does not go on with old values.
    const std::wstring longPath = L"/m/" + std::wstring(300, L'x') + L".wav";
    ULONG planes = 9;
    EXPECT_EQ(KQHWParseFileName(longPath.c_str(), L"/m", clip, 8, 0, &planes, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr),
              VUSK_E_PATH_TOO_LONG);
    EXPECT_STREQ(clip, L"");
    EXPECT_EQ(planes, 0u);
}

TEST(MXFMediaType, BitsOfTheChain)
{
    // Video counts 1 and audio 2, so both give 3. A chain with neither is an error and the type is
    // set to 0.
    struct Row {
        bool video, audio;
        HRESULT result;
        ULONG type;
    } rows[] = {{true, false, S_OK, 1}, {false, true, S_OK, 2}, {true, true, S_OK, 3}, {false, false, E_UNEXPECTED, 0}};
    for (const Row& row : rows) {
        // The chain starts with one reference, owned by the test. As a chain is passed in, no path
        // is needed.
        auto* chain = new MediaKindChain(row.video, row.audio);
        ULONG type = 99;
        EXPECT_EQ(KQHWGetMXFMediaType(nullptr, &type, chain), row.result);
        EXPECT_EQ(type, row.type);
        // The caller's reference survives the call.
        EXPECT_EQ(chain->Release(), 0u);
    }
    EXPECT_EQ(KQHWGetMXFMediaType(L"/x.mxf", nullptr, nullptr), E_POINTER);
}

TEST(MXFMediaType, OpensItsOwnChainOnThePath)
{
    // No chain is passed this time, so the function has to call MakeTestChain, which reads these
    // flags; audio alone gives 2.
    g_chainVideo = false;
    g_chainAudio = true;
    ULONG type = 0;
    EXPECT_EQ(vusk::GetMXFMediaTypeWith(MakeTestChain, L"/m/a.mxf", &type, nullptr), S_OK);
    EXPECT_EQ(type, 2u);
}

} // namespace

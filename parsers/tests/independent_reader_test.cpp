// Written DPX frames as an independent image reader sees them.
#include "still_test_support.h"

using namespace harlen_test;

namespace {

class IndependentReader : public ScratchTest {};

TEST_F(IndependentReader, OiiotoolReadsOurDpxWithItsSizeDepthAndTimecode)
{
    if (!HaveProgram("oiiotool"))
        GTEST_SKIP() << "oiiotool is not installed";
    Com<IKQMediaFileParser> parser = CreateParser(kDpxClass);
    // The brackets name a numbered sequence: numbers 1 to 2, padded to three digits. Frames are
    // counted from 0, so the write below at index 1 lands in out_002.dpx.
    ASSERT_EQ(parser->OpenFile(Wide(Path("out_[1..2;3].dpx")).c_str(), 2), S_OK);
    Com<IKQParserSourceInfo> info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
    // The timecode must be set before the write. It goes into the frame as given: index 1 still
    // carries 01:02:03:04, not one frame later.
    ASSERT_EQ(info->SetTimecode(1, 2, 3, 4, 25, 1, 0), S_OK);
    auto image =
        FloatImage(64, 32, [](LONG x, LONG y, float* p) { p[0] = x / 63.0f, p[1] = y / 31.0f, p[2] = 0.5f, p[3] = 1; });
    ASSERT_EQ(Write(parser.get(), image.get(), 1), S_OK);
    std::string out;
    ASSERT_TRUE(RunCommand("oiiotool --info -v '" + Path("out_002.dpx").string() + "' 2>&1", &out));
    // The float source has four channels; the file holds three at 10 bits, without the alpha.
    EXPECT_NE(out.find("64 x   32, 3 channel, uint10 dpx"), std::string::npos) << out;
    EXPECT_NE(out.find("smpte:TimeCode: 01:02:03:04"), std::string::npos) << out;
    EXPECT_NE(out.find("dpx:Packing: \"Filled, method A\""), std::string::npos) << out;
}

} // namespace

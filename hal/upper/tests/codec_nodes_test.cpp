/*
 * Puts decoder and encoder nodes into small graphs, sends a 64x36 picture through them and checks
 * what arrives. A typical test connects a source and a sink that disagree on compression, lets the
 * codec manager's Cvtr insert the node between them, allocates pool buffers and feeds a frame.
 * Inserted decoders also need their other attributes matched on both edges first. Delivery may
 * come later than the call that feeds the frame, so results are read after the sink's WaitFor.
 * Channels taken straight from the manager give the reference results. The buffer pools are one
 * shared instance, which CodecRig resets before and after each use.
 */
#include "clips/clip_ctrl.h"
#include "codec_manager.h"
#include "codec_nodes.h"
#include "format_converter.h"
#include "graph_doubles.h"

#include <fennix/buffer_pools.h>

#include <kestral/pixel_format_association.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/video_compression_id.h>
#include <pendra/codec_manager.h>
#include <zmb/codec.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

namespace codec_nodes_test {

using namespace fennix;
using graph_doubles::Attributes;
using graph_doubles::EndNode;
using graph_doubles::SinkNode;

// At two bytes a pixel a row is 128 bytes and a whole 8-bit 4:2:2 picture 64 * 36 * 2 = 4608
// bytes.
constexpr ULONG kWidth = 64;
constexpr ULONG kHeight = 36;
constexpr ULONG kJpegVcid = 77;
const Attributes kYcc8{AttrCM_YCC, AttrPF_YCC422, VEMT_CT_U8, 0};

// A source whose pictures are coded with one compression.
class CompressedSource final : public EndNode {
public:
    explicit CompressedSource(GUID codec) : EndNode(0, kYcc8), m_codec(codec) {}
    using EndNode::CanProduce;
    using EndNode::GetOutput;
    // Declaring one overload here would hide the base's other CanProduce overloads, so the
    // using-declarations above bring them back; the same holds for GetOutput.
    bool CanProduce(AttrColorCompression v) override { return v.value == m_codec; }
    void GetOutput(AttrColorCompression* out) override { out->value = m_codec; }

private:
    GUID m_codec;
};

// A consumer that wants pictures coded with one compression.
class CompressedSink final : public EndNode {
public:
    explicit CompressedSink(GUID codec) : EndNode(1, kYcc8), m_codec(codec) {}
    using EndNode::Match;
    // Leaves the decision to the upstream node: the edge matches if that node says it can produce
    // the wanted codec. A plain EndNode cannot, which is what makes the tests ask for an encoder.
    bool Match(AttrTypeColorCompression&, ExecNode* up, int) override
    {
        return up->CanProduce(AttrColorCompression{m_codec});
    }
    // May run on a node's own thread, hence the lock. The added reference keeps the buffer alive
    // after the sender has released its own.
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int, int64_t) override
    {
        std::lock_guard hold(m_lock);
        buffer->AddRef();
        got.push_back(buffer);
        m_arrived.notify_all();
        return S_OK;
    }
    // Counts all buffers since the sink was made, not those since the call. The predicate is
    // tested before waiting, so a buffer that came early is not missed; after ten seconds without
    // enough buffers the result is false.
    bool WaitFor(size_t n)
    {
        std::unique_lock hold(m_lock);
        return m_arrived.wait_for(hold, std::chrono::seconds(10), [&] { return got.size() >= n; });
    }
    // Gives back the references taken in AcceptBuffer. This has to happen before the pools are
    // reset, so a sink must be declared after its CodecRig.
    ~CompressedSink() override
    {
        for (auto* b : got)
            b->Release();
    }
    // Read by the tests without the lock, so it may be touched only once WaitFor has accounted for
    // the frames sent so far.
    std::vector<IKQLHwBuffer*> got;

private:
    GUID m_codec;
    std::mutex m_lock;
    std::condition_variable m_arrived;
};

// The manager is reference counted, so the unique_ptr must end its hold with Release and not with
// delete.
struct ManagerRelease {
    void operator()(UHALCodecManager* m) const { m->Release(); }
};
using Manager = std::unique_ptr<UHALCodecManager, ManagerRelease>;

// A progressive-style test format whose remaining fields are zero. Both structures carry their own
// dwSize, and the dominance of 2 is the one Coded and Decoded put in their schemes.
tagKQHwVideoStorageFormat Storage(ULONG vcid)
{
    tagKQHwVideoStorageFormat s{};
    s.dwSize = sizeof s;
    s.format.dwSize = sizeof s.format;
    s.format.videoConfig = 8;
    s.format.dFrameRate = 25;
    s.format.dwWidth = kWidth;
    s.format.dwHeight = kHeight;
    s.format.idImageFormat = MFIF_CbYCrY_16;
    s.format.fieldDominance = 2;
    s.vcid = vcid;
    return s;
}

// The pools of a 64x36 8-bit 4:2:2 format, and the manager of the build's codecs.
struct CodecRig {
    // The pools outlive a test, so whatever an earlier one left is dropped first. The format and
    // buffer demand are only declared here; AllocateBuffers is left to the tests, which call it
    // once the inserted node is in place.
    CodecRig() : manager(new UHALCodecManager)
    {
        auto& pools = CFENNIXBufferPools::Instance();
        pools.Reset(0);
        const tagKQHwVideoStorageFormat storage = Storage(kJpegVcid);
        pools.SetFormat(&storage.format, 1);
        pools.RequireSequenceBuffers(4, 1);
        EXPECT_EQ(manager->Initialize(), S_OK);
        manager->SetStorageFormat(&storage);
    }
    // The body runs before the members are destroyed, so the pools are reset while the manager
    // still exists.
    ~CodecRig() { CFENNIXBufferPools::Instance().Reset(0); }
    Manager manager;
};

// Even bytes hold chroma, 100 + 2y, and odd bytes luma, which comes to 40 + x + y: byte 5 of row 3
// is 48. The largest values are 170 and 202, so the cast never wraps. The ramps are gentle, which
// keeps the loss of a lossy codec small enough for the error limits below.
std::vector<unsigned char> Picture()
{
    std::vector<unsigned char> p(kWidth * kHeight * 2);
    for (ULONG y = 0; y < kHeight; ++y)
        for (ULONG x = 0; x < kWidth * 2; ++x)
            p[y * kWidth * 2 + x] = static_cast<unsigned char>(x % 2 ? 40 + 2 * x / 2 + y : 100 + y * 2);
    return p;
}

// The picture coded by a channel of the manager's own.
std::vector<unsigned char> Coded(SWCodecManager* manager, const std::vector<unsigned char>& picture)
{
    // The scheme is the key for the channel. This one and the one in Decoded differ only in the
    // constructor argument: 0 to encode, 1 to decode.
    CompressionScheme scheme(0);
    scheme.SetCompressionType(kJpegVcid);
    scheme.SetUncImageFormat(MFIF_CbYCrY_16);
    scheme.SetUncImageSize(kWidth, kHeight);
    scheme.SetUncImageFieldDominance(static_cast<KQVideoFieldDominance>(2));
    scheme.SetFieldOrder(0);
    CodecChannel* channel = nullptr;
    EXPECT_EQ(manager->GetCodecChannel(&scheme, &channel), S_OK);
    // Twice the picture, 9216 bytes, leaves room for a coder whose output is larger than its
    // input.
    std::vector<unsigned char> coded(picture.size() * 2);
    ULONG offset = 0, size = 0, extra = 0;
    EXPECT_EQ(channel->EncodeBuffer(const_cast<unsigned char*>(picture.data()), ULONG(picture.size()), coded.data(),
                                    ULONG(coded.size()), &offset, &size, &extra),
              S_OK);
    channel->Release();
    // The coder reports where its data starts, which need not be the beginning of the output, so
    // only the range from offset to offset + size is kept.
    return std::vector<unsigned char>(coded.begin() + offset, coded.begin() + offset + size);
}

// Decodes with a channel of its own, apart from the nodes under test, so it can both predict a
// decoder node's output and verify an encoder node's. The input is taken by value to give the
// channel a writable pointer without touching the caller's bytes.
std::vector<unsigned char> Decoded(SWCodecManager* manager, std::vector<unsigned char> coded)
{
    CompressionScheme scheme(1);
    scheme.SetCompressionType(kJpegVcid);
    scheme.SetUncImageFormat(MFIF_CbYCrY_16);
    scheme.SetUncImageSize(kWidth, kHeight);
    scheme.SetUncImageFieldDominance(static_cast<KQVideoFieldDominance>(2));
    scheme.SetFieldOrder(0);
    CodecChannel* channel = nullptr;
    EXPECT_EQ(manager->GetCodecChannel(&scheme, &channel), S_OK);
    std::vector<unsigned char> back(kWidth * kHeight * 2);
    EXPECT_EQ(channel->DecodeBuffer(coded.data(), ULONG(coded.size()), back.data(), ULONG(back.size()), FALSE), S_OK);
    channel->Release();
    return back;
}

// A buffer over its own memory holding a coded frame.
struct CodedBuffer {
    // The order counts: the image format and then the codec with its coded length are set before
    // GetCompositeData is asked for the place and size, and the buffer is marked full once the
    // bytes are in.
    explicit CodedBuffer(const std::vector<unsigned char>& coded) : memory(kWidth * kHeight * 4 + 65536)
    {
        buffer = new CKQHALHwBuffer(memory.data(), ULONG(memory.size()), 3, static_cast<lhBufferFormat>(0),
                                    static_cast<HW_Domain>(0), GUID{}, nullptr, 0, 0, 0);
        buffer->SetImageFormat(MFIF_CbYCrY_16, KQBC_Frame, KQFT_Progressive, kWidth, kHeight);
        buffer->SetCodec(KSGuidFromVcID(kJpegVcid), ULONG(coded.size()));
        unsigned char* data = nullptr;
        ULONG size = 0;
        buffer->GetCompositeData(&data, &size);
        // The smaller of the two sizes bounds the copy, so neither the coded vector nor the
        // buffer's region is overrun.
        std::memcpy(data, coded.data(), std::min<size_t>(size, coded.size()));
        buffer->SetFull(0);
    }
    // Releases the buffer while the memory it points into still exists, since members are
    // destroyed after this body. Nobody else may hold a reference past this point.
    ~CodedBuffer() { buffer->Release(); }
    std::vector<unsigned char> memory;
    IKQLHwBuffer* buffer;
};

// The type of the tag selects the Match overload, so one call settles one attribute on the edge
// between input 0 of the lower node and the upper node.
template <class Tag> bool MatchEdge(ExecNode* up, ExecNode* down)
{
    Tag tag;
    return down->Match(tag, up, 0);
}

// Covers the attributes other than the two compressions: colour compression is Cvtr's business and
// alpha compression is matched by the tests themselves. It stops at the first refusal, leaving the
// later attributes unmatched. For an inserted node the upstream edge goes first, then the
// downstream one.
bool MatchRest(ExecNode* up, ExecNode* down)
{
    return MatchEdge<AttrTypeColorModel>(up, down) && MatchEdge<AttrTypeComponentFormat>(up, down) &&
           MatchEdge<AttrTypePixelFormat>(up, down) && MatchEdge<AttrTypeDomain>(up, down);
}

// Follows a decoder from insertion to teardown and compares its output with that of a bare
// channel, then covers a frame that is not ready and one that needs no decoding.
TEST(CodecNodes, DecoderInsertedBeforeAnUncompressedConsumerDecodesAsTheCodecDoes)
{
    // Declared before the nodes so that it is destroyed after them, with the pools and the manager
    // still there while they go.
    CodecRig rig;
    CompressedSource source(KSGuidFromVcID(kJpegVcid));
    SinkNode sink(kYcc8);
    Connect(&source, &sink, 0);
    AttrTypeColorCompression compression;
    // The failed match is the situation Cvtr is meant for; without it no node would be needed.
    ASSERT_FALSE(sink.Match(compression, &source, 0));
    // Cvtr rewires the graph: the sink's input becomes the new decoder, and the decoder's input
    // becomes the source.
    ASSERT_TRUE(rig.manager->Cvtr(compression, &source, &sink, 0));
    auto* decoder = static_cast<DecoderNode*>(sink.InputNode(0)->ClassCast(CLSID_DecoderNode));
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->InputNode(0), &source);
    ASSERT_TRUE(MatchRest(&source, decoder));
    ASSERT_TRUE(MatchRest(decoder, &sink));
    EXPECT_EQ(decoder->OutputImageFormat(), MFIF_CbYCrY_16);
    EXPECT_FALSE(decoder->CanProduce(VEMT_CT_FLOAT));
    ASSERT_EQ(CFENNIXBufferPools::Instance().AllocateBuffers(1), S_OK);

    const std::vector<unsigned char> picture = Picture();
    const std::vector<unsigned char> coded = Coded(rig.manager.get(), picture);
    CodedBuffer frame(coded);
    ASSERT_EQ(decoder->ReadyResources(6, nullptr, nullptr), S_OK);
    ASSERT_EQ(decoder->AcceptBuffer(frame.buffer, 0, 6), S_OK);
    // A node running synchronously does its work in Execute, while another delivers by itself. The
    // wait below serves both cases.
    if (decoder->IsRunningSynchronously()) {
        ASSERT_EQ(decoder->Execute(0, 6, tagKQHwVideoStorageFormat{}), S_OK);
    }
    ASSERT_TRUE(sink.WaitFor(1));
    IKQLHwBuffer* output = sink.received[0].buffer;
    EXPECT_EQ(sink.received[0].time, 6);
    ASSERT_EQ(output->GetStatus(), S_OK);
    EXPECT_EQ(output->IsCompressed(), 0);
    unsigned char* data = nullptr;
    ULONG size = 0;
    ASSERT_EQ(output->GetImageData(&data, &size), S_OK);
    // The output region may be larger than the picture, so the comparisons below cover the 4608
    // picture bytes only.
    ASSERT_GE(size, ULONG(picture.size()));
    const std::vector<unsigned char> expected = Decoded(rig.manager.get(), coded);
    // Against the bare channel the match must be exact, as both decode the same bytes. Against the
    // original picture only a mean difference below 3 levels is asked, because the coding is
    // lossy.
    EXPECT_EQ(std::memcmp(data, expected.data(), expected.size()), 0);
    double total = 0;
    for (size_t i = 0; i < picture.size(); ++i)
        total += std::abs(int(data[i]) - int(picture[i]));
    EXPECT_LT(total / picture.size(), 3.0);
    std::ostringstream label;
    decoder->DumpDottyLabel(label);
    // The doubled backslash looks for a backslash followed by an n, the line break of a dot label,
    // and not for a newline character.
    EXPECT_NE(label.str().find("\\nvcID : 77 -> unc 8"), std::string::npos);

    // A frame that was not ready leaves its output with E_UNEXPECTED.
    IKQLHwBuffer* spare = nullptr;
    // Takes an output buffer straight from the decoder pool, so Decode can be called without the
    // sink; the reference is the test's to release.
    ASSERT_EQ(CFENNIXBufferPools::Instance().GetHwBuffer(kPoolClientDecoder, 0, &spare), S_OK);
    frame.buffer->SetStatus(KQHW_E_NOT_READY);
    EXPECT_EQ(decoder->Decode(frame.buffer, spare), E_UNEXPECTED);
    EXPECT_EQ(spare->GetStatus(), E_UNEXPECTED);
    spare->Release();

    // An uncompressed frame passes untouched.
    IKQLHwBuffer* plain = new CKQHALHwBuffer;
    // No Execute follows, even for a synchronous node: a buffer without a codec has to get through
    // without one. The sink must receive the same pointer, not a copy.
    ASSERT_EQ(decoder->AcceptBuffer(plain, 0, 7), S_OK);
    // The count includes the decoded frame from before, so the plain buffer is the second.
    ASSERT_TRUE(sink.WaitFor(2));
    EXPECT_EQ(sink.received[1].buffer, plain);
    std::ostringstream passthrough;
    decoder->DumpDottyLabel(passthrough);
    EXPECT_NE(passthrough.str().find("\\n(Passthru mode)"), std::string::npos);
    plain->Release();

    // The inserted node is the test's to let go. Its work is ended first, then both edges are cut,
    // and Release comes last because the earlier calls still use the node.
    decoder->Cleanup();
    sink.DisconnectAtInput(0);
    decoder->DisconnectAtInput(0);
    decoder->Release();
}

// In play mode, with the flags for identifier 77 at 0, Cvtr refuses the decoder that the test
// above obtains without the mode. A refusal must leave the source and sink directly connected.
TEST(CodecNodes, PlaybackModeNeedsTheDecodingFlagAndLutsNeedNoCodec)
{
    CodecRig rig;
    rig.manager->SetMode(kCodecModePlay);
    CompressedSource source(KSGuidFromVcID(kJpegVcid));
    EndNode sink(1, kYcc8);
    Connect(&source, &sink, 0);
    AttrTypeColorCompression compression;
    EXPECT_FALSE(rig.manager->Cvtr(compression, &source, &sink, 0));
    EXPECT_EQ(sink.InputNode(0), &source);
    EXPECT_EQ(rig.manager->CodecFlags(kJpegVcid), 0u);
    AttrTypeLookUpTable lut;
    // True here means the edge is acceptable as it stands: a look-up table is agreed to, yet
    // nothing is inserted.
    EXPECT_TRUE(rig.manager->Cvtr(lut, &source, &sink, 0));
    EXPECT_EQ(sink.InputNode(0), &source);
    AttrTypeDomain domain;
    // An attribute the mill does not convert is refused, in contrast to the look-up table.
    EXPECT_FALSE(rig.manager->Cvtr(domain, &source, &sink, 0));
    sink.DisconnectAtInput(0);
    // The cast matters because a base class may lie at another address than the object itself;
    // ClassCast has to return the adjusted pointer.
    EXPECT_EQ(rig.manager->ClassCast(CLSID_nodeMill), static_cast<nodeMill*>(rig.manager.get()));
    void* face = nullptr;
    // Unlike an ordinary COM object, the manager does not answer to IUnknown.
    EXPECT_EQ(rig.manager->QueryInterface(IID_IUnknown, &face), E_NOINTERFACE);
    EXPECT_EQ(rig.manager->QueryInterface(IID_IKQIdentify, nullptr), E_INVALIDARG);
}

// The reverse of the decoder test. Coded bytes have no fixed expected value, so they are checked
// by decoding them with a separate channel and comparing the pictures.
TEST(CodecNodes, EncoderInsertedBeforeACompressedConsumer)
{
    CodecRig rig;
    EndNode source(0, kYcc8);
    CompressedSink sink(KSGuidFromVcID(kJpegVcid));
    Connect(&source, &sink, 0);
    AttrTypeColorCompression compression;
    ASSERT_FALSE(sink.Match(compression, &source, 0));
    ASSERT_TRUE(rig.manager->Cvtr(compression, &source, &sink, 0));
    auto* encoder = static_cast<EncoderNode*>(sink.InputNode(0)->ClassCast(CLSID_EncoderNode));
    ASSERT_NE(encoder, nullptr);
    // An alpha compression is agreed to even though the frames of this format carry no alpha; the
    // frame below must still be coded normally.
    EXPECT_TRUE(encoder->CanProduce(AttrAlphaCompression{KSGuidFromVcID(5)}));
    ASSERT_EQ(CFENNIXBufferPools::Instance().AllocateBuffers(1), S_OK);
    ASSERT_EQ(encoder->ReadyResources(0, nullptr, nullptr), S_OK);

    const std::vector<unsigned char> picture = Picture();
    std::vector<unsigned char> memory(kWidth * kHeight * 4 + 65536);
    IKQLHwBuffer* frame = new CKQHALHwBuffer(memory.data(), ULONG(memory.size()), 4, static_cast<lhBufferFormat>(0),
                                             static_cast<HW_Domain>(0), GUID{}, nullptr, 0, 0, 0);
    frame->SetImageFormat(MFIF_CbYCrY_16, KQBC_Frame, KQFT_Progressive, kWidth, kHeight);
    unsigned char* data = nullptr;
    ULONG size = 0;
    ASSERT_EQ(frame->GetImageData(&data, &size), S_OK);
    std::memcpy(data, picture.data(), picture.size());
    frame->SetFull(0);
    // A null buffer is refused without reaching the sink, so the first buffer to arrive is the
    // real frame.
    EXPECT_EQ(encoder->AcceptBuffer(nullptr, 0, 1), E_INVALIDARG);
    ASSERT_EQ(encoder->AcceptBuffer(frame, 0, 1), S_OK);
    ASSERT_TRUE(sink.WaitFor(1));
    IKQLHwBuffer* coded = sink.got[0];
    ASSERT_EQ(coded->GetStatus(), S_OK);
    GUID codec{};
    coded->GetCodec(&codec);
    EXPECT_EQ(codec, KSGuidFromVcID(kJpegVcid));
    unsigned char* bytes = nullptr;
    ULONG codedSize = 0;
    // For a coded buffer the reported size is the coded length, which is what the decoding below
    // needs.
    ASSERT_EQ(coded->GetCompositeData(&bytes, &codedSize), S_OK);
    ASSERT_GT(codedSize, 0u);
    const std::vector<unsigned char> back =
        Decoded(rig.manager.get(), std::vector<unsigned char>(bytes, bytes + codedSize));
    double total = 0;
    for (size_t i = 0; i < picture.size(); ++i)
        total += std::abs(int(back[i]) - int(picture[i]));
    EXPECT_LT(total / picture.size(), 3.0);
    frame->Release();
    encoder->Cleanup();
    sink.DisconnectAtInput(0);
    encoder->DisconnectAtInput(0);
    encoder->Release();
}

// --- Alpha -----------------------------------------------------------------

const Attributes kYcca8{AttrCM_YCC, AttrPF_YCC422Alpha, VEMT_CT_U8, 0};
// The catalogue's uncompressed identifier: its channel stores a plane as it
// is, so it stands in for a lossless alpha codec.
constexpr ULONG kStoredVcid = 1;
// An alpha-only run-length identifier: a lossless coder of single-channel planes.
constexpr ULONG kAlphaRleVcid = 3031;
// An identifier of the catalogue that no coder serves.
constexpr ULONG kNoCoderVcid = 4000;

// A picture source that can also deliver alpha beside it.
class AlphaSource final : public EndNode {
public:
    // A value-initialised GUID as the alpha codec means that the alpha is delivered uncompressed.
    AlphaSource(GUID codec, GUID alphaCodec) : EndNode(0, kYcca8), m_codec(codec), m_alphaCodec(alphaCodec) {}
    using EndNode::CanProduce;
    using EndNode::GetOutput;
    bool CanProduce(AttrColorCompression v) override { return v.value == m_codec; }
    bool CanProduce(AttrAlphaCompression v) override { return v.value == m_alphaCodec; }
    void GetOutput(AttrColorCompression* out) override { out->value = m_codec; }
    void GetOutput(AttrAlphaCompression* out) override { out->value = m_alphaCodec; }

private:
    GUID m_codec;
    GUID m_alphaCodec;
};

// The single-channel format that belongs to the 4:2:2:4 picture format. Alpha channels are looked
// up under this format, not under that of the picture.
GUID AlphaPlane()
{
    GUID plane{};
    EXPECT_EQ(vemtFindAssociateSeparateAlphaFormat(MFIF_CbYCrYA_24, &plane), S_OK);
    return plane;
}

// A plane no run of equal bytes crosses a row of: a copy that is off by one row shows.
std::vector<unsigned char> KnownAlpha(ULONG size)
{
    // Rows 0, 3, 6 and so on are solid 255, which gives a run-length coder something to shrink. In
    // the other rows neighbours differ by 7 modulo 256: byte 64, the first of row 1, is (448 + 1)
    // % 256 = 193 and the next is 200.
    std::vector<unsigned char> alpha(size);
    for (ULONG i = 0; i < size; ++i)
        alpha[i] = static_cast<unsigned char>((i / kWidth) % 3 == 0 ? 255 : (i * 7 + i / kWidth) % 256);
    return alpha;
}

// A 4:2:2 frame with its alpha as a plane of its own, over its own memory.
struct AlphaFrame {
    // Room for 64 * 36 * 6 = 13824 bytes of image plus a margin. The picture and the alpha are
    // kept beside the buffer as well, so tests can compare with what was put in.
    explicit AlphaFrame(const GUID& format = MFIF_CbYCrYA_24) : memory(kWidth * kHeight * 6 + 65536)
    {
        buffer = new CKQHALHwBuffer(memory.data(), ULONG(memory.size()), 4, static_cast<lhBufferFormat>(0),
                                    static_cast<HW_Domain>(0), GUID{}, nullptr, 0, 0, 0);
        EXPECT_EQ(buffer->SetImageFormat(format, KQBC_Frame, KQFT_Progressive, kWidth, kHeight), S_OK);
        unsigned char* data = nullptr;
        ULONG size = 0;
        EXPECT_EQ(buffer->GetCompositeData(&data, &size), S_OK);
        picture = Picture();
        std::memcpy(data, picture.data(), std::min<size_t>(size, picture.size()));
        // A format without alpha fails here or reports size zero, and the alpha member then stays
        // empty; tests rely on that to tell the two kinds of frame apart.
        if (SUCCEEDED(buffer->GetAlphaData(&data, &size)) && size) {
            alpha = KnownAlpha(size);
            std::memcpy(data, alpha.data(), size);
        }
        buffer->SetFull(0);
    }
    ~AlphaFrame() { buffer->Release(); }
    std::vector<unsigned char> memory;
    std::vector<unsigned char> picture;
    std::vector<unsigned char> alpha;
    IKQLHwBuffer* buffer;
};

// Returns a copy, empty if there is no alpha plane. For a buffer with coded alpha these are the
// coded bytes, not the samples.
std::vector<unsigned char> AlphaOf(IKQLHwBuffer* buffer)
{
    unsigned char* data = nullptr;
    ULONG size = 0;
    if (FAILED(buffer->GetAlphaData(&data, &size)) || !size)
        return {};
    return std::vector<unsigned char>(data, data + size);
}

// Mean absolute difference per byte, so a picture off by 2 everywhere gives 2.0. A missing or
// short picture returns a huge value, which fails the limit checks instead of reading past the
// data. It suits packed 8-bit pictures only.
double MeanPictureError(IKQLHwBuffer* buffer, const std::vector<unsigned char>& picture)
{
    unsigned char* data = nullptr;
    ULONG size = 0;
    if (FAILED(buffer->GetCompositeData(&data, &size)) || size < picture.size())
        return 1e9;
    double total = 0;
    for (size_t i = 0; i < picture.size(); ++i)
        total += std::abs(int(data[i]) - int(picture[i]));
    return total / double(picture.size());
}

// Rebuilds the scheme an encoder would use for its alpha and asks the manager how often that
// channel is in use, without opening one. The dominance is derived from the progressive field type
// of the frames. An unopened channel counts 0, so the test expecting 1 is the one that confirms
// the key itself.
LONG AlphaChannelUses(UHALCodecManager* manager, ULONG vcid, const GUID& format)
{
    CompressionScheme scheme(0);
    scheme.SetCompressionType(vcid);
    scheme.SetUncImageFormat(format);
    scheme.SetUncImageSize(kWidth, kHeight);
    KQVideoFieldDominance dominance{};
    EXPECT_EQ(KQHWGetDominanceFromTopness(KQFT_Progressive, &dominance), S_OK);
    scheme.SetUncImageFieldDominance(dominance);
    return manager->CachedUseCount(scheme);
}

// An encoder the mill put between an alpha source and a coding consumer.
struct AlphaEncoderRig {
    explicit AlphaEncoderRig(const GUID& format) : source(0, kYcca8), sink(KSGuidFromVcID(kJpegVcid))
    {
        tagKQHwVideoStorageFormat storage = Storage(kJpegVcid);
        storage.format.idImageFormat = format;
        // Replaces the 4:2:2 format CodecRig has set. It must come before Cvtr so that the encoder
        // is made for the wanted format.
        rig.manager->SetStorageFormat(&storage);
        Connect(&source, &sink, 0);
        AttrTypeColorCompression compression;
        EXPECT_TRUE(rig.manager->Cvtr(compression, &source, &sink, 0));
        encoder = static_cast<EncoderNode*>(sink.InputNode(0)->ClassCast(CLSID_EncoderNode));
        EXPECT_EQ(CFENNIXBufferPools::Instance().AllocateBuffers(1), S_OK);
        // The ASSERT macros cannot be used in a constructor, so a missing encoder is only skipped
        // here; each test has to check the pointer before going on.
        if (encoder) {
            EXPECT_EQ(encoder->ReadyResources(0, nullptr, nullptr), S_OK);
        }
    }
    ~AlphaEncoderRig()
    {
        if (encoder) {
            encoder->Cleanup();
            sink.DisconnectAtInput(0);
            encoder->DisconnectAtInput(0);
            encoder->Release();
        }
    }
    // Sends one frame and returns the buffer it produces, or null on timeout. The count taken
    // beforehand is the index of the new buffer: with none received it waits for one and returns
    // entry 0. The pointer is borrowed from the sink and stays valid as long as the rig.
    IKQLHwBuffer* EncodeOne(IKQLHwBuffer* frame)
    {
        const size_t before = sink.got.size();
        EXPECT_EQ(encoder->AcceptBuffer(frame, 0, 1), S_OK);
        return sink.WaitFor(before + 1) ? sink.got[before] : nullptr;
    }
    // Declared first, hence destroyed last: the sink returns its coded buffers before the pools
    // are reset.
    CodecRig rig;
    EndNode source;
    CompressedSink sink;
    EncoderNode* encoder = nullptr;
};

// A decoder the mill put between a coded alpha source and an uncompressed 4:2:2:4 consumer.
struct AlphaDecoderRig {
    // Uses the manager and the already allocated pools of an encoder rig, which therefore has to
    // outlive this one. The flag decides whether the alpha compression is matched after the other
    // attributes or before them.
    AlphaDecoderRig(UHALCodecManager* manager, GUID alphaCodec, bool alphaMatchedLast)
        : source(KSGuidFromVcID(kJpegVcid), alphaCodec), sink(kYcca8)
    {
        Connect(&source, &sink, 0);
        AttrTypeColorCompression compression;
        EXPECT_TRUE(manager->Cvtr(compression, &source, &sink, 0));
        decoder = static_cast<DecoderNode*>(sink.InputNode(0)->ClassCast(CLSID_DecoderNode));
        if (!decoder)
            return;
        AttrTypeAlphaCompression alpha;
        if (!alphaMatchedLast) {
            EXPECT_TRUE(decoder->Match(alpha, &source, 0));
        }
        // If the source edge fails, the sink edge is not tried, and the outcome is left in matched
        // for the test to judge.
        matched = MatchRest(&source, decoder) && MatchRest(decoder, &sink);
        if (alphaMatchedLast) {
            EXPECT_TRUE(decoder->Match(alpha, &source, 0));
        }
    }
    ~AlphaDecoderRig()
    {
        if (decoder) {
            decoder->Cleanup();
            sink.DisconnectAtInput(0);
            decoder->DisconnectAtInput(0);
            decoder->Release();
        }
    }
    // The counterpart of EncodeOne, with the extra Execute a synchronous decoder needs. The
    // returned buffer is borrowed from the sink.
    IKQLHwBuffer* DecodeOne(IKQLHwBuffer* frame)
    {
        const size_t before = sink.received.size();
        EXPECT_EQ(decoder->ReadyResources(2, nullptr, nullptr), S_OK);
        EXPECT_EQ(decoder->AcceptBuffer(frame, 0, 2), S_OK);
        if (decoder->IsRunningSynchronously()) {
            EXPECT_EQ(decoder->Execute(0, 2, tagKQHwVideoStorageFormat{}), S_OK);
        }
        return sink.WaitFor(before + 1) ? sink.received[before].buffer : nullptr;
    }
    AlphaSource source;
    SinkNode sink;
    DecoderNode* decoder = nullptr;
    bool matched = false;
};

// No alpha codec is chosen, so the plane has to arrive byte for byte on both sides while the
// picture is allowed its coding loss.
TEST(CodecNodes, AnUncompressedAlphaPlaneCrossesEncoderAndDecoderUnchanged)
{
    AlphaEncoderRig coding(MFIF_CbYCrYA_24);
    ASSERT_NE(coding.encoder, nullptr);
    AlphaFrame frame;
    ASSERT_FALSE(frame.alpha.empty());
    IKQLHwBuffer* coded = coding.EncodeOne(frame.buffer);
    ASSERT_NE(coded, nullptr);
    ASSERT_EQ(coded->GetStatus(), S_OK);
    GUID codec{};
    coded->GetCodec(&codec);
    EXPECT_EQ(codec, KSGuidFromVcID(kJpegVcid));
    // The variable still holds the picture's codec, so a call that wrote nothing would fail the
    // next check.
    coded->GetAlphaCodec(&codec);
    EXPECT_EQ(codec, GUID{});
    EXPECT_EQ(AlphaOf(coded), frame.alpha);

    AlphaDecoderRig decoding(coding.rig.manager.get(), GUID{}, false);
    ASSERT_NE(decoding.decoder, nullptr);
    ASSERT_TRUE(decoding.matched);
    EXPECT_EQ(decoding.decoder->OutputImageFormat(), MFIF_CbYCrYA_24);
    IKQLHwBuffer* output = decoding.DecodeOne(coded);
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(output->GetStatus(), S_OK);
    EXPECT_EQ(output->IsCompressed(), 0);
    EXPECT_EQ(AlphaOf(output), frame.alpha);
    EXPECT_LT(MeanPictureError(output, frame.picture), 3.0);
}

// Run-length coding is lossless, so the decoded plane must equal the original exactly, whichever
// order the decoder's attributes are matched in.
TEST(CodecNodes, ACodedAlphaGoesThroughAlphaChannelsOfBothNodesLosslessly)
{
    AlphaEncoderRig coding(MFIF_CbYCrYA_24);
    ASSERT_NE(coding.encoder, nullptr);
    const GUID runLength = KSGuidFromVcID(kAlphaRleVcid);
    // More than a query: accepting the codec also selects it, as the GetOutput below confirms.
    // Without this call the alpha would stay uncompressed, as in the test before.
    EXPECT_TRUE(coding.encoder->CanProduce(AttrAlphaCompression{runLength}));
    AttrAlphaCompression chosen{};
    coding.encoder->GetOutput(&chosen);
    EXPECT_EQ(chosen.value, runLength);
    AlphaFrame frame;
    IKQLHwBuffer* coded = coding.EncodeOne(frame.buffer);
    ASSERT_NE(coded, nullptr);
    ASSERT_EQ(coded->GetStatus(), S_OK);
    GUID codec{};
    coded->GetAlphaCodec(&codec);
    EXPECT_EQ(codec, runLength);
    EXPECT_EQ(coded->IsAlphaCompressed(), 1);
    // Every third row is one value, so the coded plane is smaller than the plane.
    const std::vector<unsigned char> runs = AlphaOf(coded);
    ASSERT_FALSE(runs.empty());
    EXPECT_LT(runs.size(), frame.alpha.size());
    // A smaller size alone could come from a plane cut short, so the bytes must differ from its
    // beginning as well.
    EXPECT_NE(runs, std::vector<unsigned char>(frame.alpha.begin(), frame.alpha.begin() + runs.size()));
    // The channel is kept for the next frame.
    EXPECT_EQ(AlphaChannelUses(coding.rig.manager.get(), kAlphaRleVcid, AlphaPlane()), 1);

    // The catalogue lists the single-channel plane for the identifier, so a
    // decoder takes the coded alpha whether it is matched before or after the
    // uncompressed side is chosen.
    for (bool alphaMatchedLast : {false, true}) {
        // A new decoder for each pass, fed with the same coded buffer. The second pass thus also
        // requires that the first has left that buffer unchanged.
        AlphaDecoderRig decoding(coding.rig.manager.get(), runLength, alphaMatchedLast);
        ASSERT_NE(decoding.decoder, nullptr);
        ASSERT_TRUE(decoding.matched) << alphaMatchedLast;
        IKQLHwBuffer* output = decoding.DecodeOne(coded);
        ASSERT_NE(output, nullptr);
        ASSERT_EQ(output->GetStatus(), S_OK);
        EXPECT_EQ(output->IsAlphaCompressed(), 0);
        EXPECT_EQ(AlphaOf(output), frame.alpha);
        EXPECT_LT(MeanPictureError(output, frame.picture), 3.0);
    }
}

// Calls Decode directly to look at one thing, the change of plane format. The picture is not
// compared, because v210 packing differs from the 8-bit bytes of the source.
TEST(CodecNodes, AnUncompressedAlphaIsConvertedToTheOutputsPlaneFormat)
{
    AlphaEncoderRig coding(MFIF_CbYCrYA_24);
    ASSERT_NE(coding.encoder, nullptr);
    AlphaFrame frame;
    IKQLHwBuffer* coded = coding.EncodeOne(frame.buffer);
    ASSERT_NE(coded, nullptr);
    ASSERT_EQ(coded->GetStatus(), S_OK);

    // A 10-bit consumer: the decoder writes the picture as v210 and turns the 8-bit plane into the wider one.
    AlphaSource source(KSGuidFromVcID(kJpegVcid), GUID{});
    SinkNode sink({AttrCM_YCC, AttrPF_YCC422Alpha, VEMT_CT_V210, 0});
    Connect(&source, &sink, 0);
    AttrTypeColorCompression compression;
    ASSERT_TRUE(coding.rig.manager->Cvtr(compression, &source, &sink, 0));
    auto* decoder = static_cast<DecoderNode*>(sink.InputNode(0)->ClassCast(CLSID_DecoderNode));
    ASSERT_NE(decoder, nullptr);
    AttrTypeAlphaCompression alpha;
    EXPECT_TRUE(decoder->Match(alpha, &source, 0));
    ASSERT_TRUE(MatchRest(&source, decoder));
    ASSERT_TRUE(MatchRest(decoder, &sink));
    const GUID wide = decoder->OutputImageFormat();
    GUID widePlane{};
    ASSERT_EQ(vemtFindAssociateSeparateAlphaFormat(wide, &widePlane), S_OK);
    // If both plane formats were the same, no conversion would take place and the test would prove
    // nothing.
    ASSERT_NE(widePlane, AlphaPlane());
    IKQLHwBuffer* output = nullptr;
    ASSERT_EQ(CFENNIXBufferPools::Instance().GetHwBuffer(kPoolClientDecoder, 0, &output), S_OK);
    ASSERT_EQ(decoder->Decode(coded, output), S_OK);
    std::vector<unsigned char> converted = AlphaOf(output);
    ASSERT_FALSE(converted.empty());
    std::vector<unsigned char> back(frame.alpha.size());
    // Converts the wider plane back to 8 bits; each sample has to survive widening and narrowing
    // without change.
    ASSERT_EQ(ConvertRawImage(widePlane, AlphaPlane(), LONG(kWidth), LONG(kHeight), converted.data(), back.data()),
              S_OK);
    EXPECT_EQ(back, frame.alpha);
    output->Release();
    decoder->Cleanup();
    sink.DisconnectAtInput(0);
    decoder->DisconnectAtInput(0);
    decoder->Release();
}

// An agreed alpha codec must cost nothing when the frames have no alpha: the plane stays empty, no
// alpha codec is recorded and no channel is opened.
TEST(CodecNodes, AFormatWithoutAlphaLeavesTheAlphaChannelUnused)
{
    AlphaEncoderRig coding(MFIF_CbYCrY_16);
    ASSERT_NE(coding.encoder, nullptr);
    EXPECT_TRUE(coding.encoder->CanProduce(AttrAlphaCompression{KSGuidFromVcID(kStoredVcid)}));
    AlphaFrame frame(MFIF_CbYCrY_16);
    EXPECT_TRUE(frame.alpha.empty());
    IKQLHwBuffer* coded = coding.EncodeOne(frame.buffer);
    ASSERT_NE(coded, nullptr);
    ASSERT_EQ(coded->GetStatus(), S_OK);
    GUID codec{};
    coded->GetAlphaCodec(&codec);
    EXPECT_EQ(codec, GUID{});
    EXPECT_EQ(coded->IsAlphaCompressed(), 0);
    EXPECT_TRUE(AlphaOf(coded).empty());
    // Both possible keys are checked, the alpha plane's format and the picture's, so a channel
    // opened under the wrong format would show too.
    EXPECT_EQ(AlphaChannelUses(coding.rig.manager.get(), kStoredVcid, AlphaPlane()), 0);
    EXPECT_EQ(AlphaChannelUses(coding.rig.manager.get(), kStoredVcid, MFIF_CbYCrY_16), 0);

    // Decoded into a 4:2:2:4 output, a frame without alpha opens no alpha channel either.
    AlphaDecoderRig decoding(coding.rig.manager.get(), KSGuidFromVcID(kStoredVcid), true);
    // The source announced an alpha codec, but the frame sent through carries none; the decoder
    // has to go by the frame.
    ASSERT_TRUE(decoding.matched);
    IKQLHwBuffer* output = decoding.DecodeOne(coded);
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(output->GetStatus(), S_OK);
    EXPECT_LT(MeanPictureError(output, frame.picture), 3.0);
    EXPECT_EQ(AlphaChannelUses(coding.rig.manager.get(), kStoredVcid, AlphaPlane()), 0);
}

// The codec is accepted during matching and fails only when a frame is coded. AcceptBuffer still
// returns S_OK, as EncodeOne expects; the failure travels in the status of the delivered buffer,
// with no alpha codec recorded.
TEST(CodecNodes, AnAlphaCodecWithoutACoderFailsTheFrameWhichStillGoesOn)
{
    AlphaEncoderRig coding(MFIF_CbYCrYA_24);
    ASSERT_NE(coding.encoder, nullptr);
    EXPECT_TRUE(coding.encoder->CanProduce(AttrAlphaCompression{KSGuidFromVcID(kNoCoderVcid)}));
    AlphaFrame frame;
    IKQLHwBuffer* coded = coding.EncodeOne(frame.buffer);
    ASSERT_NE(coded, nullptr);
    EXPECT_EQ(coded->GetStatus(), E_FAIL);
    GUID codec{};
    coded->GetAlphaCodec(&codec);
    EXPECT_EQ(codec, GUID{});

    // Nor is a decoder inserted for such an alpha.
    AlphaDecoderRig decoding(coding.rig.manager.get(), KSGuidFromVcID(kNoCoderVcid), false);
    // Cvtr has put the node in for the picture's codec, and even its alpha match succeeds. It is
    // the matching of the remaining attributes that fails.
    ASSERT_NE(decoding.decoder, nullptr);
    EXPECT_FALSE(decoding.matched);
}

// Checks the enumerator's contract, then which compressions are listed for a format, and finally
// the frame rate filter and raster classes beneath that listing.
TEST(CodecManager, EnumeratesTheCompressionsAFormatAllows)
{
    CodecRig rig;
    tagKQHwVideoFormat rgb = Storage(1).format;
    rgb.idImageFormat = MFIF_RGBA_RAW_32;
    IKQHwEnumVideoCompressionFormats* formats = nullptr;
    EXPECT_EQ(rig.manager->EnumCompressionFormats(&rgb, nullptr, 25, FALSE, TRUE), E_INVALIDARG);
    ASSERT_EQ(rig.manager->EnumCompressionFormats(&rgb, &formats, 25, FALSE, TRUE), S_OK);
    tagKQHwVideoCompressionFormat entries[8]{};
    ULONG fetched = 0;
    // Eight entries are asked for and one exists, so Next returns S_FALSE with the true count in
    // fetched, as COM enumerators do.
    EXPECT_EQ(formats->Next(8, entries, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_STREQ(entries[0].szName, L"Uncompressed");
    EXPECT_EQ(entries[0].dwFlags, 57u);
    EXPECT_EQ(entries[0].vcid, 1u);
    EXPECT_EQ(entries[0].dwSize, sizeof(tagKQHwVideoCompressionFormat));
    ASSERT_EQ(formats->Reset(), S_OK);
    // The single entry can be skipped once; a second Skip runs past the end and says so with
    // S_FALSE.
    EXPECT_EQ(formats->Skip(1), S_OK);
    EXPECT_EQ(formats->Skip(1), S_FALSE);
    IKQHwEnumVideoCompressionFormats* clone = nullptr;
    EXPECT_EQ(formats->Clone(&clone), E_NOTIMPL);
    formats->Release();

    // An 8-bit 1080 interlaced format: uncompressed first, then the HD family
    // without its fixed-size member; none of the HD family when they are off.
    tagKQHwVideoFormat hd = Storage(1).format;
    hd.videoConfig = 1;
    hd.dwWidth = 1920;
    hd.dwHeight = 1080;
    hd.fieldDominance = 0;
    hd.dFrameRate = 29.97;
    hd.idImageFormat = MFIF_CbYCrY709_16;
    for (LONG noHd : {0, 1}) {
        rig.manager->SetNoHdCodecs(noHd);
        ASSERT_EQ(rig.manager->EnumCompressionFormats(&hd, &formats, 0, FALSE, TRUE), S_OK);
        std::vector<ULONG> vcids;
        // Reading one at a time makes S_FALSE the end of the list.
        while (formats->Next(1, entries, &fetched) == S_OK)
            vcids.push_back(entries[0].vcid);
        formats->Release();
        ASSERT_FALSE(vcids.empty());
        EXPECT_EQ(vcids[0], 1u);
        // Listed exactly once with the HD codecs on and not at all with them off; the uncompressed
        // entry must be there in both passes.
        EXPECT_EQ(std::count(vcids.begin(), vcids.end(), 1237ul), noHd ? 0 : 1);
        EXPECT_EQ(std::count(vcids.begin(), vcids.end(), 1235ul), 0);
        EXPECT_EQ(std::count(vcids.begin(), vcids.end(), 140ul), 0); // another raster
    }

    // The 100 Mbit/s family by frame rate.
    IDataFormat* format = nullptr;
    ASSERT_EQ(rig.manager->GetCompressedDataFormat(reinterpret_cast<void**>(&format)), S_OK);
    format->SetSignalStandard(DF_ATTR_SIGNALSTANDARD, DF_SignalStandard_1080);
    const struct {
        ULONG vcid;
        double rate;
        // Both 29.97 and 30000/1001, about 29.97003, have to pass for 2401, so rates cannot be
        // compared for exact equality. Each identifier is also tried with a rate it must reject,
        // except 2400.
        bool listed;
    } cases[] = {{2401, 29.97, true}, {2401, 30000.0 / 1001.0, true},
                 {2401, 25, false},   {2402, 23.976, true},
                 {2402, 25, false},   {2400, 25, true},
                 {2403, 50, true},    {2403, 59.94, false}};
    for (const auto& c : cases) {
        // One format object serves all cases with only its identifier changed, while the filter is
        // built anew each time.
        format->SetUInt32(DF_ATTR_VCID, c.vcid);
        CompressionFilter filter;
        filter.rasterClass = RasterClassOf(hd);
        filter.channelType = VEMT_CT_U8;
        filter.frameRate = c.rate;
        EXPECT_EQ(PassesCompressionFilter(filter, format), c.listed) << c.vcid << " at " << c.rate;
    }
    format->Release();

    const struct {
        LONG kind;
        ULONG w, h;
        LONG dominance;
        LONG raster;
    } rasters[] = {{1, 720, 486, 2, 4},   {8, 720, 576, 0, 8},  {1, 1920, 1080, 2, 64},
                   {1, 1280, 720, 0, 1},  {2, 10, 10, 0, 2},    {32, 720, 576, 0, 8},
                   {64, 960, 540, 0, 32}, {64, 700, 500, 0, 0}, {3, 720, 576, 0, 0}};
    for (const auto& r : rasters) {
        // The other fields stay zero, so the class has to follow from the kind, the size and the
        // dominance alone.
        tagKQHwVideoFormat f{};
        f.videoConfig = r.kind;
        f.dwWidth = r.w;
        f.dwHeight = r.h;
        f.fieldDominance = r.dominance;
        EXPECT_EQ(RasterClassOf(f), r.raster) << r.kind << " " << r.w << "x" << r.h;
    }
}

} // namespace codec_nodes_test

/*
 * Runs SourceNode between a scripted stream reader and a sink that may lend it a buffer. The node
 * opens its stream in Init, prepares a frame for one time in ReadyResources, hands it on in
 * Execute and closes the stream when it is released. The buffer pools are shared by the whole
 * process, so a test sets their format before it makes a node and resets them at its end. Whether
 * a frame is passed on or copied depends on the buffer the sink lends.
 */
#include "graph_doubles.h"
#include "source_node.h"

#include <fennix/buffer_pools.h>

#include <corbel/pixel_formats.h>
#include <kestral/pixel_format_ids.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

namespace source_node_test {

using namespace fennix;
using graph_doubles::Attributes;
using graph_doubles::EndNode;
using graph_doubles::SinkNode;

constexpr ULONG kWidth = 64;
constexpr ULONG kHeight = 36;

// A buffer over memory of its own, with a layout code and memory domain of the test's choosing.
struct OwnBuffer {
    // The buffer works on the vector's storage. memory is initialised first because it is declared
    // first, and it must not be resized while the buffer lives. The destructor body gives the
    // buffer's reference back before the storage is freed.
    OwnBuffer(ULONG bytes, LONG layout, LONG domain) : memory(bytes)
    {
        buffer = new CKQHALHwBuffer(memory.data(), bytes, 1, static_cast<lhBufferFormat>(layout),
                                    static_cast<HW_Domain>(domain), GUID{}, nullptr, 0, 0, 0);
    }
    ~OwnBuffer()
    {
        static_cast<CKQHALHwBuffer*>(buffer)->ClearCallback();
        buffer->Release();
    }
    std::vector<unsigned char> memory;
    IKQLHwBuffer* buffer;
};

class Reader final : public StreamReaderFace {
public:
    HRESULT OpenStream(LONG stream, LONG, const FENNIXStreamRequest& request) override
    {
        opened.push_back(stream);
        openedName = request.name;
        return openAnswer;
    }
    HRESULT CloseStream(LONG stream, LONG argument, const LONG (&values)[4]) override
    {
        // Of the four values the last is kept. Request puts 42 there, so finding 42 again shows
        // that the node closes with the values it was given.
        closed.push_back({stream, argument, values[3]});
        return S_OK;
    }
    HRESULT GetImageFormat(const wchar_t*, GUID* format) override
    {
        *format = imageFormat;
        return S_OK;
    }
    HRESULT GetCompressions(const wchar_t*, const wchar_t*, GUID* colour, GUID* alpha) override
    {
        *colour = colourCodec;
        *alpha = GUID{};
        return S_OK;
    }
    HRESULT GetLut(const wchar_t*, GUID* out) override
    {
        *out = lut;
        return S_OK;
    }
    HRESULT GetStoredPath(const void*, wchar_t* path, ULONG characters) override
    {
        wcsncpy(path, storedPath.c_str(), characters);
        return S_OK;
    }
    // A storeDomain below zero stands for media outside the store. An empty or null path is
    // outside too, whatever the domain.
    BOOL IsInMediaStore(const wchar_t* path) override { return storeDomain >= 0 && path && *path; }
    HRESULT GetStorageDomain(LONG, const wchar_t*, LONG* domain) override
    {
        *domain = storeDomain;
        return S_OK;
    }
    HRESULT GetReadFormat(LONG, GUID* format) override
    {
        *format = imageFormat;
        return S_OK;
    }
    HRESULT ReadFrame(LONG, int64_t time, IKQLHwBuffer** buffer, int64_t* frameTime) override
    {
        if (!frame)
            return KQHW_E_NO_FREE_BUFFER;
        // The caller gets a reference of its own, so the test's frame survives the nodes that read
        // it. The asked time comes back as the frame's time.
        frame->AddRef();
        *buffer = frame;
        *frameTime = time;
        return S_OK;
    }
    HRESULT ApplyNotRenderedOverlay(IKQLHwBuffer*) override { return S_OK; }
    void GetBufferFigures(ULONG* count, ULONG* multiplier) override
    {
        *count = 2;
        *multiplier = 1;
    }

    HRESULT openAnswer = S_OK;
    GUID imageFormat = MFIF_CbYCrY709_16;
    GUID colourCodec{};
    GUID lut = {0x77, 0x1, 0x2, {3}};
    std::wstring storedPath = L"/media/clip.mov";
    LONG storeDomain = -1;
    IKQLHwBuffer* frame = nullptr;
    std::vector<LONG> opened;
    std::wstring openedName;
    struct Closed {
        LONG stream, argument, last;
    };
    std::vector<Closed> closed;
};

FENNIXStreamRequest Request(const wchar_t* name, LONG selector, LONG alpha)
{
    FENNIXStreamRequest r{};
    r.name = name;
    r.secondName = L"";
    r.storageSelector = selector;
    r.outputsAlpha = alpha;
    r.closeValues[3] = 42;
    return r;
}

// The pools are one shared instance. They are reset before the format is set and again at the end
// of the scope, so a test neither inherits another's format nor leaves its own behind.
struct PoolsForFormat {
    explicit PoolsForFormat(const GUID& format)
    {
        auto& pools = CFENNIXBufferPools::Instance();
        pools.Reset(0);
        tagKQHwVideoFormat f{};
        f.dwSize = sizeof f;
        f.videoConfig = 8;
        f.dwWidth = kWidth;
        f.dwHeight = kHeight;
        f.idImageFormat = format;
        f.fieldDominance = 2;
        pools.SetFormat(&f, 1);
    }
    ~PoolsForFormat() { CFENNIXBufferPools::Instance().Reset(0); }
};

// Each row after the first changes one thing: media in the store takes the store's domain 7
// instead of 3, the RGB format brings the reader's look-up table, and a request for alpha turns
// the format into its partner with alpha.
TEST(SourceNode, InitDescribesTheStreamFromTheReader)
{
    PoolsForFormat pools(MFIF_CbYCrY709_16);
    const struct {
        GUID format;
        LONG storeDomain;
        LONG outputsAlpha;
        bool lut;
        LONG producibleDomain;
    } cases[] = {
        {MFIF_CbYCrY709_16, -1, 0, false, 3},
        {MFIF_CbYCrY709_16, 7, 0, false, 7},
        {MFIF_RGB_10LE, -1, 0, true, 3},
        {MFIF_CbYCrY709_16, -1, 1, false, 3},
    };
    for (const auto& c : cases) {
        Reader reader;
        reader.imageFormat = c.format;
        reader.storeDomain = c.storeDomain;
        const FENNIXStreamRequest request = Request(L"clip", -1, c.outputsAlpha);
        auto* node =
            new SourceNode(0, 2, 9, request, &reader, &CFENNIXBufferPools::Instance(), false, false, 0, nullptr);
        ASSERT_EQ(node->Init(), S_OK);
        EXPECT_EQ(reader.opened, std::vector<LONG>{2});
        EXPECT_EQ(reader.openedName, L"clip");
        EXPECT_TRUE(node->CanProduce(static_cast<AttrDomain>(c.producibleDomain)));
        EXPECT_FALSE(node->CanProduce(static_cast<AttrDomain>(c.producibleDomain == 3 ? 7 : 3)));
        EXPECT_TRUE(node->CanProduce(static_cast<AttrDomain>(0)));
        // The reader offers its table in every row, but the node takes it up for the RGB row
        // alone; in the others it answers to an empty GUID.
        EXPECT_TRUE(node->CanProduce(AttrLookUpTable{c.lut ? reader.lut : GUID{}}));
        GUID withAlpha{};
        // The expected format is looked up, not written out. withAlpha starts empty, so the later
        // check against an empty GUID keeps a failed lookup from passing as a match.
        KQHWFindAssociateImageFormatWithAlpha(c.format, &withAlpha);
        EXPECT_EQ(node->ImageFormat(), c.outputsAlpha ? withAlpha : c.format);
        EXPECT_NE(node->ImageFormat(), GUID{});
        EXPECT_TRUE(node->CanProduce(AttrColorCompression{}));
        // The last reference goes here and the stream is closed with it, so the reader has to
        // outlive the node.
        node->Release();
        ASSERT_EQ(reader.closed.size(), 1u);
        EXPECT_EQ(reader.closed[0].stream, 2);
        EXPECT_EQ(reader.closed[0].argument, 9);
        EXPECT_EQ(reader.closed[0].last, 42);
    }

    Reader refusing;
    refusing.openAnswer = E_ACCESSDENIED;
    auto* node = new SourceNode(0, 0, 0, Request(L"clip", 0, 0), &refusing, &CFENNIXBufferPools::Instance(), true, true,
                                0, nullptr);
    // The reader's refusal comes out of Init as it is, and the node can still be labelled and
    // released. The two true arguments show up as the label's alpha and overlay lines.
    EXPECT_EQ(node->Init(), E_ACCESSDENIED);
    std::ostringstream label;
    node->DumpDottyLabel(label);
    EXPECT_EQ(label.str(), "Source Node\\nAlpha Premultiplied\\nOverlays 'Not Rendered'\\nStreamIndex = 0");
    node->Release();
    auto* orphan = new SourceNode(0, 0, 0, Request(L"clip", 0, 0), nullptr, nullptr, false, false, 0, nullptr);
    EXPECT_EQ(orphan->Init(), E_NOINTERFACE);
    orphan->Release();
}

// A sink that lends one given buffer once.
class Lender final : public EndNode {
public:
    explicit Lender(IKQLHwBuffer* lend) : EndNode(1, Attributes{AttrCM_YCC, AttrPF_YCC422, VEMT_CT_U8, 0}), m_lend(lend)
    {
    }
    // With nothing to lend the answer is 1, which is a success code for an HRESULT, and the node
    // then passes its own frame on. A lent buffer goes out with a reference for the caller.
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override
    {
        *out = m_lend;
        if (!m_lend)
            return 1;
        m_lend->AddRef();
        return S_OK;
    }
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int, int64_t time) override
    {
        got.push_back(buffer);
        times.push_back(time);
        return S_OK;
    }
    IKQLHwBuffer* m_lend;
    std::vector<IKQLHwBuffer*> got;
    std::vector<int64_t> times;
};

// The sink offers no buffer, one of the frame's own layout, one of layout 4, and one of layout 4
// that is too small. The frame itself arrives in the first two cases and a copy in the third; in
// the fourth ReadyResources fails and Execute answers E_POINTER.
TEST(SourceNode, FramesPassThroughOrAreCopiedIntoLentBuffers)
{
    PoolsForFormat pools(MFIF_CbYCrY709A_24);
    GUID without{};
    ASSERT_EQ(KQHWFindAssociateImageFormatWithoutAlpha(MFIF_CbYCrY709A_24, &without), S_OK);
    ASSERT_NE(without, GUID{});
    ULONG withSize = 0, withoutSize = 0;
    ASSERT_EQ(KQHWComputeBufferSize(kWidth, kHeight, MFIF_CbYCrY709A_24, &withSize), S_OK);
    ASSERT_EQ(KQHWComputeBufferSize(kWidth, kHeight, without, &withoutSize), S_OK);
    // The check of copiedSize below depends on this: it can tell a copy without alpha from a full
    // one only if the sizes differ.
    ASSERT_LT(withoutSize, withSize);

    OwnBuffer frame(withSize + 65536, 0, 0);
    ASSERT_EQ(frame.buffer->SetImageFormat(MFIF_CbYCrY709A_24, KQBC_Frame, KQFT_First, kWidth, kHeight), S_OK);
    unsigned char* pixels = nullptr;
    ULONG size = 0;
    ASSERT_EQ(frame.buffer->GetImageData(&pixels, &size), S_OK);
    // Neighbouring bytes differ and the pattern repeats only after 256, so a copy shifted by a few
    // bytes does not compare equal.
    for (ULONG i = 0; i < size; ++i)
        pixels[i] = static_cast<unsigned char>(i * 3 + 1);
    frame.buffer->SetFull(0);

    Reader reader;
    reader.imageFormat = MFIF_CbYCrY709A_24;
    reader.frame = frame.buffer;
    OwnBuffer sameKind(withSize + 65536, 0, 0);
    OwnBuffer otherKind(withSize + 65536, 4, 0);
    OwnBuffer tooSmall(withoutSize / 2, 4, 0);
    const struct {
        IKQLHwBuffer* lent;
        IKQLHwBuffer* handed;
        bool ready;
    } cases[] = {
        {nullptr, frame.buffer, true},
        {sameKind.buffer, frame.buffer, true},
        {otherKind.buffer, otherKind.buffer, true},
        // A lent buffer that cannot hold the picture: nothing is copied or handed on.
        {tooSmall.buffer, nullptr, false},
    };
    for (const auto& c : cases) {
        auto* node = new SourceNode(0, 1, 0, Request(L"clip", 0, 0), &reader, &CFENNIXBufferPools::Instance(), true,
                                    false, 0, nullptr);
        ASSERT_EQ(node->Init(), S_OK);
        Lender sink(c.lent);
        Connect(node, &sink, 0);
        EXPECT_EQ(SUCCEEDED(node->ReadyResources(7, nullptr, nullptr)), c.ready);
        EXPECT_EQ(node->Execute(0, 7, tagKQHwVideoStorageFormat{}), c.handed ? S_OK : E_POINTER);
        if (c.handed) {
            ASSERT_EQ(sink.got.size(), 1u);
            EXPECT_EQ(sink.got[0], c.handed);
            EXPECT_EQ(sink.times[0], 7);
            ULONG attributes = 0;
            c.handed->GetImageAttributes(&attributes);
            EXPECT_EQ(attributes, 3u); // premultiplied, no alpha wanted
        } else {
            EXPECT_TRUE(sink.got.empty());
        }
        if (c.handed == otherKind.buffer) {
            // The bottom layer's copy drops the alpha: the picture before the alpha plane.
            GUID format{};
            otherKind.buffer->GetImageFormat(&format, nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(format, without);
            unsigned char* copied = nullptr;
            ULONG copiedSize = 0;
            ASSERT_EQ(otherKind.buffer->GetImageData(&copied, &copiedSize), S_OK);
            EXPECT_EQ(copiedSize, withoutSize);
            EXPECT_EQ(std::memcmp(copied, pixels, copiedSize), 0);
        }
        // A frame that was not prepared is refused.
        EXPECT_EQ(node->Execute(0, 8, tagKQHwVideoStorageFormat{}), E_UNEXPECTED);
        sink.DisconnectAtInput(0);
        node->Release();
    }
}

TEST(SourceNode, CopyNeedsRoomForTheWholePicture)
{
    PoolsForFormat pools(MFIF_RGBA_RAW_32);
    Reader reader;
    // The first argument is 1, not 0, so this is not the bottom layer, whose copy drops the alpha.
    // The whole picture needs room: 64 * 36 * 4 = 9216 bytes. CopyBuffer works here without Init.
    auto* upper = new SourceNode(1, 0, 0, Request(L"clip", 0, 0), &reader, &CFENNIXBufferPools::Instance(), false,
                                 false, 0, nullptr);
    const ULONG bytes = kWidth * kHeight * 4;
    OwnBuffer source(bytes + 65536, 0, 0);
    ASSERT_EQ(source.buffer->SetImageFormat(MFIF_RGBA_RAW_32, KQBC_Frame, KQFT_First, kWidth, kHeight), S_OK);
    source.buffer->SetFull(0);
    OwnBuffer small(bytes / 2, 0, 0);
    // 4608 bytes are too few. The failure is returned and also left in the destination's status,
    // so a later holder of the buffer can see it.
    EXPECT_LT(upper->CopyBuffer(source.buffer, small.buffer), 0);
    EXPECT_NE(small.buffer->GetStatus(), S_OK);
    OwnBuffer fits(bytes + 65536, 0, 0);
    EXPECT_EQ(upper->CopyBuffer(source.buffer, fits.buffer), S_OK);
    EXPECT_EQ(fits.buffer->GetStatus(), S_OK);
    // A failed source is not copied.
    source.buffer->SetStatus(KQHW_E_NOT_READY);
    // The source's status becomes the result, although the destination is large enough, as the
    // call before showed.
    EXPECT_EQ(upper->CopyBuffer(source.buffer, fits.buffer), KQHW_E_NOT_READY);
    upper->Release();
}

} // namespace source_node_test

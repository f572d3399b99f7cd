// The graph node over an open parser: frame 0 centred in the project's world,
// its one output port, its expressions and the change it tells the graph of.
#include "graph/file_parser_op.h"

#include "preview_support.h"

#include <kestral/pixel_format_ids.h>
#include <pendra/expression.h>
#include <pendra/graph_codes.h>

#include <filesystem>

namespace {

using namespace harlen_test;
using harlen::CFileParserOp;

// A consumer of the output port that keeps what reaches it.
class Listener final : public IKQNotify {
public:
    // No reference is counted on success, because the counts below are constant. The result is
    // cleared first, so a refused interface leaves null.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQNotify)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQNotify*>(this);
        return S_OK;
    }
    // The listener is a member of the fixture and does not delete itself, so the counts are fixed.
    // It has to outlive its connection to the port.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Notify(IUnknown*, tagKQGRAPHNOTIFICATION* n) override
    {
        // The struct is copied, so a test can read its fields after the call has returned.
        received.push_back(*n);
        return S_OK;
    }
    std::vector<tagKQGRAPHNOTIFICATION> received;
};

// A parser of sound only.
class SoundOnlyParser final : public IKQMediaFileParser {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQMediaFileParser)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQMediaFileParser*>(this);
        return S_OK;
    }
    // Fixed counts again: the object lives on the test's stack, and whoever holds a pointer to it
    // must let go before the test returns.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Open(LPCWSTR, ULONG, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP OpenFileList(IKQFileList*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP OpenFile(LPCWSTR, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP Close() override { return S_OK; }
    STDMETHODIMP CanOpen(LPCWSTR) override { return E_NOTIMPL; }
    // Only type 2 is present. For any other type the answer is S_FALSE, which is still a success
    // code, so a caller has to look at the flag or compare with S_OK.
    STDMETHODIMP HasStream(ULONG type, BOOL* present) override
    {
        *present = type == 2;
        return *present ? S_OK : S_FALSE;
    }
    STDMETHODIMP SetStreamFormat(ULONG, ULONG, void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamFormat(ULONG, ULONG, void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamParser(ULONG, ULONG, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP GetCapabilities(ULONG, ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EditSettings(ULONG, void**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSettings(const void*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetCompressionName(LPWSTR, LONG) override { return E_NOTIMPL; }
};

// Each test starts with a parser open on a ramp of 64 by 36 pixels but without an operator. Tests
// create that themselves, so that they can first change the project or replace the parser.
class FileParserOp : public PreviewFixture {
protected:
    void SetUp() override
    {
        PreviewFixture::SetUp();
        WriteAll(Path("ramp.dpx"), GreyRamp(64, 36, 0x01000000));
        parser = CreateParser(kDpxClass);
        ASSERT_EQ(parser->OpenFile(Wide(Path("ramp.dpx")).c_str(), 1), S_OK);
    }
    void TearDown() override
    {
        // The operator is null if a test has already reset it. The disconnect is also tried for
        // tests that never connected the listener.
        if (op)
            op->OutputPort()->Disconnect(&listener);
        // The operator holds the parser, so it is released first, and both go before the base
        // fixture is torn down.
        op.reset();
        parser.reset();
        PreviewFixture::TearDown();
    }
    void MakeOp()
    {
        ASSERT_EQ(CFileParserOp::CreateInstance(op.put()), S_OK);
        ASSERT_EQ(op->SetParser(parser.get()), S_OK);
    }
    // On success the result in data belongs to the caller, who releases it.
    HRESULT Request(const GUID& kind, tagKQGRAPHDATA* data)
    {
        tagKQGRAPHIMAGEPARAM request = ImageRequest(kind, MFIF_RGBA_FLOAT);
        return op->RequestData(nullptr, &request, data);
    }

    // Members are destroyed in reverse order, so the listener, declared first, outlives the parser
    // and the operator.
    Listener listener;
    Com<IKQMediaFileParser> parser;
    Com<CFileParserOp> op;
};

TEST_F(FileParserOp, AnImageRequestGivesFrameZeroCentredInTheWorldWithTheProjectsDominance)
{
    // Dominance 0 is interlaced with the upper field first, 1 is interlaced with the lower field
    // first, and 2 sets neither flag.
    struct Case {
        LONG dominance;
        BOOL interlaced, upperFirst;
    };
    for (const Case& c : {Case{0, TRUE, TRUE}, Case{1, TRUE, FALSE}, Case{2, FALSE, FALSE}}) {
        // The setting is in place before the operator is created, and each case gets a new
        // operator.
        content->SetLong(L"Project Field Dominance", c.dominance);
        MakeOp();
        // Both kinds of image request have to give the same answer.
        for (const GUID& kind : {KQREQUEST_Image, KQREQUEST_Image2}) {
            tagKQGRAPHDATA data{};
            ASSERT_EQ(Request(kind, &data), S_OK);
            FakeGraphImageData* answer = GraphImageDataOf(data.pUnkResult);
            ASSERT_NE(answer, nullptr);
            // In a world of 720 by 540 the margins are (720 - 64) / 2 = 328 and (540 - 36) / 2 =
            // 252.
            EXPECT_FLOAT_EQ(answer->posX, (720 - 64) / 2.0f);
            EXPECT_FLOAT_EQ(answer->posY, (540 - 36) / 2.0f);
            EXPECT_FLOAT_EQ(answer->width, 64);
            EXPECT_FLOAT_EQ(answer->height, 36);
            EXPECT_EQ(answer->resX, 64);
            EXPECT_EQ(answer->resY, 36);
            EXPECT_EQ(answer->offsetX, 0);
            EXPECT_EQ(answer->offsetY, 0);
            EXPECT_EQ(answer->format, MFIF_RGBA_FLOAT);
            // The answer carries the project's number as it is, while the image below expresses it
            // as two flags.
            EXPECT_EQ(answer->dominance, c.dominance);
            EXPECT_FALSE(answer->expression);
            Com<IKQImage> image = Query<IKQImage>(answer->image.get(), IID_IKQImage);
            ASSERT_TRUE(image);
            BOOL interlaced = FALSE, upper = FALSE;
            image->GetImageFlag(4, &interlaced);
            image->GetImageFlag(8, &upper);
            EXPECT_EQ(interlaced, c.interlaced);
            EXPECT_EQ(upper, c.upperFirst);
            // The image carries its own position, which has to agree with the 328 and 252 of the
            // answer around it.
            double x = 0, y = 0;
            image->GetPosition(&x, &y);
            EXPECT_DOUBLE_EQ(x, 328);
            EXPECT_DOUBLE_EQ(y, 252);
            const Picture picture = PictureOf(image.get());
            ASSERT_EQ(picture.width, 64);
            // The ramp rises from 0 in the left column to 1 in column 63, so checking both ends
            // also catches a mirrored picture.
            EXPECT_NEAR(picture.At(63, 0)[0], 1.0f, 1e-5);
            EXPECT_NEAR(picture.At(0, 0)[0], 0.0f, 1e-5);
            data.pUnkResult->Release();
        }
    }
}

TEST_F(FileParserOp, AFrameThatCannotBeReadStillAnswersTheSubstituteOverTheWholeWorld)
{
    MakeOp();
    // The file goes only after the parser has opened it, so the failure comes when the frame is
    // read and not at the open.
    std::filesystem::remove(Path("ramp.dpx"));
    tagKQGRAPHDATA data{};
    ASSERT_EQ(Request(KQREQUEST_Image, &data), S_OK);
    FakeGraphImageData* answer = GraphImageDataOf(data.pUnkResult);
    ASSERT_NE(answer, nullptr);
    // The request itself succeeds. An expression takes the place of the image, so a consumer has
    // to check which of the two is set.
    EXPECT_FALSE(answer->image);
    Com<IKQExpression> expression = Query<IKQExpression>(answer->expression.get(), IID_IKQExpression);
    ASSERT_TRUE(expression);
    tagKQExprType* type = nullptr;
    ASSERT_EQ(expression->GetType(&type), S_OK);
    const GUID substitute = KQEXPR_StreamReaderSource3;
    EXPECT_EQ(type->idType, substitute);
    EXPECT_EQ(type->ulKind, 4u);
    EXPECT_FLOAT_EQ(answer->posX, 0);
    EXPECT_FLOAT_EQ(answer->posY, 0);
    // The substitute covers the world from its origin, not the centred 64 by 36 of the clip.
    EXPECT_FLOAT_EQ(answer->width, 720);
    EXPECT_FLOAT_EQ(answer->height, 540);
    EXPECT_EQ(answer->resX, 720);
    data.pUnkResult->Release();
}

TEST_F(FileParserOp, OutIsItsOnlyPortAndExpressionsNameTheParser)
{
    MakeOp();
    tagKQMEDIANODEINFO info{};
    ASSERT_EQ(op->GetInfo(&info), S_OK);
    EXPECT_STREQ(info.szName, L"CFileParserOp");
    EXPECT_EQ(info.dwNumInputs, 0u);
    EXPECT_EQ(info.dwNumOutputs, 1u);

    Com<IKQMediaPort> port;
    ASSERT_EQ(op->FindMediaPort(L"Out", IID_IKQMediaPort, port.put_void()), S_OK);
    // The name is matched with its case, so "out" is refused as well, and a failed search leaves
    // the pointer null.
    for (const wchar_t* other : {L"In", L"out", L""}) {
        Com<IKQMediaPort> none;
        EXPECT_EQ(op->FindMediaPort(other, IID_IKQMediaPort, none.put_void()), E_FAIL);
        EXPECT_FALSE(none);
    }
    for (const auto& [which, count] : {std::pair{KQENUM_OUTPUTS, 1u}, std::pair{KQENUM_INPUTS, 0u}}) {
        Com<IEnumUnknown> list;
        ASSERT_EQ(op->EnumMediaPorts(which, IID_IKQMediaPort, list.put()), S_OK);
        // There is room for two, so an unexpected second port would show up in the count.
        IUnknown* items[2] = {};
        ULONG fetched = 0;
        list->Next(2, items, &fetched);
        EXPECT_EQ(fetched, count);
        // Each item handed out by the enumerator carries a reference that has to be released here.
        for (ULONG i = 0; i < fetched; ++i)
            items[i]->Release();
    }

    tagKQGRAPHDATA data{};
    ASSERT_EQ(Request(KQREQUEST_Expression, &data), S_OK);
    Com<IKQExpression> expression = Query<IKQExpression>(data.pUnkResult, IID_IKQExpression);
    ASSERT_TRUE(expression);
    tagKQExprType* type = nullptr;
    ASSERT_EQ(expression->GetType(&type), S_OK);
    EXPECT_STREQ(static_cast<const wchar_t*>(type->pValue), L"parserop");
    // A parser with alpha gives 3 instead, as the next test shows.
    EXPECT_EQ(type->ulFlags, 17u); // the ramp has no alpha
    EXPECT_EQ(type->idType, KQEXPR_CacheRead);
    Com<IUnknown> node;
    ASSERT_EQ(expression->GetNode(node.put()), S_OK);
    // COM promises one pointer per object only for IUnknown, so both sides are compared through
    // it. The node of the expression is the parser, not the operator.
    EXPECT_EQ(node.get(), Query<IUnknown>(parser.get(), IID_IUnknown).get());
    data.pUnkResult->Release();

    // Any other kind is not this node's: the result stays untouched.
    tagKQGRAPHDATA other{};
    // The marker is only compared and never dereferenced. Being other than null, it would also
    // reveal a result that was merely cleared.
    auto* marker = reinterpret_cast<IUnknown*>(0x1);
    other.pUnkResult = marker;
    // S_FALSE passes a SUCCEEDED test, so a caller must tell it from S_OK before using the result.
    EXPECT_EQ(Request(KQGRAPHREQUEST_BOUNDS, &other), S_FALSE);
    EXPECT_EQ(other.pUnkResult, marker);
}

TEST_F(FileParserOp, AnExpressionOfAParserWithAlphaCarriesFlags3)
{
    DpxSpec spec;
    spec.width = 2;
    spec.height = 2;
    DpxElementSpec rgba;
    rgba.descriptor = 51;
    rgba.depth = 8;
    rgba.packing = 0;
    // Four pixels of four channels at one byte each make 16 bytes.
    rgba.data.assign(16, 0x80);
    spec.elements.push_back(rgba);
    WriteAll(Path("alpha.dpx"), BuildDpx(spec));
    // This replaces the fixture's parser on the ramp, and has to happen before MakeOp hands the
    // parser to the operator.
    parser = CreateParser(kDpxClass);
    ASSERT_EQ(parser->OpenFile(Wide(Path("alpha.dpx")).c_str(), 1), S_OK);
    MakeOp();
    tagKQGRAPHDATA data{};
    ASSERT_EQ(Request(KQREQUEST_Expression, &data), S_OK);
    Com<IKQExpression> expression = Query<IKQExpression>(data.pUnkResult, IID_IKQExpression);
    tagKQExprType* type = nullptr;
    ASSERT_EQ(expression->GetType(&type), S_OK);
    EXPECT_EQ(type->ulFlags, 3u);
    data.pUnkResult->Release();
}

TEST_F(FileParserOp, AParserWithoutAnImageStreamIsRefused)
{
    ASSERT_EQ(CFileParserOp::CreateInstance(op.put()), S_OK);
    SoundOnlyParser sound;
    EXPECT_EQ(op->SetParser(&sound), E_FAIL);
    tagKQGRAPHDATA data{};
    EXPECT_EQ(op->RequestData(nullptr, nullptr, &data), E_POINTER);
    // A refused parser is still held: the operator must go before it does.
    op.reset();
}

TEST_F(FileParserOp, SettingsReachTheParserAndTellTheGraphOnce)
{
    MakeOp();
    ASSERT_EQ(op->OutputPort()->Connect(&listener, 0), S_OK);

    void* block = nullptr;
    ULONG size = 0;
    // A second parser on the same file supplies the settings block, so the parser under test meets
    // the settings only through the operator.
    Com<IKQMediaFileParser> reader = CreateParser(kDpxClass);
    ASSERT_EQ(reader->OpenFile(Wide(Path("ramp.dpx")).c_str(), 1), S_OK);
    ASSERT_EQ(reader->EditSettings(0, &block, &size), S_OK);
    Com<IKQParserSourceInfo> info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
    LONG h, m, s, f;
    double rate;
    BYTE drop;
    // The time code is readable before the change, which shows that the later failure comes from
    // the setting and not from the file.
    ASSERT_EQ(info->GetTimecode(&h, &m, &s, &f, &rate, &drop), S_OK);
    static_cast<std::uint8_t*>(block)[6] = 0; // import time code off
    EXPECT_EQ(op->SetSettings(block, size), S_OK);
    ASSERT_EQ(listener.received.size(), 1u);
    EXPECT_EQ(listener.received[0].idNotification, KQNOTIFY_DIRTY);
    // Only this bit is checked, and other flags may be set beside it.
    EXPECT_EQ(listener.received[0].dwFlags & 8u, 8u);
    // The operator works on the very parser the fixture holds, so the interface queried earlier
    // sees the new setting without another open.
    EXPECT_EQ(info->GetTimecode(&h, &m, &s, &f, &rate, &drop), E_FAIL);

    // A block the parser refuses is answered with its failure, and the graph hears nothing.
    EXPECT_EQ(op->SetSettings(block, 433), E_INVALIDARG);
    // The one notification is still that of the accepted settings.
    EXPECT_EQ(listener.received.size(), 1u);
    // The block from EditSettings belongs to the caller and is freed with the COM task allocator.
    CoTaskMemFree(block);
}

} // namespace

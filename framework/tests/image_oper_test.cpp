/*
 * Puts an image operator between recording peers and checks which requests it refuses, handles or
 * passes to its inputs, and which notifications leave through its output. DispatchRig does the
 * wiring; a test scripts the peers or the handler results, calls the operator directly and then
 * reads what was recorded. Records pile up for as long as a rig lives, so tests clear them before
 * a step whose count matters. The resource tests need no graph: they register strings and a bitmap
 * under a module handle of their own and read them back through the operator, by direct call and
 * by dispatch.
 */
#include "image_oper_support.h"
#include "packed_bitmap.h"

#include <platform/resource.h>

#include <string>

#include <gtest/gtest.h>

namespace dispatch_tests {

using namespace image_oper_tests;

using CDispatchOper = CRecordingOper<CKQBaseImageOper>;

// An image operator with three inputs, each fed by a peer, and one output read by a peer.
struct DispatchRig {
    DispatchRig()
    {
        for (int i = 0; i < 3; ++i) {
            // Ports are numbered in the order they are created, so A is 0, B is 1 and C is 2, and
            // inputs[i] is the peer feeding port i.
            oper->CreateInputPort(i == 0 ? L"A" : i == 1 ? L"B" : L"C", 32, 0, nullptr);
            inputs.push_back(CPeer::Create(false, true));
            Connect(inputs.back()->GetOutputPort(0), oper->GetInputPort(i));
        }
        oper->CreateOutputPort(L"Out", 32, 0, nullptr);
        Connect(oper->GetOutputPort(0), consumer->GetInputPort(0));
    }
    ~DispatchRig()
    {
        // Each peer cuts its end of the link before it is released. The operator cuts its own ends
        // last, just before its own release.
        for (CPeer* peer : inputs) {
            peer->GetOutputPort(0)->Disconnect(nullptr);
            peer->Release();
        }
        consumer->GetInputPort(0)->Disconnect(nullptr);
        consumer->Release();
        for (ULONG i = 0; i < oper->GetNumInputPorts(); ++i)
            oper->GetInputPort(i)->Disconnect(nullptr);
        oper->GetOutputPort(0)->Disconnect(nullptr);
        oper->Release();
    }
    // The rig owns raw pointers that its destructor releases, so a copy would release them twice.
    DispatchRig(const DispatchRig&) = delete;
    DispatchRig& operator=(const DispatchRig&) = delete;

    // The member initialisers run before the constructor body, so the operator and the consumer
    // already exist when the wiring starts.
    CDispatchOper* oper = new CDispatchOper;
    std::vector<CPeer*> inputs;
    CPeer* consumer = CPeer::Create(true, false);
};

TEST(ImageOperDispatch, SubRequestsAreRefusedAndEmptyOnesReachTheHandler)
{
    DispatchRig rig;
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    // A request is refused when plAbort points to a number other than zero. Here 2 gives
    // KQ_E_NOTSERVEDHERE for all three kinds, while the 0 further down lets the image request
    // through.
    LONG count = 2;
    for (const GUID& kind : {KQREQUEST_Image, KQREQUEST_Image2, KQREQUEST_Expression}) {
        tagKQGRAPHPARAM param = Request(kind, 0.0, 1.0);
        param.plAbort = &count;
        EXPECT_EQ(rig.oper->OnRequestData(nullptr, &param, &data), KQ_E_NOTSERVEDHERE);
    }
    // Both counters only ever go up, so a sum of zero proves that neither handler was called.
    EXPECT_EQ(rig.oper->images + rig.oper->expressions, 0);

    LONG none = 0;
    tagKQGRAPHPARAM param = Request(KQREQUEST_Image, 0.0, 1.0);
    param.plAbort = &none;
    EXPECT_EQ(rig.oper->OnRequestData(nullptr, &param, &data), S_OK);
    // The earlier refusals left the counter at zero, so this 1 belongs to the request with the
    // zero count alone.
    EXPECT_EQ(rig.oper->images, 1);
    // A null request and a null data pointer are both answered with E_POINTER.
    EXPECT_EQ(rig.oper->OnRequestData(nullptr, nullptr, &data), E_POINTER);
    EXPECT_EQ(rig.oper->OnRequestData(nullptr, &param, nullptr), E_POINTER);
}

TEST(ImageOperDispatch, AnImageHandlerThatProducedNothingAnswersFalse)
{
    DispatchRig rig;
    // The handler's error must not reach the caller: the operator turns KQ_E_NOIMAGE into S_FALSE,
    // the same answer as when nobody serves the request.
    rig.oper->imageResult = KQ_E_NOIMAGE;
    tagKQGRAPHPARAM param = Request(KQREQUEST_Image2, 0.0, 1.0);
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    EXPECT_EQ(rig.oper->OnRequestData(nullptr, &param, &data), S_FALSE);
    // Exactly one call shows that the operator did not try the handler again after it came back
    // empty.
    EXPECT_EQ(rig.oper->images, 1);
}

TEST(ImageOperDispatch, PassThroughAsksTheNextInputWithTheUntouchedRequest)
{
    DispatchRig rig;
    // The first input narrows the span and declines; the second serves.
    rig.inputs[0]->answer = [](tagKQGRAPHPARAM* param, tagKQGRAPHDATA*) {
        // The change is made in place, on the struct the operator passed in. If the operator
        // handed that same struct to the next input, B would see a stop of 0.25 and flags 0x777 in
        // place of 3.0 and 0x10.
        param->tsSpan.stop.seconds = 0.25;
        param->dwFlags = 0x777;
        return S_FALSE;
    };
    rig.inputs[1]->answer = [](tagKQGRAPHPARAM*, tagKQGRAPHDATA*) { return S_OK; };
    // A made-up kind, which stands for requests the operator has no handler for.
    const GUID other = {0x1234, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    for (const GUID& kind : {other, KQGRAPHREQUEST_BOUNDS, KQREQUEST_RenderStart}) {
        // Cleared for each kind, so that the size of 1 below counts this round only.
        for (CPeer* peer : rig.inputs)
            peer->requests.clear();
        tagKQGRAPHPARAM param = Request(kind, 2.0, 3.0);
        param.dwFlags = 0x10;
        tagKQGRAPHDATA data;
        KQGraphDataInit(&data);
        EXPECT_EQ(rig.oper->OnRequestData(nullptr, &param, &data), S_OK);
        // This must be an ASSERT, because the following lines index the first element.
        ASSERT_EQ(rig.inputs[1]->requests.size(), 1u);
        EXPECT_EQ(rig.inputs[1]->requests[0].tsSpan.stop.seconds, 3.0);
        EXPECT_EQ(rig.inputs[1]->requests[0].dwFlags, 0x10u);
        // S_OK from B ends the walk, so C is not asked.
        EXPECT_TRUE(rig.inputs[2]->requests.empty());
    }

    // A failure of the first input is the answer; no later input is asked.
    rig.inputs[0]->answer = [](tagKQGRAPHPARAM*, tagKQGRAPHDATA*) { return E_ACCESSDENIED; };
    rig.inputs[1]->requests.clear();
    tagKQGRAPHPARAM param = Request(other, 0.0, 1.0);
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    EXPECT_EQ(rig.oper->OnRequestData(nullptr, &param, &data), E_ACCESSDENIED);
    EXPECT_TRUE(rig.inputs[1]->requests.empty());
}

TEST(ImageOperDispatch, WithoutInputsOrServersTheAnswerIsFalse)
{
    // This operator has no ports at all, so there is no input to pass the request to.
    CDispatchOper* lone = new CDispatchOper;
    tagKQGRAPHPARAM param = Request(KQREQUEST_Image, 0.0, 1.0);
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    EXPECT_EQ(lone->OnRequestData(nullptr, &param, &data), S_FALSE);
    lone->Release();

    DispatchRig rig;
    for (CPeer* peer : rig.inputs)
        peer->answer = [](tagKQGRAPHPARAM*, tagKQGRAPHDATA*) { return S_FALSE; };
    EXPECT_EQ(rig.oper->OnRequestData(nullptr, &param, &data), S_FALSE);
    // C comes last, so its single request shows that the walk went past both refusals before it
    // and asked C just once.
    EXPECT_EQ(rig.inputs[2]->requests.size(), 1u);
}

TEST(ImageOperNotify, InputChangesReachTheHookAndAreForwardedUnlessHeldBack)
{
    DispatchRig rig;
    // Operator time is graph time less the start time. With a start of 10, the change from 12 to
    // 13 below becomes 2 to 3, well inside the duration of 20.
    rig.oper->OnSetStartTime(10.0);
    rig.oper->OnSetDuration(20.0);
    rig.consumer->notifications.clear();
    // Each case pairs the flags of the incoming change and the result of the hook with the number
    // of notifications expected at the consumer.
    struct Case {
        DWORD flags;
        HRESULT hook;
        size_t forwarded;
    } cases[] = {{0, S_OK, 1}, {0, S_FALSE, 0}, {KQNOTIFYFLAG_NOFORWARD, S_OK, 0}};
    for (const Case& c : cases) {
        rig.consumer->notifications.clear();
        rig.oper->changes.clear();
        rig.oper->inputHook = c.hook;
        tagKQGRAPHNOTIFICATION change;
        KQGraphNotificationInit(&change, CKQTimeSpan(12.0, 13.0), KQNOTIFY_DIRTY);
        // Added with OR, so that flags set by the initialisation are kept.
        change.dwFlags |= c.flags;
        // Sent from the output port of the peer, so the change travels over the connection and
        // enters the operator at input B as it would in a running graph.
        ASSERT_EQ(rig.inputs[1]->GetOutputPort(0)->Notify(nullptr, &change), S_OK);
        // The hook is reached in all three cases. Neither the flag nor S_FALSE hides the change
        // from the operator; they only stop it from going further.
        ASSERT_EQ(rig.oper->changes.size(), 1u);
        EXPECT_EQ(rig.oper->changes[0], CKQSpan(2.0, 3.0)); // in operator time
        EXPECT_EQ(rig.consumer->notifications.size(), c.forwarded);
    }

    // The operator's own change with flag 0x10000 stays with it.
    rig.consumer->notifications.clear();
    tagKQGRAPHNOTIFICATION own;
    KQGraphNotificationInit(&own, CKQTimeSpan(12.0, 13.0), KQNOTIFY_DIRTY);
    own.dwFlags |= KQNOTIFYFLAG_NOFORWARD;
    EXPECT_EQ(rig.oper->OnNotify(nullptr, &own), S_OK);
    EXPECT_TRUE(rig.consumer->notifications.empty());
    // The same notification without the flag does go out, which shows that the flag alone held it
    // back before.
    own.dwFlags = 0;
    EXPECT_EQ(rig.oper->OnNotify(nullptr, &own), S_OK);
    EXPECT_EQ(rig.consumer->notifications.size(), 1u);
    EXPECT_EQ(rig.oper->OnNotify(nullptr, nullptr), E_POINTER);
}

TEST(ImageOperNotify, RenderFrameNoticeCoversOneFrameAndNoneAtRateZero)
{
    DispatchRig rig;
    // At 25 ticks a second one frame lasts 0.04 s. A start time of 4 moves operator time 1.0 to
    // 5.0 in the graph, so the notice runs from 5.0 to 5.04. The second argument, 99.0, does not
    // show in the span.
    rig.oper->SetTicks(25.0);
    rig.oper->OnSetStartTime(4.0);
    rig.consumer->notifications.clear();
    EXPECT_EQ(rig.oper->OnRenderFrame(1.0, 99.0), S_OK);
    ASSERT_EQ(rig.consumer->notifications.size(), 1u);
    // This reference points into the recorded vector and is valid only until the clear below, so
    // the checks on it have to stay above that.
    const tagKQGRAPHNOTIFICATION& sent = rig.consumer->notifications[0];
    EXPECT_EQ(sent.idNotification, KQNOTIFY_RenderFrame);
    EXPECT_TRUE(sent.dwFlags & KQNOTIFYFLAG_INTRINSIC);
    EXPECT_DOUBLE_EQ(sent.tsSpan.start.seconds, 5.0);
    EXPECT_DOUBLE_EQ(sent.tsSpan.stop.seconds, 5.04);

    rig.consumer->notifications.clear();
    // A rate of zero gives no frame length, since 1 divided by it is undefined, and so no notice
    // is sent.
    rig.oper->SetTicks(0.0);
    rig.oper->SendRenderFrameNotificationUpstream(1.0);
    EXPECT_TRUE(rig.consumer->notifications.empty());
}

TEST(ImageOperDispatch, NamedPortsReachTheirPeers)
{
    DispatchRig rig;
    EXPECT_EQ(rig.oper->GetInputPortA(), rig.oper->GetInputPort(0));
    EXPECT_EQ(rig.oper->GetInputPortB(), rig.oper->GetInputPort(1));
    // This getter returns a counted reference, hence the Release two lines down. The plain getters
    // above only lend the port.
    CKQPortIn* b = rig.oper->GetInputPortBReference();
    ASSERT_EQ(b, rig.oper->GetInputPort(1));
    b->Release();
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    tagKQGRAPHPARAM param = Request(KQREQUEST_Image, 0.0, 1.0);
    EXPECT_EQ(rig.oper->RequestInputPortB(&param, &data), S_OK);
    EXPECT_EQ(rig.oper->RequestMainInputPort(&param, &data), S_OK);
    // A's one request comes from the main input call and B's from the call for port B. C stays
    // empty, so neither call walked on to other inputs.
    EXPECT_EQ(rig.inputs[0]->requests.size(), 1u);
    EXPECT_EQ(rig.inputs[1]->requests.size(), 1u);
    EXPECT_TRUE(rig.inputs[2]->requests.empty());
    tagKQGRAPHNOTIFICATION notice;
    KQGraphNotificationInit(&notice, CKQTimeSpan(0.0, 1.0), KQNOTIFY_DIRTY);
    rig.oper->NotifyMainOutputPort(&notice);
    EXPECT_EQ(rig.consumer->notifications.size(), 1u);
}

TEST(ImageOperSolo, SettingTheSameValueLeavesTheOperatorClean)
{
    DispatchRig rig;
    // Building the rig may have left the operator dirty, so the flag is cleared before it is
    // tested.
    rig.oper->SetDirtyState(0);
    // Solo is off from the start, so this sets the value it already has and must not mark the
    // operator as changed. Setting TRUE afterwards is a real change and does.
    rig.oper->SetSolo(FALSE);
    EXPECT_FALSE(rig.oper->IsDirtyFlagSet());
    rig.oper->SetSolo(TRUE);
    EXPECT_TRUE(rig.oper->GetSolo());
    EXPECT_TRUE(rig.oper->IsDirtyFlagSet());
}

// An operator whose module holds its name and its thumbnail.
class CNamedOper final : public CKQBaseImageOper {
public:
    HRESULT GetClassID(CLSID* clsid) override { return *clsid = CLSID_TestImageOper, S_OK; }
    // The address of a static object serves as a module handle that no other live object shares.
    // The registrations in the fixture below use the same address, and that is how the operator's
    // lookups find them.
    HINSTANCE GetResourceInstance() override { return reinterpret_cast<HINSTANCE>(&s_anchor); }
    UINT OnGetThumbnailResourceId() override { return thumbnailId; }
    UINT OnGetUserNameResourceId() override { return nameId; }
    // Zero, here and in nameId, means that the module has no such resource.
    UINT thumbnailId = 0;
    UINT nameId = 0;
    static int s_anchor;
};
int CNamedOper::s_anchor;

// Registers two strings and one bitmap before each test and takes them out again afterwards, so
// that one test's resources do not reach the next.
class ImageOperResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        HINSTANCE module = reinterpret_cast<HINSTANCE>(&CNamedOper::s_anchor);
        // The table holds pointers into the two string members, so these must stay unchanged until
        // TearDown has unregistered the table.
        const platform::StringResource texts[] = {{40, exact.c_str()}, {41, longer.c_str()}};
        platform::RegisterStringTable(module, texts, std::size(texts));
        // The colour arguments are given blue, green, red; the thumbnail test reads them back from
        // the image as 200, 20, 10.
        const std::vector<BYTE> dib = pendra_test::PackedBitmap(4, 4, 10, 20, 200);
        platform::RegisterBitmapResource(module, 42, dib.data(), dib.size());
    }
    void TearDown() override
    {
        // The registrations are global and outlive the fixture unless they are removed here.
        platform::UnregisterStringTable(reinterpret_cast<HINSTANCE>(&CNamedOper::s_anchor));
        platform::UnregisterBitmapResources(reinterpret_cast<HINSTANCE>(&CNamedOper::s_anchor));
        oper->Release();
    }
    // One name has exactly the longest length that comes back whole; the other is 41 characters
    // over it.
    std::wstring exact = std::wstring(259, L'n');
    std::wstring longer = std::wstring(300, L'x');
    CNamedOper* oper = new CNamedOper;
};

TEST_F(ImageOperResources, UserNamesComeFromTheModuleUpTo259Characters)
{
    EXPECT_EQ(oper->GetUserNameW(nullptr), E_POINTER);
    struct Case {
        // Resource 40 returns all its 259 characters, while 41 holds 300 and comes back as the
        // first 259, still with S_OK.
        UINT id;
        std::wstring expected;
    } cases[] = {{40, exact}, {41, std::wstring(259, L'x')}};
    for (const Case& c : cases) {
        oper->nameId = c.id;
        wchar_t* name = nullptr;
        ASSERT_EQ(oper->GetUserNameW(&name), S_OK);
        EXPECT_EQ(std::wstring(name), c.expected);
        // The name is allocated for the caller, who frees it with CoTaskMemFree.
        CoTaskMemFree(name);
    }
    // Without a resource the component's own name answers.
    oper->nameId = 0;
    wchar_t* name = nullptr;
    wchar_t* plain = nullptr;
    ASSERT_EQ(oper->GetUserNameW(&name), S_OK);
    // The qualified call goes straight to the component class and skips the resource lookup, which
    // gives the value to compare with.
    ASSERT_EQ(oper->COleComponentEx::GetUserNameW(&plain), S_OK);
    EXPECT_EQ(std::wstring(name), std::wstring(plain));
    CoTaskMemFree(name);
    CoTaskMemFree(plain);
}

TEST_F(ImageOperResources, TheThumbnailIsTheModulesBitmapAndReachableByDispatch)
{
    IKQImage* image = nullptr;
    ASSERT_EQ(CKQBaseImageOper::CreateNewImage(VEMTUID_RGBA_RAW_32, 4, 4, &image), S_OK);
    LONG width = 0, height = 0;
    image->GetSize(&width, &height);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 4);
    GUID format = GUID_NULL;
    image->GetFormat(&format);
    EXPECT_EQ(format, VEMTUID_RGBA_RAW_32);
    // The image needs pixel memory before a thumbnail can be drawn into it and read back.
    ASSERT_TRUE(SUCCEEDED(image->Allocate(4, 4)));
    EXPECT_EQ(oper->GetKQThumbnail(nullptr), E_POINTER);
    // The resource id is still 0 here. An operator without a thumbnail says E_NOTIMPL and does not
    // report success over an unfilled image.
    EXPECT_EQ(oper->GetKQThumbnail(image), E_NOTIMPL); // no thumbnail resource

    oper->thumbnailId = 42;
    DISPID id = 0;
    // GetIDsOfNames takes a pointer to non-const text, hence the cast.
    LPOLESTR name = const_cast<LPOLESTR>(L"KQThumbnail");
    ASSERT_EQ(oper->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, KQDISPID_KQThumbnail);
    VARIANT arg;
    arg.vt = VT_UNKNOWN;
    // The variant borrows the image and is not cleared, so the one reference remains with the test
    // and is released below.
    arg.punkVal = image;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(oper->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    // The S_OK from Invoke only says that the call was made. The method's own HRESULT comes back
    // in the result, as a VT_ERROR whose scode is S_OK.
    EXPECT_EQ(result.vt, VT_ERROR);
    EXPECT_EQ(result.scode, S_OK);
    void* memory = nullptr;
    ASSERT_EQ(image->GetPixels(&memory), S_OK);
    const BYTE* pixel = static_cast<const BYTE*>(memory);
    EXPECT_EQ(pixel[0], 200); // red first in the image
    EXPECT_EQ(pixel[1], 20);
    EXPECT_EQ(pixel[2], 10);
    image->Release();

    // "Solo" is a dispatch property.
    name = const_cast<LPOLESTR>(L"Solo");
    ASSERT_EQ(oper->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 1008);
    VARIANT solo;
    solo.vt = VT_BOOL;
    solo.boolVal = VARIANT_TRUE;
    // A property put through Invoke has to name its value argument DISPID_PROPERTYPUT, which is
    // why one named argument is passed.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&solo, &named, 1, 1};
    ASSERT_EQ(oper->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
    EXPECT_TRUE(oper->GetSolo());
}

} // namespace dispatch_tests

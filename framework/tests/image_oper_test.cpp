#include "image_oper_support.h"

#include <gtest/gtest.h>

namespace dispatch_tests {

using namespace image_oper_tests;

using CDispatchOper = CRecordingOper<CKQBaseImageOper>;

// An image operator with three inputs, each fed by a peer, and one output read by a peer.
struct DispatchRig {
    DispatchRig()
    {
        for (int i = 0; i < 3; ++i) {
            oper->CreateInputPort(i == 0 ? L"A" : i == 1 ? L"B" : L"C", 32, 0, nullptr);
            inputs.push_back(CPeer::Create(false, true));
            Connect(inputs.back()->GetOutputPort(0), oper->GetInputPort(i));
        }
        oper->CreateOutputPort(L"Out", 32, 0, nullptr);
        Connect(oper->GetOutputPort(0), consumer->GetInputPort(0));
    }
    ~DispatchRig()
    {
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
    DispatchRig(const DispatchRig&) = delete;
    DispatchRig& operator=(const DispatchRig&) = delete;

    CDispatchOper* oper = new CDispatchOper;
    std::vector<CPeer*> inputs;
    CPeer* consumer = CPeer::Create(true, false);
};

TEST(ImageOperDispatch, SubRequestsAreRefusedAndEmptyOnesReachTheHandler)
{
    DispatchRig rig;
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    LONG count = 2;
    for (const GUID& kind : {KQREQUEST_Image, KQREQUEST_Image2, KQREQUEST_Expression}) {
        tagKQGRAPHPARAM param = Request(kind, 0.0, 1.0);
        param.plAbort = &count;
        EXPECT_EQ(rig.oper->OnRequestData(nullptr, &param, &data), KQ_E_NOTSERVEDHERE);
    }
    EXPECT_EQ(rig.oper->images + rig.oper->expressions, 0);

    LONG none = 0;
    tagKQGRAPHPARAM param = Request(KQREQUEST_Image, 0.0, 1.0);
    param.plAbort = &none;
    EXPECT_EQ(rig.oper->OnRequestData(nullptr, &param, &data), S_OK);
    EXPECT_EQ(rig.oper->images, 1);
    EXPECT_EQ(rig.oper->OnRequestData(nullptr, nullptr, &data), E_POINTER);
    EXPECT_EQ(rig.oper->OnRequestData(nullptr, &param, nullptr), E_POINTER);
}

TEST(ImageOperDispatch, AnImageHandlerThatProducedNothingAnswersFalse)
{
    DispatchRig rig;
    rig.oper->imageResult = KQ_E_NOIMAGE;
    tagKQGRAPHPARAM param = Request(KQREQUEST_Image2, 0.0, 1.0);
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    EXPECT_EQ(rig.oper->OnRequestData(nullptr, &param, &data), S_FALSE);
    EXPECT_EQ(rig.oper->images, 1);
}

TEST(ImageOperDispatch, PassThroughAsksTheNextInputWithTheUntouchedRequest)
{
    DispatchRig rig;
    // The first input narrows the span and declines; the second serves.
    rig.inputs[0]->answer = [](tagKQGRAPHPARAM* param, tagKQGRAPHDATA*) {
        param->tsSpan.stop.seconds = 0.25;
        param->dwFlags = 0x777;
        return S_FALSE;
    };
    rig.inputs[1]->answer = [](tagKQGRAPHPARAM*, tagKQGRAPHDATA*) { return S_OK; };
    const GUID other = {0x1234, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    for (const GUID& kind : {other, KQGRAPHREQUEST_BOUNDS, KQREQUEST_RenderStart}) {
        for (CPeer* peer : rig.inputs)
            peer->requests.clear();
        tagKQGRAPHPARAM param = Request(kind, 2.0, 3.0);
        param.dwFlags = 0x10;
        tagKQGRAPHDATA data;
        KQGraphDataInit(&data);
        EXPECT_EQ(rig.oper->OnRequestData(nullptr, &param, &data), S_OK);
        ASSERT_EQ(rig.inputs[1]->requests.size(), 1u);
        EXPECT_EQ(rig.inputs[1]->requests[0].tsSpan.stop.seconds, 3.0);
        EXPECT_EQ(rig.inputs[1]->requests[0].dwFlags, 0x10u);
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
    EXPECT_EQ(rig.inputs[2]->requests.size(), 1u);
}

TEST(ImageOperNotify, InputChangesReachTheHookAndAreForwardedUnlessHeldBack)
{
    DispatchRig rig;
    rig.oper->OnSetStartTime(10.0);
    rig.oper->OnSetDuration(20.0);
    rig.consumer->notifications.clear();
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
        change.dwFlags |= c.flags;
        ASSERT_EQ(rig.inputs[1]->GetOutputPort(0)->Notify(nullptr, &change), S_OK);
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
    own.dwFlags = 0;
    EXPECT_EQ(rig.oper->OnNotify(nullptr, &own), S_OK);
    EXPECT_EQ(rig.consumer->notifications.size(), 1u);
    EXPECT_EQ(rig.oper->OnNotify(nullptr, nullptr), E_POINTER);
}

TEST(ImageOperNotify, RenderFrameNoticeCoversOneFrameAndNoneAtRateZero)
{
    DispatchRig rig;
    rig.oper->SetTicks(25.0);
    rig.oper->OnSetStartTime(4.0);
    rig.consumer->notifications.clear();
    EXPECT_EQ(rig.oper->OnRenderFrame(1.0, 99.0), S_OK);
    ASSERT_EQ(rig.consumer->notifications.size(), 1u);
    const tagKQGRAPHNOTIFICATION& sent = rig.consumer->notifications[0];
    EXPECT_EQ(sent.idNotification, KQNOTIFY_RenderFrame);
    EXPECT_TRUE(sent.dwFlags & KQNOTIFYFLAG_INTRINSIC);
    EXPECT_DOUBLE_EQ(sent.tsSpan.start.seconds, 5.0);
    EXPECT_DOUBLE_EQ(sent.tsSpan.stop.seconds, 5.04);

    rig.consumer->notifications.clear();
    rig.oper->SetTicks(0.0);
    rig.oper->SendRenderFrameNotificationUpstream(1.0);
    EXPECT_TRUE(rig.consumer->notifications.empty());
}

TEST(ImageOperSolo, SettingTheSameValueLeavesTheOperatorClean)
{
    DispatchRig rig;
    rig.oper->SetDirtyState(0);
    rig.oper->SetSolo(FALSE);
    EXPECT_FALSE(rig.oper->IsDirtyFlagSet());
    rig.oper->SetSolo(TRUE);
    EXPECT_TRUE(rig.oper->GetSolo());
    EXPECT_TRUE(rig.oper->IsDirtyFlagSet());
}

} // namespace dispatch_tests

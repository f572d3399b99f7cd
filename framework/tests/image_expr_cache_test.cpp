/*
 * Follows expression requests through an operator's cache: GetSubExpression answers from a cached
 * tree where it can and otherwise has the scripted operator produce one. CExprOper counts its
 * productions and records the spans asked of it, so a test tells a hit from a miss by the count
 * and a shared tree from a copy by comparing pointers. Expressions are reference counted, and
 * Answer gives back the reference that each request handed out. The number of image format keys is
 * shared by all operators, so it is compared with a starting value and not with a constant.
 */
#include "image_oper_support.h"

#include <gtest/gtest.h>

namespace expr_cache_tests {

using namespace image_oper_tests;

// Produces a tree root (storage offset 5) -> middle (7) -> source (1, a
// source expression) for every expression request, counting them.
class CExprOper final : public CScriptedOper<> {
public:
    HRESULT OnRequestExpression(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        ++produced;
        asked.push_back(CKQTimeSpan(param->tsSpan));
        CKQExpression* root = Make(5, 0);
        CKQExpression* middle = Make(7, 0);
        // Made once and put into every tree, which lets the tests recognise the source by its
        // address. The operator keeps its own reference until its destructor.
        if (!source)
            source = Make(1, KQEXPR_FLAG_SOURCE);
        middle->Add(static_cast<IKQExpression*>(source));
        root->Add(static_cast<IKQExpression*>(middle));
        // The tree holds middle from here on, so the creating reference is given up. The one on
        // root is not released: it passes to the caller through pUnkResult.
        middle->Release();
        data->pUnkResult = static_cast<IKQExpression*>(root);
        return S_OK;
    }
    ~CExprOper() override
    {
        if (source)
            source->Release();
    }
    static CKQExpression* Make(ULONG offset, ULONG flags)
    {
        tagKQExprType type{};
        type.ulStgOffset = offset;
        type.ulFlags = flags;
        // Mode 4 counts as real-time playable. The playability test changes one node to 1 to get
        // the opposite answer.
        type.ulMode = 4;
        CKQExpression* expression = nullptr;
        CKQExpression::CreateInstance(nullptr, type, &expression);
        return expression;
    }

    int produced = 0;
    std::vector<CKQTimeSpan> asked;
    CKQExpression* source = nullptr;
};

using Rig = CacheRig<CExprOper>;

const GUID A = Content(1);
const GUID B = Content(2);

tagKQGRAPHIMAGEPARAM Frames(LONG first, LONG stop, DWORD flags = 0, LONG rasterWidth = 64)
{
    tagKQGRAPHIMAGEPARAM param{};
    // Positions are frames at 25 a second, so Frames(0, 50) asks for seconds 0 to 2.
    KQGraphParamInit(&param, CKQTimeSpan(KQTF_VIDEO_FRAMES, first, stop, 25.0));
    param.cbSize = 184;
    param.idRequest = KQREQUEST_Expression;
    param.dwFlags = flags;
    param.lRasterWidth = rasterWidth;
    param.lRasterHeight = 36;
    return param;
}

// The sub-expression for the request, with its type's storage offset.
struct Answer {
    HRESULT hr = E_FAIL;
    IKQExpression* expression = nullptr;
    ULONG offset = 0;
    double stop = 0.0;
    // Releases the reference received from GetSubExpression. A copied Answer would release it
    // twice, so it is passed by reference.
    ~Answer()
    {
        if (expression)
            expression->Release();
    }
};

void Ask(CExprOper* oper, tagKQGRAPHIMAGEPARAM param, Answer& answer)
{
    // The request is a copy because GetSubExpression may shorten its stop, and answer.stop reports
    // the result. Pass a new Answer each time, as a pointer already in it would be overwritten
    // without a release.
    tagKQExprType* type = nullptr;
    answer.hr = oper->GetSubExpression(&param, answer.expression, type);
    answer.offset = type ? type->ulStgOffset : 0;
    answer.stop = param.tsSpan.stop.seconds;
}

IKQExpression* Child(IKQExpression* expression)
{
    IKQExpression* child = nullptr;
    expression->GetAt(0, &child);
    // What is returned is therefore a borrowed pointer, valid only while the parent lives.
    child->Release(); // the parent keeps it
    return child;
}

TEST(ImageExprCache, ALaterStartGetsAShiftedCopyAndTheSameStartTheCachedTree)
{
    Rig rig;
    rig.oper->Script({{0, 4, kNoSource, A}});
    ASSERT_EQ(rig.oper->Refresh(), S_OK);

    Answer first;
    Ask(rig.oper, Frames(0, 50), first);
    ASSERT_EQ(first.hr, S_OK);
    EXPECT_DOUBLE_EQ(first.stop, 2.0);
    // The producing request reached to the end of the slice.
    ASSERT_EQ(rig.oper->asked.size(), 1u);
    // The request ended at second 2, but the operator was asked for the whole slice up to 4. This
    // is what lets the cached tree serve later starts as well.
    EXPECT_DOUBLE_EQ(rig.oper->asked[0].GetStop().GetSeconds(), 4.0);

    Answer shifted;
    // Starting 3 frames later adds 3 to the storage offsets, 5 to 8 and 7 to 10, in a copy of the
    // tree. The source node is not copied: both trees hold the same one.
    Ask(rig.oper, Frames(3, 53), shifted);
    ASSERT_EQ(shifted.hr, S_OK);
    EXPECT_EQ(rig.oper->produced, 1);
    EXPECT_NE(shifted.expression, first.expression);
    EXPECT_EQ(shifted.offset, 8u);
    IKQExpression* middle = Child(shifted.expression);
    tagKQExprType* type = nullptr;
    middle->GetType(&type);
    EXPECT_EQ(type->ulStgOffset, 10u);
    EXPECT_EQ(Child(middle), static_cast<IKQExpression*>(rig.oper->source));
    EXPECT_EQ(Child(Child(first.expression)), static_cast<IKQExpression*>(rig.oper->source));

    Answer same;
    Ask(rig.oper, Frames(0, 50), same);
    // The same pointer with offset 5 shows that making the shifted copy left the cached tree
    // unchanged.
    EXPECT_EQ(same.expression, first.expression);
    EXPECT_EQ(same.offset, 5u);
}

TEST(ImageExprCache, ARequestOverTwoSlicesIsCutToTheFirst)
{
    Rig rig;
    rig.oper->Script({{0, 2, kNoSource, A}, {2, 4, kNoSource, B}});
    ASSERT_EQ(rig.oper->Refresh(), S_OK);
    Answer answer;
    // 100 frames reach second 4, but the content changes at 2. Both the answer and the span asked
    // of the operator stop there.
    Ask(rig.oper, Frames(0, 100), answer);
    ASSERT_EQ(answer.hr, S_OK);
    EXPECT_DOUBLE_EQ(answer.stop, 2.0);
    EXPECT_DOUBLE_EQ(rig.oper->asked[0].GetStop().GetSeconds(), 2.0);

    // Where no alias is, nothing is produced.
    Answer none;
    // Frame 150 is second 6, past the last alias at 4.
    Ask(rig.oper, Frames(150, 160), none);
    EXPECT_EQ(none.hr, S_FALSE);
    EXPECT_EQ(none.expression, nullptr);
}

TEST(ImageExprCache, DoNotCacheProducesEveryTime)
{
    Rig rig;
    rig.oper->Script({{0, 4, kNoSource, A}});
    ASSERT_EQ(rig.oper->Refresh(), S_OK);
    for (int i = 0; i < 2; ++i) {
        Answer answer;
        // Flag 0x10 bypasses the cache, so two equal requests produce twice.
        Ask(rig.oper, Frames(0, 50, 0x10), answer);
        EXPECT_EQ(answer.hr, S_OK);
    }
    EXPECT_EQ(rig.oper->produced, 2);
}

TEST(ImageExprCache, OneKeyPerImageFormatGoesWhenEveryCacheIsFlushed)
{
    // The count is static and may already include keys held elsewhere, so the checks are relative
    // to it.
    const ULONG before = CKQBaseImageOperEx::GetNumImageFormatKeys();
    Rig first;
    Rig second;
    for (CExprOper* oper : {first.oper, second.oper}) {
        oper->Script({{0, 4, kNoSource, A}});
        ASSERT_EQ(oper->Refresh(), S_OK);
        Answer answer;
        Ask(oper, Frames(0, 50), answer);
    }
    // Two operators asking for the same format share one key. A raster width of 128 then adds a
    // second.
    EXPECT_EQ(CKQBaseImageOperEx::GetNumImageFormatKeys(), before + 1);
    Answer other;
    Ask(first.oper, Frames(0, 50, 0, 128), other);
    EXPECT_EQ(CKQBaseImageOperEx::GetNumImageFormatKeys(), before + 2);

    // Drops the 128-wide key, which this operator alone used. The 64-wide one stays until the
    // second operator is flushed too.
    first.oper->FlushExprCache();
    EXPECT_EQ(CKQBaseImageOperEx::GetNumImageFormatKeys(), before + 1);
    second.oper->FlushExprCache();
    EXPECT_EQ(CKQBaseImageOperEx::GetNumImageFormatKeys(), before);
}

TEST(ImageExprCache, OnlyAnInvalidationWithLengthDropsCachedStretches)
{
    Rig rig;
    rig.oper->Script({{0, 4, kNoSource, A}});
    ASSERT_EQ(rig.oper->Refresh(), S_OK);
    Answer first;
    Ask(rig.oper, Frames(0, 50), first);
    // An empty span, and next a reversed one, remove nothing: the repeated request is still served
    // from the cache.
    rig.oper->OnInvalidateExpr(CKQTimeSpan(2.0, 2.0));
    rig.oper->OnInvalidateExpr(CKQTimeSpan(3.0, 1.0));
    Answer cached;
    Ask(rig.oper, Frames(0, 50), cached);
    EXPECT_EQ(rig.oper->produced, 1);

    // 0.04 s is a single frame, yet it drops the cached stretch around it, and the same request
    // has to produce again.
    rig.oper->OnInvalidateExpr(CKQTimeSpan(1.0, 1.04));
    Answer again;
    Ask(rig.oper, Frames(0, 50), again);
    EXPECT_EQ(again.hr, S_OK);
    EXPECT_EQ(rig.oper->produced, 2);
}

TEST(ImageExprCache, PlayabilityNeedsEveryNodeInARealTimeMode)
{
    CExprOper* oper = new CExprOper;
    CKQExpression* root = CExprOper::Make(0, 0);
    CKQExpression* leaf = CExprOper::Make(0, 0);
    root->Add(static_cast<IKQExpression*>(leaf));
    EXPECT_TRUE(CKQBaseImageOperEx::IsExprRtPlayable(root));
    tagKQExprType* type = nullptr;
    leaf->GetType(&type);
    // GetType hands out the expression's own type, not a copy, so this write changes the leaf
    // inside the tree. One node in another mode is enough to make the whole tree unplayable.
    type->ulMode = 1;
    EXPECT_FALSE(CKQBaseImageOperEx::IsExprRtPlayable(root));
    EXPECT_FALSE(CKQBaseImageOperEx::IsExprRtPlayable(nullptr));
    leaf->Release();
    root->Release();
    oper->Release();
}

} // namespace expr_cache_tests

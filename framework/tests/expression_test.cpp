/*
 * Checks how CKQExpression counts references, keeps its sub-expressions, clones itself and turns
 * into a source, and what CKQHALExprInfo answers when built from a file list or from one path. Two
 * helpers fill a type record and create an expression from it, so the test bodies deal only with
 * results. CountedUnknown objects on the stack serve as node, value and cache, and their refs
 * member shows what an expression holds at that moment. They must outlive the expressions that
 * point at them.
 */
#include <pendra/expression.h>

#include <corbel/file_list.h>
#include <corbel/file_parsers.h>

#include <tovaline_testing/com_doubles.h>

#include <gtest/gtest.h>

using platform::ComPtr;
using tovaline_test::CountedUnknown;

namespace {

// {C0DE0136-0000-4000-8000-000000000001}
const GUID kEffectType{0xC0DE0136, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

// Class 7 and flag 0x1 are nonzero so that a later change of either can be seen. The value pointer
// goes in as given; the kind tells the expression how to treat it.
tagKQExprType EffectType(DWORD kind = 0, void* value = nullptr)
{
    tagKQExprType type{};
    type.pValue = value;
    type.ulKind = kind;
    type.ulClass = 7;
    type.ulFlags = 0x1;
    type.idType = kEffectType;
    return type;
}

ComPtr<CKQExpression> NewExpression(IUnknown* node, const tagKQExprType& type)
{
    CKQExpression* made = nullptr;
    // EXPECT is used because ASSERT returns from a void function only, and this helper returns a
    // pointer.
    EXPECT_EQ(CKQExpression::CreateInstance(node, type, &made), S_OK);
    // The false argument makes the ComPtr take over the reference from CreateInstance. One more
    // AddRef here would keep the expression alive and its node count would not fall back to 1.
    return ComPtr<CKQExpression>(made, false);
}

TEST(Expressions, EachReferenceHoldsTheNodeAndTheValue)
{
    CountedUnknown node, value;
    {
        ComPtr<CKQExpression> expression = NewExpression(&node, EffectType(KQEXPRTYPE_KIND_INTERFACE, &value));
        EXPECT_EQ(node.refs, 3u); // held, plus the expression's one reference
        EXPECT_EQ(value.refs, 2u);
        ComPtr<IKQExpression> face;
        ASSERT_EQ(expression->QueryInterface(IID_IKQExpression, face.put_void()), S_OK);
        // The second reference to the expression, held by face, raises the node count from 3 to 4.
        EXPECT_EQ(node.refs, 4u);
        IUnknown* got = nullptr;
        ASSERT_EQ(face->GetNode(&got), S_OK);
        EXPECT_EQ(got, &node);
        // GetNode hands out a counted pointer, so it must be released or the node would not be
        // back at 1 below.
        got->Release();
        EXPECT_EQ(face->GetCache(&got), S_FALSE);
        EXPECT_EQ(got, nullptr);
    }
    // Both smart pointers are gone here, which leaves the count each object started with.
    EXPECT_EQ(node.refs, 1u);
    EXPECT_EQ(value.refs, 1u);

    // A text value is the expression's own copy.
    std::wstring path = L"/media/a.dpx";
    ComPtr<CKQExpression> text = NewExpression(nullptr, EffectType(KQEXPRTYPE_KIND_PATH, path.data()));
    // The caller's buffer now reads /Xedia/a.dpx, so a stored pointer instead of a copy would show
    // up in the comparison.
    path[1] = L'X';
    tagKQExprType* type = nullptr;
    ASSERT_EQ(text->GetType(&type), S_OK);
    EXPECT_STREQ(static_cast<const wchar_t*>(type->pValue), L"/media/a.dpx");
    // The type pointer only lends its storage as an out argument here, and must not be read as a
    // type afterwards.
    EXPECT_EQ(text->GetNode(reinterpret_cast<IUnknown**>(&type)), S_FALSE);
}

TEST(Expressions, MakeSourceDropsEverySubExpressionAndMarksTheType)
{
    ComPtr<CKQExpression> top = NewExpression(nullptr, EffectType());
    for (int i = 0; i < 3; ++i) {
        ComPtr<CKQExpression> sub = NewExpression(nullptr, EffectType());
        ASSERT_EQ(top->Add(static_cast<IKQExpression*>(sub.get())), S_OK);
    }
    CountedUnknown notAnExpression;
    // An object without the expression interface is refused, and so is null. The count of 3 below
    // shows that neither left an entry behind.
    EXPECT_EQ(top->Add(&notAnExpression), E_NOINTERFACE);
    EXPECT_EQ(top->Add(nullptr), E_POINTER);
    ULONG count = 0;
    ASSERT_EQ(top->GetNum(&count), S_OK);
    EXPECT_EQ(count, 3u);
    IKQExpression* at = nullptr;
    // Three entries have indices 0 to 2, so 3 is the first one outside. GetAt and ReplaceAt report
    // it with different codes.
    EXPECT_EQ(top->GetAt(3, &at), E_INVALIDARG);
    EXPECT_EQ(top->ReplaceAt(3, static_cast<IKQExpression*>(top.get())), E_FAIL);

    ASSERT_EQ(top->MakeSource(), S_OK);
    top->GetNum(&count);
    EXPECT_EQ(count, 0u);
    tagKQExprType* type = nullptr;
    top->GetType(&type);
    EXPECT_EQ(type->ulClass, 0u);
    // The flag 0x1 from EffectType stays and 0x4 is added, giving 0x5, while the class goes from 7
    // to 0.
    EXPECT_EQ(type->ulFlags, 0x5u);
    EXPECT_EQ(type->idType, KQEXPR_Source);
}

TEST(Expressions, AClonesListIsItsOwnThoughItSharesTheSubExpressions)
{
    CountedUnknown cache;
    ComPtr<CKQExpression> original = NewExpression(nullptr, EffectType());
    ComPtr<CKQExpression> first = NewExpression(nullptr, EffectType());
    ComPtr<CKQExpression> other = NewExpression(nullptr, EffectType());
    original->Add(static_cast<IKQExpression*>(first.get()));
    original->SetCache(&cache);

    ComPtr<IKQExpression> clone;
    ASSERT_EQ(original->Clone(IID_IKQExpression, clone.put_void()), S_OK);
    // Replacing after the clone was made is what tells the lists apart: with a shared list the
    // clone would now return other at index 0.
    ASSERT_EQ(original->ReplaceAt(0, static_cast<IKQExpression*>(other.get())), S_OK);
    IKQExpression* sub = nullptr;
    ASSERT_EQ(clone->GetAt(0, &sub), S_OK);
    EXPECT_EQ(sub, static_cast<IKQExpression*>(first.get()));
    sub->Release();
    IUnknown* clonedCache = nullptr;
    ASSERT_EQ(clone->GetCache(&clonedCache), S_OK);
    EXPECT_EQ(clonedCache, &cache);
    clonedCache->Release();
    tagKQExprType* type = nullptr;
    clone->GetType(&type);
    EXPECT_EQ(type->idType, kEffectType);
    EXPECT_EQ(original->Clone(IID_IKQExpression, nullptr), E_POINTER);
}

TEST(HalExpressionInfo, AFileListGivesItsNameWithAFailureAndNoHalGivesNoClip)
{
    IKQFileList* list = KQGetFileList(L"/media/shot_", L".dpx", 1, 3, 4);
    ASSERT_NE(list, nullptr);
    auto* info = new CKQHALExprInfo(list, TRUE, TRUE, GUID_NULL, GUID_NULL, KQ_MT_IMAGE, FALSE, FALSE);
    const wchar_t* name = nullptr;
    // The call fails yet still sets the name, so the result code alone does not tell whether name
    // was written.
    EXPECT_EQ(info->GetFilename(&name), E_FAIL);
    ASSERT_NE(name, nullptr);
    EXPECT_NE(std::wstring(name).find(L"/media/shot_"), std::wstring::npos);
    IKQFileList* held = nullptr;
    ASSERT_EQ(info->GetKQFileList(&held), S_OK);
    EXPECT_EQ(held, list);
    held->Release();
    EXPECT_TRUE(info->UseVideoLevels());
    info->Release();
    list->Release();

    const GUID dpx = CLSID_KQDPXFileParser;
    for (LONG type : {0, 1, 2}) {
        auto* single =
            new CKQHALExprInfo(L"/media/a.dpx", FALSE, FALSE, dpx, GUID_NULL, KQMediaType(type), FALSE, TRUE);
        ASSERT_EQ(single->GetFilename(&name), S_OK);
        EXPECT_STREQ(name, L"/media/a.dpx");
        EXPECT_EQ(single->GetKQFileList(&held), E_FAIL);
        EXPECT_STREQ(single->GetHalName(), L"");
        GUID parser = GUID_NULL;
        EXPECT_EQ(single->GetParserType(&parser), S_OK);
        EXPECT_EQ(parser, dpx);
        EXPECT_EQ(single->GetParserType(nullptr), E_INVALIDARG);
        EXPECT_EQ(single->GetSourceLUTId(nullptr), E_POINTER);
        // A pointer that is not null goes in, so finding null afterwards proves that the failing
        // call cleared it.
        IKQHwClip* clip = reinterpret_cast<IKQHwClip*>(1);
        // No HAL is installed: a type without a HAL gives E_FAIL, the others the control lookup's failure.
        const HRESULT hr = single->GetClipFromCache(0, &clip);
        EXPECT_TRUE(FAILED(hr)) << type;
        if (type == 0) {
            EXPECT_EQ(hr, E_FAIL);
        }
        EXPECT_EQ(clip, nullptr);
        ComPtr<IUnknown> unknown;
        EXPECT_EQ(single->QueryInterface(IID_IKQExpression, unknown.put_void()), E_NOINTERFACE);
        single->Release();
    }
}

} // namespace

#include "page_doubles.h"

#include <corbel/base_child.h>
#include <corbel/generic_base.h>
#include <corbel/undo_style_mgr.h>

#include <gtest/gtest.h>

namespace undo_style_test {

using Style = CKQBasePropertyPage::UNDO_STYLE;

// A page whose complex undo events go to an attribute undo double.
class Page final : public CKQPropertyPage {
public:
    Page() : CKQPropertyPage(-1, -1), undo(new page_test::AttributeUndo) {}
    ~Page() override { undo->Release(); }
    HINSTANCE GetResourceInstance() override { return nullptr; }
    HRESULT GetUndoHandler(REFIID riid, void** out) override
    {
        if (riid != IID_IKQAttributeUndo)
            return E_FAIL;
        return undo->QueryInterface(riid, out);
    }
    page_test::AttributeUndo* undo;
};

class UndoStyles : public ::testing::Test {
protected:
    void TearDown() override { page->Release(); }
    // The styles Begin reports for a sequence of commands, each closed by End.
    std::vector<int> Run(std::initializer_list<tagKQCTLCOMMANDNOTIFY> kinds, BOOL complex)
    {
        std::vector<int> styles;
        for (tagKQCTLCOMMANDNOTIFY kind : kinds) {
            Style style = CKQBasePropertyPage::UNDO_DIRECT;
            EXPECT_EQ(manager.Begin(kind, &style, complex), S_OK);
            styles.push_back(style);
            EXPECT_EQ(manager.End(), S_OK);
        }
        return styles;
    }

    Page* page = new Page;
    CKQUndoStyleMgr manager{page};
};

TEST_F(UndoStyles, AScrubWithAComplexEventKeepsItOpenUntilTheScrubEnds)
{
    EXPECT_EQ(Run({KQCTLN_BEGINCONTINUOUS}, TRUE), (std::vector<int>{6}));
    EXPECT_EQ(page->undo->opened, 1);
    EXPECT_EQ(page->undo->closed, 0);
    EXPECT_EQ(Run({KQCTLN_CHANGED, KQCTLN_CHANGED}, TRUE), (std::vector<int>{1, 1}));
    EXPECT_EQ(page->undo->opened, 1);
    EXPECT_EQ(page->undo->closed, 0);
    EXPECT_EQ(Run({KQCTLN_ENDCONTINUOUS}, TRUE), (std::vector<int>{6}));
    EXPECT_EQ(page->undo->closed, 1);
    EXPECT_EQ(page->GetComplexUndoDepth(), 0);
}

TEST_F(UndoStyles, AScrubWithoutAComplexEventOpensAndClosesOneEvent)
{
    EXPECT_EQ(Run({KQCTLN_BEGINCONTINUOUS, KQCTLN_CHANGED, KQCTLN_ENDCONTINUOUS}, FALSE), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(page->undo->opened, 0);
}

TEST_F(UndoStyles, APlainChangeIsOneEventInItsOwnComplexEvent)
{
    EXPECT_EQ(Run({KQCTLN_CHANGED}, TRUE), (std::vector<int>{4}));
    EXPECT_EQ(page->undo->opened, 1);
    EXPECT_EQ(page->undo->closed, 1);
    // Nested commands only count and report the outermost's style.
    Style style = CKQBasePropertyPage::UNDO_DIRECT;
    ASSERT_EQ(manager.Begin(KQCTLN_CHANGED, &style, FALSE), S_OK);
    EXPECT_EQ(manager.Begin(KQCTLN_BEGINCONTINUOUS, &style, FALSE), S_OK);
    EXPECT_EQ(style, CKQBasePropertyPage::UNDO_SINGLE);
    manager.End();
    manager.End();
    EXPECT_EQ(manager.GetUndoStyle(&style), S_FALSE);
    EXPECT_EQ(style, CKQBasePropertyPage::UNDO_NONE);
    EXPECT_EQ(manager.GetUndoStyle(nullptr), E_POINTER);
}

TEST_F(UndoStyles, CommandsOutOfSequenceAreRefusedWithStyleOne)
{
    Style style = CKQBasePropertyPage::UNDO_DIRECT;
    EXPECT_EQ(manager.Begin(KQCTLN_ENDCONTINUOUS, &style, TRUE), E_UNEXPECTED);
    EXPECT_EQ(style, CKQBasePropertyPage::UNDO_NONE);
    EXPECT_EQ(manager.GetUndoStyle(&style), S_FALSE);

    Run({KQCTLN_BEGINCONTINUOUS}, FALSE);
    style = CKQBasePropertyPage::UNDO_DIRECT;
    EXPECT_EQ(manager.Begin(KQCTLN_BEGINCONTINUOUS, &style, FALSE), E_UNEXPECTED);
    EXPECT_EQ(style, CKQBasePropertyPage::UNDO_NONE);
    EXPECT_EQ(manager.Begin(KQCTLN_BEGINCONTINUOUS, nullptr, FALSE), E_UNEXPECTED);
    EXPECT_EQ(page->undo->opened, 0);
}

TEST_F(UndoStyles, AComplexEventOfAnUnfinishedScrubClosesWithThePage)
{
    Run({KQCTLN_BEGINCONTINUOUS}, TRUE);
    EXPECT_EQ(page->undo->opened, 1);
    // The page goes away in the middle of the scrub.
    EXPECT_EQ(page->Deactivate(), S_FALSE);
    EXPECT_EQ(page->undo->closed, 1);
    // A new scrub starts afresh.
    EXPECT_EQ(Run({KQCTLN_BEGINCONTINUOUS, KQCTLN_ENDCONTINUOUS}, TRUE), (std::vector<int>{6, 6}));
    EXPECT_EQ(page->undo->opened, 2);
    EXPECT_EQ(page->undo->closed, 2);
}

// An outer object with a nested generic face.
class Outer final : public CKQCOMObject {
public:
    Outer() : generic(*this) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        ++queries;
        return CKQCOMObject::QueryInterface(riid, ppv);
    }
    CKQGeneric generic;
    int queries = 0;
};

TEST(GenericBases, TheNestedGenericForwardsAllButItsOwnInterfaceToItsOuterObject)
{
    auto* outer = new Outer;
    void* out = nullptr;
    ASSERT_EQ(outer->generic.QueryInterface(IID_IKQGeneric, &out), S_OK);
    EXPECT_EQ(out, static_cast<IKQGeneric*>(&outer->generic));
    EXPECT_EQ(outer->queries, 0);
    EXPECT_EQ(outer->generic.QueryInterface(IID_IKQGeneric, nullptr), E_POINTER);
    EXPECT_EQ(outer->generic.Init(), S_OK);
    EXPECT_EQ(outer->generic.Term(), S_OK);
    EXPECT_EQ(outer->generic.QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(outer));
    EXPECT_EQ(outer->generic.QueryInterface(IID_IKQChild, &out), E_NOINTERFACE);
    EXPECT_EQ(outer->queries, 2);
    // Two references were handed out above, on the outer object.
    EXPECT_EQ(outer->generic.Release(), 2u);
    EXPECT_EQ(outer->generic.AddRef(), 3u);
    CKQGeneric copy(outer->generic);
    EXPECT_EQ(copy.Release(), 2u);
    outer->Release();
    outer->Release();
}

class Child final : public CKQBaseChild {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
};

TEST(GenericBases, AChildAnswersNotEvenIUnknownOnItsOwn)
{
    Child child;
    void* out = &child;
    EXPECT_EQ(child.QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(child.QueryInterface(IID_IKQChild, &out), S_OK);
    EXPECT_EQ(child.refs, 2u);
}

} // namespace undo_style_test

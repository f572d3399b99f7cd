/*
 * Exercises property page lists kept as two trees, one of small and one of large pages, inside an
 * owning COM object. AddPage and RemovePage work on the top level of the small tree, GetPages
 * flattens that tree into an array of class ids, and SpecifyFace gives the interface that hands
 * out the roots. Nodes have reference counts of their own, but the list is a member of Effect and
 * lives only as long as it does. Tests that create an Effect therefore drop their node pointers
 * before releasing it.
 */
#include <corbel/specify_pages.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace specify_pages_test {

using platform::ComPtr;

// Puts n into the first field and the last byte, so different numbers give different ids and the
// same number gives the same id again.
GUID PageId(BYTE n)
{
    return {0x7D2B3C40u + n, 0x1A2B, 0x4C3D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, n}};
}

// A page list owned by a COM object.
class Effect final : public CKQCOMObject {
public:
    // The list keeps its owner, through which it answers for identity.
    Effect() : pages(*this) {}
    // Passes the new object as owner, so that the copied list answers for the copy and not for the
    // source.
    Effect(const Effect& other) : CKQCOMObject(other), pages(other.pages, *this) {}
    CKQNestedSpecifyPropertyPages pages;
};

// GetPages allocates the array with the task allocator and the caller frees it, so the ids are
// copied out first. The structure starts zeroed, which makes an empty list an empty range.
std::vector<GUID> PagesOf(ISpecifyPropertyPages* list)
{
    CAUUID pages{};
    EXPECT_EQ(list->GetPages(&pages), S_OK);
    std::vector<GUID> ids(pages.pElems, pages.pElems + pages.cElems);
    CoTaskMemFree(pages.pElems);
    return ids;
}

TEST(SpecifiedPages, ANewListIsEmptyAndKeepsPagesInTheOrderAdded)
{
    auto* effect = new Effect;
    ISpecifyPropertyPages* list = &effect->pages;
    IKQSpecifyPropertyPages* trees = effect->pages.SpecifyFace();
    // S_FALSE means "no" here but is still a success code, so these answers must be compared, not
    // put through SUCCEEDED.
    EXPECT_EQ(trees->HasSmallPages(), S_FALSE);
    EXPECT_EQ(trees->HasLargePages(), S_FALSE);
    EXPECT_TRUE(PagesOf(list).empty());

    for (BYTE n = 1; n <= 3; ++n)
        ASSERT_EQ(effect->pages.AddPage(PageId(n)), S_OK);
    EXPECT_EQ(PagesOf(list), (std::vector<GUID>{PageId(1), PageId(2), PageId(3)}));
    EXPECT_EQ(trees->HasSmallPages(), S_OK);

    // Removing an id that is not in the list fails and leaves the pages as they were.
    EXPECT_EQ(effect->pages.RemovePage(PageId(9)), E_FAIL);
    EXPECT_EQ(effect->pages.RemovePage(PageId(2)), S_OK);
    EXPECT_EQ(PagesOf(list), (std::vector<GUID>{PageId(1), PageId(3)}));

    // A small page with a sub-page cannot be told as a flat list.
    ComPtr<IKQPropPageNode> root;
    ASSERT_EQ(trees->GetSmallPageTreeRoot(root.put()), S_OK);
    ComPtr<IKQPropPageNode> first;
    ASSERT_EQ(root->GetChildNodeAtIndex(0, first.put()), S_OK);
    // The null says that the new node is not wanted back. Page 1 now has page 4 below it, so
    // GetPages fails instead of silently leaving page 4 out.
    ASSERT_EQ(first->AddChild(PageId(4), nullptr), S_OK);
    CAUUID pages{};
    EXPECT_EQ(list->GetPages(&pages), E_FAIL);

    // Identity is the outer object's.
    ComPtr<IUnknown> unknown;
    // COM identity requires the same IUnknown pointer from every interface of an object.
    EXPECT_EQ(trees->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    EXPECT_EQ(unknown.get(), static_cast<IUnknown*>(effect));
    unknown.reset();
    root.reset();
    first.reset();
    effect->Release();
}

TEST(SpecifiedPages, ANodeTakesTheSizeOfTheTreeItJoins)
{
    auto* effect = new Effect;
    ComPtr<IKQPropPageNode> large;
    ComPtr<IKQPropPageNode> small;
    ASSERT_EQ(effect->pages.SpecifyFace()->GetLargePageTreeRoot(large.put()), S_OK);
    ASSERT_EQ(effect->pages.SpecifyFace()->GetSmallPageTreeRoot(small.put()), S_OK);
    ComPtr<IKQPropPageNode> node;
    ASSERT_EQ(CKQPropPageNode::CreateInstance(node.put()), S_OK);
    ASSERT_EQ(large->AddChild(node.get()), S_OK);
    EXPECT_EQ(node->IsLarge(), S_OK);
    // Joining a second tree does not take the node out of the first. The node reports the size of
    // the tree it joined last, while the large tree still counts it as a child.
    ASSERT_EQ(small->AddChild(node.get()), S_OK);
    EXPECT_EQ(node->IsLarge(), S_FALSE);
    EXPECT_EQ(effect->pages.SpecifyFace()->HasLargePages(), S_OK);

    UINT count = 0;
    EXPECT_EQ(large->GetNumberOfChildren(&count), S_OK);
    ComPtr<IKQPropPageNode> none;
    // Valid indexes run from 0 to count - 1, so count itself is the first one refused.
    EXPECT_EQ(large->GetChildNodeAtIndex(count, none.put()), E_FAIL);
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_EQ(large->RemoveChild(nullptr), E_INVALIDARG);
    EXPECT_EQ(large->RemoveChildAtIndex(0), S_OK);
    // Removing a node that is no longer a child is a harmless S_FALSE; only null is an error.
    EXPECT_EQ(large->RemoveChild(node.get()), S_FALSE);
    EXPECT_EQ(large->HasChildren(), S_FALSE);
    node.reset();
    large.reset();
    small.reset();
    effect->Release();
}

TEST(SpecifiedPages, CaptionsNeedABufferOfTheFullCaptionLength)
{
    ComPtr<IKQPropPageNode> node;
    ASSERT_EQ(CKQPropPageNode::CreateInstance(node.put()), S_OK);
    // The marker shows that a node without a caption leaves the buffer untouched.
    wchar_t buffer[KQ_PAGE_CAPTION_LENGTH] = {L'x'};
    EXPECT_EQ(node->GetPageCaption(buffer, KQ_PAGE_CAPTION_LENGTH), S_FALSE);
    EXPECT_EQ(buffer[0], L'x');
    ASSERT_EQ(node->SetPageCaption(L"Colour"), S_OK);
    // "Colour" needs only 7 characters with its terminator, yet 255 is refused: the check is on
    // the buffer's size, not on the caption at hand.
    EXPECT_EQ(node->GetPageCaption(buffer, 255), E_INVALIDARG);
    EXPECT_EQ(node->GetPageCaption(nullptr, KQ_PAGE_CAPTION_LENGTH), E_POINTER);
    ASSERT_EQ(node->GetPageCaption(buffer, KQ_PAGE_CAPTION_LENGTH), S_OK);
    EXPECT_EQ(std::wstring(buffer), L"Colour");
    // A caption too long for the node keeps its first 255 characters.
    const std::wstring longCaption(300, L'c');
    ASSERT_EQ(node->SetPageCaption(longCaption.c_str()), S_OK);
    ASSERT_EQ(node->GetPageCaption(buffer, KQ_PAGE_CAPTION_LENGTH), S_OK);
    EXPECT_EQ(std::wstring(buffer), longCaption.substr(0, 255));
}

TEST(SpecifiedPages, AClonedListEqualsItsSourceInNewNodes)
{
    auto* source = new Effect;
    ComPtr<IKQPropPageNode> large;
    ASSERT_EQ(source->pages.SpecifyFace()->GetLargePageTreeRoot(large.put()), S_OK);
    ComPtr<IKQPropPageNode> page;
    ASSERT_EQ(large->AddChild(PageId(1), page.put()), S_OK);
    page->SetPageCaption(L"Levels");
    page->SetTabStyle(3);
    ASSERT_EQ(page->AddChild(PageId(2), nullptr), S_OK);
    // The source now holds page 1 with page 2 below it in the large tree and page 5 in the small
    // one, so a copy has to carry both trees and their depth.
    source->pages.AddPage(PageId(5));

    auto* copy = new Effect(*source);
    ComPtr<IKQPropPageNode> copiedLarge;
    ASSERT_EQ(copy->pages.SpecifyFace()->GetLargePageTreeRoot(copiedLarge.put()), S_OK);
    EXPECT_NE(copiedLarge.get(), large.get());
    ComPtr<IKQPropPageNode> copiedPage;
    ASSERT_EQ(copiedLarge->GetChildWithMatchingCLSID(PageId(1), copiedPage.put()), S_OK);
    EXPECT_NE(copiedPage.get(), page.get());
    wchar_t caption[KQ_PAGE_CAPTION_LENGTH];
    ASSERT_EQ(copiedPage->GetPageCaption(caption, KQ_PAGE_CAPTION_LENGTH), S_OK);
    EXPECT_EQ(std::wstring(caption), L"Levels");
    UINT style = 0;
    copiedPage->GetTabStyle(&style);
    EXPECT_EQ(style, 3u);
    EXPECT_EQ(copiedPage->IsLarge(), S_OK);
    EXPECT_EQ(copiedPage->HasChildWithMatchingCLSID(PageId(2)), S_OK);
    // Only page 5 appears, because the flat list leaves the large tree out.
    EXPECT_EQ(PagesOf(&copy->pages), (std::vector<GUID>{PageId(5)}));

    // A node that already has children takes no clone.
    EXPECT_EQ(large->Clone(copiedLarge.get()), E_FAIL);
    EXPECT_EQ(large->Clone(nullptr), E_INVALIDARG);

    large.reset();
    page.reset();
    copiedLarge.reset();
    copiedPage.reset();
    copy->Release();
    source->Release();
}

} // namespace specify_pages_test

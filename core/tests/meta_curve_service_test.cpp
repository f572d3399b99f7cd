// A meta-curve records its edits through the animation undo service, so none
// is made while that service cannot be created.
#include <corbel/kq_anim.h>
#include <corbel/meta_curve.h>

#include <gtest/gtest.h>

namespace {

// A property tree with nothing behind it.
class BareTree final : public IKqPropertyTree {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKqPropertyTree)
            return E_NOINTERFACE;
        *ppv = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetUserName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetTreeData(tagKQPropTreeNode**, ULONG) override { return E_NOTIMPL; }
};

TEST(MetaCurveService, NoMetaCurveIsMadeWithoutTheUndoService)
{
    BareTree tree;
    CKQOleMetaCurve* ole = reinterpret_cast<CKQOleMetaCurve*>(&tree);
    EXPECT_TRUE(FAILED(CKQOleMetaCurve::CreateInstance(3, &tree, nullptr, &ole)));
    EXPECT_EQ(ole, nullptr);
    CKQSummaryMetaCurve* summary = reinterpret_cast<CKQSummaryMetaCurve*>(&tree);
    EXPECT_TRUE(FAILED(CKQSummaryMetaCurve::CreateInstance(&summary)));
    EXPECT_EQ(summary, nullptr);
}

} // namespace

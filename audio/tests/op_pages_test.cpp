// The EQ, gain and fade pages on the offscreen platform: their controls show
// the operators' properties and edits reach the operators.
#include "audio_graph_support.h"
#include "eq_op.h"
#include "level_ops.h"
#include "pages/op_pages.h"
#include "served_classes.h"

#include <corbel/animation_curves.h>

#include <tovaline_testing/offscreen_app.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace sonvar;
using namespace sonvar_test;

namespace {

// A page shown over the given operators, released at the end.
template <class Page> struct Shown {
    explicit Shown(std::initializer_list<IUnknown*> objects) : page(new Page)
    {
        std::vector<IUnknown*> list(objects);
        EXPECT_EQ(page->SetObjects(static_cast<ULONG>(list.size()), list.data()), S_OK);
        const RECT rect{0, 0, 300, 200};
        EXPECT_EQ(page->Activate(nullptr, &rect, FALSE), S_OK);
    }
    ~Shown()
    {
        page->Deactivate();
        page->SetObjects(0, nullptr);
        page->Release();
    }
    Shown(const Shown&) = delete;
    Shown& operator=(const Shown&) = delete;
    template <class W> W* control(LONG id) { return dynamic_cast<W*>(page->Control(id)); }
    Page* page;
};

} // namespace

class OperatorPages : public tovaline_test::OffscreenApplicationTest {};

TEST_F(OperatorPages, TheEqPageShowsAndSetsItsProperties)
{
    Owned<CATEqOp> eq;
    Shown<CATEqOpPropPage> shown({eq.unknown()});
    auto* type = shown.control<QComboBox>(1038);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->count(), 1);
    EXPECT_EQ(type->currentText(), QStringLiteral("Peaking"));
    auto* frequency = shown.control<QDoubleSpinBox>(211);
    ASSERT_TRUE(frequency);
    EXPECT_EQ(frequency->value(), 500.0);
    frequency->setValue(2000.0);
    EXPECT_EQ(eq->GetFrequency(), 2000.0);
    EXPECT_EQ(shown.page->IsPageDirty(), S_OK);
    shown.control<QDoubleSpinBox>(212)->setValue(6.0);
    EXPECT_EQ(eq->GetPassBandGain(), 6.0);
    // A change made elsewhere reaches the page through the operator's notification.
    ASSERT_EQ(eq->SetQ(3.0), S_OK);
    EXPECT_EQ(shown.control<QDoubleSpinBox>(210)->value(), 3.0);
    ASSERT_EQ(eq->SetOutputGain(-6.0), S_OK);
    EXPECT_EQ(shown.control<QDoubleSpinBox>(213)->value(), -6.0);

    PROPPAGEINFO info{};
    ASSERT_EQ(shown.page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.pszTitle), L"General");
    EXPECT_EQ(std::wstring(info.pszHelpFile), L"kq.chm");
    EXPECT_EQ(info.dwHelpContext, 2001u);
    EXPECT_GT(info.size.cx, 0);
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszHelpFile);
}

TEST_F(OperatorPages, TheGainPageEditsEveryOperatorAndPressesUnity)
{
    Owned<CATGainOp> first;
    Owned<CATGainOp> second;
    ASSERT_EQ(first->SetGain(0.0, -12.0), S_OK);
    Shown<CATGainOpPropPage> shown({first.unknown(), second.unknown()});
    auto* level = shown.control<QDoubleSpinBox>(211);
    ASSERT_TRUE(level);
    EXPECT_EQ(level->value(), -12.0) << "the first operator's value";
    auto* invert = shown.control<QCheckBox>(1057);
    ASSERT_TRUE(invert);
    EXPECT_FALSE(invert->isChecked());
    invert->setChecked(true);
    EXPECT_TRUE(first->GetInvertPhase());
    EXPECT_TRUE(second->GetInvertPhase());
    level->setValue(-3.0);
    EXPECT_EQ(second->GetGain(0.0), -3.0);
    auto* unity = shown.control<QPushButton>(215);
    ASSERT_TRUE(unity);
    EXPECT_EQ(unity->text(), QStringLiteral("Unity"));
    unity->click();
    EXPECT_EQ(first->GetGain(0.0), 0.0);
    EXPECT_EQ(second->GetGain(0.0), 0.0);
    EXPECT_EQ(level->value(), 0.0);
}

class FadePages : public ServedClasses {
protected:
    void SetUp() override
    {
        m_app.SetUpApp();
        OpenRegistry("sonvar_fade_page");
        Serve(CLSID_KQVarDoubleToDouble, BuiltModule("libdovrik.so"));
        StartObjects();
    }
    void TearDown() override
    {
        ServedClasses::TearDown();
        m_app.TearDownApp();
    }
    struct App : tovaline_test::OffscreenApplicationTest {
        void TestBody() override {}
        void SetUpApp() { SetUp(); }
        void TearDownApp() { OffscreenApplicationTest::TearDown(); }
    } m_app;
};

TEST_F(FadePages, TheCurveEditorEditsTheFadesKeys)
{
    Owned<CATFadeOp> fade;
    ASSERT_EQ(fade->OnInitialize(nullptr), S_OK);
    Shown<CATFadeOpPropPage> shown({fade.unknown()});
    CATFadeCurveWidget* editor = shown.page->CurveEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->IsAttached());
    EXPECT_TRUE(editor->isEnabled());
    ASSERT_EQ(editor->Points().size(), 2u);
    EXPECT_EQ(editor->Points()[1], (std::pair<double, double>{1.0, 1.0}));
    // Moving the end of the ramp earlier and lower reaches the operator.
    ASSERT_EQ(editor->SetPoint(1, 0.5, 0.8), S_OK);
    EXPECT_NEAR(fade->GetAmount(0.5), 0.8, 1e-9);
    EXPECT_NEAR(fade->GetAmount(0.25), 0.4, 0.05);
    EXPECT_EQ(editor->Points()[1], (std::pair<double, double>{0.5, 0.8}));
    EXPECT_EQ(editor->SetPoint(5, 0.5, 0.8), E_INVALIDARG);
    editor->SetReadOnly(true);
    EXPECT_EQ(editor->SetPoint(1, 0.6, 0.8), E_ACCESSDENIED);
}

TEST_F(FadePages, TwoFadesLeaveTheEditorWithoutACurve)
{
    Owned<CATFadeOp> first;
    Owned<CATFadeOp> second;
    Shown<CATFadeOpPropPage> shown({first.unknown(), second.unknown()});
    CATFadeCurveWidget* editor = shown.page->CurveEditor();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->IsAttached());
    EXPECT_FALSE(editor->isEnabled());
    auto* amount = shown.control<QDoubleSpinBox>(231);
    ASSERT_TRUE(amount);
    amount->setValue(0.75);
    EXPECT_EQ(first->GetAmount(0.0), 0.75);
    EXPECT_EQ(second->GetAmount(0.0), 0.75);
}

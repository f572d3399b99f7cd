// The expression property page, offscreen: editing, validation, applying
// with undo, marking a reported line and removing inputs as one step.
#include "undo_test_support.h"

#include "expressions/expression_page.h"
#include "expressions/text_expression.h"

#include <corbel/animation_curves.h>
#include <corbel/expression_links.h>
#include <rask/fcurve.h>
#include <tovaline_testing/content_stand_in.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBlock>
#include <QTreeWidget>

#include <memory>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

using namespace dovrik;
using platform::ComPtr;

namespace {

class ExpressionPage : public dovrik_test::UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallShell();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "dovrik_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        tovaline_test::InstallHDContent()->SetLong(L"Project Frame Rate", KQTF_SMPTE_PAL_25);
        m_manager = QueryUndoManager();
        StartRecording();
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(DllGetClassObject(CLSID_KQTextExpression, IID_IClassFactory, factory.put_void()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQPropertyExpression, m_expression.put_void()), S_OK);
        m_page = new CKQTextExpressionPPG();
        IUnknown* objects[] = {m_expression.get()};
        ASSERT_EQ(m_page->SetObjects(1, objects), S_OK);
        const RECT rect{0, 0, 400, 300};
        ASSERT_EQ(m_page->Activate(nullptr, &rect, FALSE), S_OK);
    }
    void TearDown() override
    {
        m_page->Deactivate();
        m_page->SetObjects(0, nullptr);
        m_page->Release();
        m_manager->Clear();
        static_cast<CKQTextExpression*>(m_expression.get())->Shutdown();
        m_expression.reset();
        m_manager.reset();
        KQContentSetContent(nullptr);
        m_app.reset();
        UndoTest::TearDown();
    }
    std::wstring Text()
    {
        BSTR text = nullptr;
        m_expression->GetExpressionText(&text);
        std::wstring result = text ? text : L"";
        SysFreeString(text);
        return result;
    }
    bool Enabled(int id) { return m_page->Button(id)->isEnabled(); }
    std::wstring Status() { return m_page->StatusWindow()->toPlainText().toStdWString(); }

    std::unique_ptr<QApplication> m_app;
    ComPtr<IKqUndoManager> m_manager;
    ComPtr<IKQPropertyExpression> m_expression;
    CKQTextExpressionPPG* m_page = nullptr;
};

} // namespace

TEST_F(ExpressionPage, TypingMarksThePageModified)
{
    CKQExpressionEdit* editor = m_page->Editor();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Input1"));
    EXPECT_FALSE(Enabled(CKQTextExpressionPPG::kApply));
    EXPECT_EQ(m_page->ExpressionBox()->title(), QStringLiteral("Expression"));
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(QStringLiteral(" * 2"));
    for (int id : {CKQTextExpressionPPG::kRevert, CKQTextExpressionPPG::kValidate, CKQTextExpressionPPG::kApply})
        EXPECT_TRUE(Enabled(id));
    EXPECT_EQ(m_page->ExpressionBox()->title(), QStringLiteral("Expression (modified)"));
    EXPECT_EQ(m_page->IsPageDirty(), S_OK);
    editor->SetText(QStringLiteral("Input1"));
    EXPECT_FALSE(Enabled(CKQTextExpressionPPG::kApply));
    EXPECT_EQ(m_page->ExpressionBox()->title(), QStringLiteral("Expression"));
}

TEST_F(ExpressionPage, ValidatesWithoutApplyingAndAppliesWithUndo)
{
    CKQExpressionEdit* editor = m_page->Editor();
    editor->SetText(QString());
    EXPECT_EQ(m_page->ValidateExpression(), E_FAIL);
    EXPECT_EQ(Status(), L"Error: Empty expression text.");
    QTextCursor probe(m_page->StatusWindow()->document());
    probe.setPosition(1);
    EXPECT_EQ(probe.charFormat().foreground().color(), QColor(0x80, 0, 0));
    EXPECT_EQ(Text(), L"Input1");

    editor->SetText(QStringLiteral("Input1 * 3"));
    m_page->Button(CKQTextExpressionPPG::kApply)->click();
    EXPECT_EQ(Text(), L"Input1 * 3");
    EXPECT_FALSE(m_page->IsModified());
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(Text(), L"Input1");
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Input1"));
}

TEST_F(ExpressionPage, DoubleClickedMessageMarksItsLine)
{
    CKQExpressionEdit* editor = m_page->Editor();
    editor->SetText(QStringLiteral("1\n2"));
    m_page->ValidateExpression();
    ASSERT_NE(Status().find(L"[Line 2 , Column: 3]"), std::wstring::npos);
    CKQStatusWindow* status = m_page->StatusWindow();
    const QTextBlock block = status->document()->findBlockByNumber(0);
    const QRect where = status->cursorRect(QTextCursor(block));
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(where.center()), QPointF(where.center()), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(status->viewport(), &click);
    QTextCursor line(editor->document()->findBlockByNumber(1));
    line.setPosition(line.position() + 1);
    EXPECT_EQ(line.charFormat().background().color(), QColor(0xC8, 0xC8, 0xC8));
    QTextCursor clicked(block);
    clicked.setPosition(block.position() + 1);
    EXPECT_EQ(clicked.charFormat().background().color(), QColor(0, 0, 0x80));
}

TEST_F(ExpressionPage, RemovingAConnectedInputIsOneUndoableStep)
{
    ComPtr<IKQVarDoubleToDouble2> source;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, source.put_void()), S_OK);
    source->CreateStdCurve(4, FSK_Linear, nullptr);
    ASSERT_EQ(KQExpressionConnectInput(m_expression.get(), L"Input1", source.get()), S_OK);
    m_page->RefreshInputs();
    QTreeWidget* list = m_page->InputsList();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_NE(list->topLevelItem(0)->text(1), QStringLiteral("<Not Connected>"));
    EXPECT_FALSE(Enabled(CKQTextExpressionPPG::kRemove));
    list->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(Enabled(CKQTextExpressionPPG::kRemove));
    m_page->Button(CKQTextExpressionPPG::kRemove)->click();
    std::vector<KQExpressionInput> inputs;
    static_cast<CKQTextExpression*>(m_expression.get())->ListInputs(&inputs);
    EXPECT_TRUE(inputs.empty());

    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    static_cast<CKQTextExpression*>(m_expression.get())->ListInputs(&inputs);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_NE(inputs[0].source, nullptr);
    inputs[0].source->Release();
    m_page->RefreshInputs();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Input1"));

    m_page->Button(CKQTextExpressionPPG::kAdd)->click();
    m_page->RefreshInputs();
    EXPECT_EQ(list->topLevelItemCount(), 2);
}

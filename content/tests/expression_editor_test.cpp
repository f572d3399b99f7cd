// The syntax-colouring editor of text expressions, offscreen.
#include "expressions/insert_menu.h"
#include "expressions/syntax_edit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

// A namespace of the file's own, so that the module's names it uses
// unqualified stay out of the files compiled after it in one unit.
namespace expression_editor_cases {

using namespace dovrik;

class ExpressionEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "dovrik_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        m_edit = std::make_unique<CKQExpressionEdit>();
    }
    void TearDown() override
    {
        m_edit.reset();
        m_app.reset();
    }
    // The colour (as COLORREF) and underline of the character at a position.
    std::pair<COLORREF, bool> At(int position)
    {
        QTextCursor probe(m_edit->document());
        probe.setPosition(position + 1);
        const QTextCharFormat format = probe.charFormat();
        const QColor c = format.foreground().color();
        const COLORREF color = static_cast<COLORREF>(c.red() | c.green() << 8 | c.blue() << 16);
        return {format.foreground().style() == Qt::NoBrush ? 0 : color,
                format.underlineStyle() == QTextCharFormat::WaveUnderline};
    }
    QColor Background(int position)
    {
        QTextCursor probe(m_edit->document());
        probe.setPosition(position + 1);
        return probe.charFormat().background().color();
    }
    void Type(const QString& text)
    {
        QTextCursor cursor = m_edit->textCursor();
        cursor.movePosition(QTextCursor::End);
        m_edit->setTextCursor(cursor);
        m_edit->insertPlainText(text);
    }

    std::unique_ptr<QApplication> m_app;
    std::unique_ptr<CKQExpressionEdit> m_edit;
};

TEST_F(ExpressionEditor, ColoursEachKindOfToken)
{
    m_edit->SetText(QStringLiteral("sin( Fc ) - 12 + \"ab\" // note\nvar x = Input1;"));
    m_edit->AddKeywords(2, L" Input1 ");
    m_edit->ColorAll();
    struct Case {
        int position;
        COLORREF color;
        bool underline;
    };
    const Case cases[] = {
        {0, 0xFF0000, false},  // s of sin, a function
        {3, 0, false},         // (
        {5, 0xC8, false},      // F of Fc, a constant
        {10, 0xFF0000, false}, // -, an operator
        {12, 0xC8, false},     // 1 of 12, a number
        {17, 0x404080, false}, // opening quote
        {20, 0x404080, false}, // closing quote
        {23, 0x008000, false}, // the comment
        {28, 0x008000, false}, // its end
        {30, 0xFF0000, false}, // var, next line
        {39, 0x800080, true},  // Input1, an unconnected input
    };
    for (const Case& c : cases) {
        EXPECT_EQ(At(c.position), std::make_pair(c.color, c.underline)) << c.position;
    }
}

TEST_F(ExpressionEditor, RewritesKeywordsInTheirListedSpelling)
{
    m_edit->SetText(QStringLiteral("sIn( 1 )"));
    EXPECT_EQ(m_edit->toPlainText(), QStringLiteral("sin( 1 )"));
    EXPECT_EQ(At(0).first, 0xFF0000u);

    m_edit->SetAutoCase(false);
    m_edit->SetText(QStringLiteral("COS( 1 )"));
    EXPECT_EQ(m_edit->toPlainText(), QStringLiteral("COS( 1 )"));
    EXPECT_EQ(At(0).first, 0xFF0000u);

    m_edit->SetCaseSensitive(true);
    m_edit->SetText(QStringLiteral("COS( 1 )"));
    EXPECT_EQ(At(0).first, 0u);
}

TEST_F(ExpressionEditor, UnclosedStringEndsWithItsLine)
{
    m_edit->SetText(QStringLiteral("\"abc\nsin"));
    EXPECT_EQ(At(3).first, 0x404080u);
    EXPECT_EQ(At(5).first, 0xFF0000u);
    m_edit->SetText(QString());
    EXPECT_TRUE(m_edit->toPlainText().isEmpty());
}

TEST_F(ExpressionEditor, ColoursWhatIsTypedAndPasted)
{
    m_edit->SetText(QStringLiteral("1 +"));
    Type(QStringLiteral(" tan( 2 )"));
    EXPECT_EQ(At(4).first, 0xFF0000u);
    EXPECT_EQ(At(9).first, 0xC8u);

    // A word cut from the first line and pasted at the end of the second.
    m_edit->SetText(QStringLiteral("cos + 1\n2 * "));
    QTextCursor cursor(m_edit->document());
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    m_edit->setTextCursor(cursor);
    m_edit->cut();
    EXPECT_EQ(At(1).first, 0xFF0000u); // "+" is now at the start
    cursor.movePosition(QTextCursor::End);
    m_edit->setTextCursor(cursor);
    m_edit->paste();
    EXPECT_EQ(m_edit->toPlainText(), QStringLiteral(" + 1\n2 * cos"));
    EXPECT_EQ(At(9).first, 0xFF0000u);
}

TEST_F(ExpressionEditor, MarksOneLineInGrey)
{
    m_edit->SetText(QStringLiteral("var a = 1;\na +"));
    EXPECT_EQ(m_edit->MarkLine(3, 0), E_INVALIDARG);
    ASSERT_EQ(m_edit->MarkLine(2, 2), S_OK);
    EXPECT_EQ(Background(11), QColor(0xC8, 0xC8, 0xC8));
    EXPECT_NE(Background(0), QColor(0xC8, 0xC8, 0xC8));
    EXPECT_EQ(m_edit->textCursor().position(), 13);
    m_edit->ClearLineMark();
    EXPECT_EQ(Background(11), QColor(Qt::white));
}

TEST_F(ExpressionEditor, InsertMenuOffersInputsVocabularyAndHelp)
{
    const std::vector<std::wstring> entries = {L"Input1\t(Blur)", L"Input2\t(<Not Connected>)"};
    QMenu* menu = KQExpressionInsertMenu(entries);
    const QList<QAction*> top = menu->actions();
    ASSERT_GE(top.size(), 4);
    EXPECT_EQ(top.first()->text(), QStringLiteral("Input"));
    ASSERT_EQ(top.first()->menu()->actions().size(), 2);
    EXPECT_EQ(top.first()->menu()->actions()[1]->data().toInt(), KQINSERTMENU_FIRST_INPUT + 1);
    EXPECT_EQ(top[2]->text(), QStringLiteral("&Constants"));
    EXPECT_EQ(top[2]->menu()->actions().first()->text(), QStringLiteral("&TRUE\t(TRUE)"));
    EXPECT_EQ(top.last()->data().toInt(), KQINSERTMENU_HELP);
    // The "and" operator's name is doubled for the menu.
    bool doubled = false;
    for (QAction* category : top)
        if (category->menu())
            for (QAction* item : category->menu()->actions())
                doubled = doubled || item->text() == QStringLiteral("And\t(&&&&)");
    EXPECT_TRUE(doubled);
    // A second call refills the inputs.
    EXPECT_EQ(KQExpressionInsertMenu({L"Input9"})->actions().first()->menu()->actions().size(), 1);

    std::wstring text;
    EXPECT_EQ(KQExpressionInsertMenuText(0, false, entries, &text), E_FAIL);
    EXPECT_EQ(KQExpressionInsertMenuText(KQINSERTMENU_FIRST_INPUT, false, entries, &text), S_OK);
    EXPECT_EQ(text, entries[0]);
    // The first item is TRUE; the function sin follows the 9 constants and 15 operators.
    EXPECT_EQ(KQExpressionInsertMenuText(KQINSERTMENU_FIRST_ITEM + 24, false, entries, &text), S_OK);
    EXPECT_EQ(text, L"sin( <expr> )");
    EXPECT_EQ(KQExpressionInsertMenuText(KQINSERTMENU_FIRST_ITEM + 24, true, entries, &text), S_OK);
    EXPECT_EQ(text, L"sin");
}

} // namespace expression_editor_cases

// The custom value editors and the generic cell delegates, driven in a real
// tree view over a standard item model.
#include "cells/cell_delegates.h"
#include "cells/custom_editors.h"
#include "groupstable/column_delegates.h"
#include "editor_test_support.h"
#include "scripted_prompts.h"
#include "shell/save_preset_dialog.h"
#include "shell/tovaline_splash.h"

#include <tovaline_testing/offscreen_app.h>
#include <tovaline_testing/temp_folder.h>

#include <quaymark/burnin_group.h>

#include <QCheckBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>

using namespace gui_test;

namespace {

// One column of cells, each with the delegate under test.
class DelegateView : public ::testing::Test {
protected:
    // With the edit triggers off, no click or key opens an editor by itself; a test opens the one
    // it wants through OpenEditor.
    void SetUp() override
    {
        m_model.setColumnCount(1);
        m_view.setModel(&m_model);
        m_view.setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_view.show();
    }
    QModelIndex AddCell(const QVariant& display, const QVariant& edit = QVariant())
    {
        auto* item = new QStandardItem;
        item->setData(display, Qt::DisplayRole);
        // QStandardItem keeps the display and edit roles as one value, so an edit value given here
        // replaces the display value set above it. The tests can therefore read back through
        // either role.
        if (edit.isValid())
            item->setData(edit, Qt::EditRole);
        // The model takes ownership of the item, and index() is valid only once the item is in the
        // model.
        m_model.appendRow(item);
        return item->index();
    }
    // Replaces the delegate for the whole column, cells added earlier included. The view does not
    // own delegates set this way, so the view is made the parent to have them deleted with it.
    // Close an open editor before calling this a second time in one test.
    template <class D> D* Use()
    {
        auto* delegate = new D(&m_view);
        m_view.setItemDelegateForColumn(0, delegate);
        return delegate;
    }

    QStandardItemModel m_model;
    // Declared after the model so that it is destroyed before the model it shows.
    QTreeView m_view;
};

// No extensions means folder mode. "/media/day1" gains a separator, "/media/day1/" does not gain a
// second one, and an empty value stays empty instead of turning into the root "/". With extensions
// given, the path is a file's and is left alone.
TEST(CustomFileOrFolderEditor, SetValueAddsOneSeparatorInFolderModeOnly)
{
    const struct {
        const char* extensions;
        const char* value;
        const char* shown;
    } cases[] = {
        {"", "/media/day1", "/media/day1/"},
        {"", "/media/day1/", "/media/day1/"},
        {"", "", ""},
        {"dpx; cin", "/media/day1/settings", "/media/day1/settings"},
    };
    for (const auto& c : cases) {
        CustomFileOrFolderEditor editor(nullptr, QString::fromLatin1(c.extensions), QStringLiteral("Image"));
        editor.SetValue(QString::fromLatin1(c.value));
        EXPECT_EQ(editor.PathLineEdit()->text(), QString::fromLatin1(c.shown)) << c.value;
        // The whole text is selected after SetValue, so the first key typed replaces it.
        EXPECT_EQ(editor.PathLineEdit()->selectedText(), QString::fromLatin1(c.shown)) << c.value;
        EXPECT_EQ(editor.GetValue().toString(), QString::fromLatin1(c.shown)) << c.value;
    }
}

TEST(CustomFileOrFolderEditor, FileFilterAndCompleter)
{
    // The list is split at the semicolon and the blank after it is dropped: "dpx; cin" becomes
    // "*.dpx *.cin".
    EXPECT_EQ(CustomFileOrFolderEditor(nullptr, QStringLiteral("dpx; cin"), QStringLiteral("Image")).FileFilter(),
              QStringLiteral("Image (*.dpx *.cin)"));
    EXPECT_EQ(CustomFileOrFolderEditor(nullptr, QStringLiteral("ale"), QStringLiteral("Image")).FileFilter(),
              QStringLiteral("Image (*.ale)"));
    CustomFileOrFolderEditor editor(nullptr, QString(), QString());
    EXPECT_EQ(editor.Completer()->objectName(), QStringLiteral("FolderEditCompleter"));
    EXPECT_EQ(editor.Completer()->caseSensitivity(), Qt::CaseInsensitive);
    EXPECT_EQ(editor.PathLineEdit()->completer(), editor.Completer());
    // The view gives the focus to the editor widget as a whole; the proxy passes it on to the line
    // edit.
    EXPECT_EQ(editor.focusProxy(), editor.PathLineEdit());
    // The extensions decide what the completer can offer: without them the model's filter leaves
    // files out, with them it lets files in.
    EXPECT_FALSE(editor.Model()->filter() & QDir::Files);
    EXPECT_TRUE(CustomFileOrFolderEditor(nullptr, QStringLiteral("ale"), QString()).Model()->filter() & QDir::Files);
    EXPECT_EQ(editor.Completer()->model(), editor.Model());
}

// The model's display text is the full native path, where a plain QFileSystemModel gives just the
// last component; that one is still to be had through FileNameRole. The root has to stay "/" and
// not grow a second separator. The folder is made for real because index(path) finds only what
// exists.
TEST(CustomFileOrFolderEditor, CompleterListsNativePathsAndKeepsARootWhole)
{
    const std::filesystem::path folder = tovaline_test::MakeTempFolder("completer");
    CustomFileOrFolderEditor editor(nullptr, QString(), QString());
    CustomFileOrFolderEditor::DirModel* model = editor.Model();
    EXPECT_EQ(model->index(QStringLiteral("/")).data().toString(), QStringLiteral("/"));
    const QString path = QString::fromStdString(folder.string());
    EXPECT_EQ(model->index(path).data().toString(), QDir::toNativeSeparators(path));
    EXPECT_EQ(model->index(path).data(QFileSystemModel::FileNameRole).toString(),
              QString::fromStdString(folder.filename().string()));
    std::filesystem::remove_all(folder);
}

TEST(CustomFileOrFolderEditor, ChoosingAMissingFolderKeepsTheEditorAsItWas)
{
    ScriptedPrompts prompts;
    prompts.paths = {QStringLiteral("/no/such/folder/here")};
    CustomFileOrFolderEditor editor(nullptr, QString(), QString());
    editor.SetValue(QStringLiteral("/tmp"));
    editor.BrowseButton()->click();
    ASSERT_EQ(prompts.chooserCalls.size(), 1);
    // The chooser starts at "/tmp", without the separator that SetValue added to the field, while
    // the field itself keeps "/tmp/".
    EXPECT_EQ(prompts.chooserCalls.first(), QStringLiteral("Choose Directory|/tmp"));
    EXPECT_EQ(editor.PathLineEdit()->text(), QStringLiteral("/tmp/"));
}

// The value is a list of prefix, foot and offset. GetValue fills a short prefix with zeros on the
// right up to eight characters, so "AB12" becomes "AB120000" and an empty one "00000000", and the
// filled prefix then stands in the field too. Missing parts come back as empty strings, and an
// entry after the third is dropped.
TEST(CustomKeyNumberEditor, ValueExchange)
{
    CustomKeyNumberEditor editor(nullptr);
    editor.SetValue(QStringList{QStringLiteral("AB12")});
    EXPECT_EQ(editor.FootLineEdit()->text(), QString());
    EXPECT_EQ(editor.OffsetLineEdit()->text(), QString());
    EXPECT_EQ(editor.GetValue().toStringList(), (QStringList{QStringLiteral("AB120000"), QString(), QString()}));
    EXPECT_EQ(editor.PrefixLineEdit()->text(), QStringLiteral("AB120000"));
    editor.SetValue(QStringList{});
    EXPECT_EQ(editor.GetValue().toStringList().value(0), QStringLiteral("00000000"));
    editor.SetValue(QStringList{QStringLiteral("KJ123456"), QStringLiteral("12"), QStringLiteral("3"),
                                QStringLiteral("extra")});
    EXPECT_EQ(editor.GetValue().toStringList(),
              (QStringList{QStringLiteral("KJ123456"), QStringLiteral("12"), QStringLiteral("3")}));
    EXPECT_EQ(editor.PrefixLineEdit()->selectedText(), QStringLiteral("KJ123456"));
}

// Keys that do not fit are dropped one at a time and the typing goes on. "AB-12 cd34xyz" loses the
// hyphen and the blank, then stops at eight characters with its case unchanged. The foot field
// holds four digits and the offset field two, neither with a sign.
TEST(CustomKeyNumberEditor, FieldsTakeOnlyWhatFitsAKeyNumber)
{
    const struct {
        int field;
        const char* typed;
        const char* kept;
    } cases[] = {
        {0, "AB-12 cd34xyz", "AB12cd34"},
        {1, "12345", "1234"},
        {1, "-7", "7"},
        {2, "123", "12"},
        {2, "a9", "9"},
    };
    for (const auto& c : cases) {
        CustomKeyNumberEditor editor(nullptr);
        QLineEdit* fields[] = {editor.PrefixLineEdit(), editor.FootLineEdit(), editor.OffsetLineEdit()};
        QTest::keyClicks(fields[c.field], QString::fromLatin1(c.typed));
        EXPECT_EQ(fields[c.field]->text(), QString::fromLatin1(c.kept)) << c.typed;
    }
}

TEST(CustomInputDlg, OkOnlyForACompleteNameAndEveryChangeReachesTheCaller)
{
    // The dialog writes into this variable on each change, not just on Ok, so it has to outlive
    // the dialog.
    QString name = QStringLiteral("ab");
    CustomInputDlg dialog(nullptr, QStringLiteral("Save Preset"), QStringLiteral("Save Preset : "),
                          QStringLiteral("[a-z]{3,5}"), name);
    QPushButton* ok = dialog.ButtonBox()->button(QDialogButtonBox::Ok);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save Preset"));
    EXPECT_EQ(dialog.LineEdit()->selectedText(), QStringLiteral("ab"));
    // "ab" can still grow into a match of three to five letters, so it is shown, but Ok waits for
    // a complete one.
    EXPECT_FALSE(ok->isEnabled());
    // The proposed "ab" is selected, so these keys replace it; otherwise the field would read
    // "ababc".
    QTest::keyClicks(dialog.LineEdit(), QStringLiteral("abc"));
    EXPECT_EQ(name, QStringLiteral("abc"));
    EXPECT_TRUE(ok->isEnabled());
    // No continuation with a digit can match the pattern, so the key is refused and the caller's
    // name stays as it was.
    QTest::keyClicks(dialog.LineEdit(), QStringLiteral("9"));
    EXPECT_EQ(name, QStringLiteral("abc"));
    dialog.LineEdit()->clear();
    EXPECT_EQ(name, QString());
    EXPECT_FALSE(ok->isEnabled());
}

// Blanks separate the parts on loading, but the text written back has its own form,
// prefix-foot+offset: "AB12CD34 0012 05" returns as "AB12CD34-0012+05".
TEST_F(DelegateView, KeyNumberRoundTripsThroughTheThreeFields)
{
    Use<KeyNumberDelegate>();
    const QModelIndex spaced = AddCell(QStringLiteral("AB12CD34 0012 05"));
    auto* editor = OpenEditor<CustomKeyNumberEditor>(m_view, spaced);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetValue().toStringList(),
              (QStringList{QStringLiteral("AB12CD34"), QStringLiteral("0012"), QStringLiteral("05")}));
    // Going back from the first field leaves the editor as a whole, and that commits. Settle lets
    // the commit happen before the cell is read.
    QTest::keyClick(editor->PrefixLineEdit(), Qt::Key_Backtab);
    Settle();
    EXPECT_EQ(spaced.data(Qt::EditRole).toString(), QStringLiteral("AB12CD34-0012+05"));

    const QModelIndex empty = AddCell(QString());
    editor = OpenEditor<CustomKeyNumberEditor>(m_view, empty);
    ASSERT_NE(editor, nullptr);
    // Loading an empty cell does not fill the prefix with zeros; the filling belongs to GetValue.
    EXPECT_EQ(editor->PrefixLineEdit()->text(), QString());
    EXPECT_EQ(editor->FootLineEdit()->text(), QString());
}

// A model whose cell takes no value: the groups model refuses a value outside its
// domain, and the cell's own value again as no change.
class RefusingModel : public QStandardItemModel {
public:
    // Refuses whatever a delegate writes. The test sets its cells up through
    // QStandardItem::setData, which does not pass through here.
    bool setData(const QModelIndex&, const QVariant&, int) override { return false; }
};

// A refused timecode or key number is told with the domain the model gives and
// the value the cell keeps; the cell's own value, typed again in any form, is not.
TEST(RefusedCellValues, AreToldWithTheDomainAndTheValueKept)
{
    RefusingModel model;
    model.setColumnCount(1);
    // The header text becomes the title of the message, the part before the bar.
    model.setHorizontalHeaderLabels({QStringLiteral("TC Start")});
    QTreeView view;
    view.setModel(&model);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setItemDelegateForColumn(0, new TimecodeDelegate(&view));
    view.show();
    auto* item = new QStandardItem;
    item->setData(QStringLiteral("01:00:00:00"), Qt::DisplayRole);
    // The delegate takes the domain's wording from this role, so the message can explain a refusal
    // without the delegate knowing the rule behind it.
    item->setData(QStringLiteral("hours 0-23, minutes and seconds 0-59, frames 0-23"), Qt::UserRole + 1);
    model.appendRow(item);
    ScriptedPrompts prompts;
    const struct {
        const char* typed;
        const char* told; // empty: nothing told
    } cases[] = {
        {"25:61:00:00", "TC Start|25:61:00:00 is refused: hours 0-23, minutes and seconds 0-59, frames 0-23. "
                        "The cell keeps 01:00:00:00."},
        {"01:00:00:00", ""},
        {"1:00:00:00", ""},
    };
    for (const auto& c : cases) {
        // Cleared for each case, or the first case's message would be found again in the two that
        // expect silence.
        prompts.told.clear();
        auto* edit = OpenEditor<QLineEdit>(view, item->index());
        ASSERT_NE(edit, nullptr) << c.typed;
        edit->setText(QString::fromLatin1(c.typed));
        QTest::keyClick(edit, Qt::Key_Return);
        // The commit runs on the next turn of the event loop, the message on the one after.
        Settle();
        Settle();
        EXPECT_EQ(prompts.told.join(QLatin1Char('\n')), QString::fromLatin1(c.told)) << c.typed;
        // The cell is checked in the silent cases as well: "1:00:00:00" is the same timecode as
        // the cell's own, and its text must not be rewritten in the typed form.
        EXPECT_EQ(item->index().data().toString(), QStringLiteral("01:00:00:00"));
    }

    // A view with a row for each value, as the detail pane, names the value by its row.
    {
        QTreeView rows;
        rows.setModel(&model);
        rows.setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Set for the row and not for the column, which makes the delegate name the value by the
        // vertical header. The horizontal header says "Value" here, so a title taken from the
        // wrong header would show.
        rows.setItemDelegateForRow(0, new TimecodeDelegate(&rows));
        model.setHorizontalHeaderLabels({QStringLiteral("Value")});
        model.setVerticalHeaderLabels({QStringLiteral("TC Start")});
        rows.show();
        prompts.told.clear();
        auto* edit = OpenEditor<QLineEdit>(rows, item->index());
        ASSERT_NE(edit, nullptr);
        edit->setText(QStringLiteral("24:00:00:00"));
        QTest::keyClick(edit, Qt::Key_Return);
        Settle();
        Settle();
        EXPECT_EQ(prompts.told.join(QLatin1Char('\n')),
                  QStringLiteral("TC Start|24:00:00:00 is refused: hours 0-23, minutes and seconds 0-59, frames 0-23. "
                                 "The cell keeps 01:00:00:00."));
    }

    // A key number's own value, as its three fields give it back, is no refusal.
    view.setItemDelegateForColumn(0, new KeyNumberDelegate(&view));
    // The vertical header still reads "TC Start" from the block above. The expected title "KN
    // Start" thus shows that a delegate set for a column goes by the column's header.
    model.setHorizontalHeaderLabels({QStringLiteral("KN Start")});
    item->setData(QStringLiteral("KJ123456-0012+07"), Qt::DisplayRole);
    item->setData(QStringLiteral("frames below one foot of 35mm 4 perfs film"), Qt::UserRole + 1);
    // Offset 07 puts the cell's own text together again, KJ123456-0012+07, and nothing is told
    // though the model refuses it. Offset 40 makes a different value and is reported.
    for (const auto& [offset, told] : std::initializer_list<std::pair<const char*, const char*>>{
             {"07", ""},
             {"40", "KN Start|KJ123456-0012+40 is refused: frames below one foot of 35mm 4 perfs film. The cell "
                    "keeps KJ123456-0012+07."}}) {
        prompts.told.clear();
        auto* editor = OpenEditor<CustomKeyNumberEditor>(view, item->index());
        ASSERT_NE(editor, nullptr) << offset;
        editor->OffsetLineEdit()->setText(QString::fromLatin1(offset));
        editor->OffsetLineEdit()->setFocus();
        // Tab in the last of the three fields leaves the editor and commits. The focus is set
        // first because setText does not move it.
        QTest::keyClick(editor->OffsetLineEdit(), Qt::Key_Tab);
        Settle();
        Settle();
        EXPECT_EQ(prompts.told.join(QLatin1Char('\n')), QString::fromLatin1(told)) << offset;
        EXPECT_EQ(item->index().data().toString(), QStringLiteral("KJ123456-0012+07"));
    }
}

TEST_F(DelegateView, SpecializedComboKeepsTheModelsOrderAndWritesTheText)
{
    Use<SpecializedComboBoxDelegate>();
    const QModelIndex cell = AddCell(QStringLiteral("a"));
    // The choices are read from this role and must appear as listed: "b" before "a" would be
    // turned round by a sorting box.
    m_model.setData(cell, QStringList{QStringLiteral("b"), QStringLiteral("a")}, Qt::UserRole + 1);
    auto* box = OpenEditor<QComboBox>(m_view, cell);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ComboTexts(box), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(box->currentText(), QStringLiteral("a"));
    ASSERT_TRUE(ChooseInCombo(box, QStringLiteral("b")));
    EXPECT_EQ(cell.data(Qt::EditRole).toString(), QStringLiteral("b"));
    // Loading again connects once: one choice, one write.
    QSignalSpy writes(&m_model, &QAbstractItemModel::dataChanged);
    m_view.itemDelegateForColumn(0)->setEditorData(box, cell);
    m_view.itemDelegateForColumn(0)->setEditorData(box, cell);
    ASSERT_TRUE(ChooseInCombo(box, QStringLiteral("a")));
    EXPECT_EQ(writes.count(), 1);
}

// Characters that do not fit are dropped while typing, so what remains may be another number:
// "12.5" is stored as 125 and "1e9" as 19. "1000" stops at 100, as a fourth digit would go past
// 999.
TEST_F(DelegateView, FontHeightTakesWholeNumbersFrom1To999)
{
    Use<FontHeightDelegate>();
    const QModelIndex cell = AddCell(QStringLiteral("12"), QStringLiteral("12"));
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {{"14", "14"}, {"999", "999"}, {"12.5", "125"}, {"-3", "3"}, {"1e9", "19"}, {"1000", "100"}};
    for (const auto& c : cases) {
        auto* box = OpenEditor<QComboBox>(m_view, cell);
        ASSERT_NE(box, nullptr);
        // Compared with the cell and not with "12", because the cases share one cell and each
        // finds the value stored by the one before. The selection lets the typed digits replace
        // that value.
        EXPECT_EQ(box->lineEdit()->selectedText(), cell.data(Qt::EditRole).toString());
        QTest::keyClicks(box->lineEdit(), QString::fromLatin1(c.typed));
        QTest::keyClick(box->lineEdit(), Qt::Key_Enter);
        Settle();
        EXPECT_EQ(cell.data(Qt::EditRole).toString(), QString::fromLatin1(c.stored)) << c.typed;
    }
}

TEST_F(DelegateView, CheckBoxCommitsEveryToggleAndSpinBoxesEveryStep)
{
    Use<BooleanFlagDelegate>();
    // The cell starts with a check state stored as a number, while the delegate writes a bool.
    const QModelIndex flag = AddCell(static_cast<int>(Qt::Checked));
    auto* check = OpenEditor<QCheckBox>(m_view, flag);
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isChecked());
    check->click();
    // The value is in the model right after the click, with the editor still open and no key
    // pressed to commit it.
    EXPECT_EQ(flag.data(Qt::EditRole), QVariant(false));
    check->click();
    EXPECT_EQ(flag.data(Qt::EditRole), QVariant(true));
    // Closes the check box's editor before the column gets another delegate; the assertion below
    // stops the test if it is still open.
    QTest::keyClick(check, Qt::Key_Escape);
    ASSERT_FALSE(EditorOpen(m_view));

    Use<PercentDelegate>();
    const QModelIndex percent = AddCell(99, 99);
    auto* spin = OpenEditor<QSpinBox>(m_view, percent);
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->text(), QStringLiteral("99 %"));
    spin->stepUp();
    EXPECT_EQ(percent.data(Qt::EditRole).toInt(), 100);
    // The step past 100 is held at the maximum: 99 goes to 100 and stays there.
    spin->stepUp();
    EXPECT_EQ(spin->value(), 100);
}

// The box shows names, but the cell holds the enumeration's value. The result is read back as that
// type, since a delegate that stored the chosen text would look right on screen and be wrong in
// the model.
TEST_F(DelegateView, JustificationsSelectTheirNamesAndWriteTheirValues)
{
    Use<JustifyHDelegate>();
    const QModelIndex cell = AddCell(QVariant::fromValue(Quaymark::BI_JUSTIFY_CENTER));
    auto* box = OpenEditor<QComboBox>(m_view, cell);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ComboTexts(box), (QStringList{QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")}));
    EXPECT_EQ(box->currentText(), QStringLiteral("Center"));
    ASSERT_TRUE(ChooseInCombo(box, QStringLiteral("Left")));
    EXPECT_EQ(cell.data(Qt::EditRole).value<Quaymark::BI_JUSTIFY_H>(), Quaymark::BI_JUSTIFY_LEFT);
}

TEST_F(DelegateView, AFontThatIsNotInstalledFallsBackToTheFixedPitchFont)
{
    auto* delegate = Use<FontDelegate>();
    // The font takes the place of the empty display text, as the item has one value for both
    // roles.
    const QModelIndex cell = AddCell(QString(), QFont(QStringLiteral("No Such Font Family 4711")));
    auto* box = OpenEditor<QFontComboBox>(m_view, cell);
    ASSERT_NE(box, nullptr);
    // The box reports a family typed into it that this system lacks.
    Q_EMIT box->currentFontChanged(QFont(QStringLiteral("No Such Font Family 4711")));
    // Checked first, since two empty family names would also compare equal below.
    EXPECT_FALSE(delegate->DefaultFontFamily().isEmpty());
    EXPECT_EQ(box->currentFont().family(), delegate->DefaultFontFamily());
}

// A proposal with a character that is not allowed is dropped whole: "my preset" leaves the field
// empty, not "mypreset". Typed text is filtered key by key instead, so "a-b c" gives "abc". The
// last row types 33 digits and keeps 32.
TEST(SavePresetDialog, AdmitsOnlyLettersAndDigits)
{
    const struct {
        const char* proposed;
        const char* typed;
        const char* shown;
        bool okEnabled;
    } cases[] = {
        {"my preset", "", "", false},
        {"<Empty>", "", "", false},
        {"Abcd1234", "", "Abcd1234", true},
        {"", "a-b c", "abc", true},
        {"", "123456789012345678901234567890123", "12345678901234567890123456789012", true},
    };
    for (const auto& c : cases) {
        SavePresetDialog dialog(QString::fromUtf8(c.proposed), nullptr);
        QString shown;
        bool okEnabled = false;
        bool initiallySelected = false;
        // Arranged before exec(), which does not return until the dialog closes. The callback runs
        // inside it, so it has to read the widgets there and end by closing the dialog.
        tovaline_test::WhenModalShown<SavePresetDialog>([&](SavePresetDialog& shownDialog) {
            auto* edit = shownDialog.findChild<QLineEdit*>();
            initiallySelected = edit->selectedText() == edit->text();
            QTest::keyClicks(edit, QString::fromUtf8(c.typed));
            // A letter outside ASCII, as a keyboard of another language types it.
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString::fromUtf8("\xC3\xA9"), Qt::NoModifier);
            shown = edit->text();
            okEnabled = shownDialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
            shownDialog.reject();
        });
        EXPECT_EQ(dialog.exec(), 0);
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.proposed << c.typed;
        EXPECT_EQ(okEnabled, c.okEnabled) << c.proposed << c.typed;
        EXPECT_TRUE(initiallySelected);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save Preset"));
    }
}

TEST(SavePresetDialog, ClearingDisablesOkAndAcceptedNameIsKept)
{
    SavePresetDialog dialog(QStringLiteral("Day1"), nullptr);
    bool disabledWhenEmpty = false;
    tovaline_test::WhenModalShown<SavePresetDialog>([&](SavePresetDialog& shown) {
        auto* edit = shown.findChild<QLineEdit*>();
        QPushButton* ok = shown.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        edit->clear();
        disabledWhenEmpty = !ok->isEnabled();
        // Typing a name enables Ok again. A click on a disabled button does nothing, and exec()
        // would then wait for ever.
        QTest::keyClicks(edit, QStringLiteral("Day2"));
        ok->click();
    });
    // 1 is QDialog::Accepted. The name is read after the dialog has closed, as a caller would do
    // it.
    EXPECT_EQ(dialog.exec(), 1);
    EXPECT_TRUE(disabledWhenEmpty);
    EXPECT_EQ(dialog.GetName(), QStringLiteral("Day2"));
}

TEST(TovalineSplash, FitsItsPictureAndShowsTheVersion)
{
    // Set before the splash is built, because the message it shows already contains the version.
    // The setting belongs to the whole process and stays for tests that run later.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.5.1"));
    TovalineSplash splash(qApp);
    const QSize size = splash.pixmap().size();
    EXPECT_LE(size.width(), TovalineSplash::kWidth);
    EXPECT_LE(size.height(), TovalineSplash::kHeight);
    // Together with the two limits above, this means the picture is scaled until it touches the
    // frame in at least one direction, and is not merely smaller than it.
    EXPECT_TRUE(size.width() == TovalineSplash::kWidth || size.height() == TovalineSplash::kHeight) << size.width();
    EXPECT_TRUE(splash.message().endsWith(QStringLiteral("\nInitializing libraries... Version 2.5.1 ")));
    // The line feeds push the text down the picture; the last of the thirteen stands right before
    // "Initializing".
    EXPECT_EQ(splash.message().count(QLatin1Char('\n')), 13);
    // The test never calls show(), so the splash has to appear by being constructed.
    EXPECT_TRUE(splash.isVisible());
}

} // namespace

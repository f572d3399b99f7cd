#include "common/abstract_custom_editor.h"
#include "common/app_utils.h"
#include "common/wait_cursor.h"

#include "scripted_prompts.h"

#include <tovaline_testing/temp_folder.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemDelegate>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override { m_dir = QString::fromStdString(tovaline_test::MakeTempFolder("app_utils").string()); }
    void TearDown() override { QDir(m_dir).removeRecursively(); }

    QString Touch(const QString& name) const
    {
        QFile file(QDir(m_dir).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return file.fileName();
    }
    QString At(const QString& name) const { return QDir(m_dir).filePath(name); }

    QString m_dir;
};

TEST_F(ScratchFolder, MakeUniqueFileNameNumbersOnFromTheExistingName)
{
    const struct {
        const char* existing;
        const char* expected;
    } cases[] = {
        {"clip.mov", "clip001.mov"}, {"take7.mov", "take0008.mov"}, {"Shot_12.ale", "Shot_0013.ale"},
        {"0001", "0001001"},         {"notes", "notes001"},         {"a99999999999.txt", "a001.txt"},
    };
    for (const auto& c : cases) {
        const QString path = Touch(QString::fromLatin1(c.existing));
        QString unique = QStringLiteral("unchanged");
        ASSERT_TRUE(AppUtils::MakeUniqueFileName(path, unique, 999)) << c.existing;
        EXPECT_EQ(unique, At(QString::fromLatin1(c.expected))) << c.existing;
    }
}

TEST_F(ScratchFolder, MakeUniqueFileNameSkipsTakenCandidatesAndGivesUp)
{
    const QString details = Touch(QStringLiteral("Details.csv"));
    Touch(QStringLiteral("Details001.csv"));
    QString unique;
    ASSERT_TRUE(AppUtils::MakeUniqueFileName(details, unique, 999));
    EXPECT_EQ(unique, At(QStringLiteral("Details002.csv")));

    const QString clip = Touch(QStringLiteral("c.mov"));
    for (int n = 1; n <= 9; ++n)
        Touch(QStringLiteral("c%1.mov").arg(n)); // End = 10: one digit
    unique = QStringLiteral("unchanged");
    EXPECT_FALSE(AppUtils::MakeUniqueFileName(clip, unique, 9)); // every one of the 9 candidates is taken
    EXPECT_EQ(unique, QStringLiteral("unchanged"));
    EXPECT_FALSE(AppUtils::MakeUniqueFileName(QString(), unique, 999));
    EXPECT_FALSE(AppUtils::MakeUniqueFileName(clip, unique, 0));
    EXPECT_EQ(unique, QStringLiteral("unchanged"));

    ASSERT_TRUE(AppUtils::MakeUniqueFileName(At(QStringLiteral("free.ale")), unique, 999));
    EXPECT_EQ(unique, At(QStringLiteral("free.ale")));
}

TEST(ValueNames, TablesHoldTheirTexts)
{
    const struct {
        const QMap<int, QString>& table;
        int size;
        int code;
        const char* text;
    } cases[] = {
        {AppUtils::StereoModeNames(), 5, 2, "Side by Side"},
        {AppUtils::StereoModeNames(), 5, 3, "Over/Under"},
        {AppUtils::KeywordLongNames(), 15, 7, "{ Skip }"},
        {AppUtils::KeywordLongNames(), 15, 14, "Parser Settings File"},
        {AppUtils::KeywordShortNames(), 15, 7, "{ NEW LINE }"},
        {AppUtils::KeywordShortNames(), 15, 11, "OLPF"},
        {AppUtils::GetHorizontalJustifyNames(), 3, 1, "Center"},
        {AppUtils::GetVerticalJustifyNames(), 3, 2, "Bottom"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.table.size(), c.size) << c.text;
        EXPECT_EQ(c.table.value(c.code), QString::fromUtf8(c.text));
    }
    EXPECT_TRUE(AppUtils::StereoModeNames().value(9).isEmpty());
    // Filled once: a second call leaves the same table.
    AppUtils::InitValueNameMaps();
    EXPECT_EQ(AppUtils::KeywordShortNames().size(), 15);
}

TEST(ValueNames, StereoModeComboAppendsEveryModeButNone)
{
    QComboBox box;
    AppUtils::FillStereoModeCombo(&box);
    AppUtils::FillStereoModeCombo(&box);
    ASSERT_EQ(box.count(), 8);
    const char* const names[] = {"Interlaced", "Side by Side", "Over/Under", "Anaglyphic"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(box.itemText(i), QString::fromLatin1(names[i % 4]));
        EXPECT_EQ(box.itemData(i).toInt(), i % 4 + 1);
    }
}

TEST_F(ScratchFolder, EnsureFolderExistsAsksOnlyForAMissingFolder)
{
    ScriptedPrompts prompts;
    EXPECT_TRUE(AppUtils::EnsureFolderExists(nullptr, m_dir));
    EXPECT_TRUE(prompts.asked.isEmpty());

    const QString missing = At(QStringLiteral("a/b"));
    prompts.answers = {QMessageBox::Cancel};
    EXPECT_FALSE(AppUtils::EnsureFolderExists(nullptr, missing));
    EXPECT_FALSE(QDir(missing).exists());
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0], QStringLiteral("Create Folder?|Create folder <b>%1</b>?").arg(missing));

    prompts.answers = {QMessageBox::Ok};
    EXPECT_TRUE(AppUtils::EnsureFolderExists(nullptr, missing));
    EXPECT_TRUE(QDir(missing).exists());
}

// A folder that cannot be made is told with its reason, after the user said to make it.
TEST_F(ScratchFolder, EnsureFolderExistsTellsWhyAFolderCannotBeMade)
{
    QFile file(At(QStringLiteral("day.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct {
        QString folder;
        QString told;
    } cases[] = {
        {At(QStringLiteral("day.xml/sub")), At(QStringLiteral("day.xml")) + QStringLiteral(" is a file.")},
        {At(QStringLiteral("day.xml/sub/deeper")), At(QStringLiteral("day.xml")) + QStringLiteral(" is a file.")},
        {At(QStringLiteral("day.xml")), At(QStringLiteral("day.xml")) + QStringLiteral(" is a file.")},
    };
    for (const auto& c : cases) {
        ScriptedPrompts prompts;
        prompts.answers = {QMessageBox::Ok};
        EXPECT_FALSE(AppUtils::EnsureFolderExists(nullptr, c.folder)) << c.folder.toStdString();
        ASSERT_EQ(prompts.told.size(), 1) << c.folder.toStdString();
        EXPECT_EQ(prompts.told[0], QStringLiteral("Create Folder|The folder %1 could not be created: %2").arg(c.folder, c.told));
        EXPECT_TRUE(QFileInfo(At(QStringLiteral("day.xml"))).isFile());
    }
    // A folder the user chose not to make is no failure to tell.
    ScriptedPrompts prompts;
    prompts.answers = {QMessageBox::Cancel};
    EXPECT_FALSE(AppUtils::EnsureFolderExists(nullptr, At(QStringLiteral("day.xml/sub"))));
    EXPECT_TRUE(prompts.told.isEmpty());
}

TEST_F(ScratchFolder, CheckFolderEditRefusesWithoutFieldAndAsksForTheTypedFolder)
{
    ScriptedPrompts prompts;
    QLineEdit edit;
    edit.setText(At(QStringLiteral("out")));
    EXPECT_FALSE(AppUtils::CheckFolderEdit(nullptr, nullptr, QStringLiteral("script output folder")));
    EXPECT_FALSE(AppUtils::CheckFolderEdit(nullptr, &edit, QString()));
    EXPECT_TRUE(prompts.asked.isEmpty());
    prompts.answers = {QMessageBox::Cancel, QMessageBox::Ok};
    EXPECT_FALSE(AppUtils::CheckFolderEdit(nullptr, &edit, QStringLiteral("script output folder")));
    EXPECT_TRUE(AppUtils::CheckFolderEdit(nullptr, &edit, QStringLiteral("script output folder")));
    EXPECT_EQ(prompts.asked.size(), 2);
    EXPECT_TRUE(QDir(At(QStringLiteral("out"))).exists());
}

TEST(WaitCursorGuard, NestedGuardsUndoOnlyTheirOwnChange)
{
    // Without a window the guards stack override cursors.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    {
        WaitCursor outer;
        {
            WaitCursor inner;
            ASSERT_NE(QApplication::overrideCursor(), nullptr);
        }
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // With an active window the window carries it; the inner end already clears it.
    QWidget window;
    window.setCursor(Qt::CrossCursor);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_EQ(QApplication::activeWindow(), &window);
    {
        WaitCursor outer;
        {
            WaitCursor inner;
            EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor);
        }
        // Unset, not restored: the window's own cross cursor is gone too.
        EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
    }
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A window destroyed while its guard lives is not touched at the guard's end.
    auto* doomed = new QWidget;
    doomed->show();
    QApplication::setActiveWindow(doomed);
    {
        WaitCursor guard;
        delete doomed;
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A two-field editor that ends its edit from inside, as the compound editors do.
class PairEditor : public AbstractCustomEditor {
public:
    explicit PairEditor(QWidget* parent) : AbstractCustomEditor(parent), m_edit(new QLineEdit(this))
    {
        auto* layout = new QHBoxLayout(this);
        layout->addWidget(m_edit);
        setFocusProxy(m_edit);
    }
    QVariant GetValue() const override { return m_edit->text(); }
    void SetValue(const QVariant& value) override { m_edit->setText(value.toString()); }
    void Type(const QString& text) { m_edit->setText(text); }
    void Finish(bool accept) { closeEditor(accept); }

private:
    QLineEdit* m_edit;
};

class PairDelegate : public QItemDelegate {
public:
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        editor = new PairEditor(parent);
        return editor;
    }
    void setEditorData(QWidget* widget, const QModelIndex& index) const override
    {
        static_cast<PairEditor*>(widget)->SetValue(index.data(Qt::EditRole));
    }
    void setModelData(QWidget* widget, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        model->setData(index, static_cast<PairEditor*>(widget)->GetValue(), Qt::EditRole);
    }
    mutable QPointer<PairEditor> editor;
};

TEST(CustomEditor, CloseEditorCommitsOnAcceptAndAbandonsOtherwise)
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QStringLiteral("before"));
    QTableView view;
    PairDelegate delegate;
    view.setItemDelegate(&delegate);
    view.setModel(&model);
    view.show();
    for (const bool accept : {false, true}) {
        view.edit(model.index(0, 0));
        ASSERT_TRUE(delegate.editor);
        delegate.editor->Type(QStringLiteral("after"));
        delegate.editor->Finish(accept);
        QCoreApplication::processEvents();
        EXPECT_EQ(model.data(model.index(0, 0)).toString(),
                  accept ? QStringLiteral("after") : QStringLiteral("before"));
    }
}

} // namespace

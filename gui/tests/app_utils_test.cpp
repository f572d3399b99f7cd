#include "common/abstract_custom_editor.h"
#include "common/app_utils.h"
#include "common/library_notes.h"
#include "common/notes_box.h"
#include "common/wait_cursor.h"

#include "scripted_prompts.h"

#include <tovaline_testing/temp_folder.h>

#include <platform/text.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemDelegate>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

// A name the system gives whose bytes are not all UTF-8 text (Latin-1, a lone
// continuation byte, 0xFF, an encoded surrogate) keeps its bytes through the
// window's text, and shows them escaped; a file so named counts as taken.
TEST_F(ScratchFolder, NamesThatAreNotUtf8KeepTheirBytes)
{
    const struct {
        std::string bytes;
        const char* shown;
    } cases[] = {
        {"K\xE9"
         "011",
         "K\\xE9011"},
        {"a\x80"
         "b\xFF",
         "a\\x80b\\xFF"},
        {"s\xED\xA0\x80", "s\\xED\\xA0\\x80"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromStdWString(platform::FromNameBytes(c.bytes));
        EXPECT_EQ(AppUtils::NameBytes(text), c.bytes) << c.shown;
        EXPECT_EQ(platform::ToUtf8(AppUtils::ToLibraryText(text)), c.bytes) << c.shown;
        EXPECT_EQ(AppUtils::EscapedName(text).toStdString(), c.shown);
    }
    // A surrogate that stands for no byte is no name's: it becomes U+FFFD.
    EXPECT_EQ(AppUtils::ToLibraryText(QString(QChar(0xD800)) + QLatin1Char('x')), std::wstring(L"\uFFFDx"));
    // A pair stays the one character it codes.
    EXPECT_EQ(AppUtils::ToLibraryText(QString::fromUcs4(U"\U0001F600")), std::wstring(L"\U0001F600"));

    const std::string name = "K\xE9"
                             "011.mxf";
    const std::string path = AppUtils::NameBytes(m_dir) + "/" + name;
    std::ofstream(path).put('x');
    ASSERT_TRUE(std::filesystem::exists(path));
    const QString taken = QString::fromStdWString(platform::FromNameBytes(path));
    QString unique;
    ASSERT_TRUE(AppUtils::MakeUniqueFileName(taken, unique, 9));
    // Numbered on from the number the name ends in, as any other name.
    EXPECT_EQ(AppUtils::NameBytes(unique), AppUtils::NameBytes(m_dir) + "/K\xE9"
                                                                        "12.mxf");
}

// The library's notes of a run are said once each, in the order they came, and
// taken they are gone.
TEST(LibraryNotes, EachLineIsSaidOnceInItsOrder)
{
    (void)TakeLibraryNotes();
    for (const char* line : {"The sound of a ends early.", "Frame 3 of b is missing.", "The sound of a ends early.",
                             "The sound of c ends early."})
        KeepLibraryNote(line);
    EXPECT_EQ(TakeLibraryNotes(), QStringLiteral("The sound of a ends early.\nFrame 3 of b is missing.\n"
                                                 "The sound of c ends early."));
    EXPECT_TRUE(TakeLibraryNotes().isEmpty());
}

// The notes of a long run in their box: the box inside the screen with its OK
// button, each note once in a text area that scrolls, whose last line, scrolled
// to by the keys, is drawn at the bottom of the area; Escape closes the box.
TEST(LibraryNotes, TwoHundredNotesScrollInABoxInsideTheScreen)
{
    QStringList lines;
    for (int at = 1; at <= 200; ++at)
        lines << QStringLiteral(
                     "The sound of \"/cards/day 1/W%1.wav\" ends at sample frame 48000, before its pictures.")
                     .arg(at, 3, 10, QLatin1Char('0'));
    const QString notes = lines.join(QLatin1Char('\n'));
    bool seen = false;
    bool closed = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        const auto check = [&] {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
            seen = true;
            EXPECT_EQ(box->windowTitle(), "Transcode");
            const QRect area = box->screen()->availableGeometry();
            EXPECT_TRUE(area.contains(box->frameGeometry()))
                << box->frameGeometry().height() << " pixels high on a screen of " << area.height();
            auto* ok = box->findChild<QDialogButtonBox*>(QStringLiteral("notesButtons"))->button(QDialogButtonBox::Ok);
            ASSERT_TRUE(ok && ok->isVisible());
            EXPECT_TRUE(area.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
            auto* text = box->findChild<QPlainTextEdit*>(QStringLiteral("notesText"));
            ASSERT_TRUE(text);
            EXPECT_EQ(text->toPlainText(), notes);
            EXPECT_GT(text->verticalScrollBar()->maximum(), 0) << "the notes do not scroll";
            box->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(box));
            text->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), text);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
            QApplication::processEvents();
            EXPECT_EQ(text->verticalScrollBar()->value(), text->verticalScrollBar()->maximum());
            QTextCursor last(text->document()->lastBlock());
            const QRect line = text->cursorRect(last);
            ASSERT_TRUE(text->viewport()->rect().contains(line)) << "the last note is out of sight";
            EXPECT_EQ(text->cursorForPosition(line.center()).block().text(), lines.last());
            // The line's pixels: ink on the area's ground from its start.
            const QImage drawn = text->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRgb ground = drawn.pixel(drawn.width() - 3, line.center().y());
            int inked = 0;
            for (int x = 0; x < drawn.width() / 2; ++x)
                for (int y = line.top(); y <= line.bottom(); ++y)
                    if (std::abs(qGray(drawn.pixel(x, y)) - qGray(ground)) > 80) {
                        ++inked;
                        break;
                    }
            EXPECT_GT(inked, QFontMetrics(text->font()).horizontalAdvance(lines.last()) / 8)
                << "the last note is drawn blank";
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            closed = !box->isVisible();
        };
        check();
        if (box->isVisible())
            box->reject();
    });
    poll.start();
    ShowNotes(QMessageBox::Warning, nullptr, QStringLiteral("Transcode"), notes);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(closed) << "Escape left the box open";
}

// A folder whose name is not UTF-8 text is there: making sure of it asks
// nothing; a missing one is offered, and declined it stays missing.
TEST_F(ScratchFolder, EnsureFolderExistsKnowsAFolderByItsBytes)
{
    const std::string bytes = AppUtils::NameBytes(m_dir) + "/bad\xFF\xFE";
    std::filesystem::create_directory(bytes);
    const QString folder = QString::fromStdWString(platform::FromNameBytes(bytes));
    ScriptedPrompts prompts;
    EXPECT_TRUE(AppUtils::EnsureFolderExists(nullptr, folder));
    EXPECT_TRUE(prompts.asked.isEmpty()) << prompts.asked.join('\n').toStdString();
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join('\n').toStdString();

    const QString missing = QString::fromStdWString(platform::FromNameBytes(bytes + "/new\xE9"));
    prompts.answers = {QMessageBox::Cancel};
    EXPECT_FALSE(AppUtils::EnsureFolderExists(nullptr, missing));
    EXPECT_EQ(prompts.asked.size(), 1);
    EXPECT_FALSE(std::filesystem::exists(bytes + "/new\xE9"));
    prompts.answers = {QMessageBox::Ok};
    EXPECT_TRUE(AppUtils::EnsureFolderExists(nullptr, missing));
    EXPECT_TRUE(std::filesystem::is_directory(bytes + "/new\xE9"));
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join('\n').toStdString();
}

// The cues of the cells, on the light palette and on dark ones: the editable
// text's colour stands off the base by at least half what the text does and keeps
// the link's hue; the greyed text's lies between the base and the text.
TEST(CellCues, StandOffTheBaseOnLightAndDarkPalettes)
{
    const auto palette = [](QColor base, QColor text, QColor link, QColor greyed) {
        QPalette made;
        made.setColor(QPalette::Base, base);
        made.setColor(QPalette::Text, text);
        made.setColor(QPalette::Link, link);
        made.setColor(QPalette::Disabled, QPalette::Text, greyed);
        return made;
    };
    const struct {
        const char* what;
        QPalette palette;
        QColor editable; // invalid: only the rules are checked
        QColor greyed;
    } cases[] = {
        {"light", palette(Qt::white, Qt::black, Qt::blue, QColor(190, 190, 190)), QColor(Qt::blue),
         QColor(190, 190, 190)},
        {"dark with a light link",
         palette(QColor(25, 25, 25), QColor(230, 230, 230), QColor(120, 190, 255), QColor(128, 128, 128)),
         QColor(120, 190, 255), QColor(128, 128, 128)},
        // A style sheet's dark base under the light palette's blue link and greyed text.
        {"dark base, light scheme's link",
         palette(QColor(25, 25, 25), QColor(230, 230, 230), Qt::blue, QColor(230, 230, 230)), QColor(),
         QColor(128, 128, 128)},
        // The half way grey would be the blended link's brightness and nearly its
        // colour: the greyed text is the fainter grey a third of the way.
        {"light base, dark scheme's link", palette(Qt::white, QColor(20, 20, 20), QColor(200, 230, 255), Qt::white),
         QColor(), QColor(177, 177, 177)},
        // A style sheet's white on deep blue: the half way blend would be the
        // blended link's own blue; the greyed text is its neutral grey.
        {"white on deep blue", palette(QColor(0x10, 0x10, 0xA0), Qt::white, Qt::blue, Qt::white), QColor(),
         QColor(147, 147, 147)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int base = qGray(c.palette.color(QPalette::Base).rgb());
        const int text = qGray(c.palette.color(QPalette::Text).rgb());
        const QColor editable = AppUtils::EditableCue(c.palette);
        EXPECT_GE(std::abs(qGray(editable.rgb()) - base), std::abs(text - base) / 2) << editable.name().toStdString();
        EXPECT_GT(editable.blue(), editable.red()) << editable.name().toStdString();
        if (c.editable.isValid()) {
            EXPECT_EQ(editable, c.editable);
        }
        const QColor greyed = AppUtils::ReadOnlyCue(c.palette);
        EXPECT_EQ(greyed, c.greyed) << greyed.name().toStdString();
        const auto square = [](int a, int b) { return (a - b) * (a - b); };
        EXPECT_GE(square(greyed.red(), editable.red()) + square(greyed.green(), editable.green()) +
                      square(greyed.blue(), editable.blue()),
                  AppUtils::kCuesApart * AppUtils::kCuesApart)
            << "the greyed " << greyed.name().toStdString() << " looks like the editable "
            << editable.name().toStdString();
    }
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

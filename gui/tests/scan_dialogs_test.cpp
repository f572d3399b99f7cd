// The scan folders dialog driven as a user would, the file-types dialog over the
// library's extensions, and the scan report with its CSV file.
#include "common/app_utils.h"
#include "common/folder_chooser.h"
#include "scan/file_types_dlg.h"
#include "scan/group_detail_dlg.h"
#include "scan/scan_folders_dlg.h"
#include "scan_fixture.h"
#include "scripted_prompts.h"
#include "store_read_again.h"

#include <tovaline_testing/unprivileged.h>

#include <platform/text.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QFileSystemModel>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace gui_test {
namespace {

// The dialog and its widgets by their object names.
class ScanDialog {
public:
    explicit ScanDialog(const QStringList& folders = {}) : dlg(nullptr, folders, nullptr) { dlg.show(); }
    template <class T> T* Get(const char* name) { return dlg.findChild<T*>(QLatin1String(name)); }
    QToolButton* Tool(const char* name) { return Get<QToolButton>(name); }
    QTreeView* Tree() { return Get<QTreeView>("dirTreeView"); }
    QListView* List() { return Get<QListView>("scanFoldersListView"); }
    QComboBox* Combo() { return Get<QComboBox>("ParentDirComboBox"); }
    QPushButton* Scan() { return Get<QPushButton>("okButton"); }
    QString Status() { return Get<QLabel>("statusLabel")->text(); }
    FolderModel* Folders() { return static_cast<FolderModel*>(Tree()->model()); }
    QString Root() { return Tree()->rootIndex().isValid() ? Folders()->filePath(Tree()->rootIndex()) : QString(); }

    // Selects the folder in the tree and presses Add.
    void Add(const std::filesystem::path& folder)
    {
        const QModelIndex index = Folders()->index(QString::fromStdString(folder.string()));
        Tree()->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTest::mouseClick(Tool("AddSelectedToolButton"), Qt::LeftButton);
    }
    void SelectRows(std::initializer_list<int> rows)
    {
        List()->selectionModel()->clearSelection();
        for (int row : rows)
            List()->selectionModel()->select(List()->model()->index(row, 0), QItemSelectionModel::Select);
    }
    void Press(const char* tool) { QTest::mouseClick(Tool(tool), Qt::LeftButton); }
    Quaymark::ScanOptions Options()
    {
        Quaymark::ScanOptions options;
        dlg.GetScanOptions(options);
        return options;
    }

    ScanFoldersDlg dlg;
};

std::vector<std::pair<int, bool>> Criteria(const Quaymark::ScanOptions& options)
{
    std::vector<std::pair<int, bool>> out;
    for (unsigned position = 0; position < 3; ++position) {
        Quaymark::E_SOURCE_TYPE kind{};
        bool used = false;
        options.criteria.GetCriteria(position, kind, used);
        out.emplace_back(static_cast<int>(kind), used);
    }
    return out;
}

QStringList Types(const Quaymark::ScanOptions& options)
{
    QStringList out;
    for (const std::wstring& type : options.fileTypes)
        out << QString::fromStdWString(type);
    return out;
}

// The folders Qt's own model lists in the folder, in its order, read on its thread.
QStringList QtListing(const std::filesystem::path& folder)
{
    QFileSystemModel qt;
    qt.setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    QSignalSpy loaded(&qt, &QFileSystemModel::directoryLoaded);
    qt.setRootPath(Native(folder));
    const QModelIndex listed = qt.index(Native(folder));
    EXPECT_TRUE(loaded.wait(5000));
    QTest::qWait(100); // its sort follows the load
    QStringList shown;
    for (int row = 0; row < qt.rowCount(listed); ++row)
        shown << qt.index(row, 0, listed).data().toString();
    return shown;
}

// The rows of a folder model on the way to a folder and inside it.
class FoldersToward : public QSortFilterProxyModel {
public:
    explicit FoldersToward(const std::filesystem::path& folder) : m_folder(folder.lexically_normal().string()) {}

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* folders = static_cast<const FolderModel*>(sourceModel());
        const std::string path = AppUtils::NameBytes(folders->filePath(folders->index(row, 0, parent)));
        const auto within = [](const std::string& inner, const std::string& outer) {
            return inner.compare(0, outer.size(), outer) == 0 &&
                   (inner.size() == outer.size() || outer.back() == '/' || inner[outer.size()] == '/');
        };
        return within(m_folder, path) || within(path, m_folder);
    }

private:
    std::string m_folder;
};

class ScanDialogTest : public ScanTest {
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        for (const char* folder : {"a", "b", "c", "d"})
            std::filesystem::create_directories(m_dir / folder);
    }
    QString Path(const char* name) const { return Native(m_dir / name); }
};

TEST_F(ScanDialogTest, AFirstRunShowsTheDefaults)
{
    ScanDialog scan;
    EXPECT_EQ(scan.Root(), QDir::rootPath());
    EXPECT_TRUE(scan.Tool("goUpToolButton")->isEnabled());
    EXPECT_FALSE(scan.Get<QWidget>("advancedOptionsWidget")->isVisible());
    EXPECT_FALSE(scan.Get<QCheckBox>("dumpCheckBox")->isChecked());
    EXPECT_FALSE(scan.Scan()->isEnabled());
    const Quaymark::ScanOptions options = scan.Options();
    EXPECT_TRUE(options.recurse);
    EXPECT_EQ(options.mergeRule, 0);
    EXPECT_EQ(Criteria(options), (std::vector<std::pair<int, bool>>{{2, false}, {1, false}, {4, true}}));
    EXPECT_FALSE(LibraryFileTypes().isEmpty());
    EXPECT_EQ(Types(options), LibraryFileTypes());
}

// The folders of a folder by their bytes: a name that is not UTF-8 text listed
// escaped and handed back whole; files and hidden folders left out (a hidden one
// is found by its path all the same), a link to a folder listed; in the order Qt's
// file-system model gives them; a second reading shows folders made and removed since.
TEST_F(ScanDialogTest, TheFolderListHoldsEveryFolderByItsBytes)
{
    namespace fs = std::filesystem;
    const std::string latin = "K\xE9"
                              "011";
    for (const std::string folder : {"A2", "a10", ".hidden", latin.c_str()})
        fs::create_directories(m_dir / folder);
    fs::create_directory_symlink(m_dir / "a", m_dir / "link");
    { std::ofstream(m_dir / "file.txt") << "x"; }

    FolderModel model;
    // The model checker walks ten levels of the tree: it is shown the folders on the
    // way to this test's folder and those in it, as a walk of the whole file system
    // through its links (those of /sys alone) reads more folders than it can hold.
    FoldersToward toward(m_dir);
    toward.setSourceModel(&model);
    QAbstractItemModelTester tester(&toward, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 0).data().toString(), "/");
    const QModelIndex top = model.index(Native(m_dir));
    ASSERT_TRUE(top.isValid());
    EXPECT_EQ(model.filePath(top), QDir::cleanPath(Native(m_dir)));
    const auto names = [&] {
        QStringList shown;
        for (int row = 0; row < model.rowCount(top); ++row)
            shown << model.index(row, 0, top).data().toString();
        return shown;
    };
    // Qt's own model lists all but the name it cannot decode.
    const auto qtOrder = [this] { return QtListing(m_dir); };
    // Qt's model leaves out the name it cannot decode; the others stand in its order.
    const auto decoded = [&] {
        QStringList shown = names();
        shown.removeAll(QStringLiteral("K\\xE9011"));
        return shown;
    };
    EXPECT_EQ(decoded(), qtOrder());
    EXPECT_EQ(names().size(), 8);
    EXPECT_TRUE(names().contains("link"));
    const QModelIndex k = model.index(static_cast<int>(names().indexOf(QStringLiteral("K\\xE9011"))), 0, top);
    EXPECT_EQ(k.data(Qt::EditRole).toString(), QString::fromStdWString(platform::FromNameBytes(latin)));
    EXPECT_EQ(AppUtils::NameBytes(model.filePath(k)), (m_dir / latin).string());
    EXPECT_EQ(model.index(model.filePath(k)), k);
    EXPECT_TRUE(AppUtils::IsReadableFolder(model.filePath(k)));
    EXPECT_FALSE(AppUtils::IsFolder(Native(m_dir / "file.txt")));
    EXPECT_FALSE(model.index(Native(m_dir / "file.txt")).isValid());
    EXPECT_FALSE(model.index(Native(m_dir / "none")).isValid());
    const QModelIndex hidden = model.index(Native(m_dir / ".hidden"));
    ASSERT_TRUE(hidden.isValid());
    EXPECT_EQ(hidden.parent(), top);

    fs::create_directory(m_dir / "a5");
    fs::remove(m_dir / "b");
    model.Refresh(top);
    EXPECT_EQ(decoded(), qtOrder());
    EXPECT_TRUE(names().contains("a5") && !names().contains("b"));
    // The path line gives back the kept path while it shows it, and a typed one after.
    const QString kept = model.filePath(k);
    EXPECT_EQ(PathOfText(AppUtils::EscapedName(kept), kept), kept);
    EXPECT_EQ(PathOfText(QStringLiteral("/tmp"), kept), "/tmp");
}

// Counts the changes of a model begun while another was still being told to its handlers.
class NestedChanges {
public:
    explicit NestedChanges(QAbstractItemModel& model)
    {
        const auto begin = [this] { nested += ++m_depth > 1 ? 1 : 0; };
        const auto end = [this] { --m_depth; };
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, &m_context, begin);
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, &m_context, begin);
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context, end);
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context, end);
    }
    int nested = 0;

private:
    QObject m_context;
    int m_depth = 0;
};

// What a proxy, a model checker or a slot asks of the folders from within a change's
// signals (a fetch, a folder by its path, a second reading) starts no change inside
// that one: the folders are read once it is told, and are all listed then.
TEST_F(ScanDialogTest, AFolderAskedForWhileTheListChangesIsReadAfterThatChange)
{
    namespace fs = std::filesystem;
    const fs::path inner = m_dir / ".hidden" / "inner";
    fs::create_directories(inner / "deeper");
    fs::create_directories(m_dir / "plain" / "inside");

    FolderModel model;
    FoldersToward toward(inner);
    toward.setSourceModel(&model);
    QAbstractItemModelTester tester(&toward, QAbstractItemModelTester::FailureReportingMode::Warning);
    NestedChanges changes(model);
    // The hidden folder comes into the list by its path; the checker then walks into
    // it, fetching from within the insertion's signals.
    const QModelIndex shown = model.index(Native(inner));
    ASSERT_TRUE(shown.isValid());
    EXPECT_EQ(changes.nested, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.canFetchMore(shown); }));
    ASSERT_EQ(model.rowCount(shown), 1);
    EXPECT_EQ(model.index(0, 0, shown).data().toString(), "deeper");
    EXPECT_EQ(changes.nested, 0);

    // A slot asks, as the list of this folder grows, for a folder inside one not yet
    // read and for a second reading of this folder, in which a folder made meanwhile comes.
    const QModelIndex top = model.index(Native(m_dir));
    ASSERT_TRUE(top.isValid());
    const QString inside = Native(m_dir / "plain" / "inside");
    QModelIndex asked;
    bool once = false;
    QObject context;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context, [&](const QModelIndex& parent) {
        if (parent != top || std::exchange(once, true))
            return;
        fs::create_directory(m_dir / "made");
        asked = model.index(inside);
        model.Refresh(top);
    });
    // Told after the slot, so that a change the slot begins is counted as nested.
    NestedChanges slotChanges(model);
    fs::create_directory(m_dir / "new");
    model.Refresh(top);
    EXPECT_EQ(slotChanges.nested, 0);
    EXPECT_FALSE(asked.isValid()); // found only once its folder is read
    const auto listed = [&](const char* name) {
        for (int row = 0; row < model.rowCount(top); ++row)
            if (model.index(row, 0, top).data().toString() == QLatin1String(name))
                return true;
        return false;
    };
    EXPECT_TRUE(listed("new"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed("made"); }));
    EXPECT_TRUE(model.index(inside).isValid());
    EXPECT_EQ(changes.nested + slotChanges.nested, 0);
    EXPECT_TRUE(s_modelTesterWarnings.isEmpty()) << s_modelTesterWarnings.join(QLatin1Char('\n')).toStdString();
}

// Links among the folders, as Qt's model and a file browser list them: one to a
// folder, directly or through a chain of links, is a folder whose children are its
// target's; one to a file, a dangling one and two that lead to each other are left
// out; one back to the folder it lies in, or to one above it, is listed with nothing
// under it, so that a walk of the whole tree ends.
TEST_F(ScanDialogTest, ALinkToAFolderIsListedAsAFolderAndOneBackUpIsNotOpened)
{
    namespace fs = std::filesystem;
    const fs::path links = m_dir / "links";
    fs::create_directories(links / "target" / "inner");
    fs::create_directories(links / "target" / "second");
    { std::ofstream(links / "file.txt") << "x"; }
    fs::create_directory_symlink("target", links / "to-folder");
    fs::create_directory_symlink(links / "target", links / "absolute");
    fs::create_symlink("to-folder", links / "chain");
    fs::create_symlink("chain", links / "chain-of-two");
    fs::create_symlink("file.txt", links / "to-file");
    fs::create_symlink("none", links / "dangling");
    fs::create_symlink("loop-b", links / "loop-a");
    fs::create_symlink("loop-a", links / "loop-b");
    fs::create_directory_symlink(".", links / "itself");
    fs::create_directory_symlink(links, links / "target" / "parent");
    fs::create_directory_symlink(m_dir, links / "above");

    FolderModel model;
    const QModelIndex top = model.index(Native(links));
    ASSERT_TRUE(top.isValid());
    model.fetchMore(top);
    QStringList shown;
    for (int row = 0; row < model.rowCount(top); ++row)
        shown << model.index(row, 0, top).data().toString();
    EXPECT_EQ(shown, QtListing(links));

    const auto row = [&](const QModelIndex& parent, const char* name) {
        for (int at = 0; at < model.rowCount(parent); ++at)
            if (model.index(at, 0, parent).data().toString() == QLatin1String(name))
                return model.index(at, 0, parent);
        return QModelIndex();
    };
    const auto children = [&](const QModelIndex& folder) {
        if (model.canFetchMore(folder))
            model.fetchMore(folder);
        QStringList names;
        for (int at = 0; at < model.rowCount(folder); ++at)
            names << model.index(at, 0, folder).data().toString();
        return names;
    };
    const struct {
        const char* name;
        bool listed;
        QStringList children;
    } cases[] = {
        {"target", true, {"inner", "parent", "second"}},
        {"to-folder", true, {"inner", "parent", "second"}},
        {"absolute", true, {"inner", "parent", "second"}},
        {"chain", true, {"inner", "parent", "second"}},
        {"chain-of-two", true, {"inner", "parent", "second"}},
        {"to-file", false, {}},
        {"dangling", false, {}},
        {"loop-a", false, {}},
        {"loop-b", false, {}},
        {"itself", true, {}},
        {"above", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QModelIndex index = row(top, c.name);
        ASSERT_EQ(index.isValid(), c.listed);
        if (!c.listed)
            continue;
        EXPECT_EQ(model.filePath(index), Native(links / c.name));
        EXPECT_EQ(model.hasChildren(index), !c.children.isEmpty());
        EXPECT_EQ(children(index), c.children);
    }
    // The link back to the listed folder from inside a link's target is not opened either.
    const QModelIndex parent = row(row(top, "chain"), "parent");
    ASSERT_TRUE(parent.isValid());
    EXPECT_FALSE(model.hasChildren(parent));
    // A path typed through the links is found all the same, one folder at a time.
    const QModelIndex typed = model.index(Native(links / "itself" / "above" / "links" / "to-folder" / "inner"));
    ASSERT_TRUE(typed.isValid());
    EXPECT_EQ(model.filePath(typed), Native(links / "itself" / "above" / "links" / "to-folder" / "inner"));

    // Every folder under the links opened, as a view expanding all would: the walk ends.
    int walked = 0;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& folder) {
        ASSERT_LT(++walked, 1000) << "the walk does not end at " << model.filePath(folder).toStdString();
        children(folder);
        for (int at = 0; at < model.rowCount(folder); ++at) {
            walk(model.index(at, 0, folder));
            if (::testing::Test::HasFatalFailure())
                return;
        }
    };
    walk(top);
    EXPECT_LT(walked, 1000);
}

// The folder chooser as a user drives it: up, a double click or Return into a
// folder, a click on one and Choose, a path typed and Return, Cancel.
TEST_F(ScanDialogTest, TheFolderChooserEntersAndChoosesByKeysAndClicks)
{
    const std::string latin = "K\xE9"
                              "011";
    std::filesystem::create_directories(m_dir / "a" / latin);
    const QString kept = QString::fromStdWString(platform::FromNameBytes((m_dir / "a" / latin).string()));
    FolderChooser chooser(nullptr, QStringLiteral("Choose Directory"), Path("b"));
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    auto* view = chooser.findChild<QTreeView*>(QStringLiteral("folderTreeView"));
    auto* line = chooser.findChild<QLineEdit*>(QStringLiteral("folderLineEdit"));
    auto* up = chooser.findChild<QToolButton*>(QStringLiteral("goUpToolButton"));
    ASSERT_TRUE(view && line && up);
    EXPECT_EQ(line->text(), Path("b"));
    const auto rowOf = [view](const QString& text) {
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            if (const QModelIndex at = view->model()->index(row, 0, view->rootIndex()); at.data() == text)
                return at;
        return QModelIndex();
    };
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(line->text(), Native(m_dir));
    const QModelIndex a = rowOf(QStringLiteral("a"));
    ASSERT_TRUE(a.isValid());
    // A double click, as the display sends it: a press and release, then the second press.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(a).center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(a).center());
    EXPECT_EQ(line->text(), Path("a"));
    const QModelIndex k = rowOf(QStringLiteral("K\\xE9011"));
    ASSERT_TRUE(k.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(k).center());
    EXPECT_EQ(line->text(), AppUtils::EscapedName(kept));
    EXPECT_EQ(chooser.ChosenFolder(), kept);
    // Return on the selected folder enters it and keeps the dialog open.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(chooser.isVisible());
    EXPECT_EQ(view->rootIndex().data(Qt::EditRole).toString(), QString::fromStdWString(platform::FromNameBytes(latin)));
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(line->text(), Path("a"));
    // A path typed and Return chooses it.
    line->setFocus();
    line->selectAll();
    QTest::keyClicks(line, Path("c"));
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.ChosenFolder(), Path("c"));

    FolderChooser cancelled(nullptr, QStringLiteral("Choose Directory"), Path("b"));
    cancelled.show();
    QTest::keyClick(cancelled.findChild<QLineEdit*>(QStringLiteral("folderLineEdit")), Qt::Key_Escape);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_FALSE(cancelled.isVisible());
}

TEST_F(ScanDialogTest, AddMoveLocateAndRemoveByTheButtons)
{
    ScanDialog scan;
    scan.Add(m_dir / "a");
    scan.Add(m_dir / "b");
    EXPECT_TRUE(scan.Scan()->isEnabled());
    // With a selection the new path lands after the first selected row.
    scan.SelectRows({0});
    scan.Add(m_dir / "c");
    EXPECT_EQ(scan.dlg.GetFolders(), (QStringList{Path("a"), Path("c"), Path("b")}));
    // Listed already: refused with a message.
    scan.Add(m_dir / "a");
    EXPECT_EQ(scan.dlg.GetFolders().size(), 3);
    EXPECT_TRUE(scan.Status().contains(Path("a"))) << scan.Status().toStdString();

    // A non-contiguous block moves as a whole and keeps its gap.
    scan.SelectRows({});
    scan.Add(m_dir / "d");
    scan.SelectRows({1, 3});
    EXPECT_FALSE(scan.Tool("moveDownToolButton")->isEnabled()); // the last row is selected
    ASSERT_TRUE(scan.Tool("moveUpToolButton")->isEnabled());
    scan.Press("moveUpToolButton");
    EXPECT_EQ(scan.dlg.GetFolders(), (QStringList{Path("c"), Path("a"), Path("d"), Path("b")}));
    EXPECT_TRUE(scan.List()->selectionModel()->isRowSelected(0, QModelIndex()));
    EXPECT_TRUE(scan.List()->selectionModel()->isRowSelected(2, QModelIndex()));
    EXPECT_FALSE(scan.Tool("moveUpToolButton")->isEnabled()); // now the first row is
    scan.Press("moveDownToolButton");
    EXPECT_EQ(scan.dlg.GetFolders(), (QStringList{Path("a"), Path("c"), Path("b"), Path("d")}));

    // Locate shows the path's parent with the path selected.
    scan.SelectRows({2});
    ASSERT_TRUE(scan.Tool("locateToolButton")->isEnabled());
    scan.Press("locateToolButton");
    EXPECT_EQ(QDir::toNativeSeparators(scan.Root()), Native(m_dir));
    EXPECT_EQ(scan.Combo()->currentText(), Native(m_dir));
    const QModelIndexList located = scan.Tree()->selectionModel()->selectedIndexes();
    ASSERT_FALSE(located.isEmpty());
    EXPECT_EQ(QDir::toNativeSeparators(scan.Folders()->filePath(located.first())), Path("b"));

    // Removing every path leaves Scan disabled.
    scan.SelectRows({0, 1, 2, 3});
    scan.Press("deleteToolButton");
    EXPECT_TRUE(scan.dlg.GetFolders().isEmpty());
    EXPECT_FALSE(scan.Scan()->isEnabled());
}

TEST_F(ScanDialogTest, AFolderThatIsGoneOrUnreadableIsNotAddedAndIsNamed)
{
    ScanDialog scan;
    std::filesystem::create_directories(m_dir / "gone");
    const QModelIndex gone = scan.Folders()->index(QString::fromStdString((m_dir / "gone").string()));
    std::filesystem::remove(m_dir / "gone");
    scan.Tree()->selectionModel()->select(gone, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scan.Press("AddSelectedToolButton");
    EXPECT_TRUE(scan.dlg.GetFolders().isEmpty());
    EXPECT_TRUE(scan.Status().contains(Path("gone"))) << scan.Status().toStdString();
    EXPECT_FALSE(scan.Scan()->isEnabled());

    tovaline_test::RunUnprivileged(m_dir.parent_path(), [&] {
        ::chmod((m_dir / "c").c_str(), 0);
        scan.Add(m_dir / "c");
        ::chmod((m_dir / "c").c_str(), 0755);
        EXPECT_TRUE(scan.dlg.GetFolders().isEmpty());
        EXPECT_TRUE(scan.Status().contains(Path("c"))) << scan.Status().toStdString();
    });
}

TEST_F(ScanDialogTest, TheParentFolderComboNavigatesAndNoKeyClosesTheDialog)
{
    ScanDialog scan;
    scan.dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scan.dlg));
    QLineEdit* edit = scan.Combo()->lineEdit();
    edit->setFocus();
    edit->setText(Native(m_dir / "a"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(QDir::toNativeSeparators(scan.Root()), Path("a"));
    QTest::keyClick(edit, Qt::Key_Escape);
    QTest::keyClick(scan.Tree(), Qt::Key_Escape);
    EXPECT_TRUE(scan.dlg.isVisible());
    EXPECT_EQ(scan.dlg.result(), 0);

    // Go up twice from the file-system root shows the top level and disables Go up.
    scan.Combo()->setEditText(QDir::rootPath());
    QTest::keyClick(edit, Qt::Key_Return);
    scan.Press("goUpToolButton");
    EXPECT_FALSE(scan.Tree()->rootIndex().isValid());
    EXPECT_FALSE(scan.Tool("goUpToolButton")->isEnabled());
    // An unreadable typed path, and an empty one, show the top level.
    scan.Combo()->setEditText(Native(m_dir / "a"));
    QTest::keyClick(edit, Qt::Key_Return);
    scan.Combo()->setEditText(Native(m_dir / "nowhere"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(scan.Tree()->rootIndex().isValid());
    scan.Combo()->setEditText(Native(m_dir / "a"));
    QTest::keyClick(edit, Qt::Key_Return);
    scan.Combo()->setEditText(QString());
    EXPECT_FALSE(scan.Tree()->rootIndex().isValid());
}

// Runs the file-types dialog that the scan dialog opens, choosing exactly these.
void ChooseFileTypes(ScanDialog& scan, const QStringList& chosen, bool accept)
{
    Queue([chosen, accept] {
        auto* dialog = qobject_cast<FileTypesDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* list = dialog->findChild<QListWidget*>("fileTypesListWidget");
        list->clearSelection();
        for (const QString& type : chosen)
            for (QListWidgetItem* item : list->findItems(type, Qt::MatchExactly))
                item->setSelected(true);
        accept ? dialog->accept() : dialog->reject();
    });
    QTest::mouseClick(scan.Get<QPushButton>("fileTypesPushButton"), Qt::LeftButton);
}

TEST_F(ScanDialogTest, TheDialogsStatesMapToTheScanOptions)
{
    const struct {
        const char* merge;
        int mergeRule;
        bool recurse;
        std::vector<const char*> criteriaMoves; // the button pressed with one row selected
        std::vector<int> criteriaRows;          // the row selected before each press
        int useRow;                             // a row whose box is ticked, -1 for none
        QStringList types;
        std::vector<std::pair<int, bool>> criteria;
    } cases[] = {
        {"noMergeRadioButton", 0, true, {}, {}, -1, {"DPX"}, {{2, false}, {1, false}, {4, true}}},
        {"mergeAcrossFoldersRadioButton",
         1,
         false,
         {"moveUpCriteriaToolButton", "moveUpCriteriaToolButton"},
         {2, 1},
         1,
         {"DPX", "CIN"},
         {{4, true}, {2, true}, {1, false}}},
        {"mergeAcrossEverythingRadioButton",
         2,
         true,
         {"moveDownCriteriaToolButton"},
         {0},
         0,
         {"CIN"},
         {{1, true}, {2, false}, {4, true}}},
    };
    const QStringList known = LibraryFileTypes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.merge);
        TovalineApp::GetSettings()->clear();
        ScanDialog scan({Path("b"), Path("a")});
        scan.Get<QPushButton>("advancedPushButton")->click();
        scan.Get<QRadioButton>(c.merge)->click();
        if (scan.Get<QCheckBox>("recurseCheckBox")->isChecked() != c.recurse)
            scan.Get<QCheckBox>("recurseCheckBox")->click();
        auto* criteria = scan.Get<QTableView>("criteriaTableView");
        for (size_t i = 0; i < c.criteriaMoves.size(); ++i) {
            criteria->selectRow(c.criteriaRows[i]);
            ASSERT_TRUE(scan.Tool(c.criteriaMoves[i])->isEnabled());
            QTest::mouseClick(scan.Tool(c.criteriaMoves[i]), Qt::LeftButton);
        }
        if (c.useRow >= 0)
            criteria->model()->setData(criteria->model()->index(c.useRow, 1), Qt::Checked, Qt::CheckStateRole);
        QStringList types;
        for (const QString& type : c.types)
            if (known.contains(type))
                types << type;
        ChooseFileTypes(scan, types, true);

        const Quaymark::ScanOptions options = scan.Options();
        EXPECT_EQ(scan.dlg.GetFolders(), (QStringList{Path("b"), Path("a")}));
        EXPECT_EQ(options.mergeRule, c.mergeRule);
        EXPECT_EQ(options.recurse, c.recurse);
        EXPECT_EQ(Criteria(options), c.criteria);
        EXPECT_EQ(Types(options), types);
    }
}

// The tree's root entered in a folder whose name is not UTF-8 text is where the
// next dialog opens after a restart, its name's bytes kept through the store.
TEST_F(ScanDialogTest, ARootOfAnyBytesIsWhereTheDialogOpensAfterARestart)
{
    const std::string latin = "K\xE9"
                              "011";
    std::filesystem::create_directories(m_dir / "a" / latin);
    const QString kept = QString::fromStdWString(platform::FromNameBytes((m_dir / "a" / latin).string()));
    {
        ScanDialog scan;
        scan.Combo()->setEditText(Path("a"));
        QTest::keyClick(scan.Combo()->lineEdit(), Qt::Key_Return);
        const QModelIndex folder = scan.Folders()->index(kept);
        ASSERT_TRUE(folder.isValid());
        scan.Tree()->setFocus();
        scan.Tree()->setCurrentIndex(folder);
        QTest::keyClick(scan.Tree(), Qt::Key_Return);
        ASSERT_EQ(scan.Root(), kept);
    }
    ReadTheStoreAgainFromItsFile();
    ScanDialog scan;
    EXPECT_EQ(AppUtils::NameBytes(scan.Root()), (m_dir / "a" / latin).string());
    EXPECT_EQ(scan.Combo()->currentText(), AppUtils::EscapedName(kept));
}

TEST_F(ScanDialogTest, ItsSettingsRoundTripAndACancelledChoiceKeepsTheTypes)
{
    QRect geometry;
    {
        ScanDialog scan;
        scan.Combo()->setEditText(Path("a"));
        QTest::keyClick(scan.Combo()->lineEdit(), Qt::Key_Return);
        scan.Get<QPushButton>("advancedPushButton")->click();
        scan.Get<QCheckBox>("dumpCheckBox")->click();
        scan.Get<QCheckBox>("recurseCheckBox")->click();
        scan.Get<QRadioButton>("mergeAcrossEverythingRadioButton")->click();
        scan.Get<QTableView>("criteriaTableView")->selectRow(2);
        scan.Press("moveUpCriteriaToolButton");
        ChooseFileTypes(scan, {"DPX"}, true);
        scan.dlg.setGeometry(40, 50, 600, 700);
        geometry = scan.dlg.geometry();
    }
    ScanDialog scan;
    EXPECT_EQ(QDir::toNativeSeparators(scan.Root()), Path("a"));
    EXPECT_EQ(scan.Combo()->currentText(), Path("a"));
    EXPECT_TRUE(scan.Get<QWidget>("advancedOptionsWidget")->isVisible());
    EXPECT_TRUE(scan.dlg.IsScanInfoChecked());
    EXPECT_EQ(scan.dlg.geometry(), geometry);
    Quaymark::ScanOptions options = scan.Options();
    EXPECT_FALSE(options.recurse);
    EXPECT_EQ(options.mergeRule, 2);
    EXPECT_EQ(Criteria(options), (std::vector<std::pair<int, bool>>{{2, false}, {4, true}, {1, false}}));
    EXPECT_EQ(Types(options), QStringList{"DPX"});

    // A cancelled choice, and a choice of nothing (OK is then disabled), keep the list.
    ChooseFileTypes(scan, LibraryFileTypes(), false);
    EXPECT_EQ(Types(scan.Options()), QStringList{"DPX"});
    // A stored root that is gone shows the top level.
    std::filesystem::remove_all(m_dir / "a");
    {
        ScanDialog again;
        EXPECT_FALSE(again.Tree()->rootIndex().isValid());
        EXPECT_FALSE(again.Tool("goUpToolButton")->isEnabled());
    }
    ScanFoldersDlg::ResetSettings();
    EXPECT_TRUE(TovalineApp::GetSettings()->allKeys().isEmpty());
}

TEST_F(ScanDialogTest, TheFileTypesDialogListsTheLibrarysExtensions)
{
    const QStringList known = LibraryFileTypes();
    ASSERT_GE(known.size(), 2);
    QStringList given{known.last(), "NOPE", known.first()};
    FileTypesDlg dialog(&given, nullptr);
    auto* list = dialog.findChild<QListWidget*>("fileTypesListWidget");
    QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    QStringList listed;
    for (int row = 0; row < list->count(); ++row)
        listed << list->item(row)->text();
    EXPECT_EQ(listed, known);
    EXPECT_TRUE(ok->isEnabled());
    QStringList chosen{"kept"};
    dialog.GetSelectedTypes(&chosen);
    chosen.sort();
    EXPECT_EQ(chosen, (QStringList{known.first(), known.last()}));
    EXPECT_EQ(given.size(), 3); // the caller's list is not changed

    QTest::mouseClick(dialog.findChild<QPushButton*>("selectNonePushButton"), Qt::LeftButton);
    EXPECT_FALSE(ok->isEnabled());
    QTest::mouseClick(dialog.findChild<QPushButton*>("selectAllPushButton"), Qt::LeftButton);
    EXPECT_TRUE(ok->isEnabled());
    dialog.GetSelectedTypes(&chosen);
    EXPECT_EQ(chosen.size(), known.size());

    // Nothing given that the library knows: nothing selected, OK disabled from the start.
    QStringList unknown{"NOPE"};
    FileTypesDlg empty(&unknown, nullptr);
    EXPECT_FALSE(empty.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
}

// Splits CSV text as RFC 4180 reads it.
std::vector<QStringList> ReadCsv(const QString& text)
{
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text.at(i + 1) == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record << field;
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n') {
            record << field;
            records.push_back(record);
            record.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return records;
}

class ScanReportTest : public ScanTest {
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        m_report = {{L"/media/reel,1\\a \"take\"\n2.dpx", L"KN 1 - TC 01:00:00:00", false},
                    {L"/media/reel\\b.dpx", L"", false},
                    {L"/media/reel\\c.dpx", L"x, \"y\"", true}};
        m_dialog.SetScanReport(m_report);
        m_dialog.show();
    }
    void PressSave() { m_dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click(); }

    std::list<Quaymark::CFileInfo> m_report;
    GroupDetailDlg m_dialog{nullptr};
    ScriptedPrompts m_prompts;
};

TEST_F(ScanReportTest, TheCsvReadsBackFieldForFieldInTheDisplayedOrder)
{
    auto* table = m_dialog.findChild<QTableView*>();
    EXPECT_EQ(m_dialog.windowTitle(), QStringLiteral("Scan Details"));
    ASSERT_EQ(table->model()->rowCount(), 3);
    table->sortByColumn(1, Qt::DescendingOrder);
    const std::filesystem::path target = m_dir / "details.csv";
    m_prompts.paths.push_back(QString::fromStdString(target.string()));
    PressSave();
    EXPECT_EQ(m_dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(m_prompts.told.isEmpty());
    ASSERT_EQ(m_prompts.chooserCalls.size(), 1);
    EXPECT_TRUE(m_prompts.chooserCalls.first().startsWith(QStringLiteral("Save To File|")));
    EXPECT_TRUE(m_prompts.chooserCalls.first().contains(QStringLiteral("Details")));
    EXPECT_TRUE(m_prompts.chooserCalls.first().endsWith(QStringLiteral("|Comma separated values (*.csv)")));

    QFile file(QString::fromStdString(target.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), 3); // the line break inside a field is quoted, not a record end
    const std::vector<QStringList> records = ReadCsv(QString::fromUtf8(bytes));
    const std::vector<QStringList> expected = {
        {"/media/reel\\c.dpx", "x, \"y\""},
        {"/media/reel,1\\a \"take\"\n2.dpx", "KN 1 - TC 01:00:00:00"},
        {"/media/reel\\b.dpx", ""},
    };
    EXPECT_EQ(records, expected);
}

// A link or a pipe another user laid under the chosen name is replaced by the saved
// file: the file a link names keeps its bytes and mode, and the save never waits on
// the pipe (which has no reader).
TEST_F(ScanReportTest, ALinkOrPipeUnderTheChosenNameIsReplacedNeverWrittenThrough)
{
    const std::filesystem::path sentinel = m_dir / "sentinel";
    std::ofstream(sentinel) << "the user's own";
    ASSERT_EQ(::chmod(sentinel.c_str(), 0600), 0);
    const std::filesystem::path target = m_dir / "details.csv";
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "a pipe" : "a link");
        std::filesystem::remove(target);
        if (pipe)
            ASSERT_EQ(::mkfifo(target.c_str(), 0666), 0);
        else
            std::filesystem::create_symlink(sentinel, target);
        m_dialog.show();
        m_prompts.paths.push_back(QString::fromStdString(target.string()));
        PressSave();
        EXPECT_TRUE(m_prompts.told.isEmpty()) << m_prompts.told.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(std::filesystem::symlink_status(target).type(), std::filesystem::file_type::regular);
        std::ifstream saved(target, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(saved), {}};
        EXPECT_NE(bytes.find("KN 1 - TC 01:00:00:00"), std::string::npos) << bytes;
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 4); // three records, one field broken
        std::ifstream kept(sentinel, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own");
        struct stat status {};
        ASSERT_EQ(::stat(sentinel.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 2);
    }
}

TEST_F(ScanReportTest, AFailedOrCancelledSaveKeepsTheReportOpen)
{
    // A folder is no file to write; a cancel writes nothing and says nothing.
    m_prompts.paths.push_back(QString::fromStdString(m_dir.string()));
    PressSave();
    ASSERT_EQ(m_prompts.told.size(), 1);
    EXPECT_EQ(m_prompts.told.first(), QStringLiteral("Save Error|Error saving file.\n") +
                                          QString::fromStdString(m_dir.string()) + QStringLiteral(": Is a directory"));
    EXPECT_TRUE(m_dialog.isVisible());
    PressSave();
    EXPECT_EQ(m_prompts.told.size(), 1);
    EXPECT_TRUE(m_dialog.isVisible());
    EXPECT_EQ(m_dialog.result(), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 0);
}

} // namespace
} // namespace gui_test

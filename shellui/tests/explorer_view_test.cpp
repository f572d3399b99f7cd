// The explorers over the shell browser component's view, offscreen, on a
// small folder tree: navigation and the fields that follow it, the type
// filters, the view's selection reaching the name field through the
// cross-thread notifier, and changes on disk reaching the view.
#include "lut_fixture.h"
#include "modal_explorer.h"

#include <tamsk/control_ids.h>

#include <corbel/desktop.h>
#include <corbel/desktop_accessors.h>
#include <corbel/generic_objects.h>

#include <platform/text.h>

#include <tovaline_testing/offscreen_app.h>
#include <tovaline_testing/property_frame_doubles.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

namespace explorer_view_test {
namespace {

using tovaline_test::PumpedNotifier;

std::wstring Wide(const std::filesystem::path& path)
{
    return platform::FromUtf8(path.string());
}

// The host's status line: the last text shown.
class StatusLine final : public tovaline_test::GenericObjectDouble<IKQStatusbar, IID_IKQStatusbar> {
public:
    STDMETHODIMP DisplayMouseMessage(const wchar_t* left, const wchar_t*, const wchar_t*) override
    {
        text = left ? left : L"<null>";
        ++shown;
        return S_OK;
    }
    std::wstring text = L"<untouched>";
    int shown = 0;
};

// An explorer set up as its modal loop would set it up, shown without the loop.
template <class Explorer> class Opened : public Explorer {
public:
    void Open()
    {
        this->OnInitDialog();
        this->show();
    }
};

class ExplorerView : public tovaline_test::OffscreenApplicationTest, protected tamsk_test::LutManagerEnvironment {
protected:
    ExplorerView() : LutManagerEnvironment(false) {}
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        Start();
        const std::string bin = TOVALINE_BIN_DIR;
        const std::string command = "'" + bin + "/tvregsvr' --registry '" + (m_folder / "registry.db").string() +
                                    "' register '" + bin + "/libShellBrowser.so' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        notifier = new PumpedNotifier();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
        media = m_folder / "media";
        std::filesystem::create_directories(media / "sub");
        for (const char* name : {"a.wav", "b.aif", "notes.txt", "sub/c.wav"})
            std::ofstream(media / name) << "x";
    }
    void TearDown() override
    {
        KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, nullptr);
        notifier->Release();
        Stop();
        OffscreenApplicationTest::TearDown();
    }

    static QListWidget* Items(const QWidget& explorer)
    {
        QWidget* pane = tamsk::FindControl(explorer, IDC_EXPLORER_PANE);
        return pane ? pane->findChild<QListWidget*>(QStringLiteral("items")) : nullptr;
    }
    static QStringList Listed(const QWidget& explorer)
    {
        QStringList names;
        if (QListWidget* list = Items(explorer)) {
            for (int row = 0; row < list->count(); ++row)
                names << list->item(row)->text();
        }
        return names;
    }
    static QListWidgetItem* Item(const QWidget& explorer, const QString& name)
    {
        const auto found = Items(explorer)->findItems(name, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }
    static QStringList Selected(const QWidget& explorer)
    {
        QStringList names;
        for (QListWidgetItem* item : Items(explorer)->selectedItems())
            names << item->text();
        return names;
    }
    static QString NameField(const QWidget& explorer)
    {
        return qobject_cast<QLineEdit*>(tamsk::FindControl(explorer, IDC_EXPLORER_NAME))->text();
    }
    static std::wstring Folder(const CKQBaseModalExplorer& explorer)
    {
        std::wstring folder;
        explorer.GetFolder(folder);
        return folder;
    }
    // The user picks one item of the list, as a click would.
    static void Pick(const QWidget& explorer, const QString& name)
    {
        QListWidgetItem* item = Item(explorer, name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        Items(explorer)->setCurrentItem(item);
    }
    void OpenLoad(Opened<CKQLoadFileModalExplorer>& explorer, const wchar_t* name = nullptr)
    {
        ASSERT_EQ(explorer.InitializeFileExplorer(nullptr, L"Audio|*.wav;*.aif|All|*.*||", Wide(media).c_str(), name,
                                                  FALSE),
                  S_OK);
        explorer.Open();
        ASSERT_NE(explorer.Browser(), nullptr);
    }

    PumpedNotifier* notifier = nullptr;
    std::filesystem::path media;
};

// The component's window comes and goes through its view face, the face
// every view of the shell answers: made in the parent given, shown and
// hidden, ended; the two further operations are not the component's.
TEST_F(ExplorerView, TheComponentsWindowComesAndGoesThroughItsViewFace)
{
    platform::ComPtr<IKQView> view;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQShellBrowser, IID_IKQView, view.put_void()), S_OK);
    QWidget parent;
    parent.show();
    ASSERT_EQ(view->Create(static_cast<HWND>(&parent), 3), S_OK);
    const auto made = parent.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(made.size(), 1);
    EXPECT_NE(made.front()->findChild<QListWidget*>(QStringLiteral("items")), nullptr);
    EXPECT_EQ(view->Create(static_cast<HWND>(&parent), 3), E_UNEXPECTED) << "one window at a time";
    ASSERT_EQ(view->Activate(KQSB_WINDOW_SHOW), S_OK);
    EXPECT_TRUE(made.front()->isVisible());
    ASSERT_EQ(view->Activate(KQSB_WINDOW_HIDE), S_OK);
    EXPECT_FALSE(made.front()->isVisible());
    EXPECT_EQ(view->Reserved6(0, 0), E_NOTIMPL);
    EXPECT_EQ(view->Reserved7(0, 0), E_NOTIMPL);
    QPointer<QWidget> window = made.front();
    ASSERT_EQ(view->Destroy(), S_OK);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(view->Activate(KQSB_WINDOW_SHOW), E_FAIL) << "no window after Destroy";
}

TEST_F(ExplorerView, TheViewOpensInTheStartingFolderAndItsNavigationMovesTheFolderField)
{
    Opened<CKQLoadFileModalExplorer> explorer;
    OpenLoad(explorer);
    EXPECT_EQ(Listed(explorer), (QStringList{"sub", "a.wav", "b.aif"}));
    EXPECT_EQ(Folder(explorer), Wide(media));

    // Enter on a folder opens it; the explorer stays open.
    Pick(explorer, "sub");
    Items(explorer)->setFocus();
    QTest::keyClick(Items(explorer), Qt::Key_Return);
    EXPECT_TRUE(explorer.isVisible());
    EXPECT_EQ(Folder(explorer), Wide(media / "sub"));
    EXPECT_EQ(Listed(explorer), QStringList{"c.wav"});

    // The address line navigates on Enter and does not close the explorer.
    auto* address = tamsk::FindControl(explorer, IDC_EXPLORER_PANE)->findChild<QLineEdit*>(QStringLiteral("address"));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->text().toStdWString(), Wide(media / "sub"));
    address->setText(QString::fromStdWString(Wide(media)));
    address->setFocus();
    QTest::keyClick(address, Qt::Key_Return);
    EXPECT_TRUE(explorer.isVisible());
    EXPECT_EQ(Folder(explorer), Wide(media));

    // A sub-folder's name typed and confirmed is entered, not chosen.
    auto* name = qobject_cast<QLineEdit*>(tamsk::FindControl(explorer, IDC_EXPLORER_NAME));
    name->setFocus();
    QTest::keyClicks(name, "sub");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(explorer.isVisible());
    EXPECT_EQ(Folder(explorer), Wide(media / "sub"));
    EXPECT_EQ(name->text(), QString());
    explorer.BrowseTo(Wide(media).c_str(), false);

    // A path whose last folders do not exist shows its nearest existing parent.
    EXPECT_EQ(explorer.BrowseTo(Wide(media / "sub" / "gone" / "deeper").c_str(), false), S_OK);
    EXPECT_EQ(Folder(explorer), Wide(media / "sub"));
    EXPECT_EQ(explorer.BrowseTo(nullptr, false), S_OK);
    EXPECT_EQ(Folder(explorer), L"/");
    EXPECT_EQ(explorer.BrowseTo(L"relative/path", false), HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
    EXPECT_EQ(Folder(explorer), L"/");
}

TEST_F(ExplorerView, ASelectedFileGoesToTheNameFieldOnTheNotifiersThreadOncePerBurst)
{
    Opened<CKQLoadFileModalExplorer> explorer;
    OpenLoad(explorer);
    auto* ok = qobject_cast<QPushButton*>(tamsk::FindControl(explorer, IDC_EXPLORER_OK));
    EXPECT_FALSE(ok->isEnabled());

    notifier->posts = 0;
    Pick(explorer, "a.wav");
    Pick(explorer, "b.aif");
    EXPECT_EQ(notifier->posts, 2);
    EXPECT_EQ(NameField(explorer), QString()); // nothing is taken before the notifier delivers
    EXPECT_EQ(notifier->Pump(), 1);
    EXPECT_EQ(NameField(explorer), "b.aif");
    EXPECT_TRUE(ok->isEnabled());

    // An event raised on another thread is taken on this one too.
    Pick(explorer, "a.wav");
    notifier->Pump();
    Items(explorer)->blockSignals(true);
    Items(explorer)->clearSelection(); // the change that the other thread's event reports
    Items(explorer)->blockSignals(false);
    std::thread raiser([&explorer] {
        explorer.EventSink()->OnShellEvent(&KQSHEVENT_SelectionChanged, 0, 0, 0);
    });
    raiser.join();
    EXPECT_EQ(NameField(explorer), "a.wav");
    EXPECT_EQ(notifier->Pump(), 1);
    EXPECT_EQ(NameField(explorer), QString()); // the selection was cleared: the name goes with it
    EXPECT_EQ(Folder(explorer), Wide(media));

    // Typing cancels a re-sync still on its way.
    Pick(explorer, "b.aif");
    QTest::keyClicks(qobject_cast<QLineEdit*>(tamsk::FindControl(explorer, IDC_EXPLORER_NAME)), "x");
    EXPECT_EQ(notifier->Pump(), 0);
    EXPECT_EQ(NameField(explorer), "x");

    // Activating a valid file confirms it.
    Pick(explorer, "a.wav");
    notifier->Pump();
    Items(explorer)->setFocus();
    QTest::keyClick(Items(explorer), Qt::Key_Return);
    EXPECT_EQ(explorer.result(), QDialog::Accepted);
    EXPECT_EQ(explorer.ChosenPath(), Wide(media / "a.wav"));
    EXPECT_EQ(explorer.Browser(), nullptr); // the component went with the window
}

TEST_F(ExplorerView, TypingANameSelectsItsItemAndDeselectAllClearsTheView)
{
    Opened<CKQLoadFileModalExplorer> explorer;
    OpenLoad(explorer);
    notifier->posts = 0;
    QTest::keyClicks(qobject_cast<QLineEdit*>(tamsk::FindControl(explorer, IDC_EXPLORER_NAME)), "a");
    // "a" is found as a.wav through the type's extensions and shown selected.
    EXPECT_EQ(Selected(explorer), QStringList{"a.wav"});
    QTest::keyClicks(qobject_cast<QLineEdit*>(tamsk::FindControl(explorer, IDC_EXPLORER_NAME)), "zz");
    EXPECT_TRUE(Selected(explorer).isEmpty());
    // The explorer's own selections are not taken back as the user's.
    EXPECT_EQ(notifier->posts, 0);
    EXPECT_EQ(NameField(explorer), "azz");

    Pick(explorer, "b.aif");
    notifier->Pump();
    explorer.DeselectAllInView();
    EXPECT_TRUE(Selected(explorer).isEmpty());
    EXPECT_EQ(notifier->Pump(), 0);
    EXPECT_EQ(NameField(explorer), "b.aif");
}

TEST_F(ExplorerView, TheFileTypesFilterTheViewAndMultipleLoadSelectsSeveral)
{
    Opened<CKQLoadFileModalExplorer> explorer;
    OpenLoad(explorer);
    auto* types = qobject_cast<QComboBox*>(tamsk::FindControl(explorer, IDC_EXPLORER_TYPES));
    types->setCurrentIndex(1); // All (*.*)
    EXPECT_EQ(Listed(explorer), (QStringList{"sub", "a.wav", "b.aif", "notes.txt"}));
    EXPECT_EQ(Items(explorer)->selectionMode(), QAbstractItemView::SingleSelection);

    std::ofstream(media / "d.wav") << "x";
    Opened<CKQLoadMultipleFileModalExplorer> several;
    ASSERT_EQ(several.InitializeFileExplorer(nullptr, L".wav", Wide(media).c_str(), nullptr, FALSE), S_OK);
    several.Open();
    EXPECT_EQ(Listed(several), (QStringList{"sub", "a.wav", "d.wav"}));
    EXPECT_EQ(Items(several)->selectionMode(), QAbstractItemView::ExtendedSelection);

    // Two files and a folder: three names, the folder's empty.
    for (const char* name : {"sub", "a.wav", "d.wav"})
        Item(several, name)->setSelected(true);
    notifier->Pump();
    EXPECT_EQ(NameField(several), "\"a.wav\" \"d.wav\"");
    EXPECT_EQ(several.Names(), (std::vector<std::wstring>{L"", L"a.wav", L"d.wav"}));
    Item(several, "sub")->setSelected(false);
    notifier->Pump();
    ASSERT_EQ(several.Names(), (std::vector<std::wstring>{L"a.wav", L"d.wav"}));
    BSTR names = nullptr;
    ASSERT_EQ(several.GetFileNamesString(&names), S_OK);
    EXPECT_EQ(std::wstring(names, SysStringLen(names)), std::wstring(L"a.wav\0d.wav\0\0", 13));
    SysFreeString(names);

    std::wstring filter;
    Opened<CKQLoadPresetModalExplorer> presets;
    ASSERT_EQ(presets.InitializePresetExplorer(GUID_NULL, GUID_NULL, L"{3E5C6950-EA0B-11CE-A065-00AA00A71191}",
                                               Wide(media).c_str(), nullptr, nullptr, nullptr),
              S_OK);
    presets.GetBrowserFilter(filter);
    EXPECT_EQ(filter, L"PRESET|{3E5C6950-EA0B-11CE-A065-00AA00A71191}");
    std::ofstream(media / "look.Preset") << "x";
    presets.Open();
    EXPECT_EQ(Listed(presets), (QStringList{"sub", "look.Preset"}));
}

TEST_F(ExplorerView, FilesMadeOrRemovedInTheFolderReachTheViewAndTheNameFollows)
{
    Opened<CKQLoadFileModalExplorer> explorer;
    OpenLoad(explorer);
    std::ofstream(media / "new.wav") << "x";
    QTRY_VERIFY(Listed(explorer).contains("new.wav"));
    std::filesystem::create_directory(media / "more");
    QTRY_VERIFY(Listed(explorer).contains("more"));

    Pick(explorer, "a.wav");
    notifier->Pump();
    ASSERT_EQ(NameField(explorer), "a.wav");
    notifier->posts = 0;
    std::filesystem::rename(media / "b.aif", media / "c.aif");
    QTRY_VERIFY(Listed(explorer).contains("c.aif"));
    EXPECT_EQ(Selected(explorer), QStringList{"a.wav"}); // what stays keeps its selection
    EXPECT_EQ(notifier->posts, 0);

    // The selected file goes: the view's selection changes and the name follows it.
    std::filesystem::remove(media / "a.wav");
    QTRY_VERIFY(!Listed(explorer).contains("a.wav"));
    EXPECT_EQ(notifier->posts, 1);
    EXPECT_EQ(notifier->Pump(), 1);
    EXPECT_EQ(NameField(explorer), QString());
    EXPECT_EQ(Folder(explorer), Wide(media));

    // The folder shown goes: its parent is shown and the folder field follows.
    explorer.BrowseTo(Wide(media / "more").c_str(), false);
    ASSERT_EQ(Folder(explorer), Wide(media / "more"));
    std::filesystem::remove(media / "more");
    QTRY_COMPARE(Folder(explorer), Wide(media));
}

TEST_F(ExplorerView, PathsThatCannotBeReachedAreToldOnTheStatusLine)
{
    auto* status = new StatusLine();
    ASSERT_EQ(KQSetGenericObject(CLSID_KQDesktop, FALSE, static_cast<IKQGeneric*>(status)), S_OK);
    {
        Opened<CKQSaveFileModalExplorer> explorer;
        ASSERT_EQ(explorer.InitializeFileExplorer(nullptr, L"Wave sound files (*.wav)|*.wav||", Wide(media).c_str(),
                                                  nullptr, FALSE),
                  S_OK);
        explorer.Open();
        EXPECT_EQ(status->text, L""); // the starting folder was found

        EXPECT_EQ(explorer.BrowseTo(L"relative", false), HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
        EXPECT_EQ(status->text, platform::FromUtf8(std::generic_category().message(EINVAL)));
        EXPECT_EQ(explorer.BrowseTo(Wide(media / "gone" / "deeper").c_str(), false), S_OK);
        EXPECT_EQ(status->text, L""); // found through a parent

        // A new name for saving is not in the view: the view says so and selects nothing.
        QTest::keyClicks(qobject_cast<QLineEdit*>(tamsk::FindControl(explorer, IDC_EXPLORER_NAME)), "clip");
        EXPECT_EQ(status->text, platform::FromUtf8(std::generic_category().message(ENOENT)));
        EXPECT_TRUE(Selected(explorer).isEmpty());
        EXPECT_TRUE(qobject_cast<QPushButton*>(tamsk::FindControl(explorer, IDC_EXPLORER_OK))->isEnabled());
    }
    KQSetGenericObject(CLSID_KQDesktop, FALSE, nullptr);
    status->Release();
}

TEST_F(ExplorerView, WithoutTheComponentTheNameIsTypedAndNavigationIsRefused)
{
    const std::string bin = TOVALINE_BIN_DIR;
    const std::string command = "'" + bin + "/tvregsvr' --registry '" + (m_folder / "registry.db").string() +
                                "' unregister '" + bin + "/libShellBrowser.so' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Opened<CKQLoadFileModalExplorer> explorer;
    ASSERT_EQ(explorer.InitializeFileExplorer(nullptr, L".wav", Wide(media).c_str(), nullptr, FALSE), S_OK);
    explorer.Open();
    EXPECT_EQ(explorer.Browser(), nullptr);
    EXPECT_EQ(Items(explorer), nullptr);
    EXPECT_EQ(explorer.BrowseTo(Wide(media).c_str(), false), E_UNEXPECTED);
    EXPECT_EQ(explorer.SyncNameFromView(), E_FAIL);
    QTest::keyClicks(qobject_cast<QLineEdit*>(tamsk::FindControl(explorer, IDC_EXPLORER_NAME)), "a");
    EXPECT_TRUE(qobject_cast<QPushButton*>(tamsk::FindControl(explorer, IDC_EXPLORER_OK))->isEnabled());
}

} // namespace
} // namespace explorer_view_test

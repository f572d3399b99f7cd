// The RGB LUT panel in place of a host's placeholder, over the real LUT manager.
#include "lut_fixture.h"

#include <tamsk/control_ids.h>
#include <tamsk/rgb_lut_controls.h>

#include <tovaline_testing/offscreen_app.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QVBoxLayout>

#include <cfloat>
#include <cstdio>
#include <memory>

namespace {

// Drives the LUT panel through its child controls, as a user would, and compares the settings, the
// boxes and the LUT names afterwards. The fixture puts a placeholder into a host widget, and
// Create() has the panel take its place. The panel works on the fixture's m_settings, so a test
// can change either side, but must call RefreshUI() to show values written straight to the
// settings. Change notices arrive through the event loop and are counted by Notices(). Tests that
// open a dialog arm its answer before the action that opens it.
constexpr int kPlaceholder = 499;

std::wstring NameOf(ILUT* lut)
{
    // GetName() is told of 256 characters out of 257 zeroed ones, which leaves a terminator behind
    // a name that fills them all.
    wchar_t name[257] = {};
    lut->GetName(name, 256);
    return name;
}

class RGBLUTControls : public tovaline_test::OffscreenApplicationTest, protected tamsk_test::LutManagerEnvironment {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        Start();
        m_host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_host.get());
        auto* placeholder = new QWidget(m_host.get());
        tamsk::SetControlId(placeholder, kPlaceholder);
        layout->addWidget(placeholder);
        m_panel = new CRGBLUTControls(m_host.get());
        // The notice carries the placeholder's number, not that of the control edited inside the
        // panel, so the host sees one control. With the panel as context, the connection ends when
        // the panel is destroyed.
        QObject::connect(m_panel, &CRGBLUTControls::settingsChanged, m_panel, [this](int id, int code) {
            EXPECT_EQ(id, kPlaceholder);
            EXPECT_EQ(code, 0);
            ++m_notices;
        });
    }
    void TearDown() override
    {
        // Deleting the host deletes the panel, its child, which works on m_settings; only then are
        // the settings emptied, and the environment is stopped last.
        m_host.reset();
        m_settings = CRGBLUTSettings{};
        Stop();
        OffscreenApplicationTest::TearDown();
    }
    void Create()
    {
        m_panel->SetSettings(m_settings, false);
        ASSERT_TRUE(m_panel->CreateControls(m_host.get(), kPlaceholder));
        // Creation raises a notice of its own. It is delivered here and dropped, so that tests
        // count just what they cause.
        QCoreApplication::processEvents();
        m_notices = 0;
    }
    // Runs the event loop first, because notices are still pending when an edit returns, then
    // gives the count since the last call and resets it.
    int Notices()
    {
        QCoreApplication::processEvents();
        const int n = m_notices;
        m_notices = 0;
        return n;
    }
    // Searches below the panel, so it finds the controls only once CreateControls() has made them,
    // and gives null for a wrong class. The placeholder is outside the panel and has to be looked
    // up in the host.
    template <class T> T* Control(int id) { return qobject_cast<T*>(tamsk::FindControl(*m_panel, id)); }
    QDoubleSpinBox* Box(int id) { return Control<QDoubleSpinBox>(id); }
    ZMBPtr<ILUT> Current()
    {
        ZMBPtr<ILUT> lut;
        m_settings.GetCurrentILUT(lut);
        return lut;
    }
    // Creates a LUT of the creation list's entry as the user does.
    void CreateThroughList(int entry)
    {
        // The entry comes first: the create button starts disabled, and click() does nothing on a
        // disabled button.
        Control<QComboBox>(IDC_LUT_CREATE_KIND)->setCurrentIndex(entry);
        Control<QAbstractButton>(IDC_LUT_CREATE)->click();
    }

    // Answers the file dialog as a user who types the file's whole path into its name field
    // and accepts. The dialog's own first choice (the LUT's earlier file) is given up first:
    // the dialog's selectFile leaves the name field as it is while the field has the focus,
    // which the window's activation gives it at a time of its own.
    static void ChooseFile(QFileDialog& dialog, const std::string& path)
    {
        if (auto* list = dialog.findChild<QListView*>(QStringLiteral("listView")))
            list->clearSelection();
        // These object names belong to the widgets of Qt's own file dialog; a native dialog has no
        // such children.
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(path));
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(&dialog, "accept");
    }

    std::unique_ptr<QWidget> m_host;
    CRGBLUTControls* m_panel = nullptr;
    CRGBLUTSettings m_settings;
    int m_notices = 0;
};

TEST_F(RGBLUTControls, TakesThePlaceholdersPlaceAndOffersTheManagersLuts)
{
    ZMBPtr<ILUT> local;
    m_settings.CreateLut(ZMBToGUID(CID_1DLinearLut), local);
    ASSERT_EQ(m_settings.GetLUTCount(), 1);
    // No control in the host has the number 12345, so there is no place to take and creation
    // reports failure.
    CRGBLUTControls stray;
    EXPECT_FALSE(stray.CreateControls(m_host.get(), 12345));

    m_panel->SetSettings(m_settings, false);
    ASSERT_TRUE(m_panel->CreateControls(m_host.get(), kPlaceholder));
    EXPECT_EQ(Notices(), 1);
    // The placeholder stays in the host, hidden. isHidden() tells a widget's own state, while
    // isVisible() would also depend on its parents being shown.
    EXPECT_TRUE(tamsk::FindControl(*m_host, kPlaceholder)->isHidden());
    EXPECT_EQ(m_panel->parentWidget(), m_host.get());
    EXPECT_EQ(m_settings.GetLUTCount(), 0); // the host's local LUTs are not offered
    // The manager's preset LUTs (the defaults are not put to use); entry 0 became current.
    auto* select = Control<QComboBox>(IDC_LUT_SELECT);
    EXPECT_EQ(select->count(), 11);
    EXPECT_EQ(select->currentIndex(), 0);
    ASSERT_TRUE(Current());
    EXPECT_EQ(select->itemText(0).toStdWString(), NameOf(Current().get()));
    EXPECT_FALSE(Control<QAbstractButton>(IDC_LUT_CREATE)->isEnabled());
}

TEST_F(RGBLUTControls, KindsOfTheCurrentLut)
{
    Create();
    struct Case {
        ULONG preset;
        RGB_LUT_TYPE type;
    } cases[] = {{0, RGB_LUT_ITU709}, {2, RGB_LUT_PRINTING_DENSITY}};
    for (const auto& c : cases) {
        ZMBPtr<ILUT> held;
        ASSERT_EQ(m_manager->FindLUT(m_manager->GetPresetLUTId(c.preset), held.put()), S_OK);
        m_settings.SelectCurrentLut(held);
        EXPECT_EQ(m_panel->GetLutType(), c.type) << c.preset;
    }
    const struct {
        const _zmbUID* kind;
        RGB_LUT_TYPE type;
    } made[] = {{&CID_1DLinearLut, RGB_LUT_LINEAR},
                {&CID_1DLogLut, RGB_LUT_LOG},
                {&CID_1DGammaLut, RGB_LUT_GAMMA},
                {&CID_1DCustomLut, RGB_LUT_FROM_FILE}};
    for (const auto& m : made) {
        ZMBPtr<ILUT> lut;
        m_settings.CreateLut(ZMBToGUID(*m.kind), lut);
        lut->SetName(L"mine"); // the kinds' default names are presets' names
        m_settings.SelectCurrentLut(lut);
        EXPECT_EQ(m_panel->GetLutType(), m.type);
    }
    // With no current LUT the panel falls back to the linear type.
    m_settings.SelectCurrentLut(nullptr);
    EXPECT_EQ(m_panel->GetLutType(), RGB_LUT_LINEAR);
}

TEST_F(RGBLUTControls, ShowsPointsOnTheMaximumWhiteScale)
{
    Create();
    CreateThroughList(0); // "Linear"
    ASSERT_EQ(m_settings.GetLUTCount(), 1);
    ASSERT_TRUE(m_settings.WhitePoint(0, 1023));
    // The setter's result may be false here, so a black point that is already 0 is accepted as
    // well.
    ASSERT_TRUE(m_settings.BlackPoint(0, 0) || m_settings.BlackPoint(0) == 0);
    // FLT_MAX selects a scale from 0 to 1 with three decimals, on which the code value 1023 shows
    // as 1.0.
    m_panel->SetMaxWhiteValue(FLT_MAX);
    EXPECT_EQ(Box(IDC_LUT_WHITE)->decimals(), 3);
    EXPECT_DOUBLE_EQ(Box(IDC_LUT_WHITE)->value(), 1.0);
    m_panel->SetMaxWhiteValue(1023);
    EXPECT_EQ(Box(IDC_LUT_WHITE)->decimals(), 0);
    EXPECT_DOUBLE_EQ(Box(IDC_LUT_WHITE)->value(), 1023);
    // An edit on the scale is stored as a code value.
    m_panel->SetMaxWhiteValue(100);
    Box(IDC_LUT_WHITE + 1)->setValue(50);
    // 50 on a scale of 100 is half of the code range: 50 * 1023 / 100 = 511.5.
    EXPECT_NEAR(m_settings.WhitePoint(1), 511.5, 1e-9);
}

TEST_F(RGBLUTControls, NewLinearLutsAreNamedAfterTheirParameters)
{
    Create();
    CreateThroughList(0);
    ZMBPtr<ILUT> lut = Current();
    ASSERT_TRUE(lut);
    m_panel->SetMaxWhiteValue(1023);
    // Both locks go off so that one channel can later differ from the others; a locked row would
    // carry green's 1000 to red and blue.
    Control<QCheckBox>(IDC_LUT_WHITE + 3)->setChecked(false);
    Control<QCheckBox>(IDC_LUT_BLACK + 3)->setChecked(false);
    for (int c = 0; c < 3; ++c) {
        Box(IDC_LUT_WHITE + c)->setValue(1023);
        Box(IDC_LUT_BLACK + c)->setValue(0);
    }
    // click() toggles the box, so it is used only while the box is checked. The name then ends in
    // C:0.
    if (Control<QCheckBox>(IDC_LUT_CLAMP)->isChecked())
        Control<QCheckBox>(IDC_LUT_CLAMP)->click();
    EXPECT_EQ(NameOf(lut.get()), L"LIN [0.0 1023.0] C:0");
    Box(IDC_LUT_WHITE + 1)->setValue(1000);
    // While the channels agree, one part without a colour stands for all three. Now green differs
    // and gets its own part; blue still equals red and is not listed.
    EXPECT_EQ(NameOf(lut.get()), L"LIN (RED [0.0 1023.0] C:0) (GREEN [0.0 1000.0] C:0)");
    auto* select = Control<QComboBox>(IDC_LUT_SELECT);
    EXPECT_EQ(select->itemText(0).toStdWString(), L"*" + NameOf(lut.get()));
    EXPECT_TRUE(Control<QAbstractButton>(IDC_LUT_DELETE)->isEnabled());
    // Deleting it makes the first listed LUT current.
    Control<QAbstractButton>(IDC_LUT_DELETE)->click();
    EXPECT_EQ(m_settings.GetLUTCount(), 0);
    EXPECT_NE(Current().get(), lut.get());
}

TEST_F(RGBLUTControls, LocksJoinTheRowsAndRefuseCrossedPoints)
{
    Create();
    CreateThroughList(0);
    m_panel->SetMaxWhiteValue(1023);
    const double whites[] = {900, 1000, 950};
    const double blacks[] = {10, 5, 20};
    for (int c = 0; c < 3; ++c) {
        ASSERT_TRUE(m_settings.WhitePoint(c, whites[c]));
        ASSERT_TRUE(m_settings.BlackPoint(c, blacks[c]));
    }
    // The values went straight into the settings, so the boxes and locks have to be brought up to
    // date. The white lock then shows unchecked, since 900, 1000 and 950 differ.
    m_panel->RefreshUI();
    auto* whiteLock = Control<QCheckBox>(IDC_LUT_WHITE + 3);
    auto* blackLock = Control<QCheckBox>(IDC_LUT_BLACK + 3);
    EXPECT_FALSE(whiteLock->isChecked());
    Notices();
    whiteLock->click();
    blackLock->click();
    // Locking the points takes the widest range of the three channels: the highest white, 1000 of
    // 900, 1000 and 950, and the lowest black, 5 of 10, 5 and 20.
    for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(m_settings.WhitePoint(c), 1000);
        EXPECT_DOUBLE_EQ(m_settings.BlackPoint(c), 5);
        EXPECT_DOUBLE_EQ(Box(IDC_LUT_WHITE + c)->value(), 1000);
    }
    EXPECT_EQ(Notices(), 1); // two changes in one burst

    // With the lock on, a white point under one channel's black point changes nothing.
    m_panel->SetMaxWhiteValue(1023);
    m_settings.BlackPoint(2, 300);
    m_panel->RefreshUI();
    EXPECT_TRUE(whiteLock->isChecked());
    // 200 would suit the channels whose black point is 5, but not the third with 300. The edit is
    // refused for the whole row, and the edited box goes back to 1000.
    Box(IDC_LUT_WHITE)->setValue(200);
    for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(m_settings.WhitePoint(c), 1000);
        EXPECT_DOUBLE_EQ(Box(IDC_LUT_WHITE + c)->value(), 1000);
    }
    // Accepted: all three follow.
    Box(IDC_LUT_WHITE + 1)->setValue(800);
    for (int c = 0; c < 3; ++c)
        EXPECT_DOUBLE_EQ(m_settings.WhitePoint(c), 800);
}

TEST_F(RGBLUTControls, LockedGammaRowsWriteAllChannels)
{
    Create();
    CreateThroughList(1); // "Log -> Lin"
    ASSERT_EQ(m_panel->GetLutType(), RGB_LUT_LOG);
    auto* lock = Control<QCheckBox>(IDC_LUT_GAMMA + 3);
    // The lock's state after creation is not assumed; it has to be off for the next edit to reach
    // the third channel alone.
    if (lock->isChecked())
        lock->click();
    Box(IDC_LUT_GAMMA + 2)->setValue(0.8);
    EXPECT_DOUBLE_EQ(m_settings.Gamma(2), 0.8);
    EXPECT_NE(m_settings.Gamma(0), 0.8);
    lock->click(); // red's value goes to the other two
    const double red = m_settings.Gamma(0);
    EXPECT_DOUBLE_EQ(m_settings.Gamma(2), red);
    // Under the lock an edit in any box of the row counts, not just red's: green's 1.5 is written
    // to all three channels.
    Box(IDC_LUT_GAMMA + 1)->setValue(1.5);
    for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(m_settings.Gamma(c), 1.5);
        EXPECT_DOUBLE_EQ(Box(IDC_LUT_GAMMA + c)->value(), 1.5);
    }
    EXPECT_EQ(NameOf(Current().get()).substr(0, 3), L"LOG");
}

TEST_F(RGBLUTControls, CancellingTheFileOfANewFromFileLutChangesNothing)
{
    Create();
    auto* select = Control<QComboBox>(IDC_LUT_SELECT);
    const int entries = select->count();
    ZMBPtr<ILUT> before = Current();
    // The answer is armed first because the dialog opens and closes within the click on the create
    // button.
    whenShown<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    CreateThroughList(3); // "From File"
    EXPECT_EQ(m_settings.GetLUTCount(), 0);
    EXPECT_EQ(Current().get(), before.get());
    EXPECT_EQ(select->count(), entries);
}

TEST_F(RGBLUTControls, AFromFileLutReadsTheChosenFile)
{
    // A file to read: a log LUT saved by the settings.
    CRGBLUTSettings writer;
    ZMBPtr<ILUT> log;
    writer.CreateLut(ZMBToGUID(CID_1DLogLut), log);
    writer.SelectCurrentLut(log);
    const std::string path = (m_folder / "look.lut").string();
    ASSERT_EQ(writer.SaveLUT(platform::FromUtf8(path).c_str()), 0);

    Create();
    // The path is captured by value, as the lambda runs later, when the dialog appears.
    whenShown<QFileDialog>([path](QFileDialog& dialog) {
        ChooseFile(dialog, path);
    });
    CreateThroughList(3);
    ASSERT_EQ(m_settings.GetLUTCount(), 1);
    EXPECT_EQ(m_panel->GetLutType(), RGB_LUT_FROM_FILE);
    EXPECT_EQ(NameOf(Current().get()), platform::FromUtf8(path));
    EXPECT_EQ(Control<QAbstractButton>(IDC_LUT_FILENAME)->text().toStdString(), path);
    EXPECT_FALSE(Control<QAbstractButton>(IDC_LUT_FILENAME)->isHidden());
    EXPECT_TRUE(Box(IDC_LUT_WHITE)->isHidden());
    // Creating the LUT, making it current and reading its file add up to a single notice.
    EXPECT_EQ(Notices(), 1);
}

TEST_F(RGBLUTControls, AnUnreadableLutFileIsRefusedAndThePreviousLutKept)
{
    const std::string path = (m_folder / "broken.lut").string();
    {
        // The inner block writes and closes the file before the panel is asked to read it.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("not a table\n", file);
        std::fclose(file);
    }
    Create();
    ZMBPtr<ILUT> custom;
    m_settings.CreateLut(ZMBToGUID(CID_1DCustomLut), custom);
    ASSERT_TRUE(custom);
    m_settings.SelectCurrentLut(custom);
    // The custom LUT holds a table read before.
    CRGBLUTSettings writer;
    ZMBPtr<ILUT> log;
    writer.CreateLut(ZMBToGUID(CID_1DLogLut), log);
    writer.SelectCurrentLut(log);
    const std::string good = (m_folder / "look.lut").string();
    ASSERT_EQ(writer.SaveLUT(platform::FromUtf8(good).c_str()), 0);
    ASSERT_EQ(m_settings.LoadLUT(platform::FromUtf8(good).c_str()), 0);
    // Copies the first channel's 1024 entries, so that the result stays as it was whatever a later
    // load does to the table. Without a table it is empty, which the size check below catches.
    auto forward = [this] {
        float* table = nullptr;
        m_settings.GetCurrentLutForwardDataChannel(0, &table);
        return table ? std::vector<float>(table, table + 1024) : std::vector<float>();
    };
    const std::vector<float> before = forward();
    ASSERT_EQ(before.size(), 1024u);
    const std::wstring name = NameOf(custom.get());

    whenShown<QFileDialog>([path](QFileDialog& dialog) {
        ChooseFile(dialog, path);
    });
    QString message;
    // The second answer is for the message box that follows the refused file. It keeps the text,
    // as the box is gone by the time of the checks, and presses a button so that LoadLUTFilename()
    // can return.
    whenShown<QMessageBox>([&message](QMessageBox& box) {
        message = box.text();
        box.buttons().front()->click();
    });
    EXPECT_EQ(m_panel->LoadLUTFilename(), E_FAIL);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Invalid or incompatible LUT."))) << message.toStdString();
    EXPECT_EQ(Current().get(), custom.get());
    // The failed load must leave the whole table as it was, as well as the LUT's identity and
    // name.
    EXPECT_EQ(forward(), before);
    EXPECT_EQ(NameOf(custom.get()), name);
}

TEST_F(RGBLUTControls, ReadOnlyModeKeepsOnlyChoosingAndExport)
{
    // The mode is set before the controls exist, so CreateControls() has to apply it to them.
    // Switching it off later works at once, without a RefreshUI().
    m_panel->SetReadOnlyMode(true);
    Create();
    EXPECT_FALSE(Control<QAbstractButton>(IDC_LUT_EXPORT)->isEnabled());
    EXPECT_FALSE(Box(IDC_LUT_WHITE)->isEnabled());
    EXPECT_FALSE(Control<QAbstractButton>(IDC_LUT_CLAMP)->isEnabled());
    m_panel->SetReadOnlyMode(false);
    EXPECT_TRUE(Control<QAbstractButton>(IDC_LUT_CLAMP)->isEnabled());
}

} // namespace

// The viewer's Display, Guides and Onion Skinning pages: what they show of the
// viewer's settings, and the single field each action writes.
#include <glaver/alignment.h>
#include <glaver/prop_ctrl.h>
#include <glaver/server.h>
#include <glaver/shapes.h>
#include <glaver/viewer_pages.h>

#include <corbel/color_display_mode.h>
#include <corbel/cpm_helper.h>
#include <corbel/page_controls.h>
#include <kestral/threads.h>

#include <tovaline_testing/offscreen_app.h>

#include "ambient_double.h"
#include "graph_context_double.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

// Runs real property pages against a live viewer. A test opens a page by its class, works its
// widgets by control number and then reads the viewer; the viewer's settings reach the page
// through the shared property control.
class ViewerPages : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        KQInitMainThreadId();
        ambient.Install();
        // The ambient values and the graph context are in place before the viewer is created, and
        // the context is shown only after OnCreate has succeeded.
        graph.Install();
        viewer = new CKQViewer();
        viewer->SetFrameSize({64, 36}, {64, 36});
        viewer->Resize({64, 36});
        ASSERT_EQ(viewer->OnCreate(), S_OK);
        // The onion skin pulls from the context the bottom layer shows.
        graph.Show(viewer, 64, 36);
        CKQVWObject* root = viewer->GetRootObject();
        // The root object gets a grid and an output area for the guides page to work on. The tree
        // keeps its own references, so those from new are dropped at once, as is the one
        // GetRootObject returned.
        auto* grid = new CVWGrid();
        root->AppendChild(grid);
        grid->Release();
        auto* area = new CVWOutputArea();
        root->AppendChild(area);
        area->Release();
        root->Release();
        control = new CVWPropCtrl(viewer, nullptr);
    }
    void TearDown() override
    {
        // Pages let go of the control before it is released, and the control goes before its
        // viewer. Each page is deactivated first, then parted from its objects, then released.
        for (IPropertyPage* page : pages) {
            page->Deactivate();
            page->SetObjects(0, nullptr);
            page->Release();
        }
        control->Release();
        viewer->Detach();
        viewer->Release();
        KQTermGenericObjects();
        OffscreenApplicationTest::TearDown();
    }
    // Creates the page the way a COM host does: class factory, instance, SetObjects, then
    // Activate. The objects have to be set before activation so that the page has settings to
    // show.
    CVWViewerPage* Open(const GUID& clsid)
    {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        IPropertyPage* page = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
        factory->Release();
        IUnknown* objects[] = {static_cast<IDispatch*>(control)};
        EXPECT_EQ(page->SetObjects(1, objects), S_OK);
        const RECT rect{0, 0, 400, 400};
        EXPECT_EQ(page->Activate(nullptr, &rect, FALSE), S_OK);
        // The list keeps the creation reference until TearDown, so the returned pointer is
        // borrowed and callers must not release it.
        pages.push_back(page);
        return static_cast<CVWViewerPage*>(page);
    }
    // The cast is unchecked, so T has to be the widget's real type. A null from Control stays
    // null.
    template <class T> T* Get(CVWViewerPage* page, LONG id) { return static_cast<T*>(page->Control(id)); }

    AmbientValues ambient;
    glaver_test::GraphContext graph;
    CKQViewer* viewer = nullptr;
    CVWPropCtrl* control = nullptr;
    std::vector<IPropertyPage*> pages;
};

TEST_F(ViewerPages, TheAlphaDisplayComesBackAtItsLastLevel)
{
    // Set before the page opens, so the page starts out knowing 128 as its last level. Hiding the
    // alpha then writes 0, and showing it again restores 128.
    viewer->SetDrawAlpha(128);
    CVWViewerPage* page = Open(CLSID_KqViewerPPG1);
    auto* display = Get<QCheckBox>(page, 1096);
    EXPECT_TRUE(display->isChecked());
    EXPECT_TRUE(Get<QRadioButton>(page, 1101)->isChecked()); // 50 %
    display->click();
    EXPECT_EQ(viewer->GetDrawAlpha(), 0);
    EXPECT_FALSE(display->isChecked());                       // the viewer's change refreshed the page
    EXPECT_FALSE(Get<QRadioButton>(page, 1101)->isEnabled()); // levels only while shown
    display->click();
    EXPECT_EQ(viewer->GetDrawAlpha(), 128);
    // A level outside the five shows as "Full" and comes back as the matte.
    viewer->SetDrawAlpha(100);
    page->DisplayPage();
    EXPECT_TRUE(Get<QRadioButton>(page, 1097)->isChecked());
    display->click();
    EXPECT_EQ(viewer->GetDrawAlpha(), 0);
    display->click();
    EXPECT_EQ(viewer->GetDrawAlpha(), -1);
    // A level button writes that level.
    Get<QRadioButton>(page, 1098)->click();
    EXPECT_EQ(viewer->GetDrawAlpha(), 64);
}

TEST_F(ViewerPages, TheDisplayPageWritesOneFieldAtATime)
{
    CVWViewerPage* page = Open(CLSID_KqViewerPPG1);
    Get<QCheckBox>(page, 1093)->click();
    EXPECT_EQ(viewer->GetDrawRed(), 0);
    // Green staying at -1 shows that the click on red wrote its own field and not the whole set.
    EXPECT_EQ(viewer->GetDrawGreen(), -1);
    // The fixture does not set square pixels, so the starting value is read and the test expects
    // its opposite.
    const BOOL square = viewer->GetSquarePixelsProperty();
    Get<QCheckBox>(page, 1112)->click();
    EXPECT_EQ(viewer->GetSquarePixelsProperty(), square ? FALSE : TRUE);
    // The box shows percent while the viewer holds a factor, so 250 becomes 2.5. The button below
    // copies the current zoom back as 250 to the quick zoom level.
    Get<QDoubleSpinBox>(page, 1125)->setValue(250);
    EXPECT_NEAR(viewer->GetZoom().cx(), 2.5, 1e-9);
    page->OnButton(1105); // "Use Current Zoom"
    EXPECT_DOUBLE_EQ(Get<QDoubleSpinBox>(page, 1126)->value(), 250);
    EXPECT_DOUBLE_EQ(viewer->GetQuickZoomLevelProperty(), 250);
    Get<QCheckBox>(page, 1168)->click(); // auto pan, on by default
    EXPECT_EQ(VWGetAutoPanViewer(), FALSE);
    // The page and the viewer count pan in opposite directions: 12 in the box is -12 in the
    // viewer.
    Get<QDoubleSpinBox>(page, 1089)->setValue(12);
    EXPECT_NEAR(viewer->GetPanX(), -12, 1e-6);
}

TEST_F(ViewerPages, TheGuidesPageFollowsTheGridAndSafeArea)
{
    CVWViewerPage* page = Open(CLSID_KqViewerPPG2);
    // This option depends on the grid being shown, so it is disabled until the grid box is
    // clicked.
    EXPECT_FALSE(Get<QCheckBox>(page, 1077)->isEnabled());
    Get<QCheckBox>(page, 1076)->click();
    EXPECT_EQ(viewer->GetDisplayGrid(), 1);
    EXPECT_TRUE(Get<QCheckBox>(page, 1077)->isEnabled());
    Get<QDoubleSpinBox>(page, 1081)->setValue(16);
    EXPECT_DOUBLE_EQ(viewer->GetGridStepX(), 16);
    Get<QCheckBox>(page, 1085)->click();
    EXPECT_EQ(viewer->GetDisplaySafeArea(), 1);
    auto* aspect = Get<QComboBox>(page, 1162);
    EXPECT_TRUE(aspect->isEnabled());
    // Guards the choice of index 1 below, which needs at least two entries.
    ASSERT_GE(aspect->count(), 2);
    // Calls the page's list handler directly instead of working the combo box. The second entry is
    // 16:9, about 1.778, and the box must follow to index 1.
    page->OnListChoice(1162, 1);
    EXPECT_NEAR(viewer->GetSafeAreaAspectRatio(), 16.0 / 9, 1e-9);
    EXPECT_EQ(aspect->currentIndex(), 1);
}

namespace {

// The first command of the menu tree that makes `word` show HSV, or 0.
UINT HsvCommand(const QMenu& menu, LONG word)
{
    // Walks the tree depth first. An action that opens a submenu is only a way down and is never
    // tried as a command itself.
    for (QAction* action : menu.actions()) {
        if (action->menu()) {
            if (const UINT found = HsvCommand(*action->menu(), word))
                return found;
            continue;
        }
        // SetDisplayMode changes the word it is given, so each command is tried on a new copy of
        // the starting word.
        LONG copy = word;
        const UINT command = action->data().toUInt();
        if (KQColorDisplayMode::SetDisplayMode(copy, command, 100) && KQColorDisplayMode::IsMode(KQColorDisplayMode::HSV, copy))
            return command;
    }
    // Zero doubles as the mark for nothing found, both for the recursive call above and for the
    // test that uses the result.
    return 0;
}

} // namespace

TEST_F(ViewerPages, ColorSpaceStoresTheModeChosenFromItsMenu)
{
    wchar_t name[80] = {};
    // The setting's name is asked for rather than spelled out, so the test reads the same property
    // the page writes.
    ASSERT_GT(KQColorDisplayMode::GetColorSpacePropertyName(name, 80), 0);
    CVWViewerPage* page = Open(CLSID_KqViewerPPG2);
    auto* button = Get<QPushButton>(page, 1173);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Color space..."));
    UINT picked = 0;
    // Armed before the click, because the menu runs inside it. Each way out of the handler closes
    // the menu, otherwise click() would not return.
    whenPopupShown<QMenu>([&picked](QMenu& shown) {
        picked = HsvCommand(shown, 0);
        QList<QMenu*> tree = shown.findChildren<QMenu*>();
        // findChildren returns the submenus but not the menu it is called on, so the top level is
        // added by hand.
        tree.append(&shown);
        for (QMenu* menu : tree)
            for (QAction* action : menu->actions())
                if (picked && !action->menu() && action->data().toUInt() == picked) {
                    action->trigger();
                    shown.close();
                    return;
                }
        shown.close();
    });
    button->click();
    ASSERT_NE(picked, 0u);
    CKQCPMHelper properties;
    // Starts at -1 so that the value compared below has to come from the read.
    long stored = -1;
    ASSERT_EQ(properties.GetAmbientValue(name, stored), S_OK);
    EXPECT_TRUE(KQColorDisplayMode::IsMode(KQColorDisplayMode::HSV, static_cast<LONG>(stored)));

    // Closing the menu without a choice keeps the setting.
    whenPopupShown<QMenu>([](QMenu& shown) { shown.close(); });
    // The second read must match the first, which shows that dismissing the menu writes nothing.
    button->click();
    long after = -1;
    ASSERT_EQ(properties.GetAmbientValue(name, after), S_OK);
    EXPECT_EQ(after, stored);
}

TEST_F(ViewerPages, TheOnionPageIsUsableOnlyWithOnionSkinning)
{
    CVWViewerPage* page = Open(CLSID_KqVwrOnionSkinPPG);
    auto* used = Get<QCheckBox>(page, 1130);
    EXPECT_FALSE(used->isChecked());
    EXPECT_FALSE(Get<QDoubleSpinBox>(page, 1142)->isEnabled());
    // Turning onion skinning on does two things: it sets the viewer's option and enables the
    // page's other controls, which were disabled on opening.
    used->click();
    EXPECT_TRUE(viewer->Options().onionUsed);
    EXPECT_TRUE(Get<QDoubleSpinBox>(page, 1142)->isEnabled());
    Get<QRadioButton>(page, 1141)->click(); // "Below" in the after group
    EXPECT_TRUE(viewer->Options().aboveAfter);
    Get<QRadioButton>(page, 1135)->click(); // "Above" in the before group
    EXPECT_FALSE(viewer->Options().belowBefore);
    Get<QDoubleSpinBox>(page, 1143)->setValue(4);
    EXPECT_EQ(viewer->Options().framesAfter, 4);
    // Switching off disables the frame count again, but the check box itself stays enabled, as it
    // is the way to turn onion skinning back on.
    used->click();
    EXPECT_FALSE(Get<QDoubleSpinBox>(page, 1143)->isEnabled());
    EXPECT_TRUE(used->isEnabled());
}

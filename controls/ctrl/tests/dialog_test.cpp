// The dialog base: initialisation on first show and the ambient control id.
#include <ctrl/dialog.h>

#include <tovaline_testing/offscreen_app.h>

#include <wickel/windows.h>

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// Checks two things about the dialog base: its initialisation runs on the first show only, and it
// answers ambient property 1 with the item id of the control that is passed in. The subclass
// counts a call and then forwards it to the base, so the base's own initialisation still runs
// while the test watches.
class CountingDialog : public CKqDialog {
public:
    using CKqDialog::CKqDialog;
    BOOL OnInitDialog() override
    {
        ++initialised;
        return CKqDialog::OnInitDialog();
    }
    int initialised = 0;
};

class KqDialogTest : public tovaline_test::OffscreenApplicationTest {};

TEST_F(KqDialogTest, InitialisesOnceOnFirstShowAndFocusesTheFirstControl)
{
    CountingDialog dialog(120, nullptr);
    EXPECT_EQ(dialog.GetTemplateId(), 120u);
    auto* first = new QLineEdit(&dialog);
    // A second edit gives the focus a choice, so the later check for the first one means
    // something.
    new QLineEdit(&dialog);
    dialog.show();
    EXPECT_EQ(dialog.initialised, 1);
    dialog.hide();
    dialog.show();
    EXPECT_EQ(dialog.initialised, 1);
    EXPECT_EQ(dialog.focusWidget(), first);
    KqBaseInitModule();
}

TEST_F(KqDialogTest, AmbientPropertyOneIsTheControlsItemId)
{
    CKqDialog dialog(nullptr);
    EXPECT_EQ(dialog.GetTemplateId(), 0u);
    auto* edit = new QLineEdit(&dialog);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(edit), 1038);
    VARIANT value;
    VariantInit(&value);
    ASSERT_TRUE(dialog.OnAmbientProperty(edit, 1, &value));
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 1038);
    // A control without a handle is id 0.
    auto* plain = new QLineEdit(&dialog);
    // The value still holds 1038 from the edit, so reading 0 shows that the call wrote the id and
    // did not merely return true.
    ASSERT_TRUE(dialog.OnAmbientProperty(plain, 1, &value));
    EXPECT_EQ(value.lVal, 0);
    // Other ambients and bad arguments are not answered and leave the value.
    value.lVal = 77;
    EXPECT_FALSE(dialog.OnAmbientProperty(edit, -701, &value));
    EXPECT_FALSE(dialog.OnAmbientProperty(nullptr, 1, &value));
    EXPECT_FALSE(dialog.OnAmbientProperty(edit, 1, nullptr));
    EXPECT_EQ(value.lVal, 77);
}

} // namespace

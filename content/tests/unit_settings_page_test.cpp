// The "Unit Settings" page on the offscreen platform: a row per unit supplier
// with its default unit, the colour model, and what applying them stores.
#include "content_test_support.h"
#include "units/unit_settings_page.h"

#include <corbel/cpm.h>

#include <platform/com.h>

#include <QApplication>
#include <QComboBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <memory>

namespace unit_settings_page_test {

using platform::ComPtr;

class UnitSettingsPageTest : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "dovrik_tests";
            static char* argv[] = {name, nullptr};
            m_app = std::make_unique<QApplication>(argc, argv);
        }
        ContentModuleTest::SetUp();
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, m_cpm.put_void()), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, m_cpm.get()), S_OK);
    }
    void TearDown() override
    {
        ContentModuleTest::TearDown();
        m_cpm.reset();
    }

    QComboBox* Choice(dovrik::CUnitManagerPPG& page, int row)
    {
        return qobject_cast<QComboBox*>(page.Grid()->cellWidget(row, 1));
    }
    int RowOf(dovrik::CUnitManagerPPG& page, const QString& kind)
    {
        for (int row = 1; row < page.Grid()->rowCount(); ++row) {
            if (page.Grid()->item(row, 0) && page.Grid()->item(row, 0)->text() == kind)
                return row;
        }
        return -1;
    }

    std::unique_ptr<QApplication> m_app;
    ComPtr<IKqCurrentProperties> m_cpm;
};

TEST_F(UnitSettingsPageTest, ShowsEverySuppliersDefaultAndTheColourModel)
{
    VARIANT model;
    VariantInit(&model);
    model.vt = VT_I4;
    model.lVal = 4;
    ASSERT_TRUE(SUCCEEDED(m_cpm->SetValue(L"KQ Current Color Model", &model)));

    dovrik::CUnitManagerPPG page;
    ASSERT_EQ(page.Activate(), S_OK);
    QTableWidget* grid = page.Grid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->columnCount(), 2);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Type"));
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Default"));
    EXPECT_EQ(grid->rowCount(), 4); // the colour model and three suppliers
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("Color Space"));
    EXPECT_EQ(Choice(page, 0)->currentText(), QStringLiteral("HLS"));

    const int length = RowOf(page, QStringLiteral("Length"));
    ASSERT_GT(length, 0);
    EXPECT_EQ(grid->item(length, 0)->data(Qt::UserRole).toInt(), length);
    EXPECT_FALSE(grid->item(length, 0)->flags() & Qt::ItemIsEditable);
    QComboBox* units = Choice(page, length);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(units->count(), 7);
    EXPECT_EQ(units->itemText(4), QStringLiteral("inches"));
    EXPECT_EQ(units->currentText(), QStringLiteral("meters"));
}

TEST_F(UnitSettingsPageTest, ApplyingStoresTheChosenUnitsAndColourModel)
{
    dovrik::CUnitManagerPPG page;
    ASSERT_EQ(page.Activate(), S_OK);
    const int angle = RowOf(page, QStringLiteral("Angle"));
    ASSERT_GT(angle, 0);
    Choice(page, angle)->setCurrentIndex(0); // radians
    Choice(page, 0)->setCurrentIndex(2);     // HSV
    ASSERT_EQ(page.OnApply(), S_OK);

    ComPtr<IKQUnitManager> manager;
    ASSERT_EQ(KQQueryGenericObject(CLSID_KQUnitManager, IID_IKQUnitManager, manager.put_void()), S_OK);
    ComPtr<IKQUnitSupplier> supplier;
    ASSERT_EQ(manager->GetSupplierInterface(IID_IKQUnitSupplier, supplier.put_void(), static_cast<SHORT>(angle)), S_OK);
    SHORT unit = -1;
    supplier->GetCurrentUnit(&unit);
    EXPECT_EQ(unit, 0);
    VARIANT model;
    VariantInit(&model);
    ASSERT_EQ(m_cpm->GetAmbientValue(L"KQ Current Color Model", &model), S_OK);
    EXPECT_EQ(model.vt, VT_I4);
    EXPECT_EQ(model.lVal, 8);

    // Saved, the choice is the default of the next manager.
    ASSERT_EQ(manager->Term(), S_OK);
    ASSERT_EQ(manager->Init(), S_OK);
    supplier.reset();
    ASSERT_EQ(manager->GetSupplierInterface(IID_IKQUnitSupplier, supplier.put_void(), static_cast<SHORT>(angle)), S_OK);
    supplier->GetCurrentUnit(&unit);
    EXPECT_EQ(unit, 0);
}

TEST_F(UnitSettingsPageTest, RefusesAManagerThatNeverStartedAndApplyingWithoutATable)
{
    dovrik::CUnitManagerPPG idle;
    EXPECT_EQ(idle.OnApply(), E_FAIL);

    ComPtr<IKQUnitManager> manager;
    ASSERT_EQ(KQQueryGenericObject(CLSID_KQUnitManager, IID_IKQUnitManager, manager.put_void()), S_OK);
    ASSERT_EQ(manager->Term(), S_OK);
    dovrik::CUnitManagerPPG page;
    EXPECT_EQ(page.Activate(), E_FAIL);
    EXPECT_EQ(page.Grid(), nullptr);
    EXPECT_EQ(page.OnApply(), E_FAIL);
}

} // namespace unit_settings_page_test

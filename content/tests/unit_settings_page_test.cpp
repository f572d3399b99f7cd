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
#include <string>

namespace unit_settings_page_test {

using platform::ComPtr;

// Drives the property page for unit defaults through its COM interface and checks the table it
// builds and what applying stores. The fixture prepares a Qt application, a current properties
// object and a parent widget. A test makes a page through its class factory, activates it on that
// parent and then reads or changes the combo boxes in its grid. Nothing is stored until Apply,
// after which the unit manager and the current properties are asked for the result.
class UnitSettingsPageTest : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        // Qt picks its platform plugin while QApplication is constructed, so this has to come
        // first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QApplication::instance()) {
            // QApplication keeps a reference to argc and uses argv for its whole life, so these
            // are static rather than locals of SetUp.
            static int argc = 1;
            static char name[] = "dovrik_tests";
            static char* argv[] = {name, nullptr};
            m_app = std::make_unique<QApplication>(argc, argv);
        }
        ContentModuleTest::SetUp();
        // A QWidget can only be built once a QApplication exists.
        m_parent = std::make_unique<QWidget>();
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, m_cpm.put_void()), S_OK);
        // The page is never handed m_cpm directly; registering it under its class is what lets
        // other code look it up.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, m_cpm.get()), S_OK);
    }
    void TearDown() override
    {
        m_parent.reset();
        ContentModuleTest::TearDown();
        m_cpm.reset();
    }

    QComboBox* Choice(dovrik::CUnitManagerPPG& page, int row)
    {
        // Null when the cell holds no combo box, so a row must be known to exist before the result
        // is used.
        return qobject_cast<QComboBox*>(page.Grid()->cellWidget(row, 1));
    }
    int RowOf(dovrik::CUnitManagerPPG& page, const QString& kind)
    {
        // Row 0 belongs to the colour model, so the search starts at 1. A result above 0 is
        // therefore a supplier's row, and -1 means the kind is not listed.
        for (int row = 1; row < page.Grid()->rowCount(); ++row) {
            if (page.Grid()->item(row, 0) && page.Grid()->item(row, 0)->text() == kind)
                return row;
        }
        return -1;
    }

    // The page as the preferences dialog makes it: through its class.
    static ComPtr<IPropertyPage> MakePage()
    {
        ComPtr<IPropertyPage> page;
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(DllGetClassObject(CLSID_UnitManagerPPG, IID_IClassFactory, factory.put_void()), S_OK);
        if (factory) {
            // EXPECT does not leave the function, so a failed creation returns a null page and
            // callers assert on it before use.
            EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, page.put_void()), S_OK);
        }
        return page;
    }
    static dovrik::CUnitManagerPPG& Of(const ComPtr<IPropertyPage>& page)
    {
        // The cast is unchecked: it holds only for pages made by MakePage. The reference does not
        // keep the page alive, so the ComPtr must outlast it.
        return *static_cast<dovrik::CUnitManagerPPG*>(page.get());
    }
    HWND Parent() { return static_cast<HWND>(m_parent.get()); }

    // Declared first so that it is destroyed last, after any widget still held. It stays empty
    // when an application already existed.
    std::unique_ptr<QApplication> m_app;
    ComPtr<IKqCurrentProperties> m_cpm;
    std::unique_ptr<QWidget> m_parent;
    const RECT m_rect{0, 0, 300, 200};
};

TEST_F(UnitSettingsPageTest, ShowsEverySuppliersDefaultAndTheColourModel)
{
    VARIANT model;
    VariantInit(&model);
    model.vt = VT_I4;
    model.lVal = 4;
    // Set before Activate, which fills the table: the stored value 4 is expected to show as "HLS"
    // in row 0.
    ASSERT_TRUE(SUCCEEDED(m_cpm->SetValue(L"KQ Current Color Model", &model)));

    ComPtr<IPropertyPage> made = MakePage();
    ASSERT_TRUE(made);
    dovrik::CUnitManagerPPG& page = Of(made);
    PROPPAGEINFO info{};
    ASSERT_EQ(made->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.pszTitle), L"Unit Settings");
    // The title was allocated for the caller, who frees it with the COM task allocator once it has
    // been compared.
    CoTaskMemFree(info.pszTitle);
    ASSERT_EQ(made->Activate(Parent(), &m_rect, FALSE), S_OK);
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
    // Row numbers and supplier indexes agree, since row 0 is taken and suppliers count from 1. The
    // next test relies on this when it passes a row as an index.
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
    ComPtr<IPropertyPage> made = MakePage();
    ASSERT_TRUE(made);
    dovrik::CUnitManagerPPG& page = Of(made);
    ASSERT_EQ(made->Activate(Parent(), &m_rect, FALSE), S_OK);
    const int angle = RowOf(page, QStringLiteral("Angle"));
    ASSERT_GT(angle, 0);
    Choice(page, angle)->setCurrentIndex(0); // radians
    // The list position is not the stored number: entry 2 is read back as 8 below.
    Choice(page, 0)->setCurrentIndex(2);     // HSV
    ASSERT_EQ(made->Apply(), S_OK);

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
    // Restarting the manager makes it load its suppliers again, so the choice must have been saved
    // and not just held in memory.
    ASSERT_EQ(manager->Init(), S_OK);
    // This supplier dates from before Term, so it is dropped and the restarted manager is asked
    // for its own.
    supplier.reset();
    ASSERT_EQ(manager->GetSupplierInterface(IID_IKQUnitSupplier, supplier.put_void(), static_cast<SHORT>(angle)), S_OK);
    supplier->GetCurrentUnit(&unit);
    EXPECT_EQ(unit, 0);
}

TEST_F(UnitSettingsPageTest, RefusesAManagerThatNeverStartedAndApplyingWithoutATable)
{
    ComPtr<IPropertyPage> idle = MakePage();
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->Apply(), E_UNEXPECTED); // no table: the page refuses

    ComPtr<IKQUnitManager> manager;
    ASSERT_EQ(KQQueryGenericObject(CLSID_KQUnitManager, IID_IKQUnitManager, manager.put_void()), S_OK);
    // A terminated manager has no suppliers to list, so Activate fails, leaves no grid behind, and
    // Apply refuses just as on a page never activated.
    ASSERT_EQ(manager->Term(), S_OK);
    ComPtr<IPropertyPage> made = MakePage();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Activate(Parent(), &m_rect, FALSE), E_FAIL);
    EXPECT_EQ(Of(made).Grid(), nullptr);
    EXPECT_EQ(made->Apply(), E_UNEXPECTED);
}

} // namespace unit_settings_page_test

// The LUT editor driven offscreen over the project's real LUTs: the build's LUT
// plug-in under the content module's LUT manager, beside the parser module that
// scans the fixture's clips.
#include "collection_fixture.h"
#include "lut/lut_editor.h"
#include "scripted_prompts.h"

#include <corbel/generic_objects.h>
#include <zephal/lut.h>
#include <zmb/zmb_ptr.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <array>
#include <fstream>

namespace gui_test {
namespace {

using Form = LUTEditorForm;

class LutEditorTest : public LutCollectionTest {
protected:
    static void SetUpTestSuite() { StartLutSuite("lut_editor"); }

    void SetUp() override
    {
        LutCollectionTest::SetUp();
        m_selection = std::make_unique<QItemSelectionModel>(m_model.get());
    }
    void TearDown() override
    {
        m_selection.reset();
        LutCollectionTest::TearDown();
    }

    void Select(const QModelIndex& row)
    {
        m_selection->select(Cell(row, NAME), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    Quaymark::QZLUT Lut(const QString& name) const
    {
        Quaymark::QZLUT lut;
        EXPECT_TRUE(AppUtils::FindLUTByName(m_project.get(), name, lut)) << name.toStdString();
        return lut;
    }
    static std::array<double, 2> LinearRed(const Quaymark::QZLUT& lut)
    {
        ZMBPtr<I1DLinearLUT> face;
        lut.GetLUT()->QueryInterface(IID_I1DLinearLUT, face.put_void());
        double black = 0, white = 0;
        std::int32_t clip = 0;
        face->GetChannel(0, &black, &white, &clip);
        return {black, white};
    }
    static QSpinBox* Spin(const LUTEditor& editor, int row, int channel)
    {
        return static_cast<QSpinBox*>(editor.form().rows[row].spin[channel]);
    }
    static QDoubleSpinBox* DoubleSpin(const LUTEditor& editor, int row, int channel)
    {
        return static_cast<QDoubleSpinBox*>(editor.form().rows[row].spin[channel]);
    }
    static int LutCount(Quaymark::QZProject& project)
    {
        std::list<Quaymark::QZLUT> luts;
        project.GetLUTHelper()->GetLUTs(luts);
        return static_cast<int>(luts.size());
    }

    std::unique_ptr<QItemSelectionModel> m_selection;
};

TEST_F(LutEditorTest, ShowingALutNeitherWritesNorAssignsIt)
{
    const Quaymark::QZLUT clamped = NewLut(L"Linear", L"Clamped");
    ZMBPtr<I1DLinearLUT> face;
    clamped.GetLUT()->QueryInterface(IID_I1DLinearLUT, face.put_void());
    for (std::uint32_t c = 0; c < 3; ++c)
        face->SetChannel(c, 10.0 + c, 900.0 + c, 1);
    const QModelIndex a = Row(QStringLiteral("a"));
    const QModelIndex b = Row(QStringLiteral("b"));
    ASSERT_TRUE(m_model->setData(Cell(b, LUT), QStringLiteral("Clamped"), Qt::DisplayRole));
    const QString aLut = Cell(a, LUT).data().toString();
    ASSERT_TRUE(aLut.isEmpty());

    ScriptedPrompts prompts;
    Select(b);
    {
        LUTEditor editor(m_model.get(), m_selection.get(), nullptr);
        EXPECT_EQ(editor.form().LUTComboBox->currentText(), QStringLiteral("Clamped"));
        EXPECT_EQ(editor.form().LUTTypeLabel->text(), QStringLiteral("[Linear]"));
        EXPECT_TRUE(editor.form().clampCheckBox->isChecked());
        EXPECT_EQ(Spin(editor, Form::BlackPoint, 2)->value(), 12);
    }
    for (std::uint32_t c = 0; c < 3; ++c) {
        double black = 0, white = 0;
        std::int32_t clip = 0;
        face->GetChannel(c, &black, &white, &clip);
        EXPECT_EQ(black, 10.0 + c);
        EXPECT_EQ(white, 900.0 + c);
        EXPECT_EQ(clip, 1);
    }
    // A group without a LUT opens with none selected and gets none.
    Select(a);
    {
        LUTEditor editor(m_model.get(), m_selection.get(), nullptr);
        EXPECT_EQ(editor.form().LUTComboBox->currentIndex(), -1);
        EXPECT_FALSE(editor.form().groupBox->isEnabled());
        EXPECT_EQ(Cell(a, LUT).data().toString(), aLut);
        // The user's choice assigns.
        editor.form().LUTComboBox->setCurrentIndex(editor.form().LUTComboBox->findText(QStringLiteral("Clamped")));
    }
    EXPECT_EQ(Cell(a, LUT).data().toString(), QStringLiteral("Clamped"));
}

TEST_F(LutEditorTest, WhitePointStaysAboveBlackPoint)
{
    struct Case {
        const char* what;
        bool lockBlack;
        int row;    // the row edited
        int value;  // its new red value
        int white[3];
        int black[3];
    };
    const Case cases[] = {
        {"white onto black", false, Form::WhitePoint, 99, {99, 200, 200}, {98, 99, 99}},
        {"black onto white", false, Form::BlackPoint, 100, {101, 200, 200}, {100, 99, 99}},
        {"white onto locked black", true, Form::WhitePoint, 99, {99, 200, 200}, {98, 98, 98}},
        {"white at its minimum", false, Form::WhitePoint, 1, {1, 200, 200}, {0, 99, 99}},
        {"black at its maximum", false, Form::BlackPoint, 1022, {1023, 200, 200}, {1022, 99, 99}},
    };
    ScriptedPrompts prompts;
    for (const Case& c : cases) {
        const Quaymark::QZLUT lut = NewLut(L"Linear", L"Order");
        ZMBPtr<I1DLinearLUT> face;
        lut.GetLUT()->QueryInterface(IID_I1DLinearLUT, face.put_void());
        face->SetChannel(0, 99, 100, 0);
        face->SetChannel(1, 99, 200, 0);
        face->SetChannel(2, 99, 200, 0);
        const QModelIndex a = Row(QStringLiteral("a"));
        ASSERT_TRUE(m_model->setData(Cell(a, LUT), QStringLiteral("Order"), Qt::DisplayRole));
        Select(a);
        LUTEditor editor(m_model.get(), m_selection.get(), nullptr);
        editor.form().rows[Form::BlackPoint].lock->setChecked(c.lockBlack);
        Spin(editor, c.row, 0)->setValue(c.value);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(Spin(editor, Form::WhitePoint, ch)->value(), c.white[ch]) << c.what << ch;
            EXPECT_EQ(Spin(editor, Form::BlackPoint, ch)->value(), c.black[ch]) << c.what << ch;
            EXPECT_EQ(editor.form().rows[Form::BlackPoint].slider[ch]->value(), c.black[ch]) << c.what << ch;
        }
        // The edit reached the LUT.
        EXPECT_EQ(LinearRed(lut)[0], c.black[0]) << c.what;
        EXPECT_EQ(LinearRed(lut)[1], c.white[0]) << c.what;
        lut.GetLUT()->SetName(L"retired");
    }
}

TEST_F(LutEditorTest, DoubleSlidersScaleByAThousandAndGammaFollowsTheKind)
{
    const Quaymark::QZLUT gamma = NewLut(L"Gamma -> Lin", L"G");
    NewLut(L"Log -> Lin", L"L");
    const QModelIndex a = Row(QStringLiteral("a"));
    ASSERT_TRUE(m_model->setData(Cell(a, LUT), QStringLiteral("G"), Qt::DisplayRole));
    Select(a);
    ScriptedPrompts prompts;
    LUTEditor editor(m_model.get(), m_selection.get(), nullptr);
    QDoubleSpinBox* spin = DoubleSpin(editor, Form::Gamma, 1);
    QSlider* slider = editor.form().rows[Form::Gamma].slider[1];
    EXPECT_EQ(spin->maximum(), 5.0);
    EXPECT_EQ(slider->maximum(), 5000);
    slider->setValue(1500);
    EXPECT_DOUBLE_EQ(spin->value(), 1.5);
    spin->setValue(1.25);
    EXPECT_EQ(slider->value(), 1250);
    ZMBPtr<I1DGammaLUT> face;
    gamma.GetLUT()->QueryInterface(IID_I1DGammaLUT, face.put_void());
    double slope = 0, scale = 0, value = 0, black = 0, white = 0;
    std::int32_t clip = 0;
    face->GetChannel(1, &slope, &scale, &value, &black, &white, &clip);
    EXPECT_DOUBLE_EQ(value, 1.25);
    editor.form().LUTComboBox->setCurrentIndex(editor.form().LUTComboBox->findText(QStringLiteral("L")));
    EXPECT_EQ(editor.form().LUTTypeLabel->text(), QStringLiteral("[Log -> Lin]"));
    EXPECT_EQ(spin->maximum(), 3.0);
    EXPECT_EQ(slider->maximum(), 3000);
    EXPECT_FALSE(editor.form().rows[Form::WhiteGain].label->isVisibleTo(&editor));
    EXPECT_TRUE(editor.form().rows[Form::FilmGamma].label->isVisibleTo(&editor));
}

TEST_F(LutEditorTest, CreatedLutsAreNumberedAndBadNamesAndFilesAreRefused)
{
    const QModelIndex a = Row(QStringLiteral("a"));
    Select(a);
    ScriptedPrompts prompts;
    LUTEditor editor(m_model.get(), m_selection.get(), nullptr);
    QComboBox* templates = editor.form().templateComboBox;
    templates->setCurrentIndex(templates->findText(QStringLiteral("Linear")));
    for (int i = 0; i < 3; ++i)
        editor.form().createPushButton->click();
    // The first took "unnamed"; the next two count on from the process-wide counter.
    EXPECT_EQ(editor.form().LUTComboBox->currentText(), QStringLiteral("unnamed3"));
    EXPECT_GE(editor.form().LUTComboBox->findText(QStringLiteral("unnamed2")), 0);
    EXPECT_EQ(Cell(a, LUT).data().toString(), QStringLiteral("unnamed3"));

    // Rename: empty, taken (its own name too), then a free one.
    prompts.dialogs = {TypeInto(QStringLiteral("  ")), TypeInto(QStringLiteral("unnamed2")),
                       TypeInto(QStringLiteral("unnamed3")), TypeInto(QStringLiteral("Night Look"))};
    editor.form().renamePushButton->click();
    ASSERT_EQ(prompts.told.size(), 3);
    EXPECT_TRUE(prompts.told[0].startsWith(QStringLiteral("LUT Name empty|")));
    EXPECT_TRUE(prompts.told[1].startsWith(QStringLiteral("LUT Name exists|")));
    EXPECT_TRUE(prompts.told[2].startsWith(QStringLiteral("LUT Name exists|")));
    EXPECT_EQ(editor.form().LUTComboBox->currentText(), QStringLiteral("Night Look"));
    prompts.told.clear();

    // A ".lut" file that cannot be read leaves no LUT behind.
    const std::filesystem::path bad = m_dir / "broken.lut";
    std::ofstream(bad) << "not a table";
    const int before = LutCount(*m_project);
    templates->setCurrentIndex(templates->findText(QStringLiteral("From File")));
    prompts.paths = {QString::fromStdString(bad.string())};
    editor.form().createPushButton->click();
    ASSERT_EQ(prompts.told.size(), 1);
    EXPECT_TRUE(prompts.told[0].startsWith(QStringLiteral("LUT Creation|")));
    EXPECT_EQ(LutCount(*m_project), before);
    EXPECT_EQ(LUTEditor::ImportPath(), QString::fromStdString(m_dir.string()));
}

TEST_F(LutEditorTest, APermanentLutCanOnlyBeExported)
{
    const Quaymark::QZLUT lut = NewLut(L"Linear", L"Fixed");
    Quaymark::QZLUT permanent = lut;
    ASSERT_TRUE(m_project->GetLUTHelper()->MakePermanent(permanent));
    const auto before = LinearRed(lut);
    const QModelIndex a = Row(QStringLiteral("a"));
    ASSERT_TRUE(m_model->setData(Cell(a, LUT), QStringLiteral("Fixed"), Qt::DisplayRole));
    Select(a);
    ScriptedPrompts prompts;
    LUTEditor editor(m_model.get(), m_selection.get(), nullptr);
    const LUTEditorForm& form = editor.form();
    for (QWidget* widget : std::initializer_list<QWidget*>{form.renamePushButton, form.groupBox, form.resetPushButton,
                                                           form.deletePushButton, form.clampCheckBox})
        EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();
    EXPECT_TRUE(form.exportPushButton->isEnabled());
    // Even a value reaching a spin box is not written into the LUT.
    Spin(editor, Form::BlackPoint, 0)->setValue(5);
    EXPECT_EQ(LinearRed(lut), before);

    prompts.paths = {QString::fromStdString((m_dir / "out").string())};
    form.exportPushButton->click();
    EXPECT_TRUE(prompts.told.isEmpty());
    EXPECT_TRUE(std::filesystem::exists(m_dir / "out.lut"));
    EXPECT_EQ(LUTEditor::ExportPath(), QString::fromStdString(m_dir.string()));
}

} // namespace
} // namespace gui_test

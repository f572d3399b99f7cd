/*
 * Builds a dialog over a private copy of the EXR settings: the constructor fills the controls from
 * that copy, and accept() writes them back into it before closing. Cancel goes through reject()
 * and leaves the copy as it came, so Settings() holds the user's choices only after OK. The layer
 * table is held by pointer and read again on OK, so it must outlive the dialog.
 */
#include "exr_import_dialog.h"

#include <corbel/parser_interfaces.h>

#include <corbel/image_files.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kExposureLimit = 12.0;

} // namespace

CDialogEXRImport::CDialogEXRImport(IKQMediaFileParser* parser, LONG uiFlags, const olvaris::ExrSettings& settings,
                                   const olvaris::LayerEntry* table, int usable, QWidget* parent)
    : QDialog(parent), m_parser(parser), m_readOnly((uiFlags & 1) != 0), m_settings(settings), m_table(table)
{
    if (m_parser)
        m_parser->AddRef();
    setWindowTitle(QStringLiteral("EXR Import"));
    layers = new QComboBox(this);
    toneMapping = new QComboBox(this);
    exposure = new QDoubleSpinBox(this);
    keepSettings = new QCheckBox(QStringLiteral("Keep settings for remaining captures"), this);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Multi-Layer"), this), 0, 0);
    grid->addWidget(layers, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Tone Mapping"), this), 2, 0);
    grid->addWidget(toneMapping, 3, 0);
    grid->addWidget(new QLabel(QStringLiteral("Exposure"), this), 4, 0);
    grid->addWidget(exposure, 5, 0);
    grid->addWidget(keepSettings, 6, 0);
    grid->addWidget(buttons, 0, 1, 7, 1, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);

    buttons->button(QDialogButtonBox::Ok)->setVisible(!m_readOnly);
    for (QWidget* control :
         {static_cast<QWidget*>(exposure), static_cast<QWidget*>(layers), static_cast<QWidget*>(toneMapping)})
        control->setEnabled(!m_readOnly);

    // Rows past what the parser's scan filled would show another file's layers.
    const int rows = std::clamp(std::min(m_settings.entryCount, usable), 0, olvaris::kLayerTableSize);
    for (int i = 0; i < rows && m_table; ++i)
        layers->addItem(QString::fromStdString(m_table[i].displayName));
    // An index outside the rows opens with no selection, and accept() then leaves the stored layer
    // alone. With 12 entries, 5 of them usable, and index 7, rows is 5 and the box opens at -1.
    layers->setCurrentIndex(m_settings.selectedIndex >= 0 && m_settings.selectedIndex < rows ? m_settings.selectedIndex
                                                                                             : -1);
    toneMapping->addItems({QStringLiteral("EXR"), QStringLiteral("Exposure")});
    toneMapping->setCurrentIndex(m_settings.toneMapping == 0 || m_settings.toneMapping == 1 ? m_settings.toneMapping
                                                                                            : -1);
    // Range and decimals are set before the value, because the spin box clamps and rounds to the
    // limits it has at that moment: under Qt's default minimum of 0, an exposure of -1.5 would
    // open as 0.
    exposure->setRange(-kExposureLimit, kExposureLimit);
    exposure->setDecimals(3);
    exposure->setValue(std::isfinite(m_settings.exposure) ? m_settings.exposure : 0.0);
    keepSettings->setChecked(false);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CDialogEXRImport::~CDialogEXRImport()
{
    if (m_parser)
        m_parser->Release();
}

void CDialogEXRImport::accept()
{
    // A read-only dialog changes nothing, whatever triggers its OK.
    if (m_readOnly)
        return;
    KQSetShowParserUI(keepSettings->isChecked() ? 0 : 1);
    m_settings.exposure = std::clamp(exposure->value(), -kExposureLimit, kExposureLimit);
    // With nothing chosen, the stored value is kept but forced into 0 to 1, so 5 becomes 1 and -3
    // becomes 0.
    if (toneMapping->currentIndex() >= 0)
        m_settings.toneMapping = toneMapping->currentIndex();
    else
        m_settings.toneMapping = std::clamp(m_settings.toneMapping, 0, 1);
    const int row = layers->currentIndex();
    if (row >= 0 && m_table) {
        // Rows were added in table order from 0, so the row number is also the table index; index
        // and entry are replaced together to stay in step.
        m_settings.selectedIndex = row;
        m_settings.selected = m_table[row];
    }
    QDialog::accept();
}

/*
 * Builds the options form in code and moves a handful of transcode and RED settings between its
 * widgets and the library. The constructor runs SetupForm first, because everything after it
 * writes into the widgets created there, and then fills them with the library's current values. OK
 * reaches on_buttonBox_accepted through Qt's wiring by object name, while Cancel is connected
 * directly. A tape-name button's index in the constant table, its id in the button group and the
 * library's style number are the same value, so no step translates between them.
 */
#include "shell/options_dialog.h"

#include <quaymark/library_settings.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Looks texts up under the context "OptionsClass", not under the class name that tr() would use. A
// translation filed under another context is not found, and the source text shows instead.
QString FormText(const char* text)
{
    return QCoreApplication::translate("OptionsClass", text);
}

// Returns a layout without an owner; the caller must set it on a widget or add it to another
// layout, which then owns it. A negative margin leaves the contents margins untouched, as the
// nested layouts ask with -1, while those set directly on a widget pass 11.
template <typename Layout>
Layout* MakeLayout(const char* name, int margin)
{
    auto* layout = new Layout();
    layout->setObjectName(QString::fromLatin1(name));
    layout->setSpacing(6);
    if (margin >= 0)
        layout->setContentsMargins(margin, margin, margin, margin);
    return layout;
}

QLabel* MakeLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QSpinBox* MakeSpinBox(const char* name, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Holds plain literals so that the table can be a compile-time constant. SetupForm translates text
// and toolTip when it builds the button; name becomes the object name and stays untranslated.
struct TapeNameButton {
    const char* name;
    const char* text;
    const char* toolTip;
};

// In the order of the library's tape-name styles 0 to 3.
constexpr TapeNameButton kTapeNameButtons[] = {
    {"filenameRadioButton", "FILENAME", "Tape ID as created by RED tools and camera"},
    {"reelCameraDateRadioButton", "REEL + CAMERA + DATE", "With shoot date found in R3D header"},
    {"reelRadioButton", "REEL", "RED reel ID"},
    {"reelCameraRadioButton", "REEL + CAMERA", "Final Cut tape source naming convention"},
};

} // namespace

// The button group is a member and also has the dialog as its QObject parent. Members are
// destroyed before the base class deletes its children, so the group has left the child list by
// then and is not deleted twice.
Options::Options(QWidget* parent) : QDialog(parent), m_TapeNameStyleGroup(this)
{
    SetupForm();

    int minimum = 0;
    int maximum = 0;
    int defaultLocal = 0;
    int defaultRemote = 0;
    Quaymark::GetMinimumMaximumProcessors(minimum, maximum, defaultLocal, defaultRemote);
    int local = 0;
    int remote = 0;
    Quaymark::GetLocalAndRemoteProcessors(local, remote);
    // The range must be set before the values. A new QSpinBox runs from 0 to 99 and clamps what it
    // is given, so a count of 120 would turn into 99 if it were set first.
    for (QSpinBox* box : {m_pInputLocal, m_pInputRemote})
        box->setRange(minimum, maximum);
    m_pInputLocal->setValue(local);
    m_pInputRemote->setValue(remote);
    // Replaces the texts from SetupForm, which still hold the bare markers. With a minimum of 1
    // and a maximum of 16 both rows read "Min (1) - Max (16)".
    const QString minMax = QStringLiteral("Min (%1) - Max (%2)").arg(minimum).arg(maximum);
    m_pDefaultLocal->setText(QStringLiteral("Default (%1)").arg(defaultLocal));
    m_pDefaultRemote->setText(QStringLiteral("Default (%1)").arg(defaultRemote));
    m_pLocalMinMax->setText(minMax);
    m_pRemoteMinMax->setText(minMax);

    // With explicit ids, checkedId() returns the style number itself. Left to itself, QButtonGroup
    // would hand out negative ids from -2 downwards.
    for (int id = 0; id < 4; ++id)
        m_TapeNameStyleGroup.addButton(m_pTapeNameButtons[id], id);
    m_TapeNameStyleGroup.setExclusive(true);
    const int defaultStyle = Quaymark::GetDefaultREDTapenameStyle();
    // A style the dialog has no button for (one the library was handed unchecked)
    // shows as the default, which is what accepting then stores.
    QAbstractButton* current = m_TapeNameStyleGroup.button(Quaymark::GetREDTapenameStyle());
    if (!current)
        current = m_TapeNameStyleGroup.button(defaultStyle);
    if (current)
        current->setChecked(true);
    // The mark goes on the default style whichever button is checked: with default 0 and current
    // style 2, the first button reads "FILENAME (default)" while the third is selected.
    if (QAbstractButton* byDefault = m_TapeNameStyleGroup.button(defaultStyle))
        byDefault->setText(byDefault->text() + tr(" (default)"));
    m_pForceMinColorVersion->setChecked(Quaymark::GetREDForceMinimumColorVersion());
}

void Options::SetupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("OptionsClass"));
    resize(337, 372);
    setWindowTitle(FormText("Options"));
    auto* top = MakeLayout<QVBoxLayout>("verticalLayout_6", 11);
    setLayout(top);

    auto* threads = new QGroupBox(FormText("File based transcodes"), this);
    threads->setObjectName(QStringLiteral("groupBox_2"));
    auto* threadsLayout = MakeLayout<QVBoxLayout>("verticalLayout_4", 11);
    threads->setLayout(threadsLayout);
    auto* grid = MakeLayout<QGridLayout>("gridLayout", -1);
    threadsLayout->addLayout(grid);
    m_pInputLocal = MakeSpinBox("InputLocal", threads);
    m_pInputRemote = MakeSpinBox("InputRemote", threads);
    m_pDefaultLocal = MakeLabel("DefaultLocal", FormText("Default (%1)"), threads);
    m_pLocalMinMax = MakeLabel("LocalMinMax", FormText("Min (%1) - Max (%2)"), threads);
    m_pDefaultRemote = MakeLabel("DefaultRemote", FormText("Default (%1)"), threads);
    m_pRemoteMinMax = MakeLabel("RemoteMinMax", FormText("Min (%1) - Max (%2)"), threads);
    auto* localLabels = MakeLayout<QVBoxLayout>("verticalLayout", -1);
    localLabels->addWidget(m_pDefaultLocal);
    localLabels->addWidget(m_pLocalMinMax);
    auto* remoteLabels = MakeLayout<QVBoxLayout>("verticalLayout_3", -1);
    remoteLabels->addWidget(m_pDefaultRemote);
    remoteLabels->addWidget(m_pRemoteMinMax);
    grid->addWidget(MakeLabel("label", FormText("Threads for local files"), threads), 0, 0);
    grid->addWidget(m_pInputLocal, 0, 1);
    grid->addLayout(localLabels, 0, 2);
    grid->addWidget(MakeLabel("label_2", FormText("Threads for remote files"), threads), 1, 0);
    grid->addWidget(m_pInputRemote, 1, 1);
    grid->addLayout(remoteLabels, 1, 2);
    top->addWidget(threads);

    auto* red = new QGroupBox(FormText("RED Files"), this);
    red->setObjectName(QStringLiteral("groupBox"));
    red->setAlignment(Qt::AlignLeft);
    auto* redLayout = MakeLayout<QVBoxLayout>("verticalLayout_5", 11);
    red->setLayout(redLayout);
    m_pForceMinColorVersion = new QCheckBox(FormText("Force Minimum Color Science Version"), red);
    m_pForceMinColorVersion->setObjectName(QStringLiteral("redForceMinColorVersionCheckButton"));
    redLayout->addWidget(m_pForceMinColorVersion);
    auto* tapeRow = MakeLayout<QHBoxLayout>("horizontalLayout", -1);
    QLabel* tapeLabel = MakeLabel("label_3", FormText("Default Tape Name"), red);
    tapeLabel->setToolTip(FormText("Change only applied after re-scanning"));
    tapeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* line = new QFrame(red);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* radios = MakeLayout<QVBoxLayout>("verticalLayout_2", -1);
    for (int id = 0; id < 4; ++id) {
        auto* button = new QRadioButton(FormText(kTapeNameButtons[id].text), red);
        button->setObjectName(QString::fromLatin1(kTapeNameButtons[id].name));
        button->setToolTip(FormText(kTapeNameButtons[id].toolTip));
        radios->addWidget(button);
        m_pTapeNameButtons[id] = button;
    }
    tapeRow->addWidget(tapeLabel);
    tapeRow->addWidget(line);
    tapeRow->addLayout(radios);
    redLayout->addLayout(tapeRow);
    top->addWidget(red);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    // The object name is part of the wiring: on_buttonBox_accepted is found through it, so
    // renaming the box or the slot alone leaves OK without effect.
    buttons->setObjectName(QStringLiteral("buttonBox"));
    top->addWidget(buttons);
    // The accepted signal is left out because the named slot receives it and closes the dialog
    // itself once the values are stored.
    const bool connected = connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    Q_ASSERT_X(connected, "Options", "l_bConnected");
    Q_UNUSED(connected);
    // Has to come after the widgets are built, since it matches slot names only against children
    // that exist at the time of the call.
    QMetaObject::connectSlotsByName(this);
}

void Options::on_buttonBox_accepted()
{
    Quaymark::SetLocalAndRemoteProcessors(m_pInputLocal->value(), m_pInputRemote->value());
    const int style = m_TapeNameStyleGroup.checkedId();
    // checkedId() is -1 when no button is checked, which happens if neither the current nor the
    // default style has one. The library then keeps its style.
    if (style >= 0)
        Quaymark::SetREDTapenameStyle(static_cast<Quaymark::RED_TAPENAME_STYLE>(style));
    Quaymark::SetREDForceMinimumColorVersion(m_pForceMinColorVersion->isChecked());
    accept();
}

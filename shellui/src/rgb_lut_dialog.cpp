#include <tamsk/rgb_lut_dialog.h>

#include "lut_manager_access.h"

#include <platform/byte_fields.h>

#include <tamsk/control_ids.h>
#include <tamsk/histogram_control.h>
#include <tamsk/module.h>
#include <tamsk/rgb_lut_controls.h>

#include <corbel/image_files.h>
#include <corbel/running_mode.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>
#include <memory>

namespace {

constexpr int kChannels = 3;
constexpr ULONG kForwardSamples = 1024;

// A LUT's export block, freed the way the plug-in hands it out.
struct BlockDeleter {
    void operator()(std::uint8_t* p) const { delete[] p; }
};
using Block = std::unique_ptr<std::uint8_t, BlockDeleter>;

std::uint32_t BlockLength(const std::uint8_t* block)
{
    return platform::LoadLE32(block);
}

Block Export(ILUT* lut)
{
    std::uint8_t* raw = nullptr;
    if (!lut || ZMBFailed(lut->Save(&raw)))
        return Block(nullptr);
    Block block(raw);
    return block && BlockLength(block.get()) >= 4 ? std::move(block) : Block(nullptr);
}

// A LUT of the same kind holding what `lut` exports; null when it cannot be made.
ZMBPtr<ILUT> CopyOf(ILUT* lut)
{
    auto manager = tamsk::GetLutManager();
    const Block block = Export(lut);
    if (!manager || !block)
        return nullptr;
    _zmbUID kind{};
    lut->GetComponentID(&kind);
    ZMBPtr<ILUT> copy;
    if (FAILED(manager->CreateLUT(ZMBToGUID(kind), copy.put())) || !copy ||
        copy->Load(block.get(), BlockLength(block.get())) != ZMB_OK)
        return nullptr;
    return copy;
}

bool SameBlocks(ILUT* a, ILUT* b)
{
    const Block x = Export(a), y = Export(b);
    return x && y && BlockLength(x.get()) == BlockLength(y.get()) &&
           std::memcmp(x.get(), y.get(), BlockLength(x.get())) == 0;
}

// The event that carries the dialog's exit message.
class ExitEvent final : public QEvent {
public:
    ExitEvent() : QEvent(Type()) {}
    static QEvent::Type Type()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    const UINT message = TamskRGBLUTDialogExitMessage();
};

} // namespace

CRGBLUTDialog::CRGBLUTDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("RGB LUT"));
    // The focus can rest on the dialog itself once a number box was committed.
    setFocusPolicy(Qt::ClickFocus);
    m_controls = new CRGBLUTControls(this);
    m_controls->SetSettings(m_settings, false);
}

CRGBLUTDialog::~CRGBLUTDialog()
{
    // The panel goes before the settings it edits.
    delete m_controls;
    m_controls = nullptr;
}

void CRGBLUTDialog::SetSettings(const CRGBLUTSettings& settings)
{
    m_given = settings;
    m_copies.clear();
    m_committed = false;
    m_settings = CRGBLUTSettings{};
    ZMBPtr<ILUT> current;
    settings.GetCurrentILUT(current);
    ZMBPtr<ILUT> currentCopy;
    auto take = [this](const ZMBPtr<ILUT>& original, bool local) {
        ZMBPtr<ILUT> copy = CopyOf(original.get());
        // A LUT that cannot be copied is edited in place, as nothing else would show it.
        if (!copy)
            copy = original;
        m_copies.push_back(Copy{original, copy, local});
        m_settings.AddLut(copy);
        return copy;
    };
    for (int i = 0; i < settings.GetLUTCount(); ++i) {
        ZMBPtr<ILUT> lut;
        settings.GetLUT(lut, i);
        ZMBPtr<ILUT> copy = take(lut, true);
        if (lut.get() == current.get())
            currentCopy = copy;
    }
    if (current && !currentCopy)
        currentCopy = take(current, false); // offered among the local LUTs while the dialog runs
    m_settings.SelectCurrentLut(currentCopy);
}

void CRGBLUTDialog::GetSettings(CRGBLUTSettings& out) const
{
    if (!m_committed) {
        out = m_given;
        return;
    }
    CRGBLUTSettings result;
    auto original = [this](const ZMBPtr<ILUT>& lut, bool* local) {
        for (const Copy& c : m_copies) {
            if (c.copy.get() == lut.get()) {
                *local = c.local;
                return c.original;
            }
        }
        *local = true; // made in the dialog
        return lut;
    };
    for (int i = 0; i < m_settings.GetLUTCount(); ++i) {
        ZMBPtr<ILUT> lut;
        m_settings.GetLUT(lut, i);
        bool local = true;
        ZMBPtr<ILUT> mapped = original(lut, &local);
        if (local)
            result.AddLut(mapped);
    }
    ZMBPtr<ILUT> current;
    m_settings.GetCurrentILUT(current);
    bool local = true;
    result.SelectCurrentLut(current ? original(current, &local) : current);
    out = result;
}

void CRGBLUTDialog::SetReadOnlyMode()
{
    m_bReadOnly = true;
}

void CRGBLUTDialog::HideKeepSettings(bool hide)
{
    m_bHideKeepSettings = hide;
}

void CRGBLUTDialog::BuildDialog()
{
    auto* layout = new QVBoxLayout(this);
    m_histogram = new CKQHistogramControl(this);
    tamsk::SetControlId(m_histogram, IDC_RGBLUT_HISTOGRAM);
    layout->addWidget(m_histogram, 1);
    auto* placeholder = new QLabel(QStringLiteral("lut control placeholder"), this);
    tamsk::SetControlId(placeholder, IDC_RGBLUT_PLACEHOLDER);
    placeholder->hide();
    layout->addWidget(placeholder);
    m_keep = new QCheckBox(QStringLiteral("Keep settings for remaining captures"), this);
    tamsk::SetControlId(m_keep, IDC_RGBLUT_KEEP_SETTINGS);
    layout->addWidget(m_keep);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    tamsk::SetControlId(ok, kIdOk);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    tamsk::SetControlId(cancel, kIdCancel);
    auto* help = new QPushButton(QStringLiteral("Help"), this);
    help->setAutoDefault(false);
    tamsk::SetControlId(help, IDC_RGBLUT_HELP);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(help, &QPushButton::clicked, this, [this] { OnHelp(); });
    connect(m_controls, &CRGBLUTControls::settingsChanged, this, [this](int id, int code) { OnKqNotify(id, code); });
}

void CRGBLUTDialog::OnInitDialog()
{
    BuildDialog();
    m_histogram->SetAxes(0, 1023, -0.1, 1.6, 1.0);
    const QColor dim[kChannels] = {QColor(176, 0, 0), QColor(0, 176, 0), QColor(0, 0, 176)};
    const QColor bright[kChannels] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
    for (int c = 0; c < kChannels; ++c) {
        m_histogram->SetCurveColor(dim[c], c);
        m_histogram->SetCurveColor(bright[c], c + 3);
        m_histogram->SetCurveStyle(15, 0, c);
        m_histogram->SetCurveStyle(15, 1, c + 3);
    }
    if (m_bReadOnly)
        m_controls->SetReadOnlyMode(true);
    m_keep->setVisible(!m_bHideKeepSettings);
    m_keep->setEnabled(!m_bHideKeepSettings);

    // The panel drops the local LUTs of what it edits; the dialog's are the
    // caller's copies and stay offered.
    std::vector<ZMBPtr<ILUT>> locals;
    for (int i = 0; i < m_settings.GetLUTCount(); ++i) {
        ZMBPtr<ILUT> lut;
        m_settings.GetLUT(lut, i);
        locals.push_back(lut);
    }
    ZMBPtr<ILUT> current;
    m_settings.GetCurrentILUT(current);
    m_controls->SetSettings(m_settings, false);
    m_controls->CreateControls(this, IDC_RGBLUT_PLACEHOLDER);
    for (const auto& lut : locals)
        m_settings.AddLut(lut);
    m_settings.SelectCurrentLut(current);
    m_controls->SetMaxWhiteValue(1023);
    SettingsToUI();
}

void CRGBLUTDialog::SettingsToUI()
{
    m_controls->SetSettings(m_settings, true);
    m_controls->RefreshSelectLUTCombo();
    m_controls->RefreshUI();
    Refresh();
}

void CRGBLUTDialog::Refresh()
{
    if (!m_histogram)
        return;
    for (int c = 0; c < kChannels; ++c) {
        float* table = nullptr;
        m_settings.GetCurrentLutForwardDataChannel(c, &table);
        m_histogram->SetCurveData(table, table ? kForwardSamples : 0, c + 3);
    }
    m_histogram->Redraw();
}

void CRGBLUTDialog::OnKqNotify(int id, int)
{
    if (id == IDC_RGBLUT_PLACEHOLDER)
        UIToSettings(true);
}

void CRGBLUTDialog::UIToSettings(bool refresh)
{
    // The panel edits m_settings itself: taking its settings changes nothing
    // but keeps the dialog's value the panel's.
    m_controls->GetSettings(m_settings);
    if (refresh)
        Refresh();
}

void CRGBLUTDialog::OnHelp()
{
    // There is no help topic for the dialog.
}

bool CRGBLUTDialog::CommitFocusedControl(int key)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == m_controls || focus == this || !m_controls->isAncestorOf(focus))
        return false;
    // The control may leave the key to its parents, which would bring it
    // back here: while it is given, the dialog's own handling of it is off.
    m_givingKey = true;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(focus, &press);
    m_givingKey = false;
    setFocus();
    return true;
}

void CRGBLUTDialog::OnOK()
{
    if (m_givingKey || CommitFocusedControl(Qt::Key_Return))
        return;
    // Kept settings: the parsers do not ask again for the remaining captures.
    KQSetShowParserUI(m_keep->isChecked() ? 0 : 1);
    Commit();
    Term();
    End(kIdOk);
}

void CRGBLUTDialog::OnCancel()
{
    if (m_givingKey || CommitFocusedControl(Qt::Key_Escape))
        return;
    Term();
    End(kIdCancel);
}

void CRGBLUTDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & ~Qt::KeypadModifier)
        return QDialog::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnOK();
        return;
    case Qt::Key_Escape:
        OnCancel();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CRGBLUTDialog::reject()
{
    OnCancel();
}

void CRGBLUTDialog::Commit()
{
    // Only LUTs that were edited are written back: the others (and locked
    // presets) are left as the caller has them.
    for (const Copy& c : m_copies) {
        if (c.copy.get() == c.original.get() || SameBlocks(c.copy.get(), c.original.get()))
            continue;
        const Block block = Export(c.copy.get());
        if (block)
            c.original->Load(block.get(), BlockLength(block.get()));
    }
    m_committed = true;
}

void CRGBLUTDialog::Term()
{
    QCoreApplication::postEvent(this, new ExitEvent);
}

void CRGBLUTDialog::End(int result)
{
    m_result = result;
    hide();
}

bool CRGBLUTDialog::event(QEvent* event)
{
    if (event->type() == ExitEvent::Type() &&
        static_cast<ExitEvent*>(event)->message == TamskRGBLUTDialogExitMessage()) {
        if (m_loop)
            m_loop->quit();
        return true;
    }
    return QDialog::event(event);
}

int CRGBLUTDialog::MyDoModal()
{
    if (!KQUserCanAnswerDialogs())
        return kIdCancel;
    if (m_loop)
        return -1; // already running
    if (!m_histogram)
        OnInitDialog();
    m_result = -1;
    setWindowModality(Qt::ApplicationModal);
    show();
    MyRunModalLoop(0);
    hide();
    return m_result;
}

int CRGBLUTDialog::MyRunModalLoop(unsigned long)
{
    QEventLoop loop;
    m_loop = &loop;
    // Every notice posted before the dialog ended is handled before the exit
    // message, while the dialog still exists.
    loop.exec();
    m_loop = nullptr;
    return m_result;
}

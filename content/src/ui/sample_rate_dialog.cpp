/*
 * Offers the sample rates that the audio hardware reports and keeps the one selected when the
 * dialog closes. The first show runs OnInitDialog, which filters kSampleRateEntries by the
 * hardware's capability bits and completes the message. Closing goes through done, which lets
 * OnDestroy store the selection in m_chosenRate before QDialog finishes. The caller has to set
 * m_sequenceRate before the first show.
 */
#include "ui/sample_rate_dialog.h"

#include "module.h"

#include <corbel/hal.h>
#include <corbel/hal_records.h>

#include <platform/com.h>
#include <platform/resource.h>
#include <platform/text.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace dovrik {

// Must stay in ascending order of rate, because the dialog preselects the last entry it adds as
// the highest.
const SampleRateEntry kSampleRateEntries[11] = {
    {0x100, 500, 8000},    {0x200, 501, 11025},   {0x400, 502, 12000},   {0x800, 503, 14700},
    {0x1000, 504, 16000},  {0x2000, 505, 22050},  {0x4000, 506, 24000},  {0x8000, 507, 29400},
    {0x10000, 508, 32000}, {0x20000, 509, 44100}, {0x40000, 510, 48000},
};

namespace {

QString Text(const wchar_t* text)
{
    return QString::fromStdWString(text);
}

} // namespace

CAtSrSel::CAtSrSel(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Unsupported Sample Rate"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    // The text is a printf template until OnInitDialog fills in the rate.
    m_message =
        new QLabel(QStringLiteral("Your audio hardware does not support the sequence sample rate %.3f kHz"), this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    auto* prompt = new QLabel(QStringLiteral("Please select a new sample rate:"), this);
    prompt->setAlignment(Qt::AlignCenter);
    m_rates = new QComboBox(this);
    m_rates->setEditable(false);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setDefault(true);
    layout->addWidget(m_message);
    layout->addWidget(prompt);
    layout->addWidget(m_rates, 0, Qt::AlignHCenter);
    layout->addWidget(m_ok, 0, Qt::AlignHCenter);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

void CAtSrSel::showEvent(QShowEvent* event)
{
    // Runs once only: filling in the message uses up its %.3f, so a second run would have no place
    // for a rate.
    if (!m_initialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CAtSrSel::OnInitDialog()
{
    m_initialised = true;
    m_rates->clear();
    IKQHwAudioControl* audio = nullptr;
    if (SUCCEEDED(KQHWGetHwAudioControl(IID_IKQHwAudioControl, reinterpret_cast<void**>(&audio))) && audio) {
        tagKQHwAudioFormat format{};
        format.size = sizeof format;
        if (SUCCEEDED(audio->GetHwFormat(&format))) {
            for (const SampleRateEntry& entry : kSampleRateEntries) {
                // With caps of 0x60000 the list holds 44100 and 48000, and 48000 is selected.
                if (!(format.caps & entry.bit))
                    continue;
                wchar_t text[64];
                // A rate whose text cannot be loaded is left out of the list.
                if (LoadStringW(ModuleInstance(), entry.textId, text, 64) <= 0)
                    continue;
                m_rates->addItem(Text(text), QVariant::fromValue<qlonglong>(entry.rate));
            }
        }
        audio->Release();
    }
    // An empty list gives index -1, which is Qt's value for no selection.
    m_rates->setCurrentIndex(m_rates->count() - 1);
    // With nothing to choose, there is nothing to confirm.
    m_ok->setEnabled(m_rates->count() > 0);

    const std::string format = m_message->text().toStdString();
    char message[512];
    // The rate is held in hertz and shown in kilohertz: 44100 becomes 44.100.
    std::snprintf(message, sizeof message, format.c_str(), m_sequenceRate / 1000.0);
    m_message->setText(QString::fromUtf8(message));
}

void CAtSrSel::OnDestroy()
{
    m_chosenRate = 0;
    const int index = m_rates->currentIndex();
    if (index < 0)
        return;
    const qlonglong rate = m_rates->itemData(index).toLongLong();
    m_chosenRate = rate == -1 ? 0 : static_cast<LONG>(rate);
}

// QDialog's accept and reject both end here, so m_chosenRate receives the selected rate whatever
// the result is. It is stored first so that it is ready when QDialog announces the end.
void CAtSrSel::done(int result)
{
    OnDestroy();
    QDialog::done(result);
}

} // namespace dovrik

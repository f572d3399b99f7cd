// The dialog that asks for another sample rate when the audio hardware does
// not support the rate of the sequence being loaded: the rates the hardware
// offers, the highest one selected.
#pragma once

#include <platform/wintypes.h>

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace dovrik {

// The rates the audio hardware may offer, by the bit of its capability record.
struct SampleRateEntry {
    DWORD bit;
    UINT textId;
    DWORD rate;
};
extern const SampleRateEntry kSampleRateEntries[11];

class CAtSrSel : public QDialog {
public:
    explicit CAtSrSel(QWidget* parent = nullptr);

    // Set by the caller before the dialog runs.
    DWORD m_sequenceRate = 0;
    // Set when the dialog closes: the chosen rate in hertz, 0 when none was chosen.
    LONG m_chosenRate = 0;

    // Fills the list from the audio hardware and the message from the
    // sequence rate; run by the dialog's first show.
    void OnInitDialog();
    // Takes the chosen rate; run when the dialog closes.
    void OnDestroy();

    QComboBox* Rates() const { return m_rates; }
    QLabel* Message() const { return m_message; }
    QPushButton* OkButton() const { return m_ok; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QComboBox* m_rates = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_ok = nullptr;
    bool m_initialised = false;
};

} // namespace dovrik

// The capture input the player drives, over a lower HAL's video input: its
// status and signal words, how many frames to run before it starts, and its
// start, stop and finish operations.
#pragma once

#include "player/player.h"

#include <corbel/lower_hal.h>

namespace fennix {

class CFENNIXCaptureInput final : public PlayerCaptureInput {
public:
    // Holds a reference to the input for its lifetime.
    explicit CFENNIXCaptureInput(IKQLHwVideoIn* input);
    ~CFENNIXCaptureInput();
    CFENNIXCaptureInput(const CFENNIXCaptureInput&) = delete;
    CFENNIXCaptureInput& operator=(const CFENNIXCaptureInput&) = delete;

    HRESULT GetStatus(DWORD* status, DWORD* signal) override;
    HRESULT GetPreExecuteCount(ULONG* frames) override;
    HRESULT Start() override;
    HRESULT Stop() override;
    HRESULT Finish() override;
    // A lower video input posts no status of its own: its signal is read
    // through the status words, so the callback is not kept.
    void SetStatusCallback(void*, StatusCallback) override {}

private:
    IKQLHwVideoIn* m_input;
};

// What a capture reset gives the lower HAL besides the storage format.
struct LowerCaptureSettings {
    double captureScale = 1.0;
    // The video-input settings, passed on when flagged.
    BOOL settingsFlagged = FALSE;
    tagKQHwVideoConnector settings{};
};

// Applies the storage format to the lower video input and output (either may
// be null) unless they already hold it: forced, when their format cannot be
// read or differs in layout or compression, or, for the input, when it takes
// the capture scale with a plain success. The input then takes its settings
// when they are flagged. The capture value is 0: this lower
// input face reports none.
HRESULT ApplyCaptureFormatToLowerHal(IKQLHwVideoIn* input, IKQLHwVideoOut* output,
                                     const LowerCaptureSettings& settings, const tagKQHwVideoStorageFormat& format,
                                     BOOL force, LONG* captureValue);

} // namespace fennix

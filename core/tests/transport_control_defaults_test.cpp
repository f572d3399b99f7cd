/*
 * Checks the base class's own answers to transport notifications: a control that overrides none of
 * them calls each listed one directly, with no host installed, and the test expects success
 * throughout and no trace left in the control's remembered state and shuttle speed.
 */
#include <corbel/shell_transport.h>

#include <gtest/gtest.h>

namespace transport_control_defaults_test {

// A transport control that shows nothing: it overrides no notification.
class SilentControl final : public CKQTransportControlHelper {
public:
    // Every notification whose default ignores it, with the answers.
    std::vector<HRESULT> NotifyAll()
    {
        const CKQTime time(2.0);
        const CKQTimeSpan span;
        // A braced list is evaluated left to right, so the calls run in the written order and an
        // answer's index names its call: index 0 is OnSetMarkerEnum.
        return {OnSetMarkerEnum(nullptr),
                OnNotifySyncPortNameChanged(L"Port"),
                OnNotifyDisplayFormatChanged(KQTF_SECONDS, 25.0),
                OnNotifyOffsetChanged(time),
                OnNotifyDeviceSpanChanged(span),
                OnNotifyPlayInOutChanged(span),
                OnNotifyLoopInOutChanged(span),
                OnNotifyRecordInOutChanged(span),
                OnNotifyTime(time),
                OnNotifyPlay(TRUE),
                OnNotifyStop(TRUE),
                OnNotifyPause(TRUE),
                OnNotifyForward(TRUE),
                OnNotifyRewind(TRUE),
                OnNotifySeek(TRUE),
                OnNotifyJogForward(TRUE),
                OnNotifyJogReverse(TRUE),
                OnNotifyLoopState(TRUE),
                OnNotifyShuttle(2.0),
                OnNotifyDeviceNameChanged(L"Deck"),
                OnNotifyFramesDropped(3)};
    }
    KQSyncState LastState() const { return m_lastState; }
    double LastShuttle() const { return m_lastShuttleSpeed; }
};

TEST(TransportControlDefaults, AControlThatOverridesNothingAcceptsEveryNotification)
{
    SilentControl control;
    const std::vector<HRESULT> answers = control.NotifyAll();
    // The expected list takes its size from the answers, so a call added to NotifyAll is covered
    // here without a count to update.
    EXPECT_EQ(answers, std::vector<HRESULT>(answers.size(), S_OK));
    EXPECT_FALSE(control.IsInitialized());
    EXPECT_EQ(control.LastState(), 0u);
    EXPECT_EQ(control.LastShuttle(), 0.0);
}

} // namespace transport_control_defaults_test

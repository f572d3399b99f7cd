// The EQ, fade and gain operators in a small graph: what reaches the output,
// their properties, refusals and saved states.
#include "audio_graph_support.h"
#include "eq_op.h"
#include "level_ops.h"
#include "served_classes.h"

#include <corbel/alias_enumerator.h>
#include <corbel/animation_curves.h>
#include <pendra/expression.h>
#include <platform/storage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <thread>
#include <vector>

using namespace sonvar;
using namespace sonvar_test;

namespace {

// A chain of source, EQ, gain and fade. A test pulls from an operator's output, the request
// travels upstream to the source, and the block is processed on its way back down.
struct Graph {
    Graph() : source(CBlockSource::Create())
    {
        // A span of 100 seconds keeps the blocks these tests pull inside the operators' time; a
        // block outside the span would pass through unprocessed.
        for (CATMonadicOp* op : std::initializer_list<CATMonadicOp*>{eq.p, gain.p, fade.p})
            op->OnSetDuration(100.0);
        // A constant fade of 1 passes the signal; its ramp is checked on its own.
        EXPECT_EQ(fade->SetAmount(0.0, 1.0), S_OK);
        Connect(source->OutputPort(), eq.unknown());
        Connect(Port(eq.unknown(), L"Audio Output").get(), gain.unknown());
        Connect(Port(gain.unknown(), L"Audio Output").get(), fade.unknown());
    }
    ~Graph()
    {
        // Connections are undone from the downstream end up, and the source is released last, when
        // no input refers to it. The operators go afterwards, as members destroyed after this
        // body.
        DisconnectInput(fade.unknown());
        DisconnectInput(gain.unknown());
        DisconnectInput(eq.unknown());
        source->Release();
    }
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // Owned through the one reference from Create, released in the destructor; this is why copying
    // a Graph is ruled out.
    CBlockSource* source;
    Owned<CATEqOp> eq;
    Owned<CATGainOp> gain;
    Owned<CATFadeOp> fade;
};

// Skips the first half of the block, where the filter is still settling from its empty history. A
// block of 9600 samples is measured from 4800 on, which at 48 kHz leaves out the first 0.1 s. An
// empty block gives 0.
double PeakOfSecondHalf(IKQAudio* block, DWORD channel)
{
    double peak = 0.0;
    for (DWORD i = block->GetCount() / 2; i < block->GetCount(); ++i)
        peak = std::max(peak, std::abs(static_cast<double>(Sample(block, channel, i))));
    return peak;
}

} // namespace

TEST(AudioOperatorGraph, DefaultSettingsPassTheInput)
{
    // Nothing is set beyond the constructor's fade of 1, so the EQ at its default gain and the
    // gain at its default level must together leave the signal as it was.
    Graph graph;
    ComPtr<IKQAudio> out;
    ASSERT_EQ(Pull(graph.fade.unknown(), 4800, 2400, out), S_OK);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->GetCount(), 2400u);
    // The block carries the requested position, and the comparison below uses 4800 + i
    // accordingly.
    EXPECT_EQ(out->GetStart(), 4800);
    for (DWORD c = 0; c < 2; ++c)
        for (DWORD i = 0; i < out->GetCount(); ++i)
            ASSERT_NEAR(Sample(out.get(), c, i), Sine1k(c, 4800 + i), 1e-5) << c << " " << i;
}

TEST(AudioOperatorGraph, PeakingBoostMeasuresItsGainAtTheCentreOnly)
{
    Graph graph;
    // The band is centred on the test tone's own frequency, where a peaking filter reaches its
    // full gain.
    ASSERT_EQ(graph.eq->SetFrequency(1000.0), S_OK);
    ASSERT_EQ(graph.eq->SetPassBandGain(6.0), S_OK);
    ComPtr<IKQAudio> out;
    ASSERT_EQ(Pull(graph.fade.unknown(), 0, 9600, out), S_OK);
    // The level relative to the input's peak of 0.5: a boost of 6 dB is a factor of about 1.995,
    // so the measured peak is close to 0.998.
    EXPECT_NEAR(20.0 * std::log10(PeakOfSecondHalf(out.get(), 0) / 0.5), 6.0, 0.1);

    // Clears the filter's history, since the next pull starts again at position 0 with another
    // signal and the old tone would ring into it.
    graph.eq->ResetFilters();
    // 250 Hz is 1000 / 4, two octaves under the centre, where the boost must have nearly vanished.
    // The longer block of 19200 samples still measures 50 full periods in its second half.
    graph.source->signal = [](DWORD, LONGLONG p) { return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 250.0 * p / kSourceRate)); };
    ASSERT_EQ(Pull(graph.fade.unknown(), 0, 19200, out), S_OK);
    EXPECT_LT(std::abs(20.0 * std::log10(PeakOfSecondHalf(out.get(), 1) / 0.5)), 0.5) << "two octaves below";
}

TEST(AudioOperatorGraph, GainLevelsAndInvertedPhase)
{
    Graph graph;
    ASSERT_EQ(graph.gain->SetGain(0.0, -60.0), S_OK);
    ComPtr<IKQAudio> out;
    ASSERT_EQ(Pull(graph.fade.unknown(), 0, 960, out), S_OK);
    // -60 dB is 10^(-60/20) = 0.001, and the tolerance is kept far below the resulting small
    // samples.
    for (DWORD i = 0; i < 960; ++i)
        ASSERT_NEAR(Sample(out.get(), 0, i), 0.001f * Sine1k(0, i), 1e-7) << i;

    ASSERT_EQ(graph.gain->SetGain(0.0, 6.0), S_OK);
    ASSERT_EQ(graph.gain->SetInvertPhase(TRUE), S_OK);
    ASSERT_EQ(Pull(graph.fade.unknown(), 0, 960, out), S_OK);
    // The inverted phase shows as the minus sign and the level as 10^(6/20), about 1.995, so one
    // factor checks both settings.
    const float factor = -static_cast<float>(std::pow(10.0, 6.0 / 20.0));
    EXPECT_NEAR(factor, -1.995f, 1e-3);
    for (DWORD i = 0; i < 960; ++i)
        ASSERT_NEAR(Sample(out.get(), 1, i), factor * Sine1k(1, i), 1e-5) << i;
    // The range is kept: +30 dB reads back as +20.
    ASSERT_EQ(graph.gain->SetGain(0.0, 30.0), S_OK);
    EXPECT_EQ(graph.gain->GetGain(0.0), 20.0);
}

TEST(AudioOperatorGraph, EnvelopePointsFallEveryTenMilliseconds)
{
    // Only the positions matter here, so the gain callback is a constant.
    auto positions = [](LONGLONG first, LONGLONG end, double rate) {
        std::vector<LONGLONG> out;
        for (const auto& point : KQBuildGainEnvelope(first, end, rate, [](LONGLONG) { return 1.0; }))
            out.push_back(point.position);
        return out;
    };
    std::vector<LONGLONG> expected;
    // Ten milliseconds at 48 kHz are 480 samples, and 1000 + 10 * 480 = 5800 is exactly the end,
    // so the last step and the end point must fall together as one.
    for (int i = 0; i <= 10; ++i)
        expected.push_back(1000 + 480 * i);
    EXPECT_EQ(positions(1000, 5800, 48000.0), expected) << "no extra end point";
    // A span shorter than one step still gets its two ends.
    EXPECT_EQ(positions(0, 100, 48000.0), (std::vector<LONGLONG>{0, 100}));
    // The step is 440 and not 441: it agrees with whole samples per millisecond, 44, times ten. In
    // the same way 999 Hz has no whole sample per millisecond, hence no step and an empty
    // envelope. The end, 1000, is added because it falls between steps.
    EXPECT_EQ(positions(0, 1000, 44100.0), (std::vector<LONGLONG>{0, 440, 880, 1000}));
    EXPECT_TRUE(positions(0, 100, 999.0).empty()) << "no step below 1 kHz";
    // The callback receives the sample position: the points are 0, 480 and 960, and the middle one
    // gives 480 / 960 = 0.5.
    auto values = KQBuildGainEnvelope(0, 960, 48000.0, [](LONGLONG p) { return p / 960.0; });
    ASSERT_EQ(values.size(), 3u);
    EXPECT_FLOAT_EQ(values[1].gain, 0.5f);
}

// The fade's curve is the content module's, made by class through a
// scratch registry that names the built module.
class FadeCurves : public ServedClasses {
protected:
    void SetUp() override
    {
        // The registry must be open before a class can be entered in it, and the class entered
        // before objects are created from it.
        OpenRegistry("sonvar_fade");
        Serve(CLSID_KQVarDoubleToDouble, BuiltModule("libdovrik.so"));
        StartObjects();
    }
};

TEST_F(FadeCurves, TheDefaultRampRisesOverTheFirstSecond)
{
    Graph graph;
    // Half a second is 24000 samples at 48 kHz, which separates timeline time from the operator's
    // own time in the checks on the rendered block.
    graph.fade->OnSetStartTime(0.5);
    ASSERT_EQ(graph.fade->OnInitialize(nullptr), S_OK);
    ASSERT_TRUE(graph.fade->Variable().IsAnimated());
    // Without a timeline the amount is read in the operator's own time.
    EXPECT_NEAR(graph.fade->GetAmount(0.0), 0.0, 1e-9);
    EXPECT_NEAR(graph.fade->GetAmount(1.0), 1.0, 1e-9);
    EXPECT_NEAR(graph.fade->GetAmount(0.5), 0.5, 0.1);
    ComPtr<IUnknown> curve;
    ComPtr<IKQXFade> xfade;
    ASSERT_EQ(graph.fade.unknown()->QueryInterface(IID_IKQXFade, xfade.put_void()), S_OK);
    EXPECT_EQ(xfade->GetCurve(curve.put()), S_OK);
    EXPECT_TRUE(curve);

    // A block across the ramp gets the curve's value at each envelope point,
    // linear between them; the block starts half a second into the operator.
    graph.fade->OnSetDuration(100.0);
    // With a constant input of 1 the output samples are the applied gain itself.
    graph.source->signal = [](DWORD, LONGLONG) { return 1.0f; };
    ComPtr<IKQAudio> out;
    // The first 24000 samples are the fade's start and the next 24000 are half a second into its
    // ramp, so the block begins where the curve is at about 0.5.
    ASSERT_EQ(Pull(graph.fade.unknown(), 24000 + 24000, 4800, out), S_OK);
    // 480 samples are ten milliseconds, so the loop stops at the envelope points, where the
    // applied gain meets the curve.
    for (DWORD i = 0; i < out->GetCount(); i += 480) {
        // Timeline seconds minus the start time: for i = 480 this is 48480 / 48000 - 0.5 = 0.51 in
        // the operator's time.
        const double expected = graph.fade->Variable().Eval((48000.0 + i) / kSourceRate - 0.5);
        // The block's ramps move in steps of eight samples: within 8/48000 of the slope.
        EXPECT_NEAR(Sample(out.get(), 0, i), expected, 8.0 / 48000.0 + 1e-6) << i;
    }
    EXPECT_NEAR(Sample(out.get(), 0, 0), 0.5, 0.05);
    EXPECT_GT(Sample(out.get(), 0, 4799), Sample(out.get(), 0, 0)) << "rising";

    // The curve travels in the fade's chunk.
    const std::vector<BYTE> bytes = SaveState(graph.fade.unknown());
    // The copy is never initialised with a default ramp, so an animated amount can only have come
    // from the loaded bytes.
    Owned<CATFadeOp> copy;
    ASSERT_EQ(LoadState(copy.unknown(), bytes), S_OK);
    EXPECT_TRUE(copy->Variable().IsAnimated());
    EXPECT_NEAR(copy->GetAmount(1.0), graph.fade->GetAmount(1.0), 1e-9);
}

TEST(AudioOperatorGraph, BlocksOutsideTheSpanAndBypassPassUntouched)
{
    Graph graph;
    ASSERT_EQ(graph.gain->SetGain(0.0, -60.0), S_OK);
    graph.gain->OnSetDuration(0.01); // 480 samples
    ComPtr<IKQAudio> out;
    // The block covers samples 960 to 1439 and the operator's span ends at 480. The gain's own
    // output is pulled, not the fade's, so that S_FALSE is its answer for an unprocessed block.
    EXPECT_EQ(Pull(graph.gain.unknown(), 960, 480, out), S_FALSE);
    ASSERT_TRUE(out);
    // Sample 10 of a block starting at 960 is input sample 970. With the -60 dB applied it would
    // be a thousand times smaller.
    EXPECT_NEAR(Sample(out.get(), 0, 10), Sine1k(0, 970), 1e-7);
    graph.gain->OnSetDuration(100.0);
    graph.gain->SetBypass(TRUE);
    // The span covers the block again, so this time the bypass alone accounts for S_FALSE.
    EXPECT_EQ(Pull(graph.gain.unknown(), 960, 480, out), S_FALSE);
    EXPECT_NEAR(Sample(out.get(), 0, 10), Sine1k(0, 970), 1e-7);
}

TEST(AudioOperatorGraph, SixteenBitBlocksAreLeftToTheEq)
{
    Graph graph;
    graph.source->type = WAVE_FORMAT_PCM;
    ASSERT_EQ(graph.eq->SetPassBandGain(12.0), S_OK);
    ComPtr<IKQAudio> out;
    EXPECT_EQ(Pull(graph.eq.unknown(), 0, 480, out), S_FALSE);
    ASSERT_TRUE(out);
    // Sample 12 is a quarter period of 1 kHz at 48 kHz. A boost of 12 dB would make the value
    // about four times as large, so equality shows that the integer samples were not filtered.
    EXPECT_EQ(static_cast<const std::int16_t*>(out->GetChannelBuffer(0))[12],
              static_cast<std::int16_t>(Sine1k(0, 12) * 32767.0f));
}

TEST(EqOperator, RefusedParametersKeepTheCoefficients)
{
    Owned<CATEqOp> eq;
    ASSERT_EQ(eq->SetPassBandGain(3.0), S_OK);
    // The copy is taken at a gain of 3 dB, so it differs from a fresh filter and is a real
    // reference for the comparisons below.
    const CAudioIirFilter before = eq->CoefficientsSnapshot();
    EXPECT_EQ(eq->SetFrequency(0.0), E_INVALIDARG);
    // The frequency must lie strictly between 0 and half the sample rate, so 24000 at 48 kHz is
    // already refused.
    EXPECT_EQ(eq->SetFrequency(24000.0), E_INVALIDARG);
    EXPECT_EQ(eq->SetFrequency(30000.0), E_INVALIDARG);
    // A NaN compares false with everything and would slip past a check written as "refuse if too
    // small or too large".
    EXPECT_EQ(eq->SetFrequency(NAN), E_INVALIDARG);
    EXPECT_EQ(eq->SetQ(0.0), E_INVALIDARG);
    EXPECT_EQ(eq->SetQ(-1.0), E_INVALIDARG);
    EXPECT_EQ(eq->GetFrequency(), 500.0);
    EXPECT_EQ(eq->GetQ(), 1.0);
    // Exact equality, because refused values must leave the coefficients alone and not lead to a
    // new design that is merely close.
    EXPECT_EQ(eq->CoefficientsSnapshot().Numerator(), before.Numerator());
    EXPECT_EQ(eq->CoefficientsSnapshot().Denominator(), before.Denominator());
    // A type without a design keeps the coefficients as well.
    ASSERT_EQ(eq->SetFilterType(1), S_OK);
    // The type and the gain are both accepted as properties, but no new coefficients are computed,
    // so the numerator still belongs to the 3 dB peaking band.
    ASSERT_EQ(eq->SetPassBandGain(-6.0), S_OK);
    EXPECT_EQ(eq->CoefficientsSnapshot().Numerator(), before.Numerator());

    EXPECT_EQ(eq->SetSampleRate(999.0), E_INVALIDARG);
    // Neither refused rate replaces the default of 48000, while 44100 is taken.
    EXPECT_EQ(eq->SetSampleRate(0.0), E_INVALIDARG);
    EXPECT_EQ(eq->GetSampleRate(), 48000.0);
    ASSERT_EQ(eq->SetSampleRate(44100.0), S_OK);
    EXPECT_EQ(eq->GetSampleRate(), 44100.0);
}

TEST(EqOperator, DispatchPropertiesAndChangePoll)
{
    Graph graph;
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(graph.eq.unknown()->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
    // GetIDsOfNames takes non-const strings, although the name is only read.
    LPOLESTR name = const_cast<LPOLESTR>(L"Frequency");
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, KQDISPID_EQ_FREQUENCY);
    // VariantInit is not needed, as the type and the value are both set before use.
    VARIANT value;
    value.vt = VT_R8;
    value.dblVal = 2000.0;
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS args{&value, &put, 1, 1};
    ASSERT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &args, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(graph.eq->GetFrequency(), 2000.0);
    EXPECT_TRUE(graph.eq->GetChangesPending());
    ComPtr<IKQAudio> none;
    // The result and the block do not matter here: the poll is sent for its effect on the pending
    // flag.
    Pull(graph.eq.unknown(), 0, 10, none, KQGRAPHREQ_CHANGEPOLL);
    EXPECT_FALSE(graph.eq->GetChangesPending()) << "the dirty notification went out";
}

TEST(MonadicOperator, ExecutionModeFollowsRequests)
{
    Graph graph;
    // Reads the mode as a client would, through the dispatch property, and so also checks that the
    // property follows the internal state.
    auto mode = [&] {
        ComPtr<IDispatch> dispatch;
        graph.gain.unknown()->QueryInterface(IID_IDispatch, dispatch.put_void());
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(dispatch->Invoke(KQDISPID_EXECUTIONMODE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                   nullptr),
                  S_OK);
        return result.lVal;
    };
    EXPECT_EQ(mode(), 1);
    ComPtr<IUnknown> port = Port(graph.gain.unknown(), L"Audio Output");
    ComPtr<IKQRequestData> requests;
    port->QueryInterface(IID_IKQRequestData, requests.put_void());
    tagKQGRAPHPARAM param = SampleRequest(0, 10, KQGRAPHREQ_EXECMODE);
    // The request asks for the execution mode both by its id and by this flag; afterwards the
    // property reads 2 in place of the initial 1.
    param.dwFlags |= KQGRAPHPARAM_EXECMODE;
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    EXPECT_EQ(requests->RequestData(nullptr, &param, &data), S_OK);
    EXPECT_EQ(mode(), 2);
    param = SampleRequest(0, 10, KQGRAPHREQ_RESET);
    EXPECT_EQ(requests->RequestData(nullptr, &param, &data), S_OK);
    EXPECT_EQ(mode(), 1);
    // The gain handles the reset itself and passes it on through the EQ, so it is the last request
    // the source has seen.
    EXPECT_EQ(graph.source->requests.back().idRequest, KQGRAPHREQ_RESET) << "forwarded";
    graph.gain->SetExecutionContext(3);
    EXPECT_EQ(mode(), 0x8001) << "no audio hardware: the hardware is taken to execute it";

    ComPtr<IKQAudioExecutionMode> execution;
    ASSERT_EQ(graph.eq.unknown()->QueryInterface(IID_IKQAudioExecutionMode, execution.put_void()), S_OK);
    EXPECT_EQ(execution->IsModeSupported(KQAUDIOEXECMODE_DEFAULT), S_OK);
    // A request id serves as a mode the operator does not know. Asking about it is no error and
    // gives S_FALSE, while setting it is refused and leaves the default in place.
    EXPECT_EQ(execution->IsModeSupported(KQGRAPHREQ_RESET), S_FALSE);
    EXPECT_EQ(execution->SetMode(KQGRAPHREQ_RESET), E_INVALIDARG);
    GUID current{};
    EXPECT_EQ(execution->GetMode(&current), S_OK);
    EXPECT_EQ(current, KQAUDIOEXECMODE_DEFAULT);
    wchar_t* userName = nullptr;
    ASSERT_EQ(graph.eq->GetUserNameW(&userName), S_OK);
    EXPECT_STREQ(userName, L"Parametric EQ");
    CoTaskMemFree(userName);
}

TEST(AudioOperatorState, OperatorsReloadTheirSettings)
{
    Owned<CATEqOp> eq;
    ASSERT_EQ(eq->SetFrequency(1500.0), S_OK);
    ASSERT_EQ(eq->SetQ(2.0), S_OK);
    ASSERT_EQ(eq->SetOutputGain(-3.0), S_OK);
    const std::vector<BYTE> eqBytes = SaveState(eq.unknown());
    Owned<CATEqOp> eq2;
    ASSERT_EQ(LoadState(eq2.unknown(), eqBytes), S_OK);
    EXPECT_EQ(eq2->GetFrequency(), 1500.0);
    EXPECT_EQ(eq2->GetQ(), 2.0);
    EXPECT_EQ(eq2->GetOutputGain(), -3.0);
    // Coefficients equal to the original's show that loading also designs the filter, not just
    // restores the property values.
    EXPECT_EQ(eq2->CoefficientsSnapshot().Numerator(), eq->CoefficientsSnapshot().Numerator());
    // Saving the reloaded operator must give the same bytes, which catches a setting that is
    // written but not read back.
    EXPECT_EQ(SaveState(eq2.unknown()), eqBytes);

    Owned<CATGainOp> gain;
    ASSERT_EQ(gain->SetGain(0.0, -12.0), S_OK);
    ASSERT_EQ(gain->SetInvertPhase(TRUE), S_OK);
    const std::vector<BYTE> gainBytes = SaveState(gain.unknown());
    Owned<CATGainOp> gain2;
    ASSERT_EQ(LoadState(gain2.unknown(), gainBytes), S_OK);
    EXPECT_EQ(gain2->GetGain(0.0), -12.0);
    EXPECT_TRUE(gain2->GetInvertPhase());
    EXPECT_EQ(SaveState(gain2.unknown()), gainBytes);

    Owned<CATFadeOp> fade;
    // A constant amount is set without a curve, so this test runs without the class registry that
    // the ramp needs.
    ASSERT_EQ(fade->SetAmount(0.0, 0.25), S_OK);
    const std::vector<BYTE> fadeBytes = SaveState(fade.unknown());
    // The fade's own chunk: its class's first 32 bits and "0010".
    const BYTE chunk[] = {0xF0, 0xAF, 0x6D, 0xB5, '0', '0', '1', '0'};
    // The chunk is searched for because the base class's state comes before it.
    EXPECT_NE(std::search(fadeBytes.begin(), fadeBytes.end(), std::begin(chunk), std::end(chunk)), fadeBytes.end());
    Owned<CATFadeOp> fade2;
    ASSERT_EQ(LoadState(fade2.unknown(), fadeBytes), S_OK);
    EXPECT_EQ(fade2->GetAmount(0.0), 0.25);
    EXPECT_EQ(SaveState(fade2.unknown()), fadeBytes);
}

TEST(AudioOperatorState, BadStreamsKeepThePreviousState)
{
    Owned<CATEqOp> eq;
    ASSERT_EQ(eq->SetFrequency(1500.0), S_OK);
    const std::vector<BYTE> good = SaveState(eq.unknown());
    Owned<CATEqOp> target;
    ASSERT_EQ(target->SetFrequency(3000.0), S_OK);
    std::vector<BYTE> foreign = good;
    // Changes the first byte, so that the stream no longer starts as a saved EQ does.
    foreign[0] ^= 0x5A;
    EXPECT_TRUE(FAILED(LoadState(target.unknown(), foreign)));
    // 3000 differs from the 1500 in the stream, so a load that applied its values before failing
    // would be noticed.
    EXPECT_EQ(target->GetFrequency(), 3000.0);
    // An empty stream, one that ends within the first few bytes, and one cut in the middle of the
    // state.
    for (std::size_t cut : {std::size_t{0}, std::size_t{6}, good.size() / 2}) {
        std::vector<BYTE> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(FAILED(LoadState(target.unknown(), truncated))) << cut;
    }

    // A fade saved without its own chunk keeps the base state and the [0, 1] range.
    Owned<CATFadeOp> fade;
    ASSERT_EQ(fade->SetAmount(0.0, 0.5), S_OK);
    std::vector<BYTE> bytes = SaveState(fade.unknown());
    const BYTE chunk[] = {0xF0, 0xAF, 0x6D, 0xB5};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(chunk), std::end(chunk));
    ASSERT_NE(at, bytes.end());
    // Cuts from the fade's chunk to the end and leaves the base state whole. Unlike the truncated
    // EQ streams above, this must load with S_OK.
    bytes.erase(at, bytes.end());
    Owned<CATFadeOp> fade2;
    EXPECT_EQ(LoadState(fade2.unknown(), bytes), S_OK);
    // Setting 3.0 shows that the range is still in force after such a load: it reads back as the
    // upper limit, 1.
    fade2->SetAmount(0.0, 3.0);
    EXPECT_EQ(fade2->GetAmount(0.0), 1.0);
}

namespace {

// A float block of nine channels, which the module's own blocks refuse to
// hold: only its reads answer, and the EQ must not touch its samples.
class CNineChannelBlock final : public IKQAudio, public IKQAudioDSP {
public:
    CNineChannelBlock() : m_samples(9, std::vector<float>(64, 0.25f))
    {
        // The pointers refer to the channels' own storage, so m_samples must be complete here and
        // never be resized later.
        for (auto& channel : m_samples)
            m_pointers.push_back(channel.data());
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        // The class has two bases that each derive from IUnknown, so the identity is fixed to the
        // IKQAudio one.
        if (riid == IID_IUnknown || riid == IID_IKQAudio)
            *out = static_cast<IKQAudio*>(this);
        else if (riid == IID_IKQAudioDSP)
            *out = static_cast<IKQAudioDSP*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    // Constant counts: the block lives on the test's stack, and references neither free it nor are
    // tracked.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP_(ULONG) GetFormat(void*, ULONG) override { return 0; }
    STDMETHODIMP_(ULONG) GetSampleRate() override { return 48000; }
    STDMETHODIMP_(ULONG) GetChannelCount() override { return 9; }
    STDMETHODIMP_(ULONG) GetCount() override { return 64; }
    STDMETHODIMP_(ULONG) GetTotalCount() override { return 9 * 64; }
    STDMETHODIMP_(LONGLONG) GetStart() override { return 0; }
    STDMETHODIMP_(LONGLONG) GetEnd() override { return 64; }
    STDMETHODIMP_(ULONG) GetFormatTag() override { return WAVE_FORMAT_IEEE_FLOAT; }
    STDMETHODIMP_(double) GetSamplesPerElement() override { return 1.0; }
    STDMETHODIMP_(void*) GetChannelBuffer(DWORD channel) override
    {
        return channel < 9 ? m_pointers[channel] : nullptr;
    }
    STDMETHODIMP_(void**) GetChannelBuffers(int* channels) override
    {
        *channels = 9;
        return m_pointers.data();
    }
    STDMETHODIMP_(ULONG) GetQuality() override { return 0; }
    // The comma expression first reports nine channels through the pointer and then returns a mask
    // of 0.
    STDMETHODIMP_(DWORD) GetChannelMask(int* channels) override { return *channels = 9, 0; }
    // From here on the methods that would change the block refuse. The raw channel pointers are
    // the one way left to alter samples, and the test compares those.
    STDMETHODIMP SetLayout(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetStart(LONGLONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetCount(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetFormatTag(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetSamplesPerElement(double) override { return E_NOTIMPL; }
    STDMETHODIMP SetQuality(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetRatio(DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetChannelLayout(DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP ExtendTo(LONGLONG, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Append(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP AddChannels(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SplitLastChannel(IKQAudio**) override { return E_NOTIMPL; }
    STDMETHODIMP Reverse() override { return E_NOTIMPL; }
    STDMETHODIMP ConvertFrom(IKQAudio*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP TakeFrom(DWORD, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP ConvertChannelFrom(IKQAudio*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Mix(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP ApplyGain(float) override { return E_NOTIMPL; }
    STDMETHODIMP ApplyGainRamp(float, float) override { return E_NOTIMPL; }
    STDMETHODIMP GetPeak(float*) override { return E_NOTIMPL; }
    STDMETHODIMP ApplyGainEnvelope(const tagKQAudioEnvelopePoint*, DWORD) override { return E_NOTIMPL; }

    std::vector<std::vector<float>> m_samples;
    std::vector<void*> m_pointers;
};

} // namespace

TEST(EqOperator, NineChannelBlocksAreLeftUntouched)
{
    Owned<CATEqOp> eq;
    ASSERT_EQ(eq->SetPassBandGain(12.0), S_OK);
    CNineChannelBlock block;
    // The cast picks the processing face, since the block converts to IUnknown in two ways.
    // S_FALSE is the EQ's answer for a block it left alone.
    EXPECT_EQ(eq->ProcessAudio(static_cast<IKQAudioDSP*>(&block), 0.0), S_FALSE);
    for (const auto& channel : block.m_samples)
        for (float v : channel)
            ASSERT_EQ(v, 0.25f);
}

TEST(EqOperator, RenderThreadsAndEditsMeetOnlyUnderTheLocks)
{
    // Two render threads filter while the user's thread changes the band:
    // every output stays finite and bounded (no runaway from a half-copied band).
    Owned<CATEqOp> eq;
    // The threads reach sample 110240 at most, about 2.3 s, so each block lies inside the span and
    // S_OK is the right answer.
    eq->OnSetDuration(100.0);
    auto render = [&](LONGLONG start) {
        for (int round = 0; round < 40; ++round) {
            // Each thread filters its own consecutive blocks, 40 * 256 = 10240 samples; what the
            // threads share is the EQ, its band and its filter history.
            ComPtr<sonvar::CKQAudioData> block = MakeBlock(WAVE_FORMAT_IEEE_FLOAT, 2, start + round * 256, 256, Sine1k);
            // A failed ASSERT returns from the lambda, so it ends this one thread while the others
            // carry on.
            ASSERT_EQ(eq->ProcessAudio(static_cast<IKQAudioDSP*>(block.get()), 0.0), S_OK);
            for (DWORD c = 0; c < 2; ++c)
                for (DWORD i = 0; i < 256; ++i) {
                    const float v = Sample(block.get(), c, i);
                    // The bound is 4.0. A boost of 12 dB takes the 0.5 peak to about 2, and the
                    // rest is room for the jumps that sudden band changes cause.
                    ASSERT_TRUE(std::isfinite(v) && std::abs(v) < 0.5f * 8.0f) << v;
                }
        }
    };
    std::thread first(render, 0);
    std::thread second(render, 100000);
    for (int i = 0; i < 200; ++i) {
        // The centre climbs from 200 to 2190 Hz while the gain jumps between -12 and +12 dB, so a
        // band mixed from two settings would have widely different parts.
        eq->SetFrequency(200.0 + 10.0 * i);
        eq->SetPassBandGain(i % 2 ? 12.0 : -12.0);
        eq->SetFrequency(0.0); // refused, the band stays
    }
    // Both threads use eq and the lambda by reference, so they must finish before the test leaves
    // this scope.
    first.join();
    second.join();
}

TEST(MonadicOperator, ExpressionsWrapTheInputsAndSetTheExecutionMode)
{
    Graph graph;
    // The gain's input (the EQ, whose source answers no expression) gives the
    // EQ's own expression, which the gain wraps as its sub-expression.
    ComPtr<IUnknown> port = Port(graph.gain.unknown(), L"Audio Output");
    ComPtr<IKQRequestData> requests;
    port->QueryInterface(IID_IKQRequestData, requests.put_void());
    tagKQGRAPHPARAM param = SampleRequest(0, 480, KQGRAPHREQ_EXPRESSION);
    param.dwFlags |= KQGRAPHPARAM_EXECMODE;
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    ASSERT_EQ(requests->RequestData(nullptr, &param, &data), S_OK);
    ASSERT_TRUE(data.pUnkResult);
    ComPtr<IKQExpression> expression;
    ASSERT_EQ(data.pUnkResult->QueryInterface(IID_IKQExpression, expression.put_void()), S_OK);
    // RequestData returned a reference of its own; the expression pointer holds another, so the
    // object stays alive after this release.
    data.pUnkResult->Release();
    ULONG subs = 0;
    EXPECT_EQ(expression->GetNum(&subs), S_OK);
    EXPECT_EQ(subs, 1u) << "the EQ's expression";
    // The flag on the request reached both operators, because the gain asks its input for an
    // expression in the course of building its own.
    EXPECT_EQ(graph.gain->GetExecutionModeValue(), 2);
    EXPECT_EQ(graph.eq->GetExecutionModeValue(), 2);
}

TEST(MonadicOperator, OutputAliasesFollowTheInputsAndTheState)
{
    Owned<CATGainOp> gain;
    gain->OnSetDuration(10.0);
    ComPtr<IKQGraphDataAliases> aliases;
    ASSERT_EQ(gain.unknown()->QueryInterface(IID_IKQGraphDataAliases, aliases.put_void()), S_OK);
    // Queries the output's aliases for a span and copies them out of the enumerator, so that
    // results taken at different times can be compared by value.
    auto outputOver = [&](double start, double stop) {
        ComPtr<IKQEnumGraphDataAliases> list;
        EXPECT_EQ(aliases->GetOutputAliases(nullptr, start, stop, list.put()), S_OK);
        return CKQEnumDataAliases::ArrayOf(list.get());
    };
    const CKQDataAliasArray before = outputOver(0.0, 5.0);
    ASSERT_GT(before.GetNumAliases(), 0u);
    // Asking twice must not create new identities, or an unchanged output would look like new
    // content.
    EXPECT_EQ(outputOver(0.0, 5.0), before) << "kept while nothing changes";

    // New input content changes the output's identity.
    auto* input = new CKQEnumDataAliases;
    // The new alias covers the operator's whole span of 0 to 10 s, so the queried 0 to 5 s falls
    // within it.
    ASSERT_EQ(input->FillWithNewAlias(CKQSpan(0.0, 10.0), 0), S_OK);
    EXPECT_EQ(aliases->SetInputAliases(nullptr, 0.0, 10.0, input), S_OK);
    EXPECT_EQ(aliases->SetInputAliases(nullptr, 3.0, 3.0, input), S_FALSE) << "an empty span";
    EXPECT_EQ(aliases->SetInputAliases(nullptr, 0.0, 1.0, nullptr), E_POINTER);
    // The test's reference goes before the next query; the operator must not depend on the caller
    // keeping the enumerator alive.
    input->Release();
    const CKQDataAliasArray withInput = outputOver(0.0, 5.0);
    EXPECT_NE(withInput, before);

    // So does a change of the gain, which changes the operator's state.
    ASSERT_EQ(gain->SetGain(0.0, -6.0), S_OK);
    // Compared with the result that already includes the input, so the difference comes from the
    // gain change alone.
    EXPECT_NE(outputOver(0.0, 5.0), withInput);
    IKQEnumGraphDataAliases** none = nullptr;
    EXPECT_EQ(aliases->GetOutputAliases(nullptr, 0.0, 1.0, none), E_POINTER);
}

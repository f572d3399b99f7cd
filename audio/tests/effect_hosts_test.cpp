// The effect hosts with an effect of the tests' own: processing in whole
// blocks, setup, time mapping, relayed properties and saved states, also of
// an effect whose class is missing.
#include "audio_graph_support.h"
#include "effect_host.h"
#include "eq_op.h"
#include "level_ops.h"
#include "operator_thumbnail.h"
#include "served_classes.h"
#include "test_effect.h"

#include <gtest/gtest.h>

#include <corbel/animation_curves.h>
#include <kestral/pixel_format_ids.h>
#include <pendra/thumbnails.h>
#include <platform/inproc.h>
#include <platform/registry.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

using namespace sonvar;
using namespace sonvar_test;

namespace {

// The pointer is borrowed and holds no reference, so it is good only while whoever asked for the
// effect keeps it alive. Tests clear it before a load and read it afterwards to reach the effect
// that the load created.
CTestAudioEffect* g_lastMade = nullptr;

// Stands in for a class factory. The new effect starts with the creator's own reference,
// QueryInterface adds the caller's, and the Release afterwards leaves the caller as the only
// owner.
HRESULT MakeTestEffect(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (clsid != CLSID_TestAudioEffect)
        return REGDB_E_CLASSNOTREG;
    auto* effect = new CTestAudioEffect;
    g_lastMade = effect;
    const HRESULT hr = effect->QueryInterface(riid, ppv);
    effect->Release();
    return hr;
}

// A host with a fresh test effect in a stereo layout over [0, 100 s), fed by a source.
template <class Host> struct Hosted {
    // The steps build on each other: the effect is attached first, then the layout of two channels
    // is set through the host's interface, then the duration, and the source is connected last.
    // The fixture keeps its own reference to the effect, so tests can read its counters even after
    // a host has swapped it for another.
    Hosted() : source(CBlockSource::Create())
    {
        effect = new CTestAudioEffect;
        EXPECT_EQ(host->SetEffect(static_cast<IKQAudioFilter*>(effect)), S_OK);
        const ULONG channels = 2;
        const ULONG mask = 0;
        EXPECT_EQ(face()->SetChannelConfig(&channels, &mask), S_OK);
        host->OnSetDuration(100.0);
        Connect(source->OutputPort(), host.unknown());
    }
    // The body runs before the members are destroyed, so the host is still alive while its input
    // is cut. It lets go of its own reference to the effect only afterwards, when the host member
    // goes.
    ~Hosted()
    {
        DisconnectInput(host.unknown());
        effect->Release();
        source->Release();
    }
    Hosted(const Hosted&) = delete;
    Hosted& operator=(const Hosted&) = delete;
    ComPtr<IKQAudioEffectHost> face()
    {
        ComPtr<IKQAudioEffectHost> out;
        EXPECT_EQ(host.unknown()->QueryInterface(IID_IKQAudioEffectHost, out.put_void()), S_OK);
        return out;
    }
    // Sends a request of the given kind to the host's output port, as a consumer downstream would,
    // and returns just the result code. A result object that comes back is released here, so
    // control requests and sample requests can share this path.
    HRESULT Request(REFGUID kind, DWORD flags = 0)
    {
        ComPtr<IKQRequestData> requests;
        Port(host.unknown(), L"Audio Output")->QueryInterface(IID_IKQRequestData, requests.put_void());
        tagKQGRAPHPARAM param = SampleRequest(0, 10, kind);
        param.dwFlags |= flags;
        tagKQGRAPHDATA data;
        KQGraphDataInit(&data);
        const HRESULT hr = requests->RequestData(nullptr, &param, &data);
        if (data.pUnkResult)
            data.pUnkResult->Release();
        return hr;
    }
    CBlockSource* source;
    Owned<Host> host;
    CTestAudioEffect* effect;
};

// Reads the host's execution mode as a script would, by dispatch identifier 2045. The tests below
// see 1 before setup and after a reset, 2 once set up, and 0x8001 when the effect refused its
// setup.
LONG ExecutionMode(IUnknown* object)
{
    ComPtr<IDispatch> dispatch;
    object->QueryInterface(IID_IDispatch, dispatch.put_void());
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(dispatch->Invoke(2045, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    return result.lVal;
}

} // namespace

TEST(FilterHost, TheWholeChainPassesTheInputWithDefaults)
{
    Hosted<CAtFilterHost> hosted;
    Owned<CATEqOp> eq;
    Owned<CATGainOp> gain;
    Owned<CATFadeOp> fade;
    for (CATMonadicOp* op : std::initializer_list<CATMonadicOp*>{eq.p, gain.p, fade.p})
        op->OnSetDuration(100.0);
    ASSERT_EQ(fade->SetAmount(0.0, 1.0), S_OK);
    // The fixture has already connected the source straight to the host, so that link has to go
    // before the three operators are put in between.
    DisconnectInput(hosted.host.unknown());
    Connect(hosted.source->OutputPort(), eq.unknown());
    Connect(Port(eq.unknown(), L"Audio Output").get(), gain.unknown());
    Connect(Port(gain.unknown(), L"Audio Output").get(), fade.unknown());
    Connect(Port(fade.unknown(), L"Audio Output").get(), hosted.host.unknown());
    ComPtr<IKQAudio> out;
    ASSERT_EQ(Pull(hosted.host.unknown(), 960, 1920, out), S_OK);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetStart(), 960);
    ASSERT_EQ(out->GetCount(), 1920u);
    // The tolerance allows for the float arithmetic of three operators in a row. The tests that
    // run a host alone at unchanged gain compare for exact equality.
    for (DWORD c = 0; c < 2; ++c)
        for (DWORD i = 0; i < out->GetCount(); ++i)
            ASSERT_NEAR(Sample(out.get(), c, i), Sine1k(c, 960 + i), 1e-5) << c << " " << i;
    // No block size was set, so the request for 1920 frames reaches the effect as one run of the
    // same length and is not cut up.
    ASSERT_EQ(hosted.effect->executes.size(), 1u);
    EXPECT_EQ(hosted.effect->executes[0], (std::pair<LONGLONG, LONGLONG>{960, 1920}));
    // The chain is taken apart from its consuming end back to the source, while all the operators
    // still exist. They are declared after the fixture and so are destroyed before it.
    DisconnectInput(hosted.host.unknown());
    DisconnectInput(fade.unknown());
    DisconnectInput(gain.unknown());
    DisconnectInput(eq.unknown());
}

TEST(FilterHost, EffectSeesPositionsFromTheHostStartAndBypassSkipsIt)
{
    Hosted<CAtFilterHost> hosted;
    hosted.effect->gain = 0.5f;
    hosted.host->OnSetStartTime(0.01); // 480 frames
    ComPtr<IKQAudio> out;
    // The request begins exactly at the host's start, so the effect is told position 480 - 480 =
    // 0, while the block that comes back is still labelled 480.
    ASSERT_EQ(Pull(hosted.host.unknown(), 480, 100, out), S_OK);
    ASSERT_EQ(hosted.effect->executes.size(), 1u);
    EXPECT_EQ(hosted.effect->executes[0].first, 0) << "the host's start is position 0";
    EXPECT_EQ(out->GetStart(), 480) << "and the block keeps its own position";
    // Index 7 of a block that starts at frame 480 is frame 487 of the source's sine, here halved
    // by the effect's gain.
    EXPECT_NEAR(Sample(out.get(), 0, 7), 0.5f * Sine1k(0, 487), 1e-7);

    hosted.host->SetBypass(TRUE);
    EXPECT_EQ(hosted.effect->bypass, TRUE);
    ASSERT_EQ(Pull(hosted.host.unknown(), 480, 100, out), S_OK);
    // The count still stands at 1 from the first pull. With the gain at 0.5, samples equal to the
    // input also show that bypass leaves the effect out altogether.
    EXPECT_EQ(hosted.effect->executes.size(), 1u) << "not called";
    EXPECT_EQ(Sample(out.get(), 0, 7), Sine1k(0, 487));
}

TEST(FilterHost, BlocksOfFiveHundredTwelveCarryWhatARequestDidNotTake)
{
    Hosted<CAtFilterHost> hosted;
    ASSERT_EQ(hosted.face()->SetBlockSize(512), S_OK);
    ComPtr<IKQAudio> out;
    // The effect runs only in whole blocks, so 300 requested frames cost one run of 512. The
    // caller gets 300 and the other 512 - 300 = 212 wait in the carry buffer, starting at frame
    // 300.
    ASSERT_EQ(Pull(hosted.host.unknown(), 0, 300, out), S_OK);
    ASSERT_EQ(hosted.effect->executes.size(), 1u);
    EXPECT_EQ(hosted.effect->executes[0], (std::pair<LONGLONG, LONGLONG>{0, 512}));
    EXPECT_EQ(out->GetStart(), 0);
    ASSERT_EQ(out->GetCount(), 300u);
    EXPECT_EQ(Sample(out.get(), 1, 299), Sine1k(1, 299));
    ComPtr<IKQAudio> carry = hosted.host->CarryBuffer();
    EXPECT_EQ(carry->GetStart(), 300);
    EXPECT_EQ(carry->GetCount(), 212u);
    EXPECT_EQ(Sample(carry.get(), 0, 0), Sine1k(0, 300));

    // The next request starts with the carried frames and runs the effect for the rest.
    ASSERT_EQ(Pull(hosted.host.unknown(), 300, 300, out), S_OK);
    // The carry covers frames 300 to 511, which leaves 300 - 212 = 88 frames to produce. A second
    // whole block runs from 512 to 1023, and 1024 - 600 = 424 frames are carried on from 600.
    ASSERT_EQ(hosted.effect->executes.size(), 2u);
    EXPECT_EQ(hosted.effect->executes[1], (std::pair<LONGLONG, LONGLONG>{512, 512}));
    EXPECT_EQ(out->GetStart(), 300);
    ASSERT_EQ(out->GetCount(), 300u);
    // Comparing each sample across the seam at frame 512 shows that carried and fresh frames join
    // without a gap or a repeat.
    for (DWORD i = 0; i < 300; ++i)
        ASSERT_EQ(Sample(out.get(), 0, i), Sine1k(0, 300 + i)) << i;
    EXPECT_EQ(hosted.host->CarryBuffer()->GetStart(), 600);
    EXPECT_EQ(hosted.host->CarryBuffer()->GetCount(), 424u);

    // A request elsewhere empties the carry first; one inside it hands the carry out.
    ASSERT_EQ(Pull(hosted.host.unknown(), 5000, 100, out), S_OK);
    // The old carry began at 600 and is of no use at 5000, so the new block starts at the
    // requested frame and not at a multiple of 512.
    EXPECT_EQ(hosted.effect->executes.back(), (std::pair<LONGLONG, LONGLONG>{5000, 512}));
    const std::size_t runs = hosted.effect->executes.size();
    // The carry now holds frames 5100 to 5511, which covers this request, so the effect does not
    // run. The caller gets all 412 frames, more than the 100 it asked for, and has to go by the
    // returned count.
    ASSERT_EQ(Pull(hosted.host.unknown(), 5100, 100, out), S_OK);
    EXPECT_EQ(hosted.effect->executes.size(), runs);
    EXPECT_EQ(out->GetStart(), 5100);
    EXPECT_EQ(out->GetCount(), 412u) << "the whole carry";
}

TEST(FilterHost, EmptyRequestsAndARefusedSetup)
{
    Hosted<CAtFilterHost> hosted;
    ComPtr<IKQAudio> out;
    // A request for no frames succeeds without running the effect, so the source's and the
    // effect's positions are not disturbed by it.
    EXPECT_EQ(Pull(hosted.host.unknown(), 100, 0, out), S_OK);
    EXPECT_TRUE(hosted.effect->executes.empty());

    EXPECT_EQ(ExecutionMode(hosted.host.unknown()), 1);
    // The execution mode request is what triggers setup. It hands the effect the channel count
    // from the fixture's layout, and the mode rises from 1 to 2.
    EXPECT_EQ(hosted.Request(KQGRAPHREQ_EXECMODE, KQGRAPHPARAM_EXECMODE), S_OK);
    EXPECT_EQ(hosted.effect->setups, 1);
    EXPECT_EQ(hosted.effect->lastSetupChannels, 2u);
    EXPECT_EQ(hosted.effect->lastSetupMode, 2u);
    EXPECT_EQ(ExecutionMode(hosted.host.unknown()), 2);
    // A reset undoes the setup: the effect is cleaned up once and the mode falls back to 1, so a
    // later request can set it up anew.
    EXPECT_EQ(hosted.Request(KQGRAPHREQ_RESET), S_OK);
    EXPECT_EQ(hosted.effect->cleanups, 1);
    EXPECT_EQ(ExecutionMode(hosted.host.unknown()), 1);

    hosted.effect->setupResult = E_NOTIMPL;
    EXPECT_EQ(hosted.Request(KQGRAPHREQ_EXECMODE), S_OK);
    EXPECT_FALSE(hosted.host->IsDisabled()) << "E_NOTIMPL counts as success";
    // No reset comes between this request and the one before it, so a host whose setup was
    // accepted must ask the effect again for the refusal to be noticed.
    hosted.effect->setupResult = E_FAIL;
    // The request itself still succeeds when the effect refuses. The refusal shows only in the
    // disabled state and in the execution mode, so the rest of the graph is not stopped by one bad
    // effect.
    EXPECT_EQ(hosted.Request(KQGRAPHREQ_EXECMODE), S_OK);
    EXPECT_TRUE(hosted.host->IsDisabled());
    EXPECT_EQ(ExecutionMode(hosted.host.unknown()), 0x8001);
    const int setups = hosted.effect->setups;
    EXPECT_EQ(hosted.Request(KQGRAPHREQ_EXECMODE), S_OK);
    EXPECT_EQ(hosted.effect->setups, setups) << "never set up again";
    // With a gain of 0 the effect would give silence if it ran. Samples equal to the input
    // therefore prove that a disabled host goes round it.
    hosted.effect->gain = 0.0f;
    ASSERT_EQ(Pull(hosted.host.unknown(), 0, 100, out), S_OK);
    EXPECT_EQ(Sample(out.get(), 0, 50), Sine1k(0, 50)) << "passed unprocessed";
}

TEST(FilterHost, BypassTogglesAndSolo)
{
    Hosted<CAtFilterHost> hosted;
    EXPECT_EQ(hosted.Request(KQGRAPH_BYPASSTOGGLE), S_OK);
    EXPECT_TRUE(hosted.host->GetBypass());
    hosted.host->SetSolo(TRUE);
    // The count is taken just before the toggle, so the comparison below sees only what this one
    // request sends on to the source.
    const std::size_t before = hosted.source->requests.size();
    EXPECT_EQ(hosted.Request(KQGRAPH_BYPASSTOGGLE), S_OK);
    EXPECT_TRUE(hosted.host->GetBypass()) << "a soloed host keeps its bypass";
    EXPECT_GT(hosted.source->requests.size(), before) << "but the request reaches the input";
}

TEST(EffectHostFaces, NamesPagesAndAHostWithoutEffect)
{
    Hosted<CAtFilterHost> hosted;
    wchar_t* name = nullptr;
    ASSERT_EQ(hosted.host->GetUserNameW(&name), S_OK);
    EXPECT_STREQ(name, L"Test Gain");
    CoTaskMemFree(name);
    // The second effect declines to give a short name, which makes the host fall back to its
    // general one. The name comes back in task memory that the caller frees.
    auto* unnamed = new CTestAudioEffect;
    unnamed->shortName = false;
    ASSERT_EQ(hosted.host->SetEffect(static_cast<IKQAudioFilter*>(unnamed)), S_OK);
    ASSERT_EQ(hosted.host->GetUserNameW(&name), S_OK);
    EXPECT_STREQ(name, L"Audio Plug-in Effect");
    CoTaskMemFree(name);
    // The host took its own reference in SetEffect, so the effect outlives this Release and its
    // address can still be compared below.
    unnamed->Release();
    ComPtr<IKQAudioFilter> inner;
    ComPtr<IKqManagePlugin> manage;
    ASSERT_EQ(hosted.host.unknown()->QueryInterface(IID_IKQObjectWrapper, manage.put_void()), S_OK);
    EXPECT_EQ(manage->GetEffect(IID_IKQAudioFilter, inner.put_void()), S_OK);
    EXPECT_EQ(inner.get(), static_cast<IKQAudioFilter*>(unnamed));
    // A null effect is refused, so this call cannot be used to detach the current one.
    EXPECT_EQ(manage->SetEffect(nullptr), E_POINTER);

    // A host that was never given an effect has to refuse each of these calls with E_UNEXPECTED
    // and must not reach through a null effect.
    Owned<CAtFilterHost> empty;
    SaveState(empty.unknown(), E_UNEXPECTED);
    ComPtr<IKQComponentHierarchy> hierarchy;
    ASSERT_EQ(empty.unknown()->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void()), S_OK);
    tagKQComponent root{};
    EXPECT_EQ(hierarchy->GetRootComponent(&root), E_UNEXPECTED);
    ULONG count = 0;
    EXPECT_EQ(hierarchy->GetNestingOwnerCount(&count), E_UNEXPECTED);
    EXPECT_EQ(empty->OnInitialize(nullptr), E_UNEXPECTED);
    void* none = nullptr;
    EXPECT_EQ(empty->QueryEffectInterface(IID_IUnknown, &none), E_UNEXPECTED);
    // This host does have an effect, so the error comes from the null output pointers alone.
    EXPECT_EQ(hosted.host->GetChannelConfig(nullptr, nullptr), E_POINTER);
}

TEST(EffectHostFaces, AHostWithoutEffectAndTheOperatorsShowTheModulesWaveform)
{
    HBITMAP bitmap = LoadOperatorThumbnail();
    ASSERT_TRUE(bitmap) << "resource 166 is the module's";
    BITMAP description{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof description, &description), int(sizeof description));
    EXPECT_EQ(description.bmWidth, 64);
    EXPECT_EQ(description.bmHeight, 48);
    IKQImage* expected = nullptr;
    // The reference picture is the module's own bitmap, scaled to 16 by 12 pixels at four bytes
    // each, which makes the 768 bytes compared below.
    ASSERT_EQ(KQGetKqImageFromThumbnail(bitmap, 16, 12, VEMTUID_RGBA_RAW_32, &expected), S_OK);
    void* reference = nullptr;
    ASSERT_EQ(expected->GetPixels(&reference), S_OK);
    constexpr std::size_t kBytes = 16 * 12 * 4;
    const auto* bytes = static_cast<const BYTE*>(reference);
    bool green = false;
    // The bytes of a pixel run red, green, blue, alpha, so i + 1 is green. It has to beat both red
    // and blue by more than 60 in at least one pixel; without this check a blank reference would
    // match blank thumbnails.
    for (std::size_t i = 0; i < kBytes; i += 4)
        green = green || (bytes[i + 1] > bytes[i] + 60 && bytes[i + 1] > bytes[i + 2] + 60);
    EXPECT_TRUE(green) << "the waveform is drawn";

    // Works for a host and for an operator alike. The target image is made from the same bitmap
    // only to get the right size and format.
    const auto drawnLikeTheResource = [&](auto& object) {
        IKQImage* image = nullptr;
        ASSERT_EQ(KQGetKqImageFromThumbnail(bitmap, 16, 12, VEMTUID_RGBA_RAW_32, &image), S_OK);
        void* pixels = nullptr;
        ASSERT_EQ(image->GetPixels(&pixels), S_OK);
        // The target starts out holding the very picture that is expected. Clearing it first means
        // a match can come only from what GetThumbnail draws.
        std::memset(pixels, 0, kBytes);
        EXPECT_EQ(object->GetThumbnail(image), S_OK);
        EXPECT_EQ(std::memcmp(pixels, reference, kBytes), 0);
        EXPECT_EQ(object->GetThumbnail(nullptr), E_POINTER);
        image->Release();
    };
    Owned<CAtFilterHost> empty;
    drawnLikeTheResource(empty);
    Owned<CATGainOp> gain;
    drawnLikeTheResource(gain);
    // The reference bytes belong to this image, so it is released only after the last comparison.
    expected->Release();
    DeleteObject(bitmap);
}

TEST(EffectHostFaces, AnObjectValuedChangeMakesTheNextPollDirty)
{
    Hosted<CAtFilterHost> hosted;
    ASSERT_TRUE(hosted.effect->sink) << "the host listens to the effect";
    // The value is of an object type but carries a null object, the least an effect can announce.
    KQVARIANT value{};
    value.vt = VT_UNKNOWN;
    EXPECT_EQ(hosted.effect->sink->PropertyChanged(GUID_NULL, &value, nullptr, nullptr, 0), S_OK);
    // The poll answers S_OK for the changed host and still travels on to the input, so changes
    // further up the graph are not hidden by this one.
    EXPECT_EQ(hosted.Request(KQGRAPHREQ_CHANGEPOLL), S_OK);
    EXPECT_EQ(hosted.source->requests.back().idRequest, KQGRAPHREQ_CHANGEPOLL);
}

// Records the host's open brace modes at each announcement it passes on.
class BraceWatch final : public IPropertyNotifySink {
public:
    // The interface is fetched once and kept, because OnChanged has to ask for the brace modes
    // while the announcement is still under way. The reference also ties the watcher to the host,
    // so it should be declared after it.
    explicit BraceWatch(IUnknown* host) { host->QueryInterface(IID_IKQEditBrace, braces.put_void()); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IPropertyNotifySink) {
            *ppv = static_cast<IPropertyNotifySink*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // The count is kept but never deletes the object, which lives on the test's stack. The
    // connection must be ended before the watcher goes out of scope.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP OnChanged(DISPID dispid) override
    {
        // The modes are read inside the callback because a brace opened for the announcement is
        // closed again once it returns.
        changes.emplace_back(dispid, braces->GetBraceModes());
        return S_OK;
    }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }
    ULONG refs = 1;
    ComPtr<IKQEditBrace> braces;
    std::vector<std::pair<DISPID, ULONG>> changes;
};

// The relayed changes of animated values use the content module's curve.
class RelayedChanges : public ServedClasses {
protected:
    void SetUp() override
    {
        OpenRegistry("sonvar_relay");
        Serve(CLSID_KQVarDoubleToDouble, BuiltModule("libdovrik.so"));
        StartObjects();
    }
    // Makes a curve at 0.5 and, when asked, adds a key of 0.25 at time 1. The two forms let the
    // test tell an animated value from one that merely lives in a curve object.
    static ComPtr<IKQVarDoubleToDouble> Curve(bool keyed)
    {
        ComPtr<IKQVarDoubleToDouble> curve;
        EXPECT_EQ(CoCreateInstance(CLSID_KQVarDoubleToDouble, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IKQVarDoubleToDouble, curve.put_void()),
                  S_OK);
        EXPECT_EQ(curve->CreateStdCurve(0.5, 2, L"Level"), S_OK);
        if (keyed) {
            EXPECT_EQ(curve->SetKey(1.0, 0.25, 0.0, nullptr), S_OK);
        }
        return curve;
    }
};

TEST_F(RelayedChanges, AnAnimatedValueIsAnnouncedInsideABraceUnlessKeysAreAutomatic)
{
    Hosted<CAtFilterHost> hosted;
    BraceWatch watch(hosted.host.unknown());
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(hosted.host.unknown()->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&watch, &cookie), S_OK);

    // Announces a change as the effect would, through the sink the host gave it. The value only
    // borrows the object; a curve passed as a temporary lives until the call has returned.
    const auto relay = [&](IUnknown* object, REFGUID id) {
        KQVARIANT value{};
        value.vt = VT_UNKNOWN;
        value.punkVal = object;
        EXPECT_EQ(hosted.effect->sink->PropertyChanged(id, &value, nullptr, nullptr, 0), S_OK);
    };
    // A change under this identifier reaches the listener as property 1024, while the curve
    // changes sent under GUID_NULL arrive as 1019.
    const GUID nameProperty = {0x6C7C6828, 0x9092, 0x11D3, {0x8A, 0xB2, 0x00, 0xA0, 0xC9, 0xFB, 0x5A, 0x4B}};
    relay(Curve(true).get(), GUID_NULL);
    relay(Curve(false).get(), GUID_NULL);
    relay(nullptr, nameProperty);
    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    // From here on keys are automatic, so the same keyed curve that opened a brace the first time
    // must now be announced without one.
    ASSERT_EQ(hosted.host->OnPropertyChanged(KQPROP_SetAutomaticKeyMode, 1, &on), S_OK);
    relay(Curve(true).get(), GUID_NULL);

    // In order: the keyed curve, the curve without keys, the name, and the keyed curve again with
    // automatic keys. Each pair holds the property and the brace modes open at that moment.
    const std::vector<std::pair<DISPID, ULONG>> expected{{1019, 2u}, {1019, 0u}, {1024, 0u}, {1019, 0u}};
    EXPECT_EQ(watch.changes, expected) << "only a keyed curve with manual keys opens brace mode 2";
    ULONG open = 0;
    EXPECT_EQ(watch.braces->GetNumBraces(&open), S_FALSE) << "every brace opened is closed";
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST(TimeBasedHost, SpeedDirectionAndDurationGoToTheEffect)
{
    Hosted<CAudioTBHost> hosted;
    // The host's speed is a percentage of the duration, and the effect gets its inverse as a
    // factor: 100 / 50 = 2.
    ASSERT_EQ(hosted.host->SetFixedSpeed(50.0), S_OK);
    EXPECT_EQ(hosted.effect->speed, 2.0);
    EXPECT_EQ(hosted.host->GetFixedSpeed(), 50.0);
    // Zero has no inverse, so it is refused before it reaches the effect, which keeps its factor
    // of 2.
    EXPECT_EQ(hosted.host->SetFixedSpeed(0.0), E_INVALIDARG);
    EXPECT_EQ(hosted.effect->speed, 2.0);
    ComPtr<IDispatch> dispatch;
    hosted.host.unknown()->QueryInterface(IID_IDispatch, dispatch.put_void());
    VARIANT zero;
    zero.vt = VT_R8;
    zero.dblVal = 0.0;
    // A property put through IDispatch must name its value argument DISPID_PROPERTYPUT. The same
    // refusal has to come back by this route as by the direct call.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS args{&zero, &put, 1, 1};
    EXPECT_EQ(dispatch->Invoke(KQDISPID_FIXEDSPEED, IID_NULL, 0, DISPATCH_PROPERTYPUT, &args, nullptr, nullptr,
                               nullptr),
              E_INVALIDARG);

    EXPECT_TRUE(hosted.host->GetForward());
    ASSERT_EQ(hosted.host->SetForward(FALSE), S_OK);
    EXPECT_TRUE(hosted.effect->reverse);
    EXPECT_FALSE(hosted.host->GetForward());

    // An effect that doubles the duration it is given.
    hosted.effect->durationFactor = 2.0;
    // The effect has the last word on the duration: given 10 seconds it answers 10 x 2 = 20, and
    // the host takes that over as its own.
    ASSERT_EQ(hosted.host->OnSetDuration(10.0), S_OK);
    EXPECT_EQ(hosted.effect->duration, 20.0);
    EXPECT_EQ(hosted.host->GetDuration(), 20.0);
    EXPECT_EQ(hosted.host->GetEffectDuration(), 20.0);

    // Without an effect the getters fall back to neutral answers: full speed, forward, and an
    // effect duration of 0.
    Owned<CAudioTBHost> empty;
    EXPECT_EQ(empty->GetFixedSpeed(), 100.0);
    EXPECT_TRUE(empty->GetForward());
    EXPECT_EQ(empty->GetEffectDuration(), 0.0);
}

TEST(TimeBasedHost, TimesMapThroughTheEffectAndMirrorInReverse)
{
    Hosted<CAudioTBHost> hosted;
    hosted.host->OnSetStartTime(1.0);
    hosted.effect->speed = 2.0;
    // Spans are scaled about the host's start of 1 second, so the end at 3 maps to 1 + (3 - 1) x 2
    // = 5. The way back divides instead: 1 + (3 - 1) / 2 = 2.
    tagKQTIMESPAN span = CKQTimeSpan(2.0, 3.0);
    ASSERT_EQ(hosted.host->OnTransformToInputTimeSpan(0, &span), S_OK);
    EXPECT_DOUBLE_EQ(span.start.seconds, 3.0) << "1 + (2 - 1) x 2";
    EXPECT_DOUBLE_EQ(span.stop.seconds, 5.0);
    ASSERT_EQ(hosted.host->OnTransformToOutputTimeSpan(0, &span), S_OK);
    EXPECT_DOUBLE_EQ(span.start.seconds, 2.0);
    tagKQTIME time{};
    time.seconds = 4.0;
    ASSERT_EQ(hosted.host->OnTransformToInputTime(0, &time), S_OK);
    EXPECT_DOUBLE_EQ(time.seconds, 8.0) << "no shift by the start";

    // Speed and start are made neutral first, so that the reversal alone accounts for the numbers
    // that follow.
    hosted.effect->speed = 1.0;
    hosted.host->OnSetStartTime(0.0);
    hosted.host->OnSetDuration(10.0);
    ASSERT_EQ(hosted.host->SetForward(FALSE), S_OK);
    // In reverse the span is mirrored within the duration of 10 and its ends change places: the
    // start becomes 10 - 2 = 8 and the stop 10 - 1 = 9, so the start still comes before the stop.
    span = CKQTimeSpan(1.0, 2.0);
    ASSERT_EQ(hosted.host->OnGetInputTimeSpan(0, &span), S_OK);
    EXPECT_DOUBLE_EQ(span.start.seconds, 8.0);
    EXPECT_DOUBLE_EQ(span.stop.seconds, 9.0);

    Owned<CAudioTBHost> empty;
    span = CKQTimeSpan(1.0, 2.0);
    EXPECT_EQ(empty->OnTransformToInputTimeSpan(0, &span), S_OK);
    EXPECT_DOUBLE_EQ(span.start.seconds, 1.0) << "unchanged without a time-based effect";
    // The null pointer is refused even though there is no effect to map the time through.
    EXPECT_EQ(empty->OnTransformToInputTimeSpan(0, nullptr), E_POINTER);
}

TEST(TimeBasedHost, OutputComesFromInputTheEffectReads)
{
    Hosted<CAudioTBHost> hosted;
    hosted.effect->gain = 0.5f;
    hosted.host->OnSetStartTime(0.01);
    ComPtr<IKQAudio> out;
    ASSERT_EQ(Pull(hosted.host.unknown(), 960, 480, out), S_OK);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetStart(), 960);
    ASSERT_EQ(out->GetCount(), 480u);
    ASSERT_EQ(hosted.effect->executes.size(), 1u);
    // The host starts at frame 480, so output frame 960 is frame 960 - 480 = 480 to the effect.
    EXPECT_EQ(hosted.effect->executes[0], (std::pair<LONGLONG, LONGLONG>{480, 480})) << "local frames";
    for (DWORD i = 0; i < 480; i += 37)
        EXPECT_NEAR(Sample(out.get(), 1, i), 0.5f * Sine1k(1, 960 + i), 1e-7) << i;

    // Another data type passes to the input untouched.
    ComPtr<IKQRequestData> requests;
    Port(hosted.host.unknown(), L"Audio Output")->QueryInterface(IID_IKQRequestData, requests.put_void());
    tagKQGRAPHPARAM param = SampleRequest(0, 100);
    // The request is built by hand because its data type has to be something other than audio
    // samples. The host then hands on the input's answer, and the effect's run count stays at 1.
    param.idDataType = GUID_NULL;
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    ASSERT_EQ(requests->RequestData(nullptr, &param, &data), S_OK);
    ComPtr<IKQAudio> passed;
    data.pUnkResult->QueryInterface(IID_IKQAudio, passed.put_void());
    // The query above took its own reference, so the one that came with the result can be given
    // back before the samples are read.
    data.pUnkResult->Release();
    EXPECT_EQ(Sample(passed.get(), 0, 10), Sine1k(0, 10));
    EXPECT_EQ(hosted.effect->executes.size(), 1u);
}

class HostStates : public ServedClasses {
protected:
    // Only the registry is opened here. Each test decides which classes to serve and then starts
    // the objects itself, which is how one test can leave the effect's class out.
    void SetUp() override { OpenRegistry("sonvar_hosts"); }
};

TEST_F(HostStates, HostsReloadTheirEffectFromTheirChunk)
{
    ServeByCreator(CLSID_TestAudioEffect, &MakeTestEffect);
    StartObjects();
    std::vector<BYTE> saved;
    {
        Hosted<CAtFilterHost> hosted;
        hosted.effect->gain = 0.25f;
        // The host and its effect are gone at the end of this block, so the reload below has
        // nothing but the saved bytes to work from.
        saved = SaveState(hosted.host.unknown());
    }
    // The chunk: the class's first 32 bits, "0010", its size, then the effect's class.
    const BYTE header[] = {0xE0, 0x15, 0xA3, 0x02, '0', '0', '1', '0'};
    // The chunk is searched for because other state of the host comes before it in the stream.
    auto at = std::search(saved.begin(), saved.end(), std::begin(header), std::end(header));
    ASSERT_NE(at, saved.end());
    ASSERT_GE(saved.end() - at, 12 + 16 + 4);
    // The header takes 12 bytes, four each for the identifier, the version and the size, so the
    // effect's 16-byte class identifier begins at offset 12.
    EXPECT_EQ(at[12], 0xA0) << "the effect's class identifier follows the chunk header";
    Owned<CAtFilterHost> reloaded;
    g_lastMade = nullptr;
    ASSERT_EQ(LoadState(reloaded.unknown(), saved), S_OK);
    ASSERT_TRUE(g_lastMade);
    EXPECT_EQ(g_lastMade->gain, 0.25f);
    // Saving the reloaded host has to give the same bytes again, which covers the host's own state
    // as well as the effect's gain.
    EXPECT_EQ(SaveState(reloaded.unknown()), saved);

    // The time-based host's own chunk is another one: a filter host refuses it.
    std::vector<BYTE> timeBased;
    {
        Hosted<CAudioTBHost> hosted;
        timeBased = SaveState(hosted.host.unknown());
    }
    Owned<CAtFilterHost> other;
    EXPECT_EQ(LoadState(other.unknown(), timeBased), STG_E_INVALIDHEADER);
    void* none = nullptr;
    EXPECT_EQ(other->QueryEffectInterface(IID_IUnknown, &none), E_UNEXPECTED) << "nothing attached";
    // Truncated states fail and leave the loaded effect in place.
    for (std::size_t cut : {saved.size() - 2, saved.size() - 20, std::size_t{10}}) {
        std::vector<BYTE> part(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));
        // The cuts fall near the end, further back, and within the first 10 bytes. Each load has
        // to fail, since a short state must not pass for a complete one.
        EXPECT_TRUE(FAILED(LoadState(reloaded.unknown(), part))) << cut;
    }
    ComPtr<IKQAudioFilter> still;
    EXPECT_EQ(reloaded->QueryEffectInterface(IID_IKQAudioFilter, still.put_void()), S_OK);
}

TEST_F(HostStates, AMissingEffectLoadsAPlaceholderThatSavesTheOriginalBytes)
{
    StartObjects(); // the test effect's class is not registered here
    std::vector<BYTE> saved;
    {
        Hosted<CAudioTBHost> hosted;
        hosted.effect->gain = 0.75f;
        // Saving works although the class is not registered, because the fixture creates its
        // effect directly. Only loading needs the class.
        saved = SaveState(hosted.host.unknown());
    }
    const long before = CAtBaseHost::MissingEffectReports();
    Owned<CAudioTBHost> first;
    // The load succeeds with a special code so that a project with a missing effect still opens.
    // The failure itself is kept and can be read with GetEffectLoadResult.
    EXPECT_EQ(LoadState(first.unknown(), saved), KQ_S_LOADED_SPECIAL);
    EXPECT_TRUE(FAILED(first->GetEffectLoadResult()));
    Owned<CAudioTBHost> second;
    EXPECT_EQ(LoadState(second.unknown(), saved), KQ_S_LOADED_SPECIAL);
    // The count lasts as long as the process, and an earlier test may already have used up the one
    // report. So the increase may be 0 or 1, while the total must be at least 1.
    EXPECT_LE(CAtBaseHost::MissingEffectReports() - before, 1) << "reported once while the program runs";
    EXPECT_GE(CAtBaseHost::MissingEffectReports(), 1);
    EXPECT_EQ(SaveState(first.unknown()), saved) << "the effect is not lost";
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(first->QueryEffectInterface(IID_IPersistStream, persist.put_void()), S_OK);
    CLSID clsid{};
    // The placeholder gives the class of the effect it stands for and not one of its own, so a
    // later save still names the right effect.
    persist->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_TestAudioEffect);
    // The placeholder passes audio through: the time-based output is silence-free of faults.
    ComPtr<IKQAudioFilter> placeholder;
    ASSERT_EQ(first->QueryEffectInterface(IID_IKQAudioFilter, placeholder.put_void()), S_OK);
    EXPECT_EQ(placeholder->Execute(0, 10), S_OK);
}

// The module's server entries, as a registration program finds them.
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out);

namespace {

std::wstring ClassName(const GUID& clsid)
{
    // A class identifier as text takes 38 characters and a terminator, which fits in 40.
    wchar_t text[40];
    StringFromGUID2(clsid, text, 40);
    wchar_t value[260] = {};
    // The size is passed in bytes, not characters. The null value name below reads the key's
    // default value, where the class's display name is stored; a missing key gives "(none)".
    DWORD bytes = sizeof(value);
    if (RegGetValueW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + text).c_str(), nullptr, RRF_RT_ANY, nullptr, value,
                     &bytes) != ERROR_SUCCESS)
        return L"(none)";
    return value;
}

} // namespace

TEST_F(HostStates, TheModuleRegistersItsOperatorsAndHostsUnderTheirNames)
{
    StartObjects();
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(ClassName(CLSID_ATEqOp), L"Parametric EQ");
    EXPECT_EQ(ClassName(CLSID_ATFadeOp), L"Fade");
    EXPECT_EQ(ClassName(CLSID_ATGainOp), L"Gain");
    EXPECT_EQ(ClassName(CLSID_AudioTBHost), L"Audio Time-based Effect Host");
    // The filter host's own name, not the preset command's text.
    EXPECT_EQ(ClassName(CLSID_AtFilterHost), L"Audio Filter Effect Host");

    for (const GUID* clsid : {&CLSID_ATEqOp, &CLSID_ATFadeOp, &CLSID_ATGainOp, &CLSID_AudioTBHost, &CLSID_AtFilterHost}) {
        ComPtr<IClassFactory> factory;
        // The factories are asked for through the module's own entry point, so this part tests the
        // class table and not what was written to the registry.
        ASSERT_EQ(DllGetClassObject(*clsid, IID_IClassFactory, factory.put_void()), S_OK);
        ComPtr<IKQMediaNode> node;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKQMediaNode, node.put_void()), S_OK);
        EXPECT_TRUE(node);
    }
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    // After unregistering, the key itself has to be gone, which ClassName reports as "(none)".
    EXPECT_EQ(ClassName(CLSID_AtFilterHost), L"(none)");
}

// The audio control's render manager: jobs listed, merged and refused, the
// cache storage it writes to, the files the transport thread renders, and
// cancelling, which aborts the jobs and deletes what was written.
#include "app_state_support.h"
#include "audio_data.h"
#include "bg_jobs.h"
#include "cache_manager_double.h"
#include "channel_format.h"
#include "hw_control.h"
#include "served_classes.h"
#include "track_doubles.h"
#include "wav_reading.h"

#include <corbel/alias_correlator.h>
#include <corbel/alias_enumerator.h>
#include <corbel/app_shell.h>
#include <corbel/content.h>
#include <corbel/registry_keys.h>
#include <pendra/busy.h>
#include <platform/com.h>
#include <platform/registry.h>
#include <platform/sync.h>
#include <sonvar/audio_source.h>
#include <sonvar/channel_config.h>
#include <tamsk/framework.h>
#include <vusk/records.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/fake_cmd_map_server.h>
#include <tovaline_testing/sync_doubles.h>
#include <tovaline_testing/timeline_shell_double.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using platform::ComPtr;
using sonvar::CAudioRenderManager;
using sonvar::SonvarControl;

// Every sample position in the tests is turned into time and back at this rate, so 4800 samples
// make 100 ms. The chunk edges the tests expect hold at this rate alone.
constexpr double kRenderRate = 48000.0;

// A job's client: what it was told when its job ended.
class RenderClient final : public tovaline_test::FixtureObject<IKQRenderNotify> {
public:
    // Follows the COM rule: a refused interface leaves null in the out pointer, and a granted one
    // is counted with AddRef before it is returned.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQRenderNotify)
            return E_NOINTERFACE;
        *out = static_cast<IKQRenderNotify*>(this);
        AddRef();
        return S_OK;
    }
    // The answer comes from a field, so a test can change what the manager hears about this
    // client. The default S_FALSE lets the job run; AGivenUpJobEndsAtOnceAndAFailedOneLeavesNoFile
    // sets 3, and the job then ends with no request to its port.
    STDMETHODIMP First(ULONG) override { return state; }
    STDMETHODIMP Second(int*) override { return S_FALSE; }
    STDMETHODIMP Third(GUID*) override { return S_OK; }
    // Copies what it is told, because the name and the span belong to the caller. The clip is kept
    // only as a yes or no, so no reference is held. A null name is stored as an empty string, but
    // the span is read unchecked, so an aborted job has to bring one too.
    STDMETHODIMP ClipRendered(HRESULT result, const wchar_t* clipName, ULONG, ULONG storage,
                              const tagKQTIMESPAN* span, IKQHwClip* clip) override
    {
        ++told;
        status = result;
        name = clipName ? clipName : L"";
        position = storage;
        rendered = CKQTimeSpan(*span);
        gotClip = clip != nullptr;
        return S_OK;
    }
    HRESULT state = S_FALSE;
    int told = 0;
    // A start value that no test expects. S_OK is 0, so a zero here would make a client that was
    // never told look like one whose job succeeded.
    HRESULT status = 12345;
    std::wstring name;
    ULONG position = 0;
    CKQTimeSpan rendered;
    bool gotClip = false;
};

// A graph output: sample i of channel c is Value(i, c); `silentFrom` on it
// answers no audio; `onRequest` runs before the n-th answer (from 1).
class OutputPort final : public tovaline_test::FixtureObject<IKQRequestData> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQRequestData)
            return E_NOINTERFACE;
        *out = static_cast<IKQRequestData*>(this);
        AddRef();
        return S_OK;
    }
    // The order matters: the request is logged first, so requests.size() is its number counted
    // from 1; the hook then runs, and only after it come failure and silence. A hook on request 2
    // therefore sees two entries.
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        // The span arrives as time. llround brings it back to whole samples, where a plain cast
        // could lose one sample to floating-point error, such as 5799.9999 becoming 5799.
        const CKQTimeSpan asked(param->tsSpan);
        const auto from = std::llround(asked.GetStart().GetTime(KQTF_AUDIO_SAMPLES, kRenderRate));
        const auto to = std::llround(asked.GetStop().GetTime(KQTF_AUDIO_SAMPLES, kRenderRate));
        requests.emplace_back(from, to);
        if (onRequest)
            onRequest(requests.size());
        // Zero switches failure off. Otherwise the n-th request and all later ones fail: with
        // failAt = 2 the first chunk is delivered and the second is not.
        if (failAt && requests.size() >= failAt)
            return E_FAIL;
        // Compares the start of the chunk only, so a chunk that begins before silentFrom is filled
        // to its end. Success with pUnkResult left untouched is how the port says there is no
        // audio here.
        if (from >= silentFrom)
            return S_OK;
        // The block is handed to the caller through pUnkResult with no Release here, so the caller
        // has to let it go.
        auto* block = new sonvar::CKQAudioData();
        block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, channels, static_cast<DWORD>(kRenderRate));
        block->SetCount(static_cast<DWORD>(to - from));
        block->SetStart(from);
        // Each channel has its own buffer, indexed from the start of the block and not from the
        // start of the timeline, hence i - from.
        for (DWORD c = 0; c < channels; ++c) {
            auto* samples = static_cast<float*>(block->GetChannelBuffer(c));
            for (LONGLONG i = from; i < to; ++i)
                samples[i - from] = Value(i, c);
        }
        data->pUnkResult = static_cast<IKQAudio*>(block);
        return S_OK;
    }
    // A repeating ramp from -1000/2048 to 999/2048, well inside full scale, so nothing clips.
    // Dividing by a power of two keeps the values exact in float and in 24 bits. Channels are
    // shifted by half a period, which shows up swapped channels: sample 1000 is 0 on channel 0 and
    // -1000/2048 on channel 1.
    static float Value(LONGLONG i, DWORD channel)
    {
        return static_cast<float>(((i * 7 + channel * 1000) % 2000) - 1000) / 2048.0f;
    }
    DWORD channels = 2;
    // Far beyond any position the tests render, so by default the port has sound everywhere.
    LONGLONG silentFrom = 1LL << 60;
    std::function<void(std::size_t)> onRequest;
    std::size_t failAt = 0;
    // Start and stop of each request in samples, in the order they came. The vector is filled on
    // the thread that renders, so tests read it after the run has ended.
    std::vector<std::pair<LONGLONG, LONGLONG>> requests;
};

// The timeline's audio output: its span, layout and aliases, with the
// samples of an output port.
class TimelineOutput final : public tovaline_test::FixtureObject<IKQAudioSource, IKQRequestData> {
public:
    // The class has two interface bases, each with its own IUnknown. IUnknown is answered through
    // IKQAudioSource each time, as COM wants one fixed pointer for an object's identity.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQAudioSource)
            *out = static_cast<IKQAudioSource*>(this);
        else if (riid == IID_IKQRequestData)
            *out = static_cast<IKQRequestData*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The comma runs the assignment first and returns S_OK; the other one-line getters here work
    // the same way.
    STDMETHODIMP GetFormat(CAudioChannelConfig* out) override { return *out = layout, S_OK; }
    STDMETHODIMP SetFormat(const CAudioChannelConfig*) override { return E_NOTIMPL; }
    STDMETHODIMP IsAvailableAtRate(double) override { return S_OK; }
    STDMETHODIMP ConvertToRate(double) override { return E_NOTIMPL; }
    STDMETHODIMP IsWaveformAvailable() override { return S_FALSE; }
    STDMETHODIMP GenerateWaveform() override { return E_NOTIMPL; }
    STDMETHODIMP ReadAudio(double, const tagKQTIME*, IKQAudio** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP GetSpan(tagKQTIMESPAN* out) override { return *out = span, S_OK; }
    // Hands out a new enumerator for each call, built from the aliases as they stand at that
    // moment.
    STDMETHODIMP GetAliases(IKQEnumGraphDataAliases** out) override
    {
        *out = new CKQEnumDataAliases(aliases);
        return S_OK;
    }
    // Forwards to the inner port, so what was asked of the timeline is found in
    // output.samples.requests.
    STDMETHODIMP RequestData(IUnknown* caller, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        return samples.RequestData(caller, param, data);
    }
    // The identity a caller names the whole output by.
    GUID Identity() const
    {
        CKQDataAliasArray within;
        const CKQTimeSpan whole(span);
        aliases.GetAliases(CKQSpan(whole.GetStart().GetSeconds(), whole.GetStop().GetSeconds()), within);
        GUID identity{};
        CKQDataAliasCorrelator::CorrelateOutputAlias(within, identity);
        return identity;
    }
    CAudioChannelConfig layout{2, 3};
    // Empty until the fixture sets it. An output with an empty span is refused as a job.
    tagKQTIMESPAN span{};
    CKQDataAliasArray aliases;
    OutputPort samples;
};

// The top timeline container, whose audio output is the test's.
class TopContainer final : public tovaline_test::FixtureObject<tovaline_test::TimelineShellSlots> {
public:
    // Answers for a single kind, 2; any other gets E_INVALIDARG and a null pointer, so a lookup of
    // the wrong output shows up as a failed job.
    STDMETHODIMP GetKindOutput(LONG kind, IUnknown** out) override
    {
        *out = nullptr;
        if (kind != 2)
            return E_INVALIDARG;
        return output.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
    }
    TimelineOutput output;
};

// The project: its top container and its cache manager (not counted).
class Project final : public tovaline_test::FixtureObject<IKQContent> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQContent)
            return E_NOINTERFACE;
        *out = static_cast<IKQContent*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetTopContainer(REFIID riid, void** out) override { return top.QueryInterface(riid, out); }
    STDMETHODIMP GetCurrentContainer(REFIID, void** out) override { return *out = nullptr, E_FAIL; }
    STDMETHODIMP SetCurrentContainer(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SetProperty(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperty(const wchar_t*, VARIANT*) override { return E_INVALIDARG; }
    // The cache manager is the one service this project offers. The query goes on to the cache
    // double, which decides about the interface.
    STDMETHODIMP GetService(REFCLSID service, REFIID riid, void** out) override
    {
        *out = nullptr;
        return service == CLSID_KQCacheManager ? cache->QueryInterface(riid, out) : E_NOINTERFACE;
    }
    TopContainer top;
    // Must stay declared before cache, whose initializer takes it: members are built in
    // declaration order and destroyed in reverse. Tests change these answers later and the double
    // follows them.
    sonvar_test::CacheAnswers answers;
    ComPtr<IUnknown> cache{sonvar_test::NewCacheManagerDouble(answers), false};
};

// Looks at the folder itself, not below it, and throws if the folder is missing. Directory order
// is unspecified, so tests use files[0] only after checking that there is exactly one. The list is
// complete before it is returned, which lets callers delete the files while walking it.
std::vector<std::filesystem::path> WavFilesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".wav")
            files.push_back(entry.path());
    return files;
}

// The host's framework with its progress bars: what the run shows, and the
// user's cancel from the `cancelAt`-th position on.
class HostFramework final : public tovaline_test::FixtureObject<IKQGeneric> {
public:
    // The progress bar is a member with its own vtable, so it is reached by this query and not by
    // a cast, and it lives as long as the host does.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKqFramework || iid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (iid == IID_IKqProgressBar)
            *out = static_cast<IKqProgressBar*>(&bar);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }

    struct Bar final : IKqProgressBar {
        STDMETHODIMP QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        // Hands out the fixed id 7, which RemoveBar checks: `open` goes back to false only if the
        // run returns the id it was given.
        STDMETHODIMP AddBar(const wchar_t* caption, DWORD, DWORD* id) override
        {
            titles.emplace_back(caption);
            *id = 7;
            open = true;
            return S_OK;
        }
        // Counts every call, but a wrong id leaves the bar open, and the tests then see it in
        // `open`.
        STDMETHODIMP RemoveBar(DWORD id) override
        {
            open = open && id != 7;
            ++removed;
            return S_OK;
        }
        STDMETHODIMP SetBarRange(DWORD, LONG low, LONG high) override
        {
            range = {low, high};
            return S_OK;
        }
        // Records the position before answering, so the cancelled position is in the list too.
        // With cancelAt = 4 the fourth position and all later ones answer E_ABORT; 0 means the
        // user never cancels. The count runs on over several renders of one test.
        STDMETHODIMP SetBarPos(DWORD, LONG position, DWORD) override
        {
            positions.push_back(position);
            return cancelAt && positions.size() >= cancelAt ? E_ABORT : S_OK;
        }
        STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
        STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
        STDMETHODIMP SetBarCaption(DWORD, const wchar_t* caption) override
        {
            captions.emplace_back(caption);
            return S_OK;
        }
        std::vector<std::wstring> titles, captions;
        std::vector<LONG> positions;
        // Starts at a range no run is expected to set, so a missing SetBarRange call fails the
        // comparison with {0, 100}.
        std::pair<LONG, LONG> range{-1, -1};
        bool open = false;
        int removed = 0;
        std::size_t cancelAt = 0;
    } bar;
};

// What media management was told of rendered clips, and its answer.
struct Registration {
    ULONG store;
    std::wstring name;
    double rate;
    uint32_t bits;
    LONGLONG start, duration;
};
// These are globals because the recorder is a plain function pointer with no context argument.
// They outlive a test, so SetUp resets them each time.
std::vector<Registration> g_registered;
HRESULT g_registerAnswer = S_OK;
// Accepts one audio clip per call. Anything else gets E_INVALIDARG and is not recorded, so a wrong
// registration is missing from the list as well as refused.
HRESULT Register(KQMediaType type, ULONG store, const wchar_t* path, const tagVUSKQualityDescriptor* quality,
                 const tagVUSKDataSource*, const tagVUSKClipInfo* info, ULONG count)
{
    if (type != KQ_MT_AUDIO || count != 1 || quality->type != KQ_MT_AUDIO)
        return E_INVALIDARG;
    // Recorded before the answer is given, so a clip that g_registerAnswer refuses is listed too.
    // The path is copied into a string and does not depend on the caller's buffer.
    g_registered.push_back({store, path, quality->u.audio.samplerate, quality->u.audio.bitdepth, info->start,
                            info->duration});
    return g_registerAnswer;
}

HRESULT g_completion = 12345;
int g_completions = 0;
// Counts calls as well as keeping the result, since a second call with the same result would
// otherwise go unseen.
void Completed(void*, HRESULT result)
{
    g_completion = result;
    ++g_completions;
}

class RenderManager : public sonvar_test::ServedClasses {
protected:
    // Sets things up from the outside in: the registry and the global objects first, then the
    // doubles, then the two storages, and the control last. The control is obtained when
    // everything it may look up is in place. A failed ASSERT leaves SetUp early and the test body
    // is skipped, but TearDown still runs.
    void SetUp() override
    {
        OpenRegistry("sonvar_render");
        StartObjects();
        // The doubles made with new are kept as raw pointers. The fixture owns one reference to
        // each and gives it back in TearDown.
        sync = new tovaline_test::SyncManagerDouble();
        ASSERT_EQ(sync->Install(), S_OK);
        notifier = new sonvar_test::NotifierDouble();
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
        cmdServer = new tovaline_test::FakeCmdMapServer();
        ASSERT_EQ(cmdServer->Install(), S_OK);
        ambient = new sonvar_test::AmbientDouble();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(ambient)), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KqAppShell, FALSE, static_cast<IKQGeneric*>(&host)), S_OK);
        Serve(sonvar::CLSID_SonvarWavParser, sonvar_test::BuiltModule("libharlen.so"));
        wchar_t family[1024] = {};
        ASSERT_TRUE(SUCCEEDED(KQConstructVersionRegKey(L"Hardware\\Audio\\QB Audio Hal", nullptr, family, 1024)));
        // The folders are indexed by storage number, so folders[1] belongs to "Storage #1" and a
        // client's position can be compared with it directly.
        for (int n : {1, 2}) {
            folders[n] = m_folder / ("storage" + std::to_string(n));
            std::filesystem::create_directories(folders[n]);
            const std::wstring folder = folders[n].wstring();
            const std::wstring key = std::wstring(family) + L"\\Storage #" + std::to_wstring(n);
            const DWORD on = 1;
            HKEY sub = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &sub,
                                      nullptr),
                      ERROR_SUCCESS);
            RegSetValueExW(sub, L"Active", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
            // Registry string sizes are in bytes and include the terminator: four letters and a
            // null make 5 characters. The path below adds 1 for the same reason. Both storages
            // have the same name and differ by number and path.
            RegSetValueExW(sub, L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"Disk"), 5 * sizeof(wchar_t));
            RegSetValueExW(sub, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                           static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(sub);
        }
        ASSERT_EQ(SonvarControl::Obtain(&control), S_OK);
        ASSERT_EQ(control->QueryInterface(sonvar::IID_IKQAudioRenderManager, manager.put_void()), S_OK);
        // Rendering happens on this thread. Without it each Render() would sit through its full
        // wait before failing.
        ASSERT_TRUE(control->TransportThreadRunning());
        // Replaces the real disk query, so the outcome does not depend on the machine. The lambda
        // reads freeBytes when it is called, which lets a test shrink the room halfway through.
        control->Stores().SetFreeSpaceQuery([this](const std::wstring&, ULONGLONG* bytes) {
            *bytes = freeBytes;
            return true;
        });
        g_completion = 12345;
        g_completions = 0;
        g_registered.clear();
        g_registerAnswer = S_OK;
        sonvar::ATBGSetClipInfoRecorder(&Register);
    }
    // The recorder is taken out first. The manager reference goes before the control is terminated
    // and released, and the doubles go last, when the control can no longer call them. The check
    // on control covers a SetUp that stopped before obtaining it.
    void TearDown() override
    {
        sonvar::ATBGSetClipInfoRecorder(nullptr);
        manager = nullptr;
        if (control) {
            control->Term();
            control->Release();
        }
        ServedClasses::TearDown();
        sync->Release();
        notifier->Release();
        cmdServer->Release();
        ambient->Release();
    }
    // Builds a span from sample positions: Span(2400, 9600) runs from 0.05 s to 0.2 s. It returns
    // the plain struct, which can be passed by address or compared through CKQTimeSpan.
    static tagKQTIMESPAN Span(LONGLONG from, LONGLONG to)
    {
        const CKQTimeSpan span(KQTF_AUDIO_SAMPLES, static_cast<double>(from), static_cast<double>(to), kRenderRate);
        return {span.GetStart(), span.GetStop()};
    }
    // Adds a job that names its output by the port itself, with no output reference. Span and
    // layout are locals whose addresses end with this call, so the manager has to copy what it
    // wants to keep.
    HRESULT Add(IUnknown* port, IUnknown* client, LONGLONG from, LONGLONG to, DWORD channels, DWORD mask = 0)
    {
        const tagKQTIMESPAN span = Span(from, to);
        const sonvar::tagKQRenderChannels layout{channels, mask};
        return manager->AddRenderJob(port, client, &span, &layout, nullptr, nullptr);
    }
    // Starts the run and waits for the transport thread to end it.
    void Render()
    {
        ASSERT_EQ(manager->StartRendering(), S_OK);
        ASSERT_EQ(WaitForSingleObject(control->RenderManager().DoneEvent(), 20000), WAIT_OBJECT_0);
    }

    tovaline_test::SyncManagerDouble* sync = nullptr;
    sonvar_test::NotifierDouble* notifier = nullptr;
    tovaline_test::FakeCmdMapServer* cmdServer = nullptr;
    sonvar_test::AmbientDouble* ambient = nullptr;
    SonvarControl* control = nullptr;
    ComPtr<sonvar::IKQAudioRenderManager> manager;
    std::filesystem::path folders[3];
    // One GiB, far more than any job here needs, so the room check passes unless a test lowers it.
    ULONGLONG freeBytes = 1ULL << 30;
    HostFramework host;
};

TEST_F(RenderManager, JobsAreListedMergedAndRefused)
{
    EXPECT_EQ(manager->GetRenderState(), CAudioRenderManager::kNoJobs);
    OutputPort port, other;
    RenderClient first, second;
    // Nine channels are too many (another test renders eight), none are too few, and a span that
    // stops where it starts is empty.
    EXPECT_EQ(Add(&port, &first, 0, 4800, 9), E_INVALIDARG);
    EXPECT_EQ(Add(&port, &first, 0, 4800, 0), E_INVALIDARG);
    EXPECT_EQ(Add(&port, &first, 4800, 4800, 2), E_INVALIDARG);
    const sonvar::tagKQRenderChannels stereo{2, 3};
    const tagKQTIMESPAN span = Span(0, 4800);
    const sonvar::tagKQRenderOutputRef output{GUID{1}, 0.0};
    // A port needs both its span and its layout. Without a port an output reference is needed, and
    // a span given with it may not come without a layout.
    EXPECT_EQ(manager->AddRenderJob(&port, &first, nullptr, &stereo, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(manager->AddRenderJob(&port, &first, &span, nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(manager->AddRenderJob(nullptr, &first, &span, nullptr, &output, nullptr), E_POINTER);
    EXPECT_EQ(manager->AddRenderJob(nullptr, &first, nullptr, nullptr, nullptr, nullptr), E_POINTER);
    // The refused calls have left nothing behind in the list.
    EXPECT_EQ(manager->GetRenderState(), CAudioRenderManager::kNoJobs);

    // The same output twice with overlapping spans: one job over both, for both clients.
    ASSERT_EQ(Add(&port, &first, 4800, 9600, 1), S_OK);
    ASSERT_EQ(Add(&port, &second, 2400, 7200, 2, 3), S_OK);
    ASSERT_EQ(Add(&other, nullptr, 0, 480, 1), S_OK);
    // Three calls, two jobs. The first two name the same port and overlap, so they become one job
    // from 2400 to 9600 although their channel counts differ. The third has a port of its own.
    EXPECT_EQ(control->RenderManager().JobCount(), 2u);
    EXPECT_EQ(manager->GetRenderState(), S_OK);
    Render();
    EXPECT_EQ(first.told, 1);
    EXPECT_EQ(second.told, 1);
    EXPECT_EQ(first.status, S_OK);
    // Both clients of the merged job get the same clip, and each is told once with the merged
    // span, not the one it asked for.
    EXPECT_EQ(second.name, first.name);
    EXPECT_EQ(first.rendered, CKQTimeSpan(Span(2400, 9600)));
    ASSERT_EQ(WavFilesIn(folders[1]).size(), 2u);
    EXPECT_EQ(manager->GetRenderState(), CAudioRenderManager::kNoJobs);
}

TEST_F(RenderManager, AJobWritesA24BitFileOfItsLengthFromItsOutput)
{
    OutputPort port;
    port.silentFrom = 10600; // the last chunk has no audio block
    RenderClient client;
    ASSERT_EQ(manager->SetCompletionCallback(reinterpret_cast<void*>(1), &Completed), S_OK);
    ASSERT_EQ(manager->SetCompletionCallback(nullptr, &Completed), S_OK); // ignored
    ASSERT_EQ(Add(&port, &client, 1000, 13000, 2, 3), S_OK);
    Render();
    // 100 ms chunks at the control's rate.
    const std::vector<std::pair<LONGLONG, LONGLONG>> chunks = {{1000, 5800}, {5800, 10600}, {10600, 13000}};
    // 12000 samples from 1000 on are cut at multiples of 4800 from the job's start, not of the
    // timeline, and the last chunk is the short rest of 2400.
    EXPECT_EQ(port.requests, chunks);
    EXPECT_EQ(client.told, 1);
    EXPECT_EQ(client.status, S_OK);
    // The storage number the client hears, here the first storage, in whose folder the file is
    // then looked for.
    EXPECT_EQ(client.position, 1u);
    EXPECT_TRUE(client.gotClip);
    EXPECT_EQ(client.rendered, CKQTimeSpan(Span(1000, 13000)));
    EXPECT_EQ(g_completions, 1);
    EXPECT_EQ(g_completion, S_OK);

    const auto files = WavFilesIn(folders[1]);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].stem().wstring(), client.name);
    const sonvar_test::WavFile wav = sonvar_test::ReadWav(files[0]);
    EXPECT_EQ(wav.bits, 24);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 48000u);
    // Samples are interleaved, two per frame. The length is the full 12000 frames even though the
    // port gave no block for the last 2400, so silence has to be written and not skipped.
    ASSERT_EQ(wav.samples.size(), 2u * 12000u);
    // The first frames, both sides of the seam between two chunks at 4800, and the last frame
    // before the silence: the places where an offset error would show.
    for (LONGLONG i : {0LL, 1LL, 4799LL, 4800LL, 9599LL}) {
        for (DWORD c = 0; c < 2; ++c) {
            // Frame 0 of the file is sample 1000 of the port. Full scale in 24 bits is 2^23 =
            // 8388608, so frame 0 of channel 1 is -1000/2048 of it, or -4096000. Two steps of
            // tolerance allow for rounding.
            const double expected = OutputPort::Value(1000 + i, c) * 8388608.0;
            EXPECT_NEAR(wav.samples[static_cast<std::size_t>(i) * 2 + c], expected, 2.0) << i << " " << c;
        }
    }
    // From the port's silence on the file is silent.
    for (std::size_t i = 9600 * 2; i < wav.samples.size(); ++i)
        ASSERT_EQ(wav.samples[i], 0) << i;

    // The callbacks were for that run only.
    ASSERT_EQ(Add(&port, nullptr, 0, 480, 1), S_OK);
    Render();
    EXPECT_EQ(g_completions, 1);
}

TEST_F(RenderManager, CancellingAbortsTheJobsAndDeletesThePartialFile)
{
    OutputPort port, waiting;
    RenderClient running, listed;
    // The cancel comes from inside the second request, in the middle of the run and on the thread
    // that renders. CancelRendering therefore must not wait for the run to end, as it would be
    // waiting for itself.
    port.onRequest = [this](std::size_t n) {
        if (n == 2) {
            EXPECT_EQ(manager->CancelRendering(), S_OK);
        }
    };
    ASSERT_EQ(manager->SetCompletionCallback(reinterpret_cast<void*>(1), &Completed), S_OK);
    ASSERT_EQ(Add(&port, &running, 0, 48000, 1), S_OK);
    ASSERT_EQ(Add(&waiting, &listed, 0, 48000, 1), S_OK);
    Render();
    EXPECT_EQ(port.requests.size(), 2u) << "the render stops at the chunk it was making";
    // The second job was listed but not begun: its port is never asked, yet its client below still
    // hears E_ABORT.
    EXPECT_TRUE(waiting.requests.empty());
    EXPECT_EQ(running.status, E_ABORT);
    EXPECT_EQ(listed.status, E_ABORT);
    EXPECT_FALSE(running.gotClip);
    EXPECT_EQ(g_completion, E_ABORT) << "a cancel is a failure, not a success code";
    EXPECT_TRUE(WavFilesIn(folders[1]).empty()) << "the partial file is deleted";
    EXPECT_EQ(control->StateBits() & 0x2, 0);
    EXPECT_EQ(manager->GetRenderState(), CAudioRenderManager::kNoJobs);

    // Cancelling listed jobs that never ran tells their clients at once.
    RenderClient later;
    ASSERT_EQ(Add(&waiting, &later, 0, 480, 1), S_OK);
    // No run is under way and Render() is not called, so the client must have been told by the
    // time this returns.
    EXPECT_EQ(manager->CancelRendering(), S_OK);
    EXPECT_EQ(later.status, E_ABORT);
    EXPECT_EQ(manager->GetRenderState(), CAudioRenderManager::kNoJobs);
}

TEST_F(RenderManager, AFinishedClipIsRegisteredWithMediaManagement)
{
    OutputPort port;
    RenderClient client;
    // The clip starts at 2400 and is 4800 samples long. The two differ, and neither is the stop
    // position 7200, so a mix-up of start, stop and duration would show below.
    ASSERT_EQ(Add(&port, &client, 2400, 7200, 2, 3), S_OK);
    Render();
    ASSERT_EQ(client.status, S_OK);
    ASSERT_EQ(g_registered.size(), 1u);
    EXPECT_EQ(g_registered[0].store, client.position);
    EXPECT_EQ(g_registered[0].name, client.name);
    EXPECT_EQ(g_registered[0].rate, kRenderRate);
    EXPECT_EQ(g_registered[0].bits, 24u);
    EXPECT_EQ(g_registered[0].start, 2400);
    EXPECT_EQ(g_registered[0].duration, 4800);
    // A clip media management refuses is a failed job: its client hears why and no file stays.
    g_registerAnswer = E_ACCESSDENIED;
    // Clears away the accepted clip, so the empty folder checked at the end speaks for the refused
    // one alone.
    for (const auto& file : WavFilesIn(folders[1]))
        std::filesystem::remove(file);
    RenderClient refused;
    ASSERT_EQ(Add(&port, &refused, 0, 480, 1), S_OK);
    Render();
    EXPECT_EQ(refused.status, E_ACCESSDENIED);
    EXPECT_TRUE(WavFilesIn(folders[1]).empty());
}

TEST_F(RenderManager, TheRunShowsItsProgressAndItsUserMayCancelIt)
{
    OutputPort first, second;
    // A null client is allowed: the job runs and nobody is told.
    ASSERT_EQ(Add(&first, nullptr, 0, 9600, 1), S_OK);
    ASSERT_EQ(Add(&second, nullptr, 0, 4800, 2), S_OK);
    Render();
    ASSERT_EQ(host.bar.titles.size(), 1u);
    EXPECT_EQ(host.bar.titles[0], L"Setting up audio processing, please wait ...");
    EXPECT_EQ(host.bar.range, (std::pair<LONG, LONG>{0, 100}));
    // One bar serves the whole run, while its caption changes with each job.
    EXPECT_EQ(host.bar.captions, (std::vector<std::wstring>{L"Audio processing 1/2", L"Audio processing 2/2"}));
    // 100 ms chunks: two for the first job, one for the second.
    EXPECT_EQ(host.bar.positions, (std::vector<LONG>{50, 100, 100}));
    EXPECT_FALSE(host.bar.open);
    EXPECT_EQ(WavFilesIn(folders[1]).size(), 2u);

    // The user's cancel on the bar aborts the run: clients and callbacks hear E_ABORT, no partial file stays.
    for (const auto& file : WavFilesIn(folders[1]))
        std::filesystem::remove(file);
    // Positions from the first run are still in the list, so three of them make this 4: the next
    // run is cancelled at its first reported position.
    host.bar.cancelAt = host.bar.positions.size() + 1;
    RenderClient client, waiting;
    ASSERT_EQ(manager->SetCompletionCallback(reinterpret_cast<void*>(2), &Completed), S_OK);
    ASSERT_EQ(Add(&first, &client, 0, 48000, 1), S_OK);
    ASSERT_EQ(Add(&second, &waiting, 0, 4800, 1), S_OK);
    Render();
    EXPECT_EQ(client.status, E_ABORT);
    EXPECT_EQ(waiting.status, E_ABORT);
    EXPECT_EQ(g_completion, E_ABORT);
    EXPECT_TRUE(WavFilesIn(folders[1]).empty());
    EXPECT_FALSE(host.bar.open);
    EXPECT_EQ(manager->GetRenderState(), CAudioRenderManager::kNoJobs);
}

TEST_F(RenderManager, AGivenUpJobEndsAtOnceAndAFailedOneLeavesNoFile)
{
    OutputPort port, failing;
    RenderClient gaveUp, failed;
    gaveUp.state = 3;
    ASSERT_EQ(Add(&port, &gaveUp, 0, 4800, 1), S_OK);
    Render();
    // A job its client gave up is reported as S_FALSE, which is neither the S_OK of a finished
    // clip nor the E_ABORT of a cancel.
    EXPECT_EQ(gaveUp.status, S_FALSE);
    EXPECT_TRUE(port.requests.empty());
    EXPECT_TRUE(WavFilesIn(folders[1]).empty());

    // A failing output fails its job, whose written part goes.
    ASSERT_EQ(manager->SetCompletionCallback(reinterpret_cast<void*>(1), &Completed), S_OK);
    // The first chunk succeeds, so there is already a written part to delete when the second one
    // fails.
    failing.failAt = 2;
    // Eight channels is the widest layout the tests see accepted.
    ASSERT_EQ(Add(&failing, &failed, 0, 48000, 8), S_OK);
    Render();
    EXPECT_EQ(failing.requests.size(), 2u);
    EXPECT_EQ(failed.status, E_FAIL);
    EXPECT_EQ(g_completion, E_FAIL);
    EXPECT_TRUE(WavFilesIn(folders[1]).empty());

    // A storage without the room: the start is refused and the jobs stay.
    freeBytes = 1000;
    // Adding succeeds, as room is checked when the run starts. The job needs 4800 samples of 3
    // bytes, 14400 in all, and 1000 are free.
    ASSERT_EQ(Add(&port, &failed, 0, 4800, 1), S_OK);
    EXPECT_EQ(manager->StartRendering(), STG_E_MEDIUMFULL);
    EXPECT_EQ(control->RenderManager().JobCount(), 1u);
    // Empties the list again; the client is told E_ABORT even though its run could not start.
    EXPECT_EQ(manager->CancelRendering(), S_OK);
    EXPECT_EQ(failed.status, E_ABORT);
}

TEST_F(RenderManager, TheFirstWritableStorageIsChosenAndStoredBack)
{
    sonvar::CAudioMediaStorage* first = control->Stores().At(1);
    ASSERT_NE(first, nullptr);
    // Keeps name, path and the other flags and adds write protection, so the storage still exists
    // but cannot take the file.
    first->Set(first->Name(), first->Path(), first->Flags() | sonvar::kStoreWriteProtected);
    // The project asks for storage 1, the protected one, so the choice has to move on to 2.
    ambient->SetShort(L"KQ Project Audio Cache Storage", 1);
    OutputPort port;
    RenderClient client;
    ASSERT_EQ(Add(&port, &client, 0, 480, 1), S_OK);
    // Checked before Render(): the storage is already chosen when the job is added.
    EXPECT_EQ(control->RenderManager().CacheStorage(), 2);
    VARIANT stored;
    VariantInit(&stored);
    ASSERT_EQ(ambient->GetAmbientValue(L"KQ Project Audio Cache Storage", &stored), S_OK);
    // Converted first, so the comparison does not depend on the integer type the value was stored
    // with.
    ASSERT_EQ(VariantChangeType(&stored, &stored, 0, VT_I4), S_OK);
    EXPECT_EQ(stored.lVal, 2);
    Render();
    EXPECT_EQ(client.position, 2u);
    EXPECT_EQ(WavFilesIn(folders[2]).size(), 1u);
    EXPECT_TRUE(WavFilesIn(folders[1]).empty());
}

} // namespace

namespace {

TEST_F(RenderManager, NoJobsAreTakenOrStartedWhileTheSystemIsBusyOrFilesAreSuspended)
{
    OutputPort port;
    // Added while jobs are still taken, to show that a listed job survives both refusals below.
    ASSERT_EQ(Add(&port, nullptr, 0, 480, 1), S_OK);
    ASSERT_EQ(KQBusyStartOnCondIfNotStarted(1, 0, 0x7FFFFFFF), S_OK);
    EXPECT_EQ(manager->GetRenderState(), CAudioRenderManager::kNotNow);
    // The refusal is a code of its own, so callers can tell "try later" from a bad argument or an
    // empty list.
    EXPECT_EQ(Add(&port, nullptr, 0, 960, 1), CAudioRenderManager::kNotNow);
    EXPECT_EQ(manager->StartRendering(), CAudioRenderManager::kNotNow);
    ASSERT_EQ(KQBusyEnd(1), S_OK);
    // The second condition, tested by itself: the busy state has ended, and suspended file access
    // alone gives the same answer.
    ASSERT_EQ(control->SuspendFileAccess(TRUE), S_OK);
    EXPECT_EQ(manager->GetRenderState(), CAudioRenderManager::kNotNow);
    ASSERT_EQ(control->SuspendFileAccess(FALSE), S_OK);
    EXPECT_EQ(manager->GetRenderState(), S_OK);
    Render();
    EXPECT_EQ(port.requests.size(), 1u);
    // The run has used up the list, so a further start reports that there is nothing to do.
    EXPECT_EQ(manager->StartRendering(), CAudioRenderManager::kNoJobs);
}

} // namespace

namespace {

// The timeline's output over one second with two stretches of content.
class RenderManagerByOutput : public RenderManager {
protected:
    // The base comes first, as it brings up the objects the content is set into. The aliases split
    // the second at 0.25, which is sample 12000, and each has its own id.
    void SetUp() override
    {
        RenderManager::SetUp();
        output.span = Span(0, 48000);
        output.aliases.AddAlias({0.0, 0.25, 0.0, GUID{0xA1}});
        output.aliases.AddAlias({0.25, 1.0, 0.0, GUID{0xB2}});
        ASSERT_EQ(KQContentSetContent(&project), S_OK);
    }
    void TearDown() override
    {
        // The project is a member of this fixture, so the global content must let go of it before
        // the control and the fixture are taken down.
        KQContentSetContent(nullptr);
        RenderManager::TearDown();
    }
    // Names the output by id and a time in seconds, with no port, span or layout. The manager has
    // to find all three through the current content.
    HRESULT AddOutput(const GUID& id, double time, IUnknown* client)
    {
        const sonvar::tagKQRenderOutputRef ref{id, time};
        return manager->AddRenderJob(nullptr, client, nullptr, nullptr, &ref, nullptr);
    }
    Project project;
    // Refers into project and so must be declared after it.
    TimelineOutput& output = project.top.output;
};

TEST_F(RenderManagerByOutput, AnOutputNamedByItsIdentityIsRenderedOverItsSpanWithItsLayout)
{
    RenderClient first, second;
    ASSERT_EQ(AddOutput(output.Identity(), 0.0, &first), S_OK);
    // The same output again is the same job.
    ASSERT_EQ(AddOutput(output.Identity(), 0.0, &second), S_OK);
    EXPECT_EQ(control->RenderManager().JobCount(), 1u);
    // The cache was asked for the output's channel from the span's start.
    ASSERT_EQ(project.answers.asked.size(), 2u);
    EXPECT_NE(project.answers.asked[0], GUID_NULL);
    EXPECT_EQ(project.answers.askedAt, 0.0);
    Render();
    EXPECT_EQ(first.told, 1);
    EXPECT_EQ(second.told, 1);
    EXPECT_EQ(first.status, S_OK);
    EXPECT_EQ(first.rendered, CKQTimeSpan(Span(0, 48000)));
    const auto files = WavFilesIn(folders[1]);
    ASSERT_EQ(files.size(), 1u);
    const sonvar_test::WavFile wav = sonvar_test::ReadWav(files[0]);
    EXPECT_EQ(wav.channels, 2);
    ASSERT_EQ(wav.samples.size(), 2u * 48000u);
    // Interleaved stereo: frame 30000, channel 1. The frame lies beyond the alias boundary at
    // 12000, so the file covers both stretches.
    EXPECT_NEAR(wav.samples[2 * 30000 + 1], OutputPort::Value(30000, 1) * 8388608.0, 2.0);
    // A rendering of a looked-up output is the cache's, not a clip of its own.
    EXPECT_TRUE(g_registered.empty());
}

TEST_F(RenderManagerByOutput, AStretchOfContentIsRenderedOverItsOwnAliasOnly)
{
    RenderClient client;
    // The time 0.5 lies inside the second stretch. The job takes that alias's full range, 0.25 s
    // to 1 s or samples 12000 to 48000, and does not start at the time given.
    ASSERT_EQ(AddOutput(GUID{0xB2}, 0.5, &client), S_OK);
    Render();
    EXPECT_EQ(client.status, S_OK);
    EXPECT_EQ(client.rendered, CKQTimeSpan(Span(12000, 48000)));
    ASSERT_FALSE(output.samples.requests.empty());
    EXPECT_EQ(output.samples.requests.front().first, 12000);
}

TEST_F(RenderManagerByOutput, AnOutputTheCacheHoldsWholeNeedsNoJob)
{
    // A rendering made before, kept in the cache storage.
    sonvar::tagAudioChannelFormat format = sonvar::DefaultChannelFormat(48000, 24);
    ComPtr<IKQHwAudioClip> clip;
    ASSERT_EQ(control->Stores().At(1)->Open(L"cached", sonvar::kClipOpenCreate, &format, sonvar::CLSID_SonvarWavParser,
                                            clip.put()),
              S_OK);
    // A plain pointer is stored here, so `clip` above must stay alive for as long as the cache
    // double may hand it out.
    project.answers.clip = clip.get();
    project.answers.cachedSeconds = 1.0;
    RenderClient client;
    // S_FALSE means success with no job made. The client is told during the call itself, with the
    // cached clip and its span, and no run is needed.
    EXPECT_EQ(AddOutput(output.Identity(), 0.0, &client), S_FALSE);
    EXPECT_EQ(control->RenderManager().JobCount(), 0u);
    EXPECT_EQ(client.told, 1);
    EXPECT_EQ(client.status, S_FALSE);
    EXPECT_TRUE(client.gotClip);
    EXPECT_EQ(client.rendered, CKQTimeSpan(Span(0, 48000)));
    // A rendering of part of the span does not spare the job.
    project.answers.cachedSeconds = 0.5;
    EXPECT_EQ(AddOutput(output.Identity(), 0.0, &client), S_OK);
    EXPECT_EQ(control->RenderManager().JobCount(), 1u);
    ASSERT_EQ(manager->CancelRendering(), S_OK);
    // Told once for the cached clip and once for the cancelled job.
    EXPECT_EQ(client.told, 2);
    EXPECT_EQ(client.status, E_ABORT);
}

TEST_F(RenderManagerByOutput, UnknownOutputsAndLayoutsAreRefused)
{
    RenderClient client;
    // An id that matches neither an alias nor the whole output, then the null id.
    EXPECT_EQ(AddOutput(GUID{0xC3}, 0.0, &client), E_INVALIDARG);
    EXPECT_EQ(AddOutput(GUID_NULL, 0.0, &client), E_INVALIDARG);
    output.layout = CAudioChannelConfig{9, 0};
    EXPECT_EQ(AddOutput(output.Identity(), 0.0, &client), E_INVALIDARG);
    // The valid layout is put back, so the next refusal can come only from the empty span.
    output.layout = CAudioChannelConfig{2, 3};
    output.span = Span(4800, 4800);
    EXPECT_EQ(AddOutput(GUID{0xA1}, 0.0, &client), E_INVALIDARG);
    EXPECT_EQ(control->RenderManager().JobCount(), 0u);
    // A refused call is answered by its return value alone; the client is not notified as well.
    EXPECT_EQ(client.told, 0);
}

} // namespace

// What the mixer's tests share: an application on Qt's offscreen platform
// with the process objects of the audio tests (current properties, notifier,
// sync manager), an animation-undo object that records the edits the tracks
// pass on, and a timeline of three tracks with an undo manager.
#pragma once

#include "app_state_support.h"

#include "audio_track.h"

#include <corbel/anim_undo.h>
#include <corbel/animation_curves.h>
#include <corbel/kq_anim.h>
#include <corbel/node_time.h>
#include <corbel/running_mode.h>
#include <corbel/undo.h>
#include <platform/module.h>
#include <platform/text.h>
#include <sonvar/audio_source.h>
#include <sonvar/audio_views.h>
#include <wickel/windows.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/sync_doubles.h>

#include <QApplication>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace sonvar_test {

// The animation-undo object: each edit it is asked for, with the component
// it names and the parameters.
class AnimUndoDouble final : public tovaline_test::FixtureObject<IKqAnimUndo2> {
public:
    // One logged edit. The slot is the number the logging method passes to Log, which tells a
    // SetKey (6) from a RemoveKey (7). The component is a borrowed pointer with no reference
    // taken, so compare it with a live object and don't call through it later.
    struct Call {
        int slot;
        IUnknown* component;
        std::vector<LONG> ids;
        std::vector<double> values;
    };
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKqAnimUndo && iid != IID_IKqAnimUndo2)
            return E_NOINTERFACE;
        *out = static_cast<IKqAnimUndo2*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Reserved3() override { return S_OK; }
    // Opening and closing a complex event are logged like edits, with a null component and empty
    // vectors, so a test can check which edits fall between a 4 and a 5.
    STDMETHODIMP OpenComplexEvent() override { return Log(4, nullptr, nullptr, nullptr, 0); }
    STDMETHODIMP CloseComplexEvent() override { return Log(5, nullptr, nullptr, nullptr, 0); }
    // The time and the last LONG are dropped here; a Call can't tell a test when a key was set.
    STDMETHODIMP SetKey(IUnknown* component, double, LONG* ids, double* values, ULONG count, LONG) override
    {
        return Log(6, component, ids, values, count);
    }
    // Removals pass a null values array, so their Call has ids but an empty values vector.
    STDMETHODIMP RemoveKey(IUnknown* component, double, LONG* ids, ULONG count, LONG) override
    {
        return Log(7, component, ids, nullptr, count);
    }
    STDMETHODIMP RemoveAnimation(IUnknown* component, double, LONG* ids, ULONG count) override
    {
        return Log(8, component, ids, nullptr, count);
    }
    // This and ReplaceAnimation fail without a log entry, so a track that tries them leaves no
    // trace in calls.
    STDMETHODIMP AutoSetKey(IUnknown*, double, LONG*, double*, ULONG, LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP ReplaceAnimation(IUnknown*, double, LONG*, IUnknown*) override { return E_NOTIMPL; }
    // Logged as 11 and not as 8, which keeps it distinct from RemoveAnimation although the
    // arguments are the same.
    STDMETHODIMP RemoveAnimationClassic(IUnknown* component, double, LONG* ids, ULONG count) override
    {
        return Log(11, component, ids, nullptr, count);
    }
    std::vector<Call> calls;

private:
    // Copies the arrays, because the caller's buffers need not outlive the call. A SetKey of one
    // id 2001 with value -6.0 becomes {6, component, {2001}, {-6.0}}; a null array gives an empty
    // vector whatever the count.
    HRESULT Log(int slot, IUnknown* component, const LONG* ids, const double* values, ULONG count)
    {
        Call call{slot, component, {}, {}};
        for (ULONG i = 0; ids && i < count; ++i)
            call.ids.push_back(ids[i]);
        for (ULONG i = 0; values && i < count; ++i)
            call.values.push_back(values[i]);
        calls.push_back(call);
        return S_OK;
    }
};

// Returns a reference to the static pointer, so the fixture sets it by assignment. It has to be
// global because MakeAnimUndo is passed as a plain function pointer and carries no fixture with
// it.
inline AnimUndoDouble*& ServedAnimUndo()
{
    static AnimUndoDouble* served = nullptr;
    return served;
}

using ObjectMaker = HRESULT (*)(REFCLSID, REFIID, void**);

// What a test serves besides the animation-undo object (classes it names
// in the registry with ServeTestClass).
inline ObjectMaker& ServedOthers()
{
    // Null unless a test assigns it; MakeAnimUndo then refuses every class but the animation-undo
    // one.
    static ObjectMaker served = nullptr;
    return served;
}

// The creator given to the test server module. It routes by class id: CLSID_KqAnimUndo is answered
// by the fixture's one shared object, anything else goes to ServedOthers().
inline HRESULT MakeAnimUndo(REFCLSID clsid, REFIID iid, void** out)
{
    if (clsid != CLSID_KqAnimUndo)
        return ServedOthers() ? ServedOthers()(clsid, iid, out) : CLASS_E_CLASSNOTAVAILABLE;
    // No new object is made: each creation yields another reference to the same double, so the
    // edits of all tracks land in one calls list.
    return ServedAnimUndo() ? ServedAnimUndo()->QueryInterface(iid, out) : CLASS_E_CLASSNOTAVAILABLE;
}

// Owns the process-wide setup. A derived fixture calls this SetUp before its own work and this
// TearDown after it, since widgets need the QApplication made here and must be gone before it is
// destroyed.
class MixerTest : public AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        // Must precede the QApplication, which picks its platform plugin while it is constructed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because QApplication keeps references to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "sonvar_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
        sync = new tovaline_test::SyncManagerDouble();
        ASSERT_EQ(sync->Install(), S_OK);
        ServeAnimUndo();
    }
    void TearDown() override
    {
        // The application goes first, while the sync manager and the base fixture's objects still
        // exist.
        app.reset();
        sync->Release();
        AppStateTest::TearDown();
        // Null when the library failed to load, in which case there is no creator to withdraw.
        if (testServer) {
            // The creator is withdrawn before the module is let go, so a module that stays loaded
            // keeps no pointer to MakeAnimUndo.
            platform::ProcAs<void (*)(decltype(&MakeAnimUndo))>(testServer, "pendra_test_set_effect_creator")(nullptr);
            FreeLibrary(testServer);
        }
        // The pointer refers to a member of this fixture and would dangle in the next test.
        ServedAnimUndo() = nullptr;
        ServedOthers() = nullptr;
    }
    // The class is made by the test server module, with ServedOthers().
    static void ServeTestClass(REFCLSID clsid)
    {
        // A GUID in braces takes 38 characters and the terminator one more, so 40 is enough.
        wchar_t text[40];
        StringFromGUID2(clsid, text, 40);
        tovaline_test::SetRegistryString(
            HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + text + L"\\InprocServer32", nullptr,
            platform::FromUtf8(std::string(TOVALINE_BIN_DIR "/") + "libpendra_test_effects.so"));
    }
    // The tracks make their animation-undo object through the framework's test server.
    void ServeAnimUndo()
    {
        // Set before the creator is installed, so the module can't ask for the object while there
        // is none to serve.
        ServedAnimUndo() = &animUndo;
        const std::wstring module = platform::FromUtf8(std::string(TOVALINE_BIN_DIR "/") + "libpendra_test_effects.so");
        testServer = LoadLibraryW(module.c_str());
        ASSERT_TRUE(testServer);
        platform::ProcAs<void (*)(decltype(&MakeAnimUndo))>(testServer, "pendra_test_set_effect_creator")(&MakeAnimUndo);
        wchar_t text[40];
        StringFromGUID2(CLSID_KqAnimUndo, text, 40);
        // The registry names the same path that was loaded above, so creating the class reaches
        // the module that already holds the creator.
        tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + text + L"\\InprocServer32",
                                         nullptr, module);
    }

    std::unique_ptr<QApplication> app;
    tovaline_test::SyncManagerDouble* sync = nullptr;
    AnimUndoDouble animUndo;
    HMODULE testServer = nullptr;
};

// The audio timeline: its tracks, its output format and its own output strip.
class TimelineDouble final : public IMFTimeline,
                             public IKQAudioSource,
                             public IAudioStripView,
                             public IAudioSelectionProvider {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // IUnknown is always answered through the IMFTimeline base. The class inherits IUnknown
        // four times, and COM identity requires one and the same pointer for each such query.
        if (iid == IID_IUnknown || iid == IID_IMFTimeline)
            *out = static_cast<IMFTimeline*>(this);
        else if (iid == IID_IKQAudioSource)
            *out = static_cast<IKQAudioSource*>(this);
        else if (iid == IID_IAudioStripView)
            *out = static_cast<IAudioStripView*>(this);
        else if (iid == IID_IAudioSelectionProvider)
            *out = static_cast<IAudioSelectionProvider*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Reaching zero deletes nothing: the double is a plain member of the fixture, and the count is
    // only bookkeeping.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // The track collection.
    STDMETHODIMP GetNumTracks(ULONG* count) override
    {
        *count = static_cast<ULONG>(tracks.size());
        return S_OK;
    }
    STDMETHODIMP GetTrack(ULONG index, REFIID riid, IUnknown** track) override
    {
        *track = nullptr;
        if (index >= tracks.size())
            return E_INVALIDARG;
        // The caller receives its own reference. With three tracks, indexes 0 to 2 succeed, while
        // 3 gives E_INVALIDARG and a null track.
        return tracks[index]->QueryInterface(riid, reinterpret_cast<void**>(track));
    }
    STDMETHODIMP InsertTrack(ULONG, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveTrack(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTrackSpan(IUnknown*, tagKQTIMESPAN*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTrackSpan(IUnknown*, tagKQTIMESPAN*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTrackMask(IUnknown*, IEnumKQTimeSpans**) override { return E_NOTIMPL; }
    STDMETHODIMP SetTrackMask(IUnknown*, tagTIMEMASKMODE, ULONG, const double*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTrackMask(IUnknown*, tagTIMEMASKMODE, tagKQTIMESPAN*) override { return E_NOTIMPL; }
    STDMETHODIMP Invalidate(ULONG, tagKQTIMESPAN*) override { return E_NOTIMPL; }
    // The output format.
    STDMETHODIMP GetFormat(CAudioChannelConfig* layout) override
    {
        *layout = format;
        return S_OK;
    }
    STDMETHODIMP SetFormat(const CAudioChannelConfig* layout) override
    {
        // Only the stored format changes; the tracks keep the output format they were given in
        // AddTrack.
        format = *layout;
        return S_OK;
    }
    STDMETHODIMP IsAvailableAtRate(double) override { return E_NOTIMPL; }
    STDMETHODIMP ConvertToRate(double) override { return E_NOTIMPL; }
    STDMETHODIMP IsWaveformAvailable() override { return E_NOTIMPL; }
    STDMETHODIMP GenerateWaveform() override { return E_NOTIMPL; }
    STDMETHODIMP ReadAudio(double, const tagKQTIME*, IKQAudio**) override { return E_NOTIMPL; }
    STDMETHODIMP GetSpan(tagKQTIMESPAN*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAliases(IKQEnumGraphDataAliases**) override { return E_NOTIMPL; }
    // The output strip.
    STDMETHODIMP CreateStripView(HWND, HWND* out) override
    {
        // The widget is made on the first call and reused until DestroyStripView, so repeated
        // calls return the same window. The parent argument is ignored and the widget stays
        // top-level.
        if (!output) {
            output = std::make_unique<QWidget>();
            output->resize(120, 520);
        }
        *out = KQCtlWindowFromWidget(output.get());
        return S_OK;
    }
    STDMETHODIMP DestroyStripView() override
    {
        output.reset();
        return S_OK;
    }
    STDMETHODIMP UpdateAtTime(double, ULONG) override { return S_OK; }
    // The effect selection of the tracks changed.
    STDMETHODIMP SelectionChanged() override
    {
        ++selectionChanges;
        return S_OK;
    }
    int selectionChanges = 0;

    // Each entry holds one reference, which TimelineTest::TearDown releases; this class never
    // does.
    std::vector<IUnknown*> tracks;
    CAudioChannelConfig format{6, 0x3F};
    std::unique_ptr<QWidget> output;
    ULONG refs = 1;
};

class UndoManagerDouble final : public tovaline_test::OwnedDouble<IKqUndoManager> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQGeneric && iid != IID_IKqUndoManager)
            return E_NOINTERFACE;
        *out = static_cast<IKqUndoManager*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP Clear() override { return S_OK; }
    // Recording is off here: an event goes straight back to its client.
    STDMETHODIMP AddEvent(IKqUndoClient* client, tagKqUndoEvent* event) override
    {
        // The event is released during the call and never stored, so nothing here can be undone.
        if (client && event)
            client->ReleaseEvent(event);
        return KQ_S_UNDO_DISABLED;
    }
    STDMETHODIMP RemoveClientEvents(IKqUndoClient*) override { return S_OK; }
    STDMETHODIMP RemoveEventsOfType(const GUID*) override { return S_OK; }
    STDMETHODIMP OpenComplexEvent(const wchar_t*, IKQUndoClientComplex*) override
    {
        // Brackets record the nesting of complex events: two in a row read "()()", one inside
        // another "(())". The name and client are not kept.
        events.push_back('(');
        return S_OK;
    }
    STDMETHODIMP CloseComplexEvent() override
    {
        events.push_back(')');
        return S_OK;
    }
    STDMETHODIMP_(BOOL) IsBusy() override { return FALSE; }
    STDMETHODIMP DiscardRedo() override { return S_OK; }
    STDMETHODIMP CancelComplexEvent() override { return S_OK; }
    std::string events;
};

// A timeline of three tracks (mono, stereo, 6-channel) on a 5.1 mix, found
// through "KQ Timeline Alternate", with the undo manager.
class TimelineTest : public MixerTest {
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        wchar_t text[40];
        StringFromGUID2(CLSID_KQVarDoubleToDouble, text, 40);
        tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + text + L"\\InprocServer32",
                                         nullptr,
                                         platform::FromUtf8(std::string(TOVALINE_BIN_DIR "/") + "libdovrik.so"));
        undo = new UndoManagerDouble();
        // The manager is installed before any track is created, so the tracks find it from the
        // start.
        ASSERT_EQ(KQSetGenericObject(CLSID_KqUndoManager, FALSE, static_cast<IKQGeneric*>(undo)), S_OK);
        const CAudioChannelConfig layouts[3] = {{1, 0}, {2, 0x3}, {6, 0x3F}};
        const CAudioChannelConfig mix(6, 0x3F);
        for (const CAudioChannelConfig& layout : layouts)
            AddTrack(layout, mix);
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_UNKNOWN;
        // The variant borrows the pointer: no AddRef is made and VariantClear is not called, so
        // the counts stay balanced.
        value.punkVal = static_cast<IMFTimeline*>(&timeline);
        m_ambient->SetRuntimeValue(L"KQ Timeline Alternate", &value);
    }
    void TearDown() override
    {
        // The timeline is withdrawn first, so nobody can look it up while its tracks are being
        // released.
        m_ambient->SetRuntimeValue(L"KQ Timeline Alternate", nullptr);
        for (IUnknown* track : timeline.tracks)
            track->Release();
        timeline.tracks.clear();
        // These pointers own nothing and are stale once the list's references are gone.
        objects.clear();
        // The output widget must be destroyed before the base TearDown destroys the QApplication.
        timeline.output.reset();
        MixerTest::TearDown();
        undo->Release();
    }
    sonvar::CAudioTrack* AddTrack(const CAudioChannelConfig& source, const CAudioChannelConfig& mix)
    {
        auto* track = new sonvar::CAudioTrack();
        track->SetSourceChannelConfig(&source);
        track->SetOutputFormat(&mix);
        IUnknown* unknown = nullptr;
        track->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
        // Drops the creation reference, leaving the one from QueryInterface, which the timeline's
        // list now owns. The returned pointer is valid until TearDown.
        track->Release();
        timeline.tracks.push_back(unknown);
        objects.push_back(track);
        return track;
    }
    // There is no bounds check. After SetUp, 0 is the mono track, 1 the stereo and 2 the 6-channel
    // one; tracks a test adds follow from 3.
    sonvar::CAudioTrack* TrackAt(std::size_t i) { return objects[i]; }
    void KeyGain(std::size_t track, double time, double value)
    {
        platform::ComPtr<IKqAnim> anim;
        ASSERT_EQ(TrackAt(track)->QueryInterface(IID_IKqAnim, anim.put_void()), S_OK);
        // SetKey takes parallel arrays of ids and values; with a count of 1, the addresses of
        // single variables serve.
        const DISPID gain = 2001;
        ASSERT_EQ(anim->SetKey(time, &gain, &value, 1, 0), S_OK);
    }

    TimelineDouble timeline;
    std::vector<sonvar::CAudioTrack*> objects; // held by the timeline's list
    UndoManagerDouble* undo = nullptr;
};

} // namespace sonvar_test

// Presets: the preset helper that applies a preset to objects (in place, by
// replacement through their parents, by new hosts, or through the plug-ins
// of hosts), and the property frame's save, load, undo and names.
#include "preset_doubles.h"
#include "property_frame_fixture.h"

#include <tamsk/control_ids.h>
#include <tamsk/preset_helper.h>
#include <tamsk/property_frame.h>

#include <corbel/presets.h>

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/running_mode.h>
#include <corbel/selection_helpers.h>
#include <pendra/expression_exposure.h>
#include <platform/file.h>
#include <platform/text.h>

#include <tovaline_testing/offscreen_app.h>
#include <tovaline_testing/temp_folder.h>

#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::ComPtr;
using tamsk_test::Announcement;
using tamsk_test::FakePreset;
using tamsk_test::kBlurClass;
using tamsk_test::kEffectFamily;
using tamsk_test::kGlowClass;
using tamsk_test::kOtherFamily;
using tamsk_test::PresetParent;
using tamsk_test::PresetTarget;

// Classes of the test's own: two plug-ins, a host and the special classes.
constexpr GUID kPlugInP = {0x6B1E2A31, 0x0C4D, 0x4E5F, {0x8A, 0x9B, 0x1C, 0x2D, 0x3E, 0x4F, 0x50, 0x01}};
// Nothing in the ids tells a plug-in from a host: the tables filled in SetUp and the flags set in
// Make do.
constexpr GUID kPlugInQ = {0x6B1E2A31, 0x0C4D, 0x4E5F, {0x8A, 0x9B, 0x1C, 0x2D, 0x3E, 0x4F, 0x50, 0x02}};
constexpr GUID kHostClass = {0x6B1E2A31, 0x0C4D, 0x4E5F, {0x8A, 0x9B, 0x1C, 0x2D, 0x3E, 0x4F, 0x50, 0x03}};
constexpr GUID kExclusive = CLSID_KQPresetExclusiveClass;
constexpr GUID kGroup = CLSID_KQGroupOperator;
constexpr GUID kNewPlugInOnly = CLSID_KQNewPlugInOnly;
constexpr GUID kDroppedEvents = {0xD96B640D, 0x0336, 0x11D3, {0xA9, 0x7E, 0x00, 0xA0, 0xC9, 0xAC, 0x17, 0x4C}};

class PresetTest;
// Make is a plain static function that gets no context, so it reaches the running fixture through
// this pointer. SetUp sets it and TearDown clears it, so Make can create targets only in between.
PresetTest* g_presetTest = nullptr;

// The frame over the test's browsers: the storage and the preset they answer, and the change codes it gets.
class PresetFrame : public tamsk_test::TestFrame {
public:
    // Gives the frame the two preset buttons, marked with their control ids, so that Control(id)
    // can find them. Without them Enabled and Click would have nothing to act on. Each is a Qt
    // child of the frame and is deleted with it.
    PresetFrame()
    {
        for (int id : {tamsk::frame_ids::SavePreset, tamsk::frame_ids::LoadPreset}) {
            auto* button = new QPushButton(this);
            tamsk::SetControlId(button, id);
        }
    }
    HRESULT GetPresetName(CString& name) override { return CKqPropertyFrame::GetPresetName(name); }
    using CKqPropertyFrame::GetPresetName;
    // Replaces the save browser unless useBrowsers is set: the folder and name come from the
    // fields, the description is fixed. With the default name the saved file is Soft.Preset.
    HRESULT OnQueryPresetStorageInfo(CString& folder, CString& name, CString& description) override
    {
        if (!useBrowsers) {
            folder = storageFolder.c_str();
            name = storageName.c_str();
            description = L"soft edges";
            return S_OK;
        }
        return CKqPropertyFrame::OnQueryPresetStorageInfo(folder, name, description);
    }
    HRESULT OnQueryAndLoadPreset(IKQPreset** preset) override
    {
        // No chosen preset reads as a failed query. A chosen one is handed out with a reference of
        // its own, since the field itself holds none.
        if (!useBrowsers) {
            *preset = chosen;
            if (chosen)
                chosen->AddRef();
            return chosen ? S_OK : E_FAIL;
        }
        return CKqPropertyFrame::OnQueryAndLoadPreset(preset);
    }
    // Counted before the frame's own check, so a refused null preset counts as a load as well.
    HRESULT LoadThisPreset(IKQPreset* preset) override
    {
        ++loads;
        return CKqPropertyFrame::LoadThisPreset(preset);
    }
    HRESULT OnOnChanged(DISPID code) override
    {
        changes.push_back(code);
        return CKqPropertyFrame::OnOnChanged(code);
    }
    bool Enabled(int id) const { return Control(id)->isEnabled(); }
    void Click(int id) const { static_cast<QPushButton*>(Control(id))->click(); }
    void Enable(BOOL enable) { EnableControls(enable); }

    bool useBrowsers = false;
    std::wstring storageFolder;
    std::wstring storageName = L"Soft";
    IKQPreset* chosen = nullptr;
    int loads = 0;
    std::vector<DISPID> changes;
};

class PresetTest : public tamsk_test::PropertyFrameTest {
protected:
    // Builds the surroundings in a fixed order: the base fixture with its doubles, the registered
    // content module, the generic objects started anew, then the doubles and the current
    // properties put in their places. The ambient load state is set only once the current
    // properties object is there.
    void SetUp() override
    {
        PropertyFrameTest::SetUp();
        g_presetTest = this;
        // The content module serves the preset object, its undo client and the current properties.
        const std::string bin = TOVALINE_BIN_DIR;
        // The module is registered by a separate program, which is given the registry path of this
        // process so that classes created later are found there. The single quotes keep paths with
        // spaces whole.
        const std::string command = "'" + bin + "/tvregsvr' --registry '" + platform::ToUtf8(platform::RegistryPath()) +
                                    "' register '" + bin + "/libdovrik.so' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        KQTermGenericObjects();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        ASSERT_EQ(KQSetGenericObject(CLSID_KQFamiliesManager, FALSE, static_cast<IKQGeneric*>(families)), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQSelectionManager, FALSE, static_cast<IKQGeneric*>(selection)), S_OK);
        m_mode = KQGetRunningMode();
        KQSetRunningMode(KQRUNMODE_NOUI);
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, m_cpm.put_void()), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, m_cpm.get()), S_OK);
        // The fixture holds the reference from creation and gives it back in TearDown, after the
        // object has been taken out of its place.
        announcements = new tamsk_test::RecordingNotifier();
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(announcements)), S_OK);
        undo = new tamsk_test::RecordingUndoManager();
        ASSERT_EQ(KQSetGenericObject(CLSID_KqUndoManager, FALSE, static_cast<IKQGeneric*>(undo)), S_OK);
        families->members.push_back({kPlugInP, kEffectFamily});
        families->members.push_back({kPlugInQ, kEffectFamily});
        families->members.push_back({kGroup, kEffectFamily});
        families->hosts.push_back({kEffectFamily, kHostClass});
        for (const GUID& clsid : {kBlurClass, kGlowClass, kPlugInP, kPlugInQ, kHostClass, kGroup, kNewPlugInOnly})
            Serve(clsid, &Make);
        // The starting value 7 differs from 0 and from the 1 set during a load, so a test that
        // reads 7 afterwards knows the earlier value was put back and not merely cleared.
        ASSERT_TRUE(SUCCEEDED(CKQCPMHelper().SetRuntimeValue(tamsk::kPresetLoadState, 7L)));
        preset.family = kEffectFamily;
    }
    void TearDown() override
    {
        // Order matters: frames go first, while the objects removed below are still in place; the
        // events go back next, because clients and undo manager hold each other; the manager and
        // the notifier lose the fixture's reference only after the base has been torn down.
        DestroyFrames();
        // SetUp can stop at a failed assertion before this exists, hence the check.
        if (undo)
            undo->Drop();
        KQSetGenericObject(CLSID_KqUndoManager, FALSE, nullptr);
        KQSetGenericObject(CLSID_KqNotifier, FALSE, nullptr);
        KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, nullptr);
        PropertyFrameTest::TearDown();
        if (undo)
            undo->Release();
        if (announcements)
            announcements->Release();
        m_cpm.reset();
        KQSetRunningMode(m_mode);
        g_presetTest = nullptr;
    }

    // Every class served is a new object of the test's; plug-ins answer the effect face, hosts the host face.
    static HRESULT Make(REFCLSID clsid, REFIID iid, void** out)
    {
        // The child frame's class has its own maker; everything else becomes a PresetTarget. The
        // test comes before failCreation, so frames can still be made while other creation is made
        // to fail.
        if (clsid == tamsk_test::kChildFrameClass)
            return tamsk_test::MakeChildFrame(clsid, iid, out);
        if (g_presetTest->failCreation)
            return E_OUTOFMEMORY;
        // The fixture owns the new object and its count starts at 1; the query below adds the
        // caller's reference. A helper that lets go of everything brings refs back to 1, which the
        // replacement tests check.
        PresetTarget& made = g_presetTest->Target(clsid);
        made.isEffect = clsid == kPlugInP || clsid == kPlugInQ || clsid == kNewPlugInOnly;
        made.isHost = clsid == kHostClass;
        // Otherwise the frame would take a replacement it is given to inspect for a compound
        // effect.
        made.collapsible = false;
        g_presetTest->made.push_back(&made);
        return made.QueryInterface(iid, out);
    }

    // Objects are held by unique_ptr, so the returned reference stays good when the vector grows.
    // They live until the fixture is destroyed, after TearDown.
    PresetTarget& Target(const GUID& clsid, LONG state = 0)
    {
        m_targets.push_back(std::make_unique<PresetTarget>(clsid));
        m_targets.back()->state = state;
        return *m_targets.back();
    }
    // A host carrying a plug-in of `plugIn`.
    PresetTarget& Host(const GUID& plugIn)
    {
        PresetTarget& host = Target(kHostClass);
        host.isHost = true;
        PresetTarget& carried = Target(plugIn);
        carried.isEffect = true;
        host.SetEffect(carried.Unk());
        host.plugInsSet = 0;
        return host;
    }
    PresetParent& Parent()
    {
        m_parents.push_back(std::make_unique<PresetParent>());
        return *m_parents.back();
    }
    // Sets only the child's side. A wrapper's own child field has to be filled separately, as the
    // wrapped effect test does.
    static void Adopt(PresetParent& parent, std::initializer_list<PresetTarget*> children)
    {
        for (PresetTarget* child : children)
            child->parent = parent.Unk();
    }
    // The class goes to LoadPreset by pointer and can come back changed, so a local copy is passed
    // and its final value returned through out for tests that ask. A non-zero force makes the
    // group operator be replaced where it would otherwise be loaded in place.
    HRESULT Load(std::initializer_list<PresetTarget*> given, GUID objectClass, int force = 0, GUID* out = nullptr)
    {
        std::vector<IUnknown*> objects;
        for (PresetTarget* target : given)
            objects.push_back(target->Unk());
        GUID inOut = objectClass;
        const HRESULT hr = CPresetHelper::LoadPreset(&preset, kEffectFamily, objects.data(),
                                                     static_cast<ULONG>(objects.size()), &inOut, L"unused", force);
        if (out)
            *out = inOut;
        return hr;
    }
    std::vector<std::wstring> Names() const
    {
        std::vector<std::wstring> names;
        for (const Announcement& seen : announcements->announced)
            names.push_back(seen.name);
        return names;
    }
    static std::vector<std::wstring> PrePost() { return {L"PreLoadPreset", L"PostLoadPreset"}; }
    // Answers the next message box with OK and keeps its text.
    void AnswerMessage()
    {
        // The box is modal and would block the test, so this has to be called before the step that
        // shows it. The interactive mode stays on until TearDown restores the saved one.
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
        tovaline_test::WhenModalShown<QMessageBox>([this](QMessageBox& box) {
            messages.push_back(box.text().toStdWString());
            box.button(QMessageBox::Ok)->click();
        });
    }
    // EXPECT is used since a fatal ASSERT cannot be used in a function that returns a value. The
    // fixture keeps the frame's first reference for DestroyFrames. Host() without arguments is the
    // base fixture's own, not the plug-in host made above.
    PresetFrame* MakePresetFrame()
    {
        auto* frame = new PresetFrame();
        m_presetFrames.push_back(frame);
        EXPECT_EQ(frame->CreateChild(tamsk_test::kChildFrameClass), S_OK);
        EXPECT_EQ(frame->InspectorFace()->SetFamily(kEffectFamily), S_OK);
        EXPECT_EQ(frame->FrameFace()->Activate(&Host(), 5, 6, 0, FALSE), S_OK);
        return frame;
    }
    static HRESULT Inspect(PresetFrame* frame, std::initializer_list<PresetTarget*> given)
    {
        std::vector<IUnknown*> objects;
        for (PresetTarget* target : given)
            objects.push_back(target->Unk());
        return frame->FrameFace()->SetObjects(static_cast<ULONG>(objects.size()), objects.data(), 0, nullptr,
                                              nullptr);
    }
    void DestroyFrames()
    {
        for (PresetFrame* frame : m_presetFrames) {
            // Deactivated before the fixture's reference goes. The list is emptied afterwards, so
            // a test may call this itself and TearDown's call then finds nothing to do.
            frame->FrameFace()->Deactivate();
            frame->FrameFace()->Release();
        }
        m_presetFrames.clear();
    }
    using PropertyFrameTest::Host;

    // One preset for the whole test: its records add up over several loads and loop rounds, so
    // tests count entries in total or look at the latest.
    FakePreset preset;
    tamsk_test::RecordingNotifier* announcements = nullptr;
    tamsk_test::RecordingUndoManager* undo = nullptr;
    std::vector<PresetTarget*> made;
    std::vector<std::wstring> messages;
    bool failCreation = false;

private:
    ComPtr<IKqCurrentProperties> m_cpm;
    KQRunningMode m_mode = KQRUNMODE_INTERACTIVE;
    std::vector<std::unique_ptr<PresetTarget>> m_targets;
    std::vector<std::unique_ptr<PresetParent>> m_parents;

protected:
    std::vector<PresetFrame*> m_presetFrames;
};

// ---- The preset helper: in place ----------------------------------------------------------------

class PresetHelperInPlace : public PresetTest {};

// Preset and objects share kBlurClass, so the helper loads in place: nothing is created, exchanged
// or collapsed. The load state goes 7, 1, 7, and both announcements list the same two objects.
TEST_F(PresetHelperInPlace, APresetOfTheObjectsClassLoadsEachBetweenTheAnnouncementsWithTheLoadStateSet)
{
    PresetParent& parent = Parent();
    PresetTarget& a = Target(kBlurClass, 1);
    PresetTarget& b = Target(kBlurClass, 2);
    Adopt(parent, {&a, &b});
    preset.exact = preset.creatable = kBlurClass;
    preset.state = 42;
    const ULONG refs = a.refs;

    EXPECT_EQ(Load({&a, &b}, kBlurClass), S_OK);
    EXPECT_EQ(a.state, 42);
    EXPECT_EQ(b.state, 42);
    EXPECT_EQ(preset.loadedInto, (std::vector<IUnknown*>{a.Unk(), b.Unk()}));
    // Each object is told first, with 3, that a preset load is coming.
    EXPECT_EQ(a.loadingNotices, std::vector<LONG>{3});
    EXPECT_EQ(b.loadingNotices, std::vector<LONG>{3});
    // "Preset Load State" is 1 only between the two announcements, then back to what it was.
    EXPECT_EQ(Names(), PrePost());
    EXPECT_EQ(announcements->announced[0].loadState, 7);
    EXPECT_EQ(preset.loadStates, (std::vector<long>{1, 1}));
    EXPECT_EQ(announcements->announced[1].loadState, 7);
    EXPECT_EQ(tamsk_test::CurrentPresetLoadState(), 7);
    for (const Announcement& seen : announcements->announced)
        EXPECT_EQ(seen.objects, (std::vector<IUnknown*>{a.Unk(), b.Unk()}));
    // Deactivated before the load, activated after; nothing collapsed or replaced.
    EXPECT_EQ(a.events, (std::vector<std::wstring>{L"deactivate", L"activate"}));
    EXPECT_EQ(a.collapses + b.collapses, 0);
    EXPECT_TRUE(parent.replaced.empty());
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(a.refs, refs);
}

TEST_F(PresetHelperInPlace, TheGroupOperatorIsReplacedOnlyWhenForced)
{
    // Preset and object have the same class in both rounds, so only force differs: at 0 the group
    // itself goes from 1 to 5, at 1 it keeps 1 while a new object gets 5 and takes its place.
    for (int force : {0, 1}) {
        SCOPED_TRACE(force);
        made.clear();
        PresetParent& parent = Parent();
        PresetTarget& group = Target(kGroup, 1);
        Adopt(parent, {&group});
        preset.exact = preset.creatable = kGroup;
        preset.state = 5;
        EXPECT_EQ(Load({&group}, kGroup, force), S_OK);
        if (force) {
            ASSERT_EQ(made.size(), 1u);
            EXPECT_EQ(group.state, 1);
            EXPECT_EQ(made[0]->state, 5);
            EXPECT_EQ(parent.replaced.size(), 1u);
            EXPECT_EQ(group.collapses, 1);
        } else {
            EXPECT_TRUE(made.empty());
            EXPECT_EQ(group.state, 5);
            EXPECT_EQ(group.collapses, 0);
        }
    }
}

TEST_F(PresetHelperInPlace, TheFirstFailingLoadIsTheResultAndTheObjectsBeforeItKeepTheirState)
{
    PresetTarget& a = Target(kBlurClass, 1);
    preset.exact = preset.creatable = kBlurClass;
    preset.state = 8;
    IUnknown* objects[] = {a.Unk(), a.Unk()};
    EXPECT_EQ(CPresetHelper::LoadObjectsWithPreset(&preset, objects, 2), S_OK);
    preset.loadResult = E_ACCESSDENIED;
    EXPECT_EQ(CPresetHelper::LoadObjectsWithPreset(&preset, objects, 2), E_ACCESSDENIED);
    // Two attempts from the first call and one from the second, which stops at its first failure:
    // 2 + 1 = 3.
    EXPECT_EQ(preset.loadedInto.size(), 3u);
    EXPECT_EQ(a.state, 8);
    // Bad arguments are found before any load, so even the valid first object is left alone and
    // the count stays at 3.
    IUnknown* withNull[] = {a.Unk(), nullptr};
    EXPECT_EQ(CPresetHelper::LoadObjectsWithPreset(&preset, withNull, 2), E_POINTER);
    EXPECT_EQ(CPresetHelper::LoadObjectsWithPreset(nullptr, objects, 2), E_POINTER);
    EXPECT_EQ(preset.loadedInto.size(), 3u);
}

// ---- The preset helper: replacement -------------------------------------------------------------

class PresetHelperReplacement : public PresetTest {};

TEST_F(PresetHelperReplacement, APresetOfAnotherClassReplacesEachObjectThroughItsParent)
{
    PresetParent& parent = Parent();
    PresetTarget& a = Target(kBlurClass, 1);
    PresetTarget& b = Target(kBlurClass, 2);
    Adopt(parent, {&a, &b});
    preset.exact = preset.creatable = kGlowClass;
    preset.state = 9;

    EXPECT_EQ(Load({&a, &b}, kBlurClass), S_OK);
    ASSERT_EQ(made.size(), 2u);
    ASSERT_EQ(parent.replaced.size(), 2u);
    EXPECT_EQ(parent.replaced[0], std::make_pair(a.Unk(), made[0]->Unk()));
    EXPECT_EQ(parent.replaced[1], std::make_pair(b.Unk(), made[1]->Unk()));
    EXPECT_EQ(made[0]->state, 9);
    EXPECT_EQ(made[1]->state, 9);
    EXPECT_EQ(a.state, 1);
    // The post-load announcement carries the replacements; the given objects are collapsed.
    EXPECT_EQ(Names(), PrePost());
    EXPECT_EQ(announcements->announced[0].objects, (std::vector<IUnknown*>{a.Unk(), b.Unk()}));
    EXPECT_EQ(announcements->announced[1].objects, (std::vector<IUnknown*>{made[0]->Unk(), made[1]->Unk()}));
    EXPECT_EQ(a.collapses, 1);
    EXPECT_EQ(b.collapses, 1);
    // The helper keeps no reference to what it made.
    EXPECT_EQ(made[0]->refs, 1u);
    EXPECT_EQ(made[1]->refs, 1u);
}

TEST_F(PresetHelperReplacement, AnObjectWithoutAParentShows532AndTheReplacementsMadeAreReported)
{
    PresetParent& parent = Parent();
    PresetTarget& a = Target(kBlurClass, 1);
    PresetTarget& orphan = Target(kBlurClass, 2);
    Adopt(parent, {&a});
    preset.exact = preset.creatable = kGlowClass;

    AnswerMessage();
    // The first object has already been replaced when the orphan fails, and that exchange stands.
    // The call returns E_NOTIMPL, shows one message and still sends the second announcement, with
    // made[0] as its single object.
    EXPECT_EQ(Load({&a, &orphan}, kBlurClass), E_NOTIMPL);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(L"cannot replace the one you are currently editing"), std::wstring::npos);
    ASSERT_EQ(parent.replaced.size(), 1u);
    EXPECT_EQ(parent.replaced[0].first, a.Unk());
    ASSERT_EQ(announcements->announced.size(), 2u);
    EXPECT_EQ(announcements->announced[1].objects, std::vector<IUnknown*>{made[0]->Unk()});
    EXPECT_EQ(tamsk_test::CurrentPresetLoadState(), 7);
}

TEST_F(PresetHelperReplacement, AParentThatRefusesGivesTheSameMessage)
{
    PresetParent& parent = Parent();
    // The parent is found but its ReplaceChild returns E_FAIL; the helper reports this as
    // E_NOTIMPL, just as for a missing parent.
    parent.refuse = true;
    PresetTarget& a = Target(kBlurClass, 1);
    Adopt(parent, {&a});
    preset.exact = preset.creatable = kGlowClass;
    AnswerMessage();
    EXPECT_EQ(Load({&a}, kBlurClass), E_NOTIMPL);
    EXPECT_EQ(messages.size(), 1u);
    // Nothing replaced: the post-load announcement has the given object.
    EXPECT_EQ(announcements->announced.back().objects, std::vector<IUnknown*>{a.Unk()});
}

TEST_F(PresetHelperReplacement, AnEffectPresetOnObjectsThatAreNotHostsComesInNewHostsOfTheFamily)
{
    PresetParent& parent = Parent();
    PresetTarget& a = Target(kBlurClass, 1);
    PresetTarget& b = Target(kBlurClass, 2);
    Adopt(parent, {&a, &b});
    // kPlugInP belongs to the effect family, whose host is kHostClass, so the blur objects give
    // way to new hosts that carry the plug-in, not to bare plug-ins.
    preset.exact = preset.creatable = kPlugInP;
    preset.state = 12;
    EXPECT_EQ(Load({&a, &b}, kBlurClass), S_OK);
    // The first plug-in, then a host and its plug-in for each object after it.
    ASSERT_EQ(parent.replaced.size(), 2u);
    // made mixes hosts and plug-ins, and the test fixes no creation order between them, so the
    // host is looked up by its pointer.
    for (const auto& [old, replacement] : parent.replaced) {
        PresetTarget* host = nullptr;
        for (PresetTarget* candidate : made)
            if (candidate->Unk() == replacement)
                host = candidate;
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->clsid, kHostClass);
        ComPtr<IPersistStream> plugIn;
        ASSERT_EQ(host->GetEffect(IID_IPersistStream, plugIn.put_void()), S_OK);
        CLSID clsid{};
        plugIn->GetClassID(&clsid);
        EXPECT_EQ(clsid, kPlugInP);
    }
    EXPECT_EQ(preset.loadedInto.size(), 2u);
    EXPECT_EQ(announcements->announced[1].objects.size(), 2u);
}

TEST_F(PresetHelperReplacement, AFailedCreationIsTheResultAndNothingIsReplaced)
{
    PresetParent& parent = Parent();
    PresetTarget& a = Target(kBlurClass, 1);
    Adopt(parent, {&a});
    preset.exact = preset.creatable = kGlowClass;
    // From here Make returns E_OUTOFMEMORY, and the helper passes that code on. The announcements
    // still come as a pair and the load state returns to 7.
    failCreation = true;
    EXPECT_EQ(Load({&a}, kBlurClass), E_OUTOFMEMORY);
    EXPECT_TRUE(parent.replaced.empty());
    EXPECT_EQ(Names(), PrePost());
    EXPECT_EQ(tamsk_test::CurrentPresetLoadState(), 7);
}

TEST_F(PresetHelperReplacement, TheStepsRefuseMissingArguments)
{
    PresetTarget& a = Target(kBlurClass);
    IUnknown* objects[] = {a.Unk()};
    // Each call below lacks one needed argument or has no objects. The list meant for replacements
    // must still be empty after the refusals.
    CKQTypedPtrArray<IUnknown*> none;
    EXPECT_EQ(CPresetHelper::ReplaceObjectsWithPreset(nullptr, &preset, objects, 1, none), E_UNEXPECTED);
    EXPECT_EQ(CPresetHelper::ReplaceObjectsWithPreset(a.Unk(), nullptr, objects, 1, none), E_UNEXPECTED);
    EXPECT_EQ(CPresetHelper::ReplaceObjectsWithNewHost(nullptr, &preset, kEffectFamily, objects, 1, none),
              E_UNEXPECTED);
    EXPECT_EQ(CPresetHelper::ReplaceObjectsWithPlugIn(a.Unk(), nullptr, objects, 1), E_UNEXPECTED);
    EXPECT_EQ(CPresetHelper::LoadObjectsWithPlugIn(nullptr, objects, 1), E_UNEXPECTED);
    // No objects is not an error here: there is nothing to load, and the answer is S_OK.
    EXPECT_EQ(CPresetHelper::LoadObjectsWithPlugIn(&preset, objects, 0), S_OK);
    EXPECT_EQ(none.GetSize(), 0);
}

// ---- The preset helper: plug-ins of hosts ----------------------------------------------------

class PresetHelperPlugIns : public PresetTest {};

TEST_F(PresetHelperPlugIns, AHostCarryingThePresetsClassLoadsItsPlugInElseGetsANewOne)
{
    struct Case {
        GUID carried;
        GUID presetClass;
        bool inPlace;
    };
    // Equal classes load in place, different ones bring a new plug-in, and kNewPlugInOnly gets a
    // new plug-in even though host and preset agree on the class.
    for (const Case& c : {Case{kPlugInP, kPlugInP, true}, Case{kPlugInQ, kPlugInP, false},
                          Case{kNewPlugInOnly, kNewPlugInOnly, false}}) {
        made.clear();
        PresetTarget& host = Host(c.carried);
        PresetTarget& second = Host(c.carried);
        auto* carried = static_cast<IUnknown*>(host.plugIn);
        preset.exact = preset.creatable = c.presetClass;
        preset.state = 33;
        GUID objectClass{};
        EXPECT_EQ(Load({&host, &second}, kHostClass, 0, &objectClass), S_OK);
        // The caller learns the class of the plug-in the first host carried.
        EXPECT_EQ(objectClass, c.carried);
        ComPtr<IPersistStream> now;
        ASSERT_EQ(host.GetEffect(IID_IPersistStream, now.put_void()), S_OK);
        // A PresetTarget gives its IPersistStream face as its IUnknown, so comparing these
        // pointers tells whether it is still the same object.
        EXPECT_EQ(now.get() == carried, c.inPlace);
        EXPECT_EQ(host.plugInsSet, c.inPlace ? 0 : 1);
        EXPECT_EQ(second.plugInsSet, c.inPlace ? 0 : 1);
        EXPECT_EQ(static_cast<PresetTarget*>(static_cast<IPersistStream*>(now.get()))->state, 33);
        // The hosts stay: the post-load announcement has them.
        EXPECT_EQ(announcements->announced.back().objects, (std::vector<IUnknown*>{host.Unk(), second.Unk()}));
        // Hosts are collapsed in each of the three cases, unlike plain objects loaded in place,
        // which are not.
        EXPECT_EQ(host.collapses, 1);
    }
}

// ---- The preset helper: refusals ----------------------------------------------------------------

class PresetHelperRefusals : public PresetTest {};

TEST_F(PresetHelperRefusals, APresetOfAnotherFamilyChangesNothingAnnouncesNothingAndCollapsesNothing)
{
    PresetParent& parent = Parent();
    PresetTarget& a = Target(kBlurClass, 1);
    Adopt(parent, {&a});
    // A wrong family ends the call with E_FAIL before the first announcement, unlike the refusal
    // of a prohibited class, where listeners hear both.
    preset.family = kOtherFamily;
    preset.exact = preset.creatable = kGlowClass;
    EXPECT_EQ(Load({&a}, kBlurClass), E_FAIL);
    EXPECT_TRUE(announcements->announced.empty());
    EXPECT_EQ(a.collapses, 0);
    EXPECT_TRUE(a.events.empty());
    EXPECT_TRUE(preset.loadedInto.empty());
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(tamsk_test::CurrentPresetLoadState(), 7);
}

TEST_F(PresetHelperRefusals, NoObjectsOrANullOneAreRefusedBeforeAnything)
{
    PresetTarget& a = Target(kBlurClass);
    GUID objectClass = kBlurClass;
    IUnknown* withNull[] = {a.Unk(), nullptr};
    // Three ways to be refused: no array, a null object in it, and no preset. The last call passes
    // a count of 1, so the null in the array is not what it trips over.
    EXPECT_EQ(CPresetHelper::LoadPreset(&preset, kEffectFamily, nullptr, 1, &objectClass, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(CPresetHelper::LoadPreset(&preset, kEffectFamily, withNull, 2, &objectClass, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(CPresetHelper::LoadPreset(nullptr, kEffectFamily, withNull, 1, &objectClass, nullptr, 0), E_INVALIDARG);
    EXPECT_TRUE(announcements->announced.empty());
}

TEST_F(PresetHelperRefusals, AnEffectTreeOfModeTwoKeepsTheExclusiveClassApart)
{
    struct Case {
        LONG mode;
        GUID objectClass;
        GUID presetClass;
        BOOL prohibited;
    };
    // In mode 2 the exclusive class mixes with no other: one side alone being exclusive is
    // prohibited, both being exclusive is not. The group operator is prohibited there too. Modes 1
    // and -1, the latter meaning no effect tree, let pairs through that mode 2 prohibits.
    const Case cases[] = {
        {2, kExclusive, kBlurClass, TRUE},  {2, kBlurClass, kExclusive, TRUE}, {2, kBlurClass, kGroup, TRUE},
        {2, kBlurClass, kGlowClass, FALSE}, {2, kExclusive, kExclusive, FALSE}, {1, kExclusive, kBlurClass, FALSE},
        {-1, kBlurClass, kExclusive, FALSE},
    };
    for (const Case& c : cases) {
        PresetParent& tree = Parent();
        tree.treeMode = c.mode;
        PresetTarget& object = Target(c.objectClass);
        Adopt(tree, {&object});
        IUnknown* objects[] = {object.Unk()};
        EXPECT_EQ(CPresetHelper::ProhibitSpecificCase(objects, 1, c.presetClass), c.prohibited)
            << c.mode << " " << platform::ToUtf8(platform::GuidToString(c.objectClass)) << " "
            << platform::ToUtf8(platform::GuidToString(c.presetClass));
    }
    // A host is judged by the class of its plug-in.
    PresetParent& tree = Parent();
    tree.treeMode = 2;
    // The host's own class is not the exclusive one; the plug-in it carries is, and that decides.
    PresetTarget& host = Host(kExclusive);
    Adopt(tree, {&host});
    IUnknown* hosts[] = {host.Unk()};
    EXPECT_TRUE(CPresetHelper::ProhibitSpecificCase(hosts, 1, kPlugInP));
}

TEST_F(PresetHelperRefusals, AProhibitedPresetIsNotImplementedBetweenTheAnnouncements)
{
    PresetParent& tree = Parent();
    tree.treeMode = 2;
    PresetTarget& a = Target(kBlurClass, 1);
    Adopt(tree, {&a});
    preset.exact = preset.creatable = kExclusive;
    // Unlike a foreign family, this refusal comes after the first announcement, so the second one
    // still follows and the load state is put back to 7.
    EXPECT_EQ(Load({&a}, kBlurClass), E_NOTIMPL);
    EXPECT_EQ(Names(), PrePost());
    EXPECT_TRUE(preset.loadedInto.empty());
    EXPECT_EQ(a.collapses, 0);
    EXPECT_EQ(tamsk_test::CurrentPresetLoadState(), 7);
}

// ---- The property frame's presets ---------------------------------------------------------------

class PropertyFramePresets : public PresetTest {
protected:
    void SetUp() override
    {
        PresetTest::SetUp();
        families->presetable = {kBlurClass, kGlowClass, kGroup};
    }
    // An inspected object, not taken for a compound effect.
    PresetTarget& Inspected(const GUID& clsid, LONG state = 0)
    {
        PresetTarget& target = Target(clsid, state);
        // The default would show the effect tree face, and the frame would then treat the object
        // as a compound effect.
        target.collapsible = false;
        return target;
    }
    static bool Sent5300(const PresetFrame* frame)
    {
        return std::find(frame->changes.begin(), frame->changes.end(), 5300) != frame->changes.end();
    }
};

TEST_F(PropertyFramePresets, TheButtonsAreOnForAPresetableClassOfAFamilyWhileTheControlsAreOnAndNothingIsBusy)
{
    PresetFrame* frame = MakePresetFrame();
    PresetTarget& blur = Inspected(kBlurClass);
    ASSERT_EQ(Inspect(frame, {&blur}), S_OK);
    EXPECT_EQ(frame->IsObjectPresetable(), S_OK);
    EXPECT_TRUE(frame->Enabled(tamsk::frame_ids::SavePreset));
    EXPECT_TRUE(frame->Enabled(tamsk::frame_ids::LoadPreset));

    frame->Enable(FALSE);
    EXPECT_FALSE(frame->Enabled(tamsk::frame_ids::SavePreset));
    frame->Enable(TRUE);
    VARIANT busy;
    VariantInit(&busy);
    // A busy value of 1 turns the buttons off, and 0 turns them on again without another
    // EnableControls.
    busy.vt = VT_I4;
    busy.lVal = 1;
    EXPECT_EQ(frame->OnPropertyChanged(L"Busy State Change", 0, &busy), S_OK);
    EXPECT_FALSE(frame->Enabled(tamsk::frame_ids::LoadPreset));
    busy.lVal = 0;
    EXPECT_EQ(frame->OnPropertyChanged(L"Busy State Change", 0, &busy), S_OK);
    EXPECT_TRUE(frame->Enabled(tamsk::frame_ids::LoadPreset));

    families->presetable.clear();
    EXPECT_EQ(frame->IsObjectPresetable(), S_FALSE);
    frame->Enable(TRUE);
    EXPECT_FALSE(frame->Enabled(tamsk::frame_ids::SavePreset));
    EXPECT_FALSE(frame->Enabled(tamsk::frame_ids::LoadPreset));

    families->presetable = {kBlurClass};
    // Here the class is presetable again, so it is the missing family alone that keeps the button
    // off.
    EXPECT_EQ(frame->InspectorFace()->SetFamily(GUID_NULL), S_OK);
    frame->Enable(TRUE);
    EXPECT_FALSE(frame->Enabled(tamsk::frame_ids::SavePreset));
}

TEST_F(PropertyFramePresets, ASavedPresetLoadsBackAsOneUndoableStep)
{
    const std::filesystem::path folder = tovaline_test::MakeTempFolder("tamsk_presets_saved");
    PresetFrame* frame = MakePresetFrame();
    // State 5 goes into the file, is overwritten with 9 and comes back with the load; undo then
    // returns 9 and redo 5.
    PresetTarget& blur = Inspected(kBlurClass, 5);
    blur.text = L"edge text";
    ASSERT_EQ(Inspect(frame, {&blur}), S_OK);
    frame->storageFolder = platform::FromNativePath(folder.string());
    frame->Click(tamsk::frame_ids::SavePreset);
    const std::filesystem::path file = folder / "Soft.Preset";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(Sent5300(frame));

    // The file keeps the description and the object's own text.
    ComPtr<IPersistFile> stored;
    // Read back through a preset object of its own, so the check covers what reached the file and
    // not what the frame still holds.
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQPreset, IID_IPersistFile, stored.put_void()), S_OK);
    ASSERT_EQ(stored->Load(platform::FromNativePath(file.string()).c_str(), STGM_SHARE_EXCLUSIVE), S_OK);
    ComPtr<IKQPreset> saved;
    ASSERT_EQ(stored->QueryInterface(IID_IKQPreset, saved.put_void()), S_OK);
    wchar_t text[64] = {};
    ULONG length = 64;
    ASSERT_TRUE(SUCCEEDED(saved->GetDescription(text, &length)));
    EXPECT_EQ(std::wstring(text), L"soft edges");
    // The length goes in as the buffer's size and may come back changed, so it is set again for
    // the second call.
    length = 64;
    ASSERT_TRUE(SUCCEEDED(saved->GetAVIPreview(text, &length)));
    EXPECT_EQ(std::wstring(text), L"edge text");

    blur.state = 9;
    frame->changes.clear();
    frame->chosen = saved.get();
    frame->Click(tamsk::frame_ids::LoadPreset);
    EXPECT_EQ(frame->loads, 1);
    EXPECT_EQ(Names(), PrePost());
    EXPECT_EQ(blur.state, 5);
    EXPECT_TRUE(Sent5300(frame));
    ASSERT_EQ(frame->ObjectCount(), 1u);
    // A load in place keeps the same object, and the frame must be connected to it once, neither
    // lost nor doubled.
    EXPECT_EQ(frame->Objects()[0], blur.Unk());
    EXPECT_EQ(frame->ConnectedCount(), 1u);
    // One complex step holding the preset undo's event, which undoes and redoes the load.
    EXPECT_EQ(undo->opened, 1);
    EXPECT_EQ(undo->closed, 1);
    ASSERT_EQ(undo->events.size(), 1u);
    auto [client, event] = undo->events[0];
    EXPECT_NE(std::wstring(event->pszName).find(L"Load Preset"), std::wstring::npos);
    EXPECT_EQ(client->Undo(event), S_OK);
    EXPECT_EQ(blur.state, 9);
    EXPECT_EQ(client->Redo(event), S_OK);
    EXPECT_EQ(blur.state, 5);
    // chosen holds no reference, so it is cleared before saved goes out of scope, and the frame is
    // destroyed before the folder is removed.
    frame->chosen = nullptr;
    DestroyFrames();
    std::filesystem::remove_all(folder);
}

TEST_F(PropertyFramePresets, AFailedPresetWriteIsReportedAndTheFrameIsNotToldOfAChange)
{
    PresetFrame* frame = MakePresetFrame();
    PresetTarget& blur = Inspected(kBlurClass, 5);
    ASSERT_EQ(Inspect(frame, {&blur}), S_OK);
    frame->storageName = L"a/b";
    frame->changes.clear();
    AnswerMessage();
    frame->OnSavePreset();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], L"The preset could not be saved.");
    EXPECT_FALSE(Sent5300(frame));
}

TEST_F(PropertyFramePresets, ACancelledBrowserEndsASaveOrALoadWithoutAWord)
{
    PresetFrame* frame = MakePresetFrame();
    PresetTarget& blur = Inspected(kBlurClass, 5);
    ASSERT_EQ(Inspect(frame, {&blur}), S_OK);
    frame->useBrowsers = true;
    frame->changes.clear();
    // Nobody can answer the browsers here: they come back cancelled.
    frame->OnLoadPreset();
    frame->OnSavePreset();
    // Checked before the direct LoadThisPreset below, which adds to loads although its null preset
    // is refused.
    EXPECT_EQ(frame->loads, 0);
    EXPECT_TRUE(frame->changes.empty());
    // With useBrowsers on, the override passes the null pointer to the frame's own method, which
    // answers E_POINTER.
    EXPECT_EQ(frame->OnQueryAndLoadPreset(nullptr), E_POINTER);
    EXPECT_EQ(frame->LoadThisPreset(nullptr), E_POINTER);
    EXPECT_TRUE(announcements->announced.empty());
}

TEST_F(PropertyFramePresets, APresetThatReplacesTheWrappedEffectLeavesTheFrameInspectingTheNewEffectAlone)
{
    struct Case {
        GUID inspected;
        GUID presetClass;
    };
    // Another class, and the group operator, which inside a wrapper is replaced rather than loaded.
    for (const Case& c : {Case{kBlurClass, kGlowClass}, Case{kGroup, kGroup}}) {
        made.clear();
        // Empties the list from the round before, so that the one event at the end belongs to this
        // load.
        undo->Drop();
        PresetFrame* frame = MakePresetFrame();
        PresetParent& wrapper = Parent();
        wrapper.wrapper = true;
        PresetTarget& effect = Inspected(c.inspected, 1);
        Adopt(wrapper, {&effect});
        // Adopt filled only the effect's side; the wrapper must know its child too, or
        // ReplaceChild would leave child alone and GetEffect would fail.
        wrapper.child = effect.Unk();
        ASSERT_EQ(Inspect(frame, {&effect}), S_OK);
        preset.exact = preset.creatable = c.presetClass;
        preset.state = 4;

        // The wrapper exchanges its child, and the frame then follows to the new effect. The old
        // one keeps state 1, while made[0] has 4.
        EXPECT_EQ(frame->LoadThisPreset(&preset), S_OK);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(wrapper.child, made[0]->Unk());
        EXPECT_EQ(made[0]->state, 4);
        EXPECT_EQ(effect.state, 1);
        ASSERT_EQ(frame->ObjectCount(), 1u);
        EXPECT_EQ(frame->Objects()[0], made[0]->Unk());
        EXPECT_EQ(undo->events.size(), 1u);
    }
}

TEST_F(PropertyFramePresets, TheGroupOperatorOutsideAWrapperRecordsNoPresetUndoAndDropsStaleEventsWhenIdle)
{
    PresetFrame* frame = MakePresetFrame();
    // A parent without the wrapper flag: the same group preset that is replaced inside a wrapper
    // is loaded in place here.
    PresetParent& plain = Parent();
    PresetTarget& group = Inspected(kGroup, 1);
    // Gives the group an undo client face of its own. No complex event is opened for its load and
    // no event is kept.
    group.undoClient = true;
    Adopt(plain, {&group});
    ASSERT_EQ(Inspect(frame, {&group}), S_OK);
    preset.exact = preset.creatable = kGroup;
    preset.state = 6;

    EXPECT_EQ(frame->LoadThisPreset(&preset), S_OK);
    EXPECT_EQ(group.state, 6);
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(undo->opened, 0);
    EXPECT_TRUE(undo->events.empty());
    EXPECT_EQ(undo->removedTypes, std::vector<GUID>{kDroppedEvents});
    EXPECT_EQ(frame->Objects()[0], group.Unk());

    // Not while an undo or redo runs.
    undo->busy = TRUE;
    // The load itself still succeeds, but the removal does not happen again: the count stays at
    // the 1 from the first load.
    EXPECT_EQ(frame->LoadThisPreset(&preset), S_OK);
    EXPECT_EQ(undo->removedTypes.size(), 1u);
}

TEST_F(PropertyFramePresets, ALoadKeepsTheSelectionSubscriptionExactlyAsItWas)
{
    auto* manager = new tamsk_test::CountingSelectionManager();
    ASSERT_EQ(KQSetGenericObject(CLSID_KQSelectionManager, FALSE, static_cast<IKQGeneric*>(manager)), S_OK);
    PresetFrame* frame = MakePresetFrame();
    PresetTarget& blur = Inspected(kBlurClass, 1);
    ASSERT_EQ(Inspect(frame, {&blur}), S_OK);
    // Followed through the selection manager, without a provider of the frame's own.
    ASSERT_TRUE(manager->following);
    ASSERT_EQ(frame->SelectionProvider(), nullptr);
    preset.exact = preset.creatable = kBlurClass;
    EXPECT_EQ(frame->LoadThisPreset(&preset), S_OK);
    EXPECT_TRUE(manager->following);
    // One unadvise while following is still true means the load let go of the selection and
    // subscribed again afterwards.
    EXPECT_EQ(manager->unadvised, 1);

    // A frame that keeps its objects is not made to follow, even with a provider.
    tamsk_test::FakeProvider provider;
    // After this call and the next the frame is no longer subscribed. The count taken below then
    // shows that a load does not bring the subscription back.
    EXPECT_EQ(frame->InspectorFace()->SetInspectingMode(KQINSPECT_KEEP_OBJECTS), S_OK);
    EXPECT_EQ(frame->InspectorFace()->SetSelectionProvider(&provider), S_OK);
    ASSERT_FALSE(manager->following);
    const int advised = manager->advised;
    EXPECT_EQ(frame->LoadThisPreset(&preset), S_OK);
    EXPECT_FALSE(manager->following);
    EXPECT_EQ(manager->advised, advised);
    // The frames go while the counting manager is still in place; the fixture's selection double
    // returns after that, and only then is the manager released.
    DestroyFrames();
    KQSetGenericObject(CLSID_KQSelectionManager, FALSE, static_cast<IKQGeneric*>(selection));
    manager->Release();
}

TEST_F(PropertyFramePresets, APresetOfAnotherFamilyLeavesObjectsConnectionsAndSubscriptionAsTheyWere)
{
    auto* manager = new tamsk_test::CountingSelectionManager();
    ASSERT_EQ(KQSetGenericObject(CLSID_KQSelectionManager, FALSE, static_cast<IKQGeneric*>(manager)), S_OK);
    PresetFrame* frame = MakePresetFrame();
    PresetParent& parent = Parent();
    PresetTarget& blur = Inspected(kBlurClass, 1);
    Adopt(parent, {&blur});
    ASSERT_EQ(Inspect(frame, {&blur}), S_OK);
    const ULONG connected = frame->ConnectedCount();
    preset.family = kOtherFamily;
    preset.exact = preset.creatable = kGlowClass;

    EXPECT_EQ(frame->LoadThisPreset(&preset), E_FAIL);
    EXPECT_EQ(blur.state, 1);
    EXPECT_TRUE(parent.replaced.empty());
    ASSERT_EQ(frame->ObjectCount(), 1u);
    EXPECT_EQ(frame->Objects()[0], blur.Unk());
    EXPECT_EQ(frame->ConnectedCount(), connected);
    EXPECT_TRUE(manager->following);
    // The undo event begun for the load is given up.
    EXPECT_TRUE(undo->events.empty());
    // Equal counts mean that a complex event opened for the load was also closed, whether or not
    // one was opened.
    EXPECT_EQ(undo->closed, undo->opened);
    DestroyFrames();
    KQSetGenericObject(CLSID_KQSelectionManager, FALSE, static_cast<IKQGeneric*>(selection));
    manager->Release();
}

TEST_F(PropertyFramePresets, AnObjectWithoutAParentIsReportedAndTheFrameKeepsItsObjects)
{
    PresetFrame* frame = MakePresetFrame();
    PresetParent& parent = Parent();
    PresetTarget& a = Inspected(kBlurClass, 1);
    PresetTarget& orphan = Inspected(kBlurClass, 2);
    Adopt(parent, {&a});
    ASSERT_EQ(Inspect(frame, {&a, &orphan}), S_OK);
    preset.exact = preset.creatable = kGlowClass;
    AnswerMessage();
    // The exchange made for a stands, yet the frame still has two objects, both connected, and
    // keeps no undo event for the half-done load.
    EXPECT_EQ(frame->LoadThisPreset(&preset), E_NOTIMPL);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(parent.replaced.size(), 1u);
    ASSERT_EQ(frame->ObjectCount(), 2u);
    EXPECT_EQ(frame->Objects()[1], orphan.Unk());
    EXPECT_EQ(frame->ConnectedCount(), 2u);
    EXPECT_TRUE(undo->events.empty());
}

TEST_F(PropertyFramePresets, ThePresetNameIsTheOneAllObjectsShareAndIsWrittenIntoEach)
{
    PresetFrame* frame = MakePresetFrame();
    PresetTarget& a = Inspected(kBlurClass);
    PresetTarget& b = Inspected(kBlurClass);
    a.name = b.name = L"Soft";
    ASSERT_EQ(Inspect(frame, {&a, &b}), S_OK);
    CString name;
    EXPECT_EQ(frame->GetPresetName(name), S_OK);
    EXPECT_EQ(name, L"Soft");
    // One differing name is enough for no shared name: the result is empty, neither of the two.
    b.name = L"Hard";
    frame->GetPresetName(name);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(frame->SetPresetName(L"Warm"), S_OK);
    EXPECT_EQ(a.name, L"Warm");
    EXPECT_EQ(b.name, L"Warm");
    frame->GetPresetName(name);
    EXPECT_EQ(name, L"Warm");
}

} // namespace

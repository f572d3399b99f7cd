// Undo of preset loads: the before and after states kept in temporary preset
// files, objects exchanged through their parent or their state holder, and
// the files' lifetime.
#include "preset_test_support.h"
#include "undo_test_support.h"

#include "presets/preset_undo.h"

#include <corbel/presets.h>

#include <filesystem>

using dovrik::CKQPresetUndo;
using dovrik_test::FakeStateObject;
using platform::ComPtr;

namespace {

// {0A51E2C4-7D1B-4E33-8C21-3F4A5B6C7D8E}
constexpr GUID kPresetFamily = {0x0A51E2C4, 0x7D1B, 0x4E33, {0x8C, 0x21, 0x3F, 0x4A, 0x5B, 0x6C, 0x7D, 0x8E}};

// Goes from the plain header to the recorded event behind it. The downcast is unchecked, so it may
// be used only on headers that the preset undo object made.
const CKQPresetUndo::CPresetUndoEvent* EventOf(tagKqUndoEvent* header)
{
    return static_cast<const CKQPresetUndo::CPresetUndoEvent*>(dovrik::CKQBaseUndo::CUndoEvent::FromHeader(header));
}

// Answers false for a null file and for a path that cannot be converted, as well as for a file
// gone from disk.
bool Exists(const std::shared_ptr<dovrik::TemporaryPresetFile>& file)
{
    std::string native;
    DWORD error = 0;
    return file && platform::ToNativePath(file->PresetPath(), native, error) && std::filesystem::exists(native);
}

} // namespace

namespace preset_undo_doubles {

// A parent that exchanges one child for another.
class FakeParent final : public dovrik_test::StackUnknown<IKQChildExchange, IID_IKQChildExchange> {
public:
    // Refuses unless current is the very pointer held now, so an undo or redo that passes the two
    // objects in the wrong order fails here. The replacement is stored without a reference.
    STDMETHODIMP ReplaceChild(IUnknown* current, IUnknown* replacement) override
    {
        if (current != child)
            return E_INVALIDARG;
        child = replacement;
        return S_OK;
    }
    IUnknown* child = nullptr;
};

// An object of the state-holder family: its state is the object held as member 6003.
class FakeHolder final : public dovrik_test::StackUnknown<IDispatch, IID_IDispatch> {
public:
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        if (member != 6003)
            return DISP_E_MEMBERNOTFOUND;
        // The reader receives its own reference to the held object and must release it. A test has
        // to set held first, since it is used without a null check.
        if (flags & DISPATCH_PROPERTYGET) {
            result->vt = VT_DISPATCH;
            result->pdispVal = held;
            held->AddRef();
            return S_OK;
        }
        if (params->cArgs != 1 || params->rgvarg[0].vt != VT_DISPATCH)
            return E_INVALIDARG;
        // Whatever is not a read lands here, so a put by reference is accepted like a plain one.
        // The new object is not counted.
        held = params->rgvarg[0].pdispVal;
        return S_OK;
    }
    IDispatch* held = nullptr;
};

} // namespace preset_undo_doubles

using preset_undo_doubles::FakeHolder;
using preset_undo_doubles::FakeParent;

class PresetUndo : public dovrik_test::UndoTest {
protected:
    // A fatal failure in here keeps the test body from running, so tests can use both interfaces
    // without checking them again.
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallShell();
        m_manager = QueryUndoManager();
        ASSERT_TRUE(m_manager);
        StartRecording();
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQPresetUndo, IID_IKQPresetUndo, m_undo.put_void()), S_OK);
    }
    // Both interfaces are given up before the base fixture takes down what they were obtained
    // from.
    void TearDown() override
    {
        m_undo.reset();
        m_manager.reset();
        UndoTest::TearDown();
    }

    ComPtr<IKqUndoManager> m_manager;
    ComPtr<IKQPresetUndo> m_undo;
    // Held by recorded events until the generic objects end.
    FakeStateObject m_a;
    FakeStateObject m_b;
    FakeParent m_parent;
    FakeHolder m_holder;
};

// Follows one object through state 1, a load to 5, undo back to 1 and redo to 5. BeginLoad writes
// the before file; the after file is looked for only once an undo has run.
TEST_F(PresetUndo, SameClassLoadIsUndoneAndRedoneThroughTemporaryFiles)
{
    FakeStateObject& object = m_a;
    object.state = 1;
    object.name = L"Before";
    IUnknown* objects[] = {object.Unknown()};
    tagKqUndoEvent* event = nullptr;
    ASSERT_EQ(m_undo->BeginLoad(objects, L"Before", 1, kPresetFamily, &event), S_OK);
    const auto* recorded = EventOf(event);
    ASSERT_NE(recorded, nullptr);
    EXPECT_TRUE(Exists(recorded->Before().file));
    EXPECT_EQ(object.name, L"Before") << "the temporary file's name is not left on the object";
    // One load may be open at a time: a second BeginLoad before EndLoad is refused and leaves its
    // event pointer null.
    tagKqUndoEvent* second = nullptr;
    EXPECT_EQ(m_undo->BeginLoad(objects, L"Again", 1, kPresetFamily, &second), E_UNEXPECTED);
    EXPECT_EQ(second, nullptr);

    // No preset is really loaded. The test plays the load itself by changing the object between
    // BeginLoad and EndLoad.
    object.state = 5;
    object.name = L"Glow";
    ASSERT_EQ(m_undo->EndLoad(event, objects, L"Glow", kPresetFamily, 1), S_OK);
    EXPECT_STREQ(event->pszName, L"Load Preset - Glow");
    EXPECT_STREQ(event->pszAltName, L"Load Preset - Glow");

    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(object.state, 1);
    EXPECT_EQ(object.name, L"Before");
    EXPECT_TRUE(Exists(recorded->After().file)) << "the first undo keeps the later state for redo";
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(object.state, 5);
    EXPECT_EQ(object.name, L"Glow");

    // The files go with the last event that names them.
    auto before = recorded->Before().file;
    // Both files are copied out before Clear, because the recorded event is gone afterwards and
    // must not be read through recorded or event.
    auto after = recorded->After().file;
    ASSERT_EQ(m_manager->Clear(), S_OK);
    EXPECT_TRUE(Exists(before) && Exists(after)) << "still held here";
    // The weak pointer watches without owning, so its expiry after the two resets proves that no
    // forgotten event still holds the file.
    std::weak_ptr<dovrik::TemporaryPresetFile> watched = before;
    std::string native;
    DWORD error = 0;
    // The path is taken while the file object still exists, since it is needed after the object
    // has gone.
    ASSERT_TRUE(platform::ToNativePath(before->PresetPath(), native, error));
    before.reset();
    after.reset();
    EXPECT_TRUE(watched.expired());
    EXPECT_FALSE(std::filesystem::exists(native));
}

TEST_F(PresetUndo, ClonesShareTheFilesUntilTheLastOneGoes)
{
    FakeStateObject& object = m_a;
    IUnknown* objects[] = {object.Unknown()};
    tagKqUndoEvent* event = nullptr;
    ASSERT_EQ(m_undo->BeginLoad(objects, L"A", 1, kPresetFamily, &event), S_OK);
    object.state = 3;
    // An empty preset name leaves out the separator too, giving just "Load Preset".
    ASSERT_EQ(m_undo->EndLoad(event, objects, L"", kPresetFamily, 1), S_OK);
    EXPECT_STREQ(event->pszName, L"Load Preset");

    ComPtr<IKqUndoClient> client;
    ASSERT_EQ(m_undo->QueryInterface(IID_IKqUndoClient, client.put_void()), S_OK);
    tagKqUndoEvent* copy = nullptr;
    ASSERT_EQ(client->CloneEvent(&copy, event), S_OK);
    std::string native;
    DWORD error = 0;
    ASSERT_TRUE(platform::ToNativePath(EventOf(copy)->Before().file->PresetPath(), native, error));
    // Drops the recorded event, so from here on the copy alone keeps the file on disk.
    ASSERT_EQ(m_manager->Clear(), S_OK);
    EXPECT_TRUE(std::filesystem::exists(native));
    // The copy still brings the earlier state back.
    ASSERT_EQ(client->Undo(copy), S_OK);
    EXPECT_EQ(object.state, 0);
    // Releasing the copy lets go of the last owner, and the file is deleted with it.
    ASSERT_EQ(client->ReleaseEvent(copy), S_OK);
    EXPECT_FALSE(std::filesystem::exists(native));
}

// Here the load swaps one object for another, so undo has to put the earlier object back into the
// parent instead of loading a state into the same one.
TEST_F(PresetUndo, ReplacedObjectsGoBackThroughTheirParent)
{
    FakeParent& parent = m_parent;
    FakeStateObject& earlier = m_a;
    FakeStateObject& later = m_b;
    // A class id different from the default one makes the two objects differ in class.
    later.clsid = GUID{0x77, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    earlier.parent = &parent;
    later.parent = &parent;
    earlier.name = L"Old";
    parent.child = earlier.Unknown();

    IUnknown* before[] = {earlier.Unknown()};
    IUnknown* after[] = {later.Unknown()};
    tagKqUndoEvent* event = nullptr;
    ASSERT_EQ(m_undo->BeginLoad(before, L"Old", 1, kPresetFamily, &event), S_OK);
    // The test does the swap that a load would do. Without it the parent would still hold the
    // earlier object and ReplaceChild would refuse the undo.
    parent.child = later.Unknown();
    ASSERT_EQ(m_undo->EndLoad(event, after, L"New", kPresetFamily, 1), S_OK);

    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(parent.child, earlier.Unknown());
    EXPECT_EQ(earlier.name, L"Old");
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(parent.child, later.Unknown());
    EXPECT_EQ(later.name, L"New");
}

// The same holder is passed before and after; what changes is the object it holds. Undo and redo
// put that object back through member 6003, so neither side of the event ever gets a file.
TEST_F(PresetUndo, StateHoldersExchangeTheirStateWithoutFiles)
{
    FakeStateObject& first = m_a;
    FakeStateObject& second = m_b;
    FakeHolder& holder = m_holder;
    holder.held = &first;
    IUnknown* objects[] = {&holder};
    tagKqUndoEvent* event = nullptr;
    ASSERT_EQ(m_undo->BeginLoad(objects, L"H", 1, KQFAMILY_StateHolders, &event), S_OK);
    EXPECT_EQ(EventOf(event)->Before().file, nullptr);
    holder.held = &second;
    ASSERT_EQ(m_undo->EndLoad(event, objects, L"P", KQFAMILY_StateHolders, 1), S_OK);

    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(holder.held, static_cast<IDispatch*>(&first));
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(holder.held, static_cast<IDispatch*>(&second));
    EXPECT_EQ(EventOf(event)->After().file, nullptr);
}

TEST_F(PresetUndo, AStateThatCannotBeSavedRefusesTheLoad)
{
    FakeStateObject& object = m_a;
    object.saveResult = STG_E_MEDIUMFULL;
    IUnknown* objects[] = {object.Unknown()};
    // Starts as a non-null dummy so that the null check below proves BeginLoad cleared it on
    // failure.
    tagKqUndoEvent* event = reinterpret_cast<tagKqUndoEvent*>(1);
    // The error from the object's Save comes out unchanged.
    EXPECT_EQ(m_undo->BeginLoad(objects, L"X", 1, kPresetFamily, &event), STG_E_MEDIUMFULL);
    EXPECT_EQ(event, nullptr);
    // event is null after the failed begin, and EndLoad rejects it.
    EXPECT_EQ(m_undo->EndLoad(event, objects, L"X", kPresetFamily, 1), E_INVALIDARG);
    // Nothing stays open: the next load can begin.
    object.saveResult = S_OK;
    ASSERT_EQ(m_undo->BeginLoad(objects, L"X", 1, kPresetFamily, &event), S_OK);
    // Cancelling closes the open load, so the last call is judged on its null object array and not
    // on a load still in progress.
    EXPECT_EQ(m_undo->CancelEvent(event), S_OK);
    EXPECT_EQ(m_undo->BeginLoad(nullptr, L"X", 1, kPresetFamily, &event), E_POINTER);
}

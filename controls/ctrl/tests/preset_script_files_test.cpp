// The files behind preset and script buttons: the folder dragged presets go
// to, applying a preset, and the message that names a failing script.
#include "toolbar_test_support.h"

#include <ctrl/toolbar_drag_drop.h>

#include <corbel/selection_helpers.h>

#include <tovaline_testing/selection_doubles.h>

#include <platform/file.h>
#include <platform/persist_stream.h>
#include <platform/winuser.h>

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Each test file keeps its doubles apart from the others of the program.
namespace preset_file_tests {
namespace {

// A preset that reports one family and counts the times it let its file go.
class FakePreset final : public tovaline_test::OwnedDouble<IKQPreset, IPersistStorage> {
public:
    // The class has two interface bases, so IUnknown is answered through IKQPreset to give one
    // identity pointer. An unknown interface leaves the result null and takes no reference.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKQPreset)
            *out = static_cast<IKQPreset*>(this);
        else if (iid == IID_IPersistStorage)
            *out = static_cast<IPersistStorage*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // Methods the tests do not need answer E_NOTIMPL, so code that starts to depend on one gets a
    // failure and not an invented value.
    STDMETHODIMP Initialize(const wchar_t*, const wchar_t*, GUID) override { return E_NOTIMPL; }
    STDMETHODIMP SaveObject(IPersistStream*) override { return E_NOTIMPL; }
    STDMETHODIMP LoadObject(IPersistStream*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDescription(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetAVIPreview(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetThumbnail(HBITMAP) override { return E_NOTIMPL; }
    STDMETHODIMP GetDescription(wchar_t*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAVIPreview(wchar_t*, ULONG*) override { return E_NOTIMPL; }
    // There is no thumbnail: the caller gets a null bitmap with S_FALSE and has nothing to free.
    STDMETHODIMP GetThumbnail(HBITMAP* bitmap) override
    {
        *bitmap = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP GetFormatTag(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetObjectCLSID(GUID*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetObjectFamilies(GUID*, ULONG*) override { return E_NOTIMPL; }
    // The parameter hides the member of the same name, hence the this->.
    STDMETHODIMP IsObjectOfFamily(const GUID* family) override { return *family == this->family ? S_OK : S_FALSE; }
    STDMETHODIMP GetTimeSpan(double*, double*) override { return E_NOTIMPL; }
    // IPersistStorage
    STDMETHODIMP GetClassID(CLSID* id) override
    {
        *id = CLSID_KQPreset;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP InitNew(IStorage*) override { return E_NOTIMPL; }
    STDMETHODIMP Load(IStorage*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStorage*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP SaveCompleted(IStorage*) override { return E_NOTIMPL; }
    STDMETHODIMP HandsOffStorage() override { return ++handsOff, S_OK; }

    // This decides how the preset is applied. With GUID_NULL it does not belong to the command
    // family until a test says so.
    GUID family = GUID_NULL;
    int handsOff = 0;
};

// A script command whose name and file a test sets directly. An empty string stands for a missing
// value, and the two getters report that differently, so the message code meets both ways.
class FakeScriptCommand final : public tovaline_test::OwnedDouble<IKQScriptCommand> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQScriptCommand)
            return E_NOINTERFACE;
        *out = static_cast<IKQScriptCommand*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Create(const wchar_t*, const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetCommandId(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCommandId(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP Execute() override { return E_FAIL; }
    // A missing name is a failure with a null string. Otherwise the caller owns the BSTR and has
    // to free it.
    STDMETHODIMP GetName(BSTR* out) override
    {
        *out = name.empty() ? nullptr : SysAllocString(name.c_str());
        return name.empty() ? E_FAIL : S_OK;
    }
    // A missing path is still S_OK, so the null string alone tells the caller about it.
    STDMETHODIMP GetScriptPath(BSTR* out) override
    {
        *out = file.empty() ? nullptr : SysAllocString(file.c_str());
        return S_OK;
    }
    std::wstring name;
    std::wstring file;
};

// A selection of `count` plain objects of the effects kind.
class EffectSelection final : public tovaline_test::OwnedDouble<tovaline_test::SelectionProviderDefaults> {
public:
    // The count is the number of objects handed out by a call of GetSelectedObjects.
    explicit EffectSelection(ULONG count) : m_count(count) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown)
            return E_NOINTERFACE;
        *out = static_cast<IKQSelectionProvider*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetSelectedObjects(REFGUID kind, int, REFGUID, ULONG* count, void** objects) override
    {
        asked = kind;
        // By COM custom the caller frees the array with CoTaskMemFree and releases the objects in
        // it, so new ones are made for each call.
        auto** list = static_cast<IUnknown**>(CoTaskMemAlloc(sizeof(IUnknown*) * m_count));
        for (ULONG i = 0; i < m_count; ++i)
            list[i] = static_cast<IKQPreset*>(new FakePreset()); // any object: released by the caller
        *count = m_count;
        *objects = list;
        return S_OK;
    }
    // The kind last asked for lets a test prove that the selection was really read.
    GUID asked{};

private:
    ULONG m_count;
};

// Adds to the toolbar fixture a way to answer a message box and keep its text for the checks.
class PresetScriptFiles : public toolbar_test::ToolbarTest {
protected:
    // Call this before the action that shows the box. The text is shared between the handler and
    // the fixture, so neither depends on the other's lifetime.
    void CatchBox(QMessageBox::StandardButton button)
    {
        auto text = std::make_shared<QString>();
        tovaline_test::WhenModalShown<QMessageBox>([text, button](QMessageBox& box) {
            *text = box.text();
            // If the box lacks the expected button it is rejected. The modal loop then ends and
            // the test can fail instead of hanging.
            if (QAbstractButton* pressed = box.button(button))
                pressed->click();
            else
                box.reject();
        });
        m_text = text;
    }
    std::shared_ptr<QString> m_text;
};

TEST(PresetTempFolder, IsJoinedWithOneSeparatorAndKeepsANetworkPrefix)
{
    // A closing slash is not doubled, while the two slashes that open a network path stay as they
    // are.
    EXPECT_EQ(KQPresetTempFolderOf(L"/u/Toolbars"), L"/u/Toolbars/Presets");
    EXPECT_EQ(KQPresetTempFolderOf(L"/u/Toolbars/"), L"/u/Toolbars/Presets");
    EXPECT_EQ(KQPresetTempFolderOf(L"//server/share/Toolbars"), L"//server/share/Toolbars/Presets");
}

TEST(PresetTempFolder, IsMadeBelowTheUsersToolbarFolder)
{
    CString folder;
    ASSERT_EQ(GetPresetTempFolder(folder), S_OK);
    // The front of the path depends on the user's folders, so just the end is compared.
    EXPECT_EQ(folder.substr(folder.size() - std::wstring(L"Toolbars/Presets").size()), L"Toolbars/Presets");
    // The folder must exist on disk after the call: computing its name is not enough.
    EXPECT_TRUE(QDir(QString::fromStdWString(platform::PosixPathOf(folder))).exists());
    CString again;
    EXPECT_EQ(GetPresetTempFolder(again), S_OK); // an existing folder is fine
    EXPECT_EQ(again, folder);
}

TEST_F(PresetScriptFiles, ACommandFamilyPresetIsAppliedThroughItsCommand)
{
    server->Define(KQCMDMAP_ApplyPreset, KQCMD_ApplyPreset);
    InstallServer();
    auto* preset = new FakePreset();
    // This family sends the preset through KQCMD_ApplyPreset on the server and not to a viewer.
    preset->family = KQFAMILY_CommandPresets;
    EXPECT_EQ(ApplyPresetObject(static_cast<IKQPreset*>(preset)), S_OK);
    ASSERT_EQ(server->CallCount("execute"), 1);
    EXPECT_EQ(server->calls.back().second, KQCMD_ApplyPreset);
    EXPECT_EQ(preset->handsOff, 1); // the file is let go after a successful application
    // The server double lets go of the recorded arguments before the test gives up its own
    // reference to the preset.
    server->DropArguments();
    preset->Release();
}

TEST_F(PresetScriptFiles, OtherPresetsNeedTheViewerAndNullIsNothingToDo)
{
    auto* preset = new FakePreset();
    // The family is still GUID_NULL, so the preset is not a command preset, and there is no viewer
    // to take it. The file is not let go, since nothing was applied.
    EXPECT_EQ(ApplyPresetObject(static_cast<IKQPreset*>(preset)), E_UNEXPECTED);
    EXPECT_EQ(preset->handsOff, 0);
    EXPECT_EQ(ApplyPresetObject(nullptr), S_OK);
    preset->Release();
    EXPECT_EQ(LoadPresetFile(L"/nowhere.Preset", TRUE, nullptr), E_POINTER);
    // The pointer starts out as a non-null dummy, so the null found afterwards proves that a
    // failed load clears it.
    IUnknown* loaded = reinterpret_cast<IUnknown*>(1);
    EXPECT_TRUE(FAILED(LoadPresetFile(L"/nowhere.Preset", TRUE, &loaded)));
    EXPECT_EQ(loaded, nullptr);
    HBITMAP thumbnail = nullptr;
    EXPECT_EQ(GetPresetThumbnail(L"/nowhere.Preset", &thumbnail), E_UNEXPECTED);
}

TEST_F(PresetScriptFiles, SavingTheSelectionNeedsASelectionProvider)
{
    // The old text shows that a failed save empties the path and does not leave a stale one
    // behind.
    CString path = L"left over";
    EXPECT_EQ(SaveSelectedEffectAsPreset(path, FALSE), E_UNEXPECTED);
    EXPECT_TRUE(path.IsEmpty());
}

TEST_F(PresetScriptFiles, SavingTwoSelectedEffectsWritesNothing)
{
    auto* selection = new EffectSelection(2);
    auto* manager = new tovaline_test::SelectionManagerDouble(selection);
    ASSERT_EQ(KQSetGenericObject(CLSID_KQSelectionManager, FALSE, static_cast<IKQGeneric*>(manager)), S_OK);
    CString folder;
    ASSERT_EQ(GetPresetTempFolder(folder), S_OK);
    const QDir presets(QString::fromStdWString(platform::PosixPathOf(folder)));
    // Other tests may have left files in this folder, so the listing is compared with itself and
    // not with an empty one.
    const QStringList before = presets.entryList(QDir::Files);
    CString path;
    EXPECT_EQ(SaveSelectedEffectAsPreset(path, FALSE), E_FAIL);
    // This shows that the save got as far as reading the effects. Without a provider it would have
    // ended earlier, with E_UNEXPECTED.
    EXPECT_EQ(selection->asked, KQSELECTION_Effects);
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_EQ(presets.entryList(QDir::Files), before);
    manager->Release();
    selection->Release();
}

TEST_F(PresetScriptFiles, AScriptMessageNamesTheScriptAndItsFile)
{
    auto* script = new FakeScriptCommand();
    script->name = L"Blur All";
    script->file = L"/s/blur.js";
    CatchBox(QMessageBox::Ok);
    // The result is the id of the pressed button.
    EXPECT_EQ(ShowScriptMessage(KQ_IDS_SCRIPT_RUN_FAILED, MB_ICONHAND, script), static_cast<UINT>(IDOK));
    EXPECT_EQ(m_text->toStdString(), "Script 'Blur All' could not be executed. Either the file ('/s/blur.js') could "
                                     "not be found, or the script contains errors.");
    // Now GetName fails and GetScriptPath succeeds with a null string. Both must end in a
    // placeholder text.
    script->name.clear();
    script->file.clear();
    CatchBox(QMessageBox::Ok);
    ShowScriptMessage(KQ_IDS_SCRIPT_EDIT_FAILED, MB_ICONHAND, script);
    EXPECT_EQ(m_text->toStdString(), "Script '<Unknown Script>' could not be edited. Either the file ('<Unknown "
                                     "File>') does not exist, or it is invalid.");
    // Without a script there is no box and the result is 0. No handler is waiting here, so a box
    // would block the test.
    EXPECT_EQ(ShowScriptMessage(KQ_IDS_SCRIPT_RUN_FAILED, MB_ICONHAND, nullptr), 0u);
    script->Release();
}

} // namespace
} // namespace preset_file_tests

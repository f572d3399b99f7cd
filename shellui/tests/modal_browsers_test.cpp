// The modal file and preset browsers, answered offscreen through their name
// field, over the content module's settings and preset class.
#include "lut_fixture.h"
#include "modal_explorer.h"

#include <tamsk/control_ids.h>
#include <tamsk/modal_browsers.h>
#include <tamsk/shell_functions.h>

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/selection_helpers.h>

#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/offscreen_app.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <functional>

namespace {

using tamsk_detail::CanonicalPath;

// The narrow form of the path is read as UTF-8. Expected folders are built through here as well,
// so they compare equal to the wide strings the browsers hand back.
std::wstring Wide(const std::filesystem::path& path)
{
    return platform::FromUtf8(path.string());
}

void Touch(const std::filesystem::path& path, const char* bytes = "x")
{
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and is on disk before a browser looks for it. An existing file is truncated.
    std::ofstream(path) << bytes;
}

TEST(ExplorerPaths, CanonicalFormIsAbsoluteSlashSeparatedAndCollapsed)
{
    // In the fourth row "." is dropped and ".." takes "a" away again, which leaves /media/clips.
    // In the last row ".." has nothing above the root to remove, so the root stays.
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {{L"/", L"/"},
                 {L"/media/", L"/media"},
                 {L"//media//clips/", L"/media/clips"},
                 {L"/media/./a/../clips", L"/media/clips"},
                 {L"/..", L"/"}};
    for (const auto& c : cases) {
        std::wstring out;
        ASSERT_EQ(CanonicalPath(c.in, out), S_OK);
        EXPECT_EQ(out, c.out);
    }
    // The string is filled beforehand so that the two refusals below, a relative path and an empty
    // one, also show that a failed call leaves its output alone.
    std::wstring out = L"kept";
    EXPECT_EQ(CanonicalPath(L"media/clips", out), E_FAIL);
    EXPECT_EQ(CanonicalPath(L"", out), E_FAIL);
    EXPECT_EQ(out, L"kept");
}

// The explorers are Qt dialogs, and Qt needs an application object before a widget can be built,
// so even tests that show nothing run on this fixture.
class ExplorerFileTypes : public tovaline_test::OffscreenApplicationTest {};
class ExplorerNames : public tovaline_test::OffscreenApplicationTest {};

TEST_F(ExplorerFileTypes, FiltersGiveTypesAndMalformedOnesAreRefused)
{
    CKQSaveFileModalExplorer one;
    // A filter is a run of label and pattern pairs split by bars and closed by an empty entry,
    // hence the double bar. The star is dropped from the stored pattern: "*.wav" becomes ".wav".
    ASSERT_EQ(one.SetFileTypes(L"Wave sound files (*.wav)|*.wav||"), S_OK);
    ASSERT_EQ(one.Types().size(), 1u);
    EXPECT_EQ(one.Types()[0].second, L".wav");
    EXPECT_EQ(one.CurrentType(), 0);

    CKQSaveFileModalExplorer two;
    ASSERT_EQ(two.SetFileTypes(L"Audio|*.wav;*.aif|All|*.*||"), S_OK);
    ASSERT_EQ(two.Types().size(), 2u);
    EXPECT_EQ(two.Types()[0].second, L".wav;.aif");
    EXPECT_EQ(two.Types()[1].second, L".*");
    // The extension list is matched without regard to case. ".mov" is in neither list and lands on
    // index 1, the type that holds ".*".
    EXPECT_EQ(two.SelectFileType(L".WAV;.AIF"), 0);
    EXPECT_EQ(two.SelectFileType(L".mov"), 1);

    CKQSaveFileModalExplorer list;
    // Text without a bar is taken as a plain extension list. It gives one type, whose label is
    // made from the extension itself.
    ASSERT_EQ(list.SetFileTypes(L".lut"), S_OK);
    EXPECT_EQ(list.Types()[0].first, L"[ .lut ]");
    EXPECT_EQ(list.CurrentType(), 0);

    // The first string has a full pair but lacks the closing bars; the others have a label or a
    // pattern that is empty.
    for (const wchar_t* bad : {L"Audio|*.wav", L"Audio|", L"Audio||", L"|"}) {
        CKQSaveFileModalExplorer explorer;
        EXPECT_EQ(explorer.SetFileTypes(bad), E_INVALIDARG) << platform::ToUtf8(bad);
    }
    CKQSaveFileModalExplorer none;
    // Null is an error, but an empty string is a valid request for no types at all. The current
    // type is then -1, so code that indexes the types must check for it first.
    EXPECT_EQ(none.SetFileTypes(nullptr), E_INVALIDARG);
    EXPECT_EQ(none.SetFileTypes(L""), S_OK);
    EXPECT_EQ(none.CurrentType(), -1);
    std::wstring extensions;
    none.GetExtensions(extensions);
    EXPECT_EQ(extensions, L".Segment"); // names without a type get the segment extension
}

TEST_F(ExplorerNames, TitlesComeFromTheModulesStringsUnlessTheCallerGivesOne)
{
    CKQSaveFileModalExplorer save;
    // A null title asks for the default, and the save, load and preset explorers are each their
    // own class. The second explorer below shows that a title from the caller wins.
    ASSERT_EQ(save.InitializeFileExplorer(nullptr, L".wav", L"/", nullptr, FALSE), S_OK);
    EXPECT_EQ(save.Title(), L"Save Sequence");
    CKQLoadFileModalExplorer load;
    ASSERT_EQ(load.InitializeFileExplorer(L"Pick a take", L".wav", L"/", nullptr, FALSE), S_OK);
    EXPECT_EQ(load.Title(), L"Pick a take");
    CKQSavePresetModalExplorer savePreset;
    ASSERT_EQ(savePreset.InitializePresetExplorer(GUID_NULL, GUID_NULL, nullptr, L"/", nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(savePreset.Title(), L"Save Preset");
}

TEST_F(ExplorerNames, MultipleNamesComeFromQuotesOrTheWholeText)
{
    // Quotes delimit names, so the spaces between them separate entries. A bare word after a
    // quoted one still counts, an unclosed quote runs to the end of the text, and text without
    // quotes is one name.
    const struct {
        const wchar_t* text;
        std::vector<std::wstring> names;
    } cases[] = {{L"\"a.wav\" \"b.wav\"", {L"a.wav", L"b.wav"}},
                 {L"\"a.wav\"", {L"a.wav"}},
                 {L"a.wav", {L"a.wav"}},
                 {L"\"a\" b", {L"a", L"b"}},
                 {L"\"a", {L"a"}}};
    for (const auto& c : cases) {
        CKQLoadMultipleFileModalExplorer explorer;
        ASSERT_EQ(explorer.InitializeFileExplorer(nullptr, L".wav", L"/", c.text, FALSE), S_OK);
        // Nothing is shown here, so the parse is called directly on the text that was passed to
        // InitializeFileExplorer.
        explorer.ParseFileNames();
        EXPECT_EQ(explorer.Names(), c.names) << platform::ToUtf8(c.text);
    }
}

// The browser calls block until the dialog closes, so each test first arms a reply with Answer()
// and then makes the call; the reply runs inside the dialog's own event loop. What the browsers
// remember goes to the current-properties object created here, where Setting() reads it back.
class ModalBrowsers : public tovaline_test::OffscreenApplicationTest, protected tamsk_test::LutManagerEnvironment {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        Start();
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, m_cpm.put_void()), S_OK);
        // Registering the object makes it the one the browsers store their settings in. Without
        // this step Setting() would look at an object that nobody else writes to.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, m_cpm.get()), S_OK);
        m_media = m_folder / "media";
        std::filesystem::create_directories(m_media);
    }
    void TearDown() override
    {
        // The steps of SetUp are undone in reverse: the registration goes first, then the
        // fixture's own reference, then the environment, and the application last.
        KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, nullptr);
        m_cpm.reset();
        Stop();
        OffscreenApplicationTest::TearDown();
    }
    // Lets `answer` work the explorer once it is up; one that stays open is cancelled.
    static void Answer(std::function<void(CKQBaseModalExplorer&)> answer)
    {
        // The function is captured by value because Answer() has returned, and its parameter is
        // gone, by the time the explorer appears.
        whenShown<CKQBaseModalExplorer>([answer](CKQBaseModalExplorer& shown) {
            answer(shown);
            // The timer starts only after the reply has finished, including any message box it
            // dealt with. If the explorer is still open 100 ms later it is rejected, so the
            // blocked call returns a failure instead of hanging the test run. Having the explorer
            // as context drops the timer if the dialog is destroyed earlier.
            QTimer::singleShot(100, &shown, [&shown] {
                if (shown.isVisible())
                    shown.reject();
            });
        });
    }
    static void Type(CKQBaseModalExplorer& shown, const QString& text)
    {
        auto* edit = qobject_cast<QLineEdit*>(tamsk::FindControl(shown, IDC_EXPLORER_NAME));
        // ASSERT_NE needs a void function and leaves only this helper, so the test body continues
        // after a failure here.
        ASSERT_NE(edit, nullptr);
        // Selecting everything makes the typed text replace the old name. The keys are sent one at
        // a time, so the field reacts as it would to a user.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    static QPushButton* Ok(CKQBaseModalExplorer& shown)
    {
        return qobject_cast<QPushButton*>(tamsk::FindControl(shown, IDC_EXPLORER_OK));
    }
    std::wstring Setting(const std::wstring& name)
    {
        VARIANT value;
        VariantInit(&value);
        // The marker is returned when the setting is absent or is not a string, which keeps "never
        // stored" apart from a stored empty string.
        std::wstring text = L"<none>";
        if (m_cpm->GetAmbientValue(name.c_str(), &value) == S_OK && value.vt == VT_BSTR)
            text = value.bstrVal;
        VariantClear(&value);
        return text;
    }

    platform::ComPtr<IKqCurrentProperties> m_cpm;
    std::filesystem::path m_media;
};

TEST_F(ModalBrowsers, SaveProposesTheNameAddsTheTypesExtensionAndAsksBeforeOverwriting)
{
    wchar_t name[260] = L"clip";
    wchar_t folder[260] = {};
    // The folder goes in with a trailing slash and is expected back without one, because the
    // browser returns the canonical form.
    std::wcscpy(folder, (Wide(m_media) + L"/").c_str());
    std::wstring proposed;
    Answer([&proposed](CKQBaseModalExplorer& shown) {
        // The text is read before the click, since the proposal can only be seen while the dialog
        // is up.
        proposed = qobject_cast<QLineEdit*>(tamsk::FindControl(shown, IDC_EXPLORER_NAME))->text().toStdWString();
        Ok(shown)->click();
    });
    // A first argument of 1 opens the save browser and 0 the load browser. Both buffers are read
    // as proposals and overwritten on success; the two sizes are in characters.
    ASSERT_EQ(KQDoModalFileOpenSaveBrowser(1, nullptr, L"Wave sound files (*.wav)|*.wav||", name, folder, 260, 260, 1),
              S_OK);
    EXPECT_EQ(proposed, L"clip");
    EXPECT_STREQ(name, L"clip.wav");
    EXPECT_EQ(std::wstring(folder), Wide(m_media));

    // clip.wav exists now: the user is asked, and "No" keeps the browser open.
    Touch(m_media / "clip.wav");
    // The first call wrote "clip.wav" into the buffer, so the bare name is put back to send this
    // call through the extension step again.
    std::wcscpy(name, L"clip");
    QString question;
    Answer([&question](CKQBaseModalExplorer& shown) {
        // The reply to the question has to be armed before OK is clicked: the click does not
        // return until the message box is closed.
        whenShown<QMessageBox>([&question](QMessageBox& box) {
            question = box.text();
            box.button(QMessageBox::No)->click();
        });
        Ok(shown)->click();
        // After "No" the explorer is still up. The timer in Answer() then cancels it, which is
        // where the E_FAIL of this call comes from.
        EXPECT_TRUE(shown.isVisible());
    });
    EXPECT_EQ(KQDoModalFileOpenSaveBrowser(1, nullptr, L"Wave sound files (*.wav)|*.wav||", name, folder, 260, 260, 1),
              E_FAIL);
    EXPECT_FALSE(question.isEmpty());
    EXPECT_STREQ(name, L"clip"); // a cancelled browser changes nothing

    Answer([](CKQBaseModalExplorer& shown) {
        whenShown<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); });
        Ok(shown)->click();
    });
    EXPECT_EQ(KQDoModalFileOpenSaveBrowser(1, nullptr, L"Wave sound files (*.wav)|*.wav||", name, folder, 260, 260, 1),
              S_OK);
    EXPECT_STREQ(name, L"clip.wav");
}

TEST_F(ModalBrowsers, TypedNamesLoseForbiddenCharactersAndInvalidNamesKeepOkOff)
{
    wchar_t name[260] = {};
    wchar_t folder[260] = {};
    std::wcscpy(folder, Wide(m_media).c_str());
    QString cleaned;
    bool reservedRefused = false;
    bool colonCleared = false;
    Answer([&](CKQBaseModalExplorer& shown) {
        auto* edit = qobject_cast<QLineEdit*>(tamsk::FindControl(shown, IDC_EXPLORER_NAME));
        // The eight characters between "a" and "b" are dropped as they are typed, which leaves
        // "ab".
        QTest::keyClicks(edit, QStringLiteral("a,?|^#><*b"));
        cleaned = edit->text();
        // CON is a device name on Windows and cannot name a file. The text is left in the field
        // and OK is disabled instead.
        Type(shown, QStringLiteral("CON"));
        reservedRefused = !Ok(shown)->isEnabled();
        // A colon in front is treated differently from the characters above: the whole text is
        // cleared, not cut down to "x".
        edit->setText(QStringLiteral(":x"));
        colonCleared = edit->text().isEmpty();
        shown.reject();
    });
    // The reply always ends in reject(), so E_FAIL is expected whatever the field did. The real
    // findings are carried out through the captured variables.
    EXPECT_EQ(KQDoModalFileOpenSaveBrowser(1, nullptr, L".wav", name, folder, 260, 260, 0), E_FAIL);
    EXPECT_EQ(cleaned, QStringLiteral("ab"));
    EXPECT_TRUE(reservedRefused);
    EXPECT_TRUE(colonCleared);
}

TEST_F(ModalBrowsers, LoadFindsTheNameWithOneOfTheTypesExtensionsOrSaysItIsMissing)
{
    Touch(m_media / "clip.aif");
    wchar_t name[260] = {};
    wchar_t folder[260] = {};
    std::wcscpy(folder, Wide(m_media).c_str());
    QString missing;
    Answer([&missing](CKQBaseModalExplorer& shown) {
        Type(shown, QStringLiteral("nothing"));
        EXPECT_FALSE(Ok(shown)->isEnabled());
        // The message box is modal too, so its reply is armed before the Return key that brings it
        // up.
        whenShown<QMessageBox>([&missing](QMessageBox& box) {
            missing = box.text();
            box.buttons().front()->click();
        });
        // OK is disabled for a name that matches no file, but Return in the field still runs the
        // lookup, and that is what reports the missing file. The explorer stays open for another
        // try.
        QTest::keyClick(tamsk::FindControl(shown, IDC_EXPLORER_NAME), Qt::Key_Return);
        EXPECT_TRUE(shown.isVisible());
        Type(shown, QStringLiteral("clip"));
        Ok(shown)->click();
    });
    // The type lists .wav before .aif, and only clip.aif exists. The lookup therefore has to go on
    // past the first extension, and the name comes back with the one that was found.
    ASSERT_EQ(KQDoModalFileOpenSaveBrowser(0, nullptr, L".wav;.aif", name, folder, 260, 260, 0), S_OK);
    EXPECT_STREQ(name, L"clip.aif");
    EXPECT_EQ(missing.toStdWString(), L"The file '" + Wide(m_media) + L"/nothing' does not exist");
}

TEST_F(ModalBrowsers, MultipleLoadReturnsEveryNameFollowedByANullAndOneMore)
{
    Touch(m_media / "a.wav");
    Touch(m_media / "b.wav");
    wchar_t name[260] = {};
    wchar_t folder[260] = {};
    std::wcscpy(folder, Wide(m_media).c_str());
    BSTR names = nullptr;
    Answer([](CKQBaseModalExplorer& shown) {
        // The second name is typed without an extension and is completed to "b.wav" from the
        // current type.
        Type(shown, QStringLiteral("\"a.wav\" \"b\""));
        Ok(shown)->click();
    });
    ASSERT_EQ(KQDoModalFileOpenSaveBrowserEx(nullptr, L"Wave|*.wav||", name, folder, 260, 260, nullptr, &names,
                                             KQBROWSE_MULTIPLE),
              S_OK);
    ASSERT_NE(names, nullptr);
    // The length has to come from SysStringLen, because the names are separated by nulls and a
    // plain wide-string copy would stop after "a.wav".
    const std::wstring all(names, SysStringLen(names));
    // The count is 5 + 1 + 5 + 1 + 1 = 13: each name with its null, then one more null that ends
    // the list.
    EXPECT_EQ(all, std::wstring(L"a.wav\0b.wav\0\0", 13));
    // The list is allocated by the callee and belongs to the caller, who frees it.
    SysFreeString(names);
}

TEST_F(ModalBrowsers, FolderAndTypeAreRememberedOnlyAfterSuccess)
{
    const std::filesystem::path other = m_folder / "other";
    std::filesystem::create_directories(other);
    Touch(m_media / "take.aif");
    wchar_t name[260] = {};
    wchar_t folder[260] = {};
    // Both types accept .wav and only the second accepts .aif, so take.aif can be found only after
    // the type is switched to index 1.
    const std::wstring filter = L"Wave|*.wav|Audio|*.wav;*.aif||";
    constexpr ULONG kRemember = KQBROWSE_REMEMBER_FOLDER | KQBROWSE_REMEMBER_TYPE;

    // A cancelled call stores nothing.
    std::wcscpy(folder, Wide(m_media).c_str());
    Answer([](CKQBaseModalExplorer& shown) { shown.reject(); });
    EXPECT_EQ(KQDoModalFileOpenSaveBrowserEx(nullptr, filter.c_str(), name, folder, 260, 260, L"Audio", nullptr,
                                             kRemember),
              E_FAIL);
    // The name passed to the call, here "Audio", ends the setting's key, so browsers with
    // different names remember separate folders and types.
    EXPECT_EQ(Setting(L"KQBROWSERID_PATH:Audio"), L"<none>");

    // A folder buffer one character short: refused, nothing stored, nothing changed.
    const std::wstring start = Wide(m_media);
    Answer([](CKQBaseModalExplorer& shown) {
        auto* types = qobject_cast<QComboBox*>(tamsk::FindControl(shown, IDC_EXPLORER_TYPES));
        types->setCurrentIndex(1);
        Type(shown, QStringLiteral("take"));
        Ok(shown)->click();
    });
    // The size given equals the length of the folder, which leaves no room for the closing null: a
    // folder of 10 characters needs a buffer of 11. The expected result is the HRESULT form of the
    // Windows error for "more data is available".
    EXPECT_EQ(KQDoModalFileOpenSaveBrowserEx(nullptr, filter.c_str(), name, folder, 260,
                                             static_cast<ULONG>(start.size()), L"Audio", nullptr, kRemember),
              static_cast<HRESULT>(0x800700EA));
    EXPECT_EQ(Setting(L"KQBROWSERID_PATH:Audio"), L"<none>");
    // The user had pressed OK by then, so this shows that the sizes are checked before either
    // buffer is written or a setting is stored.
    EXPECT_EQ(std::wstring(folder), start);
    EXPECT_STREQ(name, L"");

    Answer([](CKQBaseModalExplorer& shown) {
        qobject_cast<QComboBox*>(tamsk::FindControl(shown, IDC_EXPLORER_TYPES))->setCurrentIndex(1);
        Type(shown, QStringLiteral("take"));
        Ok(shown)->click();
    });
    ASSERT_EQ(KQDoModalFileOpenSaveBrowserEx(nullptr, filter.c_str(), name, folder, 260, 260, L"Audio", nullptr,
                                             kRemember),
              S_OK);
    EXPECT_EQ(Setting(L"KQBROWSERID_PATH:Audio"), start);
    // The type is stored as its extension list and not as an index.
    EXPECT_EQ(Setting(L"KQBROWSERID_TYPE:Audio"), L".wav;.aif");

    // The next call starts in the remembered folder and type, whatever it is given.
    std::wcscpy(folder, Wide(other).c_str());
    int type = -1;
    Answer([&type](CKQBaseModalExplorer& shown) {
        // The index is read before anything is typed, so it is the type the browser opened with.
        type = qobject_cast<QComboBox*>(tamsk::FindControl(shown, IDC_EXPLORER_TYPES))->currentIndex();
        Type(shown, QStringLiteral("take"));
        Ok(shown)->click();
    });
    ASSERT_EQ(KQDoModalFileOpenSaveBrowserEx(nullptr, filter.c_str(), name, folder, 260, 260, L"Audio", nullptr,
                                             kRemember),
              S_OK);
    EXPECT_EQ(type, 1);
    // The call was given the other folder, yet the remembered one comes back, and take.aif exists
    // only there.
    EXPECT_EQ(std::wstring(folder), start);
    EXPECT_STREQ(name, L"take.aif");
}

TEST_F(ModalBrowsers, BadArgumentsAreRefusedBeforeAnythingIsShown)
{
    wchar_t name[260] = {};
    wchar_t folder[260] = {};
    std::wcscpy(folder, Wide(m_media).c_str());
    BSTR names = nullptr;
    // The value 0x03 is refused even with a place for the names, while 0x02 is refused here
    // because that pointer is null.
    EXPECT_EQ(KQDoModalFileOpenSaveBrowserEx(nullptr, L".wav", name, folder, 260, 260, nullptr, &names, 0x03),
              E_INVALIDARG);
    EXPECT_EQ(KQDoModalFileOpenSaveBrowserEx(nullptr, L".wav", name, folder, 260, 260, nullptr, nullptr, 0x02),
              E_INVALIDARG);
    EXPECT_EQ(KQDoModalFileOpenSaveBrowser(0, nullptr, nullptr, name, folder, 260, 260, 0), E_INVALIDARG);
    EXPECT_EQ(KQDoModalFileOpenSaveBrowser(0, nullptr, L"Audio|*.wav", name, folder, 260, 260, 0), E_INVALIDARG);
    EXPECT_EQ(KQDoModalFileOpenSaveBrowser(0, nullptr, L".wav", name, nullptr, 260, 260, 0), E_INVALIDARG);
    wchar_t relative[260] = L"media";
    // A relative folder gives E_FAIL and not E_INVALIDARG, the same answer CanonicalPath gives for
    // such a path.
    EXPECT_EQ(KQDoModalFileOpenSaveBrowser(0, nullptr, L".wav", name, relative, 260, 260, 0), E_FAIL);
    std::wstring text, description;
    EXPECT_EQ(KQDoModalPresetBrowser(GUID_NULL, GUID_NULL, 0, text, description, nullptr), E_INVALIDARG);
    // No reply is armed for the calls above, so a browser that did open would block the test. An
    // empty list of top-level widgets shows that none was left behind either.
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 0);

    // Without a user nothing shows and the answer is a cancel.
    KQSetRunningMode(KQRUNMODE_NOUI);
    EXPECT_EQ(KQDoModalFileOpenSaveBrowser(0, nullptr, L".wav", name, folder, 260, 260, 0), E_FAIL);
    // The mode is put back at once, since the other tests need browsers that really show.
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
}

TEST_F(ModalBrowsers, HiddenExtensionsAreKeptAsideAndTheWindowReopensWhereItClosed)
{
    Touch(m_media / "take1.WAV");
    // Opens the load browser once and returns the name it proposed. The rectangle has three uses:
    // null ignores the window, an invalid one is filled in after the window is moved, and a valid
    // one is compared with where the window opened.
    auto proposedName = [this](const wchar_t* proposed, QRect* where) {
        wchar_t name[260] = {};
        std::wcscpy(name, proposed);
        wchar_t folder[260] = {};
        std::wcscpy(folder, Wide(m_media).c_str());
        std::wstring shown;
        Answer([&shown, where](CKQBaseModalExplorer& explorer) {
            shown = qobject_cast<QLineEdit*>(tamsk::FindControl(explorer, IDC_EXPLORER_NAME))->text().toStdWString();
            if (where && where->isValid()) {
                EXPECT_EQ(explorer.geometry(), *where);
            } else if (where) {
                explorer.setGeometry(40, 30, 500, 320);
                *where = explorer.geometry();
            }
            Ok(explorer)->click();
        });
        EXPECT_EQ(KQDoModalFileOpenSaveBrowser(0, nullptr, L".wav;.aif", name, folder, 260, 260, 0), S_OK);
        EXPECT_STREQ(name, L"take1.WAV"); // the choice carries its extension either way
        return shown;
    };
    // A default QRect is invalid, so the first call below moves the window and records its place,
    // and the second finds the rectangle valid and compares.
    QRect where;
    EXPECT_EQ(proposedName(L"take1.WAV", &where), L"take1.WAV");
    EXPECT_EQ(proposedName(L"take1.WAV", &where), L"take1.WAV"); // reopened at the rectangle it closed at

    // This is the Explorer option that hides file extensions. It is set after the two calls above,
    // which expect the extension to be visible in the field.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD hide = 1;
    RegSetValueExW(key, L"HideFileExt", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&hide), sizeof hide);
    RegCloseKey(key);
    // Only the field loses the extension. The check inside the lambda still expects "take1.WAV" in
    // the buffer, so the browser has to keep the hidden part and put it back.
    EXPECT_EQ(proposedName(L"take1.WAV", nullptr), L"take1");
}

class PresetBrowser : public ModalBrowsers {
protected:
    // Writes a real preset file through the preset class itself, so the browser reads back the
    // format that class saves. The assertions leave only this helper.
    void SavePreset(const std::filesystem::path& path, const wchar_t* description)
    {
        platform::ComPtr<IKQPreset> preset;
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQPreset, IID_IKQPreset, preset.put_void()), S_OK);
        ASSERT_EQ(preset->Initialize(description, L"", GUID_NULL), S_OK);
        platform::ComPtr<IPersistFile> file;
        ASSERT_EQ(preset->QueryInterface(IID_IPersistFile, file.put_void()), S_OK);
        ASSERT_EQ(file->Save(Wide(path).c_str(), TRUE), S_OK);
    }
    const GUID m_family{0x11, 0x22, 0x33, {1, 2, 3, 4, 5, 6, 7, 8}};
};

TEST_F(PresetBrowser, LoadGivesTheNameWithoutItsExtensionAndTheStoredDescription)
{
    SavePreset(m_media / "clip.Preset", L"soft light");
    std::wstring folder = Wide(m_media);
    std::wstring name, description = L"old";
    // The element is ticked but disabled, so its box should appear greyed with the tick in place.
    std::vector<tagQKQCheckList> checks{{TRUE, L"", FALSE}};
    QString shownDescription;
    bool greyedTicked = false;
    Answer([&](CKQBaseModalExplorer& shown) {
        EXPECT_EQ(shown.windowTitle(), QStringLiteral("Load Preset"));
        auto* box = qobject_cast<QCheckBox*>(tamsk::FindControl(shown, IDC_EXPLORER_THUMBNAIL));
        // If the box is not found the flag stays false and the check after the call fails, with no
        // null pointer used.
        greyedTicked = box && !box->isEnabled() && box->isChecked();
        Type(shown, QStringLiteral("clip"));
        // The comments field is read straight after typing and before OK: the stored description
        // has to appear as soon as the name matches a file.
        shownDescription = qobject_cast<QLineEdit*>(tamsk::FindControl(shown, IDC_EXPLORER_COMMENTS))->text();
        Ok(shown)->click();
    });
    platform::ComPtr<IKQPreset> preset;
    ASSERT_EQ(KQDoModalPresetBrowser(m_family, GUID_NULL, nullptr, 0, folder, name, description, preset.put(),
                                     &checks),
              S_OK);
    EXPECT_EQ(name, L"clip");
    EXPECT_EQ(description, L"soft light");
    EXPECT_EQ(shownDescription, QStringLiteral("soft light"));
    EXPECT_TRUE(greyedTicked);
    EXPECT_EQ(checks.front().checked, TRUE); // a disabled element comes back unchanged
    ASSERT_TRUE(preset);
    std::wstring remembered;
    // With a null object class the folder is remembered under the family.
    EXPECT_EQ(Setting(L"KQPreset Last Folder " + platform::GuidToString(m_family)), Wide(m_media));
}

TEST_F(PresetBrowser, SaveGivesAnEmptyPresetAndRemembersTheFolderUnderTheClass)
{
    const GUID objectClass{0x44, 0x55, 0x66, {8, 7, 6, 5, 4, 3, 2, 1}};
    // This seeds the setting the browser will start from, since the call below passes no folder.
    ASSERT_TRUE(SUCCEEDED(KQSetPresetLastPath(objectClass, Wide(m_media).c_str())));
    std::wstring name, description;
    Answer([](CKQBaseModalExplorer& shown) {
        Type(shown, QStringLiteral("warm"));
        qobject_cast<QLineEdit*>(tamsk::FindControl(shown, IDC_EXPLORER_COMMENTS))->setText(QStringLiteral("a warm look"));
        Ok(shown)->click();
    });
    platform::ComPtr<IKQPreset> preset;
    // No folder of its own: the class's remembered folder is used.
    ASSERT_EQ(KQDoModalPresetBrowser(m_family, objectClass, 1, name, description, preset.put()), S_OK);
    EXPECT_EQ(name, L"warm");
    EXPECT_EQ(description, L"a warm look");
    EXPECT_TRUE(preset);
    // When an object class is given the folder goes under that class and the family's entry stays
    // unset, the opposite of the load test above.
    EXPECT_EQ(Setting(L"KQPreset Last Folder " + platform::GuidToString(objectClass)), Wide(m_media));
    EXPECT_EQ(Setting(L"KQPreset Last Folder " + platform::GuidToString(m_family)), L"<none>");
}

TEST_F(PresetBrowser, AnUnreadablePresetFileIsRefusedAndTheStringsStay)
{
    // The file exists and has the right extension, so the lookup by name succeeds and the refusal
    // has to come from reading its contents.
    Touch(m_media / "bad.Preset", "not a preset");
    std::wstring folder = Wide(m_media);
    std::wstring name = L"mine", description = L"kept";
    Answer([](CKQBaseModalExplorer& shown) {
        Type(shown, QStringLiteral("bad"));
        Ok(shown)->click();
    });
    platform::ComPtr<IKQPreset> preset;
    EXPECT_EQ(KQDoModalPresetBrowser(m_family, GUID_NULL, 0, folder, name, description, preset.put()), E_FAIL);
    EXPECT_FALSE(preset);
    EXPECT_EQ(name, L"mine");
    EXPECT_EQ(description, L"kept");
    // A failed load must not move the remembered folder, even though the folder itself was valid.
    EXPECT_EQ(Setting(L"KQPreset Last Folder " + platform::GuidToString(m_family)), L"<none>");
}

} // namespace

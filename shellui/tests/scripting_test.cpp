// The scripting helpers over the script languages registered in the test's
// registry: the JavaScript engine of the script host.
#include "lut_fixture.h"
#include "modal_explorer.h"
#include "scripting_filter.h"

#include <tamsk/control_ids.h>
#include <tamsk/scripting.h>

#include <corbel/scripting_languages.h>

#include <platform/error_info.h>
#include <platform/module.h>
#include <platform/text.h>

#include <tovaline_testing/offscreen_app.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>

namespace {

// Brings up the application and the test environment, registers the script host and fills the
// language cache, then keeps the JavaScript identifier for the tests.
class Scripting : public tovaline_test::OffscreenApplicationTest, protected tamsk_test::LutManagerEnvironment {
protected:
    Scripting() : LutManagerEnvironment(false) {}
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        Start();
        // The host library stays loaded for the process: the language cache keeps what it found.
        static HMODULE host = LoadLibraryW((platform::FromUtf8(TOVALINE_BIN_DIR) + L"/libScriptHost.so").c_str());
        ASSERT_NE(host, nullptr) << platform::LastLoadError();
        // Registration comes before KQInitScriptingEngine, because the cache is filled from what
        // is registered at that moment.
        auto registerHost = platform::ProcAs<HRESULT (*)()>(host, "DllRegisterServer");
        ASSERT_NE(registerHost, nullptr);
        ASSERT_EQ(registerHost(), S_OK);
        const HRESULT init = KQInitScriptingEngine();
        // The first test of the process gets S_OK; later ones find the cache filled and get
        // S_FALSE. Both mean that it is ready.
        ASSERT_TRUE(init == S_OK || init == S_FALSE) << std::hex << init;
        EXPECT_EQ(KQInitScriptingEngine(), S_FALSE); // filled once per process
        ASSERT_EQ(KQScriptingLanguageNameGetLanguage(L"JavaScript", &m_javaScript), S_OK);
        ASSERT_NE(m_javaScript, GUID_NULL);
    }
    void TearDown() override
    {
        Stop();
        OffscreenApplicationTest::TearDown();
    }
    GUID m_javaScript = GUID_NULL;
};

TEST_F(Scripting, LanguagesNamesAndExtensionsComeFromTheCache)
{
    ULONG count = 0;
    GUID* languages = nullptr;
    ASSERT_EQ(KQScriptingGetLanguages(&count, &languages), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(languages[0], m_javaScript);
    // The caller owns the returned array and frees it as one block.
    CoTaskMemFree(languages);
    EXPECT_EQ(KQScriptingLanguageIsInstalled(m_javaScript), S_OK);
    const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // An unknown language is a plain "no" here, while the calls that have to return its data give
    // E_INVALIDARG.
    EXPECT_EQ(KQScriptingLanguageIsInstalled(unknown), S_FALSE);

    wchar_t* name = nullptr;
    ASSERT_EQ(KQScriptingLanguageGetName(m_javaScript, &name), S_OK);
    EXPECT_STREQ(name, L"JavaScript");
    CoTaskMemFree(name);
    EXPECT_EQ(KQScriptingLanguageGetName(unknown, &name), E_INVALIDARG);
    // The pointer still held the address freed above, so null shows that a failing call clears its
    // output.
    EXPECT_EQ(name, nullptr);

    // Starts out non-null, so that GUID_NULL afterwards is known to come from the call.
    GUID language = unknown;
    // A name without a match still returns S_OK; the GUID_NULL in the output is the only sign of
    // it, so callers must look at that.
    EXPECT_EQ(KQScriptingLanguageNameGetLanguage(L"javascript", &language), S_OK); // case matters
    EXPECT_EQ(language, GUID_NULL);

    wchar_t** extensions = nullptr;
    ASSERT_EQ(KQScriptingLanguageGetFileExtensions(m_javaScript, &count, &extensions), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(extensions[0], L".js");
    // Two levels of ownership: first the strings, then the array that points to them.
    CoTaskMemFree(extensions[0]);
    CoTaskMemFree(extensions);
    EXPECT_EQ(KQScriptingLanguageGetFileExtensions(unknown, &count, &extensions), E_INVALIDARG);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(extensions, nullptr);

    // Extensions match in any case, unlike names, and one that is not found is reported with
    // S_FALSE as well as GUID_NULL.
    EXPECT_EQ(KQScriptingFileExtensionGetLanguage(L".JS", &language), S_OK);
    EXPECT_EQ(language, m_javaScript);
    EXPECT_EQ(KQScriptingFileExtensionGetLanguage(L".vbs", &language), S_FALSE);
    EXPECT_EQ(language, GUID_NULL);

    std::wstring filter;
    ASSERT_EQ(tamsk_detail::ScriptingFilter(m_javaScript, filter), S_OK);
    // Pairs of label and pattern separated by bars, the language's own first, with a double bar to
    // end the list.
    EXPECT_EQ(filter, L"JavaScript (*.js)|*.js|All Files (*.*)|*.*||");
    EXPECT_EQ(tamsk_detail::ScriptingFilter(unknown, filter), E_INVALIDARG);

    EXPECT_EQ(KQScriptingGetLanguages(nullptr, &languages), E_POINTER);
    EXPECT_EQ(KQScriptingLanguageGetName(m_javaScript, nullptr), E_POINTER);
    EXPECT_EQ(KQScriptingLanguageNameGetLanguage(nullptr, &language), E_POINTER);
}

TEST_F(Scripting, AScriptExceptionBecomesTheThreadsErrorInformation)
{
    // Zeroed first, so that the members not set below, the deferred fill-in callback among them,
    // are null.
    EXCEPINFO exception{};
    exception.bstrDescription = SysAllocString(L"x is not defined");
    exception.bstrSource = SysAllocString(L"run.js:3");
    exception.bstrHelpFile = SysAllocString(L"help.txt");
    exception.dwHelpContext = 42;
    exception.scode = E_FAIL;
    ASSERT_EQ(KQScriptingErrInfoSetFromExcepInfo(&exception), S_OK);
    platform::ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    BSTR text = nullptr;
    info->GetDescription(&text);
    EXPECT_STREQ(text, L"x is not defined");
    // Each getter hands out a new string, which is freed before the variable is used again.
    SysFreeString(text);
    info->GetSource(&text);
    EXPECT_STREQ(text, L"run.js:3");
    SysFreeString(text);
    info->GetHelpFile(&text);
    EXPECT_STREQ(text, L"help.txt");
    SysFreeString(text);
    DWORD context = 0;
    info->GetHelpContext(&context);
    EXPECT_EQ(context, 42u);
    // The call does not take over the strings of the exception record; they remain the caller's to
    // free.
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    EXPECT_EQ(KQScriptingErrInfoSetFromExcepInfo(nullptr), E_POINTER);
}

TEST_F(Scripting, AbortNeedsF5CtrlAndAltWhileOneOfOurWindowsIsInFront)
{
    // Asked before any key is pressed, to rule out a yes that is there from the start.
    EXPECT_EQ(KQScriptingIsScriptAborted(), S_FALSE);
    QWidget window;
    window.show();
    window.activateWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), &window);
    // Pressed and not released, so the keys count as held through the checks that follow.
    QTest::keyPress(&window, Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(KQScriptingIsScriptAborted(), S_OK);
    window.hide(); // another application in front: the keys are not ours
    QCoreApplication::processEvents();
    EXPECT_EQ(KQScriptingIsScriptAborted(), S_FALSE);
    window.show();
    window.activateWindow();
    QCoreApplication::processEvents();
    // Sent with the window in front again, so the S_FALSE that follows is due to the release and
    // not to a hidden window.
    QTest::keyRelease(&window, Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(KQScriptingIsScriptAborted(), S_FALSE);
    // Ctrl without Alt must not be enough.
    QTest::keyPress(&window, Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(KQScriptingIsScriptAborted(), S_FALSE);
    // Lets go of F5 so that no key stays held for a later test.
    QTest::keyRelease(&window, Qt::Key_F5);
}

TEST_F(Scripting, BrowseOffersTheLanguagesTypesFirstAndReturnsTheChosenPath)
{
    const std::filesystem::path scripts = m_folder / "scripts";
    std::filesystem::create_directories(scripts);
    // The start path has to name a real file, since the explorer is answered with OK without
    // choosing another.
    std::ofstream(scripts / "run.js") << "function f() {}\n";
    const std::wstring start = platform::FromUtf8((scripts / "run.js").string());
    QStringList types;
    QString title;
    // Set up before the browse call, which does not return until the explorer has closed. Title
    // and types are collected while it is open and compared afterwards.
    tovaline_test::WhenModalShown<CKQBaseModalExplorer>([&](CKQBaseModalExplorer& shown) {
        title = shown.windowTitle();
        auto* combo = qobject_cast<QComboBox*>(tamsk::FindControl(shown, IDC_EXPLORER_TYPES));
        // A missing combo box leaves the list empty, so the comparison at the end fails instead of
        // the loop using a null pointer.
        for (int i = 0; combo && i < combo->count(); ++i)
            types << combo->itemText(i);
        qobject_cast<QPushButton*>(tamsk::FindControl(shown, IDC_EXPLORER_OK))->click();
        // If OK did not close the explorer, it is rejected after 100 ms so that the browse call
        // can return.
        QTimer::singleShot(100, &shown, [&shown] {
            if (shown.isVisible())
                shown.reject();
        });
    });
    wchar_t* path = nullptr;
    ASSERT_EQ(KQScriptingFileBrowse(m_javaScript, TRUE, 0, start.c_str(), &path), S_OK);
    EXPECT_STREQ(path, start.c_str());
    // The chosen path belongs to the caller. The variable keeps the old address, so the null
    // checks below show that each failing call cleared it.
    CoTaskMemFree(path);
    EXPECT_EQ(title, QStringLiteral("Open Script File"));
    EXPECT_EQ(types, (QStringList{QStringLiteral("JavaScript (*.js)"), QStringLiteral("All Files (*.*)")}));

    const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(KQScriptingFileBrowse(unknown, TRUE, 0, start.c_str(), &path), E_INVALIDARG);
    EXPECT_EQ(path, nullptr);
    // No start file and no project: the project manager's failure, nothing shown.
    EXPECT_TRUE(FAILED(KQScriptingFileBrowse(m_javaScript, FALSE, 0, nullptr, &path)));
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(KQScriptingFileBrowse(m_javaScript, FALSE, 0, nullptr, nullptr), E_POINTER);
}

} // namespace

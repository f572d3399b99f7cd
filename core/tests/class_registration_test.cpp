/*
 * Registers and unregisters COM classes, controls, property inspectors, type libraries, script
 * deparsers and help files for the fixture's module, reading the registry back after the calls. A
 * typical test registers with m_module, compares keys and values under HKEY_CLASSES_ROOT or
 * HKEY_LOCAL_MACHINE, then unregisters and checks what is gone. The list of server locations
 * affects the outcome: while another installation is listed for a control class or type library,
 * unregistering returns S_FALSE and the keys stay. State carries over between the steps of a test,
 * so their order matters.
 */
#include "registration_fixture.h"

#include <corbel/class_registration.h>

#include <kestral/com_registration.h>

#include <platform/guid.h>

#include <functional>

namespace class_registration_test {

using corbel_test::BinFolder;
using corbel_test::GetDword;
using corbel_test::KeyExists;
using corbel_test::RawValue;
using corbel_test::ValueExists;

// The five identifiers differ in their first field alone, so a key written under the wrong one
// fails its comparison. kEffect also serves as the id of the second type library and of the script
// deparser's class.
constexpr GUID kEffect = {0xEFFEC701, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kInspector = {0x15BEC701, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kFamily = {0xFA111701, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kControl = {0xC0117201, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kLibrary = {0x7AB11B01, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// Outside the family folder the module is expected to be registered under this bare name, without
// a path.
const std::wstring kModuleFile = L"libcorbel_test_parser.so";

// The path is relative to HKEY_CLASSES_ROOT; the braces around the identifier come from
// GuidToString.
std::wstring ClassKey(const GUID& id)
{
    return L"CLSID\\" + platform::GuidToString(id);
}

class ClassRegistration : public corbel_test::ModuleRegistrationTest {};

// One way of registering the effect class, with the server text, value type and removal result
// that it must lead to.
struct EffectCase {
    const char* what;
    // The module is a parameter because these lambdas capture nothing; the test hands in m_module
    // when it runs the case.
    std::function<HRESULT(HINSTANCE)> registerIt;
    bool inFamilyFolder;
    std::wstring server;
    // REG_EXPAND_SZ goes with the %BRAMELPATH% prefix, which a reader has to expand; the plug-in
    // case has this type although its server text holds no variable.
    DWORD serverType;
    bool named;
    bool recordsLocation;
    // A bare file name names no installation: its removal leaves the class.
    HRESULT unregistered;
};

// The server text depends on whether BRAMELPATH names the folder the module lies in. If it does,
// the class is stored as %BRAMELPATH%/file and can be removed again; if not, the bare file name is
// stored, and unregistering reports KS_S_NOTHING_DONE and keeps the key.
TEST_F(ClassRegistration, EffectClassesNameTheirServerAsTheirFolderAsks)
{
    const EffectCase cases[] = {
        {"family folder", [](HINSTANCE m) { return KQRegisterCOMEffect(kEffect, m, kNameId); }, true,
         L"%BRAMELPATH%/" + kModuleFile, REG_EXPAND_SZ, true, true, S_OK},
        {"no name", [](HINSTANCE m) { return KQRegisterCOMEffect(kEffect, m, 0); }, true,
         L"%BRAMELPATH%/" + kModuleFile, REG_EXPAND_SZ, false, true, S_OK},
        {"elsewhere", [](HINSTANCE m) { return KQRegisterCOMEffect(kEffect, m, kNameId); }, false, kModuleFile, REG_SZ,
         true, true, KS_S_NOTHING_DONE},
        {"indirect", [](HINSTANCE m) { return KQRegisterCOMEffectIndirect(kEffect, m, kNameId, L"libserver.so"); },
         true, L"%BRAMELPATH%/libserver.so", REG_EXPAND_SZ, true, true, S_OK},
        {"indirect elsewhere", [](HINSTANCE m) { return KQRegisterCOMEffectIndirect(kEffect, m, 0, L"libserver.so"); },
         false, L"libserver.so", REG_SZ, false, true, KS_S_NOTHING_DONE},
        {"plug-in", [](HINSTANCE m) { return KQPluginRegisterCOMEffect(kEffect, m, kNameId); }, true, kModuleFile,
         REG_EXPAND_SZ, true, false, KS_S_NOTHING_DONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The variable has to be set before the call, because registration compares the family
        // folder with the module's own.
        SetEnvironmentVariableW(L"BRAMELPATH", c.inFamilyFolder ? BinFolder().c_str() : L"/nowhere/else");
        ASSERT_EQ(c.registerIt(m_module), S_OK);
        std::wstring text;
        // RawValue yields the stored type and the unexpanded text, so %BRAMELPATH% can be compared
        // literally.
        EXPECT_EQ(RawValue(HKEY_CLASSES_ROOT, ClassKey(kEffect) + L"\\InprocServer32", nullptr, &text), c.serverType);
        EXPECT_EQ(text, c.server);
        EXPECT_EQ(corbel_test::GetString(HKEY_CLASSES_ROOT, ClassKey(kEffect) + L"\\InprocServer32", L"ThreadingModel"),
                  L"Both");
        // A name number of 0 must leave the default value missing, which RawValue reports as
        // REG_NONE; the text is therefore compared for named cases alone.
        EXPECT_EQ(RawValue(HKEY_CLASSES_ROOT, ClassKey(kEffect), nullptr, &text), c.named ? REG_SZ : REG_NONE);
        if (c.named) {
            EXPECT_EQ(text, L"Colour Wheel");
        }
        // The count has to be taken before unregistering. The plug-in registration records no
        // location, the other five cases record one.
        EXPECT_EQ(KSEnumComServerLocation(kEffect), c.recordsLocation ? 1u : 0u);
        EXPECT_EQ(KQUnregisterCOMEffect(kEffect), c.unregistered);
        EXPECT_EQ(KeyExists(HKEY_CLASSES_ROOT, ClassKey(kEffect)), c.unregistered != S_OK);
        // Three of the six cases leave the class key behind, and they all use kEffect. Without
        // this cleanup a name or location left by one case would be counted in the next.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey(kEffect).c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Vorn\\ComServerLocations");
    }
}

// A refused call must fail before its first write, so one set of key checks at the end covers all
// the calls above it.
TEST_F(ClassRegistration, NullIdentifiersAndModulesWriteNothing)
{
    // The table covers calls that answer E_INVALIDARG, for a null identifier, module, server name,
    // program id or deparser name.
    const std::function<HRESULT()> calls[] = {
        [&] { return KQRegisterCOMEffect(GUID_NULL, m_module, kNameId); },
        [&] { return KQRegisterCOMEffect(kEffect, nullptr, kNameId); },
        [&] { return KQRegisterCOMEffectIndirect(kEffect, m_module, kNameId, nullptr); },
        [&] { return KQPluginRegisterCOMEffect(GUID_NULL, m_module, kNameId); },
        [&] { return KQRegisterInspectableObject(GUID_NULL, kInspector, m_module, kNameId, TRUE); },
        [&] { return KQRegisterInspectableObject(kEffect, GUID_NULL, m_module, kNameId, TRUE); },
        [&] { return KQRegisterTBEffect(kEffect, kInspector, GUID_NULL, m_module, kNameId, TRUE); },
        [&] { return KQRegisterTBEffect(kEffect, kInspector, kFamily, nullptr, kNameId, TRUE); },
        [&] { return KQRegisterControlClass(GUID_NULL, m_module, L"Vorn.Wheel.1", kNameId, 1, 0, 0, kLibrary, 1, 0); },
        [&] { return KQRegisterControlClass(kControl, m_module, nullptr, kNameId, 1, 0, 0, kLibrary, 1, 0); },
        [&] { return KQRegisterScriptDeparser(GUID_NULL, const_cast<wchar_t*>(L"Deparser"), m_module); },
        [&] { return KQRegisterScriptDeparser(kEffect, nullptr, m_module); },
        [&] { return KQUnregisterControlClass(GUID_NULL, nullptr); },
        [&] { return KQUnregisterTBEffect(kEffect, GUID_NULL, kFamily); },
    };
    for (const auto& call : calls)
        EXPECT_EQ(call(), E_INVALIDARG);
    // For the help file and type library functions a null text gives E_POINTER, whereas a null
    // program id or deparser name gives E_INVALIDARG.
    EXPECT_EQ(KQRegisterToolsetHelpFile(nullptr, L"help.chm", m_module), E_POINTER);
    EXPECT_EQ(KQRegisterToolsetHelpFile(L"Tools", nullptr, m_module), E_POINTER);
    EXPECT_EQ(KQUnregisterToolsetHelpFile(nullptr, m_module), E_POINTER);
    EXPECT_EQ(KQRegisterTypeLib(nullptr, m_module), E_POINTER);
    EXPECT_EQ(KQUnregisterTypeLib(nullptr, m_module), E_POINTER);
    // Checking the parent keys is enough: a class written under any identifier would have created
    // CLSID as well.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Ostrand"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Vorn.Wheel.1"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ModuleKey(L"Help")));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ModuleKey(L"Script Deparser")));
}

TEST_F(ClassRegistration, InspectorsAndToolBarEffectsAreWrittenAndRemoved)
{
    // The inspector is the outer key and the effect the inner one, the reverse of the argument
    // order in the calls.
    const std::wstring inspectable = L"Ostrand\\Property Inspectors\\" + platform::GuidToString(kInspector) + L"\\" +
                                     platform::GuidToString(kEffect);
    // One call writes both the effect class and its inspector entry; the family is stored as a
    // value of that entry, and TRUE becomes Presetable = 1.
    ASSERT_EQ(KQRegisterTBEffect(kEffect, kInspector, kFamily, m_module, kNameId, TRUE), S_OK);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(kEffect) + L"\\InprocServer32"));
    EXPECT_EQ(corbel_test::GetString(HKEY_CLASSES_ROOT, inspectable, nullptr), L"Colour Wheel");
    EXPECT_EQ(GetDword(HKEY_CLASSES_ROOT, inspectable, L"Presetable"), 1u);
    EXPECT_EQ(corbel_test::GetString(HKEY_CLASSES_ROOT, inspectable, L"Family CLSID"), platform::GuidToString(kFamily));

    ASSERT_EQ(KQUnregisterTBEffect(kEffect, kInspector, kFamily), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(kEffect)));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Ostrand"));              // emptied parents are tidied away
    EXPECT_EQ(KQUnregisterInspectableObject(kEffect, kInspector), S_OK); // a missing key is no fault

    // Without module and name number the default value stays unset.
    ASSERT_EQ(KQRegisterInspectableObject(kEffect, kInspector, nullptr, 0, FALSE), S_OK);
    EXPECT_FALSE(ValueExists(HKEY_CLASSES_ROOT, inspectable, nullptr));
    // FALSE is stored as an explicit 0 rather than by leaving the value out.
    EXPECT_EQ(GetDword(HKEY_CLASSES_ROOT, inspectable, L"Presetable"), 0u);
    // A value written by someone else keeps the key.
    corbel_test::SetString(HKEY_CLASSES_ROOT, inspectable, L"Other", L"x");
    // Unregistering deletes the values it wrote and drops the key only if nothing else is left in
    // it, and still returns S_OK when the key has to stay.
    ASSERT_EQ(KQUnregisterInspectableObject(kEffect, kInspector), S_OK);
    EXPECT_TRUE(ValueExists(HKEY_CLASSES_ROOT, inspectable, L"Other"));
    EXPECT_FALSE(ValueExists(HKEY_CLASSES_ROOT, inspectable, L"Presetable"));
}

TEST_F(ClassRegistration, ControlClassesFollowTheControlTemplate)
{
    const GUID unnamed = {0xC0117202, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // The numbers reappear as text: 7 becomes the bitmap suffix ", 7", 2 and 5 become version
    // "2.5", and the status bits 0x20181 are written in decimal, 131072 + 385 = 131457.
    ASSERT_EQ(KQRegisterControlClass(kControl, m_module, L"Vorn.Wheel.1", kNameId, 7, KQ_CONTROL_INSERTABLE, 0x20181,
                                     kLibrary, 2, 5),
              S_OK);
    const std::wstring cls = ClassKey(kControl);
    // MiscStatus itself holds "0"; the status bits passed in go to its subkey 1. The server is a
    // bare file name.
    const std::pair<std::wstring, std::wstring> entries[] = {
        {cls, L"Colour Wheel"},
        {cls + L"\\ProgID", L"Vorn.Wheel.1"},
        {cls + L"\\InprocServer32", kModuleFile},
        {cls + L"\\ToolboxBitmap32", kModuleFile + L", 7"},
        {cls + L"\\MiscStatus", L"0"},
        {cls + L"\\MiscStatus\\1", L"131457"},
        {cls + L"\\Control", L""},
        {cls + L"\\TypeLib", platform::GuidToString(kLibrary)},
        {cls + L"\\Version", L"2.5"},
        {L"Vorn.Wheel.1", L"Colour Wheel"},
        {L"Vorn.Wheel.1\\CLSID", platform::GuidToString(kControl)},
    };
    for (const auto& [key, text] : entries) {
        std::wstring stored;
        // The type is compared as well as the text, so the empty string under Control must really
        // be stored: a missing value would come back as REG_NONE.
        EXPECT_EQ(RawValue(HKEY_CLASSES_ROOT, key, nullptr, &stored), REG_SZ) << platform::ToUtf8(key);
        EXPECT_EQ(stored, text) << platform::ToUtf8(key);
    }
    // The insertable flag is written twice, under the class and under the program id.
    EXPECT_EQ(RawValue(HKEY_CLASSES_ROOT, cls, L"Insertable"), REG_SZ);
    EXPECT_EQ(RawValue(HKEY_CLASSES_ROOT, L"Vorn.Wheel.1", L"Insertable"), REG_SZ);
    // A threading model appears only if asked for; the second control below passes
    // KQ_CONTROL_APARTMENT and gets "Apartment".
    EXPECT_FALSE(ValueExists(HKEY_CLASSES_ROOT, cls + L"\\InprocServer32", L"ThreadingModel"));

    // Without a loadable type name the class's registry form names it.
    ASSERT_EQ(
        KQRegisterControlClass(unnamed, m_module, L"Vorn.Plain.1", 999, 1, KQ_CONTROL_APARTMENT, 0, kLibrary, 1, 0),
        S_OK);
    EXPECT_EQ(corbel_test::GetString(HKEY_CLASSES_ROOT, ClassKey(unnamed), nullptr), platform::GuidToString(unnamed));
    EXPECT_EQ(corbel_test::GetString(HKEY_CLASSES_ROOT, ClassKey(unnamed) + L"\\InprocServer32", L"ThreadingModel"),
              L"Apartment");
    EXPECT_FALSE(ValueExists(HKEY_CLASSES_ROOT, ClassKey(unnamed), L"Insertable"));

    // Another installation still lists the class: its keys and its entry stay.
    ASSERT_EQ(KSAddToComServerLocations(kControl, L"/opt/other/install"), S_OK);
    // S_FALSE is a success code, so a caller testing with SUCCEEDED alone would not notice that
    // the class is still registered.
    EXPECT_EQ(KQUnregisterControlClass(kControl, L"Vorn.Wheel.1"), S_FALSE);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, cls + L"\\MiscStatus\\1"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"Vorn.Wheel.1\\CLSID"));
    EXPECT_EQ(KSEnumComServerLocation(kControl), 1u);
    // The last one removes it.
    ASSERT_EQ(KSRemoveFromComServerLocations(kControl, L"/opt/other/install"), S_OK);
    // The bin folder is listed again so that this installation's own entry is the last one when
    // the class is unregistered for the second time.
    ASSERT_EQ(KSAddToComServerLocations(kControl, BinFolder().c_str()), S_OK);
    EXPECT_EQ(KQUnregisterControlClass(kControl, L"Vorn.Wheel.1"), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, cls));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Vorn.Wheel.1"));
    EXPECT_EQ(KQUnregisterControlClass(unnamed, L"Vorn.Plain.1"), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(unnamed)));
}

TEST_F(ClassRegistration, TypeLibrariesComeFromTheModulesDeclaration)
{
    // Nothing declared: nothing written.
    EXPECT_EQ(KQRegisterTypeLib(L"kqauto.tlb", m_module), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(KQRegisterTypeLibSimple(m_module), TYPE_E_CANTLOADLIBRARY);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"TypeLib"));
    EXPECT_EQ(KQUnregisterTypeLib(L"kqauto.tlb", m_module), E_FAIL);

    // Each entry gives file, identifier, major and minor version, locale, name and help folder.
    // The second one bears the module's own file name, which is how KQRegisterTypeLibSimple finds
    // it without being given a name.
    const KQTYPELIBDESC libs[] = {
        {L"kqauto.tlb", kLibrary, 1, 10, 0, L"KQ Automation", L"/opt/help"},
        {kModuleFile.c_str(), kEffect, 2, 0, 9, L"Wheel Library", nullptr},
    };
    KQDeclareTypeLibs(m_module, libs, 2);
    // The lookup ignores case, but the path written further down keeps the declared spelling,
    // kqauto.tlb.
    ASSERT_EQ(KQRegisterTypeLib(L"KQAUTO.TLB", m_module), S_OK);
    // Version numbers are written in hexadecimal, so 1 and 10 give "1.a"; the locale 0 becomes the
    // subkey above win32.
    const std::wstring version = L"TypeLib\\" + platform::GuidToString(kLibrary) + L"\\1.a";
    EXPECT_EQ(corbel_test::GetString(HKEY_CLASSES_ROOT, version, nullptr), L"KQ Automation");
    EXPECT_EQ(corbel_test::GetString(HKEY_CLASSES_ROOT, version + L"\\FLAGS", nullptr), L"0");
    EXPECT_EQ(corbel_test::GetString(HKEY_CLASSES_ROOT, version + L"\\HELPDIR", nullptr), L"/opt/help");
    EXPECT_EQ(corbel_test::GetString(HKEY_CLASSES_ROOT, version + L"\\0\\win32", nullptr),
              BinFolder() + L"/kqauto.tlb");
    ASSERT_EQ(KQRegisterTypeLibSimple(m_module), S_OK);
    EXPECT_EQ(corbel_test::GetString(HKEY_CLASSES_ROOT,
                                     L"TypeLib\\" + platform::GuidToString(kEffect) + L"\\2.0\\9\\win32", nullptr),
              BinFolder() + L"/" + kModuleFile);

    // A second installation keeps the library registered.
    ASSERT_EQ(KSAddToComServerLocations(kLibrary, L"/opt/other/install"), S_OK);
    EXPECT_EQ(KQUnregisterTypeLib(L"kqauto.tlb", m_module), S_FALSE);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, version));
    ASSERT_EQ(KSRemoveFromComServerLocations(kLibrary, L"/opt/other/install"), S_OK);
    // Registering again restores this installation's registration after the S_FALSE round, so that
    // the next removal starts from a complete state.
    ASSERT_EQ(KQRegisterTypeLib(L"kqauto.tlb", m_module), S_OK);
    EXPECT_EQ(KQUnregisterTypeLib(L"kqauto.tlb", m_module), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"TypeLib\\" + platform::GuidToString(kLibrary)));
    // With both libraries gone the emptied TypeLib parent must vanish too.
    EXPECT_EQ(KQUnregisterTypeLibSimple(m_module), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"TypeLib"));
    // Forgetting takes back the declarations, so the module answers as it did at the start of the
    // test.
    KQForgetTypeLibs(m_module);
    EXPECT_EQ(KQRegisterTypeLibSimple(m_module), TYPE_E_CANTLOADLIBRARY);
}

TEST_F(ClassRegistration, ScriptDeparsersAndHelpFilesGoUnderTheModuleKey)
{
    // The name is a writable array because the function takes a non-const wchar_t pointer.
    wchar_t name[] = L"Timeline Deparser";
    ASSERT_EQ(KQRegisterScriptDeparser(kEffect, name, m_module), S_OK);
    const std::wstring deparser = ModuleKey(L"Script Deparser") + L"\\Timeline Deparser";
    EXPECT_EQ(corbel_test::GetString(HKEY_LOCAL_MACHINE, deparser, L"CLSID"), platform::GuidToString(kEffect));
    // A deparser is registered in two places: by name under the module key and as an ordinary
    // class whose default value is that name.
    EXPECT_EQ(corbel_test::GetString(HKEY_CLASSES_ROOT, ClassKey(kEffect), nullptr), L"Timeline Deparser");
    // The refused call must remove nothing, or the valid one after it would have no deparser left
    // to take away.
    EXPECT_EQ(KQUnRegisterScriptDeparser(kEffect, name, nullptr), E_INVALIDARG);
    ASSERT_EQ(KQUnRegisterScriptDeparser(kEffect, name, m_module), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, deparser));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(kEffect)));

    ASSERT_EQ(KQRegisterToolsetHelpFile(L"Paint", L"paint.html", m_module), S_OK);
    const std::wstring help = ModuleKey(L"Help") + L"\\Paint";
    // The file name is stored as given, with no folder added.
    EXPECT_EQ(corbel_test::GetString(HKEY_LOCAL_MACHINE, help, L"File name"), L"paint.html");
    EXPECT_EQ(KQUnregisterToolsetHelpFile(L"Paint", m_module), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, help));
    // A help entry that is already gone gives S_FALSE, unlike a missing inspector key, which gives
    // S_OK.
    EXPECT_EQ(KQUnregisterToolsetHelpFile(L"Paint", m_module), S_FALSE);
}

} // namespace class_registration_test

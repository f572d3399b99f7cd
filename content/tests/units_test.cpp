// The unit suppliers (length, angle, time) and the unit manager that finds
// them in the registry.
#include "content_test_support.h"

#include <corbel/simple_parser.h>
#include <dovrik/units.h>

#include <tovaline_testing/content_stand_in.h>

#include <kestral/time_value.h>

#include <platform/com.h>
#include <platform/module.h>
#include <platform/variant.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dovrik_test::ContentModuleTest;
using platform::ComPtr;

// Tests unit conversion at three levels: single suppliers made through their class factories,
// suppliers plugged into the expression parser, and the manager that loads them from the registry.
// A supplier converts between units given by small numbers and keeps one of them as current, which
// the parser's results and the manager's default conversions are expressed in. The manager numbers
// suppliers from 1 and joins that index with a unit number into one identifier. Its tests edit
// registry keys before Init, because that is when defaults are read, and SaveDefaults writes them
// back.
template <class Face> ComPtr<Face> Make(REFCLSID clsid, REFIID iid)
{
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<Face> face;
    // A failed EXPECT does not return, so the factory is checked before use and the caller gets a
    // null pointer on failure.
    if (factory) {
        EXPECT_EQ(factory->CreateInstance(nullptr, iid, face.put_void()), S_OK);
    }
    return face;
}

ComPtr<IKQUnitSupplier> Supplier(REFCLSID clsid)
{
    return Make<IKQUnitSupplier>(clsid, IID_IKQUnitSupplier);
}

// The same classes as Supplier makes, asked for the interface that deals in symbol names.
ComPtr<IParserSupplier> Symbols(REFCLSID clsid)
{
    return Make<IParserSupplier>(clsid, IID_IParserSupplier);
}

// Takes over the string and frees it, so a BSTR may be passed here only once. A null pointer
// becomes visible text instead of crashing the comparison.
std::wstring Text(BSTR text)
{
    std::wstring out = text ? text : L"<null>";
    SysFreeString(text);
    return out;
}

// Units of each quantity: millimetres 0 .. yards 6; radians 0, gradians 1,
// degrees 2, turns 3; frames 0, ms 1, s 2, min 3, h 4.
struct ConversionCase {
    const CLSID* supplier;
    // Target before source, in the order Convert takes its arguments: {4, 2.54, 1} asks for 2.54
    // of unit 1 in unit 4.
    SHORT to;
    double value;
    SHORT from;
    double expected;
};

TEST(UnitSuppliers, ConvertWithTheirFactorsFromTheLastUnitToTheFirst)
{
    const ConversionCase cases[] = {
        {&CLSID_LengthUnit, 4, 2.54, 1, 1.0},           // 2.54 cm in inches
        {&CLSID_LengthUnit, 2, 3.0, 3, 3000.0},         // km to m
        {&CLSID_LengthUnit, 5, 1.0, 6, 3.0},            // a yard is three feet
        {&CLSID_AngleUnit, 0, 180.0, 2, 3.14159265359}, // half a turn in radians
        {&CLSID_AngleUnit, 2, 1.0, 3, 360.0},
        {&CLSID_AngleUnit, 1, 90.0, 2, 100.0},
        {&CLSID_TimeUnit, 2, 1.0, 4, 3600.0},
        {&CLSID_TimeUnit, 2, 1.0, 1, 0.001},
        {&CLSID_TimeUnit, 3, 90.0, 2, 1.5},
    };
    for (const ConversionCase& c : cases) {
        ComPtr<IKQUnitSupplier> supplier = Supplier(*c.supplier);
        ASSERT_TRUE(supplier);
        double result = -1;
        EXPECT_EQ(supplier->Convert(&result, c.to, c.value, c.from), S_OK);
        // A tolerance is needed because some expected values are rounded, such as pi given to
        // eleven decimals.
        EXPECT_NEAR(result, c.expected, 1e-9) << c.value << " from " << c.from << " to " << c.to;
    }
}

TEST(UnitSuppliers, RefuseUnitsOutsideTheirTableAndWriteNothing)
{
    ComPtr<IKQUnitSupplier> length = Supplier(CLSID_LengthUnit);
    double result = 42;
    // Length has units 0 to 6, so 7 is the first number past the end. Target and source are tried
    // separately, then a negative one.
    EXPECT_EQ(length->Convert(&result, 7, 1.0, 0), E_INVALIDARG);
    EXPECT_EQ(length->Convert(&result, 0, 1.0, 7), E_INVALIDARG);
    EXPECT_EQ(length->Convert(&result, -1, 1.0, 0), E_INVALIDARG);
    EXPECT_EQ(length->ToCurrent(&result, 1.0, 7), E_INVALIDARG);
    EXPECT_EQ(length->FromCurrent(&result, -2, 1.0), E_INVALIDARG);
    // Still the starting value, so none of the five refused calls touched the output.
    EXPECT_EQ(result, 42);
    EXPECT_EQ(length->SetCurrentUnit(7), E_INVALIDARG);
    EXPECT_EQ(length->SetCurrentUnit(-1), E_INVALIDARG);
    SHORT current = -1;
    EXPECT_EQ(length->GetCurrentUnit(&current), S_OK);
    // Metres, the unit a new length supplier starts with; the two refused changes left it in
    // place.
    EXPECT_EQ(current, 2);
    EXPECT_EQ(length->GetCurrentUnit(nullptr), E_POINTER);
    EXPECT_EQ(length->Convert(nullptr, 0, 1.0, 0), E_POINTER);
}

TEST(UnitSuppliers, KeepTheCurrentUnitAndConvertToAndFromIt)
{
    ComPtr<IKQUnitSupplier> length = Supplier(CLSID_LengthUnit);
    double result = 0;
    // No unit has been set yet, so the current one is metres: 250 cm gives 2.5.
    EXPECT_EQ(length->ToCurrent(&result, 250.0, 1), S_OK); // cm in metres
    EXPECT_DOUBLE_EQ(result, 2.5);
    // From here on the current unit is millimetres, so 2 m becomes 2000 and 30 mm read back as
    // centimetres becomes 3.
    EXPECT_EQ(length->SetCurrentUnit(0), S_OK);
    SHORT current = -1;
    length->GetCurrentUnit(&current);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(length->ToCurrent(&result, 2.0, 2), S_OK);
    EXPECT_DOUBLE_EQ(result, 2000.0);
    EXPECT_EQ(length->FromCurrent(&result, 1, 30.0), S_OK);
    EXPECT_DOUBLE_EQ(result, 3.0);
    // In the current unit the value is handed back as it is, bit for bit.
    const double odd = 0.1 + 0.2;
    EXPECT_EQ(length->ToCurrent(&result, odd, 0), S_OK);
    // Compared exactly on purpose: multiplying by a factor and dividing again could change the
    // last bits of 0.1 + 0.2, and EXPECT_DOUBLE_EQ would let that pass.
    EXPECT_EQ(result, odd);
    EXPECT_EQ(length->FromCurrent(&result, 0, odd), S_OK);
    EXPECT_EQ(result, odd);
}

TEST(UnitSuppliers, MatchSymbolsInAnyCaseAndNameUnitsByTheirFirstAlias)
{
    ComPtr<IParserSupplier> length = Symbols(CLSID_LengthUnit);
    EXPECT_EQ(length->IsSymbol(L"KM"), S_OK);
    EXPECT_EQ(length->IsSymbol(L"Inch"), S_OK);
    EXPECT_EQ(length->IsSymbol(L"\""), S_OK);
    // An unknown symbol gives S_FALSE, which is still a success code, so callers must compare with
    // S_OK and not use SUCCEEDED.
    EXPECT_EQ(length->IsSymbol(L"kilometres"), S_FALSE);
    EXPECT_EQ(length->IsSymbol(nullptr), E_POINTER);
    BSTR name = nullptr;
    // Unit 4 also answers to "Inch" above, but its name comes back as "inches", the first of its
    // aliases.
    EXPECT_EQ(length->GetSymbolName(4, &name), S_OK);
    EXPECT_EQ(Text(name), L"inches");
    EXPECT_EQ(length->GetSymbolName(7, &name), E_INVALIDARG);
    EXPECT_EQ(length->GetSymbolName(0, nullptr), E_POINTER);
    EXPECT_EQ(length->ResetSupplier(0), S_OK);

    ComPtr<IKQUnitSupplier> time = Supplier(CLSID_TimeUnit);
    SHORT unit = -1;
    EXPECT_EQ(time->GetUnitId(&unit, L"MSECS"), S_OK);
    EXPECT_EQ(unit, 1);
    // Unlike IsSymbol, looking up the number of an unknown name is an error, as there is no unit
    // to return.
    EXPECT_EQ(time->GetUnitId(&unit, L"fortnight"), E_INVALIDARG);
    EXPECT_EQ(time->GetUnitId(nullptr, L"s"), E_POINTER);

    const struct {
        const CLSID* clsid;
        const wchar_t* name;
        LONG count;
        const wchar_t* last;
    } kinds[] = {{&CLSID_LengthUnit, L"Length", 7, L"yards"},
                 {&CLSID_AngleUnit, L"Angle", 4, L"turns"},
                 {&CLSID_TimeUnit, L"Time", 5, L"hours"}};
    for (const auto& kind : kinds) {
        ComPtr<IKQUnitSupplier> supplier = Supplier(*kind.clsid);
        EXPECT_EQ(supplier->GetName(&name), S_OK);
        EXPECT_EQ(Text(name), kind.name);
        LONG count = 0;
        // With null arrays the call only reports how many units there are, so that the caller can
        // size both arrays for the second call.
        EXPECT_EQ(supplier->GetUnits(nullptr, nullptr, &count), S_OK);
        ASSERT_EQ(count, kind.count);
        std::vector<BSTR> names(count);
        std::vector<SHORT> units(count, -1);
        EXPECT_EQ(supplier->GetUnits(names.data(), units.data(), &count), S_OK);
        // Unit numbers are positions in the table, so the last of 7 length units is 6.
        EXPECT_EQ(units.back(), count - 1);
        EXPECT_EQ(Text(names.back()), kind.last);
        // Stops one short of the end, because Text has already freed the last name.
        for (LONG i = 0; i + 1 < count; ++i)
            SysFreeString(names[i]);
        // The count is the one output that may not be left out.
        EXPECT_EQ(supplier->GetUnits(nullptr, nullptr, nullptr), E_POINTER);
    }
}

TEST(UnitSuppliers, EvaluateAnyNumberAfterAUnitNameInTheCurrentUnit)
{
    ComPtr<IParserSupplier> length = Symbols(CLSID_LengthUnit);
    VARIANT operand;
    VARIANT result;
    VariantInit(&result);

    // The same 10 is passed as a double, an integer and a string; each must be read as 10 cm and
    // give 0.1 in metres, as a double.
    const VARTYPE types[] = {VT_R8, VT_I4, VT_BSTR};
    for (VARTYPE type : types) {
        VariantInit(&operand);
        operand.vt = type;
        if (type == VT_R8)
            operand.dblVal = 10;
        else if (type == VT_I4)
            operand.lVal = 10;
        else
            operand.bstrVal = SysAllocString(L"10");
        EXPECT_EQ(length->EvaluateSymbol(nullptr, L"CM", &operand, &result), S_OK) << type;
        EXPECT_EQ(result.vt, VT_R8);
        EXPECT_DOUBLE_EQ(result.dblVal, 0.1);
        // Frees the string of the VT_BSTR pass; the next pass initialises the operand afresh.
        VariantClear(&operand);
    }

    // What is not a number, and a name of another quantity, leave the output alone.
    result.vt = VT_I4;
    // A type and value that no successful evaluation here would leave, so the checks at the end
    // can tell whether anything was written.
    result.lVal = 7;
    VariantInit(&operand);
    operand.vt = VT_NULL;
    EXPECT_EQ(length->EvaluateSymbol(nullptr, L"cm", &operand, &result), DISP_E_TYPEMISMATCH);
    operand.vt = VT_BSTR;
    operand.bstrVal = SysAllocString(L"ten");
    EXPECT_EQ(length->EvaluateSymbol(nullptr, L"cm", &operand, &result), DISP_E_TYPEMISMATCH);
    // The string has to be freed before the variant is reused as a double, which would overwrite
    // the pointer.
    VariantClear(&operand);
    operand.vt = VT_R8;
    operand.dblVal = 1;
    // "deg" belongs to angles, so the length supplier answers S_FALSE, not an error, even though
    // the operand is a valid number.
    EXPECT_EQ(length->EvaluateSymbol(nullptr, L"deg", &operand, &result), S_FALSE);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 7);
}

TEST(UnitSuppliers, ServeTheSimpleParserAsSymbolSuppliers)
{
    ComPtr<ISimpleParser> parser = Make<ISimpleParser>(CLSID_SimpleParser, IID_ISimpleParser);
    ComPtr<IParserSupplier> length = Symbols(CLSID_LengthUnit);
    ComPtr<IParserSupplier> angle = Symbols(CLSID_AngleUnit);
    ASSERT_EQ(parser->AddSupplier(length.get()), S_OK);
    // Two suppliers are needed for "400 grad": length does not know the symbol, so the answer must
    // come from angle, whose current unit is degrees. 400 gradians are a full turn, hence 360.
    ASSERT_EQ(parser->AddSupplier(angle.get()), S_OK);
    const struct {
        const wchar_t* text;
        double expected;
    } cases[] = {{L"10 cm", 0.1}, {L"2 KM", 2000.0}, {L"400 grad", 360.0}};
    for (const auto& c : cases) {
        // The length is given in characters without the terminating null.
        parser->SetText(nullptr, c.text, static_cast<LONG>(wcslen(c.text)));
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R8;
        EXPECT_EQ(parser->Evaluate(&value), S_OK) << c.text;
        EXPECT_NEAR(value.dblVal, c.expected, 1e-9) << c.text;
    }
}

// Frames last one tick of the project's time format, read before each use.
class TimeUnitFrames : public tovaline_test::ContentFixture {};

TEST_F(TimeUnitFrames, FollowTheProjectRate)
{
    ComPtr<IKQUnitSupplier> time = Supplier(CLSID_TimeUnit);
    double result = -1;
    // At 25 frames a second, 50 frames last 2 seconds and 75 last 3, seconds being the current
    // unit.
    content->SetLong(L"Project Frame Rate", KQTF_SMPTE_PAL_25);
    EXPECT_EQ(time->Convert(&result, 2, 50.0, 0), S_OK);
    EXPECT_DOUBLE_EQ(result, 2.0);
    EXPECT_EQ(time->ToCurrent(&result, 75.0, 0), S_OK);
    EXPECT_DOUBLE_EQ(result, 3.0);
    // The rate changes under the same supplier, which must not keep the old one: 2 seconds are now
    // 100 frames instead of 50.
    content->SetLong(L"Project Frame Rate", KQTF_HD_50_P);
    EXPECT_EQ(time->FromCurrent(&result, 0, 2.0), S_OK);
    EXPECT_DOUBLE_EQ(result, 100.0);
    // Other units do not ask for the rate.
    content->Set(L"Project Frame Rate", 25.0);
    // A rate stored as a double makes frame conversions fail, as the next test shows, so success
    // here proves that milliseconds from seconds never read it.
    EXPECT_EQ(time->Convert(&result, 1, 2.0, 2), S_OK);
    EXPECT_DOUBLE_EQ(result, 2000.0);
}

TEST_F(TimeUnitFrames, FailWithoutAUsableRateAndWriteNothing)
{
    ComPtr<IKQUnitSupplier> time = Supplier(CLSID_TimeUnit);
    double result = -1;
    content->Set(L"Project Frame Rate", 25.0);
    // The setting exists but holds a double where an integer format is expected, which is told
    // apart from an integer that gives no usable rate, such as 99 or -3 below.
    EXPECT_EQ(time->Convert(&result, 2, 50.0, 0), DISP_E_TYPEMISMATCH);
    content->SetLong(L"Project Frame Rate", 99);
    EXPECT_EQ(time->Convert(&result, 2, 50.0, 0), E_UNEXPECTED);
    content->SetLong(L"Project Frame Rate", -3);
    EXPECT_EQ(time->ToCurrent(&result, 50.0, 0), E_UNEXPECTED);
    EXPECT_EQ(result, -1);
    // With no content there is no setting to read at all; any failure code will do, as long as the
    // result stays at -1.
    KQContentSetContent(nullptr);
    EXPECT_TRUE(FAILED(time->Convert(&result, 2, 50.0, 0)));
    EXPECT_EQ(result, -1);
}

// ---- registration and the unit manager

class UnitManagerTest : public ContentModuleTest {
protected:
    std::wstring SuppliersKey()
    {
        wchar_t key[1024];
        // The path depends on the module, so it is asked for rather than written out; the tests
        // append a supplier's name to reach its key.
        EXPECT_EQ(KQResourceConstructRegKey(ModuleHandle(), L"Units\\Suppliers", key, 1024), S_OK);
        return key;
    }
    static HINSTANCE ModuleHandle()
    {
        HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&DllGetClassObject));
        // The lookup's reference is given back at once. The handle stays usable because the module
        // contains DllGetClassObject, which this test calls itself.
        if (self)
            FreeLibrary(self);
        return static_cast<HINSTANCE>(self);
    }
    // A missing key reads as "<no key>" and a missing value as an empty string, so a failed
    // comparison shows which of the two it was.
    static std::wstring ReadString(const std::wstring& key, const wchar_t* name)
    {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
            return L"<no key>";
        wchar_t text[128] = {};
        // One character is held back from the size, so the zeroed buffer stays terminated even if
        // the stored string has no null of its own.
        DWORD bytes = sizeof text - sizeof(wchar_t);
        RegQueryValueExW(handle, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes);
        RegCloseKey(handle);
        return text;
    }
    static DWORD ReadDword(const std::wstring& key, const wchar_t* name)
    {
        HKEY handle = nullptr;
        // Returned for a missing key and a missing value alike; no unit number used here comes
        // near it.
        DWORD value = 0xFFFFFFFF;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
            return value;
        DWORD bytes = sizeof value;
        RegQueryValueExW(handle, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &bytes);
        RegCloseKey(handle);
        return value;
    }
    static void WriteDword(const std::wstring& key, const wchar_t* name, DWORD value)
    {
        dovrik_test::SetNumber(HKEY_LOCAL_MACHINE, key, name, value);
    }
    // Makes a separate manager for the test and starts it. Init reads the registry, so keys a test
    // wants to be seen must be written before this call.
    ComPtr<IKQUnitManager> Manager()
    {
        ComPtr<IKQUnitManager> manager = Make<IKQUnitManager>(CLSID_KQUnitManager, IID_IKQUnitManager);
        EXPECT_EQ(manager->Init(), S_OK);
        return manager;
    }
    // Returns -1 when the name is unknown, after recording the failure, so the test goes on with
    // an index the manager refuses.
    SHORT Find(IKQUnitManager* manager, const wchar_t* name)
    {
        SHORT index = -1;
        EXPECT_EQ(manager->FindSupplierByName(&index, name), S_OK) << name;
        return index;
    }
};

TEST_F(UnitManagerTest, RegistrationWritesEachSupplierAndUnregistrationTakesThemAway)
{
    // Built before unregistration, as the same path is needed afterwards to show that the keys are
    // gone.
    const std::wstring base = SuppliersKey();
    const struct {
        const wchar_t* name;
        const CLSID* clsid;
    } kinds[] = {{L"Length", &CLSID_LengthUnit}, {L"Angle", &CLSID_AngleUnit}, {L"Time", &CLSID_TimeUnit}};
    for (const auto& kind : kinds) {
        const std::wstring key = base + L"\\" + kind.name;
        EXPECT_EQ(ReadString(key, L"CLSID"), platform::GuidToString(*kind.clsid));
        // Unit 2 is the registered default of each kind: metres, degrees and seconds.
        EXPECT_EQ(ReadDword(key, L"DefaultUnit"), 2u);
    }
    // The "Unit Settings" page is a preference page of the module, labelled by its title.
    wchar_t pages[1024];
    ASSERT_EQ(KQResourceConstructRegKey(ModuleHandle(), L"User Preference PPG", pages, 1024), S_OK);
    const std::wstring page = std::wstring(pages) + L"\\" + platform::GuidToString(CLSID_UnitManagerPPG);
    EXPECT_EQ(ReadString(page, L"TabLabel"), L"Unit Settings");
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_FALSE(dovrik_test::KeyExists(HKEY_LOCAL_MACHINE, page));
    for (const auto& kind : kinds)
        EXPECT_FALSE(dovrik_test::KeyExists(HKEY_LOCAL_MACHINE, base + L"\\" + kind.name)) << kind.name;
    // The common parent key must go too, not just the three keys below it.
    EXPECT_FALSE(dovrik_test::KeyExists(HKEY_LOCAL_MACHINE, base));
}

TEST_F(UnitManagerTest, ConvertsBetweenUnitIdentifiersOfOneSupplier)
{
    ComPtr<IKQUnitManager> manager = Manager();
    // Names are matched in any case; the key is spelled "Length".
    const SHORT length = Find(manager.get(), L"LENGTH");
    const SHORT time = Find(manager.get(), L"time");
    SHORT centimetres = -1;
    SHORT inches = -1;
    ASSERT_EQ(manager->GetUnitByName(&centimetres, length, L"cm"), S_OK);
    ASSERT_EQ(manager->GetUnitByName(&inches, length, L"in"), S_OK);
    double result = -1;
    // Each identifier carries the supplier's index along with the unit, so both sides name length
    // here: 2.54 cm are one inch.
    EXPECT_EQ(manager->Convert(&result, KQMakeUnitId(length, inches), 2.54, KQMakeUnitId(length, centimetres)), S_OK);
    EXPECT_DOUBLE_EQ(result, 1.0);
    // With the same unit on both sides the value is copied unchanged, and S_FALSE reports that no
    // conversion was needed.
    EXPECT_EQ(manager->Convert(&result, KQMakeUnitId(length, 1), 5.0, KQMakeUnitId(length, 1)), S_FALSE);
    EXPECT_EQ(result, 5.0);
    result = -1;
    // Unit 2 exists in both suppliers, but seconds cannot be had from metres, so differing
    // supplier indexes are refused.
    EXPECT_EQ(manager->Convert(&result, KQMakeUnitId(time, 2), 1.0, KQMakeUnitId(length, 2)), E_INVALIDARG);
    // Supplier indexes start at 1: 0 stands for no supplier, 9 lies past the three loaded, and the
    // -1 below is negative.
    EXPECT_EQ(manager->Convert(&result, KQMakeUnitId(0, 2), 1.0, KQMakeUnitId(0, 1)), E_INVALIDARG);
    EXPECT_EQ(manager->Convert(&result, KQMakeUnitId(9, 2), 1.0, KQMakeUnitId(9, 1)), E_INVALIDARG);
    EXPECT_EQ(manager->ConvertToDefault(&result, 1.0, KQMakeUnitId(-1, 1)), E_INVALIDARG);
    EXPECT_EQ(result, -1);
    // The default is the supplier's current unit: one hour becomes 3600 seconds, and 1.5 m read as
    // millimetres becomes 1500.
    EXPECT_EQ(manager->ConvertToDefault(&result, 1.0, KQMakeUnitId(time, 4)), S_OK);
    EXPECT_DOUBLE_EQ(result, 3600.0);
    EXPECT_EQ(manager->ConvertFromDefault(&result, KQMakeUnitId(length, 0), 1.5), S_OK);
    EXPECT_DOUBLE_EQ(result, 1500.0);

    SHORT unit = -1;
    EXPECT_EQ(manager->GetUnitByName(&unit, 0, L"cm"), E_INVALIDARG);
    EXPECT_EQ(manager->GetUnitByName(&unit, -1, L"cm"), E_INVALIDARG);
    EXPECT_EQ(manager->GetUnitByName(&unit, length, L"furlong"), E_INVALIDARG);
    SHORT index = -1;
    EXPECT_EQ(manager->FindSupplierByName(&index, L"Volume"), E_FAIL);
    EXPECT_EQ(manager->FindSupplierByName(&index, L""), E_FAIL);
    EXPECT_EQ(manager->FindSupplierByCLSID(&index, CLSID_AngleUnit), S_OK);
    EXPECT_EQ(index, Find(manager.get(), L"Angle"));
    EXPECT_EQ(manager->FindSupplierByCLSID(&index, GUID_NULL), E_FAIL);
    CLSID clsid{};
    EXPECT_EQ(manager->GetSupplierCLSID(&clsid, time), S_OK);
    EXPECT_EQ(clsid, CLSID_TimeUnit);
    EXPECT_EQ(manager->GetSupplierCLSID(&clsid, 9), E_INVALIDARG);

    ComPtr<IParserSupplier> symbols;
    EXPECT_EQ(manager->GetSupplierInterface(IID_IParserSupplier, symbols.put_void(), length), S_OK);
    EXPECT_EQ(symbols->IsSymbol(L"yd"), S_OK);
    void* none = nullptr;
    // Index 0 gives E_FAIL here but E_INVALIDARG in GetUnitByName and Convert, so callers cannot
    // test for one code everywhere.
    EXPECT_EQ(manager->GetSupplierInterface(IID_IKQUnitSupplier, &none, 0), E_FAIL);
    EXPECT_EQ(manager->GetSupplierInterface(IID_IKQUnitSupplier, &none, 9), E_INVALIDARG);
}

TEST_F(UnitManagerTest, ConvertsVariantsThroughDoublesAndBackToTheirType)
{
    ComPtr<IKQUnitManager> manager = Manager();
    const SHORT length = Find(manager.get(), L"Length");
    KQVARIANT in;
    KQVariantInit(&in);
    in.vt = VT_I4;
    in.lVal = 3;
    KQVARIANT out;
    KQVariantInit(&out);
    // The number is converted as a double and then put back into the input's type: 3 km go in as
    // an integer and come out as the integer 3000.
    EXPECT_EQ(manager->ConvertToDefaultVariant(&out, &in, KQMakeUnitId(length, 3)), S_OK);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 3000);
    in.vt = VT_R8;
    in.dblVal = 250;
    EXPECT_EQ(manager->ConvertFromDefaultVariant(&out, KQMakeUnitId(length, 3), &in), S_OK);
    // The output follows the input's type, not the VT_I4 it still held from the call before.
    EXPECT_EQ(out.vt, VT_R8);
    EXPECT_DOUBLE_EQ(out.dblVal, 0.25);
    // A value that is no number, or a unit of no supplier, leaves the result alone.
    in.vt = VT_EMPTY;
    KQVariantClear(&out);
    // A type that neither input below uses, so any write to the output would show.
    out.vt = VT_I2;
    out.iVal = 5;
    in.vt = VT_UNKNOWN;
    in.punkVal = nullptr;
    EXPECT_EQ(manager->ConvertToDefaultVariant(&out, &in, KQMakeUnitId(length, 3)), E_FAIL);
    in.vt = VT_I4;
    in.lVal = 3;
    // The variant calls report a bad supplier index as E_FAIL, where Convert gives E_INVALIDARG.
    EXPECT_EQ(manager->ConvertToDefaultVariant(&out, &in, KQMakeUnitId(0, 3)), E_FAIL);
    EXPECT_EQ(out.vt, VT_I2);
    EXPECT_EQ(out.iVal, 5);
}

TEST_F(UnitManagerTest, LoadsAndSavesDefaultUnitsAndSkipsSuppliersItCannotMake)
{
    const std::wstring base = SuppliersKey();
    // Angle has units 0 to 3, so this default cannot be used and the supplier keeps its own unit
    // 2, as checked further down.
    WriteDword(base + L"\\Angle", L"DefaultUnit", 9); // no such unit
    WriteDword(base + L"\\Length", L"DefaultUnit", 1);
    WriteDword(base + L"\\Broken", L"DefaultUnit", 1); // no "CLSID"
    dovrik_test::SetString(HKEY_LOCAL_MACHINE, base + L"\\Garbled", L"CLSID", L"{not a class}");

    // The suppliers keep the order of the keys' enumeration, the others left out.
    std::vector<std::wstring> expected;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, base.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        // The call replaces this with the name's length, so it is set to the full buffer size
        // again on each pass.
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        if (std::wstring(name) != L"Broken" && std::wstring(name) != L"Garbled")
            expected.push_back(name);
    }
    RegCloseKey(key);
    ASSERT_EQ(expected.size(), 3u);

    ComPtr<IKQUnitManager> manager = Manager();
    // Position 0 in the list is supplier 1. The two keys left out take up no number, so the
    // indexes have no gaps.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Find(manager.get(), expected[i].c_str()), static_cast<SHORT>(i + 1));
    SHORT index = -1;
    EXPECT_EQ(manager->FindSupplierByName(&index, L"Broken"), E_FAIL);

    ComPtr<IKQUnitSupplier> angle;
    ASSERT_EQ(manager->GetSupplierInterface(IID_IKQUnitSupplier, angle.put_void(), Find(manager.get(), L"Angle")),
              S_OK);
    ComPtr<IKQUnitSupplier> length;
    ASSERT_EQ(manager->GetSupplierInterface(IID_IKQUnitSupplier, length.put_void(), Find(manager.get(), L"Length")),
              S_OK);
    SHORT unit = -1;
    angle->GetCurrentUnit(&unit);
    EXPECT_EQ(unit, 2);
    length->GetCurrentUnit(&unit);
    EXPECT_EQ(unit, 1);

    // The change is made on the supplier the manager handed out, and SaveDefaults must pick it up
    // from there: the unusable 9 is replaced by 0, while Length is written back as 1.
    EXPECT_EQ(angle->SetCurrentUnit(0), S_OK);
    EXPECT_EQ(manager->SaveDefaults(), S_OK);
    EXPECT_EQ(ReadDword(base + L"\\Angle", L"DefaultUnit"), 0u);
    EXPECT_EQ(ReadDword(base + L"\\Length", L"DefaultUnit"), 1u);
    EXPECT_EQ(manager->Term(), S_OK);
    // After Term the suppliers are gone, so a name that was found before no longer is.
    EXPECT_EQ(manager->FindSupplierByName(&index, L"Angle"), E_FAIL);
}

} // namespace

/*
 * Checks the registry calls, which keep their keys and values in an SQLite file, from single
 * values and key trees to the file itself, bad input and concurrent writers. Tests write through
 * setValue and the fixture's create, then read back another way: by query, by enumeration, through
 * a second handle or with SQLite directly. The database in use is state of the whole process:
 * SetRegistryPath switches it and makes open handles invalid, so keys are best closed before a
 * switch. The concurrency tests add threads and child processes that work on the same file.
 */
#include "platform/registry.h"
#include "platform/text.h"
#include "registry_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

using namespace std::string_literals;

// Belongs to the fault maker linked into this program. It is called after the TOVALINE_FAIL_IO
// variables are set and once more after they are removed.
extern "C" void tovaline_fail_io_reset(void);
using registry_test::bytesOf;
using registry_test::Key;
using registry_test::wide;

namespace {

using RegistryValues = registry_test::RegistryTest;
using RegistryKeys = registry_test::RegistryTest;
using RegistryFile = registry_test::RegistryTest;
using RegistryBadInput = registry_test::RegistryTest;
using RegistryConcurrency = registry_test::RegistryTest;

// An empty vector is passed as null data with size zero, because data() of an empty vector may or
// may not be null and the call should look the same each time.
LSTATUS setValue(HKEY key, const wchar_t* name, DWORD type, const std::vector<BYTE>& data)
{
    return RegSetValueExW(key, name, 0, type, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
}

// Reads a value whole through RegQueryValueExW, asking for its size first.
std::optional<std::pair<DWORD, std::vector<BYTE>>> queryValue(HKEY key, const wchar_t* name)
{
    DWORD type = 0xFFFF, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<BYTE> data(size);
    // Goes in as the buffer's capacity and comes back as the bytes written. A count that differs
    // from the size asked for first is treated as a failed read.
    DWORD got = size;
    if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &got) != ERROR_SUCCESS || got != size)
        return std::nullopt;
    return std::make_pair(type, data);
}

// Names in enumeration order; `next(key, index, name, size)` is one enumeration call.
template <typename Next> std::vector<std::wstring> enumerate(HKEY key, Next next)
{
    std::vector<std::wstring> names;
    // The size goes in as capacity with room for the terminator and comes back as the length
    // without it, so it has to be set to 256 again for each index. An error other than the end of
    // the items fails the test, yet the names gathered so far are still returned.
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD size = 256;
        LSTATUS s = next(key, i, name, &size);
        if (s != ERROR_SUCCESS) {
            EXPECT_EQ(s, ERROR_NO_MORE_ITEMS);
            return names;
        }
        EXPECT_EQ(size, wcslen(name));
        names.emplace_back(name);
    }
}

std::vector<std::wstring> subkeyNames(HKEY key)
{
    return enumerate(key, [](HKEY k, DWORD i, LPWSTR name, LPDWORD size) {
        return RegEnumKeyExW(k, i, name, size, nullptr, nullptr, nullptr, nullptr);
    });
}

std::vector<std::wstring> valueNames(HKEY key)
{
    return enumerate(key, [](HKEY k, DWORD i, LPWSTR name, LPDWORD size) {
        return RegEnumValueW(k, i, name, size, nullptr, nullptr, nullptr, nullptr);
    });
}

DWORD readDword(HKEY key, const wchar_t* subKey, const wchar_t* name)
{
    // The start value differs from the numbers the tests expect, so a failed read also shows up in
    // the caller's comparison. A null subKey reads from the key itself.
    DWORD value = 0xFFFFFFFF, size = sizeof value;
    EXPECT_EQ(RegGetValueW(key, subKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size), ERROR_SUCCESS)
        << platform::ToUtf8(name);
    return value;
}

// ---- values -----------------------------------------------------------------

struct ValueCase {
    const char* label;
    // Null and empty text both mean the key's default value.
    const wchar_t* name;
    DWORD type;
    std::vector<BYTE> written;
    // What every way of reading must return. It differs from the bytes written where a missing
    // terminator is added or text after the end is cut off.
    std::vector<BYTE> read;
};

TEST_F(RegistryValues, EveryTypeRoundTrips)
{
    // Zeros at the start, in the middle and at the end show that binary data is not cut or
    // extended as text would be.
    const std::vector<BYTE> binary{0, 1, 0, 0, 0xFF, 0};
    // The s suffix keeps zeros inside a literal, which a plain literal would lose at the first
    // one. As an example, the multi-string one\0two gains two zeros when read: the first ends
    // "two", the second ends the list. The list a\0\0b\0\0 stops at its first empty entry and
    // reads as a\0\0.
    const ValueCase cases[] = {
        {"string", L"s", REG_SZ, wide(L"hello\0"s), wide(L"hello\0"s)},
        {"string without terminator", L"s", REG_SZ, wide(L"hello"), wide(L"hello\0"s)},
        {"empty string", L"s", REG_SZ, wide(L"\0"s), wide(L"\0"s)},
        {"string of no bytes", L"s", REG_SZ, {}, wide(L"\0"s)},
        {"string beyond the basic plane", L"s", REG_SZ, wide(L"Gr\u00FC\u00DFe \u65E5\U0001F600\0"s),
         wide(L"Gr\u00FC\u00DFe \u65E5\U0001F600\0"s)},
        {"string ends at its terminator", L"s", REG_SZ, wide(L"ab\0cd\0"s), wide(L"ab\0"s)},
        {"expandable string", L"e", REG_EXPAND_SZ, wide(L"%HOME%\\media\0"s), wide(L"%HOME%\\media\0"s)},
        {"multi-string", L"m", REG_MULTI_SZ, wide(L"one\0\u00E9t\u00E9\0\0"s), wide(L"one\0\u00E9t\u00E9\0\0"s)},
        {"multi-string without its end", L"m", REG_MULTI_SZ, wide(L"one\0two"s), wide(L"one\0two\0\0"s)},
        {"multi-string ends at an empty string", L"m", REG_MULTI_SZ, wide(L"a\0\0b\0\0"s), wide(L"a\0\0"s)},
        {"empty multi-string", L"m", REG_MULTI_SZ, wide(L"\0"s), wide(L"\0\0"s)},
        {"dword", L"d", REG_DWORD, bytesOf<DWORD>(0xDEADBEEF), bytesOf<DWORD>(0xDEADBEEF)},
        {"qword", L"q", REG_QWORD, bytesOf<QWORD>(0x0123456789ABCDEFull), bytesOf<QWORD>(0x0123456789ABCDEFull)},
        {"binary with zero bytes", L"b", REG_BINARY, binary, binary},
        {"empty binary", L"b", REG_BINARY, {}, {}},
        {"none", L"n", REG_NONE, {7, 8}, {7, 8}},
        {"default value by null name", nullptr, REG_SZ, wide(L"default\0"s), wide(L"default\0"s)},
        {"default value by empty name", L"", REG_DWORD, bytesOf<DWORD>(5), bytesOf<DWORD>(5)},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Key key;
        // Each case gets a key of its own (case0, case1 and so on), so the value under test must
        // be the one at enumeration index 0 and index 1 must be past the end.
        create(key, (L"Software\\Values\\case" + std::to_wstring(n++)).c_str());
        ASSERT_EQ(setValue(key.get(), c.name, c.type, c.written), ERROR_SUCCESS);

        auto queried = queryValue(key.get(), c.name);
        ASSERT_TRUE(queried);
        EXPECT_EQ(queried->first, c.type);
        EXPECT_EQ(queried->second, c.read);

        // Eight spare bytes make the buffer larger than the data, so the comparison passes only if
        // the returned size is exact: the vector is cut to that size first.
        std::vector<BYTE> got(c.read.size() + 8);
        DWORD type = 0, size = static_cast<DWORD>(got.size());
        ASSERT_EQ(RegGetValueW(key.get(), nullptr, c.name, RRF_RT_ANY, &type, got.data(), &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        got.resize(size);
        EXPECT_EQ(got, c.read);

        // The key's only value, found by enumeration under its name.
        wchar_t name[16];
        DWORD nameSize = 16;
        // Overwrites the bytes of the previous read, so that an enumeration that wrote no data
        // could not pass with what was left in the buffer.
        got.assign(c.read.size() + 8, 0xAA);
        size = static_cast<DWORD>(got.size());
        ASSERT_EQ(RegEnumValueW(key.get(), 0, name, &nameSize, nullptr, &type, got.data(), &size), ERROR_SUCCESS);
        EXPECT_EQ(std::wstring(name), std::wstring(c.name ? c.name : L""));
        EXPECT_EQ(nameSize, wcslen(name));
        EXPECT_EQ(type, c.type);
        got.resize(size);
        EXPECT_EQ(got, c.read);
        nameSize = 16;
        EXPECT_EQ(RegEnumValueW(key.get(), 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
                  ERROR_NO_MORE_ITEMS);

        ASSERT_EQ(RegDeleteValueW(key.get(), c.name), ERROR_SUCCESS);
        // With no buffers at all, the query only asks whether the value exists. Both it and a
        // second deletion must now report it missing.
        EXPECT_EQ(RegQueryValueExW(key.get(), c.name, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(RegDeleteValueW(key.get(), c.name), ERROR_FILE_NOT_FOUND);
    }
}

TEST_F(RegistryValues, OverwriteReplacesTypeAndData)
{
    Key key;
    create(key, L"Software\\Values");
    ASSERT_EQ(setValue(key.get(), L"v", REG_SZ, wide(L"text\0"s)), ERROR_SUCCESS);
    // The second write changes the type as well as the data. The single name found at the end
    // shows that it replaced the value and did not add one beside it.
    ASSERT_EQ(setValue(key.get(), L"v", REG_DWORD, bytesOf<DWORD>(9)), ERROR_SUCCESS);
    auto value = queryValue(key.get(), L"v");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->first, REG_DWORD);
    EXPECT_EQ(value->second, bytesOf<DWORD>(9));
    EXPECT_EQ(valueNames(key.get()), std::vector<std::wstring>{L"v"});
}

TEST_F(RegistryValues, ShortBuffersGetMoreDataAndTheNeededSize)
{
    Key key;
    create(key, L"Software\\Values");
    ASSERT_EQ(setValue(key.get(), L"text", REG_SZ, wide(L"abcdef\0"s)), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key.get(), L"number", REG_DWORD, bytesOf<DWORD>(42)), ERROR_SUCCESS);
    // Six letters and the terminator. Data sizes are counted in bytes, while the sizes of names
    // further down are counted in characters.
    const DWORD textSize = 7 * sizeof(wchar_t);

    wchar_t text[8] = {};
    // Room for two characters of seven. The call fails but still reports the type and writes the
    // needed size, which the next call then uses unchanged as its capacity.
    DWORD size = 2 * sizeof(wchar_t);
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key.get(), L"text", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, textSize);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(RegQueryValueExW(key.get(), L"text", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, L"abcdef");

    // One byte less than a DWORD needs; the failed call raises it to 4.
    size = 3;
    EXPECT_EQ(RegGetValueW(key.get(), nullptr, L"number", RRF_RT_REG_DWORD, nullptr, text, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof(DWORD));

    // Null data asks for the size alone.
    size = 0;
    EXPECT_EQ(RegGetValueW(key.get(), nullptr, L"text", RRF_RT_REG_SZ, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, textSize);

    // Enumeration: a name buffer without room for the terminator, then a short data buffer.
    wchar_t name[8];
    // "number" has six letters and needs seven places: capacity 6 fails and 7 is enough. It sits
    // at index 0 because it sorts before "text".
    DWORD nameSize = 6;
    EXPECT_EQ(RegEnumValueW(key.get(), 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    nameSize = 7;
    size = 4;
    BYTE data[4];
    EXPECT_EQ(RegEnumValueW(key.get(), 0, name, &nameSize, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_STREQ(name, L"number");
    // Now the name fits but the data does not, as size still holds the 4 bytes of the number. The
    // name is delivered all the same, and size becomes what the text needs.
    nameSize = 8;
    EXPECT_EQ(RegEnumValueW(key.get(), 1, name, &nameSize, nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_STREQ(name, L"text");
    EXPECT_EQ(size, textSize);
}

TEST_F(RegistryValues, GetValueHonoursTheTypeRestriction)
{
    Key key;
    create(key, L"Software\\Typed\\Inner");
    ASSERT_EQ(setValue(key.get(), L"sz", REG_SZ, wide(L"x\0"s)), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key.get(), L"expand", REG_EXPAND_SZ, wide(L"%x%\0"s)), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key.get(), L"multi", REG_MULTI_SZ, wide(L"x\0\0"s)), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key.get(), L"dword", REG_DWORD, bytesOf<DWORD>(1)), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key.get(), L"qword", REG_QWORD, bytesOf<QWORD>(1)), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key.get(), L"binary", REG_BINARY, {1}), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key.get(), L"none", REG_NONE, {}), ERROR_SUCCESS);

    struct Case {
        const wchar_t* value;
        // Each bit admits one type, so several bits together admit several.
        DWORD flags;
        LSTATUS expected;
    };
    // The stored type must be among those admitted; nothing is converted, so an expandable string
    // is refused where only REG_SZ is asked for. Flags of zero admit no type and count as a bad
    // argument, not as a type mismatch.
    const Case cases[] = {
        {L"sz", RRF_RT_REG_SZ, ERROR_SUCCESS},
        {L"sz", RRF_RT_REG_EXPAND_SZ | RRF_RT_REG_MULTI_SZ, ERROR_UNSUPPORTED_TYPE},
        {L"expand", RRF_RT_REG_EXPAND_SZ, ERROR_SUCCESS},
        {L"expand", RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE},
        {L"multi", RRF_RT_REG_MULTI_SZ, ERROR_SUCCESS},
        {L"dword", RRF_RT_REG_DWORD | RRF_RT_REG_QWORD, ERROR_SUCCESS},
        {L"dword", RRF_RT_REG_BINARY, ERROR_UNSUPPORTED_TYPE},
        {L"qword", RRF_RT_REG_QWORD, ERROR_SUCCESS},
        {L"qword", RRF_RT_REG_DWORD, ERROR_UNSUPPORTED_TYPE},
        {L"binary", RRF_RT_REG_BINARY, ERROR_SUCCESS},
        {L"binary", RRF_RT_REG_NONE, ERROR_UNSUPPORTED_TYPE},
        {L"none", RRF_RT_REG_NONE, ERROR_SUCCESS},
        {L"none", RRF_RT_ANY, ERROR_SUCCESS},
        {L"missing", RRF_RT_ANY, ERROR_FILE_NOT_FOUND},
        {L"sz", 0, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.value) + " flags " + std::to_string(c.flags));
        // Larger than each value stored above, so a short buffer can never be the reason for a
        // result.
        BYTE data[64];
        DWORD size = sizeof data;
        // Through the subkey path from the root, as callers read settings.
        EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Typed\\Inner", c.value, c.flags, nullptr, data, &size),
                  c.expected);
    }
    // A missing subkey gives the same code as a missing value, so a caller cannot tell the two
    // apart by it.
    DWORD size = 0;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Typed\\Missing", L"sz", RRF_RT_ANY, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryFile, KeepsTextAsUtf8AndNumbersLittleEndian)
{
    Key key;
    create(key, L"Software\\Stored");
    ASSERT_EQ(setValue(key.get(), L"Greeting", REG_SZ, wide(L"Gr\u00FC\u00DFe\0"s)), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key.get(), L"List", REG_MULTI_SZ, wide(L"a\0bc\0\0"s)), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key.get(), L"Number", REG_DWORD, bytesOf<DWORD>(0x01020304)), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key.get(), L"Big", REG_QWORD, bytesOf<QWORD>(0x0102030405060708ull)), ERROR_SUCCESS);

    // A second connection, opened for reading only, sees the stored bytes without the registry's
    // conversions in between.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Looks a value up by its folded name, which is in lower case, and returns SQLite's storage
    // type with the raw bytes. A missing row gives two empty strings and so fails the comparison.
    auto stored = [&](const char* folded) {
        sqlite3_stmt* stmt = nullptr;
        std::pair<std::string, std::string> out;
        EXPECT_EQ(
            sqlite3_prepare_v2(db, "SELECT typeof(data), data FROM key_values WHERE folded = ?", -1, &stmt, nullptr),
            SQLITE_OK);
        sqlite3_bind_text(stmt, 1, folded, -1, SQLITE_STATIC);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            out.first = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            // The length has to come from sqlite3_column_bytes, because the stored list contains
            // zeros at which a C string would end.
            auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, 1));
            out.second.assign(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1)));
        }
        sqlite3_finalize(stmt);
        return out;
    };
    // The literal is split before the last letter because e is a hex digit, and \x9F would
    // otherwise take it in.
    EXPECT_EQ(stored("greeting"), std::make_pair("text"s, "Gr\xC3\xBC\xC3\x9F"
                                                          "e"s));
    // Each entry keeps its zero but the extra one that ends the list is not stored: a\0bc\0\0 is
    // kept as five characters.
    EXPECT_EQ(stored("list"), std::make_pair("text"s, "a\0bc\0"s));
    // The lowest byte comes first, so 0x01020304 is kept as 04 03 02 01. Both number types are
    // blobs, not SQLite integers.
    EXPECT_EQ(stored("number"), std::make_pair("blob"s, "\x04\x03\x02\x01"s));
    EXPECT_EQ(stored("big"), std::make_pair("blob"s, "\x08\x07\x06\x05\x04\x03\x02\x01"s));
    sqlite3_close(db);
}

// ---- keys -------------------------------------------------------------------

TEST_F(RegistryKeys, CreateReportsNewOrExistingAndOpenFindsIt)
{
    Key created, again, opened;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Vorn\\A\\B", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, created.put(), &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Vorn\\A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              again.put(), &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // Two handles to one key are still separate handles, each to be closed on its own.
    EXPECT_NE(created.get(), again.get());

    ASSERT_EQ(setValue(created.get(), L"v", REG_DWORD, bytesOf<DWORD>(3)), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Vorn\\A", 0, KEY_READ, opened.put()), ERROR_SUCCESS);
    // The value was written through the handle from the first create and is read here by way of
    // the parent, so handles share the key's data and hold no copies of their own.
    EXPECT_EQ(readDword(opened.get(), L"B", L"v"), 3u);

    // An empty subkey opens the key itself again.
    Key self;
    ASSERT_EQ(RegOpenKeyExW(again.get(), L"", 0, KEY_READ, self.put()), ERROR_SUCCESS);
    EXPECT_EQ(readDword(self.get(), nullptr, L"v"), 3u);
    ASSERT_EQ(RegCreateKeyExW(again.get(), L"", 0, nullptr, 0, KEY_READ, nullptr, self.put(), &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    // Starts as some address that is not null, so the null found after the failed open proves that
    // the call clears its output.
    HKEY missing = reinterpret_cast<HKEY>(&disposition);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Vorn\\C", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
    // The roots are separate trees.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vorn", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Software", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, L"Software", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKeys, NamesIgnoreCaseAndKeepTheirFirstSpelling)
{
    Key key, upper;
    create(key, L"Software\\Vorn\\MixedCase");
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\VORN\\MIXEDCASE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              upper.put(), &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // "Gain" and "GAIN" name one value. The second write changes the number to 2, but enumeration
    // still shows the spelling of the first.
    ASSERT_EQ(setValue(upper.get(), L"Gain", REG_DWORD, bytesOf<DWORD>(1)), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key.get(), L"GAIN", REG_DWORD, bytesOf<DWORD>(2)), ERROR_SUCCESS);
    EXPECT_EQ(readDword(HKEY_CURRENT_USER, L"software\\vorn\\mixedcase", L"gain"), 2u);
    EXPECT_EQ(valueNames(key.get()), std::vector<std::wstring>{L"Gain"});

    Key vorn;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\VORN", 0, KEY_READ, vorn.put()), ERROR_SUCCESS);
    EXPECT_EQ(subkeyNames(vorn.get()), std::vector<std::wstring>{L"MixedCase"});

    // Letters beyond ASCII fold too, whatever locale the process runs in.
    Key accented, folded;
    create(accented, L"Software\\\u00C4pfel");
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\\u00E4PFEL", 0, KEY_READ, folded.put()), ERROR_SUCCESS);
}

TEST_F(RegistryKeys, EnumerationFollowsTheFoldedNames)
{
    Key parent;
    create(parent, L"Software\\Order");
    // Made in an order that is neither sorted nor reversed, so the sorted result below cannot come
    // from the order of creation.
    for (const wchar_t* name : {L"beta", L"Alpha", L"\u00C4pfel", L"Gamma", L"_under"}) {
        Key child;
        ASSERT_EQ(RegCreateKeyExW(parent.get(), name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, child.put(), nullptr),
                  ERROR_SUCCESS);
    }
    // The place of "_under" shows that names are compared in lower case: the underscore is 0x5F,
    // before 'a' at 0x61 but after 'Z' at 0x5A, so comparing capitals would put it behind Gamma.
    // The accented name comes last because its code lies beyond ASCII.
    const std::vector<std::wstring> keys{L"_under", L"Alpha", L"beta", L"Gamma", L"\u00C4pfel"};
    EXPECT_EQ(subkeyNames(parent.get()), keys);

    ASSERT_EQ(setValue(parent.get(), L"zeta", REG_SZ, wide(L"longest value\0"s)), ERROR_SUCCESS);
    ASSERT_EQ(setValue(parent.get(), L"Eta", REG_DWORD, bytesOf<DWORD>(1)), ERROR_SUCCESS);
    // The default value counts as a value like the others. It is listed with an empty name, which
    // sorts before every other.
    ASSERT_EQ(setValue(parent.get(), nullptr, REG_BINARY, {1, 2}), ERROR_SUCCESS);
    const std::vector<std::wstring> values{L"", L"Eta", L"zeta"};
    EXPECT_EQ(valueNames(parent.get()), values);

    // maxClass starts at 9 so that the zero checked below must have been written by the call.
    DWORD subKeys = 0, maxSubKey = 0, valueCount = 0, maxValueName = 0, maxValue = 0, maxClass = 9;
    FILETIME written{1, 1};
    ASSERT_EQ(RegQueryInfoKeyW(parent.get(), nullptr, nullptr, nullptr, &subKeys, &maxSubKey, &maxClass, &valueCount,
                               &maxValueName, &maxValue, nullptr, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 5u);
    // The longest subkey name is "_under" with six letters. Name lengths leave the terminator out,
    // whereas the data size below includes it: "longest value" is 13 characters and 14 with its
    // end.
    EXPECT_EQ(maxSubKey, 6u);
    EXPECT_EQ(maxClass, 0u);
    EXPECT_EQ(valueCount, 3u);
    EXPECT_EQ(maxValueName, 4u);
    EXPECT_EQ(maxValue, 14 * sizeof(wchar_t));

    // A name buffer one character short.
    wchar_t name[8];
    // The first key is "_under": six letters need a capacity of seven, and the length returned on
    // success is six again.
    DWORD size = 6;
    EXPECT_EQ(RegEnumKeyExW(parent.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    size = 7;
    EXPECT_EQ(RegEnumKeyExW(parent.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    // The five subkeys have the indexes 0 to 4, so index 5 is the first past the end.
    size = 8;
    EXPECT_EQ(RegEnumKeyExW(parent.get(), 5, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryKeys, BackslashesInPaths)
{
    Key trailing, doubled;
    // A trailing backslash adds no key, and a doubled one in the open below counts as one. Were
    // either taken as an empty name, the last open would fail or Sep would list something other
    // than Inner.
    create(trailing, L"Software\\Sep\\Inner\\");
    ASSERT_EQ(setValue(trailing.get(), L"v", REG_DWORD, bytesOf<DWORD>(4)), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\\\Sep\\Inner", 0, KEY_READ, doubled.put()), ERROR_SUCCESS);
    EXPECT_EQ(readDword(doubled.get(), nullptr, L"v"), 4u);
    Key sep;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Sep", 0, KEY_READ, sep.put()), ERROR_SUCCESS);
    EXPECT_EQ(subkeyNames(sep.get()), std::vector<std::wstring>{L"Inner"});

    // A leading backslash is different: create and open both refuse it as a bad path and do not
    // skip it.
    HKEY out = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"\\Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
              ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"\\Software", 0, KEY_READ, &out), ERROR_BAD_PATHNAME);
    EXPECT_EQ(out, nullptr);
}

TEST_F(RegistryKeys, DeleteKeyRefusesSubkeysAndDeleteTreeRemovesThem)
{
    Key leaf, other;
    create(leaf, L"Software\\Tree\\Branch\\Leaf");
    create(other, L"Software\\Tree\\Other");
    ASSERT_EQ(setValue(leaf.get(), L"v", REG_DWORD, bytesOf<DWORD>(1)), ERROR_SUCCESS);
    ASSERT_EQ(setValue(other.get(), L"v", REG_DWORD, bytesOf<DWORD>(2)), ERROR_SUCCESS);

    // Branch still holds Leaf, so the plain delete refuses it. Once Leaf has gone, deleted here
    // under another spelling, the same call on Branch succeeds.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Tree\\Branch"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Tree\\Missing"), ERROR_FILE_NOT_FOUND);
    // An empty subkey means the handle's own key, here a root, and roots cannot be deleted.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"software\\tree\\branch\\LEAF"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Tree\\Branch"), ERROR_SUCCESS);

    // Two levels are made again below Branch, so one tree call has to remove three nested keys.
    // The sibling Other and its value must survive it.
    create(leaf, L"Software\\Tree\\Branch\\Leaf\\Deeper");
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tree\\Branch"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tree\\Branch"), ERROR_FILE_NOT_FOUND);
    Key tree;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tree", 0, KEY_ALL_ACCESS, tree.put()), ERROR_SUCCESS);
    EXPECT_EQ(subkeyNames(tree.get()), std::vector<std::wstring>{L"Other"});
    EXPECT_EQ(readDword(tree.get(), L"Other", L"v"), 2u);

    // Without a subkey the tree call empties the key and keeps it.
    ASSERT_EQ(setValue(tree.get(), L"own", REG_DWORD, bytesOf<DWORD>(3)), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(tree.get(), nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(subkeyNames(tree.get()).empty());
    EXPECT_TRUE(valueNames(tree.get()).empty());
    // Opened once more by its path, because the handle used above would not show whether the key
    // can still be found under its name.
    Key reopened;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tree", 0, KEY_READ, reopened.put()), ERROR_SUCCESS);
}

TEST_F(RegistryKeys, HandlesToDeletedKeysReportIt)
{
    Key doomed, child;
    create(doomed, L"Software\\Doomed\\Key");
    ASSERT_EQ(setValue(doomed.get(), L"v", REG_DWORD, bytesOf<DWORD>(1)), ERROR_SUCCESS);
    // The handle stays open while its key is deleted along with the parent. The deletion does not
    // wait for open handles and is not refused because of them.
    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Doomed"), ERROR_SUCCESS);
    // A key of the same name made afterwards is another key.
    Key recreated;
    create(recreated, L"Software\\Doomed\\Key");

    // A handle stands for the key it was opened on, not for the path. Every call through it,
    // reading or writing, must report the deletion and must not reach the new key at the same
    // path.
    HKEY h = doomed.get();
    DWORD size = 0;
    wchar_t name[8];
    DWORD nameSize = 8;
    EXPECT_EQ(RegQueryValueExW(h, L"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(setValue(h, L"v", REG_DWORD, bytesOf<DWORD>(2)), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteValueW(h, L"v"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumValueW(h, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyExW(h, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyExW(h, L"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, child.put(), nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegOpenKeyExW(h, L"", 0, KEY_READ, child.put()), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &size, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyW(h, L""), ERROR_KEY_DELETED);
    // The handle itself is still valid although its key is gone, so closing it succeeds and is
    // still the holder's duty.
    EXPECT_EQ(RegCloseKey(doomed.release()), ERROR_SUCCESS);
    // The write refused above must not have landed in the key made under the same name.
    EXPECT_TRUE(valueNames(recreated.get()).empty());
}

TEST_F(RegistryKeys, WritingNeedsTheWriteRights)
{
    Key writable;
    create(writable, L"Software\\Rights\\Existing");
    ASSERT_EQ(setValue(writable.get(), L"v", REG_DWORD, bytesOf<DWORD>(1)), ERROR_SUCCESS);

    Key readOnly, sub;
    // Rights belong to the handle and are fixed when it is opened. This one may read, so changes
    // through it are refused although the same user may write to the key through another handle.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Rights", 0, KEY_READ, readOnly.put()), ERROR_SUCCESS);
    EXPECT_EQ(setValue(readOnly.get(), L"v", REG_DWORD, bytesOf<DWORD>(2)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(readOnly.get(), L"v"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(readOnly.get(), nullptr), ERROR_ACCESS_DENIED);
    // Making a subkey needs a right on the parent handle; the KEY_ALL_ACCESS asked for applies to
    // the new handle and does not help.
    EXPECT_EQ(RegCreateKeyExW(readOnly.get(), L"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, sub.put(), nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(sub.get(), nullptr);
    // Opening an existing subkey creates nothing and is allowed.
    EXPECT_EQ(RegCreateKeyExW(readOnly.get(), L"Existing", 0, nullptr, 0, KEY_READ, nullptr, sub.put(), nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(readDword(sub.get(), nullptr, L"v"), 1u);

    Key setOnly;
    // The rights are separate: a handle with only KEY_SET_VALUE may write values but may not
    // create a subkey.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Rights", 0, KEY_SET_VALUE, setOnly.put()), ERROR_SUCCESS);
    EXPECT_EQ(setValue(setOnly.get(), L"v", REG_DWORD, bytesOf<DWORD>(2)), ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyExW(setOnly.get(), L"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, sub.put(), nullptr),
              ERROR_ACCESS_DENIED);
}

// ---- the database file ------------------------------------------------------

TEST_F(RegistryFile, SwitchingDatabasesInvalidatesHandlesAndKeepsData)
{
    Key key;
    create(key, L"Software\\Kept");
    ASSERT_EQ(setValue(key.get(), L"v", REG_DWORD, bytesOf<DWORD>(11)), ERROR_SUCCESS);
    ASSERT_EQ(RegFlushKey(key.get()), ERROR_SUCCESS);
    // Taken out of its Key because the handle is to go dead with the switch, and the close that
    // then fails is checked by hand.
    HKEY old = key.release();

    platform::SetRegistryPath(platform::FromUtf8(folder_ + "/other.db"));
    // Had this write gone through by mistake, the value read after switching back would be 12 and
    // not 11.
    EXPECT_EQ(setValue(old, L"v", REG_DWORD, bytesOf<DWORD>(12)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(old), ERROR_INVALID_HANDLE);
    // The other database knows nothing of the key, so nothing was carried over or left in memory
    // by the switch.
    DWORD size = 0;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Kept", L"v", RRF_RT_ANY, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);

    platform::SetRegistryPath(platform::FromUtf8(database_));
    EXPECT_EQ(readDword(HKEY_CURRENT_USER, L"Software\\Kept", L"v"), 11u);
}

// What the process changes moves the generation; what it reads, or a change
// that fails, leaves it.
TEST_F(RegistryFile, TheGenerationMovesWithEveryChangeOfThisProcessOnly)
{
    Key key;
    create(key, L"Software\\Generation");
    // The cases run in this order and build on each other: the read needs the value set before it,
    // the second deletion fails because the first one worked, and the key must still be open until
    // it is deleted.
    const struct {
        const char* label;
        std::function<LSTATUS()> call;
        LSTATUS result;
        bool moves;
    } cases[] = {
        {"set", [&] { return setValue(key.get(), L"v", REG_DWORD, bytesOf<DWORD>(1)); }, ERROR_SUCCESS, true},
        {"read", [&] { return readDword(HKEY_CURRENT_USER, L"Software\\Generation", L"v") == 1 ? 0L : 1L; },
         ERROR_SUCCESS, false},
        {"set on a closed key", [&] { return setValue(reinterpret_cast<HKEY>(16), L"v", REG_DWORD, bytesOf<DWORD>(2)); },
         ERROR_INVALID_HANDLE, false},
        {"delete the value", [&] { return RegDeleteValueW(key.get(), L"v"); }, ERROR_SUCCESS, true},
        {"delete a missing value", [&] { return RegDeleteValueW(key.get(), L"v"); }, ERROR_FILE_NOT_FOUND, false},
        {"delete the key", [&] { return RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Generation"); }, ERROR_SUCCESS,
         true},
        {"another database", [&] { platform::SetRegistryPath(platform::FromUtf8(folder_ + "/other.db")); return 0L; },
         ERROR_SUCCESS, true},
        {"back", [&] { platform::SetRegistryPath(platform::FromUtf8(database_)); return 0L; }, ERROR_SUCCESS, true},
    };
    for (const auto& c : cases) {
        // Taken anew before each call, so a change made by an earlier case cannot count for this
        // one. The test asks only whether the number differs, not by how much.
        const std::uint64_t before = platform::RegistryGeneration();
        EXPECT_EQ(c.call(), c.result) << c.label;
        EXPECT_EQ(platform::RegistryGeneration() != before, c.moves) << c.label;
    }
}

// Sets an environment variable for the length of a scope, or removes it when value is null, and
// puts the earlier state back at the end. Objects for the same variable may be nested, because
// scopes end in reverse order.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // The old text is copied before the variable is changed, since setenv or unsetenv may make
        // the pointer from getenv invalid.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
    const char* name_;
    // Without a value the variable was not set at all, which is not the same as being set to empty
    // text: the destructor then removes it.
    std::optional<std::string> old_;
};

TEST_F(RegistryFile, LocationComesFromTheEnvironmentAndIsCreated)
{
    // Neither "env" nor "deeper" is made by the test, so finding the file later shows that the
    // folders were made along with it.
    const std::string fromEnv = folder_ + "/env/deeper/reg.db";
    {
        ScopedEnv registry("TOVALINE_REGISTRY", fromEnv.c_str());
        // An empty path gives up the one set explicitly, so the location is taken from the
        // environment again. It is called after each change of the variables for that reason.
        platform::SetRegistryPath(L"");
        EXPECT_EQ(platform::RegistryPath(), platform::FromUtf8(fromEnv));
        Key key;
        create(key, L"Software\\Here");
        EXPECT_TRUE(std::filesystem::is_regular_file(fromEnv));
    }
    // Stays removed to the end of the test, since this variable would win over the two tried next.
    ScopedEnv noRegistry("TOVALINE_REGISTRY", nullptr);
    {
        ScopedEnv config("XDG_CONFIG_HOME", (folder_ + "/xdg").c_str());
        platform::SetRegistryPath(L"");
        EXPECT_EQ(platform::RegistryPath(), platform::FromUtf8(folder_ + "/xdg/tovaline/registry.db"));
    }
    ScopedEnv home("HOME", (folder_ + "/home").c_str());
    // HOME decides both when XDG_CONFIG_HOME is missing and when it is a relative path, which is
    // ignored and not resolved against the current folder.
    for (const char* config : {static_cast<const char*>(nullptr), "relative/ignored"}) {
        ScopedEnv xdg("XDG_CONFIG_HOME", config);
        platform::SetRegistryPath(L"");
        EXPECT_EQ(platform::RegistryPath(), platform::FromUtf8(folder_ + "/home/.config/tovaline/registry.db"));
    }
    platform::SetRegistryPath(L"");
}

// The registry's folder is judged and then replaced by another, as the database comes to
// make its file, its log or its index of shared memory (the fault maker linked into this
// program holds that call while another thread moves the folder away and lays its own in
// its place, a file of its own under a side name): the database and its side files are made
// and written in the folder judged, wherever it has gone, and the folder laid in its place
// gets no write: its one file keeps its bytes and no name is added or taken.
TEST_F(RegistryFile, AFolderLaidInTheJudgedOnesPlaceAfterItsJudgementGetsNoWrite)
{
    namespace fs = std::filesystem;
    const std::string folder = folder_ + "/judged";
    const std::string moved = folder_ + "/moved";
    const std::string sign = folder_ + "/held-call";
    const std::string laidBytes = "another user's file";
    // Collects names only; the set makes the comparison independent of the order in which the
    // folder is read.
    const auto listing = [](const std::string& path) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(path))
            names.insert(entry.path().filename().string());
        return names;
    };
    // One round for each file the database makes: the database itself, its write-ahead log and the
    // index of shared memory. The folder is thus replaced at three different moments of the
    // opening.
    for (const char* made : {"registry.db", "registry.db-wal", "registry.db-shm"}) {
        SCOPED_TRACE(made);
        // The round before leaves its folders behind. They can go, because each round ends by
        // switching the registry back to database_.
        for (const std::string& path : {folder, moved, folder_ + "/laid"})
            fs::remove_all(path);
        fs::create_directories(folder);
        fs::create_directories(folder_ + "/laid");
        // The laid file has the name of a side file, so a database that opened its side files by
        // path after the exchange would write into it or remove it.
        std::ofstream(folder_ + "/laid/registry.db-shm", std::ios::binary) << laidBytes;
        // The variables and the reset come before the path is set and the first key is made, so
        // the very first opening in this folder can already be held. The held path is the file of
        // this round.
        setenv("TOVALINE_FAIL_IO_UNDER", folder_.c_str(), 1);
        setenv("TOVALINE_FAIL_IO_CALL", "none", 1);
        setenv("TOVALINE_FAIL_IO_SIGN", sign.c_str(), 1);
        setenv("TOVALINE_FAIL_IO_HOLD_AT", (folder + "/" + made + "\n").c_str(), 1);
        tovaline_fail_io_reset();
        platform::SetRegistryPath(platform::FromUtf8(folder + "/registry.db"));
        std::atomic<bool> done{false};
        bool replaced = false;
        // Waits for the sign file, which shows that a call is being held, then exchanges the
        // folders with two renames. The sign is removed last, so the exchange is complete before
        // the held call goes on.
        std::thread other([&] {
            // The done flag ends the wait when no call was ever held; without it the join below
            // would never return.
            while (!fs::exists(sign) && !done)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!fs::exists(sign))
                return;
            replaced = ::rename(folder.c_str(), moved.c_str()) == 0 &&
                       ::rename((folder_ + "/laid").c_str(), folder.c_str()) == 0;
            fs::remove(sign);
        });
        {
            // The scope closes the key before the registry is switched to another database, after
            // which its handle would be invalid.
            Key key;
            create(key, L"Software\\Judged");
        }
        EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
        // Must come before the join, or a thread still looking for the sign would wait for ever.
        // The plain bool replaced is read only after the join, so it needs no atomic.
        done = true;
        other.join();
        // Cleared before the checks, whose own opening of the moved database should meet no fault
        // or hold.
        for (const char* name :
             {"TOVALINE_FAIL_IO_UNDER", "TOVALINE_FAIL_IO_CALL", "TOVALINE_FAIL_IO_SIGN", "TOVALINE_FAIL_IO_HOLD_AT"})
            unsetenv(name);
        tovaline_fail_io_reset();
        // The connection closes, and removes its log, before the folders are looked at.
        platform::SetRegistryPath(platform::FromUtf8(database_));
        ASSERT_TRUE(replaced) << "the database never came to the call held";
        // Exactly the one laid file: no database or log was added by the path the folder once had.
        EXPECT_EQ(listing(folder), std::set<std::string>{"registry.db-shm"});
        std::ifstream in(folder + "/registry.db-shm", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), laidBytes);
        // The registry is whole in the folder judged.
        ASSERT_TRUE(fs::is_regular_file(moved + "/registry.db"));
        // Opens the moved folder as a registry of its own. Finding the key there proves that the
        // write went on in the judged folder and was not simply lost.
        platform::SetRegistryPath(platform::FromUtf8(moved + "/registry.db"));
        HKEY found = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Judged", 0, KEY_READ, &found), ERROR_SUCCESS);
        if (found)
            RegCloseKey(found);
        platform::SetRegistryPath(platform::FromUtf8(database_));
    }
}

TEST_F(RegistryFile, UnusableDatabaseFailsCleanly)
{
    const std::string garbage = folder_ + "/garbage.db";
    // Two pages' worth of the same letter, long enough to be read as a database but without
    // SQLite's header.
    std::ofstream(garbage) << std::string(8192, 'x');
    // This path runs through a regular file, so its folder can be neither opened nor made.
    const std::string underFile = garbage + "/sub/registry.db";
    for (const std::string& path : {garbage, underFile}) {
        SCOPED_TRACE(path);
        platform::SetRegistryPath(platform::FromUtf8(path));
        HKEY key = nullptr;
        EXPECT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, L"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_REGISTRY_IO_FAILED);
        // A failed create must leave the output null, so that a caller who closes whatever is set
        // closes nothing.
        EXPECT_EQ(key, nullptr);
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExW(HKEY_CURRENT_USER, L"v", nullptr, nullptr, nullptr, &size),
                  ERROR_REGISTRY_IO_FAILED);
    }
    // A good file works again afterwards.
    platform::SetRegistryPath(platform::FromUtf8(database_));
    // The failures before must not stick to the process: a switch to a usable path is enough to
    // recover.
    Key key;
    create(key, L"Software");
}

// What a start-up is told of a database that cannot serve, and that neither the
// telling nor a read of it makes or changes the file; a change makes a missing one.
TEST_F(RegistryFile, AFileThatCannotServeIsNamedWithItsReasonAndLeftAsItIs)
{
    {
        Key key;
        create(key, L"Software\\Kept");
    }
    // The flush comes before the copy because only the main file is read; changes still in the log
    // beside it would be missing from the bytes.
    ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    std::ifstream in(database_, std::ios::binary);
    const std::string good{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The cases below keep the first 100 bytes or overwrite bytes 100 to 4095, so the file must be
    // longer than that for the damage to be what its label says.
    ASSERT_GT(good.size(), 8192u);
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder_ + "/" + name, std::ios::binary) << bytes;
        return folder_ + "/" + name;
    };
    std::filesystem::create_directory(folder_ + "/folder.db");
    std::string random(8192, '\0');
    // The pattern is the same on every run, so a failure can be repeated. It starts with the bytes
    // 13 and 151, which cannot begin an SQLite header.
    for (std::size_t i = 0; i < random.size(); ++i)
        random[i] = static_cast<char>((i * 7919u + 13u) % 251u);
    std::string damaged = good;
    // The first page keeps its header; the schema's page is overwritten.
    for (std::size_t i = 100; i < 4096; ++i)
        damaged[i] = '\x5A';
    // The entries are evaluated from top to bottom, so empty.db already exists when a later entry
    // uses it as if it were a folder.
    const struct {
        const char* name;
        std::string path;
        const char* cause; // null: the file serves
    } cases[] = {
        {"missing, in a missing folder", folder_ + "/none/registry.db", "not found"},
        {"empty", write("empty.db", ""), "not a registry file"},
        {"random bytes", write("random.db", random), "not a registry file"},
        {"cut after its header", write("cut.db", good.substr(0, 100)), "not a registry file"},
        {"damaged schema", write("damaged.db", damaged), "not a registry file"},
        {"a folder", folder_ + "/folder.db", "not a registry file"},
        {"below a file", folder_ + "/empty.db/registry.db", "cannot be read: Not a directory"},
        // A file whose first read fails: the process's own memory, read where nothing is mapped.
        {"failing its reads", "/proc/self/mem", "cannot be read: Input/output error"},
        {"a registry", write("copy.db", good), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::SetRegistryPath(platform::FromUtf8(c.path));
        // Noted before the first call on the path, so that a file made, removed or resized by the
        // check or by the read is noticed.
        const bool existed = std::filesystem::exists(c.path);
        const auto size = existed && std::filesystem::is_regular_file(c.path) ? std::filesystem::file_size(c.path) : 0;
        // A usable file must leave the text as it was, not clear it, so a caller should look at
        // the cause only after a false result.
        std::string cause = "untouched";
        EXPECT_EQ(platform::RegistryUsable(cause), c.cause == nullptr);
        EXPECT_EQ(cause, c.cause ? c.cause : "untouched");
        // Reads find no key in a file that cannot serve, and change nothing.
        HKEY key = nullptr;
        const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Kept", 0, KEY_READ, &key);
        if (c.cause == nullptr) {
            EXPECT_EQ(opened, ERROR_SUCCESS);
            RegCloseKey(key);
        } else {
            EXPECT_NE(opened, ERROR_SUCCESS);
            EXPECT_EQ(std::filesystem::exists(c.path), existed);
            // Only a regular file has a size to compare; for the folder it is enough that it still
            // exists.
            if (existed && std::filesystem::is_regular_file(c.path)) {
                EXPECT_EQ(std::filesystem::file_size(c.path), size);
            }
        }
    }
    // A missing database reads as an empty registry: its roots are there, with nothing below them.
    platform::SetRegistryPath(platform::FromUtf8(folder_ + "/none/registry.db"));
    // A null subkey opens the root itself, which must work although there is no file behind it
    // yet.
    HKEY root = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, &root), ERROR_SUCCESS);
    wchar_t name[64];
    DWORD nameSize = 64;
    EXPECT_EQ(RegEnumKeyExW(root, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(root);
    // Flushing with nothing written succeeds, and it must not create the file either.
    EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/none")) << "a read made the missing folder";
    // A change makes the missing database and its folder.
    {
        Key key;
        // The same path as in the first case of the table. There it was only read and stayed
        // missing; here a key is made, so folder and file come into being.
        create(key, L"Software\\Made");
    }
    std::string cause;
    EXPECT_TRUE(platform::RegistryUsable(cause)) << cause;
    // A read-only database cannot take the changes a start-up makes.
    if (geteuid() != 0) {
        const std::string readOnly = write("read-only.db", good);
        // The file is a good registry and can be read, so the missing write permission is the only
        // reason left for it to be refused.
        std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
        platform::SetRegistryPath(platform::FromUtf8(readOnly));
        EXPECT_FALSE(platform::RegistryUsable(cause));
        EXPECT_EQ(cause, "cannot be written: Permission denied");
    }
    platform::SetRegistryPath(platform::FromUtf8(database_));
}

// A database another program holds past the busy time: the call that meets it
// waits that long and fails; a start-up check right after names it busy without
// a second wait; the file serves once it is free, and a later hold is waited for.
TEST_F(RegistryFile, ADatabaseHeldPastTheWaitIsWaitedForOnce)
{
    constexpr double kBusySeconds = 10; // how long the registry waits for a holder
    {
        Key key;
        create(key, L"Software\\Kept");
    }
    // The holder's exclusive lock keeps readers out only in the rollback journal's mode.
    platform::SetRegistryPath(platform::FromUtf8(database_));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database_.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const auto run = [&](const char* sql) { return sqlite3_exec(holder, sql, nullptr, nullptr, nullptr); };
    // Leaving write-ahead mode requires that no other connection has the file open. Setting the
    // registry's path again just before is what dropped its own connection.
    ASSERT_EQ(run("PRAGMA journal_mode=DELETE"), SQLITE_OK) << sqlite3_errmsg(holder);
    ASSERT_EQ(run("BEGIN EXCLUSIVE"), SQLITE_OK);
    // Uses the steady clock, so a change of the system time during the long waits cannot distort
    // the result.
    const auto seconds = [](auto since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    };
    const auto read = [] {
        HKEY key = nullptr;
        const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Kept", 0, KEY_READ, &key);
        if (opened == ERROR_SUCCESS)
            RegCloseKey(key);
        return opened;
    };
    auto began = std::chrono::steady_clock::now();
    EXPECT_NE(read(), ERROR_SUCCESS);
    // Between 10 and 15 seconds: at least one full wait, but not a second one on top of it.
    EXPECT_GE(seconds(began), kBusySeconds);
    EXPECT_LT(seconds(began), 1.5 * kBusySeconds);
    // Started again after the first read, so only the check itself is measured. Under 5 seconds
    // means that it used what the failed read had learned and did not wait anew.
    began = std::chrono::steady_clock::now();
    std::string cause;
    EXPECT_FALSE(platform::RegistryUsable(cause));
    EXPECT_EQ(cause, "busy: another program kept it locked for 10 s");
    EXPECT_LT(seconds(began), 0.5 * kBusySeconds) << "the check waited again";
    // Ends the exclusive lock. The next read must succeed even though the file was found busy a
    // moment before, so the earlier failure may shorten a wait but not refuse a free file.
    ASSERT_EQ(run("COMMIT"), SQLITE_OK);
    EXPECT_EQ(read(), ERROR_SUCCESS);
    EXPECT_TRUE(platform::RegistryUsable(cause)) << cause;
    // Past the busy time after the vain wait, a hold is waited for again.
    std::this_thread::sleep_for(std::chrono::duration<double>(kBusySeconds));
    // The reads above opened the file again. Setting the path drops that connection, without which
    // the holder could not change the journal mode a second time.
    platform::SetRegistryPath(platform::FromUtf8(database_));
    ASSERT_EQ(run("PRAGMA journal_mode=DELETE"), SQLITE_OK) << sqlite3_errmsg(holder);
    ASSERT_EQ(run("BEGIN EXCLUSIVE"), SQLITE_OK);
    began = std::chrono::steady_clock::now();
    // The lock goes after one second, well within the ten the registry waits, so this read should
    // be slow but succeed.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        run("COMMIT");
    });
    EXPECT_EQ(read(), ERROR_SUCCESS);
    // The lower bound proves that the read really ran into the lock; half of the one second held
    // leaves room for the timing of the threads.
    EXPECT_GE(seconds(began), 0.5) << "the read did not meet the hold";
    // Joined before the connection is closed, because the thread runs its COMMIT on that
    // connection.
    release.join();
    sqlite3_close_v2(holder);
}

// ---- bad input --------------------------------------------------------------

TEST_F(RegistryBadInput, UnknownHandlesAreRefused)
{
    Key closedKey;
    create(closedKey, L"Software\\Closed");
    HKEY closed = closedKey.release();
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    int local = 0;
    // Four kinds of bad handle: null, one that was closed, an address that was never a handle, and
    // a fixed number that is no root here. All must be recognised without being followed as
    // pointers.
    const HKEY handles[] = {nullptr, closed, reinterpret_cast<HKEY>(&local),
                            reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000004u))};

    wchar_t name[8];
    BYTE data[8];
    using Call = std::function<LSTATUS(HKEY)>;
    // The other arguments are in order, so only the handle can cause the error. The sizes are set
    // inside each lambda because the calls may write to them, while name and data are shared as
    // scratch space.
    const std::pair<const char*, Call> calls[] = {
        {"open",
         [](HKEY k) {
             HKEY r;
             return RegOpenKeyExW(k, L"x", 0, KEY_READ, &r);
         }},
        {"create",
         [](HKEY k) {
             HKEY r;
             return RegCreateKeyExW(k, L"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &r, nullptr);
         }},
        {"close", [](HKEY k) { return RegCloseKey(k); }},
        {"delete key", [](HKEY k) { return RegDeleteKeyW(k, L"x"); }},
        {"delete tree", [](HKEY k) { return RegDeleteTreeW(k, nullptr); }},
        {"set", [](HKEY k) { return setValue(k, L"v", REG_DWORD, bytesOf<DWORD>(1)); }},
        {"query",
         [&](HKEY k) {
             DWORD size = sizeof data;
             return RegQueryValueExW(k, L"v", nullptr, nullptr, data, &size);
         }},
        {"get",
         [&](HKEY k) {
             DWORD size = sizeof data;
             return RegGetValueW(k, nullptr, L"v", RRF_RT_ANY, nullptr, data, &size);
         }},
        {"delete value", [](HKEY k) { return RegDeleteValueW(k, L"v"); }},
        {"enum keys",
         [&](HKEY k) {
             DWORD size = 8;
             return RegEnumKeyExW(k, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
         }},
        {"enum values",
         [&](HKEY k) {
             DWORD size = 8;
             return RegEnumValueW(k, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
         }},
        {"info",
         [](HKEY k) {
             DWORD n;
             return RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr);
         }},
        {"flush", [](HKEY k) { return RegFlushKey(k); }},
    };
    // Four handles against thirteen calls make 52 checks, each expecting the same code whatever
    // the call does.
    for (HKEY handle : handles) {
        for (const auto& [label, call] : calls) {
            SCOPED_TRACE(label);
            EXPECT_EQ(call(handle), ERROR_INVALID_HANDLE);
        }
    }
}

TEST_F(RegistryBadInput, MissingArgumentsAndMalformedData)
{
    Key key;
    create(key, L"Software\\Bad");
    HKEY h = key.get();
    wchar_t name[8];
    DWORD size = 8;
    BYTE data[8];
    EXPECT_EQ(RegOpenKeyExW(h, L"x", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExW(h, L"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    HKEY out = nullptr;
    // Create insists on a subkey and refuses null, unlike open, which takes null as the key
    // itself. The plain delete below is as strict as create.
    EXPECT_EQ(RegCreateKeyExW(h, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyW(h, nullptr), ERROR_INVALID_PARAMETER);
    // Null data is accepted only with a size of zero; four bytes from nowhere are refused.
    EXPECT_EQ(RegSetValueExW(h, L"v", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    // Number types need their exact size: two bytes are too few for a DWORD and four too few for a
    // QWORD.
    EXPECT_EQ(setValue(h, L"v", REG_DWORD, {1, 2}), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(setValue(h, L"v", REG_QWORD, bytesOf<DWORD>(1)), ERROR_INVALID_PARAMETER);
    // None of the refused writes may have left a value behind, not even an empty one.
    EXPECT_TRUE(valueNames(h).empty());
    ASSERT_EQ(setValue(h, L"v", REG_DWORD, bytesOf<DWORD>(1)), ERROR_SUCCESS);
    // A data buffer without a size cannot be filled, because its capacity is unknown.
    EXPECT_EQ(RegQueryValueExW(h, L"v", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
    // The reserved argument must be null; pointing it at a zero is refused too.
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueExW(h, L"v", &reserved, nullptr, data, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegGetValueW(h, nullptr, L"v", RRF_RT_ANY, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumKeyExW(h, 0, nullptr, &size, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumValueW(h, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    // Asks for nothing but the existence of the value, so all outputs may be null.
    EXPECT_EQ(RegQueryValueExW(h, L"missing", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(h, L"missing"), ERROR_FILE_NOT_FOUND);
    // Predefined roots are never freed and never deleted.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L""), ERROR_ACCESS_DENIED);
    // Without a subkey even a root can be emptied, though it cannot be deleted. Everything below
    // it goes, including the key this test still holds open.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
}

// ---- concurrency ------------------------------------------------------------

TEST_F(RegistryConcurrency, ThreadsOfOneProcessLoseNothing)
{
    // Four threads with fifty writes each, 200 values in all. Every write opens and closes its own
    // handle, so the threads compete for the handles as well as for the database.
    constexpr int kThreads = 4, kWrites = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The number is captured by value, since the loop changes its variable while the threads
        // are running.
        threads.emplace_back([t] {
            for (DWORD i = 0; i < kWrites; ++i) {
                std::wstring path = L"Software\\Threads\\t" + std::to_wstring(t);
                HKEY key = nullptr;
                ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                          nullptr),
                          ERROR_SUCCESS);
                EXPECT_EQ(setValue(key, (L"v" + std::to_wstring(i)).c_str(), REG_DWORD, bytesOf(i)), ERROR_SUCCESS);
                EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        Key key;
        create(key, (L"Software\\Threads\\t" + std::to_wstring(t)).c_str());
        DWORD values = 0;
        ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                                   nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        // Each thread wrote fifty different names into a key of its own, so a lower count means
        // that a write reported as successful was lost.
        EXPECT_EQ(values, static_cast<DWORD>(kWrites));
    }
}

TEST_F(RegistryConcurrency, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int kWrites = 150;
    // The parent holds the database open too, as a running program would.
    Key root;
    create(root, L"Software");

    int start[2];
    // Both ends close on exec, and then only the read end is made inheritable. A writer that
    // inherited the write end would keep the pipe open and the end of file that starts both would
    // never come.
    ASSERT_EQ(pipe2(start, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(start[0], F_SETFD, 0), 0);
    const char* names[] = {"A", "B"};
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        // The writer learns the number of the inherited read end from its command text, and the
        // same number is listed so that it stays open in the child.
        writers[w] = registry_test::spawnWriter(database_,
                                                "writer " + std::string(names[w]) + " " + std::to_string(kWrites) +
                                                    " " + std::to_string(start[0]),
                                                {start[0]});
        ASSERT_GT(writers[w], 0);
    }
    close(start[0]);
    close(start[1]); // both writers start on this end of file
    // Both writers must have ended well before anything is counted, as the checks below expect the
    // final state.
    for (pid_t pid : writers)
        EXPECT_EQ(registry_test::waitChild(pid), 0);

    Key shared;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, registry_test::kWritersKey, 0, KEY_READ, shared.put()), ERROR_SUCCESS);
    EXPECT_EQ(subkeyNames(shared.get()), (std::vector<std::wstring>{L"A", L"B"}));
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(shared.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // Both writers also put values into the shared key: A0 to A149 and B0 to B149, 300 together.
    // This is where their writes meet in one key.
    EXPECT_EQ(values, 2u * kWrites);
    for (const char* writer : names) {
        std::wstring w = platform::FromUtf8(writer);
        Key mine;
        ASSERT_EQ(RegOpenKeyExW(shared.get(), w.c_str(), 0, KEY_READ, mine.put()), ERROR_SUCCESS);
        DWORD subKeys = 0;
        ASSERT_EQ(RegQueryInfoKeyW(mine.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        // Beside the shared values each writer has a key of its own with the subkeys k0 to k149.
        EXPECT_EQ(subKeys, static_cast<DWORD>(kWrites));
        for (DWORD i = 0; i < kWrites; ++i) {
            // Checks contents as well as counts: for i = 7, the subkey k7 holds n = 7 and the
            // shared key holds A7 = 7, and the same for B.
            EXPECT_EQ(readDword(mine.get(), (L"k" + std::to_wstring(i)).c_str(), L"n"), i);
            EXPECT_EQ(readDword(shared.get(), nullptr, (w + std::to_wstring(i)).c_str()), i);
        }
    }
}

TEST_F(RegistryConcurrency, KilledWriterLeavesTheCommittedState)
{
    // So many reports are awaited before the kill, which makes sure that it strikes a writer in
    // the middle of its work.
    constexpr DWORD kReports = 100;
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    // Only the write end is passed on to the writer, which reports through it.
    ASSERT_EQ(fcntl(report[1], F_SETFD, 0), 0);
    pid_t writer = registry_test::spawnWriter(database_, "killed " + std::to_string(report[1]), {report[1]});
    ASSERT_GT(writer, 0);
    // The parent's copy must be closed, or the read below would block for ever if the writer ended
    // early, as the pipe would still have an open write end.
    close(report[1]);

    DWORD reported = 0;
    bool enough = false;
    while (!enough) {
        DWORD i;
        // A report is one DWORD in raw bytes. The end of file or a short read leaves the loop with
        // enough still false.
        if (read(report[0], &i, sizeof i) != static_cast<ssize_t>(sizeof i))
            break;
        reported = i;
        // Reports count from zero, so the number 99 is the hundredth and ends the loop.
        enough = i + 1 >= kReports;
    }
    // SIGKILL cannot be caught, so the writer gets no chance to finish a transaction or close the
    // database.
    kill(writer, SIGKILL);
    close(report[0]);
    // waitChild gives a death by signal as 128 plus its number. The child is collected before the
    // assertion below, so no early return leaves it behind.
    EXPECT_EQ(registry_test::waitChild(writer), 128 + SIGKILL);
    ASSERT_TRUE(enough) << "the writer stopped before it was killed";

    sqlite3* db = nullptr;
    // Opened for writing so that SQLite can recover the log left by the killed writer. The check
    // comes before the registry touches the file again.
    ASSERT_EQ(sqlite3_open_v2(database_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    // A sound database answers with the single row "ok"; otherwise the rows describe the damage.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);

    Key key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, registry_test::kKilledWriterKey, 0, KEY_ALL_ACCESS, key.put()),
              ERROR_SUCCESS);
    DWORD last = readDword(key.get(), nullptr, L"last");
    // The writer may have committed more after the last report that was read. With 99 reported,
    // last may be 103, but it must not be less than 99, since what was reported must have
    // survived.
    EXPECT_GE(last, reported);
    // Everything up to last must be there without a gap and with its full data: a number in last
    // without its value would mean that half a change was kept.
    for (DWORD i = 0; i <= last; ++i) {
        auto value = queryValue(key.get(), (L"v" + std::to_wstring(i)).c_str());
        ASSERT_TRUE(value) << i;
        EXPECT_EQ(value->first, REG_BINARY);
        // Compared inside EXPECT_TRUE so that a mismatch prints the index and not the whole data.
        EXPECT_TRUE(value->second == registry_test::killedWriterData(i)) << i;
    }
    // The dead writer holds no lock.
    EXPECT_EQ(setValue(key.get(), L"after", REG_DWORD, bytesOf<DWORD>(1)), ERROR_SUCCESS);
}

} // namespace

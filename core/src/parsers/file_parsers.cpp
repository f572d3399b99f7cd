#include <corbel/file_parsers.h>
#include <corbel/registry_keys.h>

#include <kestral/com_registration.h>

#include "registry/reg_text.h"

#include <platform/file.h>
#include <platform/text.h>

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

using corbel::ReadRegDword;
using corbel::ReadRegString;
using corbel::RegKeyHolder;

namespace {

constexpr const wchar_t* kParserCategory = L"File Parsers";
constexpr std::size_t kParserKeyRoom = 1024;
constexpr std::size_t kParserEntryNameRoom = 100;
constexpr std::size_t kExtensionsRoom = 100;
constexpr std::size_t kListingTextRoom = 4096;

bool passes(DWORD stored, DWORD filter)
{
    return (stored & filter & KQ_PARSER_ANY) != 0;
}

wchar_t asciiLower(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool equalAsciiNoCase(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](wchar_t x, wchar_t y) { return asciiLower(x) == asciiLower(y); });
}

std::vector<std::wstring_view> splitExtensions(std::wstring_view text)
{
    std::vector<std::wstring_view> pieces;
    for (;;) {
        std::size_t semicolon = text.find(L';');
        pieces.push_back(text.substr(0, semicolon));
        if (semicolon == std::wstring_view::npos)
            return pieces;
        text.remove_prefix(semicolon + 1);
    }
}

// The text after the last dot of the path's last component; empty when it has none.
std::wstring_view extensionOf(std::wstring_view path)
{
    std::size_t separator = path.find_last_of(platform::kPathSeparator);
    std::wstring_view name = separator == std::wstring_view::npos ? path : path.substr(separator + 1);
    std::size_t dot = name.find_last_of(L'.');
    return dot == std::wstring_view::npos ? std::wstring_view() : name.substr(dot + 1);
}

HRESULT versionKeys(std::wstring& application, std::wstring& family)
{
    wchar_t app[kParserKeyRoom];
    wchar_t fam[kParserKeyRoom];
    if (HRESULT hr = KQConstructVersionRegKey(kParserCategory, app, fam, kParserKeyRoom); FAILED(hr))
        return hr;
    application = app;
    family = fam;
    return S_OK;
}

// Searches one key's entries for the extension. An entry that cannot be read
// whole (an over-long name or value, a missing filter value, a name that is no
// class identifier) is passed over: one bad entry must not hide the others.
HRESULT searchKey(const std::wstring& key, std::wstring_view extension, DWORD mediaTypes, DWORD accessModes,
                  GUID* clsid)
{
    RegKeyHolder parsers;
    if (LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, parsers.put()); rc != ERROR_SUCCESS)
        return platform::HResultFromRegistry(rc);
    for (DWORD index = 0;; ++index) {
        wchar_t name[kParserEntryNameRoom];
        DWORD nameSize = kParserEntryNameRoom;
        LSTATUS rc = RegEnumKeyExW(parsers.get(), index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            return E_FAIL;
        if (rc == ERROR_MORE_DATA)
            continue;
        if (rc != ERROR_SUCCESS)
            return platform::HResultFromRegistry(rc);

        RegKeyHolder entry;
        if (RegOpenKeyExW(parsers.get(), name, 0, KEY_QUERY_VALUE, entry.put()) != ERROR_SUCCESS)
            continue;
        DWORD stored = 0;
        if (mediaTypes != KQ_PARSER_ANY &&
            (ReadRegDword(entry.get(), L"Media Types", stored) != ERROR_SUCCESS || !passes(stored, mediaTypes)))
            continue;
        if (accessModes != KQ_PARSER_ANY &&
            (ReadRegDword(entry.get(), L"Access Modes", stored) != ERROR_SUCCESS || !passes(stored, accessModes)))
            continue;
        std::wstring extensions;
        if (ReadRegString(entry.get(), L"Extensions", kExtensionsRoom, extensions) != ERROR_SUCCESS)
            continue;
        for (std::wstring_view piece : splitExtensions(extensions)) {
            if (equalAsciiNoCase(piece, extension) && SUCCEEDED(CLSIDFromString(name, clsid)))
                return S_OK;
        }
    }
}

// Reads a whole string value, whatever its length.
LSTATUS readWholeString(HKEY key, const wchar_t* name, std::wstring& out)
{
    DWORD size = 0;
    DWORD type = 0;
    if (LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size); rc != ERROR_SUCCESS)
        return rc;
    return ReadRegString(key, name, std::max<std::size_t>(size / sizeof(wchar_t), kListingTextRoom), out);
}

struct Listing {
    std::vector<std::wstring> pairs;
    std::wstring allFormats;
};

// Collects the entries of one key that pass both filters; S_FALSE when the key is missing.
HRESULT collectKey(const std::wstring& key, DWORD accessModes, DWORD mediaTypes, Listing& listing)
{
    RegKeyHolder parsers;
    LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, parsers.put());
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)
        return S_FALSE;
    if (rc != ERROR_SUCCESS)
        return platform::HResultFromRegistry(rc);
    for (DWORD index = 0;; ++index) {
        wchar_t name[kParserEntryNameRoom];
        DWORD nameSize = kParserEntryNameRoom;
        rc = RegEnumKeyExW(parsers.get(), index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            return S_OK;
        if (rc != ERROR_SUCCESS)
            return platform::HResultFromRegistry(rc);
        RegKeyHolder entry;
        if ((rc = RegOpenKeyExW(parsers.get(), name, 0, KEY_QUERY_VALUE, entry.put())) != ERROR_SUCCESS)
            return platform::HResultFromRegistry(rc);
        DWORD access = 0;
        DWORD media = 0;
        if ((rc = ReadRegDword(entry.get(), L"Access Modes", access)) != ERROR_SUCCESS ||
            (rc = ReadRegDword(entry.get(), L"Media Types", media)) != ERROR_SUCCESS)
            return platform::HResultFromRegistry(rc);
        if (!passes(access, accessModes) || !passes(media, mediaTypes))
            continue;
        std::wstring description;
        std::wstring extensions;
        if ((rc = readWholeString(entry.get(), L"Description", description)) != ERROR_SUCCESS ||
            (rc = readWholeString(entry.get(), L"Extensions", extensions)) != ERROR_SUCCESS)
            return platform::HResultFromRegistry(rc);
        std::wstring patterns;
        std::wstring lowered = platform::ToLower(extensions);
        for (std::wstring_view piece : splitExtensions(lowered)) {
            if (!patterns.empty())
                patterns += L";";
            patterns += L"*.";
            patterns += piece;
        }
        listing.pairs.push_back(platform::ToUpper(description) + L" (" + patterns + L")|" + patterns + L"|");
        listing.allFormats += patterns + L";";
    }
}

// Code unit by code unit, as the texts are UTF-16 in the file dialogs.
bool utf16Less(const std::wstring& a, const std::wstring& b)
{
    return platform::ToUtf16(a) < platform::ToUtf16(b);
}

} // namespace

HRESULT KQRegisterFileParser(const GUID& clsid, HINSTANCE module, const wchar_t* description, DWORD mediaTypes,
                             DWORD accessModes, const wchar_t* const* extensions, int count)
{
    if (clsid == GUID_NULL || !extensions || count < 1)
        return E_INVALIDARG;
    if (HRESULT hr = KSRegisterCOMObject(clsid, module, description); FAILED(hr))
        return hr;

    wchar_t moduleKey[kParserKeyRoom];
    if (HRESULT hr = KQResourceConstructRegKey(module, kParserCategory, moduleKey, kParserKeyRoom); FAILED(hr)) {
        KSUnregisterCOMObject(clsid);
        return hr;
    }
    std::wstring entryKey = std::wstring(moduleKey) + L"\\" + platform::GuidToString(clsid);
    std::wstring joined;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            joined += L";";
        if (extensions[i])
            joined += extensions[i];
    }

    RegKeyHolder entry;
    LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, entryKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                 nullptr, entry.put(), nullptr);
    if (rc != ERROR_SUCCESS) {
        KSUnregisterCOMObject(clsid);
        return platform::HResultFromRegistry(rc);
    }
    rc = corbel::WriteRegString(entry.get(), L"Description", description ? description : L"");
    if (rc == ERROR_SUCCESS)
        rc = corbel::WriteRegDword(entry.get(), L"Media Types", mediaTypes);
    if (rc == ERROR_SUCCESS)
        rc = corbel::WriteRegDword(entry.get(), L"Access Modes", accessModes);
    if (rc == ERROR_SUCCESS)
        rc = corbel::WriteRegString(entry.get(), L"Extensions", joined);
    entry.reset();
    if (rc != ERROR_SUCCESS) {
        KQRegDeleteKey(HKEY_LOCAL_MACHINE, entryKey.c_str());
        KSUnregisterCOMObject(clsid);
        return platform::HResultFromRegistry(rc);
    }
    return S_OK;
}

HRESULT KQUnregisterFileParser(const GUID& clsid, HINSTANCE module)
{
    if (clsid == GUID_NULL)
        return E_INVALIDARG;
    KSUnregisterCOMObject(clsid);
    wchar_t moduleKey[kParserKeyRoom];
    if (HRESULT hr = KQResourceConstructRegKey(module, kParserCategory, moduleKey, kParserKeyRoom); FAILED(hr))
        return hr;
    std::wstring entryKey = std::wstring(moduleKey) + L"\\" + platform::GuidToString(clsid);
    KQRegDeleteValueEx(entryKey.c_str(), L"Description", FALSE);
    KQRegDeleteValueEx(entryKey.c_str(), L"Access Modes", FALSE);
    KQRegDeleteValueEx(entryKey.c_str(), L"Media Types", FALSE);
    KQRegDeleteValueEx(entryKey.c_str(), L"Extensions", TRUE);
    return S_OK;
}

HRESULT KQFindFileParserEx(const wchar_t* path, DWORD mediaTypes, DWORD accessModes, GUID* clsid)
{
    if (!path || !clsid)
        return E_POINTER;
    *clsid = GUID_NULL;
    std::wstring application;
    std::wstring family;
    if (HRESULT hr = versionKeys(application, family); FAILED(hr))
        return hr;
    std::wstring_view extension = extensionOf(path);
    if (extension.empty())
        return E_FAIL;
    if (SUCCEEDED(searchKey(family, extension, mediaTypes, accessModes, clsid)))
        return S_OK;
    HRESULT hr = searchKey(application, extension, mediaTypes, accessModes, clsid);
    if (FAILED(hr))
        *clsid = GUID_NULL;
    return hr;
}

HRESULT KQFindFileParser(const wchar_t* path, GUID* clsid)
{
    return KQFindFileParserEx(path, KQ_PARSER_ANY, KQ_PARSER_ANY, clsid);
}

HRESULT KQGetRegisteredFileParsersEx(DWORD accessModes, DWORD mediaTypes, BSTR* filter, DWORD* count)
{
    if (!filter || !count)
        return E_POINTER;
    *count = 0;
    std::wstring application;
    std::wstring family;
    if (HRESULT hr = versionKeys(application, family); FAILED(hr))
        return hr;

    Listing listing;
    HRESULT status = collectKey(family, accessModes, mediaTypes, listing);
    if (FAILED(status))
        return status;
    status = collectKey(application, accessModes, mediaTypes, listing);
    if (FAILED(status))
        return status;

    DWORD pairs = static_cast<DWORD>(listing.pairs.size());
    std::sort(listing.pairs.begin(), listing.pairs.end(), utf16Less);
    std::wstring text;
    if (!(accessModes & KQ_PARSER_ACCESS_WRITE)) {
        text = L"All Formats|" + listing.allFormats + L"|";
        ++pairs;
    }
    for (const std::wstring& pair : listing.pairs)
        text += pair;
    text += L"All files (*.*)|*.*||";
    ++pairs;

    BSTR out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!out)
        return E_OUTOFMEMORY;
    *filter = out;
    *count = pairs;
    return listing.pairs.empty() ? status : S_OK;
}

HRESULT KQGetRegisteredFileParsers(DWORD accessModes, BSTR* filter, DWORD* count)
{
    return KQGetRegisteredFileParsersEx(accessModes, KQ_PARSER_ANY, filter, count);
}

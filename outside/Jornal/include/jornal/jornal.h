// The link-table library: resolves paths of moved media through a table of
// old and new path prefixes read from "jornal.ini", and splits paths.
//
// Results: 0 done, 1 done with nothing to give, -1 failed, -2 null pointer,
// -3 not supported, -4 out of memory. Texts handed out are malloc'ed; the
// caller frees them with free(). The table is process-wide.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr int KQJORNAL_OK = 0;
constexpr int KQJORNAL_NOTHING = 1;
constexpr int KQJORNAL_FAIL = -1;
constexpr int KQJORNAL_POINTER = -2;
constexpr int KQJORNAL_NOTIMPL = -3;
constexpr int KQJORNAL_OUTOFMEMORY = -4;

extern "C" {
// Reads the table from `iniPath` (null: an empty table); -1 when the file
// cannot be read. Calls nest: each needs its KQTerminateJornal.
int KQInitializeJornalW(const wchar_t* iniPath);
int KQTerminateJornal();

int KQResolvePathW(const wchar_t* path, wchar_t** resolved);
int KQGetFileBaseW(const wchar_t* path, wchar_t** out);
int KQGetFileExtW(const wchar_t* path, wchar_t** out);
int KQGetFilePathW(const wchar_t* path, wchar_t** out);
int KQGetFileNameW(const wchar_t* path, wchar_t** out);
int KQConvertPathToUNCW(const wchar_t* path, wchar_t** out);
// Entry `*index` of the table (the index is not changed); 1 past the end.
int KQGetJornalEntryW(unsigned long* index, wchar_t** oldPrefix, wchar_t** newPrefix);
}

namespace jornal {

struct Link {
    std::wstring oldPrefix;
    std::wstring newPrefix;
};

// The links of a jornal.ini text; `skipped` gets the numbers of the lines
// that were refused (from 1).
std::vector<Link> ParseTable(std::string_view text, std::vector<int>* skipped = nullptr);

} // namespace jornal

// Registration of media file parsers and their lookup by file extension.
//
// A parser module records, per parser class, an entry under its module key of
// category "File Parsers": "Description", "Media Types", "Access Modes" and
// "Extensions" (without dots, joined by ";"). Lookups read the family's and
// then the application's version key of that category.
#pragma once

#include <platform/com.h>

// Media-type and access-mode bits; 3 means any.
constexpr DWORD KQ_PARSER_MEDIA_IMAGE = 1;
constexpr DWORD KQ_PARSER_MEDIA_AUDIO = 2;
constexpr DWORD KQ_PARSER_ACCESS_READ = 1;
constexpr DWORD KQ_PARSER_ACCESS_WRITE = 2;
constexpr DWORD KQ_PARSER_ANY = 3;

// Registers the class as an in-process server of `module` and writes its
// parser entry; E_INVALIDARG for the all-zero class, no extensions or a count
// below 1. A failure leaves no half entry.
HRESULT KQRegisterFileParser(const GUID& clsid, HINSTANCE module, const wchar_t* description, DWORD mediaTypes,
                             DWORD accessModes, const wchar_t* const* extensions, int count);
HRESULT KQUnregisterFileParser(const GUID& clsid, HINSTANCE module);

// The parser class for the file's extension (taken from the path's last
// component) under the two filters. E_POINTER for null arguments; E_FAIL with
// the null class when no entry claims the extension or there is none.
HRESULT KQFindFileParserEx(const wchar_t* path, DWORD mediaTypes, DWORD accessModes, GUID* clsid);
HRESULT KQFindFileParser(const wchar_t* path, GUID* clsid);

// The file-dialog filter text of the parsers passing both filters (note the
// order of the filters), as a BSTR for the caller to free, and its number of
// name and pattern pairs.
HRESULT KQGetRegisteredFileParsersEx(DWORD accessModes, DWORD mediaTypes, BSTR* filter, DWORD* count);
HRESULT KQGetRegisteredFileParsers(DWORD accessModes, BSTR* filter, DWORD* count);

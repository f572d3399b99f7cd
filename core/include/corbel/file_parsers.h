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

// Class identifiers of the parser module's parsers that other modules name
// (the parser module registers them; the video HAL and media management know
// their files by them).
// {B980120D-CF7D-49D4-933F-467E7B541111}: DPX files.
DEFINE_GUID(CLSID_KQDPXFileParser, 0xB980120D, 0xCF7D, 0x49D4, 0x93, 0x3F, 0x46, 0x7E, 0x7B, 0x54, 0x11, 0x11);
// {32D3C216-0E3B-11CF-AFA9-00AA00629284}: Cineon files.
DEFINE_GUID(CLSID_KQCineonFileParser, 0x32D3C216, 0x0E3B, 0x11CF, 0xAF, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84);
// {6C82FD9D-5D87-4E97-B2E5-0916B13DC636}: MXF OP-Atom files.
DEFINE_GUID(CLSID_KQMXFFileParser, 0x6C82FD9D, 0x5D87, 0x4E97, 0xB2, 0xE5, 0x09, 0x16, 0xB1, 0x3D, 0xC6, 0x36);
// {7F24B2C9-7C42-11CE-BC0E-00AA006C289C}: WAVE files.
DEFINE_GUID(CLSID_KQWAVAudioParser, 0x7F24B2C9, 0x7C42, 0x11CE, 0xBC, 0x0E, 0x00, 0xAA, 0x00, 0x6C, 0x28, 0x9C);
// {08465D6A-DBB9-11D0-B5F0-00A0C906817C}: ZPW audio data files.
DEFINE_GUID(CLSID_KQMediaFileParserZPW, 0x08465D6A, 0xDBB9, 0x11D0, 0xB5, 0xF0, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x7C);
// {18829291-03F0-11D4-922B-009027BC38C0}: the video HAL's own media files (GEN, OMF).
DEFINE_GUID(CLSID_KQVideoHalFileParser, 0x18829291, 0x03F0, 0x11D4, 0x92, 0x2B, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xC0);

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

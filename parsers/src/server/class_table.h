// The classes the parser server serves: the parser rows that registration
// writes, the plain COM classes and the generic objects, and how the class
// factory builds each.
#pragma once

#include <harlen/parser_classes.h>

#include <platform/com.h>

#include <span>

namespace harlen {

// Builds a new object holding one reference; null when it cannot be built.
using Creator = IUnknown* (*)();

struct ParserRow {
    GUID clsid;
    const wchar_t* name;
    DWORD kind;   // 1 image, 2 audio, 3 both
    DWORD access; // 1 read, 2 write, 3 both; 0x30000 marks stream files
    const wchar_t* extensions[7];
    Creator create; // null: the parser does not live in this module yet
};

struct ClassRow {
    GUID clsid;
    const wchar_t* comName;
    const wchar_t* genericName; // null: no generic object
    BOOL delayedLoad;
    Creator create;
};

std::span<const ParserRow> ParserRows();
std::span<const ClassRow> ClassRows();
// The creator of a class, or null; `known` tells whether the module serves the class at all.
Creator CreatorOf(REFCLSID clsid, bool* known);

IUnknown* CreateAiffParser();
IUnknown* CreateAviParser();
IUnknown* CreateChyronParser();
IUnknown* CreateCineonParser();
IUnknown* CreateDpxParser();
IUnknown* CreateGlimmerlyPicParser();
IUnknown* CreateHdrParser();
IUnknown* CreatePngParser();
IUnknown* CreatePsdParser();
IUnknown* CreateTargaParser();
IUnknown* CreateTiffParser();
IUnknown* CreateRedParser();
IUnknown* CreateRedProcessHelper();
IUnknown* CreateQTManager();
IUnknown* CreateQTParser();
IUnknown* CreateZpwParser();
IUnknown* CreateVideoNoHalParser();
IUnknown* CreateVideoMediaParser();
IUnknown* CreateMxfParser();
IUnknown* CreateWavParser();
IUnknown* CreateYuvParser();
IUnknown* CreateYuv16Parser();
IUnknown* FileCacheManagerObject();
// The parser of the image-file library's formats for one format code.
IUnknown* CreateImageFileParser(int code);
template <int Code> IUnknown* CreateImageFileParserOf()
{
    return CreateImageFileParser(Code);
}

} // namespace harlen

// The classes the parser server serves: the parser rows that registration
// writes, the plain COM classes and the generic objects, and how the class
// factory builds each.
#pragma once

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
IUnknown* CreateZpwParser();
IUnknown* FileCacheManagerObject();

} // namespace harlen

// {655AADEC-D238-11D0-B5F0-00A0C906817C}
DEFINE_GUID(CLSID_KQAudioParserAIFF, 0x655AADEC, 0xD238, 0x11D0, 0xB5, 0xF0, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x7C);
// {08465D6A-DBB9-11D0-B5F0-00A0C906817C}
DEFINE_GUID(CLSID_KQMediaFileParserZPW, 0x08465D6A, 0xDBB9, 0x11D0, 0xB5, 0xF0, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x7C);

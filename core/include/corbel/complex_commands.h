// Complex commands: user-defined commands made of a sequence of other
// commands. Commands are named by a pair {command map, command}; complex
// commands are grouped into maps, and one server holds every map and keeps
// them in the compound file "Default.KQCplxCmd" of the command-maps folder.
// The toolbar and command controls reach them through the manager, the
// generic object CLSID_KQComplexCmdMgr.
#pragma once

#include <platform/com.h>
#include <platform/guid.h>

#ifndef KQ_POSITION_DEFINED
#define KQ_POSITION_DEFINED
// An opaque place in an iteration; 0 after the last element.
struct __POSITION {};
using POSITION = __POSITION*;
#endif

// {1A67D0DE-7223-45AA-A5E5-13F7A62BDA0F}
DEFINE_GUID(IID_IKQComplexCmd, 0x1A67D0DE, 0x7223, 0x45AA, 0xA5, 0xE5, 0x13, 0xF7, 0xA6, 0x2B, 0xDA, 0x0F);
// {DDEB784C-F65B-47CF-B675-4E0DF416587A}
DEFINE_GUID(CLSID_KQComplexCmdPersist, 0xDDEB784C, 0xF65B, 0x47CF, 0xB6, 0x75, 0x4E, 0x0D, 0xF4, 0x16, 0x58, 0x7A);
// {06127B6F-D785-46E8-9392-22E61FD9E413}
DEFINE_GUID(IID_IKQComplexCmdMap, 0x06127B6F, 0xD785, 0x46E8, 0x93, 0x92, 0x22, 0xE6, 0x1F, 0xD9, 0xE4, 0x13);
// {85A27241-6BA7-4F5A-BAB9-E38C03677ADB}
DEFINE_GUID(CLSID_KQComplexCmdMapPersist, 0x85A27241, 0x6BA7, 0x4F5A, 0xBA, 0xB9, 0xE3, 0x8C, 0x03, 0x67, 0x7A, 0xDB);
// {105DBD14-76C9-4904-91F5-541650A5DCAC}
DEFINE_GUID(IID_IKQComplexCmdServer, 0x105DBD14, 0x76C9, 0x4904, 0x91, 0xF5, 0x54, 0x16, 0x50, 0xA5, 0xDC, 0xAC);
// {FA79D79C-7A0E-44C1-97EB-94F74E55071F}: the server's class and its persistence class.
DEFINE_GUID(CLSID_KQComplexCmdServer, 0xFA79D79C, 0x7A0E, 0x44C1, 0x97, 0xEB, 0x94, 0xF7, 0x4E, 0x55, 0x07, 0x1F);
// {65147F39-37E4-4B19-A875-C9733161138C}
DEFINE_GUID(CLSID_KQComplexCmdMgr, 0x65147F39, 0x37E4, 0x4B19, 0xA8, 0x75, 0xC9, 0x73, 0x31, 0x61, 0x13, 0x8C);
// {60C3BF53-3921-4096-AEFF-582E620E4432}
DEFINE_GUID(IID_IKQComplexCmdMgr, 0x60C3BF53, 0x3921, 0x4096, 0xAE, 0xFF, 0x58, 0x2E, 0x62, 0x0E, 0x44, 0x32);

// Texts of a command are numbered 0 to 6.
constexpr long KQ_COMPLEX_CMD_TEXT_COUNT = 7;

struct IKQComplexCmd : IUnknown {
    // The command's own string (valid until it changes), or S_FALSE with null.
    STDMETHOD(GetText)(long index, const wchar_t** text) PURE;
    // A null text removes it.
    STDMETHOD(SetText)(long index, const wchar_t* text) PURE;
    STDMETHOD(GetIds)(GUID* mapId, GUID* commandId) PURE;
    STDMETHOD(SetIds)(const GUID* mapId, const GUID* commandId) PURE;
    STDMETHOD(AddStep)(const GUID* mapId, const GUID* commandId) PURE;
    STDMETHOD(ClearSteps)() PURE;
    STDMETHOD_(unsigned, GetStepCount)() PURE;
    STDMETHOD(GetStep)(unsigned index, GUID* mapId, GUID* commandId) PURE;
    STDMETHOD_(BOOL, IsCommand)(const GUID* mapId, const GUID* commandId) PURE;
    // flags = (flags & ~mask) | value
    STDMETHOD(SetFlags)(DWORD mask, DWORD value) PURE;
    STDMETHOD(GetFlags)(DWORD* flags) PURE;

protected:
    ~IKQComplexCmd() = default;
};

struct IKQComplexCmdMap : IUnknown {
    STDMETHOD(GetMapId)(GUID* id) PURE;
    STDMETHOD(SetMapId)(const GUID* id) PURE;
    STDMETHOD(AddCommand)(const GUID* commandId, IKQComplexCmd** command) PURE;
    STDMETHOD(RemoveCommand)(const GUID* commandId) PURE;
    STDMETHOD_(unsigned, GetCount)() PURE;
    STDMETHOD_(POSITION, GetStartPosition)() PURE;
    STDMETHOD(GetNextCommand)(POSITION* position, IKQComplexCmd** command) PURE;
    STDMETHOD(FindCommand)(const GUID* commandId, IKQComplexCmd** command) PURE;

protected:
    ~IKQComplexCmdMap() = default;
};

struct IKQComplexCmdServer : IUnknown {
    STDMETHOD_(BOOL, HasCommand)(const GUID* mapId, const GUID* commandId) PURE;
    STDMETHOD(CreateMap)(const GUID* mapId, IKQComplexCmdMap** map) PURE;
    STDMETHOD(RemoveMap)(const GUID* mapId) PURE;
    STDMETHOD(RemoveAllMaps)() PURE;
    STDMETHOD_(POSITION, GetStartPosition)() PURE;
    STDMETHOD(GetNextMap)(POSITION* position, IKQComplexCmdMap** map) PURE;
    STDMETHOD(FindCommand)(const GUID* mapId, const GUID* commandId, IKQComplexCmd** command) PURE;

protected:
    ~IKQComplexCmdServer() = default;
};

struct IKQComplexCmdMgr : IUnknown {
    STDMETHOD_(BOOL, HasCommand)(const GUID* mapId, const GUID* commandId) PURE;
    STDMETHOD(FindCommand)(const GUID* mapId, const GUID* commandId, IKQComplexCmd** command) PURE;
    STDMETHOD(GetServer)(IKQComplexCmdServer** server) PURE;

protected:
    ~IKQComplexCmdMgr() = default;
};

// The stream of the compound file that holds every map.
constexpr const wchar_t* KQ_COMPLEX_CMD_STREAM = L"KQCOMPLEXCMD";
constexpr const wchar_t* KQ_COMPLEX_CMD_DEFAULT_FILE = L"Default.KQCplxCmd";

// The component framework's basic vocabulary: identifiers, result codes, the
// framework's unknown, and the faces a host and a plug-in host show each other.
//
// These declarations describe our own framework layer (see README.md); each
// interface holds the operations the system's modules call, in the order they
// are called by position.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include <platform/com.h>
#include <platform/guid.h>

// The framework's identifier: a GUID of its own type, so that framework
// interfaces and COM interfaces do not mix by accident.
struct _zmbUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using zmbUID = _zmbUID;

inline bool operator==(const _zmbUID& a, const _zmbUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}
inline bool operator<(const _zmbUID& a, const _zmbUID& b)
{
    if (a.Data1 != b.Data1)
        return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2)
        return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3)
        return a.Data3 < b.Data3;
    return std::memcmp(a.Data4, b.Data4, sizeof a.Data4) < 0;
}
constexpr GUID ZMBToGUID(const _zmbUID& u)
{
    return GUID{u.Data1,
                u.Data2,
                u.Data3,
                {u.Data4[0], u.Data4[1], u.Data4[2], u.Data4[3], u.Data4[4], u.Data4[5], u.Data4[6], u.Data4[7]}};
}
constexpr _zmbUID ZMBFromGUID(const GUID& g)
{
    return _zmbUID{g.Data1,
                   g.Data2,
                   g.Data3,
                   {g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]}};
}

#define DEFINE_ZMBUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                                 \
    inline constexpr _zmbUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

// Result codes of the framework.
using zmbResult = std::int32_t;
constexpr zmbResult ZMB_OK = 0;
constexpr zmbResult ZMB_FALSE = 1;
constexpr zmbResult ZMB_E_OUTOFMEMORY = static_cast<zmbResult>(0x80000002u);
constexpr zmbResult ZMB_E_INVALIDARG = static_cast<zmbResult>(0x80000003u);
constexpr zmbResult ZMB_E_NOINTERFACE = static_cast<zmbResult>(0x80000004u);
constexpr zmbResult ZMB_E_POINTER = static_cast<zmbResult>(0x80000005u);
constexpr zmbResult ZMB_E_FAIL = static_cast<zmbResult>(0x80000008u);
constexpr zmbResult ZMB_E_ACCESSDENIED = static_cast<zmbResult>(0x80000009u);
constexpr zmbResult ZMB_E_UNEXPECTED = static_cast<zmbResult>(0x8000FFFFu);
constexpr zmbResult ZMB_E_UNKNOWNATTRIBUTE = static_cast<zmbResult>(0xA000000Au);
constexpr zmbResult ZMB_E_ATTRIBUTETYPE = static_cast<zmbResult>(0xA000000Bu);
constexpr zmbResult ZMB_E_BUFFERTOOSMALL = static_cast<zmbResult>(0x80028016u);
constexpr zmbResult ZMB_E_CLASSNOTREGISTERED = static_cast<zmbResult>(0xA0000010u);

inline bool ZMBFailed(zmbResult r)
{
    return r < 0;
}

// Bit mask of the message levels a console prints.
using _zmbDebugLevel = std::uint32_t;

// Interface identifiers. The framework's unknown is the COM unknown.
inline constexpr _zmbUID IID_IZMBUnknown = ZMBFromGUID(IID_IUnknown);
// {E51741F1-7FCF-11D6-AAC3-00306542A024}
DEFINE_ZMBUID(IID_IZMBDefinition, 0xE51741F1, 0x7FCF, 0x11D6, 0xAA, 0xC3, 0x00, 0x30, 0x65, 0x42, 0xA0, 0x24);
// {908C3A6B-F119-11D6-AD24-00039383008C}
DEFINE_ZMBUID(IID_IZMBConsole, 0x908C3A6B, 0xF119, 0x11D6, 0xAD, 0x24, 0x00, 0x03, 0x93, 0x83, 0x00, 0x8C);
// {CF855126-8A38-46E2-8444-141252DBF8FB}
DEFINE_ZMBUID(IID_IZMBPluginHost, 0xCF855126, 0x8A38, 0x46E2, 0x84, 0x44, 0x14, 0x12, 0x52, 0xDB, 0xF8, 0xFB);
// {382B6A96-7FD0-11D6-BCFE-00306542A024}
DEFINE_ZMBUID(IID_IZMBComponentFactory, 0x382B6A96, 0x7FD0, 0x11D6, 0xBC, 0xFE, 0x00, 0x30, 0x65, 0x42, 0xA0, 0x24);

// Attribute value types.
// {40C6B9BA-7103-11D6-BB30-0030658A6504}: UTF-16 text with its terminator
DEFINE_ZMBUID(ZMB_TYPE_WSTRING, 0x40C6B9BA, 0x7103, 0x11D6, 0xBB, 0x30, 0x00, 0x30, 0x65, 0x8A, 0x65, 0x04);
// {BAC7F4C7-7EEB-4898-BE2C-085F07113CC5}: narrow text with its terminator
DEFINE_ZMBUID(ZMB_TYPE_STRING, 0xBAC7F4C7, 0x7EEB, 0x4898, 0xBE, 0x2C, 0x08, 0x5F, 0x07, 0x11, 0x3C, 0xC5);
// {4EB1A950-7103-11D6-A663-0030658A6504}: unsigned 32-bit number
DEFINE_ZMBUID(ZMB_TYPE_UINT32, 0x4EB1A950, 0x7103, 0x11D6, 0xA6, 0x63, 0x00, 0x30, 0x65, 0x8A, 0x65, 0x04);

struct IZMBUnknown {
    virtual zmbResult QueryInterface(const _zmbUID& iid, void** out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IZMBUnknown() = default;
};

// Attributes of a host or a component, each a typed value named by an identifier.
struct IZMBDefinition : IZMBUnknown {
    virtual zmbResult DefineAttribute(const _zmbUID& attribute, const _zmbUID& type, const void* data,
                                      std::uint32_t size) = 0;
    virtual zmbResult GetAttributeInfo(const _zmbUID& attribute, _zmbUID* type, std::uint32_t* size) = 0;
    virtual zmbResult CopyAttribute(const _zmbUID& attribute, const _zmbUID& type, void* buffer,
                                    std::uint32_t size) = 0;

protected:
    ~IZMBDefinition() = default;
};

// Debug output of the host: a message prints when its level shares a bit with
// the host's debug level.
struct IZMBConsole : IZMBUnknown {
    virtual void WriteMessage(std::int32_t level, const char* text) = 0;
    virtual void WriteMessage(std::int32_t level, const wchar_t* text) = 0;
    virtual void WriteFormattedMessage(std::int32_t level, const char* format, ...) = 0;
    virtual void WriteFormattedMessage(std::int32_t level, const wchar_t* format, ...) = 0;
    virtual void WriteFormattedMessageArgList(std::int32_t level, const char* format, va_list args) = 0;
    virtual void WriteFormattedMessageArgList(std::int32_t level, const wchar_t* format, va_list args) = 0;

protected:
    ~IZMBConsole() = default;
};

// The plug-in host: registers plug-in libraries and creates their components.
struct IZMBPluginHost : IZMBUnknown {
    virtual zmbResult Initialize() = 0;
    virtual zmbResult Shutdown() = 0;
    // Registers the plug-ins of the default folder: "QVT2_Plug-Ins" beside the running program.
    virtual zmbResult RegisterDefaultPlugIns() = 0;
    // Registers a library that the caller has already loaded. ZMB_E_OUTOFMEMORY
    // when the loader had no room to map it.
    virtual zmbResult RegisterPlugInLibrary(const char* path) = 0;
    // Loads and registers every plug-in library of a folder tree; ZMB_E_OUTOFMEMORY,
    // at the first library the loader had no room to map.
    virtual zmbResult RegisterPlugInFolder(const char* folder) = 0;

protected:
    ~IZMBPluginHost() = default;
};

// Creates components by class identifier; `out` is null after a failure.
struct IZMBComponentFactory : IZMBUnknown {
    virtual zmbResult CreateInstance(const _zmbUID& clsid, IZMBUnknown* outer, const _zmbUID& iid, void** out) = 0;

protected:
    ~IZMBComponentFactory() = default;
};

// Entry points of a plug-in library (C linkage):
//   ZMBRegisterPlugin(host)        once when the library is registered; a failure leaves it out
//   ZMBRegisterComponent(i, clsid) the class of the library's i-th component; ZMB_FALSE past the last
//   ZMBGetClassFactory(clsid, f)   the factory of one of its classes
//   ZMBCanUnloadNow()              ZMB_OK when none of its objects is alive
using PFN_ZMBRegisterPlugin = zmbResult (*)(IZMBUnknown* host);
using PFN_ZMBRegisterComponent = zmbResult (*)(std::uint32_t index, _zmbUID* clsid);
using PFN_ZMBGetClassFactory = zmbResult (*)(const _zmbUID& clsid, IZMBComponentFactory** factory);
using PFN_ZMBCanUnloadNow = zmbResult (*)();

// Entry points of the plug-in host library (C linkage).
// Creates the plug-in host object for a host (its definition face); *pluginHost gets one reference.
extern "C" zmbResult QVT2PluginHostCreate(IZMBDefinition* host, IZMBUnknown** pluginHost);
// Ends what the host's plug-in host holds; may be called more than once.
extern "C" zmbResult QVT2PluginHostTerminate(IZMBDefinition* host);

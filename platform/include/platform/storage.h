// Structured storage as the media-core code uses it: streams, storages and
// the byte arrays beneath them, with the compound-file ("docfile") functions.
//
// Compound files are read and written whole through libgsf; a storage keeps
// its tree in memory and writes a complete new image at Commit and when its
// last reference goes. A root opened on a path is replaced through a
// temporary file and a rename, so a failed save leaves the old file as it
// was; a root on an ILockBytes writes the finished image through it. A
// root's Stat reports the modification time of the file (or of the lock
// bytes) it was read from.
#pragma once

#include "platform/com.h"

#include <cstddef>
#include <vector>

// {0C733A30-2A1C-11CE-ADE5-00AA0044773D}
DEFINE_GUID(IID_ISequentialStream, 0x0C733A30, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D);
// {0000000C-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IStream, 0x0000000C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {0000000B-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IStorage, 0x0000000B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {0000000A-0000-0000-C000-000000000046}
DEFINE_GUID(IID_ILockBytes, 0x0000000A, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {0000000D-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IEnumSTATSTG, 0x0000000D, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// Storage modes.
constexpr DWORD STGM_READ = 0x00000000;
constexpr DWORD STGM_WRITE = 0x00000001;
constexpr DWORD STGM_READWRITE = 0x00000002;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
constexpr DWORD STGM_PRIORITY = 0x00040000;
constexpr DWORD STGM_CREATE = 0x00001000;
constexpr DWORD STGM_CONVERT = 0x00020000;
constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
constexpr DWORD STGM_DIRECT = 0x00000000;
constexpr DWORD STGM_TRANSACTED = 0x00010000;
constexpr DWORD STGM_NOSCRATCH = 0x00100000;
constexpr DWORD STGM_NOSNAPSHOT = 0x00200000;
constexpr DWORD STGM_SIMPLE = 0x08000000;
constexpr DWORD STGM_DIRECT_SWMR = 0x00400000;
constexpr DWORD STGM_DELETEONRELEASE = 0x04000000;

constexpr DWORD STGC_DEFAULT = 0;
constexpr DWORD STGC_OVERWRITE = 1;
constexpr DWORD STGC_ONLYIFCURRENT = 2;
constexpr DWORD STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4;
constexpr DWORD STGC_CONSOLIDATE = 8;

constexpr DWORD STGTY_STORAGE = 1;
constexpr DWORD STGTY_STREAM = 2;
constexpr DWORD STGTY_LOCKBYTES = 3;
constexpr DWORD STGTY_PROPERTY = 4;

constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;
constexpr DWORD STATFLAG_NOOPEN = 2;

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

struct STATSTG {
    LPOLESTR pwcsName; // CoTaskMemAlloc, unless STATFLAG_NONAME
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

using SNB = OLECHAR**;

struct ISequentialStream : IUnknown {
    STDMETHOD(Read)(void* buffer, ULONG count, ULONG* read) PURE;
    STDMETHOD(Write)(const void* buffer, ULONG count, ULONG* written) PURE;

protected:
    ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
    STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) PURE;
    STDMETHOD(SetSize)(ULARGE_INTEGER newSize) PURE;
    STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) PURE;
    STDMETHOD(Commit)(DWORD flags) PURE;
    STDMETHOD(Revert)() PURE;
    STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) PURE;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) PURE;
    STDMETHOD(Stat)(STATSTG* stat, DWORD flags) PURE;
    STDMETHOD(Clone)(IStream** clone) PURE;

protected:
    ~IStream() = default;
};
using LPSTREAM = IStream*;

struct ILockBytes : IUnknown {
    STDMETHOD(ReadAt)(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read) PURE;
    STDMETHOD(WriteAt)(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written) PURE;
    STDMETHOD(Flush)() PURE;
    STDMETHOD(SetSize)(ULARGE_INTEGER size) PURE;
    STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) PURE;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) PURE;
    STDMETHOD(Stat)(STATSTG* stat, DWORD flags) PURE;

protected:
    ~ILockBytes() = default;
};

struct IEnumSTATSTG : IUnknown {
    STDMETHOD(Next)(ULONG count, STATSTG* elements, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumSTATSTG** clone) PURE;

protected:
    ~IEnumSTATSTG() = default;
};

struct IStorage : IUnknown {
    STDMETHOD(CreateStream)(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** stream) PURE;
    STDMETHOD(OpenStream)(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2, IStream** stream) PURE;
    STDMETHOD(CreateStorage)
    (const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStorage** storage) PURE;
    STDMETHOD(OpenStorage)
    (const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved, IStorage** storage) PURE;
    STDMETHOD(CopyTo)(DWORD excludeCount, const IID* exclude, SNB excludeNames, IStorage* target) PURE;
    STDMETHOD(MoveElementTo)(const OLECHAR* name, IStorage* target, const OLECHAR* newName, DWORD flags) PURE;
    STDMETHOD(Commit)(DWORD flags) PURE;
    STDMETHOD(Revert)() PURE;
    STDMETHOD(EnumElements)(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** enumerator) PURE;
    STDMETHOD(DestroyElement)(const OLECHAR* name) PURE;
    STDMETHOD(RenameElement)(const OLECHAR* oldName, const OLECHAR* newName) PURE;
    STDMETHOD(SetElementTimes)
    (const OLECHAR* name, const FILETIME* created, const FILETIME* accessed, const FILETIME* modified) PURE;
    STDMETHOD(SetClass)(REFCLSID classId) PURE;
    STDMETHOD(SetStateBits)(DWORD stateBits, DWORD mask) PURE;
    STDMETHOD(Stat)(STATSTG* stat, DWORD flags) PURE;

protected:
    ~IStorage() = default;
};
using LPSTORAGE = IStorage*;

// Compound files. Names of elements are at most 31 characters. Modes: the
// access bits decide whether the file may be written; share and transaction
// bits are accepted (a storage is meant for one process at a time).
// StgOpenStorage on a file that is not a compound file gives
// STG_E_FILEALREADYEXISTS; on a missing file STG_E_FILENOTFOUND.
HRESULT StgCreateDocfile(const OLECHAR* path, DWORD mode, DWORD reserved, IStorage** storage);
HRESULT StgOpenStorage(const OLECHAR* path, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                       IStorage** storage);
HRESULT StgCreateDocfileOnILockBytes(ILockBytes* bytes, DWORD mode, DWORD reserved, IStorage** storage);
HRESULT StgOpenStorageOnILockBytes(ILockBytes* bytes, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                                   IStorage** storage);
// S_OK when the bytes are a compound file, S_FALSE when not.
HRESULT StgIsStorageILockBytes(ILockBytes* bytes);
// The same for a file; the open's failure when the file cannot be read.
HRESULT StgIsStorageFile(const OLECHAR* path);
// The class identifier of a compound file's root storage; the open's failure
// when the file is missing or no compound file.
HRESULT GetClassFile(LPCOLESTR path, CLSID* classId);

// The convert bit of a storage: bit 0x4 of the little-endian flags word at
// offset 4 of its "\1Ole" stream (version 0x02000001 at offset 0, then the
// flags, a link-update option, a reserved word and a moniker size of 0 when
// this layer creates the stream). GetConvertStg answers S_OK when the bit is
// set and S_FALSE when it is clear or the stream is missing; a stream shorter
// than 8 bytes gives STG_E_READFAULT. SetConvertStg changes only that bit,
// creating the stream to set it (clearing it on a storage without one writes
// nothing); the change reaches the file with the storage's commit. Null
// storages give E_INVALIDARG; the opens' failures are returned.
HRESULT GetConvertStg(IStorage* storage);
HRESULT SetConvertStg(IStorage* storage, BOOL convert);

// The 16-byte class identifier at the current position of a stream.
HRESULT WriteClassStm(IStream* stream, REFCLSID classId);
// STG_E_READFAULT when fewer than 16 bytes are left.
HRESULT ReadClassStm(IStream* stream, CLSID* classId);

namespace platform {

// A growable stream in memory (the role of a stream on global memory):
// starts at position 0 holding `size` bytes copied from `bytes`.
HRESULT CreateMemoryStream(const void* bytes, std::size_t size, IStream** stream);
// Byte array in memory under a storage (as lock bytes on global memory).
HRESULT CreateMemoryLockBytes(const void* bytes, std::size_t size, ILockBytes** lockBytes);
// The whole content of a stream, read from its start without moving its
// position; false when the stream cannot seek or read.
bool ReadWholeStream(IStream* stream, std::vector<BYTE>& out);

} // namespace platform

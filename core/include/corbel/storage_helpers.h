// Opening and creating structured storages, streams and property sets, with
// one rule for the modes of children and one result convention: S_OK when an
// existing object was opened, S_FALSE when one was created.
//
// Dispositions: 0 open, creating when missing; 1 open only; 2 create anew.
// Every out pointer is set to null first; a null out pointer or a null
// required input gives E_POINTER.
#pragma once

#include <platform/propvariant.h>
#include <platform/storage.h>

constexpr DWORD KQ_OPEN_OR_CREATE = 0;
constexpr DWORD KQ_OPEN_EXISTING = 1;
constexpr DWORD KQ_CREATE_NEW = 2;

// Lock bytes over a file (a temporary file when the name is null): S_OK when
// the file was opened, S_FALSE when it was created; file failures as the
// storage facility OR the Win32 error.
HRESULT KQOpenOrCreateILockBytes(const wchar_t* fileName, DWORD mode, DWORD disposition, ILockBytes** out);
// A sub-storage of `parent`, or with a null parent a root on the file `name`.
HRESULT KQOpenOrCreateStorage(IStorage* parent, const wchar_t* name, DWORD mode, DWORD disposition,
                              IStorage** out);
// As above, with optional lock bytes to build a root on.
HRESULT KQOpenOrCreateStorage2(IStorage* parent, const wchar_t* name, DWORD mode, DWORD disposition,
                               ILockBytes* lockBytes, IStorage** out);
HRESULT KQOpenOrCreateStream(IStorage* parent, const wchar_t* name, DWORD mode, DWORD disposition, IStream** out);

// Roots on files. A created root gets the class identifier (when not null).
HRESULT KQGetRootStorage(const wchar_t* path, DWORD mode, BOOL create, REFCLSID classId, IStorage** out);
// Read-only, deny-write; never created.
HRESULT KQGetRootStorageForRead(const wchar_t* path, IStorage** out);
// Read-write exclusive; created when missing.
HRESULT KQGetRootStorageForWrite(const wchar_t* path, REFCLSID classId, IStorage** out);
// Always created anew.
HRESULT KQCreateFileForWrite(const wchar_t* path, REFCLSID classId, IStorage** out);

// The mode to open a child of `storage` with: a sub-storage takes the parent's
// mode made exclusive; a stream or property set also drops STGM_TRANSACTED.
HRESULT KQGetStorageMode(IStorage* storage, DWORD* mode);
HRESULT KQGetStreamMode(IStorage* storage, DWORD* mode);
HRESULT KQGetPropertySetMode(IStorage* storage, DWORD* mode);
HRESULT KQGetStorageAndStreamMode(IStorage* storage, DWORD* storageMode, DWORD* streamMode);

// Read forms open; write forms open and create when the open fails.
HRESULT KQGetStreamForRead(IStorage* storage, const wchar_t* name, IStream** out);
HRESULT KQGetStreamForWrite(IStorage* storage, const wchar_t* name, IStream** out);
HRESULT KQGetStorageForRead(IStorage* storage, const wchar_t* name, IStorage** out);
HRESULT KQGetStorageForWrite(IStorage* storage, const wchar_t* name, IStorage** out);
HRESULT KQGetPropertyStorageForRead(IStorage* storage, REFFMTID fmtid, IPropertyStorage** out);
HRESULT KQGetPropertyStorageForWrite(IStorage* storage, REFFMTID fmtid, IPropertyStorage** out);

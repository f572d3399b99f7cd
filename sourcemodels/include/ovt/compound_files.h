// The helpers every document of the server goes through: open an existing
// document file or create it, save it, compact it into a fresh file, keep
// seven rolling backups beside it, and flag a file for compaction with an
// empty "<path>.ToCmprs" file.
//
// Open-or-create, save and backup hold one process-wide lock for their whole
// work, so no two of them touch document files at the same time; an object's
// own IKQCriticalSection is taken inside it, only around Save and
// SaveCompleted.
#pragma once

#include <platform/com.h>
#include <platform/persist_stream.h>

// Free space a volume must have before a document is created or saved.
constexpr ULONG OVT_DOCUMENT_SPACE_RESERVE = 0x500000;

// Opens the document at `path` with an object of `classId` (S_OK), or creates
// it when the path does not exist (S_FALSE), and answers the object's `iid`.
// A mode of 0 means read-write, share-exclusive. E_INVALIDARG for a null path;
// STG_E_MEDIUMFULL, with no file made, when the volume lacks the reserve.
HRESULT KQOpenOrCreateCompoundFile(const wchar_t* path, DWORD mode, CLSID classId, IID iid, void** out);
// Saves a document object to `path` (null: its current file). The save's
// result, or the first failure before it.
HRESULT KQSaveCompoundFile(IUnknown* object, const wchar_t* path, BOOL remember);
// Rewrites the file of an open document (IPersistFile and IPersistStorage)
// into a new file under its name. A dirty document is saved first when
// `saveIfDirty` is set, else E_FAIL. On success the compaction flag goes.
HRESULT KQDefragCompoundFileObj(IUnknown* object, BOOL saveIfDirty, DWORD reserved);
// Copies the document to "backup\<base>_Bak0<ext>" beside it, after moving
// the older backups up one number (at most seven, 0 the newest), unless
// backup 0 has the document's modification time. `backedUp` tells whether a
// copy was made. S_FALSE on any failure after the arguments are checked.
HRESULT KQBackupFile(const wchar_t* path, IPersistFile* persistFile, BOOL* backedUp);
// Creates the flag file "<path>.ToCmprs". E_FAIL when it cannot be made.
HRESULT KQFlagFileForCompression(const wchar_t* path);
// S_OK when the flag file exists, S_FALSE when not; it is deleted (even when
// read-only) when `remove` is set.
HRESULT KQIsFileFlaggedForCompression(const wchar_t* path, BOOL remove);

// The disk-space check of the helpers (KQCheckDiskSpace unless replaced);
// tests put a volume of their own design in its place. Null restores it.
using OvtDiskSpaceCheck = HRESULT (*)(const wchar_t* path, BOOL showMessage, ULONG requiredBytes);
void OvtSetDiskSpaceCheck(OvtDiskSpaceCheck check);

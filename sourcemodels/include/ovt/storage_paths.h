// Where a data source's media files live: an absolute path (storage
// identifier 0), a hardware storage (1 to 0x7FFFFFFF), or one of the project's
// local storage folders with a name relative to it:
//
//   0x80000000  system\data
//   0x80000001  system\data\generic
//   0x80000002  system\data\audiodisplayfiles
//   0x80000003  system\data\snapshots
//   0x80000004  the project folder itself
//
// Identifiers from 0x80000005 up are invalid. A null project link means the
// current project.
#pragma once

#include <ovt/name_keys.h>

#include <corbel/cpm.h>
#include <kestral/collections/map.h>
#include <platform/cstring.h>

constexpr ULONG OVT_STG_ABSOLUTE = 0;
constexpr ULONG OVT_STG_PROJECT_DATA = 0x80000000;
constexpr ULONG OVT_STG_GENERIC = 0x80000001;
constexpr ULONG OVT_STG_AUDIO_DISPLAY = 0x80000002;
constexpr ULONG OVT_STG_SNAPSHOTS = 0x80000003;
constexpr ULONG OVT_STG_PROJECT = 0x80000004;

// The full path of `name` in the storage `storageId` of the linked project,
// into `buffer` of `length` characters. E_INVALIDARG for null arguments, an
// identifier other than 0x80000001 to 0x80000004, or a buffer without room
// for the path and some to spare; the project manager's failures as they come.
// The buffer holds an empty string after every failure but a null buffer.
HRESULT OvtGetProjLocalStgPath(wchar_t* buffer, ULONG length, const tagKQProjectLinkStruct* project, ULONG storageId,
                               const wchar_t* name);

// The inverse for the current project: the storage identifier of `path` and
// its name relative to that storage's folder (into `relativeName` of `relativeLength`
// characters). A file outside the current project's folder tree gives
// identifier 0 and the path as given. The link out is always null.
// E_INVALIDARG for null arguments or a name that does not fit (the outputs
// are then cleared); the project manager's failure when there is none.
HRESULT OvtGetStgIdFromPath(const wchar_t* path, ULONG* storageId, wchar_t* relativeName, ULONG relativeLength,
                            tagKQProjectLinkStruct** projectLink);

// Search flags of KQFindFile: extension classes, then name filters (only the
// first name filter present applies; without one nothing is admitted).
constexpr ULONG KQFINDFILE_SEGMENTS = 0x400; // extension begins with the segment extension
constexpr ULONG KQFINDFILE_CLIPS = 0x800;    // extension begins with ".Clip"
constexpr ULONG KQFINDFILE_ALL = 0x1000;     // with the three others: every file
constexpr ULONG KQFINDFILE_OTHERS = 0x2000;  // any other extension
constexpr ULONG KQFINDFILE_NAME_EQUALS = 0x100000;
constexpr ULONG KQFINDFILE_NAME_CONTAINS = 0x200000;
constexpr ULONG KQFINDFILE_NAME_NOT_PREFIX = 0x400000;

// Appends to `found` (may be null) the full path of every file under `root`
// (null or empty: the current project's folder) that the flags admit, names
// compared without case against `pattern`. Folders are searched into, each
// before the next entry of its parent; links to folders are not followed.
// Always S_OK.
HRESULT KQFindFile(const wchar_t* root, const wchar_t* pattern, ULONG flags, CStringArray* found);

// A set of file paths (case-sensitive keys), as the consumer search collects them.
class COvtFilePathSet : public CKQMap<CKQROString, const wchar_t*, LONG, LONG, COvtNameKeyTraits> {
public:
    COvtFilePathSet();
    virtual ~COvtFilePathSet();
};

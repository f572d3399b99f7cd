// File lists: the files of one piece of media stored as many files, either as
// a rule (a patterned list: prefix, number range, digits, suffix, formatting
// each name on demand) or as names held one by one (a table list). Nothing
// here touches the disk.
//
// Saved form (KQSaveFileList / KQLoadFileList), little-endian, no chunk
// header: Int32 L, then a Unicode string record of L UTF-16 units holding the
// text "PATT:<prefix>;<suffix>;<start>;<end>;<digits>" or
// "TABL:<count>;<name>;<name>;...;". A name or prefix holding ";" cannot be
// written in that text and is refused (E_INVALIDARG) rather than corrupted.
//
// Limits (refused with an error, never cut): numbers up to 2147483647, at most
// KQ_FILELIST_MAX_DIGITS digits of zero filling, at most
// KQ_FILELIST_MAX_NAMES names in an expansion or a table list, at most
// KQ_FILELIST_MAX_TEXT characters in a saved text.
#pragma once

#include <platform/cstring.h>
#include <platform/persist_stream.h>

// {22DDFD01-8E8B-11D1-835C-00A0243E34C3}
DEFINE_GUID(IID_IKQFileList, 0x22DDFD01, 0x8E8B, 0x11D1, 0x83, 0x5C, 0x00, 0xA0, 0x24, 0x3E, 0x34, 0xC3);
// {22DDFD02-8E8B-11D1-835C-00A0243E34C3}
DEFINE_GUID(IID_IKQPatternedFileList, 0x22DDFD02, 0x8E8B, 0x11D1, 0x83, 0x5C, 0x00, 0xA0, 0x24, 0x3E, 0x34, 0xC3);
// {347FECE1-8E8B-11D1-835C-00A0243E34C3}
DEFINE_GUID(IID_IKQTableFileList, 0x347FECE1, 0x8E8B, 0x11D1, 0x83, 0x5C, 0x00, 0xA0, 0x24, 0x3E, 0x34, 0xC3);
// {5CD34BB1-8EC3-11D1-835C-00A0243E34C3}
DEFINE_GUID(CLSID_KQPatternedFileList, 0x5CD34BB1, 0x8EC3, 0x11D1, 0x83, 0x5C, 0x00, 0xA0, 0x24, 0x3E, 0x34, 0xC3);
// {5CD34BB2-8EC3-11D1-835C-00A0243E34C3}
DEFINE_GUID(CLSID_KQTableFileList, 0x5CD34BB2, 0x8EC3, 0x11D1, 0x83, 0x5C, 0x00, 0xA0, 0x24, 0x3E, 0x34, 0xC3);

// The end a pattern without an end stands for: an open-ended sequence.
constexpr ULONG KQ_FILELIST_OPEN_END = 0x7FFFFFFF;
constexpr ULONG KQ_FILELIST_MAX_NUMBER = 0x7FFFFFFF;
constexpr ULONG KQ_FILELIST_MAX_DIGITS = 32;
constexpr ULONG KQ_FILELIST_MAX_NAMES = 1u << 24;
constexpr ULONG KQ_FILELIST_MAX_TEXT = 1u << 28;

// Every list. IsDirty answers S_OK from creation and after every change until
// a Save with clearDirty. Load answers E_NOTIMPL: a saved list is read back
// through KQLoadFileList, which creates the list of the saved kind.
struct IKQFileList : IPersistStream {
    STDMETHOD_(ULONG, GetFileCount)() PURE;
    // A new BSTR; null for an index without a name (outside a table list, or a
    // number beyond the patterned range's limit).
    STDMETHOD_(BSTR, GetFileName)(ULONG index) PURE;
    // A new CoTaskMemAlloc array of new BSTRs. E_INVALIDARG for null outputs;
    // patterned: E_UNEXPECTED when no range is set or the range is open-ended
    // or reversed, E_OUTOFMEMORY past KQ_FILELIST_MAX_NAMES.
    STDMETHOD(GetFileNames)(BSTR** names, ULONG* count) PURE;
    // The text KQGetFileList(text) turns back into the same list: the pattern
    // "prefix[start..end;digits]suffix" or every name followed by ";".
    // E_INVALIDARG for a null output or a table name holding ";".
    STDMETHOD(GetListString)(BSTR* text) PURE;

protected:
    ~IKQFileList() = default;
};

struct IKQPatternedFileList : IUnknown {
    // E_POINTER for null texts.
    STDMETHOD(SetPrefix)(const wchar_t* prefix) PURE;
    STDMETHOD_(const wchar_t*, GetPrefix)() PURE;
    STDMETHOD(SetSuffix)(const wchar_t* suffix) PURE;
    STDMETHOD_(const wchar_t*, GetSuffix)() PURE;
    // E_INVALIDARG, the list unchanged, for a start after a set end or a
    // number above KQ_FILELIST_MAX_NUMBER. An end of 0 means no range.
    STDMETHOD(SetRange)(ULONG start, ULONG end) PURE;
    STDMETHOD(GetRange)(ULONG* start, ULONG* end) PURE;
    // E_INVALIDARG above KQ_FILELIST_MAX_DIGITS.
    STDMETHOD(SetDigits)(ULONG digits) PURE;
    STDMETHOD_(ULONG, GetDigits)() PURE;

protected:
    ~IKQPatternedFileList() = default;
};

struct IKQTableFileList : IUnknown {
    // Mode 1: natural order (digit runs by value, other characters without
    // regard to case); other modes leave the order.
    STDMETHOD(Sort)(ULONG mode) PURE;
    STDMETHOD_(ULONG, GetCount)() PURE;
    // A null name appends an empty name. E_OUTOFMEMORY past KQ_FILELIST_MAX_NAMES.
    STDMETHOD(AddFile)(const wchar_t* name) PURE;
    // Null for an index outside the list.
    STDMETHOD_(const wchar_t*, GetFile)(ULONG index) PURE;
    // An index at or beyond the count grows the list with empty names;
    // E_INVALIDARG at or past KQ_FILELIST_MAX_NAMES.
    STDMETHOD(SetFile)(ULONG index, const wchar_t* name) PURE;
    // E_INVALIDARG for an index outside the list.
    STDMETHOD(RemoveFile)(ULONG index) PURE;
    STDMETHOD(RemoveAll)() PURE;

protected:
    ~IKQTableFileList() = default;
};

// New lists come with one reference for the caller; null when they cannot be had.
// Null for a start after a set end or values beyond the limits above.
IKQFileList* KQGetFileList(const wchar_t* prefix, const wchar_t* suffix, ULONG start, ULONG end, ULONG digits);
// NUL-separated names ended by an empty name; null for a null argument.
IKQFileList* KQGetFileListFromMultipleFileString(const wchar_t* names);
IKQFileList* KQGetSingleFileList(const wchar_t* name);

// A list from a saved text. E_INVALIDARG for a null out. A null or empty
// text, or one without a leading "PATT:" or "TABL:", gives an empty table
// list. A "PATT:" or "TABL:" text that is malformed (wrong field count, a
// number that is no number or beyond the limits, a start after the end, a
// table count that differs from its names) gives STG_E_INVALIDHEADER and no
// list. A "TABL:" text comes back as a table list with its names as saved.
HRESULT KQCreateFileList(const wchar_t* savedText, IKQFileList** out);
HRESULT KQSaveFileList(IStream* stream, IKQFileList* list, BOOL clearDirty);
// STG_E_INVALIDHEADER for a negative length, one above KQ_FILELIST_MAX_TEXT
// or beyond what the stream holds, a string record that is shorter, and the
// malformed texts above; the stream's error when it fails.
HRESULT KQLoadFileList(IStream* stream, IKQFileList** out);
HRESULT KQCloneFileList(IKQFileList* list, IKQFileList** out);
// The second interface of a new table list with the names of the list.
HRESULT KQPatternedFileListToTableFileList(IKQFileList* list, IKQTableFileList** out);
// Appends the names of the list to `names`.
HRESULT KQFileListToStringArray(IKQFileList* list, CStringArray& names);
// 1 when the folder of the first name was written whole into `folder` (size
// characters with the NUL); 0 for no list, no names or a folder that does not fit.
int KQGetFileListRootDir(IKQFileList* list, wchar_t* folder, ULONG size);
// 1 when every name was moved into `folder`.
int KQSetFileListRootDir(IKQFileList* list, const wchar_t* folder);

// The source-model manager: the process-wide keeper of a project's source
// models (a generic object). It caches, per project, the models found in the
// project's models folder, opens and creates model files, deletes and renames
// tape models, lists them, and announces additions and deletions with the
// notification "Tape Change" (a VT_VOID variant pointing at an
// OVT_TAPECHANGE record). The state 0x20 of "KQAPP_STATE_CHANGE" empties the
// cache; the manager goes on listening (later calls fill it again on demand).
//
// The cache is guarded by a lock: quality caches reach it from graph threads.
//
// And the lookups through which other modules reach models and their media
// sources by identifier, name or consumer record.
#pragma once

#include <ovt/cfx.h>
#include <ovt/channels.h>
#include <ovt/source_model.h>

#include <corbel/cpm.h>

// {ACC95741-7023-11D1-9140-00A02429B9E8}
DEFINE_GUID(IID_IOvtSourceModelMgr, 0xACC95741, 0x7023, 0x11D1, 0x91, 0x40, 0x00, 0xA0, 0x24, 0x29, 0xB9, 0xE8);
// {FA2EEBD9-C1E8-41CD-ADE3-2B35F1DC8B27}
DEFINE_GUID(IID_IOvtEnumSourceModel, 0xFA2EEBD9, 0xC1E8, 0x41CD, 0xAD, 0xE3, 0x2B, 0x35, 0xF1, 0xDC, 0x8B, 0x27);

inline constexpr wchar_t OVT_TAPE_CHANGE[] = L"Tape Change";
constexpr ULONG OVT_TAPE_ADDED = 1;
constexpr ULONG OVT_TAPE_DELETED = 2;
// No such project or model in the cache.
constexpr HRESULT OVT_E_NOT_CACHED = static_cast<HRESULT>(0x802B0011);

// What GetSourceModelNames lists: one form (1 and 8 together mean 1) and the
// kinds of model.
constexpr DWORD OVT_NAMES_RELATIVE_PATH = 0x1;
constexpr DWORD OVT_NAMES_NAME = 0x2;
constexpr DWORD OVT_NAMES_ID = 0x4;
constexpr DWORD OVT_NAMES_RELATIVE_ID_PATH = 0x8;
constexpr DWORD OVT_NAMES_TAPES = 0x1000;
constexpr DWORD OVT_NAMES_STANDARD = 0x2000;
constexpr DWORD OVT_NAMES_CACHE = 0x4000;

// The "Tape Change" record (its pinned form is 752 bytes; the name and
// description are UTF-16 there and 32-bit characters here).
struct OVT_TAPECHANGE {
    ULONG kind;
    wchar_t name[64];
    wchar_t description[300];
    ULONG reserved;
    GUID modelId;
};

struct IOvtEnumSourceModel : IUnknown {
    STDMETHOD(Next)(ULONG count, IOvtTCSourceModel** models, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IOvtEnumSourceModel** out) PURE;

protected:
    ~IOvtEnumSourceModel() = default;
};

// A null link means the current project. Paths name models by their base name.
struct IOvtSourceModelMgr : IUnknown {
    STDMETHOD(GetSourceModelNames)
    (const tagKQProjectLinkStruct* link, DWORD flags, ULONG* count, BSTR** names) PURE;
    STDMETHOD(AddSourceModel)(const tagKQProjectLinkStruct* link, const wchar_t* path) PURE;
    STDMETHOD(DeleteSourceModel)(const tagKQProjectLinkStruct* link, GUID modelId) PURE;
    STDMETHOD(GetSourceModel)(const tagKQProjectLinkStruct* link, GUID modelId, IOvtTCSourceModel** model) PURE;
    STDMETHOD(EnumSourceModels)(const tagKQProjectLinkStruct* link, IOvtEnumSourceModel** models) PURE;
    STDMETHOD(FindSourceModel)
    (const tagKQProjectLinkStruct* link, const wchar_t* path, IOvtTCSourceModel** model) PURE;
    STDMETHOD(CreateSourceModel)
    (ULONG reserved, const wchar_t* path, DWORD mode, BOOL addToCache, IOvtTCSourceModel** model) PURE;
    STDMETHOD(RenameSourceModel)(const tagKQProjectLinkStruct* link, GUID modelId, const wchar_t* newName) PURE;
    STDMETHOD(RemoveSourceModel)(const tagKQProjectLinkStruct* link, const wchar_t* path) PURE;

protected:
    ~IOvtSourceModelMgr() = default;
};

// The class factory's creation functions of the manager and of the stand-in
// tape model (tape models proper are not part of this system: the stand-in
// is a standard model that reports the tape class and can be renamed).
CCfxObject* OvtNewSourceModelMgr(IUnknown* outer);
CCfxObject* OvtNewTapeSourceModel(IUnknown* outer);

// ---- lookups ----

HRESULT OvtGetMediaSource(GUID modelId, REFIID iid, void** out, const tagKQProjectLinkStruct* link);
HRESULT OvtGetMediaSource(const OVT_CONSUMER* consumer, REFIID iid, void** out, const tagKQProjectLinkStruct* link);
// The model identifier of a designator: a GUID text (braced or not) as it
// stands, else the cached model of that base name (OVT_E_NOT_CACHED).
HRESULT OvtGetMediaSourceGuidFromName(const wchar_t* designator, GUID* modelId, const tagKQProjectLinkStruct* link);
// The model's file name (or full path). S_FALSE (1) for a designator that
// is a name; S_OK for one that is an identifier. E_FAIL, with an empty
// buffer, when it does not fit in `capacity` characters with its terminator.
HRESULT OvtGetMediaSourceNameFromGuid(const wchar_t* designator, wchar_t* buffer, int capacity, BOOL fullPath,
                                      const tagKQProjectLinkStruct* link);
// A model of the current project, created (result 1) when missing.
HRESULT OvtGetCurProjSourceModel(const GUID* reserved, const wchar_t* designator, GUID modelClass, REFIID iid,
                                 void** out, wchar_t* pathBuffer, ULONG pathCapacity);
HRESULT OvtGetCurProjSourceModel(const GUID* reserved, const wchar_t* path, REFIID iid, void** out, wchar_t* pathBuffer,
                                 ULONG pathCapacity);
HRESULT OvtGetFileSourceModel(REFIID iid, void** out, BOOL stills);
HRESULT OvtGetCacheSourceModel(REFIID iid, void** out);
// A model of the project; a missing one is created (result 1) only when the
// project is the current one (E_INVALIDARG for another project's link).
HRESULT OvtGetSourceModel(const tagKQProjectLinkStruct* link, const wchar_t* designator, ULONG mode, GUID modelClass,
                          REFIID iid, void** out);
BOOL OvtSourceModelExist(const wchar_t* designator, const tagKQProjectLinkStruct* link);
HRESULT OvtGetMediaSourceID(const OVT_CONSUMER* consumer, GUID* modelId);
HRESULT OvtGetMediaSourceName(const OVT_CONSUMER* consumer, wchar_t* buffer, int capacity);

// Where a project's source models live and how their files are named.
//
//   models folder:     <project folder>\system\sourcemodels
//   model file:        <models folder>/<project id>/<name><extension>
//   backup n (0 to 6): <models folder>/<project id>/backup/<name>_Bak<n><extension>
//
// The project id is the project's GUID in braces. Standard models have the
// extension ".StdSrcMdl", tape models ".TapeSrcMdl", other classes none. The
// names "File", "FileStills" and "Cache" (any case) are the standard models
// of a project, with fixed model identifiers; every other name is a tape.
//
// Each function writes a terminated path into `buffer` of `capacity`
// characters; after a failure past the argument checks the buffer is empty.
#pragma once

#include <corbel/cpm.h>

#include <platform/com.h>

// {69B02770-1249-11CF-8852-524153480003}
DEFINE_GUID(CLSID_OvtTapeSourceModel, 0x69B02770, 0x1249, 0x11CF, 0x88, 0x52, 0x52, 0x41, 0x53, 0x48, 0x00, 0x03);

// The reserved standard models and their fixed identifiers.
inline constexpr wchar_t OVT_FILE_MODEL[] = L"File";
inline constexpr wchar_t OVT_FILESTILLS_MODEL[] = L"FileStills";
inline constexpr wchar_t OVT_CACHE_MODEL[] = L"Cache";
// {1CB3A5AE-34F1-4C7D-9B13-6CDA3D17E61E}
DEFINE_GUID(OVT_FILE_MODEL_ID, 0x1CB3A5AE, 0x34F1, 0x4C7D, 0x9B, 0x13, 0x6C, 0xDA, 0x3D, 0x17, 0xE6, 0x1E);
// {B0851E2B-EA3F-4E47-A6F1-DA61133AA397}
DEFINE_GUID(OVT_FILESTILLS_MODEL_ID, 0xB0851E2B, 0xEA3F, 0x4E47, 0xA6, 0xF1, 0xDA, 0x61, 0x13, 0x3A, 0xA3, 0x97);
// {55FC360A-4ABB-499E-8949-173E26B24D3B}
DEFINE_GUID(OVT_CACHE_MODEL_ID, 0x55FC360A, 0x4ABB, 0x499E, 0x89, 0x49, 0x17, 0x3E, 0x26, 0xB2, 0x4D, 0x3B);

// The fixed identifier of a reserved name (any case), or null for a tape name.
const GUID* OvtReservedModelId(const wchar_t* name);
// The extension of a model class: ".StdSrcMdl", ".TapeSrcMdl" or "".
const wchar_t* OvtSourceModelExtension(REFGUID modelClass);

// The models folder of the project (null link: the current project). With
// `create` its last level is made when missing (E_FAIL when it cannot be).
// E_INVALIDARG for a null buffer; E_FAIL when it does not fit.
HRESULT OvtGetSourceModelDirPath(wchar_t* buffer, ULONG capacity, const tagKQProjectLinkStruct* project, BOOL create);
// The model file of `name` and class; with `create` the folders are made.
HRESULT OvtGetSourceModelFilePath(wchar_t* buffer, ULONG capacity, const tagKQProjectLinkStruct* project,
                                  const wchar_t* name, GUID modelClass, BOOL create);
// Deletes backups 6 down to 0 of the model (missing ones are no error) and
// leaves the name of backup 0 in the buffer. Creates nothing.
HRESULT OvtGetSourceModelBackupPath(wchar_t* buffer, ULONG capacity, const tagKQProjectLinkStruct* project,
                                    const wchar_t* name, GUID modelClass);

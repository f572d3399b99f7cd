// The quality managers: one per media type, each keeping the quality
// descriptors of its type under identifiers digested from their fields, so
// that equal qualities are named alike on every machine. Each persists its
// store in a file of the system folder.
#pragma once

#include <vusk/channels.h>

#include <platform/persist_stream.h>
#include <platform/storage.h>

// {728EBD54-C6D7-11D4-A2CE-08003604371F}
DEFINE_GUID(CLSID_VUSKAudioQualityManager, 0x728EBD54, 0xC6D7, 0x11D4, 0xA2, 0xCE, 0x08, 0x00, 0x36, 0x04, 0x37, 0x1F);
// {728EBD55-C6D7-11D4-A2CE-08003604371F}
DEFINE_GUID(CLSID_VUSKVideoQualityManager, 0x728EBD55, 0xC6D7, 0x11D4, 0xA2, 0xCE, 0x08, 0x00, 0x36, 0x04, 0x37, 0x1F);

constexpr HRESULT VUSK_E_QUALITY_UNKNOWN = static_cast<HRESULT>(0xC0040004u);
constexpr HRESULT VUSK_E_QUALITY_WRONG_TYPE = static_cast<HRESULT>(0xC0040005u);

// The descriptor's identifier as the manager of its type computes it; E_INVALIDARG for another type.
HRESULT VUSKQualityIdOf(const tagVUSKQualityDescriptor& quality, GUID* qid);

// A new manager of type 1 (video) or 2 (audio); with an outer object, `iid` must be IUnknown.
HRESULT VUSKCreateQualityManager(KQMediaType type, IUnknown* outer, REFIID iid, void** out);

// "<system root>\audio.vusk.qm" or "<system root>\video.vusk.qm".
HRESULT VUSKGetQualityManagerFileName(KQMediaType type, wchar_t* buffer, ULONG size);
// Saves the manager's store into a file: written beside it and renamed into place.
HRESULT VUSKSaveQualityManagerFile(IPersistStream* manager, const wchar_t* path);
// Loads a saved store; STG_E_FILENOTFOUND when there is no file, and the
// manager's failure (its store unchanged) when the file cannot be read.
HRESULT VUSKLoadQualityManagerFile(IPersistStream* manager, const wchar_t* path);

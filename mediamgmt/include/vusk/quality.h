// Quality descriptors: the registry of the quality manager of each media
// type, and the texts and values read from a descriptor.
#pragma once

#include <vusk/records.h>

HRESULT VUSKRegisterQualityManager(KQMediaType type, REFGUID clsid, const wchar_t* description, const wchar_t* version);
HRESULT VUSKUnregisterQualityManager(KQMediaType type);
// The manager object of type 1 or 2 from the generic-object registry, under
// the class registered when it was first asked for in this process.
HRESULT VUSKGetQualityManager(KQMediaType type, REFIID iid, void** out);

// The text of an audio descriptor, or "unknown media type"; cut to the
// buffer and always terminated. The video text needs the source-model
// wording helpers and answers E_NOTIMPL until they are present.
HRESULT VUSKGetQualityDescription(const tagVUSKQualityDescriptor& quality, BOOL colourSpace, BOOL videoType,
                                  wchar_t* buffer, ULONG size, BOOL full);
double VUSKGetQualitySampleRate(const tagVUSKQualityDescriptor& quality);
uint32_t VUSKGetMediaTypeFromSFType(uint32_t fileTypes);

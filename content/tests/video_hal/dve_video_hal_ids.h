// The class of the project-load tests' video HAL and the test's entry into it.
#pragma once

#include <corbel/dve_filters.h>
#include <corbel/hal_records.h>
#include <platform/com.h>

// {0A7E57A1-5EED-4C0D-9A11-0000000000F2}
constexpr GUID CLSID_DovrikTestVideoHal = {0x0A7E57A1, 0x5EED, 0x4C0D, {0x9A, 0x11, 0, 0, 0, 0, 0, 0xF2}};

// The filters the control lists; without `offered` it cannot list any.
using DveVideoHalSetFiltersFn = void (*)(const tagKQHwDVEFilter* filters, ULONG count, BOOL offered);

// The formats the control lists, the working resolutions it offers for every
// format, and its current storage format (an empty one when null).
using DveVideoHalSetFormatsFn = void (*)(const tagKQHwVideoFormat* formats, ULONG count,
                                         const tagKQHwVideoFormat* working, ULONG workingCount,
                                         const tagKQHwVideoStorageFormat* current);

// The control's media storages: their root folders and which are excluded
// from writing; a count of 0 leaves the control without storages.
using DveVideoHalSetStoragesFn = void (*)(const wchar_t* const* roots, const BOOL* excluded, ULONG count);

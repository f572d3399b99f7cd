// Small functions the AAF and OMF layers share: what kind of AAF object a
// pointer is, the mob-kind mapping, narrow and wide text, and 16-byte labels.
#pragma once

#include "tessel/aaf/binding.h"

#include <aafsdk/aaf_interfaces.h>

#include <cstddef>
#include <string>

namespace KA {

// True when the object answers the interface; `out`, when given, receives
// what the query produced (null when it failed) and owns that reference.
bool IsSequence(IUnknown* object, IAAFSequence** out = nullptr);
bool IsTaggedValue(IUnknown* object, IAAFTaggedValue** out = nullptr);
bool IsPulldown(IUnknown* object, IAAFPulldown** out = nullptr);
bool IsTimecode(IUnknown* object, IAAFTimecode** out = nullptr);

// The library's mob kind for an interchange mob kind (0 all, 1 tape, 2 file,
// 3 master, 4 composition); -1 for any other.
int ToAAFMobKind(int kind);

// Text in and out of the current locale's multibyte form, at most 259 characters.
std::wstring ToWString(std::wstring& out, const char* text);

void CopyLabel(Label& to, const std::uint8_t* from);
bool SameLabel(const std::uint8_t* a, const std::uint8_t* b);

} // namespace KA

// Shared with the OMF layer: the current locale's conversions.
std::wstring& NarrowToWide(std::wstring& out, const char* text);
// Writes at most size - 1 bytes and a terminator; the count written, or -1.
int WideToNarrow(const std::wstring& text, char* buffer, std::size_t size);

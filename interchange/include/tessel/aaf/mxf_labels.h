// SMPTE universal labels and the library's AUIDs, and the MXF facets of the
// file header and of single properties that the container and descriptors set.
#pragma once

#include <aafsdk/aaf_interfaces.h>

#include <cstdint>

// A UL: 16 bytes in SMPTE order.
using MxfUL = std::uint8_t[16];

HRESULT AafMxfAUIDToUL(const aafUID_t* auid, std::uint8_t* ul);
HRESULT AafMxfULToAUID(const std::uint8_t* ul, aafUID_t* auid);

HRESULT AafMxfSetOperationalPattern(IAAFHeader* header, const std::uint8_t* ul);
HRESULT AafMxfAddDescriptiveScheme(IAAFHeader* header, const std::uint8_t* ul);
HRESULT AafMxfRegisterHeaderLabel(IAAFHeader* header, const std::uint8_t* ul);

HRESULT AafMxfSetPropertyLabel(IAAFObject* object, const aafUID_t& property, const std::uint8_t* ul);
HRESULT AafMxfSetPropertyNumber(IAAFObject* object, const aafUID_t& property, std::uint32_t value);
HRESULT AafMxfGetPropertyCount(IAAFObject* object, const aafUID_t& property, std::uint32_t* count);
// Items of a stream property: 64-bit file offsets, and 32-bit key-and-length sizes.
HRESULT AafMxfReadPropertyItems(IAAFObject* object, const aafUID_t& property, std::uint64_t* buffer,
                                std::uint32_t count, std::uint32_t* read);
HRESULT AafMxfReadPropertyItemsEx(IAAFObject* object, const aafUID_t& property, std::int32_t* buffer,
                                  std::uint32_t count, std::uint32_t* read);

// Readers beside the setters. The value is the stream's length in bytes.
HRESULT AafMxfGetPropertyLabel(IAAFObject* object, const aafUID_t& property, std::uint8_t* ul);
HRESULT AafMxfGetPropertyNumber(IAAFObject* object, const aafUID_t& property, std::uint32_t* number);
HRESULT AafMxfGetPropertyValueEx(IAAFObject* object, const aafUID_t& property, std::uint64_t* value);
// Label, KAG and stream identifier (BodySID or IndexSID) of a stream property at once;
// a property the object's class does not define is left alone.
HRESULT AafMxfSetPropertyLabelValues(IAAFObject* object, const aafUID_t& property, const std::uint8_t* ul,
                                     std::uint32_t kag, std::uint32_t streamID);
HRESULT AafMxfSetPropertyValues(IAAFObject* object, const aafUID_t& property, std::uint32_t kag,
                                std::uint32_t streamID);

// Internal steps, shared with the container.
HRESULT AafMxfGetPropertyExtension(IAAFObject* object, const aafUID_t& property, IAAFPropertyMXF** out);
HRESULT AafMxfFindProperty(IAAFObject* object, const aafUID_t& property, IAAFProperty** out);
HRESULT AafMxfEnsureProperty(IAAFObject* object, const aafUID_t& property);

// MXF files through the AAF library: opening only files of its KLV kind, the
// header's MXF labels as SMPTE universal labels, and KLV packets written into
// and read from a stream property at its current position.
#pragma once

#include <aafsdk/aaf_interfaces.h>

#include <cstdint>

HRESULT AafMxfIsKLVFile(aafCharacter_constptr path, aafBool* isKLV);
// Files of another kind give 0x8012001E and are not opened.
HRESULT AafMxfOpenExistingRead(aafCharacter_constptr path, aafUInt32 modeFlags, IAAFFile** file);
HRESULT AafMxfOpenExistingModify(aafCharacter_constptr path, aafUInt32 modeFlags,
                                 aafProductIdentification_t* identification, IAAFFile** file);
HRESULT AafMxfOpenNewModify(aafCharacter_constptr path, aafUInt32 modeFlags, aafProductIdentification_t* identification,
                            IAAFFile** file);
// Always S_OK: false when the library cannot tell.
HRESULT AafMxfIsKLVRawStorage(IAAFRawStorage* storage, aafBool* isKLV);
HRESULT AafMxfOpenRawStorageRead(IAAFRawStorage* storage, aafUInt32 modeFlags, IAAFFile** file);
HRESULT AafMxfOpenRawStorageModify(IAAFRawStorage* storage, aafUInt32 modeFlags,
                                   aafProductIdentification_t* identification, IAAFFile** file);
HRESULT AafMxfOpenRawStorageModifyKLV(IAAFRawStorage* storage, aafUInt32 modeFlags,
                                      aafProductIdentification_t* identification, IAAFFile** file);

// Labels of the header as 16-byte ULs; pass the count the matching Count call gave.
HRESULT AafMxfGetOperationalPattern(IAAFHeader* header, std::uint8_t* ul);
HRESULT AafMxfCountEssenceContainers(IAAFHeader* header, std::uint32_t* count);
HRESULT AafMxfGetEssenceContainers(IAAFHeader* header, std::uint8_t (*uls)[16], std::uint32_t count,
                                   std::uint32_t* returned);
HRESULT AafMxfCountDescriptiveSchemes(IAAFHeader* header, std::uint32_t* count);
HRESULT AafMxfGetDescriptiveSchemes(IAAFHeader* header, std::uint8_t (*uls)[16], std::uint32_t count,
                                    std::uint32_t* returned);

// 0x80 | fieldBytes, then the low fieldBytes bytes of value, most significant first.
void AafMxfEncodeBerLength(unsigned fieldBytes, std::uint64_t value, std::uint8_t* destination);

// The value of a stream property of the object and its stream type, each with a reference for the caller.
HRESULT AafMxfGetStreamProperty(IAAFObject* object, const aafUID_t& property, IAAFPropertyValue** value,
                                IAAFTypeDefStream** type);
HRESULT AafMxfReadStreamKey(IAAFObject* object, const aafUID_t& property, aafUID_t* key);
HRESULT AafMxfReadStreamBerLength(IAAFObject* object, const aafUID_t& property, std::uint64_t* length,
                                  std::uint32_t* counter);
// Writers leave a property the object's class does not define alone (S_OK).
HRESULT AafMxfWriteStreamKey(IAAFObject* object, const aafUID_t& property, const aafUID_t& key);
// Always the 9-byte form.
HRESULT AafMxfWriteStreamBerLength(IAAFObject* object, const aafUID_t& property, std::uint64_t length);
// A packet of unknown length: key, placeholder, value bytes, then the patch at the placeholder's position.
HRESULT AafMxfWriteStreamLengthPlaceholder(IAAFObject* object, const aafUID_t& property, std::int64_t* position);
HRESULT AafMxfPatchStreamBerLength(IAAFObject* object, const aafUID_t& property, std::int64_t position);

// Gives the essence bytes the key of baseKey with bytes 12 to 15 replaced, and
// the essence's track the MXF track number those four bytes make.
HRESULT AafMxfSetEssenceElementKey(IAAFEssenceData* essence, const std::uint8_t* baseKey, std::uint8_t itemType,
                                   std::uint8_t elementCount, std::uint8_t elementType, std::uint8_t elementNumber);

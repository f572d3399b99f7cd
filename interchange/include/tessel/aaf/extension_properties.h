// The editing system's optional properties on built-in AAF classes, registered
// in the dictionary of every file the layer opens. A property the dictionary
// already knows, or refuses, is skipped.
#pragma once

#include <aafsdk/aaf_interfaces.h>

namespace KA {

// Header properties, by identifier.
inline constexpr aafUID_t kEssenceFileMobIDProperty = {
    0xABF1B771, 0x8EFD, 0x4802, {0x8B, 0x2F, 0x68, 0x0D, 0xFF, 0x61, 0x13, 0x81}};
inline constexpr aafUID_t kMasterMobIDProperty = {
    0xFFDD41E1, 0xAE2C, 0x49C6, {0xAE, 0x58, 0x78, 0xE0, 0x41, 0x45, 0x41, 0x79}};
inline constexpr aafUID_t kProjectNameProperty = {
    0x62FC3717, 0x492D, 0x42BF, {0xA5, 0xFB, 0x7B, 0x25, 0xF6, 0x15, 0x94, 0xB9}};
inline constexpr aafUID_t kProjectEditRateProperty = {
    0xF36546B1, 0x387C, 0x4EE9, {0x8C, 0x70, 0xA7, 0x18, 0x46, 0x7A, 0xE4, 0x86}};

// "FxTree": a component's optional reference to the mob of its effect tree.
inline constexpr aafUID_t kFxTreeProperty = {
    0x625A0509, 0xE75B, 0x4436, {0x8E, 0x47, 0xC4, 0xD9, 0xAF, 0x41, 0xFB, 0xA0}};

// One registered definition: class, property, name, type.
struct ExtensionProperty {
    aafUID_t classID;
    aafUID_t propertyID;
    const char16_t* name;
    aafUID_t typeID;
};

// The sixteen definitions in the order they are registered.
const ExtensionProperty* ExtensionProperties(std::size_t* count);

void RegisterHeaderExtensions(IAAFDictionary* dictionary);
void RegisterComponentExtensions(IAAFDictionary* dictionary);
void RegisterTapeDescriptorExtensions(IAAFDictionary* dictionary);
void RegisterDigitalImageDescriptorExtensions(IAAFDictionary* dictionary);
void RegisterCDCIDescriptorExtensions(IAAFDictionary* dictionary);
void RegisterRGBADescriptorExtensions(IAAFDictionary* dictionary);

} // namespace KA

/*
 * Holds one table of extra optional properties for AAF classes and registers them in a file's
 * dictionary. Each row joins a class, a property id, a name and a value type, and the rows of one
 * class stand next to each other. The Register functions each pass a fixed range of rows to
 * RegisterRows, which looks up the class and type and adds the property. The ranges are plain
 * indexes, so the table's order and those numbers must change together.
 */
#include "tessel/aaf/extension_properties.h"

#include "tessel/aaf/image_descriptors.h"

#include <platform/com.h>

#include <cstddef>

namespace KA {

namespace {

// Class ids here differ only in their third field, so the code is all that varies: ClassOf(0x2F00)
// puts 0x2F00 between 0x0101 and the eight fixed bytes.
constexpr aafUID_t ClassOf(std::uint16_t code)
{
    return {0x0D010101, 0x0101, code, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01}};
}

// Type ids vary in the first field instead, with the next two fields zero and their own eight
// trailing bytes.
constexpr aafUID_t TypeOf(std::uint32_t d1)
{
    return {d1, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01}};
}

constexpr aafUID_t kHeader = ClassOf(0x2F00);
constexpr aafUID_t kComponent = ClassOf(0x0200);
constexpr aafUID_t kTapeDescriptor = ClassOf(0x2E00);
constexpr aafUID_t kDigitalImageDescriptor = ClassOf(0x2700);
constexpr aafUID_t kCDCIDescriptor = ClassOf(0x2800);
constexpr aafUID_t kRGBADescriptor = ClassOf(0x2900);

constexpr aafUID_t kInt32 = TypeOf(0x01010700);
constexpr aafUID_t kRational = TypeOf(0x03010100);
constexpr aafUID_t kString = TypeOf(0x01100200);
constexpr aafUID_t kMobIDType = TypeOf(0x01030200);
constexpr aafUID_t kAUIDType = TypeOf(0x01030100);
constexpr aafUID_t kFieldNumber = TypeOf(0x02010121);

// Row order matters. Rows 0 to 3 belong to the header, 4 to the component, 5 to the tape
// descriptor, 6 to 13 to the digital image descriptor, 14 to CDCI and 15 to RGBA. A row inserted
// in the middle shifts every range after it.
constexpr ExtensionProperty kProperties[] = {
    {kHeader, kEssenceFileMobIDProperty, u"EssenceFileMobID", kMobIDType},
    {kHeader, kMasterMobIDProperty, u"MasterMobID", kMobIDType},
    {kHeader, kProjectNameProperty, u"ProjectName", kString},
    {kHeader, kProjectEditRateProperty, u"ProjectEditRate", kRational},
    {kComponent, kFxTreeProperty, u"FxTree", kMobIDType},
    {kTapeDescriptor,
     {0x9548B03A, 0x15FB, 0x11D4, {0xA0, 0x8F, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}},
     u"ColorFrame",
     kInt32},
    {kDigitalImageDescriptor, kResolutionIDProperty, u"ResolutionID", kInt32},
    {kDigitalImageDescriptor, kFrameSampleSizeProperty, u"FrameSampleSize", kInt32},
    {kDigitalImageDescriptor, kFirstFrameOffsetProperty, u"FirstFrameOffset", kInt32},
    {kDigitalImageDescriptor, kImageSizeProperty, u"ImageSize", kInt32},
    {kDigitalImageDescriptor,
     {0xB57E925D, 0x170D, 0x11D4, {0xA0, 0x8F, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}},
     u"FrameIndexByteOrder",
     kInt32},
    {kDigitalImageDescriptor,
     {0xC8A0BD74, 0xA247, 0x4297, {0xA5, 0x2C, 0x44, 0x58, 0xBF, 0xFA, 0x1F, 0xC6}},
     u"FrameStartOffset",
     kInt32},
    {kDigitalImageDescriptor, kColorModelProperty, u"ColorModel", kInt32},
    {kDigitalImageDescriptor, kTopFieldProperty, u"TopField", kFieldNumber},
    {kCDCIDescriptor, kIndexTableProperty, u"IndexTable", kInt32},
    {kRGBADescriptor, kLUTProperty, u"LUT", kAUIDType},
};

// Registers rows [first, first + count) of the table; each row is one class.
void RegisterRows(IAAFDictionary* dictionary, std::size_t first, std::size_t count)
{
    if (!dictionary)
        return;
    for (std::size_t i = first; i < first + count; ++i) {
        const ExtensionProperty& row = kProperties[i];
        // Declared inside the loop so that each row starts with empty pointers and releases its
        // definitions before the next.
        platform::ComPtr<IAAFTypeDef> type;
        platform::ComPtr<IAAFClassDef> classDef;
        // A class or type the dictionary lacks is not expected; the row is left out rather than guessed.
        if (FAILED(dictionary->LookupTypeDef(row.typeID, type.put())) ||
            FAILED(dictionary->LookupClassDef(row.classID, classDef.put())))
            continue;
        platform::ComPtr<IAAFPropertyDef> definition;
        classDef->RegisterOptionalPropertyDef(row.propertyID, row.name, type.get(), definition.put());
    }
}

} // namespace

const ExtensionProperty* ExtensionProperties(std::size_t* count)
{
    // The count is optional. The returned pointer refers to the static table, so the caller must
    // not free it.
    if (count)
        *count = std::size(kProperties);
    return kProperties;
}

void RegisterHeaderExtensions(IAAFDictionary* dictionary)
{
    RegisterRows(dictionary, 0, 4);
}

void RegisterComponentExtensions(IAAFDictionary* dictionary)
{
    RegisterRows(dictionary, 4, 1);
}

void RegisterTapeDescriptorExtensions(IAAFDictionary* dictionary)
{
    RegisterRows(dictionary, 5, 1);
}

void RegisterDigitalImageDescriptorExtensions(IAAFDictionary* dictionary)
{
    // Starts at row 6 and covers 8 rows, so the last one is row 13, TopField. Row 14 already
    // belongs to the CDCI descriptor.
    RegisterRows(dictionary, 6, 8);
}

void RegisterCDCIDescriptorExtensions(IAAFDictionary* dictionary)
{
    RegisterRows(dictionary, 14, 1);
}

void RegisterRGBADescriptorExtensions(IAAFDictionary* dictionary)
{
    RegisterRows(dictionary, 15, 1);
}

} // namespace KA

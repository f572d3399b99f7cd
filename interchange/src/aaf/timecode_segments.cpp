// Timecode and edge-code segments, and the edge-code properties the AAF
// record cannot hold.
#include "tessel/aaf/segments.h"

#include "tessel/aaf/conversions.h"

#include "aaf/aaf_query.h"

#include <aafsdk/aaf_ids.h>
#include <platform/text.h>

#include <cstring>

namespace KA {

namespace {

class TimecodeObject final : public Timecode {};
class EdgecodeObject final : public Edgecode {};

// These IDs are the keys of the four extra edge-code properties. Registration, writing and reading
// must use the same ones; with a changed ID, the values in existing files would no longer be
// found.
constexpr aafUID_t kVrEdgeType = {0xBF30C5AF, 0x176F, 0x41AC, {0x98, 0xFF, 0x6D, 0x32, 0x41, 0x8B, 0x8C, 0x4A}};
constexpr aafUID_t kVrFilmType = {0x067DA182, 0xA750, 0x48BA, {0x99, 0x5B, 0xB7, 0xFD, 0x88, 0xF3, 0xB8, 0x38}};
constexpr aafUID_t kVrKNPrefix = {0x287FE936, 0xF5DA, 0x4392, {0xBE, 0xA7, 0x96, 0x07, 0x1F, 0x69, 0x6F, 0xC5}};
constexpr aafUID_t kVrBasePerf = {0x1FB0160A, 0x6907, 0x45FE, {0xA9, 0x97, 0xC6, 0x81, 0x88, 0x20, 0x97, 0x0E}};

// "VrFilmType" written for each film type 0 to 14.
constexpr std::int32_t kStoredFilmType[15] = {64, 1, 4, 10, 7, 0, 6, 2, 3, 11, 5, 9, 7, 7, 7};

EDGECODE_FILM_TYPE FilmTypeFromStored(std::int32_t stored)
{
    // The first film type that writes the value; 12 to 14 write what 4 writes.
    for (int type = 0; type < 15; ++type)
        if (kStoredFilmType[type] == stored)
            return static_cast<EDGECODE_FILM_TYPE>(type);
    // Reached for values the table doesn't hold, such as 8. By contrast 10 is found at index 3 and
    // gives film type 3.
    return EC_FILM_NONE;
}

// Keeps only the gauge, so types 3 to 6 all become 35 mm, and 0 and 11 upwards become null. That
// loss is why the exact type is also written as a property.
aafFilmType_t FilmKindOf(EDGECODE_FILM_TYPE type)
{
    if (type == 1 || type == 2)
        return kAAFFt16MM;
    if (type >= 3 && type <= 6)
        return kAAFFt35MM;
    if (type >= 7 && type <= 10)
        return kAAFFt65MM;
    return kAAFFtNull;
}

// A record without the film-type property: the first film type of the gauge.
EDGECODE_FILM_TYPE FilmTypeOfKind(aafFilmType_t kind)
{
    switch (kind) {
    case kAAFFt16MM:
        return EC_FILM_16MM_20;
    case kAAFFt35MM:
        return EC_FILM_35MM_2PERF;
    case kAAFFt65MM:
        return EC_FILM_65MM_5PERF;
    default:
        return EC_FILM_NONE;
    }
}

// Indexed by the numeric EC_FORMAT_TYPE value, so the order must follow that enumeration.
// CodeFormatOf and FormatOfCode both depend on it.
constexpr aafEdgeType_t kCodeFormats[4] = {kAAFEtKeycode, kAAFEtEdgenum4, kAAFEtEdgenum5, kAAFEtHeaderSize};

aafEdgeType_t CodeFormatOf(EC_FORMAT_TYPE format)
{
    return format >= 0 && format < 4 ? kCodeFormats[format] : kAAFEtNull;
}

EC_FORMAT_TYPE FormatOfCode(aafEdgeType_t code)
{
    for (int format = 0; format < 4; ++format)
        if (kCodeFormats[format] == code)
            return static_cast<EC_FORMAT_TYPE>(format);
    // A code outside the table, including the null one that CodeFormatOf writes for an unknown
    // format, reads as feet.
    return EC_FORMAT_FEET;
}

} // namespace

HRESULT Timecode::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<TimecodeObject>(iid, out);
}

HRESULT Timecode::GetTimecode(HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    if (!m_held)
        return E_UNEXPECTED;
    aafTimecode_t record{};
    const HRESULT hr = m_held->GetTimecode(&record);
    if (FAILED(hr))
        return hr;
    // 25 frames a second has no drop frame: such a record is damaged.
    if (record.drop && record.fps == 25)
        return E_UNEXPECTED;
    HJ::TimeCode start = ZeroTimecode(record.fps);
    // The drop flag is set before the start frames are added, so the sum is made on a timecode
    // that already knows how it counts.
    start.SetDrop(record.drop != 0);
    *out = start + record.startFrame;
    return S_OK;
}

HRESULT Edgecode::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<EdgecodeObject>(iid, out);
}

// Fills the toolkit record first, then stores as properties what the record can't express. The
// length is passed by pointer and is required.
HRESULT Edgecode::InitializeEdgecode(IUnknown* aafObject, HJ::ContainerIF* container, const LONGLONG* length,
                                     const HJ::EdgeCode& edgeCode)
{
    if (!aafObject || !length)
        return E_POINTER;
    HRESULT hr = aafObject->QueryInterface(AAFInterfaceID<IAAFEdgecode>::value, m_held.put_void());
    if (FAILED(hr)) {
        // Leaves the object plainly uninitialised, so a later GetEdgeCode answers E_UNEXPECTED.
        m_held.reset();
        return hr;
    }
    aafEdgecode_t record{};
    record.startFrame = edgeCode.GetNbFrames();
    record.filmKind = FilmKindOf(edgeCode.GetFilmType());
    record.codeFormat = CodeFormatOf(edgeCode.GetFormat());
    wchar_t header[260] = {};
    // The header is optional here: if it can't be read or converted, the record keeps its zeroed
    // header and initialisation goes on.
    if (SUCCEEDED(edgeCode.GetHeader(260, header, true))) {
        char narrow[1040] = {};
        if (WideToNarrow(header, narrow, sizeof narrow) > 0) {
            std::size_t used = 0;
            // Spaces are dropped and the rest is cut at the size of the record's header, so "AB
            // 12" is stored as "AB12". A header that fills the field has no closing zero, which is
            // why GetEdgeCode also stops at the end of the array.
            for (const char* c = narrow; *c && used < sizeof record.header; ++c)
                if (*c != ' ')
                    record.header[used++] = static_cast<aafUInt8>(*c);
        }
    }
    // Both initialisations come before the property writes, so a failure in either returns with
    // none of the extra properties written.
    if (FAILED(hr = m_held->Initialize(*length, record)) || FAILED(hr = Segment::Initialize(aafObject, container)))
        return hr;
    const auto filmType = edgeCode.GetFilmType();
    if (FAILED(hr = SetInt32Property(kVrEdgeType, edgeCode.GetFormat())))
        return hr;
    // The film type is the index into the table, so it is range-checked first; a type outside 0 to
    // 14 is written as 0.
    if (FAILED(hr = SetInt32Property(kVrFilmType, filmType >= 0 && filmType < 15 ? kStoredFilmType[filmType] : 0)))
        return hr;
    // The base perforation is stored only for the three 3-perf types; for other film types the
    // property is not written.
    if (filmType >= EC_FILM_35MM_3PERF_A && filmType <= EC_FILM_35MM_3PERF_C) {
        // The property is 8 bits wide; the integer setter writes the property's own size.
        if (FAILED(hr = SetInt32Property(kVrBasePerf, edgeCode.GetBasePerf())))
            return hr;
    }
    // The prefix is stored as GetPrefix gives it, without the space removal and cutting applied to
    // the record's header.
    return SetStringProperty(kVrKNPrefix, edgeCode.GetPrefix());
}

// Prefers the extra properties, which keep the exact format, film type and prefix, and falls back
// on the record for each one separately. A file without them still gives an edge code, with the
// film type known only by its gauge.
HRESULT Edgecode::GetEdgeCode(HJ::EdgeCode* out)
{
    if (!out)
        return E_POINTER;
    if (!m_held)
        return E_UNEXPECTED;
    aafEdgecode_t record{};
    const HRESULT hr = m_held->GetEdge(&record);
    if (FAILED(hr))
        return hr;
    // Shared by both property reads below; it is used only after a read returned S_OK, so a value
    // left from the first can't pass for the second.
    std::int32_t stored = 0;
    const EC_FORMAT_TYPE format =
        GetInt32Property(kVrEdgeType, &stored) == S_OK ? static_cast<EC_FORMAT_TYPE>(stored) : FormatOfCode(record.codeFormat);
    // Both stored forms are translated back: "VrFilmType" through the table it
    // was written with, the record's film kind to its gauge.
    const EDGECODE_FILM_TYPE filmType =
        GetInt32Property(kVrFilmType, &stored) == S_OK ? FilmTypeFromStored(stored) : FilmTypeOfKind(record.filmKind);
    std::wstring prefix;
    if (GetStringProperty(kVrKNPrefix, &prefix) != S_OK) {
        std::u16string units;
        // Without the prefix property the header serves instead, up to its first zero byte or the
        // end of the field.
        for (const aafUInt8 byte : record.header) {
            if (byte == 0)
                break;
            // Each byte is widened to one UTF-16 unit of the same value, so ASCII text comes
            // through unchanged.
            units.push_back(byte);
        }
        prefix = ReadString(units);
    }
    *out = HJ::EdgeCode(prefix.c_str(), record.startFrame, filmType, format);
    return hr;
}

// Adds the four optional properties to the edge-code class of a dictionary. The types and the
// class are all looked up first, so if one is missing the function returns before anything is
// registered.
HRESULT RegisterEdgecodeExtensions(IAAFDictionary* dictionary)
{
    if (!dictionary)
        return E_POINTER;
    platform::ComPtr<IAAFTypeDef> uint8Type;
    platform::ComPtr<IAAFTypeDef> int32Type;
    platform::ComPtr<IAAFTypeDef> stringType;
    platform::ComPtr<IAAFClassDef> edgeClass;
    HRESULT hr = S_OK;
    if (FAILED(hr = dictionary->LookupTypeDef(kAAFTypeID_UInt8, uint8Type.put())) ||
        FAILED(hr = dictionary->LookupTypeDef(kAAFTypeID_Int32, int32Type.put())) ||
        FAILED(hr = dictionary->LookupTypeDef(kAAFTypeID_String, stringType.put())) ||
        FAILED(hr = dictionary->LookupClassDef(kAAFClassID_Edgecode, edgeClass.put())))
        return hr;
    // A property the dictionary already holds does not stop the others.
    platform::ComPtr<IAAFPropertyDef> ignored;
    edgeClass->RegisterOptionalPropertyDef(kVrEdgeType, u"VrEdgeType", int32Type.get(), ignored.put());
    edgeClass->RegisterOptionalPropertyDef(kVrFilmType, u"VrFilmType", int32Type.get(), ignored.put());
    edgeClass->RegisterOptionalPropertyDef(kVrKNPrefix, u"VrKNPrefix", stringType.get(), ignored.put());
    edgeClass->RegisterOptionalPropertyDef(kVrBasePerf, u"VrBasePerf", uint8Type.get(), ignored.put());
    // Still the result of the lookups, as the registration results are not kept.
    return hr;
}

} // namespace KA

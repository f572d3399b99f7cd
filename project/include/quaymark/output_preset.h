// Output presets name the media format a transcode writes: raster and rate, colour
// model and bit depth (together the pixel format), the codec, how a picture of
// another shape is fitted into the raster, and the container. Presets store codes
// only; the manager's tables give every code its name and meaning.
#pragma once

#include <corbel/hal_records.h>
#include <platform/guid.h>
#include <tovalinelib/dom.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Quaymark {

using Tovaline::QZDomElement;

// One entry of a code table: its code and its name.
struct tagPresetTableEntry {
    std::int32_t code;
    wchar_t name[32]; // zero-terminated and zero-filled
};

// An output raster with its rate and scan.
struct tagOutputVideoFormat {
    std::int32_t code;
    wchar_t name[32];
    std::int32_t width;
    std::int32_t height;
    std::int32_t reserved; // 0 in every entry, handed on unchanged
    std::int32_t aspectX;
    std::int32_t aspectY;
    std::int32_t rateNumerator;
    std::int32_t rateDenominator;
    std::int32_t fieldType; // 2 progressive, 1 interlaced
};

// What a transcode takes from its preset.
struct tagOutputPresetFormat {
    tagOutputVideoFormat videoFormat;
    std::int32_t colorModel;
    GUID pixelFormat; // null when bit depth and colour model have none
    std::int32_t conversion;
    std::uint8_t alpha;    // 0: three components
    std::uint8_t flags[3]; // 0, 1, 0: handed on to the output's source-chain description
    std::int32_t compression;
};

// The six settings of a preset; two presets with equal settings are equal.
struct OutputPresetSettings {
    std::int32_t colorModel;
    std::int32_t bitDepth;
    std::int32_t videoFormat;
    std::int32_t compression; // codec id
    std::int32_t conversion;
    std::int32_t videoFileType;

    bool operator==(const OutputPresetSettings&) const = default;
};

using CompressionList = std::list<tagKQHwVideoCompressionFormat>;
using PresetTable = std::map<int, tagPresetTableEntry>;
using VideoFormatTable = std::map<int, tagOutputVideoFormat>;

// Codes of the tables.
constexpr int kColorModelYCC709 = 2048;
constexpr int kVideoFormat1080p24 = 9;
constexpr int kCompressionUncompressed = 1;
constexpr int kConversionAnamorphic = 1;
constexpr int kVideoFileTypeGen = 0;
constexpr int kVideoFileTypeMxf = 1;

class QZOutputPreset {
public:
    virtual bool IsDefault() = 0;
    // Appends the preset's "OutputPreset" element under parent; nothing for an empty name.
    virtual bool Save(boost::shared_ptr<QZDomElement> parent, std::wstring& error) = 0;
    // Writes the preset alone into an XML file; on failure `error`, when given, holds the words
    // that name the file and the cause.
    virtual bool Export(const std::wstring& path, std::wstring* error = nullptr) = 0;
    virtual bool GetName(std::wstring& name) = 0;
    // True when the six settings are equal; name and default flag take no part.
    virtual bool IsEqual(boost::shared_ptr<QZOutputPreset> other) = 0;
    virtual int GetColorModel() = 0;
    virtual int GetBitDepth() = 0;
    virtual int GetVideoFormat() = 0;
    virtual int GetCompression() = 0;
    virtual int GetConversion() = 0;
    virtual int GetVideoFileType() = 0;
    // The manager's table entries of the settings; null for a code not in its tables.
    virtual const tagPresetTableEntry* GetColorModelEntry() = 0;
    virtual const tagPresetTableEntry* GetBitDepthEntry() = 0;
    virtual const tagOutputVideoFormat* GetVideoFormatEntry() = 0;
    virtual const tagPresetTableEntry* GetConversionEntry() = 0;
    virtual const tagPresetTableEntry* GetVideoFileTypeEntry() = 0;
    // The video formats the colour model allows.
    virtual const std::vector<int>& GetValidVideoFormats() = 0;
    // The compressions offered for the video format and pixel format.
    virtual const CompressionList& GetCompressions() = 0;
    virtual tagOutputPresetFormat& GetOutputFormat(tagOutputPresetFormat& format) = 0;
    // Setters answer false for an unchanged value and for a refused one.
    virtual bool SetColorModel(int value) = 0;
    virtual bool SetBitDepth(int value) = 0;
    virtual bool SetVideoFormat(int value) = 0;
    virtual bool SetCompression(int value) = 0;
    virtual bool SetConversion(int value) = 0;
    virtual bool SetVideoFileType(int value) = 0;
    virtual bool CopySettings(boost::shared_ptr<QZOutputPreset> other) = 0;

protected:
    ~QZOutputPreset() = default;
};

class QZOutputPresetMgr {
public:
    virtual bool Initialize() = 0;
    virtual bool Uninitialize() = 0;
    virtual bool FindPreset(const std::wstring& name, boost::shared_ptr<QZOutputPreset>& out) = 0;
    virtual bool GetDefaultPreset(int videoFormat, int bitDepth, boost::shared_ptr<QZOutputPreset>& out) = 0;
    virtual bool CreatePreset(const std::wstring& name, boost::shared_ptr<QZOutputPreset>& out) = 0;
    virtual bool CreateNewPreset(boost::shared_ptr<QZOutputPreset>& out) = 0;
    virtual bool DeletePreset(const std::wstring& name) = 0;
    virtual bool RenamePreset(const std::wstring& oldName, const std::wstring& newName) = 0;
    // base itself when free, else the first free "Copy (N) of stem".
    virtual bool MakeUniqueName(const std::wstring& base, std::wstring& out) = 0;
    virtual bool GetPresetNames(std::list<std::wstring>& names) = 0;
    virtual const PresetTable& GetColorModels() = 0;
    virtual const PresetTable& GetBitDepths() = 0;
    virtual const VideoFormatTable& GetVideoFormats() = 0;
    virtual const PresetTable& GetConversions() = 0;
    virtual const PresetTable& GetVideoFileTypes() = 0;
    virtual bool ImportPreset(const std::wstring& path, boost::shared_ptr<QZOutputPreset>& out) = 0;
    // Reads a presets file ("all.xml").
    virtual bool Load(const std::wstring& path) = 0;
    // Writes the named preset alone into an XML file, as Export.
    virtual bool ExportPreset(const std::wstring& name, const std::wstring& path, std::wstring* error = nullptr) = 0;
    // Writes every preset into a presets file.
    virtual bool Save(const std::wstring& path) = 0;
    // Reads the "OutputPreset" child of an element of a project or batch file.
    virtual bool LoadPreset(boost::shared_ptr<QZDomElement> element, boost::shared_ptr<QZOutputPreset>& out,
                            std::wstring& error) = 0;

protected:
    ~QZOutputPresetMgr() = default;
};

// The process-wide manager, created on first use.
bool GetOutputPresetMgr(boost::shared_ptr<QZOutputPresetMgr>& out);
boost::shared_ptr<QZOutputPresetMgr> GetOutputPresetMgr();

// The built-in preset "1080 24p (10 bits)"; empty when the manager holds none.
boost::shared_ptr<QZOutputPreset> GetDefaultOutputPreset();

// The HAL's uncompressed video format of an output raster in a pixel format.
void FillHwVideoFormat(const tagOutputVideoFormat& videoFormat, const GUID& pixelFormat, tagKQHwVideoFormat& out);

} // namespace Quaymark

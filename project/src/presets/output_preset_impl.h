// The one implementation of an output preset. It holds codes only and asks the
// process-wide manager for names, records and lists on every use.
#pragma once

#include <quaymark/output_preset.h>

#include <string>
#include <utility>
#include <vector>

namespace Quaymark {

class COutputPreset : public QZOutputPreset {
public:
    // Colour model 2048, 8 bits, "1080 24p" and "Uncompressed" where the manager
    // offers them, "Anamorphic", ".mxf"; not a built-in preset.
    explicit COutputPreset(const std::wstring& name);
    // The settings as given, the compression validated; the video format is not.
    COutputPreset(const std::wstring& name, const OutputPresetSettings& settings, int isDefault);
    virtual ~COutputPreset();

    bool IsDefault() override;
    bool Save(boost::shared_ptr<QZDomElement> parent, std::wstring& error) override;
    bool Export(const std::wstring& path, std::wstring* error = nullptr) override;
    bool GetName(std::wstring& name) override;
    bool IsEqual(boost::shared_ptr<QZOutputPreset> other) override;
    int GetColorModel() override { return m_colorModel; }
    int GetBitDepth() override { return m_bitDepth; }
    int GetVideoFormat() override { return m_videoFormat; }
    int GetCompression() override { return m_compression; }
    int GetConversion() override { return m_conversion; }
    int GetVideoFileType() override { return m_videoFileType; }
    const tagPresetTableEntry* GetColorModelEntry() override;
    const tagPresetTableEntry* GetBitDepthEntry() override;
    const tagOutputVideoFormat* GetVideoFormatEntry() override;
    const tagPresetTableEntry* GetConversionEntry() override;
    const tagPresetTableEntry* GetVideoFileTypeEntry() override;
    const std::vector<int>& GetValidVideoFormats() override;
    const CompressionList& GetCompressions() override;
    tagOutputPresetFormat& GetOutputFormat(tagOutputPresetFormat& format) override;
    bool SetColorModel(int value) override;
    bool SetBitDepth(int value) override;
    bool SetVideoFormat(int value) override;
    bool SetCompression(int value) override;
    bool SetConversion(int value) override;
    bool SetVideoFileType(int value) override;
    bool CopySettings(boost::shared_ptr<QZOutputPreset> other) override;

    virtual const std::wstring& GetNameRef();
    // Reads an "OutputPreset" element (or the first such child of element). A stored
    // name that no table knows is refused with an error; the preset may then hold
    // the fields read so far, so callers load into a fresh preset.
    virtual bool Load(boost::shared_ptr<QZDomElement> element, std::wstring& error);
    virtual bool Import(const std::wstring& path);
    virtual bool SetName(const std::wstring& name);
    virtual bool IsVideoFormatValid(int code);
    virtual bool IsCompressionValid(int codecId);
    virtual bool ValidateVideoFormat(int code);
    virtual bool ValidateCompression(int codecId);
    virtual bool GetCompressionName(std::wstring& name);
    virtual bool ColorModelFromName(const std::wstring& name, int& code);
    virtual bool BitDepthFromName(const std::wstring& name, int& code);
    virtual bool VideoFormatFromName(const std::wstring& name, int& code);
    virtual bool CompressionFromName(const std::wstring& name, int& code);
    virtual bool ConversionFromName(const std::wstring& name, int& code);
    virtual bool VideoFileTypeFromName(const std::wstring& name, int& code);

    OutputPresetSettings GetSettings() const;
    // The settings by element tag, in the order and words a preset file stores them.
    std::vector<std::pair<std::wstring, std::wstring>> SettingTexts();
    // A stored built-in preset that no longer matches becomes a user preset.
    void ClearDefaultFlag() { m_isDefault = 0; }
    // The tag of the setting the last Load refused; empty when it refused none.
    const std::wstring& RefusedTag() const { return m_refusedTag; }

private:
    bool LoadNamedSettings(const Tovaline::QZDomElement& element, std::wstring& error);
    bool LoadCodedSettings(const Tovaline::QZDomElement& element, std::wstring& error);

    std::wstring m_name;
    std::wstring m_refusedTag;
    std::int32_t m_colorModel;
    std::int32_t m_bitDepth;
    std::int32_t m_videoFormat;
    std::int32_t m_compression;
    std::int32_t m_conversion;
    std::int32_t m_videoFileType;
    std::int32_t m_isDefault;
};

} // namespace Quaymark

// The process-wide owner of the output presets and of the tables that give a
// preset's codes their names and meanings.
#pragma once

#include <quaymark/output_preset.h>

#include <set>
#include <vector>

namespace Quaymark {

class COutputPreset;

class COutputPresetManager : public QZOutputPresetMgr {
public:
    COutputPresetManager();
    // Uninitialises a manager that is still initialised.
    ~COutputPresetManager();
    COutputPresetManager(const COutputPresetManager&) = delete;
    COutputPresetManager& operator=(const COutputPresetManager&) = delete;

    bool Initialize() override;
    bool Uninitialize() override;
    bool FindPreset(const std::wstring& name, boost::shared_ptr<QZOutputPreset>& out) override;
    bool GetDefaultPreset(int videoFormat, int bitDepth, boost::shared_ptr<QZOutputPreset>& out) override;
    bool CreatePreset(const std::wstring& name, boost::shared_ptr<QZOutputPreset>& out) override;
    bool CreateNewPreset(boost::shared_ptr<QZOutputPreset>& out) override;
    bool DeletePreset(const std::wstring& name) override;
    bool RenamePreset(const std::wstring& oldName, const std::wstring& newName) override;
    bool MakeUniqueName(const std::wstring& base, std::wstring& out) override;
    bool GetPresetNames(std::list<std::wstring>& names) override;
    const PresetTable& GetColorModels() override { return m_colorModels; }
    const PresetTable& GetBitDepths() override { return m_bitDepths; }
    const VideoFormatTable& GetVideoFormats() override { return m_videoFormats; }
    const PresetTable& GetConversions() override { return m_conversions; }
    const PresetTable& GetVideoFileTypes() override { return m_videoFileTypes; }
    bool ImportPreset(const std::wstring& path, boost::shared_ptr<QZOutputPreset>& out) override;
    // Reads a presets file. A preset that cannot be read is skipped and the others
    // are read; the result is then false, and GetLastErrorText says what was kept
    // and that Save copies the file aside before it replaces it.
    bool Load(const std::wstring& path) override;
    // Whether the presets file at path is one no program reads or saves: a folder,
    // not a regular file (a link to a device, a pipe), larger than a presets file
    // grows, or a link (another user of a shared presets folder may lay one to a
    // file only this user may read), with why in cause ("is ..."). A missing file
    // or one that cannot be looked at is left to Load, which names it.
    static bool RefusesFile(const std::wstring& path, std::wstring& cause);
    bool ExportPreset(const std::wstring& name, const std::wstring& path, std::wstring* error = nullptr) override;
    // Writes the presets file through a temporary file. Refused while the manager
    // is not initialised, so that a failed start-up never replaces stored presets
    // with an empty list. Under a lock beside the file, the file is read again and
    // what other programs stored since this one last read or wrote it is kept,
    // except where this program changed the same preset. A file that does not
    // read in full then is first copied to a free backup name; no backup, no save.
    bool Save(const std::wstring& path) override;
    // Reads a preset embedded in a project or batch file. An equal preset of the
    // same name is reused; one with other settings is added under a free copy name,
    // leaving the user's preset as it was.
    bool LoadPreset(boost::shared_ptr<QZDomElement> element, boost::shared_ptr<QZOutputPreset>& out,
                    std::wstring& error) override;

    // Whether the preset embedded in a project or batch file reads whole and
    // holds the settings of `named`, without adding it; false, with the field
    // and value that cannot be read or each setting that differs in error, when
    // it does not. True when the element embeds none.
    bool EmbeddedPresetMatches(boost::shared_ptr<QZDomElement> element, boost::shared_ptr<QZOutputPreset> named,
                               std::wstring& error);

    virtual bool LoadPresetList(boost::shared_ptr<QZDomElement> element, std::wstring& error);
    virtual bool SavePresetList(boost::shared_ptr<QZDomElement> parent, std::wstring& error);
    virtual const tagPresetTableEntry* GetColorModelEntry(int code);
    virtual const tagPresetTableEntry* GetBitDepthEntry(int code);
    virtual const tagOutputVideoFormat* GetVideoFormatEntry(int code);
    virtual const tagPresetTableEntry* GetConversionEntry(int code);
    virtual const tagPresetTableEntry* GetVideoFileTypeEntry(int code);
    virtual const std::vector<int>& GetValidVideoFormats(int colorModel);
    virtual const CompressionList& GetCompressions(int videoFormat, const GUID& pixelFormat);
    virtual bool GetPixelFormat(int bitDepth, int colorModel, GUID& pixelFormat);
    virtual bool CreateDefaultPresets();
    virtual bool AddDefaultPreset(const std::wstring& name, const OutputPresetSettings& settings);
    virtual bool GetDefaultPresetName(int videoFormat, int bitDepth, std::wstring& out);
    virtual bool BuildCompressions();
    virtual bool BuildValidVideoFormats();
    virtual bool BuildColorModels();
    virtual bool BuildBitDepths();
    virtual bool BuildVideoFormats();
    virtual bool BuildConversions();
    virtual bool BuildVideoFileTypes();
    virtual bool EnumerateCompressions(const tagOutputVideoFormat& videoFormat, const GUID& pixelFormat,
                                       CompressionList& out);
    virtual bool AddLoadedPreset(boost::shared_ptr<QZOutputPreset> preset);

    bool IsInitialized() const { return m_initialized; }
    // Why the last Load, Save or LoadPreset failed or was incomplete, or where Save
    // kept the previous content of a file that was not read in full.
    const std::wstring& GetLastErrorText() const { return m_lastError; }

private:
    using CompressionKey = std::pair<int, GUID>;

    // A preset as this program last read or wrote it to the presets file.
    struct StoredPreset {
        OutputPresetSettings settings;
        bool isDefault;
    };

    // Copies the presets file at path, open as `file` (-1 when it could not be opened),
    // to the first free backup name beside it (or finds the backup of the same bytes),
    // handed out in backup; why not in error. The backup is a new file of its own with
    // no more permissions than the file it copies.
    bool BackUpFile(const std::wstring& path, int file, std::wstring& backup, std::wstring& error);
    // The presets of a list element or a presets file, without adding them; false
    // when one was skipped or the file cannot be read, with why in error.
    bool ReadPresetList(const boost::shared_ptr<QZDomElement>& element,
                        std::vector<boost::shared_ptr<QZOutputPreset>>& read, std::wstring& error);
    bool ReadPresetFile(const std::wstring& path, std::vector<boost::shared_ptr<QZOutputPreset>>& read,
                        std::wstring& error);
    // ReadPresetFile of the presets file at path as it is open as `file` (O_NOFOLLOW),
    // through that descriptor; the words name path.
    bool ReadHeldPresetFile(const std::wstring& path, int file, std::vector<boost::shared_ptr<QZOutputPreset>>& read,
                            std::wstring& error);
    void TakeBaseline();
    // Takes what the file holds now into the presets, but for what this program
    // changed since its baseline.
    void MergeStoredPresets(const std::vector<boost::shared_ptr<QZOutputPreset>>& stored, bool storedWhole);

    bool m_initialized = false;
    std::map<std::wstring, boost::shared_ptr<QZOutputPreset>> m_presets;
    std::map<CompressionKey, CompressionList> m_compressions;
    std::map<int, std::vector<int>> m_validVideoFormats;
    PresetTable m_colorModels;
    PresetTable m_bitDepths;
    VideoFormatTable m_videoFormats;
    PresetTable m_conversions;
    PresetTable m_videoFileTypes;

    // The presets as this program last read or wrote them, against which its own
    // changes are told from other programs' at a save.
    std::map<std::wstring, StoredPreset> m_baseline;
    std::wstring m_lastError;
};

// The concrete process-wide manager.
COutputPresetManager* GetOutputPresetManager();

} // namespace Quaymark

// Transcode items: one queued conversion of a clip (or of a stereo pair) into an
// output media file. An item is the property set of its clip properties and
// carries a plain record that the transcode road reads; it is stored as one
// "Transcode" element of project and batch-transcode files.
#pragma once

#include <quaymark/preview_info.h>
#include <quaymark/property_set.h>

#include <kestral/time_value.h>
#include <platform/guid.h>
#include <platform/hresult.h>
#include <tessel/edgecode.h>
#include <tovalinelib/xsd.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

struct ILUT;
struct IMobChainInfo;

namespace Quaymark {

using Tovaline::QZDomElement;

class CMediaGroup;
class CSourceFileInfo;
class CStereoGroup;
class QZAbstractGroup;
class CTaskProgress;
class QZProject;
class QZReadImageCallback;
class CAbstractTranscode;
struct tagOutputPresetFormat;

// Texts of the record: at most 259 characters and the terminating zero.
constexpr std::size_t kTranscodeTextSize = 260;

// The record of an item that the transcode road reads.
struct tagTranscodeInfo {
    GUID clipID;
    GUID tapeID;
    GUID filmID;
    wchar_t outputPath[kTranscodeTextSize];
    wchar_t clipName[kTranscodeTextSize];
    wchar_t project[kTranscodeTextSize];  // copy of "Project"
    wchar_t tapeName[kTranscodeTextSize]; // copy of "Tape Name"
    tagKQTIME startTC;                    // copy of "TC Start"
    tagEDGECODE knStart;                  // copy of "KN Start"
    GUID burnInPreset;                    // the null GUID: no burn-in
    ILUT* lut;                            // no reference held
    std::int32_t stereoMode;              // 0 for a single-eye item
    std::int32_t frameCount;
    std::uint32_t startKinds;   // 1 timecode, 2 edge code, 4 frame number
    std::int32_t rateNumerator; // -1 when the source gives no rate
    std::int32_t rateDenominator;
    std::int32_t aspectNumerator;
    std::int32_t aspectDenominator;
    double pixelAspectRatio;
    std::int32_t width;
    std::int32_t height;
    std::uint8_t flags[7]; // 0 in every item; handed to the source-chain description
    bool dropFrame;
    std::uint32_t audioChannelCount;
    std::uint32_t reserved;
};

// Status of an item.
enum TranscodeStatus : std::int32_t {
    TranscodeSucceeded = 0,
    TranscodeCancelled = 1,
    TranscodeFailed = 2,
    TranscodeNotStarted = 3,
    TranscodeWriteAccessError = 4,
    // Read from a project file as succeeded, but its output file is gone.
    TranscodeOutputMissing = 5,
};

// Side audio, a WAV file or an MXF file a channel, passes through sound blocks
// and a channel map of eight channels: a clip of 1 to that many channels can
// carry it, and a clip of more is transcoded without it.
constexpr unsigned int kMaxSideAudioChannels = 8;
bool IsSideAudioChannelCount(long long channels);

class QZTranscode : public QZPropertySet {
public:
    QZTranscode();
    QZTranscode(const QZTranscode& other);
    QZTranscode& operator=(const QZTranscode& other);
    ~QZTranscode() override;

    // Answers of the getters that return int: 2 a value, 4 none.
    virtual int GetStatus() const = 0;
    virtual int GetClipName(std::wstring& out) const = 0;
    virtual int GetOutputPath(std::wstring& out) const = 0;
    virtual std::wstring GetGroupName() const = 0;
    virtual int GetFilmType(int& out) const = 0;
    // The timecode of the last frame; 4 without "TC Start".
    virtual int GetEndTimecode(std::wstring& out) const = 0;
    virtual int GetStereoMode(int& out) const = 0;
    virtual int GetBurnInPreset(GUID& out) const = 0;
    // succeeded = the last transcode succeeded; the result says whether one ran.
    virtual bool IsTranscoded(bool& succeeded) const = 0;
    virtual int GetLUTName(std::wstring& out) const = 0;
    virtual ILUT* GetLUT() const = 0;
    // Of the output preset's video format; 1.0 for a rate denominator of 0.
    virtual double GetFrameRate() const = 0;
    virtual int GetFrameCount() const = 0;
    virtual int GetAudioChannelCount() const = 0;
    // The comparing setters answer false, changing nothing, for the value held.
    virtual bool SetClipName(const std::wstring& name) = 0;
    virtual bool SetOutputPath(const std::wstring& path) = 0;
    virtual bool SetBurnInPreset(const GUID& preset) = 0;
    virtual bool SetFilmType(int filmType) = 0;
    virtual bool SetStereoMode(int mode) = 0;
    virtual bool SetLUT(ILUT* lut) = 0;
    // Gives the item another output preset and holds "TC Start" and "Edge
    // Timecode" as the values last set (at their own preset's rate) read at the
    // new rate, so that the start the row shows, a batch or project file carries
    // and a run counts is one timecode of that rate, whichever presets were
    // passed on the way. False, with nothing changed, when the item refuses the
    // preset (a finished item).
    virtual bool SetOutputPreset(const boost::shared_ptr<QZOutputPreset>& preset) = 0;
    virtual bool Clone(boost::shared_ptr<QZTranscode>& out) = 0;
    // Queues a preview of the frame for the receiver and answers its handle (for
    // CancelPreviewTask); null past the clip's end. Before a successful run the
    // clip is shown with the item's settings; afterwards the source frame beside
    // the same frame of the output. The receiver is handed over as a pointer: the
    // GUI keeps its receivers as pointer-sized handles.
    virtual void* Preview(unsigned int frame, QZReadImageCallback* receiver) = 0;
    virtual int Transcode(bool flag, CTaskProgress* progress) = 0;
};

class CAbstractTranscodeItem : public QZTranscode {
public:
    ~CAbstractTranscodeItem() override;

    int GetStatus() const override { return m_status; }
    int GetClipName(std::wstring& out) const override;
    int GetOutputPath(std::wstring& out) const override;
    int GetFilmType(int& out) const override;
    int GetEndTimecode(std::wstring& out) const override;
    int GetStereoMode(int& out) const override;
    int GetBurnInPreset(GUID& out) const override;
    bool IsTranscoded(bool& succeeded) const override;
    int GetLUTName(std::wstring& out) const override;
    ILUT* GetLUT() const override { return m_info.lut; }
    double GetFrameRate() const override;
    bool SetClipName(const std::wstring& name) override;
    bool SetOutputPath(const std::wstring& path) override;
    bool SetBurnInPreset(const GUID& preset) override;
    bool SetFilmType(int filmType) override;
    bool SetStereoMode(int mode) override;
    bool SetLUT(ILUT* lut) override;
    bool SetOutputPreset(const boost::shared_ptr<QZOutputPreset>& preset) override;
    // An item kind that cannot be copied, previewed or run answers false, null and
    // 2 (failed), each without touching the item.
    bool Clone(boost::shared_ptr<QZTranscode>& out) override;
    void* Preview(unsigned int frame, QZReadImageCallback* receiver) override;
    int Transcode(bool flag, CTaskProgress* progress) override;

    virtual bool LoadFromBatch(boost::shared_ptr<QZDomElement> element, std::wstring& error);
    virtual bool SaveToBatch(boost::shared_ptr<QZDomElement> element, const std::wstring& lutFilePath,
                             std::wstring& error);
    virtual bool LoadFromProject(boost::shared_ptr<QZDomElement> element, std::wstring& error);
    virtual bool SaveToProject(boost::shared_ptr<QZDomElement> element, std::wstring& error);
    // Refreshes the record from the properties and the output preset.
    virtual tagTranscodeInfo* GetTranscodeInfo();
    // "TC Start" as its text reads at the output preset's rate, as a batch file
    // carries it: a time held at the rate of an earlier preset is read again.
    tagKQTIME GetStartAtPresetRate() const;
    // The clip's length in frames of the output preset: a sound clip's sample
    // frames are counted as the preset's frames they last.
    int GetFrameCountAtPresetRate() const;
    // Pictures whose source runs at another rate than the output preset's are
    // written one for one, so that they play faster or slower than the side
    // audio, which keeps the source's time: the words that say so, empty when
    // the rates agree or no side audio is asked for. Both words name the source,
    // `sourcePath`, whose pictures and sound they speak of.
    std::string RateDifferenceWords(const std::wstring& sourcePath) const;
    // A source of more sound channels than side audio carries is transcoded
    // without it: the words that say so, empty for any other item.
    std::string SideAudioLeftOutWords(const std::wstring& sourcePath) const;
    // The clip or pair the item transcodes; null for an item read without one.
    virtual QZAbstractGroup* GetGroup() const = 0;
    // The record's source size.
    virtual void GetSourceSize(int& width, int& height) const;
    virtual void FillPreviewInfo(tagPreviewInfo& out) const;
    // The project of the item's group; null when there is none.
    virtual QZProject* GetProject() const = 0;
    // Reads the item from a "Transcode" element (or, in a batch file, from the
    // element's first "Transcode" child).
    virtual bool Load(boost::shared_ptr<QZDomElement> element, bool batch, std::wstring& error);
    // Appends one "Transcode" element under parent.
    virtual bool Save(boost::shared_ptr<QZDomElement> parent, bool batch, const std::wstring& lutFilePath,
                      std::wstring& error);

    // Gives the item a clip name that no item of its group has: the group's name
    // ("ClipName" for none or "<>", without a trailing "."), followed by a count
    // when taken; the output path then takes that name and the preset's file type.
    void MakeUniqueName(const std::wstring& groupName, const std::list<boost::shared_ptr<QZTranscode>>& groupItems);
    // A negative code: 1 for E_ABORT, else 2; otherwise 0 and every property read-only.
    void SetResult(HRESULT result);
    // Hands the item's identity, picture format and tape and film sources to the
    // source-chain description, stopping at the first failing call.
    HRESULT FillMobChainInfo(const tagTranscodeInfo& info, const tagOutputPresetFormat& format,
                             IMobChainInfo* chain) const;

    const tagTranscodeInfo& Info() const { return m_info; }
    // The start values of an item read from a project that lay outside their
    // domains, each as "Invalid <element> (<value>)": the item keeps none of them.
    const std::vector<std::wstring>& GetLoadNotes() const { return m_loadNotes; }
    // The files a successful run writes under their own names: the output, or
    // for a clip without pictures the side audio files that are its whole output.
    HRESULT GetWrittenPaths(std::list<std::wstring>& paths) const;
    // Every file a run of the item writes were its output path outputPath: the
    // output, then each side audio file its switches and channels ask for.
    HRESULT GetFilesWrittenFor(const std::wstring& outputPath, std::list<std::wstring>& paths) const;

protected:
    // The parts of a new item that come from its clip: a cleared record with new
    // identifiers, a unique name, LUT, burn-in, frame and channel counts, the
    // audio and film switches, then the clip's values.
    void InitFromGroup(QZAbstractGroup& group);
    // The record's picture description from the clip's source record.
    void TakePictureFrom(const CSourceFileInfo& info);
    // Every property writable, then "TC Start" and "KN Start" as source has them;
    // a read-only "KN Start" switches "Set Film Info" on.
    void TakeStartPermissionsFrom(const QZPropertySet& source);
    // The steps of a copy after its record was copied: a unique name, the copied
    // item's values and new identifiers.
    void InitCopy(const CAbstractTranscodeItem& other, QZAbstractGroup& group);

    // What a run needs of the item's kind of source.
    struct RunSource {
        // The file whose sound the side audio takes.
        std::wstring audioSource;
        // A pair writes its side audio before its source chain is filled.
        bool audioBeforeChain = false;
        // Makes the picture transcode over the refreshed record; null when the
        // source is gone.
        std::function<boost::shared_ptr<CAbstractTranscode>(const tagTranscodeInfo& info,
                                                            const tagOutputPresetFormat& format,
                                                            CTaskProgress* progress, IMobChainInfo* chain)>
            makeTranscode;
        // Hands the LUT an output was made with to the project.
        std::function<void(ILUT* lut)> keepLUT;
    };
    // Stores "TC Start" as it reads at the output preset's rate, so that every
    // part of a run (record, source chain, burn-in) counts the start the row shows.
    void HoldStartAtPresetRate();
    // A sound file's own start is a time, not a label: "TC Start" becomes the
    // preset's frame at or before it, whatever rate the start was first counted
    // at; a source without a start counted in its samples keeps the held one.
    void HoldSoundStartAtPresetRate(const std::wstring& sourcePath);
    // Stores "TC Start", whatever its permission.
    void HoldStart(const tagKQTIME& start);
    // Stores a time property, whatever its permission.
    void HoldTime(const std::wstring& name, const tagKQTIME& time);

    // A time property as it was last set (typed, read from the source or a file)
    // at the rate of its own preset, and what preset changes since have held.
    struct TimeAsSet {
        tagKQTIME time{};
        std::wstring text;
        tagKQTIME held{};
        bool known = false;
    };
    // Keeps the property's time as the one set, unless it is still what the
    // last preset change held; an item without the property keeps none.
    void NoteTimeAsSet(const std::wstring& name, TimeAsSet& asSet) const;
    // Holds the time set as it reads at the preset's rate: any number of presets
    // passed on the way give the start the last one gives at once.
    void HoldTimeAsSetAtPresetRate(const std::wstring& name, TimeAsSet& asSet);
    // The run shared by both kinds of item; the answer is the item's status, or 4.
    int RunTranscode(bool flag, CTaskProgress* progress, const RunSource& source);
    // The preview of the item's frame: before a successful run the group's own
    // preview with the item's settings; afterwards the comparison of the source
    // clip's frame with the output's.
    void* PreviewFrame(unsigned int frame, QZAbstractGroup& group, CMediaGroup* sourceClip,
                       const QZPropertySet& presetHolder, QZReadImageCallback* receiver);

    CAbstractTranscodeItem();
    CAbstractTranscodeItem(const CAbstractTranscodeItem& other);
    CAbstractTranscodeItem& operator=(const CAbstractTranscodeItem&) = delete;

    tagTranscodeInfo m_info;
    std::int32_t m_status = TranscodeNotStarted;
    std::vector<std::wstring> m_loadNotes;
    TimeAsSet m_startAsSet;
    TimeAsSet m_edgeAsSet;
};

// The item of a single-eye clip.
class CTranscodeItem : public CAbstractTranscodeItem {
public:
    // An item of the clip, to be filled from a project or batch file (group may be null).
    explicit CTranscodeItem(CMediaGroup* group);
    CTranscodeItem(const CTranscodeItem& other);
    ~CTranscodeItem() override;

    std::wstring GetGroupName() const override;
    int GetFrameCount() const override;
    int GetAudioChannelCount() const override;
    QZProject* GetProject() const override;
    QZAbstractGroup* GetGroup() const override;
    CMediaGroup* GetMediaGroup() const { return m_group; }
    // Fills a new item of the clip from the clip (not used for items read from files).
    void InitFromGroup();

    bool Clone(boost::shared_ptr<QZTranscode>& out) override;
    void* Preview(unsigned int frame, QZReadImageCallback* receiver) override;
    // Runs the item on the task manager and waits: 0 written, 1 cancelled, 2 failed,
    // 4 the output cannot be written. A run that does not succeed leaves no output
    // and keeps the files an earlier run made under the same names.
    int Transcode(bool flag, CTaskProgress* progress) override;

private:
    CMediaGroup* m_group;
};

// The item of a stereo pair.
class CStereoTranscodeItem : public CAbstractTranscodeItem {
public:
    explicit CStereoTranscodeItem(CStereoGroup* group);
    CStereoTranscodeItem(const CStereoTranscodeItem& other);
    ~CStereoTranscodeItem() override;

    std::wstring GetGroupName() const override;
    int GetFrameCount() const override;
    int GetAudioChannelCount() const override;
    QZProject* GetProject() const override;
    // The source size of the pair's left eye (the record's without a pair).
    void GetSourceSize(int& width, int& height) const override;
    QZAbstractGroup* GetGroup() const override;
    CStereoGroup* GetStereoGroup() const { return m_group; }
    // Fills a new item of the pair from the pair (not used for items read from files).
    void InitFromGroup();
    bool Clone(boost::shared_ptr<QZTranscode>& out) override;
    void* Preview(unsigned int frame, QZReadImageCallback* receiver) override;
    // As the clip item's run, over both eyes composed in the item's stereo mode.
    int Transcode(bool flag, CTaskProgress* progress) override;
    // The item's load, then the stereo mode must be set.
    bool Load(boost::shared_ptr<QZDomElement> element, bool batch, std::wstring& error) override;

private:
    CStereoGroup* m_group;
};

// The schema of the "Transcode" element: batch 1 for the batch-transcode file,
// 0 for the project file.
bool SaveTranscodeItemSchema(boost::shared_ptr<QZDomElement>& parent, boost::shared_ptr<QZDomElement>& element,
                             Tovaline::QZXSDElementMap& definitions, int batch, std::wstring& error);
// Documents, per video format, the compressions an output preset offers.
void AppendCompressionSchemaDocs(boost::shared_ptr<QZDomElement>& element);
class QZOutputPreset;
// "[name,name]" of the preset's compressions; false when it offers none.
bool AppendCompressionNames(boost::shared_ptr<QZOutputPreset> preset, std::wstring& text);

} // namespace Quaymark

// The graph control: the broker between the HW control, the shared objects
// that play and record (player, stream manager, disk sink node) and the lower
// HAL. It keeps numbered client contexts with their object records, the pool
// of hardware resources with counted users, the clients' advise sinks, and the
// helpers that walk and dump the output chain.
#pragma once

#include <corbel/hal_record_clips.h>
#include <corbel/lower_hal.h>
#include <vintrel/attributes.h>
#include <vintrel/exec_node.h>
#include <vintrel/node_mill.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace fennix {

class CFENNIXHwControl;
class CFENNIXDisplay;
class CFENNIXDiskSinkNode;
class CFENNIXPlayer;
struct IKQHwEnumRecordClipListItemsEx;
class TNode;
class CLutNode;
class CProxyNode;
class DisplayOwnerFace;
struct LowerCaptureSettings;
struct DisplayTiming;

// No hardware resource of the kind could be had.
constexpr HRESULT KQHW_E_NO_RESOURCE = static_cast<HRESULT>(0xD62E3402);

// The format flag of a description that shows nothing on the display.
constexpr DWORD kGraphNoDisplay = 0x200;

// Object kinds of the context records.
constexpr LONG kObjectDiskSink = 1;
constexpr LONG kObjectPlayer = 8;
constexpr LONG kObjectStreamManager = 32;

// Resource kinds 0-5; only 1 to 4 have a pool record.
constexpr LONG kResourceKinds = 6;
constexpr LONG kResourceParser = 1;
constexpr LONG kResourceParser2 = 2;
constexpr LONG kResourceVideoIn = 3;
constexpr LONG kResourceVideoOut = 4;

// One of the objects the contexts share.
class GraphObjectFace {
public:
    virtual HRESULT InitForContext(ULONG context) = 0;
    // Stops the object's threads before its last users go.
    virtual HRESULT Shutdown() = 0;
    // The last record of the object went: it closes and frees itself.
    virtual void Close() = 0;
    virtual HRESULT SetState(LONG state, LONG a, LONG b) = 0;
    virtual HRESULT Advise(IKQHwAdviseSink* sink, LONG a, LONG b, ULONG context) = 0;
    // The object's player or stream side; null when it is not one.
    virtual class CFENNIXPlayerFace* AsPlayer() { return nullptr; }
    virtual class CFENNIXStreamsFace* AsStreams() { return nullptr; }
    // The capture player and the disk-sink node behind the object, for the record clients.
    virtual CFENNIXPlayer* AsCapturePlayer() { return nullptr; }
    virtual CFENNIXDiskSinkNode* AsDiskSink() { return nullptr; }
    // The stream side's input object: what the video input node takes its picture from.
    virtual class StreamManagerFace* AsStreamInput() { return nullptr; }
    // The stream manager itself, for the playlists whose segments it plays.
    virtual class CFENNIXStreamMngr* AsStreamManager() { return nullptr; }

protected:
    virtual ~GraphObjectFace() = default;
};

// Makes the shared objects of a kind; the player and stream side supply it.
// S_FALSE with no object: this module has no object of the kind, and the
// context goes without it.
class GraphObjectMill {
public:
    virtual HRESULT Create(LONG kind, ULONG context, GraphObjectFace** out) = 0;

protected:
    virtual ~GraphObjectMill() = default;
};

class CFENNIXGraphCtrl {
public:
    // The lower HAL is held with a reference; hw and mill are not counted.
    CFENNIXGraphCtrl(CFENNIXHwControl* hw, IKQLHwVideoControl* lower, GraphObjectMill* mill);
    virtual ~CFENNIXGraphCtrl();

    virtual HRESULT Init();
    virtual HRESULT CloseContext(ULONG context, LONG kindMask);
    virtual HRESULT AdviseContext(BOOL flag, REFGUID key, IKQHwAdviseSink* sink, LONG a, LONG b, DWORD cookie);
    virtual HRESULT SetContextState(ULONG context, LONG state, LONG a, LONG b);
    virtual HRESULT GetContextState(ULONG context, LONG* state);
    // Context 0 names any context.
    virtual HRESULT GetContextObject(ULONG context, LONG kind, GraphObjectFace** object);

    // A new context with one record of each given kind; closed again on failure.
    HRESULT OpenContext(const std::vector<LONG>& kinds, ULONG* context);
    ULONG OwnContext() const { return m_ownContext; }

    HRESULT AcquireResource(ULONG context, LONG ownerKind, LONG kind, IUnknown** out, LONG x);
    HRESULT ReleaseResource(ULONG context, LONG ownerKind, LONG kind, IUnknown** object);
    // The lower HAL's check of a chain for a frame range; 0 without a lower HAL.
    HRESULT CheckChain(DWORD* flag, ExecNode* root, const tagKQHwVideoFormat& format, int64_t start,
                       int64_t length);
    // The users of a resource kind counted on the context's record of the
    // owner kind; -1 when the context has no such record.
    LONG ResourceUsers(ULONG context, LONG ownerKind, LONG kind);
    // Claims a resource kind for one caller: a token, or 0 when already owned.
    ULONG ClaimResource(LONG kind);
    void UnclaimResource(LONG kind, ULONG token);
    // The cached video output: taken from the pool on first use and started.
    HRESULT GetLowerOutput(REFIID iid, void** out);

    // The display, made on first use over the cached video output and
    // initialised; a failed initialisation is reported as error 12 and the
    // display dropped. Null when it cannot be had; the graph control owns it.
    CFENNIXDisplay* GetDisplay(DisplayOwnerFace* player, const tagKQHwVideoStorageFormat& format,
                               const DisplayTiming& timing,
                               const std::function<HRESULT(struct IViewerDisplayForVideoHal**)>& viewerMaker = {});

    // The cached video input: taken from the pool on first use, the lower HAL
    // switched to capture when the chain is not in playback mode, and started.
    // `playback` tells whether the chain is in playback mode.
    HRESULT GetLowerInput(REFIID iid, void** out, BOOL* playback = nullptr);
    // The player of the shared objects; null without one.
    class CFENNIXPlayerFace* Player();

    // Chooses the lower HAL that serves a format: S_OK when the current one
    // changed, S_FALSE when it stayed; without a selector the lower HAL is fixed.
    using LowerHalSelector = std::function<HRESULT(const tagKQHwVideoFormat& format)>;
    void SetLowerHalSelector(LowerHalSelector select) { m_selectLower = std::move(select); }
    // How often a format change brought another lower HAL in.
    ULONG LowerHalChanges() const { return m_lowerChanges; }

    // Record clients: the record clips and record-clip lists that capture
    // through the disk-sink node. A client registers with its storage format
    // and file (a record clip) or with the enumerator of its items (a list);
    // the disk-sink node, when the contexts have one, is set to write there.
    HRESULT RegisterRecordClient(const tagKQHwVideoStorageFormat* format, const wchar_t* videoPath,
                                 IKQHwEnumRecordClipListItemsEx* items, ULONG* client);
    void UnregisterRecordClient(ULONG client);
    // E_INVALIDARG for a client that is not registered.
    HRESULT GetRecordClientMode(ULONG client, LONG* mode);
    // States 0 (Play), 1 (Stop), 5 (PrePlay) and 6 (PreRoll), given to the capture player.
    HRESULT SetRecordClientState(ULONG client, LONG state, int64_t fieldDelay);
    // Without a sink the advise is removed; forwarded to the capture player.
    HRESULT SetRecordAdvise(REFGUID key, IKQHwAdviseSink* sink, LONG a, LONG b, DWORD cookie);
    size_t RecordClientCount();
    // The record clients' ids, oldest first.
    std::vector<ULONG> RecordClientIds();
    CFENNIXPlayer* CapturePlayer();
    CFENNIXDiskSinkNode* DiskSinkNode();

    // The capture-mode flag; with a copy pointer the current description is copied out.
    BOOL IsInCaptureMode(tagKQHwVideoStorageFormat* copy = nullptr);
    // The output chain's mode: -1 none, 0 playback, 1 capture.
    LONG OutputChainMode();
    // A new context with the player and the stream manager, the format configured for output.
    HRESULT OpenPlaybackContext(ULONG* context, const tagKQHwVideoStorageFormat* description);
    // The capture context: S_FALSE while the output chain is already in capture mode.
    HRESULT OpenCaptureContext(ULONG* context, const tagKQHwVideoStorageFormat& description);
    // S_FALSE while the output chain is in playback mode.
    HRESULT CloseCaptureContext(ULONG context, const tagKQHwVideoStorageFormat* description);
    HRESULT StartRecording(ULONG* context, const tagKQHwVideoStorageFormat& description, LONG a, LONG b, LONG c);
    HRESULT RestartRecording(ULONG* context);
    bool IsRecording() const { return m_recording; }
    ULONG CaptureContext() const { return m_captureContext; }
    HRESULT EnterCaptureMode(const tagKQHwVideoStorageFormat& description);
    // Back to playback with the description given, else the pending capture
    // description, else the current one; `nodeGraph` tells whether a format
    // without hardware support is a failure.
    HRESULT LeaveCaptureMode(ULONG context, const tagKQHwVideoStorageFormat* description, BOOL nodeGraph,
                             DWORD* effects);
    // Gives the lower HAL the description for output (mode 0) or capture (1)
    // and reads back what it took; 0xD62E2C06 for a description without a
    // hardware format. The effect flags the lower HAL offers come out.
    HRESULT ConfigureVideoFormat(LONG mode, tagKQHwVideoStorageFormat* description, DWORD* effects);
    // The sync flags of the input (capture) or output (playback): 2/3 locked
    // internal/external reference, 8 genlocked, 0x20 a reference present.
    HRESULT GetSyncStatus(DWORD* flags);
    // The position the video input (capture) or output reports.
    HRESULT GetInputPosition(int64_t* position);
    // The graph control's side of a capture reset: the storage format applied
    // to the lower video input and output unless they hold it (forced, or
    // when they hold another), the input settings passed on, and a copy of
    // the format given to the codec manager and to the buffer pools. The
    // input's capture value comes out.
    HRESULT ApplyCaptureFormat(const tagKQHwVideoStorageFormat& format, const LowerCaptureSettings& settings,
                               BOOL force, LONG* captureValue);
    // Once the capture chain is built: the capture registers as the pools'
    // video-input client and the pools ready their buffers for every client.
    HRESULT ReadyCaptureBuffers();
    // Cleans the codecs up for a new format; in capture mode capture restarts around it.
    HRESULT ResetCodecs();
    // The codec manager, made and initialised on first use; null when it cannot be had.
    class UHALCodecManager* CodecManager();
    bool GpuFlag() const { return m_gpu; }
    bool HardwareEffectsFlag() const { return m_hardwareEffects; }
    void SetOutputChainMode(LONG mode) { m_chainMode = mode; }
    CFENNIXDisplay* Display() const { return m_display; }

    // The output chain: the nodes between the last node of a playback or
    // capture graph and the hardware output and viewer display.
    struct OutputChain {
        LONG mode = -1;
        int input = 0;
        bool connected = false;
        bool setUp = false;
        bool prepared = false;
        ExecNode* head = nullptr;
        ExecNode* tail = nullptr;
        ExecNode* secondary = nullptr;
        std::vector<ExecNode*> nodes;
    };
    // The head of the output chain for the mode (0 playback, 1 capture), built on first use.
    HRESULT GetOutputNode(LONG mode, ExecNode** head);
    // The attributes the T-node offers the nodes above it while it has no input.
    struct TNodePreset {
        AttrColorModel model = AttrCM_Unknown;
        AttrComponentFormat component = VEMT_CT_NONE;
        AttrPixelFormat pixel = AttrPF_Unknown;
        GUID lut{};
        LONG domain = 0;
    };
    // What the T-node offers before the LUT and proxy nodes: the player's
    // image format as it is, then what the lower HAL of that class shows best;
    // the board flags matter only to the lower HAL that renders on the card.
    static TNodePreset TNodePresetFor(const GUID& lowerHal, const GUID& imageFormat, bool gpuBoard, bool board8Bit);
    // Makes the input and viewer LUT nodes when missing and sets them up for
    // the format: 1 converts to the consumer's LUT (on the card when the lower
    // HAL renders effects there), 3 follows the LUTs on both sides.
    LONG ConfigureLuts(const tagKQHwVideoStorageFormat& format);
    LONG LutSetting() const { return m_lutSetting; }
    CLutNode* InputLutNode() const { return m_inputLut; }
    CLutNode* ViewerLutNode() const { return m_viewerLut; }
    CProxyNode* ProxyNode() const { return m_proxy; }
    TNode* TeeNode() const { return m_tNode; }
    // The chain's nodes: E_INVALIDARG for another mode, E_UNEXPECTED while not connected and set up.
    HRESULT GetOutputChainNodes(LONG mode, std::vector<ExecNode*>* nodes);
    // Cleans the chain up when set up, undoes its wiring and forgets it.
    HRESULT ResetOutputChain();
    // Joins source to sink at the chain's input with converters inserted,
    // collapses splits, and prepares the output chain once; the node that
    // ends up feeding the sink comes out as the head, the sink left unwired.
    HRESULT RunNodeGraph(ExecNode* source, ExecNode* sink, bool recurse, LONG codecValue, bool useMills,
                         const tagKQHwVideoStorageFormat* format, ExecNode** head);
    // Joins an input chain (its last node) to the head of the output chain and
    // sets both up; without the frame range with `noFrameRange`.
    HRESULT AttachToOutputGraphAndSetup(LONG value, const std::vector<ExecNode*>& input, bool noFrameRange);
    // Cleans an input chain up once it is ready to stop and unhooks it from the output chain.
    HRESULT CleanupAndDetachOutputGraph(const std::vector<ExecNode*>& input, bool noFrameRange,
                                        const std::function<void(ULONG)>& sleep = {});
    const OutputChain& Chain() const { return m_chain; }
    // The video input node with a reference added, made on first use from the
    // stream manager's input object in the current format; E_NOINTERFACE
    // while the stream side offers none.
    HRESULT GetVideoInputNode(class CFENNIXVideoInputNode** node);
    void ReleaseVideoInputNode();

    // A still image shown through the image source node while playback is
    // stopped. Begin returns whether this call began the display.
    bool BeginImageDisplay();
    void EndImageDisplay();
    // E_FAIL without an image source node, E_UNEXPECTED while the output
    // chain is in a mode; 0 and nothing done unless the player is stopped
    // (and, with check, has at most 3 entries queued).
    HRESULT DisplayImage(BOOL flag, IKQImage* image, BOOL check);
    // The image last given to the image source node, with a reference; null when none.
    IKQImage* GetDisplayImage();

    // The node mills converters are asked of, in order.
    std::vector<nodeMill*> NodeMills();
    // The lower HAL's resizer queried for the interface, cached on first use; null on failure.
    IUnknown* QueryResizer(REFIID iid);
    // The storage format given to the resizer the graph control holds: S_FALSE
    // when it holds none or the resizer has no resizer face, else its answer.
    HRESULT ApplyResizerFormat(const tagKQHwVideoStorageFormat& format);
    // The field display mode given to the lower HAL's resizer; S_FALSE without one.
    HRESULT SetResizerFieldMode(LONG mode);
    // The size the resizer shows pictures at; S_FALSE (0 by 0) without one.
    HRESULT GetResizerSize(DWORD* width, DWORD* height);
    // The free buffers the output can take.
    ULONG GetFreeBufferCount();

    // The graph control's own advise sink, counted on the graph control.
    IKQHwAdviseSink* AdviseSink() { return &m_sink; }

    // Zero only when the two formats agree (rates to 1/100).
    static LONG IsFormatDifferent(const tagKQHwVideoFormat& a, const tagKQHwVideoFormat& b);
    // Post-order: every input's upstream subgraph (all, or the given one), then the node.
    static void CollectNodes(ExecNode* node, bool all, int input, std::vector<ExecNode*>& nodes);
    // Milliseconds between readiness checks at the frame rate.
    static ULONG ReadinessWaitMs(double frameRate);
    // Asks the nodes up to `attempts` times whether they are ready to stop,
    // sleeping between tries; true when they all were.
    static bool WaitReadyToStop(const std::vector<ExecNode*>& nodes, ULONG attempts, double frameRate,
                                const std::function<void(ULONG)>& sleep);
    // Writes the tail's and the secondary branch's graphs as one Graphviz file
    // "UHALCurrentGraph<counter>.dotty" in the folder; S_FALSE without a tail.
    static HRESULT DumpInputOutputGraphs(ExecNode* tail, ExecNode* secondary, const std::wstring& folder,
                                         std::wstring* written = nullptr);

private:
    struct ObjectRecord {
        ULONG context;
        LONG kind;
        LONG current;
        LONG requested;
        GraphObjectFace* object;
        LONG counts[kResourceKinds];
    };
    struct SinkRecord {
        ULONG context;
        GUID key;
        IKQHwAdviseSink* sink;
        DWORD cookie;
    };
    struct ResourceRecord {
        LONG kind;
        LONG available;
        LONG maximum;
        GUID clsid;
        GUID iid;
        IUnknown* cached;
        ULONG owner;
        // Users the cached object was handed to beyond the pool's units.
        LONG sharers;
    };
    class CFENNIXGraphAdviseSink final : public IKQHwAdviseSink {
    public:
        explicit CFENNIXGraphAdviseSink(CFENNIXGraphCtrl* owner) : m_owner(owner) {}
        STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
        STDMETHOD_(ULONG, AddRef)() override;
        STDMETHOD_(ULONG, Release)() override;
        STDMETHOD(OnEvent)(DWORD a, DWORD b, DWORD c, DWORD context) override;

    private:
        CFENNIXGraphCtrl* m_owner;
    };

    ULONG NextContextId();
    // Whose record counts the cached video input and output: the player's when there is one.
    LONG LowerObjectOwner();
    HRESULT CreateRecord(ULONG context, LONG kind);
    // Removes the record at index; called with the graph lock held.
    // What removing a record leaves to do once the graph's lock is let go.
    struct RemovedRecord {
        GraphObjectFace* object = nullptr;
        bool shutdown = false;
        bool close = false;
    };
    RemovedRecord RemoveRecord(size_t index);
    static HRESULT FinishRemoved(const std::vector<RemovedRecord>& removed);
    ResourceRecord* FindResource(LONG kind);
    // The kind on success, 6 when nothing could be had.
    LONG TakeResource(LONG kind, IUnknown** out);
    void ReturnResource(LONG kind, IUnknown** object);
    void ReportResourceFailure(HRESULT code);

    CFENNIXHwControl* m_hw;
    IKQLHwVideoControl* m_lower;
    GraphObjectMill* m_mill;
    std::atomic<LONG> m_refs{1};
    CFENNIXGraphAdviseSink m_sink{this};
    std::recursive_mutex m_graphLock;
    LowerHalSelector m_selectLower;
    std::atomic<ULONG> m_lowerChanges{0};
    // A format change brought another lower HAL in: what was built on the old one goes.
    void OnLowerHalChanged();
    struct RecordClient {
        ULONG id;
        tagKQHwVideoStorageFormat format;
        std::wstring videoPath;
        IKQHwEnumRecordClipListItemsEx* items; // one reference
    };
    std::vector<RecordClient> m_recordClients;
    std::recursive_mutex m_resourceLock;
    std::vector<SinkRecord> m_sinks;
    std::vector<ObjectRecord> m_objects;
    ULONG m_ownContext = 0;
    ULONG m_contextCounter = 0;
    ULONG m_ownerTokens = 1;
    std::vector<ResourceRecord> m_pool;
    IUnknown* m_videoOut = nullptr;
    IUnknown* m_videoIn = nullptr;
    CFENNIXDisplay* m_display = nullptr;
    class UHALCodecManager* m_codecs = nullptr;
    OutputChain m_chain;
    TNode* m_tNode = nullptr;
    CLutNode* m_inputLut = nullptr;
    CLutNode* m_viewerLut = nullptr;
    CProxyNode* m_proxy = nullptr;
    LONG m_lutSetting = 0;
    IUnknown* m_resizer = nullptr;
    nodeMill* m_uhalMill = nullptr;
    class ImageSourceNode* m_imageSource = nullptr;
    class CFENNIXVideoInputNode* m_videoInputNode = nullptr;
    IKQImage* m_displayImage = nullptr;
    LONG m_savedPlaylist = 32;
    LONG m_savedRange[2] = {-1, 0x7FFFFFFF};
    std::atomic<int64_t> m_imageThread{-1};
    bool m_capture = false;
    bool m_recording = false;
    ULONG m_captureContext = 0;
    LONG m_captureRange[2] = {};
    LONG m_chainMode = -1;
    tagKQHwVideoStorageFormat m_current{};
    tagKQHwVideoStorageFormat m_pendingCapture{};
    LONG m_savedOption = -1;
    bool m_gpu = false;
    bool m_hardwareEffects = false;
};

} // namespace fennix

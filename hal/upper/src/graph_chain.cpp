// The graph control's output chain: building it for a mode from the lower
// HAL's output node, the resizer, the T-node and the display, preparing it
// once with converters inserted, joining input chains to its head and taking
// them off again.
#include "graph_ctrl.h"

#include "capture/disk_sink_node.h"

#include "codec_manager.h"
#include "display.h"
#include "graph_matching.h"
#include "image_source_node.h"
#include "lut_proxy_nodes.h"
#include "node_domains.h"
#include "video_input_node.h"
#include "player_faces.h"
#include "split_node.h"
#include "t_node.h"
#include "uhal_node_mill.h"

#include <corbel/identify.h>
#include <fennix/debug_log.h>
#include <fennix/hw_control.h>
#include <fennix/low_hal.h>
#include <fennix/buffer_pools.h>
#include <vintrel/buffer_accumulator.h>
#include <vintrel/gpu_capabilities.h>

#include <corbel/cpm_helper.h>
#include <corbel/lower_hal.h>
#include <corbel/pixel_formats.h>
#include <kestral/pixel_format.h>

#include <oskel/oskel.h>
#include <platform/thread.h>

#include <new>

namespace fennix {
namespace {

constexpr GUID kResizerClass = LHRES_Resizer;
// Error ids of a failed set-up and of failed clean-ups of the input and output chains.
constexpr UINT kSetupErrorId = 67;
constexpr UINT kInputCleanupErrorId = 50;
constexpr UINT kOutputCleanupErrorId = 51;
// The output path kinds the lower HAL reports: the T-node feeds the display.
// Output path kinds the lower HAL answers: 2 and 4 also record what they
// show, 4 without the resizer.
constexpr DWORD kPathRecording = 2;
constexpr DWORD kPathRecordingDirect = 4;
constexpr DWORD kPathTeeToDisplay = 3;
// Built like kind 3, except that a proxy node for the output's converter goes between the T-node
// and the rest when the output offers one.
constexpr DWORD kPathTeeWithProxy = 5;
// How often the lower output is asked whether it can stop, 10 ms apart.
constexpr int kLowerStopPolls = 200;
constexpr ULONG kLowerStopPollMs = 10;

// A node that cannot take the frame now: the graph retries.
constexpr HRESULT kNotNow = static_cast<HRESULT>(0xD62E3418);
// The queue a still may wait behind when the caller asks for a check.
constexpr ULONG kStillQueueLimit = 3;

// The execution node a lower-HAL object hands over.
ExecNode* NodeOf(IUnknown* object)
{
    if (!object)
        return nullptr;
    IKQIdentify* identify = nullptr;
    if (FAILED(object->QueryInterface(IID_IKQIdentify, reinterpret_cast<void**>(&identify))) || !identify)
        return nullptr;
    // The node is borrowed: the identify reference is dropped before returning, so the caller must
    // make sure something else keeps the object alive for as long as the node is wired in.
    auto* node = static_cast<ExecNode*>(identify->ClassCast(CLSID_ExecNode));
    identify->Release();
    return node;
}

// Undoes the wiring above `node`, inputs first.
void Unwire(ExecNode* node)
{
    if (!node)
        return;
    // The walk is depth first: an input's own links come apart before the link to it is cut. Empty
    // ports are skipped, so the recursion ends at nodes without inputs.
    for (ULONG i = 0; i < node->MaxInputs(); ++i) {
        ExecNode* input = node->InputNode(static_cast<int>(i));
        if (!input)
            continue;
        Unwire(input);
        node->DisconnectAtInput(static_cast<int>(i));
    }
}

// Removes the splits left without secondary outputs, post-order over the source's inputs.
void CollapseSplits(ExecNode* node)
{
    if (!node)
        return;
    for (ULONG i = 0; i < node->MaxInputs(); ++i)
        CollapseSplits(node->InputNode(static_cast<int>(i)));
    auto* split = static_cast<SplitNode*>(node->ClassCast(CLSID_SplitNode));
    if (!split)
        return;
    // The count is read after Prepare. A split that still has a secondary output stays where it
    // is.
    split->Prepare();
    if (split->SecondaryCount() != 0)
        return;
    ExecNode* up = split->InputNode(0);
    ExecNode* down = split->OutputNode();
    // The port is noted while the split is still linked, because the direct link must land on the
    // same one. With up -> split -> down at port 1, the result is up -> down at port 1.
    const int port = split->OutputNodePort();
    if (!up || !down)
        return;
    down->DisconnectAtInput(port);
    split->DisconnectAtInput(0);
    Connect(up, down, port);
}

} // namespace

// Collects the mills in the order lower HAL, upper HAL, codec manager, leaving out whichever is
// unavailable, so the list may be empty. The pointers are borrowed and callers must not release
// them.
std::vector<nodeMill*> CFENNIXGraphCtrl::NodeMills()
{
    std::vector<nodeMill*> mills;
    // The lower HAL's own mill heads the list unless the format has no hardware support.
    if (m_lower && !(m_current.format.dwAttributes & 0x1000)) {
        IUnknown* mill = nullptr;
        if (SUCCEEDED(m_lower->GetNodeMill(&mill)) && mill) {
            IKQIdentify* identify = nullptr;
            if (SUCCEEDED(mill->QueryInterface(IID_IKQIdentify, reinterpret_cast<void**>(&identify))) && identify) {
                // The lower HAL keeps its mill alive as long as the lower HAL lives.
                if (auto* lowerMill = static_cast<nodeMill*>(identify->ClassCast(CLSID_nodeMill)))
                    mills.push_back(lowerMill);
                identify->Release();
            }
            mill->Release();
        }
    }
    {
        // The upper HAL's mill is made on first use and kept in the member. If the allocation
        // fails, it is missing from this list and the next call tries again.
        std::lock_guard hold(m_graphLock);
        if (!m_uhalMill)
            m_uhalMill = new (std::nothrow) UhalNodeMill;
        if (m_uhalMill)
            mills.push_back(m_uhalMill);
    }
    if (UHALCodecManager* codecs = CodecManager())
        mills.push_back(codecs);
    return mills;
}

// Makes the resizer on first use and returns the interface asked for, with a reference the caller
// must release. The result is null when there is no lower HAL, creation fails or the resizer lacks
// the interface. The pointer is typed IUnknown but holds the interface named by iid, which is why
// callers may cast it straight to that type.
IUnknown* CFENNIXGraphCtrl::QueryResizer(REFIID iid)
{
    // ApplyResizerFormat takes this lock again on the same thread, and GetOutputNode already holds
    // it when it calls here, so the graph lock has to be recursive.
    std::lock_guard hold(m_graphLock);
    if (!m_resizer && m_lower) {
        if (FAILED(m_lower->CreateResource(kResizerClass, IID_IUnknown, 1, reinterpret_cast<void**>(&m_resizer))))
            m_resizer = nullptr;
        // A resizer made after the format was configured follows it from the start.
        else if (m_current.dwSize && !m_capture)
            ApplyResizerFormat(m_current);
    }
    IUnknown* out = nullptr;
    if (m_resizer && FAILED(m_resizer->QueryInterface(iid, reinterpret_cast<void**>(&out))))
        out = nullptr;
    return out;
}

// Returns S_FALSE, which still counts as success, when no resizer exists yet. Nothing is lost by
// that, because QueryResizer applies the current format when it makes one outside capture.
HRESULT CFENNIXGraphCtrl::ApplyResizerFormat(const tagKQHwVideoStorageFormat& format)
{
    std::lock_guard hold(m_graphLock);
    IKQLHwEditDisplayResizer* face = nullptr;
    if (!m_resizer ||
        FAILED(m_resizer->QueryInterface(IID_IKQLHwEditDisplayResizer, reinterpret_cast<void**>(&face))) || !face)
        return S_FALSE;
    const HRESULT hr = face->SetFormat(&format);
    face->Release();
    return hr;
}

// Makes the resizer if need be, through QueryResizer, and answers S_FALSE when there is none to
// set.
HRESULT CFENNIXGraphCtrl::SetResizerFieldMode(LONG mode)
{
    IUnknown* resizer = QueryResizer(IID_IKQLHwEditDisplayResizer);
    if (!resizer)
        return S_FALSE;
    const HRESULT hr = static_cast<IKQLHwEditDisplayResizer*>(resizer)->SetFieldMode(mode);
    resizer->Release();
    return hr;
}

// Both sizes are zeroed before the resizer is asked, so a caller that gets S_FALSE for a missing
// resizer reads 0 x 0 and not stale values.
HRESULT CFENNIXGraphCtrl::GetResizerSize(DWORD* width, DWORD* height)
{
    if (!width || !height)
        return E_POINTER;
    *width = *height = 0;
    IUnknown* resizer = QueryResizer(IID_IKQLHwEditDisplayResizer);
    if (!resizer)
        return S_FALSE;
    const HRESULT hr = static_cast<IKQLHwEditDisplayResizer*>(resizer)->GetSize(width, height);
    resizer->Release();
    return hr;
}

// The lower output is asked only when the node graph is on and the output chain's mode is 0; in
// other cases the count comes from the shared buffer pools. An output that cannot be reached
// counts as 0 free buffers.
ULONG CFENNIXGraphCtrl::GetFreeBufferCount()
{
    const bool nodeGraph = m_hw && m_hw->IsNodeGraphOn();
    if (!nodeGraph || OutputChainMode() != 0)
        return CFENNIXBufferPools::Instance().NbrFreeSequenceBuffers();
    IKQLHwVideoOut* output = nullptr;
    DWORD count = 0;
    if (SUCCEEDED(GetLowerOutput(IID_IKQLHwVideoOut, reinterpret_cast<void**>(&output))) && output) {
        output->GetFreeBuffers(&count);
        output->Release();
    }
    return count;
}

// Starts from the image format's own colour model, component and pixel layout, then overrides what
// the given lower HAL needs. A HAL that matches none of the three branches keeps the format's
// values and the preset's default domain.
CFENNIXGraphCtrl::TNodePreset CFENNIXGraphCtrl::TNodePresetFor(const GUID& lowerHal, const GUID& imageFormat,
                                                               bool gpuBoard, bool board8Bit)
{
    TNodePreset preset;
    preset.model = GetAttrColorModel(imageFormat);
    preset.component = vemtGetChannelTypeFromFormat(imageFormat);
    preset.pixel = GetAttrPixelFormat(imageFormat);
    if (lowerHal == CLSID_SoftwareLowerVideoHAL) {
        preset.component = VEMT_CT_U8;
    } else if (lowerHal == CLSID_PreferredLowerHAL0) {
        // Only 16-bit unsigned components are changed here; other component formats pass through
        // as they are.
        if (preset.component == VEMT_CT_U16)
            preset.component = VEMT_CT_V210;
    } else if (lowerHal == CLSID_PreferredLowerHAL1) {
        preset.model = AttrCM_RGB;
        preset.pixel = AttrPF_FourWithAlpha;
        // An 8-bit GPU board takes S16 for a YCC format but U8 for an RGB one. An 8-bit board that
        // is no GPU takes U8 for both, and a board that is not 8-bit takes S16 in every case.
        const bool wide = !board8Bit || (gpuBoard && vemtIsFormatYCC(imageFormat));
        preset.component = wide ? VEMT_CT_S16 : VEMT_CT_U8;
        if (gpuBoard)
            preset.domain = kDomainGpu;
    }
    return preset;
}

// Makes both LUT nodes on first use and configures them for the format. The result is also kept in
// m_lutSetting, which GetOutputNode reads when it fills the T-node's preset, so this has to run
// before the chain is wired.
LONG CFENNIXGraphCtrl::ConfigureLuts(const tagKQHwVideoStorageFormat& format)
{
    std::lock_guard hold(m_graphLock);
    if (!m_inputLut)
        m_inputLut = new (std::nothrow) CLutNode;
    if (!m_viewerLut)
        m_viewerLut = new (std::nothrow) CLutNode;
    DWORD offered = 0;
    if (!m_lower || FAILED(m_lower->Op15(&offered)))
        offered = 0;
    const bool gpuEffects = (offered & 0x8) != 0;
    LONG setting = 3;
    if (m_hw && m_hw->IsNodeGraphOn()) {
        // Starts at 0, so the LUT work stays on the host unless the ambient value is exactly 1,
        // the lower HAL offers effects on the card and a GPU is present.
        long useGpu = 0;
        CKQCPMHelper().GetAmbientValue(L"Use GPU for VEMT Sw Rt Effects", useGpu);
        // Effects the lower HAL renders on the card leave their LUT work there too.
        if (gpuEffects && m_gpu && useGpu == 1)
            setting = 1;
        for (CLutNode* node : {m_inputLut, m_viewerLut}) {
            if (!node)
                continue;
            if (setting == 1)
                node->Configure(GUID{}, LUTID_Follow, kDomainGpu, VEMT_CT_NONE);
            else
                node->Configure(LUTID_Follow, LUTID_Follow, kDomainHost, VEMT_CT_10LE);
        }
    } else {
        const GUID image = format.format.idImageFormat;
        // Without the node graph the image format decides: an RGB format that is not colour
        // managed gives 1, while a managed or non-RGB one gives 3. Only the viewer LUT is
        // configured on this path.
        setting = KQHWIsColorManaged(image) || !vemtIsFormatRGB(image) ? 3 : 1;
        if (m_viewerLut) {
            if (setting == 1)
                m_viewerLut->Configure(GUID{}, LUTID_Follow, gpuEffects ? kDomainGpu : kDomainHost, VEMT_CT_NONE);
            else
                m_viewerLut->Configure(LUTID_Follow, LUTID_Follow, kDomainHost, VEMT_CT_10LE);
        }
    }
    m_lutSetting = setting;
    return setting;
}

// Builds the chain from its downstream end towards its head, or returns the one already built. An
// existing chain is returned whatever mode is asked for, so ResetOutputChain must run before a
// change of mode or format can take effect. The head is borrowed. Converters are not inserted
// here; RunNodeGraph does that later.
HRESULT CFENNIXGraphCtrl::GetOutputNode(LONG mode, ExecNode** head)
{
    if (!head)
        return E_POINTER;
    *head = nullptr;
    // The format the player was given: the control's, read before the graph
    // lock (the control takes its own locks before the graph's). A format
    // the hardware cannot play is the control's too, never the lower HAL's.
    tagKQHwVideoStorageFormat format{};
    const bool given = m_hw && m_hw->GetVideoStorageFormat(&format) == S_OK;
    std::lock_guard hold(m_graphLock);
    if (m_chain.head) {
        *head = m_chain.head;
        return S_OK;
    }
    if (!given)
        format = m_current;
    m_chain.mode = mode;
    m_chainMode = mode;
    // Each appended node goes upstream of those before it: the first becomes the tail, the latest
    // the head. Appending display, resizer and lower output gives lower output -> resizer ->
    // display. Null nodes are skipped, so optional ones can be passed unchecked.
    auto append = [&](ExecNode* node) {
        if (!node)
            return;
        if (!m_chain.tail) {
            m_chain.tail = node;
        } else {
            Connect(node, m_chain.head, 0);
        }
        m_chain.head = node;
    };
    ConfigureLuts(format);
    const DWORD flags = format.format.dwAttributes;
    const GUID image = format.format.idImageFormat;
    const bool managed = KQHWIsColorManaged(image) != FALSE;
    // A format that shows nothing on the display, while the player holds it back, leaves it out.
    CFENNIXPlayerFace* player = Player();
    // Needs both the format's flag and the player's, so without a player the display stays in.
    const bool bypass = (flags & kGraphNoDisplay) && player && player->BypassFlag();
    CFENNIXDisplay* display = bypass ? nullptr : m_display;
    if (m_hw && m_hw->IsNodeGraphOn()) {
        IUnknown* output = nullptr;
        if (FAILED(GetLowerOutput(IID_IUnknown, reinterpret_cast<void**>(&output))))
            output = nullptr;
        ExecNode* lowerOutput = NodeOf(output);
        // Path 1 is the plain chain into the display. It also stands in when there is no lower HAL
        // or it cannot answer.
        DWORD path = 1;
        if (m_lower && FAILED(m_lower->Op17(static_cast<DWORD>(mode), &path)))
            path = 1;
        if (path == kPathTeeToDisplay || path == kPathTeeWithProxy) {
            if (!m_tNode)
                m_tNode = new (std::nothrow) TNode;
            if (!m_tNode || bypass) {
                append(lowerOutput);
                // A bypass implies the no-display flag, so the LUT is added here only when the
                // T-node could not be allocated.
                if (managed && !(flags & kGraphNoDisplay))
                    append(m_inputLut);
            } else {
                tagKQLHwDescription lower{};
                lower.dwSize = sizeof lower;
                if (!m_lower || FAILED(m_lower->GetDescription(&lower)))
                    lower.clsidHal = GUID{};
                bool gpuBoard = false;
                // These values hold when the board helper is unavailable. They lead to 8-bit
                // components and leave the preset's domain at its default.
                bool board8Bit = true;
                if (lower.clsidHal == CLSID_PreferredLowerHAL1) {
                    if (CNvidiaHelper* board = CNvidiaHelper::GetInstance()) {
                        gpuBoard = board->IsGPU();
                        board8Bit = board->Is8Bit();
                    }
                }
                // The preset must describe what the node right below the T-node works with. It
                // starts from the board's values, and each node put above the lower output then
                // overwrites it: the LUT's values replace the board's and the proxy's replace the
                // LUT's. The proxy leaves the preset's lut alone, so a lut set by the LUT step
                // survives it.
                TNodePreset preset = TNodePresetFor(lower.clsidHal, image, gpuBoard, board8Bit);
                append(lowerOutput);
                if (managed && m_inputLut) {
                    append(m_inputLut);
                    m_inputLut->GetOutput(&preset.model);
                    m_inputLut->GetOutput(&preset.component);
                    m_inputLut->GetOutput(&preset.pixel);
                    AttrLookUpTable lut{};
                    m_inputLut->GetOutput(&lut);
                    preset.lut = m_lutSetting == 2 || m_lutSetting == 3 ? LUTID_Follow : lut.value;
                }
                if (path == kPathTeeWithProxy) {
                    IKQLHwOutputConverter* converter = nullptr;
                    if (output &&
                        FAILED(output->QueryInterface(IID_IKQLHwOutputConverter, reinterpret_cast<void**>(&converter))))
                        converter = nullptr;
                    if (converter) {
                        if (!m_proxy)
                            m_proxy = new (std::nothrow) CProxyNode;
                        // The proxy node is kept between chains, so the converter is set afresh
                        // each time. If that fails the proxy is left out and the preset stays as
                        // the earlier nodes left it.
                        if (m_proxy && SUCCEEDED(m_proxy->SetProxy(converter))) {
                            append(m_proxy);
                            m_proxy->GetOutput(&preset.model);
                            m_proxy->GetOutput(&preset.component);
                            m_proxy->GetOutput(&preset.pixel);
                            preset.domain = m_proxy->Domain();
                        }
                        converter->Release();
                    }
                }
                m_tNode->SetPreset(preset.model, preset.component, preset.pixel, preset.lut, preset.domain);
                // The T-node goes in last and so becomes the head, where the input chain joins.
                // Its first output leads down to the lower output, which is the tail.
                append(m_tNode);
                // The T-node's second output feeds the display, through the viewer LUT for a colour-managed format.
                if (display) {
                    // If the LUT cannot be linked to the display, the T-node feeds the display
                    // directly. If the T-node's link then fails, the LUT is taken off the display
                    // again so that no half-wired branch remains, and the chain goes on without a
                    // secondary end.
                    ExecNode* viewerSide = display;
                    if (managed && m_viewerLut && SUCCEEDED(Connect(m_viewerLut, display, 0)))
                        viewerSide = m_viewerLut;
                    if (SUCCEEDED(Connect(m_tNode->SecondOutput(), viewerSide, 0)))
                        m_chain.secondary = display;
                    else if (viewerSide != display)
                        display->DisconnectAtInput(0);
                }
            }
        } else if (path == 1 || path == kPathRecording || path == kPathRecordingDirect) {
            // Here the display is the tail and the lower output the head. With a bypass both
            // display and resizer are left out, which makes the lower output head and tail at
            // once.
            append(display);
            if (path != kPathRecordingDirect && !bypass) {
                IUnknown* resizer = QueryResizer(IID_IUnknown);
                append(NodeOf(resizer));
                // The chain uses the resizer's node after this reference is gone; m_resizer keeps
                // the object alive.
                if (resizer)
                    resizer->Release();
            }
            append(lowerOutput);
            // The lower output's second output hands the frames to the disk-sink node too.
            if (path != 1 && lowerOutput && m_chain.head == lowerOutput) {
                // A sink that already has an input is left alone. Once linked, it is recorded as
                // the secondary end, so that preparing, collecting and resetting the chain reach
                // it as well as the tail.
                CFENNIXDiskSinkNode* sink = DiskSinkNode();
                if (sink && !sink->InputNode(0) && SUCCEEDED(lowerOutput->Connect(1, sink, 0)))
                    m_chain.secondary = sink;
            }
        } else {
            append(display);
        }
        // Playback frames reach the lower output itself: the display starts and stops it with the player.
        if (mode == 0 && lowerOutput && m_display && m_chain.tail == lowerOutput)
            m_display->EnableExternalOutput();
        if (output)
            output->Release();
    } else {
        append(display);
        if (display && KQHWIsUsingViewerLUT(image))
            append(m_viewerLut);
    }
    // An empty chain must not look built, so the mode goes back to -1, which
    // AttachToOutputGraphAndSetup refuses. During capture m_chainMode becomes 1 instead, which
    // keeps DisplayImage from running.
    if (!m_chain.head) {
        m_chain.mode = -1;
        m_chainMode = m_capture ? 1 : -1;
        return E_NOINTERFACE;
    }
    *head = m_chain.head;
    return S_OK;
}

// Answers only for the mode the chain was built for, and only while an input chain is attached and
// the chain is set up. After a detach it fails even though the output nodes themselves stay set
// up. The caller gets a copy of the list.
HRESULT CFENNIXGraphCtrl::GetOutputChainNodes(LONG mode, std::vector<ExecNode*>* nodes)
{
    std::lock_guard hold(m_graphLock);
    if (mode != m_chain.mode)
        return E_INVALIDARG;
    if (!m_chain.connected || !m_chain.setUp)
        return E_UNEXPECTED;
    if (!nodes)
        return E_POINTER;
    *nodes = m_chain.nodes;
    return S_OK;
}

// Cleans up the nodes if they were set up, cuts every link and clears the record, so that the next
// GetOutputNode builds afresh. A failed cleanup is reported and returned but does not stop the
// unwiring.
HRESULT CFENNIXGraphCtrl::ResetOutputChain()
{
    std::lock_guard hold(m_graphLock);
    HRESULT result = S_OK;
    if (m_chain.setUp) {
        result = Cleanup(m_chain.nodes);
        if (FAILED(result) && m_hw)
            m_hw->AddErrorMessage(kOutputCleanupErrorId, nullptr, result);
        EndFrameRange(m_chain.nodes);
    }
    // The secondary branch goes first: the viewer LUT hangs between it and the T-node.
    if (m_chain.secondary) {
        Unwire(m_chain.secondary);
        m_chain.secondary->DisconnectAtInput(0);
    }
    Unwire(m_chain.tail);
    m_chain = OutputChain{};
    // Mode 1 is kept across the reset, so DisplayImage goes on refusing stills; other modes fall
    // back to -1.
    if (m_chainMode != 1)
        m_chainMode = -1;
    return result;
}

// Links source to sink for a moment so that converters can be inserted between them, then takes
// the sink off and returns what stood at its input. That is the last converter when some were
// needed, otherwise the node that was there. AttachToOutputGraphAndSetup makes the lasting link
// later.
HRESULT CFENNIXGraphCtrl::RunNodeGraph(ExecNode* source, ExecNode* sink, bool recurse, LONG codecValue,
                                       bool useMills, const tagKQHwVideoStorageFormat* format, ExecNode** head)
{
    if (!source || !sink || !format || !head)
        return E_POINTER;
    *head = nullptr;
    // Frees the chain's input port, which an earlier input chain may still occupy. With an empty
    // list no input nodes are cleaned up; the call only waits for the lower output and detaches.
    CleanupAndDetachOutputGraph({}, true);
    if (UHALCodecManager* codecs = CodecManager()) {
        codecs->SetMode(codecValue);
        codecs->SetStorageFormat(format);
    }
    const int input = m_chain.input;
    HRESULT hr = Connect(source, sink, input);
    if (FAILED(hr))
        return hr;
    const std::vector<nodeMill*> mills = useMills ? NodeMills() : std::vector<nodeMill*>{};
    hr = InsertConverters(sink, recurse, recurse ? -1 : input, mills);
    CollapseSplits(source);
    *head = sink->InputNode(input);
    // The link is cut before the result is checked, so a failed match does not leave the sink tied
    // to this source.
    sink->DisconnectAtInput(input);
    if (FAILED(hr))
        return hr;
    std::lock_guard hold(m_graphLock);
    // The output side is matched once for each chain; later sources reuse it until
    // ResetOutputChain clears the flag. Converters go in before PostConnectAll and CollectNodes,
    // so that both see the final wiring and the list used for set-up includes the converters.
    if (!m_chain.prepared && m_chain.tail) {
        hr = InsertConverters(m_chain.tail, true, -1, mills);
        if (SUCCEEDED(hr) && m_chain.secondary)
            hr = InsertConverters(m_chain.secondary, true, -1, mills);
        if (FAILED(hr))
            return hr;
        m_chain.tail->PostConnectAll();
        if (m_chain.secondary)
            m_chain.secondary->PostConnectAll();
        m_chain.nodes.clear();
        CollectNodes(m_chain.tail, true, -1, m_chain.nodes);
        if (m_chain.secondary)
            CollectNodes(m_chain.secondary, true, -1, m_chain.nodes);
        m_chain.prepared = true;
    }
    return S_OK;
}

// Joins the last node of the input list to the chain's head and sets up the input nodes, then the
// output nodes if they are not set up yet. The list must run from source to sink, since its back
// is what gets linked. GetOutputNode and RunNodeGraph must have run before, or the mode and node
// checks fail.
HRESULT CFENNIXGraphCtrl::AttachToOutputGraphAndSetup(LONG value, const std::vector<ExecNode*>& input,
                                                      bool noFrameRange)
{
    CFENNIXLogScope scope(0x400B, 0, this);
    ExecNode* upstream = input.empty() ? nullptr : input.back();
    if (!upstream)
        return E_INVALIDARG;
    std::lock_guard hold(m_graphLock);
    if (m_chain.mode < 0)
        return E_UNEXPECTED;
    if (!m_chain.head || m_chain.nodes.empty())
        return E_POINTER;
    if (UHALCodecManager* codecs = CodecManager())
        codecs->SetMode(value);
    HRESULT hr = Connect(upstream, m_chain.head, m_chain.input);
    if (FAILED(hr))
        return hr;
    m_chain.connected = true;
    upstream->PostConnectAll();
    if (!noFrameRange)
        BeginFrameRange(input);
    hr = Setup(input);
    if (FAILED(hr)) {
        Cleanup(input);
        if (m_hw)
            m_hw->AddErrorMessage(kSetupErrorId, nullptr, hr);
        if (!noFrameRange)
            EndFrameRange(input);
    }
    // The output side is set up with the first input chain only. CleanupAndDetachOutputGraph
    // leaves it set up, so a second input chain that joins later skips this step and keeps the
    // output running between them.
    if (SUCCEEDED(hr) && !m_chain.setUp) {
        BeginFrameRange(m_chain.nodes);
        hr = Setup(m_chain.nodes);
        if (FAILED(hr)) {
            Cleanup(m_chain.nodes);
            if (m_hw)
                m_hw->AddErrorMessage(kSetupErrorId, nullptr, hr);
            EndFrameRange(m_chain.nodes);
        } else {
            m_chain.setUp = true;
        }
    }
    // A failure on either side takes the link apart again, so the head's input is free for the
    // next attempt.
    if (FAILED(hr)) {
        m_chain.head->DisconnectAtInput(m_chain.input);
        m_chain.connected = false;
    }
    return hr;
}

// Stops and detaches an input chain while the output chain stays built and set up. The flag should
// match the one given on attaching, so that the frame range is ended exactly when it was begun.
// The sleep function replaces the system's in the waits. The result is that of the input cleanup.
HRESULT CFENNIXGraphCtrl::CleanupAndDetachOutputGraph(const std::vector<ExecNode*>& input, bool noFrameRange,
                                                      const std::function<void(ULONG)>& sleep)
{
    CFENNIXLogScope scope(0x400C, 0, this);
    auto pause = sleep ? sleep : [](ULONG ms) { Sleep(ms); };
    HRESULT kept = S_OK;
    if (!input.empty()) {
        double rate = m_current.format.dFrameRate;
        // The wait comes before Cleanup so that frames still queued in the input nodes can drain;
        // the longest queue and the frame rate are passed to size it.
        WaitReadyToStop(input, static_cast<ULONG>(CBufferAccumulator::GetMaxQueueSize()), rate, pause);
        kept = Cleanup(input);
        if (FAILED(kept) && m_hw)
            m_hw->AddErrorMessage(kInputCleanupErrorId, nullptr, kept);
        if (!noFrameRange)
            EndFrameRange(input);
    }
    ExecNode* lowerOutput = NodeOf(m_videoOut);
    // At most 200 polls of 10 ms, so about 2 seconds. After that the detach goes ahead even if the
    // output is still not ready.
    for (int i = 0; lowerOutput && i < kLowerStopPolls && !lowerOutput->ReadyToStop(); ++i)
        pause(kLowerStopPollMs);
    // Taken only after the waits, so this function does not hold the graph lock while it sleeps.
    std::lock_guard hold(m_graphLock);
    if (m_chain.connected && m_chain.head) {
        m_chain.head->DisconnectAtInput(m_chain.input);
        m_chain.connected = false;
    }
    return kept;
}

// Returns the shared input node with a reference for the caller, making it on first use from the
// stream manager. It is stored only once its video format is accepted; after a failure the next
// call starts over.
HRESULT CFENNIXGraphCtrl::GetVideoInputNode(CFENNIXVideoInputNode** node)
{
    if (!node)
        return E_POINTER;
    *node = nullptr;
    std::lock_guard hold(m_graphLock);
    if (!m_videoInputNode) {
        GraphObjectFace* streams = nullptr;
        GetContextObject(0, kObjectStreamManager, &streams);
        StreamManagerFace* input = streams ? streams->AsStreamInput() : nullptr;
        if (!input)
            return E_NOINTERFACE;
        auto* made = new (std::nothrow) CFENNIXVideoInputNode(input);
        if (!made)
            return E_OUTOFMEMORY;
        const HRESULT hr = made->SetVideoFormat(&m_current.format);
        if (FAILED(hr)) {
            made->Release();
            return hr;
        }
        m_videoInputNode = made;
    }
    // The reference from construction belongs to the member and is dropped by
    // ReleaseVideoInputNode; this one is the caller's.
    m_videoInputNode->AddRef();
    *node = m_videoInputNode;
    return S_OK;
}

// Gives up only the graph's own reference, so callers still holding the node keep it. The next
// GetVideoInputNode makes a new one.
void CFENNIXGraphCtrl::ReleaseVideoInputNode()
{
    std::lock_guard hold(m_graphLock);
    if (m_videoInputNode)
        m_videoInputNode->Release();
    m_videoInputNode = nullptr;
}

// Claims the still display for this thread by swapping -1 for the thread id, then saves the
// playlist and play range and switches to the image playlist. It returns false and changes nothing
// while a claim is held, even by the same thread. Only a caller that got true may call
// EndImageDisplay.
bool CFENNIXGraphCtrl::BeginImageDisplay()
{
    int64_t none = -1;
    const auto self = static_cast<int64_t>(GetCurrentThreadId());
    if (!m_imageThread.compare_exchange_strong(none, self))
        return false;
    CFENNIXPlayerFace* player = Player();
    m_savedPlaylist = m_hw ? m_hw->CurrentPlaylist() : kImagePlaylist;
    if (player) {
        LONG range[2] = {-1, 0x7FFFFFFF};
        if (SUCCEEDED(player->GetPlayRange(range))) {
            m_savedRange[0] = range[0];
            m_savedRange[1] = range[1];
        }
    }
    if (m_hw)
        m_hw->SelectPlaylist(kImagePlaylist);
    if (player)
        player->AddStillDisplay(1);
    return true;
}

void CFENNIXGraphCtrl::EndImageDisplay()
{
    CFENNIXPlayerFace* player = Player();
    // Nothing is reselected when the saved playlist is the image playlist, which is also what is
    // saved without hardware control, or when it is negative.
    if (m_hw && m_savedPlaylist != static_cast<LONG>(kImagePlaylist) && m_savedPlaylist >= 0)
        m_hw->SelectPlaylist(static_cast<ULONG>(m_savedPlaylist));
    if (player) {
        player->SetPlayRange(m_savedRange[0], m_savedRange[1]);
        player->AddStillDisplay(-1);
    }
    // The claim is given up last. Given up earlier, another thread could begin and overwrite the
    // saved playlist and range before they are restored.
    m_imageThread = -1;
}

// Shows a still through the player, and only while no output chain mode is set. S_OK does not
// prove that the image was shown: it is also returned when there is no player, the player is not
// stopped, the queue is too long or the player cannot take the frame now.
HRESULT CFENNIXGraphCtrl::DisplayImage(BOOL flag, IKQImage* image, BOOL check)
{
    if (!image)
        return E_POINTER;
    {
        std::lock_guard hold(m_graphLock);
        if (!m_imageSource)
            m_imageSource = new (std::nothrow) ImageSourceNode(0, m_hw);
        if (!m_imageSource)
            return E_FAIL;
        if (m_chainMode != -1)
            return E_UNEXPECTED;
    }
    CFENNIXPlayerFace* player = Player();
    LONG state = 0;
    if (!player || FAILED(player->GetState(&state)) || state != kPlayerStopped)
        return S_OK;
    // With the check on, three queued entries still let the image through and a fourth makes the
    // call return without showing it.
    if (check && player->QueuedEntries() > kStillQueueLimit)
        return S_OK;
    HRESULT hr = m_imageSource->SetImage(image);
    if (FAILED(hr))
        return hr;
    {
        std::lock_guard hold(m_graphLock);
        // The new reference is taken before the old one is dropped, so passing the image already
        // held cannot destroy it in between.
        image->AddRef();
        if (m_displayImage)
            m_displayImage->Release();
        m_displayImage = image;
    }
    const bool began = BeginImageDisplay();
    hr = player->RenderOnce(flag || began);
    // Any result but S_OK, including the retry code, clears the image source. The retry code is
    // then turned into S_OK below, so the caller has to pass the image again to see it.
    if (hr != S_OK)
        m_imageSource->Cleanup();
    if (began)
        EndImageDisplay();
    return hr == kNotNow ? S_OK : hr;
}

// Returns the last image DisplayImage accepted, whether or not rendering it succeeded, or null
// before the first. The caller must release it.
IKQImage* CFENNIXGraphCtrl::GetDisplayImage()
{
    std::lock_guard hold(m_graphLock);
    if (m_displayImage)
        m_displayImage->AddRef();
    return m_displayImage;
}

} // namespace fennix

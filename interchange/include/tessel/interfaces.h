// The interchange interfaces: one abstract class per object of an interchange
// file, of the mob-chain description and of the playlist, each with its own
// interface identifier. The AAF and OMF layers and the mob-chain classes
// implement them; an object holds one UnknownIF and one ObjectIF however many
// of the interfaces it implements, since every base is virtual.
#pragma once

#include "tessel/edgecode.h"
#include "tessel/filelist.h"
#include "tessel/mobid.h"
#include "tessel/source_record.h"
#include "tessel/timecode.h"
#include "tessel/unknown.h"

#include <platform/com.h>
#include <platform/storage.h>

#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace HJ {

class ObjectIF;
class ContainerIF;
class ContainerBufferIF;
class ContainerBufferPlusIF;
class HelperIF;
class ElementIF;
class BinElementIF;
class FileElementIF;
class MobElementIF;
class ProjectElementIF;
class EnumElementsIF;
class BinIF;
class ViewSettingsIF;
class MobIF;
class CompositionMobIF;
class MasterMobIF;
class FileMobIF;
class FileSourceMobIF;
class CacheMobIF;
class TapeMobIF;
class FilmMobIF;
class DIMobIF;
class MobObjectIF;
class SlotIF;
class TimelineSlotIF;
class EventSlotIF;
class EnumSlotsIF;
class ComponentIF;
class TransitionIF;
class SegmentIF;
class SequenceIF;
class SourceClipIF;
class SourceRefIF;
class FillerIF;
class TimecodeIF;
class EdgecodeIF;
class PulldownIF;
class SelectorIF;
class EssenceGroupIF;
class NestedScopeIF;
class ScopeRefIF;
class OperationGroupIF;
class EnumComponentsIF;
class EnumSegmentsIF;
class ParameterIF;
class EnumParametersIF;
class ConstantValueIF;
class VaryingValueIF;
class ControlPointIF;
class EnumControlPointsIF;
class PropertyValueIF;
class StreamTypeIF;
class EssenceDescriptorIF;
class FileDescriptorIF;
class FileSourceDescriptorIF;
class CacheDescriptorIF;
class DIDescriptorIF;
class DigitalImageDescriptorIF;
class CDCIDescriptorIF;
class VornYUVDescriptorIF;
class RGBADescriptorIF;
class S214RGBADescriptorIF;
class VornRLEDescriptorIF;
class MDFLDescriptorIF;
class SoundDescriptorIF;
class WaveDescriptorIF;
class PCMDescriptorIF;
class MPEG2SoundDescriptorIF;
class MobChainInfoIF;
class BaseMobChainIF;
class MobChainChannelInfoIF;
class MobChainChunkIF;
class MobChainStreamInfoIF;
class MobChainMediaAttributesIF;
class MobChainAudioAttributesIF;
class MobChainVideoAttributesIF;
class MobChainSourceIF;
class MobChainTapeSourceIF;
class MobChainFilmSourceIF;
class MobChainDISourceIF;
class MobChainSourceListIF;
class MobChainSourceSlotIF;
class PlaylistIF;
class ParserIF;
class ParserOutputIF;
class ParserLogIF;
class MobChainSegmentSource;

// The wave-format record of a WAVE descriptor, as WAVEFORMATEX lays it out.
struct WaveFormatRecord {
    WORD formatTag = 0;
    WORD channels = 0;
    DWORD samplesPerSecond = 0;
    DWORD averageBytesPerSecond = 0;
    WORD blockAlign = 0;
    WORD bitsPerSample = 0;
};

// Where a source clip points: a mob, one of its slots, and a start in it.
struct SourcePosition {
    MobID mobID;
    ULONG slotID = 0;
    TimeCode start;
};

struct MobChainSegmentEntry;

// The pixel format of picture attributes: eight 32-bit members.
struct MobChainPixelFormat {
    // Colour difference: the descriptor's layout code; RGB: 1 colour components, 2 alpha only.
    LONG layoutCode = 0;
    LONG componentWidth = 0;
    // 1 RGB, 2 colour difference.
    LONG pixelKind = 0;
    // Colour difference: horizontal subsampling; RGB: the largest component value.
    LONG horizontalOrMaximum = 0;
    // Colour difference: vertical subsampling; RGB: 0.
    LONG verticalSubsampling = 0;
    // Colour difference: alpha sample width; RGB: alpha present.
    LONG alpha = 0;
    LONG further1 = 0;
    LONG further2 = 0;
};

// Interface identifiers, the same in every module that uses the interfaces.
// ContainerBufferPlusIF answers the identifier of ContainerBufferIF.
// {78DD12C4-B1F0-11D5-8CF9-0090275AE3C7}
DEFINE_GUID(IID_ObjectIF, 0x78DD12C4, 0xB1F0, 0x11D5, 0x8C, 0xF9, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {E5241DD3-B9B5-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_ContainerIF, 0xE5241DD3, 0xB9B5, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {E5241DD2-B9B5-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_ContainerBufferIF, 0xE5241DD2, 0xB9B5, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
inline constexpr GUID IID_ContainerBufferPlusIF = IID_ContainerBufferIF;
// {E5241DD1-B9B5-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_HelperIF, 0xE5241DD1, 0xB9B5, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {E1F75F24-B8BB-11D5-8CFA-0090275AE3C7}
DEFINE_GUID(IID_ElementIF, 0xE1F75F24, 0xB8BB, 0x11D5, 0x8C, 0xFA, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {E2E06A40-E029-4A75-B7E2-4423563C622B}
DEFINE_GUID(IID_BinElementIF, 0xE2E06A40, 0xE029, 0x4A75, 0xB7, 0xE2, 0x44, 0x23, 0x56, 0x3C, 0x62, 0x2B);
// {188C9C41-C237-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_FileElementIF, 0x188C9C41, 0xC237, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {E5241DDC-B9B5-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_MobElementIF, 0xE5241DDC, 0xB9B5, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {380D56CD-7279-45FF-97E0-382407D23DBA}
DEFINE_GUID(IID_ProjectElementIF, 0x380D56CD, 0x7279, 0x45FF, 0x97, 0xE0, 0x38, 0x24, 0x07, 0xD2, 0x3D, 0xBA);
// {E1F75F23-B8BB-11D5-8CFA-0090275AE3C7}
DEFINE_GUID(IID_EnumElementsIF, 0xE1F75F23, 0xB8BB, 0x11D5, 0x8C, 0xFA, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {4D40610C-8136-4B39-9F76-8CABF292B037}
DEFINE_GUID(IID_BinIF, 0x4D40610C, 0x8136, 0x4B39, 0x9F, 0x76, 0x8C, 0xAB, 0xF2, 0x92, 0xB0, 0x37);
// {E1F75F27-B8BB-11D5-8CFA-0090275AE3C7}
DEFINE_GUID(IID_ViewSettingsIF, 0xE1F75F27, 0xB8BB, 0x11D5, 0x8C, 0xFA, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {E1F75F20-B8BB-11D5-8CFA-0090275AE3C7}
DEFINE_GUID(IID_MobIF, 0xE1F75F20, 0xB8BB, 0x11D5, 0x8C, 0xFA, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {E1F75F21-B8BB-11D5-8CFA-0090275AE3C7}
DEFINE_GUID(IID_CompositionMobIF, 0xE1F75F21, 0xB8BB, 0x11D5, 0x8C, 0xFA, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {E1F75F22-B8BB-11D5-8CFA-0090275AE3C7}
DEFINE_GUID(IID_MasterMobIF, 0xE1F75F22, 0xB8BB, 0x11D5, 0x8C, 0xFA, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {E1F75F28-B8BB-11D5-8CFA-0090275AE3C7}
DEFINE_GUID(IID_FileMobIF, 0xE1F75F28, 0xB8BB, 0x11D5, 0x8C, 0xFA, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {D1A1FA11-40C0-4D05-BB9C-8E1ADC01FF34}
DEFINE_GUID(IID_FileSourceMobIF, 0xD1A1FA11, 0x40C0, 0x4D05, 0xBB, 0x9C, 0x8E, 0x1A, 0xDC, 0x01, 0xFF, 0x34);
// {2D0B866B-3B06-4605-A3B4-B1086AAD5568}
DEFINE_GUID(IID_CacheMobIF, 0x2D0B866B, 0x3B06, 0x4605, 0xA3, 0xB4, 0xB1, 0x08, 0x6A, 0xAD, 0x55, 0x68);
// {E1F75F29-B8BB-11D5-8CFA-0090275AE3C7}
DEFINE_GUID(IID_TapeMobIF, 0xE1F75F29, 0xB8BB, 0x11D5, 0x8C, 0xFA, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {4EB70224-776B-4D66-9990-C1AA96150750}
DEFINE_GUID(IID_FilmMobIF, 0x4EB70224, 0x776B, 0x4D66, 0x99, 0x90, 0xC1, 0xAA, 0x96, 0x15, 0x07, 0x50);
// {EDEE02F4-3CD5-479D-9089-976859CA64F4}
DEFINE_GUID(IID_DIMobIF, 0xEDEE02F4, 0x3CD5, 0x479D, 0x90, 0x89, 0x97, 0x68, 0x59, 0xCA, 0x64, 0xF4);
// {27379316-FDCC-4C38-A6F2-6396FB562D18}
DEFINE_GUID(IID_MobObjectIF, 0x27379316, 0xFDCC, 0x4C38, 0xA6, 0xF2, 0x63, 0x96, 0xFB, 0x56, 0x2D, 0x18);
// {E5241DDA-B9B5-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_SlotIF, 0xE5241DDA, 0xB9B5, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {B20ABCE6-40F3-4F7D-8EDF-90638161F7BD}
DEFINE_GUID(IID_TimelineSlotIF, 0xB20ABCE6, 0x40F3, 0x4F7D, 0x8E, 0xDF, 0x90, 0x63, 0x81, 0x61, 0xF7, 0xBD);
// {8E66C06E-4B77-4E69-90A1-AAB560015DA2}
DEFINE_GUID(IID_EventSlotIF, 0x8E66C06E, 0x4B77, 0x4E69, 0x90, 0xA1, 0xAA, 0xB5, 0x60, 0x01, 0x5D, 0xA2);
// {6609A1F1-C31C-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_EnumSlotsIF, 0x6609A1F1, 0xC31C, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {E5241DD9-B9B5-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_ComponentIF, 0xE5241DD9, 0xB9B5, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {E5241DD7-B9B5-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_TransitionIF, 0xE5241DD7, 0xB9B5, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {E5241DD4-B9B5-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_SegmentIF, 0xE5241DD4, 0xB9B5, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {E5241DDD-B9B5-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_SequenceIF, 0xE5241DDD, 0xB9B5, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {E5241DD6-B9B5-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_SourceClipIF, 0xE5241DD6, 0xB9B5, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {536F48B1-BF4F-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_SourceRefIF, 0x536F48B1, 0xBF4F, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {E5241DD5-B9B5-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_FillerIF, 0xE5241DD5, 0xB9B5, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {D42124D0-025E-4544-A06A-808C79BC40CD}
DEFINE_GUID(IID_TimecodeIF, 0xD42124D0, 0x025E, 0x4544, 0xA0, 0x6A, 0x80, 0x8C, 0x79, 0xBC, 0x40, 0xCD);
// {2FFCF780-C05D-4C01-AD1C-48E6C546A51D}
DEFINE_GUID(IID_EdgecodeIF, 0x2FFCF780, 0xC05D, 0x4C01, 0xAD, 0x1C, 0x48, 0xE6, 0xC5, 0x46, 0xA5, 0x1D);
// {3A94B53F-72EC-4B03-9FA2-19D983588558}
DEFINE_GUID(IID_PulldownIF, 0x3A94B53F, 0x72EC, 0x4B03, 0x9F, 0xA2, 0x19, 0xD9, 0x83, 0x58, 0x85, 0x58);
// {2E1302F7-C9A6-4189-8F5F-68E4735D3D2F}
DEFINE_GUID(IID_SelectorIF, 0x2E1302F7, 0xC9A6, 0x4189, 0x8F, 0x5F, 0x68, 0xE4, 0x73, 0x5D, 0x3D, 0x2F);
// {7A592282-EBB5-4281-95A5-F74C675F66A9}
DEFINE_GUID(IID_EssenceGroupIF, 0x7A592282, 0xEBB5, 0x4281, 0x95, 0xA5, 0xF7, 0x4C, 0x67, 0x5F, 0x66, 0xA9);
// {E5241DDB-B9B5-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_NestedScopeIF, 0xE5241DDB, 0xB9B5, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {536F48B3-BF4F-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_ScopeRefIF, 0x536F48B3, 0xBF4F, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {E5241DD8-B9B5-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_OperationGroupIF, 0xE5241DD8, 0xB9B5, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {E5241DDE-B9B5-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_EnumComponentsIF, 0xE5241DDE, 0xB9B5, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {536F48B2-BF4F-11D5-8CFC-0090275AE3C7}
DEFINE_GUID(IID_EnumSegmentsIF, 0x536F48B2, 0xBF4F, 0x11D5, 0x8C, 0xFC, 0x00, 0x90, 0x27, 0x5A, 0xE3, 0xC7);
// {84F34928-5C75-4156-9614-6AAE67E2A6AB}
DEFINE_GUID(IID_ParameterIF, 0x84F34928, 0x5C75, 0x4156, 0x96, 0x14, 0x6A, 0xAE, 0x67, 0xE2, 0xA6, 0xAB);
// {569A0642-8F66-4C0A-826C-3D0BEA29982C}
DEFINE_GUID(IID_EnumParametersIF, 0x569A0642, 0x8F66, 0x4C0A, 0x82, 0x6C, 0x3D, 0x0B, 0xEA, 0x29, 0x98, 0x2C);
// {0B334E4B-C865-43AB-A924-4BDFD7F07C2A}
DEFINE_GUID(IID_ConstantValueIF, 0x0B334E4B, 0xC865, 0x43AB, 0xA9, 0x24, 0x4B, 0xDF, 0xD7, 0xF0, 0x7C, 0x2A);
// {C8280CC6-5D9D-453C-B6F9-8F3F2EFB5E26}
DEFINE_GUID(IID_VaryingValueIF, 0xC8280CC6, 0x5D9D, 0x453C, 0xB6, 0xF9, 0x8F, 0x3F, 0x2E, 0xFB, 0x5E, 0x26);
// {C24A86AD-617E-4680-9C07-678AE4EC401D}
DEFINE_GUID(IID_ControlPointIF, 0xC24A86AD, 0x617E, 0x4680, 0x9C, 0x07, 0x67, 0x8A, 0xE4, 0xEC, 0x40, 0x1D);
// {3C1CCE34-B446-42BA-97A2-4A190C86D868}
DEFINE_GUID(IID_EnumControlPointsIF, 0x3C1CCE34, 0xB446, 0x42BA, 0x97, 0xA2, 0x4A, 0x19, 0x0C, 0x86, 0xD8, 0x68);
// {8020D003-2A4D-488B-A6FF-4DF88A652E23}
DEFINE_GUID(IID_PropertyValueIF, 0x8020D003, 0x2A4D, 0x488B, 0xA6, 0xFF, 0x4D, 0xF8, 0x8A, 0x65, 0x2E, 0x23);
// {5388E741-9092-4EA3-BB8A-F95C545BEB77}
DEFINE_GUID(IID_StreamTypeIF, 0x5388E741, 0x9092, 0x4EA3, 0xBB, 0x8A, 0xF9, 0x5C, 0x54, 0x5B, 0xEB, 0x77);
// {0EB4DFE7-FB9A-468B-BC56-B4838848CD41}
DEFINE_GUID(IID_EssenceDescriptorIF, 0x0EB4DFE7, 0xFB9A, 0x468B, 0xBC, 0x56, 0xB4, 0x83, 0x88, 0x48, 0xCD, 0x41);
// {99FB395B-7D36-43ED-98E2-0A42374BDA74}
DEFINE_GUID(IID_FileDescriptorIF, 0x99FB395B, 0x7D36, 0x43ED, 0x98, 0xE2, 0x0A, 0x42, 0x37, 0x4B, 0xDA, 0x74);
// {5922C832-3593-4830-8328-D1BE5706692B}
DEFINE_GUID(IID_FileSourceDescriptorIF, 0x5922C832, 0x3593, 0x4830, 0x83, 0x28, 0xD1, 0xBE, 0x57, 0x06, 0x69, 0x2B);
// {BE3EBC43-F829-497B-8AE6-06449CC6495F}
DEFINE_GUID(IID_CacheDescriptorIF, 0xBE3EBC43, 0xF829, 0x497B, 0x8A, 0xE6, 0x06, 0x44, 0x9C, 0xC6, 0x49, 0x5F);
// {CC1CF8E3-3E9A-48F4-9AF5-69BEC76DB8A9}
DEFINE_GUID(IID_DIDescriptorIF, 0xCC1CF8E3, 0x3E9A, 0x48F4, 0x9A, 0xF5, 0x69, 0xBE, 0xC7, 0x6D, 0xB8, 0xA9);
// {5DDD0977-F81B-4FB2-A86B-4675B4CCF5AC}
DEFINE_GUID(IID_DigitalImageDescriptorIF, 0x5DDD0977, 0xF81B, 0x4FB2, 0xA8, 0x6B, 0x46, 0x75, 0xB4, 0xCC, 0xF5, 0xAC);
// {98D0BD6E-1451-49B2-AF1B-E8184EB14014}
DEFINE_GUID(IID_CDCIDescriptorIF, 0x98D0BD6E, 0x1451, 0x49B2, 0xAF, 0x1B, 0xE8, 0x18, 0x4E, 0xB1, 0x40, 0x14);
// {86AE1F61-0E89-4B4D-8835-483EC58AEE37}
DEFINE_GUID(IID_VornYUVDescriptorIF, 0x86AE1F61, 0x0E89, 0x4B4D, 0x88, 0x35, 0x48, 0x3E, 0xC5, 0x8A, 0xEE, 0x37);
// {E843E6E8-4F0B-4F1B-AFAA-DCFF88498F80}
DEFINE_GUID(IID_RGBADescriptorIF, 0xE843E6E8, 0x4F0B, 0x4F1B, 0xAF, 0xAA, 0xDC, 0xFF, 0x88, 0x49, 0x8F, 0x80);
// {407922F1-5D95-4E70-A353-3F8C6A03D453}
DEFINE_GUID(IID_S214RGBADescriptorIF, 0x407922F1, 0x5D95, 0x4E70, 0xA3, 0x53, 0x3F, 0x8C, 0x6A, 0x03, 0xD4, 0x53);
// {CE23D7F2-83A7-4F3C-B1C4-221D943B05AD}
DEFINE_GUID(IID_VornRLEDescriptorIF, 0xCE23D7F2, 0x83A7, 0x4F3C, 0xB1, 0xC4, 0x22, 0x1D, 0x94, 0x3B, 0x05, 0xAD);
// {68750A5E-8307-46BB-B04C-04293055437E}
DEFINE_GUID(IID_MDFLDescriptorIF, 0x68750A5E, 0x8307, 0x46BB, 0xB0, 0x4C, 0x04, 0x29, 0x30, 0x55, 0x43, 0x7E);
// {2CF74B52-B035-47DD-AF2A-A99587D06DC9}
DEFINE_GUID(IID_SoundDescriptorIF, 0x2CF74B52, 0xB035, 0x47DD, 0xAF, 0x2A, 0xA9, 0x95, 0x87, 0xD0, 0x6D, 0xC9);
// {C8F5F0FE-7AEA-4A04-8F67-F18076242AC2}
DEFINE_GUID(IID_WaveDescriptorIF, 0xC8F5F0FE, 0x7AEA, 0x4A04, 0x8F, 0x67, 0xF1, 0x80, 0x76, 0x24, 0x2A, 0xC2);
// {4FC37035-4755-49DE-A5F7-FC232106EBC1}
DEFINE_GUID(IID_PCMDescriptorIF, 0x4FC37035, 0x4755, 0x49DE, 0xA5, 0xF7, 0xFC, 0x23, 0x21, 0x06, 0xEB, 0xC1);
// {C4DAA28E-3916-4059-BC1A-8336053B7024}
DEFINE_GUID(IID_MPEG2SoundDescriptorIF, 0xC4DAA28E, 0x3916, 0x4059, 0xBC, 0x1A, 0x83, 0x36, 0x05, 0x3B, 0x70, 0x24);
// {A09208BF-F307-463B-A252-D1B97F51534B}
DEFINE_GUID(IID_MobChainInfoIF, 0xA09208BF, 0xF307, 0x463B, 0xA2, 0x52, 0xD1, 0xB9, 0x7F, 0x51, 0x53, 0x4B);
// {26FB1F02-B1BD-416C-8467-1A7A84D97718}
DEFINE_GUID(IID_BaseMobChainIF, 0x26FB1F02, 0xB1BD, 0x416C, 0x84, 0x67, 0x1A, 0x7A, 0x84, 0xD9, 0x77, 0x18);
// {9A24F1C6-BE90-4B7E-AE2E-FB3E25C13B53}
DEFINE_GUID(IID_MobChainChannelInfoIF, 0x9A24F1C6, 0xBE90, 0x4B7E, 0xAE, 0x2E, 0xFB, 0x3E, 0x25, 0xC1, 0x3B, 0x53);
// {66D111EB-0614-474A-B42C-BED924D9F838}
DEFINE_GUID(IID_MobChainChunkIF, 0x66D111EB, 0x0614, 0x474A, 0xB4, 0x2C, 0xBE, 0xD9, 0x24, 0xD9, 0xF8, 0x38);
// {2612C0DE-7977-4DA7-8712-FB0A6B811057}
DEFINE_GUID(IID_MobChainStreamInfoIF, 0x2612C0DE, 0x7977, 0x4DA7, 0x87, 0x12, 0xFB, 0x0A, 0x6B, 0x81, 0x10, 0x57);
// {9CFCB341-F75C-4B9A-89FF-F66C66F0B941}
DEFINE_GUID(IID_MobChainMediaAttributesIF, 0x9CFCB341, 0xF75C, 0x4B9A, 0x89, 0xFF, 0xF6, 0x6C, 0x66, 0xF0, 0xB9, 0x41);
// {C669E150-1A02-42AB-A627-958B5756A4A0}
DEFINE_GUID(IID_MobChainAudioAttributesIF, 0xC669E150, 0x1A02, 0x42AB, 0xA6, 0x27, 0x95, 0x8B, 0x57, 0x56, 0xA4, 0xA0);
// {285C7C4D-5FD5-4B4A-A175-DD386E91F2AA}
DEFINE_GUID(IID_MobChainVideoAttributesIF, 0x285C7C4D, 0x5FD5, 0x4B4A, 0xA1, 0x75, 0xDD, 0x38, 0x6E, 0x91, 0xF2, 0xAA);
// {FE6715E8-BBFF-4535-89E8-CD428EF235F7}
DEFINE_GUID(IID_MobChainSourceIF, 0xFE6715E8, 0xBBFF, 0x4535, 0x89, 0xE8, 0xCD, 0x42, 0x8E, 0xF2, 0x35, 0xF7);
// {AE3941D6-A3DC-4AD9-BFA1-B78AB542723E}
DEFINE_GUID(IID_MobChainTapeSourceIF, 0xAE3941D6, 0xA3DC, 0x4AD9, 0xBF, 0xA1, 0xB7, 0x8A, 0xB5, 0x42, 0x72, 0x3E);
// {8EA0CCB0-0621-4179-B701-5288BBF37E42}
DEFINE_GUID(IID_MobChainFilmSourceIF, 0x8EA0CCB0, 0x0621, 0x4179, 0xB7, 0x01, 0x52, 0x88, 0xBB, 0xF3, 0x7E, 0x42);
// {69C21F83-68A5-4B85-BBE4-DDF88BFC9865}
DEFINE_GUID(IID_MobChainDISourceIF, 0x69C21F83, 0x68A5, 0x4B85, 0xBB, 0xE4, 0xDD, 0xF8, 0x8B, 0xFC, 0x98, 0x65);
// {EC9362A9-C69F-4C6C-B4AB-DFD0C3154A15}
DEFINE_GUID(IID_MobChainSourceListIF, 0xEC9362A9, 0xC69F, 0x4C6C, 0xB4, 0xAB, 0xDF, 0xD0, 0xC3, 0x15, 0x4A, 0x15);
// {1B833A98-682F-48B0-B2B6-B8E566FF5289}
DEFINE_GUID(IID_MobChainSourceSlotIF, 0x1B833A98, 0x682F, 0x48B0, 0xB2, 0xB6, 0xB8, 0xE5, 0x66, 0xFF, 0x52, 0x89);
// {9BFFC7BC-338D-4AE2-8537-FF897BF0946B}
DEFINE_GUID(IID_PlaylistIF, 0x9BFFC7BC, 0x338D, 0x4AE2, 0x85, 0x37, 0xFF, 0x89, 0x7B, 0xF0, 0x94, 0x6B);
// {BCA75E9F-6291-45AB-8451-FD9F9B9E1399}
DEFINE_GUID(IID_ParserIF, 0xBCA75E9F, 0x6291, 0x45AB, 0x84, 0x51, 0xFD, 0x9F, 0x9B, 0x9E, 0x13, 0x99);

class ObjectIF : public virtual UnknownIF {
public:
    // The object of the underlying interchange library, with a reference added.
    virtual HRESULT GetInternalObject(IUnknown** out) = 0;
    virtual HRESULT GetInternalObjectInterface(const GUID& iid, IUnknown** out) = 0;

protected:
    ~ObjectIF() = default;
};

class ContainerIF : public virtual ObjectIF {
public:
    // The container layer: 0 the AAF layer (also MXF), 1 the OMF layer.
    enum eType : LONG { kAAF = 0, kOMF = 1 };

    virtual ~ContainerIF() = default;
    // Appends the identifier of every mob of a kind: 0 all, 1 tape, 2 file,
    // 3 master, 4 the compositions of usage 0.
    virtual HRESULT GetMobIDs(std::list<MobID>* ids, LONG kind) = 0;
    // Compositions of usage 2 (subclips), of usage 0, and the first non-empty of
    // those two and the master mobs.
    virtual HRESULT GetSubClipIDs(std::list<MobID>* ids) = 0;
    virtual HRESULT GetTopLevelMobIDs(std::list<MobID>* ids) = 0;
    virtual HRESULT GetPlainCompositionIDs(std::list<MobID>* ids) = 0;
    virtual HRESULT GetMob(const MobID& id, MobIF** out) = 0;

    HRESULT GetTapeMobIDs(std::list<MobID>* ids) { return GetMobIDs(ids, 1); }
    HRESULT GetFileMobIDs(std::list<MobID>* ids) { return GetMobIDs(ids, 2); }
    HRESULT GetMasterMobIDs(std::list<MobID>* ids) { return GetMobIDs(ids, 3); }

    // The header facts "EssenceFileMobID", "MasterMobID", "ProjectName", "ProjectEditRate".
    virtual HRESULT GetEssenceFileMob(FileMobIF** out) = 0;
    virtual HRESULT SetEssenceFileMob(FileMobIF* mob) = 0;
    virtual HRESULT SetMasterMob(MasterMobIF* mob) = 0;
    virtual HRESULT GetMasterMob(MasterMobIF** out) = 0;
    virtual HRESULT SetProjectName(const wchar_t* name) = 0;
    virtual HRESULT SetProjectEditRate(Rational rate) = 0;
    // S_FALSE when the file has no mob of that identifier.
    virtual HRESULT RemoveMob(const MobID& id) = 0;

    // Writing (mode 0 containers). New mobs are in the file at once; every new
    // object is handed out with one reference.
    virtual HRESULT CreateDIMob(DIMobIF** out, const wchar_t* projectName) = 0;
    virtual HRESULT CreateFileSourceMob(FileMobIF** out, const wchar_t* projectName) = 0;
    virtual HRESULT CreateCacheMob(CacheMobIF** out, const wchar_t* projectName) = 0;
    virtual HRESULT CreateTapeMob(const wchar_t* tapeName, const wchar_t* projectName, Rational editRate,
                                  const TimeCode& start, LONGLONG length, TapeMobIF** out) = 0;
    virtual HRESULT CreateFilmMob(FilmMobIF** out, const wchar_t* projectName) = 0;
    virtual HRESULT CreateFileMob(EssenceDescriptorIF* descriptor, FileMobIF** out) = 0;
    virtual HRESULT CreateMasterMob(MasterMobIF** out) = 0;
    virtual HRESULT CreateCompositionMob(CompositionMobIF** out) = 0;
    virtual HRESULT CreateTimelineSlot(Rational editRate, LONGLONG origin, TimelineSlotIF** out) = 0;
    // Segment kinds: 0 picture, 1 sound, 2 timecode, 3 edge code.
    virtual HRESULT CreateSequence(LONG kind, SequenceIF** out) = 0;
    virtual HRESULT CreateFiller(LONG kind, LONGLONG length, FillerIF** out) = 0;
    virtual HRESULT CreateSourceClip(LONG kind, LONGLONG length, const SourcePosition& position,
                                     SourceClipIF** out) = 0;
    virtual HRESULT CreateScopeRef(LONG kind, LONGLONG length, LONG relativeScope, LONG relativeSlot,
                                   ScopeRefIF** out) = 0;
    virtual HRESULT CreateNestedScope(LONG, LONGLONG, NestedScopeIF**) { return E_NOTIMPL; }
    virtual HRESULT CreateEssenceGroup(LONG, LONGLONG, EssenceGroupIF**) { return E_NOTIMPL; }
    virtual HRESULT CreateOperationGroup(LONG kind, LONG effect, LONGLONG length, OperationGroupIF** out) = 0;
    virtual HRESULT CreateTimecode(LONGLONG length, const TimeCode& start, TimecodeIF** out) = 0;
    virtual HRESULT CreateEdgecode(LONGLONG length, const EdgeCode& edgeCode, EdgecodeIF** out) = 0;
    virtual HRESULT CreateCDCIDescriptor(Rational editRate, LONGLONG length, CDCIDescriptorIF** out) = 0;
    virtual HRESULT CreateVornYUVDescriptor(Rational editRate, LONGLONG length, VornYUVDescriptorIF** out) = 0;
    virtual HRESULT CreateRGBADescriptor(Rational editRate, LONGLONG length, RGBADescriptorIF** out) = 0;
    virtual HRESULT CreateS214RGBADescriptor(Rational editRate, LONGLONG length, S214RGBADescriptorIF** out) = 0;
    virtual HRESULT CreateWaveDescriptor(Rational, LONGLONG, WaveDescriptorIF**) { return E_NOTIMPL; }
    virtual HRESULT CreatePCMDescriptor(Rational editRate, LONGLONG length, LONG channels, Rational samplingRate,
                                        LONG quantizationBits, LONG blockAlign, PCMDescriptorIF** out) = 0;
    // The sample rate is not used: a cache descriptor keeps none.
    virtual HRESULT CreateCacheDescriptor(Rational, LONGLONG, CacheDescriptorIF** out)
    {
        return out ? E_NOTIMPL : E_POINTER;
    }

    // Effect parameters: free objects until an operation group or a varying value takes them.
    virtual HRESULT CreateRationalConstantParameter(const GUID& parameter, const wchar_t* name, const BYTE* value,
                                                    ParameterIF** out)
    {
        return out ? E_NOTIMPL : E_POINTER;
    }
    virtual HRESULT CreateConstantParameter(const GUID& parameter, const GUID& type, const wchar_t* name,
                                            const BYTE* value, ULONG size, ParameterIF** out)
    {
        return out ? E_NOTIMPL : E_POINTER;
    }
    virtual HRESULT CreateVaryingParameter(const GUID& parameter, const GUID& type, const wchar_t* name,
                                           const GUID& interpolation, VaryingValueIF** varying, ParameterIF** out)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT CreateRationalControlPoint(VaryingValueIF* varying, Rational time, const BYTE* value,
                                               ControlPointIF** out)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT CreateControlPoint(VaryingValueIF* varying, Rational time, const BYTE* value, ULONG size,
                                       ControlPointIF** out)
    {
        return E_NOTIMPL;
    }

    // MXF output. The essence container label and the essence element key, as
    // eight 32-bit values (four words each).
    virtual HRESULT SetEssenceLabels(const ULONG values[8]) = 0;
    // The file offset of the first essence byte.
    virtual HRESULT GetEssenceOffset(ULONGLONG* out) = 0;
    virtual HRESULT SetEssenceLength(LONGLONG length) = 0;
    // `count` 32-byte records: 64-bit file offset, 32-bit size, 20 zero bytes.
    virtual HRESULT WriteIndexTable(const BYTE* entries, ULONG count) = 0;
    // Records as WriteIndexTable takes them, allocated with CoTaskMemAlloc; null
    // for essence of fixed frame size.
    virtual HRESULT GetIndexEntries(BYTE** out) = 0;
    virtual HRESULT GetIndexByteSpan(LONGLONG* out) = 0;
    // Writes the container to its file or storage; Close ends the container.
    virtual HRESULT Save() = 0;
    virtual HRESULT Close() = 0;

    // What the composition parser walks: the file's top-level elements, and the
    // toolkit's header object (held by the parser for the walk). A layer that
    // cannot list elements answers E_NOTIMPL.
    virtual HRESULT GetElements(EnumElementsIF** out) { return out ? E_NOTIMPL : E_POINTER; }
    virtual HRESULT GetHeader(IUnknown** out) { return out ? E_NOTIMPL : E_POINTER; }
    // An element of the file's bin structure: with a mob identifier the element of that
    // mob in the bin (`binKind` 0 and `binIndex` name a bin of the project; a negative kind
    // and index the file's own mobs), else the bin's element, or the top element for an
    // index below 0.
    virtual HRESULT GetMobElement(LONG binKind, LONG binIndex, const tagHJUMID& umid, ElementIF** out)
    {
        (void)binKind, (void)binIndex, (void)umid;
        return out ? E_NOTIMPL : E_POINTER;
    }
    // The type object of a type identifier; only the stream type has one.
    virtual HRESULT GetStreamType(const GUID&, const GUID&, void** out) { return out ? E_NOTIMPL : E_POINTER; }
};

class ContainerBufferIF : public virtual ObjectIF {
public:
    // The layer that made the buffer (ContainerIF::eType).
    virtual LONG GetContainerType() = 0;

protected:
    ~ContainerBufferIF() = default;
};

class ContainerBufferPlusIF : public virtual ContainerBufferIF {
public:
    // The low 32 bits of the stored size; 0 when it cannot be had.
    virtual ULONG GetSize() { return 0; }

protected:
    ~ContainerBufferPlusIF() = default;
};

class HelperIF : public virtual ObjectIF {
public:
    virtual ~HelperIF() = default;
    // Opens (mode 1) or creates (mode 0) a container over a file or a storage.
    virtual HRESULT OpenContainer(const wchar_t* path, LONG mode, LONG flag, LONG unused, ContainerIF** out) = 0;
    virtual HRESULT OpenContainer(IStorage* storage, LONG mode, LONG flag, ContainerIF** out) = 0;
};

// The browsable tree of a file: one file element, under it the file's project
// with its bins and their entries, or the file's master and composition mobs.
// Each level is handed out by an element enumerator. Other names of the
// element operations map to these:
//   ElementIF GetChildren -> EnumChildren
class ElementIF : public virtual ObjectIF {
public:
    virtual HRESULT GetAttribute(const std::wstring& name, std::wstring* out) = 0;
    // Column type codes of the bin views; 201 is the name column.
    virtual HRESULT GetColumnTimecode(ULONG type, TimeCode* out) = 0;
    virtual HRESULT GetColumnText(ULONG type, std::wstring* out) = 0;
    virtual HRESULT GetViewSettings(ViewSettingsIF** out) = 0;
    // An element without children answers 1 and leaves the out null.
    virtual HRESULT EnumChildren(EnumElementsIF** out) = 0;
    // A failure leaves the text as it was.
    virtual HRESULT GetName(std::wstring* out) = 0;
    virtual HRESULT GetParent(ElementIF** out) = 0;
    // The toolkit's file object that holds the element.
    virtual HRESULT GetFile(IUnknown** out) = 0;

protected:
    ~ElementIF() = default;
};

class BinElementIF : public virtual ElementIF {
public:
    virtual HRESULT Initialize(IUnknown* file, IUnknown* bin, ElementIF* parent, ContainerIF* container) = 0;
    virtual HRESULT GetBin(BinIF** out) = 0;

protected:
    ~BinElementIF() = default;
};

class FileElementIF : public virtual ElementIF {
public:
    virtual HRESULT Initialize(IUnknown* file, ElementIF* parent, ContainerIF* container) = 0;

protected:
    ~FileElementIF() = default;
};

class MobElementIF : public virtual ElementIF {
public:
    // `attributes` is the bin entry's attribute object, null for a mob outside a bin.
    virtual HRESULT Initialize(IUnknown* file, IUnknown* mob, IUnknown* attributes, ElementIF* parent,
                               ContainerIF* container) = 0;
    virtual HRESULT GetMob(MobIF** out) = 0;

protected:
    ~MobElementIF() = default;
};

class ProjectElementIF : public virtual ElementIF {
public:
    virtual HRESULT Initialize(IUnknown* file, IUnknown* project, ElementIF* parent, ContainerIF* container) = 0;
    // The toolkit's project object.
    virtual HRESULT GetProject(IUnknown** out) = 0;

protected:
    ~ProjectElementIF() = default;
};

class EnumElementsIF : public virtual ObjectIF {
public:
    // Binds the enumerator to the element whose children it lists.
    virtual HRESULT Initialize(ElementIF* element, ContainerIF* container) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    // The next `count` elements (the parser asks for one); a negative result at the end.
    virtual HRESULT Next(ULONG count, ElementIF** out, ULONG* fetched) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(EnumElementsIF** out) = 0;

protected:
    ~EnumElementsIF() = default;
};

// One bin of the editing system's project: its name and font, and its entries,
// each a mob of the file with an optional attribute object.
class BinIF : public virtual ObjectIF {
public:
    virtual HRESULT Initialize(IUnknown* file, IUnknown* bin, ContainerIF* container) = 0;
    virtual HRESULT SetName(std::wstring name) = 0;
    virtual HRESULT GetName(std::wstring* out) = 0;
    virtual HRESULT NotSupported3(const wchar_t*, const wchar_t*, const wchar_t*, LONG) { return E_NOTIMPL; }
    virtual HRESULT NotSupported4(LONG) { return E_NOTIMPL; }
    virtual HRESULT SetFontName(std::wstring name) = 0;
    virtual HRESULT GetFontName(std::wstring* out) = 0;
    virtual HRESULT SetFontSize(LONG size) = 0;
    virtual HRESULT GetFontSize(LONG* out) = 0;
    virtual HRESULT GetElementCount(LONG* out) = 0;
    // The entry's mob and, when `attributes` is given, its attribute object.
    virtual HRESULT GetElement(ULONG index, IUnknown** mob, IUnknown** attributes) = 0;

protected:
    ~BinIF() = default;
};

// The columns of a bin-like view of an element's children: title, type code
// (the mob element's column, 201 the name), width, style and visibility.
class ViewSettingsIF : public virtual ObjectIF {
public:
    virtual HRESULT GetColumnWidth(ULONG index, LONG* out) = 0;
    virtual HRESULT GetColumnName(ULONG index, std::wstring* out) = 0;
    virtual HRESULT GetColumnCount(LONG* out) = 0;
    virtual HRESULT GetColumnStyle(ULONG index, LONG* out) = 0;
    virtual HRESULT GetColumnType(ULONG index, LONG* out) = 0;
    virtual HRESULT GetColumnVisible(ULONG index, LONG* out) = 0;
    virtual HRESULT GetDisplayMask(LONG* out) = 0;
    virtual HRESULT GetColumnTypeFlag(LONG type, LONG* out) = 0;

protected:
    ~ViewSettingsIF() = default;
};

// The operations of a mob, in the order every layer implements them. Where the
// pieces of the model name one operation twice, the names here are the ones
// the mob base defines; the other names map to them:
//   GetMobTimecode -> GetPositionTimecode     SetTimecodeStart -> SetPosition
//   GetStartTimecode -> GetFirstSlotLengthTimecode
//   GetStartTimecodeRate -> GetEditRateTimecode
//   TestMobProperty -> GetMobUsage            SetMobProperty -> SetMobUsage
//   GetStringAttributeList -> GetUserStringAttributes
//   GetIntAttributeList -> GetUserIntAttributes
//   GetAttributeListNames -> GetUserAttributeNames
//   ContainerIF LookupMob -> GetMob           FileMobIF GetEssenceDescriptor -> GetFileDescriptor
//   ResolveStartTimecode -> GetPositionTimecode
//   ComponentIF GetLength -> GetLengthTimecode    EnumComponentsIF/EnumSegmentsIF Next -> NextOne
//   SourceClipIF GetSourceReference -> GetSourcePosition
// Mob kinds (GetMobKind): 1 tape, 2 file, 3 master, 4 composition, 5 cache,
// 6 file source, 7 film, 8 digital intermediate.
class MobIF : public virtual ObjectIF {
public:
    virtual HRESULT GetName(std::wstring* out) = 0;
    virtual HRESULT GetSourceName(std::wstring* out) = 0;
    virtual HRESULT SetName(const wchar_t* name) = 0;
    virtual HRESULT GetMobID(MobID* out) = 0;
    virtual HRESULT SetMobID(const MobID& id) = 0;
    virtual HRESULT GetMobKind(LONG* out) = 0;
    // Seconds since 1970-01-01 00:00 UTC of the stored local time.
    virtual HRESULT GetModTime(LONGLONG* out) = 0;
    virtual HRESULT GetCreateTime(LONGLONG* out) = 0;
    // Frame-rate kinds: 0 none, 1 for 24, 2 for 30 and 30000/1001, 3 for 25.
    virtual HRESULT SetFrameRateKind(LONG kind) = 0;
    virtual HRESULT GetFrameRateKind(LONG* out) = 0;
    virtual HRESULT GetEditRateTimecode(TimeCode* out) = 0;
    virtual HRESULT GetEditRate(LONG* numerator, LONG* denominator) = 0;
    virtual HRESULT SetEditRate(LONG numerator, LONG denominator) = 0;
    virtual HRESULT GetMarkIn(LONGLONG* out) = 0;
    virtual HRESULT SetMarkIn(LONGLONG position) = 0;
    virtual HRESULT GetMarkOut(LONGLONG* out) = 0;
    virtual HRESULT SetMarkOut(LONGLONG position) = 0;
    virtual HRESULT GetUserStringAttributes(std::map<std::wstring, std::wstring>* out, const std::wstring& list) = 0;
    virtual HRESULT GetUserIntAttributes(std::map<std::wstring, LONGLONG>* out, const std::wstring& list) = 0;
    virtual HRESULT GetUserAttributeNames(std::vector<std::wstring>* out) = 0;
    virtual HRESULT GetMobAttribute(const std::wstring& name, std::wstring* out) = 0;
    virtual HRESULT GetCamroll(std::wstring* out) = 0;
    virtual HRESULT GetScene(std::wstring* out) = 0;
    virtual HRESULT GetLabroll(std::wstring* out) = 0;
    virtual HRESULT GetTake(std::wstring* out) = 0;
    virtual HRESULT GetShootDate(std::wstring* out) = 0;
    virtual HRESULT GetSoundroll(std::wstring* out) = 0;
    virtual HRESULT GetTapeID(std::wstring* out) = 0;
    virtual HRESULT GetCamera(std::wstring* out) = 0;
    virtual HRESULT GetLUT(std::wstring* out) = 0;
    virtual HRESULT GetEdgecodeStart1(LONGLONG* out) = 0;
    virtual HRESULT GetEdgecodeStart2(LONGLONG* out) = 0;
    virtual HRESULT GetStart(LONGLONG* out) = 0;
    virtual HRESULT GetEnd(LONGLONG* out) = 0;
    virtual HRESULT GetStartEndTimecodes(LONG frameRate, LONG ignored, TimeCode* start, TimeCode* end) = 0;
    virtual HRESULT GetComments(std::wstring* out) = 0;
    virtual HRESULT GetSourceComments(std::wstring* out) = 0;
    virtual HRESULT GetTapeSlotPhysicalNumber(SlotIF* slot, ULONG* out) = 0;
    // The walkers hand out the mob reached with one reference; the slot out may be null.
    virtual HRESULT FindTapeMob(ULONG slotID, MobIF** out, ULONG* outSlotID) = 0;
    virtual HRESULT FindOriginalSourceMob(ULONG slotID, MobIF** out, ULONG* outSlotID) = 0;
    virtual HRESULT GetSourceAudioChannel(SlotIF* slot, ULONG* outSlotNumber, LONG* outFormulation,
                                          FileMobIF** outFileMob) = 0;
    virtual HRESULT FindSourceMob(ULONG slotID, MasterMobIF** out, ULONG* outSlotID) = 0;
    // One step down the source chain: S_OK with the source, 1 at the end of the chain.
    virtual HRESULT FindSource(TimeCode* position, ULONG* slotID, MobIF** outSource, TimeCode* outOffset) = 0;
    virtual HRESULT GetMobIDString(std::wstring* out) = 0;
    virtual HRESULT SetMobIDFromString(const std::wstring& text) = 0;
    // Usage values: 0 top level, 2 subclip, 3 template, 7 adjusted clip; 4 and 5 vendor only.
    virtual HRESULT SetMobUsage(LONG usage) = 0;
    virtual HRESULT GetMobUsage(LONG* out) = 0;
    virtual HRESULT HasMultipleSources(bool* out) = 0;
    virtual HRESULT GetSlotIDs(std::vector<ULONG>* out) = 0;
    virtual HRESULT GetVideoSlotIDs(std::vector<ULONG>* out) = 0;
    virtual HRESULT GetAudioSlotIDs(std::vector<ULONG>* out) = 0;
    // The picture slot identifiers followed by the sound slot identifiers.
    virtual HRESULT GetMediaSlotIDs(std::vector<ULONG>* out) = 0;
    virtual HRESULT GetTimecodeSlotIDs(std::vector<ULONG>* out) = 0;
    virtual HRESULT GetEdgecodeSlotIDs(std::vector<ULONG>* out) = 0;
    // Kinds: 0 picture, 1 sound.
    virtual HRESULT LookupSlotByPhysicalNumber(ULONG number, LONG kind, SlotIF** out) = 0;
    virtual HRESULT LookupSlotByID(ULONG slotID, SlotIF** out) = 0;
    virtual HRESULT GetSlotAt(LONG index, SlotIF** out) = 0;
    virtual HRESULT GetSlots(EnumSlotsIF** out) = 0;
    // Gives the slot the mob's next slot identifier and appends it.
    virtual HRESULT AppendSlot(SlotIF* slot) = 0;
    virtual HRESULT OffsetToTimecode(LONG frameRate, LONG alternate, TimeCode* outOffset, TimeCode* outTimecode) = 0;
    virtual HRESULT SetPosition(const TimeCode& position) = 0;
    virtual HRESULT GetPositionTimecode(LONG frameRate, LONG alternate, TimeCode* out) = 0;
    virtual HRESULT GetFirstSlotLengthTimecode(TimeCode* out) = 0;
    virtual LONG IsAdjustedClipSlot(SlotIF* slot) = 0;
    virtual bool IsTapeMob() = 0;
    virtual bool IsFilmMob() = 0;
    virtual bool IsDIMob() = 0;

    // The object's string attributes of the default list "_ALL_OBJECT_ATTRS",
    // reached through the mob.
    virtual HRESULT SetStringAttribute(const wchar_t* name, const wchar_t* text) = 0;
    virtual HRESULT GetStringAttribute(const wchar_t* name, std::wstring* out) = 0;

protected:
    ~MobIF() = default;
};

class CompositionMobIF : public virtual MobIF {
public:
    virtual HRESULT Initialize(IUnknown* aafMob, IUnknown* context, ContainerIF* container) = 0;
    virtual HRESULT GetTapeID(std::wstring* out) = 0;
    virtual HRESULT SetTapeID(const std::wstring& text) = 0;

protected:
    ~CompositionMobIF() = default;
};

class MasterMobIF : public virtual MobIF {
public:
    virtual HRESULT Initialize(IUnknown* aafMob, IUnknown* context, ContainerIF* container) = 0;
    virtual HRESULT GetTapeMob(TapeMobIF** out) = 0;
    // A new clip-list entry the caller deletes.
    virtual HRESULT GetFilelist(Filelist** out) = 0;
    // `dataDefinition` is the 16-byte identifier of the track's data definition.
    virtual HRESULT GetFileDescriptor(const GUID* dataDefinition, ULONG physicalNumber, ULONG choice,
                                      FileDescriptorIF** out) = 0;
    // The entries of the attribute list "_IMPORTSETTING".
    virtual HRESULT GetDominance(LONG* out) = 0;
    virtual HRESULT GetAspect(LONG* out) = 0;
    virtual HRESULT GetImportAspect(LONG* out) = 0;
    virtual HRESULT GetColorLevel(LONG* out) = 0;
    virtual HRESULT GetInvertAlpha(LONG* out) = 0;
    virtual HRESULT GetFormat(LONG* out) = 0;
    virtual HRESULT SetImportPictSeq(LONG flag) = 0;
    virtual HRESULT GetImportPictSeq(LONG* out) = 0;
    virtual HRESULT SetIgnoreAlpha(LONG flag) = 0;
    virtual HRESULT GetIgnoreAlpha(LONG* out) = 0;
    virtual HRESULT SetAutoDither(LONG flag) = 0;
    virtual HRESULT GetAutoDither(LONG* out) = 0;
    virtual HRESULT SetFitToFrame(LONG flag) = 0;
    virtual HRESULT GetFitToFrame(LONG* out) = 0;
    virtual HRESULT SetPreserveAspect(LONG flag) = 0;
    virtual HRESULT GetPreserveAspect(LONG* out) = 0;
    virtual HRESULT SetCenterImage(LONG flag) = 0;
    virtual HRESULT GetCenterImage(LONG* out) = 0;
    virtual HRESULT SetCvtFrameRate(LONG flag) = 0;
    virtual HRESULT GetCvtFrameRate(LONG* out) = 0;
    virtual HRESULT GetPremultiply(LONG* out) = 0;
    virtual HRESULT GetCombineAlpha(LONG* out) = 0;

protected:
    ~MasterMobIF() = default;
};

class FileMobIF : public virtual MobIF {
public:
    virtual HRESULT Initialize(IUnknown* aafMob, IUnknown* context, ContainerIF* container) = 0;
    virtual HRESULT GetFileDescriptor(FileDescriptorIF** out) = 0;
    // A "file:///" URL as FileURL makes it; empty or "file:///" leaves no locator.
    virtual HRESULT SetURL(std::wstring url) = 0;
    virtual HRESULT GetFilePath(std::wstring* out) = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual bool IsAppCode9() = 0;
    // A new record the caller deletes.
    virtual HRESULT GetFileVitals(FileVitals** out) = 0;
    virtual HRESULT GetAudioLowestSampleRate(LONG* out) = 0;
    virtual HRESULT GetAudioLowestSampleSize(LONG* out) = 0;
    virtual HRESULT GetOriginalFileMobID(tagHJUMID* out) = 0;

protected:
    ~FileMobIF() = default;
};

class FileSourceMobIF : public virtual FileMobIF {
public:
    virtual HRESULT GetFileSourceDescriptor(FileSourceDescriptorIF** out) = 0;
    // The settings of the file source descriptor in one call: the descriptor
    // flag, the pixel ratio, the top field and the graphic levels.
    virtual HRESULT SetSourceSettings(BOOL descriptorFlag, Rational sampleRate, LONG dominance,
                                      BOOL colourLevelFlag) = 0;

protected:
    ~FileSourceMobIF() = default;
};

// A file source mob of kind 5 whose descriptor keeps the cache settings; the
// settings operations forward to that descriptor.
class CacheMobIF : public virtual FileSourceMobIF {
public:
    virtual HRESULT GetCacheDescriptor(CacheDescriptorIF** out) { return out ? E_NOTIMPL : E_POINTER; }
    virtual HRESULT SetProcessingResolution(ULONG) { return E_NOTIMPL; }
    virtual HRESULT GetProcessingResolution(ULONG*) { return E_NOTIMPL; }
    virtual HRESULT SetPrecisionMatchMode(ULONG) { return E_NOTIMPL; }
    virtual HRESULT GetPrecisionMatchMode(ULONG*) { return E_NOTIMPL; }
    virtual HRESULT GetExport(ULONG*) { return E_NOTIMPL; }
    virtual HRESULT SetExport(ULONG) { return E_NOTIMPL; }
    // The three settings of a description at once: resolution, match mode, export.
    virtual HRESULT SetCacheValues(LONG first, LONG second, BOOL flag)
    {
        HRESULT hr = SetProcessingResolution(static_cast<ULONG>(first));
        if (SUCCEEDED(hr))
            hr = SetPrecisionMatchMode(static_cast<ULONG>(second));
        if (SUCCEEDED(hr))
            hr = SetExport(flag ? 1u : 0u);
        return hr;
    }

protected:
    ~CacheMobIF() = default;
};

class TapeMobIF : public virtual MobIF {
public:
    virtual HRESULT Initialize(IUnknown* aafMob, IUnknown* context, ContainerIF* container) = 0;
    // A new record the caller deletes; null when the mob has none.
    virtual HRESULT GetTapeVitals(TapeVitals** out) = 0;

protected:
    ~TapeMobIF() = default;
};

// A roll of film: a source mob known by its edge code, with no timecode of its own.
class FilmMobIF : public virtual MobIF {
public:
    virtual HRESULT Initialize(IUnknown* aafMob, IUnknown* context, ContainerIF* container) = 0;
    // The edge code of the mob's first edge-code slot; E_FAIL when it has none.
    virtual HRESULT GetEdgeCode(EdgeCode* out) = 0;

protected:
    ~FilmMobIF() = default;
};

class DIMobIF : public virtual MobIF {
public:
    virtual HRESULT InitializeFromSourceMob(IUnknown* aafMob, IUnknown* context, ContainerIF* container) = 0;

protected:
    ~DIMobIF() = default;
};

// Interfaces of the objects inside a mob. Operations a layer does not offer
// answer E_NOTIMPL, which callers take as "not available"; the AAF layer
// implements all of them, other layers and test stand-ins only what they use.
class MobObjectIF : public virtual ObjectIF {
public:
    // The timeline slot whose segment tree holds the object, and the component
    // that directly contains it; both counted, both may be null.
    virtual HRESULT SetOwnerSlot(TimelineSlotIF*) { return E_NOTIMPL; }
    virtual HRESULT GetOwnerSlot(TimelineSlotIF** out) { return out ? E_NOTIMPL : E_POINTER; }
    virtual HRESULT SetParentComponent(ComponentIF*) { return E_NOTIMPL; }
    virtual HRESULT GetParentComponent(ComponentIF** out) { return out ? E_NOTIMPL : E_POINTER; }

protected:
    ~MobObjectIF() = default;
};

// Data kinds of components and slots: 0 picture, 1 sound, 2 timecode, 3 edge code.
class ComponentIF : public virtual MobObjectIF {
public:
    // The length as a timecode at `fps`.
    virtual HRESULT GetLengthTimecode(int, TimeCode*) { return E_NOTIMPL; }
    virtual HRESULT GetDataKind(LONG*) { return E_NOTIMPL; }
    // Byte attributes: the object's own list, or a named list ("_ALL_OBJECT_ATTRS" is the own list).
    virtual HRESULT GetAttributeData(const wchar_t*, ULONG, BYTE*) { return E_NOTIMPL; }
    virtual HRESULT GetListAttributeData(const wchar_t*, const wchar_t*, ULONG, BYTE*) { return E_NOTIMPL; }
    virtual HRESULT GetAttributeDataSize(const wchar_t*, ULONG*) { return E_NOTIMPL; }
    virtual HRESULT GetListAttributeDataSize(const wchar_t*, const wchar_t*, ULONG*) { return E_NOTIMPL; }
    virtual HRESULT SetAttributeData(const wchar_t*, ULONG, const BYTE*) { return E_NOTIMPL; }
    virtual HRESULT SetListAttributeData(const wchar_t*, const wchar_t*, ULONG, const BYTE*) { return E_NOTIMPL; }

protected:
    ~ComponentIF() = default;
};

class SegmentIF : public virtual ComponentIF {
protected:
    ~SegmentIF() = default;
};

class SlotIF : public virtual ObjectIF {
public:
    virtual HRESULT GetSegment(SegmentIF**) { return E_NOTIMPL; }
    // The segment's length at the slot's edit rate.
    virtual HRESULT GetLengthTimecode(TimeCode*) { return E_NOTIMPL; }
    virtual HRESULT GetSlotID(ULONG* out) = 0;
    virtual HRESULT GetPhysicalNumber(ULONG*) { return E_NOTIMPL; }
    // The 1-based place of the slot among its mob's slots of its data kind.
    virtual HRESULT GetTrackNumber(ULONG*) { return E_NOTIMPL; }
    // Sets the physical track number and names the slot "V", "A", "TC", "EC"
    // (or "XX") by the data kind, followed by the number.
    virtual HRESULT SetPhysicalNumberAndName(ULONG number, LONG kind) = 0;
    virtual HRESULT SetPhysicalNumber(ULONG) { return E_NOTIMPL; }
    virtual bool IsPicture() { return false; }
    virtual bool IsSound() { return false; }
    // The first component becomes the slot's segment; later ones go after it in a sequence.
    virtual HRESULT AppendComponent(ComponentIF* component) = 0;
    virtual HRESULT GetName(std::wstring*) { return E_NOTIMPL; }
    virtual HRESULT SetName(const wchar_t* name) = 0;
    // The mob that holds the slot, counted.
    virtual HRESULT SetMob(MobIF*) { return E_NOTIMPL; }
    virtual HRESULT GetMob(MobIF** out) { return out ? E_NOTIMPL : E_POINTER; }

protected:
    ~SlotIF() = default;
};

class TimelineSlotIF : public virtual SlotIF {
public:
    virtual HRESULT GetEditRate(Rational* out) = 0;
    // 00:00:00:00 at the edit rate rounded up to whole frames a second.
    virtual HRESULT GetEditRateTimecode(TimeCode*) { return E_NOTIMPL; }
    virtual HRESULT GetOrigin(LONGLONG* out) = 0;
    // Where a position (and an optional length) meets the slot's first source clip.
    virtual HRESULT LocateSourceClip(const TimeCode&, TimeCode*, TimeCode*, TimeCode*) { return E_NOTIMPL; }
    // The component that covers a position, then those it resolves to; one reference each.
    virtual HRESULT GetComponentChainAt(const TimeCode&, LONGLONG, std::vector<ComponentIF*>*, TimeCode*)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT GetMarkIn(LONGLONG*) { return E_NOTIMPL; }
    virtual HRESULT SetMarkIn(LONGLONG) { return E_NOTIMPL; }
    virtual HRESULT GetMarkOut(LONGLONG*) { return E_NOTIMPL; }
    virtual HRESULT SetMarkOut(LONGLONG) { return E_NOTIMPL; }
    // Adjusts `position` (a copy of which is `original`) on a group composition's slot.
    virtual HRESULT MapCompositionPosition(const TimeCode&, TimeCode*, LONG, LONG) { return E_NOTIMPL; }

protected:
    ~TimelineSlotIF() = default;
};

class EventSlotIF : public virtual SlotIF {
protected:
    ~EventSlotIF() = default;
};

// A mob's timeline slots, in order; NextOne fails at the end.
class EnumSlotsIF : public virtual ObjectIF {
public:
    virtual HRESULT Reset() = 0;
    virtual HRESULT NextOne(SlotIF** out) = 0;
    virtual HRESULT SetMob(MobIF* mob) = 0;
    virtual HRESULT GetMob(MobIF** out) = 0;

protected:
    ~EnumSlotsIF() = default;
};

class TransitionIF : public virtual ComponentIF {
public:
    virtual HRESULT GetOperationGroup(OperationGroupIF** out) = 0;

protected:
    ~TransitionIF() = default;
};

class SequenceIF : public virtual SegmentIF {
public:
    virtual HRESULT GetComponents(EnumComponentsIF**) { return E_NOTIMPL; }
    virtual HRESULT GetComponentAt(ULONG, ComponentIF**) { return E_NOTIMPL; }
    virtual HRESULT CountComponents(ULONG*) { return E_NOTIMPL; }
    virtual HRESULT AppendComponent(ComponentIF* component) = 0;

protected:
    ~SequenceIF() = default;
};

class SourceClipIF : public virtual SegmentIF {
public:
    virtual bool IsPicture() { return false; }
    virtual bool IsSound() { return false; }
    virtual HRESULT GetSourcePosition(SourcePosition*) { return E_NOTIMPL; }
    // The master mob, or the tape mob (else the deepest mob), down the chain.
    virtual HRESULT GetMasterMob(MasterMobIF**) { return E_NOTIMPL; }
    virtual HRESULT GetPhysicalSourceMob(MobIF**) { return E_NOTIMPL; }
    // At `fps`: the source timecodes, and the offset range, where the chain ends.
    virtual HRESULT GetSourceTimecodes(int, TimeCode*, TimeCode*) { return E_NOTIMPL; }
    virtual HRESULT GetSourceRange(int, TimeCode*, TimeCode*) { return E_NOTIMPL; }
    virtual HRESULT GetFades(int, TimeCode*, TimeCode*) { return E_NOTIMPL; }
    virtual HRESULT ResolveRef(MobIF**) { return E_NOTIMPL; }
    // One step down the chain: position, offset and length travel in and out.
    virtual HRESULT FollowReference(TimeCode*, TimeCode*, TimeCode*, MobIF**, SourceClipIF**) { return E_NOTIMPL; }
    virtual HRESULT SetFxTree(const MobID&) { return E_NOTIMPL; }
    virtual HRESULT GetFxTree(MobID*) { return E_NOTIMPL; }
    // An edit rate that replaces the slot's (1/1: none); not written to the file.
    virtual HRESULT SetEditRate(LONG, LONG) { return E_NOTIMPL; }

protected:
    ~SourceClipIF() = default;
};

class SourceRefIF : public virtual SegmentIF {
public:
    virtual HRESULT LookupSourceMob(MobIF**) { return E_NOTIMPL; }
    virtual HRESULT GetSourcePosition(SourcePosition*) { return E_NOTIMPL; }

protected:
    ~SourceRefIF() = default;
};

class FillerIF : public virtual SegmentIF {
public:
    virtual HRESULT SetFxTree(const MobID&) { return E_NOTIMPL; }
    virtual HRESULT GetFxTree(MobID*) { return E_NOTIMPL; }

protected:
    ~FillerIF() = default;
};

class TimecodeIF : public virtual SegmentIF {
public:
    virtual HRESULT GetTimecode(TimeCode*) { return E_NOTIMPL; }

protected:
    ~TimecodeIF() = default;
};

class EdgecodeIF : public virtual SegmentIF {
public:
    // Binds a new AAF edge-code segment of `*length` edit units and writes the edge code into it.
    virtual HRESULT InitializeEdgecode(IUnknown*, ContainerIF*, const LONGLONG*, const EdgeCode&) { return E_NOTIMPL; }
    virtual HRESULT GetEdgeCode(EdgeCode*) { return E_NOTIMPL; }

protected:
    ~EdgecodeIF() = default;
};

class PulldownIF : public virtual SegmentIF {
public:
    virtual HRESULT GetInputSegment(SegmentIF**) { return E_NOTIMPL; }
    virtual HRESULT GetPhaseFrame(LONG*) { return E_NOTIMPL; }
    virtual HRESULT GetInputEditRate(TimeCode*) { return E_NOTIMPL; }

protected:
    ~PulldownIF() = default;
};

class SelectorIF : public virtual SegmentIF {
public:
    virtual HRESULT GetSelectedSegment(SegmentIF**) { return E_NOTIMPL; }
    virtual HRESULT SetSelectedSegment(SegmentIF*) { return E_NOTIMPL; }
    virtual HRESULT AppendAlternateSegment(SegmentIF*) { return E_NOTIMPL; }
    virtual HRESULT GetNumAlternateSegments(LONG*) { return E_NOTIMPL; }
    virtual HRESULT GetAlternateSegments(EnumSegmentsIF**) { return E_NOTIMPL; }
    virtual HRESULT RemoveAlternateSegment(SegmentIF*) { return E_NOTIMPL; }

protected:
    ~SelectorIF() = default;
};

class EssenceGroupIF : public virtual SegmentIF {
public:
    virtual HRESULT CountChoices(ULONG*) { return E_NOTIMPL; }
    virtual HRESULT GetChoiceAt(ULONG, SegmentIF**) { return E_NOTIMPL; }
    virtual HRESULT AppendChoice(SegmentIF*) { return E_NOTIMPL; }

protected:
    ~EssenceGroupIF() = default;
};

class NestedScopeIF : public virtual SegmentIF {
public:
    virtual HRESULT GetSegments(EnumSegmentsIF**) { return E_NOTIMPL; }
    virtual HRESULT AppendSegment(SegmentIF*) { return E_NOTIMPL; }

protected:
    ~NestedScopeIF() = default;
};

class ScopeRefIF : public virtual SegmentIF {
public:
    virtual HRESULT GetRelativeScope(ULONG*) { return E_NOTIMPL; }
    virtual HRESULT GetRelativeSlot(ULONG*) { return E_NOTIMPL; }

protected:
    ~ScopeRefIF() = default;
};

class OperationGroupIF : public virtual SegmentIF {
public:
    virtual HRESULT AppendInputSegment(SegmentIF* segment) = 0;
    virtual HRESULT CountInputSegments(ULONG*) { return E_NOTIMPL; }
    // The effect's rendered clip; a failure when it has none.
    virtual HRESULT GetRender(SourceClipIF**) { return E_NOTIMPL; }
    // What a walk down a segment tree asks of an effect.
    virtual HRESULT IsTimeWarp(BOOL*) { return E_NOTIMPL; }
    virtual HRESULT GetInputSegmentAt(ULONG, SegmentIF**) { return E_NOTIMPL; }
    // The effect as a number of the effect-number map (0 for one it lacks), as
    // its operation definition and as the effect library's display name.
    virtual HRESULT GetEffectNumber(LONG*) { return E_NOTIMPL; }
    virtual HRESULT GetOperationDefID(GUID*) { return E_NOTIMPL; }
    virtual HRESULT GetEffectName(std::wstring*) { return E_NOTIMPL; }
    // A parameter by its definition; a packed field is cut out of its stored parent.
    virtual HRESULT LookupParameter(const GUID&, ParameterIF** out) { return out ? E_NOTIMPL : E_POINTER; }
    virtual HRESULT AddParameter(ParameterIF*) { return E_NOTIMPL; }
    // The maker's effect identifier text; S_FALSE, text kept, when the effect has none.
    virtual HRESULT GetEffectID(std::wstring*) { return E_NOTIMPL; }
    // The maker's stamps, each a constant parameter made by the owning container.
    virtual HRESULT SetEffectID(const wchar_t*) { return E_NOTIMPL; }
    virtual HRESULT SetSelected(LONG) { return E_NOTIMPL; }
    virtual HRESULT SetParamByteOrder(WORD) { return E_NOTIMPL; }
    virtual HRESULT SetEnableKeyFlag(BYTE) { return E_NOTIMPL; }
    virtual HRESULT SetGlobalKeyFrame() { return E_NOTIMPL; }
    virtual HRESULT SetLevel(Rational) { return E_NOTIMPL; }
    // A matte key over fill and matte clips of tracks 1 and 2 of one source, alike in start and length.
    virtual bool IsAlphaMatteKey() { return false; }
    virtual HRESULT GetParameters(EnumParametersIF** out) { return out ? E_NOTIMPL : E_POINTER; }

protected:
    ~OperationGroupIF() = default;
};

class EnumComponentsIF : public virtual MobObjectIF {
public:
    virtual HRESULT Reset() = 0;
    virtual HRESULT NextOne(ComponentIF** out) = 0;

protected:
    ~EnumComponentsIF() = default;
};

class EnumSegmentsIF : public virtual MobObjectIF {
public:
    virtual HRESULT Reset() = 0;
    virtual HRESULT NextOne(SegmentIF** out) = 0;

protected:
    ~EnumSegmentsIF() = default;
};

// An effect parameter's value. The fixed-size forms read records of the
// effect library's parameter layouts; the integer and double forms convert by
// the parameter's type. The positioned forms read one control point of a
// varying value, the position being its index, and write its time into
// `detail` (which must not be null); a constant value answers E_FAIL there.
class ParameterIF : public virtual ObjectIF {
public:
    virtual HRESULT CountControlPoints(ULONG* out) = 0;
    virtual HRESULT GetValueSize(ULONG* out) = 0;
    // One of twelve type identifiers, the null identifier for any other type.
    virtual HRESULT GetTypeID(GUID* out) = 0;
    virtual HRESULT GetParameterDefinitionID(GUID* out) = 0;

    virtual HRESULT GetValueAt296(LONGLONG position, Rational* detail, BYTE* buffer) = 0;
    virtual HRESULT GetValueAt88(LONGLONG position, Rational* detail, BYTE* buffer) = 0;
    virtual HRESULT GetValueAt(LONGLONG position, Rational* detail, ULONG size, BYTE* buffer) = 0;
    virtual HRESULT GetValueAt16(LONGLONG position, Rational* detail, BYTE* buffer) = 0;
    virtual HRESULT GetValueAt32(LONGLONG position, Rational* detail, BYTE* buffer) = 0;
    virtual HRESULT GetValueAt24(LONGLONG position, Rational* detail, BYTE* buffer) = 0;
    virtual HRESULT GetValueAt4(LONGLONG position, Rational* detail, BYTE* buffer) = 0;
    virtual HRESULT GetInt32AtA(LONGLONG position, Rational* detail, LONG* out) = 0;
    virtual HRESULT GetInt32AtB(LONGLONG position, Rational* detail, LONG* out) = 0;
    virtual HRESULT GetValueAt8(LONGLONG position, Rational* detail, BYTE* buffer) = 0;
    virtual HRESULT GetDoubleAt(LONGLONG position, Rational* detail, double* out) = 0;

    virtual HRESULT GetValue296(BYTE* buffer) = 0;
    virtual HRESULT GetValue88(BYTE* buffer) = 0;
    virtual HRESULT GetValue(ULONG size, BYTE* buffer) = 0;
    virtual HRESULT GetValue16(BYTE* buffer) = 0;
    virtual HRESULT GetValue32(BYTE* buffer) = 0;
    virtual HRESULT GetValue24(BYTE* buffer) = 0;
    virtual HRESULT GetValue4(BYTE* buffer) = 0;
    virtual HRESULT GetInt32A(LONG* out) = 0;
    virtual HRESULT GetInt32B(LONG* out) = 0;
    virtual HRESULT GetValue8(BYTE* buffer) = 0;
    virtual HRESULT GetDouble(double* out) = 0;

protected:
    ~ParameterIF() = default;
};

class EnumParametersIF : public virtual MobObjectIF {
public:
    // `flag` is the value flag handed to every parameter made; `id` is kept, unused.
    virtual HRESULT InitializeEnumerator(IUnknown* aafEnumerator, ContainerIF* container, BYTE flag,
                                         const GUID& id) = 0;
    virtual HRESULT Reset() = 0;
    // The end of the enumeration is the toolkit's own result, out unwritten.
    virtual HRESULT NextOne(ParameterIF** out) = 0;

protected:
    ~EnumParametersIF() = default;
};

class ConstantValueIF : public virtual ObjectIF {
public:
    // The effect and parameter identifiers pick the effect library's
    // definitions that decode the value; the null effect identifier picks none.
    virtual HRESULT Initialize(IUnknown* aafObject, const GUID& effect, const GUID& parameter, LONG flag) = 0;

protected:
    ~ConstantValueIF() = default;
};

class VaryingValueIF : public virtual ObjectIF {
public:
    virtual HRESULT Initialize(IUnknown* aafObject, const GUID& effect, const GUID& parameter, LONG flag) = 0;
    virtual HRESULT CountControlPoints(ULONG* out) = 0;
    virtual HRESULT GetControlPoints(EnumControlPointsIF** out) = 0;
    virtual HRESULT GetControlPointAt(ULONG index, ControlPointIF** out) = 0;
    virtual HRESULT GetInterpolationDefID(GUID* out) = 0;
    virtual HRESULT AddControlPoint(ControlPointIF* point) = 0;

protected:
    ~VaryingValueIF() = default;
};

// One key frame of a varying value: its time, its stored value and the
// constant parameters attached to it.
class ControlPointIF : public virtual ObjectIF {
public:
    virtual HRESULT Initialize(IUnknown* aafObject) = 0;
    virtual HRESULT GetTime(Rational* out) = 0;
    // The byte count must be the stored size (E_INVALIDARG otherwise).
    virtual HRESULT GetValue(ULONG size, BYTE* buffer) = 0;
    virtual HRESULT GetValueSize(ULONG* out) = 0;
    // S_FALSE, out untouched, when the point carries no such parameter.
    virtual HRESULT LookupPointParameter(const GUID& parameter, ParameterIF** out) = 0;

protected:
    ~ControlPointIF() = default;
};

class EnumControlPointsIF : public virtual ObjectIF {
public:
    virtual HRESULT Initialize(IUnknown* aafEnumerator) = 0;
    virtual HRESULT Reset() = 0;
    // The end of the list is the toolkit's own result.
    virtual HRESULT NextOne(ControlPointIF** out) = 0;

protected:
    ~EnumControlPointsIF() = default;
};

class PropertyValueIF : public virtual ObjectIF {
public:
    // The toolkit's type category of the value's type; 0 on failure.
    virtual HRESULT GetValueTypeCategory(LONG* out) = 0;
    virtual HRESULT GetValueTypeAUID(GUID* out) = 0;
    // The container's type object for the value's type (stream types only).
    virtual HRESULT GetValueTypeObject(const GUID& iid, void** out) = 0;
    virtual HRESULT IsValueTypeDefined(LONG* out) = 0;

protected:
    ~PropertyValueIF() = default;
};

// The stream type: reads the bytes of a stream-typed property value. The
// writing operations answer E_NOTIMPL.
class StreamTypeIF : public virtual ObjectIF {
public:
    virtual HRESULT GetSize(PropertyValueIF* value, LONGLONG* out) = 0;
    virtual HRESULT SetSize(PropertyValueIF* value, LONGLONG size) = 0;
    virtual HRESULT GetPosition(PropertyValueIF* value, LONGLONG* out) = 0;
    virtual HRESULT SetPosition(PropertyValueIF* value, LONGLONG position) = 0;
    virtual HRESULT Read(PropertyValueIF* value, ULONG size, BYTE* buffer, ULONG* bytesRead) = 0;
    virtual HRESULT Write(PropertyValueIF* value, ULONG size, const BYTE* buffer) = 0;
    virtual HRESULT Append(PropertyValueIF* value, ULONG size, const BYTE* buffer) = 0;

protected:
    ~StreamTypeIF() = default;
};

class EssenceDescriptorIF : public virtual ObjectIF {
protected:
    ~EssenceDescriptorIF() = default;
};

class FileDescriptorIF : public virtual EssenceDescriptorIF {
public:
    virtual HRESULT GetSampleRate(Rational*) { return E_NOTIMPL; }
    virtual HRESULT SetLength(LONGLONG length) = 0;
    // The container format becomes the AAF-KLV container of the file's dictionary.
    virtual HRESULT SetContainerFormatAAFKLV() = 0;

    virtual HRESULT GetLength(LONGLONG* out) = 0;

protected:
    ~FileDescriptorIF() = default;
};

class FileSourceDescriptorIF : public virtual EssenceDescriptorIF {
public:
    // `owner`, when given, must be a file mob.
    virtual HRESULT Initialize(IUnknown* aafDescriptor, UnknownIF* owner, ContainerIF* container) = 0;
    // Getters of absent properties write the default (4/3 for the pixel ratio, else 0) and answer 1.
    virtual HRESULT GetPremultAlpha(ULONG* out) = 0;
    virtual HRESULT SetPremultAlpha(ULONG value) = 0;
    virtual HRESULT GetPixelRatio(Rational* out) = 0;
    virtual HRESULT SetPixelRatio(Rational value) = 0;
    virtual HRESULT GetTopField(LONG* out) = 0;
    virtual HRESULT SetTopField(LONG value) = 0;
    virtual HRESULT GetGraphicLevels(ULONG* out) = 0;
    virtual HRESULT SetGraphicLevels(ULONG value) = 0;

protected:
    ~FileSourceDescriptorIF() = default;
};

// The three settings of a cache source, unsigned 32-bit values. "Export" has its getter first.
class CacheDescriptorIF : public virtual FileSourceDescriptorIF {
public:
    // `owner`, when given, must be a file source mob.
    virtual HRESULT InitializeForMob(IUnknown* aafDescriptor, UnknownIF* owner, ContainerIF* container) = 0;
    virtual HRESULT SetProcessingResolution(ULONG value) = 0;
    virtual HRESULT GetProcessingResolution(ULONG* out) = 0;
    virtual HRESULT SetPrecisionMatchMode(ULONG value) = 0;
    virtual HRESULT GetPrecisionMatchMode(ULONG* out) = 0;
    virtual HRESULT GetExport(ULONG* out) = 0;
    virtual HRESULT SetExport(ULONG value) = 0;

protected:
    ~CacheDescriptorIF() = default;
};

class DIDescriptorIF : public virtual EssenceDescriptorIF {
public:
    // The owning mob is not used.
    virtual HRESULT InitializeForMob(IUnknown* aafDescriptor, MobIF* owner, ContainerIF* container) = 0;

protected:
    ~DIDescriptorIF() = default;
};

class DigitalImageDescriptorIF : public virtual FileDescriptorIF {
public:
    virtual HRESULT SetAlignmentFactor(LONG factor) = 0;
    virtual HRESULT SetImageSize(LONG size) = 0;
    virtual HRESULT SetAspectRatio(Rational ratio) = 0;
    virtual HRESULT SetStoredView(LONG width, LONG height) = 0;
    virtual HRESULT SetSampledView(LONG x, LONG y, LONG width, LONG height) = 0;
    virtual HRESULT SetDisplayView(LONG x, LONG y, LONG width, LONG height) = 0;
    virtual HRESULT SetFieldDominance(LONG dominance) = 0;
    virtual HRESULT SetFramePadding(LONG padding) = 0;
    virtual HRESULT GetFramePadding(LONG* out) = 0;
    virtual HRESULT SetCompressionID(ULONG id) = 0;
    // The four values the descriptor derives for writing from the container
    // kind, the compression and whether the picture is NTSC.
    virtual HRESULT ComputeWriterValues(LONG containerKind, ULONG compression, BOOL ntsc, LONG out[4]) = 0;
    virtual HRESULT SetWriterValues(const LONG values[4]) = 0;
    virtual HRESULT SetFrameLayout(LONG layout) = 0;
    virtual HRESULT SetVideoLineMap(ULONG count, const LONG* values) = 0;

    // Reading; an optional property the descriptor lacks gives a failure.
    virtual HRESULT GetAlignmentFactor(LONG* out) = 0;
    virtual HRESULT GetAspectRatio(Rational* out) = 0;
    virtual HRESULT GetStoredView(LONG* width, LONG* height) = 0;
    virtual HRESULT GetSampledView(LONG* x, LONG* y, LONG* width, LONG* height) = 0;
    virtual HRESULT GetDisplayView(LONG* x, LONG* y, LONG* width, LONG* height) = 0;
    virtual HRESULT GetCompressionID(ULONG* out) = 0;
    virtual HRESULT GetImageSize(LONG* out) = 0;
    virtual HRESULT GetFrameLayout(LONG* out) = 0;
    virtual HRESULT GetVideoLineMapCount(ULONG* out) = 0;
    virtual HRESULT GetVideoLineMap(ULONG count, LONG* values) = 0;
    virtual HRESULT GetFieldDominance(LONG* out) = 0;

protected:
    ~DigitalImageDescriptorIF() = default;
};

class CDCIDescriptorIF : public virtual DigitalImageDescriptorIF {
public:
    virtual HRESULT SetLayoutCode(LONG code) = 0;
    // 16 and 32 bits are written as the codes 253 and 254.
    virtual HRESULT SetComponentWidth(LONG width) = 0;
    virtual HRESULT SetVerticalSubsampling(LONG value) = 0;
    virtual HRESULT SetHorizontalSubsampling(LONG value) = 0;
    virtual HRESULT SetAlphaSampleWidth(LONG value) = 0;
    virtual HRESULT SetFurtherValues(LONG first, LONG second) = 0;
    virtual HRESULT SetColourSiting(LONG siting) = 0;
    virtual HRESULT SetCodingValues(LONG first, LONG second) = 0;
    virtual HRESULT SetResetValues(LONG first, LONG second) = 0;

    virtual HRESULT GetLayoutCode(LONG* out) = 0;
    // As stored: 253 and 254 stand for 16 and 32 bits.
    virtual HRESULT GetComponentWidth(LONG* out) = 0;
    virtual HRESULT GetVerticalSubsampling(LONG* out) = 0;
    virtual HRESULT GetHorizontalSubsampling(LONG* out) = 0;
    virtual HRESULT GetAlphaSampleWidth(LONG* out) = 0;
    virtual HRESULT GetFurtherValues(LONG* first, LONG* second) = 0;
    virtual HRESULT GetColourSiting(LONG* out) = 0;
    virtual HRESULT GetCodingValues(LONG* first, LONG* second) = 0;

protected:
    ~CDCIDescriptorIF() = default;
};

class VornYUVDescriptorIF : public virtual CDCIDescriptorIF {
protected:
    ~VornYUVDescriptorIF() = default;
};

class RGBADescriptorIF : public virtual DigitalImageDescriptorIF {
public:
    // (code, depth) pairs with the codes 'R', 'G', 'B', 'A', 'F', closed by (0, 0).
    virtual HRESULT SetPixelLayout(const std::vector<std::pair<char, LONG>>& layout) = 0;
    virtual HRESULT SetReferenceLevels(const LONG levels[4]) = 0;
    virtual HRESULT SetLastMember(LONG value) = 0;

    virtual HRESULT GetPixelLayout(std::vector<std::pair<char, LONG>>* out) = 0;
    virtual HRESULT GetReferenceLevels(LONG out[4]) = 0;
    virtual HRESULT GetLastMember(LONG* out) = 0;

protected:
    ~RGBADescriptorIF() = default;
};

class S214RGBADescriptorIF : public virtual RGBADescriptorIF {
protected:
    ~S214RGBADescriptorIF() = default;
};

// The run-length descriptor's one value is where the frame index of its
// essence lies (the mob chain reads it as the "run-length value").
class VornRLEDescriptorIF : public virtual DigitalImageDescriptorIF {
public:
    virtual HRESULT GetFrameIndexOffset(LONGLONG* out) = 0;
    virtual HRESULT SetFrameIndexOffset(LONGLONG) { return E_NOTIMPL; }

protected:
    ~VornRLEDescriptorIF() = default;
};

class MDFLDescriptorIF : public virtual FileDescriptorIF {
protected:
    ~MDFLDescriptorIF() = default;
};

class SoundDescriptorIF : public virtual FileDescriptorIF {
public:
    virtual HRESULT GetCodingID(GUID* out) = 0;
    virtual HRESULT GetChannelCount(LONG* out) = 0;
    virtual HRESULT GetSamplingRate(Rational* out) = 0;
    virtual HRESULT GetChannelLayoutCode(LONG* out) = 0;
    virtual HRESULT GetLevels(BYTE* first, BYTE* second) = 0;
    virtual HRESULT GetQuantizationBits(LONG* out) = 0;
    virtual HRESULT GetAverageBitRate(LONG* out) = 0;

protected:
    ~SoundDescriptorIF() = default;
};

class WaveDescriptorIF : public virtual FileDescriptorIF {
public:
    virtual HRESULT GetWaveFormat(WaveFormatRecord* out) = 0;

protected:
    ~WaveDescriptorIF() = default;
};

class PCMDescriptorIF : public virtual SoundDescriptorIF {
public:
    virtual HRESULT SetSamplingRate(Rational rate) = 0;
    virtual HRESULT SetQuantizationBits(LONG bits) = 0;
    virtual HRESULT SetChannelCount(LONG count) = 0;
    virtual HRESULT SetAverageBytesPerSecond(LONG value) = 0;
    virtual HRESULT SetBlockAlign(LONG value) = 0;
    virtual HRESULT SetChannelLayoutCode(LONG code) = 0;
    virtual HRESULT SetPCMByte(BYTE value) = 0;
    virtual HRESULT SetCodingID(const GUID& id) = 0;
    virtual HRESULT SetLevels(BYTE first, BYTE second) = 0;

    virtual HRESULT GetAverageBytesPerSecond(LONG* out) = 0;
    virtual HRESULT GetBlockAlign(LONG* out) = 0;
    virtual HRESULT GetPCMByte(BYTE* out) = 0;

protected:
    ~PCMDescriptorIF() = default;
};

class MPEG2SoundDescriptorIF : public virtual SoundDescriptorIF {
public:
    // Values of coded sound; a value the file does not carry reads as 0 with S_FALSE.
    virtual HRESULT SetBitRate(LONG value) = 0;
    virtual HRESULT GetBitRate(LONG* out) = 0;
    virtual HRESULT SetFrameSize(LONG value) = 0;
    virtual HRESULT GetFrameSize(LONG* out) = 0;
    virtual HRESULT SetSamplesPerFrame(LONG value) = 0;
    virtual HRESULT GetSamplesPerFrame(LONG* out) = 0;
    virtual HRESULT SetDataOffset(LONG value) = 0;
    virtual HRESULT GetDataOffset(LONG* out) = 0;

protected:
    ~MPEG2SoundDescriptorIF() = default;
};

// What WriteToStorageEx takes: the storage, ten values for the essence file
// mob (the last eight are its two 16-byte essence labels) and the container
// handed back, its pointer sign-extended into 64 bits.
struct WriteToStorageExRecord {
    IStorage* storage = nullptr;
    ULONG values[10] = {};
    LONGLONG* outContainer = nullptr;
};

// What WriteWithIndexEntries takes: the container written by WriteToStorageEx,
// the index entries (count records of 32 bytes) and the essence size.
struct WriteWithIndexEntriesRecord {
    ContainerIF* container = nullptr;
    void* second = nullptr;
    ULONG count = 0;
    LONGLONG countHigh = 0;
    LONGLONG essenceSize = 0;
    LONGLONG reserved = 0;
    const BYTE* entries = nullptr;
};

class MobChainInfoIF : public virtual UnknownIF {
public:
    virtual HRESULT InitializeFromFile(const wchar_t* path) = 0;
    virtual HRESULT InitializeFromStorage(IStorage* storage) = 0;
    virtual HRESULT HasChannels(BOOL* out) = 0;
    virtual HRESULT GetPictureFormatOfFile(const wchar_t* path, void* record) = 0;
    virtual HRESULT GetPictureFormatOfStorage(IStorage* storage, void* record) = 0;
    virtual HRESULT GetSoundFormatOfStorage(IStorage* storage, void* record) = 0;
    virtual HRESULT WriteToStorage(IStorage* storage) = 0;
    virtual HRESULT WriteToFile(const wchar_t* path, LONG option) = 0;
    virtual HRESULT CreatePlaylistFromFile(const wchar_t* path, PlaylistIF** out) = 0;
    virtual HRESULT WriteToStorageEx(WriteToStorageExRecord* record) = 0;
    virtual HRESULT WriteWithIndexEntries(WriteWithIndexEntriesRecord* record) = 0;
    virtual HRESULT GetFirstContainerValue(LONGLONG* out) = 0;
    virtual HRESULT GetSecondContainerValue(LONGLONG* out) = 0;
    virtual const BYTE* GetIndexEntries() = 0;
    virtual HRESULT SetClipName(const wchar_t* name) = 0;
    virtual HRESULT SetClipID(const MobID& id) = 0;
    virtual std::wstring GetClipName() = 0;
    virtual MobID GetClipID() = 0;
    virtual HRESULT SetTapeName(const wchar_t* name) = 0;
    // "File" or "File Still" when the description has files, else the stored name.
    virtual std::wstring GetTapeName() = 0;
    virtual HRESULT SetAuxiliaryName(const wchar_t* name) = 0;
    virtual std::wstring GetAuxiliaryName() = 0;
    virtual HRESULT SetHeaderString(const wchar_t* text) = 0;
    virtual std::wstring GetHeaderString() = 0;
    virtual HRESULT SetOptionFlags(ULONG mask, ULONG value) = 0;
    virtual HRESULT GetOptionFlags(ULONG* out) = 0;
    virtual LONG GetSoundChannelCount() = 0;
    virtual MobChainChannelInfoIF* GetSoundChannelAt(LONG index) = 0;
    virtual MobChainChannelInfoIF* FindSoundChannel(LONG channelNumber) = 0;
    virtual HRESULT GetStreamInfo(LONG streamID, MobChainChannelInfoIF** outChannel,
                                  MobChainStreamInfoIF** outStream) = 0;
    virtual HRESULT SelectSoundChannel(LONG channelNumber) = 0;
    virtual HRESULT GetSelectedSoundChannel(LONG* out) = 0;
    virtual HRESULT GetSelectedSoundChannelInfo(MobChainChannelInfoIF** out) = 0;
    virtual HRESULT GetSelectedSoundChunk(MobChainChunkIF** out) = 0;
    virtual HRESULT AddPictureChannel(MobChainChannelInfoIF* channel) = 0;
    virtual HRESULT ClearPictureChannels() = 0;
    virtual HRESULT ClearSoundChannels() = 0;
    virtual HRESULT AddSoundChannel(MobChainChannelInfoIF* channel) = 0;
    virtual MobChainChannelInfoIF* GetPictureChannel() = 0;
    virtual HRESULT FindStreamInfo(LONG streamID, MobChainStreamInfoIF** out) = 0;
    virtual HRESULT SelectPictureStream(LONG streamID) = 0;
    virtual HRESULT GetSelectedPictureStream(MobChainStreamInfoIF** outStream, MobChainChunkIF** outChunk) = 0;
    virtual HRESULT SetAttachedObject(UnknownIF* object) = 0;
    virtual UnknownIF* GetAttachedObject() = 0;
    virtual HRESULT SetAutoDither(BOOL value) = 0;
    virtual BOOL GetAutoDither() = 0;
    virtual HRESULT SetFitToFrame(BOOL value) = 0;
    virtual BOOL GetFitToFrame() = 0;
    virtual HRESULT SetPreserveAspect(BOOL value) = 0;
    virtual BOOL GetPreserveAspect() = 0;
    virtual HRESULT SetCenterImage(BOOL value) = 0;
    virtual BOOL GetCenterImage() = 0;
    virtual HRESULT SetUseAlpha(BOOL value) = 0;
    virtual BOOL GetUseAlpha() = 0;
    virtual HRESULT SetConvertFrameRate(BOOL value) = 0;
    virtual BOOL GetConvertFrameRate() = 0;
    virtual BOOL HasFiles() = 0;
    virtual BOOL HasNoSourceName() = 0;
    virtual BOOL HasSourceNameOnly() = 0;
    virtual BOOL GetCacheFlag() = 0;
    virtual HRESULT AddFileName(const wchar_t* name) = 0;
    virtual HRESULT AddFileNameCopy(const wchar_t* name) = 0;
    virtual const wchar_t* GetFileName(LONG index) = 0;
    // Takes every name that a ";" follows.
    virtual HRESULT SetFileNameList(const wchar_t* text) = 0;
    // Appends each non-empty name and a ";" to `out`.
    virtual HRESULT GetFileNameList(std::wstring* out) = 0;
    virtual HRESULT SetFilePattern(const wchar_t* pattern) = 0;
    virtual std::wstring GetFilePattern() = 0;
    virtual BOOL IsStillImage() = 0;
    virtual BOOL IsPictureSequence() = 0;
    virtual HRESULT SetDescriptorFlag(BOOL value) = 0;
    virtual BOOL GetDescriptorFlag() = 0;
    virtual HRESULT SetDominance(LONG value) = 0;
    virtual LONG GetDominance() = 0;
    virtual HRESULT SetSampleRate(LONG numerator, LONG denominator) = 0;
    virtual Rational GetSampleRate() = 0;
    virtual HRESULT SetColourLevelFlag(BOOL value) = 0;
    virtual BOOL GetColourLevelFlag() = 0;
    virtual HRESULT SetCacheFlag(BOOL value) = 0;
    virtual HRESULT SetCacheValue1(LONG value) = 0;
    virtual LONG GetCacheValue1() = 0;
    virtual HRESULT SetCacheValue2(LONG value) = 0;
    virtual LONG GetCacheValue2() = 0;
    virtual HRESULT SetSourceTimecodeRate(Rational rate, BOOL dropFrame) = 0;
    virtual Rational GetSourceTimecodeRate() = 0;
    virtual BOOL GetSourceTimecodeDropFrame() = 0;
    virtual LONGLONG GetLength() = 0;
    // One block of *count source records, allocated with GlobalAlloc; the caller frees it.
    virtual HRESULT ExportSourceRecords(BYTE** outBuffer, LONG* outCount) = 0;
    virtual HRESULT ResetChannels() = 0;
    virtual HRESULT AddChannelItem(const BYTE* record, LONG channelNumber) = 0;
    virtual HRESULT SetItemLimit(LONG limit) = 0;
    virtual HRESULT GetItemLimit(LONG* out) = 0;
    virtual BOOL GetSecondWriterFlag() = 0;
    virtual HRESULT LocateChunk(void* reserved, MobChainStreamInfoIF** outStream, MobChainChunkIF** outChunk) = 0;
    virtual HRESULT CopyChannelsFrom(MobChainInfoIF* other) = 0;
    virtual HRESULT SetClipEditRate(Rational rate, BOOL dropFrame) = 0;
    virtual Rational GetClipEditRate() = 0;
    virtual BOOL GetClipDropFrame() = 0;
    virtual HRESULT SetDIFlag(BOOL value) = 0;
    virtual BOOL GetDIFlag() = 0;
    virtual HRESULT AddTapeSource(const MobID& id, const wchar_t* tapeName, Rational rate, LONG dropFrame) = 0;
    virtual HRESULT AddFilmSource(const MobID& id, Rational rate, const EdgeCode* edgeCode) = 0;
    virtual HRESULT AddDISource(const MobID& id, Rational rate, LONG dropFrame) = 0;
    virtual HRESULT AddSourceReference(const MobID& id, LONG kind, LONG trackNumber, LONGLONG start,
                                       const MobID& referenceID, LONG sourceTrack, LONGLONG sourceStart, LONG flag) = 0;
    virtual HRESULT FindSource(const MobID& id, MobChainSourceIF** out) = 0;
    virtual HRESULT GetSourceList(MobChainSourceListIF** out) = 0;
    virtual HRESULT GetFirstSourceID(MobID* out) = 0;

protected:
    ~MobChainInfoIF() = default;
};

class BaseMobChainIF : public virtual UnknownIF {
public:
    virtual HRESULT SetMobChainInfo(MobChainInfoIF* info) = 0;
    virtual HRESULT WriteMobChain(ContainerIF* container, LONG option, MobID* outClipID, LONG physicalFiles) = 0;
    virtual HRESULT WriteEssenceFileMob(ContainerIF* container, LONG ignored1, LONG ignored2,
                                        const ULONG labels[8]) = 0;
    virtual HRESULT CompleteEssenceFile(ContainerIF* container, ULONG count, LONGLONG countHigh, LONGLONG essenceSize,
                                        const BYTE* entries) = 0;

protected:
    ~BaseMobChainIF() = default;
};

class MobChainChannelInfoIF : public virtual UnknownIF {
public:
    virtual HRESULT SetEditRate(LONG numerator, LONG denominator) = 0;
    virtual Rational GetEditRate() = 0;
    virtual LONGLONG GetLength() = 0;
    // "gen", "omf", "mxf", "wav", "aif" by the first chunk's attributes; "???" without one.
    virtual std::wstring GetFileKindName() = 0;
    virtual LONG HasAlpha() = 0;
    virtual LONG GetChannelNumber() = 0;
    virtual HRESULT SetChannelNumber(LONG number) = 0;
    virtual HRESULT AddStream(MobChainStreamInfoIF* stream) = 0;
    virtual LONG GetStreamCount() = 0;
    // No reference is added; null out of range.
    virtual MobChainStreamInfoIF* GetStreamAt(LONG index) = 0;
    virtual MobChainStreamInfoIF* FindStream(LONG streamID) = 0;
    virtual LONG GetSourceCount() = 0;
    virtual MobChainSegmentSource* FindSource(const GUID& id) = 0;
    // Takes ownership of the source.
    virtual HRESULT AddSource(MobChainSegmentSource* source) = 0;
    virtual MobChainSegmentSource* GetSourceAt(LONG index) = 0;
    virtual MobChainSegmentEntry* FindSegment(LONGLONG position, MobChainSegmentSource** outSource) = 0;
    // `record` is one source record of kSourceRecordSize bytes.
    virtual HRESULT AddChunk(const BYTE* record) = 0;
    virtual HRESULT AddChunk(const BYTE* record, LONG streamID, MobChainChunkIF** outChunk) = 0;
    virtual HRESULT ReleaseChunks() = 0;
    virtual HRESULT Clone(MobChainChannelInfoIF** out) = 0;
    virtual HRESULT Merge(MobChainChannelInfoIF* other) = 0;

protected:
    ~MobChainChannelInfoIF() = default;
};

class MobChainChunkIF : public virtual UnknownIF {
public:
    // An all-zero identifier is replaced by a fresh one.
    virtual HRESULT Initialize(const MobID& id, LONGLONG start, LONGLONG length) = 0;
    virtual HRESULT SetMobID(const MobID& id) = 0;
    virtual const MobID* GetMobID() = 0;
    virtual LONGLONG GetStart() = 0;
    virtual LONGLONG GetEnd() = 0;
    virtual LONGLONG GetLength() = 0;
    // Widens the range to the hull of itself and [start, start + length].
    virtual HRESULT Extend(LONGLONG start, LONGLONG length) = 0;
    virtual const wchar_t* GetPath() = 0;
    virtual HRESULT SetPath(const wchar_t* path) = 0;
    virtual LONGLONG GetFileLength() = 0;
    virtual HRESULT SetFileLength(LONGLONG length) = 0;
    virtual HRESULT SetAttributes(MobChainMediaAttributesIF* attributes) = 0;
    virtual HRESULT GetAttributes(MobChainMediaAttributesIF** out) = 0;
    virtual BOOL IsPhysical() = 0;
    virtual HRESULT SetPhysical(BOOL physical) = 0;
    virtual HRESULT Clone(MobChainChunkIF** out) = 0;
    virtual HRESULT Merge(MobChainChunkIF* other) = 0;
    virtual HRESULT SetStart(LONGLONG start) = 0;
    virtual HRESULT SetLength(LONGLONG length) = 0;
    virtual BOOL GetAuxiliaryFlag() = 0;
    virtual HRESULT SetAuxiliaryFlag(BOOL flag) = 0;

protected:
    ~MobChainChunkIF() = default;
};

class MobChainStreamInfoIF : public virtual UnknownIF {
public:
    // Essence kinds: 0 picture, 1 sound.
    virtual HRESULT SetKind(LONG kind) = 0;
    virtual LONG GetKind() = 0;
    virtual HRESULT SetStreamID(LONG id) = 0;
    virtual LONG GetStreamID() = 0;
    virtual LONGLONG GetTotalLength() = 0;
    virtual HRESULT SetFileLength(LONGLONG length) = 0;
    virtual HRESULT SetAttributes(MobChainMediaAttributesIF* attributes) = 0;
    virtual HRESULT GetAttributes(MobChainMediaAttributesIF** out) = 0;
    virtual HRESULT Reserved(LONG a, LONG b, LONG c) = 0;
    virtual LONG GetChunkCount() = 0;
    // No reference is added; null out of range.
    virtual MobChainChunkIF* GetChunkAt(LONG index) = 0;
    virtual HRESULT AddChunk(MobChainChunkIF* chunk) = 0;
    virtual HRESULT ReleaseChunks() = 0;
    virtual MobChainChunkIF* FindChunk(const MobID& id) = 0;
    virtual HRESULT Clone(MobChainStreamInfoIF** out) = 0;
    virtual HRESULT Merge(MobChainStreamInfoIF* other) = 0;
    virtual HRESULT Reserved2(LONG a, LONG b, LONG c) = 0;

protected:
    ~MobChainStreamInfoIF() = default;
};

class MobChainMediaAttributesIF : public virtual UnknownIF {
public:
    virtual HRESULT MarkModified() = 0;
    virtual LONGLONG GetLength() = 0;
    virtual HRESULT SetLength(LONGLONG length) = 0;
    // 2 for picture attributes, 3 for sound attributes.
    virtual LONG GetContainerKind() = 0;
    virtual HRESULT Clone(MobChainMediaAttributesIF** out) = 0;
    // 0 when `other` describes essence that can stand in for this one.
    virtual HRESULT CheckCompatible(MobChainMediaAttributesIF* other) = 0;
    virtual HRESULT SetEssenceID(const tagHJUMID& id) = 0;
    virtual HRESULT GetEssenceID(tagHJUMID* out) = 0;

protected:
    ~MobChainMediaAttributesIF() = default;
};

class MobChainAudioAttributesIF : public virtual MobChainMediaAttributesIF {
public:
    // Stores the code and marks the attributes modified.
    virtual HRESULT SetChannelLayout(LONG code) = 0;
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT InitializeFromCodedSoundDescriptor(SoundDescriptorIF* descriptor) = 0;
    virtual HRESULT InitializeFromPCMDescriptor(PCMDescriptorIF* descriptor) = 0;
    virtual HRESULT InitializeFromWaveFormat(WaveDescriptorIF* source) = 0;
    virtual HRESULT WriteToDescriptor(PCMDescriptorIF* descriptor) = 0;
    virtual Rational GetSamplingRate() = 0;
    virtual HRESULT SetSamplingRate(LONG numerator, LONG denominator) = 0;
    virtual LONG GetQuantizationBits() = 0;
    virtual HRESULT SetQuantizationBits(LONG bits) = 0;
    virtual SHORT GetBlockAlign() = 0;
    virtual HRESULT SetBlockAlign(SHORT align) = 0;
    virtual LONG GetAverageBytesPerSecond() = 0;
    virtual HRESULT SetAverageBytesPerSecond(LONG value) = 0;
    virtual LONG GetChannelCount() = 0;
    virtual HRESULT SetChannelCount(LONG count) = 0;
    virtual LONG GetChannelLayout() = 0;
    virtual HRESULT SetChannelLayoutOnly(LONG code) = 0;
    virtual LONG GetDescriptorFlag() = 0;
    virtual Rational GetSampleRate() = 0;
    virtual HRESULT SetSampleRate(Rational rate) = 0;
    virtual LONG GetBitsPerSample() = 0;
    virtual HRESULT SetBitsPerSample(LONG bits) = 0;

protected:
    ~MobChainAudioAttributesIF() = default;
};

class MobChainVideoAttributesIF : public virtual MobChainMediaAttributesIF {
public:
    virtual HRESULT InitializeFromDescriptor(DigitalImageDescriptorIF* descriptor) = 0;
    virtual HRESULT WriteToDescriptor(DigitalImageDescriptorIF* descriptor) = 0;
    virtual HRESULT GetCompressionID(ULONG* out) = 0;
    virtual HRESULT SetCompressionID(ULONG id) = 0;
    virtual HRESULT GetCodingValues(LONG* first, LONG* second) = 0;
    virtual HRESULT SetCodingValues(LONG first, LONG second) = 0;
    // Views and stored size are frame sized; with perField set and a two-field
    // layout the setters take field-sized heights and y offsets.
    virtual HRESULT GetSampledView(LONG* x, LONG* y, LONG* width, LONG* height) = 0;
    virtual HRESULT SetSampledView(LONG x, LONG y, LONG width, LONG height, BOOL perField) = 0;
    virtual HRESULT GetDisplayView(LONG* x, LONG* y, LONG* width, LONG* height) = 0;
    virtual HRESULT SetDisplayView(LONG x, LONG y, LONG width, LONG height, BOOL perField) = 0;
    virtual HRESULT GetStoredSize(LONG* width, LONG* height) = 0;
    virtual HRESULT SetStoredSize(LONG width, LONG height, BOOL perField) = 0;
    virtual HRESULT SetFramePadding(LONG padding) = 0;
    virtual HRESULT GetFramePadding(LONG* out) = 0;
    virtual HRESULT SetFrameLayout(LONG layout) = 0;
    virtual HRESULT GetFrameLayout(LONG* out) = 0;
    virtual HRESULT SetLineMap(ULONG count, const LONG* values, LONG dominance) = 0;
    virtual HRESULT GetLineMap(ULONG count, LONG* values) = 0;
    virtual HRESULT GetLineMapCount(ULONG* out) = 0;
    virtual HRESULT GetFieldDominance(LONG* out) = 0;
    virtual HRESULT SetFieldDominance(LONG dominance) = 0;
    virtual HRESULT GetImageSize(LONG* out) = 0;
    virtual HRESULT SetImageSize(LONG size) = 0;
    virtual HRESULT GetAspectRatio(Rational* out) = 0;
    virtual HRESULT SetAspectRatio(LONG numerator, LONG denominator) = 0;
    virtual HRESULT GetPixelFormat(MobChainPixelFormat* out) = 0;
    virtual HRESULT SetPixelFormat(const MobChainPixelFormat& format) = 0;
    virtual HRESULT GetAlignmentFactor(LONG* out) = 0;
    virtual HRESULT SetAlignmentFactor(LONG factor) = 0;
    virtual HRESULT SetColourSiting(LONG siting) = 0;
    virtual HRESULT GetColourSiting(LONG* out) = 0;
    virtual BOOL HasAlpha() = 0;
    virtual HRESULT GetReferenceLevels(LONG out[4]) = 0;
    virtual HRESULT SetReferenceLevels(LONG a, LONG b, LONG c, LONG d) = 0;
    virtual HRESULT GetDescriptorLength(LONGLONG* out) = 0;

protected:
    ~MobChainVideoAttributesIF() = default;
};

class MobChainSourceIF : public virtual UnknownIF {
public:
    virtual const MobID* GetMobID() = 0;
    virtual HRESULT AddReference(LONG kind, LONG trackNumber, LONGLONG start, const MobID& mobID, LONG sourceTrack,
                                 LONGLONG sourceStart, LONG flag) = 0;
    virtual HRESULT FindSlot(LONG kind, LONG trackNumber, MobChainSourceSlotIF** out) = 0;
    virtual HRESULT GetRate(Rational* out) = 0;
    virtual HRESULT GetFlag(BYTE* out) = 0;
    virtual HRESULT ResetSlots() = 0;
    virtual HRESULT NextSlot(MobChainSourceSlotIF** out) = 0;

protected:
    ~MobChainSourceIF() = default;
};

class MobChainTapeSourceIF : public virtual MobChainSourceIF {
public:
    virtual HRESULT Initialize(const MobID& id, const wchar_t* tapeName, Rational rate, LONG dropFrame) = 0;
    virtual HRESULT GetTapeName(std::wstring* out) = 0;

protected:
    ~MobChainTapeSourceIF() = default;
};

class MobChainFilmSourceIF : public virtual MobChainSourceIF {
public:
    // A null edge code gives an all-zero record.
    virtual HRESULT Initialize(const MobID& id, Rational rate, const EdgeCode* edgeCode) = 0;
    virtual HRESULT GetEdgeCode(EdgeCode* out) = 0;

protected:
    ~MobChainFilmSourceIF() = default;
};

class MobChainDISourceIF : public virtual MobChainSourceIF {
public:
    virtual HRESULT Initialize(const MobID& id, Rational rate, LONG dropFrame) = 0;

protected:
    ~MobChainDISourceIF() = default;
};

class MobChainSourceListIF : public virtual UnknownIF {
public:
    virtual HRESULT Initialize() = 0;
    virtual HRESULT AddSource(MobChainSourceIF* source) = 0;
    virtual HRESULT AddSlotSegment(const MobID& mobID, LONG kind, LONG trackNumber, LONGLONG start,
                                   const MobID& referenceID, LONG sourceTrack, LONGLONG sourceStart, LONG flag) = 0;
    virtual HRESULT FindSource(const MobID& mobID, MobChainSourceIF** out) = 0;
    virtual HRESULT ResetSources() = 0;
    virtual HRESULT NextSource(MobChainSourceIF** out) = 0;
    virtual HRESULT GetReferenceCount(LONG* out) = 0;

protected:
    ~MobChainSourceListIF() = default;
};

class MobChainSourceSlotIF : public virtual UnknownIF {
public:
    virtual HRESULT Initialize(LONG kind, LONG trackNumber) = 0;
    virtual LONG GetTrackNumber() = 0;
    virtual LONG GetEssenceKind() = 0;
    virtual HRESULT AddReference(LONGLONG start, const MobID& mobID, LONG sourceTrack, LONGLONG sourceStart,
                                 LONG flag) = 0;
    virtual HRESULT ResetReferences() = 0;
    virtual HRESULT NextReference(LONGLONG* start, MobID* mobID, LONG* sourceTrack, LONGLONG* sourceStart,
                                  LONG* flag) = 0;

protected:
    ~MobChainSourceSlotIF() = default;
};

// One piece of a clip's edit: a media file (empty for black or silence), a
// start in it, a place on the clip's timeline and a length, all three counted
// in `rate`.
constexpr std::size_t kPlaylistFileNameUnits = 1024;
struct PlaylistEntry {
    Rational rate;
    LONGLONG position = 0;
    LONGLONG length = 0;
    wchar_t fileName[kPlaylistFileNameUnits] = {};
    LONGLONG sourceStart = 0;
};

// The edit of one clip as flat lists of entries per picture track (kind 0) and
// sound track (kind 1). Naming a track creates it and the tracks before it.
class PlaylistIF : public virtual UnknownIF {
public:
    virtual HRESULT Initialize() = 0;
    virtual HRESULT SetRange(LONGLONG markIn, LONGLONG markOut, const Rational* rate) = 0;
    virtual HRESULT GetRange(LONGLONG* markIn, LONGLONG* markOut, Rational* rate) = 0;
    virtual HRESULT AppendEntry(LONG kind, ULONG track, const PlaylistEntry* entry) = 0;
    // Tracks of the kind that hold at least one entry.
    virtual HRESULT GetTrackCount(LONG kind, int* count) = 0;
    virtual HRESULT Rewind(LONG kind, ULONG track) = 0;
    // The stored entry itself, valid until it is taken back or the playlist is cleared.
    virtual HRESULT GetNextEntry(LONG kind, ULONG track, PlaylistEntry** out) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT TakeLastEntry(LONG kind, ULONG track, PlaylistEntry* out) = 0;

protected:
    ~PlaylistIF() = default;
};

// Receives what the composition parser walks. Not reference counted: the caller
// owns it and hands it to every walk. From a Start callback 1 means "do not
// descend"; a negative result stops the walk.
class ParserOutputIF {
public:
    virtual ~ParserOutputIF() = default;
    virtual HRESULT SetParser(ParserIF* parser) = 0;
    virtual HRESULT StartFileElement(FileElementIF* element) = 0;
    virtual HRESULT EndFileElement(FileElementIF* element) = 0;
    virtual HRESULT StartProjectElement(ProjectElementIF* element) = 0;
    virtual HRESULT EndProjectElement(ProjectElementIF* element) = 0;
    virtual HRESULT StartBinElement(BinElementIF* element) = 0;
    virtual HRESULT EndBinElement(BinElementIF* element) = 0;
    virtual HRESULT StartMobElement(MobElementIF* element) = 0;
    virtual HRESULT EndMobElement(MobElementIF* element) = 0;
    virtual HRESULT StartMasterMob(MasterMobIF* mob) = 0;
    virtual HRESULT EndMasterMob(MasterMobIF* mob) = 0;
    virtual HRESULT StartCompositionMob(CompositionMobIF* mob) = 0;
    virtual HRESULT EndCompositionMob(CompositionMobIF* mob) = 0;
    virtual HRESULT StartSlot(SlotIF* slot, ULONG layer) = 0;
    virtual HRESULT EndSlot(SlotIF* slot) = 0;
    virtual HRESULT StartSequence(SequenceIF* sequence) = 0;
    virtual HRESULT EndSequence(SequenceIF* sequence) = 0;
    virtual HRESULT StartSourceClip(SourceClipIF* clip) = 0;
    virtual HRESULT EndSourceClip(SourceClipIF* clip) = 0;
    virtual HRESULT StartTransition(TransitionIF* transition) = 0;
    virtual HRESULT EndTransition(TransitionIF* transition) = 0;
    virtual HRESULT StartFiller(FillerIF* filler) = 0;
    virtual HRESULT EndFiller(FillerIF* filler) = 0;
    virtual HRESULT StartOperationGroup(OperationGroupIF* group) = 0;
    virtual HRESULT EndOperationGroup(OperationGroupIF* group) = 0;
    virtual HRESULT StartOperationInput(ULONG index, OperationGroupIF* group) = 0;
    virtual HRESULT EndOperationInput(ULONG index, OperationGroupIF* group) = 0;
    virtual HRESULT StartScopeRef(ScopeRefIF* scopeRef) = 0;
    virtual HRESULT EndScopeRef(ScopeRefIF* scopeRef) = 0;
    virtual HRESULT StartNestedScope(NestedScopeIF* scope) = 0;
    virtual HRESULT EndNestedScope(NestedScopeIF* scope) = 0;
    // Selectors are skipped unless a derived class asks for them.
    virtual HRESULT StartSelector(SelectorIF* selector);
    virtual HRESULT EndSelector(SelectorIF* selector);
    virtual HRESULT StartSelectedSegment(SelectorIF* selector, SegmentIF* segment);
    virtual HRESULT EndSelectedSegment(SelectorIF* selector, SegmentIF* segment);
    virtual HRESULT StartAlternateSegments(SelectorIF* selector);
    virtual HRESULT EndAlternateSegments(SelectorIF* selector);
    virtual HRESULT StartEssenceChoice(EssenceGroupIF* group, ULONG index, SegmentIF* choice) = 0;
    virtual HRESULT EndEssenceChoice(EssenceGroupIF* group, ULONG index, SegmentIF* choice) = 0;
    virtual HRESULT StartComponent(ComponentIF* component) = 0;
    virtual HRESULT EndComponent(ComponentIF* component) = 0;
};

// The conform log the parser writes to. Not reference counted: whoever sets it
// keeps it alive while it is set.
class ParserLogIF {
public:
    virtual ~ParserLogIF() = default;
    virtual void BeginSection(const wchar_t* text, int level) = 0;
    virtual void SetStepCount(int count) = 0;
    // 1 stops the walk.
    virtual int Step(const wchar_t* text) = 0;
    virtual HRESULT AddEntry(const wchar_t* text, unsigned int severity) = 0;
    virtual void SetPosition(const wchar_t* text) = 0;
    virtual void Reserved() = 0;
    virtual void EndSection() = 0;
    virtual void BeginComponent() = 0;
    // 0 when the failure of the current component has not been logged yet.
    virtual int ErrorLogged() = 0;
    // Non-zero turns the failure of a component into success.
    virtual int ContinueOnError() = 0;
    virtual void PushScope() = 0;
    virtual void PopScope() = 0;
    virtual int GetScopeEntryCount() = 0;
};

// The composition parser: walks an opened container and reports to a ParserOutputIF.
class ParserIF : public virtual Unknown {
public:
    virtual HRESULT InitializeFrom(ParserIF* other) = 0;
    virtual HRESULT Initialize(ContainerIF* container) = 0;
    virtual HRESULT Initialize(const wchar_t* path) = 0;
    virtual HRESULT ExtractElements(EnumElementsIF* elements, ParserOutputIF* out) = 0;
    virtual HRESULT ExtractElements(ParserOutputIF* out) = 0;
    virtual HRESULT ExtractMob(MobElementIF* element, ParserOutputIF* out) = 0;
    virtual HRESULT ExtractCompMobSlots(CompositionMobIF* mob, ParserOutputIF* out) = 0;
    virtual HRESULT ExtractCompMobSlot(SlotIF* slot, ULONG layer, SegmentIF* segment, ParserOutputIF* out) = 0;
    virtual HRESULT ExtractMasterMobSlots(MasterMobIF* mob, ParserOutputIF* out) = 0;
    virtual HRESULT ExtractMasterMobSlot(SlotIF* slot, ParserOutputIF* out) = 0;
    virtual HRESULT ExtractComponent(ComponentIF* component, ParserOutputIF* out) = 0;
    virtual HRESULT ExtractSegment(SegmentIF* segment, ParserOutputIF* out) = 0;
    virtual TimeCode& GetCurrentTimecode() = 0;
    virtual void SetCurrentTimecode(TimeCode& value) = 0;
    virtual HRESULT GetMob(MobID id, MobIF** out) = 0;
    virtual HRESULT GetContainer(ContainerIF** out) = 0;
};

} // namespace HJ

// Identifiers of the built-in classes, properties, types, data definitions and
// container definitions. Classes and properties come from one table each, so
// the library's dictionary and its callers' constants cannot drift apart.
#pragma once

#include "aafsdk/aaf_types.h"

// Classes: X(name, two-byte code, parent, concrete). Identifiers follow the
// SMPTE class registry: {0D010101-0101-CCCC-060E-2B3402060101}.
#define AAF_CLASS_TABLE(X)                                       \
    X(InterchangeObject, 0x0100, InterchangeObject, false)       \
    X(Component, 0x0200, InterchangeObject, false)               \
    X(Segment, 0x0300, Component, false)                         \
    X(Edgecode, 0x0400, Segment, true)                           \
    X(EssenceGroup, 0x0500, Segment, true)                       \
    X(Filler, 0x0900, Segment, true)                             \
    X(OperationGroup, 0x0A00, Segment, true)                     \
    X(NestedScope, 0x0B00, Segment, true)                        \
    X(Pulldown, 0x0C00, Segment, true)                           \
    X(ScopeReference, 0x0D00, Segment, true)                     \
    X(Selector, 0x0E00, Segment, true)                           \
    X(Sequence, 0x0F00, Segment, true)                           \
    X(SourceReference, 0x1000, Segment, false)                   \
    X(SourceClip, 0x1100, SourceReference, true)                 \
    X(Timecode, 0x1400, Segment, true)                           \
    X(Transition, 0x1700, Component, true)                       \
    X(ContentStorage, 0x1800, InterchangeObject, true)           \
    X(ControlPoint, 0x1900, InterchangeObject, true)             \
    X(DefinitionObject, 0x1A00, InterchangeObject, false)        \
    X(DataDefinition, 0x1B00, DefinitionObject, true)            \
    X(OperationDefinition, 0x1C00, DefinitionObject, true)       \
    X(ParameterDefinition, 0x1D00, DefinitionObject, true)       \
    X(ContainerDefinition, 0x2000, DefinitionObject, true)       \
    X(InterpolationDefinition, 0x2100, DefinitionObject, true)   \
    X(EssenceData, 0x2300, InterchangeObject, true)              \
    X(EssenceDescriptor, 0x2400, InterchangeObject, false)       \
    X(FileDescriptor, 0x2500, EssenceDescriptor, false)          \
    X(AIFCDescriptor, 0x2600, FileDescriptor, true)              \
    X(DigitalImageDescriptor, 0x2700, FileDescriptor, false)     \
    X(CDCIDescriptor, 0x2800, DigitalImageDescriptor, true)      \
    X(RGBADescriptor, 0x2900, DigitalImageDescriptor, true)      \
    X(WAVEDescriptor, 0x2C00, FileDescriptor, true)              \
    X(FilmDescriptor, 0x2D00, EssenceDescriptor, true)           \
    X(TapeDescriptor, 0x2E00, EssenceDescriptor, true)           \
    X(Header, 0x2F00, InterchangeObject, true)                   \
    X(Identification, 0x3000, InterchangeObject, true)           \
    X(Locator, 0x3100, InterchangeObject, false)                 \
    X(NetworkLocator, 0x3200, Locator, true)                     \
    X(PluginDefinition, 0x1E00, DefinitionObject, true)          \
    X(Mob, 0x3400, InterchangeObject, false)                     \
    X(CompositionMob, 0x3500, Mob, true)                         \
    X(MasterMob, 0x3600, Mob, true)                              \
    X(SourceMob, 0x3700, Mob, true)                              \
    X(MobSlot, 0x3800, InterchangeObject, false)                 \
    X(EventMobSlot, 0x3900, MobSlot, true)                       \
    X(TimelineMobSlot, 0x3B00, MobSlot, true)                    \
    X(Parameter, 0x3C00, InterchangeObject, false)               \
    X(ConstantValue, 0x3D00, Parameter, true)                    \
    X(VaryingValue, 0x3E00, Parameter, true)                     \
    X(TaggedValue, 0x3F00, InterchangeObject, true)              \
    X(SoundDescriptor, 0x4200, FileDescriptor, true)             \
    X(PCMDescriptor, 0x4800, SoundDescriptor, true)              \
    X(PhysicalDescriptor, 0x4900, EssenceDescriptor, false)      \
    X(ImportDescriptor, 0x4A00, PhysicalDescriptor, true)

// Properties: X(class, name, d1, d2, d3, version byte, type, optional). The
// identifier is the SMPTE-style label {d1-d2-d3-060E-2B34010101vv}.
#define AAF_PROPERTY_TABLE(X)                                                                                          \
    X(InterchangeObject, Generation, 0x05200701, 0x0800, 0x0000, 0x02, AUID, true)                                     \
    X(Component, DataDefinition, 0x04070100, 0x0000, 0x0000, 0x02, DataDefRef, false)                                  \
    X(Component, Length, 0x07020201, 0x0103, 0x0000, 0x02, LengthType, true)                                           \
    X(Edgecode, Start, 0x01040901, 0x0000, 0x0000, 0x02, PositionType, false)                                          \
    X(Edgecode, FilmKind, 0x04100103, 0x0109, 0x0000, 0x02, FilmType, false)                                           \
    X(Edgecode, CodeFormat, 0x04100103, 0x0102, 0x0000, 0x01, EdgeType, false)                                         \
    X(Edgecode, Header, 0x01030201, 0x0200, 0x0000, 0x02, DataValue, true)                                             \
    X(EssenceGroup, Choices, 0x06010104, 0x0601, 0x0000, 0x02, SegmentVector, false)                                   \
    X(OperationGroup, Operation, 0x05300506, 0x0000, 0x0000, 0x02, OperationDefRef, false)                             \
    X(OperationGroup, InputSegments, 0x06010104, 0x0602, 0x0000, 0x02, SegmentVector, true)                            \
    X(OperationGroup, Parameters, 0x06010104, 0x060A, 0x0000, 0x02, ParameterVector, true)                             \
    X(OperationGroup, Rendering, 0x06010104, 0x0206, 0x0000, 0x02, SourceReferenceStrong, true)                        \
    X(NestedScope, Slots, 0x06010104, 0x0607, 0x0000, 0x02, SegmentVector, false)                                      \
    X(Pulldown, InputSegment, 0x06010104, 0x0207, 0x0000, 0x02, SegmentStrong, false)                                  \
    X(Pulldown, PulldownKind, 0x05401001, 0x0200, 0x0000, 0x02, UInt32, false)                                         \
    X(Pulldown, PulldownDirection, 0x05401001, 0x0100, 0x0000, 0x02, UInt32, false)                                    \
    X(Pulldown, PhaseFrame, 0x05401001, 0x0300, 0x0000, 0x02, Int32, false)                                            \
    X(ScopeReference, RelativeScope, 0x06010103, 0x0300, 0x0000, 0x02, UInt32, false)                                  \
    X(ScopeReference, RelativeSlot, 0x06010103, 0x0400, 0x0000, 0x02, UInt32, false)                                   \
    X(Selector, Selected, 0x06010104, 0x0209, 0x0000, 0x02, SegmentStrong, false)                                      \
    X(Selector, Alternates, 0x06010104, 0x0608, 0x0000, 0x02, SegmentVector, true)                                     \
    X(Sequence, Components, 0x06010104, 0x0609, 0x0000, 0x02, ComponentVector, false)                                  \
    X(SourceReference, SourceID, 0x06010103, 0x0100, 0x0000, 0x02, MobIDType, true)                                    \
    X(SourceReference, SourceMobSlotID, 0x06010103, 0x0200, 0x0000, 0x02, UInt32, false)                               \
    X(SourceClip, StartTime, 0x07020103, 0x0104, 0x0000, 0x02, PositionType, true)                                     \
    X(Timecode, Start, 0x07020103, 0x0105, 0x0000, 0x02, PositionType, false)                                          \
    X(Timecode, FPS, 0x04040101, 0x0206, 0x0000, 0x02, UInt16, false)                                                  \
    X(Timecode, Drop, 0x04040101, 0x0500, 0x0000, 0x01, Boolean, false)                                                \
    X(Transition, OperationGroup, 0x06010104, 0x0205, 0x0000, 0x02, OperationGroupStrong, false)                       \
    X(Transition, CutPoint, 0x07020103, 0x0106, 0x0000, 0x02, PositionType, false)                                     \
    X(ContentStorage, Mobs, 0x06010104, 0x0501, 0x0000, 0x02, MobSet, false)                                           \
    X(ContentStorage, EssenceData, 0x06010104, 0x0502, 0x0000, 0x02, EssenceDataSet, true)                             \
    X(ControlPoint, Value, 0x0530050D, 0x0000, 0x0000, 0x02, Indirect, false)                                          \
    X(ControlPoint, Time, 0x07020103, 0x1002, 0x0100, 0x02, Rational, false)                                           \
    X(DefinitionObject, Identification, 0x01011503, 0x0000, 0x0000, 0x02, AUID, false)                                 \
    X(DefinitionObject, Name, 0x01070102, 0x0301, 0x0000, 0x02, String, false)                                         \
    X(DefinitionObject, Description, 0x03020301, 0x0201, 0x0000, 0x02, String, true)                                   \
    X(OperationDefinition, DataDefinition, 0x05300509, 0x0000, 0x0000, 0x02, DataDefRef, false)                        \
    X(OperationDefinition, IsTimeWarp, 0x05300503, 0x0000, 0x0000, 0x01, Boolean, true)                                \
    X(OperationDefinition, NumberInputs, 0x05300504, 0x0000, 0x0000, 0x01, Int32, false)                               \
    X(ParameterDefinition, Type, 0x06010104, 0x0106, 0x0000, 0x02, AUID, false)                                        \
    X(EssenceData, MobID, 0x06010106, 0x0100, 0x0000, 0x02, MobIDType, false)                                          \
    X(EssenceData, Data, 0x04070200, 0x0000, 0x0000, 0x02, Stream, false)                                              \
    X(EssenceData, SampleIndex, 0x06010102, 0x0100, 0x0000, 0x02, Stream, true)                                        \
    X(EssenceDescriptor, Locator, 0x06010104, 0x0603, 0x0000, 0x02, LocatorVector, true)                               \
    X(FileDescriptor, SampleRate, 0x04060101, 0x0000, 0x0000, 0x01, Rational, false)                                   \
    X(FileDescriptor, Length, 0x04060102, 0x0000, 0x0000, 0x01, LengthType, false)                                     \
    X(FileDescriptor, ContainerFormat, 0x06010104, 0x0102, 0x0000, 0x02, AUID, true)                                   \
    X(AIFCDescriptor, Summary, 0x03030302, 0x0200, 0x0000, 0x02, DataValue, false)                                     \
    X(DigitalImageDescriptor, Compression, 0x04010601, 0x0000, 0x0000, 0x02, AUID, true)                               \
    X(DigitalImageDescriptor, StoredHeight, 0x04010502, 0x0100, 0x0000, 0x01, UInt32, false)                           \
    X(DigitalImageDescriptor, StoredWidth, 0x04010502, 0x0200, 0x0000, 0x01, UInt32, false)                            \
    X(DigitalImageDescriptor, SampledHeight, 0x04010501, 0x0700, 0x0000, 0x01, UInt32, true)                           \
    X(DigitalImageDescriptor, SampledWidth, 0x04010501, 0x0800, 0x0000, 0x01, UInt32, true)                            \
    X(DigitalImageDescriptor, SampledXOffset, 0x04010501, 0x0900, 0x0000, 0x01, Int32, true)                           \
    X(DigitalImageDescriptor, SampledYOffset, 0x04010501, 0x0A00, 0x0000, 0x01, Int32, true)                           \
    X(DigitalImageDescriptor, DisplayHeight, 0x04010501, 0x0B00, 0x0000, 0x01, UInt32, true)                           \
    X(DigitalImageDescriptor, DisplayWidth, 0x04010501, 0x0C00, 0x0000, 0x01, UInt32, true)                            \
    X(DigitalImageDescriptor, DisplayXOffset, 0x04010501, 0x0D00, 0x0000, 0x01, Int32, true)                           \
    X(DigitalImageDescriptor, DisplayYOffset, 0x04010501, 0x0E00, 0x0000, 0x01, Int32, true)                           \
    X(DigitalImageDescriptor, FrameLayout, 0x04010301, 0x0400, 0x0000, 0x01, FrameLayout, false)                       \
    X(DigitalImageDescriptor, VideoLineMap, 0x04010302, 0x0500, 0x0000, 0x02, Int32Array, false)                       \
    X(DigitalImageDescriptor, ImageAspectRatio, 0x04010101, 0x0100, 0x0000, 0x01, Rational, false)                     \
    X(DigitalImageDescriptor, AlphaTransparency, 0x05200102, 0x0000, 0x0000, 0x02, AlphaTransparency, true)            \
    X(DigitalImageDescriptor, Gamma, 0x04010201, 0x0101, 0x0200, 0x02, AUID, true)                                     \
    X(DigitalImageDescriptor, CodingEquations, 0x04010201, 0x0103, 0x0100, 0x02, CodingEquations, true)                \
    X(DigitalImageDescriptor, ImageAlignmentFactor, 0x04180101, 0x0000, 0x0000, 0x02, UInt32, true)                    \
    X(DigitalImageDescriptor, FieldDominance, 0x04010301, 0x0600, 0x0000, 0x02, FieldNumber, true)                     \
    X(DigitalImageDescriptor, FieldStartOffset, 0x04180102, 0x0000, 0x0000, 0x02, UInt32, true)                        \
    X(DigitalImageDescriptor, FieldEndOffset, 0x04180103, 0x0000, 0x0000, 0x02, UInt32, true)                          \
    X(CDCIDescriptor, ComponentWidth, 0x04010503, 0x0A00, 0x0000, 0x02, UInt32, false)                                 \
    X(CDCIDescriptor, HorizontalSubsampling, 0x04010501, 0x0500, 0x0000, 0x01, UInt32, false)                          \
    X(CDCIDescriptor, VerticalSubsampling, 0x04010501, 0x1000, 0x0000, 0x02, UInt32, true)                             \
    X(CDCIDescriptor, ColorSiting, 0x04010501, 0x0600, 0x0000, 0x01, ColorSiting, true)                                \
    X(CDCIDescriptor, BlackReferenceLevel, 0x04010503, 0x0300, 0x0000, 0x01, UInt32, true)                             \
    X(CDCIDescriptor, WhiteReferenceLevel, 0x04010503, 0x0400, 0x0000, 0x01, UInt32, true)                             \
    X(CDCIDescriptor, ColorRange, 0x04010503, 0x0500, 0x0000, 0x02, UInt32, true)                                      \
    X(CDCIDescriptor, PaddingBits, 0x04180104, 0x0000, 0x0000, 0x02, Int16, true)                                      \
    X(RGBADescriptor, PixelLayout, 0x04010503, 0x0600, 0x0000, 0x02, RGBALayout, false)                                \
    X(RGBADescriptor, ScanningDirection, 0x04010404, 0x0100, 0x0000, 0x05, ScanningDirection, true)                    \
    X(WAVEDescriptor, Summary, 0x03030302, 0x0100, 0x0000, 0x02, DataValue, false)                                     \
    X(Header, ByteOrder, 0x03010201, 0x0200, 0x0000, 0x01, Int16, false)                                               \
    X(Header, LastModified, 0x07020110, 0x0204, 0x0000, 0x02, TimeStamp, false)                                        \
    X(Header, Content, 0x06010104, 0x0201, 0x0000, 0x02, ContentStorageStrong, false)                                  \
    X(Header, IdentificationList, 0x06010104, 0x0604, 0x0000, 0x02, IdentificationVector, false)                       \
    X(Header, OperationalPattern, 0x01020203, 0x0000, 0x0000, 0x05, AUID, true)                                        \
    X(Header, EssenceContainers, 0x01020210, 0x0201, 0x0000, 0x05, AUIDSet, true)                                      \
    X(Header, DescriptiveSchemes, 0x01020210, 0x0202, 0x0000, 0x05, AUIDSet, true)                                     \
    X(Identification, CompanyName, 0x05200701, 0x0201, 0x0000, 0x02, String, false)                                    \
    X(Identification, ProductName, 0x05200701, 0x0301, 0x0000, 0x02, String, false)                                    \
    X(Identification, ProductVersion, 0x05200701, 0x0400, 0x0000, 0x02, ProductVersion, true)                          \
    X(Identification, ProductVersionString, 0x05200701, 0x0501, 0x0000, 0x02, String, false)                           \
    X(Identification, ProductID, 0x05200701, 0x0700, 0x0000, 0x02, AUID, false)                                        \
    X(Identification, Date, 0x07020110, 0x0203, 0x0000, 0x02, TimeStamp, false)                                        \
    X(Identification, Platform, 0x05200701, 0x0601, 0x0000, 0x02, String, true)                                        \
    X(Identification, GenerationAUID, 0x05200701, 0x0100, 0x0000, 0x02, AUID, false)                                   \
    X(NetworkLocator, URLString, 0x01020101, 0x0100, 0x0000, 0x01, String, false)                                      \
    X(PluginDefinition, CategoryClass, 0x05200901, 0x0000, 0x0000, 0x02, AUID, false)                                  \
    X(PluginDefinition, VersionString, 0x05200903, 0x0000, 0x0000, 0x02, String, true)                                 \
    X(PluginDefinition, Manufacturer, 0x05200904, 0x0000, 0x0000, 0x02, String, true)                                  \
    X(PluginDefinition, ManufacturerInfo, 0x05200905, 0x0000, 0x0000, 0x02, NetworkLocatorStrong, true)                \
    X(PluginDefinition, ManufacturerID, 0x05200906, 0x0000, 0x0000, 0x02, AUID, true)                                  \
    X(PluginDefinition, SoftwareOnly, 0x0520090C, 0x0000, 0x0000, 0x02, Boolean, true)                                 \
    X(PluginDefinition, Accelerator, 0x0520090D, 0x0000, 0x0000, 0x02, Boolean, true)                                  \
    X(PluginDefinition, Authentication, 0x0520090E, 0x0000, 0x0000, 0x02, Boolean, true)                               \
    X(PluginDefinition, Locators, 0x0520090F, 0x0000, 0x0000, 0x02, LocatorVector, true)                               \
    X(Mob, MobID, 0x01011510, 0x0000, 0x0000, 0x01, MobIDType, false)                                                  \
    X(Mob, Name, 0x01030302, 0x0100, 0x0000, 0x01, String, true)                                                       \
    X(Mob, Slots, 0x06010104, 0x0605, 0x0000, 0x02, MobSlotVector, false)                                              \
    X(Mob, LastModified, 0x07020110, 0x0205, 0x0000, 0x02, TimeStamp, false)                                           \
    X(Mob, CreationTime, 0x07020110, 0x0103, 0x0000, 0x02, TimeStamp, false)                                           \
    X(Mob, UserComments, 0x03020102, 0x0C00, 0x0000, 0x02, TaggedValueVector, true)                                    \
    X(Mob, UsageCode, 0x05010108, 0x0000, 0x0000, 0x07, AUID, true)                                                    \
    X(SourceMob, EssenceDescription, 0x06010104, 0x0203, 0x0000, 0x02, EssenceDescriptorStrong, false)                 \
    X(MobSlot, SlotID, 0x01070101, 0x0000, 0x0000, 0x02, UInt32, false)                                                \
    X(MobSlot, SlotName, 0x01070102, 0x0100, 0x0000, 0x02, String, true)                                               \
    X(MobSlot, Segment, 0x06010104, 0x0204, 0x0000, 0x02, SegmentStrong, false)                                        \
    X(MobSlot, PhysicalTrackNumber, 0x01040103, 0x0000, 0x0000, 0x02, UInt32, true)                                    \
    X(EventMobSlot, EditRate, 0x05300402, 0x0000, 0x0000, 0x02, Rational, false)                                       \
    X(TimelineMobSlot, EditRate, 0x05300405, 0x0000, 0x0000, 0x02, Rational, false)                                    \
    X(TimelineMobSlot, Origin, 0x07020103, 0x0103, 0x0000, 0x02, PositionType, false)                                  \
    X(TimelineMobSlot, MarkIn, 0x07020103, 0x010C, 0x0000, 0x07, PositionType, true)                                   \
    X(TimelineMobSlot, MarkOut, 0x07020103, 0x0203, 0x0000, 0x07, PositionType, true)                                  \
    X(Parameter, Definition, 0x06010104, 0x0104, 0x0000, 0x02, AUID, false)                                            \
    X(ConstantValue, Value, 0x05300507, 0x0000, 0x0000, 0x02, Indirect, false)                                         \
    X(VaryingValue, Interpolation, 0x06010104, 0x0105, 0x0000, 0x02, AUID, false)                                      \
    X(VaryingValue, PointList, 0x06010104, 0x0606, 0x0000, 0x02, ControlPointVector, false)                            \
    X(TaggedValue, Name, 0x03020102, 0x0901, 0x0000, 0x02, String, false)                                              \
    X(TaggedValue, Value, 0x03020102, 0x0A01, 0x0000, 0x02, Indirect, false)                                           \
    X(SoundDescriptor, AudioSamplingRate, 0x04020301, 0x0101, 0x0000, 0x05, Rational, false)                           \
    X(SoundDescriptor, Locked, 0x04020301, 0x0400, 0x0000, 0x04, Boolean, true)                                        \
    X(SoundDescriptor, AudioRefLevel, 0x04020101, 0x0300, 0x0000, 0x01, Int8, true)                                    \
    X(SoundDescriptor, ElectroSpatial, 0x04020101, 0x0100, 0x0000, 0x01, ElectroSpatialFormulation, true)              \
    X(SoundDescriptor, Channels, 0x04020101, 0x0400, 0x0000, 0x05, UInt32, false)                                      \
    X(SoundDescriptor, QuantizationBits, 0x04020303, 0x0400, 0x0000, 0x04, UInt32, false)                              \
    X(SoundDescriptor, DialNorm, 0x04020701, 0x0000, 0x0000, 0x05, Int8, true)                                         \
    X(SoundDescriptor, Compression, 0x04020402, 0x0000, 0x0000, 0x02, AUID, true)                                      \
    X(PCMDescriptor, BlockAlign, 0x04020302, 0x0100, 0x0000, 0x05, UInt16, false)                                      \
    X(PCMDescriptor, SequenceOffset, 0x04020302, 0x0200, 0x0000, 0x05, UInt8, true)                                    \
    X(PCMDescriptor, AverageBPS, 0x04020303, 0x0500, 0x0000, 0x05, UInt32, false)                                      \
    X(PCMDescriptor, PeakEnvelopeVersion, 0x04020301, 0x0600, 0x0000, 0x08, UInt32, true)                              \
    X(PCMDescriptor, PeakEnvelopeFormat, 0x04020301, 0x0700, 0x0000, 0x08, UInt32, true)                               \
    X(PCMDescriptor, PointsPerPeakValue, 0x04020301, 0x0800, 0x0000, 0x08, UInt32, true)                               \
    X(PCMDescriptor, PeakEnvelopeBlockSize, 0x04020301, 0x0900, 0x0000, 0x08, UInt32, true)                            \
    X(PCMDescriptor, PeakChannels, 0x04020301, 0x0A00, 0x0000, 0x08, UInt32, true)                                     \
    X(PCMDescriptor, PeakFrames, 0x04020301, 0x0B00, 0x0000, 0x08, UInt32, true)                                       \
    X(PCMDescriptor, PeakOfPeaksPosition, 0x04020301, 0x0C00, 0x0000, 0x08, PositionType, true)                        \
    X(PCMDescriptor, PeakEnvelopeTimestamp, 0x04020301, 0x0D00, 0x0000, 0x08, TimeStamp, true)                         \
    X(PCMDescriptor, PeakEnvelopeData, 0x04020301, 0x0E00, 0x0000, 0x08, Stream, true)

namespace aafid {
// Puts the two-byte code in the third field and keeps the rest fixed, so the code alone tells two
// classes apart. TimelineMobSlot, code 0x3B00, becomes {0D010101-0101-3B00-060E-2B3402060101}.
// Being constexpr, it makes the identifiers compile-time constants, so static data in other source
// files can use them without depending on the order in which objects are initialised at start-up.
constexpr aafUID_t ClassID(std::uint16_t code)
{
    // The first three fields are integers and the last eight values are single bytes. The
    // machine's byte order therefore affects how the first three lie in memory and leaves the tail
    // alone, so code that copies an identifier to or from a file has to settle the order of those
    // three fields itself.
    return {0x0D010101, 0x0101, code, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01}};
}
// Builds a property identifier from the four varying columns of the property table. Component
// Length, with 0x07020201, 0x0103, 0x0000 and 0x02, becomes
// {07020201-0103-0000-060E-2B3401010102}. Properties of the same name in different classes are
// different properties: EditRate starts with 0x05300402 in EventMobSlot and with 0x05300405 in
// TimelineMobSlot. The constant's name therefore carries the class too, as in
// kAAFPropID_EventMobSlot_EditRate. The type column does not enter the identifier; it repeats a
// row name of the type table, so renaming a type means changing both tables.
constexpr aafUID_t PropertyID(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::uint8_t version)
{
    // The version is the last byte of the label and takes part in comparisons, so two labels that
    // differ in it alone are unequal. It varies from row to row, 0x01 for Mob MobID and 0x08 for
    // PCMDescriptor PeakEnvelopeData, and a new row cannot simply copy the value of its neighbour.
    return {d1, d2, d3, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, version}};
}
// Builds a type identifier. The sixth byte of the tail is 0x04 here and 0x01 in PropertyID, so a
// type and a property stay distinct even if their leading fields were equal. String, with
// 0x01100200, becomes {01100200-0000-0000-060E-2B3401040101}.
constexpr aafUID_t TypeID(std::uint32_t d1, std::uint16_t d2 = 0)
{
    // The third field is zero for every type, so d1 and d2 together have to be unique. The rows of
    // the type table pass 0 for d2, which leaves the first field to tell them apart: Int8 has
    // 0x01010500 and Int16 has 0x01010600.
    return {d1, d2, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01}};
}
// Builds the identifier of a SMPTE data kind. The first field names a group and the second a kind
// within it: Picture, Sound and Data share 0x01030202 and have 0x0100, 0x0200 and 0x0300. Neither
// field is enough alone, because Picture, Timecode and Auxiliary have the same 0x0100 in different
// groups. Picture comes out as {01030202-0100-0000-060E-2B3404010101}.
constexpr aafUID_t DataDefID(std::uint32_t d1, std::uint16_t d2)
{
    // This is the same tail that the coding equations below spell out by hand. The two families
    // are kept apart by the first field, 0x01030201 to 0x01030203 for data kinds and 0x04010101
    // for the matrices, so a comparison of the tail says nothing about which family an identifier
    // belongs to.
    return {d1, d2, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
}
} // namespace aafid

// Turns one row of the class table into one constant, reading the name and code and ignoring
// parent and concrete. The table keeps two rules that a new row must respect. A parent stands
// before its children, as SourceReference does before SourceClip, so one pass from top to bottom
// finds each parent already known. The root, InterchangeObject, names itself as parent, so a walk
// up the tree has to stop where a class is its own parent. The codes need not ascend:
// PluginDefinition, 0x1E00, follows NetworkLocator, 0x3200.
#define AAF_DECLARE_CLASS_ID(name, code, parent, concrete) \
    inline constexpr aafUID_t kAAFClassID_##name = aafid::ClassID(code);
// Yields constants such as kAAFClassID_SourceClip, equal to ClassID(0x1100). They are inline, so
// several source files can include the header without duplicate definitions at link time. The
// helper macro is undefined after use while the table macro stays defined, which lets other code
// expand the same rows in another way. A name used twice stops the build as a redefinition, but a
// code used twice compiles, so the uniqueness of codes has to be checked by hand.
AAF_CLASS_TABLE(AAF_DECLARE_CLASS_ID)
#undef AAF_DECLARE_CLASS_ID

#define AAF_DECLARE_PROPERTY_ID(cls, name, d1, d2, d3, ver, type, optional) \
    inline constexpr aafUID_t kAAFPropID_##cls##_##name = aafid::PropertyID(d1, d2, d3, ver);
AAF_PROPERTY_TABLE(AAF_DECLARE_PROPERTY_ID)
#undef AAF_DECLARE_PROPERTY_ID

// Types: X(name, d1, d2). Identifiers {d1-d2-0000-060E-2B3401040101}.
#define AAF_TYPE_ID_TABLE(X)                   \
    X(UInt8, 0x01010100, 0)                    \
    X(UInt16, 0x01010200, 0)                   \
    X(UInt32, 0x01010300, 0)                   \
    X(UInt64, 0x01010400, 0)                   \
    X(Int8, 0x01010500, 0)                     \
    X(Int16, 0x01010600, 0)                    \
    X(Int32, 0x01010700, 0)                    \
    X(Int64, 0x01010800, 0)                    \
    X(PositionType, 0x01012001, 0)             \
    X(LengthType, 0x01012002, 0)               \
    X(AUID, 0x01030100, 0)                     \
    X(MobIDType, 0x01030200, 0)                \
    X(Boolean, 0x01040100, 0)                  \
    X(Character, 0x01100100, 0)                \
    X(String, 0x01100200, 0)                   \
    X(FilmType, 0x02010109, 0)                 \
    X(EdgeType, 0x02010103, 0)                 \
    X(ColorSiting, 0x02010105, 0)              \
    X(FrameLayout, 0x02010108, 0)              \
    X(AlphaTransparency, 0x02010120, 0)        \
    X(ElectroSpatialFormulation, 0x0201010A, 0) \
    X(ScanningDirection, 0x02010123, 0)        \
    X(FieldNumber, 0x02010121, 0)              \
    X(CodingEquations, 0x02020106, 0)          \
    X(Rational, 0x03010100, 0)                 \
    X(ProductVersion, 0x03010200, 0)           \
    X(VersionType, 0x03010300, 0)              \
    X(RGBAComponent, 0x03010400, 0)            \
    X(DateStruct, 0x03010500, 0)               \
    X(TimeStruct, 0x03010600, 0)               \
    X(TimeStamp, 0x03010700, 0)                \
    X(UInt8Array, 0x04010100, 0)               \
    X(Int32Array, 0x04010300, 0)               \
    X(AUIDArray, 0x04010600, 0)                \
    X(UInt8Array8, 0x04010800, 0)              \
    X(RGBALayout, 0x04020100, 0)               \
    X(AUIDSet, 0x04030100, 0)                  \
    X(DataValue, 0x04100100, 0)                \
    X(Stream, 0x04100200, 0)                   \
    X(Indirect, 0x04100300, 0)                 \
    X(DataDefRef, 0x05010300, 0)               \
    X(OperationDefRef, 0x05010700, 0)          \
    X(ContentStorageStrong, 0x05020100, 0)     \
    X(EssenceDescriptorStrong, 0x05020300, 0)  \
    X(OperationGroupStrong, 0x05020500, 0)     \
    X(SegmentStrong, 0x05020600, 0)            \
    X(SourceReferenceStrong, 0x05020700, 0)    \
    X(TaggedValueStrong, 0x05021A00, 0)        \
    X(NetworkLocatorStrong, 0x05021F00, 0)     \
    X(MobSet, 0x05050100, 0)                   \
    X(EssenceDataSet, 0x05050200, 0)           \
    X(ComponentVector, 0x05060100, 0)          \
    X(ControlPointVector, 0x05060200, 0)       \
    X(IdentificationVector, 0x05060300, 0)     \
    X(LocatorVector, 0x05060400, 0)            \
    X(MobSlotVector, 0x05060500, 0)            \
    X(SegmentVector, 0x05060600, 0)            \
    X(ParameterVector, 0x05060700, 0)          \
    X(TaggedValueVector, 0x05060800, 0)

#define AAF_DECLARE_TYPE_ID(name, d1, d2) inline constexpr aafUID_t kAAFTypeID_##name = aafid::TypeID(d1, d2);
AAF_TYPE_ID_TABLE(AAF_DECLARE_TYPE_ID)
#undef AAF_DECLARE_TYPE_ID

// Elements of the extendible coding-equations enumeration: the colour-difference
// matrices {04010101-02xx-0000-060E-2B3404010101}.
inline constexpr aafUID_t kAAFCodingEquations_ITU601 = {
    0x04010101, 0x0201, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
// Differs from the ITU601 entry in the second field alone, 0x0202 against 0x0201. The choice
// matters when colour-difference samples are turned into RGB: 601 gives green a weight of 0.587 in
// luma and 709 gives it 0.7152, so the wrong matrix shifts the colours of a picture that otherwise
// decodes normally.
inline constexpr aafUID_t kAAFCodingEquations_ITU709 = {
    0x04010101, 0x0202, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
// Its weight for green, 0.701, is close to that of 709 but not equal, so it needs an identifier of
// its own. Such a value goes into the CodingEquations property of DigitalImageDescriptor. The
// property table marks that property optional, so a reader has to cope with a descriptor that
// names no matrix.
inline constexpr aafUID_t kAAFCodingEquations_SMPTE240M = {
    0x04010101, 0x0203, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};

// Data definitions: the SMPTE kinds and the legacy kinds that older files carry.
inline constexpr aafUID_t kAAFDataDef_Picture = aafid::DataDefID(0x01030202, 0x0100);
// Being in the same group as Picture, this kind is one digit away from it, 0x0200 against 0x0100
// in the second field; a comparison that stops after the first field would take sound for picture.
inline constexpr aafUID_t kAAFDataDef_Sound = aafid::DataDefID(0x01030202, 0x0200);
inline constexpr aafUID_t kAAFDataDef_Data = aafid::DataDefID(0x01030202, 0x0300);
// The first field changes to 0x01030201 here, so the 0x0100 in the second field does not clash
// with that of Picture.
inline constexpr aafUID_t kAAFDataDef_Timecode = aafid::DataDefID(0x01030201, 0x0100);
// Shares the group of Timecode and differs by 0x1000 against 0x0100 in the second field. The two
// are easy to confuse by eye when reading a dump.
inline constexpr aafUID_t kAAFDataDef_DescriptiveMetadata = aafid::DataDefID(0x01030201, 0x1000);
// Stands alone in its group, 0x01030203, and is distinct from Data, so code that handles Data by
// identifier does not cover it.
inline constexpr aafUID_t kAAFDataDef_Auxiliary = aafid::DataDefID(0x01030203, 0x0100);
// A legacy kind does not end in a SMPTE tail, so DataDefID cannot build it and the value is
// written out in full. It is unequal to kAAFDataDef_Picture although both mean picture. Code that
// decides by identifier has to compare with both, or it passes over the picture slots of older
// files.
inline constexpr aafUID_t kAAFDataDef_LegacyPicture = {0x6F3C8CE1, 0x6CEF, 0x11D2, {0x80, 0x7D, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}};
// Differs from the legacy picture kind in the first field alone, 0x78E1EBE1 against 0x6F3C8CE1;
// the remaining fields and the eight bytes are equal. As with picture, a test for sound has to
// accept this value and kAAFDataDef_Sound.
inline constexpr aafUID_t kAAFDataDef_LegacySound = {0x78E1EBE1, 0x6CEF, 0x11D2, {0x80, 0x7D, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}};
// The legacy counterpart of kAAFDataDef_Timecode. Unlike legacy picture and sound, it differs from
// its siblings in more than the first field: the second is 0x77E5 and the second byte of the tail
// is 0x7F, so it cannot be derived from either of them.
inline constexpr aafUID_t kAAFDataDef_LegacyTimecode = {0x7F275E81, 0x77E5, 0x11D2, {0x80, 0x7F, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}};
// Has the form of the legacy kinds but no SMPTE twin in this list, so one comparison is enough for
// edge code where picture, sound and timecode need two.
inline constexpr aafUID_t kAAFDataDef_Edgecode = {0xD2BB2AF0, 0xD234, 0x11D2, {0x89, 0xEE, 0x00, 0x60, 0x97, 0x11, 0x62, 0x12}};
// Matte and PictureWithMatte are consecutive values, 0x05CBA731 and 0x05CBA732 in the first field,
// with the rest equal. A slip of one digit gives the other valid kind, not an unknown one, so such
// a mistake raises no error.
inline constexpr aafUID_t kAAFDataDef_Matte = {0x05CBA731, 0x1DAA, 0x11D3, {0x80, 0xAD, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}};
// A kind of its own, for picture and matte carried together. An equality test against either
// picture identifier or against kAAFDataDef_Matte fails for it, so code that wants to accept it
// has to name it.
inline constexpr aafUID_t kAAFDataDef_PictureWithMatte = {0x05CBA732, 0x1DAA, 0x11D3, {0x80, 0xAD, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}};

// Container definitions.
inline constexpr aafUID_t kAAFContainerDef_External = {0x4313B572, 0xD8BA, 0x11D2, {0x80, 0x9B, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}};
// One less than External in the first field, 0x4313B571 against 0x4313B572, and otherwise equal.
// The two say opposite things about where essence lies, inside an AAF file or outside it, so
// mixing them up sends a reader to the wrong place for the bytes.
inline constexpr aafUID_t kAAFContainerDef_AAF = {0x4313B571, 0xD8BA, 0x11D2, {0x80, 0x9B, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}};
// This value has two uses, as a container definition and, through kAAFFileKindKlv below, as the
// file kind. Changing it changes both at once.
inline constexpr aafUID_t kAAFContainerDef_AAFKLV = {0x4B464141, 0x000D, 0x4D4F, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0xFF}};

// File kinds: the KLV (MXF) kind this library reads and writes, and the
// structured-storage kind it recognises and refuses.
inline constexpr aafUID_t kAAFFileKindKlv = kAAFContainerDef_AAFKLV;
// Its last eight bytes equal those of the KLV kind, so the first three fields have to be compared
// to tell the file kinds apart. The second field is 0x0D00 here and 0x000D there, and the third
// 0x4F4D against 0x4D4F: the same digits in another order, which a careless byte swap can turn
// into one another.
inline constexpr aafUID_t kAAFFileKindStructuredStorage = {0x42464141, 0x0D00, 0x4F4D, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0xFF}};

// Meta classes: the classes of definitions themselves, {0D010101-02CC-0000-060E-2B3402060101}.
namespace aafid {
// Places the code in the second field, where ClassID has the fixed 0x0101, and leaves the third at
// zero. The same number therefore means different things to the two functions: MetaClassID(0x0201)
// is {0D010101-0201-0000-060E-2B3402060101}, while ClassID(0x0201) would be
// {0D010101-0101-0201-060E-2B3402060101}. As the codes below start at 0x0201, no meta class can
// meet an ordinary class. They are listed by hand and are not in AAF_CLASS_TABLE, so an expansion
// of that table does not reach them.
constexpr aafUID_t MetaClassID(std::uint16_t code)
{
    // The tail is the one ClassID uses, so it marks the value as a class but not as a meta class;
    // the second field decides that.
    return {0x0D010101, code, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01}};
}
} // namespace aafid
// The class of class definitions. An object of this class describes a class such as Sequence, so
// this constant answers what kind of definition something is, while kAAFClassID_Sequence answers
// which class an ordinary object has.
inline constexpr aafUID_t kAAFClassID_ClassDef = aafid::MetaClassID(0x0201);
// The class of the definitions that rows of the property table describe: an identifier, a name, a
// type and whether the property may be absent.
inline constexpr aafUID_t kAAFClassID_PropertyDef = aafid::MetaClassID(0x0202);
// The type definitions begin here, one meta class for each way a value can be built. The built-in
// types of the type table are instances of these: UInt8 and Int64 are both integer types and
// differ in size and sign, not in meta class.
inline constexpr aafUID_t kAAFClassID_TypeDefInt = aafid::MetaClassID(0x0204);
// A strong reference owns its target, so the target is stored as part of the referring object. In
// the type table these are the names ending in Strong, such as SegmentStrong.
inline constexpr aafUID_t kAAFClassID_TypeDefStrongObjRef = aafid::MetaClassID(0x0205);
// A weak reference points at a definition owned elsewhere, as DataDefRef does from a Component.
// The target has to exist in the dictionary for the reference to resolve, and several objects may
// share it.
inline constexpr aafUID_t kAAFClassID_TypeDefWeakObjRef = aafid::MetaClassID(0x0206);
// A plain enumeration maps names to integers and is closed. The open kind, whose elements are
// identifiers, is TypeDefExtEnum below.
inline constexpr aafUID_t kAAFClassID_TypeDefEnum = aafid::MetaClassID(0x0207);
// The count is part of a fixed array's type. Types that differ in length alone are therefore
// different types, while a variable array carries its count in each value.
inline constexpr aafUID_t kAAFClassID_TypeDefFixedArray = aafid::MetaClassID(0x0208);
inline constexpr aafUID_t kAAFClassID_TypeDefVariableArray = aafid::MetaClassID(0x0209);
// A set holds its elements without order, where a variable array keeps theirs. MobSet and
// SegmentVector show the difference: mobs are found by identifier, and the position of a segment
// in its vector has a meaning.
inline constexpr aafUID_t kAAFClassID_TypeDefSet = aafid::MetaClassID(0x020A);
inline constexpr aafUID_t kAAFClassID_TypeDefString = aafid::MetaClassID(0x020B);
// A stream is read and written piecewise at a position instead of being loaded as one value, which
// is what bulk data such as EssenceData Data needs.
inline constexpr aafUID_t kAAFClassID_TypeDefStream = aafid::MetaClassID(0x020C);
inline constexpr aafUID_t kAAFClassID_TypeDefRecord = aafid::MetaClassID(0x020D);
// Gives an existing type another name and identifier. Code that switches on the kind of a type has
// to look through the rename to the base type before it can read the value.
inline constexpr aafUID_t kAAFClassID_TypeDefRename = aafid::MetaClassID(0x020E);
// The codes jump from 0x020E to 0x0220 here, so they cannot be generated by counting up.
// CodingEquations is an enumeration of this kind: its elements are the kAAFCodingEquations
// identifiers above, and a file may bring further ones.
inline constexpr aafUID_t kAAFClassID_TypeDefExtEnum = aafid::MetaClassID(0x0220);
// An indirect value carries its own type along with its data. TaggedValue Value, ConstantValue
// Value and ControlPoint Value have this type, since what they hold depends on the tag or
// parameter and not on the class.
inline constexpr aafUID_t kAAFClassID_TypeDefIndirect = aafid::MetaClassID(0x0221);
inline constexpr aafUID_t kAAFClassID_TypeDefCharacter = aafid::MetaClassID(0x0223);

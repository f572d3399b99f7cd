// Media management's view of source models: the channels of media sources
// and sequences, quality descriptors, the span of a data source, and the
// kinds of project files.
#pragma once

#include <vusk/channels.h>

#include <kestral/span.h>
#include <kestral/time_span.h>

#include <cstdint>

struct IKQHwClip;
struct IKQHwFileParser;
struct IOvtTCMediaSource;
struct OVT_TCDATASOURCE;
struct OVT_TCDATASOURCE_FILEINFO;

// The media source's identifier, with the identifiers of sources whose
// channels name their own source mapped to the marker, and one to null.
HRESULT VUSKGetMediaSourceId(IOvtTCMediaSource* source, GUID* id);
// The channel of a media source's channel: its identifier and UMID label.
HRESULT VUSKFromOVT(IOvtTCMediaSource* source, const OVT_CHANNEL* channel, tagVUSKChannel* out);
// Every channel of the media source (a CoTaskMemAlloc block); S_FALSE when
// some could not be converted and were left out.
HRESULT VUSKGetChannelsFromMediaSource(IOvtTCMediaSource* source, tagVUSKChannel** channels, ULONG* count);

// The quality descriptor a source model's quality object describes: audio
// when it is on audio storage only, else video (the object is first brought
// to the current vocabulary, `still` forcing a progressive picture).
HRESULT VUSKFromOVT(IUnknown* quality, BOOL still, tagVUSKQualityDescriptor* out);

// The data source of a source-model data source that names a HAL file and
// serves a channel (E_POINTER when either is missing, E_INVALIDARG for a file
// of another kind): its samples at the rate of quality `qid`, its plane bits
// from the file's flags and that quality, and with `essence` the owner text.
// A data source longer than a day is one static sample.
HRESULT VUSKFromOVT(IOvtTCMediaSource* source, OVT_TCDATASOURCE* dataSource, REFGUID qid, REFGUID id,
                    uint64_t mediaStart, const tagVUSKVideoEssenceData* essence, REFGUID rgbLUTid,
                    tagVUSKDataSource* out);
// The quality descriptor of a source-model data source's quality object,
// a still picture when the source model says the data source is one.
HRESULT VUSKFromOVT(IOvtTCMediaSource* source, OVT_TCDATASOURCE* dataSource, IUnknown* quality,
                    tagVUSKQualityDescriptor* out);
// Channel, quality descriptor (stored for its identifier) and data source of
// a source-model data source, its quality object taken from the media source.
HRESULT VUSKFromOVT(IOvtTCMediaSource* source, OVT_TCDATASOURCE* dataSource, uint64_t mediaStart,
                    const tagVUSKVideoEssenceData* essence, REFGUID id, REFGUID rgbLUTid, tagVUSKChannel* channel,
                    tagVUSKDataSource* out, tagVUSKQualityDescriptor* quality);
// All of the above and the one clip info that covers the file, with the
// file's storage index and name (the data source's own, not copied; the clip
// info's channel name points into the data source too). The HAL of the media
// type must be present; a null `id` is replaced by a new one.
HRESULT OvtToVUSK(IOvtTCMediaSource* source, OVT_TCDATASOURCE* dataSource, GUID id, uint64_t mediaStart,
                  const tagVUSKVideoEssenceData* essence, REFGUID rgbLUTid, tagVUSKChannel* channel,
                  tagVUSKDataSource* out, tagVUSKQualityDescriptor* quality, tagVUSKClipInfo* info, ULONG* storageIndex,
                  const wchar_t** clipName);
// Media management never writes back into source models: S_OK, nothing done.
HRESULT VUSKToOVT(const tagVUSKChannel* channel, const tagVUSKDataSource* source,
                  const tagVUSKQualityDescriptor* quality, IOvtTCMediaSource* mediaSource, OVT_TCDATASOURCE* dataSource,
                  IUnknown* reserved);

// The channels a sequence file's cache lists, each with its spans in seconds
// (a CoTaskMemAlloc block per channel, ended by an entry of format 34) and,
// when asked, the 16-bit value stored with it. S_FALSE for an empty cache.
HRESULT VUSKGetChannelsFromSequence(const wchar_t* path, tagVUSKChannel** channels, tagKQTIMESPAN*** spans,
                                    int** values, ULONG* count);
class CKQDictionary;

// The channels of a master clip and the span of its material, from the clip
// file's properties (or from `properties` when given).
HRESULT VUSKGetChannelsFromMasterClip(const wchar_t* path, CKQDictionary* properties, tagVUSKChannel** channels,
                                      ULONG* count, tagKQTIMESPAN* span);

// The time a data source covers in seconds; a still picture covers all time.
HRESULT VUSKGetOVTSpanOfDataSource(const tagVUSKChannel& channel, const tagVUSKDataSource& source, CKQSpan* span);

bool VUSKIsMasterClip(const wchar_t* path);
bool VUSKIsSequence(const wchar_t* path);
bool VUSKIsImportedKQFile(const wchar_t* path);

// The time format that ends a sequence channel's span list.
constexpr int VUSK_SPAN_LIST_END = 34;

// Writes the clip infos of a source-model data source into its HAL clip (and
// the client table): one clip info for the whole file, its quality taken from
// the media source's quality object. The data source must name a file on a
// HAL storage and serve a channel (else E_INVALIDARG); an MXF file is left
// alone (S_FALSE), and so is a clip that already carries clip infos (S_OK).
HRESULT VUSKSetClipInfo(IOvtTCMediaSource* source, uint64_t mediaStart, const tagVUSKVideoEssenceData* essence,
                        OVT_TCDATASOURCE* dataSource);
// The same into a HAL clip already open (`local`: the client table too,
// `hal`: the clip), without asking whether it carries clip infos already.
HRESULT VUSKSetClipInfo(IOvtTCMediaSource* source, OVT_TCDATASOURCE* dataSource, IKQHwClip* clip, uint64_t mediaStart,
                        const tagVUSKVideoEssenceData* essence, REFGUID rgbLUTid, BOOL local, BOOL hal);
// The same into an open HAL file, whose parser gives the RGB LUT identifier
// (the colour identifier it keeps for the media).
HRESULT VUSKSetClipInfo(IOvtTCMediaSource* source, OVT_TCDATASOURCE* dataSource, IKQHwFileParser* parser,
                        uint64_t mediaStart, const tagVUSKVideoEssenceData* essence, BOOL local, BOOL hal);
// The clip infos of the file a media source's file description names, one for
// each data source that uses it (end to end in the file, in the order the
// description lists them), written into the clip opened in its storage. Every
// data source must name a HAL file (else E_UNEXPECTED); the first fixes the
// media type and the quality.
HRESULT VUSKSetClipInfo(IOvtTCMediaSource* source, uint64_t mediaStart, const tagVUSKVideoEssenceData* essence,
                        REFGUID rgbLUTid, const OVT_TCDATASOURCE_FILEINFO* file);

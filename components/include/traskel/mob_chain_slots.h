// The slots of the mob-chain faces, in slot order from 3, as one list per
// face. The framework faces (mob_chain.h) and the COM faces (pirvel/mob_chain.h)
// both expand these lists, so a slot sits at the same place in both; the
// argument types resolve in the namespace of the expansion. Each list takes:
//   F(name, params, args)      a slot the COM face forwards unchanged
//   W(name, params, args)      a slot whose COM form wraps or unwraps sub-objects
//   SET(Model, Face), GET(...) the model setter and getter (the COM face's
//                              component setter and getter)
//   TONLY(name, params, args)  a slot of the framework face only
//
// Slot notes of IMobChainInfo: GetSourceReferences fills one record per entry,
// consecutively; more entries than the capacity give E_UNEXPECTED with nothing
// written past the last record. IMobChainTapeSource::GetTapeName needs len of
// at least 1. The interchange model holds no playlist entries and reads no
// chain from a file yet: those slots answer E_NOTIMPL after their checks.
#pragma once

// Position is the contract: the first entry is slot 3, six entries put SET at slot 9, and an entry
// inserted higher up moves every later slot for clients already built. Unqualified names such as
// IPlaylist resolve to the COM or the framework interface, which is why those slots are W;
// TRASKEL:: types are one struct in both faces. GetModelObject is an F entry, so both faces keep
// that name and hand out the raw model pointer. Two audio slots take the route record by value, 12
// LONGs or 48 bytes, so a field added to it changes those calls too.
#define TRASKEL_SLOTS_MobChainInfo(F, W, SET, GET, TONLY)                                                              \
    F(OpenFile, (const wchar_t* path), (path))                                                                         \
    F(OpenRawStorage, (IAAFRawStorage * storage), (storage))                                                           \
    F(ReadVideoFormatFromFile, (const wchar_t* path, TRASKEL::VideoFormatDescription* out), (path, out))               \
    F(ReadVideoFormatFromRawStorage, (IAAFRawStorage * s, TRASKEL::VideoFormatDescription * o), (s, o))                \
    F(ReadAudioFormatFromRawStorage, (IAAFRawStorage * storage, void* out), (storage, out))                            \
    W(OpenPlaylist, (const wchar_t* path, IPlaylist** out), (path, out))                                               \
    SET(HJ::MobChainInfoIF, IMobChainInfo)                                                                             \
    F(HasChannels, (BOOL * out), (out))                                                                                \
    F(SaveToRawStorage, (IAAFRawStorage * storage), (storage))                                                         \
    F(SaveToFile, (const wchar_t* path, MobChainFlag flag), (path, flag != 0))                                         \
    F(SaveToRawStorageKeepOpen, (IAAFRawStorage * storage, LONG a, LONG b, GUID g1, GUID g2, LONGLONG * container),    \
      (storage, a, b, g1, g2, container))                                                                              \
    F(AppendToContainer, (LONGLONG container, ULONG count, LONG a, LONG b, LONG c, LONG d, const void* items),         \
      (container, count, a, b, c, d, items))                                                                           \
    F(GetSaveResultA, (LONGLONG * out), (out))                                                                         \
    F(GetSaveResultB, (LONGLONG * out), (out))                                                                         \
    F(GetSaveResultC, (LONG * out), (out))                                                                             \
    W(GetVideoStream, (LONG index, IMobChainStreamInfo * *out), (index, out))                                          \
    F(SelectVideoStream, (LONG index), (index))                                                                        \
    W(GetSelectedVideoStream, (IMobChainStreamInfo * *stream, IMobChainChunk * *chunk), (stream, chunk))               \
    W(GetVideoChannel, (IMobChainChannelInfo * *out), (out))                                                           \
    W(FindAudioChannel, (const TRASKEL::tagStreamRouteDesc* record, IMobChainChannelInfo** out), (record, out))        \
    W(AddVideoChannel, (IMobChainChannelInfo * channel), (channel))                                                    \
    F(RemoveVideoChannels, (), ())                                                                                     \
    F(RemoveAudioChannels, (), ())                                                                                     \
    F(AddVideoChannelFromFormat,                                                                                       \
      (const BYTE* description, double width, double height, BOOL alpha, LONG fieldDominance),                         \
      (description, width, height, alpha, fieldDominance))                                                             \
    F(AddAudioChannelsFromFormat,                                                                                      \
      (TRASKEL::tagStreamRouteDesc record, LONG format, double rate, LONG bits, LONG blockAlign, LONG bytesPerSecond,  \
       LONG channels),                                                                                                 \
      (record, format, rate, bits, blockAlign, bytesPerSecond, channels))                                              \
    W(GetAudioStream, (LONG index, IMobChainChannelInfo * *channel, IMobChainStreamInfo * *stream),                    \
      (index, channel, stream))                                                                                        \
    F(SelectAudioChannel, (TRASKEL::tagStreamRouteDesc record), (record))                                              \
    F(GetSelectedAudioChannelAssignment, (TRASKEL::tagStreamRouteDesc * out), (out))                                   \
    W(GetSelectedAudioChannel, (IMobChainChannelInfo * *out), (out))                                                   \
    W(GetSelectedAudioChunk, (IMobChainChunk * *out), (out))                                                           \
    W(GetAudioChannel, (LONG index, IMobChainChannelInfo * *out), (index, out))                                        \
    W(AddAudioChannel, (IMobChainChannelInfo * channel), (channel))                                                    \
    W(GetOtherChannel, (IMobChainChannelInfo * *out), (out))                                                           \
    F(IsStillImage, (BOOL * out), (out))                                                                               \
    F(IsImageSequence, (BOOL * out), (out))                                                                            \
    F(IsEmpty, (BOOL * out), (out))                                                                                    \
    F(GetFlagM, (BOOL * out), (out))                                                                                   \
    F(GetDropFrame, (BOOL * out), (out))                                                                               \
    F(GetEditRate, (double* out), (out))                                                                               \
    F(AddFileName, (const wchar_t* path), (path))                                                                      \
    F(AddFileNameAgain, (const wchar_t* path), (path))                                                                 \
    F(SetFilePattern, (const wchar_t* pattern), (pattern))                                                             \
    F(SetEditRate, (double rate, BOOL dropFrame), (rate, dropFrame))                                                   \
    F(SetName, (const wchar_t* name), (name))                                                                          \
    F(SetMobID, (GUID id), (id))                                                                                       \
    F(SetTextC, (const wchar_t* text), (text))                                                                         \
    F(SetSourceName, (const wchar_t* text), (text))                                                                    \
    F(GetFileRecords, (void** records, LONG* count), (records, count))                                                 \
    F(FlushChannels, (), ())                                                                                           \
    F(SetFlagM, (BOOL value), (value))                                                                                 \
    F(GetValueP, (LONG * out), (out))                                                                                  \
    F(SetValueP, (LONG value), (value))                                                                                \
    F(GetValueQ, (LONG * out), (out))                                                                                  \
    F(SetValueQ, (LONG value), (value))                                                                                \
    F(SetTextD, (const wchar_t* text), (text))                                                                         \
    F(SetFlagN, (BOOL value), (value))                                                                                 \
    F(GetFlagN, (BOOL * out), (out))                                                                                   \
    F(SetFieldOrder, (LONG value), (value))                                                                            \
    F(GetFieldOrder, (LONG * out), (out))                                                                              \
    F(SetRateS, (double rate), (rate))                                                                                 \
    F(GetRateS, (double* out), (out))                                                                                  \
    F(SetFlagT, (BOOL value), (value))                                                                                 \
    F(SetFlagA, (BOOL value), (value))                                                                                 \
    F(SetFlagB, (BOOL value), (value))                                                                                 \
    F(SetFlagC, (BOOL value), (value))                                                                                 \
    F(SetFlagD, (BOOL value), (value))                                                                                 \
    F(SetFlagE, (BOOL value), (value))                                                                                 \
    F(SetHasAlpha, (BOOL value), (value))                                                                              \
    F(GetHasAlpha, (BOOL * out), (out))                                                                                \
    F(HasFiles, (BOOL * out), (out))                                                                                   \
    F(GetFlagW, (BOOL * out), (out))                                                                                   \
    F(SetMaxFileRecords, (LONG value), (value))                                                                        \
    F(GetMaxFileRecords, (LONG * out), (out))                                                                          \
    F(AddFileRecord, (const BYTE* record), (record))                                                                   \
    F(GetMobID, (GUID * out), (out))                                                                                   \
    F(GetModelObject, (HJ::MobChainInfoIF * *out), (out))                                                              \
    W(CopyVideoFrom, (IMobChainInfo * other), (other))                                                                 \
    F(SetRateU, (double rate, BOOL flag), (rate, flag))                                                                \
    F(SetFlagBits, (ULONG mask, ULONG value), (mask, value))                                                           \
    F(GetFlagBits, (ULONG * out), (out))                                                                               \
    F(SetFlagV, (BOOL value), (value))                                                                                 \
    F(AddTapeSource, (GUID id, const wchar_t* tapeName, LONG num, LONG den, BOOL drop),                                \
      (id, tapeName, num, den, drop))                                                                                  \
    F(AddDISource, (GUID id, LONG num, LONG den, BOOL drop), (id, num, den, drop))                                     \
    F(AddFilmSource, (GUID id, LONG num, LONG den, tagEDGECODE edgeCode), (id, num, den, edgeCode))                    \
    F(AddSourceReference,                                                                                              \
      (GUID id, LONG a1, LONG a2, LONG a3, LONG a4, LONG a5, LONG a6, GUID source, LONG b1, LONG b2, LONG b3, LONG b4, \
       LONG b5, LONG b6),                                                                                              \
      (id, a1, a2, a3, a4, a5, a6, source, b1, b2, b3, b4, b5, b6))                                                    \
    F(GetSourceCount, (LONG * out), (out))                                                                             \
    F(GetSourceReferences, (TRASKEL::SourceReferenceRecord * records, LONG capacity), (records, capacity))             \
    W(GetSource, (GUID id, IMobChainSource * *out), (id, out))                                                         \
    F(GetFirstSourceMobID, (GUID * out), (out))

// Eleven entries fill slots 3 to 13. SET and GET take slots 4 and 5: the framework face turns them
// into SetModelObject and GetModelObject on the HJ model, the COM face into SetComponent and
// GetComponent on the TRASKEL component, so the slot is shared but the pointer type is not.
// AddFileRecord can be F because only a byte pointer crosses it; AddFileRecordAt also returns a
// chunk interface, which the COM form has to wrap, hence W. SetEditRate is slot 3 and GetEditRate
// slot 6; bringing the pair together would shift the slots between them.
#define TRASKEL_SLOTS_MobChainChannelInfo(F, W, SET, GET, TONLY)                                                       \
    F(SetEditRate, (double rate), (rate))                                                                              \
    SET(HJ::MobChainChannelInfoIF, IMobChainChannelInfo)                                                               \
    GET(HJ::MobChainChannelInfoIF, IMobChainChannelInfo)                                                               \
    F(GetEditRate, (double* out), (out))                                                                               \
    F(HasAlpha, (BOOL * out), (out))                                                                                   \
    F(GetStreamCount, (LONG * out), (out))                                                                             \
    W(GetStream, (LONG index, IMobChainStreamInfo * *out), (index, out))                                               \
    W(AddStream, (IMobChainStreamInfo * stream), (stream))                                                             \
    F(AddFileRecord, (const BYTE* record), (record))                                                                   \
    W(AddFileRecordAt, (const BYTE* record, LONG position, IMobChainChunk** out), (record, position, out))             \
    F(FindReferencedMobID, (LONG a, LONG b, GUID * out), (a, b, out))

// A stream sits between a channel, whose GetStream yields this face, and the chunks that GetChunk
// hands out. The counts and lengths are F because plain numbers cross; GetChunk and the two
// attribute slots are W because an interface crosses. On the way out a COM caller needs a COM
// object, and on the way in the framework needs the component behind it, as the two interface
// types are unrelated. The pairs do not share one order: SetIndex and GetIndex are slots 6 and 7,
// but GetLength and SetLength are 8 and 9. Reserved occupies slot 14, so a new entry belongs after
// it.
#define TRASKEL_SLOTS_MobChainStreamInfo(F, W, SET, GET, TONLY)                                                        \
    F(SetMediaKind, (LONG kind), (kind))                                                                               \
    SET(HJ::MobChainStreamInfoIF, IMobChainStreamInfo)                                                                 \
    GET(HJ::MobChainStreamInfoIF, IMobChainStreamInfo)                                                                 \
    F(SetIndex, (LONG index), (index))                                                                                 \
    F(GetIndex, (LONG * out), (out))                                                                                   \
    F(GetLength, (LONGLONG * out), (out))                                                                              \
    F(SetLength, (LONGLONG length), (length))                                                                          \
    W(GetMediaAttributes, (IMobChainMediaAttributes * *out), (out))                                                    \
    W(SetMediaAttributes, (IMobChainMediaAttributes * attributes), (attributes))                                       \
    F(GetChunkCount, (LONG * out), (out))                                                                              \
    W(GetChunk, (LONG index, IMobChainChunk * *out), (index, out))                                                     \
    F(Reserved, (LONG a, LONG b), (a, b))

// Twelve entries fill slots 3 to 14. Init takes the GUID by value, then start and length, both
// LONGLONG, so swapped arguments compile without complaint: Init(id, 100, 50) means start 100 and
// length 50. The offset and the mob identifier can be changed later through their own setters, but
// the length has only a getter, at slot 13; apart from Init, it can come in only with the object
// given to SET. The file name is the reverse case, with a setter and no getter in this face. The
// attribute slots are W for the interface they carry, and the rest forward plain values.
#define TRASKEL_SLOTS_MobChainChunk(F, W, SET, GET, TONLY)                                                             \
    F(Init, (GUID mobID, LONGLONG start, LONGLONG length), (mobID, start, length))                                     \
    SET(HJ::MobChainChunkIF, IMobChainChunk)                                                                           \
    GET(HJ::MobChainChunkIF, IMobChainChunk)                                                                           \
    F(GetOffset, (LONGLONG * out), (out))                                                                              \
    F(SetOffset, (LONGLONG offset), (offset))                                                                          \
    F(SetFileName, (const wchar_t* path), (path))                                                                      \
    W(GetMediaAttributes, (IMobChainMediaAttributes * *out), (out))                                                    \
    W(SetMediaAttributes, (IMobChainMediaAttributes * attributes), (attributes))                                       \
    F(GetMobID, (GUID * out), (out))                                                                                   \
    F(SetMobID, (GUID id), (id))                                                                                       \
    F(GetLength, (LONGLONG * out), (out))                                                                              \
    F(GetFlagK, (BOOL * out), (out))

// The TONLY entry must stay last. It expands to slot 7 of the framework face and to nothing in the
// COM face, which ends at slot 6; placed before GetMediaID32, it would leave that method at slot 7
// in one face and 6 in the other. With GET but no SET, the COM face can give its component out but
// has no SetComponent. A new shared slot cannot simply follow the last line either, since it would
// become 8 in the framework and 7 in COM. GetMediaID32 carries no capacity, so the caller's buffer
// must hold the whole identifier.
#define TRASKEL_SLOTS_MobChainMediaAttributes(F, W, SET, GET, TONLY)                                                   \
    GET(HJ::MobChainMediaAttributesIF, IMobChainMediaAttributes)                                                       \
    F(SetMediaValue64, (LONGLONG value), (value))                                                                      \
    F(GetMediaValue64, (LONGLONG * out), (out))                                                                        \
    F(GetMediaID32, (BYTE * out), (out))                                                                               \
    TONLY(SetModelObject, (HJ::MobChainMediaAttributesIF * model), (model))

// AudioCreateValue is ULONG in the COM face and USHORT in the framework face, so only values up to
// 65535 pass unchanged: 0x10001 cut to 16 bits is 1. SetChannelFormat takes a USHORT but
// GetChannelFormat gives a SHORT, and the bits 0xFFFE read back as -2, so convert before
// comparing. Rate, bits, block alignment, byte rate and channel count each have their own setter,
// and no slot sets them together. For PCM the caller therefore keeps them in step: 2 channels of
// 24 bits give a block of 6 bytes, and at 48000 samples per second 288000 bytes per second.
#define TRASKEL_SLOTS_MobChainAudioAttributes(F, W, SET, GET, TONLY)                                                   \
    W(Create, (AudioCreateValue channelFormat), (channelFormat))                                                       \
    SET(HJ::MobChainAudioAttributesIF, IMobChainAudioAttributes)                                                       \
    GET(HJ::MobChainAudioAttributesIF, IMobChainAudioAttributes)                                                       \
    F(GetSampleRate, (double* out), (out))                                                                             \
    F(SetSampleRate, (double rate), (rate))                                                                            \
    F(GetBitsPerSample, (LONG * out), (out))                                                                           \
    F(SetBitsPerSample, (LONG bits), (bits))                                                                           \
    F(GetBlockAlign, (LONG * out), (out))                                                                              \
    F(SetBlockAlign, (LONG align), (align))                                                                            \
    F(GetAverageBytesPerSecond, (LONG * out), (out))                                                                   \
    F(SetAverageBytesPerSecond, (LONG value), (value))                                                                 \
    F(GetChannelCount, (LONG * out), (out))                                                                            \
    F(SetChannelCount, (LONG count), (count))                                                                          \
    F(GetChannelFormat, (SHORT * out), (out))                                                                          \
    F(SetChannelFormat, (USHORT format), (format))                                                                     \
    F(GetValueF, (SHORT * out), (out))                                                                                 \
    F(GetRateG, (double* out), (out))                                                                                  \
    F(GetValueH, (LONG * out), (out))

// The three setters with halve take MobChainFlag, BOOL in COM and bool in the framework, and
// forward halve != 0, so 2 arrives as true. The flag of SetCompressionID is BOOL in both faces and
// is passed on as it is, so 2 stays 2. Getters mostly come before their setters, but SetStoredSize
// is slot 16 and GetStoredSize slot 17; tidying that pair would send each call to the other method
// in clients already built. SetLineMap gets its array as a bare pointer, so count must match the
// LONGs behind lines. The last entry is slot 41.
#define TRASKEL_SLOTS_MobChainVideoAttributes(F, W, SET, GET, TONLY)                                                   \
    W(Create, (), ())                                                                                                  \
    SET(HJ::MobChainVideoAttributesIF, IMobChainVideoAttributes)                                                       \
    GET(HJ::MobChainVideoAttributesIF, IMobChainVideoAttributes)                                                       \
    F(GetCompressionID, (LONG * out), (out))                                                                           \
    F(SetCompressionID, (LONG id, BOOL flag), (id, flag))                                                              \
    F(GetVideoValue64, (LONGLONG * out), (out))                                                                        \
    F(SetVideoValue64, (LONGLONG value), (value))                                                                      \
    F(GetValueR, (LONG * out), (out))                                                                                  \
    F(SetValueR, (LONG value), (value))                                                                                \
    F(GetDisplayRect, (LONG * x, LONG * y, LONG * w, LONG * h), (x, y, w, h))                                          \
    F(SetDisplayRect, (LONG x, LONG y, LONG w, LONG h, MobChainFlag halve), (x, y, w, h, halve != 0))                  \
    F(GetSampledRect, (LONG * x, LONG * y, LONG * w, LONG * h), (x, y, w, h))                                          \
    F(SetSampledRect, (LONG x, LONG y, LONG w, LONG h, MobChainFlag halve), (x, y, w, h, halve != 0))                  \
    F(SetStoredSize, (LONG w, LONG h, MobChainFlag halve), (w, h, halve != 0))                                         \
    F(GetStoredSize, (LONG * w, LONG * h), (w, h))                                                                     \
    F(GetValueS, (LONG * out), (out))                                                                                  \
    F(SetValueS, (LONG value), (value))                                                                                \
    F(GetSquarePixelSize, (double* w, double* h), (w, h))                                                              \
    F(GetSignalStandard, (LONG * out), (out))                                                                          \
    F(GetCompressionInfo, (void* info, double rate), (info, rate))                                                     \
    F(GetPixelFormat, (GUID * out), (out))                                                                             \
    F(SetPixelFormat, (GUID format), (format))                                                                         \
    F(SetPixelLayout, (LONG matrix, LONG p2, LONG p3, LONG p4, LONG p5, LONG p6, LONG p7),                             \
      (matrix, p2, p3, p4, p5, p6, p7))                                                                                \
    F(SetFrameLayout, (LONG layout), (layout))                                                                         \
    F(SetAspectRatio, (LONG numerator, LONG denominator), (numerator, denominator))                                    \
    F(GetAspectRatio, (LONG * numerator, LONG * denominator), (numerator, denominator))                                \
    F(GetFieldOrder, (LONG * out), (out))                                                                              \
    F(SetFieldDominance, (LONG value), (value))                                                                        \
    F(SetLineMap, (LONG count, const LONG* lines, LONG dominance), (count, lines, dominance))                          \
    F(GetValueT, (LONG * out), (out))                                                                                  \
    F(SetValueT, (LONG value), (value))                                                                                \
    F(GetValueU, (LONG * out), (out))                                                                                  \
    F(SetValueU, (LONG value), (value))                                                                                \
    F(IsRGB, (BOOL * out), (out))                                                                                      \
    F(GetCodecID, (GUID * out), (out))                                                                                 \
    F(SetCodecID, (GUID id), (id))                                                                                     \
    F(GetFieldDominance, (LONG * out), (out))                                                                          \
    F(GetInterlace, (LONG * out), (out))                                                                               \
    F(GetVideoValue64B, (LONGLONG * out), (out))

// Only the framework face is built from this list, with SetModelObject at slot 3. The COM
// IMobChainSource is written out by hand in pirvel/mob_chain.h and has no methods, which agrees
// with TONLY, an entry that a COM expansion drops. The chain's GetSource returns this common type
// for whichever source has the given identifier. The tape, film and DI faces derive from the
// unknown and not from this one, in both families, so a caller reaches them by asking the object
// for their interface identifier; a pointer cast would treat one interface as another.
#define TRASKEL_SLOTS_MobChainSource(F, W, SET, GET, TONLY)                                                            \
    TONLY(SetModelObject, (HJ::MobChainSourceIF * model), (model))

// SET is slot 3 and GetTapeName slot 4 in both faces. The length comes before the buffer, and the
// buffer belongs to the caller, so no memory changes hands and the slot can be F: the COM object
// passes both arguments straight on. There is no GET entry, so this face takes a model object or
// component but does not give it back. The chain's AddTapeSource is the counterpart that supplies
// a tape name, together with the identifier, a rate as numerator and denominator, and the drop
// flag; only the name can be read through this face.
#define TRASKEL_SLOTS_MobChainTapeSource(F, W, SET, GET, TONLY)                                                        \
    SET(HJ::MobChainTapeSourceIF, IMobChainTapeSource)                                                                 \
    F(GetTapeName, (LONG len, wchar_t * buffer), (len, buffer))

// The single SET entry makes slot 3 the whole face. All five parameters stay in the list although
// four are unused, because both face-declaring macros call every list with five arguments, and a
// shorter parameter list would not compile. The rate and edge code given to the chain's
// AddFilmSource have no getters here; the face serves to bind an object and to tell a film source
// from the other kinds by its interface identifier.
#define TRASKEL_SLOTS_MobChainFilmSource(F, W, SET, GET, TONLY) SET(HJ::MobChainFilmSourceIF, IMobChainFilmSource)

// The two arguments of SET serve different expansions: the framework face uses only the model type
// and declares SetModelObject(HJ::MobChainDISourceIF*), the COM face uses only the face name and
// declares SetComponent(TRASKEL::IMobChainDISource*). A wrong name in one of them therefore shows
// up in one face while the other still looks right. The same holds for every SET and GET entry in
// these lists. The face name is written without a namespace because the COM macro puts TRASKEL::
// in front of it.
#define TRASKEL_SLOTS_MobChainDISource(F, W, SET, GET, TONLY) SET(HJ::MobChainDISourceIF, IMobChainDISource)

// Nine entries fill slots 3 to 11. Tracks are addressed by group and track number, and
// GetTrackCount gives the count for one group. NextEntry takes no index, so the reading position
// has to live in the object between calls, and Rewind with the same group and track is the call
// that resets it. Entries cross as TRASKEL::PlaylistEntry, one struct for both faces, so AddEntry
// and NextEntry need no wrapping and can be F. The caller supplies the whole struct to NextEntry:
// with 4-byte LONG and 2-byte wchar_t that is 8 + 16 + 8 + 2048 = 2080 bytes.
#define TRASKEL_SLOTS_Playlist(F, W, SET, GET, TONLY)                                                                  \
    F(Init, (), ())                                                                                                    \
    SET(HJ::PlaylistIF, IPlaylist)                                                                                     \
    GET(HJ::PlaylistIF, IPlaylist)                                                                                     \
    F(AddEntry, (LONG group, LONG track, const TRASKEL::PlaylistEntry* entry), (group, track, entry))                  \
    F(GetProperties, (LONGLONG * a, LONGLONG * b, double* rate), (a, b, rate))                                         \
    F(GetTrackCount, (LONG group, LONG * out), (group, out))                                                           \
    F(Rewind, (LONG group, LONG track), (group, track))                                                                \
    F(NextEntry, (LONG group, LONG track, TRASKEL::PlaylistEntry * out), (group, track, out))                          \
    F(Clear, (), ())

// The KLV storage's own face (16 bytes of GUID per label, handles as the file
// library's handles). Its other names, those of the HAL file parsers, map to
// these slots in pirvel_names (pirvel/mob_chain.h).
#define TRASKEL_SLOTS_KLVStorage(F)                                                                                    \
    F(SetFileForLazyOpen, (const wchar_t* path, ULONG flags), (path, flags))                                           \
    F(OpenExisting, (const wchar_t* path, ULONG flags), (path, flags))                                                 \
    F(CreateNew, (const wchar_t* path, ULONG flags, BOOL writeThrough), (path, flags, writeThrough))                   \
    F(Close, (), ())                                                                                                   \
    F(GetHandleB, (void** out), (out))                                                                                 \
    F(GetHandleA, (void** out), (out))                                                                                 \
    F(GetEssenceContainerCount, (ULONG * out), (out))                                                                  \
    F(GetEssenceContainers, (GUID * labels, ULONG capacity), (labels, capacity))

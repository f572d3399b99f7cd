// What the store set, its stores, the clip control and the read bitmap ask
// of the HAL control that owns them. The control implements it; a test gives
// a small owner with the same operations.
#pragma once

#include <corbel/hal_records.h>
#include <corbel/hw_file_parser.h>
#include <platform/com.h>

#include "owner_kept_count.h"

#include <mutex>

struct IKQImage;
class SWCodecManager;

namespace fennix {

class CFENNIXStore;

// The HAL module's one lock: every store, store-set, read-bitmap and clip
// operation that touches shared state runs under it.
std::recursive_mutex& HalModuleLock();

// The live objects of the stores and clips, counted beside the module's lock
// count so that the module is not unloaded under them.
void CountLiveObject();
void UncountLiveObject();
LONG LiveObjectCount();

// A new, unopened HAL file parser: the dispatching wrapper of the file parsers.
HRESULT FENNIXCreateFileParser(IKQHwFileParser** parser);

class CFENNIXStoreOwner {
public:
    // The owner's life: the first outside reference of an owned object keeps it.
    virtual ULONG OwnerAddRef() = 0;
    virtual ULONG OwnerRelease() = 0;

    // The error collection (ids of the HAL's string table).
    virtual HRESULT AddErrorMessage(UINT id, HRESULT code) = 0;
    virtual HRESULT ClearErrors() = 0;
    virtual BOOL SetErrorCollection(BOOL on) = 0;

    // The current storage format (the HAL's video format and compression).
    virtual HRESULT GetStorageFormat(tagKQHwVideoStorageFormat* format) = 0;
    // The current raster the HAL works in.
    virtual void GetRasterSize(DWORD* width, DWORD* height) = 0;
    // Bytes free for the caller on the volume of a folder.
    virtual HRESULT GetFreeBytes(const wchar_t* folder, ULONGLONG* bytes) = 0;
    // What the record capacity of a store is divided by (frames per unit).
    virtual double FrameDivisor() = 0;
    // The capability flags of the HAL's capability record (its third word).
    virtual DWORD CapabilityFlags() = 0;
    // Sets the control's stores-changed flag and calls its handler.
    virtual void OnStoresChanged() = 0;
    // The compression formats the HAL offers for its current format.
    virtual HRESULT EnumCompressions(IEnumKQHwVideoCompressionFormat** out) = 0;

    // A new HAL file parser (not opened); FENNIXCreateFileParser unless the owner has its own.
    virtual HRESULT CreateFileParser(IKQHwFileParser** parser) = 0;
    // The store index of a media description (the control's lookup of the clip it describes).
    virtual HRESULT LookupStoreOfMedia(const void* description, DWORD* index) = 0;
    virtual BOOL IsFixedSizeCodec(REFGUID codec) = 0;
    // The graph control's codec manager, null without one.
    virtual SWCodecManager* CodecManager() = 0;

    // The graph control's transfer mode (0 normal, 2 transfers).
    virtual HRESULT SetTransferMode(DWORD mode) = 0;
    virtual HRESULT ShowStillImage(BOOL flag, IKQImage* image, BOOL imageFlag) = 0;
    // The time change that appending with flag 1 brackets.
    virtual HRESULT BeginTimeChange() = 0;
    virtual HRESULT EndTimeChange() = 0;

    // A record clip or record-clip list of a store, which calls the store's
    // EndRecording when it ends.
    virtual HRESULT CreateRecordClip(CFENNIXStore* store, const tagKQHwVideoStorageFormat& format,
                                     const wchar_t* colourName, const wchar_t* alphaName, IUnknown** clip) = 0;
    virtual HRESULT CreateRecordClipList(CFENNIXStore* store, IUnknown** list) = 0;

    // The stream manager's placeholder bitmaps.
    virtual HRESULT ReleaseAllBitmapEntries() = 0;
    virtual HRESULT FillImageWithBitmap(DWORD type, IKQImage* image) = 0;
    // The lower HAL's answer to the RT-effect query; 0 without a lower HAL.
    virtual LONG QueryRTEffectSupport(DWORD value) = 0;

protected:
    ~CFENNIXStoreOwner() = default;
};

template <> struct KeeperReferences<CFENNIXStoreOwner> {
    static void Take(CFENNIXStoreOwner* owner) { owner->OwnerAddRef(); }
    static void Give(CFENNIXStoreOwner* owner) { owner->OwnerRelease(); }
};

// Result codes of the HAL's file errors: a Win32 code as a storage or a
// system HRESULT.
inline HRESULT StorageErrorOf(DWORD code)
{
    return static_cast<HRESULT>(0x80030000u | (code & 0xFFFF));
}
inline HRESULT SystemErrorOf(DWORD code)
{
    return static_cast<HRESULT>(0x80070000u | (code & 0xFFFF));
}
// A parser's positive answer other than pending is a Win32 error number.
inline HRESULT ParserResultOf(HRESULT hr)
{
    return hr > 0 && hr != KQHW_IO_PENDING ? SystemErrorOf(static_cast<DWORD>(hr)) : hr;
}

} // namespace fennix

// The faces the HW control shows its stores and streams, and the mill that
// makes the stream manager of its contexts.
#pragma once

#include "capture/record_list.h"
#include "graph_ctrl.h"
#include "player/playlist_adapters.h"
#include "player_faces.h"
#include "stores/read_bitmap.h"
#include "stores/store_owner.h"
#include "streams/playlist_owner.h"
#include "streams/stream_manager.h"

#include <fennix/hw_control.h>

#include <map>
#include <memory>
#include <mutex>

namespace fennix {

struct CFENNIXHwControl::Faces final : CFENNIXStoreOwner, CFENNIXStreamOwner, GraphObjectMill, IKQHwRTFXSupport {
    explicit Faces(CFENNIXHwControl* control);
    Faces(const Faces&) = delete;
    Faces& operator=(const Faces&) = delete;

    // The stores' owner.
    ULONG OwnerAddRef() override { return m_control->AddRef(); }
    ULONG OwnerRelease() override { return m_control->Release(); }
    HRESULT AddErrorMessage(UINT id, HRESULT code) override { return m_control->AddErrorMessage(id, nullptr, code); }
    HRESULT ClearErrors() override { return m_control->ClearErrors(); }
    BOOL SetErrorCollection(BOOL on) override { return m_control->SetErrorCollection(on); }
    HRESULT GetStorageFormat(tagKQHwVideoStorageFormat* format) override;
    void GetRasterSize(DWORD* width, DWORD* height) override;
    HRESULT GetFreeBytes(const wchar_t* folder, ULONGLONG* bytes) override;
    double FrameDivisor() override;
    DWORD CapabilityFlags() override;
    void OnStoresChanged() override;
    HRESULT EnumCompressions(IEnumKQHwVideoCompressionFormat** out) override;
    HRESULT CreateFileParser(IKQHwFileParser** parser) override { return FENNIXCreateFileParser(parser); }
    HRESULT LookupStoreOfMedia(const void* description, DWORD* index) override;
    BOOL IsFixedSizeCodec(REFGUID codec) override;
    SWCodecManager* CodecManager() override;
    HRESULT SetTransferMode(DWORD mode) override;
    HRESULT ShowStillImage(BOOL flag, IKQImage* image, BOOL imageFlag) override;
    HRESULT BeginTimeChange() override { return S_OK; }
    HRESULT EndTimeChange() override { return S_OK; }
    HRESULT CreateRecordClip(CFENNIXStore* store, const tagKQHwVideoStorageFormat& format, const wchar_t* colourName,
                             const wchar_t* alphaName, IUnknown** clip) override;
    HRESULT CreateRecordClipList(CFENNIXStore* store, IUnknown** list) override;
    HRESULT ReleaseAllBitmapEntries() override { return S_OK; }
    HRESULT FillImageWithBitmap(DWORD type, IKQImage* image) override;
    LONG QueryRTEffectSupport(DWORD value) override;

    // The streams' owner.
    HRESULT FirstErrorCode() override { return m_control->FirstErrorCode(); }
    ULONG CurrentRow() override;
    DWORD OutputFlags() override;
    std::vector<std::wstring> StorageRoots() override;
    CFENNIXStores* MediaStores() override;
    HRESULT OpenMediaFileIn(const wchar_t* name, LONG storageIndex, IKQHwFileParser** file,
                            BOOL* registered) override;
    HRESULT ReleaseMediaFileIn(const wchar_t* name, LONG storageIndex) override;
    CFENNIXBufferPools& Pools() override;

    // The shared objects of the contexts: the stream manager here, the
    // player and disk sink through the player side's mill when there is one.
    HRESULT Create(LONG kind, ULONG context, GraphObjectFace** out) override;

    // IKQHwRTFXSupport, counted on the control.
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override { return m_control->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return m_control->Release(); }
    STDMETHOD_(LONG, QueryRTFXSupport)(DWORD value) override { return m_control->QueryRTFXSupport(value); }

    // What a store's record clips and lists ask of the control and its graph
    // control; one per store, kept while the control lives.
    class StoreRecordHost;
    RecordHost* RecordHostOf(CFENNIXStore* store);

    // The control's own playlists, made when its caller gives none: the
    // manager, its owner over the streams, stores and graph control, and the
    // faces the control and the player see it through.
    HRESULT MakePlaylists();
    // Binds the playlists to the stream manager of the control's context.
    void BindPlaylists(CFENNIXStreamMngr* streams);
    std::unique_ptr<CFENNIXControlPlaylistOwner> playlistOwner;
    std::unique_ptr<CFENNIXPlaylistMgr> playlistMgr;
    std::unique_ptr<CFENNIXPlaylistAdapter> playlistAdapter;
    std::unique_ptr<CFENNIXPlayerPlaylist> playerPlaylist;

    CFENNIXHwControl* m_control;
    std::mutex m_recordHostLock;
    std::map<CFENNIXStore*, std::unique_ptr<StoreRecordHost>> m_recordHosts;
    ~Faces();
};

} // namespace fennix

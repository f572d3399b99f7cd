// The disk controllers and network interfaces media can be stored through
// (storage adapters, one bit each), the disk arrays and shared-storage set-ups
// behind them (storage configurations, one bit each), which pairs go
// together, and how many streams of each kind a pair can deliver at once.
#pragma once

#include <platform/hresult.h>

#include <cstdint>

using KQHwStorageAdapter = uint32_t;
using KQHwStorage = uint32_t;

// Stream limits of a storage: positions 0 to 5 for one group of stream kinds,
// 6 to 11 for the other; the media stores choose by frame size and compression.
struct STREAMS_SIZING {
    uint32_t streams[12];
};

// The bus of the first present PCI device with a bound driver matching one of
// the ";"-separated "VEN_xxxx&DEV_yyyy" identifiers. E_INVALIDARG for null
// identifiers; E_FAIL and bus 0 when none is present.
HRESULT KQHWFindPCIBusFromString(const wchar_t* ids, uint32_t* bus);
// The bus of a catalogue adapter's card: S_FALSE for an adapter that is no
// card, E_FAIL for a value outside the catalogue.
HRESULT KQHWGetAdapterBusInfo(KQHwStorageAdapter adapter, uint32_t reserved, uint32_t* bus);
// An adapter of the fibre family that is not in the machine is replaced by
// the first one that is; S_FALSE when the adapter then fits the storage,
// E_FAIL when it does not.
HRESULT KQHWCheckAndFixAdapterAndStorage(KQHwStorageAdapter* adapter, const KQHwStorage* storage);
// The stream limits of an adapter and storage pair; no position is below 1.
HRESULT KQHWGetMaxStream(KQHwStorageAdapter adapter, KQHwStorage storage, STREAMS_SIZING* sizing);

// Case-insensitive lookups of the catalogues' names; a storage alias gives its
// configuration's canonical name. `canonical` (may be null) holds 64 characters.
bool KQHWParseAdapterName(const wchar_t* name, KQHwStorageAdapter* value, wchar_t* canonical);
bool KQHWParseStorageName(const wchar_t* name, KQHwStorage* value, wchar_t* canonical);
bool KQHWIsAdapterPresent(KQHwStorageAdapter adapter);
bool KQHWIsStorageOnAdapter(KQHwStorageAdapter adapter, KQHwStorage storage);
// The adapters of the machine in catalogue order, and the storages each can
// serve; S_FALSE past the end. Names are cut to `nameChars` characters with
// their terminator.
HRESULT KQHWEnumAdapters(int index, wchar_t* name, int nameChars, KQHwStorageAdapter* value);
HRESULT KQHWEnumStorages(KQHwStorageAdapter adapter, int index, wchar_t* name, int nameChars, KQHwStorage* value);

/*
 * Answers which disk adapters this machine has, which storages each can serve and how many streams
 * a pair may run. Two constant tables list the known adapters and storages; adapter rows name PCI
 * ids that are looked up under a sysfs device folder. On first need BuildTable joins the tables
 * into the present-adapter table, which the enumeration and sizing calls then read until
 * ResetStorageAdapters drops it. The PCI search and the built table each have a lock, and building
 * takes the search lock while holding the table lock, so nothing may take them in the opposite
 * nesting.
 */
#include "pci_devices.h"

#include <vusk/storage_adapters.h>

#include <corbel/registry_keys.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Sizing = std::array<uint32_t, 12>;

// Besides filling many rows, this is the ceiling of KQHWGetMaxStream: a row with a higher number
// in some slot would not raise the answer.
constexpr Sizing kDefaultSizing = {8, 8, 4, 2, 2, 2, 4, 4, 4, 2, 2, 2};
constexpr Sizing kGenericSizing = {4, 4, 4, 2, 2, 2, 2, 2, 2, 1, 1, 1};
constexpr KQHwStorageAdapter kCifsAdapter = 0x20;
// The fibre-channel family, and the storages that may move to another of its cards.
constexpr KQHwStorageAdapter kFibreAdapters = 0x606;
// Tested as a mask against a storage value. The rows 0x2, 0x4 and 0x8 lie outside it although
// their adapter mask is the fibre one, so a missing card is not swapped for them.
constexpr KQHwStorage kFibreStorages = 0x30FFF780;

struct AdapterRow {
    KQHwStorageAdapter value;
    // Several ids are parted by semicolons and are alternatives: one match is enough for the
    // adapter to count as present.
    const wchar_t* pciIds; // null: no card, always assumed present
    const wchar_t* name;
    // A zero slot pulls the minimum in KQHWGetMaxStream down to 0, which is then reported as 1.
    Sizing sizing;
};

// Enumeration follows this order.
constexpr AdapterRow kAdapters[] = {
    {0x1, nullptr, L"Generic Adapter", kGenericSizing},
    {0x2, L"VEN_1077&DEV_2300", L"Atto 3300", kDefaultSizing},
    {0x4, L"VEN_1077&DEV_2312", L"Atto 3321", kDefaultSizing},
    {0x400, L"VEN_15BC&DEV_0105;VEN_15BC&DEV_1203", L"ATTO Celerity FC-41XS/ES", kDefaultSizing},
    {0x1000, L"VEN_117C&DEV_0030", L"Atto UL4D/UL5D", kDefaultSizing},
    {0x2000, L"VEN_1000&DEV_0050", L"Onboard SAS x4", kDefaultSizing},
    {0x4000, L"VEN_1000&DEV_0054;VEN_1000&DEV_0058", L"Onboard SAS x8", kDefaultSizing},
    {0x200, L"VEN_10DF&DEV_F085", L"Emulex LP850", {2, 2, 2, 0, 0, 1, 0, 0, 1, 0, 0, 0}},
    {0x8, L"VEN_9005&DEV_00C0", L"Adaptec 39160", {4, 2, 2, 1, 1, 2, 2, 2, 2, 1, 1, 2}},
    {0x10, L"VEN_1000&DEV_0030", L"LSI Ultra 320", kDefaultSizing},
    {kCifsAdapter, nullptr, L"CIFS Network", {}},
    {0x40, L"VEN_104C&DEV_8023", L"IEEE 1394", {0, 0, 2, 0, 0, 1, 0, 0, 1, 0, 0, 0}},
    {0x800, nullptr, L"Intel Pro/1000Mt", {2, 1, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0}},
    {0x8000, L"VEN_10DE&DEV_0373", L"NVidia GBit Ethernet", {2, 1, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
    {0x20000,
     L"VEN_1425&DEV_0021;VEN_1425&DEV_0024;VEN_1425&DEV_0032",
     L"Chelsio 1Gbit Ethernet",
     {1, 1, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
    {0x40000,
     L"VEN_1425&DEV_0022;VEN_1425&DEV_0023;VEN_1425&DEV_0025;VEN_1425&DEV_0026;VEN_1425&DEV_0030;VEN_1425&DEV_0031",
     L"Chelsio 10Gbit Ethernet", kDefaultSizing},
};

struct StorageRow {
    KQHwStorage value;
    // Mask of the adapter values that can serve this storage. 0x1018, for example, is 0x1000 +
    // 0x10 + 0x8, so three adapter rows qualify.
    uint64_t adapters;
    const wchar_t* name;
    Sizing sizing;
};

// Catalogue order; the first row serves every adapter.
constexpr StorageRow kStorages[] = {
    {0x1, 0xFFFFFFFFFFFFFFFFull, L"Generic Storage", kGenericSizing},
    {0x2, 0x606, L"Fibre Array 1", {2, 1, 2, 0, 0, 0, 1, 1, 2, 0, 0, 0}},
    {0x4, 0x606, L"Fibre Array 2", {2, 2, 2, 0, 0, 0, 2, 1, 2, 0, 0, 0}},
    {0x8, 0x606, L"Fibre Array 3", {4, 2, 2, 1, 1, 2, 2, 2, 2, 1, 1, 1}},
    {0x10, 0x1018, L"SCSI Array 1", {4, 2, 2, 1, 1, 2, 2, 2, 2, 1, 1, 1}},
    {0x20, 0x1018, L"SCSI Array 2", {8, 4, 4, 1, 1, 2, 4, 4, 4, 1, 1, 1}},
    {0x40, 0x1018, L"SCSI Array 3", {8, 8, 4, 2, 2, 2, 4, 4, 4, 2, 2, 1}},
    {0x200, 0x606, L"Fibre Array 4", {5, 4, 4, 1, 1, 2, 2, 2, 2, 1, 1, 1}},
    {0x10000, 0x606, L"Fibre Array 5", {5, 5, 4, 1, 1, 2, 4, 4, 2, 1, 1, 1}},
    {0x100, 0x606, L"Shared Fibre Storage 1", {2, 2, 2, 0, 0, 2, 1, 1, 1, 0, 0, 1}},
    {0x1000, 0x606, L"Shared Fibre Storage 2", {3, 3, 3, 0, 0, 2, 2, 2, 2, 0, 0, 1}},
    {0x2000, 0x606, L"Shared Fibre Storage 3", {4, 4, 4, 0, 0, 2, 2, 2, 2, 0, 0, 1}},
    {0x20000, 0x606, L"Shared Fibre Storage 4", {2, 2, 2, 0, 0, 2, 1, 1, 1, 0, 0, 1}},
    {0x40000, 0x606, L"Shared Fibre Storage 5", {2, 2, 2, 0, 0, 2, 1, 1, 1, 0, 0, 1}},
    {0x80000, 0x606, L"Shared Fibre Storage 6", {3, 3, 3, 0, 0, 2, 2, 2, 2, 0, 0, 1}},
    {0x400000, 0x606, L"Fibre Array 6", {5, 4, 4, 2, 1, 2, 2, 2, 2, 1, 1, 1}},
    {0x800000, 0x606, L"Fibre Array 7", {5, 5, 4, 2, 2, 2, 4, 4, 2, 1, 1, 1}},
    {0x800, 0x40, L"IEEE 1394 Drive", {1, 1, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
    {0x1000000, 0x28800, L"Gigabit Shared Storage", {2, 1, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0}},
    {0x2000000, 0x1018, L"SCSI Array 4", {8, 8, 4, 2, 2, 2, 4, 4, 4, 2, 1, 1}},
    {0x4000000, 0x6000, L"SAS Array", {8, 8, 4, 2, 2, 2, 4, 4, 4, 2, 1, 1}},
    {0x8000000, 0x40000, L"10 Gigabit Shared Storage", {8, 8, 4, 2, 2, 2, 4, 4, 4, 2, 1, 1}},
    {0x10000000, 0x606, L"Fibre Array 8", {7, 6, 4, 2, 2, 2, 4, 3, 2, 1, 0, 1}},
    {0x20000000, 0x606, L"Fibre Array 9", {2, 2, 2, 1, 1, 2, 1, 1, 1, 0, 0, 1}},
};

// Older spellings still found in settings, each with its row's value.
struct StorageAlias {
    const wchar_t* name;
    // Must be the value of a row in kStorages, because the parser takes the value and the
    // canonical name from that row; without one the alias counts as unknown.
    KQHwStorage value;
};
constexpr StorageAlias kStorageAliases[] = {
    {L"Generic", 0x1},
    {L"FireWire Drive", 0x800},
    {L"GigE Shared Storage", 0x1000000},
};

const AdapterRow* FindAdapter(KQHwStorageAdapter value)
{
    for (const auto& row : kAdapters)
        if (row.value == value)
            return &row;
    return nullptr;
}

const StorageRow* FindStorage(KQHwStorage value)
{
    for (const auto& row : kStorages)
        if (row.value == value)
            return &row;
    return nullptr;
}

// Cap on adapters in the built table and on storages under each. With 16 adapter rows and 24
// storage rows neither cap is reached.
constexpr int kMaxRows = 32;

struct PresentStorage {
    KQHwStorage value = 0;
    // Points at the literal in the constant table, so copying a row copies no text and nothing has
    // to be freed.
    const wchar_t* name = nullptr;
    Sizing sizing{};
};

struct PresentAdapter {
    KQHwStorageAdapter value = 0;
    const wchar_t* name = nullptr;
    std::vector<PresentStorage> storages;
    Sizing sizing{};
};

struct PciSearch {
    std::mutex lock;
    std::filesystem::path devices = "/sys/bus/pci/devices";
    // Keyed by the whole id list as passed in, not by the single token that matched. Only hits are
    // stored, so a list that found nothing is searched again on the next call.
    std::map<std::wstring, uint32_t> found;
};

struct AdapterTable {
    std::mutex lock;
    bool built = false;
    std::vector<PresentAdapter> rows;
};

PciSearch& Pci()
{
    // Constructed on the first call, so code that runs during the start-up of another source file
    // can already use it.
    static PciSearch search;
    return search;
}

AdapterTable& Table()
{
    static AdapterTable table;
    return table;
}

// Gives an empty string when the file cannot be opened. FindToken then builds a name such as
// "VEN_&DEV_", which no complete id matches.
std::wstring ReadLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return platform::FromUtf8(line);
}

// "0x10df" as the registry spells a device: "VEN_10DF".
std::wstring IdPart(const wchar_t* prefix, const std::wstring& hex)
{
    std::wstring digits = hex.rfind(L"0x", 0) == 0 ? hex.substr(2) : hex;
    return prefix + platform::ToUpper(digits);
}

// The bus of a device folder named "domain:bus:slot.function"; false for
// another name.
bool BusOf(const std::string& name, uint32_t* bus)
{
    unsigned domain = 0, number = 0, slot = 0, function = 0;
    // Catches text after the function number: with a fifth field read, sscanf returns 5 and the
    // name is refused. "0000:3b:00.0" returns 4 and gives bus 0x3b, which is 59.
    char end = 0;
    if (std::sscanf(name.c_str(), "%x:%x:%x.%x%c", &domain, &number, &slot, &function, &end) != 4)
        return false;
    *bus = number;
    return true;
}

// The first device with a bound driver whose "VEN_xxxx&DEV_yyyy" name holds the token.
bool FindToken(const std::filesystem::path& devices, const std::wstring& token, uint32_t* bus)
{
    std::error_code error;
    std::filesystem::directory_iterator it(devices, error);
    if (error)
        return false;
    std::vector<std::filesystem::path> entries;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        entries.push_back(it->path());
    }
    // Bus order, as the kernel numbers them, whatever order the folder lists.
    std::sort(entries.begin(), entries.end());
    for (const auto& device : entries) {
        uint32_t number = 0;
        if (!BusOf(device.filename().string(), &number))
            continue;
        const std::wstring name =
            IdPart(L"VEN_", ReadLine(device / "vendor")) + L"&" + IdPart(L"DEV_", ReadLine(device / "device"));
        // This is a case-sensitive substring test against upper-case digits, so tokens have to be
        // written in upper case. A token with the vendor part alone would match each device of
        // that vendor.
        if (name.find(token) == std::wstring::npos)
            continue;
        // A card that is plugged in but has no driver bound is passed over, and the search goes on
        // to the next device with the same id.
        if (!std::filesystem::exists(device / "driver", error))
            continue;
        *bus = number;
        return true;
    }
    return false;
}

// The "CIFS_Realtime" value of media management's family key: on when 1.
bool CifsRealtime()
{
    wchar_t family[260] = {};
    if (FAILED(KQConstructVersionRegKey(L"vusk", nullptr, family, 260)))
        return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, family, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    bool on = false;
    for (DWORD index = 0;; ++index) {
        wchar_t name[260] = {};
        // Both sizes are set afresh on each turn because RegEnumValueW overwrites them with the
        // lengths it found.
        DWORD nameChars = 260;
        DWORD type = 0;
        DWORD data = 0;
        DWORD size = sizeof(data);
        const LSTATUS status =
            RegEnumValueW(key, index, name, &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
        // ERROR_MORE_DATA only says that this value is larger than four bytes, so the walk
        // continues past it; stopping there would hide a wanted value further on.
        if (status == ERROR_NO_MORE_ITEMS || (status != ERROR_SUCCESS && status != ERROR_MORE_DATA))
            break;
        // A name that merely contains the text matches too, and the first match decides. It counts
        // as off unless it is a DWORD holding 1.
        if (std::wcsstr(name, L"CIFS_Realtime")) {
            on = status == ERROR_SUCCESS && type == REG_DWORD && data == 1;
            break;
        }
    }
    RegCloseKey(key);
    return on;
}

// Runs with the table lock held by PresentAdapters. It must not call PresentAdapters or PresentRow
// itself, since the mutex is not recursive.
void BuildTable(AdapterTable& table)
{
    table.rows.clear();
    const bool cifsRealtime = CifsRealtime();
    for (const auto& adapter : kAdapters) {
        if (table.rows.size() == kMaxRows)
            break;
        if (!KQHWIsAdapterPresent(adapter.value))
            continue;
        PresentAdapter row;
        row.value = adapter.value;
        row.name = adapter.name;
        // The CIFS row has zeros in all slots, which end up as one stream each. With the registry
        // switch on it gets the generic sizing instead, so its first slot goes from 1 to 4.
        row.sizing = adapter.value == kCifsAdapter && cifsRealtime ? kGenericSizing : adapter.sizing;
        for (const auto& storage : kStorages) {
            if (row.storages.size() == kMaxRows)
                break;
            // Storages keep catalogue order. The generic storage serves each adapter, so the list
            // of a present adapter starts with it.
            if (KQHWIsStorageOnAdapter(adapter.value, storage.value))
                row.storages.push_back({storage.value, storage.name, storage.sizing});
        }
        if (!row.storages.empty())
            table.rows.push_back(std::move(row));
    }
    table.built = true;
}

// The present-adapter table, built on first use.
const std::vector<PresentAdapter>& PresentAdapters()
{
    AdapterTable& table = Table();
    std::lock_guard guard(table.lock);
    if (!table.built)
        BuildTable(table);
    return table.rows;
}

const PresentAdapter* PresentRow(KQHwStorageAdapter adapter)
{
    for (const auto& row : PresentAdapters())
        if (row.value == adapter)
            return &row;
    return nullptr;
}

// Cuts the text to fit and always terminates it when there is room for at least one character:
// "CIFS Network" with nameChars 5 becomes "CIFS". A null buffer or a size of 0 or less is left
// alone.
void CopyName(const wchar_t* text, wchar_t* name, int nameChars)
{
    if (!name || nameChars <= 0)
        return;
    const size_t chars = std::min<size_t>(std::wcslen(text), static_cast<size_t>(nameChars) - 1);
    std::wmemcpy(name, text, chars);
    name[chars] = L'\0';
}

// The caller's buffer must hold 64 wide characters, as no size is passed along with it. Null means
// the name is not wanted.
void CopyCanonical(const wchar_t* text, wchar_t* canonical)
{
    if (canonical)
        CopyName(text, canonical, 64);
}

} // namespace

namespace vusk {

// Points the search at another device folder and forgets the results of the old one. The inner
// block releases the search lock before the table lock is taken; holding both in this order could
// deadlock with a build, which takes them the other way round.
void ResetStorageAdapters(const std::filesystem::path& pciDevices)
{
    {
        PciSearch& search = Pci();
        std::lock_guard guard(search.lock);
        search.devices = pciDevices;
        search.found.clear();
    }
    AdapterTable& table = Table();
    std::lock_guard guard(table.lock);
    table.built = false;
    table.rows.clear();
}

} // namespace vusk

// Tries the ids from left to right, so an earlier id wins even if a later one sits on a lower bus.
// The bus is set to 0 before the search and stays 0 on failure; callers must go by the result
// code.
HRESULT KQHWFindPCIBusFromString(const wchar_t* ids, uint32_t* bus)
{
    if (!ids || !bus)
        return E_INVALIDARG;
    *bus = 0;
    PciSearch& search = Pci();
    std::lock_guard guard(search.lock);
    const std::wstring text(ids);
    if (const auto cached = search.found.find(text); cached != search.found.end()) {
        *bus = cached->second;
        return S_OK;
    }
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find(L';', begin);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring token = text.substr(begin, end - begin);
        begin = end + 1;
        // An empty token, as between the semicolons of "A;;B", would be found in any name and
        // would select the first device with a driver.
        if (token.empty())
            continue;
        uint32_t number = 0;
        // Whether a device was found is its own answer: bus 0 is a bus like any other.
        if (FindToken(search.devices, token, &number)) {
            search.found[text] = number;
            *bus = number;
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT KQHWGetAdapterBusInfo(KQHwStorageAdapter adapter, uint32_t /*reserved*/, uint32_t* bus)
{
    if (!bus)
        return E_INVALIDARG;
    *bus = 0;
    const AdapterRow* row = FindAdapter(adapter);
    if (!row)
        return E_FAIL;
    // S_FALSE with bus 0 marks an adapter that has no card to look for, as opposed to E_FAIL for
    // an unknown value or a card that was not found.
    if (!row->pciIds)
        return S_FALSE;
    return KQHWFindPCIBusFromString(row->pciIds, bus);
}

bool KQHWParseAdapterName(const wchar_t* name, KQHwStorageAdapter* value, wchar_t* canonical)
{
    if (!name)
        return false;
    for (const auto& row : kAdapters) {
        if (platform::CompareNoCase(name, row.name) != 0)
            continue;
        if (value)
            *value = row.value;
        CopyCanonical(row.name, canonical);
        return true;
    }
    return false;
}

bool KQHWParseStorageName(const wchar_t* name, KQHwStorage* value, wchar_t* canonical)
{
    if (!name)
        return false;
    const StorageRow* found = nullptr;
    for (const auto& row : kStorages)
        if (platform::CompareNoCase(name, row.name) == 0)
            found = &row;
    // Aliases are tried only when no catalogue name matched. "FireWire Drive" leads to row 0x800,
    // and the canonical name handed back is that row's "IEEE 1394 Drive".
    for (const auto& alias : kStorageAliases)
        if (!found && platform::CompareNoCase(name, alias.name) == 0)
            found = FindStorage(alias.value);
    if (!found)
        return false;
    if (value)
        *value = found->value;
    CopyCanonical(found->name, canonical);
    return true;
}

bool KQHWIsAdapterPresent(KQHwStorageAdapter adapter)
{
    const AdapterRow* row = FindAdapter(adapter);
    if (!row)
        return false;
    if (!row->pciIds)
        return true;
    uint32_t bus = 0;
    return KQHWFindPCIBusFromString(row->pciIds, &bus) == S_OK;
}

bool KQHWIsStorageOnAdapter(KQHwStorageAdapter adapter, KQHwStorage storage)
{
    const StorageRow* row = FindStorage(storage);
    if (!FindAdapter(adapter) || !row)
        return false;
    // Widens the adapter value to the 64 bits of the mask. For 0x8 and a storage with mask 0x1018
    // the bit is set and the pair fits; 0x40 against the same mask fails.
    const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(adapter)));
    return (row->adapters & bits) == bits;
}

// Replaces an absent fibre adapter by the first present one in table order, provided the storage
// is in the fibre mask. S_FALSE is the good result whether or not the adapter was replaced, so a
// caller has to compare the value to learn of a change.
HRESULT KQHWCheckAndFixAdapterAndStorage(KQHwStorageAdapter* adapter, const KQHwStorage* storage)
{
    if (!adapter || !storage)
        return E_INVALIDARG;
    const auto& rows = PresentAdapters();
    if (!KQHWIsAdapterPresent(*adapter)) {
        if (!(*adapter & kFibreAdapters) || !(*storage & kFibreStorages))
            return E_FAIL;
        const auto other = std::find_if(rows.begin(), rows.end(),
                                        [](const PresentAdapter& row) { return (row.value & kFibreAdapters) != 0; });
        if (other == rows.end())
            return E_FAIL;
        *adapter = other->value;
    }
    return KQHWIsStorageOnAdapter(*adapter, *storage) ? S_FALSE : E_FAIL;
}

HRESULT KQHWGetMaxStream(KQHwStorageAdapter adapter, KQHwStorage storage, STREAMS_SIZING* sizing)
{
    if (!sizing)
        return E_POINTER;
    Sizing result;
    // Starts above all table numbers, so the first call of lower sets each slot.
    result.fill(0xEFEFEFEFu);
    const auto lower = [&result](const Sizing& other) {
        for (size_t i = 0; i < result.size(); ++i)
            result[i] = std::min(result[i], other[i]);
    };
    lower(kDefaultSizing);
    // An adapter that is not present leaves the default sizing, and a storage it does not serve
    // leaves the adapter's own limits. Adapter 0x200 with storage 0x8 gives 2, 2, 2, 0, 0, 1 in
    // the first six slots, reported as 2, 2, 2, 1, 1, 1.
    if (const PresentAdapter* row = PresentRow(adapter)) {
        lower(row->sizing);
        for (const auto& entry : row->storages)
            if (entry.value == storage)
                lower(entry.sizing);
    }
    for (size_t i = 0; i < result.size(); ++i)
        sizing->streams[i] = result[i] ? result[i] : 1;
    return S_OK;
}

// Callers count index up from 0 until S_FALSE, which marks the end and also answers a negative
// index. Name and value are each optional.
HRESULT KQHWEnumAdapters(int index, wchar_t* name, int nameChars, KQHwStorageAdapter* value)
{
    const auto& rows = PresentAdapters();
    if (index < 0 || static_cast<size_t>(index) >= rows.size())
        return S_FALSE;
    CopyName(rows[index].name, name, nameChars);
    if (value)
        *value = rows[index].value;
    return S_OK;
}

HRESULT KQHWEnumStorages(KQHwStorageAdapter adapter, int index, wchar_t* name, int nameChars, KQHwStorage* value)
{
    const PresentAdapter* row = PresentRow(adapter);
    if (!row || index < 0 || static_cast<size_t>(index) >= row->storages.size())
        return S_FALSE;
    CopyName(row->storages[index].name, name, nameChars);
    if (value)
        *value = row->storages[index].value;
    return S_OK;
}

/*
 * Frees, copies and clears the records that tables and adapters hand to each other, each with the
 * allocator its memory came from. Strings are BSTRs except for listener ids and channel names, and
 * arrays are COM task memory blocks. The release functions free the nested members first and the
 * block last; those taking a reference also clear the record. Copying a data source gives it
 * strings of its own, and a copy that fails halfway can still be passed to the release functions.
 */
#include <vusk/records.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

// Returns a fresh GUID as text, or null on any failure. The text comes from malloc, so it has to
// go back through VUSKDestroyListenerId and not through CoTaskMemFree or SysFreeString.
wchar_t* VUSKCreateListenerId(const wchar_t* /*unused*/)
{
    GUID id{};
    if (FAILED(CoCreateGuid(&id)))
        return nullptr;
    // A GUID in braces takes 38 characters plus the terminator, 39 in all, so 40 is enough.
    wchar_t text[40] = {};
    if (StringFromGUID2(id, text, 40) == 0)
        return nullptr;
    auto* copy = static_cast<wchar_t*>(std::malloc((std::wcslen(text) + 1) * sizeof(wchar_t)));
    if (copy)
        std::wcscpy(copy, text);
    return copy;
}

void VUSKDestroyListenerId(wchar_t* id)
{
    std::free(id);
}

// SysFreeString accepts null, so an empty descriptor is fine here. Clearing it afterwards makes a
// second release harmless.
void VUSKReleaseStorageDescriptor(tagVUSKStorageDescriptor& descriptor)
{
    SysFreeString(descriptor.root);
    SysFreeString(descriptor.description);
    descriptor = {};
}

void VUSKReleaseStorageDescriptorArray(tagVUSKStorageDescriptorArray& array)
{
    if (array.pstgdesc) {
        for (uint32_t i = 0; i < array.count; ++i)
            VUSKReleaseStorageDescriptor(array.pstgdesc[i]);
        CoTaskMemFree(array.pstgdesc);
    }
    array = {};
}

void VUSKReleaseStorageDescriptor2(tagVUSKStorageDescriptor2& descriptor)
{
    VUSKReleaseStorageDescriptor(descriptor.desc);
    descriptor = {};
}

void VUSKReleaseStorageDescriptorArray2(tagVUSKStorageDescriptorArray2& array)
{
    if (array.pstgdesc) {
        for (uint32_t i = 0; i < array.count; ++i)
            VUSKReleaseStorageDescriptor2(array.pstgdesc[i]);
        CoTaskMemFree(array.pstgdesc);
    }
    array = {};
}

namespace {

// Copies by stored length, so embedded zero characters survive. Null stays null; a null result for
// a non-null text therefore means out of memory.
BSTR VuskCopyBstr(BSTR text)
{
    return text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
}

} // namespace

HRESULT VUSKCopyDataSource(tagVUSKDataSource& destination, const tagVUSKDataSource& source)
{
    // Takes over the plain fields in one go; the two string pointers are replaced below.
    destination = source;
    // Until the copies exist the destination must not point at the source's strings.
    destination.clipname = nullptr;
    destination.owner = nullptr;
    HRESULT hr = S_OK;
    if (source.clipname) {
        destination.clipname = VuskCopyBstr(source.clipname);
        if (!destination.clipname)
            hr = E_OUTOFMEMORY;
    }
    // Tried even when clipname has failed: the destination then holds only null or its own strings
    // and can be released either way.
    if (source.owner) {
        destination.owner = VuskCopyBstr(source.owner);
        if (!destination.owner)
            hr = E_OUTOFMEMORY;
    }
    return hr;
}

tagVUSKDataSource* VUSKDuplicateDataSources(const tagVUSKDataSource* sources, uint32_t count)
{
    if (!sources || count == 0)
        return nullptr;
    auto* copies = static_cast<tagVUSKDataSource*>(CoTaskMemAlloc(sizeof(tagVUSKDataSource) * count));
    if (!copies)
        return nullptr;
    std::memset(static_cast<void*>(copies), 0, sizeof(tagVUSKDataSource) * count);
    for (uint32_t i = 0; i < count; ++i) {
        if (FAILED(VUSKCopyDataSource(copies[i], sources[i]))) {
            // The count includes the entry that failed, which may own one string already. A
            // failure at i = 2 releases entries 0 to 2.
            VUSKReleaseDataSources(copies, i + 1);
            return nullptr;
        }
    }
    return copies;
}

void VUSKReleaseDataSource(tagVUSKDataSource& source)
{
    SysFreeString(source.clipname);
    SysFreeString(source.owner);
    source = {};
}

void VUSKReleaseDataSources(tagVUSKDataSource* sources, uint32_t count)
{
    if (!sources)
        return;
    for (uint32_t i = 0; i < count; ++i)
        VUSKReleaseDataSource(sources[i]);
    CoTaskMemFree(sources);
}

void VUSKReleaseChannelEvent(tagVUSKChannelEvent& event)
{
    VUSKReleaseDataSources(event.adsrc.pdsrcs, event.adsrc.count);
    CoTaskMemFree(event.aqual.pquals);
    event = {};
}

// Channel names are task memory here, not BSTRs, so SysFreeString would be the wrong call.
void VUSKReleaseClipInfos(tagVUSKClipInfo* infos, uint32_t count)
{
    if (!infos)
        return;
    for (uint32_t i = 0; i < count; ++i)
        CoTaskMemFree(infos[i].channelname);
    CoTaskMemFree(infos);
}

void VUSKReleaseMonitorRootArray(tagVUSKMonitorRootArray& array)
{
    if (array.proots) {
        for (uint32_t i = 0; i < array.count; ++i)
            SysFreeString(array.proots[i]);
        CoTaskMemFree(array.proots);
    }
    array = {};
}

void VUSKReleaseProjectInfoArray(tagVUSKProjectInfoArray& array)
{
    if (array.ppaths) {
        for (uint32_t i = 0; i < array.count; ++i)
            SysFreeString(array.ppaths[i]);
        CoTaskMemFree(array.ppaths);
    }
    // The ids own nothing themselves, so their block goes in one call, outside the test for paths.
    CoTaskMemFree(array.pids);
    array = {};
}

void VUSKReleaseChannelConsumerArray(tagVUSKChannelConsumerArray& array)
{
    if (array.pspans) {
        for (uint32_t i = 0; i < array.count; ++i) {
            // Ownership has two levels: each span owns an array of BSTRs, so strings go first,
            // then the span's array, then the spans.
            auto& span = array.pspans[i];
            if (span.pids) {
                for (uint32_t j = 0; j < span.count; ++j)
                    SysFreeString(span.pids[j]);
                CoTaskMemFree(span.pids);
            }
        }
        CoTaskMemFree(array.pspans);
    }
    array = {};
}

void VUSKReleaseLookupResult(tagVUSKLookupResult& result)
{
    VUSKReleaseDataSources(result.adsrc.pdsrcs, result.adsrc.count);
    result.adsrc = {};
}

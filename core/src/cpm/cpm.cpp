#include "corbel/cpm.h"

#include "corbel/file_operations.h"
#include "corbel/generic_objects.h"
#include "corbel/preference_paths.h"
#include "corbel/storage_helpers.h"
#include "corbel/stream_helper.h"

#include <platform/file.h>

#include <string>

namespace {

constexpr const wchar_t* kStreamName = L"CPM";

bool FileExists(const wchar_t* path) { return path && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

} // namespace

HRESULT KQInitCPM(IKqCurrentProperties** cpm)
{
    if (!cpm)
        return E_POINTER;
    *cpm = nullptr;
    HRESULT hr = KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, reinterpret_cast<void**>(cpm));
    if (FAILED(hr))
        return hr;
    if (!*cpm)
        return E_FAIL;
    KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, *cpm);
    CString user, common;
    CPreferencePathHelper::GetCPMFileName(user);
    CPreferencePathHelper::GetDefaultCPMFileName(common);
    return KQLoadCPMFile(*cpm, user.c_str(), common.c_str());
}

HRESULT KQLoadCPMFile(IKqCurrentProperties* cpm, const wchar_t* path, const wchar_t* fallback)
{
    if (!cpm || !path)
        return E_POINTER;
    const wchar_t* file = FileExists(path) || !fallback ? path : fallback;
    IStorage* storage = nullptr;
    HRESULT hr = KQGetRootStorageForRead(file, &storage);
    if (FAILED(hr))
        return hr;
    IStream* stream = nullptr;
    hr = storage->OpenStream(kStreamName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    if (SUCCEEDED(hr)) {
        // The manager's class identifier comes first; the manager reads the rest.
        GUID classId = GUID_NULL;
        {
            CKQStreamHelper h(stream);
            hr = h.GetGUID(&classId);
        }
        IPersistStream* persist = nullptr;
        if (hr == S_OK)
            hr = cpm->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
        if (SUCCEEDED(hr)) {
            hr = persist->Load(stream);
            persist->Release();
        }
        hr = SUCCEEDED(hr) ? S_OK : S_FALSE;
        stream->Release();
    }
    storage->Release();
    return hr;
}

HRESULT KQSaveCPMFile(IKqCurrentProperties* cpm, const wchar_t* path)
{
    if (!cpm || !path)
        return E_POINTER;
    // A new file beside the old one, made by this save and held so that the storage opens
    // that very file, which replaces the old one only once it is whole.
    platform::WholeFileWriter out(path);
    if (!out.Good())
        return STG_FROM_WIN32(out.Error());
    IStorage* storage = nullptr;
    HRESULT hr = KQCreateFileForWrite(out.PartialPath().c_str(), GUID_NULL, &storage);
    if (SUCCEEDED(hr)) {
        IStream* stream = nullptr;
        hr = storage->CreateStream(kStreamName, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
        if (SUCCEEDED(hr)) {
            IPersistStream* persist = nullptr;
            hr = cpm->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
            if (SUCCEEDED(hr)) {
                hr = OleSaveToStream(persist, stream);
                persist->Release();
            }
            stream->Release();
        }
        if (SUCCEEDED(hr))
            hr = storage->Commit(STGC_DEFAULT);
        storage->Release();
    }
    if (SUCCEEDED(hr) && !out.Commit())
        hr = STG_FROM_WIN32(GetLastError());
    return hr;
}

HRESULT KQTermCPM(IKqCurrentProperties* cpm)
{
    if (!cpm)
        return E_POINTER;
    CString name;
    HRESULT hr = CPreferencePathHelper::GetCPMFileName(name) ? KQSaveCPMFile(cpm, name.c_str())
                                                             : STG_E_PATHNOTFOUND;
    cpm->Release();
    return hr;
}

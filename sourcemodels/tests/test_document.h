// A small document class for the tests: one text in its stream "Value",
// written whole at each save, with IPersistFile and IPersistStorage. The
// class factory lives in one test file; every test program of the module can
// make documents of it.
#pragma once

#include <ovt/cfx.h>

#include <platform/persist_stream.h>
#include <platform/storage.h>

#include <cstring>
#include <string>
#include <vector>

namespace ovt_test {

// {5B1E6A30-2C4D-4E8F-9A0B-1C2D3E4F5A61}
DEFINE_GUID(CLSID_TestDocument, 0x5B1E6A30, 0x2C4D, 0x4E8F, 0x9A, 0x0B, 0x1C, 0x2D, 0x3E, 0x4F, 0x5A, 0x61);

// Used both for the root storage and for the stream inside it. STGM_TRANSACTED is absent, so the
// storage works in direct mode.
inline constexpr DWORD kDocumentMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// A document holding one text in its stream "Value"; its file is written
// whole at each save.
class CTestDocument final : public CCfxObject {
public:
    CTestDocument() : m_file(this, this), m_storage(this, this) {}
    // The pointer kept in last takes no reference of its own and is replaced at each creation, so
    // a test may use it only while something else keeps that document alive.
    static CCfxObject* Create(IUnknown*) { return last = new CTestDocument(); }
    // The document made last, for the tests to change.
    static inline CTestDocument* last = nullptr;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // Both faces derive from IPersist, so a plain IPersist request could go to either; the
        // file face answers it.
        if (riid == IID_IPersistFile || riid == IID_IPersist)
            return CfxHandOutFace(m_file, ppv);
        if (riid == IID_IPersistStorage)
            return CfxHandOutFace(m_storage, ppv);
        return CCfxObject::NonDelegatingQueryInterface(riid, ppv);
    }

    std::string value = "new";
    // Nothing in this class sets this to true; a test does so after changing value, and a
    // remembering save clears it.
    bool dirty = false;
    // Makes Save fail before it creates a storage, so the file on disk, current and dirty all stay
    // as they were.
    bool failSaves = false;
    // Empty until a Load or a remembering Save succeeds.
    std::wstring current;

    HRESULT Load(const wchar_t* path)
    {
        platform::ComPtr<IStorage> root;
        HRESULT hr = StgOpenStorage(path, nullptr, STGM_READ, nullptr, 0, root.put());
        if (FAILED(hr))
            return hr;
        platform::ComPtr<IStream> stream;
        hr = root->OpenStream(L"Value", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put());
        if (FAILED(hr))
            return hr;
        std::vector<BYTE> bytes;
        // The bytes go to a local buffer first, so a failed read leaves value and current
        // untouched.
        if (!platform::ReadWholeStream(stream.get(), bytes))
            return STG_E_READFAULT;
        value.assign(bytes.begin(), bytes.end());
        current = path;
        return S_OK;
    }
    HRESULT Save(const wchar_t* path, BOOL remember)
    {
        if (failSaves)
            return STG_E_CANTSAVE;
        // A null path means saving to the current file again.
        const std::wstring target = path ? std::wstring(path) : current;
        platform::ComPtr<IStorage> root;
        // STGM_CREATE replaces an existing file, so nothing of an older, longer text remains
        // behind the new one.
        HRESULT hr = StgCreateDocfile(target.c_str(), kDocumentMode | STGM_CREATE, 0, root.put());
        if (FAILED(hr))
            return hr;
        root->SetClass(CLSID_TestDocument);
        platform::ComPtr<IStream> stream;
        hr = root->CreateStream(L"Value", kDocumentMode, 0, 0, stream.put());
        // Only the characters are written, with no terminator: "new" gives a stream of 3 bytes,
        // and Load takes the text's length from the stream's size.
        if (SUCCEEDED(hr))
            hr = stream->Write(value.data(), static_cast<ULONG>(value.size()), nullptr);
        if (SUCCEEDED(hr))
            hr = root->Commit(STGC_DEFAULT);
        // With remember false the save is only a copy: if current is "a" and the call names "b",
        // "b" is written, but current stays "a" and dirty keeps its value.
        if (SUCCEEDED(hr) && remember) {
            current = target;
            dirty = false;
        }
        return hr;
    }

private:
    class CFile final : public CCfxFace<IPersistFile, CTestDocument> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP GetClassID(CLSID* id) override
        {
            *id = CLSID_TestDocument;
            return S_OK;
        }
        // S_FALSE is also a success code, so callers must compare with S_OK rather than use
        // SUCCEEDED.
        STDMETHODIMP IsDirty() override { return m_impl->dirty ? S_OK : S_FALSE; }
        STDMETHODIMP Load(LPCOLESTR name, DWORD) override { return m_impl->Load(name); }
        STDMETHODIMP Save(LPCOLESTR name, BOOL remember) override { return m_impl->Save(name, remember); }
        // Save releases its storage and stream before it returns, so nothing is left to finish
        // here.
        STDMETHODIMP SaveCompleted(LPCOLESTR) override { return S_OK; }
        STDMETHODIMP GetCurFile(LPOLESTR* name) override
        {
            // Counts the terminator too: a path of 3 characters needs room for 4. The caller owns
            // the block and frees it with CoTaskMemFree.
            const std::size_t bytes = (m_impl->current.size() + 1) * sizeof(wchar_t);
            *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
            std::memcpy(*name, m_impl->current.c_str(), bytes);
            return S_OK;
        }
    };
    // Lets a query for IPersistStorage succeed, while creating, loading and saving through it
    // return E_NOTIMPL; the text travels only through the file face.
    class CStorage final : public CCfxFace<IPersistStorage, CTestDocument> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP GetClassID(CLSID* id) override
        {
            *id = CLSID_TestDocument;
            return S_OK;
        }
        STDMETHODIMP IsDirty() override { return m_impl->dirty ? S_OK : S_FALSE; }
        STDMETHODIMP InitNew(IStorage*) override { return E_NOTIMPL; }
        STDMETHODIMP Load(IStorage*) override { return E_NOTIMPL; }
        STDMETHODIMP Save(IStorage*, BOOL) override { return E_NOTIMPL; }
        STDMETHODIMP SaveCompleted(IStorage*) override { return S_OK; }
        // The document keeps no storage open between calls, so there is none to let go.
        STDMETHODIMP HandsOffStorage() override { return S_OK; }
    };
    CFile m_file;
    CStorage m_storage;
};

// The text a document file holds, read without the document class.
inline std::string ValueOf(const std::wstring& path)
{
    platform::ComPtr<IStorage> root;
    // Failures come back as marker texts, so a comparison in a test shows whether the file or its
    // stream was the trouble.
    if (FAILED(StgOpenStorage(path.c_str(), nullptr, STGM_READ, nullptr, 0, root.put())))
        return "<unreadable>";
    platform::ComPtr<IStream> stream;
    std::vector<BYTE> bytes;
    if (FAILED(root->OpenStream(L"Value", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put())) ||
        !platform::ReadWholeStream(stream.get(), bytes))
        return "<no value>";
    return std::string(bytes.begin(), bytes.end());
}

} // namespace ovt_test

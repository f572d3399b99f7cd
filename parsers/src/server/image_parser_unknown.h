// The IUnknown of a parser that is its own image stream: the file-parser face
// is its identity, both faces share one count and the last release deletes it.
#pragma once

#include <harlen/parser_interfaces.h>

class CKQImageParserUnknown : public IKQMediaFileParser, public IKQImageStreamParser {
public:
    CKQImageParserUnknown(const CKQImageParserUnknown&) = delete;
    CKQImageParserUnknown& operator=(const CKQImageParserUnknown&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IKQMediaFileParser)
            *ppv = static_cast<IKQMediaFileParser*>(this);
        else if (riid == IID_IKQImageStreamParser)
            *ppv = static_cast<IKQImageStreamParser*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_references; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    // A path opens as the sequence's one file.
    STDMETHODIMP Open(LPCWSTR path, ULONG mode, ULONG) override { return OpenFile(path, mode); }

protected:
    CKQImageParserUnknown() = default;
    virtual ~CKQImageParserUnknown() = default;

private:
    ULONG m_references = 0;
};

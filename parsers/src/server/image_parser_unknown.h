// The IUnknown of a parser that is its own image stream: the file-parser face
// is its identity, both faces share one count and the last release deletes it.
#pragma once

#include <corbel/parser_interfaces.h>

#include <platform/simple_object.h>

class CKQImageParserUnknown : public IKQMediaFileParser, public IKQImageStreamParser {
public:
    CKQImageParserUnknown(const CKQImageParserUnknown&) = delete;
    CKQImageParserUnknown& operator=(const CKQImageParserUnknown&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        return platform::AnswerFaces(riid, ppv,
                                     {{IID_IKQMediaFileParser, static_cast<IKQMediaFileParser*>(this)},
                                      {IID_IKQImageStreamParser, static_cast<IKQImageStreamParser*>(this)}});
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

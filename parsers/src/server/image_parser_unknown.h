// The IUnknown of a parser that is its own image stream: the file-parser face
// is its identity, both faces share one count and the last release deletes it.
// Born with no reference: the creator takes the first.
#pragma once

#include <corbel/parser_interfaces.h>

#include <platform/simple_object.h>

class CKQImageParserUnknown : public platform::RefCounted<IKQMediaFileParser, IKQImageStreamParser> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        return platform::AnswerFaces(riid, ppv,
                                     {{IID_IKQMediaFileParser, static_cast<IKQMediaFileParser*>(this)},
                                      {IID_IKQImageStreamParser, static_cast<IKQImageStreamParser*>(this)}});
    }

    // A path opens as the sequence's one file.
    STDMETHODIMP Open(LPCWSTR path, ULONG mode, ULONG) override { return OpenFile(path, mode); }

protected:
    CKQImageParserUnknown() : RefCounted(0) {}
    ~CKQImageParserUnknown() override = default;
};

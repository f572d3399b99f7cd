// Reading a large document one element at a time. QZDomDocument::Load builds the
// whole tree before anything is read from it; this reader walks the file with the
// same parser configuration and hands out the elements a caller asks for as small
// read-only trees of their own, so a file of many similar records never exists
// in memory as one tree. The handles answer the reading operations of the DOM
// interfaces exactly as handles on a loaded document would (names, texts, typed
// values, positions and the errors that quote them); they offer no writing.
#pragma once

#include <tovalinelib/dom.h>

#include <memory>
#include <string>

namespace Tovaline {

class QZDomElementStream {
public:
    QZDomElementStream();
    ~QZDomElementStream();
    QZDomElementStream(const QZDomElementStream&) = delete;
    QZDomElementStream& operator=(const QZDomElementStream&) = delete;

    // Reads the file's bytes as QZDomDocument::Load reads them; false, with the
    // text Load would give, when the file cannot be opened or read.
    bool Open(const std::wstring& fileName, std::wstring& errorText);

    // What Next reached among the children of the element being read (of the
    // document before the root is entered).
    enum class Item {
        Element, // a child element: Name() tells which
        Node,    // text, CDATA, a comment or a processing instruction a loaded document keeps
        End,     // the element being read (or the document) ends
    };

    // Moves to the next child of the element being read. False when the bytes are
    // not well-formed XML (ErrorText and the position say why) or when they use what
    // only the whole-document reader handles (a document type declaration:
    // NeedsWholeDocument tells).
    bool Next(Item& item);

    // The name of the element Next reached, as the file spells it.
    const std::wstring& Name() const;

    // The child Next reached, with everything in it, as a tree of its own; the
    // stream moves past it. An empty pointer when reading it fails.
    boost::shared_ptr<QZDomElement> ReadElement();
    boost::shared_ptr<QZDomNode> ReadNode();

    // The element Next reached becomes the one whose children Next walks. The
    // handle is on that element alone (name, attributes, position); children read
    // with Keep are added to it as they come.
    boost::shared_ptr<QZDomElement> Enter();

    // Reads the child Next reached and adds it as last child of the element last
    // entered; false when reading it fails.
    bool Keep();

    // Reads past the child Next reached, checking its bytes; false when they fail.
    bool Skip();

    // Reads on to the end of the document; false when the rest is not well-formed.
    bool ReadToEnd();

    bool NeedsWholeDocument() const;
    const std::wstring& ErrorText() const;
    int ErrorLine() const;
    int ErrorColumn() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Tovaline

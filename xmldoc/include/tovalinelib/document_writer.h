// A document written out as it is built, for the large files a save builds once,
// front to back: no tree is kept, and Save writes the same bytes a tree document
// built by the same calls would write.
#pragma once

#include <tovalinelib/dom.h>

namespace Tovaline {

// A new, empty document that writes each element as it is appended, its children
// indented by `indentation` spaces a level (the value its Save must be given). It
// takes the building calls: elements made by CreateElement and appended once, in
// the order of the file, to the document or to an element still open (appending
// to an element closes the ones made inside it since); value elements; attributes
// of an element before its first child. A call it cannot follow that way (reading
// the document back, text nodes, namespaces, a name or character it cannot spell
// with certainty) fails, and from then on the document is not written.
boost::shared_ptr<QZDomDocument> CreateWritingDocument(int indentation);

// False when a call on a document made by CreateWritingDocument, or on one of its
// elements, could not be followed: the caller builds a tree document instead. True
// for every other document.
bool WrittenInOrder(const QZDomDocument& document);

} // namespace Tovaline

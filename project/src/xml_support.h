// Small helpers of the library's XML readers and writers.
#pragma once

#include <tovalinelib/dom.h>

#include <string>

namespace Quaymark {

// True when parent is an element of a document, into which elements can be written.
bool HasDocument(const boost::shared_ptr<Tovaline::QZDomElement>& parent);

// An empty text is written as an element without content, which reads back with
// no text node in it; these readers take such an element as the empty text instead
// of a missing value.

// The text of node itself: its first child's text, or empty when it has no child.
bool NodeTextAllowEmpty(const Tovaline::QZDomNode& node, std::wstring& value);

// The text of node's first child element named tag, empty when that element has no
// child. A missing element fails with the DOM's message in error.
bool ChildTextAllowEmpty(const Tovaline::QZDomNode& node, const std::wstring& tag, std::wstring& value,
                         std::wstring& error);

} // namespace Quaymark

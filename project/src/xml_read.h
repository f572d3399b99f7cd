// Reading texts that may legitimately be empty. An empty text is written as an
// element without content, which reads back with no text node in it; these readers
// take such an element as the empty text instead of a missing value.
#pragma once

#include <tovalinelib/dom.h>

#include <string>

namespace Quaymark {

// The text of node itself: its first child's text, or empty when it has no child.
bool NodeTextAllowEmpty(const Tovaline::QZDomNode& node, std::wstring& value);

// The text of node's first child element named tag, empty when that element has no
// child. A missing element fails with the DOM's message in error.
bool ChildTextAllowEmpty(const Tovaline::QZDomNode& node, const std::wstring& tag, std::wstring& value,
                         std::wstring& error);

} // namespace Quaymark

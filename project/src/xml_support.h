// Small helpers of the library's XML readers and writers.
#pragma once

#include <tovalinelib/dom.h>

#include <cstdint>
#include <limits>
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

// element itself when it bears tag, else its first child element of that tag; an
// empty pointer, with the DOM's missing-tag text in error, when there is neither.
boost::shared_ptr<Tovaline::QZDomElement> ElementOrFirstChild(const boost::shared_ptr<Tovaline::QZDomElement>& element,
                                                              const std::wstring& tag, std::wstring& error);

// As ElementOrFirstChild, with the text of the element's "Version" child in version;
// an empty pointer, error saying why, when either is missing.
boost::shared_ptr<Tovaline::QZDomElement> VersionedElement(const boost::shared_ptr<Tovaline::QZDomElement>& element,
                                                           const std::wstring& tag, std::wstring& version,
                                                           std::wstring& error);

// The error of a version that the reader does not know: "Invalid Version found".
std::wstring InvalidVersionError();

// The root element named tag appended to an empty document; empty when it cannot be.
boost::shared_ptr<Tovaline::QZDomElement> AppendDocumentRoot(const std::wstring& tag,
                                                             Tovaline::QZDomDocument& document);

// A new document with a root element named tag; empty when none can be made.
boost::shared_ptr<Tovaline::QZDomElement> NewDocumentRoot(const std::wstring& tag,
                                                          boost::shared_ptr<Tovaline::QZDomDocument>& document);

struct ProjectFileFault;

// Reads the file at path and returns its root element when it is named tag; an empty
// pointer otherwise, error saying why (with the parser's position for malformed XML)
// and `fault`, when given, whether the file was no XML or had another root. A
// file larger than mostBytes, or with a value longer than longestValue, is
// refused as QZDomDocument::LoadWithin refuses it.
boost::shared_ptr<Tovaline::QZDomElement>
LoadDocumentRoot(const std::wstring& path, const std::wstring& tag, boost::shared_ptr<Tovaline::QZDomDocument>& document,
                 std::wstring& error, ProjectFileFault* fault = nullptr,
                 std::uint64_t mostBytes = std::numeric_limits<std::uint64_t>::max(),
                 std::uint64_t longestValue = std::numeric_limits<std::uint64_t>::max());

} // namespace Quaymark

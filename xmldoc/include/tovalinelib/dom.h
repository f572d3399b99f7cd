// The document object model of the product's XML files: abstract handles on the
// nodes of a document, every text a std::wstring, every node handed out in a fresh
// boost::shared_ptr. Two calls that reach the same node give two distinct objects,
// so node identity is never tested by comparing pointers.
#pragma once

#include <platform/guid.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace Tovaline {

class QZDomNode;
class QZDomText;
class QZDomElement;
class QZDomDocument;
class QZDomNodeList;

// Every node interface offers the navigation, creation and typed-value operations.
// Objects are made only by this library, inside shared pointers whose deleter knows
// the implementation class; the destructor is protected so nobody deletes through
// an interface.
class QZDomNode {
public:
    QZDomNode() {}
    QZDomNode(const QZDomNode&) {}
    QZDomNode& operator=(const QZDomNode&) { return *this; }

    // Appends the argument's node as last child (a node with a parent is moved) and
    // returns a new handle on it; an empty argument appends nothing and gives an
    // empty pointer.
    virtual boost::shared_ptr<QZDomNode> AppendChild(const boost::shared_ptr<QZDomNode>& child) = 0;

    // Typed child writers: a child element named tag holding the value's text.
    virtual bool AppendChildElement(const std::wstring& tag, const GUID& value,
                                    boost::shared_ptr<QZDomElement>& element);
    virtual bool AppendChildElement(const std::wstring& tag, const double& value, const int& precision,
                                    boost::shared_ptr<QZDomElement>& element);
    virtual bool AppendChildElement(const std::wstring& tag, const int& value,
                                    boost::shared_ptr<QZDomElement>& element);
    virtual bool AppendChildElement(const std::wstring& tag, const unsigned int& value,
                                    boost::shared_ptr<QZDomElement>& element);
    virtual bool AppendChildElement(const std::wstring& tag, const std::wstring& value,
                                    boost::shared_ptr<QZDomElement>& element);
    virtual bool AppendChildElement(const std::wstring& tag, const bool& value,
                                    boost::shared_ptr<QZDomElement>& element);
    // An empty child element, for sections that hold further elements.
    virtual bool AppendChildElement(const std::wstring& tag, boost::shared_ptr<QZDomElement>& element);
    virtual bool AppendChildElement(const std::wstring& tag, const GUID& value);
    virtual bool AppendChildElement(const std::wstring& tag, const double& value, const int& precision);
    virtual bool AppendChildElement(const std::wstring& tag, const int& value);
    virtual bool AppendChildElement(const std::wstring& tag, const unsigned int& value);
    virtual bool AppendChildElement(const std::wstring& tag, const std::wstring& value);
    virtual bool AppendChildElement(const std::wstring& tag, const bool& value);
    // A character literal would otherwise silently pick the bool form.
    bool AppendChildElement(const std::wstring& tag, const wchar_t* value) = delete;
    bool AppendChildElement(const std::wstring& tag, const wchar_t* value,
                            boost::shared_ptr<QZDomElement>& element) = delete;

    // Number of child nodes of every kind.
    virtual unsigned int ChildCount() const;
    virtual boost::shared_ptr<QZDomNodeList> ChildNodes() const = 0;

    // Value of the child node at index (counting nodes of every kind) when its name is tag.
    virtual bool ChildValueAt(const unsigned int& index, const std::wstring& tag, GUID& value) const;
    virtual bool ChildValueAt(const unsigned int& index, const std::wstring& tag, double& value) const;
    virtual bool ChildValueAt(const unsigned int& index, const std::wstring& tag, unsigned int& value) const;
    virtual bool ChildValueAt(const unsigned int& index, const std::wstring& tag, int& value) const;
    virtual bool ChildValueAt(const unsigned int& index, const std::wstring& tag, bool& value) const;
    virtual bool ChildValueAt(const unsigned int& index, const std::wstring& tag, std::wstring& value) const;

    virtual int ColumnNumber() const = 0;
    // A detached element in this node's document.
    virtual boost::shared_ptr<QZDomElement> CreateElement(const std::wstring& tag);
    virtual boost::shared_ptr<QZDomNode> FirstChild() const = 0;
    // Empty pointer and "Missing <tag> tag" in errorText when there is no such child.
    virtual boost::shared_ptr<QZDomElement> FirstChildElement(const std::wstring& tag,
                                                              std::wstring& errorText) const = 0;
    virtual boost::shared_ptr<QZDomElement> NextSiblingElement(const std::wstring& tag) const = 0;

    // Typed child readers; on failure the value keeps what it held.
    virtual bool GetChildElementValue(const std::wstring& tag, boost::shared_ptr<QZDomElement>& element, GUID& value,
                                      std::wstring& errorText) const;
    virtual bool GetChildElementValue(const std::wstring& tag, boost::shared_ptr<QZDomElement>& element, double& value,
                                      std::wstring& errorText) const;
    virtual bool GetChildElementValue(const std::wstring& tag, boost::shared_ptr<QZDomElement>& element, int& value,
                                      std::wstring& errorText) const;
    virtual bool GetChildElementValue(const std::wstring& tag, boost::shared_ptr<QZDomElement>& element,
                                      unsigned int& value, std::wstring& errorText) const;
    virtual bool GetChildElementValue(const std::wstring& tag, boost::shared_ptr<QZDomElement>& element,
                                      std::wstring& value, std::wstring& errorText) const;
    virtual bool GetChildElementValue(const std::wstring& tag, boost::shared_ptr<QZDomElement>& element, bool& value,
                                      std::wstring& errorText) const;
    virtual bool GetChildElementValue(const std::wstring& tag, GUID& value, std::wstring& errorText) const;
    virtual bool GetChildElementValue(const std::wstring& tag, double& value, std::wstring& errorText) const;
    virtual bool GetChildElementValue(const std::wstring& tag, int& value, std::wstring& errorText) const;
    virtual bool GetChildElementValue(const std::wstring& tag, unsigned int& value, std::wstring& errorText) const;
    virtual bool GetChildElementValue(const std::wstring& tag, std::wstring& value, std::wstring& errorText) const;
    virtual bool GetChildElementValue(const std::wstring& tag, bool& value, std::wstring& errorText) const;
    // The text of the first child element `tag` when its first child is text, as
    // GetChildElementValue reads it but without a handle on the child; false
    // otherwise, with nothing said (the readers above word why).
    virtual bool ChildElementText(const std::wstring& tag, std::wstring& text) const;
    // The same, and an empty text where that child has no children at all: what
    // an optional value reads, without a handle or an error text for a child
    // that is missing or empty.
    virtual bool ChildElementTextAllowEmpty(const std::wstring& tag, std::wstring& text) const;
    // The text ChildElementText would copy, where this node keeps it as a string
    // of its own; null otherwise, and the readers above copy it or word why. It
    // lasts as long as this handle.
    virtual const std::wstring* HeldChildElementText(const std::wstring& tag) const;

    // True when the stored value could be read; equal tells whether it matches.
    virtual bool CompareChildNodeValue(const std::wstring& tag, const GUID& expected, bool& equal,
                                       std::wstring& errorText) const;
    virtual bool CompareChildNodeValue(const std::wstring& tag, const double& expected, bool& equal,
                                       std::wstring& errorText) const;
    virtual bool CompareChildNodeValue(const std::wstring& tag, const int& expected, bool& equal,
                                       std::wstring& errorText) const;
    virtual bool CompareChildNodeValue(const std::wstring& tag, const unsigned int& expected, bool& equal,
                                       std::wstring& errorText) const;
    virtual bool CompareChildNodeValue(const std::wstring& tag, const std::wstring& expected, bool& equal,
                                       std::wstring& errorText) const;
    virtual bool CompareChildNodeValue(const std::wstring& tag, const bool& expected, bool& equal,
                                       std::wstring& errorText) const;

    virtual bool IsText() const = 0;
    virtual bool IsNull() const = 0;
    virtual int LineNumber() const = 0;
    virtual boost::shared_ptr<QZDomNode> LastChild() const = 0;
    // A handle on a null element, never an empty pointer, when there is no such child.
    virtual boost::shared_ptr<QZDomElement> LastChildElement(const std::wstring& tag) const = 0;
    virtual std::wstring NodeName() const = 0;
    virtual std::wstring NodeValue() const = 0;

    // This node's own text, converted; never writes an error text.
    virtual bool Value(GUID& value) const;
    virtual bool Value(double& value) const;
    virtual bool Value(int& value) const;
    virtual bool Value(unsigned int& value) const;
    virtual bool Value(bool& value) const;
    virtual bool Value(std::wstring& value) const;

    virtual boost::shared_ptr<QZDomDocument> OwnerDocument() const = 0;
    // A detached "xs:element" in this node's document, for a global schema definition.
    virtual boost::shared_ptr<QZDomElement> CreateXSDElement();

protected:
    ~QZDomNode() = default;
};

class QZDomText : public QZDomNode {
public:
    QZDomText() {}
    QZDomText(const QZDomText&) : QZDomNode() {}
    QZDomText& operator=(const QZDomText&) { return *this; }

protected:
    ~QZDomText() = default;
};

class QZDomElement : public QZDomNode {
public:
    QZDomElement() {}
    QZDomElement(const QZDomElement&) : QZDomNode() {}
    QZDomElement& operator=(const QZDomElement&) { return *this; }

    virtual void SetAttribute(const std::wstring& name, const std::wstring& value) = 0;
    virtual void SetAttributeNS(const std::wstring& namespaceURI, const std::wstring& qualifiedName,
                                const std::wstring& value) = 0;
    virtual std::wstring TagName() const = 0;
    // False, with "Element(line L, col C) TAG has no NAME attribute." in errorText,
    // when the attribute is absent.
    virtual bool GetAttribute(const std::wstring& name, std::wstring& value, std::wstring& errorText) const = 0;

    // Attributes of the XML Schema vocabulary.
    virtual void SetName(const std::wstring& value);
    virtual void SetBase(const std::wstring& value);
    virtual void SetRef(const std::wstring& value);
    virtual void SetType(const std::wstring& value);
    virtual void SetValue(const std::wstring& value);
    virtual void SetMinOccurs(const std::wstring& value);
    virtual void SetMaxOccurs(const std::wstring& value);

    // Each appends the named XML Schema element as last child and returns it.
    virtual boost::shared_ptr<QZDomElement> AppendXSDAnnotation();
    virtual boost::shared_ptr<QZDomElement> AppendXSDChoice();
    virtual boost::shared_ptr<QZDomElement> AppendXSDComplexType();
    virtual boost::shared_ptr<QZDomElement> AppendXSDDocumentation(const std::wstring& text);
    virtual boost::shared_ptr<QZDomElement> AppendXSDElement();
    virtual boost::shared_ptr<QZDomElement> AppendXSDEnumeration();
    virtual boost::shared_ptr<QZDomElement> AppendXSDRestriction();
    virtual boost::shared_ptr<QZDomElement> AppendXSDSequence();
    virtual boost::shared_ptr<QZDomElement> AppendXSDSimpleType();
    // An "xs:annotation" holding one "xs:documentation" with the text; returns the annotation.
    virtual boost::shared_ptr<QZDomElement> AppendXSDComment(const std::wstring& text);

protected:
    ~QZDomElement() = default;
};

class QZDomDocument : public QZDomNode {
public:
    QZDomDocument() {}
    QZDomDocument(const QZDomDocument&) : QZDomNode() {}
    QZDomDocument& operator=(const QZDomDocument&) { return *this; }

    boost::shared_ptr<QZDomElement> CreateElement(const std::wstring& tag) override = 0;
    virtual boost::shared_ptr<QZDomElement> CreateElementNS(const std::wstring& namespaceURI,
                                                            const std::wstring& qualifiedName) = 0;
    virtual boost::shared_ptr<QZDomText> CreateTextNode(const std::wstring& text) = 0;
    virtual boost::shared_ptr<QZDomElement> DocumentElement() const = 0;

    // Writes the document as UTF-8 with the XML declaration, indentation spaces per
    // level. The target is replaced only by a complete file: on any failure it keeps
    // its previous content, the document is unchanged and errorText says why.
    virtual bool Save(const std::wstring& fileName, int indentation, std::wstring& errorText) = 0;
    // Parses the file into this document. On failure the document keeps what it held;
    // errorText holds the reason, and for malformed XML errorLine and errorColumn the
    // parser's position (otherwise they are left as they were).
    virtual bool Load(const std::wstring& fileName, std::wstring& errorText, int& errorLine, int& errorColumn) = 0;
    // Load for a kind of file that never grows large: a file of more than
    // mostBytes bytes is refused before any of it is read, and one holding a
    // value (a text, a tag with its attributes, a comment) of more than
    // longestValue bytes as soon as the reading passes that length, so that
    // neither is ever held whole. errorText names the limit passed.
    virtual bool LoadWithin(const std::wstring& fileName, std::uint64_t mostBytes, std::uint64_t longestValue,
                            std::wstring& errorText, int& errorLine, int& errorColumn) = 0;

    // Creates the "xs:schema" root in the XML Schema namespace and appends it.
    virtual boost::shared_ptr<QZDomElement> CreateXSDSchema();

    // A new, empty document.
    static boost::shared_ptr<QZDomDocument> CreateDocument();

protected:
    ~QZDomDocument() = default;
};

class QZDomNodeList {
public:
    QZDomNodeList() {}
    QZDomNodeList(const QZDomNodeList&) {}
    QZDomNodeList& operator=(const QZDomNodeList&) { return *this; }

    // A handle on a null node when index is out of range.
    virtual boost::shared_ptr<QZDomNode> At(int index) const = 0;
    virtual bool IsEmpty() const = 0;
    virtual unsigned int Count() const = 0;

protected:
    ~QZDomNodeList() = default;
};

} // namespace Tovaline

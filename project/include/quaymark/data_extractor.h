// A data extractor cuts a file name into pieces and assigns each to a keyword: with
// the keywords Scene, Comment and the separators "_", "." the name 12A_take3.dpx
// gives Scene 12A and Comment take3.
#pragma once

#include <quaymark/keyword.h>

#include <string>
#include <vector>

namespace Quaymark {

class QZDataExtractor {
public:
    QZDataExtractor();
    QZDataExtractor(const QZDataExtractor& other);
    QZDataExtractor& operator=(const QZDataExtractor& other);
    virtual ~QZDataExtractor();

    const std::wstring& GetName() const { return m_name; }
    void SetName(const std::wstring& name) { m_name = name; }
    int GetCount() const { return static_cast<int>(m_keywords.size()); }

    // Appends a keyword with the separator that ends its piece; refused when a
    // simple keyword with the same identifier is already held.
    bool AddParameter(const QZKeyword& keyword, const std::wstring& separator);
    bool RemoveParameter(unsigned int index);
    bool Swap(unsigned int i, unsigned int j);
    // The element at index; an out-of-range index gives an empty default.
    const QZKeyword& GetKeyword(unsigned int index) const;
    const std::wstring& GetSeparator(unsigned int index) const;
    bool SetSeparator(unsigned int index, const std::wstring& separator);
    int GetParameters(std::vector<QZKeyword>& keywords, std::vector<std::wstring>& separators) const;
    // Replaces both lists; refused when their lengths differ.
    bool SetParameters(const std::vector<QZKeyword>& keywords, const std::vector<std::wstring>& separators);

    bool operator==(const QZDataExtractor& other) const;

    // Cuts fileName into one value per keyword. Returns the number of keywords when
    // every keyword found its separator with text after it, otherwise the index of
    // the last value filled; -1 without keywords.
    int Extract(const std::wstring& fileName, std::vector<std::wstring>& values) const;

    // Appends a "DataExtractor" element to parent.
    bool Save(const boost::shared_ptr<Tovaline::QZDomElement>& parent, std::wstring& error) const;
    // Reads a "DataExtractor" element, appending its keywords and separators to those
    // held. On failure the extractor is unchanged and error says what is wrong.
    bool Load(const boost::shared_ptr<Tovaline::QZDomNode>& node, std::wstring& error);
    // Declares the "DataExtractor" element under parent (handed out through element).
    static bool SaveXSD(const boost::shared_ptr<Tovaline::QZDomElement>& parent,
                        boost::shared_ptr<Tovaline::QZDomElement>& element, Tovaline::QZXSDElementMap& map,
                        std::wstring& error);

private:
    std::vector<QZKeyword> m_keywords;
    std::vector<std::wstring> m_separators;
    std::wstring m_name;
};

} // namespace Quaymark

// A keyword names one item of clip metadata that can be taken from a file name or
// drawn into a frame (tape name, scene, timecode ...). Special keywords name no
// metadata: "{Skip}" passes over a part of a file name, "{New Group}" starts a clip.
#pragma once

#include <tovalinelib/xsd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Quaymark {

class QZKeyword {
public:
    enum QZKeywordID : std::int32_t {
        KW_NONE = -1, // a default-constructed keyword, which names nothing
        KW_EYE = 0,
        KW_KEY_NUMBER = 1,
        KW_TIMECODE = 2,
        KW_PROJECT = 3,
        KW_SCENE = 4,
        KW_TAPE_NAME = 5,
        KW_COMMENT = 6,
        KW_SKIP = 7,
        KW_NEW_GROUP = 8,
        KW_CHROMA = 9,
        KW_DEBAYER = 10,
        KW_OLPF = 11,
        KW_ISO = 12,
        KW_RESOLUTION = 13,
        KW_RLX_FILE = 14,
    };
    enum QZKeywordType : std::int32_t {
        KT_INVALID = 0,
        KT_SIMPLE = 1,
        KT_SPECIAL = 2,
    };

    static constexpr int kKeywordCount = 15;
    static constexpr int kKeywordTypeCount = 3;

    // The identifier and name tables run in parallel: the name at an index belongs
    // to the identifier at the same index.
    static const QZKeywordID s_pKeyID[kKeywordCount];
    static const std::wstring s_wsKeywordName[kKeywordCount];
    static const QZKeywordType s_eKeywordType[kKeywordTypeCount];
    static const std::wstring s_wsKeywordType[kKeywordTypeCount];

    QZKeyword();
    QZKeyword(QZKeywordID id, QZKeywordType type);
    QZKeyword(const QZKeyword& other);
    QZKeyword& operator=(const QZKeyword& other);
    virtual ~QZKeyword();

    QZKeywordID GetID() const { return m_id; }
    QZKeywordType GetType() const { return m_type; }

    // Keywords are equal when their identifiers are; the kinds are not compared.
    bool operator==(const QZKeyword& other) const { return m_id == other.m_id; }
    bool operator!=(const QZKeyword& other) const { return !(*this == other); }

    // The name of an identifier or kind; an empty text outside the tables.
    static const std::wstring& GetStringKeyword(QZKeywordID id);
    static const std::wstring& GetStringKeywordType(QZKeywordType type);
    // Table lookups ignoring letter case; false, with out unchanged, when no name matches.
    static bool ConvertStringToKeyword(const std::wstring& text, QZKeywordID& out);
    static bool ConvertStringToKeywordType(const std::wstring& text, QZKeywordType& out);

    // Appends the keywords offered to users (Eye to Comment, then {Skip}) and
    // returns the vector's size afterwards.
    static int GetDefinedKeywords(std::vector<QZKeyword>& out);

    // Appends <Keyword>name</Keyword> to parent.
    bool Save(const boost::shared_ptr<Tovaline::QZDomElement>& parent, std::wstring& error) const;
    // Reads a "Keyword" element; on failure the keyword is unchanged and error says why.
    bool Load(const boost::shared_ptr<Tovaline::QZDomNode>& node, std::wstring& error);
    // Declares "Keyword" (xs:string) in the schema.
    static bool SaveXSD(const boost::shared_ptr<Tovaline::QZDomElement>& parent,
                        boost::shared_ptr<Tovaline::QZDomElement>& reference, Tovaline::QZXSDElementMap& map,
                        std::wstring& error);

private:
    QZKeywordID m_id;
    QZKeywordType m_type;
};

} // namespace Quaymark

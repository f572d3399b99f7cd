// The HTML-subset text reader: delivers the body of a styled HTML document to
// a receiver as characters, line and cell marks, font changes and the tab
// stops of its first-level tables. Text arrives as UTF-16.
#pragma once

#include <pendra/html_pre_parser.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CTHTMLReader {
public:
    enum eTTags { HTML, HEAD, TITLE, SCRIPT, STYLE, BODY, TABLE, TR, TH, TD, FONT, P, BR };
    static const char16_t* const s_szTags[13];
    // Lines are read whole whatever their length; this is only the buffer the
    // reader starts with.
    static constexpr unsigned long s_ulMaxLineSize = 10000;
    // Deeper nesting of the kept tags than this is not followed.
    static constexpr std::size_t kMaxStateDepth = 4096;

    // One parsed tag; arguments are parsed only for TD, TH, FONT and P.
    class CTag {
    public:
        class CArgumentsOfInterest {
        public:
            int Have(std::u16string_view name) const;
        };
        static const CArgumentsOfInterest s_oArgumentsOfInterest;

        CTag() = default;
        explicit CTag(const std::u16string& text) { Init(text); }
        void Init(const std::u16string& text);
        void Clear();
        bool IsValid() const { return m_valid; }
        bool IsEndTag() const { return m_endTag; }
        const std::u16string& GetFullTag() const { return m_fullTag; }
        const std::u16string& GetName() const { return m_name; }
        const std::vector<std::u16string>& GetArguments() const { return m_arguments; }
        const std::vector<std::u16string>& GetValues() const { return m_values; }

    private:
        bool m_valid = false;
        bool m_endTag = false;
        std::u16string m_fullTag;
        std::u16string m_name;
        std::vector<std::u16string> m_arguments;
        std::vector<std::u16string> m_values;
    };

    // The font of one FONT tag; the flags say which attributes it gives.
    class CFontRecord {
    public:
        enum eTArgs { COLOR, FACE, SIZE };
        static const char16_t* const s_szArgs[3];

        explicit CFontRecord(std::u16string face = u"Times New Roman", unsigned long color = 0, long size = 1,
                             unsigned long flags = 0)
            : m_face(std::move(face)), m_color(color), m_size(size), m_flags(flags)
        {
        }
        unsigned long GetColor() const { return m_color; } // 0xRRGGBB
        const std::u16string& GetFace() const { return m_face; }
        long GetSize() const { return m_size; }
        unsigned long GetFlags() const { return m_flags; }
        bool Specifies(eTArgs arg) const { return (m_flags >> arg) & 1; }
        void OverrideWith(const CFontRecord& other);
        void OverrideWith(const CTag& tag);

    private:
        std::u16string m_face;
        unsigned long m_color;
        long m_size;
        unsigned long m_flags;
    };

    class IReceiver {
    public:
        enum eTAlignment { Left = 0, Right = 1, Center = 3 };
        virtual ~IReceiver() = default;
        // A character of text, 13 for a line, paragraph or row end, 9 for a cell end.
        virtual void AddCharacter(char16_t ch) = 0;
        virtual void AddTabStop(double position, eTAlignment alignment) = 0;
        virtual void PushFont(const CFontRecord& font) = 0;
        virtual void PopFont() = 0;
        // True ends the current Execute after this tag.
        virtual bool StopAfterTag(const CTag& tag) = 0;
    };

    // Prepares the document and reads its head; throws COleException with
    // E_INVALIDARG when it has no BODY start tag.
    explicit CTHTMLReader(const std::wstring& path);
    CTHTMLReader(const CTHTMLReader&) = delete;
    CTHTMLReader& operator=(const CTHTMLReader&) = delete;
    virtual ~CTHTMLReader();

    // Delivers the body from where the previous call stopped.
    virtual void Execute(IReceiver& receiver);

protected:
    virtual bool HandleCharacter(IReceiver& receiver, char16_t ch);
    virtual void HandleTag(IReceiver& receiver, const CTag& tag);
    bool HandleTextState(const CTag& tag, eTTags index);
    static IReceiver::eTAlignment GetAlignmentFromTag(const CTag& tag);
    bool ReadLine();

private:
    std::unique_ptr<std::ifstream> m_stream;
    std::vector<int> m_stateStack;
    std::vector<int> m_columnAlignments;
    CTag m_currentTag;
    std::u16string m_line;
    std::u16string m_tagBuffer;
    std::u16string m_entityBuffer;
    std::size_t m_position = 0;
    int m_column = 0;
    int m_tableDepth = 0;
    char16_t m_previous = 0;
    bool m_inTag = false;
    bool m_inComment = false;
    bool m_inEntity = false;
    CHtmlPreParser m_preParser;

public:
    // The named and numeric character references the reader resolves.
    class CHardCodedSpecialCharacters {
    public:
        class CHCSCEntry {
        public:
            CHCSCEntry(std::u16string key = {}, std::u16string value = {})
                : m_key(std::move(key)), m_value(std::move(value))
            {
            }
            virtual ~CHCSCEntry() = default;
            const std::u16string& GetValue() const { return m_value; }
            bool operator<(const CHCSCEntry& other) const { return m_key < other.m_key; }

        private:
            std::u16string m_key;
            std::u16string m_value;
        };

        CHardCodedSpecialCharacters();
        // The value of the entry named so, or an empty text.
        const std::u16string& Get(std::u16string_view name) const;

    private:
        std::set<CHCSCEntry> m_entries;
    };

    // One reference as met in the text, from '&' to its terminator.
    class CSpecialCharacter {
    public:
        CSpecialCharacter() = default;
        explicit CSpecialCharacter(const std::u16string& text) { Init(text); }
        virtual ~CSpecialCharacter() = default;
        void Init(const std::u16string& text);
        bool IsRecognized() const { return !m_value.empty(); }
        const std::u16string& GetText() const { return m_text; }
        void GetResult(std::u16string& out) const { out = IsRecognized() ? m_value : m_text; }

        static const CHardCodedSpecialCharacters s_oHardCoded;

    private:
        std::u16string m_text;
        std::u16string m_value;
    };
};

// The HTML-subset text reader: delivers the body of a styled HTML document to
// a receiver as characters, line and cell marks, font changes and the tab
// stops of its first-level tables. Text arrives as UTF-16.
#pragma once

#include <set>
#include <string>

class CTHTMLReader {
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

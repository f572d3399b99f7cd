// Prepares a styled HTML document for the HTML-subset reader: scripts and
// comments go, the document's CSS (font-family, font-size in points, color)
// becomes FONT tags around the styled elements, colour names become numbers,
// and the result is written to a temporary file of its own.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

class CHtmlPreParser {
public:
    class TagStyle {
    public:
        virtual ~TagStyle() = default;
        void Clear() { *this = TagStyle(); }
        bool IsEmpty() const { return face.empty() && size.empty() && colour.empty(); }
        std::u16string element; // lower case; empty for a class-only rule
        std::u16string cls;     // lower case; empty without a class
        std::u16string face;
        std::u16string size;
        std::u16string colour;
    };

    CHtmlPreParser();
    explicit CHtmlPreParser(const std::wstring& path);
    CHtmlPreParser(const CHtmlPreParser&) = delete;
    CHtmlPreParser& operator=(const CHtmlPreParser&) = delete;
    virtual ~CHtmlPreParser();

    void LoadFile(const std::wstring& path);
    void ProcessContent();
    // The file to read: the temporary copy, the input when there was nothing
    // to process, empty when the copy could not be written.
    const std::wstring& GetOutputPath() const { return m_outputPath; }
    bool IsLoaded() const { return m_loaded; }
    // Deletes the temporary copy and forgets the document.
    void ResetState();

    // The value of one CSS property in a declaration list, matched by its
    // whole name; empty when it is not declared.
    static std::u16string GetCssValue(const std::u16string& declarations, std::u16string_view key);
    static int PointsToFontSize(int points);
    static bool IsVoidElement(const std::u16string& name);

protected:
    void RemoveScripts();
    void ApplyBodyDefaults();
    void ParseStyleBlock();
    void ApplyClassStyles();
    void ApplyInlineStyles();
    void RemoveComments();
    void ReplaceColorNames();
    void WriteOutput();
    std::size_t WrapInFont(const TagStyle& style, std::size_t& start, std::size_t& end);
    // Wraps every element whose start tag has a style in a FONT tag, in one pass.
    void WrapTags(const std::function<const TagStyle*(const std::u16string& tag, TagStyle& scratch)>& styleOf);
    static std::u16string FontTagFor(const TagStyle& style);
    // Where elements of one name end, found for the whole document at once:
    // the first end tag at which more of the name have closed than opened.
    class ElementEnds {
    public:
        ElementEnds(const std::u16string& content, const std::u16string& name);
        // The '<' of the end tag of an element whose start tag ends at `end`; npos when none.
        std::size_t After(std::size_t end) const;

    private:
        std::vector<std::size_t> m_positions; // of the name after "<" or "</"
        std::vector<int> m_steps;             // +1 open, -1 close
        std::vector<std::size_t> m_fall;      // per running level: the first later event below it
    };
    // The lower-case name of the element whose start tag runs from start to end; empty for a void element.
    static std::u16string ElementName(const std::u16string& content, std::size_t start, std::size_t end);
    // The '<' of the end tag of the element whose start tag runs from start to end; npos when none.
    static std::size_t FindElementEnd(const std::u16string& content, std::size_t start, std::size_t end);
    std::u16string ReplaceColorNameInTag(const std::u16string& tag) const;
    void InitColorNames();

private:
    std::wstring m_inputPath;
    std::wstring m_outputPath;
    std::u16string m_content;
    bool m_loaded = false;
    bool m_written = false;
    bool m_refused = false;
    std::list<TagStyle> m_styles;
    std::map<std::u16string, std::u16string> m_colorNames;
};

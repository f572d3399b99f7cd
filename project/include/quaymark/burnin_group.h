// One block of burn-in text: keywords whose values are joined into lines, an
// anchor in percent of the frame, justifications, a font and a separator.
#pragma once

#include <quaymark/keyword.h>

#include <platform/gdi_text.h>

#include <boost/shared_ptr.hpp>

#include <list>
#include <map>
#include <string>

namespace Tovaline {
class QZDomNode;
class QZDomElement;
} // namespace Tovaline
class CKQImageDC;
struct IKQImage;

namespace Quaymark {

enum BI_JUSTIFY_H : int { BI_JUSTIFY_LEFT = 0, BI_JUSTIFY_CENTER = 1, BI_JUSTIFY_RIGHT = 2 };
enum BI_JUSTIFY_V : int { BI_JUSTIFY_TOP = 0, BI_JUSTIFY_MIDDLE = 1, BI_JUSTIFY_BOTTOM = 2 };

class QZBurnInGroup {
public:
    virtual const std::list<QZKeyword>& GetKeywordList() const = 0;
    virtual int GetPercentX() const = 0;
    virtual int GetPercentY() const = 0;
    virtual BI_JUSTIFY_H GetJustifyH() const = 0;
    virtual BI_JUSTIFY_V GetJustifyV() const = 0;
    virtual int GetFontHeight() const = 0;
    virtual std::wstring GetFontName() const = 0;
    virtual std::wstring GetSeparator() const = 0;
    virtual void SetKeywordList(const std::list<QZKeyword>& keywords) = 0;
    virtual void SetPercentX(int percent) = 0;
    virtual void SetPercentY(int percent) = 0;
    virtual void SetJustifyH(BI_JUSTIFY_H justify) = 0;
    virtual void SetJustifyV(BI_JUSTIFY_V justify) = 0;
    virtual void SetFontName(std::wstring name) = 0;
    virtual void SetFontHeight(int height) = 0;
    virtual void SetSeparator(std::wstring separator) = 0;
    virtual bool Load(boost::shared_ptr<Tovaline::QZDomNode> node, std::wstring& error) = 0;
    virtual bool Save(boost::shared_ptr<Tovaline::QZDomElement> parent, std::wstring& error) = 0;
    virtual bool FindKeyword(const QZKeyword::QZKeywordID& id) const = 0;

protected:
    // Groups are destroyed through their shared pointer's deleter, never here.
    ~QZBurnInGroup() = default;
};

class CBurnInGroup : public QZBurnInGroup {
public:
    static const std::wstring s_wsHorizJustify[3];
    static const std::wstring s_wsVertJustify[3];
    static const BI_JUSTIFY_H s_eHorizJustify[3];
    static const BI_JUSTIFY_V s_eVertJustify[3];

    CBurnInGroup();
    CBurnInGroup(int percentX, int percentY, BI_JUSTIFY_H justifyH, BI_JUSTIFY_V justifyV,
                 std::list<QZKeyword> keywords, std::wstring& fontName, int& fontHeight, std::wstring separator);
    CBurnInGroup(const CBurnInGroup& other);
    CBurnInGroup& operator=(const CBurnInGroup& other);
    virtual ~CBurnInGroup();

    const std::list<QZKeyword>& GetKeywordList() const override { return m_keywords; }
    int GetPercentX() const override { return m_percentX; }
    int GetPercentY() const override { return m_percentY; }
    BI_JUSTIFY_H GetJustifyH() const override { return m_justifyH; }
    BI_JUSTIFY_V GetJustifyV() const override { return m_justifyV; }
    int GetFontHeight() const override { return m_fontHeight; }
    std::wstring GetFontName() const override { return m_fontName; }
    std::wstring GetSeparator() const override { return m_separator; }
    void SetKeywordList(const std::list<QZKeyword>& keywords) override;
    void SetPercentX(int percent) override { m_percentX = percent; }
    void SetPercentY(int percent) override { m_percentY = percent; }
    void SetJustifyH(BI_JUSTIFY_H justify) override { m_justifyH = justify; }
    void SetJustifyV(BI_JUSTIFY_V justify) override { m_justifyV = justify; }
    void SetFontName(std::wstring name) override { m_fontName = std::move(name); }
    void SetFontHeight(int height) override { m_fontHeight = height; }
    void SetSeparator(std::wstring separator) override { m_separator = std::move(separator); }
    bool Load(boost::shared_ptr<Tovaline::QZDomNode> node, std::wstring& error) override;
    bool Save(boost::shared_ptr<Tovaline::QZDomElement> parent, std::wstring& error) override;
    bool FindKeyword(const QZKeyword::QZKeywordID& id) const override;
    // Appends the schema element of "BurnInGroup" to the parent.
    static bool SaveXSD(boost::shared_ptr<Tovaline::QZDomElement>& parent,
                        boost::shared_ptr<Tovaline::QZDomElement>& element,
                        std::map<std::wstring, boost::shared_ptr<Tovaline::QZDomElement>>& map, std::wstring& error);

    // The texts of a justification; values outside the tables give "Left" and "Top".
    static const std::wstring& GetStringHorizJustify(BI_JUSTIFY_H justify);
    static const std::wstring& GetStringVertJustify(BI_JUSTIFY_V justify);
    // Case-blind lookups; false, with the value unchanged, for any other text.
    static bool ConvertStringToHorizJustify(const std::wstring& text, BI_JUSTIFY_H& justify);
    static bool ConvertStringToVertJustify(const std::wstring& text, BI_JUSTIFY_V& justify);

    // Renders the group's text, grey at `luminance` percent of white on black
    // line boxes, into a new RGBA image and gives the rectangle of the frame
    // (origin top-left) it covers. The measuring context is one of the frame's
    // size. E_FAIL when the text has no extent; the image's result codes else.
    long CreateTextImg(unsigned int frameOffset, CKQImageDC& measuring,
                       std::map<QZKeyword::QZKeywordID, std::wstring>& values, int luminance, IKQImage** image,
                       RECT& rect);
    // Loads the group's face at its size in the calling thread and draws each
    // printable ASCII character of it once, so that the thread's later texts of
    // the group find the face and those glyphs made. E_FAIL where the face
    // measures nothing; E_OUTOFMEMORY where no surface could be had for it.
    HRESULT LoadFace(CKQImageDC& measuring) const;

private:
    std::list<QZKeyword> m_keywords;
    std::wstring m_fontName;
    std::wstring m_separator;
    int m_percentX = 0;
    int m_percentY = 0;
    int m_fontHeight;
    BI_JUSTIFY_H m_justifyH = BI_JUSTIFY_LEFT;
    BI_JUSTIFY_V m_justifyV = BI_JUSTIFY_TOP;
};

} // namespace Quaymark

#pragma once
// A chat bubble: one object of the output pane's rich text, a rounded
// rectangle with word-wrapped text in a small inline markup (bold and italic
// markers, code marks, backslash escapes).

#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/richtext/richtextbuffer.h>
#include <wx/string.h>

#include <vector>

// One piece of bubble text in one style.
struct MdRun {
  wxString text;
  bool bold = false;
  bool italic = false;
  bool code = false;  // shown as written, in a fixed-width font
};

// Splits text into runs: "**" or "__" toggles bold, a single '*' or '_'
// toggles italic, '`' toggles code, a backslash makes the next character
// literal. Inside code only the backslash and '`' are markup. Markers are
// never paired; empty runs are never produced.
std::vector<MdRun> ParseInlineMarkdown(const wxString& text);

// Line breaks, stretches of white space and stretches of other characters, in
// order; joined they give the text back.
std::vector<wxString> TokenizeWrap(const wxString& text);

// Lays the runs out from the rectangle's top-left corner within its width
// (its height is not used), drawing them when draw is true; returns the size
// of the text block. Words are never broken.
wxSize LayoutAndMaybeDrawText(wxDC& dc, const std::vector<MdRun>& runs, const wxRect& rect, const wxColour& colour,
                              const wxFont& font, bool draw);

class BubbleText : public wxRichTextObject {
public:
  BubbleText(const wxString& text, wxRichTextObject* parent, const wxColour& borderColour, int cornerRadius,
             int paddingX, int paddingY, int borderWidth, const wxFont& font, const wxColour& textColour,
             const wxColour& fillColour);
  ~BubbleText() override;

  bool Draw(wxDC& dc, wxRichTextDrawingContext& context, const wxRichTextRange& range,
            const wxRichTextSelection& selection, const wxRect& rect, int descent, int style) override;
  bool Layout(wxDC& dc, wxRichTextDrawingContext& context, const wxRect& rect, const wxRect& parentRect,
              int style) override;
  int HitTest(wxDC& dc, wxRichTextDrawingContext& context, const wxPoint& pt, long& textPosition,
              wxRichTextObject** obj, wxRichTextObject** contextObj, int flags = 0) override;
  bool GetRangeSize(const wxRichTextRange& range, wxSize& size, int& descent, wxDC& dc,
                    wxRichTextDrawingContext& context, int flags, const wxPoint& position = wxPoint(0, 0),
                    const wxSize& parentSize = wxDefaultSize, wxArrayInt* partialExtents = nullptr) const override;
  bool IsEmpty() const override { return text.empty(); }
  // The whole raw text, markers included, whatever part is asked for.
  wxString GetTextForRange(const wxRichTextRange& range) const override;
  bool CanEditProperties() const override { return false; }
  wxRichTextObject* Clone() const override;

  void SetText(const wxString& newText);
  void SetCornerRadius(int radius) { cornerRadius = radius; }
  void SetBorder(const wxColour& colour, int width)
  {
    borderColour = colour;
    borderWidth = width;
  }
  void SetPadding(int x, int y)
  {
    paddingX = x;
    paddingY = y;
  }
  void SetFillColor(const wxColour& colour) { fillColour = colour; }

  const wxString& GetText() const { return text; }
  const wxColour& GetFillColour() const { return fillColour; }

private:
  // Size of the bubble for a text width limit.
  wxSize Measure(wxDC& dc, int textWidthLimit) const;

  wxString text;
  wxColour borderColour;
  wxColour textColour;
  wxColour fillColour;  // invalid: no fill
  wxFont font;
  int cornerRadius;
  int paddingX;
  int paddingY;
  int borderWidth;  // 0 draws no ring; negative counts as 0
};

/*
 * Parses marked-up text into styled runs, splits the runs into tokens and places the tokens line
 * by line, both to size a chat bubble and to paint it. Measuring and painting share one layout
 * routine, so the same width gives the same line breaks in both. Layout stores the position and
 * size that HitTest later reads, so a hit test is meaningful only after a layout. The text is
 * parsed afresh at each measurement and each drawing, so a changed text, border or padding needs a
 * new layout but no cache to be cleared.
 */
#include "BubbleText.h"

#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/settings.h>

#include <algorithm>
#include <cwctype>
#include <memory>

// One pass over the text with three independent flags; a run is cut wherever a flag flips.
// "a**b**" gives "a" plain and "b" bold, and "***x" turns on bold, then italic. Since markers are
// not paired, "**a__b" ends the bold before "b", and an unclosed marker holds to the end.
std::vector<MdRun> ParseInlineMarkdown(const wxString& text)
{
  std::vector<MdRun> runs;
  bool bold = false, italic = false, code = false;
  wxString current;
  // Must run before a flag changes: the collected text belongs to the style in force until then.
  auto close = [&] {
    if (!current.empty()) {
      runs.push_back(MdRun{current, bold, italic, code});
      current.clear();
    }
  };
  const size_t n = text.length();
  for (size_t i = 0; i < n; ++i) {
    const wxUniChar c = text[i];
    if (c == '`') {
      close();
      code = !code;
    } else if (!code && (c == '*' || c == '_')) {
      close();
      // Looks for the doubled marker first and skips its second character, which would otherwise
      // toggle italic as well.
      if (i + 1 < n && text[i + 1] == c) {
        bold = !bold;
        ++i;
      } else {
        italic = !italic;
      }
    } else if (c == '\\' && i + 1 < n) {
      current += text[i + 1];
      ++i;
    } else {
      current += c;
    }
  }
  close();
  return runs;
}

// "a  b\n\n" gives "a", two spaces, "b", "\n", "\n": every line break is a token of its own, so
// that blank lines survive.
std::vector<wxString> TokenizeWrap(const wxString& text)
{
  enum Kind { LineBreak, Space, Word };
  auto kindOf = [](wxUniChar c) {
    // Tested before iswspace, which also counts the line break as white space.
    if (c == '\n')
      return LineBreak;
    return std::iswspace(static_cast<wint_t>(c.GetValue())) ? Space : Word;
  };
  std::vector<wxString> tokens;
  const size_t n = text.length();
  size_t i = 0;
  while (i < n) {
    const Kind kind = kindOf(text[i]);
    size_t j = i + 1;
    if (kind != LineBreak)
      while (j < n && kindOf(text[j]) == kind)
        ++j;
    tokens.push_back(text.Mid(i, j - i));
    i = j;
  }
  return tokens;
}

// Changes the device context's font, and its text colour when drawing, and restores neither: that
// is the caller's part.
wxSize LayoutAndMaybeDrawText(wxDC& dc, const std::vector<MdRun>& runs, const wxRect& rect, const wxColour& colour,
                              const wxFont& font, bool draw)
{
  if (draw)
    dc.SetTextForeground(colour);
  const int x0 = rect.x, y0 = rect.y, width = rect.width;
  int x = x0, y = y0, lineHeight = 0, widest = 0;
  auto newLine = [&] {
    // x still marks the end of the finished line here, so its width must be taken before x goes
    // back.
    widest = std::max(widest, x - x0);
    // A line without tokens has no height of its own and takes that of the current font.
    if (lineHeight == 0)
      lineHeight = dc.GetCharHeight();
    y += lineHeight;
    x = x0;
    lineHeight = 0;
  };
  for (const MdRun& run : runs) {
    wxFont styled = run.code ? wxFont(wxFontInfo(font.GetPointSize()).Family(wxFONTFAMILY_TELETYPE)) : font;
    // Weight and slant are set for every run, so a bold or italic base font does not show through
    // in plain runs.
    styled.SetWeight(run.bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    styled.SetStyle(run.italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
    dc.SetFont(styled);
    for (const wxString& token : TokenizeWrap(run.text)) {
      if (token == "\n") {
        newLine();
        continue;
      }
      wxCoord w = 0, h = 0;
      dc.GetTextExtent(token, &w, &h);
      // With a width of 100 and x 80 past the edge, a token of 20 stays and one of 30 wraps. The
      // first test keeps an overlong token from leaving an empty line above it: at the start of a
      // line it is placed and sticks out.
      if (x > x0 && x + w > x0 + width)
        newLine();
      lineHeight = std::max(lineHeight, static_cast<int>(h));
      if (draw)
        dc.DrawText(token, x, y);
      x += w;
    }
  }
  // The last line was never closed by newLine, so its width and height are added here. Text ending
  // in a line break therefore counts one more, empty line.
  const int resultWidth = std::max(x - x0, widest);
  const int resultHeight = y - y0 + (lineHeight != 0 ? lineHeight : dc.GetCharHeight());
  return wxSize(resultWidth, resultHeight);
}

// ---------------------------------------------------------------------------

BubbleText::BubbleText(const wxString& text, wxRichTextObject* parent, const wxColour& borderColour,
                       int cornerRadius, int paddingX, int paddingY, int borderWidth, const wxFont& font,
                       const wxColour& textColour, const wxColour& fillColour)
    : wxRichTextObject(parent),
      text(text),
      borderColour(borderColour),
      textColour(textColour),
      fillColour(fillColour),
      font(font.IsOk() ? font : *wxNORMAL_FONT),
      cornerRadius(cornerRadius),
      paddingX(paddingX),
      paddingY(paddingY),
      borderWidth(borderWidth)
{
  // Draw compares this range with the selection and HitTest reports its start; SetText must set it
  // again as the length changes.
  SetRange(wxRichTextRange(0, static_cast<long>(text.length())));
}

BubbleText::~BubbleText() = default;

void BubbleText::SetText(const wxString& newText)
{
  text = newText;
  SetRange(wxRichTextRange(0, static_cast<long>(text.length())));
}

// Goes through the constructor, so a new field must be passed on here too. The copy starts with a
// range made from its text and without the laid-out position and size.
wxRichTextObject* BubbleText::Clone() const
{
  return new BubbleText(text, GetParent(), borderColour, cornerRadius, paddingX, paddingY, borderWidth, font,
                        textColour, fillColour);
}

wxString BubbleText::GetTextForRange(const wxRichTextRange& /*range*/) const
{
  return text;
}

wxSize BubbleText::Measure(wxDC& dc, int textWidthLimit) const
{
  // Needed for empty text: no run then sets a font, and the height comes from the current one.
  dc.SetFont(font);
  const wxSize textSize =
      LayoutAndMaybeDrawText(dc, ParseInlineMarkdown(text), wxRect(0, 0, textWidthLimit, 0), textColour, font, false);
  // A border of 2 and a padding of 10 add 24 to the text's width, the frame being counted on both
  // sides.
  return wxSize(textSize.x + 2 * (borderWidth + paddingX), textSize.y + 2 * (borderWidth + paddingY));
}

bool BubbleText::Layout(wxDC& dc, wxRichTextDrawingContext& /*context*/, const wxRect& rect,
                        const wxRect& /*parentRect*/, int /*style*/)
{
  const int textWidth = rect.width - 2 * (borderWidth + paddingX);
  SetCachedSize(Measure(dc, textWidth));
  SetPosition(rect.GetTopLeft());
  return true;
}

bool BubbleText::GetRangeSize(const wxRichTextRange& /*range*/, wxSize& size, int& descent, wxDC& dc,
                              wxRichTextDrawingContext& /*context*/, int /*flags*/, const wxPoint& /*position*/,
                              const wxSize& parentSize, wxArrayInt* /*partialExtents*/) const
{
  int limit = 536870911;  // no parent width: in effect no limit
  // Clamped to 1, so a parent narrower than the frame still gives a positive limit.
  if (parentSize.x > 0)
    limit = std::max(1, parentSize.x - 2 * (borderWidth + paddingX));
  size = Measure(dc, limit);
  wxCoord w = 0, h = 0, textDescent = 0;
  dc.GetTextExtent("Aj", &w, &h, &textDescent);
  descent = textDescent;
  return true;
}

int BubbleText::HitTest(wxDC& /*dc*/, wxRichTextDrawingContext& /*context*/, const wxPoint& pt, long& textPosition,
                        wxRichTextObject** obj, wxRichTextObject** contextObj, int /*flags*/)
{
  // The bubble is one target: any point in its rectangle, rounded corners included, gives the
  // start of its range.
  const wxRect area(GetPosition(), GetCachedSize());
  if (!area.Contains(pt))
    return wxRICHTEXT_HITTEST_NONE;
  textPosition = GetRange().GetStart();
  if (obj != nullptr)
    *obj = this;
  if (contextObj != nullptr)
    *contextObj = this;
  return wxRICHTEXT_HITTEST_ON;
}

bool BubbleText::Draw(wxDC& dc, wxRichTextDrawingContext& /*context*/, const wxRichTextRange& /*range*/,
                      const wxRichTextSelection& selection, const wxRect& rect, int /*descent*/, int /*style*/)
{
  const wxBrush oldBrush = dc.GetBrush();
  const wxPen oldPen = dc.GetPen();
  const wxColour oldText = dc.GetTextForeground();
  const wxFont oldFont = dc.GetFont();

  const int b = std::max(borderWidth, 0);
  const wxRect inner = rect.Deflate(b, b);
  // The inner corner shrinks by the border's width to keep the ring evenly thick: radius 12 and
  // border 3 give 9.
  const int innerRadius = std::max(cornerRadius - b, 0);

  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
  if (gc) {
    wxGraphicsPath outer = gc->CreatePath();
    outer.AddRoundedRectangle(rect.x, rect.y, rect.width, rect.height, cornerRadius);
    wxGraphicsPath innerPath = gc->CreatePath();
    innerPath.AddRoundedRectangle(inner.x, inner.y, inner.width, inner.height, innerRadius);
    gc->SetPen(*wxTRANSPARENT_PEN);
    if (fillColour.IsOk()) {
      gc->SetBrush(wxBrush(fillColour));
      gc->FillPath(innerPath);
    }
    // The ring: both shapes in one path, filled even-odd, so width 0 fills nothing.
    wxGraphicsPath ring = gc->CreatePath();
    ring.AddPath(outer);
    ring.AddPath(innerPath);
    gc->SetBrush(wxBrush(borderColour));
    gc->FillPath(ring, wxODDEVEN_RULE);
    gc.reset();  // flushed before the device context draws the text
  } else {
    dc.SetPen(*wxTRANSPARENT_PEN);
    // Without a graphics context the border colour fills the whole shape first and the inner shape
    // is painted over it, so the order matters.
    dc.SetBrush(wxBrush(borderColour));
    dc.DrawRoundedRectangle(rect, cornerRadius);
    dc.SetBrush(fillColour.IsOk() ? wxBrush(fillColour) : *wxTRANSPARENT_BRUSH);
    dc.DrawRoundedRectangle(inner, innerRadius);
  }

  const wxRect textArea = rect.Deflate(b + paddingX, b + paddingY);
  const std::vector<MdRun> runs = ParseInlineMarkdown(text);
  dc.SetFont(font);
  LayoutAndMaybeDrawText(dc, runs, textArea, textColour, font, true);

  if (selection.IsValid() && selection.GetContainer() != nullptr) {
    const wxRichTextRangeArray ranges = selection.GetSelectionForObject(this);
    const wxRichTextRange own = GetRange();
    bool touched = false;
    for (size_t i = 0; i < ranges.GetCount(); ++i)
      if (ranges[i].GetEnd() >= own.GetStart() && ranges[i].GetStart() <= own.GetEnd())
        touched = true;
    if (touched) {
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
      // Covers the text just drawn, which is then drawn again in the highlight's text colour from
      // the same runs and area.
      dc.DrawRectangle(textArea);
      dc.SetFont(font);
      LayoutAndMaybeDrawText(dc, runs, textArea, wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT), font, true);
    }
  }

  dc.SetBrush(oldBrush);
  dc.SetPen(oldPen);
  dc.SetTextForeground(oldText);
  dc.SetFont(oldFont);
  return true;
}

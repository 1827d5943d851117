#include "ChatMarkdown.h"

#include <algorithm>
#include <cwctype>

namespace {

constexpr int kLineLength = 150;
// Room for text that a line keeps even behind a very long prefix.
constexpr int kMinimumRoom = 20;

bool IsSpace(wxUniChar c)
{
  return std::iswspace(static_cast<wint_t>(c.GetValue())) != 0;
}

bool IsBlank(wxUniChar c)
{
  return c == ' ' || c == '\t';
}

wxString Trimmed(const wxString& s)
{
  size_t begin = 0, end = s.length();
  while (begin < end && IsSpace(s[begin]))
    ++begin;
  while (end > begin && IsSpace(s[end - 1]))
    --end;
  return s.Mid(begin, end - begin);
}

bool IsRuleLine(const wxString& trimmed)
{
  if (trimmed.empty())
    return true;
  for (wxUniChar mark : {wxUniChar('-'), wxUniChar('*'), wxUniChar('_')}) {
    bool all = true;
    for (wxUniChar c : trimmed)
      if (!IsSpace(c) && c != mark) {
        all = false;
        break;
      }
    if (all)
      return true;
  }
  return false;
}

// A list item: indent, marker (a bullet sign, or digits and '.' or ')'), at
// least one blank, body.
struct ListItem {
  size_t indent = 0;
  wxString number;  // empty for a bullet
  wxString body;
};

bool MatchItem(const wxString& line, bool numbered, ListItem& item)
{
  size_t i = 0;
  const size_t n = line.length();
  while (i < n && IsBlank(line[i]))
    ++i;
  item.indent = i;
  if (numbered) {
    const size_t digitsStart = i;
    while (i < n && line[i] >= '0' && line[i] <= '9')
      ++i;
    if (i == digitsStart || i >= n || (line[i] != '.' && line[i] != ')'))
      return false;
    item.number = line.Mid(digitsStart, i - digitsStart);
    ++i;
  } else {
    if (i >= n || (line[i] != '*' && line[i] != '+' && line[i] != '-'))
      return false;
    ++i;
  }
  if (i >= n || !IsBlank(line[i]))
    return false;
  while (i < n && IsBlank(line[i]))
    ++i;
  item.body = line.Mid(i);
  return true;
}

// What a backslash makes literal in markdown.
const wxString kEscapable = "!#()*+-.:<>[\\]_`{|}~";

// The bubble's markup: emphasis markers, the code mark and the escape.
const wxString kBubbleMarkup = "*_`\\";

// The text with a backslash before each of the `marked` characters.
wxString WithBackslashes(const wxString& text, const wxString& marked)
{
  wxString out;
  out.reserve(text.length());
  for (wxUniChar c : text) {
    if (marked.Find(c) != wxNOT_FOUND)
      out += '\\';
    out += c;
  }
  return out;
}

// Stand-ins, in a private-use plane, for characters to be shown as they
// stand and for the bounds of a code span, while a line is rewritten.
constexpr wxUniChar::value_type kCodeMark = 0xF0000;
constexpr wxUniChar::value_type kLiteralBase = 0x100000;
constexpr wxUniChar::value_type kLiteralRange = 0x10000;

wxUniChar Literal(wxUniChar c)
{
  const wxUniChar::value_type v = c.GetValue();
  return v < kLiteralRange ? wxUniChar(kLiteralBase + v) : c;
}

// Tabs as spaces up to the next column of four, so that code keeps its indentation.
wxString ExpandTabs(const wxString& line)
{
  wxString out;
  for (wxUniChar c : line) {
    if (c == '\t')
      out += wxString(' ', 4 - out.length() % 4);
    else
      out += c;
  }
  return out;
}

wxString ThousandsText(size_t n)
{
  wxString digits = wxString::Format("%zu", n), out;
  for (size_t i = 0; i < digits.length(); ++i) {
    if (i > 0 && (digits.length() - i) % 3 == 0)
      out += ',';
    out += digits[i];
  }
  return out;
}

wxString IndentOf(size_t indent)
{
  return wxString(' ', std::min<size_t>(indent / 2 * 2, 16));
}

// Replaces every leftmost match of a pattern of the form OPEN a CLOSE MID b END
// (a and b free of their closing character) by what make returns.
template <typename Make>
wxString ReplaceBracketed(const wxString& s, const wxString& open, wxUniChar close, const wxString& mid,
                          wxUniChar end, bool firstNonEmpty, Make make)
{
  wxString out;
  size_t i = 0;
  const size_t n = s.length();
  while (i < n) {
    if (s.compare(i, open.length(), open) == 0) {
      const size_t aStart = i + open.length();
      const size_t aEnd = s.find(close, aStart);
      if (aEnd != wxString::npos && (!firstNonEmpty || aEnd > aStart) &&
          s.compare(aEnd + 1, mid.length(), mid) == 0) {
        const size_t bStart = aEnd + 1 + mid.length();
        const size_t bEnd = s.find(end, bStart);
        if (bEnd != wxString::npos) {
          out += make(s.Mid(aStart, aEnd - aStart), s.Mid(bStart, bEnd - bStart));
          i = bEnd + 1;
          continue;
        }
      }
    }
    out += s[i];
    ++i;
  }
  return out;
}

}  // namespace

wxString WrapWithPrefix(const wxString& text, const wxString& prefix)
{
  const int room = std::max(kLineLength - static_cast<int>(prefix.length()), kMinimumRoom);
  const wxString continuation(' ', prefix.length());
  wxString result = prefix;
  wxString rest = text;
  while (static_cast<int>(rest.length()) > room) {
    int cut = -1;
    for (int k = room - 1; k >= 0; --k)
      if (IsSpace(rest[k])) {
        cut = k;
        break;
      }
    if (cut >= 0) {
      result += rest.Left(cut);
      rest = rest.Mid(cut + 1);
    } else {
      result += rest.Left(room);
      rest = rest.Mid(room);
    }
    result += "\n";
    result += continuation;
  }
  result += rest;
  return result;
}

wxString EscapeBubbleMarkup(const wxString& text)
{
  return WithBackslashes(text, kBubbleMarkup);
}

wxString EscapeMarkdown(const wxString& text)
{
  return WithBackslashes(text, kEscapable);
}

namespace {

bool IsWordCharacter(wxUniChar c)
{
  return std::iswalnum(static_cast<wint_t>(c.GetValue())) != 0;
}

// A row of a table: its text begins or ends with a bar. A bar inside plain
// text ("c|d") is a character like any other.
bool IsTableRow(const wxString& line)
{
  const wxString trimmed = Trimmed(line);
  return !trimmed.empty() && (trimmed[0] == '|' || trimmed.Last() == '|');
}

}  // namespace

wxString CleanMarkdownLine(const wxString& line)
{
  // Characters that are to be shown as they stand (escaped ones, and those of
  // code spans) are held as stand-ins while links and table bars are
  // rewritten around them, and given to the bubble escaped at the end.
  wxString s;
  for (size_t i = 0; i < line.length(); ++i) {
    const wxUniChar c = line[i];
    if (c == '_' && i > 0 && i + 1 < line.length() && IsWordCharacter(line[i - 1]) && IsWordCharacter(line[i + 1])) {
      // Inside a word ("a_b", "snake_case") an underscore is no emphasis.
      s += Literal(c);
    } else if (c == '\\' && i + 1 < line.length() && kEscapable.Find(line[i + 1]) != wxNOT_FOUND) {
      s += Literal(line[i + 1]);
      ++i;
    } else if (c == '\\') {
      s += Literal(c);
    } else if (c == '`') {
      // A code span runs to the next backtick; its text is shown as written.
      const size_t close = line.find('`', i + 1);
      if (close == wxString::npos) {
        s += Literal(c);
        continue;
      }
      s += wxUniChar(kCodeMark);
      for (size_t k = i + 1; k < close; ++k)
        s += Literal(line[k]);
      s += wxUniChar(kCodeMark);
      i = close;
    } else {
      s += c;
    }
  }
  s = ReplaceBracketed(s, "![", ']', "(", ')', false, [](const wxString& alt, const wxString&) { return alt; });
  s = ReplaceBracketed(s, "[", ']', "(", ')', false,
                       [](const wxString& label, const wxString& target) { return label + " (" + target + ")"; });
  s = ReplaceBracketed(s, "[", ']', "[", ']', true,
                       [](const wxString& label, const wxString& ref) { return label + " (" + ref + ")"; });
  if (IsTableRow(line))
    s.Replace("|", " ");
  // The stand-ins back as bubble text.
  wxString out;
  for (wxUniChar c : s) {
    const wxUniChar::value_type v = c.GetValue();
    if (v == kCodeMark)
      out += '`';
    else if (v >= kLiteralBase && v < kLiteralBase + kLiteralRange)
      out += EscapeBubbleMarkup(wxString(wxUniChar(v - kLiteralBase)));
    else
      out += c;
  }
  return out;
}

wxString BubbleCode(const wxString& text)
{
  return "`" + WithBackslashes(text, "`\\") + "`";
}

wxString CutChatAnswer(const wxString& markdown, bool& cut)
{
  cut = markdown.length() > kMaxChatTextLength;
  if (!cut)
    return markdown;
  // The last line end in the last tenth of what fits, else the last word end, else where it is full.
  size_t end = markdown.rfind('\n', kMaxChatTextLength);
  if (end == wxString::npos || end < kMaxChatTextLength - kMaxChatTextLength / 10) {
    end = kMaxChatTextLength;
    while (end > 0 && !(IsSpace(markdown[end]) && !IsSpace(markdown[end - 1])))
      --end;
    if (end == 0)
      end = kMaxChatTextLength;
  }
  wxString kept = markdown.Left(end);
  while (!kept.empty() && IsSpace(kept.Last()))
    kept.RemoveLast();
  return kept;
}

wxString MarkdownToChatText(const wxString& markdown)
{
  bool cut = false;
  wxString text = CutChatAnswer(markdown, cut);
  text.Replace("\r\n", "\n");
  text.Replace("\r", "\n");

  wxString result;
  bool inCode = false;
  size_t start = 0;
  const size_t n = text.length();
  while (start < n || (start == 0 && n == 0)) {
    const size_t lineEnd = text.find('\n', start);
    const bool last = lineEnd == wxString::npos;
    const wxString line = last ? text.Mid(start) : text.Mid(start, lineEnd - start);
    const wxString trimmed = Trimmed(line);
    const char* ending = last ? "" : "\n";

    ListItem item;
    if (trimmed.StartsWith("```")) {
      inCode = !inCode;
    } else if (inCode) {
      if (!line.empty())
        result += BubbleCode(WrapWithPrefix(ExpandTabs(line), wxString()));
    } else if (IsRuleLine(trimmed)) {
      // an empty line in its place
    } else if (MatchItem(line, false, item)) {
      result += WrapWithPrefix(CleanMarkdownLine(item.body), IndentOf(item.indent) + wxString::FromUTF8("• "));
    } else if (MatchItem(line, true, item)) {
      result += WrapWithPrefix(CleanMarkdownLine(item.body), IndentOf(item.indent) + item.number + ". ");
    } else {
      result += WrapWithPrefix(CleanMarkdownLine(line), wxString());
    }
    result += ending;
    if (last)
      break;
    start = lineEnd + 1;
  }
  if (cut)
    result += "\n" + EscapeBubbleMarkup(wxString::Format("[The reply was cut here: it is longer than %s characters.]",
                                                           ThousandsText(kMaxChatTextLength)));
  return result;
}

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

wxString CleanMarkdownLine(const wxString& line)
{
  static const wxString escapable = "!#()*+-.:<>[\\]_`{|}~";
  wxString s;
  for (size_t i = 0; i < line.length(); ++i) {
    if (line[i] == '\\' && i + 1 < line.length() && escapable.Find(line[i + 1]) != wxNOT_FOUND) {
      s += line[i + 1];
      ++i;
    } else {
      s += line[i];
    }
  }
  s = ReplaceBracketed(s, "![", ']', "(", ')', false, [](const wxString& alt, const wxString&) { return alt; });
  s = ReplaceBracketed(s, "[", ']', "(", ')', false,
                       [](const wxString& label, const wxString& target) { return label + " (" + target + ")"; });
  s = ReplaceBracketed(s, "[", ']', "[", ']', true,
                       [](const wxString& label, const wxString& ref) { return label + " (" + ref + ")"; });
  wxString code;
  for (size_t i = 0; i < s.length(); ++i) {
    if (s[i] == '`') {
      const size_t close = s.find('`', i + 1);
      if (close != wxString::npos) {
        code += s.Mid(i + 1, close - i - 1);
        i = close;
        continue;
      }
    }
    code += s[i];
  }
  code.Replace("|", " ");
  return code;
}

wxString MarkdownToChatText(const wxString& markdown)
{
  wxString text = markdown.Left(kMaxChatTextLength);
  if (markdown.length() > kMaxChatTextLength)
    text += wxString::FromUTF8("\n[…]");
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
      result += WrapWithPrefix(line, wxString());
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
  return result;
}

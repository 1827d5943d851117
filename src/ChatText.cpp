// Clean-up of the assistant's answers before they are shown and kept.
#include "Vexalo.h"

namespace {

bool IsPlainSpace(wxUniChar c)
{
  return c == wxUniChar(' ');
}

}  // namespace

wxString MyFrame::NormalizeHomoglyphs(wxString text)
{
  // Cyrillic letters that models mix into Latin words; each maps to the Latin letter it looks like.
  static const struct {
    wchar_t cyrillic;
    wchar_t latin;
  } kHomoglyphs[] = {
      {0x043C, L'm'}, {0x041C, L'M'}, {0x0430, L'a'}, {0x0410, L'A'}, {0x0435, L'e'}, {0x0415, L'E'},
      {0x043E, L'o'}, {0x041E, L'O'}, {0x0441, L'c'}, {0x0421, L'C'}, {0x0440, L'p'}, {0x0420, L'P'},
      {0x0445, L'x'}, {0x0425, L'X'}, {0x0443, L'y'}, {0x0423, L'Y'}, {0x043A, L'k'}, {0x041A, L'K'},
  };
  for (const auto& h : kHomoglyphs)
    text.Replace(wxString(wxUniChar(h.cyrillic)), wxString(wxUniChar(h.latin)));
  return text;
}

void MyFrame::CollapseSpaces(wxString& line)
{
  wxString out;
  out.reserve(line.length());
  bool lastWasSpace = false;
  // A code span (a backtick to the next one) keeps its spaces.
  bool inSpan = false;
  for (size_t i = 0; i < line.length(); ++i) {
    const wxUniChar c = line[i];
    if (c == wxUniChar('`') && (inSpan || line.find('`', i + 1) != wxString::npos))
      inSpan = !inSpan;
    if (inSpan || !IsPlainSpace(c)) {
      out += c;
      lastWasSpace = false;
    } else if (!lastWasSpace) {
      out += c;
      lastWasSpace = true;
    }
  }
  line = out;
}

void MyFrame::NormalizeListMarkers(wxString& line)
{
  const size_t n = line.length();
  size_t i = 0;
  while (i < n && IsPlainSpace(line[i]))
    ++i;
  if (i == n)
    return;
  // Replaces the run of spaces starting at 'from' by one space; nothing when there is none.
  auto squeezeRunAt = [&line, n](size_t from) {
    size_t end = from;
    while (end < n && IsPlainSpace(line[end]))
      ++end;
    if (end > from)
      line = line.Mid(0, from) + wxString(wxUniChar(' ')) + line.Mid(end);
  };
  size_t j = i;
  while (j < n && line[j] >= wxUniChar('0') && line[j] <= wxUniChar('9'))
    ++j;
  if (j > i && j < n && line[j] == wxUniChar('.')) {
    if (j + 1 < n)
      squeezeRunAt(j + 1);
    return;
  }
  const wxUniChar m = line[i];
  if ((m == wxUniChar('-') || m == wxUniChar(0x2022)) && i + 1 < n)
    squeezeRunAt(i + 1);
}

void MyFrame::TrimTrailingSpaces(wxString& line)
{
  size_t n = line.length();
  while (n > 0 && IsPlainSpace(line[n - 1]))
    --n;
  line.Truncate(n);
}

wxString MyFrame::NormalizeWhitespace(wxString text)
{
  text.Replace("\r\n", "\n");
  text.Replace("\r", "\n");
  static const wchar_t kSpaces[] = {0x00A0, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                                    0x2008, 0x2009, 0x200A, 0x202F, 0x205F, 0x3000, 0x200B, 0xFEFF};
  for (wchar_t s : kSpaces)
    text.Replace(wxString(wxUniChar(s)), " ");

  std::vector<wxString> lines;
  if (!text.empty()) {
    size_t start = 0;
    for (;;) {
      const size_t lf = text.find('\n', start);
      if (lf == wxString::npos) {
        lines.push_back(text.Mid(start));
        break;
      }
      lines.push_back(text.Mid(start, lf - start));
      start = lf + 1;
    }
  }
  // The lines of a fenced code block, fences included, stay as written.
  std::vector<bool> code(lines.size(), false);
  bool inCode = false;
  for (size_t k = 0; k < lines.size(); ++k) {
    wxString trimmed = lines[k];
    trimmed.Trim(false);
    const bool fence = trimmed.StartsWith("```");
    code[k] = inCode || fence;
    if (fence)
      inCode = !inCode;
  }
  for (size_t k = 0; k < lines.size(); ++k) {
    if (code[k])
      continue;
    wxString& line = lines[k];
    // The indentation stays as it is (a tab as four spaces): it nests list
    // items. Only the runs of spaces after it are collapsed.
    size_t indent = 0;
    wxString lead;
    for (; indent < line.length() && (line[indent] == ' ' || line[indent] == '\t'); ++indent)
      lead += line[indent] == '\t' ? wxString("    ") : wxString(" ");
    wxString rest = line.Mid(indent);
    rest.Replace("\t", " ");
    CollapseSpaces(rest);
    line = lead + rest;
    NormalizeListMarkers(line);
    TrimTrailingSpaces(line);
  }

  wxString out;
  out.reserve(text.length());
  bool previousBlank = false;
  for (size_t k = 0; k < lines.size(); ++k) {
    const bool blank = lines[k].empty() && !code[k];
    if (!blank) {
      out += lines[k];
      if (k + 1 < lines.size())
        out += "\n";
    } else if (!previousBlank) {
      out += "\n";
    }
    previousBlank = blank;
  }
  return out;
}

// Assistant answers turned into bubble text: block markdown, line cleaning,
// wrapping, and the bubble's own inline markup.
#include "BubbleText.h"
#include "ChatMarkdown.h"

#include <gtest/gtest.h>

#include <wx/tokenzr.h>

#include <chrono>

namespace {

wxString U(const char* utf8)
{
  return wxString::FromUTF8(utf8);
}

TEST(ChatMarkdown, BlockRules)
{
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"a\r\nb\rc", "a\nb\nc"},
      {"a\n", "a\n"},                               // no empty line after a closing line break
      {"- item", "• item"},
      {"   * three spaces", "  • three spaces"},   // indent rounded down to even
      {"               + fifteen", "              • fifteen"},
      {"                      - many", "                • many"},  // at most 16
      {"1. one", "1. one"},
      {"  12) twelve", "  12. twelve"},             // ")" becomes ". "
      {"-no space", "-no space"},
      {"---", ""},
      {"*", ""},
      {"a\n- - -\nb", "a\n\nb"},
      {"   \nb", "\nb"},
      {"```\n  *kept* `as is`\n```\nafter", "\n`  *kept* \\`as is\\``\n\nafter"},  // the bubble's code
      {"```\nnever closed\n- still code", "\n`never closed`\n`- still code`"},
      {"# Heading **bold**", "# Heading **bold**"},
      {"see [docs](http://x/y) now", "see docs (http://x/y) now"},
      {"![alt text](pic.png)", "alt text"},
      {"[ref][1] and `code`", "ref (1) and `code`"},
      {"| a | b |", "  a   b  "},
      // Plain text stays as typed: an underscore inside a word is no emphasis, a bar outside a table no cell.
      {"a_b and c|d", "a\\_b and c|d"},
      {"snake_case_name", "snake\\_case\\_name"},
      {"_whole_ word", "_whole_ word"},
      {"- top\n  - nested\n    - deeper", "• top\n  • nested\n    • deeper"},
      {"\\*literal\\* \\q", "\\*literal\\* \\\\q"},  // escaped for the bubble
      {"- [link](t)", "• link (t)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MarkdownToChatText(U(c.in)), U(c.out)) << c.in;
}

TEST(ChatMarkdown, LongLinesWrapAtWhiteSpace)
{
  wxString words;
  for (int i = 0; i < 60; ++i)
    words += "word ";
  const wxString out = MarkdownToChatText("- " + words);
  wxStringTokenizer lines(out, "\n");
  bool first = true;
  while (lines.HasMoreTokens()) {
    const wxString line = lines.GetNextToken();
    EXPECT_LE(line.length(), 150u);
    // Continuation lines stand under the item's text, not under its bullet.
    EXPECT_TRUE(first ? line.StartsWith(U("• word")) : line.StartsWith("  word")) << line;
    first = false;
  }

  const wxString longWord(wxUniChar('x'), 400);
  const wxString cut = WrapWithPrefix(longWord, "");
  EXPECT_EQ(cut, longWord.Mid(0, 150) + "\n" + longWord.Mid(150, 150) + "\n" + longWord.Mid(300));
  EXPECT_EQ(WrapWithPrefix("", "> "), "> ");
}

TEST(ChatMarkdown, HugePrefixStillEnds)
{
  // A numbered item whose number leaves no room on a 150-character line.
  const wxString number(wxUniChar('9'), 300);
  const wxString text(wxUniChar('a'), 1000);
  const auto start = std::chrono::steady_clock::now();
  const wxString out = MarkdownToChatText(number + ". " + text);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(out.StartsWith(number + ". a"));
  wxString body = out;
  body.Replace("\n", "");
  body.Replace(" ", "");
  EXPECT_EQ(body, number + "." + text);  // every character kept, in order
}

TEST(ChatMarkdown, ServerTextIsBounded)
{
  const wxString huge(wxUniChar('z'), kMaxChatTextLength * 3);
  const wxString out = MarkdownToChatText(huge);
  EXPECT_LT(out.length(), kMaxChatTextLength + kMaxChatTextLength / 100 + 10);
  EXPECT_TRUE(out.EndsWith("[The reply was cut here: it is longer than 100,000 characters.]"));
}

// What a bubble shows of an answer: plain text, [code:...], <i>...</i>, <b>...</b>.
std::string Shown(const wxString& bubbleText)
{
  std::string shown;
  for (const MdRun& run : ParseInlineMarkdown(bubbleText)) {
    std::string text = run.text.ToStdString(wxConvUTF8);
    if (run.code)
      text = "[code:" + text + "]";
    if (run.italic)
      text = "<i>" + text + "</i>";
    if (run.bold)
      text = "<b>" + text + "</b>";
    shown += text;
  }
  return shown;
}

TEST(ChatMarkdown, CodeIsShownAsWritten)
{
  struct Case {
    const char* in;
    const char* shown;
  } cases[] = {
      // A star in a code block neither vanishes nor turns what follows italic.
      {"```\nx = a * b * c\n```\nafter", "\n[code:x = a * b * c]\n\nafter"},
      {"```\n    indented\n\tTabbed\n  \tmixed\n```", "\n[code:    indented]\n[code:    Tabbed]\n[code:    mixed]\n"},
      {"```python\ndef f(*args, **kw):\n    return a_b\\n\n```", "\n[code:def f(*args, **kw):]\n[code:    return a_b\\n]\n"},
      {"use `a_b*c\\d` here", "use [code:a_b*c\\d] here"},
      {"a `b` *it*", "a [code:b] <i>it</i>"},
      // In a table row the cells' bars go and the code's bar stays; outside a table a bar is text.
      {"| `x|y` | z |", "  [code:x|y]   z  "},
      {"`x|y` | z", "[code:x|y] | z"},
      {"an `open backtick", "an `open backtick"},
      {"\\*literal\\* \\q", "*literal* \\q"},
      {"snake\\_case and **bold**", "snake_case and <b>bold</b>"},
      {"- item with `*` in code", "\xe2\x80\xa2 item with [code:*] in code"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Shown(MarkdownToChatText(U(c.in))), c.shown) << c.in;
}

TEST(ChatMarkdown, EscapedTextIsShownAsWritten)
{
  // Error texts of servers and libraries, which are no markdown.
  const char* const texts[] = {
      "HTTP 500: /models/brain_mri_v2 | status=failed",
      "- not a list item",
      "12. not a numbered item",
      "```",
      "---",
      "**not bold** and *not italic*",
      "C:\\path\\to_file [x](y) `z` \\*",
      "# not a heading <tag> {brace} ~tilde~ !bang",
  };
  for (const char* text : texts)
    EXPECT_EQ(Shown(MarkdownToChatText(EscapeMarkdown(U(text)))), text) << text;
}

TEST(ChatMarkdown, LongAnswerIsCutAtALineOrWordEnd)
{
  const std::string note = "[The reply was cut here: it is longer than 100,000 characters.]";
  // Lines of 50 letters: the line end at 51 k + 50 last within 100,000 is at 99,959.
  wxString lines;
  while (lines.length() < 132000)
    lines += wxString(wxUniChar('a'), 50) + "\n";
  bool cut = false;
  EXPECT_EQ(CutChatAnswer(lines, cut), lines.Left(99959));
  EXPECT_TRUE(cut);
  EXPECT_EQ(MarkdownToChatText(lines), lines.Left(99959) + "\n" + note);

  // Words of four letters: the word end last within 100,000 is at 99,999.
  wxString words;
  while (words.length() < 132000)
    words += "abcd ";
  EXPECT_EQ(CutChatAnswer(words, cut), words.Left(99999));
  wxString joined = MarkdownToChatText(words);
  joined.Replace("\n", " ");  // wrapped at the spaces
  EXPECT_EQ(joined, words.Left(99999) + " " + note);

  // One word longer than the limit is cut where the limit is.
  const wxString word(wxUniChar('w'), 132000);
  EXPECT_EQ(CutChatAnswer(word, cut), word.Left(kMaxChatTextLength));

  // An answer of exactly the limit is whole.
  const wxString full(wxUniChar('f'), kMaxChatTextLength);
  EXPECT_EQ(CutChatAnswer(full, cut), full);
  EXPECT_FALSE(cut);
  EXPECT_EQ(MarkdownToChatText(full).Find("cut here"), wxNOT_FOUND);
}

TEST(BubbleMarkup, Runs)
{
  struct Run {
    const char* text;
    bool bold, italic;
  };
  struct Case {
    const char* in;
    std::vector<Run> runs;
  } cases[] = {
      {"plain **bold** plain", {{"plain ", false, false}, {"bold", true, false}, {" plain", false, false}}},
      {"**", {}},
      {"\\*x\\*", {{"*x*", false, false}}},
      {"my_var_name", {{"my", false, false}, {"var", false, true}, {"name", false, false}}},
      {"***both", {{"both", true, true}}},
      {"*_x", {{"x", false, false}}},  // two single markers
      {"end\\", {{"end\\", false, false}}},
      {"_open to the end", {{"open to the end", false, true}}},
      {"`a*b_c\\`d` *e*", {{"a*b_c`d", false, false}, {" ", false, false}, {"e", false, true}}},
  };
  for (const Case& c : cases) {
    const std::vector<MdRun> runs = ParseInlineMarkdown(c.in);
    ASSERT_EQ(runs.size(), c.runs.size()) << c.in;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].text, c.runs[i].text) << c.in;
      EXPECT_EQ(runs[i].bold, c.runs[i].bold) << c.in;
      EXPECT_EQ(runs[i].italic, c.runs[i].italic) << c.in;
    }
  }
}

TEST(BubbleMarkup, TokensGiveTheTextBack)
{
  const wxString text = "one  two\n\n\tthree\r four";
  const std::vector<wxString> tokens = TokenizeWrap(text);
  const std::vector<wxString> expected = {"one", "  ", "two", "\n", "\n", "\t", "three", "\r ", "four"};
  EXPECT_EQ(tokens, expected);
}

}  // namespace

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
      {"```\n  *kept* `as is`\n```\nafter", "\n  *kept* `as is`\n\nafter"},
      {"```\nnever closed\n- still code", "\nnever closed\n- still code"},
      {"# Heading **bold**", "# Heading **bold**"},
      {"see [docs](http://x/y) now", "see docs (http://x/y) now"},
      {"![alt text](pic.png)", "alt text"},
      {"[ref][1] and `code`", "ref (1) and code"},
      {"| a | b |", "  a   b  "},
      {"\\*literal\\* \\q", "*literal* \\q"},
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
  EXPECT_TRUE(out.EndsWith(U("[…]")));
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

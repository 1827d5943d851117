#pragma once
// Block-level markdown of assistant answers turned into the text a chat bubble
// lays out (see BubbleText.h for its markup): inline bold and italic markers
// stay for the bubble, code spans and blocks become the bubble's code, shown
// as written, and every other character the bubble would read as markup is
// escaped.

#include <wx/string.h>

// Longest answer that is laid out, in characters; the rest is cut off.
constexpr size_t kMaxChatTextLength = 100000;

// The answer when it fits; else (`cut` set) its start, cut at the last line
// end in the last tenth of the longest answer, else at the last word end,
// else where it is full, without the white space before the cut.
wxString CutChatAnswer(const wxString& markdown, bool& cut);

// Text shown exactly as written: every character the bubble reads as markup escaped.
wxString EscapeBubbleMarkup(const wxString& text);

// Markdown that shows `text` as written: every character markdown gives a
// meaning escaped (a line that starts "- " or "1." stays no list item).
wxString EscapeMarkdown(const wxString& text);

// Text shown as code (fixed-width, as written): the bubble's code marks around it.
wxString BubbleCode(const wxString& text);

// Lines of at most 150 characters: the first starts with the prefix, the
// others with as many spaces. Always consumes the text, however long the prefix.
wxString WrapWithPrefix(const wxString& text, const wxString& prefix);

// Escapes, images, links, reference links, inline code and table bars of one line.
// Escaped characters and code spans are shown as written.
wxString CleanMarkdownLine(const wxString& line);

// The whole answer: line ends, fences, rules, bullet and numbered items; an
// answer cut short ends with a line that says so.
wxString MarkdownToChatText(const wxString& markdown);

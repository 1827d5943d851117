#pragma once
// Block-level markdown of assistant answers turned into plain text that a chat
// bubble lays out; inline bold and italic markers stay for the bubble.

#include <wx/string.h>

// Longest answer that is laid out, in characters; the rest is cut off.
constexpr size_t kMaxChatTextLength = 100000;

// Lines of at most 150 characters: the first starts with the prefix, the
// others with as many spaces. Always consumes the text, however long the prefix.
wxString WrapWithPrefix(const wxString& text, const wxString& prefix);

// Escapes, images, links, reference links, inline code and table bars of one line.
wxString CleanMarkdownLine(const wxString& line);

// The whole answer: line ends, fences, rules, bullet and numbered items.
wxString MarkdownToChatText(const wxString& markdown);

#pragma once
// Answers to the questions of the chat attachments; a set function replaces the
// dialog, which is how the tests answer.

#include <wx/arrstr.h>
#include <wx/string.h>

#include <functional>

struct ChatAttachmentQuestions {
  // The chosen paths of the "Attach file(s)" dialog; empty = cancelled.
  std::function<wxArrayString()> files;
  // The "Limit reached" notice.
  std::function<void(const wxString& caption, const wxString& message)> notify;
};

ChatAttachmentQuestions& ChatAttachmentAnswers();

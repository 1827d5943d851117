// The chat transcript in the output pane: prompts and answers as bubbles.
#include "BubbleText.h"
#include "ChatMarkdown.h"
#include "Vexalo.h"

namespace {
const wxColour kUserFill(223, 243, 245);
const wxColour kAssistantFill(240, 240, 240);
const wxColour kBubbleBorder(100, 100, 100);
constexpr int kCornerRadius = 12;
constexpr int kPaddingX = 10;
constexpr int kPaddingY = 5;
constexpr int kBorderWidth = 0;
}  // namespace

void MyFrame::PrintUser(const wxString& text)
{
  AppendBubbleToOutput(text, kUserFill);
}

void MyFrame::PrintAI(const wxString& text)
{
  AppendBubbleToOutput(AppendInlineMarkdown(text), kAssistantFill);
}

wxString MyFrame::AppendInlineMarkdown(const wxString& markdown)
{
  return MarkdownToChatText(markdown);
}

void MyFrame::AppendBubbleToOutput(const wxString& text, const wxColour& fill)
{
  if (outputPane == nullptr)
    return;
  if (!wxThread::IsMain()) {
    const std::wstring copy = text.ToStdWstring();
    guiLink->Post([this, copy, fill] { AppendBubbleToOutput(copy, fill); });
    return;
  }
  wxRichTextCtrl* pane = outputPane;
  pane->CallAfter([this, pane, text, fill] {
    pane->Freeze();
    auto* bubble = new BubbleText(text, nullptr, kBubbleBorder, kCornerRadius, kPaddingX, kPaddingY, kBorderWidth,
                                  GetPanelOutputFont(), *wxBLACK, fill);
    pane->SetInsertionPointEnd();
    const long end = pane->GetLastPosition();
    // Each bubble starts a paragraph of its own, without an empty one before it.
    if (!pane->IsEmpty() && pane->GetRange(end - 1, end) != "\n") {
      pane->Newline();
      pane->SetInsertionPointEnd();
    }
    pane->BeginSuppressUndo();
    wxRichTextBuffer& buffer = pane->GetBuffer();
    buffer.InsertObjectWithUndo(pane->GetInsertionPoint(), bubble, pane,
                                wxRICHTEXT_INSERT_WITH_PREVIOUS_PARAGRAPH_STYLE);
    pane->EndSuppressUndo();  // the buffer owns the bubble now
    pane->SetInsertionPointEnd();
    pane->LayoutContent();
    pane->Thaw();
    // Once the layout has settled, scroll to the newest bubble.
    pane->CallAfter([pane] {
      pane->LayoutContent();
      const long last = pane->GetLastPosition();
      pane->ScrollIntoView(last, WXK_END);
      pane->ShowPosition(last);
      pane->Update();
    });
  });
  pane->SetEditable(false);
}

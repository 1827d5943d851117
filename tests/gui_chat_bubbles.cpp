// Chat bubbles in the output pane: placement, size, drawing and copying.
#include "GuiHarness.h"

#include "BubbleText.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>

namespace {

// The tests share the real output pane with the rest of the window. Clearing it before and after
// each test makes paragraph numbers start at 0 and leaves no bubbles behind.
class ChatPane : public ::testing::Test {
protected:
  void SetUp() override
  {
    frame = gui::Frame();
    ASSERT_NE(frame, nullptr);
    frame->outputPane->Clear();
  }
  void TearDown() override { frame->outputPane->Clear(); }

  // The bubble that starts paragraph p, or null.
  BubbleText* BubbleOfParagraph(int p)
  {
    // A paragraph number past the end gives an empty iterator, which becomes a null result, so
    // tests can ask for a paragraph that is not there yet.
    wxRichTextObjectList::compatibility_iterator node = frame->outputPane->GetBuffer().GetChildren().Item(p);
    auto* para = node ? wxDynamicCast(node->GetData(), wxRichTextParagraph) : nullptr;
    if (para == nullptr || para->GetChildCount() == 0)
      return nullptr;
    return dynamic_cast<BubbleText*>(para->GetChildren().GetFirst()->GetData());
  }
  int Paragraphs() { return frame->outputPane->GetBuffer().GetParagraphCount(); }

  MyFrame* frame = nullptr;
};

TEST_F(ChatPane, EachBubbleStartsItsOwnParagraph)
{
  frame->PrintUser("hello **there**");
  EXPECT_EQ(BubbleOfParagraph(0), nullptr);  // queued, not yet inserted
  gui::Pump(50);
  ASSERT_EQ(Paragraphs(), 1);  // no empty paragraph before the first bubble
  BubbleText* user = BubbleOfParagraph(0);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->GetText(), "hello **there**");
  EXPECT_EQ(user->GetFillColour(), wxColour(223, 243, 245));

  // The text is tidied on its way into the bubble: CR LF becomes a single line feed and "- "
  // becomes a bullet, while the asterisks stay in the raw text.
  frame->PrintAI("**Answer**\r\n- one");
  frame->PrintAI("second");
  gui::Pump(50);
  ASSERT_EQ(Paragraphs(), 3);
  ASSERT_NE(BubbleOfParagraph(1), nullptr);
  ASSERT_NE(BubbleOfParagraph(2), nullptr);
  EXPECT_EQ(BubbleOfParagraph(1)->GetText(), wxString::FromUTF8("**Answer**\n• one"));
  EXPECT_EQ(BubbleOfParagraph(1)->GetFillColour(), wxColour(240, 240, 240));
  EXPECT_EQ(BubbleOfParagraph(2)->GetText(), "second");
  EXPECT_FALSE(frame->outputPane->IsEditable());

  // Copying any part of a bubble gives its whole raw text.
  EXPECT_EQ(BubbleOfParagraph(1)->GetTextForRange(wxRichTextRange(0, 0)),
            wxString::FromUTF8("**Answer**\n• one"));

  // Messages after a bubble start on a line of their own, and so does the next bubble.
  frame->Print("", "", "Working...", -1);
  // Three bubbles, the message and this bubble make five paragraphs, so the message has index 3
  // and the new bubble index 4.
  frame->PrintUser("more");
  gui::Pump(50);
  ASSERT_EQ(Paragraphs(), 5);
  EXPECT_EQ(frame->outputPane->GetBuffer().GetParagraphText(3), "Working...");
  ASSERT_NE(BubbleOfParagraph(4), nullptr);
}

TEST(ChatBubble, SizeFollowsTextAndPadding)
{
  // Text can be measured only with a bitmap selected into the memory DC, even though nothing is
  // drawn in this test.
  wxBitmap bitmap(400, 200);
  wxMemoryDC dc(bitmap);
  wxRichTextDrawingContext context(nullptr);
  const wxFont font = gui::Frame()->GetPanelOutputFont();
  dc.SetFont(font);
  const int charHeight = dc.GetCharHeight();

  BubbleText empty("", nullptr, *wxRED, 12, 10, 5, 2, font, *wxBLACK, *wxWHITE);
  EXPECT_TRUE(empty.IsEmpty());
  ASSERT_TRUE(empty.Layout(dc, context, wxRect(7, 9, 300, 100), wxRect(0, 0, 300, 100), 0));
  // Ring and padding count on both sides: the width is 2 * (2 + 10) = 24 and the height one line
  // plus 2 * (2 + 5) = 14. An empty text still takes the height of a line.
  EXPECT_EQ(empty.GetCachedSize(), wxSize(2 * (2 + 10), charHeight + 2 * (2 + 5)));
  EXPECT_EQ(empty.GetPosition(), wxPoint(7, 9));

  // A word wider than the room stands alone and the bubble grows around it.
  const wxString word(wxUniChar('W'), 60);
  BubbleText wide(word + " x", nullptr, *wxRED, 12, 10, 5, 0, font, *wxBLACK, *wxWHITE);
  wide.Layout(dc, context, wxRect(0, 0, 100, 100), wxRect(0, 0, 100, 100), 0);
  // The layout may have left another font in the DC, so the bubble's font is selected again before
  // the word is measured for comparison.
  dc.SetFont(font);
  const wxSize wordSize = dc.GetTextExtent(word);
  // With no ring, only the padding of 10 on either side is added to the word, although the room
  // offered was just 100 wide.
  EXPECT_EQ(wide.GetCachedSize().x, wordSize.x + 20);
  EXPECT_GE(wide.GetCachedSize().y, 2 * charHeight + 10);  // "x" went to a second line

  wxSize size;
  int descent = 0;
  ASSERT_TRUE(wide.GetRangeSize(wxRichTextRange(0, 0), size, descent, dc, context, 0, wxPoint(0, 0), wxSize(100, 0)));
  EXPECT_EQ(size, wide.GetCachedSize());
  // A parent width of 0 means no limit, so the text is not wrapped: one line plus twice the
  // vertical padding of 5.
  ASSERT_TRUE(wide.GetRangeSize(wxRichTextRange(0, 0), size, descent, dc, context, 0, wxPoint(0, 0), wxSize(0, 0)));
  EXPECT_EQ(size.y, charHeight + 10);  // no parent width: one line

  long position = -1;
  wxRichTextObject* hit = nullptr;
  wxRichTextObject* contextObject = nullptr;
  // The bubble was laid out at (0, 0), so (5, 5) lies inside it and x = -5 lies to its left.
  EXPECT_EQ(wide.HitTest(dc, context, wxPoint(5, 5), position, &hit, &contextObject), wxRICHTEXT_HITTEST_ON);
  EXPECT_EQ(hit, &wide);
  EXPECT_EQ(wide.HitTest(dc, context, wxPoint(-5, 5), position, &hit, &contextObject), wxRICHTEXT_HITTEST_NONE);

  // Clone hands over a new object that the caller owns. The copy must bring its text along and
  // give it whole for a wider range too.
  std::unique_ptr<wxRichTextObject> copy(wide.Clone());
  EXPECT_EQ(copy->GetTextForRange(wxRichTextRange(0, 1)), word + " x");
  EXPECT_FALSE(copy->CanEditProperties());
}

TEST(ChatBubble, FillAndRing)
{
  wxBitmap bitmap(60, 40);
  wxMemoryDC dc(bitmap);
  // A white ground makes unpainted pixels recognisable; the contents of a new bitmap are not
  // defined.
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  wxRichTextDrawingContext context(nullptr);
  wxRichTextSelection none;
  const wxColour fill(10, 200, 30), ring(200, 0, 0);

  BubbleText filled("", nullptr, ring, 6, 10, 5, 0, *wxNORMAL_FONT, *wxBLACK, fill);
  filled.Draw(dc, context, wxRichTextRange(0, 0), none, wxRect(0, 0, 60, 40), 0, 0);
  // The opposite case of the bubble above: a ring 4 wide and a null colour for the fill, drawn on
  // a bitmap of its own so that the two cannot mix.
  BubbleText ringOnly("", nullptr, ring, 0, 10, 5, 4, *wxNORMAL_FONT, *wxBLACK, wxNullColour);
  wxBitmap ringBitmap(60, 40);
  wxMemoryDC ringDc(ringBitmap);
  ringDc.SetBackground(*wxWHITE_BRUSH);
  ringDc.Clear();
  ringOnly.Draw(ringDc, context, wxRichTextRange(0, 0), none, wxRect(0, 0, 60, 40), 0, 0);
  // The bitmaps are taken out of their DCs before being read, since wxWidgets does not allow
  // general use of a bitmap while it is selected.
  dc.SelectObject(wxNullBitmap);
  ringDc.SelectObject(wxNullBitmap);

  auto pixel = [](const wxBitmap& b, int x, int y) {
    const wxImage image = b.ConvertToImage();
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
  };
  EXPECT_EQ(pixel(bitmap, 30, 20), fill);     // width 0: only the fill shows
  // At half height the left part of the ring covers the first four columns, so x = 1 lies within
  // it and away from the corners.
  EXPECT_EQ(pixel(ringBitmap, 1, 20), ring);  // the ring
  EXPECT_EQ(pixel(ringBitmap, 30, 20), *wxWHITE);  // no fill: the inside stays unpainted
}

}  // namespace

// The render-window bridge's translation of toolkit input into VTK's terms:
// row flip, device pixels, key codes, wheel direction and button pairing.
#include "wxVTKRenderWindowInteractor.h"

#include <gtest/gtest.h>

namespace {

TEST(RenderBridgeLogic, RowsAreCountedFromTheBottom)
{
  // The result is height - 1 - y, so both ends stay inside 0 to height - 1; a window one row high
  // maps 0 to itself.
  struct Case {
    int y, height, expected;
  } cases[] = {
      {0, 300, 299},  // top row
      {299, 300, 0},  // bottom row
      {150, 300, 149},
      {0, 1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RenderBridge::FlipEventY(c.y, c.height), c.expected) << c.y << " of " << c.height;
}

TEST(RenderBridgeLogic, LogicalToDevicePixels)
{
  // Halves round up: 3 * 1.5 = 4.5 becomes 5, where truncation would give 4.
  struct Case {
    int logical;
    double scale;
    int expected;
  } cases[] = {
      {300, 1.0, 300}, {300, 2.0, 600}, {3, 1.5, 5}, {0, 2.0, 0},
      // A scale the toolkit cannot have is taken as 1.
      {7, 0.0, 7}, {7, -2.0, 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RenderBridge::ToDevicePixels(c.logical, c.scale), c.expected) << c.logical << " x " << c.scale;
}

TEST(RenderBridgeLogic, SpecialKeysReachVTKAsZero)
{
  // Codes 0 to 255 pass through and others become 0. A plain cast to char would keep the low byte,
  // turning 316 into 60, the character '<', and making -1 look like 255.
  struct Case {
    int toolkit;
    char vtk;
  } cases[] = {
      {'a', 'a'}, {'Z', 'Z'}, {WXK_ESCAPE, 27}, {WXK_SPACE, ' '}, {255, static_cast<char>(255)},
      {256, 0}, {WXK_RIGHT, 0}, {316, 0}, {WXK_F1, 0}, {WXK_NUMPAD_ADD, 0}, {-1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RenderBridge::VTKKeyCode(c.toolkit), c.vtk) << c.toolkit;
}

TEST(RenderBridgeLogic, WheelDirection)
{
  // The sign alone decides; a rotation of 1 counts as much as a full notch of 120.
  EXPECT_TRUE(RenderBridge::IsWheelForward(120));
  EXPECT_TRUE(RenderBridge::IsWheelForward(1));
  EXPECT_FALSE(RenderBridge::IsWheelForward(0));  // no rotation counts as backward
  EXPECT_FALSE(RenderBridge::IsWheelForward(-120));
}

TEST(RenderBridgeLogic, AReleaseEndsOnlyThePressOfItsOwnButton)
{
  // Pairing by button keeps a drag alive when another button is released during it. A second press
  // of the same button does not end it either.
  struct Case {
    wxEventType active, release;
    bool ends;
  } cases[] = {
      {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, true},
      {wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, true},
      {wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, true},
      {wxEVT_RIGHT_DOWN, wxEVT_LEFT_UP, false},
      {wxEVT_LEFT_DOWN, wxEVT_RIGHT_UP, false},
      {wxEVT_LEFT_DOWN, wxEVT_MIDDLE_UP, false},
      {wxEVT_MIDDLE_DOWN, wxEVT_LEFT_UP, false},
      {wxEVT_NULL, wxEVT_LEFT_UP, false},  // no press in progress
      {wxEVT_LEFT_DOWN, wxEVT_LEFT_DOWN, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RenderBridge::IsReleaseOfActiveButton(c.active, c.release), c.ends) << c.active << " / " << c.release;
  // Event types that are not one of the three plain presses have no matching release, and a double
  // click counts among them.
  EXPECT_EQ(RenderBridge::ReleaseTypeOfPress(wxEVT_MOTION), wxEVT_NULL);
  EXPECT_EQ(RenderBridge::ReleaseTypeOfPress(wxEVT_LEFT_DCLICK), wxEVT_NULL);
}

}  // namespace

// The key tables: which keys the application-wide filter takes, what the
// slice-view and 3D-view keys do to slices and the camera.
#include "KeyTables.h"

#include <gtest/gtest.h>

#include <vtkCamera.h>
#include <vtkMath.h>
#include <vtkNew.h>

#include <wx/defs.h>

namespace {

const KeyFocus kNoFocus{};
const KeyFocus kTyping{true, -1};
const KeyFocus kMenuKey{false, -1, true};

TEST(KeyFilter, KeyDownTable)
{
  struct Case {
    int key;
    KeyFocus focus;
    KeyAction action;
    bool processed;
    int labelEntry;
    int view;
  };
  const Case cases[] = {
      {WXK_SHIFT, kNoFocus, KeyAction::Consume, true, -1, -1},
      {WXK_F1, kNoFocus, KeyAction::Consume, true, -1, -1},
      {'Z', kNoFocus, KeyAction::HoldErase, true, -1, -1},
      {'X', kNoFocus, KeyAction::Global, true, -1, -1},
      {'M', {false, 2}, KeyAction::Global, true, -1, -1},
      // Space is consumed, so a focused button is not pressed by it.
      {WXK_SPACE, kNoFocus, KeyAction::Global, true, -1, -1},
      {']', kNoFocus, KeyAction::BrushLarger, true, -1, -1},
      {'[', kNoFocus, KeyAction::BrushSmaller, false, -1, -1},
      {'1', kNoFocus, KeyAction::SelectLabel, true, 0, -1},
      {'9', kNoFocus, KeyAction::SelectLabel, true, 8, -1},
      {'0', kNoFocus, KeyAction::SelectLabel, true, 9, -1},
      {'=', kNoFocus, KeyAction::NextLabel, true, -1, -1},
      {WXK_NUMPAD_ADD, kNoFocus, KeyAction::NextLabel, true, -1, -1},
      {'-', kNoFocus, KeyAction::PreviousLabel, true, -1, -1},
      {WXK_NUMPAD_SUBTRACT, kNoFocus, KeyAction::PreviousLabel, true, -1, -1},
      {WXK_UP, {false, 0}, KeyAction::ViewKey, true, -1, 0},
      {'W', {false, 3}, KeyAction::ViewKey, true, -1, 3},
      {WXK_HOME, {false, 1}, KeyAction::ViewKey, true, -1, 1},
      // Escape stops what plays wherever the focus is, and goes on when nothing plays.
      {WXK_ESCAPE, kNoFocus, KeyAction::StopAnimations, false, -1, -1},
      {WXK_ESCAPE, {false, 1}, KeyAction::StopAnimations, false, -1, -1},
      {WXK_ESCAPE, kTyping, KeyAction::Pass, false, -1, -1},
      // Arrows without a focused view reach the focused control.
      {WXK_UP, kNoFocus, KeyAction::Pass, false, -1, -1},
      // Typing in a text or spin field: every key is text.
      {'1', kTyping, KeyAction::Pass, false, -1, -1},
      {']', kTyping, KeyAction::Pass, false, -1, -1},
      {'Z', kTyping, KeyAction::Pass, false, -1, -1},
      {WXK_UP, {true, 0}, KeyAction::Pass, false, -1, -1},
      // With Alt or Control held the menus' accelerators get the key, a focused view or not.
      {'Z', kMenuKey, KeyAction::Pass, false, -1, -1},
      {'X', {false, 0, true}, KeyAction::Pass, false, -1, -1},
      {'M', {false, 2, true}, KeyAction::Pass, false, -1, -1},
      {'1', kMenuKey, KeyAction::Pass, false, -1, -1},
      {']', kMenuKey, KeyAction::Pass, false, -1, -1},
      {WXK_UP, {false, 1, true}, KeyAction::Pass, false, -1, -1},
      {WXK_F1, kMenuKey, KeyAction::Pass, false, -1, -1},
      // The modifier keys themselves stay consumed.
      {WXK_CONTROL, kMenuKey, KeyAction::Consume, true, -1, -1},
      {WXK_ALT, {false, 3, true}, KeyAction::Consume, true, -1, -1},
      // Function keys other than F1 are accelerators too (F11: full screen).
      {WXK_F11, {false, 0}, KeyAction::Pass, false, -1, -1},
      {WXK_F2, {false, 3}, KeyAction::Pass, false, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const KeyDecision d = DecideKey(true, c.key, c.focus);
    EXPECT_EQ(d.action, c.action);
    EXPECT_EQ(d.processed, c.processed);
    EXPECT_EQ(d.labelEntry, c.labelEntry);
    EXPECT_EQ(d.view, c.view);
  }
}

TEST(KeyFilter, KeyUpTable)
{
  EXPECT_EQ(DecideKey(false, 'Z', kNoFocus).action, KeyAction::ReleaseErase);
  EXPECT_EQ(DecideKey(false, WXK_DELETE, kNoFocus).action, KeyAction::DeletePoints);
  EXPECT_TRUE(DecideKey(false, WXK_ESCAPE, kNoFocus).processed);
  EXPECT_TRUE(DecideKey(false, WXK_CONTROL, kNoFocus).processed);
  const KeyDecision other = DecideKey(false, 'A', {false, 0});
  EXPECT_EQ(other.action, KeyAction::Pass);
  EXPECT_FALSE(other.processed);
  EXPECT_FALSE(DecideKey(false, 'Z', kTyping).processed);
}

TEST(KeyFilter, BrushSizeStaysWithinOneToTwentyOneInPaintingModeOnly)
{
  EXPECT_EQ(BrushSizeAfter(KeyAction::BrushLarger, true, 20), 21);
  EXPECT_EQ(BrushSizeAfter(KeyAction::BrushLarger, true, 21), 21);
  EXPECT_EQ(BrushSizeAfter(KeyAction::BrushSmaller, true, 1), 1);
  EXPECT_EQ(BrushSizeAfter(KeyAction::BrushSmaller, true, 15), 14);
  EXPECT_EQ(BrushSizeAfter(KeyAction::BrushLarger, false, 15), 15);
  EXPECT_EQ(BrushSizeAfter(KeyAction::BrushSmaller, false, 15), 15);
}

TEST(SliceKeys, TargetsPerViewAndClamping)
{
  struct Case {
    int view, key, s;
    std::optional<int> target;
  };
  const Case cases[] = {
      {0, WXK_UP, 4, 5},      {1, 'W', 4, 5},          {2, WXK_DOWN, 4, 3},    {2, 'S', 4, 3},
      {0, WXK_PAGEUP, 4, 14}, {1, WXK_PAGEDOWN, 4, -6}, {0, WXK_HOME, 4, 9},    {0, WXK_END, 4, -1},
      {1, WXK_HOME, 4, 9},    {2, WXK_HOME, 0, 5},     {1, WXK_END, 4, -1},    {2, WXK_END, 9, 4},
      {0, 'A', 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "view " << c.view << " key " << c.key);
    EXPECT_EQ(SliceKeyTarget(c.view, c.key, c.s), c.target);
  }
  // Page Up at n - 3 goes to the last slice; Down at 0 stays at 0.
  EXPECT_EQ(ClampIndex(*SliceKeyTarget(0, WXK_PAGEUP, 27), 30), 29);
  EXPECT_EQ(ClampIndex(*SliceKeyTarget(0, WXK_DOWN, 0), 30), 0);
}

TEST(View3DKeys, SliceKeysStepInRangeOnly)
{
  const std::array<int, 3> n{{10, 20, 5}};
  std::array<int, 3> s{{9, 3, 0}};
  EXPECT_EQ(Apply3DSliceKey('G', s, n), -1);  // already the last y slice
  EXPECT_EQ(s, (std::array<int, 3>{{9, 3, 0}}));
  EXPECT_EQ(Apply3DSliceKey('T', s, n), 0);
  EXPECT_EQ(Apply3DSliceKey('H', s, n), 1);
  EXPECT_EQ(Apply3DSliceKey('U', s, n), -1);
  EXPECT_EQ(Apply3DSliceKey('J', s, n), 2);
  EXPECT_EQ(s, (std::array<int, 3>{{8, 4, 1}}));
  EXPECT_EQ(Classify3DKey('Y'), View3DKey::Slice);
  EXPECT_EQ(Classify3DKey('K'), View3DKey::Diagonal);
  EXPECT_EQ(Classify3DKey(WXK_LEFT), View3DKey::Camera);
  EXPECT_EQ(Classify3DKey('Z'), View3DKey::None);
}

TEST(View3DKeys, DiagonalKeysClampEachAxis)
{
  const std::array<int, 3> n{{30, 20, 10}};
  std::array<int, 3> s{{3, 17, 5}};  // s2 two below the last x slice
  Apply3DDiagonalKey('I', s, n);
  EXPECT_EQ(s, (std::array<int, 3>{{0, 19, 4}}));
  Apply3DDiagonalKey('K', s, n);
  EXPECT_EQ(s, (std::array<int, 3>{{8, 11, 5}}));
}

TEST(View3DKeys, CameraKeysMoveFiftyUnitsAndTurn)
{
  vtkNew<vtkCamera> camera;
  camera->SetPosition(0, -100, 0);
  camera->SetFocalPoint(0, 0, 0);
  camera->SetViewUp(0, 0, 1);
  ApplyCameraKey(camera, 'W');
  EXPECT_NEAR(camera->GetPosition()[1], -50, 1e-9);
  EXPECT_NEAR(camera->GetFocalPoint()[1], 50, 1e-9);
  ApplyCameraKey(camera, 'D');  // right = forward x up = +x
  EXPECT_NEAR(camera->GetPosition()[0], 50, 1e-9);
  ApplyCameraKey(camera, 'F');
  EXPECT_NEAR(camera->GetFocalPoint()[2], -50, 1e-9);
  ApplyCameraKey(camera, 'Q');
  double up[3];
  camera->GetViewUp(up);
  EXPECT_NEAR(std::acos(up[2]) * 180.0 / vtkMath::Pi(), 2.0, 1e-6);
  const double before = camera->GetDirectionOfProjection()[0];
  ApplyCameraKey(camera, WXK_LEFT);
  EXPECT_NE(camera->GetDirectionOfProjection()[0], before);
}

TEST(View3DKeys, ViewUpBecomesOrthogonalToTheViewingDirection)
{
  vtkNew<vtkCamera> camera;
  camera->SetPosition(0, -10, 0);
  camera->SetFocalPoint(0, 0, 0);
  camera->SetViewUp(0, 0, 1);
  // A tilted up vector, as rounding leaves it after many moves.
  const double tilted[3] = {0, 0.3, 1};
  camera->SetViewUp(tilted);
  OrthogonalizeViewUp(camera);
  double up[3], d[3];
  camera->GetViewUp(up);
  camera->GetDirectionOfProjection(d);
  EXPECT_NEAR(vtkMath::Dot(up, d), 0.0, 1e-9);
  EXPECT_NEAR(up[2], 1.0, 1e-9);
}

}  // namespace

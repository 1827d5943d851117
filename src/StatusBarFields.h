#pragma once

// The status bar's message field (the first) and its read-out field (the
// second, the voxel under the pointer) share the bar's width but for the
// gauge and the memory icon. The read-out field is as wide as the read-out
// needs, unless the message beside it would then be cut: the read-out then
// yields, down to a third of the room they share (or what it needs, if
// less), so that a message wider than the whole bar does not hide the
// read-out too. All widths are in pixels; a need is the text's width with
// the field's borders and margins; `blankWidth` is the field's width with
// nothing in it.
int ReadOutFieldWidth(int room, int messageNeeds, int readOutNeeds, int blankWidth);

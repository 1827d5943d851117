#pragma once
// Time playback's frames (TimePoints.cpp).

class MyFrame;

// Shows frame `next` of the series, `previous` being the one on show, for a
// tick of time playback: as MyFrame::SetTimepoint does, but without turning
// the window's loop while the frames are copied, so that nothing holds the
// command gate and the user's Stop, Escape or menu waits to act after it.
void ShowPlaybackFrame(MyFrame& f, int previous, int next);

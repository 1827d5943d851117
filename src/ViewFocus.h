#pragma once
// Which view the keys go to: the view window under the pointer takes the
// keyboard focus (see ViewTakesFocusOnEntry), also when the pointer got there
// before the views' events were connected.

class MyFrame;

// The view window (0 to 3) under the pointer, -1 none.
int ViewUnderPointer(const MyFrame& f);

// The view under the pointer takes the keyboard focus unless a field is
// being typed into.
void FocusViewUnderPointer(MyFrame& f);

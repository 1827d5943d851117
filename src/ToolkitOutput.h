#pragma once
// Where the image toolkit's own text (its warnings, mostly) goes. On the
// thread that installed the output, standard output, so that the text reaches
// the output pane while a command redirects standard output there. Other
// threads do not touch std::cout, whose buffer the window's thread swaps
// while they run: their text goes to the process's standard output directly.

// Makes this output the toolkit's; the first call decides the owning thread.
void InstallToolkitOutput();

// While one exists, the toolkit's text on this thread is dropped. Other
// threads keep theirs, and the toolkit's process-wide warning switch, which
// every thread reads, is left alone.
class QuietToolkitOnThisThread {
public:
  QuietToolkitOnThisThread();
  ~QuietToolkitOnThisThread();
  QuietToolkitOnThisThread(const QuietToolkitOnThisThread&) = delete;
  QuietToolkitOnThisThread& operator=(const QuietToolkitOnThisThread&) = delete;
};

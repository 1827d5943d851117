// A process that starts a reader (the program given, or the one beside this
// one), prints the reader's process id and then reads the file given, if
// any, or waits: the tests kill it to see the reader go with it.
#include "ChildProcess.h"
#include "DataLoader.h"

#include <iostream>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
  if (argc > 1)
    SetReaderProgram(argv[1]);
  std::string error;
  if (!StartReader(&error)) {
    std::cerr << error << std::endl;
    return 1;
  }
  std::cout << ReaderProcessId() << std::endl;
  if (argc > 2) {
    ReadImageFile<FloatVolume>(argv[2], error);
    std::cout << "read" << std::endl;
  }
  for (;;)
    ::pause();
}

// A reader process that waits half a minute before each request, reading
// nothing meanwhile: the tests' stand-in for a reader stuck on a file.
#include "ChildProcess.h"

#include <chrono>
#include <thread>

int main()
{
  return ServeReadRequests(AllReaderJobs(), [] { std::this_thread::sleep_for(std::chrono::seconds(30)); });
}

// The reader process: reads the image, DICOM and mesh files the program asks
// for, so that a file that ends a reader ends only this process.
#include "ChildProcess.h"

int main()
{
  return ServeReadRequests(AllReaderJobs());
}

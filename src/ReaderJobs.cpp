// Every job of the reader process, in a unit of its own: the program's side of
// the reader needs none of them.
#include "ChildProcess.h"
#include "ColourFileReaders.h"

std::vector<ReaderJobEntry> AllReaderJobs()
{
  std::vector<ReaderJobEntry> jobs = ImageReaderJobs();
  for (const auto& more : {DicomReaderJobs(), MeshReaderJobs(), ColourFileReaderJobs()})
    jobs.insert(jobs.end(), more.begin(), more.end());
  return jobs;
}

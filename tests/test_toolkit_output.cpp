// The image toolkit's text: which thread's text goes where, and what a quiet
// thread drops.
#include "ToolkitOutput.h"

#include <itkMacro.h>
#include <itkObject.h>
#include <itkOutputWindow.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace {

// What reaches std::cout and, apart from it, the process's standard output
// while the object lives.
class CapturedOutput {
public:
  CapturedOutput()
      : file(std::filesystem::temp_directory_path() / ("vexalo_toolkit_output_" + std::to_string(::getpid())))
  {
    std::fflush(stdout);
    savedDescriptor = ::dup(STDOUT_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    savedBuffer = std::cout.rdbuf(stream.rdbuf());
  }
  ~CapturedOutput()
  {
    Restore();
    std::filesystem::remove(file);
  }
  // Ends the capture; returns what went to the standard output apart from std::cout.
  std::string Restore()
  {
    if (savedDescriptor >= 0) {
      std::cout.rdbuf(savedBuffer);
      std::fflush(stdout);
      ::dup2(savedDescriptor, STDOUT_FILENO);
      ::close(savedDescriptor);
      savedDescriptor = -1;
    }
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string Cout() const { return stream.str(); }

private:
  std::filesystem::path file;
  std::ostringstream stream;
  std::streambuf* savedBuffer = nullptr;
  int savedDescriptor = -1;
};

}  // namespace

TEST(ToolkitOutput, OtherThreadsKeepOffStdCoutAndAQuietThreadDropsOnlyItsOwnText)
{
  InstallToolkitOutput();
  const bool warnings = itk::Object::GetGlobalWarningDisplay();
  CapturedOutput output;
  auto fromWorker = [](const char* text) { std::thread([text] { itk::OutputWindowDisplayWarningText(text); }).join(); };

  itk::OutputWindowDisplayWarningText("window thread");
  fromWorker("worker thread");
  {
    const QuietToolkitOnThisThread quiet;
    // The process-wide switch that every thread reads stays as it was.
    EXPECT_EQ(itk::Object::GetGlobalWarningDisplay(), warnings);
    itk::OutputWindowDisplayWarningText("quiet window thread");
    fromWorker("worker beside the quiet thread");
  }
  itk::OutputWindowDisplayWarningText("window thread again");
  const std::string direct = output.Restore();

  EXPECT_NE(output.Cout().find("window thread\n"), std::string::npos) << output.Cout();
  EXPECT_NE(output.Cout().find("window thread again\n"), std::string::npos) << output.Cout();
  EXPECT_EQ(output.Cout().find("quiet"), std::string::npos) << output.Cout();
  EXPECT_EQ(output.Cout().find("worker"), std::string::npos) << output.Cout();
  EXPECT_NE(direct.find("worker thread\n"), std::string::npos) << direct;
  EXPECT_NE(direct.find("worker beside the quiet thread\n"), std::string::npos) << direct;
  EXPECT_EQ(direct.find("quiet window thread"), std::string::npos) << direct;
}

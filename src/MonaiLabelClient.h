#pragma once
// The infer request of a MONAI Label server and the reading of its replies:
// one multipart POST per picture or volume, answered with a label image
// (output=image) or with labelled contours (output=json). No display needed.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// "<server>/infer/<model>?output=<output>": the server address as typed (a
// trailing "/" gives "//infer"), the model name URL-escaped, so that a name
// cannot change the path or the query.
std::string MonaiInferUrl(const std::string& server, const std::string& model, const std::string& output);

struct MonaiUpload {
  std::string fileName;  // the name the server sees, e.g. "input.nii"
  std::string bytes;     // the file's content
  bool withParams = true;  // also send "params" = "{}" and an empty "label"
};

struct MonaiReply {
  bool ok = false;
  std::string body;
  std::string error;  // why ok is false, for the output pane
};

// Limits of one request; a stalled server ends with a time-out.
struct MonaiLimits {
  long connectTimeoutMs = 60000;
  long timeoutMs = 300000;
  std::size_t maxReplyBytes = 512u * 1024u * 1024u;
};

// Sends the upload and waits for the reply. ok only for a completed transfer
// with status 200-299 and a non-empty body within the size limit. A transfer
// that failed gives transferFailure followed by the library's text. Any thread.
MonaiReply MonaiInfer(const std::string& server, const std::string& model, const std::string& output,
                      const MonaiUpload& upload, const MonaiLimits& limits = MonaiLimits(),
                      const std::string& transferFailure = "curl failed: ");

struct MonaiContour {
  int label = 1;  // 0..255
  std::vector<float> x, y;
};

// How a contour reply is read.
struct MonaiContourRules {
  // Coordinates cut to whole pixels (toward zero) instead of kept as given.
  bool wholePixels = false;
  // Every element names a class of "label_names"; otherwise an element without
  // "label", or with a class name that is not listed, gets label 1.
  bool labelRequired = false;
};

// Reads {"label_names":{name:int},"annotations":[{"annotation":{"elements":
// [{"label":name,"contours":[[[x,y],...],...]}]}}]} in full. Anything else (not
// JSON, a wrong type, a point that is not two numbers, a label number outside
// 0..255) throws std::runtime_error naming the fault; nothing is returned half.
std::vector<MonaiContour> ParseMonaiContours(const std::string& body, const MonaiContourRules& rules,
                                             std::map<std::string, int>* labelNames = nullptr);

// Sets every pixel of the picture (row-major, width x height) that lies inside
// the contour to value; pixels outside the picture are skipped.
void DrawMonaiContour(unsigned char* picture, int width, int height, const MonaiContour& contour,
                      unsigned char value);

// A folder of this user only (mode 0700), made fresh under $XDG_RUNTIME_DIR,
// else ~/.cache/vexalo, else the system temporary folder, for the files of one
// run; the folder and everything in it are removed when the object goes.
class MonaiScratchFolder {
public:
  MonaiScratchFolder();
  ~MonaiScratchFolder();
  MonaiScratchFolder(const MonaiScratchFolder&) = delete;
  MonaiScratchFolder& operator=(const MonaiScratchFolder&) = delete;

  bool Ready() const { return !folder.empty(); }
  const std::string& Folder() const { return folder; }
  // The path of a file name inside the folder.
  std::string Path(const std::string& name) const { return folder + "/" + name; }

private:
  std::string folder;
};

// The whole content of a file; false when it cannot be read.
bool MonaiReadFile(const std::string& path, std::string& bytes);
// Writes bytes to a new file (refused when the name exists); false on failure.
bool MonaiWriteNewFile(const std::string& path, const std::string& bytes);

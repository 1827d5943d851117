#pragma once
// The AI model server protocol as the client speaks it, without any transfer:
// request texts and bodies, the model catalogue, reply headers, result
// decoding, prompt texts and the writes of results into a label mask.

#include "AiTypes.h"

#include <itkImage.h>
#include <itkImageRegion.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// ---- request conventions ----

// The body of a JSON string literal for the bytes of text (no quotes added);
// UTF-8 sequences pass unchanged.
std::string JsonEscape(const std::string& text);

// The server base URL from the URL field's text: one trailing "/" removed.
std::string ServerBaseUrl(const std::string& fieldText);

// digits lowercase hexadecimal digits from the system's random source.
std::string RandomHexId(std::size_t digits);

// ---- model catalogue (GET /info/) ----

struct CatalogueNode {
  std::string label;
  int kind = 0;  // 0 a model, 1 an option
  std::vector<std::string> choices;
  std::string selected;
};
struct CatalogueGroup {
  std::string name;
  std::vector<CatalogueNode> nodes;
};
struct Catalogue {
  std::vector<CatalogueGroup> groups;
  std::vector<AiModelInfo> models;
  std::string firstModel;  // label of the first model row; empty when there is none
};

// Reads a catalogue reply. Throws nlohmann::json exceptions (parse and type
// errors) for a body that is not JSON or holds a key of the wrong type.
Catalogue ParseCatalogue(const std::string& body);

// ---- reply headers ----

// Stores one received header line in map. lowerCaseNames: the model-run
// collector (names lower-cased, both parts trimmed at both ends); otherwise
// names keep their case, lose trailing white space only, and values lose
// leading blanks and tabs and trailing white space. Lines without ":" are ignored.
void CollectHeaderLine(const char* data, std::size_t length, AiHeaderMap& map, bool lowerCaseNames);

// The value under name, else under name lower-cased, else empty.
std::string HeaderLookup(const AiHeaderMap& map, const std::string& name);

// ---- model run ----

constexpr std::size_t kUploadChunkBytes = 20971520;  // 20 MiB
std::size_t ChunkCount(std::size_t bytes);
// "Uploading chunk k/n (a.b MB of c.d MB)..."
std::string ChunkProgressText(std::size_t k, std::size_t chunks, std::size_t length, std::size_t total);
// attempt is the number of the attempt about to start (2 or 3).
std::string ChunkRetryText(std::size_t k, int attempt);
std::string ChunkFailureText(long status, const std::string& curlError, const std::string& body);

// {"model":"...","activate":true} without white space.
std::string InitJsonBody(const std::string& model, bool activate);

// The text parts of the initialisation with data, in order.
struct InitGeometry {
  std::string model;
  bool activate = true;
  int width = 0, height = 0, depth = 0, frames = 1;
  std::string uploadId, spacing, origin;
  bool volume = false;  // voxels were packed (else RGB frames)
};
std::vector<std::pair<std::string, std::string>> InitFormFields(const InitGeometry& geometry);

// "%g,%g,%g"
std::string TripleText(double x, double y, double z);

// What a server says in a failure reply, for a failure line: the "detail",
// "error" or "message" field of a JSON body (a FastAPI validation list gives
// its first "msg"), or the first line of a text body, cut to its first
// sentence and to at most 200 characters at a word's end. Empty for a binary
// body or JSON without such a field: raw JSON or bytes say nothing to a user.
std::string ServerMessage(const std::string& body);

// The failure line of POST /initmodel; curlError empty when the transfer completed.
std::string InitFailureText(long status, bool jsonForm, const std::string& curlError, const std::string& detail,
                            const std::string& body);
std::string StopFailureText(long status, const std::string& curlError, const std::string& body);

// Reads the nine flags of a "capabilities" object in field order into caps;
// throws on a flag that is not a boolean (flags read before it stay).
void ReadCapabilities(const std::string& capabilitiesJson, AiModelCapabilities& caps);
// An initialisation JSON reply: clears caps, reads "capabilities" when present
// and returns the message ("Model initialized." when missing); hasCapabilities
// tells whether the key was there. Throws on any unusable reply.
std::string ParseInitReply(const std::string& body, AiModelCapabilities& caps, bool& hasCapabilities);

// A raw label volume: 16-bit little-endian labels (above 255 become 255) of the
// size in X-Width, X-Height and X-Depth. Throws std::exception with
// "Body size mismatch: ..." (the sizes given) or the integer conversion's text;
// a size below 1 is refused.
struct ReplyLabels {
  int width = 0, height = 0, depth = 0;
  std::vector<unsigned char> labels;  // x fastest, then y, then z
};
ReplyLabels DecodeLabelVolume(const std::string& body, const AiHeaderMap& headers);

// "frames" of a polled SAM2 acknowledgement (1 when missing); throws when unusable.
int ParseAcknowledgementFrames(const std::string& body);

// A GET /model-status reply; throws when unusable.
struct ModelStatusReply {
  std::string status = "idle";
  std::string message;
  bool hasCapabilities = false;
  AiModelCapabilities capabilities;
};
ModelStatusReply ParseModelStatus(const std::string& body);

// The gauge value of a "still running" tick: one more while below 95.
int NextPollGauge(int gauge);

// ---- prompts ----

// Reads a prediction reply, a JSON object with the whole numbers "width" and
// "height" (within int) and the array "pixels" of whole numbers, each reduced
// to its low 8 bits and appended to pixels. False, with the outputs untouched,
// for any other text; the sizes are the caller's to compare.
bool ParsePredictionReply(const std::string& text, int& width, int& height, std::vector<unsigned char>& pixels);

struct PromptPoint {
  long long x = 0, y = 0, z = 0;
  bool inside = true;
  int label = 1;
};
struct PromptBox {
  long long x0 = 0, y0 = 0, x1 = 0, y1 = 0, z = 0;
  int label = 1;
};

// The text parts of a prediction request (/infer, /infer2D), in order.
std::vector<std::pair<std::string, std::string>> PredictionFormParts(const itk::ImageRegion<3>& region, int frames,
                                                                      long long frame, int slice, int label,
                                                                      const std::vector<PromptPoint>& points,
                                                                      const std::vector<PromptBox>& boxes);

// input_points ("x,y,z;...") and input_labels ("1;0;...") of the interactive
// 3D request: every point of label, relative to the region's index.
std::pair<std::string, std::string> InteractivePointTexts(const itk::ImageRegion<3>& region, int label,
                                                          const std::vector<PromptPoint>& points);

// The part of region that lies inside bounds (empty size when none).
itk::ImageRegion<3> ClipRegion(const itk::ImageRegion<3>& region, const itk::ImageRegion<3>& bounds);

// ---- results written into a label mask ----
// Each writes into mask and, when mask4D is given, into its time point t; voxels
// outside an image are skipped.
using AiMask = itk::Image<unsigned char, 3>;
using AiMask4D = itk::Image<unsigned char, 4>;

// A w x h slice (x fastest) into slice z of region; every voxel is overwritten.
void WriteSliceIntoMask(const std::vector<unsigned char>& slice, const itk::ImageRegion<3>& region, long long z,
                        AiMask* mask, AiMask4D* mask4D, int t);

// Merges a 16-bit foreground volume of the region as label value: non-zero sets
// value, zero clears only voxels holding value.
void MergeForegroundIntoMask(const std::string& body, const itk::ImageRegion<3>& region, unsigned char value,
                             AiMask* mask, AiMask4D* mask4D, int t);

// values of the whole region (x, y, z, then time point when mask4D is given
// with frames time points) overwrite the region.
void WriteRegionIntoMask(const std::vector<unsigned char>& values, const itk::ImageRegion<3>& region, AiMask* mask,
                         AiMask4D* mask4D, int frames);

// The w x h bytes of slice z of region (x fastest).
std::vector<unsigned char> ReadMaskSlice(const AiMask* mask, const itk::ImageRegion<3>& region, long long z);

// The AI client's protocol without a window: request texts, the catalogue,
// reply headers, result decoding, prompt texts, mask writes, the picker's
// size rules, and the transfers against a loopback server.
#include "AiHttp.h"
#include "AiProtocol.h"
#include "DataViewTreePopup.h"
#include "Download.h"

#include "AiTestServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <thread>

namespace {

// Packs each value as two bytes, low byte first, the layout the label decoders read: 1000 becomes
// E8 03 and 256 becomes 00 01. Bits above the sixteenth are dropped.
std::string Le16(std::initializer_list<unsigned> values)
{
  std::string body;
  for (unsigned v : values) {
    body += static_cast<char>(v & 0xFF);
    body += static_cast<char>((v >> 8) & 0xFF);
  }
  return body;
}

// Sizes are passed as text rather than numbers so that cases can supply spaces, trailing letters
// or words that are not numbers.
AiHeaderMap SizeHeaders(const std::string& w, const std::string& h, const std::string& d)
{
  return {{"X-Width", w}, {"X-Height", h}, {"X-Depth", d}};
}

// Takes the start index first, then the size. The index is signed, so a region may begin before
// the image; the clipping test relies on that.
itk::ImageRegion<3> Region(long long x, long long y, long long z, unsigned long w, unsigned long h, unsigned long d)
{
  itk::ImageRegion<3> region;
  region.SetIndex({{x, y, z}});
  region.SetSize({{w, h, d}});
  return region;
}

// The order matters: Allocate takes the buffer size from the regions, and the new buffer has no
// defined content until FillBuffer runs. Tests pick a fill value that differs from what they
// write, so an untouched voxel can be told from a written one.
AiMask::Pointer MaskOf(unsigned long w, unsigned long h, unsigned long d, unsigned char fill)
{
  auto mask = AiMask::New();
  mask->SetRegions(Region(0, 0, 0, w, h, d));
  mask->Allocate();
  mask->FillBuffer(fill);
  return mask;
}

TEST(AiRequestTexts, JsonEscapeByByte)
{
  EXPECT_EQ(JsonEscape("\tA\"\x01\xC3\xA9"), "\\tA\\\"\\u0001\xC3\xA9");
  EXPECT_EQ(JsonEscape("a\\b/\x7F\n\r\b\f\x1F"), "a\\\\b/\x7F\\n\\r\\b\\f\\u001f");
  // The length is given explicitly because building a string from the bare literal would stop at
  // the zero byte and test an empty string.
  EXPECT_EQ(JsonEscape(std::string("\0x", 2)), "\\u0000x");
}

TEST(AiRequestTexts, BaseUrlLosesOneTrailingSlash)
{
  EXPECT_EQ(ServerBaseUrl("http://h:1/"), "http://h:1");
  EXPECT_EQ(ServerBaseUrl("http://h:1"), "http://h:1");
  // One slash is removed, not the whole run, so a doubled slash leaves one behind.
  EXPECT_EQ(ServerBaseUrl("http://h:1//"), "http://h:1/");
  EXPECT_EQ(ServerBaseUrl(""), "");
}

TEST(AiRequestTexts, RandomIdsAreHexAndDiffer)
{
  const std::string a = RandomHexId(16), b = RandomHexId(16);
  // The argument counts hex digits, not random bytes: 16 gives 16 characters.
  ASSERT_EQ(a.size(), 16u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST(AiRequestTexts, InitBodiesAndFields)
{
  // The model name is escaped on its way into the body, so a quote or a line break in it cannot
  // end the JSON string early.
  EXPECT_EQ(InitJsonBody("m\"1\n", true), "{\"model\":\"m\\\"1\\n\",\"activate\":true}");
  EXPECT_EQ(InitJsonBody("x", false), "{\"model\":\"x\",\"activate\":false}");

  InitGeometry g;
  g.model = "seg";
  g.width = 4;
  g.height = 3;
  g.depth = 2;
  g.frames = 5;
  g.uploadId = "0123456789abcdef";
  // Numbers are written in their short form: 1 has no decimals, 2.25 keeps both, and 1e-7 comes
  // out as 1e-07 with a two-digit exponent.
  g.spacing = TripleText(0.5, 1, 2.25);
  g.origin = TripleText(-1, 0, 1e-7);
  // This flag chooses between two field lists. With it set, depth, dtype, spacing and origin are
  // sent and frames is left out; without it the list has six fields and ends with frames. The
  // comparison below also fixes the order of the fields.
  g.volume = true;
  const auto volume = InitFormFields(g);
  const std::vector<std::pair<std::string, std::string>> expectVolume = {
      {"model", "seg"}, {"activate", "true"},  {"width", "4"},         {"height", "3"},     {"upload_id", g.uploadId},
      {"depth", "2"},   {"dtype", "float32"}, {"spacing", "0.5,1,2.25"}, {"origin", "-1,0,1e-07"}};
  EXPECT_EQ(volume, expectVolume);
  g.volume = false;
  const auto slice = InitFormFields(g);
  ASSERT_EQ(slice.size(), 6u);
  EXPECT_EQ(slice.back(), (std::pair<std::string, std::string>{"frames", "5"}));
}

TEST(AiRequestTexts, ChunksAndTheirLines)
{
  // A chunk holds 20971520 bytes, which is 20 x 1048576. The count rounds up, so a single byte
  // more needs a second chunk, and an empty upload needs none.
  EXPECT_EQ(ChunkCount(0), 0u);
  EXPECT_EQ(ChunkCount(20971520), 1u);
  EXPECT_EQ(ChunkCount(20971521), 2u);
  // Megabytes are units of 1048576 bytes with one decimal, so the one byte past 20 MB does not
  // show in the total.
  EXPECT_EQ(ChunkProgressText(1, 2, 20971520, 20971521), "Uploading chunk 1/2 (20.0 MB of 20.0 MB)...");
  // The product is 47500492.8 and the cast cuts it to 47500492. Divided by 1048576 that still
  // rounds to 45.3, and it fills two chunks and part of a third.
  const std::size_t total = static_cast<std::size_t>(45.3 * 1048576);
  EXPECT_EQ(ChunkProgressText(2, 3, 20971520, total), "Uploading chunk 2/3 (20.0 MB of 45.3 MB)...");
  EXPECT_EQ(ChunkRetryText(1, 2), "Retrying chunk 1 (attempt 2/3)...");
  // An empty transfer error leaves out the cURL part altogether. The next case shows the server
  // text cut to 256 characters with no dots after it, unlike the init failure line, which cuts at
  // 200 and adds them.
  EXPECT_EQ(ChunkFailureText(201, "", "created"), "Chunk upload failed after 3 attempts. HTTP 201 | server: created");
  EXPECT_EQ(ChunkFailureText(0, "Couldn't connect to server", std::string(300, 'x')),
            "Chunk upload failed after 3 attempts. HTTP 0 | cURL: Couldn't connect to server | server: " +
                std::string(256, 'x'));
}

TEST(AiRequestTexts, FailureLines)
{
  // The crop advice needs both status 413 and the flag, and it replaces the whole line, so the
  // server's text is dropped. The same status without the flag gives the ordinary failure line.
  EXPECT_EQ(InitFailureText(413, true, "", "", "big"),
            "Image too large to upload (HTTP 413). Use the crop box to reduce the region size, then try again.");
  EXPECT_EQ(InitFailureText(413, false, "", "", ""), "POST /initmodel failed. HTTP 413");
  EXPECT_EQ(InitFailureText(0, false, "Timeout was reached", "after 5 s", std::string(600, 'b')),
            "POST /initmodel failed. HTTP 0 | cURL: Timeout was reached | detail: after 5 s | server: " +
                std::string(200, 'b') + "...");
  // The detail belongs to a transfer error only.
  EXPECT_EQ(InitFailureText(500, false, "", "ignored", "oops"), "POST /initmodel failed. HTTP 500 | server: oops");
  // Here the server's text is labelled as detail, not as server, as it is in the init line.
  EXPECT_EQ(StopFailureText(503, "", "busy"), "Stop command failed. HTTP 503 | detail: busy");
}

// What a server says in a failure reply: its own message field, or the first
// sentence of a text body; never raw JSON or bytes.
TEST(AiRequestTexts, TheServersOwnMessage)
{
  // A sentence ends at a full stop, an exclamation mark or a line break, in JSON messages as in
  // plain text. A long text is cut back to a whole word: in "word" plus 300 letters the second
  // word does not fit, so "word..." is left, while a word of 150 letters is kept and the 100 after
  // it are dropped. JSON without a message field gives an empty text. The PNG case states its
  // length because it contains zero bytes.
  const struct {
    std::string body, said;
  } cases[] = {
      {R"({"detail":"Model not loaded. Call /initmodel first."})", "Model not loaded."},
      {R"({"error":{"message":"CUDA out of memory! Tried to allocate 2 GiB"}})", "CUDA out of memory!"},
      {R"({"message":"busy"})", "busy"},
      {R"({"detail":[{"loc":["body","model"],"msg":"field required","type":"value_error.missing"}]})",
       "field required"},
      {R"({"width":4,"height":3,"pixels":[1,2,3]})", ""},
      {"[1,2,3]", ""},
      {"  Internal Server Error\n<html><body>trace</body></html>", "Internal Server Error"},
      {"no such model\n", "no such model"},
      {std::string("\x89PNG\r\n\x1a\n\0\0", 10), ""},
      {"", ""},
      {"word " + std::string(300, 'w') + " tail", "word..."},
      {"a " + std::string(150, 'c') + " " + std::string(100, 'd'), "a " + std::string(150, 'c') + "..."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ServerMessage(c.body), c.said) << c.body;
}

// ---------------------------------------------------------------------------

TEST(AiCatalogue, ExampleReply)
{
  // The Tracker item names no kind, input mode or supports, so it shows the defaults: it counts as
  // a model, its mode is "volume" and its flags are off. The option item is listed as a node but
  // not as a model.
  const std::string body = R"({"groups":[
    {"group":"CT","items":[
      {"kind":"leaf","label":"Organs","input_mode":"volume","supports":{"box":true,"point":true}},
      {"kind":"option","label":"Device","selected":"cpu","choices":["gpu","cpu"]}]},
    {"group":"Video","items":[{"label":"Tracker"}]}]})";
  const Catalogue c = ParseCatalogue(body);
  ASSERT_EQ(c.models.size(), 2u);
  // The first model is the first one in reply order, across groups.
  EXPECT_EQ(c.firstModel, "Organs");
  EXPECT_TRUE(c.models[0].supportsBox);
  EXPECT_TRUE(c.models[0].supportsPoint);
  EXPECT_FALSE(c.models[0].supportsMask);
  EXPECT_EQ(c.models[1].name, "Tracker");
  EXPECT_EQ(c.models[1].inputMode, "volume");
  EXPECT_FALSE(c.models[1].supportsBox || c.models[1].supportsPoint || c.models[1].sliceToStack);
  ASSERT_EQ(c.groups.size(), 2u);
  ASSERT_EQ(c.groups[0].nodes.size(), 2u);
  // Kind 1 marks an option node.
  EXPECT_EQ(c.groups[0].nodes[1].kind, 1);
  // A stated selection is kept even though it is the second choice; the first choice is the
  // fallback when none is stated.
  EXPECT_EQ(c.groups[0].nodes[1].selected, "cpu");
  EXPECT_EQ(c.groups[0].nodes[1].choices, (std::vector<std::string>{"gpu", "cpu"}));
  EXPECT_EQ(c.groups[1].name, "Video");
}

TEST(AiCatalogue, EdgeReplies)
{
  // A reply without a usable groups list is an empty catalogue, not an error, even when the root
  // is an array or groups is an object.
  for (const char* empty : {"{}", "[]", R"({"groups":{}})"}) {
    const Catalogue c = ParseCatalogue(empty);
    EXPECT_TRUE(c.groups.empty() && c.models.empty() && c.firstModel.empty()) << empty;
  }
  // Each item tries one gap: empty labels, no selection, no choices, and a supports value that is
  // not an object. The last turns the flags off without failing, whereas a wrongly typed flag
  // inside a supports object throws, as the next test shows.
  const Catalogue c = ParseCatalogue(R"({"groups":[{"items":[
      {"label":""},
      {"kind":"option","label":""},
      {"kind":"option","label":"A","choices":["x","y"]},
      {"kind":"option","label":"B"},
      {"label":"M","supports":true,"propagation":{"slice_to_stack":true},"input_mode":"slice"}]},
      {"group":"empty"}]})");
  ASSERT_EQ(c.groups.size(), 2u);
  EXPECT_EQ(c.groups[0].name, "");
  ASSERT_EQ(c.groups[0].nodes.size(), 4u);  // the empty model label is skipped, the empty option kept
  EXPECT_EQ(c.groups[0].nodes[0].label, "");
  // Without a selection the first choice is taken; without choices, on the next line, the
  // selection stays empty.
  EXPECT_EQ(c.groups[0].nodes[1].selected, "x");
  EXPECT_EQ(c.groups[0].nodes[2].selected, "");
  ASSERT_EQ(c.models.size(), 1u);
  EXPECT_EQ(c.models[0].inputMode, "slice");
  EXPECT_TRUE(c.models[0].sliceToStack);
  EXPECT_FALSE(c.models[0].supportsBox);
  EXPECT_TRUE(c.groups[1].nodes.empty());
}

TEST(AiCatalogue, UnusableRepliesThrow)
{
  // A missing value gets a default, but a present value of the wrong type throws: a number as a
  // choice, as the box flag, as a group name or as a whole group. Callers must be ready for an
  // exception here.
  for (const char* bad : {"", "not json", R"({"groups":[{"items":[{"kind":"option","label":"A","choices":[1]}]}]})",
                          R"({"groups":[{"items":[{"label":"M","supports":{"box":1}}]}]})",
                          R"({"groups":[{"group":3}]})", R"({"groups":[5]})"})
    EXPECT_ANY_THROW(ParseCatalogue(bad)) << bad;
}

// ---------------------------------------------------------------------------

TEST(AiReplyHeaders, CollectorsAndLookup)
{
  // The same lines go into two maps: one keeps the names as received, the other lowers them. The
  // last argument of the collector chooses which.
  AiHeaderMap raw, lowered;
  for (const char* line : {"HTTP/1.1 200 OK\r\n", "X-Width:  4 \r\n", "X-Width: 5\r\n", "x-width: 6\r\n",
                           "Content-Type :\tapplication/json \r\n", "\r\n"}) {
    CollectHeaderLine(line, std::strlen(line), raw, false);
    CollectHeaderLine(line, std::strlen(line), lowered, true);
  }
  // The three spellings left are X-Width, x-width and Content-Type; the status line and the blank
  // line add nothing. A repeated name keeps its last value, so 5 replaces 4. Lowered, both width
  // names share one entry and the last one, 6, wins.
  EXPECT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw["X-Width"], "5");
  EXPECT_EQ(raw["x-width"], "6");
  EXPECT_EQ(raw["Content-Type"], "application/json");
  EXPECT_EQ(lowered.size(), 2u);
  EXPECT_EQ(lowered["x-width"], "6");
  // The lookup tries the name as given and then its lower-case form. In the raw map the exact
  // spelling wins and gives 5.
  EXPECT_EQ(HeaderLookup(lowered, "X-Width"), "6");
  EXPECT_EQ(HeaderLookup(raw, "X-Width"), "5");
  // The lookup does not compare without regard to case: a map holding neither the exact nor the
  // lower-case spelling yields an empty text.
  const AiHeaderMap mixed = {{"X-WIDTH", "7"}};
  EXPECT_EQ(HeaderLookup(mixed, "X-Width"), "");
}

TEST(AiReplies, LabelVolumes)
{
  // Labels above 255 are held at 255. Keeping just the low byte would turn 256 into 0 and lose a
  // labelled voxel. The sizes are read as stoi reads them, so a leading space and trailing letters
  // are accepted: " 2" is 2 and "1abc" is 1.
  const ReplyLabels v = DecodeLabelVolume(Le16({0, 1, 255, 256, 1000, 65535}), SizeHeaders("3", " 2", "1abc"));
  EXPECT_EQ(v.width, 3);
  EXPECT_EQ(v.height, 2);
  EXPECT_EQ(v.depth, 1);
  EXPECT_EQ(v.labels, (std::vector<unsigned char>{0, 1, 255, 255, 255, 255}));

  struct Bad {
    std::string body;
    AiHeaderMap headers;
    std::string what;
  };
  // The expected length is width x height x depth x 2 bytes, so 2 x 2 x 1 needs 8. The case with
  // -1 and -2 has a body that fits their product of 2, so the signs must be checked one by one and
  // not by the product. A missing header reaches stoi as empty text.
  const Bad cases[] = {
      {Le16({1, 2, 3}), SizeHeaders("2", "2", "1"), "Body size mismatch: 6 bytes, 2 x 2 x 1 labels need 8"},
      {Le16({1}) + "x", SizeHeaders("1", "1", "1"), "Body size mismatch: 3 bytes, 1 x 1 x 1 labels need 2"},
      {"", SizeHeaders("0", "1", "1"), "Invalid result size"},
      {Le16({1, 2}), SizeHeaders("-1", "-2", "1"), "Invalid result size"},
      {"", {}, "stoi"},
      {Le16({1}), SizeHeaders("1", "one", "1"), "stoi"},
  };
  for (const Bad& c : cases) {
    try {
      DecodeLabelVolume(c.body, c.headers);
      // ADD_FAILURE records the failure without throwing, so the remaining cases still run.
      ADD_FAILURE() << "accepted " << c.what;
    } catch (const std::exception& e) {
      // For sizes that are not numbers the expected text is the one the standard library puts in
      // its own exception, so those two cases depend on the library's wording.
      EXPECT_EQ(std::string(e.what()), c.what);
    }
  }
}

TEST(AiReplies, InitJson)
{
  AiModelCapabilities caps;
  // Both outputs start as true to prove that a reply without capabilities clears what an earlier
  // reply left behind.
  caps.region = true;
  bool has = true;
  EXPECT_EQ(ParseInitReply("{}", caps, has), "Model initialized.");
  EXPECT_FALSE(has || caps.region);

  EXPECT_EQ(ParseInitReply(R"({"capabilities":{"region":true,"llm_chat":true,"apply_4d":true},"message":"hi"})",
                           caps, has),
            "hi");
  EXPECT_TRUE(has && caps.region && caps.llmChat && caps.apply4d);
  EXPECT_FALSE(caps.point || caps.llmRecord || caps.reset);

  // A flag of the wrong type stops the read; the flags before it stay.
  EXPECT_ANY_THROW(ParseInitReply(R"({"capabilities":{"region":true,"point":true,"mask":1}})", caps, has));
  // Flags are stored as they are read, so after an exception the caller holds a partly filled set
  // and must not take it for a complete one.
  EXPECT_TRUE(caps.region && caps.point);
  // The whole text must be a single JSON object: text after it and comments inside it are refused,
  // as are a capabilities list and a numeric message.
  for (const char* bad : {"[]", R"({"capabilities":[]})", R"({"message":5})", "{} x", "{/*c*/}"})
    EXPECT_ANY_THROW(ParseInitReply(bad, caps, has)) << bad;
}

TEST(AiReplies, PolledJson)
{
  // An acknowledgement without a frame count stands for one frame.
  EXPECT_EQ(ParseAcknowledgementFrames("{}"), 1);
  EXPECT_EQ(ParseAcknowledgementFrames(R"({"frames":12})"), 12);
  // Numbers beyond int are cut to its range, not converted undefinedly.
  EXPECT_EQ(ParseAcknowledgementFrames(R"({"frames":1e300})"), 2147483647);
  // The lowest int is written as a difference because 2147483648 does not fit an int, so negating
  // that literal would give a wider type.
  EXPECT_EQ(ParseAcknowledgementFrames(R"({"frames":-1e300})"), -2147483647 - 1);
  // Fractions are cut, not rounded, and a boolean counts as 0 or 1, but a number inside quotes
  // throws.
  EXPECT_EQ(ParseAcknowledgementFrames(R"({"frames":2.7})"), 2);
  EXPECT_EQ(ParseAcknowledgementFrames(R"({"frames":true})"), 1);
  EXPECT_ANY_THROW(ParseAcknowledgementFrames(R"({"frames":"2"})"));
  EXPECT_ANY_THROW(ParseAcknowledgementFrames("[1]"));

  // A reply that names no status reads as idle, not as an error.
  EXPECT_EQ(ParseModelStatus("{}").status, "idle");
  const ModelStatusReply ready =
      ParseModelStatus(R"({"status":"ready","capabilities":{"mask":true,"llm_tts":true}})");
  EXPECT_TRUE(ready.hasCapabilities && ready.capabilities.mask && ready.capabilities.llmTts);
  EXPECT_TRUE(ready.message.empty());
  for (const char* bad : {R"({"status":3})", R"({"message":[]})", R"({"status":"ready","capabilities":{"point":0}})",
                          "oops"})
    EXPECT_ANY_THROW(ParseModelStatus(bad)) << bad;

  EXPECT_EQ(NextPollGauge(0), 1);
  // The gauge rises by one per poll and then stays at 95, however many polls follow.
  EXPECT_EQ(NextPollGauge(94), 95);
  EXPECT_EQ(NextPollGauge(95), 95);
}

// ---------------------------------------------------------------------------

// Any valid JSON of the expected shape is read, however it is spaced; every
// other text is refused whole.
TEST(AiPrompts, PredictionReplyReading)
{
  struct Case {
    std::string text;
    bool accepted;
    std::vector<unsigned char> pixels;
  };
  // Pixels keep their low byte: 300 becomes 300 - 256 = 44, -1 becomes 255 and 256 becomes 0. This
  // differs from label volumes, which are held at 255. Integers beyond 64 bits, fractions and a
  // width beyond int are refused. The pixel count is not compared with the size here: three values
  // pass for 9 x 7, and WriteSliceIntoMask is where a short slice is turned away.
  const Case cases[] = {
      {R"({"width":2,"height":1,"pixels":[0,300]})", true, {0, 44}},
      // As Python's json.dumps writes it, keys in any order.
      {R"({"pixels": [1, 2, -1], "height": 7, "width": 9})", true, {1, 2, 255}},
      {"{\n  \"width\": 1,\n  \"height\": 1,\n  \"pixels\": [\n    7\n  ]\n}", true, {7}},
      {R"({"width":1,"height":1,"pixels":[18446744073709551615, 256, -256]})", true, {255, 0, 0}},
      {R"({"width":1,"height":1,"pixels":[]})", true, {}},
      {R"({"width":1,"height":1,"pixels":[1,2,3,4,5)", false, {}},
      {R"({"width":1,"height": 7x,"pixels":[1]})", false, {}},
      {R"({"width":1,"pixels":[1]})", false, {}},
      {R"({"width":1,"height":1,"pixels":[1,"x"]})", false, {}},
      {R"({"width":1,"height":1,"pixels":[1.5]})", false, {}},
      {R"({"width":"a","height":1,"pixels":[1]})", false, {}},
      {R"({"width":3000000000,"height":1,"pixels":[1]})", false, {}},
      {R"({"width":1,"height":1,"pixels":{"0":1}})", false, {}},
      {R"({"width":1,"height":1,"pixels":[99999999999999999999]})", false, {}},
      {R"([{"width":1,"height":1,"pixels":[1]}])", false, {}},
  };
  for (const Case& c : cases) {
    // The value -5 cannot come from any of the replies, so finding it again after a refusal shows
    // that the width was left alone.
    int w = -5, h = -5;
    std::vector<unsigned char> pixels;
    EXPECT_EQ(ParsePredictionReply(c.text, w, h, pixels), c.accepted) << c.text;
    EXPECT_EQ(pixels, c.pixels) << c.text;
    if (!c.accepted)
      EXPECT_EQ(w, -5);
  }
  int w = 0, h = 0;
  std::vector<unsigned char> pixels;
  // Width and height differ here and come in reverse order in the text, so swapped outputs would
  // be noticed.
  ASSERT_TRUE(ParsePredictionReply(R"({"pixels": [4], "height": 7, "width": 9})", w, h, pixels));
  EXPECT_EQ(w, 9);
  EXPECT_EQ(h, 7);
}

TEST(AiPrompts, PredictionParts)
{
  // The region starts at 10, 20, 5. Prompts are stored in image positions and sent relative to
  // this corner, so slice 7 is frame 7 - 5 = 2.
  const itk::ImageRegion<3> region = Region(10, 20, 5, 8, 6, 4);
  using Parts = std::vector<std::pair<std::string, std::string>>;
  // Without prompts the box, point and label fields are left out rather than sent empty; the input
  // id is still sent.
  EXPECT_EQ(PredictionFormParts(region, 4, 2, 7, 1, {}, {}),
            (Parts{{"width", "8"}, {"height", "6"}, {"frames", "4"}, {"frame", "2"}, {"input_id", "1"}}));

  // Points are filtered by slice and by label: the third lies on slice 6 and the fourth has label
  // 2, so two remain. Point 12, 21 becomes 2,1, and the positive flag becomes the 1 or 0 in
  // input_labels.
  const std::vector<PromptPoint> points = {
      {12, 21, 7, true, 1}, {11, 25, 7, false, 1}, {13, 22, 6, true, 1}, {14, 23, 7, true, 2}};
  // Corners may be stored in either order: 15, 26 and 11, 22 become 1,2,5,6 with the lower corner
  // first. Two boxes match slice 7 and label 1, but one is sent, here the later of them.
  const std::vector<PromptBox> boxes = {{30, 40, 10, 20, 7, 1}, {15, 26, 11, 22, 7, 1}, {10, 20, 17, 25, 7, 2}};
  EXPECT_EQ(PredictionFormParts(region, 4, 2, 7, 1, points, boxes),
            (Parts{{"width", "8"},
                   {"height", "6"},
                   {"frames", "4"},
                   {"frame", "2"},
                   {"box", "[1,2,5,6]"},
                   {"input_points", "2,1;1,5"},
                   {"input_id", "1"},
                   {"input_labels", "1;0"}}));

  // The interactive form covers every slice and so adds a third coordinate: slices 7 and 6 become
  // 2 and 1. The label filter still applies, and a label without points gives two empty texts.
  const auto texts = InteractivePointTexts(region, 1, points);
  EXPECT_EQ(texts.first, "2,1,2;1,5,2;3,2,1");
  EXPECT_EQ(texts.second, "1;0;1");
  EXPECT_EQ(InteractivePointTexts(region, 3, points), (std::pair<std::string, std::string>{"", ""}));
}

TEST(AiPrompts, RegionClipping)
{
  const itk::ImageRegion<3> image = Region(0, 0, 0, 4, 3, 2);
  // On x the request covers -2 to 1 and keeps 0 to 1; on y it covers 1 to 5 and keeps 1 to 2; on z
  // it covers 1 to 3 and keeps 1.
  const itk::ImageRegion<3> clipped = ClipRegion(Region(-2, 1, 1, 4, 5, 3), image);
  EXPECT_EQ(clipped, Region(0, 1, 1, 2, 2, 1));
  // No overlap is reported as a region of zero pixels, so callers test the pixel count.
  EXPECT_EQ(ClipRegion(Region(5, 0, 0, 2, 2, 2), image).GetNumberOfPixels(), 0u);
  EXPECT_EQ(ClipRegion(image, image), image);
}

// ---------------------------------------------------------------------------

TEST(AiMaskWrites, SliceIntoMaskAndSeries)
{
  auto mask = MaskOf(4, 3, 2, 9);
  auto series = AiMask4D::New();
  itk::ImageRegion<4> whole;
  whole.SetSize({{4, 3, 2, 3}});
  series->SetRegions(whole);
  series->Allocate();
  series->FillBuffer(0);
  // The region reaches past the image on x: those values are dropped.
  WriteSliceIntoMask({1, 2, 3, 4, 5, 6}, Region(2, 1, 0, 3, 2, 1), 1, mask, series, 2);
  // The slice has rows of three at x 2 to 4, and x 4 lies outside. The dropped 3 and 6 still use
  // up their places, so the second row starts with 4 and puts 5 at x 3. The slice number comes
  // from the separate argument, 1, and not from the region's z of 0.
  EXPECT_EQ(mask->GetPixel({{2, 1, 1}}), 1);
  EXPECT_EQ(mask->GetPixel({{3, 1, 1}}), 2);
  EXPECT_EQ(mask->GetPixel({{3, 2, 1}}), 5);
  EXPECT_EQ(mask->GetPixel({{2, 1, 0}}), 9);
  EXPECT_EQ(mask->GetPixel({{1, 1, 1}}), 9);
  // The series gets the same values at the given time step, 2, and its other steps stay as they
  // were.
  EXPECT_EQ(series->GetPixel({{2, 2, 1, 2}}), 4);
  EXPECT_EQ(series->GetPixel({{2, 2, 1, 1}}), 0);
  // A short slice writes nothing.
  WriteSliceIntoMask({7}, Region(0, 0, 0, 2, 1, 1), 0, mask, nullptr, 0);
  EXPECT_EQ(mask->GetPixel({{0, 0, 0}}), 9);
}

TEST(AiMaskWrites, ForegroundMergeKeepsOtherLabels)
{
  auto mask = MaskOf(2, 2, 1, 0);
  mask->SetPixel({{0, 0, 0}}, 3);  // the current label
  mask->SetPixel({{1, 0, 0}}, 5);  // another label
  mask->SetPixel({{0, 1, 0}}, 5);
  // Foreground is judged on the full 16-bit value: 256 has a low byte of zero and must still set
  // the last voxel. Background clears voxels holding the current label and leaves other labels
  // alone.
  MergeForegroundIntoMask(Le16({0, 0, 0, 256}), Region(0, 0, 0, 2, 2, 1), 3, mask, nullptr, 0);
  EXPECT_EQ(mask->GetPixel({{0, 0, 0}}), 0);
  EXPECT_EQ(mask->GetPixel({{1, 0, 0}}), 5);
  EXPECT_EQ(mask->GetPixel({{0, 1, 0}}), 5);
  EXPECT_EQ(mask->GetPixel({{1, 1, 0}}), 3);
  MergeForegroundIntoMask(Le16({1, 1, 1, 1}), Region(0, 0, 0, 2, 2, 1), 3, mask, nullptr, 0);
  EXPECT_EQ(mask->GetPixel({{1, 0, 0}}), 3);  // foreground overwrites other labels
  // A body of the wrong size changes nothing.
  MergeForegroundIntoMask(Le16({0, 0, 0}), Region(0, 0, 0, 2, 2, 1), 3, mask, nullptr, 0);
  EXPECT_EQ(mask->GetPixel({{1, 1, 0}}), 3);
}

TEST(AiMaskWrites, RegionVolumeAndSliceRead)
{
  auto mask = MaskOf(4, 3, 2, 7);
  const itk::ImageRegion<3> region = Region(1, 1, 0, 2, 1, 2);
  // Values run along x first, then y, then z, so 1 and 0 land on slice 0 and 3 and 4 on slice 1.
  // Unlike the foreground merge, this write replaces whatever the region held.
  WriteRegionIntoMask({1, 0, 3, 4}, region, mask, nullptr, 1);
  EXPECT_EQ(mask->GetPixel({{1, 1, 0}}), 1);
  EXPECT_EQ(mask->GetPixel({{2, 1, 0}}), 0);  // zeros clear
  EXPECT_EQ(mask->GetPixel({{2, 1, 1}}), 4);
  EXPECT_EQ(mask->GetPixel({{0, 1, 0}}), 7);
  // Positions outside the image read as 0, so the result keeps the full 3 x 2 size: each row ends
  // in a 0 for x 4. The 4 is the value written above.
  EXPECT_EQ(ReadMaskSlice(mask, Region(2, 0, 1, 3, 2, 1), 1), (std::vector<unsigned char>{7, 7, 0, 4, 7, 0}));
}

// ---------------------------------------------------------------------------

TEST(AiPicker, SizeRulesAndChoiceRows)
{
  EXPECT_EQ(DataViewTreePopup::HeightForRows(0, 22), 70);
  EXPECT_EQ(DataViewTreePopup::HeightForRows(3, 22), 70);
  // The height is the rows plus 4 pixels, 5 x 22 + 4 = 114, held between a minimum and a cap of
  // 200. The minimum is the larger of 70 and three rows plus 4.
  EXPECT_EQ(DataViewTreePopup::HeightForRows(5, 22), 114);
  EXPECT_EQ(DataViewTreePopup::HeightForRows(100, 22), 200);
  // Three rows of 80 plus 4 make 244.
  EXPECT_EQ(DataViewTreePopup::HeightForRows(100, 80), 244);  // the minimum wins over the cap
  EXPECT_EQ(DataViewTreePopup::HeightForRows(2, 10), 70);

  struct Wheel {
    int rotation, delta, lines, expected;
  };
  // The sign is turned round: a positive rotation gives negative lines. Part of a notch counts as
  // a whole one, so 40 of 120 still moves 3 lines, and a line setting of 0 counts as 1. A delta of
  // 0 gives 0 instead of a division by zero.
  for (const Wheel& w : {Wheel{120, 120, 3, -3}, Wheel{-360, 120, 1, 3}, Wheel{40, 120, 3, -3},
                         Wheel{-40, 120, 0, 1}, Wheel{0, 120, 3, 0}, Wheel{120, 0, 3, 0}})
    EXPECT_EQ(DataViewTreePopup::WheelLines(w.rotation, w.delta, w.lines), w.expected) << w.rotation;

  wxString option, choice, display;
  ASSERT_TRUE(DataViewTreePopup::DecodeChoiceRow(DataViewTreePopup::EncodeChoiceRow("Device", "gpu"), option,
                                                 choice, display));
  EXPECT_EQ(option, "Device");
  EXPECT_EQ(choice, "gpu");
  EXPECT_EQ(display, "gpu");
  // Text that merely looks like a choice does not decode; the row must come from EncodeChoiceRow.
  EXPECT_FALSE(DataViewTreePopup::DecodeChoiceRow("Device: gpu", option, choice, display));
}

// ---------------------------------------------------------------------------

TEST(AiTransfers, ServerAddresses)
{
  struct Case {
    const char* url;
    bool local;
    bool encrypted;
    const char* server;
  };
  // The decision rests on the host alone: a name that begins with localhost or 127. is not local,
  // nor is one with localhost in its query. Case and a final dot do not matter, and a user part is
  // dropped. Without a scheme the address counts as unencrypted; without a port, 443 or 80 is
  // filled in by scheme.
  const Case cases[] = {
      {"http://localhost:8000", true, false, "localhost:8000"},
      {"https://127.0.0.1/x", true, true, "127.0.0.1:443"},
      {"http://[::1]:9", true, false, "[::1]:9"},
      {"localhost:8000", true, false, "localhost:8000"},
      {"HTTPS://LocalHost.", true, true, "localhost.:443"},
      {"http://127.255.0.9:1", true, false, "127.255.0.9:1"},
      {"https://localhost.attacker.example", false, true, "localhost.attacker.example:443"},
      {"https://x.example/?localhost", false, true, "x.example:443"},
      {"http://127.evil.example", false, false, "127.evil.example:80"},
      {"http://10.0.0.2", false, false, "10.0.0.2:80"},
      {"Server.Example:8000/api", false, false, "server.example:8000"},
      {"http://user@128.0.0.1", false, false, "128.0.0.1:80"},
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLocalServerUrl(c.url), c.local) << c.url;
    EXPECT_EQ(UrlIsEncrypted(c.url), c.encrypted) << c.url;
    EXPECT_EQ(ServerHostAndPort(c.url), c.server) << c.url;
  }
  // The tests' switch makes the loopback interface count as another machine.
  SetLoopbackCountsAsRemote(true);
  EXPECT_FALSE(ServerIsOnThisMachine("http://127.0.0.1:8000"));
  // The switch is shared by the whole process, so it must be set back or later tests would see
  // loopback as remote. The check before it is an EXPECT, which does not leave the test early on
  // failure.
  SetLoopbackCountsAsRemote(false);
  EXPECT_TRUE(ServerIsOnThisMachine("http://127.0.0.1:8000"));
  EXPECT_FALSE(ServerIsOnThisMachine("http://192.0.2.1"));
}

TEST(AiTransfers, GetWithHeadersAndMultipartPost)
{
  AiTestServer server;
  // The repeated name shows that HttpGetRaw keeps the last value per spelling and leaves the
  // spellings apart.
  server.Set("/getresult", {204, {{"X-Progress-Phase", "a"}, {"X-Progress-Phase", "b"}, {"x-progress-phase", "c"}}, ""});
  AiHeaderMap headers;
  std::string body, error;
  long status = -1;
  ASSERT_TRUE(HttpGetRaw(server.Url() + "/getresult", "abc", 5000, headers, body, status, error)) << error;
  EXPECT_EQ(status, 204);
  EXPECT_EQ(headers["X-Progress-Phase"], "b");
  EXPECT_EQ(headers["x-progress-phase"], "c");
  const auto got = server.RequestsTo("/getresult");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].headers.at("x-session-id"), "abc");

  server.Set("/infer", {200, {{"Content-Type", "application/json"}}, "{}"});
  HttpRequest request;
  request.url = server.Url() + "/infer";
  // An empty Expect header is libcurl's way to leave that header out, so the upload does not wait
  // for a 100 reply.
  request.headers = {"accept: application/json", "Expect:", "X-Session-ID: s"};
  request.multipart = true;
  // Each part is name, data, file name and content type; empty file name and type make a plain
  // field. The mask's length is explicit because its first byte is zero.
  request.parts = {{"width", "8", "", ""}, {"mask", std::string("\0\1", 2), "mask.raw", "application/octet-stream"}};
  request.collectHeaders = true;
  const HttpReply reply = PerformHttp(request);
  ASSERT_TRUE(reply.Ok2xx()) << reply.ErrorText();
  // PerformHttp returns reply header names in lower case, unlike HttpGetRaw above, so the lookup
  // must use the lower-case name.
  EXPECT_EQ(reply.headers.at("content-type"), "application/json");
  const auto posted = server.RequestsTo("/infer");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(AiTestServer::PartNames(posted[0]), (std::vector<std::string>{"width", "mask"}));
  EXPECT_EQ(AiTestServer::Part(posted[0], "width"), "8");
  EXPECT_EQ(AiTestServer::Part(posted[0], "mask"), std::string("\0\1", 2));
  EXPECT_NE(posted[0].body.find("filename=\"mask.raw\""), std::string::npos);
}

// A reply past its request's limit fails.
TEST(AiTransfers, ReplyLimits)
{
  AiTestServer server;
  server.Set("/ten", {200, {}, std::string(10, 'x')});
  server.Set("/eleven", {200, {}, std::string(11, 'x')});
  for (const auto& c : {std::make_pair("/ten", true), std::make_pair("/eleven", false)}) {
    HttpRequest request;
    request.post = false;
    request.url = server.Url() + c.first;
    // The limit is inclusive: ten bytes pass and eleven fail.
    request.maxReplyBytes = 10;
    const HttpReply reply = PerformHttp(request);
    EXPECT_EQ(reply.completed, c.second) << c.first;
    // Even a failed transfer hands back no more than the limit, so the excess is not stored.
    EXPECT_LE(reply.body.size(), 10u);
    AiHeaderMap headers;
    std::string body, error;
    long status = 0;
    EXPECT_EQ(HttpGetRaw(server.Url() + c.first, "", 5000, headers, body, status, error, 10), c.second) << c.first;
  }
  HttpRequest ordinary;
  EXPECT_EQ(ordinary.maxReplyBytes, kHttpReplyLimitBytes);
  EXPECT_FALSE(ordinary.followRedirects);
}

// Stop aborts a transfer that is under way: the progress check ends it long before the server answers.
TEST(AiTransfers, CancelledTransfersEnd)
{
  AiTestServer server;
  server.Set("/upload_chunk", {200, {}, "late", 3000});
  // Atomic because the stopper thread writes it while the transfer reads it through the cancelled
  // callback.
  std::atomic<bool> stop{false};
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  HttpRequest request;
  request.url = server.Url() + "/upload_chunk";
  request.body = "data";
  request.bodySize = 4;
  request.cancelled = [&stop] { return stop.load(); };
  const HttpReply reply = PerformHttp(request);
  // Joined before the checks: destroying a thread that is still joinable ends the program, and the
  // thread holds a reference to the local flag.
  stopper.join();
  EXPECT_FALSE(reply.completed);
  // This is libcurl's code for a transfer that a callback ended, which tells a stop apart from a
  // network failure or a timeout.
  EXPECT_EQ(reply.code, CURLE_ABORTED_BY_CALLBACK);
  EXPECT_TRUE(reply.body.empty());

  AiHeaderMap headers;
  std::string body, error;
  long status = 0;
  server.Set("/getresult", {200, {}, "late", 3000});
  // The check says stop from the first call, so the call ends without a body although its own
  // timeout is 30 seconds.
  EXPECT_FALSE(HttpGetRaw(server.Url() + "/getresult", "", 30000, headers, body, status, error, kHttpBodyLimitBytes,
                          [] { return true; }));
  EXPECT_TRUE(body.empty());
}

TEST(AiTransfers, DeadServerAndForbiddenScheme)
{
  int port = 0;
  {
    // The server lives just for this block; once it is destroyed its port refuses connections. The
    // port is read after the last colon, since the first one belongs to the scheme.
    AiTestServer gone;  // a port that was just in use and is closed now
    port = std::stoi(gone.Url().substr(gone.Url().rfind(':') + 1));
  }
  AiHeaderMap headers;
  std::string body, error;
  long status = -1;
  EXPECT_FALSE(HttpGetRaw("http://127.0.0.1:" + std::to_string(port) + "/x", "", 2000, headers, body, status, error));
  // Status started at -1, so 0 shows that it is written even when no HTTP reply arrived.
  EXPECT_EQ(status, 0);
  EXPECT_NE(error.find("connect"), std::string::npos) << error;

  HttpRequest request;
  request.post = false;
  // A file address must fail although libcurl itself can read local files; otherwise a configured
  // address could return the contents of a file.
  request.url = "file:///etc/hostname";
  const HttpReply reply = PerformHttp(request);
  EXPECT_FALSE(reply.completed);
  EXPECT_TRUE(reply.body.empty());
}

// ---------------------------------------------------------------------------

class ScriptedWindows : public DownloadWindows {
public:
  bool replace = false;
  int asked = 0;
  // Opening is recorded as the negated maximum, so one list shows both the opening and the updates
  // in the order they came.
  std::vector<int> values;
  std::vector<std::string> messages;
  void OpenProgress(int maximum) override { values.push_back(-maximum); }
  bool UpdateProgress(int value, const std::string&) override
  {
    values.push_back(value);
    return false;
  }
  bool WasCancelled() override { return false; }
  void CloseProgress() override {}
  bool AskReplace() override
  {
    ++asked;
    return replace;
  }
  void ShowMessage(const std::string& message) override { messages.push_back(message); }
};

std::string TempFolder()
{
  // A writable array is needed because mkdtemp replaces the six X characters in place. The slash
  // added to the result lets callers append file names directly.
  char pattern[] = "/tmp/vexalo_download_XXXXXX";
  return std::string(mkdtemp(pattern)) + "/";
}

TEST(AiModelFiles, ExistingFilesKeptOnNo)
{
  const std::string folder = TempFolder();
  Download download;
  download.fileNames = {"a.dll", "Models/b.mdl", "c.dll"};
  download.folderFromHome = false;
  download.folder = folder;
  AiTestServer server;
  download.hostAddress = server.Url() + "/";
  server.Set("/2.0.0/c.dll", {200, {}, "ccc"});
  auto windows = std::make_unique<ScriptedWindows>();
  // The raw pointer is taken before ownership moves to the download, and it stays usable while the
  // download keeps the windows.
  ScriptedWindows* seen = windows.get();
  download.windows = std::move(windows);
  ::mkdir((folder + "Models").c_str(), 0755);
  // The unnamed stream closes at the end of the statement, so the text is on disk before SaveFile
  // looks for it.
  std::ofstream(folder + "a.dll") << "old";
  std::ofstream(folder + "Models/b.mdl") << "old";

  EXPECT_TRUE(download.SaveFile());
  // Two files exist already, but the question is asked once and its answer holds for both.
  EXPECT_EQ(seen->asked, 1);
  // For three files the maximum is 4. The two kept files report no progress, and c.dll at position
  // 2 reports 3.
  EXPECT_EQ(seen->values, (std::vector<int>{-4, 3}));  // the progress value is the list position plus one
  ASSERT_EQ(seen->messages.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the message and leaves its rest open.
  EXPECT_EQ(seen->messages[0].rfind("All files have been downloaded succesfully.", 0), 0u);
  ASSERT_EQ(server.Requests().size(), 1u);
  std::ifstream fetched(folder + "c.dll");
  std::string content;
  fetched >> content;
  EXPECT_EQ(content, "ccc");
  std::ifstream kept(folder + "a.dll");
  kept >> content;
  EXPECT_EQ(content, "old");
  std::filesystem::remove_all(folder);
}

TEST(AiModelFiles, MissingFileStopsTheRun)
{
  const std::string folder = TempFolder();
  Download download;
  download.fileNames = {"a.dll", "b.dll", "c.dll"};
  download.folderFromHome = false;
  download.folder = folder;
  AiTestServer server;
  download.hostAddress = server.Url() + "/";
  // b.dll gets no prepared reply, so its download fails: a.dll is fetched first, then b.dll is
  // tried and the run ends.
  server.Set("/2.0.0/a.dll", {200, {}, "aaa"});
  auto windows = std::make_unique<ScriptedWindows>();
  ScriptedWindows* seen = windows.get();
  download.windows = std::move(windows);

  EXPECT_FALSE(download.SaveFile());
  EXPECT_TRUE(seen->messages.empty());
  EXPECT_EQ(server.Requests().size(), 2u);  // c.dll is not tried
  // A failed download must leave neither the partial file nor the final name, or a later existence
  // check would take it for a complete file.
  EXPECT_EQ(std::fopen((folder + "b.dll.crdownload").c_str(), "rb"), nullptr);
  EXPECT_EQ(std::fopen((folder + "b.dll").c_str(), "rb"), nullptr);
  // Files fetched before the failure stay in place. An empty list counts as complete.
  EXPECT_TRUE(Download::checkAllFilesExist(folder, {"a.dll"}));
  EXPECT_FALSE(Download::checkAllFilesExist(folder, {"a.dll", "b.dll"}));
  EXPECT_TRUE(Download::checkAllFilesExist(folder, {}));
  std::filesystem::remove_all(folder);
}

}  // namespace

// Hostile server replies: nesting a hundred thousand deep is refused like any
// unusable reply (an exception the callers turn into a message), never a crash.
TEST(AiReplies, DeepNestingIsRefused)
{
  // The brackets balance, so the depth is tried without a syntax error to stop the parser early;
  // the status text below is left unclosed instead.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string deepStatus = "{\"status\":" + std::string(100000, '{') ;
  for (const std::string* body : {&deep, &deepStatus}) {
    EXPECT_ANY_THROW(ParseModelStatus(*body));
    EXPECT_ANY_THROW(ParseAcknowledgementFrames(*body));
    AiModelCapabilities caps;
    bool has = false;
    EXPECT_ANY_THROW(ParseInitReply(*body, caps, has));
  }
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  // This reader reports refusal through its return value, where the three above throw.
  EXPECT_FALSE(ParsePredictionReply(deep, width, height, pixels));
}

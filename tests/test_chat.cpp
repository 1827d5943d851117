// The assistant's pure parts: reply clean-up, view-capture pictures, the
// attachment helpers, and the "/llm" request and reply against a loopback server.
#include "AiTestServer.h"
#include "ChatClient.h"
#include "DetachedThread.h"
#include "Vexalo.h"
#include "WavAudio.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <vtkImageData.h>
#include <vtkNew.h>

#include <wx/ffile.h>
#include <wx/filename.h>

namespace {

// Builds a string from code points given as numbers, so that invisible characters such as 0x200B
// and Cyrillic look-alikes can be told apart in the tables below.
wxString U(std::initializer_list<wchar_t> chars)
{
  wxString s;
  for (wchar_t c : chars)
    s += wxUniChar(c);
  return s;
}

TEST(ChatText, WhitespaceTable)
{
  // Line ends are counted before blank lines are squeezed: in "a\r\r\nb" the lone \r is one break
  // and the \r\n pair another, which leaves one blank line. Outside code a longer run shrinks to
  // one blank line too, but the ends differ: "a\n" gains a second break, while "\n\nb" keeps just
  // one.
  const struct {
    wxString in, out;
  } cases[] = {
      {"", ""},
      {"a\r\nb\rc", "a\nb\nc"},
      {"a\r\r\nb", "a\n\nb"},
      {"a" + U({0x00A0, 0x00A0}) + "b", "a b"},
      {"wo" + U({0x200B}) + "rd" + U({0xFEFF}) + "s", "wo rd s"},
      // The indentation nests list items: it stays, a tab as four spaces.
      {"\t\t-\t\titem\t", "        - item"},
      {"- top\n  - nested\n    -   deeper", "- top\n  - nested\n    - deeper"},
      {"a\n \t \n\n\nb", "a\n\nb"},
      {"a\n", "a\n\n"},
      {"a\n\n\n", "a\n\n"},
      {"\n\nb", "\nb"},
      {"\n", "\n"},
      {"12.    Step\n-   x", "12. Step\n- x"},
      // Code blocks and spans keep their spaces, tabs and blank lines.
      {"```\nif x:\n    a  =  1\n\n\n\tb   \n```\nx   y", "```\nif x:\n    a  =  1\n\n\n\tb   \n```\nx y"},
      {"use `a   b`  now", "use `a   b` now"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MyFrame::NormalizeWhitespace(c.in), c.out) << c.in;
}

// Letters with a Latin twin are replaced and the rest stay: 0x0441 and 0x0443 become "c" and "y",
// but 0x043F has no twin and passes through. Case is kept, so 0x043A gives a small "k" after the
// capitals "MAX".
TEST(ChatText, HomoglyphsOnlyFromTheTable)
{
  EXPECT_EQ(MyFrame::NormalizeHomoglyphs(U({0x0420}) + "ython"), "Python");
  EXPECT_EQ(MyFrame::NormalizeHomoglyphs(U({0x0441, 0x0443, 0x043F})), "cy" + U({0x043F}));
  EXPECT_EQ(MyFrame::NormalizeHomoglyphs(U({0x041C, 0x0410, 0x0425, 0x043A})), "MAXk");
}

TEST(ChatText, ListMarkersAndTrailingSpaces)
{
  // A marker is a dash, a bullet or digits with a dot, followed by spaces and text. The second
  // half of the table holds near misses that must come back unchanged: no text after "3.", no
  // space in "-x", and the forms "*", "1)" and a bare "12".
  const struct {
    wxString in, out;
  } cases[] = {
      {"12.   Step", "12. Step"},   {"-   x", "- x"},         {U({0x2022}) + "   x", U({0x2022}) + " x"},
      {"  -  x", "  - x"},          {"3.", "3."},             {"-x", "-x"},
      {"*  x", "*  x"},             {"1)  x", "1)  x"},       {"12  x", "12  x"},
      {"   ", "   "},              {"", ""},
  };
  for (const auto& c : cases) {
    // The function edits its argument in place, so each row works on a copy and c.in stays intact
    // for the failure message.
    wxString line = c.in;
    MyFrame::NormalizeListMarkers(line);
    EXPECT_EQ(line, c.out) << c.in;
  }
  wxString spaces = "   ";
  MyFrame::TrimTrailingSpaces(spaces);
  EXPECT_EQ(spaces, "");
  // The tab at the end stops the trimming at once, so the space in front of it stays as well.
  wxString tabbed = "a \t";
  MyFrame::TrimTrailingSpaces(tabbed);
  EXPECT_EQ(tabbed, "a \t");
  // Leading and trailing runs shrink to one space; they are not removed.
  wxString run = "  a   b ";
  MyFrame::CollapseSpaces(run);
  EXPECT_EQ(run, " a b ");
}

// Allocates the scalars without filling them, so a test has to write every value it goes on to
// check. The dimensions must come first, because AllocateScalars takes its size from them.
vtkSmartPointer<vtkImageData> MakeImage(int w, int h, int d, int components, int type = VTK_UNSIGNED_CHAR)
{
  vtkSmartPointer<vtkImageData> image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(w, h, d);
  image->AllocateScalars(type, components);
  return image;
}

TEST(ChatCaptures, InvalidInputsGiveInvalidPictures)
{
  EXPECT_FALSE(MyFrame::VtkToWxImage(nullptr).IsOk());
  vtkNew<vtkImageData> empty;
  EXPECT_FALSE(MyFrame::VtkToWxImage(empty).IsOk());
  EXPECT_FALSE(MyFrame::VtkToWxImage(MakeImage(2, 2, 1, 1, VTK_FLOAT)).IsOk());
  // Dimensions alone allocate no scalars, so this image claims four pixels but has no buffer to
  // read. It must be refused before a pointer is taken from it.
  vtkNew<vtkImageData> noScalars;
  noScalars->SetDimensions(2, 2, 1);
  EXPECT_FALSE(MyFrame::VtkToWxImage(noScalars).IsOk());
}

TEST(ChatCaptures, GreyIsFlippedAndSpread)
{
  auto image = MakeImage(2, 2, 1, 1);
  unsigned char* p = static_cast<unsigned char*>(image->GetScalarPointer());
  p[0] = 10;  // bottom row first
  p[1] = 20;
  p[2] = 30;
  p[3] = 40;
  const wxImage picture = MyFrame::VtkToWxImage(image);
  ASSERT_TRUE(picture.IsOk());
  EXPECT_FALSE(picture.HasAlpha());
  // VTK stores the bottom row first and wxImage the top row first, so 30 and 40 lead here. Each
  // grey value is written three times, once each for red, green and blue.
  const unsigned char expected[] = {30, 30, 30, 40, 40, 40, 10, 10, 10, 20, 20, 20};
  EXPECT_EQ(0, std::memcmp(picture.GetData(), expected, sizeof expected));
}

TEST(ChatCaptures, AlphaDroppedAndOnlyLowestSliceRead)
{
  // Two slices of one RGBA pixel each. The 9s belong to the second slice, so a 9 in the picture
  // would mean that the wrong slice was read.
  auto image = MakeImage(1, 1, 2, 4);
  unsigned char* p = static_cast<unsigned char*>(image->GetScalarPointer());
  const unsigned char values[] = {1, 2, 3, 4, 9, 9, 9, 9};
  std::memcpy(p, values, sizeof values);
  const wxImage picture = MyFrame::VtkToWxImage(image);
  ASSERT_TRUE(picture.IsOk());
  EXPECT_FALSE(picture.HasAlpha());
  EXPECT_EQ(picture.GetRed(0, 0), 1);
  EXPECT_EQ(picture.GetGreen(0, 0), 2);
  EXPECT_EQ(picture.GetBlue(0, 0), 3);
}

// Codes each pixel's place in its red value, 10 * y + x + 1, so that a test can tell which source
// pixel landed where. Up to ten columns and 25 rows the values are unique and never 0, which sets
// them apart from black padding. In wider images just the first row is easy to read back.
wxImage Numbered(int w, int h)
{
  wxImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.SetRGB(x, y, static_cast<unsigned char>(10 * y + x + 1), 0, 0);
  return image;
}

TEST(ChatCaptures, PadCentresOrCrops)
{
  const wxImage wide = MyFrame::PadToWH(Numbered(3, 1), 5, 3, 7, 8, 9);
  ASSERT_TRUE(wide.IsOk());
  // The margin is (5 - 3) / 2 = 1, so source column x - 1, whose red value is x, lands in column
  // x. The columns on either side keep the fill's red, 7.
  for (int x = 0; x < 5; ++x)
    EXPECT_EQ(wide.GetRed(x, 1), (x >= 1 && x <= 3) ? x : 7) << x;
  EXPECT_EQ(wide.GetBlue(0, 0), 9);

  // A source larger than the target is cut evenly: (5 - 3) / 2 = 1 pixel goes from each side, so
  // the result starts at source (1, 1), whose value is 10 + 1 + 1 = 12.
  const wxImage cropped = MyFrame::PadToWH(Numbered(5, 5), 3, 3, 0, 0, 0);
  EXPECT_EQ(cropped.GetRed(0, 0), 12);  // source (1, 1)
  EXPECT_EQ(cropped.GetRed(2, 2), 34);  // source (3, 3)

  // Three spare pixels cannot be halved. The division rounds down, which gives 1 to the left and
  // top and leaves 2 for the right and bottom.
  const wxImage odd = MyFrame::PadToWH(Numbered(4, 4), 7, 7, 0, 0, 0);
  EXPECT_EQ(odd.GetRed(0, 1), 0);
  EXPECT_EQ(odd.GetRed(1, 1), 1);   // margin 1 left and top
  EXPECT_EQ(odd.GetRed(4, 4), 34);  // margin 2 right and bottom
  EXPECT_EQ(odd.GetRed(5, 5), 0);
  EXPECT_FALSE(MyFrame::PadToWH(wxImage(), 3, 3, 0, 0, 0).IsOk());
}

TEST(ChatCaptures, ComposeFourSheet)
{
  wxImage tile(100, 80);
  tile.SetRGB(wxRect(0, 0, 100, 80), 200, 200, 200);
  wxImage small(50, 50);
  small.SetRGB(wxRect(0, 0, 50, 50), 100, 0, 0);
  // The tiles go in reading order: top left, top right, bottom left, bottom right. The cell stays
  // 100 by 80 although the third picture is 120 wide; that one is cropped and the small one is
  // padded.
  const wxImage sheet = MyFrame::ComposeFourWx(tile, small, Numbered(120, 80), tile);
  ASSERT_TRUE(sheet.IsOk());
  // Two cells and three gaps of 2 pixels: 2 + 100 + 2 + 100 + 2 = 206 across, and 2 + 80 + 2 + 80
  // + 2 = 166 down. The second column therefore starts at x = 104 and the second row at y = 84.
  EXPECT_EQ(sheet.GetWidth(), 206);
  EXPECT_EQ(sheet.GetHeight(), 166);
  EXPECT_EQ(sheet.GetRed(1, 1), 0);
  EXPECT_EQ(sheet.GetRed(2, 2), 200);
  EXPECT_EQ(sheet.GetRed(102, 2), 0);           // gutter
  EXPECT_EQ(sheet.GetRed(104 + 25, 2 + 15), 100);  // small tile centred
  EXPECT_EQ(sheet.GetRed(104 + 24, 2 + 15), 0);
  // The picture is 20 pixels too wide, so 10 go from the left, and column 10 of row 0 holds 10 + 1
  // = 11.
  EXPECT_EQ(sheet.GetRed(2, 84), 11);            // cropped: source column 10 of row 0
  EXPECT_EQ(sheet.GetRed(104, 84), 200);
  // One invalid tile makes the whole sheet invalid; no cell is left blank in its place.
  EXPECT_FALSE(MyFrame::ComposeFourWx(tile, wxImage(), tile, tile).IsOk());
}

TEST(ChatAttachments, MimeTable)
{
  // Case does not matter, and an unknown or absent extension falls back to the general binary
  // type. The dot in "/data/set.2/readme" belongs to a directory, so that path counts as having no
  // extension.
  const struct {
    const char* path;
    const char* mime;
  } cases[] = {
      {"scan.PNG", "image/png"},        {"notes.md", "application/octet-stream"},
      {"noext", "application/octet-stream"}, {"report.Pdf", "application/pdf"},
      {"/data/set.2/readme", "application/octet-stream"}, {"a.jpeg", "image/jpeg"},
      {"a.JPG", "image/jpeg"},          {"b.tif", "image/tiff"},
      {"c.tiff", "image/tiff"},         {"d.txt", "text/plain"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MyFrame::GuessMimeFromExt(c.path), c.mime) << c.path;
}

TEST(ChatAttachments, ReadFileAll)
{
  // Despite its name, dir holds the path of a file, which CreateTempFileName has already created.
  const wxString dir = wxFileName::CreateTempFileName("chat");
  wxFFile full(dir, "wb");
  full.Write("abc", 3);
  full.Close();
  EXPECT_EQ(MyFrame::ReadFileAll(dir), (std::vector<unsigned char>{'a', 'b', 'c'}));
  // Opening for writing cuts the file to zero length, and closing it straight away leaves it
  // empty.
  wxFFile(dir, "wb").Close();
  EXPECT_TRUE(MyFrame::ReadFileAll(dir).empty());  // an empty file counts as unreadable
  wxRemoveFile(dir);
  // The removed file gives the same empty result as the empty one, so a caller cannot tell the two
  // apart.
  EXPECT_TRUE(MyFrame::ReadFileAll(dir).empty());
}

TEST(ChatRequestBuilding, JsonBody)
{
  ChatRequest r;
  r.prompt = "say \"hi\"\n";
  // The whole text is compared, which pins the key order, the defaults and the number format as
  // well as the escaping. A speed of 1.0 is written as 1 here, while the form version below writes
  // 1.000000.
  EXPECT_EQ(ChatJsonBody(r), "{\"prompt\":\"say \\\"hi\\\"\\n\",\"tts\":false,\"voice\":\"am_puck\",\"speed\":1,"
                             "\"lang\":\"en-us\",\"volume\":1,\"sr\":24000}");
  r.tts = true;
  r.speed = 1.25;
  EXPECT_NE(ChatJsonBody(r).find("\"tts\":true,\"voice\":\"am_puck\",\"speed\":1.25,"), std::string::npos);
}

// Returns the names in sending order, so one comparison catches a lost, extra or misplaced part.
std::vector<std::string> Names(const std::vector<HttpPart>& parts)
{
  std::vector<std::string> names;
  for (const HttpPart& p : parts)
    names.push_back(p.name);
  return names;
}

TEST(ChatRequestBuilding, FormPartsDefaultsAndOrder)
{
  ChatRequest r;
  r.prompt = "q";
  // The empty strings leave it to ChatFormParts to make up names and types from the position in
  // the list, as in attach_img_0 with image_0.png and attach0 with file_0.
  r.images.push_back({"", "", {1, 2}});
  r.files.push_back({"", "", "", {3}});
  r.voxels = {1.0f, 2.0f};
  r.width = 2;
  r.height = 1;
  r.depth = 1;
  r.spacing = "1.000000,1.000000,2.000000";
  r.origin = "0.000000,0.000000,0.000000";
  r.pixels = {9, 9, 9};  // ignored beside voxels
  const std::vector<HttpPart> parts = ChatFormParts(r);
  EXPECT_EQ(Names(parts), (std::vector<std::string>{"prompt", "tts", "voice", "speed", "lang", "volume", "sr",
                                                    "attach_img_0", "attach0", "voxels", "width", "height", "depth",
                                                    "spacing", "origin"}));
  EXPECT_EQ(parts[3].data, "1.000000");
  EXPECT_EQ(parts[6].data, "24000");
  EXPECT_EQ(parts[7].fileName, "image_0.png");
  EXPECT_EQ(parts[7].type, "image/png");
  EXPECT_EQ(parts[8].fileName, "file_0");
  EXPECT_EQ(parts[8].type, "application/octet-stream");
  // Two floats of four bytes each: the size counts bytes, not voxels.
  EXPECT_EQ(parts[9].Size(), 8u);
  EXPECT_EQ(parts[9].fileName, "volume.f32");

  ChatRequest colour;
  // 4 * 4 * 6 voxels with three colour bytes each make 288. Without float voxels the pixels are
  // sent, and spacing and origin, which are not set here, get no part.
  colour.pixels.assign(288, 7);
  colour.width = 4;
  colour.height = 4;
  colour.depth = 6;
  colour.image = {1};
  const std::vector<HttpPart> cparts = ChatFormParts(colour);
  EXPECT_EQ(Names(cparts), (std::vector<std::string>{"prompt", "tts", "voice", "speed", "lang", "volume", "sr",
                                                     "image", "pixels", "width", "height", "depth"}));
  EXPECT_EQ(cparts[7].fileName, "image.png");
  EXPECT_EQ(cparts[8].Size(), 288u);
  EXPECT_EQ(cparts[8].fileName, "pixels.rgb");
  EXPECT_EQ(cparts[11].data, "6");
}

TEST(ChatReply, Base64Strict)
{
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(DecodeBase64Strict("UklGRg==", bytes));
  EXPECT_EQ(bytes, (std::vector<unsigned char>{'R', 'I', 'F', 'F'}));
  // In turn: a line break, a space, padding in the middle, and a length that is not a multiple of
  // four.
  for (const char* bad : {"UklG\nRg==", "Ukl GRg==", "Uk=lGRg=", "UklGR"}) {
    EXPECT_FALSE(DecodeBase64Strict(bad, bytes)) << bad;
    // On the first pass bytes still holds "RIFF" from the successful call above, so this shows
    // that a failed call empties its output.
    EXPECT_TRUE(bytes.empty());
  }
}

TEST(ChatReply, ParseTable)
{
  LlmResult ok = ParseLlmReply(R"({"text":"Hello","audio_wav_b64":"UklGRg==","sr":24000})");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text, "Hello");
  EXPECT_EQ(ok.wav.size(), 4u);
  EXPECT_EQ(ok.sr, 24000);

  // A missing rate does not fail the reply; it is reported as 0 and the caller has to cope with
  // that.
  LlmResult noRate = ParseLlmReply(R"({"text":"Hi","audio_wav_b64":"UklGRg=="})");
  EXPECT_TRUE(noRate.ok);
  EXPECT_EQ(noRate.sr, 0);

  // The doubled backslash reaches the parser as a JSON escape, so the decoded audio text contains
  // a real line break. The strict decoder refuses it, and the reply keeps its text and loses just
  // the sound.
  LlmResult wrapped = ParseLlmReply("{\"text\":\"Hi\",\"audio_wav_b64\":\"Ukl\\nGRg==\",\"sr\":1}");
  EXPECT_TRUE(wrapped.ok);
  EXPECT_TRUE(wrapped.wav.empty());

  EXPECT_EQ(ParseLlmReply(R"({"text":""})").error, "Empty 'text' in /llm response");
  EXPECT_EQ(ParseLlmReply(R"({})").error, "Empty 'text' in /llm response");

  for (const char* bad : {"[1,2]", "not json", R"({"text":5})"}) {
    const LlmResult r = ParseLlmReply(bad);
    EXPECT_FALSE(r.ok);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The body is quoted after it, since the parser's own wording in between is not fixed.
    EXPECT_EQ(r.error.rfind("Failed to parse /llm response: ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find(std::string(" | body: ") + bad), std::string::npos) << r.error;
  }
}

TEST(ChatExchange, JsonAndMultipartAgainstLoopback)
{
  AiTestServer server;
  server.Set("/llm", {200, {{"Content-Type", "application/json"}}, R"({"text":"Answer"})"});
  ChatRequest r;
  r.baseUrl = server.Url();
  r.sessionId = "abc123";
  r.prompt = "question";
  // With nothing attached the request goes out as JSON. Adding a file below switches the same
  // request to a multipart form.
  const LlmResult json = PostLLM_Once(r);
  EXPECT_TRUE(json.ok) << json.error;
  EXPECT_EQ(json.text, "Answer");

  r.files.push_back({"attach0", "notes.txt", "text/plain", {'x', 'y'}});
  const LlmResult form = PostLLM_Once(r);
  EXPECT_TRUE(form.ok) << form.error;

  const auto requests = server.RequestsTo("/llm");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].headers.at("x-session-id"), "abc123");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  // The file was added to r after this request was sent, yet the comparison holds because the JSON
  // body carries no attachments.
  EXPECT_EQ(requests[0].body, ChatJsonBody(r));
  // libcurl can add "Expect: 100-continue" to a larger upload and then wait for the server's
  // go-ahead, so the header must be absent.
  EXPECT_EQ(requests[1].headers.count("expect"), 0u);
  EXPECT_EQ(requests[1].headers.at("accept"), "application/json");
  EXPECT_EQ(AiTestServer::Part(requests[1], "prompt"), "question");
  EXPECT_EQ(AiTestServer::Part(requests[1], "sr"), "24000");
  EXPECT_NE(requests[1].body.find("filename=\"notes.txt\""), std::string::npos);
  EXPECT_EQ(AiTestServer::Part(requests[1], "attach0"), "xy");
}

// Region data is sent from the request's own buffers; the bytes must arrive whole and in order.
TEST(ChatExchange, RegionDataArrivesByteForByte)
{
  AiTestServer server;
  server.Set("/llm", {200, {{"Content-Type", "application/json"}}, R"({"text":"Seen"})"});
  ChatRequest r;
  r.baseUrl = server.Url();
  r.prompt = "region";
  // 300000 values fill the 100 * 100 * 30 region. They repeat every 977, a prime, so a block lost
  // or swapped at a power-of-two buffer size shifts the pattern and shows up in the comparison.
  for (int i = 0; i < 300000; ++i)
    r.voxels.push_back(static_cast<float>(i % 977) - 3.5f);
  r.width = 100;
  r.height = 100;
  r.depth = 30;
  ASSERT_TRUE(PostLLM_Once(r).ok);
  const auto requests = server.RequestsTo("/llm");
  ASSERT_EQ(requests.size(), 1u);
  // The length is passed explicitly because the raw floats contain zero bytes, which would end a C
  // string early.
  const std::string bytes(reinterpret_cast<const char*>(r.voxels.data()), r.voxels.size() * sizeof(float));
  const std::string head = "filename=\"volume.f32\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  const std::size_t at = requests[0].body.find(head);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(requests[0].body.compare(at + head.size(), bytes.size(), bytes), 0);
  // The next boundary must follow at once, which shows that no byte was added after the data.
  EXPECT_EQ(requests[0].body.compare(at + head.size() + bytes.size(), 4, "\r\n--"), 0);
  EXPECT_EQ(AiTestServer::Part(requests[0], "depth"), "30");
}

// A redirect would carry the pictures, data and session id to another host: none is followed.
TEST(ChatExchange, RedirectsAreNotFollowed)
{
  // 307 and 308 ask the client to repeat the POST with its body, while 302 commonly turns it into
  // a GET. Both kinds must end as an error that names the status.
  for (int status : {307, 308, 302}) {
    // New servers for each status, so the request counts below start from zero.
    AiTestServer server, elsewhere;
    elsewhere.Set("/llm", {200, {{"Content-Type", "application/json"}}, R"({"text":"caught"})"});
    server.Set("/llm", {status, {{"Location", elsewhere.Url() + "/llm"}}, ""});
    ChatRequest r;
    r.baseUrl = server.Url();
    r.sessionId = "0123456789abcdef";
    r.prompt = "q";
    r.files.push_back({"attach0", "scan.png", "image/png", {1, 2, 3}});
    const LlmResult result = PostLLM_Once(r);
    EXPECT_FALSE(result.ok) << status;
    EXPECT_EQ(result.error.rfind("HTTP " + std::to_string(status) + " from /llm", 0), 0u) << result.error;
    EXPECT_EQ(server.RequestsTo("/llm").size(), 1u);
    EXPECT_TRUE(elsewhere.Requests().empty()) << status;
  }
}

TEST(ChatExchange, FailuresAreTexts)
{
  AiTestServer server;
  server.Set("/llm", {500, {}, std::string(2000, 'e')});
  ChatRequest r;
  r.baseUrl = server.Url();
  const LlmResult status = PostLLM_Once(r);
  EXPECT_FALSE(status.ok);
  // Of the 2000 characters sent, 1024 are kept, so a long error page cannot flood the message.
  EXPECT_EQ(status.error, "HTTP 500 from /llm | server: " + std::string(1024, 'e'));
  // A JSON refusal gives its message, not the JSON.
  const struct {
    // The message is taken from "detail", either directly or from "msg" inside a list. JSON with
    // neither adds nothing, and the status stands alone.
    std::string body, error;
  } refusals[] = {
      {R"({"detail":"Model not loaded"})", "HTTP 503 from /llm | server: Model not loaded"},
      {R"({"detail":[{"loc":["body","prompt"],"msg":"field required","type":"missing"}]})",
       "HTTP 503 from /llm | server: field required"},
      {R"({"unexpected":1})", "HTTP 503 from /llm"},
  };
  for (const auto& refusal : refusals) {
    server.Set("/llm", {503, {}, refusal.body});
    EXPECT_EQ(PostLLM_Once(r).error, refusal.error) << refusal.body;
  }

  // Nothing normally listens on port 1, so the connection fails before any status arrives. That is
  // why the code is 0 and libcurl's reason follows.
  r.baseUrl = "http://127.0.0.1:1";
  const LlmResult refused = PostLLM_Once(r);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error.rfind("HTTP 0 from /llm | cURL: ", 0), 0u) << refused.error;
}

// Assembles a RIFF file from named chunks in the order given. The overall RIFF size stays 0, so
// the tests that use it depend on a parser that goes by the chunk sizes.
std::vector<unsigned char> Chunked(const std::vector<std::pair<std::string, std::vector<unsigned char>>>& chunks)
{
  std::vector<unsigned char> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const auto& c : chunks) {
    wav.insert(wav.end(), c.first.begin(), c.first.end());
    const uint32_t n = static_cast<uint32_t>(c.second.size());
    // The size is stored low byte first: 3 becomes 3, 0, 0, 0.
    for (int i = 0; i < 4; ++i)
      wav.push_back(static_cast<unsigned char>(n >> (8 * i)));
    wav.insert(wav.end(), c.second.begin(), c.second.end());
    // RIFF chunks start at even offsets. The padding byte is not counted in the stored size, so a
    // reader has to skip it on its own.
    if (n % 2 == 1)
      wav.push_back(0);
  }
  return wav;
}

// Fills in the format chunk's fields low byte first. Bytes it does not set stay zero, among them
// the byte rate and block alignment, so code under test cannot take the frame size from there.
std::vector<unsigned char> Fmt(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, size_t size = 16)
{
  std::vector<unsigned char> f(size, 0);
  f[0] = format & 0xFF;
  f[1] = format >> 8;
  f[2] = channels & 0xFF;
  for (int i = 0; i < 4; ++i)
    f[4 + i] = static_cast<unsigned char>(rate >> (8 * i));
  f[14] = bits & 0xFF;
  // In the extensible layout the sub-format begins at offset 24, and 1 there stands for PCM.
  if (size >= 28)
    f[24] = 0x01;
  return f;
}

TEST(WavAudio, HeaderChunksAndChecks)
{
  // A 44-byte header and four samples of two bytes make 52.
  std::vector<unsigned char> pcm = BuildPcm16Wav(std::vector<int16_t>(4, 7).data(), 4, 1, 24000);
  ASSERT_EQ(pcm.size(), 52u);
  pcm[40] = 0xFF;  // data size claims more than is there
  WavInfo cut = ParseWav(pcm);
  EXPECT_TRUE(cut.ok);
  EXPECT_EQ(cut.dataSize, 8u);
  EXPECT_EQ(cut.dataOffset, 44u);

  const std::vector<unsigned char> withList =
      Chunked({{"fmt ", Fmt(1, 2, 16000, 16)}, {"LIST", {1, 2, 3}}, {"data", std::vector<unsigned char>(8, 1)}});
  const WavInfo listed = ParseWav(withList);
  EXPECT_TRUE(listed.ok);
  EXPECT_EQ(listed.channels, 2);
  EXPECT_EQ(listed.sampleRate, 16000u);
  EXPECT_EQ(listed.dataSize, 8u);
  // The three-byte LIST chunk is followed by a padding byte, which puts the sound at 56 of 64
  // bytes. A parser that forgot the padding would look for the next chunk one byte too early.
  EXPECT_EQ(listed.dataOffset, withList.size() - 8);

  EXPECT_FALSE(ParseWav(Chunked({{"fmt ", Fmt(1, 1, 8000, 16, 14)}, {"data", std::vector<unsigned char>(20, 0)}})).ok);
  EXPECT_FALSE(ParseWav(std::vector<unsigned char>(pcm.begin(), pcm.begin() + 43)).ok);

  const std::vector<unsigned char> extensible =
      Chunked({{"fmt ", Fmt(0xFFFE, 1, 24000, 16, 40)}, {"data", std::vector<unsigned char>(8, 0)}});
  const WavInfo ext = ParseWav(extensible);
  EXPECT_TRUE(ext.ok);
  EXPECT_EQ(ext.subFormat, 1u);
  wxString why;
  // The file parses and its sub-format is PCM, yet playback still refuses it because the main
  // format code is not plain PCM.
  EXPECT_FALSE(PlayWavWithRtAudioAsync(extensible, &why));
  EXPECT_EQ(why, "RtAudio: WAV must be plain PCM16.");
  EXPECT_FALSE(PlayWavWithRtAudioAsync({1, 2, 3}, &why));
  EXPECT_EQ(why, "RtAudio: invalid WAV data.");
}

// Leaves the process a little room above what it maps now: enough for small
// allocations, too little for a new thread's stack.
void LimitAddressSpaceToCurrentUse()
{
  unsigned long pages = 0;
  // The first number in statm is the size of the whole mapping in pages, which the page size below
  // turns into bytes.
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1)
      pages = 0;
    std::fclose(statm);
  }
  const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  // Soft and hard limit are both lowered, and an ordinary process cannot raise a hard limit again.
  // Call this just in a process that is about to end.
  const rlimit limit{now + (rlim_t(1) << 20), now + (rlim_t(1) << 20)};
  setrlimit(RLIMIT_AS, &limit);
}

// When the system declines a new thread, playback is refused with the reason
// and the process goes on; a refusal thrown past the caller would end it.
TEST(WavAudioDeathTest, PlaybackThatGetsNoThreadIsRefused)
{
  // This style runs the test program afresh for the child instead of going on from a plain fork,
  // so threads left by earlier tests do not matter.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<int16_t> samples(2400, 100);
  const std::vector<unsigned char> wav = BuildPcm16Wav(samples.data(), samples.size(), 1, 24000);
  // The block runs in the child, so the limit never reaches the other tests. A plain thread is
  // tried first to prove that threads really are refused; without it, a machine with no sound
  // device could fail playback for another reason. Exit code 0 needs every condition to hold.
  EXPECT_EXIT(
      {
        LimitAddressSpaceToCurrentUse();
        std::string reason;
        const bool started = StartDetachedThread([] {}, &reason);
        wxString why;
        const bool played = PlayWavWithRtAudioAsync(wav, &why);
        std::_Exit(!started && !reason.empty() && !played && why.Contains("could not be started") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(WavAudio, Duration)
{
  const std::vector<int16_t> second(24000, 0);
  EXPECT_EQ(MyFrame::WavDurationMs(BuildPcm16Wav(second.data(), second.size(), 1, 24000)), 1000);
  // With 0 channels a frame would have no bytes and the length could not be worked out, so the
  // answer is 0.
  EXPECT_EQ(MyFrame::WavDurationMs(
                Chunked({{"fmt ", Fmt(1, 0, 24000, 16)}, {"data", std::vector<unsigned char>(48, 0)}})),
            0);
  EXPECT_EQ(MyFrame::WavDurationMs({}), 0);
}

TEST(WavAudio, ConversionToPcm16)
{
  wxString message;
  EXPECT_TRUE(MakeWxSoundFriendlyWav({}, &message).empty());
  EXPECT_EQ(message, "Audio buffer is empty.");
  EXPECT_TRUE(MakeWxSoundFriendlyWav({'n', 'o', 'p', 'e'}, &message).empty());
  EXPECT_EQ(message, "The WAV data could not be decoded.");

  // 8-bit unsigned: 128 is silence, 255 near full scale.
  const std::vector<unsigned char> eight =
      Chunked({{"fmt ", Fmt(1, 1, 24000, 8)}, {"data", {128, 255, 0, 128}}});
  // Four mono samples of one byte each become four of two bytes, hence the data size of 8 below.
  const std::vector<unsigned char> out = MakeWxSoundFriendlyWav(eight, &message);
  ASSERT_FALSE(out.empty()) << message;
  EXPECT_EQ(message, "Decoded and rebuilt plain PCM16 WAV, 24000 Hz -> 24000 Hz, 1 ch.");
  const WavInfo info = ParseWav(out);
  EXPECT_TRUE(info.ok);
  EXPECT_EQ(info.format, 1);
  EXPECT_EQ(info.bitsPerSample, 16);
  EXPECT_EQ(info.dataSize, 8u);
  const int16_t* samples = reinterpret_cast<const int16_t*>(out.data() + 44);
  EXPECT_EQ(samples[0], 0);
  EXPECT_GT(samples[1], 30000);
  EXPECT_LT(samples[2], -30000);

  // 32-bit float, two channels.
  std::vector<unsigned char> floats(16);
  // Two frames of two channels. 0.5 scales to about 16384, and the tolerance of 2 admits a factor
  // of 32767 as well as 32768.
  const float values[4] = {0.5f, -0.5f, 0.0f, 1.0f};
  std::memcpy(floats.data(), values, 16);
  const std::vector<unsigned char> stereo =
      MakeWxSoundFriendlyWav(Chunked({{"fmt ", Fmt(3, 2, 22050, 32)}, {"data", floats}}), &message);
  ASSERT_FALSE(stereo.empty()) << message;
  EXPECT_EQ(ParseWav(stereo).channels, 2);
  EXPECT_EQ(ParseWav(stereo).sampleRate, 22050u);
  EXPECT_NEAR(reinterpret_cast<const int16_t*>(stereo.data() + 44)[0], 16384, 2);
}

TEST(WavAudio, CallbackStopsAtTheEndAndWhenSuperseded)
{
  RtAudioPlaybackData data;
  data.pcm = {1, 2, 3, 4, 5, 6};
  data.channels = 2;
  // A playback is current while its id equals the global counter, so taking the next number makes
  // this one the current one.
  data.id = ++gRtAudioPlaybackId;
  int16_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(RtAudioOutputCallback(out, nullptr, 2, 0, 0, &data), 0);
  EXPECT_EQ(out[3], 4);
  // The first call used four of the six samples. This one copies the last two, fills the rest with
  // zeros so that no old sound is heard, and returns 1, which tells RtAudio to play out and stop.
  EXPECT_EQ(RtAudioOutputCallback(out, nullptr, 2, 0, 0, &data), 1);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[2], 0);
  // Rewinding rules out the end of the data as the reason to stop, so the silence that follows can
  // come only from the newer id.
  data.position = 0;
  ++gRtAudioPlaybackId;
  EXPECT_EQ(RtAudioOutputCallback(out, nullptr, 2, 0, 0, &data), 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(RtAudioOutputCallback(out, nullptr, 2, 0, 0, nullptr), 1);
}

}  // namespace

// Hostile replies: nesting a hundred thousand deep, and a member claiming a
// huge string that ends early. Each is refused with a message; nothing crashes.
TEST(ChatReply, DeepNestingAndCutStringsAreRefused)
{
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Unlike the third case this is well-formed JSON, with the depth hidden inside the very member
  // that the parser looks for. A parser that calls itself once per level could run out of stack
  // here.
  const std::string deepObject = "{\"text\":" + std::string(100000, '[') + "\"x\"" + std::string(100000, ']') + "}";
  // A mebibyte of text with neither the closing quote nor the closing brace.
  const std::string cut = "{\"text\":\"" + std::string(1 << 20, 'a');
  for (const std::string* body : {&deep, &deepObject, &cut}) {
    const LlmResult r = ParseLlmReply(*body);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
  }
}

// The MONAI Label infer request against a loopback server, the reading of its
// contour replies, the contour fill and the private folder of a run's files.
#include "MonaiLabelClient.h"

#include "AiTestServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

MonaiUpload Picture(bool withParams)
{
  MonaiUpload upload;
  upload.fileName = "input.png";
  // The explicit length of 7 keeps the bytes after the embedded NUL; built from the literal alone,
  // the string would end after four bytes and the upload test could not show that binary data
  // survives.
  upload.bytes = std::string("\x89PNG\0\x01\x02", 7);
  upload.withParams = withParams;
  return upload;
}

TEST(MonaiRequest, ModelNameCannotLeaveThePath)
{
  EXPECT_EQ(MonaiInferUrl("http://h:8000", "segmentation_spleen", "image"),
            "http://h:8000/infer/segmentation_spleen?output=image");
  // The address is taken as typed: a trailing "/" stays, before "/infer".
  EXPECT_EQ(MonaiInferUrl("http://h:8000/", "m", "json"), "http://h:8000//infer/m?output=json");
  // The slash, question mark, equals sign and hash are percent-encoded, so the whole name stays
  // one path segment and cannot add a query or cut the URL at a fragment. The dots stay as they
  // are, harmless to the path once the slash after them is encoded.
  EXPECT_EQ(MonaiInferUrl("http://h", "../info?x=1#y", "json"), "http://h/infer/..%2Finfo%3Fx%3D1%23y?output=json");
  EXPECT_EQ(MonaiInferUrl("http://h", "a b", "json"), "http://h/infer/a%20b?output=json");
}

TEST(MonaiRequest, MultipartUploadAndReply)
{
  AiTestServer server;
  server.Set("/infer/deepedit", {200, {{"Content-Type", "application/json"}}, "{\"ok\":1}"});
  const MonaiReply reply = MonaiInfer(server.Url(), "deepedit", "json", Picture(true));
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.body, "{\"ok\":1}");
  const auto requests = server.RequestsTo("/infer/deepedit");
  ASSERT_EQ(requests.size(), 1u);
  const AiTestServer::Request& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/infer/deepedit?output=json");
  EXPECT_EQ(r.headers.at("accept"), "application/json");
  // A result of 0 from rfind with start position 0 means "begins with"; the boundary that follows
  // is left open because the test does not fix its text.
  EXPECT_EQ(r.headers.at("content-type").rfind("multipart/form-data; boundary=", 0), 0u);
  EXPECT_EQ(r.headers.count("x-session-id"), 0u);
  // The order of the parts is checked as well as their names. With parameters on, an empty JSON
  // object goes before the file and an empty label after it; with them off, the file is the only
  // part.
  EXPECT_EQ(AiTestServer::PartNames(r), (std::vector<std::string>{"params", "file", "label"}));
  EXPECT_EQ(AiTestServer::Part(r, "params"), "{}");
  EXPECT_EQ(AiTestServer::Part(r, "label"), "");
  EXPECT_EQ(AiTestServer::Part(r, "file"), std::string("\x89PNG\0\x01\x02", 7));
  EXPECT_NE(r.body.find("filename=\"input.png\""), std::string::npos);

  // Clears the recorded requests, so that at(0) below is the second upload and not the first.
  server.Forget();
  ASSERT_TRUE(MonaiInfer(server.Url(), "deepedit", "json", Picture(false)).ok);
  EXPECT_EQ(AiTestServer::PartNames(server.Requests().at(0)), (std::vector<std::string>{"file"}));
}

TEST(MonaiRequest, FailuresAreReportedAndCarryNoBody)
{
  AiTestServer server;
  server.Set("/infer/error", {500, {}, "model crashed"});
  server.Set("/infer/empty", {200, {}, ""});
  server.Set("/infer/silent", {200, {}, "", 0, true});
  server.Set("/infer/slow", {200, {}, "late", 1500});
  server.Set("/infer/large", {200, {}, std::string(4096, 'x')});
  // One row per model name set up above: the request goes to that model's path, and the error must
  // begin with the expected text.
  struct Case {
    const char* model;
    std::string expected;
  };
  const Case cases[] = {
      {"error", "MONAI server error: HTTP 500: model crashed"},
      {"empty", "MONAI server sent an empty reply"},
      {"silent", "curl failed: "},
      {"large", "MONAI reply too large"},
      {"slow", "curl failed: Timeout"},  // last: the server sleeps on past the time-out
  };
  MonaiLimits limits;
  // Both limits sit between the good and the bad case: the slow reply waits 1500 ms against 500,
  // and the large one has 4096 bytes against 1024. The other replies stay below both, so they fail
  // for their own reasons.
  limits.timeoutMs = 500;
  limits.maxReplyBytes = 1024;
  for (const Case& c : cases) {
    const MonaiReply reply = MonaiInfer(server.Url(), c.model, "image", Picture(true), limits);
    EXPECT_FALSE(reply.ok) << c.model;
    EXPECT_TRUE(reply.body.empty()) << c.model;
    // Only the start is compared, since the rest of a curl message depends on the library. The
    // HTTP error row also shows that the server's own body text is passed on in the message.
    EXPECT_EQ(reply.error.rfind(c.expected, 0), 0u) << c.model << ": " << reply.error;
  }

  // Nobody listening on the port.
  std::string deadUrl;
  {
    // The server lives only in this block, while its URL is copied out; the request after the
    // block therefore goes to a port that was just given up.
    AiTestServer gone;
    deadUrl = gone.Url();
  }
  const MonaiReply dead = MonaiInfer(deadUrl, "m", "json", Picture(true), limits);
  EXPECT_FALSE(dead.ok);
  EXPECT_EQ(dead.error.rfind("curl failed: ", 0), 0u) << dead.error;
}

TEST(MonaiContours, ReplyReadInFull)
{
  // Two values here are bad, 256 and true, and one exception covers the whole reply: the valid
  // "tumor" entry does not lead to a partial result.
  const std::string reply = R"({"label_names":{"tumor":3,"gland":256,"other":true},"annotations":[
      {"annotation":{"elements":[
        {"label":"tumor","contours":[[[10.9,-0.5],[20,0],[20,5]],[]]},
        {"contours":[[[1.5,2.25],[3,4]]]},
        {"label":"unknown","contours":[]}]}}]})";
  // A label number outside 0..255 or a boolean is refused, not cut to eight bits.
  EXPECT_THROW(ParseMonaiContours(reply, MonaiContourRules()), std::runtime_error);

  const std::string good = R"({"label_names":{"tumor":3},"annotations":[
      {"annotation":{"elements":[
        {"label":"tumor","contours":[[[10.9,-0.5],[20,0],[20,5]],[]]},
        {"contours":[[[1.5,2.25],[3,4]]]},
        {"label":"unknown","contours":[[[0,0]]]}]}}]})";
  std::map<std::string, int> names;
  const auto kept = ParseMonaiContours(good, MonaiContourRules(), &names);
  // Contours of all elements come out as one flat list in reply order: two from "tumor", one
  // without a class, one "unknown". The empty second contour keeps its place, so indices still
  // match the reply.
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0].label, 3);
  EXPECT_EQ(kept[0].x, (std::vector<float>{10.9f, 20, 20}));
  EXPECT_TRUE(kept[1].x.empty());
  EXPECT_EQ(kept[2].label, 1);  // no class: label 1
  EXPECT_EQ(kept[2].y, (std::vector<float>{2.25f, 4}));
  EXPECT_EQ(kept[3].label, 1);  // a class the reply does not list
  EXPECT_EQ(names, (std::map<std::string, int>{{"tumor", 3}}));

  MonaiContourRules whole;
  // Whole pixels are cut toward zero, not rounded or floored: 10.9 becomes 10 and -0.5 becomes 0,
  // where flooring would give -1.
  whole.wholePixels = true;
  const auto cut = ParseMonaiContours(good, whole);
  EXPECT_EQ(cut[0].x, (std::vector<float>{10, 20, 20}));
  EXPECT_EQ(cut[0].y, (std::vector<float>{0, 0, 5}));

  EXPECT_TRUE(ParseMonaiContours(R"({"label_names":{},"annotations":[]})", whole).empty());
}

TEST(MonaiContours, MalformedRepliesThrow)
{
  MonaiContourRules strict;
  // The last two replies are refused because of this rule; the test above shows that default rules
  // give such elements label 1. The rows with broken contours use the listed class "a", so the
  // label rule is not what makes them throw.
  strict.labelRequired = true;
  const char* const bad[] = {
      "",
      "not json",
      "[]",
      R"({"annotations":[]})",
      R"({"label_names":[],"annotations":[]})",
      R"({"label_names":{},"annotations":{}})",
      R"({"label_names":{"a":1.5},"annotations":[]})",
      R"({"label_names":{"a":-1},"annotations":[]})",
      R"({"label_names":{},"annotations":[{}]})",
      R"({"label_names":{},"annotations":[{"annotation":{}}]})",
      R"({"label_names":{},"annotations":[{"annotation":{"elements":[3]}}]})",
      R"({"label_names":{"a":1},"annotations":[{"annotation":{"elements":[{"label":"a"}]}}]})",
      R"({"label_names":{"a":1},"annotations":[{"annotation":{"elements":[{"label":7,"contours":[]}]}}]})",
      R"({"label_names":{"a":1},"annotations":[{"annotation":{"elements":[{"label":"a","contours":[3]}]}}]})",
      R"({"label_names":{"a":1},"annotations":[{"annotation":{"elements":[{"label":"a","contours":[[[1]]]}]}}]})",
      R"({"label_names":{"a":1},"annotations":[{"annotation":{"elements":[{"label":"a","contours":[[[1,2,3]]]}]}}]})",
      R"({"label_names":{"a":1},"annotations":[{"annotation":{"elements":[{"label":"a","contours":[[["1",2]]]}]}}]})",
      R"({"label_names":{"a":1},"annotations":[{"annotation":{"elements":[{"label":"a","contours":[[[1e300,2]]]}]}}]})",
      // With a required label: none, or one the reply does not list.
      R"({"label_names":{"a":1},"annotations":[{"annotation":{"elements":[{"contours":[]}]}}]})",
      R"({"label_names":{"a":1},"annotations":[{"annotation":{"elements":[{"label":"b","contours":[]}]}}]})",
  };
  for (const char* reply : bad)
    EXPECT_THROW(ParseMonaiContours(reply, strict), std::runtime_error) << reply;
}

TEST(MonaiContours, FillStaysInsideThePicture)
{
  const int w = 8, h = 6;
  // Starts at 0 so that untouched pixels print as "0". Rows follow each other without padding,
  // which makes a pixel's index y * w + x.
  std::vector<unsigned char> picture(w * h, 0);
  // A square from (2, 1) to (5, 4), and one that sticks out past the right and bottom edges.
  DrawMonaiContour(picture.data(), w, h, {7, {2, 5, 5, 2}, {1, 1, 4, 4}}, 7);
  // Clipping leaves columns 6 and 7 of rows 4 and 5, four pixels. The expected rows also show that
  // the first square fills columns 2 to 4 and rows 1 to 3: its right and bottom edges at 5 and 4
  // are not filled.
  DrawMonaiContour(picture.data(), w, h, {9, {6, 20, 20, 6}, {4, 4, 20, 20}}, 9);
  DrawMonaiContour(picture.data(), w, h, {1, {-30, -20, -20}, {-30, -30, -20}}, 1);  // wholly outside
  // A contour without points must draw nothing; it and the one outside use value 1, so a stray
  // pixel would show as "1" in the rows.
  DrawMonaiContour(picture.data(), w, h, {1, {}, {}}, 1);
  std::string rows;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      rows += static_cast<char>('0' + picture[y * w + x]);
    rows += '\n';
  }
  EXPECT_EQ(rows,
            "00000000\n"
            "00777000\n"
            "00777000\n"
            "00777000\n"
            "00000099\n"
            "00000099\n");
}

TEST(MonaiFiles, PrivateFolderGoesWithItsFiles)
{
  // Declared outside the block so that the path can still be looked up after the scratch object
  // has been destroyed.
  std::string folder;
  {
    const MonaiScratchFolder scratch;
    ASSERT_TRUE(scratch.Ready());
    folder = scratch.Folder();
    struct stat info;
    // lstat does not follow a symbolic link, so the mode is that of the entry itself. The mask
    // drops the file type bits, leaving access for the owner alone.
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_NE(folder.find("vexalo-monai-"), std::string::npos);
    ASSERT_TRUE(MonaiWriteNewFile(scratch.Path("output.nii"), "abc"));
    EXPECT_FALSE(MonaiWriteNewFile(scratch.Path("output.nii"), "xyz"));  // never over an existing name
    std::string back;
    ASSERT_TRUE(MonaiReadFile(scratch.Path("output.nii"), back));
    EXPECT_EQ(back, "abc");
    // Both objects are alive here, so two runs at the same time must get different folders. The
    // end of the block then removes the first folder although it still holds output.nii.
    const MonaiScratchFolder other;
    EXPECT_NE(other.Folder(), folder);
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace

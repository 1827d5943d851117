// Which opener takes a file: extensions, header facts and the size limit.
#include "FileChoices.h"
#include "FileDispatch.h"

#include <gtest/gtest.h>

#include <wx/dirdlg.h>
#include <wx/filefn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

TEST(FileDispatch, ExtensionsOfPaths)
{
  EXPECT_EQ(ExtensionAfterLastDot("/data/SCAN.NII"), "nii");
  EXPECT_EQ(ExtensionAfterLastDot("/data/ct.nii.gz"), "gz");
  EXPECT_EQ(ExtensionAfterLastDot("/data/study.old/scan"), "old/scan");
  EXPECT_EQ(ExtensionAfterLastDot("/data/scan"), "");
  EXPECT_EQ(ExtensionOrWholePath("/Data/Scan"), "/data/scan");
  EXPECT_EQ(FileNameExtension("/data/study.old/scan"), "");
  EXPECT_EQ(FileNameExtension("/data/study.old/scan.Mha"), "mha");
}

TEST(FileDispatch, RoutesOfTheOpenCommandAndOfDrops)
{
  struct Case {
    const char* path;
    FileRoute open, drop;
  };
  const Case cases[] = {
      {"/d/scan.NII", FileRoute::ProbeImage, FileRoute::ProbeImage},
      {"/d/a.nii.gz", FileRoute::ProbeImage, FileRoute::ProbeImage},
      {"/d/a.vtk", FileRoute::ProbeImage, FileRoute::ProbeImage},  // a volume, never a mesh
      {"/d/slide.OME.TIF", FileRoute::OmeTiff, FileRoute::ProbeImage},
      {"/d/p.bmp", FileRoute::Picture, FileRoute::Picture},
      {"/d/s.ndpi", FileRoute::Slide, FileRoute::Slide},
      {"/d/v.mov", FileRoute::Video, FileRoute::Video},
      {"/d/f.dcm", FileRoute::Dicom, FileRoute::Dicom},
      {"/d/m.stl", FileRoute::Unrecognized, FileRoute::Mesh},
      {"/d/notes.txt", FileRoute::Unrecognized, FileRoute::Ignore},
      {"/d/study.old/scan", FileRoute::Unrecognized, FileRoute::Ignore},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RouteForOpenCommand(c.path), c.open) << c.path;
    EXPECT_EQ(RouteForDroppedFile(c.path), c.drop) << c.path;
  }
  EXPECT_TRUE(IsMaskExtension("gz"));
  EXPECT_FALSE(IsMaskExtension("png"));
  EXPECT_TRUE(IsColourVolumeExtension("jpg"));
  EXPECT_FALSE(IsColourVolumeExtension("tiff"));
  EXPECT_TRUE(IsPictureExtension("tif"));
  EXPECT_FALSE(IsPictureExtension("nii"));
}

TEST(FileDispatch, EightGibibytesAreTheLargestImage)
{
  ImageFileInfo floats;
  floats.componentSize = 4;
  floats.components = 1;
  floats.sizes = {1024, 1024, 2048};  // exactly 2^33 bytes
  EXPECT_EQ(ImageByteCount(floats), kImageSizeLimit);
  EXPECT_FALSE(ExceedsImageSizeLimit(floats));
  floats.sizes = {1024, 1024, 2049};
  EXPECT_TRUE(ExceedsImageSizeLimit(floats));
  floats.sizes = {2048, 2048, 1024};  // 2^34
  EXPECT_TRUE(ExceedsImageSizeLimit(floats));
  ImageFileInfo colour;
  colour.componentSize = 1;
  colour.components = 3;
  colour.sizes = {40000, 40000, 2};
  EXPECT_TRUE(ExceedsImageSizeLimit(colour));
  // Sizes whose product does not fit in 64 bits are refused, not wrapped.
  floats.sizes = {1ull << 40, 1ull << 40, 1ull << 40};
  EXPECT_TRUE(ExceedsImageSizeLimit(floats));
}

TEST(FileDispatch, MemorySizesAndTheMemoryRefusal)
{
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  for (const Case& c : {Case{0, "0 bytes"}, Case{1023, "1023 bytes"}, Case{1024, "1.0 KiB"},
                        Case{3 * 1024 * 1024 + 200 * 1024, "3.2 MiB"}, Case{std::uint64_t(1) << 35, "32.0 GiB"},
                        Case{std::uint64_t(1) << 44, "16.0 TiB"}, Case{~std::uint64_t(0), "16.0 EiB"}})
    EXPECT_EQ(MemorySizeText(c.bytes), c.text) << c.bytes;
  // What the system can give fits; 16 EiB never does, and both sizes are told.
  ASSERT_GT(AvailableMemoryBytes(), 0u);
  EXPECT_EQ(TooLargeForMemoryReason("The image", 4096), "");
  const std::string refused = TooLargeForMemoryReason("The image", ~std::uint64_t(0));
  EXPECT_EQ(refused.rfind("The image is too large for this machine's memory: it needs 16.0 EiB and ", 0), 0u) << refused;
  EXPECT_EQ(refused.substr(refused.size() - 14), " are available") << refused;
}

TEST(FileDispatch, OpenerByPixelTypeAxesAndComponents)
{
  auto info = [](PixelKind pixel, unsigned dims, unsigned components, std::vector<std::uint64_t> sizes) {
    ImageFileInfo i;
    i.pixel = pixel;
    i.dimensions = dims;
    i.components = components;
    i.componentSize = 1;
    i.sizes = std::move(sizes);
    return i;
  };
  struct Case {
    const char* name;
    ImageFileInfo file;
    VolumeOpener opener;
  };
  const Case cases[] = {
      {"grey volume", info(PixelKind::Scalar, 3, 1, {4, 4, 4}), VolumeOpener::File},
      {"grey picture", info(PixelKind::Scalar, 2, 1, {4, 4}), VolumeOpener::File},
      {"grey series", info(PixelKind::Scalar, 4, 1, {4, 4, 4, 5}), VolumeOpener::File4D},
      // Three or four frames are a series too: only the pixel type makes colour.
      {"series of three frames", info(PixelKind::Scalar, 4, 1, {4, 4, 4, 3}), VolumeOpener::File4D},
      {"series of four frames", info(PixelKind::Scalar, 4, 1, {4, 4, 4, 4}), VolumeOpener::File4D},
      {"vector of four", info(PixelKind::Vector, 3, 4, {4, 4, 4}), VolumeOpener::ColorFile},
      {"colour picture", info(PixelKind::RGBA, 2, 4, {4, 4}), VolumeOpener::ColorFile},
      {"colour series", info(PixelKind::RGB, 4, 3, {4, 4, 4, 2}), VolumeOpener::ColorFile4D},
      {"vector of three", info(PixelKind::Vector, 3, 3, {4, 4, 4}), VolumeOpener::ColorFile},
      {"vector of two", info(PixelKind::Vector, 3, 2, {4, 4, 4}), VolumeOpener::None},
      {"complex", info(PixelKind::Other, 3, 2, {4, 4, 4}), VolumeOpener::None},
      {"five axes", info(PixelKind::Scalar, 5, 1, {4, 4, 4, 4, 4}), VolumeOpener::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseVolumeOpener(c.file), c.opener) << c.name;
  }
}

TEST(FileDispatch, ADroppedLabelMapMayBeAMask)
{
  ImageFileInfo i;
  i.pixel = PixelKind::Scalar;
  i.components = 1;
  i.componentSize = 1;
  i.component = ComponentKind::Integer;
  EXPECT_FALSE(OpensAsImageWithoutAsking(i));
  i.component = ComponentKind::Float;
  EXPECT_TRUE(OpensAsImageWithoutAsking(i));
  i.component = ComponentKind::Double;
  EXPECT_TRUE(OpensAsImageWithoutAsking(i));
  i.pixel = PixelKind::RGB;
  i.component = ComponentKind::Integer;
  EXPECT_TRUE(OpensAsImageWithoutAsking(i));
  i.pixel = PixelKind::Vector;
  i.components = 3;
  EXPECT_TRUE(OpensAsImageWithoutAsking(i));
  i.componentSize = 2;
  EXPECT_FALSE(OpensAsImageWithoutAsking(i));
}

TEST(FileDispatch, ThreePlaneColourFiles)
{
  ImageFileInfo i;
  i.pixel = PixelKind::RGB;
  i.dimensions = 3;
  i.componentSize = 1;
  i.components = 3;
  i.sizes = {8, 6, 3};
  EXPECT_TRUE(IsThreePlaneColourFile(i));
  i.sizes = {8, 6, 4};
  EXPECT_FALSE(IsThreePlaneColourFile(i));
  i.dimensions = 2;
  i.sizes = {8, 3};
  EXPECT_FALSE(IsThreePlaneColourFile(i));
}

TEST(FileDispatch, ReadErrorsInOneSentence)
{
  const std::string noReader = "Could not create IO object for reading file /d/x.abc\n"
                               "  Tried to create one of the following:\n    BMPImageIO\n    BioRadImageIO\n"
                               "  You probably failed to set a file suffix, or\n    set the suffix to an unsupported type.\n";
  EXPECT_EQ(PlainReadError(noReader), "no image reader knows this kind of file");
  EXPECT_EQ(PlainReadError("The file is cut short: its header promises 9 bytes.\n"),
            "The file is cut short: its header promises 9 bytes");
  EXPECT_EQ(PlainReadError("line one\n   line two  \n"), "line one line two");
  EXPECT_EQ(PlainReadError(""), "the reader gave no reason");
  EXPECT_EQ(PlainReadError("ITK ERROR: GDCMImageIO(0x5653fa0d47a0): Cannot read requested file.\n"),
            "Cannot read requested file");
}

TEST(FileDispatch, MeshNamesTakeAMeshExtension)
{
  const std::pair<std::string, std::string> cases[] = {
      {"ch2.nii.gz", "ch2.ply"}, {"/data/T1.NII", "/data/T1.ply"}, {"scan.mha", "scan.ply"},
      {"image.dcm", "image.ply"}, {"/data/series/", "/data/series.ply"},  {"", "mesh.ply"},
  };
  for (const auto& [image, proposed] : cases)
    EXPECT_EQ(ProposedMeshName(image), proposed) << image;
  EXPECT_EQ(PlainWriteError("Could not create IO object for writing file x.foo\n  Tried to create one of the "
                            "following:\n    BMPImageIO\n    NiftiImageIO\n"),
            "no image format is written under this file name's extension");
  EXPECT_EQ(PlainWriteError("Disk full.\n"), "Disk full");
}

TEST(FileDispatch, MaskNamesComeFromTheImageAndKeepOneExtension)
{
  char pattern[] = "/tmp/vexalo-names-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  struct Case {
    std::string image, proposed;
  };
  const Case cases[] = {
      {folder + "/ct.nii.gz", folder + "/ct_mask.nii.gz"},
      {folder + "/T1.NII", folder + "/T1_mask.NII"},
      {folder + "/scan.mha", folder + "/scan_mask.mha"},
      {folder + "/image.dcm", folder + "/image_mask.nii.gz"},
      {folder + "/series/", folder + "/series_mask.nii.gz"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProposedMaskName(c.image), c.proposed) << c.image;
  // A name that is taken is not offered: one Return must not overwrite a file.
  std::FILE* taken = std::fopen((folder + "/ct_mask.nii.gz").c_str(), "w");
  ASSERT_NE(taken, nullptr);
  std::fclose(taken);
  EXPECT_EQ(ProposedMaskName(folder + "/ct.nii.gz"), folder + "/ct_mask2.nii.gz");
  std::remove((folder + "/ct_mask.nii.gz").c_str());
  rmdir(pattern);

  const std::pair<const char*, const char*> typed[] = {
      {"/d/m.nii.gz.gz", "/d/m.nii.gz"}, {"/d/m.nii.gz.nii.gz", "/d/m.nii.gz"}, {"/d/m.mha.mha", "/d/m.mha"},
      {"/d/m.nii.gz", "/d/m.nii.gz"},    {"/d/m.NII.nii", "/d/m.NII"},          {"/d/.gz.gz", "/d/.gz.gz"},
  };
  for (const auto& [path, kept] : typed)
    EXPECT_EQ(WithoutDoubledExtension(path), kept) << path;
}

// A save dialog shows the filter of the name it proposes: the closest
// pattern wins over a shorter one that also fits, "every file" only when
// nothing else does, case and spaces around patterns aside.
TEST(FileChoices, SaveDialogFilterFitsTheProposedName)
{
  const std::string volumes = "Meta Files (*.mha)|*.mha|NIfTI Files (*.nii;*.hdr;*.img)|*.nii;*.hdr;*.img|"
                              "GZ Files (*.gz)|*.gz|NIfTI Compressed Files (*.nii.gz)|*.nii.gz|All Files (*.*)|*.*";
  const std::string spaced = "All Files (*.*)|*.*|Meta Files (*.mha)|*.mha|DICOM Files (*.dcm) | *.dcm";
  const std::string noCatchAll = "Meta Files (*.mha)|*.mha|VTK Files (*.vtk)|*.vtk";
  const struct {
    const std::string& wildcard;
    const char* name;
    int index;
  } cases[] = {
      {volumes, "/d/ct_mask.nii.gz", 3}, {volumes, "/d/ct_mask.mha", 0}, {volumes, "/d/ct_mask.IMG", 1},
      {volumes, "/d/ct_mask.tar.gz", 2}, {volumes, "/d/ct_mask.xyz", 4}, {spaced, "scan.dcm", 2},
      {spaced, "scan.nrrd", 0},          {noCatchAll, "m.vtk", 1},       {noCatchAll, "m.png", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FilterIndexForName(c.wildcard, c.name), c.index) << c.name << " in " << c.wildcard;
}

// A folder dialog opens in the last folder used while it exists, else in the
// working folder (never in the recent files, where a typed path does
// nothing); only a dialog for a folder to save into may make a new one.
TEST(FileChoices, FolderDialogsStartInTheLastFolderUsedAndOnlySavingMakesFolders)
{
  char pattern[] = "/tmp/vexalo-folders-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const wxString used(pattern), gone = wxString(pattern) + "/removed";
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const struct {
    wxString last;
    bool save;
    wxString start;
  } cases[] = {
      {used, false, used},
      {used, true, used},
      {"", false, wxString(cwd)},
      {"", true, wxString(cwd)},
      {gone, true, wxString(cwd)},
  };
  for (const auto& c : cases) {
    const FolderDialogSetup setup = FolderDialogFor(c.last, c.save);
    EXPECT_EQ(setup.start, c.start) << c.last << (c.save ? " save" : " open");
    EXPECT_EQ((setup.style & wxDD_DIR_MUST_EXIST) == 0, c.save) << c.last;
    EXPECT_EQ(setup.style & wxDD_CHANGE_DIR, 0) << "the working folder stays";
  }
  rmdir(pattern);
}

// A save into a folder never starts in one that holds DICOM files (the series
// just read, most often), told by a name ending ".dcm" or by the "DICM" mark
// of a file of any name; it starts in the folder above. An open starts there.
TEST(FileChoices, SaveDialogsDoNotStartInAFolderOfDicomFiles)
{
  char pattern[] = "/tmp/vexalo-dicom-folders-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string top = pattern;
  const struct {
    const char* folder;
    const char* file;
    bool marked;  // the file carries the "DICM" mark
    bool dicom;
  } cases[] = {
      {"named", "slice.dcm", false, true},
      {"marked", "IM0001", true, true},
      {"notes", "notes.txt", false, false},
      {"empty", nullptr, false, false},
  };
  for (const auto& c : cases) {
    const std::string folder = top + "/" + c.folder;
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    if (c.file != nullptr) {
      std::string bytes(200, '\0');
      if (c.marked)
        bytes.replace(128, 4, "DICM");
      std::ofstream(folder + "/" + c.file, std::ios::binary) << bytes;
    }
    EXPECT_EQ(FolderHoldsDicomFiles(folder), c.dicom) << c.folder;
    EXPECT_EQ(FolderDialogFor(wxString(folder), true).start, wxString(c.dicom ? top : folder)) << c.folder;
    EXPECT_EQ(FolderDialogFor(wxString(folder), false).start, wxString(folder)) << c.folder;
  }
  std::filesystem::remove_all(top);
}

// The sentence names the file and the reason; a file that is not there is
// said to be missing, whatever a reader made of it.
TEST(FileChoices, ReadFailuresNameTheFileAndAMissingOne)
{
  char pattern[] = "/tmp/vexalo-read-failure-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string present = std::string(pattern) + "/notes.nii";
  std::FILE* file = std::fopen(present.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  const std::string noReader = "Could not create IO object for reading file x\n  Tried to create one of the following:\n";
  EXPECT_EQ(ReadFailureText(wxString(present), noReader),
            "Cannot read " + wxString(present) + ": no image reader knows this kind of file.");
  const std::string missing = std::string(pattern) + "/gone.mha";
  EXPECT_EQ(ReadFailureText(wxString(missing), noReader), "Cannot read " + wxString(missing) + ": there is no such file.");
  std::remove(present.c_str());
  rmdir(pattern);
}

// A second volume opens beside the one shown only when the two together stay
// within twice what the new one keeps, or within 512 MiB, and fit with a
// quarter GiB to spare (a failed open then keeps what was shown); else after
// the one shown has gone when only that makes room, and not at all
// otherwise. Nothing shown is nothing to let go; a machine that cannot tell
// its memory refuses nothing.
TEST(FileDispatch, ASecondVolumeFindsItsRoomOrIsRefusedWithTheFigures)
{
  const std::uint64_t MiB = std::uint64_t(1) << 20, GiB = MiB << 10, margin = GiB / 4;
  // A 1024^3 16-bit NIfTI file read slab by slab: 4 GiB of floats and a 64 MiB slab.
  const std::uint64_t kept = 4 * GiB, needed = kept + 64 * MiB;
  struct Case {
    std::uint64_t needed, kept, held, available;
    OpenRoom room;
  };
  const Case cases[] = {
      // The same size with its labels (5 GiB), or without: it goes, however much is free.
      {needed, kept, 5 * GiB, 64 * GiB, OpenRoom::AfterShownGo},
      {needed, kept, 4 * GiB, 64 * GiB, OpenRoom::AfterShownGo},
      // Together exactly twice what the new one keeps stays; a byte more goes.
      {4 * GiB, 4 * GiB, 4 * GiB, 64 * GiB, OpenRoom::BesideShown},
      {4 * GiB, 4 * GiB, 4 * GiB + 1, 64 * GiB, OpenRoom::AfterShownGo},
      // A 512^3 scan with its labels (640 MiB) stays while it fits...
      {needed, kept, 640 * MiB, 16 * GiB, OpenRoom::BesideShown},
      {needed, kept, 640 * MiB, needed + margin, OpenRoom::BesideShown},
      // ...and goes when only that makes room, or the open is refused.
      {needed, kept, 640 * MiB, needed + margin - 1, OpenRoom::AfterShownGo},
      {needed, kept, 640 * MiB, needed + margin - 640 * MiB, OpenRoom::AfterShownGo},
      {needed, kept, 640 * MiB, needed + margin - 640 * MiB - 1, OpenRoom::None},
      // Small data together stay up to 512 MiB, beyond twice what is kept
      // (a 16-bit file read whole: 100 MiB of voxels beside 200 MiB of floats).
      {300 * MiB, 200 * MiB, 212 * MiB, 16 * GiB, OpenRoom::BesideShown},
      {300 * MiB, 200 * MiB, 212 * MiB + 1, 16 * GiB, OpenRoom::AfterShownGo},
      {100 * MiB, 100 * MiB, 100 * MiB, 100 * MiB + margin - 1, OpenRoom::AfterShownGo},
      // Nothing shown: beside nothing, however large the read, while it fits.
      {12 * GiB, 4 * GiB, 0, 16 * GiB, OpenRoom::BesideShown},
      {needed, kept, 0, GiB, OpenRoom::None},
      // Memory not known: the size rule alone.
      {needed, kept, 5 * GiB, 0, OpenRoom::AfterShownGo},
      {needed, kept, 640 * MiB, 0, OpenRoom::BesideShown},
      {needed, kept, 0, 0, OpenRoom::BesideShown},
      // Sizes that saturate do not wrap round into room.
      {UINT64_MAX, UINT64_MAX, GiB, 16 * GiB, OpenRoom::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RoomToOpen(c.needed, c.kept, c.held, c.available), c.room)
        << c.needed << " " << c.kept << " " << c.held << " " << c.available;
  EXPECT_EQ(NoRoomToOpenText("scan.nii", 4 * GiB, GiB, 2 * GiB),
            "Not enough memory to open scan.nii: it needs 4.2 GiB, and 2.0 GiB are available beside the 1.0 GiB "
            "that the images shown hold.");
}

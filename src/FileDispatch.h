#pragma once
// Which opener takes a file: by its extension first and, for the imaging
// toolkit's volume formats, by what the file's header says.

#include "SystemMemory.h"

#include <cstdint>
#include <string>
#include <vector>

// Lower-cases byte by byte, as the C library's tolower does.
std::string LowerCaseBytes(std::string text);

// The text after the last '.' of the whole path (folder names included),
// lower-cased; empty when the path has no '.'.
std::string ExtensionAfterLastDot(const std::string& path);

// The same, but the whole path (lower-cased) when it has no '.'.
std::string ExtensionOrWholePath(const std::string& path);

// The extension of the file name alone (no folder part), lower-cased; empty without a '.'.
std::string FileNameExtension(const std::string& path);

bool IsMeshExtension(const std::string& extension);
// Extensions that File > Open Image and the drop handler accept as images.
bool IsImageExtension(const std::string& extension);
// Extensions that File > Open Mask accepts.
bool IsMaskExtension(const std::string& extension);
// Extensions that the colour-volume command accepts.
bool IsColourVolumeExtension(const std::string& extension);
// Picture formats whose stored resolution is not a voxel size: they get spacing 1.
bool IsPictureExtension(const std::string& extension);

// What the extension alone decides.
enum class FileRoute {
  Ignore,        // dropped file of an unknown kind
  Unrecognized,  // File > Open Image: "Unrecognized file extension"
  Mesh,
  Slide,
  OmeTiff,
  Picture,  // read through the picture reader of the video and picture openers
  Video,
  Dicom,       // RT structure set or single DICOM file
  ProbeImage,  // the imaging toolkit's header decides
};

// File > Open Image (the ".ome.tif" test included).
FileRoute RouteForOpenCommand(const std::string& path);
// A dropped file or the command-line file.
FileRoute RouteForDroppedFile(const std::string& path);

// What the header of an image file says, as far as the dispatch needs it.
enum class PixelKind { Scalar, RGB, RGBA, Vector, Other };
enum class ComponentKind { Integer, Float, Double, Other };
struct ImageFileInfo {
  unsigned dimensions = 0;
  PixelKind pixel = PixelKind::Other;
  ComponentKind component = ComponentKind::Other;
  unsigned components = 0;
  unsigned componentSize = 0;  // bytes
  bool componentSigned = false;  // a signed integer or a floating-point component
  std::vector<std::uint64_t> sizes;
};

// Largest image a volume opener accepts: 2^33 bytes (8 GiB), that size included.
constexpr std::uint64_t kImageSizeLimit = std::uint64_t(1) << 33;
// Component size x components x every axis size; saturates instead of wrapping.
std::uint64_t ImageByteCount(const ImageFileInfo& info);
bool ExceedsImageSizeLimit(const ImageFileInfo& info);

// Bytes as a person reads them: "512 bytes", "3.2 MiB", "32.0 GiB".
std::string MemorySizeText(std::uint64_t bytes);
// Empty when `needed` bytes fit in what the system can give (or that cannot
// be told), else the sentence that says so with both sizes, for `what` (say
// "The image").
std::string TooLargeForMemoryReason(const std::string& what, std::uint64_t needed);

// Where a new volume finds its memory: `needed` bytes while it is read, of
// which it keeps `kept` once shown, when the images shown hold `held` bytes
// and the system can give `available` more. Beside the images shown (so that
// a failed or cancelled open keeps what was shown) only when the two together
// stay small, within twice what the new one keeps or within 512 MiB, and fit
// in what is available; so a smaller scan than the new one may stay while
// one of the same size or larger goes. Else after the images shown have gone,
// when that alone makes room, or nowhere. A margin is kept for the views and
// the steps around the read; an `available` of 0 (not known) refuses nothing.
enum class OpenRoom { BesideShown, AfterShownGo, None };
OpenRoom RoomToOpen(std::uint64_t needed, std::uint64_t kept, std::uint64_t held, std::uint64_t available);
// Why `name` is not opened for want of memory, with the three figures.
std::string NoRoomToOpenText(const std::string& name, std::uint64_t needed, std::uint64_t held,
                             std::uint64_t available);

enum class VolumeOpener { None, File, File4D, ColorFile, ColorFile4D };

// The opener for an image file, the same for every way a file is opened. A
// file is colour only when its header says its pixels are (RGB, RGBA, or a
// vector of 3 or 4 components, as a vector intent or a fifth axis gives it);
// a scalar file with four axes is a time series whatever its number of frames.
VolumeOpener ChooseVolumeOpener(const ImageFileInfo& info);

// With an image shown, a dropped file opens as an image without asking when
// it is colour, floating point or a vector of three bytes; anything else (a
// label map, typically) may be a mask, so the user is asked.
bool OpensAsImageWithoutAsking(const ImageFileInfo& info);

// A colour file of at least three axes whose third axis holds three 1-byte
// planes: its planes are the red, green and blue of one slice.
bool IsThreePlaneColourFile(const ImageFileInfo& info);

// The reason in a reader's error text, as part of one plain sentence: the
// list of readers tried and the text's line breaks dropped, "no image reader
// knows this kind of file" when none took it; no full stop at the end.
std::string PlainReadError(const std::string& text);

// A name to save a mask under that is none of the files there: the image's
// name with "_mask" before its extension (".nii.gz" for images that are not
// volume files), numbered when that name is taken. Empty without an image path.
std::string ProposedMaskName(const std::string& imagePath);

// The place, among the filters of a file dialog's wildcard ("Label|*.a;*.b|..."),
// of the one whose pattern fits `name` most closely ("*.nii.gz" before "*.gz"),
// so that the filter shown agrees with the name proposed. A filter of every
// file ("*.*") is taken only when no other fits; 0 when none does.
int FilterIndexForName(const std::string& wildcard, const std::string& name);

// The path with an extension typed twice said once: "a.nii.gz.gz" and
// "a.nii.gz.nii.gz" become "a.nii.gz", "a.mha.mha" becomes "a.mha".
std::string WithoutDoubledExtension(const std::string& path);

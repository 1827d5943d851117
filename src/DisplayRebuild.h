#pragma once
// What a display rebuild (MyFrame::OpenImage, MyFrame::OpenImageRGB) renews.
// Whatever a caller does not name stays as it was, so a filter's rebuild keeps
// the user's zoom, pan, prompts and per-label grey ranges unless it says
// otherwise, and nothing outlives the one call.

enum class Rebuild : unsigned {
  Keep = 0,
  // New slice and 3-D cameras; the picks, the fly-through path, the grey
  // thresholds and the colour window start again.
  NewViews = 1u << 0,
  // The slice scroll bars go to the middle of the new volume.
  NewScrollBars = 1u << 1,
  // The mask is not shown over the new image and its label meshes go (the
  // image is a new one the mask may not fit).
  DropMask = 1u << 2,
  // The shape surfaces and their outlines are removed.
  DropSurfaces = 1u << 3,
  // The grey window and level are taken from the image's range (the colour
  // rebuild has no grey window and ignores it).
  NewGreyWindow = 1u << 4,
  // The mask is not shown over the image and its label meshes go, but it
  // stays the main image's mask: the pages that show the second image or a
  // compare image hide it, the registration still uses it, and the Main page
  // shows it again.
  HideMask = 1u << 5,
  // A newly opened image: everything starts again.
  NewImage = NewViews | NewScrollBars | DropMask | DropSurfaces | NewGreyWindow,
};

constexpr Rebuild operator|(Rebuild a, Rebuild b)
{
  return static_cast<Rebuild>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// True when `options` names every part of `part`.
constexpr bool Renews(Rebuild options, Rebuild part)
{
  return (static_cast<unsigned>(options) & static_cast<unsigned>(part)) == static_cast<unsigned>(part);
}

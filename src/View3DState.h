#pragma once
// State of the 3D view that only its own files use: the interaction style,
// the lights, the render-pass chain of the effects, and the 8-bit and RGBA
// volumes that the volume rendering is made of.

#include "Vexalo.h"

#include <itkRGBAPixel.h>

#include <vtkActor.h>
#include <vtkCameraPass.h>
#include <vtkLight.h>
#include <vtkRenderPass.h>
#include <vtkShadowMapPass.h>
#include <vtkSmartPointer.h>
#include <vtkWeakPointer.h>

#include <wx/timer.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class DepthOrder;
class ImagesLetGo;
class MeshPieceCutter;
class MouseInteractorStylePP;
class VolumeRendering;

struct MyFrame::View3DState {
  using ByteVolume = itk::Image<unsigned char, 3>;
  using ByteVolume4D = itk::Image<unsigned char, 4>;
  using RGBAVolume = itk::Image<itk::RGBAPixel<unsigned char>, 3>;
  using RGBAVolume4D = itk::Image<itk::RGBAPixel<unsigned char>, 4>;

  View3DState();
  ~View3DState();

  std::unique_ptr<VolumeRendering> volumeRenderer;
  vtkSmartPointer<MouseInteractorStylePP> style;

  // Lights: which are wanted, and the objects last added to the 3D renderer.
  bool cameraLightOn = true, topLightOn = false, skyLightOn = false, diagonalLightOn = false;
  vtkSmartPointer<vtkLight> cameraLight, skyLight, topLight, diagonalLight;

  // Shadow chain, kept while shadows are on.
  vtkSmartPointer<vtkShadowMapPass> shadowMapPass;
  vtkSmartPointer<vtkCameraPass> shadowCameraPass;

  // Data of the volume: the 8-bit copy of the grey image (and of its series),
  // or the mask itself for "Mask"; the RGBA volume of the colour presets.
  ByteVolume::Pointer volumeImage;
  ByteVolume4D::Pointer volumeImage4D;
  std::unique_ptr<ImageConnector<ByteVolume>> volumeConnector;
  bool volumeFromMask = false;  // the volume shows the mask connector's output
  RGBAVolume::Pointer rgbaVolume;
  RGBAVolume4D::Pointer rgbaVolume4D;
  std::unique_ptr<ImageConnector<RGBAVolume>> rgbaConnector;
  // What the 8-bit copy and the RGBA volume were made of (the images, when
  // they last changed, the settings their voxels follow): while the data has
  // the same stamp, the copy is shown again instead of being made anew.
  std::vector<std::uint64_t> volumeImageMadeOf, rgbaVolumeMadeOf;

  // The mesh the shape actors show (UpdateShape's argument) and whether it
  // came with per-vertex colours (the array "Colors").
  vtkSmartPointer<vtkPolyData> shownMesh;
  bool meshColours = false;
  // The shown mesh in back-to-front order, while the shape is drawn
  // translucent; the 3D renderer it follows, which sorts it again before a
  // draw once its camera has turned, and the tag of that observer.
  std::unique_ptr<DepthOrder> depthOrder;
  vtkWeakPointer<vtkRenderer> depthOrderRenderer;
  unsigned long depthOrderTag = 0;
  // A draw of the 3D view waits for the events already queued (slice steps).
  bool renderQueued = false;
  // Views whose draw waits for a later turn of the main loop, one drawn a
  // turn in their order (the timer gives the turns): a step draws the view
  // it changed at once and leaves the others, whose cross lines or colours
  // follow it, to the turns after.
  std::array<bool, 4> drawQueued{};
  std::unique_ptr<wxTimer> drawTurn;

  // The shape drawn as pieces when it has many triangles: the mesh they are
  // cut from (the shape mapper's input) as it was then, its cutter while
  // pieces are left to cut, and one actor of its own for each piece cut,
  // holding the buffers the view built for it. A draw of the 3D view goes
  // through the pieces one per turn of the main loop: `next` is the piece the
  // next turn draws, `again` asks for a new draw from the first piece (the
  // scene changed meanwhile), and the timer gives the turns. A translucent
  // shape's pieces are cut from its mesh in back-to-front order and blended
  // over what is drawn in that order, through `blendInOrder`. The pieces a
  // draw lets go of wait in `letGoAfterDraw` for the next turn, which frees
  // them beside the window.
  struct ShapePieces {
    vtkSmartPointer<vtkPolyData> source;
    vtkMTimeType sourceTime = 0;
    std::unique_ptr<MeshPieceCutter> cutter;
    std::vector<vtkSmartPointer<vtkActor>> actors;
    bool drawing = false, again = false;
    size_t next = 0;
    std::unique_ptr<wxTimer> turn;
    vtkSmartPointer<vtkRenderPass> blendInOrder;
    std::unique_ptr<ImagesLetGo> letGoAfterDraw;
  };
  ShapePieces shapePieces;

  // The output image of the volume connector (the mask connector's for "Mask"), or null.
  vtkImageData* VolumeData(const MyFrame& f) const;
};

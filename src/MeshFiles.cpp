/*
 * Loads surface meshes in a separate reader process and saves them shifted, merged and wound
 * outward, with helpers for per-vertex data files and id lists. ReadMeshFile checks the file,
 * sends path and extension to the job named "mesh", and gets the mesh back as legacy-format bytes;
 * ReadMeshJob is the other end of that exchange, so both must agree on the order of the request's
 * texts. The cell lists are checked on both sides of the passage. WriteMeshFile works on its own
 * copy, in a fixed order: shift, merge coincident points, orient, compute normals where the format
 * takes them, then write. Formats without labels then get one file per label, cut out by
 * LabelPart.
 */
#include "MeshFiles.h"

#include "ChildProcess.h"
#include "FilterAbort.h"
#include "MeshExport.h"

#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkCleanPolyData.h>
#include <vtkIdList.h>
#include <vtkMapper.h>
#include <vtkOBJReader.h>
#include <vtkOBJWriter.h>
#include <vtkPLYReader.h>
#include <vtkPLYWriter.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <vtkPolyDataReader.h>
#include <vtkPolyDataWriter.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSTLReader.h>
#include <vtkSTLWriter.h>
#include <vtkVRMLImporter.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLPolyDataWriter.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

std::string MeshFileExtension(const std::string& path)
{
  // Only the last dot counts, wherever it stands: "a/b.old.stl" gives "stl", while "dir.v2/mesh"
  // gives "v2/mesh", which then matches no mesh format.
  const auto dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(dot + 1);
}

namespace {

bool Readable(const std::string& path)
{
  // Nothing is read, so an empty file counts as readable. WriteMeshFile also uses this after
  // writing, to see that the file is really there.
  std::ifstream in(path, std::ios::binary);
  return in.good();
}

// A binary STL file holds an 80-byte header, a triangle count and 50 bytes
// a triangle. The toolkit's reader allocates for the count before reading, so
// a count larger than the file can hold is refused here. A file of text only
// is read as a text STL file, which the reader grows as it goes.
// The PLY reader frees a face list it never read when the face element has
// no list of vertex indices, so such files are refused before it sees them.
bool PlyFacesListed(const std::string& path, std::string& error)
{
  // Only the header is examined. It is text even when the data after it are binary, so reading by
  // lines works for both kinds of PLY file.
  std::ifstream in(path, std::ios::binary);
  std::string line, element;
  bool faces = false, listed = false;
  // The line limit ends the search in a file that never says "end_header"; what was found up to
  // then decides.
  for (int lines = 0; lines < 100000 && std::getline(in, line); ++lines) {
    std::istringstream words(line);
    std::string word;
    // Extraction by words drops a trailing carriage return, so headers with either kind of line
    // ending match. A blank line leaves the word empty and is passed over.
    words >> word;
    if (word == "end_header")
      break;
    if (word == "element") {
      long long count = 0;
      words >> element >> count;
      // `element` lives outside the loop, so the property lines that follow are credited to the
      // element named last. A face element counted as 0 needs no list.
      faces = faces || (element == "face" && count > 0);
    } else if (word == "property" && element == "face") {
      std::string kind, countType, itemType, name;
      words >> kind >> countType >> itemType >> name;
      // "property list uchar int vertex_indices" fills the four words in turn. A scalar property
      // such as "property float quality" has another kind and leaves the name empty, so it cannot
      // match.
      listed = listed || (kind == "list" && (name == "vertex_indices" || name == "vertex_index"));
    }
  }
  if (faces && !listed) {
    error = "The mesh reader failed on " + path +
            ": its faces carry no list of vertex indices. The file is damaged or of a kind the reader cannot "
            "handle; nothing was opened.";
    return false;
  }
  return true;
}

// Decides between text and binary by the bytes themselves, not by the leading word, then compares
// the promised triangle count with the real file size.
bool BinaryStlCountFits(const std::string& path, std::string& error)
{
  // Opening at the end makes the first position read the file's size; the stream is then taken
  // back to the start.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  in.seekg(0);
  char head[512] = {};
  in.read(head, sizeof head);
  // A file shorter than the buffer is read in part, so only the bytes that arrived are judged. An
  // empty file has none and passes as text.
  const std::streamsize got = in.gcount();
  bool text = true;
  for (std::streamsize i = 0; i < got && text; ++i) {
    const unsigned char c = static_cast<unsigned char>(head[i]);
    // One byte outside printable ASCII and the usual white space is enough to make the file
    // binary.
    text = (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  }
  if (text)
    return true;
  uint32_t count = 0;
  if (size >= 84) {
    // A short first read leaves the stream in a failed state, in which reading the count would
    // fail too, so the state is cleared first.
    in.clear();
    in.seekg(80);
    unsigned char bytes[4] = {};
    in.read(reinterpret_cast<char*>(bytes), 4);
    // The count is put together byte by byte, lowest first, so the machine's own byte order does
    // not matter: 02 01 00 00 gives 2 + 256 = 258.
    count = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  }
  // The product is taken in 64 bits because 50 times a large 32-bit count would wrap and look
  // small. A file of 184 bytes can hold two triangles (84 + 100); a count of three needs 234 and
  // is refused. Extra bytes at the end are allowed. Below 84 bytes the count was never read and is
  // reported as 0.
  if (size < 84 || 84 + 50 * static_cast<int64_t>(count) > size) {
    error = "The STL file is damaged or cut short: it promises " + std::to_string(count) +
            " triangles in " + std::to_string(size) + " bytes.";
    return false;
  }
  return true;
}

vtkSmartPointer<vtkPolyData> ReadVrml(const std::string& path)
{
  auto importer = vtkSmartPointer<vtkVRMLImporter>::New();
  // The importer fills a renderer of its own; nothing is drawn.
  auto window = vtkSmartPointer<vtkRenderWindow>::New();
  window->OffScreenRenderingOn();
  importer->SetRenderWindow(window);
  importer->SetFileName(path.c_str());
  importer->Update();
  vtkRenderer* renderer = importer->GetRenderer();
  if (renderer == nullptr)
    return nullptr;
  vtkActorCollection* actors = renderer->GetActors();
  actors->InitTraversal();
  // Only the first actor of the scene is taken; further shapes in the file are not read. A scene
  // with no actor, or one whose mapper input is no polygon mesh, gives null, which
  // ReadMeshFileHere reports as a file without a mesh.
  vtkActor* first = actors->GetNextActor();
  if (first == nullptr || first->GetMapper() == nullptr)
    return nullptr;
  vtkPolyData* mesh = vtkPolyData::SafeDownCast(first->GetMapper()->GetInput());
  if (mesh == nullptr)
    return nullptr;
  auto copy = vtkSmartPointer<vtkPolyData>::New();
  // The copy owns its arrays, so it does not depend on the importer, window and renderer that go
  // away on return.
  copy->DeepCopy(mesh);
  return copy;
}

template <typename Reader>
vtkSmartPointer<vtkPolyData> ReadWith(const std::string& path)
{
  auto reader = vtkSmartPointer<Reader>::New();
  reader->SetFileName(path.c_str());
  reader->Update();
  // The smart pointer takes its own reference to the output, which keeps the mesh alive once the
  // reader is destroyed on return.
  vtkSmartPointer<vtkPolyData> mesh = reader->GetOutput();
  return mesh;
}

std::string FormatNumber(double value)
{
  std::ostringstream text;
  // The classic locale keeps the decimal point a point and puts no separators between thousands,
  // whatever the program's global locale. The stream's default of six significant digits applies:
  // 123.456789 becomes "123.457".
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

}  // namespace

namespace {

// Reads the file in this process; `e` is its known extension.
vtkSmartPointer<vtkPolyData> ReadMeshFileHere(const std::string& path, const std::string& e, std::string& error)
{
  // An extension outside the first four goes to the PLY reader, so the caller must have checked
  // it, as ReadMeshFile does before sending the request. Failures end as a null mesh with a reason
  // in `error`, exceptions from the readers included.
  vtkSmartPointer<vtkPolyData> mesh;
  try {
    if (e == "stl")
      mesh = ReadWith<vtkSTLReader>(path);
    else if (e == "obj")
      mesh = ReadWith<vtkOBJReader>(path);
    else if (e == "vtp")
      mesh = ReadWith<vtkXMLPolyDataReader>(path);
    else if (e == "wrl")
      mesh = ReadVrml(path);
    else
      mesh = ReadWith<vtkPLYReader>(path);
  } catch (const std::exception& ex) {
    error = std::string("Exception occurred: ") + ex.what();
    return nullptr;
  } catch (...) {
    error = "An unknown error occurred.";
    return nullptr;
  }
  // The readers can hand back an empty mesh without throwing, so a mesh without points is treated
  // as a failure.
  if (!mesh || mesh->GetNumberOfPoints() == 0) {
    error = "The file holds no mesh: " + path;
    return nullptr;
  }
  return mesh;
}

const ChildReader kMeshReader{"mesh reader", "the mesh file"};

// One cell list of MeshCellsSound; `corners` is the least number of points a
// cell of the list has.
bool CellListSound(vtkCellArray* cells, vtkIdType points, double corners)
{
  if (cells == nullptr)
    return true;
  vtkDataArray* offsets = cells->GetOffsetsArray();
  vtkDataArray* ids = cells->GetConnectivityArray();
  if (offsets == nullptr || ids == nullptr || offsets->GetNumberOfComponents() != 1 || ids->GetNumberOfComponents() != 1)
    return false;
  const vtkIdType count = offsets->GetNumberOfTuples();
  const vtkIdType used = ids->GetNumberOfTuples();
  // Without offsets there are no cells, so leftover point ids would belong to none.
  if (count == 0)
    return used == 0;
  // With the first offset at 0, the last at the number of ids and every step upward in between, no
  // cell can reach outside the id array.
  if (offsets->GetTuple1(0) != 0 || offsets->GetTuple1(count - 1) != static_cast<double>(used))
    return false;
  for (vtkIdType c = 1; c < count; ++c)
    if (offsets->GetTuple1(c) - offsets->GetTuple1(c - 1) < corners)
      return false;
  for (vtkIdType i = 0; i < used; ++i) {
    const double id = ids->GetTuple1(i);
    // Written as a negated range test so that a value that is not a number fails as well.
    if (!(id >= 0 && id < static_cast<double>(points)))
      return false;
  }
  return true;
}

}  // namespace

bool MeshCellsSound(vtkPolyData* mesh)
{
  const vtkIdType points = mesh->GetNumberOfPoints();
  // The least sizes are one point for a vertex cell, two for a line and three for a polygon or a
  // triangle strip.
  return CellListSound(mesh->GetVerts(), points, 1) && CellListSound(mesh->GetLines(), points, 2) &&
         CellListSound(mesh->GetPolys(), points, 3) && CellListSound(mesh->GetStrips(), points, 3);
}

namespace {

const char* const kDamagedCells =
    ": its faces name points the file does not hold or are cut short. The file is damaged; nothing was opened.";

// The mesh in the toolkit's binary legacy form, which the parent reads back
// with a reader that only ever sees what this program wrote.
std::string MeshBytes(vtkPolyData* mesh)
{
  auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
  writer->SetInputData(mesh);
  writer->SetFileTypeToBinary();
  writer->WriteToOutputStringOn();
  // A failed write throws instead of returning an empty string, which would otherwise look like a
  // mesh that arrived.
  if (!writer->Write())
    throw std::runtime_error("The mesh could not be passed on.");
  return writer->GetOutputStdString();
}

vtkSmartPointer<vtkPolyData> MeshOfBytes(const std::string& bytes)
{
  auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
  reader->ReadFromInputStringOn();
  // The bytes are binary and may contain zeros, so they are passed as a string with its length,
  // not as a C string.
  reader->SetInputString(bytes);
  reader->Update();
  vtkSmartPointer<vtkPolyData> mesh = reader->GetOutput();
  return mesh;
}

}  // namespace

namespace {

// In the reader: the file named by the request, in the toolkit's binary legacy form.
void ReadMeshJob(RequestArgs& args, ChildStream& out, SharedBlock&, std::atomic<long>& progress)
{
  // The two texts are taken in the order ReadMeshFile put them in: path first, extension second.
  const std::string path = args.Text(), e = args.Text();
  progress = 0;
  std::string why;
  vtkSmartPointer<vtkPolyData> mesh = ReadMeshFileHere(path, e, why);
  if (!mesh)
    throw std::runtime_error(why);
  // The cells are checked before MeshBytes, because writing the mesh goes through its cell lists.
  if (!MeshCellsSound(mesh))
    throw std::runtime_error("The mesh reader failed on " + path + kDamagedCells);
  out.Text(MeshBytes(mesh));
}

}  // namespace

std::vector<ReaderJobEntry> MeshReaderJobs()
{
  // The name must stay the same as the one ReadMeshFile gives its ReaderRequest.
  return {{"mesh", &ReadMeshJob}};
}

bool MeshFileFitsReaders(const std::string& path, std::string& error)
{
  const std::string e = MeshFileExtension(path);
  // The readers report a missing file only through their own error output.
  if (!Readable(path)) {
    error = "Cannot read " + path;
    return false;
  }
  if (e == "stl" && !BinaryStlCountFits(path, error))
    return false;
  if (e == "ply" && !PlyFacesListed(path, error))
    return false;
  return true;
}

// The toolkit's mesh readers end the process on some damaged files, so the
// file is read in the reader process and only the mesh comes back.
vtkSmartPointer<vtkPolyData> ReadMeshFile(const std::string& path, std::string& error)
{
  error.clear();
  const std::string e = MeshFileExtension(path);
  // The comparison is case-sensitive, so "mesh.STL" is refused here, before any file is opened or
  // process asked.
  if (e != "stl" && e != "obj" && e != "vtp" && e != "wrl" && e != "ply") {
    error = "Unrecognized mesh file extension";
    return nullptr;
  }
  if (!MeshFileFitsReaders(path, error))
    return nullptr;
  std::string bytes;
  // Fills `bytes` by reference while RunInReader runs; the string is parsed only after that call
  // has succeeded.
  auto collect = [&](ParentStream& in) { return in.Text(bytes, std::numeric_limits<uint64_t>::max()); };
  ReaderRequest request("mesh");
  request.Text(path);
  request.Text(e);
  ChildFailure failure;
  if (!RunInReader(request, nullptr, collect, {path}, kMeshReader, failure)) {
    error = failure.text;
    return nullptr;
  }
  vtkSmartPointer<vtkPolyData> mesh = MeshOfBytes(bytes);
  // The same two conditions were tested in the reader process; they are tested again on the mesh
  // rebuilt here, as this is the object callers will look cells up in.
  if (!mesh || mesh->GetNumberOfPoints() == 0) {
    error = "The file holds no mesh: " + path;
    return nullptr;
  }
  if (!MeshCellsSound(mesh)) {
    error = "The mesh reader failed on " + path + kDamagedCells;
    return nullptr;
  }
  return mesh;
}

// Points are written in mesh order, so the point ids of the cells serve unchanged as indices into
// the coordinate list. A null mesh gives a complete shape with both lists empty.
std::string VrmlShapeText(vtkPolyData* mesh)
{
  std::ostringstream out;
  out << "#VRML V2.0 utf8\n"
      << "Transform { children [ Shape {\n"
      << "appearance Appearance { material Material {\n"
      << "ambientIntensity 0.2\n"
      << "diffuseColor 1.000 1.000 0.000\n"
      << "specularColor 0.1 0.1 0.1\n"
      << "emissiveColor 0 0 0\n"
      << "shininess     0.2\n"
      << "transparency  0.200\n"
      << "} }\n"
      << "geometry IndexedFaceSet {\n"
      << "coord Coordinate { point [\n";
  if (mesh != nullptr) {
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
      double p[3];
      mesh->GetPoint(i, p);
      out << FormatNumber(p[0]) << " " << FormatNumber(p[1]) << " " << FormatNumber(p[2]) << ",\n";
    }
  }
  out << "] }\n"
      << "coordIndex [\n";
  if (mesh != nullptr) {
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
      mesh->GetCellPoints(c, ids);
      // Cells of fewer than three points are no faces.
      if (ids->GetNumberOfIds() < 3)
        continue;
      // The first three corners make the face and -1 ends it: a cell over points 4, 7, 9 becomes
      // "4, 7, 9, -1,". The mesh should therefore come in triangles, as OrientedLabelSurfaces
      // delivers it.
      out << ids->GetId(0) << ", " << ids->GetId(1) << ", " << ids->GetId(2) << ", -1,\n";
    }
  }
  out << "]\n"
      << "}\n"
      << "} ] }\n";
  return out.str();
}

namespace {

// An ASCII PLY file: each vertex with its normal (and its colour when the
// points carry one of three bytes), each face with its corners and, when the
// cells carry one, its label as the face property "label".
bool WritePly(const std::string& path, vtkPolyData* mesh)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out)
    return false;
  out.imbue(std::locale::classic());
  // Nine significant digits are enough to bring a 32-bit float back exactly.
  out.precision(9);
  vtkDataArray* normals = mesh->GetPointData()->GetNormals();
  vtkDataArray* scalars = mesh->GetPointData()->GetScalars();
  const bool colours = scalars != nullptr && scalars->GetNumberOfComponents() == 3 &&
                       scalars->GetDataType() == VTK_UNSIGNED_CHAR;
  vtkDataArray* labels = mesh->GetCellData()->GetArray(kMeshLabelArray);
  const vtkIdType faces = mesh->GetNumberOfPolys();
  // Cell data are numbered through vertex cells, then lines, then polygons. With two vertex cells
  // and one line, the first polygon's label is at index 3.
  const vtkIdType first = mesh->GetNumberOfVerts() + mesh->GetNumberOfLines();
  // A label array too short to reach the last polygon is left out altogether. This must be settled
  // before the header, which announces the label property only if every face line will carry one.
  if (labels != nullptr && labels->GetNumberOfTuples() < first + faces)
    labels = nullptr;
  out << "ply\nformat ascii 1.0\ncomment written by Vexalo\n"
      << "element vertex " << mesh->GetNumberOfPoints() << "\n"
      << "property float x\nproperty float y\nproperty float z\n";
  if (normals != nullptr)
    out << "property float nx\nproperty float ny\nproperty float nz\n";
  if (colours)
    out << "property uchar red\nproperty uchar green\nproperty uchar blue\n";
  out << "element face " << faces << "\n"
      << "property list uchar int vertex_indices\n";
  if (labels != nullptr)
    out << "property int label\n";
  out << "end_header\n";
  // The values of a line must follow the order of the properties in the header: position, normal,
  // colour.
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
    double p[3];
    mesh->GetPoint(i, p);
    out << p[0] << " " << p[1] << " " << p[2];
    if (normals != nullptr) {
      double n[3];
      normals->GetTuple(i, n);
      out << " " << n[0] << " " << n[1] << " " << n[2];
    }
    if (colours)
      for (int c = 0; c < 3; ++c)
        out << " " << static_cast<int>(scalars->GetComponent(i, c));
    out << "\n";
  }
  auto ids = vtkSmartPointer<vtkIdList>::New();
  vtkCellArray* polys = mesh->GetPolys();
  polys->InitTraversal();
  for (vtkIdType cell = first; polys->GetNextCell(ids); ++cell) {
    // The corner count leads the line, as the list property demands: a triangle over points 0, 1,
    // 2 with label 5 reads "3 0 1 2 5".
    out << ids->GetNumberOfIds();
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k)
      out << " " << ids->GetId(k);
    if (labels != nullptr)
      out << " " << static_cast<int>(labels->GetTuple1(cell));
    out << "\n";
  }
  // Closing flushes what is still buffered, so the test that follows also catches a disk that
  // filled up at the end.
  out.close();
  return static_cast<bool>(out);
}

// The cells of one label, with only the points they use.
vtkSmartPointer<vtkPolyData> LabelPart(vtkPolyData* mesh, int label)
{
  // The mesh must carry the label array. WriteMeshFile calls this only after MeshLabels found more
  // than one label in it.
  vtkDataArray* labels = mesh->GetCellData()->GetArray(kMeshLabelArray);
  auto part = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  part->GetPointData()->CopyAllocate(mesh->GetPointData());
  part->GetCellData()->CopyAllocate(mesh->GetCellData());
  // Maps old point ids to new ones, -1 meaning not copied yet. If the first triangle of the label
  // uses points 10, 12, 15 they become 0, 1, 2; a neighbour over 12, 15, 20 becomes 1, 2, 3, so
  // the shared edge stays shared.
  std::vector<vtkIdType> map(static_cast<size_t>(mesh->GetNumberOfPoints()), -1);
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  auto ids = vtkSmartPointer<vtkIdList>::New();
  const vtkIdType first = mesh->GetNumberOfVerts() + mesh->GetNumberOfLines();
  vtkCellArray* cells = mesh->GetPolys();
  cells->InitTraversal();
  for (vtkIdType cell = first; cells->GetNextCell(ids); ++cell) {
    if (static_cast<int>(labels->GetTuple1(cell)) != label)
      continue;
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k) {
      vtkIdType& to = map[static_cast<size_t>(ids->GetId(k))];
      if (to < 0) {
        to = points->InsertNextPoint(mesh->GetPoint(ids->GetId(k)));
        part->GetPointData()->CopyData(mesh->GetPointData(), ids->GetId(k), to);
      }
      // `ids` is the function's own list, filled afresh for the next cell, so renumbering it
      // leaves the source mesh alone.
      ids->SetId(k, to);
    }
    const vtkIdType id = polys->InsertNextCell(ids);
    // The part holds polygons only, so the id within `polys` is also the cell data index.
    part->GetCellData()->CopyData(mesh->GetCellData(), cell, id);
  }
  part->SetPoints(points);
  part->SetPolys(polys);
  return part;
}

// One file in the format `e` of a mesh whose normals are made.
bool WriteOneMesh(const std::string& path, const std::string& e, vtkPolyData* mesh)
{
  // The last branch takes whatever is left as "obj", so `e` must be one of the five extensions
  // WriteMeshFile accepts. Existing files are overwritten.
  if (e == "wrl") {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
      return false;
    out << VrmlShapeText(mesh);
    out.close();
    return static_cast<bool>(out);
  }
  if (e == "ply")
    return WritePly(path, mesh);
  int written = 0;
  if (e == "vtp") {
    auto writer = vtkSmartPointer<vtkXMLPolyDataWriter>::New();
    writer->SetInputData(mesh);
    writer->SetFileName(path.c_str());
    writer->SetDataModeToAscii();
    written = writer->Write();
  } else if (e == "stl") {
    auto writer = vtkSmartPointer<vtkSTLWriter>::New();
    writer->SetInputData(mesh);
    writer->SetFileName(path.c_str());
    writer->SetFileTypeToASCII();
    written = writer->Write();
  } else {
    auto writer = vtkSmartPointer<vtkOBJWriter>::New();
    writer->SetInputData(mesh);
    writer->SetFileName(path.c_str());
    written = writer->Write();
  }
  // The toolkit's writers return 1 on success and 0 on failure.
  return written == 1;
}

}  // namespace

bool WriteMeshFile(const std::string& path, vtkPolyData* mesh, const double shift[3], std::string& error,
                   std::vector<std::string>* labelFiles)
{
  error.clear();
  if (labelFiles != nullptr)
    labelFiles->clear();
  if (mesh == nullptr) {
    error = "There is no mesh to save.";
    return false;
  }
  const std::string e = MeshFileExtension(path);
  if (e != "wrl" && e != "vtp" && e != "stl" && e != "obj" && e != "ply") {
    error = "Unrecognized mesh file extension: " + path;
    return false;
  }
  auto copy = vtkSmartPointer<vtkPolyData>::New();
  // The shift is applied to a deep copy, which leaves the caller's points where they are.
  copy->DeepCopy(mesh);
  if (vtkPoints* points = copy->GetPoints()) {
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i) {
      double p[3];
      points->GetPoint(i, p);
      for (int d = 0; d < 3; ++d)
        p[d] += shift[d];
      points->SetPoint(i, p);
    }
  }
  // Points that coincide (along the seams between pieces of a surface) are
  // written once, so that readers that do not merge them find a closed surface.
  auto merged = vtkSmartPointer<vtkCleanPolyData>::New();
  merged->SetInputData(copy);
  merged->PointMergingOn();
  merged->ToleranceIsAbsoluteOn();
  // With a tolerance of zero only points with identical coordinates merge. This has to come before
  // the orientation, which finds neighbouring triangles by the point ids they share.
  merged->SetAbsoluteTolerance(0.0);
  // Cells keep their kind: a polygon that loses corners in the merging is not turned into a line
  // or a point.
  merged->ConvertPolysToLinesOff();
  merged->ConvertLinesToPointsOff();
  merged->ConvertStripsToPolysOff();
  // A cancelled save stops in the merging or after it.
  filterabort::Watch(merged, 0.0, 0.3);
  merged->Update();
  filterabort::Check(0.3);
  // Other programs take the winding for the outside and each edge for the
  // seam of two faces: the surfaces are split where more meet and wound outward.
  vtkSmartPointer<vtkPolyData> oriented =
      OrientedLabelSurfaces(merged->GetOutput(), nullptr, [](double done) { filterabort::Check(0.3 + 0.3 * done); });
  filterabort::Check(0.6);
  vtkSmartPointer<vtkPolyData> written = oriented;
  // The VRML layout has no place for normals, so that format is written straight from the oriented
  // surface.
  if (e != "wrl") {
    vtkSmartPointer<vtkPolyDataNormals> normals = UnsplitPointNormals(oriented);
    filterabort::Watch(normals, 0.6, 0.65);
    normals->Update();
    filterabort::Check(0.65);
    // Holding the output keeps it alive after the filter goes out of scope at the end of this
    // block.
    written = normals->GetOutput();
  }
  // The writers report failures only through their own error output and the result.
  if (!WriteOneMesh(path, e, written) || !Readable(path)) {
    error = "Cannot write " + path;
    return false;
  }
  // Formats that keep no label get a file per label beside the whole mesh.
  const std::vector<int> labels = MeshLabels(written);
  // With a single label the extra file would only repeat the whole mesh.
  if ((e == "stl" || e == "obj" || e == "wrl") && labels.size() > 1) {
    filterabort::Check(0.8);
    size_t done = 0;
    for (int label : labels) {
      const std::string name = LabelMeshFileName(path, label);
      if (!WriteOneMesh(name, e, LabelPart(written, label)) || !Readable(name)) {
        error = "Cannot write " + name;
        return false;
      }
      // A name is added once its file is written and found readable, so after a failure the list
      // holds just the label files finished before it.
      if (labelFiles != nullptr)
        labelFiles->push_back(name);
      // The count is raised before the division, so the last file brings the share to 1. With four
      // labels the first one gives 0.8 + 0.2 * 1 / 4 = 0.85.
      filterabort::Check(0.8 + 0.2 * static_cast<double>(++done) / static_cast<double>(labels.size()));
    }
  }
  return true;
}

vtkSmartPointer<vtkPolyDataNormals> UnsplitPointNormals(vtkPolyData* mesh)
{
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputData(mesh);
  // Splitting would duplicate points along sharp edges, which would undo the merging done in
  // WriteMeshFile and change the point numbering.
  normals->SplittingOff();
  normals->ConsistencyOn();
  // Auto orientation stays off, as does flipping below, so which side is outside comes from the
  // winding the mesh arrives with; WriteMeshFile has OrientedLabelSurfaces settle that first.
  normals->AutoOrientNormalsOff();
  normals->ComputePointNormalsOn();
  normals->ComputeCellNormalsOff();
  normals->FlipNormalsOff();
  normals->NonManifoldTraversalOn();
  return normals;
}

// The result has one entry per point and is shaped to be the `used` argument of ReadMeshData. A
// null mesh gives an empty vector.
std::vector<bool> VerticesUsedByCells(vtkPolyData* mesh)
{
  std::vector<bool> used;
  if (mesh == nullptr)
    return used;
  const vtkIdType n = mesh->GetNumberOfPoints();
  used.assign(static_cast<size_t>(n), false);
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
    mesh->GetCellPoints(c, ids);
    // At most three corners are marked, the same three that VrmlShapeText writes for a face;
    // vertex cells and lines mark the one or two they have.
    const vtkIdType corners = std::min<vtkIdType>(3, ids->GetNumberOfIds());
    for (vtkIdType k = 0; k < corners; ++k) {
      const vtkIdType id = ids->GetId(k);
      if (id >= 0 && id < n)
        used[static_cast<size_t>(id)] = true;
    }
  }
  return used;
}

bool ReadMeshData(const std::string& path, const std::vector<bool>& used, MeshDataValues& result, std::string& error)
{
  error.clear();
  result = MeshDataValues();
  // The length of `used` stands for the number of vertices, so vertices the file does not reach
  // keep 0.
  result.values.assign(used.size(), 0.0f);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "Cannot read " + path;
    return false;
  }
  char header[256];
  // The header is read only to get past it; its content is not looked at.
  if (!in.read(header, sizeof header)) {
    error = "The mesh data file is shorter than its header: " + path;
    return false;
  }
  unsigned char bytes[8];
  // Only complete values count: 20 bytes after the header give two values, and the last four bytes
  // are ignored.
  while (in.read(reinterpret_cast<char*>(bytes), 8)) {
    // Little-endian on disk, whatever the machine's order.
    std::uint64_t bits = 0;
    // Running from the last byte to the first puts byte 7 on top. Six zero bytes followed by F0 3F
    // give 0x3FF0000000000000, which is 1.0.
    for (int b = 7; b >= 0; --b)
      bits = (bits << 8) | bytes[b];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Counted before the bounds test, so the surplus is included: ten values for eight vertices
    // leave 10 here and eight stored, and a caller can tell that the sizes differ.
    const size_t i = result.valuesInFile++;
    if (i >= used.size())
      continue;  // more values than vertices: the surplus has nowhere to go
    result.values[i] = static_cast<float>(value);
    // Zero counts as no value, and a vertex outside every cell does not widen the range, though
    // its value is stored. For 5, 0, 7 on used vertices the range is 5 to 7.
    if (value != 0 && used[i]) {
      if (!result.hasRange) {
        // The first value sets both ends; starting from the default 0 would pull the range to
        // zero.
        result.minimum = result.maximum = value;
        result.hasRange = true;
      } else {
        result.minimum = std::min(result.minimum, value);
        result.maximum = std::max(result.maximum, value);
      }
    }
  }
  return true;
}

bool WriteSelectedVertices(const std::string& path, const std::vector<int>& ids)
{
  // Binary mode keeps "\n" a single byte on Windows too. The ids are written in the order given,
  // repeats included, and an empty list leaves an empty file and still succeeds.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out)
    return false;
  for (int id : ids)
    out << std::to_string(id) << "\n" << std::flush;
  out.close();
  return static_cast<bool>(out);
}

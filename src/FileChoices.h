#pragma once
// What the file commands show the user when they ask for a folder, and the
// sentence they give when a file cannot be read.

#include <wx/string.h>

#include <string>

// How a folder dialog is set up: the folder it opens in and its style.
struct FolderDialogSetup {
  wxString start;
  long style = 0;
};

// The last folder used while it still exists, else the working folder; a
// folder to save into may be made new from the dialog, one to open from may not.
// A save never starts in a folder that holds DICOM files (the series just
// read, most often) but in the nearest folder above it that holds none.
FolderDialogSetup FolderDialogFor(const wxString& lastFolder, bool save);

// Whether a file of the folder (not of its subfolders) is a DICOM file: one
// with the "DICM" mark at byte 128, or a name ending in ".dcm".
bool FolderHoldsDicomFiles(const std::string& folder);

// "Cannot read <path>: <reason>.": the file and why it could not be read, in
// one sentence, whatever the toolkit said.
wxString ReadFailureText(const wxString& path, const std::string& error);

// A writer's error text as part of one plain sentence, as PlainReadError
// gives a reader's: "no image format is written under this file name's
// extension" when no writer took the name.
std::string PlainWriteError(const std::string& text);

// A name to save a mesh under: the image's name without its extension (both
// parts of ".nii.gz") with ".ply"; "mesh.ply" without an image path.
std::string ProposedMeshName(const std::string& imagePath);

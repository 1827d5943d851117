/*
 * Shows citation lists in titled boxes, one below the other, above an OK button. The texts sit in
 * constant arrays whose lengths the templates take from the array type, so a citation added to an
 * array appears without any other change. OK closes the frame, and the close handler only hides
 * it.
 */
#include "Acknowledgments.h"

#include "Identifiers.h"
#include "MyClasses.h"
#include "ToolWindows.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>


namespace {

// Each citation is one static text; a "\n" is where it breaks into two lines.
const char* const kIntroduction[] = {"The various Artificial Intelligence tools make use of the following datasets:"};

// Neighbouring literals join into one string and only a comma ends a citation, so this array has
// three entries. A comma left out between two citations would silently merge them into one text,
// and one too many would split a citation in two.
const char* const kData[] = {
    "Rister, B., Shivakumar, K., Nobashi, T., & Rubin, D. L. (2019) CT-ORG: CT volumes with multiple organ "
    "segmentations [Dataset]. DOI: 10.7937/tcia.2019.tt7f4v7o",

    "Heller, N., Sathianathen, N., Kalapara, A., Walczak, E., Moore, K., Kaluzniak, H., Rosenberg, J., Blake, P., "
    "Rengel, Z., Oestreich, M., Dean, J., Tradewell, M., Shah, A., Tejpaul, R., Edgerton, Z., Peterson, M., "
    "Raza, S.,\nRegmi, S., Papanikolopoulos, N., & Weight, C. (2019) Data from C4KC-KiTS [Data set]. "
    "The Cancer Imaging Archive. DOI: 10.7937/TCIA.2019.IX49E8NX",

    "Jordan, P., Adamson, P. M., Bhattbhatt, V., Beriwal, S., Shen, S., Radermecker, O., Bose, S., Strain, L. S., "
    "Offe, M., Fraley, D., Principi, S., Ye, D. H., Wang, A. S., Van Heteren, J., Vo, N.-J., & Schmidt, T. G. "
    "(2021).\nPediatric Chest/Abdomen/Pelvic CT Exams with Expert Organ Contours (Pediatric-CT-SEG) (Version 1) "
    "[Data set]. The Cancer Imaging Archive. https://doi.org/10.7937/TCIA.X0H0-1706",
};

// Four entries, by the same comma rule. The "\n" stands where the line should break, in the middle
// of a literal if need be.
const char* const kPublications[] = {
    "CT organ segmentation using GPU data augmentation, unsupervised labels and IOU loss. Rister, B., Yi, D., "
    "Shivakumar, K., Nobashi, T., & Rubin, D. L. https://arxiv.org/abs/1811.11226",

    "Arxiv [1901.04056] The Liver Tumor Segmentation Benchmark (LiTS) https://arxiv.org/abs/1901.04056",

    "Heller, N., Isensee, F., Maier-Hein, K. H., Hou, X., Xie, C., Li, F., Nan, Y., Mu, G., Lin, Z., Han, M., "
    "Yao, G., Gao, Y., Zhang, Y., Wang, Y., Hou, F., Yang, J., Xiong, G., Tian, J., Zhong, C., ... Weight, C. "
    "(2021). The state of\nthe art in kidney and kidney tumor segmentation in contrast - enhanced CT imaging : "
    "Results of the KiTS19 challenge. Medical Image Analysis, 67, 101821. "
    "https://doi.org/10.1016/j.media.2020.101821",

    "Jordan, P., Adamson, P. M., Bhattbhatt, V., Beriwal, S., Shen, S., Radermecker, O., Bose, S., Strain, L. S., "
    "Offe, M., Fraley, D., Principi, S., Ye, D. H., Wang, A. S., Van Heteren, J., Vo, N.-J., & Schmidt, T. G. "
    "(2022),\nPediatric chest-abdomen-pelvis and abdomen-pelvis CT images with expert organ contours. Med. Phys.. "
    "Accepted Author Manuscript. https://doi.org/10.1002/mp.15485",
};

// A single citation is still kept as an array, because the box helper accepts only arrays and
// reads their length.
const char* const kTciaCitations[] = {
    "Clark, K., Vendt, B., Smith, K., Freymann, J., Kirby, J., Koppel, P., Moore, S., Phillips, S., Maffitt, D., "
    "Pringle, M., Tarbox, L., & Prior, F. (2013). The Cancer Imaging Archive (TCIA): Maintaining and Operating,\n"
    "a Public Information Repository. In Journal of Digital Imaging (Vol. 26, Issue 6, pp. 1045-1057). "
    "Springer Science and Business Media LLC. https://doi.org/10.1007/s10278-013-9622-7",
};

// A one-column grid of static texts, each with a 5 px left border.
template <size_t N>
wxFlexGridSizer* TextColumn(wxWindow* parent, const char* const (&texts)[N])
{
  // One column with 3 px between rows. The row count is left open, so the grid grows with the
  // array: the four publications give four rows and three gaps.
  auto* grid = new wxFlexGridSizer(1, 3, 0);
  for (const char* text : texts)
    grid->Add(new MyStaticText(parent, wxID_ANY, wxString::FromUTF8(text)), 0, wxLEFT, 5);
  return grid;
}

// Adds one titled box and the space below it to the column. The parent is the window that owns the
// controls, while the sizer only places them.
template <size_t N>
void AddCitationBox(wxWindow* parent, wxSizer* top, const char* title, const char* const (&citations)[N])
{
  // The box is created before the texts it surrounds, as wxWidgets asks for siblings under one
  // parent; made later, it could lie over them.
  auto* box = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, title), wxVERTICAL);
  box->Add(TextColumn(parent, citations), 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  top->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  top->AddSpacer(5);
}

}  // namespace

Acknowledgments::Acknowledgments(const wxString& title, wxFrame* /*mainWindow*/)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(1155, 400), kHelpWindowStyle)
{
  auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->AddSpacer(5);
  top->Add(TextColumn(panel, kIntroduction), 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  top->AddSpacer(5);
  // The boxes stand in the window in the order of these calls.
  AddCitationBox(panel, top, "Data", kData);
  AddCitationBox(panel, top, "Publications", kPublications);
  AddCitationBox(panel, top, "TCIA Citations", kTciaCitations);

  wxButton* ok = CreateHelpWindowOkButton(panel, ID_HELP_WINDOW_OK);
  // Bound on the frame: the button's command event climbs through the panel to reach it.
  Bind(wxEVT_BUTTON, &Acknowledgments::OnClosePressed, this, ID_HELP_WINDOW_OK);
  top->Add(HelpWindowButtonRow(ok, false), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);

  // The panel takes ownership of the sizer and the sizers nested in it, so nothing here deletes
  // them. As the frame's only child, the panel is stretched over the whole client area.
  panel->SetSizer(top);
  Centre(wxBOTH);
  Bind(wxEVT_CLOSE_WINDOW, &Acknowledgments::OnClose, this);
}

Acknowledgments::~Acknowledgments() = default;

void Acknowledgments::OnClose(wxCloseEvent& /*event*/)
{
  // Without a Skip the default handler, which destroys the frame, is not reached, so the window
  // can be shown again.
  Show(false);
}

void Acknowledgments::OnClosePressed(wxCommandEvent& /*event*/)
{
  // Goes through the close event, so the button and the title bar share one way out.
  Close(true);
}

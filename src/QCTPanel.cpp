#include "QCTPanel.h"

QCTPanel::QCTPanel(wxWindow* parent, bool /*flag*/)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN | wxCLIP_SIBLINGS)
{
}

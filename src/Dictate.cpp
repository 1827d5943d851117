/*
 * Keeps the text control handed to SetPanel; the other operations have empty bodies and ignore
 * whatever they are given.
 */
#include "Dictate.h"

Dictate::Dictate() = default;
Dictate::~Dictate() = default;

void Dictate::SetPanel(wxTextCtrl* control)
{
  panel = control;
}

void Dictate::InitSAPI() {}
void Dictate::HandleEvents() {}
void Dictate::LogError(const std::string& /*message*/, int /*code*/) {}
void Dictate::StartDictation() {}
void Dictate::StopDictation() {}
void Dictate::ProcessRecognition(void* /*result*/) {}

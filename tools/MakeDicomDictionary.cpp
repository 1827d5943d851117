// Writes the program's built-in DICOM data dictionary as a C++ source file:
// the standard data elements of GDCM's public dictionary as (tag, VR, name)
// triples. Names lose their parentheses and commas become vertical bars, so
// that a name never breaks the "(gggg,eeee) Name = value" listing.
#include <gdcmDict.h>
#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmVR.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

std::string Hex4(unsigned value)
{
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  return text;
}

// The registry lists the repeating groups (curves, overlays, variable pixel
// data) and repeating elements once per concrete tag; the table keeps each
// once, in its general form with x for the digits that vary.
std::string TagText(const gdcm::Tag& tag)
{
  const unsigned g = tag.GetGroup(), e = tag.GetElement();
  std::string group = Hex4(g);
  std::string element = Hex4(e);
  const unsigned high = g >> 8;
  if (high == 0x50 || high == 0x60 || (high == 0x7F && g != 0x7FE0))
    group.replace(2, 2, "xx");
  else if (g == 0x0020 && (e >> 8) == 0x31)
    element.replace(2, 2, "xx");
  else if (g == 0x1000)
    element.replace(0, 3, "xxx");
  else if (g == 0x1010)
    element = "xxxx";
  else if (g == 0x0028 && ((e >> 8) == 0x04 || (e >> 8) == 0x08) && ((e >> 4) & 0xF) != 0)
    element[2] = 'x';
  return group + "|" + element;
}

// The registry lists a multi-valued VR as "US or SS", "OB or OW", "US or OW"
// and "US or SS or OW"; GDCM's bit order would say "SS or US". These four come
// first in the registry's order, any other VR follows in bit order.
std::string VrText(const gdcm::VR& vr)
{
  const gdcm::VR::VRType registryOrder[] = {gdcm::VR::US, gdcm::VR::SS, gdcm::VR::OB, gdcm::VR::OW};
  std::vector<gdcm::VR::VRType> singles(std::begin(registryOrder), std::end(registryOrder));
  for (int bit = 0; bit < 31; ++bit) {
    const auto single = static_cast<gdcm::VR::VRType>(1u << bit);
    if (std::find(singles.begin(), singles.end(), single) == singles.end())
      singles.push_back(single);
  }
  std::string joined;
  for (const gdcm::VR::VRType single : singles) {
    if ((static_cast<unsigned>(vr) & static_cast<unsigned>(single)) == 0 || single == gdcm::VR::INVALID)
      continue;
    const char* name = gdcm::VR::GetVRString(single);
    if (name == nullptr || std::string(name).size() != 2)
      continue;
    joined += joined.empty() ? name : std::string(" or ") + name;
  }
  return joined;
}

std::string NameText(const std::string& registryName)
{
  std::string name;
  for (char c : registryName) {
    if (c == '(' || c == ')')
      continue;
    name += c == ',' ? '|' : c;
  }
  // Dropping a parenthesis can leave a doubled or trailing blank.
  std::string tidy;
  for (char c : name)
    if (!(c == ' ' && (tidy.empty() || tidy.back() == ' ')))
      tidy += c;
  while (!tidy.empty() && tidy.back() == ' ')
    tidy.pop_back();
  return tidy;
}

std::string Quoted(const std::string& text)
{
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\')
      out += '\\', out += static_cast<char>(c);
    else if (c < 0x20 || c >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    } else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::cerr << "usage: MakeDicomDictionary output.cpp\n";
    return 2;
  }
  const gdcm::Dict& dict = gdcm::Global::GetInstance().GetDicts().GetPublicDict();
  std::map<std::string, std::pair<std::string, std::string>> table;  // ordered by tag text
  for (auto it = dict.Begin(); it != dict.End(); ++it) {
    const gdcm::Tag& tag = it->first;
    if (tag.GetGroup() == 0x0000 || tag.IsPrivate())
      continue;
    const std::string text = TagText(tag);
    table.emplace(text, std::make_pair(VrText(it->second.GetVR()), NameText(it->second.GetName())));
  }
  if (table.empty()) {
    std::cerr << "MakeDicomDictionary: the public dictionary is empty\n";
    return 1;
  }

  std::ofstream out(argv[1]);
  out << "// Generated at build time from the DICOM registry of data elements.\n"
         "#include \"DicomDictionary.h\"\n\n"
         "const char* const dicom_tags_texts[] = {\n";
  for (const auto& [tag, vrAndName] : table)
    out << "  " << Quoted(tag) << ", " << Quoted(vrAndName.first) << ", " << Quoted(vrAndName.second) << ",\n";
  out << "};\n\nconst int dicom_tags_list_size = " << table.size() * 3 << ";\n";
  return out ? 0 : 1;
}

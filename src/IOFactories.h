#pragma once
#include <string>
#include <vector>

// Registers the imaging toolkit's image and transform file formats in a fixed
// order; the first format that can read a file wins. Safe to call more than once.
void RegisterImageAndTransformIOFactories();

// Names of the registered image IO classes, in registration order.
std::vector<std::string> RegisteredImageIONames();

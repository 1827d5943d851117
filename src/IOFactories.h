#pragma once
#include <string>
#include <vector>

// Registers the imaging toolkit's image and transform file formats in a fixed
// order, and its transform types; the first format that can read a file wins.
// Safe to call more than once and from any thread.
void RegisterImageAndTransformIOFactories();

// Names of the registered image IO classes, in registration order.
std::vector<std::string> RegisteredImageIONames();

// Text of the switcher stand-in's listings and anomaly lines.
#pragma once
#include <string>

// printf into a string of at most 255 characters (longer text is cut).
std::string SwrText_Format(const char* f, ...) __attribute__((format(printf, 1, 2)));

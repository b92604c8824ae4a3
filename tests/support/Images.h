// Pictures made by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvxtest {

// w x h pixels of one RGBA colour.
std::vector<uint8_t> solidRGBA(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// A PNG file's bytes (straight alpha, rows top first).
std::vector<uint8_t> pngBytes(int w, int h, const std::vector<uint8_t>& rgba);
// Writes a PNG of one colour; returns false on failure.
bool writeSolidPng(const std::string& path, int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

}  // namespace qvxtest

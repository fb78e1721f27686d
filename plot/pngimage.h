// Small palette images for the heat maps: PNG bytes made with libpng, and their base64 text for
// a data: URI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A PNG of at most 16 colours, 4 bits per pixel.  `pixels` holds width x height palette indices,
// row by row; `palette` the 0xRRGGBB colours; the entry `transparent` (or none, when -1) is fully
// transparent.  The same arguments give the same bytes.
std::string encodePalettePng(int width, int height, const std::vector<uint8_t>& pixels,
                             const std::vector<uint32_t>& palette, int transparent);

// Appends the base64 text of `bytes` (RFC 4648 alphabet, padded, no line breaks) to `out`.
void appendBase64(std::string& out, const std::string& bytes);

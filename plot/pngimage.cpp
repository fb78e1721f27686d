/*
 * Turns a grid of palette indices into PNG bytes held in a string, and turns bytes into base64
 * text. encodePalettePng prepares the colours, the alpha values and a row buffer, then hands plain
 * pointers to writePng, which drives libpng and packs two pixels into each byte. libpng passes its
 * output to appendToString, which adds it to the caller's string. A libpng failure comes back as
 * false and ends the run through runtimeError.
 */
#include "plot/pngimage.h"

#include <csetjmp>
#include <png.h>

#include "textio/runerror.h"

namespace {

// libpng hands back the pointer given to png_set_write_fn, here the output string.
void appendToString(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Output stays in memory, so there is nothing to flush. A null pointer in its place would let
// libpng use its default flush, which expects a FILE.
void noFlush(png_structp) {}

// The libpng part: only plain data lives across its setjmp.  Returns false when libpng failed
// (it fails only for want of memory here).
bool writePng(std::string* out, int width, int height, const uint8_t* pixels, const png_color* colours, int colourCount,
              const png_byte* alpha, int alphaCount, png_byte* row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // A libpng error jumps back here with a nonzero value. Both structs were created before this
    // point and the pointers do not change afterwards, so they can still be freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendToString, noFlush);
    // Level 1 favours speed over size.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 4,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours, colourCount);
    if (alphaCount > 0) png_set_tRNS(png, info, alpha, alphaCount, nullptr);
    png_write_info(png, info);
    // An odd width is rounded up: 5 pixels take 3 bytes.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 1) / 2;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (std::size_t b = 0; b < rowBytes; ++b) {
            std::size_t x = 2 * b;
            // The left pixel goes into the high half of the byte. Only the low four bits of an
            // index count, and the unused half after an odd width is 0.
            png_byte hi = static_cast<png_byte>(src[x] & 0x0F);
            png_byte lo = x + 1 < static_cast<std::size_t>(width) ? static_cast<png_byte>(src[x + 1] & 0x0F) : 0;
            row[b] = static_cast<png_byte>(hi << 4 | lo);
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string encodePalettePng(int width, int height, const std::vector<uint8_t>& pixels,
                             const std::vector<uint32_t>& palette, int transparent) {
    png_color colours[16];
    int count = static_cast<int>(palette.size() < 16 ? palette.size() : 16);
    for (int k = 0; k < count; ++k)
        colours[k] = png_color{static_cast<png_byte>(palette[static_cast<std::size_t>(k)] >> 16 & 0xFF),
                               static_cast<png_byte>(palette[static_cast<std::size_t>(k)] >> 8 & 0xFF),
                               static_cast<png_byte>(palette[static_cast<std::size_t>(k)] & 0xFF)};
    // tRNS holds alpha values up to the last transparent entry; the others stay opaque.
    png_byte alpha[16];
    // With transparent = 2 the list is 255, 255, 0. An index outside the palette gives an empty
    // list and no tRNS chunk.
    int alphaCount = transparent >= 0 && transparent < count ? transparent + 1 : 0;
    for (int k = 0; k < alphaCount; ++k) alpha[k] = k == transparent ? 0 : 255;
    std::string out;
    // The buffer is owned here, outside writePng, so that libpng's jump cannot skip its
    // destructor.
    std::vector<png_byte> row((static_cast<std::size_t>(width) + 1) / 2 + 1);
    if (!writePng(&out, width, height, pixels.data(), colours, count, alpha, alphaCount, row.data()))
        runtimeError(RunError::heapOverflow, "no memory is left for the picture's image");
    return out;
}

void appendBase64(std::string& out, const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    std::size_t at = out.size();
    // Every started group of 3 bytes takes 4 characters, so 4 bytes take 8. The write pointer is
    // taken after the resize, which may move the text.
    out.resize(at + (n + 2) / 3 * 4);
    char* d = out.data() + at;
    std::size_t k = 0;
    for (; k + 3 <= n; k += 3) {
        // Three bytes form 24 bits, read as four 6-bit digits from the top: "Man" gives 19, 22, 5,
        // 46, which is "TWFu".
        unsigned v = static_cast<unsigned>(s[k]) << 16 | static_cast<unsigned>(s[k + 1]) << 8 | s[k + 2];
        *d++ = digits[v >> 18 & 63];
        *d++ = digits[v >> 12 & 63];
        *d++ = digits[v >> 6 & 63];
        *d++ = digits[v & 63];
    }
    // One leftover byte gives two digits and "==", two give three digits and "=". For example, "M"
    // becomes "TQ==".
    if (k < n) {
        unsigned v = static_cast<unsigned>(s[k]) << 16 | (k + 1 < n ? static_cast<unsigned>(s[k + 1]) << 8 : 0u);
        *d++ = digits[v >> 18 & 63];
        *d++ = digits[v >> 12 & 63];
        *d++ = k + 1 < n ? digits[v >> 6 & 63] : '=';
        *d++ = '=';
    }
}

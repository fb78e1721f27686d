#include "formats/reader.h"
namespace {
bool detectArlequin(const unsigned char*, std::size_t) { return false; }
DataSet readArlequin(const ReaderInput&, InputSummary&) { return {}; }
}  // namespace
extern const FormatReader kArlequinReader;
const FormatReader kArlequinReader{"arlequin", "Arlequin", detectArlequin, true, readArlequin, false};

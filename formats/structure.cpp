#include "formats/reader.h"
namespace {
bool detectStructure(const unsigned char*, std::size_t) { return false; }
DataSet readStructure(const ReaderInput&, InputSummary&) { return {}; }
}  // namespace
extern const FormatReader kStructureReader;
const FormatReader kStructureReader{"structure", "STRUCTURE", detectStructure, false, readStructure, false};

/*
 * Converts the names of a data set to UTF-8 in place and words a one-line note about those that
 * changed.
 */
#include "dataset/textnames.h"

#include "textio/utf8.h"

std::vector<std::string> namesAsUtf8(DataSet& data) {
    std::vector<std::string> changed;
    for (Population& p : data.populations)
        if (!isUtf8(p.name)) {
            p.name = asUtf8(p.name);
            // Recorded after the conversion, so the list itself can be printed as UTF-8.
            changed.push_back("population " + p.name);
        }
    for (Locus& l : data.loci)
        if (!isUtf8(l.name)) {
            l.name = asUtf8(l.name);
            changed.push_back("locus " + l.name);
        }
    return changed;
}

std::string transcodedNote(const std::string& prefix, const std::string& input,
                           const std::vector<std::string>& changed) {
    if (changed.empty()) return "";
    std::string note = prefix + input + ": " + std::to_string(changed.size()) +
                       (changed.size() == 1 ? " name is" : " names are") +
                       " not UTF-8 and read as Latin-1, written as UTF-8: ";
    // At most five names are shown: with seven changed, the note counts 7, lists five and ends in
    // ", ...".
    for (std::size_t k = 0; k < changed.size() && k < 5; ++k) note += (k == 0 ? "" : ", ") + changed[k];
    if (changed.size() > 5) note += ", ...";
    return note + "\n";
}

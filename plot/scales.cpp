/*
 * Maps values to small step numbers, and steps to colours and legend texts. A step indexes both
 * scaleColours and scaleLabels, so the bounds in the step functions, the colour lists and the
 * labels must change together. Counts are the one scale whose steps depend on the data: countBins
 * sets the number of bins for both the labels and countStep.
 */
#include "plot/scales.h"

#include <cmath>

namespace {

const std::vector<uint32_t> kReds = {0xffffff, 0xfee5d9, 0xfcae91, 0xfb6a4a, 0xde2d26, 0xa50f15};
const std::vector<uint32_t> kBlues = {0xeff3ff, 0xbdd7e7, 0x6baed6, 0x3182bd, 0x08519c};
// Eight colours: step 0 for no population, then one for each of the at most seven bins of
// countBins.
const std::vector<uint32_t> kPurples = {0xffffff, 0xefedf5, 0xbcbddc, 0x9e9ac8, 0x807dba, 0x6a51a3, 0x54278f, 0x3f007d};
const std::vector<uint32_t> kBrBG = {0xa6611a, 0xdfc27d, 0xf5f5f5, 0x80cdc1, 0x018571};

const char* const kLe = "\xE2\x89\xA4 ";   // "≤ "
const char* const kDash = "\xE2\x80\x93";  // "–"

int countBins(long largest) { return largest <= 7 ? static_cast<int>(largest) : 7; }

}  // namespace

const std::vector<uint32_t>& scaleColours(Scale scale) {
    switch (scale) {
    case Scale::probability: return kReds;
    case Scale::correlation: return kBlues;
    case Scale::count: return kPurples;
    case Scale::share: return kBrBG;
    }
    // Reached only with a value outside the enumeration.
    return kReds;
}

std::vector<std::string> scaleLabels(Scale scale, int largestCount) {
    switch (scale) {
    case Scale::probability:
        return {"> 0.05",
                std::string(kLe) + "0.05",
                std::string(kLe) + "0.01",
                std::string(kLe) + "0.001",
                std::string(kLe) + "10\xE2\x81\xBB\xE2\x81\xB4",
                std::string(kLe) + "10\xE2\x81\xBB\xE2\x81\xB6"};
    case Scale::correlation:
        return {"< 0.2", std::string("0.2") + kDash + "0.4", std::string("0.4") + kDash + "0.6",
                std::string("0.6") + kDash + "0.8", "\xE2\x89\xA5 0.8"};
    case Scale::share:
        return {"< 0.2", std::string("0.2") + kDash + "0.4", std::string("0.4") + kDash + "0.6",
                std::string("0.6") + kDash + "0.8", "\xE2\x89\xA5 0.8"};
    case Scale::count: {
        std::vector<std::string> labels = {"0"};
        int bins = countBins(largestCount);
        for (int b = 1; b <= bins; ++b) {
            // Integer division gives bins without gaps. With a largest count of 10, bin 3 runs
            // from 2 * 10 / 7 + 1 = 3 to 3 * 10 / 7 = 4, and bin 7 from 9 to 10. Up to 7 each
            // count has its own bin.
            long lo = bins == largestCount ? b : (b - 1) * static_cast<long>(largestCount) / bins + 1;
            long hi = bins == largestCount ? b : b * static_cast<long>(largestCount) / bins;
            labels.push_back(lo == hi ? std::to_string(lo) : std::to_string(lo) + kDash + std::to_string(hi));
        }
        return labels;
    }
    }
    return {};
}

std::string hexColour(uint32_t rgb) {
    static const char digits[] = "0123456789abcdef";
    std::string s = "#000000";
    // Digits are filled from the right: the lowest four bits go to position 6, the highest to
    // position 1, after the '#'.
    for (int k = 0; k < 6; ++k) s[static_cast<std::size_t>(6 - k)] = digits[(rgb >> (4 * k)) & 0xF];
    return s;
}

uint8_t probabilityStep(double p) {
    static const double bounds[] = {0.05, 0.01, 0.001, 1e-4, 1e-6};
    // The step is the number of bounds that p reaches, so the bounds must fall: 0.005 passes 0.05
    // and 0.01 and stops at step 2. NaN passes none and stays at 0.
    uint8_t step = 0;
    while (step < 5 && p <= bounds[step]) ++step;
    return step;
}

uint8_t correlationStep(double r) {
    // The sign is dropped, so -0.5 and 0.5 share step 2. A value on a bound belongs to the upper
    // step: 0.2 gives 1.
    double x = std::fabs(r);
    static const double bounds[] = {0.2, 0.4, 0.6, 0.8};
    uint8_t step = 0;
    while (step < 4 && x >= bounds[step]) ++step;
    return step;
}

uint8_t countStep(long count, long largest) {
    // This also keeps a zero largest count away from the division below.
    if (count <= 0 || largest <= 0) return 0;
    int bins = countBins(largest);
    // The count must not exceed the largest, or the step leaves the scale. Beyond 7 the division
    // rounds up: 4 of 10 gives (28 + 9) / 10 = 3, the bin labelled 3 to 4.
    if (bins == largest) return static_cast<uint8_t>(count);
    // The bin b with (b - 1) L / 7 < count <= b L / 7.
    return static_cast<uint8_t>((count * bins + largest - 1) / largest);
}

uint8_t shareStep(double share) {
    static const double bounds[] = {0.2, 0.4, 0.6, 0.8};
    uint8_t step = 0;
    while (step < 4 && share >= bounds[step]) ++step;
    return step;
}

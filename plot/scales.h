// The colour scales of `ldsub plot`, each for one kind of value, so that no colour of one scale
// stands for another thing:
// - probability: p, q and permutation p-values in six steps at the levels readers know: white
//   for p > 0.05, then ColorBrewer's Reds at 0.05, 0.01, 0.001, 1e-4 and 1e-6;
// - correlation: |r| in five steps of 0.2, ColorBrewer's Blues;
// - count: how many populations show LD, white for none, then ColorBrewer's Purples (the pale
//   step next to the no-test grey left out) in up to seven bins;
// - share: a share between 0 and 1 in five steps of 0.2, ColorBrewer's diverging BrBG.
// No test is the one grey, drawn hatched in vector cells; the diagonal of a full matrix has its
// own dark grey.  All these are single-hue sequential or ColorBrewer's colour-blind-safe
// diverging schemes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class Scale { probability, correlation, count, share };

// The step value of a cell without a test, in every scale.
constexpr uint8_t kNoTestStep = 15;
// The step value of a diagonal cell (a locus with itself).
constexpr uint8_t kDiagonalStep = 13;

constexpr uint32_t kNoTestRgb = 0xd9d9d9;
constexpr uint32_t kDiagonalRgb = 0x737373;
constexpr uint32_t kOutlineRgb = 0x969696;

// The colours of a scale's steps, 0xRRGGBB.
const std::vector<uint32_t>& scaleColours(Scale scale);
// The legend's text of each step.  A count scale's labels depend on its largest count.
std::vector<std::string> scaleLabels(Scale scale, int largestCount = 0);
// "#rrggbb" of a 0xRRGGBB colour.
std::string hexColour(uint32_t rgb);

// 0 for p > 0.05, 1 for p <= 0.05, 2 <= 0.01, 3 <= 0.001, 4 <= 1e-4, 5 <= 1e-6.
uint8_t probabilityStep(double p);
// |r| in steps of 0.2, from 0.8 up the last (0..4).
uint8_t correlationStep(double r);
// 0 for none, else one step per count up to 7, beyond that seven bins of equal width.
uint8_t countStep(long count, long largest);
// A share 0..1 in steps of 0.2 (0..4).
uint8_t shareStep(double share);

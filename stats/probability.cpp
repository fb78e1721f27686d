#include "stats/probability.h"
// placeholder
double power(double, double) { return 0; }
double normalProbability(double) { return 0; }
float chiSquareDistribution(int16_t, double) { return 0; }
float chiSquareProbability(int16_t, double) { return 0; }

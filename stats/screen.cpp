#include "stats/screen.h"

#include <cmath>

#include "stats/probability.h"

bool screenAllelePairs(Workspace& ws, int16_t locusA, int16_t locusB) {
    if (ws.noInfoFlag != 0) return false;
    int16_t significant = 0;
    for (int i = 1; i <= ws.nAlleles[locusA]; ++i) {
        for (int j = 1; j <= ws.nAlleles[locusB]; ++j) {
            if ((*ws.dij)[i][j] == 0) continue;
            // N·R², with R² formed as exp(2·ln|R|) (and taken as 1 when R is 0).
            long double r2 = fabsl(static_cast<long double>(power((*ws.rij)[i][j], 2)));
            ws.chiSquare[i][j] = static_cast<float>(r2 * ws.pairN);
            ws.dfArg = 1;
            ws.chiProb[i][j] = chiSquareProbability(ws.dfArg, ws.chiSquare[i][j]);
            if (ws.chiProb[i][j] <= ws.options.significanceLevel) significant = static_cast<int16_t>(significant + 1);
        }
    }
    return significant >= 1;
}

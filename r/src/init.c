/* Registration of the package's native routines. */
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "ldsub.h"

/* The number is the argument count that .Call checks; the NULL row ends the table. */
static const R_CallMethodDef calls[] = {
    {"ldsub_read_tsv", (DL_FUNC)&ldsub_read_tsv, 2},
    {"ldsub_write_genepop", (DL_FUNC)&ldsub_write_genepop, 9},
    {"ldsub_run", (DL_FUNC)&ldsub_run, 3},
    {"ldsub_file_ids", (DL_FUNC)&ldsub_file_ids, 1},
    {NULL, NULL, 0},
};

void R_init_ldsub(DllInfo* info) {
    R_registerRoutines(info, NULL, calls, NULL, NULL);
    /* Names given as strings are now found only in the table above. */
    R_useDynamicSymbols(info, FALSE);
}

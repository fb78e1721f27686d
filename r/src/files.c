/* Which file a name stands for: the program writes each output under a temporary name and
   renames it into place, so a table it wrote is a new file, whatever the clock says. */
#include <R.h>
#include <Rinternals.h>
#include <stdio.h>
#include <sys/stat.h>

#include "ldsub.h"

/* ldsub_file_ids(paths): "device:inode" of each path, NA where it cannot be read. */
SEXP ldsub_file_ids(SEXP paths) {
    const R_xlen_t n = XLENGTH(paths);
    SEXP ids = PROTECT(allocVector(STRSXP, n));
    for (R_xlen_t i = 0; i < n; ++i) {
        struct stat s;
        if (stat(R_ExpandFileName(translateChar(STRING_ELT(paths, i))), &s) != 0) {
            SET_STRING_ELT(ids, i, NA_STRING);
            continue;
        }
        char text[48];
        snprintf(text, sizeof text, "%llu:%llu", (unsigned long long)s.st_dev, (unsigned long long)s.st_ino);
        SET_STRING_ELT(ids, i, mkChar(text));
    }
    UNPROTECT(1);
    return ids;
}

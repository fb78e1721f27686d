/* The native routines of the package, registered in init.c. */
#pragma once

#include <Rinternals.h>

SEXP ldsub_read_tsv(SEXP path, SEXP types);
SEXP ldsub_run(SEXP program, SEXP args, SEXP stderr_path);
SEXP ldsub_file_ids(SEXP paths);
SEXP ldsub_write_genepop(SEXP path, SEXP head, SEXP names, SEXP starts, SEXP tab, SEXP order, SEXP locus_start,
                         SEXP locus_columns, SEXP values);

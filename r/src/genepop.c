/* Writing the genotypes of a genind's count matrix as the individual lines of a Genepop file
   with 3-digit alleles, in one pass over the matrix in its own (column) order. */
#include <R.h>
#include <Rinternals.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ldsub.h"

typedef struct {
    FILE* file;
    char data[1 << 16];
    size_t used;
    int failed;
} Output;

static void put(Output* out, const char* s, size_t n) {
    if (out->used + n > sizeof out->data) {
        if (fwrite(out->data, 1, out->used, out->file) != out->used) out->failed = 1;
        out->used = 0;
        if (n > sizeof out->data) {
            if (fwrite(s, 1, n, out->file) != n) out->failed = 1;
            return;
        }
    }
    memcpy(out->data + out->used, s, n);
    out->used += n;
}

typedef struct {
    int a, b, copies, missing;
} Genotype;

static void put3(char* at, int v) {
    at[0] = (char)('0' + v / 100);
    at[1] = (char)('0' + v / 10 % 10);
    at[2] = (char)('0' + v % 10);
}

/* ldsub_write_genepop(path, head, names, starts, tab, order, locus_start, locus_columns, values):
   writes the lines of `head`, then for individual k (row order[k] of tab) a "Pop" line where a
   population starts (0-based positions in `starts`) and "names[k] , genotypes". A locus l owns
   the columns locus_columns[locus_start[l] .. locus_start[l + 1] - 1] (0-based), column j
   stands for allele values[j]. A genotype is missing where a count is NA or all are 0.
   Returns 0; c(row, locus) (1-based) of the first genotype that is not two copies; or -errno
   when the file cannot be written. */
SEXP ldsub_write_genepop(SEXP path, SEXP head, SEXP names, SEXP starts, SEXP tab, SEXP order, SEXP locus_start,
                         SEXP locus_columns, SEXP values) {
    const int n = LENGTH(order);
    const int loci = LENGTH(locus_start) - 1;
    const int* counts = INTEGER(tab);
    const int* rows = INTEGER(order);
    const int* start = INTEGER(locus_start);
    const int* columns = INTEGER(locus_columns);
    const int* value = INTEGER(values);
    const int* pop = INTEGER(starts);
    const int pops = LENGTH(starts);
    const R_xlen_t stride = Rf_nrows(tab);

    /* The genotype of individual k at locus l, gathered column by column (the matrix is read in
       the order it is stored): its first and last allele and its copies. */
    Genotype* genotypes = calloc((size_t)n * (size_t)loci, sizeof(Genotype));
    int* written_at = malloc((size_t)stride * sizeof(int));
    if (!genotypes || !written_at) {
        free(genotypes);
        free(written_at);
        return ScalarInteger(-ENOMEM);
    }
    for (int k = 0; k < n; ++k) written_at[rows[k] - 1] = k;
    for (int l = 0; l < loci; ++l) {
        Genotype* at = genotypes + (size_t)l * (size_t)n;
        for (int c = start[l]; c < start[l + 1]; ++c) {
            const int* column = counts + (R_xlen_t)columns[c] * stride;
            const int allele = value[columns[c]];
            for (R_xlen_t r = 0; r < stride; ++r) {
                const int v = column[r];
                Genotype* g = at + written_at[r];
                if (v == NA_INTEGER) {
                    g->missing = 1;
                } else if (v < 0 || v > 2) {
                    g->copies = 3;
                } else if (v > 0) {
                    if (g->copies < 3) g->copies += v;
                    if (g->a == 0) g->a = allele;
                    g->b = allele;
                }
            }
        }
    }
    free(written_at);

    /* The genotypes are checked before the file is opened: an error leaves no file behind. */
    for (int k = 0; k < n; ++k) {
        for (int l = 0; l < loci; ++l) {
            const Genotype* g = genotypes + (size_t)l * (size_t)n + k;
            if (!g->missing && g->copies != 0 && g->copies != 2) {
                free(genotypes);
                SEXP where = allocVector(INTSXP, 2);
                INTEGER(where)[0] = rows[k];
                INTEGER(where)[1] = l + 1;
                return where;
            }
        }
    }

    Output* out = (Output*)R_alloc(1, sizeof(Output));
    out->file = fopen(R_ExpandFileName(translateChar(STRING_ELT(path, 0))), "wb");
    out->used = 0;
    out->failed = 0;
    if (!out->file) {
        int error = errno;
        free(genotypes);
        return ScalarInteger(-error);
    }
    for (int i = 0; i < LENGTH(head); ++i) {
        const char* s = CHAR(STRING_ELT(head, i));
        put(out, s, strlen(s));
        put(out, "\n", 1);
    }
    char genotype[8] = " 000000";
    for (int k = 0, p = 0; k < n; ++k) {
        if (p < pops && pop[p] == k) {
            put(out, "Pop\n", 4);
            ++p;
        }
        const char* name = CHAR(STRING_ELT(names, k));
        put(out, name, strlen(name));
        put(out, " ,", 2);
        for (int l = 0; l < loci; ++l) {
            const Genotype* g = genotypes + (size_t)l * (size_t)n + k;
            put3(genotype + 1, g->missing ? 0 : g->a);
            put3(genotype + 4, g->missing ? 0 : g->b);
            put(out, genotype, 7);
        }
        put(out, "\n", 1);
    }
    free(genotypes);
    if (out->used && fwrite(out->data, 1, out->used, out->file) != out->used) out->failed = 1;
    int error = out->failed ? (errno ? errno : EIO) : 0;
    if (fclose(out->file) != 0 && !error) error = errno ? errno : EIO;
    return ScalarInteger(-error);
}

/* Reading the program's tab-separated tables into R vectors, in two passes over each file (the
   rows, then the cells): text
   cells as strings, integer and double columns parsed as R parses numbers (R_strtod), "NA" as
   NA. A cell that does not parse as its column's type, or a row with another number of cells,
   gives NULL: the R code then reads the file with scan(), which says what is wrong. */
#include <R.h>
#include <R_ext/Utils.h>
#include <Rinternals.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "ldsub.h"

enum { TEXT = 0, INTEGER_COLUMN = 1, DOUBLE_COLUMN = 2 };

typedef struct {
    FILE* file;
    char* buffer;
    size_t capacity, start, end;
    int ended;
} LineReader;

/* The next line without its line end, or NULL after the last one; *failed on a read error. */
static char* next_line(LineReader* r, size_t* length, int* failed) {
    for (;;) {
        char* s = r->buffer + r->start;
        char* newline = memchr(s, '\n', r->end - r->start);
        if (newline) {
            *length = (size_t)(newline - s);
            r->start += *length + 1;
            return s;
        }
        if (r->ended) {
            if (r->end == r->start) return NULL;
            *length = r->end - r->start;
            r->start = r->end;
            return s;
        }
        size_t rest = r->end - r->start;
        memmove(r->buffer, s, rest);
        r->start = 0;
        r->end = rest;
        if (r->end == r->capacity) {
            size_t capacity = 2 * r->capacity;
            char* bigger = R_alloc(capacity, 1);
            memcpy(bigger, r->buffer, r->end);
            r->buffer = bigger;
            r->capacity = capacity;
        }
        size_t got = fread(r->buffer + r->end, 1, r->capacity - r->end, r->file);
        r->end += got;
        if (got == 0) {
            if (ferror(r->file)) {
                *failed = 1;
                return NULL;
            }
            r->ended = 1;
        }
    }
}

static int is_na(const char* s, size_t n) { return n == 2 && s[0] == 'N' && s[1] == 'A'; }

static int parse_int(const char* s, size_t n, int* value) {
    if (is_na(s, n)) {
        *value = NA_INTEGER;
        return 1;
    }
    size_t i = 0;
    int negative = 0;
    if (i < n && s[i] == '-') {
        negative = 1;
        ++i;
    }
    if (i == n) return 0;
    long long v = 0;
    for (; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        v = v * 10 + (s[i] - '0');
        if (v > INT_MAX) return 0;
    }
    *value = (int)(negative ? -v : v);
    return 1;
}

static int parse_double(const char* s, size_t n, double* value) {
    if (is_na(s, n)) {
        *value = NA_REAL;
        return 1;
    }
    char text[64];
    if (n == 0 || n >= sizeof text) return 0;
    memcpy(text, s, n);
    text[n] = '\0';
    char* end;
    *value = R_strtod(text, &end);
    return end == text + n;
}

static int parse_row(const char* line, size_t length, SEXP columns, const int* types, int ncol, R_xlen_t row,
                     SEXP* last) {
    const char* cell = line;
    const char* end = line + length;
    if (length > 0 && end[-1] == '\r') --end;
    for (int c = 0; c < ncol; ++c) {
        const char* tab = memchr(cell, '\t', (size_t)(end - cell));
        if (tab && c == ncol - 1) return 0;
        if (!tab && c < ncol - 1) return 0;
        const char* stop = tab ? tab : end;
        size_t n = (size_t)(stop - cell);
        SEXP column = VECTOR_ELT(columns, c);
        switch (types[c]) {
        case INTEGER_COLUMN:
            if (!parse_int(cell, n, INTEGER(column) + row)) return 0;
            break;
        case DOUBLE_COLUMN:
            if (!parse_double(cell, n, REAL(column) + row)) return 0;
            break;
        default:
            /* Names repeat from row to row: the string of the row before is taken again. */
            if (is_na(cell, n)) {
                SET_STRING_ELT(column, row, NA_STRING);
            } else if (last[c] != R_NilValue && (size_t)LENGTH(last[c]) == n && memcmp(CHAR(last[c]), cell, n) == 0) {
                SET_STRING_ELT(column, row, last[c]);
            } else {
                if (memchr(cell, '\0', n)) return 0;
                SEXP s = mkCharLenCE(cell, (int)n, CE_UTF8);
                SET_STRING_ELT(column, row, s);
                last[c] = s;
            }
        }
        cell = stop + 1;
    }
    return 1;
}

/* ldsub_read_tsv(path, types): the columns of the rows after the header line, or NULL. */
SEXP ldsub_read_tsv(SEXP path, SEXP types) {
    const char* name = R_ExpandFileName(translateChar(STRING_ELT(path, 0)));
    const int ncol = LENGTH(types);
    int failed = 0;
    size_t length;

    /* First pass: the number of rows. The buffer is R's: it goes when the call returns. It is
       small (it grows for a longer line), as each allocation brings R's garbage collection
       nearer, and a collection in a session holding many objects is long. */
    LineReader r = {NULL, R_alloc(1 << 16, 1), 1 << 16, 0, 0, 0};
    r.file = fopen(name, "rb");
    if (!r.file) return R_NilValue;
    R_xlen_t rows = -1;
    char* line;
    while ((line = next_line(&r, &length, &failed)) != NULL) ++rows;
    fclose(r.file);
    if (failed || rows < 0) return R_NilValue;

    SEXP columns = PROTECT(allocVector(VECSXP, ncol));
    const int* type = INTEGER(types);
    for (int c = 0; c < ncol; ++c)
        SET_VECTOR_ELT(columns, c,
                       allocVector(type[c] == INTEGER_COLUMN  ? INTSXP
                                   : type[c] == DOUBLE_COLUMN ? REALSXP
                                                              : STRSXP,
                                   rows));
    SEXP* last = (SEXP*)R_alloc((size_t)ncol, sizeof(SEXP));
    for (int c = 0; c < ncol; ++c) last[c] = R_NilValue;

    /* Second pass: the cells. */
    r.file = fopen(name, "rb");
    r.start = r.end = 0;
    r.ended = 0;
    int ok = r.file != NULL;
    R_xlen_t row = -1;
    while (ok && (line = next_line(&r, &length, &failed)) != NULL) {
        if (row >= 0) {
            if (row >= rows || !parse_row(line, length, columns, type, ncol, row, last)) ok = 0;
        }
        ++row;
    }
    if (r.file) fclose(r.file);
    UNPROTECT(1);
    return ok && !failed && row == rows ? columns : R_NilValue;
}

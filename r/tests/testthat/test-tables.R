test_that("tables are read typed, line ends and missing cells as the program writes them", {
  read <- function(text) {
    path <- tempfile(fileext = ".tsv")
    writeBin(charToRaw(text), path)
    ldsub:::read_table(path)
  }
  frame <- function(...) data.frame(..., stringsAsFactors = FALSE)
  cases <- list(
    list(text = "scope\tpopulation\tn\tp\tnew_count\tnew_text\nsubpop\tNorth\t3\t0.05\t7\tx\npooled\tNA\tNA\t1e-300\tNA\tNA\n",
         want = frame(scope = c("subpop", "pooled"), population = c("North", NA), n = c(3L, NA),
                      p = c(0.05, 1e-300), new_count = c(7L, NA), new_text = c("x", NA))),
    list(text = "locus\tallele\tfreq\r\nL1\t091\t0.25\r\nL1\t12\t0.75",
         want = frame(locus = c("L1", "L1"), allele = c("091", "12"), freq = c(0.25, 0.75))),
    list(text = "scope\tn\tr_common\tempty\n",
         want = frame(scope = character(), n = integer(), r_common = double(), empty = double())),
    list(text = "scope\tall_missing\nsubpop\tNA\n", want = frame(scope = "subpop", all_missing = NA_real_))
  )
  for (case in cases) expect_identical(read(case$text), case$want)
  # Cells that do not fit their column are reported by scan().
  expect_error(read("scope\tn\nsubpop\t1.5\n"), "expected 'an integer', got '1.5'")
  expect_error(read("scope\tp\nsubpop\tsmall\n"), "expected 'a real', got 'small'")
  expect_error(read("scope\tn\nsubpop\t1\t2\n"), "line 1 did not have 2 elements")
})

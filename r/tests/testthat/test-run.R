command_line <- function(result) {
  run <- result$run
  sub("^\\S+ ", "", run$value[run$key == "command_line"])
}

test_that("arguments reach the command line, and only those given", {
  skip_without_program()
  dir <- tempfile("out")
  input <- cats_file()
  cases <- list(
    list(args = list(), options = character()),
    list(args = list(pops = 1:3, loci = c("fca8", "fca23", "fca43"), scope = c("subpop", "pooled"),
                     alleles = TRUE, permutations = 99, stop_after = 5, statistic = "chisq",
                     alpha = 0.01, seed = 7, threads = 2, from = "genepop"),
         options = c("--from genepop", "--pops 1,2,3", "--loci fca8,fca23,fca43",
                     "--scope subpop,pooled", "--alleles", "--permutations 99", "--stop-after 5",
                     "--statistic chisq", "--alpha 0.01", "--seed 7", "--threads 2")),
    list(args = list(pops = "2-5,P09", alleles = FALSE, seed = "18446744073709551615",
                     permutations = 9),
         options = c("--pops 2-5,P09", "--permutations 9", "--seed 18446744073709551615"))
  )
  for (case in cases) {
    result <- do.call(ld_table, c(list(input, dir = dir, force = TRUE), case$args))
    expected <- paste(c("table", input, "-o", file.path(dir, "nancycats"), case$options,
                        "--force"), collapse = " ")
    expect_identical(command_line(result), expected)
  }
  # The options took effect; a later run reads what it wrote, not the allele pairs of this one.
  result <- do.call(ld_table, c(list(input, dir = dir, force = TRUE), cases[[2]]$args))
  expect_identical(names(result), c("pairs", "summary", "ohta", "freq", "allele_pairs", "run"))
  expect_identical(unique(result$pairs$population), c("P01", "P02", "P03", NA))
  expect_identical(unique(result$pairs$scope), c("subpop", "pooled"))
  expect_identical(unique(c(result$summary$locus_a, result$summary$locus_b)), c("fca8", "fca23", "fca43"))
  expect_true(all(c("p_perm", "q_bh_perm", "shuffles") %in% names(result$pairs)))
  expect_true(max(result$pairs$shuffles, na.rm = TRUE) <= 99)
  run <- setNames(result$run$value, result$run$key)
  expect_identical(unname(run[c("permutations", "stop_after", "statistic", "alpha", "seed", "threads")]),
                   c("99", "5", "chisq", "0.01", "7", "2"))
  # Runs a moment apart: a table is the run's when it is a new file, whatever the clock says.
  again <- do.call(ld_table, c(list(input, dir = dir, force = TRUE), cases[[2]]$args))
  expect_identical(names(again), names(result))
  again <- ld_table(input, dir = dir, force = TRUE)
  expect_false("allele_pairs" %in% names(again))
  # A --force run replaces the run: the earlier run's allele_pairs.tsv is gone with it.
  expect_false(file.exists(file.path(dir, "nancycats.allele_pairs.tsv")))
})

test_that("a population map and a locus map reach the program", {
  skip_without_program()
  dir <- tempfile("maps")
  dir.create(dir)
  input <- file.path(dir, "six.gen")
  writeLines(c("six", "L1", "L2", "L3", "Pop", "a1 , 101101 201202 301301", "b1 , 101102 202202 301302",
               "a2 , 102102 201201 302302", "b2 , 101101 202201 301301", "a3 , 101102 201202 302301",
               "b3 , 102102 202202 302302"), input)
  popmap <- file.path(dir, "pops.tsv")
  writeLines(c("sample\tpopulation", paste0(c("b1", "a1", "a2", "b2", "a3", "b3"), "\t",
                                           c("B", "A", "A", "B", "A", "B"))), popmap)
  locus_map <- file.path(dir, "loci.tsv")
  writeLines(c("L1\tchr1\t1000", "L2\tchr1\t2500.5", "L3\tchr2\t10"), locus_map)
  result <- ld_table(input, popmap = popmap, locus_map = locus_map, permutations = 0, dir = dir)
  expect_identical(command_line(result),
                   paste("table", input, "-o", file.path(dir, "six"), "--permutations 0", "--popmap",
                         popmap, "--locus-map", locus_map))
  # The map's populations in the order of its lines; the loci placed, distances within a chromosome.
  expect_identical(unique(result$freq$population), c("B", "A", NA))
  expect_identical(result$freq$typed[result$freq$scope == "subpop" & result$freq$allele == "101"], c(3L, 3L))
  expect_identical(result$summary[c("locus_a", "locus_b", "chromosome_a", "chromosome_b", "position_a",
                                    "position_b", "distance")],
                   data.frame(locus_a = c("L1", "L1", "L2"), locus_b = c("L2", "L3", "L3"),
                              chromosome_a = "chr1", chromosome_b = c("chr1", "chr2", "chr2"),
                              position_a = c(1000, 1000, 2500.5), position_b = c(2500.5, 10, 10),
                              distance = c(1500.5, NA, NA)))
  expect_false("p_perm" %in% names(result$pairs))
})

test_that("tables chooses the tables a run writes", {
  skip_without_program()
  help <- system2(ld_program(), c("table", "--help"), stdout = TRUE, stderr = TRUE)
  skip_if_not(any(grepl("--tables", help, fixed = TRUE)), "the program has no --tables")
  result <- ld_table(cats_file(), tables = c("summary", "freq"), permutations = 0)
  expect_match(command_line(result), " --tables summary,freq --permutations 0$")
  expect_true(all(c("summary", "freq") %in% names(result)))
  expect_false(any(c("pairs", "ohta", "allele_pairs") %in% names(result)))
})

test_that("file names reach the program as they are, without a shell", {
  skip_without_program()
  dir <- file.path(tempfile("out"), "a dir; with $HOME and 'quotes'")
  dir.create(dir, recursive = TRUE)
  input <- file.path(dir, "cats `x` \"y\".gen")
  file.copy(cats_file(), input)
  result <- ld_table(input, dir = dir)
  expect_identical(result$run$value[result$run$key == "input"], input)
  expect_true(file.exists(file.path(dir, "cats `x` \"y\".pairs.tsv")))
})

test_that("tables come back typed, with NA where a table says NA, numbers as read.delim reads them", {
  skip_without_program()
  dir <- tempfile("out")
  result <- ld_table(cats_file(), dir = dir, alleles = TRUE)
  for (table in c("pairs", "summary", "ohta", "freq", "allele_pairs")) {
    path <- file.path(dir, paste0("nancycats.", table, ".tsv"))
    plain <- utils::read.delim(path)
    expect_identical(names(result[[table]]), names(plain))
    for (column in names(plain)) {
      if (is.numeric(plain[[column]]))
        expect_identical(as.double(result[[table]][[column]]), as.double(plain[[column]]), label = column)
    }
  }
  pairs <- result$pairs
  expect_type(pairs$n, "integer")
  expect_type(pairs$p, "double")
  expect_type(pairs$populations_combined, "integer")
  expect_type(result$summary$populations_ld, "integer")
  # The populations of each combination are those the summary counts as tested (16 or 17).
  expect_identical(pairs$populations_combined[pairs$scope == "combined"], result$summary$populations)
  expect_setequal(result$summary$populations, c(16L, 17L))
  expect_true(all(is.na(pairs$population[pairs$scope != "subpop"])))
  expect_true(all(is.na(pairs$r_common[pairs$scope == "combined"])))
  expect_true(all(is.na(pairs$p[pairs$status != "ok"])))
  expect_true(any(pairs$status != "ok"))
  # Labels stay text: fca96 has a fragment of 91 bases, written 091.
  expect_true("091" %in% result$freq$allele[result$freq$locus == "fca96"])
  expect_identical(result$run$value[result$run$key == "populations"], "17")
})

test_that("print shows the run summary", {
  skip_without_program()
  result <- ld_table(cats_file())
  expect_output(print(result), "ldsub table of .*nancycats.gen")
  expect_output(print(result), "36 locus pairs")
  expect_output(print(result), "subpop +604 tests, 15 with q_bh_perm <= 0.05, floor 0.0036")
  expect_output(print(result), "subpop +604 tests, 183 with q_bh <= 0.05")
  expect_output(print(result), paste0("tables: pairs \\(684 x 26\\), summary \\(36 x 17\\), ",
                                      "ohta \\(36 x 8\\), freq \\(1944 x 8\\), run \\(26 x 2\\)\n"))
})

test_that("a failing run raises the program's message and status and leaves nothing behind", {
  skip_without_program()
  bad <- tempfile(fileext = ".gen")
  writeLines(c("title", "L1", "L2", "Pop", "a , 101101 102102", "b , 101102"), bad)
  dir <- tempfile("out")
  cases <- list(
    list(x = bad, args = list(), status = 1L, message = "line 6: individual \"b\" has 1 genotype for 2 loci"),
    list(x = file.path(tempdir(), "none.gen"), args = list(), status = 2L, message = "cannot open"),
    list(x = cats_file(), args = list(threads = 0), status = 64L, message = "--threads: 0 is not"),
    list(x = cats_file(), args = list(pops = "Nowhere"), status = 1L, message = "Nowhere"),
    list(x = cats_file(), args = list(from = "vcf"), status = 1L, message = "nancycats.gen: this is not a VCF file"),
    list(x = cats_file(), args = list(statistic = "t2-common", stop_after = 5), status = 64L,
         message = "--stop-after: t2-common ranks every value among all N + 1"),
    list(x = cats_file(), args = list(alpha = 1.5), status = 64L, message = "--alpha"),
    list(x = cats_file(), args = list(locus_map = file.path(tempdir(), "none.tsv")), status = 2L,
         message = "none.tsv")
  )
  for (case in cases) {
    before <- ldsub_dirs()
    e <- tryCatch(do.call(ld_table, c(list(case$x), case$args)), ldsub_error = function(e) e)
    expect_s3_class(e, "ldsub_error")
    expect_identical(e$status, case$status)
    expect_match(conditionMessage(e), case$message, fixed = TRUE)
    expect_match(conditionMessage(e), sprintf("failed with status %d", case$status), fixed = TRUE)
    expect_identical(setdiff(ldsub_dirs(), before), character())
    e <- tryCatch(do.call(ld_table, c(list(case$x, dir = dir), case$args)), ldsub_error = function(e) e)
    expect_identical(e$status, case$status)
    expect_identical(list.files(dir), character())
  }
})

test_that("the tables of a result are removed with it, those of a given dir kept", {
  skip_without_program()
  result <- ld_table(cats_file())
  prefix <- attr(result, "ldsub")$prefix
  expect_true(file.exists(paste0(prefix, ".pairs.tsv")))
  rm(result)
  gc()
  expect_false(dir.exists(dirname(prefix)))
  dir <- tempfile("out")
  result <- ld_table(cats_file(), dir = dir)
  rm(result)
  gc()
  expect_setequal(list.files(dir), paste0("nancycats.", c("pairs", "summary", "ohta", "freq", "run"), ".tsv"))
})

test_that("the program is found through options, LDSUB or PATH, or one error says how", {
  program <- tryCatch(ld_program(), error = function(e) NULL)
  skip_if(is.null(program), "the ldsub program is not installed")
  withr::local_options(ldsub.path = NULL)
  withr::local_envvar(LDSUB = program)
  expect_identical(ld_program(), normalizePath(program))
  withr::local_envvar(LDSUB = file.path(tempdir(), "no-ldsub"))
  expect_error(ld_program(), "the environment variable LDSUB is \".*no-ldsub\", which is not an executable file")
  withr::local_options(ldsub.path = tempdir())
  expect_error(ld_program(), "options\\(ldsub.path\\) is .*, which is not an executable file; set options")
  withr::local_options(ldsub.path = NULL)
  withr::local_envvar(LDSUB = "", PATH = tempfile())
  expect_error(ld_program(), "the ldsub program was not found: set options\\(ldsub.path = .*LDSUB.*PATH")
  expect_error(ld_table(cats_file()), "was not found")
})

test_that("an interrupt during a run ends the program and reaches R as an interrupt", {
  skip_without_program()
  dir <- tempfile("out")
  before <- ldsub_dirs()
  # A shell in the background sends this R process SIGINT one second into a run of some
  # minutes: every test takes all its 10^7 shuffles (the whole group in the background: R
  # ignores SIGINT while system() waits).
  system(sprintf("(sleep 1; kill -INT %d)", Sys.getpid()), wait = FALSE)
  started <- proc.time()[["elapsed"]]
  got <- tryCatch(ld_table(cats_file(), permutations = 9999999, stop_after = 0, dir = dir),
                  interrupt = function(e) "interrupt")
  expect_identical(got, "interrupt")
  expect_lt(proc.time()[["elapsed"]] - started, 30)
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), character())
  expect_identical(setdiff(ldsub_dirs(), before), character())
})

# The tests run the program: found as a user's session finds it (options(ldsub.path), LDSUB,
# PATH). Without it they are skipped, unless LDSUB is set: then a wrong LDSUB fails them.
skip_without_program <- function() {
  if (nzchar(Sys.getenv("LDSUB")) || !is.null(getOption("ldsub.path"))) return(invisible())
  if (!nzchar(Sys.which("ldsub"))) skip("the ldsub program is not on the PATH")
}

cats_file <- function() system.file("extdata", "nancycats.gen", package = "ldsub")

read_cats <- function() {
  skip_if_not_installed("adegenet")
  # The file numbers its individuals within each population, so names repeat.
  suppressWarnings(adegenet::read.genepop(cats_file(), ncode = 3L, quiet = TRUE))
}

# Temporary directories this package made (tempfile("ldsub")). Results collected meanwhile
# remove theirs: compare what is new.
ldsub_dirs <- function() list.files(tempdir(), pattern = "^ldsub")

# Finding the ldsub program and running one of its modes.

how_to_set <- paste(
  "set options(ldsub.path = \"/path/to/ldsub\"), the environment variable LDSUB,",
  "or put the directory holding ldsub on the PATH (a CMake build makes build/ldsub)"
)

# Path of the ldsub program: options(ldsub.path), then the environment variable
# LDSUB, then the PATH.
ld_program <- function() {
  checked <- function(path, where) {
    path <- path.expand(as.character(path))
    if (length(path) != 1L || is.na(path) || !file.exists(path) || dir.exists(path) ||
        file.access(path, 1L) != 0L) {
      stop(sprintf("%s is \"%s\", which is not an executable file; %s", where,
                   paste(path, collapse = " "), how_to_set), call. = FALSE)
    }
    normalizePath(path)
  }
  option <- getOption("ldsub.path")
  if (!is.null(option)) return(checked(option, "options(ldsub.path)"))
  env <- Sys.getenv("LDSUB")
  if (nzchar(env)) return(checked(env, "the environment variable LDSUB"))
  found <- Sys.which("ldsub")
  if (nzchar(found)) return(unname(found))
  stop("the ldsub program was not found: ", how_to_set, call. = FALSE)
}

# Runs `ldsub MODE ARGS...` (src/run.c: no shell) with standard output discarded and standard
# error kept.
# Returns the lines of standard error; a status other than 0 raises an error of class
# "ldsub_error" holding the program's own message and its status. `rename` maps
# temporary file names in the messages to what the user knows them by.
ld_run <- function(program, mode, args, rename = NULL) {
  err <- tempfile("ldsub-stderr")
  on.exit(unlink(err), add = TRUE)
  status <- .Call(ldsub_run, program, enc2native(c(mode, args)), err)
  if (is.na(status)) {
    # The user interrupted R, and the program was ended: the interrupt goes on.
    signalCondition(structure(class = c("interrupt", "condition"), list(message = "", call = NULL)))
    invokeRestart("abort")
  }
  if (status < 0L)
    stop(sprintf("%s could not be started (errno %d)", program, -status), call. = FALSE)
  lines <- if (file.exists(err)) readLines(err, warn = FALSE, encoding = "UTF-8") else character()
  for (from in names(rename)) lines <- gsub(from, rename[[from]], lines, fixed = TRUE)
  if (!identical(as.integer(status), 0L)) {
    text <- if (length(lines)) paste(lines, collapse = "\n") else "(no message)"
    stop(structure(
      class = c("ldsub_error", "error", "condition"),
      list(message = sprintf("ldsub %s failed with status %d:\n%s", mode, as.integer(status), text),
           call = NULL, status = as.integer(status), output = lines)
    ))
  }
  lines
}

# Command-line options from R arguments: NULL and FALSE give nothing, TRUE gives the flag,
# a vector gives a comma-separated list, a number its digits.
ld_options <- function(values) {
  out <- character()
  for (name in names(values)) {
    value <- values[[name]]
    if (is.null(value) || identical(value, FALSE)) next
    option <- paste0("--", gsub("_", "-", name, fixed = TRUE))
    if (identical(value, TRUE)) {
      out <- c(out, option)
      next
    }
    if (length(value) == 0L || anyNA(value)) stop(sprintf("%s: no value given", name), call. = FALSE)
    text <- if (is.numeric(value)) {
      vapply(value, function(v) {
        if (v == round(v) && abs(v) < 1e15) format(v, scientific = FALSE) else as.character(v)
      }, "")
    } else {
      as.character(value)
    }
    out <- c(out, option, paste(text, collapse = ","))
  }
  out
}

# Stops unless each named argument is NULL or a single value.
single_values <- function(values) {
  for (name in names(values)) {
    if (!is.null(values[[name]]) && length(values[[name]]) != 1L)
      stop(sprintf("%s must be a single value", name), call. = FALSE)
  }
}

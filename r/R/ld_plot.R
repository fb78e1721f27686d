# ld_plot(): `ldsub plot` on the tables a result of ld_table() kept.

ld_plot <- function(result, file, figure = NULL, value = NULL, alpha = NULL, pops = NULL,
                    scope = NULL, force = FALSE, ...) {
  if (!inherits(result, "ldsub_table")) stop("result must come from ld_table()", call. = FALSE)
  single_values(list(file = file, figure = figure, value = value, alpha = alpha, force = force))
  state <- attr(result, "ldsub")
  if (is.null(figure)) figure <- if ("summary" %in% names(result)) "summary" else "panels"
  table <- switch(figure,
    summary = "summary",
    panels = "pairs",
    stop("figure must be \"summary\" (the summary table's figure) or \"panels\" (the pairs' heat maps)",
         call. = FALSE)
  )
  path <- paste0(state$prefix, ".", table, ".tsv")
  if (!(table %in% names(result)))
    stop(sprintf("the run made no %s table, so there is no %s figure", table, figure), call. = FALSE)
  if (!file.exists(path))
    stop(sprintf("%s is gone: the tables of this result were removed", path), call. = FALSE)
  if (!is.null(state$map)) pops <- written_items(pops, state$map$pops, state$map$pop_written)
  file <- path.expand(file)
  args <- c(path, "-o", file, ld_options(c(list(value = value, alpha = alpha, pops = pops,
                                                   scope = scope, force = force), list(...))))
  ld_run(ld_program(), "plot", args)
  invisible(file)
}

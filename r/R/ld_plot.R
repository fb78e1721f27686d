# ld_plot(): `ldsub plot` on the tables a result of ld_table() kept.

# Values only the pairs table's panels draw (the summary figure draws the combined p or within).
panel_values <- c("p", "q", "r")

ld_plot <- function(result, file, figure = NULL, value = NULL, alpha = NULL, pops = NULL,
                    scope = NULL, force = FALSE, ...) {
  if (!inherits(result, "ldsub_table")) stop("result must come from ld_table()", call. = FALSE)
  single_values(list(file = file, figure = figure, value = value, alpha = alpha, force = force))
  state <- attr(result, "ldsub")
  more <- list(...)
  # Options that choose panels: the pairs table's figure is drawn, whatever else the run wrote.
  panel_options <- c(if (!is.null(pops)) "pops", if (!is.null(scope)) "scope",
                     if (!is.null(more$marks)) "marks",
                     if (!is.null(value) && value %in% panel_values) sprintf("value = \"%s\"", value))
  if (is.null(figure))
    figure <- if (length(panel_options) || !("summary" %in% names(result))) "panels" else "summary"
  table <- switch(figure,
    summary = "summary",
    panels = "pairs",
    stop("figure must be \"summary\" (the summary table's figure) or \"panels\" (the pairs' heat maps)",
         call. = FALSE)
  )
  if (figure == "summary" && length(panel_options))
    stop(sprintf("%s %s the panels of the pairs table; the summary figure is one matrix (figure = \"panels\" draws the panels)",
                 paste(panel_options, collapse = ", "), if (length(panel_options) > 1L) "choose" else "chooses"),
         call. = FALSE)
  path <- paste0(state$prefix, ".", table, ".tsv")
  if (!(table %in% names(result)))
    stop(sprintf("the run made no %s table, so there is no %s figure", table, figure), call. = FALSE)
  if (!file.exists(path))
    stop(sprintf("%s is gone: the tables of this result were removed", path), call. = FALSE)
  if (!is.null(state$map)) pops <- written_items(pops, state$map$pops, state$map$pop_written)
  file <- path.expand(file)
  args <- c(path, "-o", file, ld_options(c(list(value = value, alpha = alpha, pops = pops,
                                                   scope = scope, force = force), more)))
  ld_run(ld_program(), "plot", args)
  invisible(file)
}

library(testthat)
library(ldsub)

test_check("ldsub")

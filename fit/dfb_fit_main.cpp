/*
 * Program entry: one fit run in the current directory.
 */
#include <ostream>

#include "fit/dfb_fit.h"
#include "textio/file_error.h"

int main() {
  // The returned DfbFitRun summary is discarded here.
  return dfb::run_program_main([](std::ostream& out) { dfb::run_dfb_fit(out); });
}

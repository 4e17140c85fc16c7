#pragma once
// The objective of every spectrum fit: for the solver's vector of varied
// values, the model's front-facet spectrum minus the measured spectrum, and
// its analytic Jacobian.
//
// Both evaluations read the whole parameter file again on every call: it
// holds the fixed values, the fit flags that say which slots the solver's
// vector fills, the cavity length, the grating order and the scale switch.
// A fit driver therefore tells the evaluations what to fit by rewriting the
// file before a fit (never during one). "dfb.new" is the file of the fit
// program, "errparam.tmp" that of the error-bounds program.
//
// Anyone can change the file while a fit runs (an editor, an estimator, a
// second run in the same directory). Every re-read is therefore judged as
// the driver judged its first read: it must describe a laser (grating order,
// cavity), its fixed values must be numbers, and it must flag exactly as many
// values as the solver's vector holds. A file that fails ends the run with
// the fatal file error "<file> changed during the fit: ...", before anything
// is unpacked or evaluated. A file with the same flags and other fixed values
// is used: that is what the re-read is for.

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "fit/jacobian.h"
#include "model/param_file.h"

namespace dfb {

class FitObjective {
 public:
  // param_file_name: the parameter file re-read on every evaluation.
  // spectrum_data: wavelengths in um in entries 0..ndata-1, measured values
  //   in entries ndata..2*ndata-1 (linear, or dB when the file's scale
  //   switch is 1); not copied, must outlive the object; ndata <= 200.
  // eval_count: the run's evaluation counter, owned by the fit driver, which
  //   resets it; every residual evaluation adds 1 and prints it.
  // console: where the count lines go (standard output in the programs).
  FitObjective(std::string param_file_name, const double* spectrum_data, int ndata, int& eval_count,
               std::ostream& console);

  // Residual evaluation: writes the count line, re-reads the parameter file,
  // unpacks x into the varied slots, runs the model at the measured
  // wavelengths and sets r[k] = model front-facet value - measured value
  // for the ndata entries of r. Never reports failure: values that are not
  // finite go to the solver as they are. Always returns true. A re-read
  // file that no longer fits the fit (see above) is a FatalFileError.
  bool calc_residuals(std::span<const double> x, double* r);

  // Jacobian evaluation: re-reads the parameter file (judged as above),
  // unpacks x, and writes the closed-form derivative of the front-facet
  // spectrum (in the scale of the residual) with respect to every varied
  // slot, column-major, ndata rows by one column per entry of x, in
  // ascending slot order: ndata * x.size() entries. Prints nothing. Always
  // returns true.
  bool calc_jacobian(std::span<const double> x, double* jacobian);

  int ndata() const { return ndata_; }

 private:
  // Reads the parameter file into `params` and ends the run when it no
  // longer fits a fit of `varied` values; returns the slots of the file.
  ParamSlots reread(ParamSet& params, std::size_t varied) const;

  std::string param_file_name_;
  std::string changed_;  // "<file> changed during the fit", the start of every refusal
  const double* spectrum_data_;
  int ndata_;
  int& eval_count_;
  std::ostream& console_;

  // Scratch of the two evaluations, kept between calls only as storage: each
  // evaluation reads the file into its own parameter set (a record cut short
  // by a slash keeps that evaluation's previous values).
  ParamSet residual_params_;
  ParamSet jacobian_params_;
  std::vector<double> spec_front_;  // model outputs, ndata entries each
  std::vector<double> spec_rear_;
  FrontJacobian jacobian_;
};

}  // namespace dfb

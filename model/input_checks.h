#pragma once
// Inputs that describe no laser, said in the terms of the files.
//
// The model counts whole grating periods in the cavity length and cuts the
// grating phases off them; a period that is not a positive number, a cavity
// length that is negative or not finite, a phase that is not a number, or a
// cavity too long to count give no cavity at all, and a grating order below
// 1 no Bragg condition: every spectrum of such a laser is NaN or
// meaningless. The programs refuse such a file before they compute or write
// anything, with one line that names the record and its value.

#include <optional>
#include <string>
#include <string_view>

#include "model/param_file.h"

namespace dfb {

// A value for a message: up to seven significant digits (the file's
// precision), "NaN", "INF" or "-INF".
std::string value_text(double value);

// The label of record `number` as the file shows it, without its leading
// blanks ("period of the grating [um]").
std::string record_label(int number);

// Why the grating of the parameter set read from `file` has no Bragg
// condition: a grating order (record 2) below 1, named with its value. The
// Bragg wavenumber is the order times pi over the period, and the Bragg
// wavelength the period over the order: an order of 0 gives NaN spectra, a
// negative one a grating that reflects nothing near the measured light.
std::optional<std::string> grating_order_fault(const ParamSet& params, std::string_view file);

// Why the parameter set read from `file` describes no laser: the grating
// order (as above), or no cavity: the period (record 4), the cavity length
// (record 3) or a grating phase (records 15 and 16) named with its value,
// or the cavity that they give together (more whole periods or 10 um
// sections than can be counted, or phases that cut off more than the length
// holds). Nothing when the laser has a grating and a cavity; an effective
// length of exactly 0 (no section, spectra of 0) counts as one.
std::optional<std::string> laser_fault(const ParamSet& params, std::string_view file);

}  // namespace dfb

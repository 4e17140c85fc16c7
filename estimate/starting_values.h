#pragma once
// The arithmetic of a first parameter set, step by step, from the
// Fabry-Perot peaks and valleys of a below-threshold spectrum: Bragg
// wavelength from the stop band (the widest gap between modes), mode spacing
// and group index, grating period and dispersion, cleaved-facet
// reflectivities, a cavity of whole grating periods, the rear grating phase,
// the index coupling from the width of the stop band and the net gain from
// the peak-valley contrast of one mode.
//
// Wavelengths are in um, peak numbers count from 1 as the modes are numbered
// along the spectrum. Every value is double precision unless it is said to be
// a single-precision intensity of the measured spectrum.

#include <span>
#include <string>
#include <string_view>

#include "model/slots.h"

namespace dfb {

// Centre of the widest gap between neighbouring peaks 2..npeaks-1: the stop
// band of an index-coupled DFB laser. `ibragg` is the number of the peak
// below the gap; 0 (and braggwave 0) when no gap is wider than 0.
struct WidestGap {
  double braggwave = 0.0;
  int ibragg = 0;
};
WidestGap widest_gap(std::span<const double> peak_wavelength);

// Number of the strongest of peaks 2..npeaks-2, the first of equals; 0 when
// none is above -1000.
int strongest_peak(std::span<const double> peak_intensity);

// Wavelength of the strongest point of the whole spectrum, the first of
// equals; 0 when no intensity is above -1000.
double strongest_point_wavelength(std::span<const float> wavelength, std::span<const float> intensity);

// Mode spacing from peaks 2 and npeaks-1 (npeaks - 3 spacings apart) and the
// group index that makes it: ng = lambda_B^2 / (2 dlam L).
struct ModeSpacing {
  double dlam = 0.0;
  double ng = 0.0;
};
ModeSpacing mode_spacing(double peak2_wavelength, double last_but_one_wavelength, int npeaks, double braggwave,
                         double cavity_length);

// Grating period, index dispersion and effective index at the Bragg
// wavelength.
struct GratingIndex {
  double period = 0.0;
  double dndl = 0.0;
  double neff = 0.0;
};
// Period derived from the spectrum: a group index below 3.25 is taken as the
// effective index without dispersion; otherwise the effective index is held
// at 3.25 (period = lambda_B / 6.5) and the dispersion makes up the rest.
GratingIndex derived_grating(double braggwave, double ng);
// Period given by the template: the effective index follows from the Bragg
// condition and the dispersion from its difference to the group index.
GratingIndex given_grating(double braggwave, double ng, double period);

// True when the dispersion counts as positive (also when not a number).
bool dndl_positive(double dndl);

// Amplitude reflectivity of a cleaved facet, (n - 1)/(n + 1).
double cleaved_facet_reflectivity(double neff);

// Characters first..first+count-1 (1-based) of a title, blank-padded.
std::string title_field(std::string_view title, int first, int count);

// True when the title's facet code (characters 7 to 11) is exactly "AR-HR":
// the template's coated-facet reflectivities are then kept.
bool keeps_template_facets(std::string_view title);

// A cavity of whole grating periods: one period more than fit into the
// template length.
double whole_period_length(double cavity_length, double period);

// Rear grating phase that puts the round-trip phase of mode 2 on a
// resonance.
double rear_grating_phase(double ng, double dndl, double peak2_wavelength, double cavity_length, double period);

// Index coupling from the stop-band width, the wavenumber difference of the
// two modes around the widest gap, less the facet term; never below 0.
double index_coupling(double ng, double dndl, double braggwave, double gap_low_wavelength,
                      double gap_high_wavelength, double cavity_length);

// 10^(x/10) in single precision: x/10 rounded to single precision, the power
// computed and rounded in single precision.
float db_to_linear(float db);

// Net peak gain from the contrast of one Fabry-Perot mode: peak and valley
// intensities as measured (converted from dB when log_scale is 1).
double net_peak_gain(float peak, float valley, int log_scale, double r_rear, double r_front,
                     double cavity_length, double confinement, double int_loss);

// Photon energy [eV] of a wavelength [um]: the gain peak sits at the Bragg
// wavelength.
double gain_peak_energy(double braggwave);

// Coupling flags of one type code.
struct CouplingRule {
  std::string_view type_code;
  int kappa_re_flag;
  int kappa_im_flag;
};

// Fit flags of a first fit: gain, gain curvature, gain peak, group index and
// dispersion, the coupling flags of the type code (both 0 for a code not in
// `rules`), output scale and both grating phases.
FitFlags first_fit_flags(std::string_view type_code, std::span<const CouplingRule> rules);

}  // namespace dfb

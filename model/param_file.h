#pragma once
// The parameter set of one laser and its file ("dfb.new", "errparam.dat",
// "errparam.tmp"): 18 line records that a user edits and the programs
// rewrite, each real value from the grating period on followed by its fit
// flag, and a label behind the values.
//
// In memory every value is in the model's units (lengths in um, photon
// energy in eV, phases in rad, amplitude reflectivities, K as minus the
// coupling coefficient); in the file wavelengths are in nm, phases in
// degrees, reflectivities as power reflectivities and K_index, K_gain with
// their own sign. Every real passes through the file with seven significant
// digits.

#include <array>
#include <string>
#include <string_view>

#include "model/slots.h"

namespace dfb {

inline constexpr int kTitleWidth = 20;
inline constexpr int kParamRecordCount = 18;

struct ParamSet {
  std::string title = std::string(kTitleWidth, ' ');  // chars 1-5 type code, 7-11 facet code
  int bragg_number = 0;                               // grating order
  double cavity_length = 0.0;                         // um
  double period = 0.0;                                // grating period, um            (slot 14)
  double kappa_re = 0.0;                              // minus K_index, 1/um           (slot 8)
  double kappa_im = 0.0;                              // minus K_gain, 1/um            (slot 9)
  double int_loss = 0.0;                              // internal loss, always 0 after a read
  double confinement = 1.0;                           // confinement factor, always 1 after a read
  double g_peak = 0.0;                                // net peak gain, 1/um           (slot 1)
  double gain2 = 0.0;                                 // net gain curvature, 1/(um eV^2) (slot 2)
  double e_peak = 0.0;                                // gain-peak photon energy, eV   (slot 3)
  double adj_factor = 0.0;                            // average adjustment factor     (slot 15)
  double ng = 0.0;                                    // index at lambda = 0           (slot 4)
  double dndl = 0.0;                                  // index dispersion, 1/um        (slot 5)
  double disp2 = 0.0;                                 // always 0 after a read         (slot 6)
  double disp3 = 0.0;                                 // always 0 after a read         (slot 7)
  double r_rear = 0.0;                                // rear amplitude reflectivity   (slot 10)
  double fphase_rear = 0.0;                           // always 0 after a read         (slot 12)
  double r_front = 0.0;                               // front amplitude reflectivity  (slot 11)
  double fphase_front = 0.0;                          // always 0 after a read         (slot 13)
  double phase_rear = 0.0;                            // rear grating phase, rad       (slot 16)
  double minus_phase_front = 0.0;                     // minus front grating phase, rad (slot 17)
  double slot18 = 0.0;                                // unused, always 0 after a read (slot 18)
  double slot19 = 0.0;                                // unused, always 0 after a read (slot 19)
  int log_scale = 0;                                  // 1: spectra in dB
  int read_wavelength = 0;                            // 1: wavelengths from the spectrum file
  FitFlags fit_flags{};                               // flag k (index k-1) belongs to slot k
};

// One record of the file: its number, the label written behind its values
// (leading blanks included) and the slot whose fit flag follows the value
// (kNoFlag for records 1 to 3, 17 and 18).
inline constexpr int kNoFlag = -1;
struct ParamRecord {
  int number;
  std::string_view label;
  int flag_slot;
};

inline constexpr std::array<ParamRecord, kParamRecordCount> kParamRecords = {{
    {1, "", kNoFlag},
    {2, "              bragg number", kNoFlag},
    {3, "    cavity length [um]", kNoFlag},
    {4, "  period of the grating [um]", slot::period},
    {5, "  K_index : index coupling coefficient [1/um]", slot::kappa_re},
    {6, "  K_gain  : gain coupling coefficient [1/um]", slot::kappa_im},
    {7, "  net peak gain [1/um]", slot::g_peak},
    {8, "  net gain curvature [1/(um eV**2)]", slot::gain2},
    {9, "  gain peak wavelength [nm]", slot::e_peak},
    {10, "  average adjustment factor", slot::adj_factor},
    {11, "  refractive index at bragg wavelength", slot::ng},
    {12, "  wavelength dispersion of refractive index [1/um]", slot::dndl},
    {13, "  power reflectivity on rear facet", slot::r_rear},
    {14, "  power reflectivity on front facet", slot::r_front},
    {15, "  phase of the grating on rear facet [degree]", slot::phase_rear},
    {16, "  phase of the grating on front facet [degree]", slot::minus_phase_front},
    {17, " log scale (when 1, log scale)", kNoFlag},
    {18, " read wavelength from data file (when 1, from file)", kNoFlag},
}};

// Reads the 18 records of `fname` into `params` and converts them to model
// units. Values that a record leaves out (a slash or a null value before
// them) keep what `params` held. After the read int_loss = 0,
// confinement = 1, disp2, disp3, the facet reflection phases and slots 18,
// 19 are 0, and so are flags 6, 7, 12, 13, 18 and 19. End of file before
// the last record is a FatalFileError, and `params` is then left as it was.
void read_params(const std::string& fname, ParamSet& params);

// Writes `params` as the 18 labelled records of `fname`. Record 1 holds the
// title's 20 characters when the reader takes them back as a title with
// every later record intact; any other title (blank, beginning with a comma,
// a slash or a bare repeat count, or opening a quote it does not close) is
// written as a quoted empty text instead, so the file always reads back.
void write_params(const ParamSet& params, const std::string& fname);

// What read_params gives back from the file that write_params writes for
// `params` (every real rounded to seven digits, the phases folded, the title
// cut to its first word), found by formatting the records and reading them
// again in memory: the disk is not touched. `fname` names the file in the
// report of a read that fails.
ParamSet read_back_params(const ParamSet& params, const std::string& fname);

// The value of record `number` (4 to 16) of `fname` as the file holds it,
// in the file's units (NaN when the record leaves it out): what a message
// shows where the conversion to model units lost it, as the square root of
// a negative power reflectivity does.
double file_record_value(const std::string& fname, int number);

// The 19 model values in slot order; slots 12 and 13 (facet reflection
// phases) are 0.
ParamSlots set_slots(const ParamSet& params);

// `base` with its 19 slot fields taken from `slots` (slot 14 the period,
// 8 kappa_re, 9 kappa_im, 1-3 g_peak, gain2, e_peak, 15 adj_factor, 4-5 ng,
// dndl, 6-7 disp2, disp3, 10 r_rear, 12 fphase_rear, 11 r_front,
// 13 fphase_front, 16-17 the grating phases, 18-19): how a program writes
// fitted slots back.
ParamSet with_slots(ParamSet base, const ParamSlots& slots);

// Characters 1 to 5 of the title, the coupling type code ("ICDFB", "GCDFB").
std::string dfb_type(const ParamSet& params);
// Characters 7 to 11 of the title, the facet code ("AR-HR").
std::string facet_code(const ParamSet& params);

}  // namespace dfb

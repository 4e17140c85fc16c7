#pragma once
// Closed-form Jacobian of the front-facet spectrum with respect to the varied
// parameter slots.
//
// The front-facet value of one wavelength is trans_front·adj_factor·S/2 (or
// 10·log10 of it), S being the emission of all 10 µm sections summed toward
// the front facet. S is rebuilt here from the model's own building blocks
// (cavity layout, coupling, wavelength terms, section matrices, facet
// responses, emission term), so it is the model's value bit for bit, and
// beside every quantity its derivative with respect to each varied slot is
// carried by the product, quotient and chain rules (forward differentiation).
//
// Two things are held fixed that the model lets move with l_eff: the position
// and length of the last section, and the number of whole grating periods,
// which is counted with the period as read from the parameter file rather
// than with the current period. The columns of slots 14, 16 and 17, which act
// through l_eff, are therefore the derivative of a cavity whose section grid
// is frozen at its current layout.

#include <array>
#include <span>

#include "model/cavity_terms.h"
#include "model/complex_ops.h"
#include "model/slots.h"

namespace dfb {

// ln 10 as the single-precision value carried as a double.
inline constexpr double kLn10 = 2.3025851249694824;

// The fixed inputs of one evaluation, as read from the parameter file.
struct JacobianInputs {
  int bragg_number = 1;
  double cavity_length = 0.0;   // µm, as read
  double period_as_read = 0.0;  // µm, record 4 as read: counts the whole periods
  double int_loss = 0.0;        // 1/µm
  double confinement = 1.0;
  int log_scale = 0;            // 1: the spectrum is in dB; anything else: linear
};

// First-order changes of the point's inputs per unit change of one slot.
struct SlotSeed {
  Complex d_detuning;   // d(delta + i·alpha)
  Complex d_kappa12;
  Complex d_kappa21;
  Complex d_refl_rear;
  Complex d_refl_front;
  double d_l_eff = 0.0;
  double d_beta_bragg = 0.0;
  // Derived from the above at the point:
  Complex d_gamma;      // d gamma_c
  Complex d_q_base;     // gamma_c·dΔ − Δ·d gamma_c, shared by every section's dq
};

// The seeds of the varied slots at the current point that the sections
// need, one array per real component and one entry per column, so that the
// loop over the columns of a section runs on plain arrays and the compiler
// can vectorise it.
struct SeedColumns {
  using Column = std::array<double, kSlotCount>;
  Column d_gamma_re{}, d_gamma_im{};
  Column d_q_base_re{}, d_q_base_im{};
  Column d_kappa12_re{}, d_kappa12_im{};
  Column d_kappa21_re{}, d_kappa21_im{};
  Column d_refl_rear_re{}, d_refl_rear_im{};
  Column d_refl_front_re{}, d_refl_front_im{};
  Column d_l_eff{}, d_beta_bragg{};
};

// Working storage of the Jacobian: the column list and the phase factors of
// the sections, kept between evaluations so that evaluating allocates
// nothing once the object has seen its cavity. The rows are shared out to
// the threads of worker_pool.h, each with its seeds on its own stack.
class FrontJacobian {
 public:
  // slots: the parameter slots with the solver's values unpacked into them.
  // flags: the fit flags read from the file; a slot has a column when its
  //   flag is exactly 1, the columns in ascending slot order.
  // wavelengths: µm, one row of the Jacobian per entry.
  // jacobian: wavelengths.size() rows by one column per varied slot,
  //   column-major: row k of column c at k + rows·c; not written when there
  //   is no row or no column. The columns go only as far as the span holds
  //   whole ones: a varied slot beyond them gets none.
  // The derivatives are those of the dB values when inputs.log_scale is 1
  // and of the linear values otherwise, as the model reports them. Where the
  // model has no cavity (see cavity_layout) its spectrum is NaN, and so is
  // every entry here.
  void evaluate(const ParamSlots& slots, const FitFlags& flags, const JacobianInputs& inputs,
                std::span<const double> wavelengths, std::span<double> jacobian);

 private:
  std::array<int, kSlotCount> varied_{};  // slot index of each column
  int nvaried_ = 0;
  SectionPhaseTable phases_;              // of the current cavity and beta_bragg
};

}  // namespace dfb

#include "fit/jacobian.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

#include "model/cavity_terms.h"
#include "model/worker_pool.h"

namespace dfb {

namespace {

// e^(0 + iθ), as the model forms its phase factors of the coupling.
Complex unit_phasor(double theta) { return complex_exp(Complex{0.0, theta}); }

// Re(conj(a)·b).
double real_dot(Complex a, Complex b) { return a.re * b.re + a.im * b.im; }

// The first-order change of the point's inputs per unit change of slot s:
// the detuning Δ = delta + i·alpha, the two coupling factors, the two facet
// reflections, l_eff and beta_bragg.
SlotSeed slot_seed(int s, const ParamSlots& p, double lambda, const WavelengthTerms& w,
                   const CavityCoupling& coupling, int nper, double confinement) {
  SlotSeed seed;
  const double offset = w.e_photon - p[slot::e_peak];
  switch (s) {
    case slot::g_peak:
      seed.d_detuning = {0.0, confinement / 2.0};
      break;
    case slot::gain2:
      seed.d_detuning = {0.0, -((confinement / 2.0) * (offset * offset))};
      break;
    case slot::e_peak:
      seed.d_detuning = {0.0, (confinement * p[slot::gain2]) * offset};
      break;
    case slot::ng:
      seed.d_detuning = {w.k0, 0.0};
      break;
    case slot::dndl:
      seed.d_detuning = {kTwoPi, 0.0};
      break;
    case slot::disp2:
      seed.d_detuning = {kTwoPi * lambda, 0.0};
      break;
    case slot::disp3:
      seed.d_detuning = {(kTwoPi * lambda) * lambda, 0.0};
      break;
    case slot::kappa_re:
      seed.d_kappa12 = unit_phasor(-p[slot::phase_rear]);
      seed.d_kappa21 = unit_phasor(p[slot::phase_rear]);
      break;
    case slot::kappa_im:
      seed.d_kappa12 = times_i(unit_phasor(-p[slot::phase_rear]));
      seed.d_kappa21 = times_i(unit_phasor(p[slot::phase_rear]));
      break;
    case slot::r_rear:
      seed.d_refl_rear = unit_phasor(p[slot::fphase_rear]);
      break;
    case slot::r_front:
      seed.d_refl_front = unit_phasor(p[slot::fphase_front]);
      break;
    case slot::fphase_rear:
      seed.d_refl_rear = scale(p[slot::r_rear], times_i(unit_phasor(p[slot::fphase_rear])));
      break;
    case slot::fphase_front:
      seed.d_refl_front = scale(p[slot::r_front], times_i(unit_phasor(p[slot::fphase_front])));
      break;
    case slot::period: {
      // delta = beta − beta_bragg with beta_bragg = m·π/period, and the
      // cavity holds nper periods (nper itself does not move).
      const double d_beta_bragg = -(coupling.beta_bragg / p[slot::period]);
      seed.d_detuning = {coupling.beta_bragg / p[slot::period], 0.0};
      seed.d_beta_bragg = d_beta_bragg;
      seed.d_l_eff =
          static_cast<double>(nper) + (p[slot::minus_phase_front] - p[slot::phase_rear]) / kTwoPi;
      break;
    }
    case slot::phase_rear:
      seed.d_kappa12 = -times_i(coupling.kappa12);
      seed.d_kappa21 = times_i(coupling.kappa21);
      seed.d_l_eff = -(p[slot::period] / kTwoPi);
      break;
    case slot::minus_phase_front:
      seed.d_l_eff = p[slot::period] / kTwoPi;
      break;
    default:  // adj_factor scales the spectrum only; slots 18 and 19 are not in the model
      break;
  }
  return seed;
}

// gamma_c² = kappa12·kappa21 − Δ², so d gamma_c = (d(kappa12·kappa21) − 2·Δ·dΔ)/(2·gamma_c).
void finish_seed(SlotSeed& seed, const WavelengthTerms& w, const CavityCoupling& coupling,
                 Complex detuning) {
  const Complex d_square = (coupling.kappa12 * seed.d_kappa21 + coupling.kappa21 * seed.d_kappa12) -
                           scale(2.0, detuning) * seed.d_detuning;
  const Complex ratio = complex_div(d_square, w.gamma_c);
  seed.d_gamma = {ratio.re / 2.0, ratio.im / 2.0};
  seed.d_q_base = w.gamma_c * seed.d_detuning - detuning * seed.d_gamma;
}

// Derivative of a section matrix whose stretch length ℓ changes by d_ell
// (σ by the same amount, the section midpoint being fixed).
// detuning_ch is Δ·ch of this matrix, shared by all slots.
[[gnu::always_inline]] inline TransferMatrix matrix_derivative(const SectionMatrix& s, Complex detuning_ch,
                                 const WavelengthTerms& w, const CavityCoupling& coupling,
                                 const SlotSeed& seed, double d_ell) {
  const HyperbolicTerms& h = s.hyp;
  const Complex du = scale(s.ell, seed.d_gamma) + scale(d_ell, w.gamma_c);
  const double d_theta_ell = coupling.beta_bragg * d_ell + s.ell * seed.d_beta_bragg;
  const double d_theta_sigma = coupling.beta_bragg * d_ell + s.sigma * seed.d_beta_bragg;

  const Complex d_ch = h.sh * du;
  const Complex d_sh = h.ch * du;
  // q = i·Δ·sh/gamma_c, t = i·sh/gamma_c.
  const Complex d_q = times_i(((seed.d_q_base * h.sh) * w.gamma_inv + detuning_ch * du) * w.gamma_inv);
  const Complex d_t = times_i((d_sh - (h.sh * seed.d_gamma) * w.gamma_inv) * w.gamma_inv);

  const TransferMatrix& m = s.m;
  TransferMatrix d;
  d.m11 = (d_ch - d_q) * s.phase_ell.minus - scale(d_theta_ell, times_i(m.m11));
  d.m12 = (coupling.kappa12 * d_t + h.t * seed.d_kappa12) * s.phase_sigma.minus -
          scale(d_theta_sigma, times_i(m.m12));
  d.m21 = -((coupling.kappa21 * d_t + h.t * seed.d_kappa21) * s.phase_sigma.plus) +
          scale(d_theta_sigma, times_i(m.m21));
  d.m22 = (d_ch + d_q) * s.phase_ell.plus + scale(d_theta_ell, times_i(m.m22));
  return d;
}

// A prepared Smith divisor in branch-free form: (a + ib)/(c + id) =
// ((a·p + b·q) + i·(b·p − a·q))/den with (p, q) = (1, d/c) when |c| > |d|
// and (c/d, 1) otherwise. A factor 1 is exact, so every quotient is that of
// complex_div bit for bit; a zero divisor gives NaN + i·NaN.
struct Divisor {
  double p = 0.0;
  double q = 0.0;
  double den = 0.0;
};

Divisor branch_free(const SmithDivisor& s) {
  if (s.zero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan, nan};
  }
  if (s.real_larger) return {1.0, s.r, s.den};
  return {s.r, 1.0, s.den};
}

[[gnu::always_inline]] inline Complex divide_by(Complex n, const Divisor& d) {
  return {(n.re * d.p + n.im * d.q) / d.den, (n.im * d.p - n.re * d.q) / d.den};
}

// The model's quantities of one section that the derivatives need.
struct SectionState {
  SectionMatrix a;  // midpoint to front facet
  SectionMatrix b;  // rear facet to midpoint
  Complex a_detuning_ch;
  Complex b_detuning_ch;
  FrontResponse front;
  RearResponse rear;
  Divisor by_den_front;  // D_f and D_r prepared once for the quotients of every slot
  Divisor by_den_rear;
  Complex one_minus_rt;
  double rr = 0.0;     // |rho_rear|² + 1
  double xfer2 = 0.0;  // |xfer_front|²
  double num = 0.0;    // xfer2·rr
  double den = 0.0;    // |1 − rt_gain|²
};

// Derivative of the section's front emission num/den (before the factor dz)
// with respect to one slot.
[[gnu::always_inline]] inline double emission_derivative(const SectionState& st, const WavelengthTerms& w,
                           const CavityCoupling& coupling, const SlotSeed& seed) {
  const TransferMatrix& a = st.a.m;
  const TransferMatrix& b = st.b.m;
  const TransferMatrix da =
      matrix_derivative(st.a, st.a_detuning_ch, w, coupling, seed, seed.d_l_eff);
  const TransferMatrix db = matrix_derivative(st.b, st.b_detuning_ch, w, coupling, seed, 0.0);

  const Complex refl_front = coupling.refl_front;
  const Complex refl_rear = coupling.refl_rear;
  const Complex d_num_f = (seed.d_refl_front * a.m11 + refl_front * da.m11) - da.m21;
  const Complex d_den_f = da.m22 - (seed.d_refl_front * a.m12 + refl_front * da.m12);
  const Complex d_num_r = (seed.d_refl_rear * b.m11 + refl_rear * db.m11) + db.m12;
  const Complex d_den_r = (seed.d_refl_rear * b.m21 + refl_rear * db.m21) + db.m22;

  const Complex rho_front = st.front.rho_front;
  const Complex rho_rear = st.rear.rho_rear;
  const Complex d_rho_front = divide_by(d_num_f - rho_front * d_den_f, st.by_den_front);
  const Complex d_rho_rear = divide_by(d_num_r - rho_rear * d_den_r, st.by_den_rear);
  const Complex d_rt = d_rho_rear * rho_front + rho_rear * d_rho_front;
  const Complex d_xfer = divide_by(
      (((da.m11 * a.m22 + a.m11 * da.m22) - da.m21 * a.m12) - a.m21 * da.m12) -
          st.front.xfer_front * d_den_f,
      st.by_den_front);

  const double d_num = (2.0 * real_dot(st.front.xfer_front, d_xfer)) * st.rr +
                       (st.xfer2 * 2.0) * real_dot(rho_rear, d_rho_rear);
  const double d_den = -2.0 * real_dot(st.one_minus_rt, d_rt);
  return d_num - (st.num * d_den) / st.den;
}

// Adds the section's term dz·d(num/den) of every column to its sum.
void accumulate_columns(const SectionState& st, double dz, const WavelengthTerms& w,
                        const CavityCoupling& coupling, const SeedColumns& seeds, int count,
                        double* __restrict sum_deriv) {
  for (int c = 0; c < count; ++c) {
    SlotSeed seed;
    seed.d_gamma = {seeds.d_gamma_re[c], seeds.d_gamma_im[c]};
    seed.d_q_base = {seeds.d_q_base_re[c], seeds.d_q_base_im[c]};
    seed.d_kappa12 = {seeds.d_kappa12_re[c], seeds.d_kappa12_im[c]};
    seed.d_kappa21 = {seeds.d_kappa21_re[c], seeds.d_kappa21_im[c]};
    seed.d_refl_rear = {seeds.d_refl_rear_re[c], seeds.d_refl_rear_im[c]};
    seed.d_refl_front = {seeds.d_refl_front_re[c], seeds.d_refl_front_im[c]};
    seed.d_l_eff = seeds.d_l_eff[c];
    seed.d_beta_bragg = seeds.d_beta_bragg[c];
    const double d_term = emission_derivative(st, w, coupling, seed);
    sum_deriv[c] = (d_term * dz) / st.den + sum_deriv[c];
  }
}

// Stores the seed of column c at the current point.
void store_seed(SeedColumns& seeds, int c, const SlotSeed& seed) {
  seeds.d_gamma_re[c] = seed.d_gamma.re;
  seeds.d_gamma_im[c] = seed.d_gamma.im;
  seeds.d_q_base_re[c] = seed.d_q_base.re;
  seeds.d_q_base_im[c] = seed.d_q_base.im;
  seeds.d_kappa12_re[c] = seed.d_kappa12.re;
  seeds.d_kappa12_im[c] = seed.d_kappa12.im;
  seeds.d_kappa21_re[c] = seed.d_kappa21.re;
  seeds.d_kappa21_im[c] = seed.d_kappa21.im;
  seeds.d_refl_rear_re[c] = seed.d_refl_rear.re;
  seeds.d_refl_rear_im[c] = seed.d_refl_rear.im;
  seeds.d_refl_front_re[c] = seed.d_refl_front.re;
  seeds.d_refl_front_im[c] = seed.d_refl_front.im;
  seeds.d_l_eff[c] = seed.d_l_eff;
  seeds.d_beta_bragg[c] = seed.d_beta_bragg;
}

// Scaled derivative of the front-facet value for one slot, from S = sum_front
// and d_s = dS/d(slot): linear, trans_front·adj_factor·S/2; in dB, 10·log10
// of it. The front reflectivity also enters trans_front = 1 − r_front², the
// adjustment factor only the scale.
double scaled_derivative(int s, double sum, double d_sum, const ParamSlots& p,
                         const CavityCoupling& coupling, bool in_db) {
  const double trans_front = coupling.trans_front;
  const double adj_factor = p[slot::adj_factor];
  if (in_db) {
    if (s == slot::r_front)
      return ((d_sum / sum - (2.0 * p[slot::r_front]) / trans_front) * 10.0) / kLn10;
    if (s == slot::adj_factor) return ((1.0 / adj_factor + d_sum / sum) * 10.0) / kLn10;
    return ((10.0 * d_sum) / kLn10) / sum;
  }
  if (s == slot::r_front)
    return ((trans_front * d_sum - (2.0 * p[slot::r_front]) * sum) * adj_factor) / 2.0;
  if (s == slot::adj_factor) return (trans_front * (sum + adj_factor * d_sum)) / 2.0;
  return ((trans_front * adj_factor) * d_sum) / 2.0;
}

// Everything the rows of one evaluation share; each row writes only its own
// entries of the Jacobian.
struct RowInputs {
  const ParamSlots& p;
  const JacobianInputs& inputs;
  const CavityCoupling& coupling;
  const SectionPhaseTable& phases;
  std::span<const int> varied;  // slot index of each column
  std::span<const double> wavelengths;
  bool in_db;
  double* jacobian;
};

// Rows begin..end−1 of the Jacobian. The seeds and the sums of the columns
// live on the stack of the thread that runs the rows.
void evaluate_rows(const RowInputs& in, std::size_t begin, std::size_t end) {
  const ParamSlots& p = in.p;
  const CavityCoupling& coupling = in.coupling;
  const CavityLayout& layout = in.phases.layout();
  const std::size_t rows = in.wavelengths.size();
  const int nvaried = static_cast<int>(in.varied.size());
  SeedColumns seeds;
  std::array<double, kSlotCount> sum_deriv{};  // dS per column

  for (std::size_t k = begin; k < end; ++k) {
    const double lambda = in.wavelengths[k];
    const WavelengthTerms w =
        wavelength_terms(p, lambda, in.inputs.int_loss, in.inputs.confinement, coupling);
    const Complex detuning{w.delta, w.alpha};
    for (int c = 0; c < nvaried; ++c) {
      SlotSeed seed =
          slot_seed(in.varied[c], p, lambda, w, coupling, layout.nper, in.inputs.confinement);
      finish_seed(seed, w, coupling, detuning);
      store_seed(seeds, c, seed);
      sum_deriv[c] = 0.0;
    }

    double sum = 0.0;
    in.phases.for_each_section([&](double z, double dz, const SectionPhases& phase) {
      SectionState st;
      st.a = front_matrix(z, layout.l_eff, w, coupling, phase);
      st.b = rear_matrix(z, w, coupling, phase);
      st.a_detuning_ch = detuning * st.a.hyp.ch;
      st.b_detuning_ch = detuning * st.b.hyp.ch;
      st.rear = rear_response(st.b.m, coupling.refl_rear);
      st.front = front_response(st.a.m, coupling.refl_front);
      st.by_den_front = branch_free(smith_divisor(st.front.den));
      st.by_den_rear = branch_free(st.rear.by_den);
      const Complex rt_gain = st.rear.rho_rear * st.front.rho_front;
      st.one_minus_rt = {1.0 - rt_gain.re, 0.0 - rt_gain.im};

      const double distance = round_trip_distance(rt_gain);
      const double rho_rear_mod = modulus(st.rear.rho_rear);
      const double xfer_mod = modulus(st.front.xfer_front);
      sum = emission_term(rho_rear_mod, xfer_mod, dz, distance) + sum;

      st.rr = rho_rear_mod * rho_rear_mod + 1.0;
      st.xfer2 = xfer_mod * xfer_mod;
      st.num = st.xfer2 * st.rr;
      st.den = distance * distance;
      accumulate_columns(st, dz, w, coupling, seeds, nvaried, sum_deriv.data());
    });

    for (int c = 0; c < nvaried; ++c) {
      in.jacobian[k + rows * static_cast<std::size_t>(c)] =
          scaled_derivative(in.varied[c], sum, sum_deriv[c], p, coupling, in.in_db);
    }
  }
}

// Section evaluations of one column that make a thread worth waking (each
// column costs a good part of a model section per section).
constexpr std::size_t kColumnSectionsPerThread = 512;

}  // namespace

void FrontJacobian::evaluate(const ParamSlots& slots, const FitFlags& flags,
                             const JacobianInputs& inputs, std::span<const double> wavelengths,
                             std::span<double> jacobian) {
  const std::size_t rows = wavelengths.size();
  if (rows == 0) return;
  const std::size_t room = jacobian.size() / rows;  // whole columns the output holds
  nvaried_ = 0;
  for (int s = 0; s < kSlotCount && static_cast<std::size_t>(nvaried_) < room; ++s) {
    if (is_varied(flags[s])) varied_[nvaried_++] = s;
  }
  if (nvaried_ == 0) return;

  const ParamSlots& p = slots;
  const CavityLayout layout = cavity_layout(inputs.cavity_length, inputs.period_as_read,
                                            p[slot::period], p[slot::phase_rear],
                                            p[slot::minus_phase_front]);
  const CavityCoupling coupling = cavity_coupling(p, inputs.bragg_number);

  if (!layout.valid) {
    // No cavity: the model's spectrum is NaN, and so is its derivative.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < rows * static_cast<std::size_t>(nvaried_); ++i) jacobian[i] = nan;
    return;
  }

  phases_.build(layout, coupling.beta_bragg);
  // The model reports dB only for a scale switch of exactly 1 and linear
  // values for any other, so the derivatives follow the same rule.
  const RowInputs in{p,        inputs,      coupling,
                     phases_,  std::span<const int>(varied_.data(), nvaried_),
                     wavelengths, inputs.log_scale == 1, jacobian.data()};

  // The rows are independent of each other: each thread fills its own.
  const std::size_t sections =
      layout.nsection < 0 ? 0 : static_cast<std::size_t>(layout.nsection) + 1;
  const std::size_t work_per_row = sections * static_cast<std::size_t>(nvaried_ + 2);
  const std::size_t per_thread = kColumnSectionsPerThread / std::max<std::size_t>(work_per_row, 1);
  parallel_ranges(rows, per_thread, [&](std::size_t begin, std::size_t end) noexcept {
    evaluate_rows(in, begin, end);
  });
}

}  // namespace dfb

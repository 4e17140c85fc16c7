#pragma once
// Building blocks of the DFB cavity model: the cavity layout in 10 µm
// sections, the coupling and facet set-up, the per-wavelength propagation
// terms and the coupled-mode transfer matrix of a stretch of grating, with
// every intermediate term exposed. dfb_spectrum sums the spontaneous emission
// with them; the analytic Jacobian differentiates the same terms and must take
// them from here so that its values stay bit-identical to the model's.
//
// Positions run from the rear facet (z = 0) to the front facet (z = l_eff).

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "model/complex_ops.h"
#include "model/slots.h"

namespace dfb {

// Constants of the model: 2π, π, 4π and the elementary charge are the
// single-precision values carried as doubles; h·c and log10 2 are doubles.
inline constexpr double kTwoPi = 6.2831854820251465;
inline constexpr double kPi = 3.1415927410125732;
inline constexpr double kFourPi = 12.566370964050293;
inline constexpr double kHc = 1.9864775901806079e-19;       // J·µm
inline constexpr double kCharge = 1.6020000460965951e-19;   // C
inline constexpr double kLog10Of2 = 0.3010299956639812;
inline constexpr double kSectionLength = 10.0;              // µm
inline constexpr double kFirstMidpoint = 5.0;               // µm

// ---------------------------------------------------------------------------
// Cavity layout

// The cavity cut into nsection full 10 µm sections followed by one last
// section of last_len (0 < last_len <= 10 for a positive l_eff).
struct CavityLayout {
  bool valid = false;  // false: these inputs give no cavity (see cavity_layout)
  int nper = 0;        // whole grating periods in the length
  double l_eff = std::numeric_limits<double>::quiet_NaN();  // adjusted length [µm]
  int nsection = -1;   // full sections before the last one; -1: no section at all
  double last_len = kSectionLength;                         // [µm]
};

// The cavity is adjusted to the grating: l_eff holds nper whole periods,
// shortened by period·phase_rear/2π and by period·phase_front/2π (slot 17 holds
// minus phase_front):
//   nper  = trunc(length / count_period)
//   l_eff = ((nper·period) − (period·phase_rear)/2π) + (period·minus_phase_front)/2π
//   nsection = trunc(l_eff/10), last_len = l_eff − nsection·10, and a last_len
//   of 0 (or NaN) turns into one full last section: nsection − 1, last_len 10.
// count_period counts the periods, period builds l_eff: the model passes slot
// 14 for both, the Jacobian the period as read for the first and slot 14 for
// the second.
// An l_eff of exactly 0 is a cavity without sections (nsection = −1).
// Inputs that give no cavity: a count_period or period that is not > 0, a
// period count or section count outside the 32-bit range, an l_eff that is
// negative or not finite. Then valid is false and nsection is −1; l_eff is
// NaN when the periods could not be counted, otherwise the value computed.
CavityLayout cavity_layout(double length, double count_period, double period, double phase_rear,
                           double minus_phase_front);

// Visits the sections in ascending order as visit(z, dz), z the midpoint and
// dz the length. The first full section lies at 5, each next full one 10
// further, and the last at ((10 + last_len)/2) + z of the one before, so at
// 10·nsection + last_len/2; a cavity with nsection = 0 has its single section
// at last_len/2. The positions are carried by these additions.
template <class Visit>
void for_each_section(const CavityLayout& layout, Visit&& visit) {
  const int nsection = layout.nsection;
  const double last_len = layout.last_len;
  if (nsection < 0) return;
  if (nsection == 0) {
    visit(last_len / 2.0, last_len);
    return;
  }
  double z = kFirstMidpoint;
  for (int j = 1; j < nsection; ++j) {  // j < nsection: no overflow at INT_MAX
    visit(z, kSectionLength);
    z = z + kSectionLength;
  }
  visit(z, kSectionLength);
  z = ((kSectionLength + last_len) / 2.0) + z;
  visit(z, last_len);
}

// ---------------------------------------------------------------------------
// Coupling and facets, once per parameter set

struct CavityCoupling {
  double beta_bragg = 0.0;  // Bragg propagation constant [rad/µm]
  Complex kappa12;          // kappa·e^(−i·phase_rear), coupling of the 12 elements
  Complex kappa21;          // kappa·e^(+i·phase_rear), coupling of the 21 elements
  Complex refl_rear;        // r_rear·e^(i·fphase_rear)
  Complex refl_front;       // r_front·e^(i·fphase_front)
  double trans_rear = 0.0;  // 1 − r_rear²
  double trans_front = 0.0; // 1 − r_front²
};

// kappa = slot 8 + i·slot 9. Only the rear grating phase (slot 16) enters the
// coupling; the front one acts through l_eff alone.
CavityCoupling cavity_coupling(const ParamSlots& slots, int bragg_number);

// ---------------------------------------------------------------------------
// Propagation terms of one wavelength

struct WavelengthTerms {
  double k0 = 0.0;        // 2π/λ [rad/µm]
  double e_photon = 0.0;  // photon energy [eV]
  double net_gain = 0.0;  // parabolic in photon energy [1/µm]
  double beta = 0.0;      // 2π·n(λ)/λ [rad/µm]
  double alpha = 0.0;     // amplitude gain [1/µm]
  double delta = 0.0;     // beta − beta_bragg [rad/µm]
  Complex gamma_c;        // √(kappa12·kappa21 − (delta + i·alpha)²), principal root
  Complex gamma_inv;      // 1/gamma_c (NaN + i·NaN for a zero gamma_c)
};

// lambda in µm. int_loss is subtracted from the confined net gain.
WavelengthTerms wavelength_terms(const ParamSlots& slots, double lambda, double int_loss,
                                 double confinement, const CavityCoupling& coupling);

// ---------------------------------------------------------------------------
// Transfer matrix of a stretch of grating

// The terms of the matrix that depend on the stretch length ℓ through
// u = ℓ·gamma_c: ch = cosh u, sh = sinh u, q = (i·(delta + i·alpha)/gamma_c)·sh,
// t = i·sh/gamma_c.
struct HyperbolicTerms {
  Complex u;
  Complex ch;
  Complex sh;
  Complex q;
  Complex t;
};

// e^(−iθ) and e^(+iθ) from one sine-cosine pair.
struct PhasePair {
  double theta = 0.0;
  Complex minus;  // e^(0 − iθ)
  Complex plus;   // e^(0 + iθ)
};

struct TransferMatrix {
  Complex m11;
  Complex m12;
  Complex m21;
  Complex m22;
};

// The matrix of the grating from z_a to z_b with ℓ = z_b − z_a and
// σ = z_b + z_a, with its intermediate terms.
struct SectionMatrix {
  double ell = 0.0;
  double sigma = 0.0;
  HyperbolicTerms hyp;
  PhasePair phase_ell;    // θ = beta_bragg·ℓ
  PhasePair phase_sigma;  // θ = beta_bragg·σ
  TransferMatrix m;
};

inline HyperbolicTerms hyperbolic_terms(double ell, const WavelengthTerms& w) {
  HyperbolicTerms h;
  h.u = scale(ell, w.gamma_c);
  // e^u and e^(−u) share cos and sin of Im u: cos(−y) = cos y and
  // sin(−y) = −sin y exactly, so e^(−x)·cos(−y) + i·e^(−x)·sin(−y) is formed
  // bit for bit. e^(−x) is its own exponential (1/e^x would round differently).
  const double cos_y = std::cos(h.u.im);
  const double sin_y = std::sin(h.u.im);
  const double exp_x = std::exp(h.u.re);
  const double exp_minus_x = std::exp(-h.u.re);
  const Complex e_plus{exp_x * cos_y, exp_x * sin_y};
  const Complex e_minus{exp_minus_x * cos_y, exp_minus_x * -sin_y};
  h.ch = {(e_plus.re + e_minus.re) / 2.0, (e_plus.im + e_minus.im) / 2.0};
  h.sh = {(e_plus.re - e_minus.re) / 2.0, (e_plus.im - e_minus.im) / 2.0};
  // −alpha + i·delta = i·(delta + i·alpha)
  h.q = (times_i(Complex{w.delta, w.alpha}) * w.gamma_inv) * h.sh;
  h.t = times_i(h.sh) * w.gamma_inv;
  return h;
}

inline PhasePair phase_pair(double theta) {
  // e^0 = 1 and 1·x = x, so the exponentials of 0 ± iθ are the bare cosine
  // and (odd) sine.
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  return {theta, Complex{c, -s}, Complex{c, s}};
}

inline TransferMatrix assemble_matrix(const HyperbolicTerms& h, const PhasePair& phase_ell,
                                      const PhasePair& phase_sigma, Complex kappa12,
                                      Complex kappa21) {
  TransferMatrix m;
  m.m11 = (h.ch - h.q) * phase_ell.minus;
  m.m12 = (h.t * kappa12) * phase_sigma.minus;
  m.m21 = -((h.t * kappa21) * phase_sigma.plus);
  m.m22 = (h.q + h.ch) * phase_ell.plus;
  return m;
}

// The matrix of a stretch with ℓ and σ given and its phase factors already
// formed (phase_ell for beta_bragg·ℓ, phase_sigma for beta_bragg·σ).
inline SectionMatrix phased_matrix(double ell, double sigma, const WavelengthTerms& w,
                                   const CavityCoupling& c, const PhasePair& phase_ell,
                                   const PhasePair& phase_sigma) {
  SectionMatrix s;
  s.ell = ell;
  s.sigma = sigma;
  s.hyp = hyperbolic_terms(ell, w);
  s.phase_ell = phase_ell;
  s.phase_sigma = phase_sigma;
  s.m = assemble_matrix(s.hyp, s.phase_ell, s.phase_sigma, c.kappa12, c.kappa21);
  return s;
}

// General stretch with ℓ and σ given.
inline SectionMatrix section_matrix(double ell, double sigma, const WavelengthTerms& w,
                                    const CavityCoupling& c) {
  return phased_matrix(ell, sigma, w, c, phase_pair(c.beta_bragg * ell),
                       phase_pair(c.beta_bragg * sigma));
}

// From the section midpoint z to the front facet: ℓ = l_eff − z, σ = l_eff + z.
inline SectionMatrix front_matrix(double z, double l_eff, const WavelengthTerms& w,
                                  const CavityCoupling& c) {
  return section_matrix(l_eff - z, l_eff + z, w, c);
}

// From the rear facet to z: ℓ = z − 0 = z and σ = z + 0 = z, so both phase
// angles are beta_bragg·z and share one sine-cosine pair.
inline SectionMatrix rear_matrix(double z, const WavelengthTerms& w, const CavityCoupling& c) {
  const PhasePair phase = phase_pair(c.beta_bragg * z);
  return phased_matrix(z, z, w, c, phase, phase);
}

// ---------------------------------------------------------------------------
// Phase factors of the sections, once per evaluation

// The three phase angles of a section depend on its midpoint z, l_eff and
// beta_bragg, none of them on the wavelength: beta_bragg·(l_eff − z) and
// beta_bragg·(l_eff + z) of the front matrix and beta_bragg·z of the rear
// one. Formed once per section with the operations of front_matrix and
// rear_matrix, they give every wavelength the same bits.
struct SectionPhases {
  PhasePair front_ell;
  PhasePair front_sigma;
  PhasePair rear;
};

inline SectionPhases section_phases(double z, double l_eff, double beta_bragg) {
  return {phase_pair(beta_bragg * (l_eff - z)), phase_pair(beta_bragg * (l_eff + z)),
          phase_pair(beta_bragg * z)};
}

// front_matrix and rear_matrix with the section's phase factors prepared.
inline SectionMatrix front_matrix(double z, double l_eff, const WavelengthTerms& w,
                                  const CavityCoupling& c, const SectionPhases& phases) {
  return phased_matrix(l_eff - z, l_eff + z, w, c, phases.front_ell, phases.front_sigma);
}

inline SectionMatrix rear_matrix(double z, const WavelengthTerms& w, const CavityCoupling& c,
                                 const SectionPhases& phases) {
  return phased_matrix(z, z, w, c, phases.rear, phases.rear);
}

// The phase factors of the sections of one cavity layout and beta_bragg,
// in the order of for_each_section. The first kMaxTabled sections are
// stored (far more than any laser has: 40 mm of cavity); the storage is kept
// and reused, so a table rebuilt for a cavity of no more sections than
// before allocates nothing.
class SectionPhaseTable {
 public:
  static constexpr std::size_t kMaxTabled = 4096;

  // The table of `layout` (kept) with the Bragg constant beta_bragg.
  void build(const CavityLayout& layout, double beta_bragg);

  const CavityLayout& layout() const { return layout_; }

  // Visits the sections of the layout in ascending order as
  // visit(z, dz, phases): the stored phase factors, or past the stored
  // sections, the phase factors formed on the spot by the same operations.
  template <class Visit>
  void for_each_section(Visit&& visit) const {
    std::size_t j = 0;
    dfb::for_each_section(layout_, [&](double z, double dz) {
      if (j < entries_.size()) {
        visit(z, dz, entries_[j]);
        ++j;
      } else {
        visit(z, dz, section_phases(z, layout_.l_eff, beta_bragg_));
      }
    });
  }

 private:
  CavityLayout layout_;
  double beta_bragg_ = 0.0;
  std::vector<SectionPhases> entries_;
};

// ---------------------------------------------------------------------------
// Facet reflections seen from a section

// Toward the front facet: rho_front = N_f/D_f, the ratio of backward to
// forward amplitude at z, and xfer_front = det(A)/D_f, the transfer of the
// emission at z to the front facet.
struct FrontResponse {
  Complex num;         // N_f = refl_front·A11 − A21
  Complex den;         // D_f = A22 − refl_front·A12
  Complex rho_front;
  Complex xfer_front;  // (A11·A22 − A21·A12)/D_f
};

inline FrontResponse front_response(const TransferMatrix& a, Complex refl_front) {
  FrontResponse f;
  f.num = refl_front * a.m11 - a.m21;
  f.den = a.m22 - refl_front * a.m12;
  const SmithDivisor by_den = smith_divisor(f.den);
  f.rho_front = divide(f.num, by_den);
  f.xfer_front = divide(a.m11 * a.m22 - a.m21 * a.m12, by_den);
  return f;
}

// Toward the rear facet: rho_rear = N_r/D_r, the ratio of forward to backward
// amplitude at z. The transfer of the emission at z to the rear facet is
// 1/D_r, formed by rear_transfer from the same prepared divisor.
struct RearResponse {
  Complex num;  // N_r = B12 + B11·refl_rear
  Complex den;  // D_r = B21·refl_rear + B22
  SmithDivisor by_den;
  Complex rho_rear;
};

inline RearResponse rear_response(const TransferMatrix& b, Complex refl_rear) {
  RearResponse r;
  r.num = b.m12 + b.m11 * refl_rear;
  r.den = b.m21 * refl_rear + b.m22;
  r.by_den = smith_divisor(r.den);
  r.rho_rear = divide(r.num, r.by_den);
  return r;
}

// xfer_rear = (1 + 0i)/D_r.
inline Complex rear_transfer(const RearResponse& r) { return divide(Complex{1.0, 0.0}, r.by_den); }

// |1 − rt_gain|, with 1 − rt_gain formed as (1 − Re) + i·(0 − Im).
inline double round_trip_distance(Complex rt_gain) {
  return modulus(Complex{1.0 - rt_gain.re, 0.0 - rt_gain.im});
}

// The emission of one section of length dz toward one facet:
// ((|rho|² + 1)·|xfer|²)·dz / |1 − rt_gain|², each |w|² the modulus squared,
// rho_mod = |rho| of the opposite facet, xfer_mod = |xfer| toward this facet,
// distance = |1 − rt_gain|.
inline double emission_term(double rho_mod, double xfer_mod, double dz, double distance) {
  return ((((rho_mod * rho_mod) + 1.0) * (xfer_mod * xfer_mod)) * dz) / (distance * distance);
}

}  // namespace dfb

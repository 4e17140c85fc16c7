/*
 * Defines residuals and column-major Jacobians for fourteen standard least-squares problems, each
 * with a start point, and a table of cases that pairs a problem and a start-point scale with an
 * expected sum of squares, its tolerance and the stop reasons accepted. Both tables are built
 * once, on first use, into function-local statics. test_problem finds a problem by name and throws
 * on an unknown one; a case with a negative expected sum gets it filled in from the residuals at
 * its scaled start.
 */
#include "solver/test_problems.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace dfb {

namespace {

// Turns the atan angle into turns in helix_theta.
constexpr double kPi = 3.14159265358979323846;

// J(i, j) of a column-major n-row Jacobian.
inline double& at(double* jac, int n, int i, int j) { return jac[i + j * n]; }

// --- Rosenbrock: r1 = 10 (x2 - x1^2), r2 = 1 - x1.
void rosenbrock_r(const double* x, double* r) {
  r[0] = 10.0 * (x[1] - x[0] * x[0]);
  r[1] = 1.0 - x[0];
}
void rosenbrock_j(const double* x, double* jac) {
  // jac has n = 2 rows in column-major order: row 0 differentiates r1, row 1 r2, and d(10 (x2 -
  // x1^2))/dx1 = -20 x1.
  at(jac, 2, 0, 0) = -20.0 * x[0];
  at(jac, 2, 0, 1) = 10.0;
  at(jac, 2, 1, 0) = -1.0;
  // Every entry is written, zeros included, so the result does not depend on what jac held.
  at(jac, 2, 1, 1) = 0.0;
}

// --- Freudenstein-Roth.
void freudenstein_roth_r(const double* x, double* r) {
  // Both residuals are cubics in x2 in Horner form: r1 = -13 + x1 + 5 x2^2 - x2^3 - 2 x2.
  r[0] = -13.0 + x[0] + ((5.0 - x[1]) * x[1] - 2.0) * x[1];
  r[1] = -29.0 + x[0] + ((x[1] + 1.0) * x[1] - 14.0) * x[1];
}
void freudenstein_roth_j(const double* x, double* jac) {
  at(jac, 2, 0, 0) = 1.0;
  at(jac, 2, 1, 0) = 1.0;
  // The derivative of 5 x2^2 - x2^3 - 2 x2 is 10 x2 - 3 x2^2 - 2, again in Horner form.
  at(jac, 2, 0, 1) = (10.0 - 3.0 * x[1]) * x[1] - 2.0;
  // Likewise x2^3 + x2^2 - 14 x2 gives 3 x2^2 + 2 x2 - 14.
  at(jac, 2, 1, 1) = (3.0 * x[1] + 2.0) * x[1] - 14.0;
}

// --- Jennrich-Sampson, m = 10: r_i = 2 + 2i - (exp(i x1) + exp(i x2)).
void jennrich_sampson_r(const double* x, double* r) {
  // Row i - 1 holds the residual for i = 1..10, so the factor in the exponent starts at 1.
  for (int i = 1; i <= 10; ++i)
    r[i - 1] = 2.0 + 2.0 * i - (std::exp(i * x[0]) + std::exp(i * x[1]));
}
void jennrich_sampson_j(const double* x, double* jac) {
  for (int i = 1; i <= 10; ++i) {
    // d/dx1 of -exp(i x1) is -i exp(i x1); the row count passed to at is 10.
    at(jac, 10, i - 1, 0) = -i * std::exp(i * x[0]);
    at(jac, 10, i - 1, 1) = -i * std::exp(i * x[1]);
  }
}

// --- Helical valley.
double helix_theta(double x1, double x2) {
  // atan lies in (-pi/2, pi/2), so for x1 > 0 the angle in turns lies in (-1/4, 1/4).
  if (x1 > 0.0) return std::atan(x2 / x1) / (2.0 * kPi);
  // For x1 < 0 a half turn is added: the start (-1, 0, 0) gives 0.5, so r1 = 10 (0 - 5) = -50.
  if (x1 < 0.0) return std::atan(x2 / x1) / (2.0 * kPi) + 0.5;
  // On the x2 axis the quotient is undefined, so the quarter turns are set directly; the origin
  // gives 0.
  return x2 > 0.0 ? 0.25 : (x2 < 0.0 ? -0.25 : 0.0);
}
void helical_valley_r(const double* x, double* r) {
  r[0] = 10.0 * (x[2] - 10.0 * helix_theta(x[0], x[1]));
  r[1] = 10.0 * (std::sqrt(x[0] * x[0] + x[1] * x[1]) - 1.0);
  r[2] = x[2];
}
void helical_valley_j(const double* x, double* jac) {
  const double rr = x[0] * x[0] + x[1] * x[1];
  const double rho = std::sqrt(rr);
  // r1 = 10 x3 - 100 theta and d theta/dx1 = -x2 / (2 pi rr), hence +100 x2 / (2 pi rr).
  at(jac, 3, 0, 0) = 100.0 * x[1] / (2.0 * kPi * rr);
  at(jac, 3, 0, 1) = -100.0 * x[0] / (2.0 * kPi * rr);
  at(jac, 3, 0, 2) = 10.0;
  // d rho/dx_k = x_k / rho, times 10.
  at(jac, 3, 1, 0) = 10.0 * x[0] / rho;
  at(jac, 3, 1, 1) = 10.0 * x[1] / rho;
  at(jac, 3, 1, 2) = 0.0;
  at(jac, 3, 2, 0) = 0.0;
  at(jac, 3, 2, 1) = 0.0;
  at(jac, 3, 2, 2) = 1.0;
}

// --- Bard: r_i = y_i - (x1 + u_i / (v_i x2 + w_i x3)), u = i, v = 16 - i,
// w = min(u, v).
constexpr std::array<double, 15> kBardY = {0.14, 0.18, 0.22, 0.25, 0.29,
                                           0.32, 0.35, 0.39, 0.37, 0.58,
                                           0.73, 0.96, 1.34, 2.10, 4.39};
void bard_r(const double* x, double* r) {
  for (int i = 1; i <= 15; ++i) {
    // w = min(i, 16 - i) rises 1..8 and falls back to 1: i = 3 gives u = 3, v = 13, w = 3.
    const double u = i, v = 16 - i, w = std::min(u, v);
    r[i - 1] = kBardY[i - 1] - (x[0] + u / (v * x[1] + w * x[2]));
  }
}
void bard_j(const double* x, double* jac) {
  for (int i = 1; i <= 15; ++i) {
    const double u = i, v = 16 - i, w = std::min(u, v);
    const double den = v * x[1] + w * x[2];
    at(jac, 15, i - 1, 0) = -1.0;
    // r_i = y_i - x1 - u / den, so the partials in x2 and x3 are u v / den^2 and u w / den^2.
    at(jac, 15, i - 1, 1) = u * v / (den * den);
    at(jac, 15, i - 1, 2) = u * w / (den * den);
  }
}

// --- Meyer: r_i = x1 exp(x2 / (t_i + x3)) - y_i, t_i = 45 + 5i.
constexpr std::array<double, 16> kMeyerY = {
    34780, 28610, 23650, 19630, 16370, 13720, 11540, 9744,
    8261,  7030,  6005,  5147,  4427,  3820,  3307,  2872};
void meyer_r(const double* x, double* r) {
  for (int i = 1; i <= 16; ++i) {
    // t_i runs 50, 55, ..., 125.
    const double t = 45.0 + 5.0 * i;
    r[i - 1] = x[0] * std::exp(x[1] / (t + x[2])) - kMeyerY[i - 1];
  }
}
void meyer_j(const double* x, double* jac) {
  for (int i = 1; i <= 16; ++i) {
    const double t = 45.0 + 5.0 * i;
    const double den = t + x[2];
    // e is shared by the three partials; x3 enters only through den, hence -x1 x2 e / den^2.
    const double e = std::exp(x[1] / den);
    at(jac, 16, i - 1, 0) = e;
    at(jac, 16, i - 1, 1) = x[0] * e / den;
    at(jac, 16, i - 1, 2) = -x[0] * x[1] * e / (den * den);
  }
}

// --- Box three-dimensional, m = 10: t_i = 0.1 i,
// r_i = exp(-t x1) - exp(-t x2) - x3 (exp(-t) - exp(-10 t)).
void box3d_r(const double* x, double* r) {
  for (int i = 1; i <= 10; ++i) {
    // t runs 0.1, 0.2, ..., 1.0; the coefficient of x3 does not depend on x.
    const double t = 0.1 * i;
    r[i - 1] = std::exp(-t * x[0]) - std::exp(-t * x[1]) -
               x[2] * (std::exp(-t) - std::exp(-10.0 * t));
  }
}
void box3d_j(const double* x, double* jac) {
  for (int i = 1; i <= 10; ++i) {
    const double t = 0.1 * i;
    // d/dx1 of exp(-t x1) is -t exp(-t x1), and d/dx2 of -exp(-t x2) is +t exp(-t x2).
    at(jac, 10, i - 1, 0) = -t * std::exp(-t * x[0]);
    at(jac, 10, i - 1, 1) = t * std::exp(-t * x[1]);
    at(jac, 10, i - 1, 2) = -(std::exp(-t) - std::exp(-10.0 * t));
  }
}

// --- Powell singular.
void powell_singular_r(const double* x, double* r) {
  r[0] = x[0] + 10.0 * x[1];
  r[1] = std::sqrt(5.0) * (x[2] - x[3]);
  r[2] = (x[1] - 2.0 * x[2]) * (x[1] - 2.0 * x[2]);
  r[3] = std::sqrt(10.0) * (x[0] - x[3]) * (x[0] - x[3]);
}
void powell_singular_j(const double* x, double* jac) {
  // Most of the 4 by 4 entries are zero, so all 16 are cleared before the nonzero ones are set.
  for (int k = 0; k < 16; ++k) jac[k] = 0.0;
  at(jac, 4, 0, 0) = 1.0;
  at(jac, 4, 0, 1) = 10.0;
  at(jac, 4, 1, 2) = std::sqrt(5.0);
  at(jac, 4, 1, 3) = -std::sqrt(5.0);
  // r3 = (x2 - 2 x3)^2 gives 2 (x2 - 2 x3) in x2 and -4 (x2 - 2 x3) in x3; at x = 0 rows 2 and 3
  // vanish, so J is singular at the solution.
  at(jac, 4, 2, 1) = 2.0 * (x[1] - 2.0 * x[2]);
  at(jac, 4, 2, 2) = -4.0 * (x[1] - 2.0 * x[2]);
  at(jac, 4, 3, 0) = 2.0 * std::sqrt(10.0) * (x[0] - x[3]);
  at(jac, 4, 3, 3) = -2.0 * std::sqrt(10.0) * (x[0] - x[3]);
}

// --- Kowalik-Osborne: r_i = y_i - x1 (u^2 + u x2) / (u^2 + u x3 + x4).
constexpr std::array<double, 11> kKowalikY = {0.1957, 0.1947, 0.1735, 0.1600,
                                              0.0844, 0.0627, 0.0456, 0.0342,
                                              0.0323, 0.0235, 0.0246};
constexpr std::array<double, 11> kKowalikU = {4.0,    2.0,   1.0,   0.5,
                                              0.25,   0.167, 0.125, 0.1,
                                              0.0833, 0.0714, 0.0625};
void kowalik_osborne_r(const double* x, double* r) {
  for (int i = 0; i < 11; ++i) {
    const double u = kKowalikU[i];
    r[i] = kKowalikY[i] - x[0] * (u * u + u * x[1]) / (u * u + u * x[2] + x[3]);
  }
}
void kowalik_osborne_j(const double* x, double* jac) {
  for (int i = 0; i < 11; ++i) {
    const double u = kKowalikU[i];
    const double num = u * u + u * x[1];
    const double den = u * u + u * x[2] + x[3];
    // With r = y - x1 num / den, x2 enters num with coefficient u, x3 enters den with coefficient
    // u and x4 enters den with coefficient 1.
    at(jac, 11, i, 0) = -num / den;
    at(jac, 11, i, 1) = -x[0] * u / den;
    at(jac, 11, i, 2) = x[0] * num * u / (den * den);
    at(jac, 11, i, 3) = x[0] * num / (den * den);
  }
}

// --- Brown-Dennis, m = 20: t_i = i/5,
// r_i = (x1 + t x2 - exp t)^2 + (x3 + x4 sin t - cos t)^2.
void brown_dennis_r(const double* x, double* r) {
  for (int i = 1; i <= 20; ++i) {
    // t runs 0.2, 0.4, ..., 4.0.
    const double t = i / 5.0;
    const double a = x[0] + t * x[1] - std::exp(t);
    const double b = x[2] + x[3] * std::sin(t) - std::cos(t);
    // Each residual is a sum of two squares, so it is never negative.
    r[i - 1] = a * a + b * b;
  }
}
void brown_dennis_j(const double* x, double* jac) {
  for (int i = 1; i <= 20; ++i) {
    const double t = i / 5.0;
    const double a = x[0] + t * x[1] - std::exp(t);
    const double b = x[2] + x[3] * std::sin(t) - std::cos(t);
    // dr/dx = 2 a da/dx + 2 b db/dx; a depends only on x1 and x2, b only on x3 and x4.
    at(jac, 20, i - 1, 0) = 2.0 * a;
    at(jac, 20, i - 1, 1) = 2.0 * a * t;
    at(jac, 20, i - 1, 2) = 2.0 * b;
    at(jac, 20, i - 1, 3) = 2.0 * b * std::sin(t);
  }
}

// --- Osborne 1: r_i = y_i - (x1 + x2 exp(-t x4) + x3 exp(-t x5)),
// t_i = 10 (i - 1).
constexpr std::array<double, 33> kOsborneY = {
    0.844, 0.908, 0.932, 0.936, 0.925, 0.908, 0.881, 0.850, 0.818,
    0.784, 0.751, 0.718, 0.685, 0.658, 0.628, 0.603, 0.580, 0.558,
    0.538, 0.522, 0.506, 0.490, 0.478, 0.467, 0.457, 0.448, 0.438,
    0.431, 0.424, 0.420, 0.414, 0.411, 0.406};
void osborne1_r(const double* x, double* r) {
  for (int i = 0; i < 33; ++i) {
    // t runs 0, 10, ..., 320, so in the first row both exponentials equal 1.
    const double t = 10.0 * i;
    r[i] = kOsborneY[i] -
           (x[0] + x[1] * std::exp(-t * x[3]) + x[2] * std::exp(-t * x[4]));
  }
}
void osborne1_j(const double* x, double* jac) {
  for (int i = 0; i < 33; ++i) {
    const double t = 10.0 * i;
    const double e4 = std::exp(-t * x[3]), e5 = std::exp(-t * x[4]);
    at(jac, 33, i, 0) = -1.0;
    at(jac, 33, i, 1) = -e4;
    at(jac, 33, i, 2) = -e5;
    // The minus signs cancel: d/dx4 of -x2 exp(-t x4) is t x2 exp(-t x4).
    at(jac, 33, i, 3) = t * x[1] * e4;
    at(jac, 33, i, 4) = t * x[2] * e5;
  }
}

// --- Beale: r_i = y_i - x1 (1 - x2^i), y = (1.5, 2.25, 2.625).
constexpr std::array<double, 3> kBealeY = {1.5, 2.25, 2.625};
void beale_r(const double* x, double* r) {
  // At the start (1, 1) every x2^i is 1, so each r_i equals y_i.
  for (int i = 1; i <= 3; ++i) r[i - 1] = kBealeY[i - 1] - x[0] * (1.0 - std::pow(x[1], i));
}
void beale_j(const double* x, double* jac) {
  for (int i = 1; i <= 3; ++i) {
    at(jac, 3, i - 1, 0) = -(1.0 - std::pow(x[1], i));
    // d/dx2 of x1 x2^i is i x1 x2^(i-1).
    at(jac, 3, i - 1, 1) = i * x[0] * std::pow(x[1], i - 1);
  }
}

// --- Extended Rosenbrock, n = 10: the Rosenbrock pair on each
// (x_{2k-1}, x_{2k}).
constexpr int kExtendedRosenbrockN = 10;
void extended_rosenbrock_r(const double* x, double* r) {
  // Pointer offsets give each pair its own two residuals; the step of 2 covers all 10 with no
  // remainder.
  for (int k = 0; k < kExtendedRosenbrockN; k += 2) rosenbrock_r(x + k, r + k);
}
void extended_rosenbrock_j(const double* x, double* jac) {
  constexpr int n = kExtendedRosenbrockN;
  // Only three entries of each 2 by 2 diagonal block are set; the (k+1, k+1) zero and every entry
  // outside the blocks come from this clearing.
  for (int k = 0; k < n * n; ++k) jac[k] = 0.0;
  for (int k = 0; k < n; k += 2) {
    at(jac, n, k, k) = -20.0 * x[k];
    at(jac, n, k, k + 1) = 10.0;
    at(jac, n, k + 1, k) = -1.0;
  }
}

// --- Brown almost-linear, n = 10: r_i = x_i + sum_j x_j - (n + 1) for
// i < n, r_n = prod_j x_j - 1.
constexpr int kBrownAlmostLinearN = 10;
void brown_almost_linear_r(const double* x, double* r) {
  constexpr int n = kBrownAlmostLinearN;
  double sum = 0.0, product = 1.0;
  for (int j = 0; j < n; ++j) {
    sum += x[j];
    product *= x[j];
  }
  // Row i counts x_i twice, once alone and once in sum.
  for (int i = 0; i < n - 1; ++i) r[i] = x[i] + sum - (n + 1);
  r[n - 1] = product - 1.0;
}
void brown_almost_linear_j(const double* x, double* jac) {
  constexpr int n = kBrownAlmostLinearN;
  for (int j = 0; j < n; ++j) {
    // Rows 0..n-2 have derivative 2 where j == i and 1 elsewhere.
    for (int i = 0; i < n - 1; ++i) at(jac, n, i, j) = i == j ? 2.0 : 1.0;
    double others = 1.0;  // product of the x_k with k != j, without dividing
    for (int k = 0; k < n; ++k)
      if (k != j) others *= x[k];
    // The last row is d(prod)/dx_j; at the start, where every x is 0.5, each entry is 0.5^9.
    at(jac, n, n - 1, j) = others;
  }
}

// Each entry gives name, residual count n, parameter count p, start point, residual and Jacobian
// functions; n and p must match the sizes the functions write.
std::vector<TestProblem> make_problems() {
  return {
      {"Rosenbrock", 2, 2, {-1.2, 1.0}, rosenbrock_r, rosenbrock_j},
      {"Freudenstein-Roth", 2, 2, {0.5, -2.0}, freudenstein_roth_r, freudenstein_roth_j},
      {"Jennrich-Sampson", 10, 2, {0.3, 0.4}, jennrich_sampson_r, jennrich_sampson_j},
      {"Helical valley", 3, 3, {-1.0, 0.0, 0.0}, helical_valley_r, helical_valley_j},
      {"Bard", 15, 3, {1.0, 1.0, 1.0}, bard_r, bard_j},
      {"Meyer", 16, 3, {0.02, 4000.0, 250.0}, meyer_r, meyer_j},
      {"Box 3D", 10, 3, {0.0, 10.0, 20.0}, box3d_r, box3d_j},
      {"Powell singular", 4, 4, {3.0, -1.0, 0.0, 1.0}, powell_singular_r, powell_singular_j},
      {"Kowalik-Osborne", 11, 4, {0.25, 0.39, 0.415, 0.39}, kowalik_osborne_r, kowalik_osborne_j},
      {"Brown-Dennis", 20, 4, {25.0, 5.0, -5.0, -1.0}, brown_dennis_r, brown_dennis_j},
      {"Osborne 1", 33, 5, {0.5, 1.5, -1.0, 0.01, 0.02}, osborne1_r, osborne1_j},
      {"Beale", 3, 2, {1.0, 1.0}, beale_r, beale_j},
      {"Extended Rosenbrock", kExtendedRosenbrockN, kExtendedRosenbrockN,
       {-1.2, 1.0, -1.2, 1.0, -1.2, 1.0, -1.2, 1.0, -1.2, 1.0}, extended_rosenbrock_r,
       extended_rosenbrock_j},
      {"Brown almost-linear", kBrownAlmostLinearN, kBrownAlmostLinearN,
       std::vector<double>(kBrownAlmostLinearN, 0.5), brown_almost_linear_r,
       brown_almost_linear_j},
  };
}

}  // namespace

const std::vector<TestProblem>& test_problems() {
  // Built once on the first call; later calls return the same vector, so references from
  // test_problem stay valid.
  static const std::vector<TestProblem> problems = make_problems();
  return problems;
}

const TestProblem& test_problem(const std::string& name) {
  // Linear search by exact name; the first match wins.
  for (const TestProblem& p : test_problems())
    if (p.name == name) return p;
  throw std::out_of_range("no test problem named " + name);
}

}  // namespace dfb

namespace dfb {

namespace {

using S = Nl2solStop;
// Stop reasons that count as reaching a minimum.
const std::vector<Nl2solStop> kConverged = {S::x_convergence, S::relative_function_convergence,
                                            S::both_convergence,
                                            S::absolute_function_convergence};
// For cases whose run ends on a limit at infinity.
const std::vector<Nl2solStop> kSingular = {S::singular_convergence};
// A run along a valley whose floor falls towards a limit at infinity: it
// ends on a limit, or when no step can gain any more.
const std::vector<Nl2solStop> kValley = {S::iteration_limit, S::evaluation_limit,
                                         S::singular_convergence, S::false_convergence};

// Returns the full sum of squares, not half of it.
double sum_at(const TestProblem& problem, const std::vector<double>& x) {
  std::vector<double> r(static_cast<std::size_t>(problem.n));
  problem.residuals(x.data(), r.data());
  double sum = 0.0;
  for (double v : r) sum += v * v;
  return sum;
}

// Each entry lists problem, scale, expected sum, tolerance, accepted stops and a note in TestCase
// order; values left out take their defaults.
std::vector<TestCase> make_cases() {
  // Minima and limits from More, Garbow and Hillstrom (1981); the Box 3D
  // limit is the best fit of exp(-t x1) - x3 (exp(-t) - exp(-10 t)), which
  // the residuals approach as x2 grows without bound, and the Beale limit
  // the best fit of y_i by c i, which x1 (1 - x2^i) approaches as x2 -> 1.
  std::vector<TestCase> cases = {
      {"Rosenbrock", 1, 0.0, 1e-12, kConverged, "zero residual at (1, 1)", "", 26, 19},
      {"Rosenbrock", 10, 0.0, 1e-12, kConverged, "zero residual at (1, 1)", "", 57, 39},
      {"Rosenbrock", 100, 0.0, 1e-12, kConverged, "zero residual at (1, 1)", "", 141, 121},
      {"Freudenstein-Roth", 1, 48.9842, 1e-3, kConverged, "local minimum"},
      {"Freudenstein-Roth", 10, 48.9842, 1e-3, kConverged, "local minimum", "", 18, 13},
      {"Freudenstein-Roth", 100, 48.9842, 1e-3, kConverged, "local minimum", "", 28, 19},
      {"Jennrich-Sampson", 1, 124.362, 1e-3, kConverged, "minimum"},
      {"Jennrich-Sampson", 10, -1.0, 0.0, kSingular,
       "no step of scaled length lmax0 reduces f noticeably: stays at the start"},
      {"Helical valley", 1, 0.0, 1e-12, kConverged, "zero residual at (1, 0, 0)"},
      {"Helical valley", 10, 0.0, 1e-12, kConverged, "zero residual at (1, 0, 0)"},
      {"Helical valley", 100, 0.0, 1e-12, kConverged, "zero residual at (1, 0, 0)",
       "false convergence"},
      {"Bard", 1, 8.21487e-3, 1e-8, kConverged, "minimum"},
      {"Bard", 10, 17.4286, 5e-4, kSingular, "limit as x2, x3 -> -infinity"},
      {"Bard", 100, 8.21487e-3, 1e-8, kConverged, "minimum"},
      // The limits of the published run's driver.
      {"Meyer", 1, 87.9458, 1e-3, kConverged, "minimum; limits 400/300", "", 335, 206, 400, 300},
      {"Box 3D", 1, 0.0, 1e-12, kConverged, "zero residual at (1, 10, 1)"},
      {"Box 3D", 10, 0.0755887, 1e-6, kSingular, "limit as x2 -> infinity"},
      {"Box 3D", 100, 0.0755887, 1e-6, kSingular, "limit as x2 -> infinity"},
      {"Powell singular", 1, 0.0, 1e-12, kConverged, "zero residual at 0"},
      {"Powell singular", 10, 0.0, 1e-12, kConverged, "zero residual at 0"},
      {"Powell singular", 100, 0.0, 1e-12, kConverged, "zero residual at 0"},
      {"Kowalik-Osborne", 1, 3.07505e-4, 1e-8, kConverged, "minimum"},
      {"Kowalik-Osborne", 10, 1.02734e-3, 1e-7, kSingular,
       "limit as x1 -> infinity, x3, x4 -> -infinity"},
      {"Kowalik-Osborne", 100, 3.07505e-4, 1e-8, kConverged, "minimum"},
      {"Brown-Dennis", 1, 85822.2, 0.1, kConverged, "minimum", "", 18, 17},
      {"Brown-Dennis", 10, 85822.2, 0.1, kConverged, "minimum", "", 22, 16},
      {"Brown-Dennis", 100, 85822.2, 0.1, kConverged, "minimum", "", 31, 21},
      {"Osborne 1", 1, 5.46489e-5, 1e-10, kConverged, "minimum"},
      {"Osborne 1", 10, 5.46489e-5, 1e-10, kConverged, "minimum"},
      {"Beale", 1, 0.0, 1e-12, kConverged, "zero residual at (3, 0.5)"},
      {"Beale", 10, 0.452009, 5e-4, kValley,
       "limit as x1 -> -infinity, x2 -> 1, approached until the iteration limit"},
      {"Beale", 100, 0.0, 1e-12, kConverged, "zero residual at (3, 0.5)"},
      {"Extended Rosenbrock", 1, 0.0, 1e-12, kConverged, "zero residual at (1, ..., 1)"},
      {"Extended Rosenbrock", 10, 0.0, 1e-12, kConverged, "zero residual at (1, ..., 1)"},
      {"Extended Rosenbrock", 100, 0.0, 1e-12, kConverged, "zero residual at (1, ..., 1)"},
      {"Brown almost-linear", 1, 0.0, 1e-12, kConverged, "zero residual"},
      {"Brown almost-linear", 10, 0.0, 1e-12, kConverged, "zero residual"},
      {"Brown almost-linear", 100, 0.0, 1e-12, kConverged, "zero residual"},
  };
  for (TestCase& c : cases) {
    // A negative expected sum marks a case to fill in; Jennrich-Sampson at scale 10 is the one
    // such case here.
    if (c.expected_sum < 0.0) {
      // The run cannot leave its start: the expected end is the start value.
      c.expected_sum = sum_at(test_problem(c.problem), start_point(c));
      // Relative tolerance: an expected sum of 1000 allows 1e-6.
      c.tolerance = 1e-9 * c.expected_sum;
    }
  }
  return cases;
}

}  // namespace

std::vector<double> start_point(const TestCase& c) {
  std::vector<double> x = test_problem(c.problem).start;
  // Every coordinate is scaled: Rosenbrock at scale 10 starts at (-12, 10).
  for (double& v : x) v *= c.scale;
  return x;
}

const std::vector<TestCase>& test_cases() {
  // make_cases calls test_problem, so the problem table is built first when needed.
  static const std::vector<TestCase> cases = make_cases();
  return cases;
}

}  // namespace dfb

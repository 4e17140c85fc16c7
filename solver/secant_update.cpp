#include "solver/secant_update.h"

#include <algorithm>
#include <cmath>

namespace dfb {

void secant_update(const Eigen::VectorXd& s, const Eigen::VectorXd& g_old,
                   const Eigen::VectorXd& g_new, const Eigen::MatrixXd& j_old,
                   const Eigen::VectorXd& r_new, double cosmin,
                   Eigen::MatrixXd& secant, SecantWork& work) {
  work.y = g_new - g_old;
  work.y_sharp = g_new;
  work.y_sharp.noalias() -= j_old.transpose() * r_new;

  // Size S down so that it does not predict more curvature along s than
  // the secant condition asks for.
  work.ss.noalias() = secant * s;
  const double sss = s.dot(work.ss);
  if (sss != 0.0) {
    const double tau = std::min(1.0, std::abs(s.dot(work.y_sharp)) / std::abs(sss));
    secant *= tau;
    work.ss *= tau;
  }

  const double ys = work.y.dot(s);
  if (ys == 0.0) return;
  const double cosine_ratio =
      std::abs(ys) / (cosmin * s.norm() * work.y.norm());
  const double damping = std::min(1.0, cosine_ratio);

  work.v = work.y_sharp - work.ss;
  work.w = (damping / ys) * work.y;
  // S += v w^T + w v^T - (v^T s) w w^T, written as u w^T + w u^T with
  // u = v - 1/2 (v^T s) w.
  const double vs = work.v.dot(s);
  work.v -= (0.5 * vs) * work.w;
  secant.noalias() += work.v * work.w.transpose();
  secant.noalias() += work.w * work.v.transpose();
}

}  // namespace dfb

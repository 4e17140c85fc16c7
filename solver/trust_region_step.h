#pragma once
// A trial step of the trust-region iteration, as both step routines return it.

#include <Eigen/Dense>

namespace dfb {

// The two quadratic models of f(x + s):
//   Gauss-Newton  q_G(s) = f + g^T s + 1/2 s^T (J^T J) s
//   augmented     q_S(s) = f + g^T s + 1/2 s^T (J^T J + S) s
enum class Model { gauss_newton = 0, augmented = 1 };

inline Model other_model(Model m) {
  return m == Model::gauss_newton ? Model::augmented : Model::gauss_newton;
}

struct TrialStep {
  explicit TrialStep(int p) : s(Eigen::VectorXd::Zero(p)) {}

  Eigen::VectorXd s;            // the step, unscaled
  Model model = Model::gauss_newton;
  double radius = 0.0;          // trust radius it was computed for
  double alpha = 0.0;           // multiplier of D^2 in (H + alpha D^2) s = -g
  double scaled_length = 0.0;   // |D s|
  double pred = 0.0;            // decrease the model predicts, f - q(s) >= 0
  double gts = 0.0;             // g^T s (negative for a descent step)
  double nreduc = 0.0;          // decrease of the model's full Newton step
  bool newton_exists = false;   // the model has a unique minimiser
  bool full_newton = false;     // s is that minimiser (alpha = 0)
};

}  // namespace dfb

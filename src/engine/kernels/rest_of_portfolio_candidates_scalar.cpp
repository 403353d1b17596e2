// The scalar pass of the rest-of-portfolio candidates: the definition the
// vector pass is tested against, and what runs without Highway.
#include "engine/kernels/rest_of_portfolio_candidates.hpp"

namespace creditsim {

std::int32_t FindRestOfPortfolioCandidatesScalar(double L, const double* pnl, const double* top, std::int32_t M,
                                                 double* rest, std::int32_t* candidates) {
  std::int32_t count = 0;
  for (std::int32_t a = 0; a < M; ++a) {
    rest[a] = L - pnl[a];
    if (!(rest[a] > top[a])) candidates[count++] = a;
  }
  return count;
}

}  // namespace creditsim

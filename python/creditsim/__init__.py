"""creditsim: credit-portfolio risk by Monte Carlo simulation.

Low level, the library's own calls on numpy arrays: ``correl`` and
``simulate``. High level, the analyst's job: ``load_portfolio`` and
``run_portfolio``, with results as numpy arrays and pandas DataFrames.
"""

from ._creditsim import Error, Outcome, __version__, correl, simulate

# The analyst's layer: portfolios and their runs.
from ._portfolio import Portfolio, load_portfolio
from ._run_result import Cancelled, Estimate, RunResult, run_portfolio

__all__ = ["Error", "Outcome", "__version__", "correl", "simulate"]
__all__ += ["Portfolio", "load_portfolio", "run_portfolio", "RunResult", "Estimate", "Cancelled"]

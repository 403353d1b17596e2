from ._creditsim import (
    Error as Error,
    Outcome as Outcome,
    __version__ as __version__,
    correl as correl,
    simulate as simulate,
)
# The analyst's layer: portfolios and their runs (typed in their modules).
from ._portfolio import Portfolio as Portfolio, load_portfolio as load_portfolio
from ._run_result import (Cancelled as Cancelled, Estimate as Estimate, RunResult as RunResult,
                          run_portfolio as run_portfolio)
